// Menus of the window system: menu bars and pop-up menus as numbered
// handles, each an ordered list of items (a command with its id, a pop-up
// with its sub-menu, or a separator), with the calls and flag values the
// program's menu classes make. A window shows a menu bar in its frame
// (pwin_set_menu); pop-ups open in front of everything. Opening and tracking
// a menu by mouse and keys sends the owning window MSG_INITMENU,
// MSG_INITMENUPOPUP and, when an item is chosen, MSG_COMMAND.
//
// Positions are 0-based. A call that names an item takes flags with
// PMENU_BYPOSITION to mean a position, else a command id (the first item
// with that id, searched through the sub-menus too).
//
// Invariant: every call that changes a menu is told to the recording hook
// (when one is set) with its name and arguments, and a call that fails
// changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pgdi.h"
#include "platform/pmsg.h"

using MenuId = uint32_t;  // 0: none

// Item flags and state bits, with their Windows values.
constexpr uint32_t PMENU_ENABLED = 0x0000;
constexpr uint32_t PMENU_GRAYED = 0x0001;
constexpr uint32_t PMENU_DISABLED = 0x0002;
constexpr uint32_t PMENU_UNCHECKED = 0x0000;
constexpr uint32_t PMENU_CHECKED = 0x0008;
constexpr uint32_t PMENU_POPUP = 0x0010;
constexpr uint32_t PMENU_MENUBARBREAK = 0x0020;
constexpr uint32_t PMENU_MENUBREAK = 0x0040;
constexpr uint32_t PMENU_HILITE = 0x0080;
constexpr uint32_t PMENU_BYCOMMAND = 0x0000;
constexpr uint32_t PMENU_BYPOSITION = 0x0400;
constexpr uint32_t PMENU_SEPARATOR = 0x0800;
// What pmenu_get_state answers for an item that is not there.
constexpr uint32_t PMENU_NO_ITEM = 0xFFFFFFFF;
// The longest item text kept, in characters; longer texts are cut.
constexpr int32_t PMENU_TEXT_MAX = 255;

// Making and freeing menus. Destroying a menu destroys its sub-menus.
MenuId pmenu_create();        // an empty menu bar
MenuId pmenu_create_popup();  // an empty pop-up menu
bool pmenu_destroy(MenuId menu);
bool pmenu_is_menu(MenuId menu);
// A menu made from the menu template of that number in resources/ (its
// pop-ups made with it); 0 when there is none.
MenuId pmenu_load(uint16_t template_id);

// Changing items. For an item with PMENU_POPUP, item is the sub-menu's
// MenuId, else the command id; PMENU_SEPARATOR makes a separator (text and
// id ignored).
bool pmenu_append(MenuId menu, uint32_t flags, uint32_t item, const char* text);
bool pmenu_insert(MenuId menu, uint32_t where, uint32_t flags, uint32_t item, const char* text);
// Modifying puts the new item in the old one's place, keeping its bitmaps;
// a pop-up's sub-menu that the new item does not hold is destroyed.
bool pmenu_modify(MenuId menu, uint32_t where, uint32_t flags, uint32_t item, const char* text);
// Takes the item out; a sub-menu it held is not destroyed.
bool pmenu_remove(MenuId menu, uint32_t where, uint32_t flags);
// Takes the item out, destroying a sub-menu it held.
bool pmenu_delete(MenuId menu, uint32_t where, uint32_t flags);
// PMENU_ENABLED, PMENU_GRAYED or PMENU_DISABLED (with the by-flag); the
// previous state bits, or PMENU_NO_ITEM.
uint32_t pmenu_enable(MenuId menu, uint32_t where, uint32_t flags);
// PMENU_CHECKED or PMENU_UNCHECKED (with the by-flag); the previous check
// (PMENU_CHECKED or 0), or PMENU_NO_ITEM.
uint32_t pmenu_check(MenuId menu, uint32_t where, uint32_t flags);
// PMENU_HILITE or 0 (with the by-flag): the highlight that tracking gives
// the open item of a bar (pmenutrk); the previous highlight (PMENU_HILITE
// or 0), or PMENU_NO_ITEM. It is the menu's look, not a change of the menu,
// so the recording hook does not hear it.
uint32_t pmenu_hilite(MenuId menu, uint32_t where, uint32_t flags);
// The bitmaps shown for the item unchecked and checked in place of the
// standard check mark (0: none).
bool pmenu_set_item_bitmaps(MenuId menu, uint32_t where, uint32_t flags, GdiId unchecked, GdiId checked);

