// Mouse clicks and drags; see exclick.h.
#include "engine/exclick.h"

#include <cstring>

#include "script/sysvar.h"
#include "core/rmfmt.h"
#include "engine/clk.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "graphics/screen.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pwin.h"

namespace {

enum ExclickState : int32_t {
  EXCLICK_IDLE = 0,
  EXCLICK_OBJECT_TRACKS = 1,
  EXCLICK_HIGHLIGHT = 2,
  EXCLICK_LEARNER_DRAG = 3,
  EXCLICK_AUTHOR_PRESS = 4,  // waiting for a move of 5 pixels
  EXCLICK_AUTHOR_DRAG = 5,
  EXCLICK_CAPTURE_ARGUMENT = 6,
  EXCLICK_CAPTURE_POINT = 7,
  EXCLICK_PRESS_ON_NOTHING = 8,
};

// A drag starts once the squared distance from the press reaches this; a
// press on nothing is no click once the distance is beyond it.
constexpr int64_t kExclickDragStart = 25;
// An auto-highlighted area stays inverted at least this long, so that even
// a very short click is seen.
constexpr uint32_t kExclickHighlightMs = 150;
// The variables of the click record, which the provider answers.
constexpr VarId kExclickClickX = 8237;
constexpr VarId kExclickClickY = 8238;
constexpr VarId kExclickClickSeconds = 8249;
constexpr VarId kExclickDoubleClick = 8315;
// The variables the store keeps (Initialize empties some of them).
constexpr int16_t kExclickLastObjectClicked = 8323;
constexpr int16_t kExclickObjectMoved = 8327;
constexpr int16_t kExclickObjectMatched = 8328;
constexpr int16_t kExclickWordClicked = 8344;
constexpr int16_t kExclickLineClicked = 8345;
constexpr int16_t kExclickObjectClicked = 8350;
// Trigger kind of a function (system variable) changed.
constexpr int32_t kExclickTriggerVariable = 1;
// The current piece, whose root is the context of the variables' writes.
constexpr int32_t kExclickPieceWorld = 1;
constexpr int32_t kExclickTitleSize = 412;
// Pass masks of an Interaction's push buttons while one of its displays
// is dragged, and otherwise.
constexpr uint16_t kExclickDragPassMask = 4;
constexpr uint16_t kExclickButtonPassMask = 2;
// The role of a push button's object.
constexpr int16_t kExclickResponseRole = EXOBJ_ROLE_RESPONSE;

struct ExclickHighlight {
  NodeId matched = 0;
  NodeId highlight = 0;
  Rect area{};
  bool inside = false;
};

// Whether the left button is down in the presentation: from a press there
// to its release (MouseDown-like questions of the drawing functions).
bool g_exclick_button_down = false;

struct ExclickTracking {
  int32_t state = EXCLICK_IDLE;
  Point down{};
  ExObjectIdentity object{};  // the object under the press
  Point offset{};             // the object's centre minus the point (author's drag)
  Rect start{};               // the object's bounds when the drag began
  ExclickHighlight highlight;
  ExclickPointRoutine move_routine = nullptr;
  ExclickPointRoutine point_end = nullptr;
  ExclickEndRoutine argument_end = nullptr;
  int32_t argument = 0;
};

struct ExclickRecord {
  Point point{};
  uint32_t ticks = 0;
  int32_t double_click = 0;
};

struct ExclickAfter {
  ExclickAfterRoutine routine = nullptr;
  int32_t first = 0;
  int32_t second = 0;
};

ExclickTracking g_exclick;
ExclickRecord g_exclick_record;
ExclickAfter g_exclick_after;

bool exclick_point_in(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool exclick_same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int64_t exclick_distance2(int32_t x, int32_t y) {
  const int64_t dx = int64_t{x} - g_exclick.down.x, dy = int64_t{y} - g_exclick.down.y;
  return dx * dx + dy * dy;
}

void exclick_take_mouse() {
  if (WindowId window = sim_get_window()) pwin_set_capture(window);
}

// --- Variables.

// Whether the variable reads as the text already (an integer variable
// emptied reads 0).
bool exclick_holds(NodeId root, int16_t id, const char* text) {
  ScriptValue now;
  eval_clear_value(&now);
  exvar_get_variable_value(root, id, 0, &now);
  bool same = false;
  if (now.type == EVAL_TYPE_STRING) {
    same = std::strcmp(exvar_lock_value_text(&now), text) == 0;
    exvar_unlock_value_text(&now);
  } else if (now.type == EVAL_TYPE_INTEGER) {
    same = !*text && now.u.integer == 0;
  }
  eval_free_value(&now);
  return same;
}

// Through the variables' write path, which announces the change (trigger
// event 1 with the variable's id); a value that stays the same is not
// written again, so that nothing is announced.
void exclick_set_text(int16_t id, const char* text) {
  const NodeId root = ndworld_node(kExclickPieceWorld, NODE_ROOT);
  if (!exclick_holds(root, id, text)) exvar_set_text(root, id, 0, text);
}

void exclick_title_of(NodeId icon, char (&title)[kExclickTitleSize]) {
  title[0] = '\0';
  if (icon) node_get_title(icon, title, kExclickTitleSize);
}

void exclick_set_title(int16_t id, NodeId icon) {
  char title[kExclickTitleSize];
  exclick_title_of(icon, title);
  exclick_set_text(id, title);
}

// --- Objects.

int32_t exclick_send(const ExObjectIdentity& who, uint32_t message, int32_t x, int32_t y, int32_t value) {
  if (!who.icon) return 0;
  DisplayMessageBlock block{};
  block.x = x;
  block.y = y;
  block.value = value;
  return exobj_send_object_message(who.icon, who.role, message, &block);
}

// The push buttons of an Interaction icon take the pass mask.
void exclick_set_button_masks(NodeId icon, uint16_t mask) {
  if (node_get_type(icon) != NODE_INTERACTION) return;
  int32_t steps = 0;
  for (NodeId response = node_get_first_child(icon); response && steps <= 0xFFFF;
       response = node_get_next(response), ++steps) {
    if (node_get_response_type(response) == EXANSWER_PUSH_BUTTON) exobj_set_pass_mask(response, kExclickResponseRole, mask);
  }
}

// Inverts the highlight area on the presentation window.
void exclick_invert(const Rect& area) {
  WindowId window = sim_get_window();
  if (!window || rect_is_empty(area)) return;
  GdiId dc = screen_get_dc(window);
  if (!dc) return;
  pblt_patblt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, PBLT_DSTINVERT);
  screen_release_dc(window, dc);
}

// --- Drags.

// The learner's drag of a movable object: the motion module follows the
// point; an Interaction's buttons stay below the dragged display.
void exclick_start_learner_drag() {
  const ExObjectIdentity& who = g_exclick.object;
  g_exclick.state = EXCLICK_LEARNER_DRAG;
  exobj_get_object_rect(who.icon, who.role, &g_exclick.start);
  exmotion_begin_drag(who.icon, who.role, g_exclick.down.x, g_exclick.down.y, nullptr);
  exclick_set_button_masks(who.icon, kExclickDragPassMask);
}

// The drop: a moved object names itself in ObjectMoved, and a target area
// that takes it at its centre matches.
void exclick_end_learner_drag() {
  const ExObjectIdentity who = g_exclick.object;
  exmotion_end_drag();
  exclick_set_button_masks(who.icon, kExclickButtonPassMask);
  if (exkernel_is_frozen()) return;
  Rect now{};
  if (!exobj_get_object_rect(who.icon, who.role, &now)) return;
  if (!exclick_same_rect(now, g_exclick.start)) exclick_set_title(kExclickObjectMoved, who.icon);
  ResponseEvent event;
  event.kind = EXJUDGE_EVENT_MOVE;
  Point centre{};
  rect_get_center(now, &centre);
  event.drop_x = centre.x;
  event.drop_y = centre.y;
  event.object = who.icon;
  event.role = who.role;
  ExjudgeResult result;
  if (!exjudge_judge_event(event, &result)) return;
  exclick_set_object_matched(who.icon);
  exques_take_match(result.response, 1);
}

// The author's drag keeps where the object was and the offset of the press
// from its centre.
void exclick_start_author_drag() {
  g_exclick.state = EXCLICK_AUTHOR_DRAG;
  DisplayObject* object = exobj_find_object(g_exclick.object.icon, g_exclick.object.role);
  if (!object) return;
  g_exclick.start = object->bounds;
  Point centre{};
  rect_get_center(object->bounds, &centre);
  g_exclick.offset = {centre.x - g_exclick.down.x, centre.y - g_exclick.down.y};
  dmlist_unlock(dispobj_presentation_list());
}

void exclick_end_author_drag() {
  DisplayObject* object = exobj_find_object(g_exclick.object.icon, g_exclick.object.role);
  if (!object) return;
  // Moves keep the extended bounds at the last step; the undo goes back to
  // where the drag began.
  object->extended_bounds = g_exclick.start;
  exsim_note_object_moved(object);
  dispobj_send(object, DM_MOVED, nullptr);
  dmlist_unlock(dispobj_presentation_list());
}

// --- The press's outcomes.

// A click that matched: with auto highlight the area is inverted until the
// mouse up; else the match is taken now.
void exclick_matched(const ExjudgeResult& result) {
  if (result.highlight) {
    ExclickHighlight& h = g_exclick.highlight;
    h.matched = result.response;
    h.highlight = result.highlight;
    if (node_get_response_type(result.highlight) == EXANSWER_CLICK_OBJECT && g_exclick.object.icon) {
      exobj_get_object_rect(g_exclick.object.icon, g_exclick.object.role, &h.area);
    } else {
      exanswer_get_response_rect(result.highlight, &h.area);
    }
    h.inside = true;
    exclick_invert(h.area);
    extask_set_running(0);
    g_exclick.state = EXCLICK_HIGHLIGHT;
    exclick_take_mouse();
    return;
  }
  if (node_get_response_type(result.response) == EXANSWER_CLICK_OBJECT) exclick_set_object_matched(g_exclick.object.icon);
  exques_take_match(result.response, 1);
}

void exclick_highlight_up() {
  ExclickHighlight& h = g_exclick.highlight;
  if (!h.inside) {
    extask_set_running(1);
    return;
  }
  const uint32_t held = clk_get_milliseconds() - g_exclick_record.ticks;
  if (held < kExclickHighlightMs) clk_sleep(kExclickHighlightMs - held);
  exclick_invert(h.area);
  extask_set_running(1);
  if (node_get_response_type(h.highlight) == EXANSWER_CLICK_OBJECT) exclick_set_object_matched(g_exclick.object.icon);
  exques_take_match(h.matched, 1);
}

// A double click nothing took opens the object's icon for editing.
void exclick_open_for_editing() {
  exmotion_end_drag();
  const NodeId icon = g_exclick.object.icon;
  exclick_set_button_masks(icon, kExclickButtonPassMask);
  pwin_release_capture();
  if (icon) engine_hooks.wind_a_open(engine_hooks.wind_a_kind_for_icon(node_get_type(icon)), icon, 0);
}

// A click on nothing goes to the icon the kernel waits at, else ends a
// pause without a Continue button.
void exclick_post_click() {
  uint8_t record[EXCLICK_RECORD_SIZE] = {};
  rmfmt_put32(record, static_cast<uint32_t>(g_exclick_record.point.x));
  rmfmt_put32(record + 4, static_cast<uint32_t>(g_exclick_record.point.y));
  rmfmt_put32(record + 8, g_exclick_record.ticks);
  rmfmt_put16(record + 12, static_cast<uint16_t>(g_exclick_record.double_click));
  if (exkernel_post_event(record, 0)) return;
  exkernel_continue_paused(0);
}

}  // namespace

