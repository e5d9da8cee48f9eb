// Dialog items bound to icon settings.
#include "dialogs/dlgitm.h"

#include <cstring>
#include <string>

#include "core/aprintf.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "dialogs/dlgexpr.h"
#include "engine/extrig.h"
#include "flowline/hooks.h"
#include "flowline/maputil.h"
#include "graphics/btnlay.h"
#include "graphics/button.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/ppaint.h"
#include "platform/pres.h"
#include "resources/alertids.h"
#include "script/ev_scana.h"

namespace {

constexpr int32_t kDlgitmAlertNoMemory = 4;
// Added to an expression's tag to get the property holding its trigger list: setting 30 keeps its
// triggers under 2030.
constexpr int32_t kDlgitmTriggerOffset = 2000;
constexpr uint32_t kDlgitmExpressionLimit = 512;
constexpr uint32_t kDlgitmCalculationLimit = 32767;
// Longest title or text property in bytes; the title buffers are one larger for the terminator.
constexpr uint32_t kDlgitmTextLimit = 409;
constexpr int32_t kDlgitmListSourceStep = 1000;
constexpr size_t kDlgitmListSourceMax = 255;
constexpr int32_t kDlgitmDescribeIndent = 15;
constexpr int kDlgitmLineMax = 300;
constexpr uint32_t kDlgitmCustbuttSetStyle = 1025;
constexpr size_t kDlgitmLabelMax = 256;

// True while a load writes text into an edit control. The change handling of expressions, titles
// and texts checks it, so a notification raised by that write is not taken for typing.
bool g_dlgitm_loading = false;

// Scope guard for the loading flag. It puts back the value it found instead of false, so a load
// nested in another does not end the outer one's protection early, and every way out of the block
// restores the flag.
struct DlgitmLoading {
  bool outer;
  DlgitmLoading() : outer(g_dlgitm_loading) { g_dlgitm_loading = true; }
  ~DlgitmLoading() { g_dlgitm_loading = outer; }
  DlgitmLoading(const DlgitmLoading&) = delete;
  DlgitmLoading& operator=(const DlgitmLoading&) = delete;
};

// The window data's context is the id of the icon being edited; a dialog without window data
// yields 0.
NodeId dlgitm_icon(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? static_cast<NodeId>(data->context) : 0;
}

// Only the checked bit is tested, so other bits in the button's state do not count.
bool dlgitm_checked(WindowId control) {
  return (pwin_send(control, PCTL_BM_GETCHECK, 0, 0) & static_cast<int32_t>(PCTL_BST_CHECKED)) != 0;
}

void dlgitm_set_checked(WindowId control, bool checked) {
  pwin_send(control, PCTL_BM_SETCHECK, checked ? PCTL_BST_CHECKED : PCTL_BST_UNCHECKED, 0);
}

// List boxes and combo boxes take different message numbers. The class name picks the set, and
// whatever is not a list box is sent the combo box messages.
bool dlgitm_is_list(WindowId control) { return pcp1252_equal_nocase(pwin_get_class(control), "listbox"); }

// A message to the dialog's handler, with its id, window and context.
int32_t dlgitm_notify(WindowId dialog, int32_t control, int32_t code) {
  DialogMessage block{};
  block.dialog = dialog;
  // Without window data the id and context stay zero and the message is still dispatched.
  if (const DialogWindowData* data = dlg_get_window_data(dialog)) {
    block.dialog_id = data->dialog_id;
    block.context = data->context;
  }
  block.control = control;
  block.code = code;
  return dlg_dispatch(DLG_MSG_NOTIFY, &block);
}

// ---- check boxes (1, 8) and stored checks (9) ----

int32_t dlgitm_check(WindowId dialog, DialogItem* item, WindowId control, int32_t action, bool inverted) {
  // The sign of the setting picks the storage: positive is an attribute of the icon, negative is
  // the item's own value field, and zero stores nothing and loads as off.
  const NodeId icon = dlgitm_icon(dialog);
  if (action == DLG_CODE_LOAD) {
    bool on = false;
    if (item->setting > 0) on = node_get_attr(icon, static_cast<AttrId>(item->setting)) != 0;
    else if (item->setting < 0) on = item->value != 0;
    // Comparing with the inverted flag flips the state only for inverted boxes, and the click
    // below uses the same comparison to flip it back. For an inverted box attribute 0 shows as
    // checked; unchecking it gives false != true, so 1 is stored.
    dlgitm_set_checked(control, on != inverted);
  } else if (action == DLG_CODE_CLICKED) {
    const bool on = dlgitm_checked(control) != inverted;
    if (item->setting > 0) node_set_attr(icon, static_cast<AttrId>(item->setting), on ? 1 : 0);
    else if (item->setting < 0) item->value = on ? 1 : 0;
  }
  return 1;
}

// Unlike the other check boxes, a click here changes only the control. The attribute is written
// when the item validates, as exactly 0 or 1.
int32_t dlgitm_stored_check(WindowId dialog, const DialogItem* item, WindowId control, int32_t action) {
  if (item->setting <= 0) return 1;
  const NodeId icon = dlgitm_icon(dialog);
  const auto attr = static_cast<AttrId>(item->setting);
  if (action == DLG_CODE_LOAD) dlgitm_set_checked(control, node_get_attr(icon, attr) != 0);
  else if (action == DLG_CODE_VALIDATE) node_set_attr(icon, attr, dlgitm_checked(control) ? 1 : 0);
  return 1;
}

// ---- radio buttons (2) ----

int32_t dlgitm_radio(WindowId dialog, const DialogItem* items, const DialogItem* item, WindowId control,
                     int32_t action) {
  // Only negative settings are refused here; radio buttons have no local storage, because the
  // value field holds the choice the button stands for.
  if (item->setting < 0) return 1;
  const NodeId icon = dlgitm_icon(dialog);
  const auto attr = static_cast<AttrId>(item->setting);
  if (action == DLG_CODE_LOAD) {
    // Each button of a group loads separately and is checked when the shared attribute equals its
    // own value; if none matches, the whole group ends up unchecked.
    dlgitm_set_checked(control, node_get_attr(icon, attr) == item->value);
  } else if (action == DLG_CODE_CLICKED) {
    node_set_attr(icon, attr, item->value);
    // A group is the set of radio items naming the same setting, wherever they stand in the table.
    // Comparing item pointers, not values, leaves just the clicked one checked.
    for (const DialogItem* other = items; other && other->type != DLG_ITEM_END; ++other) {
      if (other->type != DLG_ITEM_RADIO || other->setting != item->setting) continue;
      if (const WindowId w = pwin_get_item(dialog, other->control)) dlgitm_set_checked(w, other == item);
    }
  }
  return 1;
}

// ---- expressions (3) and calculations (4) ----

std::string dlgitm_expression_text(NodeId icon, int32_t tag, bool* present) {
  // Decodes the stored expression back to source text. The present flag is reported apart from the
  // text because an empty result can also mean that the allocation or the conversion failed.
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, static_cast<uint16_t>(tag), &length);
  *present = value != nullptr;
  if (!value) return {};
  // The decoder works on a memory handle, so the property's bytes are copied into a temporary
  // block that is freed as soon as the text exists.
  const MemHandle block = pmem_alloc(length, PMEM_MOVABLE);
  if (!block) return {};
  std::memcpy(pmem_address(block), value, length);
  const MemHandle text = ev_scana_block_to_text(icon, block);
  pmem_free(block);
  std::string result;
  if (text) {
    const auto* chars = static_cast<const char*>(pmem_address(text));
    // The length is bounded by the block's size, so text filling the block without a terminator is
    // not read past its end.
    result.assign(chars, strnlen(chars, pmem_size(text)));
    pmem_free(text);
  }
  return result;
}

