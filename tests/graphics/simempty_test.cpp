// Icons with nothing to present: displays by the lists they show (their
// library icon's when linked, read in this platform's byte order whatever
// the list's platform tag), motions by their object, erasures by their
// list and mode, and the icon types that need a property of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../model/libtest_util.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "graphics/sim.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "pigtest_util.h"

namespace {

using pigtest::Bytes;

class SimEmptyTest : public libtest::LibraryWorldTest {
 protected:
  void SetUp() override {
    LibraryWorldTest::SetUp();
    ASSERT_EQ(create(1, "empty.kvp"), 0);
  }
  // Stores the list as the icon's graphics record.
  static void give_list(NodeId icon, const Bytes& list) {
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_NE(number, 0);
    MemHandle block = pigtest::handle_of(list);
    ASSERT_EQ(record_write(ndworld_key(ndworld_node_world(icon), number), block, static_cast<int32_t>(list.size())),
              0);
  }
  // A list of the header alone, and one holding a rectangle.
  static Bytes header_only() { return pigtest::Writer().close(); }
  static Bytes rectangle() {
    pigtest::Writer w;
    pigapi_write_rect(w, Rect{0, 0, 10, 10});
    return w.close();
  }
  // The list tagged as written on the other platform, as its file holds it
  // once converted: the tag stays, the fields are in this platform's order.
  static Bytes converted(Bytes list) {
    std::memcpy(list.data() + PIGHDR_PLATFORM, "MAC", 4);
    return list;
  }
};

TEST_F(SimEmptyTest, IconsWithNothingToPresent) {
  NodeId display = node_create(1, NODE_DISPLAY, "d", 0);
  NodeId header = node_create(1, NODE_DISPLAY, "h", 0);
  NodeId drawn = node_create(1, NODE_INTERACTION, "i", 0);
  NodeId mac = node_create(1, NODE_DISPLAY, "m", 0);
  NodeId mac_header = node_create(1, NODE_DISPLAY, "mh", 0);
  NodeId calc = node_create(1, NODE_CALC, "c", 0);
  NodeId calc_with = node_create(1, NODE_CALC, "cw", 0);
  NodeId nav = node_create(1, NODE_NAVIGATE, "n", 0);
  NodeId nav_to = node_create(1, NODE_NAVIGATE, "nt", 0);
  NodeId map = node_create(1, NODE_MAP, "map", 0);
  give_list(header, header_only());
  give_list(drawn, rectangle());
  give_list(mac, converted(rectangle()));
  give_list(mac_header, converted(header_only()));
  node_set_attr(calc_with, NODE_ATTR_HAS_CALC, 1);
  node_set_attr(nav_to, NODE_ATTR_NAVIGATE_TARGET, static_cast<int16_t>(map & 0xFFFF));
  struct Case {
    NodeId icon;
    int32_t empty;
  };
  const Case cases[] = {{display, 1}, {header, 1},    {drawn, 0}, {mac, 0},    {mac_header, 1},
                        {calc, 1},    {calc_with, 0}, {nav, 1},   {nav_to, 0}, {map, 0}};
  for (const Case& c : cases) EXPECT_EQ(sim_icon_is_empty(c.icon), c.empty) << (c.icon & 0xFFFF);
  EXPECT_EQ(hyperlk_get_target(nav_to), map);
  // A negative stored target is none.
  node_set_attr(nav_to, NODE_ATTR_NAVIGATE_TARGET, -4);
  EXPECT_EQ(hyperlk_get_target(nav_to), 0u);
}

// A linked display shows its library icon's graphics, never its own record;
// while its library is closed it shows none.
TEST_F(SimEmptyTest, ALinkedDisplayIsEmptyByItsLibraryIconsGraphics) {
  ASSERT_EQ(create(9, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  NodeId pic = make(9, NODE_DISPLAY, "Picture", NODE_LIBRARY_ROOT);
  ASSERT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
  give_list(pic, rectangle());
  ASSERT_EQ(save_and_close(9), 0);
  const int32_t library = open_library("lib.kvl");
  ASSERT_NE(library, 0);
  NodeId bare = make(1, NODE_DISPLAY, "Bare");
  NodeId drawn = make(1, NODE_DISPLAY, "Drawn");
  give_list(bare, header_only());
  give_list(drawn, rectangle());
  link_to_pic(bare, library);
  link_to_pic(drawn, library);
  EXPECT_EQ(sim_icon_is_empty(bare), 0);
  EXPECT_EQ(sim_icon_is_empty(drawn), 0);
  ASSERT_EQ(clib_close_library(library, 4), 1);
  EXPECT_EQ(sim_icon_is_empty(drawn), 1);
}

TEST_F(SimEmptyTest, MotionNeedsAnObjectAndEraseAListedIconUnlessItErasesAllButTheListed) {
  constexpr uint16_t kMotionObject = 12;
  constexpr uint16_t kEraseList = 11;
  const uint8_t target = static_cast<uint8_t>(ndworld_node_index(make(1, NODE_DISPLAY, "Target")));
  struct Case {
    const char* name;
    int32_t type;
    Bytes value;  // of the motion object or the erase list; none when empty
    int16_t mode;
    int32_t empty;
  } cases[] = {
      {"motion without its property", NODE_MOTION, {}, 0, 1},
      {"motion of no icon", NODE_MOTION, {0, 0, 0, 0, 10, 0, 20, 0}, 0, 1},
      {"motion of a negative slot", NODE_MOTION, {0xFE, 0xFF, 0, 0, 10, 0, 20, 0}, 0, 1},
      {"motion of an icon's object", NODE_MOTION, {target, 0, 0, 0, 10, 0, 20, 0}, 0, 0},
      {"erase without a list", NODE_ERASE, {}, 0, 1},
      {"erase of entries naming no icon", NODE_ERASE, {0, 0, 0, 0, 0, 0, 1, 0}, 0, 1},
      {"erase of a part entry", NODE_ERASE, {target, 0}, 0, 1},
      {"erase of an icon", NODE_ERASE, {0, 0, 0, 0, target, 0, 0, 0}, 0, 0},
      {"erase of all but nothing", NODE_ERASE, {}, 1, 0},
      {"erase of all but an icon", NODE_ERASE, {target, 0, 0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    NodeId icon = make(1, c.type, c.name);
    if (!c.value.empty()) {
      const uint16_t tag = c.type == NODE_MOTION ? kMotionObject : kEraseList;
      ASSERT_EQ(ndgroup_set_prop(icon, tag, c.value.data(), static_cast<uint32_t>(c.value.size())), 0) << c.name;
    }
    if (c.mode) node_set_attr(icon, NODE_ATTR_ERASE_MODE, c.mode);
    EXPECT_EQ(sim_icon_is_empty(icon), c.empty) << c.name;
  }
}

TEST_F(SimEmptyTest, SoundAndVideoNeedTheirData) {
  NodeId sound = node_create(1, NODE_SOUND, "s", 0);
  NodeId video = node_create(1, NODE_VIDEO, "v", 0);
  EXPECT_EQ(sim_icon_is_empty(sound), 1);
  EXPECT_EQ(sim_icon_is_empty(video), 1);
  const uint8_t data[4] = {1, 0, 0, 0};
  ASSERT_EQ(ndgroup_set_prop(sound, 35, data, sizeof data), 0);
  ASSERT_EQ(ndgroup_set_prop(video, 1033, data, sizeof data), 0);
  EXPECT_EQ(sim_icon_is_empty(sound), 0);
  EXPECT_EQ(sim_icon_is_empty(video), 0);
  // Each type reads its own property only.
  NodeId other_sound = node_create(1, NODE_SOUND, "s2", 0);
  ASSERT_EQ(ndgroup_set_prop(other_sound, 1033, data, sizeof data), 0);
  EXPECT_EQ(sim_icon_is_empty(other_sound), 1);
}

}  // namespace
