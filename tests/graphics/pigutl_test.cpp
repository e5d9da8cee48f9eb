// Display-list utilities: the header's rectangles, validation, and the
// deletion of the records that stored bitmaps use.
#include "graphics/pigutl.h"

#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "model/node.h"
#include "pigtest_util.h"

namespace {

using pigtest::Bytes;
using pigtest::with32;
using pigtest::Writer;

// Overwrites bytes in a copy, so the caller's list stays good for the next case. Only the
// characters are written, without a terminator: a three-letter tag keeps its fourth byte. Writing
// past the end throws.
Bytes with_bytes(Bytes b, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<uint8_t>(text[i]);
  return b;
}

// Three elements counting the header, then a rectangle and a polygon of two points. The tests rely
// on that count and on the joint bounds, (0, 0) to (30, 40).
Bytes sample() {
  Writer w;
  pigapi_write_rect(w, Rect{10, 20, 30, 40});
  const Point points[2] = {{1, 2}, {3, 4}};
  pigapi_write_polygon(w, Rect{0, 0, 4, 4}, 2, points);
  return w.close();
}

// Each case damages one thing in a good list, and two ways of checking must agree on it:
// validation in one call, and a walk that checks each element as it runs.
TEST(PigUtl, ValidationFollowsTheHeaderRuleAndEveryElement) {
  const Bytes good = sample();
  const size_t polygon = pigtest::find(good, 141);
  struct Case {
    const char* name;
    Bytes list;
    int32_t expected;
  } cases[] = {
      {"a written list", good, PIG_OK},
      {"a list of the other platform", with_bytes(good, PIGHDR_PLATFORM, "MAC"), PIG_OK},
      {"41 bytes", Bytes(good.begin(), good.begin() + 41), PIG_NOT_A_LIST},
      {"another platform tag", with_bytes(good, PIGHDR_PLATFORM, "XYZ"), PIG_NOT_A_LIST},
      {"another tag", with_bytes(good, PIGHDR_TAG, "PIC"), PIG_NOT_A_LIST},
      {"count 0", with32(good, PIGHDR_COUNT, 0), PIG_NOT_A_LIST},
      {"byte size 41", with32(good, PIGHDR_SIZE, 41), PIG_NOT_A_LIST},
      {"a polygon count past its element", with32(good, polygon + 12, 3 << 16), PIG_NOT_A_LIST},
      {"an element past the list", with32(good, PIGHDR_COUNT, 4), PIG_NOT_A_LIST},
  };
  // The expectations do not end the test, so one failing case does not hide the others, and each
  // is reported by name.
  for (const Case& c : cases) {
    pigtest::List list(c.list);
    EXPECT_EQ(pigutl_validate(list, 0), c.expected) << c.name;
    // A walk checked as it runs judges the list alike, the header rule
    // included.
    PigWalk walk;
    // Some lists are refused as soon as the walk is opened. That is right only for a list expected
    // to be bad, and there is then no walk to run or close.
    if (pigfind_open_walk(&walk, list, 0) != PIG_OK) {
      EXPECT_NE(c.expected, PIG_OK) << c.name;
      continue;
    }
    // Starts as the opposite of the expected answer, so the check fails if the walk leaves the
    // flag unset.
    bool valid = c.expected != PIG_OK;
    const int32_t result = pigutl_run_checked_walk(&walk, &valid);
    pigfind_close_walk(&walk);
    EXPECT_EQ(valid, c.expected == PIG_OK) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
  }
  // A null handle is reported as no list, like damaged bytes.
  EXPECT_EQ(pigutl_validate(0, 0), PIG_NOT_A_LIST);
}

TEST(PigUtl, HeaderRectanglesAreReadWidenedAndWrittenCut) {
  pigtest::List list(sample());
  // Starts with values the list does not have, so a call that wrote nothing would be noticed.
  Rect bounds{-1, -1, -1, -1};
  pigutl_get_bounds(list, 0, &bounds);
  EXPECT_EQ(std::vector<int32_t>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            (std::vector<int32_t>{0, 0, 30, 40}));
  // The header keeps 16 bits for each side, so values outside that range are cut and not limited:
  // -70000 comes back as -4464 and 70000 as 4464.
  pigutl_set_frame_rect(list, 0, Rect{-70000, 5, 70000, 9});
  Rect frame{};
  pigutl_get_frame_rect(list, 0, &frame);
  EXPECT_EQ(frame.left, static_cast<int16_t>(-70000));
  EXPECT_EQ(frame.right, static_cast<int16_t>(70000));
  pigutl_set_frame_rect(list, 0, Rect{5, 5, 5, 9});  // empty: stored as zeros
  pigutl_get_frame_rect(list, 0, &frame);
  EXPECT_EQ(std::vector<int32_t>({frame.left, frame.top, frame.right, frame.bottom}), std::vector<int32_t>(4, 0));
  // Not a list: the rect stays as it was.
  pigtest::List other(Bytes(41, 0));
  Rect untouched{1, 2, 3, 4};
  pigutl_get_bounds(other, 0, &untouched);
  EXPECT_EQ(untouched.right, 3);
}

// Stored bitmaps live in records beside the list, so these tests need a world with file 1 and
// follow what becomes of the records once the list goes away.
class PigRecords : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "records.kvp"), 0);
  }
  // A list of the world holding two stored bitmaps and a rectangle.
  Bytes stored_list(std::vector<uint16_t>* numbers) {
    // The picture is 100 by 100 at 8 bits, large enough for the writer to store it in a record
    // instead of the list.
    pigtest::List image(pigtest::picture(100, 100, 8, 256, 256));
    // The stream is made for file 1, which gives the bitmaps a place to be stored.
    Writer w(1);
    pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
    EXPECT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}), PIG_OK);
    pigapi_write_rect(w, Rect{0, 0, 5, 5});
    EXPECT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}), PIG_OK);
    Bytes list = w.close();
    for (int n = 0; n < 2; ++n) {
      // The record number follows the opcode, the length and the mask field, at offset 10 of the
      // element. n picks the first or the second stored bitmap.
      numbers->push_back(static_cast<uint16_t>(pigfmt_get32(list.data() + pigtest::find(list, 96, n) + 10)));
    }
    return list;
  }
};

