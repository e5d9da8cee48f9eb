// A golden image of a display whose text element holds two styles and an
// embedded expression: drawn through the display list, the expression shows
// the variable's value at drawing time, compared pixel for pixel with
// tests/data/golden/display_text_32.png.
//
// The reference comes with display_text_faces.txt, the render signature of
// the faces it was drawn with; on a machine whose signature differs the
// comparison is skipped and says why. Regenerate after a change meant to
// move pixels, and look at the result:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='DisplayTextGolden.*'
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../script/calctest_util.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edstyle.h"
#include "engine/exvar.h"
#include "graphics/golden_util.h"
#include "graphics/pigapi.h"
#include "graphics/pigutl.h"
#include "graphics/txtstyle.h"
#include "pigtest_util.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "script/embed.h"
#include "script/var.h"

namespace {

constexpr int32_t kDisplayTextGoldenWidth = 240;
constexpr int32_t kDisplayTextGoldenHeight = 80;

class DisplayTextGolden : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"Total"});
  }
  void TearDown() override {
    embed_pool_free_all();
    CalcWorldTest::TearDown();
  }
  static int32_t face_style(const char* face, int32_t points, uint32_t colour) {
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
    txtstyle_set_font_name(s, 1, face);
    txtstyle_set_size(s, 1, points);
    txtstyle_set_color(s, 1, colour);
    return s;
  }
  void set_total(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    EXPECT_EQ(exvar_set_variable_value(icon_, static_cast<int16_t>(var_find_user_variable(1, "Total")), 0, &v), 0);
    eval_free_value(&v);
  }
};

TEST_F(DisplayTextGolden, TwoStylesAndAnEmbeddedValue) {
  const std::string text = "Score: {Total} points";
  const Rect display{8, 8, 232, 72};
  MemHandle e = ed_create({display.left, display.top, display.right, 32000}, display, 1, 0);
  ASSERT_NE(e, 0u);
  ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  ed_set_draw_mode(e, ED_DRAW_TRANSPARENT);
  const int32_t sans = face_style("Arial", 12, 0x000000);
  const int32_t serif = face_style("Times New Roman", 18, 0x800000);
  ed_append_run(e, EditRun{0, 7, sans, ED_RUN_STYLE, 0});
  ed_append_run(e, EditRun{7, static_cast<int16_t>(text.size()), serif, ED_RUN_STYLE, 0});
  edstyle_invalidate_line_index(e);
  ASSERT_EQ(embed_compile_embedded(e, icon_, nullptr, 0), 0);
  int32_t next = 1;
  ASSERT_EQ(embed_store_in_icon(e, icon_, &next), 0);
  int32_t size = 0;
  MemHandle block = edpack_pack(e, 0, ED_MAX_LENGTH, 0, &size);
  ed_destroy(e);
  ASSERT_NE(block, 0u);
  pigtest::Writer w(1);
  ASSERT_EQ(pigapi_write_text(w, display, block, size), PIG_OK);
  pmem_free(block);
  const pigtest::Bytes bytes = w.close();
  ASSERT_FALSE(bytes.empty());
  MemHandle list = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  {
    PmemLock lock(list);
    std::memcpy(lock.data(), bytes.data(), bytes.size());
  }

  // The value is the one at drawing time, not at packing time.
  set_total(734);
  GdiId drawn = pbmp_create(kDisplayTextGoldenWidth, kDisplayTextGoldenHeight, 32);
  GdiId dc = pdc_create_memory(0);
  GdiId old = pdc_select_bitmap(dc, drawn);
  pblt_patblt(dc, 0, 0, kDisplayTextGoldenWidth, kDisplayTextGoldenHeight, PBLT_WHITENESS);
  EXPECT_EQ(pigutl_draw(list, 1, dc, 0, icon_, PIGUTL_EXPR_VALUES, nullptr), PIG_OK);
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  pmem_free(list);

  const std::string skip =
      goldentest::check(drawn, "display_text_32.png", "display_text_faces.txt", {"Arial", "Times New Roman"});
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
