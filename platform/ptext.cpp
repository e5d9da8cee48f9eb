// Fonts, metrics and text output over FreeType, with the installed faces
// listed by fontconfig.
//
// Three tables, each built on first use and kept for the run:
// - the host fonts: one entry per font file (and face in it) that fontconfig
//   lists, under each family name the file carries;
// - the face names: every installed family name and the names answered by
//   installed faces (the header lists them), each leading to a host family;
// - the realised fonts: a FreeType face opened at one pixel size for one
//   (host family, size, bold, italic), with its metrics and its glyphs,
//   shared by every font object that asks for the same.
#include "platform/ptext.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

// ---- Host fonts ----

struct HostFont {
  std::string family;  // UTF-8, as fontconfig gives it
  std::string file;
  int index = 0;
  int weight = 400;  // 100 to 900
  bool italic = false;
  int width = 100;  // percent of normal
  bool mono = false;
  bool outline = true;
};

// A name that a caller may ask for, and the host family that draws it. Several names can lead to
// one host family, as "Helv" and "System" do, so host_family is the key into Catalogue::fonts and
// name is what gets reported back.
struct FaceName {
  std::string name;         // Windows-1252, as enumerated
  std::string host_family;  // UTF-8; empty for the built-in test face
  uint8_t pitch_and_family = 0;
  bool outline = true;
  bool builtin = false;
};

// Order matters in fonts: add_face takes a family's first entry as typical of it, and
// pick_host_font gives a tie to the earlier entry. Once built, the vectors must not change,
// because find_face and pick_host_font hand out pointers into them.
struct Catalogue {
  std::vector<HostFont> fonts;
  std::vector<FaceName> faces;  // sorted by name without regard to case
  std::string sans, serif, mono;  // host families of the fallbacks
};

bool less_nocase(const std::string& a, const std::string& b) {
  return pcp1252_compare_nocase(a.c_str(), b.c_str()) < 0;
}

