// The engine kernel: stepping, calls, pauses, jumps and the kernel's
// values; see exkernel.h.
#include "engine/exkernel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "core/str.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exclick.h"
#include "engine/excontxt.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exdecis.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exexec.h"
#include "engine/exhylk.h"
#include "engine/exjudge.h"
#include "engine/exkey.h"
#include "engine/exmark.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exques.h"
#include "engine/exqueue.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/sim.h"
#include "media/exsound.h"
#include "media/videos.h"
#include "media/videos_icon.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pinvariant.h"
#include "platform/pmem.h"
#include "resources/alertids.h"
#include "resources/strids.h"
#include "script/runstate.h"

namespace {

// The current piece's world; its root (index 1) is where a run starts.
constexpr int32_t kExkernelPieceWorld = 1;
// Options read by the kernel.
constexpr int16_t kExkernelReturn = 3;
// Display roles.
constexpr int16_t kExkernelRoleDisplay = 0;
// The Continue button that exkernel_pause_at creates carries this role. exkernel_continue_paused
// and exkernel_leave_by_jump find and erase the button by the same role, so all three must agree
// on it.
constexpr int16_t kExkernelRoleContinue = 4;
constexpr int16_t kExkernelRolePictures = 10;
// The window kind that opens a response for editing.
constexpr int32_t kExkernelResponseWindow = -2;
// Trigger event kinds.
constexpr int32_t kExkernelTrigDone = 2;
constexpr int32_t kExkernelTrigInteraction = 12;
constexpr int32_t kExkernelTrigDecision = 14;
constexpr int32_t kExkernelTrigIcon = 16;
constexpr int32_t kExkernelTrigFunction = 17;
constexpr int32_t kExkernelTrigFramework = 18;
constexpr int32_t kExkernelTrigCalls = 19;
constexpr int32_t kExkernelTrigNavigation = 23;
// The system functions that read the icon log (their FunctionIds).
constexpr int32_t kExkernelIconLogTitle = 31115;
constexpr int32_t kExkernelIconLogId = 31133;
// Icon type names: string 6972 + type - 1.
constexpr int32_t kExkernelTitleSize = 512;
// The time checkpoint reached when an icon's work ends.
constexpr int32_t kExkernelAfterWork = 2;
// Record numbers of a module's own records (1 is the module record).
constexpr int32_t kExkernelFirstRecord = 2;
// Record numbers are kept in int16_t fields and stored as 16 bits. A number above 0x7FFF would
// turn negative in the cast, and restore refuses a call record below kExkernelFirstRecord and a
// negative log record.
constexpr int32_t kExkernelLastRecord = 0x7FFF;
// The highest icon type, not the length of a table: the executor table has one more slot, so that
// a type can index it directly from 0 to 13.
constexpr int32_t kExkernelTypeCount = 13;

// The position, as the call entries and the saved block keep it.
struct ExkernelPosition {
  NodeId icon = 0;
  // Kept beside the icon because exkernel_step chooses its work by this copy.
  // exkernel_make_current sets both together, and a restored position is refused when the live
  // icon's type no longer equals it.
  int16_t type = 0;
  uint32_t state = EXKERNEL_ENTER;
  int16_t depth = 0;  // in the snapshot of a call entry: the depth before it
  // The three slots hold the branching icon last made current for each type. They are part of the
  // position, so a call saves them and the return puts them back.
  NodeId decision = 0;
  NodeId interaction = 0;
  NodeId framework = 0;
};

// The moves a step makes between states (bit n of a row: the move to state
// n). A jump (exkernel_make_current), an executor's exkernel_set_state,
// exkernel_begin_nested_wait and exkernel_stop may put any state; every
// other change is one of these.
constexpr uint16_t kExkernelMoves[EXKERNEL_STOPPED + 1] = {
    /* 0 enter       */ (1u << EXKERNEL_EXECUTE) | (1u << EXKERNEL_NESTED_WAIT) | (1u << EXKERNEL_LEAVE),
    /* 1 done        */ (1u << EXKERNEL_PAUSED) | (1u << EXKERNEL_LEAVE) | (1u << EXKERNEL_END) | (1u << EXKERNEL_STOPPED),
    /* 2 waiting     */ (1u << EXKERNEL_DONE),
    /* 3 nested wait */ (1u << EXKERNEL_EXECUTE) | (1u << EXKERNEL_DONE),
    /* 4 execute     */ (1u << EXKERNEL_DONE) | (1u << EXKERNEL_WAITING) | (1u << EXKERNEL_NESTED_WAIT),
    /* 5 paused      */ (1u << EXKERNEL_LEAVE),
    /* 6 leave       */ (1u << EXKERNEL_END) | (1u << EXKERNEL_STOPPED),
    /* 7 end         */ 0,
    /* 8 stopped     */ 0,
};

// Both codes are checked against the last state first, so an odd value cannot index past the
// table. Example: the row of execute has bits 1, 2 and 3 set, which is 14. A move to done gives 14
// >> 1 = 7, whose low bit is set, so it is allowed; a move to leave gives 14 >> 6 = 0 and is
// refused.
bool exkernel_move_allowed(uint32_t from, uint32_t to) {
  return from <= EXKERNEL_STOPPED && to <= EXKERNEL_STOPPED && ((kExkernelMoves[from] >> to) & 1u) != 0;
}

// What a return needs to undo a call. Stored, an entry takes 36 bytes: the 24-byte position at 0,
// then parent at 24, parent_last at 28 and called at 32. Callers and called icons are plain ids
// that may have been deleted by the time of the return, so exkernel_return_call tests them again.
struct ExkernelCall {
  ExkernelPosition caller;
  NodeId parent = 0;       // the Interaction parent of the called icon, else 0
  NodeId parent_last = 0;  // its last matched response at the call
  NodeId called = 0;
};

struct ExkernelState {
  // The depth field in here stays 0 during a run; exkernel_position fills it in from calls.size()
  // whenever a snapshot is taken for a call entry or the saved block.
  ExkernelPosition at;  // depth is the size of calls
  // The icon the learner's position is shown at, from which jumps and scope changes are reckoned.
  // It equals at.icon after exkernel_make_current, but exkernel_notify_scopes moves it to the
  // destination before the position itself follows.
  NodeId shown = 0;
  // Commands wait here until a step runs them. The contents mean something while command_full is
  // set; running a command clears the flag and leaves the old bytes in place.
  KernelCommand command{};
  bool command_full = false;
  KernelCommand behind{};  // a quit, restart or routine posted behind the pending command
  bool behind_full = false;
  std::vector<ExkernelCall> calls;  // calls[n] is tag n + 1
  int16_t call_record = 0;
  uint32_t resume_on = 0;
  // How many icons back from the newest can be asked for; 0 turns the log off. The array itself
  // has a fixed length, so changing between two sizes above 0 keeps what was logged.
  int16_t log_size = 0;
  // The slot of the newest entry. Older entries lie at lower slots and, once log_wrapped is set,
  // go on downward from the last slot of the array.
  int16_t log_position = 0;
  uint32_t log_wrapped = 0;
  int16_t log_record = 0;
  bool log_present = false;
  uint32_t log[EXKERNEL_LOG_SLOTS] = {};
  // The Calc icon's index within the piece's world, not its NodeId; 0 stands for none. Being 16
  // bits signed, it limits which icons exkernel_set_resume_icon accepts.
  int16_t resume_icon = 0;
  // Where a navigation comes from, where it goes, and whether one is under way. Action 6 sets the
  // three together and then notifies the navigation trigger.
  uint32_t nav_from = 0;
  uint32_t nav_to = 0;
  uint32_t navigating = 0;
  // A one-time interrupt: a value other than 0 arms it, and interrupt_taken records that
  // exkernel_take_decision_interrupt has handed it out. Both are saved, so a restored run does not
  // hand out a taken one again.
  uint32_t interrupt_value = 0;
  uint32_t interrupt_taken = 0;
  int32_t frozen = 0;
  // The icon last opened for editing because it was empty. While it is still the one shown,
  // exkernel_check_pause lets it pass; otherwise the run would stop at the same icon at each
  // check.
  NodeId last_empty = 0;
  int32_t pause_declined = 0;
  // The pending erase: an icon and the first and last sequence numbers of what it displayed. A
  // first number of 0 means the range has not been found yet, and exkernel_do_pending_erase then
  // looks it up.
  NodeId erase_icon = 0;
  int32_t erase_first = 0;
  int32_t erase_last = 0;
  bool plan_failed = false;  // a push of the jump being planned failed
};

ExkernelState g_exkernel;

// A step's change of a position's state.
void exkernel_move(ExkernelPosition& at, uint32_t to) {
  // Keeping the same state passes as well, since exkernel_enter_branching moves to execute when
  // the state may already be execute.
  PINVARIANT(to == at.state || exkernel_move_allowed(at.state, to), "the kernel moves between states only as a step may");
  at.state = to;
}

// A routine's id is its position here plus 1. Entries are added and not removed, so an id held by
// a posted command stays good during the run.
std::vector<ExkernelRoutine> g_exkernel_routines;
IconExecutor g_exkernel_executors[kExkernelTypeCount + 1];
bool g_exkernel_executors_set = false;

NodeId exkernel_root() { return ndworld_node(kExkernelPieceWorld, NODE_ROOT); }

bool exkernel_is_branching_type(int32_t type) {
  return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_FRAMEWORK;
}

bool exkernel_has_trigger(NodeId icon) { return icon && (exdata_get_word(icon) & EXDATA_HAS_TRIGGERS) != 0; }

// A type answered with null simply ignores executor messages: exkernel_send_exec_message then
// answers 0 without calling anything.
IconExecutor exkernel_own_executor(int32_t type) {
  switch (type) {
    case NODE_DISPLAY: return exexec_display_proc;
    case NODE_MOTION: return exexec_motion_proc;
    case NODE_ERASE: return exexec_erase_proc;
    case NODE_MAP: return exexec_map_proc;
    case NODE_WAIT: return exexec_wait_proc;
    case NODE_MOVIE: return exexec_movie_proc;
    case NODE_SOUND: return exexec_sound_proc;
    case NODE_VIDEO: return exexec_video_proc;
    case NODE_INTERACTION: return exques_execute;
    case NODE_FRAMEWORK: return excontxt_execute;
    case NODE_DECISION: return exdecis_icon_proc;
    case NODE_NAVIGATE: return exhylk_navigate_icon_proc;
    // Calc icons have no executor (their attached calculation is their
    // work).
    default: return nullptr;
  }
}

// Both the getter and the setter of executors come through here first. If the table were filled
// after an executor had been replaced, the filling would overwrite the replacement.
void exkernel_ensure_executors() {
  if (g_exkernel_executors_set) return;
  for (int32_t type = 0; type <= kExkernelTypeCount; ++type) g_exkernel_executors[type] = exkernel_own_executor(type);
  g_exkernel_executors_set = true;
}

int32_t exkernel_send(uint32_t type, NodeId icon, uint32_t value = 0, uint16_t flags = 0) {
  IconExecMessage message{};
  message.type = type;
  message.icon = icon;
  message.value = value;
  message.flags = flags;
  return exkernel_send_exec_message(&message);
}

// Puts the position on an icon with no check of the move between states and without firing
// triggers; callers that need the icon's trigger fire it themselves. Icon, cached type and shown
// icon change together here, which the step and the jump planning rely on. The branching slots are
// left as they are.
void exkernel_make_current(NodeId icon, uint32_t state) {
  g_exkernel.at.icon = icon;
  g_exkernel.at.type = static_cast<int16_t>(node_get_type(icon));
  g_exkernel.at.state = state;
  g_exkernel.shown = icon;
}

// Must be called before a new entry is pushed when it serves as a call's snapshot. The first call
// then stores depth 0 under tag 1, which is what exkernel_read_call checks on restore.
ExkernelPosition exkernel_position() {
  ExkernelPosition position = g_exkernel.at;
  position.depth = static_cast<int16_t>(g_exkernel.calls.size());
  return position;
}

// Writes 24 bytes. The type takes two bytes at 4, so the state starts at 6, the depth at 10 and
// the three branching slots at 12, 16 and 20. The saved block and the call entries share this
// layout, so a change here changes both.
void exkernel_put_position(uint8_t* out, const ExkernelPosition& p) {
  rmfmt_put32(out, p.icon);
  rmfmt_put16(out + 4, static_cast<uint16_t>(p.type));
  rmfmt_put32(out + 6, p.state);
  rmfmt_put16(out + 10, static_cast<uint16_t>(p.depth));
  rmfmt_put32(out + 12, p.decision);
  rmfmt_put32(out + 16, p.interaction);
  rmfmt_put32(out + 20, p.framework);
}

// The reverse of exkernel_put_position, without any judgement of the values. The saved block's
// position goes through exkernel_position_sound afterwards, while a call entry gets the lighter
// tests of exkernel_read_call.
ExkernelPosition exkernel_get_position(const uint8_t* in) {
  ExkernelPosition p;
  p.icon = rmfmt_get32(in);
  p.type = static_cast<int16_t>(rmfmt_get16(in + 4));
  p.state = rmfmt_get32(in + 6);
  p.depth = static_cast<int16_t>(rmfmt_get16(in + 10));
  p.decision = rmfmt_get32(in + 12);
  p.interaction = rmfmt_get32(in + 16);
  p.framework = rmfmt_get32(in + 20);
  return p;
}

// A restored branching slot is 0 or a live icon of its type.
bool exkernel_slot_sound(NodeId icon, int32_t type) {
  return icon == 0 || (node_is_valid(icon) && node_get_type(icon) == type);
}

// A stored position: a live icon of its stored type (0 only with type 0),
// a state code, and branching slots of their types.
bool exkernel_position_sound(const ExkernelPosition& p) {
  if (p.state > EXKERNEL_STOPPED || p.depth < 0) return false;
  const bool icon_sound = p.icon == 0 ? p.type == 0 : node_is_valid(p.icon) && node_get_type(p.icon) == p.type;
  return icon_sound && exkernel_slot_sound(p.decision, NODE_DECISION) &&
         exkernel_slot_sound(p.interaction, NODE_INTERACTION) && exkernel_slot_sound(p.framework, NODE_FRAMEWORK);
}

void exkernel_put_call(uint8_t* out, const ExkernelCall& call) {
  exkernel_put_position(out, call.caller);
  rmfmt_put32(out + 24, call.parent);
  rmfmt_put32(out + 28, call.parent_last);
  rmfmt_put32(out + 32, call.called);
}

// The call table as its stored PropList (0 when out of memory).
MemHandle exkernel_call_table_list() {
  // Tags start at 1 because a tag of 0 ends the walk in exkernel_load_calls. The caller owns the
  // returned list; when a value cannot be added, the half-built list is freed here so that a
  // shortened table is not written.
  MemHandle list = mgroup_new();
  if (!list) return 0;
  uint8_t entry[EXKERNEL_CALL_ENTRY_SIZE];
  for (size_t n = 0; n < g_exkernel.calls.size(); ++n) {
    exkernel_put_call(entry, g_exkernel.calls[n]);
    if (mgroup_set_value(list, static_cast<uint16_t>(n + 1), entry, sizeof entry, true) != 1) {
      mgroup_free(list);
      return 0;
    }
  }
  return list;
}

// The memory block can be longer than the list inside it, so the length written is the list's own
// byte size. The lock lasts until the write has returned, since the bytes are read straight from
// the block.
ErrorCode exkernel_write_list(int16_t record, MemHandle list) {
  PmemLock lock(list);
  const auto* bytes = static_cast<const uint8_t*>(lock.data());
  const uint32_t size = mgroup_byte_size(bytes, static_cast<uint32_t>(pmem_size(list)));
  return exrec_write(record, bytes, static_cast<int32_t>(size));
}

ErrorCode exkernel_write_call_table() {
  // Without a record there is nothing to write, and that counts as success. Init relies on nothing
  // here in a run without a store, since it reserves no record then.
  if (g_exkernel.call_record < kExkernelFirstRecord) return 0;
  MemHandle list = exkernel_call_table_list();
  if (!list) return ERR_OUT_OF_MEMORY;
  const ErrorCode error = exkernel_write_list(g_exkernel.call_record, list);
  mgroup_free(list);
  return error;
}

void exkernel_put_log(uint8_t* out) {
  for (int32_t n = 0; n < EXKERNEL_LOG_SLOTS; ++n) rmfmt_put32(out + 4 * n, g_exkernel.log[n]);
}

ErrorCode exkernel_write_log() {
  // A log kept in memory has record 0 and is passed over without an error, the same as a log that
  // is off.
  if (!g_exkernel.log_present || g_exkernel.log_record < kExkernelFirstRecord) return 0;
  uint8_t bytes[EXKERNEL_LOG_BYTES];
  exkernel_put_log(bytes);
  return exrec_write(g_exkernel.log_record, bytes, EXKERNEL_LOG_BYTES);
}

void exkernel_put_state(uint8_t* out) {
  std::memset(out, 0, EXKERNEL_STATE_LENGTH);
  // With no command pending, an empty one is stored, not the leftover bytes of the last command
  // run. The command kept behind the pending one is not stored.
  KernelCommand stored = g_exkernel.command_full ? g_exkernel.command : KernelCommand{};
  rmfmt_put32(out + EXKERNEL_AT_COMMAND, stored.type);
  rmfmt_put32(out + EXKERNEL_AT_COMMAND + 4, stored.icon);
  rmfmt_put32(out + EXKERNEL_AT_COMMAND + 8, stored.routine);
  rmfmt_put32(out + EXKERNEL_AT_COMMAND + 12, stored.value);
  rmfmt_put16(out + 20, static_cast<uint16_t>(g_exkernel.log_size));
  rmfmt_put16(out + 22, static_cast<uint16_t>(g_exkernel.log_position));
  rmfmt_put32(out + 24, g_exkernel.log_wrapped);
  // Zero here tells restore that there is no log to load, even if a record number were still held.
  rmfmt_put16(out + 28, static_cast<uint16_t>(g_exkernel.log_present ? g_exkernel.log_record : 0));
  rmfmt_put32(out + 30, 0);  // the call table's handle means nothing once stored
  rmfmt_put16(out + EXKERNEL_AT_CALL_RECORD, static_cast<uint16_t>(g_exkernel.call_record));
  rmfmt_put32(out + 36, g_exkernel.resume_on);
  rmfmt_put32(out + 40, g_exkernel.interrupt_value);
  rmfmt_put32(out + 44, g_exkernel.interrupt_taken);
  rmfmt_put16(out + 48, static_cast<uint16_t>(g_exkernel.resume_icon));
  rmfmt_put32(out + 50, g_exkernel.nav_from);
  rmfmt_put32(out + 54, g_exkernel.nav_to);
  rmfmt_put32(out + 58, g_exkernel.navigating);
  // The depth written here is the number of call entries now. Restore demands that the call
  // table's record holds exactly as many, so the two must be written from the same table, as
  // exkernel_save does.
  exkernel_put_position(out + EXKERNEL_AT_POSITION, exkernel_position());
}

// Reads the call table of a restored block: tags 1 .. depth, each a sound
// 36-byte entry whose snapshot depth is its tag - 1, and nothing else.
struct ExkernelCallRead {
  // The entries accepted so far; their number also fixes the next tag expected.
  std::vector<ExkernelCall>* calls;
  int32_t depth;
  bool damaged;
};

// Takes one entry of the walk and answers false to end it, marking the table damaged. With two
// entries read, the next must have tag 3, be no deeper than the stored depth, be 36 bytes long and
// hold a snapshot depth of 2. A gap, a repeated tag or a surplus entry therefore fails.
bool exkernel_read_call(uint16_t tag, const uint8_t* value, uint16_t length, ExkernelCallRead* read) {
  const auto expected = static_cast<uint16_t>(read->calls->size() + 1);
  if (tag != expected || tag > read->depth || length != EXKERNEL_CALL_ENTRY_SIZE) {
    read->damaged = true;
    return false;
  }
  ExkernelCall call;
  call.caller = exkernel_get_position(value);
  call.parent = rmfmt_get32(value + 24);
  call.parent_last = rmfmt_get32(value + 28);
  call.called = rmfmt_get32(value + 32);
  // The caller may be gone by now (its entry then stays until a jump drops
  // it); its stored fields must still be well-formed.
  if (call.caller.state > EXKERNEL_STOPPED || call.caller.depth != tag - 1) {
    read->damaged = true;
    return false;
  }
  read->calls->push_back(call);
  return true;
}

// Fills the caller's vector and answers 0, out of memory when the record does not load, or
// damaged. The vector can hold some entries after a failure, so the caller must drop it then. Once
// loaded, the record is released on both outcomes, after the last use of its bytes.
int32_t exkernel_load_calls(int16_t record, int32_t depth, std::vector<ExkernelCall>* calls) {
  MemHandle stored = exrec_load(record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  const uint32_t size = static_cast<uint32_t>(pmem_size(stored));
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  // Blocks may be longer than the list they hold; the list's walk stops at
  // an entry that would pass the block, which the count check then finds.
  bool damaged = size < MGROUP_EMPTY_SIZE;
  // The block must hold at least an empty list before the walk starts. The vector is passed in
  // empty, since its size is taken as the count of entries read.
  ExkernelCallRead read{calls, depth, false};
  if (!damaged) {
    for (int32_t n = 1;; ++n) {
      const uint16_t tag = mgroup_tag_at(bytes, size, n);
      if (tag == 0) break;
      uint8_t value[EXKERNEL_CALL_ENTRY_SIZE] = {};
      const uint16_t length = mgroup_value_length(bytes, size, tag);
      // The value is copied when its length fits the buffer exactly. Another length still goes on
      // to exkernel_read_call, which marks the table damaged because of it.
      if (length == EXKERNEL_CALL_ENTRY_SIZE) mgroup_get_value(bytes, size, tag, value, sizeof value);
      if (!exkernel_read_call(tag, value, length, &read)) break;
    }
    // A walk that ends early without a bad entry is caught by the count: a stored depth of 3 with
    // two entries found is damage.
    damaged = read.damaged || static_cast<int32_t>(calls->size()) != depth;
  }
  exrec_release(record);
  return damaged ? ERR_FILE_DAMAGED : 0;
}

// The block must have exactly the log's length; a longer or shorter one is damaged and leaves the
// caller's slots untouched. The two errors are kept apart because restore turns the log off on
// lack of memory and changes nothing on damage.
int32_t exkernel_load_log(int16_t record, uint32_t* log) {
  MemHandle stored = exrec_load(record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  const bool whole = pmem_size(stored) == static_cast<size_t>(EXKERNEL_LOG_BYTES);
  if (whole) {
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
    for (int32_t n = 0; n < EXKERNEL_LOG_SLOTS; ++n) log[n] = rmfmt_get32(bytes + 4 * n);
  }
  exrec_release(record);
  return whole ? 0 : ERR_FILE_DAMAGED;
}

int32_t exkernel_init(EngineMessage* message) {
  // Clears the run's position, commands, calls and log in one go. Registered routines and
  // executors lie outside this structure and live on from one run to the next.
  g_exkernel = ExkernelState{};
  exkernel_make_current(exkernel_root(), EXKERNEL_ENTER);
  g_exkernel.resume_on = node_get_attr(exkernel_root(), NODE_ATTR_RESUME) != 0 ? 1 : 0;
  exkey_flush();
  debugger_set_start_icon(0);
  debugger_request_refresh(1);
  // With a store open, a record is reserved and the empty call table written at once. Restore
  // refuses a call record below 2, so the state block must already carry a good number when it is
  // filled in below.
  if (exrec_is_open()) {
    const int32_t record = exrec_new_record_id();
    if (record < kExkernelFirstRecord || record > kExkernelLastRecord) return ERR_OUT_OF_MEMORY;
    g_exkernel.call_record = static_cast<int16_t>(record);
    if (ErrorCode error = exkernel_write_call_table()) return error;
  }
  // The length is reported even when the caller gave no buffer, and the block is filled in when
  // there is one. This comes after the record is reserved because the block includes its number.
  message->state_length = EXKERNEL_STATE_LENGTH;
  if (message->state) exkernel_put_state(message->state);
  return 0;
}

int32_t exkernel_restore(EngineMessage* message) {
  if (message->state_length != EXKERNEL_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  const uint8_t* in = message->state;
  // The block is read into a local state that replaces the global one at the end. An error up to
  // then leaves the present run's state alone, apart from the log fields when memory runs out.
  ExkernelState restored;
  restored.log_size = static_cast<int16_t>(rmfmt_get16(in + 20));
  restored.log_position = static_cast<int16_t>(rmfmt_get16(in + 22));
  restored.log_wrapped = rmfmt_get32(in + 24);
  restored.log_record = static_cast<int16_t>(rmfmt_get16(in + 28));
  restored.call_record = static_cast<int16_t>(rmfmt_get16(in + EXKERNEL_AT_CALL_RECORD));
  restored.resume_on = rmfmt_get32(in + 36) ? 1 : 0;
  restored.interrupt_value = rmfmt_get32(in + 40);
  restored.interrupt_taken = rmfmt_get32(in + 44);
  restored.resume_icon = static_cast<int16_t>(rmfmt_get16(in + 48));
  restored.nav_from = rmfmt_get32(in + 50);
  restored.nav_to = rmfmt_get32(in + 54);
  restored.navigating = rmfmt_get32(in + 58);
  restored.at = exkernel_get_position(in + EXKERNEL_AT_POSITION);
  // Taken out before the field is set to 0 further down; it is the number of call entries the
  // table must hold.
  const int32_t depth = restored.at.depth;
  // The log's size and position are slots of the 101; a log needs its record.
  const bool log_sound = restored.log_size >= 0 && restored.log_size <= EXKERNEL_LOG_MAX &&
                         restored.log_position >= 0 && restored.log_position < EXKERNEL_LOG_SLOTS &&
                         (restored.log_size == 0 || restored.log_record >= kExkernelFirstRecord) &&
                         restored.log_record >= 0;
  if (!exkernel_position_sound(restored.at) || restored.call_record < kExkernelFirstRecord || !log_sound ||
      restored.resume_icon < 0) {
    return ERR_FILE_DAMAGED;
  }
  if (int32_t error = exkernel_load_calls(restored.call_record, depth, &restored.calls)) return error;
  if (restored.log_record >= kExkernelFirstRecord) {
    const int32_t error = exkernel_load_log(restored.log_record, restored.log);
    if (error == ERR_FILE_DAMAGED) return error;
    if (error) {
      // Out of memory: the log is off, and the restore fails.
      g_exkernel.log_present = false;
      g_exkernel.log_size = 0;
      return error;
    }
    restored.log_present = true;
  }
  // From here on the size of the call table gives the depth. The state also starts frozen, so
  // exkernel_has_work answers 0 until the module is unfrozen, the frozen flag is cleared by its
  // setter, or the current icon is reported as an edited Calc.
  restored.at.depth = 0;
  restored.shown = restored.at.icon;
  restored.frozen = 1;
  g_exkernel = restored;  // the pending command is never restored
  debugger_request_refresh(1);
  return 0;
}

int32_t exkernel_save(EngineMessage* message) {
  if (message->state_length != EXKERNEL_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // A run begun without an open store has no record yet, so one is reserved now. The number must
  // be set before exkernel_put_state writes it into the block.
  if (g_exkernel.call_record < kExkernelFirstRecord) {
    const int32_t record = exrec_new_record_id();
    if (record < kExkernelFirstRecord || record > kExkernelLastRecord) return ERR_OUT_OF_MEMORY;
    g_exkernel.call_record = static_cast<int16_t>(record);
  }
  // The records are written ahead of the state block. When either write fails, the error goes back
  // with the caller's block unchanged.
  if (ErrorCode error = exkernel_write_call_table()) return error;
  if (ErrorCode error = exkernel_write_log()) return error;
  exkernel_put_state(message->state);
  return 0;
}

void exkernel_forget(bool discard) {
  // Discarding writes both records with no data and length 0. It has to come first, because the
  // lines below clear the record numbers that say which records they are.
  if (discard) {
    if (g_exkernel.call_record >= kExkernelFirstRecord) exrec_write(g_exkernel.call_record, nullptr, 0);
    if (g_exkernel.log_present && g_exkernel.log_record >= kExkernelFirstRecord) {
      exrec_write(g_exkernel.log_record, nullptr, 0);
    }
  }
  g_exkernel.calls.clear();
  g_exkernel.call_record = 0;
  g_exkernel.log_present = false;
  g_exkernel.log_record = 0;
  g_exkernel.log_size = 0;
  g_exkernel.at.icon = 0;
  g_exkernel.at.type = 0;
  g_exkernel.command_full = false;
  g_exkernel.behind_full = false;
}

// Icons deleted while the run exists: the current icon moves off them.
void exkernel_icons_deleted(const IconNotice& notice) {
  // The notice carries a set of 16-bit icon indexes at byte 12; a null handle means there is
  // nothing to look up.
  const MemHandle deleted = rmfmt_get32(notice.bytes + 12);
  if (!deleted) return;
  // Each move goes to a parent or a later sibling, so the walk ends within
  // the world's icons even in a damaged tree.
  for (int32_t steps = 0; steps <= 0xFFFF; ++steps) {
    const NodeId icon = g_exkernel.at.icon;
    if (!icon || ndworld_node_world(icon) != kExkernelPieceWorld ||
        !set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(icon)))) {
      return;
    }
    const NodeId parent = node_get_parent(icon);
    if (!parent) return;
    // From a deleted icon the position goes back to a branching parent to be entered anew, else on
    // to the next sibling, else to the parent as done. The loop then tests the new icon too. If a
    // map and its last child are both deleted, the first pass lands on the map and the second
    // moves off it.
    if (node_is_branching(parent)) {
      exkernel_make_current(parent, EXKERNEL_ENTER);
    } else if (NodeId next = node_get_next(icon)) {
      exkernel_make_current(next, EXKERNEL_ENTER);
    } else {
      exkernel_make_current(parent, EXKERNEL_DONE);
    }
  }
}

// Entering the current icon (state 0).
void exkernel_step_enter(NodeId icon, int32_t type) {
  if (g_exkernel.log_size > 0) {
    // position + 1, wrapping to 0 after the last slot
    int16_t position = static_cast<int16_t>(g_exkernel.log_position + 1);
    // With 101 slots, position 100 plus 1 gives 101, which becomes 0. The wrapped flag tells
    // exkernel_logged_icon that the slots above the position now hold older entries and not zeros.
    if (position >= EXKERNEL_LOG_SLOTS) {
      position = 0;
      g_exkernel.log_wrapped = 1;
    }
    g_exkernel.log_position = position;
    g_exkernel.log[position] = icon;
    extrig_notify(kExkernelTrigFunction, kExkernelIconLogTitle);
    extrig_notify(kExkernelTrigFunction, kExkernelIconLogId);
  }
  if (exkernel_has_trigger(icon)) extrig_fire_now(kExkernelTrigIcon, icon);
  // The move has to come before the messages and the calculation below. Either may begin a nested
  // wait, and a move made afterwards would overwrite that state and let the icon run on.
  exkernel_move(g_exkernel.at, EXKERNEL_EXECUTE);
  exseq_assign(icon, 0);  // branching icons take a new number, others the counter as it stands
  if (exkernel_is_branching_type(type)) {
    // The branching slot is set before the messages, so an executor asking for the current
    // Interaction, Decision or Framework already gets this icon. Entering is followed at once by a
    // continue message through exkernel_enter_branching.
    exkernel_set_current_branching(icon, type);
    exkernel_send(EXKERNEL_MSG_ENTER, icon);
    exkernel_enter_branching(icon);
  } else if (type == NODE_SOUND && exsound_get_playing_icon() != 0 &&
             node_get_attr(icon, NODE_ATTR_AFTER_PREVIOUS_SOUND)) {
    // A sound that must wait for the previous one is parked in a nested wait and handed to the
    // sound module. exkernel_end_nested_wait brings it back to execute. Its attached calculation
    // is not run on this path.
    exkernel_move(g_exkernel.at, EXKERNEL_NESTED_WAIT);
    exsound_defer_icon(icon);
  } else {
    // For a Calc icon this is the whole of its work; the execute step that follows sends it no
    // message. For other icons the calculation runs ahead of their own work, which starts in the
    // next step.
    exeval_run_attached(icon);
  }
}

// Whether the done icon with the pause option must pause.
bool exkernel_must_pause(NodeId icon) {
  // The root does not pause. An Interaction pauses when it has no responses or at least one that
  // is not perpetual; one with perpetual responses alone runs on. Other icons pause if they are a
  // path of a Decision.
  if (icon == exkernel_root()) return false;
  if (node_get_type(icon) == NODE_INTERACTION) {
    NodeId child = node_get_first_child(icon);
    if (!child) return true;
    for (int32_t steps = 0; child && steps <= 0xFFFF; child = node_get_next(child), ++steps) {
      if (!node_get_attr(child, NODE_ATTR_PERPETUAL)) return true;
    }
    return false;
  }
  return node_is_decision_path(icon);
}

// Leaving the current icon (state 6, and the rest of state 1).
int32_t exkernel_step_leave(NodeId icon, int32_t type) {
  if (exkernel_is_branching_type(type)) {
    exerase_erase_level(icon, 2);
    exkernel_send(EXKERNEL_MSG_LEAVE, icon);
  }
  // Perpetual responses stay armed until the map that holds their
  // interaction is left.
  if (type == NODE_MAP) exanswer_leave_scope(icon);
  const NodeId parent = node_get_parent(icon);
  // With the root, or an icon that has no parent, the run has come to its end. Answer 1 tells the
  // caller that stepping has nothing more to do.
  if (icon == exkernel_root() || !parent) {
    exkernel_move(g_exkernel.at, EXKERNEL_END);
    debugger_request_refresh(1);
    return 1;
  }
  const int32_t parent_type = node_get_type(parent);
  // Attached children go back to their parent, which chooses what comes next, and do not run on to
  // their sibling. In a Framework this holds for list 2 alone; the children of its other lists run
  // in order.
  const bool attached = parent_type == NODE_INTERACTION || parent_type == NODE_DECISION ||
                        (parent_type == NODE_FRAMEWORK && node_get_list_of(parent, icon) == 2);
  if (attached) {
    // The displays are noted before the parent is asked, so they are on record even if it answers
    // stop. In that case the child remains current in the stopped state.
    exerase_note_leaving_child(parent, icon);
    if (exkernel_send(EXKERNEL_MSG_MAY_END, parent, icon) == EXKERNEL_ANSWER_STOP) {
      exkernel_move(g_exkernel.at, EXKERNEL_STOPPED);
      return 1;
    }
    exkernel_make_current(parent, EXKERNEL_EXECUTE);
    exkernel_set_current_branching(parent, parent_type);
    exkernel_enter_branching(parent);
  } else if (NodeId next = node_get_next(icon)) {
    exkernel_make_current(next, EXKERNEL_ENTER);
  } else if (parent_type != NODE_FRAMEWORK) {
    // The state is handed on as it stands. A child finishing in done puts the parent in done,
    // where the next step marks it finished and tests its own pause option.
    exkernel_make_current(parent, g_exkernel.at.state);  // finishing the last child finishes the parent
  } else {
    // The last icon of a Framework's list other than the pages has ended. A replay answer
    // continues the queued actions that action 3 left behind when it started the list, so a jump
    // interrupted by an entry or exit list is completed here.
    switch (exkernel_send(EXKERNEL_MSG_LIST_ENDED, parent, icon)) {
      case EXKERNEL_ANSWER_GO_ON: return 0;
      case EXKERNEL_ANSWER_REPLAY:
        exkernel_run_actions();
        return 0;
      case EXKERNEL_ANSWER_STOP:
        exkernel_move(g_exkernel.at, EXKERNEL_STOPPED);
        return 1;
      default: break;  // the icon stays current as it is
    }
  }
  // Reached when the position went on to a parent or sibling, or when the Framework gave no known
  // answer. The go-on, replay and stop answers return above and skip the trigger and the
  // checkpoint.
  if (exkernel_has_trigger(icon)) extrig_fire_now(kExkernelTrigIcon, icon);
  if ((type == NODE_MAP || type == NODE_WAIT || type == NODE_CALC) && experm_armed_kind() == kExkernelAfterWork) {
    experm_reach_checkpoint(kExkernelAfterWork, type, icon);
  }
  return 0;
}

int32_t exkernel_step_done(NodeId icon, int32_t type) {
  // The finished mark and its trigger come before the pause test, so a paused icon already counts
  // as finished. exkernel_continue_paused later moves it to leave, and the rest of the work is
  // then done without a second mark or trigger.
  exdata_set_bits(icon, EXDATA_FINISHED);
  extrig_fire_now(kExkernelTrigDone, icon);
  if (node_get_attr(icon, NODE_ATTR_PAUSE) && exkernel_must_pause(icon)) {
    exkernel_pause_at(icon);
    return 1;
  }
  return exkernel_step_leave(icon, type);
}

// For an Interaction, the first response that reports itself incomplete (a
// click object or target area with nothing on screen to act on). For any
// other icon, the icon itself when it has nothing to present.
NodeId exkernel_empty_thing(NodeId icon) {
  if (node_get_type(icon) == NODE_INTERACTION) {
    int32_t steps = 0;
    for (NodeId child = node_get_first_child(icon); child && steps <= 0xFFFF; child = node_get_next(child), ++steps) {
      ResponseMessage message;
      message.code = EXANSWER_QUERY_COMPLETE;
      message.interaction = icon;
      // An answer of 0 to the completeness query means incomplete. The walk stops at the first
      // such response, so later ones are not asked.
      if (exanswer_send(child, &message) == 0) return child;
    }
    return 0;
  }
  return sim_icon_is_empty(icon) ? icon : 0;
}

void exkernel_open_empty_icon(NodeId icon, NodeId empty) {
  if (node_get_type(icon) == NODE_INTERACTION) {
    exdata_set_bits(empty, EXDATA_OPENED_EMPTY);
    engine_hooks.wind_a_open(kExkernelResponseWindow, empty, 0);
    return;
  }
  // For an icon that stands for a library icon, the window must open the icon holding the content;
  // without one the icon itself is used. A Calc also halts the run, which
  // exkernel_continue_empty_calc starts again.
  NodeId content = clib_resolve_icon(icon);
  if (!content) content = icon;
  engine_hooks.wind_a_open(engine_hooks.wind_a_kind_for_icon(node_get_type(content)), content, 0);
  if (node_get_type(icon) == NODE_CALC) ex_set_running(0);
}

// Jumps: a plan is pushed as one sequence; a push that fails marks it.
bool exkernel_plan_complete() {
  // Must be called once after the last push and before anything is run. On a failed push the whole
  // sequence is dropped and the problem reported, so half a jump is not carried out; the caller
  // then has to undo what it changed while planning.
  if (!g_exkernel.plan_failed) return true;
  exqueue_drop_sequence();
  g_exkernel.plan_failed = false;
  ex_report_problem(ALERT_SYSTEM_PROBLEM, oserr_get_text(ERR_OUT_OF_MEMORY));
  return false;
}

// Clearing the mark here keeps a failure of an earlier plan from cancelling this one.
void exkernel_begin_plan(int32_t keep) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, keep);
  g_exkernel.plan_failed = false;
}

// Whether the target lies on the same path of the called icon's parent as
// the called icon.
bool exkernel_in_same_path(NodeId target, NodeId called) {
  // Under an Interaction the test looks at the target's own branching, which must be return. Under
  // a Framework both icons must be pages. Under other parents there is no shared path, so the call
  // is unwound.
  const NodeId parent = node_get_parent(called);
  switch (node_get_type(parent)) {
    case NODE_INTERACTION:
      return ((exdata_get_word(target) & EXDATA_BRANCHING_MASK) >> EXDATA_BRANCHING_SHIFT) ==
             static_cast<uint32_t>(kExkernelReturn);
    case NODE_FRAMEWORK: return node_is_page(target) && node_is_page(called);
    default: return false;
  }
}

// Queues the run of a Framework's list in three actions: set the navigation values, make the
// list's first icon current, then put the present values back. The second action ends the queue's
// run, so the third waits until the list has finished. An empty list queues nothing, and the
// navigation values do not change.
void exkernel_queue_list_entry(int32_t list, NodeId framework, NodeId from, NodeId to, uint16_t navigating) {
  const NodeId head = node_get_list_head(framework, list);
  if (!head) return;
  exkernel_queue_action(6, from, 0, to, navigating);
  exkernel_queue_action(3, 0, 0, head, 0);
  exkernel_queue_action(6, g_exkernel.nav_from, 0, g_exkernel.nav_to, static_cast<uint16_t>(g_exkernel.navigating));
}

// Plans the leaving of everything between an icon and the place where the target's own branch
// begins. It climbs parent by parent and goes on from the caller whenever it reaches a called
// icon. The answer is the icon that stays entered, the child below `stop` when that ends the
// climb, or 0 when it passed the root. The call table itself is read and not changed; action 7
// removes the entries later.
NodeId exkernel_plan_leave(NodeId from, NodeId target, NodeId stop, bool* called, int32_t mode) {
  const NodeId target_parent = target ? node_get_parent(target) : 0;
  size_t level = g_exkernel.calls.size();
  NodeId caller = level ? g_exkernel.calls[level - 1].caller.icon : 0;
  NodeId callee = level ? g_exkernel.calls[level - 1].called : 0;
  NodeId x = from;
  NodeId parent = node_get_parent(x);
  NodeId previous = 0;
  const auto flags = static_cast<uint16_t>(mode);
  // Each pass climbs one level or unwinds one call; a damaged tree ends it.
  const int64_t limit = (static_cast<int64_t>(level) + 1) * 0x10000;
  for (int64_t steps = 0; x && steps < limit; ++steps) {
    // The climb ends at the first icon that holds the target. The target itself does not count, so
    // a jump to an icon from within it leaves that icon as well and enters it afresh.
    if (target && x != target && node_is_within(target, x)) return x;
    // Leaving a Framework runs its exit list, unless the climb came up out of that very list;
    // queuing it then would start it again from inside.
    if (node_get_type(x) == NODE_FRAMEWORK && (previous == 0 || node_get_list_of(x, previous) != 4)) {
      exkernel_queue_list_entry(4, x, previous, 0, 1);
    }
    exkernel_queue_action(2, x, 0, target, flags);
    if (stop && parent == stop) {
      if (called) *called = callee == x;
      return x;
    }
    // The climb has reached the icon entered by the newest call not yet unwound. If the target
    // shares its path, action 8 renames the call's target and the caller stays waiting. Otherwise
    // action 7 drops the call and the climb continues at the caller.
    if (callee && x == callee) {
      if (target && parent == target_parent && exkernel_in_same_path(target, callee)) {
        exkernel_queue_action(8, x, 0, target, 0);
        return parent;
      }
      const bool framework = node_get_type(parent) == NODE_FRAMEWORK;
      if (framework) {
        exkernel_queue_list_entry(4, parent, x, 0, 1);
        exkernel_queue_action(5, parent, 0, 0, 0);
      }
      if ((mode & EXKERNEL_MODE_ERASE) || framework) exkernel_queue_action(9, parent, 0, 0, 2);
      exkernel_queue_action(7, x, 0, 0, 0);
      // The local copies move down to the next older call. `previous` is cleared because the
      // caller was not reached from a child, so a Framework as caller gets its exit list queued.
      x = caller;
      parent = node_get_parent(x);
      --level;
      caller = level ? g_exkernel.calls[level - 1].caller.icon : 0;
      callee = level ? g_exkernel.calls[level - 1].called : 0;
      previous = 0;
      continue;
    }
    previous = x;
    x = parent;
    parent = node_get_parent(x);
  }
  return 0;
}

void exkernel_plan_enter(NodeId above, NodeId target, int32_t mode) {
  // The ancestors of the target from its parent up to `above` (all of them
  // when the leave passed the root), bounded as every climb is.
  std::vector<NodeId> path;
  // The path is collected from the target upward but must be queued from the top down. With
  // `above` A holding B, and B holding target T, the path is B, A and the children are T, B; the
  // second loop then queues A to B first and B to T after it.
  for (NodeId p = node_get_parent(target); p && path.size() <= 0xFFFF; p = node_get_parent(p)) {
    path.push_back(p);
    if (p == above) break;
  }
  NodeId child = target;
  std::vector<NodeId> children(path.size());
  for (size_t n = 0; n < path.size(); ++n) {
    children[n] = child;
    child = path[n];
  }
  for (size_t n = path.size(); n-- > 0;) {
    const NodeId p = path[n];
    const NodeId q = children[n];
    // A Framework newly entered gets its sequence number first. For a page its entry list is run
    // on the way; for a child in another list that list's head is numbered. A Framework that
    // stayed entered is `above` and gets neither.
    if (node_get_type(p) == NODE_FRAMEWORK && p != above) {
      exkernel_queue_action(4, p, 0, 0, 0);
      const int32_t list = node_get_list_of(p, q);
      if (list == 2) {
        exkernel_queue_list_entry(3, p, 0, q, 1);
      } else {
        exkernel_queue_action(4, node_get_list_head(p, list), 0, 0, 0);
      }
    }
    // The record has no field of its own for `above`, so it travels in the state field; action 1
    // reads it from there.
    exkernel_queue_action(1, p, above, q, static_cast<uint16_t>(mode));
  }
}

// Action 1: P is passed through on the way to its child Q.
void exkernel_enter_notice(NodeId p, NodeId above, NodeId q, uint16_t mode) {
  const int32_t type = node_get_type(p);
  if (exkernel_is_branching_type(type)) {
    exkernel_set_current_branching(p, type);
    // Displays are erased if the branching icon is still live or was marked interrupted by a call.
    // This must come before it takes a new sequence number below, while the old number still tells
    // that it is live.
    if ((mode & EXKERNEL_MODE_ERASE) && (exseq_live_number(p) != 0 || exbrdata_get_interrupted(p))) {
      exerase_erase_level(p, 1);
    }
    // A Framework on the way already got its number from action 4, so it is left out here unless
    // it has none. Other icons newly passed through take a new number.
    if (exseq_live_number(p) == 0 || (p != above && type != NODE_FRAMEWORK)) exseq_assign(p, 1);
    exseq_assign(q, 1);
    // An icon newly passed through is told that it is entered again. The icon that stayed entered
    // gets no such message, but an Interaction there forgets its saved event, since the jump ends
    // the judging that would have continued with it.
    if (p != above) {
      exkernel_send(EXKERNEL_MSG_REENTER, p);
    } else if (type == NODE_INTERACTION) {
      exjudge_set_saved_event(p, nullptr);
    }
    uint16_t flags = 0;
    // The jump's mode bits are translated to the branch message's own flags; the call bit becomes
    // the try flag.
    if (mode & EXKERNEL_MODE_SUBSEQUENT) flags |= EXKERNEL_FLAG_SUBSEQUENT;
    if (mode & EXKERNEL_MODE_CALL) flags |= EXKERNEL_FLAG_TRY;
    if (mode & EXKERNEL_MODE_ERASE) flags |= EXKERNEL_FLAG_ERASE_EACH;
    exkernel_send(EXKERNEL_MSG_BRANCH, p, q, flags);
  } else if (type == NODE_MAP && (mode & EXKERNEL_MODE_ERASE)) {
    // Jumping back within a map takes away what the icons after the path have shown: their live
    // displays are erased, and a sound or video playing inside one of them is stopped. Icons
    // before the path keep their displays.
    const NodeId sound = exsound_get_playing_icon();
    const NodeId video = videos_get_current_icon();
    exwind_reset_transition();
    NodeId sibling = node_get_next(q);
    for (int32_t steps = 0; sibling && steps <= 0xFFFF; sibling = node_get_next(sibling), ++steps) {
      if (const int32_t n = exseq_live_number(sibling)) {
        exobj_erase_range(n, 0);
        exseq_mark_erased(n, 0);
      }
      if (sound && node_is_within(sound, sibling)) exsound_stop_sound(0);
      if (video && node_is_within(video, sibling)) videos_erase();
    }
  }
  if (exkernel_has_trigger(p)) extrig_notify(kExkernelTrigIcon, p);
}

// Action 2: X is left because of a jump to T.
void exkernel_leave_by_jump(NodeId x, NodeId target, uint16_t mode) {
  // The executor hears of the leaving first, while its displays and sequence number are still
  // there.
  exkernel_send(EXKERNEL_MSG_LEAVE_BY_JUMP, x);
  const int32_t type = node_get_type(x);
  if (type == NODE_MAP) exanswer_leave_scope(x);
  if ((mode & EXKERNEL_MODE_ERASE) && type == NODE_INTERACTION && exerase_get_level(x) <= 2) {
    exwind_set_transition(node_get_attr(x, NODE_ATTR_INTERACTION_ERASE_TRANSITION), x, NODE_PROP_INTERACTION_ERASE_TRANSITION);
    exobj_erase_object(x, kExkernelRoleDisplay);
    exobj_erase_object(x, kExkernelRolePictures);
    exmark_erase(x);
  }
  // Taken away in both modes, so a paused icon left by a jump does not leave its Continue button
  // on screen.
  exobj_erase_object(x, kExkernelRoleContinue);
  if ((mode & EXKERNEL_MODE_ERASE) && exkernel_is_branching_type(type)) {
    exerase_erase_level(x, 2);
  } else if (node_is_attached(x)) {
    const NodeId parent = node_get_parent(x);
    // If the icon holds the newest sequence number, the counter moves on, so what comes next does
    // not share the number of the icon being left.
    if (exseq_live_number(x) == exseq_counter()) exseq_next_sequence_number();
    const NodeId owner = node_get_branch_owner(target);
    if (owner && owner != parent && !node_is_page(x) && node_get_attr(x, NODE_ATTR_BRANCHING) == kExkernelReturn) {
      exerase_record_displays(owner, x);
    } else {
      exerase_note_leaving_child(parent, x);
    }
  }
  if (exkernel_has_trigger(x)) extrig_notify(kExkernelTrigIcon, x);
}

void exkernel_log_reset(NodeId first) {
  std::fill(std::begin(g_exkernel.log), std::end(g_exkernel.log), 0u);
  // The first icon goes into slot 0, which is also the position. The next icon entered is then
  // written to slot 1.
  g_exkernel.log_position = 0;
  g_exkernel.log_wrapped = 0;
  g_exkernel.log[0] = first;
}

// Has the form of a registered routine so that a command can carry it; the value passed with the
// command is not used.
void exkernel_save_command(uint32_t) { ex_save_records(1); }

void exkernel_append(std::string* text, NodeId icon) {
  char name[64] = {};
  // Icon types outside the range from display to navigate get an empty name, which leaves a space
  // and the quoted title.
  const int32_t type = node_get_type(icon);
  if (type >= NODE_DISPLAY && type <= NODE_NAVIGATE) str_load_string(name, sizeof name, STR_ICON_TYPE_NAMES, type - 1);
  char title[kExkernelTitleSize] = {};
  node_get_title(icon, title, sizeof title);
  *text += name;
  *text += " \"";
  *text += title;
  *text += '"';
}

}  // namespace