TEST_F(PigRecords, DeletingADisplaysGraphicsDeletesItsBitmapRecords) {
  NodeId display = node_create(1, NODE_DISPLAY, "Pictures", 0);
  ASSERT_NE(display, 0u);
  uint16_t graphics = node_ensure_graphics_record(display);
  std::vector<uint16_t> numbers;
  Bytes list = stored_list(&numbers);
  // The same image written twice gets two records, so deleting one bitmap's record cannot take
  // away the other's.
  ASSERT_NE(numbers[0], numbers[1]);
  // Each record holds the 40-byte header and 100 rows of 100 bytes. The 256 colours are not in it.
  for (uint16_t n : numbers) ASSERT_EQ(record_get_size(ndworld_key(1, n)), 40 + 100 * 100);
  ASSERT_EQ(rmtest::put(ndworld_key(1, graphics), std::string(list.begin(), list.end())), 0);

  // One call has to remove three records: the two bitmaps and the graphics record whose list names
  // them. The bitmap numbers must be read before that list is gone.
  node_delete_graphics_record(display);
  for (uint16_t n : numbers) EXPECT_EQ(rmtest::get(ndworld_key(1, n)), "<missing>") << n;
  EXPECT_EQ(rmtest::get(ndworld_key(1, graphics)), "<missing>");
}

TEST_F(PigRecords, OnlyStoredBitmapsOfAValidListLoseTheirRecords) {
  std::vector<uint16_t> numbers;
  Bytes list = stored_list(&numbers);
  ASSERT_EQ(rmtest::put(ndworld_key(1, 900), "keep"), 0);
  // Without stored bitmaps, in file 0, or invalid: nothing is deleted.
  EXPECT_EQ(pigutl_delete_records(pigtest::List(sample()), 1), 0);
  EXPECT_EQ(pigutl_delete_records(pigtest::List(list), 0), 0);
  // The true count is 4, so 99 runs past the end. Both bitmaps could still be found, but an
  // invalid list must cost no record at all.
  EXPECT_EQ(pigutl_delete_records(pigtest::List(with32(list, PIGHDR_COUNT, 99)), 1), 0);
  for (uint16_t n : numbers) EXPECT_EQ(record_get_size(ndworld_key(1, n)), 40 + 100 * 100);
  // A damaged number naming one of the world's own records keeps it.
  Bytes own = with32(list, pigtest::find(list, 96) + 10, 1);
  EXPECT_EQ(pigutl_delete_records(pigtest::List(own), 1), 0);
  EXPECT_NE(rmtest::get(ndworld_key(1, 1)), "<missing>");
  // The refused number does not end the deletion: the second bitmap still loses its record.
  EXPECT_EQ(rmtest::get(ndworld_key(1, numbers[1])), "<missing>");
  // No element names record 900, so it shows that only records named by the list are touched.
  EXPECT_EQ(rmtest::get(ndworld_key(1, 900)), "keep");
}

}  // namespace
