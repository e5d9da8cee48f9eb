#include "core/swap.h"

#include <algorithm>
#include <cstring>

namespace {

bool g_enabled = false;

void reverse(unsigned char* p, int n) { std::reverse(p, p + n); }

// One bit-field word: byte-reversed, then the fields taken from the top bits
// down in declaration order and placed from bit 0 up. Returns the template
// position after the run.
const uint8_t* convert_bit_word(unsigned char* p, const uint8_t* t) {
  uint32_t stored;
  std::memcpy(&stored, p, 4);
  stored = __builtin_bswap32(stored);
  uint32_t result = 0;
  int taken = 0;  // bits consumed from the top
  while (t[0] == swapcode::kBits && t[1] != 0) {
    int width = std::min<int>(t[1], 32 - taken);
    t += 2;
    if (width <= 0) continue;
    uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    uint32_t field = (stored >> (32 - taken - width)) & mask;
    result |= field << taken;
    taken += width;
  }
  std::memcpy(p, &result, 4);
  return t;
}

}  // namespace

void swap_set_enabled(bool enabled) { g_enabled = enabled; }
bool swap_is_enabled() { return g_enabled; }

void swap_short(void* address) {
  if (g_enabled) reverse(static_cast<unsigned char*>(address), 2);
}

void swap_long(void* address) {
  if (g_enabled) reverse(static_cast<unsigned char*>(address), 4);
}

void swap_shorts(void* address, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) reverse(p + 2 * i, 2);
}

void swap_longs(void* address, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) reverse(p + 4 * i, 4);
}

unsigned char* swap_by_template(void* record, const uint8_t* tmpl) {
  auto* p = static_cast<unsigned char*>(record);
  const uint8_t* t = tmpl;
  for (;;) {
    switch (*t) {
      case swapcode::kSkip:
        if (t[1] == 0) return p;  // a skip without its count ends the template
        p += t[1];
        t += 2;
        break;
      case swapcode::kShort:
        reverse(p, 2);
        p += 2;
        ++t;
        break;
      case swapcode::kTwoLongs:
        reverse(p, 4);
        reverse(p + 4, 4);
        p += 8;
        ++t;
        break;
      case swapcode::kLong:
        reverse(p, 4);
        p += 4;
        ++t;
        break;
      case swapcode::kReal:
        reverse(p, 8);
        p += 8;
        ++t;
        break;
      case swapcode::kBits:
        if (t[1] == 0) return p;
        t = convert_bit_word(p, t);
        p += 4;
        break;
      default:
        return p;
    }
  }
}

uint32_t swap_template_size(const uint8_t* tmpl) {
  uint32_t size = 0;
  for (const uint8_t* t = tmpl;;) {
    switch (*t) {
      case swapcode::kSkip:
        if (t[1] == 0) return size;
        size += t[1];
        t += 2;
        break;
      case swapcode::kShort: size += 2; ++t; break;
      case swapcode::kTwoLongs: size += 8; ++t; break;
      case swapcode::kLong: size += 4; ++t; break;
      case swapcode::kReal: size += 8; ++t; break;
      case swapcode::kBits:
        if (t[1] == 0) return size;
        while (t[0] == swapcode::kBits && t[1] != 0) t += 2;
        size += 4;
        break;
      default:
        return size;
    }
  }
}

void swap_record(void* record, const uint8_t* tmpl) {
  if (g_enabled) swap_by_template(record, tmpl);
}

void swap_records(void* address, const uint8_t* tmpl, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) p = swap_by_template(p, tmpl);
}
