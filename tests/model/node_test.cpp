// Node records and the icon tree: creation with the free-slot hint and the
// cap of indices, record sizes, the walk orders, links and lists, titles and
// their offsets and hashes, stamps, snapshots and deletion.
#include "model/node.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndgroup.h"
#include "core/mem32.h"
#include "core/ndlib.h"
#include "core/ve.h"
#include "platform/pcp1252.h"

namespace {

class NodeTest : public ndtest::WorldTest {
 public:
  std::string name(NodeId n) {
    auto it = names_.find(n);
    return it == names_.end() ? std::to_string(n & 0xFFFF) : it->second;
  }

 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "tree.kvp"), 0);
  }
  NodeId make(int32_t type, const std::string& title, NodeId parent = 0, int32_t list = 2) {
    NodeId n = node_create(1, type, title.c_str(), 0);
    EXPECT_NE(n, 0u);
    names_[n] = title;
    if (parent) {
      EXPECT_EQ(node_link_at(n, parent, list, node_count_list(parent, list) + 1), 1) << title;
    }
    return n;
  }
  // The titles of the nodes a walk visits, separated by blanks.
  std::string walk(NodeId start, int32_t mode, NodeId stop_at = 0) {
    struct Context {
      NodeTest* test;
      std::string out;
      NodeId stop_at;
    } c{this, "", stop_at};
    NodeId stopped = node_walk(start, mode,
                               [](NodeId n, void* d) -> int32_t {
                                 auto* ctx = static_cast<Context*>(d);
                                 ctx->out += (ctx->out.empty() ? "" : " ") + ctx->test->name(n);
                                 return n != ctx->stop_at;
                               },
                               &c);
    EXPECT_EQ(stopped, stop_at);
    return c.out;
  }
  uint32_t offset_of(NodeId n) { return node_image_title_offset(node_get_record(n)); }

  std::map<NodeId, std::string> names_;
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

TEST_F(NodeTest, CreationUsesTheHintAndGrowsByGroups) {
  // A fresh world: slots 7 ... 255 free; 1 ... 3 are taken.
  EXPECT_EQ(node_create(1, NODE_DISPLAY, "", 3), 0u);
  EXPECT_EQ(node_create(1, 14, "", 0), 0u);
  std::vector<NodeId> made;
  for (int i = 7; i < 256; ++i) made.push_back(node_create(1, NODE_CALC, "", 0));
  EXPECT_EQ(made.front() & 0xFFFF, 7u);
  EXPECT_EQ(made.back() & 0xFFFF, 255u);
  EXPECT_EQ(ndworld_capacity(1), 256);
  // Full: one more group of 256.
  NodeId grown = node_create(1, NODE_CALC, "", 0);
  EXPECT_EQ(grown & 0xFFFF, 256u);
  EXPECT_EQ(ndworld_capacity(1), 512);
  EXPECT_NE(ndworld_get_slot(1, ndworld_node_chunk_slot(1)), 0);
  EXPECT_NE(ndworld_get_slot(1, ndworld_prop_chunk_slot(1)), 0);
  EXPECT_EQ(record_get_size(ndworld_key(1, ndworld_get_slot(1, NDWORLD_SLOT_STAMPS))), 512 * 8);

  // Deleting 9 while the hint is higher makes 9 the next one.
  node_delete(ndworld_node(1, 9));
  EXPECT_EQ(node_get_type(ndworld_node(1, 9)), NODE_FREE);
  EXPECT_EQ(node_create(1, NODE_WAIT, "", 0) & 0xFFFF, 9u);
  // A hint equal to the count is taken: nothing there, search again from 7.
  node_delete(ndworld_node(1, 12));
  ndworld_get_open(1)->free_hint = static_cast<int16_t>(ndworld_capacity(1));
  node_create(1, NODE_CALC, "", 257);  // leave 258 ... free but search from the count
  ndworld_get_open(1)->free_hint = static_cast<int16_t>(ndworld_capacity(1));
  EXPECT_EQ(node_create(1, NODE_WAIT, "", 0) & 0xFFFF, 12u);
}

TEST_F(NodeTest, TheCapOfIconIndices) {
  EXPECT_EQ(node_grow(1, 32768), 0);
  ASSERT_EQ(node_grow(1, 32767), 1);
  EXPECT_EQ(ndworld_capacity(1), 32767);
  EXPECT_NE(node_create(1, NODE_DISPLAY, "last", 32766), 0u);
  EXPECT_EQ(node_create(1, NODE_DISPLAY, "beyond", 32767), 0u);
  EXPECT_EQ(node_get_type(ndworld_node(1, 32767)), NODE_FREE);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "tree.kvp"), 0);
  EXPECT_EQ(ndworld_capacity(1), 32767);
  char title[16];
  node_get_title(ndworld_node(1, 32766), title, sizeof title);
  EXPECT_STREQ(title, "last");
}

TEST_F(NodeTest, RecordSizesFollowTypes) {
  const struct {
    int32_t type;
    int32_t response;
    int32_t size;
  } cases[] = {{NODE_DISPLAY, 0, 17}, {NODE_INTERACTION, 0, 19}, {NODE_MAP, 0, 10}, {NODE_NAVIGATE, 0, 14},
               {NODE_DISPLAY, 7, 31}, {NODE_CALC, 3, 24},        {NODE_FRAMEWORK, 1, 17}};
  for (const auto& c : cases) {
    uint8_t image[NODE_MAX_RECORD] = {};
    image[3] = static_cast<uint8_t>(c.type << 4 | c.response);
    EXPECT_EQ(node_get_record_size(ndworld_node(1, 9), image), c.size) << c.type << "/" << c.response;
  }
  EXPECT_EQ(node_get_record_size(root_, node_get_record(root_)), 30);
  // Word 0 keeps the title offset in bits 0-19 and 22-23.
  uint8_t image[NODE_MAX_RECORD] = {};
  image[3] = 0x12;
  image[2] = 0x30;  // bits 20 and 21
  node_image_set_title_offset(image, 0x3ABCDE);
  EXPECT_EQ(node_image_word0(image), 0x12FABCDEu);
  EXPECT_EQ(node_image_title_offset(image), 0x3ABCDEu);
}

