// Responses of interactions; see exanswer.h.
#include "engine/exanswer.h"

#include <algorithm>
#include <vector>

#include "core/errcode.h"
#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exmisc.h"
#include "engine/exbutton.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exhotkey.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmark.h"
#include "engine/exmenu.h"
#include "engine/exmod.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrtype.h"
#include "engine/extextq.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "script/eval.h"

namespace {

// The perpetual set stores bare 16-bit node indexes, so every index read back is turned into a
// node of this one world.
constexpr int32_t kPieceWorld = 1;
constexpr int16_t kAreaRole = 1;
// Bounds each walk over an interaction's children, so that a sibling chain that loops back on
// itself still ends.
constexpr int32_t kMaxSteps = 0xFFFF;  // no icon has more children than node indexes

// The handle is owned here, and forget_set frees it. Outside init and restore, the set and its
// record number are either both there or both 0.
MemHandle g_set = 0;  // the perpetual set while a run has one
int32_t g_record = 0;
// The last mode and icon asked for. A repeated request is recognised by them, and rearm_changed
// reads the mode to show a changed area again.
int32_t g_areas_mode = 0;
int32_t g_areas_icon = 0;

uint16_t index_of(NodeId icon) { return static_cast<uint16_t>(ndworld_node_index(icon)); }
NodeId node_at(uint16_t index) { return ndworld_node(kPieceWorld, index); }
bool is_perpetual(NodeId response) { return node_get_attr(response, NODE_ATTR_PERPETUAL) != 0; }

// Frees the set in memory and forgets the record number, but leaves the record itself as it is.
// Code that still needs the number must use it before calling this.
void forget_set() {
  if (g_set) set_free(g_set);
  g_set = 0;
  g_record = 0;
}

// Writes the whole set, count included, to the run's record. The lock must outlive the write,
// since the data is read through it; a lock that fails is answered as out of memory.
ErrorCode write_set() {
  const uint32_t size = set_byte_size(g_set);
  PmemLock lock(g_set);
  if (!lock) return ERR_OUT_OF_MEMORY;
  return exrec_write(g_record, lock.data(), static_cast<int32_t>(size));
}

// Bytes 0 to 3 hold the handle and bytes 4 and 5 the record number. Restore reads only the number,
// because a handle means nothing in a later run.
void put_state(uint8_t* state) {
  rmfmt_put32(state, g_set);
  rmfmt_put16(state + 4, static_cast<uint16_t>(g_record));
}

// The empty set is written at once, so the record number put into the state already names a stored
// set. On any failure both globals are cleared again. Without a state buffer only the length is
// reported.
int32_t init(EngineMessage* message) {
  forget_set();
  exrtype_reset();
  g_set = set_new();
  // No record number is taken when the set could not be made, so the single test of g_record below
  // covers both failures.
  g_record = g_set ? exrec_new_record_id() : 0;
  if (!g_record || write_set() != ERR_NONE) {
    forget_set();
    return ERR_OUT_OF_MEMORY;
  }
  message->state_length = EXANSWER_STATE_LENGTH;
  if (message->state) put_state(message->state);
  return ERR_NONE;
}

// A stored set is whole (its count matches its length) and names each
// icon once, none of them the root or index 0.
bool sound_set(const uint8_t* bytes, uint32_t size) {
  // The first two bytes count the entries and each entry takes two more: a count of 3 needs
  // exactly 8 bytes. The size test comes first, so the count is not read from a block too short to
  // hold it.
  if (size < 2 || size != 2 + 2 * uint32_t{rmfmt_get16(bytes)}) return false;
  // One flag for each 16-bit value, so any index read from the block is a valid subscript.
  std::vector<bool> seen(0x10000, false);
  for (uint32_t at = 2; at < size; at += 2) {
    const uint16_t index = rmfmt_get16(bytes + at);
    if (index <= 1 || seen[index]) return false;
    seen[index] = true;
  }
  return true;
}

// Rebuilds the set from its record. The old set is dropped before the record is looked at, so a
// failure after that point leaves the module without a set.
int32_t restore(EngineMessage* message) {
  if (message->state_length != EXANSWER_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  forget_set();
  exrtype_reset();
  // Numbers below 2 are not taken as set records; discard applies the same limit.
  const int32_t record = rmfmt_get16(message->state + 4);
  MemHandle stored = record >= 2 ? exrec_load(record) : 0;
  if (!stored) return ERR_OUT_OF_MEMORY;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  const auto size = static_cast<uint32_t>(pmem_size(stored));
  // A record block may be longer than the set it holds.
  const uint32_t used = size >= 2 ? std::min<uint32_t>(size, 2 + 2 * uint32_t{rmfmt_get16(bytes)}) : size;
  // Takes the part of the block the count asks for. With a count of 2, a 10-byte block is cut to 6
  // bytes and passes, while a 4-byte block stays at 4, does not match the 6 expected and is
  // refused.
  const bool sound = sound_set(bytes, used);
  MemHandle set = sound ? set_new() : 0;
  // A failed add frees the partly built set and zeroes the handle, which also ends the loop
  // through its condition.
  for (uint32_t at = 2; set && at < used; at += 2) {
    if (!set_add(set, rmfmt_get16(bytes + at))) {
      set_free(set);
      set = 0;
    }
  }
  // Released only now, since the checks and the loop read the entries straight from the loaded
  // block, and on every path from here on, so that no failure keeps the record loaded.
  exrec_release(record);
  // Damage is tested before the missing set, because a damaged block also leaves the handle at 0
  // and would otherwise be answered as out of memory.
  if (!sound) return ERR_FILE_DAMAGED;
  if (!set) return ERR_OUT_OF_MEMORY;
  g_set = set;
  g_record = record;
  return ERR_NONE;
}

// Without a set the state block is left untouched and the save counts as done.
int32_t save(EngineMessage* message) {
  if (message->state_length != EXANSWER_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  if (!g_set) return ERR_NONE;
  put_state(message->state);
  return write_set();
}

void drop_perpetual(NodeId response) {
  if (g_set) set_remove(g_set, index_of(response));
}

// A response leaves the run: disarmed, out of the perpetual set, and its
// interaction's marks gone; with the menu, also its interaction's menu.
void let_go(NodeId response, bool with_menu) {
  // The disarm message goes out while the response is still in the set, so its handler can still
  // find it there. It carries no broadcast context, as only one response is addressed.
  ResponseMessage message;
  message.code = EXANSWER_DISARM;
  message.interaction = node_get_parent(response);
  exanswer_send(response, &message);
  drop_perpetual(response);
  const int32_t type = node_get_response_type(response);
  if (type == EXANSWER_CLICK_AREA && node_get_attr(response, NODE_ATTR_MARK_AFTER_MATCH)) {
    exmark_erase(message.interaction);
  }
  if (with_menu && type == EXANSWER_MENU) exmenu_remove_interaction_menu(message.interaction);
}

// Puts a perpetual response at the position of the set (once).
void place_perpetual(NodeId response, uint32_t position) {
  // Removing first keeps the entry unique and makes the position count without it: placing C at 1
  // in A, B, C gives C, A, B.
  drop_perpetual(response);
  if (g_set) set_insert_at(g_set, position, index_of(response));
}

// True only while the run stands at this very interaction and waits for the learner; a null
// interaction gives false.
bool waiting_at(NodeId interaction) {
  return interaction && exkernel_current_icon() == interaction && exkernel_state() == EXKERNEL_WAITING;
}

// Updates the interaction's menu on the menu bar for its menu responses.
void refresh_menu(NodeId interaction) {
  bool any = false;
  bool some_not_perpetual = false;
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(interaction); child && steps <= kMaxSteps;
       child = node_get_next(child), ++steps) {
    if (node_get_response_type(child) != EXANSWER_MENU) continue;
    any = true;
    if (!is_perpetual(child)) some_not_perpetual = true;
  }
  // No menu responses means no menu. When all are perpetual the menu is simply added; when at
  // least one is not, a rebuild is tried first and adding is the fallback if it answers 0.
  if (!any) {
    exmenu_remove_interaction_menu(interaction);
  } else if (!some_not_perpetual || !exmenu_rebuild_interaction_menu(interaction, 1)) {
    exmenu_add_interaction_menu(interaction);
  }
}

// Arms a changed response again while its interaction waits.
void rearm_changed(NodeId response, NodeId interaction) {
  // Position 1 puts the response ahead of everything else in the set, including other perpetual
  // responses of the same interaction.
  if (is_perpetual(response)) place_perpetual(response, 1);
  // The context describes no walk: its counts stay at their defaults. walk_after does not run here
  // either, so the hot keys are built explicitly below.
  ExanswerBroadcast context;
  context.interaction = interaction;
  context.code = EXANSWER_ARM;
  ResponseMessage message;
  message.code = EXANSWER_ARM;
  message.interaction = interaction;
  message.argument = &context;
  exanswer_send(response, &message);
  exhotkey_build(interaction);
  if (node_get_response_type(response) == EXANSWER_CLICK_AREA) {
    exmark_refresh(response, nullptr);
  } else {
    excurs_remove_area(response);
  }
  if (g_areas_mode == 1) {
    // A fresh block drops the pointer to the arm context and anything the handler left in the
    // message.
    message = ResponseMessage{};
    message.code = EXANSWER_SHOW_AREA;
    message.interaction = interaction;
    exanswer_send(response, &message);
  }
}

// An author changed a response while the run exists.
void response_changed(NodeId response, bool fresh_area, bool always) {
  // fresh_area asks for the area to be placed anew; always asks for the clean-up even when the
  // interaction is not waiting.
  const NodeId interaction = node_get_parent(response);
  if (node_get_type(interaction) != NODE_INTERACTION) return;
  const int32_t type = node_get_response_type(response);
  // Done before the waiting test, so the area is placed even if the run is elsewhere and nothing
  // else is updated.
  if (fresh_area) {
    if (type == EXANSWER_PUSH_BUTTON) {
      exbutton_place_area(response, 1);
    } else if (type == EXANSWER_CLICK_AREA || type == EXANSWER_TARGET_AREA) {
      exbutton_place_area(response, 0);
    }
  }
  const bool waiting = waiting_at(interaction);
  // A changed response type passes here at any time, since what the old type left behind must go,
  // but the response is armed again only if its interaction waits.
  if (!always && !waiting) return;
  // Everything tied to the old settings is taken down before arming: the place in the set, the
  // trigger, the area object and the clock. The branch is read again from the settings, replacing
  // the one kept in the run state.
  drop_perpetual(response);
  extrig_unregister_action(response, EXANSWER_TRIGGER_ACTION);
  exobj_erase_object(response, kAreaRole);
  exclock_erase(response);
  exanswer_set_branch(response, node_get_attr(response, NODE_ATTR_BRANCHING));
  refresh_menu(interaction);
  if (waiting) rearm_changed(response, interaction);
}

// Gathers deleted responses from the current interaction and from the perpetual set, and lets them
// go afterwards. Collecting first matters because let_go takes entries out of the set being
// walked.
void responses_deleted(MemHandle deleted) {
  if (!deleted) return;
  std::vector<NodeId> gone;
  if (const NodeId interaction = exkernel_current_interaction()) {
    int32_t steps = 0;
    for (NodeId child = node_get_first_child(interaction); child && steps <= kMaxSteps;
         child = node_get_next(child), ++steps) {
      if (set_contains(deleted, index_of(child))) gone.push_back(child);
    }
  }
  for (int32_t n = exanswer_perpetual_count(); n >= 1; --n) {
    const NodeId response = exanswer_perpetual_at(n);
    // A perpetual response of the current interaction is there already.
    if (set_contains(deleted, index_of(response)) && std::find(gone.begin(), gone.end(), response) == gone.end()) {
      gone.push_back(response);
    }
  }
  for (NodeId response : gone) let_go(response, false);
}

int32_t icon_notice(const EngineMessage* message) {
  // Notice layout as used here: a flag word at byte 0, the icon at byte 2 and, for deletions, the
  // handle of the set of deleted indexes at byte 12.
  const NodeId icon = rmfmt_get32(message->notice.bytes + 2);
  switch (message->notice_kind) {
    case EX_NOTICE_ICONS_CHANGED:
      // Bit 0 of the flag word asks for a new area; the other bits are masked off.
      if (icon && node_is_response(icon)) response_changed(icon, (rmfmt_get16(message->notice.bytes) & 1) != 0, false);
      break;
    case EX_NOTICE_RESPONSE_TYPE:
      if (icon && node_is_response(icon)) response_changed(icon, false, true);
      break;
    case EX_NOTICE_ICONS_DELETED: responses_deleted(rmfmt_get32(message->notice.bytes + 12)); break;
    case EX_NOTICE_TITLE_CHANGED:
      if (icon && node_get_response_type(icon) == EXANSWER_PUSH_BUTTON) {
        exbutton_place_area(icon, 1);
        exbutton_refresh_button(icon);
      }
      break;
    default: break;
  }
  return ERR_NONE;
}

void action_changed(NodeId icon, int16_t property, const ScriptValue* value) {
  exanswer_expression_changed(icon, property, value);
}

// Disarming an interaction with a text entry: its field is erased when the
// entry is empty or erased on exit, else it stays as an ordinary display
// that no longer takes keys.
void exanswer_leave_field(NodeId interaction) {
  const char* text = exvar_lock_icon_text(interaction);
  // Worked out while the text is locked, because the pointer must not be read after the unlock. A
  // null text counts as empty.
  const bool empty = !text || !*text;
  exvar_unlock_icon_text(interaction, text);
  if (empty || node_get_attr(interaction, NODE_ATTR_ERASE_ENTRY_ON_EXIT)) {
    exobj_erase_object(interaction, EXOBJ_ROLE_ENTRY);
    return;
  }
  extextq_leave_on_screen(interaction);
}

// Re-arming: the area again, the field made again when gone, and the
// preset entry; after a match only when the feedback assigned PresetEntry
// (which clears the flag the match raised), since the interaction reloads
// its entry itself.
void exanswer_rearm_field(NodeId interaction, int32_t code) {
  extextq_update_field_rect(interaction, nullptr);
  if (!extextq_has_field(interaction)) {
    extextq_create_field(interaction);
  } else if (node_get_attr(interaction, NODE_ATTR_SHOW_ENTRY_MARKER)) {
    extextq_set_marker(interaction, 1);
  }
  if (code != EXANSWER_REARM || !exmisc_entry_starts_empty()) extextq_fill_from_preset(interaction, 0);
}

// The text-entry fields on show.
std::vector<NodeId> exanswer_fields() {
  std::vector<NodeId> fields;
  // The callback captures nothing, so the list reaches it through the data pointer.
  exobj_walk(
      [](DisplayObject* object, void* data, void*) -> int32_t {
        ExObjectIdentity who;
        if (exobj_identity(object, &who) && who.role == EXOBJ_ROLE_ENTRY) {
          static_cast<std::vector<NodeId>*>(data)->push_back(who.icon);
        }
        return 1;
      },
      &fields, nullptr, nullptr);
  return fields;
}

bool exanswer_has_text_entry(NodeId interaction) {
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(interaction); child && steps <= kMaxSteps;
       child = node_get_next(child), ++steps) {
    if (node_get_response_type(child) == EXANSWER_TEXT_ENTRY) return true;
  }
  return false;
}

// Finishes a broadcast for the interaction as a whole. It must run after the last child has had
// its message, since it relies on the totals gathered during the walk.
void walk_after(ExanswerBroadcast& context) {
  const NodeId interaction = context.interaction;
  switch (context.code) {
    case EXANSWER_ARM:
      exhotkey_build(interaction);
      if (context.has_text_entry) {
        extextq_create_field(interaction);
        extextq_fill_from_preset(interaction, 0);
      }
      // With 3 menu responses of which 1 is perpetual, a rebuild is tried first. With 3 of 3
      // perpetual, the test short-circuits and the menu is added directly.
      if (context.menu_responses) {
        if (context.perpetual_menu_responses == context.menu_responses ||
            !exmenu_rebuild_interaction_menu(interaction, 1)) {
          exmenu_add_interaction_menu(interaction);
        }
      }
      if (context.cursor_areas_added) excurs_update(nullptr, 1, 0);
      break;
    case EXANSWER_DISARM:
      exhotkey_clear();
      exjudge_set_saved_event(interaction, nullptr);
      exjudge_forget_word_sets(interaction);
      if (context.has_text_entry) exanswer_leave_field(interaction);
      // On leaving, a menu whose responses are all perpetual is left alone. If 1 of 3 is perpetual
      // it is rebuilt with argument 0, and if none is, it is removed.
      if (context.menu_responses && context.perpetual_menu_responses != context.menu_responses) {
        if (context.perpetual_menu_responses) {
          exmenu_rebuild_interaction_menu(interaction, 0);
        } else {
          exmenu_remove_interaction_menu(interaction);
        }
      }
      break;
    case EXANSWER_HOLD:
      exhotkey_clear();
      // Holding keeps the field and its text on screen and only stops entry; a later re-arm can
      // bring the marker back without making a new field.
      if (context.has_text_entry) {
        extextq_deactivate(interaction);
        extextq_set_marker(interaction, 0);
      }
      break;
    case EXANSWER_REARM:
    case EXANSWER_REARM_AFTER_PAUSE:
      // Kept to the plain re-arm: coming back from a pause shares all the other steps but not this
      // one.
      if (context.code == EXANSWER_REARM) excurs_arm_leave_return();
      exhotkey_build(interaction);
      if (context.has_text_entry) exanswer_rearm_field(interaction, context.code);
      if (context.menu_responses) exmenu_add_interaction_menu(interaction);
      excurs_update(nullptr, 1, 0);
      break;
    default: break;
  }
}

}  // namespace

