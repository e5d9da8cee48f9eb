// Modal answers: the script of answers, the unexpected-question hook and
// the system message box.
#include "platform/pmodal.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdlgmgr.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// One scripted answer. A template_id of 0 fits whatever question comes next; another value fits a
// dialog of that template and not a message box.
struct ScriptEntry {
  int32_t template_id;
  int32_t answer;     // used when label is empty
  std::string label;  // press the button with this text
};

// Answers are used in the order they were scripted, one taken from the front for each question
// that finds the queue not empty.
std::deque<ScriptEntry> g_pmodal_script;
// Scripted control values: {template, control, value}, first in first out.
struct ValueEntry {
  int32_t template_id;
  int32_t control;
  std::string value;
  // Tells apart entries with the same template, control and text, so that a copy handed out by
  // pmodal_values_to_enter can be marked later.
  uint32_t serial = 0;
  bool entered = false;  // entered into its control by a modal loop
};
uint32_t g_pmodal_next_serial = 1;
std::deque<ValueEntry> g_values;
PModalUnexpectedHook g_unexpected_hook = nullptr;
size_t g_question_count = 0;
std::optional<PModalQuestion> g_last_question;

// The text a person sees on a control: '&' marks the next character as the
// mnemonic and is not shown; "&&" shows one '&'.
std::string shown_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping to the next character keeps it even when it is '&': "&Yes" gives "Yes" and "A&&B"
    // gives "A&B". The branch below is reached for an '&' that ends the text, which is dropped.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

bool is_button(const PModalControl& control) { return pcp1252_equal_nocase(control.class_name, "button"); }

// With or without a hook the result is the question's default answer; the hook is told of the
// question but cannot change what is returned.
int32_t unexpected(const PModalQuestion& question, const std::string& reason) {
  if (g_unexpected_hook) {
    g_unexpected_hook(question, reason.c_str());
  } else {
    // Nobody is there to see the window (a headless run): what it said goes
    // to standard error whole, with the answer it was given.
    std::string answer;
    // The answer is an id, so the button carrying it is looked up to print its label; with no such
    // button the label stays empty.
    for (const PModalControl& control : question.controls) {
      if (control.id == question.default_answer && is_button(control)) answer = shown_text(control.text);
    }
    std::fprintf(stderr, "korvana: unanswered question (%s), answered \"%s\":\n%s", reason.c_str(),
                 pcp1252_to_utf8(answer).c_str(), pcp1252_to_utf8(pmodal_question_text(question)).c_str());
  }
  return question.default_answer;
}

}  // namespace

// Counts and remembers the question before looking for an answer, so both are right even when the
// answer is unexpected. The scripted flag ends up true when the script supplied the answer and
// false when the default was used.
int32_t pmodal_ask(const PModalQuestion& question, bool* scripted) {
  ++g_question_count;
  g_last_question = question;
  if (scripted) *scripted = false;
  if (g_pmodal_script.empty()) return unexpected(question, "no answer was scripted");

  ScriptEntry entry = g_pmodal_script.front();
  // The entry is gone before it is checked. One that does not fit is used up by this question and
  // does not wait for its own dialog.
  g_pmodal_script.pop_front();
  if (entry.template_id != 0 &&
      (question.kind != PModalKind::kDialog || entry.template_id != question.template_id)) {
    return unexpected(question, "the next scripted answer is for dialog " + std::to_string(entry.template_id));
  }
  // A numeric answer is returned as it stands, without checking that the question has a button
  // with that id.
  if (entry.label.empty()) {
    if (scripted) *scripted = true;
    return entry.answer;
  }
  for (const PModalControl& control : question.controls) {
    // The button's text is compared without its mnemonic mark, but the scripted label is taken
    // literally: "yes" finds "&Yes", while "&Yes" does not. The first visible match wins.
    if (control.visible && is_button(control) && pcp1252_equal_nocase(shown_text(control.text), entry.label)) {
      if (scripted) *scripted = true;
      return control.id;
    }
  }
  return unexpected(question, "no shown button is labelled \"" + entry.label + "\"");
}

void pmodal_script_answer(int32_t template_id, int32_t answer) { g_pmodal_script.push_back({template_id, answer, {}}); }

// A null or empty label makes the entry a numeric answer of 0, since an empty label is what
// selects the number.
void pmodal_script_label(int32_t template_id, const char* label) {
  g_pmodal_script.push_back({template_id, 0, label ? label : ""});
}

