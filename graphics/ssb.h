// The self-drawn vertical scroll bar: not a window of its own but a block
// that an owner window draws (from its paint handler) and drives (from its
// mouse handler). While the left button is held on it, the bar runs its own
// mouse loop, turn by turn through pinput_wait_turn, and reports every
// change of position through its callback. Lists (slb) and the text
// editor's scrolling fields use it.
//
// Two looks. Old-style (SSB_STYLE_OLD): both arrows in one box at the
// bottom that works like a joystick (the farther the pointer from the box's
// middle, the faster it scrolls) and settles on an item boundary after the
// release. Standard (SSB_STYLE_STANDARD): an arrow at each end.
//
// Coordinates are the owner's client coordinates; for the presentation
// window they are presentation coordinates (client plus its scroll origin),
// as its device context draws them.
//
// Invariants: 0 <= position <= maximum, maximum = unit x last item (held
// at 0 and at the i32 limit); a bar too short for its arrows has no travel
// (its thumb stays at the top and dragging it moves nothing); thumb offsets
// and positions are computed in 64 bits.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

constexpr int32_t SSB_STYLE_STANDARD = 0;
constexpr int32_t SSB_STYLE_OLD = 1;

// Tracking states.
constexpr int32_t SSB_TRACK_NONE = 0;
constexpr int32_t SSB_TRACK_ARROWS = 1;
constexpr int32_t SSB_TRACK_PAGE = 2;
constexpr int32_t SSB_TRACK_THUMB = 3;

// Parts: an arrow (or a half of the old-style box), or a paging direction.
constexpr int32_t SSB_PART_NONE = 0;
constexpr int32_t SSB_PART_DOWN = 1;
constexpr int32_t SSB_PART_UP = 2;

// A held button repeats this long after the first step.
constexpr uint32_t SSB_REPEAT_DELAY_MS = 200;

// The bitmap resources of the pictures (14 pixels wide).
constexpr int32_t SSB_BITMAP_OLD_STYLE = 1;
constexpr int32_t SSB_BITMAP_NEW_SHELL = 6;
constexpr int32_t SSB_BITMAP_OLD_SHELL = 7;

// Called after every change of position (data, position, flag): flag 1
// when the thumb moved on the screen (and once more when a press ended),
// 0 when the position changed without drawing.
using SsbCallback = void (*)(void* data, int32_t position, int32_t flag);

// What supplies the bar's device context when the owner's own is not the
// one to draw with (the text editor's).
struct SsbDrawingSource {
  GdiId (*get_dc)(void* source);
  void (*release_dc)(void* source, GdiId dc);
  void* source;
};

// The bar's block (fields in their order).
struct SsbRecord {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;  // at least 1
  int32_t small_step;  // pixels, at least 1
  int32_t big_step;    // at least small_step
  int32_t unit;        // pixels per item, at least 1
  int32_t last_item;   // items - 1
  int32_t page;        // items per page
  int32_t position;    // pixels scrolled, 0..maximum
  int32_t maximum;
  int32_t tracking;    // SSB_TRACK_*
  uint32_t next_repeat;  // tick; 0 before the first step of a press
  int32_t part;          // SSB_PART_*
  WindowId owner;
  int32_t grab_offset;   // pointer below the thumb's top when taken
  int32_t speed;         // old-style arrows: the pointer's distance from the box's middle, at most 9
  SsbCallback callback;
  void* callback_data;
  MemHandle own;
  int32_t shown;         // 0: nothing is drawn
  SsbDrawingSource source;  // get_dc null: the owner's device context
  int32_t style;         // SSB_STYLE_*
};

// A new bar (unit 1, shown, range of one item); 0 when out of memory.
MemHandle ssb_create(WindowId owner, int32_t left, int32_t top, int32_t width, int32_t height,
                     SsbCallback callback, void* callback_data, const SsbDrawingSource* source, int32_t style);
void ssb_free(MemHandle bar);
// maximum = unit x (count - 1); the position is held in range without
// drawing and the callback called with flag 0.
void ssb_set_range(MemHandle bar, int32_t count, int32_t unit, int32_t page, int32_t small_step, int32_t big_step);
// position = item x unit (held in range); with redraw the thumb moves on
// the screen. Answers the old position in items.
int32_t ssb_scroll_to_item(MemHandle bar, int32_t item, int32_t redraw);
// The position in items, and the pixels past that item.
int32_t ssb_get_item(MemHandle bar, int32_t* remainder);
void ssb_set_bounds(MemHandle bar, int32_t left, int32_t top, int32_t width, int32_t height);
void ssb_draw(MemHandle bar, GdiId dc);
// The printed look: gray shaft, black lines.
void ssb_print(MemHandle bar, GdiId dc);
// A button-down at the point: 0 outside the bar; else 1 once the button is
// released (at once while a press is being tracked).
int32_t ssb_click(MemHandle bar, int32_t x, int32_t y);
Rect ssb_get_rect(MemHandle bar);
void ssb_set_shown(MemHandle bar, int32_t shown);
void ssb_set_owner(MemHandle bar, WindowId owner);
// The program-wide choice of the old-style look for text objects.
void ssb_set_old_style_default(int32_t on);
int32_t ssb_get_old_style_default();
// Whether a mouse loop goes on: the left button is down and no new press
// waits in the queue.
int32_t ssb_button_still_down();

// The owner's own device context: the presentation window's scrolled one,
// else the window's client one. Release it with ssb_release_owner_dc.
GdiId ssb_get_owner_dc(WindowId owner);
void ssb_release_owner_dc(WindowId owner, GdiId dc);

// The bar's block locked for the guard's life; null for a handle that is
// not a bar's.
using SsbLock = PmemRecordLock<SsbRecord>;
