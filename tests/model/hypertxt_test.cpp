// The word index of icon text: index items kept through a real record file,
// items of library-linked icons, damaged index records.
#include "model/hypertxt.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"

namespace {

using Bytes = std::vector<uint8_t>;

void* test_allocate(size_t bytes) { return std::malloc(bytes); }

// The stored word set of the words (each added as given, no stemming).
Bytes word_set(const std::vector<std::string>& words) {
  WordSetBuilder* builder = imidx_new_set(test_allocate, std::free);
  EXPECT_NE(builder, nullptr);
  for (const std::string& w : words) EXPECT_EQ(imidx_add_word(builder, w.c_str()), IMIDX_OK);
  uint8_t* set = nullptr;
  uint16_t length = 0;
  EXPECT_EQ(imidx_finish_set(builder, &set, &length), IMIDX_OK);
  Bytes bytes(set, set + (length ? length : 3));
  std::free(set);
  return bytes;
}

// The item's bytes, or empty (with the module error) when there is none.
Bytes read_item(NodeId icon, int32_t kind) {
  int32_t length = -1;
  MemHandle item = hypertxt_read_index_item(icon, &length, kind);
  if (!item) {
    EXPECT_EQ(length, 0);
    return {};
  }
  const auto* data = static_cast<const uint8_t*>(pmem_address(item));
  Bytes bytes(data, data + length);
  pmem_free(item);
  return bytes;
}

// An item as stored: raised to an even length with a zero pad byte.
Bytes stored(Bytes bytes) {
  if (bytes.size() % 2) bytes.push_back(0);
  return bytes;
}

const Bytes kKeywords = {'a', 'p', 'p', 'l', 'e', 0, 'p', 'e', 'a', 'r', 0};

class HypertxtTest : public ndtest::WorldTest {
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
  NodeId make(int32_t world, int32_t type, const char* title, uint32_t parent = NODE_ROOT, uint32_t slot = 0) {
    NodeId n = node_create(world, type, title, slot);
    EXPECT_NE(n, 0u);
    NodeId p = ndworld_node(world, parent);
    EXPECT_EQ(node_link_at(n, p, 2, node_count_children(p) + 1), 1);
    return n;
  }
  static bool write(NodeId icon, const Bytes& bytes, int32_t kind) {
    return hypertxt_write_index_item(icon, bytes.data(), static_cast<int32_t>(bytes.size()), kind);
  }
};

TEST_F(HypertxtTest, ItemsAreKeptThroughSaveCloseAndOpen) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId first = make(1, NODE_DISPLAY, "First");
  const NodeId far = make(1, NODE_INTERACTION, "Far", NODE_ROOT, 300);  // node group 1
  const NodeId other = make(1, NODE_DISPLAY, "Other");
  const Bytes two = word_set({"hope", "sky"});
  const Bytes one = word_set({"alone"});
  EXPECT_EQ(ndworld_get_slot(1, 96), 0);
  ASSERT_TRUE(write(first, two, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_last_error(), 0);
  ASSERT_TRUE(write(first, kKeywords, HYPERTXT_KIND_KEYWORDS));
  ASSERT_TRUE(write(far, one, HYPERTXT_KIND_WORDS));
  EXPECT_NE(ndworld_get_slot(1, 96), 0);
  EXPECT_NE(ndworld_get_slot(1, 97), 0);
  EXPECT_NE(ndworld_get_slot(1, 100), 0);
  EXPECT_EQ(ndworld_get_slot(1, 101), 0);  // group 1 has no keywords
  // Another item of the same record moves the first one's bytes along.
  ASSERT_TRUE(write(other, one, HYPERTXT_KIND_WORDS));
  ASSERT_TRUE(hypertxt_copy_index_item(first, far, HYPERTXT_KIND_KEYWORDS));
  ASSERT_EQ(save_and_close(1), 0);

  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_WORDS), stored(two));
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(kKeywords));
  EXPECT_EQ(read_item(far, HYPERTXT_KIND_WORDS), stored(one));
  EXPECT_EQ(read_item(far, HYPERTXT_KIND_KEYWORDS), stored(kKeywords));
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_WORDS), static_cast<int32_t>(stored(two).size()));
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12);

  // Cleared items read as missing; their neighbours stay.
  ASSERT_TRUE(hypertxt_clear_index_item(first, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_WORDS), 0);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_WORDS), Bytes{});
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
  // Copying a missing item is no error and leaves the target alone.
  EXPECT_TRUE(hypertxt_copy_index_item(first, other, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_WORDS), Bytes{});
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(kKeywords));
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
}

