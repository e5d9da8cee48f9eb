// Menu commands of the authoring shell; see cmd.h.
#include "shell/cmd.h"

#include "engine/ex.h"

void cmd_pause_presentation() { ex_set_running(0); }

namespace {
int32_t g_cleared = 0;
uint32_t g_cmd_last = 0;
}  // namespace

int32_t cmd_do_command(uint32_t command) {
  g_cmd_last = command;
  return 0;
}

uint32_t cmd_last_command() { return g_cmd_last; }

void cmd_forget_last_command() { g_cmd_last = 0; }

MemHandle cmd_clear_operation() {
  ++g_cleared;
  return 0;
}

int32_t cmd_cleared_operations() { return g_cleared; }
