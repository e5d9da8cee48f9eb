// The menu-command dispatcher, the Undo record and the run commands; see
// cmd.h.
#include "shell/cmd.h"

#include "engine/ex.h"

namespace {
uint32_t g_cmd_last = 0;
int32_t g_cmd_starting_run = 0;
EditOperation g_cmd_undo;
}  // namespace

void cmd_pause_presentation() { ex_set_running(0); }

int32_t cmd_do_command(uint32_t command) {
  g_cmd_last = command;
  return 0;
}

uint32_t cmd_last_command() { return g_cmd_last; }

void cmd_forget_last_command() { g_cmd_last = 0; }

void cmd_run_operation(EditOperation*) {}

void cmd_undo_operation() {}

MemHandle cmd_clear_operation() {
  const MemHandle released = g_cmd_undo.selection;
  g_cmd_undo = {};
  return released;
}

int32_t cmd_has_undo() { return g_cmd_undo.kind != EDIT_NONE ? 1 : 0; }

int16_t cmd_undo_kind() { return g_cmd_undo.kind; }

int16_t cmd_inverse_kind(int16_t) { return EDIT_NONE; }

int32_t cmd_may_run(uint32_t) { return 1; }

void cmd_step_font_size(uint32_t) {}

int32_t cmd_stepped_font_size(int32_t, int32_t, int32_t) { return 0; }

void cmd_run_piece(uint32_t) {}

void cmd_proceed_or_pause(WindowId, uint32_t) {}

void cmd_pause_piece() { cmd_pause_presentation(); }

void cmd_set_starting_run(int32_t flag) { g_cmd_starting_run = flag; }

int32_t cmd_is_starting_run() { return g_cmd_starting_run; }

void cmd_notify_dialogs(uint32_t) {}