TEST_F(NodeTest, WalkOrders) {
  NodeId a = make(NODE_MAP, "A", root_);
  NodeId a1 = make(NODE_MAP, "A1", a);
  make(NODE_DISPLAY, "A11", a1);
  make(NODE_DISPLAY, "A2", a);
  NodeId b = make(NODE_INTERACTION, "B", root_);
  make(NODE_CALC, "B1", b);
  make(NODE_CALC, "B2", b);
  NodeId f = make(NODE_FRAMEWORK, "F", root_);
  make(NODE_DISPLAY, "P1", f);
  make(NODE_DISPLAY, "P2", f);
  make(NODE_DISPLAY, "L3", f, 3);
  make(NODE_DISPLAY, "L4", f, 4);
  make(NODE_CALC, "C", root_);
  NodeId lib = make(NODE_DISPLAY, "Lib", ndworld_node(1, NODE_LIBRARY_ROOT));
  NodeId a11 = node_get_first_child(a1);

  EXPECT_EQ(walk(root_, 0), "A B F C");
  EXPECT_EQ(walk(root_, 1), "A A1 A11 A2 B B1 B2 F P1 P2 L3 L4 C");
  EXPECT_EQ(walk(a, 2), "B F C");
  EXPECT_EQ(walk(a11, 3), "A1 A 1");
  EXPECT_EQ(walk(root_, 4), "A B B1 B2 F P1 P2 C");
  EXPECT_EQ(walk(f, 4), "L3 L4");
  EXPECT_EQ(walk(root_, 5), "1 2 3 A A1 A11 A2 B B1 B2 F P1 P2 L3 L4 C Lib");
  EXPECT_EQ(walk(a, 6), "Lib");
  EXPECT_EQ(walk(a, 7), "A A1 A11 A2");
  EXPECT_EQ(walk(root_, 8), "A11 A1 A2 A B1 B2 B P1 P2 L3 L4 F C");
  EXPECT_EQ(walk(a, 9), "A11 A1 A2 A");
  EXPECT_EQ(walk(root_, 1, b), "A A1 A11 A2 B");
  EXPECT_EQ(walk(root_, 8, b), "A11 A1 A2 A B1 B2 B");
  EXPECT_EQ(walk(a, 7, a), "A");
  (void)lib;

  // Pruned: skip A's children, stop at F.
  struct Context {
    NodeTest* test;
    std::string out;
    NodeId skip, stop;
  } c{this, "", a, f};
  auto fn = [](NodeId n, void* d) -> int32_t {
    auto* ctx = static_cast<Context*>(d);
    ctx->out += ctx->test->name(n) + " ";
    return n == ctx->stop ? 0 : n == ctx->skip ? 2 : 1;
  };
  EXPECT_EQ(node_walk_pruned(root_, 1, fn, &c), f);
  EXPECT_EQ(c.out, "A B B1 B2 F ");
  c.out.clear();
  EXPECT_EQ(node_walk_pruned(root_, 8, fn, &c), f);
  EXPECT_EQ(c.out, "A11 A1 A2 A B1 B2 B P1 P2 L3 L4 F ");
  EXPECT_EQ(node_walk_pruned(root_, 0, fn, &c), 0u);  // not a pruned mode
}

TEST_F(NodeTest, ListsPositionsAndQueries) {
  NodeId a = make(NODE_MAP, "A", root_);
  NodeId b = make(NODE_DECISION, "B", root_);
  NodeId c = make(NODE_DISPLAY, "C", root_);
  NodeId p1 = make(NODE_CALC, "P1", b);
  NodeId p2 = make(NODE_CALC, "P2", b);
  NodeId f = make(NODE_FRAMEWORK, "F", a);
  NodeId page = make(NODE_DISPLAY, "Page", f);
  NodeId side = make(NODE_DISPLAY, "Side", f, 4);

  EXPECT_EQ(node_get_last_child(root_), c);
  EXPECT_EQ(node_get_prev_sibling(c), b);
  EXPECT_EQ(node_get_prev_sibling(a), 0u);
  EXPECT_EQ(node_get_prev_sibling(side), 0u);
  EXPECT_EQ(node_get_nth_in_list(3, root_, 2), c);
  EXPECT_EQ(node_get_nth_in_list(4, root_, 2), 0u);
  EXPECT_EQ(node_nth_child(2, b), p2);
  EXPECT_EQ(node_get_position(c), 3);
  EXPECT_EQ(node_get_position(side), 1);
  EXPECT_EQ(node_count_children(root_), 3);
  EXPECT_EQ(node_count_list(f, 4), 1);
  EXPECT_EQ(node_get_list_head(f, 4), side);
  EXPECT_EQ(node_get_list_head(a, 3), 0u);
  EXPECT_EQ(node_get_list_of(f, side), 4);
  EXPECT_EQ(node_get_list_of(f, c), 0);
  EXPECT_EQ(node_get_list_of(root_, f), 2);  // not a Framework: 2 without looking

  EXPECT_TRUE(node_is_decision_path(p1) && node_is_choice(p1) && node_is_attached(p1));
  EXPECT_FALSE(node_is_response(p1));
  EXPECT_TRUE(node_is_page(page) && node_is_attached(page));
  EXPECT_FALSE(node_is_page(side) || node_is_attached(side));
  EXPECT_TRUE(node_is_within(page, a) && node_is_within(a, a));
  EXPECT_FALSE(node_is_within(a, page));
  EXPECT_TRUE(node_has_display(c) && !node_has_display(p1));
  EXPECT_EQ(node_get_display_map(side), f);
  EXPECT_EQ(node_get_display_map(page), a);
  EXPECT_EQ(node_get_display_map(p1), root_);
  EXPECT_EQ(node_get_display_map(c), root_);
  EXPECT_EQ(node_get_display_map(root_), 0u);
  EXPECT_EQ(node_get_next_in_flow(b), p1);
  EXPECT_EQ(node_get_next_in_flow(p2), c);
  EXPECT_EQ(node_get_next_in_flow(c), 0u);
  EXPECT_EQ(node_get_branch_owner(page), f);
  EXPECT_EQ(node_get_branch_owner(f), 0u);
  EXPECT_EQ(node_check_subtree(root_), 0);
  EXPECT_EQ(node_get_type(0), 0);
  EXPECT_FALSE(node_is_valid(ndworld_node(1, 4)));
  EXPECT_FALSE(node_is_valid(ndworld_node(1, 300)));
  EXPECT_FALSE(node_is_valid(ndworld_node(9, 1)));
}

