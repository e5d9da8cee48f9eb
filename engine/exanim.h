// Moving the engine's display objects: Motion icons, moves at once or over
// a time asked by other code, and the motion data every engine object keeps
// in its tail (exobj.h).
//
// Motion data of an object (its tail's 136 bytes, little-endian, 2-byte
// aligned): 0 MotionSettings (40), 40 MotionRecord (42), 82 DragTrack
// (52), 2 bytes unused. The motion state beside it is EXANIM_MOVING while a
// MotionRecord runs, EXANIM_DRAGGED while a DragTrack holds, and
// EXANIM_STILL otherwise; the record's and the track's paths belong to the
// object and are freed when it leaves that state or is destroyed.
//
// Positions along a path or line are 16.16 fractions of its length
// (0x10000 at its end). Durations are milliseconds, computed in 64 bits
// and held to 0 ... 2^31 - 1; a rate below 0 (or NaN) counts as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/clk.h"
#include "graphics/curve.h"
#include "graphics/fixed.h"
#include "graphics/rect.h"
#include "model/node.h"

using NodeId = uint32_t;
struct DisplayObject;
struct DisplayMessageBlock;
struct ScriptValue;

// The settings of a placed object: u32 the icon that placed it last, i32
// its position value (16.16: along the path or line), then the base and end
// values (f64) of the horizontal range, or of the path or line, and of the
// vertical range, as evaluated when the object was placed.
#pragma pack(push, 2)
struct MotionSettings {
  uint32_t placing_icon;
  int32_t position;
  double base_x;
  double end_x;
  double base_y;
  double end_y;
};

// A running motion: from start to target along the path, current being
// where it is now; with loop set it begins again at the path's start each
// time the duration is over.
struct MotionRecord {
  int32_t duration;  // 0: milliseconds
  Stopwatch watch;   // 4
  uint16_t unused;   // 10
  Fixed start;       // 12
  Fixed target;      // 16
  Fixed current;     // 20
  int16_t loop;      // 24
  MotionPath path;   // 26 (in memory only: the points are saved apart)
};

// A drag under a constraint: the wanted centre is the mouse point plus the
// offsets, held to the path (kind 1, searched from the segment hint) or to
// the bounds (kind 2); kind 0 follows the point freely. The callback (an
// id from exkernel_register_routine, 0 for none) runs after every move with
// the object's icon.
struct DragTrack {
  int32_t kind;       // 0
  int32_t dx;         // 4
  int32_t dy;         // 8
  Rect bounds;        // 12
  uint32_t callback;  // 28
  MotionPath path;    // 32
  int32_t segment;    // 48
};
#pragma pack(pop)
static_assert(sizeof(MotionSettings) == 40 && offsetof(MotionSettings, base_x) == 8 &&
                  offsetof(MotionSettings, base_y) == 24,
              "motion settings are 40 bytes");
static_assert(sizeof(MotionRecord) == 42 && offsetof(MotionRecord, start) == 12 &&
                  offsetof(MotionRecord, loop) == 24 && offsetof(MotionRecord, path) == 26,
              "a motion record is 42 bytes");
static_assert(sizeof(DragTrack) == 52 && offsetof(DragTrack, callback) == 28 && offsetof(DragTrack, path) == 32 &&
                  offsetof(DragTrack, segment) == 48,
              "a drag track is 52 bytes");

constexpr int32_t EXANIM_SETTINGS_AT = 0;
constexpr int32_t EXANIM_RECORD_AT = 40;
constexpr int32_t EXANIM_TRACK_AT = 82;

// Motion states of an engine object.
constexpr int32_t EXANIM_MOVING = 0;
constexpr int32_t EXANIM_DRAGGED = 1;
constexpr int32_t EXANIM_STILL = 2;

// Drag track kinds.
constexpr int32_t EXANIM_TRACK_FREE = 0;
constexpr int32_t EXANIM_TRACK_PATH = 1;
constexpr int32_t EXANIM_TRACK_AREA = 2;

// Keys of an object's saved data pieces: the motion's path and the drag's.
constexpr int32_t EXANIM_KEY_MOTION_PATH = -1;
constexpr int32_t EXANIM_KEY_DRAG_PATH = -2;

// Line options: what becomes of a fraction outside 0..1.
constexpr int32_t EXANIM_STOP_AT_ENDS = 0;  // clamped to 0..0x10000
constexpr int32_t EXANIM_LOOP = 1;          // its fractional part
constexpr int32_t EXANIM_GO_PAST_ENDS = 2;  // unchanged

// Motion types.
constexpr int32_t EXANIM_TO_POINT = 0;
constexpr int32_t EXANIM_PATH_TO_END = 1;
constexpr int32_t EXANIM_PATH_TO_POINT = 2;
constexpr int32_t EXANIM_TO_LINE = 3;
constexpr int32_t EXANIM_TO_GRID = 4;
// Concurrency.
constexpr int32_t EXANIM_WAIT = 0;
constexpr int32_t EXANIM_CONCURRENT = 1;
constexpr int32_t EXANIM_PERPETUAL = 2;
// The trigger action that keeps Motion icons following their expressions.
constexpr int32_t EXANIM_TRIGGER_ACTION = 6;

