// Update-rectangle lists: the areas the repaint must draw, kept as linked
// lists of 18-byte nodes (a Rect, then the u16 offset of the next node, 0 at
// the end) in one shared rectangle pool addressed by 16-bit offsets.
//
// Invariants: the pool's used length starts at 2, so no node has offset 0
// (0 is the empty list); it never exceeds 0x10000 bytes; it is freed by the
// repaint, which makes every list empty at once. A new rectangle is merged
// into the first node within 20 pixels of it, else linked at the end, so
// lists stay short during animations; node order and joining order are kept
// because the repaint draws in that order.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

using RectList = uint16_t;  // 0: the empty list

constexpr int32_t RLIST_NODE_SIZE = 18;
constexpr int32_t RLIST_MERGE_DISTANCE = 20;

RectList rlist_add_rect(RectList list, const Rect& rect);
RectList rlist_join(RectList a, RectList b);
RectList rlist_copy(RectList list);
int32_t rlist_count(RectList list);
RectList rlist_coalesce(RectList list);
int rlist_get_bounds(RectList list, Rect* out);
int rlist_intersect_bounds(RectList list, const Rect& rect, Rect* out);
// The first rectangle; the answer is the rest of the list.
RectList rlist_next_rect(RectList list, Rect* out);
void rlist_split(RectList list, const Rect& rect, RectList* inside, RectList* outside);
int rlist_select_clip_region(RectList list, const Rect* rect, GdiId dc);
void rlist_blt(RectList list, GdiId source, GdiId target);
void rlist_fill(RectList list, GdiId dc, GdiId brush);
void rlist_fill_color(RectList list, GdiId dc, ColorRef color);
int rlist_lock_pool();
uint16_t rlist_alloc_nodes(int32_t count);
void rlist_release_from(uint16_t offset);
void rlist_free_pool();

// The pool's capacity and used length in bytes (0 and 0 without a pool).
int32_t rlist_pool_capacity();
int32_t rlist_pool_used();

// Whether an area could not be listed since the last take (a rectangle for
// an empty list, or a copy, found the pool full). Such an area is in no
// list any more, so the next repaint repaints the whole presentation.
bool rlist_lost_area();
bool rlist_take_lost_area();
