// List operations of dialog handlers.
#include "dialogs/dlglist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/pctl.h"
#include "platform/ppaint.h"

namespace {

// The messages of one kind of list control.
struct DlgListMessages {
  // Both tables below fill these fields by position, so a new or moved field has to be changed in
  // both in the same place.
  uint32_t add, insert, remove, count, reset, get_data, set_data, get_text, get_cursel, set_cursel;
};
constexpr DlgListMessages kDlgListBox = {PCTL_LB_ADDSTRING,   PCTL_LB_INSERTSTRING, PCTL_LB_DELETESTRING,
                                         PCTL_LB_GETCOUNT,    PCTL_LB_RESETCONTENT, PCTL_LB_GETITEMDATA,
                                         PCTL_LB_SETITEMDATA, PCTL_LB_GETTEXT,      PCTL_LB_GETCURSEL,
                                         PCTL_LB_SETCURSEL};
constexpr DlgListMessages kDlgListCombo = {PCTL_CB_ADDSTRING,   PCTL_CB_INSERTSTRING, PCTL_CB_DELETESTRING,
                                           PCTL_CB_GETCOUNT,    PCTL_CB_RESETCONTENT, PCTL_CB_GETITEMDATA,
                                           PCTL_CB_SETITEMDATA, PCTL_CB_GETLBTEXT,    PCTL_CB_GETCURSEL,
                                           PCTL_CB_SETCURSEL};

// A control resolved for one call. The message table is preset, so m is valid even when control is
// 0.
struct DlgList {
  WindowId control = 0;
  bool is_listbox = false;
  const DlgListMessages* m = &kDlgListCombo;
};

// Looks the control up afresh on each call and picks its message table. Callers must test control
// before they send anything.
DlgList dlglist_of(WindowId dialog, int32_t id) {
  DlgList list;
  list.control = dialog ? pwin_get_item(dialog, id) : 0;
  if (!list.control) return list;
  std::string name = pwin_get_class(list.control);
  // Lower-casing lets "ListBox" and "LISTBOX" match as well.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  list.is_listbox = name == "listbox";
  list.m = list.is_listbox ? &kDlgListBox : &kDlgListCombo;
  return list;
}

int32_t dlglist_send(const DlgList& list, uint32_t message, uint32_t wparam, int32_t lparam) {
  return pwin_send(list.control, message, wparam, lparam);
}

// The 0-based index of a 1-based position, -1 when it names no entry.
int32_t dlglist_index(const DlgList& list, int32_t position) {
  // With 3 entries, position 3 gives index 2 and position 4 gives -1. A failed count is negative
  // and so rejects every position.
  if (position <= 0 || position > dlglist_send(list, list.m->count, 0, 0)) return -1;
  return position - 1;
}

// Shared by adding and inserting. The item data goes to the index the control reports, not to the
// one asked for, because a sorted list picks the place itself.
int32_t dlglist_put(const DlgList& list, uint32_t message, uint32_t where, const char* text, int32_t data) {
  const int32_t param = pctl_text_param(text ? text : "");
  const int32_t index = dlglist_send(list, message, where, param);
  // The parameter made for the text is released on success and failure alike, before the result is
  // tested.
  pctl_release_param(param);
  if (index < 0) return 0;
  dlglist_send(list, list.m->set_data, static_cast<uint32_t>(index), data);
  return index + 1;
}

// Such lists need other messages for the selection; combo boxes count as single selection.
bool dlglist_multiple(const DlgList& list) {
  return list.is_listbox && (pwin_get_style(list.control) & (PCTL_LBS_MULTIPLESEL | PCTL_LBS_EXTENDEDSEL)) != 0;
}

// Tells dlg_list_replace whether the control chooses an entry's place or the old index may be
// used.
bool dlglist_sorted(const DlgList& list) {
  const uint32_t style = pwin_get_style(list.control);
  return (list.is_listbox && (style & PCTL_LBS_SORT)) || (style & PCTL_CBS_SORT);
}

}  // namespace

int32_t dlg_list_add(WindowId dialog, int32_t id, const char* text, int32_t data) {
  const DlgList list = dlglist_of(dialog, id);
  return list.control ? dlglist_put(list, list.m->add, 0, text, data) : 0;
}

