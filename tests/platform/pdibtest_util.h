// The picture header that the bitmap tests build their pictures from.
#pragma once

#include <cstdint>

#include "platform/pdib.h"

namespace pdibtest {

// A 40-byte header of a bottom-up picture with one plane.
inline PDibHeader header(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                         uint32_t used = 0) {
  PDibHeader h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = bits;
  h.compression = compression;
  h.clr_used = used;
  return h;
}

}  // namespace pdibtest
