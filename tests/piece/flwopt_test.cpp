// The compaction writer: planning (numbering, capacity, groups), the new
// file (header slots, icon lists, responses), Cancel and progress.
#include "piece/flwopt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "graphics/button.h"
#include "model/bkptr.h"
#include "model/cllibs.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "graphics/progress.h"
#include "../graphics/pigtest_util.h"
#include "core/ndtest_util.h"
#include "platform/pmsg.h"
#include "shell/therm.h"
#include "tests/shell/thermtest_util.h"

namespace {

constexpr int32_t kFlwoptPiece = 1;
constexpr int32_t kFlwoptLibrary = 4;
constexpr int32_t kFlwoptTarget = 25;
constexpr int32_t kFlwoptCheck = 6;

std::vector<std::string> g_flwopt_statuses;
void note_status(const char* status) { g_flwopt_statuses.push_back(status ? status : ""); }

class FlwoptTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_flwopt_statuses.clear();
  }
  void TearDown() override {
    thermtest::forget();
    therm_set_status_observer(nullptr);
    therm_close();
    rmhnd_close_file(kFlwoptTarget);
    WorldTest::TearDown();
  }

  // Appends a new icon as the last child (list 2) of parent.
  NodeId add(NodeId parent, int32_t type, const std::string& title, uint32_t slot = 0) {
    NodeId node = node_create(ndworld_node_world(parent), type, title.c_str(), slot);
    EXPECT_NE(node, 0u) << title;
    NodeId last = node_get_last_child(parent);
    EXPECT_EQ(last ? node_link(node, last, 1) : node_link(node, parent, 2), 1) << title;
    return node;
  }

  NodeId add_response(NodeId interaction, const std::string& title, bool perpetual) {
    NodeId r = add(interaction, NODE_MAP, title);
    node_set_response_type(r, 3);
    if (perpetual) node_set_attr(r, NODE_ATTR_PERPETUAL, 1);
    return r;
  }

  // Compacts the world into a new file; the writer's error.
  ErrorCode compact(int32_t world, const std::string& name) { return write_fresh_file(world, name, kFlwoptTarget, 0); }

  // Compacts the piece into f.kvp with the n-th allocation from now failing:
  // a failed run is counted, a run reported as written must have written
  // reference. False when the run made fewer allocations (none failed).
  bool compact_failing_at(int n, const rmtest::Bytes& reference, int32_t* failures) {
    rmtest::Spec spec(path("f.kvp"));
    rmtest::stdfs::remove(path("f.kvp"));
    fs_create_file(spec);
    EXPECT_EQ(rmhnd_open_file(spec, kFlwoptTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    pmem_fail_after(n);
    const ErrorCode error = flwopt_compact(0, kFlwoptPiece, kFlwoptTarget);
    MemHandle probe = pmem_alloc(1, 0);  // fails when the failure was never met
    pmem_fail_after(-1);
    EXPECT_EQ(rmhnd_close_file(kFlwoptTarget), 0) << n;
    if (probe) pmem_free(probe);
    if (error) {
      ++*failures;
    } else {
      EXPECT_EQ(rmtest::read_file(path("f.kvp")), reference) << n;
    }
    return probe != 0;
  }

  // As compact, with no progress dialog open.
  ErrorCode compact_unseen(int32_t world, const std::string& name) {
    EXPECT_EQ(ndworld_flush(world, 0), 0);
    rmtest::Spec spec(path(name));
    rmtest::stdfs::remove(path(name));
    fs_create_file(spec);
    EXPECT_EQ(rmhnd_open_file(spec, kFlwoptTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    const ErrorCode error = flwopt_compact(0, world, kFlwoptTarget);
    EXPECT_EQ(rmhnd_close_file(kFlwoptTarget), 0);
    return error;
  }

  uint16_t new_number(NodeId node) { return flwopt_last_plan().new_number.at(ndworld_node_index(node)); }

  std::vector<uint32_t> list_of(NodeId parent) {
    std::vector<uint32_t> out;
    for (NodeId c = node_get_first_child(parent); c && out.size() < 40000; c = node_get_next(c)) {
      out.push_back(ndworld_node_index(c));
    }
    return out;
  }
};

TEST_F(FlwoptTest, PieceOfThreeHundredIconsIsNumberedDenselyInFlowlineOrder) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  std::vector<NodeId> order;
  // Maps holding calculations, created out of order so that old indices
  // differ from the flowline order.
  std::vector<NodeId> maps;
  for (int32_t m = 0; m < 30; ++m) maps.push_back(add(root, NODE_MAP, "map " + std::to_string(m)));
  for (int32_t m = 29; m >= 0; --m) {
    for (int32_t c = 0; c < 9; ++c) add(maps[static_cast<size_t>(m)], NODE_CALC, "c" + std::to_string(c));
  }
  // An icon cut from the flowline is not kept.
  NodeId cut = add(root, NODE_CALC, "cut");
  node_unlink(cut);
  node_walk(root, 1, [](NodeId n, void* d) {
    static_cast<std::vector<NodeId>*>(d)->push_back(n);
    return 1;
  }, &order);
  ASSERT_EQ(order.size(), 300u);

  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  const FlwoptPlan& plan = flwopt_last_plan();
  EXPECT_EQ(plan.icon_count, 306);
  EXPECT_EQ(plan.capacity, 512);
  EXPECT_EQ(plan.groups, 2);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(new_number(order[i]), 7 + i) << i;
  EXPECT_EQ(new_number(cut), 0);

  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  EXPECT_EQ(ndworld_capacity(kFlwoptCheck), 512);
  EXPECT_NE(ndworld_get_slot(kFlwoptCheck, ndworld_node_chunk_slot(1)), 0);
  EXPECT_EQ(ndworld_get_slot(kFlwoptCheck, ndworld_node_chunk_slot(2)), 0);
  std::vector<NodeId> walked;
  node_walk(ndworld_node(kFlwoptCheck, NODE_ROOT), 1, [](NodeId n, void* d) {
    static_cast<std::vector<NodeId>*>(d)->push_back(n);
    return 1;
  }, &walked);
  ASSERT_EQ(walked.size(), 300u);
  char a[64], b[64];
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(ndworld_node_index(walked[i]), 7 + i);
    node_get_title(walked[i], a, sizeof a);
    node_get_title(order[i], b, sizeof b);
    EXPECT_STREQ(a, b) << i;
    EXPECT_EQ(node_get_type(walked[i]), node_get_type(order[i]));
  }
  EXPECT_EQ(node_get_type(ndworld_node(kFlwoptCheck, 7 + 300)), NODE_FREE);
}

TEST_F(FlwoptTest, ResponsesAreNumberedRightAfterTheirInteraction) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId before = add(root, NODE_CALC, "before");
  NodeId inter = add(root, NODE_INTERACTION, "ask");
  NodeId r1 = add_response(inter, "r1", false);
  NodeId r2 = add_response(inter, "r2", false);
  NodeId r1a = add(r1, NODE_CALC, "r1a");
  NodeId r2a = add(r2, NODE_CALC, "r2a");
  NodeId after = add(root, NODE_CALC, "after");
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  const std::vector<std::pair<NodeId, int>> expected = {{before, 7}, {inter, 8}, {r1, 9},   {r2, 10},
                                                        {r1a, 11},   {r2a, 12},  {after, 13}};
  for (auto [node, number] : expected) EXPECT_EQ(new_number(node), number) << ndworld_node_index(node);

  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  EXPECT_EQ(list_of(ndworld_node(kFlwoptCheck, 8)), (std::vector<uint32_t>{9, 10}));
  EXPECT_EQ(node_get_response_type(ndworld_node(kFlwoptCheck, 9)), 3);
  EXPECT_EQ(list_of(ndworld_node(kFlwoptCheck, 9)), (std::vector<uint32_t>{11}));
}

