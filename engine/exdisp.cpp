// The Display icon at run time: showing, placing and layering an icon's
// display; see exdisp.h.
#include "engine/exdisp.h"

#include <algorithm>
#include <cstring>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exseq.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "engine/exzoom.h"
#include "graphics/curve.h"
#include "graphics/dmlist.h"
#include "graphics/pigfmt.h"
#include "media/exmovie.h"
#include "model/node.h"

namespace {

// Layers are 16-bit values; a movie lies at least on layer 1.
constexpr int32_t kExdispLowestLayer = -32768;
constexpr int32_t kExdispHighestLayer = 32767;
constexpr int32_t kExdispLowestMovieLayer = 1;
// Indexes below 7 of a file are its reserved icons; a library file keeps
// its icons under index 2.
constexpr uint32_t kExdispLastReserved = 6;
constexpr uint32_t kExdispLibraryTree = 2;
// Parent chains are walked at most this far (a file holds at most 65536
// icons).
constexpr int32_t kExdispMaxDepth = 0x10000;
// The motion type of a Motion icon that goes straight to its fixed point.
constexpr int16_t kExdispDirectToPoint = 0;
// This trigger kind is fired by exdisp_make once a new object stands at its place; refreshing an
// existing object does not fire it.
constexpr int32_t kExdispTriggerDisplay = 5;
constexpr int32_t kExdispBeforeWork = 1;
constexpr int32_t kExdispAfterWork = 2;

// The pair LayerDisplay leaves for the icon being entered.
struct ExdispPendingLayer {
  NodeId icon = 0;
  int32_t layer = 0;
};
// A single slot shared by exdisp_layer_display, which fills it, and exdisp_show, which uses and
// empties it. A second request before the showing replaces the first, and icon 0 means that
// nothing waits.
ExdispPendingLayer g_exdisp_pending;

// Takes 64 bits so that an out-of-range request is cut to the nearest end instead of wrapping:
// 40000 becomes 32767. A layer of -5 stays -5 for a Display icon but becomes 1 for a Movie icon.
int32_t exdisp_clamp_layer(int64_t layer, int32_t type) {
  int64_t clamped = std::clamp<int64_t>(layer, kExdispLowestLayer, kExdispHighestLayer);
  if (type == NODE_MOVIE) clamped = std::max<int64_t>(clamped, kExdispLowestMovieLayer);
  return static_cast<int32_t>(clamped);
}

// Layer 1 and up draws in the middle pass, 0 and below in the back pass. exdisp_create_object
// applies the same rule to new objects, so the two must change together.
uint16_t exdisp_pass_for(int32_t layer) { return layer > 0 ? DISPOBJ_MIDDLE_LAYER : DISPOBJ_BACK_LAYER; }

// Climbs from the icon itself towards the root, looking for index 2 of a library file. The depth
// limit ends the walk even if damaged parent links form a loop.
bool exdisp_in_library_tree(NodeId icon) {
  if (!ndworld_is_library(ndworld_node_world(icon))) return false;
  NodeId node = icon;
  for (int32_t depth = 0; node && depth < kExdispMaxDepth; ++depth) {
    if (ndworld_node_index(node) == kExdispLibraryTree) return true;
    node = node_get_parent(node);
  }
  return false;
}

// Four i16 values of a property, or false when it is shorter.
bool exdisp_read_shorts(NodeId icon, uint16_t tag, int32_t count, int32_t* out) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
  // Each value takes two bytes, so a point needs 4 and an area 8. A shorter property leaves out
  // untouched, and callers rely on the false answer to choose another position.
  if (!value || length < 2 * count) return false;
  for (int32_t i = 0; i < count; ++i) out[i] = pigfmt_get16(value + 2 * i);
  return true;
}

// Passes the armed time checkpoint of an icon whose work ended without a
// display.
void exdisp_pass_checkpoint(NodeId icon) {
  const int32_t armed = experm_armed_kind();
  if (armed == kExdispBeforeWork || armed == kExdispAfterWork) experm_reach_checkpoint(armed, node_get_type(icon), icon);
}

