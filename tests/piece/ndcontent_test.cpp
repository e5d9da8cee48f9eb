// An icon's stored contents copied into another icon of the same or another
// world, deleted and measured: graphics with their own bitmap records,
// library links, media chunks, the estimate of an icon's size, and copies
// that fail part way (memory or file faults) and are tried again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../graphics/pigdraw_util.h"
#include "../graphics/pigtest_util.h"
#include "../model/libtest_util.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/ndtest_util.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/pigdib.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/ndcontent.h"
#include "platform/phostfile.h"

namespace {

using pigtest::Bytes;
using ndtest::Records;
using ndtest::icon_records;

// A ColorRef keeps red in its lowest byte and blue in its third, so 0x0000FF is pure red.
constexpr ColorRef kNdcontentWhite = 0xFFFFFF;
constexpr ColorRef kNdcontentRed = 0x0000FF;

using ndtest::plist_of;

// Collects the record numbers that the stored-bitmap elements of a graphics list name, in list
// order. Two lists copied from one another can therefore be compared by index: number i of the
// source belongs to number i of the copy.
std::vector<uint16_t> ndcontent_stored_numbers(const std::string& list) {
  const Bytes bytes(list.begin(), list.end());
  std::vector<uint16_t> out;
  // The search answers 0 when there is no n-th match, which ends the loop. The number is read as
  // 32 bits from its place in the element and narrowed to the 16 bits of a record number.
  for (int n = 0; size_t at = pigtest::find(bytes, pigop::kStoredBitmap, n); ++n) {
    out.push_back(static_cast<uint16_t>(pigfmt_get32(bytes.data() + at + PIGDIB_STORED_RECORD)));
  }
  return out;
}

// Builds an 80 by 80 picture of two colours from rows of digits. The size matters: the tests count
// on a picture this large being written as a stored bitmap with its own record, whereas the 16 by
// 16 picture of the last test stays inside the list.
PackedDib big_picture(uint8_t seed) {
  std::vector<std::string> rows;
  for (int y = 0; y < 80; ++y) {
    std::string row;
    // The digit is the parity of x * y + seed: at x = 1, y = 1 seed 0 gives '1' and seed 1 gives
    // '0'. Seeds of different parity thus give opposite pictures, and seeds 0 and 2 give the same
    // one.
    for (int x = 0; x < 80; ++x) row += static_cast<char>('0' + (x * y + seed) % 2);
    rows.push_back(row);
  }
  return pigdrawtest::picture(rows, 8, {kNdcontentWhite, kNdcontentRed});
}

// Works with two open worlds: world 1 holds the sources, world 2 the targets of copies between
// worlds. Sources are built by the helpers below, copied through ndworld_copy_node, and then
// compared by their raw records, property lists and graphics bytes. Tests may arm the allocation
// and file-write faults, which are global state, so TearDown disarms both before the base class
// closes down.
class NdContentTest : public libtest::LibraryWorldTest {
 protected:
  void SetUp() override {
    LibraryWorldTest::SetUp();
    ASSERT_EQ(create(1, "source.kvp"), 0);
    ASSERT_EQ(create(2, "target.kvp"), 0);
  }
  void TearDown() override {
    // An allocation count of -1 means no fault; a fault still armed here could strike the base
    // class while it cleans up.
    pmem_fail_after(-1);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    LibraryWorldTest::TearDown();
  }
  // A Display icon of world 1 whose graphics hold two stored bitmaps and a
  // rectangle, with a comment in its property list.
  static NodeId display_with_bitmaps() {
    NodeId icon = make(1, NODE_DISPLAY, "Pictures");
    pigtest::Writer w(1);
    // The seeds differ in parity, so the two bitmap records differ and a copy that swapped them
    // would be noticed.
    pigtest::List a(big_picture(0)), b(big_picture(1));
    EXPECT_EQ(pigapi_write_bitmap(w, a, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
    pigapi_write_rect(w, Rect{5, 90, 30, 120});
    EXPECT_EQ(pigapi_write_bitmap(w, b, 0, Rect{0, 0, 80, 80}, Rect{100, 0, 180, 80}), PIG_OK);
    const Bytes list = w.close();
    // The icon gets its graphics record number first, because the finished list is stored directly
    // under the key made from the world and that number.
    const uint16_t number = node_ensure_graphics_record(icon);
    EXPECT_EQ(rmtest::put(ndworld_key(1, number), std::string(list.begin(), list.end())), 0);
    EXPECT_EQ(node_set_comment(icon, "two pictures"), 0);
    return icon;
  }
  // Writes the strings as chunks 1, 2 and so on of a new list, made for the world the icon lives
  // in, and attaches the list to the icon last. The first write that fails ends the work with its
  // error, and the icon then has no list attached.
  static ErrorCode add_chunks(NodeId icon, const std::vector<std::string>& data) {
    MemHandle list = ndchunk_new_list(ndworld_node_world(icon));
    for (size_t i = 0; i < data.size(); ++i) {
      MemHandle block = mem32_new_copy(data[i].data(), static_cast<int32_t>(data[i].size()));
      if (ErrorCode e = ndchunk_write_chunk(list, static_cast<int32_t>(i + 1), block, static_cast<int32_t>(data[i].size()))) {
        return e;
      }
      ndchunk_release_chunk(list, static_cast<int32_t>(i + 1));
    }
    return ndchunk_attach_list(icon, list, 0);
  }
  // Answers the raw bytes of the icon's graphics list; record number 0 means the icon has no
  // graphics and gives an empty string.
  static std::string graphics_of(NodeId icon) {
    const uint16_t number = node_get_graphics_record(icon);
    return number ? rmtest::get(ndworld_key(ndworld_node_world(icon), number)) : std::string();
  }
};

TEST_F(NdContentTest, ADisplayCopiedIntoAnotherWorldHasItsOwnGraphicsAndBitmapRecords) {
  const NodeId source = display_with_bitmaps();
  const Records source_before = icon_records(1);
  const std::string source_list = graphics_of(source);
  const NodeId target = make(2, NODE_DISPLAY, "Untitled");
  // A new icon brings no records of its own, so whatever is counted in world 2 below was made by
  // the copy: one list and two bitmaps, 3 in all.
  ASSERT_TRUE(icon_records(2).empty());

  ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0);
  const uint16_t number = node_get_graphics_record(target);
  ASSERT_NE(number, 0);
  const Records target_records = icon_records(2);
  EXPECT_EQ(target_records.size(), 3u) << "the list and its two bitmaps";
  EXPECT_EQ(icon_records(1), source_before) << "the source is only read";

  const std::vector<uint16_t> from = ndcontent_stored_numbers(source_list), to = ndcontent_stored_numbers(graphics_of(target));
  ASSERT_EQ(to.size(), 2u);
  EXPECT_NE(to[0], to[1]);
  // The numbers may differ between the worlds, so the records are matched by their place in the
  // two lists and compared by content.
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(target_records.count(to[i])) << "bitmap " << i << " names a record of the target";
    EXPECT_EQ(target_records.at(to[i]), source_before.at(from[i])) << "bitmap " << i;
  }
  // Apart from the record numbers the lists are the same bytes.
  std::string renamed = graphics_of(target);
  // The source's record numbers are written over the copy's at the same places. After that the two
  // lists must be equal byte for byte, so a change the copy made to another field would show.
  Bytes bytes(renamed.begin(), renamed.end());
  for (int i = 0; i < 2; ++i) {
    pigfmt_put32(bytes.data() + pigtest::find(bytes, pigop::kStoredBitmap, i) + PIGDIB_STORED_RECORD, from[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), source_list);

  // The record, title and properties are the source's; the links the target's.
  char title[64];
  node_get_title(target, title, sizeof title);
  EXPECT_STREQ(title, "Pictures");
  EXPECT_EQ(plist_of(target), plist_of(source));
  // The copy replaces the record but not its place in the tree: the parent is still the root of
  // world 2, and the subtree check confirms that the links around the target agree.
  EXPECT_EQ(node_get_parent(target), ndworld_node(2, NODE_ROOT));
  EXPECT_EQ(node_check_subtree(ndworld_node(2, NODE_ROOT)), 0);
  // A lookup by title has to follow the title taken over from the source; an answer of 0 means
  // that no icon has the title.
  EXPECT_EQ(node_find_by_title(2, "Pictures", 0, nullptr), target);
  EXPECT_EQ(node_find_by_title(2, "Untitled", 0, nullptr), 0u) << "the target's old title is gone";
}

// Within one world a copy could simply name the source's records, and deleting it would then take
// the source's bitmaps away. The test checks that the numbers are disjoint and then deletes the
// copy to see that the source survives.
TEST_F(NdContentTest, ACopyInTheSameWorldNeverSharesRecordsWithItsSource) {
  const NodeId source = display_with_bitmaps();
  const NodeId target = make(1, NODE_DISPLAY, "Copy");
  ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0);
  EXPECT_NE(node_get_graphics_record(target), node_get_graphics_record(source));
  std::vector<uint16_t> a = ndcontent_stored_numbers(graphics_of(source)), b = ndcontent_stored_numbers(graphics_of(target));
  for (uint16_t n : b) EXPECT_EQ(std::count(a.begin(), a.end(), n), 0) << n;
  // Deleting the copy takes its records and leaves the source whole.
  const Records before_copy_records = icon_records(1);
  // The icon is taken out of its parent's list before it is deleted, so that the list does not
  // keep a freed icon.
  node_unlink(target);
  ASSERT_EQ(ndworld_delete_node(target), 0);
  const Records after = icon_records(1);
  // The three records that go are the copy's list and its two bitmaps.
  EXPECT_EQ(after.size(), before_copy_records.size() - 3);
  for (uint16_t n : a) EXPECT_TRUE(after.count(n)) << n;
  EXPECT_TRUE(after.count(node_get_graphics_record(source)));
}

TEST_F(NdContentTest, PropertiesAndContentsFollowTheFlags) {
  const NodeId source = display_with_bitmaps();
  // With flags 0 the copy still succeeds but brings neither properties nor graphics. Each case
  // uses a fresh target, so nothing from an earlier case can satisfy a later one.
  struct Case {
    int32_t flags;
    bool props;
    bool graphics;
  } cases[] = {{0, false, false}, {NDWORLD_COPY_PROPS, true, false}, {NDWORLD_COPY_CONTENTS, false, true}};
  for (const Case& c : cases) {
    const NodeId target = make(2, NODE_DISPLAY, "T");
    ASSERT_EQ(ndworld_copy_node(source, target, c.flags), 0) << c.flags;
    // The source carries a comment in its property list, so a target whose properties were not
    // copied has a different list.
    EXPECT_EQ(plist_of(target) == plist_of(source), c.props) << c.flags;
    EXPECT_EQ(node_get_graphics_record(target) != 0, c.graphics) << c.flags;
  }
}

// A link number counts entries in the link table of its own world, so it means nothing in another
// world. Without the relink flag the copy ends with -1, no link; with it the entry is looked up or
// added in the target's table under its name and library, and the copy gets the number it has
// there.
TEST_F(NdContentTest, ALibraryLinkIsFoundAgainOnlyWithRelink) {
  ASSERT_EQ(clib_ensure_link_table(1), 1);
  LibraryLink entry{};
  entry.icon = 7;
  entry.type = NODE_DISPLAY;
  const int32_t link = clib_find_or_add_link(1, &entry, "Pic", 3);
  ASSERT_GT(link, 0);
  const NodeId source = make(1, NODE_DISPLAY, "Linked");
  ndlib_set_link(source, link);

  const NodeId plain = make(2, NODE_DISPLAY, "A");
  ASSERT_EQ(ndworld_copy_node(source, plain, NDWORLD_COPY_PROPS), 0);
  // The properties were copied, yet the number from world 1 must not come along with them.
  EXPECT_EQ(ndlib_get_link(plain), -1);

  const NodeId relinked = make(2, NODE_DISPLAY, "B");
  ASSERT_EQ(ndworld_copy_node(source, relinked, NDWORLD_COPY_PROPS | NDWORLD_COPY_RELINK), 0);
  const int32_t found = ndlib_get_link(relinked);
  ASSERT_GT(found, 0);
  char name[32];
  clib_get_link_name(2, found, name, sizeof name);
  EXPECT_STREQ(name, "Pic");
  EXPECT_EQ(clib_get_link_library(2, found), 3);

  // In one world the copy is one more user of the same entry.
  LibraryLink before{}, after{};
  ASSERT_EQ(clib_get_link_entry(1, link, &before), 1);
  const NodeId same = make(1, NODE_DISPLAY, "C");
  ASSERT_EQ(ndworld_copy_node(source, same, NDWORLD_COPY_PROPS | NDWORLD_COPY_RELINK), 0);
  EXPECT_EQ(ndlib_get_link(same), link);
  ASSERT_EQ(clib_get_link_entry(1, link, &after), 1);
  // The entry counts its users, so sharing it raises the count by exactly one instead of adding a
  // second entry.
  EXPECT_EQ(after.uses, before.uses + 1);
}

TEST_F(NdContentTest, SoundChunksAreCopiedAndDeletedWithTheIcon) {
  const NodeId source = make(1, NODE_SOUND, "Beep");
  ASSERT_EQ(add_chunks(source, {"header", "samples"}), 0);
  const NodeId target = make(2, NODE_SOUND, "Beep");
  ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0);
  EXPECT_EQ(ndchunk_count_chunks(target), 2);
  // "header" has 6 bytes and "samples" 7, which makes 13.
  EXPECT_EQ(ndchunk_total_size(target), 13);
  EXPECT_EQ(icon_records(2).size(), 2u) << "the chunks are the target's own";
  node_unlink(target);
  ASSERT_EQ(ndworld_delete_node(target), 0);
  EXPECT_TRUE(icon_records(2).empty());
  // Deleting frees the slot itself as well as the chunk records; the source, whose chunks are
  // separate records, still measures 13 bytes.
  EXPECT_EQ(node_get_type(target), NODE_FREE);
  EXPECT_EQ(ndchunk_total_size(source), 13);
}

