// The display-list writer: the bytes of a fresh list, state elements
// written only on change and in their fixed order, bounds and counts, the
// variable elements, bitmaps inline and stored, and failures that hand over
// no list.
#include "graphics/pigapi.h"

#include <gtest/gtest.h>

#include "../core/rmtest_util.h"
#include "graphics/pigutl.h"
#include "pigtest_util.h"

namespace {

using pigtest::Bytes;
using pigtest::opcodes;
using pigtest::Writer;

// Copies n bytes starting at an offset. Nothing checks the range, so at + n must not pass the end
// of the list.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)); }

TEST(PigWriter, AFreshStreamClosesToTheBareHeader) {
  Writer w;
  ASSERT_EQ(w.created, PIG_OK);
  // The count at offset 14 is already 1, because the header counts itself, and the size at 18 is
  // the header's own 42 bytes. Both are stored low byte first.
  Bytes expected = {0, 0, 'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0, 1, 0, 0, 0, 42, 0, 0, 0};
  expected.resize(42, 0);
  EXPECT_EQ(w.close(), expected);
}

// A setter only marks a value as pending. The next object written compares it with the value last
// written, emits an element if they differ and then clears the bit.
TEST(PigWriter, AStateElementIsWrittenOnlyWhenItsValueChanges) {
  Writer w;
  pigapi_set_fill_color(w, 0);  // black: already the written value
  ASSERT_EQ(pigapi_write_rect(w, Rect{1, 2, 3, 4}), PIG_OK);
  EXPECT_TRUE(w.pending.dirty & PIGDIRTY_FILL_COLOR) << "an unchanged value keeps its bit";
  pigapi_set_fill_color(w, 0x00332211);
  ASSERT_EQ(pigapi_write_rect(w, Rect{1, 2, 3, 4}), PIG_OK);
  EXPECT_FALSE(w.pending.dirty & PIGDIRTY_FILL_COLOR);
  ASSERT_EQ(pigapi_write_rect(w, Rect{1, 2, 3, 4}), PIG_OK);
  Bytes list = w.close();
  // The first rectangle has no colour element before it because black was already in force, and
  // the third has none because nothing changed after the second.
  EXPECT_EQ(opcodes(list), (std::vector<int>{113, 6, 113, 113}));
  EXPECT_EQ(slice(list, pigtest::find(list, 6), 8), (Bytes{6, 0, 0x11, 0x22, 0x33, 0, 0, 0}));
  // Four elements plus the header's own 1 make 5.
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_COUNT), 5);
}

TEST(PigWriter, APenSizeIsOneElementWithBothSides) {
  Writer w;
  pigapi_set_pen_size(w, 1, 3);  // only the height differs from the written pen
  ASSERT_EQ(pigapi_write_oval(w, Rect{0, 0, 8, 8}), PIG_OK);
  Bytes list = w.close();
  EXPECT_EQ(opcodes(list), (std::vector<int>{35, 125}));
  // The first element starts right behind the 42-byte header. The width of 1 is written although
  // it did not change, because the element has no form with a height alone.
  EXPECT_EQ(slice(list, 42, 6), (Bytes{35, 0, 1, 0, 3, 0}));
}