TEST_F(NodeTest, ParentChainsEndInDamagedTrees) {
  NodeId a = make(NODE_MAP, "A", root_);
  NodeId b = make(NODE_INTERACTION, "B", a);
  NodeId c = make(NODE_MAP, "C", b);
  NodeId outside = make(NODE_MAP, "Outside", root_);
  auto set_parent = [](NodeId n, NodeId parent) {
    uint8_t image[NODE_MAX_RECORD] = {};
    std::memcpy(image, node_get_record(n), static_cast<size_t>(node_get_record_size(n, node_get_record(n))));
    image[4] = static_cast<uint8_t>(parent);
    image[5] = static_cast<uint8_t>(parent >> 8);
    ASSERT_EQ(node_write_record(n, image), 0);
  };
  // Parents round a cycle: a -> c -> b -> a.
  set_parent(a, c);
  EXPECT_TRUE(node_is_within(c, a));
  EXPECT_TRUE(node_is_within(a, c));
  EXPECT_FALSE(node_is_within(c, root_));
  EXPECT_FALSE(node_is_within(c, outside));
  EXPECT_EQ(node_get_branch_owner(c), b);
  EXPECT_EQ(node_get_branch_owner(a), b);
  EXPECT_EQ(node_get_branch_owner(b), 0u) << "the node itself is no owner of its own";
  // A node that is its own parent.
  set_parent(outside, outside);
  EXPECT_TRUE(node_is_within(outside, outside));
  EXPECT_FALSE(node_is_within(outside, root_));
  EXPECT_EQ(node_get_branch_owner(outside), 0u);
  // Linking still refuses a place inside the node's own subtree, and a
  // node without children goes anywhere.
  set_parent(a, root_);
  set_parent(outside, root_);
  EXPECT_EQ(node_link(a, c, 1), 0);
  EXPECT_EQ(node_link(a, c, 2), 0);
  NodeId loose = make(NODE_MAP, "Loose");
  EXPECT_EQ(node_link(loose, c, 2), 1);
  EXPECT_EQ(node_get_parent(loose), c);
  EXPECT_EQ(node_check_subtree(root_), 0);
}

TEST_F(NodeTest, FindingByTitleAgreesWithEveryStoredTitle) {
  // Titles that match without case, and "ab" and "b^" that share a hash.
  const char* words[] = {"Intro", "INTRO", "ab", "b^", "Page1", "Page2", "Zed"};
  ASSERT_EQ(node_title_hash("ab"), node_title_hash("b^"));
  // The answer of a scan of every live node's stored title in index order.
  auto scan = [](const char* text, uint32_t skip, int32_t* unique) {
    NodeId first = 0;
    int matches = 0;
    char title[64];
    for (int32_t i = NODE_FIRST_ICON; i < ndworld_capacity(1) && matches < 2; ++i) {
      NodeId n = ndworld_node(1, static_cast<uint32_t>(i));
      if (static_cast<uint32_t>(i) == skip || node_get_type(n) == NODE_FREE) continue;
      node_get_title(n, title, sizeof title);
      if (!title[0] || pcp1252_compare_nocase_n(title, text, 409) != 0) continue;
      if (!first) first = n;
      ++matches;
    }
    *unique = matches == 1 ? 1 : 0;
    return first;
  };
  std::vector<NodeId> live;
  std::mt19937 random(7);
  auto pick = [&] { return live[random() % live.size()]; };
  auto check = [&](int step) {
    for (const char* word : words) {
      for (uint32_t skip : {0u, live.empty() ? 0u : pick() & 0xFFFF}) {
        int32_t unique = -1, expected_unique = -1;
        NodeId expected = scan(word, skip, &expected_unique);
        ASSERT_EQ(node_find_by_title(1, word, skip, &unique), expected) << "step " << step << " " << word;
        ASSERT_EQ(unique, expected_unique) << "step " << step << " " << word;
      }
    }
  };
  for (int i = 0; i < 240; ++i) live.push_back(make(NODE_DISPLAY, words[i % 7], root_));
  for (int step = 0; step < 700; ++step) {
    const char* word = words[random() % 7];
    const unsigned op = live.size() < 8 ? 0 : random() % 8;
    if (op <= 2) {  // new icons, past the first group of 256 indices
      live.push_back(make(NODE_DISPLAY, word, root_));
    } else if (op <= 4) {
      ASSERT_EQ(node_set_title(pick(), word), 1);
    } else if (op == 5) {
      ASSERT_EQ(node_set_title(pick(), ""), 1);
    } else if (op == 6) {
      NodeId gone = pick();
      live.erase(std::find(live.begin(), live.end(), gone));
      node_unlink(gone);
      node_delete(gone);
    } else if (step % 5 == 1) {
      // The record of the first icon with a title written over with the
      // title offset cleared.
      NodeId n = node_find_by_title(1, word, 0, nullptr);
      if (!n) continue;
      uint8_t image[NODE_MAX_RECORD] = {};
      std::memcpy(image, node_get_record(n), static_cast<size_t>(node_get_record_size(n, node_get_record(n))));
      node_image_set_title_offset(image, 0);
      ASSERT_EQ(node_write_record(n, image), 0);
    } else if (step % 5 == 0) {
      // The stored table rewritten behind the lookups' back, then rebuilt.
      std::memset(pmem_address(ndworld_get_open(1)->title_hash), 0x5A, 64);
      node_rebuild_title_hash(1);
    }
    check(step);
  }
  ASSERT_GT(ndworld_capacity(1), 256);
  // Saved, closed and opened again: the lookups follow the file.
  ASSERT_EQ(node_save_title_hash(1), 0);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "tree.kvp"), 0);
  check(-1);
  ASSERT_EQ(node_set_title(live.front(), "Zed"), 1);
  check(-2);
}

