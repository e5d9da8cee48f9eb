// Navigate To.
#include "dialogs/dlgnav.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgitm.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgnode.h"
#include "flowline/hooks.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "piece/fndchg.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

// Edits where a Navigate icon leads. Loading turns the icon's attributes into radio buttons, check
// boxes and two lists, and shows the panel of the chosen destination. While the dialog is open,
// notifications switch panels, refill the page list and run the page finder, whose result is kept
// in a vector shared by the whole file until the dialog is discarded. Closing with OK turns the
// controls back into attributes and a link target. Frameworks and pages travel through the lists
// as node ids in the row data, where 0 stands for the last find, so the framework list must be
// filled and selected before the page list.
constexpr int32_t kDlgnavFont = 1;
constexpr int32_t kDlgnavMinItemHeight = 21;
constexpr int32_t kDlgnavGlyphWidth = 24;
// The finder copies its text into a fixed buffer with no other bound than this, so the limit must
// not outgrow that buffer.
constexpr int32_t kDlgnavFindLimit = 409;
constexpr int32_t kDlgnavEntireFile = 1;  // the root's last-framework value for "Entire file"
// An icon from any other world counts as foreign and can't be linked to a specific page.
constexpr int32_t kDlgnavCurrentWorld = 1;
constexpr uint16_t kDlgnavExpressionProperty = 1045;
constexpr uint16_t kDlgnavPresetProperty = 1046;
constexpr AttrId kDlgnavCall = 0x02020308;
constexpr AttrId kDlgnavImmediately = 0x02030780;
constexpr AttrId kDlgnavInContext = 0x02030640;

