// The window registry: for every authoring window and plain dialog, what it
// shows (its value: an icon id or other context) and what kind of window it
// is, so that any code can ask a window what it is for. Also the window
// helpers other code uses to place windows.
//
// Only what is called so far is here: registering and unregistering, the
// value and kind of a window, finding a window by kind and value, and
// moving a window.
//
// Invariant: a window has at most one entry; entries stay in registration
// order.
#pragma once

#include <cstdint>

#include "piece/hooks.h"  // the window kinds WND_KIND_...
#include "platform/pmsg.h"

struct WindowEntry {
  int32_t value;         // the icon id or other context the window shows (0: none)
  int16_t kind;          // WindowKind
  WindowId window;
  int32_t toolbar_flag;  // 1 when registered while the tool bar was shown
};

// Adds an entry (a window registered again has its entry replaced).
void wnd_register(WindowId window, int16_t kind, int32_t value);
void wnd_unregister(WindowId window);
// The entry's value or kind; 0 for a window that is not registered.
int32_t wnd_get_value(WindowId window);
int16_t wnd_get_kind(WindowId window);
// The first registered window of the kind that shows the value; 0 when none.
WindowId wnd_find(int16_t kind, int32_t value);
// Moves the window's top-left corner to (x, y) without resizing, activating
// it or changing the z-order.
void wnd_move(WindowId window, int32_t x, int32_t y);

// Window helpers of the presentation window. Until the main window has its
// bars the work area is its whole client area (the screen without a main
// window).
WindowId wnd_find_kind(int16_t kind);
void wnd_destroy(WindowId window);
void wnd_get_work_area(PRect* rect);
// Shifts the rectangle so that it lies inside the work area as far as it
// fits (its left and top edges win when it is larger).
void wnd_keep_rect_in_work_area(PRect* rect);
// The window rectangle (in its parent's client coordinates) whose client
// area is the client rectangle; the menu flag adds no bar until windows have
// menu bars.
void wnd_rect_for_client(uint32_t style, int32_t menu, const PRect& client, PRect* out);
void wnd_set_small_icon(WindowId window, int32_t icon);
bool wnd_is_main_maximized();
// Places the window behind the one given (0: at the front).
void wnd_place_behind(WindowId window, WindowId in_front);
// The shared handling of authoring child windows: nothing is shared yet, so
// no message is handled here (0).
int32_t wnd_default_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
