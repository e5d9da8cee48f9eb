// Navigate links: the target of a Navigate icon; the description stays
// empty until links are read.
#include "model/hyperlk.h"

#include "model/node.h"

namespace {
constexpr AttrId kTarget = 0x4000002;  // type-area bytes 0-1: the target's node number
}  // namespace

void hyperlk_describe_link(NodeId, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

NodeId hyperlk_get_target(NodeId icon) {
  if (node_get_type(icon) != NODE_NAVIGATE) return 0;
  int16_t target = node_get_attr(icon, kTarget);
  return target > 0 ? ndworld_node(ndworld_node_world(icon), static_cast<uint32_t>(target)) : 0;
}

void hyperlk_set_target(NodeId icon, NodeId target) {
  if (node_get_type(icon) != NODE_NAVIGATE) return;
  node_set_attr(icon, kTarget, static_cast<int16_t>(ndworld_node_index(target)));
}