constexpr DialogItem kDlgnavItems[] = {
    {DLG_ITEM_EXPRESSION, 0, DLGNAV_EXPRESSION, kDlgnavExpressionProperty, 0, 0},
    {DLG_ITEM_EXPRESSION, 0, DLGNAV_PRESET, kDlgnavPresetProperty, 0, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// The controls of each destination's panel (statics 40 to 44 are the
// panels' prompts), 0-terminated.
constexpr int32_t kDlgnavRecentPanel[] = {36, 10, 11, 0};
// The five panels share no control, so hiding the others can't hide part of the one being shown.
// The closing 0 is what ends the loops in dlgnav_show_panel.
constexpr int32_t kDlgnavNearbyPanel[] = {37, 12, 13, 14, 15, 16, 0};
constexpr int32_t kDlgnavAnywherePanel[] = {17, 18, 19, 20, 21, 22, 23, 40, 41, 0};
constexpr int32_t kDlgnavCalculatePanel[] = {39, 24, 0};
constexpr int32_t kDlgnavSearchPanel[] = {38, 25, 26, 27, 28, 29, 30, 31, 42, 43, 0};

const int32_t* dlgnav_panel(int32_t destination) {
  switch (destination) {
    case DLGNAV_RECENT: return kDlgnavRecentPanel;
    case DLGNAV_NEARBY: return kDlgnavNearbyPanel;
    case DLGNAV_ANYWHERE: return kDlgnavAnywherePanel;
    case DLGNAV_CALCULATE: return kDlgnavCalculatePanel;
    default: return kDlgnavSearchPanel;
  }
}

// The last find's pages: one Navigate To dialog is open at a time (it
// blocks the windows behind it).
std::vector<NodeId> g_dlgnav_found;

// Node 1 of the icon's own world, not of the current one, so the settings kept on the root stay
// with the file the icon belongs to.
NodeId dlgnav_root(NodeId icon) { return ndworld_node(ndworld_node_world(icon), 1); }

std::string dlgnav_title(NodeId icon) {
  char title[256] = {};
  node_get_title(icon, title, sizeof title);
  return title;
}

// Text counts as blank when it is empty or holds nothing but spaces; a tab makes it non-blank.
bool dlgnav_blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Asks for the length first and adds one for the terminating zero. A negative length is taken as
// 0, and the final resize cuts the string at the first zero, so its size is that of the text
// really received.
std::string dlgnav_text(WindowId dialog, int32_t control) {
  const int32_t length = dlg_get_item_text_length(dialog, control);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  dlg_get_item_text(dialog, control, text.data(), static_cast<int32_t>(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The first checked radio wins, and with none checked the answer is Anywhere, so callers get a
// valid destination in either case.
int32_t dlgnav_destination(WindowId dialog) {
  for (int32_t id = DLGNAV_RECENT; id <= DLGNAV_SEARCH; ++id) {
    if (dlg_get_check(dialog, id)) return id;
  }
  return DLGNAV_ANYWHERE;
}

// The nearby test relies on the kinds from HYPERLK_NEXT to HYPERLK_EXIT being consecutive. A value
// that matches none of the tests opens as Calculate.
int32_t dlgnav_destination_of(int32_t type) {
  if (type == HYPERLK_PAGE) return DLGNAV_ANYWHERE;
  if (type >= HYPERLK_NEXT && type <= HYPERLK_EXIT) return DLGNAV_NEARBY;
  if (type == HYPERLK_BACKUP || type == HYPERLK_RECENT) return DLGNAV_RECENT;
  if (type == HYPERLK_FIND) return DLGNAV_SEARCH;
  return DLGNAV_CALCULATE;
}

// Also called for kinds that are not nearby; these get Previous, so the hidden panel already has a
// checked button when the user switches to it. dlgnav_nearby_type falls back to the same choice.
int32_t dlgnav_nearby_button(int32_t type) {
  switch (type) {
    case HYPERLK_NEXT: return DLGNAV_NEXT;
    case HYPERLK_FIRST: return DLGNAV_FIRST;
    case HYPERLK_LAST: return DLGNAV_LAST;
    case HYPERLK_EXIT: return DLGNAV_EXIT;
    default: return DLGNAV_PREVIOUS;
  }
}

int32_t dlgnav_nearby_type(WindowId dialog) {
  if (dlg_get_check(dialog, DLGNAV_NEXT)) return HYPERLK_NEXT;
  if (dlg_get_check(dialog, DLGNAV_FIRST)) return HYPERLK_FIRST;
  if (dlg_get_check(dialog, DLGNAV_LAST)) return HYPERLK_LAST;
  if (dlg_get_check(dialog, DLGNAV_EXIT)) return HYPERLK_EXIT;
  return HYPERLK_PREV;
}

// Keeps the rule that a word search must look at something: with Search chosen and both boxes
// clear, OK is disabled. Call it after any change to the destination or to either box.
void dlgnav_enable_ok(WindowId dialog) {
  const bool refused = dlgnav_destination(dialog) == DLGNAV_SEARCH && !dlg_get_check(dialog, DLGNAV_KEYWORDS) &&
                       !dlg_get_check(dialog, DLGNAV_WORDS);
  dlg_enable_item(dialog, DLG_ID_OK, refused ? 0 : 1);
}

// Besides swapping the controls, this brings Jump, Call and OK in line with the destination.
// Recent and Nearby can't be called, so both buttons are disabled for them, and dlgnav_store
// clears the call flag by the same test.
void dlgnav_show_panel(WindowId dialog, int32_t destination, bool focus) {
  for (int32_t other = DLGNAV_RECENT; other <= DLGNAV_SEARCH; ++other) {
    if (other == destination) continue;
    for (const int32_t* c = dlgnav_panel(other); *c; ++c) dlg_show_item(dialog, *c, 0);
  }
  for (const int32_t* c = dlgnav_panel(destination); *c; ++c) dlg_show_item(dialog, *c, 1);
  const bool callable = destination == DLGNAV_ANYWHERE || destination == DLGNAV_CALCULATE || destination == DLGNAV_SEARCH;
  dlg_enable_item(dialog, DLGNAV_JUMP, callable ? 1 : 0);
  dlg_enable_item(dialog, DLGNAV_CALL, callable ? 1 : 0);
  dlgnav_enable_ok(dialog);
  if (!focus) return;
  // Focus goes to the field the user is likely to fill in next; Recent and Nearby have no such
  // field, so OK gets it.
  const int32_t target = destination == DLGNAV_ANYWHERE    ? DLGNAV_FIND_TEXT
                         : destination == DLGNAV_SEARCH    ? DLGNAV_PRESET
                         : destination == DLGNAV_CALCULATE ? DLGNAV_EXPRESSION
                                                           : DLG_ID_OK;
  dlg_focus_item(dialog, target);
}

// Every page of the framework (its list 2), or of every framework of the
// file for the root.
void dlgnav_collect_pages(NodeId scope, std::vector<NodeId>* pages) {
  struct Walk {
    std::vector<NodeId>* pages;
  } walk{pages};
  // This branch ends the recursion: the walk below calls back with frameworks alone, so it goes
  // one level deep and no further.
  if (node_get_type(scope) == NODE_FRAMEWORK) {
    node_walk(scope, 0, [](NodeId page, void* data) { static_cast<Walk*>(data)->pages->push_back(page); return 1; }, &walk);
    return;
  }
  node_walk(
      scope, 1,
      [](NodeId node, void* data) {
        if (node_get_type(node) == NODE_FRAMEWORK) dlgnav_collect_pages(node, static_cast<Walk*>(data)->pages);
        return 1;
      },
      &walk);
}

// Gives the frameworks in the order of the walk, which becomes the order of the rows in the
// framework list.
std::vector<NodeId> dlgnav_frameworks(NodeId root) {
  std::vector<NodeId> found;
  node_walk(
      root, 1,
      [](NodeId node, void* data) {
        if (node_get_type(node) == NODE_FRAMEWORK) static_cast<std::vector<NodeId>*>(data)->push_back(node);
        return 1;
      },
      &found);
  return found;
}

// Rebuilds the page list from the selected row of the framework list: 0 means the last find, any
// other value is the node id of a framework or of the root. It has to run again whenever that
// selection or the found pages change.
void dlgnav_fill_pages(WindowId dialog, NodeId icon) {
  const int32_t scope = dlg_list_get_selected_data(dialog, DLGNAV_FRAMEWORKS);
  std::vector<NodeId> pages;
  if (scope == 0) {
    pages = g_dlgnav_found;
  } else {
    dlgnav_collect_pages(static_cast<NodeId>(scope), &pages);
  }
  std::vector<std::pair<std::string, NodeId>> rows;
  for (NodeId page : pages) rows.emplace_back(dlgnav_title(page), page);
  // The sort ignores case and is stable, so pages with equal titles keep the order in which they
  // were collected. With the root's setting off, the collected order stays as it is.
  if (node_get_attr(dlgnav_root(icon), DLGNAV_ATTR_SORT_PAGES)) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
  }
  // Redrawing is held back while the rows are replaced, so a long list isn't painted once per row.
  dlg_list_set_redraw(dialog, DLGNAV_PAGES, 0);
  dlg_list_clear(dialog, DLGNAV_PAGES);
  for (const auto& [title, page] : rows) dlg_list_add(dialog, DLGNAV_PAGES, title.c_str(), static_cast<int32_t>(page));
  dlg_list_set_redraw(dialog, DLGNAV_PAGES, 1);
  // Looks up the icon's present target by node id rather than by title, so two pages with the same
  // title can't be confused.
  const NodeId target = hyperlk_get_target(icon);
  if (target) dlg_list_find_data(dialog, DLGNAV_PAGES, static_cast<int32_t>(target), 1);
}

// Fills the list and restores the remembered row. The stored value is 0 after a find, 1 for the
// entire file, or else the node index of a framework.
void dlgnav_fill_frameworks(WindowId dialog, NodeId icon) {
  const NodeId root = dlgnav_root(icon);
  dlg_list_clear(dialog, DLGNAV_FRAMEWORKS);
  for (NodeId framework : dlgnav_frameworks(root)) {
    const std::string title = dlgnav_title(framework);
    dlg_list_add(dialog, DLGNAV_FRAMEWORKS, title.empty() ? "??" : title.c_str(), static_cast<int32_t>(framework));
  }
  dlg_list_add(dialog, DLGNAV_FRAMEWORKS, "Entire file", static_cast<int32_t>(root));
  const auto last = static_cast<uint16_t>(node_get_attr(root, DLGNAV_ATTR_LAST_FRAMEWORK));
  // The last row, Entire file, is the starting choice. It remains when the remembered framework no
  // longer has a row.
  int32_t entry = dlg_list_count(dialog, DLGNAV_FRAMEWORKS);
  // The found pages don't outlive the dialog, so a remembered find can't be shown again and the
  // first row is taken instead.
  if (last == 0) {
    entry = 1;
  } else if (last != kDlgnavEntireFile) {
    const int32_t wanted = static_cast<int32_t>(ndworld_node(ndworld_node_world(root), last));
    for (int32_t i = 1; i < dlg_list_count(dialog, DLGNAV_FRAMEWORKS); ++i) {
      if (dlg_list_get_data(dialog, DLGNAV_FRAMEWORKS, i) == wanted) entry = i;
    }
  }
  dlg_list_select(dialog, DLGNAV_FRAMEWORKS, entry);
}

// Finds the text of 23 in the pages of the current list.
void dlgnav_find(WindowId dialog, NodeId icon) {
  std::string text = dlgnav_text(dialog, DLGNAV_FIND_TEXT);
  if (text.size() > static_cast<size_t>(kDlgnavFindLimit)) text.resize(kDlgnavFindLimit);
  const bool words = dlg_get_check(dialog, DLGNAV_WORD) != 0;
  const bool keywords = dlg_get_check(dialog, DLGNAV_KEYWORD) != 0;
  std::vector<NodeId> found;
  // Searches what is listed now, so a second find made while Pages found is selected narrows the
  // first one: 12 hits can only become 12 or fewer.
  for (int32_t i = 1; i <= dlg_list_count(dialog, DLGNAV_PAGES); ++i) {
    const auto page = static_cast<NodeId>(dlg_list_get_data(dialog, DLGNAV_PAGES, i));
    FindSettings request{};
    std::memcpy(request.find_text, text.data(), text.size());
    request.scope = FNDCHG_SCOPE_GIVEN;
    // Start and end are the same page, which makes each search a yes or no for one page. The first
    // match is enough to keep it.
    request.start_icon = static_cast<int32_t>(page);
    request.end_icon = static_cast<int32_t>(page);
    request.search_display_text = words ? 1 : 0;
    request.search_keywords = keywords ? 1 : 0;
    request.whole_word = 1;
    request.use_icon_tree = 1;
    FindState state{};
    if (fndchg_begin_search(&state, &request)) {
      if (fndchg_find_next(&state, &request)) found.push_back(page);
      // Ends a search that began, whether or not it found anything; one that failed to begin is
      // not ended.
      fndchg_end_search(&state, &request);
    }
  }
  // Must be set before dlgnav_fill_pages runs, since that reads this vector once the row with data
  // 0 is selected.
  g_dlgnav_found = found;
  node_set_attr(dlgnav_root(icon), DLGNAV_ATTR_LAST_FRAMEWORK, 0);
  // An existing Pages found row is reused and a new one is added only when the lookup fails, which
  // keeps the row unique however often the user searches.
  if (!dlg_list_find_data(dialog, DLGNAV_FRAMEWORKS, 0, 1)) {
    dlg_list_add(dialog, DLGNAV_FRAMEWORKS, "Pages found", 0);
    dlg_list_select(dialog, DLGNAV_FRAMEWORKS, dlg_list_count(dialog, DLGNAV_FRAMEWORKS));
  }
  dlgnav_fill_pages(dialog, icon);
}

void dlgnav_loaded(WindowId dialog, NodeId icon) {
  dlgnode_set_title_from_icon(dialog);
  const NodeId root = dlgnav_root(icon);
  const bool foreign = ndworld_node_world(icon) != kDlgnavCurrentWorld;
  int32_t type = node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND);
  // A foreign icon can't keep a specific page, so its kind becomes next page. The attribute is
  // written here on loading, without waiting for OK.
  if (foreign && type == HYPERLK_PAGE) {
    type = HYPERLK_NEXT;
    node_set_attr(icon, NODE_ATTR_NAVIGATE_KIND, HYPERLK_NEXT);
  }
  dlg_enable_item(dialog, DLGNAV_ANYWHERE, foreign ? 0 : 1);
  const int32_t destination = dlgnav_destination_of(type);
  dlg_check_radio(dialog, DLGNAV_RECENT, DLGNAV_SEARCH, destination);
  dlg_check_radio(dialog, DLGNAV_GO_BACK, DLGNAV_LIST_RECENT, type == HYPERLK_RECENT ? DLGNAV_LIST_RECENT : DLGNAV_GO_BACK);
  dlg_check_radio(dialog, DLGNAV_PREVIOUS, DLGNAV_EXIT, dlgnav_nearby_button(type));
  dlg_check_radio(dialog, DLGNAV_JUMP, DLGNAV_CALL, node_get_attr(icon, kDlgnavCall) ? DLGNAV_CALL : DLGNAV_JUMP);
  // The order matters: the page list reads the row that filling the frameworks has just selected.
  dlgnav_fill_frameworks(dialog, icon);
  dlgnav_fill_pages(dialog, icon);
  dlg_enable_item(dialog, DLGNAV_FIND, dlgnav_blank(dlgnav_text(dialog, DLGNAV_FIND_TEXT)) ? 0 : 1);
  const int32_t choice = node_get_attr(root, DLGNAV_ATTR_FINDER_CHOICE);
  // Here 1 means keywords only, 2 words only and 0 both, so each box is cleared by just one value.
  // With 2 stored, Word is checked and Keyword is not.
  dlg_set_check(dialog, DLGNAV_WORD, choice == 1 ? 0 : 1);
  dlg_set_check(dialog, DLGNAV_KEYWORD, choice == 2 ? 0 : 1);
  dlg_check_radio(dialog, DLGNAV_ENTIRE_FILE, DLGNAV_CURRENT_FRAMEWORK,
                  node_get_attr(icon, NODE_ATTR_NAVIGATE_CURRENT_FRAMEWORK) ? DLGNAV_CURRENT_FRAMEWORK : DLGNAV_ENTIRE_FILE);
  const int32_t consider = node_get_attr(icon, NODE_ATTR_NAVIGATE_CONSIDER);
  dlg_set_check(dialog, DLGNAV_KEYWORDS, consider == 2 ? 0 : 1);
  dlg_set_check(dialog, DLGNAV_WORDS, consider == 1 ? 0 : 1);
  dlg_set_check(dialog, DLGNAV_IN_CONTEXT, node_get_attr(icon, kDlgnavInContext) ? 1 : 0);
  dlg_set_check(dialog, DLGNAV_IMMEDIATELY, node_get_attr(icon, kDlgnavImmediately) ? 1 : 0);
  dlg_enable_item(dialog, DLGNAV_IMMEDIATELY, dlgnav_blank(dlgnav_text(dialog, DLGNAV_PRESET)) ? 0 : 1);
  // Comes last because it decides whether OK is enabled from the boxes set above.
  dlgnav_show_panel(dialog, destination, true);
}

// Packs two boxes into one number: 1 for the first alone, 2 for the second alone, 0 for both or
// neither. Neither therefore comes back as both when the dialog is opened again. Callers must pass
// the keyword box first to match the reading in dlgnav_loaded.
int32_t dlgnav_checks_value(bool first, bool second) {
  if (first && !second) return 1;
  if (second && !first) return 2;
  return 0;
}

// Writes the kind first, then just the settings of the chosen destination, so those of the other
// panels keep their old values. The call flag and the target are written for every destination.
void dlgnav_store(WindowId dialog, NodeId icon) {
  const int32_t destination = dlgnav_destination(dialog);
  int32_t type = HYPERLK_PAGE;
  switch (destination) {
    case DLGNAV_RECENT: type = dlg_get_check(dialog, DLGNAV_LIST_RECENT) ? HYPERLK_RECENT : HYPERLK_BACKUP; break;
    case DLGNAV_NEARBY: type = dlgnav_nearby_type(dialog); break;
    case DLGNAV_CALCULATE: type = HYPERLK_ICON_EXPR; break;
    case DLGNAV_SEARCH: type = HYPERLK_FIND; break;
    default: break;
  }
  node_set_attr(icon, NODE_ATTR_NAVIGATE_KIND, static_cast<int16_t>(type));
  const NodeId root = dlgnav_root(icon);
  if (destination == DLGNAV_ANYWHERE) {
    const int32_t choice = dlgnav_checks_value(dlg_get_check(dialog, DLGNAV_KEYWORD) != 0, dlg_get_check(dialog, DLGNAV_WORD) != 0);
    node_set_attr(root, DLGNAV_ATTR_FINDER_CHOICE, static_cast<int16_t>(choice));
    const int32_t scope = dlg_list_get_selected_data(dialog, DLGNAV_FRAMEWORKS);
    // Index 1 is the root itself, so it can stand for the entire file without clashing with a
    // framework. An index above 32767 turns negative in the 16-bit attribute, and the unsigned
    // cast in dlgnav_fill_frameworks undoes that: 40000 is stored as -25536 and read as 40000.
    const int32_t last = scope == 0 ? 0 : static_cast<NodeId>(scope) == root ? kDlgnavEntireFile
                                                                              : static_cast<int32_t>(ndworld_node_index(static_cast<NodeId>(scope)));
    node_set_attr(root, DLGNAV_ATTR_LAST_FRAMEWORK, static_cast<int16_t>(last));
  } else if (destination == DLGNAV_SEARCH) {
    node_set_attr(icon, NODE_ATTR_NAVIGATE_CURRENT_FRAMEWORK, dlg_get_check(dialog, DLGNAV_CURRENT_FRAMEWORK) ? 1 : 0);
    const int32_t consider = dlgnav_checks_value(dlg_get_check(dialog, DLGNAV_KEYWORDS) != 0, dlg_get_check(dialog, DLGNAV_WORDS) != 0);
    node_set_attr(icon, NODE_ATTR_NAVIGATE_CONSIDER, static_cast<int16_t>(consider));
    const bool immediately = dlg_get_check(dialog, DLGNAV_IMMEDIATELY) && !dlgnav_blank(dlgnav_text(dialog, DLGNAV_PRESET));
    node_set_attr(icon, kDlgnavImmediately, immediately ? 1 : 0);
    node_set_attr(icon, kDlgnavInContext, dlg_get_check(dialog, DLGNAV_IN_CONTEXT) ? 1 : 0);
  }
  const bool callable = destination == DLGNAV_ANYWHERE || destination == DLGNAV_CALCULATE || destination == DLGNAV_SEARCH;
  node_set_attr(icon, kDlgnavCall, callable && dlg_get_check(dialog, DLGNAV_CALL) ? 1 : 0);
  // The fields were stored by their items during the validation of OK.
  if (destination != DLGNAV_CALCULATE) dlg_set_item_text(dialog, DLGNAV_EXPRESSION, "");
  if (destination != DLGNAV_SEARCH) dlg_set_item_text(dialog, DLGNAV_PRESET, "");
  // Read before the target is replaced, because both the page that loses the link and the page
  // that gains it need their glyphs redrawn. Any kind but a specific page sets target 0, which
  // drops the old link.
  const NodeId old_target = hyperlk_get_target(icon);
  const NodeId page = type == HYPERLK_PAGE ? static_cast<NodeId>(dlg_list_get_selected_data(dialog, DLGNAV_PAGES)) : 0;
  hyperlk_set_target(icon, page);
  if (old_target) maputil_redraw_icon_glyph(old_target);
  if (page) maputil_redraw_icon_glyph(page);
}

// The background is painted before the test for a row, so an empty list still gets its colour.
// Text starts 28 pixels in, after the glyph column, and is centred: a 21-pixel row with a 13-pixel
// font puts it 4 below the top.
void dlgnav_draw_page(const DialogDrawItem& item) {
  const GdiId dc = item.dc;
  const PRect r = item.rect;
  pctl_fill(dc, r, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW));
  if (item.item <= 0) return;
  const auto page = static_cast<NodeId>(item.data);
  maputil_draw_glyph_centred(dc, page, 0, r.left + kDlgnavGlyphWidth / 2, (r.top + r.bottom) / 2, 0);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT));
  const std::string title = dlgnav_title(page);
  const int32_t y = r.top + (r.bottom - r.top - fontstk_height(kDlgnavFont)) / 2;
  fontstk_text_out_top(dc, kDlgnavFont, r.left + kDlgnavGlyphWidth + 4, y, title.c_str(), static_cast<int32_t>(title.size()));
}

