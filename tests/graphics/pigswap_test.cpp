// Byte-order conversion of display lists: lists built field by field in
// both byte orders by one builder, so that converting the big-endian one
// must give the little-endian one byte for byte; bitmap records converted
// with them; and failures that leave the list and every record unchanged.
#include "graphics/pigswap.h"

#include <gtest/gtest.h>

#include <functional>

#include "../core/rmtest_util.h"
#include "../text/edpack_util.h"
#include "graphics/color.h"
#include "graphics/pigutl.h"
#include "platform/ppal.h"
#include "pigtest_util.h"

namespace {

using pigtest::Builder;
using pigtest::Bytes;
using pigtest::bitmap_record;
using pigtest::every_element;

// The fixture gives each test an open store, so stored bitmaps named by a list have real records
// behind them. The conversion is given the same file number that put and get build their keys
// with; with another number it would look for the records in the wrong place.
class PigSwap : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("swap.kvp", kFile), 0);
  }
  // The assertion ends only this helper when a write fails. The test goes on, so a failed put also
  // shows up later as a conversion or comparison that does not match.
  void put(uint16_t number, const Bytes& bytes) {
    ASSERT_EQ(rmtest::put(rmfmt_key(kFile, number), std::string(bytes.begin(), bytes.end())), 0);
  }
  // A missing record reads as the text "<missing>", not as an empty string, so comparing the
  // result with a bitmap record fails in that case too.
  Bytes get(uint16_t number) {
    std::string s = rmtest::get(rmfmt_key(kFile, number));
    return Bytes(s.begin(), s.end());
  }
  static constexpr int32_t kFile = 2;
};

// Fixed expected bytes check the conversion without relying on the builder's little-endian side.
TEST_F(PigSwap, RectanglesAndPointsTurnAround) {
  Builder l(true);
  l.begin(113), l.raw({0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28});  // top 10, left 20, bottom 30, right 40
  l.begin(117), l.raw({0x00, 0x05, 0x00, 0x07, 0x00, 0x01, 0x00, 0x02});  // (y 5, x 7), (y 1, x 2)
  pigtest::List list(l.finish());
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  Bytes out = list.bytes();
  // The header takes 42 bytes and the opcode 2, so the rectangle lies at 44 to 52. Top, left,
  // bottom, right (10, 20, 30, 40) must become left, top, right, bottom (20, 10, 40, 30): the
  // fields change places as well as their bytes.
  EXPECT_EQ(Bytes(out.begin() + 44, out.begin() + 52), (Bytes{20, 0, 10, 0, 40, 0, 30, 0}));
  // The next opcode is at 52, so its two points start at 54. Each pair goes from y, x to x, y.
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 62), (Bytes{7, 0, 5, 0, 2, 0, 1, 0}));
  // The platform tag survives the conversion, so it cannot tell a converted list from an
  // unconverted one. Validation accepts it either way.
  EXPECT_EQ(Bytes(out.begin() + PIGHDR_PLATFORM, out.begin() + PIGHDR_PLATFORM + 4), (Bytes{'M', 'A', 'C', 0}));
  EXPECT_EQ(pigutl_validate(list, kFile), PIG_OK);
}

TEST_F(PigSwap, EveryElementAndTheBitmapRecordConvert) {
  put(5, bitmap_record(true));
  pigtest::List list(every_element(true, 5));
  // The list counts 16 elements, the header among them. Those big-endian bytes read here as
  // 0x10000000, which rules out a valid list.
  ASSERT_EQ(pigutl_validate(list, kFile), PIG_NOT_A_LIST) << "big-endian counts do not read as a list here";
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  Bytes expected = every_element(false, 5);
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  // The colour index map is the one element that differs from a plain swap, so the expected bytes
  // are patched: the id at offset 10 and the two index bytes from offset 14 depend on the palette
  // in use.
  uint8_t* map = expected.data() + pigtest::find(expected, 84);
  pigfmt_put32(map + 10, static_cast<int32_t>(id));
  map[14] = static_cast<uint8_t>(ppal_nearest_index(palette, 0x030201));
  map[15] = static_cast<uint8_t>(ppal_nearest_index(palette, 0x060504));
  pgdi_delete_object(palette);
  EXPECT_EQ(list.bytes(), expected);
  EXPECT_EQ(get(5), bitmap_record(false));
  EXPECT_EQ(pigutl_validate(list, kFile), PIG_OK);
}

