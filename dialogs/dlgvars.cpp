// Name rules and value text of the variables dialogs.
#include "dialogs/dlgvars.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/curpiece.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/str.h"
#include "core/wbs.h"
#include "desk/wnd.h"
#include "engine/exvar.h"
#include "flowline/maputil.h"
#include "flowline/tbwind.h"
#include "model/bkptr.h"
#include "model/cllibs.h"
#include "model/hooks.h"
#include "model/title.h"
#include "platform/pclip.h"
#include "platform/pctl.h"
#include "platform/pmsg.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace {

// Runs the variables dialog and its New and Rename dialogs: it checks names, turns values into
// field text and back, and stores edits in the variable tables. g_dlgvars holds the category, the
// selected id and the state of an edit, which the handlers and helpers share. A category picks a
// file's world, dlgvars_fill_list lists that world's variables or the system ones, and
// dlgvars_show_fields then reads the list's selection, so it must run after the fill. New and
// Rename get world and id packed in one context number and report back through dlgvars_refresh,
// which selects the variable in the open dialog.
constexpr uint16_t kDlgvarsTrueWords = 53;   // "TRUE,T,YES,ON"
constexpr uint16_t kDlgvarsFalseWords = 54;  // "FALSE,F,NO,OFF"
constexpr int16_t kDlgvarsNumber = 3;

// Narrower than isspace: a line break in a name is not trimmed away and goes on to the identifier
// check.
bool dlgvars_is_blank(char c) { return c == ' ' || c == '\t'; }

// Trims in place. For "  ab " start is 2 and end is 4, so two characters move to the front and the
// terminator goes to index 2.
void dlgvars_trim(char* text) {
  size_t start = 0, end = std::strlen(text);
  while (start < end && dlgvars_is_blank(text[start])) ++start;
  while (end > start && dlgvars_is_blank(text[end - 1])) --end;
  // Source and target overlap whenever something is cut from the front, so memcpy would not do.
  std::memmove(text, text + start, end - start);
  text[end - start] = 0;
}

// Whether the word (ignoring case) is one of the comma-separated list.
bool dlgvars_in_word_list(uint16_t list_id, const std::string& word) {
  const char* list = pres_find_string(list_id);
  // Blank input must not count as a truth word, even if the list had an empty item.
  if (!list || word.empty()) return false;
  const char* start = list;
  while (true) {
    const char* end = std::strchr(start, ',');
    const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    // Whole items are compared, so lengths must agree first: "t" passes over TRUE and matches T,
    // while "ye" matches nothing.
    bool same = length == word.size();
    for (size_t i = 0; same && i < length; ++i) {
      same = std::toupper(static_cast<unsigned char>(start[i])) == std::toupper(static_cast<unsigned char>(word[i]));
    }
    if (same) return true;
    // No comma after this item means it was the last one.
    if (!end) return false;
    start = end + 1;
  }
}

// A number with nothing but white space around it.
bool dlgvars_is_number(const std::string& text) {
  const char* begin = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  std::strtod(begin, &end);
  // strtod leaves end at begin when it could read nothing, as with "abc".
  if (end == begin) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Whatever follows the number decides: "12 " and "1e3" are numbers, "12abc" is not, because the
  // scan stops at the a.
  return *end == 0;
}

// Works on a copy and strips all white space, line breaks included, unlike dlgvars_trim, which
// takes blanks and tabs.
std::string dlgvars_strip_blanks(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

}  // namespace

// Returns 0 for a usable name, -1 without an alert for a null or blank one, and otherwise the
// refusal code, which is also the alert's text number. The tests run in order and the first
// failure wins. The caller's buffer is trimmed even when the name is refused, so callers go on
// with the trimmed text.
int32_t dlgvars_check_name(uint32_t file, char* text, bool unique, bool show) {
  if (!text) return -1;
  dlgvars_trim(text);
  const auto length = static_cast<int32_t>(std::strlen(text));
  if (length == 0) return -1;
  int32_t refusal = 0;
  if (length > DLGVARS_NAME_MAX) refusal = DLGVARS_NAME_TOO_LONG;
  else if (ev_scan_identifier_length(text) != length) refusal = DLGVARS_NAME_NOT_IDENTIFIER;
  else if (ev_scan_is_keyword(text)) refusal = DLGVARS_NAME_KEYWORD;
  else if (unique && var_find_variable(file, text) != 0) refusal = DLGVARS_NAME_EXISTS;
  // The alert for a name that is too long also gets the limit, to show in its text.
  if (refusal && show) {
    if (refusal == DLGVARS_NAME_TOO_LONG) message_alert(DLGVARS_NAME_ALERT, refusal, DLGVARS_NAME_MAX);
    else message_alert(DLGVARS_NAME_ALERT, refusal);
  }
  return refusal;
}

// A blank name gives -1 and so fails here too. Neither a clash with an existing variable nor an
// alert is asked for.
bool dlgvars_check_new_name(int32_t world, char* text) {
  return dlgvars_check_name(static_cast<uint32_t>(world), text, false, false) == 0;
}

