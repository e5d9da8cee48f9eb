// The "combobox" control, drop-down list kind (PCTL_CBS_DROPDOWNLIST, sorted
// with PCTL_CBS_SORT): a box that shows the chosen entry's text beside a
// drop button, and an owned pop-up list (a top-level "LISTBOX" window owned
// by the combo's top-level window) that holds the entries. A click, Alt+Down
// or F4 drops the list below the box (above it when it does not fit on the
// screen); while dropped the combo holds the mouse capture, the list follows
// the mouse and the arrow keys, a click on an entry or Enter chooses it, and
// Escape, a click elsewhere or the loss of the focus closes it without
// choosing. Closed, the arrows and letters change the choice directly.
//
// The box's height is its font's height plus PCOMBO_BOX_EXTRA: a combo made
// taller takes the rest as the height of its dropped list (as dialog
// templates give it), else the list shows up to PCOMBO_DROP_ROWS rows.
// Its messages, styles and notices are declared in platform/pctl.h.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The class's window procedure (registered by pctl_register_classes).
int32_t pcombo_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

constexpr int32_t PCOMBO_BOX_EXTRA = 6;
constexpr int32_t PCOMBO_DROP_ROWS = 8;
// The drop button's width at the box's right end.
constexpr int32_t PCOMBO_BUTTON_WIDTH = 16;
