/*
 * Draws pies from a copied arc record and leaves their other messages to the shared shape
 * procedure, keeps the latest notice for the tool bar, and passes new bitmap objects on for
 * drawing setup.
 */
#include "flowline/tbkvp.h"

#include <cstring>

#include "flowline/tbbits.h"
#include "graphics/dispupd.h"
#include "graphics/gfxutil.h"

void tbkvp_request_toolbar_update() {}

namespace {
int32_t g_tbkvp_notice = 0;
}  // namespace

void tbkvp_notify(int32_t notice) { g_tbkvp_notice = notice; }

int32_t tbkvp_last_notice() { return g_tbkvp_notice; }

int32_t tbkvp_pie_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // A record too short for a ToolboxArcObject is not read as one; its draw message goes to the
  // shape procedure instead.
  if (message == DM_DRAW && object->size >= static_cast<int16_t>(sizeof(ToolboxArcObject))) {
    if (!block || !block->dc || (object->flags & DISPOBJ_ERASED)) return 0;
    ToolboxArcObject pie;  // copied: the record lies on 2-byte boundaries
    std::memcpy(&pie, object, sizeof pie);
    gfxutil_draw_pie(block->dc, pie.shape.style, object->bounds, Point{pie.x1, pie.y1}, Point{pie.x2, pie.y2},
                     dispobj_get_background());
    return 0;
  }
  return objrect_shape_message(object, message, block, OBJRECT_HIT_PIE);
}

void tbkvp_prepare_bitmap_object(ToolboxBitmapObject* object) { tbbits_setup_drawing(object); }
