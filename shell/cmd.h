// Menu commands of the authoring shell, as far as other subsystems call
// them. Only the pause command is here so far: the evaluator runs it when
// the author breaks into a calculation with Ctrl+Break.
//
// Invariant: a command only asks the engine to change state through the
// engine's own entry points; it keeps no state of its own.
#pragma once

#include <cstdint>

// Pauses the running presentation (the engine's run stops being stepped
// until it is resumed).
void cmd_pause_presentation();

// The menu-command dispatcher. Until the authoring menus exist no command
// has an operation: nothing is done and 0 is answered.
int32_t cmd_do_command(uint32_t command);
