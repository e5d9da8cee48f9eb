// Countdown clocks and the time-out; see exclock.h.
#include "engine/exclock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/nodeprop.h"
#include "script/sysvar.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "core/utils.h"
#include "engine/clk.h"
#include "engine/exanswer.h"
#include "engine/exdecis.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exmod.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "engine/extrace.h"
#include "engine/exwind.h"
#include "graphics/dispobj.h"
#include "graphics/fixed.h"
#include "graphics/rlist.h"
#include "graphics/sim.h"
#include "graphics/sym.h"
#include "model/node.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/pwin.h"

namespace {

#pragma pack(push, 2)
// Lies directly behind the DisplayObject header. The 2-byte packing puts limit right after the
// 6-byte stopwatch; natural alignment would pad the struct to 20 bytes and shift the three 32-bit
// fields.
struct ExclockData {
  Stopwatch watch;
  // Milliseconds, not negative: creation and restart both pass their value through
  // exclock_limit_of first.
  int32_t limit;
  int32_t argument;
  int32_t flags;
};
#pragma pack(pop)
static_assert(sizeof(ExclockData) == 18, "clock kind data");

// Size without the engine's tail. In a live object the tail comes on top, so exclock_data asks for
// EXOBJ_TAIL_SIZE bytes more than this.
constexpr int32_t kExclockRecordSize = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(ExclockData));
// The task ticks 128 times over its limit, at most every 10 s.
constexpr int32_t kExclockTicks = 128;
// 1280127 / 128 is still 10000 and 1280128 / 128 would be 10001, so from here on the interval is
// held at 10000 without a jump.
constexpr int32_t kExclockLongLimit = 1280128;
constexpr uint32_t kExclockLongestTick = 10000;
// Placing: the default centre from the client area's bottom-left corner,
// the step right past another clock, the half size of the face.
constexpr int32_t kExclockLeft = 20;
constexpr int32_t kExclockAboveBottom = 40;
constexpr int32_t kExclockStep = 30;
constexpr int32_t kExclockHalf = 17;
// Drawing: the dial's radius (the face inset by 6), the reach of a hit, and
// the sweep at the full limit (398,908 / 65,536 radians, about 349 degrees).
constexpr int32_t kExclockRadius = 11;
constexpr int32_t kExclockHitRadius = 12;
constexpr int64_t kExclockSweep = 398908;
// The time-out's task: kind 4 with icon 1 and parameter 1.
constexpr NodeId kExclockTimeoutIcon = 1;
// Clock tasks use parameter 0, so the pair (1, 1) tells the time-out's task from theirs in
// exclock_task.
constexpr int32_t kExclockTimeoutParameter = 1;