// Reads the first value of an integer property. A property that is missing, or that cannot be read
// as an integer, gives the fallback, so one odd font does not stop the listing.
int fc_int(FcPattern* p, const char* object, int fallback) {
  int v = 0;
  return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

// fontconfig's configuration lives until the program ends.
struct FontconfigLifetime {
  ~FontconfigLifetime() { FcFini(); }
};

// Asks with an empty pattern, which matches every font; the object set names the properties that
// the returned patterns carry. If fontconfig cannot start, the font list stays empty and the
// catalogue is built from the test face alone.
void list_host_fonts(Catalogue* cat) {
  if (!FcInit()) return;
  // Constructed after FcInit has succeeded, so FcFini runs at exit just for a library that was
  // started.
  static FontconfigLifetime lifetime;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING,
                                          FC_OUTLINE, FC_SCALABLE, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
      HostFont base;
      base.file = reinterpret_cast<const char*>(file);
      base.index = fc_int(p, FC_INDEX, 0);
      // fontconfig has its own weight scale, in which bold is 200; the conversion gives the 100 to
      // 900 scale that font descriptions use, here 700, so that pick_host_font can subtract one
      // from the other.
      base.weight = std::clamp(FcWeightToOpenType(fc_int(p, FC_WEIGHT, FC_WEIGHT_REGULAR)), 100, 900);
      // Oblique faces count as italic too, so they are not slanted a second time.
      base.italic = fc_int(p, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
      base.width = fc_int(p, FC_WIDTH, FC_WIDTH_NORMAL);
      // Spacing values rise from proportional through dual to mono and charcell, so this takes
      // mono and charcell as fixed pitch and leaves dual-width fonts as variable.
      base.mono = fc_int(p, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
      FcBool outline = FcTrue;
      FcPatternGetBool(p, FC_OUTLINE, 0, &outline);
      base.outline = outline == FcTrue;
      FcChar8* family = nullptr;
      // A file can carry several family names, for instance in different languages. Each gets its
      // own entry with the same file and style, so a lookup by any of them finds the file.
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
        HostFont f = base;
        f.family = reinterpret_cast<const char*>(family);
        cat->fonts.push_back(std::move(f));
      }
    }
    // The set owns the patterns and the strings read from them; by now they have been copied into
    // std::string, so nothing in the catalogue points into it.
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
}

bool host_family_present(const Catalogue& cat, const std::string& family) {
  return std::any_of(cat.fonts.begin(), cat.fonts.end(), [&](const HostFont& f) { return f.family == family; });
}

// The list is in order of preference. An empty result means that none is installed, and add_face
// then leaves the alias out.
std::string first_present(const Catalogue& cat, std::initializer_list<const char*> families) {
  for (const char* f : families) {
    if (host_family_present(cat, f)) return f;
  }
  return {};
}

// The family code of a host family, from the face's classification
// (read when the face is realised) or, before that, from its spacing and
// name.
uint8_t family_code_by_name(const std::string& family, bool mono) {
  if (mono) return PTEXT_FF_MODERN;
  // "Liberation Serif" gives roman, while "MS Sans Serif" gives swiss because "Sans" overrules
  // "Serif". A serif family without the word in its name also comes out as swiss here.
  bool serif = family.find("Serif") != std::string::npos && family.find("Sans") == std::string::npos;
  return serif ? PTEXT_FF_ROMAN : PTEXT_FF_SWISS;
}

// The first entry for a name wins, compared without regard to case. build_catalogue relies on
// this: installed families go in first, so a real Arial is not replaced by the alias to Liberation
// Sans.
void add_face(Catalogue* cat, const std::string& name, const std::string& host_family) {
  if (host_family.empty()) return;
  for (const FaceName& f : cat->faces) {
    if (pcp1252_equal_nocase(f.name, name)) return;
  }
  FaceName face;
  face.name = name;
  face.host_family = host_family;
  bool mono = false;
  bool outline = true;
  // The family's first listed file decides pitch and outline for the whole name; the other files
  // are not consulted.
  for (const HostFont& f : cat->fonts) {
    if (f.family != host_family) continue;
    mono = f.mono;
    outline = f.outline;
    break;
  }
  face.outline = outline;
  face.pitch_and_family =
      static_cast<uint8_t>((mono ? PTEXT_FIXED_PITCH : PTEXT_VARIABLE_PITCH) | family_code_by_name(host_family, mono));
  cat->faces.push_back(std::move(face));
}

// The order of steps counts. The fonts must be listed before any face is added, installed names
// must precede the aliases so that they win, and sorting comes last because add_face appends at
// the end.
Catalogue build_catalogue() {
  Catalogue cat;
  list_host_fonts(&cat);
  for (const HostFont& f : cat.fonts) add_face(&cat, pcp1252_from_utf8(f.family), f.family);
  // With any font installed, this makes sans non-empty, and serif and mono fall back to sans in
  // turn. With none installed all three stay empty, and the aliases below are not added.
  std::string any = cat.fonts.empty() ? std::string() : cat.fonts.front().family;
  cat.sans = first_present(cat, {"Liberation Sans", "DejaVu Sans"});
  if (cat.sans.empty()) cat.sans = any;
  cat.serif = first_present(cat, {"Liberation Serif", "DejaVu Serif"});
  if (cat.serif.empty()) cat.serif = cat.sans;
  cat.mono = first_present(cat, {"Liberation Mono", "DejaVu Sans Mono"});
  if (cat.mono.empty()) cat.mono = cat.sans;
  // Metric-compatible faces under the names files use for them.
  add_face(&cat, "Arial", first_present(cat, {"Liberation Sans"}));
  add_face(&cat, "Times New Roman", first_present(cat, {"Liberation Serif"}));
  add_face(&cat, "Courier New", first_present(cat, {"Liberation Mono"}));
  // The user interface's faces.
  add_face(&cat, "System", cat.sans);
  add_face(&cat, "Helv", cat.sans);
  add_face(&cat, "MS Sans Serif", cat.sans);
  add_face(&cat, "MS Serif", cat.serif);
  add_face(&cat, "Terminal", cat.mono);
  // Pushed directly, since its host family is empty and add_face turns such entries away.
  FaceName test;
  test.name = PTEXT_TEST_FACE;
  test.pitch_and_family = PTEXT_FIXED_PITCH | PTEXT_FF_MODERN;
  test.builtin = true;
  cat.faces.push_back(std::move(test));
  std::sort(cat.faces.begin(), cat.faces.end(),
            [](const FaceName& a, const FaceName& b) { return less_nocase(a.name, b.name); });
  return cat;
}

// Built on the first call and kept until exit. References and pointers into it stay good because
// nothing alters it after it is built.
Catalogue& catalogue() {
  static Catalogue cat = build_catalogue();
  return cat;
}

// A null or empty name matches nothing, which sends realise_uncached to a fallback family. The
// result points into the catalogue and must not be freed.
const FaceName* find_face(const char* name) {
  if (!name || !*name) return nullptr;
  for (const FaceName& f : catalogue().faces) {
    if (pcp1252_equal_nocase(f.name, name)) return &f;
  }
  return nullptr;
}

// ---- Realised fonts ----

struct Glyph {
  // These two flags record that the work was tried, not that it succeeded. A glyph that fails to
  // load keeps its zero advance and empty bitmap and is not tried again.
  bool measured = false;
  bool rendered = false;
  int32_t advance = 0;
  // The box the glyph's pixels can cover, from its outline (before it is
  // drawn): left and right from the pen position, top and bottom above the
  // baseline.
  int32_t box_left = 0, box_right = 0, box_top = 0, box_bottom = 0;
  int32_t left = 0;  // from the pen position to the first column
  int32_t top = 0;   // from the baseline up to the first row
  int32_t width = 0;
  int32_t rows = 0;
  int32_t pitch = 0;           // bytes a row
  std::vector<uint8_t> bits;   // one bit a pixel, most significant first
};

// One font at one size, owned by the map in FreeType and reached elsewhere through plain pointers.
// Glyphs are indexed by Windows-1252 byte and filled in on demand by glyph_metrics and
// glyph_pixels.
struct Realised {
  FT_Face face = nullptr;  // none for the built-in test face
  bool builtin = false;
  std::string face_name;  // Windows-1252, the name it reports
  bool embolden = false;
  bool slant = false;
  PTextMetrics metrics{};
  bool has_outline = false;
  PTextOutlineMetrics outline{};
  int32_t underline_pos = 0;  // top of the line, pixels below the baseline
  int32_t underline_size = 1;
  int32_t strike_pos = 0;  // top of the line, pixels above the baseline
  int32_t strike_size = 1;
  std::array<Glyph, 256> glyphs;
};

struct FreeType {
  FT_Library library = nullptr;
  std::map<std::string, std::unique_ptr<Realised>> fonts;
  // Faces are closed before the library, because FT_Done_FreeType also destroys the faces still
  // open and closing one afterwards would touch freed memory.
  ~FreeType() {
    for (auto& [key, r] : fonts) {
      if (r->face) FT_Done_Face(r->face);
    }
    fonts.clear();
    if (library) FT_Done_FreeType(library);
  }
};

FreeType& freetype() {
  static FreeType ft;
  // After a failed start the library stays null and the next call tries again. Callers must check
  // it; the test face works without it.
  if (!ft.library && FT_Init_FreeType(&ft.library) != 0) ft.library = nullptr;
  return ft;
}

// Unicode of each Windows-1252 byte.
const std::array<uint32_t, 256>& unicode_of() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      std::string u = pcp1252_to_utf8(std::string(1, static_cast<char>(c)));
      const auto* b = reinterpret_cast<const unsigned char*>(u.data());
      uint32_t cp = b[0];
      // Decodes the UTF-8 bytes by hand; one to three bytes are enough for Windows-1252. The euro
      // sign, E2 82 AC, gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC, and C3 A9 gives (3 << 6) |
      // 0x29 = 0xE9.
      if (u.size() == 2) cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
      if (u.size() == 3) cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
      t[static_cast<size_t>(c)] = cp;
    }
    return t;
  }();
  return table;
}

// Turns font design units into pixels, rounding halves away from zero so that a value and its
// negative scale alike. With upem 2048 and ppem 16, 1854 gives (29664 + 1024) / 2048 = 14 and -434
// gives -3. upem must not be zero.
int32_t ptext_scale(int64_t units, int32_t ppem, int32_t upem) {
  int64_t v = units * ppem;
  int64_t half = upem / 2;
  return static_cast<int32_t>(v >= 0 ? (v + half) / upem : -((-v + half) / upem));
}

