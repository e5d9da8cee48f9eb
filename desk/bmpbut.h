// Bitmap buttons ("BmpButt"): push buttons that show a symbol, symbol n
// being drawn from bitmap resource n + BMPBUT_SYMBOL_BASE (a symbol whose
// bitmap does not exist draws nothing). A press tells the parent by a posted
// MSG_COMMAND (wparam: the button's id; lparam: the button).
//
// The window style carries the symbol number in its low byte and the
// BMPBUT_* bits below. The 16 window bytes hold, at these offsets: the
// normal symbol (u16), the pressed symbol (u16), the state (u16; bit 15
// pressed or checked) and the place where the symbol is drawn (u32: x in
// the low word, y in the high word, each signed).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

constexpr const char* BMPBUT_CLASS = "BmpButt";
constexpr int32_t BMPBUT_SYMBOL_BASE = 800;

constexpr uint32_t BMPBUT_THIN_BEVEL = 0x0800;   // a bevel 1 pixel wide (else 2)
constexpr uint32_t BMPBUT_NO_TRACKING = 0x1000;  // a click acts at once
constexpr uint32_t BMPBUT_FACE = 0x2000;         // the symbol is the whole face
constexpr uint32_t BMPBUT_PICTURE = 0x4000;      // a picture only: no clicks, no background
constexpr uint32_t BMPBUT_GROUP = 0x8000;        // clicking unchecks the other buttons of its group
// The style bit of a dialog control that starts a group: the controls from
// it up to the next one with the bit (in tab order) are one group.
constexpr uint32_t BMPBUT_GROUP_START = 0x00020000;

constexpr int32_t BMPBUT_NORMAL_SYMBOL = 0;
constexpr int32_t BMPBUT_PRESSED_SYMBOL = 2;
constexpr int32_t BMPBUT_STATE = 4;
constexpr int32_t BMPBUT_PLACE = 6;
constexpr int32_t BMPBUT_BYTES = 16;
constexpr uint16_t BMPBUT_PRESSED = 0x8000;

// Messages (besides PCTL_BM_GETCHECK and PCTL_BM_SETCHECK, which they
// equal): whether bit 15 of the state is set; set (wparam 1) or clear it;
// change the symbols: with lparam above 0xFFFF both become wparam, else the
// pressed one (lparam's low word not 0) or the normal one.
constexpr uint32_t BMPBUT_SET_CHECK = MSG_USER + 200;
constexpr uint32_t BMPBUT_GET_CHECK = MSG_USER + 202;
constexpr uint32_t BMPBUT_SET_SYMBOLS = MSG_USER + 204;

// Registers the class (safe to call again).
bool bmpbut_register_class();