ExclockData* exclock_data(DisplayObject* object) {
  if (!object || object->size < kExclockRecordSize + EXOBJ_TAIL_SIZE) return nullptr;
  return reinterpret_cast<ExclockData*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

// Runs f(object, data) on the icon's clock object with the list locked;
// false when the icon has none.
template <typename F>
bool exclock_with(NodeId icon, F f) {
  // A successful find leaves the presentation list locked, so the unlock below must be reached
  // even when the data is too short. The pointers hold good only inside f; callers copy what they
  // need into locals and act after the unlock.
  DisplayObject* object = exobj_find_object(icon, EXCLOCK_ROLE);
  if (!object) return false;
  ExclockData* data = exclock_data(object);
  if (data) f(object, data);
  dmlist_unlock(dispobj_presentation_list());
  return data != nullptr;
}

// Zero and negative times both become limit 0, which counts as reached at once, so such a clock
// expires at its first tick.
uint32_t exclock_limit_of(int32_t milliseconds) { return milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0; }

// A limit of 30000 gives a tick every 234 ms. Below 128 the division gives 0, and the maximum with
// 1 keeps the interval positive.
uint32_t exclock_interval(int32_t limit) {
  if (limit >= kExclockLongLimit) return kExclockLongestTick;
  return static_cast<uint32_t>(std::max(limit / kExclockTicks, 1));
}

void exclock_add_task(NodeId icon, int32_t limit) {
  extask_set_kind_routine(EXTASK_TIME_LIMIT, exclock_task);
  extask_add(EXTASK_TIME_LIMIT, icon, 0, exclock_interval(limit));
}

// The stopwatch's elapsed time modulo 2^32 reached the limit.
bool exclock_reached(const ExclockData& data) {
  // Both sides are compared unsigned, so an elapsed time past 2^31 counts as long and not as
  // negative.
  return static_cast<uint32_t>(clk_stopwatch_elapsed(&data.watch)) >= static_cast<uint32_t>(data.limit);
}

// The rectangle is symmetrical about the centre, so the position needs no field of its own:
// drawing, hit testing and placing get it back from the bounds.
Rect exclock_rect_of(Point centre) {
  return {centre.x - kExclockHalf, centre.y - kExclockHalf, centre.x + kExclockHalf, centre.y + kExclockHalf};
}

// Reads the centre from the property and answers false when there is none or it is shorter than 4
// bytes; the centre is then left as it was. The handle belongs to this function and is freed in
// the short case too.
bool exclock_stored_centre(NodeId icon, Point* centre) {
  MemHandle stored = ndgroup_get_prop_hand(icon, NODE_PROP_INTERACTION_CLOCK_CENTRE);
  if (!stored || stored == MGROUP_NO_MEMORY) return false;
  const bool whole = pmem_size(stored) >= 4;
  if (whole) {
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(stored));
    // The cast through int16_t restores the sign: stored 0xFFF6 comes back as -10, not 65526.
    centre->x = static_cast<int16_t>(rmfmt_get16(bytes));
    centre->y = static_cast<int16_t>(rmfmt_get16(bytes + 2));
    pmem_unlock(stored);
  }
  pmem_free(stored);
  return whole;
}

void exclock_store_centre(NodeId icon, Point centre) {
  uint8_t bytes[4];
  rmfmt_put16(bytes, static_cast<uint16_t>(centre.x));
  rmfmt_put16(bytes + 2, static_cast<uint16_t>(centre.y));
  ndgroup_set_prop(icon, NODE_PROP_INTERACTION_CLOCK_CENTRE, bytes, sizeof bytes);
}

// The presentation window's client area (the presentation's area without
// a window).
Rect exclock_client_area() {
  PRect client{0, 0, 0, 0};
  if (const WindowId window = sim_get_window(); window && pwin_get_client_rect(window, &client)) {
    return {client.left, client.top, client.right, client.bottom};
  }
  return dispobj_get_presentation_area();
}

// Walk callback: 0 stops the walk and reports the centre as taken, 1 goes on. Hidden clocks are
// passed over because their bounds are empty and say nothing about a place.
int32_t exclock_centre_taken(DisplayObject* object, void* data, void*) {
  const EngineObjectTail* tail = exobj_tail(object);
  if (!tail || tail->role != EXCLOCK_ROLE || !(object->flags & DISPOBJ_SHOWN)) return 1;
  const auto* at = static_cast<const Point*>(data);
  Point centre{};
  rect_get_center(object->bounds, &centre);
  return centre.x == at->x && centre.y == at->y ? 0 : 1;
}

Point exclock_place(NodeId icon) {
  Point centre{};
  bool placed = exclock_stored_centre(icon, &centre);
  if (!placed) {
    const Rect area = exclock_client_area();
    centre = {area.left + kExclockLeft, area.bottom - kExclockAboveBottom};
  }
  ExObjectIdentity found{};
  // After a step the walk starts again from the beginning, since the new place may belong to a
  // clock already passed. With a client area 480 high and clocks at (20, 440) and (50, 440), a new
  // one ends at (80, 440). The loop ends because x only grows and the clocks are finite in number.
  while (exobj_walk(exclock_centre_taken, &centre, nullptr, &found) == 0) {
    centre.x += kExclockStep;
    placed = false;
  }
  // A stored centre that was free is used unchanged and needs no writing; a default or shifted one
  // is stored, so the icon's next clock starts from it.
  if (!placed) exclock_store_centre(icon, centre);
  return centre;
}

