// The run-time find windows and the Recent Pages window; see exhsdlg.h.
#include "dialogs/exhsdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "engine/exeval.h"
#include "engine/exhist.h"
#include "engine/exvar.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "desk/wnd.h"

namespace {

// The world number of the piece; its root node carries the settings, the label texts and the
// remembered window places used below.
constexpr int32_t kExhsdlgPieceWorld = 1;
// Settings on the piece's root.
constexpr int32_t kExhsdlgWordChars = 127;
constexpr int16_t kExhsdlgPercentVariable = 8377;
constexpr int32_t kExhsdlgLabelChars = 256;

// A built-in label, used when the piece's root has no text of its own under that property number.
struct ExhsdlgLabel {
  uint16_t property;
  const char* text;
};
// 43 is the find window's title and 46 its button, so a piece can word them apart although both
// default to "Find". 57 and 58 are the two faces of the one Pause button.
constexpr ExhsdlgLabel kExhsdlgLabels[] = {
    {42, "Recent Pages"}, {43, "Find"},   {44, "Word/Phrase:"}, {45, "Page:"},  {46, "Find"},
    {47, "Go to Page"},   {48, "Cancel"}, {57, "Pause"},        {58, "Resume"},
};

// The one search shared by both find windows and the collector. It is replaced whole when a find
// begins and when its window closes, so nothing of an earlier search survives in it.
struct ExhsdlgFindState {
  // 0 until the dialog's loaded message arrives; the search code tests it and can also run without
  // a window.
  WindowId window = 0;
  // Set by exhsdlg_begin_find; the window refuses to load without it.
  bool open = false;
  NavigationLink link{};
  // Kept in the same order as the list rows: row n, counted from 1, is entries[n - 1]. Drawing and
  // Go to Page both rely on this, so a change of order must be followed by a refill of the list.
  std::vector<FoundEntry> entries;
  bool live = false;  // the list is filled (after the first slice)
  // Starts below 0 so that a first reading of 0 percent still counts as progress and is shown.
  int32_t shown_percent = -1;
};

ExhsdlgFindState g_exhsdlg_find;
// Set while Recent Pages is loaded and cleared as it closes; with 0 a refill does nothing.
WindowId g_exhsdlg_recent = 0;

// 0 while the piece is not open; the functions that read settings then fall back to their
// defaults.
NodeId exhsdlg_root() {
  return ndworld_is_open(kExhsdlgPieceWorld) ? ndworld_node(kExhsdlgPieceWorld, NODE_ROOT) : 0;
}

// --- Layout, in pixels of the client area. The find window: the prompt
// and the word field across the top, the heading and the percentage below
// them, the list filling the middle, and the buttons along the bottom, each
// as wide as its text plus 16, one after another. Recent Pages: the list
// fills the window. Neither is made smaller than its minimum.
constexpr int32_t kExhsdlgMargin = 8;
constexpr int32_t kExhsdlgGap = 6;
constexpr int32_t kExhsdlgButtonPad = 16;
constexpr int32_t kExhsdlgButtonHeight = 23;
constexpr int32_t kExhsdlgFieldHeight = 20;
constexpr int32_t kExhsdlgLabelHeight = 16;
constexpr int32_t kExhsdlgPercentWidth = 48;
// The least width of the word field, and also of the list in Recent Pages.
constexpr int32_t kExhsdlgFieldLeast = 60;
constexpr int32_t kExhsdlgListLines = 3;
// The order here is the order on screen from left to right. The least window width is summed over
// the same array, so a button added here is counted there too.
constexpr int32_t kExhsdlgButtons[] = {EXHSDLG_FIND_BUTTON, EXHSDLG_GO_TO_PAGE, EXHSDLG_PAUSE, EXHSDLG_CANCEL};
// The excerpt read around a match for the list with context.
constexpr int32_t kExhsdlgExcerptChars = 256;

// The width of the text in the control's font.
int32_t exhsdlg_text_width(WindowId dialog, int32_t id, const char* text) {
  const WindowId control = pwin_get_item(dialog, id);
  if (!control || !text) return 0;
  const GdiId dc = ppaint_get_dc(control);
  if (!dc) return 0;
  // The text is measured in the font the control draws with; the former font goes back before the
  // device context is released.
  const GdiId old = ptext_select_font(dc, pctl_font(control));
  int32_t width = 0, height = 0;
  ptext_get_extent(dc, text, -1, &width, &height);
  if (old) ptext_select_font(dc, old);
  ppaint_release_dc(control, dc);
  return width;
}

// The height of a line of the control's font.
int32_t exhsdlg_line_height(WindowId dialog, int32_t id) {
  int32_t width = 0, height = 0;
  const WindowId control = pwin_get_item(dialog, id);
  const GdiId dc = control ? ppaint_get_dc(control) : 0;
  if (!dc) return kExhsdlgLabelHeight;
  const GdiId old = ptext_select_font(dc, pctl_font(control));
  ptext_get_extent(dc, "Ag", 2, &width, &height);
  if (old) ptext_select_font(dc, old);
  ppaint_release_dc(control, dc);
  // At least 1, so that list heights and row heights computed from it stay above zero even if the
  // measurement gives nothing.
  return std::max(height, 1);
}

// A button's width comes from the text it shows now, so the labels must be set before the layout
// runs. Pause takes the wider of its two labels; otherwise switching between Pause and Resume
// could cut the text or call for moving Cancel beside it.
int32_t exhsdlg_button_width(WindowId dialog, int32_t id) {
  if (id == EXHSDLG_PAUSE) {
    return std::max(exhsdlg_text_width(dialog, id, exhsdlg_get_label_text(57).c_str()),
                    exhsdlg_text_width(dialog, id, exhsdlg_get_label_text(58).c_str())) +
           kExhsdlgButtonPad;
  }
  char text[kExhsdlgLabelChars] = {};
  dlg_get_item_text(dialog, id, text, sizeof text);
  return exhsdlg_text_width(dialog, id, text) + kExhsdlgButtonPad;
}

// The prompt's width and the top of the list.
int32_t exhsdlg_prompt_width(WindowId dialog) {
  char text[kExhsdlgLabelChars] = {};
  dlg_get_item_text(dialog, EXHSDLG_PROMPT, text, sizeof text);
  return exhsdlg_text_width(dialog, EXHSDLG_PROMPT, text);
}
// 8 + 20 + 6 + 16 + 2 = 52 pixels from the top of the client area.
constexpr int32_t kExhsdlgListTop = kExhsdlgMargin + kExhsdlgFieldHeight + kExhsdlgGap + kExhsdlgLabelHeight + 2;

// The least client size of the find window: the buttons side by side, the
// prompt beside a usable field, and three lines of the list.
PPoint exhsdlg_find_least_client(WindowId dialog) {
  // The loop adds a gap after each of the four buttons, but only three gaps lie between them, so
  // one is taken off beforehand. Widths of 50, 80, 60 and 60 give 10 + 250 + 24 = 284, which is
  // two margins, the buttons and three gaps.
  int32_t buttons = 2 * kExhsdlgMargin - kExhsdlgGap;
  for (int32_t id : kExhsdlgButtons) buttons += exhsdlg_button_width(dialog, id) + kExhsdlgGap;
  const int32_t top_row = 2 * kExhsdlgMargin + exhsdlg_prompt_width(dialog) + kExhsdlgGap + kExhsdlgFieldLeast;
  // With a line height of 16 the list needs 3 * 16 + 4 = 52 pixels, and the least client height
  // becomes 52 + 52 + 6 + 23 + 8 = 141.
  const int32_t list = kExhsdlgListLines * exhsdlg_line_height(dialog, EXHSDLG_LIST) + 4;
  return PPoint{std::max(buttons, top_row),
                kExhsdlgListTop + list + kExhsdlgGap + kExhsdlgButtonHeight + kExhsdlgMargin};
}

PPoint exhsdlg_recent_least_client(WindowId dialog) {
  const int32_t list = kExhsdlgListLines * exhsdlg_line_height(dialog, EXHSDLG_LIST) + 4;
  return PPoint{2 * kExhsdlgMargin + kExhsdlgFieldLeast, 2 * kExhsdlgMargin + list};
}

// Takes a size instead of the far edges and raises a negative size to 0, so a cramped layout can't
// produce an inverted rectangle.
void exhsdlg_place(WindowId dialog, int32_t id, int32_t left, int32_t top, int32_t width, int32_t height) {
  dlg_set_item_rect(dialog, id, PRect{left, top, left + std::max(width, 0), top + std::max(height, 0)});
}

void exhsdlg_layout_find(WindowId dialog) {
  PRect client{};
  if (!pwin_get_client_rect(dialog, &client)) return;
  const PPoint least = exhsdlg_find_least_client(dialog);
  // A client area below the least size is laid out as if it had that size: the controls then run
  // past the edge instead of overlapping.
  const int32_t right = std::max(client.right, least.x) - kExhsdlgMargin;
  const int32_t bottom = std::max(client.bottom, least.y) - kExhsdlgMargin;
  const int32_t prompt = exhsdlg_prompt_width(dialog);
  const int32_t m = kExhsdlgMargin;
  exhsdlg_place(dialog, EXHSDLG_PROMPT, m, m + 2, prompt, kExhsdlgLabelHeight);
  const int32_t field = m + prompt + kExhsdlgGap;
  exhsdlg_place(dialog, EXHSDLG_WORD, field, m, right - field, kExhsdlgFieldHeight);
  const int32_t row = m + kExhsdlgFieldHeight + kExhsdlgGap;
  exhsdlg_place(dialog, EXHSDLG_HEADING, m, row, right - m - kExhsdlgPercentWidth - kExhsdlgGap, kExhsdlgLabelHeight);
  exhsdlg_place(dialog, EXHSDLG_PERCENT, right - kExhsdlgPercentWidth, row, kExhsdlgPercentWidth, kExhsdlgLabelHeight);
  const int32_t buttons = bottom - kExhsdlgButtonHeight;
  // The list takes the height left between its fixed top and the button row. In a client area 300
  // high the bottom is 292, the buttons start at 269 and the list gets 269 - 6 - 52 = 211.
  exhsdlg_place(dialog, EXHSDLG_LIST, m, kExhsdlgListTop, right - m, buttons - kExhsdlgGap - kExhsdlgListTop);
  int32_t x = m;
  for (int32_t id : kExhsdlgButtons) {
    const int32_t width = exhsdlg_button_width(dialog, id);
    exhsdlg_place(dialog, id, x, buttons, width, kExhsdlgButtonHeight);
    x += width + kExhsdlgGap;
  }
  // The whole client area is repainted with its background, since controls that moved leave their
  // old places behind.
  ppaint_invalidate_rect(dialog, nullptr, true);
}

void exhsdlg_layout_recent(WindowId dialog) {
  PRect client{};
  if (!pwin_get_client_rect(dialog, &client)) return;
  const PPoint least = exhsdlg_recent_least_client(dialog);
  const int32_t m = kExhsdlgMargin;
  exhsdlg_place(dialog, EXHSDLG_LIST, m, m, std::max(client.right, least.x) - 2 * m,
                std::max(client.bottom, least.y) - 2 * m);
}

// The window size for a client size.
PPoint exhsdlg_window_size(WindowId dialog, PPoint client_size) {
  PRect outer{}, client{};
  pwin_get_rect(dialog, &outer);
  pwin_get_client_rect(dialog, &client);
  return PPoint{client_size.x + (outer.right - outer.left) - client.right,
                client_size.y + (outer.bottom - outer.top) - client.bottom};
}

// The remembered place and size of the window kind, at least the least
// size; a window without a remembered size keeps its own.
void exhsdlg_take_place(WindowId dialog, int32_t kind, PPoint least_client) {
  PRect now{};
  pwin_get_rect(dialog, &now);
  Rect place{};
  int32_t width = now.right - now.left, height = now.bottom - now.top;
  if (exhylk_get_window_rect(exhsdlg_root(), kind, &place)) {
    width = place.right - place.left;
    height = place.bottom - place.top;
  }
  const PPoint least = exhsdlg_window_size(dialog, least_client);
  // The position stays as it is: the functions that open the windows already pass the remembered
  // corner, so just the size is settled here.
  pwin_set_pos(dialog, now.left, now.top, std::max(width, least.x), std::max(height, least.y));
}

bool exhsdlg_close_on_select() {
  const NodeId root = exhsdlg_root();
  return root && node_get_attr(root, NODE_ATTR_CLOSE_SEARCH_ON_SELECT) != 0;
}

std::string exhsdlg_title(NodeId page) {
  std::string title;
  exhist_short_title(page, &title);
  return title;
}

// Orders by title without regard to case, using the Windows-1252 lower case. The characters go
// through unsigned char because a plain char may be negative for accented letters. Equal titles
// compare as equal, so the stable sorts keep them in the order found.
bool exhsdlg_title_less(const FoundEntry& a, const FoundEntry& b) {
  const std::string ta = exhsdlg_title(a.page), tb = exhsdlg_title(b.page);
  return std::lexicographical_compare(ta.begin(), ta.end(), tb.begin(), tb.end(), [](char x, char y) {
    return pcp1252_lower(static_cast<unsigned char>(x)) < pcp1252_lower(static_cast<unsigned char>(y));
  });
}

// Rebuilds the list from the entries in their present order, which is what keeps row numbers and
// entries in step.
void exhsdlg_fill_list() {
  ExhsdlgFindState& f = g_exhsdlg_find;
  if (!f.window) return;
  dlg_list_clear(f.window, EXHSDLG_LIST);
  for (const FoundEntry& e : f.entries) {
    dlg_list_add(f.window, EXHSDLG_LIST, exhsdlg_title(e.page).c_str(), static_cast<int32_t>(e.page));
  }
}

// Shows the progress that the search leaves in a temporary variable. The figure can't go backwards
// within one search: after 10, a reading of 7 is ignored and 12 is shown as "12%". A missing
// variable counts as 0.
void exhsdlg_show_percent() {
  ExhsdlgFindState& f = g_exhsdlg_find;
  ScriptValue value{};
  int32_t percent = 0;
  if (exvar_get_temporary(kExhsdlgPercentVariable, &value)) {
    // A script variable can hold another type, so the value is made an integer before that member
    // is read.
    eval_coerce(&value, EVAL_TYPE_INTEGER);
    percent = value.u.integer;
  }
  if (percent <= f.shown_percent) return;
  f.shown_percent = percent;
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  if (f.window) dlg_set_item_text(f.window, EXHSDLG_PERCENT, text);
}

// The window's collector: into its own list and the found-page list.
int32_t exhsdlg_collect(int32_t event, const FoundEntry* entry, void*) {
  ExhsdlgFindState& f = g_exhsdlg_find;
  if (event == EXHYLK_COLLECT_OVER) {
    if (f.window) dlg_enable_item(f.window, EXHSDLG_PAUSE, 0);
    return 1;
  }
  if (event == EXHYLK_COLLECT_SLICE_END) {
    exhsdlg_show_percent();
    return 1;
  }
  if (!entry) return 1;
  // Works on a copy, because the page is filled in here from the icon; an entry whose icon lies on
  // no page is dropped.
  FoundEntry e = *entry;
  e.page = hyperlk_page_of(e.icon);
  if (!e.page) return 1;
  // Repeats of a page are looked for here only once the list is live; during the first slice they
  // are let in, and exhsdlg_find deals with them after its sort. With context shown, several
  // matches on one page may have a row each.
  if (f.live && !f.link.show_in_context) {
    for (const FoundEntry& kept : f.entries) {
      if (kept.page == e.page) return 1;
    }
  }
  f.entries.push_back(e);
  if (!exhylk_collect_found(&e, nullptr)) {
    f.entries.pop_back();  // the found-page list could not take it
    return 1;
  }
  // Publishes the new number of found pages in a temporary variable, after the found-page list has
  // accepted the entry.
  ScriptValue count{};
  eval_make_integer(exhylk_found_count(), &count);
  exvar_set_temporary(8359, &count);
  // Later slices bring entries while the user sees the list, so it is sorted and refilled for each
  // one. During the first slice this is skipped and done once at its end.
  if (f.live) {
    std::stable_sort(f.entries.begin(), f.entries.end(), exhsdlg_title_less);
    exhsdlg_fill_list();
  }
  return 1;
}


// Prepares a freshly loaded find window. The order matters: the window goes into the shared state
// first because a search started below writes to it, and the labels are set before the least size
// and the layout, which measure them.
void exhsdlg_find_loaded(DialogMessage* block) {
  ExhsdlgFindState& f = g_exhsdlg_find;
  const WindowId w = block->dialog;
  f.window = w;
  pwin_set_text(w, exhsdlg_get_label_text(43).c_str());
  dlg_set_item_text(w, EXHSDLG_PROMPT, exhsdlg_get_label_text(44).c_str());
  dlg_set_item_text(w, EXHSDLG_HEADING, exhsdlg_get_label_text(45).c_str());
  dlg_set_item_text(w, EXHSDLG_FIND_BUTTON, exhsdlg_get_label_text(46).c_str());
  dlg_set_item_text(w, EXHSDLG_GO_TO_PAGE, exhsdlg_get_label_text(47).c_str());
  dlg_set_item_text(w, EXHSDLG_CANCEL, exhsdlg_get_label_text(48).c_str());
  dlg_set_item_text(w, EXHSDLG_PAUSE, exhsdlg_get_label_text(57).c_str());
  // There is nothing to pause until a search runs; exhsdlg_find enables the button.
  dlg_enable_item(w, EXHSDLG_PAUSE, 0);
  // Matches the buffer read on Find, which holds this many characters and the closing zero.
  dlg_limit_text(w, EXHSDLG_WORD, kExhsdlgWordChars);
  exhsdlg_take_place(w, block->dialog_id, exhsdlg_find_least_client(w));
  exhsdlg_layout_find(w);
  std::string preset;
  if (f.link.kind == HYPERLK_FIND && f.link.property_owner) {
    ScriptValue value{};
    if (exeval_evaluate(f.link.property_owner, NODE_PROP_LINK_SEARCH, &value) == 0) {
      eval_coerce(&value, EVAL_TYPE_STRING);
      const char* text = exvar_lock_value_text(&value);
      // The text is copied while the value is locked, as the value is unlocked and freed before
      // the preset is used.
      preset = text ? text : "";
      exvar_unlock_value_text(&value);
    }
    // Outside the success branch, so the value is also released when the evaluation fails.
    eval_free_value(&value);
  }
  dlg_set_item_text(w, EXHSDLG_WORD, preset.c_str());
  if (!preset.empty() && f.link.search_immediately) exhsdlg_find(preset.c_str());
}

// Text at (x, y) in the colour; answers the x after it.
int32_t exhsdlg_text_out(GdiId dc, int32_t x, int32_t y, const std::string& text, ColorRef colour) {
  if (text.empty()) return x;
  pdc_set_text_color(dc, colour);
  ptext_out(dc, x, y, text.c_str(), static_cast<int32_t>(text.size()));
  int32_t width = 0, height = 0;
  ptext_get_extent(dc, text.c_str(), static_cast<int32_t>(text.size()), &width, &height);
  return x + width;
}

// A line of the found list: the page's title at the left and, with
// context, the text around the match after it, the match in the piece's
// highlight colour (in the selection's colours when selected).
void exhsdlg_draw_entry(WindowId dialog, DialogDrawItem* draw) {
  const bool selected = draw->selected != 0;
  // The background is painted before the entry is looked up, so a row without an entry comes out
  // blank and not with old pixels.
  const GdiId brush = pbrush_create_solid(ppal_get_sys_color(selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW));
  pblt_fill_rect(draw->dc, draw->rect, brush);
  pgdi_delete_object(brush);
  FoundEntry entry{};
  if (!exhsdlg_find_entry(draw->item, &entry)) return;
  const WindowId list = pwin_get_item(dialog, EXHSDLG_LIST);
  const GdiId old = list ? ptext_select_font(draw->dc, pctl_font(list)) : 0;
  pdc_set_bk_mode(draw->dc, PDC_TRANSPARENT);
  const ColorRef text = ppal_get_sys_color(selected ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT);
  const int32_t y = draw->rect.top + 1;
  int32_t x = exhsdlg_text_out(draw->dc, draw->rect.left + 2, y, exhsdlg_title(entry.page), text);
  // An entry matched by keyword gets its title alone, even in the window with context.
  if (g_exhsdlg_find.link.show_in_context && entry.kind != EXHYLK_KEYWORD_MATCH) {
    int32_t at = 0;
    const std::string excerpt = exhylk_entry_excerpt(entry, kExhsdlgExcerptChars, &at);
    // The start of the match is held within the excerpt, so a negative or too large position can't
    // make substr fail.
    const size_t from = std::min(static_cast<size_t>(std::max(at, 0)), excerpt.size());
    // The last position belongs to the match, hence the + 1: first 100 and last 102 make 3
    // characters. With the match at 8 in "see the cat here", the three parts are "see the ", "cat"
    // and " here". The 64-bit sum avoids overflow at extreme positions.
    const int64_t match = std::max<int64_t>(int64_t{entry.last} - entry.first + 1, 0);
    const size_t to = std::min(excerpt.size(), from + static_cast<size_t>(match));
    x += kExhsdlgMargin;
    x = exhsdlg_text_out(draw->dc, x, y, excerpt.substr(0, from), text);
    x = exhsdlg_text_out(draw->dc, x, y, excerpt.substr(from, to - from),
                         selected ? text : static_cast<ColorRef>(exhylk_highlight_colour()));
    exhsdlg_text_out(draw->dc, x, y, excerpt.substr(to), text);
  }
  if (old) ptext_select_font(draw->dc, old);
}

void exhsdlg_find_notify(DialogMessage* block) {
  ExhsdlgFindState& f = g_exhsdlg_find;
  // Drawing is dealt with before the switch, because the list's case there ignores every code but
  // a double-click.
  if (block->control == EXHSDLG_LIST && block->code == DLG_CODE_DRAW) {
    exhsdlg_draw_entry(block->dialog, static_cast<DialogDrawItem*>(block->pointer));
    return;
  }
  switch (block->control) {
    case EXHSDLG_FIND_BUTTON: {
      char word[kExhsdlgWordChars + 1] = {};
      dlg_get_item_text(block->dialog, EXHSDLG_WORD, word, sizeof word);
      exhsdlg_find(word);
      return;
    }
    case EXHSDLG_LIST:
      if (block->code != DLG_CODE_DBLCLK) return;
      [[fallthrough]];
    // Reached by the button and by a double-click in the list; both go to the selected row.
    case EXHSDLG_GO_TO_PAGE:
      exhsdlg_go_to_entry(dlg_list_get_selection(block->dialog, EXHSDLG_LIST));
      return;
    case EXHSDLG_PAUSE: {
      const int32_t now = exhylk_toggle_pause();
      // The button names what the next press will do: a positive answer puts back Pause and a
      // negative one shows Resume. With 0 nothing was toggled and the text stays.
      if (now) dlg_set_item_text(block->dialog, EXHSDLG_PAUSE, exhsdlg_get_label_text(now > 0 ? 57 : 58).c_str());
      return;
    }
    case EXHSDLG_CANCEL:
      if (f.window) dlg_close_modeless(f.window, DLG_ID_CANCEL);
      return;
    default: return;
  }
}

// The page goes into the item data, and a double-click reads it from there, so this window needs
// no list of entries beside the list box.
void exhsdlg_recent_fill(WindowId window) {
  if (!window) return;
  dlg_list_clear(window, EXHSDLG_LIST);
  for (NodeId page : exhsdlg_recent_pages()) {
    dlg_list_add(window, EXHSDLG_LIST, exhsdlg_title(page).c_str(), static_cast<int32_t>(page));
  }
}

}  // namespace

