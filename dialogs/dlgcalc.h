// The calculation window: the modeless window (window kind 107) in which
// the calculation of one icon is edited.
//
// The window itself is not built yet. What other code reads of it is kept
// here so that it can be set and observed: the text of the window open for
// an icon, its selected character range, and the icon whose window was
// last opened. Nothing is drawn.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmem.h"

constexpr int16_t DLGCALC_WINDOW_KIND = 107;

// A new block holding the text of the calculation window open for the
// icon (NUL-terminated); 0 when no window is open or its text is empty.
MemHandle dlgcalc_get_window_text(NodeId icon);
// Opens the icon's calculation window (its stored text when none was
// open) and brings it to the front; false when it cannot be opened.
bool dlgcalc_open_window(NodeId icon, const char* stored_text);
// Selects start..end (end exclusive) in the window open for the icon;
// false when none is open.
bool dlgcalc_select_range(NodeId icon, int32_t start, int32_t end);
bool dlgcalc_get_selection(NodeId icon, int32_t* start, int32_t* end);
// Puts a window holding the text up for the icon (null closes it).
void dlgcalc_set_window_text(NodeId icon, const char* text);
NodeId dlgcalc_last_opened_icon();
// Forgets every window (between tests, and when the files close).
void dlgcalc_reset();
