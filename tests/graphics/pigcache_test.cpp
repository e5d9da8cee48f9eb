// Cached drawing of stored lists: the same pixels as drawing without the
// cache in every mode, bitmap records loaded once, a lone bitmap served
// whole without its list record, preloading within a budget, and the
// uncached path when the cache is off.
#include "graphics/pigcache.h"

#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "graphics/cache.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::PigSurface;
using pigdrawtest::picture;
using pigtest::Bytes;
using pigtest::List;

// ColorRef keeps red in the low byte, so 0x0000FF is red. The test pictures have no grey in their
// palettes, which makes grey a good sign of background that a draw left alone.
constexpr ColorRef kPigcacheGrey = 0x808080;
constexpr ColorRef kPigcacheWhite = 0xFFFFFF;
constexpr ColorRef kPigcacheRed = 0x0000FF;

// An 80 x 80 picture of stripes (white, red, black): large enough to be
// stored in a record of its own.
PackedDib stripes(uint16_t bits) {
  std::vector<std::string> rows;
  for (int y = 0; y < 80; ++y) {
    std::string row;
    // Each digit is a palette index. The stripes change every 3 columns and shift every 5 rows: at
    // (45, 1) the sum is 15 + 0, which gives index 0 of three at 8 bits and index 1 of two at one
    // bit. Both are white, because the two palettes are ordered differently.
    for (int x = 0; x < 80; ++x) row += bits == 1 ? ((x / 3 + y / 5) % 2 ? '1' : '0') : static_cast<char>('0' + (x / 3 + y / 5) % 3);
    rows.push_back(row);
  }
  return picture(rows, bits, bits == 1 ? std::vector<ColorRef>{0, kPigcacheWhite} : std::vector<ColorRef>{kPigcacheWhite, kPigcacheRed, 0});
}

class PigCached : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "cached.kvp"), 0);
    ASSERT_EQ(cache_init(CACHE_DEFAULT_CAPACITY), 1);
  }
  void TearDown() override {
    // The cache goes before the world is closed. The test that switches the cache off has already
    // called cache_free, so this second call has to be harmless.
    cache_free();
    WorldTest::TearDown();
  }
  // Writes the list as record n of world 1.
  RecordKey store(const Bytes& list, uint16_t n = 500) {
    const RecordKey key = ndworld_key(1, n);
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(rmtest::put(key, std::string(list.begin(), list.end())), 0);
    return key;
  }
  // A list of two bitmaps (a stored one and an inline one) and a rectangle.
  Bytes two_bitmaps(int32_t mode, bool with_mask, uint16_t bits, std::vector<uint16_t>* records = nullptr) {
    pigtest::Writer w(1);
    pigapi_set_mode(w, mode);
    pigapi_set_fill_color(w, kPigcacheRed);
    pigapi_set_fill_back_color(w, kPigcacheWhite);
    List image(stripes(bits));
    // The mask is set in the left 40 columns and clear in the right 40, so one picture has a half
    // that is drawn and a half that leaves the background.
    List mask(picture(std::vector<std::string>(80, std::string(40, '1') + std::string(40, '0')), 1, {0, kPigcacheWhite}));
    EXPECT_EQ(pigapi_write_bitmap(w, image, with_mask ? static_cast<MemHandle>(mask) : 0, Rect{0, 0, 80, 80},
                                  Rect{0, 0, 80, 80}), PIG_OK);
    // Only 4 x 2 pixels, so it stays inline and needs no record; it is drawn at 8 x 4, which also
    // covers stretching by two.
    List small(picture({"0120", "2100"}, 8, {kPigcacheWhite, kPigcacheRed, 0}));
    EXPECT_EQ(pigapi_write_bitmap(w, small, 0, Rect{0, 0, 4, 2}, Rect{85, 0, 93, 4}), PIG_OK);
    pigapi_write_rect(w, Rect{0, 85, 10, 90});
    Bytes list = w.close();
    // Opcode 96 is the bitmap kept in a record, with its record number at byte 10 of the element.
    // The number is read as 32 bits and narrowed to the 16 that ndworld_key is given.
    if (records) records->push_back(static_cast<uint16_t>(pigfmt_get32(list.data() + pigtest::find(list, 96) + 10)));
    return list;
  }
  // A budget pointer turns the call into a budgeted one: the flag is added and the pointer travels
  // as the context, through which the remaining bytes come back. Preloads pass 0 as the device
  // context.
  int32_t draw_stored(RecordKey key, GdiId dc, int16_t flags = PIGCACHE_STORE, int32_t* budget = nullptr) {
    PigStoredRequest r{};
    r.key = key;
    r.dc = dc;
    r.flags = static_cast<int16_t>(flags | (budget ? PIGCACHE_BUDGET : 0));
    r.context = budget;
    return pigutl_draw_stored(&r);
  }
};

