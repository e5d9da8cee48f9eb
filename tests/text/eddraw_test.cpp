// Drawing the editor's text with the test face, whose characters are solid
// boxes: each drawing mode, the opaque background, highlight ranges over
// several lines, the inverted selection and the clip put back after.
#include "text/eddraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/edlayout.h"
#include "text/edtest_util.h"
#include "graphics/color.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"

namespace {

constexpr ColorRef kGreen = 0x00FF00;
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kYellow = 0x00FFFF;
constexpr ColorRef kBlue = 0xFF0000;
constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kBlack = 0x000000;
// Text from x 10 on lines 22 high from y 10: the first line's characters
// are boxes of rows 10..25 and columns 10..16, 18..24, ... (ascent 16,
// width 8 with one empty column).
constexpr Rect kEddrawDisplay{10, 10, 90, 100};

class EdDrawTest : public edtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    bitmap_ = pbmp_create(120, 110, 32);
    dc_ = pdc_create_memory(0);
    pdc_select_bitmap(dc_, bitmap_);
    fill({0, 0, 120, 110}, kGreen);
    red_ = style(12);
    txtstyle_set_color(red_, kFile, kRed);
  }
  void TearDown() override {
    pdc_delete(dc_);
    pgdi_delete_object(bitmap_);
    EditorTest::TearDown();
  }
  void fill(const PRect& r, ColorRef c) {
    GdiId brush = pbrush_create_solid(c);
    pblt_fill_rect(dc_, r, brush);
    pgdi_delete_object(brush);
  }
  MemHandle laid_out(const std::string& text, int16_t mode, const Rect& display = kEddrawDisplay) {
    MemHandle h = editor(text, display, {{0, red_}});
    with_tables(h, [&](EditRecord* r) { return r->draw_mode = mode; });
    ed_relayout(h, dc_, nullptr, 0, 1, 0);
    return h;
  }
  ColorRef at(int32_t x, int32_t y) { return pblt_get_pixel(dc_, x, y); }

  GdiId bitmap_ = 0;
  GdiId dc_ = 0;
  int32_t red_ = 0;
};

TEST_F(EdDrawTest, EachModeDrawsTheTextItsOwnWay) {
  // The left half of the surface black, the right half white.
  struct Case {
    int16_t mode;
    ColorRef ink_on_black, ink_on_white, gap_on_white;
  } cases[] = {
      {ED_DRAW_TRANSPARENT, kRed, kRed, kWhite},
      {ED_DRAW_INVERSE, kWhite, kBlack, kWhite},  // the text inverts what lies under it
      {ED_DRAW_ERASE, color_get_background(), color_get_background(), kWhite},
      {ED_DRAW_OPAQUE, kRed, kRed, kYellow},      // over the background colour
      {5, kBlack, kWhite, kWhite},                 // draws nothing
  };
  for (const Case& c : cases) {
    fill({0, 0, 120, 110}, kWhite);
    fill({0, 0, 30, 110}, kBlack);
    const MemHandle h = laid_out("abcdef", c.mode);
    with_tables(h, [](EditRecord* r) { return r->background = kYellow; });
    ed_draw(h, dc_, nullptr);
    const std::string mode = "mode " + std::to_string(c.mode);
    EXPECT_EQ(at(12, 12), c.ink_on_black) << mode;
    EXPECT_EQ(at(34, 12), c.ink_on_white) << mode;   // inside "c"
    EXPECT_EQ(at(33, 12), c.gap_on_white) << mode;   // the empty column before it
    EXPECT_EQ(at(34, 28), c.gap_on_white) << mode;   // below the baseline
    EXPECT_EQ(at(100, 12), kWhite) << mode;          // outside the display
  }
}

