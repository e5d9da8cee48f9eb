#include "dialogs/stdfil.h"

#include <cstdio>
#include <string>

#include "core/fspglue.h"
#include "platform/pmodal.h"

namespace {

constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr size_t kNameBytes = 261;

std::string g_typed;

}  // namespace

void stdfil_type_name(const char* path) { g_typed = path ? path : ""; }

int32_t stdfil_get_save_file(StdfilRequest* request, char* name) {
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
