// The word index of icon text: index items kept through a real record file,
// items of library-linked icons, damaged index records; word sets built
// from display text and tested by page searches; the ignored-words file;
// index records of the other byte order.
#include "model/hypertxt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../graphics/pigdraw_util.h"
#include "libtest_util.h"
#include "core/fspglue.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "core/rmlru.h"
#include "core/swap.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/sigmorph.h"
#include "platform/phostfile.h"
#include "shell/open.h"

namespace {

using HypertxtBytes = std::vector<uint8_t>;

void* test_allocate(size_t bytes) { return std::malloc(bytes); }

// The stored word set of the words (each added as given, no stemming).
HypertxtBytes word_set(const std::vector<std::string>& words) {
  WordSetBuilder* builder = imidx_new_set(test_allocate, std::free);
  EXPECT_NE(builder, nullptr);
  for (const std::string& w : words) EXPECT_EQ(imidx_add_word(builder, w.c_str()), IMIDX_OK);
  uint8_t* set = nullptr;
  uint16_t length = 0;
  EXPECT_EQ(imidx_finish_set(builder, &set, &length), IMIDX_OK);
  HypertxtBytes bytes(set, set + (length ? length : 3));
  std::free(set);
  return bytes;
}

// The item's bytes, or empty (with the module error) when there is none.
HypertxtBytes read_item(NodeId icon, int32_t kind) {
  int32_t length = -1;
  MemHandle item = hypertxt_read_index_item(icon, &length, kind);
  if (!item) {
    EXPECT_EQ(length, 0);
    return {};
  }
  const auto* data = static_cast<const uint8_t*>(pmem_address(item));
  HypertxtBytes bytes(data, data + length);
  pmem_free(item);
  return bytes;
}

// An item as stored: raised to an even length with a zero pad byte.
HypertxtBytes stored(HypertxtBytes bytes) {
  if (bytes.size() % 2) bytes.push_back(0);
  return bytes;
}

const HypertxtBytes kKeywords = {'a', 'p', 'p', 'l', 'e', 0, 'p', 'e', 'a', 'r', 0};

class HypertxtTest : public libtest::LibraryWorldTest {
 protected:
  using LibraryWorldTest::link_to_pic;
  // Opens the library file lib.kvl and links the icon to its Display icon
  // "Pic"; the library's number.
  int32_t link_to_pic(NodeId icon) {
    const int32_t library = open_library("lib.kvl");
    EXPECT_NE(library, 0);
    link_to_pic(icon, library);
    return library;
  }
  static bool write(NodeId icon, const HypertxtBytes& bytes, int32_t kind) {
    return hypertxt_write_index_item(icon, bytes.data(), static_cast<int32_t>(bytes.size()), kind);
  }
};

TEST_F(HypertxtTest, ItemsAreKeptThroughSaveCloseAndOpen) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId first = make(1, NODE_DISPLAY, "First");
  const NodeId far = make(1, NODE_INTERACTION, "Far", NODE_ROOT, 300);  // node group 1
  const NodeId other = make(1, NODE_DISPLAY, "Other");
  const HypertxtBytes two = word_set({"hope", "sky"});
  const HypertxtBytes one = word_set({"alone"});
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
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_WORDS), HypertxtBytes{});
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
  // Copying a missing item is no error and leaves the target alone.
  EXPECT_TRUE(hypertxt_copy_index_item(first, other, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_WORDS), HypertxtBytes{});
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(kKeywords));
  EXPECT_EQ(read_item(other, HYPERTXT_KIND_WORDS), stored(one));
}

TEST_F(HypertxtTest, IconsWithoutItemsReadAsMissingAndMakeNoRecord) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId icon = make(1, NODE_DISPLAY, "Plain");
  for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
    EXPECT_EQ(read_item(icon, kind), HypertxtBytes{}) << kind;
    EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD) << kind;
    EXPECT_EQ(hypertxt_index_item_length(icon, kind), 0) << kind;
    EXPECT_TRUE(hypertxt_clear_index_item(icon, kind)) << kind;
    EXPECT_EQ(ndworld_get_slot(1, 96 + kind), 0) << kind;
  }
  // An icon of a world that is not open, and a kind that does not exist.
  EXPECT_EQ(read_item(ndworld_node(5, 7), HYPERTXT_KIND_WORDS), HypertxtBytes{});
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
  const HypertxtBytes longer(4000, 'x');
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
  const HypertxtBytes library_words = word_set({"library", "text"});
  ASSERT_TRUE(write(pic, library_words, HYPERTXT_KIND_WORDS));
  ASSERT_TRUE(write(pic, kKeywords, HYPERTXT_KIND_KEYWORDS));
  ASSERT_EQ(save_and_close(9), 0);

  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const HypertxtBytes own_words = word_set({"own"});
  const HypertxtBytes own_keywords = {'m', 'i', 'n', 'e', 0};
  ASSERT_TRUE(write(shown, own_words, HYPERTXT_KIND_WORDS));
  ASSERT_TRUE(write(shown, own_keywords, HYPERTXT_KIND_KEYWORDS));
  const int32_t library = link_to_pic(shown);
  ASSERT_NE(library, 0);
  const int32_t link = ndlib_get_link(shown);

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
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_WORDS), HypertxtBytes{});
  EXPECT_EQ(hypertxt_last_error(), ERR_MISSING_RECORD);
  EXPECT_EQ(read_item(shown, HYPERTXT_KIND_KEYWORDS), stored(own_keywords));
}

