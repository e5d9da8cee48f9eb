// Moving the engine's display objects; see exanim.h.
#include "engine/exanim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "engine/exbutton.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "graphics/dmlist.h"
#include "graphics/pigfmt.h"
#include "script/eval.h"

namespace {

// Trigger event of an object starting or ending a motion.
constexpr int32_t kExanimTrigMotion = 4;
// Action-6 records of "Motion When TRUE" compare logical values.
constexpr uint16_t kExanimWhenFlags = 128;
// Time checkpoints: an icon's work begins (1) and ends (2).
constexpr int32_t kExanimBeforeWork = 1;
constexpr int32_t kExanimAfterWork = 2;
constexpr int32_t kExanimDamaged = 5000;
// The cap is held as a double so that a duration can be compared with it before the cast to
// int32_t; the value is exact in a double.
constexpr double kExanimLongest = 2147483647.0;
// Pixels a speed's rate is given for.
constexpr double kExanimSpeedPixels = 72.0;

// The Motion icon's object and fixed point (property 12).
struct ExanimTarget {
  // The three fields come from one 8-byte property value. Only the motion type EXANIM_TO_POINT
  // uses the point; the other types take the icon and role and work out their destination
  // elsewhere.
  NodeId icon = 0;
  int16_t role = 0;
  Point point{};
};

// Reads four signed 16-bit values: the index at byte 0, the role at 2, x at 4 and y at 6. An index
// of 0 or less means no object, and then *out is left as it was.
bool exanim_read_target(NodeId motion, ExanimTarget* out) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(motion, NODE_PROP_MOTION_OBJECT, &length);
  if (!value || length < 8) return false;
  const auto index = static_cast<int16_t>(pigfmt_get16(value));
  if (index <= 0) return false;
  // The stored index counts within the Motion icon's own world, so it has to be joined with that
  // world to give a usable NodeId.
  out->icon = ndworld_node(ndworld_node_world(motion), static_cast<uint32_t>(index));
  out->role = static_cast<int16_t>(pigfmt_get16(value + 2));
  out->point = {static_cast<int16_t>(pigfmt_get16(value + 4)), static_cast<int16_t>(pigfmt_get16(value + 6))};
  return true;
}

// Called where a Motion icon finishes without starting a motion, so that an armed checkpoint of
// either kind is still reached.
void exanim_pass_checkpoints(NodeId icon) {
  const int32_t armed = experm_armed_kind();
  if (armed == kExanimBeforeWork || armed == kExanimAfterWork) experm_reach_checkpoint(armed, NODE_MOTION, icon);
}

// The test is >=, so a stored concurrency above EXANIM_PERPETUAL counts as perpetual too.
bool exanim_perpetual(NodeId motion) { return node_get_attr(motion, NODE_ATTR_MOTION_CONCURRENCY) >= EXANIM_PERPETUAL; }

bool exanim_has_property(NodeId icon, uint16_t property) {
  uint16_t length = 0;
  return ndgroup_find_prop(icon, property, &length) != nullptr;
}

// The layer expression of the Motion icon, clamped as display layers are;
// false when it has none.
bool exanim_motion_layer(NodeId motion, int32_t* layer) {
  if (!exanim_has_property(motion, NODE_PROP_MOTION_LAYER)) return false;
  *layer = exdisp_get_layer(motion, NODE_PROP_MOTION_LAYER);
  return true;
}

// Frees both paths but leaves motion_state alone; the caller sets it afterwards. Clearing the
// record and the track makes a second call harmless, since it finds null point handles.
void exanim_free_paths(DisplayObject* object) {
  MotionRecord record{};
  exanim_read_record(object, &record);
  DragTrack track{};
  exanim_read_track(object, &track);
  // The record and the track may hold the same points. They are then freed once, through the
  // track, instead of twice.
  if (record.path.points && record.path.points != track.path.points) curve_free(&record.path);
  if (track.path.points) curve_free(&track.path);
  std::memset(&record, 0, sizeof record);
  std::memset(&track, 0, sizeof track);
  exanim_write_record(object, record);
  exanim_write_track(object, track);
}

// The end of a motion or drag that was not done in place: layer and event.
void exanim_after_end(NodeId icon, int16_t role) {
  // Runs after the caller has unlocked the presentation list, because both calls work from the
  // icon and not from an object pointer.
  exobj_set_icon_layer(icon, role);
  extrig_fire_now(kExanimTrigMotion, icon);
}

