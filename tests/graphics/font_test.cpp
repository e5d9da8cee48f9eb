// Fonts: points and pixels, font records, weights, settings, sizes, stock
// fonts and the font-name and font tables, with the installed faces.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ini.h"
#include "core/set.h"
#include "text/ed.h"
#include "graphics/fontstk.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "platform/pfolders.h"
#include "platform/pcp1252.h"
#include "platform/pgdi.h"
#include "platform/ptext.h"

namespace fs = std::filesystem;

namespace {

// The settings file and the font-name and font tables are global to the process, so the fixture
// resets them around each test. Tests that rely on neither use plain TEST.
class FontTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_ = fs::path(pfolders_windows_dir()) / "KV35.INI";
    // The old file goes before the settings are opened again, so each test starts without stored
    // keys and sees the defaults being written.
    fs::remove_all(settings_);
    ini_close();
    ini_open();
  }
  void TearDown() override {
    // The tables are emptied here because indexes from one test would otherwise still be found by
    // the next.
    txtfname_free();
    txtfont_free();
    ini_close();
    fs::remove_all(settings_);
  }
  std::string setting(const char* section, const char* key) {
    char buffer[64];
    // The fallback text lets a comparison tell a key that was never written from one that holds a
    // value.
    ini_get_string(buffer, sizeof buffer, section, key, "<none>");
    return buffer;
  }
  fs::path settings_;
};

// Setting the face and size also measures the font, so the returned spec already has its metrics
// and flags filled in.
FontSpec spec_of(const char* face, int32_t points) {
  FontSpec s;
  font_init_spec(&s);
  font_set_face_and_size(&s, face, points);
  return s;
}

TEST(FontUnits, PointsAndPixelsRoundTrip) {
  struct Case {
    // The pairs follow 96 pixels to 72 points, rounded to the nearest: 10 points are 13.33, so 13
    // pixels, and 13 pixels are 9.75, so 10 points again.
    int32_t points, pixels;
  } cases[] = {{10, 13}, {12, 16}, {8, 11}, {9, 12}, {14, 19}, {18, 24}, {24, 32}, {72, 96}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(font_points_to_pixels(c.points), c.pixels) << c.points;
    EXPECT_EQ(font_pixels_to_points(c.pixels), c.points) << c.pixels;
  }
  // Only the low 18 bits of a pixel value count.
  EXPECT_EQ(font_pixels_to_points(0x40000 + 16), 12);
  EXPECT_EQ(font_pixels_to_points(-1), font_pixels_to_points(0x3FFFF));
  // A height of -16 with internal leading 3 and cell height 19 is 12 points.
  FontSpec s;
  font_init_spec(&s);
  s.cell_height = 19;
  s.internal_leading = 3;
  EXPECT_EQ(font_get_point_size(&s), 12);
}

