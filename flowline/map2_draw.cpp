// Layout and drawing of a flowline in a map window: the columns, the
// layout walk, branching icons with their bands, paths and title lists,
// titles, level labels and a framework's divider.
//
// Invariants: the layout list of a column is rebuilt at every paint and
// grows as the column needs (no column is cut short); the y index kept for
// map2_get_icon_y answers exactly what a walk of the column would, and is
// rebuilt whenever a node record was written or loaded since it was made
// (node_get_edit_count), the column's rectangle or the band's size changed.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/aprintf.h"
#include "core/set.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/syserror.h"
#include "graphics/slb.h"
#include "flowline/map2.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/sym.h"
#include "graphics/symdim.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pres.h"
#include "platform/prgn.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "desk/wnd.h"

namespace {

// Layout constants (pixels).
constexpr int32_t kMap2LabelRight = 14;
constexpr int32_t kMap2LabelTop = 4;
constexpr int32_t kMap2LabelMinX = 40;
constexpr int32_t kMap2FlowX = 24;
constexpr int32_t kMap2StartY = 10;
constexpr int32_t kMap2GapPlain = 8;
constexpr int32_t kMap2GapBranchingBase = 18;
constexpr int32_t kMap2BandHeightBase = 42;
constexpr int32_t kMap2BandTopBase = -9;
constexpr int32_t kMap2Shown = 5;
constexpr int32_t kMap2RedrawMargin = 4;
constexpr int32_t kMap2ListX = 190;
constexpr int32_t kMap2BranchStep = 26;
constexpr int32_t kMap2BranchY = 24;
constexpr int32_t kMap2TitleX = 19;
constexpr int32_t kMap2TitleBaseline = 12;
constexpr int32_t kMap2BranchingTitleBaseline = 2;
constexpr int32_t kMap2ConnectorX = 10;
constexpr int32_t kMap2ConnectorY = 10;
constexpr int32_t kMap2TitleWidthPlain = 32000;
// This works out as 190 - 19 - 24 - 23 = 124 pixels. A branching icon's title starts 43 pixels
// into the column and so is cut at 167, before it can reach a title list placed at 190.
constexpr int32_t kMap2TitleWidthBranching = kMap2ListX - kMap2TitleX - kMap2FlowX - 23;
constexpr int32_t kMap2RightEndCap = 177;
constexpr int32_t kMap2FirstEntries = 42;
constexpr int32_t kMap2GlyphHalfWidth = 9;  // a glyph is hit from x - 9 to x + 9

// Stored window constants.
constexpr int32_t kMap2DividerGap = 4;
constexpr int32_t kMap2HandleWidth = 16;

// Attributes.
constexpr int32_t kMap2TryAgain = 0;
constexpr int32_t kMap2Exit = 1;
constexpr int32_t kMap2Continue = 2;
constexpr int32_t kMap2Return = 3;
constexpr int32_t kMap2TextEntry = 2;

// Symbols.
constexpr int32_t kMap2SymStart = 0;
constexpr int32_t kMap2SymEnd = 1;
constexpr int32_t kMap2SymFirstTypeMark = 16;
constexpr int32_t kMap2SymTryAgain = 26;
constexpr int32_t kMap2SymExit = 27;
constexpr int32_t kMap2SymContinue = 28;
constexpr int32_t kMap2SymJoint = 30;
constexpr int32_t kMap2SymArrow = 31;
constexpr int32_t kMap2SymRejoin = 32;
constexpr int32_t kMap2SymReturnStart = 33;
constexpr int32_t kMap2SymExitEnd = 34;
constexpr int32_t kMap2SymReturn = 35;
constexpr int32_t kMap2SymLoopEnd = 36;
constexpr int32_t kMap2SymFirstJudgement = 41;
constexpr int32_t kMap2SymBrokenLink = 55;
// Widths of the response-type marks' boxes less 2, types 2 to 11.
constexpr int32_t kMap2TypeMarkWidths[] = {9, 9, 6, 9, 7, 9, 6, 7, 5, 7};

// Stock fonts and system colours.
constexpr int32_t kMap2Font = 1;
constexpr int32_t kMap2LinkedFont = 12;
constexpr int32_t kMap2PrintFont = 8;
constexpr int32_t kMap2PrintLinkedFont = 7;
constexpr int32_t kMap2SysWindow = 5;
constexpr int32_t kMap2SysWindowText = 8;

constexpr uint16_t kMap2LevelStrings[] = {7020, 7021, 7022};

// These three sizes are shared by the layout walk, the drawing and the y index.
// map2_fit_layout_to_font changes them together; the y index keeps the gap and the band height it
// was built with, so a changed font makes its tops out of date.
int32_t g_map2_gap_branching = kMap2GapBranchingBase;
int32_t g_map2_band_height = kMap2BandHeightBase;
int32_t g_map2_band_top = kMap2BandTopBase;

// ---- one entry of a column's layout list -------------------------------------

struct Map2Entry {
  NodeId icon;
  // Set when the stretch of the walk that holds this icon meets the update rectangle. Entries
  // outside it stay in the list, because their pieces of flowline and their joints are still
  // drawn.
  int32_t visible;
  int32_t top;
  int32_t bottom;  // where the flowline below starts
  int32_t branching;
  int32_t children;
  int32_t first_shown;  // branches hidden on the left
  int32_t shown;
  // The arrows tell that more branches lie beyond the shown ones: the left arrow for branches
  // before first_shown, the right arrow for branches after the fifth shown one.
  int32_t left_arrow;
  int32_t right_arrow;
  // The last shown branch, counted from 1, that the horizontal connector feeds. Branches past it
  // get no line down from the connector, and with 0 or -1 no connector is drawn.
  int32_t connector_end;
  // Shown branches are counted from 1. For an Interaction this is the rightmost shown branch that
  // exits, 0 when the exiting branches are all scrolled out of view, and -1 when there are none.
  int32_t exit_column;
  int32_t paths_end;  // the paths end on the flowline
  // Coded like exit_column, but for an Interaction it holds the leftmost shown branch that tries
  // again, since the loop path runs to the right from there.
  int32_t loop_column;
  int32_t loop_left;
  int32_t exit_right;
  int32_t return_path;
  int32_t no_line_below;
  int32_t right_end;  // F, from the column's left
};

// The layout list: one movable block, zero-filled, grown as needed.
struct Map2List {
  MemHandle block = 0;
  int32_t count = 0;
  int32_t capacity = 0;
  ~Map2List() {
    if (block) pmem_free(block);
  }
  // The address is taken afresh at each call because growing the list may move the block. Do not
  // keep the pointer across an append.
  Map2Entry* at(int32_t i) { return static_cast<Map2Entry*>(pmem_address(block)) + i; }
  // Space goes from 42 entries to 84, 168 and so on. The capacity is raised after the memory has
  // been obtained, so a failed append leaves the count and capacity as they were, and the
  // destructor still frees a block that exists.
  bool append(const Map2Entry& e) {
    if (count == capacity) {
      const int32_t grown = capacity ? capacity * 2 : kMap2FirstEntries;
      const size_t size = sizeof(Map2Entry) * static_cast<size_t>(grown);
      if (!block) {
        block = pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT);
        if (!block) return false;
      } else if (!pmem_resize(block, size, PMEM_MOVABLE | PMEM_ZEROINIT)) {
        return false;
      }
      capacity = grown;
    }
    *at(count++) = e;
    return true;
  }
};

bool map2_is_framework(NodeId map) { return node_get_type(map) == NODE_FRAMEWORK; }

// ---- branch lists ---------------------------------------------------------------

struct Map2BranchRecord {
  NodeId icon;
  MemHandle list;
  int16_t first_shown;
};
std::vector<Map2BranchRecord> g_map2_branch_lists;  // sorted by icon

// Gives the icon's record or, when it has none, the place where one must be inserted to keep the
// vector sorted. Look-ups search by halves, so an insertion elsewhere would make records
// impossible to find.
std::vector<Map2BranchRecord>::iterator map2_branch_at(NodeId icon) {
  return std::lower_bound(g_map2_branch_lists.begin(), g_map2_branch_lists.end(), icon,
                          [](const Map2BranchRecord& r, NodeId id) { return r.icon < id; });
}