// Strings come out quoted and escaped so that dlgvars_text_value can tell them from numbers: the
// string 12 shows as "12" with quotes, the number 12 without.
std::string dlgvars_value_text(const ScriptValue* value, bool* truncated) {
  if (truncated) *truncated = false;
  if (!value) return {};
  // An empty string goes this way as well and so gets no quotes.
  if (value->type != EVAL_TYPE_STRING || EvalText(value).length() == 0) {
    // Coercion changes the value in place, so it is done on a copy and the caller's value stays as
    // it was.
    ScriptValue copy{};
    eval_copy_value(&copy, value);
    eval_coerce(&copy, EVAL_TYPE_STRING);
    std::string text;
    {
      // The inner block ends the life of chars before the copy it reads from is freed.
      const EvalText chars(&copy);
      text.assign(chars.text() ? chars.text() : "", chars.length());
    }
    eval_free_value(&copy);
    return text;
  }
  const EvalText chars(value);
  std::string shown = "\"";
  for (size_t i = 0; i < chars.length(); ++i) {
    const char c = chars.text()[i];
    if (c == '\r') shown += "\\r";
    else if (c == '\t') shown += "\\t";
    else if (c == '"') shown += "\\\"";
    else shown += c;
  }
  shown += '"';
  // The limit counts the quotes and the escapes, not just the value's own characters. A cut text
  // keeps the first DLGVARS_SHOWN_MAX characters and gets a closing quote, so it is one longer
  // than the limit.
  if (shown.size() > DLGVARS_SHOWN_MAX) {
    shown.resize(DLGVARS_SHOWN_MAX);
    shown += '"';
    if (truncated) *truncated = true;
  }
  return shown;
}

// Returns true when the text was taken as a number or a truth word and false when it became a
// string; out is filled either way and the caller must free it. Typing 12 gives a number, while
// "12" in quotes fails the number test at its first character and becomes a two-character string.
bool dlgvars_text_value(const char* text, ScriptValue* out) {
  eval_clear_value(out);
  const std::string typed = text ? text : "";
  // Thousands separators are stripped from a copy only, because a text that turns out to be a
  // string must keep what was typed.
  std::vector<char> copy(typed.begin(), typed.end());
  copy.push_back(0);
  str_strip_thousands(copy.data());
  const std::string stripped(copy.data());
  const std::string word = dlgvars_strip_blanks(stripped);
  if (dlgvars_is_number(stripped) || dlgvars_in_word_list(kDlgvarsTrueWords, word) ||
      dlgvars_in_word_list(kDlgvarsFalseWords, word)) {
    eval_make_string(out, stripped.c_str());
    eval_coerce(out, kDlgvarsNumber);
    return true;
  }
  std::string plain;
  // Undoes the escapes of dlgvars_value_text. A backslash before any other character, or at the
  // very end, stays as typed.
  for (size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '\\' && i + 1 < typed.size()) {
      const char next = typed[i + 1];
      // Both \r and \n become a carriage return, the line break that dlgvars_value_text writes as
      // \r.
      if (next == 'r' || next == 'n') {
        plain += '\r';
        ++i;
        continue;
      }
      if (next == 't') {
        plain += '\t';
        ++i;
        continue;
      }
      if (next == '"') {
        plain += '"';
        ++i;
        continue;
      }
    }
    plain += typed[i];
  }
  // Outer quotes go after the escapes are undone, and only as a pair. Typed "say \"hi\"" first
  // becomes "say "hi"" and then say "hi", with the inner quotes kept.
  if (plain.size() >= 2 && plain.front() == '"' && plain.back() == '"') plain = plain.substr(1, plain.size() - 2);
  eval_make_string(out, plain.c_str());
  return false;
}

// ---- the dialogs ------------------------------------------------------------