// Moves the object's centre at once; with end_motion any motion ends.
void exanim_move_at_once(NodeId icon, int16_t role, const Point& point, bool end_motion) {
  // An object that is found comes with the presentation list locked, so each way out after the
  // null test has to unlock it. When nothing is found there is nothing to unlock. The same pairing
  // holds wherever exobj_find_object is used here.
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  exwind_reset_transition();
  dispobj_send(object, DM_STORE_EXTENDED, nullptr);
  exanim_place_centre(object, point);
  // The answer is kept in a flag because exanim_end_in_place changes the state, and the layer and
  // event work must wait until the list is unlocked. An object being dragged is moved, but its
  // drag goes on.
  const bool ended = end_motion && exobj_tail(object)->motion_state == EXANIM_MOVING;
  if (ended) exanim_end_in_place(object);
  dmlist_unlock(dispobj_presentation_list());
  if (ended) exanim_after_end(icon, role);
}

}  // namespace

// --- Motion data.

void exanim_read_record(const DisplayObject* object, MotionRecord* out) {
  // The copy is shallow: its path shares the points with the object. Changes to the copy count
  // only once exanim_write_record puts them back.
  std::memcpy(out, exobj_tail(object)->motion_data + EXANIM_RECORD_AT, sizeof *out);
}

// Overwrites the old path handle without freeing it. Unless the same path is being written back,
// call exanim_free_paths first or its points are lost.
void exanim_write_record(DisplayObject* object, const MotionRecord& record) {
  std::memcpy(exobj_tail(object)->motion_data + EXANIM_RECORD_AT, &record, sizeof record);
}

void exanim_read_track(const DisplayObject* object, DragTrack* out) {
  std::memcpy(out, exobj_tail(object)->motion_data + EXANIM_TRACK_AT, sizeof *out);
}

// As with the record, the path held before is not freed here.
void exanim_write_track(DisplayObject* object, const DragTrack& track) {
  std::memcpy(exobj_tail(object)->motion_data + EXANIM_TRACK_AT, &track, sizeof track);
}

void exanim_read_settings(const DisplayObject* object, MotionSettings* out) {
  std::memcpy(out, exobj_tail(object)->motion_data + EXANIM_SETTINGS_AT, sizeof *out);
}

// Settings hold no handles, so they can be replaced at any time without freeing anything.
void exanim_write_settings(DisplayObject* object, const MotionSettings& settings) {
  std::memcpy(exobj_tail(object)->motion_data + EXANIM_SETTINGS_AT, &settings, sizeof settings);
}

// The settings stay as they are, so the icon that placed the object and its position along the
// path outlast the motion; the next run of that icon reads them.
void exanim_end_in_place(DisplayObject* object) {
  exanim_free_paths(object);
  exobj_tail(object)->motion_state = EXANIM_STILL;
}

void exanim_place_centre(DisplayObject* object, const Point& point) {
  const Rect& bounds = object->bounds;
  // The sides are subtracted in 64 bits because extreme bounds could overflow 32. Half of an odd
  // width is cut down: width 5 with the centre at 100 gives left = 100 - 2 = 98.
  const int64_t width = int64_t{bounds.right} - bounds.left;
  const int64_t height = int64_t{bounds.bottom} - bounds.top;
  const int64_t left = std::clamp<int64_t>(point.x - width / 2, INT32_MIN, INT32_MAX);
  const int64_t top = std::clamp<int64_t>(point.y - height / 2, INT32_MIN, INT32_MAX);
  if (left == bounds.left && top == bounds.top) return;
  exmotion_move_object(object, static_cast<int32_t>(left), static_cast<int32_t>(top));
}

// On failure the half-built path is freed here, so the caller has nothing to release. On success
// the caller owns the path until it frees it or hands it to exanim_set_motion.
int32_t exanim_straight_path(MotionPath* path, const Point& a, const Point& b) {
  if (!curve_init(path)) return 0;
  if (!curve_insert_point(path, 1, a.x, a.y, CURVE_CORNER) || !curve_insert_point(path, 2, b.x, b.y, CURVE_CORNER)) {
    curve_free(path);
    return 0;
  }
  // The lengths have to be computed once both points are in, since exanim_duration works from
  // total_length.
  curve_update_lengths(path);
  return 1;
}

