// Flowline markers: places in the piece's icon lists, kept through edits,
// drawn and hit-tested in map windows, stored with the piece.
#include "flowline/mark.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/curpiece.h"
#include "core/fgroup.h"
#include "core/hooks.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/debugger.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/symdim.h"
#include "model/node.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kMarkWorld = 1;  // the current piece
constexpr int32_t kMarkSymbolPaste = 37;
constexpr int32_t kMarkSymbolPasteBranch = 38;
constexpr int32_t kMarkSymbolStart = 39;
constexpr int32_t kMarkSymbolStop = 40;
constexpr int32_t kMarkSysWindow = 5;
constexpr int32_t kMarkSysWindowText = 8;
// Order in which edits move the markers.
constexpr int32_t kMarkEditOrder[MARK_COUNT] = {MARK_PASTE, MARK_START_FLAG, MARK_STOP_FLAG};

// A position counts from 1 and names the icon the marker stands before; one past the last icon
// means the end of the list. A position or parent of 0 means "not set". The parent is kept as a
// node index within world 1, not as a NodeId.
MarkRecord g_mark[MARK_COUNT] = {};
// The last stamp given out. mark_set raises it, and mark_hit_test compares stamps to tell which
// flag was set later.
uint32_t g_mark_counter = 0;

bool mark_in_range(int32_t marker) { return marker >= 0 && marker < MARK_COUNT; }

NodeId mark_parent_id(const MarkRecord& r) { return ndworld_node(kMarkWorld, r.parent); }

bool mark_is_placed(const MarkRecord& r) { return r.position != 0 && r.parent != 0; }

// Ten bytes: position at 0, parent at 2, list at 4, stamp at 6. mark_decode reads the same layout,
// and it is also what the piece stores, so a change here makes stored markers unreadable.
void mark_encode(const MarkRecord& r, uint8_t* out) {
  rmfmt_put16(out, static_cast<uint16_t>(r.position));
  rmfmt_put16(out + 2, r.parent);
  rmfmt_put16(out + 4, r.list);
  rmfmt_put32(out + 6, r.stamp);
}

// The position is turned back into a signed value, so a negative one stays negative and mark_mend
// can reject it.
MarkRecord mark_decode(const uint8_t* in) {
  return {static_cast<int16_t>(rmfmt_get16(in)), rmfmt_get16(in + 2), rmfmt_get16(in + 4), rmfmt_get32(in + 6)};
}

bool mark_same(const MarkRecord& a, const MarkRecord& b) {
  return a.position == b.position && a.parent == b.parent && a.list == b.list && a.stamp == b.stamp;
}

// ---- layout of a map ---------------------------------------------------

constexpr int32_t kMarkFlowX = 24;
constexpr int32_t kMarkStartY = 10;
constexpr int32_t kMarkGap = 8;
constexpr int32_t kMarkBranchSpacing = 26;
constexpr int32_t kMarkBranchY = 24;
constexpr int32_t kMarkBranchesShown = 5;

// From the icon's top to its bottom.
int32_t mark_glyph_depth(NodeId icon) { return maputil_glyph_depth(maputil_get_icon_glyph(icon)); }

// ---- places ------------------------------------------------------------

bool mark_among_branches(const MarkRecord& r) { return r.list == 2 && node_is_branching(mark_parent_id(r)); }

// The map whose window shows the marker's list.
NodeId mark_shown_map(const MarkRecord& r) {
  // Branches have no window of their own: a marker among them shows on the map that displays the
  // branching icon. In every other case the parent is itself the map.
  const NodeId parent = mark_parent_id(r);
  return mark_among_branches(r) ? node_get_display_map(parent) : parent;
}

// Only the paste marker has a second symbol for branches; the flags look the same everywhere.
int32_t mark_symbol(int32_t marker, bool branch) {
  if (marker == MARK_START_FLAG) return kMarkSymbolStart;
  if (marker == MARK_STOP_FLAG) return kMarkSymbolStop;
  return branch ? kMarkSymbolPasteBranch : kMarkSymbolPaste;
}