namespace {

constexpr int32_t kDlgvarsSmallIcon = 23;
constexpr int32_t kDlgvarsReferenceKind = 2;
constexpr VarId kDlgvarsIconId = 8380;       // IconID
constexpr VarId kDlgvarsIconIdAlias = 8374;  // its references are kept under this id too
constexpr int32_t kDlgvarsTitleMax = 99;
constexpr int32_t kDlgvarsTruncatedAlert = 211;
constexpr int32_t kDlgvarsStoreTruncatedAlert = 212;
constexpr int32_t kDlgvarsSubInitial = 1;
constexpr int32_t kDlgvarsSubCurrent = 2;
constexpr int32_t kDlgvarsNameRead = 41;
constexpr int32_t kDlgvarsNewName = 3;
constexpr int32_t kDlgvarsNewValue = 4;
constexpr int32_t kDlgvarsNewDescription = 5;

// Lives outside the dialog window, so the category and selection are still there when the dialog
// is opened again.
struct DlgvarsState {
  int32_t category = DLGVARS_GENERAL;
  // A variable id; zero or less means that no variable is selected.
  int32_t selected = -1;
  // The variable selected when an entry field got the focus, 0 between edits. The commit goes to
  // this id and not to whatever the list has selected by then.
  int16_t edit_owner = 0;
  // Control id of the field that was changed since it got the focus, 0 when none was.
  int32_t changed_field = 0;
  // Set when the field shows a cut text, so that storing that text would lose the rest of the
  // value.
  bool truncated[2] = {false, false};  // initial, current
  bool alert_showing = false;
  // The world's reference lists, read once per list fill so that showing
  // each variable in turn does not walk the whole list record again.
  BkptrIndex references;
};
DlgvarsState g_dlgvars;

DialogItem g_dlgvars_items[] = {
    {DLG_ITEM_LIST, 0, DLGVARS_CATEGORY, -1, DLGVARS_GENERAL, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// Category 0 is the open piece, those from DLGVARS_LIBRARY_BASE on are libraries, and the ones
// between are system variables.
bool dlgvars_is_system_category(int32_t category) { return category >= 1 && category < DLGVARS_LIBRARY_BASE; }

// The world of the category's file.
int32_t dlgvars_category_world(int32_t category) {
  if (category >= DLGVARS_LIBRARY_BASE) return cllibs_get_library_world(category - DLGVARS_LIBRARY_BASE);
  return dlgvars_current_world();
}

WindowId dlgvars_item(WindowId dialog, int32_t id) { return pwin_get_item(dialog, id); }

// The list keeps each variable's id as item data; 0 stands for no selection.
VarId dlgvars_selected_in_list(WindowId dialog) {
  const WindowId list = dlgvars_item(dialog, DLGVARS_LIST);
  const int32_t index = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  if (index < 0) return 0;
  return static_cast<VarId>(pwin_send(list, PCTL_LB_GETITEMDATA, static_cast<uint32_t>(index), 0));
}

// Whether the window is a framework dialog whose last focused control is an
// entry field.
bool dlgvars_is_paste_dialog(WindowId window) {
  const DialogWindowData* data = dlg_get_window_data(window);
  // The remembered control may have been destroyed since, so it must still be a window before its
  // class is asked for.
  if (!data || !data->last_focus || !pwin_is_window(data->last_focus)) return false;
  const std::string name = pwin_get_class(data->last_focus);
  return name == "edit" || name == "sedit" || name == "calcedit";
}

// Reads a field back and stores it (focus lost after a change).
void dlgvars_commit_field(WindowId dialog, int32_t field) {
  const int32_t world = dlgvars_category_world(g_dlgvars.category);
  const auto file = static_cast<uint32_t>(world);
  const VarId id = g_dlgvars.edit_owner;
  const std::string text = pwin_get_text(dlgvars_item(dialog, field));
  if (field == DLGVARS_DESCRIPTION) {
    // The block includes the terminating zero and is freed here after the call. If there is no
    // memory, the old description stays.
    MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
    if (!block) return;
    std::memcpy(pmem_address(block), text.c_str(), text.size() + 1);
    var_set_description(file, id, block);
    pmem_free(block);
    return;
  }
  const int32_t slot = field == DLGVARS_CURRENT ? 1 : 0;
  ScriptValue value{};
  const bool number = dlgvars_text_value(text.c_str(), &value);
  // The mark is taken and cleared before the question; only showing the value again can set it.
  const bool cut = g_dlgvars.truncated[slot];
  g_dlgvars.truncated[slot] = false;
  // Text that reads as a number cannot be the cut remains of a long string, so it is stored
  // without asking. For a string, any answer but 1 drops the edit, and the value must be freed on
  // that path too.
  if (!number && cut &&
      message_alert(kDlgvarsStoreTruncatedAlert, slot ? kDlgvarsSubCurrent : kDlgvarsSubInitial) != 1) {
    eval_free_value(&value);
    return;
  }
  // An initial value belongs to the file; a current value is set through a node of the world.
  if (field == DLGVARS_INITIAL) var_set_initial_value(file, id, &value);
  else exvar_set_variable_value(ndworld_node(world, 1), id, 0, &value);
  eval_free_value(&value);
}

// An edit runs from focus through change to blur, and is stored on blur if this same field was
// changed. Moving through a field without typing stores nothing.
void dlgvars_edit_notice(WindowId dialog, int32_t field, int32_t code) {
  if (code == DLG_CODE_FOCUS) {
    g_dlgvars.edit_owner = dlgvars_selected_in_list(dialog);
    g_dlgvars.changed_field = 0;
  } else if (code == DLG_CODE_CHANGED) {
    // Text set by dlgvars_show_fields may also raise change notices; with no owner they are not
    // taken for typing.
    if (g_dlgvars.edit_owner) g_dlgvars.changed_field = field;
  } else if (code == DLG_CODE_BLUR) {
    if (g_dlgvars.edit_owner && g_dlgvars.changed_field == field &&
        !dlgvars_is_system_category(g_dlgvars.category)) {
      dlgvars_commit_field(dialog, field);
    }
    g_dlgvars.edit_owner = 0;
    g_dlgvars.changed_field = 0;
  }
}

// Returns an empty string when nothing is selected.
std::string dlgvars_selected_name(WindowId dialog) {
  const WindowId list = dlgvars_item(dialog, DLGVARS_LIST);
  const int32_t index = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  if (index < 0) return {};
  std::string text;
  const int32_t param = pctl_text_out_param(&text);
  pwin_send(list, PCTL_LB_GETTEXT, static_cast<uint32_t>(index), param);
  pctl_release_param(param);
  return text;
}

// The order matters: the category decides the list, and the list's selection decides the fields.
void dlgvars_loaded(WindowId dialog) {
  wnd_set_small_icon(dialog, kDlgvarsSmallIcon);
  dlgvars_complete_categories(dlgvars_item(dialog, DLGVARS_CATEGORY), g_dlgvars.category);
  dlgvars_fill_list(dialog);
  dlgvars_show_fields(dialog);
}

}  // namespace

// Adds the piece's title with data 0, then the open libraries, and selects the entry whose data
// equals the given category.
void dlgvars_complete_categories(WindowId box, int32_t selected) {
  char title[DLGVARS_NAME_MAX + 1] = {};
  model_hooks.open_get_file_title(title, sizeof title);
  dlgvars_add_entry(box, title, 0, true);
  const int32_t world = dlgvars_current_world();
  for (int32_t n : cllibs_library_numbers()) {
    // A library that is itself the open piece is already there as entry 0.
    if (cllibs_get_library_world(n) == world) continue;
    char name[DLGVARS_NAME_MAX + 1] = {};
    cllibs_get_library_name(n, name, sizeof name);
    dlgvars_add_entry(box, name, DLGVARS_LIBRARY_BASE + n, true);
  }
  dlgvars_select_data(box, selected, true);
}

// The index comes from the add message because a sorted list may put the entry anywhere. When the
// add fails the index is negative and no data is attached.
void dlgvars_add_entry(WindowId list, const char* text, int32_t data, bool combo) {
  const int32_t param = pctl_text_param(text);
  const int32_t index = pwin_send(list, combo ? PCTL_CB_ADDSTRING : PCTL_LB_ADDSTRING, 0, param);
  pctl_release_param(param);
  if (index >= 0) {
    pwin_send(list, combo ? PCTL_CB_SETITEMDATA : PCTL_LB_SETITEMDATA, static_cast<uint32_t>(index), data);
  }
}

// Looks through the item data and takes the first match. When nothing matches, found stays -1,
// which clears the selection.
void dlgvars_select_data(WindowId list, int32_t data, bool combo) {
  const int32_t count = pwin_send(list, combo ? PCTL_CB_GETCOUNT : PCTL_LB_GETCOUNT, 0, 0);
  int32_t found = -1;
  for (int32_t i = 0; i < count && found < 0; ++i) {
    if (pwin_send(list, combo ? PCTL_CB_GETITEMDATA : PCTL_LB_GETITEMDATA, static_cast<uint32_t>(i), 0) == data) {
      found = i;
    }
  }
  pwin_send(list, combo ? PCTL_CB_SETCURSEL : PCTL_LB_SETCURSEL, static_cast<uint32_t>(found), 0);
}

// A value shown in a field (step of the fields' display), with the one-time
// warning of a cut.
void dlgvars_show_value(WindowId dialog, int32_t field, const ScriptValue* value) {
  bool truncated = false;
  const std::string text = dlgvars_value_text(value, &truncated);
  const int32_t slot = field == DLGVARS_CURRENT ? 1 : 0;
  // Fields shown again while the alert is up must not raise a second one on top of it.
  if (truncated && !g_dlgvars.alert_showing) {
    g_dlgvars.alert_showing = true;
    message_alert(kDlgvarsTruncatedAlert, slot ? kDlgvarsSubCurrent : kDlgvarsSubInitial,
                  slot ? kDlgvarsSubCurrent : kDlgvarsSubInitial, static_cast<int32_t>(DLGVARS_SHOWN_MAX));
    g_dlgvars.alert_showing = false;
  }
  // Set after the alert, so that a showing nested inside the alert does not have the last word on
  // this field.
  g_dlgvars.truncated[slot] = truncated;
  pwin_set_text(dlgvars_item(dialog, field), text.c_str());
}

// Lists the icons that refer to the variable by title, with the icon as item data for
// dlgvars_show_icon. The index in g_dlgvars is shared by successive calls until dlgvars_fill_list
// replaces it.
void dlgvars_add_references(WindowId list, int32_t kind, int32_t world, int32_t id) {
  DynArray references;
  const uint32_t target = bkptr_target(world, static_cast<uint16_t>(id));
  if (!bkptr_index_load_list(&g_dlgvars.references, kind, target, &references)) return;
  // These arrays count from 1, so the last element is at wbs_count itself.
  for (uint32_t i = 1; i <= wbs_count(&references); ++i) {
    BackPointer entry{};
    if (!wbs_get(&references, i, &entry)) continue;
    const NodeId icon = ndworld_node(world, entry.referrer);
    char title[kDlgvarsTitleMax + 1] = {};
    title_get_title(icon, title, sizeof title);
    dlgvars_add_entry(list, title, static_cast<int32_t>(icon), false);
  }
  wbs_free(&references);
}

void dlgvars_show_icon(WindowId dialog) {
  const WindowId list = pwin_get_item(dialog, DLGVARS_REFERENCES);
  const int32_t index = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  if (index < 0) return;
  const auto icon = static_cast<NodeId>(pwin_send(list, PCTL_LB_GETITEMDATA, static_cast<uint32_t>(index), 0));
  // When the request is turned down, the map is left alone and the dialog stays open.
  if (!tbwind_request_end()) return;
  maputil_show_icon_in_map(icon);
  // Holding Alt closes the dialog once the icon is shown.
  if (pinput_key_down(VK_MENU)) dlg_close_modeless(dialog, DLG_ID_OK);
}

int32_t dlgvars_get_category() { return g_dlgvars.category; }
int32_t dlgvars_get_selected() { return g_dlgvars.selected; }
void dlgvars_reset_state() { g_dlgvars = {}; }

int32_t dlgvars_current_world() {
  const PieceRecord* piece = curpiece_record();
  return piece ? piece->file_number : 0;
}

void dlgvars_fill_list(WindowId dialog) {
  const WindowId list = dlgvars_item(dialog, DLGVARS_LIST);
  if (!list) return;
  // Drawing is off during the fill, so a long list does not redraw at every added name; line by
  // line exits must not skip turning it on again.
  pwin_send(list, MSG_SETREDRAW, 0, 0);
  pwin_send(list, PCTL_LB_RESETCONTENT, 0, 0);
  // References may have changed since the last fill, so the cached lists are dropped along with
  // the old entries.
  g_dlgvars.references = BkptrIndex{};
  const int32_t category = g_dlgvars.category;
  const int32_t world = dlgvars_category_world(category);
  if (dlgvars_is_system_category(category)) {
    // The end is exclusive: SYSVAR_LAST itself is not listed.
    for (VarId id = SYSVAR_FIRST; id < SYSVAR_LAST; ++id) {
      SysVarRecord record{};
      if (!sysvar_get_record(id, &record)) continue;
      // The all-system category takes every record whose category is at least its own; another
      // system category takes exact matches only.
      if (category == DLGVARS_ALL_SYSTEM ? record.category >= DLGVARS_ALL_SYSTEM : record.category != category) continue;
      char name[VAR_NAME_SIZE] = {};
      var_get_variable_name(static_cast<uint32_t>(world), id, name, sizeof name);
      if (name[0]) dlgvars_add_entry(list, name, id, false);
    }
  } else if (world) {
    // The callback cannot capture anything, so the list's window travels through the data pointer.
    // World 0, with no file behind it, leaves the list empty.
    var_for_each_variable(
        static_cast<uint32_t>(world),
        [](VarId id, const char* name, void* data) -> int32_t {
          dlgvars_add_entry(*static_cast<WindowId*>(data), name, id, false);
          return 1;
        },
        const_cast<WindowId*>(&list));
  }
  // Emptying the list lost its selection. An id that is not in this list ends up selecting
  // nothing.
  if (g_dlgvars.selected > 0) dlgvars_select_data(list, g_dlgvars.selected, false);
  pwin_send(list, MSG_SETREDRAW, 1, 0);
}

// Takes the variable from the list and not from g_dlgvars.selected. Without one, the three fields
// are blanked and disabled along with Rename, Delete and Paste.
void dlgvars_show_fields(WindowId dialog) {
  const VarId id = dlgvars_selected_in_list(dialog);
  const int32_t category = g_dlgvars.category;
  const int32_t world = dlgvars_category_world(category);
  const auto file = static_cast<uint32_t>(world);
  const WindowId references = dlgvars_item(dialog, DLGVARS_REFERENCES);
  pwin_send(references, PCTL_LB_RESETCONTENT, 0, 0);
  const bool system = dlgvars_is_system_category(category);
  if (!id) {
    for (int32_t field : {DLGVARS_INITIAL, DLGVARS_CURRENT, DLGVARS_DESCRIPTION}) {
      pwin_set_text(dlgvars_item(dialog, field), "");
    }
  } else {
    ScriptValue value{};
    var_get_initial_value(file, id, &value);
    dlgvars_show_value(dialog, DLGVARS_INITIAL, &value);
    eval_free_value(&value);
    if (category >= DLGVARS_LIBRARY_BASE) {
      pwin_set_text(dlgvars_item(dialog, DLGVARS_CURRENT), "");
      // The current field of a library variable is blank, so a mark left from the variable shown
      // before must not raise the question about a cut value.
      g_dlgvars.truncated[1] = false;
    } else {
      ScriptValue current{};
      exvar_get_variable_value(ndworld_node(world, 1), id, 0, &current);
      dlgvars_show_value(dialog, DLGVARS_CURRENT, &current);
      eval_free_value(&current);
    }
    std::string description;
    if (const MemHandle text = var_get_description(file, id)) {
      const auto* chars = static_cast<const char*>(pmem_address(text));
      // Bounded by the block's size, so a description without a terminating zero is not read past
      // its end.
      description.assign(chars, strnlen(chars, pmem_size(text)));
      pmem_free(text);
    }
    pwin_set_text(dlgvars_item(dialog, DLGVARS_DESCRIPTION), description.c_str());
    dlgvars_add_references(references, kDlgvarsReferenceKind, world, id);
    // Both lists are added one after the other, so an icon found under both ids appears twice.
    if (id == kDlgvarsIconId) dlgvars_add_references(references, kDlgvarsReferenceKind, world, kDlgvarsIconIdAlias);
  }
  const bool renamable = id && !system;
  pwin_enable(dlgvars_item(dialog, DLGVARS_RENAME), renamable);
  // A variable that is still referred to cannot be deleted. The count is right only because the
  // references were added above.
  pwin_enable(dlgvars_item(dialog, DLGVARS_DELETE),
              renamable && pwin_send(references, PCTL_LB_GETCOUNT, 0, 0) == 0);
  // Stays off until the reference list sends a notice, as filling it selects nothing.
  pwin_enable(dlgvars_item(dialog, DLGVARS_SHOW_ICON), false);
  pwin_enable(dlgvars_item(dialog, DLGVARS_PASTE), id && dlgvars_paste_target(dialog));
  for (int32_t field : {DLGVARS_INITIAL, DLGVARS_CURRENT, DLGVARS_DESCRIPTION}) {
    pwin_enable(dlgvars_item(dialog, field), id != 0);
  }
  if (id) {
    // System variables are read-only throughout. Library variables allow the initial value and
    // description to be edited, and only category 0 allows the current value too.
    pwin_send(dlgvars_item(dialog, DLGVARS_DESCRIPTION), PCTL_EM_SETREADONLY, system ? 1 : 0, 0);
    pwin_send(dlgvars_item(dialog, DLGVARS_INITIAL), PCTL_EM_SETREADONLY, system ? 1 : 0, 0);
    pwin_send(dlgvars_item(dialog, DLGVARS_CURRENT), PCTL_EM_SETREADONLY, category != 0 ? 1 : 0, 0);
  }
}

// Finds the dialog that a name would be pasted into: the nearest suitable window behind this one.
// Windows without a kind, hidden ones, and the variables and functions windows are passed over.
// The first window left decides, so if it is not a framework dialog last focused on an entry
// field, the answer is 0 and nothing further back is tried.
WindowId dlgvars_paste_target(WindowId dialog) {
  const WindowId parent = pwin_get_parent(dialog);
  // A child dialog is compared with its siblings, a top-level one with the other top-level
  // windows, in both cases from front to back.
  const std::vector<WindowId> order = parent ? pwin_children(parent) : pwin_top_level_z_order();
  bool behind = false;
  for (WindowId w : order) {
    if (!behind) {
      behind = w == dialog;
      continue;
    }
    const int16_t kind = wnd_get_kind(w);
    if (kind == 0 || !pwin_is_visible(w)) continue;
    if (kind == DLGVARS_DIALOG || kind == WND_KIND_FUNCTIONS) continue;
    if (kind >= WND_KIND_FRAMEWORK_FIRST && kind <= WND_KIND_FRAMEWORK_LAST && dlgvars_is_paste_dialog(w)) return w;
    return 0;
  }
  return 0;
}

void dlgvars_paste(WindowId dialog, const char* text) {
  // Found before the dialog may close below, because the search starts from the dialog's own place
  // in the order.
  const WindowId target = dlgvars_paste_target(dialog);
  if (!target || !text) return;
  const size_t length = std::strlen(text);
  // Clipboard data must be in a movable block.
  MemHandle block = pmem_alloc(length + 1, PMEM_MOVABLE);
  if (!block) return;
  std::memcpy(pmem_address(block), text, length + 1);
  if (!pclip_open(dialog)) {
    pmem_free(block);
    return;
  }
  pclip_empty();
  // Once the clipboard accepts the block it owns it, so it is freed here only on failure.
  if (!pclip_set_data(PCLIP_TEXT, block)) pmem_free(block);
  pclip_close();
  if (pinput_key_down(VK_MENU)) dlg_close_modeless(dialog, DLG_ID_OK);
  // Checked again because closing the dialog may have had effects on other windows.
  if (pwin_is_window(target)) dlg_edit_command(target, 204);
}

// World goes in the upper 16 bits and preset in the lower: world 2 with preset 300 gives 131372. A
// preset is a variable that already exists and is to be completed; 0 means a wholly new one.
int32_t dlgvars_new_variable(int32_t world, int32_t preset) {
  return dlg_run_modal(DLGVARS_NEW_DIALOG, world << 16 | (preset & 0xFFFF), 0, nullptr);
}

// Brings an open variables dialog to the given variable; without one the saved state is left
// alone. Only the upper half of file_context, the world, is used.
void dlgvars_refresh(int32_t file_context, int32_t id) {
  const WindowId dialog = wnd_find_kind(static_cast<int16_t>(DLGVARS_DIALOG));
  if (!dialog) return;
  const int32_t world = file_context >> 16;
  int32_t category = 0;
  if (world != dlgvars_current_world()) {
    // A world that is neither the piece nor a known library falls back to category 0.
    const int32_t n = cllibs_find_library_by_world(world);
    if (n) category = DLGVARS_LIBRARY_BASE + n;
  }
  g_dlgvars.category = category;
  g_dlgvars.selected = id;
  dlgvars_select_data(dlgvars_item(dialog, DLGVARS_CATEGORY), category, true);
  dlgvars_fill_list(dialog);
  dlgvars_show_fields(dialog);
}

// Otherwise the saved category would go on naming a library that is gone. An open dialog is not
// refilled here.
void dlgvars_library_closed(int32_t n) {
  if (g_dlgvars.category == DLGVARS_LIBRARY_BASE + n) g_dlgvars.category = DLGVARS_GENERAL;
}

int32_t dlgvars_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      // The table is patched before it is copied, so the dialog starts on the category last used.
      g_dlgvars_items[0].value = static_cast<int16_t>(g_dlgvars.category);
      block->pointer = mem32_new_locked_copy(g_dlgvars_items, sizeof g_dlgvars_items);
      return 1;
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_LOADED: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      // Default handling comes first, then dlgvars_loaded adds its entries and makes its selection
      // on top.
      const int32_t loaded = dlg_default_handler(message, block, data ? data->items : nullptr);
      dlgvars_loaded(dialog);
      return loaded;
    }
    // The reference list shows icon titles, so a changed title means filling it again.
    case DLG_MSG_TITLE_CHANGED: dlgvars_show_fields(dialog); return 0;
    case DLG_MSG_NOTIFY: break;
    default: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      return dlg_default_handler(message, block, data ? data->items : nullptr);
    }
  }
  const int32_t code = block->code;
  switch (block->control) {
    case DLGVARS_CATEGORY: {
      if (code != DLG_CODE_CHANGED) return 0;
      const WindowId box = dlgvars_item(dialog, DLGVARS_CATEGORY);
      const int32_t index = pwin_send(box, PCTL_CB_GETCURSEL, 0, 0);
      if (index < 0) return 0;
      const int32_t value = pwin_send(box, PCTL_CB_GETITEMDATA, static_cast<uint32_t>(index), 0);
      if (value == g_dlgvars.category) return 0;
      g_dlgvars.category = value;
      // Ids belong to one file, so the old selection would mean another variable in the new
      // category.
      g_dlgvars.selected = 0;
      dlgvars_fill_list(dialog);
      dlgvars_show_fields(dialog);
      return 0;
    }
    case DLGVARS_LIST:
      if (code == DLG_CODE_CHANGED) {
        const VarId id = dlgvars_selected_in_list(dialog);
        // A notice for the variable already shown must not rewrite fields or rebuild its
        // references.
        if (id != g_dlgvars.selected) {
          g_dlgvars.selected = id;
          dlgvars_show_fields(dialog);
        }
      } else if (code == DLG_CODE_DBLCLK && pwin_is_enabled(dlgvars_item(dialog, DLGVARS_PASTE))) {
        dlgvars_paste(dialog, dlgvars_selected_name(dialog).c_str());
      }
      return 0;
    case DLGVARS_REFERENCES:
      // Any notice from the list turns the button on; dlgvars_show_icon does nothing when no entry
      // is selected.
      pwin_enable(dlgvars_item(dialog, DLGVARS_SHOW_ICON), true);
      if (code == DLG_CODE_DBLCLK) dlgvars_show_icon(dialog);
      return 0;
    case DLGVARS_SHOW_ICON: dlgvars_show_icon(dialog); return 0;
    case DLGVARS_INITIAL:
    case DLGVARS_CURRENT:
    case DLGVARS_DESCRIPTION: dlgvars_edit_notice(dialog, block->control, code); return 0;
    case DLGVARS_NEW:
      dlgvars_new_variable(dlgvars_category_world(g_dlgvars.category), 0);
      return 0;
    case DLGVARS_RENAME: {
      const VarId id = dlgvars_selected_in_list(dialog);
      if (id) {
        dlg_run_modal(DLGVARS_RENAME_DIALOG, dlgvars_category_world(g_dlgvars.category) << 16 | id, 0, nullptr);
      }
      return 0;
    }
    case DLGVARS_DELETE: {
      const VarId id = dlgvars_selected_in_list(dialog);
      // The button's state carries the rules set in dlgvars_show_fields: not a system variable,
      // and no references.
      if (!id || !pwin_is_enabled(dlgvars_item(dialog, DLGVARS_DELETE))) return 0;
      int32_t error = 0;
      var_delete_variable(0, &error, static_cast<uint32_t>(dlgvars_category_world(g_dlgvars.category)), id);
      // Cleared before the refill, which would otherwise look for the deleted id.
      g_dlgvars.selected = 0;
      dlgvars_fill_list(dialog);
      dlgvars_show_fields(dialog);
      return 0;
    }
    case DLGVARS_PASTE: dlgvars_paste(dialog, dlgvars_selected_name(dialog).c_str()); return 0;
    default: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      return dlg_default_handler(message, block, data ? data->items : nullptr);
    }
  }
}

