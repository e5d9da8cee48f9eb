// The Interaction icon; see exques.h.
#include "engine/exques.h"

#include <cstring>
#include <string>

#include "core/nodeprop.h"
#include "engine/clk.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exexec.h"
#include "engine/exjudge.h"
#include "engine/exmark.h"
#include "engine/exmisc.h"
#include "engine/exobj.h"
#include "engine/exquesvar.h"
#include "engine/experm.h"
#include "engine/exscore.h"
#include "engine/extextq.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "model/node.h"
#include "script/eval.h"

namespace {

// Runs an interaction as a series of kernel messages, which exques_execute hands to the handlers
// above it. A match goes through exques_take_match to the kernel, comes back as the branch message
// to response_matched, and once the response's content has run, the continue message follows its
// branch through exques_apply_branch. If no branch is taken, the rearm mark makes the next tick
// put the interaction back to waiting. Two icon ids shared by the handlers remember feedback still
// on the screen, so entering, leaving and matching settle them first.
constexpr int32_t kTrigJudging = 12;
constexpr int32_t kTrigEntryText = 13;
constexpr int32_t kTrigResponseAreas = 15;
constexpr int32_t kCheckpointEndOfWork = 2;
constexpr int32_t kCheckpointWaits = 3;
constexpr int32_t kDontErase = 3;
constexpr int32_t kShowOnEnter = 3;
constexpr int32_t kShowAgain = 1;
constexpr int16_t kDisplayRole = 0;
constexpr int16_t kFeedbackRole = 10;
constexpr int16_t kJudgeString = 8217;
constexpr int16_t kPresetEntry = 8218;
constexpr int32_t kMaxSteps = 0xFFFF;
constexpr int16_t kExquesCorrect = 8208;
constexpr int16_t kTimesMatched = 8214;
constexpr int16_t kBranchPath = 8216;
constexpr int16_t kMatchedIconTitle = 8286;
constexpr int32_t kExquesTitleSize = 412;

// BranchPath and the run state code the branch apart: Continue and Try
// Again trade places, Exit and Return keep theirs.
int32_t branch_path_of(int32_t branch) {
  switch (branch) {
    case EXANSWER_TRY_AGAIN: return 2;
    case EXANSWER_CONTINUE: return 0;
    default: return branch;
  }
}

// Messages 14 and 15 of an Interaction icon: the debugger pauses and
// resumes its responses.
constexpr uint32_t kPauseResponses = 14;
constexpr uint32_t kResumeResponses = 15;

NodeId g_pending_erase = 0;  // the interaction whose feedback waits to be erased
// The interaction waiting for the next entry with feedback on the screen
// that goes before it.
NodeId g_awaiting_entry = 0;

// The state alone does not say which icon waits, so the current icon is compared too.
bool waiting_here(NodeId icon) { return exkernel_current_icon() == icon && exkernel_state() == EXKERNEL_WAITING; }

// Whether the interaction has responses and not all of them are perpetual.
bool waits_for_responses(NodeId icon) {
  int32_t steps = 0;
  // Looks at no more than 65536 children (steps 0 to 0xFFFF), so a sibling chain that loops back
  // on itself still ends.
  for (NodeId child = node_get_first_child(icon); child && steps <= kMaxSteps; child = node_get_next(child), ++steps) {
    if (!node_get_attr(child, NODE_ATTR_PERPETUAL)) return true;
  }
  // Also the answer for an interaction without children: waiting_tick then never sets the waiting
  // state, and an exit may pause.
  return false;
}

void erase_displays(NodeId icon) {
  // Set ahead of the erases, because it can only affect what is erased after it.
  exwind_set_transition(node_get_attr(icon, NODE_ATTR_INTERACTION_ERASE_TRANSITION), icon, NODE_PROP_TRANSITION);
  exobj_erase_object(icon, kDisplayRole);
  exobj_erase_object(icon, kFeedbackRole);
  exmark_erase(icon);
}

void set_empty_text(int16_t variable) {
  ScriptValue empty;
  eval_make_string(&empty, "");
  exvar_set_temporary(variable, &empty);
  eval_free_value(&empty);
}

void show_display(NodeId icon, int32_t mode) {
  if (exdisp_has_graphics(icon)) exdisp_show_display(icon, mode);
  exmark_show(icon);
}

void enter(NodeId icon, bool first) {
  // Tries are counted across re-entries; only a first entry starts them again at 0.
  if (first) exbrdata_set_count(icon, 0);
  exques_next_entry_begins(0);
  exques_end_pending_erase();
  exscore_count_interaction(icon);
  // With no last response, continue_after_child stops early and waiting_tick skips the redisplay
  // and rearming, which enter has already done on a first entry.
  exbrdata_set_last(icon, 0);
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(icon); child && steps <= kMaxSteps; child = node_get_next(child), ++steps) {
    // TimesMatched starts again at 0 for each response, on a re-entry too.
    exdata_clear_bits(child, EXDATA_VISITS_MASK);
  }
  exbrdata_control_icon_time(icon, CLK_RESTART);
  exbrdata_restart_response_time(icon);
  exjudge_forget_word_sets(icon);
  // Fired after the clearing above, so that whatever a trigger reads is already the state of the
  // new entry.
  extrig_fire_now(kTrigJudging, icon);
  extrig_fire_now(kTrigEntryText, icon);
  if (first) {
    exeval_run_attached(icon);
    show_display(icon, kShowOnEnter);
    exanswer_broadcast(icon, EXANSWER_ARM);
  }
  extrig_fire_now(kTrigResponseAreas, icon);
}

