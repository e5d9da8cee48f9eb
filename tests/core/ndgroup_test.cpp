// Per-node property lists: the property chunk's offsets after a change,
// reading, locking and copying properties, and chunks damaged in a file.
#include "core/ndgroup.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/nodeprop.h"
#include "core/ve.h"
#include "model/node.h"
#include "platform/phostfile.h"
#include "ndtest_util.h"

namespace {

class NdgroupTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "props.kvp"), 0);
  }
  // The 257 offsets of group 0's property chunk.
  std::vector<uint32_t> offsets() {
    MemHandle chunk = ndgroup_load_chunk(ndworld_node(1, 1));
    const auto* p = static_cast<const uint8_t*>(pmem_address(chunk));
    std::vector<uint32_t> out;
    for (int i = 0; i <= 256; ++i) out.push_back(p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | p[4 * i + 3] << 24);
    return out;
  }
};

TEST_F(NdgroupTest, GrowingAPropertyMovesTheLaterOffsets) {
  std::vector<uint32_t> before = offsets();
  EXPECT_EQ(before[0], 1028u);
  EXPECT_EQ(before[256], 1540u + 8);  // the root's font check flags
  NodeId slot3 = ndworld_node(1, 3);
  ASSERT_EQ(ndgroup_set_prop(slot3, 60, "12345", 5), 0);
  std::vector<uint32_t> after = offsets();
  EXPECT_EQ(after[4] - after[3], 12u);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
  for (int i = 4; i <= 256; ++i) EXPECT_EQ(after[i], before[i] + 10) << i;
  // The chunk's record is written with its used size.
  RecordKey key = ndworld_key(1, ndworld_get_slot(1, ndworld_prop_chunk_slot(0)));
  EXPECT_EQ(record_get_size(key), 1550 + 8);
  ASSERT_EQ(ndgroup_delete_prop(slot3, 60), 0);
  EXPECT_EQ(offsets(), before);
}