TEST_F(FlwoptTest, PerpetualResponseSubtreesLandInTheMiddleOfThePiece) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId inter = add(root, NODE_INTERACTION, "menu");
  NodeId r = add_response(inter, "perpetual", true);
  std::vector<NodeId> inside;
  for (int32_t i = 0; i < 4; ++i) inside.push_back(add(r, NODE_CALC, "in" + std::to_string(i)));
  std::vector<NodeId> flow;
  for (int32_t i = 0; i < 20; ++i) flow.push_back(add(root, NODE_CALC, "flow" + std::to_string(i)));
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(new_number(inter), 7);
  EXPECT_EQ(new_number(r), 8);
  // The deferred subtree comes once about half of the rest is numbered:
  // after the first flow icon and before the last.
  const int32_t first_inside = new_number(inside[0]);
  EXPECT_GT(first_inside, new_number(flow.front()));
  EXPECT_LT(first_inside, new_number(flow.back()));
  for (size_t i = 1; i < inside.size(); ++i) EXPECT_EQ(new_number(inside[i]), first_inside + static_cast<int>(i));
  // Every number from 7 on is given once.
  std::vector<bool> seen(40, false);
  for (NodeId n : flow) seen.at(new_number(n)) = true;
  for (NodeId n : inside) seen.at(new_number(n)) = true;
  seen.at(7) = seen.at(8) = true;
  for (int32_t i = 7; i < 7 + 26; ++i) EXPECT_TRUE(seen[static_cast<size_t>(i)]) << i;
}

// Each display counts with its own list's size: the deferred subtree is
// placed by sizes, so a big list early in the flow brings it forward to
// just before that display.
TEST_F(FlwoptTest, EachDisplayCountsWithItsOwnListWhenTheWaitingSubtreeIsPlaced) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId inter = add(root, NODE_INTERACTION, "menu");
  NodeId r = add_response(inter, "perpetual", true);
  const NodeId inside = add(r, NODE_CALC, "in");
  constexpr size_t kBig = 2;
  std::vector<NodeId> flow;
  for (size_t i = 0; i < 10; ++i) {
    const NodeId display = add(root, NODE_DISPLAY, "flow" + std::to_string(i));
    pigtest::Writer w(kFlwoptPiece);
    for (int32_t n = 0; n < (i == kBig ? 3000 : 3); ++n) pigapi_write_rect(w, Rect{n % 50, 0, n % 50 + 9, 9});
    const pigtest::Bytes list = w.close();
    const uint16_t number = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
    ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, number), std::string(list.begin(), list.end())), 0);
    node_set_attr(display, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(number));
    flow.push_back(display);
  }
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(new_number(inside), new_number(flow[kBig - 1]) + 1);
  EXPECT_EQ(new_number(flow[kBig]), new_number(inside) + 1);
}

// Only perpetual responses in the flow of a page (or of the piece) wait;
// one reached through a Framework's entry or exit list has its subtree
// numbered right after it.
TEST_F(FlwoptTest, PerpetualResponsesWaitOnlyInTheFlowOfAPage) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId frame = add(root, NODE_FRAMEWORK, "frame");
  NodeId entry_map = node_create(kFlwoptPiece, NODE_MAP, "entry", 0);
  ASSERT_EQ(node_link(entry_map, frame, 3), 1);
  NodeId side = add(entry_map, NODE_INTERACTION, "side menu");
  NodeId side_r = add_response(side, "side perpetual", true);
  NodeId side_in = add(side_r, NODE_CALC, "side in");
  NodeId page = add(frame, NODE_MAP, "page");
  NodeId inter = add(page, NODE_INTERACTION, "page menu");
  NodeId page_r = add_response(inter, "page perpetual", true);
  NodeId page_in = add(page_r, NODE_CALC, "page in");
  std::vector<NodeId> flow;
  for (int32_t i = 0; i < 10; ++i) flow.push_back(add(page, NODE_CALC, "flow" + std::to_string(i)));
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(new_number(side_in), new_number(side_r) + 1);
  EXPECT_GT(new_number(page_in), new_number(flow.front()));
  EXPECT_LT(new_number(page_in), new_number(flow.back()));
}