// A record of 256 elements with one word set at slot 7.
HypertxtBytes index_record(const HypertxtBytes& item) {
  HypertxtBytes r(1028, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const HypertxtBytes even = stored(item);
  for (uint32_t j = 0; j <= 256; ++j) put32(4 * j, 1028 + (j > 7 ? static_cast<uint32_t>(even.size()) : 0));
  r.insert(r.end(), even.begin(), even.end());
  return r;
}

TEST_F(HypertxtTest, DamagedIndexRecordsAreNeitherReadNorWrittenOver) {
  const HypertxtBytes set = word_set({"hope", "sky"});
  struct Case {
    const char* name;
    HypertxtBytes record;
    bool sound_table;  // only the word set is damaged
  };
  std::vector<Case> cases;
  HypertxtBytes r = index_record(set);
  r[0] = 0x00;  // table size 1024
  cases.push_back({"table size not 257 offsets", r, false});
  r = index_record(set);
  r[4 * 100] = 0xFF;  // offset 100 far beyond those after it
  r[4 * 100 + 1] = 0xFF;
  cases.push_back({"offsets decreasing", r, false});
  r = index_record(set);
  r.resize(r.size() - 10);
  cases.push_back({"last offset past the record", r, false});
  cases.push_back({"record shorter than its table", HypertxtBytes(600, 0), false});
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

    EXPECT_EQ(read_item(icon, HYPERTXT_KIND_WORDS), HypertxtBytes{}) << c.name;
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
  EXPECT_EQ(read_item(icon, HYPERTXT_KIND_KEYWORDS), HypertxtBytes{});
  EXPECT_EQ(rmtest::get(ndworld_key(1, chunk)), before);
  ndworld_set_slot(1, 97, 1);  // the header itself
  EXPECT_FALSE(write(icon, kKeywords, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(node_get_type(icon), NODE_DISPLAY);
}


// A group's items at once are its icons' items one by one: lengths, the
// items' bytes in slot order, a word set that is not whole (-1, and
// damaged alone), and the errors every icon of the group gets.
TEST_F(HypertxtTest, AGroupsItemsAreItsIconsItemsOneByOne) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  const HypertxtBytes set = word_set({"hope", "sky"});
  const HypertxtBytes odd = {'o', 'd', 'd'};
  std::vector<NodeId> icons;
  for (int i = 0; i < 8; ++i) icons.push_back(make(1, NODE_DISPLAY, "Icon"));
  const NodeId far = make(1, NODE_DISPLAY, "Far", NODE_ROOT, 300);  // group 1
  for (size_t i = 0; i < icons.size(); ++i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(write(icons[i], set, HYPERTXT_KIND_WORDS));
    }
    if (i % 2 == 0) {
      ASSERT_TRUE(write(icons[i], i % 4 ? odd : kKeywords, HYPERTXT_KIND_KEYWORDS));
    }
  }
  ASSERT_TRUE(write(ndworld_node(1, NODE_ROOT), word_set({"the"}), HYPERTXT_KIND_WORDS));  // slot 1
  ASSERT_TRUE(write(far, kKeywords, HYPERTXT_KIND_KEYWORDS));
  // The last word set made too long for its element.
  const RecordKey words = ndworld_key(1, ndworld_get_slot(1, 96));
  std::string bytes = rmtest::get(words);
  bytes[bytes.size() - stored(set).size()] = static_cast<char>(set.size() + 2);
  ASSERT_EQ(rmtest::put(words, bytes), 0);

  // As read one by one, then all at once (the checks kept or not).
  for (bool kept : {false, true}) {
    hypertxt_keep_checks(kept);
    for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
      SCOPED_TRACE(std::to_string(kind) + (kept ? " kept" : ""));
      int32_t one_by_one[256] = {};
      HypertxtBytes items;
      for (uint32_t slot = 1; slot < 256; ++slot) {
        const NodeId icon = ndworld_node(1, slot);
        one_by_one[slot] = hypertxt_index_item_length(icon, kind);
        if (hypertxt_last_error() == ERR_FILE_DAMAGED) one_by_one[slot] = -1;
        const HypertxtBytes item = read_item(icon, kind);
        items.insert(items.end(), item.begin(), item.end());
      }
      int32_t lengths[256];
      std::vector<uint8_t> got = {1, 2, 3};
      EXPECT_EQ(hypertxt_group_item_lengths(1, 0, kind, lengths, &got), 0);
      EXPECT_EQ(hypertxt_last_error(), 0);
      for (uint32_t slot = 0; slot < 256; ++slot) EXPECT_EQ(lengths[slot], one_by_one[slot]) << slot;
      EXPECT_EQ(std::count(lengths, lengths + 256, -1), kind == HYPERTXT_KIND_WORDS ? 1 : 0);
      EXPECT_EQ(got, items);
      EXPECT_EQ(hypertxt_group_item_lengths(1, 0, kind, lengths, nullptr), 0);
      for (uint32_t slot = 0; slot < 256; ++slot) EXPECT_EQ(lengths[slot], one_by_one[slot]) << slot;
    }
  }
  hypertxt_keep_checks(false);
  int32_t lengths[256];
  EXPECT_EQ(hypertxt_group_item_lengths(1, 1, HYPERTXT_KIND_KEYWORDS, lengths, nullptr), 0);
  EXPECT_EQ(lengths[300 - 256], 12);

  // Errors for the whole group: every length 0, no item.
  const uint16_t chunk = ndworld_get_slot(1, ndworld_prop_chunk_slot(0));
  struct Case {
    const char* name;
    int32_t world, group, kind;
    void (*change)(uint16_t chunk);
    ErrorCode error;
  };
  const Case cases[] = {
      {"no record in the group", 1, 1, HYPERTXT_KIND_WORDS, nullptr, ERR_MISSING_RECORD},
      {"a world not open", 5, 0, HYPERTXT_KIND_WORDS, nullptr, ERR_MISSING_RECORD},
      {"a group past the last", 1, NDWORLD_GROUPS, HYPERTXT_KIND_KEYWORDS, nullptr, ERR_MISSING_RECORD},
      {"a kind that does not exist", 1, 0, 2, nullptr, ERR_MISSING_RECORD},
      {"a damaged table", 1, 0, HYPERTXT_KIND_KEYWORDS, [](uint16_t) {
         const RecordKey key = ndworld_key(1, ndworld_get_slot(1, 97));
         std::string damaged = rmtest::get(key);
         damaged[4 * 8] = '\xFF';
         damaged[4 * 8 + 1] = '\xFF';
         ASSERT_EQ(rmtest::put(key, damaged), 0);
       }, ERR_FILE_DAMAGED},
      {"a record the world holds", 1, 0, HYPERTXT_KIND_KEYWORDS, [](uint16_t held) { ndworld_set_slot(1, 97, held); },
       ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    if (c.change) c.change(chunk);
    std::fill(std::begin(lengths), std::end(lengths), 7);
    std::vector<uint8_t> got = {1};
    EXPECT_EQ(hypertxt_group_item_lengths(c.world, c.group, c.kind, lengths, &got), c.error) << c.name;
    EXPECT_EQ(hypertxt_last_error(), c.error) << c.name;
    EXPECT_EQ(std::count(std::begin(lengths), std::end(lengths), 0), 256) << c.name;
    EXPECT_TRUE(got.empty()) << c.name;
  }
}


// A writer that defers its index writes (the compaction into a new file):
// items read back at once, each group record is written once when the mode
// ends, a failed write is kept for a retry, and dropping the mode leaves
// the records as they were stored.
class HypertxtDeferredTest : public HypertxtTest {
 protected:
  void TearDown() override {
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    hypertxt_drop_deferred(1);
    hypertxt_keep_checks(false);
    HypertxtTest::TearDown();
  }
  RecordKey record_key(int32_t slot) { return ndworld_key(1, ndworld_get_slot(1, slot)); }
  void SetUpIcons() {
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    first = make(1, NODE_DISPLAY, "First");
    second = make(1, NODE_DISPLAY, "Second");
    far = make(1, NODE_DISPLAY, "Far", NODE_ROOT, 300);  // node group 1
    ASSERT_TRUE(write(first, kKeywords, HYPERTXT_KIND_KEYWORDS));
  }
  // Items written and copied while deferring; every item then as expected.
  void write_items() {
    ASSERT_TRUE(write(second, one, HYPERTXT_KIND_KEYWORDS));
    ASSERT_TRUE(write(first, two, HYPERTXT_KIND_KEYWORDS));
    ASSERT_TRUE(hypertxt_copy_index_item(second, far, HYPERTXT_KIND_KEYWORDS));  // a new record: written at once
    ASSERT_TRUE(hypertxt_copy_index_item(first, second, HYPERTXT_KIND_KEYWORDS));
    expect_items();
  }
  void expect_items() {
    EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(two));
    EXPECT_EQ(read_item(second, HYPERTXT_KIND_KEYWORDS), stored(two));
    EXPECT_EQ(read_item(far, HYPERTXT_KIND_KEYWORDS), stored(one));
    EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), static_cast<int32_t>(stored(two).size()));
  }
  void expect_items_after_reopen() {
    ASSERT_EQ(save_and_close(1), 0);
    ASSERT_EQ(open(1, "piece.kvp"), 0);
    expect_items();
  }
  NodeId first = 0, second = 0, far = 0;
  const HypertxtBytes one = {'o', 'n', 'e', 0};
  const HypertxtBytes two = {'t', 'w', 'o', 0, 'm', 'o', 'r', 'e', 0};
};

