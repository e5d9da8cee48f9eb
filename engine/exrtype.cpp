// The response-type handlers; see exrtype.h.
#include "engine/exrtype.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/clk.h"
#include "engine/exanim.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exhotkey.h"
#include "engine/exkernel.h"
#include "engine/exmark.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "script/matchtx.h"
#include "engine/task.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "script/eval.h"

namespace {

// The role number under which a response's own display object is found; the push button is created
// with it, and a changed area is applied to the object that has it.
constexpr int16_t kAreaRole = 1;
constexpr uint16_t kTriggerLogical = 0x80;
// Set in the flags of the condition's trigger while the response is held and cleared at re-arming;
// the other flag bits are kept.
constexpr uint16_t kTriggerSuspended = 0x40;
constexpr int32_t kTitleSize = 412;
// A put-back runs the timed tasks until the object stops moving, but never
// longer than its motion's time and this margin on the clock.
constexpr int32_t kPutBackTime = 1500;
constexpr uint32_t kPutBackMargin = 1000;

// Objects moved onto a target area that matches any object, remembered for
// the move after the match.
std::map<NodeId, std::pair<NodeId, int16_t>> g_moved_objects;
// Non-zero only while exrtype_update_area runs. It is one guard for all responses: an area
// expression that asks for an area gets the stored one or none, and starts no second computation.
NodeId g_computing = 0;  // the response whose area is being computed

// Limits a value to -32768 ... 32767, so that the later sums left + width and top + height cannot
// overflow 32 bits.
int32_t clamp16(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

bool is_perpetual(NodeId response) { return node_get_attr(response, NODE_ATTR_PERPETUAL) != 0; }
bool is_calculated(NodeId response) { return node_get_response_area_flag(response) != 0; }
// The left and top edges belong to the rectangle, the right and bottom edges do not: with left 10
// and right 20, x = 19 is inside and x = 20 is outside. An empty rectangle holds no point.
bool point_in(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The computed rectangle of a calculated area.
Rect compute_area(NodeId response) {
  Rect stored{0, 0, 0, 0};
  node_get_response_rect(response, &stored);
  // Left, top and width are read at consecutive property numbers, each with the matching side of
  // the stored rectangle as its fallback, so a response may calculate only some of them.
  const int32_t left = clamp16(exeval_get_integer(response, NODE_PROP_RESPONSE_AREA_LEFT, stored.left));
  const int32_t top = clamp16(exeval_get_integer(response, NODE_PROP_RESPONSE_AREA_LEFT + 1, stored.top));
  const int32_t width = clamp16(exeval_get_integer(response, NODE_PROP_RESPONSE_AREA_LEFT + 2, stored.right - stored.left));
  const int32_t height = clamp16(exeval_get_integer(response, NODE_PROP_RESPONSE_AREA_HEIGHT, stored.bottom - stored.top));
  Rect r;
  r.left = std::clamp(left, -1000, 2000);
  r.top = std::clamp(top, -1000, 2000);
  // The far edges are added up from the unclamped left and top, then clamped, then kept from
  // falling below the near edges. Left 1900 with width 300 gives 1900 ... 2000; left -1500 with
  // width 600 gives -1000 ... -900; left 100 with width -50 gives 100 ... 100, an empty area.
  r.right = std::max(std::clamp(left + width, -1000, 2000), r.left);
  r.bottom = std::max(std::clamp(top + height, -1000, 2000), r.top);
  return r;
}

// The area step of arming and re-arming: a calculated area is computed,
// and on arming its properties get triggers.
void area_step(NodeId response, bool arming) {
  // A fixed area is read from the node whenever it is needed, so it has nothing to compute or to
  // watch.
  if (!is_calculated(response)) return;
  exrtype_update_area(response);
  if (!arming) return;
  // Relies on the area properties being numbered without gaps from left to height. Re-arming
  // returns before this loop, so the triggers are registered at arming only.
  for (uint16_t p = NODE_PROP_RESPONSE_AREA_LEFT; p <= NODE_PROP_RESPONSE_AREA_HEIGHT; ++p) {
    extrig_register(EXANSWER_TRIGGER_ACTION, response, static_cast<int16_t>(p), 0);
  }
}

// Calls visit(icon, role) for each entry of an object list until it
// answers true; true when one did.
template <typename Visit>
bool visit_objects(NodeId response, uint16_t property, Visit visit) {
  // Shared by the searches below, which differ only in their visit. The order of the list decides
  // which object is found when several would do, and a missing property counts as an empty list.
  uint16_t length = 0;
  const uint8_t* bytes = ndgroup_find_prop(response, property, &length);
  if (!bytes) return false;
  // Copied first: a visit may store properties and move the chunk.
  std::vector<uint8_t> list(bytes, bytes + length);
  const int32_t world = ndworld_node_world(response);
  // An entry is four bytes, a 16-bit icon index and a 16-bit role. Leftover bytes at the end are
  // ignored: a list of 10 bytes gives two entries.
  for (size_t at = 0; at + 4 <= list.size(); at += 4) {
    const auto index = static_cast<int16_t>(rmfmt_get16(list.data() + at));
    const auto role = static_cast<int16_t>(rmfmt_get16(list.data() + at + 2));
    // An index of zero or below names no icon; the walk goes on with the next entry.
    if (index <= 0) continue;
    // The list stores only an index, which is joined with the response's own world to make the
    // node id, so it can name only icons of that world.
    if (visit(ndworld_node(world, static_cast<uint32_t>(index)), role)) return true;
  }
  return false;
}

// Adds the response's area to the cursor areas, but only when it has a cursor of its own or
// matches by the cursor's entering the area.
void add_cursor_area(NodeId response, ResponseMessage* message) {
  // The argument may be null. The const is cast away because the counter in the broadcast's
  // context is raised here, which every later response of the same broadcast sees.
  auto* context = static_cast<ExanswerBroadcast*>(const_cast<void*>(message->argument));
  const bool custom = node_get_attr(response, NODE_ATTR_RESPONSE_CURSOR) != 0;
  const bool in_area = node_get_attr(response, NODE_ATTR_CURSOR_IN_AREA) != 0;
  if (!custom && !in_area) return;
  // A perpetual response that was armed already keeps the area it has; adding it again would also
  // use up a position.
  if (context && context->was_perpetual_armed && excurs_has_area(response)) return;
  // Positions count from 1 over the whole broadcast, so the third area added gets 3. Without a
  // context the area gets position 1.
  const int32_t position = context ? ++context->cursor_areas_added : 1;
  // Bit 1 stands for the custom cursor and bit 2 for matching in the area; a response with both
  // passes 3.
  excurs_add_area(response, position, (custom ? 1 : 0) | (in_area ? 2 : 0));
}

// The parts click areas and click objects share: every code but judging.
int32_t area_response(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_ARM:
      area_step(response, true);
      add_cursor_area(response, message);
      return 1;
    // Undoes arming: the cursor area and the stored rectangle go, and so do the triggers that
    // area_step registered. With the rectangle forgotten, the next arming computes and stores a
    // calculated area afresh.
    case EXANSWER_DISARM:
      excurs_remove_area(response);
      excurs_forget_area(response);
      extrig_unregister_action(response, EXANSWER_TRIGGER_ACTION);
      return 1;
    case EXANSWER_HOLD:
      // A perpetual response stays live while the others are held, so its area is not disabled.
      if (!is_perpetual(response)) excurs_set_enabled(response, 0);
      return 1;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
      excurs_set_enabled(response, 1);
      area_step(response, false);
      return 1;
    case EXANSWER_BECAME_ACTIVE:
    case EXANSWER_BECAME_INACTIVE:
      excurs_set_active(response, message->code == EXANSWER_BECAME_ACTIVE);
      excurs_update(nullptr, 1, 1);
      return 1;
    case EXANSWER_AREA_CHANGED: area_step(response, false); return 1;
    default: return 1;
  }
}

// True when this click cannot be the match: the response waits for the cursor instead, or it wants
// a double click and this was a single one. The judging code then answers 0.
bool wants_cursor_or_double(NodeId response, const ResponseEvent& event) {
  if (node_get_attr(response, NODE_ATTR_CURSOR_IN_AREA)) return true;
  return node_get_attr(response, NODE_ATTR_DOUBLE_CLICK) && !event.double_click;
}

int32_t click_area(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_JUDGE: {
      if (wants_cursor_or_double(response, message->event)) return 0;
      Rect area;
      // A calculated area may have no rectangle to give while another one is being computed; that
      // counts as no match, as does an empty area.
      if (!exrtype_area(response, &area) || rect_is_empty(area)) return 0;
      return point_in(area, message->event.x, message->event.y) ? 1 : 0;
    }
    case EXANSWER_SHOW_AREA: exbutton_create_outline(response); return 1;
    default: return area_response(response, message);
  }
}

bool has_object_on_screen(NodeId response, uint16_t property) {
  NodeId icon = 0;
  int16_t role = 0;
  return exrtype_first_object_on_screen(response, property, &icon, &role) != 0;
}

int32_t click_object(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_DISARM:
      // The bit makes the query for completeness below answer 1 by itself, so it must not outlast
      // the arming.
      exdata_clear_bits(response, EXDATA_OPENED_EMPTY);
      return area_response(response, message);
    case EXANSWER_JUDGE:
      if (wants_cursor_or_double(response, message->event)) return 0;
      // The icon and the role must both match an entry; another display object of the same icon is
      // not a match.
      return exrtype_lists_object(response, EXANSWER_WATCHED_OBJECTS, message->event.object, message->event.role);
    case EXANSWER_SHOW_AREA: return 1;
    case EXANSWER_QUERY_COMPLETE:
      // Complete when the bit is set, or when at least one of the watched objects is on the
      // screen; the others may be missing.
      return (exdata_get_word(response) & EXDATA_OPENED_EMPTY) ||
                     has_object_on_screen(response, EXANSWER_WATCHED_OBJECTS)
                 ? 1
                 : 0;
    default: return area_response(response, message);
  }
}