void exdisp_set_object_sequence(NodeId icon, int32_t sequence) {
  // A successful exobj_find_object leaves the presentation list locked, so each find that answers
  // an object is paired with an unlock; a null answer needs none.
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    exobj_set_sequence(object, static_cast<int16_t>(sequence));
    dmlist_unlock(dispobj_presentation_list());
  }
}

// Refreshes an object that stays: bounds, place, layer, number.
void exdisp_refresh(NodeId icon, int32_t sequence, int32_t layer) {
  // Comes first because the placing below works from the object's size, which may have changed
  // with its text.
  exdisp_recompute_bounds(icon);
  MotionSettings settings{};
  exanim_get_settings(icon, EXOBJ_ROLE_DISPLAY, &settings);
  // Forgets whichever icon placed the object last. Only a calculated position names this icon
  // again below; exdisp_store_object_position later reads the placer to decide where a moved
  // object's point is stored.
  settings.placing_icon = 0;
  Rect bounds{};
  exobj_get_object_rect(icon, EXOBJ_ROLE_DISPLAY, &bounds);
  Point centre{};
  if (exdisp_calc_initial_position(icon, bounds, &centre, &settings)) {
    if (node_get_attr(icon, NODE_ATTR_POSITIONING) != EXDISP_POSITION_NONE) settings.placing_icon = icon;
  } else {
    // Back to where the graphics were made: the bounds as they are with
    // the frame at its initial place.
    Rect back = bounds;
    if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
      if (const ExdispObjectData* data = exdisp_object_data(object)) {
        const Rect frame = data->frame;
        const Rect initial = data->initial_frame;
        // Undoes the shift of the frame while keeping the members' overhang. With bounds.left 130,
        // the current frame at 120 and the initial one at 20, the left edge goes back to 130 + 20
        // - 120 = 30.
        rect_move_to(static_cast<int32_t>(int64_t{bounds.left} + initial.left - frame.left),
                     static_cast<int32_t>(int64_t{bounds.top} + initial.top - frame.top), &back);
      }
      dmlist_unlock(dispobj_presentation_list());
    }
    rect_get_center(back, &centre);
  }
  exanim_set_settings(icon, EXOBJ_ROLE_DISPLAY, settings, settings.placing_icon);
  // An Interaction icon's display that is already showing keeps its place; only its settings are
  // renewed.
  if (node_get_type(icon) != NODE_INTERACTION) exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x, centre.y, 0);
  // Only a layer left by LayerDisplay is applied here. A changed layer expression reaches an
  // existing object through EXDISP_LAYER_IN_PLACE in exdisp_show instead.
  if (g_exdisp_pending.icon == icon) {
    exobj_set_pass_mask(icon, EXOBJ_ROLE_DISPLAY, exdisp_pass_for(layer));
    exobj_set_layer(icon, EXOBJ_ROLE_DISPLAY, layer, 1);
  }
  exdisp_set_object_sequence(icon, sequence);
}

// Makes a new object; false when none could be made.
bool exdisp_make(NodeId icon, int32_t transition, int32_t sequence, int32_t layer) {
  // Set before the object exists, so that the changes collected from here on belong to this icon's
  // transition.
  exwind_set_transition(transition, icon, NODE_PROP_TRANSITION);
  if (!exdisp_create_object(icon, layer)) return false;
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    EngineObjectTail* tail = exobj_tail(object);
    tail->sequence = static_cast<int16_t>(sequence);
    tail->erasable = node_get_attr(icon, NODE_ATTR_PREVENT_ERASE) ? 0 : 1;
    dmlist_unlock(dispobj_presentation_list());
  }
  Rect bounds{};
  exobj_get_object_rect(icon, EXOBJ_ROLE_DISPLAY, &bounds);
  MotionSettings settings{};
  Point centre{};
  // When this answers false the object stays where its graphics were made, since creation put it
  // at their own frame.
  if (exdisp_calc_initial_position(icon, bounds, &centre, &settings)) {
    exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x, centre.y, 0);
    settings.placing_icon = icon;
    exanim_set_settings(icon, EXOBJ_ROLE_DISPLAY, settings, icon);
  }
  // The object shows once, where it ended up.
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    object->redraw_list = 0;
    object->erase_list = 0;
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
    dmlist_unlock(dispobj_presentation_list());
  }
  extrig_fire_now(kExdispTriggerDisplay, icon);
  // Asks for the transition now pending instead of using the parameter, and does so after the
  // trigger has fired. The zoom needs the object, so it comes last.
  const int32_t pending = exwind_get_transition();
  if (pending == EXWIND_ZOOM_FROM_POINT || pending == EXWIND_ZOOM_FROM_LINE) {
    exzoom_zoom(pending, icon, EXOBJ_ROLE_DISPLAY, EXZOOM_SHOW);
  }
  return true;
}

