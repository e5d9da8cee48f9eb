// Text of the drawing device layer, measured and drawn with the installed
// faces (tools/test installs DejaVu and Liberation).
#include "platform/ptext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/prgn.h"

namespace {

// Measures and draws text with installed fonts and checks metrics, widths, face names and the
// pixels left on small memory surfaces. A test takes a dc from surface(), selects a font made by
// font(), then measures or draws and reads pixels back, often through inked(). The fixture
// remembers what those helpers create and deletes it at the end, comparing the count of live
// objects with the one taken at the start, so a leaked object fails the test that made it.
// TextDepthTest reuses the fixture to repeat one drawing at several colour depths.
constexpr ColorRef kPtextWhite = 0xFFFFFF;
constexpr ColorRef kPtextBlack = 0x000000;
// A ColorRef keeps red in its lowest byte, so this value is red and not blue.
constexpr ColorRef kPtextRed = 0x0000FF;

// A negative height asks for an em size and a positive one for a cell height. The name is cut to
// leave one byte of the field, and no end mark is copied, so the end of the name comes from the
// initial value of PgdiFont, as do the fields not set here.
PgdiFont describe(const char* face, int32_t height, int32_t weight = 400, bool italic = false) {
  PgdiFont d;
  d.height = height;
  d.weight = weight;
  d.italic = italic ? 1 : 0;
  std::memcpy(d.face, face, strnlen(face, sizeof(d.face) - 1));
  return d;
}

// Objects made through surface() and font() belong to the fixture, and a test must not delete them
// itself: TearDown expects each deletion to succeed.
class TextTest : public testing::Test {
 protected:
  void SetUp() override {
    pgdi_set_screen_depth(32);
    live_ = pgdi_live_objects();
  }
  void TearDown() override {
    // The dcs go first because an object still selected into a dc cannot be deleted.
    for (GdiId dc : dcs_) pdc_delete(dc);
    for (GdiId b : objects_) EXPECT_TRUE(pgdi_delete_object(b));
    // Equal counts mean that the test, and the calls it made, left no object behind.
    EXPECT_EQ(pgdi_live_objects(), live_);
  }
  // The bitmap is selected before the fill, since the fill draws through the dc. Starting from
  // white is what lets inked() treat every other colour as ink.
  GdiId surface(int32_t w, int32_t h, int32_t bits = 32) {
    GdiId bitmap = pbmp_create(w, h, bits);
    GdiId dc = pdc_create_memory(0);
    EXPECT_NE(pdc_select_bitmap(dc, bitmap), 0u);
    pblt_patblt(dc, 0, 0, w, h, PBLT_WHITENESS);
    dcs_.push_back(dc);
    objects_.push_back(bitmap);
    bitmaps_.push_back(bitmap);
    return dc;
  }
  // A new font on each call, even for an equal description, so each can be deleted once.
  GdiId font(const PgdiFont& d) {
    GdiId f = ptext_create_font(d);
    EXPECT_NE(f, 0u);
    objects_.push_back(f);
    return f;
  }
  // A dc of its own with the font selected, for measuring.
  PTextMetrics metrics_of(const PgdiFont& d) {
    GdiId dc = surface(1, 1);
    ptext_select_font(dc, font(d));
    PTextMetrics m{};
    EXPECT_TRUE(ptext_get_metrics(dc, &m));
    return m;
  }
  // The count of -1 measures up to the end mark. The width starts at -1, a value no measurement
  // gives, so a call that wrote nothing would stand out.
  int32_t width_of(const PgdiFont& d, const char* text) {
    GdiId dc = surface(1, 1);
    ptext_select_font(dc, font(d));
    int32_t w = -1;
    EXPECT_TRUE(ptext_get_extent(dc, text, -1, &w, nullptr));
    return w;
  }
  // Which pixels of the dc's surface are not white.
  std::vector<bool> inked(GdiId dc) {
    std::vector<bool> out;
    PgdiBitmap* s = pdc_surface(dc);
    for (int32_t y = 0; y < s->height; ++y) {
      for (int32_t x = 0; x < s->width; ++x) out.push_back(pblt_get_pixel(dc, x, y) != kPtextWhite);
    }
    return out;
  }