// Where the object goes back to: the centre it has at the place its
// display is stored at, or where it is when no place is stored.
bool start_centre(NodeId icon, int16_t role, Point* centre) {
  Rect bounds;
  if (!exobj_get_object_rect(icon, role, &bounds)) return false;
  Point top_left;
  if (!exdisp_get_stored_position(icon, &top_left)) {
    rect_get_center(bounds, centre);
    return true;
  }
  // The size comes from the object as it is now and the place from the stored position: an object
  // of 40 by 20 stored at (100, 50) has its centre at (120, 60).
  centre->x = top_left.x + (bounds.right - bounds.left) / 2;
  centre->y = top_left.y + (bounds.bottom - bounds.top) / 2;
  return true;
}

bool object_moving(NodeId icon, int16_t role) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return false;
  const EngineObjectTail* tail = exobj_tail(object);
  const bool moving = tail && (tail->timing_flag != 0 || tail->motion_state == EXANIM_MOVING);
  // A found object comes with the presentation list locked, so the tail is read first and the lock
  // given back after. The return for a missing object above needs no unlock.
  dmlist_unlock(dispobj_presentation_list());
  return moving;
}

// Puts the object back where it started and lets it get there. The wait
// ends when the object stops moving, is erased, the run is frozen, or the
// motion's time and a margin have passed.
void put_back(NodeId icon, int16_t role) {
  Point start;
  // An object without a rectangle has no place to go back to, and nothing is moved.
  if (!start_centre(icon, role, &start)) return;
  exanim_move_object_to(icon, role, start.x, start.y, kPutBackTime);
  const uint32_t began = clk_get_milliseconds();
  // The object is looked up anew on each pass, since a task may have erased it. The unsigned
  // subtraction gives the right elapsed time even when the millisecond clock wraps; the limit is
  // 1500 + 1000 = 2500 ms.
  while (object_moving(icon, role) && !exkernel_is_frozen() &&
         clk_get_milliseconds() - began < static_cast<uint32_t>(kPutBackTime) + kPutBackMargin) {
    // The caller is held in this loop, so the tasks and the screen must be served from here, or
    // the motion would not advance. Other tasks run too, so state read before the loop may have
    // changed after it.
    task_run_all();
    exwind_update_screen();
  }
}

