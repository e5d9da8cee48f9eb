// The dialog manager: dialogs made from templates, the dialog window's
// procedure, the dialog keys and the modal loop.
#include "platform/pdlgmgr.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwinback.h"

namespace {

constexpr int32_t kPdlgmgrIdOk = 1;      // the command of Enter when no button has the default look
constexpr int32_t kPdlgmgrIdCancel = 2;  // the command of Escape
// The standard dialog class: registered by nobody, so the dialog manager
// gives its windows their procedure.
constexpr char kPdlgmgrClass[] = "#dialog";
// The screen's dots per inch, by which a template font's points become
// pixels (the stock dialog font's 8 points are 11 pixels).
constexpr int32_t kPdlgmgrDpi = 96;

struct PdlgmgrDialog {
  PWinDialogProc proc = nullptr;
  bool routing = false;  // the procedure gets the dialog's messages (INITDIALOG to DESTROY)
  bool ended = false;
  int32_t result = 0;
  uint16_t template_id = 0;
  PTextBaseUnits units{};
  GdiId font = 0;          // the template's font, owned by the dialog; 0 the dialog font
  int32_t default_id = 0;  // the template's default push button; 0 none
  int32_t cancel_id = kPdlgmgrIdCancel;  // the command of Escape; 0 none
  const PModalQuestion* message_box = nullptr;
};

std::map<WindowId, PdlgmgrDialog> g_pdlgmgr_dialogs;

PdlgmgrDialog* pdlgmgr_find(WindowId dialog) {
  auto it = g_pdlgmgr_dialogs.find(dialog);
  return it == g_pdlgmgr_dialogs.end() || !pwin_is_window(dialog) ? nullptr : &it->second;
}

bool pdlgmgr_running(WindowId dialog) {
  const PdlgmgrDialog* d = pdlgmgr_find(dialog);
  return d && !d->ended;
}

bool pdlgmgr_is_class(const char* name, const char* wanted) { return name && pcp1252_equal_nocase(name, wanted); }

bool pdlgmgr_is_radio(const ResDialogItem& item) {
  const uint32_t type = item.style & PCTL_BS_TYPEMASK;
  return pdlgmgr_is_class(item.class_name, "button") &&
         (type == PCTL_BS_RADIOBUTTON || type == PCTL_BS_AUTORADIOBUTTON);
}

// The tab stop a resource compiler gives a control of a standard class
// when the template marks none.
uint32_t pdlgmgr_default_tab_stop(const ResDialogItem& item, const ResDialogItem* previous) {
  if (pdlgmgr_is_class(item.class_name, "button")) {
    if ((item.style & PCTL_BS_TYPEMASK) == PCTL_BS_GROUPBOX) return 0;
    const bool first_of_run = !previous || !pdlgmgr_is_radio(*previous) || (item.style & PCTL_WS_GROUP);
    if (pdlgmgr_is_radio(item) && !first_of_run) return 0;
    return PCTL_WS_TABSTOP;
  }
  for (const char* name : {"edit", "listbox", "combobox", "scrollbar"}) {
    if (pdlgmgr_is_class(item.class_name, name)) return PCTL_WS_TABSTOP;
  }
  return 0;
}

// Dialog units to pixels, rounded as the system rounds them.
int32_t pdlgmgr_dlu_x(const PTextBaseUnits& u, int32_t units) { return (units * u.x + 2) / 4; }
int32_t pdlgmgr_dlu_y(const PTextBaseUnits& u, int32_t units) { return (units * u.y + 4) / 8; }

GdiId pdlgmgr_make_font(const ResDialog& header) {
  if (!header.font_face || !*header.font_face || header.font_points <= 0) return 0;
  PgdiFont description;
  description.height = -((header.font_points * kPdlgmgrDpi + 36) / 72);
  description.weight = 400;
  std::strncpy(description.face, header.font_face, sizeof description.face - 1);
  return ptext_create_font(description);
}

// Makes the dialog hidden, owned by the owner (it stays in front of it and
// goes with it), with its controls in template order.
WindowId pdlgmgr_create(const ResDialog& header, std::span<const ResDialogItem> items, WindowId owner) {
  pctl_register_classes();  // the templates' controls are of the standard classes
  PdlgmgrDialog record;
  record.template_id = header.id;
  record.font = pdlgmgr_make_font(header);
  record.units = ptext_font_base_units(record.font);
  const PTextBaseUnits& u = record.units;
  const uint32_t style = header.style & ~PWIN_STYLE_VISIBLE;
  const PRect client = {0, 0, pdlgmgr_dlu_x(u, header.cx), pdlgmgr_dlu_y(u, header.cy)};
  // A template with the child style makes a child of the owner, placed in
  // its client area; any other a top-level window over the owner's.
  const bool child = (style & PWIN_STYLE_CHILD) != 0 && owner != 0;
  const PRect frame = pwin_rect_for_client(client, style, !child);
  int32_t x = pdlgmgr_dlu_x(u, header.x);
  int32_t y = pdlgmgr_dlu_y(u, header.y);
  PRect owner_rect{};
  if (!child && pwin_get_rect(pwin_get_root(owner), &owner_rect)) {
    x += owner_rect.left;
    y += owner_rect.top;
  }
  const char* class_name = header.class_name ? header.class_name : kPdlgmgrClass;
  PWinClass info{};
  const bool own_procedure = pwin_get_class_info(class_name, &info) && info.proc;
  const WindowId dialog = pwin_create({class_name, header.caption,
                                       {x, y, x + frame.right - frame.left, y + frame.bottom - frame.top},
                                       child ? owner : 0, 0, style, false, child ? 0 : owner});
  if (dialog == 0) {
    if (record.font) pgdi_delete_object(record.font);
    return 0;
  }
  if (!own_procedure) pwin_set_proc(dialog, pwin_default_dialog_proc);
  g_pdlgmgr_dialogs[dialog] = record;
  const bool marked = std::any_of(items.begin(), items.end(),
                                  [](const ResDialogItem& item) { return item.style & PCTL_WS_TABSTOP; });
  const ResDialogItem* previous = nullptr;
  for (const ResDialogItem& item : items) {
    uint32_t item_style = item.style;
    if (!marked) item_style |= pdlgmgr_default_tab_stop(item, previous);
    previous = &item;
    const int32_t left = pdlgmgr_dlu_x(u, item.x);
    const int32_t top = pdlgmgr_dlu_y(u, item.y);
    const WindowId control =
        pwin_create({item.class_name, item.text,
                     {left, top, left + pdlgmgr_dlu_x(u, item.cx), top + pdlgmgr_dlu_y(u, item.cy)}, dialog, item.id,
                     item_style, !item.hidden});
    if (control && record.font) pwin_send(control, MSG_SETFONT, record.font, 0);
    if (control && record.default_id == 0 &&
        (pwin_send(control, MSG_GETDLGCODE, 0, 0) & static_cast<int32_t>(PCTL_DLGC_DEFPUSHBUTTON))) {
      record.default_id = item.id;
    }
  }
  if (PdlgmgrDialog* d = pdlgmgr_find(dialog)) d->default_id = record.default_id;
  return dialog;
}

// ---- the keys ----

// What the control wants of the dialog's keys (about the key message, when
// given).
uint32_t pdlgmgr_code(WindowId control, const PMessage* message) {
  const int32_t param = message ? pctl_message_param(message) : 0;
  const int32_t code = pwin_send(control, MSG_GETDLGCODE, 0, param);
  if (param) pctl_release_param(param);
  return static_cast<uint32_t>(code);
}

bool pdlgmgr_usable(WindowId control) { return pwin_is_visible(control) && pwin_is_enabled(control); }

bool pdlgmgr_is_push(uint32_t code) {
  return (code & (PCTL_DLGC_DEFPUSHBUTTON | PCTL_DLGC_UNDEFPUSHBUTTON)) != 0;
}

// A label passes its mnemonic on and never takes the focus from the keys.
bool pdlgmgr_is_label(WindowId control, uint32_t code) {
  if (code & PCTL_DLGC_STATIC) return true;
  return pcp1252_equal_nocase(pwin_get_class(control), "button") &&
         (pwin_get_style(control) & PCTL_BS_TYPEMASK) == PCTL_BS_GROUPBOX;
}

// The dialog's control that holds the focus, or that the focus lies inside.
WindowId pdlgmgr_current(WindowId dialog) {
  WindowId current = 0;
  for (WindowId w = pwin_get_focus(); w != 0 && w != dialog; w = pwin_get_parent(w)) current = w;
  return pwin_get_parent(current) == dialog ? current : 0;
}

// The default look follows the focus: the focused push button has it, and
// with the focus elsewhere the template's default button has it back.
void pdlgmgr_follow_default(WindowId dialog, WindowId focus, uint32_t focus_code) {
  const PdlgmgrDialog* d = pdlgmgr_find(dialog);
  if (!d) return;
  const WindowId wanted = pdlgmgr_is_push(focus_code) ? focus : pwin_get_item(dialog, d->default_id);
  for (WindowId child : pwin_children(dialog)) {
    const uint32_t code = pdlgmgr_code(child, nullptr);
    if (!pdlgmgr_is_push(code)) continue;
    const bool has = (code & PCTL_DLGC_DEFPUSHBUTTON) != 0;
    if (has != (child == wanted)) {
      pwin_send(child, PCTL_BM_SETSTYLE, child == wanted ? PCTL_BS_DEFPUSHBUTTON : PCTL_BS_PUSHBUTTON, 1);
    }
  }
}

// The dialog manager moves the focus: an edit field's text is selected, and
// the default look follows.
void pdlgmgr_focus(WindowId dialog, WindowId control) {
  if (control == 0) return;
  pwin_set_focus(control);
  if (pwin_get_focus() != control) return;
  const uint32_t code = pdlgmgr_code(control, nullptr);
  if (code & PCTL_DLGC_HASSETSEL) pwin_send(control, PCTL_EM_SETSEL, 0, -1);
  pdlgmgr_follow_default(dialog, control, code);
}

bool pdlgmgr_takes_tab(WindowId control) {
  return pdlgmgr_usable(control) && (pwin_get_style(control) & PCTL_WS_TABSTOP);
}

WindowId pdlgmgr_first_tab_stop(WindowId dialog) {
  for (WindowId child : pwin_children(dialog)) {
    if (pdlgmgr_takes_tab(child)) return child;
  }
  return 0;
}

// The next window of the list after the one given (from the start when it
// is not in it), round the end, that passes the test; 0 none.
template <typename Test>
WindowId pdlgmgr_next(const std::vector<WindowId>& order, WindowId from, Test test) {
  auto at = std::find(order.begin(), order.end(), from);
  const size_t start = at == order.end() ? 0 : static_cast<size_t>(at - order.begin()) + 1;
  for (size_t i = 0; i < order.size(); ++i) {
    const WindowId candidate = order[(start + i) % order.size()];
    if (test(candidate)) return candidate;
  }
  return 0;
}

// Tab and Shift+Tab: the next (previous) tab stop, round the ends.
void pdlgmgr_tab(WindowId dialog, bool backwards) {
  std::vector<WindowId> order = pwin_children(dialog);
  if (backwards) std::reverse(order.begin(), order.end());
  pdlgmgr_focus(dialog, pdlgmgr_next(order, pdlgmgr_current(dialog), pdlgmgr_takes_tab));
}

// The arrows: the next (previous) control of the focused one's group that
// can take the focus, round the ends; a radio button reached is clicked.
void pdlgmgr_arrow(WindowId dialog, WindowId current, bool backwards) {
  if (current == 0) return;
  std::vector<WindowId> group = pctl_group_of(current);
  if (backwards) std::reverse(group.begin(), group.end());
  const WindowId next = pdlgmgr_next(group, current, [](WindowId c) {
    return pdlgmgr_usable(c) && !pdlgmgr_is_label(c, pdlgmgr_code(c, nullptr));
  });
  if (next == 0 || next == current) return;
  pdlgmgr_focus(dialog, next);
  if (pwin_get_focus() == next && (pdlgmgr_code(next, nullptr) & PCTL_DLGC_RADIOBUTTON)) {
    pwin_send(next, PCTL_BM_CLICK, 0, 0);
  }
}

// Sends a dialog key's command with the control of that id (a hidden or
// disabled one gives nothing), or none when the dialog has no such control.
void pdlgmgr_key_command(WindowId dialog, int32_t id) {
  const WindowId control = pwin_get_item(dialog, id);
  if (control != 0 && !pdlgmgr_usable(control)) return;
  pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(id) & 0xFFFF, static_cast<int32_t>(control));
}

