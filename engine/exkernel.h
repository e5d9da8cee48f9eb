// The engine kernel (engine module 1) and the action queue's replay: the
// state machine that walks the running piece's flowline one step at a time,
// sends messages to the executor of the current icon's type, keeps the
// calls into attached icons that return, runs the deferred command, pauses
// at icons, and plans every jump as a list of 18-byte actions that the
// action queue (exqueue.h) replays. It also keeps the run-time values that
// system variables read: the icon log, CallStackText, the resume settings,
// the decision interrupt and the navigation context.
//
// State codes: 0 enter, 1 done, 2 waiting, 3 nested wait, 4 execute, 5
// paused at an icon, 6 leave, 7 end of piece, 8 stopped. Transitions: 0 -> 4
// (entered), 4 -> 1, 2 or 3 (executed), 2 -> 1 (exkernel_wait_done), 3 -> 4
// (exkernel_end_nested_wait), 1 -> 5 (pause at the icon) or the leave of 6 in
// the same step, 5 -> 6 (exkernel_continue_paused), 6 or 1 -> the next
// sibling in 0, the branching parent in 4, the plain parent in the same
// state, 7 (root left) or 8 (parent refused).
//
// Saved-state block (86 bytes, little-endian, module 1 of record 1):
//    0 u32 0                   4 KernelCommand (16, never restored)
//   20 i16 icon log size       22 i16 icon log position
//   24 u32 icon log wrapped    28 i16 record id of the icon log (0 none)
//   30 u32 call table handle (never used when restored)
//   34 i16 record id of the call table
//   36 u32 resume on           40 u32 decision interrupt value
//   44 u32 decision interrupt taken
//   48 i16 ResumeIcon index    50 u32 NavFrom  54 u32 NavTo  58 u32 Navigating
//   62 position (24 bytes): u32 current icon, i16 type, u32 state, i16 call
//      depth, u32 current decision, u32 current interaction, u32 current
//      framework.
// The call table is a PropList record: tags 1 .. depth, each a 36-byte call
// entry {position (24), u32 interaction parent of the called icon, u32 its
// last matched response at the call, u32 the called icon}. The icon log is a
// 404-byte record of 101 u32 icon ids. A restore checks the block, the call
// table and the icon log before taking anything: damage answers 5000.
//
// Invariants: a stored branching icon is only ever one of type 4, 5 or 12,
// kept in the slot of its type; the call depth equals the entries of the
// call table; the frozen flag follows the freeze and unfreeze messages (a
// restored run starts frozen, with no pending command); a command type 5
// names its routine by the id exkernel_register_routine gave, never by an
// address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/exmod.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

// Kernel state codes.
constexpr uint32_t EXKERNEL_ENTER = 0;
constexpr uint32_t EXKERNEL_DONE = 1;
constexpr uint32_t EXKERNEL_WAITING = 2;
constexpr uint32_t EXKERNEL_NESTED_WAIT = 3;
constexpr uint32_t EXKERNEL_EXECUTE = 4;
constexpr uint32_t EXKERNEL_PAUSED = 5;
constexpr uint32_t EXKERNEL_LEAVE = 6;
constexpr uint32_t EXKERNEL_END = 7;
constexpr uint32_t EXKERNEL_STOPPED = 8;

// Command types.
constexpr uint32_t EXKERNEL_GO_TO_ICON = 1;
constexpr uint32_t EXKERNEL_QUIT = 2;
constexpr uint32_t EXKERNEL_RESTART = 3;
constexpr uint32_t EXKERNEL_CALL_ROUTINE = 5;

constexpr int16_t EXKERNEL_STATE_LENGTH = 86;
constexpr int32_t EXKERNEL_CALL_ENTRY_SIZE = 36;
constexpr int32_t EXKERNEL_POSITION_SIZE = 24;
constexpr int32_t EXKERNEL_LOG_SLOTS = 101;
constexpr int32_t EXKERNEL_LOG_BYTES = 4 * EXKERNEL_LOG_SLOTS;  // 404
constexpr int16_t EXKERNEL_LOG_MAX = 100;

