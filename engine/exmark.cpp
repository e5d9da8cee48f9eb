// Marks after match; see exmark.h.
#include "engine/exmark.h"

#include <algorithm>

#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/extrace.h"
#include "graphics/dispobj.h"
#include "graphics/rlist.h"
#include "graphics/screen.h"
#include "graphics/sym.h"
#include "model/node.h"
#include "platform/pdc.h"

namespace {

constexpr int32_t kExmarkInset = 14;   // the mark's centre right of the area's left edge
constexpr int32_t kExmarkHalf = 12;    // half the mark's rectangle
constexpr int32_t kExmarkNowhere = -1000;

// Edges come out as left, top, right, bottom: the point (114, 70) gives (102, 58) to (126, 82).
Rect exmark_rect_of(Point point) {
  return {point.x - kExmarkHalf, point.y - kExmarkHalf, point.x + kExmarkHalf, point.y + kExmarkHalf};
}

// Calls f(response, point, symbol) for every response of the interaction
// that has a mark.
template <typename F>
void exmark_each(NodeId interaction, F f) {
  for (NodeId response = node_get_first_child(interaction); response; response = node_get_next(response)) {
    Point point{};
    if (const int32_t symbol = exmark_mark_of(response, &point)) f(response, point, symbol);
  }
}

void exmark_create(NodeId interaction) {
  // Both exmark_show and exmark_area_changed come here without checking first, so a second call
  // for the same interaction must do nothing.
  if (exobj_has_object(interaction, EXMARK_ROLE)) return;
  uint8_t record[sizeof(DisplayObject)];
  dispobj_init_record(record, sizeof record, exmark_object_proc, DISPOBJ_ENGINE_FLAGS,
                      {kExmarkNowhere, kExmarkNowhere, kExmarkNowhere, kExmarkNowhere});
  exobj_create_object(record, exmark_object_proc, interaction, EXMARK_ROLE, DISPOBJ_BACK_LAYER, EXOBJ_TOP_LAYER);
}

void exmark_add_rects(DisplayObject* object, bool erase) {
  const EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return;
  // The rectangles are worked out afresh from the responses' present areas on each message. The
  // object holds no list of marks, only the icon whose children are walked.
  exmark_each(tail->icon, [&](NodeId, Point point, int32_t) {
    const Rect rect = exmark_rect_of(point);
    if (erase) {
      dispobj_add_erase_rect(object, rect);
    } else {
      dispobj_add_redraw_rect(object, rect);
    }
  });
}

int32_t exmark_draw(DisplayObject* object, DisplayMessageBlock* block) {
  const EngineObjectTail* tail = exobj_tail(object);
  if (!block || !block->dc || !tail) return 0;
  // The drawing is clipped to the object's redraw list; without such a region nothing is drawn.
  if (!rlist_select_clip_region(object->redraw_list, nullptr, block->dc)) return 0;
  exmark_each(tail->icon,
              [&](NodeId, Point point, int32_t symbol) { sym_draw(block->dc, symbol, 0x000000, point.x, point.y); });
  // Region 0 replaces the clip set above, so that it does not stay on the block's dc after the
  // marks are drawn.
  pdc_select_clip_region(block->dc, 0);
  return 0;
}

}  // namespace

// The point is written only when a symbol is returned, so callers must test the result first. An
// area from (100, 50) to (180, 90) gives the point (114, 70).
int32_t exmark_mark_of(NodeId response, Point* point) {
  if (node_get_response_type(response) != EXANSWER_CLICK_AREA || !node_get_attr(response, NODE_ATTR_MARK_AFTER_MATCH)) {
    return 0;
  }
  Rect area{};
  if (!exanswer_get_response_rect(response, &area)) return 0;
  point->x = area.left + kExmarkInset;
  point->y = (area.top + area.bottom) / 2;
  // Only the visit bits of the word count here. The symbol is derived at each call, so a match
  // changes it without anything stored in this module, but the change shows only once the
  // rectangle is redrawn.
  const bool matched = (exdata_get_word(response) & EXDATA_VISITS_MASK) != 0;
  return matched ? SYM_MARK_FILLED : SYM_MARK_EMPTY;
}

void exmark_show(NodeId interaction) {
  if (!exmark_has_marks(interaction, 0)) return;
  extrace_event("show marks icon %08X", interaction);
  exmark_create(interaction);
  if (node_get_attr(interaction, NODE_ATTR_PREVENT_ERASE)) return;
  // A found object is held under the presentation list's lock, which is released once the object
  // is no longer used. When none is found there is nothing to unlock.
  if (DisplayObject* object = exobj_find_object(interaction, EXMARK_ROLE)) {
    EngineObjectTail* tail = exobj_tail(object);
    tail->sequence = static_cast<int16_t>(exdata_get_sequence(interaction));
    tail->erasable = 1;
    dmlist_unlock(dispobj_presentation_list());
  }
}

void exmark_erase(NodeId interaction) { exobj_erase_object(interaction, EXMARK_ROLE); }

void exmark_refresh(NodeId response, const Rect* rect) {
  DisplayObject* object = exobj_find_object(node_get_parent(response), EXMARK_ROLE);
  if (!object) return;
  Point point{};
  if (exmark_mark_of(response, &point)) dispobj_add_redraw_rect(object, exmark_rect_of(point));
  // The given rectangle is added even when the response has no mark at present.
  if (rect) {
    // Widened about its centre to at least the mark's size.
    Rect wide = *rect;
    // The growth is split between both sides, an odd remainder going right or down: a width of 9
    // grows by 15, 7 to the left and 8 to the right, which makes 24. A side already 24 or longer
    // stays as it is.
    const int32_t grow_x = std::max(0, 2 * kExmarkHalf - (wide.right - wide.left));
    const int32_t grow_y = std::max(0, 2 * kExmarkHalf - (wide.bottom - wide.top));
    wide = {wide.left - grow_x / 2, wide.top - grow_y / 2, wide.right + grow_x - grow_x / 2,
            wide.bottom + grow_y - grow_y / 2};
    dispobj_add_redraw_rect(object, wide);
  }
  dmlist_unlock(dispobj_presentation_list());
}

void exmark_area_changed(NodeId response) {
  Rect area{};
  if (!exanswer_get_response_rect(response, &area)) return;
  Point point{};
  if (exmark_mark_of(response, &point)) exmark_create(node_get_parent(response));
  // The area is invalidated whether or not the response has a mark.
  screen_invalidate_rect(area, DISPOBJ_BACK_LAYER);
}

int32_t exmark_has_marks(NodeId interaction, int32_t perpetual_only) {
  int32_t found = 0;
  exmark_each(interaction, [&](NodeId response, Point, int32_t) {
    if (!perpetual_only || node_get_attr(response, NODE_ATTR_PERPETUAL)) found = 1;
  });
  return found;
}

int32_t exmark_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW: return exmark_draw(object, block);
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE: exmark_add_rects(object, message == DM_ADD_ERASE); return 0;
    // Answering 0 here, before dispobj_plain_proc can see these messages, keeps the marks from
    // being hit and their placeholder bounds from being set.
    case DM_HIT:
    case DM_SET_BOUNDS: return 0;
    default: return dispobj_plain_proc(object, message, block);
  }
}
