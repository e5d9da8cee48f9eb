// The motion task and dragging; see exmotion.h.
#include "engine/exmotion.h"

#include <algorithm>
#include <vector>

#include "script/sysvar.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "graphics/dmlist.h"
#include "media/videos_icon.h"
#include "platform/pmem.h"
#include "script/eval.h"

namespace {

// Steps running motions and moves dragged objects on the presentation display list. The task
// routine walks the list, advances each moving object through exanim, and afterwards deals with
// the motions that ended: layer, trigger, and the wait of the Motion icon. A drag is begun, moved
// and ended by three calls that share g_exmotion_drag, while the objects to move are found by the
// dragged state in their tails. Layer changes, triggers and callbacks are noted during a walk and
// done once the list is unlocked. The rest answers system variables from bounds, tails and motion
// settings, and restarts a Wait icon's clock.
constexpr uint32_t kExmotionInterval = 1;
// Trigger events: an object starts or ends a motion (4), an object moved (5).
constexpr int32_t kExmotionTrigMotion = 4;
constexpr int32_t kExmotionTrigMoved = 5;
// The time checkpoint passed when an icon's work ends.
constexpr int32_t kExmotionAfterWork = 2;

// Holds identities instead of an object pointer, because the entry is used after the walk has
// unlocked the list, where the layer change can restack the object.
struct ExmotionEnded {
  NodeId icon;    // the moved object's
  int16_t role;
  NodeId placing; // the icon whose motion it was
};

struct ExmotionWalk {
  std::vector<ExmotionEnded> ended;
  // True when an object is still moving or was sent a timer tick; it keeps the task alive.
  bool busy = false;
};

// One step of a moving object, inside the locked walk: the object moves;
// an ended motion is remembered for what follows the walk.
void exmotion_step_object(DisplayObject* object, EngineObjectTail* tail, ExmotionWalk* walk) {
  MotionRecord record{};
  exanim_read_record(object, &record);
  Point point{};
  // A non-zero answer means that the motion has ended; the point is then not used and the object
  // ends where it stands.
  if (exanim_step(&record, &point)) {
    MotionSettings settings{};
    exanim_read_settings(object, &settings);
    // The position reached goes into the settings, because exmotion_get_object_motion reads the
    // motion record only while the object is moving.
    settings.position = record.current;
    exanim_write_settings(object, settings);
    walk->ended.push_back({tail->icon, tail->role, settings.placing_icon});
    exanim_end_in_place(object);
    return;
  }
  // The step advanced a local copy of the record; unless it is written back, the next step would
  // start from the old state.
  exanim_write_record(object, record);
  walk->busy = true;
  exanim_place_centre(object, point);
}

// Answers 1 for each object, since a 0 would stop exobj_walk before the objects further down had
// their step.
int32_t exmotion_walk_one(DisplayObject* object, void* data, void*) {
  auto* walk = static_cast<ExmotionWalk*>(data);
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return 1;
  if (tail->motion_state == EXANIM_MOVING) exmotion_step_object(object, tail, walk);
  if (tail->timing_flag) {
    // Set before the answer is known, so the task runs once more after an object's last tick. A
    // non-zero answer to DM_TIMER ends that object's ticks.
    walk->busy = true;
    if (dispobj_send(object, DM_TIMER, nullptr) != 0) tail->timing_flag = 0;
  }
  return 1;
}

// The motion steps of every moving object, then what their ends ask.
int32_t exmotion_step_all() {
  ExmotionWalk walk;
  ExObjectIdentity found{};
  exobj_walk(exmotion_walk_one, &walk, nullptr, &found);
  // The list is unlocked by now, so the layer change and whatever the triggers run can lock and
  // alter it.
  for (const ExmotionEnded& end : walk.ended) {
    exobj_set_icon_layer(end.icon, end.role);
    extrig_fire_now(kExmotionTrigMotion, end.icon);
    // Only a Motion icon has a wait to finish here; a motion with no placing icon, or one of
    // another type, is done after its trigger.
    if (end.placing && node_get_type(end.placing) == NODE_MOTION) {
      exkernel_wait_done(end.placing);
      if (experm_armed_kind() == kExmotionAfterWork) experm_reach_checkpoint(kExmotionAfterWork, NODE_MOTION, end.placing);
    }
  }
  // An ended motion counts as activity too, so the task gets one more run and finds a motion that
  // the triggers just fired may have begun.
  return walk.busy || !walk.ended.empty() ? 1 : 0;
}

// The drag begun last (for exmotion_dragging).
struct ExmotionDrag {
  bool on = false;
  NodeId icon = 0;
  int16_t role = 0;
};
// Begin and end both reset it whole, so on is true only between a drag that found its object and
// the end of that drag.
ExmotionDrag g_exmotion_drag;

// The icon's own constraint for a drag: movable 2 with a path or an area.
void exmotion_own_track(NodeId icon, DragTrack* track) {
  *track = DragTrack{};
  // Each return that sets no kind leaves the freshly reset track, with neither path nor area to
  // hold the drag.
  if (static_cast<int32_t>(node_get_attr(icon, NODE_ATTR_MOVABLE)) != EXMOTION_MOVABLE_CONSTRAINED) return;
  const int32_t positioning = node_get_attr(icon, NODE_ATTR_POSITIONING);
  if (positioning == EXDISP_ON_PATH) {
    if (exanim_read_path(icon, &track->path)) track->kind = EXANIM_TRACK_PATH;
  } else if (positioning == EXDISP_IN_AREA) {
    int32_t area[4];
    if (!exanim_read_area(icon, area)) return;
    track->kind = EXANIM_TRACK_AREA;
    // The stored corners may come in either order, and the clamp needs the low value first. An
    // area of 300, 40, 100, 90 becomes left 100, top 40, right 300, bottom 90.
    track->bounds = {std::min(area[0], area[2]), std::min(area[1], area[3]), std::max(area[0], area[2]),
                     std::max(area[1], area[3])};
  }
}

struct ExmotionDragWalk {
  int32_t x;
  int32_t y;
  // Icon and callback of each dragged object whose track names one, kept until the walk is over.
  std::vector<std::pair<NodeId, uint32_t>> callbacks;
};

int32_t exmotion_drag_one(DisplayObject* object, void* data, void*) {
  auto* walk = static_cast<ExmotionDragWalk*>(data);
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail || tail->motion_state != EXANIM_DRAGGED) return 1;
  DragTrack track{};
  exanim_read_track(object, &track);
  // The offsets lead from the point to the centre. A centre at (120, 80) taken hold of at (100,
  // 70) has offsets 20 and 10, so a point at (150, 90) asks for the centre (170, 100). The 64-bit
  // sum is clamped so that extreme coordinates cannot overflow.
  Point wanted{static_cast<int32_t>(std::clamp<int64_t>(int64_t{walk->x} + track.dx, INT32_MIN, INT32_MAX)),
               static_cast<int32_t>(std::clamp<int64_t>(int64_t{walk->y} + track.dy, INT32_MIN, INT32_MAX))};
  // A path of fewer than two points has no stretch to follow; such an object simply follows the
  // point.
  if (track.kind == EXANIM_TRACK_PATH && track.path.count >= 2) {
    Point on{};
    curve_track(&track.path, wanted.x, wanted.y, &track.segment, &on);
    wanted = on;
    // curve_track takes the segment by pointer and may move it on, so the track is stored again
    // for the next drag step to continue from there.
    exanim_write_track(object, track);
  } else if (track.kind == EXANIM_TRACK_AREA) {
    // std::clamp needs a high end not below the low one. The inner max covers a given track with
    // reversed bounds: left 50 and right 20 hold x at 50.
    wanted.x = std::clamp(wanted.x, track.bounds.left, std::max(track.bounds.left, track.bounds.right));
    wanted.y = std::clamp(wanted.y, track.bounds.top, std::max(track.bounds.top, track.bounds.bottom));
  }
  if (track.callback) walk->callbacks.emplace_back(tail->icon, track.callback);
  exanim_place_centre(object, wanted);
  return 1;
}