TEST(PigWriter, ChangedStateIsWrittenInTheFixedOrder) {
  Writer w;
  const uint8_t grey[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  // Set in reverse order: the flush order does not depend on it.
  pigapi_set_line_pattern(w, grey);
  pigapi_set_line_back_color(w, 0x10);
  pigapi_set_line_color(w, 0x20);
  pigapi_set_pen_size(w, 2, 2);
  pigapi_line_off(w);
  pigapi_set_fill_pattern(w, grey);
  pigapi_set_fill_back_color(w, 0x30);
  pigapi_set_fill_color(w, 0x40);
  pigapi_fill_off(w);
  pigapi_set_arrowheads(w, 3);
  pigapi_line_kind_on(w);
  pigapi_set_shape_flags(w, 9);
  pigapi_set_mode(w, GFXUTIL_MODE_INVERSE);
  // The thirteen settings above become thirteen elements in front of the line, from mode (80) down
  // to line pattern (42), the exact reverse of the order of the calls.
  ASSERT_EQ(pigapi_write_line(w, 0, 0, 10, 0), PIG_OK);
  pigapi_no_arrowheads(w);
  pigapi_line_kind_off(w);
  pigapi_fill_on(w);
  pigapi_line_on(w);
  // Only the four settings switched since the first line are written again, as 67, 73, 1 and 33.
  // The line kind comes before the arrowheads although it was set after them.
  ASSERT_EQ(pigapi_write_line(w, 0, 0, 10, 0), PIG_OK);
  EXPECT_EQ(opcodes(w.close()),
            (std::vector<int>{80, 81, 66, 72, 2, 6, 14, 10, 34, 35, 38, 46, 42, 117, 67, 73, 1, 33, 117}));
}

TEST(PigWriter, ObjectsWidenTheBoundsAndTheHeaderKeepsThem) {
  Writer w;
  ASSERT_EQ(pigapi_write_rect(w, Rect{10, 20, 30, 40}), PIG_OK);
  ASSERT_EQ(pigapi_write_rect(w, Rect{5, 5, 5, 9}), PIG_OK);  // empty: stored as zeros, bounds unchanged
  const Point points[3] = {{100000, -3}, {2, 70000}, {0, 0}};
  // The bounds grow by the rectangle passed in, not by the points: a point at y = -3 lies outside
  // it, yet the top stays 0. Joining {10, 20, 30, 40}, {0, 0, 50, 60} and {-5, 0, 1, 1} gives {-5,
  // 0, 50, 60}.
  ASSERT_EQ(pigapi_write_polygon(w, Rect{0, 0, 50, 60}, 3, points), PIG_OK);
  ASSERT_EQ(pigapi_write_round_rect(w, Rect{-5, 0, 1, 1}, 4, 6), PIG_OK);
  Bytes list = w.close();
  Rect bounds{};
  pigfmt_get_rect(list.data() + PIGHDR_BOUNDS, &bounds);
  EXPECT_EQ(std::vector<int32_t>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            (std::vector<int32_t>{-5, 0, 50, 60}));
  EXPECT_EQ(slice(list, PIGHDR_FRAME, 8), slice(list, PIGHDR_BOUNDS, 8));
  // Index 1 picks the second rectangle, the empty one; adding 2 skips its opcode.
  EXPECT_EQ(slice(list, pigtest::find(list, 113, 1) + 2, 8), Bytes(8, 0));
  size_t poly = pigtest::find(list, 141);
  // The length counts 2 bytes of opcode, 4 of length, 8 of bounds and 2 of point count, then 4 for
  // each point.
  EXPECT_EQ(pigfmt_get32(list.data() + poly + 2), 16 + 3 * 4);
  EXPECT_EQ(pigfmt_get16(list.data() + poly + 14), 3);
  // Points are cut to 16 bits.
  EXPECT_EQ(pigfmt_get16(list.data() + poly + 16), static_cast<int16_t>(100000));
  EXPECT_EQ(pigfmt_get16(list.data() + poly + 22), static_cast<int16_t>(70000));
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_SIZE), static_cast<int32_t>(list.size()));
  EXPECT_EQ(pigutl_validate(pigtest::List(list), 0), PIG_OK);
}

TEST(PigWriter, LineBoundsFollowThePendingPenAndArrowheads) {
  Writer w;
  pigapi_set_pen_size(w, 4, 4);
  pigapi_set_arrowheads(w, GFXUTIL_ARROW_END);
  ASSERT_EQ(pigapi_write_line(w, 10, 10, 50, 10), PIG_OK);
  Rect expected{};
  gfxutil_line_bounds(&expected, 10, 10, 50, 10, 4, GFXUTIL_ARROW_END);
  EXPECT_EQ(w->bounds.left, expected.left);
  EXPECT_EQ(w->bounds.bottom, expected.bottom);
  // The line is flat at y = 10, so a bottom past 11 shows that the pen or the arrowhead really
  // widened the bounds and that the comparison above is not between two bare lines.
  EXPECT_GT(w->bounds.bottom, 11);
  w.close();
}