TEST_F(HypertxtDeferredTest, EachRecordIsWrittenOnceWhenTheModeEnds) {
  SetUpIcons();
  const RecordKey key = record_key(97);
  const std::string before = rmtest::get(key);
  hypertxt_defer_writes(1);
  write_items();
  EXPECT_EQ(rmtest::get(key), before);  // not written yet
  EXPECT_EQ(hypertxt_deferred_count(1), 1);
  ASSERT_EQ(hypertxt_write_deferred(1), 0);
  EXPECT_EQ(hypertxt_deferred_count(1), 0);
  EXPECT_NE(rmtest::get(key), before);
  expect_items();
  // The mode has ended: the next item is written at once.
  const std::string written = rmtest::get(key);
  ASSERT_TRUE(write(second, two, HYPERTXT_KIND_KEYWORDS));
  ASSERT_TRUE(hypertxt_clear_index_item(first, HYPERTXT_KIND_KEYWORDS));
  EXPECT_NE(rmtest::get(key), written);
  ASSERT_TRUE(write(first, two, HYPERTXT_KIND_KEYWORDS));
  expect_items_after_reopen();
}

TEST_F(HypertxtDeferredTest, AFailedWriteIsReportedAndARetryWritesTheRecord) {
  SetUpIcons();
  hypertxt_defer_writes(1);
  write_items();
  phostfile_inject_error(PhostfileOp::kWrite, 112, 1000);
  EXPECT_NE(hypertxt_write_deferred(1), 0);
  phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
  EXPECT_EQ(hypertxt_deferred_count(1), 1);
  expect_items();
  ASSERT_EQ(hypertxt_write_deferred(1), 0);
  EXPECT_EQ(hypertxt_deferred_count(1), 0);
  expect_items_after_reopen();
}

TEST_F(HypertxtDeferredTest, DroppingTheModeLeavesTheStoredRecords) {
  SetUpIcons();
  const RecordKey key = record_key(97);
  const std::string before = rmtest::get(key);
  hypertxt_defer_writes(1);
  write_items();
  hypertxt_drop_deferred(1);
  EXPECT_EQ(rmtest::get(key), before);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(kKeywords));
  EXPECT_EQ(read_item(second, HYPERTXT_KIND_KEYWORDS), HypertxtBytes{});
  EXPECT_EQ(read_item(far, HYPERTXT_KIND_KEYWORDS), stored(one));  // its new record was written
}

