// Plain modal dialogs and their shared hook.
#include "dialogs/dlg.h"

#include <map>

#include "core/message.h"
#include "flowline/hooks.h"
#include "graphics/tbobj.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "shell/wnd.h"

namespace {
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

int32_t dlg_is_blocking_dialog_open() {
  constexpr int16_t kFirstPlainKind = 220;
  constexpr int16_t kLastPlainKind = 230;
  for (int16_t kind = kFirstPlainKind; kind <= kLastPlainKind; ++kind) {
    if (wnd_find_kind(kind)) return 1;
  }
  return 0;
}

WindowId dlg_get_active_modeless() { return 0; }

WindowId dlg_open_modeless_at(int32_t, NodeId, const PPoint*, WindowId) { return 0; }

// ---- the handler table and dispatch ----------------------------------------

namespace {
DialogHandler g_dlg_handlers[DLG_LAST_ID - DLG_FIRST_ID + 1] = {};
}  // namespace

DialogHandler dlg_set_handler(int32_t dialog_id, DialogHandler handler) {
  if (dialog_id < DLG_FIRST_ID || dialog_id > DLG_LAST_ID) return nullptr;
  DialogHandler& slot = g_dlg_handlers[dialog_id - DLG_FIRST_ID];
  const DialogHandler previous = slot;
  slot = handler;
  return previous;
}

int32_t dlg_dispatch(int32_t message, DialogMessage* block) {
  if (!block || block->dialog_id < DLG_FIRST_ID || block->dialog_id > DLG_LAST_ID) return 0;
  const DialogHandler handler = g_dlg_handlers[block->dialog_id - DLG_FIRST_ID];
  return handler ? handler(message, block) : 0;
}

DialogWindowData* dlg_get_window_data(WindowId) { return nullptr; }

int32_t dlg_register_classes() { return 1; }

void dlg_free_statics() {}

int32_t dlg_run_modal(int32_t, int32_t, int32_t, const PPoint*) { return -1; }

WindowId dlg_open_modeless(int32_t dialog_id, int32_t context, const PPoint* position) {
  return dlg_open_modeless_at(dialog_id, static_cast<NodeId>(context), position, 0);
}

void dlg_close_modeless(WindowId, int32_t) {}

void dlg_end_modal(WindowId, int32_t, int32_t) {}

int32_t dlg_close_by_kind(int16_t) { return 0; }

void dlg_show(WindowId) {}

int32_t dlg_is_modal(WindowId) { return 0; }

int32_t dlg_is_framework_dialog(WindowId window) { return dlg_is_dialog_window(window) ? 1 : 0; }

int32_t dlg_default_handler(int32_t, DialogMessage*, const DialogItem*) { return 0; }

void dlg_broadcast(int32_t message, DialogMessage* block) {
  // No framework dialog is ever open yet.
  (void)message;
  (void)block;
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