void exhsdlg_register() {
  // Both find windows share one handler; whether context is shown comes from the link in the
  // shared state, not from the dialog.
  dlg_set_handler(EXHSDLG_FIND, exhsdlg_find_proc);
  dlg_set_handler(EXHSDLG_FIND_IN_CONTEXT, exhsdlg_find_proc);
  dlg_set_handler(EXHSDLG_RECENT, exhsdlg_recent_proc);
  // Static, because its address is handed over and must stay valid after this function returns.
  static constexpr ExhylkWindows kExhsdlgWindows = {exhsdlg_open_find, exhsdlg_open_recent, exhsdlg_refill_recent,
                                                    exhsdlg_close_all};
  exhylk_set_windows(&kExhsdlgWindows);
}

// The piece's own text comes first, then the built-in label, and an unknown property without a
// text gives an empty string.
std::string exhsdlg_get_label_text(uint16_t property) {
  const NodeId root = exhsdlg_root();
  uint16_t length = 0;
  const uint8_t* stored = root ? ndgroup_find_prop(root, property, &length) : nullptr;
  if (stored && length > 0) {
    const auto* text = reinterpret_cast<const char*>(stored);
    // The stored text may end at its length without a zero, so the scan is bounded by that length
    // and by 256. Five stored bytes holding "Find" and a zero give the 4 letters.
    const std::string label(text, strnlen(text, std::min<size_t>(length, kExhsdlgLabelChars)));
    if (!label.empty()) return label;
  }
  for (const ExhsdlgLabel& l : kExhsdlgLabels) {
    if (l.property == property) return l.text;
  }
  return std::string();
}

