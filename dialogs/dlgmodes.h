// The Modes dialog (146): the drawing mode of the running interaction's
// text-entry field, chosen by radio buttons 3 to 6 or by the four areas of
// the picture control 7 (areas 3 to 6), set on the field at once; Cancel
// gives back the mode the field had when the dialog opened.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGMODES_DIALOG = 146;
constexpr int32_t DLGMODES_PICTURE = 7;
constexpr int32_t DLGMODES_FIRST_RADIO = 3;  // Opaque, Transparent, Inverse, Erase
constexpr int32_t DLGMODES_LAST_RADIO = 6;

// The mode of radio button (or picture area) 3 to 6: 4, 1, 2, 3; 0 for any
// other control.
int32_t dlgmodes_mode_of(int32_t control);
// The radio button of a mode: 0 and 4 -> 3, 1 -> 4, 2 -> 5, 3 -> 6; 0 (none)
// for any other mode.
int32_t dlgmodes_radio_of(int32_t mode);

int32_t dlgmodes_handler(int32_t message, DialogMessage* block);
