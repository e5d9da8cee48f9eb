// The styled-text editor's services that text styles use: the clamps that
// keep a paragraph's indents consistent. L is the left indent, R the right
// margin position, F the first-line indent, X the left edge and W the
// width, all in pixels.
#pragma once

#include <cstdint>

// The smaller of F and R - L - 20, but at least X - L.
int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// L, at most R - max(F, 0) - 20 (that bound at least 0), at least
// X - min(F, 0), at most W.
int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// The largest of L + max(F, 0) + 20, R and X, at most W.
int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
