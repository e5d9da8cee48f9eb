// Byte-order conversion of stored records written on the other platform
// (big-endian, bit fields packed from the most significant bit).
//
// One program-wide switch governs the primitives: while it is off they leave
// the data alone, so code that reads stored records calls them always and
// converts only while a whole-file conversion or a stamp test has turned the
// switch on. swap_by_template converts regardless of the switch.
//
// A SwapTemplate is a zero-terminated byte string read code by code:
//   1 n   skip n bytes          2  reverse a u16       3  reverse two u32
//   4     reverse a u32         5  reverse an 8-byte real
//   32 w  a bit field of width w; consecutive 32 w pairs make one 32-bit word
//   0     end (any unknown code ends too)
#pragma once

#include <cstdint>

namespace swapcode {
constexpr uint8_t kEnd = 0;
constexpr uint8_t kSkip = 1;
constexpr uint8_t kShort = 2;
constexpr uint8_t kTwoLongs = 3;
constexpr uint8_t kLong = 4;
constexpr uint8_t kReal = 5;
constexpr uint8_t kBits = 32;
}  // namespace swapcode

void swap_set_enabled(bool enabled);
bool swap_is_enabled();

void swap_short(void* address);
void swap_long(void* address);
void swap_shorts(void* address, uint32_t n);
void swap_longs(void* address, uint32_t n);

// Converts one record in place and returns the address after it.
unsigned char* swap_by_template(void* record, const uint8_t* tmpl);
// The number of bytes one record of the template covers.
uint32_t swap_template_size(const uint8_t* tmpl);
// swap_by_template while the switch is on.
void swap_record(void* record, const uint8_t* tmpl);
void swap_records(void* address, const uint8_t* tmpl, uint32_t n);