// ---- New Variable and Rename Variable ----------------------------------------

namespace {

// Reads at most 41 characters; the name rules are applied to what is left.
std::string dlgvars_read_name(WindowId dialog) {
  std::string name = pwin_get_text(pwin_get_item(dialog, kDlgvarsNewName));
  if (name.size() > static_cast<size_t>(kDlgvarsNameRead)) name.resize(kDlgvarsNameRead);
  return name;
}

// OK of New Variable: true when the dialog may close.
bool dlgvars_new_ok(WindowId dialog, int32_t context) {
  const int32_t world = context >> 16;
  const auto file = static_cast<uint32_t>(world);
  const auto preset = static_cast<VarId>(context & 0xFFFF);
  std::string name = dlgvars_read_name(dialog);
  std::vector<char> text(name.begin(), name.end());
  text.push_back(0);
  // Uniqueness is not asked for here because a preset may keep its own name; the lookup below
  // sorts that out using the trimmed text.
  if (dlgvars_check_name(file, text.data(), false, true) != 0) return false;
  const VarId found = var_find_variable(file, text.data());
  VarId id = preset;
  // With a preset whose name was left alone, the lookup finds the preset itself and its id is
  // kept. In any other case a found variable is a clash, and a new one is defined.
  if (!preset || found != preset) {
    if (found) {
      message_alert(DLGVARS_NAME_ALERT, DLGVARS_NAME_EXISTS);
      return false;
    }
    int32_t error = 0;
    id = var_define_variable(0, &error, file, text.data());
    if (!id) {
      message_alert(DLGVARS_NAME_ALERT, DLGVARS_NAME_NO_SPACE);
      return false;
    }
    // The preset goes only after its replacement exists, so a failed definition leaves it in
    // place.
    if (preset) var_delete_variable(0, nullptr, file, preset);
  }
  exvar_adopt_temporary(ndworld_node(world, 1), id);
  ScriptValue value{};
  dlgvars_text_value(pwin_get_text(pwin_get_item(dialog, kDlgvarsNewValue)).c_str(), &value);
  var_set_initial_value(file, id, &value);
  eval_free_value(&value);
  const std::string description = pwin_get_text(pwin_get_item(dialog, kDlgvarsNewDescription));
  // An empty description is not stored, and lack of memory for one does not stop the variable from
  // being made.
  if (!description.empty()) {
    if (MemHandle block = pmem_alloc(description.size() + 1, PMEM_MOVABLE)) {
      std::memcpy(pmem_address(block), description.c_str(), description.size() + 1);
      var_set_description(file, id, block);
      pmem_free(block);
    }
  }
  dlgvars_refresh(world << 16 | 1, id);
  return true;
}

// OK is the default button except while the description field has the focus. The last argument
// makes the button redraw at once.
void dlgvars_set_default(WindowId dialog, bool ok_default) {
  const WindowId ok = pwin_get_item(dialog, DLG_ID_OK);
  pwin_send(ok, PCTL_BM_SETSTYLE, ok_default ? PCTL_BS_DEFPUSHBUTTON : PCTL_BS_PUSHBUTTON, 1);
}

}  // namespace