int32_t exanswer_module_message(EngineMessage* message) {
  switch (message->type) {
    // The trigger action is registered for a new run as well as a restored one, so that changed
    // expressions reach the responses in both.
    case EX_MSG_INIT: extrig_set_action(EXANSWER_TRIGGER_ACTION, action_changed); return init(message);
    case EX_MSG_RESTORE: extrig_set_action(EXANSWER_TRIGGER_ACTION, action_changed); return restore(message);
    case EX_MSG_SAVE: return save(message);
    case EX_MSG_FREE:
      // Unlike discard, this also clears the remembered area mode, so the next request to show
      // areas is not mistaken for a repeat.
      forget_set();
      exrtype_reset();
      g_areas_mode = 0;
      g_areas_icon = 0;
      return ERR_NONE;
    case EX_MSG_DISCARD: {
      // The record is written empty while its number is still known, as forget_set clears it. The
      // memory is released even if the write fails, and the error is answered afterwards.
      const ErrorCode error = g_record >= 2 ? exrec_write(g_record, nullptr, 0) : ERR_NONE;
      forget_set();
      exrtype_reset();
      return error;
    }
    case EX_MSG_ICON_NOTICE: return icon_notice(message);
    case EX_MSG_FREEZE:
    case EX_MSG_UNFREEZE: {
      // Only the field of the current icon is frozen or revived, and only if that icon is an
      // interaction.
      const NodeId icon = exkernel_current_icon();
      if (icon && node_get_type(icon) == NODE_INTERACTION) {
        extextq_set_field_live(icon, message->type == EX_MSG_UNFREEZE ? 1 : 0);
      }
      return ERR_NONE;
    }
    default: return ERR_NONE;
  }
}