// Registering the same routine again answers the id it already has, so callers may register at
// each use without the table growing. Null answers 0, which exkernel_run_registered ignores.
uint32_t exkernel_register_routine(ExkernelRoutine routine) {
  if (!routine) return 0;
  auto it = std::find(g_exkernel_routines.begin(), g_exkernel_routines.end(), routine);
  if (it == g_exkernel_routines.end()) it = g_exkernel_routines.insert(it, routine);
  return static_cast<uint32_t>(it - g_exkernel_routines.begin()) + 1;
}

IconExecutor exkernel_executor(int32_t type) {
  exkernel_ensure_executors();
  return type >= 0 && type <= kExkernelTypeCount ? g_exkernel_executors[type] : nullptr;
}

// Null puts the type's own executor back. A type outside the table is ignored.
void exkernel_set_executor(int32_t type, IconExecutor executor) {
  exkernel_ensure_executors();
  if (type >= 0 && type <= kExkernelTypeCount) g_exkernel_executors[type] = executor ? executor : exkernel_own_executor(type);
}

int32_t exkernel_send_exec_message(IconExecMessage* message) {
  IconExecutor executor = exkernel_executor(node_get_type(message->icon));
  return executor ? executor(message) : 0;
}

int32_t exkernel_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exkernel_init(message);
    case EX_MSG_RESTORE: return exkernel_restore(message);
    case EX_MSG_SAVE: return exkernel_save(message);
    case EX_MSG_FREE:
      // Freeing keeps the stored records for a later restore; discarding, the next case, empties
      // them as well.
      exkernel_forget(false);
      return 0;
    case EX_MSG_DISCARD:
      exkernel_forget(true);
      return 0;
    case EX_MSG_FREEZE:
    case EX_MSG_UNFREEZE:
      g_exkernel.frozen = message->type == EX_MSG_FREEZE ? 1 : 0;
      debugger_request_refresh(1);
      return 0;
    case EX_MSG_ICON_NOTICE:
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED) exkernel_icons_deleted(message->notice);
      return 0;
    default: return 0;
  }
}