TEST_F(NdContentTest, WordIndexItemsGoWithTheIconAndAreDeletedWithIt) {
  const NodeId source = display_with_bitmaps();
  // The length is given because the text holds zero bytes: "apple" and "pear" with a zero after
  // each make 5 + 1 + 4 + 1 = 11. Without it the string would stop after "apple".
  const std::string keywords("apple\0pear\0", 11);
  std::string words;
  {
    // The builder is given malloc and free, so the finished set is released below with free once
    // its bytes are copied into the string.
    WordSetBuilder* builder = imidx_new_set(std::malloc, std::free);
    ASSERT_NE(builder, nullptr);
    for (const char* word : {"hope", "sky"}) ASSERT_EQ(imidx_add_word(builder, word), IMIDX_OK);
    uint8_t* set = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(imidx_finish_set(builder, &set, &length), IMIDX_OK);
    words.assign(reinterpret_cast<const char*>(set), length);
    std::free(set);
  }
  ASSERT_TRUE(hypertxt_write_index_item(source, keywords.data(), static_cast<int32_t>(keywords.size()), HYPERTXT_KIND_KEYWORDS));
  ASSERT_TRUE(hypertxt_write_index_item(source, words.data(), static_cast<int32_t>(words.size()), HYPERTXT_KIND_WORDS));
  struct Case {
    int32_t flags;
    int32_t keywords;
    int32_t words;
  };
  // The stored lengths are measured rather than assumed, since an item may take more room than the
  // data written to it.
  const int32_t k = hypertxt_index_item_length(source, HYPERTXT_KIND_KEYWORDS);
  const int32_t w = hypertxt_index_item_length(source, HYPERTXT_KIND_WORDS);
  ASSERT_GE(k, 11);
  ASSERT_GE(w, static_cast<int32_t>(words.size()));
  // The two kinds follow different flags: the keywords go with the properties, the words with the
  // contents, and a kind that was not copied measures 0.
  const Case cases[] = {{NDWORLD_COPY_PROPS, k, 0}, {NDWORLD_COPY_CONTENTS, 0, w}, {NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS, k, w}};
  for (const Case& c : cases) {
    const NodeId target = make(2, NODE_DISPLAY, "T");
    ASSERT_EQ(ndworld_copy_node(source, target, c.flags), 0) << c.flags;
    EXPECT_EQ(hypertxt_index_item_length(target, HYPERTXT_KIND_KEYWORDS), c.keywords) << c.flags;
    EXPECT_EQ(hypertxt_index_item_length(target, HYPERTXT_KIND_WORDS), c.words) << c.flags;
    node_unlink(target);
    ASSERT_EQ(ndworld_delete_node(target), 0);
    // A new icon in the freed slot starts without items.
    const NodeId again = node_create(2, NODE_DISPLAY, "Again", ndworld_node_index(target));
    // The test has meaning only if the same slot is used again, because leftover items would be
    // found under the old icon number.
    ASSERT_EQ(again, target);
    EXPECT_EQ(hypertxt_index_item_length(again, HYPERTXT_KIND_KEYWORDS), 0);
    EXPECT_EQ(hypertxt_index_item_length(again, HYPERTXT_KIND_WORDS), 0);
    node_delete(again);
  }
  EXPECT_EQ(hypertxt_index_item_length(source, HYPERTXT_KIND_KEYWORDS), k);
  EXPECT_EQ(hypertxt_index_item_length(source, HYPERTXT_KIND_WORDS), w);
}