TEST(PigWriter, VariableElementsCarryTheirLengths) {
  Writer w;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(pigapi_write_data(w, 5, 0x1234, data), PIG_OK);
  const uint8_t indexes[3] = {7, 8, 9};
  ASSERT_EQ(pigapi_write_palette_map(w, 3, 77, indexes), PIG_OK);
  ASSERT_EQ(pigapi_write_op8(w, 2, data), PIG_OK);
  // A refused colour table leaves nothing in the stream: its call has no opcode in the list
  // checked below, and the count does not include it.
  EXPECT_EQ(pigapi_write_color_table(w, 8, 2, nullptr), PIG_NO_LIST);
  ASSERT_EQ(pigapi_begin_group(w), PIG_OK);
  ASSERT_EQ(pigapi_write_op4(w), PIG_OK);
  ASSERT_EQ(pigapi_end_group(w), PIG_OK);
  const int32_t before = w->offset;
  // The announced 10 bytes cover 6 for opcode and length plus 4 of data. Those 4 are left to the
  // caller, who must append exactly that many, or the next element would not start where the
  // length says.
  ASSERT_EQ(pigapi_begin_block(w, 10), PIG_OK);
  EXPECT_EQ(w->offset, before + 10) << "the running size counts the announced body";
  ASSERT_EQ(flexmem_append(&w->buffer, data, 4), 1);
  Bytes list = w.close();
  EXPECT_EQ(opcodes(list), (std::vector<int>{7, 84, 8, 64, 4, 65, 5}));
  // The length of 13 is 2 + 4 + 2 + 5 for opcode, length, type word and data. It stays odd, so
  // this element counts no pad byte.
  EXPECT_EQ(slice(list, pigtest::find(list, 7), 13), (Bytes{7, 0, 13, 0, 0, 0, 0x34, 0x12, 1, 2, 3, 4, 5}));
  // An odd count ends with one pad byte that the length counts.
  EXPECT_EQ(slice(list, pigtest::find(list, 84), 18), (Bytes{84, 0, 18, 0, 0, 0, 3, 0, 0, 0, 77, 0, 0, 0, 7, 8, 9, 0}));
  EXPECT_EQ(slice(list, pigtest::find(list, 8), 8), (Bytes{8, 0, 8, 0, 0, 0, 1, 2}));
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_COUNT), 8);
}

TEST(PigWriter, AFailedAppendHandsOverNoList) {
  const size_t live = pmem_live_blocks();
  {
    Writer w;
    std::vector<Point> points(300, Point{1, 1});
    // The polygon needs 16 + 300 * 4 = 1216 bytes, enough to make the buffer grow, and that
    // allocation is the one made to fail.
    pmem_fail_after(0);
    EXPECT_EQ(pigapi_write_polygon(w, Rect{0, 0, 2, 2}, 300, points.data()), PIG_NO_MEMORY);
    pmem_fail_after(-1);
    // Memory is available again, but the stream remembers its failure. Otherwise the list could
    // close with an element missing or cut short.
    EXPECT_EQ(pigapi_write_rect(w, Rect{0, 0, 2, 2}), PIG_NO_MEMORY);
    // The inner scope ends the writer before the blocks are counted, so a buffer left over from
    // the failed stream would show up as a leak.
    EXPECT_TRUE(w.close().empty());
  }
  EXPECT_EQ(pmem_live_blocks(), live);
  // The next stream works.
  Writer again;
  EXPECT_EQ(pigapi_write_rect(again, Rect{0, 0, 2, 2}), PIG_OK);
  // The header's 42 bytes plus 10 for a rectangle: 2 of opcode and 8 of coordinates.
  EXPECT_EQ(again.close().size(), 52u);
}