// The pointer leads into the vector. Adding or removing a branch list may move the records, so use
// it before either happens.
Map2BranchRecord* map2_branch_record(NodeId icon) {
  auto it = map2_branch_at(icon);
  return it != g_map2_branch_lists.end() && it->icon == icon ? &*it : nullptr;
}

// The node id itself travels in the title list's data pointer. The pointer leads to no memory and
// must not be dereferenced; map2_from_data turns it back into the id.
void* map2_as_data(NodeId icon) { return reinterpret_cast<void*>(static_cast<uintptr_t>(icon)); }
NodeId map2_from_data(void* data) { return static_cast<NodeId>(reinterpret_cast<uintptr_t>(data)); }

// ---- drawing helpers --------------------------------------------------------------

struct Map2Draw {
  GdiId dc;
  PRect update;
  // Non-zero draws black on white in place of the system colours and selects the print fonts.
  int32_t print;
  ColorRef window;
};

void map2_symbol(GdiId dc, int32_t symbol, int32_t x, int32_t y) {
  symdim_draw_symbol(dc, SYMDIM_FIRST + symbol, x, y);
}

void map2_line(GdiId dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  pshape_move_to(dc, x1, y1, nullptr);
  pshape_line_to(dc, x2, y2);
}

void map2_fill(GdiId dc, const PRect& r, ColorRef color) {
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

// A symbol over a box of the window colour one pixel around its picture.
void map2_boxed_symbol(const Map2Draw& d, int32_t symbol, int32_t x, int32_t y, int32_t width) {
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(SYMDIM_FIRST + symbol, &hx, &hy);
  const int32_t height = symdim_height(SYMDIM_FIRST + symbol);
  // The fill comes before the symbol so that lines already drawn there do not run through the
  // picture. The box is two wider and three higher than the picture: a type mark with width 9 gets
  // a box 11 wide.
  map2_fill(d.dc, {x - hx - 1, y - hy - 1, x - hx - 1 + width + 2, y - hy - 1 + height + 3},
            d.print ? 0xFFFFFF : d.window);
  map2_symbol(d.dc, symbol, x, y);
}

int32_t map2_symbol_width(GdiId dc, int32_t symbol) {
  int32_t w = 0, h = 0;
  sym_get_bitmap_size(dc, SYMDIM_FIRST + symbol, &w, &h);
  return w;
}

// The mark of a response's result at the band's bottom; -1 for Continue.
int32_t map2_result_symbol(int32_t result) {
  switch (result) {
    case kMap2TryAgain: return kMap2SymTryAgain;
    case kMap2Exit: return kMap2SymExit;
    case kMap2Return: return kMap2SymReturn;
    default: return -1;
  }
}

// An icon without a link does not count as broken. The test for a positive link comes first, so
// the library look-up is made for linked icons alone.
bool map2_link_broken(NodeId icon) {
  const int32_t link = ndlib_get_link(icon);
  return link > 0 && clib_resolve_link(ndworld_node_world(icon), link) == 0;
}

int32_t map2_title_font(NodeId icon, int32_t print) {
  const bool linked = ndlib_get_link(icon) > 0;
  if (print) return linked ? kMap2PrintLinkedFont : kMap2PrintFont;
  return linked ? kMap2LinkedFont : kMap2Font;
}

// Measured in the screen font even while printing. The layout depends on this width, so the
// branches keep the same places in both cases.
int32_t map2_title_width(NodeId icon) {
  char title[411] = {};
  title_get_title(icon, title, sizeof title);
  return fontstk_text_width(0, map2_title_font(icon, 0), title, -1);
}

// ---- branch layout ------------------------------------------------------------------

void map2_layout_branches(Map2Entry* e) {
  // Turns the icon's children into shown columns 1 to 5 and works out which paths join them.
  // Several fields are written only when they apply, so the caller must pass a zeroed entry with
  // the icon filled in.
  const NodeId icon = e->icon;
  const int32_t type = node_get_type(icon);
  const int32_t n = node_count_children(icon);
  const Map2BranchRecord* r = map2_branch_record(icon);
  int32_t first = r ? r->first_shown : 0;
  e->children = n;
  e->exit_column = e->loop_column = e->connector_end = -1;
  if (n <= kMap2Shown) {
    first = 0;
    e->shown = n;
  } else {
    // The remembered position may be too high after branches were removed. With 8 branches and a
    // stored 6, first becomes 3: branches 4 to 8 show, with an arrow on the left and none on the
    // right. The record itself is not changed here.
    first = std::clamp(first, 0, n - kMap2Shown);
    e->shown = kMap2Shown;
    e->left_arrow = first > 0 ? 1 : 0;
    e->right_arrow = first < n - kMap2Shown ? 1 : 0;
  }
  e->first_shown = first;
  if (type == NODE_FRAMEWORK) {
    e->connector_end = e->shown;
  } else if (type == NODE_DECISION) {
    e->connector_end = e->shown;
    // A repeating Decision gets a loop from its first column up the right side and no exit path.
    // Any other gets a bottom line from its last shown column back to the flowline. With paths_end
    // set, the line below starts under the icon instead of at the band's bottom.
    if (node_get_attr(icon, NODE_ATTR_DECISION_REPEAT) != 0) {
      e->loop_column = 1;
    } else {
      e->exit_column = e->shown;
      if (node_get_attr(icon, NODE_ATTR_DECISION_BRANCH) == 3) e->paths_end = 1;
    }
  } else if (type == NODE_INTERACTION) {
    e->return_path = 1;
    // The loop below goes through hidden branches too, because a hidden exit or loop still shapes
    // the paths. The flag growing stays true until a response is met that stops the connector.
    bool growing = true, all_perpetual = n > 0, loops_or_continues = false;
    int32_t k = 0;
    for (NodeId child = node_get_first_child(icon); child && k < n; child = node_get_next(child)) {
      ++k;
      // The shown column of branch k, or 0 when it is scrolled out. With first at 2, branches 3 to
      // 7 give 1 to 5, while branches 2 and 8 give 0.
      const int32_t c = k - first >= 1 && k - first <= kMap2Shown ? k - first : 0;
      const int32_t result = node_get_attr(child, NODE_ATTR_BRANCHING);
      if (result == kMap2Exit) {
        // Starting from -1, a hidden exit raises this to 0 and a shown one to its column. Exits in
        // a hidden branch and in column 3 therefore give 3. The flag exit_right records that a
        // further exit lies out of view on the right.
        e->exit_column = std::max(e->exit_column, c);
        if (k > first && c == 0) e->exit_right = 1;
      }
      if (result == kMap2TryAgain) {
        // The first shown column wins; a 0 left by a hidden branch is replaced once a shown one is
        // found. The flag loop_left is set when a looping branch is hidden on the left or stands
        // in the first shown column.
        if (e->loop_column < 1) e->loop_column = c;
        if (k <= first + 1) e->loop_left = 1;
      }
      if (growing && (c != 0 || result == kMap2Exit)) e->connector_end = c;
      if (node_get_response_type(child) == kMap2TextEntry && node_get_attr(child, NODE_ATTR_TEXT_MATCH) != 0 &&
          result != kMap2Continue) {
        // Such a text entry response stops the connector at its own column unless its result is
        // Continue. Later branches are still drawn but get no line from the connector, and the
        // return path is dropped.
        growing = false;
        e->return_path = 0;
      }
      if (node_get_attr(child, NODE_ATTR_PERPETUAL) == 0) all_perpetual = false;
      if (result == kMap2TryAgain || result == kMap2Continue) loops_or_continues = true;
    }
    // When the responses are all perpetual, the return path stays only if one of them tries again
    // or continues, and an exit path merely rejoins the flowline. Otherwise, with no exiting
    // response at all, nothing leads out of the Interaction and the line below is left out.
    if (all_perpetual) {
      if (!loops_or_continues) e->return_path = 0;
      if (e->exit_column >= 0) e->paths_end = 1;
    } else if (e->exit_column < 0) {
      e->no_line_below = 1;
    }
  }
  // The right edge must clear both the title and the branches. With 3 branches shown, b is 24 + 4
  // * 26 = 128. A title 60 wide gives a = 113, so 128 is used; one 100 wide gives 153, which is
  // used; one 200 wide is held at 177.
  const int32_t a = kMap2FlowX + kMap2TitleX + map2_title_width(icon) + 10;
  const int32_t b = kMap2FlowX + (e->shown + 1) * kMap2BranchStep;
  e->right_end = a < b ? b : std::min(a, kMap2RightEndCap);
}

// Whether the flowline below continues from the band's bottom.
bool map2_continues_from_band(const Map2Entry& e) {
  const int32_t type = node_get_type(e.icon);
  // When this holds, map2_build_list moves the entry's bottom down to the band's bottom, where the
  // exit path comes back to the flowline. Otherwise the next piece of line starts right under the
  // icon's glyph.
  if (type == NODE_DECISION) return e.loop_column < 0 && !e.paths_end;
  if (type == NODE_INTERACTION) return e.exit_column >= 0 && !e.paths_end;
  return false;
}

// ---- titles ------------------------------------------------------------------------------

void map2_draw_title(const Map2Draw& d, NodeId icon, int32_t x, int32_t top, bool branching) {
  // The title being edited is skipped, so the painted text does not show along with the editor's.
  if (maputil_title_edit_icon() == icon) return;
  const int32_t font = map2_title_font(icon, d.print);
  const int32_t left = x + kMap2TitleX;
  // Titles are placed by their baseline, and the font's ascent is taken off when drawing. Linked
  // and unlinked titles thus sit on the same line even if their fonts differ. map2_title_rect
  // repeats this arithmetic and must stay in step.
  const int32_t baseline = top + (branching ? kMap2BranchingTitleBaseline : kMap2TitleBaseline);
  char title[411] = {};
  title_get_title(icon, title, sizeof title);
  GdiId old = fontstk_select(d.dc, font);
  maputil_draw_text_cut(d.dc, title, -1, left, baseline - fontstk_ascent(font),
                        branching ? kMap2TitleWidthBranching : kMap2TitleWidthPlain);
  if (old) ptext_select_font(d.dc, old);
  if (map2_link_broken(icon)) map2_symbol(d.dc, kMap2SymBrokenLink, left, baseline - 1);
}

void map2_draw_title_rows(void* data, int32_t first_row, int32_t row_count, const Rect& first_rect, GdiId dc,
                          int32_t print, MemHandle /*list*/) {
  const NodeId icon = map2_from_data(data);
  const int32_t h = first_rect.bottom - first_rect.top;
  // The whole block of rows is cleared at once, which also covers rows that have no child or whose
  // title is left out below.
  map2_fill(dc, {first_rect.left, first_rect.top, first_rect.right, first_rect.top + h * row_count},
            print ? 0xFFFFFF : ppal_get_sys_color(kMap2SysWindow));
  const bool interaction = node_get_type(icon) == NODE_INTERACTION;
  // Rows count from 0 and list positions from 1. After this one look-up the loop follows the
  // sibling links instead of searching the list again for each row.
  NodeId child = node_get_nth_in_list(first_row + 1, icon, 2);
  for (int32_t i = 0; i < row_count && child; ++i, child = node_get_next(child)) {
    const int32_t top = first_rect.top + i * h, bottom = top + h;
    if (maputil_title_edit_icon() == child) continue;
    const int32_t font = map2_title_font(child, print);
    if (map2_link_broken(child))
      map2_symbol(dc, kMap2SymBrokenLink, first_rect.left + 10, bottom - fontstk_descent(font) - 1);
    if (interaction)
      map2_symbol(dc, kMap2SymFirstJudgement + std::clamp<int32_t>(node_get_attr(child, NODE_ATTR_JUDGEMENT), 0, 2),
                  first_rect.left + 15, top + h / 2);
    char title[411] = {};
    title_get_title(child, title, sizeof title);
    GdiId old = fontstk_select(dc, font);
    ptext_out(dc, first_rect.left + 20, top, title, -1);
    if (old) ptext_select_font(dc, old);
  }
}

// Puts the title list of a branching icon in its place below the band.
void map2_place_title_list(const Map2Entry& e, MemHandle list, const PRect& column) {
  // With more than five branches the list fills the band's height at x 190. With fewer it moves
  // next to the right edge and shrinks around the middle. For 3 branches, a font height of 8 and
  // the base sizes, two rows are missing: the list runs from e.top + 1 to e.top + 37.
  const int32_t h = fontstk_height(kMap2Font);
  int32_t left = column.left + kMap2ListX;
  int32_t top = e.top + g_map2_band_top;
  int32_t bottom = e.top + g_map2_band_height + 1;
  if (e.children <= kMap2Shown) {
    const int32_t missing = kMap2Shown - e.shown;
    left = column.left + e.right_end + 10;
    bottom -= missing * h;
    left += 2;
    top += missing * h / 2 + 2;
    bottom += missing * h / 2 + 2;
  }
  slb_set_bounds(list, left, top, column.right - left, bottom - top, 1);
  slb_set_rows(list, e.children, h);
  // Keeps the titles in step with the branches: the top row is the first shown branch. The list is
  // left alone when it already stands there.
  if (slb_get_top_row(list) != e.first_shown) slb_scroll_to_row(list, e.first_shown, 0);
}

// ---- branches -------------------------------------------------------------------------------

void map2_draw_branches(const Map2Draw& d, const Map2Entry& e, const PRect& column) {
  const NodeId icon = e.icon;
  const int32_t type = node_get_type(icon);
  const bool interaction = type == NODE_INTERACTION;
  // X is the flowline and F the right edge of the paths. With the base sizes the levels are:
  // return line at T - 9, icon's top at T, connector at T + 10, branch icons at T + 24 and bottom
  // line at T + 42.
  const int32_t X = column.left + kMap2FlowX, T = e.top;
  const int32_t yc = T + kMap2ConnectorY, yb = T + kMap2BranchY, ye = T + g_map2_band_height,
                yr = T + g_map2_band_top;
  const int32_t F = column.left + e.right_end;
  if (e.connector_end > 0) {
    // With a left arrow the connector starts at the first shown branch, leaving the space before
    // it to the arrow. It reaches the right edge only when a return path is there to meet and no
    // right arrow stands in between.
    const int32_t from = e.left_arrow ? X + kMap2BranchStep : X + kMap2ConnectorX;
    const int32_t to = e.return_path && !e.right_arrow ? F : X + e.connector_end * kMap2BranchStep;
    map2_line(d.dc, from, yc, to, yc);
  }
  NodeId child = node_get_nth_in_list(e.first_shown + 1, icon, 2);
  // The results are kept so that their marks can be drawn last. The loop and exit lines run along
  // the same level and would cross marks drawn earlier.
  std::vector<int32_t> results;
  for (int32_t i = 1; i <= e.shown && child; ++i, child = node_get_next(child)) {
    const int32_t xi = X + i * kMap2BranchStep;
    const int32_t bottom = maputil_draw_icon_glyph(d.dc, child, maputil_is_icon_selected(child) ? 1 : 0, xi, yb, d.print);
    const int32_t result = interaction ? node_get_attr(child, NODE_ATTR_BRANCHING) : -1;
    results.push_back(result);
    // A Continue response has no line through it and no mark at the band's bottom, just its own
    // symbol beneath the connector.
    if (result == kMap2Continue) {
      map2_symbol(d.dc, kMap2SymContinue, xi, yc + symdim_height(SYMDIM_FIRST + kMap2SymContinue) + 2);
    } else {
      if (i <= e.connector_end) map2_line(d.dc, xi, yc, xi, yb);
      if (type != NODE_FRAMEWORK) map2_line(d.dc, xi, bottom, xi, ye);
    }
    if (interaction) {
      const int32_t rt = node_get_response_type(child);
      // The width table has ten entries, for types 2 to 11. The range test keeps the index inside
      // it; a response of another type gets no mark.
      if (rt >= 2 && rt <= 11)
        map2_boxed_symbol(d, kMap2SymFirstTypeMark + rt - 2, xi, yc, kMap2TypeMarkWidths[rt - 2]);
    }
  }
  // The arrows go over the first and fifth branches' mark boxes, which
  // would otherwise hide their tips.
  if (e.left_arrow) map2_symbol(d.dc, kMap2SymArrow, X + kMap2ConnectorX, yc);
  if (e.right_arrow) map2_symbol(d.dc, kMap2SymArrow, X + kMap2Shown * kMap2BranchStep + 2, yc);
  // Loop and return paths.
  if (e.loop_column == 0) {
    map2_symbol(d.dc, kMap2SymLoopEnd, F, ye);
  } else if (e.loop_column > 0) {
    const int32_t xo = X + e.loop_column * kMap2BranchStep;
    if (e.loop_left) map2_symbol(d.dc, kMap2SymLoopEnd, xo, ye);
    map2_line(d.dc, xo, ye, F, ye);
  }
  // Loop and return share this way back: up the right edge, left above the icon and into the
  // flowline. It is drawn once when either of them is present.
  if (e.loop_column >= 0 || e.return_path) {
    pshape_move_to(d.dc, F, ye, nullptr);
    pshape_line_to(d.dc, F, yr);
    pshape_line_to(d.dc, X + 1, yr);
    map2_symbol(d.dc, kMap2SymRejoin, X + 1, yr);
  }
  if (e.return_path) {
    // A right arrow stops the connector short of the edge. This stub of 7 pixels still ties the
    // return path's start symbol to the edge in that case.
    map2_line(d.dc, F - 7, yc, F, yc);
    map2_boxed_symbol(d, kMap2SymReturnStart, F, yc, map2_symbol_width(d.dc, kMap2SymReturnStart));
  }
  // Exit path.
  if (e.exit_column == 0) {
    // Works like the loop path, but leads left to the flowline. With the exits out of view a
    // symbol alone marks it; exit_right adds one at the line's right end for an exit hidden
    // further on.
    map2_symbol(d.dc, kMap2SymExitEnd, X, ye);
  } else if (e.exit_column > 0) {
    const int32_t xr = X + e.exit_column * kMap2BranchStep;
    map2_line(d.dc, xr, ye, X, ye);
    if (e.exit_right) map2_symbol(d.dc, kMap2SymExitEnd, xr, ye);
  }
  if (e.paths_end) map2_symbol(d.dc, kMap2SymRejoin, X, ye);
  // Result marks.
  for (size_t i = 0; i < results.size(); ++i) {
    const int32_t xi = X + static_cast<int32_t>(i + 1) * kMap2BranchStep;
    const int32_t symbol = map2_result_symbol(results[i]);
    if (symbol >= 0) map2_boxed_symbol(d, symbol, xi, ye, map2_symbol_width(d.dc, symbol));
  }
}

// ---- columns ----------------------------------------------------------------------------------

bool map2_build_list(NodeId map, int32_t column, const PRect& update, Map2List* list) {
  Map2LayoutCursor cursor{};
  map2_layout_begin(&cursor, map, column);
  // The positions before and after a step enclose the icon with its gap, which is what the
  // visibility test needs.
  int32_t before = cursor.y;
  while (map2_layout_next(&cursor)) {
    Map2Entry e{};
    e.icon = cursor.icon;
    e.top = cursor.top;
    e.bottom = cursor.bottom;
    e.branching = node_is_branching(cursor.icon) ? 1 : 0;
    e.exit_column = e.loop_column = e.connector_end = -1;
    // For an update from 100 to 200, an icon whose step ends at 98 still counts, since 98 + 4 >
    // 100. The margin allows for parts drawn slightly outside the walk's own measures.
    e.visible = before < update.bottom && cursor.y + kMap2RedrawMargin > update.top ? 1 : 0;
    // A branching icon without children keeps the gap and band height of its kind, but has no
    // paths, and its line below starts under the glyph.
    if (e.branching && node_get_first_child(e.icon)) {
      map2_layout_branches(&e);
      if (map2_continues_from_band(e)) e.bottom = e.top + g_map2_band_height;
    }
    if (!list->append(e)) return false;
    before = cursor.y;
  }
  return true;
}

void map2_draw_level_label(const Map2Draw& d, NodeId map, int32_t column, const PRect& rect) {
  // An update that starts below the label's text leaves the label alone.
  if (d.update.top >= rect.top + kMap2LabelTop + fontstk_height(kMap2Font)) return;
  int32_t level = 1, kind = 0;
  map2_get_level(map, column, &level, &kind);
  const char* format = pres_find_string(kMap2LevelStrings[kind == 3 ? 1 : kind == 4 ? 2 : 0]);
  if (!format) return;
  char text[65] = {};
  aprintf_format(text, sizeof text, format, level);
  const int32_t width = fontstk_text_width(d.dc, kMap2Font, text, -1);
  GdiId old = fontstk_select(d.dc, kMap2Font);
  // Aligned to the right, 14 pixels from the edge, but not left of x 40. A label 60 wide goes to
  // 226 in a column ending at 300, and to 40 in one ending at 100.
  ptext_out(d.dc, std::max(kMap2LabelMinX, rect.right - width - kMap2LabelRight), rect.top + kMap2LabelTop, text, -1);
  if (old) ptext_select_font(d.dc, old);
}

// False when the layout list could not get memory (nothing is drawn then).
bool map2_draw_flowline(const Map2Draw& d, NodeId map, int32_t column, const PRect& rect) {
  Map2List list;
  // The list is built in full before the first stroke, so running out of memory cannot leave half
  // a flowline on the screen.
  if (!map2_build_list(map, column, d.update, &list)) return false;
  const int32_t x = rect.left + kMap2FlowX;
  int32_t y = rect.top + kMap2StartY;
  map2_symbol(d.dc, kMap2SymStart, x, y);
  bool open = true;
  for (int32_t i = 0; i < list.count; ++i) {
    const Map2Entry e = *list.at(i);
    // After an Interaction with no way out, open is false: the next icon is drawn without a line
    // or joint above it. Its own entry then decides whether the line goes on below.
    if (open) {
      map2_line(d.dc, x, y, x, e.top);
      map2_symbol(d.dc, kMap2SymJoint, x, e.top);
    }
    if (e.visible) {
      maputil_draw_icon_glyph(d.dc, e.icon, maputil_is_icon_selected(e.icon) ? 1 : 0, x, e.top, d.print);
      map2_draw_title(d, e.icon, x, e.top, e.branching != 0);
      if (e.branching && e.children > 0) {
        map2_draw_branches(d, e, rect);
        if (const Map2BranchRecord* r = map2_branch_record(e.icon); r && r->list) {
          map2_place_title_list(e, r->list, rect);
          if (d.print) {
            slb_print(r->list, d.dc);
          } else {
            slb_draw(r->list, d.dc);
          }
        }
      }
    }
    y = e.bottom;
    open = !e.no_line_below;
  }
  // The end symbol stands 11 above the column's bottom, or 5 below the last icon's line if that is
  // lower. In a column ending at 300, a line reaching 250 ends at 289 and one reaching 290 ends at
  // 295.
  const int32_t end = std::max(rect.bottom - 11, y + 5);
  if (open) map2_line(d.dc, x, y, x, end);
  map2_symbol(d.dc, kMap2SymEnd, x, end);
  return true;
}

void map2_draw_divider(const Map2Draw& d, NodeId map) {
  const PRect rect = map2_get_column_rect(map, 4);
  const int32_t D = map2_get_divider(map);
  map2_line(d.dc, 0, D - 2, rect.right - kMap2HandleWidth, D - 2);
  map2_symbol(d.dc, kMap2SymRejoin, rect.right, D - 2);
  // Seven short lines from D - 5 to D + 1 form the solid handle at the right end. The divider's
  // own line ends just before it.
  for (int32_t y = D - 5; y <= D + 1; ++y) map2_line(d.dc, rect.right - 15, y, rect.right, y);
}

// Draws the map's columns, divider and markers; false when a column's
// layout could not get memory (that column is left undrawn and logged).
bool map2_draw_map(GdiId dc, NodeId map, const PRect& update, int32_t print) {
  Map2Draw d{dc, update, print, ppal_get_sys_color(kMap2SysWindow)};
  GdiId pen = ppen_create(PPEN_SOLID, 1, print ? 0x000000 : ppal_get_sys_color(kMap2SysWindowText));
  GdiId old_pen = pdc_select_pen(dc, pen);
  const ColorRef old_text = pdc_set_text_color(dc, print ? 0x000000 : ppal_get_sys_color(kMap2SysWindowText));
  const ColorRef old_back = pdc_set_bk_color(dc, print ? 0xFFFFFF : d.window);
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const bool framework = map2_is_framework(map);
  bool ok = true;
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    const PRect rect = map2_get_column_rect(map, column);
    GdiId saved = 0;
    if (framework) {
      saved = pdc_get_clip_region(dc);
      // Clipping keeps a flowline longer than its pane out of the other pane. The earlier region
      // must be put back before the next column, because a further intersection with a separate
      // pane would leave nothing to draw on.
      pdc_intersect_clip_rect(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
    map2_draw_level_label(d, map, column, rect);
    if (!map2_draw_flowline(d, map, column, rect)) {
      syserror_write_log("map2", "A column's layout could not get memory: the map was not painted.");
      ok = false;
    }
    if (framework) {
      pdc_select_clip_region(dc, saved);
      if (saved) pgdi_delete_object(saved);
    }
  }
  // Drawn after the clipping has been undone, since the divider lies between the panes and the
  // upper pane's clip would cut it away.
  if (framework) map2_draw_divider(d, map);
  pdc_set_bk_mode(dc, old_mode);
  pdc_set_bk_color(dc, old_back);
  pdc_set_text_color(dc, old_text);
  // The old pen goes back before the new one is deleted, as a pen must not be deleted while it is
  // selected into a device context.
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
  return ok;
}

// ---- the y index ---------------------------------------------------------------------------

struct Map2YIndex {
  NodeId map = 0;
  int32_t column = 0;
  PRect rect{};
  int32_t band_height = 0;
  int32_t gap = 0;
  uint32_t edits = 0;
  bool held = false;  // trusted between map2_hold_layout and map2_release_layout
  // icons and tops run in parallel, in flowline order: place k in one belongs to place k in the
  // other. A change to one without the other breaks the look-ups.
  std::vector<NodeId> icons;
  std::vector<int32_t> tops;
  // By node index, the icon's place in icons: read only after checking
  // icons[place] names the icon, so entries of icons gone need no clearing.
  // Places from stale_from on may have moved since their entries were
  // written; they are written again when a look-up misses.
  std::vector<int32_t> slot;
  size_t stale_from = 0;
};
Map2YIndex g_map2_y_index;

bool map2_same_rect(const PRect& a, const PRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int32_t map2_gap_before(NodeId icon) { return node_is_branching(icon) ? g_map2_gap_branching : kMap2GapPlain; }

// How far the layout walk goes down from an icon's top to the next gap.
int32_t map2_advance(NodeId icon) {
  return node_is_branching(icon) ? g_map2_band_height : maputil_glyph_depth(maputil_get_icon_glyph(icon));
}

void map2_y_index_slot(Map2YIndex& x, size_t k) {
  const uint32_t index = ndworld_node_index(x.icons[k]);
  // Growing to at least double the size keeps repeated growth cheap, and new entries start at -1,
  // which means no place.
  if (index >= x.slot.size()) x.slot.resize(std::max<size_t>(index + 1, x.slot.size() * 2), -1);
  x.slot[index] = static_cast<int32_t>(k);
}

int32_t map2_y_index_slot_of(const Map2YIndex& x, NodeId icon) {
  const uint32_t index = ndworld_node_index(icon);
  if (index >= x.slot.size()) return -1;
  const int32_t k = x.slot[index];
  return k >= 0 && static_cast<size_t>(k) < x.icons.size() && x.icons[static_cast<size_t>(k)] == icon ? k : -1;
}

// The icon's place in the index, -1 when it is not in the column.
int32_t map2_y_index_find(Map2YIndex& x, NodeId icon) {
  // The look-up is tried first with the entries as they are, and the stale part is written again
  // only after a miss. Several edits in a row therefore cost one repair at most, when an icon
  // below them is next asked for.
  const int32_t k = map2_y_index_slot_of(x, icon);
  if (k >= 0 || x.stale_from >= x.icons.size()) return k;
  for (size_t i = x.stale_from; i < x.icons.size(); ++i) map2_y_index_slot(x, i);
  x.stale_from = x.icons.size();
  return map2_y_index_slot_of(x, icon);
}

// The index answers for the column as its tree now stands (its order; the
// tops also need the same rectangle and band).
bool map2_y_index_holds(const Map2YIndex& x, NodeId map, int32_t column) {
  return x.map == map && x.column == column && (x.held || x.edits == node_get_edit_count());
}

Map2YIndex& map2_y_index(NodeId map, int32_t column) {
  Map2YIndex& x = g_map2_y_index;
  const PRect rect = map2_get_column_rect(map, column);
  // One index serves the whole program, so asking about another column replaces it. The reference
  // returned here must not be relied on after such a call.
  if (map2_y_index_holds(x, map, column) && map2_same_rect(x.rect, rect) && x.band_height == g_map2_band_height &&
      x.gap == g_map2_gap_branching)
    return x;
  // A hold belongs to the contents now being dropped and ends with them. Emptying icons also makes
  // old slot entries fail their check until the walk writes new ones.
  x.held = false;
  x.icons.clear();
  x.tops.clear();
  Map2LayoutCursor cursor{};
  map2_layout_begin(&cursor, map, column);
  while (map2_layout_next(&cursor)) {
    x.icons.push_back(cursor.icon);
    x.tops.push_back(cursor.top);
    map2_y_index_slot(x, x.icons.size() - 1);
  }
  x.stale_from = x.icons.size();
  x.map = map;
  x.column = column;
  x.rect = map2_get_column_rect(map, column);
  x.band_height = g_map2_band_height;
  x.gap = g_map2_gap_branching;
  x.edits = node_get_edit_count();  // after the walk, which may load chunks
  return x;
}

// The column's index when it answers for the tree as it stands, without
// building one; null otherwise.
Map2YIndex* map2_known_index(NodeId map, int32_t column) {
  // The rectangle and the band sizes are not compared here, so callers may use the icons and their
  // order but not the tops.
  return map2_y_index_holds(g_map2_y_index, map, column) ? &g_map2_y_index : nullptr;
}

// The column (map, list) that shows the icon on its flowline; false when
// its parent shows no column of a map.
bool map2_column_of(NodeId icon, NodeId* map, int32_t* column) {
  const NodeId parent = node_get_parent(icon);
  if (!node_is_valid(icon) || !node_is_valid(parent)) return false;
  const int32_t parent_type = node_get_type(parent);
  if (parent_type != NODE_MAP && parent_type != NODE_FRAMEWORK) return false;
  const int32_t list = node_get_list_of(parent, icon);
  // A map shows its list 2 as its flowline, and a framework shows lists 3 and 4 as its two panes.
  // A framework's list 2 holds branches and is no column.
  if (!((parent_type == NODE_MAP && list == 2) || (parent_type == NODE_FRAMEWORK && (list == 3 || list == 4))))
    return false;
  *map = parent;
  *column = list;
  return true;
}

// The icon's top in its column (the branching icon's for a branch), with
// its map, column, place in the column and the column's index; false when
// the icon is in no column of a map.
bool map2_find_top(NodeId icon, NodeId* map, int32_t* column, int32_t* top, int32_t* index,
                   const Map2YIndex** columns) {
  // A branch shares the position of the icon it hangs from. The index handed back is the shared
  // one and stays good until a call for another column or after an edit builds it again.
  const NodeId on_flowline = node_is_attached(icon) ? node_get_parent(icon) : icon;
  NodeId parent = 0;
  int32_t list = 0;
  if (!map2_column_of(on_flowline, &parent, &list)) return false;
  Map2YIndex& x = map2_y_index(parent, list);
  const int32_t k = map2_y_index_find(x, on_flowline);
  if (k < 0) return false;
  *map = parent;
  *column = list;
  *top = x.tops[static_cast<size_t>(k)];
  *index = k;
  *columns = &x;
  return true;
}

}  // namespace

// ---- keeping the y index through an edit ----------------------------------------------------

void map2_hold_layout(NodeId map, int32_t column) {
  // Call this before the edit, while the index still matches the tree. During the hold, edits do
  // not make the index out of date, so each change to the column must be reported through
  // map2_replace_in_column before map2_release_layout. If the index is for another column or
  // already old, nothing is held and it is built again later.
  Map2YIndex& x = g_map2_y_index;
  x.held = x.map == map && x.column == column && x.edits == node_get_edit_count();
}

// Updates the index for icons taken out and put in, without a new walk. Position counts from 1.
// With plain icons 20 high and tops 18, 46 and 74, removing the second gives old_y = 74 - 8 = 66
// and y = 18 + 20 = 38. The shift is -28 and the third icon's top becomes 46, as a walk would
// find.
void map2_replace_in_column(NodeId map, int32_t column, int32_t position, int32_t removed, const NodeId* inserted,
                            int32_t count) {
  Map2YIndex& x = g_map2_y_index;
  if (!x.held || x.map != map || x.column != column) return;
  const size_t at = static_cast<size_t>(std::max(position, 1) - 1);
  if (removed < 0 || count < 0 || at + static_cast<size_t>(removed) > x.icons.size()) {
    x = Map2YIndex{};  // answers nothing: built again when asked
    return;
  }
  const size_t after = at + static_cast<size_t>(removed);  // the first icon below the change
  // The running y before that icon, as the walk had it.
  const int32_t old_y = after < x.icons.size() ? x.tops[after] - map2_gap_before(x.icons[after]) : 0;
  const auto first = static_cast<std::ptrdiff_t>(at);
  x.icons.erase(x.icons.begin() + first, x.icons.begin() + first + removed);
  x.tops.erase(x.tops.begin() + first, x.tops.begin() + first + removed);
  x.icons.insert(x.icons.begin() + first, inserted, inserted + count);
  x.tops.insert(x.tops.begin() + first, static_cast<size_t>(count), 0);
  // At the column's head this is the same starting y as in map2_layout_begin; elsewhere it is
  // where the walk stands after the icon above.
  int32_t y = at == 0 ? x.rect.top + kMap2StartY : x.tops[at - 1] + map2_advance(x.icons[at - 1]);
  const size_t end = at + static_cast<size_t>(count);
  for (size_t k = at; k < end; ++k) {
    x.tops[k] = y + map2_gap_before(x.icons[k]);
    y = x.tops[k] + map2_advance(x.icons[k]);
    map2_y_index_slot(x, k);
  }
  // Everything below moves by what the change took and gave; its places
  // shift when the counts differ.
  const int32_t shift = y - old_y;
  for (size_t k = end; k < x.icons.size(); ++k) x.tops[k] += shift;
  // Equal counts leave the places below unchanged. Otherwise the lowest stale place is kept, so an
  // earlier change higher up in the same hold is not forgotten.
  if (count != removed) x.stale_from = std::min(x.stale_from, end);
}

// Takes over the edit count as it stands after the edits, so the updated index is accepted without
// a walk. Without a hold the old count stays, and an edit in between leads to a rebuild.
void map2_release_layout() {
  Map2YIndex& x = g_map2_y_index;
  if (!x.held) return;
  x.held = false;
  x.edits = node_get_edit_count();
}

// This and the next two functions answer from the index when it is current, which spares a walk
// along the siblings, and otherwise ask the node list. They do not build an index themselves.
int32_t map2_count_in_list(NodeId parent, int32_t list) {
  if (const Map2YIndex* x = map2_known_index(parent, list)) return static_cast<int32_t>(x->icons.size());
  return node_count_list(parent, list);
}

NodeId map2_nth_in_list(int32_t n, NodeId parent, int32_t list) {
  if (const Map2YIndex* x = map2_known_index(parent, list)) {
    return n >= 1 && static_cast<size_t>(n) <= x->icons.size() ? x->icons[static_cast<size_t>(n - 1)] : 0;
  }
  return node_get_nth_in_list(n, parent, list);
}

// Places in the index count from 0 and positions from 1. A branch is in no column and gets its
// position from the node list.
int32_t map2_position_in_list(NodeId icon) {
  NodeId map = 0;
  int32_t column = 0;
  if (map2_column_of(icon, &map, &column)) {
    if (Map2YIndex* x = map2_known_index(map, column)) {
      const int32_t k = map2_y_index_find(*x, icon);
      if (k >= 0) return k + 1;
    }
  }
  return node_get_position(icon);
}

NodeId map2_first_selected_in_flowline(NodeId map, MemHandle set) {
  if (!node_is_valid(map)) return 0;
  const int32_t world = ndworld_node_world(map);
  if (!set) set = maputil_get_selection_set(world);
  if (!set) return 0;
  // Each member's place in flowline order: its column, the place of the
  // icon on the flowline, and 0 for that icon or 1 + a branch's position.
  NodeId best = 0;
  int32_t best_place[3] = {};
  const uint32_t members = set_count(set);
  for (uint32_t n = 1; n <= members; ++n) {
    const NodeId icon = ndworld_node(world, set_get(set, n));
    if (!node_is_valid(icon)) continue;
    NodeId on_flowline = icon;
    int32_t branch = 0;
    const NodeId parent = node_get_parent(icon);
    // A branch is ranked by the icon it hangs from; other icons are looked up on the flowline
    // directly. Members shown in another map are passed over.
    if (node_get_parent(parent) && node_is_branching(parent) && node_get_list_of(parent, icon) == 2) {
      on_flowline = parent;
      branch = node_get_position(icon);
    }
    NodeId shown = 0;
    int32_t column = 0;
    if (!map2_column_of(on_flowline, &shown, &column) || shown != map) continue;
    const int32_t k = map2_y_index_find(map2_y_index(map, column), on_flowline);
    if (k < 0) continue;
    const int32_t place[3] = {column, k, branch};
    // Compares column first, then place on the flowline, then branch. {3, 4, 0} comes before {3,
    // 4, 1}, and both before {4, 0, 0}: an icon precedes its own branches, and the upper pane
    // precedes the lower.
    if (!best || std::lexicographical_compare(place, place + 3, best_place, best_place + 3)) {
      best = icon;
      std::copy(place, place + 3, best_place);
    }
  }
  return best;
}

// ---- layout values ------------------------------------------------------------------------------

void map2_fit_layout_to_font() {
  // Starting from the base values keeps repeated calls from adding up. For a font height of 13
  // five titles need 68, so free is -26 and grow is 17. The gap becomes 26, the band's top -17 and
  // its height 51, which together span exactly 68. A height of 8 changes nothing.
  g_map2_gap_branching = kMap2GapBranchingBase;
  g_map2_band_height = kMap2BandHeightBase;
  g_map2_band_top = kMap2BandTopBase;
  const int32_t h = fontstk_height(kMap2Font);
  const int32_t free = g_map2_band_height - (kMap2Shown * h + 3);
  if (free < g_map2_band_top) {
    const int32_t grow = g_map2_band_top - free;
    const int32_t half = grow / 2;
    g_map2_gap_branching += half;
    g_map2_band_top -= half;
    g_map2_band_height += grow - half;
  }
}

int32_t map2_band_height() { return g_map2_band_height; }
int32_t map2_band_top() { return g_map2_band_top; }
int32_t map2_gap_above_branching() { return g_map2_gap_branching; }

// ---- columns ------------------------------------------------------------------------------------

int32_t map2_first_column(NodeId map) { return map2_is_framework(map) ? 3 : 2; }
int32_t map2_last_column(NodeId map) { return map2_is_framework(map) ? 4 : 2; }

NodeId map2_column_first_icon(NodeId map, int32_t column) { return node_get_list_head(map, column); }

PPoint map2_get_map_size(NodeId map) {
  PRect place{};
  if (map2_read_place(map, &place)) return {place.right, place.bottom};
  return {MAP2_MAP_WIDTH, MAP2_MAP_HEIGHT};
}

PRect map2_get_column_rect(NodeId map, int32_t column) {
  const PPoint size = map2_get_map_size(map);
  PRect rect{0, 0, size.x, size.y};
  if (map2_is_framework(map)) {
    // A stored divider beyond the client (the file's word) leaves a pane
    // empty rather than upside down.
    const int32_t divider = map2_get_divider(map);
    // In a map 500 high, a divider at 200 gives the upper pane 0 to 196 and the lower 200 to 500.
    // A divider at 900 gives the lower pane 500 to 500. The inner max keeps the clamp's bounds in
    // order for a negative height.
    if (column == 3) rect.bottom = std::max(0, divider - kMap2DividerGap);
    if (column == 4) rect.top = std::clamp(divider, 0, std::max(0, size.y));
  }
  return rect;
}

// ---- the layout walk --------------------------------------------------------------------------

void map2_layout_begin(Map2LayoutCursor* cursor, NodeId map, int32_t column) {
  *cursor = Map2LayoutCursor{};
  cursor->map = map;
  cursor->column = column;
  cursor->rect = map2_get_column_rect(map, column);
  cursor->next = map2_column_first_icon(map, column);
  cursor->y = cursor->rect.top + kMap2StartY;
  // No flowline can hold more icons than its world has nodes, so this limit ends the walk even if
  // sibling links form a ring.
  cursor->steps = ndworld_capacity(ndworld_node_world(map));
}

// Between calls, y is where the previous icon's space ends. From y 10 with the base sizes, a
// branching icon gets top 28 and leaves y at 70; a plain icon after it gets top 78.
// map2_gap_before, map2_advance and map2_layout_seek rely on the same sums and must change along
// with this.
bool map2_layout_next(Map2LayoutCursor* cursor) {
  const NodeId icon = cursor->next;
  if (!icon || cursor->steps-- <= 0) return false;
  const int32_t depth = maputil_glyph_depth(maputil_get_icon_glyph(icon));
  cursor->icon = icon;
  if (node_is_branching(icon)) {
    cursor->y += g_map2_gap_branching;
    cursor->top = cursor->y;
    cursor->bottom = cursor->top + depth;
    cursor->y = cursor->top + g_map2_band_height;
  } else {
    cursor->y += kMap2GapPlain;
    cursor->top = cursor->y;
    cursor->y += depth;
    cursor->bottom = cursor->y;
  }
  cursor->next = node_get_next(icon);
  return true;
}

// ---- positions -----------------------------------------------------------------------------------

int32_t map2_get_icon_x(NodeId icon) {
  // Icons on the flowline are at 24 and branches follow in steps of 26. With 8 branches and 2
  // hidden on the left, the fifth is in column 3, at 24 + 78 = 102. A branch out of view gives 0,
  // which map2_glyph_rect takes as no rectangle.
  if (!node_is_attached(icon)) return kMap2FlowX;
  const NodeId parent = node_get_parent(icon);
  const int32_t n = node_count_children(parent);
  int32_t first = map2_get_first_shown_branch(parent);
  first = n <= kMap2Shown ? 0 : std::clamp(first, 0, n - kMap2Shown);
  const int32_t c = node_get_position(icon) - first;
  return c >= 1 && c <= kMap2Shown ? kMap2FlowX + c * kMap2BranchStep : 0;
}

int32_t map2_get_icon_y(NodeId icon) {
  NodeId map = 0;
  int32_t column = 0, top = 0, index = 0;
  const Map2YIndex* columns = nullptr;
  // Gives 0 when the icon is in no column or its map has no window. Do not take 0 for a real
  // position.
  if (!map2_find_top(icon, &map, &column, &top, &index, &columns)) return 0;
  if (!wnd_find(WND_KIND_MAP, static_cast<int32_t>(map))) return 0;
  return node_is_attached(icon) ? top + kMap2BranchY : top;
}

// Counts the maps above this one and stops at the first framework pane. A map inside a map in a
// framework's list 3 gets level 3 and kind 3. A framework itself has level 1 with the column as
// its kind. Both the step limit and the test for a node being its own parent guard against an
// endless climb.
void map2_get_level(NodeId map, int32_t column, int32_t* level, int32_t* kind) {
  int32_t lv = 1, kd = 0;
  if (map2_is_framework(map)) {
    kd = column;
  } else {
    NodeId node = map;
    for (int32_t steps = ndworld_capacity(ndworld_node_world(map)); steps > 0; --steps) {
      const NodeId parent = node_get_parent(node);
      if (!node_is_valid(parent) || parent == node) break;
      const int32_t type = node_get_type(parent);
      if (type == NODE_MAP) ++lv;
      if (type == NODE_FRAMEWORK) {
        const int32_t list = node_get_list_of(parent, node);
        if (list == 3 || list == 4) {
          ++lv;
          kd = list;
          break;
        }
      }
      node = parent;
    }
  }
  if (level) *level = lv;
  if (kind) *kind = kd;
}

PRect map2_get_band_rect(NodeId icon) {
  NodeId map = 0;
  int32_t column = 0, top = 0, index = 0;
  const Map2YIndex* columns = nullptr;
  if (!map2_find_top(icon, &map, &column, &top, &index, &columns)) return {0, 0, 0, 0};
  const NodeId owner = node_is_attached(icon) ? node_get_parent(icon) : icon;
  const PRect rect = map2_get_column_rect(map, column);
  // With the base sizes, an icon at top 100 gives a band from 87 to 146. An Interaction's band
  // reaches down to the next icon, or to the column's end after the last one, because a changed
  // result can add, remove or move the line below it.
  int32_t bottom = top + g_map2_band_height + kMap2RedrawMargin;
  if (node_get_type(owner) == NODE_INTERACTION) {
    const size_t next = static_cast<size_t>(index) + 1;
    bottom = next < columns->tops.size() ? columns->tops[next] : rect.bottom;
  }
  return {rect.left, top - kMap2RedrawMargin - 9, rect.right, bottom};
}

PRect map2_get_icon_rect(NodeId icon) {
  NodeId map = 0;
  int32_t column = 0, top = 0, index = 0;
  const Map2YIndex* columns = nullptr;
  if (!map2_find_top(icon, &map, &column, &top, &index, &columns)) return {0, 0, 0, 0};
  // A branch affects just its owner's band. For an icon on the flowline the rectangle goes to the
  // column's bottom, since the icons below move when it changes.
  if (node_is_attached(icon)) return map2_get_band_rect(icon);
  const PRect rect = map2_get_column_rect(map, column);
  const int32_t above = kMap2RedrawMargin + (node_is_branching(icon) ? 9 : 0);
  return {rect.left, top - above, rect.right, rect.bottom};
}

// ---- branch lists ------------------------------------------------------------------------------

bool map2_add_branch_list(NodeId icon, WindowId owner) {
  // A second call for the same icon keeps the existing list and its scroll position. The new list
  // is made one pixel high, as map2_place_title_list gives it its real bounds when it is laid out.
  if (map2_branch_record(icon)) return true;
  MemHandle list = slb_create(owner, 0, 0, SLB_BAR_WIDTH, 1, map2_draw_title_rows, map2_as_data(icon));
  if (!list) return false;
  g_map2_branch_lists.insert(map2_branch_at(icon), Map2BranchRecord{icon, list, 0});
  return true;
}

void map2_remove_branch_list(NodeId icon) {
  auto it = map2_branch_at(icon);
  if (it == g_map2_branch_lists.end() || it->icon != icon) return;
  slb_free(it->list);
  g_map2_branch_lists.erase(it);
}

namespace {
// Calls fn on every branching icon in the map's columns.
template <typename F>
bool map2_each_branching(NodeId map, F fn) {
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    int32_t steps = ndworld_capacity(ndworld_node_world(map));
    for (NodeId icon = map2_column_first_icon(map, column); icon && steps-- > 0; icon = node_get_next(icon)) {
      // The first false from fn ends the walk and is passed on to the caller.
      if (node_is_branching(icon) && !fn(icon)) return false;
    }
  }
  return true;
}
}  // namespace

// False when one of the lists could not be made. Those made before it stay, and the caller can
// drop them with map2_remove_branch_lists.
bool map2_add_branch_lists(NodeId map, WindowId owner) {
  return map2_each_branching(map, [owner](NodeId icon) { return map2_add_branch_list(icon, owner); });
}

// Finds icons through the columns as they now stand. An icon already taken out of them is not
// reached and needs map2_remove_branch_list.
void map2_remove_branch_lists(NodeId map) {
  map2_each_branching(map, [](NodeId icon) {
    map2_remove_branch_list(icon);
    return true;
  });
}

MemHandle map2_get_title_list(NodeId icon) {
  const Map2BranchRecord* r = map2_branch_record(icon);
  return r ? r->list : 0;
}

int32_t map2_get_first_shown_branch(NodeId icon) {
  const Map2BranchRecord* r = map2_branch_record(icon);
  return r ? r->first_shown : 0;
}

// The value is limited to what the 16-bit field holds. The limit set by the number of branches is
// applied when the branches are laid out, and an icon without a record ignores the call.
void map2_set_first_shown_branch(NodeId icon, int32_t first) {
  if (Map2BranchRecord* r = map2_branch_record(icon)) r->first_shown = static_cast<int16_t>(std::clamp(first, 0, 32767));
}

// Goes through the records and not the tree, so it works without looking at a single node.
void map2_remove_all_branch_lists() {
  for (const Map2BranchRecord& r : g_map2_branch_lists) slb_free(r.list);
  g_map2_branch_lists.clear();
}

// ---- painting ------------------------------------------------------------------------------------

void map2_paint(WindowId window, GdiId dc, const PRect& update) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return;
  if (!map2_draw_map(dc, map, update, 0)) return;
  // The markers go last, over everything else: the flag set earlier first,
  // so that the one set later shows on top, then the paste marker.
  const bool stop_later = mark_get_stamp(MARK_STOP_FLAG) > mark_get_stamp(MARK_START_FLAG);
  mark_draw(window, dc, stop_later ? MARK_START_FLAG : MARK_STOP_FLAG, &update);
  mark_draw(window, dc, stop_later ? MARK_STOP_FLAG : MARK_START_FLAG, &update);
  mark_draw(window, dc, MARK_PASTE, &update);
}