void leave(NodeId icon, bool plain) {
  exques_next_entry_begins(0);
  exques_end_pending_erase();
  exbrdata_control_icon_time(icon, CLK_STOP);
  exanswer_broadcast(icon, EXANSWER_DISARM);
  // After a jump (plain is false) the displays are not erased here, whatever the erase setting
  // says.
  if (plain && node_get_attr(icon, NODE_ATTR_ERASE_INTERACTION) != kDontErase) erase_displays(icon);
  const int32_t armed = experm_armed_kind();
  if (armed == kCheckpointWaits || armed == kCheckpointEndOfWork) experm_reach_checkpoint(armed, NODE_INTERACTION, icon);
}

void continue_after_child(NodeId icon) {
  // Set before the branch is tried, because an interaction that stays needs it for its next tick;
  // a branch that is taken clears it again, so that the tick does not start waiting on an
  // interaction the flow has moved on from.
  exbrdata_set_rearm(icon, 1);
  const NodeId last = exbrdata_get_last(icon);
  if (!last) return;
  if (exques_apply_branch(icon, last)) {
    exbrdata_set_rearm(icon, 0);
    return;
  }
  // The interaction stays and waits for the next entry. Its feedback that
  // goes before the next entry stays on the screen until that entry
  // begins (exques_next_entry_begins).
  if (icon != g_pending_erase) {
    exques_next_entry_begins(0);
    g_awaiting_entry = icon;
  }
  exeval_run_attached(icon);
}