// A damaged list whose last icon leads back to its first: the walks end
// at the world's capacity and every icon is numbered once.
TEST_F(FlwoptTest, SiblingCycleEndsTheNumbering) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  std::vector<NodeId> icons;
  for (int32_t i = 0; i < 5; ++i) icons.push_back(add(root, NODE_CALC, "c" + std::to_string(i)));
  NodeId last = icons.back();
  uint8_t image[NODE_MAX_RECORD] = {};
  std::memcpy(image, node_get_record(last), static_cast<size_t>(node_get_record_size(last, node_get_record(last))));
  const uint32_t first = ndworld_node_index(icons.front());
  image[6] = static_cast<uint8_t>(first);
  image[7] = static_cast<uint8_t>(first >> 8);
  ASSERT_EQ(node_write_record(last, image), 0);
  compact(kFlwoptPiece, "c.kvp");
  std::vector<uint16_t> numbers;
  for (NodeId n : icons) numbers.push_back(new_number(n));
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], 7 + i) << i;
}

// Icons freed at the first indices: the new numbers fall on old indices of
// no icon, and the icons numbered there still have their references
// renumbered (the new icon is an icon for its own type, not the type of
// the old icon at its new number).
TEST_F(FlwoptTest, ReferencesAreRenumberedInIconsNumberedOverFreedIndices) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  std::vector<NodeId> freed;
  for (int32_t i = 0; i < 3; ++i) freed.push_back(node_create(kFlwoptPiece, NODE_CALC, "gone", 0));
  const NodeId target = add(root, NODE_DISPLAY, "Target");
  const NodeId go = add(root, NODE_NAVIGATE, "Go");
  hyperlk_set_target(go, target);
  ASSERT_EQ(bkptr_add_icon_refs(go, nullptr), 1);
  for (NodeId n : freed) node_delete(n);
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  ASSERT_EQ(new_number(target), NODE_FIRST_ICON);
  ASSERT_EQ(new_number(go), NODE_FIRST_ICON + 1);
  ASSERT_EQ(node_get_type(ndworld_node(kFlwoptPiece, NODE_FIRST_ICON + 1)), NODE_FREE);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  EXPECT_EQ(hyperlk_get_target(ndworld_node(kFlwoptCheck, NODE_FIRST_ICON + 1)), ndworld_node(kFlwoptCheck, NODE_FIRST_ICON));
  ASSERT_EQ(ndworld_close_file(kFlwoptCheck), 0);
}

// In a damaged tree the counting keeps what a walk of the piece meets: a
// list that leads back to an icon met before ends there, a link beyond the
// world reads as none, an exit list below a Framework counts; every icon
// kept gets one number of its own.
TEST_F(FlwoptTest, CountingKeepsWhatAWalkMeetsInADamagedTree) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId map = add(root, NODE_MAP, "map");
  std::vector<NodeId> calcs;
  for (int32_t i = 0; i < 4; ++i) calcs.push_back(add(map, NODE_CALC, "c" + std::to_string(i)));
  NodeId frame = add(root, NODE_FRAMEWORK, "frame");
  NodeId exit_map = node_create(kFlwoptPiece, NODE_MAP, "exit", 0);
  ASSERT_EQ(node_link(exit_map, frame, 4), 1);
  NodeId exit_calc = add(exit_map, NODE_CALC, "exit calc");
  NodeId page = add(frame, NODE_MAP, "page");
  NodeId after = add(root, NODE_CALC, "after");
  NodeId loose = node_create(kFlwoptPiece, NODE_CALC, "loose", 0);
  auto set_link = [](NodeId node, size_t at, uint32_t to) {
    uint8_t image[NODE_MAX_RECORD] = {};
    const uint8_t* record = node_get_record(node);
    std::memcpy(image, record, static_cast<size_t>(node_get_record_size(node, record)));
    image[at] = static_cast<uint8_t>(to);
    image[at + 1] = static_cast<uint8_t>(to >> 8);
    ASSERT_EQ(node_write_record(node, image), 0);
  };
  set_link(calcs[1], 6, ndworld_node_index(map));  // the list leads back to its parent
  set_link(calcs[0], 8, 0xFFF0);                   // a first child beyond the world
  set_link(page, 8, ndworld_node_index(loose));    // reached only through the page
  set_link(exit_calc, 6, ndworld_node_index(calcs[3]));  // met here first
  std::vector<NodeId> walked;
  node_walk(root, 1, [](NodeId n, void* d) {
    static_cast<std::vector<NodeId>*>(d)->push_back(n);
    return 1;
  }, &walked);
  ASSERT_EQ(walked.size(), 10u);  // calcs 2 and 3 only through the exit list

  compact(kFlwoptPiece, "c.kvp");
  EXPECT_EQ(flwopt_last_plan().icon_count, 6 + 10);
  std::vector<int32_t> numbers;
  for (NodeId n : walked) numbers.push_back(new_number(n));
  std::sort(numbers.begin(), numbers.end());
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int32_t>(7 + i)) << i;
  const std::vector<std::pair<NodeId, int32_t>> expected = {
      {map, 7}, {calcs[0], 8}, {calcs[1], 9}, {frame, 10}, {after, 11},
      {exit_map, 12}, {page, 13}, {exit_calc, 14}, {calcs[3], 15}, {loose, 16}};
  for (auto [node, number] : expected) EXPECT_EQ(new_number(node), number) << ndworld_node_index(node);
  EXPECT_EQ(new_number(calcs[2]), 0);
}