int32_t exanim_read_path(NodeId icon, MotionPath* path) {
  uint16_t length = 0;
  const uint8_t* points = ndgroup_find_prop(icon, NODE_PROP_MOTION_PATH, &length);
  // One point is enough to succeed here; exanim_motion_icon_execute is what refuses a path of
  // fewer than two.
  if (!points || length < CURVE_POINT_SIZE) return 0;
  if (!curve_init(path)) return 0;
  // Rounds down to whole points, so a value of two and a half points gives two and the trailing
  // bytes are ignored.
  const int32_t whole = length / CURVE_POINT_SIZE * CURVE_POINT_SIZE;
  if (!curve_set_points(path, points, whole)) {
    curve_free(path);
    return 0;
  }
  // The stored lengths are not trusted: the geometry is computed again.
  path->dirty = 1;
  curve_update_lengths(path);
  return 1;
}

// --- Arithmetic.

int32_t exanim_lerp(int32_t a, int32_t b, Fixed f) {
  // The sign is split off because a right shift rounds negative numbers down. With f = 0x8000,
  // going from 0 to 3 gives 1.5, rounded to 2, and from 0 to -3 gives -2; adding 0x8000 and
  // shifting directly would give -1.
  const int64_t product = int64_t{f} * (int64_t{b} - a);
  const int64_t moved = product >= 0 ? (product + 0x8000) >> 16 : -((-product + 0x8000) >> 16);
  // A fraction outside 0..1 can carry the result beyond both ends, so the sum is held to 32 bits
  // before the cast.
  return static_cast<int32_t>(std::clamp<int64_t>(a + moved, INT32_MIN, INT32_MAX));
}

Fixed exanim_fraction_of(NodeId icon, uint16_t value_property, uint16_t base_property, uint16_t end_property,
                         double* base, double* end) {
  const double value = exeval_get_real(icon, value_property, 0.0);
  *base = exeval_get_real(icon, base_property, 0.0);
  *end = exeval_get_real(icon, end_property, 0.0);
  // Equal ends would divide by zero. Otherwise a base above the end works too: value 75 between
  // base 100 and end 0 is -25 / -100 = 0.25, or 0x4000.
  if (*base == *end) return FIXED_ONE;
  return fixed_from_real((value - *base) / (*end - *base));
}

// An option other than the two handled here leaves the fraction as it is, like
// EXANIM_GO_PAST_ENDS.
Fixed exanim_apply_line_option(Fixed fraction, int32_t option) {
  switch (option) {
    case EXANIM_STOP_AT_ENDS:
      return fraction < 0 ? 0 : fraction > FIXED_ONE ? FIXED_ONE : fraction;
    case EXANIM_LOOP:
      // Exactly 0x10000 is kept, so the far end can be reached instead of wrapping to the start.
      // Beyond it, 0x18000 becomes 0x8000, and below zero -0x4000 becomes 0xC000, three quarters
      // of the way.
      return fraction < 0 || fraction > FIXED_ONE ? (fraction & 0xFFFF) : fraction;
    default:
      return fraction;
  }
}

int32_t exanim_read_area(NodeId icon, int32_t out[4]) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, NODE_PROP_MOTION_AREA, &length);
  if (!value || length < 8) return 0;
  for (int32_t i = 0; i < 4; ++i) out[i] = static_cast<int16_t>(pigfmt_get16(value + 2 * i));
  return 1;
}

// The two axes are worked out independently. For an area of 10, 20, 110, 220 with fx = 0x8000 and
// fy = 0x4000 the point is (60, 70). Without an area neither *out nor the settings are touched.
int32_t exanim_point_in_area(NodeId icon, int32_t line_option, Point* out, MotionSettings* settings) {
  int32_t area[4] = {0, 0, 0, 0};
  if (!exanim_read_area(icon, area)) return 0;
  const Fixed fx = exanim_apply_line_option(
      exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_END_X, &settings->base_x,
                         &settings->end_x),
      line_option);
  const Fixed fy = exanim_apply_line_option(
      exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_Y, NODE_PROP_MOTION_BASE_Y, NODE_PROP_MOTION_END_Y, &settings->base_y,
                         &settings->end_y),
      line_option);
  *out = {exanim_lerp(area[0], area[2], fx), exanim_lerp(area[1], area[3], fy)};
  return 1;
}