// a + f (b - a) for a 16.16 fraction, rounded half away from zero, in 64
// bits and held to 32.
int32_t exanim_lerp(int32_t a, int32_t b, Fixed f);
// The 16.16 fraction (value - base) / (end - base) of three expression
// properties of the icon, each evaluated as a real (0 when missing); base
// and end are answered too. A base equal to the end gives 0x10000.
Fixed exanim_fraction_of(NodeId icon, uint16_t value_property, uint16_t base_property, uint16_t end_property,
                         double* base, double* end);
Fixed exanim_apply_line_option(Fixed fraction, int32_t option);
// 1 when the icon has an area (property 16): the point for its value
// expressions, each fraction through the line option, with the bases and
// ends stored into the settings.
int32_t exanim_point_in_area(NodeId icon, int32_t line_option, Point* out, MotionSettings* settings);
// The icon's line or area (property 16) as x1, y1, x2, y2: 1, else 0 (out
// untouched).
int32_t exanim_read_area(NodeId icon, int32_t out[4]);
// Reads the icon's path (property 15) into a new path with its geometry
// computed; 0 (nothing to free) when the icon has none or memory is short.
int32_t exanim_read_path(NodeId icon, MotionPath* path);
// The duration of a motion at the rate: with speed the rate is seconds per
// 72 pixels of |target - start| x the path's length, else seconds.
int32_t exanim_duration(double rate, int32_t speed, Fixed start, Fixed target, int32_t total_length);

// The settings of the object (icon, role); 0 (settings cleared) when there
// is no such object.
int32_t exanim_get_settings(NodeId icon, int16_t role, MotionSettings* out);
// Stores the settings and the icon that placed the object last.
void exanim_set_settings(NodeId icon, int16_t role, const MotionSettings& settings, NodeId placing_icon);
// The motion record of a moving object: 1 with a copy (its path still the
// object's), else 0.
int32_t exanim_get_motion(NodeId icon, int16_t role, MotionRecord* out);
// Gives the object the record, which then owns the path (state moving,
// the motion task added, trigger event 4); null ends any motion (state
// still, paths freed, the object back at its icon's layer, trigger event
// 4). Without such an object a given record's path is freed.
void exanim_set_motion(NodeId icon, int16_t role, MotionRecord* record);

// Moves the object's centre to (x, y): a time of 0 or less at once (ending
// any motion), else a straight motion of that many milliseconds. Nothing
// when there is no such object or its centre is there already.
void exanim_move_object_to(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t time);
// Performs a Motion icon: 1 when the kernel is to wait for the motion (Wait
// Until Done), else 0.
int32_t exanim_motion_icon_execute(NodeId icon);
// Trigger action 6 of a Motion icon's expression property.
void exanim_trigger_action(NodeId icon, int16_t property, const ScriptValue* value);
// One step of a motion: 1 when it is over (the position stays), else 0
// with the record's current position and *point where it now is.
int32_t exanim_step(MotionRecord* record, Point* point);

// What the engine objects' wrapper asks.
// Starts the motion task (an object's timing flag was set).
void exanim_start_task();
// The object is destroyed: its paths go, and a Motion icon that waits for
// its motion stops waiting.
void exanim_release_motion(DisplayObject* object);
// Freeze (non-zero) or unfreeze of a moving object: its stopwatch pauses
// (reason 1) or resumes.
void exanim_pause_stopwatch(DisplayObject* object, int32_t freeze);
// Saves (105) or loads (106) the paths of a moved or dragged object as its
// data pieces -1 and -2. A load checks the stored state and record against
// the pieces; damage sets the block's code to 5000.
void exanim_transfer_motion(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Direct access to an object's motion data (its tail's bytes).
void exanim_read_record(const DisplayObject* object, MotionRecord* out);
void exanim_write_record(DisplayObject* object, const MotionRecord& record);
void exanim_read_track(const DisplayObject* object, DragTrack* out);
void exanim_write_track(DisplayObject* object, const DragTrack& track);
void exanim_read_settings(const DisplayObject* object, MotionSettings* out);
void exanim_write_settings(DisplayObject* object, const MotionSettings& settings);
// Ends the object's motion or drag in place (state still, paths freed);
// the caller restacks and fires what follows.
void exanim_end_in_place(DisplayObject* object);
// Moves the object at once (exmotion_move_object) so that its centre is at
// the point: left = x - width / 2, top the same, held to 32 bits; nothing
// when it is there already.
void exanim_place_centre(DisplayObject* object, const Point& point);
// A straight path from a to b (two corner points); 0 when memory is short.
int32_t exanim_straight_path(MotionPath* path, const Point& a, const Point& b);
