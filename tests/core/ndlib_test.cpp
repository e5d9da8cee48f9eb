// Library-link names: offsets moving over the whole table when a name
// changes, finding and making unique names, link numbers in the type area
// and a damaged table.
#include "core/ndlib.h"

#include <string>

#include "model/node.h"
#include "ndtest_util.h"

namespace {

// Every test starts with a new, empty library world in slot 2, stored as lib.kvl. The helpers look
// at a link name from two sides: entry() reads the raw table word, while name() asks the library.
class NdlibTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(2, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  }
  // Creates the node only if its index is still free, so a repeated call returns the same node and
  // type counts only the first time. The node is not linked into the tree.
  NodeId at(uint32_t index, int32_t type = NODE_DISPLAY) {
    NodeId n = ndworld_node(2, index);
    if (node_get_type(n) == NODE_FREE) {
      EXPECT_EQ(node_create(2, type, "", index), n);
    }
    return n;
  }
  // Builds the node's 4-byte table entry, low byte first, at four times its index. The upper 24
  // bits hold the name's offset, which is why the tests shift by 8. The table must already be
  // loaded.
  uint32_t entry(NodeId n) {
    const auto* t = static_cast<const uint8_t*>(pmem_address(ndworld_get_open(2)->links));
    uint32_t i = n & 0xFFFF;
    return t[4 * i] | t[4 * i + 1] << 8 | t[4 * i + 2] << 16 | static_cast<uint32_t>(t[4 * i + 3]) << 24;
  }
  std::string name(NodeId n) {
    char buffer[64];
    ndlib_get_link_name(n, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(NdlibTest, RenamingMovesEveryLaterOffset) {
  NodeId n9 = at(9), n8 = at(8), n20 = at(20);
  EXPECT_EQ(ndlib_load_link_table(2), 0);  // none until the first name
  ASSERT_EQ(ndlib_set_link_name(n9, "Quiz"), 1);
  ASSERT_EQ(ndlib_set_link_name(n8, "Quizzes"), 1);
  ASSERT_EQ(ndlib_set_link_name(n20, "Z"), 1);
  EXPECT_EQ(entry(n9) >> 8, 8u);
  uint32_t before8 = entry(n8) >> 8, before20 = entry(n20) >> 8;
  // "Q" is three bytes shorter than "Quiz". Node 8 moves although its index is below 9, because
  // the order of the names counts and not the order of the nodes.
  ASSERT_EQ(ndlib_set_link_name(n9, "Q"), 1);
  EXPECT_EQ(entry(n8) >> 8, before8 - 3);
  EXPECT_EQ(entry(n20) >> 8, before20 - 3);
  EXPECT_EQ(name(n9), "Q");
  EXPECT_EQ(name(n8), "Quizzes");
  EXPECT_EQ(name(n20), "Z");
  // A node outside the tree is adjusted too.
  EXPECT_EQ(node_get_parent(n20), 0u);

  // Clearing keeps the low eight bits of the entry.
  uint8_t* t = static_cast<uint8_t*>(pmem_address(ndworld_get_open(2)->links));
  // Byte 0 of an entry is its low byte, so once the offset is cleared exactly 0x81 must remain.
  t[4 * 8] = 0x81;
  ndlib_clear_link_name(n8);
  EXPECT_EQ(entry(n8), 0x81u);
  EXPECT_EQ(name(n8), "");
  // "Quizzes" takes 7 characters and one more byte, hence 8 on top of the 3 from the earlier
  // rename.
  EXPECT_EQ(entry(n20) >> 8, before20 - 3 - 8);
  EXPECT_EQ(name(n20), "Z");
  // An empty name clears; nodes below 7 take none.
  ASSERT_EQ(ndlib_set_link_name(n20, ""), 1);
  EXPECT_EQ(entry(n20), 0u);
  // The call reports success even though index 3 stores no name.
  ASSERT_EQ(ndlib_set_link_name(ndworld_node(2, 3), "Style"), 1);
  EXPECT_EQ(name(ndworld_node(2, 3)), "");

  // Names survive a save.
  ASSERT_EQ(save_and_close(2), 0);
  ASSERT_EQ(open(2, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  EXPECT_EQ(name(n9), "Q");
  EXPECT_EQ(name(n8), "");
}

TEST_F(NdlibTest, FindingAndMakingUniqueNames) {
  NodeId a = at(7), b = at(8), c = at(9, NODE_CALC), d = at(10);
  ndlib_set_link_name(a, "Lesson3");
  ndlib_set_link_name(b, "Lesson12");
  ndlib_set_link_name(c, "Lesson40");  // another type
  ndlib_set_link_name(d, "intro");
  EXPECT_EQ(ndlib_find_link_name(2, NODE_DISPLAY, "INTRO", 0), d);
  // With 10, the index of d itself, as the last argument, the same search finds nothing.
  EXPECT_EQ(ndlib_find_link_name(2, NODE_DISPLAY, "INTRO", 10), 0u);
  EXPECT_EQ(ndlib_find_link_name(2, NODE_CALC, "intro", 0), 0u);

  // Only display nodes count, so "Lesson" continues from 12 and not from the calc node's 40.
  // "Other99" drops its own number because no name has that stem, and the letter case passed in is
  // kept.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"Lesson12", "Lesson13"}, {"Lesson", "Lesson13"}, {"Intro", "Intro2"}, {"intro", "intro2"},
               {"Other99", "Other2"}};
  for (const auto& k : cases) {
    char buffer[32];
    std::strcpy(buffer, k.in);
    ndlib_make_unique_link_name(2, NODE_DISPLAY, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, k.out) << k.in;
  }
  // Names of digits alone compare as numbers: 42 beats 7, so the next is 43.
  ndlib_set_link_name(a, "7");
  ndlib_set_link_name(b, "42");
  char digits[8] = "42";
  ndlib_make_unique_link_name(2, NODE_DISPLAY, digits, sizeof digits);
  EXPECT_STREQ(digits, "43");

  std::vector<NodeId> seen;
  ndlib_for_each_link_name(
      2,
      [](NodeId n, const char*, void* s) -> int32_t {
        static_cast<std::vector<NodeId>*>(s)->push_back(n);
        return 1;
      },
      &seen);
  // The walk goes in index order over both node types, and returning 1 keeps it going.
  EXPECT_EQ(seen, (std::vector<NodeId>{a, b, c, d}));
}

TEST_F(NdlibTest, LinkNumbersLiveInTheTypeArea) {
  NodeId display = at(7), calc = at(8, NODE_CALC), wait = at(9, NODE_WAIT), sound = at(10, NODE_SOUND);
  ndlib_set_link(display, 12);
  ndlib_set_link(calc, -1);
  ndlib_set_link(wait, 5);
  ndlib_set_link(sound, 300);
  EXPECT_EQ(ndlib_get_link(display), 12);
  EXPECT_EQ(ndlib_get_link(calc), -1);
  // A wait icon keeps no link number, so the 5 set above reads back as 0.
  EXPECT_EQ(ndlib_get_link(wait), 0);
  EXPECT_EQ(ndlib_get_link(sound), 300);
  EXPECT_EQ(node_get_record(display)[10], 12);
}

TEST_F(NdlibTest, AShortStoredTableIsRefused) {
  NodeId a = at(7);
  ASSERT_EQ(ndlib_set_link_name(a, "Name"), 1);
  uint16_t table = ndworld_get_slot(2, NDWORLD_SLOT_LINK_TABLE);
  ASSERT_EQ(save_and_close(2), 0);
  ASSERT_EQ(open_store_only(2, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  // Forty bytes hold only ten entries, fewer than the world has nodes.
  ASSERT_EQ(rmtest::put(ndworld_key(2, table), std::string(40, '\0')), 0);
  ASSERT_EQ(rmhnd_flush(2, 0), 0);
  rmhnd_close_file(2);
  ASSERT_EQ(open(2, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  // Opening succeeded; the damage shows only when the table is loaded.
  EXPECT_EQ(ndlib_load_link_table(2), 0);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(name(a), "");
  // Not replaced by an empty table either.
  EXPECT_EQ(ndlib_set_link_name(a, "New"), 0);
}

}  // namespace
