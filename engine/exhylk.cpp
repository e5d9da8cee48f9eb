// Navigation between pages, and the found-page list; see exhylk.h.
#include "engine/exhylk.h"

#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "engine/extrace.h"
#include "graphics/dispobj.h"
#include "model/node.h"

namespace {

// The current piece's world, and its root's property with the highlight
// colour (4 bytes, little-endian RGB).
constexpr int32_t kExhylkPieceWorld = 1;
constexpr uint16_t kExhylkHighlightColour = 60;
constexpr uint32_t kExhylkDefaultHighlight = 0x00FF00;
constexpr int16_t kExhylkMarkFound = 1;
constexpr int16_t kExhylkClearFound = 0;

std::vector<FoundEntry> g_exhylk_found;
bool g_exhylk_highlighted = false;

}  // namespace

void exhylk_page_entered(NodeId page, int32_t mode) { extrace_event("page entered icon %08X mode %d", page, mode); }

int32_t exhylk_get_found(int32_t n, FoundEntry* out) {
  if (n < 1 || static_cast<size_t>(n) > g_exhylk_found.size()) return 0;
  if (out) *out = g_exhylk_found[static_cast<size_t>(n) - 1];
  return 1;
}

int32_t exhylk_collect_found(const FoundEntry* entry, void*) {
  if (!entry) return 1;
  try {
    g_exhylk_found.push_back(*entry);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

void exhylk_empty_found() {
  exhylk_broadcast_highlight(0);
  g_exhylk_found.clear();
}

uint32_t exhylk_highlight_colour() {
  uint16_t length = 0;
  const NodeId root = ndworld_node(kExhylkPieceWorld, NODE_ROOT);
  const uint8_t* stored = ndworld_is_open(kExhylkPieceWorld) ? ndgroup_find_prop(root, kExhylkHighlightColour, &length)
                                                             : nullptr;
  if (!stored || length < 4) return kExhylkDefaultHighlight;
  return uint32_t{stored[0]} | uint32_t{stored[1]} << 8 | uint32_t{stored[2]} << 16 | uint32_t{stored[3]} << 24;
}

void exhylk_broadcast_highlight(int32_t on) {
  DisplayMessageBlock block{};
  block.code = on ? kExhylkMarkFound : kExhylkClearFound;
  block.value = static_cast<int32_t>(exhylk_highlight_colour());
  // The flag is set first: a text made while the message goes round marks
  // its found words too.
  g_exhylk_highlighted = on != 0;
  dispobj_broadcast(dispobj_presentation_list(), 0, DM_NAVIGATION, &block);
}

int32_t exhylk_is_highlighted() { return g_exhylk_highlighted ? 1 : 0; }
