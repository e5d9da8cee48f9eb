// The engine kernel, engine module 1: the icon the kernel works on, its
// state, the current interaction, decision and framework, the frozen flag
// and the one deferred command.
//
// The stepping of the flowline is not built yet: a step only runs the
// pending command, and the kernel has work only while a command is
// pending. Invariants: a stored branching icon is only ever one of type 4,
// 5 or 12, kept in the slot of its type; the frozen flag is 0 or 1 and
// follows the engine's freeze and unfreeze messages (a restored run starts
// frozen); a second command is dropped while one is pending.
#pragma once

#include <cstdint>

#include "engine/exmod.h"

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

// One deferred command; type 5 calls the routine with the value.
struct KernelCommand {
  uint32_t type;
  uint32_t icon;
  void (*routine)(uint32_t value);
  uint32_t value;
};

int32_t exkernel_module_proc(EngineMessage* message);

// One kernel step: runs the pending command; 0 when work was done, 1 when
// the kernel is idle.
int32_t exkernel_step();
// 0 when frozen or there is no presentation window; else 1 only while a
// command is pending.
int32_t exkernel_has_work();
// 1 when the kernel must not step now.
int32_t exkernel_check_pause();
// The last pause request was declined (a mouse drag was in progress).
int32_t exkernel_pause_declined();
// Copies the command into the slot when it is empty; dropped otherwise.
void exkernel_post_command(const KernelCommand* command);
// Runs the pending command and empties the slot.
void exkernel_run_command();
// The file's When User Returns: Resume option at init, as the Resume
// system variable left it.
int32_t exkernel_resume_on();
void exkernel_set_resume(int32_t on);
// Makes the icon the current one, to be entered (mode 1: after a restart).
void exkernel_jump_to(NodeId target, int32_t mode);
// Turns state 0 (enter) into 6 (leave).
void exkernel_leave_if_entering();
uint32_t exkernel_state();

// The icon the kernel works on (the executing icon), 0 when none.
NodeId exkernel_current_icon();
NodeId exkernel_current_interaction();
NodeId exkernel_current_decision();
NodeId exkernel_current_framework();
// For types 4 (Interaction), 5 (Decision) and 12 (Framework) stores the icon
// as the current one of that type; other types do nothing.
void exkernel_set_current_branching(NodeId icon, int32_t type);

// The frozen flag: 1 while the run is paused, else 0. Evaluations note it
// when they start and stop when it changes under them.
int32_t exkernel_is_frozen();
// Sets (1) or clears (0) the flag, as the engine's freeze and unfreeze
// messages do; any non-zero value counts as 1.
void exkernel_set_frozen(int32_t frozen);