int32_t exanswer_send(NodeId response, ResponseMessage* message) {
  // Judging goes by the kind of the event and not by the response's own type, so a response may be
  // judged by another type's handler. A type outside 0 to 11 has no table entry and is answered
  // with 1.
  const int32_t type = message->code == EXANSWER_JUDGE ? message->event.kind : node_get_response_type(response);
  if (type < 0 || type >= EXANSWER_TYPE_COUNT) return 1;
  return exrtype_handle(type, response, message);
}

void exanswer_broadcast(NodeId interaction, int32_t code) {
  // One context serves the whole walk. Totals grow child by child, so a handler sees only what the
  // children up to its own have contributed.
  ExanswerBroadcast context;
  context.interaction = interaction;
  context.code = code;
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(interaction); child && steps <= kMaxSteps;
       child = node_get_next(child), ++steps) {
    const int32_t type = node_get_response_type(child);
    if (type == EXANSWER_TEXT_ENTRY) context.has_text_entry = 1;
    const bool perpetual = is_perpetual(child);
    if (type == EXANSWER_MENU) {
      ++context.menu_responses;
      if (perpetual) ++context.perpetual_menu_responses;
    }
    // Cleared for each child, or a value set for an earlier perpetual response would carry over to
    // the next one.
    context.was_perpetual_armed = 0;
    // Arming brings the branch back to the authored setting, undoing any change made to it during
    // an earlier stay.
    if (code == EXANSWER_ARM) exanswer_set_branch(child, node_get_attr(child, NODE_ATTR_BRANCHING));
    if (perpetual) {
      // Perpetual responses skip everything but arming, which is how they outlast their
      // interaction; exanswer_leave_scope and let_go disarm them.
      if (code != EXANSWER_ARM) continue;
      // A response is in the set once: arming again moves it to its place.
      context.was_perpetual_armed = exanswer_is_perpetual_armed(child);
      // The counter rises only for perpetual children. Children P, N, Q with N not perpetual,
      // armed over a set X, Y, give P, Q, X, Y. The old membership has to be read before this
      // line, which makes it true for every response.
      place_perpetual(child, static_cast<uint32_t>(++context.perpetual_position));
    } else {
      context.all_perpetual = 0;
    }
    ResponseMessage message;
    message.code = code;
    message.interaction = interaction;
    // Points to a local, so a handler may use it only during the call.
    message.argument = &context;
    exanswer_send(child, &message);
  }
  walk_after(context);
}

