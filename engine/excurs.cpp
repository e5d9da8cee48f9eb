// Cursor areas and calculated areas; see excurs.h.
#include "engine/excurs.h"

#include <algorithm>
#include <map>
#include <vector>

#include "engine/exeval.h"
#include "graphics/rect.h"
#include "model/node.h"

namespace {

// Response types that match by the cursor, and the settings of response
// byte 11 that decide it.
constexpr int32_t kExcursClickArea = 3;
constexpr int32_t kExcursClickObject = 11;
constexpr AttrId kExcursCursorInArea = 0x10B0520;  // byte 11 bit 5
constexpr AttrId kExcursDoubleClick = 0x10B0780;   // byte 11 bit 7
// The response's active-if expression.
constexpr uint16_t kExcursActiveIf = 1008;

struct ExcursEntry {
  uint16_t flags;
  NodeId response;
  NodeId interaction;
};

std::vector<ExcursEntry> g_excurs_areas;
std::map<NodeId, Rect> g_excurs_calculated;

std::vector<ExcursEntry>::iterator excurs_find(NodeId response) {
  return std::find_if(g_excurs_areas.begin(), g_excurs_areas.end(),
                      [response](const ExcursEntry& e) { return e.response == response; });
}

void excurs_set_flag(NodeId response, int32_t flag, int32_t on) {
  auto it = excurs_find(response);
  if (it == g_excurs_areas.end()) return;
  it->flags = static_cast<uint16_t>(on ? it->flags | flag : it->flags & ~flag);
}

void excurs_clear_lists() {
  g_excurs_areas.clear();
  g_excurs_calculated.clear();
}

}  // namespace

int32_t excurs_module_message(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      message->state_length = 0;
      excurs_clear_lists();
      return 0;
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      excurs_clear_lists();
      return 0;
    default: return 0;
  }
}

void excurs_add_area(NodeId response, int32_t position, int32_t flags) {
  excurs_remove_area(response);
  int32_t all = flags | EXCURS_ENABLED;
  if (exeval_get_truth(response, kExcursActiveIf, 1)) all |= EXCURS_ACTIVE;
  const size_t at = std::min(static_cast<size_t>(std::max(position, 1) - 1), g_excurs_areas.size());
  g_excurs_areas.insert(g_excurs_areas.begin() + static_cast<std::ptrdiff_t>(at),
                        ExcursEntry{static_cast<uint16_t>(all), response, node_get_parent(response)});
}

int32_t excurs_has_area(NodeId response) { return excurs_find(response) != g_excurs_areas.end() ? 1 : 0; }

int32_t excurs_get_flags(NodeId response) {
  auto it = excurs_find(response);
  return it != g_excurs_areas.end() ? it->flags : 0;
}

int32_t excurs_get_position(NodeId response) {
  auto it = excurs_find(response);
  return it != g_excurs_areas.end() ? static_cast<int32_t>(it - g_excurs_areas.begin()) + 1 : 0;
}

void excurs_set_enabled(NodeId response, int32_t on) { excurs_set_flag(response, EXCURS_ENABLED, on); }

void excurs_set_active(NodeId response, int32_t on) { excurs_set_flag(response, EXCURS_ACTIVE, on); }

void excurs_remove_area(NodeId response) {
  auto it = excurs_find(response);
  if (it != g_excurs_areas.end()) g_excurs_areas.erase(it);
}

void excurs_store_area(NodeId response, const Rect& rect) { g_excurs_calculated[response] = rect; }

int32_t excurs_get_area(NodeId response, Rect* rect) {
  auto it = g_excurs_calculated.find(response);
  if (it == g_excurs_calculated.end()) {
    if (rect) *rect = Rect{0, 0, 0, 0};
    return 0;
  }
  if (rect) *rect = it->second;
  return 1;
}

void excurs_forget_area(NodeId response) { g_excurs_calculated.erase(response); }

int32_t excurs_uses_cursor_in_area(NodeId response) {
  const int32_t type = node_get_response_type(response);
  if (type != kExcursClickArea && type != kExcursClickObject) return 0;
  return node_get_attr(response, kExcursCursorInArea) != 0 && node_get_attr(response, kExcursDoubleClick) == 0 ? 1 : 0;
}

void excurs_arm_leave_return() {}

void excurs_update(const Point*, int32_t, int32_t) {}
