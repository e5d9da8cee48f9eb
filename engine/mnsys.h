// The main window's system menu while a full-screen presentation hides its
// caption: a copy of it can stand as the first item of the main menu bar.
//
// The copy and its bitmap come with the run-time menus; until then the
// module keeps only whether the copy stands in the menu bar.
#pragma once

#include <cstdint>

// Puts the copy of the system menu at the front of the main menu bar (1)
// or takes it away (0); nothing when it already is so.
void mnsys_attach_to_menu_bar(int32_t on);
int32_t mnsys_is_attached();
