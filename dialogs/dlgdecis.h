// The options dialogs of a Decision icon (105), of a path attached to a
// Decision icon (132) and of a Wait icon (106): one-icon dialogs whose
// controls are bound to the icon's settings through item tables. Their
// handlers keep the checks that only mean something with another setting
// disabled (remembering their state), redraw the icon in its map when its
// look changes, and hand new time limits and the wait's button to the
// presentation engine.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGDECIS_DECISION_DIALOG = 105;
constexpr int32_t DLGDECIS_WAIT_DIALOG = 106;
constexpr int32_t DLGDECIS_PATH_DIALOG = 132;

int32_t dlgdecis_handler(int32_t message, DialogMessage* block);
int32_t dlgdecis_path_handler(int32_t message, DialogMessage* block);
int32_t dlgdecis_wait_handler(int32_t message, DialogMessage* block);