void exclock_redraw(DisplayObject* object) { dispobj_send(object, DM_ADD_REDRAW, nullptr); }

// r x the fixed-point value, rounded to whole pixels.
int32_t exclock_scaled(Fixed value) {
  // Adding half a unit before the shift rounds to the nearest pixel, halves upwards: 0.5 (32768)
  // gives 5.5 and so 6, -0.5 gives -5. The product is formed in 64 bits so that it cannot
  // overflow.
  return static_cast<int32_t>((static_cast<int64_t>(kExclockRadius) * value + 0x8000) >> 16);
}

void exclock_draw_face(GdiId dc, const Rect& bounds, const ExclockData& data) {
  Point centre{};
  rect_get_center(bounds, &centre);
  sym_draw(dc, SYM_CLOCK_FACE, 0x000000, centre.x, centre.y);
  const Rect dial{centre.x - kExclockRadius, centre.y - kExclockRadius, centre.x + kExclockRadius,
                  centre.y + kExclockRadius};
  // With the null pen the ellipse and the pie have no outline; only their white filling covers the
  // dial of the symbol drawn before.
  GdiId pen = ppen_create(PPEN_NULL, 0, 0);
  GdiId brush = pbrush_create_solid(0xFFFFFF);
  const GdiId old_pen = pdc_select_pen(dc, pen);
  const GdiId old_brush = pdc_select_brush(dc, brush);
  if (data.flags & EXCLOCK_EXPIRED) {
    pshape_ellipse(dc, dial.left, dial.top, dial.right, dial.bottom);
    // The hand at 12 o'clock, from the middle of the whitened dial.
    GdiId black = ppen_create(0, 1, 0x000000);
    pdc_select_pen(dc, black);
    pshape_move_to(dc, centre.x - 1, centre.y - 1, nullptr);
    pshape_line_to(dc, centre.x - 1, centre.y - kExclockRadius - 1);
    // The black pen must leave the device context before it is deleted, because GDI does not
    // delete a selected object properly. The same holds for the old pen and brush put back below.
    pdc_select_pen(dc, pen);
    pgdi_delete_object(black);
  } else {
    const Fixed fraction = clk_stopwatch_fraction(&data.watch, data.limit);
    if (fraction <= FIXED_ONE) {
      // The angle is negative so that the end point moves left from 12 o'clock. At a quarter of
      // the limit, 16384 x 398908 / 65536 = 99727, about 1.52 radians, which puts the end at
      // (centre.x - 12, centre.y - 1), close to 9 o'clock.
      const auto angle = static_cast<Fixed>(-(static_cast<int64_t>(fraction) * kExclockSweep / FIXED_ONE));
      const int32_t start_x = centre.x + exclock_scaled(fixed_sin(0)) - 1;
      const int32_t start_y = centre.y - exclock_scaled(fixed_sin(FIXED_HALF_PI));
      const int32_t end_x = centre.x + exclock_scaled(fixed_sin(angle)) - 1;
      const int32_t end_y = centre.y - exclock_scaled(fixed_sin(angle + FIXED_HALF_PI));
      // A GDI pie whose two radials coincide is the whole ellipse, so a clock that has just
      // started would turn fully white. Nothing is drawn until the end point is at least one pixel
      // away from the start.
      if (start_x != end_x || start_y != end_y) {
        pshape_pie(dc, dial.left, dial.top, dial.right, dial.bottom, start_x, start_y, end_x, end_y);
      }
    }
  }
  pdc_select_pen(dc, old_pen);
  pdc_select_brush(dc, old_brush);
  pgdi_delete_object(pen);
  pgdi_delete_object(brush);
}