// Callback given to the expression compiler to show the offending part of the text. The data
// pointer carries the control's window id, packed by dlgitm_store_expression. Position 5 with
// length 3 selects from 5 up to 8.
void dlgitm_select_range(int32_t position, int32_t length, void* data) {
  const auto control = static_cast<WindowId>(reinterpret_cast<uintptr_t>(data));
  pwin_set_focus(control);
  pwin_send(control, PCTL_EM_SETSEL, static_cast<uint32_t>(position), position + length);
  pwin_send(control, PCTL_EM_SCROLLCARET, 0, 0);
}

// Compiles the control's text and stores the result, together with a trigger list for plain
// expressions. Returning 0 makes dlgitm_run_all stop, so an expression that does not compile holds
// up the validation.
int32_t dlgitm_store_expression(NodeId icon, const DialogItem* item, WindowId control) {
  const auto tag = static_cast<uint16_t>(item->setting);
  const auto trigger_tag = static_cast<uint16_t>(item->setting + kDlgitmTriggerOffset);
  const std::string text = pwin_get_text(control);
  // Empty text and text of spaces alone both count as no expression. The trigger list goes with
  // it, as it must not outlive the expression it was built from.
  if (text.find_first_not_of(' ') == std::string::npos) {
    ndgroup_delete_prop(icon, tag);
    ndgroup_delete_prop(icon, trigger_tag);
    return 1;
  }
  const bool calculation = item->type == DLG_ITEM_CALCULATION;
  MemHandle compiled = 0;
  int32_t size = 0, position = 0, length = 0;
  void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(control));
  // Nothing has been written at this point, so a failed compile leaves the previously stored
  // expression and triggers as they were. A block may have been handed back even so, and is freed.
  if (dlg_compile_expression(icon, text.c_str(), &compiled, &size, calculation ? 1 : 0, &position, &length,
                             dlgitm_select_range, data) != 0) {
    if (compiled) pmem_free(compiled);
    return 0;
  }
  MemHandle triggers = 0;
  uint32_t trigger_length = 0;
  // Calculations get no triggers. If the list cannot be built the handle is reset to 0, which
  // makes the code below delete the old list instead of leaving it beside a new expression.
  if (!calculation && extrig_build_trigger_list(icon, compiled, &triggers, &trigger_length) != 0) triggers = 0;
  // The expression is written first, and the trigger property is touched only when that succeeded.
  ErrorCode error = ndgroup_set_prop_hand(icon, tag, compiled, static_cast<uint32_t>(size));
  if (!error) {
    error = triggers ? ndgroup_set_prop_hand(icon, trigger_tag, triggers, trigger_length)
                     : ndgroup_delete_prop(icon, trigger_tag);
  }
  // Both blocks are still owned here after the properties are set, so they are freed whether or
  // not storing worked.
  pmem_free(compiled);
  if (triggers) pmem_free(triggers);
  if (error) {
    message_alert(ALERT_DIALOG_FAILED, kDlgitmAlertNoMemory);
    return 0;
  }
  return 1;
}

