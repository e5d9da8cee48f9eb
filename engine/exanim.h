// Moving the engine's display objects.
//
// Animated moves come with the motion module; until then every move is
// made at once, whatever time it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/fixed.h"

using NodeId = uint32_t;

// The settings of a placed object, the first 40 bytes of its tail's motion
// data (little-endian, 2-byte aligned): u32 the icon that placed it last,
// i32 its position value (16.16: along the path or line, 0x10000 at its
// end), then the base and end values (f64) of the horizontal range, or of
// the path or line, and of the vertical range, as evaluated when the object
// was placed.
#pragma pack(push, 2)
struct MotionSettings {
  uint32_t placing_icon;
  int32_t position;
  double base_x;
  double end_x;
  double base_y;
  double end_y;
};
#pragma pack(pop)
static_assert(sizeof(MotionSettings) == 40 && offsetof(MotionSettings, base_x) == 8 &&
                  offsetof(MotionSettings, base_y) == 24,
              "motion settings are 40 bytes");

// Line options: what becomes of a fraction outside 0..1.
constexpr int32_t EXANIM_STOP_AT_ENDS = 0;  // clamped to 0..0x10000
constexpr int32_t EXANIM_LOOP = 1;          // its fractional part
constexpr int32_t EXANIM_GO_PAST_ENDS = 2;  // unchanged

// The 16.16 fraction (value - base) / (end - base) of three expression
// properties of the icon, each evaluated as a real (0 when missing); base
// and end are answered too. A base equal to the end gives 0x10000.
Fixed exanim_fraction_of(NodeId icon, uint16_t value_property, uint16_t base_property, uint16_t end_property,
                         double* base, double* end);
Fixed exanim_apply_line_option(Fixed fraction, int32_t option);

// The settings of the object (icon, role); 0 (settings cleared) when there
// is no such object.
int32_t exanim_get_settings(NodeId icon, int16_t role, MotionSettings* out);
// Stores the settings and the icon that placed the object last.
void exanim_set_settings(NodeId icon, int16_t role, const MotionSettings& settings, NodeId placing_icon);

// Moves the object of that icon and role so that the centre of its bounds is
// at (x, y): its old and new places are added to its erase list for the
// next repaint, and it keeps its frame (message 13) before it takes its new
// bounds (message 11). Nothing when there is no such object.
void exanim_move_object_to(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t time);
// Performs a Motion icon: 1 when the kernel is to wait for the motion
// (Wait Until Done), else 0. Motion comes with the motion module; until
// then the call is reported to the trace ("motion icon I") and the kernel
// does not wait.
int32_t exanim_motion_icon_execute(NodeId icon);

// What every engine object's motion needs from the motion module; until it
// is built no object is ever moved by a motion (its motion state stays 2),
// so these have nothing to do.
struct DisplayObject;
struct DisplayMessageBlock;
// Starts the motion task (an object's timing flag was set).
void exanim_start_task();
// The object is destroyed: its motion state goes.
void exanim_release_motion(DisplayObject* object);
// Freeze (non-zero) or unfreeze of a moving object: its stopwatch pauses.
void exanim_pause_stopwatch(DisplayObject* object, int32_t freeze);
// Saves (105) or loads (106) the motion state of a moved object.
void exanim_transfer_motion(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
