// Opening and tracking menus: a window's menu bar entered by the keys (Alt
// pressed and released alone, F10, Alt with a mnemonic) or by a press on the
// bar, and pop-up menus opened at a point. While a menu is open the tracking
// loop reads the queue itself: key and mouse messages are the menu's, every
// other message is dispatched.
//
// Each open pop-up is a top-level window of its own, in front of everything,
// drawn in the menu font and the menu colours. The owner (the window of the
// bar, or the one given) is sent MSG_INITMENU (wparam: the bar) once before
// the bar is entered, MSG_INITMENUPOPUP (wparam: the pop-up; lparam: its
// position in its parent) before each pop-up shows, and, when an item is
// chosen, MSG_COMMAND (wparam: the item's id; lparam: 0) is posted to it
// after every menu window has gone. Grey and disabled items are highlighted
// but never chosen.
//
// Keys: Up and Down move over the items of the open pop-up, past separators,
// round both ends; Right opens the highlighted item's sub-menu, else goes to
// the next pop-up of the bar; Left closes a sub-menu, else goes to the
// previous pop-up of the bar; Enter chooses (or opens a sub-menu); Escape
// closes one level (the last pop-up of the bar leaves the bar highlighted);
// a character chooses the item whose '&' mnemonic it is. With the bar
// highlighted and no pop-up open, Left and Right move along the bar and Down
// or Enter opens. A key held with Ctrl (an accelerator) other than those
// keys of the menu, and Alt+F4, end the menu and go on to their window as
// though no menu had been open. Mouse:
// what the pointer is over is highlighted (a sub-menu opens, another pop-up
// of the bar replaces the open one), a release on an item chooses it, a
// press outside every menu closes them all.
//
// The loop waits for the person only with a back end that gives input of its
// own. Under the headless one, once the queue and the scripted mouse input
// (pinput_script_*) have run out the menu closes with nothing chosen, so a
// test posts its keys and mouse first and then opens the menu.
#pragma once

#include <cstdint>

#include "platform/pmenu.h"
#include "platform/pmsg.h"

// Opens the pop-up with its top-left corner at the screen point (moved to
// keep the whole pop-up on the screen) and tracks it until an item is chosen
// or the menu is dismissed; answers whether an item was chosen. False at
// once when the menu is not a menu, the owner names no window, or a menu is
// being tracked already.
bool pmenu_track_popup(MenuId menu, int32_t x, int32_t y, WindowId owner);

// The window system's default procedure hands these over for the top-level
// window that owns the bar (pwin_get_root of the window the key went to):
// MSG_SYSKEYDOWN, MSG_SYSKEYUP and MSG_SYSCHAR. Alt or F10 released with no
// other key since it went down enters the bar with its first item
// highlighted; Alt with a character opens the bar's pop-up with that
// mnemonic. True when the message entered the bar (or was the start of an
// Alt or F10 press kept for its release).
bool pmenutrk_key(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// A press on the window's bar at the screen point (MSG_NCLBUTTONDOWN with
// the menu hit code): the pop-up of the item there opens and is tracked.
// True when the point was on an item of the bar.
bool pmenutrk_bar_press(WindowId window, PPoint screen);
// The screen rectangle of the item at the position of an open pop-up (the
// innermost open one showing that menu); false when that menu is not open
// or has no such item.
bool pmenutrk_item_rect(MenuId menu, int32_t position, PRect* out);
// The check-mark box of a pop-up's item (the column the mark stands in, one
// line of the menu font high): a check bitmap of that size or smaller shows
// whole, a larger one is cut.
PPoint pmenutrk_check_mark_size();
// Whether a menu is being tracked at this moment.
bool pmenutrk_tracking();
// Ends the menu being tracked with nothing chosen, once the message in hand
// is done; nothing when no menu is tracked.
void pmenutrk_end_tracking();
// The wparam of MSG_ENTERIDLE: the loop of a menu. Whenever its queue is
// empty the tracking loop sends the owner MSG_ENTERIDLE once, before it
// waits for more input; the owner may post messages or end the tracking.
constexpr uint32_t PMENUTRK_IDLE_MENU = 2;