void exclick_set_object_matched(NodeId icon) {
  // Stored directly: the variable is asked of an interaction, and the
  // write path stores nothing while none is current.
  char title[kExclickTitleSize];
  exclick_title_of(icon, title);
  ScriptValue value;
  eval_make_string(&value, title);
  exvar_set_temporary(kExclickObjectMatched, &value);
  eval_free_value(&value);
  extrig_fire_now(kExclickTriggerVariable, static_cast<uint32_t>(kExclickObjectMatched));
}

int32_t exclick_is_idle() { return g_exclick.state == EXCLICK_IDLE ? 1 : 0; }

void exclick_mouse_down(int32_t x, int32_t y, int32_t double_click) {
  extrace_event("click down %d %d double %d", x, y, double_click);
  g_exclick_after = ExclickAfter{};
  if (g_exclick.state != EXCLICK_IDLE) exclick_mouse_up(x, y);
  g_exclick_button_down = true;
  g_exclick = ExclickTracking{};
  g_exclick.down = {x, y};
  g_exclick_record = ExclickRecord{{x, y}, clk_get_milliseconds(), double_click ? 1 : 0};
  exclick_set_text(kExclickObjectClicked, "");
  exclick_set_text(kExclickWordClicked, "");
  exclick_set_text(kExclickLineClicked, "");

  ExObjectIdentity& who = g_exclick.object;
  exobj_hit_test(g_exclick.down, &who);
  if (who.icon) {
    exclick_set_title(kExclickObjectClicked, who.icon);
    exclick_set_title(kExclickLastObjectClicked, who.icon);
    if (exclick_send(who, DM_MOUSE_DOWN, x, y, double_click)) {
      g_exclick.state = EXCLICK_OBJECT_TRACKS;
      exclick_take_mouse();
      return;
    }
  }
  ResponseEvent event;
  event.kind = EXJUDGE_EVENT_CLICK;
  event.x = x;
  event.y = y;
  event.double_click = double_click ? 1 : 0;
  event.object = who.icon;
  event.role = who.role;
  ExjudgeResult result;
  if (exjudge_judge_event(event, &result)) {
    exclick_matched(result);
    return;
  }
  if (double_click) {
    exclick_open_for_editing();
    return;
  }
  if (who.icon && who.role == EXOBJ_ROLE_RESPONSE) return;
  const uint32_t run_state = who.icon ? exdata_get_word(who.icon) : 0;
  if (who.icon && exobj_role_is_movable(who.role) && (run_state & EXDATA_MOVABLE)) {
    exclick_start_learner_drag();
  } else if (who.icon && (run_state & EXDATA_REPOSITION)) {
    g_exclick.state = EXCLICK_AUTHOR_PRESS;
  } else {
    g_exclick.state = EXCLICK_PRESS_ON_NOTHING;
  }
  exclick_take_mouse();
}

