// The drawn-pictures object; see exfcnpic.h.
#include "engine/exfcnpic.h"

#include <iterator>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/noderec.h"
#include "engine/exclick.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/exwind.h"
#include "graphics/dispupd.h"
#include "graphics/dmlist.h"
#include "graphics/gfxutil.h"
#include "graphics/groupobj.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "model/node.h"
#include "script/ev_sfunc.h"
#include "script/sfarg.h"
#include "script/sfgraf.h"

namespace {

// The member that took the last press; 0 when none did.
int32_t g_exfcnpic_pressed = 0;

// The drawn shapes join the back layer of the presentation.
constexpr uint16_t kExfcnpicPassMask = 2;

static_assert(SFGRAF_STYLE_SIZE == sizeof(GraphicStyle) &&
                  SFGRAF_MODE_OFFSET == offsetof(GraphicStyle, mode) &&
                  SFGRAF_ARROWS_OFFSET == offsetof(GraphicStyle, arrows) &&
                  SFGRAF_FILL_ON_OFFSET == offsetof(GraphicStyle, fill_on) &&
                  SFGRAF_FILL_COLOR_OFFSET == offsetof(GraphicStyle, fill_color) &&
                  SFGRAF_LINE_ON_OFFSET == offsetof(GraphicStyle, line_on) &&
                  SFGRAF_PEN_WIDTH_OFFSET == offsetof(GraphicStyle, pen_width) &&
                  SFGRAF_PEN_HEIGHT_OFFSET == offsetof(GraphicStyle, pen_height) &&
                  SFGRAF_LINE_COLOR_OFFSET == offsetof(GraphicStyle, line_color),
              "the drawing functions set the fields of the stored style");

// A drag of the drawing functions: the icon, the shape, the style the
// shape is made with, the start, the end of the rubber band on screen and
// the optional constraint rectangle.
struct ExfcnpicDrag {
  bool active = false;
  bool shown = false;  // a rubber band is on the screen
  bool waits = false;  // the kernel waits for the release
  NodeId icon = 0;
  int32_t kind = SFGRAF_LINE;
  GraphicStyle style{};
  Point start{};
  Point last{};
  bool constrained = false;
  Rect box{};
};
ExfcnpicDrag g_exfcnpic_drag;

// The shape's bounds: a line's covers its pen and arrowheads; a box's or
// oval's is the normalised rectangle of its corners.
Rect exfcnpic_shape_bounds(int32_t kind, const GraphicStyle& style, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Rect bounds{};
  if (kind == SFGRAF_LINE) {
    gfxutil_line_bounds(&bounds, x1, y1, x2, y2, style.pen_width, style.arrows);
  } else {
    rect_from_points(x1, y1, x2, y2, &bounds);
  }
  return bounds;
}

// Draws the shape straight onto a device context (the rubber band).
void exfcnpic_draw_now(GdiId dc, int32_t kind, const GraphicStyle& style, const Point& a, const Point& b) {
  const ColorRef erase = dispobj_get_background();
  if (kind == SFGRAF_LINE) {
    gfxutil_draw_line(dc, style, a.x, a.y, b.x, b.y, erase);
    return;
  }
  Rect r{};
  rect_from_points(a.x, a.y, b.x, b.y, &r);
  if (kind == SFGRAF_OVAL) {
    gfxutil_draw_ellipse(dc, style, r.left, r.top, r.right, r.bottom, erase);
  } else {
    gfxutil_draw_rect(dc, style, r.left, r.top, r.right, r.bottom, erase);
  }
}

// The rubber band from the start to the point, drawn inverted: drawing it
// twice leaves the screen as it was.
void exfcnpic_draw_band(const Point& to) {
  const WindowId window = sim_get_window();
  if (!window) return;
  const GdiId dc = screen_get_dc(window);
  if (!dc) return;
  GraphicStyle band = g_exfcnpic_drag.style;
  band.mode = SFGRAF_MODE_INVERSE;
  exfcnpic_draw_now(dc, g_exfcnpic_drag.kind, band, g_exfcnpic_drag.start, to);
  screen_release_dc(window, dc);
}

// The point moved into the drag's constraint rectangle, when it has one.
Point exfcnpic_constrain(const ExfcnpicDrag& drag, int32_t x, int32_t y) {
  if (!drag.constrained) return Point{x, y};
  const Rect& b = drag.box;
  return Point{std::clamp(x, b.left, b.right), std::clamp(y, b.top, b.bottom)};
}

void exfcnpic_drag_moved(int32_t x, int32_t y) {
  if (!g_exfcnpic_drag.active) return;
  const Point to = exfcnpic_constrain(g_exfcnpic_drag, x, y);
  if (g_exfcnpic_drag.shown) exfcnpic_draw_band(g_exfcnpic_drag.last);
  exfcnpic_draw_band(to);
  g_exfcnpic_drag.shown = true;
  g_exfcnpic_drag.last = to;
}

void exfcnpic_drag_ended(int32_t x, int32_t y) {
  if (!g_exfcnpic_drag.active) return;
  const ExfcnpicDrag drag = g_exfcnpic_drag;
  const Point end = exfcnpic_constrain(drag, x, y);
  if (drag.shown) exfcnpic_draw_band(drag.last);
  g_exfcnpic_drag = ExfcnpicDrag{};
  uint8_t style[SFGRAF_STYLE_SIZE];
  std::memcpy(style, &drag.style, sizeof style);
  exfcnpic_add_shape(drag.icon, drag.kind, style, drag.start.x, drag.start.y, end.x, end.y);
  sfgraf_set_last_point(end.x, end.y);
  if (drag.waits) exkernel_end_nested_wait();
}

// Line, Box and Circle: the shape at once, with the style for the pen.
int32_t exfcnpic_draw_function(int32_t count, ScriptValue* first, int32_t kind) {
  uint8_t style[SFGRAF_STYLE_SIZE];
  sfgraf_shape_style(sfarg_integer(count, first, 0), kind, style);
  const int32_t x2 = sfarg_integer(count, first, 3);
  const int32_t y2 = sfarg_integer(count, first, 4);
  exfcnpic_add_shape(ev_sfunc_get_calling_icon(), kind, style, sfarg_integer(count, first, 1),
                     sfarg_integer(count, first, 2), x2, y2);
  sfgraf_set_last_point(x2, y2);
  return 0;
}

// DrawLine, DrawBox and DrawCircle: a drag, constrained with five
// arguments.
int32_t exfcnpic_drag_function(int32_t count, ScriptValue* first, int32_t kind) {
  const NodeId icon = ev_sfunc_get_calling_icon();
  if (!exclick_button_down() || !sim_get_window()) return 0;
  const int32_t type = node_get_type(icon);
  if (type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK) return 0;
  uint8_t style[SFGRAF_STYLE_SIZE];
  sfgraf_shape_style(sfarg_integer(count, first, 0), kind, style);
  Rect box{};
  if (count >= 5) {
    rect_from_points(sfarg_integer(count, first, 1), sfarg_integer(count, first, 2), sfarg_integer(count, first, 3),
                     sfarg_integer(count, first, 4), &box);
  }
  exfcnpic_drag_shape(icon, kind, style, count >= 5 ? &box : nullptr);
  return 0;
}

// The members' ids from the top of the stacking order down: sending a
// message may change the list, so the walk keeps ids, not addresses.
std::vector<int32_t> exfcnpic_ids_top_down(DisplayList* members) {
  std::vector<int32_t> ids;
  if (!members || !members->block) return ids;
  dmlist_lock(members);
  for (uint8_t* m = dmlist_last(members); m; m = dmlist_prev(m)) ids.push_back(dmlist_member_id(m));
  dmlist_unlock(members);
  return ids;
}

// Sends the message to the member of that id, when it still exists: its
// answer, else 0.
int32_t exfcnpic_send_member(DisplayList* members, int32_t id, uint32_t message, DisplayMessageBlock* block) {
  if (!members || !members->block || !id) return 0;
  dmlist_lock(members);
  uint8_t* member = dmlist_find_top_level(members, id);
  const int32_t answer = member ? dispobj_send(dispobj_of(member), message, block) : 0;
  dmlist_unlock(members);
  return answer;
}

// Message 6: the first member hit from the top takes the press.
int32_t exfcnpic_press(DisplayList* members, DisplayMessageBlock* block) {
  g_exfcnpic_pressed = 0;
  for (int32_t id : exfcnpic_ids_top_down(members)) {
    DisplayMessageBlock probe{};
    if (block) {
      probe.x = block->x;
      probe.y = block->y;
    }
    if (!exfcnpic_send_member(members, id, DM_HIT, &probe)) continue;
    const int32_t answer = exfcnpic_send_member(members, id, DM_MOUSE_DOWN, block);
    if (answer) g_exfcnpic_pressed = id;
    return answer;
  }
  return 0;
}

}  // namespace

