// Modal answers: every question that waits for a person (a modal dialog, a
// message box) is put through here, described as a PModalQuestion, and the
// answer comes back as the control or button chosen.
//
// Where the answer comes from, in this order: the script of answers (tests
// push the answers they expect to give), then the person: a modal loop over
// a desktop back end with no scripted answer waiting reads the person's
// input instead of asking here (pdlgmgr). A question asked here with no
// scripted answer is unexpected: the unexpected-question hook hears of it
// (the test harness turns that into a test failure) and the question's
// default answer is given, so that nothing ever waits for a person who is
// not there.
//
// Invariant: every question asked is counted and the last one kept, whatever
// answered it, so tests can look at what was shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pmsg.h"

// Answers other than a control or button id.
constexpr int32_t PMODAL_FAILED = -1;  // the question could not be asked
constexpr int32_t PMODAL_ESCAPE = -2;  // the Escape key rather than a control

enum class PModalKind : uint8_t { kDialog, kMessageBox };

struct PModalControl {
  int32_t id;
  std::string class_name;  // "button", "static", ...
  std::string text;
  PRect rect;              // in the dialog's client coordinates
  bool visible;
  int32_t icon;            // the system icon a static control shows, 0 none
};

struct PModalQuestion {
  PModalKind kind;
  int32_t template_id;  // dialogs: the dialog template; message boxes: 0
  std::string caption;
  std::string text;     // message boxes: the message
  uint32_t style;       // message boxes: the PMB_ style bits
  PRect rect;           // dialogs: the window's rectangle on the screen
  // Dialogs: the child controls in tab order; message boxes: the buttons.
  std::vector<PModalControl> controls;
  int32_t default_answer;  // what Enter would choose
};

// The answer to the question (see above). *scripted, when given, tells
// whether it came from the script.
int32_t pmodal_ask(const PModalQuestion& question, bool* scripted);

// The script: answers are used first in, first out. A template id other
// than 0 says which dialog template the answer is meant for; a question of
// another kind or template does not take it and is unexpected.
void pmodal_script_answer(int32_t template_id, int32_t answer);
// Presses the shown button whose text, without its '&' marks, equals the
// label (ignoring case).
void pmodal_script_label(int32_t template_id, const char* label);
size_t pmodal_script_pending();
void pmodal_script_clear();

// Hears of each unexpected question, with the reason; null removes the hook.
// Returns the hook it replaces.
using PModalUnexpectedHook = void (*)(const PModalQuestion& question, const char* reason);
PModalUnexpectedHook pmodal_set_unexpected_hook(PModalUnexpectedHook hook);

// Tells the hook of a question that could not take its answer (for
// example a scripted click on a hidden button).
void pmodal_report_unexpected(const PModalQuestion& question, const char* reason);

// What a person would read in the question: the caption, the message, the
// text of each shown control, and the shown buttons' labels in brackets
// ("[OK] [Cancel]"), a line each, each line indented by two blanks. Also
// what a question that nobody answers writes to standard error when no
// hook is set.
std::string pmodal_question_text(const PModalQuestion& question);

// The questions asked since the start, or since the last reset (tests:
// each counts only its own).
size_t pmodal_question_count();
void pmodal_reset_question_count();
// The last question asked, or null before the first.
const PModalQuestion* pmodal_last_question();
// Forgets it, so that a test sees only the questions it asked.
void pmodal_forget_last_question();

// Message boxes. Style bits and answers keep their Windows values.
constexpr uint32_t PMB_OK = 0x0000;
constexpr uint32_t PMB_OKCANCEL = 0x0001;
constexpr uint32_t PMB_ABORTRETRYIGNORE = 0x0002;
constexpr uint32_t PMB_YESNOCANCEL = 0x0003;
constexpr uint32_t PMB_YESNO = 0x0004;
constexpr uint32_t PMB_RETRYCANCEL = 0x0005;
constexpr uint32_t PMB_TYPEMASK = 0x000F;
constexpr uint32_t PMB_ICONSTOP = 0x0010;
constexpr uint32_t PMB_ICONQUESTION = 0x0020;
constexpr uint32_t PMB_ICONEXCLAMATION = 0x0030;
constexpr uint32_t PMB_ICONINFORMATION = 0x0040;
constexpr uint32_t PMB_TASKMODAL = 0x2000;

constexpr int32_t PMB_IDOK = 1;
constexpr int32_t PMB_IDCANCEL = 2;
constexpr int32_t PMB_IDABORT = 3;
constexpr int32_t PMB_IDRETRY = 4;
constexpr int32_t PMB_IDIGNORE = 5;
constexpr int32_t PMB_IDYES = 6;
constexpr int32_t PMB_IDNO = 7;

// Shows a system message box (owner 0: none) and returns the button chosen.
// It is a modal dialog made at run time: the style's icon, the text and the
// style's buttons (the first the default), its owner disabled while it
// runs; Escape chooses Cancel, or OK when that is the only button. Its
// questions are of kind kMessageBox, with the caption, text, style and
// buttons.
int32_t pmodal_message_box(WindowId owner, const char* text, const char* caption, uint32_t style);

// What a person enters into a dialog's controls beside choosing one: typed
// text, the chosen list items, a chosen file. Tests script the values; the
// dialog's code takes the value for its template and control (the first
// scripted one) when the person's answer says it was entered. False when
// none is scripted: nothing was entered. pmodal_script_clear drops them.
void pmodal_script_value(int32_t template_id, int32_t control, const char* value);
bool pmodal_take_value(int32_t template_id, int32_t control, std::string* value);

// The modal loop enters scripted values into their controls before the
// person's choice (pdlgmgr). A value entered stays for the dialog's code to
// take until that dialog ends; it is never entered twice.
struct PModalValue {
  uint32_t serial;  // names the value while it is scripted
  int32_t control;
  std::string value;
};
// The values of the template not entered yet, the first for each control.
std::vector<PModalValue> pmodal_values_to_enter(int32_t template_id);
void pmodal_mark_value_entered(uint32_t serial);
// Drops the values of the template that were entered (its dialog ended).
void pmodal_drop_entered_values(int32_t template_id);

// The message filter of modal loops: a modal loop that takes a message from
// the queue shows it to the filter first, with the loop's code (0 in a
// dialog's loop), before it handles it; a nonzero answer consumes it. One
// filter at a time (null: none); returns the filter it replaces.
constexpr int32_t PMODAL_FILTER_DIALOG = 0;
using PModalFilter = int32_t (*)(int32_t code, const PMessage& message);
PModalFilter pmodal_set_message_filter(PModalFilter filter);
// What the loops call: the filter's answer, 0 when there is none.
int32_t pmodal_filter_message(int32_t code, const PMessage& message);