// The text block has a byte order of its own, so the flag goes to both the block and the list
// builder. Setting only one would give a list of mixed order.
TEST_F(PigSwap, AStyledTextElementConverts) {
  auto list = [](bool big) {
    edpacktest::Block text;
    text.big = big;
    text.spans = {{0, 0, 2, 0}, {3, 0, 5, 0}};
    text.runs = {{0, 3, 5, 1}};
    Builder l(big);
    l.begin_variable(152), l.rect(1, 2, 30, 40), l.raw(text.bytes()), l.end_variable();
    return l.finish();
  };
  pigtest::List converted(list(true));
  ASSERT_EQ(pigswap_convert(converted, kFile, 1), PIG_OK);
  EXPECT_EQ(converted.bytes(), list(false));
}

TEST_F(PigSwap, AnyFailureLeavesTheListAndEveryRecordUnchanged) {
  // Builds the full list plus one more stored bitmap. Record 5 is named first and the varied
  // record second, so a failure on the second comes when the first has already been met.
  auto two_bitmaps = [](uint16_t second) {
    Bytes one = every_element(true, 5);
    Builder l(true);
    // Replaces the header that the constructor wrote with the whole finished list; the next
    // element is then appended behind it.
    l.b = one;
    l.count = 0;
    // Append a second stored bitmap naming another record.
    l.begin_variable(96), l.u32(0), l.u32(second), l.rect(0, 0, 4, 2), l.rect(0, 0, 4, 2), l.rect(0, 0, 0, 0);
    // This element has 0 where the one in every_element has 20, and no picture follows the filler
    // bytes, so it carries no hit mask.
    l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(0), l.raw(Bytes(20, 0)), l.end_variable();
    // finish would count only the elements begun on this builder. The old count is read instead by
    // reversing its four big-endian bytes, and one is added: 16 becomes 17.
    l.put32_at(14, pigfmt_get32(Bytes{one[17], one[16], one[15], one[14]}.data()) + 1);
    l.put32_at(18, static_cast<int32_t>(l.b.size()));
    return l.b;
  };
  // Puts a sound rectangle before the faulty element, so a conversion that wrote as it went would
  // already have turned the rectangle and be caught by the byte comparison.
  auto with_element = [](std::function<void(Builder&)> add) {
    Builder l(true);
    l.begin(113), l.rect(1, 2, 3, 4);
    add(l);
    return l.finish();
  };
  struct Case {
    const char* name;
    Bytes list;
    int32_t expected;
  } cases[] = {
      {"a second bitmap's record is missing", two_bitmaps(6), PIG_RECORD_FAILED},
      {"a damaged text element", with_element([](Builder& l) { l.begin_variable(152), l.rect(0, 0, 5, 5), l.raw({1, 2}), l.end_variable(); }),
       ERR_FILE_DAMAGED},
      {"an OLE element", with_element([](Builder& l) { l.begin_variable(153), l.rect(0, 0, 5, 5), l.end_variable(); }),
       ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"a colour table of 257 entries", with_element([](Builder& l) {
         // The 257 entries are all present, so only the count, one above 256, can be the cause of
         // the failure.
         l.begin_variable(86), l.u32(257), l.raw(Bytes(4 * 257, 0)), l.end_variable();
       }),
       PIG_BAD_COLORS},
      {"a colour table longer than its element", with_element([](Builder& l) {
         // Eight bytes hold two entries of four, one fewer than the count claims.
         l.begin_variable(86), l.u32(3), l.raw(Bytes(8, 0)), l.end_variable();
       }),
       PIG_BAD_COLORS},
      {"a polygon count past its element", with_element([](Builder& l) {
         // The count asks for four points where the element holds one.
         l.begin_variable(141), l.rect(0, 0, 1, 1), l.u16(4), l.point(1, 1), l.end_variable();
       }),
       PIG_NOT_A_LIST},
      {"an inline image header past its element", with_element([](Builder& l) {
         l.begin_variable(101), l.u32(0), l.rect(0, 0, 1, 1), l.rect(0, 0, 1, 1), l.u16(1), l.u16(1), l.u32(0);
         // Only 20 bytes follow this field, so an offset of 30 leads beyond the end of the
         // element.
         l.u32(30), l.raw(Bytes(20, 0)), l.end_variable();
       }),
       PIG_NOT_A_LIST},
      {"a record's image header past the record", two_bitmaps(7), PIG_NOT_A_LIST},
  };
  for (const Case& c : cases) {
    // Both records are written afresh for each case, so no case depends on what an earlier one
    // left behind.
    put(5, bitmap_record(true));
    // 20 bytes are too few for the 40-byte picture header, so record 7 exists but cannot be read
    // as an image.
    put(7, Bytes(20, 0));
    pigtest::List list(c.list);
    EXPECT_EQ(pigswap_convert(list, kFile, 1), c.expected) << c.name;
    EXPECT_EQ(list.bytes(), c.list) << c.name;
    // This matters most for the lists with two bitmaps: record 5 must not be written before the
    // second record has proved good, or must be put back.
    EXPECT_EQ(get(5), bitmap_record(true)) << c.name << ": the first bitmap's record is untouched";
  }
  // A retry after the cause is mended converts everything once.
  pigtest::List list(two_bitmaps(7));
  // Record 5 still holds the big-endian bytes from the last case. Had the failed attempt swapped
  // it, this second conversion would turn it back and the check below would fail.
  put(7, bitmap_record(true));
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  EXPECT_EQ(get(5), bitmap_record(false));
  EXPECT_EQ(get(7), bitmap_record(false));
}