void after_match_move(NodeId response) {
  NodeId icon = 0;
  int16_t role = 0;
  const auto remembered = g_moved_objects.find(response);
  // A response that matches any object has no list entry to go by, so it uses the object that
  // judging remembered. Otherwise the first usable entry of the movable objects is taken.
  if (node_get_attr(response, NODE_ATTR_MATCH_ANY_OBJECT)) {
    if (remembered == g_moved_objects.end()) return;
    icon = remembered->second.first;
    role = remembered->second.second;
  } else if (!visit_objects(response, EXANSWER_MOVABLE_OBJECTS, [&](NodeId i, int16_t r) {
               icon = i;
               role = r;
               return true;
             })) {
    return;
  }
  // 1 sends the object back to where it started and waits for it, 2 centres it on the target area
  // with a motion time of 0, and other values leave it where it was dropped.
  switch (node_get_attr(response, NODE_ATTR_AFTER_MATCH)) {
    case 1: put_back(icon, role); break;
    case 2: {
      Rect area;
      if (!exrtype_area(response, &area)) break;
      Point centre;
      rect_get_center(area, &centre);
      exanim_move_object_to(icon, role, centre.x, centre.y, 0);
      break;
    }
    default: break;
  }
}

int32_t target_area(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_ARM:
      exdata_set_bits(response, EXDATA_ARMED);
      area_step(response, true);
      return 1;
    case EXANSWER_DISARM:
      excurs_forget_area(response);
      exdata_clear_bits(response, EXDATA_OPENED_EMPTY);
      extrig_unregister_action(response, EXANSWER_TRIGGER_ACTION);
      // The remembered object serves one arming only; without this a later move could act on an
      // object from an earlier one.
      g_moved_objects.erase(response);
      return 1;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
    case EXANSWER_AREA_CHANGED: area_step(response, false); return 1;
    case EXANSWER_JUDGE: {
      const ResponseEvent& event = message->event;
      Rect area;
      // The test uses the drop point of the event, not the x and y that click areas use.
      if (!exrtype_area(response, &area) || !point_in(area, event.drop_x, event.drop_y)) return 0;
      if (node_get_attr(response, NODE_ATTR_MATCH_ANY_OBJECT)) {
        // A later drop replaces the earlier one, so the move after the match acts on the object
        // judged last.
        g_moved_objects[response] = {event.object, event.role};
        return 1;
      }
      NodeId icon = 0;
      int16_t role = 0;
      // Only the first listed object that is on the screen can match. With A and B listed and both
      // shown, dropping B answers 0; once A is gone, B is the one that counts.
      return exrtype_first_object_on_screen(response, EXANSWER_MOVABLE_OBJECTS, &icon, &role) &&
                     icon == event.object && role == event.role
                 ? 1
                 : 0;
    }
    case EXANSWER_SHOW_AREA: exbutton_create_outline(response); return 1;
    case EXANSWER_MATCHED: after_match_move(response); return 1;
    case EXANSWER_QUERY_COMPLETE:
      return (exdata_get_word(response) & EXDATA_OPENED_EMPTY) || node_get_attr(response, NODE_ATTR_MATCH_ANY_OBJECT) ||
                     has_object_on_screen(response, EXANSWER_MOVABLE_OBJECTS)
                 ? 1
                 : 0;
    default: return 1;
  }
}

