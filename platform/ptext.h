// Text in the drawing device layer: fonts, their metrics, text extents and
// text output into device surfaces, the installed faces and the stock fonts.
//
// Faces are the installed fonts that fontconfig lists, read and drawn with
// FreeType. Only exact family names count as installed: a face name that is
// not installed is never answered by a lookalike (no fontconfig
// substitution), so that callers can tell a missing face from a present one.
// Besides the host's own family names, a few names that stored files use are
// answered by installed faces chosen once at first use:
// - the metric-compatible faces: "Arial", "Times New Roman" and
//   "Courier New" by Liberation Sans, Serif and Mono when installed;
// - the user interface's faces: "System", "Helv", "MS Sans Serif",
//   "MS Serif" and "Terminal" by a sans, serif or monospaced face (Liberation
//   first, then DejaVu, then any installed face).
// - the built-in test face "Korvana Test", whose measurements are fixed
//   functions of the font size (below), so that layout can be tested to the
//   pixel on every machine.
// A font whose face is missing is drawn in a sans, serif or monospaced face
// chosen by its pitch and family, and reports that face's name.
//
// Glyphs are drawn as one-bit masks (no smoothing), so that text looks the
// same on surfaces of every depth and the pixels do not depend on the
// surface's colours. Text is Windows-1252; each byte is drawn as the Unicode
// character it stands for.
//
// Metrics follow the conventions of a TrueType font at a pixel size
// ("ppem"): ascent and descent from the face's Windows ascent and descent,
// the cell height their sum, the internal leading the cell height less the
// ppem, the external leading what the face's line gap adds beyond the cell.
// A positive font height asks for that cell height, a negative one for that
// ppem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"

// Text alignment bits of a device context, with their Windows values.
constexpr int32_t PTEXT_TA_LEFT = 0;
constexpr int32_t PTEXT_TA_RIGHT = 2;
constexpr int32_t PTEXT_TA_CENTER = 6;
constexpr int32_t PTEXT_TA_TOP = 0;
constexpr int32_t PTEXT_TA_BOTTOM = 8;
constexpr int32_t PTEXT_TA_BASELINE = 24;

// Pitch bits of the metrics' pitch and family, with their Windows values
// (0x01 set means a variable pitch), and the family codes of its high nibble.
constexpr uint8_t PTEXT_TMPF_VARIABLE_PITCH = 0x01;
constexpr uint8_t PTEXT_TMPF_VECTOR = 0x02;
constexpr uint8_t PTEXT_TMPF_OUTLINE = 0x04;
// Pitch codes of a face's (and a request's) pitch and family.
constexpr uint8_t PTEXT_FIXED_PITCH = 1;
constexpr uint8_t PTEXT_VARIABLE_PITCH = 2;
constexpr uint8_t PTEXT_FF_ROMAN = 0x10;
constexpr uint8_t PTEXT_FF_SWISS = 0x20;
constexpr uint8_t PTEXT_FF_MODERN = 0x30;
constexpr uint8_t PTEXT_FF_SCRIPT = 0x40;
constexpr uint8_t PTEXT_FF_DECORATIVE = 0x50;

constexpr uint8_t PTEXT_ANSI_CHARSET = 0;

// The built-in test face, listed with the installed faces. At a ppem p (the
// negative font height; a positive height h asks for the cell height and
// gives p = 4h / 5 rounded, at least 1): ascent p, descent p / 4, internal
// leading p / 4, external leading p / 8, every character p / 2 wide (at
// least 1) in every weight and slant. A character above 32 draws as a solid
// box from the pen position over its width less one column, from the
// baseline up to the ascent; characters 32 and below draw nothing.
constexpr const char PTEXT_TEST_FACE[] = "Korvana Test";

struct PTextMetrics {
  int32_t height;  // cell height: ascent + descent
  int32_t ascent;
  int32_t descent;
  int32_t internal_leading;
  int32_t external_leading;
  int32_t ave_char_width;
  int32_t max_char_width;
  int32_t weight;
  int32_t overhang;
  uint8_t italic;
  uint8_t underlined;
  uint8_t struck_out;
  uint8_t pitch_and_family;  // PTEXT_TMPF_* bits and the family
  uint8_t charset;
};