TEST_F(FlwoptTest, LibraryKeepsItsIndicesAndListsIconsUnderIconTwoInDescendingOrder) {
  ASSERT_EQ(create(kFlwoptLibrary, "l.kvl", VERSION_KIND_LIBRARY), 0);
  NodeId libroot = ndworld_node(kFlwoptLibrary, NODE_LIBRARY_ROOT);
  NodeId a = add(libroot, NODE_CALC, "a", 9);
  NodeId b = add(libroot, NODE_CALC, "b", 700);
  NodeId c = add(libroot, NODE_CALC, "c", 7);
  ASSERT_NE(c, 0u);
  ASSERT_EQ(compact(kFlwoptLibrary, "c.kvl"), 0);
  const FlwoptPlan& plan = flwopt_last_plan();
  EXPECT_EQ(plan.icon_count, 700);
  EXPECT_EQ(plan.capacity, 768);
  for (NodeId n : {a, b, c}) EXPECT_EQ(new_number(n), ndworld_node_index(n));
  ASSERT_EQ(open(kFlwoptCheck, "c.kvl", VERSION_KIND_LIBRARY), 0);
  EXPECT_EQ(ndworld_capacity(kFlwoptCheck), 768);
  EXPECT_EQ(list_of(ndworld_node(kFlwoptCheck, NODE_LIBRARY_ROOT)), (std::vector<uint32_t>{700, 9, 7}));
  for (uint32_t i : {7u, 9u, 700u}) EXPECT_EQ(node_get_parent(ndworld_node(kFlwoptCheck, i)), ndworld_node(kFlwoptCheck, 2));
}

TEST_F(FlwoptTest, HeaderSlotsOfTheCompactedFile) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  add(ndworld_node(kFlwoptPiece, NODE_ROOT), NODE_CALC, "one");
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  EXPECT_EQ(ndworld_get_slot(kFlwoptCheck, NDWORLD_SLOT_VERSION), 15);
  EXPECT_EQ(ndworld_get_slot(kFlwoptCheck, ndworld_node_chunk_slot(0)), 2);
  EXPECT_EQ(ndworld_get_slot(kFlwoptCheck, NDWORLD_SLOT_STAMPS), 3);
  EXPECT_EQ(ndworld_get_slot(kFlwoptCheck, 35), 0);  // the name-hash record stays, unnamed
  EXPECT_EQ(ndworld_capacity(kFlwoptCheck), 256);
  EXPECT_EQ(record_get_size(ndworld_key(kFlwoptCheck, 1)), NDWORLD_HEADER_SIZE);
}

// Each node chunk of the compacted file holds every icon's record at its
// even size and every other slot at the empty record's size, whatever the
// mix of record sizes in a group; a compaction that runs out of memory on
// the way either fails or writes the same file.
TEST_F(FlwoptTest, NodeChunksHoldEachRecordAtItsSize) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  const int32_t types[] = {NODE_CALC, NODE_DISPLAY, NODE_MAP, NODE_WAIT, NODE_NAVIGATE, NODE_SOUND, NODE_ERASE};
  for (int32_t i = 0; i < 260; ++i) {
    if (i % 40 == 0) {
      NodeId interaction = add(root, NODE_INTERACTION, "ask " + std::to_string(i));
      add_response(interaction, "click", false);
      node_set_response_type(add(interaction, NODE_CALC, "push"), 7);
      continue;
    }
    add(root, types[i % 7], "icon " + std::to_string(i));
  }
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  const rmtest::Bytes reference = rmtest::read_file(path("c.kvp"));

  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  ASSERT_EQ(ndworld_capacity(kFlwoptCheck), 512);
  for (int32_t group = 0; group < 2; ++group) {
    SCOPED_TRACE(group);
    node_get_type(ndworld_node(kFlwoptCheck, static_cast<uint32_t>(group * 256)));  // loads the chunk
    const MemHandle chunk = ndworld_get_chunk(kFlwoptCheck, group, false);
    ASSERT_NE(chunk, 0u);
    const auto* table = static_cast<const uint8_t*>(pmem_address(chunk));
    auto offset = [&](int32_t j) { return table[2 * j] | table[2 * j + 1] << 8; };
    EXPECT_EQ(record_get_size(ndworld_key(kFlwoptCheck, ndworld_get_slot(kFlwoptCheck, ndworld_node_chunk_slot(group)))),
              offset(256));
    for (int32_t slot = 0; slot < 256; ++slot) {
      const NodeId n = ndworld_node(kFlwoptCheck, static_cast<uint32_t>(group * 256 + slot));
      const int32_t size = node_get_type(n) == NODE_FREE ? NODE_FIXED_SIZE
                                                          : (node_get_record_size(n, node_get_record(n)) + 1) & ~1;
      EXPECT_EQ(offset(slot + 1) - offset(slot), size) << slot;
    }
  }
  ndworld_close(kFlwoptCheck);
  ASSERT_EQ(rmhnd_close_file(kFlwoptCheck), 0);

  // Every allocation of the run fails once in turn (the run makes about
  // 20: the property lists are copied chunk to chunk; the last turns fail
  // none).
  int32_t failures = 0;
  for (int n = 0; n < 40; ++n) compact_failing_at(n, reference, &failures);
  EXPECT_GT(failures, 10);
  EXPECT_LT(failures, 40);
  EXPECT_EQ(ndworld_is_open(kFlwoptTarget), 0);
}

