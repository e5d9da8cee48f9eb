// The back-pointer lists of a compacted piece: the writer takes the
// references its renumbering walk gathered instead of walking those icons
// again, and the lists and flags must come out as a full rebuild of the
// new file makes them, whatever the renumbering met: an icon whose "holds
// references" flag is stale, references translated to 0 and dropped array
// entries, and an allocation failing on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../model/reftest_util.h"
#include "../script/calctest_util.h"
#include "core/flwopt.h"
#include "core/ndgroup.h"
#include "core/rmhnd.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "script/ev_scan.h"
#include "shell/therm.h"

namespace {

constexpr int32_t kPiece = 1;
constexpr int32_t kTarget = 25;
constexpr int32_t kCopy = 6;
constexpr uint16_t kTagCalc = 1000;
constexpr uint16_t kTagEraseList = 11;
constexpr uint16_t kTagMotionObject = 12;

int g_fail_after = -1;  // armed when the renumbering of references begins

void arm_failure(const char* status) {
  if (g_fail_after >= 0 && std::string(status) == "Updating icon references") {
    pmem_fail_after(g_fail_after);
    g_fail_after = -1;
  }
}

class FlwoptRefsTest : public calctest::CalcWorldTest {
 protected:
  void TearDown() override {
    therm_set_status_observer(nullptr);
    pmem_fail_after(-1);
    g_fail_after = -1;
    rmhnd_close_file(kTarget);
    ndworld_close_file(kCopy);
    CalcWorldTest::TearDown();
  }

  // A new icon, linked first under the root: the icons made later come
  // earlier in the flowline and so take other numbers in the new file.
  NodeId add(int32_t type, const std::string& title) {
    NodeId node = node_create(kPiece, type, title.c_str(), 0);
    EXPECT_NE(node, 0u) << title;
    EXPECT_EQ(node_link_at(node, root_, 2, 1), 1) << title;
    return node;
  }

  static void set_u16s(NodeId icon, uint16_t tag, const std::vector<NodeId>& icons) {
    std::vector<uint8_t> bytes;
    for (NodeId n : icons) {
      const uint32_t index = ndworld_node_index(n);
      for (uint32_t b : {index, index >> 8, 0u, 0u}) bytes.push_back(static_cast<uint8_t>(b));
    }
    ASSERT_EQ(ndgroup_set_prop(icon, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(bkptr_add_icon_refs(icon, nullptr), 1);
  }

  void set_calc(NodeId icon, const std::string& source) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, source.c_str(), &block, &size, 0, '.', ',', &position, &length), 0) << source;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, kTagCalc, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
    ASSERT_EQ(bkptr_add_icon_refs(icon, nullptr), 1);
  }

  // Icons naming each other, a variable and themselves; an icon whose
  // flag says it holds no references though it does; references to an
  // icon outside the flowline, which the renumbering sets to 0 (the erase
  // list loses that entry).
  void build_piece() {
    define({"total"});
    target_ = add(NODE_DISPLAY, "Target");
    NodeId a = add(NODE_CALC, "A");
    set_calc(a, "total := IconID@\"Target\"");
    set_calc(add(NODE_CALC, "B"), "IconID@\"A\" + IconID@\"Target\" + IconID@\"B\"");
    stale_ = add(NODE_CALC, "Stale");
    set_calc(stale_, "IconID@\"Target\" + IconID@\"A\" + total");
    node_set_attr(stale_, NODE_ATTR_HOLDS_REFERENCES, 0);
    const NodeId loose = node_create(kPiece, NODE_CALC, "Loose", 0);
    set_u16s(add(NODE_ERASE, "Eraser"), kTagEraseList, {loose, target_, a});
    set_u16s(add(NODE_MOTION, "Mover"), kTagMotionObject, {loose});
    set_u16s(add(NODE_MOTION, "Mover 2"), kTagMotionObject, {a});
    NodeId go = add(NODE_NAVIGATE, "Go");
    hyperlk_set_target(go, a);
    ASSERT_EQ(bkptr_add_icon_refs(go, nullptr), 1);
  }

  // The lists of the written file, and those a full rebuild of it makes.
  void expect_whole_lists(const std::string& where) {
    ASSERT_EQ(open(kCopy, "c.kvp"), 0) << where;
    const reftest::Lists written = reftest::lists_of_world(kCopy);
    const NodeId target = ndworld_node(kCopy, flwopt_last_plan().new_number.at(ndworld_node_index(target_)));
    EXPECT_TRUE(bkptr_has_list(target)) << where;
    ASSERT_EQ(bkptr_rebuild_world(kCopy), 1) << where;
    EXPECT_TRUE(written == reftest::lists_of_world(kCopy)) << where;
    ASSERT_EQ(ndworld_close_file(kCopy), 0);
  }

  NodeId target_ = 0;
  NodeId stale_ = 0;
};

TEST_F(FlwoptRefsTest, CompactedListsAreThoseOfAFullRebuild) {
  build_piece();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(write_fresh_file(kPiece, "c.kvp", kTarget, 0), 0);
  expect_whole_lists("compacted");
  // The stale flag is put right: the rebuild looked into the icon.
  ASSERT_EQ(open(kCopy, "c.kvp"), 0);
  const NodeId stale = ndworld_node(kCopy, flwopt_last_plan().new_number.at(ndworld_node_index(stale_)));
  EXPECT_EQ(node_get_attr(stale, NODE_ATTR_HOLDS_REFERENCES), 1);
}

// An allocation failing anywhere from the renumbering on: the compaction
// fails, and a retry writes whole lists, or it succeeds with lists that
// are whole all the same.
TEST_F(FlwoptRefsTest, AFailureWhileGatheringLeavesWholeListsOrARetryMakesThem) {
  build_piece();
  ASSERT_FALSE(HasFatalFailure());
  therm_set_status_observer(arm_failure);
  int failed = 0;
  int n = 0;
  for (; n < 5000; ++n) {
    g_fail_after = n;
    const ErrorCode error = write_fresh_file(kPiece, "c.kvp", kTarget, 0);
    MemHandle probe = pmem_alloc(1, 0);  // fails when the failure was never met
    if (!probe) break;
    pmem_free(probe);
    if (error) {
      ++failed;
      g_fail_after = -1;
      ASSERT_EQ(write_fresh_file(kPiece, "c.kvp", kTarget, 0), 0) << "retry after " << n;
    }
    expect_whole_lists("failure after " + std::to_string(n));
    if (HasFatalFailure()) return;
  }
  EXPECT_LT(n, 5000);
  EXPECT_GT(failed, 0);
}

}  // namespace
