// The "scrollbar" control: horizontal (PCTL_SBS_HORZ) and vertical
// (PCTL_SBS_VERT) bars with a range, a page and a position (PCTL_SBM_*),
// arrows, page areas and a thumb. A press on an arrow or a page area sends
// its code at once and again on the tick clock while held; a dragged thumb
// sends SB_THUMBTRACK at each new position and SB_THUMBPOSITION where it is
// left; every press ends with SB_ENDSCROLL, and so does the release of a key
// that sent a code. The parent sets the position; the bar holds it within
// min..max - page + 1. A bar takes the focus when pressed only if it is a
// tab stop (PCTL_WS_TABSTOP), so one inside an edit field or a list box
// leaves that control the focus.
// Its messages, styles and codes are declared in platform/pctl.h.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The class's window procedure (registered by pctl_register_classes).
int32_t pscrollbar_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
