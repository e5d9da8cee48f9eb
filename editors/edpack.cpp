// Stored styled-text blocks: the conversion is refused and no reference is
// found until their layout is read here; the header and the characters are.
#include "editors/edpack.h"

ErrorCode edpack_swap_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

int32_t edpack_walk_refs(int32_t, void*, uint8_t*, int32_t, EdpackRefFn, void*) { return 0; }

namespace {

// Header fields of a version-9 block.
constexpr int32_t kHeaderSize = 76;
int32_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int64_t get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

const uint8_t* edpack_get_plain_text(const uint8_t* block, int32_t size, int32_t* length) {
  if (!block || size < kHeaderSize || get32(block) != 9) return nullptr;
  int64_t at = kHeaderSize;
  for (int32_t offset : {26, 60, 64, 68}) {
    const int64_t section = get32(block + offset);
    if (section < 0) return nullptr;
    at += section;
  }
  const int64_t count = get32(block + 38);
  if (count < 0 || at > size || count > size - at) return nullptr;
  *length = static_cast<int32_t>(count);
  return block + at;
}

MemHandle edpack_unpack_new(const uint8_t* block, int32_t size, int32_t) {
  int32_t length = 0;
  const uint8_t* text = edpack_get_plain_text(block, size, &length);
  if (!text) return 0;
  const Rect display{get16(block + 4), get16(block + 6), get16(block + 8), get16(block + 10)};
  return ed_create_plain(display, {text, static_cast<size_t>(length)});
}