size_t pmodal_script_pending() { return g_pmodal_script.size(); }
void pmodal_script_clear() {
  g_pmodal_script.clear();
  // Scripted control values go with the answers, though pmodal_script_pending counts the answers
  // alone. Serials are not restarted, so one kept from before the clear cannot mark a newer entry.
  g_values.clear();
}

// Hands back the hook it replaces so that a caller can restore it; null brings back the report on
// standard error.
PModalUnexpectedHook pmodal_set_unexpected_hook(PModalUnexpectedHook hook) {
  PModalUnexpectedHook previous = g_unexpected_hook;
  g_unexpected_hook = hook;
  return previous;
}

void pmodal_report_unexpected(const PModalQuestion& question, const char* reason) {
  unexpected(question, reason ? reason : "");
}

// Builds one indented line for each non-empty part, with the visible buttons gathered into a last
// line such as "  [Yes] [No] [Cancel]".
std::string pmodal_question_text(const PModalQuestion& question) {
  std::string out;
  auto line = [&out](const std::string& text) {
    if (!text.empty()) out += "  " + text + "\n";
  };
  line(question.caption);
  line(question.text);
  std::string buttons;
  for (const PModalControl& control : question.controls) {
    if (!control.visible) continue;
    if (is_button(control)) {
      const std::string label = shown_text(control.text);
      if (!label.empty()) buttons += (buttons.empty() ? "[" : " [") + label + "]";
    } else if (question.kind == PModalKind::kDialog) {
      // Other controls are listed for dialogs alone; a message box has its words in question.text,
      // already written above.
      line(control.text);
    }
  }
  line(buttons);
  return out;
}

size_t pmodal_question_count() { return g_question_count; }

void pmodal_reset_question_count() { g_question_count = 0; }

// Null until a question has been asked or after it is forgotten. The pointer is to the shared
// copy, which the next pmodal_ask overwrites.
const PModalQuestion* pmodal_last_question() { return g_last_question ? &*g_last_question : nullptr; }

void pmodal_forget_last_question() { g_last_question.reset(); }

namespace {

struct PmodalButton {
  int32_t id;
  const char* text;
};

// The message box being run, by its dialog; the one being made waits in
// g_pmodal_making for its MSG_INITDIALOG.
struct PmodalBox {
  std::vector<PmodalButton> buttons;
  int32_t icon;
};
// Set just around pdlgmgr_run_modal in pmodal_message_box, which owns the box on its stack.
const PmodalBox* g_pmodal_making = nullptr;
std::vector<std::pair<WindowId, const PmodalBox*>> g_pmodal_boxes;

// The box's layout in dialog units.
constexpr int16_t kPmodalMargin = 8;
constexpr int16_t kPmodalIconSize = 21;
constexpr int16_t kPmodalTextLeft = 36;        // beside the icon
constexpr int16_t kPmodalTextMaxWidth = 240;   // longer lines wrap
constexpr int16_t kPmodalLineHeight = 8;
constexpr int16_t kPmodalButtonWidth = 50;
constexpr int16_t kPmodalButtonHeight = 14;
constexpr int16_t kPmodalButtonGap = 6;
// The icon's control needs an id of its own because MSG_INITDIALOG looks it up to set the picture.
constexpr int32_t kPmodalIconItem = 20;
constexpr int32_t kPmodalTextItem = -1;

// The result 0 means no icon, and the layout then leaves out the icon control and starts the text
// at the margin.
int32_t pmodal_icon_of(uint32_t style) {
  switch (style & 0xF0) {
    case PMB_ICONSTOP: return PWIN_ICON_HAND;
    case PMB_ICONQUESTION: return PWIN_ICON_QUESTION;
    case PMB_ICONEXCLAMATION: return PWIN_ICON_EXCLAMATION;
    case PMB_ICONINFORMATION: return PWIN_ICON_ASTERISK;
    default: return 0;
  }
}

// Null before the dialog's MSG_INITDIALOG and after its MSG_DESTROY, so callers must check.
const PmodalBox* pmodal_box_of(WindowId dialog) {
  for (const auto& [window, box] : g_pmodal_boxes) {
    if (window == dialog) return box;
  }
  return nullptr;
}

int32_t pmodal_box_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t) {
  if (message == MSG_INITDIALOG) {
    // From here on the box is found by its window. g_pmodal_making cannot serve for later
    // messages, as another box opened meanwhile changes it.
    g_pmodal_boxes.emplace_back(dialog, g_pmodal_making);
    if (g_pmodal_making->icon) pwin_set_icon(pwin_get_item(dialog, kPmodalIconItem), g_pmodal_making->icon);
    return 1;
  }
  const PmodalBox* box = pmodal_box_of(dialog);
  if (message == MSG_DESTROY) {
    std::erase_if(g_pmodal_boxes, [dialog](const auto& entry) { return entry.first == dialog; });
    return 0;
  }
  // The high half of wparam is the notification and the low half the control id; anything but a
  // click on a known box is left unhandled.
  if (message != MSG_COMMAND || !box || (wparam >> 16) != PCTL_BN_CLICKED) return 0;
  const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
  for (const PmodalButton& button : box->buttons) {
    if (button.id == id) {
      pwin_end_dialog(dialog, id);
      return 1;
    }
  }
  // Escape (command 2) without a Cancel button chooses a lone OK.
  if (id == PMB_IDCANCEL && box->buttons.size() == 1) pwin_end_dialog(dialog, box->buttons.front().id);
  // A cancel command in a box with several buttons and no Cancel, such as Yes and No, ends here
  // with the box still open.
  return 1;
}

