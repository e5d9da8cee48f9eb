// The Decision icon; see exdecis.h.
#include "engine/exdecis.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <vector>

#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "engine/clk.h"
#include "engine/exbrdata.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exkey.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extrig.h"
#include "engine/extrace.h"
#include "engine/exwind.h"
#include "platform/pwin.h"
#include "script/sfarg.h"
#include "script/sfmath.h"
#include "script/sysvar.h"

namespace {

// Trigger event of a decision's state changing.
constexpr int32_t kExdecisTrigDecision = 14;
// The time checkpoint passed when an icon's work ends.
constexpr int32_t kExdecisAfterWork = 2;
// The kernel's branch kind for an automatic branch.
constexpr uint16_t kExdecisBranchFlags = 0;
// Bounds the sibling walk: steps runs from 0 to 65535, so a chain that looped back on itself would
// still end after 65,536 paths.
constexpr int32_t kExdecisMaxPaths = 0xFFFF;

// Set when a time limit runs out, consumed by exdecis_path_finished and dropped by exdecis_reset.
// While it names a decision, exdecis_enter leaves that decision's counts and clock untouched.
NodeId g_exdecis_expired = 0;

// The decision variables answered here.
constexpr VarId kExdecisTimesSelected = 8228;
constexpr VarId kExdecisSelectedEver = 8229;
constexpr VarId kExdecisAllSelected = 8299;

// Calls the routine with every path in order until it answers false.
template <typename Fn>
void exdecis_each_path(NodeId icon, Fn fn) {
  // The next sibling is read after fn returns, so fn must leave the current path linked in the
  // tree. The callbacks here touch run-state words or their own captured locals, not the links.
  int32_t steps = 0;
  for (NodeId path = node_get_first_child(icon); path && steps <= kExdecisMaxPaths;
       path = node_get_next(path), ++steps) {
    if (!fn(path)) return;
  }
}

bool exdecis_unused(NodeId path) { return (exdata_get_word(path) & EXDATA_PATH_UNTAKEN) != 0; }

void exdecis_mark_all_unused(NodeId icon) {
  exdecis_each_path(icon, [](NodeId path) {
    exdata_set_bits(path, EXDATA_PATH_UNTAKEN);
    return true;
  });
}

int32_t exdecis_count_unused(NodeId icon) {
  int32_t count = 0;
  exdecis_each_path(icon, [&count](NodeId path) {
    if (exdecis_unused(path)) ++count;
    return true;
  });
  return count;
}

// The n-th (1-based) path, counting only unused ones when asked; 0 when
// there are fewer.
NodeId exdecis_nth_path(NodeId icon, int32_t n, bool unused_only) {
  // With unused_only, used paths are passed over without consuming n. For paths A used, B unused,
  // C used, D unused and n = 2, B brings n to 1, C is skipped, and D brings it to 0 and is
  // returned.
  NodeId found = 0;
  if (n < 1) return 0;
  exdecis_each_path(icon, [&](NodeId path) {
    if (unused_only && !exdecis_unused(path)) return true;
    if (--n > 0) return true;
    found = path;
    return false;
  });
  return found;
}

bool exdecis_has_paths(NodeId icon) { return node_get_first_child(icon) != 0; }

int32_t exdecis_repeat(NodeId icon) { return static_cast<int32_t>(node_get_attr(icon, NODE_ATTR_DECISION_REPEAT)); }

// The countdown clock from the stored time limit, none for 0.
void exdecis_start_time_limit(NodeId icon) {
  // Up to the largest whole number of milliseconds a 32-bit count holds.
  const double seconds = exeval_get_real(icon, NODE_PROP_DECISION_TIME_LIMIT, 0.0);
  // 2.5 seconds gives 2500 ms. A negative limit clamps to 0 and one under a millisecond truncates
  // to 0, so neither creates a clock; 3,000,000 seconds is held at 2147483647, as the cast would
  // otherwise be out of range.
  const auto ms = static_cast<int32_t>(std::clamp(seconds * 1000.0, 0.0, 2147483647.0));
  if (ms != 0) exclock_create(icon, ms, node_get_attr(icon, NODE_ATTR_DECISION_SHOW_TIME) != 0 ? 1 : 0, 0);
}

void exdecis_enter(NodeId icon) {
  // The jump made on expiry arrives here with the mark set; returning early keeps the pass count
  // and the time-expired flag, and starts no second clock.
  if (!exdecis_has_paths(icon) || icon == g_exdecis_expired) return;
  if (node_get_attr(icon, NODE_ATTR_RESET_PATHS)) exdecis_mark_all_unused(icon);
  exbrdata_set_count(icon, 0);
  exbrdata_set_last(icon, 0);
  exbrdata_set_time_expired(icon, 0);
  // The times-selected counters restart at every normal entry, whatever the reset option says,
  // because the until-all-used repeat test reads them. The unused flags survive unless the option
  // above returned them.
  exdecis_clear_counts(icon);
  exbrdata_control_icon_time(icon, CLK_RESTART);
  exdecis_start_time_limit(icon);
  if (exdecis_repeat(icon) == EXDECIS_UNTIL_INPUT) exkernel_arm_decision_interrupt(icon);
}

void exdecis_leave(NodeId icon) {
  exobj_erase_object(icon, EXOBJ_ROLE_CLOCK);
  exbrdata_control_icon_time(icon, CLK_STOP);
  extrig_fire_now(kExdecisTrigDecision, icon);
  // Undoes the arming done in exdecis_enter, so the interrupt does not stay tied to a decision
  // that has been left.
  if (exdecis_repeat(icon) == EXDECIS_UNTIL_INPUT) exkernel_arm_decision_interrupt(0);
  if (experm_armed_kind() == kExdecisAfterWork) experm_reach_checkpoint(kExdecisAfterWork, NODE_DECISION, icon);
}

void exdecis_path_taken(NodeId icon, NodeId path) {
  exbrdata_set_last(icon, path);
  const uint32_t word = exdata_get_word(path);
  // The shift also brings down bits 24-26, which the 0xFF mask drops. A word of 0x02FF1000 gives
  // 0x2FF + 1 = 0x300, masked to 0, and the stored word becomes 0x02000000: the counter wraps, the
  // unused flag goes and the armed bit stays.
  const uint32_t times = ((word >> EXDATA_VISITS_SHIFT) + 1) & 0xFF;
  exdata_set_word(path, (word & ~(EXDATA_VISITS_MASK | EXDATA_PATH_UNTAKEN)) | (times << EXDATA_VISITS_SHIFT));
  exbrdata_add_count(icon, 1);
  extrig_fire_now(kExdecisTrigDecision, icon);
}

// Decides whether another pass follows. Re-arm is cleared first, so both early returns leave
// exdecis_tick with nothing to branch to; when the repeat test is not yet met it is set again, and
// a later tick chooses the path.
void exdecis_path_finished(NodeId icon) {
  exbrdata_set_rearm(icon, 0);
  if (icon == g_exdecis_expired) {
    // The mark is used up here, so a later entry of the same decision is set up normally.
    g_exdecis_expired = 0;
    return;
  }
  if (!exdecis_has_paths(icon) || exdecis_repeat_done(icon)) return;
  exbrdata_set_rearm(icon, 1);
  exeval_run_attached(icon);
}

void exdecis_tick(NodeId icon) {
  if (exdecis_repeat(icon) != EXDECIS_ONCE) {
    // Lets the presentation catch up between passes: the screen is
    // updated while no input waits; otherwise the kernel waits one step.
    if (exkernel_state() == EXKERNEL_WAITING) {
      // The wait lasts one tick: this call goes on to the branch below even if the input that
      // caused the wait is still queued.
      exkernel_wait_done(icon);
    } else {
      PMessage waiting{};
      if (exkey_count() == 0 && !pwin_peek(&waiting, 0, 0, 0, false)) {
        exwind_update_screen();
      } else {
        exkernel_set_state(EXKERNEL_WAITING);
        return;
      }
    }
  }
  if (!exbrdata_get_rearm(icon)) return;
  // When no path is chosen, for instance because a calculated number is out of range, re-arm stays
  // set and the choice is tried again on the next tick.
  if (const NodeId path = exdecis_choose_path(icon)) exkernel_branch_to(icon, path, kExdecisBranchFlags);
}

constexpr int32_t kExdecisListEntry = 4;

struct ExdecisKeepList {
  int32_t world;
  const uint8_t* list;
  int32_t count;
  std::vector<ExObjectIdentity> going;
};

bool exdecis_is_listed(const ExdecisKeepList& keep, const ExObjectIdentity& object) {
  // List entries carry an index without a file, so an object of another world must be ruled out
  // before comparing, or it could match by index alone.
  if (ndworld_node_world(object.icon) != keep.world) return false;
  const uint32_t index = ndworld_node_index(object.icon);
  const auto role = static_cast<uint16_t>(object.role);
  for (int32_t n = 0; n < keep.count; ++n) {
    const uint8_t* entry = keep.list + static_cast<size_t>(kExdecisListEntry) * static_cast<size_t>(n);
    if (rmfmt_get16(entry) == index && rmfmt_get16(entry + 2) == role) return true;
  }
  return false;
}

int32_t exdecis_collect_going(DisplayObject* object, void* data, void*) {
  auto* keep = static_cast<ExdecisKeepList*>(data);
  ExObjectIdentity identity{};
  // An object for which exobj_identity answers 0 is not collected and so stays on screen.
  // Identities are stored by value, not as object pointers, so the later erasing does not depend
  // on the walk's objects.
  if (exobj_identity(object, &identity) && !exdecis_is_listed(*keep, identity)) keep->going.push_back(identity);
  return 1;
}

}  // namespace