// True when a change of the active state should show in the menu at once: the response is an armed
// perpetual one, or its interaction is the current icon and the kernel is waiting there.
bool serves_waiting(NodeId response, NodeId interaction) {
  return exanswer_is_perpetual_armed(response) ||
         (interaction == exkernel_current_icon() && exkernel_state() == EXKERNEL_WAITING);
}

int32_t menu(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_ARM:
      exdata_set_bits(response, EXDATA_ARMED);
      extrig_register(EXANSWER_TRIGGER_ACTION, response, NODE_PROP_ACTIVE_IF, kTriggerLogical);
      return 1;
    case EXANSWER_DISARM: extrig_unregister_action(response, EXANSWER_TRIGGER_ACTION); return 1;
    case EXANSWER_HOLD: exmenu_enable_response_item(response, 0); return 1;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
      // An inactive response keeps its item disabled through re-arming; the trigger on its
      // condition reports when it becomes active.
      if (exanswer_is_active(response)) exmenu_enable_response_item(response, 1);
      return 1;
    case EXANSWER_BECAME_ACTIVE:
    case EXANSWER_BECAME_INACTIVE:
      if (serves_waiting(response, node_get_parent(response))) {
        exmenu_enable_response_item(response, message->code == EXANSWER_BECAME_ACTIVE);
      }
      return 1;
    case EXANSWER_JUDGE: return message->event.response == response ? 1 : 0;
    default: return 1;
  }
}