int32_t exmotion_end_one(DisplayObject* object, void* data, void*) {
  auto* ended = static_cast<std::vector<ExObjectIdentity>*>(data);
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail || tail->motion_state != EXANIM_DRAGGED) return 1;
  MotionSettings settings{};
  // Must come before exanim_end_in_place: the position on a path is worked out from the centre
  // only while the object is in the dragged state.
  exmotion_get_object_motion(object, &settings);
  exanim_write_settings(object, settings);
  ended->push_back({tail->icon, tail->role, tail->sequence});
  exanim_end_in_place(object);
  return 1;
}

}  // namespace

void exmotion_start_task() { extask_add(EXTASK_MOTION, 0, 0, kExmotionInterval); }

void exmotion_stop_task() { extask_remove(EXTASK_MOTION, 0, 0); }

int32_t exmotion_task(NodeId, int32_t) { return exmotion_step_all(); }

void exmotion_install() {
  extask_set_kind_routine(EXTASK_MOTION, exmotion_task);
  extrig_set_action(EXANIM_TRIGGER_ACTION, exanim_trigger_action);
}

void exmotion_move_object(DisplayObject* object, int32_t left, int32_t top) {
  DisplayMessageBlock block{};
  block.rect = object->bounds;
  rect_move_to(left, top, &block.rect);
  // Sent before and after the bounds change, because each send covers only the rectangle the
  // object has at that moment; without the first, the old picture would stay on the screen.
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  dispobj_send(object, DM_SET_BOUNDS, &block);
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  // Raised for the next trigger pass: the object may be moved from inside a
  // walk of the display list, which the trigger's work must not change.
  if (const EngineObjectTail* tail = exobj_tail(object)) {
    extrig_notify(kExmotionTrigMoved, tail->icon);
    // A video overlay that follows this display moves along.
    videos_display_changed(tail->icon);
  }
}