int32_t exclock_draw(DisplayObject* object, DisplayMessageBlock* block) {
  const ExclockData* data = exclock_data(object);
  if (!block || !block->dc || !data || !(object->flags & DISPOBJ_SHOWN)) return 0;
  const Rect bounds = object->bounds;
  // Limits drawing to the part of the bounds that is in the redraw list; when nothing of it is,
  // there is nothing to draw. The clip region is taken off again afterwards so that it does not
  // cut later drawing on the same device context.
  if (!rlist_select_clip_region(object->redraw_list, &bounds, block->dc)) return 0;
  exclock_draw_face(block->dc, bounds, *data);
  pdc_select_clip_region(block->dc, 0);
  return 0;
}

// What happens when the limit is reached: 0, the task ends.
int32_t exclock_expire(NodeId icon) {
  // The work goes in steps with the list unlocked between them: stop the watch and copy the flags,
  // ask whether a response may match, mark the clock expired, then act on the icon. The query and
  // the final calls thus run without a pointer into the list.
  bool shown = false, response = false;
  exclock_with(icon, [&](DisplayObject* object, ExclockData* data) {
    clk_control_stopwatch(&data->watch, CLK_STOP);
    shown = (object->flags & DISPOBJ_SHOWN) != 0;
    response = (data->flags & EXCLOCK_RESPONSE) != 0;
  });
  bool matches = true;
  if (response) {
    ResponseMessage asked;
    asked.code = EXANSWER_MATCHED;
    // The question goes to the response's parent, the interaction. A result of 0 means no match:
    // no beep, no trace line and no branch. Clocks of other icons skip the question and always go
    // on.
    asked.interaction = node_get_parent(icon);
    exanswer_send(icon, &asked);
    matches = asked.result != 0;
  }
  if (matches && shown) utils_beep();
  // An inactive response's clock stays expired too: it is drawn so and
  // does not count again.
  exclock_with(icon, [](DisplayObject* object, ExclockData* data) {
    data->flags |= EXCLOCK_EXPIRED;
    exclock_redraw(object);
  });
  if (!matches) return 0;
  extrace_event("clock expired icon %08X", icon);
  if (response) {
    // The entry text stays the interaction's icon text, which typing keeps
    // up to date; the response matches without counting a try.
    exques_take_match(icon, 0);
  } else if (node_get_type(icon) == NODE_WAIT) {
    exexec_wait_end(icon);
  } else if (node_get_type(icon) == NODE_DECISION) {
    exdecis_time_expired(icon);
  }
  return 0;
}

// --- The time-out.

struct ExclockTimeout {
  // A target of 0 or a limit of 0 means that no time-out can be armed. Both stay set while the
  // task is stopped, so input can end the count and start it again.
  NodeId target = 0;
  int32_t limit = 0;  // milliseconds
  // Set when the task is registered; the pass that finds it set clears it and does nothing else.
  bool first_pass = false;
};

ExclockTimeout g_exclock_timeout;

// The task is the registration: whatever ends engine tasks ends it too.
bool exclock_timeout_registered() {
  return extask_exists(EXTASK_TIME_LIMIT, kExclockTimeoutIcon, kExclockTimeoutParameter) != 0;
}

bool exclock_timeout_armable() {
  return g_exclock_timeout.target && g_exclock_timeout.limit > 0 && !exkernel_is_frozen() && sim_get_window() != 0;
}

void exclock_set_timeout(NodeId target, int32_t limit) {
  // The old task has to go first: exclock_timeout_start does nothing while one is registered, and
  // the count would go on with the old limit.
  exclock_timeout_stop();
  g_exclock_timeout.target = target;
  g_exclock_timeout.limit = limit;
  exclock_timeout_start();
}