int32_t dlg_list_insert(WindowId dialog, int32_t id, int32_t position, const char* text, int32_t data) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  // A position of 0 or past the end becomes -1, which the insert message takes as the end of the
  // list.
  const int32_t index = dlglist_index(list, position);
  return dlglist_put(list, list.m->insert, static_cast<uint32_t>(index), text, data);
}

int32_t dlg_list_replace(WindowId dialog, int32_t id, int32_t position, const char* text) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control ? dlglist_index(list, position) : -1;
  if (index < 0) return 0;
  // The item data has to be fetched before the entry is removed, since it goes with the entry.
  const int32_t data = dlglist_send(list, list.m->get_data, static_cast<uint32_t>(index), 0);
  dlglist_send(list, list.m->remove, static_cast<uint32_t>(index), 0);
  if (dlglist_sorted(list)) return dlglist_put(list, list.m->add, 0, text, data);
  // Counted after the removal. Replacing entry 3 of 3 gives index 2 with 2 entries left, so the
  // text is appended.
  const bool at_end = index >= dlglist_send(list, list.m->count, 0, 0);
  return dlglist_put(list, list.m->insert, at_end ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(index), text,
                     data);
}

// Later entries move up by one, so a caller that deletes several positions should start with the
// highest.
int32_t dlg_list_delete(WindowId dialog, int32_t id, int32_t position) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control ? dlglist_index(list, position) : -1;
  if (index < 0) return 0;
  dlglist_send(list, list.m->remove, static_cast<uint32_t>(index), 0);
  return 1;
}

int32_t dlg_list_count(WindowId dialog, int32_t id) {
  const DlgList list = dlglist_of(dialog, id);
  // A negative error answer is reported as 0 entries.
  return list.control ? std::max(dlglist_send(list, list.m->count, 0, 0), 0) : 0;
}

int32_t dlg_list_clear(WindowId dialog, int32_t id) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  dlglist_send(list, list.m->reset, 0, 0);
  return 1;
}

// Returns 0 both for a position without an entry and for an entry whose data is 0; callers that
// must tell them apart check the position first.
int32_t dlg_list_get_data(WindowId dialog, int32_t id, int32_t position) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control ? dlglist_index(list, position) : -1;
  return index < 0 ? 0 : dlglist_send(list, list.m->get_data, static_cast<uint32_t>(index), 0);
}

int32_t dlg_list_set_data(WindowId dialog, int32_t id, int32_t position, int32_t data) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control ? dlglist_index(list, position) : -1;
  if (index < 0) return 0;
  dlglist_send(list, list.m->set_data, static_cast<uint32_t>(index), data);
  return 1;
}

int32_t dlg_list_get_text(WindowId dialog, int32_t id, int32_t position, char* out, int32_t size) {
  // Done before the control is looked up, so that each failure leaves an empty string in a usable
  // buffer.
  if (out && size > 0) out[0] = 0;
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control ? dlglist_index(list, position) : -1;
  if (index < 0 || !out || size <= 0) return 0;
  std::string text;
  // The control's text is received in a string of any length and only then cut to the caller's
  // buffer.
  const int32_t param = pctl_text_out_param(&text);
  dlglist_send(list, list.m->get_text, static_cast<uint32_t>(index), param);
  pctl_release_param(param);
  // One byte is kept for the end mark: "hello" with size 4 is copied as "hel" and the result is 3.
  const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), count);
  out[count] = 0;
  return static_cast<int32_t>(count);
}

int32_t dlg_list_get_selection(WindowId dialog, int32_t id) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  if (dlglist_multiple(list)) {
    // In a multiple-selection list the current-selection message tells the row with the focus, not
    // what is selected, so the selected indexes are fetched. None or several give 0.
    const std::vector<int32_t> selected = pctl_list_selection(list.control);
    return selected.size() == 1 ? selected[0] + 1 : 0;
  }
  const int32_t index = dlglist_send(list, list.m->get_cursel, 0, 0);
  return index < 0 ? 0 : index + 1;
}

