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

#include <string>

#include "text/eddraw.h"
#include "text/edlayout.h"
#include "text/edtest_util.h"
#include "graphics/golden_util.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 160;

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

  const std::string skip = goldentest::check(drawn, "edtext_32.png", "edtext_faces.txt", {"Arial", "Times New Roman"});
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