void response_matched(NodeId icon, NodeId response, uint16_t flags) {
  // Old feedback goes before the matched response is told, so that nothing the new match puts up
  // is erased with it.
  exques_next_entry_begins(0);
  exques_end_pending_erase();
  if (flags & EXKERNEL_FLAG_TRY) exbrdata_add_count(icon, 1);
  // A subsequent match comes from the same input, through a continue branch or the tries limit.
  // Response time, the clearing of the entry variables, the hold and the score therefore belong to
  // the first match only.
  const bool subsequent = (flags & EXKERNEL_FLAG_SUBSEQUENT) != 0;
  if (!subsequent) {
    exbrdata_record_response_time(icon);
    // Without this, waiting_tick would find the same JudgeString again on the way back and take it
    // as another entry.
    set_empty_text(kJudgeString);
    set_empty_text(kPresetEntry);
    exmisc_set_entry_starts_empty(1);
    exanswer_broadcast(icon, EXANSWER_HOLD);
  }
  const int32_t erase = node_get_attr(icon, NODE_ATTR_ERASE_INTERACTION);
  // Only exques_take_match sets the erase flag here, so a chain of subsequent matches leaves the
  // displays in place. Settings 0 and 1 both erase after each entry.
  if ((flags & EXKERNEL_FLAG_ERASE_EACH) && erase <= 1) {
    erase_displays(icon);
    exanswer_broadcast(icon, EXANSWER_ERASE_EACH);
  }
  ResponseMessage matched;
  matched.code = EXANSWER_MATCHED;
  matched.interaction = icon;
  exanswer_send(response, &matched);
  exbrdata_set_last(icon, response);
  // TimesMatched counts in the run state's 8 bits and wraps from 255 to 0.
  const uint32_t word = exdata_get_word(response);
  const uint32_t visits = ((word >> EXDATA_VISITS_SHIFT) + 1) & 0xFF;
  // Replaces the counter field and drops the untaken mark; the other bits of the word keep their
  // values. A count of 4 becomes 5.
  exdata_set_word(response, (word & ~(EXDATA_VISITS_MASK | EXDATA_PATH_UNTAKEN)) | (visits << EXDATA_VISITS_SHIFT));
  // The clocks stop at the match and not only in leave, so the time spent in the exit response's
  // content is not counted.
  if (exanswer_branch(response) == EXANSWER_EXIT) {
    exclock_stop_responses(icon);
    exbrdata_control_icon_time(icon, CLK_STOP);
  }
  // For a subsequent match by continue, exques_apply_branch has already counted the score before
  // branching.
  if (!subsequent) exscore_count_match(icon, response);
  // The first match that gives a status decides it; later ones do not overwrite it.
  if (exbrdata_get_status(icon) == EXBRDATA_STATUS_NONE) {
    exbrdata_set_status(icon, node_get_attr(response, NODE_ATTR_JUDGEMENT));
  }
  exmark_refresh(response, nullptr);
  if (experm_armed_kind() == kCheckpointWaits) experm_reach_checkpoint(kCheckpointWaits, NODE_INTERACTION, icon);
  extrig_fire_now(kTrigJudging, icon);
}

void suspend_or_resume(NodeId icon, bool resume, int32_t first, int32_t second) {
  // Responses are told only while this interaction waits, but the Continue button is switched in
  // either case. A negative second means one broadcast only.
  if (waiting_here(icon)) {
    exanswer_broadcast(icon, first);
    if (second >= 0) exanswer_broadcast(icon, second);
  }
  exbutton_set_continue_enabled(icon, resume ? 1 : 0);
}

void waiting_tick(NodeId icon) {
  // The order of the tests matters: JudgeString is judged only when the interaction is due to
  // wait. When it matches, exques_take_match has already sent the flow elsewhere, and setting the
  // waiting state would disturb that.
  if (!exbrdata_get_rearm(icon) || !waits_for_responses(icon) || exques_judge_judge_string(icon)) return;
  exkernel_set_state(EXKERNEL_WAITING);
  if (!exbrdata_get_last(icon)) return;
  show_display(icon, kShowAgain);
  const char* entry = exvar_lock_icon_text(icon);
  // Copied so that the lock can be released before the field is given the text.
  const std::string text = entry ? entry : "";
  exvar_unlock_icon_text(icon, entry);
  extextq_set_field_text(icon, text.c_str());
  exanswer_broadcast(icon, EXANSWER_REARM);
  extrig_fire_now(kTrigResponseAreas, icon);
  extextq_activate(icon, 0);
}

}  // namespace

int32_t exques_execute(IconExecMessage* message) {
  const NodeId icon = message->icon;
  switch (message->type) {
    case EXKERNEL_MSG_ENTER:
    case EXKERNEL_MSG_REENTER: enter(icon, message->type == EXKERNEL_MSG_ENTER); return 0;
    case EXKERNEL_MSG_LEAVE:
    case EXKERNEL_MSG_LEAVE_BY_JUMP: leave(icon, message->type == EXKERNEL_MSG_LEAVE); return 0;
    case EXKERNEL_MSG_CONTINUE: continue_after_child(icon); return 0;
    case EXKERNEL_MSG_BRANCH: response_matched(icon, message->value, message->flags); return 0;
    case EXKERNEL_MSG_KEY: return 1;
    case EXKERNEL_MSG_SUSPEND: suspend_or_resume(icon, false, EXANSWER_INTERRUPTED, EXANSWER_HOLD); return 0;
    case EXKERNEL_MSG_RESUME: suspend_or_resume(icon, true, EXANSWER_REARM_AFTER_PAUSE, EXANSWER_RESUMED); return 0;
    case EXKERNEL_MSG_TICK: waiting_tick(icon); return 0;
    case kPauseResponses: suspend_or_resume(icon, false, EXANSWER_INTERRUPTED, -1); return 0;
    case kResumeResponses: suspend_or_resume(icon, true, EXANSWER_RESUMED, -1); return 0;
    default: return 0;
  }
}