int32_t exclock_timeout_pass() {
  ExclockTimeout& t = g_exclock_timeout;
  if (t.first_pass) {
    t.first_pass = false;
    return 1;
  }
  // While the run is frozen the task is kept and the target stays set, so the time-out can still
  // fire at a later pass.
  if (!t.target || t.limit <= 0 || exkernel_is_frozen()) return 1;
  const NodeId target = t.target;
  // Both are cleared before the branch, which makes the time-out fire once and leaves alone
  // whatever the branch itself sets. An icon that is no longer valid uses up the time-out as well.
  t.target = 0;
  t.limit = 0;
  extrace_event("time-out to icon %08X", target);
  if (!node_is_valid(target)) return 0;
  // A target whose branch is a return is called, so that the run can come back; another is jumped
  // to in erase mode.
  if (exanswer_branch(target) == EXANSWER_RETURN) {
    exkernel_call_icon(target, 1);
  } else {
    exkernel_jump_to(target, EXKERNEL_MODE_ERASE);
  }
  return 0;
}

// Due at once: the first pass only clears the first-pass mark, so the
// time-out fires a whole limit after its start.
int32_t exclock_due_now(TimedTask* task, void*) {
  const auto* engine = reinterpret_cast<const EngineTask*>(task);
  // The size is tested first because the walk also meets plain timed tasks, which may be too short
  // to have the engine's fields.
  if (task->size >= sizeof(EngineTask) && engine->kind == EXTASK_TIME_LIMIT && engine->icon == kExclockTimeoutIcon &&
      engine->parameter == kExclockTimeoutParameter) {
    task->next_due = clk_get_milliseconds();
  }
  return 0;
}

void exclock_put_state(uint8_t* state) {
  // The same number is written as task icon and as task parameter. This works because both
  // constants are 1 and an unregistered task is stored as (0, 0).
  const int32_t task = exclock_timeout_registered() ? 1 : 0;
  rmfmt_put32(state, g_exclock_timeout.target);
  rmfmt_put32(state + 4, static_cast<uint32_t>(g_exclock_timeout.limit));
  rmfmt_put32(state + 8, static_cast<uint32_t>(task));
  rmfmt_put32(state + 12, static_cast<uint32_t>(task));
}

int32_t exclock_restore(const EngineMessage& message) {
  if (message.state_length != EXCLOCK_STATE_LENGTH || !message.state) return EX_ERR_WRONG_LENGTH;
  const auto target = static_cast<NodeId>(rmfmt_get32(message.state));
  const auto limit = static_cast<int32_t>(rmfmt_get32(message.state + 4));
  const uint32_t task_icon = rmfmt_get32(message.state + 8);
  const uint32_t task_parameter = rmfmt_get32(message.state + 12);
  const bool task_ok = (task_icon == 0 && task_parameter == 0) ||
                       (task_icon == kExclockTimeoutIcon && task_parameter == kExclockTimeoutParameter);
  // The whole block is checked before anything is assigned, so a damaged one leaves the present
  // time-out untouched. A target of 0 is valid and means none.
  if (limit < 0 || (target != 0 && !node_is_valid(target)) || !task_ok) return EX_ERR_NO_MODULE;
  // The task is registered again by the next start.
  g_exclock_timeout = ExclockTimeout{target, limit, false};
  return 0;
}

}  // namespace

void exclock_create(NodeId icon, int32_t milliseconds, int32_t shown, int32_t for_response) {
  if (!icon || exobj_has_object(icon, EXCLOCK_ROLE)) return;
  const uint32_t limit = exclock_limit_of(milliseconds);
  extrace_event("clock icon %08X limit %u", icon, limit);
  // A hidden clock gets no place: its bounds are empty, and the icon's stored centre is neither
  // read nor written.
  const Rect bounds = shown ? exclock_rect_of(exclock_place(icon)) : Rect{0, 0, 0, 0};
  uint8_t record[kExclockRecordSize];
  dispobj_init_record(record, kExclockRecordSize, exclock_object_proc, DISPOBJ_ENGINE_FLAGS, bounds);
  ExclockData data{};
  data.limit = static_cast<int32_t>(limit);
  data.flags = for_response ? EXCLOCK_RESPONSE : 0;
  clk_control_stopwatch(&data.watch, CLK_RESTART);
  // The freeze message went out before this object existed, so the new watch takes pause reason 1
  // itself. The message that ends the freeze then releases it like the others.
  if (exkernel_is_frozen()) clk_control_stopwatch(&data.watch, CLK_PAUSE_1);
  std::memcpy(record + sizeof(DisplayObject), &data, sizeof data);
  if (!exobj_create_object(record, exclock_object_proc, icon, EXCLOCK_ROLE, DISPOBJ_BACK_LAYER, EXOBJ_TOP_LAYER)) {
    return;
  }
  if (!shown) {
    exclock_with(icon, [](DisplayObject* object, ExclockData*) {
      // Hiding follows creation: the flag is cleared and the queued redraw dropped. Drawing, hit
      // testing, placing and the beep at the limit all go by this flag, while the time counts as
      // in a shown clock.
      object->flags = static_cast<uint16_t>(object->flags & ~DISPOBJ_SHOWN);
      dispobj_send(object, DM_DROP_REDRAW, nullptr);
    });
  }
  // Comes last, so a failed creation leaves no task behind.
  exclock_add_task(icon, data.limit);
}