int32_t exanswer_perpetual_count() { return g_set ? static_cast<int32_t>(set_count(g_set)) : 0; }

NodeId exanswer_perpetual_at(int32_t position) {
  if (!g_set || position < 1) return 0;
  // A 0 from the set means no entry and must not be turned into a node; index 0 is not a stored
  // value.
  const uint16_t index = set_get(g_set, static_cast<uint32_t>(position));
  return index ? node_at(index) : 0;
}

int32_t exanswer_is_perpetual_armed(NodeId response) {
  // The world is checked first, since a node of another world could share its 16-bit index with an
  // entry of the set.
  return g_set && response && ndworld_node_world(response) == kPieceWorld && set_contains(g_set, index_of(response))
             ? 1
             : 0;
}

void exanswer_leave_scope(NodeId icon) {
  // Collected first and released afterwards, because each release shifts the positions. Dropping A
  // from A, B, C during the walk would move B to position 1 while the loop went on to 2.
  std::vector<NodeId> leaving;
  for (int32_t n = 1; n <= exanswer_perpetual_count(); ++n) {
    const NodeId response = exanswer_perpetual_at(n);
    const NodeId interaction = node_get_parent(response);
    if (interaction && (interaction == icon || node_is_within(interaction, icon))) leaving.push_back(response);
  }
  for (NodeId response : leaving) let_go(response, true);
}