int32_t exdecis_icon_proc(IconExecMessage* message) {
  if (!message) return 0;
  const NodeId icon = message->icon;
  switch (message->type) {
    case EXKERNEL_MSG_ENTER:
    case EXKERNEL_MSG_REENTER: exdecis_enter(icon); break;
    case EXKERNEL_MSG_LEAVE:
    case EXKERNEL_MSG_LEAVE_BY_JUMP: exdecis_leave(icon); break;
    case EXKERNEL_MSG_CONTINUE: exdecis_path_finished(icon); break;
    case EXKERNEL_MSG_BRANCH: exdecis_path_taken(icon, message->value); break;
    case EXKERNEL_MSG_TICK: exdecis_tick(icon); break;
    default: break;
  }
  return 0;
}

void exdecis_time_expired(NodeId icon) {
  exbrdata_set_time_expired(icon, 1);
  // The mark has to be in place before the jump, since exdecis_enter and exdecis_path_finished
  // both recognise the expiry by it.
  g_exdecis_expired = icon;
  exkernel_jump_to(icon, EXKERNEL_MODE_ERASE);
}

NodeId exdecis_choose_path(NodeId icon) {
  const int32_t unused = exdecis_count_unused(icon);
  // Calling this can change state: the refill happens for every Branch option, including those
  // that ignore the unused flags.
  if (unused == 0) exdecis_mark_all_unused(icon);
  switch (node_get_attr(icon, NODE_ATTR_DECISION_BRANCH)) {
    case EXDECIS_SEQUENTIAL: return exdecis_nth_path(icon, 1, true);
    case EXDECIS_RANDOM_UNUSED: {
      // The count taken above is stale after a refill. With five paths all used, unused is 0 and
      // the recount gives 5; drawing from 1 to 0 would answer 1 and pick the first path each time.
      const int32_t pool = unused == 0 ? exdecis_count_unused(icon) : unused;
      return exdecis_nth_path(icon, exdecis_random_between(1, pool), true);
    }
    case EXDECIS_RANDOM_ANY:
      return exdecis_nth_path(icon, exdecis_random_between(1, node_count_children(icon)), false);
    case EXDECIS_CALCULATED:
      // The number is 1-based. The default 0, a negative value or one beyond the last path yields
      // 0, meaning no path.
      return exdecis_nth_path(icon, exeval_get_integer(icon, NODE_PROP_PATH_NUMBER, 0), false);
    default: return 0;
  }
}

