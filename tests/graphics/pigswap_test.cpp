// Byte-order conversion of display lists: lists built field by field in
// both byte orders by one builder, so that converting the big-endian one
// must give the little-endian one byte for byte; bitmap records converted
// with them; and failures that leave the list and every record unchanged.
#include "graphics/pigswap.h"

#include <gtest/gtest.h>

#include <functional>

#include "../core/rmtest_util.h"
#include "graphics/color.h"
#include "graphics/pigutl.h"
#include "platform/ppal.h"
#include "pigtest_util.h"

namespace {

using pigtest::Bytes;

// Writes a list in either byte order: big-endian with rectangles as top,
// left, bottom, right and points as y, x (the other platform), or
// little-endian in this platform's order.
struct Builder {
  explicit Builder(bool big_endian) : big(big_endian) {
    begin(0);
    text("PIG");
    text("MAC");
    text("001");
    u32(0);  // count, set by finish
    u32(0);  // size, set by finish
    raw({0xDE, 0xAD, 0xBE, 0xEF});  // the reserved word: never swapped
    rect(1, 2, 300, 400);
    rect(1, 2, 300, 400);
  }
  void raw(const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
  void text(const char* t) { raw({static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]), static_cast<uint8_t>(t[2]), 0}); }
  void u16(int32_t v) {
    uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    raw(big ? Bytes{hi, lo} : Bytes{lo, hi});
  }
  void u32(int32_t v) {
    Bytes x(4);
    for (int i = 0; i < 4; ++i) x[static_cast<size_t>(big ? 3 - i : i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    raw(x);
  }
  void put32_at(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(big ? 3 - i : i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  void rect(int32_t l, int32_t t, int32_t r, int32_t bo) {
    if (big) {
      u16(t), u16(l), u16(bo), u16(r);
    } else {
      u16(l), u16(t), u16(r), u16(bo);
    }
  }
  void point(int32_t x, int32_t y) { big ? (u16(y), u16(x)) : (u16(x), u16(y)); }
  void begin(int32_t op) {
    start = b.size();
    u16(op);
    ++count;
  }
  void begin_variable(int32_t op) {
    begin(op);
    u32(0);
  }
  void end_variable() { put32_at(start + 2, static_cast<int32_t>(b.size() - start)); }
  // A 40-byte picture header.
  void picture_header(int32_t width, int32_t height, int32_t bits, int32_t used) {
    u32(40), u32(width), u32(height), u16(1), u16(bits), u32(0), u32(0), u32(2835), u32(2835), u32(used), u32(used);
  }
  Bytes finish() {
    put32_at(14, count);
    put32_at(18, static_cast<int32_t>(b.size()));
    return b;
  }

  bool big;
  Bytes b;
  size_t start = 0;
  int32_t count = 0;
};

// A list holding every element the conversion changes, with the stored
// bitmap's record number.
Bytes every_element(bool big, uint16_t record) {
  Builder l(big);
  l.begin(35), l.u16(3), l.u16(4);
  l.begin_variable(7), l.u16(0x1234), l.raw({1, 2, 3}), l.end_variable();
  l.begin_variable(86), l.u32(2), l.raw({1, 2, 3, 0, 4, 5, 6, 0}), l.end_variable();
  l.begin_variable(84), l.u32(2), l.u32(77), l.raw({9, 8}), l.end_variable();
  l.begin(113), l.rect(10, 20, 30, 40);
  l.begin(117), l.point(7, 5), l.point(-2, 300);
  l.begin(125), l.rect(-10, -20, 30, 40);
  l.begin(129), l.rect(0, 0, 50, 60), l.u16(5), l.u16(6);
  l.begin(133), l.rect(0, 0, 50, 60), l.point(1, 2), l.point(3, 4);
  l.begin(137), l.rect(0, 0, 50, 60), l.point(5, 6), l.point(7, 8);
  l.begin_variable(141), l.rect(0, 0, 9, 9), l.u16(2), l.point(1, 2), l.point(3, 4), l.end_variable();
  l.begin_variable(141), l.rect(0, 0, 9, 9), l.u16(0), l.end_variable();
  // Inline bitmap: a 1-bit mask (header, 2 colours, 4 bytes of bits), then
  // the image's header and its 8 bytes.
  l.begin_variable(101), l.u32(52), l.rect(0, 0, 4, 2), l.rect(5, 6, 9, 8), l.u16(1), l.u16(1), l.u32(24), l.u32(72);
  l.raw(Bytes(20, 0));
  l.picture_header(4, 2, 1, 2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.raw({0x80, 0, 0, 0});
  l.picture_header(4, 2, 8, 2), l.raw({0, 1, 1, 0, 1, 0, 0, 1});
  l.end_variable();
  // Stored bitmap with an inline hit mask.
  l.begin_variable(96), l.u32(0), l.u32(record), l.rect(0, 0, 4, 2), l.rect(10, 10, 14, 12), l.rect(0, 0, 4, 2);
  l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(20), l.raw(Bytes(20, 0));
  l.picture_header(2, 1, 1, 2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.raw({0xC0, 0, 0, 0});
  l.end_variable();
  l.begin(200), l.u32(8), l.raw({1, 2});  // above the largest opcode: stepped over
  return l.finish();
}

// The stored bitmap's record: the image's header and bits.
Bytes bitmap_record(bool big) {
  Builder r(big);
  r.b.clear();
  r.picture_header(4, 2, 8, 2);
  r.raw({0, 1, 1, 0, 1, 0, 0, 1});
  return r.b;
}

class PigSwap : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("swap.kvp", kFile), 0);
  }
  void put(uint16_t number, const Bytes& bytes) {
    ASSERT_EQ(rmtest::put(rmfmt_key(kFile, number), std::string(bytes.begin(), bytes.end())), 0);
  }
  Bytes get(uint16_t number) {
    std::string s = rmtest::get(rmfmt_key(kFile, number));
    return Bytes(s.begin(), s.end());
  }
  static constexpr int32_t kFile = 2;
};

TEST_F(PigSwap, RectanglesAndPointsTurnAround) {
  Builder l(true);
  l.begin(113), l.raw({0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28});  // top 10, left 20, bottom 30, right 40
  l.begin(117), l.raw({0x00, 0x05, 0x00, 0x07, 0x00, 0x01, 0x00, 0x02});  // (y 5, x 7), (y 1, x 2)
  pigtest::List list(l.finish());
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  Bytes out = list.bytes();
  EXPECT_EQ(Bytes(out.begin() + 44, out.begin() + 52), (Bytes{20, 0, 10, 0, 40, 0, 30, 0}));
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 62), (Bytes{7, 0, 5, 0, 2, 0, 1, 0}));
  EXPECT_EQ(Bytes(out.begin() + PIGHDR_PLATFORM, out.begin() + PIGHDR_PLATFORM + 4), (Bytes{'M', 'A', 'C', 0}));
  EXPECT_EQ(pigutl_validate(list, kFile), PIG_OK);
}

TEST_F(PigSwap, EveryElementAndTheBitmapRecordConvert) {
  put(5, bitmap_record(true));
  pigtest::List list(every_element(true, 5));
  ASSERT_EQ(pigutl_validate(list, kFile), PIG_NOT_A_LIST) << "big-endian counts do not read as a list here";
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  Bytes expected = every_element(false, 5);
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  uint8_t* map = expected.data() + pigtest::find(expected, 84);
  pigfmt_put32(map + 10, static_cast<int32_t>(id));
  map[14] = static_cast<uint8_t>(ppal_nearest_index(palette, 0x030201));
  map[15] = static_cast<uint8_t>(ppal_nearest_index(palette, 0x060504));
  pgdi_delete_object(palette);
  EXPECT_EQ(list.bytes(), expected);
  EXPECT_EQ(get(5), bitmap_record(false));
  EXPECT_EQ(pigutl_validate(list, kFile), PIG_OK);
}

TEST_F(PigSwap, AnyFailureLeavesTheListAndEveryRecordUnchanged) {
  auto two_bitmaps = [](uint16_t second) {
    Bytes one = every_element(true, 5);
    Builder l(true);
    l.b = one;
    l.count = 0;
    // Append a second stored bitmap naming another record.
    l.begin_variable(96), l.u32(0), l.u32(second), l.rect(0, 0, 4, 2), l.rect(0, 0, 4, 2), l.rect(0, 0, 0, 0);
    l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(0), l.raw(Bytes(20, 0)), l.end_variable();
    l.put32_at(14, pigfmt_get32(Bytes{one[17], one[16], one[15], one[14]}.data()) + 1);
    l.put32_at(18, static_cast<int32_t>(l.b.size()));
    return l.b;
  };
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
      {"a text element", with_element([](Builder& l) { l.begin_variable(152), l.rect(0, 0, 5, 5), l.raw({1, 2}), l.end_variable(); }),
       ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"an OLE element", with_element([](Builder& l) { l.begin_variable(153), l.rect(0, 0, 5, 5), l.end_variable(); }),
       ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"a colour table of 257 entries", with_element([](Builder& l) {
         l.begin_variable(86), l.u32(257), l.raw(Bytes(4 * 257, 0)), l.end_variable();
       }),
       PIG_BAD_COLORS},
      {"a colour table longer than its element", with_element([](Builder& l) {
         l.begin_variable(86), l.u32(3), l.raw(Bytes(8, 0)), l.end_variable();
       }),
       PIG_BAD_COLORS},
      {"a polygon count past its element", with_element([](Builder& l) {
         l.begin_variable(141), l.rect(0, 0, 1, 1), l.u16(4), l.point(1, 1), l.end_variable();
       }),
       PIG_NOT_A_LIST},
      {"an inline image header past its element", with_element([](Builder& l) {
         l.begin_variable(101), l.u32(0), l.rect(0, 0, 1, 1), l.rect(0, 0, 1, 1), l.u16(1), l.u16(1), l.u32(0);
         l.u32(30), l.raw(Bytes(20, 0)), l.end_variable();
       }),
       PIG_NOT_A_LIST},
      {"a record's image header past the record", two_bitmaps(7), PIG_NOT_A_LIST},
  };
  for (const Case& c : cases) {
    put(5, bitmap_record(true));
    put(7, Bytes(20, 0));
    pigtest::List list(c.list);
    EXPECT_EQ(pigswap_convert(list, kFile, 1), c.expected) << c.name;
    EXPECT_EQ(list.bytes(), c.list) << c.name;
    EXPECT_EQ(get(5), bitmap_record(true)) << c.name << ": the first bitmap's record is untouched";
  }
  // A retry after the cause is mended converts everything once.
  pigtest::List list(two_bitmaps(7));
  put(7, bitmap_record(true));
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  EXPECT_EQ(get(5), bitmap_record(false));
  EXPECT_EQ(get(7), bitmap_record(false));
}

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
  EXPECT_EQ(static_cast<uint32_t>(pigfmt_get32(map + 10)), id);
  EXPECT_EQ(map[14], ppal_nearest_index(palette, 0xFAFAFA));
  EXPECT_EQ(map[15], ppal_nearest_index(palette, 0x010203));
  EXPECT_EQ(map[16], 9) << "an index beyond the colour table stays";
  pgdi_delete_object(palette);
}

TEST_F(PigSwap, TwoElementsSharingARecordConvertItOnce) {
  put(5, bitmap_record(true));
  Bytes list_bytes = every_element(true, 5);
  Builder l(true);
  l.b = list_bytes;
  l.begin_variable(96), l.u32(0), l.u32(5), l.rect(0, 0, 4, 2), l.rect(0, 0, 4, 2), l.rect(0, 0, 0, 0);
  l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(0), l.raw(Bytes(20, 0)), l.end_variable();
  l.put32_at(14, 17);
  l.put32_at(18, static_cast<int32_t>(l.b.size()));
  pigtest::List list(l.b);
  ASSERT_EQ(pigswap_convert(list, kFile, 1), PIG_OK);
  EXPECT_EQ(get(5), bitmap_record(false));
}

}  // namespace