// Escape: the dialog's cancel command, when it has one.
void pdlgmgr_escape(WindowId dialog) {
  const PdlgmgrDialog* d = pdlgmgr_find(dialog);
  const int32_t cancel = d ? d->cancel_id : kPdlgmgrIdCancel;
  if (cancel != 0) pdlgmgr_key_command(dialog, cancel);
}

// Enter: the focused push button, else the button with the default look,
// is pressed; with neither, command 1.
void pdlgmgr_enter(WindowId dialog, WindowId current) {
  WindowId button = current != 0 && pdlgmgr_is_push(pdlgmgr_code(current, nullptr)) ? current : 0;
  if (button == 0) {
    for (WindowId child : pwin_children(dialog)) {
      if (pdlgmgr_code(child, nullptr) & PCTL_DLGC_DEFPUSHBUTTON) {
        button = child;
        break;
      }
    }
  }
  if (button == 0) {
    pdlgmgr_key_command(dialog, kPdlgmgrIdOk);
  } else if (pdlgmgr_usable(button)) {
    pwin_send(button, PCTL_BM_CLICK, 0, 0);
  }
}

// A control reached by its mnemonic: a button is clicked (any but a push
// button takes the focus first), another control takes the focus.
void pdlgmgr_reach(WindowId dialog, WindowId control, uint32_t code) {
  if (!(code & PCTL_DLGC_BUTTON)) {
    pdlgmgr_focus(dialog, control);
    return;
  }
  if (!pdlgmgr_is_push(code)) pdlgmgr_focus(dialog, control);
  pwin_send(control, PCTL_BM_CLICK, 0, 0);
}