TEST(PigWriter, PolygonCountsOutsideSixteenBitsAreRefused) {
  Writer w;
  Point p{0, 0};
  // The point count is stored in a signed 16-bit field, so 32767 is the largest that fits. A count
  // of 0 is accepted and needs no points.
  EXPECT_EQ(pigapi_write_polygon(w, Rect{}, 32768, &p), PIG_NO_STREAM);
  EXPECT_EQ(pigapi_write_polygon(w, Rect{}, -1, &p), PIG_NO_STREAM);
  EXPECT_EQ(pigapi_write_polygon(w, Rect{}, 0, nullptr), PIG_OK);
  w.close();
}

// Adds an open store in slot kFile to the base fixture, because a bitmap can only go into a record
// when its owner file is open.
class PigBitmapWriter : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("bitmaps.kvp", kFile), 0);
  }
  static constexpr int32_t kFile = 3;
};

TEST_F(PigBitmapWriter, ALargeTransparentImageIsStoredWithAHalfSizeHitMaskOnlyWithAnOwnerFile) {
  pigtest::List image(pigtest::picture(100, 100, 8, 256, 256));
  PDibHeader h{};
  pdib_read_header(pigtest::bytes_of(image), &h);
  // A precondition of the test: an image below the limit would not show that the owner file
  // decides between a record and an inline element.
  EXPECT_GT(pigutl_estimate_bitmap_size(h, GFXUTIL_MODE_TRANSPARENT), PIG_INLINE_LIMIT);
  const Rect source{0, 0, 100, 100};
  const Rect dest{20, 30, 120, 130};

  Writer stored(kFile);
  pigapi_set_mode(stored, GFXUTIL_MODE_TRANSPARENT);
  ASSERT_EQ(pigapi_write_bitmap(stored, image, 0, source, dest), PIG_OK);
  Bytes list = stored.close();
  EXPECT_EQ(opcodes(list), (std::vector<int>{86, 80, 96}));
  const uint8_t* e = list.data() + pigtest::find(list, 96);
  const int32_t length = pigfmt_get32(e + 2);
  EXPECT_EQ(pigfmt_get32(e + 6), 0);    // no mask in the record
  EXPECT_EQ(pigfmt_get32(e + 42), -1);
  EXPECT_EQ(pigfmt_get32(e + 46), 0);
  // The offset counts from the end of its own field, so 54 + 20 = 74, where the header of the mask
  // is read below. The mask measures 50 x 50 at 1 bit, half of each side of the image.
  EXPECT_EQ(pigfmt_get32(e + 50), 20);  // the hit mask follows the fixed part
  PDibHeader hit{};
  ASSERT_TRUE(pdib_read_header(std::span<const uint8_t>(e + 74, static_cast<size_t>(length - 74)), &hit));
  EXPECT_EQ(hit.width, 50);
  EXPECT_EQ(hit.height, 50);
  EXPECT_EQ(hit.bit_count, 1);
  Rect covered{};
  pigfmt_get_rect(e + 30, &covered);
  EXPECT_EQ(covered.right, 100);
  Rect written{};
  pigfmt_get_rect(e + 22, &written);
  EXPECT_EQ(written.left, 20);
  EXPECT_EQ(written.bottom, 130);
  const auto number = static_cast<uint16_t>(pigfmt_get32(e + 10));
  EXPECT_GE(number, 2);
  // The record holds the header and the pixels only. The 256 colours travel in the list as element
  // 86, ahead of the bitmap.
  EXPECT_EQ(record_get_size(rmfmt_key(kFile, number)), 40 + 100 * 100);

  Writer inline_only;  // no owner file
  pigapi_set_mode(inline_only, GFXUTIL_MODE_TRANSPARENT);
  ASSERT_EQ(pigapi_write_bitmap(inline_only, image, 0, source, dest), PIG_OK);
  Bytes inline_list = inline_only.close();
  EXPECT_EQ(opcodes(inline_list), (std::vector<int>{86, 80, 101}));
  const uint8_t* i = inline_list.data() + pigtest::find(inline_list, 101);
  // Inline, the same header and pixels follow a fixed part of 58 bytes. No hit mask is added, as
  // the length leaves no room for one.
  EXPECT_EQ(pigfmt_get32(i + 2), 58 + 40 + 100 * 100);
  EXPECT_EQ(pigfmt_get32(i + 30), 0);
  EXPECT_EQ(pigfmt_get32(i + 34), 20);
  EXPECT_EQ(pigutl_validate(pigtest::List(inline_list), 0), PIG_OK);
  EXPECT_EQ(pigutl_validate(pigtest::List(list), kFile), PIG_OK);
}