void exques_take_match(NodeId response, int32_t counts_as_try) {
  const NodeId interaction = node_get_parent(response);
  if (!interaction) return;
  // The current interaction takes the response as its child, and the kernel reports it back to
  // response_matched with these flags. The two paths below serve a response of an interaction that
  // is not current.
  if (interaction == exkernel_current_icon()) {
    exkernel_branch_to(interaction, response,
                       static_cast<uint16_t>(EXKERNEL_FLAG_ERASE_EACH | (counts_as_try ? EXKERNEL_FLAG_TRY : 0)));
    return;
  }
  if (exanswer_branch(response) == EXANSWER_RETURN) {
    // A response whose call is still open is not called a second time; the match is dropped.
    if (exkernel_is_called(response)) return;
    const NodeId current = exkernel_current_icon();
    // Applies when the flow is outside the interaction and the interaction is not itself waiting.
    if (!node_is_within(current, interaction) && !waiting_here(interaction)) exerase_after_next_entry(response);
    exkernel_call_icon(response, 1);
    return;
  }
  exkernel_jump_to(response, EXKERNEL_MODE_ERASE | (counts_as_try ? EXKERNEL_MODE_CALL : 0));
}

int32_t exques_apply_branch(NodeId interaction, NodeId response) {
  const int32_t branch = exanswer_branch(response);
  NodeId called = 0;
  // The branch can be changed through BranchPath while a called response runs. If it is no longer
  // Return, the call on top is ended first, so that the new branch does not leave it behind.
  if (branch != EXANSWER_RETURN && exkernel_call_at(exkernel_call_depth(), nullptr, &called) && called == response) {
    exkernel_return_call(response);
  }
  switch (branch) {
    case EXANSWER_EXIT:
      exjudge_set_saved_event(interaction, nullptr);
      // The pause is made only if no response could be waited for, that is, if all are perpetual
      // or there are none.
      if (node_get_attr(interaction, NODE_ATTR_PAUSE_BEFORE_EXIT) && !waits_for_responses(interaction)) {
        exkernel_pause_at(interaction);
      }
      return 1;
    case EXANSWER_CONTINUE:
      // The saved event is still needed here to look for a further match, so unlike the other
      // branches this one forgets it only after the search fails.
      if (const NodeId next = exjudge_find_continue(interaction, response)) {
        exscore_count_match(interaction, next);
        exkernel_branch_to(interaction, next, EXKERNEL_FLAG_SUBSEQUENT);
        return 1;
      }
      break;
    case EXANSWER_RETURN:
      exjudge_set_saved_event(interaction, nullptr);
      // A result of 0 from the kernel keeps the interaction waiting, as for try again.
      return exkernel_return_call(response);
    default: break;
  }
  // Try again, or a continue that found nothing.
  exjudge_set_saved_event(interaction, nullptr);
  // A tries limit is looked for only when the flow would otherwise stay, so a response that exits
  // or returns goes ahead of it.
  if (const NodeId limit = exjudge_find_tries_limit(interaction)) {
    exkernel_branch_to(interaction, limit, EXKERNEL_FLAG_SUBSEQUENT);
    return 1;
  }
  return 0;
}

void exques_match_by_icon(NodeId response) {
  const NodeId interaction = node_get_parent(response);
  NodeId matched = response;
  // A perpetual response armed in an interaction that is not current is taken directly. Otherwise
  // judging decides, and it may name a different response from the one pressed.
  if (!exanswer_is_perpetual_armed(response) || interaction == exkernel_current_icon()) {
    ResponseEvent event;
    event.kind = node_get_response_type(response);
    event.response = response;
    ExjudgeResult result;
    if (!exjudge_judge_event(event, &result)) return;
    matched = result.response;
  }
  exques_take_match(matched, 1);
}

