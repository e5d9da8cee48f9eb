// Menu commands of the authoring shell; see cmd.h.
#include "shell/cmd.h"

#include "engine/ex.h"

void cmd_pause_presentation() { ex_set_running(0); }

int32_t cmd_do_command(uint32_t /*command*/) { return 0; }

namespace {
int32_t g_cleared = 0;
}  // namespace

MemHandle cmd_clear_operation() {
  ++g_cleared;
  return 0;
}

int32_t cmd_cleared_operations() { return g_cleared; }