// Puts the symbol's hot spot on the point. The width is taken from the height plus 1: with height
// 10, hot spot (3, 4) and point (50, 26) the rectangle runs from (47, 22) to (58, 32).
PRect mark_symbol_rect(int32_t marker, PPoint point, bool branch) {
  const int32_t symbol = SYMDIM_FIRST + mark_symbol(marker, branch);
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(symbol, &hx, &hy);
  const int32_t h = symdim_height(symbol);
  return {point.x - hx, point.y - hy, point.x - hx + h + 1, point.y - hy + h};
}

// Where the record is drawn. The record is not changed: edits redraw a
// marker while the lists are half-way through a change (a group's Map
// before its run moves in), where validating would lower its position.
bool mark_locate(const MarkRecord& r, WindowId* window, PPoint* point, bool* branch) {
  const NodeId parent = mark_parent_id(r);
  if (!mark_is_placed(r) || r.position < 1 || !ndworld_is_open(kMarkWorld) || !node_is_valid(parent)) return false;
  const NodeId map = mark_shown_map(r);
  const WindowId shown = map ? wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)) : 0;
  // A marker whose map has no open window has no place, though its record stays as it is.
  if (!shown) return false;
  const int32_t count = map2_count_in_list(parent, r.list);
  // The position is limited in a local copy only, to one past the last icon.
  const int32_t position = std::min<int32_t>(r.position, count + 1);
  PPoint at{kMarkFlowX, 0};
  const bool among_branches = mark_among_branches(r);
  if (among_branches) {
    // Slots count from the first branch shown. With a first shown value of 3, position 5 is slot
    // 2, drawn at x = 24 + 2 * 26 = 76. Slot 6 is the place after the fifth shown branch; anything
    // outside 1 to 6 is scrolled out of sight. A branching icon without branches uses slot 1.
    const int32_t b = count > 0 ? position - map2_get_first_shown_branch(parent) : 1;
    if (b < 1 || b > kMarkBranchesShown + 1) return false;
    at = {kMarkFlowX + b * kMarkBranchSpacing, map2_get_icon_y(parent) + kMarkBranchY};
  } else if (count > 0) {
    // Past the end, the last icon is taken and the marker goes below it by a gap of 8: below the
    // whole band for a branching icon, below the glyph for others.
    const NodeId icon = map2_nth_in_list(std::min(position, count), parent, r.list);
    at.y = map2_get_icon_y(icon);
    if (position > count) at.y += (node_is_branching(icon) ? map2_band_height() : mark_glyph_depth(icon)) + kMarkGap;
  } else {
    // An empty column has no icon to measure from, so the marker stands 18 below the column's top.
    at.y = map2_get_column_rect(parent, r.list).top + kMarkGap + kMarkStartY;
  }
  if (window) *window = shown;
  if (point) *point = at;
  if (branch) *branch = among_branches;
  return true;
}

// Reads the record without validating it, and does not check the marker number, so callers must
// pass one in range. The rectangle is set only on success.
bool mark_rect_of(int32_t marker, WindowId* window, PRect* rect) {
  PPoint point{};
  bool branch = false;
  if (!mark_locate(g_mark[marker], window, &point, &branch)) return false;
  *rect = mark_symbol_rect(marker, point, branch);
  return true;
}

