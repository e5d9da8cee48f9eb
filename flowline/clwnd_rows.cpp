// Library windows: the rows' geometry, order, drawing and hit parts, the
// editor's moves between rows and the windows' placement.
#include <algorithm>
#include <cstdio>

#include "core/ndlib.h"
#include "core/nodeattr.h"
#include "core/intl.h"
#include "core/str.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/sym.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ptext.h"

namespace {

constexpr int32_t kClwndRowsOneItem = 6822;  // "%d item"
constexpr int32_t kClwndRowsItems = 6814;    // "%d items"
constexpr int32_t kClwndRowsGlyphBox = 25;
constexpr int32_t kClwndRowsNoteWidth = 403;
constexpr int32_t kClwndRowsTextSize = 411;
constexpr int32_t kClwndRowsLinkMark = 556;
constexpr int32_t kClwndRowsMaxMoves = 20;
constexpr int32_t kClwndRowsStepLeft = 8;
constexpr int32_t kClwndRowsStepDown = 19;
constexpr int32_t kClwndRowsFirstTop = 4;
constexpr int32_t kClwndRowsRightGap = 12;
constexpr int32_t kClwndRowsButtonWidth = 16;  // the scroll bar's width

// Column boxes: width of the box (right - left) and the advance.
struct ClwndRowsColumn {
  // The box spans left to left + width with both edges counted by the hit test. In the table below
  // the advance is the width plus 4, so three pixels between neighbouring boxes belong to no
  // column.
  int32_t width;
  int32_t advance;
};
// Indexed by kind - 1. The advances add up to boxes at 0 to 20, 24 to 52, 56 to 175, 179 to 238
// and 242 to 361; drawing, hit testing and the default window size take their positions from here,
// so a changed width moves them together.
constexpr ClwndRowsColumn kClwndRowsColumns[] = {{20, 24}, {28, 32}, {119, 123}, {59, 63}, {119, 123}};

// The buffer starts zeroed, so an unknown kind gives an empty string. A text is held to 410
// characters and its terminator.
std::string clwnd_rows_text(NodeId icon, int32_t kind) {
  char text[kClwndRowsTextSize] = {};
  switch (kind) {
    case CLWND_TEXT_TITLE: node_get_title(icon, text, sizeof text); break;
    case CLWND_TEXT_LINK_NAME: ndlib_get_link_name(icon, text, sizeof text); break;
    case CLWND_TEXT_NOTE: node_get_comment(icon, text, sizeof text); break;
    default: break;
  }
  return text;
}

// 0 stands for "no stamp": the row's date is left blank, and such icons come first in an ascending
// date order.
uint32_t clwnd_rows_stamp(NodeId icon) {
  uint32_t stamp = 0;
  return node_get_change_stamp(icon, &stamp) ? stamp : 0;
}

// Takes a 64-bit difference so that subtracting two 32-bit values cannot overflow; callers widen
// the first operand before subtracting.
int32_t clwnd_rows_sign(int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

}  // namespace

// With h = 13, one line gives height max(13, 25) + 4 = 29, text at 8 and glyph at 2. Two lines
// give height 34, title at 4, note from 18 to 30 and glyph at 4. Offsets count from the row's top.
ClwndRowLayout clwnd_row_layout(int32_t h, bool one_line) {
  ClwndRowLayout layout{};
  if (one_line) {
    layout.height = std::max(h, kClwndRowsGlyphBox) + 4;
    layout.text_top = (layout.height - h) / 2;
    // No note line: -1 is a marker, not an offset, so callers test one_line before they use these
    // two.
    layout.note_top = layout.note_bottom = -1;
  } else {
    layout.height = 2 * h + 8;
    layout.text_top = 4;
    layout.note_top = layout.text_top + h + 1;
    layout.note_bottom = layout.text_top + 2 * h;
  }
  layout.glyph_top = (layout.height - kClwndRowsGlyphBox) / 2;
  return layout;
}

// Adds up the advances of the columns before the wanted one. A kind outside 1 to 5 gives the empty
// box {0, 0}.
ClwndColumn clwnd_column_box(int32_t kind) {
  int32_t x = 0;
  for (int32_t k = 1; k <= 5; ++k) {
    const ClwndRowsColumn& c = kClwndRowsColumns[k - 1];
    if (k == kind) return {x, x + c.width};
    x += c.advance;
  }
  return {0, 0};
}

// The loaded string is itself the format, so both string resources must take exactly one int. A
// count of 0 uses the plural.
std::string clwnd_count_text(int32_t count) {
  char format[32] = {};
  str_load_string(format, sizeof format, count == 1 ? kClwndRowsOneItem : kClwndRowsItems, 0);
  char text[64] = {};
  std::snprintf(text, sizeof text, format, static_cast<int>(count));
  return text;
}

namespace {

// What the order reads of an icon, read once per sort.
struct ClwndRowsKey {
  NodeId icon;
  int32_t linked;
  int32_t type;
  uint32_t stamp;
  std::string title;
  std::string link;
};

ClwndRowsKey clwnd_rows_key(NodeId icon) {
  return {icon,
          node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES),
          node_get_type(icon),
          clwnd_rows_stamp(icon),
          clwnd_rows_text(icon, CLWND_TEXT_TITLE),
          clwnd_rows_text(icon, CLWND_TEXT_LINK_NAME)};
}

// Compares by the chosen column, then breaks ties by title, type, link name and finally the node
// index. The result is -1, 0 or 1, and 0 is left only for equal indexes.
int32_t clwnd_rows_compare(const ClwndRowsKey& a, const ClwndRowsKey& b, uint32_t key) {
  // The low 15 bits name the column; the direction is tested apart, at the end.
  const uint32_t column = key & 0x7FFF;
  const auto by_index = [&]() {
    return clwnd_rows_sign(static_cast<int64_t>(ndworld_node_index(a.icon)) - ndworld_node_index(b.icon));
  };
  int32_t result = 0;
  if (column == CLWND_KEY_LIST_ORDER) {
    result = by_index();
  } else {
    switch (column) {
      case CLWND_KEY_LINK: result = clwnd_rows_sign(static_cast<int64_t>(a.linked) - b.linked); break;
      case CLWND_KEY_ICON: result = clwnd_rows_sign(static_cast<int64_t>(a.type) - b.type); break;
      case CLWND_KEY_DATE: result = clwnd_rows_sign(static_cast<int64_t>(a.stamp) - b.stamp); break;
      case CLWND_KEY_LINK_NAME:
        result = clwnd_rows_sign(pcp1252_compare_nocase(a.link.c_str(), b.link.c_str()));
        break;
      default: break;
    }
    // The title column has no case in the switch, so it arrives here with 0 and this tie-break is
    // its main comparison.
    if (result == 0) result = clwnd_rows_sign(pcp1252_compare_nocase(a.title.c_str(), b.title.c_str()));
    // A column that was already the main comparison is skipped here, as it would only give 0
    // again.
    if (result == 0 && column != CLWND_KEY_ICON) result = clwnd_rows_sign(static_cast<int64_t>(a.type) - b.type);
    if (result == 0 && column != CLWND_KEY_LINK_NAME) {
      result = clwnd_rows_sign(pcp1252_compare_nocase(a.link.c_str(), b.link.c_str()));
    }
    if (result == 0) result = by_index();
  }
  // Descending turns the whole result round, tie-breaks included, so it is the exact reverse of
  // the ascending order.
  return (key & CLWND_KEY_DESCENDING) ? -result : result;
}

}  // namespace