TEST_F(NodeTest, LinkingUnlinkingAndGrouping) {
  NodeId a = make(NODE_DISPLAY, "A", root_);
  NodeId b = make(NODE_DISPLAY, "B", root_);
  NodeId c = make(NODE_DISPLAY, "C", root_);
  NodeId d = make(NODE_DISPLAY, "D", root_);
  NodeId x = make(NODE_CALC, "X");
  EXPECT_EQ(walk(root_, 0), "A B C D");

  // A list-3 or list-4 place below an icon that is not a Framework is
  // refused and changes nothing.
  EXPECT_EQ(node_link(x, a, 3), 0);
  EXPECT_EQ(node_get_parent(x), 0u);
  EXPECT_EQ(node_get_next(x), 0u);
  EXPECT_EQ(node_link(x, a, 5), 0);
  EXPECT_EQ(node_link(x, x, 1), 0);
  EXPECT_EQ(node_link_at(x, root_, 2, 6), 0);  // past length + 1
  EXPECT_EQ(node_link_at(x, root_, 2, 5), 1);
  EXPECT_EQ(walk(root_, 0), "A B C D X");
  node_unlink(x);
  EXPECT_EQ(walk(root_, 0), "A B C D");
  EXPECT_EQ(node_get_parent(x), 0u);
  EXPECT_EQ(node_link(x, b, 1), 1);
  EXPECT_EQ(walk(root_, 0), "A B X C D");
  node_unlink(a);  // the head
  EXPECT_EQ(walk(root_, 0), "B X C D");
  EXPECT_EQ(node_link(a, root_, 2), 1);
  EXPECT_EQ(walk(root_, 0), "A B X C D");

  // A node cannot go inside its own subtree.
  NodeId m = make(NODE_MAP, "M", root_);
  NodeId inner = make(NODE_MAP, "Inner", m);
  node_unlink(m);
  EXPECT_EQ(node_link(m, inner, 2), 0);
  EXPECT_EQ(node_link(m, d, 1), 1);

  // Grouping B X C into a new Map and ungrouping it again.
  NodeId g = make(NODE_MAP, "G");
  ASSERT_EQ(node_group_run(b, c, g), 1);
  EXPECT_EQ(walk(root_, 0), "A G D M");
  EXPECT_EQ(walk(g, 0), "B X C");
  EXPECT_EQ(node_get_parent(x), g);
  EXPECT_EQ(node_group_run(d, a, make(NODE_MAP, "Bad")), 0);  // a is not after d
  node_ungroup(g);
  EXPECT_EQ(walk(root_, 0), "A B X C D M");
  EXPECT_EQ(node_get_parent(x), root_);
  EXPECT_EQ(node_get_parent(g), 0u);
  EXPECT_EQ(node_get_first_child(g), 0u);
  EXPECT_EQ(node_check_subtree(root_), 0);

  // With the sibling before named: a right hint, a wrong one, and 0 for
  // an icon that is not the head all group and ungroup as without one.
  struct HintCase {
    const char* name;
    NodeId hint;
    NodeId first;
    NodeId last;
    const char* grouped;
  };
  const HintCase hints[] = {
      {"right", a, b, x, "A G C D M"},
      {"wrong", d, b, x, "A G C D M"},
      {"zero for no head", 0, b, x, "A G C D M"},
      {"zero for the head", 0, a, b, "G X C D M"},
      {"wrong for the head", c, a, b, "G X C D M"},
  };
  for (const HintCase& h : hints) {
    ASSERT_EQ(node_group_run_after(h.hint, h.first, h.last, g), 1) << h.name;
    EXPECT_EQ(walk(root_, 0), h.grouped) << h.name;
    node_ungroup_after(h.hint, g);
    EXPECT_EQ(walk(root_, 0), "A B X C D M") << h.name;
    EXPECT_EQ(node_check_subtree(root_), 0) << h.name;
  }
  node_clear_root_child(1);
  EXPECT_EQ(node_count_children(root_), 0);

  uint8_t image[NODE_MAX_RECORD] = {};
  image[3] = NODE_FRAMEWORK << 4;
  node_set_list_head_in_image(image, 4, 0x1234);
  EXPECT_EQ(image[12], 0x34);
  EXPECT_EQ(image[13], 0x12);
}

TEST_F(NodeTest, TitlesMoveEveryLaterOffset) {
  NodeId a = make(NODE_DISPLAY, "A", root_);
  NodeId b = make(NODE_DISPLAY, "Bee", root_);
  NodeId detached = make(NODE_DISPLAY, "Loose");
  NodeId c = make(NODE_DISPLAY, "Sea", root_);
  uint32_t oa = offset_of(a), ob = offset_of(b), od = offset_of(detached), oc = offset_of(c);
  EXPECT_EQ(oa, 8u);
  EXPECT_EQ(ob, 10u);

  ASSERT_EQ(node_set_title(a, "ABC"), 1);
  EXPECT_EQ(offset_of(a), oa);
  EXPECT_EQ(offset_of(b), ob + 2);
  EXPECT_EQ(offset_of(detached), od + 2);  // not in the tree, moved all the same
  EXPECT_EQ(offset_of(c), oc + 2);

  ASSERT_EQ(node_set_title(b, ""), 1);
  EXPECT_EQ(offset_of(b), 0u);
  EXPECT_EQ(offset_of(detached), od + 2 - 4);
  EXPECT_EQ(offset_of(c), oc + 2 - 4);
  char title[16];
  for (auto [n, expected] : {std::pair{a, "ABC"}, {b, ""}, {detached, "Loose"}, {c, "Sea"}}) {
    node_get_title(n, title, sizeof title);
    EXPECT_STREQ(title, expected);
  }
  node_get_title(c, title, 3);
  EXPECT_STREQ(title, "Se");
  // Nodes below 7 never store a title.
  EXPECT_EQ(node_set_title(root_, "Root"), 1);
  EXPECT_EQ(offset_of(root_), 0u);
}

