// The path-editing object: a display object that shows a motion path with
// its point handles and lets the author drag points, insert points on a
// segment and switch points between corner and curve.
//
// Member record (94 bytes): the 50-byte header, then
//   50 MotionPath (16 bytes)
//   66 i32 dragging         70 i32 press x, press y
//   78 i32 current x, y     86 u32 change callback id   90 i32 callback data
// The callback slot holds an id of this module's callback table, never an
// address, so that the record keeps its size. The object owns the path's
// point block and frees it on message 12.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/curve.h"
#include "graphics/dispobj.h"

#pragma pack(push, 2)
struct CurveObjectData {
  MotionPath path;
  int32_t dragging;
  int32_t press_x;
  int32_t press_y;
  int32_t drag_x;
  int32_t drag_y;
  uint32_t callback;
  int32_t callback_data;
};
#pragma pack(pop)
static_assert(sizeof(CurveObjectData) == 44);
constexpr int32_t CURVEOBJ_RECORD_SIZE = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(CurveObjectData));
static_assert(CURVEOBJ_RECORD_SIZE == 94, "the path-editing object is 94 bytes");

// Bit of the pass mask of message 9 under which the geometry is brought up
// to date (the middle layer, where objects being edited live).
constexpr int16_t CURVEOBJ_UPDATE_PASS = 0x0004;

// Called after the path's geometry changed, while the object is shown.
using CurveobjChangeCallback = void (*)(DisplayObject* object, int32_t data);

inline CurveObjectData* curveobj_data(DisplayObject* object) {
  return reinterpret_cast<CurveObjectData*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

// Sets the size 94, clears the drag state and the callback, takes the path
// by value (or starts an empty one when path is null) and sets the bounds
// from the path. The procedure is the caller's to set (curveobj_proc, or a
// procedure that passes on to it).
void curveobj_init(DisplayObject* object, const MotionPath* path);
// Copies the path record and gives the copy its own points.
void curveobj_copy_path(DisplayObject* object, MotionPath* out);
// Installs the change callback and its data (null: none).
void curveobj_set_change_callback(DisplayObject* object, CurveobjChangeCallback callback, int32_t data);
// Mouse down: the block's value is the modifier flag (non-zero: switch the
// point's kind instead of dragging it).
int32_t curveobj_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
