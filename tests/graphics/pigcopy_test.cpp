// Copying and cropping display lists: copies into another file with their
// own bitmap records, lists that cannot be copied, what a crop keeps, cut
// bitmaps, and copies that fail part way and are tried again.
#include "graphics/pigcopy.h"

#include <gtest/gtest.h>

#include <map>

#include "../core/ndtest_util.h"
#include "graphics/pigcrop.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"
#include "platform/phostfile.h"

namespace {

using pigdrawtest::picture;
using pigtest::Builder;
using pigtest::Bytes;
using pigtest::List;

// Index 0 of the two-colour pictures is white and index 1 red.
constexpr ColorRef kPigcopyWhite = 0xFFFFFF;
constexpr ColorRef kPigcopyRed = 0x0000FF;

using Records = std::map<uint16_t, std::string>;

// Every record of the slot from number 2 on.
Records records_of(int32_t slot) {
  Records out;
  // The range takes in number 300, where source_list keeps its list. A record of size zero counts
  // as absent, and since the map holds contents as well as numbers, comparing two maps notices a
  // changed record too.
  for (uint32_t n = 2; n < 400; ++n) {
    const RecordKey key = rmfmt_key(slot, static_cast<uint16_t>(n));
    if (record_get_size(key) > 0) out[static_cast<uint16_t>(n)] = rmtest::get(key);
  }
  return out;
}

PackedDib big(uint16_t bits, uint8_t seed) {
  std::vector<std::string> rows;
  for (int y = 0; y < 80; ++y) {
    std::string row;
    // A checkerboard whose colours swap with the seed: pixel (0, 0) is index 0 for seed 0 and
    // index 1 for seed 1. The two bitmaps of a list thus differ in content, and a copy that mixed
    // up their records would be noticed.
    for (int x = 0; x < 80; ++x) row += static_cast<char>('0' + (x + y + seed) % 2);
    rows.push_back(row);
  }
  return picture(rows, bits, {kPigcopyWhite, kPigcopyRed});
}

class PigCopyFiles : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "source.kvp"), 0);
    // Written through, so that every record write reaches the file.
    ASSERT_EQ(open_store("target.kvp", 2, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  }
  void TearDown() override {
    // Takes back any write fault still armed, so that closing the files doesn't run into it.
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    WorldTest::TearDown();
  }
  // A list of world 1 with two stored bitmaps, a rectangle, an unknown
  // opcode and a reserved one, kept as record 300.
  RecordKey source_list() {
    pigtest::Writer w(1);
    pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
    // At 80 x 80 both are large enough for records of their own, which the writer puts into world
    // 1.
    List a(big(8, 0)), b(big(8, 1));
    EXPECT_EQ(pigapi_write_bitmap(w, a, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
    pigapi_write_rect(w, Rect{5, 90, 30, 120});
    pigapi_write_op8(w, 2, "xy");
    EXPECT_EQ(pigapi_write_bitmap(w, b, 0, Rect{0, 0, 80, 80}, Rect{100, 0, 180, 80}), PIG_OK);
    Bytes list = w.close();
    const RecordKey key = ndworld_key(1, 300);
    EXPECT_EQ(rmtest::put(key, std::string(list.begin(), list.end())), 0);
    return key;
  }
};

std::vector<uint16_t> stored_numbers(const Bytes& list) {
  std::vector<uint16_t> out;
  // The search answers the offset of the n-th element with opcode 96, counted from 0, or 0 when
  // there is none. Offset 0 can serve as the end because the list begins with its header. The
  // numbers come out in list order, so callers can pair source and copy by index.
  for (int n = 0; size_t at = pigtest::find(list, 96, n); ++n) out.push_back(static_cast<uint16_t>(pigfmt_get32(list.data() + at + 10)));
  return out;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(PigCopyFiles, ACopyIntoAnotherFileHasItsOwnRecordsAndLeavesTheSourceAsItWas) {
  const RecordKey key = source_list();
  const Records source_before = records_of(1);
  // The target must start empty for the count of three below to mean the copy's own records.
  ASSERT_TRUE(records_of(2).empty());
  const RecordKey copied = pigutl_copy_to_file(key, 2);
  ASSERT_NE(copied, 0u);
  EXPECT_EQ(rmfmt_key_slot(copied), 2);
  const Records target = records_of(2);
  EXPECT_EQ(target.size(), 3u) << "two bitmaps and the list";
  EXPECT_EQ(records_of(1), source_before);
  const Bytes source = bytes_of(rmtest::get(key));
  const Bytes copy = bytes_of(rmtest::get(copied));
  const std::vector<uint16_t> from = stored_numbers(source), to = stored_numbers(copy);
  ASSERT_EQ(to.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Records are paired by their place in the list, as the copy is free to number them
    // differently.
    EXPECT_EQ(target.at(to[i]), source_before.at(from[i])) << "bitmap " << i;
  }
  // Apart from the record numbers the lists are the same bytes.
  Bytes renamed = copy;
  for (size_t i = 0; i < 2; ++i) pigfmt_put32(renamed.data() + pigtest::find(renamed, 96, static_cast<int>(i)) + 10, from[i]);
  EXPECT_EQ(renamed, source);
}

TEST_F(PigCopyFiles, ACopyThatCannotReadABitmapRecordLeavesNothingInTheTarget) {
  const RecordKey key = source_list();
  const std::vector<uint16_t> numbers = stored_numbers(bytes_of(rmtest::get(key)));
  // The second bitmap is the one removed, so that the copy has already written the first when it
  // fails and has something to undo.
  record_delete(ndworld_key(1, numbers[1]));
  EXPECT_EQ(pigutl_copy_to_file(key, 2), 0u);
  EXPECT_TRUE(records_of(2).empty()) << "the first bitmap's copy was deleted again";
}

// Every write of the target can fail in turn: the copy then answers 0 and
// leaves the target as it was; tried again it succeeds with every record.
TEST_F(PigCopyFiles, ACopyFailingAtEachWriteCanBeTriedAgain) {
  const RecordKey key = source_list();
  const Records source = records_of(1);
  int failures = 0;
  // Here skip is the number of writes let through before one fails. It grows until the copy
  // finishes without reaching the fault, which ends the loop; 100 is only an upper limit.
  for (int skip = 0; skip < 100; ++skip) {
    // Each failed round is followed by a good copy that stays in the target, so the target gains
    // three records a round. A failed copy is therefore compared with this snapshot and not with
    // an empty file.
    const Records before = records_of(2);
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    const RecordKey copied = pigutl_copy_to_file(key, 2);
    // Disarmed at once: if the copy ended before the fault was reached, a later write would
    // otherwise run into it.
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    if (copied) {
      const Bytes copy = bytes_of(rmtest::get(copied));
      const std::vector<uint16_t> from = stored_numbers(bytes_of(source.at(300))), to = stored_numbers(copy);
      ASSERT_EQ(to.size(), 2u);
      for (size_t i = 0; i < 2; ++i) EXPECT_EQ(rmtest::get(rmfmt_key(2, to[i])), source.at(from[i]));
      break;
    }
    ++failures;
    EXPECT_EQ(records_of(2), before) << "a failed copy at write " << skip << " left records behind";
    // The same copy without the fault.
    const RecordKey again = pigutl_copy_to_file(key, 2);
    ASSERT_NE(again, 0u) << skip;
    EXPECT_EQ(records_of(2).size(), before.size() + 3);
    EXPECT_EQ(stored_numbers(bytes_of(rmtest::get(again))).size(), 2u);
  }
  // A copy writes three records, two bitmaps and the list, and each needs at least one write, so
  // fewer than three failures would mean that some write was never hit.
  EXPECT_GT(failures, 2) << "each record write was made to fail";
  EXPECT_EQ(records_of(1), source);
}

TEST_F(PigCopyFiles, CopyingKeepsBoundsAndFrameAndGivesStoredBitmapsNewRecords) {
  const RecordKey key = source_list();
  Bytes source = bytes_of(rmtest::get(key));
  // The frame is set in the header to something other than the bounds. A copy that derived one
  // from the other would give 0 and 180 where -5 and 400 are expected.
  pigfmt_put_rect(source.data() + PIGHDR_FRAME, Rect{-5, -5, 400, 400});
  List list(source);
  PigCopy copy;
  ASSERT_EQ(pigcopy_begin(&copy, list, 1, 2), PIG_OK);
  // The copy goes in three steps: begin names the list and both files, run copies the elements,
  // and end hands out the new list together with the file it belongs to.
  EXPECT_EQ(pigcopy_run(&copy), PIG_OK);
  int32_t file = 0;
  List copied(pigcopy_end(&copy, &file));
  EXPECT_EQ(file, 2);
  const Bytes out = copied.bytes();
  Rect bounds{}, frame{};
  pigutl_get_bounds(copied, 2, &bounds);
  pigutl_get_frame_rect(copied, 2, &frame);
  // The bounds run from the left edge of the first bitmap, 0, to the right edge of the second,
  // 180.
  EXPECT_EQ(std::vector<int32_t>({bounds.left, bounds.right, frame.left, frame.right}),
            std::vector<int32_t>({0, 180, -5, 400}));
  EXPECT_EQ(pigtest::opcodes(out), pigtest::opcodes(source));
  // Two and not three as with pigutl_copy_to_file: the copied list is only in memory here, and
  // just its bitmaps have been stored.
  EXPECT_EQ(records_of(2).size(), 2u);
  pigutl_delete_records(copied, 2);
  EXPECT_TRUE(records_of(2).empty());
}

TEST(PigCopy, ListsWithUnsupportedElementsCannotBeCopiedOrCropped) {
  for (int op : {12, 16, 44, 48}) {
    Builder l(false);
    // A plain rectangle comes first, so the copy already has output when it meets the element it
    // can't take.
    l.begin(113), l.rect(0, 0, 5, 5);
    // Opcodes 12 and 44 are built with data of variable length, the other two without any data.
    if (op == 12 || op == 44) {
      l.begin_variable(op), l.raw({0, 1, 2}), l.end_variable();
    } else {
      l.begin(op);
    }
    List list(l.finish());
    PigCopy copy;
    // Beginning succeeds even for these lists; the element is noticed only when the run reaches
    // it.
    ASSERT_EQ(pigcopy_begin(&copy, list, 0, 0), PIG_OK);
    EXPECT_EQ(pigcopy_run(&copy), PIG_UNSUPPORTED) << op;
    // The copy is ended after a failed run too. It may still hand out a list, which is then the
    // caller's to free.
    MemHandle out = pigcopy_end(&copy, nullptr);
    if (out) pmem_free(out);
    EXPECT_EQ(pigcrop_crop(list, 0, Rect{0, 0, 10, 10}), 0u) << op;
  }
}

TEST(PigCrop, ACropKeepsTheObjectsMeetingItWhole) {
  pigtest::Writer w;
  pigapi_write_op4(w);
  pigapi_begin_group(w);
  // Ends at 10 while the crop begins at 12, so it is dropped.
  pigapi_write_rect(w, Rect{0, 0, 10, 10});
  pigapi_write_line(w, 15, 15, 200, 200);                    // one end inside: kept whole
  pigapi_write_line(w, 0, 100, 200, 100);                    // no end inside: dropped
  pigapi_write_pie(w, Rect{100, 100, 200, 200}, 20, 20, 300, 300);  // a radial point inside
  pigapi_write_arc(w, Rect{0, 0, 50, 50}, 300, 300, 400, 400);      // rect meets, radials do not
  pigapi_end_group(w);
  List list(w.close());
  List cropped(pigcrop_crop(list, 0, Rect{12, 12, 40, 40}));
  ASSERT_NE(static_cast<MemHandle>(cropped), 0u);
  const Bytes out = cropped.bytes();
  // The marker 4 and the group pair 64 and 65 stay whatever the crop. Opcode 117 appears once, for
  // the first of the two lines.
  EXPECT_EQ(pigtest::opcodes(out), (std::vector<int>{4, 64, 117, 133, 65}));
  EXPECT_EQ(pigfmt_get16(out.data() + pigtest::find(out, 117) + 6), 200) << "the line is not clipped";
  Rect frame{}, bounds{}, source_bounds{};
  pigutl_get_frame_rect(cropped, 0, &frame);
  pigutl_get_bounds(cropped, 0, &bounds);
  pigutl_get_bounds(list, 0, &source_bounds);
  // The crop rectangle becomes the frame of the new list.
  EXPECT_EQ(std::vector<int32_t>({frame.left, frame.top, frame.right, frame.bottom}),
            std::vector<int32_t>({12, 12, 40, 40}));
  // The kept line still runs to 200, far outside the crop, so the bounds reach as far right as
  // before.
  EXPECT_EQ(bounds.right, source_bounds.right);
  // A crop that misses everything keeps the markers, groups and colours.
  List image(picture({"0110"}, 8, {kPigcopyWhite, kPigcopyRed}));
  pigtest::Writer v;
  pigapi_write_op4(v);
  pigapi_write_bitmap(v, image, 0, Rect{0, 0, 4, 1}, Rect{0, 0, 4, 1});
  pigapi_write_rect(v, Rect{0, 0, 3, 3});
  List second(v.close());
  List none(pigcrop_crop(second, 0, Rect{500, 500, 600, 600}));
  // Writing the bitmap put element 86 ahead of the image, 101. The crop drops the image and the
  // rectangle but keeps 86.
  EXPECT_EQ(pigtest::opcodes(none.bytes()), (std::vector<int>{4, 86}));
  // The widest crop rect keeps everything.
  List all(pigcrop_crop(second, 0, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
  EXPECT_EQ(pigtest::opcodes(all.bytes()), (std::vector<int>{4, 86, 101, 113}));
}

// The image part of the cut bitmap: its header's size and the bits of row
// 0 (the bottom row).
struct Cut {
  int32_t width, height, bits;
  uint32_t compression;
  Bytes bottom_row;
};

Cut cut_of(const Bytes& list) {
  const size_t at = pigtest::find(list, 101);
  EXPECT_NE(at, 0u);
  const uint8_t* e = list.data() + at;
  // The element has 38 fixed bytes, the last four of which give the length of what lies between
  // them and the image header. With a length of 0 the header follows directly.
  const uint8_t* h = e + 38 + pigfmt_get32(e + 34);
  PDibHeader header;
  pdib_read_header({h, 40}, &header);
  const size_t stride = static_cast<size_t>(pdib_row_stride(header.width, header.bit_count));
  // A coded image's rows are not read here.
  const Bytes bottom = header.compression == 0 ? Bytes(h + 40, h + 40 + stride) : Bytes{};
  return Cut{header.width, header.height, header.bit_count, header.compression, bottom};
}

TEST(PigCrop, BitmapsAreCutAtAnyPixel) {
  struct Case {
    const char* name;
    uint16_t bits;
    std::vector<std::string> rows;  // top first
    Rect crop;                      // the image lies at (0, 0)
    int32_t width, height;
    Bytes bottom;
  };
  // In the first case the bottom row from x = 3 on is 1000011110000, which packs to 0x87 0x80:
  // every bit moves by three places, as the cut doesn't fall on a byte. The second keeps 11011001
  // of the top row, 0xD9. At four bits, pixels 5, 6, 7 give 0x56 0x70. The last crop reaches past
  // the 4 x 2 image and is limited to it, leaving two pixels of one row.
  const Case cases[] = {
      {"one bit at x = 3", 1, {"0001101100111000", "1111000011110000"}, Rect{3, 0, 16, 2}, 13, 2, {0x87, 0x80, 0, 0}},
      {"one bit at x = 3, top row only", 1, {"0001101100111000", "1111000011110000"}, Rect{3, 0, 11, 1}, 8, 1,
       {0xD9, 0, 0, 0}},
      {"four bits at x = 1", 4, {"0123", "4567"}, Rect{1, 0, 4, 2}, 3, 2, {0x56, 0x70, 0, 0}},
      {"eight bits", 8, {"0123", "4567"}, Rect{2, 1, 9, 9}, 2, 1, {6, 7, 0, 0}},
  };
  for (const Case& c : cases) {
    // The colours don't matter, since only packed indexes are compared; the table just needs an
    // entry for each index.
    std::vector<ColorRef> colors(c.bits == 1 ? 2 : 16, kPigcopyWhite);
    List image(picture(c.rows, c.bits, colors));
    pigtest::Writer w;
    const int32_t width = static_cast<int32_t>(c.rows[0].size()), height = static_cast<int32_t>(c.rows.size());
    ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, width, height}, Rect{0, 0, width, height}), PIG_OK);
    List list(w.close());
    List cropped(pigcrop_crop(list, 0, c.crop));
    ASSERT_NE(static_cast<MemHandle>(cropped), 0u) << c.name;
    const Cut cut = cut_of(cropped.bytes());
    EXPECT_EQ(cut.width, c.width) << c.name;
    EXPECT_EQ(cut.height, c.height) << c.name;
    EXPECT_EQ(cut.bottom_row, c.bottom) << c.name;
  }
}

TEST(PigCrop, ARunLengthCodedImageIsCutAndCodedAgainWhenShorter) {
  // Rows of a single colour, so that run-length coding is sure to make the image shorter.
  std::vector<std::string> rows(8, std::string(40, '1'));
  List image(picture(rows, 8, {kPigcopyWhite, kPigcopyRed}));
  PackedDib coded = dib_compress(pigtest::handle_of(image.bytes()));
  pigtest::Writer w;
  ASSERT_EQ(pigapi_write_bitmap(w, coded, 0, Rect{0, 0, 40, 8}, Rect{0, 0, 40, 8}), PIG_OK);
  // The list has its own copy of the image by now, as it is still read after this.
  pmem_free(coded);
  List list(w.close());
  // Makes sure that the source really is coded; otherwise the last check would say nothing about
  // coding again.
  ASSERT_EQ(cut_of(list.bytes()).compression, PDIB_RLE8);
  List cropped(pigcrop_crop(list, 0, Rect{5, 2, 35, 6}));
  const Cut cut = cut_of(cropped.bytes());
  EXPECT_EQ(cut.width, 30);
  EXPECT_EQ(cut.height, 4);
  // The cut is 30 x 4. Coded, a row is one run of two bytes and a two-byte end of line, against 32
  // bytes plain, so the coded form wins.
  EXPECT_EQ(cut.compression, PDIB_RLE8);
}

// A depth the cut does not know (32 bits) is copied whole instead of being
// cut as if it had another.
TEST(PigCrop, ABitmapOfAnotherDepthIsCopiedUncut) {
  // A 40-byte header and two rows of four pixels at four bytes each, 72 bytes in all.
  Bytes raw(40 + 4 * 4 * 2, 0);
  pdib_write_header(pdibtest::header(4, 2, 32), raw);
  // Each pixel byte holds its own offset, 40 to 71, so a lost or shifted byte shows in the
  // comparison.
  for (size_t i = 40; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i);
  List image(raw);
  pigtest::Writer w;
  ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 4, 2}, Rect{0, 0, 4, 2}), PIG_OK);
  List list(w.close());
  // A cut would leave 2 x 1 pixels of the 4 x 2.
  List cropped(pigcrop_crop(list, 0, Rect{1, 0, 3, 1}));
  const Bytes in = list.bytes(), out = cropped.bytes();
  const size_t a = pigtest::find(in, 101), b = pigtest::find(out, 101);
  ASSERT_NE(b, 0u);
  // Byte 2 of the element holds its length. Comparing that many bytes from the opcode on covers
  // the element's rectangles and header as well as its pixels.
  const int32_t length = pigfmt_get32(in.data() + a + 2);
  EXPECT_EQ(Bytes(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b) + length),
            Bytes(in.begin() + static_cast<long>(a), in.begin() + static_cast<long>(a) + length));
}

}  // namespace
