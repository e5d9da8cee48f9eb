// A generated piece of the shape authors build, shared by the compaction
// benchmark and the test that pins the bytes of saved and compacted files:
// maps of 20 icons each, holding displays (graphics, a comment, keywords)
// and calculations whose compiled expressions name a display and a
// variable. Every step goes through the piece builder (piece/piecebld) and
// is deterministic, so equal code gives equal files (with the clock held
// fixed: icons carry the time they were made).
#pragma once

#include <cstdint>
#include <string>

#include "core/nodeprop.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/piecebld.h"

namespace piecegen {

// The property the calculations are kept in, as the first files of this
// benchmark stored them (the tool's attached calculation is 1001): kept so
// that the pinned files keep their bytes. No trigger list goes with it.
constexpr uint16_t kTagCalc = 1000;

inline bool add_graphics(NodeId icon, int32_t n) {
  PiecebldGraphics graphics;
  if (!piecebld_graphics_begin(&graphics, icon)) return false;
  for (int32_t i = 0; i < 6; ++i) {
    piecebld_rect(&graphics, Rect{i * 10, n % 100, i * 10 + 40, n % 100 + 30});
    piecebld_line(&graphics, 0, i * 7, 200, i * 9);
    piecebld_oval(&graphics, Rect{5, 5 + i, 60, 60 + i});
  }
  return piecebld_graphics_end(&graphics);
}

inline bool add_calc(NodeId icon, int32_t n, NodeId named) {
  char title[64];
  node_get_title(named, title, sizeof title);
  const std::string source = "total := total + " + std::to_string(n) + " * IconID@\"" + title + "\"";
  return piecebld_set_expression(icon, kTagCalc, source.c_str(), PIECEBLD_STATEMENTS | PIECEBLD_NO_TRIGGERS);
}

// Fills the open piece in the world with `icons` icons below its root and
// saves it. False at the first step that fails.
inline bool build(int32_t world, int32_t icons) {
  if (!piecebld_define_variable(world, "total")) return false;
  const NodeId root = piecebld_root(world);
  NodeId map = 0, display = 0;
  for (int32_t n = 0; n < icons; ++n) {
    if (n % 20 == 0) {
      if (!(map = piecebld_add(root, NODE_MAP, ("Map " + std::to_string(n / 20)).c_str()))) return false;
      continue;
    }
    const std::string title = "Icon " + std::to_string(n);
    if (n % 2 == 0) {
      if (!(display = piecebld_add(map, NODE_DISPLAY, title.c_str())) || !add_graphics(display, n)) return false;
      const std::string comment = "The text shown on screen " + std::to_string(n);
      if (!piecebld_set_text(display, NODE_PROP_COMMENT, comment.c_str())) return false;
      const char keywords[] = "intro\0lesson\0";
      hypertxt_write_index_item(display, keywords, sizeof keywords, HYPERTXT_KIND_KEYWORDS);
    } else {
      NodeId calc = piecebld_add(map, NODE_CALC, title.c_str());
      if (!calc || !add_calc(calc, n, display ? display : map)) return false;
    }
  }
  return piecebld_save(world);
}

}  // namespace piecegen