std::vector<NodeId> exhsdlg_recent_pages() {
  const NodeId root = exhsdlg_root();
  // The limit is the low 16 bits of the attribute. 0, also used when the piece is not open, means
  // no limit, and the loop then ends at the first missing history entry.
  const auto most = static_cast<int32_t>(root ? node_get_attr(root, NODE_ATTR_MAX_PAGES) & 0xFFFF : 0);
  std::vector<NodeId> pages;
  for (int32_t n = 1; most == 0 || n <= most; ++n) {
    const NodeId page = exhist_get_recent(n);
    if (!page) break;
    pages.push_back(page);
  }
  return pages;
}

void exhsdlg_begin_find(const NavigationLink* link, WindowId window) {
  // The running search must stop before the state is replaced, since its collector adds to that
  // state.
  exhylk_cancel_search();
  g_exhsdlg_find = ExhsdlgFindState{};
  if (link) g_exhsdlg_find.link = *link;
  g_exhsdlg_find.window = window;
  g_exhsdlg_find.open = true;
}

// Runs the first slice of a search and shows its result. Entries are collected unsorted, then
// sorted once and put in the list; what later slices find is merged in by the collector. Returns
// the number reported by the search.
int32_t exhsdlg_find(const char* word) {
  ExhsdlgFindState& f = g_exhsdlg_find;
  if (f.window) dlg_enable_item(f.window, EXHSDLG_PAUSE, 1);
  if (!word || !*word) return 0;
  f.entries.clear();
  // Tells the collector to append without sorting or refilling until the first slice is done.
  f.live = false;
  f.shown_percent = -1;
  if (f.window) {
    dlg_list_clear(f.window, EXHSDLG_LIST);
    dlg_set_item_text(f.window, EXHSDLG_PERCENT, "");
  }
  const NodeId scope = f.link.current_framework ? hyperlk_enclosing_framework(f.link.owner) : 0;
  const int32_t found = exhylk_search_pages(word, scope, exhylk_consider_of_link(f.link.consider), 0,
                                            f.link.show_in_context, 1, 1, exhsdlg_collect, nullptr, 0);
  std::stable_sort(f.entries.begin(), f.entries.end(), exhsdlg_title_less);
  if (!f.link.show_in_context) {
    f.entries.erase(std::unique(f.entries.begin(), f.entries.end(),
                                [](const FoundEntry& a, const FoundEntry& b) { return a.page == b.page; }),
                    f.entries.end());
  }
  // Set after the sort: from here on the collector keeps the order and the list up to date itself.
  f.live = true;
  exhsdlg_fill_list();
  if (f.window) {
    // The word is selected so that typing replaces it for the next search.
    dlg_select_item_text(f.window, EXHSDLG_WORD, 0, -1);
    // A short search can be finished already, which leaves nothing to pause.
    if (!exhylk_search_running()) dlg_enable_item(f.window, EXHSDLG_PAUSE, 0);
  }
  return found;
}