// A record write that drops a title while title moves are deferred settles
// them first and writes the record read afresh: later moves pass it by.
TEST_F(NodeTest, RecordWriteOfATitleSettlesDeferredMoves) {
  NodeId a = make(NODE_DISPLAY, "A", root_);
  NodeId b = make(NODE_DISPLAY, "Bee", root_);
  NodeId c = make(NODE_DISPLAY, "Sea", root_);
  const uint32_t oc = offset_of(c);
  ASSERT_EQ(node_set_title(a, "ABC"), 1);  // b and c take the move when read

  struct Case {
    const char* name;
    uint32_t offset;  // the title offset b's image carries
    uint32_t reads;   // b's offset after a's title grows by two more
  } cases[] = {{"same title", 0xFFFFFFFF, 12 + 2}, {"no title", 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint8_t image[NODE_MAX_RECORD];
    std::memcpy(image, node_get_record(b), sizeof image);
    if (k.offset != 0xFFFFFFFF) node_image_set_title_offset(image, k.offset);
    image[3] = static_cast<uint8_t>((image[3] & 0xF0) | 1);  // response type 1: the record grows
    ASSERT_EQ(node_write_record(b, image), 0);
    EXPECT_EQ(node_get_response_type(b), 1);
    ASSERT_EQ(node_set_title(a, k.offset ? "ABCDE" : "ABCDEFG"), 1);
    EXPECT_EQ(offset_of(b), k.reads);
  }
  EXPECT_EQ(offset_of(c), oc + 6);
  char title[16];
  for (auto [n, expected] : {std::pair{a, "ABCDEFG"}, {b, ""}, {c, "Sea"}}) {
    node_get_title(n, title, sizeof title);
    EXPECT_STREQ(title, expected);
  }
}

TEST_F(NodeTest, NavigateTitleGivenFlag) {
  NodeId nav = make(NODE_NAVIGATE, "", root_);
  auto given = [&] { return (node_get_record(nav)[13] & 0x20) != 0; };
  EXPECT_FALSE(given());
  ASSERT_EQ(node_set_title(nav, "Go there"), 1);
  EXPECT_TRUE(given());
  ASSERT_EQ(node_set_title(nav, ""), 1);
  EXPECT_FALSE(given());
  char title[16] = "junk";
  node_get_title(nav, title, sizeof title);
  EXPECT_STREQ(title, "Unlinked");  // the link's description
}

TEST_F(NodeTest, TitleHashes) {
  EXPECT_EQ(node_title_hash(""), 1);
  EXPECT_EQ(node_title_hash("Intro"), node_title_hash("INTRO"));
  EXPECT_NE(node_title_hash("Intro"), node_title_hash("Intro2"));
  // h = byte + 4h + (h >> 14), 16-bit, signed bytes.
  EXPECT_EQ(node_title_hash("a"), 97);
  EXPECT_EQ(node_title_hash("ab"), 97 * 4 + 98);
  EXPECT_EQ(node_title_hash("\xC9"), static_cast<uint16_t>(static_cast<int8_t>('\xE9')));
  std::string long_title(500, 'x');
  EXPECT_EQ(node_title_hash(long_title.c_str()), node_title_hash(long_title.substr(0, 409).c_str()));

  NodeId a = make(NODE_DISPLAY, "Intro", root_);
  World* w = ndworld_get_open(1);
  ASSERT_TRUE(w->title_hash);
  auto entry = [&](NodeId n) {
    const auto* t = static_cast<const uint8_t*>(pmem_address(w->title_hash));
    return t[2 * (n & 0xFFFF)] | t[2 * (n & 0xFFFF) + 1] << 8;
  };
  EXPECT_EQ(entry(a), node_title_hash("Intro"));
  node_set_title(a, "Other");
  EXPECT_EQ(entry(a), node_title_hash("Other"));
  node_remove_title(a);
  EXPECT_EQ(entry(a), 0);
  node_set_title(a, "Back");
  std::memset(pmem_address(w->title_hash), 0xAB, 64);
  node_rebuild_title_hash(1);
  EXPECT_EQ(entry(a), node_title_hash("Back"));
  EXPECT_EQ(entry(root_), 0);
  EXPECT_EQ(node_save_title_hash(1), 0);
  node_release_title_hash(1);
  EXPECT_FALSE(w->title_hash);
}

TEST_F(NodeTest, TitlesStayWithinTwentyTwoBits) {
  NodeId a = make(NODE_DISPLAY, "A", root_);
  std::string huge(0x3FFF00, 'h');
  ASSERT_EQ(node_set_title(a, huge.c_str()), 1);
  NodeId b = make(NODE_DISPLAY, std::string(300, 'b'), root_);  // offset still fits
  EXPECT_EQ(offset_of(b), 8u + 0x3FFF01);
  // Growing the first title would push b's offset past 22 bits.
  EXPECT_EQ(node_set_title(a, (huge + std::string(300, '+')).c_str()), 0);
  EXPECT_EQ(offset_of(b), 8u + 0x3FFF01);
  // And no further title can be appended.
  NodeId c = node_create(1, NODE_DISPLAY, "", 0);
  EXPECT_EQ(node_set_title(c, "c"), 0);
  EXPECT_EQ(node_create(1, NODE_DISPLAY, "d", 0), 0u);
  // So near the top, any change but removing a title is refused, shrinking
  // too; removing makes room again.
  EXPECT_EQ(node_set_title(a, "small"), 0);
  EXPECT_EQ(offset_of(b), 8u + 0x3FFF01);
  ASSERT_EQ(node_set_title(a, ""), 1);
  EXPECT_EQ(offset_of(b), 8u);
  EXPECT_EQ(node_set_title(a, "small"), 1);
  EXPECT_EQ(offset_of(a), 8u + 301);
}

TEST_F(NodeTest, TitlePoolLimitNearTheTop) {
  // A long first title p brings the pool's used length to `used`; then a
  // short title a ("A") and a last one b ("Bee") follow, and a is renamed.
  struct Case {
    const char* what;
    uint32_t used;
    size_t length;  // of a's new title
    bool accepted;
  } cases[] = {
      {"below the near-full mark any title fits", 0x3FFE64, 409, true},
      {"near full: used + a's size + 1 passes the top", 0x3FFFFD, 1, false},
      {"near full: used + a's size + 1 is the top", 0x3FFFFC, 3, true},
      {"b's offset would pass 22 bits", 0x3FFF00, 409, false},
  };
  StringPool* pool = &ndworld_get_open(1)->titles;
  char title[512];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeId p = make(NODE_DISPLAY, std::string(c.used - 15, 'p'), root_);
    NodeId a = make(NODE_DISPLAY, "A", root_);
    NodeId b = make(NODE_DISPLAY, "Bee", root_);
    ASSERT_EQ(strpool_used_length(pool), c.used);
    const std::string text(c.length, 'n');
    EXPECT_EQ(node_set_title(a, text.c_str()), c.accepted ? 1 : 0);
    node_get_title(a, title, sizeof title);
    EXPECT_EQ(std::string(title), c.accepted ? text : "A");
    node_get_title(b, title, sizeof title);
    EXPECT_STREQ(title, "Bee");
    EXPECT_EQ(offset_of(b), offset_of(a) + (c.accepted ? c.length : 1) + 1);
    for (NodeId n : {b, a, p}) ASSERT_EQ(node_set_title(n, ""), 1);
    ASSERT_EQ(strpool_used_length(pool), 8u);
  }
}

