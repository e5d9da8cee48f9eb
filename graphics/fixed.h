// 16.16 fixed-point arithmetic of motion paths: a signed 32-bit value whose
// low 16 bits are the fraction, angles in fixed radians (pi = 205888), and a
// table-driven sine.
//
// Stored paths carry angles computed here, so every result is exactly
// specified down to the bit: the operations saturate at 0x7FFFFFFF (with the
// sign of the result) instead of wrapping, and no input makes them overflow.
#pragma once

#include <cstdint>

using Fixed = int32_t;

constexpr Fixed FIXED_ONE = 0x10000;
constexpr Fixed FIXED_PI = 205888;       // 0x32440
constexpr Fixed FIXED_HALF_PI = 102944;  // 0x19220
constexpr Fixed FIXED_TWO_PI = 411776;   // 0x64880
constexpr Fixed FIXED_MAX = 0x7FFFFFFF;

Fixed fixed_from_real(double value);
Fixed fixed_multiply(Fixed a, Fixed b);
Fixed fixed_divide(Fixed a, Fixed b);
// Square root of an ordinary integer, truncated; 0 for n <= 0.
int32_t fixed_isqrt(int32_t n);
// Direction of (dx, dy): 0 along +y, pi/2 along +x, in -pi .. pi.
Fixed fixed_atan2(int32_t dx, int32_t dy);
Fixed fixed_angle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The angle moved by whole turns to lie within pi of the reference.
Fixed fixed_normalize_angle(Fixed angle, Fixed reference);
Fixed fixed_sin(Fixed angle);