// Rows count from 1, so 0 and numbers past the end are refused. The entry is handed out as a copy,
// and out may be null to test a row.
int32_t exhsdlg_find_entry(int32_t n, FoundEntry* out) {
  const auto& entries = g_exhsdlg_find.entries;
  if (n < 1 || static_cast<size_t>(n) > entries.size()) return 0;
  if (out) *out = entries[static_cast<size_t>(n) - 1];
  return 1;
}

int32_t exhsdlg_find_count() { return static_cast<int32_t>(g_exhsdlg_find.entries.size()); }

int32_t exhsdlg_go_to_entry(int32_t n) {
  FoundEntry entry{};
  // The page may have been deleted since it was found, so it is checked again before going there.
  if (!exhsdlg_find_entry(n, &entry) || !node_is_valid(entry.page)) return 0;
  exhylk_go_to_page(entry.page, g_exhsdlg_find.link.call_and_return, 0);
  // Closing comes after the jump, because it resets the state that holds the link's
  // call-and-return setting.
  if (exhsdlg_close_on_select() && g_exhsdlg_find.window) dlg_close_modeless(g_exhsdlg_find.window, DLG_ID_OK);
  return 1;
}

void exhsdlg_end_find() {
  exhylk_cancel_search();
  // When the piece closes the window on a selection, the highlight stays so the reader can see the
  // match on the page reached; otherwise it goes with the window.
  if (!exhsdlg_close_on_select()) exhylk_clear_highlight();
  g_exhsdlg_find = ExhsdlgFindState{};
}

