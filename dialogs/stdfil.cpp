// The open-file dialog runs over the dialog layer: the typed name is the
// text of the file-name edit, set from what the person entered before each
// click. The save-file dialog is still a question of the modal layer.
#include "dialogs/stdfil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errcode.h"
#include "core/fspglue.h"
#include "dialogs/dlg.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"

namespace {

constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr size_t kNameBytes = 261;

// The name the next save dialog holds when answered (see stdfil_type_name).
std::string g_typed;

// The request of the dialog that is running (dialogs run one at a time).
StdfilRequest* g_request = nullptr;

int32_t open_file_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(dialog, message, wparam, lparam);
  if (message != MSG_COMMAND || !g_request) return 0;
  std::string typed;
  if (pmodal_take_value(g_request->dialog, STDFIL_NAME_EDIT, &typed))
    pwin_set_text(pwin_get_item(dialog, STDFIL_NAME_EDIT), typed.c_str());
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  if (control == 1) {
    char name[261];
    stdfil_get_typed_file_name(dialog, name, sizeof name);
    SpecRoot* spec = nullptr;
    const ErrorCode error = name[0] ? fspglue_new_spec_from_path(name, &spec) : ERR_INVALID_ARGUMENT;
    if (!error && spec) {
      g_request->spec = spec;
      pwin_end_dialog(dialog, 1);
    } else if (spec) {
      fspglue_free_spec(spec);
    }
  } else if (control == 2) {
    pwin_end_dialog(dialog, 2);
  } else if (g_request->hook) {
    g_request->hook(dialog, control, g_request->hook_data);
  }
  return 1;
}

}  // namespace

void stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const std::string text = pwin_get_text(pwin_get_item(dialog, STDFIL_NAME_EDIT));
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

int32_t stdfil_get_open_file(StdfilRequest* request) {
  request->spec = nullptr;
  StdfilRequest* outer = g_request;
  g_request = request;
  const int32_t result = dlg_run_plain_modal(request->dialog, 0, open_file_proc, 0);
  g_request = outer;
  if (result == 1 && request->spec) return 1;
  if (request->spec) fspglue_free_spec(request->spec);
  request->spec = nullptr;
  return 0;
}

void stdfil_type_name(const char* path) { g_typed = path ? path : ""; }

int32_t stdfil_get_save_file(StdfilSaveRequest* request, char* name) {
  if (!request || !name) return 0;
  PModalQuestion question{};
  question.kind = PModalKind::kDialog;
  question.template_id = request->kind;
  question.caption = "Save As";
  question.text = request->name ? request->name : "";
  question.default_answer = kCancel;
  const int32_t answer = pmodal_ask(question, nullptr);
  std::string chosen = g_typed.empty() ? question.text : g_typed;
  g_typed.clear();
  if (answer != kOk || chosen.empty()) return 0;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(chosen.c_str(), &spec) != 0) {
    if (spec) fspglue_free_spec(spec);
    return 0;
  }
  std::snprintf(name, kNameBytes, "%s", chosen.c_str());
  if (request->chosen) {
    *request->chosen = spec;
  } else {
    fspglue_free_spec(spec);
  }
  return 1;
}