// Reads both icons' texts and attributes on every call; clwnd_sort_icons reads them once per icon
// instead and shares the same comparison.
int32_t clwnd_compare_rows(NodeId a, NodeId b, uint32_t key) {
  return clwnd_rows_compare(clwnd_rows_key(a), clwnd_rows_key(b), key);
}

// Sorts prepared keys and writes the icons back in place, so the vector keeps its length and its
// members.
void clwnd_sort_icons(std::vector<NodeId>* icons, uint32_t key) {
  std::vector<ClwndRowsKey> keys;
  keys.reserve(icons->size());
  for (NodeId icon : *icons) keys.push_back(clwnd_rows_key(icon));
  // Every pair differs by index at last, so the order is total.
  std::sort(keys.begin(), keys.end(),
            [key](const ClwndRowsKey& a, const ClwndRowsKey& b) { return clwnd_rows_compare(a, b, key) < 0; });
  for (size_t i = 0; i < keys.size(); ++i) (*icons)[i] = keys[i].icon;
}

uint32_t clwnd_sort_key(const LibraryRecord& record) {
  // A stored column outside 1 to 5 comes from a file: it sorts by title.
  const int16_t stored = record.placement[4];
  uint32_t key = stored >= 1 && stored <= 5 ? static_cast<uint32_t>(stored) : CLWND_KEY_TITLE;
  if (record.flags & CLWND_DESCENDING) key |= CLWND_KEY_DESCENDING;
  return key;
}