DisplayList* exfcnpic_members(DisplayObject* object) {
  // The engine tail follows the kind data: a record too short for both
  // holds no list (its bytes there belong to the tail).
  if (!object || object->size < GROUPOBJ_RECORD_SIZE + EXOBJ_TAIL_SIZE) return nullptr;
  return reinterpret_cast<DisplayList*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

DisplayObject* exfcnpic_get_object(NodeId icon, uint16_t pass_mask) {
  if (DisplayObject* found = exobj_find_object(icon, EXOBJ_ROLE_PICTURES)) return found;
  uint8_t record[GROUPOBJ_RECORD_SIZE + EXOBJ_TAIL_SIZE] = {};
  dispobj_init_record(record, GROUPOBJ_RECORD_SIZE, exobj_kind_procedure(EXOBJ_KIND_PICTURES), DISPOBJ_ENGINE_FLAGS,
                      Rect{});
  dmlist_init(reinterpret_cast<DisplayList*>(record + sizeof(DisplayObject)));
  if (!exobj_create_object(record, exobj_kind_procedure(EXOBJ_KIND_PICTURES), icon, EXOBJ_ROLE_PICTURES, pass_mask,
                           0))
    return nullptr;
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_PICTURES);
  if (object) exobj_tail(object)->erasable = node_get_attr(icon, NODE_ATTR_PREVENT_ERASE) ? 0 : 1;
  return object;
}

