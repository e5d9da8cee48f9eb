// The Find/Change dialog.
#include "dialogs/dlgfind.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/curpiece.h"
#include "core/message.h"
#include "core/noderec.h"
#include "core/set.h"
#include "core/str.h"
#include "core/wbs.h"
#include "core/waitcurs.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgkeyw.h"
#include "dialogs/dlglist.h"
#include "dialogs/fndwin.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "engine/exhylk.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "model/ans.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "graphics/fontstk.h"
#include "resources/alertids.h"

namespace {

// Searches the titles, display text, calculations and keywords of icons for a text, shows each
// match in its window and replaces it on request. Control values are copied into one FindSettings,
// dlgfind_begin starts a search from them on one FindState, dlgfind_next_shown steps to a match
// and shows it, and dlgfind_change_match rewrites the text at the match and moves the positions in
// the state. The dialog and Find Again share both objects through g_dlgfind, so settings outlive
// the dialog while a search ends when it closes. A search must be begun again whenever a setting
// that decides the matches changes; new replacement text is handed to the running search instead.
constexpr int32_t kDlgfindCaptionFind = 6834;
constexpr int32_t kDlgfindCaptionNext = 6835;
constexpr int32_t kDlgfindLibPrefix = 7319;
constexpr int32_t kDlgfindTitleChars = 40;
constexpr int32_t kDlgfindFont = 1;

// The settings and state are created together and freed together, so a non-null settings pointer
// stands for both. begun is 1 from a successful fndchg_begin_search to its fndchg_end_search,
// running is 1 while Find or Change All works and keeps their buttons disabled, and can_continue
// gates Find Again. front is the window that was in front before the dialog opened, which the
// scope choices depend on.
struct DlgfindModule {
  FindSettings* settings = nullptr;
  FindState* state = nullptr;
  int32_t depth = 0;
  int32_t match_shown = 0;
  int32_t can_continue = 0;
  int32_t running = 0;
  int32_t begun = 0;
  WindowId front = 0;
  WindowId again_from = 0;
};
DlgfindModule g_dlgfind;

std::string dlgfind_string(int32_t id) {
  char text[128] = {};
  str_load_string(text, sizeof text, id, 0);
  return text;
}

// The start and end icons stay FNDCHG_INVALID until a scope has been resolved; dlgfind_find_again
// tests for that value and refuses to search.
bool dlgfind_ensure() {
  if (!g_dlgfind.settings) {
    g_dlgfind.settings = new FindSettings{};
    g_dlgfind.state = new FindState{};
    g_dlgfind.settings->scope = FNDCHG_SCOPE_FILE;
    g_dlgfind.settings->search_titles = 1;
    g_dlgfind.settings->start_icon = g_dlgfind.settings->end_icon = FNDCHG_INVALID;
  }
  return true;
}

// Clearing begun makes a second call do nothing, so callers need not know whether a search is
// going on.
void dlgfind_end() {
  if (g_dlgfind.begun) fndchg_end_search(g_dlgfind.state, g_dlgfind.settings);
  g_dlgfind.begun = 0;
}

// The old search is ended before the state is overwritten, because fndchg_end_search needs the
// state it was begun with. The fresh state holds no replacement text, so that is set again after
// each successful begin.
void dlgfind_begin() {
  dlgfind_end();
  *g_dlgfind.state = FindState{};
  g_dlgfind.begun = fndchg_begin_search(g_dlgfind.state, g_dlgfind.settings) ? 1 : 0;
  if (g_dlgfind.begun) fndchg_set_change_text(g_dlgfind.state, g_dlgfind.settings);
}

int16_t dlgfind_kind(WindowId window) { return window ? wnd_get_kind(window) : int16_t{0}; }

// The first entry is the whole library when the window is a library, else the whole file, so
// position 1 is a valid choice for every window. The narrower scopes follow only when they have
// something to search: a map window, a placed paste marker, either flag, or a selected icon.
std::vector<DlgfindScopeEntry> dlgfind_scope_entries() {
  std::vector<DlgfindScopeEntry> out;
  const FindSettings& s = *g_dlgfind.settings;
  const int16_t kind = dlgfind_kind(s.window_a);
  char title[TITLE_MAX_LENGTH + 1] = {};
  if (kind == WND_KIND_LIBRARY) {
    title_get_title(maputil_get_window_map_icon(s.window_a), title, sizeof title);
    out.push_back({32, FNDCHG_SCOPE_LIBRARY, dlgfind_string(kDlgfindLibPrefix) + title});
  } else {
    title_get_title(ndworld_node(1, NODE_ROOT), title, sizeof title);
    out.push_back({16, FNDCHG_SCOPE_FILE, std::string(title).substr(0, kDlgfindTitleChars)});
  }
  const bool library = kind == WND_KIND_LIBRARY;
  if (kind == WND_KIND_MAP) out.push_back({2, FNDCHG_SCOPE_MAP, dlgfind_string(6830)});
  if (!library && mark_get_marker_icon(MARK_PASTE) != 0) out.push_back({3, FNDCHG_SCOPE_PASTE, dlgfind_string(6831)});
  // One flag is enough to offer this scope, so whatever resolves it has to cope with the other
  // flag being absent.
  if (!library && (mark_get_marker_icon(MARK_START_FLAG) != 0 || mark_get_marker_icon(MARK_STOP_FLAG) != 0)) {
    out.push_back({4, FNDCHG_SCOPE_FLAGS, dlgfind_string(6832)});
  }
  if ((kind == WND_KIND_MAP || kind == WND_KIND_LIBRARY) && maputil_get_window_map_icon(s.window_a)) {
    bool any = false;
    const NodeId map = maputil_get_window_map_icon(s.window_a);
    // The loop looks at direct children of the map only and stops at the first selected one.
    for (NodeId n = node_get_first_child(map); n && !any; n = node_get_next(n)) any = maputil_is_icon_selected(n);
    if (any) out.push_back({5, FNDCHG_SCOPE_SELECTED, dlgfind_string(6833)});
  }
  return out;
}

void dlgfind_build_scope_list(WindowId dialog) {
  dlg_list_clear(dialog, DLGFIND_SCOPE);
  const std::vector<DlgfindScopeEntry> entries = dlgfind_scope_entries();
  for (const DlgfindScopeEntry& e : entries) dlg_list_add(dialog, DLGFIND_SCOPE, e.text.c_str(), e.data);
  // Each rebuild puts the choice back on the first entry, so after dlgfind_reset the search covers
  // the whole file or library again.
  dlg_list_select(dialog, DLGFIND_SCOPE, 1);
  // The list's drop-down height (dlgfind_dropdown_units) is the host
  // combo box's own: its control rectangle here is the closed box.
}

int32_t dlgfind_selected_scope(WindowId dialog) {
  const int32_t position = dlg_list_get_selection(dialog, DLGFIND_SCOPE);
  // Position 0 means no selection and is treated as 16, the whole file. The numbers here must
  // match the item data given in dlgfind_scope_entries.
  const int32_t data = position ? dlg_list_get_data(dialog, DLGFIND_SCOPE, position) : 16;
  switch (data) {
    case 32: return FNDCHG_SCOPE_LIBRARY;
    case 2: return FNDCHG_SCOPE_MAP;
    case 3: return FNDCHG_SCOPE_PASTE;
    case 4: return FNDCHG_SCOPE_FLAGS;
    case 5: return FNDCHG_SCOPE_SELECTED;
    default: return FNDCHG_SCOPE_FILE;
  }
}

void dlgfind_enable(WindowId dialog) {
  FindSettings& s = *g_dlgfind.settings;
  // At least one place to search must stay on. When the author clears the last of the four boxes,
  // titles are switched back on in both the settings and the box, so that the two agree.
  if (!s.search_titles && !s.search_display_text && !s.search_calculations && !s.search_keywords) {
    s.search_titles = 1;
    dlg_set_check(dialog, DLGFIND_TITLES, 1);
  }
  const int32_t idle = g_dlgfind.running ? 0 : 1;
  dlg_enable_item(dialog, DLGFIND_FIND, idle && s.find_text[0] ? 1 : 0);
  const int32_t change = idle && s.change_text[0] ? 1 : 0;
  dlg_enable_item(dialog, DLGFIND_CHANGE, change);
  dlg_enable_item(dialog, DLGFIND_CHANGE_ALL, change);
}

// Copies the controls into the settings and computes the scope; true when
// anything differs from before.
bool dlgfind_read_settings(WindowId dialog) {
  // The copy is taken before the controls are read, so that the comparison at the end can tell
  // whether the search has to be begun again. The change text is left out of that comparison
  // because new change text does not alter which matches exist.
  FindSettings& s = *g_dlgfind.settings;
  const FindSettings before = s;
  dlg_get_item_text(dialog, DLGFIND_FIND_TEXT, s.find_text, FNDCHG_FIND_BYTES);
  dlg_get_item_text(dialog, DLGFIND_CHANGE_TEXT, s.change_text, FNDCHG_CHANGE_BYTES);
  s.scope = dlgfind_selected_scope(dialog);
  int32_t* boxes[] = {&s.search_titles, &s.search_display_text, &s.search_calculations, &s.search_keywords,
                      &s.whole_word,    &s.match_case,          &s.backwards};
  // The seven boxes have consecutive control numbers from DLGFIND_TITLES in the order of this
  // array, so i = 4 reads DLGFIND_TITLES + 4 into whole_word. Reordering either side would swap
  // settings; the loaded message fills the boxes in the same order.
  for (int32_t i = 0; i < 7; ++i) *boxes[i] = dlg_get_check(dialog, DLGFIND_TITLES + i) ? 1 : 0;
  s.scan_display_text = 1;
  // The scope is resolved before the comparison because the same scope choice can give other start
  // and end icons, for example after the selection has changed, and that too needs a new search.
  fndwin_resolve_scope(&s);
  return std::strcmp(before.find_text, s.find_text) != 0 || before.scope != s.scope ||
         before.search_titles != s.search_titles || before.search_display_text != s.search_display_text ||
         before.search_calculations != s.search_calculations || before.search_keywords != s.search_keywords ||
         before.whole_word != s.whole_word || before.match_case != s.match_case || before.backwards != s.backwards ||
         before.start_icon != s.start_icon || before.end_icon != s.end_icon;
}

void dlgfind_show_preview(WindowId dialog, bool shown) {
  dlg_show_item(dialog, DLGFIND_LABEL, shown ? 1 : 0);
  dlg_show_item(dialog, DLGFIND_PREVIEW, shown ? 1 : 0);
}

// This also moves the focus to the Find button, so it must not be used while the author is typing
// in a field.
void dlgfind_set_caption(WindowId dialog, int32_t id) {
  dlg_set_item_text(dialog, DLGFIND_FIND, dlgfind_string(id).c_str());
  dlg_focus_item(dialog, DLGFIND_FIND);
}

// A new search over the settings as the controls hold them.
void dlgfind_restart_search(WindowId dialog) {
  g_dlgfind.match_shown = 0;
  dlgfind_read_settings(dialog);
  dlgfind_begin();
  dlgfind_enable(dialog);
  // These two go off after dlgfind_enable, which looks at the change text and not at whether a
  // match has been found; the new search has none yet.
  dlg_enable_item(dialog, DLGFIND_CHANGE, 0);
  dlg_enable_item(dialog, DLGFIND_CHANGE_ALL, 0);
}

// Find Again is turned off even when there is no dialog. With one, the scope list is rebuilt first
// because dlgfind_restart_search reads the scope from it.
void dlgfind_reset(WindowId dialog) {
  g_dlgfind.can_continue = 0;
  if (!dialog) return;
  dlgfind_build_scope_list(dialog);
  dlgfind_restart_search(dialog);
  dlgfind_set_caption(dialog, kDlgfindCaptionFind);
  dlgfind_show_preview(dialog, false);
}

void dlgfind_update_preview(WindowId dialog) {
  int32_t first = 0, last = 0;
  const std::string text = dlgfind_preview_text(g_dlgfind.state, &first, &last);
  // The dialog's own data holds the highlighted range as start and exclusive end, and
  // dlgfind_draw_preview reads it from there. It is stored before the text is set, so that a
  // redraw caused by the new text finds the matching range.
  if (auto* data = static_cast<int32_t*>(dlg_get_own_data(dialog))) {
    data[0] = first;
    data[1] = last;
  }
  const std::string label = dlgfind_string(dlgfind_label_string(g_dlgfind.state->match_kind));
  char shown[128] = {};
  dlg_get_item_text(dialog, DLGFIND_LABEL, shown, sizeof shown);
  if (label != shown) dlg_set_item_text(dialog, DLGFIND_LABEL, label.c_str());
  dlg_set_item_text(dialog, DLGFIND_PREVIEW, text.c_str());
  dlg_invalidate_item(dialog, DLGFIND_PREVIEW, 1);
}

bool dlgfind_show_match(FindState* state) {
  if (!fndwin_prepare_show(state)) return false;
  return fndwin_highlight_match(state);
}

// Finds and shows the next match; false when none is left.
bool dlgfind_next_shown(bool* failed) {
  *failed = false;
  waitcurs_start();
  bool found = false;
  // fndchg_find_next works in slices: false with FNDCHG_SLICE_USED means that it stopped early and
  // should be called again, while false with another state means the search is over. After
  // 1,000,000 slices without a match the loop gives up and answers as if none were left.
  for (int guard = 0; guard < 1000000; ++guard) {
    found = fndchg_find_next(g_dlgfind.state, g_dlgfind.settings);
    if (found || g_dlgfind.state->slice_state != FNDCHG_SLICE_USED) break;
  }
  waitcurs_stop();
  if (!found) return false;
  // A match that was found but could not be shown still answers true, with *failed set, so callers
  // must test both values.
  if (!dlgfind_show_match(g_dlgfind.state)) *failed = true;
  return true;
}

void dlgfind_find(WindowId dialog) {
  g_dlgfind.match_shown = 0;
  dlgfind_show_preview(dialog, true);
  // While running is set, dlgfind_enable turns Find, Change and Change All off. It must be cleared
  // before the second call, or the buttons would stay disabled.
  g_dlgfind.running = 1;
  dlgfind_enable(dialog);
  bool failed = false;
  const bool found = dlgfind_next_shown(&failed);
  g_dlgfind.running = 0;
  dlgfind_enable(dialog);
  if (found && !failed) {
    g_dlgfind.can_continue = 1;
    wnd_bring_to_front(dialog);
    dlgfind_set_caption(dialog, kDlgfindCaptionNext);
    g_dlgfind.match_shown = 1;
    dlgfind_update_preview(dialog);
    return;
  }
  // The report has three outcomes: a match that could not be shown counts as aborted, a search
  // that had found something earlier says there are no more, and otherwise nothing was found.
  // found_any is read before dlgfind_reset, which replaces the state.
  const bool any = g_dlgfind.state->found_any != 0;
  message_alert(ALERT_FIND_CHANGE_COMPLETE, failed ? DLGFIND_ABORTED : any ? DLGFIND_NO_MORE : DLGFIND_NONE_FOUND);
  dlgfind_reset(dialog);
}

bool dlgfind_change_title(FindState* state, const std::string& change) {
  char title[FNDCHG_FIND_BYTES] = {};
  title_get_title(state->match_icon, title, TITLE_MAX_LENGTH + 1);
  const auto old_length = static_cast<int32_t>(std::strlen(title));
  // match_start and match_end are both inclusive. The edit is made in a local copy, and the icon
  // keeps its old title unless the insertion, the title check and the store all succeed.
  if (!str_insert(title, change.c_str(), state->match_start, state->match_end, FNDCHG_FIND_BYTES)) return false;
  if (!title_check_title(state->match_icon, title)) return false;
  if (title_set_title(state->match_icon, title) != 1) return false;
  node_mark_changed(state->match_icon);
  return static_cast<int32_t>(std::strlen(title)) >= 0 && old_length >= 0;
}

bool dlgfind_change_calc(FindState* state, const std::string& change) {
  const NodeId icon = state->match_icon;
  // The replacement goes through the icon's calculation window; when that gives no text, the match
  // is left unchanged.
  const MemHandle text = dlgcalc_get_window_text(icon);
  if (!text) return false;
  std::string source;
  {
    PmemLock lock(text);
    if (lock) source = reinterpret_cast<const char*>(lock.data());
  }
  pmem_free(text);
  const auto start = static_cast<size_t>(state->match_start);
  // The inclusive end becomes an exclusive one. In "x = foo" a match of 4 to 6 gives start 4 and
  // end 7; replacing it with "ab" leaves "x = ab" and selects 4 to 6. A negative position turns
  // into a huge unsigned value or puts start above end, so the test below rejects it.
  const auto end = static_cast<size_t>(state->match_end) + 1;
  if (start > end || end > source.size()) return false;
  source.replace(start, end - start, change);
  dlgcalc_set_window_text(icon, source.c_str());
  dlgcalc_select_range(icon, static_cast<int32_t>(start), static_cast<int32_t>(start + change.size()));
  return true;
}

bool dlgfind_change_keyword(FindState* state, const std::string& change) {
  const NodeId icon = state->match_icon;
  std::vector<std::string> words = dlgkeyw_read_icon(icon);
  // For keywords, objects_passed is the index of the matched word in the icon's list, and the
  // match positions count within that word. The list is read afresh here, so the index is checked
  // against its present size.
  const int32_t n = state->objects_passed;
  if (n < 0 || static_cast<size_t>(n) >= words.size()) return false;
  std::string changed = words[static_cast<size_t>(n)];
  const auto start = static_cast<size_t>(state->match_start);
  const auto end = static_cast<size_t>(state->match_end) + 1;
  if (start > end || end > changed.size()) return false;
  changed.replace(start, end - start, change);
  if (changed == words[static_cast<size_t>(n)]) return false;
  // An icon must not end up with the same keyword twice, ignoring case. If changing "green" in
  // red, blue, green gives "Red", other becomes 0 and the changed word is removed, leaving red and
  // blue.
  int32_t other = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (static_cast<int32_t>(i) != n && pcp1252_equal_nocase(words[i], changed)) other = static_cast<int32_t>(i);
  }
  if (other < 0) {
    words[static_cast<size_t>(n)] = changed;
  } else {
    words.erase(words.begin() + n);
    if (n > other) --state->objects_passed;
  }
  if (!dlgkeyw_store_icon(icon, words)) return false;
  node_mark_changed(icon);
  return true;
}