void dlgnav_draw_glyph(NodeId icon, const DialogDrawItem& item) {
  pctl_fill(item.dc, item.rect, ppal_get_sys_color(PCTL_COLOR_FACE));
  maputil_draw_glyph_centred(item.dc, icon, 0, (item.rect.left + item.rect.right) / 2, (item.rect.top + item.rect.bottom) / 2, 0);
}

// Handles the dialog's own controls and passes the rest to the base handler. A returned 0 means
// the notification ends here.
int32_t dlgnav_notify(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  const int32_t control = block->control;
  if (control >= DLGNAV_RECENT && control <= DLGNAV_SEARCH && block->code == DLG_CODE_CLICKED) {
    dlgnav_show_panel(dialog, control, true);
    return 0;
  }
  switch (control) {
    case DLGNAV_GLYPH:
      if (block->code == DLG_CODE_DRAW) dlgnav_draw_glyph(icon, *static_cast<const DialogDrawItem*>(block->pointer));
      return 0;
    case DLGNAV_PAGES:
      // The answer to a measure request is the row height itself: the font's height, but at least
      // 21 so that there is room for the glyph.
      if (block->code == DLG_CODE_MEASURE) return std::max(fontstk_height(kDlgnavFont), kDlgnavMinItemHeight);
      if (block->code == DLG_CODE_DRAW) {
        dlgnav_draw_page(*static_cast<const DialogDrawItem*>(block->pointer));
      } else if (block->code == DLG_CODE_CHANGED && dlg_list_get_selection(dialog, DLGNAV_PAGES) > 0) {
        // Once a page is picked, Enter confirms the dialog.
        dlg_set_default_button(dialog, DLG_ID_OK);
      }
      return 0;
    case DLGNAV_FRAMEWORKS:
      if (block->code == DLG_CODE_CHANGED) dlgnav_fill_pages(dialog, icon);
      return 0;
    case DLGNAV_FIND_TEXT:
      if (block->code == DLG_CODE_CHANGED) {
        dlg_enable_item(dialog, DLGNAV_FIND, dlgnav_blank(dlgnav_text(dialog, DLGNAV_FIND_TEXT)) ? 0 : 1);
      }
      return 0;
    case DLGNAV_WORD:
    case DLGNAV_KEYWORD:
      dlg_enable_item(dialog, DLGNAV_FIND, dlg_get_check(dialog, DLGNAV_WORD) || dlg_get_check(dialog, DLGNAV_KEYWORD) ? 1 : 0);
      return 0;
    case DLGNAV_FIND:
      if (block->code == DLG_CODE_CLICKED) dlgnav_find(dialog, icon);
      return 0;
    case DLGNAV_KEYWORDS:
    case DLGNAV_WORDS: dlgnav_enable_ok(dialog); return 0;
    case DLGNAV_PRESET:
      if (block->code == DLG_CODE_CHANGED) {
        dlg_enable_item(dialog, DLGNAV_IMMEDIATELY, dlgnav_blank(dlgnav_text(dialog, DLGNAV_PRESET)) ? 0 : 1);
      }
      // Unlike the cases above, this one goes on to the base handler, because the preset field is
      // also an expression item in the dialog's table.
      break;
    default: break;
  }
  return dlgnode_base_handler(DLG_MSG_NOTIFY, block, dlg_get_item_table(dialog));
}

