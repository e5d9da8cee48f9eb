// Font records, fonts made from them, faces, sizes and font settings.
#include "graphics/font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/ini.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/set.h"
#include "graphics/hooks.h"
#include "graphics/txtfname.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "script/fmtnum.h"

namespace {

// Widths of this string are stored in font records and compared by font_refresh and
// font_portability. Changing it would make fonts measured earlier look different.
constexpr const char* kTestString = "MMMMMMMMMMi Veldrin";
constexpr uint16_t kStrFontMapping = 1522;
constexpr uint16_t kStrFontMappingDefaults = 7520;
constexpr uint16_t kStrFonts = 7536;
constexpr uint16_t kStrStandardSizes = 1440;

struct FontKey {
  const char* key;
  const char* def;
};
constexpr FontKey kFontKeys[] = {{"DefaultFont", "System,10"},
                                 {"DefaultButtonFont", "System,10"},
                                 {"CheckFontDifferent", "1"},
                                 {"CheckFontMissing", "1"},
                                 {"AutoReformat", "1"}};

// Turns a missing string into an empty one, so callers can pass the result on without a null
// check.
const char* str(uint16_t id) {
  const char* s = pres_find_string(id);
  return s ? s : "";
}

// Clears the whole buffer first, so fixed-size names carry no stale bytes after the terminator.
// That also means name must not point into out, and size must be at least 1. Longer names are cut
// to size - 1 bytes; null gives an empty name.
void copy_name(char* out, size_t size, const char* name) {
  std::memset(out, 0, size);
  if (name) std::memcpy(out, name, strnlen(name, size - 1));
}

// Saturates where a plain cast would wrap, so an oversized metric keeps its sign.
int16_t i16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

bool is_system_face(const char* face) {
  if (face && face[0] == '@') ++face;
  return pcp1252_equal_nocase(face ? face : "", "System");
}

// A measuring device context over a 1 x 1 surface (the information context
// of the display).
class InfoDc {
 public:
  InfoDc() : dc_(pdc_create_memory(0)) {}
  // The stock font is selected first so that the requested font is no longer in use by the context
  // when it is deleted.
  ~InfoDc() {
    if (dc_) {
      if (font_) {
        ptext_select_font(dc_, ptext_stock_font(PTextStock::kSystem));
        pgdi_delete_object(font_);
      }
      pdc_delete(dc_);
    }
  }
  InfoDc(const InfoDc&) = delete;
  InfoDc& operator=(const InfoDc&) = delete;
  GdiId dc() const { return dc_; }
  // Replaces the selected request.
  bool request(const PgdiFont& d) {
    if (!dc_) return false;
    GdiId f = ptext_create_font(d);
    if (!f) return false;
    // The new font is selected before the old one is deleted. If creation fails, the earlier
    // request stays selected and owned.
    ptext_select_font(dc_, f);
    if (font_) pgdi_delete_object(font_);
    font_ = f;
    return true;
  }