// The preview: framed, white, the text along a baseline with the match in
// the system's highlight colours.
void dlgfind_draw_preview(WindowId dialog, const DialogDrawItem& item) {
  const GdiId dc = item.dc;
  const PRect r = item.rect;
  pctl_fill(dc, r, 0x00FFFFFF);
  pctl_frame(dc, r, 0, 0);
  char text[256] = {};
  dlg_get_item_text(dialog, DLGFIND_PREVIEW, text, sizeof text);
  const auto length = static_cast<int32_t>(std::strlen(text));
  const auto* range = static_cast<const int32_t*>(dlg_get_own_data(dialog));
  // The stored range is clamped because the text read back is cut to 255 bytes and the range may
  // reach beyond it. Clamping the end from first upwards keeps the middle part from having a
  // negative length.
  const int32_t first = range ? std::clamp(range[0], 0, length) : 0;
  const int32_t last = range ? std::clamp(range[1], first, length) : first;
  const int32_t baseline = r.top + (r.bottom - r.top - fontstk_ascent(kDlgfindFont)) / 2;
  int32_t x = r.left + 3;
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  // The text is drawn in three parts: before, inside and after the match. For "a cat b" with the
  // range 2 to 5 the cuts are 0, 2, 5, 7, giving "a ", "cat" and " b"; only part 1 is lit. Empty
  // parts are skipped, and x moves on by each measured width.
  const int32_t cuts[4] = {0, first, last, length};
  for (int32_t part = 0; part < 3; ++part) {
    const char* piece = text + cuts[part];
    const int32_t n = cuts[part + 1] - cuts[part];
    if (n <= 0) continue;
    const int32_t width = fontstk_text_width(dc, kDlgfindFont, piece, n);
    const bool lit = part == 1;
    if (lit) pctl_fill(dc, PRect{x, r.top + 2, x + width, r.bottom - 2}, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT));
    pdc_set_text_color(dc, ppal_get_sys_color(lit ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT));
    fontstk_text_out(dc, kDlgfindFont, x, baseline, piece, n);
    x += width;
  }
}

}  // namespace