// Items stored while deferring make the record that storing them one at a
// time makes, in whatever order they come: in slot order (appended at the
// used end), out of it, replacing an item, emptying one, an item copied
// from the record itself; and an allocation failing at any point leaves
// every item as it was.
TEST_F(HypertxtDeferredTest, DeferredItemsMakeTheRecordThatItemsOneAtATimeMake) {
  struct Step {
    size_t to;
    HypertxtBytes item;        // stored; empty with copy_from < 0: the item emptied
    int copy_from = -1;  // else the item copied from this icon
  };
  const HypertxtBytes big(3000, 'b');
  const HypertxtBytes odd = {'o', 'd', 'd'};
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"in slot order", {{0, one}, {1, two}, {2, big}, {3, odd}, {4, one}}},
      {"out of slot order", {{4, one}, {2, big}, {3, odd}, {0, two}}},
      {"replacing and emptying", {{1, one}, {2, big}, {1, big}, {3, odd}, {2, {}}, {4, two}, {3, one}}},
      {"copied from the record", {{1, big}, {2, {}, 1}, {3, odd}, {4, {}, 2}, {0, {}, 3}}},
  };
  auto run = [&](const std::vector<Step>& steps, bool defer, std::string* record) {
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    std::vector<NodeId> icons;
    for (int i = 0; i < 5; ++i) icons.push_back(make(1, NODE_DISPLAY, "Icon"));
    ASSERT_TRUE(write(icons[0], kKeywords, HYPERTXT_KIND_KEYWORDS));
    if (defer) hypertxt_defer_writes(1);
    for (const Step& step : steps) {
      if (step.copy_from >= 0) {
        ASSERT_TRUE(hypertxt_copy_index_item(icons[static_cast<size_t>(step.copy_from)], icons[step.to],
                                             HYPERTXT_KIND_KEYWORDS));
      } else {
        ASSERT_TRUE(write(icons[step.to], step.item, HYPERTXT_KIND_KEYWORDS));
      }
    }
    if (defer) {
      ASSERT_EQ(hypertxt_write_deferred(1), 0);
    }
    *record = rmtest::get(ndworld_key(1, ndworld_get_slot(1, 97)));
    ASSERT_EQ(ndworld_close_file(1), 0);
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    std::string one_at_a_time, deferred;
    run(steps, false, &one_at_a_time);
    run(steps, true, &deferred);
    EXPECT_EQ(deferred, one_at_a_time);
  }

  // A failing allocation while deferring: the items stay as they were.
  SetUpIcons();
  hypertxt_defer_writes(1);
  ASSERT_TRUE(write(second, one, HYPERTXT_KIND_KEYWORDS));  // the copy is made
  const NodeId later = ndworld_node(1, ndworld_node_index(second) + 5);  // appended at the used end
  const HypertxtBytes longer(40000, 'x');
  bool failed_once = false;
  for (int n = 0; n < 8; ++n) {
    pmem_fail_after(n);
    const bool ok = write(later, longer, HYPERTXT_KIND_KEYWORDS);
    pmem_fail_after(-1);
    if (ok) break;
    failed_once = true;
    EXPECT_EQ(hypertxt_last_error(), ERR_OUT_OF_MEMORY) << n;
    EXPECT_EQ(read_item(later, HYPERTXT_KIND_KEYWORDS), HypertxtBytes{}) << n;
    EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), stored(kKeywords)) << n;
    EXPECT_EQ(read_item(second, HYPERTXT_KIND_KEYWORDS), one) << n;
  }
  EXPECT_TRUE(failed_once);
  ASSERT_EQ(hypertxt_write_deferred(1), 0);
  EXPECT_EQ(read_item(later, HYPERTXT_KIND_KEYWORDS), longer);
  EXPECT_EQ(read_item(second, HYPERTXT_KIND_KEYWORDS), one);
}

// Kept checks serve only a record as it was checked: one rewritten, or
// replaced by damaged bytes, is read and checked anew.
TEST_F(HypertxtDeferredTest, KeptChecksFollowARewrittenOrDamagedRecord) {
  SetUpIcons();
  hypertxt_keep_checks(true);
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12);
  ASSERT_TRUE(write(second, two, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12);
  EXPECT_EQ(hypertxt_index_item_length(second, HYPERTXT_KIND_KEYWORDS), static_cast<int32_t>(stored(two).size()));
  const RecordKey key = record_key(97);
  std::string damaged = rmtest::get(key);
  damaged[4 * 8] = '\xFF';  // offset 8 far beyond those after it
  damaged[4 * 8 + 1] = '\xFF';
  ASSERT_EQ(rmtest::put(key, damaged), 0);
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 0);
  EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED);
}

// Writing an item leaves its record locked by nobody, in the write pass of
// a deferring world as well: it can leave the cache like any other record.
TEST_F(HypertxtDeferredTest, WrittenRecordsAreNotLeftLocked) {
  SetUpIcons();
  EXPECT_EQ(record_lock_count(record_key(97)), 0);
  hypertxt_defer_writes(1);
  write_items();
  ASSERT_EQ(hypertxt_write_deferred(1), 0);
  EXPECT_EQ(record_lock_count(record_key(97)), 0);
  EXPECT_EQ(record_lock_count(ndworld_key(1, ndworld_get_slot(1, 96 + 4 + 1))), 0);  // group 1's, made anew
  expect_items_after_reopen();
}