int32_t exanswer_branch(NodeId response) {
  return static_cast<int32_t>((exdata_get_word(response) & EXDATA_BRANCHING_MASK) >> EXDATA_BRANCHING_SHIFT);
}

void exanswer_set_branch(NodeId response, int32_t branch) {
  // The branch shares its word with other run data, so the word is read, the branch bits alone are
  // replaced, and bits of the value beyond the mask are cut off.
  const uint32_t word = exdata_get_word(response);
  exdata_set_word(response, (word & ~EXDATA_BRANCHING_MASK) |
                                ((static_cast<uint32_t>(branch) << EXDATA_BRANCHING_SHIFT) & EXDATA_BRANCHING_MASK));
}

int32_t exanswer_is_active(NodeId response) { return exeval_get_truth(response, NODE_PROP_ACTIVE_IF, 1) ? 1 : 0; }

int32_t exanswer_get_response_rect(NodeId response, Rect* rect) {
  if (!response || !node_is_response(response)) return 0;
  switch (node_get_response_type(response)) {
    case EXANSWER_TEXT_ENTRY: {
      DisplayMessageBlock block{};
      // Without a field there is no object to ask, so the answer is 0 and the caller's rectangle
      // stays unchanged.
      if (!extextq_has_field(node_get_parent(response))) return 0;
      exobj_send_object_message(node_get_parent(response), EXOBJ_ROLE_ENTRY, DM_GET_FULL_BOUNDS, &block);
      *rect = block.rect;
      return 1;
    }
    case EXANSWER_CLICK_OBJECT: {
      NodeId icon = 0;
      int16_t role = 0;
      // The watched object may be gone or not yet shown; the response then has no area for now.
      if (!exrtype_first_object_on_screen(response, EXANSWER_WATCHED_OBJECTS, &icon, &role)) return 0;
      return exobj_get_object_rect(icon, role, rect);
    }
    default: return exrtype_area(response, rect);
  }
}

