// Painting windows on the screen surface: window device contexts, update
// regions and the paint cycle, and scrolling a window's contents.
//
// Every window has an update region (client coordinates, within the client
// area) and a flag that its frame needs drawing. Invalidating adds to the
// region; while a shown window's region is not empty, reading the queue
// gives MSG_PAINT for it (pwin_peek). The window procedure answers with
// ppaint_begin, which draws the frame when it needs it, erases the
// background when asked (MSG_ERASEBKGND), empties the region and gives a
// device context that draws only inside what was to be repainted, and
// ppaint_end. Showing, moving, sizing, raising, hiding and destroying
// windows invalidate what they uncover (pwin).
//
// All coordinates are int32; sums are taken wide and held at the limits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pgdi.h"
#include "platform/pmsg.h"

// A device context over the window's client area (device (0, 0) is the
// client origin), drawing only where the window shows on the screen. 0 for
// a stale window. Release it with ppaint_release_dc.
GdiId ppaint_get_dc(WindowId window);
// The same over the whole window, frame included (device (0, 0) is the
// window's top-left corner).
GdiId ppaint_get_window_dc(WindowId window);
// Deletes the context; the back end is shown its visible area, since what
// was drawn through it changed the screen outside any paint.
void ppaint_release_dc(WindowId window, GdiId dc);
// Shows the back end the context's visible area without releasing it: for
// drawing that goes on outside any paint and must be seen as it goes (an
// animation drawn in a loop of its own).
void ppaint_show_dc(GdiId dc);

// Adds the rectangle (client coordinates; null: the whole client area),
// clipped to the client area, to the update region; erase asks for
// MSG_ERASEBKGND at the next ppaint_begin.
void ppaint_invalidate_rect(WindowId window, const PRect* rect, bool erase);
void ppaint_invalidate_region(WindowId window, GdiId region, bool erase);
// Takes the rectangle (null: all) out of the update region.
void ppaint_validate_rect(WindowId window, const PRect* rect);
void ppaint_validate_region(WindowId window, GdiId region);
// The bounding box of the update region; false when it is empty.
bool ppaint_get_update_rect(WindowId window, PRect* rect);
std::vector<PRect> ppaint_update_rects(WindowId window);

struct PPaint {
  GdiId dc;
  PRect paint;  // bounding box of what is to be repainted (client coordinates)
  bool erase;   // the background was not erased: the window must do it
};
// The paint cycle (see above). Answers the device context (0 for a stale
// window).
GdiId ppaint_begin(WindowId window, PPaint* paint);
void ppaint_end(WindowId window, const PPaint& paint);
// Sends MSG_PAINT now to the window and then its children, each that has
// something to repaint.
void ppaint_update_window(WindowId window);

// Moves the pixels of the client area (or of the scroll rectangle within it,
// null: all) by (dx, dy), only inside the clip rectangle (null: no limit),
// where the window shows. What the move uncovers, and what came from where
// the window did not show, is invalidated with erase; the update region
// inside the area moves with the pixels. Scrolling the whole client area
// moves the child windows too.
void ppaint_scroll(WindowId window, int32_t dx, int32_t dy, const PRect* scroll, const PRect* clip);

// For pwin: the window and everything inside it is to be repainted whole.
void ppaint_invalidate_tree(WindowId window);
// For pwin: the screen area (screen coordinates) is uncovered: the windows
// that show there repaint it, and the desktop colour fills what none covers.
void ppaint_expose(const std::vector<PRect>& area);
// For pwin: drops the window's update region.
void ppaint_forget(WindowId window);
// For pwin: the shown window (filter 0: any, front and outer windows first)
// that has something to repaint; 0 none.
WindowId ppaint_next_to_paint(WindowId filter);
// For pwin's default procedure: erases the client area through the device
// context with the brush; draws the window's frame.
bool ppaint_fill_client(WindowId window, GdiId dc, GdiId brush);
void ppaint_draw_frame(WindowId window);