TEST_F(NdContentTest, TheSizeOfAnIconCountsItsListGraphicsAndChunksOnce) {
  const NodeId empty = make(1, NODE_CALC, "Empty");
  // The size is the property list plus a fixed 50 bytes, so an empty list accounts for the
  // remaining 2.
  EXPECT_EQ(ndworld_node_size(empty), 52);

  const NodeId display = display_with_bitmaps();
  int64_t expected = int64_t{static_cast<int64_t>(plist_of(display).size())} + 50;
  expected += static_cast<int64_t>(graphics_of(display).size());
  // The list names its bitmaps but does not contain them, so the size of each stored record is
  // added once.
  for (uint16_t n : ndcontent_stored_numbers(graphics_of(display))) expected += record_get_size(ndworld_key(1, n));
  EXPECT_EQ(ndworld_node_size(display), expected);

  // A movie with its header property counts its chunks once, as a sound does.
  for (int32_t type : {NODE_SOUND, NODE_MOVIE}) {
    const NodeId media = make(1, type, "Media");
    ASSERT_EQ(add_chunks(media, {"0123456789", "abcde"}), 0);
    if (type == NODE_MOVIE) {
      ASSERT_EQ(ndgroup_set_prop(media, 28, "movie header", 12), 0);
    }
    // The chunks hold 10 and 5 bytes, hence 15. The movie's header property is already counted in
    // the property list, which is read after the property was set.
    EXPECT_EQ(ndworld_node_size(media), static_cast<int32_t>(plist_of(media).size()) + 50 + 15) << type;
  }
}

