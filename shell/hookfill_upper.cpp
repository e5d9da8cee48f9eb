// Fills the hook table of the authoring windows (flowline/hooks.h) with the
// shell functions that answer it.
#include "shell/hookfill.h"

#include <cstring>

#include "flowline/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/open.h"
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

int32_t hookfill_upper_create_world_file(SpecRoot* spec, int32_t world, int32_t mode) {
  PieceRecord record{};
  record.spec = spec;
  record.file_number = static_cast<uint16_t>(world);
  return open_create_file(&record, mode == 1 ? OPEN_TYPE_LIBRARY : mode == 2 ? OPEN_TYPE_MODEL : OPEN_TYPE_PIECE);
}

void hookfill_upper_init_new_world(int32_t world) {
  PieceRecord record{};
  record.file_number = static_cast<uint16_t>(world);
  open_init_new_piece(&record, 1);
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
  h.open_create_world_file = hookfill_upper_create_world_file;
  h.open_init_new_world = hookfill_upper_init_new_world;
}
