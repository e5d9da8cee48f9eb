// The built-in test face: measurements that are the same on every machine,
// listed among the installed faces, kept by font mapping, drawn as boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ini.h"
#include "graphics/font.h"
#include "graphics/txtfname.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pfolders.h"
#include "platform/ptext.h"

namespace {

namespace fs = std::filesystem;

// Checks a face whose measurements follow from the size by plain arithmetic, so exact numbers can
// be expected on any machine. The measure() function gathers metrics, width and face name for one
// request into Measured, and the other tests ask for the face through enumeration, font records,
// font mapping and drawing. Each test makes its own objects and releases them itself, in an order
// that takes the font out of the dc before deleting it.
struct Measured {
  PTextMetrics metrics{};
  int32_t width = -1;
  std::string face;
};

// The width starts at -1 and the name buffer empty, so a call that wrote nothing would show in the
// comparison.
Measured measure(int32_t height, int32_t weight, bool italic, const char* text) {
  PgdiFont d;
  d.height = height;
  d.weight = weight;
  d.italic = italic ? 1 : 0;
  std::strcpy(d.face, PTEXT_TEST_FACE);
  GdiId dc = pdc_create_memory(0);
  GdiId font = ptext_create_font(d);
  GdiId old = ptext_select_font(dc, font);
  Measured out;
  EXPECT_TRUE(ptext_get_metrics(dc, &out.metrics));
  EXPECT_TRUE(ptext_get_extent(dc, text, -1, &out.width, nullptr));
  char name[40] = {};
  ptext_get_face_name(dc, name, sizeof name);
  out.face = name;
  // The former font goes back first, because a font that is still selected cannot be deleted.
  ptext_select_font(dc, old);
  pgdi_delete_object(font);
  pdc_delete(dc);
  return out;
}

TEST(TestFace, MeasurementsAreFixedFunctionsOfTheSize) {
  struct Case {
    int32_t height, weight;
    bool italic;
    const char* text;
    // With ppem p, the ascent is p, the descent p / 4, the leading p / 8 and a character p / 2
    // wide, all rounded down. For 13 that is 13, 3, 1 and 6, so three characters take 18. A
    // positive height is ascent plus descent: 16 + 4 = 20 gives ppem 16, and the default 16 gives
    // 13 + 3. At ppem 1 half a pixel would round to 0, which the least width of 1 prevents.
    int32_t ascent, descent, leading, internal, width;
  } cases[] = {
      {-16, 400, false, "Hello", 16, 4, 2, 4, 40},   // ppem 16
      {-16, 700, true, "Hi there", 16, 4, 2, 4, 64},  // weight and slant keep the widths
      {-13, 400, false, " \t.", 13, 3, 1, 3, 18},     // every character the same width
      {20, 400, false, "ab", 16, 4, 2, 4, 16},        // a cell height of 20 is ppem 16
      {-1, 400, false, "abc", 1, 0, 0, 0, 3},         // widths are at least 1
      {0, 400, false, "x", 13, 3, 1, 3, 6},           // the default cell height 16
  };
  for (const Case& c : cases) {
    const Measured m = measure(c.height, c.weight, c.italic, c.text);
    const std::string label = std::to_string(c.height) + " " + c.text;
    EXPECT_EQ(m.face, PTEXT_TEST_FACE) << label;
    EXPECT_EQ(m.metrics.ascent, c.ascent) << label;
    EXPECT_EQ(m.metrics.descent, c.descent) << label;
    EXPECT_EQ(m.metrics.height, c.ascent + c.descent) << label;
    EXPECT_EQ(m.metrics.external_leading, c.leading) << label;
    // The internal leading is the cell less the em, so here it equals the descent.
    EXPECT_EQ(m.metrics.internal_leading, c.internal) << label;
    EXPECT_EQ(m.width, c.width) << label;
    EXPECT_EQ(m.metrics.overhang, 0) << label;
  }
}

TEST(TestFace, IsEnumeratedAndFoundAsAnInstalledOutlineFace) {
  bool listed = false;
  for (const PTextFace& f : ptext_enum_faces()) listed = listed || f.name == PTEXT_TEST_FACE;
  EXPECT_TRUE(listed);
  PTextFace face{};
  // The lookup ignores case and answers the name in its listed spelling.
  ASSERT_TRUE(ptext_find_face("korvana test", &face));
  EXPECT_EQ(face.name, PTEXT_TEST_FACE);
  EXPECT_TRUE(face.outline);
  EXPECT_TRUE(font_is_installed(PTEXT_TEST_FACE));
  EXPECT_FALSE(font_is_bitmap(PTEXT_TEST_FACE));
  EXPECT_FALSE(ptext_render_signature(PTEXT_TEST_FACE).empty());
}

TEST(TestFace, FontRecordsMeasureIt) {
  FontSpec record;
  font_init_spec(&record);
  font_set_face_and_size(&record, PTEXT_TEST_FACE, 12);  // 16 pixels
  // The measurements are read after the refresh, which follows the change of face and size. At 96
  // pixels to the inch, 12 points are 12 * 96 / 72 = 16 pixels, the first case of the table above.
  font_refresh(&record, 0);
  EXPECT_EQ(record.flags & FONT_FLAG_MISSING, 0);
  EXPECT_EQ(font_get_ascent(&record), 16);
  EXPECT_EQ(font_get_descent(&record), 4);
  EXPECT_EQ(font_get_leading(&record), 2);
  EXPECT_EQ(font_get_point_size(&record), 12);
}

TEST(TestFace, FontMappingKeepsIt) {
  const fs::path settings = fs::path(pfolders_windows_dir()) / "KV35.INI";
  // An old settings file would bring its own mappings, so it is removed before the settings are
  // opened. A missing file is no error for remove_all.
  fs::remove_all(settings);
  ini_close();
  ini_open();
  char value[64];
  ini_get_string(value, sizeof value, "FontMapping", "x", "");  // the defaults are written first
  font_map_name("x", value, sizeof value);
  // The face is mapped to Arial on purpose: the entry read below must still keep its own name and
  // not count as substituted.
  ini_put_string("FontMapping", PTEXT_TEST_FACE, "Arial");
  std::vector<uint8_t> section = {1, 0, 64, 0};
  std::vector<uint8_t> entry(64, 0);
  // The entry is 64 zero bytes, so the bytes after the copied name already end it.
  std::memcpy(entry.data(), PTEXT_TEST_FACE, std::strlen(PTEXT_TEST_FACE));
  section.insert(section.end(), entry.begin(), entry.end());
  const int32_t index = txtfname_read_entry(section.data(), static_cast<int32_t>(section.size()), 1);
  // An index of 0 means that no entry was read.
  ASSERT_NE(index, 0);
  char mapped[40] = {};
  txtfname_get_name(index, TXTFNAME_MAPPED, mapped, sizeof mapped);
  EXPECT_STREQ(mapped, PTEXT_TEST_FACE);
  EXPECT_FALSE(txtfname_is_substituted(index));
  // The names and settings are dropped and the file removed, so that later tests do not meet this
  // mapping.
  txtfname_free();
  ini_close();
  fs::remove_all(settings);
}

TEST(TestFace, CharactersDrawAsBoxesWithAGapColumn) {
  GdiId bitmap = pbmp_create(40, 24, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  pblt_patblt(dc, 0, 0, 40, 24, PBLT_WHITENESS);
  PgdiFont d;
  d.height = -8;  // ascent 8, descent 2, characters 4 wide
  std::strcpy(d.face, PTEXT_TEST_FACE);
  GdiId font = ptext_create_font(d);
  GdiId old = ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  ptext_set_align(dc, PTEXT_TA_BASELINE);
  // With the baseline at row 12 and an ascent of 8, the boxes fill rows 4 to 11. Characters start
  // at columns 2, 6 and 10, each with 3 inked columns and a gap.
  ptext_out(dc, 2, 12, "a b", 3);
  std::string rows;
  // The window read is one row larger than the boxes above and below, to catch ink outside them.
  for (int32_t y = 3; y <= 12; ++y) {
    for (int32_t x = 1; x <= 15; ++x) rows += pblt_get_pixel(dc, x, y) == 0xFFFFFF ? '.' : '#';
    rows += '\n';
  }
  // The string starts at column 1, so the boxes at columns 2 to 4 and 10 to 12 have a blank of
  // five between them: a gap column and the whole undrawn space.
  const std::string box = ".###.....###...\n";
  const std::string none = "...............\n";
  std::string want = none;
  for (int i = 0; i < 8; ++i) want += box;
  want += none;
  EXPECT_EQ(rows, want);
  ptext_select_font(dc, old);
  pgdi_delete_object(font);
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

}  // namespace
