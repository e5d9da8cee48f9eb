// The self-drawn scroll bar: what a press does on each part of both looks,
// the repeat timing of a held arrow on the test clock, paging that stops
// under the pointer, dragging and snapping the thumb, settling of the
// old-style arrows, a new press ending a loop, bars too short to have
// travel, and ranges whose thumb arithmetic needs 64 bits.
#include "graphics/ssb.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/posver.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;

struct Heard {
  int32_t position;
  int32_t flag;
  uint32_t tick;
};

std::vector<Heard>& heard() {
  static std::vector<Heard> list;
  return list;
}

void record(void*, int32_t position, int32_t flag) { heard().push_back({position, flag, pclock_tick_ms()}); }

// Positions the bar moved to while a press was tracked (flag 1), less the
// last call, which tells that the press ended.
std::vector<int32_t> moves() {
  std::vector<int32_t> out;
  for (size_t i = 0; i + 1 < heard().size(); ++i) {
    if (heard()[i].flag == 1) out.push_back(heard()[i].position);
  }
  return out;
}

// A bar at (10, 20), 16 wide and 129 high: the old-style look then has a
// travel of 100 pixels, the standard look 92 (new shell).
constexpr int32_t kLeft = 10;
constexpr int32_t kTop = 20;
constexpr int32_t kHeight = 129;

class SsbTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    heard().clear();
    owner_ = make(kClass, {0, 0, 300, 700}, 0, PWIN_STYLE_POPUP);
  }
  void TearDown() override {
    for (MemHandle b : bars_) ssb_free(b);
    posver_set(nullptr);
    WindowTest::TearDown();
  }

  // A bar of 101 items of 10 pixels (maximum 1000) at position 500, with
  // arrow steps 2 and 9 and a page of 5 items.
  MemHandle bar(int32_t style, int32_t height = kHeight) {
    MemHandle b = ssb_create(owner_, kLeft, kTop, 16, height, record, nullptr, nullptr, style);
    bars_.push_back(b);
    ssb_set_range(b, 101, 10, 5, 2, 9);
    ssb_scroll_to_item(b, 50, 0);
    heard().clear();
    return b;
  }

  PPoint screen(int32_t x, int32_t y) { return pwin_client_to_screen(owner_, {x, y}); }

  // The person presses at the point (the owner has taken the press from
  // the queue) and the bar handles it; what follows is scripted.
  int32_t press(MemHandle b, int32_t x, int32_t y) {
    pinput_mouse_button(VK_LBUTTON, true, screen(x, y));
    pmsg_clear();
    return ssb_click(b, x, y);
  }

  void release_at(uint32_t tick, int32_t x, int32_t y) { pinput_script_button(tick, VK_LBUTTON, false, screen(x, y)); }

  WindowId owner_ = 0;
  std::vector<MemHandle> bars_;
};

