// Plain modal dialogs and their shared hook.
#include "dialogs/dlg.h"

#include <map>

#include "core/message.h"
#include "dialogs/dlgresp.h"
#include "flowline/hooks.h"
#include "graphics/tbobj.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "shell/wnd.h"

namespace {
// "%ls Please correct your expression."
constexpr int32_t kAlertBadExpression = 1;

// The template id of the plain dialog being run, for the hook.
int32_t g_plain_template = 0;
}  // namespace

int32_t dlg_run_plain_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  if (template_id < 0 || template_id > 0xFFFF) return -1;
  // The main window does not exist yet, so a dialog without an owner has none.
  int32_t outer = g_plain_template;
  g_plain_template = template_id;
  struct Restore {
    int32_t id;
    ~Restore() { g_plain_template = id; }
  } restore{outer};
  return pwin_run_modal_dialog(static_cast<uint16_t>(template_id), owner, proc, param);
}

int32_t dlg_plain_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  (void)wparam;
  if (message == MSG_INITDIALOG) {
    // The optional 3-D controls library never exists on this host
    // (qzpctl3d_is_active), so there is no 3-D look to add.
    wnd_register(window, static_cast<int16_t>(g_plain_template), lparam);
  } else if (message == MSG_DESTROY) {
    wnd_unregister(window);
  }
  return 0;
}


// ---- the handler table and dispatch ----------------------------------------

namespace {
// The handlers of the dialogs that exist, by id.
struct DlgHandlerTable {
  DialogHandler slots[DLG_LAST_ID - DLG_FIRST_ID + 1];
};
DlgHandlerTable dlg_initial_handlers() {
  DlgHandlerTable table{};
  table.slots[DLGRESP_DIALOG - DLG_FIRST_ID] = dlgresp_handler;
  return table;
}
DlgHandlerTable g_dlg_handler_table = dlg_initial_handlers();
DialogHandler* const g_dlg_handlers = g_dlg_handler_table.slots;
}  // namespace

DialogHandler dlg_set_handler(int32_t dialog_id, DialogHandler handler) {
  if (dialog_id < DLG_FIRST_ID || dialog_id > DLG_LAST_ID) return nullptr;
  DialogHandler& slot = g_dlg_handlers[dialog_id - DLG_FIRST_ID];
  const DialogHandler previous = slot;
  slot = handler;
  return previous;
}

bool dlg_has_handler(int32_t dialog_id) {
  return dialog_id >= DLG_FIRST_ID && dialog_id <= DLG_LAST_ID && g_dlg_handlers[dialog_id - DLG_FIRST_ID] != nullptr;
}

int32_t dlg_dispatch(int32_t message, DialogMessage* block) {
  if (!block || block->dialog_id < DLG_FIRST_ID || block->dialog_id > DLG_LAST_ID) return 0;
  const DialogHandler handler = g_dlg_handlers[block->dialog_id - DLG_FIRST_ID];
  return handler ? handler(message, block) : 0;
}




ErrorCode dlg_compile_expression(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                 int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                 DlgCompileErrorFn on_error, void* data) {
  int32_t position = 0, length = 0, block_size = 0;
  MemHandle compiled = 0;
  const char* source = text ? text : "";
  const ErrorCode error =
      ev_scan_compile(icon, source, &compiled, &block_size, statement_mode, 0, 0, &position, &length);
  if (block) *block = compiled;
  else if (compiled) pmem_free(compiled);
  if (size) *size = error ? 0 : block_size;
  if (error_position) *error_position = error ? position : 0;
  if (error_length) *error_length = error ? length : 0;
  if (!error) return 0;
  // Unknown variables and functions are reported like every other error
  // until the dialogs that define a variable or load a function exist.
  if (on_error) on_error(position, length, data);
  MemHandle message = ev_extrn_error_text(error, source, position, length);
  {
    PmemLock lock(message);
    message_alert(kAlertBadExpression, lock ? reinterpret_cast<const char*>(lock.data()) : "");
  }
  if (message) pmem_free(message);
  if (on_error) on_error(position, length, data);
  return error;
}