  size_t live_ = 0;
  std::vector<GdiId> dcs_;
  std::vector<GdiId> objects_;
  std::vector<GdiId> bitmaps_;
};

TEST_F(TextTest, EnumeratesExactFamiliesAndTheAnsweredNames) {
  std::vector<PTextFace> faces = ptext_enum_faces();
  ASSERT_FALSE(faces.empty());
  for (size_t i = 1; i < faces.size(); ++i) {
    // Strictly less, ignoring case, so the list is sorted and names a face no more than once, even
    // in another spelling.
    EXPECT_LT(pcp1252_compare_nocase(faces[i - 1].name.c_str(), faces[i].name.c_str()), 0) << faces[i].name;
  }
  // Some of these names are not installed families but are answered by one, and "arial" shows that
  // case does not matter.
  for (const char* name : {"DejaVu Sans", "Liberation Sans", "Arial", "Times New Roman", "Courier New", "System",
                           "Helv", "MS Sans Serif", "MS Serif", "Terminal", "arial"}) {
    PTextFace f;
    EXPECT_TRUE(ptext_find_face(name, &f)) << name;
    EXPECT_TRUE(f.outline) << name;
    EXPECT_EQ(f.charset, PTEXT_ANSI_CHARSET);
  }
  PTextFace f;
  ASSERT_TRUE(ptext_find_face("Courier New", &f));
  EXPECT_EQ(f.pitch_and_family, PTEXT_FIXED_PITCH | PTEXT_FF_MODERN);
  ASSERT_TRUE(ptext_find_face("Times New Roman", &f));
  EXPECT_EQ(f.pitch_and_family, PTEXT_VARIABLE_PITCH | PTEXT_FF_ROMAN);
  // fontconfig would answer these with a lookalike; they are not installed.
  for (const char* name : {"Helvetica", "Times", "No Such Face", "", "DejaVu"}) {
    EXPECT_FALSE(ptext_find_face(name, nullptr)) << name;
  }
}

TEST_F(TextTest, CharacterHeightIsTheEmAndCellHeightTheSumOfAscentAndDescent) {
  // Liberation Sans, as Arial: em 2048, Windows ascent 1854, descent 434,
  // line gap 67 beyond a 1854 + 434 line of ascender 1854, descender -434.
  struct Case {
    int32_t height;
    int32_t ascent, descent, internal;
  } cases[] = {{-16, 14, 3, 1}, {-13, 12, 3, 2}, {-32, 29, 7, 4}, {-100, 91, 21, 12}};
  for (const Case& c : cases) {
    PTextMetrics m = metrics_of(describe("Arial", c.height));
    EXPECT_EQ(m.ascent, c.ascent) << c.height;
    EXPECT_EQ(m.descent, c.descent) << c.height;
    EXPECT_EQ(m.height, c.ascent + c.descent) << c.height;
    EXPECT_EQ(m.internal_leading, c.internal) << c.height;
    EXPECT_EQ(m.pitch_and_family, PTEXT_TMPF_VARIABLE_PITCH | PTEXT_TMPF_VECTOR | PTEXT_TMPF_OUTLINE | PTEXT_FF_SWISS);
    EXPECT_EQ(m.charset, PTEXT_ANSI_CHARSET);
  }
  // A positive height asks for the cell; asking again by the em it gave
  // answers the same font.
  for (int32_t cell : {12, 17, 19, 24, 40}) {
    PTextMetrics m = metrics_of(describe("Times New Roman", cell));
    // Rounding the two parts separately leaves cell heights that no whole em gives. With the Arial
    // figures above, an em of 16 makes a cell of 17 and an em of 17 makes 15 + 4 = 19, so 18
    // cannot be met; hence the tolerance of one pixel.
    EXPECT_LE(std::abs(m.height - cell), 1) << cell;
    // Height less internal leading is the em, and the minus sign asks for it as such.
    PTextMetrics again = metrics_of(describe("Times New Roman", -(m.height - m.internal_leading)));
    EXPECT_EQ(again.height, m.height) << cell;
    EXPECT_EQ(again.ascent, m.ascent) << cell;
  }
}

TEST_F(TextTest, OutlineMetricsTellFacesApart) {
  GdiId dc = surface(1, 1);
  ptext_select_font(dc, font(describe("Arial", -36)));
  PTextOutlineMetrics arial{};
  ASSERT_TRUE(ptext_get_outline_metrics(dc, &arial));
  EXPECT_EQ(arial.em_square, 2048);
  EXPECT_GT(arial.mac_ascent, 0);
  // Distances below the baseline are negative here, unlike the descent of the plain metrics, which
  // is positive.
  EXPECT_LT(arial.mac_descent, 0);
  EXPECT_LT(arial.font_box.bottom, 0);
  ptext_select_font(dc, font(describe("DejaVu Serif", -36)));
  PTextOutlineMetrics serif{};
  ASSERT_TRUE(ptext_get_outline_metrics(dc, &serif));
  EXPECT_NE(serif.size, arial.size);
}

TEST_F(TextTest, WeightAndSlantChangeTheWidthsAndTheFaceKeepsItsName) {
  PgdiFont regular = describe("DejaVu Sans", -20);
  PgdiFont bold = describe("DejaVu Sans", -20, 700);
  EXPECT_GT(width_of(bold, "Mississippi"), width_of(regular, "Mississippi"));
  EXPECT_EQ(metrics_of(bold).weight, 700);
  EXPECT_EQ(metrics_of(regular).weight, 400);
  // Courier New is monospaced whatever the weight.
  EXPECT_EQ(width_of(describe("Courier New", -20), "iiii"), width_of(describe("Courier New", -20), "MMMM"));
  EXPECT_EQ(width_of(describe("Courier New", -20, 700), "iiii"), width_of(describe("Courier New", -20), "iiii"));
  EXPECT_EQ(width_of(regular, ""), 0);
  // Widths add up exactly, so a caller may sum the widths of separate characters in this face at
  // this size.
  EXPECT_EQ(width_of(regular, "MM"), 2 * width_of(regular, "M"));

  GdiId dc = surface(1, 1);
  char name[32];
  // Faces drawn in the same installed family keep their own names, in
  // whichever order they are first asked for.
  for (const char* face : {"Helv", "arial", "Helv", "arial"}) {
    ptext_select_font(dc, font(describe(face, -12, 400, true)));
    ptext_get_face_name(dc, name, sizeof name);
    EXPECT_STREQ(name, std::string(face) == "Helv" ? "Helv" : "Arial");
  }
  // The room includes the end mark, so 3 bytes hold "Ar", and the answer counts the 2 characters
  // without it.
  EXPECT_EQ(ptext_get_face_name(dc, name, 3), 2);
  EXPECT_STREQ(name, "Ar");
  // A missing face is drawn in an installed one of its family, and says so.
  PgdiFont missing = describe("No Such Face", -12);
  // The family bits steer the choice of a replacement, so a roman face is expected below.
  missing.pitch_and_family = PTEXT_VARIABLE_PITCH | PTEXT_FF_ROMAN;
  ptext_select_font(dc, font(missing));
  ptext_get_face_name(dc, name, sizeof name);
  EXPECT_TRUE(ptext_find_face(name, nullptr)) << name;
  EXPECT_STRNE(name, "No Such Face");
  PTextMetrics m{};
  ASSERT_TRUE(ptext_get_metrics(dc, &m));
  // The family is in the high four bits; the low ones describe the pitch and kind of font.
  EXPECT_EQ(m.pitch_and_family & 0xF0, PTEXT_FF_ROMAN);
}

TEST_F(TextTest, StockFontsAndSelection) {
  GdiId dc = surface(4, 4);
  GdiId system = ptext_stock_font(PTextStock::kSystem);
  // A new dc starts with the stock system font, without any selection.
  EXPECT_EQ(ptext_get_font(dc), system);
  char name[32];
  ptext_get_face_name(dc, name, sizeof name);
  EXPECT_STREQ(name, "System");
  PTextMetrics m{};
  ASSERT_TRUE(ptext_get_metrics(dc, &m));
  EXPECT_EQ(m.weight, 700);
  EXPECT_LE(std::abs(m.height - 16), 1);
  EXPECT_TRUE(pgdi_is_stock(ptext_stock_font(PTextStock::kMenu)));
  // Deleting a stock object reports success but changes nothing, so the dc still holds it on the
  // next line.
  EXPECT_TRUE(pgdi_delete_object(system));  // a stock object stays
  EXPECT_EQ(ptext_get_font(dc), system);

  GdiId f = font(describe("Arial", -12));
  EXPECT_EQ(ptext_select_font(dc, f), system);
  // The refused deletion leaves the font usable: selecting the system font below hands it back,
  // and TearDown deletes it later.
  EXPECT_FALSE(pgdi_delete_object(f));  // still selected
  EXPECT_EQ(ptext_select_font(dc, system), f);
  // A selection that fails answers 0, whether the font or the dc is missing.
  EXPECT_EQ(ptext_select_font(dc, 0), 0u);
  EXPECT_EQ(ptext_select_font(0, f), 0u);
  EXPECT_FALSE(ptext_get_metrics(0, &m));
  // Setting the alignment answers the previous one, which for a new dc is the top.
  EXPECT_EQ(ptext_set_align(dc, PTEXT_TA_BASELINE), PTEXT_TA_TOP);
  EXPECT_EQ(ptext_get_align(dc), PTEXT_TA_BASELINE);
}

TEST_F(TextTest, TextSitsOnItsBaselineInsideItsBox) {
  GdiId dc = surface(80, 40);
  ptext_select_font(dc, font(describe("Arial", -20)));
  PTextMetrics m{};
  ASSERT_TRUE(ptext_get_metrics(dc, &m));
  int32_t w = 0;
  ASSERT_TRUE(ptext_get_extent(dc, "HH", -1, &w, nullptr));
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  ASSERT_TRUE(ptext_out(dc, 10, 5, "HH", -1));
  // "H" stands on the baseline and reaches up to about the cap height.
  int32_t baseline = 5 + m.ascent;
  // The starting values lie outside the surface, so the first inked pixel replaces all four. With
  // no ink at all, lowest stays -1 and the check against the baseline fails.
  int32_t lowest = -1, highest = 1000, leftmost = 1000, rightmost = -1;
  std::vector<bool> ink = inked(dc);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      if (!ink[static_cast<size_t>(y * 80 + x)]) continue;
      lowest = std::max(lowest, y);
      highest = std::min(highest, y);
      leftmost = std::min(leftmost, x);
      rightmost = std::max(rightmost, x);
    }
  }
  // The baseline is the row just below the letters, so their last inked row is one above it.
  EXPECT_EQ(lowest, baseline - 1);
  // The ascent leaves room over a capital, so the cell's top row stays empty.
  EXPECT_GT(highest, 5);
  EXPECT_GE(leftmost, 10);
  EXPECT_LT(rightmost, 10 + w);

  // Baseline alignment puts the same pixels ascent higher.
  GdiId dc2 = surface(80, 40);
  ptext_select_font(dc2, font(describe("Arial", -20)));
  pdc_set_bk_mode(dc2, PDC_TRANSPARENT);
  ptext_set_align(dc2, PTEXT_TA_BASELINE);
  // Here y names the baseline, so adding the ascent puts the top of the cell back at row 5, and
  // the two maps must be equal pixel for pixel.
  ptext_out(dc2, 10, 5 + m.ascent, "HH", -1);
  EXPECT_EQ(inked(dc2), ink);
}