// Rectangles that merely share an edge do not meet, since right and bottom lie outside.
bool mark_rects_meet(const PRect& a, const PRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool mark_rect_holds(const PRect& r, PPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Where an icon dropped at the point of the map window would go (branch
// places allowed): parent, list and position.
bool mark_insert_point(WindowId window, PPoint point, NodeId* parent, int32_t* list, int32_t* position) {
  if (wnd_get_kind(window) != WND_KIND_MAP) return false;
  const NodeId map = static_cast<NodeId>(wnd_get_value(window));
  if (!node_is_valid(map) || ndworld_node_world(map) != kMarkWorld) return false;
  // Takes the first column whose bottom lies below the point; a point under all of them falls into
  // the last column.
  int32_t column = map2_last_column(map);
  for (int32_t c = map2_first_column(map); c <= map2_last_column(map); ++c) {
    if (point.y < map2_get_column_rect(map, c).bottom) {
      column = c;
      break;
    }
  }
  // n is the position of the icon being looked at. If the loop breaks, the drop goes before that
  // icon; if it runs out, n is one past the last, which is 1 for an empty column.
  int32_t n = 1;
  for (NodeId c = node_get_list_head(map, column); c; c = node_get_next(c), ++n) {
    const int32_t top = map2_get_icon_y(c);
    // Within the band's height, a point more than 3 to the right of the flowline is taken as a
    // place among the branches; nearer points stay on the flowline.
    if (node_is_branching(c) && point.y > top && point.y < top + map2_band_height() && point.x > kMarkFlowX + 3) {
      // At x = 80 this gives (80 - 24) / 26 = 2, so the drop goes to slot 3, limited to one past
      // the shown branches. mark_locate draws that slot at 24 + 3 * 26 = 102, so the two formulas
      // must change together.
      const int32_t k = (point.x - kMarkFlowX) / kMarkBranchSpacing;
      const int32_t shown = std::min(node_count_list(c, 2), kMarkBranchesShown);
      *parent = c;
      *list = 2;
      *position = map2_get_first_shown_branch(c) + std::min(k + 1, shown + 1);
      return true;
    }
    // A point above the bottom of an icon's symbol goes before that icon, so a drop right on an
    // icon also lands in front of it.
    if (point.y < top + symdim_height(SYMDIM_FIRST + maputil_get_icon_glyph(c))) break;
  }
  *parent = map;
  *list = column;
  *position = n;
  return true;
}

void mark_invalidate_record(int32_t marker) {
  WindowId window = 0;
  PRect rect{};
  if (mark_rect_of(marker, &window, &rect)) ppaint_invalidate_rect(window, &rect, true);
}

// Replaces a marker's record, redrawing it at its old and new place.
void mark_move_to(int32_t marker, const MarkRecord& r) {
  // The first call finds the old place through g_mark, so it has to run before the record is
  // replaced; otherwise the old symbol would stay on the screen.
  mark_invalidate_record(marker);
  g_mark[marker] = r;
  mark_invalidate_record(marker);
}

// Resets the stamp too and redraws nothing; a caller that wants the symbol gone from the window
// must invalidate it first.
void mark_clear(int32_t marker) { g_mark[marker] = MarkRecord{}; }

// A read or carried-over record made sound: "not set" for a position
// below 1 or a parent that is no live icon; the list repaired.
MarkRecord mark_mend(MarkRecord r) {
  if (r.position < 1 || r.parent == 0 || !node_is_valid(mark_parent_id(r))) return MarkRecord{};
  // Lists run from 2 to 4. For any other value the low byte is tried: 0x0103 becomes 3, while
  // 0x0107 becomes 2.
  if (r.list < 2 || r.list > 4) {
    const uint16_t low = r.list & 0xFF;
    r.list = low >= 2 && low <= 4 ? low : 2;
  }
  // Only a framework keeps lists 3 and 4; under any other parent the marker goes to list 2.
  if (r.list != 2 && node_get_type(mark_parent_id(r)) != NODE_FRAMEWORK) r.list = 2;
  return r;
}

RecordKey mark_record_key(uint16_t number) { return ndworld_key(kMarkWorld, number); }

// The marker record's number, 0 when there is none (or the header names a
// record that holds one of the world's own structures).
uint16_t mark_record_number() {
  const uint16_t number = ndworld_get_slot(kMarkWorld, MARK_HEADER_SLOT);
  // Returning 0 here makes mark_store take a new record instead of writing over the world's own
  // structure, and makes mark_load leave the markers unset.
  return number && !ndworld_holds_record(kMarkWorld, number) ? number : 0;
}

}  // namespace

// Repairs the record as well as testing it. A marker is cleared when its position is below 1, its
// parent is gone or the world is closed, and a position too far down is lowered: with 3 icons, 6
// becomes 4. Nothing is redrawn, and it must not run halfway through an edit, when a list may be
// short for a moment.
bool mark_validate(int32_t marker) {
  if (!mark_in_range(marker)) return false;
  MarkRecord& r = g_mark[marker];
  if (!mark_is_placed(r)) return false;
  if (r.position < 1 || !ndworld_is_open(kMarkWorld) || !node_is_valid(mark_parent_id(r))) {
    mark_clear(marker);
    return false;
  }
  const int32_t count = map2_count_in_list(mark_parent_id(r), r.list);
  if (r.position > count + 1) r.position = static_cast<int16_t>(count + 1);
  return true;
}

// The outputs are written only when the marker is set, and each may be null.
bool mark_get(int32_t marker, int32_t* position, NodeId* parent, int32_t* list) {
  if (!mark_validate(marker)) return false;
  const MarkRecord& r = g_mark[marker];
  if (position) *position = r.position;
  if (parent) *parent = mark_parent_id(r);
  if (list) *list = r.list;
  return true;
}

// Packs the place into one signed value. A positive id is the icon the marker stands before; a
// negative one is the last icon, with the marker after it, or the parent when the list is empty.
// In a list of three, position 2 gives the second icon and position 4 gives minus the third. 0
// means not set.
int32_t mark_get_marker_icon(int32_t marker) {
  int32_t position = 0, list = 0;
  NodeId parent = 0;
  if (!mark_get(marker, &position, &parent, &list)) return 0;
  const int32_t count = map2_count_in_list(parent, list);
  if (count == 0) return -static_cast<int32_t>(parent);
  if (position > count) return -static_cast<int32_t>(map2_nth_in_list(count, parent, list));
  return static_cast<int32_t>(map2_nth_in_list(position, parent, list));
}

// The piece is tested first, because mark_validate clears a placed marker when the world is
// closed.
bool mark_is_set(int32_t marker) { return curpiece_is_open() && mark_validate(marker); }

uint32_t mark_get_stamp(int32_t marker) { return mark_in_range(marker) ? g_mark[marker].stamp : 0; }

// Gives the marker a fresh stamp, which makes it the latest one set. It neither checks the
// position nor redraws; the caller sees to the symbol.
void mark_set(int32_t marker, uint16_t parent_index, int32_t position, int32_t list) {
  if (!mark_in_range(marker)) return;
  g_mark[marker] = {static_cast<int16_t>(position), parent_index, static_cast<uint16_t>(list), ++g_mark_counter};
  if (marker == MARK_START_FLAG) debugger_request_refresh(1);
}

void mark_place_at_point(WindowId window, int32_t marker, const PPoint* point) {
  if (!mark_in_range(marker)) return;
  NodeId parent = 0;
  int32_t list = 0, position = 0;
  // A null window, a null point or a point that is no valid place removes the marker.
  const bool placed = window && point && mark_insert_point(window, *point, &parent, &list, &position);
  // The old symbol is invalidated while the record still holds its place; the new one is drawn
  // directly further down.
  mark_invalidate_record(marker);
  if (!placed) {
    mark_clear(marker);
    return;
  }
  mark_set(marker, static_cast<uint16_t>(ndworld_node_index(parent)), position, list);
  WindowId shown = 0;
  PRect rect{};
  if (!mark_rect_of(marker, &shown, &rect)) return;
  if (GdiId dc = ppaint_get_dc(shown)) {
    mark_draw(shown, dc, marker, nullptr);
    ppaint_release_dc(shown, dc);
  }
}

// Also answers for a marker whose branch is scrolled out of sight, where mark_get_location fails.
WindowId mark_get_window(int32_t marker) {
  if (!mark_validate(marker)) return 0;
  const NodeId map = mark_shown_map(g_mark[marker]);
  return map ? wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)) : 0;
}

