// Modal answers: the script of answers, the unexpected-question hook and
// the system message box.
#include "platform/pmodal.h"

#include <cstdio>
#include <deque>
#include <optional>

#include "platform/pcp1252.h"

namespace {

struct ScriptEntry {
  int32_t template_id;
  int32_t answer;     // used when label is empty
  std::string label;  // press the button with this text
};

std::deque<ScriptEntry> g_pmodal_script;
// Scripted control values: {template, control, value}, first in first out.
struct ValueEntry {
  int32_t template_id;
  int32_t control;
  std::string value;
};
std::deque<ValueEntry> g_values;
PModalUnexpectedHook g_unexpected_hook = nullptr;
size_t g_question_count = 0;
std::optional<PModalQuestion> g_last_question;

// The text a person sees on a control: '&' marks the next character as the
// mnemonic and is not shown; "&&" shows one '&'.
std::string shown_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

bool is_button(const PModalControl& control) { return pcp1252_equal_nocase(control.class_name, "button"); }

int32_t unexpected(const PModalQuestion& question, const std::string& reason) {
  if (g_unexpected_hook) {
    g_unexpected_hook(question, reason.c_str());
  } else {
    std::fprintf(stderr, "korvana: unanswered question (%s): %s %s\n", reason.c_str(),
                 pcp1252_to_utf8(question.caption).c_str(), pcp1252_to_utf8(question.text).c_str());
  }
  return question.default_answer;
}

}  // namespace

int32_t pmodal_ask(const PModalQuestion& question, bool* scripted) {
  ++g_question_count;
  g_last_question = question;
  if (scripted) *scripted = false;
  if (g_pmodal_script.empty()) return unexpected(question, "no answer was scripted");

  ScriptEntry entry = g_pmodal_script.front();
  g_pmodal_script.pop_front();
  if (entry.template_id != 0 &&
      (question.kind != PModalKind::kDialog || entry.template_id != question.template_id)) {
    return unexpected(question, "the next scripted answer is for dialog " + std::to_string(entry.template_id));
  }
  if (entry.label.empty()) {
    if (scripted) *scripted = true;
    return entry.answer;
  }
  for (const PModalControl& control : question.controls) {
    if (control.visible && is_button(control) && pcp1252_equal_nocase(shown_text(control.text), entry.label)) {
      if (scripted) *scripted = true;
      return control.id;
    }
  }
  return unexpected(question, "no shown button is labelled \"" + entry.label + "\"");
}

void pmodal_script_answer(int32_t template_id, int32_t answer) { g_pmodal_script.push_back({template_id, answer, {}}); }

void pmodal_script_label(int32_t template_id, const char* label) {
  g_pmodal_script.push_back({template_id, 0, label ? label : ""});
}

size_t pmodal_script_pending() { return g_pmodal_script.size(); }
void pmodal_script_clear() {
  g_pmodal_script.clear();
  g_values.clear();
}

PModalUnexpectedHook pmodal_set_unexpected_hook(PModalUnexpectedHook hook) {
  PModalUnexpectedHook previous = g_unexpected_hook;
  g_unexpected_hook = hook;
  return previous;
}

void pmodal_report_unexpected(const PModalQuestion& question, const char* reason) {
  unexpected(question, reason ? reason : "");
}

size_t pmodal_question_count() { return g_question_count; }

const PModalQuestion* pmodal_last_question() { return g_last_question ? &*g_last_question : nullptr; }

void pmodal_forget_last_question() { g_last_question.reset(); }

int32_t pmodal_message_box(WindowId owner, const char* text, const char* caption, uint32_t style) {
  (void)owner;  // nothing is drawn yet, so the owner changes nothing
  struct Button {
    int32_t id;
    const char* text;
  };
  static const std::vector<Button> kButtons[] = {
      {{PMB_IDOK, "OK"}},
      {{PMB_IDOK, "OK"}, {PMB_IDCANCEL, "Cancel"}},
      {{PMB_IDABORT, "&Abort"}, {PMB_IDRETRY, "&Retry"}, {PMB_IDIGNORE, "&Ignore"}},
      {{PMB_IDYES, "&Yes"}, {PMB_IDNO, "&No"}, {PMB_IDCANCEL, "Cancel"}},
      {{PMB_IDYES, "&Yes"}, {PMB_IDNO, "&No"}},
      {{PMB_IDRETRY, "&Retry"}, {PMB_IDCANCEL, "Cancel"}},
  };
  uint32_t type = style & PMB_TYPEMASK;
  const std::vector<Button>& buttons = kButtons[type < std::size(kButtons) ? type : 0];

  PModalQuestion question{};
  question.kind = PModalKind::kMessageBox;
  question.caption = caption ? caption : "";
  question.text = text ? text : "";
  question.style = style;
  for (const Button& button : buttons) question.controls.push_back({button.id, "button", button.text, {}, true, 0});
  question.default_answer = buttons.front().id;

  bool scripted = false;
  int32_t answer = pmodal_ask(question, &scripted);
  if (!scripted) return answer;
  if (answer == PMODAL_ESCAPE) {
    // Escape chooses Cancel, or OK when that is the only button.
    for (const Button& button : buttons) {
      if (button.id == PMB_IDCANCEL) return PMB_IDCANCEL;
    }
    if (buttons.size() == 1) return buttons.front().id;
  } else {
    for (const Button& button : buttons) {
      if (button.id == answer) return answer;
    }
  }
  return unexpected(question, "the scripted answer " + std::to_string(answer) + " is no button of the box");
}

void pmodal_script_value(int32_t template_id, int32_t control, const char* value) {
  g_values.push_back({template_id, control, value ? value : ""});
}

bool pmodal_take_value(int32_t template_id, int32_t control, std::string* value) {
  for (auto it = g_values.begin(); it != g_values.end(); ++it) {
    if (it->template_id == template_id && it->control == control) {
      if (value) *value = it->value;
      g_values.erase(it);
      return true;
    }
  }
  return false;
}