// Numbers as text: fixed decimals, grouping, and a buffer too short.
TEST(FontUnits, NumbersFormatThroughTheNumberFormat) {
  struct Case {
    double value;
    uint32_t flags;
    int32_t length;
    const char* text;
  } cases[] = {{2.0, 0x802, 16, "2.00"},   {0.5, 0x802, 16, "0.50"},       {30, 0x802, 16, "30.00"},
               {1.125, 0x802, 16, "1.13"}, {1234567, 0xA000, 16, "1,234,567"}, {12.5, 0x802, 3, "12"}};
  for (const Case& c : cases) {
    // The starting text makes a call that writes nothing fail the comparison.
    char text[16] = "unchanged";
    font_format_number(c.value, c.flags, text, c.length);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST_F(FontTest, SizesBecomeCharacterHeights) {
  struct Case {
    int32_t points;
    // The limit is a height of 16384: 12287 points give 16382.67, rounded to 16383, 12288 give
    // exactly 16384, and 100000 are held there. For 0 and -5 only the clearing of the other_
    // fields is compared.
    int32_t height;
  } cases[] = {{10, -13}, {12, -16}, {0, 0}, {-5, -5}, {12287, -16383}, {12288, -16384}, {100000, -16384}};
  for (const Case& c : cases) {
    FontSpec s = spec_of("Arial", 10);
    // These start out nonzero so that the clearing can be seen. They describe the earlier size and
    // would be stale after a new one is set.
    s.other_size = 12;
    s.other_measured = 1;
    font_set_size(&s, c.points);
    if (c.points > 0) {
      // Measuring keeps a character height.
      EXPECT_EQ(s.height, c.height) << c.points;
    }
    EXPECT_EQ(s.other_size, 0) << c.points;
    EXPECT_EQ(s.other_measured, 0) << c.points;
  }
  FontSpec s = spec_of("Arial", 12);
  EXPECT_EQ(s.height, -16);
  EXPECT_EQ(font_get_point_size(&s), 12);
  EXPECT_EQ(s.measured, 1);
  EXPECT_EQ(s.outline, 1);
  EXPECT_EQ(s.has_outline_metrics, 1);
  EXPECT_GT(s.outline_size, 0);
  EXPECT_GT(s.test_width_bold, s.test_width);
  EXPECT_EQ(s.flags, FONT_FLAG_OWN_METRICS);
  EXPECT_EQ(font_get_line_height(&s), s.ascent + s.descent + s.external_leading);
  EXPECT_EQ(font_portability(&s), 2);
  // A cell-height request is turned into the character height it gave.
  FontSpec cell = spec_of("Arial", 12);
  // A positive height asks for a whole cell, a negative one for the characters without internal
  // leading. Measuring replaces the first kind by the second, so the sign must be negative
  // afterwards.
  font_set_height(&cell, 19);
  EXPECT_LT(cell.height, 0);
  EXPECT_EQ(cell.height, -(cell.cell_height - cell.internal_leading));
}

TEST_F(FontTest, BoldWeightsAndTheSystemFace) {
  struct Case {
    const char* face;
    int16_t style;
    int32_t weight;
  } cases[] = {{"System", FONT_STYLE_BOLD, 900}, {"system", FONT_STYLE_BOLD, 900}, {"@System", FONT_STYLE_BOLD, 900},
               {"Arial", FONT_STYLE_BOLD, 700},  {"System", 0, 400},                {"Arial", FONT_STYLE_ITALIC, 400}};
  for (const Case& c : cases) {
    FontSpec s = spec_of(c.face, 12);
    font_set_style(&s, c.style);
    FontHandle h{};
    font_create(&s, &h);
    ASSERT_NE(h.font, 0u);
    EXPECT_EQ(h.owned, 1);
    // This record belongs to the font object, so it is read before font_release, which also zeroes
    // the handle.
    const PgdiFont* f = pgdi_font(h.font);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->weight, c.weight) << c.face;
    EXPECT_EQ(f->italic != 0, (c.style & FONT_STYLE_ITALIC) != 0);
    EXPECT_EQ(h.metrics.ascent, s.ascent);
    font_release(&h);
    EXPECT_EQ(h.font, 0u);
  }
}

TEST_F(FontTest, MissingFacesAreFlaggedAndRemembered) {
  FontSpec s = spec_of("No Such Face", 12);
  EXPECT_EQ(s.flags & FONT_FLAG_MISSING, FONT_FLAG_MISSING);
  // The first measurement only marks the face as missing. The refresh below finds that mark
  // already set and records it as the earlier state as well.
  EXPECT_EQ(s.flags & FONT_FLAG_WAS_MISSING, 0);
  EXPECT_EQ(s.charset, 0);
  EXPECT_EQ(s.pitch_and_family, 0);
  font_refresh(&s, 0);
  EXPECT_EQ(s.flags & (FONT_FLAG_MISSING | FONT_FLAG_WAS_MISSING), FONT_FLAG_MISSING | FONT_FLAG_WAS_MISSING);
  font_set_face(&s, "Courier New");
  EXPECT_EQ(s.flags & FONT_FLAG_MISSING, 0);
  // Choosing an installed face clears the missing mark but keeps the memory that the face was
  // missing, so the two flags must be tested separately.
  EXPECT_EQ(s.flags & FONT_FLAG_WAS_MISSING, FONT_FLAG_WAS_MISSING);
  // Another face measures the test string differently (the missing face
  // was drawn in the sans face).
  EXPECT_EQ(s.flags & FONT_FLAG_DIFFERENT, FONT_FLAG_DIFFERENT);
  EXPECT_TRUE(font_is_installed("arial"));
  EXPECT_FALSE(font_is_installed("Helvetica"));
  EXPECT_FALSE(font_is_bitmap("Arial"));
}

TEST_F(FontTest, RecordsRoundTripAndRejectOtherVersions) {
  // A record holds no face text. The reader gets the face from the name table through this index,
  // so the name has to be added before the record is read back.
  int32_t name = txtfname_add("Times New Roman");
  FontSpec s = spec_of("Times New Roman", 14);
  font_set_style(&s, FONT_STYLE_ITALIC);
  s.flags |= FONT_FLAG_OTHER_PLATFORM;
  s.other_size = 19;
  s.other_ascent = 15;
  FlexBuffer b;
  ASSERT_TRUE(flexmem_init(&b, 16, 16));
  ASSERT_TRUE(font_write_record(&s, &b));
  EXPECT_EQ(s.flags & FONT_FLAG_OTHER_PLATFORM, 0);  // cleared in the caller's record too
  int32_t size = 0;
  // Finishing the buffer hands its block to the caller, who has to free it.
  MemHandle block = flexmem_finish(&b, &size);
  ASSERT_EQ(size, FONT_RECORD_SIZE);
  std::vector<uint8_t> record(static_cast<uint8_t*>(pmem_lock(block)), static_cast<uint8_t*>(pmem_lock(block)) + size);
  // The vector's two arguments each lock the block, so two unlocks are needed before it can be
  // freed.
  pmem_unlock(block);
  pmem_unlock(block);
  pmem_free(block);
  // The version is a 16-bit value with its low byte first, followed by the flags at byte 4. The
  // tests below change those bytes directly.
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(record[4] & FONT_FLAG_OTHER_PLATFORM, 0);
  FontSpec back;
  ASSERT_TRUE(font_read_record(record.data(), size, name, &back));
  EXPECT_STREQ(back.face, "Times New Roman");
  EXPECT_EQ(back.style, FONT_STYLE_ITALIC);
  EXPECT_EQ(back.height, s.height);
  EXPECT_EQ(back.other_size, 19);
  EXPECT_EQ(back.cell_height, s.cell_height);
  EXPECT_EQ(font_record_points(record.data(), size), 14);
  // With the other platform's metrics, the record's size is the stored one.
  std::vector<uint8_t> other = record;
  other[4] = FONT_FLAG_OTHER_METRICS;
  // 19 is the other_size set above. With this flag it is returned as it stands, not worked out
  // from the height, which would give 14.
  EXPECT_EQ(font_record_points(other.data(), size), 19);
  // Versions other than 1 and 2, and short records, are not valid.
  for (int16_t version : {0, 3, -1}) {
    std::vector<uint8_t> bad = record;
    bad[0] = static_cast<uint8_t>(version);
    bad[1] = static_cast<uint8_t>(version >> 8);
    FontSpec untouched = back;
    EXPECT_FALSE(font_read_record(bad.data(), size, name, &untouched)) << version;
    // A refused record must leave the caller's spec as it was, so a failed read can't mix old and
    // new fields.
    EXPECT_EQ(std::memcmp(&untouched, &back, sizeof back), 0);
  }
  EXPECT_FALSE(font_read_record(record.data(), FONT_RECORD_SIZE - 1, name, &back));
  // Version 1 lacks FontSpec bytes 18 and 19 and is 58 bytes long.
  std::vector<uint8_t> v1(record.begin(), record.begin() + 24);
  v1.insert(v1.end(), record.begin() + 26, record.end());
  v1[0] = 1;
  FontSpec old;
  ASSERT_TRUE(font_read_record(v1.data(), FONT_RECORD_V1_SIZE, name, &old));
  EXPECT_EQ(old.height, s.height);
  EXPECT_EQ(old.other_size, 19);
}

TEST_F(FontTest, RecordsFromTheOtherPlatformConvert) {
  FontSpec s = spec_of("Arial", 12);
  // The two halves differ, so a field that was not swapped, or was swapped twice, can't pass
  // unnoticed.
  s.other_size = 0x0102;
  s.other_test_width = 0x0304;
  s.other_measured = 7;
  FlexBuffer b;
  ASSERT_TRUE(flexmem_init(&b, 64, 64));
  font_write_record(&s, &b);
  int32_t size = 0;
  MemHandle block = flexmem_finish(&b, &size);
  auto* p = static_cast<uint8_t*>(pmem_lock(block));
  std::vector<uint8_t> mine(p, p + size);
  pmem_unlock(block);
  pmem_free(block);
  // The other platform's bytes: every 16-bit field swapped, bytes left.
  std::vector<uint8_t> theirs = mine;
  // These are the record offsets of the 16-bit fields. Offsets that are absent, such as 24 and 48,
  // hold bytes that keep their place. A change to the record layout has to be repeated here.
  const int words[] = {0, 2, 4, 6, 12, 14, 16, 18, 20, 22, 26, 32, 34, 36, 38, 40, 42, 44, 46, 50, 52, 54, 56, 58};
  for (int w : words) std::swap(theirs[static_cast<size_t>(w)], theirs[static_cast<size_t>(w) + 1]);
  ASSERT_TRUE(font_swap_record(theirs.data(), size));
  std::vector<uint8_t> expected = mine;
  // Converting also marks the record as coming from the other platform, so the result is the
  // original bytes plus this one flag.
  expected[4] |= FONT_FLAG_OTHER_PLATFORM;
  EXPECT_EQ(theirs, expected);
  std::vector<uint8_t> bad = mine;
  // The version is judged in the other platform's order, high byte first: 0, 3 reads as version 3
  // and is refused, where 0, 2 was accepted above.
  bad[0] = 0;
  bad[1] = 3;
  EXPECT_FALSE(font_swap_record(bad.data(), size));
  EXPECT_FALSE(font_swap_record(theirs.data(), 10));
}

TEST_F(FontTest, SpecsFromDescriptions) {
  struct Case {
    int16_t size, style;
    const char* face;
    bool cell_request;
  } cases[] = {{12, 1, "Arial", true}, {-12, 2, "Times New Roman", false}, {0, 0, "Courier New", true}};
  for (const Case& c : cases) {
    // The description has its size at byte 0, its style at byte 2 and a 32-byte face field at byte
    // 8, 40 bytes in all. Zero filling ends the short names.
    uint8_t d[40] = {};
    font_put16(d, c.size);
    font_put16(d + 2, c.style);
    std::memcpy(d + 8, c.face, std::strlen(c.face));
    FontSpec s;
    font_init_spec(&s);
    s.other_size = 7;
    font_from_description(d, &s);
    EXPECT_STREQ(s.face, c.face);
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.other_size, 0);
    EXPECT_LT(s.height, 0) << "measured into a character height";
    if (c.cell_request && c.size > 0) {
      // A cell height is a request that the face may miss by a pixel, so 12 may come out as 11 to
      // 13.
      EXPECT_LE(std::abs(s.cell_height - c.size), 1) << c.face;
    }
    if (!c.cell_request) {
      EXPECT_EQ(s.height, c.size) << "a negative size is a character height as given";
    }
  }
  // A face of 32 bytes is cut to leave its terminating zero.
  uint8_t d[40] = {};
  std::memset(d + 8, 'F', 32);
  FontSpec s;
  font_init_spec(&s);
  font_from_description(d, &s);
  EXPECT_EQ(std::string(s.face), std::string(31, 'F'));
}