 private:
  GdiId dc_;
  GdiId font_ = 0;
};

PgdiFont request_of(const FontSpec& spec, int32_t height, int32_t weight) {
  PgdiFont d;
  d.height = height;
  d.weight = weight;
  d.charset = spec.charset;
  d.pitch_and_family = spec.pitch_and_family;
  copy_name(d.face, sizeof d.face, spec.face);
  return d;
}

int32_t bold_weight(const char* face) { return is_system_face(face) ? 900 : 700; }

int32_t test_width(GdiId dc) {
  int32_t w = 0;
  return ptext_get_extent(dc, kTestString, -1, &w, nullptr) ? w : 0;
}

// Measures the font record on this platform (fields 20 to 53); false when it
// cannot be measured.
bool font_measure(FontSpec* spec) {
  InfoDc ic;
  // All measuring is done on a copy, so an early return leaves the caller's record as it was.
  FontSpec s = *spec;
  const int32_t requested = s.height;
  if (!ic.request(request_of(s, requested, 400))) return false;
  PTextMetrics m{};
  if (!ptext_get_metrics(ic.dc(), &m)) return false;
  s.cell_height = i16(m.height);
  s.ascent = i16(m.ascent);
  s.descent = i16(m.descent);
  s.internal_leading = i16(m.internal_leading);
  s.external_leading = i16(m.external_leading);
  s.max_width = i16(m.max_char_width);
  s.overhang = i16(m.overhang);
  s.pitch_and_family = m.pitch_and_family;
  s.charset = m.charset;
  PTextOutlineMetrics o{};
  s.has_outline_metrics = 0;
  s.outline = 0;
  s.outline_size = 0;
  s.box_bottom = 0;
  s.outline_ascent = 0;
  s.outline_descent = 0;
  int32_t last_height = requested;
  if (ptext_get_outline_metrics(ic.dc(), &o)) {
    s.outline_size = i16(o.size);
    s.box_bottom = i16(o.font_box.bottom);
    s.outline_ascent = i16(o.mac_ascent);
    s.outline_descent = i16(o.mac_descent);
    s.has_outline_metrics = 1;
    s.outline = 1;
  }
  s.test_width = i16(test_width(ic.dc()));
  // A face without outline metrics at the requested height gets a second try at 36 pixels, where
  // an outline version may answer. The probe overwrites m, and last_height makes the bold width
  // below be measured at 36 pixels too.
  if (!s.has_outline_metrics) {
    last_height = -36;
    if (ic.request(request_of(s, -36, 400)) && ptext_get_metrics(ic.dc(), &m) &&
        (m.pitch_and_family & PTEXT_TMPF_OUTLINE))
      s.outline = 1;
  }
  if (requested >= 0) s.height = i16(-(m.height - m.internal_leading));
  // A cell height given by the caller becomes a negative character height: 16 with an internal
  // leading of 3 is stored as -13. Negative requests are kept unchanged.
  if (s.has_outline_metrics && requested >= 0) {
    // m still holds the first request's metrics.
    s.height = i16(-(s.cell_height - s.internal_leading));
  }
  // Builds the request from the caller's record, not from the copy, whose character set and pitch
  // have been replaced by those of the font found. If it fails, the bold width keeps its old
  // value.
  if (ic.request(request_of(*spec, last_height, bold_weight(spec->face)))) s.test_width_bold = i16(test_width(ic.dc()));
  s.measured = 1;
  // Copies back just the measured block, bytes 20 to 53. Whatever lies before or after it stays as
  // the caller had it.
  std::memcpy(reinterpret_cast<uint8_t*>(spec) + 20, reinterpret_cast<const uint8_t*>(&s) + 20, 34);
  return true;
}

// The height of a font measured on the other platform, searched by its
// line height and test-string width.
void find_other_height(FontSpec* spec, bool installed, bool mapped) {
  // When the face itself is present and is an outline on both sides, the other size can be taken
  // over directly and no search is needed.
  if (!mapped && installed && spec->other_outline && spec->other_size > 0) {
    InfoDc ic;
    PTextMetrics m{};
    if (ic.request(request_of(*spec, -36, 400)) && ptext_get_metrics(ic.dc(), &m) &&
        (m.pitch_and_family & PTEXT_TMPF_OUTLINE)) {
      spec->height = i16(-spec->other_size);
    }
  }
  // Zero means that no height is known yet. A height already in the record is kept, whether it was
  // set above or by the caller.
  if (spec->height != 0) return;
  const int32_t target_line = spec->other_ascent + spec->other_descent + spec->other_leading;
  const int32_t target_width = spec->other_test_width;
  if (target_line <= 0 || target_width <= 0) return;
  const int32_t start = spec->other_size != 0 ? -spec->other_size : -12;
  int32_t height = start;
  int32_t previous = 0;
  InfoDc ic;
  // Walks one pixel at a time towards the target until the error is zero or changes sign. With
  // matching leading, a target width of 120 and a width of 110 at -12, it tries -13; if that gives
  // 121, it returns to -12. Coming from the larger side it stops at the first height below the
  // target, so both directions settle on the smaller size.
  for (int32_t step = 0;; ++step) {
    PTextMetrics m{};
    if (!ic.request(request_of(*spec, height, 400)) || !ptext_get_metrics(ic.dc(), &m)) break;
    const int32_t width = test_width(ic.dc());
    const int32_t wanted_leading = target_line - m.ascent - m.descent;
    int32_t difference = target_width - width;
    // Leading takes over as the error when the width already fits or when the leading is closer to
    // its target than the width is.
    if (wanted_leading != m.external_leading) {
      int32_t leading_error = wanted_leading - m.external_leading;
      if (difference == 0 || std::abs(leading_error) < std::abs(difference)) difference = leading_error;
    }
    if (difference == 0) break;
    if (step > 0) {
      // A search that has not settled after 500 steps is given up, and the starting height is
      // used.
      if (step > 500) {
        height = start;
        break;
      }
      if ((difference < 0) != (previous < 0)) {
        if (previous > 0) height += 1;  // one step back
        break;
      }
    }
    previous = difference;
    if (difference <= 0) {
      // Stops at -1, because 0 would request a default height and positive values mean cell
      // heights.
      if (height >= -1) break;
      height += 1;  // one pixel smaller (heights are negative)
    } else {
      height -= 1;
    }
  }
  spec->height = i16(height);
}

// Leaves exactly one of the two metric bits set. Own metrics win when both are present; with
// neither, a record from the other platform uses the other metrics and the rest use their own.
void normalise_metric_flags(int16_t* flags) {
  bool other = (*flags & FONT_FLAG_OTHER_METRICS) != 0;
  bool own = (*flags & FONT_FLAG_OWN_METRICS) != 0;
  if (!other && !own && (*flags & FONT_FLAG_OTHER_PLATFORM)) other = true;
  if (other && own) other = false;
  *flags = static_cast<int16_t>((*flags & ~(FONT_FLAG_OTHER_METRICS | FONT_FLAG_OWN_METRICS)) |
                                (other ? FONT_FLAG_OTHER_METRICS : FONT_FLAG_OWN_METRICS));
}

void swap16(uint8_t* p) { std::swap(p[0], p[1]); }

// Compares at most 32 bytes, the entry size of the face list in font_enum_faces, and ignores case.
int compare_names(const void* a, const void* b, uint32_t) {
  return pcp1252_compare_nocase_n(static_cast<const char*>(a), static_cast<const char*>(b), 32);
}

// Both values are widened to int before the subtraction, so the difference cannot wrap.
int compare_sizes(uint16_t a, uint16_t b) { return static_cast<int>(a) - static_cast<int>(b); }

// A value for probe is taken as a sign that the section is already set up. Otherwise each missing
// key gets its default, and keys with a value are left alone.
void ensure_font_keys(const char* probe) {
  char value[64];
  ini_get_string(value, sizeof value, str(kStrFonts), probe, "");
  if (value[0]) return;
  for (const FontKey& k : kFontKeys) {
    char existing[64];
    ini_get_string(existing, sizeof existing, str(kStrFonts), k.key, "");
    if (!existing[0]) ini_put_string(str(kStrFonts), k.key, k.def);
  }
}

// Parses "face,points", so "Arial, 9" gives Arial at 9 points. Without a comma the whole text is
// the face; a missing, unreadable or zero size becomes 12.
void spec_from_setting(const char* key, FontSpec* spec) {
  ensure_font_keys(key);
  char value[80];
  const char* def = "System,10";
  ini_get_string(value, sizeof value, str(kStrFonts), key, def);
  std::string text = value[0] ? value : def;
  std::string face = text;
  int32_t points = 12;
  size_t comma = text.find(',');
  if (comma != std::string::npos) {
    face = text.substr(0, comma);
    const char* p = text.c_str() + comma + 1;
    while (*p == ' ' || *p == '\t') ++p;
    points = static_cast<int32_t>(std::strtol(p, nullptr, 10));
    if (points == 0) points = 12;
  }
  font_init_spec(spec);
  font_set_face_and_size(spec, face.c_str(), points);
}

// These bit values are stored in the piece's font checks property, so they must not change. An
// unknown key yields 0, which font_get_check reports as off.
uint32_t check_bit(const char* key) {
  if (pcp1252_equal_nocase(key ? key : "", "CheckFontDifferent")) return 1;
  if (pcp1252_equal_nocase(key ? key : "", "CheckFontMissing")) return 2;
  if (pcp1252_equal_nocase(key ? key : "", "AutoReformat")) return 4;
  return 0;
}

NodeId font_piece_root() { return (static_cast<NodeId>(1) << 16) | 1; }

}  // namespace

