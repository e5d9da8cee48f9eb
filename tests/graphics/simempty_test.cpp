#include <gtest/gtest.h>

#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "graphics/pigfmt.h"
#include "graphics/sim.h"
#include "model/hyperlk.h"
#include "model/node.h"

namespace {

class SimEmptyTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "empty.kvp"), 0);
  }
  // Gives the icon a graphics record: a header claiming count elements.
  void give_list(NodeId icon, int32_t count, bool mac = false) {
    std::vector<uint8_t> list(PIG_HEADER_SIZE + 8, 0);
    pigfmt_put_header_tags(list.data());
    if (mac) std::memcpy(list.data() + PIGHDR_PLATFORM, "MAC", 4);
    uint8_t* c = list.data() + PIGHDR_COUNT;
    if (mac) {
      c[0] = static_cast<uint8_t>(count >> 24);
      c[1] = static_cast<uint8_t>(count >> 16);
      c[2] = static_cast<uint8_t>(count >> 8);
      c[3] = static_cast<uint8_t>(count);
    } else {
      pigfmt_put32(c, count);
    }
    uint16_t number = record_find_free_number(ndworld_key(1, 2));
    ASSERT_NE(number, 0);
    MemHandle block = pmem_alloc(list.size(), PMEM_MOVABLE);
    std::memcpy(pmem_lock(block), list.data(), list.size());
    pmem_unlock(block);
    ASSERT_EQ(record_write(ndworld_key(1, number), block, static_cast<int32_t>(list.size())), 0);
    node_set_attr(icon, 0x4040002, static_cast<int16_t>(number));
  }
};

TEST_F(SimEmptyTest, IconsWithNothingToPresent) {
  NodeId display = node_create(1, NODE_DISPLAY, "d", 0);
  NodeId header_only = node_create(1, NODE_DISPLAY, "h", 0);
  NodeId drawn = node_create(1, NODE_INTERACTION, "i", 0);
  NodeId mac = node_create(1, NODE_DISPLAY, "m", 0);
  NodeId mac_header_only = node_create(1, NODE_DISPLAY, "mh", 0);
  NodeId calc = node_create(1, NODE_CALC, "c", 0);
  NodeId calc_with = node_create(1, NODE_CALC, "cw", 0);
  NodeId nav = node_create(1, NODE_NAVIGATE, "n", 0);
  NodeId nav_to = node_create(1, NODE_NAVIGATE, "nt", 0);
  NodeId map = node_create(1, NODE_MAP, "map", 0);
  give_list(header_only, 1);
  give_list(drawn, 3);
  give_list(mac, 2, true);
  give_list(mac_header_only, 1, true);
  node_set_attr(calc_with, NODE_ATTR_HAS_CALC, 1);
  node_set_attr(nav_to, 0x4000002, static_cast<int16_t>(map & 0xFFFF));
  struct Case {
    NodeId icon;
    int32_t empty;
  };
  const Case cases[] = {{display, 1}, {header_only, 1}, {drawn, 0}, {mac, 0},    {mac_header_only, 1},
                        {calc, 1},    {calc_with, 0},   {nav, 1},   {nav_to, 0}, {map, 0}};
  for (const Case& c : cases) EXPECT_EQ(sim_icon_is_empty(c.icon), c.empty) << (c.icon & 0xFFFF);
  EXPECT_EQ(hyperlk_get_target(nav_to), map);
  // A negative stored target is none.
  node_set_attr(nav_to, 0x4000002, -4);
  EXPECT_EQ(hyperlk_get_target(nav_to), 0u);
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