int32_t exdecis_repeat_done(NodeId icon) {
  switch (exdecis_repeat(icon)) {
    case EXDECIS_ONCE: return exbrdata_get_count(icon) > 0 ? 1 : 0;
    case EXDECIS_UNTIL_ALL_USED: {
      bool all = true;
      exdecis_each_path(icon, [&all](NodeId path) {
        // Tests the visit counters, not the unused flags, because a refill or ReplaceSelection can
        // set a flag again on a path already taken during this entry.
        all = (exdata_get_word(path) & EXDATA_VISITS_MASK) != 0;
        return all;
      });
      return all ? 1 : 0;
    }
    // Tested before a pass is started: with a repeat of 3 the counts 0, 1 and 2 go on and 3 ends
    // it, while a repeat of 0 or less is done before the first pass.
    case EXDECIS_TIMES: return exbrdata_get_count(icon) >= exeval_get_integer(icon, NODE_PROP_REPEAT_TIMES, 1) ? 1 : 0;
    case EXDECIS_UNTIL_INPUT: return exkernel_decision_interrupt_taken();
    case EXDECIS_UNTIL_TRUE: return exeval_get_truth(icon, NODE_PROP_REPEAT_UNTIL, 1) ? 1 : 0;
    default: return 1;
  }
}

int32_t exdecis_random_between(int32_t a, int32_t b) {
  if (b < a) return a;
  // Widened before subtracting, because the span of two distant 32-bit values does not fit in 32
  // bits.
  const int64_t span = static_cast<int64_t>(b) - a + 1;
  return static_cast<int32_t>(a + sfmath_next_random() % span);
}