int32_t exques_judge_judge_string(NodeId interaction) {
  ScriptValue value;
  if (!exvar_get_temporary(kJudgeString, &value)) return 0;
  // A number assigned to JudgeString is judged as its text; the copy below outlives the value,
  // which is freed before judging.
  eval_coerce(&value, EVAL_TYPE_STRING);
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  eval_free_value(&value);
  if (text.empty()) return 0;
  // Stays the interaction's entry text even when nothing matches.
  exvar_set_icon_text(interaction, text.c_str());
  ResponseEvent event;
  event.kind = EXJUDGE_EVENT_TEXT;
  ExjudgeResult result;
  if (!exjudge_judge_in(interaction, event, &result)) return 0;
  exques_take_match(result.response, 1);
  return 1;
}

void exques_note_cursor_match(NodeId response) {
  if (exerase_get_level(response) != 0) return;
  // There is one slot for a pending interaction, so the earlier one is erased before it is
  // overwritten.
  exques_end_pending_erase();
  if (exanswer_branch(response) == EXANSWER_RETURN) {
    exkernel_set_pending_erase_icon(response);
  } else {
    g_pending_erase = node_get_parent(response);
  }
}

void exques_end_pending_erase() {
  if (const NodeId interaction = g_pending_erase) {
    // Cleared before the erase, so that a call coming back here during it finds nothing left to
    // do.
    g_pending_erase = 0;
    exerase_erase_level(interaction, 0);
  }
  exkernel_do_pending_erase();
}

NodeId exques_pending_erase_interaction() { return g_pending_erase; }

void exques_reset() {
  // Forgets the ids without erasing anything.
  g_pending_erase = 0;
  g_awaiting_entry = 0;
}

void exques_next_entry_begins(NodeId interaction) {
  const NodeId waiting = g_awaiting_entry;
  // An interaction other than the waiting one changes nothing; 0 matches whichever waits.
  if (!waiting || (interaction && interaction != waiting)) return;
  g_awaiting_entry = 0;
  exerase_erase_level(waiting, 0);
}

int32_t exques_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  char title[kExquesTitleSize];
  switch (variable) {
    case kTimesMatched:
      eval_make_integer(static_cast<int32_t>((exdata_get_word(icon) & EXDATA_VISITS_MASK) >> EXDATA_VISITS_SHIFT), value);
      return 1;
    case kBranchPath: eval_make_integer(branch_path_of(exanswer_branch(icon)), value); return 1;
    case kMatchedIconTitle:
      node_get_title(icon, title, sizeof title);
      eval_make_string(value, title);
      return 1;
    case kExquesCorrect: {
      // Gives an empty text when no response is judged correct.
      title[0] = 0;
      int32_t steps = 0;
      for (NodeId child = node_get_first_child(icon); child && steps <= kMaxSteps;
           child = node_get_next(child), ++steps) {
        if (node_get_attr(child, NODE_ATTR_JUDGEMENT) != EXBRDATA_STATUS_CORRECT) continue;
        node_get_title(child, title, sizeof title);
        // A title may list alternatives; only the first is given, so "red|crimson" reads as "red".
        if (char* bar = std::strchr(title, '|')) *bar = 0;
        break;
      }
      eval_make_string(value, title);
      return 1;
    }
    default: return exquesvar_get(variable, icon, value);
  }
}

int32_t exques_set_variable(int16_t variable, NodeId icon, const ScriptValue* value) {
  if (variable != kBranchPath) return 0;
  // A value that is not an integer becomes -1, which fails the range test: the branch stays as it
  // was, yet the assignment still counts as taken.
  const int32_t path = value->type == EVAL_TYPE_INTEGER ? value->u.integer : -1;
  // The mapping is its own inverse.
  if (path >= 0 && path <= 3) exanswer_set_branch(icon, branch_path_of(path));
  return 1;
}