// Multiplies by 3/4 with rounding, which is 96 pixels to 72 points: 13 pixels give 10 points. The
// mask keeps 18 bits and drops the sign, so pass a positive height and not a negative font height.
int32_t font_pixels_to_points(int32_t pixels) {
  uint32_t low = static_cast<uint32_t>(pixels) & 0x3FFFF;
  return static_cast<int32_t>((static_cast<uint64_t>(low) * 0xC000 + 0x8000) >> 16);
}

// 87381 / 65536 is close to 4/3, the reverse of font_pixels_to_points: 10 points give 13 pixels.
int32_t font_points_to_pixels(int32_t points) {
  return static_cast<int32_t>((static_cast<int64_t>(points) * 87381 + 0x8000) >> 16);
}

void font_init_spec(FontSpec* spec) { std::memset(spec, 0, sizeof *spec); }

namespace {
// A zero other_size is the mark for "no measurements from the other platform": font_portability
// then returns 2 and font_use_other_metrics refuses to switch.
void forget_other(FontSpec* spec) {
  spec->other_size = 0;
  spec->other_measured = 0;
}
void store_size(FontSpec* spec, int32_t points) {
  // Zero and negative sizes are taken as heights already and stored without conversion.
  if (points <= 0) {
    spec->height = i16(points);
    return;
  }
  // Limiting the points keeps the converted value within 32 bits before it is checked. Heights
  // beyond 16383 pixels are stored as -16384.
  int64_t pixels = font_points_to_pixels(std::min(points, 0x7FFFFF));
  spec->height = pixels > 0x3FFF ? static_cast<int16_t>(-16384) : i16(-pixels);
}
}  // namespace