void exclick_mouse_move(int32_t x, int32_t y) {
  extrace_event("click move %d %d", x, y);
  switch (g_exclick.state) {
    case EXCLICK_IDLE: {
      const Point point{x, y};
      excurs_update(&point, 1, 1);
      break;
    }
    case EXCLICK_OBJECT_TRACKS: exclick_send(g_exclick.object, DM_MOUSE_MOVED, x, y, 0); break;
    case EXCLICK_HIGHLIGHT: {
      ExclickHighlight& h = g_exclick.highlight;
      const bool inside = exclick_point_in(h.area, x, y);
      if (inside != h.inside) {
        exclick_invert(h.area);
        h.inside = inside;
      }
      break;
    }
    case EXCLICK_AUTHOR_PRESS:
      if (exclick_distance2(x, y) >= kExclickDragStart) exclick_start_author_drag();
      break;
    case EXCLICK_LEARNER_DRAG:
    case EXCLICK_CAPTURE_ARGUMENT: exmotion_drag_to(x, y); break;
    case EXCLICK_CAPTURE_POINT:
      if (g_exclick.move_routine) g_exclick.move_routine(x, y);
      break;
    case EXCLICK_PRESS_ON_NOTHING:
      if (exclick_distance2(x, y) > kExclickDragStart) g_exclick.state = EXCLICK_IDLE;
      break;
    default: break;
  }
  if (g_exclick.state == EXCLICK_AUTHOR_DRAG) {
    exanim_move_object_to(g_exclick.object.icon, g_exclick.object.role, x + g_exclick.offset.x,
                          y + g_exclick.offset.y, 0);
  }
}

