// Bitmaps: memory surfaces of 1, 4, 8 or 32 bits per pixel, and saving a
// surface as a PNG file.
//
// Invariant: a bitmap's pixel array always holds width x height values, each
// within its depth (below 2^bits, or 0x00FFFFFF at 32 bits). Sizes are
// bounded (PBMP_MAX_SIDE, PBMP_MAX_PIXELS) so that no request from stored
// data can make an unreasonable allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pgdi.h"

constexpr int32_t PBMP_MAX_SIDE = 32767;
constexpr int64_t PBMP_MAX_PIXELS = 64LL * 1024 * 1024;

// A bitmap of the depth (1, 4, 8 or 32), all pixels 0; 0 when the size or
// depth is not acceptable or memory runs out.
GdiId pbmp_create(int32_t width, int32_t height, int32_t bits);
// A bitmap of the screen's format, or monochrome when the device context
// holds a monochrome bitmap (as a compatible bitmap of a memory device
// context is).
GdiId pbmp_create_compatible(GdiId dc, int32_t width, int32_t height);
// A bitmap like pbmp_create_compatible's that the system may take back
// when memory is short (see pbmp_discard_unused): it must be checked (its
// size) each time before use.
GdiId pbmp_create_discardable(GdiId dc, int32_t width, int32_t height);
bool pbmp_is_discarded(GdiId bitmap);
// What memory pressure does, as a test hook: every discardable bitmap that
// no device context holds loses its pixels and becomes 0 x 0. Answers how
// many were discarded.
int32_t pbmp_discard_unused();
// Test hook: makes new bitmaps fail as when memory is out. Flags, or-ed:
// plain bitmaps (pbmp_create and pbmp_create_compatible), discardable ones.
constexpr uint32_t PBMP_REFUSE_PLAIN = 0x1;
constexpr uint32_t PBMP_REFUSE_DISCARDABLE = 0x2;
void pbmp_set_refusal(uint32_t flags);

// Gives a 1-, 4- or 8-bit bitmap its own colour table (at most 2^bits
// colours); an empty table goes back to the device's colours.
bool pbmp_set_color_table(GdiId bitmap, std::span<const ColorRef> colors);

// Marks a bitmap that the system may discard under memory pressure.
bool pbmp_set_discardable(GdiId bitmap, bool discardable);
// What memory pressure does to a discardable bitmap that no device context
// holds: its pixels are dropped, it becomes 0 by 0 and can no longer be
// selected. Answers whether it was discarded (also a test hook).
bool pbmp_discard(GdiId bitmap);

struct PbmpInfo {
  int32_t width;
  int32_t height;
  int32_t planes;
  int32_t bits;
};
bool pbmp_get_info(GdiId bitmap, PbmpInfo* info);

// Raw pixel values (see PgdiBitmap); out of range reads 0 and writes nothing.
uint32_t pbmp_get_raw(GdiId bitmap, int32_t x, int32_t y);
void pbmp_set_raw(GdiId bitmap, int32_t x, int32_t y, uint32_t value);
// The colour shown at (x, y); PGDI_INVALID_COLOR outside.
ColorRef pbmp_get_color(GdiId bitmap, int32_t x, int32_t y);

// The surface as a PNG image of 8-bit RGB; false when the bitmap is unknown
// or encoding fails.
bool pbmp_encode_png(GdiId bitmap, std::vector<uint8_t>* out);
// A 32-bit bitmap of a PNG image (any colour type and depth, composed on
// black when it has transparency); 0 when the bytes are not a readable PNG
// or the image is larger than a bitmap may be.
GdiId pbmp_decode_png(std::span<const uint8_t> bytes);
// Writes the PNG image to a host path.
bool pbmp_save_png(GdiId bitmap, const std::string& host_path);