const HostFont* pick_host_font(const std::string& family, int weight, bool italic) {
  const HostFont* best = nullptr;
  int64_t best_score = 0;
  for (const HostFont& f : catalogue().fonts) {
    if (f.family != family) continue;
    // The factors rank the criteria: one percent of width outweighs a wrong slant, and a wrong
    // slant outweighs any weight difference, which is at most 900. Asked for upright 700, a
    // regular 400 scores 300 and a bold italic 5000, so the regular wins and is emboldened later.
    int64_t score = static_cast<int64_t>(std::abs(f.width - 100)) * 10000 + (f.italic != italic ? 5000 : 0) +
                    std::abs(f.weight - weight);
    if (!best || score < best_score) {
      best = &f;
      best_score = score;
    }
  }
  return best;
}

const FaceName* face_for(const PgdiFont& d) {
  if (const FaceName* f = find_face(d.face)) return f;
  return nullptr;
}

std::string fallback_family(const PgdiFont& d) {
  const Catalogue& cat = catalogue();
  // The high four bits hold the family code and the low two the pitch. A request for fixed pitch
  // is met first, whatever family code comes with it.
  uint8_t family = d.pitch_and_family & 0xF0;
  if ((d.pitch_and_family & 0x03) == PTEXT_FIXED_PITCH || family == PTEXT_FF_MODERN) return cat.mono;
  if (family == PTEXT_FF_ROMAN) return cat.serif;
  return cat.sans;
}

std::string fallback_name(const std::string& host_family) {
  for (const FaceName& f : catalogue().faces) {
    if (f.host_family == host_family && f.name == pcp1252_from_utf8(host_family)) return f.name;
  }
  return pcp1252_from_utf8(host_family);
}

// The pixel size for a font height: a negative height is the ppem; a
// positive one the cell height; 0 asks for a cell height of 16.
int32_t ppem_for(FT_Face face, int32_t height) {
  // The upper bound keeps absurd heights from asking FreeType for enormous glyphs, and the lower
  // one keeps the size at one pixel or more.
  if (height < 0) return std::clamp(-height, 1, 16384);
  int32_t cell = height == 0 ? 16 : std::min(height, 16384);
  const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // The cell is the ascent plus descent that measure reports, so the OS/2 values are preferred
  // here as there. FT_Get_Sfnt_Table gives null for a font without that table, and the face's own
  // values then serve.
  int32_t units = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
  if (units <= 0 || face->units_per_EM == 0) return cell;
  // Solves for the ppem whose scaled ascent and descent fill the cell. For a cell of 16, upem 2048
  // and 1854 + 434 = 2288 units, (32768 + 1144) / 2288 gives 14; at that size measure gets 13 + 3
  // = 16 again.
  int64_t ppem = (static_cast<int64_t>(cell) * face->units_per_EM + units / 2) / units;
  return static_cast<int32_t>(std::clamp<int64_t>(ppem, 1, 16384));
}

uint8_t family_code_of(FT_Face face, bool mono, const std::string& family) {
  if (mono) return PTEXT_FF_MODERN;
  const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // The font's own PANOSE classification is preferred to its name. Where the first byte has no
  // case here, or is 2 with a second byte below 2, the name decides.
  if (os2 && os2->panose[0] == 3) return PTEXT_FF_SCRIPT;
  if (os2 && os2->panose[0] == 4) return PTEXT_FF_DECORATIVE;
  if (os2 && os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10) return PTEXT_FF_ROMAN;
  if (os2 && os2->panose[0] == 2 && os2->panose[1] >= 11) return PTEXT_FF_SWISS;
  return family_code_by_name(family, false);
}

// Needs a face whose size is already selected, and r->embolden already set, since it reads both.
// ppem must be the size really selected, which for a bitmap font can differ from the one asked
// for.
void measure(Realised* r, const HostFont& host, int32_t ppem, int32_t weight, const PgdiFont& d) {
  FT_Face face = r->face;
  PTextMetrics& m = r->metrics;
  const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const int32_t upem = face->units_per_EM;
  bool scalable = FT_IS_SCALABLE(face) && upem > 0;
  if (scalable && os2) {
    // Ascent and descent are rounded separately and height is their sum, so the three agree to the
    // pixel and ptext_out can lay out the text box from them.
    m.ascent = ptext_scale(os2->usWinAscent, ppem, upem);
    m.descent = ptext_scale(os2->usWinDescent, ppem, upem);
    m.ave_char_width = ptext_scale(os2->xAvgCharWidth, ppem, upem);
  } else {
    // FreeType gives these in 26.6 fixed point, 64 to a pixel; adding 32 before the shift rounds
    // to nearest, so 800 (12.5 pixels) becomes 13. The descender is negative below the baseline,
    // hence the change of sign.
    m.ascent = static_cast<int32_t>((face->size->metrics.ascender + 32) >> 6);
    m.descent = static_cast<int32_t>((-face->size->metrics.descender + 32) >> 6);
    m.ave_char_width = static_cast<int32_t>((face->size->metrics.max_advance + 32) >> 6) / 2;
  }
  m.height = m.ascent + m.descent;
  m.internal_leading = std::max(0, m.height - ppem);
  m.external_leading = 0;
  if (scalable && os2 && hhea) {
    // The line gap less whatever the OS/2 cell already adds over the hhea one, so that space is
    // not counted twice. The hhea descender is negative, so subtracting it adds its depth. A
    // negative result becomes 0 below.
    int64_t gap = static_cast<int64_t>(hhea->Line_Gap) -
                  ((os2->usWinAscent + os2->usWinDescent) - (hhea->Ascender - hhea->Descender));
    m.external_leading = std::max(0, ptext_scale(gap, ppem, upem));
  }
  m.max_char_width = scalable ? ptext_scale(face->max_advance_width, ppem, upem)
                              : static_cast<int32_t>((face->size->metrics.max_advance + 32) >> 6);
  if (r->embolden) {
    // Matches the extra pixel that glyph_metrics adds to each emboldened advance; the two must
    // change together.
    m.ave_char_width += 1;
    m.max_char_width += 1;
  }
  // Without synthetic bold the file's own weight is reported, not the one asked for: a request for
  // 500 met by a 400 file answers 400. A request for 600 drawn by emboldening that file answers
  // 700.
  m.weight = r->embolden ? std::max(weight, 700) : host.weight;
  m.overhang = 0;
  m.italic = d.italic ? 1 : 0;
  m.underlined = d.underline ? 1 : 0;
  m.struck_out = d.strike_out ? 1 : 0;
  uint8_t pitch = host.mono ? 0 : PTEXT_TMPF_VARIABLE_PITCH;
  if (scalable && host.outline) pitch |= PTEXT_TMPF_VECTOR | PTEXT_TMPF_OUTLINE;
  m.pitch_and_family = static_cast<uint8_t>(pitch | family_code_of(face, host.mono, host.family));
  m.charset = PTEXT_ANSI_CHARSET;

  r->has_outline = scalable && host.outline;
  if (r->has_outline) {
    PTextOutlineMetrics& o = r->outline;
    std::string family = face->family_name ? face->family_name : "";
    std::string style = face->style_name ? face->style_name : "";
    // The size grows with the names, as a record that carries them would.
    o.size = static_cast<int32_t>(232 + 2 * family.size() + style.size() + 4);
    // The order is left, top, right, bottom with y upwards, so yMax comes before yMin.
    o.font_box = {ptext_scale(face->bbox.xMin, ppem, upem), ptext_scale(face->bbox.yMax, ppem, upem),
                  ptext_scale(face->bbox.xMax, ppem, upem), ptext_scale(face->bbox.yMin, ppem, upem)};
    o.mac_ascent = ptext_scale(hhea ? hhea->Ascender : face->ascender, ppem, upem);
    o.mac_descent = ptext_scale(hhea ? hhea->Descender : face->descender, ppem, upem);
    o.mac_line_gap = ptext_scale(hhea ? hhea->Line_Gap : 0, ppem, upem);
    o.em_square = upem;
  }
  int32_t line = scalable ? std::max(1, ptext_scale(face->underline_thickness, ppem, upem)) : 1;
  r->underline_size = line;
  // FreeType gives the middle of the underline, negative below the baseline; the sign is turned
  // and half the thickness taken off to get its top. A scaled position of -3 and a thickness of 2
  // give 3 - 1 = 2.
  r->underline_pos = scalable ? std::max(1, -ptext_scale(face->underline_position, ppem, upem) - line / 2) : 1;
  // Moves the line up until it ends within the descent, so that it stays inside the text box. With
  // a descent of 3 and a thickness of 2, a position of 2 becomes 1. A line thicker than the
  // descent starts at the baseline.
  if (r->underline_pos + line > m.descent) r->underline_pos = std::max(0, m.descent - line);
  r->strike_size = os2 && scalable ? std::max(1, ptext_scale(os2->yStrikeoutSize, ppem, upem)) : line;
  r->strike_pos = os2 && scalable ? ptext_scale(os2->yStrikeoutPosition, ppem, upem) : m.ascent / 3;
}