TEST_F(NdgroupTest, ReadingProperties) {
  NodeId n = node_create(1, NODE_DISPLAY, "", 0);
  EXPECT_EQ(ndgroup_get_prop_hand(n, 5), 0u);
  EXPECT_EQ(ndgroup_get_prop_long(n, 5), 0u);
  EXPECT_EQ(ndgroup_copy_plist(n) != 0, true);  // an empty list of 2 bytes
  ASSERT_EQ(ndgroup_set_prop(n, 5, "\x01\x02", 2), 0);
  ASSERT_EQ(ndgroup_set_prop(n, 6, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(ndgroup_get_prop_long(n, 5), 0u);  // two bytes: not a long
  EXPECT_EQ(ndgroup_get_prop_long(n, 6), 0x04030201u);
  // Values read in place, and absent tags and nodes.
  uint16_t found_length = 99;
  const uint8_t* found = ndgroup_find_prop(n, 6, &found_length);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(found, found + found_length), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ndgroup_find_prop(n, 7, &found_length), nullptr);
  EXPECT_EQ(found_length, 0);
  found_length = 99;
  EXPECT_EQ(ndgroup_find_prop(ndworld_node(1, 0), 6, &found_length), nullptr);
  EXPECT_EQ(found_length, 0);
  MemHandle h = ndgroup_get_prop_hand(n, 5);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pmem_size(h), 2u);
  pmem_free(h);
  ASSERT_EQ(ndgroup_set_prop_str(n, 7, "text"), 0);
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(n, 7, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(length, 5);
  value[0] = 'T';
  EXPECT_EQ(ndgroup_unlock_prop(n, 7, 1, value), 0);
  EXPECT_EQ(ndgroup_lock_prop(n, 99, &length), nullptr);
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
  char text[8];
  mgroup_get_string(list, size, 7, text, sizeof text);
  EXPECT_STREQ(text, "Text");

  // An absent tag: nothing written.
  RecordKey key = ndworld_key(1, ndworld_get_slot(1, ndworld_prop_chunk_slot(0)));
  ASSERT_EQ(ndworld_save(1, 0), 0);
  EXPECT_EQ(ndgroup_delete_prop(n, 99), 0);
  EXPECT_FALSE(rmhnd_slot(1)->flags & RMHND_MODIFIED);
  (void)key;

  // Copying to a node of another world.
  ASSERT_EQ(create(2, "other.kvp"), 0);
  NodeId target = node_create(2, NODE_DISPLAY, "", 0);
  ASSERT_EQ(ndgroup_copy_props(n, target), 0);
  EXPECT_EQ(ndgroup_get_prop_long(target, 6), 0x04030201u);

  // A callback that changes a value writes the list back.
  ndgroup_enum_props(
      n,
      [](uint16_t tag, uint8_t* v, uint16_t, void*, MgroupControl* control) -> int32_t {
        if (tag == 6) {
          v[0] = 0x7F;
          control->changed = 1;
        }
        return 1;
      },
      nullptr);
  EXPECT_EQ(ndgroup_get_prop_long(n, 6), 0x0403027Fu);
  EXPECT_EQ(ndgroup_put_plist(n, 0), 0);
  EXPECT_EQ(ndgroup_get_prop_long(n, 6), 0u);
}

TEST_F(NdgroupTest, DamagedChunksReadAsEmpty) {
  NodeId n = node_create(1, NODE_DISPLAY, "", 0);
  ASSERT_EQ(ndgroup_set_prop(n, 5, "abcd", 4), 0);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open_store_only(1, "props.kvp"), 0);
  std::string header = rmtest::get(ndworld_key(1, 1));
  uint16_t number = static_cast<uint16_t>(static_cast<uint8_t>(header[2 * 95]) | static_cast<uint8_t>(header[2 * 95 + 1]) << 8);
  std::string chunk = rmtest::get(ndworld_key(1, number));
  // The offset of slot 8 passes the end of the chunk.
  chunk[4 * 8] = '\xFF';
  chunk[4 * 8 + 1] = '\xFF';
  ASSERT_EQ(rmtest::put(ndworld_key(1, number), chunk), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  rmhnd_close_file(1);

  ASSERT_EQ(open(1, "props.kvp"), 0);
  EXPECT_EQ(ndgroup_load_chunk(n), 0u);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(ndgroup_get_prop_long(n, 5), 0u);
  uint32_t size = 0;
  EXPECT_EQ(mgroup_byte_size(ndgroup_get_plist_ptr(n, &size), size), 2u);
  EXPECT_EQ(ndgroup_set_prop(n, 5, "x", 1), ERR_FILE_DAMAGED);
}

// Every reader and writer starts from the node's place: index 0, a group
// beyond the world's groups and a world that is not open have no list
// (even where a chunk holds bytes for index 0), and a chunk not loaded yet
// is loaded by the first read.
TEST_F(NdgroupTest, NodesWithoutAPlaceHaveNoList) {
  const NodeId n = node_create(1, NODE_DISPLAY, "", 0);
  ASSERT_EQ(ndgroup_set_prop(n, 5, "abcd", 4), 0);
  const std::string slot0 = std::string("\x05\x00\x02\x00xy", 6) + std::string(2, '\0');
  MemHandle chunk = ndgroup_load_chunk(n);
  ASSERT_EQ(ve_replace_long_bytes(chunk, 0, slot0.data(), static_cast<int32_t>(slot0.size())), chunk);
  const struct {
    const char* name;
    NodeId node;
  } cases[] = {
      {"index 0", ndworld_node(1, 0)},
      {"group beyond the world's", ndworld_node(1, static_cast<uint32_t>(NDWORLD_GROUPS) * 256 + 3)},
      {"world not open", ndworld_node(5, ndworld_node_index(n))},
      {"world beyond the table", ndworld_node(NDWORLD_COUNT + 1, ndworld_node_index(n))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t length = 99;
    EXPECT_EQ(ndgroup_find_prop(c.node, 5, &length), nullptr);
    EXPECT_EQ(length, 0);
    uint32_t size = 0;
    EXPECT_EQ(mgroup_byte_size(ndgroup_get_plist_ptr(c.node, &size), size), 2u);
    EXPECT_EQ(ndgroup_load_chunk(c.node), 0u);
    EXPECT_EQ(ndgroup_copy_props_without(n, c.node, NODE_PROP_CHUNKS), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ndgroup_copy_props_without(c.node, n, NODE_PROP_CHUNKS), 0);
    EXPECT_EQ(ndgroup_get_prop_long(n, 5), 0x64636261u);
  }
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "props.kvp"), 0);
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(n, 5, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), "abcd");
}