// ---- what the menus ask of framework dialogs ----------------------------

namespace {

struct DlgAnswers {
  uint32_t commands = 0;
  TextAttributes text = {};
  uint32_t text_mask = 0;
};

std::map<WindowId, DlgAnswers>& dlg_answers() {
  static std::map<WindowId, DlgAnswers> table;
  return table;
}

const DlgAnswers* dlg_answers_of(WindowId window) {
  if (!dlg_is_dialog_window(window)) return nullptr;
  auto it = dlg_answers().find(window);
  return it == dlg_answers().end() ? nullptr : &it->second;
}

}  // namespace

bool dlg_is_dialog_window(WindowId window) {
  const int16_t kind = window ? wnd_get_kind(window) : 0;
  return kind >= WND_KIND_FRAMEWORK_FIRST && kind <= WND_KIND_FRAMEWORK_LAST;
}

uint32_t dlg_query_commands(WindowId window, uint32_t mask) {
  const DlgAnswers* answers = dlg_answers_of(window);
  return answers ? answers->commands & mask : 0;
}

uint32_t dlg_query_text_attributes(WindowId window, TextAttributes* out) {
  *out = {};
  const DlgAnswers* answers = dlg_answers_of(window);
  if (!answers) return 0;
  *out = answers->text;
  return answers->text_mask;
}

void dlg_set_command_answer(WindowId window, uint32_t commands) { dlg_answers()[window].commands = commands; }

void dlg_set_text_attributes_answer(WindowId window, const TextAttributes* attributes, uint32_t mask) {
  DlgAnswers& answers = dlg_answers()[window];
  answers.text = attributes ? *attributes : TextAttributes{};
  answers.text_mask = attributes ? mask : 0;
}

void dlg_reset_answers() { dlg_answers().clear(); }

// ---- The dispatcher's actions on framework dialogs ----------------------

namespace {
DlgMessageRecorder g_dlg_recorder = nullptr;
}  // namespace

void dlg_set_message_recorder(DlgMessageRecorder recorder) { g_dlg_recorder = recorder; }

int32_t dlg_send_message(WindowId dialog, int32_t message, uint32_t argument) {
  if (!g_dlg_recorder || !dialog) return 0;
  return g_dlg_recorder(dialog, wnd_get_kind(dialog), message, argument);
}

void dlg_forward_edit_command(WindowId dialog, uint32_t command) {
  switch (command) {
    case 202:
    case 203:
    case 204:
    case 205:
      dlg_send_message(dialog, DLG_MSG_CUT + static_cast<int32_t>(command) - 202, 0);
      break;
    case 201:
      dlg_send_message(dialog, DLG_MSG_CUT + 4, 0);
      break;
    case 208:
      dlg_send_message(dialog, DLG_MSG_SELECT_ALL, 0);
      break;
    default:
      break;
  }
}

void dlg_set_font(WindowId, const char*) {}

void dlg_set_font_size(WindowId, int32_t) {}

void dlg_set_text_style(WindowId, int32_t) {}

namespace {
WindowId g_dlg_grid_dialog = 0;
int32_t g_dlg_grid_state = -1;
}  // namespace

void dlg_note_grid_shown(WindowId dialog, bool shown) {
  g_dlg_grid_dialog = dialog;
  g_dlg_grid_state = shown ? 1 : 0;
}

WindowId dlg_last_grid_dialog() { return g_dlg_grid_dialog; }

int32_t dlg_last_grid_state() { return g_dlg_grid_state; }

namespace {
uint32_t g_dlg_command_dialog = 0;
int32_t g_dlg_command_value = 0;
}  // namespace

void dlg_open_command_dialog(uint32_t command, int32_t value) {
  g_dlg_command_dialog = command;
  g_dlg_command_value = value;
}

uint32_t dlg_last_command_dialog(int32_t* value) {
  if (value) *value = g_dlg_command_value;
  return g_dlg_command_dialog;
}