PPoint map2_measure_or_draw(GdiId dc, NodeId map, int32_t draw) {
  const PPoint size = map2_get_map_size(map);
  if (!draw || !node_is_valid(map)) return size;
  // Branch lists made only for this drawing go again after it.
  std::vector<NodeId> made;
  map2_each_branching(map, [&made](NodeId icon) {
    // Only icons that lacked a list are noted, so lists belonging to an open window survive the
    // clean-up. If a list cannot be made, the branches are still drawn, without titles.
    if (!map2_branch_record(icon) && map2_add_branch_list(icon, 0)) made.push_back(icon);
    return true;
  });
  map2_draw_map(dc, map, {0, 0, size.x, size.y}, 0);
  for (NodeId icon : made) map2_remove_branch_list(icon);
  return size;
}

// Here y is the glyph's top. For a branch the other levels are worked back from it: the connector
// is 14 higher, and with the base sizes the bottom line is y - 24 + 42, or 18 lower. The unbounded
// update rectangle stands for a full drawing.
void map2_draw_single_icon(GdiId dc, NodeId icon, int32_t x, int32_t y) {
  Map2Draw d{dc, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, ppal_get_sys_color(kMap2SysWindow)};
  GdiId pen = ppen_create(PPEN_SOLID, 1, ppal_get_sys_color(kMap2SysWindowText));
  GdiId old_pen = pdc_select_pen(dc, pen);
  if (node_is_attached(icon)) {
    const int32_t yc = y - (kMap2BranchY - kMap2ConnectorY);
    map2_line(dc, x, yc, x, y);
    if (node_is_response(icon)) {
      const int32_t rt = node_get_response_type(icon);
      if (rt >= 2 && rt <= 11) map2_boxed_symbol(d, kMap2SymFirstTypeMark + rt - 2, x, yc, kMap2TypeMarkWidths[rt - 2]);
    }
  } else {
    map2_symbol(dc, kMap2SymJoint, x, y);
  }
  const int32_t bottom = maputil_draw_icon_glyph(dc, icon, 0, x, y, 0);
  if (node_is_response(icon)) {
    const int32_t result = node_get_attr(icon, NODE_ATTR_BRANCHING);
    const int32_t ye = y - kMap2BranchY + g_map2_band_height;
    if (result != kMap2Continue) map2_line(dc, x, bottom, x, ye);
    const int32_t symbol = map2_result_symbol(result);
    if (symbol >= 0) map2_boxed_symbol(d, symbol, x, ye, map2_symbol_width(dc, symbol));
  }
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
}

