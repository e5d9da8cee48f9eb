// What part of a map window lies under a point; see map2.h.
//
// The walk runs the layout cursor over the column that holds the point and
// examines only the icons whose vertical span (from the running y before
// the icon to 4 pixels past the running y after it) holds the point's y, so
// a hit costs one walk of one column and nothing per other icon.
#include <algorithm>

#include "graphics/slb.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "model/node.h"

namespace {

constexpr int32_t kMap2HitFlowX = 24;
constexpr int32_t kMap2HitBranchStep = 26;
constexpr int32_t kMap2HitBranchOffset = 13;  // j = (13 - 24 + x) / 26
constexpr int32_t kMap2HitShown = 5;
constexpr int32_t kMap2HitBranchY = 24;       // a branch's glyph below its branching icon's top
constexpr int32_t kMap2HitJudgementWidth = 21;
constexpr int32_t kMap2HitTitleSlack = 20;
constexpr int32_t kMap2HitBelowIcon = 4;
constexpr int32_t kMap2HitNarrow = 3;
constexpr int32_t kMap2HitConnectorTop = 7;
constexpr int32_t kMap2HitConnectorBottom = 16;
constexpr int32_t kMap2HitHandleWidth = 16;   // the divider's handle: the right end,
constexpr int32_t kMap2HitHandleReach = 3;     // from D - 3 to D + 3

bool map2_hit_in(const PRect& r, PPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The framework divider's handle: the right end of the divider line.
bool map2_hit_divider(NodeId map, PPoint p) {
  if (node_get_type(map) != NODE_FRAMEWORK) return false;
  const int32_t right = map2_get_column_rect(map, 4).right;
  const int32_t d = map2_get_divider(map);
  const PRect handle{right - kMap2HitHandleWidth, d - kMap2HitHandleReach, right, d + kMap2HitHandleReach + 1};
  return map2_hit_in(handle, p);
}

// The branches of a branching icon laid out at top; part 0 when none is hit.
Map2Hit map2_hit_branches(NodeId icon, int32_t top, const PRect& column, PPoint p) {
  const int32_t children = node_count_list(icon, 2);
  if (children <= 0 || p.x < column.left + kMap2HitFlowX) return {};
  const int32_t c = std::min(children, kMap2HitShown);
  if (const MemHandle list = map2_place_icon_title_list(icon, top, column)) {
    int32_t where = 0, row = 0;
    Rect line{};
    if (slb_hit_test(list, p.x, p.y, &where, &row, &line)) {
      if (where == 1) return {MAP2_HIT_TITLE_LIST, icon};
      if (where == 2) {
        const NodeId child = node_get_nth_in_list(row + 1, icon, 2);
        if (!child) return {MAP2_HIT_TITLE_LIST, icon};
        if (node_get_type(icon) == NODE_INTERACTION && p.x - line.left < kMap2HitJudgementWidth) {
          return {MAP2_HIT_JUDGEMENT, child};
        }
        const PRect title = map2_title_rect(child, 0, 0, false);
        const int32_t title_end = line.left + (title.right - title.left) + kMap2HitTitleSlack;
        if (maputil_title_edit_icon() == child || p.x <= title_end) return {MAP2_HIT_TITLE, child};
        return {};
      }
      return {MAP2_HIT_TITLE_LIST, icon};
    }
  }
  const int32_t x = p.x - column.left;
  const int32_t j = (kMap2HitBranchOffset - kMap2HitFlowX + x) / kMap2HitBranchStep;
  if (x < kMap2HitFlowX - kMap2HitBranchOffset || j < 1 || j > c) return {};
  const NodeId branch = node_get_nth_in_list(map2_get_first_shown_branch(icon) + j, icon, 2);
  if (!branch) return {};
  const int32_t bx = column.left + kMap2HitFlowX + j * kMap2HitBranchStep;
  if (map2_hit_in(map2_glyph_rect(branch, bx, top + kMap2HitBranchY), p)) return {MAP2_HIT_GLYPH, branch};
  if (node_get_type(icon) != NODE_INTERACTION) return {};
  const PRect glyph = map2_glyph_rect(branch, bx, top + kMap2HitBranchY);
  if (p.x < glyph.left + kMap2HitNarrow || p.x >= glyph.right - kMap2HitNarrow) return {};
  if (p.y >= top + kMap2HitConnectorBottom) return {MAP2_HIT_RESPONSE_COLUMN, branch};
  if (p.y >= top + kMap2HitConnectorTop) return {MAP2_HIT_CONNECTOR, branch};
  return {};
}

}  // namespace

Map2Hit map2_hit_test(WindowId window, PPoint point) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return {};
  if (map2_hit_divider(map, point)) return {MAP2_HIT_DIVIDER, 0};
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    const PRect rect = map2_get_column_rect(map, column);
    if (!map2_hit_in(rect, point)) continue;
    Map2LayoutCursor cursor{};
    map2_layout_begin(&cursor, map, column);
    map2_layout_seek(&cursor, point.y);
    int32_t before = cursor.y;
    while (map2_layout_next(&cursor)) {
      const int32_t after = cursor.y;
      const int32_t from = before;
      before = after;
      if (point.y < from) break;
      if (point.y > after + kMap2HitBelowIcon) continue;
      const NodeId icon = cursor.icon;
      const int32_t x = rect.left + kMap2HitFlowX;
      if (map2_hit_in(map2_glyph_rect(icon, x, cursor.top), point)) return {MAP2_HIT_GLYPH, icon};
      const bool editing = maputil_title_edit_icon() == icon;
      if (map2_hit_in(map2_title_rect(icon, x, cursor.top, editing), point)) return {MAP2_HIT_TITLE, icon};
      if (node_is_branching(icon)) {
        const Map2Hit hit = map2_hit_branches(icon, cursor.top, rect, point);
        if (hit.part != MAP2_HIT_NOTHING) return hit;
      }
    }
    break;
  }
  const int32_t flag = mark_hit_test(window, point);
  if (flag == MARK_START_FLAG) return {MAP2_HIT_START_FLAG, 0};
  if (flag == MARK_STOP_FLAG) return {MAP2_HIT_STOP_FLAG, 0};
  return {};
}

NodeId maputil_icon_at_point(WindowId window, PPoint point) {
  const Map2Hit hit = map2_hit_test(window, point);
  return hit.part == MAP2_HIT_GLYPH ? hit.icon : 0;
}