void font_set_face(FontSpec* spec, const char* name) {
  copy_name(spec->face, sizeof spec->face, name);
  forget_other(spec);
  font_refresh(spec, 0);
}

void font_set_size(FontSpec* spec, int32_t points) {
  store_size(spec, points);
  // This has to precede the refresh. With the other platform flag still set, find_other_height
  // could otherwise replace the new height with the old other_size.
  forget_other(spec);
  font_refresh(spec, 0);
}

// Sets both values before a single refresh, so no measurement is made of the new face at the old
// size.
void font_set_face_and_size(FontSpec* spec, const char* name, int32_t points) {
  copy_name(spec->face, sizeof spec->face, name);
  store_size(spec, points);
  forget_other(spec);
  font_refresh(spec, 0);
}

// Takes a raw height and, unlike font_set_size, keeps the measurements from the other platform.
void font_set_height(FontSpec* spec, int32_t height) {
  spec->height = i16(height);
  font_refresh(spec, 0);
}

void font_set_style(FontSpec* spec, int32_t bits) { spec->style = static_cast<int16_t>(bits); }
int32_t font_get_style(const FontSpec* spec) { return spec->style; }

// Computed from the measured cell, not from the requested height, so it depends on an earlier
// successful font_refresh.
int32_t font_get_point_size(const FontSpec* spec) {
  return font_pixels_to_points(spec->cell_height - spec->internal_leading);
}

void font_get_face(const FontSpec* spec, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // The length is bounded by the field, so a face without a terminator is not read past its end.
  size_t n = strnlen(spec->face, sizeof spec->face);
  n = std::min(n, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, spec->face, n);
  buffer[n] = '\0';
}

int32_t font_get_ascent(const FontSpec* spec) {
  return (spec->flags & FONT_FLAG_OTHER_METRICS) ? spec->other_ascent : spec->ascent;
}
int32_t font_get_descent(const FontSpec* spec) {
  return (spec->flags & FONT_FLAG_OTHER_METRICS) ? spec->other_descent : spec->descent;
}
int32_t font_get_leading(const FontSpec* spec) {
  return (spec->flags & FONT_FLAG_OTHER_METRICS) ? spec->other_leading : spec->external_leading;
}
int32_t font_get_line_height(const FontSpec* spec) {
  return font_get_ascent(spec) + font_get_descent(spec) + font_get_leading(spec);
}

// Switching to the other metrics needs a nonzero other_size; without one it returns 0 and leaves
// the flags unchanged. Switching back to own metrics succeeds in each case.
int32_t font_use_other_metrics(FontSpec* spec, bool on) {
  int16_t f = static_cast<int16_t>(spec->flags & ~(FONT_FLAG_OTHER_METRICS | FONT_FLAG_OWN_METRICS));
  if (on) {
    if (spec->other_size == 0) return 0;
    spec->flags = static_cast<int16_t>(f | FONT_FLAG_OTHER_METRICS);
  } else {
    spec->flags = static_cast<int16_t>(f | FONT_FLAG_OWN_METRICS);
  }
  return 1;
}

// Testing the own bit is enough once font_refresh has run, since normalise_metric_flags leaves one
// of the two bits set.
bool font_uses_other_metrics(const FontSpec* spec) { return (spec->flags & FONT_FLAG_OWN_METRICS) == 0; }