// ---- public -----------------------------------------------------------------

int32_t dlgfind_can_find() {
  // A front window without a map falls back to the root of the file, so Find is available there as
  // long as the file holds at least one icon.
  if (!curpiece_is_open()) return 0;
  NodeId map = maputil_get_window_map_icon(wnd_get_front_window());
  if (map == 0) map = ndworld_node(1, NODE_ROOT);
  return node_get_first_child(map) != 0 ? 1 : 0;
}

int32_t dlgfind_can_find_again() {
  return g_dlgfind.settings && g_dlgfind.can_continue && !g_dlgfind.running && dlgfind_can_find() ? 1 : 0;
}

void dlgfind_set_can_find_again(int32_t flag) {
  dlgfind_ensure();
  g_dlgfind.can_continue = flag ? 1 : 0;
}

// The module keeps ownership; the pointer is good until dlgfind_free_state.
FindSettings* dlgfind_settings() {
  dlgfind_ensure();
  return g_dlgfind.settings;
}

FindState* dlgfind_state() {
  dlgfind_ensure();
  return g_dlgfind.state;
}

void dlgfind_free_state() {
  if (!g_dlgfind.settings) return;
  // The search has to end first, since ending it uses both the settings and the state. The icon
  // list and saved stack belong to the settings and go before them; resetting the module then lets
  // dlgfind_ensure start afresh.
  dlgfind_end();
  if (g_dlgfind.settings->icon_list) set_free(g_dlgfind.settings->icon_list);
  wbs_free(&g_dlgfind.settings->saved_stack);
  delete g_dlgfind.settings;
  delete g_dlgfind.state;
  g_dlgfind = DlgfindModule{};
}

