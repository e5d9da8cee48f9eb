// Building the icon tree of a running piece in the engine's tests: a new
// icon of world 1 appended as the last child of its parent.
#pragma once

#include <gtest/gtest.h>

#include "core/ndworld.h"
#include "model/node.h"

namespace extreetest {

inline NodeId append_icon(int32_t type, NodeId parent) {
  const NodeId icon = node_create(1, type, "", 0);
  EXPECT_NE(icon, 0u);
  const NodeId last = node_get_last_child(parent);
  EXPECT_EQ(last ? node_link(icon, last, 1) : node_link(icon, parent, 2), 1);
  return icon;
}

}  // namespace extreetest