// Brings a record into line with the fonts on this machine: looks the face up, finds a height for
// records from the other platform, measures, then rebuilds the flags from the outcome. The face
// must be set beforehand. An fname_index of 0 means there is no name entry to ask about
// substitution.
void font_refresh(FontSpec* spec, int32_t fname_index) {
  spec->face[sizeof spec->face - 1] = '\0';
  // The old width has to be saved here, because font_measure overwrites it and the comparison
  // below needs both.
  int32_t remembered = spec->test_width;
  PTextFace face{};
  const bool installed = ptext_find_face(spec->face, &face);
  const uint8_t charset = installed ? face.charset : 0;
  const uint8_t pitch = installed ? face.pitch_and_family : 0;
  if (spec->flags & FONT_FLAG_OTHER_PLATFORM) {
    remembered = spec->other_test_width;
    find_other_height(spec, installed, fname_index > 0 && txtfname_is_substituted(fname_index));
  }
  if (font_measure(spec)) {
    // The measurement stored the values of whichever font answered the request. They are replaced
    // by those of the face itself, or by 0 when it is not installed.
    spec->charset = charset;
    spec->pitch_and_family = pitch;
  }
  const bool was_missing = (spec->flags & FONT_FLAG_MISSING) != 0;
  // Only the platform and metric bits survive. The missing and different bits are worked out
  // afresh, and an earlier missing state lives on as FONT_FLAG_WAS_MISSING.
  int16_t flags =
      static_cast<int16_t>(spec->flags & (FONT_FLAG_OTHER_PLATFORM | FONT_FLAG_OTHER_METRICS | FONT_FLAG_OWN_METRICS));
  normalise_metric_flags(&flags);
  if (was_missing) flags |= FONT_FLAG_WAS_MISSING;
  if (!installed) flags |= FONT_FLAG_MISSING;
  // A remembered width of 0 means there is nothing to compare with, so a new record is not
  // reported as different.
  if (remembered > 0 && remembered != spec->test_width) flags |= FONT_FLAG_DIFFERENT;
  spec->flags = flags;
  // For converted pieces the stricter comparison of font_portability can still mark a font whose
  // test width is unchanged.
  if (curpiece_is_converted() != 0 && !(flags & FONT_FLAG_DIFFERENT) && font_portability(spec) == 1) {
    spec->flags = static_cast<int16_t>(spec->flags | FONT_FLAG_DIFFERENT);
  }
}

// Returns 2 when there is nothing to compare, 1 when the font differs between the platforms and 0
// when it matches.
int32_t font_portability(const FontSpec* spec) {
  if (spec->other_size == 0) return 2;
  if (spec->other_test_width != spec->test_width) return 1;
  // Unless both sides are outlines, equal widths are not enough: ascent, descent and leading must
  // also add up to the same line height.
  if (!spec->other_outline || !spec->outline) {
    int32_t own = spec->ascent + spec->descent + spec->external_leading - spec->other_ascent - spec->other_descent;
    return own != spec->other_leading ? 1 : 0;
  }
  // Outline sizes must match exactly, other_size being positive and height negative: 12 goes with
  // -12. Even then a size one below a multiple of four, such as 11, is reported as different.
  if (spec->other_size + spec->height != 0) return 1;
  return (spec->other_size + 1) % 4 == 0 ? 1 : 0;
}

bool font_is_installed(const char* name) { return ptext_find_face(name, nullptr); }

// Probes the face at 36 pixels. A font that cannot be created also counts as a bitmap font.
bool font_is_bitmap(const char* name) {
  InfoDc ic;
  PgdiFont d;
  d.height = -36;
  d.weight = 400;
  copy_name(d.face, sizeof d.face, name);
  return !ic.request(d) || !ptext_get_outline_metrics(ic.dc(), nullptr);
}

void font_from_description(const uint8_t* description, FontSpec* spec) {
  int32_t size = font_get16(description);
  int32_t style = font_get16(description + 2);
  char face[33];
  // The 32-byte name may fill its field without a terminator, hence the extra byte.
  std::memcpy(face, description + 8, 32);
  face[32] = '\0';
  copy_name(spec->face, sizeof spec->face, face);
  store_size(spec, size);
  forget_other(spec);
  // The size in a description is a height, not points, so this undoes the conversion made by
  // store_size. Negative values have already been stored unchanged.
  if (size >= 0) spec->height = i16(size);
  font_refresh(spec, 0);
  font_set_style(spec, style);
}

// Accepts a section whose 4-byte header gives a count and the expected entry size, and whose
// entries fit into size. The product is taken in 64 bits so that a large count cannot wrap past
// the check. Extra bytes at the end are allowed.
ErrorCode font_check_section(const uint8_t* section, int32_t size, int32_t entry_size) {
  if (!section || size < 4) return 5000;
  const int32_t count = font_get16(section);
  if (count < 0 || font_get16(section + 2) != entry_size) return 5000;
  if (4 + static_cast<int64_t>(count) * entry_size > size) return 5000;
  return 0;
}