int32_t keypress(NodeId response, ResponseMessage* message) {
  // Key responses keep nothing between events: judging compares the key, and every other code is
  // answered with 1.
  if (message->code != EXANSWER_JUDGE) return 1;
  return exhotkey_response_has_key(message->event.key, response) ? 1 : 0;
}

void set_armed_bit(NodeId response, int32_t on) {
  if (on) {
    exdata_set_bits(response, EXDATA_ARMED);
  } else {
    exdata_clear_bits(response, EXDATA_ARMED);
  }
}

// Used at arming, and at re-arming when the button is gone. The armed bit follows the active
// state, so an inactive button is created without it.
void create_button(NodeId response) {
  const int32_t active = exanswer_is_active(response);
  exbutton_create(response, kAreaRole, active);
  set_armed_bit(response, active);
  extrig_register(EXANSWER_TRIGGER_ACTION, response, NODE_PROP_ACTIVE_IF, kTriggerLogical);
}

int32_t push_button(NodeId response, ResponseMessage* message) {
  int32_t answer = 1;
  switch (message->code) {
    case EXANSWER_ARM: create_button(response); break;
    case EXANSWER_DISARM:
    case EXANSWER_ERASE_EACH:
      exobj_erase_object(response, kAreaRole);
      excurs_forget_area(response);
      exdata_clear_bits(response, EXDATA_ARMED);
      break;
    case EXANSWER_HOLD:
      // The button of a perpetual response stays usable while the others are held.
      if (!is_perpetual(response)) exbutton_set_armed(response, 0);
      break;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
      // A button still on the screen is only armed again; one that was erased, for example by the
      // erase code above, has to be created anew.
      if (exobj_has_object(response, kAreaRole)) {
        exbutton_set_armed(response, 1);
      } else {
        create_button(response);
      }
      area_step(response, false);
      break;
    case EXANSWER_BECAME_ACTIVE:
    case EXANSWER_BECAME_INACTIVE:
      exbutton_set_enabled(response, message->code == EXANSWER_BECAME_ACTIVE);
      set_armed_bit(response, message->code == EXANSWER_BECAME_ACTIVE);
      break;
    case EXANSWER_JUDGE: answer = message->event.response == response ? 1 : 0; break;
    case EXANSWER_SHOW_AREA: exbutton_set_enabled(response, 1); break;
    case EXANSWER_AREA_CHANGED: area_step(response, false); break;
    default: break;
  }
  // These three codes make the button appear or vanish, possibly under a resting mouse, so a
  // response with its own cursor has the cursor worked out again. This comes after the switch so
  // that the button is already in its new state.
  const int32_t code = message->code;
  if ((code == EXANSWER_ARM || code == EXANSWER_DISARM || code == EXANSWER_ERASE_EACH) &&
      node_get_attr(response, NODE_ATTR_RESPONSE_CURSOR)) {
    excurs_update(nullptr, 1, 0);
  }
  return answer;
}

// Conditional responses that match by themselves: the task of "when true"
// looks at the condition at every pass.
int32_t conditional_task(NodeId response, int32_t) {
  // Answers 1 while the condition is false, to be asked again, and 0 once the match has been
  // taken.
  if (!exeval_get_truth(response, NODE_PROP_CONDITION, 0)) return 1;
  exques_take_match(response, 0);
  return 0;
}

// Keeps the truth last seen as the last value of the condition's trigger, the baseline that
// re-arming compares with.
void store_condition(NodeId response, int32_t value) {
  ScriptValue stored;
  eval_make_integer(value, &stored);
  extrig_set_last_value(response, static_cast<int16_t>(NODE_PROP_CONDITION), &stored);
}

int32_t stored_condition(NodeId response) {
  ScriptValue stored;
  // No stored value counts as false, so a condition that is true at re-arming is then treated as
  // newly true.
  if (!extrig_get_last_value(response, static_cast<int16_t>(NODE_PROP_CONDITION), &stored)) return 0;
  const int32_t truth = eval_truth(&stored);
  // The value read belongs to this function, which frees it after taking its truth.
  eval_free_value(&stored);
  return truth;
}

void set_trigger_hold(NodeId response, bool hold) {
  const auto property = static_cast<int16_t>(NODE_PROP_CONDITION);
  const uint16_t flags = extrig_get_flags(response, property);
  extrig_set_flags(response, property,
                   hold ? static_cast<uint16_t>(flags | kTriggerSuspended)
                        : static_cast<uint16_t>(flags & ~kTriggerSuspended));
}

