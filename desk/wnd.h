// The window registry: for every authoring window and plain dialog, what it
// shows (its value: an icon id or other context) and what kind of window it
// is, so that any code can find the window of an icon, bring it forward,
// walk the windows in z-order or close them. Also the active authoring
// window (the one that behaves as the focused document), the message
// handling every authoring window procedure runs first (wnd_default_proc),
// and the small geometry operations other code places windows with.
//
// Authoring windows are children of the main window; their rectangles are
// in the main window's client coordinates. Top-level windows are in screen
// coordinates.
//
// Invariants: a window has at most one entry (registering it again
// replaces its entry, which then counts as the newest); entries stay in
// registration order. The active authoring window is a live window or none.
#pragma once

#include <cstdint>

#include "piece/hooks.h"  // the window kinds WND_KIND_MAP ... WND_KIND_ALERT
#include "platform/pmsg.h"

// More window kinds (those of piece/hooks.h are the ones lower floors name).
constexpr int16_t WND_KIND_ICON_PALETTE = 2;
constexpr int16_t WND_KIND_LINES = 6;  // toolbox palettes: 6 to 10 and 13
constexpr int16_t WND_KIND_FILLS = 7;
constexpr int16_t WND_KIND_MODES = 8;
constexpr int16_t WND_KIND_COLOURS = 9;
constexpr int16_t WND_KIND_TEXT_STYLES = 10;
constexpr int16_t WND_KIND_ALIGNMENT = 13;
// Framework dialogs: the kind is the dialog id.
constexpr int16_t WND_KIND_FRAMEWORK_FIRST = 100;
constexpr int16_t WND_KIND_FRAMEWORK_LAST = 200;
constexpr int16_t WND_KIND_CALCULATION = 107;
constexpr int16_t WND_KIND_VIDEO = 110;
constexpr int16_t WND_KIND_VARIABLES = 141;
constexpr int16_t WND_KIND_FUNCTIONS = 144;

// The messages an authoring window gets from the registry and from its
// fellow windows.
// The window becomes (wparam 1) or stops being (0) the active authoring
// window; an answer of 0 lets the registry give it the focus.
constexpr uint32_t WND_MSG_ACTIVE = MSG_USER + 100;  // 1124
// A mouse message for another authoring window, offered to the active one
// first: WND_MSG_MOUSE_FIRST + (message - MSG_MOUSEFIRST), wparam the window
// it is for, lparam the message's; an answer of nonzero takes it.
constexpr uint32_t WND_MSG_MOUSE_FIRST = MSG_USER + 101;  // 0x465 ... 0x46E
constexpr uint32_t WND_MSG_MOUSE_LAST = MSG_USER + 110;
// Asked of the windows from the active one down to a window the mouse
// reaches (wparam: that window; lparam: the hit test's point, or 0): 0 lets
// it be, 1 refuses it (the click is eaten, the hit test is an error), 2
// lets it be hit in its client area without being activated.
constexpr uint32_t WND_MSG_MAY_USE = MSG_USER + 111;  // 1135
constexpr int32_t WND_MAY_USE_REFUSED = 1;
constexpr int32_t WND_MAY_USE_CLIENT_ONLY = 2;
// Asks the windows from the active authoring window down to the window
// (not included) with WND_MSG_MAY_USE: the first nonzero answer, else 0.
int32_t wnd_query_may_use(WindowId window, int32_t lparam);

// Answers to MSG_MOUSEACTIVATE, with their Windows values.
constexpr int32_t WND_MA_ACTIVATE = 1;
constexpr int32_t WND_MA_NOACTIVATE = 3;
constexpr int32_t WND_MA_NOACTIVATEANDEAT = 4;
// The hit test's answer for a place that refuses the mouse (beeps).
constexpr int32_t WND_HIT_ERROR = -2;

// The system menu's commands that the platform's menu does not carry.
constexpr uint32_t WND_SC_KEYMENU = 0xF100;   // Alt alone: the menu bar
constexpr uint32_t WND_SC_TASKLIST = 0xF130;  // "Switch To"

// One registered window.
struct WindowEntry {
  int32_t value;         // the icon id or other context the window shows (0: none)
  int16_t kind;          // the window kind (WND_KIND_...)
  WindowId window;
  int32_t toolbar_flag;  // 1 when registered while the tool bar was shown
};

// Called for each entry in registration order; answering 0 stops the walk.
using WndForEachFn = int32_t (*)(WindowId window, int16_t kind, int32_t value, int32_t* toolbar_flag, void* data);
// Called for each registered child of the main window, bottom first;
// answering 0 stops the walk.
using WndBackToFrontFn = int32_t (*)(WindowId window, int16_t kind, int32_t value, void* data);