// Offsets of the saved block.
constexpr int32_t EXKERNEL_AT_COMMAND = 4;
constexpr int32_t EXKERNEL_AT_LOG = 20;
constexpr int32_t EXKERNEL_AT_CALL_RECORD = 34;
constexpr int32_t EXKERNEL_AT_POSITION = 62;

// A deferred command's routine (command type 5), called with the value.
using ExkernelRoutine = void (*)(uint32_t value);

// One deferred command (16 bytes, stored at byte 4 of the saved block).
#pragma pack(push, 1)
struct KernelCommand {
  uint32_t type;     // 1 go to icon, 2 quit, 3 restart, 5 call a routine
  uint32_t icon;     // type 1: the icon
  uint32_t routine;  // type 5: the id from exkernel_register_routine
  uint32_t value;    // type 5: passed to the routine
};
#pragma pack(pop)
static_assert(sizeof(KernelCommand) == 16, "stored kernel command");

// The routine's id (never 0); the same routine always gets the same id for
// the life of the process. 0 for a null routine.
uint32_t exkernel_register_routine(ExkernelRoutine routine);
// Calls the routine of that id with the value; nothing for an id that
// names none.
void exkernel_run_registered(uint32_t id, uint32_t value);

// Executor message numbers (IconExecMessage type).
constexpr uint32_t EXKERNEL_MSG_ENTER = 0;
constexpr uint32_t EXKERNEL_MSG_LEAVE = 1;
constexpr uint32_t EXKERNEL_MSG_CONTINUE = 2;
constexpr uint32_t EXKERNEL_MSG_BRANCH = 3;
constexpr uint32_t EXKERNEL_MSG_REENTER = 5;
constexpr uint32_t EXKERNEL_MSG_LEAVE_BY_JUMP = 6;
constexpr uint32_t EXKERNEL_MSG_CLICK = 7;
constexpr uint32_t EXKERNEL_MSG_KEY = 8;
constexpr uint32_t EXKERNEL_MSG_SUSPEND = 9;
constexpr uint32_t EXKERNEL_MSG_RESUME = 10;
constexpr uint32_t EXKERNEL_MSG_TICK = 11;
constexpr uint32_t EXKERNEL_MSG_MAY_END = 12;
constexpr uint32_t EXKERNEL_MSG_LIST_ENDED = 13;
constexpr uint32_t EXKERNEL_MSG_SCOPE_LEFT = 14;
constexpr uint32_t EXKERNEL_MSG_SCOPE_ENTERED = 15;
// Answers of messages 12 and 13.
constexpr int32_t EXKERNEL_ANSWER_GO_ON = 1;      // 13: the step ends at once
constexpr int32_t EXKERNEL_ANSWER_REPLAY = 2;     // 13: replay the action queue
constexpr int32_t EXKERNEL_ANSWER_STOP = 3;       // 12, 13: stop in state 8
// Message 3's flags.
constexpr uint16_t EXKERNEL_FLAG_SUBSEQUENT = 1;
constexpr uint16_t EXKERNEL_FLAG_TRY = 2;
constexpr uint16_t EXKERNEL_FLAG_ERASE_EACH = 4;

// The click record of message 7: three 32-bit fields and a 16-bit field.
constexpr int32_t EXKERNEL_EVENT_SIZE = 14;

// A message to an executor.
struct IconExecMessage {
  uint32_t type;
  NodeId icon;
  uint32_t value;                         // 3, 12, 13: the attached icon
  uint8_t event[EXKERNEL_EVENT_SIZE];     // 7: the click's record
  uint32_t key_value;                     // 8: the key or value
  uint16_t flags;                         // 3: EXKERNEL_FLAG_*
};
using IconExecutor = int32_t (*)(IconExecMessage* message);

// The executor of an icon type (1 ... 13); null for a type without one.
IconExecutor exkernel_executor(int32_t type);
// Tests put their own executors in; null puts the type's own back.
void exkernel_set_executor(int32_t type, IconExecutor executor);
// Calls the executor of the type of the message's icon; 0 when it has none.
int32_t exkernel_send_exec_message(IconExecMessage* message);

int32_t exkernel_module_proc(EngineMessage* message);

