// Cycling a response's judgement and branch result with Ctrl+click in a
// map; see map2.h.
#include "flowline/map2.h"

#include "core/noderec.h"
#include "engine/exanswer.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "platform/pmem.h"

namespace {

// Judgements: Not Judged, Correct, Wrong.
constexpr int16_t kMap2CycleLastJudgement = 2;
// The highest branch result: Return for a perpetual response, Continue for
// any other response, Exit for a branch of a Decision or Framework.
constexpr int16_t kMap2CycleLastPerpetual = EXANSWER_RETURN;
constexpr int16_t kMap2CycleLastResponse = EXANSWER_CONTINUE;
constexpr int16_t kMap2CycleLastPath = EXANSWER_EXIT;

// A click-area or click-object response that works while the pointer is in
// its area never judges and never exits its interaction.
bool map2_cycle_in_area_response(NodeId response) {
  if (node_get_type(node_get_parent(response)) != NODE_INTERACTION) return false;
  const int32_t type = node_get_response_type(response);
  return (type == EXANSWER_CLICK_AREA || type == EXANSWER_CLICK_OBJECT) &&
         node_get_attr(response, NODE_ATTR_CURSOR_IN_AREA) != 0;
}

// The file changed, the marks are redrawn and Undo forgets its record.
void map2_cycle_changed(NodeId response) {
  node_mark_changed(response);
  map2_invalidate_band(0, response);
  if (const MemHandle released = piece_hooks.end_operation()) pmem_free(released);
}

}  // namespace

void map2_cycle_judgement(NodeId response) {
  if (!node_is_attached(response)) return;
  const int16_t now = node_get_attr(response, NODE_ATTR_JUDGEMENT);
  int16_t next = now >= kMap2CycleLastJudgement || now < 0 ? 0 : static_cast<int16_t>(now + 1);
  if (map2_cycle_in_area_response(response)) next = 0;
  node_set_attr(response, NODE_ATTR_JUDGEMENT, next);
  map2_cycle_changed(response);
}

void map2_cycle_branch_result(NodeId response) {
  if (!node_is_attached(response)) return;
  const int32_t owner = node_get_type(node_get_parent(response));
  int16_t last = kMap2CycleLastResponse;
  if (owner == NODE_DECISION || owner == NODE_FRAMEWORK) {
    last = kMap2CycleLastPath;
  } else if (node_get_attr(response, NODE_ATTR_PERPETUAL)) {
    last = kMap2CycleLastPerpetual;
  }
  int16_t value = node_get_attr(response, NODE_ATTR_BRANCHING);
  // Exit counts as Continue there, so the cycle passes Continue by.
  if (value == EXANSWER_EXIT && map2_cycle_in_area_response(response))
    value = EXANSWER_CONTINUE;
  const int16_t next = value >= last || value < 0 ? 0 : static_cast<int16_t>(value + 1);
  node_set_attr(response, NODE_ATTR_BRANCHING, next);
  // The running piece branches by its own copy of the setting.
  exanswer_set_branch(response, next);
  map2_cycle_changed(response);
}