using TbarId = uint32_t;  // 0: no tool bar
// The main window's tool bar, which stands above the shell's services: one
// service installed whole at start-up by its owner, flowline/tbar
// (tbar_install). Defaults: no tool bar (0), no window, not shown, no
// height, nothing to refresh or allow.
struct WndToolBar {
  TbarId (*current)();
  WindowId (*get_window)(TbarId toolbar);
  int32_t (*is_shown)(TbarId toolbar);
  int32_t (*get_height)(TbarId toolbar);
  // Its buttons follow what the front window can do.
  void (*refresh_buttons)(TbarId toolbar);
  // Allows or forbids showing it.
  void (*allow_show)(TbarId toolbar, int32_t allowed);
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void wnd_set_tool_bar(const WndToolBar* tool_bar);
const WndToolBar& wnd_tool_bar();

// The registry.
// Empties the registry and measures the windoids' caption height; 1.
int32_t wnd_init();
// Adds an entry for the window (replacing one it has); the tool-bar flag
// is whether the tool bar shows now. The tool bar's buttons and the menus
// are brought up to date.
void wnd_register(WindowId window, int16_t kind, int32_t value);
// wnd_register, then wnd_bring_to_front.
void wnd_register_and_raise(WindowId window, int16_t kind, int32_t value);
void wnd_unregister(WindowId window);
// The entry's value or kind; 0 for a window that is not registered.
int32_t wnd_get_value(WindowId window);
int16_t wnd_get_kind(WindowId window);
// The first registered window of the kind that shows the value; 0 when none.
WindowId wnd_find(int16_t kind, int32_t value);
// The first registered window of the kind; 0 when none.
WindowId wnd_find_kind(int16_t kind);
// Answers the window at which the callback answered 0, else 0. The
// callback may change the entry's tool-bar flag.
WindowId wnd_for_each(WndForEachFn callback, void* data);
// Walks the main window's children from the bottom of the z-order up to the
// front authoring window (the tool bar is not walked), calling back for the
// registered ones; the window at which the callback answered 0, else 0.
WindowId wnd_find_back_to_front(WndBackToFrontFn callback, void* data);

// Activation and z-order.
// The topmost child of the main window other than the tool bar and the
// icon palette; 0 when none.
WindowId wnd_get_front_window();
// A child of the main window goes to the top with the tool bar put above it
// again; any other window is brought to the top. The window is enabled.
void wnd_bring_to_front(WindowId window);
// Puts the window just behind the other without activating it; with no
// other window, wnd_bring_to_front.
void wnd_place_behind(WindowId window, WindowId other);
// Makes the window the active authoring window (flag 1) or not (flag 0):
// activating makes a 1 x 1 caret in it; the window gets WND_MSG_ACTIVE and
// then MSG_NCACTIVATE with the flag; an activated window that answers
// WND_MSG_ACTIVE with 0 gets the focus. Deactivating the active window
// leaves none active.
void wnd_set_active(WindowId window, int32_t flag);
// The active authoring window, 0 when none.
WindowId wnd_get_active();
// Deactivates the window when it is the active one, unregisters and
// destroys it, then activates the new front window.
void wnd_destroy(WindowId window);
// Enables (flag 1) or disables every window behind the window among its
// siblings, except the one given.
void wnd_enable_following(WindowId window, WindowId except, int32_t flag);
// Mouse capture with the capturing window remembered: wnd_release_capture
// forgets it, wnd_restore_capture captures again for it (when its window
// becomes active again).
void wnd_set_capture(WindowId window);
void wnd_release_capture();
void wnd_restore_capture();
// Whether a MSG_KEYDOWN for the window waits in the queue (nothing is
// taken and no host input is read).
bool wnd_has_key_down(WindowId window);

// Geometry.
// The parent of a child window, 0 for a top-level one.
WindowId wnd_get_child_parent(WindowId window);
// The window's top-left corner, its rectangle (both in its parent's client
// coordinates), its client rectangle (at 0, 0), its client size and style.
// Nothing is written for a window that is gone (false; the style is 0).
bool wnd_get_origin(WindowId window, PPoint* out);
bool wnd_get_rect(WindowId window, PRect* out);
bool wnd_get_client_rect(WindowId window, PRect* out);
bool wnd_get_client_size(WindowId window, PPoint* out);
uint32_t wnd_get_style(WindowId window);
// The distances from the window's outer edges to its client area (left,
// top, right, bottom).
bool wnd_get_frame_insets(WindowId window, PRect* out);
// The window rectangle of that style (and a menu bar when the flag is set)
// whose client area is width x height, with its top-left corner at (x, y).
void wnd_rect_for_client(uint32_t style, int32_t menu, int32_t x, int32_t y, int32_t width, int32_t height,
                         PRect* out);
// The same with the client area's top-left corner at (x, y).
void wnd_rect_for_client_offset(uint32_t style, int32_t menu, int32_t x, int32_t y, int32_t width,
                                int32_t height, PRect* out);
// Moves the rectangle up or left when its bottom or right is beyond the
// screen, then down or right when its top or left is negative (those win).
void wnd_keep_rect_on_screen(PRect* rect);
// Moves the rectangle so that enough of it stays in the work area: with the
// flag set, a rectangle that does not meet the work area is first kept on
// the screen; then its top is kept at least 6 pixels above the work area's
// bottom and not above its top, its left at least 6 pixels left of its
// right, and its right at least 6 pixels right of its left.
void wnd_keep_rect_in_work_area(PRect* rect, int32_t flag);
// The main window's client rectangle (the screen while there is no main
// window), and the work area: the same less the tool bar's strip at the top.
void wnd_get_main_client_rect(PRect* rect);
void wnd_get_work_area(PRect* rect);
// Moves the window's top-left corner to (x, y) without resizing, activating
// it or changing the z-order; on the new shell the move is repeated until
// it holds, 5 times at most.
void wnd_move(WindowId window, int32_t x, int32_t y);
// Sizes the window without moving, activating it or changing the z-order.
void wnd_resize(WindowId window, int32_t width, int32_t height);
bool wnd_is_main_maximized();
// Whether the window's kind is a toolbox palette's (6 to 10 or 13).
bool wnd_is_palette_kind(WindowId window);
// On the new shell the window gets the icon resource as its small icon.
void wnd_set_small_icon(WindowId window, int32_t icon);
// The system's menu-bar height plus 1.
int32_t wnd_get_menu_bar_height();
// Places the main window being created: at (2, 2), the screen's width less 4
// wide and its height less 63 high (the whole height on a screen less than
// 400 pixels high).
void wnd_place_main_window(WindowId window);

// The shared handling that every authoring window procedure runs first:
// nonzero when it handled the message, the procedure then answering
// *result at once.
int32_t wnd_default_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