// One kernel step: 0 when work was done, 1 when the kernel is idle.
int32_t exkernel_step();
// 0 when frozen or there is no presentation window; 1 in states 0, 1, 4 and
// 6; otherwise 1 only while a command is pending.
int32_t exkernel_has_work();
// 1 when the kernel must not step now (a stop at the shown icon, or an
// empty icon opened for editing).
int32_t exkernel_check_pause();
// The last pause request was declined (a mouse drag was in progress).
int32_t exkernel_pause_declined();
// Posts a deferred command. The slot takes it when empty. While a command is
// pending a go-to is dropped (the first go-to wins); a quit, restart or
// routine command is kept behind the pending one (one such) and runs at the
// step after it; anything else is dropped.
void exkernel_post_command(const KernelCommand* command);
// Runs the pending command and empties the slot; a command kept behind it
// becomes the pending one.
void exkernel_run_command();
// 1 while a command is pending.
int32_t exkernel_command_pending();
// A copy of the pending command in *out: 1, or 0 when none is pending
// (*out zero).
int32_t exkernel_peek_command(KernelCommand* out);
// Drops the pending command and the one kept behind it.
void exkernel_drop_commands();

// Waits. exkernel_wait_done: the current icon in state 2 goes to 1, or the
// topmost call entry whose snapshot is that icon in state 2 gets state 1;
// 1 when a wait ended.
int32_t exkernel_wait_done(NodeId icon);
// Only in state 2: message 7 with the event record (14 bytes), or message 8
// with the value when no record is given, to the current icon; the
// executor's answer (1 when it used the event), else 0.
int32_t exkernel_post_event(const uint8_t* event, uint32_t value);
// Only in state 8: message 8 with the value to the current icon.
int32_t exkernel_post_stopped_key(uint32_t value);
void exkernel_begin_nested_wait();
int32_t exkernel_end_nested_wait();
void exkernel_stop();
// Turns state 0 (enter) into 6 (leave).
void exkernel_leave_if_entering();

// The position. exkernel_set_state and exkernel_set_current are for
// executors (a Wait sets 2, a Map makes its first child current in 0).
uint32_t exkernel_state();
void exkernel_set_state(uint32_t state);
void exkernel_set_current(NodeId icon, uint32_t state);
// The icon the kernel works on, 0 when none.
NodeId exkernel_current_icon();
// The icon shown as current by the debugger and the Trace window.
NodeId exkernel_shown_icon();
int32_t exkernel_call_depth();
NodeId exkernel_current_interaction();
NodeId exkernel_current_decision();
NodeId exkernel_current_framework();
// For types 4, 5 and 12 stores the icon as the current one of its type; a
// change fires trigger kind 12, 14 or 18 at once. Other types do nothing.
void exkernel_set_current_branching(NodeId icon, int32_t type);
int32_t exkernel_is_at_end();
int32_t exkernel_is_not_executing();
// The icon is current in state 0, 2, 3 or 4.
int32_t exkernel_is_current_active(NodeId icon);

// The frozen flag: 1 while the run is paused, else 0.
int32_t exkernel_is_frozen();
void exkernel_set_frozen(int32_t frozen);
// The calculation of the icon was edited: when the kernel stands at it,
// it is entered again and the run is unfrozen.
void exkernel_calc_edited(NodeId icon);

// Pauses at icons: state 5 at the icon, with its Continue button (role 4)
// unless it is an Interaction without Show Button. exkernel_continue_paused
// acts only in state 5 and, unless forced, only when no Continue button is
// shown: it erases the button and sets state 6; 1 when it did.
void exkernel_pause_at(NodeId icon);
int32_t exkernel_continue_paused(int32_t forced);
// The calculation window of an empty Calc icon closed: the icon, still the
// last empty icon and shown, is entered again and the run resumes.
void exkernel_continue_empty_calc();

