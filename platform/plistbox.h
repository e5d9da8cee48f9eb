// The "listbox" control: a column of rows, each a text (or, owner-drawn
// without strings, only a number) with 32-bit item data; single, multiple
// (PCTL_LBS_MULTIPLESEL: a click toggles) or extended (PCTL_LBS_EXTENDEDSEL:
// Shift extends from the anchor, Ctrl toggles) selection; sorted lists
// (PCTL_LBS_SORT: the order of the collation with case ignored); owner-drawn
// fixed rows (PCTL_LBS_OWNERDRAWFIXED: MSG_MEASUREITEM once at creation,
// MSG_DRAWITEM per visible row, MSG_DELETEITEM per deleted entry, to the
// parent); a vertical "SCROLLBAR" child along the right side shown while
// rows are hidden (always with PCTL_LBS_DISABLENOSCROLL).
//
// Its messages, styles and notices are declared in platform/pctl.h; indexes
// are 0-based and PCTL_LB_ERR answers a bad one. The selection notices
// (LBN_SELCHANGE, LBN_DBLCLK) need PCTL_LBS_NOTIFY and come only from what
// the person does, never from a message; the focus notices always come.
// Invariant: the top index lies within 0..count - visible rows (0 when all
// fit), and the caret within 0..count - 1 (0 when empty).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The class's window procedure (registered by pctl_register_classes).
int32_t plistbox_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// The width of the vertical scroll bar a list shows along its right side.
constexpr int32_t PLISTBOX_BAR_WIDTH = 16;
