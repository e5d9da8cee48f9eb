// The start of the icon palette's drags; see palette.h.
#include "flowline/palette.h"

#include "core/noderec.h"
#include "flowline/mark.h"

namespace {

struct PaletteDrag {
  int32_t item = PALETTE_ITEM_NONE;
  WindowId source = 0;
  NodeId icon = 0;
};

PaletteDrag g_palette_drag;

}  // namespace

int32_t palette_item_for_type(int32_t type) {
  switch (type) {
    case NODE_DISPLAY: return 0;
    case NODE_MOTION: return 1;
    case NODE_ERASE: return 2;
    case NODE_WAIT: return 3;
    case NODE_NAVIGATE: return 4;
    case NODE_FRAMEWORK: return 5;
    case NODE_DECISION: return 6;
    case NODE_INTERACTION: return 7;
    case NODE_CALC: return 8;
    case NODE_MAP: return 9;
    case NODE_MOVIE: return 10;
    case NODE_SOUND: return 11;
    case NODE_VIDEO: return 12;
    default: return PALETTE_ITEM_NONE;
  }
}

void palette_begin_drag(int32_t item, WindowId source, NodeId icon) {
  if (item == PALETTE_ITEM_START_FLAG) mark_place_at_point(0, MARK_START_FLAG, nullptr);
  if (item == PALETTE_ITEM_STOP_FLAG) mark_place_at_point(0, MARK_STOP_FLAG, nullptr);
  g_palette_drag = PaletteDrag{item, source, icon};
}

int32_t palette_drag_item() { return g_palette_drag.item; }

WindowId palette_drag_source() { return g_palette_drag.source; }

NodeId palette_drag_icon() { return g_palette_drag.icon; }

void palette_end_drag() { g_palette_drag = PaletteDrag{}; }