int32_t exfcnpic_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  DisplayList* members = exfcnpic_members(object);
  if (!members) return dispobj_plain_proc(object, message, block);
  switch (message) {
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP: return exfcnpic_send_member(members, g_exfcnpic_pressed, message, block);
    case DM_MOUSE_DOWN: return exfcnpic_press(members, block);
    case DM_TIMER:
    case DM_SUSPENDED:
    case DM_RESUMED:
      for (int32_t id : exfcnpic_ids_top_down(members)) exfcnpic_send_member(members, id, message, block);
      return 0;
    case DM_BEFORE_PURGE:
      if (members->block) dispobj_purge_erased(members, 0);
      return groupobj_object_proc(object, message, block);
    default: return groupobj_object_proc(object, message, block);
  }
}

int32_t exfcnpic_add_shape(NodeId icon, int32_t kind, const uint8_t* style_bytes, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2) {
  if (!icon || !style_bytes || kind < SFGRAF_LINE || kind > SFGRAF_OVAL) return 0;
  GraphicStyle style;
  std::memcpy(&style, style_bytes, sizeof style);
  const Rect bounds = exfcnpic_shape_bounds(kind, style, x1, y1, x2, y2);
  ToolboxLineObject line{};
  ToolboxGraphicObject shape{};
  uint8_t* record;
  if (kind == SFGRAF_LINE) {
    record = reinterpret_cast<uint8_t*>(&line);
    dispobj_init_record(record, static_cast<int32_t>(sizeof line), groupobj_kind_proc(GROUPOBJ_KIND_LINE),
                        DISPOBJ_ENGINE_FLAGS, bounds);
    line.shape.style = style;
    line.x1 = x1;
    line.y1 = y1;
    line.x2 = x2;
    line.y2 = y2;
    line.corner = tbobj_line_corner_code(x1, y1, x2, y2);
  } else {
    record = reinterpret_cast<uint8_t*>(&shape);
    dispobj_init_record(record, static_cast<int32_t>(sizeof shape),
                        kind == SFGRAF_OVAL ? groupobj_kind_proc(GROUPOBJ_KIND_OVAL) : groupobj_kind_proc(GROUPOBJ_KIND_RECT),
                        DISPOBJ_ENGINE_FLAGS, bounds);
    shape.style = style;
  }
  DisplayObject* object = exfcnpic_get_object(icon, kExfcnpicPassMask);
  if (!object) return 0;
  DisplayList* members = exfcnpic_members(object);
  const int32_t id = members ? dmlist_append(members, record) : 0;
  if (id) {
    Rect joined = object->bounds;  // copied: members lie on 2-byte boundaries
    if (joined.right <= joined.left || joined.bottom <= joined.top) {
      joined = bounds;
    } else {
      rect_union(&joined, bounds);
    }
    object->bounds = joined;
    exobj_set_sequence(object, static_cast<int16_t>(exseq_next_sequence_number()));
    dispobj_add_redraw_rect(object, bounds);
  }
  dmlist_unlock(dispobj_presentation_list());
  if (!id) return 0;
  exwind_update_screen();
  return 1;
}

