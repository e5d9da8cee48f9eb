// Fills the hook table of the authoring windows (flowline/hooks.h) with the
// shell functions that answer it.
#include "shell/hookfill.h"

#include <cstring>

#include "flowline/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/nmenu.h"
#include "shell/prnta.h"

namespace {

// The flowline's request as the dispatcher's own operation record.
void hookfill_upper_run_operation(const UpperEditRequest& request) {
  // The kind crosses over as a bare number with no translation table, so each pair must be equal
  // even where the names differ, as with UPPER_EDIT_LIBRARY_COPIED and EDIT_LIBRARY_DROP_21. A new
  // kind of request needs its pair added here.
  static_assert(UPPER_EDIT_CLEAR == EDIT_CLEAR && UPPER_EDIT_RENAME == EDIT_RENAME && UPPER_EDIT_ADDED == EDIT_ADDED &&
                UPPER_EDIT_NOTE == EDIT_NOTE && UPPER_EDIT_MOVE == EDIT_MOVE &&
                UPPER_EDIT_LIBRARY_PLACED == EDIT_LIBRARY_DROP && UPPER_EDIT_LIBRARY_COPIED == EDIT_LIBRARY_DROP_21 &&
                UPPER_EDIT_RELINKED == EDIT_RELINK && UPPER_EDIT_LINK_NAME == EDIT_LINK_CHANGE_25 &&
                UPPER_EDIT_LIBRARY_ADDED == EDIT_LIBRARY_LINK && UPPER_EDIT_LINKS_UPDATE == EDIT_LINKS_UPDATE);
  EditOperation operation;
  operation.kind = static_cast<int16_t>(request.kind);
  operation.source_window = request.window;
  operation.icon = request.icon;
  // With null turned into an empty string, the title copy and the note below need no check of
  // their own.
  const char* text = request.text ? request.text : "";
  // Only these two kinds carry a title; a longer text is cut to CMD_TITLE_SIZE - 1 bytes.
  if (request.kind == EDIT_RENAME || request.kind == EDIT_LINK_CHANGE_25) {
    std::strncpy(operation.title, text, CMD_TITLE_SIZE - 1);
  }
  if (request.kind == EDIT_NOTE) operation.note = text;
  // Although the request is const, the list it points to is changed: the sender finds it reset
  // afterwards and no longer holds the elements.
  if (request.kind == EDIT_LINKS_UPDATE && request.staged) {
    // The record takes the list over.
    operation.staged = *request.staged;
    *request.staged = DynArray{};
  }
  // The one map of the request fills both map fields, and the parent travels as the second icon.
  if (request.kind == EDIT_ADDED) {
    operation.map_icon = request.map;
    operation.target_map = request.map;
    operation.second_icon = request.parent;
  }
  if (request.kind == EDIT_LINK_CHANGE_25) operation.relink_all = static_cast<int16_t>(request.flag);
  // The record keeps the point in 16 bits, so each coordinate has to lie within -32768 to 32767.
  if (request.kind == EDIT_MOVE) {
    operation.saved_x = static_cast<int16_t>(request.point.x);
    operation.saved_y = static_cast<int16_t>(request.point.y);
  }
  // The same handover as for EDIT_LINKS_UPDATE; a request has one kind, so at most one of the two
  // blocks takes the list.
  if (request.kind == EDIT_RELINK && request.staged) {
    operation.staged = *request.staged;
    *request.staged = {};
  }
  // The record lives in this stack frame, so its address is valid only until this function
  // returns.
  cmd_run_operation(&operation);
}

}  // namespace

void hookfill_upper() {
  UpperHooks& h = upper_hooks;
  h.prnta_print_line = prnta_print_line;
  h.prnta_print_bold_line = prnta_print_bold_line;
  h.close_close_piece = [] { return close_current_piece(0); };
  h.cmd_run_operation = hookfill_upper_run_operation;
  h.cmd_notify_dialogs = cmd_notify_dialogs;
  h.menu_add_recent_font = menu_add_recent_font;
}