void exdecis_clear_counts(NodeId icon) {
  exdecis_each_path(icon, [](NodeId path) {
    exdata_clear_bits(path, EXDATA_VISITS_MASK);
    return true;
  });
}

int32_t exdecis_replace_selection(int32_t has_icon, NodeId icon) {
  if (has_icon) {
    if (!node_is_valid(icon)) return 0;
    if (node_get_type(icon) == NODE_DECISION) {
      exdecis_mark_all_unused(icon);
    } else if (node_is_decision_path(icon)) {
      exdata_set_bits(icon, EXDATA_PATH_UNTAKEN);
    }
    return 0;
  }
  const NodeId decision = exkernel_current_decision();
  if (!decision || !node_is_valid(decision)) return 0;
  const NodeId last = exbrdata_get_last(decision);
  if (!last || !node_is_valid(last)) return 0;
  if (exdecis_count_unused(decision) == 0 &&
      node_get_attr(decision, NODE_ATTR_DECISION_BRANCH) == EXDECIS_RANDOM_UNUSED) {
    // Marking just the last path would leave a pool of one, and the next random draw would have to
    // repeat it. The visit counters are untouched in either case.
    exdecis_mark_all_unused(decision);
  } else {
    exdata_set_bits(last, EXDATA_PATH_UNTAKEN);
  }
  return 0;
}

int32_t exdecis_replace_selection_function(int32_t count, ScriptValue* first) {
  return exdecis_replace_selection(count >= 1 ? 1 : 0, static_cast<NodeId>(sfarg_integer(count, first, 0)));
}

NodeId exdecis_expired_icon() { return g_exdecis_expired; }

void exdecis_reset() { g_exdecis_expired = 0; }

int32_t exdecis_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  int32_t n = 0;
  switch (variable) {
    case kExdecisTimesSelected: n = static_cast<int32_t>((exdata_get_word(icon) & EXDATA_VISITS_MASK) >> EXDATA_VISITS_SHIFT); break;
    // Reads the finished bit, which exdecis_clear_counts leaves alone, so this can be 1 while
    // TimesSelected is back at 0.
    case kExdecisSelectedEver: n = (exdata_get_word(icon) & EXDATA_FINISHED) != 0 ? 1 : 0; break;
    case kExdecisAllSelected:
      n = exdecis_has_paths(icon) ? 1 : 0;
      exdecis_each_path(icon, [&n](NodeId path) {
        if (!(exdata_get_word(path) & EXDATA_FINISHED)) n = 0;
        return n != 0;
      });
      break;
    default: return 0;
  }
  eval_make_integer(n, value);
  return 1;
}

namespace {
int32_t exdecis_provide(VarId id, NodeId icon, ScriptValue* value) {
  return exdecis_get_variable(static_cast<int16_t>(id), icon, value);
}
}  // namespace

void exdecis_register_variables() { sysvar_register_own_provider(SysvarProvider{exdecis_provide, nullptr, 1}); }

void exdecis_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31080, "l", exdecis_replace_selection_function),  // ReplaceSelection
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}

void exdecis_restart_time_limit(NodeId icon) {
  // Only the decision being run has a clock to restart.
  if (!icon || exkernel_current_decision() != icon) return;
  // The old clock goes first, so a new limit of 0 leaves the decision without one.
  exobj_erase_object(icon, EXOBJ_ROLE_CLOCK);
  exdecis_start_time_limit(icon);
}

void exdecis_erase_all_except(NodeId erase_icon, const uint8_t* list, int32_t count, int32_t with_effect) {
  extrace_event("erase all except icon %08X count %d", erase_icon, count);
  exwind_set_transition(node_get_attr(erase_icon, NODE_ATTR_ERASE_TRANSITION), erase_icon, NODE_PROP_TRANSITION);
  // A null list or a count of 0 or less keeps nothing, so every identified object goes.
  ExdecisKeepList keep{ndworld_node_world(erase_icon), list, list && count > 0 ? count : 0, {}};
  // Collected first, acted on after: erasing changes the list the walk is on.
  exobj_walk(exdecis_collect_going, &keep, nullptr, nullptr);
  for (const ExObjectIdentity& object : keep.going) {
    // A menu is removed the same way whether or not with_effect is set.
    if (object.role == EXOBJ_ROLE_MENU) {
      exmenu_remove_interaction_menu(object.icon);
    } else if (with_effect) {
      exobj_erase_object(object.icon, object.role);
    } else {
      exobj_hide_object(object.icon, object.role);
    }
  }
}
