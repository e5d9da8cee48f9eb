// Fills the hook table of the authoring windows (flowline/hooks.h) with the
// shell functions that answer it.
#include "shell/hookfill.h"

#include <cstring>

#include "flowline/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/prnta.h"

namespace {

void hookfill_upper_run_window_operation(int32_t kind, WindowId window) {
  EditOperation operation;
  operation.kind = static_cast<int16_t>(kind);
  operation.source_window = window;
  cmd_run_operation(&operation);
}

void hookfill_upper_rename_icon(NodeId icon, const char* title) {
  EditOperation operation;
  operation.kind = EDIT_RENAME;
  operation.icon = icon;
  std::strncpy(operation.title, title, CMD_TITLE_SIZE - 1);
  cmd_run_operation(&operation);
}

void hookfill_upper_set_note(NodeId icon, const char* text) {
  EditOperation operation;
  operation.kind = EDIT_NOTE;
  operation.icon = icon;
  operation.note = text;
  cmd_run_operation(&operation);
}

void hookfill_upper_record_new_icon(WindowId window, NodeId icon, NodeId map, NodeId parent) {
  EditOperation operation;
  operation.kind = EDIT_ADDED;
  operation.source_window = window;
  operation.icon = icon;
  operation.map_icon = map;
  operation.target_map = map;
  operation.second_icon = parent;
  cmd_run_operation(&operation);
}

}  // namespace

void hookfill_upper() {
  UpperHooks& h = upper_hooks;
  h.prnta_print_line = prnta_print_line;
  h.prnta_print_bold_line = prnta_print_bold_line;
  h.close_close_piece = [] { return close_current_piece(0); };
  h.cmd_run_window_operation = hookfill_upper_run_window_operation;
  h.cmd_rename_icon = hookfill_upper_rename_icon;
  h.cmd_set_note = hookfill_upper_set_note;
  h.cmd_record_new_icon = hookfill_upper_record_new_icon;
}