int32_t exanim_duration(double rate, int32_t speed, Fixed start, Fixed target, int32_t total_length) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends up
  // here.
  if (!(rate > 0.0)) return 0;
  double ms = rate * 1000.0;
  if (speed) {
    const int64_t span = std::abs(int64_t{target} - start);
    // The distance is the share of the path to be covered, in whole pixels. From 0 to 0x8000 on a
    // path of 288 pixels it is 144, so a rate of 2 gives 2 * 144 * 1000 / 72 = 4000 ms.
    const int64_t distance = (span * std::max<int64_t>(total_length, 0) + 0x8000) >> 16;
    ms = rate * static_cast<double>(distance) * 1000.0 / kExanimSpeedPixels;
  }
  // The limit is applied before the cast, as converting a double too large for int32_t is
  // undefined. Parts of a millisecond are dropped, so a very small rate can give 0, which the
  // Motion icon treats as a move at once.
  return static_cast<int32_t>(std::min(ms, kExanimLongest));
}

int32_t exanim_step(MotionRecord* record, Point* point) {
  Fixed e = clk_stopwatch_fraction(&record->watch, record->duration);
  if (e >= FIXED_ONE) {
    if (record->loop) {
      clk_control_stopwatch(&record->watch, CLK_RESTART);
      // Later rounds cover the path from its beginning, even when the first one started part of
      // the way along.
      record->start = 0;
      e = 0;
    } else {
      // The end takes two steps. The first one past the duration puts the object exactly on the
      // target and returns 0, so the caller can show it there; the next finds current equal to
      // target and reports the motion over, leaving *point unset.
      if (record->current == record->target) return 1;
      e = FIXED_ONE;
    }
  }
  // For a whole path the elapsed fraction is the position already, so the interpolation is
  // skipped; otherwise it is mapped onto the stretch from start to target.
  const Fixed position = record->start == 0 && record->target == FIXED_ONE
                             ? e
                             : exanim_lerp(record->start, record->target, e);
  *point = curve_point_at(&record->path, position);
  record->current = position;
  return 0;
}

// --- Settings and records of objects.

int32_t exanim_get_settings(NodeId icon, int16_t role, MotionSettings* out) {
  *out = MotionSettings{};
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  exanim_read_settings(object, out);
  dmlist_unlock(dispobj_presentation_list());
  return 1;
}

void exanim_set_settings(NodeId icon, int16_t role, const MotionSettings& settings, NodeId placing_icon) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  // The caller's placing_icon field is replaced in a copy. The same icon goes into the settings
  // and the tail because exanim_trigger_action compares the tail's value while
  // exanim_release_motion reads the one in the settings.
  MotionSettings stored = settings;
  stored.placing_icon = placing_icon;
  exanim_write_settings(object, stored);
  exobj_tail(object)->placing_icon = placing_icon;
  dmlist_unlock(dispobj_presentation_list());
}

int32_t exanim_get_motion(NodeId icon, int16_t role, MotionRecord* out) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  const bool moving = exobj_tail(object)->motion_state == EXANIM_MOVING;
  // When the object is not moving *out is not written, so the caller must look at the result
  // before using it.
  if (moving) exanim_read_record(object, out);
  dmlist_unlock(dispobj_presentation_list());
  return moving ? 1 : 0;
}

// Takes over the record's path in every case: it goes to the object or is freed. The record itself
// is copied, so it may be a local variable of the caller.
void exanim_set_motion(NodeId icon, int16_t role, MotionRecord* record) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) {
    if (record) curve_free(&record->path);
    return;
  }
  const int32_t state = exobj_tail(object)->motion_state;
  // Ending a motion that does not exist changes nothing: no layer is reset and no event fires.
  if (!record && state == EXANIM_STILL) {
    dmlist_unlock(dispobj_presentation_list());
    return;
  }
  // The old paths must go before the new record overwrites their handles. For the same reason the
  // record passed in must not carry the path the object already holds.
  if (state != EXANIM_STILL) exanim_free_paths(object);
  if (record) {
    exanim_write_record(object, *record);
    exobj_tail(object)->motion_state = EXANIM_MOVING;
  } else {
    exobj_tail(object)->motion_state = EXANIM_STILL;
  }
  // The new state is complete and the list unlocked before the task starts or the event fires, so
  // whatever they run sees the finished change.
  dmlist_unlock(dispobj_presentation_list());
  if (record) {
    exmotion_start_task();
    extrig_fire_now(kExanimTrigMotion, icon);
  } else {
    exanim_after_end(icon, role);
  }
}