// The size pass reads a Display's library link and graphics record from
// its type area, which lies behind a response area of its response type's
// size: a linked Display brings no content (its graphics are neither counted
// nor copied), an unlinked one brings its list and the bitmap it names.
TEST_F(FlwoptTest, LinkAndGraphicsAreReadBehindAnyResponseArea) {
  struct Case {
    int32_t response_type;
    bool linked;
  };
  const Case cases[] = {{0, false}, {0, true}, {3, false}, {3, true}, {7, false}, {7, true}, {11, false}};
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  const pigtest::Bytes bitmap = pigtest::bitmap_record(false);
  const uint16_t bitmap_record = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, bitmap_record), std::string(bitmap.begin(), bitmap.end())), 0);
  const pigtest::Bytes list = pigtest::every_element(false, bitmap_record);
  std::vector<NodeId> displays;
  int64_t media_records = 0;
  for (const Case& c : cases) {
    NodeId display = add(ndworld_node(kFlwoptPiece, NODE_ROOT), NODE_DISPLAY, "picture " + std::to_string(displays.size()));
    ASSERT_EQ(node_set_response_type(display, c.response_type), 0);
    const uint16_t list_record = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
    ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, list_record), std::string(list.begin(), list.end())), 0);
    node_set_attr(display, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(list_record));
    if (c.linked) node_set_attr(display, NODE_ATTR_LIBRARY_LINK, 1);
    ASSERT_EQ(node_get_graphics_record(display), list_record);
    ASSERT_EQ(node_get_attr(display, NODE_ATTR_LIBRARY_LINK), c.linked ? 1 : 0);
    displays.push_back(display);
    if (!c.linked) media_records += 2;  // the list and its stored bitmap
  }
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(flwopt_last_plan().media_records, media_records);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  for (size_t i = 0; i < displays.size(); ++i) {
    SCOPED_TRACE(i);
    const NodeId copy = ndworld_node(kFlwoptCheck, new_number(displays[i]));
    EXPECT_EQ(node_get_response_type(copy), cases[i].response_type);
    EXPECT_EQ(node_get_attr(copy, NODE_ATTR_LIBRARY_LINK), cases[i].linked ? 1 : 0);
    const uint16_t graphics = node_get_graphics_record(copy);
    if (!cases[i].linked) {
      EXPECT_GT(record_get_size(ndworld_key(kFlwoptCheck, graphics)), 0);
    }
  }
  ndworld_close(kFlwoptCheck);
  ASSERT_EQ(rmhnd_close_file(kFlwoptCheck), 0);
}

// Every icon's word and keyword items come along whatever mix of icons
// with and without them a node group holds, also when an allocation fails
// on the way (the compaction fails or writes the same file); a word set
// that cannot be read fails the compaction when its group has other word
// items, and is left out when it has none.
TEST_F(FlwoptTest, IndexItemsComeAlongWithTheirIcons) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  const NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  auto item = [](NodeId icon, int32_t kind) {
    int32_t length = 0;
    MemHandle h = hypertxt_read_index_item(icon, &length, kind);
    std::string bytes = h ? std::string(static_cast<const char*>(pmem_address(h)), static_cast<size_t>(length)) : "";
    if (h) pmem_free(h);
    return bytes;
  };
  WordSetBuilder* builder = imidx_new_set(std::malloc, std::free);
  ASSERT_NE(builder, nullptr);
  ASSERT_EQ(imidx_add_word(builder, "sky"), IMIDX_OK);
  uint8_t* finished = nullptr;
  uint16_t set_length = 0;
  ASSERT_EQ(imidx_finish_set(builder, &finished, &set_length), IMIDX_OK);
  const std::vector<uint8_t> set(finished, finished + set_length);
  std::free(finished);
  std::vector<NodeId> icons;
  // The items go into each group's records in memory and are stored once.
  hypertxt_defer_writes(kFlwoptPiece);
  for (int32_t i = 0; i < 300; ++i) {
    const NodeId icon = add(root, i % 5 == 4 ? NODE_CALC : NODE_DISPLAY, "icon " + std::to_string(i));
    icons.push_back(icon);
    const std::string keywords = "key" + std::string(static_cast<size_t>(i % 7), 'k') + '\0';
    if (i % 3 == 0) {
      ASSERT_TRUE(hypertxt_write_index_item(icon, keywords.data(), static_cast<int32_t>(keywords.size()),
                                            HYPERTXT_KIND_KEYWORDS));
    }
    if (i % 4 == 1 && i < 200) {
      ASSERT_TRUE(hypertxt_write_index_item(icon, set.data(), set_length, HYPERTXT_KIND_WORDS));
    }
  }
  ASSERT_EQ(hypertxt_write_deferred(kFlwoptPiece), 0);
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  const rmtest::Bytes reference = rmtest::read_file(path("c.kvp"));
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  int32_t items = 0;
  // Each group's word and keyword records are stored once, at the size
  // their items fill, when the first icon needing each is written: a record
  // left for the items' store to make instead is laid out otherwise.
  EXPECT_EQ(reference.size(), 5651360u);
  for (const NodeId icon : icons) {
    const NodeId copy = ndworld_node(kFlwoptCheck, new_number(icon));
    for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
      const std::string expected = kind == HYPERTXT_KIND_WORDS && node_get_type(icon) != NODE_DISPLAY ? "" : item(icon, kind);
      EXPECT_EQ(item(copy, kind), expected) << ndworld_node_index(icon) << " " << kind;
      items += !expected.empty();
    }
  }
  EXPECT_GT(items, 120);
  ndworld_close(kFlwoptCheck);
  ASSERT_EQ(rmhnd_close_file(kFlwoptCheck), 0);

  int32_t failures = 0;
  int n = 0;
  while (n < 2000 && compact_failing_at(n, reference, &failures)) ++n;
  EXPECT_LT(n, 2000);
  // The write pass allocates little per icon (lists are copied in place),
  // so a few dozen points fail.
  EXPECT_GT(failures, 10);

  // A damaged word set: in the new group 0 beside other word sets, then
  // alone in the new group 1.
  for (const NodeId icon : {icons[5], icons[280]}) {
    SCOPED_TRACE(ndworld_node_index(icon));
    const bool alone = icon == icons[280];
    if (alone) {
      ASSERT_TRUE(hypertxt_clear_index_item(icons[5], HYPERTXT_KIND_WORDS));
    }
    std::vector<uint8_t> damaged = set;
    damaged[0] = static_cast<uint8_t>(set.size() + 2);  // its length word passes its element
    ASSERT_TRUE(hypertxt_write_index_item(icon, damaged.data(), set_length, HYPERTXT_KIND_WORDS));
    EXPECT_EQ(hypertxt_index_item_length(icon, HYPERTXT_KIND_WORDS), 0);
    EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED);
    const ErrorCode error = compact(kFlwoptPiece, "d.kvp");
    if (!alone) {
      EXPECT_NE(error, 0);
      continue;
    }
    ASSERT_EQ(error, 0);
    ASSERT_EQ(open(kFlwoptCheck, "d.kvp"), 0);
    EXPECT_EQ(item(ndworld_node(kFlwoptCheck, new_number(icon)), HYPERTXT_KIND_WORDS), "");
    EXPECT_EQ(item(ndworld_node(kFlwoptCheck, new_number(icons[13])), HYPERTXT_KIND_WORDS), item(icons[13], HYPERTXT_KIND_WORDS));
    ndworld_close(kFlwoptCheck);
    ASSERT_EQ(rmhnd_close_file(kFlwoptCheck), 0);
  }
}