// Three entries, for example, give 3 * 8 + 14 = 38 units.
int32_t dlgfind_dropdown_units(int32_t entries) { return entries * 8 + 14; }

int32_t dlgfind_label_string(int32_t kind) {
  switch (kind) {
    case FNDCHG_KIND_DISPLAY: return DLGFIND_LABEL_DISPLAY;
    case FNDCHG_KIND_CALC: return 7569;
    case FNDCHG_KIND_KEYWORDS: return 7571;
    default: return 7570;
  }
}

// The range handed back is start and exclusive end within the returned text, while the state's
// match_end is inclusive. Titles and keywords are returned whole, so their positions carry over
// directly; calculations and display text are cut to an excerpt and their positions are shifted.
std::string dlgfind_preview_text(const FindState* state, int32_t* highlight_start, int32_t* highlight_end) {
  *highlight_start = *highlight_end = 0;
  if (!state || !state->match_icon) return {};
  const int32_t first = state->match_start;
  const int32_t last = state->match_end;
  std::string text;
  switch (state->match_kind) {
    case FNDCHG_KIND_TITLE: {
      char title[TITLE_MAX_LENGTH + 1] = {};
      title_get_title(state->match_icon, title, sizeof title);
      *highlight_start = first;
      *highlight_end = last + 1;
      return title;
    }
    case FNDCHG_KIND_KEYWORDS: {
      const std::vector<std::string> words = dlgkeyw_read_icon(state->match_icon);
      if (state->objects_passed >= 0 && static_cast<size_t>(state->objects_passed) < words.size()) {
        *highlight_start = first;
        *highlight_end = last + 1;
        return words[static_cast<size_t>(state->objects_passed)];
      }
      return {};
    }
    case FNDCHG_KIND_CALC: {
      // Text in an open calculation window comes before the stored source, because the match
      // positions refer to what is being edited there.
      if (const MemHandle open = dlgcalc_get_window_text(state->match_icon)) {
        PmemLock lock(open);
        if (lock) text = reinterpret_cast<const char*>(lock.data());
      }
      if (text.empty()) text = fndchg_calculation_source(state->match_icon);
      break;
    }
    default: fndchg_display_text(state->match_icon, state->objects_passed, &text); break;
  }
  int32_t offset = 0;
  // The excerpt reports where the match now begins. A match of 200 to 204 placed at offset 20 is
  // highlighted from 20 to 25, and the end is limited to the excerpt's length when a long match is
  // cut off.
  const std::string out = exhylk_make_excerpt(text, first, last, DLGFIND_EXCERPT_WIDTH, &offset);
  *highlight_start = offset;
  *highlight_end = std::min<int32_t>(offset + last - first + 1, static_cast<int32_t>(out.size()));
  return out;
}