TEST_F(HypertxtTest, IconsWithoutItemsReadAsMissingAndMakeNoRecord) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId icon = make(1, NODE_DISPLAY, "Plain");
  for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
    EXPECT_EQ(read_item(icon, kind), Bytes{}) << kind;
    EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD) << kind;
    EXPECT_EQ(hypertxt_index_item_length(icon, kind), 0) << kind;
    EXPECT_TRUE(hypertxt_clear_index_item(icon, kind)) << kind;
    EXPECT_EQ(ndworld_get_slot(1, 96 + kind), 0) << kind;
  }
  // An icon of a world that is not open, and a kind that does not exist.
  EXPECT_EQ(read_item(ndworld_node(5, 7), HYPERTXT_KIND_WORDS), Bytes{});
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_FALSE(write(icon, kKeywords, 2));
  EXPECT_EQ(ndworld_get_slot(1, 98), 0);
}

TEST_F(HypertxtTest, AWriteThatRunsOutOfMemoryLeavesTheRecordAsItWas) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId icon = make(1, NODE_DISPLAY, "Icon");
  ASSERT_TRUE(write(icon, kKeywords, HYPERTXT_KIND_KEYWORDS));
  const RecordKey key = ndworld_key(1, ndworld_get_slot(1, 97));
  const std::string before = rmtest::get(key);
  const Bytes longer(4000, 'x');
  bool failed_once = false;
  for (int n = 0; n < 8; ++n) {
    pmem_fail_after(n);
    const bool ok = write(icon, longer, HYPERTXT_KIND_KEYWORDS);
    pmem_fail_after(-1);
    if (ok) break;
    failed_once = true;
    EXPECT_EQ(hypertxt_last_error(), ERR_OUT_OF_MEMORY) << n;
    EXPECT_EQ(rmtest::get(key), before) << n;
  }
  EXPECT_TRUE(failed_once);
  EXPECT_EQ(read_item(icon, HYPERTXT_KIND_KEYWORDS), longer);
}

TEST_F(HypertxtTest, TheWordItemOfALinkedIconIsTheLibraryIcons) {
  ASSERT_EQ(create(9, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  const NodeId pic = make(9, NODE_DISPLAY, "Picture", NODE_LIBRARY_ROOT);
  ASSERT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
  const Bytes library_words = word_set({"library", "text"});
  ASSERT_TRUE(write(pic, library_words, HYPERTXT_KIND_WORDS));
  ASSERT_TRUE(write(pic, kKeywords, HYPERTXT_KIND_KEYWORDS));
  ASSERT_EQ(save_and_close(9), 0);

  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const Bytes own_words = word_set({"own"});
  const Bytes own_keywords = {'m', 'i', 'n', 'e', 0};
  ASSERT_TRUE(write(shown, own_words, HYPERTXT_KIND_WORDS));
  ASSERT_TRUE(write(shown, own_keywords, HYPERTXT_KIND_KEYWORDS));
  rmtest::Spec spec(path("lib.kvl"));
  const int32_t library = clib_open_library_file(spec);
  ASSERT_NE(library, 0);
  ASSERT_EQ(clib_ensure_link_table(1), 1);
  LibraryLink entry{};
  entry.icon = static_cast<int16_t>(ndworld_node_index(cllibs_find_icon_by_link_name(library, NODE_DISPLAY, "Pic")));
  entry.type = NODE_DISPLAY;
  const int32_t link = clib_find_or_add_link(1, &entry, "Pic", library);
  ASSERT_NE(link, 0);
  ndlib_set_link(shown, link);

  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_WORDS), stored(library_words));
  EXPECT_EQ(hypertxt_index_item_length(shown, HYPERTXT_KIND_WORDS), static_cast<int32_t>(stored(library_words).size()));
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_KEYWORDS), stored(own_keywords));
  // Clearing the word item of a linked icon touches neither item.
  EXPECT_TRUE(hypertxt_clear_index_item(shown, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_WORDS), stored(library_words));
  ndlib_set_link(shown, 0);
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_WORDS), stored(own_words));

  // A link whose library is closed has no word item.
  ndlib_set_link(shown, link);
  ASSERT_EQ(clib_close_library(library, 4), 1);
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_WORDS), Bytes{});
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_KEYWORDS), stored(own_keywords));
}