// ---- The built-in test face ----
//
// Its measurements are whole-number functions of the ppem p (the negative
// font height; a positive height h asks for the cell height, p = 4h / 5
// rounded, at least 1; height 0 is cell height 16): ascent p, descent p / 4,
// external leading p / 8, every character p / 2 wide (at least 1) whatever
// the weight. A character above 32 draws as a solid box over its advance
// less the last column, from the baseline up to the ascent; blanks, tabs
// and control characters draw nothing.

int32_t test_ppem(int32_t height) {
  if (height < 0) return std::clamp(-height, 1, 16384);
  const int32_t cell = height == 0 ? 16 : std::min(height, 16384);
  // The default cell of 16 gives (64 + 2) / 5 = 13, hence ascent 13 and descent 3, which add up to
  // 16 again.
  return std::max(1, (cell * 4 + 2) / 5);
}

Realised* realise_test_face(FreeType& ft, const FaceName& named, const PgdiFont& d) {
  const int32_t p = test_ppem(d.height);
  const int32_t weight = d.weight <= 0 ? 400 : std::clamp(d.weight, 1, 1000);
  // The leading newline keeps these keys apart from those of realise_uncached, which start with a
  // face name. The key holds the ppem and not the height, so heights of 16 and -13 share one font.
  std::string key = "\ntest\n" + std::to_string(p) + '\n' + std::to_string(weight) + '\n' + (d.italic ? "i" : "r") +
                    (d.underline ? "u" : "") + (d.strike_out ? "s" : "");
  auto it = ft.fonts.find(key);
  if (it != ft.fonts.end()) return it->second.get();
  auto r = std::make_unique<Realised>();
  r->builtin = true;
  r->face_name = named.name;
  PTextMetrics& m = r->metrics;
  m.ascent = p;
  m.descent = p / 4;
  m.height = m.ascent + m.descent;
  m.internal_leading = m.height - p;
  m.external_leading = p / 8;
  m.ave_char_width = std::max(1, p / 2);
  m.max_char_width = m.ave_char_width;
  m.weight = weight;
  m.italic = d.italic ? 1 : 0;
  m.underlined = d.underline ? 1 : 0;
  m.struck_out = d.strike_out ? 1 : 0;
  m.pitch_and_family = PTEXT_TMPF_VECTOR | PTEXT_TMPF_OUTLINE | PTEXT_FF_MODERN;
  m.charset = PTEXT_ANSI_CHARSET;
  r->has_outline = true;
  PTextOutlineMetrics& o = r->outline;
  o.size = 232 + 2 * static_cast<int32_t>(named.name.size()) + 4;
  o.font_box = {0, m.ascent, m.ave_char_width, -m.descent};
  o.mac_ascent = m.ascent;
  o.mac_descent = -m.descent;
  o.mac_line_gap = m.external_leading;
  o.em_square = 2048;
  r->underline_size = 1;
  // One pixel below the baseline, but at the baseline itself when the descent is 1 or 0, that is
  // for p below 8.
  r->underline_pos = std::max(0, std::min(1, m.descent - 1));
  r->strike_size = 1;
  r->strike_pos = p / 3;
  // The pointer is taken before ownership moves into the map. The object stays at the same
  // address, since the map holds a unique_ptr to it.
  Realised* out = r.get();
  ft.fonts.emplace(key, std::move(r));
  return out;
}

// The advance and box of a character of the test face (measuring never
// makes its pixels).
void test_glyph(const Realised* r, unsigned char c, Glyph* g) {
  const PTextMetrics& m = r->metrics;
  g->advance = m.ave_char_width;
  if (c <= 32) return;
  g->box_left = 0;
  g->box_right = std::max(0, g->advance - 1);
  g->box_top = m.ascent;
  g->box_bottom = 0;
}