TEST_F(SsbTest, APressActsByThePartItLandsOn) {
  struct Case {
    const char* what;
    int32_t style;
    int32_t x;
    int32_t y;
    int32_t answer;
    int32_t end_position;  // -1: no callback at all
  };
  // Old-style: shaft 21..129, thumb 71..77 (offset 50), box 129..147 with
  // its middle at 138; the speed is the distance from it (at most 9),
  // step 2 + 7 x (speed - 2) / 7. Standard: arrows 21..35 and 133..147,
  // shaft 35..133, thumb 81..86; arrow step (9 - 2) / 2.
  const Case cases[] = {
      {"left of the bar", SSB_STYLE_OLD, 9, 50, 0, -1},
      {"below the bar", SSB_STYLE_OLD, 18, 149, 0, -1},
      {"its left line", SSB_STYLE_OLD, 10, 50, 1, -1},
      {"its right line", SSB_STYLE_OLD, 25, 50, 1, -1},
      {"its top line", SSB_STYLE_OLD, 18, 20, 1, -1},
      {"the thumb", SSB_STYLE_OLD, 18, 74, 1, 500},
      {"the shaft above the thumb", SSB_STYLE_OLD, 18, 40, 1, 450},
      {"the shaft below the thumb", SSB_STYLE_OLD, 18, 100, 1, 550},
      {"the box's upper half, settling back", SSB_STYLE_OLD, 18, 130, 1, 490},
      {"the box's lower half, settling on", SSB_STYLE_OLD, 18, 146, 1, 510},
      {"the box's middle", SSB_STYLE_OLD, 18, 138, 1, 500},
      {"the up arrow", SSB_STYLE_STANDARD, 18, 25, 1, 497},
      {"the down arrow", SSB_STYLE_STANDARD, 18, 140, 1, 503},
      {"the thumb (standard)", SSB_STYLE_STANDARD, 18, 84, 1, 500},
      {"the shaft above (standard)", SSB_STYLE_STANDARD, 18, 50, 1, 450},
      {"the shaft below (standard)", SSB_STYLE_STANDARD, 18, 120, 1, 550},
      {"the bottom line (standard)", SSB_STYLE_STANDARD, 18, 148, 1, -1},
  };
  for (const Case& c : cases) {
    heard().clear();
    MemHandle b = bar(c.style);
    EXPECT_EQ(press(b, c.x, c.y), c.answer) << c.what;
    pinput_release_all();
    if (c.end_position < 0) {
      EXPECT_TRUE(heard().empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(heard().empty()) << c.what;
    EXPECT_EQ(heard().back().position, c.end_position) << c.what;
    EXPECT_EQ(heard().back().flag, 1) << c.what << ": the press ended";
    int32_t remainder = -1;
    EXPECT_EQ(ssb_get_item(b, &remainder), c.end_position / 10) << c.what;
    EXPECT_EQ(remainder, c.end_position % 10) << c.what;
    EXPECT_EQ(SsbLock(b)->tracking, SSB_TRACK_NONE) << c.what;
  }
}

TEST_F(SsbTest, AHeldArrowStepsAtOnceThenRepeatsEveryTurnAfterTheDelay) {
  MemHandle b = bar(SSB_STYLE_STANDARD);
  uint32_t start = pclock_tick_ms();
  release_at(start + 500, 18, 140);
  press(b, 18, 140);
  std::vector<uint32_t> ticks;
  for (size_t i = 0; i + 1 < heard().size(); ++i) ticks.push_back(heard()[i].tick - start);
  std::vector<uint32_t> expected{0};
  // Nothing until the turn past 200 ms; then every turn until the release.
  for (uint32_t t = SSB_REPEAT_DELAY_MS + PINPUT_TURN_MS; t < 500; t += PINPUT_TURN_MS) expected.push_back(t);
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(heard().back().position, 500 + 3 * static_cast<int32_t>(expected.size()));
}

TEST_F(SsbTest, PagingStopsWhenTheThumbReachesThePointer) {
  MemHandle b = bar(SSB_STYLE_OLD);
  uint32_t start = pclock_tick_ms();
  release_at(start + 2000, 18, 120);
  press(b, 18, 120);
  // The thumb (top 21 + position / 10, 7 high) pages down while its bottom
  // is at or above the pointer: it stops with the pointer on it.
  EXPECT_EQ(moves(), (std::vector<int32_t>{550, 600, 650, 700, 750, 800, 850, 900, 950}));
  int32_t thumb_top = 21 + 950 / 10;
  EXPECT_LE(thumb_top, 120);
  EXPECT_GT(thumb_top + 7, 120);
}

TEST_F(SsbTest, ANewPressInTheQueueEndsTheLoop) {
  MemHandle b = bar(SSB_STYLE_STANDARD);
  uint32_t start = pclock_tick_ms();
  pinput_script_button(start + 300, VK_RBUTTON, true, screen(200, 200));
  release_at(start + 5000, 18, 140);
  press(b, 18, 140);
  EXPECT_EQ(moves(), (std::vector<int32_t>{503, 506, 509, 512, 515, 518, 521, 524, 527, 530}))
      << "steps at 0 and 210..290 ms, none after the right button's press at 300";
  EXPECT_EQ(pclock_tick_ms(), start + 300);
  EXPECT_TRUE(pinput_key_down(VK_LBUTTON)) << "the left button was still held";
}

TEST_F(SsbTest, DraggingTheThumbFollowsThePointerAndSnapsToTheNearestItem) {
  // 34 items of 30 pixels: maximum 990 over a travel of 100.
  MemHandle b = bar(SSB_STYLE_OLD);
  ssb_set_range(b, 34, 30, 5, 2, 9);
  ssb_scroll_to_item(b, 0, 0);
  heard().clear();
  uint32_t start = pclock_tick_ms();
  // Taken 3 pixels below its top (21): offset = y - 20 - 3 - 1.
  pinput_script_move(start + 100, screen(18, 54));   // offset 30
  pinput_script_move(start + 400, screen(18, 58));   // offset 34
  pinput_script_move(start + 500, screen(18, 500));  // far below: offset 100
  pinput_script_move(start + 600, screen(18, 58));
  release_at(start + 700, 18, 58);
  press(b, 18, 24);
  // (offset x 990 + 99) / 100: 297 (after the delay), 337, 990, 337; then
  // 337 snaps to item 11 (330), the nearer one.
  EXPECT_EQ(moves(), (std::vector<int32_t>{297, 337, 990, 337, 330}));
  EXPECT_EQ(ssb_get_item(b, nullptr), 11);
}

TEST_F(SsbTest, ReleasingAnOldStyleArrowBetweenItemsSettlesInTheDirectionOfTheLastMove) {
  for (bool down : {true, false}) {
    heard().clear();
    MemHandle b = bar(SSB_STYLE_OLD);
    int32_t y = down ? 147 : 129;  // speed 9: the big step of 9
    uint32_t start = pclock_tick_ms();
    release_at(start + 240, 18, y);
    press(b, 18, y);
    int32_t sign = down ? 1 : -1;
    // Steps at 0, 210, 220, 230 ms: 500 +- 36; then the walk to the item
    // beyond, by the step of the last speed, landing on it.
    std::vector<int32_t> expected{500 + 9 * sign, 500 + 18 * sign, 500 + 27 * sign, 500 + 36 * sign,
                                  down ? 540 : 460};
    EXPECT_EQ(moves(), expected) << (down ? "down" : "up");
    EXPECT_EQ(heard().back().position, down ? 540 : 460);
  }
}

TEST_F(SsbTest, ABarTooShortForItsArrowsKeepsItsThumbAtTheTopAndIgnoresDragging) {
  // Heights with no travel (old-style: 29 and less; standard: 37 and less)
  // that still leave the thumb a row to be taken by.
  struct Case {
    int32_t style;
    int32_t height;
  };
  const Case cases[] = {{SSB_STYLE_OLD, 29}, {SSB_STYLE_OLD, 25}, {SSB_STYLE_OLD, 23},
                        {SSB_STYLE_STANDARD, 37}, {SSB_STYLE_STANDARD, 33}};
  for (const Case& c : cases) {
    heard().clear();
    MemHandle b = bar(c.style, c.height);
    ssb_scroll_to_item(b, 100, 1);  // the last item: with travel the thumb would go down
    heard().clear();
    int32_t shaft_top = kTop + (c.style == SSB_STYLE_OLD ? 1 : 15);
    GdiId dc = ppaint_get_dc(owner_);
    ssb_draw(b, dc);
    EXPECT_EQ(pblt_get_pixel(dc, kLeft + 5, shaft_top), ppal_get_sys_color(6))
        << "the thumb's top line at the shaft's top, height " << c.height;
    ppaint_release_dc(owner_, dc);
    uint32_t start = pclock_tick_ms();
    pinput_script_move(start + 250, screen(18, shaft_top + 200));
    release_at(start + 400, 18, shaft_top + 200);
    EXPECT_EQ(press(b, 18, shaft_top + 1), 1);
    EXPECT_TRUE(moves().empty()) << "style " << c.style << " height " << c.height;
    EXPECT_EQ(ssb_get_item(b, nullptr), 100);
    EXPECT_EQ(pclock_tick_ms(), start + 400) << "the press was tracked until the release";
    pinput_release_all();
  }
}

TEST_F(SsbTest, BarsOfAFewPixelsDrawAndTakePresses) {
  for (int32_t style : {SSB_STYLE_OLD, SSB_STYLE_STANDARD}) {
    for (int32_t height : {1, 2, 10, 20, 21}) {
      MemHandle b = bar(style, height);
      GdiId dc = ppaint_get_dc(owner_);
      ssb_draw(b, dc);
      ssb_print(b, dc);
      ppaint_release_dc(owner_, dc);
      for (int32_t y = kTop; y < kTop + height; ++y) {
        EXPECT_EQ(press(b, 18, y), 1) << "style " << style << " height " << height << " y " << y;
        pinput_release_all();
      }
    }
  }
}

// The first row (from the top) where the column has the colour, or -1.
int32_t first_row_of(GdiId dc, int32_t x, int32_t from, int32_t to, ColorRef color) {
  for (int32_t y = from; y < to; ++y) {
    if (pblt_get_pixel(dc, x, y) == color) return y;
  }
  return -1;
}

class SsbDrawTest : public SsbTest {
 protected:
  void SetUp() override {
    SsbTest::SetUp();
    dc_ = pdc_create_memory(0);
    bitmap_ = pbmp_create(40, 1200, 32);
    pdc_select_bitmap(dc_, bitmap_);
  }
  void TearDown() override {
    pdc_delete(dc_);
    pgdi_delete_object(bitmap_);
    SsbTest::TearDown();
  }
  // The thumb's top: the first frame-coloured row of the shaft, looked for
  // in a column inside the thumb's outline.
  int32_t thumb_top(MemHandle b, int32_t shaft_top, int32_t shaft_bottom) {
    ssb_draw(b, dc_);
    return first_row_of(dc_, kLeft + 1, shaft_top, shaft_bottom, ppal_get_sys_color(6));
  }
  GdiId dc_ = 0;
  GdiId bitmap_ = 0;
};

TEST_F(SsbDrawTest, ThePiecesOfBothLooksLieWhereTheirGeometryPutsThem) {
  ColorRef frame = ppal_get_sys_color(6);
  ColorRef shaft = ppal_get_sys_color(0);
  MemHandle old_style = bar(SSB_STYLE_OLD);
  ssb_draw(old_style, dc_);
  EXPECT_EQ(pblt_get_pixel(dc_, kLeft, 60), frame) << "the bar's outline";
  EXPECT_EQ(pblt_get_pixel(dc_, kLeft + 5, 30), shaft);
  EXPECT_EQ(thumb_top(old_style, 21, 129), 71) << "21 + 100 x 500 / 1000";
  EXPECT_EQ(pblt_get_pixel(dc_, kLeft + 5, 128), frame) << "the line above the arrow box";
  EXPECT_EQ(pblt_get_pixel(dc_, kLeft + 5, 138), 0x000000) << "the box's middle line";
  ssb_print(old_style, dc_);
  EXPECT_EQ(pblt_get_pixel(dc_, kLeft + 5, 30), 0x808080u) << "a printed shaft is gray";

  MemHandle standard = bar(SSB_STYLE_STANDARD);
  // The up arrow's last row (35) is the shaft's first: look below it.
  EXPECT_EQ(thumb_top(standard, 36, 133), 81) << "35 + 92 x 500 / 1000 on the new shell";
  PosVersion nt351{true, POSVER_NT, 3, 51, 0x3303};
  posver_set(&nt351);
  EXPECT_EQ(thumb_top(standard, 36, 133), 35 + 82 * 500 / 1000) << "a travel of height - 47 on the old shell";
}

TEST_F(SsbDrawTest, AMaximumOfZeroKeepsTheThumbAtTheTopAndThePositionAtZero) {
  MemHandle b = bar(SSB_STYLE_OLD);
  ssb_set_range(b, 1, 10, 5, 2, 9);
  EXPECT_EQ(SsbLock(b)->maximum, 0);
  EXPECT_EQ(heard().back().position, 0) << "the position was held in range";
  EXPECT_EQ(heard().back().flag, 0) << "without drawing";
  ssb_scroll_to_item(b, 7, 1);
  EXPECT_EQ(ssb_get_item(b, nullptr), 0);
  EXPECT_EQ(thumb_top(b, 21, 129), 21);
  ssb_set_range(b, 0, 10, 5, 2, 9);
  EXPECT_EQ(SsbLock(b)->maximum, 0) << "no items";
  ssb_set_range(b, INT32_MIN, 10, 5, 2, 9);
  EXPECT_EQ(SsbLock(b)->maximum, 0);
}

TEST_F(SsbDrawTest, ThumbPlacesAndDragsAreComputedIn64Bits) {
  // A travel of 1000 over a maximum of 2,000,000,000: travel x position
  // and offset x maximum both pass the i32 range.
  MemHandle b = bar(SSB_STYLE_OLD, 1029);
  ssb_set_range(b, 2000001, 1000, 1, 1, 1);
  ssb_scroll_to_item(b, 1000000, 0);
  EXPECT_EQ(thumb_top(b, 21, 1030), 21 + 500);
  heard().clear();
  uint32_t start = pclock_tick_ms();
  pinput_script_move(start + 300, screen(18, 623));
  release_at(start + 400, 18, 623);
  press(b, 18, 523);  // 2 below the thumb's top
  EXPECT_EQ(heard().back().position, 1200000000) << "offset 600 of 1000";
  // The extremes: everything held at the i32 limit, nothing wraps.
  ssb_set_range(b, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  EXPECT_EQ(SsbLock(b)->maximum, INT32_MAX);
  ssb_scroll_to_item(b, INT32_MAX, 1);
  EXPECT_EQ(heard().back().position, INT32_MAX);
  EXPECT_EQ(thumb_top(b, 21, 1030), 21 + 1000);
  ssb_scroll_to_item(b, INT32_MIN, 1);
  EXPECT_EQ(heard().back().position, 0);
}

TEST_F(SsbTest, RangeAndItemsAnswerInItemsAndPixels) {
  MemHandle b = bar(SSB_STYLE_STANDARD);
  EXPECT_EQ(ssb_scroll_to_item(b, 70, 0), 50) << "the old item";
  ssb_set_range(b, 51, 10, 5, 2, 9);  // maximum 500
  EXPECT_EQ(heard().back().position, 500);
  EXPECT_EQ(heard().back().flag, 0);
  ssb_set_range(b, 51, 7, 5, 2, 9);  // maximum 350: 500 is held at it
  int32_t remainder = 0;
  EXPECT_EQ(ssb_get_item(b, &remainder), 50);
  EXPECT_EQ(remainder, 0);
  ssb_set_range(b, 51, 9, 5, 0, -3);  // steps held at 1 and 1
  EXPECT_EQ(SsbLock(b)->small_step, 1);
  EXPECT_EQ(SsbLock(b)->big_step, 1);
  EXPECT_EQ(ssb_get_item(b, &remainder), 38);
  EXPECT_EQ(remainder, 8) << "350 = 38 x 9 + 8";
  Rect r = ssb_get_rect(b);
  EXPECT_EQ(r.bottom, kTop + kHeight);
  ssb_set_bounds(b, 1, 2, 16, -5);
  EXPECT_EQ(ssb_get_rect(b).bottom, 3) << "a height of at least 1";
}

// A callback that presses the bar again while a press is tracked.
MemHandle g_reentered_bar = 0;
int32_t g_reentered_answer = -1;
void press_again(void*, int32_t position, int32_t flag) {
  record(nullptr, position, flag);
  if (g_reentered_bar && g_reentered_answer < 0) g_reentered_answer = ssb_click(g_reentered_bar, 18, 30);
}

TEST_F(SsbTest, APressWhileOneIsTrackedAnswersOneAndDoesNothing) {
  MemHandle b = ssb_create(owner_, kLeft, kTop, 16, kHeight, press_again, nullptr, nullptr, SSB_STYLE_OLD);
  bars_.push_back(b);
  ssb_set_range(b, 101, 10, 5, 2, 9);
  g_reentered_bar = b;
  g_reentered_answer = -1;
  press(b, 18, 100);  // pages down once
  g_reentered_bar = 0;
  EXPECT_EQ(g_reentered_answer, 1);
  EXPECT_EQ(moves(), (std::vector<int32_t>{50}));
}

TEST_F(SsbTest, NoMemoryNoBar) {
  size_t before = pmem_live_blocks();
  pmem_fail_after(0);
  EXPECT_EQ(ssb_create(owner_, 0, 0, 16, 100, record, nullptr, nullptr, SSB_STYLE_OLD), 0u);
  pmem_fail_after(-1);
  EXPECT_EQ(pmem_live_blocks(), before);
  MemHandle b = ssb_create(owner_, 0, 0, 16, 100, record, nullptr, nullptr, SSB_STYLE_OLD);
  EXPECT_NE(b, 0u) << "the next one is made";
  ssb_free(b);
}

TEST_F(SsbTest, TheOldStyleChoiceIsProgramWide) {
  EXPECT_EQ(ssb_get_old_style_default(), 0);
  ssb_set_old_style_default(5);
  EXPECT_EQ(ssb_get_old_style_default(), 1);
  ssb_set_old_style_default(0);
  EXPECT_EQ(ssb_get_old_style_default(), 0);
}

}  // namespace
