// Damaged display lists: a seeded run of mutations (bytes and words changed,
// lists cut short and lengthened) of lists that hold every element kind, in
// both byte orders, each walked, validated, measured, converted and stripped
// of its records, or read into graphic objects. None may fault (the
// sanitizer build checks every access); a conversion that fails must leave
// the list and the records as they were, and a reading into objects that
// fails the target list as it was.
#include <gtest/gtest.h>

#include <random>

#include "../core/ndtest_util.h"
#include "../core/rmtest_util.h"
#include "graphics/dispobj.h"
#include "flowline/obj2pig.h"
#include "flowline/pig2obj.h"
#include "graphics/pigfind.h"
#include "graphics/pigswap.h"
#include "graphics/pigutl.h"
#include "graphics/rlist.h"
#include "piece/flwopt.h"
#include "pigdraw_util.h"
#include "pigtest_util.h"

namespace {

using pigtest::Bytes;
using pigtest::Writer;

constexpr int32_t kFile = 4;
constexpr uint16_t kRecord = 5;  // the big-endian list's bitmap record

// Every element the writer makes, stored (in the file's records) and inline
// bitmaps included, with opcodes the writer does not make appended by hand.
Bytes pigfuzz_every_kind(bool with_text, int32_t file = kFile) {
  pigtest::List large(pigtest::picture(100, 100, 8, 256, 256));
  pigtest::List small(pigtest::picture(8, 4, 4, 16, 16));
  pigtest::List one_bit(pigtest::picture(8, 4, 1, 2, 2));
  pigtest::List mask(pigtest::picture(8, 4, 1, 2, 2));
  pigtest::List text(Bytes(60, 3));
  Writer w(file);
  const uint8_t grey[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  pigapi_set_shape_flags(w, 8);
  pigapi_line_kind_on(w);
  pigapi_set_arrowheads(w, 3);
  pigapi_fill_off(w);
  pigapi_set_fill_color(w, 0x102030);
  pigapi_set_fill_back_color(w, 0x405060);
  pigapi_set_fill_pattern(w, grey);
  pigapi_set_pen_size(w, 3, 2);
  pigapi_set_line_color(w, 0x0000FF);
  pigapi_set_line_back_color(w, 0x00FF00);
  pigapi_set_line_pattern(w, grey);
  pigapi_begin_group(w);
  pigapi_write_rect(w, Rect{0, 0, 10, 10});
  pigapi_write_line(w, 0, 0, 30, 40);
  pigapi_write_oval(w, Rect{5, 5, 20, 20});
  pigapi_end_group(w);
  pigapi_write_round_rect(w, Rect{0, 0, 40, 40}, 4, 4);
  pigapi_write_pie(w, Rect{0, 0, 40, 40}, 1, 2, 3, 4);
  pigapi_write_arc(w, Rect{0, 0, 40, 40}, 4, 3, 2, 1);
  const Point points[4] = {{0, 0}, {9, 0}, {9, 9}, {0, 0}};
  pigapi_write_polygon(w, Rect{0, 0, 10, 10}, 4, points);
  pigapi_write_op4(w);
  const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  pigapi_write_op8(w, 3, data);
  pigapi_write_data(w, 7, 9, data);
  pigapi_begin_block(w, 10);
  flexmem_append(&w->buffer, data, 4);
  const uint8_t indexes[3] = {1, 2, 3};
  pigapi_write_palette_map(w, 3, 5, indexes);
  pigapi_write_bitmap(w, large, 0, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100});
  pigapi_write_bitmap(w, small, mask, Rect{0, 0, 8, 4}, Rect{0, 0, 8, 4});
  pigapi_write_bitmap(w, one_bit, 0, Rect{0, 0, 8, 4}, Rect{0, 0, 8, 4});
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  pigapi_write_bitmap(w, large, mask, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100});
  if (with_text) {
    pigapi_write_text(w, Rect{0, 0, 50, 20}, text, 60);
    pigapi_write_ole_object(w, Rect{0, 0, 50, 20}, text, 20);
  }
  Bytes list = w.close();
  // Reserved and unknown opcodes, and one above the largest.
  for (Bytes e : {Bytes{3, 0, 1, 2, 3, 4}, Bytes{12, 0, 8, 0, 0, 0, 1, 2}, Bytes{16, 0}, Bytes{121, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                  Bytes{145, 0, 7, 0, 0, 0, 1}, Bytes{77, 0, 6, 0, 0, 0}, Bytes{250, 0, 9, 0, 0, 0, 1, 2, 3}}) {
    list.insert(list.end(), e.begin(), e.end());
    pigfmt_put32(list.data() + PIGHDR_COUNT, pigfmt_get32(list.data() + PIGHDR_COUNT) + 1);
  }
  pigfmt_put32(list.data() + PIGHDR_SIZE, static_cast<int32_t>(list.size()));
  return list;
}

class PigFuzz : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("fuzz.kvp", kFile), 0);
  }
  // The bytes of every record of the store that the lists may name.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    for (uint16_t n = 2; n < 16; ++n) out.push_back(rmtest::get(rmfmt_key(kFile, n)));
    return out;
  }
};