// Its pixels: the solid box.
void test_glyph_pixels(const Realised* r, unsigned char c, Glyph* g) {
  if (c <= 32) return;
  g->width = std::max(0, g->advance - 1);
  g->rows = r->metrics.ascent;
  g->left = 0;
  g->top = r->metrics.ascent;
  // Rows are padded to whole bytes: a box 5 pixels wide takes one byte, 0xF8, and one 9 wide takes
  // two, its last pixel being 0x80 of the second.
  g->pitch = (g->width + 7) / 8;
  g->bits.assign(static_cast<size_t>(g->pitch) * static_cast<size_t>(g->rows), 0);
  for (int32_t y = 0; y < g->rows; ++y) {
    uint8_t* row = g->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(g->pitch);
    for (int32_t x = 0; x < g->width; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  }
}

Realised* realise_uncached(const PgdiFont& d);

// Text is measured and drawn with one font many times in a row: the last
// description and its realised font are kept, so that such calls skip
// building the catalogue key. Realised fonts live until the program ends,
// so the kept pointer never dangles.
Realised* realise(const PgdiFont& d) {
  // memcmp looks at every byte, so padding would make equal descriptions differ at random. Bytes
  // after the face name's terminator are compared too, but a difference there just costs a lookup
  // by key in realise_uncached.
  static_assert(sizeof(PgdiFont) == 5 * sizeof(int32_t) + 8 + sizeof(PgdiFont::face), "PgdiFont has no padding");
  static PgdiFont last_description;
  static Realised* last_realised = nullptr;
  if (last_realised && std::memcmp(&last_description, &d, sizeof d) == 0) return last_realised;
  Realised* r = realise_uncached(d);
  // A failure is not remembered, so the next call tries again.
  if (r) {
    last_description = d;
    last_realised = r;
  }
  return r;
}

Realised* realise_uncached(const PgdiFont& d) {
  FreeType& ft = freetype();
  const FaceName* named = face_for(d);
  // Comes before the library check, so the test face works even when FreeType cannot start or no
  // font is installed.
  if (named && named->builtin) return realise_test_face(ft, *named, d);
  if (!ft.library) return nullptr;
  std::string family = named ? named->host_family : fallback_family(d);
  if (family.empty()) return nullptr;
  int32_t weight = d.weight <= 0 ? 400 : std::clamp(d.weight, 1, 1000);
  bool italic = d.italic != 0;
  // The asked face is in the key: faces drawn in one installed family
  // still answer their own names.
  std::string face_name = named ? named->name : fallback_name(family);
  // Underline and strike-out belong in the key because the stored metrics carry them and ptext_out
  // draws from those. The newlines keep neighbouring fields from running together.
  std::string key = face_name + '\n' + family + '\n' + std::to_string(d.height) + '\n' + std::to_string(weight) + '\n' +
                    (italic ? "i" : "r") + (d.underline ? "u" : "") + (d.strike_out ? "s" : "");
  auto it = ft.fonts.find(key);
  if (it != ft.fonts.end()) return it->second.get();

  const HostFont* host = pick_host_font(family, weight, italic);
  if (!host) return nullptr;
  auto r = std::make_unique<Realised>();
  // When the file cannot be opened nothing enters the map, and the half-made object is released by
  // its unique_ptr.
  if (FT_New_Face(ft.library, host->file.c_str(), host->index, &r->face) != 0) return nullptr;
  FT_Select_Charmap(r->face, FT_ENCODING_UNICODE);
  // Needs the open face, whose tables relate cell height to em size, and must come before the size
  // is selected.
  int32_t ppem = ppem_for(r->face, d.height);
  if (FT_IS_SCALABLE(r->face)) {
    FT_Set_Pixel_Sizes(r->face, 0, static_cast<FT_UInt>(ppem));
  } else if (r->face->num_fixed_sizes > 0) {
    // A bitmap font has just its fixed sizes, so the nearest in height is taken, the earlier one
    // on a tie: with 10, 13 and 16 on offer, 14 gets 13. ppem then becomes that height, so that
    // measure describes what will be drawn.
    int best = 0;
    for (int i = 1; i < r->face->num_fixed_sizes; ++i) {
      if (std::abs(r->face->available_sizes[i].height - ppem) < std::abs(r->face->available_sizes[best].height - ppem))
        best = i;
    }
    FT_Select_Size(r->face, best);
    ppem = r->face->available_sizes[best].height;
  }
  // Bold is imitated when 600 or more is asked for and the chosen file is lighter than that. A 600
  // file asked for 900 is drawn as it is.
  r->embolden = weight >= 600 && host->weight < 600;
  r->slant = italic && !host->italic;
  r->face_name = face_name;
  measure(r.get(), *host, ppem, weight, d);
  Realised* out = r.get();
  ft.fonts.emplace(key, std::move(r));
  return out;
}

// Loads the glyph's outline with the synthetic bold and slant applied.
bool load_glyph(Realised* r, unsigned char c) {
  FT_Face face = r->face;
  // The result lies in the face's single glyph slot and is overwritten by the next load, so
  // callers must read it first. The mono target selects hinting suited to the one-bit rendering in
  // glyph_pixels.
  if (FT_Load_Char(face, unicode_of()[c], FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // 64 is one pixel in 26.6 units, the same pixel that glyph_metrics adds to the advance.
    if (r->embolden) FT_Outline_Embolden(&slot->outline, 64);
    if (r->slant) {
      // 0x366A / 0x10000 is about 0.2126, so a point 10 pixels above the baseline moves about 2
      // pixels to the right while the baseline stays put. The advance is left alone.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  return true;
}

// The advance and box of a glyph; measuring never renders.
const Glyph& glyph_metrics(Realised* r, unsigned char c) {
  Glyph& g = r->glyphs[c];
  if (g.measured) return g;
  g.measured = true;
  if (r->builtin) {
    test_glyph(r, c, &g);
    return g;
  }
  if (!load_glyph(r, c)) return g;
  FT_GlyphSlot slot = r->face->glyph;
  g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6) + (r->embolden ? 1 : 0);
  FT_BBox box{};
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Get_CBox(&slot->outline, &box);
  } else {
    // The slot already holds a bitmap, placed in whole pixels; these are brought to 26.6 units so
    // that the rounding below serves both cases.
    box.xMin = slot->bitmap_left * 64;
    box.xMax = (slot->bitmap_left + static_cast<FT_Pos>(slot->bitmap.width)) * 64;
    box.yMax = slot->bitmap_top * 64;
    box.yMin = (slot->bitmap_top - static_cast<FT_Pos>(slot->bitmap.rows)) * 64;
  }
  // Rounded outwards with a pixel to spare on each side, because ptext_out skips a glyph whose box
  // misses the visible area and must not lose pixels by it. An xMin of 70 gives 1 - 1 = 0 and an
  // xMax of 400 gives 7 + 1 = 8.
  g.box_left = static_cast<int32_t>((box.xMin >> 6) - 1);
  g.box_right = static_cast<int32_t>(((box.xMax + 63) >> 6) + 1);
  g.box_top = static_cast<int32_t>(((box.yMax + 63) >> 6) + 1);
  g.box_bottom = static_cast<int32_t>((box.yMin >> 6) - 1);
  return g;
}

// The glyph's pixels, rendered on first use.
const Glyph& glyph_pixels(Realised* r, unsigned char c) {
  // Must come first: test_glyph_pixels takes its width from the advance, and ptext_out moves the
  // pen by the advance of the glyph returned here.
  glyph_metrics(r, c);
  Glyph& g = r->glyphs[c];
  if (g.rendered) return g;
  g.rendered = true;
  if (r->builtin) {
    test_glyph_pixels(r, c, &g);
    return g;
  }
  if (!load_glyph(r, c)) return g;
  FT_GlyphSlot slot = r->face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
  const FT_Bitmap& b = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int32_t>(b.width);
  g.rows = static_cast<int32_t>(b.rows);
  g.pitch = (g.width + 7) / 8;
  g.bits.assign(static_cast<size_t>(g.pitch) * static_cast<size_t>(g.rows), 0);
  for (int32_t y = 0; y < g.rows; ++y) {
    // FreeType's rows may be padded beyond the bytes they need, so the source steps by its own
    // pitch while the copy is packed to g.pitch.
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* out = g.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(g.pitch);
    if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
      std::memcpy(out, row, static_cast<size_t>(g.pitch));
    } else {
      for (int32_t x = 0; x < g.width; ++x) {
        // Other pixel modes are read as a byte a pixel and cut at half intensity, since the stored
        // glyph has one bit a pixel.
        if (row[x] >= 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
      }
    }
  }
  return g;
}

// A negative length means the text ends at its NUL. Otherwise the length is taken as given, NUL
// bytes included, so the caller must have that many bytes. Null text counts as empty whatever the
// length.
size_t text_length(const char* text, int32_t length) {
  if (!text) return 0;
  if (length >= 0) return static_cast<size_t>(length);
  return std::strlen(text);
}

// Summed in 64 bits so that very long text cannot overflow; callers clamp the result. Each glyph
// is measured once and then read from the cache.
int64_t text_width(Realised* r, const char* text, size_t n) {
  int64_t w = 0;
  for (size_t i = 0; i < n; ++i) w += glyph_metrics(r, static_cast<unsigned char>(text[i])).advance;
  return w + r->metrics.overhang;
}

PgdiFont stock_description(PTextStock which) {
  PgdiFont d;
  switch (which) {
    case PTextStock::kSystem:
      d.height = 16;
      d.weight = 700;
      d.pitch_and_family = PTEXT_VARIABLE_PITCH | PTEXT_FF_SWISS;
      std::strcpy(d.face, "System");
      break;
    case PTextStock::kMenu:
    case PTextStock::kDialog:
      d.height = -11;
      d.weight = 400;
      d.pitch_and_family = PTEXT_VARIABLE_PITCH | PTEXT_FF_SWISS;
      std::strcpy(d.face, "MS Sans Serif");
      break;
  }
  return d;
}

Realised* realise_id(GdiId font) {
  const PgdiFont* d = pgdi_font(font);
  return d ? realise(*d) : nullptr;
}

Realised* dc_font(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return nullptr;
  // A DC with no font selected uses the system font, the same rule as in ptext_get_font and
  // dc_device_font.
  return realise_id(d->font ? d->font : ptext_stock_font(PTextStock::kSystem));
}

// A height or width of logical units in device units under the DC's
// scaling mapping, rounded, its sign kept (a font's sign chooses between
// em and cell height) and never 0 for a nonzero one.
int32_t ptext_scale_extent(int32_t units, int32_t viewport, int32_t window) {
  if (units == 0 || window == 0) return units;
  // Works in 64-bit magnitudes, so a flipped axis does not alter the sign and the product cannot
  // overflow. A height of -12 with viewport 600 and window 96 gives (7200 + 48) / 96 = 75,
  // returned as -75.
  const int64_t magnitude = (std::abs(int64_t{units}) * std::abs(int64_t{viewport}) + std::abs(int64_t{window}) / 2) /
                            std::abs(int64_t{window});
  const int32_t scaled = static_cast<int32_t>(std::clamp<int64_t>(magnitude, 1, 16384));
  return units < 0 ? -scaled : scaled;
}

// The font that draws on the device: under a scaling mapping mode the
// font's height and width are logical units, so the glyphs are realised at
// their size in device pixels (a map drawn on a printer page in screen
// units gets titles at the page's resolution); otherwise the DC's font.
Realised* dc_device_font(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return nullptr;
  if (d->map_mode != PDC_MM_ANISOTROPIC && d->map_mode != PDC_MM_ISOTROPIC) return dc_font(dc);
  const PgdiFont* f = pgdi_font(d->font ? d->font : ptext_stock_font(PTextStock::kSystem));
  if (!f) return nullptr;
  PgdiFont scaled = *f;
  // A height of 0 stands for a cell of 16 logical units. It is replaced before scaling because 0
  // would pass through unscaled and then mean 16 device pixels.
  scaled.height = ptext_scale_extent(f->height == 0 ? 16 : f->height, d->viewport_ext.y, d->window_ext.y);
  scaled.width = ptext_scale_extent(f->width, d->viewport_ext.x, d->window_ext.x);
  return realise(scaled);
}

// Right and bottom edges are exclusive, and a rectangle that misses the box gives an empty loop.
// Nothing here checks against the surface, so the visible rectangles must lie within it.
void fill_rect(PgdiBitmap& surface, const std::vector<PRect>& visible, const PRect& box, uint32_t pixel) {
  for (const PRect& v : visible) {
    int32_t x0 = std::max(v.left, box.left), x1 = std::min(v.right, box.right);
    int32_t y0 = std::max(v.top, box.top), y1 = std::min(v.bottom, box.bottom);
    for (int32_t y = y0; y < y1; ++y) {
      uint32_t* row = surface.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(surface.width);
      for (int32_t x = x0; x < x1; ++x) row[x] = pixel;
    }
  }
}

// Half the int32_t range is used so that the difference of two clamped coordinates still fits in
// 32 bits.
int32_t ptext_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

}  // namespace

GdiId ptext_create_font(const PgdiFont& description) {
  auto font = std::make_unique<PgdiFont>(description);
  // Ensures a terminator, so that later reads of the name stop within the array even if the caller
  // filled it completely.
  font->face[sizeof(font->face) - 1] = '\0';
  return pgdi_add_font(std::move(font), false);
}

GdiId ptext_stock_font(PTextStock which) {
  // An id of 0 means not yet created. The enumerator is the index, so a new stock font needs a
  // larger array as well as a case in stock_description.
  static std::array<GdiId, 3> stock{};
  GdiId& id = stock[static_cast<size_t>(which)];
  if (!id) id = pgdi_add_font(std::make_unique<PgdiFont>(stock_description(which)), true);
  return id;
}

GdiId ptext_select_font(GdiId dc, GdiId font) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d || !pgdi_font(font)) return 0;
  // A DC that never had a font selected reports the system font, so that a caller can put the
  // returned font back; 0 is kept for failure.
  GdiId previous = d->font ? d->font : ptext_stock_font(PTextStock::kSystem);
  d->font = font;
  return previous;
}

