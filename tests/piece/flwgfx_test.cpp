// The graphics of icons as the compaction writer sizes and rewrites them:
// the records a display list brings along, bitmaps drawn at another size,
// colour maps, OLE objects, and rewrites that fail part way.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../graphics/pigdraw_util.h"
#include "../graphics/pigtest_util.h"
#include "core/ndtest_util.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/gfxutil.h"
#include "graphics/pigdib.h"
#include "model/node.h"
#include "piece/flwopt.h"
#include "platform/phostfile.h"
#include "platform/ppal.h"

namespace {

using pigtest::Bytes;
using ndtest::Records;
using ndtest::icon_records;

constexpr ColorRef kFlwgfxWhite = 0xFFFFFF;
constexpr ColorRef kFlwgfxRed = 0x0000FF;

std::vector<uint16_t> flwgfx_numbers_of(const Records& records) {
  std::vector<uint16_t> out;
  for (const auto& [n, bytes] : records) out.push_back(n);
  return out;
}

std::vector<uint16_t> flwgfx_stored_numbers(const Bytes& list) {
  std::vector<uint16_t> out;
  for (int n = 0; size_t at = pigtest::find(list, pigop::kStoredBitmap, n); ++n) {
    out.push_back(static_cast<uint16_t>(pigfmt_get32(list.data() + at + PIGDIB_STORED_RECORD)));
  }
  return out;
}

// An 8-bit picture of 16 grey colours whose pixels change at almost every
// step, so that run-length coding does not make it shorter, also when it
// is shrunk to half its size.
PackedDib busy_picture(int32_t width, int32_t height) { return pigtest::picture(width, height, 8, 16, 16); }

// The pixel rows of a picture's bits, stored order.
struct Pixels {
  PDibHeader header{};
  Bytes table;
  Bytes bits;
};
Pixels pixels_of(MemHandle picture) {
  const Bytes b = pigtest::bytes_of(picture);
  Pixels p;
  pdib_read_header(b, &p.header);
  const size_t table = static_cast<size_t>(dib_color_table_size(p.header));
  p.table.assign(b.begin() + 40, b.begin() + 40 + static_cast<ptrdiff_t>(table));
  p.bits.assign(b.begin() + 40 + static_cast<ptrdiff_t>(table), b.end());
  return p;
}

// An 8-bit picture of two colours in a pattern that codes badly.
PackedDib pattern_picture(int32_t width, int32_t height, uint8_t seed = 0) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += static_cast<char>('0' + (x * y + x + seed) % 2);
    rows.push_back(row);
  }
  return pigdrawtest::picture(rows, 8, {kFlwgfxWhite, kFlwgfxRed});
}

class FlwgfxTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "source.kvp"), 0);
    ASSERT_EQ(create(2, "target.kvp"), 0);
  }
  void TearDown() override {
    pmem_fail_after(-1);
    for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) ndworld_close_file(w);
    WorldTest::TearDown();
  }
  // The list as the graphics record of a new record of world 1.
  static uint16_t put_list(const Bytes& list) {
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    EXPECT_EQ(rmtest::put(ndworld_key(1, number), std::string(list.begin(), list.end())), 0);
    return number;
  }
  static Bytes get_list(int32_t world, uint16_t number) {
    const std::string s = rmtest::get(ndworld_key(world, number));
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(FlwgfxTest, CompactionCountsTheListAndTheBitmapRecordsItNames) {
  pigtest::Writer w(1);
  pigtest::List a(pattern_picture(80, 80)), b(pattern_picture(80, 80, 1));
  ASSERT_EQ(pigapi_write_bitmap(w, a, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
  pigapi_write_rect(w, Rect{5, 90, 30, 120});
  ASSERT_EQ(pigapi_write_bitmap(w, b, 0, Rect{0, 0, 80, 80}, Rect{100, 0, 180, 80}), PIG_OK);
  const Bytes list = w.close();
  const std::vector<uint16_t> bitmaps = flwgfx_stored_numbers(list);
  ASSERT_EQ(bitmaps.size(), 2u);
  const uint16_t number = put_list(list);
  int64_t expected = static_cast<int64_t>(list.size());
  for (uint16_t n : bitmaps) expected += record_get_size(ndworld_key(1, n));

  FlwoptGraphicsSize size;
  ASSERT_EQ(flwopt_graphics_size(1, number, false, &size), 0);
  EXPECT_EQ(size.bytes, expected);
  EXPECT_EQ(size.media_records, 3);

  // No graphics record: nothing.
  ASSERT_EQ(flwopt_graphics_size(1, 0, false, &size), 0);
  EXPECT_EQ(size.bytes, 0);
  EXPECT_EQ(size.media_records, 0);
}

// The size pass tells the write pass whether a list holds a stored-bitmap
// element: only a list without one may be written as its bytes. A stored
// bitmap whose record is missing, or that names none, still counts.
TEST_F(FlwgfxTest, TheSizeSaysWhetherTheListHoldsAStoredBitmap) {
  pigtest::List big(pattern_picture(80, 80)), small(pattern_picture(8, 8));
  enum Content { kShapes, kInline, kStored, kStoredMissing, kStoredNone };
  for (const Content content : {kShapes, kInline, kStored, kStoredMissing, kStoredNone}) {
    SCOPED_TRACE(content);
    pigtest::Writer w(1);
    pigapi_write_rect(w, Rect{5, 90, 30, 120});
    if (content == kInline) {
      ASSERT_EQ(pigapi_write_bitmap(w, small, 0, Rect{0, 0, 8, 8}, Rect{0, 0, 8, 8}), PIG_OK);
    } else if (content >= kStored) {
      ASSERT_EQ(pigapi_write_bitmap(w, big, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
    }
    pigapi_write_oval(w, Rect{5, 5, 60, 60});
    Bytes list = w.close();
    ASSERT_EQ(flwgfx_stored_numbers(list).size(), content >= kStored ? 1u : 0u);
    if (content >= kStored) {
      const size_t at = pigtest::find(list, pigop::kStoredBitmap);
      const uint16_t bitmap = flwgfx_stored_numbers(list)[0];
      if (content == kStoredMissing) record_delete(ndworld_key(1, bitmap));
      if (content == kStoredNone) pigfmt_put32(list.data() + at + PIGDIB_STORED_RECORD, 0);
    }
    const uint16_t number = put_list(list);
    for (const bool packaging : {false, true}) {
      FlwoptGraphicsSize size;
      ASSERT_EQ(flwopt_graphics_size(1, number, packaging, &size), 0);
      EXPECT_EQ(size.no_stored, content < kStored) << packaging;
    }
  }
}

// A compaction writes a list without stored bitmaps as its bytes and a list
// with one naming a bitmap record of its own; a list changed after one
// compaction is read as it is now by the next.
TEST_F(FlwgfxTest, CompactionCopiesEachListAsItIsWhenWritten) {
  constexpr int32_t kSlot = 25, kCopy = 3;
  const auto add_display = [](const std::string& title) {
    const NodeId node = node_create(1, NODE_DISPLAY, title.c_str(), 0);
    const NodeId root = ndworld_node(1, NODE_ROOT);
    const NodeId last = node_get_last_child(root);
    EXPECT_EQ(last ? node_link(node, last, 1) : node_link(node, root, 2), 1);
    return node;
  };
  const NodeId shapes = add_display("shapes"), pictures = add_display("pictures");
  pigtest::Writer plain(1);
  pigapi_write_rect(plain, Rect{5, 90, 30, 120});
  pigapi_write_oval(plain, Rect{5, 5, 60, 60});
  const Bytes shapes_list = plain.close();
  const Bytes bitmap = pigtest::bitmap_record(false);
  const uint16_t bitmap_number = put_list(bitmap);
  const Bytes pictures_list = pigtest::every_element(false, bitmap_number);
  node_set_attr(shapes, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(put_list(shapes_list)));
  node_set_attr(pictures, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(put_list(pictures_list)));

  // The list of the copy of the icon, and the bytes of the bitmap records it names.
  const auto compacted = [&](const std::string& name, NodeId icon, std::vector<Bytes>* bitmaps) {
    EXPECT_EQ(ndworld_flush(1, 0), 0);
    rmtest::Spec spec(path(name));
    fs_create_file(spec);
    EXPECT_EQ(rmhnd_open_file(spec, kSlot, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    EXPECT_EQ(flwopt_compact(0, 1, kSlot), 0);
    EXPECT_EQ(rmhnd_close_file(kSlot), 0);
    const uint16_t number = flwopt_last_plan().new_number.at(ndworld_node_index(icon));
    EXPECT_EQ(open(kCopy, name), 0);
    const uint16_t graphics = node_get_graphics_record(ndworld_node(kCopy, number));
    const Bytes list = graphics ? get_list(kCopy, graphics) : Bytes{};
    bitmaps->clear();
    for (uint16_t n : flwgfx_stored_numbers(list)) bitmaps->push_back(get_list(kCopy, n));
    EXPECT_EQ(ndworld_close_file(kCopy), 0);
    return list;
  };
  std::vector<Bytes> bitmaps;
  EXPECT_EQ(compacted("c.kvp", shapes, &bitmaps), shapes_list);
  EXPECT_TRUE(bitmaps.empty());
  const Bytes copied = compacted("d.kvp", pictures, &bitmaps);
  EXPECT_EQ(copied.size(), pictures_list.size());
  EXPECT_EQ(bitmaps, std::vector<Bytes>{bitmap});

  // The shapes icon now holds the stored bitmap too.
  const uint16_t changed = node_get_graphics_record(shapes);
  const Bytes with_bitmap = pigtest::every_element(false, bitmap_number);
  ASSERT_EQ(rmtest::put(ndworld_key(1, changed), std::string(with_bitmap.begin(), with_bitmap.end())), 0);
  EXPECT_EQ(compacted("e.kvp", shapes, &bitmaps).size(), with_bitmap.size());
  EXPECT_EQ(bitmaps, std::vector<Bytes>{bitmap});
}

// Scaling keeps the colour indexes: doubled, each pixel becomes four; a
// two-colour picture shrunk keeps its black, a many-colour one drops
// pixels; a picture that codes shorter comes out run-length coded.
TEST_F(FlwgfxTest, ScalingDrawsTheSourceRectangleAtTheNewSize) {
  pigtest::List colour(pigdrawtest::picture({"0123", "3210"}, 8, {kFlwgfxWhite, kFlwgfxRed, 0x00FF00, 0xFF0000}));
  const Pixels in = pixels_of(colour);
  PackedDib out = 0;
  ASSERT_EQ(flwopt_scale_bitmap(in.header, in.table, in.bits, Rect{0, 0, 4, 2}, 8, 4, &out), 0);
  {
    pigtest::List scaled(out);
    const Pixels p = pixels_of(scaled);
    EXPECT_EQ(p.header.width, 8);
    EXPECT_EQ(p.header.height, 4);
    EXPECT_EQ(p.header.bit_count, 8);
    EXPECT_EQ(p.table, in.table);
    const std::string expected[4] = {"00112233", "00112233", "33221100", "33221100"};  // top first
    for (int y = 0; y < 4; ++y) {
      std::string row;
      for (int x = 0; x < 8; ++x) row += static_cast<char>('0' + p.bits.at(static_cast<size_t>((3 - y) * 8 + x)));
      EXPECT_EQ(row, expected[y]) << y;
    }
  }
  // Only the source rectangle is drawn: the right half of the top row.
  ASSERT_EQ(flwopt_scale_bitmap(in.header, in.table, in.bits, Rect{2, 0, 4, 1}, 2, 1, &out), 0);
  {
    pigtest::List scaled(out);
    const Pixels p = pixels_of(scaled);
    EXPECT_EQ(p.bits.at(0), 2);
    EXPECT_EQ(p.bits.at(1), 3);
  }
  struct Case {
    std::string row;
    uint16_t bits;
    int colors;
    uint8_t expected;
  } cases[] = {
      {"10", 1, 2, 0},        // black on white: the black pixel stays
      {"01", 1, 2, 0},
      {"12", 8, 3, 1},        // colour on colour: the first pixel is kept
      {"21", 8, 3, 2},
  };
  for (const Case& c : cases) {
    std::vector<ColorRef> colors = {0, kFlwgfxWhite, kFlwgfxRed};
    colors.resize(static_cast<size_t>(c.colors));
    pigtest::List source(pigdrawtest::picture({c.row}, c.bits, colors));
    const Pixels p = pixels_of(source);
    ASSERT_EQ(flwopt_scale_bitmap(p.header, p.table, p.bits, Rect{0, 0, 2, 1}, 1, 1, &out), 0) << c.row;
    pigtest::List scaled(out);
    const Pixels q = pixels_of(scaled);
    const uint8_t pixel = c.bits == 1 ? static_cast<uint8_t>(q.bits.at(0) >> 7) : q.bits.at(0);
    EXPECT_EQ(pixel, c.expected) << c.row;
  }
  // One colour all over codes shorter.
  pigtest::List plain(pigdrawtest::picture({std::string(64, '1'), std::string(64, '1')}, 8, {kFlwgfxWhite, kFlwgfxRed}));
  const Pixels p = pixels_of(plain);
  ASSERT_EQ(flwopt_scale_bitmap(p.header, p.table, p.bits, Rect{0, 0, 64, 2}, 128, 64, &out), 0);
  pigtest::List coded(out);
  EXPECT_EQ(pixels_of(coded).header.compression, PDIB_RLE8);
}

// Every depth comes out at its own depth: two pixels, red then blue,
// drawn twice as wide.
TEST_F(FlwgfxTest, ScalingKeepsTheImagesDepth) {
  struct Case {
    uint16_t bits;
    Bytes row;       // the two pixels, padded to 4 bytes
    Bytes expected;  // the four pixels, padded
  } cases[] = {
      {4, {0x12, 0, 0, 0}, {0x11, 0x22, 0, 0}},
      {16, {0x00, 0x7C, 0x1F, 0x00}, {0x00, 0x7C, 0x00, 0x7C, 0x1F, 0x00, 0x1F, 0x00}},
      {24, {0, 0, 255, 255, 0, 0, 0, 0}, {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0}},
      {32, {0, 0, 255, 0, 255, 0, 0, 0}, {0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PDibHeader h = pdibtest::header(2, 1, c.bits, 0, c.bits == 4 ? 3 : 0);
    Bytes table;
    if (c.bits == 4) table = {255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0};  // white, red, blue
    PackedDib out = 0;
    ASSERT_EQ(flwopt_scale_bitmap(h, table, c.row, Rect{0, 0, 2, 1}, 4, 1, &out), 0) << c.bits;
    pigtest::List scaled(out);
    const Pixels p = pixels_of(scaled);
    EXPECT_EQ(p.header.bit_count, c.bits);
    EXPECT_EQ(p.header.compression, 0u) << c.bits;
    EXPECT_EQ(p.table, table) << c.bits;
    EXPECT_EQ(p.bits, c.expected) << c.bits;
  }
}

// Sizes beyond the limits of a bitmap are refused before anything is made
// for them, while allocation would succeed; products of the two sides do
// not overflow.
TEST_F(FlwgfxTest, ScalingBeyondTheBitmapLimitsGivesFour) {
  pigtest::List picture(pigdrawtest::picture({"01", "10"}, 8, {kFlwgfxWhite, kFlwgfxRed}));
  const Pixels p = pixels_of(picture);
  struct Case {
    int32_t width, height;
    ErrorCode expected;
  } cases[] = {
      {0, 10, 4},
      {10, -1, 4},
      {32768, 1, 4},
      {1, 32768, 4},
      {50000, 50000, 4},
      {INT32_MAX, INT32_MAX, 4},
      {10000, 10000, 4},  // within each side, too many pixels
      {32767, 1, 0},
      {1, 32767, 0},
  };
  for (const Case& c : cases) {
    PackedDib out = 0;
    const uint64_t requests = pmem_request_count();
    EXPECT_EQ(flwopt_scale_bitmap(p.header, p.table, p.bits, Rect{0, 0, 2, 2}, c.width, c.height, &out), c.expected)
        << c.width << " x " << c.height;
    const uint64_t asked = pmem_request_count() - requests;
    if (c.expected) {
      EXPECT_EQ(asked, 0u) << c.width << " x " << c.height << " is refused before any allocation";
    } else {
      EXPECT_GT(asked, 0u) << c.width << " x " << c.height;
    }
    EXPECT_EQ(out != 0, c.expected == 0);
    if (out) pmem_free(out);
  }
  // A source rectangle outside the picture draws nothing: no bitmap.
  PackedDib out = 0;
  EXPECT_EQ(flwopt_scale_bitmap(p.header, p.table, p.bits, Rect{5, 5, 9, 9}, 4, 4, &out), 4);
  EXPECT_EQ(out, 0u);
}

class FlwgfxPackTest : public FlwgfxTest {
 protected:
  // A list of one bitmap of the picture in Opaque mode (no mask), written
  // with its source and destination.
  static Bytes bitmap_list(PackedDib picture, const Rect& source, const Rect& dest, int32_t mode = 4) {
    pigtest::Writer w(1);
    pigapi_set_mode(w, mode);
    EXPECT_EQ(pigapi_write_bitmap(w, picture, 0, source, source), PIG_OK);
    Bytes list = w.close();
    // Drawn elsewhere: only the element's destination changes.
    size_t at = pigtest::find(list, pigop::kStoredBitmap);
    const int32_t dest_at = at ? PIGDIB_STORED_DEST : PIGDIB_INLINE_DEST;
    if (!at) at = pigtest::find(list, pigop::kInlineBitmap);
    EXPECT_NE(at, 0u);
    pigfmt_put_rect(list.data() + at + static_cast<size_t>(dest_at), dest);
    return list;
  }
  static FlwoptGraphicsResult rewrite(uint16_t number, ErrorCode expected = 0) {
    FlwoptGraphicsResult result;
    EXPECT_EQ(flwopt_rewrite_graphics(1, number, 2, &result), expected);
    return result;
  }
};

// Source and destination of the same size, at another place: the pixels
// are not redrawn; the pixel record comes right after the list's record
// and holds the same bytes.
TEST_F(FlwgfxPackTest, AStoredBitmapDrawnAtItsOwnSizeKeepsItsPixels) {
  pigtest::List picture(busy_picture(100, 100));
  const Bytes list = bitmap_list(picture, Rect{0, 0, 100, 100}, Rect{40, 50, 140, 150});
  const uint16_t number = put_list(list);
  const std::vector<uint16_t> bitmaps = flwgfx_stored_numbers(list);
  ASSERT_EQ(bitmaps.size(), 1u);
  const std::string pixels = rmtest::get(ndworld_key(1, bitmaps[0]));

  FlwoptGraphicsSize compacted, packaged;
  ASSERT_EQ(flwopt_graphics_size(1, number, false, &compacted), 0);
  ASSERT_EQ(flwopt_graphics_size(1, number, true, &packaged), 0);
  EXPECT_EQ(packaged.bytes, compacted.bytes);
  EXPECT_EQ(packaged.media_records, 2);

  const FlwoptGraphicsResult result = rewrite(number);
  ASSERT_NE(result.record, 0);
  EXPECT_FALSE(result.ole_kept);
  const Bytes copy = get_list(2, result.record);
  const std::vector<uint16_t> copied = flwgfx_stored_numbers(copy);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_GT(copied[0], result.record);
  EXPECT_EQ(rmtest::get(ndworld_key(2, copied[0])), pixels);
  const size_t at = pigtest::find(copy, pigop::kStoredBitmap), from = pigtest::find(list, pigop::kStoredBitmap);
  // Mask, hit mask and rectangles as they were.
  EXPECT_TRUE(std::equal(copy.begin() + static_cast<ptrdiff_t>(at) + 14, copy.begin() + static_cast<ptrdiff_t>(at) + 74,
                         list.begin() + static_cast<ptrdiff_t>(from) + 14));
  EXPECT_EQ(icon_records(2).size(), 2u);
}

// A bitmap drawn smaller is redrawn at that size: inline when its element
// is estimated at 4096 bytes or less (about 4000 here), stored with a
// record of its own above (about 5000).
TEST_F(FlwgfxPackTest, ABitmapScaledDownIsInlineUpTo4096BytesAndStoredAbove) {
  struct Case {
    Rect dest;
    bool stored;
  } cases[] = {
      {Rect{10, 10, 74, 70}, false},  // 64 x 60: 3840 bytes of pixels
      {Rect{10, 10, 74, 86}, true},   // 64 x 76: 4864
  };
  for (const Case& c : cases) {
    for (const auto& [w, records] : icon_records(2)) record_delete(ndworld_key(2, w));
    pigtest::List picture(busy_picture(128, 120));
    const Bytes list = bitmap_list(picture, Rect{0, 0, 128, 120}, c.dest);
    const uint16_t number = put_list(list);
    const int64_t pixels = int64_t{64} * (c.dest.bottom - c.dest.top);
    const int64_t colours = 14 + 4 * 16 + 16 + 14;
    const size_t at = pigtest::find(list, pigop::kStoredBitmap);
    ASSERT_NE(at, 0u);
    const int64_t old_length = pigfmt_get32(list.data() + at + 2);

    FlwoptGraphicsSize size;
    ASSERT_EQ(flwopt_graphics_size(1, number, true, &size), 0);
    const int64_t written = colours + (c.stored ? 74 : 58) + 40 + pixels;
    EXPECT_EQ(size.bytes, static_cast<int64_t>(list.size()) - old_length + written) << c.stored;
    EXPECT_EQ(size.media_records, c.stored ? 2 : 1);

    const FlwoptGraphicsResult result = rewrite(number);
    const Bytes copy = get_list(2, result.record);
    EXPECT_EQ(pigtest::find(copy, pigop::kInlineBitmap) != 0, !c.stored);
    EXPECT_EQ(flwgfx_stored_numbers(copy).size(), c.stored ? 1u : 0u);
    EXPECT_EQ(icon_records(2).size(), c.stored ? 2u : 1u);
    PigBitmap b{};
    std::string record;
    if (c.stored) {
      const size_t e = pigtest::find(copy, pigop::kStoredBitmap);
      record = rmtest::get(ndworld_key(2, flwgfx_stored_numbers(copy)[0]));
      ASSERT_EQ(pigdib_stored(copy.data() + e, pigfmt_get32(copy.data() + e + 2),
                              {reinterpret_cast<const uint8_t*>(record.data()), record.size()}, &b),
                PIG_OK);
    } else {
      const size_t e = pigtest::find(copy, pigop::kInlineBitmap);
      ASSERT_EQ(pigdib_inline(copy.data() + e, pigfmt_get32(copy.data() + e + 2), &b), PIG_OK);
    }
    EXPECT_EQ(b.header.width, 64);
    EXPECT_EQ(b.header.height, c.dest.bottom - c.dest.top);
    EXPECT_EQ(b.source.right, 64);
    EXPECT_EQ(b.dest.left, c.dest.left);
    EXPECT_EQ(b.dest.bottom, c.dest.bottom);
    EXPECT_EQ(static_cast<int64_t>(b.bits.size()), pixels);
  }
}

// A stored bitmap redrawn in each mode: the mask of Matted and Transparent
// goes into its record, the hit mask comes from that mask, or in Inverse
// and Erase from a key-colour mask made for it alone; Opaque has neither.
TEST_F(FlwgfxPackTest, ARedrawnStoredBitmapGetsTheMasksOfItsMode) {
  struct Case {
    int32_t mode;
    bool mask, hit;
  } cases[] = {{0, true, true}, {1, true, true}, {2, false, true}, {3, false, true}, {4, false, false}};
  for (const Case& c : cases) {
    pigtest::List picture(busy_picture(128, 120));
    const Bytes list = bitmap_list(picture, Rect{0, 0, 128, 120}, Rect{0, 0, 100, 100}, c.mode);
    const uint16_t number = put_list(list);
    FlwoptGraphicsSize size;
    ASSERT_EQ(flwopt_graphics_size(1, number, true, &size), 0);
    const Bytes copy = get_list(2, rewrite(number).record);
    const size_t at = pigtest::find(copy, pigop::kStoredBitmap);
    ASSERT_NE(at, 0u) << c.mode;
    const int32_t length = pigfmt_get32(copy.data() + at + 2);
    const std::string record = rmtest::get(ndworld_key(2, flwgfx_stored_numbers(copy).at(0)));
    PigBitmap b{};
    ASSERT_EQ(pigdib_stored(copy.data() + at, length, {reinterpret_cast<const uint8_t*>(record.data()), record.size()}, &b),
              PIG_OK);
    EXPECT_EQ(!b.mask.empty(), c.mask) << c.mode;
    EXPECT_EQ(!b.hit_mask.empty(), c.hit) << c.mode;
    // The size counted is what was written: the element with its hit mask
    // and the record with the mask, header and bits.
    const int64_t colours = 14 + 4 * 16 + 16 + 14;
    const int64_t old_length = pigfmt_get32(list.data() + pigtest::find(list, pigop::kStoredBitmap) + 2);
    EXPECT_EQ(size.bytes, static_cast<int64_t>(list.size()) - old_length + colours + length + static_cast<int64_t>(record.size()))
        << c.mode;
    EXPECT_EQ(size.media_records, 2);
  }
}

// Colour-index maps: one for another palette is made anew for the piece
// palette from the colour table before it; one for the piece palette, or
// one before any colour table, is copied as it is.
TEST_F(FlwgfxPackTest, ColourMapsAreMadeForThePiecePalette) {
  GdiId palette = 0;
  const uint32_t piece = color_get_piece_palette(&palette);
  ASSERT_NE(piece, 0u);
  struct Case {
    uint32_t id;
    bool table_first;
    bool remade;
  } cases[] = {
      {12345, true, true},
      {piece, true, false},
      {12345, false, false},
  };
  for (const Case& c : cases) {
    pigtest::Writer w(1);
    if (!c.table_first) {
      const uint8_t indexes[2] = {0xEE, 0xEE};
      pigapi_write_palette_map(w, 2, static_cast<int32_t>(c.id), indexes);
    }
    pigapi_set_target_palette(w, palette, static_cast<int32_t>(c.id));
    pigtest::List image(pigdrawtest::picture({"01", "10"}, 8, {kFlwgfxWhite, kFlwgfxRed}));
    ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 2, 2}, Rect{0, 0, 2, 2}), PIG_OK);
    Bytes list = w.close();
    const size_t at = pigtest::find(list, pigop::kPaletteMap);
    ASSERT_NE(at, 0u);
    list[at + 14] = 0xEE;  // a stale index
    const uint16_t number = put_list(list);
    const Bytes copy = get_list(2, rewrite(number).record);
    const size_t to = pigtest::find(copy, pigop::kPaletteMap);
    ASSERT_NE(to, 0u);
    EXPECT_EQ(static_cast<uint32_t>(pigfmt_get32(copy.data() + to + 10)), c.remade ? piece : c.id);
    EXPECT_EQ(copy[to + 14] == 0xEE, !c.remade) << c.id;
    if (c.remade) {
      EXPECT_EQ(copy[to + 14], ppal_nearest_index(palette, kFlwgfxWhite));
      EXPECT_EQ(copy[to + 15], ppal_nearest_index(palette, kFlwgfxRed));
    }
  }
  pgdi_delete_object(palette);
}

// A redrawn bitmap's own colour table does not stand for the list's table
// in the bitmaps copied after it.
TEST_F(FlwgfxPackTest, BitmapsAfterARedrawnOneKeepTheListsColours) {
  const std::vector<ColorRef> four = {kFlwgfxWhite, kFlwgfxRed, 0x00FF00, 0xFF0000};
  pigtest::Writer w(1);
  pigapi_set_mode(w, 4);
  pigtest::List first(pigdrawtest::picture({"0123", "3210"}, 8, four));
  ASSERT_EQ(pigapi_write_bitmap(w, first, 0, Rect{0, 0, 4, 2}, Rect{0, 0, 4, 2}), PIG_OK);
  // Two images without tables of their own, drawn with the list's: the
  // first uses two of its colours and is drawn twice its size, the second
  // uses all four at its own size.
  pigtest::List two(pigdrawtest::picture({"0110", "1001"}, 8, {kFlwgfxWhite, kFlwgfxRed}));
  const Pixels p2 = pixels_of(two);
  ASSERT_EQ(pigapi_write_cropped_bitmap(w, p2.header, p2.bits, 0, Rect{0, 0, 4, 2}, Rect{10, 0, 18, 4}), PIG_OK);
  pigtest::List all(pigdrawtest::picture({"3333", "2222"}, 8, four));
  const Pixels p4 = pixels_of(all);
  ASSERT_EQ(pigapi_write_cropped_bitmap(w, p4.header, p4.bits, 0, Rect{0, 0, 4, 2}, Rect{20, 0, 24, 2}), PIG_OK);
  const Bytes list = w.close();
  ASSERT_EQ(pigtest::find(list, pigop::kColorTable, 1), 0u) << "one table in the source";
  const Bytes table(list.begin() + static_cast<ptrdiff_t>(pigtest::find(list, pigop::kColorTable)),
                    list.begin() + static_cast<ptrdiff_t>(pigtest::find(list, pigop::kColorTable)) + 10 + 16);

  const Bytes copy = get_list(2, rewrite(put_list(list)).record);
  const size_t last = pigtest::find(copy, pigop::kInlineBitmap, 2);
  ASSERT_NE(last, 0u);
  size_t before = 0;
  for (int n = 0; size_t at = pigtest::find(copy, pigop::kColorTable, n); ++n) {
    if (at < last) before = at;
  }
  ASSERT_NE(before, 0u);
  EXPECT_EQ(Bytes(copy.begin() + static_cast<ptrdiff_t>(before), copy.begin() + static_cast<ptrdiff_t>(before) + 26),
            table);
}

// An OLE element: an object block with a 38-byte header, object data and
// a stored picture at its end.
Bytes ole_list(int16_t convert, const Rect& rect, PackedDib picture, int32_t picture_at_delta = 0,
               int32_t picture_size_delta = 0) {
  const Bytes pic = picture ? pigtest::bytes_of(picture) : Bytes{};
  Bytes block(38, 0);
  const Bytes data = {'o', 'b', 'j', 'e', 'c', 't'};
  block.insert(block.end(), data.begin(), data.end());
  const int32_t at = pic.empty() ? 0 : static_cast<int32_t>(block.size());
  block.insert(block.end(), pic.begin(), pic.end());
  pigfmt_put16(block.data() + 22, convert);
  pigfmt_put32(block.data() + 26, at + picture_at_delta);
  pigfmt_put32(block.data() + 30, static_cast<int32_t>(pic.size()) + picture_size_delta);
  pigfmt_put32(block.data() + 34, 38);
  pigtest::Writer w(1);
  pigtest::List handle(block);
  EXPECT_EQ(pigapi_write_ole_object(w, rect, handle, static_cast<int32_t>(block.size())), PIG_OK);
  return w.close();
}

Bytes ole_block_of(const Bytes& list) {
  const size_t at = pigtest::find(list, pigop::kOle);
  if (!at) return {};
  const int32_t length = pigfmt_get32(list.data() + at + 2);
  return Bytes(list.begin() + static_cast<ptrdiff_t>(at) + 14, list.begin() + static_cast<ptrdiff_t>(at) + length);
}

// Not marked for conversion: the object stays, without its stored picture.
TEST_F(FlwgfxPackTest, AnOleObjectKeptLosesItsStoredPicture) {
  pigtest::List picture(pigdrawtest::picture({"0110", "1001"}, 8, {kFlwgfxWhite, kFlwgfxRed}));
  const int32_t picture_size = static_cast<int32_t>(pmem_size(picture));
  const Bytes list = ole_list(0, Rect{10, 10, 50, 30}, picture);
  const uint16_t number = put_list(list);
  FlwoptGraphicsSize size;
  ASSERT_EQ(flwopt_graphics_size(1, number, true, &size), 0);
  EXPECT_EQ(size.bytes, static_cast<int64_t>(list.size()) - picture_size);
  EXPECT_EQ(size.media_records, 1);

  const FlwoptGraphicsResult result = rewrite(number);
  EXPECT_TRUE(result.ole_kept);
  const Bytes before = ole_block_of(list), after = ole_block_of(get_list(2, result.record));
  ASSERT_EQ(after.size(), before.size() - static_cast<size_t>(picture_size));
  EXPECT_EQ(pigfmt_get32(after.data() + 26), 0);
  EXPECT_EQ(pigfmt_get32(after.data() + 30), 0);
  EXPECT_EQ(std::string(after.begin() + 38, after.end()), "object");
  EXPECT_EQ(pigfmt_get16(after.data() + 22), 0);
}

// Picture fields that do not lie in the block are not followed: the
// object is copied whole, or, marked for conversion, has no picture.
TEST_F(FlwgfxPackTest, OlePictureFieldsOutsideTheBlockAreNotFollowed) {
  pigtest::List picture(pigdrawtest::picture({"0110", "1001"}, 8, {kFlwgfxWhite, kFlwgfxRed}));
  struct Case {
    int32_t at_delta, size_delta;
    ErrorCode converted;  // 16 no picture, 4 a picture that is not one
  } cases[] = {{0, 1000, 16}, {1000, 0, 16}, {0, INT32_MAX / 2, 16}, {0, -INT32_MAX, 16}, {-40, 0, 4}};
  for (const Case& c : cases) {
    const Bytes kept = ole_list(0, Rect{10, 10, 14, 12}, picture, c.at_delta, c.size_delta);
    const uint16_t number = put_list(kept);
    FlwoptGraphicsSize size;
    ASSERT_EQ(flwopt_graphics_size(1, number, true, &size), 0);
    EXPECT_EQ(size.bytes, static_cast<int64_t>(kept.size())) << c.at_delta << " " << c.size_delta;
    const FlwoptGraphicsResult result = rewrite(number);
    EXPECT_EQ(ole_block_of(get_list(2, result.record)), ole_block_of(kept));

    const uint16_t converted = put_list(ole_list(1, Rect{10, 10, 14, 12}, picture, c.at_delta, c.size_delta));
    const Records before = icon_records(2);
    EXPECT_EQ(flwopt_graphics_size(1, converted, true, &size), c.converted);
    rewrite(converted, c.converted);
    EXPECT_TRUE(icon_records(2) == before);
  }
}

// Marked for conversion: the stored picture becomes a bitmap in the
// element's rectangle, taken whole at its own size and redrawn otherwise;
// without a stored picture the object cannot be drawn here (16).
TEST_F(FlwgfxPackTest, AnOleObjectMarkedForConversionBecomesItsPicture) {
  pigtest::List picture(pigdrawtest::picture({"0120", "2001"}, 8, {kFlwgfxWhite, kFlwgfxRed, 0x00FF00}));
  const Pixels source = pixels_of(picture);
  struct Case {
    Rect rect;
    bool whole;
  } cases[] = {{Rect{10, 20, 14, 22}, true}, {Rect{10, 20, 18, 24}, false}};
  for (const Case& c : cases) {
    const uint16_t number = put_list(ole_list(7, c.rect, picture));
    const FlwoptGraphicsResult result = rewrite(number);
    EXPECT_FALSE(result.ole_kept);
    const Bytes copy = get_list(2, result.record);
    EXPECT_EQ(pigtest::find(copy, pigop::kOle), 0u);
    const size_t at = pigtest::find(copy, pigop::kInlineBitmap);
    ASSERT_NE(at, 0u);
    PigBitmap b{};
    ASSERT_EQ(pigdib_inline(copy.data() + at, pigfmt_get32(copy.data() + at + 2), &b), PIG_OK);
    EXPECT_EQ(b.dest.left, c.rect.left);
    EXPECT_EQ(b.dest.bottom, c.rect.bottom);
    EXPECT_EQ(b.header.width, c.rect.right - c.rect.left);
    EXPECT_EQ(b.header.height, c.rect.bottom - c.rect.top);
    if (c.whole) {
      EXPECT_EQ(Bytes(b.bits.begin(), b.bits.end()), source.bits);
    }
    // Its colours come first.
    const size_t table = pigtest::find(copy, pigop::kColorTable);
    ASSERT_NE(table, 0u);
    EXPECT_TRUE(std::equal(source.table.begin(), source.table.end(), copy.begin() + static_cast<ptrdiff_t>(table) + 10));
  }
  const uint16_t without = put_list(ole_list(1, Rect{0, 0, 8, 8}, 0));
  FlwoptGraphicsSize size;
  EXPECT_EQ(flwopt_graphics_size(1, without, true, &size), 16);
  const Records before = icon_records(2);
  rewrite(without, 16);
  EXPECT_TRUE(icon_records(2) == before);
}

// A bitmap drawn at a size no bitmap can have gives 4, both when sized and
// when rewritten, and leaves nothing in the target.
TEST_F(FlwgfxPackTest, ABitmapDrawnBeyondTheLimitsGivesFour) {
  pigtest::List picture(busy_picture(100, 100));
  const uint16_t number = put_list(bitmap_list(picture, Rect{0, 0, 100, 100}, Rect{-30000, -30000, 30000, 30000}));
  FlwoptGraphicsSize size;
  EXPECT_EQ(flwopt_graphics_size(1, number, true, &size), 4);
  rewrite(number, 4);
  EXPECT_TRUE(icon_records(2).empty());
}

// A list of every kind the rewrite handles, made to fail at each
// allocation and then at each file write in turn: nothing of the new list
// stays in the target, and the same rewrite succeeds afterwards.
TEST_F(FlwgfxPackTest, ARewriteFailingPartWayLeavesNothingInTheTarget) {
  pigtest::List big(busy_picture(100, 100)), small(busy_picture(128, 120)), shrunk(busy_picture(128, 120));
  pigtest::Writer w(1);
  pigapi_set_mode(w, 4);
  ASSERT_EQ(pigapi_write_bitmap(w, big, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}), PIG_OK);
  ASSERT_EQ(pigapi_write_bitmap(w, small, 0, Rect{0, 0, 128, 120}, Rect{0, 0, 128, 120}), PIG_OK);
  pigapi_set_mode(w, 0);
  ASSERT_EQ(pigapi_write_bitmap(w, shrunk, 0, Rect{0, 0, 128, 120}, Rect{0, 0, 128, 120}), PIG_OK);
  pigapi_write_rect(w, Rect{5, 90, 30, 120});
  Bytes list = w.close();
  // The second and third bitmaps drawn smaller: one stored, one inline.
  pigfmt_put_rect(list.data() + pigtest::find(list, pigop::kStoredBitmap, 1) + PIGDIB_STORED_DEST, Rect{0, 0, 64, 90});
  pigfmt_put_rect(list.data() + pigtest::find(list, pigop::kStoredBitmap, 2) + PIGDIB_STORED_DEST, Rect{0, 0, 32, 30});
  const uint16_t number = put_list(list);
  const Records source = icon_records(1);
  ASSERT_TRUE(icon_records(2).empty());

  FlwoptGraphicsResult expected;
  ASSERT_EQ(flwopt_rewrite_graphics(1, number, 2, &expected), 0);
  const Records whole = icon_records(2);
  EXPECT_EQ(whole.size(), 3u);
  for (const auto& [n, bytes] : whole) record_delete(ndworld_key(2, n));

  // An allocation that may fail without harm (a shorter coding not tried)
  // still gives the whole list; the run of successes at the end has no
  // fault left to inject.
  int failures = 0;
  for (int n = 0, successes = 0; n < 2000 && successes < 20; ++n) {
    FlwoptGraphicsResult result;
    pmem_fail_after(n);
    const ErrorCode error = flwopt_rewrite_graphics(1, number, 2, &result);
    pmem_fail_after(-1);
    if (!error) {
      ++successes;
      EXPECT_EQ(flwgfx_numbers_of(icon_records(2)), flwgfx_numbers_of(whole)) << "allocation " << n;
      EXPECT_EQ(flwgfx_stored_numbers(get_list(2, result.record)).size(), 2u);
      for (const auto& [m, bytes] : icon_records(2)) record_delete(ndworld_key(2, m));
      continue;
    }
    successes = 0;
    ++failures;
    EXPECT_TRUE(error == ERR_OUT_OF_MEMORY || error == 4) << n << ": " << error;
    EXPECT_EQ(result.record, 0);
    ASSERT_TRUE(icon_records(2).empty()) << "allocation " << n << " left records behind";
  }
  EXPECT_GT(failures, 10);
  int write_failures = 0;
  for (int skip = 0; skip < 100; ++skip) {
    FlwoptGraphicsResult result;
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    const ErrorCode error = flwopt_rewrite_graphics(1, number, 2, &result);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    if (!error) {
      EXPECT_TRUE(icon_records(2) == whole);
      break;
    }
    ++write_failures;
    EXPECT_EQ(error, 112);
    ASSERT_TRUE(icon_records(2).empty()) << "write " << skip << " left records behind";
  }
  EXPECT_GT(write_failures, 2);
  EXPECT_TRUE(icon_records(1) == source);
}

}  // namespace