void auto_match(NodeId response, int32_t code) {
  // Mode 1 looks at the condition from a task; mode 2 waits for a trigger to report a change. In
  // any other mode the condition is looked at only when the interaction judges.
  switch (exrtype_auto_match_mode(response)) {
    case 1:
      if (code == EXANSWER_ARM) {
        extask_set_kind_routine(EXTASK_CONDITIONAL, conditional_task);
        extask_add(EXTASK_CONDITIONAL, response, 0, 0);
      } else if (code == EXANSWER_DISARM || code == EXANSWER_HOLD || code == EXANSWER_ERASE_EACH) {
        extask_remove(EXTASK_CONDITIONAL, response, 0);
      }
      break;
    case 2: {
      const auto property = static_cast<int16_t>(NODE_PROP_CONDITION);
      if (code == EXANSWER_ARM) {
        extrig_register(EXANSWER_TRIGGER_ACTION, response, property, kTriggerLogical);
        // The present truth is stored as the baseline, so a condition already true at arming is
        // not taken for a change.
        store_condition(response, exeval_get_truth(response, NODE_PROP_CONDITION, 0));
      } else if (code == EXANSWER_REARM || code == EXANSWER_REARM_AFTER_PAUSE) {
        // Compares the truth from before the hold with the present one. False then true stores 0
        // and marks the trigger pending, so the change that fell into the hold is still reported.
        // True then false only stores the new truth, and an unchanged condition needs nothing.
        const int32_t was = stored_condition(response);
        set_trigger_hold(response, false);
        const int32_t now = exeval_get_truth(response, NODE_PROP_CONDITION, 0);
        if (!was && now) {
          store_condition(response, 0);
          extrig_mark_pending(response, property);
        } else if (was != now) {
          store_condition(response, now);
        }
      } else if (code == EXANSWER_HOLD) {
        set_trigger_hold(response, true);
      } else if (code == EXANSWER_DISARM || code == EXANSWER_ERASE_EACH) {
        extrig_unregister_action(response, EXANSWER_TRIGGER_ACTION);
      }
      break;
    }
    default: break;
  }
}

int32_t conditional(NodeId response, ResponseMessage* message) {
  switch (message->code) {
    case EXANSWER_ARM:
      exdata_set_bits(response, EXDATA_ARMED);
      auto_match(response, message->code);
      return 1;
    case EXANSWER_DISARM:
    case EXANSWER_HOLD:
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
    case EXANSWER_ERASE_EACH: auto_match(response, message->code); return 1;
    case EXANSWER_JUDGE: return exeval_get_truth(response, NODE_PROP_CONDITION, 0);
    case EXANSWER_CONDITION_CHANGED: {
      const auto* value = static_cast<const ScriptValue*>(message->argument);
      // The copy is there because eval_truth takes a value it may write to, while the message's
      // value is const. It is not freed here, since its contents remain the sender's.
      ScriptValue copy = value ? *value : ScriptValue{};
      if (value && eval_truth(&copy)) exques_take_match(response, 0);
      return 1;
    }
    default: return 1;
  }
}

int32_t limit_milliseconds(NodeId response) {
  const double seconds = exeval_get_real(response, NODE_PROP_RESPONSE_TIME_LIMIT, 0.0);
  // Seconds become whole milliseconds: 2.5 gives 2500. A negative limit becomes 0, and a very long
  // one stops at the largest 32-bit value, about 24.8 days, instead of overflowing.
  return static_cast<int32_t>(std::clamp(seconds * 1000.0, 0.0, static_cast<double>(INT32_MAX)));
}

void start_clock(NodeId response) {
  exclock_create(response, limit_milliseconds(response), node_get_attr(response, NODE_ATTR_SHOW_TIME_REMAINING), 1);
}