void exclick_mouse_up(int32_t x, int32_t y) {
  extrace_event("click up %d %d", x, y);
  g_exclick_button_down = false;
  pwin_release_capture();
  // The state is idle before the end routines run, so that they may start
  // a new tracking.
  const ExclickTracking ended = g_exclick;
  g_exclick.state = EXCLICK_IDLE;
  switch (ended.state) {
    case EXCLICK_OBJECT_TRACKS: {
      exclick_send(ended.object, DM_MOUSE_UP, x, y, 0);
      const ExclickAfter after = g_exclick_after;
      g_exclick_after = ExclickAfter{};
      if (after.routine) after.routine(after.first, after.second);
      break;
    }
    case EXCLICK_HIGHLIGHT: exclick_highlight_up(); break;
    case EXCLICK_LEARNER_DRAG: exclick_end_learner_drag(); break;
    case EXCLICK_AUTHOR_DRAG: exclick_end_author_drag(); break;
    case EXCLICK_CAPTURE_ARGUMENT:
      exmotion_end_drag();
      if (ended.argument_end) ended.argument_end(ended.argument);
      break;
    case EXCLICK_CAPTURE_POINT:
      if (ended.point_end) ended.point_end(x, y);
      break;
    case EXCLICK_PRESS_ON_NOTHING: exclick_post_click(); break;
    default: break;
  }
}

