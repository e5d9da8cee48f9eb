// The lines of an edit control's text: where each line starts and ends, by
// the text's line breaks and, when the control wraps, by its width.
//
// Invariants: there is always at least one line; the lines cover the text
// in order, each starting where the one before it went on ("next"); an
// offset inside a line break ("\r\n" or a lone "\n") belongs to the line it
// ends; a wrapped line keeps the spaces it was broken after, so every
// character but the line breaks lies on a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pctl.h"

struct PeditLine {
  int32_t start;  // its first character
  int32_t end;    // past its last shown character (before its line break)
  int32_t next;   // the next line's start (end, or past the line break)
};

// The text in lines of at most width pixels when wrap is true (at the last
// space that fits, else inside a word wider than the line), else broken
// only at its line breaks. A text that ends in a line break ends in an
// empty line.
std::vector<PeditLine> peditln_layout(const PctlMeasure& m, const std::string& text, int32_t width, bool wrap);
// The line holding the offset (offsets past the text: the last line).
int32_t peditln_line_of(const std::vector<PeditLine>& lines, int32_t offset);