// Alt+letter: the control whose label has that mnemonic, searched from the
// focus on; a label gives it to the next control after it that takes the
// focus. True when one had it.
bool pdlgmgr_mnemonic(WindowId dialog, uint8_t character) {
  const std::vector<WindowId> order = pwin_children(dialog);
  const WindowId found = pdlgmgr_next(order, pdlgmgr_current(dialog), [&](WindowId c) {
    if (!pdlgmgr_usable(c)) return false;
    const uint32_t code = pdlgmgr_code(c, nullptr);
    if (!(code & (PCTL_DLGC_STATIC | PCTL_DLGC_BUTTON))) return false;
    if ((code & PCTL_DLGC_STATIC) && (pwin_get_style(c) & PCTL_SS_NOPREFIX)) return false;
    return pctl_has_mnemonic(pctl_label(pwin_get_text(c)), character);
  });
  if (found == 0) return false;
  WindowId target = found;
  uint32_t code = pdlgmgr_code(found, nullptr);
  if (pdlgmgr_is_label(found, code)) {
    auto at = std::find(order.begin(), order.end(), found);
    target = 0;
    for (++at; at != order.end() && target == 0; ++at) {
      if (pdlgmgr_usable(*at) && !pdlgmgr_is_label(*at, pdlgmgr_code(*at, nullptr))) target = *at;
    }
    if (target == 0) return true;
    code = pdlgmgr_code(target, nullptr);
  }
  pdlgmgr_reach(dialog, target, code);
  return true;
}