// Height in lines and width in dialog units of the text, wrapped at the
// widest a box's text may be.
void pmodal_measure_text(const std::string& text, int16_t* width, int16_t* lines) {
  // This many pixels make 4 dialog units across. The width is rounded up and given one unit more:
  // 100 pixels at a base of 8 give 50, then 51.
  const int32_t base = ptext_dialog_base_units().x;
  // With a base of 8 the limit is 240 * 8 / 4 = 480 pixels.
  const int32_t max_pixels = kPmodalTextMaxWidth * base / 4;
  int32_t widest = 0;
  int32_t count = 0;
  size_t start = 0;
  // Runs once for each '\n'-separated line, and once for an empty text, which therefore still gets
  // a line.
  for (;;) {
    size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const int32_t pixels = ptext_measure_dialog_text(line.c_str(), static_cast<int32_t>(line.size()));
    widest = std::max(widest, std::min(pixels, max_pixels));
    // Rounds up to the lines needed after wrapping: 1000 pixels at a limit of 480 count as 3. An
    // empty line measures 0 but still takes 1. The total is capped at 60 below.
    count += std::max(1, (pixels + max_pixels - 1) / max_pixels);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *width = static_cast<int16_t>((widest * 4 + base - 1) / base + 1);
  *lines = static_cast<int16_t>(std::min(count, 60));
}

}  // namespace

int32_t pmodal_message_box(WindowId owner, const char* text, const char* caption, uint32_t style) {
  // The position in this table is the type taken from the style, so the order of the rows must not
  // change.
  static const std::vector<PmodalButton> kButtons[] = {
      {{PMB_IDOK, "OK"}},
      {{PMB_IDOK, "OK"}, {PMB_IDCANCEL, "Cancel"}},
      {{PMB_IDABORT, "&Abort"}, {PMB_IDRETRY, "&Retry"}, {PMB_IDIGNORE, "&Ignore"}},
      {{PMB_IDYES, "&Yes"}, {PMB_IDNO, "&No"}, {PMB_IDCANCEL, "Cancel"}},
      {{PMB_IDYES, "&Yes"}, {PMB_IDNO, "&No"}},
      {{PMB_IDRETRY, "&Retry"}, {PMB_IDCANCEL, "Cancel"}},
  };
  uint32_t type = style & PMB_TYPEMASK;
  // A type beyond the table falls back to the lone OK button.
  PmodalBox box{kButtons[type < std::size(kButtons) ? type : 0], pmodal_icon_of(style)};

  PModalQuestion question{};
  question.kind = PModalKind::kMessageBox;
  question.caption = caption ? caption : "";
  question.text = text ? text : "";
  question.style = style;

  // The run-time template: the icon, the text beside it and the buttons in
  // a row below, centred.
  int16_t text_width = 0;
  int16_t lines = 0;
  pmodal_measure_text(question.text, &text_width, &lines);
  const int16_t text_left = box.icon ? kPmodalTextLeft : kPmodalMargin;
  const int16_t count = static_cast<int16_t>(box.buttons.size());
  const int16_t row = static_cast<int16_t>(count * kPmodalButtonWidth + (count - 1) * kPmodalButtonGap);
  // Wide enough for the text or the button row, whichever needs more. Three buttons make a row of
  // 3 * 50 + 2 * 6 = 162, so the box is at least 178 wide.
  const int16_t cx = static_cast<int16_t>(std::max(text_left + text_width + kPmodalMargin, row + 2 * kPmodalMargin));
  const int16_t body =
      static_cast<int16_t>(std::max<int>(lines * kPmodalLineHeight, box.icon ? kPmodalIconSize : 0));
  // One line of text beside an icon gives a body of 21, the taller of the two; the buttons then
  // start at 37 and the box is 59 high.
  const int16_t button_top = static_cast<int16_t>(kPmodalMargin + body + kPmodalMargin);
  const int16_t cy = static_cast<int16_t>(button_top + kPmodalButtonHeight + kPmodalMargin);
  std::vector<ResDialogItem> items;
  if (box.icon) {
    items.push_back({kPmodalIconItem, "static", PCTL_SS_ICON, "", kPmodalMargin, kPmodalMargin, kPmodalIconSize,
                     kPmodalIconSize});
  }
  items.push_back({kPmodalTextItem, "static", PCTL_SS_LEFT | PCTL_SS_NOPREFIX, question.text.c_str(), text_left,
                   kPmodalMargin, text_width, static_cast<int16_t>(lines * kPmodalLineHeight)});
  // In a box 178 wide with a row of 162 the three buttons start at 8, 64 and 120, leaving 8 on the
  // right as well.
  int16_t x = static_cast<int16_t>((cx - row) / 2);
  for (const PmodalButton& button : box.buttons) {
    // Before the first button the list holds the text and perhaps the icon, so this size test
    // picks out the first button as the default and the start of the group.
    const uint32_t kind = items.size() <= (box.icon ? 2u : 1u) ? PCTL_BS_DEFPUSHBUTTON | PCTL_WS_GROUP
                                                                 : PCTL_BS_PUSHBUTTON;
    items.push_back({button.id, "button", kind | PCTL_WS_TABSTOP, button.text, x, button_top, kPmodalButtonWidth,
                     kPmodalButtonHeight});
    x = static_cast<int16_t>(x + kPmodalButtonWidth + kPmodalButtonGap);
  }
  const ResDialog header{0, question.caption.c_str(), 0, 0, cx, cy, {}};

  // Saved and put back because a message box may be opened while another one's run is still on the
  // stack.
  const PmodalBox* outer = g_pmodal_making;
  g_pmodal_making = &box;
  const int32_t answer = pdlgmgr_run_modal(header, items, owner, pmodal_box_proc, 0, &question);
  g_pmodal_making = outer;
  return answer;
}