void exmotion_get_object_motion(DisplayObject* object, MotionSettings* out) {
  exanim_read_settings(object, out);
  // The object must be an engine object, because the tail is used without a null test. Objects
  // from exobj_find_object fulfil this, and exmotion_end_one tests the tail first.
  const EngineObjectTail* tail = exobj_tail(object);
  if (tail->motion_state == EXANIM_MOVING) {
    MotionRecord record{};
    exanim_read_record(object, &record);
    out->position = record.current;
  } else if (tail->motion_state == EXANIM_DRAGGED) {
    DragTrack track{};
    exanim_read_track(object, &track);
    // In a free drag, or one held to an area, the stored position stands.
    if (track.kind == EXANIM_TRACK_PATH && track.path.count >= 2) {
      Point centre{};
      rect_get_center(object->bounds, &centre);
      out->position = curve_fraction_at(&track.path, centre.x, centre.y, track.segment);
    }
  }
}

void exmotion_begin_drag(NodeId icon, int16_t role, int32_t x, int32_t y, const DragTrack* given) {
  g_exmotion_drag = ExmotionDrag{};
  DragTrack track{};
  if (given) {
    // From here on the given path belongs to this call: it is freed when there is no object, else
    // passed on with the track.
    track = *given;
  } else {
    exmotion_own_track(icon, &track);
  }
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) {
    if (track.path.points) curve_free(&track.path);
    return;
  }
  Point centre{};
  rect_get_center(object->bounds, &centre);
  track.dx = static_cast<int32_t>(std::clamp<int64_t>(int64_t{centre.x} - x, INT32_MIN, INT32_MAX));
  track.dy = static_cast<int32_t>(std::clamp<int64_t>(int64_t{centre.y} - y, INT32_MIN, INT32_MAX));
  if (track.kind == EXANIM_TRACK_PATH) {
    Point on{};
    // Finds the segment once for the whole path, so that curve_track has one to start from in the
    // first drag step.
    track.segment = curve_nearest_point(&track.path, centre.x, centre.y, &on);
  }
  // Whatever motion the object was in is given up before the track and the dragged state take its
  // place.
  if (exobj_tail(object)->motion_state != EXANIM_STILL) exanim_end_in_place(object);
  exanim_write_track(object, track);
  exobj_tail(object)->motion_state = EXANIM_DRAGGED;
  // exobj_find_object left the list locked; it is released before the trigger, whose work may need
  // the list.
  dmlist_unlock(dispobj_presentation_list());
  g_exmotion_drag = ExmotionDrag{true, icon, role};
  extrig_fire_now(kExmotionTrigMotion, icon);
}