bool pdlgmgr_is_arrow(uint32_t vk) { return vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN; }

bool pdlgmgr_letter_or_digit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// The dialog's handling of a key message; false when it goes on to its
// window.
bool pdlgmgr_key(WindowId dialog, const PMessage& message) {
  const uint32_t code = message.window != dialog ? pdlgmgr_code(message.window, &message) : 0;
  if (code & PCTL_DLGC_WANTALLKEYS) return false;
  const WindowId current = pdlgmgr_current(dialog);
  switch (message.message) {
    case MSG_KEYDOWN:
      if (message.wparam == VK_TAB && !(code & PCTL_DLGC_WANTTAB)) {
        pdlgmgr_tab(dialog, pinput_key_down(VK_SHIFT));
        return true;
      }
      if (pdlgmgr_is_arrow(message.wparam) && !(code & PCTL_DLGC_WANTARROWS)) {
        pdlgmgr_arrow(dialog, current, message.wparam == VK_LEFT || message.wparam == VK_UP);
        return true;
      }
      if (message.wparam == VK_RETURN) {
        pdlgmgr_enter(dialog, current);
        return true;
      }
      if (message.wparam == VK_ESCAPE) {
        pdlgmgr_escape(dialog);
        return true;
      }
      return false;
    case MSG_SYSKEYDOWN: {
      const uint8_t character = pinput_key_character(static_cast<int>(message.wparam), false);
      return pdlgmgr_letter_or_digit(character) && pdlgmgr_mnemonic(dialog, character);
    }
    case MSG_CHAR:
      return !(code & PCTL_DLGC_WANTCHARS) && pdlgmgr_mnemonic(dialog, static_cast<uint8_t>(message.wparam));
    case MSG_SYSCHAR:
      return pdlgmgr_mnemonic(dialog, static_cast<uint8_t>(message.wparam));
    default:
      return false;
  }
}