void exclock_restart(NodeId icon, int32_t milliseconds, int32_t only_if_running) {
  const auto limit = static_cast<int32_t>(exclock_limit_of(milliseconds));
  bool restarted = false, same_limit = false;
  exclock_with(icon, [&](DisplayObject* object, ExclockData* data) {
    // Leaving here keeps restarted false, so the task of an expired clock is not started again
    // either.
    if (only_if_running && (data->flags & EXCLOCK_EXPIRED)) return;
    exclock_redraw(object);
    clk_control_stopwatch(&data->watch, CLK_RESTART);
    // Counting again, the clock is no longer expired.
    data->flags &= ~EXCLOCK_EXPIRED;
    same_limit = data->limit == limit;
    data->limit = limit;
    restarted = true;
  });
  if (!restarted) return;
  // A changed limit needs a new interval, for example 78 ms for 10000 but 156 ms for 20000, so the
  // old task is removed. The add follows in both cases because the task may have ended already
  // when the clock expired or was stopped.
  if (!same_limit) extask_remove(EXTASK_TIME_LIMIT, icon, 0);
  exclock_add_task(icon, limit);
}

void exclock_pause(NodeId icon) {
  exclock_with(icon, [](DisplayObject*, ExclockData* data) { clk_control_stopwatch(&data->watch, CLK_PAUSE_2); });
}

void exclock_resume(NodeId icon) {
  exclock_with(icon, [](DisplayObject*, ExclockData* data) { clk_control_stopwatch(&data->watch, CLK_UNPAUSE_2); });
}

void exclock_stop_responses(NodeId interaction) {
  // Walks the direct children; those without a clock are passed over by exclock_with.
  for (NodeId response = node_get_first_child(interaction); response; response = node_get_next(response)) {
    exclock_with(response, [](DisplayObject*, ExclockData* data) { clk_control_stopwatch(&data->watch, CLK_STOP); });
  }
}

void exclock_erase(NodeId icon) { exobj_erase_object(icon, EXCLOCK_ROLE); }

int32_t exclock_exists(NodeId icon) { return exobj_has_object(icon, EXCLOCK_ROLE); }

int32_t exclock_expired(NodeId icon) {
  int32_t expired = 0;
  exclock_with(icon, [&](DisplayObject*, ExclockData* data) {
    // The flag is set only at a tick, and a 60000 ms limit ticks every 468 ms. Comparing the time
    // as well gives the right answer in the gap between limit and tick.
    expired = (data->flags & EXCLOCK_EXPIRED) || exclock_reached(*data) ? 1 : 0;
  });
  return expired;
}

int32_t exclock_fraction(NodeId icon) {
  int32_t fraction = -1;
  exclock_with(icon, [&](DisplayObject*, ExclockData* data) {
    fraction = clk_stopwatch_fraction(&data->watch, data->limit);
  });
  return fraction;
}