// Opens the find window that fits the link. The two kinds share one state, so the other one is
// closed first. A window of the same kind that is already open is just brought up, and keeps the
// link it was opened with.
void exhsdlg_open_find(const NavigationLink* link) {
  if (!link) return;
  const int32_t kind = link->show_in_context ? EXHSDLG_FIND_IN_CONTEXT : EXHSDLG_FIND;
  const int32_t other = kind == EXHSDLG_FIND ? EXHSDLG_FIND_IN_CONTEXT : EXHSDLG_FIND;
  dlg_close_by_kind(static_cast<int16_t>(other));
  if (WindowId open = wnd_find_kind(static_cast<int16_t>(kind))) {
    dlg_show(open);
    return;
  }
  // Must come before the dialog is opened: its loaded message needs the open mark and reads the
  // link. The window is still unknown and is filled in then.
  exhsdlg_begin_find(link, 0);
  Rect place{};
  const NodeId root = exhsdlg_root();
  PPoint at{};
  const bool placed = exhylk_get_window_rect(root, kind, &place) != 0;
  at.x = place.left;
  at.y = place.top;
  // Without a remembered place a null position is passed. Of the remembered rectangle only the
  // corner is used here; the size is applied when the window loads.
  dlg_open_modeless_at(kind, root, placed ? &at : nullptr, 0);
}

