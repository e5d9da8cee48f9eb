// The icon tree's service: before the model installs it there is no tree;
// the library links ask an icon's type and link through it.
#include "core/ndtree.h"

#include <gtest/gtest.h>

#include "core/ndlib.h"
#include "core/noderec.h"
#include "shell/hookfill.h"

namespace {

class NdtreeTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_core(); }
};

TEST_F(NdtreeTest, DefaultsAnswerAsIfThereWereNoTree) {
  ndtree_reset();
  const NodeId node = ndworld_node(1, NODE_FIRST_ICON);
  EXPECT_EQ(ndtree_get_type(node), NODE_FREE);
  EXPECT_EQ(ndtree_check_subtree(node), 0);
  EXPECT_EQ(ndtree_grow(1, 256), 0);
  EXPECT_EQ(ndtree_create(1, NODE_MAP, "", NODE_ROOT), 0u);
  EXPECT_EQ(ndtree_get_attr(node, NODE_ATTR_LIBRARY_LINK), 0);
  ndtree_set_attr(node, NODE_ATTR_LIBRARY_LINK, 5);
}

// The library links ask the icon tree for an icon's type and its link.
int32_t g_ndtree_asked_attr = 0;
int32_t ndtree_test_type(NodeId) { return NODE_DISPLAY; }
int16_t ndtree_test_attr(NodeId, uint32_t attr) {
  g_ndtree_asked_attr = static_cast<int32_t>(attr);
  return 321;
}

TEST_F(NdtreeTest, LibraryLinksAskTheIconTreeThroughTheService) {
  IconTreeService fake = ndtree_service();
  fake.get_type = ndtree_test_type;
  fake.get_attr = ndtree_test_attr;
  ndtree_install(fake);
  EXPECT_EQ(ndlib_get_link(ndworld_node(1, NODE_FIRST_ICON)), 321);
  EXPECT_EQ(g_ndtree_asked_attr, static_cast<int32_t>(NODE_ATTR_LIBRARY_LINK));
  hookfill_core();
  EXPECT_NE(ndtree_service().get_type, ndtree_test_type);
}

}  // namespace
