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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "btntest_util.h"
#include "graphics/btndraw.h"
#include "graphics/txtstyle.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ptext.h"

namespace {

namespace fs = std::filesystem;

fs::path golden_dir() { return fs::path(KORVANA_TEST_DATA) / "golden"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

  // Compares with the reference (or rewrites it when asked).
  static void compare(GdiId drawn, const std::string& name) {
    const fs::path path = golden_dir() / name;
    const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
    if (regenerate && std::string(regenerate) == "1") {
      ASSERT_TRUE(pbmp_save_png(drawn, path.string()));
      return;
    }
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "missing " << path;
    GdiId golden = pbmp_decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_NE(golden, 0u) << "unreadable " << path;
    PbmpInfo want{}, got{};
    pbmp_get_info(golden, &want);
    pbmp_get_info(drawn, &got);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    int64_t differing = 0, inked = 0;
    std::string first;
    for (int32_t y = 0; y < got.height; ++y) {
      for (int32_t x = 0; x < got.width; ++x) {
        const ColorRef c = pbmp_get_color(drawn, x, y);
        inked += c != 0xFFFFFF ? 1 : 0;
        if (c == pbmp_get_color(golden, x, y)) continue;
        if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
    pgdi_delete_object(golden);
    EXPECT_GT(inked, 5000);
    if (differing != 0) {
      const fs::path actual = fs::path(std::getenv("KORVANA_HOME")) / (name + ".actual.png");
      pbmp_save_png(drawn, actual.string());
      ADD_FAILURE() << differing << " pixels differ from " << path << ", the first at " << first
                    << "; the drawing is in " << actual;
    }
  }
};

TEST_F(ButtonGolden, EveryBuiltInLookInItsEightStates) {
  // No label and no sizing: the graphics fill their cells as laid out, with
  // no glyph drawn or measured into the picture.
  GdiId drawn = render(looks(), 72, 32, "", BUTTON_OPT_RUNTIME);
  ASSERT_NE(drawn, 0u);
  compare(drawn, "buttons_looks.png");
  pgdi_delete_object(drawn);
}

TEST_F(ButtonGolden, LabelledStandardStylesSizedToTheirLabel) {
  char face[64] = {};
  txtstyle_get_font_name(txtstyle_get_button_style(1), 1, face, sizeof face);
  const std::string signature = std::string(face) + ": " + ptext_render_signature(face) + "\n";
  const fs::path faces = golden_dir() / "buttons_faces.txt";
  const std::vector<int32_t> standard = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  GdiId drawn = render(standard, 110, 40, "Label", BUTTON_OPT_RUNTIME | BUTTON_OPT_SIZE);
  ASSERT_NE(drawn, 0u);
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    std::ofstream(faces, std::ios::binary) << signature;
  } else if (read_file(faces) != signature) {
    pgdi_delete_object(drawn);
    GTEST_SKIP() << "the reference was drawn with another face or glyph engine:\n"
                 << read_file(faces) << "this machine has:\n"
                 << signature;
  }
  compare(drawn, "buttons_labels.png");
  pgdi_delete_object(drawn);
}

}  // namespace