bool mark_get_location(int32_t marker, WindowId* window, PPoint* point, bool* branch) {
  return mark_validate(marker) && mark_locate(g_mark[marker], window, point, branch);
}

// Draws only when the marker belongs to this window and meets the area; a null area means no
// limit. The text and background colors are put back afterwards because the device context is the
// caller's.
void mark_draw(WindowId window, GdiId dc, int32_t marker, const PRect* area) {
  WindowId shown = 0;
  PPoint point{};
  bool branch = false;
  if (!window || !dc || !mark_get_location(marker, &shown, &point, &branch) || shown != window) return;
  if (area && !mark_rects_meet(*area, mark_symbol_rect(marker, point, branch))) return;
  const ColorRef text = pdc_set_text_color(dc, ppal_get_sys_color(kMarkSysWindowText));
  const ColorRef back = pdc_set_bk_color(dc, ppal_get_sys_color(kMarkSysWindow));
  symdim_draw_symbol(dc, SYMDIM_FIRST + mark_symbol(marker, branch), point.x, point.y);
  pdc_set_text_color(dc, text);
  pdc_set_bk_color(dc, back);
}

void mark_invalidate(int32_t marker) {
  if (mark_in_range(marker)) mark_invalidate_record(marker);
}

void mark_invalidate_in_window(WindowId window) {
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    if (mark_get_window(m) == window) mark_invalidate_record(m);
  }
}