// Moves an expression between property and control. While the user types, it also switches on the
// button linked to the field, whose control id is in the item's value.
int32_t dlgitm_expression(WindowId dialog, const DialogItem* items, const DialogItem* item, WindowId control,
                          int32_t action) {
  const NodeId icon = dlgitm_icon(dialog);
  switch (action) {
    case DLG_CODE_LOAD: {
      bool present = false;
      const std::string text = dlgitm_expression_text(icon, item->setting, &present);
      if (!present) return 1;
      // Must be in place before the text is set; otherwise the change notification could switch on
      // the linked button merely because the dialog was filled.
      DlgitmLoading loading;
      pwin_set_text(control, text.c_str());
      pwin_send(control, PCTL_EM_LIMITTEXT,
                item->type == DLG_ITEM_CALCULATION ? kDlgitmCalculationLimit : kDlgitmExpressionLimit, 0);
      const auto end = static_cast<uint32_t>(text.size());
      // Equal start and end select nothing and put the caret behind the last character.
      pwin_send(control, PCTL_EM_SETSEL, end, static_cast<int32_t>(end));
      return 1;
    }
    case DLG_CODE_VALIDATE: return dlgitm_store_expression(icon, item, control);
    case DLG_CODE_CHANGED: {
      if (g_dlgitm_loading || item->value == 0) return 1;
      const WindowId linked = pwin_get_item(dialog, item->value);
      // Once the linked button is checked, further typing sends no more clicks.
      if (!linked || dlgitm_checked(linked)) return 1;
      const DialogItem* own = dlgitm_find(items, item->value);
      // A check box's click action reads the state from the control, so it must be checked before
      // the notification. A radio button is left alone, since its click action checks it and
      // clears the rest of its group.
      if (own && own->type != DLG_ITEM_RADIO) dlgitm_set_checked(linked, true);
      // Goes through the dialog's handler, not straight to the item, so the handler sees this like
      // a click by the user.
      dlgitm_notify(dialog, item->value, DLG_CODE_CLICKED);
      return 1;
    }
    default: return 1;
  }
}