// Calls into attached icons that return, and branches.
void exkernel_call_icon(NodeId icon, int32_t returning);
// 1 when the call into the icon returned; 0 when the top entry is not the
// icon's or its caller no longer exists.
int32_t exkernel_return_call(NodeId icon);
void exkernel_return_to_parent(NodeId icon);
void exkernel_branch_to(NodeId parent, NodeId child, uint16_t flags);
// Messages 14 and 15 between two icons, with trigger kind 19 and the pass.
void exkernel_notify_scopes(NodeId from, NodeId to);
// Branching icons: state 4, message 2, and a state 3 set then becomes 1.
void exkernel_enter_branching(NodeId icon);
// Whether the icon is the called icon of some call entry (a Navigate icon
// with NODE_ATTR_CALL_AND_RETURN set never counts).
int32_t exkernel_is_called(NodeId icon);
// Whether some call entry's caller lies inside a page of the icon's parent.
int32_t exkernel_call_inside_page(NodeId icon);
// Call entry n (1 ... depth): its caller position's icon and the called
// icon; 0 when there is no such entry.
int32_t exkernel_call_at(int32_t n, NodeId* caller, NodeId* called);
// The caller position's icon of the top call entry when the icon is the one
// called there, else 0 (CalledFrom).
NodeId exkernel_called_from(NodeId icon);

// The pending erase.
void exkernel_set_pending_erase(NodeId icon);
void exkernel_set_pending_erase_icon(NodeId icon);
void exkernel_do_pending_erase();
void exkernel_erase_after_return(NodeId icon);
// The remembered icon and numbers (0 when none).
NodeId exkernel_pending_erase(int32_t* first, int32_t* last);

// Jumps (modes: bit 0 erase along the way, bit 1 the branch into the
// target is a call that returns, bit 2 message flag 1, bit 3 the page is
// not recorded in the page history).
constexpr int32_t EXKERNEL_MODE_ERASE = 1;
constexpr int32_t EXKERNEL_MODE_CALL = 2;
constexpr int32_t EXKERNEL_MODE_SUBSEQUENT = 4;
constexpr int32_t EXKERNEL_MODE_NO_HISTORY = 8;
// The jump. When the action queue cannot take the planned actions, the
// jump is dropped before anything is replayed, the position stays as it
// was and alert 55 reports it.
void exkernel_jump_to(NodeId target, int32_t mode);
void exkernel_go_to_page(NodeId page);
// 4 when refused (the kernel is inside the Framework's exit list), else 0.
int32_t exkernel_exit_framework(NodeId framework);
// 1 when the Framework has an entry list: its first icon becomes current.
int32_t exkernel_enter_entry_list(NodeId framework);
// Builds a KernelAction and pushes it; the push's answer.
int32_t exkernel_queue_action(int32_t action, NodeId icon, uint32_t state, NodeId second, uint16_t flags);
// Pops and performs actions until one answers 0 or the queue is empty, then
// runs the trigger pass.
void exkernel_run_actions();
// Performs one action record (18 bytes); 0 stops the replay.
int32_t exkernel_do_action(const uint8_t* action);

// Navigation context (set by action 6).
uint32_t exkernel_nav_from();
uint32_t exkernel_nav_to();
uint32_t exkernel_navigating();

// The icon log (IconLog, IconLogID, IconLogTitle).
int16_t exkernel_icon_log_size();
void exkernel_set_icon_log_size(int32_t n);
NodeId exkernel_logged_icon(int32_t n);
// CallStackText as a new block the caller frees: a zero-terminated text,
// one line per call entry from the top, each ending in CR; a one-byte block
// without calls; 0 when memory ran out.
MemHandle exkernel_call_stack_text();

// Resume settings (Resume, ResumeIcon).
int32_t exkernel_resume_on();
void exkernel_set_resume(int32_t on);
NodeId exkernel_resume_icon();
// Accepts only a valid Calc icon of the current piece outside its library
// tree (0 clears); 1 when taken.
int32_t exkernel_set_resume_icon(NodeId icon);
void exkernel_run_resume_icon();

// The decision interrupt.
void exkernel_arm_decision_interrupt(uint32_t value);
int32_t exkernel_take_decision_interrupt();
int32_t exkernel_decision_interrupt_taken();

// Installs the kernel's run as the language's run state (script/runstate.h),
// every operation at once; start-up calls it before any expression runs.
void exkernel_install_run_state();