// Each property chunk of the compacted file holds every list at its size
// with nothing behind its end tag, and every other slot at the empty
// list's, whatever the mix of list sizes in a group: lists that keep their
// size, lists that lose the source's chunk numbers after they are put,
// and icons without a list of their own.
TEST_F(FlwoptTest, PropertyChunksHoldEachListAtItsSize) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  for (int32_t i = 0; i < 300; ++i) {
    const NodeId icon = add(root, i % 3 ? NODE_CALC : NODE_DISPLAY, "icon " + std::to_string(i));
    const std::string value(static_cast<size_t>(i % 37) + 1, static_cast<char>('a' + i % 26));
    if (i % 4 != 3) {
      ASSERT_EQ(ndgroup_set_prop(icon, 60, value.data(), static_cast<uint32_t>(value.size())), 0);
    }
    if (i % 5 == 0) {
      ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_CHUNKS, "\x01\x00\x02\x00", 4), 0);
    }
  }
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  ASSERT_EQ(ndworld_capacity(kFlwoptCheck), 512);
  for (int32_t group = 0; group < 2; ++group) {
    SCOPED_TRACE(group);
    const MemHandle chunk = ndgroup_load_chunk(ndworld_node(kFlwoptCheck, static_cast<uint32_t>(group * 256 + 1)));
    ASSERT_NE(chunk, 0u);
    const auto* table = static_cast<const uint8_t*>(pmem_address(chunk));
    auto offset = [&](int32_t j) {
      return static_cast<uint32_t>(table[4 * j] | table[4 * j + 1] << 8 | table[4 * j + 2] << 16);
    };
    EXPECT_EQ(record_get_size(ndworld_key(kFlwoptCheck, ndworld_get_slot(kFlwoptCheck, ndworld_prop_chunk_slot(group)))),
              static_cast<int32_t>(offset(256)));
    for (int32_t slot = 0; slot < 256; ++slot) {
      const NodeId n = ndworld_node(kFlwoptCheck, static_cast<uint32_t>(group * 256 + slot));
      uint32_t size = 0;
      const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
      EXPECT_EQ(offset(slot + 1) - offset(slot), mgroup_byte_size(list, size)) << slot;
      EXPECT_EQ(mgroup_value_length(list, size, NODE_PROP_CHUNKS), 0) << slot;
    }
  }
  for (int32_t i = 0; i < 300; ++i) {
    const NodeId n = ndworld_node(kFlwoptCheck, NODE_FIRST_ICON + static_cast<uint32_t>(i));
    uint32_t size = 0;
    const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
    EXPECT_EQ(mgroup_value_length(list, size, 60), i % 4 != 3 ? i % 37 + 1 : 0) << i;
  }
}

TEST_F(FlwoptTest, NodeCapacityNeverPassesTheCap) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {6, 256}, {255, 256}, {256, 512}, {306, 512}, {700, 768}, {32511, 32512}, {32512, 32767}, {32766, 32767}};
  for (auto [count, capacity] : cases) EXPECT_EQ(flwopt_capacity_for(count), capacity) << count;
}

TEST_F(FlwoptTest, CancelWhileWritingEndsWith1223AndProgressCountsEveryStep) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  for (int32_t i = 0; i < 10; ++i) add(root, NODE_CALC, "icon " + std::to_string(i));
  therm_set_status_observer(note_status);

  // Whole run: total 2 x 16 - 14 = 18; steps: counting, sizes, renumbering,
  // initialising, ten icons, ten reference updates, back-pointers.
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(flwopt_progress_total(), 18);
  EXPECT_EQ(flwopt_progress_steps(), 3 + 1 + 10 + 1 + 10 + 1);
  ASSERT_GE(g_flwopt_statuses.size(), 6u);
  EXPECT_EQ(g_flwopt_statuses[0], "Counting number of icons");
  EXPECT_EQ(g_flwopt_statuses[3], "Initializing file");
  EXPECT_EQ(g_flwopt_statuses[4], "Writing icons to file: icon 0");

  // Cancel is taken while icons are written.
  thermtest::press_when_shown();
  EXPECT_EQ(compact(kFlwoptPiece, "d.kvp"), ERR_USER_CANCELLED);
  EXPECT_FALSE(ndworld_is_open(kFlwoptTarget));
}