// ---- lists (5) ----

// Fills the list from the hidden statics control + 1000, + 2000, ...: one
// entry a line, "<data> <text>".
void dlgitm_fill_list(WindowId dialog, const DialogItem* item, WindowId control) {
  const bool list = dlgitm_is_list(control);
  // For control 40 the sources are 1040, 2040, 3040 and so on. The first missing or empty one ends
  // the chain, so with 2040 absent 3040 is never read.
  for (int32_t source = item->control + kDlgitmListSourceStep;; source += kDlgitmListSourceStep) {
    const WindowId statics = pwin_get_item(dialog, source);
    std::string text = statics ? pwin_get_text(statics) : std::string();
    if (text.empty()) break;
    // A source is cut before it is split, so an entry crossing the limit loses its tail and later
    // ones are dropped.
    if (text.size() > kDlgitmListSourceMax) text.resize(kDlgitmListSourceMax);
    size_t start = 0;
    // Ends because start becomes size + 1 after the last line; an empty piece behind a final
    // newline is skipped below.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      size_t i = 0;
      bool negative = false;
      // Parses an optional sign and digits. "-2 Slow" gives data -2 and text "Slow"; a line
      // without a number, such as "Slow", gets data 0 and keeps its whole text.
      if (line[i] == '-' || line[i] == '+') negative = line[i++] == '-';
      int64_t number = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        number = number * 10 + (line[i++] - '0');
        // Clamping after each digit keeps the 64-bit sum from overflowing however many digits
        // follow: 2147483648 becomes 2147483647.
        if (number > INT32_MAX) number = INT32_MAX;
      }
      // Just one separator is dropped, so further spaces stay part of the entry's text.
      if (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
      const std::string entry = line.substr(i);
      const auto data = static_cast<int32_t>(negative ? -number : number);
      const int32_t param = pctl_text_param(entry.c_str());
      const int32_t index = pwin_send(control, list ? PCTL_LB_ADDSTRING : PCTL_CB_ADDSTRING, 0, param);
      pctl_release_param(param);
      // A negative index means the entry was not added. The returned index is used for the data
      // because a sorting list may insert the entry somewhere other than at the end.
      if (index >= 0) {
        pwin_send(control, list ? PCTL_LB_SETITEMDATA : PCTL_CB_SETITEMDATA, static_cast<uint32_t>(index), data);
      }
    }
  }
}

// Selection and setting are matched through the data number of each entry, not its position, so
// entries can be reordered in the sources without changing what is stored.
int32_t dlgitm_list(WindowId dialog, DialogItem* item, WindowId control, int32_t action) {
  const NodeId icon = dlgitm_icon(dialog);
  const bool list = dlgitm_is_list(control);
  if (action == DLG_CODE_LOAD) {
    dlgitm_fill_list(dialog, item, control);
    int32_t wanted = 0;
    if (item->setting > 0) wanted = node_get_attr(icon, static_cast<AttrId>(item->setting));
    else if (item->setting < 0) wanted = item->value;
    const int32_t count = pwin_send(control, list ? PCTL_LB_GETCOUNT : PCTL_CB_GETCOUNT, 0, 0);
    // Stays -1 when no entry carries the wanted number, which clears the selection. With duplicate
    // numbers the last one wins.
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t data =
          pwin_send(control, list ? PCTL_LB_GETITEMDATA : PCTL_CB_GETITEMDATA, static_cast<uint32_t>(i), 0);
      if (data == wanted) found = i;
    }
    pwin_send(control, list ? PCTL_LB_SETCURSEL : PCTL_CB_SETCURSEL, static_cast<uint32_t>(found), 0);
  } else if (action == DLG_CODE_CHANGED) {
    const int32_t selected = pwin_send(control, list ? PCTL_LB_GETCURSEL : PCTL_CB_GETCURSEL, 0, 0);
    if (selected < 0) return 1;
    // Narrowed to the 16 bits an attribute holds: an entry with data 70000 would be stored as
    // 4464.
    const auto data = static_cast<int16_t>(
        pwin_send(control, list ? PCTL_LB_GETITEMDATA : PCTL_CB_GETITEMDATA, static_cast<uint32_t>(selected), 0));
    if (item->setting < 0) {
      item->value = data;
    } else if (item->setting > 0 && node_get_attr(icon, static_cast<AttrId>(item->setting)) != data) {
      node_set_attr(icon, static_cast<AttrId>(item->setting), data);
    }
  }
  return 1;
}

