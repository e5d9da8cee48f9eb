// Shared helpers of the display-object tests: member records, a test kind
// that paints its bounds in a colour kept in its kind data (only inside its
// redraw list, as kinds must), and surfaces to paint on.
#pragma once

#include <cstring>
#include <vector>

#include "graphics/dispobj.h"
#include "graphics/groupobj.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"

namespace disptest {

// Kind data of the painting kind: the colour.
constexpr int32_t kPaintSize = 54;

inline int g_draws = 0;

inline int32_t paint_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message != DM_DRAW) return dispobj_plain_proc(object, message, block);
  Rect bounds = object->bounds;
  if (!block || !rlist_select_clip_region(object->redraw_list, &bounds, block->dc)) return 0;
  ColorRef color;
  std::memcpy(&color, dispobj_bytes(object) + 50, sizeof color);
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(block->dc, {bounds.left, bounds.top, bounds.right, bounds.bottom}, brush);
  pgdi_delete_object(brush);
  pdc_select_clip_region(block->dc, 0);
  ++g_draws;
  return 0;
}

inline std::vector<uint8_t> paint_record(const Rect& bounds, ColorRef color, uint16_t flags) {
  std::vector<uint8_t> r(kPaintSize);
  dispobj_init_record(r.data(), kPaintSize, paint_proc, flags, bounds);
  std::memcpy(r.data() + 50, &color, sizeof color);
  return r;
}

inline std::vector<uint8_t> plain_record(const Rect& bounds, uint16_t flags, DisplayObjectProc proc = dispobj_plain_proc,
                                         int32_t size = 50) {
  std::vector<uint8_t> r(static_cast<size_t>(size));
  dispobj_init_record(r.data(), size, proc, flags, bounds);
  return r;
}

// A group record holding the list (which the group then owns).
inline std::vector<uint8_t> group_record(const DisplayList& members, uint16_t flags) {
  std::vector<uint8_t> r(GROUPOBJ_RECORD_SIZE);
  dispobj_init_record(r.data(), GROUPOBJ_RECORD_SIZE, groupobj_object_proc, flags, {0, 0, 0, 0});
  std::memcpy(r.data() + 50, &members, sizeof members);
  return r;
}

// The member with the id (top level or in a group) of a list the caller
// has locked.
inline DisplayObject* member(DisplayList* list, int32_t id) { return dispobj_of(dmlist_find_member(list, id)); }

// A 32-bit memory surface filled with one colour.
struct DisplaySurface {
  GdiId dc = 0;
  GdiId bitmap = 0;
  GdiId previous = 0;
  DisplaySurface(int32_t width, int32_t height, ColorRef fill) {
    dc = pdc_create_memory(0);
    bitmap = pbmp_create(width, height, 32);
    previous = pdc_select_bitmap(dc, bitmap);
    GdiId brush = pbrush_create_solid(fill);
    pblt_fill_rect(dc, {0, 0, width, height}, brush);
    pgdi_delete_object(brush);
  }
  ~DisplaySurface() {
    pdc_select_bitmap(dc, previous);
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
  ColorRef at(int32_t x, int32_t y) const { return pblt_get_pixel(dc, x, y); }
  DisplaySurface(const DisplaySurface&) = delete;
  DisplaySurface& operator=(const DisplaySurface&) = delete;
};

}  // namespace disptest