bool same_pixels(const PigSurface& a, const PigSurface& b, int32_t width, int32_t height, std::string* where) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (a.at(x, y) != b.at(x, y)) {
        *where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return false;
      }
    }
  }
  return true;
}

TEST_F(PigCached, CachedDrawingShowsWhatDirectDrawingShowsInEveryMode) {
  for (uint16_t bits : {1, 8}) {
    for (int32_t mode = 0; mode <= 4; ++mode) {
      for (bool mask : {false, true}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, mode " + std::to_string(mode) + (mask ? ", mask" : ""));
        Bytes bytes = two_bitmaps(mode, mask, bits);
        const RecordKey key = store(bytes);
        // All three start from the same grey because a mode may combine the picture with what lies
        // beneath it.
        PigSurface direct(100, 100, kPigcacheGrey), first(100, 100, kPigcacheGrey), second(100, 100, kPigcacheGrey);
        List list(bytes);
        PigDrawRequest request{};
        request.dc = direct.dc;
        request.list = list;
        request.file = 1;
        ASSERT_EQ(pigdraw_draw(&request), PIG_OK);
        ASSERT_EQ(draw_stored(key, first.dc), PIG_OK);
        // One entry for each bitmap. The rectangle gets none, and a mask adds none of its own.
        EXPECT_EQ(cache_count(), 2);
        ASSERT_EQ(draw_stored(key, second.dc), PIG_OK);
        std::string where;
        EXPECT_TRUE(same_pixels(direct, first, 100, 100, &where)) << "first draw differs at " << where;
        EXPECT_TRUE(same_pixels(direct, second, 100, 100, &where)) << "cached draw differs at " << where;
        // The bitmap records and the list record are deleted separately. Both must go, as the next
        // round stores its list under the same number and counts cache entries from zero.
        pigutl_delete_records(list, 1);
        record_delete(key);
        EXPECT_EQ(cache_count(), 0) << "deleting the list record drops its pictures";
      }
    }
  }
}

TEST_F(PigCached, AStoredListDrawnTwiceLoadsItsBitmapRecordsOnce) {
  std::vector<uint16_t> records;
  const RecordKey key = store(two_bitmaps(GFXUTIL_MODE_OPAQUE, false, 8, &records));
  const RecordKey bitmap = ndworld_key(1, records[0]);
  PigSurface first(100, 100, kPigcacheGrey), second(100, 100, kPigcacheGrey);
  ASSERT_EQ(draw_stored(key, first.dc), PIG_OK);
  EXPECT_EQ(rmlru_find(bitmap), 0) << "the record went to the cache and left memory";
  // A second load would now fail: the record is gone from the file.
  const std::string kept = rmtest::get(bitmap);
  // The cached picture doesn't go with the bitmap's record, so the next draw can still succeed.
  record_delete(bitmap);
  ASSERT_EQ(draw_stored(key, second.dc), PIG_OK);
  std::string where;
  EXPECT_TRUE(same_pixels(first, second, 100, 100, &where)) << where;
  // Without the cache the missing record is noticed.
  cache_flush();
  EXPECT_EQ(draw_stored(key, second.dc), PIG_RECORD_FAILED);
}