int32_t exclock_time_remaining(NodeId icon) {
  int64_t least = 0;
  auto consider = [&least](NodeId clocked) {
    exclock_with(clocked, [&least](DisplayObject*, ExclockData* data) {
      const int64_t left = static_cast<int64_t>(data->limit) - clk_stopwatch_elapsed(&data->watch);
      // 0 stands for none found yet, which works because only positive remainders are taken. With
      // 3000 ms left on one clock and 500 on another the result is 500; a clock at or past its
      // limit does not pull it down to 0.
      if (left > 0 && (least == 0 || left < least)) least = left;
    });
  };
  consider(icon);
  for (NodeId child = node_get_first_child(icon); child; child = node_get_next(child)) consider(child);
  return static_cast<int32_t>(least);
}

int32_t exclock_task(NodeId icon, int32_t parameter) {
  if (icon == kExclockTimeoutIcon && parameter == kExclockTimeoutParameter) return exclock_timeout_pass();
  if (!exclock_exists(icon)) return 0;
  exwind_update_screen();
  bool drawn = false, stopped = false, reached = false;
  exclock_with(icon, [&](DisplayObject* object, ExclockData* data) {
    // A paused clock shows the same picture as before, so it is not redrawn, but its task is kept
    // and goes on ticking until the pause ends.
    if ((object->flags & DISPOBJ_SHOWN) && !data->watch.pauses) {
      exclock_redraw(object);
      drawn = true;
    }
    stopped = data->watch.stopped != 0;
    reached = clk_stopwatch_fraction(&data->watch, data->limit) >= FIXED_ONE;
  });
  // Paints the redraw just queued before the limit is dealt with, so the face is up to date when
  // the icon goes on.
  if (drawn) exwind_update_screen();
  // Tested before the limit, so a clock stopped by exclock_stop_responses ends its task without
  // matching, even if its time had run out.
  if (stopped) return 0;
  if (!reached) return 1;
  return exclock_expire(icon);
}

int32_t exclock_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW: return exclock_draw(object, block);
    case DM_HIT: {
      if (!block || !(object->flags & DISPOBJ_SHOWN)) return 0;
      Point centre{};
      rect_get_center(object->bounds, &centre);
      const int64_t dx = block->x - centre.x, dy = block->y - centre.y;
      // The clock is hit inside a circle, not in its whole 34 x 34 square: an offset of (8, 8)
      // gives 128 and hits, (8, 9) gives 145 against 144 and misses.
      if (dx * dx + dy * dy > kExclockHitRadius * kExclockHitRadius) return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    }
    case DM_HANDLE_HIT:
    case DM_SET_BOUNDS: return exobj_object_hit(object, message, block, nullptr);
    case DM_MOVED:
      // Keeps the place after a move: the new centre goes to the icon's property, where
      // exclock_place finds it for the icon's next clock.
      if (const EngineObjectTail* tail = exobj_tail(object)) {
        Point centre{};
        rect_get_center(object->bounds, &centre);
        exclock_store_centre(tail->icon, centre);
      }
      return dispobj_plain_proc(object, message, block);
    case DM_ERASE:
      // The task knows the clock only by its icon, so it is removed with the object. A tick that
      // still came later would find no clock and end itself.
      if (const EngineObjectTail* tail = exobj_tail(object)) extask_remove(EXTASK_TIME_LIMIT, tail->icon, 0);
      return dispobj_plain_proc(object, message, block);
    case DM_FREEZE:
      // The engine pauses (value 0) and goes on (1): pause reason 1.
      if (ExclockData* data = exclock_data(object)) {
        // A missing block counts as value 0 and pauses the clock.
        clk_control_stopwatch(&data->watch, block && block->value ? CLK_UNPAUSE_1 : CLK_PAUSE_1);
        exclock_redraw(object);
      }
      return 0;
    default: return dispobj_plain_proc(object, message, block);
  }
}

// --- The time-out.

void exclock_set_timeout_target(NodeId icon) {
  // Replacing one target by another leaves the task alone, so the count already running goes on
  // towards the new icon.
  if (g_exclock_timeout.target && icon) {
    g_exclock_timeout.target = icon;
    return;
  }
  // Icon 0 ends a running count, since without a target nothing is armed again. After a time-out
  // has fired, the limit is 0 too, so a new target alone starts nothing until a limit is written.
  if (icon != g_exclock_timeout.target) exclock_set_timeout(icon, g_exclock_timeout.limit);
}

