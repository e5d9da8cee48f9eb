// Judging's keyed table; see exjudge.h.
#include "engine/exjudge.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/errcode.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exmod.h"
#include "engine/exques.h"
#include "engine/exrtype.h"
#include "engine/extextq.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/exrec.h"
#include "model/node.h"

namespace {

// One table holds two entries per interaction, a saved event and a nested list of word sets, told
// apart by tag alone. Index 5 gives the tags 0x0005 and 0x4005; index 0x4005 gives 0xC005 and
// 0x8005. The four ranges stay apart for indexes up to 0x7FFF.
constexpr uint32_t kWordSetsOffset = 0x4000;
constexpr uint16_t kHighTags = 0x8000;

MemHandle g_exjudge_table = 0;  // the keyed table (a PropList) while a run has one
// Id of the engine record that keeps the table's stored copy; 0 while there is no table. Ids below
// 2 are neither loaded nor emptied.
int32_t g_exjudge_record = 0;

uint16_t event_tag(NodeId interaction) {
  const auto index = static_cast<uint16_t>(ndworld_node_index(interaction));
  return index < kWordSetsOffset ? index : static_cast<uint16_t>(kHighTags | index);
}

uint16_t word_sets_tag(NodeId interaction) {
  const auto index = static_cast<uint16_t>(ndworld_node_index(interaction));
  return index < kWordSetsOffset ? static_cast<uint16_t>(index + kWordSetsOffset)
                                 : static_cast<uint16_t>(kHighTags | (index - kWordSetsOffset));
}

// Must mirror event_tag: the lowest and the highest quarter of the tags are events, the two
// between them are word sets.
bool is_event_tag(uint16_t tag) { return tag < kWordSetsOffset || tag >= (kHighTags | kWordSetsOffset); }

bool known_kind(int32_t kind) {
  switch (kind) {
    case EXJUDGE_EVENT_TEXT:
    case EXJUDGE_EVENT_CLICK:
    case EXJUDGE_EVENT_MOVE:
    case EXJUDGE_EVENT_MENU:
    case EXJUDGE_EVENT_KEY:
    case EXJUDGE_EVENT_BUTTON:
    case EXJUDGE_EVENT_TRIES: return true;
    default: return false;
  }
}

// Drops the block in memory only. The stored record stays, and its id is lost here, so anything to
// be done to the record has to come first.
void forget_table() {
  if (g_exjudge_table) mgroup_free(g_exjudge_table);
  g_exjudge_table = 0;
  g_exjudge_record = 0;
}

// A PropList block's bytes up to and including its end tag.
std::vector<uint8_t> list_bytes(MemHandle list) {
  PmemLock lock(list);
  const auto* bytes = static_cast<const uint8_t*>(lock.data());
  if (!bytes) return {};
  // The block may be larger than the list in it, so the length comes from the list itself. An
  // empty result means the block could not be read.
  return std::vector<uint8_t>(bytes, bytes + mgroup_byte_size(bytes, static_cast<uint32_t>(pmem_size(list))));
}

ErrorCode write_table() {
  const std::vector<uint8_t> bytes = list_bytes(g_exjudge_table);
  if (bytes.empty()) return ERR_OUT_OF_MEMORY;
  return exrec_write(g_exjudge_record, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The state is the handle in bytes 0 to 3 and the record id in bytes 4 and 5. A restore reads just
// the id and builds a new block from the record.
void put_state(uint8_t* state) {
  rmfmt_put32(state, g_exjudge_table);
  rmfmt_put16(state + 4, static_cast<uint16_t>(g_exjudge_record));
}

// A KeySet's stored bytes: its count, then as many 16-bit keys.
bool sound_word_set(const uint8_t* value, uint16_t length) {
  // A set of 3 keys must be exactly 8 bytes long. The length is tested first, so the count is read
  // only when its two bytes are there.
  return length >= 2 && length == 2 + 2 * uint32_t{rmfmt_get16(value)};
}

// Calls visit(tag, value, length) for each entry of a PropList's bytes
// until it answers false; false when the list has no end or a visit
// failed.
template <typename Visit>
bool sound_entries(const uint8_t* bytes, uint32_t size, Visit visit) {
  // The end is looked for before the walk, so that the tag lookups below work on a list known to
  // stop; tag 0 then marks the end of the walk.
  if (!mgroup_end(bytes, size)) return false;
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = mgroup_tag_at(bytes, size, n);
    if (tag == 0) return true;
    const uint8_t* entry = mgroup_find(bytes, size, tag);
    if (!visit(tag, entry + 4, mgroup_value_length(bytes, size, tag))) return false;
  }
}

// Every saved event is whole and of a known kind; every nested list of
// word sets ends and holds sound sets.
bool sound_table(const uint8_t* bytes, uint32_t size) {
  // The tag decides how a value is read: as a packed event, or as another list whose values are
  // word sets. The unpacked event is thrown away, as only the verdict counts here.
  return sound_entries(bytes, size, [](uint16_t tag, const uint8_t* value, uint16_t length) {
    if (is_event_tag(tag)) {
      ResponseEvent event;
      return exjudge_unpack_event(value, length, &event);
    }
    return sound_entries(value, length, [](uint16_t, const uint8_t* set, uint16_t set_length) {
      return sound_word_set(set, set_length);
    });
  });
}

int32_t exjudge_init(EngineMessage* message) {
  forget_table();
  g_exjudge_table = mgroup_new();
  g_exjudge_record = g_exjudge_table ? exrec_new_record_id() : 0;
  // The empty table is stored at once, so the record exists before the first save. If any step
  // fails, no half-made table is left behind.
  if (!g_exjudge_record || write_table() != ERR_NONE) {
    forget_table();
    return ERR_OUT_OF_MEMORY;
  }
  // The length is reported even when the message brings no state buffer to fill.
  message->state_length = EXJUDGE_STATE_LENGTH;
  if (message->state) put_state(message->state);
  return ERR_NONE;
}

int32_t exjudge_restore(EngineMessage* message) {
  // Tested before the old table is dropped, so a message of the wrong shape changes nothing.
  if (message->state_length != EXJUDGE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  forget_table();
  const int32_t record = rmfmt_get16(message->state + 4);
  MemHandle stored = record >= 2 ? exrec_load(record) : 0;
  if (!stored) return ERR_OUT_OF_MEMORY;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  const auto size = static_cast<uint32_t>(pmem_size(stored));
  const bool sound = sound_table(bytes, size);
  // The copy has to be made before the release below, because bytes points into the loaded record.
  // The release then runs on every path, damaged data included.
  const MemHandle table = sound ? mem32_new_copy(bytes, static_cast<int32_t>(size)) : 0;
  exrec_release(record);
  // Damage is reported first, since table is 0 in that case too and would otherwise pass for a
  // lack of memory.
  if (!sound) return ERR_FILE_DAMAGED;
  if (!table) return ERR_OUT_OF_MEMORY;
  g_exjudge_table = table;
  g_exjudge_record = record;
  return ERR_NONE;
}

// The nested list of an interaction's word sets, as a block of its own (0
// when it has none or out of memory).
MemHandle word_sets_of(NodeId interaction) {
  if (!g_exjudge_table || !interaction) return 0;
  // The caller owns the block that comes back and must free it. It is apart from the table, so a
  // change to it counts only once it is written back, as exjudge_set_word_set does.
  const MemHandle nested = mgroup_get_handle(g_exjudge_table, word_sets_tag(interaction));
  return nested == MGROUP_NO_MEMORY ? 0 : nested;
}

// One judging pass over a list of responses.
struct JudgingPass {
  int32_t tries = -1;         // the interaction's tries count; -1 in the perpetual pass
  NodeId candidate = 0;       // a conditional, tries limit or key-typed entry that matched
  NodeId highlight = 0;
  // Stays 0 when nothing but a candidate matched a click or key: a candidate is taken only once a
  // later response ends the pass.
  NodeId result = 0;
};

constexpr int32_t kExjudgeTrigJudging = 12;
// Bounds each walk along the responses, so that a chain of nodes that loops back on itself still
// ends.
constexpr int32_t kExjudgeMaxSteps = 0xFFFF;

bool is_click(int32_t kind) { return kind == EXJUDGE_EVENT_CLICK || kind == EXANSWER_CLICK_OBJECT; }

// Applies the pass rules to one response; true when the pass ends.
bool pass_step(JudgingPass* pass, NodeId interaction, NodeId response, const ResponseEvent& event) {
  const int32_t type = node_get_response_type(response);
  if (!exjudge_judge_response(interaction, response, event, pass->tries)) {
    // A click on an object that a target area lets the learner drag is the
    // start of a drag, not a click for the responses after it.
    return is_click(event.kind) && event.object && type == EXANSWER_TARGET_AREA &&
           exrtype_lists_object(response, EXANSWER_MOVABLE_OBJECTS, event.object, event.role);
  }
  // These matches do not end the pass unless the event is text; they are remembered while later
  // responses are tried. For a click where conditional A holds and click area B after it is hit,
  // the result is A, and B is the highlight if it has that attribute.
  const bool candidate_kind = type == EXANSWER_CONDITIONAL || type == EXANSWER_TRIES_LIMIT ||
                              (type == EXANSWER_TEXT_ENTRY && event.kind == EXJUDGE_EVENT_KEY);
  if (candidate_kind) {
    // A perpetual conditional can still match, but it never takes precedence over a later
    // response. The first candidate found is kept.
    const bool may_be_candidate = type != EXANSWER_CONDITIONAL || !node_get_attr(response, NODE_ATTR_PERPETUAL);
    if (!pass->candidate && may_be_candidate) pass->candidate = response;
    if (event.kind != EXJUDGE_EVENT_TEXT) return false;
    // Falls back to the response itself because a perpetual conditional may match text without
    // being a candidate.
    pass->result = pass->candidate ? pass->candidate : response;
    return true;
  }
  if ((type == EXANSWER_CLICK_AREA || type == EXANSWER_CLICK_OBJECT) &&
      node_get_attr(response, NODE_ATTR_AUTO_HIGHLIGHT)) {
    pass->highlight = response;
  }
  pass->result = pass->candidate ? pass->candidate : response;
  return true;
}


}  // namespace

void exjudge_pack_event(const ResponseEvent& event, uint8_t* out) {
  // Bytes 8 to 11 are the unstored text slot and no line below writes them, so they have to be
  // cleared here.
  std::memset(out, 0, EXJUDGE_EVENT_SIZE);
  rmfmt_put32(out + 0, static_cast<uint32_t>(event.kind));
  rmfmt_put32(out + 4, event.response);
  rmfmt_put32(out + 12, static_cast<uint32_t>(event.x));
  rmfmt_put32(out + 16, static_cast<uint32_t>(event.y));
  rmfmt_put32(out + 20, static_cast<uint32_t>(event.double_click));
  rmfmt_put32(out + 24, static_cast<uint32_t>(event.key));
  rmfmt_put32(out + 28, static_cast<uint32_t>(event.drop_x));
  rmfmt_put32(out + 32, static_cast<uint32_t>(event.drop_y));
  rmfmt_put32(out + 36, event.object);
  rmfmt_put16(out + 40, static_cast<uint16_t>(event.role));
}

// The event is built in a local and copied out last, so a refusal leaves *out as it was. Length
// and kind are the whole test; the other fields are taken as they come.
bool exjudge_unpack_event(const uint8_t* bytes, uint32_t length, ResponseEvent* out) {
  if (!bytes || length != EXJUDGE_EVENT_SIZE) return false;
  const auto kind = static_cast<int32_t>(rmfmt_get32(bytes));
  if (!known_kind(kind)) return false;
  ResponseEvent event;
  event.kind = kind;
  event.response = rmfmt_get32(bytes + 4);
  event.x = static_cast<int32_t>(rmfmt_get32(bytes + 12));
  event.y = static_cast<int32_t>(rmfmt_get32(bytes + 16));
  event.double_click = static_cast<int32_t>(rmfmt_get32(bytes + 20));
  event.key = static_cast<int32_t>(rmfmt_get32(bytes + 24));
  event.drop_x = static_cast<int32_t>(rmfmt_get32(bytes + 28));
  event.drop_y = static_cast<int32_t>(rmfmt_get32(bytes + 32));
  event.object = rmfmt_get32(bytes + 36);
  // Goes through int16_t to bring the sign back: a role of -1 is stored as 0xFFFF.
  event.role = static_cast<int16_t>(rmfmt_get16(bytes + 40));
  event.text = nullptr;  // never stored: the slot is read as empty
  *out = event;
  return true;
}

int32_t exjudge_module_message(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exjudge_init(message);
    case EX_MSG_RESTORE: return exjudge_restore(message);
    case EX_MSG_SAVE:
      if (message->state_length != EXJUDGE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
      // Without a table there is nothing to store, and the state is left untouched.
      if (!g_exjudge_table) return ERR_NONE;
      put_state(message->state);
      return write_table();
    // Unlike a discard, this leaves the record as it is, so a later restore can load it.
    case EX_MSG_FREE: forget_table(); return ERR_NONE;
    case EX_MSG_DISCARD: {
      // The record is emptied first, because forget_table clears its id.
      const ErrorCode error = g_exjudge_record >= 2 ? exrec_write(g_exjudge_record, nullptr, 0) : ERR_NONE;
      forget_table();
      return error;
    }
    default: return ERR_NONE;
  }
}

// A null event removes the saved one. Changes stay in memory until the next save message writes
// the table.
void exjudge_set_saved_event(NodeId interaction, const ResponseEvent* event) {
  if (!g_exjudge_table || !interaction) return;
  if (!event) {
    mgroup_delete_tag(g_exjudge_table, event_tag(interaction));
    return;
  }
  uint8_t bytes[EXJUDGE_EVENT_SIZE];
  exjudge_pack_event(*event, bytes);
  mgroup_set_value(g_exjudge_table, event_tag(interaction), bytes, sizeof bytes, false);
}

int32_t exjudge_get_saved_event(NodeId interaction, ResponseEvent* out) {
  if (!g_exjudge_table || !interaction || !out) return 0;
  uint8_t bytes[EXJUDGE_EVENT_SIZE];
  PmemLock lock(g_exjudge_table);
  const auto* list = static_cast<const uint8_t*>(lock.data());
  const auto size = static_cast<uint32_t>(pmem_size(g_exjudge_table));
  const uint16_t tag = event_tag(interaction);
  const uint16_t length = mgroup_value_length(list, size, tag);
  // The length has to match before the copy into the fixed buffer. The text is not part of the
  // entry, so the caller must supply it again, as exjudge_find_continue does.
  if (length != EXJUDGE_EVENT_SIZE) return 0;
  mgroup_get_value(list, size, tag, bytes, sizeof bytes);
  return exjudge_unpack_event(bytes, length, out) ? 1 : 0;
}

void exjudge_forget_word_sets(NodeId interaction) {
  if (g_exjudge_table && interaction) mgroup_delete_tag(g_exjudge_table, word_sets_tag(interaction));
}

// Looks in two stages, first the parent interaction's nested list, then the response's own index
// within it. The caller owns the set that is returned.
MemHandle exjudge_get_word_set(NodeId response) {
  const MemHandle nested = word_sets_of(node_get_parent(response));
  if (!nested) return 0;
  const auto tag = static_cast<uint16_t>(ndworld_node_index(response));
  std::vector<uint8_t> value;
  {
    PmemLock lock(nested);
    const auto* list = static_cast<const uint8_t*>(lock.data());
    const auto size = static_cast<uint32_t>(pmem_size(nested));
    value.resize(mgroup_value_length(list, size, tag));
    if (!value.empty()) mgroup_get_value(list, size, tag, value.data(), static_cast<uint32_t>(value.size()));
  }
  mgroup_free(nested);
  // A missing entry leaves value empty and fails here by its length, before any byte is read.
  if (!sound_word_set(value.data(), static_cast<uint16_t>(value.size()))) return 0;
  MemHandle set = set_new();
  const uint32_t count = rmfmt_get16(value.data());
  // A set that could not be made skips the loop and is returned as 0; one that cannot take a key
  // is freed, so no partial set gets out.
  for (uint32_t n = 0; set && n < count; ++n) {
    if (!set_add(set, rmfmt_get16(value.data() + 2 + 2 * n))) {
      set_free(set);
      return 0;
    }
  }
  return set;
}

void exjudge_set_word_set(NodeId response, MemHandle set) {
  const NodeId interaction = node_get_parent(response);
  if (!g_exjudge_table || !interaction) return;
  MemHandle nested = word_sets_of(interaction);
  if (!nested) nested = mgroup_new();
  if (!nested) return;
  const auto tag = static_cast<uint16_t>(ndworld_node_index(response));
  const uint32_t count = set_count(set);
  // An empty set is not stored but removes the response's entry.
  if (count == 0) {
    mgroup_delete_tag(nested, tag);
  } else {
    std::vector<uint8_t> bytes(2 + 2 * count);
    rmfmt_put16(bytes.data(), static_cast<uint16_t>(count));
    // Set positions start at 1, the stored keys at byte 2: for two keys the value is 6 bytes, with
    // the second key at byte 4.
    for (uint32_t n = 0; n < count; ++n) rmfmt_put16(bytes.data() + 2 + 2 * n, set_get(set, n + 1));
    mgroup_set_value(nested, tag, bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  }
  // No empty list is kept: when the last word set goes, the interaction's entry goes with it.
  // Otherwise the changed copy has to replace the one in the table.
  if (mgroup_is_empty(nested)) {
    mgroup_delete_tag(g_exjudge_table, word_sets_tag(interaction));
  } else {
    const std::vector<uint8_t> bytes = list_bytes(nested);
    mgroup_set_value(g_exjudge_table, word_sets_tag(interaction), bytes.data(), static_cast<uint32_t>(bytes.size()),
                     false);
  }
  mgroup_free(nested);
}

// Response types and event kinds are compared as the same numbers, so r and e are first adjusted
// until a fitting pair is equal. The order matters: text for a push button first becomes a key,
// then the key makes r a keypress, and the two match.
int32_t exjudge_judge_response(NodeId interaction, NodeId response, const ResponseEvent& event, int32_t tries) {
  int32_t r = node_get_response_type(response);
  int32_t e = event.kind;
  // Conditionals and tries limits judge every event; keys are tried as
  // text by text entries and by the optional keys of areas, buttons and
  // objects; typed text is tried as keys; a click may hit a watched object.
  if (r == EXANSWER_CONDITIONAL && e != EXJUDGE_EVENT_TRIES) e = EXANSWER_CONDITIONAL;
  if (r == EXANSWER_TRIES_LIMIT) e = EXJUDGE_EVENT_TRIES;
  if (e == EXJUDGE_EVENT_KEY && r == EXANSWER_TEXT_ENTRY) e = EXJUDGE_EVENT_TEXT;
  if (e == EXJUDGE_EVENT_TEXT && (r == EXANSWER_CLICK_AREA || r == EXANSWER_KEYPRESS || r == EXANSWER_PUSH_BUTTON ||
                                  r == EXANSWER_CLICK_OBJECT)) {
    e = EXJUDGE_EVENT_KEY;
  }
  if (e == EXJUDGE_EVENT_KEY && (r == EXANSWER_CLICK_AREA || r == EXANSWER_PUSH_BUTTON || r == EXANSWER_CLICK_OBJECT)) {
    r = EXANSWER_KEYPRESS;
  }
  if (e == EXJUDGE_EVENT_CLICK && r == EXANSWER_CLICK_OBJECT) e = EXANSWER_CLICK_OBJECT;
  if (r != e) return 0;
  // While the response is asked, the interaction's count includes the present try: with tries at 2
  // it reads 3, and the old value is put back afterwards. The test uses the adjusted r, so a push
  // button tried by its key does not raise the count.
  const bool raise = tries != -1 && r != EXANSWER_CLICK_AREA && r != EXANSWER_KEYPRESS && r != EXANSWER_CLICK_OBJECT;
  const int32_t kept = exbrdata_get_count(interaction);
  if (raise) exbrdata_set_count(interaction, tries + 1);
  ResponseMessage message;
  message.code = EXANSWER_JUDGE;
  message.interaction = interaction;
  message.event = event;
  // The response is told the adjusted kind, not the one that came in.
  message.event.kind = r;
  const int32_t answer = exanswer_send(response, &message);
  if (raise) exbrdata_set_count(interaction, kept);
  if (answer <= 0) return 0;
  // A push button hit as a button needs no further test; other matches, a button's key included,
  // count only if the response is active.
  return r == EXANSWER_PUSH_BUTTON ? 1 : exanswer_is_active(response);
}

int32_t exjudge_judge_in(NodeId interaction, const ResponseEvent& input, ExjudgeResult* out) {
  ResponseEvent event = input;
  // Declared outside the branch because event.text points into it for the whole pass.
  std::string text;
  if (event.kind == EXJUDGE_EVENT_TEXT || event.kind == EXJUDGE_EVENT_KEY) {
    text = exvar_copy_icon_text(interaction);
    event.text = text.c_str();
  }
  JudgingPass pass;
  pass.tries = exbrdata_get_count(interaction);
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(interaction); child && steps <= kExjudgeMaxSteps;
       child = node_get_next(child), ++steps) {
    if (pass_step(&pass, interaction, child, event)) break;
  }
  if (!pass.result) {
    // A miss also clears the event saved by an earlier match, so no search can continue from a
    // stale one.
    exjudge_set_saved_event(interaction, nullptr);
    return 0;
  }
  out->response = pass.result;
  out->highlight = pass.highlight;
  // The event is kept only when the match's branch is to continue, which is what lets
  // exjudge_find_continue try the responses after it.
  exjudge_set_saved_event(interaction, exanswer_branch(pass.result) == EXANSWER_CONTINUE ? &event : nullptr);
  return 1;
}

int32_t exjudge_judge_event(const ResponseEvent& event, ExjudgeResult* out) {
  const NodeId current = exkernel_current_icon();
  // The current icon is judged as an interaction only while the kernel waits; otherwise just the
  // perpetual responses get the event.
  const NodeId judged =
      current && node_get_type(current) == NODE_INTERACTION && exkernel_state() == EXKERNEL_WAITING ? current : 0;
  if (judged && extextq_has_field(judged)) extextq_publish_entry(judged);
  JudgingPass pass;
  const int32_t count = exanswer_perpetual_count();
  for (int32_t n = 1; n <= count; ++n) {
    const NodeId response = exanswer_perpetual_at(n);
    const NodeId interaction = node_get_parent(response);
    // The waiting interaction's own responses are left to exjudge_judge_in, so they are not judged
    // twice.
    if (!response || !interaction || interaction == judged) continue;
    const int32_t type = node_get_response_type(response);
    const bool armed = (exdata_get_word(response) & EXDATA_ARMED) != 0;
    // An active click area or click object takes part even when it is not armed.
    const bool live_area =
        (type == EXANSWER_CLICK_AREA || type == EXANSWER_CLICK_OBJECT) && exanswer_is_active(response);
    if (!armed && !live_area) continue;
    if (pass_step(&pass, interaction, response, event)) break;
  }
  if (pass.result) {
    out->response = pass.result;
    out->highlight = pass.highlight;
    // A perpetual match comes before the waiting interaction, whose responses are then not tried.
    // With none waiting, judged is 0 and the call does nothing.
    exjudge_set_saved_event(judged, nullptr);
    return 1;
  }
  return judged ? exjudge_judge_in(judged, event, out) : 0;
}

NodeId exjudge_find_continue(NodeId interaction, NodeId after) {
  ResponseEvent saved;
  if (!after || !exjudge_get_saved_event(interaction, &saved)) return 0;
  const std::string text = exvar_copy_icon_text(interaction);
  saved.text = text.c_str();
  const bool pointed = saved.kind == EXJUDGE_EVENT_CLICK || saved.kind == EXJUDGE_EVENT_MOVE ||
                       saved.kind == EXANSWER_CLICK_OBJECT;
  int32_t steps = 0;
  for (NodeId response = node_get_next(after); response && steps <= kExjudgeMaxSteps;
       response = node_get_next(response), ++steps) {
    // A fresh copy for each response, so the change of kind for a text entry does not carry over
    // to the next one.
    ResponseEvent event = saved;
    if (pointed && node_get_response_type(response) == EXANSWER_TEXT_ENTRY) event.kind = EXJUDGE_EVENT_TEXT;
    // The -1 keeps the tries count as it is, since this goes on with an event already judged.
    if (exjudge_judge_response(interaction, response, event, -1)) return response;
  }
  return 0;
}

NodeId exjudge_find_tries_limit(NodeId interaction) {
  const NodeId last = exbrdata_get_last(interaction);
  int32_t steps = 0;
  // Starts behind the last response the interaction has on record, or at its first child when
  // there is none.
  for (NodeId response = last ? node_get_next(last) : node_get_first_child(interaction); response && steps <= kExjudgeMaxSteps;
       response = node_get_next(response), ++steps) {
    if (node_get_response_type(response) != EXANSWER_TRIES_LIMIT) continue;
    ResponseMessage message;
    message.code = EXANSWER_JUDGE;
    message.interaction = interaction;
    message.event.kind = EXJUDGE_EVENT_TRIES;
    // Asked directly, not through exjudge_judge_response, so the count is not raised and the
    // active test is not made.
    if (exanswer_send(response, &message) > 0) return response;
  }
  return 0;
}

int32_t exjudge_judge_entry() {
  const NodeId interaction = exkernel_current_icon();
  if (!interaction || node_get_type(interaction) != NODE_INTERACTION) return 0;
  if (extextq_has_field(interaction)) extextq_publish_entry(interaction);
  ResponseEvent event;
  event.kind = EXJUDGE_EVENT_TEXT;
  ExjudgeResult result;
  if (exjudge_judge_in(interaction, event, &result)) {
    exques_take_match(result.response, 1);
    return 1;
  }
  // The lasting increase for an entry that matched nothing; the one made during judging is undone
  // each time. It comes before the trigger, so whatever that fires finds the new count.
  exbrdata_add_count(interaction, 1);
  extrig_fire_now(kExjudgeTrigJudging, interaction);
  return 0;
}

int32_t exjudge_object_at(NodeId response, int32_t x, int32_t y, NodeId* icon, int16_t* role) {
  return exrtype_object_hit(response, EXANSWER_WATCHED_OBJECTS, x, y, icon, role);
}
