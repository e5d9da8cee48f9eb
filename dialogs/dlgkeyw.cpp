// Keyword lists and the Keywords dialog.
#include "dialogs/dlgkeyw.h"

#include <cstring>

#include "platform/pcp1252.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "flowline/maputil.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pctl.h"
#include "platform/pwin.h"
#include "platform/pmem.h"

// Reads, edits and writes the keyword lists of icons and runs the modal dialog around them. Stored
// bytes become a vector of words, the dialog works on one such vector in the shared g_dlgkeyw, and
// storing joins it into bytes again. dlgkeyw_run leaves the icon in that state before the dialog
// starts, since the handler picks it up on loading. Notifications then pass from dlgkeyw_handler
// to dlgkeyw_command, which changes the vector, marks it changed and brings the list box and
// buttons into line. Changed words are written when another icon is loaded for editing or when
// Done is clicked.
std::vector<std::string> dlgkeyw_parse_list(const char* data, int32_t length) {
  std::vector<std::string> out;
  if (!data || length <= 0) return out;
  // Only what ends at a zero within the length counts.
  int32_t end = length;
  while (end > 0 && data[end - 1] != '\0') --end;
  int32_t at = 0;
  while (at < end) {
    // With end trimmed to the last zero, strlen cannot run past the data. For the 4 bytes "ab\0c",
    // end is 3, so "ab" is kept and the unterminated "c" is dropped.
    const auto n = static_cast<int32_t>(std::strlen(data + at));
    // An empty string is skipped and does not stop the loop, so words behind one are still read.
    if (n > 0) out.emplace_back(data + at, static_cast<size_t>(n));
    at += n + 1;
  }
  return out;
}

