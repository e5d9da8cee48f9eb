// The Number Format dialog (147): the number-format word of the selected
// text objects, or of the style Define Styles shows while it is open, set
// through its controls with an example of the format; OK stores the word,
// Cancel changes nothing.
//
// The word: bits 0-4 digits after the point (0 to 10, control 8), 0x80
// trailing zeros (9), 0x300 decimal separator (radios 5, 6, 7), 0x800
// decimals shown (4), 0x3000 thousands separator (radios 13, 14, 15),
// 0x8000 separator shown (12), bits 16-20 leading-zero places - 1 (edit
// 11), bit 21 leading zeros (10; bit 22 is read as on too).
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"

constexpr int32_t DLGNUMFMT_DIALOG = 147;
constexpr int32_t DLGNUMFMT_EXAMPLE = 3;
constexpr int32_t DLGNUMFMT_SHOW_DECIMALS = 4;
constexpr int32_t DLGNUMFMT_DIGITS = 8;
constexpr int32_t DLGNUMFMT_TRAILING = 9;
constexpr int32_t DLGNUMFMT_LEADING = 10;
constexpr int32_t DLGNUMFMT_PLACES = 11;
constexpr int32_t DLGNUMFMT_SHOW_SEPARATOR = 12;

// The example of a word: 99998.7654321111 formatted with it, with 10
// leading-zero places and "..." before when more are asked for.
std::string dlgnumfmt_example(uint32_t word);
// The word the dialog shows now.
uint32_t dlgnumfmt_word();

int32_t dlgnumfmt_handler(int32_t message, DialogMessage* block);