Bytes mutate(Bytes list, std::mt19937& random) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !list.empty(); ++i) {
    switch (random() % 6) {
      case 0:  // a byte anywhere
        list[pick(list.size())] = static_cast<uint8_t>(random());
        break;
      case 1: {  // a word at an element-like place: lengths, counts and offsets
        static const int32_t words[] = {0, 1, -1, 2, 5, 6, 13, 40, 255, 256, 257, 0x7FFF, 0x8000, 0xFFFF, 0x10000, INT32_MAX, INT32_MIN};
        size_t at = pick(list.size());
        int32_t value = words[pick(std::size(words))];
        for (size_t k = 0; k < 4 && at + k < list.size(); ++k) list[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
        break;
      }
      case 2:  // cut short
        list.resize(1 + pick(list.size()));
        break;
      case 3: {  // lengthened
        size_t extra = pick(64);
        for (size_t k = 0; k < extra; ++k) list.push_back(static_cast<uint8_t>(random()));
        break;
      }
      case 4:  // the header's count or size
        if (list.size() >= 22) list[14 + 4 * pick(2) + pick(2)] = static_cast<uint8_t>(random());
        break;
      default:  // a bit
        list[pick(list.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
    }
  }
  return list;
}

TEST_F(PigFuzz, DamagedListsAreWalkedValidatedAndConvertedWithoutAFault) {
  const std::vector<Bytes> bases = {pigfuzz_every_kind(true), pigfuzz_every_kind(false), pigtest::every_element(true, kRecord),
                                    pigtest::every_element(false, kRecord)};
  for (const Bytes& base : bases) {
    pigtest::List list(base);
    ASSERT_EQ(pigutl_validate(list, kFile), base == bases[2] ? PIG_NOT_A_LIST : PIG_OK);
  }
  std::mt19937 random(20261215);
  int converted = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    ASSERT_EQ(rmtest::put(rmfmt_key(kFile, kRecord), std::string(reinterpret_cast<const char*>(pigtest::bitmap_record(true).data()), pigtest::bitmap_record(true).size())), 0);
    const Bytes damaged = mutate(bases[static_cast<size_t>(round) % bases.size()], random);
    pigtest::List list(damaged);
    pigutl_validate(list, kFile);
    Rect bounds{};
    pigutl_get_bounds(list, kFile, &bounds);
    PigWalk walk;
    if (pigfind_open_walk(&walk, list, kFile) == PIG_OK) {
      pigexec_install_state_callbacks(&walk.table);
      pigfind_run_walk(&walk);
      pigfind_close_walk(&walk);
      if (walk.pending.color_table) pmem_free(walk.pending.color_table);
    }
    const std::vector<std::string> before = records();
    const int32_t result = pigswap_convert(list, kFile, round % 3 != 0 ? 1 : 0);
    if (result != PIG_OK) {
      ++refused;
      ASSERT_EQ(list.bytes(), damaged) << "round " << round;
      ASSERT_EQ(records(), before) << "round " << round;
    } else {
      ++converted;
    }
    pigutl_delete_records(list, kFile);
  }
  // The run exercises both outcomes.
  EXPECT_GT(converted, 100);
  EXPECT_GT(refused, 100);
}

// A walk that counts its callbacks and stops at the given one (-1: never).
struct StoppingWalk {
  PigWalk walk;  // first: the callbacks receive its stream
  int32_t calls;
  int32_t stop_at;
};

int32_t count_and_stop(PigStream* s) {
  auto* w = reinterpret_cast<StoppingWalk*>(s);
  return w->calls++ == w->stop_at ? PIG_UNSUPPORTED : PIG_OK;
}

// A walk that checks each element as it goes judges every damaged list as
// validation does, also when a callback stops it before the damage; the
// compaction's sizing, which walks so, refuses exactly the lists that do
// not validate.
TEST_F(PigFuzz, ACheckedWalkJudgesEveryListAsValidationDoes) {
  const std::vector<Bytes> bases = {pigfuzz_every_kind(true), pigfuzz_every_kind(false), pigtest::every_element(false, kRecord)};
  std::mt19937 random(20261216);
  int valid_lists = 0, damaged_lists = 0, stopped_before_damage = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes damaged = mutate(bases[static_cast<size_t>(round) % bases.size()], random);
    pigtest::List list(damaged);
    const bool validates = pigutl_validate(list, kFile) == PIG_OK;
    (validates ? valid_lists : damaged_lists)++;
    // stop_at -2: no callbacks at all, every element only stepped over.
    for (const int32_t stop_at : {-2, -1, 0, 3}) {
      StoppingWalk w{};
      w.stop_at = stop_at;
      if (pigfind_open_walk(&w.walk, list, kFile) != PIG_OK) {
        ASSERT_FALSE(validates) << "round " << round;
        continue;
      }
      if (stop_at != -2) {
        for (PigCallback& entry : w.walk.table.entries) entry = count_and_stop;
      }
      bool valid = !validates;
      const int32_t result = pigutl_run_checked_walk(&w.walk, &valid);
      pigfind_close_walk(&w.walk);
      ASSERT_EQ(valid, validates) << "round " << round << ", stop at " << stop_at;
      if (validates && stop_at < 0) {
        ASSERT_EQ(result, PIG_OK) << "round " << round;
      }
      if (!validates && result == PIG_UNSUPPORTED) ++stopped_before_damage;
    }
    ASSERT_EQ(list.bytes(), damaged) << "round " << round;
    FlwoptGraphicsSize size;
    const ErrorCode error =
        flwopt_graphics_list_size(list, static_cast<int32_t>(damaged.size()), kFile, round % 2 == 0, &size);
    if (!validates) {
      ASSERT_EQ(error, ERR_FILE_DAMAGED) << "round " << round;
    }
  }
  EXPECT_GT(valid_lists, 100);
  EXPECT_GT(damaged_lists, 100);
  EXPECT_GT(stopped_before_damage, 100);
}