TEST_F(FontTest, DefaultFontsComeFromTheSettings) {
  FontSpec s;
  // This first read has to come before the settings are checked: it finds no DefaultFont key and
  // writes the defaults that are compared below.
  font_get_default_spec(&s);
  EXPECT_STREQ(s.face, "System");
  EXPECT_EQ(font_get_point_size(&s), 10);
  EXPECT_EQ(s.flags & FONT_FLAG_MISSING, 0) << "a new file's first style is not missing";
  // The missing key wrote all five defaults.
  EXPECT_EQ(setting("Fonts", "DefaultFont"), "System,10");
  EXPECT_EQ(setting("Fonts", "DefaultButtonFont"), "System,10");
  EXPECT_EQ(setting("Fonts", "CheckFontDifferent"), "1");
  EXPECT_EQ(setting("Fonts", "CheckFontMissing"), "1");
  EXPECT_EQ(setting("Fonts", "AutoReformat"), "1");
  struct Case {
    const char* value;
    const char* face;
    // A missing size and a size of 0 both become 12 points, and spaces after the comma are
    // skipped.
    int32_t points;
  } cases[] = {{"Arial", "Arial", 12}, {"Arial,0", "Arial", 12}, {"Arial, 14", "Arial", 14},
               {"Courier New,9", "Courier New", 9}, {"Times New Roman,  24", "Times New Roman", 24}};
  for (const Case& c : cases) {
    ini_put_string("Fonts", "DefaultFont", c.value);
    font_get_default_spec(&s);
    EXPECT_STREQ(s.face, c.face) << c.value;
    EXPECT_EQ(font_get_point_size(&s), c.points) << c.value;
  }
  font_set_default_font("Courier New", 18);
  EXPECT_EQ(setting("Fonts", "DefaultFont"), "Courier New,18");
  ini_put_string("Fonts", "DefaultButtonFont", "Arial,8");
  font_get_default_button_font(&s);
  EXPECT_STREQ(s.face, "Arial");
  EXPECT_EQ(font_get_point_size(&s), 8);
}

