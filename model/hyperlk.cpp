// Navigate links: the description stays empty until links are read.
#include "model/hyperlk.h"

#include "model/node.h"

void hyperlk_describe_link(NodeId, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

NodeId hyperlk_get_target(NodeId icon) {
  // The target's node number: bytes 0-1 of a Navigate icon's type area.
  constexpr AttrId kTarget = 0x4000002;
  if (node_get_type(icon) != NODE_NAVIGATE) return 0;
  int32_t number = node_get_attr(icon, kTarget);
  if (number <= 0) return 0;
  return (icon & 0xFFFF0000u) | static_cast<uint32_t>(number);
}
