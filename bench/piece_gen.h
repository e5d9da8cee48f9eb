// A generated piece of the shape authors build, shared by the compaction
// benchmark and the test that pins the bytes of saved and compacted files:
// maps of 20 icons each, holding displays (graphics, a comment, keywords)
// and calculations whose compiled expressions name a display and a
// variable. Every step is deterministic, so equal code gives equal files
// (with the clock held fixed: icons carry the time they were made).
#pragma once

#include <cstdint>
#include <string>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/pigapi.h"
#include "graphics/pigstrm.h"
#include "model/bkptr.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace piecegen {

constexpr uint16_t kTagCalc = 1000;

inline NodeId add(int32_t world, NodeId parent, int32_t type, const std::string& title) {
  NodeId node = node_create(world, type, title.c_str(), 0);
  if (node && node_link_at(node, parent, 2, node_count_children(parent) + 1) != 1) return 0;
  return node;
}

inline bool add_graphics(int32_t world, NodeId icon, int32_t n) {
  PigDrawState current{}, pending{};
  pigstrm_init_state(&current);
  pigstrm_init_state(&pending);
  PigStream stream{};
  stream.current = &current;
  stream.pending = &pending;
  if (pigstrm_create(world, &stream, 512, 512) != PIG_OK) return false;
  for (int32_t i = 0; i < 6; ++i) {
    pigapi_write_rect(&stream, Rect{i * 10, n % 100, i * 10 + 40, n % 100 + 30});
    pigapi_write_line(&stream, 0, i * 7, 200, i * 9);
    pigapi_write_oval(&stream, Rect{5, 5 + i, 60, 60 + i});
  }
  MemHandle list = pigstrm_close(&stream, nullptr);
  if (!list) return false;
  const uint16_t number = node_ensure_graphics_record(icon);
  if (record_write(ndworld_key(world, number), list, static_cast<int32_t>(pmem_size(list))) != 0) return false;
  record_release(ndworld_key(world, number), 0);
  return true;
}

inline bool add_calc(NodeId icon, int32_t n, NodeId named) {
  char title[64];
  node_get_title(named, title, sizeof title);
  const std::string source = "total := total + " + std::to_string(n) + " * IconID@\"" + title + "\"";
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  if (ev_scan_compile(icon, source.c_str(), &block, &size, 1, '.', ',', &position, &length) != 0) return false;
  const ErrorCode error = ndgroup_set_prop_hand(icon, kTagCalc, block, static_cast<uint32_t>(size));
  pmem_free(block);
  return error == 0 && bkptr_add_icon_refs(icon, nullptr) == 1;
}

// Fills the open piece in the world with `icons` icons below its root and
// saves it. False at the first step that fails.
inline bool build(int32_t world, int32_t icons) {
  if (!var_define_variable(0, nullptr, world, "total")) return false;
  NodeId root = ndworld_node(world, NODE_ROOT);
  NodeId map = 0, display = 0;
  for (int32_t n = 0; n < icons; ++n) {
    if (n % 20 == 0) {
      if (!(map = add(world, root, NODE_MAP, "Map " + std::to_string(n / 20)))) return false;
      continue;
    }
    const std::string title = "Icon " + std::to_string(n);
    if (n % 2 == 0) {
      if (!(display = add(world, map, NODE_DISPLAY, title)) || !add_graphics(world, display, n)) return false;
      if (node_set_comment(display, ("The text shown on screen " + std::to_string(n)).c_str()) != 0) return false;
      const char keywords[] = "intro\0lesson\0";
      hypertxt_write_index_item(display, keywords, sizeof keywords, HYPERTXT_KIND_KEYWORDS);
    } else {
      NodeId calc = add(world, map, NODE_CALC, title);
      if (!calc || !add_calc(calc, n, display ? display : map)) return false;
    }
  }
  return ndworld_save(world, 0) == 0;
}

}  // namespace piecegen