// The source gets a page in its list 3. The heads of such lists name icons of world 1, so a copy
// that carried them over would leave the target pointing at children that are not its own; both
// heads must be 0.
TEST_F(NdContentTest, AFrameworkCopyKeepsItsOwnPageLists) {
  const NodeId source = make(1, NODE_FRAMEWORK, "Frame");
  const NodeId page = node_create(1, NODE_DISPLAY, "Page", 0);
  ASSERT_EQ(node_link(page, source, 3), 1);
  const NodeId target = make(2, NODE_FRAMEWORK, "Frame");
  ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0);
  EXPECT_EQ(node_get_list_head(target, 3), 0u);
  EXPECT_EQ(node_get_list_head(target, 4), 0u);
  EXPECT_EQ(node_check_subtree(ndworld_node(2, NODE_ROOT)), 0);
}

// Every allocation of a copy can fail in turn: the target is then left with
// an empty property list and no graphics, the source and the target's
// world keep their records, and the same copy without the fault succeeds.
TEST_F(NdContentTest, ACopyFailingAtEachAllocationLeavesTheTargetEmpty) {
  const NodeId source = display_with_bitmaps();
  const Records source_records = icon_records(1);
  const std::string source_props = plist_of(source);
  int failures = 0;
  // The round number n is how many allocations succeed before one fails. The loop ends with the
  // first n the copy gets through without a failure, so the failing allocation moves one place
  // further each round; 400 only bounds the loop.
  for (int n = 0; n < 400; ++n) {
    const NodeId target = make(2, NODE_DISPLAY, "T");
    // Taken anew in each round, because the retried copy of the round before stays in world 2 with
    // its three records.
    const Records before = icon_records(2);
    pmem_fail_after(n);
    const ErrorCode error = ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS);
    // Switched off before anything is checked, since the checks allocate memory too.
    pmem_fail_after(-1);
    if (!error) {
      EXPECT_EQ(ndcontent_stored_numbers(graphics_of(target)).size(), 2u);
      break;
    }
    ++failures;
    EXPECT_EQ(plist_of(target).size(), mgroup_empty_size()) << "allocation " << n;
    EXPECT_EQ(node_get_attr(target, NODE_ATTR_GRAPHICS_RECORD), 0) << n;
    EXPECT_EQ(icon_records(2), before) << "allocation " << n << " left records behind";
    // The same target is used for the retry, which shows that the failed copy left it usable.
    ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0) << n;
    EXPECT_EQ(plist_of(target), source_props);
    EXPECT_EQ(icon_records(2).size(), before.size() + 3) << n;
  }
  // Guards against a loop that passes because no fault was ever reached.
  EXPECT_GT(failures, 1) << "the property list and the graphics walk were made to fail";
  EXPECT_EQ(icon_records(1), source_records);
  EXPECT_EQ(plist_of(source), source_props);
}

