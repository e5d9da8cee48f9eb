// Symbols and the marquee: resource bitmap variants by display depth,
// masked drawing, symbols placed by their hot spots, the marquee's pattern,
// strips, animation on the timed-task list and that it leaves the window
// as it was.
#include "engine/marq.h"

#include <gtest/gtest.h>

#include <vector>

#include "../platform/pwintest_util.h"
#include "engine/task.h"
#include "graphics/sym.h"
#include "graphics/symdim.h"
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
struct Canvas {
  GdiId bitmap;
  GdiId dc;
  Canvas(int32_t width, int32_t height, int32_t bits) {
    bitmap = pbmp_create(width, height, bits);
    dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    pblt_patblt(dc, 0, 0, width, height, PBLT_WHITENESS);
  }
  ~Canvas() {
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
};

TEST(SymTest, VariantFollowsTheDepth) {
  struct Case {
    int32_t bits;
    int32_t number;
    int32_t variant;
  } cases[] = {
      {32, 500, 1500}, {8, 500, 1500}, {4, 500, 1500}, {1, 500, 500},  // no 256-colour variant: the next one down
      {32, 505, 505},  {4, 505, 505},  {1, 505, 505},  {32, 499, 0},
  };
  for (const Case& c : cases) {
    Canvas canvas(4, 4, c.bits);
    EXPECT_EQ(sym_variant(canvas.dc, c.number), c.variant) << c.bits << " " << c.number;
  }
  Canvas canvas(4, 4, 32);
  int32_t width = -1, height = -1;
  sym_get_bitmap_size(canvas.dc, 499, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  sym_get_bitmap_size(canvas.dc, 16, &width, &height);
  EXPECT_EQ(width, 27);
  EXPECT_EQ(height, 12);
}

TEST(SymTest, SymbolLandsOnItsHotSpot) {
  int32_t hx = 0, hy = 0;
  struct Case {
    int32_t symbol;
    int32_t x;
    int32_t y;
  } table[] = {{500, 3, 4}, {505, 9, 0}, {515, 9, 0}, {537, 23, 9}, {551, 13, 17}, {555, 7, 7}, {575, 0, 0}};
  for (const Case& c : table) {
    symdim_hot_spot(c.symbol, &hx, &hy);
    EXPECT_EQ(hx, c.x) << c.symbol;
    EXPECT_EQ(hy, c.y) << c.symbol;
  }
  // Symbol 555 (9 x 9, hot spot (7, 7)) at (100, 100): its top-left corner
  // at (93, 93); masked, so the background shows around the broken link.
  Canvas canvas(140, 120, 32);
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_BLACKNESS);
  pdc_set_bk_color(canvas.dc, 0x00FF00);
  symdim_draw_symbol(canvas.dc, 555, 100, 100);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 94, 94), 0xFFFFFFu);  // white, inside the mask
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 98, 93), 0x000000u);  // outside the mask: background kept
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 92, 94), 0x000000u);  // left of the picture
  // A glyph (505, 19 x 16, hot spot (9, 0)) has no mask: a plain copy of
  // its frame and white inside.
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_BLACKNESS);
  pdc_set_bk_color(canvas.dc, 0xFFFFFF);
  symdim_draw_symbol(canvas.dc, 505, 50, 50);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 50), 0x000000u);  // the frame's corner
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 42, 51), 0xFFFFFFu);  // inside
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 59, 65), 0x000000u);  // the frame's far corner
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 60, 65), 0x000000u);  // beyond it: background
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 66), 0x000000u);
  // In two colours: the text colour for black.
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_WHITENESS);
  symdim_draw_symbol_colored(canvas.dc, 505, 0x0000FF, 50, 50);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 50), 0x0000FFu);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 42, 51), 0xFFFFFFu);
  EXPECT_EQ(pdc_get_text_color(canvas.dc), 0x000000u);
  // A glyph selected: the icon's colour on black; unselected: black on the
  // icon's colour.
  symdim_draw_symbol_in_color(canvas.dc, 505, 1, 20, 20, 0x00FF00);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 11, 20), 0x00FF00u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 12, 21), 0x000000u);
  symdim_draw_symbol_in_color(canvas.dc, 505, 0, 20, 20, 0x00FF00);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 11, 20), 0x000000u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 12, 21), 0x00FF00u);
}