// A showing; forced_sequence (non-zero) replaces the number a showing
// chooses.
int32_t exdisp_show(NodeId icon, int32_t flags, int32_t forced_sequence) {
  // Only Display and Interaction icons have graphics of this kind; another
  // icon's type area gives the options here other meanings.
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) return 0;
  const int32_t transition = node_get_attr(icon, NODE_ATTR_DISPLAY_TRANSITION);
  // Without a transition there is nothing to replay, so an existing object is refreshed in place
  // rather than erased and remade.
  if (transition == EXWIND_NO_TRANSITION) flags &= ~EXDISP_REPLACE;

  // The number is chosen in this order: a forced one, 0 for an icon in a library's tree, the
  // icon's own when the flags keep it and it is not 0, and otherwise a new one.
  int32_t sequence = 0;
  if (forced_sequence) {
    sequence = forced_sequence;
  } else if (!exdisp_in_library_tree(icon)) {
    const int32_t own = exdata_get_sequence(icon);
    sequence = (flags & EXDISP_KEEP_SEQUENCE) && own ? own : exseq_next_sequence_number();
  }
  const int32_t layer =
      g_exdisp_pending.icon == icon ? g_exdisp_pending.layer : exdisp_get_layer(icon, NODE_PROP_LAYER);

  if (exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) {
    exwind_reset_transition();
    // The zoom runs while the object still exists; then the object is erased and the screen
    // updated, so that the old display is gone before the new one comes through its transition.
    if (flags & EXDISP_REPLACE) {
      if (transition == EXWIND_ZOOM_FROM_POINT || transition == EXWIND_ZOOM_FROM_LINE) {
        exzoom_zoom(transition, icon, EXOBJ_ROLE_DISPLAY, EXZOOM_ERASE);
      }
      exobj_erase_object(icon, EXOBJ_ROLE_DISPLAY);
      exwind_update_screen();
    } else if (flags & EXDISP_LAYER_IN_PLACE) {
      exobj_set_layer(icon, EXOBJ_ROLE_DISPLAY, layer, 0);
    }
  }

  // Asked again because the replacing branch above may have erased the object, in which case a new
  // one is made.
  if (exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) {
    exdisp_refresh(icon, sequence, layer);
  } else if (!exdisp_make(icon, transition, sequence, layer)) {
    // No object will exist to pass the checkpoint later, so it is passed here, and the 0 returned
    // tells the caller that nothing is shown.
    exdisp_pass_checkpoint(icon);
    sequence = 0;
  }
  // Emptied whether or not an object was made, so a waiting layer serves one showing and does not
  // leak into the next.
  g_exdisp_pending = ExdispPendingLayer{};
  return sequence;
}

}  // namespace

int32_t exdisp_show_display(NodeId icon, int32_t flags) {
  extrace_event("display icon %08X flags %d", icon, flags);
  return exdisp_show(icon, flags, 0);
}