// Copying a list without one tag gives the target exactly what a copy
// followed by deleting the tag gave, whatever the source list holds and
// wherever the tag lies, and moves the later lists the same way.
TEST_F(NdgroupTest, CopyingWithoutATagEqualsACopyAndADelete) {
  ASSERT_EQ(create(2, "fast.kvp"), 0);
  ASSERT_EQ(create(3, "slow.kvp"), 0);
  auto entry = [](uint16_t tag, const std::string& value) {
    std::string e{static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(value.size()),
                  static_cast<char>(value.size() >> 8)};
    e += value;
    if (value.size() % 2) e += '\0';
    return e;
  };
  const std::string end(2, '\0');
  const std::string chunks = entry(NODE_PROP_CHUNKS, "abcde");
  const std::string a = entry(5, "1234"), b = entry(6, "xyz");
  const struct {
    const char* name;
    std::string source;  // raw bytes of the source's element
  } cases[] = {
      {"tag in the middle", a + chunks + b + end},
      {"tag first", chunks + a + end},
      {"tag last", a + b + chunks + end},
      {"tag absent", a + b + end},
      {"tag twice", chunks + a + entry(NODE_PROP_CHUNKS, "zz") + end},
      {"only the tag", chunks + end},
      {"no end tag", a + chunks},
      {"damaged entry before the tag", a + std::string("\x09\x00\x40\x00", 4) + chunks + end},
      {"empty list", end},
      {"no list", ""},
  };
  const std::string before = entry(7, "old") + chunks + end;
  auto set_raw = [](NodeId node, const std::string& bytes) {
    MemHandle chunk = ndgroup_load_chunk(node);
    ASSERT_NE(chunk, 0u);
    ASSERT_EQ(ve_replace_long_bytes(chunk, static_cast<int32_t>(ndworld_node_index(node) & 0xFF), bytes.data(),
                                    static_cast<int32_t>(bytes.size())),
              chunk);
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const NodeId source = ndworld_node(1, 20 + static_cast<uint32_t>(i));
    set_raw(source, cases[i].source);
    for (int32_t world : {2, 3}) set_raw(ndworld_node(world, 10 + static_cast<uint32_t>(i)), before);
    ASSERT_EQ(ndgroup_copy_props_without(source, ndworld_node(2, 10 + static_cast<uint32_t>(i)), NODE_PROP_CHUNKS),
              0);
    const NodeId slow = ndworld_node(3, 10 + static_cast<uint32_t>(i));
    ASSERT_EQ(ndgroup_copy_props(source, slow), 0);
    ASSERT_EQ(ndgroup_delete_prop(slow, NODE_PROP_CHUNKS), 0);
    EXPECT_EQ(ndtest::plist_of(ndworld_node(2, 10 + static_cast<uint32_t>(i))), ndtest::plist_of(slow));
  }
  // Within one chunk.
  ASSERT_EQ(ndgroup_copy_props_without(ndworld_node(1, 20), ndworld_node(1, 40), NODE_PROP_CHUNKS), 0);
  EXPECT_EQ(ndtest::plist_of(ndworld_node(1, 40)), a + b + end);
  // The whole chunks, offsets and later lists included.
  auto chunk_bytes = [](int32_t world) {
    MemHandle chunk = ndgroup_load_chunk(ndworld_node(world, 1));
    const auto* p = static_cast<const char*>(pmem_address(chunk));
    const uint32_t used = static_cast<uint8_t>(p[1024]) | static_cast<uint8_t>(p[1025]) << 8;
    return std::string(p, used);
  };
  EXPECT_EQ(chunk_bytes(2), chunk_bytes(3));
}

// Out of memory at any point: an error and the target's chunk as it was,
// or the copy.
TEST_F(NdgroupTest, CopyingWithoutATagFailsWholly) {
  ASSERT_EQ(create(2, "target.kvp"), 0);
  const NodeId source = ndworld_node(1, 20);
  const std::string value(3000, 'v');
  ASSERT_EQ(ndgroup_set_prop(source, 5, value.data(), 3000), 0);
  ASSERT_EQ(ndgroup_set_prop(source, NODE_PROP_CHUNKS, "ab", 2), 0);
  const NodeId target = ndworld_node(2, 10);
  const std::string expected = ndtest::plist_of(source).substr(0, 3004) + std::string(2, '\0');
  bool copied = false;
  int failures = 0;
  for (int n = 0; n < 20 && !copied; ++n) {
    MemHandle chunk = ndgroup_load_chunk(target);
    const std::string was(static_cast<const char*>(pmem_address(chunk)), pmem_size(chunk));
    pmem_fail_after(n);
    const ErrorCode error = ndgroup_copy_props_without(source, target, NODE_PROP_CHUNKS);
    pmem_fail_after(-1);
    if (error) {
      ++failures;
      EXPECT_EQ(error, ERR_OUT_OF_MEMORY) << n;
      chunk = ndgroup_load_chunk(target);
      EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(chunk)), pmem_size(chunk)), was) << n;
    } else {
      copied = true;
    }
  }
  ASSERT_TRUE(copied);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(ndtest::plist_of(target), expected);
}

