// Erasing by level; see exerase.h.
#include "engine/exerase.h"

#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "model/node.h"

namespace {

// The erase option of an attached icon (an interaction's or a response's).
constexpr int16_t kExeraseMaxLevel = 3;

}  // namespace

int32_t exerase_get_level(NodeId icon) {
  const NodeId parent = node_get_parent(icon);
  if (node_get_type(parent) == NODE_FRAMEWORK) return node_get_list_of(parent, icon) == 2 ? 1 : 2;
  const int16_t level = node_get_attr(icon, NODE_ATTR_ERASE);
  return level < 0 ? 0 : level > kExeraseMaxLevel ? kExeraseMaxLevel : level;
}

void exerase_erase_level(NodeId icon, int32_t level) {
  extrace_event("erase level icon %08X level %d", icon, level);
}

void exerase_note_leaving_child(NodeId branching, NodeId child) {
  extrace_event("erase leaving icon %08X child %08X", branching, child);
}

void exerase_record_displays(NodeId branching, NodeId icon) {
  extrace_event("erase record icon %08X displays %08X", branching, icon);
}

void exerase_add_entry(NodeId branching, int32_t sequence, int32_t level) {
  extrace_event("erase entry icon %08X number %d level %d", branching, sequence, level);
}

NodeId exerase_find_branching() {
  if (exkernel_is_at_end()) return 0;
  NodeId icon = exkernel_current_icon();
  int32_t level = exkernel_call_depth();
  // Climbing parents and unwinding calls both end within the world's icons
  // times the calls; a damaged tree ends the walk.
  const int64_t limit = (static_cast<int64_t>(level) + 1) * 0x10000;
  for (int64_t steps = 0; icon && steps < limit; ++steps) {
    NodeId caller = 0, called = 0;
    if (level > 0 && exkernel_call_at(level, &caller, &called) && called == icon) {
      icon = caller;
      --level;
    } else {
      icon = node_get_parent(icon);
    }
    if (node_is_branching(icon)) return icon;
  }
  return 0;
}

NodeId exerase_child_below(NodeId branching, NodeId icon) {
  int32_t steps = 0;
  for (NodeId x = icon; x && steps <= 0xFFFF; x = node_get_parent(x), ++steps) {
    if (node_get_parent(x) == branching) return x;
  }
  return 0;
}

void exerase_erase_all_except(NodeId erase_icon, const uint8_t*, int32_t count, int32_t) {
  extrace_event("erase all except icon %08X count %d", erase_icon, count);
}