// ---- geometry for hit tests and the title editor -----------------------------------------------

PRect map2_glyph_rect(NodeId icon, int32_t x, int32_t top) {
  // The x of 0 comes from map2_get_icon_x for a branch out of view and gives an empty rectangle.
  // Otherwise the right edge lies one past the last pixel: x 24 gives 15 to 34.
  if (x == 0) return {};
  const int32_t height = maputil_glyph_depth(maputil_get_icon_glyph(icon));
  return {x - kMap2GlyphHalfWidth, top, x + kMap2GlyphHalfWidth + 1, top + height};
}

int32_t map2_title_width_limit(NodeId icon) {
  return node_is_branching(icon) ? kMap2TitleWidthBranching : kMap2TitleWidthPlain;
}

// Uses the same baseline and cut-off width as map2_draw_title, so the rectangle covers the painted
// text. With full_width it spans the space the title may take, not the space it needs now.
PRect map2_title_rect(NodeId icon, int32_t x, int32_t top, bool full_width) {
  const int32_t font = map2_title_font(icon, 0);
  const int32_t left = x + kMap2TitleX;
  const int32_t baseline = top + (node_is_branching(icon) ? kMap2BranchingTitleBaseline : kMap2TitleBaseline);
  const int32_t limit = map2_title_width_limit(icon);
  const int32_t width = full_width ? limit : std::min(map2_title_width(icon), limit);
  const int32_t y = baseline - fontstk_ascent(font);
  return {left, y, left + width, y + fontstk_height(font)};
}