// Several values for one control queue up behind each other; a null value is stored as empty text.
void pmodal_script_value(int32_t template_id, int32_t control, const char* value) {
  g_values.push_back({template_id, control, value ? value : "", g_pmodal_next_serial++, false});
}

// Offers at most one value for each control, its oldest. With "a" and "b" scripted for a control,
// "a" comes first; "b" comes once "a" has been dropped or taken.
std::vector<PModalValue> pmodal_values_to_enter(int32_t template_id) {
  std::vector<PModalValue> out;
  std::vector<int32_t> seen;
  for (const ValueEntry& entry : g_values) {
    if (entry.template_id != template_id) continue;
    if (std::find(seen.begin(), seen.end(), entry.control) != seen.end()) continue;
    // Noted before the entered test on purpose: an entered value still in the list must hold back
    // the later ones for its control.
    seen.push_back(entry.control);
    if (!entry.entered) out.push_back({entry.serial, entry.control, entry.value});
  }
  return out;
}

// A serial that is no longer in the list changes nothing.
void pmodal_mark_value_entered(uint32_t serial) {
  for (ValueEntry& entry : g_values) {
    if (entry.serial == serial) entry.entered = true;
  }
}

// Values not yet entered stay for the next dialog of the same template.
void pmodal_drop_entered_values(int32_t template_id) {
  std::erase_if(g_values,
                [template_id](const ValueEntry& e) { return e.template_id == template_id && e.entered; });
}

// Removes the oldest value for the control, whether or not it was marked as entered. A null value
// pointer discards the text.
bool pmodal_take_value(int32_t template_id, int32_t control, std::string* value) {
  for (auto it = g_values.begin(); it != g_values.end(); ++it) {
    if (it->template_id == template_id && it->control == control) {
      if (value) *value = it->value;
      // Erasing invalidates the iterator, so the text is copied before this and the loop is left
      // straight after.
      g_values.erase(it);
      return true;
    }
  }
  return false;
}

namespace {
PModalFilter g_pmodal_filter = nullptr;
}  // namespace

// Returns the filter it replaces, so that a caller can put it back when done; null removes
// filtering.
PModalFilter pmodal_set_message_filter(PModalFilter filter) {
  const PModalFilter old = g_pmodal_filter;
  g_pmodal_filter = filter;
  return old;
}

// Without a filter the answer is 0, the same as from a filter that returns 0.
int32_t pmodal_filter_message(int32_t code, const PMessage& message) {
  return g_pmodal_filter ? g_pmodal_filter(code, message) : 0;
}