// The words are indexed by kind, so their order must follow the HYPERLK values, with one word for
// each up to HYPERLK_ICON_EXPR. Other values give an empty word rather than reading past the
// table.
const char* dlgnav_type_word(int32_t type) {
  static const char* const kWords[] = {"specific page", "next page", "previous page", "first page", "last page",
                                       "exit page",     "backup",    "recent page",   "find word",  "icon expression"};
  return type >= 0 && type <= HYPERLK_ICON_EXPR ? kWords[type] : "";
}

}  // namespace

// The heading is put in first, so the result is never empty and the describe message can take its
// front line unchecked. Kinds that can't be called get no target line.
std::vector<std::string> dlgnav_describe_lines(NodeId icon) {
  std::vector<std::string> lines{"Navigation options:"};
  const int32_t type = node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND);
  lines.push_back(std::string("Navigation type: ") + dlgnav_type_word(type));
  if (type == HYPERLK_PAGE || type == HYPERLK_FIND || type == HYPERLK_ICON_EXPR) {
    const NodeId target = hyperlk_get_target(icon);
    const std::string name = target ? dlgnav_title(target) : "Unlinked";
    lines.push_back((node_get_attr(icon, kDlgnavCall) ? "Call: " : "Jump to: ") + name);
  }
  return lines;
}