TEST_F(FontTest, FontMappingDefaultsAreWrittenOnce) {
  char out[32];
  // The first lookup writes the default mapping, which is why Courier can be read from the
  // settings next. A name without an entry is copied out unchanged with a false result.
  EXPECT_TRUE(font_map_name("Helvetica", out, sizeof out));
  EXPECT_STREQ(out, "Arial");
  EXPECT_EQ(setting("FontMapping", "Courier"), "Courier New");
  EXPECT_FALSE(font_map_name("Palatino", out, sizeof out));
  EXPECT_STREQ(out, "Palatino");
  // A value changed in the settings must win over the default, so later lookups may not write the
  // defaults again.
  ini_put_string("FontMapping", "Helvetica", "DejaVu Sans");
  EXPECT_TRUE(font_map_name("Helvetica", out, sizeof out));
  EXPECT_STREQ(out, "DejaVu Sans");
}

TEST_F(FontTest, SizesOfferedForAFace) {
  const std::vector<uint16_t> standard = {8, 9, 10, 12, 14, 18, 24, 36, 48, 60, 72};
  for (const char* face : {"", "Arial", "No Such Face"}) {
    // The set belongs to the caller and is numbered from 1. A face that isn't installed gets the
    // same sizes as Arial.
    MemHandle set = font_list_sizes(face);
    ASSERT_NE(set, 0u);
    std::vector<uint16_t> sizes;
    for (uint32_t i = 1; i <= set_count(set); ++i) sizes.push_back(set_get(set, i));
    EXPECT_EQ(sizes, standard) << face;
    set_free(set);
  }
}