void exdisp_show_at(NodeId icon, int32_t sequence, const Point* top_left) {
  if (!node_is_valid(icon)) return;
  // A 0 is resolved here, from the icon's own number or a newly assigned one, so that exdisp_show
  // receives it as a forced number.
  if (sequence == 0) {
    sequence = exdata_get_sequence(icon);
    if (sequence == 0) sequence = exseq_assign(icon, 1);
  }
  exdisp_show(icon, EXDISP_KEEP_SEQUENCE, sequence);
  if (!top_left) return;
  Rect bounds{};
  if (!exobj_get_object_rect(icon, EXOBJ_ROLE_DISPLAY, &bounds)) return;
  // Moving works by centre, so the corner is converted through the object's size. For a display
  // 100 by 40 and the point (10, 20), the rectangle becomes 10, 20, 110, 60 and the centre (60,
  // 40).
  rect_move_to(top_left->x, top_left->y, &bounds);
  Point centre{};
  rect_get_center(bounds, &centre);
  exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x, centre.y, 0);
}

int32_t exdisp_redisplay_icon(NodeId icon, int32_t sequence, const Point* top_left) {
  exdisp_show_at(icon, sequence, top_left);
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  if (!object) return 0;
  // Copied out before the unlock, since the object is to be used only while the list is locked.
  const int32_t id = object->id;
  dmlist_unlock(dispobj_presentation_list());
  return id;
}

void exdisp_redisplay(NodeId icon) {
  if (!exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) {
    exdisp_show_display(icon, 0);
    return;
  }
  exwind_reset_transition();
  // The old area is collected before the bounds change. If the text shrinks from 200 to 150 pixels
  // wide, the strip of 50 it leaves would otherwise stay on the screen.
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    dispobj_send(object, DM_ADD_ERASE, nullptr);
    dmlist_unlock(dispobj_presentation_list());
  }
  exdisp_recompute_bounds(icon);
  // Looked up afresh, because the lock was given up and exdisp_recompute_bounds takes and releases
  // its own.
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
    dmlist_unlock(dispobj_presentation_list());
  }
}

void exdisp_layer_display(NodeId icon, int32_t layer) {
  if (ndworld_node_index(icon) <= kExdispLastReserved || !node_is_valid(icon)) return;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_MOVIE) return;
  // Clamped before the paths part, so a waiting layer is already in range when exdisp_show takes
  // it unchecked.
  layer = exdisp_clamp_layer(layer, type);
  const uint32_t state = exkernel_state();
  const bool entering =
      exkernel_current_icon() == icon && (state == EXKERNEL_ENTER || state == EXKERNEL_EXECUTE);
  if (entering) {
    // A movie keeps its own pending layer.
    if (type == NODE_MOVIE) {
      exmovie_set_layer_override(icon, layer);
    } else {
      g_exdisp_pending = ExdispPendingLayer{icon, layer};
    }
    return;
  }
  if (!exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) return;
  // The pass must follow the layer: going from layer 0 to 3 also moves the object from the back
  // pass to the middle one.
  exobj_set_pass_mask(icon, EXOBJ_ROLE_DISPLAY, exdisp_pass_for(layer));
  exobj_set_layer(icon, EXOBJ_ROLE_DISPLAY, layer, 1);
  exwind_update_screen();
}

NodeId exdisp_pending_layer(int32_t* layer) {
  if (layer) *layer = g_exdisp_pending.layer;
  return g_exdisp_pending.icon;
}

int32_t exdisp_get_layer(NodeId icon, uint16_t property) {
  return exdisp_clamp_layer(exeval_get_integer(icon, property, 0), node_get_type(icon));
}

bool exdisp_get_stored_position(NodeId icon, Point* top_left) {
  int32_t xy[2] = {0, 0};
  if (!exdisp_read_shorts(icon, NODE_PROP_DISPLAY_POSITION, 2, xy)) return false;
  *top_left = Point{xy[0], xy[1]};
  return true;
}

void exdisp_update_displayed_values(NodeId icon, int16_t property, const ScriptValue* value) {
  DisplayMessageBlock block{};
  block.value = property;
  // The cast only fits the block's pointer field. The display's procedure hands the message to its
  // members and then joins the frame to the bounds again.
  block.pointer = const_cast<ScriptValue*>(value);
  exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_CONTENT_CHANGED_21, &block);
}