// What outline fonts add: a size that differs between faces (it grows with
// the lengths of the face's names), the font box and the face's own line
// metrics (the other platform's convention).
struct PTextOutlineMetrics {
  int32_t size;
  PRect font_box;  // left, top (highest), right, bottom (lowest, below the baseline: negative)
  int32_t mac_ascent;
  int32_t mac_descent;  // negative
  int32_t mac_line_gap;
  int32_t em_square;
};

// An installed face as enumerated.
struct PTextFace {
  std::string name;          // Windows-1252
  uint8_t pitch_and_family;  // PTEXT_FIXED_PITCH or PTEXT_VARIABLE_PITCH, and the family
  uint8_t charset;
  bool outline;
};

// Fonts. A font is a drawing object (delete it with pgdi_delete_object);
// the face is matched when the font is first used.
GdiId ptext_create_font(const PgdiFont& description);
// The stock fonts: the system font (face "System", cell height 16, bold),
// the menu font and the dialog font (face "MS Sans Serif", 8 points).
enum class PTextStock : uint8_t { kSystem, kMenu, kDialog };
GdiId ptext_stock_font(PTextStock which);

// Selects a font into a device context; answers the previous one (the
// system font when none was selected), 0 on failure.
GdiId ptext_select_font(GdiId dc, GdiId font);
GdiId ptext_get_font(GdiId dc);  // the system font when none was selected
int32_t ptext_set_align(GdiId dc, int32_t align);  // previous, -1 on failure
int32_t ptext_get_align(GdiId dc);

// Metrics of the device context's font; false for an unknown device context.
bool ptext_get_metrics(GdiId dc, PTextMetrics* out);
// false when the font is not an outline font.
bool ptext_get_outline_metrics(GdiId dc, PTextOutlineMetrics* out);
// The name of the face the device context's font is drawn in; always
// terminated; answers the length.
int32_t ptext_get_face_name(GdiId dc, char* buffer, int32_t size);
// Width and height (cell height) of the first length characters of text
// (length < 0: up to the terminating zero) in the device context's font.
bool ptext_get_extent(GdiId dc, const char* text, int32_t length, int32_t* width, int32_t* height);
// Draws text at (x, y) (logical) by the device context's alignment, in its
// text colour, over a box of its background colour when the background mode
// is opaque, inside its clip region.
bool ptext_out(GdiId dc, int32_t x, int32_t y, const char* text, int32_t length);

// The installed faces, sorted by name without regard to case.
std::vector<PTextFace> ptext_enum_faces();
// The installed face of that name (compared without regard to case).
bool ptext_find_face(const char* name, PTextFace* out);
// The cell heights and internal leadings of a bitmap face's sizes (empty
// for outline faces and unknown names).
struct PTextBitmapSize {
  int32_t height;
  int32_t internal_leading;
};
std::vector<PTextBitmapSize> ptext_bitmap_sizes(const char* name);

// What the pixels of text in a face depend on: the glyph engine's version
// and the revision of the face's files ("" for a face not installed). Golden
// images of text are compared only where it is the same.
std::string ptext_render_signature(const char* face);

// Dialog layout: the dialog font's base units are 6 by 13 pixels (a dialog
// unit is a quarter of the horizontal base unit across and an eighth of the
// vertical one down); they are fixed so that dialog layouts are the same on
// every machine.
struct PTextBaseUnits {
  int32_t x;  // average character width of the dialog font, in pixels
  int32_t y;  // character height of the dialog font, in pixels
};

PTextBaseUnits ptext_dialog_base_units();
// The base units of a dialog drawn in the font, as the system computes
// them: the average width of the 52 letters A to Z and a to z, rounded,
// and the font's cell height. The stock dialog font (and 0) gives the fixed
// units above.
PTextBaseUnits ptext_font_base_units(GdiId font);
// Width in pixels of the first length characters of text drawn in the
// dialog font (length < 0: up to the terminating zero).
int32_t ptext_measure_dialog_text(const char* text, int32_t length);