// Reading damaged lists into graphic objects, in a file with a world: text
// finds the file's styles and stored pictures its records.
class Pig2objFuzz : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "objects.kvp"), 0);
  }
  void TearDown() override {
    clear();
    WorldTest::TearDown();
  }
  // Destroys the target's objects, with the rectangles their removal
  // noted.
  void clear() {
    dispobj_broadcast(&target_, 0, DM_DESTROY, nullptr);
    dmlist_free(&target_);
    target_ = DisplayList{};
    rlist_free_pool();
    dispobj_forget_pool_lists();
  }
  Bytes used_bytes() const {
    if (!target_.block) return {};
    Bytes all = pigtest::bytes_of(target_.block);
    all.resize(target_.used);
    return all;
  }
  DisplayList target_{};
};

// What the display goldens lack: an OLE object and a text inside groups
// nested beyond the limit and left open, and a picture of 16 colours.
Bytes groups_ole_and_text() {
  pigtest::Writer w(1);
  for (int i = 0; i < PIG2OBJ_MAX_DEPTH + 2; ++i) pigapi_begin_group(w);
  pigtest::List ole(Bytes(24, 5));
  pigapi_write_ole_object(w, Rect{0, 0, 50, 20}, ole, 24);
  const Rect text_rect{0, 30, 80, 50};
  const Bytes block = pigdrawtest::text_block(text_rect, "Some text");
  pigtest::List text(block);
  pigapi_write_text(w, text_rect, text, static_cast<int32_t>(block.size()));
  for (int i = 0; i < 3; ++i) pigapi_end_group(w);
  pigtest::List small(pigtest::picture(8, 4, 4, 16, 16));
  pigapi_write_bitmap(w, small, 0, Rect{0, 0, 8, 4}, Rect{0, 60, 8, 64});
  const Point points[3] = {{0, 0}, {9, 0}, {9, 9}};
  pigapi_write_polygon(w, Rect{0, 0, 10, 10}, 3, points);
  return w.close();
}