// An unknown version gives 0, which the record functions treat as a refusal.
int32_t font_record_size(int32_t version) {
  return version == 2 ? FONT_RECORD_SIZE : version == 1 ? FONT_RECORD_V1_SIZE : 0;
}

// Writes version, style and flags as three 16-bit words, then the first 54 bytes of the spec. The
// face name is not stored; font_read_record fetches it by index. The other platform flag is
// cleared in the caller's spec as well as in the record.
int font_write_record(FontSpec* spec, FlexBuffer* buffer) {
  spec->flags = static_cast<int16_t>(spec->flags & ~FONT_FLAG_OTHER_PLATFORM);
  uint8_t r[FONT_RECORD_SIZE];
  font_put16(r, 2);
  font_put16(r + 2, spec->style);
  font_put16(r + 4, spec->flags);
  std::memcpy(r + 6, spec, 54);
  return flexmem_append(buffer, r, FONT_RECORD_SIZE);
}

// Builds the font in a local spec and assigns it at the end, so a rejected record leaves *spec
// untouched.
bool font_read_record(const uint8_t* record, int32_t size, int32_t fname_index, FontSpec* spec) {
  if (!record || size < 2) return false;
  const int32_t version = font_get16(record);
  const int32_t need = font_record_size(version);
  if (need == 0 || size < need) return false;
  FontSpec s;
  font_init_spec(&s);
  s.style = font_get16(record + 2);
  s.flags = font_get16(record + 4);
  auto* bytes = reinterpret_cast<uint8_t*>(&s);
  // Version 1 lacks the two bytes at spec offset 18, so its measured block starts at record byte
  // 24 and not 26. The two copies skip that gap.
  if (version == 1) {
    std::memcpy(bytes, record + 6, 18);
    std::memcpy(bytes + 20, record + 24, 34);
  } else {
    std::memcpy(bytes, record + 6, 54);
  }
  s.reserved18 = 0;
  char name[32] = {};
  // The name must be in place before the refresh, which looks the face up and measures it.
  txtfname_get_name(fname_index, 1, name, sizeof name);
  copy_name(s.face, sizeof s.face, name);
  font_refresh(&s, fname_index);
  *spec = s;
  return true;
}

// Reads the point size straight from the stored bytes, without creating or measuring a font.
int32_t font_record_points(const uint8_t* record, int32_t size) {
  if (!record || size < 2) return 0;
  const int32_t version = font_get16(record);
  const int32_t need = font_record_size(version);
  if (need == 0 || size < need) return 0;
  int16_t flags = font_get16(record + 4);
  normalise_metric_flags(&flags);
  // Translates a spec offset into a record offset: spec offset 30 is byte 34 in version 1 and byte
  // 36 in version 2. The gap in version 1 reads as 0.
  auto field = [&](int32_t spec_offset) {
    int32_t rec = spec_offset < 20 ? 6 + spec_offset : (version == 1 ? 24 : 26) + (spec_offset - 20);
    if (version == 1 && spec_offset >= 18 && spec_offset < 20) return 0;
    return static_cast<int32_t>(font_get16(record + rec));
  };
  // With the other metrics in use, the first word is returned without conversion; otherwise the
  // stored cell height less internal leading is converted from pixels.
  if (flags & FONT_FLAG_OTHER_METRICS) return field(0);
  return font_pixels_to_points(field(30) - field(36));
}

bool font_swap_record(uint8_t* record, int32_t size) {
  if (!record || size < 2) return false;
  // The version must be swapped first, because it decides the record's length. A record refused
  // below therefore comes back with this word already swapped.
  swap16(record);
  const int32_t version = font_get16(record);
  const int32_t need = font_record_size(version);
  if (need == 0 || size < need) return false;
  swap16(record + 2);
  swap16(record + 4);
  // Set after the swap, when the flags can be read as a number. It makes font_refresh treat the
  // measurements as coming from the other platform.
  font_put16(record + 4, font_get16(record + 4) | FONT_FLAG_OTHER_PLATFORM);
  // Spec offsets of the 16-bit words to swap. Bytes at offsets not listed, such as 18 and 42, keep
  // their order.
  static const int32_t kWords[] = {0, 6, 8, 10, 12, 14, 16, 20, 26, 28, 30, 32, 34, 36, 38, 40, 44, 46, 48, 50, 52};
  for (int32_t spec_offset : kWords) {
    int32_t rec = spec_offset < 20 ? 6 + spec_offset : (version == 1 ? 24 : 26) + (spec_offset - 20);
    if (rec + 2 <= need) swap16(record + rec);
  }
  return true;
}