TEST_F(PigBitmapWriter, AnOpaqueStoredImageHasNoHitMask) {
  pigtest::List image(pigtest::picture(100, 100, 8, 256, 256));
  Writer w(kFile);
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}), PIG_OK);
  Bytes list = w.close();
  const uint8_t* e = list.data() + pigtest::find(list, 96);
  // The fixed part of 74 bytes is all there is: without a mask its offset is 0 and the covered
  // rectangle is all zero.
  EXPECT_EQ(pigfmt_get32(e + 2), 74);
  EXPECT_EQ(pigfmt_get32(e + 50), 0);
  EXPECT_EQ(pigtest::Bytes(e + 30, e + 38), Bytes(8, 0));
}

TEST_F(PigBitmapWriter, ARecordThatCannotBeWrittenLeavesNoElement) {
  pigtest::List image(pigtest::picture(100, 100, 8, 256, 256));
  Writer w(kFile + 1);  // no store open in that slot
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  EXPECT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}), PIG_RECORD_FAILED);
  // The list stays completely empty, so a failed record does not leave a colour table behind
  // without the bitmap it belongs to.
  EXPECT_TRUE(opcodes(w.close()).empty());
}

TEST(PigWriterBitmap, AnInlineMaskPrecedesTheImage) {
  pigtest::List image(pigtest::picture(8, 4, 4, 16, 16));
  pigtest::List mask(pigtest::picture(8, 4, 1, 2, 2));
  const int32_t mask_size = static_cast<int32_t>(pmem_size(mask));
  Writer w;
  ASSERT_EQ(pigapi_write_bitmap(w, image, mask, Rect{0, 0, 8, 4}, Rect{0, 0, 8, 4}), PIG_OK);
  Bytes list = w.close();
  EXPECT_EQ(opcodes(list), (std::vector<int>{86, 101}));
  const uint8_t* e = list.data() + pigtest::find(list, 101);
  EXPECT_EQ(pigfmt_get32(e + 6), mask_size);
  // Both offsets count from the end of their own field: the mask starts at 34 + 24 = 58, and the
  // image at 38 + mask_size + 20, directly behind the mask.
  EXPECT_EQ(pigfmt_get32(e + 30), 24);
  EXPECT_EQ(pigfmt_get32(e + 34), mask_size + 20);
  // The last 16 bytes are the pixels: 8 pixels at 4 bits make 4 bytes a row, for 4 rows.
  EXPECT_EQ(pigfmt_get32(e + 2), 58 + mask_size + 40 + 16);
  EXPECT_EQ(pigfmt_get32(list.data() + pigtest::find(list, 86) + 6), 16);
}

TEST(PigWriterBitmap, ColoursUsedAreMadeExplicitOnlyForImagesWithATable) {
  struct Case {
    uint16_t bits;
    int32_t colors;
    uint32_t used_after;
    bool table;
  } cases[] = {{8, 256, 256, true}, {4, 16, 16, true}, {1, 2, 2, true}, {16, 0, 0, false}, {32, 0, 0, false},
               {24, 0, 0, false}};
  for (const Case& c : cases) {
    pigtest::List image(pigtest::picture(4, 2, c.bits, c.colors, 0));
    Writer w;
    ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 4, 2}, Rect{0, 0, 4, 2}), PIG_OK) << c.bits;
    Bytes list = w.close();
    PDibHeader caller{};
    pdib_read_header(pigtest::bytes_of(image), &caller);
    // Each picture starts with 0 colours used, which for up to 8 bits means the full table, such
    // as 1 << 4 = 16. The writer puts that number into the caller's own image as well as into the
    // stored one, so the block passed in is modified.
    EXPECT_EQ(caller.clr_used, c.used_after) << c.bits;
    // A position of 0 means the opcode is absent; no element can start there because the header
    // occupies the first 42 bytes.
    EXPECT_EQ(pigtest::find(list, 86) != 0, c.table) << c.bits;
    const uint8_t* e = list.data() + pigtest::find(list, 101);
    PDibHeader stored{};
    pdib_read_header(std::span<const uint8_t>(e + 38 + pigfmt_get32(e + 34), 40), &stored);
    EXPECT_EQ(stored.clr_used, c.used_after) << c.bits;
  }
}

}  // namespace

