// Alerts: template reading, text expansion, the alert dialog's procedure
// and its button layout.
#include "core/message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/hooks.h"
#include "core/plaindlg.h"
#include "core/syserror.h"
#include "core/utils.h"
#include "platform/pcp1252.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// Sizes of the text buffers: the expanded text, then the formatted one.
constexpr size_t kExpandedMax = 298;
constexpr int kFormattedSize = 300;  // 299 characters and the zero

// Layout constants, in multiples of the horizontal dialog base unit u.
int32_t margin_of(int32_t u) { return 3 * u; }
int32_t gap_of(int32_t u) { return 3 * u / 2; }
int32_t min_width_of(int32_t u) { return 9 * u; }

// Icon kinds of a template.
constexpr uint16_t kIconInformation = 0;
constexpr uint16_t kIconExclamation = 1;
constexpr uint16_t kIconStop = 2;
constexpr uint16_t kIconQuestion = 3;

// A template image taken apart: strings 0 to 2 are the labels, 3 the
// message, 4 on the sub-messages. Views point into the image.
struct AlertTemplate {
  uint16_t icon = 0;
  std::vector<std::string_view> strings;

  std::string_view string(size_t n) const { return n < strings.size() ? strings[n] : std::string_view(); }
  size_t sub_message_count() const { return strings.size() > 4 ? strings.size() - 4 : 0; }
};

bool parse_template(const uint8_t* image, size_t size, AlertTemplate* out) {
  if (!image || size < 2) return false;
  out->icon = static_cast<uint16_t>(image[0] | (image[1] << 8));
  out->strings.clear();
  // The last string may lack its zero: it then ends with the image.
  for (size_t pos = 2; pos < size;) {
    const uint8_t* start = image + pos;
    const void* zero = std::memchr(start, 0, size - pos);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : size - pos;
    out->strings.emplace_back(reinterpret_cast<const char*>(start), length);
    pos += length + 1;
  }
  return true;
}

// Step 1 of the text: "%m" replaced by sub-messages, depth first, each
// taking the next argument. Every nested "%m" consumes an argument, so the
// nesting can never go deeper than there are arguments.
class Expander {
 public:
  Expander(const AlertTemplate& alert, const FmtArg* args, int count) : alert_(alert), args_(args), count_(count) {}

  void expand(std::string_view text) {
    for (size_t i = 0; i < text.size() && out_.size() < kExpandedMax;) {
      if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
        // An escaped percent stays for the formatter, both characters or none.
        if (out_.size() + 2 > kExpandedMax) return;
        out_ += "%%";
        i += 2;
      } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'm') {
        i += 2;
        if (next_ >= count_) continue;  // no argument left: nothing to insert
        const FmtArg& arg = args_[next_++];
        if (arg.kind != FmtArg::Kind::kWord) continue;
        int64_t k = static_cast<int32_t>(arg.word);
        // A number that names no sub-message of this template inserts nothing.
        if (k >= 1 && static_cast<uint64_t>(k) <= alert_.sub_message_count()) {
          expand(alert_.string(3 + static_cast<size_t>(k)));
        }
      } else {
        out_ += text[i++];
      }
    }
  }

  const std::string& text() const { return out_; }
  int consumed() const { return next_; }

 private:
  const AlertTemplate& alert_;
  const FmtArg* args_;
  int count_;
  int next_ = 0;
  std::string out_;
};

int build_text(const AlertTemplate& alert, const FmtArg* args, int count, char* buffer, int buffer_size) {
  if (!buffer || buffer_size < 1) return 0;
  if (!args || count < 0) count = 0;
  Expander expander(alert, args, count);
  expander.expand(alert.string(3));
  int size = std::min(buffer_size, kFormattedSize);
  int used = expander.consumed();
  return aprintf_vformat(buffer, size, expander.text().c_str(), count > used ? args + used : nullptr, count - used);
}

// What the alert procedure shows; the dialog's registry value names it.
struct AlertState {
  uint16_t icon;
  std::string labels[3];
  std::string text;
};

std::vector<const AlertState*> g_alerts;  // the alerts being shown, innermost last

const AlertState* alert_for(int32_t value) {
  if (value < 1 || static_cast<size_t>(value) > g_alerts.size()) return nullptr;
  return g_alerts[static_cast<size_t>(value) - 1];
}

// A label that begins with the digit d (1 to 3) goes to place d; the digit
// is not shown. Other labels keep their own place.
int32_t label_place(const std::string& label, int32_t index) {
  if (!label.empty() && label[0] >= '1' && label[0] <= '3') return label[0] - '1';
  return index;
}

std::string label_text(const std::string& label) {
  if (!label.empty() && label[0] >= '1' && label[0] <= '3') return label.substr(1);
  return label;
}