TEST(SymTest, ScaledSymbolFollowsTheMapping) {
  Canvas canvas(80, 80, 32);
  pdc_set_map_mode(canvas.dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_ext(canvas.dc, 1, 1);
  pdc_set_viewport_ext(canvas.dc, 2, 2);
  // Colours of the dc do not reach the picture: printing draws without them.
  pdc_set_text_color(canvas.dc, 0x0000FF);
  pdc_set_bk_color(canvas.dc, 0x00FF00);
  symdim_draw_symbol_scaled(canvas.dc, 505, 40, 40, 1);
  EXPECT_EQ(pdc_get_map_mode(canvas.dc), PDC_MM_ANISOTROPIC);
  EXPECT_EQ(pdc_get_text_color(canvas.dc), 0x0000FFu);
  // 19 x 16 stretched to 37 x 31 at (31, 40): the frame's top row along
  // row 40, white inside it.
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 46, 40), 0x000000u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 30, 40), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 33, 44), 0xFFFFFFu);
  int32_t black = 0;
  for (ColorRef c : pixels(canvas.dc, 80, 80)) black += c == 0;
  EXPECT_GT(black, 100);
}

TEST(SymTest, MaskedStretchWhitensThenDraws) {
  Canvas canvas(40, 40, 32);
  pblt_patblt(canvas.dc, 0, 0, 40, 40, PBLT_BLACKNESS);
  sym_stretch_bitmap_masked(canvas.dc, 555, {0, 0, 18, 18}, {0, 0, 9, 9}, 0);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 0, 0), 0x000000u);    // picture black, AND
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 2, 2), 0xFFFFFFu);    // picture white inside the mask
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 10, 0), 0x000000u);   // outside the mask: kept
}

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

TEST(TaskTest, DueTasksRunInOrderAndFinish) {
  pclock_freeze(1000);
  task_init();
  static std::vector<int32_t> ran;
  ran.clear();
  struct Record {
    TimedTask header;
    int32_t tag;
  };
  auto routine = [](TimedTask* task) -> int32_t {
    int32_t tag = reinterpret_cast<Record*>(task)->tag;
    ran.push_back(tag);
    return tag == 2 ? 1 : (tag == 3 ? 2 : 0);
  };
  Record records[4] = {};
  const uint32_t routine_id = task_register_routine(routine);
  for (int32_t i = 0; i < 4; ++i) {
    records[i].header = {sizeof(Record), 0, routine_id, 100, 0, TASK_TOOLBOX, 0, 0};
    records[i].tag = i + 1;
  }
  records[3].header.occasions = TASK_ENGINE;
  TimedTask small = {static_cast<uint16_t>(sizeof(TimedTask) - 1), 0, routine_id, 0, 0, 1, 0, 0};
  EXPECT_EQ(task_add_task(&small), 0);
  int32_t ids[4];
  for (int32_t i = 0; i < 4; ++i) ids[i] = task_add_task(&records[i].header);
  EXPECT_EQ(ids[1], ids[0] + 1);
  task_run_due(TASK_TOOLBOX);  // 3 ends the pass; 4 is not of this occasion
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(task_count(), 3);  // 2 finished
  ran.clear();
  task_run_due(TASK_TOOLBOX);  // not due again before 100 - 56 ms
  EXPECT_TRUE(ran.empty());
  pclock_advance(44);
  task_run_all();
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 3}));
  ran.clear();
  task_remove_task(ids[0]);
  pclock_advance(44);
  task_run_all();
  EXPECT_EQ(ran, (std::vector<int32_t>{3}));
  task_free();
  pclock_unfreeze();
}

}  // namespace