GdiId ptext_get_font(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return 0;
  return d->font ? d->font : ptext_stock_font(PTextStock::kSystem);
}

int32_t ptext_set_align(GdiId dc, int32_t align) {
  PgdiDc* d = pgdi_dc(dc);
  if (!d) return -1;
  int32_t previous = d->text_align;
  d->text_align = align;
  return previous;
}

int32_t ptext_get_align(GdiId dc) {
  PgdiDc* d = pgdi_dc(dc);
  return d ? d->text_align : -1;
}

bool ptext_get_metrics(GdiId dc, PTextMetrics* out) {
  Realised* r = dc_font(dc);
  if (!r) return false;
  if (out) *out = r->metrics;
  return true;
}

bool ptext_get_outline_metrics(GdiId dc, PTextOutlineMetrics* out) {
  Realised* r = dc_font(dc);
  if (!r || !r->has_outline) return false;
  if (out) *out = r->outline;
  return true;
}

int32_t ptext_get_face_name(GdiId dc, char* buffer, int32_t size) {
  Realised* r = dc_font(dc);
  std::string name = r ? r->face_name : std::string();
  // Without a buffer the full length is returned, without the terminator, so a caller can size
  // one. With a buffer the name is cut to fit and the count copied is returned: "Arial" into 4
  // bytes gives "Ari" and 3.
  if (!buffer || size <= 0) return static_cast<int32_t>(name.size());
  size_t n = std::min(name.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

bool ptext_get_extent(GdiId dc, const char* text, int32_t length, int32_t* width, int32_t* height) {
  // Measures with the DC's own font, so the extent is in logical units; ptext_out uses
  // dc_device_font instead and places glyphs in device pixels.
  Realised* r = dc_font(dc);
  if (!r) return false;
  if (width) *width = ptext_clamp32(text_width(r, text, text_length(text, length)));
  if (height) *height = r->metrics.height;
  return true;
}

bool ptext_out(GdiId dc, int32_t x, int32_t y, const char* text, int32_t length) {
  PgdiDc* d = pgdi_dc(dc);
  PgdiBitmap* surface = pdc_surface(dc);
  Realised* r = dc_device_font(dc);
  if (!d || !surface || !r) return false;
  const size_t n = text_length(text, length);
  PPoint at{x, y};
  pdc_lp_to_dp(dc, &at, 1);
  const int64_t width = text_width(r, text, n);
  const PTextMetrics& m = r->metrics;
  int64_t left = at.x;
  // All the bits of the centre value are compared, and before right is tested, so the two stay
  // apart even if their values share a bit. The baseline and bottom tests below work the same way.
  if ((d->text_align & PTEXT_TA_CENTER) == PTEXT_TA_CENTER) {
    left -= width / 2;
  } else if (d->text_align & PTEXT_TA_RIGHT) {
    left -= width;
  }
  // By default y is the top of the text cell, so the baseline lies one ascent below it.
  int64_t baseline = int64_t{at.y} + m.ascent;
  if ((d->text_align & PTEXT_TA_BASELINE) == PTEXT_TA_BASELINE) {
    baseline = at.y;
  } else if (d->text_align & PTEXT_TA_BOTTOM) {
    baseline = int64_t{at.y} - m.descent;
  }
  const std::vector<PRect> visible = pdc_visible_rects(*d, *surface);
  const PRect box{ptext_clamp32(left), ptext_clamp32(baseline - m.ascent), ptext_clamp32(left + width), ptext_clamp32(baseline + m.descent)};
  // The whole background is painted before the first glyph; filling per character would wipe out
  // parts of a neighbour that reach over its edge.
  if (d->bk_mode == PDC_OPAQUE) {
    fill_rect(*surface, visible, box, ppal_color_to_pixel(*d, *surface, d->bk_color, false));
  }
  const uint32_t ink = ppal_color_to_pixel(*d, *surface, d->text_color, false);
  int64_t pen = left;
  // Stops once the pen is beyond the range that ptext_clamp32 can express, where nothing more
  // could be drawn.
  for (size_t i = 0; i < n && pen < INT32_MAX / 2; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const Glyph& gm = glyph_metrics(r, c);
    // Glyphs that cannot touch what is visible are not rendered.
    const PRect reach{ptext_clamp32(pen + gm.box_left), ptext_clamp32(baseline - gm.box_top), ptext_clamp32(pen + gm.box_right),
                      ptext_clamp32(baseline - gm.box_bottom)};
    bool seen = false;
    for (const PRect& v : visible) {
      seen = seen || (reach.left < v.right && v.left < reach.right && reach.top < v.bottom && v.top < reach.bottom);
    }
    if (!seen) {
      // The pen still moves past a skipped glyph, or those after it would be drawn too far left.
      pen += gm.advance;
      continue;
    }
    const Glyph& g = glyph_pixels(r, c);
    const int64_t gx = pen + g.left;
    const int64_t gy = baseline - g.top;
    for (const PRect& v : visible) {
      // Clips the glyph to this rectangle once, so the inner loop needs no bounds check and visits
      // just the pixels they share.
      int64_t y0 = std::max<int64_t>(v.top, gy), y1 = std::min<int64_t>(v.bottom, gy + g.rows);
      int64_t x0 = std::max<int64_t>(v.left, gx), x1 = std::min<int64_t>(v.right, gx + g.width);
      for (int64_t py = y0; py < y1; ++py) {
        uint32_t* row = surface->pixels.data() + static_cast<size_t>(py) * static_cast<size_t>(surface->width);
        const uint8_t* bits = g.bits.data() + static_cast<size_t>(py - gy) * static_cast<size_t>(g.pitch);
        for (int64_t px = x0; px < x1; ++px) {
          const int64_t bx = px - gx;
          if (bits[bx >> 3] & (0x80 >> (bx & 7))) row[px] = ink;
        }
      }
    }
    pen += g.advance;
  }
  // Drawn after the glyphs, over the full width of the advances, so that the line also runs
  // unbroken under blanks.
  if (m.underlined) {
    int64_t top = baseline + r->underline_pos;
    fill_rect(*surface, visible, {box.left, ptext_clamp32(top), box.right, ptext_clamp32(top + r->underline_size)}, ink);
  }
  if (m.struck_out) {
    int64_t top = baseline - r->strike_pos;
    fill_rect(*surface, visible, {box.left, ptext_clamp32(top), box.right, ptext_clamp32(top + r->strike_size)}, ink);
  }
  return true;
}

std::vector<PTextFace> ptext_enum_faces() {
  std::vector<PTextFace> out;
  for (const FaceName& f : catalogue().faces) {
    out.push_back({f.name, f.pitch_and_family, PTEXT_ANSI_CHARSET, f.outline});
  }
  return out;
}

bool ptext_find_face(const char* name, PTextFace* out) {
  const FaceName* f = find_face(name);
  if (!f) return false;
  if (out) *out = {f->name, f->pitch_and_family, PTEXT_ANSI_CHARSET, f->outline};
  return true;
}

std::vector<PTextBitmapSize> ptext_bitmap_sizes(const char* name) {
  std::vector<PTextBitmapSize> out;
  const FaceName* f = find_face(name);
  FreeType& ft = freetype();
  // Outline faces, the test face among them, scale to any height and so have no list of sizes: the
  // result is empty.
  if (!f || f->outline || !ft.library) return out;
  for (const HostFont& h : catalogue().fonts) {
    if (h.family != f->host_family) continue;
    // Opened separately from the realised fonts, so that selecting sizes here does not disturb a
    // face that is in use for drawing.
    FT_Face face = nullptr;
    if (FT_New_Face(ft.library, h.file.c_str(), h.index, &face) != 0) continue;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      FT_Select_Size(face, i);
      int32_t ascent = static_cast<int32_t>((face->size->metrics.ascender + 32) >> 6);
      int32_t descent = static_cast<int32_t>((-face->size->metrics.descender + 32) >> 6);
      int32_t height = ascent + descent;
      int32_t ppem = static_cast<int32_t>((face->size->metrics.y_ppem));
      out.push_back({height, std::max(0, height - ppem)});
    }
    FT_Done_Face(face);
    // The first file of the family that opens supplies the sizes; the others are not added.
    break;
  }
  return out;
}

std::string ptext_render_signature(const char* name) {
  const FaceName* f = find_face(name);
  if (f && f->builtin) return "built-in test face 1";
  FreeType& ft = freetype();
  if (!f || !ft.library) return {};
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(ft.library, &major, &minor, &patch);
  std::vector<std::string> files;
  for (const HostFont& h : catalogue().fonts) {
    if (h.family != f->host_family) continue;
    FT_Face face = nullptr;
    if (FT_New_Face(ft.library, h.file.c_str(), h.index, &face) != 0) continue;
    const TT_Header* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    // Names and the revision from the head table go in, but not the file's path, so the same font
    // installed elsewhere gives the same text. A font without that table counts as revision 0.
    files.push_back(std::string(face->family_name ? face->family_name : "") + " " +
                    std::string(face->style_name ? face->style_name : "") + " " +
                    std::to_string(head ? static_cast<long>(head->Font_Revision) : 0L));
    FT_Done_Face(face);
  }
  // Sorted so that the signature does not depend on the order in which fontconfig lists the files.
  std::sort(files.begin(), files.end());
  std::string out = "FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (const std::string& file : files) out += "; " + file;
  return out;
}

PTextBaseUnits ptext_dialog_base_units() { return {6, 13}; }

PTextBaseUnits ptext_font_base_units(GdiId font) {
  // No font, or the stock dialog font, answers the fixed units, so dialog layout does not depend
  // on which face is installed. The same units serve when the font cannot be realised.
  if (font == 0 || font == ptext_stock_font(PTextStock::kDialog)) return ptext_dialog_base_units();
  Realised* r = realise_id(font);
  if (!r) return ptext_dialog_base_units();
  static constexpr char kPtextLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Fifty-two letters divided by 26 give twice the average width, cut to a whole number; adding 1
  // and halving rounds it. A total of 298 gives 11 and then 6, and 280 gives 10 and then 5.
  const int64_t letters = text_width(r, kPtextLetters, sizeof kPtextLetters - 1);
  // Half-units rounded up, as the system rounds the average.
  return {ptext_clamp32((letters / 26 + 1) / 2), r->metrics.height};
}

int32_t ptext_measure_dialog_text(const char* text, int32_t length) {
  // Unlike text_length, a given length is capped at the terminator, so a length larger than the
  // string is harmless here. Null text measures as empty.
  size_t n = text ? std::strlen(text) : 0;
  if (length >= 0) n = std::min(n, static_cast<size_t>(length));
  Realised* r = realise_id(ptext_stock_font(PTextStock::kDialog));
  if (r) return ptext_clamp32(text_width(r, text, n));
  // No face is installed at all: the dialog font's letters average about 5.5
  // pixels.
  return static_cast<int32_t>((n * 11 + 1) / 2);
}