int32_t dlgvars_new_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t world = block->context >> 16;
  const auto preset = static_cast<VarId>(block->context & 0xFFFF);
  switch (message) {
    case DLG_MSG_LOADED: {
      char name[VAR_NAME_SIZE] = {};
      if (preset) var_get_variable_name(static_cast<uint32_t>(world), preset, name, sizeof name);
      pwin_set_text(pwin_get_item(dialog, kDlgvarsNewName), name);
      // OK needs a name, so without a preset it starts disabled and follows the name field from
      // then on.
      pwin_enable(pwin_get_item(dialog, DLG_ID_OK), name[0] != 0);
      return 1;
    }
    case DLG_MSG_VALIDATE:
      if (block->control != DLG_ID_OK) return 1;
      // Returning 0 keeps the dialog open after a refusal, with what was typed still there.
      return dlgvars_new_ok(dialog, block->context) ? 1 : 0;
    case DLG_MSG_NOTIFY:
      if (block->control == kDlgvarsNewName && block->code == DLG_CODE_CHANGED) {
        const bool filled = !pwin_get_text(pwin_get_item(dialog, kDlgvarsNewName)).empty();
        pwin_enable(pwin_get_item(dialog, DLG_ID_OK), filled);
        if (filled) dlgvars_set_default(dialog, true);
        return 0;
      }
      if (block->control == kDlgvarsNewDescription) {
        if (block->code == DLG_CODE_FOCUS) dlgvars_set_default(dialog, false);
        else if (block->code == DLG_CODE_BLUR) dlgvars_set_default(dialog, true);
        return 0;
      }
      // Cancelling also removes the preset variable, which existed before the dialog opened.
      if (block->control == DLG_ID_CANCEL && preset) var_delete_variable(0, nullptr, static_cast<uint32_t>(world), preset);
      return dlg_default_handler(message, block, nullptr);
    default: return dlg_default_handler(message, block, nullptr);
  }
}