// Makes the position the only selected one. A position without an entry clears the selection and
// answers 0.
int32_t dlg_list_select(WindowId dialog, int32_t id, int32_t position) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  const int32_t index = dlglist_index(list, position);
  if (dlglist_multiple(list)) {
    // Index -1 deselects all rows first; otherwise the new row would just join those already
    // selected.
    dlglist_send(list, PCTL_LB_SETSEL, 0, -1);
    if (index >= 0) dlglist_send(list, PCTL_LB_SETSEL, 1, index);
  } else {
    // Here an index of -1 removes the selection.
    dlglist_send(list, list.m->set_cursel, static_cast<uint32_t>(index), 0);
  }
  return index < 0 ? 0 : position;
}

int32_t dlg_list_get_selected_data(WindowId dialog, int32_t id) {
  // Without a single selected entry the position is 0, and so is the result.
  return dlg_list_get_data(dialog, id, dlg_list_get_selection(dialog, id));
}

int32_t dlg_list_find_data(WindowId dialog, int32_t id, int32_t value, int32_t select) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  // Runs from the end, so among equal values the last entry wins. A failed count gives a negative
  // start and the loop is skipped.
  for (int32_t index = dlglist_send(list, list.m->count, 0, 0) - 1; index >= 0; --index) {
    if (dlglist_send(list, list.m->get_data, static_cast<uint32_t>(index), 0) == value) {
      if (select) dlg_list_select(dialog, id, index + 1);
      return index + 1;
    }
  }
  return 0;
}

int32_t dlg_list_select_data(WindowId dialog, int32_t id, int32_t value) {
  // The cast keeps the low 16 bits with their sign: 65535 looks for item data -1.
  return dlg_list_find_data(dialog, id, static_cast<int16_t>(value), 1);
}

int32_t dlg_list_selection_count(WindowId dialog, int32_t id) {
  const DlgList list = dlglist_of(dialog, id);
  // Combo boxes answer 0, and so does a list box that reports an error, as single-selection ones
  // do.
  return list.control && list.is_listbox ? std::max(dlglist_send(list, PCTL_LB_GETSELCOUNT, 0, 0), 0) : 0;
}

int32_t dlg_list_is_selected(WindowId dialog, int32_t id, int32_t position) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control && list.is_listbox ? dlglist_index(list, position) : -1;
  // Only a positive answer counts as selected; an error is negative and gives 0.
  return index < 0 ? 0 : (dlglist_send(list, PCTL_LB_GETSEL, static_cast<uint32_t>(index), 0) > 0 ? 1 : 0);
}

int32_t dlg_list_set_selected(WindowId dialog, int32_t id, int32_t position, int32_t selected) {
  const DlgList list = dlglist_of(dialog, id);
  const int32_t index = list.control && list.is_listbox ? dlglist_index(list, position) : -1;
  if (index < 0) return 0;
  // This message takes the state first and the index second, the reverse of where the other
  // messages here have the index.
  dlglist_send(list, PCTL_LB_SETSEL, selected ? 1 : 0, index);
  return 1;
}

// Each call that turns drawing off needs a later one that turns it on, or the control keeps
// showing its old content.
int32_t dlg_list_set_redraw(WindowId dialog, int32_t id, int32_t redraw) {
  const DlgList list = dlglist_of(dialog, id);
  if (!list.control) return 0;
  dlglist_send(list, MSG_SETREDRAW, redraw ? 1 : 0, 0);
  if (redraw) {
    // Changes made while drawing was off were not painted, so the whole control is marked and then
    // painted without waiting.
    ppaint_invalidate_rect(list.control, nullptr, true);
    ppaint_update_window(list.control);
  }
  return 1;
}

int32_t dlg_list_show_selection(WindowId dialog, int32_t id) {
  const DlgList list = dlglist_of(dialog, id);
  // Gives 0 for a missing control and for a multiple selection of several rows, so nothing is
  // scrolled then.
  const int32_t position = dlg_list_get_selection(dialog, id);
  if (!list.control || !list.is_listbox || position <= 0) return 0;
  // The control wants the 0-based index, so position 5 is sent as 4.
  dlglist_send(list, PCTL_LB_SETTOPINDEX, static_cast<uint32_t>(position - 1), 0);
  return 1;
}