namespace {

// A cut 8-bit image of 100 x 100: header and bits, no colour table.
struct CutImage {
  PDibHeader header{};
  Bytes bits;
  CutImage() {
    header.size = 40;
    header.width = 100;
    header.height = 100;
    header.planes = 1;
    header.bit_count = 8;
    // A row of 100 one-byte pixels is already a multiple of 4, so the rows need no padding.
    bits.assign(100 * 100, 1);
    for (size_t i = 0; i < 100; ++i) bits[i] = 0;  // the bottom row takes colour 0
  }
};

TEST_F(PigBitmapWriter, ACutImageTakesItsColoursFromTheList) {
  CutImage cut;
  // Inline: no colour table of its own is written.
  Writer small;
  PDibHeader h4 = cut.header;
  h4.width = 8;
  h4.height = 4;
  h4.bit_count = 4;
  ASSERT_EQ(pigapi_write_cropped_bitmap(small, h4, Bytes(16, 0x12), 0, Rect{0, 0, 8, 4}, Rect{2, 2, 10, 6}), PIG_OK);
  Bytes list = small.close();
  EXPECT_EQ(opcodes(list), std::vector<int>{101});
  const uint8_t* e = list.data() + pigtest::find(list, 101);
  PDibHeader stored{};
  pdib_read_header(std::span<const uint8_t>(e + 38 + pigfmt_get32(e + 34), 40), &stored);
  // The header passed in says 0 colours used; the stored one gets the full 16 of a 4-bit image
  // even though no table is written.
  EXPECT_EQ(stored.clr_used, 16u);

  // Stored in Transparent mode: the hit mask needs the list's colours.
  Writer without(kFile);
  pigapi_set_mode(without, GFXUTIL_MODE_TRANSPARENT);
  EXPECT_EQ(pigapi_write_cropped_bitmap(without, cut.header, cut.bits, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}),
            PIG_BAD_COLORS);
  EXPECT_EQ(opcodes(without.close()), std::vector<int>{});
  // The missing colours must be noticed without leaving a record behind; no element would refer to
  // it.
  EXPECT_EQ(rmtest::get(rmfmt_key(kFile, 2)), "<missing>");

  Writer with(kFile);
  pigapi_set_mode(with, GFXUTIL_MODE_TRANSPARENT);
  with.pending.color_table = pmem_alloc(40 + 4 * 256, PMEM_MOVABLE | PMEM_ZEROINIT);
  {
    PmemLock lock(with.pending.color_table);
    // Offset 32 of a bitmap header is the number of colours used. The block was allocated zeroed,
    // so entry 1 is black without being written.
    pigfmt_put32(lock.data() + 32, 2);
    std::memset(lock.data() + 40, 0xFF, 3);  // entry 0 white, entry 1 black
  }
  ASSERT_EQ(pigapi_write_cropped_bitmap(with, cut.header, cut.bits, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}),
            PIG_OK);
  // The table remains the test's to free, and must live until the bitmap that reads its colours
  // has been written.
  pmem_free(with.pending.color_table);
  Bytes stored_list = with.close();
  EXPECT_EQ(opcodes(stored_list), (std::vector<int>{80, 96}));
  const uint8_t* s = stored_list.data() + pigtest::find(stored_list, 96);
  EXPECT_EQ(pigfmt_get32(s + 50), 20) << "a hit mask from the white bottom row";
  EXPECT_EQ(record_get_size(rmfmt_key(kFile, static_cast<uint16_t>(pigfmt_get32(s + 10)))), 40 + 100 * 100);
}

}  // namespace