// The same with every write of the target's file failing in turn (written
// through, so each record write reaches the file).
TEST_F(NdContentTest, ACopyFailingAtEachFileWriteLeavesTheTargetEmpty) {
  const NodeId source = display_with_bitmaps();
  const Records source_records = icon_records(1);
  int failures = 0;
  for (int skip = 0; skip < 100; ++skip) {
    const NodeId target = make(2, NODE_DISPLAY, "T");
    const Records before = icon_records(2);
    // Lets skip writes through and fails the one after them, once, with error 112, so rising skips
    // move the fault through the copy.
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    const ErrorCode error = ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    if (!error) break;
    ++failures;
    EXPECT_EQ(plist_of(target).size(), mgroup_empty_size()) << "write " << skip;
    EXPECT_EQ(node_get_attr(target, NODE_ATTR_GRAPHICS_RECORD), 0) << skip;
    // Records made before the failing write must have been removed again, or the world would
    // collect records that no icon names.
    EXPECT_EQ(icon_records(2), before) << "write " << skip << " left records behind";
    ASSERT_EQ(ndworld_copy_node(source, target, NDWORLD_COPY_PROPS | NDWORLD_COPY_CONTENTS), 0) << skip;
    EXPECT_EQ(ndcontent_stored_numbers(graphics_of(target)).size(), 2u);
  }
  EXPECT_GT(failures, 2);
  EXPECT_EQ(icon_records(1), source_records);
}

