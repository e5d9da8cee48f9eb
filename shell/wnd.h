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

#include "platform/pmsg.h"

// Window kinds used so far.
constexpr int16_t WND_KIND_MAP = 1;
constexpr int16_t WND_KIND_DISPLAY = 4;  // a display being edited
constexpr int16_t WND_KIND_LIBRARY = 5;
constexpr int16_t WND_KIND_ALERT = 229;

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