void exanim_move_object_to(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t time) {
  Point centre{};
  if (!exobj_get_object_centre(icon, role, &centre)) return;
  if (centre.x == x && centre.y == y) return;
  if (time <= 0) {
    exanim_move_at_once(icon, role, {x, y}, true);
    return;
  }
  MotionRecord record{};
  // Start and loop stay 0 from the initializer, so the motion covers the whole straight path once.
  // After this call the path is handed on to exanim_set_motion and is not freed here.
  if (!exanim_straight_path(&record.path, centre, {x, y})) return;
  record.duration = time;
  record.target = FIXED_ONE;
  clk_control_stopwatch(&record.watch, CLK_RESTART);
  exanim_set_motion(icon, role, &record);
}

// --- Motion icons.

int32_t exanim_motion_icon_execute(NodeId icon) {
  extrace_event("motion icon %08X", icon);
  ExanimTarget target;
  if (!exanim_read_target(icon, &target) || !exobj_has_object(target.icon, target.role)) {
    exanim_pass_checkpoints(icon);
    return 0;
  }
  const int32_t type = node_get_attr(icon, NODE_ATTR_MOTION_KIND);
  const int32_t option = node_get_attr(icon, NODE_ATTR_MOTION_END);
  const bool perpetual = exanim_perpetual(icon);
  MotionSettings settings{};
  exanim_get_settings(target.icon, target.role, &settings);
  bool loop = false;
  if (type == EXANIM_PATH_TO_END && exanim_has_property(icon, NODE_PROP_MOTION_WHEN)) {
    const bool when = exeval_get_truth(icon, NODE_PROP_MOTION_WHEN, 0) != 0;
    // A perpetual icon watches the condition even while it is false, so that turning true can run
    // the icon later. Otherwise it is watched only if it holds now, to learn when the repeating
    // should stop.
    if (perpetual || when) extrig_register(EXANIM_TRIGGER_ACTION, icon, NODE_PROP_MOTION_WHEN, kExanimWhenFlags);
    if (!when) return 0;
    loop = true;
  }
  if (perpetual) {
    static constexpr uint16_t kFollowed[] = {NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_END_X,
                                             NODE_PROP_MOTION_BASE_Y, NODE_PROP_MOTION_VALUE_Y, NODE_PROP_MOTION_END_Y};
    // The order of kFollowed matters: the first three are the horizontal properties, the one set
    // that a position along a path or line uses. A grid needs both axes, hence 6; the remaining
    // types follow no position value.
    const int32_t count = type == EXANIM_TO_GRID ? 6 : (type == EXANIM_PATH_TO_POINT || type == EXANIM_TO_LINE) ? 3 : 0;
    for (int32_t i = 0; i < count; ++i) extrig_register(EXANIM_TRIGGER_ACTION, icon, kFollowed[i], 0);
    extrig_register(EXANIM_TRIGGER_ACTION, icon, NODE_PROP_MOTION_RATE, 0);
    extrig_register(EXANIM_TRIGGER_ACTION, icon, NODE_PROP_MOTION_LAYER, 0);
  }
  Point start{};
  Rect rect{};
  exobj_get_object_centre(target.icon, target.role, &start);
  exobj_get_object_rect(target.icon, target.role, &rect);
  Fixed position = 0;
  // The stored position is a fraction of one icon's path. It is a valid starting place only if
  // this same icon placed the object last; after another icon the motion starts from 0.
  if (settings.placing_icon == icon) {
    position = settings.position;
  } else {
    settings.position = 0;
  }
  MotionRecord record{};
  record.target = FIXED_ONE;
  bool have_path = false;
  Point destination = start;
  switch (type) {
    case EXANIM_TO_POINT:
      // The fixed point places the object's rectangle, while paths and moves work with centres, so
      // it is converted using the object's present size.
      rect_move_to(target.point.x, target.point.y, &rect);
      rect_get_center(rect, &destination);
      break;
    case EXANIM_PATH_TO_END: have_path = exanim_read_path(icon, &record.path) != 0; break;
    case EXANIM_PATH_TO_POINT:
      have_path = exanim_read_path(icon, &record.path) != 0;
      // The motion covers just the stretch between the last position and the new value: after
      // 0x4000, a value giving 0xC000 runs through the middle half of the path.
      record.start = position;
      record.target = exanim_apply_line_option(
          exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_END_X, &settings.base_x,
                             &settings.end_x),
          option);
      break;
    case EXANIM_TO_LINE: {
      uint16_t length = 0;
      const uint8_t* line = ndgroup_find_prop(icon, NODE_PROP_MOTION_AREA, &length);
      const Fixed f = exanim_apply_line_option(
          exanim_fraction_of(icon, NODE_PROP_MOTION_VALUE_X, NODE_PROP_MOTION_BASE_X, NODE_PROP_MOTION_END_X, &settings.base_x,
                             &settings.end_x),
          option);
      // Without a usable line the destination stays at the object's present centre.
      if (line && length >= 8) {
        const auto at = [line](int32_t i) { return static_cast<int32_t>(static_cast<int16_t>(pigfmt_get16(line + 2 * i))); };
        destination = {exanim_lerp(at(0), at(2), f), exanim_lerp(at(1), at(3), f)};
      }
      break;
    }
    // The result can be ignored, because without an area the destination remains the starting
    // centre.
    case EXANIM_TO_GRID: exanim_point_in_area(icon, option, &destination, &settings); break;
    default: break;
  }
  if (type != EXANIM_PATH_TO_END && type != EXANIM_PATH_TO_POINT) {
    have_path = exanim_straight_path(&record.path, start, destination) != 0;
  }
  // exanim_read_path and exanim_straight_path free their own path when they fail, so it is freed
  // here only if it was made but is too short. A motion already running on the object is ended as
  // well.
  if (!have_path || record.path.count < 2) {
    if (have_path) curve_free(&record.path);
    exanim_set_motion(target.icon, target.role, nullptr);
    exanim_pass_checkpoints(icon);
    return 0;
  }
  record.loop = loop ? 1 : 0;
  // Has to come after the path and the start and target are settled, since a speed is turned into
  // time through the distance between them.
  record.duration = exanim_duration(exeval_get_real(icon, NODE_PROP_MOTION_RATE, 0.0),
                                    node_get_attr(icon, NODE_ATTR_MOTION_RATE_IS_SPEED) != 0 ? 1 : 0, record.start,
                                    record.target, record.path.total_length);
  int32_t layer = 0;
  const bool layered = exanim_motion_layer(icon, &layer);
  if (record.duration != 0 && record.target != record.start) {
    // Stored before the motion is set, because exanim_set_motion fires the trigger event and the
    // settings should name this icon by then.
    exanim_set_settings(target.icon, target.role, settings, icon);
    clk_control_stopwatch(&record.watch, CLK_RESTART);
    // The watch is reset and held, then released after the screen update below, so the time spent
    // drawing is not taken off the motion.
    clk_control_stopwatch(&record.watch, CLK_STOP);
    record.current = record.start;
    exanim_set_motion(target.icon, target.role, &record);
    if (layered) exobj_set_layer(target.icon, target.role, layer, 1);
    exwind_update_screen();
    // The object is looked up again because the list was unlocked in between and the event or the
    // update may have ended the motion. The record is read afresh too, as its path now belongs to
    // the object.
    if (DisplayObject* object = exobj_find_object(target.icon, target.role)) {
      if (exobj_tail(object)->motion_state == EXANIM_MOVING) {
        MotionRecord running{};
        exanim_read_record(object, &running);
        clk_control_stopwatch(&running.watch, CLK_RUN);
        exanim_write_record(object, running);
      }
      dmlist_unlock(dispobj_presentation_list());
    }
    return node_get_attr(icon, NODE_ATTR_MOTION_CONCURRENCY) == EXANIM_WAIT ? 1 : 0;
  }
  // Relies on the order of the motion types: from EXANIM_PATH_TO_POINT on they depend on a value.
  // For a perpetual icon of these types the move leaves the motion state alone, so there is no
  // return to the icon's layer and no event.
  const bool keeps_moving = perpetual && type >= EXANIM_PATH_TO_POINT;
  if (keeps_moving && layered) exobj_set_layer(target.icon, target.role, layer, 1);
  // An Interaction's push buttons stay stacked with the display that carries them.
  if (keeps_moving && node_get_type(target.icon) == NODE_INTERACTION) exbutton_relayer(target.icon);
  // The point must be taken from the path before the path is freed.
  destination = curve_point_at(&record.path, record.target);
  curve_free(&record.path);
  // Remembered so that the icon's next run starts from here.
  if (type == EXANIM_PATH_TO_POINT) settings.position = record.target;
  exanim_set_settings(target.icon, target.role, settings, icon);
  exanim_move_at_once(target.icon, target.role, destination, !keeps_moving);
  exwind_update_screen();
  return 0;
}