void exmotion_drag_to(int32_t x, int32_t y) {
  if (!g_exmotion_drag.on) return;
  exwind_reset_transition();
  ExmotionDragWalk walk{x, y, {}};
  ExObjectIdentity found{};
  exobj_walk(exmotion_drag_one, &walk, nullptr, &found);
  // Runs after the walk, when each dragged object is already in its new place and the list is
  // unlocked.
  for (const auto& [icon, callback] : walk.callbacks) exkernel_run_registered(callback, icon);
  exmotion_step_all();
}

void exmotion_end_drag() {
  if (!g_exmotion_drag.on) return;
  // Cleared first, so a trigger fired below that asks exmotion_dragging already gets 0, and a
  // second end does nothing.
  g_exmotion_drag = ExmotionDrag{};
  std::vector<ExObjectIdentity> ended;
  ExObjectIdentity found{};
  exobj_walk(exmotion_end_one, &ended, nullptr, &found);
  for (const ExObjectIdentity& who : ended) {
    exobj_set_icon_layer(who.icon, who.role);
    extrig_fire_now(kExmotionTrigMotion, who.icon);
  }
}

int32_t exmotion_dragging(NodeId* icon, int16_t* role) {
  // Both are 0 while no drag is on, because the whole record is reset.
  if (icon) *icon = g_exmotion_drag.icon;
  if (role) *role = g_exmotion_drag.role;
  return g_exmotion_drag.on ? 1 : 0;
}

namespace {

// The value at fraction f of a range: base + f (end - base).
double exmotion_scale(double f, double base, double end) { return base + f * (end - base); }

// Where c lies between a and b as a fraction (0 when they are equal).
double exmotion_fraction(int32_t c, int32_t a, int32_t b) {
  // With c 150, a 100 and b 300 the answer is 0.25; with the ends exchanged it is 0.75. Nothing is
  // clamped, so a c outside the range gives less than 0 or more than 1. The subtraction in double
  // avoids integer overflow.
  return a == b ? 0.0 : (static_cast<double>(c) - a) / (static_cast<double>(b) - a);
}

}  // namespace

namespace {

// Reals on the scales of the object's motion settings: PathPosition,
// PositionX, PositionY.
double exmotion_position_value(int16_t variable, NodeId icon, DisplayObject* object) {
  MotionSettings settings{};
  exmotion_get_object_motion(object, &settings);
  if (variable == EXMOTION_VAR_PATH_POSITION) {
    // Positions count in 65536ths of the path: 16384 is 0.25, which reads as 50 on a scale from 0
    // to 200.
    return exmotion_scale(settings.position / 65536.0, settings.base_x, settings.end_x);
  }
  Point centre{};
  rect_get_center(object->bounds, &centre);
  // The area of the icon that placed the object, else the icon's own.
  int32_t area[4];
  const NodeId placer = settings.placing_icon;
  // The placing icon may have been deleted since the motion, so it is checked before its area is
  // read.
  const bool placed = placer && node_is_valid(placer) && exanim_read_area(placer, area);
  if (!placed && !exanim_read_area(icon, area)) return 0.0;
  return variable == EXMOTION_VAR_POSITION_X
             ? exmotion_scale(exmotion_fraction(centre.x, area[0], area[2]), settings.base_x, settings.end_x)
             : exmotion_scale(exmotion_fraction(centre.y, area[1], area[3]), settings.base_y, settings.end_y);
}

// Integers and logicals of the object, from its bounds and engine tail.
int32_t exmotion_object_integer(int16_t variable, const DisplayObject* object) {
  const Rect& r = object->bounds;
  Point centre{};
  rect_get_center(r, &centre);
  const EngineObjectTail* tail = exobj_tail(object);
  const int32_t state = tail ? tail->motion_state : EXANIM_STILL;
  switch (variable) {
    case EXMOTION_VAR_DISPLAY_X: return centre.x;
    case EXMOTION_VAR_DISPLAY_Y: return centre.y;
    case EXMOTION_VAR_DISPLAY_LEFT: return r.left;
    case EXMOTION_VAR_DISPLAY_TOP: return r.top;
    case EXMOTION_VAR_DISPLAY_WIDTH: return r.right - r.left;
    case EXMOTION_VAR_DISPLAY_HEIGHT: return r.bottom - r.top;
    case EXMOTION_VAR_MOVING: return state == EXANIM_MOVING || state == EXANIM_DRAGGED ? 1 : 0;
    case EXMOTION_VAR_ANIMATING: return state == EXANIM_MOVING ? 1 : 0;
    case EXMOTION_VAR_DRAGGING: return state == EXANIM_DRAGGED ? 1 : 0;
    // Each variable without a case of its own lands here, so one added to the integer list in
    // exmotion_get_variable needs a case above or it reads as the layer.
    default: return tail ? tail->layer : -1;  // EXMOTION_VAR_LAYER
  }
}

}  // namespace