// A record the header names for another structure as well is refused as
// soon as the world holds it, even right after an item was read from it.
TEST_F(HypertxtDeferredTest, KeptChecksRefuseARecordThatBecomesHeld) {
  SetUpIcons();
  ASSERT_EQ(ndlib_new_link_table(1), 1);
  hypertxt_keep_checks(true);
  const RecordKey key = record_key(97);
  const std::string before = rmtest::get(key);
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12);
  ndworld_set_slot(1, NDWORLD_SLOT_LINK_HEAP, rmfmt_key_number(key));
  ASSERT_EQ(ndlib_load_link_heap(1), 1);  // the world now holds the record
  EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 0);
  EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(read_item(first, HYPERTXT_KIND_KEYWORDS), HypertxtBytes{});
  EXPECT_FALSE(write(second, one, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(hypertxt_last_error(), ERR_FILE_DAMAGED);
  EXPECT_FALSE(hypertxt_copy_index_item(first, far, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(rmtest::get(key), before);
}

// Between two items of one record, whatever happened to it, each item is
// read from the record as it is now.
TEST_F(HypertxtDeferredTest, KeptChecksFollowEveryChangeOfTheRecord) {
  struct Case {
    const char* name;
    void (*change)(RecordKey key, NodeId icon);
    int32_t second_length;  // of the second icon's item afterwards
  };
  const Case cases[] = {
      {"dropped from the cache", [](RecordKey key, NodeId) { rmlru_drop_record(key); }, 4},
      {"released by every holder", [](RecordKey key, NodeId) {
         ASSERT_NE(record_load(key), 0u);
         record_release(key, 1);
       }, 4},
      {"resized by a longer item", [](RecordKey, NodeId icon) {
         const HypertxtBytes longer(40, 'x');
         ASSERT_TRUE(write(icon, longer, HYPERTXT_KIND_KEYWORDS));
       }, 40},
      {"rewritten at the same length", [](RecordKey key, NodeId) {
         std::string bytes = rmtest::get(key);
         bytes[bytes.size() - 2] = 'X';
         ASSERT_EQ(rmtest::put(key, bytes), 0);
       }, 4},
      {"rewritten with its table damaged", [](RecordKey key, NodeId) {
         std::string bytes = rmtest::get(key);
         bytes[4 * 8] = '\xFF';
         bytes[4 * 8 + 1] = '\xFF';
         ASSERT_EQ(rmtest::put(key, bytes), 0);
       }, 0},
      {"deleted", [](RecordKey key, NodeId) { record_delete(key); }, 0},
  };
  for (const Case& c : cases) {
    SetUpIcons();
    ASSERT_TRUE(write(second, one, HYPERTXT_KIND_KEYWORDS)) << c.name;
    hypertxt_keep_checks(true);
    const RecordKey key = record_key(97);
    EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12) << c.name;
    EXPECT_EQ(hypertxt_index_item_length(second, HYPERTXT_KIND_KEYWORDS), 4) << c.name;
    c.change(key, second);
    EXPECT_EQ(hypertxt_index_item_length(second, HYPERTXT_KIND_KEYWORDS), c.second_length) << c.name;
    if (c.second_length == 0) {
      EXPECT_NE(hypertxt_last_error(), 0) << c.name;
    } else {
      EXPECT_EQ(hypertxt_index_item_length(first, HYPERTXT_KIND_KEYWORDS), 12) << c.name;
      ASSERT_TRUE(hypertxt_copy_index_item(second, far, HYPERTXT_KIND_KEYWORDS)) << c.name;
      EXPECT_EQ(read_item(far, HYPERTXT_KIND_KEYWORDS), read_item(second, HYPERTXT_KIND_KEYWORDS)) << c.name;
    }
    hypertxt_keep_checks(false);
    ASSERT_EQ(ndworld_close_file(1), 0) << c.name;
  }
}

// Pieces with display text: world 1 is the current piece, whose folder holds
// the ignored-words file when a test writes one.
class HypertxtIndexTest : public HypertxtTest {
 protected:
  void SetUp() override {
    HypertxtTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    PieceRecord* piece = open_current_piece();
    rmtest::Spec spec(path("piece.kvp"));
    piece->spec = fspglue_copy_spec(spec);
    piece->file_number = 1;
    piece->opened = 1;
  }
  void TearDown() override {
    PieceRecord* piece = open_current_piece();
    if (piece->spec) fspglue_free_spec(piece->spec);
    *piece = PieceRecord{};
    HypertxtTest::TearDown();
  }
  // A Display icon showing one text object per text.
  NodeId display(const std::vector<std::string>& texts, int32_t world = 1, int32_t type = NODE_DISPLAY,
                 uint32_t parent = NODE_ROOT) {
    const NodeId icon = make(world, type, "Page", parent);
    show(icon, texts);
    return icon;
  }
  static void show(NodeId icon, const std::vector<std::string>& texts) {
    pigtest::Writer w;
    for (const std::string& text : texts) {
      const Rect r{0, 0, 200, 20};
      HypertxtBytes block = pigdrawtest::text_block(r, text);
      MemHandle h = pigtest::handle_of(block);
      EXPECT_EQ(pigapi_write_text(w, r, h, static_cast<int32_t>(block.size())), PIG_OK);
      pmem_free(h);
    }
    pigapi_set_mode(w, 4);
    pigapi_write_rect(w, Rect{0, 30, 10, 40});  // a shape between texts is stepped over
    const HypertxtBytes list = w.close();
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_NE(number, 0);
    ASSERT_EQ(rmtest::put(ndworld_key(ndworld_node_world(icon), number), std::string(list.begin(), list.end())), 0);
  }
  void write_ignored(const std::string& text, const std::string& name = "Ignored.txt") {
    rmtest::write_file(path(name), HypertxtBytes(text.begin(), text.end()));
  }
  // The answer of a fresh indexer.
  static int32_t query(NodeId icon, const std::string& text) {
    TextIndexer* indexer = hypertxt_new_indexer(icon);
    EXPECT_NE(indexer, nullptr);
    const int32_t answer = hypertxt_query_icon(indexer, icon, text.c_str(), 0);
    hypertxt_free_indexer(indexer, 0);
    return answer;
  }
  // The set the ignored-words file of these words gives.
  static HypertxtBytes ignored_set(const std::vector<std::string>& words) {
    std::vector<std::string> stems;
    for (const std::string& w : words) {
      char stem[80];
      sigmorph_stem(stem, sizeof stem, w.c_str());
      stems.push_back(stem);
    }
    return stored(word_set(stems));
  }
  static uint32_t key_count(const HypertxtBytes& set) { return (set[2] & 0x7Fu) << 16 | set[3] << 8 | set[4]; }
};

const std::string k63(63, 'q');
const std::string k64(64, 'z');

TEST_F(HypertxtIndexTest, DisplayTextIsIndexedAndSearched) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    uint16_t set_length;  // the stored set's length word
    uint32_t keys;
    std::vector<std::pair<std::string, int32_t>> queries;
  };
  const std::vector<Case> cases = {
      {"no text", {}, 0, 0, {{"sky", -1}, {"...", 1}, {"", 1}}},
      {"only punctuation", {"-- !? --"}, 0, 0, {{"sky", -1}, {", ;", 1}}},
      {"one word", {"Sky"}, 62509, 1, {{"sky", 1}, {"SKY!", 1}, {"skies", 1}, {"sky sea", -1}}},
      {"shared stem", {"hopes", "hoped."}, 62509, 1, {{"hope", 1}, {"hoping", 1}, {"hoped hopes", 1}}},
      {"two words", {"blue sky"}, 31266, 2, {{"sky blue", 1}, {"blue", 1}, {"blue sea", -1}, {"sea blue", -1}}},
      {"punctuation splits, the apostrophe does not",
       {"don't,stop.here(now)"},
       15649,
       4,
       {{"don't", 1}, {"don", -1}, {"stop here now", 1}}},
      {"words of 64 characters are dropped",
       {k63 + " " + k64 + " sky"},
       31266,
       2,
       {{k63, 1}, {k64, 1}, {k64 + " sea", -1}, {k63 + "q", 1}, {"sky " + k64, 1}}},
  };
  for (const Case& c : cases) {
    const NodeId icon = display(c.texts);
    EXPECT_EQ(query(icon, "sky"), 0) << c.name << ": no set yet";
    hypertxt_reindex_icon(icon);
    const HypertxtBytes set = read_item(icon, HYPERTXT_KIND_WORDS);
    ASSERT_GE(set.size(), 3u) << c.name;
    EXPECT_EQ(imidx_set_size(set.data()), c.set_length) << c.name;
    if (c.keys) {
      EXPECT_EQ(key_count(set), c.keys) << c.name;
    }
    for (const auto& [text, answer] : c.queries) EXPECT_EQ(query(icon, text), answer) << c.name << ": " << text;
  }
}