TEST_F(EdDrawTest, SegmentsAdvanceByTheirWidthInEveryMode) {
  const MemHandle h = laid_out("abc\r", ED_DRAW_TRANSPARENT);
  for (int16_t mode : {1, 2, 3, 4, 5, 9}) {
    with_tables(h, [&](EditRecord* r) {
      r->draw_mode = mode;
      r->dc = dc_;
      EdFonts fonts(r);
      fonts.select(red_);
      EXPECT_EQ(ed_draw_segment(r, 7, 40, r->text_address, 4, 0), 7 + 24) << "the carriage return is left out";
      EXPECT_EQ(ed_draw_segment(r, 7, 40, r->text_address + 3, 1, 0), 7);
      EXPECT_EQ(ed_draw_segment(r, 7, 40, r->text_address, 0, 0), 7);
      r->dc = 0;
      return 0;
    });
  }
}

TEST_F(EdDrawTest, InverseModeWithoutItsBitmapDrawsPlainText) {
  fill({0, 0, 120, 110}, kWhite);
  const MemHandle h = laid_out("ab", ED_DRAW_INVERSE);
  pbmp_set_refusal(PBMP_REFUSE_PLAIN);
  ed_draw(h, dc_, nullptr);
  pbmp_set_refusal(0);
  EXPECT_EQ(at(12, 12), kRed);
  EXPECT_EQ(at(17, 12), kWhite);
}

TEST_F(EdDrawTest, AHighlightOverThreeLinesIsThreeRectanglesWithoutGaps) {
  const MemHandle h = laid_out("aa\rbb\rcc", ED_DRAW_OPAQUE);
  ed_mark_range(h, 1, 7, 1, kBlue);
  fill({0, 0, 120, 110}, kGreen);
  ed_draw(h, dc_, nullptr);
  struct Case {
    int32_t x, y;
    ColorRef colour;
  } cases[] = {
      {17, 28, kWhite}, {19, 28, kBlue}, {89, 28, kBlue},  // first line from "a" at 1 to the right edge
      {89, 31, kBlue},  {89, 32, kBlue}, {17, 32, kBlue},  // no gap at the join
      {17, 53, kBlue},  {17, 54, kBlue}, {17, 70, kBlue},  // the last line up to "c" at 7
      {18, 70, kWhite}, {90, 40, kGreen},                  // outside the display
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.colour) << c.x << ", " << c.y;
}

TEST_F(EdDrawTest, TheSelectionOfAnActiveEditorIsInverted) {
  const MemHandle h = laid_out("abc", ED_DRAW_OPAQUE);
  with_tables(h, [](EditRecord* r) {
    r->active = 1;
    r->selection_start = 1;
    r->selection_end = 2;
    return 0;
  });
  ed_draw(h, dc_, nullptr);
  EXPECT_EQ(at(12, 12), kRed);    // "a" as it is
  EXPECT_EQ(at(19, 12), 0xFFFF00u) << "red ink inverted";
  EXPECT_EQ(at(25, 12), kBlack) << "white background inverted";
  EXPECT_EQ(at(25, 31), kBlack);
  EXPECT_EQ(at(26, 28), kWhite);
  // Inverting the same range again puts it back.
  ed_invert_range(h, dc_, 1, 2);
  EXPECT_EQ(at(19, 12), kRed);
  EXPECT_EQ(at(25, 12), kWhite);
}

TEST_F(EdDrawTest, DrawingKeepsToTheClipAndPutsTheOldClipBack) {
  const MemHandle h = laid_out("abcdefghij\rklmnop", ED_DRAW_OPAQUE, {10, 10, 90, 40});
  pdc_intersect_clip_rect(dc_, 0, 0, 60, 110);
  const Rect part{0, 0, 120, 30};
  ed_draw(h, dc_, &part);
  PRect box{};
  pdc_get_clip_box(dc_, &box);
  EXPECT_EQ(box.right, 60);
  EXPECT_EQ(box.bottom, 110);
  pdc_select_clip_region(dc_, 0);
  EXPECT_EQ(at(12, 12), kRed);
  EXPECT_EQ(at(62, 12), kGreen) << "the device context's own clip";
  EXPECT_EQ(at(17, 31), kGreen) << "the clip given";
  ed_draw(h, dc_, nullptr);
  EXPECT_EQ(at(12, 41), kGreen) << "lines below the display are clipped";
  EXPECT_EQ(at(12, 39), kRed);
  EXPECT_EQ(at(17, 39), kWhite);
}

}  // namespace