NodeId exclock_timeout_target() { return g_exclock_timeout.target; }

void exclock_set_timeout_seconds(double seconds) {
  // The cap keeps the conversion to int32_t in range, and the comparison turns negative values and
  // NaN into 0. Fractions of a millisecond are cut off: 2.5 s gives 2500, 0.0005 s gives 0.
  const double ms = seconds > 0 ? std::min(seconds * 1000.0, 2147483647.0) : 0.0;
  const auto limit = static_cast<int32_t>(ms);
  // Writing the limit that is already set does not restart the count.
  if (limit != g_exclock_timeout.limit) exclock_set_timeout(g_exclock_timeout.target, limit);
}

double exclock_timeout_seconds() { return g_exclock_timeout.limit * 0.001; }

void exclock_timeout_start() {
  if (exclock_timeout_registered() || !exclock_timeout_armable()) return;
  extask_set_kind_routine(EXTASK_TIME_LIMIT, exclock_task);
  if (!extask_add(EXTASK_TIME_LIMIT, kExclockTimeoutIcon, kExclockTimeoutParameter,
                  static_cast<uint32_t>(g_exclock_timeout.limit))) {
    return;
  }
  // The mark and the early due time belong together: without the mark, the pass made due at once
  // would fire the time-out immediately.
  g_exclock_timeout.first_pass = true;
  task_walk(exclock_due_now, nullptr);
}

void exclock_timeout_stop() {
  // Target and limit are kept, so the next exclock_timeout_start counts the full limit again.
  extask_remove(EXTASK_TIME_LIMIT, kExclockTimeoutIcon, kExclockTimeoutParameter);
}

int32_t exclock_timeout_armed() { return exclock_timeout_armable() ? 1 : 0; }

int32_t exclock_timeout_running() { return exclock_timeout_registered() ? 1 : 0; }

int32_t exclock_module_message(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT:
      g_exclock_timeout = ExclockTimeout{};
      message->state_length = EXCLOCK_STATE_LENGTH;
      // The state pointer may be null here, in which case only the length is answered; save and
      // restore insist on a block.
      if (message->state) exclock_put_state(message->state);
      return 0;
    case EX_MSG_RESTORE: return exclock_restore(*message);
    case EX_MSG_SAVE:
      if (message->state_length != EXCLOCK_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
      exclock_put_state(message->state);
      return 0;
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      // The task lives in the task list and not in the structure, so clearing the structure alone
      // would leave it registered.
      exclock_timeout_stop();
      g_exclock_timeout = ExclockTimeout{};
      return 0;
    default: return 0;
  }
}

namespace {
constexpr VarId kExclockTimeRemaining = 8267;
constexpr VarId kExclockTimeOutLimit = 8329;
// TimeRemaining of the icon and TimeOutLimit, in seconds.
int32_t exclock_provide(VarId id, NodeId icon, ScriptValue* value) {
  // The variable store holds milliseconds as seconds for scripts: 2500 reads as 2.5. An answer of
  // 1 means that the value was supplied, 0 that the variable belongs elsewhere.
  if (id == kExclockTimeRemaining) {
    eval_make_real(exclock_time_remaining(icon) / 1000.0, value);
    return 1;
  }
  if (id != kExclockTimeOutLimit) return 0;
  eval_make_real(exclock_timeout_seconds(), value);
  return 1;
}
// TimeOutLimit written sets the time-out; the variable store keeps it too.
int32_t exclock_take(VarId id, NodeId, const ScriptValue* value) {
  if (id == kExclockTimeOutLimit) exclock_set_timeout_seconds(value->u.real);
  return 0;
}
}  // namespace

void exclock_register_variables() { sysvar_register_own_provider(SysvarProvider{exclock_provide, exclock_take, 0}); }
