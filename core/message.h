// Alerts: every message of the program to the author or the learner. An
// alert template (resource type 256, named by the alert number) gives an
// icon kind, up to three button labels, a message text and sub-messages;
// the alert shows them in the modal alert dialog 229 and answers the number
// of the button pressed.
//
// The text is built in two steps: every "%m" of the message takes the next
// argument k and becomes sub-message k (itself expanded the same way), then
// the result is formatted (aprintf) with the arguments that are left. So the
// sub-message numbers come first among the arguments, in the order the "%m"
// occur, and the formatter's arguments follow.
//
// Invariants: the template image is read within its size; a "%m" whose
// number names no sub-message of the template inserts nothing; an alert
// that cannot be shown falls back to alert 207, and when that cannot be
// shown either, or its Quit is chosen, the internal-error box ends the
// matter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/aprintf.h"
#include "platform/pmsg.h"

constexpr int32_t MESSAGE_ALERT_DIALOG = 229;     // the dialog template of every alert

// Controls of the alert dialog.
constexpr int32_t MESSAGE_TEXT_CONTROL = 100;
constexpr int32_t MESSAGE_ICON_CONTROL = 101;

// Shows alert number with the arguments; the button pressed (1, 2 or 3).
// Escape presses the button labelled Cancel, else a lone button, else none.
int32_t message_alert_v(int32_t number, const FmtArg* args, int count);

template <typename... Args>
int32_t message_alert(int32_t number, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return message_alert_v(number, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return message_alert_v(number, list, static_cast<int>(sizeof...(Args)));
  }
}

// The text of an alert built from a template image (both steps above) into
// buffer; returns its length. Exposed for tests of the expansion.
int message_build_text(const uint8_t* image, size_t size, const FmtArg* args, int count, char* buffer,
                       int buffer_size);

// The button layout of the alert dialog, a pure function of the dialog's
// client width, the dialog base unit and the buttons' slots, places and
// label widths (all in pixels). Button i (0 to 2) is button number i + 1.
struct AlertButtonLayout {
  int32_t client_width;  // W
  int32_t base_unit;     // u: the horizontal dialog base unit
  PRect slots[3];        // the template's button rectangles, client coordinates
  bool shown[3];
  int32_t place[3];       // 0 to 2
  int32_t text_width[3];  // of the label as shown
  // Results.
  PRect rects[3];    // where each shown button goes
  int32_t order[3];  // button indices in place (tab) order
  int32_t widen;     // how much wider the dialog must grow, keeping its centre
};
void message_layout_buttons(AlertButtonLayout* layout);