// The writing status names each icon (a long title cut to 255 characters)
// while the dialog shows; with none open the steps and total are the same.
TEST_F(FlwoptTest, WritingStatusNamesEachIconWhileTheDialogShows) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  const std::string long_title(300, 'x');
  for (const std::string& title : {std::string("first"), long_title, std::string("third")}) {
    add(root, NODE_CALC, title);
  }
  // The lines as the compaction hands them over (the dialog shows at most
  // THERM_STATUS_MAX characters of each).
  static std::vector<std::string> handed;
  static void (*shown)(int32_t, const char*) = nullptr;
  handed.clear();
  const ProgressService saved = progress_service();
  shown = saved.set_position;
  ProgressService watching = saved;
  watching.set_position = [](int32_t position, const char* status) {
    if (status && std::string(status).rfind("Writing", 0) == 0) handed.push_back(status);
    shown(position, status);
  };
  progress_install(watching);
  therm_set_status_observer(note_status);
  const ErrorCode compacted = compact(kFlwoptPiece, "shown.kvp");
  progress_install(saved);
  ASSERT_EQ(compacted, 0);
  const int32_t steps = flwopt_progress_steps();
  const int32_t total = flwopt_progress_total();
  const std::string prefix = "Writing icons to file: ";
  EXPECT_EQ(handed, (std::vector<std::string>{prefix + "first", prefix + long_title.substr(0, 255), prefix + "third"}));
  std::vector<std::string> writing;
  for (const std::string& status : g_flwopt_statuses) {
    if (status.rfind("Writing", 0) == 0) writing.push_back(status);
  }
  EXPECT_EQ(writing, (std::vector<std::string>{prefix + "first", (prefix + long_title).substr(0, THERM_STATUS_MAX),
                                               prefix + "third"}));

  g_flwopt_statuses.clear();
  flwopt_progress_open("Compacting");
  therm_close();
  ASSERT_EQ(compact_unseen(kFlwoptPiece, "unseen.kvp"), 0);
  EXPECT_TRUE(g_flwopt_statuses.empty());
  EXPECT_EQ(flwopt_progress_steps(), steps);
  EXPECT_EQ(flwopt_progress_total(), total);
}

TEST_F(FlwoptTest, CustomButtonStylesTakeTheirImagesAlong) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  add(ndworld_node(kFlwoptPiece, NODE_ROOT), NODE_CALC, "one");
  // The image of custom style 39: a display list in a record of its own.
  pigtest::Writer writer(kFlwoptPiece);
  const pigtest::Bytes image = writer.close();
  ASSERT_FALSE(image.empty());
  const uint16_t image_record = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, image_record), std::string(image.begin(), image.end())), 0);
  ButtonStyle style{};
  style.flags = BUTTON_GRAPHIC;
  style.graphic = image_record;
  // The button table: field 1 the version and last number, field 39 the
  // style.
  std::vector<uint8_t> table = {1, 0, 4, 0, BUTTON_DATA_VERSION, 0, 39, 0, 39, 0, BUTTON_STYLE_SIZE, 0};
  const auto* raw = reinterpret_cast<const uint8_t*>(&style);
  table.insert(table.end(), raw, raw + sizeof style);
  table.insert(table.end(), {0, 0});
  ASSERT_EQ(cllibs_write_slot(kFlwoptPiece, BUTTON_TABLE_SLOT, table.data(), table.size()), 0);
  ButtonInfo info{};
  std::vector<uint8_t> infos = {39, 0, BUTTON_INFO_SIZE, 0};
  const auto* raw_info = reinterpret_cast<const uint8_t*>(&info);
  infos.insert(infos.end(), raw_info, raw_info + sizeof info);
  infos.insert(infos.end(), {0, 0});
  ASSERT_EQ(cllibs_write_slot(kFlwoptPiece, BUTTON_INFO_SLOT, infos.data(), infos.size()), 0);

  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  const RecordKey buttons = ndworld_key(kFlwoptCheck, ndworld_get_slot(kFlwoptCheck, BUTTON_TABLE_SLOT));
  ButtonStyle copied{};
  ASSERT_EQ(fg_get_block(buttons, 39, &copied, sizeof copied), sizeof copied);
  ASSERT_NE(+copied.graphic, 0);
  EXPECT_EQ(rmtest::get(ndworld_key(kFlwoptCheck, copied.graphic)), std::string(image.begin(), image.end()));
}

TEST_F(FlwoptTest, GraphicsCountWithTheBitmapRecordsTheyName) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId display = add(ndworld_node(kFlwoptPiece, NODE_ROOT), NODE_DISPLAY, "picture");
  const pigtest::Bytes bitmap = pigtest::bitmap_record(false);
  const uint16_t bitmap_record = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, bitmap_record), std::string(bitmap.begin(), bitmap.end())), 0);
  const pigtest::Bytes list = pigtest::every_element(false, bitmap_record);
  const uint16_t list_record = record_find_free_number(ndworld_key(kFlwoptPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptPiece, list_record), std::string(list.begin(), list.end())), 0);
  node_set_attr(display, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(list_record));
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_EQ(flwopt_last_plan().media_records, 2);  // the list and its stored bitmap
}

}  // namespace

namespace {

// A record's bytes past its links (response and type areas), as stored.
std::string record_tail(NodeId n) {
  const uint8_t* r = node_get_record(n);
  return std::string(reinterpret_cast<const char*>(r) + NODE_FIXED_SIZE,
                     static_cast<size_t>(node_get_record_size(n, r) - NODE_FIXED_SIZE));
}

}  // namespace

