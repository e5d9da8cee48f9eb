// What the compaction writer reads of the graphics lists of Display icons:
// each list once (the size pass keeps it for the write pass), lists lying
// end to end on disk in few reads, a list changed and not yet saved from
// the record cache, and lists beyond the memory kept for them read again
// when written. The new file holds every list as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../graphics/pigtest_util.h"
#include "core/ndtest_util.h"
#include "core/readcount_util.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "model/node.h"
#include "piece/flwopt.h"
#include "platform/phostfile.h"

namespace {

constexpr int32_t kFlwoptReadsPiece = 1;
constexpr int32_t kFlwoptReadsTarget = 25;
constexpr int32_t kFlwoptReadsCheck = 6;
constexpr int32_t kIcons = 30;

class FlwoptReadsTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(kFlwoptReadsPiece, "p.kvp"), 0);
    const NodeId root = ndworld_node(kFlwoptReadsPiece, NODE_ROOT);
    for (int32_t i = 0; i < kIcons; ++i) {
      const NodeId icon = node_create(kFlwoptReadsPiece, NODE_DISPLAY, ("picture " + std::to_string(i)).c_str(), 0);
      ASSERT_NE(icon, 0u);
      const NodeId last = node_get_last_child(root);
      ASSERT_EQ(last ? node_link(icon, last, 1) : node_link(icon, root, 2), 1);
      icons_.push_back(icon);
    }
    // The lists one after another: end to end in the file.
    for (int32_t i = 0; i < kIcons; ++i) {
      const std::string list = list_of(i, 0);
      const uint16_t number = record_find_free_number(ndworld_key(kFlwoptReadsPiece, 2));
      ASSERT_EQ(rmtest::put(ndworld_key(kFlwoptReadsPiece, number), list), 0);
      node_set_attr(icons_[static_cast<size_t>(i)], NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(number));
      lists_.push_back(list);
    }
    ASSERT_EQ(ndworld_flush(kFlwoptReadsPiece, 0), 0);
    // One list changed and not saved: the file still has the old one.
    const RecordKey changed = ndworld_key(kFlwoptReadsPiece, node_get_graphics_record(icons_[7]));
    lists_[7] = list_of(7, 1);
    ASSERT_EQ(record_set_write_through(changed, 0), 1);
    ASSERT_EQ(rmtest::put(changed, lists_[7]), 0);
    // Nothing released stays in the cache from one pass to the next.
    rmlru_set_limit(0);
  }
  void TearDown() override {
    ndworld_close_file(kFlwoptReadsCheck);
    WorldTest::TearDown();
  }

  // A list of one rectangle, placed by the icon and the version.
  static std::string list_of(int32_t icon, int32_t version) {
    pigtest::Writer w(kFlwoptReadsPiece);
    pigapi_write_rect(w, Rect{icon, version, icon + 10 * version + 5, 40});
    const pigtest::Bytes bytes = w.close();
    return std::string(bytes.begin(), bytes.end());
  }

  // The reads a compaction (or packaging) of the piece makes.
  int32_t compaction_reads(const std::string& name, uint32_t options = 0) {
    readcount::ReadCount count;
    EXPECT_EQ(write_fresh_file(kFlwoptReadsPiece, name, kFlwoptReadsTarget, options), 0);
    return count.take();
  }

  // Every icon of the compacted file has its list as the source had it.
  void expect_lists(const std::string& name) {
    ASSERT_EQ(open(kFlwoptReadsCheck, name), 0);
    for (size_t i = 0; i < icons_.size(); ++i) {
      const uint16_t number = flwopt_last_plan().new_number.at(ndworld_node_index(icons_[i]));
      const uint16_t record = node_get_graphics_record(ndworld_node(kFlwoptReadsCheck, number));
      EXPECT_EQ(rmtest::get(ndworld_key(kFlwoptReadsCheck, record)), lists_[i]) << "icon " << i;
    }
    ASSERT_EQ(ndworld_close_file(kFlwoptReadsCheck), 0);
  }

  // The reads of a compaction of the same piece without graphics.
  int32_t reads_without_lists(uint32_t options = 0) {
    for (NodeId icon : icons_) node_set_attr(icon, NODE_ATTR_GRAPHICS_RECORD, 0);
    return compaction_reads("none.kvp", options);
  }

  std::vector<NodeId> icons_;
  std::vector<std::string> lists_;
};

// The lists cost the compaction one read for each run of them lying end
// to end in the file; the one waiting in the cache none.
TEST_F(FlwoptReadsTest, EachListIsReadOnceAndListsEndToEndTogether) {
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < icons_.size(); ++i) {
    if (i != 7) positions.push_back(rmtest::entry_of(ndworld_key(kFlwoptReadsPiece, node_get_graphics_record(icons_[i]))).position);
  }
  std::sort(positions.begin(), positions.end());
  int32_t runs = 1;
  for (size_t i = 1; i < positions.size(); ++i) {
    if (positions[i] - positions[i - 1] > static_cast<uint32_t>(RECORD_READ_GAP)) ++runs;
  }
  ASSERT_LE(runs, 2);  // a list or so may go to a hole before the others

  const int32_t reads = compaction_reads("c.kvp");
  expect_lists("c.kvp");
  const int32_t packaging_reads = compaction_reads("p.kvr", FLWOPT_PACKAGE);
  const int32_t baseline = reads_without_lists();
  ASSERT_GT(baseline, 0);
  EXPECT_EQ(reads - baseline, runs);
  EXPECT_EQ(packaging_reads - reads_without_lists(FLWOPT_PACKAGE), runs);
}

// With room for only some of the lists, the others are read again when
// written; the new file is the same.
TEST_F(FlwoptReadsTest, ListsBeyondTheKeptMemoryAreReadAgain) {
  int64_t bytes = 0;
  for (const std::string& list : lists_) bytes += static_cast<int64_t>(list.size());
  mem32_set_budget(static_cast<uint64_t>(bytes) * 2);  // a quarter keeps about half the lists
  const int32_t reads = compaction_reads("c.kvp");
  expect_lists("c.kvp");
  const int32_t baseline = reads_without_lists();
  EXPECT_GT(reads - baseline, kIcons / 3);
  EXPECT_LT(reads - baseline, kIcons - kIcons / 3);
}

// A disk that fails from any read on ends the compaction with its error
// and leaves the source as it was, the list waiting in the cache too; the
// next compaction is whole.
TEST_F(FlwoptReadsTest, AFailingDiskEndsTheCompactionAndLeavesTheSourceWhole) {
  int failures = 0;
  for (int skip = 0; skip < 1000; ++skip) {
    phostfile_inject_error_after(PhostfileOp::kRead, 5, skip, 1000000);
    const ErrorCode error = write_fresh_file(kFlwoptReadsPiece, "c.kvp", kFlwoptReadsTarget, 0);
    phostfile_inject_error(PhostfileOp::kRead, 0, 0);
    if (!error) {
      expect_lists("c.kvp");
      break;
    }
    ++failures;
    for (size_t i = 0; i < icons_.size(); ++i) {
      EXPECT_EQ(rmtest::get(ndworld_key(kFlwoptReadsPiece, node_get_graphics_record(icons_[i]))), lists_[i]) << skip << ", " << i;
    }
  }
  EXPECT_GT(failures, 2);
}

}  // namespace