void exclick_other_button(uint32_t message, int32_t x, int32_t y) {
  extrace_event("click other %u %d %d", message, x, y);
  uint32_t object_message = 0;
  switch (message) {
    case MSG_RBUTTONDOWN: object_message = 51; break;
    case MSG_RBUTTONUP: object_message = 52; break;
    case MSG_MBUTTONDOWN: object_message = 53; break;
    case MSG_MBUTTONUP: object_message = 54; break;
    case MSG_RBUTTONDBLCLK: object_message = 55; break;
    case MSG_MBUTTONDBLCLK: object_message = 56; break;
    default: return;
  }
  ExObjectIdentity who{};
  exobj_hit_test(Point{x, y}, &who);
  exclick_send(who, object_message, x, y, 0);
}

void exclick_capture(ExclickPointRoutine routine, ExclickPointRoutine end) {
  g_exclick.state = EXCLICK_CAPTURE_POINT;
  g_exclick.move_routine = routine;
  g_exclick.point_end = end;
  exclick_take_mouse();
}

void exclick_capture_point(int32_t x, int32_t y, ExclickEndRoutine end, int32_t argument) {
  g_exclick.state = EXCLICK_CAPTURE_ARGUMENT;
  g_exclick.down = {x, y};
  g_exclick.argument_end = end;
  g_exclick.argument = argument;
  exclick_take_mouse();
}

void exclick_after_tracking(ExclickAfterRoutine routine, int32_t first, int32_t second) {
  g_exclick_after = ExclickAfter{routine, first, second};
}

int32_t exclick_get_click(Point* point, uint32_t* ticks) {
  if (point) *point = g_exclick_record.point;
  if (ticks) *ticks = g_exclick_record.ticks;
  return g_exclick_record.double_click;
}

int32_t exclick_button_down() { return g_exclick_button_down ? 1 : 0; }

void exclick_forget_click() { g_exclick_record = ExclickRecord{}; }

void exclick_reset() {
  g_exclick_button_down = false;
  g_exclick = ExclickTracking{};
  g_exclick_record = ExclickRecord{};
  g_exclick_after = ExclickAfter{};
}

namespace {
// The click record: ClickX, ClickY, DoubleClick, and ClickSeconds, the
// seconds since the last left press on the presentation.
int32_t exclick_provide(VarId id, NodeId, ScriptValue* value) {
  switch (id) {
    case kExclickClickX: eval_make_integer(g_exclick_record.point.x, value); return 1;
    case kExclickClickY: eval_make_integer(g_exclick_record.point.y, value); return 1;
    case kExclickDoubleClick: eval_make_integer(g_exclick_record.double_click, value); return 1;
    case kExclickClickSeconds:
      eval_make_real((clk_get_milliseconds() - g_exclick_record.ticks) / 1000.0, value);
      return 1;
    default: return 0;
  }
}
}  // namespace

void exclick_register_variables() { sysvar_register_own_provider(SysvarProvider{exclick_provide, nullptr, 0}); }
