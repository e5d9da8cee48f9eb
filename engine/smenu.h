// Run-time menus: the menu records of a running piece's menu bar, and the
// bar window that shows them at the top of the presentation window.
//
// A RunMenu is a window-system menu (a pop-up of pmenu) with an item list
// beside it: one RunMenuItem per item, in the menu's order, so that the
// item at list position n is the menu's item at position n. An item that
// opens a pop-up of its own holds that pop-up's RunMenu, so pop-ups nest to
// any depth. The bar is one RunMenu whose items are the menus shown on it,
// each laid out from x = 0 in list order.
//
// Ids: 0x7530 the default File menu, 0x7531 its Quit item, 0x7532 the
// About command, 0x7FFF the system item; separators copied from the system
// menu count down from 0x7FFE; any other id is the node index of an
// Interaction icon (a menu) or of a pull-down response (an item).
//
// The bar window (class "KVP_MBAR_CLASS", titled "MBar Window") is a child
// of the presentation window; it draws the titles itself and opens the
// window system's pop-up menus (pmenutrk). While a pop-up is down, moving
// the pointer onto another title opens that title's menu in its place.
// Invariant: the bar window acts only while it is the bar's own window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pmenu.h"

constexpr uint32_t SMENU_FILE_MENU = 0x7530;
constexpr uint32_t SMENU_QUIT_ITEM = 0x7531;
constexpr uint32_t SMENU_ABOUT = 0x7532;
constexpr uint32_t SMENU_SYSTEM_ITEM = 0x7FFF;
constexpr uint32_t SMENU_FIRST_SYSTEM_SEPARATOR = 0x7FFE;

// RunMenuItem flags.
constexpr uint16_t SMENU_DISABLED = 0x0001;  // drawn grey
constexpr uint16_t SMENU_CHECKED = 0x0002;

constexpr int32_t SMENU_TEXT_BYTES = 60;
constexpr const char* SMENU_CLASS_NAME = "KVP_MBAR_CLASS";
constexpr const char* SMENU_WINDOW_TITLE = "MBar Window";
// The bytes of window storage the bar window's class asks for.
constexpr int32_t SMENU_WINDOW_BYTES = 22;

#pragma pack(push, 1)
// One item (74 bytes): its flags, its accelerator (a key code, 0 none), its
// left and right edges on the bar, and its text: the title, then for an
// item with an accelerator a tab and the key's name when they fit.
struct RunMenuItem {
  uint16_t flags;
  uint32_t key;
  int32_t left;
  int32_t right;
  char text[SMENU_TEXT_BYTES];
};
#pragma pack(pop)
static_assert(sizeof(RunMenuItem) == 74, "a run-time menu item is 74 bytes");

struct RunMenuEntry;
// The command callback: the chosen item's id; answers the command's result.
using SmenuCommand = int32_t (*)(uint32_t id);

struct RunMenu {
  MenuId handle = 0;
  std::vector<RunMenuEntry> items;
  SmenuCommand callback = nullptr;
  int32_t next_x = 0;    // the width the bar's items take
  uint32_t tracked = 0;  // the id of the title being tracked
};

struct RunMenuEntry {
  uint32_t id = 0;
  RunMenuItem item{};
  bool separator = false;
  std::unique_ptr<RunMenu> popup;  // the item's own pop-up, null for a command
};

// Makes an empty menu with the callback (any old contents freed first);
// false when the window system has no room.
bool smenu_new(RunMenu* menu, SmenuCommand callback);
// Adds an item at the position (-1 appends). A text beginning with "-" or
// "(-" makes a separator. A given popup (with its handle and items) is
// moved into the item, leaving the popup record empty. False, with nothing
// changed, when the id is there already or the window system refuses.
bool smenu_add_item(RunMenu* menu, uint32_t id, int32_t position, uint16_t flags, const char* text, uint32_t key,
                    RunMenu* popup);
// Removes the item (its pop-up with it); false when there is none.
bool smenu_delete_item(RunMenu* menu, uint32_t id);
// Gives the item a new title (up to 60 bytes with the accelerator's name),
// keeping its place, flags, key and pop-up.
bool smenu_rename_item(RunMenu* menu, uint32_t id, const char* text);
// Puts the popup in place of the item's pop-up (the old one is freed).
bool smenu_replace_popup(RunMenu* menu, uint32_t id, RunMenu* popup);
// Removes every item.
void smenu_clear(RunMenu* menu);
// The item's flags (SMENU_DISABLED, SMENU_CHECKED), -1 when there is none;
// setting them greys and checks the window system's item to match.
int32_t smenu_get_flags(const RunMenu* menu, uint32_t id);
bool smenu_set_flags(RunMenu* menu, uint32_t id, uint16_t flags);
bool smenu_has_item(const RunMenu* menu, uint32_t id);
// The entry of the item in this menu (not its pop-ups), or null.
RunMenuEntry* smenu_find_item(RunMenu* menu, uint32_t id);
using SmenuItemWalk = void (*)(uint32_t id, const RunMenuItem& item, void* data);
void smenu_for_each_item(const RunMenu* menu, SmenuItemWalk walk, void* data);
// The id of an enabled item whose accelerator is the key (the key codes'
// equivalence test), searching pop-ups depth-first; 0 when none.
uint32_t smenu_find_key(const RunMenu* menu, int32_t key);
// Appends the system item 0x7FFF: a pop-up copied from the system menu
// (mnsys), drawn as its bitmap. False when there is no system pop-up.
bool smenu_add_system_item(RunMenu* menu);
// Frees the menu and its items.
void smenu_free(RunMenu* menu);

// ---- the bar ----

// The bar's record (one per program).
RunMenu* smenu_bar();
// H: the system's menu-bar height + 1; the margin on either side of a
// title; the baseline of the titles.
int32_t smenu_bar_height();
int32_t smenu_margin();
int32_t smenu_baseline();
// Lays the bar's titles out again from x = 0 and redraws the bar window.
void smenu_layout_bar();
// Shows the bar (making its window on the presentation window) or hides
// it. Shown without overlay, the presentation's drawing origin (the
// screen's scroll origin) is (0, -H), so the display starts below the bar;
// otherwise it is (0, 0). Without overlay the presentation grows by H when
// the shown state changes, keeping its corner.
void smenu_show_bar(int32_t show, int32_t overlay);
int32_t smenu_is_bar_shown();
// Makes or destroys only the bar window (the presentation shown or gone).
void smenu_create_bar_window();
void smenu_destroy_bar_window();
WindowId smenu_bar_window();
// An authoring dialog may take clicks on the bar's titles: the hook gets
// the title's id and the data and answers whether it took the click.
using SmenuClickHook = int32_t (*)(uint32_t id, void* data);
void smenu_set_click_hook(SmenuClickHook hook, void* data);
// Whether the paused look applies (every item grey while tracking); the
// engine tells it.
using SmenuPausedQuestion = int32_t (*)();
void smenu_set_paused_question(SmenuPausedQuestion question);
// The id of the title at a client x of the bar window, 0 when none.
uint32_t smenu_title_at(int32_t x);