TEST_F(NodeTest, DeleteStampsCommentsAndSnapshots) {
  NodeId e = make(NODE_DISPLAY, "E");
  NodeId a = make(NODE_DISPLAY, "A", root_);
  ASSERT_EQ(ndgroup_set_prop(a, 40, "xyz", 3), 0);
  ASSERT_EQ(node_set_comment(a, "a comment"), 0);
  char comment[32];
  EXPECT_EQ(node_get_comment(a, comment, sizeof comment), 9);
  EXPECT_STREQ(comment, "a comment");

  uint32_t stamp = 0;
  EXPECT_TRUE(node_get_change_stamp(a, &stamp));
  node_set_change_stamp(a, 0);
  EXPECT_FALSE(node_get_change_stamp(a, nullptr));
  ndworld_set_dirty(1, 0);
  node_mark_changed(a);
  EXPECT_TRUE(node_get_change_stamp(a, nullptr));
  EXPECT_TRUE(ndworld_is_dirty(1));

  uint16_t graphics = node_ensure_graphics_record(a);
  EXPECT_NE(graphics, 0);
  EXPECT_EQ(node_ensure_graphics_record(a), graphics);
  EXPECT_EQ(node_get_graphics_record(a), graphics);

  MemHandle snap = node_save_snapshot(a);
  ASSERT_TRUE(snap);
  // Meanwhile the pool moves under the snapshot's title offset.
  node_set_title(a, "Changed meanwhile");
  node_set_title(e, "Eeeeeeeee");
  EXPECT_EQ(node_restore_snapshot(a, snap), 1);
  char title[32];
  node_get_title(a, title, sizeof title);
  EXPECT_STREQ(title, "A");
  node_get_title(e, title, sizeof title);
  EXPECT_STREQ(title, "Eeeeeeeee");
  node_unlink(a);
  EXPECT_EQ(node_restore_snapshot(a, snap), 0);  // its links changed
  pmem_free(snap);

  node_delete_graphics_record(a);
  EXPECT_EQ(node_get_graphics_record(a), 0);
  RecordDirEntry entry{};
  EXPECT_EQ(rmdir_get_entry(ndworld_key(1, graphics), &entry, nullptr), 0);

  uint32_t size = 0;
  node_delete(a);
  EXPECT_EQ(node_get_type(a), NODE_FREE);
  const uint8_t* list = ndgroup_get_plist_ptr(a, &size);
  EXPECT_EQ(mgroup_byte_size(list, size), 2u);
  EXPECT_EQ(ndworld_get_open(1)->free_hint, static_cast<int16_t>(a & 0xFFFF));
}