void exdisp_store_object_position(DisplayObject* object) {
  const EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return;
  const Rect bounds = object->bounds;
  uint8_t point[4];
  pigfmt_put16(point, bounds.left);
  pigfmt_put16(point + 2, bounds.top);
  const NodeId placer = tail->placing_icon;
  // A placer that is 0, the icon itself, no longer valid or not a Motion icon falls through to the
  // icon's own stored position.
  if (placer && placer != tail->icon && node_is_valid(placer) && node_get_type(placer) == NODE_MOTION) {
    // The object sits where its Motion icon put it: a fixed point moves.
    if (node_get_attr(placer, NODE_ATTR_POSITIONING) != kExdispDirectToPoint) return;
    uint16_t length = 0;
    const uint8_t* stored = ndgroup_find_prop(placer, NODE_PROP_MOTION_OBJECT, &length);
    if (!stored || length < 8) return;
    uint8_t motion[8];
    // Works on a copy so that the first four bytes survive unchanged; the point replaces bytes 4
    // to 7, left before top.
    std::memcpy(motion, stored, sizeof motion);
    std::memcpy(motion + 4, point, sizeof point);
    node_mark_changed(placer);
    ndgroup_set_prop(placer, NODE_PROP_MOTION_OBJECT, motion, sizeof motion);
    return;
  }
  const NodeId icon = tail->icon;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_MOVIE) return;
  node_mark_changed(icon);
  ndgroup_set_prop(icon, NODE_PROP_DISPLAY_POSITION, point, sizeof point);
}

bool exdisp_position_on_path(NodeId icon, Fixed fraction, Point* out) {
  MotionPath path{};
  if (!exanim_read_path(icon, &path)) return false;
  *out = curve_point_at(&path, fraction);
  // The path read above belongs to this function and is freed once the point is taken from it.
  curve_free(&path);
  return true;
}

// A path or area position whose data is missing falls back to the stored corner, and a stored
// corner alone also answers true. On false, centre is not set.
bool exdisp_calc_initial_position(NodeId icon, const Rect& rect, Point* centre, MotionSettings* settings) {
  const int32_t kind = node_get_attr(icon, NODE_ATTR_POSITIONING);
  if (kind == EXDISP_ON_PATH) {
    double base = 0, end = 0;
    const Fixed f = exanim_apply_line_option(
        exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_END_X, &base, &end), EXANIM_STOP_AT_ENDS);
    if (exdisp_position_on_path(icon, f, centre)) {
      settings->position = f;
      settings->base_x = base;
      settings->end_x = end;
      return true;
    }
  } else if (kind == EXDISP_IN_AREA) {
    int32_t area[4] = {0, 0, 0, 0};
    // Values 0 and 2 are the horizontal ends, 1 and 3 the vertical ones. From 100 to 300, a
    // fraction of one half gives x = 200, used directly as the centre.
    if (exdisp_read_shorts(icon, NODE_PROP_MOTION_AREA, 4, area)) {
      double base_x = 0, end_x = 0, base_y = 0, end_y = 0;
      const Fixed fx = exanim_apply_line_option(
          exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_END_X, &base_x, &end_x), EXANIM_STOP_AT_ENDS);
      const Fixed fy = exanim_apply_line_option(
          exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_Y, NODE_PROP_MOTION_BASE_Y, NODE_PROP_MOTION_END_Y, &base_y, &end_y), EXANIM_STOP_AT_ENDS);
      *centre = Point{exanim_lerp(area[0], area[2], fx), exanim_lerp(area[1], area[3], fy)};
      // Both axes keep their bases and ends; position is left as the caller had it, since only a
      // path has a single fraction.
      settings->base_x = base_x;
      settings->end_x = end_x;
      settings->base_y = base_y;
      settings->end_y = end_y;
      return true;
    }
  }
  // A stored point is a top-left corner, unlike the centres above, so it needs the size of rect to
  // become one.
  Point top_left{};
  if (!exdisp_get_stored_position(icon, &top_left)) return false;
  Rect placed = rect;
  rect_move_to(top_left.x, top_left.y, &placed);
  rect_get_center(placed, centre);
  return true;
}