// Only the two flags can be hit, not the paste marker. Where they overlap, the one set later wins:
// with start stamp 7 and stop stamp 9, stop is tested first. Equal stamps favor start.
int32_t mark_hit_test(WindowId window, PPoint point) {
  const bool stop_later = g_mark[MARK_STOP_FLAG].stamp > g_mark[MARK_START_FLAG].stamp;
  const int32_t order[2] = {stop_later ? MARK_STOP_FLAG : MARK_START_FLAG, stop_later ? MARK_START_FLAG : MARK_STOP_FLAG};
  for (int32_t marker : order) {
    WindowId shown = 0;
    PRect rect{};
    if (mark_rect_of(marker, &shown, &rect) && shown == window && mark_rect_holds(rect, point)) return marker;
  }
  return MARK_NONE;
}

// Call it once the icon is in its list, since its position is read from there. Only markers in
// that same list are touched. They keep their stamps, so edits do not change which flag counts as
// the later one.
void mark_note_insert(NodeId icon, bool new_icon) {
  const NodeId parent = node_get_parent(icon);
  if (!parent || ndworld_node_world(icon) != kMarkWorld) return;
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(parent));
  const int32_t list = node_get_list_of(parent, icon);
  // The icon's place is asked only when a marker stands in its list.
  int32_t position = 0;
  for (int32_t marker : kMarkEditOrder) {
    MarkRecord r = g_mark[marker];
    if (!mark_is_placed(r) || r.parent != index || r.list != list) continue;
    if (position == 0) position = map2_position_in_list(icon);
    if (position > r.position) continue;
    // At the marker's own position a new icon pushes the marker on and an existing icon does not.
    // For a marker at 3, a new icon at 3 makes it 4, while an existing icon put there leaves it at
    // 3, in front of that icon.
    if (new_icon || position < r.position) {
      ++r.position;
      mark_move_to(marker, r);
    }
  }
}