TEST_F(HypertxtIndexTest, AWordOf64CharactersIsNeitherAddedNorLookedUp) {
  const NodeId icon = make(1, NODE_DISPLAY, "Page");
  TextIndexer* indexer = hypertxt_new_indexer(icon);
  ASSERT_NE(indexer, nullptr);
  EXPECT_EQ(hypertxt_add_word(indexer, icon, k64.c_str()), 1);
  EXPECT_EQ(hypertxt_add_word(indexer, icon, k63.c_str()), 1);
  hypertxt_free_indexer(indexer, 0);
  const HypertxtBytes set = read_item(icon, HYPERTXT_KIND_WORDS);
  ASSERT_EQ(set.size(), 62510u);
  EXPECT_EQ(key_count(set), 1u);
  char stem[80];
  sigmorph_stem(stem, sizeof stem, k63.c_str());
  EXPECT_EQ(imidx_contains_word(set.data(), stem), IMIDX_PRESENT);
}

TEST_F(HypertxtIndexTest, IgnoredWordsAreNotIndexedAndAWholeIgnoredQueryFails) {
  write_ignored("the\r\nOf\tand  ");
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  const NodeId icon = display({"The colour of the sky", "AND"});
  hypertxt_reindex_icon(icon);
  const HypertxtBytes set = read_item(icon, HYPERTXT_KIND_WORDS);
  ASSERT_GE(set.size(), 5u);
  EXPECT_EQ(key_count(set), 2u);  // colour, sky
  for (const char* word : {"the", "of", "and"}) EXPECT_EQ(imidx_contains_word(set.data(), word), IMIDX_ABSENT) << word;
  EXPECT_EQ(query(icon, "colour sky"), 1);
  EXPECT_EQ(query(icon, "the"), -1);
  EXPECT_EQ(query(icon, "THE"), -1);
  EXPECT_EQ(query(icon, "sky of"), -1);  // an ignored word among others is looked up

  // An icon indexed before the word was ignored holds it; the word alone
  // still finds nothing.
  const NodeId older = display({"an older sky"});
  hypertxt_reindex_icon(older);
  write_ignored("the of and an");
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_EQ(query(older, "an"), -1);
  EXPECT_EQ(query(older, "sky an"), 1);
  EXPECT_EQ(query(older, "older"), 1);
}

TEST_F(HypertxtIndexTest, TheFileRulesOutWordsThatOnlyShareAKeyWithTheIgnoredSet) {
  // The stored ignored set holds "sky" but the file does not list it: "sky"
  // is a collision and is indexed; "the" is listed and is not.
  write_ignored("the");
  ASSERT_TRUE(write(ndworld_node(1, NODE_ROOT), word_set({"the", "sky"}), HYPERTXT_KIND_WORDS));
  const NodeId icon = display({"the sky"});
  hypertxt_reindex_icon(icon);
  const HypertxtBytes set = read_item(icon, HYPERTXT_KIND_WORDS);
  ASSERT_EQ(set.size(), 62510u);
  EXPECT_EQ(imidx_contains_word(set.data(), "sky"), IMIDX_PRESENT);
  EXPECT_EQ(imidx_contains_word(set.data(), "the"), IMIDX_ABSENT);
  // Without the file the stored set alone decides.
  std::filesystem::remove(path("Ignored.txt"));
  hypertxt_reindex_icon(icon);
  EXPECT_EQ(imidx_set_size(read_item(icon, HYPERTXT_KIND_WORDS).data()), 0);
}

TEST_F(HypertxtIndexTest, IgnoredWordsAreLoadedComparedAndKept) {
  const NodeId root = ndworld_node(1, NODE_ROOT);
  EXPECT_FALSE(hypertxt_load_ignored_words(1)) << "no file, no stored set";
  EXPECT_EQ(hypertxt_index_item_length(root, HYPERTXT_KIND_WORDS), 0);

  write_ignored("a the");
  EXPECT_TRUE(hypertxt_load_ignored_words(0)) << "a file and no stored set";
  EXPECT_EQ(hypertxt_index_item_length(root, HYPERTXT_KIND_WORDS), 0) << "not stored";
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"a", "the"}));
  EXPECT_FALSE(hypertxt_load_ignored_words(1)) << "the same words";

  write_ignored("a the an");
  EXPECT_TRUE(hypertxt_load_ignored_words(0));
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"a", "the"})) << "kept without store";
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_FALSE(hypertxt_load_ignored_words(1));

  std::filesystem::remove(path("Ignored.txt"));
  EXPECT_TRUE(hypertxt_load_ignored_words(1)) << "a stored set and no file";
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"a", "the", "an"}));

  // An empty file gives the empty set.
  write_ignored("");
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_EQ(imidx_set_size(read_item(root, HYPERTXT_KIND_WORDS).data()), 0);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_FALSE(hypertxt_load_ignored_words(1));
}

TEST_F(HypertxtIndexTest, TheIgnoredFileIsFoundByItsStoredNameOrInTheWindowsFolder) {
  const NodeId root = ndworld_node(1, NODE_ROOT);
  // The name the root keeps, as a full path outside every searched folder.
  std::filesystem::create_directories(path("elsewhere"));
  write_ignored("own", "elsewhere/mine.txt");
  const std::string named = ppath_from_host(path("elsewhere/mine.txt").string());
  ASSERT_EQ(ndgroup_set_prop_str(root, 49, named.c_str()), 0);
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"own"}));
  // A bare stored name is searched for like the default one.
  ASSERT_EQ(ndgroup_set_prop_str(root, 49, "other.txt"), 0);
  write_ignored("piece", "other.txt");
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"piece"}));

  ASSERT_EQ(ndgroup_delete_prop(root, 49), 0);
  const std::filesystem::path windows = std::filesystem::path(std::getenv("KORVANA_HOME")) / "Ignored.txt";
  rmtest::write_file(windows, HypertxtBytes{'w', 'i', 'n'});
  EXPECT_TRUE(hypertxt_load_ignored_words(1));
  std::filesystem::remove(windows);
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"win"}));
}