TEST_F(NodeTest, DeletingOutsideTheCurrentPieceClearsTheLinkName) {
  ASSERT_EQ(create(2, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  NodeId n = node_create(2, NODE_DISPLAY, "In library", 0);
  ASSERT_EQ(node_link(n, ndworld_node(2, NODE_LIBRARY_ROOT), 2), 1);
  ASSERT_EQ(ndlib_set_link_name(n, "Shared"), 1);
  node_unlink(n);
  node_delete(n);
  char name[16] = "x";
  ndlib_get_link_name(n, name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(strpool_used_length(&ndworld_get_open(2)->link_names), 8u);
}

// Record reads and the world queries go through the inline view of the
// world table: a closed world, world numbers outside 1 ... 25, an index at
// or past the capacity, and a capacity rewritten in the header all read as
// no node.
TEST_F(NodeTest, RecordReadsFollowTheWorldTable) {
  const NodeId n = make(NODE_DISPLAY, "Shown", root_);
  const NodeId child = make(NODE_CALC, "Below", n);
  const uint32_t index = n & 0xFFFF;
  ASSERT_EQ(child & 0xFFFF, index + 1);
  int32_t stored = -1;
  node_load_record(n, &stored);
  EXPECT_EQ(stored, 18);  // 17 rounded up to even
  EXPECT_EQ(node_get_type(n), NODE_DISPLAY);
  EXPECT_NE(ndworld_get_chunk(1, 0, false), 0u);

  struct Case {
    uint16_t capacity;  // stored in header slot 0
    int32_t reads_as;   // what ndworld_capacity answers
    bool live;          // whether the node at index reads as live
  };
  const Case cases[] = {{256, 256, true},
                        {static_cast<uint16_t>(index), static_cast<int32_t>(index), false},
                        {static_cast<uint16_t>(index + 1), static_cast<int32_t>(index + 1), true},
                        {0, 0, false},
                        {0xFFFF, NDWORLD_MAX_CAPACITY, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    ndworld_set_slot(1, NDWORLD_SLOT_CAPACITY, c.capacity);
    EXPECT_EQ(ndworld_get_slot(1, NDWORLD_SLOT_CAPACITY), c.capacity);
    EXPECT_EQ(ndworld_capacity(1), c.reads_as);
    EXPECT_EQ(node_get_type(n), c.live ? NODE_DISPLAY : NODE_FREE);
    EXPECT_EQ(node_is_valid(n), c.live);
    node_load_record(n, &stored);
    EXPECT_EQ(stored, c.live ? 18 : 0);
    EXPECT_EQ(node_get_parent(n), c.live ? root_ : 0u);
    // A link at or beyond the capacity reads as none.
    EXPECT_EQ(node_get_first_child(n), c.live && c.reads_as > static_cast<int32_t>(index + 1) ? child : 0u);
  }
  // With the cap, an index of a group that has no chunk reads as free.
  EXPECT_EQ(node_get_type(ndworld_node(1, 32766)), NODE_FREE);
  ndworld_set_slot(1, NDWORLD_SLOT_CAPACITY, 256);
  EXPECT_EQ(node_get_type(ndworld_node(1, 256)), NODE_FREE);
  EXPECT_EQ(node_get_type(ndworld_node(1, 0)), NODE_FREE);

  // Worlds outside the table and worlds that are not open.
  for (int32_t world : {0, 2, NDWORLD_COUNT + 1, -1}) {
    SCOPED_TRACE(world);
    EXPECT_EQ(ndworld_is_open(world), 0);
    EXPECT_EQ(ndworld_capacity(world), 0);
    EXPECT_EQ(ndworld_get_slot(world, NDWORLD_SLOT_CAPACITY), 0);
    EXPECT_EQ(ndworld_get_chunk(world, 0, false), 0u);
    EXPECT_EQ(node_get_type(ndworld_node(world, index)), NODE_FREE);
  }
  EXPECT_EQ(ndworld_get_slot(1, -1), 0);
  EXPECT_EQ(ndworld_get_slot(1, NDWORLD_HEADER_SLOTS), 0);
  EXPECT_EQ(ndworld_get_chunk(1, NDWORLD_GROUPS, false), 0u);

  ASSERT_EQ(save_and_close(1), 0);
  EXPECT_EQ(ndworld_is_open(1), 0);
  EXPECT_EQ(ndworld_capacity(1), 0);
  EXPECT_EQ(ndworld_get_chunk(1, 0, false), 0u);
  EXPECT_EQ(node_get_type(n), NODE_FREE);
  node_load_record(n, &stored);
  EXPECT_EQ(stored, 0);

  // Reopened, the node reads as it was saved; without the table nothing
  // is open.
  ASSERT_EQ(open(1, "tree.kvp"), 0);
  EXPECT_EQ(node_get_type(n), NODE_DISPLAY);
  EXPECT_EQ(ndworld_capacity(1), 256);
  ndworld_free_table();
  EXPECT_EQ(ndworld_is_open(1), 0);
  EXPECT_EQ(node_get_type(n), NODE_FREE);
  ASSERT_EQ(ndworld_alloc_table(), 1);
}

// The node chunk's bytes, from its table to its used size.
std::string chunk_bytes(MemHandle chunk) {
  const auto* p = static_cast<const char*>(pmem_address(chunk));
  const size_t used = static_cast<size_t>(static_cast<uint8_t>(p[512]) | static_cast<uint8_t>(p[513]) << 8);
  return std::string(p, std::min(used, pmem_size(chunk)));
}

std::string record_of(NodeId n) {
  const uint8_t* r = node_get_record(n);
  return std::string(reinterpret_cast<const char*>(r), static_cast<size_t>(node_get_record_size(n, r)));
}

// A record whose even size is the slot's is written in place; any other
// size moves the later records. Either way the chunk ends as the general
// replace leaves it (pad byte included), and a write that cannot grow the
// chunk leaves it as it was.
TEST_F(NodeTest, RecordWritesInPlaceAndMoving) {
  const NodeId a = make(NODE_DISPLAY, "A", root_);
  const NodeId b = make(NODE_DISPLAY, "B", root_);
  const NodeId c = make(NODE_CALC, "C", root_);
  const MemHandle chunk = ndworld_get_chunk(1, 0, false);
  ASSERT_NE(chunk, 0u);
  const std::string b_before = record_of(b), c_before = record_of(c);

  // Display (type area 7) with response types 1 (area 1), 0 and 2 (area 2).
  const struct {
    int32_t response;
    int32_t size;
    bool in_place;
  } cases[] = {{1, 18, true}, {0, 17, true}, {2, 19, false}, {2, 19, true}, {0, 17, false}, {1, 18, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.response);
    uint8_t image[NODE_MAX_RECORD] = {};
    std::memcpy(image, node_get_record(a), 10);
    image[3] = static_cast<uint8_t>(NODE_DISPLAY << 4 | k.response);
    for (int32_t i = 10; i < k.size; ++i) image[i] = static_cast<uint8_t>(0xA0 + i);
    image[k.size] = 0xEE;  // beyond the record: never stored
    ASSERT_EQ(node_get_record_size(a, image), k.size);

    const int32_t slot = static_cast<int32_t>(a & 0xFF);
    const auto* table = static_cast<const uint8_t*>(pmem_address(chunk));
    const int32_t stored = (table[2 * slot + 2] | table[2 * slot + 3] << 8) - (table[2 * slot] | table[2 * slot + 1] << 8);
    EXPECT_EQ(stored == ((k.size + 1) & ~1), k.in_place);
    const std::string before = chunk_bytes(chunk);
    MemHandle expected = mem32_new_copy(before.data(), static_cast<int32_t>(before.size()));
    ASSERT_EQ(ve_replace_short(expected, slot, image, k.size), 1);

    ASSERT_EQ(node_write_record(a, image), 0);
    EXPECT_EQ(chunk_bytes(chunk), chunk_bytes(expected));
    mem32_free(expected);
    EXPECT_EQ(record_of(a), std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(k.size)));
    EXPECT_EQ(record_of(b), b_before);
    EXPECT_EQ(record_of(c), c_before);
  }

  // A write that must grow the chunk fails without memory and leaves it
  // whole; one of the slot's size needs none. Then the grown write goes
  // through, and the records survive a save.
  uint8_t grown[NODE_MAX_RECORD] = {};
  std::memcpy(grown, node_get_record(a), 18);
  grown[3] = static_cast<uint8_t>(NODE_DISPLAY << 4 | 2);
  grown[18] = 0x5A;
  const std::string before = chunk_bytes(chunk);
  pmem_fail_after(0);
  EXPECT_EQ(node_write_record(a, grown), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  EXPECT_EQ(chunk_bytes(chunk), before);
  uint8_t same[NODE_MAX_RECORD] = {};
  std::memcpy(same, node_get_record(a), 18);
  same[17] = 0x33;
  pmem_fail_after(0);
  EXPECT_EQ(node_write_record(a, same), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(record_of(a)[17], 0x33);
  ASSERT_EQ(node_write_record(a, grown), 0);
  const std::string a_saved = record_of(a);
  EXPECT_EQ(a_saved.size(), 19u);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "tree.kvp"), 0);
  EXPECT_EQ(record_of(a), a_saved);
  EXPECT_EQ(record_of(b), b_before);
  EXPECT_EQ(record_of(c), c_before);
}

// A group read gives every slot the record a read of that node alone
// gives (the same bytes in place, the zero record for a free slot, an index
// 0, one at or past the capacity, a group without a chunk and a world that
// is not open), so that a caller can take a group's records at once.
TEST_F(NodeTest, AGroupReadGivesEachSlotWhatAReadOfItsNodeGives) {
  const NodeId a = make(NODE_DISPLAY, "A", root_);
  const NodeId b = make(NODE_CALC, "B", a);
  const NodeId gone = make(NODE_WAIT, "gone", root_);
  const NodeId c = make(NODE_INTERACTION, "C", root_);
  node_delete(gone);
  ASSERT_EQ(node_set_response_type(b, 3), 0);
  const uint32_t index = ndworld_node_index(c);
  auto matches = [](int32_t world, int32_t group) {
    const uint8_t* records[NDWORLD_GROUP_SIZE];
    node_load_group(world, group, records);
    for (uint32_t slot = 0; slot < NDWORLD_GROUP_SIZE; ++slot) {
      const NodeId n = ndworld_node(world, static_cast<uint32_t>(group) * NDWORLD_GROUP_SIZE + slot);
      EXPECT_EQ(records[slot], node_load_record(n)) << slot;
      EXPECT_EQ(0, std::memcmp(records[slot], node_load_record(n), NODE_FIXED_SIZE)) << slot;
    }
  };
  const struct {
    uint16_t capacity;
    int32_t world;
    int32_t group;
  } cases[] = {{256, 1, 0}, {static_cast<uint16_t>(index), 1, 0}, {static_cast<uint16_t>(index + 1), 1, 0},
               {0, 1, 0},   {512, 1, 1},                            {0xFFFF, 1, 1},
               {256, 1, 1}, {256, 2, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.capacity << " " << k.world << " " << k.group);
    ndworld_set_slot(1, NDWORLD_SLOT_CAPACITY, k.capacity);
    matches(k.world, k.group);
  }
  ndworld_set_slot(1, NDWORLD_SLOT_CAPACITY, 256);
  const uint8_t* records[NDWORLD_GROUP_SIZE];
  node_load_group(1, 0, records);
  EXPECT_EQ(node_image_type(records[ndworld_node_index(a)]), NODE_DISPLAY);
  EXPECT_EQ(node_image_response_type(records[ndworld_node_index(b)]), 3);
  EXPECT_EQ(node_image_type(records[ndworld_node_index(gone)]), NODE_FREE);
  for (int32_t group : {-1, NDWORLD_GROUPS}) {
    node_load_group(1, group, records);
    for (const uint8_t* r : records) EXPECT_EQ(node_image_word0(r), 0u);
  }
}

// The every-index walk reads each node when it comes to it: a node that
// the callback frees before it is met is not visited, one it makes live is.
TEST_F(NodeTest, TheEveryIndexWalkReadsEachNodeWhenItComesToIt) {
  const NodeId a = make(NODE_CALC, "a", root_);
  const NodeId b = make(NODE_CALC, "b", root_);
  const NodeId c = make(NODE_CALC, "c", root_);
  struct Context {
    NodeId a, b, c;
    NodeId made = 0;
    std::vector<NodeId> seen;
  } ctx{a, b, c};
  node_walk(root_, 5, [](NodeId n, void* d) -> int32_t {
    auto* x = static_cast<Context*>(d);
    x->seen.push_back(n);
    if (n == x->a) {
      node_delete(x->b);
      x->made = node_create(1, NODE_WAIT, "late", ndworld_node_index(x->c) + 1);
    }
    return 1;
  }, &ctx);
  ASSERT_NE(ctx.made, 0u);
  EXPECT_EQ(std::count(ctx.seen.begin(), ctx.seen.end(), b), 0);
  EXPECT_EQ(std::count(ctx.seen.begin(), ctx.seen.end(), c), 1);
  EXPECT_EQ(std::count(ctx.seen.begin(), ctx.seen.end(), ctx.made), 1);
}

}  // namespace