// Takes the icon's place before the move and its place after it. In the old list, markers behind
// the icon go down by one; in the new list, markers at or behind its new place go up by one.
void mark_note_move(NodeId old_parent, int32_t old_list, int32_t old_position, NodeId new_parent,
                    int32_t new_list, int32_t new_position) {
  const uint16_t from = static_cast<uint16_t>(ndworld_node_index(old_parent));
  const uint16_t to = static_cast<uint16_t>(ndworld_node_index(new_parent));
  const bool one_list = old_parent == new_parent && old_list == new_list;
  for (int32_t marker : kMarkEditOrder) {
    MarkRecord r = g_mark[marker];
    if (!mark_is_placed(r)) continue;
    const bool in_old = r.parent == from && r.list == old_list;
    const bool in_new = r.parent == to && r.list == new_list;
    // Markers before both places are left alone. The branches below rely on this: in a move from 5
    // to 2 it is what keeps a marker at 1 from being raised.
    if (!(in_old && old_position <= r.position) && !(in_new && new_position <= r.position)) continue;
    if (one_list && in_old) {
      // new_position counts with the icon already taken out; moved_to is the same place in the old
      // numbering. For a move from 2 to 4 it is 5, so markers at 3 and 4 drop by one and a marker
      // at 5 stays. For a move from 5 to 2 it is 2, and markers 2 to 5 rise by one.
      const int32_t moved_to = new_position + (old_position <= new_position ? 1 : 0);
      if (old_position < r.position && r.position < moved_to) {
        --r.position;
      } else if (old_position >= r.position && moved_to < old_position) {
        ++r.position;
      }
    } else if (in_old && old_position < r.position) {
      --r.position;
    } else if (in_new && new_position <= r.position) {
      ++r.position;
    }
    // Reached even when the number has not changed, so the marker's symbol is redrawn in any case.
    mark_move_to(marker, r);
  }
}

// Turns a set of world 1 node indices, counted from 1, into a list of ids for the overload below.
// A null handle gives an empty list.
void mark_note_delete(MemHandle deleted) {
  std::vector<NodeId> icons;
  const uint32_t count = deleted ? set_count(deleted) : 0;
  icons.reserve(count);
  for (uint32_t n = 1; n <= count; ++n) icons.push_back(ndworld_node(kMarkWorld, set_get(deleted, n)));
  mark_note_delete(icons.data(), static_cast<int32_t>(icons.size()));
}

// Must run before the icons are deleted: it needs their parents, lists and positions, and it skips
// icons that are no longer valid.
void mark_note_delete(const NodeId* deleted, int32_t count) {
  struct Gone {
    NodeId icon;
    NodeId parent;
    int32_t list;
    int32_t position;
  };
  std::vector<Gone> gone;
  for (int32_t n = 0; deleted && n < count; ++n) {
    const NodeId icon = deleted[n];
    if (ndworld_node_world(icon) != kMarkWorld || !node_is_valid(icon)) continue;
    const NodeId parent = node_get_parent(icon);
    const int32_t list = parent ? node_get_list_of(parent, icon) : 0;
    const int32_t position = parent ? map2_position_in_list(icon) : 0;
    gone.push_back({icon, parent, list, position});
  }
  // From the last icon to the first in flowline order, whatever the order
  // given: a marker then moves up once for every deleted icon before it.
  std::stable_sort(gone.begin(), gone.end(), [](const Gone& a, const Gone& b) { return a.position > b.position; });
  // With a marker at 5 and icons 4 and 2 deleted, 4 takes it to 4 and 2 takes it to 3. In the
  // other order 2 would take it to 4, and 4 would no longer lie before it, leaving it one too low
  // in the list.
  for (const Gone& g : gone) {
    for (int32_t marker : kMarkEditOrder) {
      MarkRecord r = g_mark[marker];
      if (!mark_is_placed(r)) continue;
      // A marker inside a deleted icon loses its list and is cleared.
      if (node_is_within(mark_parent_id(r), g.icon)) {
        mark_move_to(marker, MarkRecord{});
      } else if (g.parent && mark_parent_id(r) == g.parent && r.list == g.list && g.position <= r.position) {
        // A marker right before the deleted icon keeps its number and so comes to stand before the
        // icon that follows.
        if (g.position < r.position) --r.position;
        mark_move_to(marker, r);
      }
    }
  }
}

// Puts the marker somewhere else but keeps its stamp, unlike mark_set, so the order of the flags
// stays as it was.
void mark_carry(int32_t marker, uint16_t parent_index, int32_t position, int32_t list) {
  if (!mark_in_range(marker)) return;
  MarkRecord r = g_mark[marker];
  r.parent = parent_index;
  r.position = static_cast<int16_t>(position);
  r.list = static_cast<uint16_t>(list);
  mark_move_to(marker, r);
}

