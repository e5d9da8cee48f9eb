// Screen buffering of the presentation window. A repaint composes up to
// three layers: the back buffer and the middle buffer (off-screen bitmaps
// kept between repaints) and the window itself. Each layer has an update
// list; the repaint runs one update pass per layer (dispupd) and carries
// each layer's result up into the next. When a buffer cannot be made the
// layers collapse: without a middle buffer the screen pass draws every
// layer, without a back buffer the middle pass draws back and middle.
//
// Coordinates: presentation point = client point + scroll origin. Every
// device context of a repaint (window and buffers) has its window origin at
// the scroll origin, so passes draw in presentation coordinates.
//
// Invariants: update lists live in the shared rectangle pool and are
// emptied by each repaint together with the pool; a repaint is never
// re-entered (one asked for during a repaint is ignored, its areas stay
// listed).
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "graphics/rlist.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

// Buffering modes.
constexpr int32_t SCREEN_NO_BUFFERS = 1;
constexpr int32_t SCREEN_MIDDLE_ONLY = 2;
constexpr int32_t SCREEN_BOTH_BUFFERS = 3;

// The flash of a pass lasts this long (on the tick clock).
constexpr uint32_t SCREEN_FLASH_MS = 200;

void screen_set_window(WindowId window);
void screen_update_area(WindowId window);
void screen_forget_window();
void screen_get_scroll_origin(int32_t* x, int32_t* y);
void screen_set_scroll_origin(int32_t x, int32_t y);
GdiId screen_get_dc(WindowId window);
void screen_release_dc(WindowId window, GdiId dc);
void screen_point_from_client(Point* point);
void screen_point_to_client(Point* point);
void screen_rect_from_client(Rect* rect);
void screen_select_clip_region(GdiId dc, GdiId region);
void screen_invalidate_rect(const Rect& rect, int32_t layer);
void screen_update_window();
int32_t screen_set_buffering(int32_t mode);
int32_t screen_get_buffering();
void screen_flash_update(int32_t mask, RectList list);

// The update list of a layer (2, 4 or 8), 0 for other values; for tests and
// the engine's look at pending work.
RectList screen_layer_list(int32_t layer);
// Whether alert 53 has been shown; opening a display for editing clears it.
bool screen_alert53_shown();
void screen_clear_alert53_shown();