TEST_F(HypertxtIndexTest, AWordAcrossA512ByteBoundaryIsReadWhole) {
  struct Case {
    size_t before;  // white space ahead of the word
    std::string word;
  };
  const std::vector<Case> cases = {
      {508, "elephant"}, {511, "elephant"}, {512, "elephant"}, {500, k63}, {1020, "tiger"}};
  const NodeId root = ndworld_node(1, NODE_ROOT);
  for (const Case& c : cases) {
    write_ignored(std::string(c.before, ' ') + c.word + "\nend");
    hypertxt_load_ignored_words(1);
    EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({c.word, "end"})) << c.before << " " << c.word;
  }
  // A run of 64 characters across the boundary is dropped whole.
  write_ignored(std::string(500, ' ') + k64 + " end");
  hypertxt_load_ignored_words(1);
  EXPECT_EQ(read_item(root, HYPERTXT_KIND_WORDS), ignored_set({"end"}));
}

TEST_F(HypertxtIndexTest, TheHeldAnswerServesTheSameQueryUntilForced) {
  const NodeId a = display({"red apple"});
  const NodeId b = display({"green pear"});
  hypertxt_reindex_icon(a);
  hypertxt_reindex_icon(b);
  TextIndexer* indexer = hypertxt_new_indexer(a);
  ASSERT_NE(indexer, nullptr);
  EXPECT_EQ(hypertxt_query_icon(indexer, a, "apple red", 0), 1);
  EXPECT_EQ(indexer->mode, HYPERTXT_READING);
  EXPECT_EQ(indexer->word_count, 2);
  EXPECT_EQ(std::string(indexer->query_words, 9), std::string("appl\0red\0", 9));
  // The stored set changes behind the indexer: the same stems answer from
  // what it holds; a forced query reads the set again.
  ASSERT_TRUE(write(a, word_set({"pear"}), HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_query_icon(indexer, a, "Apple, red!", 0), 1);
  EXPECT_EQ(hypertxt_query_icon(indexer, a, "apple red", 1), -1);
  EXPECT_EQ(hypertxt_query_icon(indexer, a, "pear", 0), 1);
  // Another icon is read afresh.
  EXPECT_EQ(hypertxt_query_icon(indexer, b, "pear", 0), 1);
  EXPECT_EQ(hypertxt_query_icon(indexer, b, "apple", 0), -1);
  // An icon without a set answers 0, as does a damaged one.
  const NodeId none = make(1, NODE_DISPLAY, "None");
  EXPECT_EQ(hypertxt_query_icon(indexer, none, "pear", 0), 0);
  HypertxtBytes damaged = word_set({"pear", "plum"});
  damaged[2] |= 0x80;
  ASSERT_TRUE(write(b, damaged, HYPERTXT_KIND_WORDS));
  EXPECT_EQ(hypertxt_query_icon(indexer, b, "pear", 1), 0);
  hypertxt_free_indexer(indexer, 0);
}

TEST_F(HypertxtIndexTest, AQueryKeepsAt512BytesOfStems) {
  const NodeId icon = display({"sky"});
  hypertxt_reindex_icon(icon);
  TextIndexer* indexer = hypertxt_new_indexer(icon);
  // 16 words of 31 characters fill 512 bytes; a 17th word is not looked up.
  std::string query;
  for (int i = 0; i < 16; ++i) query += "sky" + std::string(28, static_cast<char>('a' + i)) + " ";
  EXPECT_EQ(hypertxt_query_icon(indexer, icon, query.c_str(), 0), -1);
  EXPECT_EQ(indexer->word_count, 16);
  std::string longer = "sky " + query + " absent";
  EXPECT_EQ(hypertxt_query_icon(indexer, icon, longer.c_str(), 0), -1);
  EXPECT_EQ(indexer->word_count, 16);
  EXPECT_STREQ(indexer->query_words, "sky");
  hypertxt_free_indexer(indexer, 0);
}

TEST_F(HypertxtIndexTest, TheIndexerFinishesEachModeAsItMovesOn) {
  const NodeId a = display({"alpha"});
  const NodeId b = display({"beta"});
  const NodeId c = display({"gamma"});
  TextIndexer* indexer = hypertxt_new_indexer(a);
  ASSERT_NE(indexer, nullptr);
  // Building: moving to another icon stores the set; discarding does not.
  EXPECT_EQ(hypertxt_add_word(indexer, a, "one"), 1);
  EXPECT_EQ(hypertxt_add_word(indexer, a, "two"), 1);
  EXPECT_EQ(indexer->mode, HYPERTXT_BUILDING);
  EXPECT_EQ(hypertxt_index_item_length(a, HYPERTXT_KIND_WORDS), 0);
  EXPECT_EQ(hypertxt_add_word(indexer, b, "three"), 1);
  EXPECT_EQ(query(a, "one two"), 1);
  hypertxt_free_indexer(indexer, 1);
  EXPECT_EQ(hypertxt_index_item_length(b, HYPERTXT_KIND_WORDS), 0);

  // Marking: the marked icon is rebuilt when another is marked or at the
  // end, unless discarded.
  indexer = hypertxt_new_indexer(a);
  hypertxt_update_icon_index(indexer, b);
  EXPECT_EQ(indexer->mode, HYPERTXT_MARKED);
  EXPECT_EQ(hypertxt_index_item_length(b, HYPERTXT_KIND_WORDS), 0);
  hypertxt_update_icon_index(indexer, b);
  EXPECT_EQ(hypertxt_index_item_length(b, HYPERTXT_KIND_WORDS), 0);
  hypertxt_update_icon_index(indexer, c);
  EXPECT_EQ(query(b, "beta"), 1);
  hypertxt_free_indexer(indexer, 1);
  EXPECT_EQ(query(c, "gamma"), 0);
  indexer = hypertxt_new_indexer(a);
  hypertxt_update_icon_index(indexer, c);
  hypertxt_free_indexer(indexer, 0);
  EXPECT_EQ(query(c, "gamma"), 1);
  // Without an indexer the icon is rebuilt at once.
  show(a, {"delta"});
  hypertxt_update_icon_index(nullptr, a);
  EXPECT_EQ(query(a, "delta"), 1);
  EXPECT_EQ(query(a, "one"), -1);
}

TEST_F(HypertxtIndexTest, ASubtreeRebuildsItsDisplayAndInteractionIcons) {
  const NodeId map = make(1, NODE_MAP, "Map");
  const NodeId shown = display({"shown"}, 1, NODE_DISPLAY, ndworld_node_index(map));
  const NodeId asked = display({"asked"}, 1, NODE_INTERACTION, ndworld_node_index(map));
  const NodeId inner = make(1, NODE_MAP, "Inner", ndworld_node_index(map));
  const NodeId deep = display({"deep"}, 1, NODE_DISPLAY, ndworld_node_index(inner));
  const NodeId calc = make(1, NODE_CALC, "Calc", ndworld_node_index(map));
  const NodeId outside = display({"outside"});
  hypertxt_reindex_subtree(map);
  EXPECT_EQ(query(shown, "shown"), 1);
  EXPECT_EQ(query(asked, "asked"), 1);
  EXPECT_EQ(query(deep, "deep"), 1);
  EXPECT_EQ(hypertxt_index_item_length(calc, HYPERTXT_KIND_WORDS), 0);
  EXPECT_EQ(hypertxt_index_item_length(map, HYPERTXT_KIND_WORDS), 0);
  EXPECT_EQ(hypertxt_index_item_length(outside, HYPERTXT_KIND_WORDS), 0);
}

TEST_F(HypertxtIndexTest, ALinkedIconIsIndexedFromTheLibraryIconsText) {
  ASSERT_EQ(create(9, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  const NodeId pic = display({"library words"}, 9, NODE_DISPLAY, NODE_LIBRARY_ROOT);
  ASSERT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
  ASSERT_EQ(save_and_close(9), 0);
  const NodeId shown = display({"own words"});
  ASSERT_NE(link_to_pic(shown), 0);
  hypertxt_reindex_icon(shown);
  ndlib_set_link(shown, 0);
  EXPECT_EQ(query(shown, "library words"), 1);
  EXPECT_EQ(query(shown, "own"), -1);
}

TEST_F(HypertxtIndexTest, ADamagedDisplayListKeepsTheSetBuiltBefore) {
  const NodeId icon = display({"first"});
  hypertxt_reindex_icon(icon);
  const HypertxtBytes before = read_item(icon, HYPERTXT_KIND_WORDS);
  pigtest::Writer w;
  const Rect r{0, 0, 60, 20};
  HypertxtBytes block = pigdrawtest::text_block(r, "second");
  pigfmt_put16(block.data() + 76, 6);  // a span element size the packed text does not have
  MemHandle h = pigtest::handle_of(block);
  ASSERT_EQ(pigapi_write_text(w, r, h, static_cast<int32_t>(block.size())), PIG_OK);
  pmem_free(h);
  const HypertxtBytes list = w.close();
  ASSERT_EQ(rmtest::put(ndworld_key(1, node_get_graphics_record(icon)), std::string(list.begin(), list.end())), 0);
  hypertxt_reindex_icon(icon);
  EXPECT_EQ(read_item(icon, HYPERTXT_KIND_WORDS), before);
  EXPECT_EQ(query(icon, "first"), 1);
}

TEST_F(HypertxtIndexTest, RunningOutOfMemoryNeverStoresAPartSet) {
  write_ignored("the");
  ASSERT_TRUE(hypertxt_load_ignored_words(1));
  const NodeId icon = display({"old"});
  hypertxt_reindex_icon(icon);
  const HypertxtBytes old_set = read_item(icon, HYPERTXT_KIND_WORDS);
  show(icon, {"the new words"});
  int failures = 0;
  for (int n = 0; n < 40; ++n) {
    // An indexer is made whole or not at all: never without the ignored set.
    pmem_fail_after(n);
    TextIndexer* indexer = hypertxt_new_indexer(icon);
    pmem_fail_after(-1);
    if (indexer) {
      EXPECT_NE(indexer->ignored_set, nullptr) << n;
      hypertxt_free_indexer(indexer, 1);
    }
    ASSERT_TRUE(write(icon, old_set, HYPERTXT_KIND_WORDS));
    pmem_fail_after(n);
    hypertxt_reindex_icon(icon);
    pmem_fail_after(-1);
    const HypertxtBytes now = read_item(icon, HYPERTXT_KIND_WORDS);
    if (now == old_set) {
      ++failures;
      continue;
    }
    ASSERT_GE(now.size(), 5u) << n;
    EXPECT_EQ(key_count(now), 2u) << n;  // new, word: never "the", never a part
  }
  EXPECT_GT(failures, 3);
  EXPECT_EQ(query(icon, "new words"), 1);
}

// The record of index_record with its offsets in the other byte order.
HypertxtBytes big_endian(HypertxtBytes r) {
  for (size_t at = 0; at < 1028; at += 4) {
    std::swap(r[at], r[at + 3]);
    std::swap(r[at + 1], r[at + 2]);
  }
  return r;
}

TEST_F(HypertxtIndexTest, IndexRecordsOfTheOtherByteOrderAreConverted) {
  const HypertxtBytes set = word_set({"hope", "sky"});
  const RecordKey key = ndworld_key(1, record_find_free_number(ndworld_key(1, 2)));
  const HypertxtBytes good = index_record(set);
  ASSERT_EQ(rmtest::put(key, std::string(good.begin(), good.end())), 0);
  EXPECT_EQ(hypertxt_convert_index_record(key), 0) << "nothing to do while conversion is off";
  EXPECT_EQ(rmtest::get(key), std::string(good.begin(), good.end()));
  swap_set_enabled(true);
  const HypertxtBytes other = big_endian(good);
  ASSERT_EQ(rmtest::put(key, std::string(other.begin(), other.end())), 0);
  EXPECT_EQ(hypertxt_convert_index_record(key), 0);
  EXPECT_EQ(rmtest::get(key), std::string(good.begin(), good.end()));
  // A table that is no index table after conversion is refused and left.
  HypertxtBytes damaged = other;
  damaged[4 * 200 + 3] = 0x7F;
  ASSERT_EQ(rmtest::put(key, std::string(damaged.begin(), damaged.end())), 0);
  EXPECT_EQ(hypertxt_convert_index_record(key), ERR_FILE_DAMAGED);
  swap_set_enabled(false);
  EXPECT_EQ(rmtest::get(key), std::string(damaged.begin(), damaged.end()));
  EXPECT_EQ(hypertxt_convert_index_record(ndworld_key(1, 999)), ERR_MISSING_RECORD);
  // The converted record serves as the icon's word-index record.
  ASSERT_EQ(rmtest::put(key, std::string(good.begin(), good.end())), 0);
  ndworld_set_slot(1, 96, static_cast<uint16_t>(key & 0xFFFF));
  const NodeId icon = make(1, NODE_DISPLAY, "Seventh");
  ASSERT_EQ(ndworld_node_index(icon), 7u);
  EXPECT_EQ(query(icon, "hope sky"), 1);
}

}  // namespace