// Does one piece of work and answers 1 when there was nothing to do or the run came to rest.
// Triggers run first, then a pending command, which takes the whole step. Commands posted while
// the icon is worked on are run before the step returns.
int32_t exkernel_step() {
  extrig_run_pass();
  if (g_exkernel.command_full) {
    exkernel_run_command();
    return 0;
  }
  const NodeId icon = g_exkernel.at.icon;
  const int32_t type = g_exkernel.at.type;
  const uint32_t state = g_exkernel.at.state;
  // A waiting Decision goes on being ticked; other waiting icons rest until an event or
  // exkernel_wait_done moves them.
  if (state == EXKERNEL_WAITING) {
    if (type != NODE_DECISION) return 1;
  } else if (state > EXKERNEL_LEAVE || state == EXKERNEL_NESTED_WAIT || state == EXKERNEL_PAUSED) {
    return 1;
  }
  extrace_event("step icon %08X state %u", icon, state);
  int32_t answer = 0;
  switch (state) {
    case EXKERNEL_ENTER: exkernel_step_enter(icon, type); break;
    case EXKERNEL_EXECUTE:
      // Done is put in before the executor is called. An executor that has to wait changes the
      // state itself; one that does nothing more leaves done standing, and the next step finishes
      // the icon.
      exkernel_move(g_exkernel.at, EXKERNEL_DONE);
      if (exkernel_is_branching_type(type)) {
        exkernel_send(EXKERNEL_MSG_TICK, icon);
      } else if (type != NODE_CALC) {
        exkernel_send(EXKERNEL_MSG_ENTER, icon);
      }
      break;
    case EXKERNEL_WAITING: exkernel_send(EXKERNEL_MSG_TICK, icon); break;
    case EXKERNEL_DONE: answer = exkernel_step_done(icon, type); break;
    default: answer = exkernel_step_leave(icon, type); break;
  }
  // A command can change the position, so the answer of the work before it no longer holds and 0
  // asks for another step.
  if (g_exkernel.command_full) {
    exkernel_run_command();
    answer = 0;
  }
  return answer;
}