TEST_F(FontTest, FacesAreEnumeratedSortedWithoutVerticalOnes) {
  DynArray names{};
  ASSERT_TRUE(font_enum_faces(&names));
  ASSERT_GT(wbs_count(&names), 5u);
  char first[32] = {};
  char second[32] = {};
  bool arial = false;
  for (uint32_t i = 1; i <= wbs_count(&names); ++i) {
    wbs_get(&names, i, second);
    EXPECT_NE(second[0], '@');
    if (i > 1) {
      // The comparison ignores case and must be strictly less, so it rejects duplicates as well as
      // a wrong order. The first pass is skipped because there is no earlier name yet.
      EXPECT_LT(pcp1252_compare_nocase_n(first, second, 32), 0) << first << " / " << second;
    }
    arial = arial || std::string(second) == "Arial";
    std::memcpy(first, second, 32);
  }
  EXPECT_TRUE(arial);
  wbs_free(&names);
}

TEST_F(FontTest, StockFontsFromTheirDescriptions) {
  // The object count is taken before the cache is set up, so that shutdown can be shown to release
  // every font made in between.
  const size_t live = pgdi_live_objects();
  ASSERT_EQ(fontstk_init(), 0);
  struct Case {
    int32_t id;
    int32_t height, weight;
    bool italic;
    const char* face;
  } cases[] = {{1, 13, 400, false, "Helv"}, {2, 14, 700, false, "Helv"}, {5, 0, 400, true, "Helv"},
               {11, 12, 400, false, ""},    {12, 13, 400, true, "Helv"}};
  for (const Case& c : cases) {
    FontHandle h{};
    fontstk_get(c.id, &h);
    // While the cache is active it keeps the fonts, so the handle is not owned and the caller
    // doesn't release it.
    EXPECT_EQ(h.owned, 0);
    const PgdiFont* f = pgdi_font(h.font);
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_EQ(f->height, c.height) << c.id;
    EXPECT_EQ(f->weight, c.weight) << c.id;
    EXPECT_EQ(f->italic != 0, c.italic) << c.id;
    EXPECT_STREQ(f->face, c.face) << c.id;
    EXPECT_GT(fontstk_ascent(c.id), 0);
    EXPECT_EQ(fontstk_height(c.id), fontstk_ascent(c.id) + fontstk_descent(c.id));
    EXPECT_EQ(fontstk_line_spacing(c.id), fontstk_height(c.id) + fontstk_leading(c.id));
    EXPECT_EQ(fontstk_get_hfont(c.id), h.font) << "cached";
  }
  EXPECT_EQ(fontstk_get_hfont(FONTSTK_SYSTEM), ptext_stock_font(PTextStock::kSystem));
  EXPECT_EQ(fontstk_get_hfont(FONTSTK_MENU), ptext_stock_font(PTextStock::kMenu));
  // A length of -1 measures up to the terminating zero; any other length used here counts
  // characters.
  EXPECT_GT(fontstk_text_width(0, 1, "Hello", -1), fontstk_text_width(0, 1, "Hel", -1));
  fontstk_shutdown();
  EXPECT_EQ(pgdi_live_objects(), live);
  // Without the cache the caller owns what it gets.
  FontHandle h{};
  fontstk_get(2, &h);
  EXPECT_EQ(h.owned, 1);
  font_release(&h);
  EXPECT_EQ(pgdi_live_objects(), live);
}