// ---- the modal answers ----

// What the person chooses is pressed through its control: a button is
// clicked (a disabled one gives nothing); another control gives its
// command.
void pdlgmgr_press(WindowId dialog, WindowId control) {
  if (pdlgmgr_code(control, nullptr) & PCTL_DLGC_BUTTON) {
    if (pwin_is_enabled(control)) pwin_send(control, PCTL_BM_CLICK, 0, 0);
    return;
  }
  pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(pwin_get_id(control)) & 0xFFFF,
            static_cast<int32_t>(control));
}

// The entry of a list or combo box whose text is the value (the find
// messages compare without case and may stop at a prefix's match, so the
// text is read back); -1 none.
int32_t pdlgmgr_find_entry(WindowId control, uint32_t find, uint32_t get_text, const std::string& value) {
  const int32_t text = pctl_text_param(value.c_str());
  const int32_t index = pwin_send(control, find, 0xFFFFFFFFu, text);
  pctl_release_param(text);
  if (index < 0) return -1;
  std::string entry;
  const int32_t out = pctl_text_out_param(&entry);
  pwin_send(control, get_text, static_cast<uint32_t>(index), out);
  pctl_release_param(out);
  return pcp1252_equal_nocase(entry, value) ? index : -1;
}

// Enters a scripted value into its control as the person would: typed into
// an edit field over its whole text, or the entry with that text chosen in
// a list or combo box, with the notices the control sends. False when the
// control cannot take it.
bool pdlgmgr_enter_value(WindowId control, const std::string& value, bool apply) {
  const std::string class_name = pwin_get_class(control);
  const uint32_t style = pwin_get_style(control);
  if (pcp1252_equal_nocase(class_name, "listbox")) {
    const int32_t index = pdlgmgr_find_entry(control, PCTL_LB_FINDSTRINGEXACT, PCTL_LB_GETTEXT, value);
    if (index < 0 || !apply) return index >= 0;
    if (style & (PCTL_LBS_MULTIPLESEL | PCTL_LBS_EXTENDEDSEL)) {
      pwin_send(control, PCTL_LB_SETSEL, 1, index);
    } else {
      pwin_send(control, PCTL_LB_SETCURSEL, static_cast<uint32_t>(index), 0);
    }
    if (style & PCTL_LBS_NOTIFY) pctl_notify(control, PCTL_LBN_SELCHANGE);
    return true;
  }
  if (pcp1252_equal_nocase(class_name, "combobox")) {
    const int32_t index = pdlgmgr_find_entry(control, PCTL_CB_FINDSTRINGEXACT, PCTL_CB_GETLBTEXT, value);
    if (index < 0 || !apply) return index >= 0;
    pwin_send(control, PCTL_CB_SETCURSEL, static_cast<uint32_t>(index), 0);
    pctl_notify(control, PCTL_CBN_SELCHANGE);
    return true;
  }
  if (!(pdlgmgr_code(control, nullptr) & PCTL_DLGC_HASSETSEL)) return false;
  if (!apply) return true;
  pwin_send(control, PCTL_EM_SETSEL, 0, -1);
  const int32_t text = pctl_text_param(value.c_str());
  pwin_send(control, PCTL_EM_REPLACESEL, 0, text);
  pctl_release_param(text);
  return true;
}

