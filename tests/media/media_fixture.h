// Media data the tests store in icons: a frame movie of plain 40 x 30
// frames (frame n filled with colour n) and a sound's chunk list of 8-bit
// mono samples at 11025 Hz, in chunks of 1000 bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/rmfmt.h"
#include "media/fm2.h"
#include "media/imsdef.h"
#include "model/node.h"

namespace mediatest {

constexpr int32_t kFrameWidth = 40;
constexpr int32_t kFrameHeight = 30;
// 11025 bytes a second: 8-bit mono at 11025 Hz.
constexpr int32_t kSoundRate = 11025;

struct FrameSource {
  int32_t frames = 0;
  int32_t next = 0;
  std::vector<uint8_t> image;
};

inline int32_t frames_open(void* context, int32_t* width, int32_t* height, int32_t* count, uint32_t*,
                           std::vector<uint8_t>* table) {
  auto* source = static_cast<FrameSource*>(context);
  *width = kFrameWidth;
  *height = kFrameHeight;
  *count = source->frames;
  table->assign(1024, 0);
  for (int32_t i = 0; i < 256; ++i) (*table)[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
  return 0;
}

inline int32_t frames_next(void* context, Fm2SourceFrame* frame) {
  auto* source = static_cast<FrameSource*>(context);
  if (source->next >= source->frames) return 0;
  source->image.assign(static_cast<size_t>(kFrameWidth * kFrameHeight), static_cast<uint8_t>(source->next++));
  *frame = Fm2SourceFrame{};
  frame->bits = source->image;
  return 1;
}

inline void frames_close(void*) {}

// Stores a frame movie of that many frames in the icon.
inline void store_frames(NodeId icon, int32_t frames) {
  FrameSource source;
  source.frames = frames;
  const Fm2Source entries{frames_open, frames_next, frames_close};
  Fm2Built built;
  EXPECT_EQ(fm2_build_movie(entries, &source, FM2_MODE_OPAQUE, 0, 0, 0, 0, nullptr, nullptr, &built), 0);
  EXPECT_EQ(fm2_store_movie(icon, built, 1), 0);
}

// Sample bytes that differ from one to the next.
inline std::vector<uint8_t> sound_data(int32_t length, int32_t seed) {
  std::vector<uint8_t> data(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + seed);
  return data;
}

// A sound's chunk list; the header's data length and chunk size are the
// true ones unless given.
inline MemHandle sound_list(const std::vector<uint8_t>& data, int32_t header_length = 0,
                            int32_t header_chunk_size = 0) {
  constexpr int32_t chunk_size = 1000;
  MemHandle list = chunk_new_list(1);
  uint8_t header[SOUND_HEADER_SIZE];
  imsdef_build_header(header, header_length ? header_length : static_cast<int32_t>(data.size()), SOUND_FORMAT_PCM,
                      SOUND_MACE_NONE, 0, 1, 8, 8, 0, kSoundRate, 0, 0, 0, nullptr, 0, 0);
  rmfmt_put32(header + SOUND_AT_CHUNK_SIZE, static_cast<uint32_t>(header_chunk_size ? header_chunk_size : chunk_size));
  EXPECT_EQ(chunk_write_chunk(list, 1, mem32_new_copy(header, SOUND_HEADER_SIZE), SOUND_HEADER_SIZE), 0);
  chunk_purge(list, 1);
  for (size_t at = 0, n = 2; at < data.size(); at += static_cast<size_t>(chunk_size), ++n) {
    const int32_t piece = static_cast<int32_t>(std::min(data.size() - at, static_cast<size_t>(chunk_size)));
    EXPECT_EQ(chunk_write_chunk(list, static_cast<int32_t>(n), mem32_new_copy(data.data() + at, piece), piece), 0);
    chunk_purge(list, static_cast<int32_t>(n));
  }
  return list;
}

}  // namespace mediatest