// Places the list without painting the map. Building a fresh entry through map2_layout_branches
// gives the same bounds and scroll position that a paint would. Gives 0 when the icon has no list.
MemHandle map2_place_icon_title_list(NodeId icon, int32_t top, const PRect& column) {
  const MemHandle list = map2_get_title_list(icon);
  if (!list) return 0;
  Map2Entry e{};
  e.icon = icon;
  e.top = top;
  map2_layout_branches(&e);
  map2_place_title_list(e, list, column);
  return list;
}

void map2_layout_seek(Map2LayoutCursor* cursor, int32_t y) {
  // Skips ahead in a cursor that map2_layout_begin has just set up. With plain icons 20 high the
  // steps start at 10, 38, 66 and 94. For y 70 the search ends at 3, so the walk resumes at place
  // 1 with y 38, and the next icon comes out at top 46 as in a full walk.
  const Map2YIndex& x = map2_y_index(cursor->map, cursor->column);
  const auto count = static_cast<int32_t>(x.icons.size());
  // The running y before icon k: its top less the gap above it.
  auto from = [&](int32_t k) {
    return x.tops[static_cast<size_t>(k)] -
           (node_is_branching(x.icons[static_cast<size_t>(k)]) ? g_map2_gap_branching : kMap2GapPlain);
  };
  int32_t low = 0, high = count;  // the first k with from(k) > y
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (from(mid) > y) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  // The icon before the last one starting above y may still reach it.
  const int32_t start = std::max(0, low - 2);
  // Near the top, or in an empty column, the cursor already stands at the right place and is left
  // as it was.
  if (start == 0 || count == 0) return;
  cursor->next = x.icons[static_cast<size_t>(start)];
  cursor->y = from(start);
  cursor->steps -= start;
}