// Reading items.
int32_t pmenu_count(MenuId menu);  // -1 when not a menu
// The item's text (cut to size - 1 characters when out is given); its
// length (with out: the characters written), 0 when there is no such item.
int32_t pmenu_get_text(MenuId menu, uint32_t where, char* out, int32_t size, uint32_t flags);
std::string pmenu_text(MenuId menu, uint32_t where, uint32_t flags);
// The item's flags: grayed, disabled, checked, separator, menu-bar break,
// hilite, and for a pop-up PMENU_POPUP with its item count in bits 8-15;
// PMENU_NO_ITEM when there is no such item.
uint32_t pmenu_get_state(MenuId menu, uint32_t where, uint32_t flags);
// The sub-menu at the position (0: none).
MenuId pmenu_get_submenu(MenuId menu, int32_t position);
// The command id at the position (0xFFFFFFFF for a pop-up or no item).
uint32_t pmenu_get_item_id(MenuId menu, int32_t position);
// The bitmap shown for the item when checked (0: the standard mark).
GdiId pmenu_get_checked_bitmap(MenuId menu, uint32_t where, uint32_t flags);

// The recording hook: hears every call that changes a menu, as a line
// ("append 5 0x10 7 &File", ...), for tests that check what the menu
// classes ask of the window system. Null removes it; returns the previous.
//
// The lines, one per call made (a call that fails is heard too; a read is
// never heard; flags in hex, numbers in decimal, the text as given):
//   create <menu>                 create_popup <menu>
//   destroy <menu>                load <template> <menu>
//   append <menu> <flags> <item> <text>
//   insert <menu> <where> <flags> <item> <text>
//   modify <menu> <where> <flags> <item> <text>
//   remove <menu> <where> <flags>   delete <menu> <where> <flags>
//   enable <menu> <where> <flags>   check <menu> <where> <flags>
//   bitmaps <menu> <where> <flags> <unchecked> <checked>
// and from the window side (pwin): set_menu <window> <menu>,
// draw_bar <window>.
using PMenuRecorder = void (*)(const std::string& call);
PMenuRecorder pmenu_set_recorder(PMenuRecorder recorder);
// For pwin: tells the recorder (when one is set) of a window-side call.
void pmenu_tell_recorder(const std::string& call);

// The menu bar of a window (pwin_set_menu). The bar lies in the window's
// frame under the caption, across the frame's inner width: its items stand
// in a row from the left, each its text (up to a tab) with a margin on
// either side; an item that does not fit the row, or that carries
// PMENU_MENUBARBREAK or PMENU_MENUBREAK, starts a new row. A row is the
// non-client menu height (pwin_get_nc_metrics) high; one pixel under the
// last row parts the bar from the client area.
//
// The height of the bar laid out in that width (0 when not a menu).
int32_t pmenu_bar_height(MenuId bar, int32_t width);
// The top-level item's rectangle in screen coordinates, for the window's
// bar; false when the window has no bar or the bar no such item.
bool pmenu_bar_item_rect(WindowId window, int32_t position, PRect* out);
// For ppaint: draws the bar into the window's device context (window
// coordinates) within the area (the bar's rectangle, the parting line
// included): the menu colour, each item's text in the menu-text colour
// (grey for a PMENU_GRAYED item; the highlight colours for an item
// with PMENU_HILITE), its mnemonic underlined.
void pmenu_draw_bar(GdiId dc, MenuId bar, const PRect& area);
