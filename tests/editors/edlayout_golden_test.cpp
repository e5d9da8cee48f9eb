// A golden image of laid-out styled text: a paragraph with a tab and a
// decimal tab in one face, a justified paragraph in another, and a
// selection inverted across two lines, drawn with the installed faces and
// compared pixel for pixel with tests/data/golden/edtext_32.png.
//
// The reference comes with edtext_faces.txt, the render signature of the
// faces it was drawn with; on a machine whose signature differs the
// comparison is skipped and says why. Regenerate after a change meant to
// move pixels, and look at the result:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='EdLayoutGolden.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editors/eddraw.h"
#include "editors/edlayout.h"
#include "editors/edtest_util.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFaces[] = {"Arial", "Times New Roman"};
constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 160;

std::string signature() {
  std::string out;
  for (const char* face : kFaces) out += std::string(face) + ": " + ptext_render_signature(face) + "\n";
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EdLayoutGolden : public edtest::EditorTest {
 protected:
  int32_t face_style(const char* face, int32_t points, int32_t alignment, std::vector<int32_t> tabs, ColorRef colour) {
    const int32_t s = style(points, alignment, std::move(tabs));
    txtstyle_set_font_name(s, kFile, face);
    txtstyle_set_color(s, kFile, colour);
    return s;
  }
};

TEST_F(EdLayoutGolden, TabsJustificationTwoStylesAndASelection) {
  const std::string table = "Item\tCount\t12.75\rLonger item\tMore\t3.5\r";
  const std::string prose =
      "A justified paragraph set in a second face runs over several lines, its blanks widened so that every "
      "line but the last reaches the right edge.";
  const int32_t sans = face_style("Arial", 10, 0, {90, -220}, 0x000000);
  const int32_t serif = face_style("Times New Roman", 12, 3, {}, 0x800000);
  const MemHandle h = editor(table + prose, {10, 8, 290, 156},
                             {{0, sans}, {static_cast<int16_t>(table.size()), serif}});
  const int16_t selection_start = static_cast<int16_t>(table.size() + 30);
  with_tables(h, [&](EditRecord* r) {
    r->active = 1;
    r->selection_start = selection_start;
    r->selection_end = static_cast<int16_t>(selection_start + 60);
    return 0;
  });
  GdiId drawn = pbmp_create(kWidth, kHeight, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, drawn);
  pblt_patblt(dc, 0, 0, kWidth, kHeight, PBLT_WHITENESS);
  ed_relayout(h, dc, nullptr, 0, 1, 0);
  ed_draw(h, dc, nullptr);
  pdc_delete(dc);

  const fs::path dir = fs::path(KORVANA_TEST_DATA) / "golden";
  const fs::path path = dir / "edtext_32.png";
  const fs::path faces = dir / "edtext_faces.txt";
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_TRUE(pbmp_save_png(drawn, path.string()));
    std::ofstream(faces, std::ios::binary) << signature();
    pgdi_delete_object(drawn);
    GTEST_SKIP() << "rewrote " << path;
  }
  const std::string wanted_faces = read_file(faces);
  ASSERT_FALSE(wanted_faces.empty()) << "missing " << faces;
  if (wanted_faces != signature()) {
    pgdi_delete_object(drawn);
    GTEST_SKIP() << "the reference was drawn with other faces or another glyph engine:\n"
                 << wanted_faces << "this machine has:\n"
                 << signature();
  }
  const std::string bytes = read_file(path);
  ASSERT_FALSE(bytes.empty()) << "missing " << path;
  GdiId golden = pbmp_decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_NE(golden, 0u) << "unreadable " << path;
  int64_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (pbmp_get_color(drawn, x, y) == pbmp_get_color(golden, x, y)) continue;
      if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  if (differing != 0) {
    const fs::path actual = fs::path(std::getenv("KORVANA_HOME")) / "edtext_32.actual.png";
    pbmp_save_png(drawn, actual.string());
    ADD_FAILURE() << differing << " pixels differ from " << path << ", the first at " << first
                  << "; the drawing is in " << actual;
  }
  pgdi_delete_object(drawn);
  pgdi_delete_object(golden);
}

}  // namespace
