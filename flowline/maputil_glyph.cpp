// Icon glyphs: which symbol shows an icon, and drawing it with its marks.
#include <algorithm>
#include <cstring>

#include "flowline/maputil.h"
#include "graphics/color.h"
#include "graphics/symdim.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "platform/ptext.h"

namespace {

// Both marks are offsets from SYMDIM_FIRST, like the glyph numbers, and are drawn over the glyph
// at the same point.
constexpr int32_t kMaputilMarkCalc = 44;
constexpr int32_t kMaputilMarkRefers = 74;

// Types 1 ... 12 in order (0 unused).
constexpr int32_t kMaputilTypeGlyphs[] = {0, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 58};

}  // namespace

// Returns an offset that callers add to SYMDIM_FIRST. Decision and Navigate icons are settled
// before the table is read, and a type outside 1 to 12 gets the glyph of type 1.
int32_t maputil_get_icon_glyph(NodeId icon) {
  const int32_t type = node_get_type(icon);
  if (type == NODE_DECISION) {
    switch (node_get_attr(icon, NODE_ATTR_DECISION_BRANCH)) {
      case 1: return 8;
      case 2: return 7;
      case 3: return 9;
      default: return 6;
    }
  }
  if (type == NODE_NAVIGATE) {
    const int32_t kind = node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND);
    // This test comes before the call-and-return one, so a kind 0 icon without a target shows 70
    // even when that attribute is set.
    if (kind == 0 && hyperlk_get_target(icon) == 0) return 70;
    if (node_get_attr(icon, NODE_ATTR_CALL_AND_RETURN) != 0) {
      if (kind == 0) return 71;
      if (kind == 8) return 72;
      if (kind == 9) return 73;
    }
    // Also reached with call-and-return set when the kind has no glyph of its own: kind 3 gives 62
    // either way.
    return 59 + kind;
  }
  return type >= 1 && type <= 12 ? kMaputilTypeGlyphs[type] : kMaputilTypeGlyphs[1];
}

// The part of the glyph below its hot spot: a height of 32 with the hot spot at 12 gives 20.
int32_t maputil_glyph_depth(int32_t glyph) {
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(SYMDIM_FIRST + glyph, &hx, &hy);
  return symdim_height(SYMDIM_FIRST + glyph) - hy;
}

int32_t maputil_draw_icon_glyph(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print) {
  const int32_t glyph = maputil_get_icon_glyph(icon);
  const int32_t symbol = SYMDIM_FIRST + glyph;
  // The print branch uses neither the selection nor the icon's colour; the marks below are drawn
  // in both cases.
  if (print) {
    symdim_draw_symbol_scaled(dc, symbol, x, y, 1);
  } else {
    symdim_draw_symbol_in_color(dc, symbol, selected ? 1 : 0, x, y,
                                color_get_icon_color(color_get_icon_color_of(icon)));
  }
  const int32_t type = node_get_type(icon);
  if (node_get_attr(icon, NODE_ATTR_HAS_CALC) != 0 && type != NODE_CALC)
    symdim_draw_symbol(dc, SYMDIM_FIRST + kMaputilMarkCalc, x, y);
  if ((type == NODE_DISPLAY || type == NODE_INTERACTION) && node_get_attr(icon, NODE_ATTR_REFERS_TO_ICONS) != 0)
    symdim_draw_symbol(dc, SYMDIM_FIRST + kMaputilMarkRefers, x, y);
  return y + maputil_glyph_depth(glyph);
}

void maputil_draw_glyph_centred(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print) {
  const int32_t glyph = maputil_get_icon_glyph(icon);
  maputil_draw_icon_glyph(dc, icon, selected, x, y - symdim_height(SYMDIM_FIRST + glyph) / 2, print);
}

int32_t maputil_draw_text_cut(GdiId dc, const char* text, int32_t length, int32_t x, int32_t y, int32_t width) {
  if (!text) return 0;
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  auto width_of = [&](int32_t count) {
    int32_t w = 0, h = 0;
    ptext_get_extent(dc, text, count, &w, &h);
    return w;
  };
  // One more than the width, so that "w < limit" accepts text exactly as wide as the space.
  const int32_t limit = width + 1;
  int32_t shown = n;
  int32_t full = width_of(n);
  if (full >= limit) {
    // Estimate from the average, then lengthen while it still fits.
    int32_t w = full;
    while (shown > 0 && w >= limit) {
      // With 20 characters measuring 200 and a limit of 101, the next try is 20 * 101 / 200 = 10.
      // An estimate that does not shrink is replaced by shown - 1, so the loop ends.
      const int32_t next = static_cast<int32_t>(int64_t{shown} * limit / std::max(w, 1));
      shown = next >= shown ? shown - 1 : next;
      w = width_of(shown);
    }
    while (shown < n && width_of(shown + 1) < limit) ++shown;
  }
  if (shown >= n) {
    ptext_out(dc, x, y, text, n);
    return n;
  }
  // Four characters make room for the dots; a text cut to three or fewer shows the dots alone. The
  // count returned leaves the dots out.
  shown = std::max(shown - 4, 0);
  ptext_out(dc, x, y, text, shown);
  ptext_out(dc, x + width_of(shown), y, "...", 3);
  return shown;
}
