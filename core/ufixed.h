// Unsigned 16.16 fixed-point values (stored in display settings and stamps):
// the real times 65536 as a 32-bit word, taken modulo 2^32.
#pragma once

#include <cstdint>

uint32_t ufixed_from_double(double value);
double ufixed_to_double(uint32_t value);