// ---- titles (6) and text properties (7) ----

void dlgitm_repaint(WindowId dialog, int32_t control) {
  if (control == 0) return;
  if (const WindowId w = pwin_get_item(dialog, control)) ppaint_invalidate_rect(w, nullptr, true);
}

// The title is stored at each change, not at validation, and the icon's title on the map is
// refreshed with it. The item's value names a control to repaint, or is 0 for none.
int32_t dlgitm_title(WindowId dialog, const DialogItem* item, WindowId control, int32_t action) {
  const NodeId icon = dlgitm_icon(dialog);
  if (action == DLG_CODE_LOAD) {
    char title[kDlgitmTextLimit + 1] = {};
    title_get_title(icon, title, sizeof title);
    // Without this guard, filling the field could write the loaded title straight back to the
    // icon.
    DlgitmLoading loading;
    pwin_set_text(control, title);
    pwin_send(control, PCTL_EM_LIMITTEXT, kDlgitmTextLimit, 0);
  } else if (action == DLG_CODE_CHANGED && !g_dlgitm_loading) {
    title_set_title(icon, pwin_get_text(control).c_str());
    maputil_refresh_icon_title(icon);
    dlgitm_repaint(dialog, item->value);
  }
  return 1;
}

// Stores the text cut to the limit. On failure it shows an alert and returns 0, which halts a
// validation run.
int32_t dlgitm_store_text(NodeId icon, const DialogItem* item, WindowId control) {
  std::string text = pwin_get_text(control);
  if (text.size() > kDlgitmTextLimit) text.resize(kDlgitmTextLimit);
  if (ndgroup_set_prop_str(icon, static_cast<uint16_t>(item->setting), text.c_str()) != 0) {
    message_alert(ALERT_DIALOG_FAILED, kDlgitmAlertNoMemory);
    return 0;
  }
  return 1;
}

// Every text item is stored at validation. One with a nonzero value is also stored on each change,
// before the control named by that value is repainted, so that a redraw can use the new text.
int32_t dlgitm_text(WindowId dialog, const DialogItem* item, WindowId control, int32_t action) {
  const NodeId icon = dlgitm_icon(dialog);
  if (icon == 0) return 1;
  if (action == DLG_CODE_LOAD) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(icon, static_cast<uint16_t>(item->setting), &length);
    // The stored bytes need not end in a terminator, so the search for one stops at the property's
    // length.
    const std::string text = value ? std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length))
                                   : std::string();
    DlgitmLoading loading;
    pwin_set_text(control, text.c_str());
    pwin_send(control, PCTL_EM_LIMITTEXT, kDlgitmTextLimit, 0);
  } else if (action == DLG_CODE_VALIDATE) {
    return dlgitm_store_text(icon, item, control);
  } else if (action == DLG_CODE_CHANGED && item->value != 0 && !g_dlgitm_loading) {
    const int32_t stored = dlgitm_store_text(icon, item, control);
    dlgitm_repaint(dialog, item->value);
    return stored;
  }
  return 1;
}

// ---- button previews (10) ----

