// The Interaction icon's options dialog (104): pausing before the
// interaction is left (with a continue button), the erasing of its display
// and, in a right-hand part shown on request, the options of its text entry
// field with the entry area's position and size (property 13, a stored
// rectangle of four 16-bit numbers; properties 1036 to 1039 hold
// expressions for left, top, width and height, used instead of the numbers).
//
// Invariants: "Show Button" is enabled only while "Pause Before Exiting"
// is set; a position field holding a plain integer is stored as a number
// and its expression deleted, except that 0 is not a width or height.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGINTR_DIALOG = 104;
constexpr int32_t DLGINTR_PAUSE = 3;
constexpr int32_t DLGINTR_SHOW_BUTTON = 4;
constexpr int32_t DLGINTR_TEXT_ENTRY_OPTIONS = 10;
constexpr int32_t DLGINTR_PLAIN_OK = 11;
constexpr int32_t DLGINTR_FIRST_FIELD = 18;  // left, top, width, height: 18 to 21
constexpr int32_t DLGINTR_MARKER = 29;
constexpr uint16_t DLGINTR_AREA_PROPERTY = 13;

int32_t dlgintr_handler(int32_t message, DialogMessage* block);
// 1 while an Interaction dialog shows its text entry part.
int32_t dlgintr_is_expanded();