int32_t time_limit(NodeId response, ResponseMessage* message) {
  const int32_t mode = node_get_attr(response, NODE_ATTR_TIME_INTERRUPTION);
  const bool each_try = node_get_attr(response, NODE_ATTR_RESTART_EACH_TRY) != 0;
  switch (message->code) {
    case EXANSWER_ARM:
      exdata_set_bits(response, EXDATA_ARMED);
      start_clock(response);
      return 1;
    case EXANSWER_DISARM: exclock_erase(response); return 1;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
      if (each_try && exclock_exists(response)) {
        // The limit is evaluated again on each restart, so a limit given by a variable may differ
        // from try to try.
        exclock_restart(response, limit_milliseconds(response), 0);
      } else {
        exdata_set_bits(response, EXDATA_ARMED);
        start_clock(response);
      }
      return 1;
    // A time limit that runs out matches only while the response is active; the answer goes both
    // into the message and back to the caller.
    case EXANSWER_MATCHED: message->result = exanswer_is_active(response); return message->result;
    case EXANSWER_INTERRUPTED:
      // In mode 0 the clock runs on through the interruption, which is why resuming does nothing
      // for it either.
      if (mode >= 1) exclock_pause(response);
      return 1;
    case EXANSWER_RESUMED:
      if (mode == 1) {
        // Mode 1 continues with the time that was left; the modes from 2 up resume and then
        // restart with a newly evaluated limit.
        exclock_resume(response);
      } else if (mode >= 2) {
        exclock_resume(response);
        exclock_restart(response, limit_milliseconds(response), mode == 3 && !each_try ? 1 : 0);
      }
      return 1;
    default: return 1;
  }
}

int32_t tries_limit(NodeId response, ResponseMessage* message) {
  if (message->code != EXANSWER_JUDGE) return 1;
  const uint32_t visits = (exdata_get_word(response) & EXDATA_VISITS_MASK) >> EXDATA_VISITS_SHIFT;
  // A tries limit matches once: after the response has been visited it steps aside, or each
  // further try would match it again.
  if (visits != 0) return 0;
  const int32_t maximum = exeval_get_integer(response, NODE_PROP_MAXIMUM_TRIES, 0);
  // A maximum of 3 matches when the count has reached 3 or has passed it. With no maximum set, the
  // fallback 0 is met at once.
  return exbrdata_get_count(message->interaction) >= maximum ? 1 : 0;
}

int32_t text_entry(NodeId response, ResponseMessage* message) {
  if (message->code != EXANSWER_JUDGE) return 1;
  const char* text = message->event.text ? message->event.text : "";
  if (!*text) {
    // An empty entry matches only "any entry", and not even that when the
    // interaction ignores empty entries.
    if (node_get_attr(message->interaction, NODE_ATTR_IGNORE_EMPTY_ENTRY)) return 0;
    return node_get_attr(response, NODE_ATTR_TEXT_MATCH) ? 1 : 0;
  }
  // From here the entry is not empty, so "any entry" matches without looking at the title.
  if (node_get_attr(response, NODE_ATTR_TEXT_MATCH)) return 1;
  char title[kTitleSize];
  node_get_title(response, title, sizeof title);
  MatchtxResponse pattern;
  pattern.title = title;
  pattern.options = static_cast<uint8_t>(node_get_attr(response, NODE_ATTR_TEXT_OPTIONS));
  pattern.minimum = exeval_get_integer(response, NODE_PROP_MINIMUM_WORDS, 0);
  const int32_t tries = exbrdata_get_count(message->interaction);
  // Without the incremental option each try is matched by itself, and 0 is passed in place of a
  // word set.
  if (!(pattern.options & kMatchtxIncremental)) return matchtx_match_response(pattern, text, tries, 0);
  // The incremental option gathers words over several tries. The set of the earlier tries is
  // fetched, or a new one made on the first, matched against, stored for the next try and then
  // freed here. When no set can be made, the entry does not match.
  MemHandle words = exjudge_get_word_set(response);
  if (!words) words = set_new();
  if (!words) return 0;
  const int answer = matchtx_match_response(pattern, text, tries, words);
  exjudge_set_word_set(response, words);
  set_free(words);
  return answer;
}

}  // namespace

// Sends the message to the handler of its type. A code that a handler has no case for is answered
// with 1, and so is an unknown type, so a 0 comes only from a case that decided it.
int32_t exrtype_handle(int32_t type, NodeId response, ResponseMessage* message) {
  switch (type) {
    case EXANSWER_TEXT_ENTRY: return text_entry(response, message);
    case EXANSWER_CLICK_AREA: return click_area(response, message);
    case EXANSWER_TARGET_AREA: return target_area(response, message);
    case EXANSWER_MENU: return menu(response, message);
    case EXANSWER_KEYPRESS: return keypress(response, message);
    case EXANSWER_PUSH_BUTTON: return push_button(response, message);
    case EXANSWER_CONDITIONAL: return conditional(response, message);
    case EXANSWER_TIME_LIMIT: return time_limit(response, message);
    case EXANSWER_TRIES_LIMIT: return tries_limit(response, message);
    case EXANSWER_CLICK_OBJECT: return click_object(response, message);
    default: return 1;
  }
}