// Map byte i becomes the palette index nearest to colour i of the table before it; the old byte
// values 9, 9 are not used. The map has three bytes for two colours, so the third has no colour to
// be matched with and must stay 9.
TEST_F(PigSwap, AColourIndexMapIsRebuiltForThePiecePalette) {
  Builder l(true);
  l.begin_variable(86), l.u32(2), l.raw({250, 250, 250, 0, 1, 2, 3, 0}), l.end_variable();
  l.begin_variable(84), l.u32(3), l.u32(77), l.raw({9, 9, 9, 0}), l.end_variable();
  pigtest::List list(l.finish());
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  Bytes out = list.bytes();
  const uint8_t* map = out.data() + pigtest::find(out, 84);
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  ASSERT_NE(id, 0u) << "without a piece the built-in palette serves";
  // The id written as 77 is replaced by that of the palette the indices were matched against, so
  // the two belong together.
  EXPECT_EQ(static_cast<uint32_t>(pigfmt_get32(map + 10)), id);
  EXPECT_EQ(map[14], ppal_nearest_index(palette, 0xFAFAFA));
  EXPECT_EQ(map[15], ppal_nearest_index(palette, 0x010203));
  EXPECT_EQ(map[16], 9) << "an index beyond the colour table stays";
  pgdi_delete_object(palette);
}

// Swapping is its own inverse: a record converted once per element naming it would end up
// big-endian again after two.
TEST_F(PigSwap, TwoElementsSharingARecordConvertItOnce) {
  put(5, bitmap_record(true));
  Bytes list_bytes = every_element(true, 5);
  Builder l(true);
  l.b = list_bytes;
  l.begin_variable(96), l.u32(0), l.u32(5), l.rect(0, 0, 4, 2), l.rect(0, 0, 4, 2), l.rect(0, 0, 0, 0);
  l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(0), l.raw(Bytes(20, 0)), l.end_variable();
  // The 16 elements of every_element, header included, and the one appended here. The size is set
  // by hand for the same reason: finish is not called.
  l.put32_at(14, 17);
  l.put32_at(18, static_cast<int32_t>(l.b.size()));
  pigtest::List list(l.b);
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  EXPECT_EQ(get(5), bitmap_record(false));
}

}  // namespace