int32_t dlgitm_button_preview(WindowId dialog, const DialogItem* item, WindowId control, int32_t action) {
  if (action != DLG_CODE_LOAD) return 1;
  // The low 16 bits of the value are the button style, sent to the control here and used again for
  // measuring, so both work from the same style.
  pwin_send(control, kDlgitmCustbuttSetStyle, static_cast<uint16_t>(item->value), 0);
  std::string label = pwin_get_text(control);
  if (label.size() > kDlgitmLabelMax) label.resize(kDlgitmLabelMax);
  PRect rect{};
  if (!pwin_get_rect(control, &rect)) return 1;
  const Rect destination = {rect.left, rect.top, rect.right, rect.bottom};
  const Rect needed = button_measure(button_make_id(0, static_cast<uint16_t>(item->value)), label.c_str(),
                                     destination, false);
  // The control takes the rectangle measured for its label and style, replacing the one it had
  // before loading.
  pwin_set_pos(control, needed.left, needed.top, needed.right - needed.left, needed.bottom - needed.top);
  (void)dialog;
  return 1;
}

// ---- printed descriptions ----

std::string dlgitm_entry(int16_t dialog_id, int32_t index) {
  // For dialog 104 the block begins at 104 x 50 - 3400 = 1800, so index 3 is string 1803. An id
  // outside 1 to 65535, or one without a string, gives empty text.
  const int32_t id = dialog_id * 50 - 3400 + index;
  const char* text = id > 0 && id <= 0xFFFF ? pres_find_string(static_cast<uint16_t>(id)) : nullptr;
  return text ? text : "";
}

void dlgitm_print(const std::string& format, const std::string& argument) {
  char line[kDlgitmLineMax] = {};
  aprintf_format(line, sizeof line, format.c_str(), argument.c_str());
  upper_hooks.prnta_print_line(line, kDlgitmDescribeIndent);
}

// Prints each line of the icon's expression property with the format; an
// absent property prints nothing.
void dlgitm_print_expression(const std::string& format, NodeId icon, int32_t tag) {
  bool present = false;
  const std::string text = dlgitm_expression_text(icon, tag, &present);
  if (!present) return;
  size_t start = 0;
  while (start < text.size()) {
    // Lines end at a carriage return, with a following line feed skipped: "a\r\nb" prints "a",
    // then "b". Empty lines print nothing.
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) dlgitm_print(format, text.substr(start, end - start));
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
}

}  // namespace

void dlgitm_describe_expression(NodeId icon, int32_t tag) { dlgitm_print_expression("%ls", icon, tag); }

int32_t dlgitm_run_item(WindowId dialog, const DialogItem* items, const DialogItem* item, int32_t action) {
  if (!item) return 1;
  // A control the dialog does not have counts as success, so one missing control does not stop
  // dlgitm_run_all.
  const WindowId control = pwin_get_item(dialog, item->control);
  if (!control) return 1;
  // The local value lives in the table the framework owns.
  auto* own = const_cast<DialogItem*>(item);
  // Check boxes and lists with a negative setting write their value into the table record, so a
  // table using them must not be defined const.
  switch (item->type) {
    case DLG_ITEM_CHECK: return dlgitm_check(dialog, own, control, action, false);
    case DLG_ITEM_INVERTED_CHECK: return dlgitm_check(dialog, own, control, action, true);
    case DLG_ITEM_RADIO: return dlgitm_radio(dialog, items, item, control, action);
    case DLG_ITEM_EXPRESSION:
    case DLG_ITEM_CALCULATION: return dlgitm_expression(dialog, items, item, control, action);
    case DLG_ITEM_LIST: return dlgitm_list(dialog, own, control, action);
    case DLG_ITEM_TITLE: return dlgitm_title(dialog, item, control, action);
    case DLG_ITEM_TEXT: return dlgitm_text(dialog, item, control, action);
    case DLG_ITEM_STORED_CHECK: return dlgitm_stored_check(dialog, item, control, action);
    case DLG_ITEM_BUTTON_PREVIEW: return dlgitm_button_preview(dialog, item, control, action);
    default: return 1;
  }
}

// When validation fails part way, the items before the failing one have already been stored and
// are not undone.
int32_t dlgitm_run_all(WindowId dialog, const DialogItem* items, int32_t action) {
  for (const DialogItem* item = items; item && item->type != DLG_ITEM_END; ++item) {
    if (!dlgitm_run_item(dialog, items, item, action)) return 0;
  }
  return 1;
}