// y counts from the row's top. In two-line rows the note band is tested first and hides the
// columns at that height; above and below it the columns answer over the rest of the row.
int32_t clwnd_hit_test(int32_t x, int32_t y, bool one_line) {
  const ClwndRowLayout layout = clwnd_row_layout(fontstk_height(1), one_line);
  if (!one_line && y >= layout.note_top && y <= layout.note_bottom) {
    // The note starts at 52 + 4 = 56, where clwnd_draw_row puts its mark, and ends before 56 + 403
    // = 459. Its right edge is excluded, unlike the columns' edges.
    const int32_t left = clwnd_column_box(CLWND_KEY_ICON).right + 4;
    return x >= left && x < left + kClwndRowsNoteWidth ? CLWND_PART_NOTE : CLWND_PART_NONE;
  }
  constexpr int32_t kParts[] = {CLWND_PART_LINK, CLWND_PART_GLYPH, CLWND_PART_TITLE, CLWND_PART_DATE,
                                CLWND_PART_LINK_NAME};
  for (int32_t kind = 1; kind <= 5; ++kind) {
    const ClwndColumn box = clwnd_column_box(kind);
    if (x >= box.left && x <= box.right) return kParts[kind - 1];
  }
  return CLWND_PART_NONE;
}

// Forward in two-line rows the editor goes title, note, next row's title; in one-line rows from
// title to title. With shift, a note or link name goes back to its own row's title, and a title to
// the title of the row before.
void clwnd_next_edit(int32_t row, int32_t count, int32_t kind, bool shift, bool one_line, int32_t* next_row,
                     int32_t* next_kind) {
  int32_t to = row;
  int32_t to_kind = CLWND_TEXT_TITLE;
  if (kind == CLWND_TEXT_NOTE) {
    to = shift ? row : row + 1;
  } else if (shift) {
    to = kind == CLWND_TEXT_TITLE ? row - 1 : row;
  } else if (one_line) {
    to = row + 1;
  } else {
    to_kind = CLWND_TEXT_NOTE;
  }
  // Wraps at both ends: from row 0 of 5 with shift, -1 % 5 is -1, plus 5 is 4, the last row. With
  // no rows the division is skipped.
  if (count > 0) to = ((to % count) + count) % count;
  *next_row = to;
  *next_kind = to_kind;
}

// The width ends just after the title column: 56 + 123 - 2 + 16 = 193. The height is a header and
// four two-line rows; h = 13 gives 31 + 4 * 34 = 167.
PPoint clwnd_default_size() {
  const int32_t h = fontstk_height(1);
  const int32_t title_end = clwnd_column_box(CLWND_KEY_TITLE).left + kClwndRowsColumns[2].advance;
  const int32_t header = kClwndRowsButtonWidth + h + 2;
  return {title_end - 2 + kClwndRowsButtonWidth, header + 4 * clwnd_row_layout(h, false).height};
}