int32_t exkernel_has_work() {
  // Being frozen or without a window outweighs a pending command as well.
  if (g_exkernel.frozen || sim_get_window() == 0) return 0;
  switch (g_exkernel.at.state) {
    case EXKERNEL_ENTER:
    case EXKERNEL_DONE:
    case EXKERNEL_EXECUTE:
    case EXKERNEL_LEAVE: return 1;
    default: return g_exkernel.command_full ? 1 : 0;
  }
}

int32_t exkernel_check_pause() {
  g_exkernel.pause_declined = 0;
  const NodeId shown = g_exkernel.shown;
  const uint32_t state = g_exkernel.at.state;
  bool stop = debugger_should_pause(shown, state) != 0;
  if (!stop) {
    // The marker's sign tells the side of the icon: a positive number stops before it, in the
    // enter state, and a negative one after it, in the done state. It is widened to 64 bits before
    // the sign is changed, so the lowest 32-bit value does not overflow.
    const int32_t marker = engine_hooks.mark_get_marker_icon(1);
    stop = (marker > 0 && static_cast<NodeId>(marker) == shown && state == EXKERNEL_ENTER) ||
           (marker < 0 && static_cast<NodeId>(-static_cast<int64_t>(marker)) == shown && state == EXKERNEL_DONE);
  }
  if (stop) {
    // With a click still in progress the run is not stopped, and the declined flag is set. The
    // answer is 1 either way, so a caller needs exkernel_pause_declined to tell the two apart.
    if (exclick_is_idle()) {
      ex_set_running(0);
    } else {
      g_exkernel.pause_declined = 1;
    }
    return 1;
  }
  // A Calc does its work in the enter step, so its emptiness has to be noticed one state earlier
  // than for other icons.
  const bool about_to_execute =
      state == EXKERNEL_EXECUTE || (state == EXKERNEL_ENTER && node_get_type(shown) == NODE_CALC);
  if (about_to_execute && shown && shown != g_exkernel.last_empty) {
    if (const NodeId empty = exkernel_empty_thing(shown)) {
      if (exclick_is_idle()) {
        exkernel_open_empty_icon(shown, empty);
        g_exkernel.last_empty = shown;
      } else {
        g_exkernel.pause_declined = 1;
      }
      return 1;
    }
  }
  // Once another icon is shown the mark is dropped, so the empty icon stops the run again when it
  // is reached later.
  if (shown != g_exkernel.last_empty) g_exkernel.last_empty = 0;
  return 0;
}

