// The styled-text editor's services that other subsystems use so far:
// the clamps that keep a paragraph's indents consistent, and edit records
// as far as display-list drawing needs them.
//
// An edit record so far holds only the display rectangle and the plain
// characters of the text it was unpacked from. Laying out breaks the
// characters into lines at line ends and between words to the rectangle's
// width; drawing shows the lines in the default font, in black, from the
// rectangle's top-left, leaving out lines below the rectangle. Styles,
// runs, embedded expressions and the editing operations come with the text
// editor.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// Indent clamps: L is the left indent, R the right margin position, F the
// first-line indent, X the left edge and W the width, all in pixels.
// The smaller of F and R - L - 20, but at least X - L.
int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// L, at most R - max(F, 0) - 20 (that bound at least 0), at least
// X - min(F, 0), at most W.
int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// The largest of L + max(F, 0) + 20, R and X, at most W.
int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);

// A record for the display rectangle holding a copy of the characters; 0
// when memory runs out.
MemHandle ed_create_plain(const Rect& display, std::span<const uint8_t> text);
void ed_destroy(MemHandle record);
// Breaks the lines on the device context (0: the screen's); the text height.
int32_t ed_relayout(MemHandle record, GdiId dc);
// Draws the laid-out text.
void ed_draw(MemHandle record, GdiId dc);