// The counting walk reads the records of a node group together, and the
// size pass and the write pass take each icon's record from that read: an
// icon of any group, met early or late, after free slots or not, and one
// whose next link leads beyond the world, is written with its own record.
TEST_F(FlwoptTest, EveryIconIsWrittenWithItsOwnRecordFromItsGroupsRead) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  std::vector<NodeId> freed;
  for (int32_t i = 0; i < 5; ++i) freed.push_back(node_create(kFlwoptPiece, NODE_CALC, "gone", 0));
  const int32_t types[] = {NODE_CALC, NODE_DISPLAY, NODE_WAIT, NODE_NAVIGATE, NODE_SOUND, NODE_ERASE, NODE_MOVIE};
  std::vector<NodeId> icons;
  NodeId map = add(root, NODE_MAP, "map");
  for (int32_t i = 0; i < 600; ++i) {
    const NodeId n = add(i % 3 == 0 ? root : map, types[i % 7], "icon " + std::to_string(i));
    if (i % 5 == 0) node_set_response_type(n, i % 4 + 1);
    uint8_t area[NODE_MAX_RECORD] = {};
    std::memcpy(area, node_get_record(n), static_cast<size_t>(node_get_record_size(n, node_get_record(n))));
    const int32_t size = node_get_record_size(n, area);
    for (int32_t at = NODE_FIXED_SIZE; at < size; ++at) area[at] = static_cast<uint8_t>(i * 7 + at);
    if (types[i % 7] == NODE_DISPLAY) area[size - 3] = area[size - 2] = 0;  // no graphics record
    if (types[i % 7] == NODE_DISPLAY || types[i % 7] == NODE_MOVIE || types[i % 7] == NODE_SOUND) {
      area[size - NODE_TYPE_AREA_SIZE[types[i % 7]]] = 0;  // no library link
      area[size - NODE_TYPE_AREA_SIZE[types[i % 7]] + 1] = 0;
    }
    ASSERT_EQ(node_write_record(n, area), 0);
    icons.push_back(n);
  }
  for (NodeId n : freed) node_delete(n);
  // The last icon of the map: its next link leads beyond the world.
  const NodeId last = node_get_last_child(map);
  uint8_t image[NODE_MAX_RECORD] = {};
  std::memcpy(image, node_get_record(last), static_cast<size_t>(node_get_record_size(last, node_get_record(last))));
  image[6] = 0xF0;
  image[7] = 0xFF;
  ASSERT_EQ(node_write_record(last, image), 0);

  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  ASSERT_EQ(open(kFlwoptCheck, "c.kvp"), 0);
  for (NodeId n : icons) {
    const NodeId copy = ndworld_node(kFlwoptCheck, new_number(n));
    ASSERT_NE(new_number(n), 0) << ndworld_node_index(n);
    EXPECT_EQ(node_get_type(copy), node_get_type(n)) << ndworld_node_index(n);
    EXPECT_EQ(record_tail(copy), record_tail(n)) << ndworld_node_index(n);
  }
  EXPECT_EQ(node_get_next(ndworld_node(kFlwoptCheck, new_number(last))), 0u);
  ndworld_close(kFlwoptCheck);
  ASSERT_EQ(rmhnd_close_file(kFlwoptCheck), 0);
}

// Cancel is answered by the next icon whatever else waits, and only Cancel
// cancels; the waiting messages are taken either way.
TEST_F(FlwoptTest, OnlyAWaitingCancelCancelsAndEveryMessageIsTaken) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  for (int32_t i = 0; i < 5; ++i) add(root, NODE_CALC, "icon " + std::to_string(i));
  struct Case {
    std::vector<uint32_t> controls;  // commands given to the dialog as it shows
    ErrorCode expected;
  };
  const Case cases[] = {{{}, 0}, {{1}, 0}, {{1, 7, 3}, 0}, {{2}, ERR_USER_CANCELLED}, {{1, 5, 2}, ERR_USER_CANCELLED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls.size());
    thermtest::press_when_shown(c.controls);
    EXPECT_EQ(compact(kFlwoptPiece, "c.kvp"), c.expected);
    EXPECT_FALSE(pmsg_pending());
    EXPECT_FALSE(ndworld_is_open(kFlwoptTarget));
  }
}

// A page that is itself a Framework: the waiting subtrees of its pages'
// perpetual responses land in the middle of all it holds, its entry list
// included (the deferral it opens measures that list too).
TEST_F(FlwoptTest, AFrameworkPageWeighsItsEntryListBeforeItsWaitingSubtreesLand) {
  ASSERT_EQ(create(kFlwoptPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwoptPiece, NODE_ROOT);
  NodeId outer = add(root, NODE_FRAMEWORK, "outer");
  NodeId inner = add(outer, NODE_FRAMEWORK, "inner");
  NodeId entry_map = node_create(kFlwoptPiece, NODE_MAP, "entry", 0);
  ASSERT_EQ(node_link(entry_map, inner, 3), 1);
  std::vector<NodeId> entry;
  for (int32_t i = 0; i < 20; ++i) entry.push_back(add(entry_map, NODE_CALC, "entry" + std::to_string(i)));
  NodeId page = add(inner, NODE_MAP, "page");
  NodeId inter = add(page, NODE_INTERACTION, "menu");
  NodeId r = add_response(inter, "perpetual", true);
  NodeId inside = add(r, NODE_CALC, "inside");
  ASSERT_EQ(compact(kFlwoptPiece, "c.kvp"), 0);
  EXPECT_GT(new_number(inside), new_number(entry[2]));
  EXPECT_LT(new_number(inside), new_number(entry.back()));
}