// Answers true only when the text was really replaced; on false the match positions are left as
// they were. An empty replacement is refused, so a match cannot be deleted this way.
bool dlgfind_change_match(FindState* state, int32_t change_all) {
  (void)change_all;
  if (!state || !state->match_icon || !state->change_text) return false;
  std::string change;
  {
    PmemLock lock(state->change_text);
    if (lock) change = reinterpret_cast<const char*>(lock.data());
  }
  if (change.empty()) return false;
  // An icon for which clib_get_library_icon answers non-zero may have its title changed, but not
  // its other text.
  if (state->match_kind != FNDCHG_KIND_TITLE && clib_get_library_icon(state->match_icon)) return false;
  const int32_t old_length = state->match_end - state->match_start + 1;
  bool changed = false;
  switch (state->match_kind) {
    case FNDCHG_KIND_TITLE: changed = dlgfind_change_title(state, change); break;
    case FNDCHG_KIND_CALC: changed = dlgfind_change_calc(state, change); break;
    case FNDCHG_KIND_KEYWORDS: changed = dlgfind_change_keyword(state, change); break;
    default: changed = false; break;  // no text is being edited
  }
  if (!changed) return false;
  // Positions follow the new length. Replacing "cat" at 4 to 6 with "cats" gives delta 1, so
  // match_end becomes 7 and a forward resume position of 7 becomes 8, which keeps the search from
  // matching inside its own replacement. A backward search goes on in text before the match, which
  // has not moved.
  const auto delta = static_cast<int32_t>(change.size()) - old_length;
  state->match_end = static_cast<int16_t>(state->match_end + delta);
  if (!state->backwards) state->resume = static_cast<int16_t>(state->resume + delta);
  if (state->match_kind == FNDCHG_KIND_TITLE) maputil_show_icon_in_map(state->match_icon);
  return true;
}