// The values scripted for the dialog's controls that are not yet entered
// (the first for each control), entered before the person's choice. They
// stay for the dialog's code to take (pmodal_take_value).
void pdlgmgr_apply_values(WindowId dialog, uint16_t template_id) {
  if (template_id == 0) return;
  for (const PModalValue& value : pmodal_values_to_enter(template_id)) {
    const WindowId control = pwin_get_item(dialog, value.control);
    if (control == 0 || !pdlgmgr_enter_value(control, value.value, false)) continue;
    // Marked first: entering it may have the dialog take it at once.
    pmodal_mark_value_entered(value.serial);
    pdlgmgr_enter_value(control, value.value, true);
    if (!pdlgmgr_running(dialog)) return;
  }
}

PModalQuestion pdlgmgr_describe(WindowId dialog, const PdlgmgrDialog& d) {
  PModalQuestion question{};
  if (d.message_box) {
    question = *d.message_box;
    question.controls.clear();
  } else {
    question.kind = PModalKind::kDialog;
    question.template_id = d.template_id;
    question.caption = pwin_get_text(dialog);
  }
  pwin_get_rect(dialog, &question.rect);
  question.default_answer = kPdlgmgrIdOk;
  for (WindowId child : pwin_children(dialog)) {
    const std::string class_name = pwin_get_class(child);
    if (d.message_box && !pcp1252_equal_nocase(class_name, "button")) continue;
    PRect rect{};
    pwin_get_rect(child, &rect);
    const int32_t id = pwin_get_id(child);
    // A list shows its entries, one a line.
    const bool is_list =
        pdlgmgr_is_class(class_name.c_str(), "listbox") || pdlgmgr_is_class(class_name.c_str(), "combobox");
    question.controls.push_back({id, class_name, is_list ? pctl_list_rows_text(child) : pwin_get_text(child), rect,
                                 pwin_is_visible(child), pwin_get_icon(child)});
    if (id == d.default_id && d.default_id != 0 && pwin_is_visible(child)) question.default_answer = id;
  }
  return question;
}

void pdlgmgr_end(WindowId dialog, int32_t result) { pwin_end_dialog(dialog, result); }

// One question to the modal answers, and the answer pressed. False when the
// loop is to stop asking.
bool pdlgmgr_ask(WindowId dialog) {
  const PdlgmgrDialog& d = *pdlgmgr_find(dialog);
  const PModalQuestion question = pdlgmgr_describe(dialog, d);
  const bool box = d.message_box != nullptr;
  const uint16_t template_id = d.template_id;
  bool scripted = false;
  int32_t answer = pmodal_ask(question, &scripted);
  if (answer == PMODAL_FAILED) {
    pdlgmgr_end(dialog, -1);
    return false;
  }
  pdlgmgr_apply_values(dialog, template_id);
  if (!pdlgmgr_running(dialog)) return false;
  if (answer == PMODAL_ESCAPE) {
    const int32_t cancel = d.cancel_id;
    if (cancel != 0) {
      pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(cancel) & 0xFFFF,
                static_cast<int32_t>(pwin_get_item(dialog, cancel)));
    }
  } else {
    WindowId control = pwin_get_item(dialog, answer);
    if (control == 0 || !pwin_is_visible(control)) {
      if (!box) {
        pmodal_report_unexpected(question, "the chosen control is not shown");
        pdlgmgr_end(dialog, -1);
        return false;
      }
      pmodal_report_unexpected(question,
                               ("the scripted answer " + std::to_string(answer) + " is no button of the box").c_str());
      control = pwin_get_item(dialog, question.default_answer);
    }
    if (control) pdlgmgr_press(dialog, control);
  }
  if (pdlgmgr_running(dialog) && !scripted) {
    // No person is there to try again: give up rather than ask forever.
    pmodal_report_unexpected(question, "the default answer did not end the dialog");
    pdlgmgr_end(dialog, -1);
  }
  return pdlgmgr_running(dialog);
}