// Overwrites the handle without releasing it, so a font it already owns must go through
// font_release first.
void font_create(const FontSpec* spec, FontHandle* handle) {
  PgdiFont d;
  d.height = spec->height;
  d.weight = (spec->style & FONT_STYLE_BOLD) ? bold_weight(spec->face) : 400;
  d.italic = (spec->style & FONT_STYLE_ITALIC) ? 1 : 0;
  d.underline = (spec->style & FONT_STYLE_UNDERLINE) ? 1 : 0;
  d.charset = spec->charset;
  d.pitch_and_family = spec->pitch_and_family;
  copy_name(d.face, sizeof d.face, spec->face);
  GdiId f = ptext_create_font(d);
  // When creation fails the stock system font stands in, with owned at 0 so that font_release does
  // not delete it.
  handle->font = f ? f : ptext_stock_font(PTextStock::kSystem);
  handle->owned = f ? 1 : 0;
  handle->metrics = {spec->ascent, spec->descent, spec->max_width, spec->external_leading, 0};
}

void font_release(FontHandle* handle) {
  if (!handle) return;
  if (handle->owned && handle->font) pgdi_delete_object(handle->font);
  *handle = {};
}

// The previous font is returned as not owned, so releasing that handle deletes nothing. Alignment
// and background mode are changed too and are not recorded in previous.
void font_select(GdiId dc, const FontHandle* font, FontHandle* previous) {
  GdiId old = ptext_select_font(dc, font->font);
  ptext_set_align(dc, PTEXT_TA_BASELINE);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  if (previous) *previous = {old, 0, {}};
}

// If the context cannot be measured, the metrics are all set to zero. Line height is cell height
// plus external leading.
void font_get_metrics(GdiId dc, FontMetrics* metrics) {
  PTextMetrics m{};
  if (!ptext_get_metrics(dc, &m)) {
    *metrics = {};
    return;
  }
  *metrics = {m.ascent, m.descent, m.max_char_width, m.external_leading, m.height + m.external_leading};
}

void font_text_out(GdiId dc, int32_t x, int32_t y, const char* text, int32_t length) {
  ptext_out(dc, x, y, text, length);
}

int32_t font_text_width(GdiId dc, const char* text, int32_t length) {
  int32_t w = 0;
  return ptext_get_extent(dc, text, length, &w, nullptr) ? w : 0;
}

// Builds a sorted list of 32-byte names, leaving out duplicates and faces starting with '@'. On
// success the caller owns the list; if an insertion fails it is freed here.
bool font_enum_faces(DynArray* names) {
  if (!wbs_create(names, 32, compare_names)) return false;
  for (const PTextFace& f : ptext_enum_faces()) {
    if (f.name.empty() || f.name[0] == '@') continue;
    char entry[32] = {};
    // Copying at most 31 bytes into the cleared entry leaves room for the terminator.
    std::memcpy(entry, f.name.c_str(), std::min<size_t>(f.name.size(), 31));
    if (wbs_find_sorted(names, entry, nullptr, wbs_key_spec(32, 0))) continue;
    if (!wbs_insert_sorted(names, entry, nullptr, wbs_key_spec(32, 0))) {
      wbs_free(names);
      return false;
    }
  }
  return true;
}

// Returns a set that the caller must free, or 0 if none could be made. Installed bitmap faces list
// their real sizes in ascending order; other faces, and bitmap faces without sizes, get the
// standard list.
MemHandle font_list_sizes(const char* face) {
  MemHandle set = set_new();
  if (!set) return 0;
  PTextFace info{};
  if (face && *face && ptext_find_face(face, &info) && !info.outline) {
    for (const PTextBitmapSize& s : ptext_bitmap_sizes(face)) {
      set_add(set, static_cast<uint16_t>(font_pixels_to_points(s.height - s.internal_leading)));
    }
    if (set_count(set) > 0) {
      set_sort(set, compare_sizes);
      return set;
    }
  }
  for (uint16_t id = kStrStandardSizes;; ++id) {
    const char* s = pres_find_string(id);
    // The standard sizes are consecutive strings, and the first missing or empty one ends the
    // list.
    if (!s || !*s) break;
    set_add(set, static_cast<uint16_t>(std::atoi(s)));
  }
  return set;
}

