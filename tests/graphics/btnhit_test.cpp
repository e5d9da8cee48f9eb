// Hit testing buttons, measuring a style and its scaled preview.
#include "graphics/btnhit.h"

#include <gtest/gtest.h>

#include "btntest_util.h"
#include "graphics/btndraw.h"
#include "platform/ppal.h"

namespace {

using btntest::ButtonSurface;

constexpr ColorRef kBtnhitRed = 0x0000FF;

class ButtonHitTest : public btntest::ButtonWorldTest {
 protected:
  // A custom style of 20 x 10 frames whose Up state shows a red block of
  // 10 x 4 in the middle of white (masked: the white around it is not the
  // button), with a label from (25, 0) to (45, 10).
  ButtonStyleId masked_style(uint8_t extra_flags = BUTTON_MASKED) {
    btntest::ButtonSurface picture(20, 10);
    picture.fill(PRect{0, 0, 20, 10}, 0xFFFFFF);
    picture.fill(PRect{5, 3, 15, 7}, kBtnhitRed);
    PackedDib dib = dib_from_bitmap(picture.bitmap(), 0, 24, 0);
    MemHandle list = pigutl_list_from_dib(dib, Rect{0, 0, 20, 10}, 1, 0, 0);
    pmem_free(dib);
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    EXPECT_EQ(record_write(ndworld_key(1, number), list, static_cast<int32_t>(pmem_size(list))), 0);
    ButtonStyle style{};
    style.flags = static_cast<uint8_t>(BUTTON_GRAPHIC | extra_flags);
    style.width = 20;
    style.height = 10;
    style.graphic = number;
    style.states[BUTTON_UP].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_OWN;
    style.states[BUTTON_UP].label_rect[0] = 25;
    style.states[BUTTON_UP].label_rect[2] = 45;
    style.states[BUTTON_UP].label_rect[3] = 10;
    style.states[BUTTON_DOWN].flags = BUTTON_GRAPHIC_OWN;
    style.states[BUTTON_DOWN].frame = 7;  // outside the one-frame strip
    for (int32_t s : {1, 3, 4, 5, 6, 7}) style.states[s].flags = BUTTON_GRAPHIC_SAME | BUTTON_LABEL_SAME;
    ButtonInfo info{};
    return button_add_style(1, &style, &info);
  }
};

TEST_F(ButtonHitTest, PointsAgainstBuiltInAndCustomButtons) {
  const ButtonStyleId masked = masked_style();
  const ButtonStyleId plain = masked_style(0);
  ASSERT_GE(button_id_number(masked), BUTTON_BUILTIN_COUNT);
  ASSERT_GE(button_id_number(plain), BUTTON_BUILTIN_COUNT);
  const Rect rect{100, 100, 160, 120};
  const struct {
    const char* what;
    ButtonStyleId id;
    int32_t state;
    Point at;
    bool hit;
  } cases[] = {
      {"built-in: inside", button_make_id(1, 0), BUTTON_UP, {159, 119}, true},
      {"built-in: just outside", button_make_id(1, 0), BUTTON_UP, {160, 110}, false},
      {"masked: on the red block", masked, BUTTON_UP, {110, 105}, true},
      {"masked: on the white around it", masked, BUTTON_UP, {101, 101}, false},
      {"masked: on the label", masked, BUTTON_UP, {130, 104}, true},
      {"masked: right of the label", masked, BUTTON_UP, {150, 104}, false},
      {"masked: a state whose frame is outside the strip", masked, BUTTON_DOWN, {110, 105}, false},
      {"masked: outside the rectangle", masked, BUTTON_UP, {99, 105}, false},
      {"plain: white counts", plain, BUTTON_UP, {101, 101}, true},
      {"plain: below the graphic", plain, BUTTON_UP, {110, 112}, false},
      {"plain: a state whose frame is outside the strip", plain, BUTTON_DOWN, {110, 105}, false},
      {"a style that does not exist: inside", button_make_id(1, 300), BUTTON_UP, {101, 101}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(button_hit_test(c.id, c.state, rect, c.at), c.hit) << c.what;
  }
}

TEST_F(ButtonHitTest, MeasuringAndAScaledPreview) {
  const ButtonStyleId plain = masked_style(0);
  // The union of graphic (20 x 10) and label (45 wide from the origin),
  // centred in the destination.
  const Rect measured = button_measure(plain, "", Rect{0, 0, 100, 100}, false);
  EXPECT_EQ(measured.right - measured.left, 45);
  EXPECT_EQ(measured.bottom - measured.top, 10);
  EXPECT_EQ(measured.left, 28);  // (28 + 73) / 2 = 50
  EXPECT_EQ(measured.top, 45);
  EXPECT_EQ(button_measure(button_make_id(1, 300), "", Rect{0, 0, 100, 100}, false).right, 0);

  ButtonSurface fits(100, 40);
  EXPECT_EQ(button_draw_preview(fits.dc(), plain, "", BUTTON_UP, Rect{0, 0, 100, 40}, true), 100);
  // 45 x 10 into 15 x 15: the width overflows by the larger ratio, 100 x 15
  // / 45 = 33 percent, 15 x 3 centred.
  ButtonSurface small(15, 15);
  EXPECT_EQ(button_draw_preview(small.dc(), plain, "", BUTTON_UP, Rect{0, 0, 15, 15}, true), 33);
  EXPECT_EQ(small.at(0, 0), btntest::kUntouched);
  EXPECT_NE(small.at(3, 7), btntest::kUntouched);
}

}  // namespace