// Sends MSG_INITDIALOG through the dialog's procedure; unless it answers 0
// the first tab stop takes the focus.
void pdlgmgr_init(WindowId dialog, PWinDialogProc proc, int32_t param) {
  PdlgmgrDialog* d = pdlgmgr_find(dialog);
  if (!d) return;
  d->proc = proc;
  d->routing = true;
  const WindowId first = pdlgmgr_first_tab_stop(dialog);
  const int32_t answer = pwin_send(dialog, MSG_INITDIALOG, first, param);
  if (answer != 0 && pdlgmgr_running(dialog)) pdlgmgr_focus(dialog, pdlgmgr_first_tab_stop(dialog));
}

// The modal loop: the person's input with a desktop back end while no
// scripted answer waits, else the modal answers. Answers whether the
// session's end was asked for meanwhile.
bool pdlgmgr_loop(WindowId dialog) {
  bool desktop = pwinback_has_person();
  bool session_ended = false;
  if (desktop) {
    pwin_show(dialog, true);
    pwin_activate(dialog);
  } else if (PdlgmgrDialog* d = pdlgmgr_find(dialog)) {
    // Nobody looks at it: it is shown without its procedure hearing of it.
    d->routing = false;
    pwin_show(dialog, true);
    if ((d = pdlgmgr_find(dialog))) d->routing = true;
  }
  while (pdlgmgr_running(dialog)) {
    if (desktop && pmodal_script_pending() == 0) {
      PMessage message{};
      const int32_t got = ploop_get_message(&message);
      if (got == PLOOP_MESSAGE) {
        if (pmodal_filter_message(PMODAL_FILTER_DIALOG, message)) continue;
        if (!pwin_is_dialog_message(dialog, message)) {
          pkeytr_translate(message);
          pwin_dispatch(message);
        }
        continue;
      }
      if (got == PLOOP_QUIT) {
        ploop_post_quit(static_cast<int32_t>(message.wparam));
        pdlgmgr_end(dialog, -1);
        break;
      }
      // Nobody is left to answer: the modal answers take over.
      desktop = false;
      session_ended = true;
      continue;
    }
    if (!pdlgmgr_ask(dialog)) break;
  }
  return session_ended;
}

}  // namespace

