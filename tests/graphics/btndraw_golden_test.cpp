// Golden images of the built-in button looks: every built-in style with a
// look in its eight states (columns Up, Over, Down, Disabled, Up & Checked,
// Over & Checked, Down & Checked, Disabled & Checked), compared pixel for
// pixel with tests/data/golden/buttons_looks.png; and the nine labelled
// standard styles sized to a label, compared with buttons_labels.png.
//
// The graphics alone draw no text, so their reference holds on every
// machine. Labels depend on the glyph engine and the face files: their
// reference comes with buttons_faces.txt, the render signature of the
// label's face, and is skipped on a machine whose signature differs.
// Regenerate after a change meant to move pixels, and look at the result:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='ButtonGolden.*'
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btntest_util.h"
#include "golden_util.h"
#include "graphics/btndraw.h"
#include "graphics/txtstyle.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

// Built-in styles that have a look (9, 10 and 13 are empty).
std::vector<int32_t> looks() {
  std::vector<int32_t> out;
  for (int32_t n = 0; n < BUTTON_BUILTIN_COUNT; ++n) {
    if (n != 9 && n != 10 && n != 13) out.push_back(n);
  }
  return out;
}

class ButtonGolden : public btntest::ButtonWorldTest {
 protected:
  // Draws rows of styles in their eight states, each state in a cell.
  static GdiId render(const std::vector<int32_t>& styles, int32_t cell_w, int32_t cell_h, const char* label,
                      uint8_t options) {
    const int32_t width = BUTTON_STATE_COUNT * cell_w;
    const int32_t height = static_cast<int32_t>(styles.size()) * cell_h;
    GdiId bitmap = pbmp_create(width, height, 32);
    GdiId dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    pblt_patblt(dc, 0, 0, width, height, PBLT_WHITENESS);
    int32_t y = 0;
    for (int32_t n : styles) {
      for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
        const Rect cell{s * cell_w + 2, y + 2, (s + 1) * cell_w - 2, y + cell_h - 2};
        button_draw(dc, button_make_id(1, n), label, options, s, cell, nullptr);
      }
      y += cell_h;
    }
    pdc_delete(dc);
    return bitmap;
  }

  // Pixels that are not white: a drawing that lost its graphics is caught
  // even while its reference is being rewritten.
  static int64_t inked(GdiId drawn) {
    PbmpInfo info{};
    pbmp_get_info(drawn, &info);
    int64_t count = 0;
    for (int32_t y = 0; y < info.height; ++y) {
      for (int32_t x = 0; x < info.width; ++x) count += pbmp_get_color(drawn, x, y) != 0xFFFFFF ? 1 : 0;
    }
    return count;
  }
};

TEST_F(ButtonGolden, EveryBuiltInLookInItsEightStates) {
  // No label and no sizing: the graphics fill their cells as laid out, with
  // no glyph drawn or measured into the picture.
  GdiId drawn = render(looks(), 72, 32, "", BUTTON_OPT_RUNTIME);
  ASSERT_NE(drawn, 0u);
  EXPECT_GT(inked(drawn), 5000);
  goldentest::compare_or_rewrite(drawn, "buttons_looks.png");
  pgdi_delete_object(drawn);
}

TEST_F(ButtonGolden, LabelledStandardStylesSizedToTheirLabel) {
  char face[64] = {};
  txtstyle_get_font_name(txtstyle_get_button_style(1), 1, face, sizeof face);
  const std::vector<int32_t> standard = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  GdiId drawn = render(standard, 110, 40, "Label", BUTTON_OPT_RUNTIME | BUTTON_OPT_SIZE);
  ASSERT_NE(drawn, 0u);
  EXPECT_GT(inked(drawn), 5000);
  const std::string skip = goldentest::check(drawn, "buttons_labels.png", "buttons_faces.txt", {face});
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