int32_t exfcnpic_drag_shape(NodeId icon, int32_t kind, const uint8_t* style, const Rect* constraint) {
  if (!icon || !style) return 0;
  // A drag still under way (or left behind by a run that ended during it)
  // is replaced: its rubber band comes off the screen first.
  if (g_exfcnpic_drag.active && g_exfcnpic_drag.shown) exfcnpic_draw_band(g_exfcnpic_drag.last);
  ExfcnpicDrag drag;
  drag.active = true;
  drag.icon = icon;
  drag.kind = kind;
  std::memcpy(&drag.style, style, sizeof drag.style);
  Point press{};
  exclick_get_click(&press, nullptr);
  if (constraint) {
    drag.constrained = true;
    drag.box = *constraint;
  }
  drag.start = exfcnpic_constrain(drag, press.x, press.y);
  drag.last = drag.start;
  drag.waits = exkernel_current_icon() == icon && exkernel_state() == EXKERNEL_EXECUTE;
  g_exfcnpic_drag = drag;
  exclick_capture(exfcnpic_drag_moved, exfcnpic_drag_ended);
  if (drag.waits) exkernel_begin_nested_wait();
  return 1;
}

int32_t exfcnpic_dragging() { return g_exfcnpic_drag.active ? 1 : 0; }

int32_t exfcnpic_line_function(int32_t count, ScriptValue* first) {
  return exfcnpic_draw_function(count, first, SFGRAF_LINE);
}

int32_t exfcnpic_box_function(int32_t count, ScriptValue* first) {
  return exfcnpic_draw_function(count, first, SFGRAF_BOX);
}

int32_t exfcnpic_circle_function(int32_t count, ScriptValue* first) {
  return exfcnpic_draw_function(count, first, SFGRAF_OVAL);
}

int32_t exfcnpic_draw_line_function(int32_t count, ScriptValue* first) {
  return exfcnpic_drag_function(count, first, SFGRAF_LINE);
}

int32_t exfcnpic_draw_box_function(int32_t count, ScriptValue* first) {
  return exfcnpic_drag_function(count, first, SFGRAF_BOX);
}

int32_t exfcnpic_draw_circle_function(int32_t count, ScriptValue* first) {
  return exfcnpic_drag_function(count, first, SFGRAF_OVAL);
}

void exfcnpic_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31053, "LLLLL", exfcnpic_line_function),  // Line
      sfunc_integer_row(31066, "LLLLL", exfcnpic_box_function),  // Box
      sfunc_integer_row(31067, "LLLLL", exfcnpic_circle_function),  // Circle
      sfunc_integer_row(31081, "Lllll", exfcnpic_draw_line_function),  // DrawLine
      sfunc_integer_row(31082, "Lllll", exfcnpic_draw_box_function),  // DrawBox
      sfunc_integer_row(31083, "Lllll", exfcnpic_draw_circle_function),  // DrawCircle
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