void exanim_trigger_action(NodeId icon, int16_t property, const ScriptValue* value) {
  ExanimTarget target;
  DisplayObject* object = nullptr;
  if (exanim_read_target(icon, &target)) object = exobj_find_object(target.icon, target.role);
  // A running motion can be adjusted in place only if this icon started it; otherwise the whole
  // icon is performed again. When the test holds, the list stays locked until the changed record
  // is written back.
  const bool ours = object && exobj_tail(object)->placing_icon == icon &&
                    exobj_tail(object)->motion_state == EXANIM_MOVING;
  if (!ours) {
    if (object) dmlist_unlock(dispobj_presentation_list());
    exanim_motion_icon_execute(icon);
    return;
  }
  MotionRecord record{};
  exanim_read_record(object, &record);
  bool handled = true;
  bool free_triggers = false;
  int32_t layer = 0;
  bool relayer = false;
  switch (property) {
    case NODE_PROP_MOTION_RATE: {
      const int32_t duration =
          exanim_duration(eval_real_of(value), node_get_attr(icon, NODE_ATTR_MOTION_RATE_IS_SPEED) != 0, record.start,
                          record.target, record.path.total_length);
      const int64_t elapsed = clk_stopwatch_elapsed(&record.watch);
      // Elapsed time is scaled with the duration so the object does not jump: 1000 of 4000 ms
      // becomes 500 of 2000, still a quarter of the way. The product is 64-bit, and an old
      // duration of 0 gives 0 instead of a division by zero.
      const int64_t scaled = record.duration > 0 ? elapsed * duration / record.duration : 0;
      record.duration = duration;
      clk_stopwatch_set_elapsed(&record.watch, static_cast<int32_t>(std::clamp<int64_t>(scaled, 0, INT32_MAX)));
      break;
    }
    case NODE_PROP_MOTION_LAYER: {
      const double real = eval_real_of(value);
      // NaN passes through std::clamp unchanged and cannot be cast, so it is turned into 0 first.
      layer = static_cast<int32_t>(std::clamp(std::isnan(real) ? 0.0 : real, -32768.0, 32767.0));
      relayer = true;
      break;
    }
    case NODE_PROP_MOTION_WHEN: {
      const int32_t truth = eval_truth_of(value);
      // A perpetual icon lets the repeat follow the condition both ways. Otherwise turning false
      // clears the loop flag, lets the current round run to its end and drops the triggers.
      if (exanim_perpetual(icon)) {
        record.loop = static_cast<int16_t>(truth);
      } else if (!truth) {
        record.loop = 0;
        free_triggers = true;
      }
      break;
    }
    // A changed base, value or end means a new destination, so the icon is performed again, after
    // the unlock.
    default: handled = false; break;
  }
  if (handled) exanim_write_record(object, record);
  dmlist_unlock(dispobj_presentation_list());
  if (!handled) {
    exanim_motion_icon_execute(icon);
    return;
  }
  // Left until the list is unlocked, because the call finds the object again by icon and role.
  if (relayer) exobj_set_layer(target.icon, target.role, layer, 1);
  if (free_triggers) extrig_unregister_action(icon, EXANIM_TRIGGER_ACTION);
}