void exhsdlg_open_recent(uint32_t icon) {
  if (WindowId open = wnd_find_kind(EXHSDLG_RECENT)) {
    dlg_show(open);
    return;
  }
  Rect place{};
  PPoint at{};
  const bool placed = exhylk_get_window_rect(exhsdlg_root(), EXHSDLG_RECENT, &place) != 0;
  at.x = place.left;
  at.y = place.top;
  dlg_open_modeless_at(EXHSDLG_RECENT, icon, placed ? &at : nullptr, 0);
}

void exhsdlg_refill_recent() { exhsdlg_recent_fill(g_exhsdlg_recent); }

void exhsdlg_close_all() {
  for (int32_t kind : {EXHSDLG_FIND, EXHSDLG_FIND_IN_CONTEXT, EXHSDLG_RECENT}) {
    // Repeats until no window of the kind is left to close.
    while (dlg_close_by_kind(static_cast<int16_t>(kind))) {
    }
  }
}

int32_t exhsdlg_find_proc(int32_t message, DialogMessage* block) {
  if (!block) return 0;
  switch (message) {
    case DLG_MSG_LOADED:
      if (!g_exhsdlg_find.open) return 0;  // opened without a link
      exhsdlg_find_loaded(block);
      return 1;
    case DLG_MSG_NOTIFY:
      if (block->control == EXHSDLG_LIST && block->code == DLG_CODE_MEASURE) {
        // The row height is a line plus 2 pixels; exhsdlg_draw_entry starts the text 1 pixel below
        // the row's top to match.
        return exhsdlg_line_height(block->dialog, EXHSDLG_LIST) + 2;
      }
      exhsdlg_find_notify(block);
      return 0;
    case DLG_MSG_RESIZED: exhsdlg_layout_find(block->dialog); return 0;
    case DLG_MSG_MIN_TRACK:
      if (auto* least = static_cast<PPoint*>(block->pointer)) {
        *least = exhsdlg_window_size(block->dialog, exhsdlg_find_least_client(block->dialog));
      }
      return 0;
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_CLOSING: {
      PRect r{};
      // The place is saved under the dialog's own number, so the windows with and without context
      // each remember theirs. This happens before the search is ended and the default handling
      // runs.
      if (block->dialog && pwin_get_rect(block->dialog, &r)) {
        exhylk_set_window_rect(exhsdlg_root(), block->dialog_id, Rect{r.left, r.top, r.right, r.bottom});
      }
      exhsdlg_end_find();
      return dlg_default_handler(message, block, nullptr);
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}

int32_t exhsdlg_recent_proc(int32_t message, DialogMessage* block) {
  if (!block) return 0;
  switch (message) {
    case DLG_MSG_LOADED:
      g_exhsdlg_recent = block->dialog;
      pwin_set_text(block->dialog, exhsdlg_get_label_text(42).c_str());
      exhsdlg_recent_fill(block->dialog);
      exhsdlg_take_place(block->dialog, EXHSDLG_RECENT, exhsdlg_recent_least_client(block->dialog));
      exhsdlg_layout_recent(block->dialog);
      return 1;
    case DLG_MSG_RESIZED: exhsdlg_layout_recent(block->dialog); return 0;
    case DLG_MSG_MIN_TRACK:
      if (auto* least = static_cast<PPoint*>(block->pointer)) {
        *least = exhsdlg_window_size(block->dialog, exhsdlg_recent_least_client(block->dialog));
      }
      return 0;
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_NOTIFY: {
      if (block->control != EXHSDLG_LIST || block->code != DLG_CODE_DBLCLK) return 0;
      const auto page = static_cast<NodeId>(dlg_list_get_selected_data(block->dialog, EXHSDLG_LIST));
      // The list may still name a page that has since been deleted; such a row does nothing.
      if (!page || !node_is_valid(page)) return 0;
      exhylk_go_to_page(page, 0, 1);
      if (exhsdlg_close_on_select()) dlg_close_modeless(block->dialog, DLG_ID_OK);
      return 0;
    }
    case DLG_MSG_CLOSING: {
      PRect r{};
      if (block->dialog && pwin_get_rect(block->dialog, &r)) {
        exhylk_set_window_rect(exhsdlg_root(), EXHSDLG_RECENT, Rect{r.left, r.top, r.right, r.bottom});
      }
      // Cleared before the default handling, so that a later refill does not write to a closed
      // window.
      g_exhsdlg_recent = 0;
      return dlg_default_handler(message, block, nullptr);
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}
