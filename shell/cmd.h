// Menu commands of the authoring shell, as far as other subsystems call
// them. Only the pause command is here so far: the evaluator runs it when
// the author breaks into a calculation with Ctrl+Break.
//
// Invariant: a command only asks the engine to change state through the
// engine's own entry points; it keeps no state of its own.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Pauses the running presentation (the engine's run stops being stepped
// until it is resumed).
void cmd_pause_presentation();

// The menu-command dispatcher. Until the authoring menus exist no command
// has an operation: nothing is done and 0 is answered. The last command
// asked for is kept (tests watch the keys that stand for commands).
int32_t cmd_do_command(uint32_t command);
uint32_t cmd_last_command();
void cmd_forget_last_command();

// Forgets the last icon edit operation (its icon set and staged data) and
// answers the released icon set. Until edit operations exist there is none
// to forget: it counts the calls and answers 0.
MemHandle cmd_clear_operation();
int32_t cmd_cleared_operations();