// With the remap flag, a copied 8-bit bitmap's colour-index map is made
// for the piece palette; without it the map is carried as it was.
TEST_F(NdContentTest, RemappingRecomputesTheColourIndexMapForThePiecePalette) {
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  ASSERT_NE(id, 0u);
  const NodeId source = make(1, NODE_DISPLAY, "Mapped");
  {
    pigtest::Writer w(1);
    // The list is written for the real piece palette but labelled 12345, so the label in the copy
    // tells whether the map was made again.
    pigapi_set_target_palette(w, palette, 12345);
    pigtest::List image(big_picture(2));
    ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
    Bytes list = w.close();
    const size_t at = pigtest::find(list, pigop::kPaletteMap);
    ASSERT_NE(at, 0u);
    list[at + 14] = 0xEE;  // a stale index
    ASSERT_EQ(rmtest::put(ndworld_key(1, node_ensure_graphics_record(source)), std::string(list.begin(), list.end())), 0);
  }
  // The list keeps only the palette's number, so the palette object can go before the copies are
  // made.
  pgdi_delete_object(palette);
  for (const bool remap : {false, true}) {
    const NodeId target = make(2, NODE_DISPLAY, "T");
    const int32_t flags = NDWORLD_COPY_CONTENTS | (remap ? NDWORLD_COPY_REMAP : 0);
    ASSERT_EQ(ndworld_copy_node(source, target, flags), 0);
    const std::string copy = graphics_of(target);
    const Bytes bytes(copy.begin(), copy.end());
    const size_t at = pigtest::find(bytes, pigop::kPaletteMap);
    ASSERT_NE(at, 0u);
    // The palette's number stands 10 bytes into the element and the map's first index at 14. A
    // plain copy still has 12345 and the stale 0xEE; a remapped one has the piece palette's number
    // and a fresh index.
    EXPECT_EQ(static_cast<uint32_t>(pigfmt_get32(bytes.data() + at + 10)), remap ? id : 12345u) << remap;
    EXPECT_EQ(bytes[at + 14] == 0xEE, !remap) << remap;
  }
}