// The label as drawn: '&' marks a mnemonic and is not drawn, "&&" draws one.
std::string drawn_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 >= text.size()) break;
      ++i;
    }
    out += text[i];
  }
  return out;
}

int32_t system_icon(uint16_t kind) {
  switch (kind) {
    case kIconInformation: return PWIN_ICON_ASTERISK;
    case kIconExclamation: return PWIN_ICON_EXCLAMATION;
    case kIconStop: return PWIN_ICON_HAND;
    case kIconQuestion: return PWIN_ICON_QUESTION;
    default: return 0;
  }
}

// The beep of each icon kind (the system's sound types).
int32_t beep_type(uint16_t kind) {
  switch (kind) {
    case kIconInformation: return 0x40;
    case kIconExclamation: return 0x30;
    case kIconStop: return 0x10;
    case kIconQuestion: return 0x20;
    default: return 0;
  }
}

void lay_out(WindowId dialog, const AlertState& alert) {
  AlertButtonLayout layout{};
  PRect client;
  pwin_get_client_rect(dialog, &client);
  layout.client_width = client.right;
  layout.base_unit = ptext_dialog_base_units().x;
  WindowId buttons[3];
  for (int32_t i = 0; i < 3; ++i) {
    buttons[i] = pwin_get_item(dialog, i + 1);
    pwin_get_rect(buttons[i], &layout.slots[i]);
    const std::string& label = alert.labels[i];
    std::string text = label_text(label);
    layout.shown[i] = !label.empty();
    layout.place[i] = label_place(label, i);
    layout.text_width[i] = ptext_measure_dialog_text(drawn_text(text).c_str(), -1);
    pwin_set_text(buttons[i], text.c_str());
    pwin_show(buttons[i], layout.shown[i]);
  }
  message_layout_buttons(&layout);

  // The tab order follows the places: the buttons come after the other
  // controls, in place order.
  WindowId previous = 0;
  for (WindowId child : pwin_children(dialog)) {
    if (std::find(std::begin(buttons), std::end(buttons), child) == std::end(buttons)) previous = child;
  }
  for (int32_t index : layout.order) {
    pwin_place_after(buttons[index], previous);
    previous = buttons[index];
    if (!layout.shown[index]) continue;
    const PRect& r = layout.rects[index];
    pwin_set_pos(buttons[index], r.left, r.top, r.right - r.left, r.bottom - r.top);
  }

  if (layout.widen > 0) {
    PRect window;
    pwin_get_rect(dialog, &window);
    pwin_set_pos(dialog, window.left - layout.widen / 2, window.top, window.right - window.left + layout.widen,
                 window.bottom - window.top);
  }
}

// The button that Escape presses: the one labelled Cancel, else the only
// button shown; 0 when there is neither (Escape then does nothing, so that
// it never picks a button such as No that loses the author's work).
int32_t alert_cancel_button(const AlertState& alert) {
  int32_t shown = 0;
  int32_t only = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (alert.labels[i].empty()) continue;
    if (pcp1252_equal_nocase(drawn_text(label_text(alert.labels[i])), "Cancel")) return i + 1;
    ++shown;
    only = i + 1;
  }
  return shown == 1 ? only : 0;
}

int32_t alert_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(window, message, wparam, lparam);
  if (message == MSG_INITDIALOG) {
    const AlertState* alert = alert_for(core_hooks.wnd_get_value(window));
    if (!alert) {
      pwin_end_dialog(window, -1);
      return 1;
    }
    pwin_set_icon(pwin_get_item(window, MESSAGE_ICON_CONTROL), system_icon(alert->icon));
    pwin_set_text(pwin_get_item(window, MESSAGE_TEXT_CONTROL), alert->text.c_str());
    lay_out(window, *alert);
    pwin_set_dialog_cancel_id(window, alert_cancel_button(*alert));
    pwin_remove_close_command(window);
    PRect rect;
    pwin_get_rect(window, &rect);
    PPoint screen = pwin_screen_size();
    core_hooks.wnd_move(window, (screen.x - (rect.right - rect.left)) / 2, (screen.y - (rect.bottom - rect.top)) / 2);
    return 1;
  }
  if (message == MSG_COMMAND) {
    int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
    // Only a shown button answers (a command of a hidden one can still be
    // sent to the dialog).
    if (id >= 1 && id <= 3 && pwin_is_visible(pwin_get_item(window, id))) {
      pwin_end_dialog(window, id);
      return 1;
    }
  }
  return 0;
}