// Linear search that answers with the first match, 0-based; callers use the index directly for
// erasing.
int32_t dlgkeyw_index_of(const std::vector<std::string>& words, const std::string& word) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (pcp1252_equal_nocase(words[i], word)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t dlgkeyw_find_keyword(const char* data, int32_t length, const char* keyword) {
  if (!keyword || !*keyword) return -1;
  // Adding 1 turns the 0-based index into a position and the -1 of a miss into 0.
  return dlgkeyw_index_of(dlgkeyw_parse_list(data, length), keyword) + 1;
}

// Walks the raw bytes, because the answer is a byte offset that the parsed vector no longer has.
// In "ab\0cde\0\0" keyword 2 gives offset 3. On every -1 return out is left untouched.
int32_t dlgkeyw_copy_keyword(const char* data, int32_t length, int32_t n, char* out, int32_t size) {
  if (!data || n < 1 || size <= 0) return -1;
  int32_t end = length;
  while (end > 0 && data[end - 1] != '\0') --end;
  int32_t at = 0;
  for (int32_t k = 1; at < end; ++k) {
    const auto len = static_cast<int32_t>(std::strlen(data + at));
    // Unlike dlgkeyw_parse_list, this walk ends at the first empty string.
    if (len == 0) return -1;  // the closing empty string
    if (k == n) {
      // The ending zero needs room too: a keyword of 5 characters takes a size of at least 6.
      if (len >= size) return -1;
      std::memcpy(out, data + at, static_cast<size_t>(len) + 1);
      return at;
    }
    at += len + 1;
  }
  return -1;
}

std::vector<std::string> dlgkeyw_read_icon(NodeId icon) {
  int32_t length = 0;
  const MemHandle item = hypertxt_read_index_item(icon, &length, DLGKEYW_INDEX_ITEM);
  if (!item) return {};
  // The words are copied into strings of their own, so they outlive the item that is freed below.
  std::vector<std::string> out;
  {
    PmemLock lock(item);
    const auto size = static_cast<int32_t>(pmem_size(item));
    // The smaller of the reported length and the real block size bounds the read. A failed lock
    // leaves the result empty.
    if (lock) out = dlgkeyw_parse_list(reinterpret_cast<const char*>(lock.data()), length < size ? length : size);
  }
  // The inner block has ended the lock by now, so the item is not freed while locked.
  pmem_free(item);
  return out;
}

// Writes each word with its zero and then one more zero: {"ab", "c"} becomes the 6 bytes
// "ab\0c\0\0". The words must hold no empty string, as that would look like the closing one.
bool dlgkeyw_store_icon(NodeId icon, const std::vector<std::string>& words) {
  if (words.empty()) return hypertxt_clear_index_item(icon, DLGKEYW_INDEX_ITEM);
  std::string bytes;
  for (const std::string& w : words) bytes.append(w).push_back('\0');
  bytes.push_back('\0');
  return hypertxt_write_index_item(icon, bytes.data(), static_cast<int32_t>(bytes.size()), DLGKEYW_INDEX_ITEM);
}

// The length limit counts from the start of typed, not of the word. After 9 leading blanks a word
// can have at most 400 characters, since 409 is the limit in all. A word of that size still fits
// the buffers of DLGKEYW_FIELD_BYTES with its ending zero.
std::string dlgkeyw_first_word(const char* typed) {
  if (!typed) return {};
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* p = typed;
  while (*p && white(*p)) ++p;
  const char* e = p;
  while (*e && !white(*e) && e - typed < DLGKEYW_FIELD_BYTES - 1) ++e;
  return std::string(p, static_cast<size_t>(e - p));
}

// Refusing empty words and case-insensitive duplicates here is what keeps an edited list valid.
// When "Door" is present, "door" is refused and the first spelling stays.
bool dlgkeyw_add_unique(std::vector<std::string>* words, const std::string& word) {
  if (word.empty() || dlgkeyw_index_of(*words, word) >= 0) return false;
  words->push_back(word);
  return true;
}

// ---- the dialog ----------------------------------------------------------------

namespace {

// One instance serves the handler and all helpers, so only one Keywords dialog can be open at a
// time. It lives on between openings, and loading has to reset what must not carry over.
struct DlgkeywState {
  int32_t world = 1;
  // Set by the edits in dlgkeyw_command and cleared by dlgkeyw_load; it decides whether the words
  // get stored.
  int32_t changed = 0;
  std::vector<std::string> words;
  // The icon that words belongs to, 0 for none. It changes only after the old icon's words have
  // been dealt with.
  NodeId edited = 0;
  // The icon the dialog was opened for; read once, on loading.
  NodeId context = 0;
};
DlgkeywState g_dlgkeyw;

// Icon types of list 10 in order: value and text.
struct DlgkeywType {
  // Kept as item data of the row and compared with node_get_type; 0 lets every type through.
  int32_t value;
  const char* text;
};
// The handler finds rows by value, so the order is free except for the first entry: row 1 is the
// fallback selection and should stay "Entire file".
constexpr DlgkeywType kDlgkeywTypes[] = {{0, "Entire file"}, {1, "Display"},    {2, "Motion"},    {3, "Erase"},
                                         {7, "Wait"},        {13, "Navigate"},  {12, "Framework"}, {5, "Decision"},
                                         {4, "Interaction"}, {8, "Calculate"},  {6, "Map"},       {9, "Movie"},
                                         {10, "Sound"},      {11, "Video"}};

std::string dlgkeyw_title(NodeId icon) {
  char title[TITLE_MAX_LENGTH + 1] = {};
  title_get_title(icon, title, sizeof title);
  return title[0] ? std::string(title) : std::string(DLGKEYW_UNTITLED);
}

// No selection gives 0, the same as "Entire file".
int32_t dlgkeyw_filter(WindowId dialog) {
  const int32_t position = dlg_list_get_selection(dialog, DLGKEYW_TYPE);
  return position ? dlg_list_get_data(dialog, DLGKEYW_TYPE, position) : 0;
}

NodeId dlgkeyw_selected_icon(WindowId dialog) {
  const int32_t position = dlg_list_get_selection(dialog, DLGKEYW_ICONS);
  return position ? static_cast<NodeId>(dlg_list_get_data(dialog, DLGKEYW_ICONS, position)) : 0;
}

// Returns 1-based positions in ascending order, ready for the dlg_list functions, while the
// control itself counts from 0. Removing rows relies on this order.
std::vector<int32_t> dlgkeyw_selected_rows(WindowId dialog, int32_t id) {
  std::vector<int32_t> rows;
  const WindowId list = pwin_get_item(dialog, id);
  const int32_t count = pwin_send(list, PCTL_LB_GETCOUNT, 0, 0);
  for (int32_t i = 0; i < count; ++i) {
    if (pwin_send(list, PCTL_LB_GETSEL, static_cast<uint32_t>(i), 0) > 0) rows.push_back(i + 1);
  }
  return rows;
}

std::string dlgkeyw_row_text(WindowId dialog, int32_t id, int32_t position) {
  char text[DLGKEYW_FIELD_BYTES] = {};
  dlg_list_get_text(dialog, id, position, text, sizeof text);
  return text;
}

// Rebuilds the rows from the words in memory. This drops the selection, so the buttons need
// dlgkeyw_enable afterwards.
void dlgkeyw_fill_own(WindowId dialog) {
  dlg_list_clear(dialog, DLGKEYW_LIST);
  for (const std::string& w : g_dlgkeyw.words) dlg_list_add(dialog, DLGKEYW_LIST, w.c_str(), 0);
}

bool dlgkeyw_nested_allowed(NodeId icon) {
  const int32_t type = icon ? node_get_type(icon) : 0;
  return type == NODE_INTERACTION || type == NODE_DECISION || type == NODE_MAP || type == NODE_FRAMEWORK;
}

// Shows the words of the icon selected in the icon list, not of the edited one. It must run after
// each change of that selection or of the nested box.
void dlgkeyw_fill_others(WindowId dialog) {
  dlg_list_clear(dialog, DLGKEYW_OTHER_WORDS);
  const NodeId icon = dlgkeyw_selected_icon(dialog);
  const bool nested = dlgkeyw_nested_allowed(icon);
  dlg_enable_item(dialog, DLGKEYW_NESTED, nested ? 1 : 0);
  dlg_enable_item(dialog, DLGKEYW_EDIT, icon ? 1 : 0);
  // The list is already cleared and both controls disabled here, so no words of an earlier icon
  // remain.
  if (!icon) return;
  std::vector<std::string> found;
  for (const std::string& w : dlgkeyw_read_icon(icon)) dlgkeyw_add_unique(&found, w);
  // The box can stay checked while disabled, so the icon's type has to be tested as well.
  if (nested && dlg_get_check(dialog, DLGKEYW_NESTED)) {
    // The callback captures nothing and reaches the result through the data pointer.
    // dlgkeyw_add_unique lists a word once even if several icons use it.
    node_walk(
        icon, 1,
        [](NodeId n, void* data) {
          for (const std::string& w : dlgkeyw_read_icon(n)) dlgkeyw_add_unique(static_cast<std::vector<std::string>*>(data), w);
          return 1;
        },
        &found);
  }
  for (const std::string& w : found) dlg_list_add(dialog, DLGKEYW_OTHER_WORDS, w.c_str(), 0);
}

// Carries the dialog and the filter through node_walk's single data pointer; the filter is read
// once, before the walk.
struct DlgkeywFill {
  WindowId dialog;
  int32_t filter;
};

void dlgkeyw_fill_icons(WindowId dialog) {
  dlg_list_clear(dialog, DLGKEYW_ICONS);
  DlgkeywFill fill{dialog, dlgkeyw_filter(dialog)};
  node_walk(
      ndworld_node(g_dlgkeyw.world, NODE_ROOT), 1,
      [](NodeId n, void* data) {
        const auto* f = static_cast<const DlgkeywFill*>(data);
        if (f->filter == 0 || node_get_type(n) == f->filter) {
          // The node id travels as item data, which is how dlgkeyw_selected_icon gets back from a
          // row to its icon.
          dlg_list_add(f->dialog, DLGKEYW_ICONS, dlgkeyw_title(n).c_str(), static_cast<int32_t>(n));
        }
        return 1;
      },
      &fill);
  // When no icon passed the filter, row 1 does not exist and nothing is selected;
  // dlgkeyw_fill_others then empties its list too.
  dlg_list_select(dialog, DLGKEYW_ICONS, 1);
  dlgkeyw_fill_others(dialog);
}

void dlgkeyw_store() {
  if (g_dlgkeyw.edited) dlgkeyw_store_icon(g_dlgkeyw.edited, g_dlgkeyw.words);
}

void dlgkeyw_load(WindowId dialog, NodeId icon) {
  // Pending edits go to the old icon before its words are replaced. Loading the same icon again
  // stores nothing and rereads the list, which discards unsaved edits.
  if (g_dlgkeyw.edited && g_dlgkeyw.edited != icon && g_dlgkeyw.changed) dlgkeyw_store();
  g_dlgkeyw.words = icon ? dlgkeyw_read_icon(icon) : std::vector<std::string>{};
  g_dlgkeyw.changed = 0;
  dlgkeyw_fill_own(dialog);
  dlg_set_item_text(dialog, DLGKEYW_TITLE, icon ? dlgkeyw_title(icon).c_str() : "");
  dlg_invalidate_item(dialog, DLGKEYW_GLYPH, 1);
  g_dlgkeyw.edited = icon;
}

// Sets the buttons from the focus, the typed text and the selected rows, so it has to run after
// any of these change.
void dlgkeyw_enable(WindowId dialog) {
  const int32_t focus = dlg_get_focus_item_id(dialog);
  const int32_t selected = static_cast<int32_t>(dlgkeyw_selected_rows(dialog, DLGKEYW_LIST).size());
  // While the focus is in one of the lists about other icons, the buttons that change the edited
  // list are off.
  if (focus == DLGKEYW_OTHER_WORDS || focus == DLGKEYW_ICONS) {
    dlg_enable_item(dialog, DLGKEYW_ADD, 0);
    dlg_enable_item(dialog, DLGKEYW_MODIFY, 0);
    dlg_enable_item(dialog, DLGKEYW_REMOVE, 0);
    dlg_enable_item(dialog, DLGKEYW_SELECT_ALL, focus == DLGKEYW_OTHER_WORDS ? 1 : 0);
  } else {
    char typed[DLGKEYW_FIELD_BYTES] = {};
    dlg_get_item_text(dialog, DLGKEYW_FIELD, typed, sizeof typed);
    // Tests the first word, not the raw text, so a field of blanks alone does not enable Add.
    const bool add = g_dlgkeyw.edited && !dlgkeyw_first_word(typed).empty();
    dlg_enable_item(dialog, DLGKEYW_ADD, add ? 1 : 0);
    dlg_enable_item(dialog, DLGKEYW_MODIFY, add && selected == 1 ? 1 : 0);
    dlg_enable_item(dialog, DLGKEYW_REMOVE, g_dlgkeyw.edited && selected > 0 ? 1 : 0);
    dlg_enable_item(dialog, DLGKEYW_SELECT_ALL, focus == DLGKEYW_LIST ? 1 : 0);
    // With a word typed, the default button is Modify if exactly one row is selected and Add if
    // none or several are. Without a word there is no default.
    dlg_set_default_button(dialog, !add ? 0 : selected == 1 ? DLGKEYW_MODIFY : DLGKEYW_ADD);
  }
  dlg_enable_item(dialog, DLGKEYW_EDIT, dlgkeyw_selected_icon(dialog) ? 1 : 0);
  dlg_enable_item(dialog, DLGKEYW_COPY, dlgkeyw_selected_rows(dialog, DLGKEYW_OTHER_WORDS).empty() ? 0 : 1);
}

// The buttons are set after the refill because that removed the row selection. Selecting the whole
// field lets the next typed word replace this one.
void dlgkeyw_after_edit(WindowId dialog) {
  dlgkeyw_fill_own(dialog);
  g_dlgkeyw.changed = 1;
  dlgkeyw_enable(dialog);
  dlg_select_item_text(dialog, DLGKEYW_FIELD, 0, -1);
  dlg_focus_item(dialog, DLGKEYW_FIELD);
}

std::string dlgkeyw_typed(WindowId dialog) {
  char typed[DLGKEYW_FIELD_BYTES] = {};
  dlg_get_item_text(dialog, DLGKEYW_FIELD, typed, sizeof typed);
  return dlgkeyw_first_word(typed);
}

void dlgkeyw_command(WindowId dialog, int32_t control, int32_t code) {
  switch (control) {
    case DLGKEYW_ADD:
      // A refused duplicate still marks the list as changed, which at most causes the same words
      // to be stored again.
      dlgkeyw_add_unique(&g_dlgkeyw.words, dlgkeyw_typed(dialog));
      dlgkeyw_after_edit(dialog);
      return;
    case DLGKEYW_MODIFY: {
      const std::string word = dlgkeyw_typed(dialog);
      const std::vector<int32_t> rows = dlgkeyw_selected_rows(dialog, DLGKEYW_LIST);
      if (word.empty() || rows.size() != 1) return;
      // Looked up by text, because a sorting list box may show the words in another order than the
      // vector.
      const int32_t at = dlgkeyw_index_of(g_dlgkeyw.words, dlgkeyw_row_text(dialog, DLGKEYW_LIST, rows[0]));
      // The old word must go first. Otherwise changing "door" to "Door" would be refused as a
      // duplicate. The new word lands at the end of the vector.
      if (at >= 0) g_dlgkeyw.words.erase(g_dlgkeyw.words.begin() + at);
      dlgkeyw_add_unique(&g_dlgkeyw.words, word);
      dlgkeyw_after_edit(dialog);
      return;
    }
    case DLGKEYW_REMOVE: {
      const std::vector<int32_t> rows = dlgkeyw_selected_rows(dialog, DLGKEYW_LIST);
      // From the last row up, since each deletion moves later rows. With rows 2 and 4 selected,
      // deleting 2 first would turn 4 into 3.
      for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        const int32_t at = dlgkeyw_index_of(g_dlgkeyw.words, dlgkeyw_row_text(dialog, DLGKEYW_LIST, *r));
        if (at >= 0) g_dlgkeyw.words.erase(g_dlgkeyw.words.begin() + at);
        dlg_list_delete(dialog, DLGKEYW_LIST, *r);
      }
      const bool any = dlg_list_count(dialog, DLGKEYW_LIST) > 0;
      // The first remaining word is selected and shown in the field, so the field does not keep a
      // removed word.
      if (any) dlg_list_select(dialog, DLGKEYW_LIST, 1);
      dlg_set_item_text(dialog, DLGKEYW_FIELD, any ? dlgkeyw_row_text(dialog, DLGKEYW_LIST, 1).c_str() : "");
      g_dlgkeyw.changed = 1;
      dlgkeyw_enable(dialog);
      return;
    }
    case DLGKEYW_COPY:
      for (int32_t row : dlgkeyw_selected_rows(dialog, DLGKEYW_OTHER_WORDS)) {
        // Words the edited icon already has are skipped, whatever their letter case.
        dlgkeyw_add_unique(&g_dlgkeyw.words, dlgkeyw_row_text(dialog, DLGKEYW_OTHER_WORDS, row));
      }
      dlgkeyw_fill_own(dialog);
      g_dlgkeyw.changed = 1;
      dlgkeyw_enable(dialog);
      return;
    case DLGKEYW_SELECT_ALL: {
      const int32_t id = dlg_get_focus_item_id(dialog) == DLGKEYW_OTHER_WORDS ? DLGKEYW_OTHER_WORDS : DLGKEYW_LIST;
      // Index -1 addresses all rows at once.
      pwin_send(pwin_get_item(dialog, id), PCTL_LB_SETSEL, 1, -1);
      dlgkeyw_enable(dialog);
      return;
    }
    case DLGKEYW_EDIT: {
      const NodeId icon = dlgkeyw_selected_icon(dialog);
      // Choosing the icon already being edited is ignored, as loading it again would lose its
      // unsaved edits.
      if (icon && icon != g_dlgkeyw.edited) dlgkeyw_load(dialog, icon);
      dlgkeyw_enable(dialog);
      return;
    }
    case DLGKEYW_LIST:
      if (code == DLG_CODE_CHANGED) {
        const std::vector<int32_t> rows = dlgkeyw_selected_rows(dialog, DLGKEYW_LIST);
        // With several rows selected, the field shows the topmost one.
        if (!rows.empty()) dlg_set_item_text(dialog, DLGKEYW_FIELD, dlgkeyw_row_text(dialog, DLGKEYW_LIST, rows[0]).c_str());
      }
      dlgkeyw_enable(dialog);
      return;
    case DLGKEYW_OTHER_WORDS:
      if (code == DLG_CODE_DBLCLK) {
        // A double click acts as the Copy button for the rows selected at that moment.
        dlgkeyw_command(dialog, DLGKEYW_COPY, DLG_CODE_CLICKED);
        return;
      }
      dlgkeyw_enable(dialog);
      return;
    case DLGKEYW_TYPE:
      if (code == DLG_CODE_CHANGED) dlgkeyw_fill_icons(dialog);
      dlgkeyw_enable(dialog);
      return;
    case DLGKEYW_ICONS:
      if (code == DLG_CODE_CHANGED) dlgkeyw_fill_others(dialog);
      dlgkeyw_enable(dialog);
      return;
    case DLGKEYW_NESTED:
      dlgkeyw_fill_others(dialog);
      return;
    default: dlgkeyw_enable(dialog); return;
  }
}

}  // namespace

