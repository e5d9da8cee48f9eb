// The main window's system menu while a full-screen presentation can cover
// the main window's caption: the Author Menus item (0x7FF0) added to it, a
// pop-up copy of it with a 16 x 16 glyph (resource bitmap 60) that can
// stand as the first item of the main menu bar and of the run-time menu bar
// (smenu), and the states and labels of the system commands, set just
// before such a menu drops down.
//
// Invariant: the copy belongs to the main menu bar while it is attached
// there, and to this module otherwise.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmenu.h"
#include "platform/pmsg.h"

constexpr uint32_t MNSYS_AUTHOR_MENUS = 0x7FF0;
constexpr const char* MNSYS_AUTHOR_MENUS_ON = "&Author Menus On\tCtrl+Space";
constexpr const char* MNSYS_AUTHOR_MENUS_OFF = "&Author Menus Off\tCtrl+Space";
// The resource bitmap of the glyph.
constexpr int32_t MNSYS_GLYPH_BITMAP = 60;
constexpr int32_t MNSYS_GLYPH_SIZE = 16;

// At start-up, once the main window exists: the glyph, the Author Menus
// item in the main window's system menu and the copy of that menu. 1 when
// every step and every item succeeded, else 0.
int32_t mnsys_init();
// Appends a separator and the item 0x7FF0 (a one-space text until the
// menu drops down) to the window's system menu unless it has the item.
void mnsys_add_author_menus_item(WindowId window);
// Puts the copy at the front of the main menu bar (1) or takes it away
// (0); nothing when it already is so.
void mnsys_attach_to_menu_bar(int32_t on);
int32_t mnsys_is_attached();
// The glyph's width while the copy is attached, else 0.
int32_t mnsys_attached_width();
// Whether bit 15 of a menu flag word is set.
int32_t mnsys_high_bit(uint32_t flags);
// Enables and labels every item of a pop-up (the copy, or the run-time
// bar's copy of it) by the main window's state.
void mnsys_update_items(MenuId menu);
// The same for a window's own system menu.
void mnsys_update_system_menu(WindowId window);
// At shutdown: the glyph goes, and the copy unless the menu bar holds it.
void mnsys_free();
// The copy (0 when none), the glyph (0 when none) and its width.
MenuId mnsys_system_popup();
GdiId mnsys_bitmap();
int32_t mnsys_bitmap_width();