void mark_note_group(NodeId parent, int32_t list, NodeId map, int32_t first, int32_t count) {
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(parent));
  for (int32_t marker : kMarkEditOrder) {
    MarkRecord r = g_mark[marker];
    if (!mark_is_placed(r) || r.parent != index || r.list != list) continue;
    // Only markers strictly inside the run go into the Map. For a run of 4 starting at 3, markers
    // at 4, 5 and 6 become 2, 3 and 4 there; one at 3 stays outside, before the Map.
    if (first < r.position && r.position < first + count) {
      r.parent = static_cast<uint16_t>(ndworld_node_index(map));
      r.position = static_cast<int16_t>(r.position - first + 1);
      r.list = 2;  // the Map's own list, also when the run stood in a framework's pane
      mark_move_to(marker, r);
    }
  }
}

// The reverse of mark_note_group: a marker at 2 in a Map that stood at 4 goes to 2 + 4 - 1 = 5,
// and one at 1 goes to 4, where the Map was.
void mark_note_ungroup(NodeId map, NodeId new_parent, int32_t list, int32_t map_position) {
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(map));
  for (int32_t marker : kMarkEditOrder) {
    MarkRecord r = g_mark[marker];
    if (!mark_is_placed(r) || r.parent != index || r.list != 2) continue;
    r.parent = static_cast<uint16_t>(ndworld_node_index(new_parent));
    r.position = static_cast<int16_t>(r.position + map_position - 1);
    r.list = static_cast<uint16_t>(list);  // back into the list that held the Map (2, 3 or 4)
    mark_move_to(marker, r);
  }
}

void mark_save_all(uint8_t records[MARK_COUNT][MARK_RECORD_SIZE]) {
  for (int32_t m = 0; m < MARK_COUNT; ++m) mark_save_one(m, records[m]);
}

// For a marker out of range the buffer is left untouched.
void mark_save_one(int32_t marker, uint8_t record[MARK_RECORD_SIZE]) {
  if (mark_in_range(marker)) mark_encode(g_mark[marker], record);
}

// Records that have not changed are skipped, which saves their redraw. Stamps come back with the
// records, but the counter is not turned back, so a stamp given since the save is not given again.
void mark_restore_all(const uint8_t records[MARK_COUNT][MARK_RECORD_SIZE]) {
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    const MarkRecord r = mark_decode(records[m]);
    if (!mark_same(r, g_mark[m])) mark_move_to(m, r);
  }
}

ErrorCode mark_store() {
  if (!ndworld_is_open(kMarkWorld)) return 0;
  uint16_t number = mark_record_number();
  if (!number) {
    // If no number comes back and no error is recorded either, the failure is reported as out of
    // memory, so that it never looks like success.
    number = record_new_id(mark_record_key(2));
    if (!number) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
    ndworld_set_slot(kMarkWorld, MARK_HEADER_SLOT, number);
  }
  // Each marker has its own block, numbered marker + 1, and mark_load counts the same way. The
  // first error ends the loop, and blocks written before it stay.
  for (int32_t m = MARK_COUNT - 1; m >= 0; --m) {
    uint8_t bytes[MARK_RECORD_SIZE];
    mark_encode(g_mark[m], bytes);
    if (ErrorCode error = fg_put_block(mark_record_key(number), static_cast<uint16_t>(m + 1), bytes, sizeof bytes)) {
      return error;
    }
  }
  return 0;
}

// Replaces all markers without redrawing. The bytes are zeroed before each read, so with no record
// a marker decodes to position 0 and is mended to "not set". The counter starts again from 0,
// because stamps of the piece open before have no meaning here.
void mark_load() {
  const uint16_t number = ndworld_is_open(kMarkWorld) ? mark_record_number() : 0;
  g_mark_counter = 0;
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    uint8_t bytes[MARK_RECORD_SIZE] = {};
    if (number) fg_get_block(mark_record_key(number), static_cast<uint16_t>(m + 1), bytes, sizeof bytes);
    g_mark[m] = mark_mend(mark_decode(bytes));
    // Later sets must outrank every stamp read.
    g_mark_counter = std::max(g_mark_counter, g_mark[m].stamp);
  }
}