int32_t dlgvars_rename_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t world = block->context >> 16;
  const auto file = static_cast<uint32_t>(world);
  const auto id = static_cast<VarId>(block->context & 0xFFFF);
  switch (message) {
    case DLG_MSG_LOADED: {
      char name[VAR_NAME_SIZE] = {};
      // Accepts ids from 1 to VAR_MAX_USER - 1 that have a name; for others it returns 0 and fills
      // in nothing.
      if (id <= 0 || id >= VAR_MAX_USER || !var_get_variable_name(file, id, name, sizeof name) || !name[0]) return 0;
      pwin_set_text(pwin_get_item(dialog, kDlgvarsNewName), name);
      return 1;
    }
    case DLG_MSG_VALIDATE: {
      if (block->control != DLG_ID_OK) return 1;
      std::string name = dlgvars_read_name(dialog);
      std::vector<char> text(name.begin(), name.end());
      text.push_back(0);
      if (dlgvars_check_name(file, text.data(), false, true) != 0) return 0;
      const VarId found = var_find_variable(file, text.data());
      // Finding the variable itself is no clash, so OK with the name unchanged goes through.
      if (found && found != id) {
        message_alert(DLGVARS_NAME_ALERT, DLGVARS_NAME_EXISTS);
        return 0;
      }
      // A nonzero result means that the rename failed; the dialog then stays open.
      if (var_rename_variable(file, id, text.data()) != 0) return 0;
      dlgvars_refresh(world << 16 | 1, id);
      return 1;
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}
