// Shared fixture of the tests that work with libraries: the world tests'
// fixture with the library file table and link tables made, and every
// world closed and both tables freed after the test; icons made under a
// root, a library file opened by name, and links to a library's icon
// whose link name is "Pic".
#pragma once

#include <string>

#include "core/ndlib.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"

namespace libtest {

class LibraryWorldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    cllibs_init();
    clib_init();
  }
  void TearDown() override {
    for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) ndworld_close_file(w);
    clib_free();
    cllibs_free();
    WorldTest::TearDown();
  }
  // A new icon of the world, last under the parent (in node group slot).
  static NodeId make(int32_t world, int32_t type, const char* title, uint32_t parent = NODE_ROOT, uint32_t slot = 0) {
    NodeId n = node_create(world, type, title, slot);
    EXPECT_NE(n, 0u);
    NodeId p = ndworld_node(world, parent);
    EXPECT_EQ(node_link_at(n, p, 2, node_count_children(p) + 1), 1);
    return n;
  }
  // Opens the library file of the test folder; its library number.
  int32_t open_library(const std::string& name) {
    rmtest::Spec spec(path(name));
    return clib_open_library_file(spec);
  }
  // Links the icon to the library's Display icon "Pic"; the link number.
  static int32_t link_to_pic(NodeId icon, int32_t library) {
    EXPECT_EQ(clib_ensure_link_table(ndworld_node_world(icon)), 1);
    NodeId pic = cllibs_find_icon_by_link_name(library, NODE_DISPLAY, "Pic");
    EXPECT_NE(pic, 0u);
    LibraryLink entry{};
    entry.icon = static_cast<int16_t>(ndworld_node_index(pic));
    entry.type = NODE_DISPLAY;
    const int32_t link = clib_find_or_add_link(ndworld_node_world(icon), &entry, "Pic", library);
    EXPECT_NE(link, 0);
    ndlib_set_link(icon, link);
    return link;
  }
};

}  // namespace libtest