void exanswer_expression_changed(NodeId response, int16_t property, const ScriptValue* value) {
  ResponseMessage message;
  message.interaction = node_get_parent(response);
  if (property == static_cast<int16_t>(NODE_PROP_ACTIVE_IF)) {
    // The truth test takes a value it may change, while the caller's is const, so it works on a
    // copy.
    ScriptValue copy = *value;
    message.code = eval_truth(&copy) ? EXANSWER_BECAME_ACTIVE : EXANSWER_BECAME_INACTIVE;
  } else if (property == static_cast<int16_t>(NODE_PROP_CONDITION)) {
    message.code = EXANSWER_CONDITION_CHANGED;
    message.argument = value;
  } else if (property >= static_cast<int16_t>(NODE_PROP_RESPONSE_AREA_LEFT) &&
             property <= static_cast<int16_t>(NODE_PROP_RESPONSE_AREA_HEIGHT)) {
    message.code = EXANSWER_AREA_CHANGED;
  } else {
    // Other properties have no message of their own, so a change in them is ignored.
    return;
  }
  exanswer_send(response, &message);
}

void exanswer_show_response_areas(int32_t mode, int32_t icon) {
  // Switching from one icon to another is a new request even in the same mode, so both values are
  // compared.
  if (mode == g_areas_mode && icon == g_areas_icon) return;
  g_areas_mode = mode;
  g_areas_icon = icon;
  extrace_event("response areas mode %d icon %08X", mode, static_cast<uint32_t>(icon));
  // What an earlier mode showed is hidden: every area of a response (a
  // push button is the learner's, not an outline).
  std::vector<ExObjectIdentity> shown_areas;
  exobj_walk(
      [](DisplayObject* object, void* data, void*) -> int32_t {
        ExObjectIdentity who;
        if (exobj_identity(object, &who) && who.role == kAreaRole && node_is_response(who.icon) &&
            node_get_response_type(who.icon) != EXANSWER_PUSH_BUTTON) {
          static_cast<std::vector<ExObjectIdentity>*>(data)->push_back(who);
        }
        return 1;
      },
      &shown_areas, nullptr, nullptr);
  // Hidden after the walk has ended, so the display list is not altered while it is being walked.
  for (const ExObjectIdentity& who : shown_areas) exobj_hide_object(who.icon, who.role);
  for (NodeId field : exanswer_fields()) extextq_set_outline(field, 0);
  const auto shown = static_cast<NodeId>(icon);
  // Mode 2 outlines the one field and ends at the next test. Mode 0 also ends there, with
  // everything hidden.
  if (mode == 2) extextq_set_outline(shown, 1);
  if (mode != 1) return;
  ResponseMessage message;
  message.code = EXANSWER_SHOW_AREA;
  // A single response is shown even if it is inactive; the activity test applies to the children
  // of an interaction and to the perpetual responses below.
  if (shown && node_is_response(shown)) {
    message.interaction = node_get_parent(shown);
    exanswer_send(shown, &message);
  } else if (shown && node_get_type(shown) == NODE_INTERACTION) {
    if (exanswer_has_text_entry(shown)) {
      // The field may not exist yet, for instance when the interaction has not been armed, and an
      // outline needs one.
      if (!extextq_has_field(shown)) extextq_create_field(shown);
      extextq_set_outline(shown, 1);
    }
    int32_t steps = 0;
    for (NodeId child = node_get_first_child(shown); child && steps <= kMaxSteps;
         child = node_get_next(child), ++steps) {
      if (!exanswer_is_active(child)) continue;
      message.interaction = shown;
      exanswer_send(child, &message);
    }
  }
  // Perpetual responses of any interaction are shown too, as they stay armed. One that is a child
  // of the icon shown gets the message here a second time, so showing an area must bear repeating.
  for (int32_t n = 1; n <= exanswer_perpetual_count(); ++n) {
    const NodeId response = exanswer_perpetual_at(n);
    if (!exanswer_is_active(response)) continue;
    message.interaction = node_get_parent(response);
    exanswer_send(response, &message);
  }
}