NodeId dlgkeyw_edited_icon() { return g_dlgkeyw.edited; }

int32_t dlgkeyw_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_KIND: return DLG_KIND_BLOCKING;
    case DLG_MSG_LOADED: {
      const NodeId icon = g_dlgkeyw.context;
      g_dlgkeyw.world = icon ? ndworld_node_world(icon) : 1;
      const NodeId root = ndworld_node(g_dlgkeyw.world, NODE_ROOT);
      int32_t filter = node_get_attr(root, DLGKEYW_FILTER_ATTR);
      // A saved filter of 0 stays; any other gives way to the opened icon's type so that the icon
      // appears in the list. With 5 saved and an icon of type 6, the filter becomes 6.
      if (filter != 0 && icon) filter = node_get_type(icon);
      for (const DlgkeywType& t : kDlgkeywTypes) dlg_list_add(dialog, DLGKEYW_TYPE, t.text, t.value);
      const int32_t count = dlg_list_count(dialog, DLGKEYW_TYPE);
      for (int32_t i = 1; i <= count; ++i) {
        if (dlg_list_get_data(dialog, DLGKEYW_TYPE, i) == filter) dlg_list_select(dialog, DLGKEYW_TYPE, i);
      }
      // Reached when no row carries the filter value, for example for an icon type without an
      // entry in the table.
      if (!dlg_list_get_selection(dialog, DLGKEYW_TYPE)) dlg_list_select(dialog, DLGKEYW_TYPE, 1);
      dlg_set_check(dialog, DLGKEYW_NESTED, node_get_attr(root, DLGKEYW_NESTED_ATTR) ? 1 : 0);
      // Both must be reset before dlgkeyw_load. Edits left from a cancelled opening would
      // otherwise make it store the words, emptied on closing, to the earlier icon.
      g_dlgkeyw.edited = 0;
      g_dlgkeyw.changed = 0;
      // Reads the type selection and the nested box, so both are set before it.
      dlgkeyw_fill_icons(dialog);
      dlgkeyw_load(dialog, icon);
      if (dlg_list_count(dialog, DLGKEYW_LIST)) dlg_list_select(dialog, DLGKEYW_LIST, 1);
      // dlgkeyw_fill_icons selected row 1; this moves the selection to the opened icon, and the
      // words of other icons are then filled again to match.
      if (icon) dlg_list_find_data(dialog, DLGKEYW_ICONS, static_cast<int32_t>(icon), 1);
      dlgkeyw_fill_others(dialog);
      dlgkeyw_enable(dialog);
      dlg_focus_item(dialog, DLGKEYW_FIELD);
      return 1;
    }
    case DLG_MSG_NOTIFY: {
      if (block->control == DLGKEYW_GLYPH && block->code == DLG_CODE_DRAW) {
        const auto* draw = static_cast<const DialogDrawItem*>(block->pointer);
        if (g_dlgkeyw.edited) {
          maputil_draw_glyph_centred(draw->dc, g_dlgkeyw.edited, 0, (draw->rect.left + draw->rect.right) / 2,
                                     (draw->rect.top + draw->rect.bottom) / 2, 0);
        }
        return 1;
      }
      if (block->control == DLGKEYW_DONE && block->code == DLG_CODE_CLICKED) {
        if (g_dlgkeyw.changed) dlgkeyw_store();
        // Done continues as OK on a copy, which leaves the caller's block unchanged.
        DialogMessage ok = *block;
        ok.control = DLG_ID_OK;
        return dlg_default_handler(message, &ok, nullptr);
      }
      // These two skip dlgkeyw_command and reach the default handler below.
      if (block->control == DLG_ID_OK || block->control == DLG_ID_CANCEL) break;
      dlgkeyw_command(dialog, block->control, block->code);
      return 0;
    }
    case DLG_MSG_CLOSING:
      // The filter and the nested flag are remembered only on OK; cancelling leaves the attributes
      // as they were.
      if (block->control == DLG_ID_OK) {
        const NodeId root = ndworld_node(g_dlgkeyw.world, NODE_ROOT);
        node_set_attr(root, DLGKEYW_FILTER_ATTR, static_cast<int16_t>(dlgkeyw_filter(dialog)));
        node_set_attr(root, DLGKEYW_NESTED_ATTR, static_cast<int16_t>(dlg_get_check(dialog, DLGKEYW_NESTED)));
      }
      g_dlgkeyw.words.clear();
      break;
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}

int32_t dlgkeyw_run(NodeId icon) {
  // Set before the modal run, because the handler reads it while the dialog loads.
  g_dlgkeyw.context = icon;
  return dlg_run_modal(DLGKEYW_DIALOG, static_cast<int32_t>(icon), 0, nullptr);
}