TEST_F(FontTest, MapFontsCanUseTheTestFace) {
  // The test face at ppem p: ascent p, descent p / 4, external leading
  // p / 8, every character p / 2 wide. Fonts 1 and 12 ask for a cell of
  // 13 (p = 10), the map fonts 7 and 8 for 14 (p = 11).
  const size_t live = pgdi_live_objects();
  ASSERT_EQ(fontstk_init(), 0);
  // Font 1 is made in its usual face beforehand, so the loop also shows that changing the face
  // drops fonts that are already cached.
  EXPECT_NE(fontstk_get_hfont(1), 0u);  // cached in the description's face first
  fontstk_set_face(PTEXT_TEST_FACE);
  struct Case {
    int32_t id;
    int32_t ascent, descent, leading, char_width;
  } cases[] = {{1, 10, 2, 1, 5}, {7, 11, 2, 1, 5}, {8, 11, 2, 1, 5}, {12, 10, 2, 1, 5}};
  for (const Case& c : cases) {
    const PgdiFont* f = pgdi_font(fontstk_get_hfont(c.id));
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_STREQ(f->face, PTEXT_TEST_FACE) << c.id;
    EXPECT_EQ(fontstk_ascent(c.id), c.ascent) << c.id;
    EXPECT_EQ(fontstk_descent(c.id), c.descent) << c.id;
    EXPECT_EQ(fontstk_leading(c.id), c.leading) << c.id;
    EXPECT_EQ(fontstk_line_spacing(c.id), c.ascent + c.descent + c.leading) << c.id;
    // The width is the character count times the fixed width: 8 x 5 = 40 for the whole word, and 3
    // x 5 = 15 when the length cuts "Map 12" to three characters.
    EXPECT_EQ(fontstk_text_width(0, c.id, "Decision", -1), 8 * c.char_width) << c.id;
    EXPECT_EQ(fontstk_text_width(0, c.id, "Map 12", 3), 3 * c.char_width) << c.id;
  }
  EXPECT_EQ(fontstk_get_hfont(FONTSTK_SYSTEM), ptext_stock_font(PTextStock::kSystem)) << "stock fonts stay";
  // A null face ends the override, and the fonts made for the test face have to be dropped as
  // well, or font 1 would keep it.
  fontstk_set_face(nullptr);
  const PgdiFont* f = pgdi_font(fontstk_get_hfont(1));
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->face, "Helv") << "back to the description's face";
  EXPECT_NE(fontstk_text_width(0, 1, "Decision", -1), 0);
  fontstk_shutdown();
  EXPECT_EQ(pgdi_live_objects(), live) << "the fonts made for the test face are released";
}