int32_t exkernel_pause_declined() { return g_exkernel.pause_declined; }

void exkernel_post_command(const KernelCommand* command) {
  if (!command) return;
  // Example: with go-to A pending, a go-to B is dropped and a quit is kept behind. A restart
  // posted after that is dropped too, because the second place is taken.
  if (!g_exkernel.command_full) {
    g_exkernel.command = *command;
    g_exkernel.command_full = true;
    return;
  }
  // The first go-to wins; a quit, restart or routine is kept behind.
  const bool keepable = command->type == EXKERNEL_QUIT || command->type == EXKERNEL_RESTART ||
                        command->type == EXKERNEL_CALL_ROUTINE;
  if (keepable && !g_exkernel.behind_full) {
    g_exkernel.behind = *command;
    g_exkernel.behind_full = true;
  }
}

void exkernel_run_registered(uint32_t id, uint32_t value) {
  if (id >= 1 && id <= g_exkernel_routines.size()) g_exkernel_routines[id - 1](value);
}

void exkernel_run_command() {
  if (!g_exkernel.command_full) return;
  // The command is copied and its place freed before it runs, so the command may post a new one. A
  // command kept behind moves up first and stays pending; a later call of this function runs it.
  const KernelCommand command = g_exkernel.command;
  g_exkernel.command_full = false;
  if (g_exkernel.behind_full) {
    g_exkernel.command = g_exkernel.behind;
    g_exkernel.command_full = true;
    g_exkernel.behind_full = false;
  }
  extrace_event("command type %u icon %08X", command.type, command.icon);
  switch (command.type) {
    case EXKERNEL_GO_TO_ICON:
      // The icon may have been deleted between the posting and now; the command then does nothing.
      if (!node_is_valid(command.icon)) break;
      if (node_is_response(command.icon) && node_get_attr(command.icon, NODE_ATTR_BRANCHING) == kExkernelReturn) {
        exkernel_call_icon(command.icon, 1);
      } else {
        exkernel_jump_to(command.icon, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
      }
      break;
    case EXKERNEL_QUIT: ex_quit(0, 0); break;
    case EXKERNEL_RESTART: ex_restart(0); break;
    case EXKERNEL_CALL_ROUTINE:
      exkernel_run_registered(command.routine, command.value);
      break;
    default: break;
  }
}

int32_t exkernel_command_pending() { return g_exkernel.command_full ? 1 : 0; }

int32_t exkernel_peek_command(KernelCommand* out) {
  *out = g_exkernel.command_full ? g_exkernel.command : KernelCommand{};
  return g_exkernel.command_full ? 1 : 0;
}

void exkernel_drop_commands() {
  g_exkernel.command_full = false;
  g_exkernel.behind_full = false;
}

// Ends the wait of the current icon or of one that waits in a caller's saved position, searched
// from the newest call down. A caller changed to done gets no resume message on return and
// finishes in the next step.
int32_t exkernel_wait_done(NodeId icon) {
  if (g_exkernel.at.icon == icon && g_exkernel.at.state == EXKERNEL_WAITING) {
    exkernel_move(g_exkernel.at, EXKERNEL_DONE);
    return 1;
  }
  for (size_t n = g_exkernel.calls.size(); n-- > 0;) {
    ExkernelPosition& caller = g_exkernel.calls[n].caller;
    if (caller.icon == icon && caller.state == EXKERNEL_WAITING) {
      exkernel_move(caller, EXKERNEL_DONE);
      return 1;
    }
  }
  return 0;
}

int32_t exkernel_post_event(const uint8_t* event, uint32_t value) {
  if (g_exkernel.at.state != EXKERNEL_WAITING) return 0;
  IconExecMessage message{};
  message.icon = g_exkernel.at.icon;
  if (event) {
    message.type = EXKERNEL_MSG_CLICK;
    // The event must point to at least EXKERNEL_EVENT_SIZE bytes. A null event is how the caller
    // passes a key, whose value comes in the second argument.
    std::memcpy(message.event, event, EXKERNEL_EVENT_SIZE);
  } else {
    message.type = EXKERNEL_MSG_KEY;
    message.key_value = value;
  }
  return exkernel_send_exec_message(&message);
}

int32_t exkernel_post_stopped_key(uint32_t value) {
  if (g_exkernel.at.state != EXKERNEL_STOPPED) return 0;
  IconExecMessage message{};
  message.type = EXKERNEL_MSG_KEY;
  message.icon = g_exkernel.at.icon;
  message.key_value = value;
  return exkernel_send_exec_message(&message);
}

// SyncWait and the like may be evaluated in any state (a perpetual
// response's Calc while an icon waits), so this is no step's move.
void exkernel_begin_nested_wait() { g_exkernel.at.state = EXKERNEL_NESTED_WAIT; }

int32_t exkernel_end_nested_wait() {
  if (g_exkernel.at.state != EXKERNEL_NESTED_WAIT) return 0;
  exkernel_move(g_exkernel.at, EXKERNEL_EXECUTE);
  return 1;
}

void exkernel_stop() { g_exkernel.at.state = EXKERNEL_STOPPED; }

// Passes over an icon not yet entered. It goes straight to leave, so its work is not run and it is
// not marked finished.
void exkernel_leave_if_entering() {
  if (g_exkernel.at.state == EXKERNEL_ENTER) exkernel_move(g_exkernel.at, EXKERNEL_LEAVE);
}

uint32_t exkernel_state() { return g_exkernel.at.state; }

// The way for executors to report a wait or a completion. The state is put in without the check
// that exkernel_move makes.
void exkernel_set_state(uint32_t state) { g_exkernel.at.state = state; }

void exkernel_set_current(NodeId icon, uint32_t state) { exkernel_make_current(icon, state); }

NodeId exkernel_current_icon() { return g_exkernel.at.icon; }

NodeId exkernel_shown_icon() { return g_exkernel.shown; }

int32_t exkernel_call_depth() { return static_cast<int32_t>(g_exkernel.calls.size()); }

NodeId exkernel_current_interaction() { return g_exkernel.at.interaction; }

NodeId exkernel_current_decision() { return g_exkernel.at.decision; }

NodeId exkernel_current_framework() { return g_exkernel.at.framework; }

void exkernel_set_current_branching(NodeId icon, int32_t type) {
  NodeId* slot = nullptr;
  int32_t kind = 0;
  switch (type) {
    case NODE_INTERACTION:
      slot = &g_exkernel.at.interaction;
      kind = kExkernelTrigInteraction;
      break;
    case NODE_DECISION:
      slot = &g_exkernel.at.decision;
      kind = kExkernelTrigDecision;
      break;
    case NODE_FRAMEWORK:
      slot = &g_exkernel.at.framework;
      kind = kExkernelTrigFramework;
      break;
    default: return;
  }
  // Setting the slot to the icon it already holds fires nothing. On a change the slot is written
  // before the trigger, so whatever the trigger runs sees the new icon.
  if (*slot == icon) return;
  *slot = icon;
  extrig_fire_now(kind, icon);
}

int32_t exkernel_is_at_end() { return g_exkernel.at.state == EXKERNEL_END ? 1 : 0; }

int32_t exkernel_is_not_executing() {
  return g_exkernel.at.state != EXKERNEL_NESTED_WAIT && g_exkernel.at.state != EXKERNEL_EXECUTE ? 1 : 0;
}

int32_t exkernel_is_current_active(NodeId icon) {
  if (!icon || g_exkernel.at.icon != icon) return 0;
  const uint32_t state = g_exkernel.at.state;
  return state == EXKERNEL_ENTER || state == EXKERNEL_WAITING || state == EXKERNEL_NESTED_WAIT ||
                 state == EXKERNEL_EXECUTE
             ? 1
             : 0;
}

int32_t exkernel_is_frozen() { return g_exkernel.frozen; }

void exkernel_set_frozen(int32_t frozen) { g_exkernel.frozen = frozen ? 1 : 0; }

void exkernel_calc_edited(NodeId icon) {
  if (!icon || g_exkernel.at.icon != icon) return;
  // An edited Calc starts again from the enter state, where its calculation is run, and the run is
  // unfrozen so that this can happen.
  g_exkernel.at.state = EXKERNEL_ENTER;
  g_exkernel.frozen = 0;
}

void exkernel_pause_at(NodeId icon) {
  const NodeId old_shown = g_exkernel.shown;
  exkernel_make_current(icon, EXKERNEL_PAUSED);
  if (!node_is_within(icon, old_shown)) {
    if (exkernel_has_trigger(old_shown)) extrig_fire_now(kExkernelTrigIcon, old_shown);
    if (exkernel_has_trigger(icon)) extrig_fire_now(kExkernelTrigIcon, icon);
  }
  // An Interaction can pause without a button when its option is off; other icons get one.
  // exkernel_continue_paused uses the button's presence to decide whether an unforced continue is
  // enough.
  if (node_get_type(icon) != NODE_INTERACTION || node_get_attr(icon, NODE_ATTR_SHOW_WAIT_BUTTON)) {
    exbutton_create(icon, kExkernelRoleContinue, 1);
  }
}

int32_t exkernel_continue_paused(int32_t forced) {
  if (g_exkernel.at.state != EXKERNEL_PAUSED) return 0;
  const NodeId icon = g_exkernel.at.icon;
  bool shown = false;
  if (exobj_find_object(icon, kExkernelRoleContinue)) {
    shown = true;
    dmlist_unlock(dispobj_presentation_list());
  }
  // While a Continue button is on screen an unforced call leaves the pause in place. A forced
  // call, or one with no button found, removes the button and lets the icon be left.
  if (!forced && shown) return 0;
  exobj_erase_object(icon, kExkernelRoleContinue);
  exkernel_move(g_exkernel.at, EXKERNEL_LEAVE);
  return 1;
}

void exkernel_continue_empty_calc() {
  const NodeId icon = g_exkernel.last_empty;
  // Goes on only if the Calc opened as empty is still the one shown. It is entered again, so a
  // calculation written in the meantime is run.
  if (!icon || icon != g_exkernel.shown || node_get_type(icon) != NODE_CALC) return;
  exkernel_make_current(icon, EXKERNEL_ENTER);
  ex_set_running(1);
}

void exkernel_call_icon(NodeId icon, int32_t returning) {
  const NodeId parent = node_get_parent(icon);
  // Push the call entry: the position, the Interaction parent and its last
  // match, the called icon.
  ExkernelCall call;
  // The snapshot is taken before the push and before anything below alters the position; it is
  // what the return puts back.
  call.caller = exkernel_position();
  if (node_get_type(parent) == NODE_INTERACTION) {
    call.parent = parent;
    call.parent_last = exbrdata_get_last(parent);
  }
  call.called = icon;
  g_exkernel.calls.push_back(call);
  exkernel_notify_scopes(g_exkernel.at.icon, icon);
  exbrdata_set_interrupted(parent, 1);
  // A waiting or paused caller is told to suspend while it is still current. exkernel_return_call
  // sends the matching resume by the state kept in the entry.
  if (g_exkernel.at.state == EXKERNEL_WAITING || g_exkernel.at.state == EXKERNEL_PAUSED) {
    exkernel_send(EXKERNEL_MSG_SUSPEND, g_exkernel.at.icon);
  }
  exseq_next_sequence_number();
  exkernel_branch_to(parent, icon, returning ? EXKERNEL_FLAG_TRY : 0);
}

int32_t exkernel_return_call(NodeId icon) {
  if (g_exkernel.calls.empty()) return 0;
  const ExkernelCall call = g_exkernel.calls.back();
  // The newest call is the one that can return. If it called another icon, or its caller has been
  // deleted, the answer is 0 and nothing has changed.
  if (call.called != icon || !node_is_valid(call.caller.icon)) return 0;
  g_exkernel.calls.pop_back();
  g_exkernel.at = call.caller;
  g_exkernel.at.depth = 0;
  g_exkernel.shown = call.caller.icon;
  // Judging inside the call may have changed the Interaction's last match, so the one from before
  // the call is put back, provided the Interaction still exists.
  if (call.parent && node_is_valid(call.parent)) {
    exbrdata_set_last(call.parent, call.parent_last);
    extrig_notify(kExkernelTrigInteraction, call.parent);
  }
  exkernel_notify_scopes(icon, g_exkernel.at.icon);
  exkernel_erase_after_return(icon);
  if (call.caller.state == EXKERNEL_WAITING || call.caller.state == EXKERNEL_PAUSED) {
    exkernel_send(EXKERNEL_MSG_RESUME, g_exkernel.at.icon);
  }
  return 1;
}

void exkernel_return_to_parent(NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  // The return comes first so that the jump is planned from the caller's position. If no call
  // matches, the jump starts from wherever the run stands. The interrupted mark set by
  // exkernel_call_icon is cleared before the jump enters the parent.
  exkernel_return_call(icon);
  exbrdata_set_interrupted(parent, 0);
  exkernel_jump_to(parent, 0);
  exseq_assign(parent, 1);
}

void exkernel_branch_to(NodeId parent, NodeId child, uint16_t flags) {
  if (flags & EXKERNEL_FLAG_SUBSEQUENT) exerase_erase_level(parent, 1);
  // The parent hears of the branch while the old icon is still current and shown; the child
  // becomes current after that.
  exkernel_send(EXKERNEL_MSG_BRANCH, parent, child, flags);
  const NodeId old_shown = g_exkernel.shown;
  exkernel_make_current(child, EXKERNEL_ENTER);
  if (!node_is_within(child, old_shown) && exkernel_has_trigger(old_shown)) {
    extrig_fire_now(kExkernelTrigIcon, old_shown);
  }
}

void exkernel_notify_scopes(NodeId from, NodeId to) {
  // Example: going from X in map A to Y in map B, both under the root, sends scope-left to X and
  // A, then scope-entered to Y and B. The root holds both ends and gets neither. Both walks run
  // from the inside outward, and the trigger pass at the end handles what they notified.
  extrig_fire_now(kExkernelTrigCalls, 0);
  g_exkernel.shown = to;
  int32_t steps = 0;
  for (NodeId x = from; x && !node_is_within(to, x) && steps <= 0xFFFF; x = node_get_parent(x), ++steps) {
    if (exkernel_has_trigger(x)) extrig_notify(kExkernelTrigIcon, x);
    exkernel_send(EXKERNEL_MSG_SCOPE_LEFT, x);
  }
  steps = 0;
  for (NodeId x = to; x && !node_is_within(from, x) && steps <= 0xFFFF; x = node_get_parent(x), ++steps) {
    if (exkernel_has_trigger(x)) extrig_notify(kExkernelTrigIcon, x);
    exkernel_send(EXKERNEL_MSG_SCOPE_ENTERED, x);
  }
  extrig_run_pass();
}

void exkernel_enter_branching(NodeId icon) {
  exkernel_move(g_exkernel.at, EXKERNEL_EXECUTE);
  exkernel_send(EXKERNEL_MSG_CONTINUE, icon);
  // A nested wait begun by the continue message ends in done, so the branching icon is not held in
  // it.
  if (g_exkernel.at.state == EXKERNEL_NESTED_WAIT) exkernel_move(g_exkernel.at, EXKERNEL_DONE);
}

int32_t exkernel_is_called(NodeId icon) {
  // A Navigate icon that calls and returns does not count as called itself, even if an entry names
  // it.
  if (!icon || (node_get_type(icon) == NODE_NAVIGATE && node_get_attr(icon, NODE_ATTR_CALL_AND_RETURN))) return 0;
  for (const ExkernelCall& call : g_exkernel.calls) {
    if (call.called == icon) return 1;
  }
  return 0;
}

int32_t exkernel_call_inside_page(NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  if (!parent) return 0;
  for (const ExkernelCall& call : g_exkernel.calls) {
    int32_t steps = 0;
    for (NodeId x = call.caller.icon; x && steps <= 0xFFFF; x = node_get_parent(x), ++steps) {
      // The climb from the caller stops at its ancestor directly below the same Framework. The
      // answer is 1 if that ancestor is in list 2, meaning a call was made from inside one of the
      // Framework's pages.
      if (node_get_parent(x) == parent) {
        if (node_get_list_of(parent, x) == 2) return 1;
        break;
      }
    }
  }
  return 0;
}

int32_t exkernel_call_at(int32_t n, NodeId* caller, NodeId* called) {
  // Calls are numbered from 1, the oldest; either output may be null.
  if (n < 1 || static_cast<size_t>(n) > g_exkernel.calls.size()) return 0;
  const ExkernelCall& call = g_exkernel.calls[static_cast<size_t>(n) - 1];
  if (caller) *caller = call.caller.icon;
  if (called) *called = call.called;
  return 1;
}

NodeId exkernel_called_from(NodeId icon) {
  if (g_exkernel.calls.empty() || g_exkernel.calls.back().called != icon) return 0;
  return g_exkernel.calls.back().caller.icon;
}

void exkernel_set_pending_erase(NodeId icon) {
  g_exkernel.erase_icon = icon;
  g_exkernel.erase_first = exseq_live_number(icon);
  // The range ends one below the counter. With live number 12 and the counter at 20 it covers 12
  // to 19.
  g_exkernel.erase_last = exseq_counter() - 1;
}

// The range is left as it was. With its first number at 0 it is looked up when the erase is done,
// and then reaches up to the counter itself.
void exkernel_set_pending_erase_icon(NodeId icon) { g_exkernel.erase_icon = icon; }

void exkernel_do_pending_erase() {
  const NodeId icon = g_exkernel.erase_icon;
  if (!icon) return;
  if (g_exkernel.erase_first == 0) {
    g_exkernel.erase_first = exseq_live_number(icon);
    g_exkernel.erase_last = exseq_counter();
  }
  // If the icon has no live number even now, nothing is on screen to erase, and the request is
  // simply forgotten.
  if (g_exkernel.erase_first != 0) {
    exwind_reset_transition();
    exobj_erase_range(g_exkernel.erase_first, g_exkernel.erase_last);
    exseq_mark_erased(g_exkernel.erase_first, g_exkernel.erase_last);
  }
  g_exkernel.erase_icon = 0;
  g_exkernel.erase_first = 0;
  g_exkernel.erase_last = 0;
}

void exkernel_erase_after_return(NodeId icon) {
  if (exseq_live_number(icon) == 0) return;
  const int32_t level = exerase_get_level(icon);
  // The erase level decides. At level 0 the displays go now, or when the cursor leaves if the icon
  // is judged by cursor in area. A page waits as a pending erase. Otherwise a branching icon found
  // above records the displays; without one they become pending, except at level 3, where they
  // stay.
  if (level == 0) {
    exkernel_set_pending_erase(icon);
    if (excurs_uses_cursor_in_area(icon)) {
      excurs_arm_leave_return();
      excurs_update(nullptr, 1, 0);
    } else {
      exkernel_do_pending_erase();
    }
    exkernel_set_pending_erase(icon);
  } else if (node_is_page(icon)) {
    exkernel_set_pending_erase(icon);
  } else if (const NodeId branching = exerase_find_branching()) {
    exerase_record_displays(branching, icon);
    if (branching != g_exkernel.at.icon) {
      if (const NodeId child = exerase_child_below(branching, g_exkernel.shown)) {
        exerase_add_entry(branching, exseq_counter(), exerase_get_level(child));
      }
    }
  } else if (level != 3) {
    exkernel_set_pending_erase(icon);
  }
}

NodeId exkernel_pending_erase(int32_t* first, int32_t* last) {
  if (first) *first = g_exkernel.erase_first;
  if (last) *last = g_exkernel.erase_last;
  return g_exkernel.erase_icon;
}

// Plans the whole jump, then runs it. From X in map M1 to T in map M2 under root R the queue is:
// leave X, leave M1, R to M2, M2 to T, T current. Planning changes nothing but the navigation
// values, so a failed plan can be taken back.
void exkernel_jump_to(NodeId target, int32_t mode) {
  if (!node_is_valid(target)) return;
  const NodeId from = g_exkernel.shown;
  const uint32_t nav[3] = {g_exkernel.nav_from, g_exkernel.nav_to, g_exkernel.navigating};
  exkernel_begin_plan(0);
  // Cleared before planning because exkernel_queue_list_entry records the present values as those
  // to put back after a list. The jump thus ends with no navigation under way.
  g_exkernel.nav_from = g_exkernel.nav_to = g_exkernel.navigating = 0;
  const NodeId above = exkernel_plan_leave(from, target, 0, nullptr, mode);
  if (target != above) exkernel_plan_enter(above, target, mode);
  exkernel_queue_action(10, target, EXKERNEL_ENTER, 0, static_cast<uint16_t>(mode));
  if (!exkernel_plan_complete()) {
    g_exkernel.nav_from = nav[0];
    g_exkernel.nav_to = nav[1];
    g_exkernel.navigating = nav[2];
    return;
  }
  // The pause ends only once the jump is sure to be made.
  exkernel_continue_paused(1);
  exkernel_run_actions();
}

void exkernel_go_to_page(NodeId page) {
  const NodeId framework = node_get_parent(page);
  if (!framework) return;
  exkernel_begin_plan(1);
  exkernel_queue_action(4, 0, 0, 0, 0);
  exkernel_queue_list_entry(3, framework, 0, page, 1);
  // The entry list makes its own icons current, so the shown icon and its state are recorded here.
  // Action 11 puts them back just before the page is called, and the call entry then holds the
  // true caller.
  exkernel_queue_action(11, g_exkernel.shown, g_exkernel.at.state, page, 0);
  if (!exkernel_plan_complete()) return;
  exkernel_run_actions();
}

int32_t exkernel_exit_framework(NodeId framework) {
  const NodeId from = g_exkernel.shown;
  exkernel_begin_plan(1);
  bool called = false;
  NodeId left = exkernel_plan_leave(from, 0, framework, &called, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  const int32_t list = left ? node_get_list_of(framework, left) : 0;
  if (list == 4) {
    // Inside the exit list already: nothing happens.
    exqueue_drop_sequence();
    g_exkernel.plan_failed = false;
    return 4;
  }
  // An exit from inside the entry list has no page to leave, so the exit list is told of none and
  // the Framework ends without a return.
  if (list == 3) {
    left = 0;
    called = false;
  }
  exkernel_queue_list_entry(4, framework, left, 0, 0);
  // A page reached by a call returns to its caller; otherwise the Framework itself is left and
  // marked done, and the run continues after it.
  if (called) {
    exkernel_queue_action(9, framework, 0, 0, 2);
    exkernel_queue_action(5, framework, 0, 0, 0);
    exkernel_queue_action(12, left, 0, 0, 0);
  } else {
    exkernel_queue_action(2, framework, 0, 0, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
    exkernel_queue_action(13, framework, 0, 0, 0);
  }
  if (!exkernel_plan_complete()) return 0;
  exkernel_continue_paused(1);
  exkernel_run_actions();
  return 0;
}

int32_t exkernel_enter_entry_list(NodeId framework) {
  const NodeId head = node_get_list_head(framework, 3);
  if (!head) return 0;
  exkernel_make_current(head, EXKERNEL_ENTER);
  return 1;
}

int32_t exkernel_queue_action(int32_t action, NodeId icon, uint32_t state, NodeId second, uint16_t flags) {
  uint8_t record[EXQUEUE_ACTION_SIZE];
  // The record's fields are the action at 0, icon at 4, state at 8, second icon at 12 and 16-bit
  // flags at 16; exkernel_do_action reads the same offsets. Planning code may ignore the answer,
  // because a failed push is remembered until exkernel_plan_complete asks.
  rmfmt_put32(record, static_cast<uint32_t>(action));
  rmfmt_put32(record + 4, icon);
  rmfmt_put32(record + 8, state);
  rmfmt_put32(record + 12, second);
  rmfmt_put16(record + 16, flags);
  const int32_t pushed = exqueue_push(record);
  if (!pushed) g_exkernel.plan_failed = true;
  return pushed;
}

void exkernel_run_actions() {
  uint8_t record[EXQUEUE_ACTION_SIZE];
  // An action answering 0 ends the run and leaves the rest queued. That is how an entry or exit
  // list gets to run in the middle of a jump; the replay answer at the list's end calls this again
  // for the remainder.
  while (exqueue_pop(record)) {
    if (!exkernel_do_action(record)) break;
  }
  extrig_run_pass();
}

int32_t exkernel_do_action(const uint8_t* record) {
  const uint32_t action = rmfmt_get32(record);
  const NodeId icon = rmfmt_get32(record + 4);
  const uint32_t state = rmfmt_get32(record + 8);
  const NodeId second = rmfmt_get32(record + 12);
  const uint16_t flags = rmfmt_get16(record + 16);
  extrace_event("action %u icon %08X", action, icon);
  switch (action) {
    case 1: exkernel_enter_notice(icon, state, second, flags); return 1;
    case 2: exkernel_leave_by_jump(icon, second, flags); return 1;
    case 3: exkernel_make_current(second, EXKERNEL_ENTER); return 0;
    case 4:
      if (icon) {
        exseq_assign(icon, 1);
      } else {
        exseq_next_sequence_number();
      }
      return 1;
    case 5: exanswer_leave_scope(icon); return 1;
    case 6:
      g_exkernel.nav_from = icon;
      g_exkernel.nav_to = second;
      g_exkernel.navigating = flags;
      extrig_notify(kExkernelTrigNavigation, 0);
      return 1;
    case 7:
      // The entry is removed only if it is still the newest and names this icon, since icons run
      // between planning and now may have changed the table.
      if (!g_exkernel.calls.empty() && g_exkernel.calls.back().called == icon) {
        g_exkernel.calls.pop_back();
        extrig_fire_now(kExkernelTrigCalls, 0);
      }
      return 1;
    case 8:
      if (!g_exkernel.calls.empty()) {
        ExkernelCall& top = g_exkernel.calls.back();
        // The conditions from planning are tested again before the call is renamed. On a mismatch
        // the table stays as it is.
        if (top.called == icon && node_get_parent(icon) == node_get_parent(second) &&
            exkernel_in_same_path(second, icon)) {
          top.called = second;
          extrig_fire_now(kExkernelTrigCalls, 0);
        }
      }
      return 1;
    case 9: exerase_erase_level(icon, flags); return 1;
    case 10:
      exkernel_make_current(icon, state);
      if (node_is_page(icon)) exhylk_page_entered(icon, flags);
      return 1;
    case 11:
      // The caller's position must be current before the call, because exkernel_call_icon takes
      // its snapshot from it.
      exkernel_make_current(icon, state);
      exkernel_call_icon(second, 1);
      return 1;
    case 12:
      // Without a call to return from, the icon's parent is made current as done, so the run goes
      // on behind it.
      if (!exkernel_return_call(icon)) exkernel_make_current(node_get_parent(icon), EXKERNEL_DONE);
      return 0;
    case 13: exkernel_make_current(icon, EXKERNEL_DONE); return 0;
    default: return 1;
  }
}

uint32_t exkernel_nav_from() { return g_exkernel.nav_from; }

uint32_t exkernel_nav_to() { return g_exkernel.nav_to; }

uint32_t exkernel_navigating() { return g_exkernel.navigating; }

int16_t exkernel_icon_log_size() { return g_exkernel.log_size; }

void exkernel_set_icon_log_size(int32_t n) {
  const auto size = static_cast<int16_t>(std::clamp<int32_t>(n, 0, EXKERNEL_LOG_MAX));
  if (size == g_exkernel.log_size) return;
  if (size == 0) {
    if (g_exkernel.log_present && g_exkernel.log_record >= kExkernelFirstRecord) {
      exrec_write(g_exkernel.log_record, nullptr, 0);
    }
    g_exkernel.log_present = false;
    // The number is forgotten with the log; turning the log on again reserves a new record.
    g_exkernel.log_record = 0;
  } else if (!g_exkernel.log_present) {
    // The log lives in a record of its own; without one (a full store)
    // it stays off. A run without a store keeps it in memory.
    const int32_t record = exrec_is_open() ? exrec_new_record_id() : 0;
    const bool has_record = record >= kExkernelFirstRecord && record <= kExkernelLastRecord;
    if (exrec_is_open() && !has_record) return;
    // The new log starts with the icon now shown as its newest entry, so asking for number 0 has
    // an answer at once.
    exkernel_log_reset(g_exkernel.shown);
    g_exkernel.log_present = true;
    g_exkernel.log_record = has_record ? static_cast<int16_t>(record) : 0;
    exkernel_write_log();
  }
  g_exkernel.log_size = size;
  extrig_notify(kExkernelTrigFunction, kExkernelIconLogTitle);
  extrig_notify(kExkernelTrigFunction, kExkernelIconLogId);
}

NodeId exkernel_logged_icon(int32_t n) {
  if (!g_exkernel.log_present || g_exkernel.log_size == 0 || n < 0 || n > g_exkernel.log_size) return 0;
  // Number 0 is the newest entry. With position 2 and n = 5 the slot is -3: in a wrapped log that
  // is 98 of 101, and in one not yet wrapped there is no such entry and the answer is 0.
  int32_t slot = g_exkernel.log_position - n;
  if (slot < 0) {
    if (!g_exkernel.log_wrapped) return 0;
    slot += EXKERNEL_LOG_SLOTS;
  }
  return g_exkernel.log[slot];
}

MemHandle exkernel_call_stack_text() {
  std::string text;
  // The newest call comes first, one line each, closed by a carriage return. With no calls the
  // text is empty but still a block of one zero byte.
  for (size_t n = g_exkernel.calls.size(); n-- > 0;) {
    const ExkernelCall& call = g_exkernel.calls[n];
    exkernel_append(&text, call.called);
    text += " called from ";
    exkernel_append(&text, call.caller.icon);
    text += '\r';
  }
  MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;  // the value is cleared
  std::memcpy(pmem_address(block), text.c_str(), text.size() + 1);
  return block;
}

int32_t exkernel_resume_on() { return static_cast<int32_t>(g_exkernel.resume_on); }

void exkernel_set_resume(int32_t on) {
  // Resuming can be switched during a run only if the piece's root has the option; otherwise the
  // call changes nothing.
  if (!node_get_attr(exkernel_root(), NODE_ATTR_RESUME)) return;
  const uint32_t value = on ? 1 : 0;
  if (value == g_exkernel.resume_on) return;
  g_exkernel.resume_on = value;
  if (!value) {
    // Saved at once, so the next session resumes from here and nothing
    // more is saved.
    KernelCommand command{};
    command.type = EXKERNEL_CALL_ROUTINE;
    command.routine = exkernel_register_routine(exkernel_save_command);
    // The save is posted and not made here, so it runs from a step. As a routine command it is
    // also kept behind a pending go-to.
    exkernel_post_command(&command);
  }
}

NodeId exkernel_resume_icon() {
  return g_exkernel.resume_icon > 0 ? ndworld_node(kExkernelPieceWorld, static_cast<uint16_t>(g_exkernel.resume_icon))
                                    : 0;
}

int32_t exkernel_set_resume_icon(NodeId icon) {
  if (icon == 0) {
    g_exkernel.resume_icon = 0;
    return 1;
  }
  // The icon must be a live Calc in the piece's own world and outside the library, with an index
  // that fits the signed 16-bit field. Icon 0, handled above, clears the setting and counts as
  // success.
  if (!node_is_valid(icon) || node_get_type(icon) != NODE_CALC || ndworld_node_world(icon) != kExkernelPieceWorld ||
      ndworld_node_index(icon) > 0x7FFF ||
      node_is_within(icon, ndworld_node(kExkernelPieceWorld, NODE_LIBRARY_ROOT))) {
    return 0;
  }
  g_exkernel.resume_icon = static_cast<int16_t>(ndworld_node_index(icon));
  return 1;
}

void exkernel_run_resume_icon() {
  const NodeId icon = exkernel_resume_icon();
  // Tested again because the icon was stored as an index and may since have been deleted or its
  // place taken by another type.
  if (icon && node_is_valid(icon) && node_get_type(icon) == NODE_CALC) exeval_run_attached(icon);
}

void exkernel_arm_decision_interrupt(uint32_t value) {
  // A value of 0 disarms. After arming with another value, the first take answers 1 and later ones
  // 0, until it is armed again.
  g_exkernel.interrupt_value = value;
  g_exkernel.interrupt_taken = 0;
}

int32_t exkernel_take_decision_interrupt() {
  if (!g_exkernel.interrupt_value || g_exkernel.interrupt_taken) return 0;
  g_exkernel.interrupt_taken = 1;
  return 1;
}

int32_t exkernel_decision_interrupt_taken() {
  return g_exkernel.interrupt_value && g_exkernel.interrupt_taken ? 1 : 0;
}

void exkernel_install_run_state() {
  // The table has static storage because its address is handed over and may be used after this
  // function returns.
  static constexpr RunStateService kRun = {
      exkernel_current_icon, exkernel_current_interaction, exkernel_current_decision, exkernel_current_framework,
      exbrdata_get_last,     exkernel_is_frozen,           sim_get_window,
  };
  runstate_install(&kRun);
}