int32_t dlgfind_change_all(WindowId dialog) {
  if (!dlgfind_ensure()) return DLGFIND_ABORTED;
  g_dlgfind.match_shown = 0;
  if (dialog) {
    dlgfind_show_preview(dialog, false);
    g_dlgfind.running = 1;
    dlgfind_enable(dialog);
  }
  // Without the dialog the search is set up here from the settings.
  if (!g_dlgfind.begun) dlgfind_begin();
  // A match already found by Find is changed first, because the loop starts by moving on to the
  // next one.
  if (g_dlgfind.state->match_icon) dlgfind_change_match(g_dlgfind.state, 1);
  bool aborted = false;
  waitcurs_start();
  for (;;) {
    bool failed = false;
    if (!dlgfind_next_shown(&failed)) {
      // running is cleared before the reset, which enables the controls according to it.
      g_dlgfind.running = 0;
      if (dialog) dlgfind_reset(dialog);
      break;
    }
    if (failed) {
      aborted = true;
      break;
    }
    // The answer is ignored on purpose of the loop's progress: a match that cannot be changed,
    // such as display text, is passed over and the search goes on.
    dlgfind_change_match(g_dlgfind.state, 1);
    // An Escape waiting for the dialog stops the loop; its key messages go.
    PMessage m{};
    bool escape = false;
    // The loop takes out every waiting key message, not just the Escape, and runs only with a
    // dialog. Without one, Change All ends when no match is left or one cannot be shown.
    while (dialog && pmsg_peek(&m, dialog, MSG_KEYFIRST, MSG_KEYLAST, true)) {
      if (m.message == MSG_KEYDOWN && m.wparam == VK_ESCAPE) escape = true;
    }
    if (escape) {
      aborted = true;
      break;
    }
  }
  waitcurs_stop();
  g_dlgfind.running = 0;
  if (dialog) {
    dlg_focus_item(dialog, DLGFIND_FIND);
    wnd_bring_to_front(dialog);
    dlgfind_enable(dialog);
  }
  g_dlgfind.can_continue = 0;
  const int32_t sub = aborted ? DLGFIND_ABORTED : DLGFIND_DONE;
  message_alert(ALERT_FIND_CHANGE_COMPLETE, sub);
  return sub;
}