bool font_map_name(const char* name, char* out, int32_t size) {
  const char* section = str(kStrFontMapping);
  // On first use the default pairs, written "name=replacement", are copied into the settings,
  // where they can then be edited. This happens before the check of out, so a call with a null
  // buffer still fills the section.
  if (!ini_section_exists(section)) {
    for (uint16_t id = kStrFontMappingDefaults; id < kStrFontMappingDefaults + 16; ++id) {
      const char* pair = pres_find_string(id);
      if (!pair || !std::strchr(pair, '=')) break;
      std::string p = pair;
      size_t eq = p.find('=');
      ini_put_string(section, p.substr(0, eq).c_str(), p.substr(eq + 1).c_str());
    }
  }
  if (!out || size <= 0) return false;
  char value[64];
  int32_t n = ini_get_string(value, sizeof value, section, name ? name : "", "");
  if (n > 0 && value[0]) {
    copy_name(out, static_cast<size_t>(size), value);
    return true;
  }
  // An unmapped name is passed through unchanged, so out is usable whatever the result. It must
  // not overlap name, because copy_name clears it first.
  copy_name(out, static_cast<size_t>(size), name ? name : "");
  return false;
}

void font_get_default_spec(FontSpec* spec) { spec_from_setting("DefaultFont", spec); }
void font_get_default_button_font(FontSpec* spec) { spec_from_setting("DefaultButtonFont", spec); }

// Writes the "face,points" form that spec_from_setting reads back.
void font_set_default_font(const char* face, int32_t points) {
  char value[64];
  std::snprintf(value, sizeof value, "%s,%d", face ? face : "", static_cast<int>(points));
  ini_put_string(str(kStrFonts), "DefaultFont", value);
}

// The piece's own property decides when it exists. Otherwise the three settings are read, each on
// by default, and stored in the piece, so later changes to the settings no longer affect it.
bool font_get_check(const char* key) {
  const uint32_t bit = check_bit(key);
  NodeId root = font_piece_root();
  uint16_t length = 0;
  uint8_t* value = ndgroup_lock_prop(root, NODE_PROP_FONT_CHECKS, &length);
  if (value) {
    // The property holds the bits with the lowest byte first. One shorter than four bytes counts
    // as all checks off.
    uint32_t flags = length >= 4 ? static_cast<uint32_t>(value[0] | (value[1] << 8) | (value[2] << 16)) |
                                       (static_cast<uint32_t>(value[3]) << 24)
                                 : 0;
    ndgroup_unlock_prop(root, NODE_PROP_FONT_CHECKS, 0, value);
    return (flags & bit) != 0;
  }
  ensure_font_keys("CheckFontDifferent");
  uint32_t flags = 0;
  for (const char* k : {"CheckFontDifferent", "CheckFontMissing", "AutoReformat"}) {
    if (ini_get_int(str(kStrFonts), k, 1)) flags |= check_bit(k);
  }
  uint8_t bytes[4] = {static_cast<uint8_t>(flags), 0, 0, 0};
  ndgroup_set_prop(root, NODE_PROP_FONT_CHECKS, bytes, 4);
  return (flags & bit) != 0;
}

// Changes both the open piece and the settings, the latter being the source for pieces that have
// no property yet.
void font_set_check(const char* key, bool on) {
  const uint32_t bit = check_bit(key);
  font_get_check(key);  // makes the property when missing
  NodeId root = font_piece_root();
  uint32_t flags = ndgroup_get_prop_long(root, NODE_PROP_FONT_CHECKS);
  flags = on ? (flags | bit) : (flags & ~bit);
  ndgroup_set_prop(root, NODE_PROP_FONT_CHECKS, &flags, 4);
  char value[16];
  std::snprintf(value, sizeof value, "%ld", static_cast<long>(on ? 1 : 0));
  ini_put_string(str(kStrFonts), key, value);
}

void font_format_number(double value, uint32_t flags, char* buffer, int32_t length) {
  if (!buffer || length < 1) return;
  // Fixed decimals keep their zeros, and a number below 1 its leading 0.
  const uint32_t format = flags & FMTNUM_FIXED ? flags | FMTNUM_KEEP_ZEROS | FMTNUM_LEADING_ZEROS : flags;
  char text[FMTNUM_TEXT_SIZE] = {};
  fmtnum_format_real(value, format, text);
  // The length includes the terminator, so a length of 4 keeps three characters; longer text is
  // cut without notice.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(length - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}