TEST_F(FontTest, FontNamesMapToInstalledFaces) {
  // A stored section: Helvetica and Arial without mapped names, Geneva
  // (mapped to MS Sans Serif, which the next entry uses), a 32-byte name.
  std::vector<uint8_t> section = {5, 0, 64, 0};
  // An entry is two 32-byte fields, the stored name and the mapped name. Short names are padded
  // with zeros, but one of 32 characters fills its field and has no terminating zero.
  auto add = [&](const std::string& stored, const std::string& mapped) {
    std::vector<uint8_t> e(64, 0);
    std::memcpy(e.data(), stored.data(), std::min<size_t>(stored.size(), 32));
    std::memcpy(e.data() + 32, mapped.data(), std::min<size_t>(mapped.size(), 32));
    section.insert(section.end(), e.begin(), e.end());
  };
  add("Helvetica", "");
  add("Arial", "");
  add("MS Sans Serif", "MS Sans Serif");
  add("Geneva", "");
  add(std::string(32, 'X'), "");
  const int32_t size = static_cast<int32_t>(section.size());
  ASSERT_EQ(txtfname_check_section(section.data(), size), 0);
  char name[40];
  // Helvetica has no mapped name in the section, so the default font mapping supplies Arial. The
  // second entry maps to Arial too and therefore shares this index instead of getting its own.
  int32_t helvetica = txtfname_read_entry(section.data(), size, 1);
  ASSERT_NE(helvetica, 0);
  txtfname_get_name(helvetica, TXTFNAME_STORED, name, sizeof name);
  EXPECT_STREQ(name, "Helvetica");
  txtfname_get_name(helvetica, TXTFNAME_MAPPED, name, sizeof name);
  EXPECT_STREQ(name, "Arial");
  EXPECT_TRUE(txtfname_is_substituted(helvetica));
  EXPECT_EQ(txtfname_read_entry(section.data(), size, 2), helvetica) << "same mapped name";
  int32_t sans = txtfname_read_entry(section.data(), size, 3);
  int32_t geneva = txtfname_read_entry(section.data(), size, 4);
  EXPECT_NE(geneva, sans);
  txtfname_get_name(geneva, TXTFNAME_MAPPED, name, sizeof name);
  EXPECT_STREQ(name, "Geneva") << "keeps its own name and shows as missing";
  int32_t long_name = txtfname_read_entry(section.data(), size, 5);
  txtfname_get_name(long_name, TXTFNAME_STORED, name, sizeof name);
  EXPECT_EQ(std::string(name), std::string(31, 'X'));
  // Entries are numbered from 1 to the count, and 0 is the answer for a number outside that range.
  EXPECT_EQ(txtfname_read_entry(section.data(), size, 0), 0);
  EXPECT_EQ(txtfname_read_entry(section.data(), size, 6), 0);
  EXPECT_EQ(txtfname_read_entry(section.data(), size, 32767), 0);
  // Sections whose count or entry size do not fit are damaged.
  std::vector<uint8_t> wrong = section;
  // Each damaged copy breaks one thing: an entry size of 62, a count of 6 with room for 5, a count
  // of 0xFFFF, and finally a length of 3 that can't hold the four-byte header.
  wrong[2] = 62;
  EXPECT_EQ(txtfname_check_section(wrong.data(), size), 5000);
  wrong = section;
  wrong[0] = 6;
  EXPECT_EQ(txtfname_check_section(wrong.data(), size), 5000);
  wrong[0] = 0xFF;
  wrong[1] = 0xFF;
  EXPECT_EQ(txtfname_check_section(wrong.data(), size), 5000);
  EXPECT_EQ(txtfname_check_section(section.data(), 3), 5000);
}