// A record of 256 elements with one word set at slot 7.
Bytes index_record(const Bytes& item) {
  Bytes r(1028, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const Bytes even = stored(item);
  for (uint32_t j = 0; j <= 256; ++j) put32(4 * j, 1028 + (j > 7 ? static_cast<uint32_t>(even.size()) : 0));
  r.insert(r.end(), even.begin(), even.end());
  return r;
}

TEST_F(HypertxtTest, DamagedIndexRecordsAreNeitherReadNorWrittenOver) {
  const Bytes set = word_set({"hope", "sky"});
  struct Case {
    const char* name;
    Bytes record;
    bool sound_table;  // only the word set is damaged
  };
  std::vector<Case> cases;
  Bytes r = index_record(set);
  r[0] = 0x00;  // table size 1024
  cases.push_back({"table size not 257 offsets", r, false});
  r = index_record(set);
  r[4 * 100] = 0xFF;  // offset 100 far beyond those after it
  r[4 * 100 + 1] = 0xFF;
  cases.push_back({"offsets decreasing", r, false});
  r = index_record(set);
  r.resize(r.size() - 10);
  cases.push_back({"last offset past the record", r, false});
  cases.push_back({"record shorter than its table", Bytes(600, 0), false});
  r = index_record(set);
  r[1028] = static_cast<uint8_t>(set.size() + 2);  // the set's length word passes its element
  cases.push_back({"word set longer than its element", r, true});
  r = index_record(set);
  r[1030] = 0x80;  // bitmap form with the coded form's length
  cases.push_back({"word set of a wrong form", r, true});

  for (const Case& c : cases) {
    ASSERT_EQ(create(1, "piece.kvp"), 0) << c.name;
    const NodeId icon = make(1, NODE_DISPLAY, "Icon");
    ASSERT_EQ(ndworld_node_index(icon), 7u) << c.name;
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    const std::string bytes(c.record.begin(), c.record.end());
    ASSERT_EQ(rmtest::put(ndworld_key(1, number), bytes), 0) << c.name;
    ndworld_set_slot(1, 96, number);

    EXPECT_EQ(read_item(icon, HYPERTXT_KIND_WORDS), Bytes{}) << c.name;
    EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(hypertxt_index_item_length(icon, HYPERTXT_KIND_WORDS), 0) << c.name;
    if (!c.sound_table) {
      EXPECT_FALSE(write(icon, set, HYPERTXT_KIND_WORDS)) << c.name;
      EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED) << c.name;
      EXPECT_EQ(rmtest::get(ndworld_key(1, number)), bytes) << c.name;
    } else {
      // A sound table with a damaged set: writing a good set mends it.
      EXPECT_TRUE(write(icon, set, HYPERTXT_KIND_WORDS)) << c.name;
      EXPECT_EQ(read_item(icon, HYPERTXT_KIND_WORDS), stored(set)) << c.name;
    }
    // The rest of the world is untouched, through save, close and open.
    ASSERT_EQ(save_and_close(1), 0) << c.name;
    ASSERT_EQ(open(1, "piece.kvp"), 0) << c.name;
    EXPECT_EQ(node_get_type(icon), NODE_DISPLAY) << c.name;
    if (!c.sound_table) {
      EXPECT_EQ(rmtest::get(ndworld_key(1, number)), bytes) << c.name;
    }
    ASSERT_EQ(ndworld_close_file(1), 0) << c.name;
  }
}

TEST_F(HypertxtTest, ARecordNumberNamingAHeldStructureIsRefused) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId icon = make(1, NODE_DISPLAY, "Icon");
  const uint16_t chunk = ndworld_get_slot(1, ndworld_prop_chunk_slot(0));
  const std::string before = rmtest::get(ndworld_key(1, chunk));
  ndworld_set_slot(1, 97, chunk);
  EXPECT_FALSE(write(icon, kKeywords, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(read_item(icon, HYPERTXT_KIND_KEYWORDS), Bytes{});
  EXPECT_EQ(rmtest::get(ndworld_key(1, chunk)), before);
  ndworld_set_slot(1, 97, 1);  // the header itself
  EXPECT_FALSE(write(icon, kKeywords, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(node_get_type(icon), NODE_DISPLAY);
}

}  // namespace