// Shows alert number once; the button pressed, or -1 when the template
// cannot be loaded or the dialog fails.
int32_t show_alert(int32_t number, const FmtArg* args, int count) {
  if (number < 0 || number > 0xFFFF) return -1;
  size_t size = 0;
  const uint8_t* image = pres_find_resource(RES_TYPE_ALERT, static_cast<uint16_t>(number), &size);
  AlertTemplate parsed;
  if (!parse_template(image, size, &parsed)) return -1;

  AlertState alert;
  alert.icon = parsed.icon;
  for (size_t i = 0; i < 3; ++i) alert.labels[i] = std::string(parsed.string(i));
  char text[kFormattedSize];
  build_text(parsed, args, count, text, sizeof text);
  alert.text = text;

  if (beep_type(alert.icon) != 0) utils_message_beep(beep_type(alert.icon));
  core_hooks.windoid_show_all(0);

  g_alerts.push_back(&alert);
  struct Pop {
    ~Pop() { g_alerts.pop_back(); }
  } pop;
  int32_t value = static_cast<int32_t>(g_alerts.size());
  return plaindlg_run_modal(MESSAGE_ALERT_DIALOG, 0, alert_proc, value);
}

}  // namespace

int message_build_text(const uint8_t* image, size_t size, const FmtArg* args, int count, char* buffer,
                       int buffer_size) {
  AlertTemplate parsed;
  if (!parse_template(image, size, &parsed)) {
    if (buffer && buffer_size > 0) buffer[0] = 0;
    return 0;
  }
  return build_text(parsed, args, count, buffer, buffer_size);
}

int32_t message_alert_v(int32_t number, const FmtArg* args, int count) {
  int32_t result = show_alert(number, args, count);
  if (result >= 1 && result <= 3) return result;
  if (number != ALERT_MESSAGE_NOT_LOADED) {
    const FmtArg missing(number);
    if (message_alert_v(ALERT_MESSAGE_NOT_LOADED, &missing, 1) == 1) return 1;  // Continue
  }
  syserror_internal_error("%s, %d", "message", 272);
}

void message_layout_buttons(AlertButtonLayout* layout) {
  const int32_t u = layout->base_unit;
  const int32_t width = layout->client_width;
  const int32_t margin = margin_of(u);
  const int32_t gap = gap_of(u);

  PRect slots[3];
  std::copy(std::begin(layout->slots), std::end(layout->slots), slots);
  int32_t shown = 0;
  for (bool s : layout->shown) shown += s ? 1 : 0;
  auto slot_width = [&](int i) { return slots[i].right - slots[i].left; };
  auto move_slot = [&](int i, int32_t left) {
    int32_t w = slot_width(i);
    slots[i].left = left;
    slots[i].right = left + w;
  };
  if (shown == 1) {
    move_slot(0, (width - slot_width(0)) / 2);
  } else if (shown == 2) {
    int32_t left0 = width / 3 - slot_width(0) / 2;
    int32_t left1 = 2 * width / 3 - slot_width(1) / 2;
    if (left1 - (left0 + slot_width(0)) < gap) {
      left0 = width / 2 - gap / 2 - slot_width(0);
      left1 = left0 + slot_width(0) + gap;
    }
    move_slot(0, left0);
    move_slot(1, left1);
  }

  // Places out of range cannot come from a template (only the digits 1 to
  // 3 set one), but a caller's record is clamped all the same.
  int32_t place[3];
  for (int i = 0; i < 3; ++i) place[i] = std::clamp(layout->place[i], 0, 2);
  for (int i = 0; i < 3; ++i) layout->order[i] = i;
  std::stable_sort(std::begin(layout->order), std::end(layout->order),
                   [&](int32_t a, int32_t b) { return place[a] < place[b]; });

  bool too_wide = false;
  int32_t text_sum = 0;
  for (int i = 0; i < 3; ++i) {
    layout->rects[i] = layout->slots[i];
    if (!layout->shown[i]) continue;
    layout->rects[i] = slots[place[i]];
    text_sum += layout->text_width[i];
    if (layout->text_width[i] > slot_width(place[i]) - margin) too_wide = true;
  }
  layout->widen = 0;
  if (!too_wide) return;

  // Lay the buttons out again from the left, each as wide as its label
  // needs.
  int32_t spacings = 4 - (3 - shown);
  int32_t remainder = width - gap * spacings - 3 * margin - text_sum;
  if (remainder < 0) {
    layout->widen = -remainder;  // the client grows by that, so nothing remains
    remainder = 0;
  }
  int32_t x = remainder / 2;
  for (int32_t index : layout->order) {
    if (!layout->shown[index]) continue;
    int32_t w = std::max(min_width_of(u), layout->text_width[index] + margin);
    PRect& r = layout->rects[index];
    r.left = x;
    r.right = x + w;
    x += w + gap;
  }
}
