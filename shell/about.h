// The about box and the start-up splash: one dialog (template 1100, window
// class "KVAbout") showing the product picture and the version line. The
// splash closes itself after the seconds its layout gives (checked on a
// 3-second timer) or at once on a key or click; the about box scrolls the
// credits until a key or click.
//
// The layout resource (type 261, id 261), little-endian:
//   0  i16 window width        2  i16 window height
//   4  i16 picture area left   6  i16 picture area top
//   8  i16 version line x     10  i16 version line y
//  12  i16, 14 i16: a second line's place, not drawn
//  16  4 x i16 text rectangle (left, top, right, bottom)
//  24  4 x i16 credits rectangle
//  32  i16 splash seconds     34  4 bytes not read
//  38  credit lines, each NUL-terminated, ended by an empty one. A line
//      that starts with a space is a heading (stock font 9), others names
//      (stock font 10).
// The picture is bitmap 2 on screens of 8 or more bits per pixel, else
// bitmap 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

constexpr int32_t ABOUT_MODE_ABOUT = 0;
constexpr int32_t ABOUT_MODE_SPLASH = 1;
constexpr uint16_t ABOUT_TEMPLATE = 1100;
constexpr uint16_t ABOUT_LAYOUT_TYPE = 261;
constexpr uint16_t ABOUT_LAYOUT_ID = 261;
constexpr size_t ABOUT_LAYOUT_HEADER = 38;
constexpr uint32_t ABOUT_TIMER_MS = 3000;
constexpr int32_t ABOUT_SCROLL_STEP_MS = 50;

struct AboutLayout {
  int16_t width;
  int16_t height;
  PPoint picture;  // the picture area's left and top
  PPoint version;
  PPoint second;
  PRect text;
  PRect credits;
  int16_t splash_seconds;
  std::vector<std::string> lines;
};
// Reads a layout; false when it is shorter than its 38-byte header. Credit
// lines end at the empty line or at the end of the bytes.
bool about_parse_layout(const uint8_t* bytes, size_t size, AboutLayout* out);

// Shows the about box (mode 0) or the start-up splash (mode 1), modal over
// the main window; beeps when the class cannot be registered or the dialog
// cannot run.
void about_show(int32_t mode);
int32_t about_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// The version line.
void about_version_text(char* buffer, int32_t size);

// The credits scroller: an off-screen bitmap of the credit lines, one
// below the other, scrolled up through the credits rectangle.
struct AboutCredits {
  WindowId owner;
  PRect rect;
  GdiId bitmap;
  int32_t bitmap_height;
  int32_t heading_spacing;
  int32_t name_spacing;
  int32_t heading_lines;
  int32_t name_lines;
};
// A scroller in a movable block, 0 when it cannot be made.
MemHandle about_credits_create(WindowId window, const PRect& rect, const std::vector<std::string>& lines);
// The credits box: a frame one pixel outside the rectangle, white inside,
// and the bitmap's first rows.
void about_credits_draw(GdiId dc, MemHandle scroller);
// Scrolls the credits one row a step, a step every step_ms, until input
// arrives (that message is taken).
void about_credits_scroll(GdiId dc, MemHandle scroller, int32_t step_ms);
void about_credits_free(MemHandle scroller);
// Takes one waiting message: 1 when there was one other than a key
// release, a character, a timer, a mouse move (client or frame) or 0x118.
int32_t about_input_arrived();
// Waits by watching the tick clock.
void about_wait(uint32_t ms);

// How often each mode was asked for since the last reset (tests watch the
// start-up through it).
int32_t about_shown_count(int32_t mode);
void about_reset_counts();
// Tests: the layout bytes used instead of resource 261 (null: the
// resource's); the caller keeps them alive.
void about_set_layout(const uint8_t* bytes, size_t size);
// The box of a mode as a window that no modal loop runs (tests look at
// it); pwin_destroy closes it. 0 when it cannot be made.
WindowId about_open_window(int32_t mode);
// The steps the last credits scroll made.
int32_t about_scroll_steps();