// A writer that defers its chunk writes: lists read back at once, the
// chunk record is written once when the mode ends, and a failed write is
// reported, kept noted and written by a retry.
class NdgroupDeferredTest : public NdgroupTest {
 protected:
  void TearDown() override {
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    ndgroup_drop_deferred(1);
    NdgroupTest::TearDown();
  }
  RecordKey chunk_key() { return ndworld_key(1, ndworld_get_slot(1, ndworld_prop_chunk_slot(0))); }
  // Sets a value of its own on each node; the lists expected.
  std::vector<std::string> change(const std::vector<NodeId>& nodes, char fill) {
    std::vector<std::string> lists;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::string value(3 + i, fill);
      EXPECT_EQ(ndgroup_set_prop(nodes[i], 40, value.data(), static_cast<uint32_t>(value.size())), 0);
      lists.push_back(ndtest::plist_of(nodes[i]));
      EXPECT_NE(lists.back().find(value), std::string::npos) << i;  // read at once
    }
    return lists;
  }
  std::vector<NodeId> make_nodes() {
    std::vector<NodeId> nodes;
    for (int i = 0; i < 5; ++i) nodes.push_back(node_create(1, NODE_DISPLAY, "", 0));
    return nodes;
  }
  void expect_lists_after_reopen(const std::vector<NodeId>& nodes, const std::vector<std::string>& lists) {
    ASSERT_EQ(save_and_close(1), 0);
    ASSERT_EQ(open(1, "props.kvp"), 0);
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(ndtest::plist_of(nodes[i]), lists[i]) << i;
  }
};

TEST_F(NdgroupDeferredTest, ChangedChunksAreWrittenOnceWhenTheModeEnds) {
  const std::vector<NodeId> nodes = make_nodes();
  const int32_t stored = record_get_size(chunk_key());
  ndgroup_defer_writes(1);
  const std::vector<std::string> lists = change(nodes, 'a');
  // Nothing written yet: the record keeps its stored length.
  EXPECT_EQ(record_get_size(chunk_key()), stored);
  EXPECT_EQ(ndgroup_deferred_count(1), 1);
  const uint32_t used = offsets()[256];
  EXPECT_GT(used, static_cast<uint32_t>(stored));
  ASSERT_EQ(ndgroup_write_deferred(1), 0);
  EXPECT_EQ(record_get_size(chunk_key()), static_cast<int32_t>(used));
  EXPECT_EQ(ndgroup_deferred_count(1), 0);
  // The mode has ended: the next change is written at once.
  ASSERT_EQ(ndgroup_delete_prop(nodes[0], 40), 0);
  EXPECT_LT(record_get_size(chunk_key()), static_cast<int32_t>(used));
  std::vector<std::string> after = lists;
  after[0] = ndtest::plist_of(nodes[0]);
  expect_lists_after_reopen(nodes, after);
}

TEST_F(NdgroupDeferredTest, AFailedWriteIsReportedAndARetryWritesTheChunk) {
  const std::vector<NodeId> nodes = make_nodes();
  ndgroup_defer_writes(1);
  const std::vector<std::string> lists = change(nodes, 'b');
  phostfile_inject_error(PhostfileOp::kWrite, 112, 1000);
  EXPECT_NE(ndgroup_write_deferred(1), 0);
  phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
  EXPECT_EQ(ndgroup_deferred_count(1), 1);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(ndtest::plist_of(nodes[i]), lists[i]) << i;
  ASSERT_EQ(ndgroup_write_deferred(1), 0);
  EXPECT_EQ(ndgroup_deferred_count(1), 0);
  EXPECT_EQ(record_get_size(chunk_key()), static_cast<int32_t>(offsets()[256]));
  expect_lists_after_reopen(nodes, lists);
}

}  // namespace