// If two records name the same control, the first one is returned.
const DialogItem* dlgitm_find(const DialogItem* items, int32_t control) {
  for (const DialogItem* item = items; item && item->type != DLG_ITEM_END; ++item) {
    if (item->control == control) return item;
  }
  return nullptr;
}

// Anchoring moves a control and keeps its size, while stretching moves one edge only. With a
// client right edge of 400, a control from 100 to 180 goes to 320 to 400 when anchored right, and
// to 100 to 400 when stretched.
void dlgitm_layout(WindowId dialog, const DialogItem* items) {
  PRect client{};
  if (!items || !pwin_get_client_rect(dialog, &client)) return;
  for (const DialogItem* item = items; item->type != DLG_ITEM_END; ++item) {
    if (item->anchors == 0) continue;
    const WindowId control = pwin_get_item(dialog, item->control);
    PRect rect{};
    if (!control || !pwin_get_rect(control, &rect)) continue;
    if (item->anchors & DLG_ANCHOR_RIGHT) {
      const int32_t width = rect.right - rect.left;
      rect.right = client.right;
      rect.left = rect.right - width;
    }
    if (item->anchors & DLG_ANCHOR_BOTTOM) {
      const int32_t height = rect.bottom - rect.top;
      rect.bottom = client.bottom;
      rect.top = rect.bottom - height;
    }
    if (item->anchors & DLG_ANCHOR_STRETCH_RIGHT) rect.right = client.right;
    if (item->anchors & DLG_ANCHOR_STRETCH_BOTTOM) rect.bottom = client.bottom;
    pwin_set_pos(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    ppaint_invalidate_rect(control, nullptr, true);
  }
}

void dlgitm_describe_text(int16_t dialog_id, int32_t index, const std::string& argument) {
  dlgitm_print(dlgitm_entry(dialog_id, index), argument);
}

void dlgitm_describe(int16_t dialog_id, NodeId icon, const DialogItem* item) {
  if (!item) return;
  const int32_t d = item->description;
  // Read for every type, but used only by the check box, radio and list cases; for texts and
  // expressions the setting is a property tag.
  const int16_t attribute = node_get_attr(icon, static_cast<AttrId>(item->setting));
  switch (item->type) {
    case DLG_ITEM_CHECK:
      if (attribute != 0) upper_hooks.prnta_print_line(dlgitm_entry(dialog_id, d).c_str(), kDlgitmDescribeIndent);
      break;
    case DLG_ITEM_INVERTED_CHECK:
      if (attribute == 0) upper_hooks.prnta_print_line(dlgitm_entry(dialog_id, d).c_str(), kDlgitmDescribeIndent);
      break;
    case DLG_ITEM_RADIO:
      // Only the button whose value is stored prints, giving its group one line. String d is the
      // format and the choices follow it: with d 10 and value 2, string 13 is put into string 10.
      if (d != 0 && attribute == item->value && attribute >= 0) {
        dlgitm_print(dlgitm_entry(dialog_id, d), dlgitm_entry(dialog_id, d + item->value + 1));
      }
      break;
    case DLG_ITEM_LIST:
      // The stored number picks the argument: with d 5, attribute 0 uses string 6 and attribute 1
      // string 7. A description of 0 prints nothing.
      if (d != 0) dlgitm_print(dlgitm_entry(dialog_id, d), dlgitm_entry(dialog_id, d + attribute + 1));
      break;
    case DLG_ITEM_TITLE: {
      char title[kDlgitmTextLimit + 1] = {};
      title_get_title(icon, title, sizeof title);
      dlgitm_print(dlgitm_entry(dialog_id, d), title);
      break;
    }
    case DLG_ITEM_TEXT: {
      uint16_t length = 0;
      const uint8_t* value = ndgroup_find_prop(icon, static_cast<uint16_t>(item->setting), &length);
      // An absent property prints no line, while a present but empty one still prints its format.
      if (value) {
        dlgitm_print(dlgitm_entry(dialog_id, d),
                     std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length)));
      }
      break;
    }
    case DLG_ITEM_EXPRESSION:
    case DLG_ITEM_CALCULATION: dlgitm_print_expression(dlgitm_entry(dialog_id, d), icon, item->setting); break;
    default: break;
  }
}