// Each damaged list is read into a target that holds an object already:
// a failure leaves it as it was, and what a success appends is written
// back into a list that validates. Either way the list is not changed, no
// group stays locked, and every block made goes with the objects.
TEST_F(Pig2objFuzz, DamagedListsAreReadIntoObjectsOrRefusedWithoutAFault) {
  const std::vector<Bytes> bases = {pigdrawtest::golden_display(), groups_ole_and_text(), pigfuzz_every_kind(false, 1)};
  for (const Bytes& base : bases) {
    pigtest::List list(base);
    ASSERT_EQ(pig2obj_convert(list, 1, &target_, nullptr, 0), PIG_OK) << "base " << &base - bases.data();
    pigtest::List back(obj2pig_convert(&target_, 1, 0));
    ASSERT_EQ(pigutl_validate(back, 1), PIG_OK) << "base " << &base - bases.data();
    clear();
  }
  Bytes one_rect;
  {
    pigtest::Writer w;
    pigapi_write_rect(w, Rect{1, 1, 5, 5});
    one_rect = w.close();
  }
  int read = 0;
  int refused = 0;
  auto convert = [&](const Bytes& damaged, int round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pigtest::List list(damaged);
    pigtest::List first(one_rect);
    const size_t live = pmem_live_blocks();
    ASSERT_EQ(pig2obj_convert(first, 1, &target_, nullptr, 0), PIG_OK);
    const Bytes before = used_bytes();
    const Point placement{-7, 300};
    const int32_t result = pig2obj_convert(list, 1, &target_, round % 2 ? &placement : nullptr, 0);
    ASSERT_EQ(target_.lock_count, 0);
    ASSERT_EQ(list.bytes(), damaged);
    if (result != PIG_OK) {
      ++refused;
      ASSERT_EQ(used_bytes(), before) << "result " << result;
    } else {
      ++read;
      pigtest::List back(obj2pig_convert(&target_, 1, 0));
      ASSERT_NE(static_cast<MemHandle>(back), 0u);
      ASSERT_EQ(pigutl_validate(back, 1), PIG_OK);
    }
    clear();
    ASSERT_EQ(pmem_live_blocks(), live) << "a block outlived the objects";
  };
  constexpr int kRounds = 400;
  std::mt19937 random(20261217);
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    convert(mutate(bases[static_cast<size_t>(round) % bases.size()], random), round);
  }
  // Damage the rounds reach only rarely: a colour table that says it
  // holds more than 256 colours.
  for (const Bytes& base : bases) {
    if (const size_t table = pigtest::find(base, pigop::kColorTable)) {
      convert(pigtest::with32(base, table + 6, 257), kRounds + static_cast<int>(&base - bases.data()));
    }
  }
  // The run exercises both outcomes.
  EXPECT_GT(read, kRounds / 20);
  EXPECT_GT(refused, kRounds / 20);
}

}  // namespace
