// The caret: the one text-insertion mark of the program. It belongs to one
// window at a time; making it in another window takes it from the first.
// While shown it is drawn by inverting its rectangle in the window's client
// area (so drawing it twice takes it away again); it does not blink, so a
// test reads a steady picture.
//
// Showing nests as hiding does: the caret is made hidden, each hide must be
// undone by a show, and it shows while no hide is outstanding. Painting and
// scrolling its window take it off the screen for their time (ppaint), so
// that they never draw over an inverted caret.
//
// Invariant: "on the screen" is true exactly while the caret's rectangle is
// inverted in its window; every change of window, place, size or hiding
// first takes it off and then puts it back when it shows.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// Makes the caret in the window (client coordinates, at (0, 0), hidden),
// width by height pixels (each at least 1); a caret of any window is
// destroyed first. False for a stale window (there is then no caret).
bool pcaret_create(WindowId window, int32_t width, int32_t height);
// Takes the caret off the screen and forgets it.
void pcaret_destroy();
// Moves it (client coordinates of its window); false without a caret.
bool pcaret_set_pos(int32_t x, int32_t y);
// One hide more or one fewer (never below none); false without a caret.
bool pcaret_hide();
bool pcaret_show();

struct PCaretState {
  WindowId window;  // 0: there is no caret
  PRect rect;       // client coordinates
  int32_t hides;    // outstanding hides; 1 right after creation
  bool on_screen;   // inverted on the screen now
};
PCaretState pcaret_state();

// For ppaint: the window starts or ends painting or scrolling its pixels;
// its caret stays off the screen in between.
void pcaret_begin_drawing(WindowId window);
void pcaret_end_drawing(WindowId window);
// For pwin: the window is being destroyed (its caret goes with it).
void pcaret_forget_window(WindowId window);