int32_t exmotion_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  switch (variable) {
    case EXMOTION_VAR_PATH_POSITION:
    case EXMOTION_VAR_POSITION_X:
    case EXMOTION_VAR_POSITION_Y: {
      double x = 0.0;
      // A found object comes with the list locked, so it is unlocked inside this branch only; a
      // failed search has unlocked it already.
      if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
        x = exmotion_position_value(variable, icon, object);
        dmlist_unlock(dispobj_presentation_list());
      }
      eval_make_real(x, value);
      return 1;
    }
    case EXMOTION_VAR_DISPLAY_X:
    case EXMOTION_VAR_DISPLAY_Y:
    case EXMOTION_VAR_DISPLAY_LEFT:
    case EXMOTION_VAR_DISPLAY_TOP:
    case EXMOTION_VAR_DISPLAY_WIDTH:
    case EXMOTION_VAR_DISPLAY_HEIGHT:
    case EXMOTION_VAR_MOVING:
    case EXMOTION_VAR_ANIMATING:
    case EXMOTION_VAR_DRAGGING:
    case EXMOTION_VAR_LAYER: {
      int32_t n = variable == EXMOTION_VAR_LAYER ? -1 : 0;
      if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
        n = exmotion_object_integer(variable, object);
        dmlist_unlock(dispobj_presentation_list());
      }
      eval_make_integer(n, value);
      return 1;
    }
    case EXMOTION_VAR_MOVABLE:
      // Read from the icon's run-state word, so it needs no display object.
      eval_make_integer((exdata_get_word(icon) & EXDATA_MOVABLE) ? 1 : 0, value);
      return 1;
    default: return 0;
  }
}

int32_t exmotion_set_variable(int16_t variable, NodeId icon, const ScriptValue* value) {
  if (variable != EXMOTION_VAR_MOVABLE) return 0;
  // The language has made the value an integer (a logical) already.
  if (value->type == EVAL_TYPE_INTEGER && value->u.integer != 0) {
    exdata_set_bits(icon, EXDATA_MOVABLE);
  } else {
    exdata_clear_bits(icon, EXDATA_MOVABLE);
  }
  return 1;
}

namespace {
int32_t exmotion_provide(VarId id, NodeId icon, ScriptValue* value) {
  return exmotion_get_variable(static_cast<int16_t>(id), icon, value);
}
int32_t exmotion_take(VarId id, NodeId icon, const ScriptValue* value) {
  return exmotion_set_variable(static_cast<int16_t>(id), icon, value);
}
}  // namespace

void exmotion_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exmotion_provide, exmotion_take, 1});
}

int32_t exmotion_restart_wait_limit(NodeId icon) {
  // The clock goes even when no limit turns out to be stored.
  exobj_erase_object(icon, EXOBJ_ROLE_CLOCK);
  // Fetched only to learn whether a limit is stored, and freed at once; the number itself comes
  // from exeval_get_real.
  MemHandle limit = ndgroup_get_prop_hand(icon, NODE_PROP_WAIT_SECONDS);
  if (limit == 0 || limit == MGROUP_NO_MEMORY) return 0;
  pmem_free(limit);
  const double seconds = exeval_get_real(icon, NODE_PROP_WAIT_SECONDS, 0.0);
  // Up to the largest whole number of milliseconds a 32-bit count holds.
  const double ms = seconds > 0 ? std::min(seconds * 1000.0, 2147483647.0) : 0.0;
  // A limit of 2.5 seconds makes 2500, and 3000000 seconds are held to 2147483647. Zero or a
  // negative limit still creates a clock, with 0 milliseconds.
  exclock_create(icon, static_cast<int32_t>(ms), node_get_attr(icon, NODE_ATTR_WAIT_SHOW_TIME) != 0 ? 1 : 0, 0);
  return 1;
}
