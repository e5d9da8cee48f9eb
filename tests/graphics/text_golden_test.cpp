// Golden images of text: three faces at two sizes, each in regular, bold,
// italic and bold italic, drawn through fonts made from font records, on a
// 32-bit and on an 8-bit surface, compared pixel for pixel with
// tests/data/golden/text_32.png and text_8.png.
//
// Glyph pixels depend on the glyph engine and on the face files, so each
// reference comes with text_faces.txt, the render signature of the faces it
// was drawn with; on a machine whose signature differs the comparison is
// skipped and says why (tools/test installs the packages the references
// were made with). Regenerate after a change meant to move pixels, and look
// at the result:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='TextGolden.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/golden_util.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

constexpr const char* kFaces[] = {"Arial", "Times New Roman", "Courier New"};
constexpr int32_t kSizes[] = {10, 18};
constexpr int32_t kTextGoldenWidth = 560;
constexpr int32_t kRowHeight = 30;

constexpr int32_t kTextGoldenHeight = static_cast<int32_t>(std::size(kFaces) * std::size(kSizes)) * kRowHeight;

GdiId text_golden_render(int32_t bits) {
  const int32_t height = kTextGoldenHeight;
  GdiId bitmap = pbmp_create(kTextGoldenWidth, height, bits);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  pblt_patblt(dc, 0, 0, kTextGoldenWidth, height, PBLT_WHITENESS);
  const struct {
    int16_t style;
    const char* text;
    ColorRef color;
  } runs[] = {{0, "Regular Aa", 0x000000},
              {FONT_STYLE_BOLD, "Bold Bb", 0x800000},
              {FONT_STYLE_ITALIC, "Italic Ii", 0x000080},
              {FONT_STYLE_BOLD | FONT_STYLE_ITALIC, "Both \xC9\xE9", 0x2080D0}};
  int32_t y = 0;
  for (const char* face : kFaces) {
    for (int32_t points : kSizes) {
      int32_t x = 4;
      for (const auto& run : runs) {
        FontSpec spec;
        font_init_spec(&spec);
        font_set_face_and_size(&spec, face, points);
        font_set_style(&spec, run.style);
        FontHandle font{};
        font_create(&spec, &font);
        FontHandle previous{};
        font_select(dc, &font, &previous);
        pdc_set_text_color(dc, run.color);
        font_text_out(dc, x, y + kRowHeight - 8, run.text, -1);
        x += font_text_width(dc, run.text, -1) + 12;
        font_select(dc, &previous, nullptr);
        font_release(&font);
      }
      y += kRowHeight;
    }
  }
  pdc_delete(dc);
  return bitmap;
}

class TextGolden : public testing::TestWithParam<int32_t> {};

TEST_P(TextGolden, ThreeFacesTwoSizesBoldAndItalic) {
  const int32_t bits = GetParam();
  GdiId drawn = text_golden_render(bits);
  ASSERT_NE(drawn, 0u);
  const std::string name = "text_" + std::to_string(bits);
  const std::string skip = goldentest::skip_reason(drawn, goldentest::dir() / (name + ".png"),
                                                   goldentest::dir() / "text_faces.txt",
                                                   goldentest::face_signature({"Arial", "Times New Roman", "Courier New"}));
  if (skip.empty()) {
    int64_t inked = 0;
    for (int32_t y = 0; y < kTextGoldenHeight; ++y) {
      for (int32_t x = 0; x < kTextGoldenWidth; ++x) inked += pbmp_get_color(drawn, x, y) != 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(inked, 2000);
    goldentest::compare(drawn, goldentest::dir() / (name + ".png"), name + ".actual.png");
  }
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

INSTANTIATE_TEST_SUITE_P(Depths, TextGolden, testing::Values(32, 8));

}  // namespace
