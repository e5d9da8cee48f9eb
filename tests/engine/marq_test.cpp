// The marquee: its pattern, strips, animation on the timed-task list and
// that it leaves the window as it was.
#include "engine/marq.h"

#include <gtest/gtest.h>

#include <vector>

#include "../platform/pwintest_util.h"
#include "engine/task.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"

namespace {

std::vector<ColorRef> pixels(GdiId dc, int32_t width, int32_t height) {
  std::vector<ColorRef> out;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) out.push_back(pblt_get_pixel(dc, x, y));
  return out;
}

// A memory dc over a fresh bitmap of the depth, filled with a pattern of
// colours so that any stray pixel shows.

TEST(MarqTest, PatternFollowsSeedAndPhase) {
  uint8_t rows[8];
  marq_pattern(MARQ_DASH_SEED, 0, rows);
  EXPECT_EQ(rows[7], 0x7C);
  EXPECT_EQ(rows[6], 0x3E);
  EXPECT_EQ(rows[0], 0xF8);
  for (uint8_t r : rows) EXPECT_EQ(__builtin_popcount(r), 5);
  uint8_t shifted[8];
  marq_pattern(MARQ_DASH_SEED, 1, shifted);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shifted[i], rows[(i + 1) % 8]);
  // Dash XOR edge at a phase is the dash of the phase before.
  uint8_t edge[8], next[8];
  marq_pattern(MARQ_EDGE_SEED, 3, edge);
  marq_pattern(MARQ_DASH_SEED, 3, rows);
  marq_pattern(MARQ_DASH_SEED, 2, next);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i] ^ edge[i], next[i]) << i;
}

class MarqWindowTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    task_init();
    window_ = make(pwintest::kRedClass, {10, 10, 210, 160}, 0, PWIN_STYLE_POPUP);
    pwin_pump();
    // A background of many colours.
    GdiId dc = ppaint_get_dc(window_);
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 200; x += 7) pblt_set_pixel(dc, x, y, static_cast<ColorRef>((x * 977 + y * 131) & 0xFFFFFF));
    ppaint_release_dc(window_, dc);
    before_ = screen();
  }
  void TearDown() override {
    task_free();
    WindowTest::TearDown();
  }
  std::vector<ColorRef> screen() {
    GdiId dc = ppaint_get_dc(window_);
    std::vector<ColorRef> out = pixels(dc, 200, 150);
    ppaint_release_dc(window_, dc);
    return out;
  }
  ColorRef at(int32_t x, int32_t y) {
    GdiId dc = ppaint_get_dc(window_);
    ColorRef c = pblt_get_pixel(dc, x, y);
    ppaint_release_dc(window_, dc);
    return c;
  }
  WindowId window_ = 0;
  std::vector<ColorRef> before_;
};

TEST_F(MarqWindowTest, OutlineHasEveryPixelOnce) {
  Marquee m = marq_create(window_, 60, 50, 20, 10);  // corners in any order
  ASSERT_NE(m, 0u);
  std::vector<ColorRef> now = screen();
  int32_t changed = 0;
  for (int32_t y = 0; y < 150; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      bool on_outline = (x >= 20 && x <= 60 && (y == 10 || y == 50)) || (y >= 10 && y <= 50 && (x == 20 || x == 60));
      size_t i = static_cast<size_t>(y * 200 + x);
      if (!on_outline) {
        EXPECT_EQ(now[i], before_[i]) << x << "," << y;
      }
      if (now[i] != before_[i]) {
        ++changed;
        EXPECT_EQ(now[i], ~before_[i] & 0xFFFFFF) << x << "," << y;  // inverted, not painted
      }
    }
  }
  // Five of every eight outline pixels are dashes.
  EXPECT_GT(changed, 160 * 5 / 8 - 8);
  EXPECT_LT(changed, 160 * 5 / 8 + 8);
  marq_destroy(m);
  EXPECT_EQ(screen(), before_);
}

TEST_F(MarqWindowTest, TrackingAndAnimationLeaveNoTrace) {
  Marquee m = marq_begin(window_, 30, 30, 40, 40);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(task_count(), 1);
  // The same corner changes nothing.
  std::vector<ColorRef> shown = screen();
  marq_set_corner(m, 40, 40);
  EXPECT_EQ(screen(), shown);
  int32_t corners[][2] = {{90, 80}, {90, 20}, {10, 20}, {10, 100}, {150, 100}, {150, 100}, {31, 31}, {30, 30}};
  int32_t steps = 0;
  for (auto& c : corners) {
    pclock_advance(MARQ_INTERVAL_MS);
    marq_track(m, c[0], c[1]);  // runs the due animation step first
    ++steps;
    // The due step moved the dashes; making the phase even moved them again.
    if (steps == 1) {
      EXPECT_EQ(marq_phase(m), 6);
    }
    // Only the outline of the current rectangle differs from the start.
    std::vector<ColorRef> now = screen();
    int32_t left = std::min(30, c[0]), right = std::max(30, c[0]);
    int32_t top = std::min(30, c[1]), bottom = std::max(30, c[1]);
    for (int32_t y = 0; y < 150; ++y) {
      for (int32_t x = 0; x < 200; ++x) {
        bool on = (x >= left && x <= right && (y == top || y == bottom)) ||
                  (y >= top && y <= bottom && (x == left || x == right));
        if (!on) {
          ASSERT_EQ(now[static_cast<size_t>(y * 200 + x)], before_[static_cast<size_t>(y * 200 + x)])
              << x << "," << y << " step " << steps;
        }
      }
    }
  }
  for (int i = 0; i < 5; ++i) {
    pclock_advance(MARQ_INTERVAL_MS);
    task_run_all();
  }
  marq_end(m);
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(screen(), before_);
}

TEST_F(MarqWindowTest, EndingAfterAnyNumberOfStepsRestoresTheWindow) {
  for (int32_t n = 0; n < 9; ++n) {
    Marquee m = marq_begin(window_, 5, 5, 120, 90);
    for (int32_t i = 0; i < n; ++i) marq_animate_step(m);
    marq_end(m);
    EXPECT_EQ(screen(), before_) << n << " steps";
  }
}

}  // namespace