int32_t dlgnav_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgnavItems, sizeof kDlgnavItems);
      return 1;
    case DLG_MSG_LOADED: {
      // The base handler goes first: dlgnav_loaded reads the preset field's text and needs it
      // filled. If loading fails, the controls are left alone.
      const int32_t loaded = dlgnode_base_handler(message, block, dlg_get_item_table(dialog));
      if (loaded) dlgnav_loaded(dialog, icon);
      return loaded;
    }
    case DLG_MSG_CLOSING:
      // Stores before the base handler deals with the closing, while the controls can still be
      // read.
      if (block->control == DLG_ID_OK) dlgnav_store(dialog, icon);
      return dlgnode_base_handler(message, block, dlg_get_item_table(dialog));
    case DLG_MSG_DISCARD:
      // Empties the shared result, so the next Navigate icon doesn't start with pages found for
      // this one.
      g_dlgnav_found.clear();
      maputil_redraw_icon_glyph(icon);
      maputil_refresh_icon_title(icon);
      return dlgnode_base_handler(message, block, dlg_get_item_table(dialog));
    case DLG_MSG_DESCRIBE: {
      const std::vector<std::string> lines = dlgnav_describe_lines(icon);
      upper_hooks.prnta_print_bold_line(lines.front().c_str(), 0);
      for (size_t i = 1; i < lines.size(); ++i) upper_hooks.prnta_print_line(lines[i].c_str(), 1);
      return 0;
    }
    case DLG_MSG_NOTIFY: return dlgnav_notify(block);
    default: return dlgnode_base_handler(message, block, dlg_get_item_table(dialog));
  }
}
