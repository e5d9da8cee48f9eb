// Fonts: the portable font record FontSpec with the measurements of this
// platform and of the other one, fonts made from it, the measuring calls,
// the installed faces and their sizes, points and pixels, and the font
// settings of the settings file.
//
// Points and pixels: 96 pixels per inch against 72 points, rounded.
//
// FontSpec bytes 0 to 53 are copied verbatim into stored font records; the
// style bits, flags and face name behind them are stored separately. The
// stored font record is 60 bytes (version 2; version 1 is 58 bytes): i16
// version, i16 style bits, i16 flags, FontSpec bytes 0 to 19 (version 1:
// 0 to 17), bytes 20 to 51, bytes 52 and 53; little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "core/flexmem.h"
#include "core/wbs.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

static_assert(std::endian::native == std::endian::little, "stored font records are read in place");

#pragma pack(push, 1)
struct FontSpec {
  // The other platform's measurements.
  int16_t other_size;  // pixels; 0: never measured there
  uint8_t other_measured;
  uint8_t other_flag;  // carried unchanged
  uint8_t other_outline;
  uint8_t reserved5;
  int16_t other_test_width;
  int16_t other_extra8;  // carried unchanged
  int16_t other_ascent;
  int16_t other_descent;
  int16_t other_leading;
  int16_t other_extra16;  // carried unchanged
  int16_t reserved18;     // cleared when a stored record is read
  // This platform's.
  int16_t height;  // the font request: negative = character height; 0 default
  uint8_t measured;
  uint8_t has_outline_metrics;
  uint8_t outline;  // an outline face (also tested at 36 pixels)
  uint8_t reserved25;
  int16_t test_width;
  int16_t test_width_bold;
  int16_t cell_height;
  int16_t ascent;
  int16_t descent;
  int16_t internal_leading;
  int16_t external_leading;
  int16_t max_width;
  uint8_t pitch_and_family;
  uint8_t charset;
  int16_t overhang;
  int16_t outline_size;  // a fingerprint of the face; 0 for bitmap fonts
  int16_t box_bottom;
  int16_t outline_ascent;   // the other platform's convention
  int16_t outline_descent;  // (outline fonts)
  // Stored separately.
  int16_t style;  // FONT_STYLE_*
  int16_t flags;  // FONT_FLAG_*
  char face[32];
};
#pragma pack(pop)
static_assert(sizeof(FontSpec) == 90);
static_assert(offsetof(FontSpec, height) == 20);
static_assert(offsetof(FontSpec, pitch_and_family) == 42);
static_assert(offsetof(FontSpec, outline_descent) == 52);
static_assert(offsetof(FontSpec, face) == 58);

constexpr int16_t FONT_STYLE_BOLD = 1;
constexpr int16_t FONT_STYLE_ITALIC = 2;
constexpr int16_t FONT_STYLE_UNDERLINE = 4;

constexpr int16_t FONT_FLAG_MISSING = 0x01;
constexpr int16_t FONT_FLAG_WAS_MISSING = 0x02;
constexpr int16_t FONT_FLAG_DIFFERENT = 0x04;
constexpr int16_t FONT_FLAG_OTHER_PLATFORM = 0x08;
constexpr int16_t FONT_FLAG_OTHER_METRICS = 0x10;
constexpr int16_t FONT_FLAG_OWN_METRICS = 0x20;

constexpr int32_t FONT_RECORD_SIZE = 60;
constexpr int32_t FONT_RECORD_V1_SIZE = 58;

struct FontMetrics {
  int32_t ascent;
  int32_t descent;
  int32_t max_width;
  int32_t external_leading;
  int32_t line_spacing;
};

struct FontHandle {
  GdiId font;
  int32_t owned;  // only an owned font is deleted when released
  FontMetrics metrics;
};

// Little-endian words of stored font and style records.
inline int16_t font_get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline void font_put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// A stored table section: i16 count, i16 entry size, then the entries. 0
// when the entry size is the one given and count entries fit the size,
// else 5000.
ErrorCode font_check_section(const uint8_t* section, int32_t size, int32_t entry_size);

// Points and pixels.
// A real number as text under a number format word (0x800 with the low 5
// bits: that many digits after the point; 0x8000: thousands separators),
// cut to the buffer.
void font_format_number(double value, uint32_t flags, char* buffer, int32_t length);
int32_t font_pixels_to_points(int32_t pixels);
int32_t font_points_to_pixels(int32_t points);

// Font records.
void font_init_spec(FontSpec* spec);  // zeroed
void font_set_face(FontSpec* spec, const char* name);
void font_set_size(FontSpec* spec, int32_t points);
void font_set_face_and_size(FontSpec* spec, const char* name, int32_t points);
void font_set_height(FontSpec* spec, int32_t height);
void font_set_style(FontSpec* spec, int32_t bits);
int32_t font_get_style(const FontSpec* spec);
int32_t font_get_point_size(const FontSpec* spec);
void font_get_face(const FontSpec* spec, char* buffer, int32_t size);
int32_t font_get_ascent(const FontSpec* spec);
int32_t font_get_descent(const FontSpec* spec);
int32_t font_get_leading(const FontSpec* spec);
int32_t font_get_line_height(const FontSpec* spec);
int32_t font_use_other_metrics(FontSpec* spec, bool on);
bool font_uses_other_metrics(const FontSpec* spec);
// Recomputes the derived fields; fname_index names the face's entry in the
// font-name table (0: none).
void font_refresh(FontSpec* spec, int32_t fname_index);
// 0 portable, 1 not the same on both platforms, 2 not measured there yet.
int32_t font_portability(const FontSpec* spec);
bool font_is_installed(const char* name);
bool font_is_bitmap(const char* name);
// A FontSpec from a description record: i16 size, i16 style bits, a 32-byte
// face name at offset 8.
void font_from_description(const uint8_t* description, FontSpec* spec);

// Stored records.
int font_write_record(FontSpec* spec, FlexBuffer* buffer);
// false (*spec untouched) when the record is not of version 1 or 2 or is
// shorter than its version's size.
bool font_read_record(const uint8_t* record, int32_t size, int32_t fname_index, FontSpec* spec);
int32_t font_record_points(const uint8_t* record, int32_t size);
// The byte size of a record of that version, 0 for any other version.
int32_t font_record_size(int32_t version);
// Converts a record written on the other platform in place; false when it
// is not a valid record.
bool font_swap_record(uint8_t* record, int32_t size);

// Fonts of this platform.
void font_create(const FontSpec* spec, FontHandle* handle);
void font_release(FontHandle* handle);
void font_select(GdiId dc, const FontHandle* font, FontHandle* previous);
void font_get_metrics(GdiId dc, FontMetrics* metrics);
void font_text_out(GdiId dc, int32_t x, int32_t y, const char* text, int32_t length);
int32_t font_text_width(GdiId dc, const char* text, int32_t length);

// Faces and sizes.
// Fills a DynArray of 32-byte names (created here); false on failure (the
// array then freed).
bool font_enum_faces(DynArray* names);
// A KeySet of point sizes.
MemHandle font_list_sizes(const char* face);

// Settings.
bool font_map_name(const char* name, char* out, int32_t size);
void font_get_default_spec(FontSpec* spec);
void font_get_default_button_font(FontSpec* spec);
void font_set_default_font(const char* face, int32_t points);
// The font check flags of the current piece, by key: "CheckFontDifferent",
// "CheckFontMissing", "AutoReformat".
bool font_get_check(const char* key);
void font_set_check(const char* key, bool on);