TEST_F(TextTest, OpaqueBackgroundFillsTheCellAndTheClipHolds) {
  GdiId dc = surface(60, 30);
  ptext_select_font(dc, font(describe("DejaVu Sans", -14)));
  pdc_set_bk_color(dc, kPtextRed);
  pdc_set_text_color(dc, kPtextBlack);
  pdc_set_bk_mode(dc, PDC_OPAQUE);
  int32_t w = 0, h = 0;
  ptext_get_extent(dc, "Ab", -1, &w, &h);
  // The count of 2 stops before the "c", so the filled box is exactly as wide as the "Ab" measured
  // above.
  ptext_out(dc, 3, 4, "Abc", 2);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      bool in_box = x >= 3 && x < 3 + w && y >= 4 && y < 4 + h;
      ColorRef c = pblt_get_pixel(dc, x, y);
      if (in_box) {
        // Only the two pure colours may appear: edges are not smoothed into shades between them.
        EXPECT_TRUE(c == kPtextRed || c == kPtextBlack) << x << "," << y;
      } else {
        EXPECT_EQ(c, kPtextWhite) << x << "," << y;
      }
    }
  }
  // Clipped to a strip, nothing lands outside it.
  GdiId clipped = surface(60, 30);
  ptext_select_font(clipped, font(describe("DejaVu Sans", -14)));
  pdc_intersect_clip_rect(clipped, 0, 0, 60, 10);
  pdc_set_bk_mode(clipped, PDC_OPAQUE);
  pdc_set_bk_color(clipped, kPtextRed);
  ptext_out(clipped, 3, 4, "Ab", -1);
  // (Read from the surface: pixels outside the clip cannot be read through
  // the dc.)
  const PgdiBitmap* s = pdc_surface(clipped);
  // Row 12 is inside the text's cell, which starts at row 4, but below the clip, which ends before
  // row 10. Without the clip the red background would have reached it.
  for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(s->pixels[static_cast<size_t>(12 * 60 + x)], 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(clipped, 4, 5), kPtextRed);
  // Far outside the surface it draws nothing and does not fail.
  EXPECT_TRUE(ptext_out(clipped, INT32_MAX - 5, INT32_MIN + 5, "Ab", -1));
  // At these corners, adding the width or height of the text in 32 bits would overflow, so the
  // drawing code has to manage without a plain sum.
  EXPECT_TRUE(ptext_out(clipped, INT32_MIN, INT32_MAX, "Ab", -1));
}

