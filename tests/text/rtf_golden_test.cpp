// A golden image of Rich Text pasted into an editor: two fonts, a colour,
// a centred and an indented paragraph and a tab, drawn with the installed
// faces and compared pixel for pixel with tests/data/golden/rtfpaste_32.png.
//
// Regenerate after a change meant to move pixels, and look at the result:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='RtfGolden.*'
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/golden_util.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pclip.h"
#include "platform/pdc.h"
#include "text/edclip.h"
#include "text/eddraw.h"
#include "text/edlayout.h"
#include "text/edtest_util.h"

namespace {

constexpr int32_t kRtfGoldenWidth = 300;
constexpr int32_t kRtfGoldenHeight = 140;

constexpr char kRtfGoldenFixture[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}\r\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red200\\green0\\blue0;}\r\n"
    "\\pard\\qc\\f1\\fs32 A centred title\\par\r\n"
    "\\pard\\li600\\fi-300\\f0\\fs20 Indented: the first line hangs out to the left, "
    "the rest of the paragraph keeps its indent.\\par\r\n"
    "\\pard\\tx1800 Item\\tab {\\cf2\\b red and bold}\\par}";

class RtfGolden : public edtest::EditorTest {};

TEST_F(RtfGolden, PastedRichTextWithTwoFontsAColourAlignmentIndentsAndATab) {
  pclip_reset();
  ASSERT_TRUE(pclip_open(0));
  ASSERT_TRUE(pclip_empty());
  const MemHandle block = pmem_alloc(sizeof kRtfGoldenFixture - 1, PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), kRtfGoldenFixture, sizeof kRtfGoldenFixture - 1);
  pmem_unlock(block);
  ASSERT_TRUE(pclip_set_data(ed_rtf_format(), block));
  ASSERT_TRUE(pclip_close());

  const MemHandle h = editor("", {10, 8, 290, 136}, {{0, 1}});
  ASSERT_EQ(ed_paste(h), 1);
  pclip_reset();

  GdiId drawn = pbmp_create(kRtfGoldenWidth, kRtfGoldenHeight, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, drawn);
  pblt_patblt(dc, 0, 0, kRtfGoldenWidth, kRtfGoldenHeight, PBLT_WHITENESS);
  ed_relayout(h, dc, nullptr, 0, 1, 0);
  ed_draw(h, dc, nullptr);
  pdc_delete(dc);

  const std::string skip =
      goldentest::check(drawn, "rtfpaste_32.png", "rtfpaste_faces.txt", {"Arial", "Times New Roman"});
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
