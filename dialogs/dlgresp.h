// The Response Type dialog (131): a modeless one-icon dialog that changes
// a response's type. A radio click changes the type at once (so the map
// shows it); OK makes the proper type change from the type at opening,
// Cancel puts the icon back.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGRESP_DIALOG = 131;

// The dialog's handler (in the framework's table of handlers).
int32_t dlgresp_handler(int32_t message, DialogMessage* block);