int32_t pwin_default_dialog_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (PdlgmgrDialog* d = pdlgmgr_find(window); d && d->routing && d->proc) {
    const PWinDialogProc proc = d->proc;
    const int32_t answer = proc(window, message, wparam, lparam);
    if (message == MSG_DESTROY) {
      if (PdlgmgrDialog* again = pdlgmgr_find(window)) again->routing = false;
    }
    if (answer) return answer;
  }
  if (message == MSG_ERASEBKGND) {
    const GdiId brush = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_FACE));
    const bool filled = ppaint_fill_client(window, static_cast<GdiId>(wparam), brush);
    pgdi_delete_object(brush);
    return filled ? 1 : 0;
  }
  if (message == MSG_NCDESTROY) {
    auto it = g_pdlgmgr_dialogs.find(window);
    if (it != g_pdlgmgr_dialogs.end()) {
      if (it->second.font) pgdi_delete_object(it->second.font);
      g_pdlgmgr_dialogs.erase(it);
    }
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

int32_t pdlgmgr_run_modal(const ResDialog& header, std::span<const ResDialogItem> items, WindowId owner,
                          PWinDialogProc proc, int32_t param, const PModalQuestion* message_box) {
  if (!proc) return -1;
  // The owner's top-level window takes no input while the dialog runs, and
  // is given it back after only when it had it before.
  const WindowId owner_root = pwin_get_root(owner);
  const bool disable = owner_root != 0 && pwin_is_enabled(owner_root);
  const WindowId focus_before = pwin_get_focus();
  if (disable) pwin_enable(owner_root, false);
  const WindowId dialog = pdlgmgr_create(header, items, owner);
  // An internal error unwinds through here to the recovery point; the
  // dialog goes with it and the owner is enabled again.
  struct Unwind {
    WindowId dialog;
    WindowId owner_root;
    bool enable;
    WindowId focus_before;
    uint16_t template_id;
    ~Unwind() {
      if (enable) pwin_enable(owner_root, true);
      pwin_destroy(dialog);
      pmodal_drop_entered_values(template_id);
      if (pwin_get_focus() == 0 && pwin_is_window(focus_before)) pwin_set_focus(focus_before);
    }
  } unwind{dialog, owner_root, disable, focus_before, header.id};
  if (dialog == 0) return -1;
  if (PdlgmgrDialog* d = pdlgmgr_find(dialog)) d->message_box = message_box;
  pdlgmgr_init(dialog, proc, param);
  const bool session_ended = pdlgmgr_loop(dialog);
  const PdlgmgrDialog* d = pdlgmgr_find(dialog);
  const int32_t result = d ? d->result : -1;
  if (session_ended) ploop_request_session_end();
  return result;
}

int32_t pwin_run_modal_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  const ResDialog* dialog_template = pres_find_dialog(template_id);
  if (!dialog_template) return -1;
  return pdlgmgr_run_modal(*dialog_template, {dialog_template->items.begin(), dialog_template->items.size()}, owner,
                           proc, param, nullptr);
}

void pwin_set_dialog_cancel_id(WindowId dialog, int32_t id) {
  if (PdlgmgrDialog* d = pdlgmgr_find(dialog)) d->cancel_id = id;
}

void pwin_end_dialog(WindowId dialog, int32_t result) {
  if (PdlgmgrDialog* d = pdlgmgr_find(dialog)) {
    d->ended = true;
    d->result = result;
  }
}

WindowId pdlgmgr_create_modeless(const ResDialog& header, std::span<const ResDialogItem> items, WindowId owner,
                                 PWinDialogProc proc, int32_t param) {
  if (!proc) return 0;
  const WindowId dialog = pdlgmgr_create(header, items, owner);
  if (dialog == 0) return 0;
  pdlgmgr_init(dialog, proc, param);
  if (pwin_is_window(dialog) && (header.style & PWIN_STYLE_VISIBLE)) pwin_show(dialog, true);
  return pwin_is_window(dialog) ? dialog : 0;
}

WindowId pwin_create_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  const ResDialog* dialog_template = pres_find_dialog(template_id);
  if (!dialog_template) return 0;
  return pdlgmgr_create_modeless(*dialog_template, {dialog_template->items.begin(), dialog_template->items.size()},
                                 owner, proc, param);
}

bool pwin_is_dialog_message(WindowId dialog, const PMessage& message) {
  if (!pwin_is_window(dialog) || message.window == 0) return false;
  WindowId w = message.window;
  while (w != 0 && w != dialog) w = pwin_get_parent(w);
  if (w != dialog) return false;
  const uint32_t m = message.message;
  if ((m == MSG_KEYDOWN || m == MSG_SYSKEYDOWN || m == MSG_CHAR || m == MSG_SYSCHAR) && pdlgmgr_key(dialog, message)) {
    return true;
  }
  if (m == MSG_KEYDOWN || m == MSG_SYSKEYDOWN) pkeytr_translate(message);
  pwin_dispatch(message);
  return true;
}