void exanswer_get_response_areas(int32_t* mode, int32_t* icon) {
  *mode = g_areas_mode;
  *icon = g_areas_icon;
}

int32_t exanswer_author_mouse_move(int32_t x, int32_t y) {
  if (!exmotion_dragging(nullptr, nullptr)) return 0;
  exmotion_drag_to(x, y);
  return 1;
}

int32_t exanswer_author_mouse_up(int32_t x, int32_t y) {
  if (!exmotion_dragging(nullptr, nullptr)) return 0;
  // Moves the object to the release point before the drag ends, since no further move message need
  // arrive for that point.
  exmotion_drag_to(x, y);
  exmotion_end_drag();
  return 1;
}

ErrorCode exanswer_show_button(NodeId icon, int32_t role, int32_t flag) {
  if (!node_is_valid(icon)) return ERR_INVALID_ARGUMENT;
  const auto object_role = static_cast<int16_t>(role);
  // The flag matters only for a new button; one that exists is shown with its present state.
  if (exobj_has_object(icon, object_role)) {
    exobj_show(icon, object_role);
  } else {
    exbutton_create(icon, role, flag);
  }
  // Success is judged by whether the object now exists, which covers both paths.
  return exobj_has_object(icon, object_role) ? ERR_NONE : ERR_OUT_OF_MEMORY;
}