WindowId dlgfind_open() {
  if (const WindowId open = wnd_find_kind(static_cast<int16_t>(DLGFIND_DIALOG))) {
    wnd_bring_to_front(open);
    return open;
  }
  dlgfind_ensure();
  // The front window is noted before the dialog opens and takes its place; the loaded message then
  // uses it to build the scope list.
  g_dlgfind.front = wnd_get_front_window();
  return wind_a_open(DLGFIND_DIALOG, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)), nullptr);
}

void dlgfind_find_again(WindowId from) {
  g_dlgfind.again_from = from;
  if (!g_dlgfind.settings) return;
  FindSettings& s = *g_dlgfind.settings;
  // Without a find text or a resolved scope there is nothing to repeat, so Find Again is turned
  // off silently, with no alert.
  if (!s.find_text[0] || s.start_icon == FNDCHG_INVALID) {
    g_dlgfind.can_continue = 0;
    return;
  }
  // Closing the dialog ended its search, so one is begun again from the kept settings; while a
  // search is still going on it simply continues.
  if (!g_dlgfind.begun) dlgfind_begin();
  bool failed = false;
  const bool found = dlgfind_next_shown(&failed);
  if (found && !failed) return;
  const bool any = g_dlgfind.state->found_any != 0;
  message_alert(ALERT_FIND_CHANGE_COMPLETE, failed ? DLGFIND_ABORTED : any ? DLGFIND_NO_MORE : DLGFIND_NONE_FOUND);
  g_dlgfind.can_continue = 0;
  dlgfind_end();
  // An open dialog is reset as well, so that its caption, preview and scope do not go on
  // describing the search that has just ended.
  if (const WindowId dialog = wnd_find_kind(static_cast<int16_t>(DLGFIND_DIALOG))) dlgfind_reset(dialog);
}

WindowId dlgfind_last_find_again() { return g_dlgfind.again_from; }