int32_t exrtype_area(NodeId response, Rect* rect) {
  if (!is_calculated(response)) return node_get_response_rect(response, rect);
  // A calculated area is answered from the rectangle stored last and is computed here only when
  // none is stored; changes reach it through exrtype_update_area.
  if (excurs_get_area(response, rect)) return 1;
  // Asked for from inside a computation with nothing stored, the area is unknown; answering 0 ends
  // what would otherwise be endless recursion.
  if (g_computing) return 0;
  exrtype_update_area(response);
  return excurs_get_area(response, rect);
}

void exrtype_update_area(NodeId response) {
  if (!is_calculated(response) || g_computing) return;
  g_computing = response;
  const Rect area = compute_area(response);
  Rect last;
  const bool had = excurs_get_area(response, &last) != 0;
  // An unchanged rectangle ends the work here, so frequent re-arming causes no redrawing.
  if (!had || last.left != area.left || last.top != area.top || last.right != area.right ||
      last.bottom != area.bottom) {
    // Stored before any message is sent, because the guard is still set: whoever asks for the area
    // during the redraw gets the new rectangle.
    excurs_store_area(response, area);
    if (exobj_has_object(response, kAreaRole)) {
      DisplayMessageBlock block{};
      // The object's place is marked for erasing twice, before and after its bounds change, so
      // that both the old and the new place are redrawn. The block is cleared between messages so
      // that no field carries over.
      exobj_send_object_message(response, kAreaRole, DM_ADD_ERASE, &block);
      block = DisplayMessageBlock{};
      block.rect = area;
      exobj_send_object_message(response, kAreaRole, DM_SET_BOUNDS, &block);
      block = DisplayMessageBlock{};
      exobj_send_object_message(response, kAreaRole, DM_ADD_ERASE, &block);
    }
    exmark_refresh(response, nullptr);
  }
  g_computing = 0;
}

int32_t exrtype_first_object_on_screen(NodeId response, uint16_t property, NodeId* icon, int16_t* role) {
  return visit_objects(response, property,
                       [&](NodeId i, int16_t r) {
                         // An object that is not displayed is passed over. When none is found,
                         // icon and role keep the values the caller gave them.
                         if (!exobj_has_object(i, r)) return false;
                         *icon = i;
                         *role = r;
                         return true;
                       })
             ? 1
             : 0;
}

int32_t exrtype_object_hit(NodeId response, uint16_t property, int32_t x, int32_t y, NodeId* icon, int16_t* role) {
  return visit_objects(response, property,
                       [&](NodeId i, int16_t r) {
                         if (!exobj_has_object(i, r)) return false;
                         DisplayMessageBlock block{};
                         block.x = x;
                         block.y = y;
                         // Being displayed is not enough: the object itself decides whether the
                         // point hits it. Where listed objects overlap, the one earlier in the
                         // list wins, whatever their order on the screen.
                         if (!exobj_send_object_message(i, r, DM_HIT, &block)) return false;
                         *icon = i;
                         *role = r;
                         return true;
                       })
             ? 1
             : 0;
}

int32_t exrtype_lists_object(NodeId response, uint16_t property, NodeId icon, int16_t role) {
  // An event without an object carries icon 0, which matches no entry.
  if (!icon) return 0;
  return visit_objects(response, property, [&](NodeId i, int16_t r) { return i == icon && r == role; }) ? 1 : 0;
}

int32_t exrtype_auto_match_mode(NodeId response) {
  // A perpetual response works by trigger whatever its own setting says.
  if (is_perpetual(response)) return 2;
  return node_get_attr(response, NODE_ATTR_AUTO_MATCH);
}

void exrtype_reset() {
  // Drops the state that outlives single messages, so that no remembered object and no guard left
  // set carries over into what follows.
  g_moved_objects.clear();
  g_computing = 0;
}