TEST(FontNames, FlagsText) {
  struct Case {
    uint16_t flags;
    const char* text;
  } cases[] = {{0, "(same)"}, {1, "(missing)"}, {3, "(missing)"}, {2, "(was missing)"},
               {6, "(was missing)"}, {4, "(different)"}, {0x20, ""}};
  for (const Case& c : cases) {
    char buffer[32];
    txtfname_flags_text(c.flags, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << c.flags;
  }
}

TEST_F(FontTest, FontTableFindsEntriesByNameAndSize) {
  int32_t arial = txtfname_add("Arial");
  int32_t ten = txtfont_add_size(arial, 10);
  int32_t twelve = txtfont_add_size(arial, 12);
  // An entry is found only when both its name index and its size match. Either one wrong gives 0,
  // which is also how the chain of entries for a name ends.
  EXPECT_EQ(txtfont_find(arial, 10), ten);
  EXPECT_EQ(txtfont_find(arial, 12), twelve);
  EXPECT_EQ(txtfont_find(arial, 11), 0);
  EXPECT_EQ(txtfont_find(arial + 1, 10), 0);
  EXPECT_EQ(txtfont_get_name_index(twelve), arial);
  EXPECT_EQ(txtfont_next(ten), twelve);
  EXPECT_EQ(txtfont_next(twelve), 0);
  // Renaming the mapped face refreshes the entries of that name.
  txtfname_rename(arial, TXTFNAME_MAPPED, "Courier New");
  FontSpec* s = txtfont_lock_spec(ten);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->face, "Courier New");
  // Only a successful lock is paired with an unlock. The two calls below return null, so nothing
  // is released after them.
  txtfont_unlock();
  EXPECT_EQ(txtfont_lock_spec(0), nullptr);
  EXPECT_EQ(txtfont_lock_spec(99), nullptr);
}

TEST(EditorClamps, IndentsStayConsistent) {
  struct Case {
    // Each clamp gets the unclamped inputs and adjusts its own value alone. In the third row 50 -
    // 80 lies left of edge 0, so either first becomes -50 or left becomes 80. In the second row 20
    // units must remain before the right margin: first becomes 10 (10 + 10 + 20 = 40), or right
    // becomes 60 (10 + 30 + 20), while left stops at the edge. The last row has sums beyond the
    // int32_t range, which must not wrap around.
    int32_t left, right, first, edge, width;
    int32_t first_out, left_out, right_out;
  } cases[] = {
      {10, 200, 30, 0, 300, 30, 10, 200},      // all consistent
      {10, 40, 30, 0, 300, 10, 0, 60},         // first indent and margins squeezed
      {50, 200, -80, 0, 300, -50, 80, 200},    // a hanging indent left of the edge
      {10, 200, 30, 0, 100, 30, 10, 100},      // the right margin stays inside the width
      {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ed_clamp_first_indent(c.left, c.right, c.first, c.edge, c.width), c.first_out) << c.left;
    EXPECT_EQ(ed_clamp_left_margin(c.left, c.right, c.first, c.edge, c.width), c.left_out) << c.left;
    EXPECT_EQ(ed_clamp_right_margin(c.left, c.right, c.first, c.edge, c.width), c.right_out) << c.left;
  }
}

}  // namespace