// A list the size pass found valid and without stored bitmaps is written
// as its bytes, without another walk; colours to remap are remapped as in
// any list, and each way of knowing the list gives the same copy.
TEST_F(NdContentTest, AListKnownToHoldNoStoredBitmapIsCopiedAsItIsUnlessRemapped) {
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  ASSERT_NE(id, 0u);
  Bytes list;
  {
    // At 16 by 16 the picture is small enough to stay in the list, which the search for a stored
    // bitmap below confirms.
    std::vector<std::string> rows(16, "0110100110010110");
    pigtest::Writer w(1);
    pigapi_set_target_palette(w, palette, 12345);
    pigtest::List image(pigdrawtest::picture(rows, 8, {kNdcontentWhite, kNdcontentRed}));
    ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 16, 16}, Rect{0, 0, 16, 16}), PIG_OK);
    pigapi_write_rect(w, Rect{5, 90, 30, 120});
    list = w.close();
  }
  pgdi_delete_object(palette);
  ASSERT_EQ(pigtest::find(list, pigop::kStoredBitmap), 0u);
  const size_t map = pigtest::find(list, pigop::kPaletteMap);
  ASSERT_NE(map, 0u);
  // The value tells the copy what the caller has already found out about the list; it may save
  // work but must not change the result.
  for (const int32_t known : {NDWORLD_LIST_UNCHECKED, NDWORLD_LIST_CHECKED, NDWORLD_LIST_NO_STORED}) {
    for (const bool remap : {false, true}) {
      SCOPED_TRACE(testing::Message() << "known " << known << " remap " << remap);
      const NodeId target = make(2, NODE_DISPLAY, "T");
      // Each round gets its own copy of the bytes, so a remapping in one round cannot reach the
      // next.
      MemHandle copy = mem32_new_copy(list.data(), static_cast<int32_t>(list.size()));
      ASSERT_NE(copy, 0u);
      ASSERT_EQ(ndworld_copy_graphics_list(copy, 1, known, target, remap ? NDWORLD_COPY_REMAP : 0), 0);
      const std::string written = graphics_of(target);
      const Bytes bytes(written.begin(), written.end());
      // Remapping replaces values in place and keeps the length, so the map's offset in the
      // original is valid in the copy too.
      ASSERT_EQ(bytes.size(), list.size());
      EXPECT_EQ(static_cast<uint32_t>(pigfmt_get32(bytes.data() + map + 10)), remap ? id : 12345u);
      EXPECT_EQ(bytes == list, !remap);
    }
  }
}

}  // namespace
