// The 36 fill patterns of the toolbox (RCDATA 1000): 8 bytes each, one a
// row, top row first; a 0 bit paints the foreground colour and a 1 bit the
// background. Entry 0 stands for "no fill", entry 6 (all zero) is solid.
#pragma once

#include <cstdint>

constexpr int32_t PATT_COUNT = 36;

// Copies pattern entry (0 to 35) into out; false for another entry or when
// the resource is missing.
bool patt_get_pattern(int32_t entry, uint8_t out[8]);
// The toolbox choice of the pattern: entry + 1 for the first equal entry
// from 35 down to 1; 0 when none is equal (entry 0 is never compared).
int32_t patt_find_pattern(const uint8_t pattern[8]);