// --- What the engine objects' wrapper asks.

void exanim_start_task() { exmotion_start_task(); }

void exanim_release_motion(DisplayObject* object) {
  const EngineObjectTail* tail = exobj_tail(object);
  if (!tail || tail->motion_state == EXANIM_STILL) return;
  NodeId placing = 0;
  if (tail->motion_state == EXANIM_MOVING) {
    MotionSettings settings{};
    exanim_read_settings(object, &settings);
    placing = settings.placing_icon;
  }
  // Ends without restacking or a trigger event, since the object is going away.
  exanim_end_in_place(object);
  // A Motion icon that waits for the motion would otherwise wait for ever.
  if (placing && node_is_valid(placing) && node_get_type(placing) == NODE_MOTION) exkernel_wait_done(placing);
}

void exanim_pause_stopwatch(DisplayObject* object, int32_t freeze) {
  MotionRecord record{};
  exanim_read_record(object, &record);
  // Only the watch changes; the path handle is written back as it was read.
  clk_control_stopwatch(&record.watch, freeze ? CLK_PAUSE_1 : CLK_UNPAUSE_1);
  exanim_write_record(object, record);
}

namespace {

void exanim_save_path(MotionPath* path, int32_t key, DisplayMessageBlock* block) {
  int32_t size = 0;
  MemHandle points = path->count ? curve_get_points(path, &size) : 0;
  // An empty path writes no piece. If a path has points but no copy of them could be made, the
  // piece is missing too, and a later load reports damage because the stored count is not 0.
  if (!points) return;
  block->save_callback(points, key, block->pointer);
  pmem_free(points);
}

// Loads the path piece into a path whose stored handle means nothing here;
// false when the piece does not hold the count of points the path says.
bool exanim_load_path(MotionPath* path, int32_t key, DisplayMessageBlock* block) {
  // The count is taken before the path is cleared: it is the one part of the stored path that is
  // still used, to check the piece.
  const uint16_t count = path->count;
  *path = MotionPath{};
  if (count == 0) return true;
  // The same callback serves both directions; a handle of 0 asks for the piece. The handle it
  // answers is freed below.
  MemHandle piece = block->save_callback(0, key, block->pointer);
  if (!piece) return false;
  const size_t size = pmem_size(piece);
  bool good = size == static_cast<size_t>(count) * CURVE_POINT_SIZE && curve_init(path);
  if (good) {
    good = curve_set_points(path, pmem_lock(piece), static_cast<int32_t>(size)) != 0;
    pmem_unlock(piece);
    if (good) {
      path->dirty = 1;
      curve_update_lengths(path);
    } else {
      curve_free(path);
    }
  }
  pmem_free(piece);
  return good;
}

}  // namespace