// Starts at the top right and steps left and down while an open window lies wholly inside the
// tried place. With work width 800 and width 193 it tries (595, 4), then (587, 23). After 20 moves
// it takes the place reached, covered or not.
PRect clwnd_default_place(int32_t work_width, int32_t width, int32_t height, const std::vector<PRect>& open) {
  PRect tried{work_width - width - kClwndRowsRightGap, kClwndRowsFirstTop, 0, 0};
  for (int32_t moves = 0; moves < kClwndRowsMaxMoves; ++moves) {
    tried.right = tried.left + width;
    tried.bottom = tried.top + height;
    const bool covered = std::any_of(open.begin(), open.end(), [&](const PRect& r) {
      return r.left >= tried.left && r.top >= tried.top && r.right <= tried.right && r.bottom <= tried.bottom;
    });
    if (!covered) break;
    tried.left -= kClwndRowsStepLeft;
    tried.top += kClwndRowsStepDown;
  }
  // The last step moves left and top after the far edges were set, so they are worked out again.
  tried.right = tried.left + width;
  tried.bottom = tried.top + height;
  return tried;
}

// The four values are left, top, width and height. The window's middle must lie left of
// work_right: left 700 and width 200 give 800, which fails against 800.
bool clwnd_stored_place_usable(const int16_t stored[4], int32_t work_right) {
  // Sizes below 1 come from a file: they count as none stored.
  if (stored[2] < 1 || stored[3] < 1) return false;
  return stored[0] + stored[2] / 2 < work_right;
}

void clwnd_draw_row(WindowId window, GdiId dc, NodeId icon, int32_t top, int32_t width) {
  const LibraryRecord* record = clwnd_get_library_record(window);
  if (!record || !icon) return;
  const bool one_line = (record->flags & CLWND_ONE_LINE) != 0;
  const int32_t h = fontstk_height(1);
  const ClwndRowLayout layout = clwnd_row_layout(h, one_line);
  // The old font is selected back at the end; a return added below this line must do the same.
  const GdiId old_font = fontstk_select(dc, 1);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT));
  if (node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES)) {
    const ClwndColumn box = clwnd_column_box(CLWND_KEY_LINK);
    int32_t w = 0;
    int32_t hh = 0;
    sym_get_bitmap_size(dc, kClwndRowsLinkMark, &w, &hh);
    sym_draw_bitmap(dc, kClwndRowsLinkMark, (box.left + box.right - w) / 2, top + (layout.height - hh) / 2, 0);
  }
  const ClwndColumn glyph_box = clwnd_column_box(CLWND_KEY_ICON);
  maputil_draw_glyph_centred(dc, icon, maputil_is_icon_selected(icon) ? 1 : 0, (glyph_box.left + glyph_box.right) / 2,
                             top + layout.height / 2, 0);
  const auto draw_in = [&](int32_t kind, const std::string& text) {
    const ClwndColumn box = clwnd_column_box(kind);
    const int32_t right = std::min(box.right, width);
    // Text starts 2 pixels inside its box; a column that leaves no room within the window's width
    // is skipped.
    if (right <= box.left + 2) return;
    maputil_draw_text_cut(dc, text.c_str(), static_cast<int32_t>(text.size()), box.left + 2, top + layout.text_top,
                          right - box.left - 2);
  };
  draw_in(CLWND_KEY_TITLE, clwnd_rows_text(icon, CLWND_TEXT_TITLE));
  if (const uint32_t stamp = clwnd_rows_stamp(icon)) {
    char date[64] = {};
    intl_format_short_date(date, sizeof date, stamp);
    draw_in(CLWND_KEY_DATE, date);
  }
  draw_in(CLWND_KEY_LINK_NAME, clwnd_rows_text(icon, CLWND_TEXT_LINK_NAME));
  if (!one_line) {
    const int32_t left = glyph_box.right + 4;
    const std::string note = clwnd_rows_text(icon, CLWND_TEXT_NOTE);
    ptext_out(dc, left, top + layout.note_top, ">", 1);
    int32_t mark = 0;
    int32_t mark_height = 0;
    ptext_get_extent(dc, ">", 1, &mark, &mark_height);
    const int32_t note_left = left + mark + 1;
    // The note's width is counted from the mark, not from the text, so the drawn line ends where
    // clwnd_hit_test stops answering for the note.
    const int32_t room = std::min(left + kClwndRowsNoteWidth, width) - note_left;
    if (room > 0) {
      maputil_draw_text_cut(dc, note.c_str(), static_cast<int32_t>(note.size()), note_left, top + layout.note_top,
                            room);
    }
  }
  ptext_select_font(dc, old_font);
}