int32_t dlgfind_handler(int32_t message, DialogMessage* block) {
  if (!dlgfind_ensure()) return 0;
  const WindowId dialog = block->dialog;
  FindSettings& s = *g_dlgfind.settings;
  switch (message) {
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    // Room for the two numbers of the preview's highlighted range.
    case DLG_MSG_OWN_DATA_SIZE: return 2 * static_cast<int32_t>(sizeof(int32_t));
    case DLG_MSG_LOADED: {
      s.dialog_window = dialog;
      s.window_a = g_dlgfind.front;
      s.kind_a = dlgfind_kind(g_dlgfind.front);
      // The controls are filled from the kept settings, and the scope list is built, before
      // dlgfind_restart_search, because that call copies the controls back into the settings.
      dlg_set_item_text(dialog, DLGFIND_FIND_TEXT, s.find_text);
      dlg_set_item_text(dialog, DLGFIND_CHANGE_TEXT, s.change_text);
      dlg_limit_text(dialog, DLGFIND_FIND_TEXT, FNDCHG_FIND_BYTES - 1);
      const int32_t boxes[] = {s.search_titles, s.search_display_text, s.search_calculations, s.search_keywords,
                               s.whole_word,    s.match_case,          s.backwards};
      for (int32_t i = 0; i < 7; ++i) dlg_set_check(dialog, DLGFIND_TITLES + i, boxes[i]);
      dlgfind_build_scope_list(dialog);
      dlgfind_restart_search(dialog);
      dlgfind_enable(dialog);
      dlg_enable_item(dialog, DLGFIND_TITLES, 1);
      dlgfind_set_caption(dialog, kDlgfindCaptionFind);
      dlgfind_show_preview(dialog, false);
      return 1;
    }
    case DLG_MSG_NOTIFY: {
      if (block->control == DLGFIND_PREVIEW && block->code == DLG_CODE_DRAW) {
        dlgfind_draw_preview(dialog, *static_cast<const DialogDrawItem*>(block->pointer));
        return 1;
      }
      ++g_dlgfind.depth;
      struct Depth {
        ~Depth() { --g_dlgfind.depth; }
      } depth;
      const int32_t control = block->control;
      if (control == DLGFIND_CHANGE_TEXT && block->code == DLG_CODE_CHANGED) {
        char text[FNDCHG_CHANGE_BYTES] = {};
        dlg_get_item_text(dialog, DLGFIND_CHANGE_TEXT, text, sizeof text);
        if (std::strcmp(text, s.change_text) != 0) {
          std::memcpy(s.change_text, text, sizeof text);
          // The running search gets the new text directly, so the current match survives an edit
          // of the replacement.
          fndchg_set_change_text(g_dlgfind.state, &s);
        }
        dlgfind_enable(dialog);
        // Change needs a match on show, but Change All finds its own and only needs a replacement
        // text.
        if (!g_dlgfind.match_shown) {
          dlg_enable_item(dialog, DLGFIND_CHANGE, 0);
          dlg_enable_item(dialog, DLGFIND_CHANGE_ALL, s.change_text[0] ? 1 : 0);
        }
        return 0;
      }
      const bool setting = (control == DLGFIND_FIND_TEXT && block->code == DLG_CODE_CHANGED) ||
                           (control >= DLGFIND_TITLES && control <= DLGFIND_BACKWARDS && block->code == DLG_CODE_CLICKED) ||
                           (control == DLGFIND_SCOPE && block->code == DLG_CODE_CHANGED);
      if (setting) {
        const WindowId focus_window = pwin_get_focus();
        // An event that leaves all settings as they were keeps the current search and its match.
        if (dlgfind_read_settings(dialog)) {
          g_dlgfind.match_shown = 0;
          // The caption is set directly and not through dlgfind_set_caption, which would take the
          // focus away from the field being typed in.
          dlg_set_item_text(dialog, DLGFIND_FIND, dlgfind_string(kDlgfindCaptionFind).c_str());
          dlgfind_begin();
          dlgfind_enable(dialog);
          dlg_enable_item(dialog, DLGFIND_CHANGE, 0);
          dlg_enable_item(dialog, DLGFIND_CHANGE_ALL, 0);
        }
        // Setting a search up may activate the windows it shows; typing goes on where it was.
        if (focus_window && pwin_get_focus() != focus_window) pwin_set_focus(focus_window);
        return 0;
      }
      if (block->code != DLG_CODE_CLICKED && block->code != DLG_CODE_COMMAND) break;
      if (control == DLGFIND_FIND) {
        dlgfind_find(dialog);
        return 0;
      }
      if (control == DLGFIND_CHANGE) {
        g_dlgfind.match_shown = 0;
        dlgfind_change_match(g_dlgfind.state, 0);
        // dlgfind_change_match has moved match_end, so the preview highlights the replacement.
        // Both change buttons then go off until another match is found or the change text is
        // edited, so the same place is not replaced twice.
        dlgfind_update_preview(dialog);
        g_dlgfind.state->found_any = 0;
        dlg_enable_item(dialog, DLGFIND_CHANGE, 0);
        dlg_enable_item(dialog, DLGFIND_CHANGE_ALL, 0);
        dlg_focus_item(dialog, DLGFIND_FIND);
        return 0;
      }
      if (control == DLGFIND_CHANGE_ALL) {
        dlgfind_change_all(dialog);
        return 0;
      }
      break;
    }
    case DLG_MSG_CLOSING: {
      g_dlgfind.match_shown = 0;
      dlgfind_end();
      // Find Again stays available after closing only for a whole file or library. The other
      // scopes depend on a map window, markers or a selection, which may be different by then.
      if (s.scope != FNDCHG_SCOPE_FILE && s.scope != FNDCHG_SCOPE_LIBRARY) g_dlgfind.can_continue = 0;
      s.dialog_window = 0;
      break;
    }
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}