void exanim_transfer_motion(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (!block || !block->save_callback) return;
  EngineObjectTail* tail = exobj_tail(object);
  MotionRecord record{};
  DragTrack track{};
  exanim_read_record(object, &record);
  exanim_read_track(object, &track);
  if (message == DM_SAVE) {
    if (tail->motion_state == EXANIM_MOVING) exanim_save_path(&record.path, EXANIM_KEY_MOTION_PATH, block);
    if (tail->motion_state == EXANIM_DRAGGED) exanim_save_path(&track.path, EXANIM_KEY_DRAG_PATH, block);
    return;
  }
  // A load accepts a moving or a dragged object; a still one counts as damaged.
  const int32_t state = tail->motion_state;
  bool good = state == EXANIM_MOVING || state == EXANIM_DRAGGED;
  // With a count of 0 exanim_load_path just clears the stale handle and asks for no piece.
  if (state != EXANIM_MOVING) record.path.count = 0;
  if (state != EXANIM_DRAGGED) track.path.count = 0;
  good = good && record.duration >= 0 && (record.loop == 0 || record.loop == 1);
  good = good && track.kind >= EXANIM_TRACK_FREE && track.kind <= EXANIM_TRACK_AREA;
  good = good && track.segment >= 0 && track.segment <= track.path.count;
  // Both loads run whatever the checks above found, because each replaces a handle left from the
  // saved data. Skipping one through && would leave exanim_end_in_place to free a meaningless
  // handle.
  const bool record_path = exanim_load_path(&record.path, EXANIM_KEY_MOTION_PATH, block);
  const bool track_path = exanim_load_path(&track.path, EXANIM_KEY_DRAG_PATH, block);
  good = good && record_path && track_path && (state != EXANIM_MOVING || record.path.count >= 2);
  track.callback = 0;  // routine ids are not kept across runs
  // Written back before the verdict, because exanim_end_in_place reads the paths it frees from the
  // object itself.
  exanim_write_record(object, record);
  exanim_write_track(object, track);
  if (!good) {
    exanim_end_in_place(object);
    block->code = static_cast<int16_t>(kExanimDamaged);
  }
}