TEST_F(TextTest, UnderlineAndStrikeOutRunTheWholeWidth) {
  for (bool strike : {false, true}) {
    PgdiFont d = describe("Liberation Serif", -24);
    d.underline = strike ? 0 : 1;
    d.strike_out = strike ? 1 : 0;
    GdiId dc = surface(80, 40);
    ptext_select_font(dc, font(d));
    pdc_set_bk_mode(dc, PDC_TRANSPARENT);
    int32_t w = 0;
    ptext_get_extent(dc, "a b", -1, &w, nullptr);
    ptext_out(dc, 5, 5, "a b", -1);
    // Somewhere a row is inked across the whole width, the blank included.
    bool full_row = false;
    for (int32_t y = 0; y < 40 && !full_row; ++y) {
      bool all = true;
      // Letters alone cannot ink a whole row, since the blank between them has no ink of its own;
      // only the line can.
      for (int32_t x = 5; x < 5 + w; ++x) all = all && pblt_get_pixel(dc, x, y) == kPtextBlack;
      full_row = all;
    }
    EXPECT_TRUE(full_row) << strike;
  }
}

// The same text inks the same pixels at every depth, in the nearest colour.
class TextDepthTest : public TextTest, public testing::WithParamInterface<int32_t> {};

// Both surfaces get the same calls, and only the places of the ink are compared. The two bytes
// above 0x7F take the text beyond plain ASCII.
TEST_P(TextDepthTest, SameInkAtEveryDepth) {
  GdiId reference = surface(90, 30, 32);
  GdiId dc = surface(90, 30, GetParam());
  for (GdiId d : {reference, dc}) {
    ptext_select_font(d, font(describe("Times New Roman", -18, 700, true)));
    pdc_set_bk_mode(d, PDC_TRANSPARENT);
    pdc_set_text_color(d, kPtextBlack);
    ptext_out(d, 2, 2, "Text \xE9\x80", -1);
  }
  std::vector<bool> ink = inked(reference);
  EXPECT_EQ(inked(dc), ink);
  size_t count = 0;
  for (bool b : ink) count += b ? 1 : 0;
  // Two blank surfaces would also be equal, so a fair amount of ink is asked for.
  EXPECT_GT(count, 50u);
}

