// Initial run-time words: the movable setting of displaying icons, a
// response's branching, the two flags every icon starts with; the table
// walk over the current piece and the engine's own table that it sizes.
#include "engine/exdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem32.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "model/node.h"

namespace {

constexpr AttrId kMovable = 0x20306c0;
constexpr AttrId kBranching = 0x1000430;

uint32_t word_at(MemHandle table, int32_t index) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(pmem_address(table)) + 4 + 4 * index, 4);
  return word;
}

class ExdataTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
  }
  void TearDown() override {
    exdata_release();
    WorldTest::TearDown();
  }
  NodeId add(int32_t type, NodeId parent) {
    NodeId icon = node_create(1, type, "", 0);
    EXPECT_NE(icon, 0u);
    EXPECT_EQ(node_link(icon, parent, 2), 1);
    return icon;
  }
};

TEST_F(ExdataTest, InitialWordByTypeAndPlace) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  NodeId interaction = add(NODE_INTERACTION, root);
  NodeId response = add(NODE_MAP, interaction);
  ASSERT_EQ(node_set_response_type(response, 7), 0);
  struct Case {
    const char* what;
    int32_t type;      // 0: the response above
    int16_t movable;   // type byte 3 bits 6-7
    int16_t branching; // response byte 0 bits 4-5
    uint32_t want;
  };
  const Case cases[] = {
      {"display never movable", NODE_DISPLAY, 0, -1, 0x1800},
      {"display movable anywhere", NODE_DISPLAY, 1, -1, 0x1C00},
      {"display movable on path", NODE_DISPLAY, 2, -1, 0x1C00},
      {"movie movable", NODE_MOVIE, 1, -1, 0x1C00},
      {"interaction movable", NODE_INTERACTION, 2, -1, 0x1C00},
      {"calc has no movable setting", NODE_CALC, -1, -1, 0x1800},
      {"response exits", 0, -1, 1, 0x3800},
      {"response returns", 0, -1, 3, 0x7800},
      {"response tries again", 0, -1, 0, 0x1800},
  };
  MemHandle table = mem32_alloc(4 + 4 * 16, MEM32_ZEROINIT);
  ASSERT_NE(table, 0u);
  for (const Case& c : cases) {
    NodeId icon = c.type ? add(c.type, root) : response;
    if (c.movable >= 0) node_set_attr(icon, kMovable, c.movable);
    if (c.branching >= 0) node_set_attr(icon, kBranching, c.branching);
    std::memset(pmem_address(table), 0xFF, pmem_size(table));
    exdata_init_entry(icon, table, 5);
    EXPECT_EQ(word_at(table, 5), c.want) << c.what;
    EXPECT_EQ(word_at(table, 4), 0xFFFFFFFFu) << c.what << ": the word before";
    EXPECT_EQ(word_at(table, 6), 0xFFFFFFFFu) << c.what << ": the word after";
  }
  // An index past the block's end writes nothing.
  exdata_init_entry(response, table, 16);
  exdata_init_entry(response, table, -1);
  mem32_free(table);
}

struct ExdataSeen {
  std::vector<NodeId> icons;
  MemHandle table;
};

void note(NodeId icon, void* data) {
  auto* seen = static_cast<ExdataSeen*>(data);
  seen->icons.push_back(icon);
  exdata_init_entry(icon, seen->table, static_cast<int32_t>(ndworld_node_index(icon)));
}

TEST_F(ExdataTest, TableWalksThePieceAndSizesTheEngineTable) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  NodeId map = add(NODE_MAP, root);
  NodeId inner = add(NODE_DISPLAY, map);
  NodeId after = node_create(1, NODE_CALC, "", 0);
  ASSERT_EQ(node_link(after, map, 1), 1);
  NodeId outside = add(NODE_DISPLAY, ndworld_node(1, NODE_LIBRARY_ROOT));
  int32_t capacity = ndworld_capacity(1);
  MemHandle table = mem32_alloc(4 + 4 * capacity, MEM32_ZEROINIT);
  ExdataSeen seen{{}, table};
  exdata_init_table(table, note, &seen);
  EXPECT_EQ(seen.icons, (std::vector<NodeId>{map, inner, after}));
  EXPECT_EQ(word_at(table, -1), 1u);
  EXPECT_EQ(word_at(table, static_cast<int32_t>(ndworld_node_index(inner))), 0x1800u);
  EXPECT_EQ(word_at(table, static_cast<int32_t>(ndworld_node_index(outside))), 0u);
  EXPECT_EQ(word_at(table, 1), 0u) << "icon 1 itself is not visited";

  MemHandle engine = exdata_engine_table();
  ASSERT_NE(engine, 0u);
  EXPECT_EQ(pmem_size(engine), static_cast<size_t>(capacity) * 4 + 4);
  // A table that is large enough keeps its words.
  std::memset(pmem_address(engine), 0x5A, pmem_size(engine));
  exdata_init_table(table, note, &seen);
  EXPECT_EQ(exdata_engine_table(), engine);
  EXPECT_EQ(word_at(engine, 3), 0x5A5A5A5Au);
  // The piece grows: the table grows zero-filled, keeping its words.
  ASSERT_EQ(node_grow(1, capacity + 256), 1);
  exdata_init_table(table, note, &seen);
  engine = exdata_engine_table();
  ASSERT_EQ(pmem_size(engine), static_cast<size_t>(ndworld_capacity(1)) * 4 + 4);
  EXPECT_EQ(word_at(engine, 3), 0x5A5A5A5Au);
  EXPECT_EQ(word_at(engine, ndworld_capacity(1) - 1), 0u);
  mem32_free(table);
}

}  // namespace