TEST_F(PigCached, ALoneBitmapIsServedWholeWithoutItsListRecord) {
  pigtest::Writer w(1);
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  List image(stripes(8));
  ASSERT_EQ(pigapi_write_bitmap(w, image, 0, Rect{0, 0, 80, 80}, Rect{10, 10, 90, 90}), PIG_OK);
  const RecordKey key = store(w.close());
  PigSurface first(100, 100, kPigcacheGrey), second(100, 100, kPigcacheGrey);
  ASSERT_EQ(draw_stored(key, first.dc), PIG_OK);
  EXPECT_EQ(cache_count(), 1) << "promoted to the whole-list entry";
  // Only the copy in memory is dropped; the record stays in the file. If the next draw loaded it,
  // the lookup below would find it again.
  rmlru_drop_record(key);
  ASSERT_EQ(draw_stored(key, second.dc), PIG_OK);
  EXPECT_EQ(rmlru_find(key), 0) << "the list record was not loaded";
  std::string where;
  EXPECT_TRUE(same_pixels(first, second, 100, 100, &where)) << where;
  EXPECT_EQ(pdc_get_window_org(second.dc).x, 0);
}

TEST_F(PigCached, PreloadingStaysWithinTheBudget) {
  const RecordKey key = store(two_bitmaps(GFXUTIL_MODE_OPAQUE, false, 8));
  const int32_t list_size = record_get_size(key);
  // One byte short of the list itself, so the preload is refused before anything is cached.
  int32_t budget = list_size - 1;
  EXPECT_EQ(draw_stored(key, 0, PIGCACHE_STORE, &budget), PIG_BUDGET_EXHAUSTED);
  EXPECT_EQ(budget, list_size - 1) << "the budget is left as it was";
  EXPECT_EQ(cache_count(), 0);
  // Room for the list and the record but not for the rendered bitmap.
  budget = list_size + 80 * 80 + 40;
  // At 8 bits the image takes 80 * 80 = 6400 bytes and its header 40. That pays for reading the
  // record, but the rendered picture must be paid for as well.
  EXPECT_EQ(draw_stored(key, 0, PIGCACHE_STORE, &budget), PIG_BUDGET_EXHAUSTED);
  budget = 1 << 20;
  ASSERT_EQ(draw_stored(key, 0, PIGCACHE_STORE, &budget), PIG_OK);
  EXPECT_EQ(cache_count(), 2);
  // Entries already cached cost nothing, as the second preload shows, so this sum also tells that
  // the refused attempt left none behind.
  EXPECT_EQ(budget, (1 << 20) - list_size - cache_get_bytes()) << "the preload counts what the cache holds";
  // Preloading again: the list record's bytes, and nothing for the bitmaps
  // already cached.
  int32_t again = 1 << 20;
  ASSERT_EQ(draw_stored(key, 0, PIGCACHE_STORE, &again), PIG_OK);
  EXPECT_EQ(again, (1 << 20) - list_size);
}

TEST_F(PigCached, WithTheCacheOffEveryBitmapIsDrawnDirectly) {
  cache_free();
  const RecordKey key = store(two_bitmaps(GFXUTIL_MODE_TRANSPARENT, true, 8));
  PigSurface drawn(100, 100, kPigcacheGrey);
  ASSERT_EQ(draw_stored(key, drawn.dc), PIG_OK);
  EXPECT_EQ(cache_count(), 0);
  // Column 1 lies in the set half of the mask and column 45 in the clear half. Both source pixels
  // are white, so only the mask can make the difference.
  EXPECT_EQ(drawn.at(1, 1), kPigcacheWhite) << "the first stripe";
  EXPECT_EQ(drawn.at(45, 1), kPigcacheGrey) << "a white pixel where the mask is clear";
  EXPECT_EQ(draw_stored(ndworld_key(1, 777), drawn.dc), PIG_OK) << "a missing list with no store error draws nothing";
}

}  // namespace