// The values are bits per pixel. 32 is the depth of the reference too, so that run checks that
// drawing twice gives the same result.
INSTANTIATE_TEST_SUITE_P(Depths, TextDepthTest, testing::Values(1, 4, 8, 32));

TEST(DialogText, MeasuresWithTheDialogFont) {
  EXPECT_EQ(ptext_measure_dialog_text("", -1), 0);
  // No text measures as empty text does.
  EXPECT_EQ(ptext_measure_dialog_text(nullptr, -1), 0);
  EXPECT_LT(ptext_measure_dialog_text("iiii", -1), ptext_measure_dialog_text("MMMM", -1));
  EXPECT_EQ(ptext_measure_dialog_text("MMMMxx", 4), ptext_measure_dialog_text("MMMM", -1));
  // A count beyond the end mark stops at it, so 50 measures just the two letters.
  EXPECT_EQ(ptext_measure_dialog_text("MM", 50), ptext_measure_dialog_text("MM", -1));
  // In Windows dialog templates a horizontal unit is a quarter of x and a vertical one an eighth
  // of y, so 40 units across are 40 * 6 / 4 = 60 pixels.
  EXPECT_EQ(ptext_dialog_base_units().x, 6);
  EXPECT_EQ(ptext_dialog_base_units().y, 13);
}

}  // namespace
