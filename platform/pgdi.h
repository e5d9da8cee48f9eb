// The drawing device layer's object table, its colour constants and the
// virtual screen.
//
// Every drawing object (device context, bitmap, palette, pen, brush, region)
// is named by a 32-bit id, never by a pointer, because stored blocks keep
// these ids in 32-bit slots. Ids count up and are never reused, so a stale id
// names no object; stock objects live for the whole run and deleting one does
// nothing. The records behind the ids are plain structs that the other
// modules of the layer (pdc, pbmp, ppal, pbrush, ppen, prgn, pblt, pshape,
// pdib) work on; code outside platform/ uses those modules' functions.
//
// Colours are 0x00BBGGRR. The top byte marks how a colour is matched on a
// palette device: 0 a plain colour, 0x01 an index into the device context's
// palette (low 16 bits), 0x02 the nearest colour of that palette.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pmsg.h"

using GdiId = uint32_t;  // 0: none
using ColorRef = uint32_t;

constexpr ColorRef PGDI_INVALID_COLOR = 0xFFFFFFFF;
constexpr uint32_t PGDI_PALETTE_INDEX_FLAG = 0x01000000;
constexpr uint32_t PGDI_PALETTE_RGB_FLAG = 0x02000000;

constexpr ColorRef pgdi_rgb(uint32_t red, uint32_t green, uint32_t blue) {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
constexpr uint32_t pgdi_red(ColorRef c) { return c & 0xFF; }
constexpr uint32_t pgdi_green(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr uint32_t pgdi_blue(ColorRef c) { return (c >> 16) & 0xFF; }

enum class PgdiKind : uint8_t { kNone, kDc, kBitmap, kPalette, kPen, kBrush, kRegion, kFont };

// Palette entry flags, with their Windows values.
constexpr uint8_t PGDI_PC_RESERVED = 0x01;
constexpr uint8_t PGDI_PC_EXPLICIT = 0x02;
constexpr uint8_t PGDI_PC_NOCOLLAPSE = 0x04;

struct PgdiPaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

// A memory surface. Pixels are kept one 32-bit value a pixel, rows top
// first: an index into the colour table for 1, 4 and 8 bits, 0x00RRGGBB for
// 32 bits (the byte order of a 32-bit device-independent bitmap).
struct PgdiBitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 1;  // 1, 4, 8 or 32
  std::vector<uint32_t> pixels;
  // Colours of a 1-, 4- or 8-bit surface that has its own (an 8-bit bitmap
  // made for pictures). Empty: the device's colours (black and white, the 16
  // fixed colours, the system palette).
  std::vector<ColorRef> color_table;
  GdiId selected_in = 0;  // the device context holding it
  // A discardable bitmap may lose its pixels while no device context holds
  // it; a discarded one is 0 x 0 until it is deleted.
  bool discardable = false;
  bool discarded = false;
};

struct PgdiPalette {
  std::vector<PgdiPaletteEntry> entries;
  // Realisation: the system-palette index of each entry, valid while
  // mapping_generation equals the system palette's generation.
  std::vector<uint8_t> mapping;
  uint32_t mapping_generation = 0;
};

enum class PgdiBrushStyle : uint8_t { kSolid, kNull, kPattern };

struct PgdiBrush {
  PgdiBrushStyle style = PgdiBrushStyle::kSolid;
  ColorRef color = 0;
  // A pattern brush: 8 x 8 pixels, top row first. A monochrome pattern keeps
  // bits (0 paints in the text colour, 1 in the background colour of the
  // device context); a colour pattern keeps colours.
  bool mono_pattern = false;
  std::array<uint32_t, 64> pattern{};
};

// A pen (ppen.h): its style (PPEN_*), its width in logical units (0 and 1
// both give one pixel) and its colour. pshape draws with it.
struct PgdiPen {
  int32_t style = 0;
  int32_t width = 1;
  ColorRef color = 0;
};

// A font: the description it was made from (ptext.h matches it to an
// installed face when it is used). Heights count pixels: negative for the
// character height (the em), positive for the cell height, 0 the default.
struct PgdiFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t charset = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  char face[32] = {};  // always terminated
};

// A region: disjoint rectangles in device coordinates.
struct PgdiRegion {
  std::vector<PRect> rects;
};

struct PgdiDc {
  GdiId bitmap = 0;
  GdiId brush = 0;
  GdiId pen = 0;
  GdiId palette = 0;
  bool palette_background = false;
  bool is_screen = false;
  ColorRef text_color = 0x000000;
  ColorRef bk_color = 0xFFFFFF;
  int32_t bk_mode = 2;       // OPAQUE
  int32_t stretch_mode = 1;  // BLACKONWHITE
  int32_t map_mode = 1;      // MM_TEXT
  PPoint window_org{0, 0};
  PPoint window_ext{1, 1};
  PPoint viewport_org{0, 0};
  PPoint viewport_ext{1, 1};
  PPoint brush_org{0, 0};
  int32_t mix = 13;            // binary mix of pens and brushes (PDC_R2_*): copy
  int32_t poly_fill_mode = 1;  // PDC_ALTERNATE
  PPoint current_position{0, 0};  // where the next line starts (logical)
  bool has_clip = false;
  std::vector<PRect> clip;  // device coordinates, disjoint
  // A window's device context draws on the screen surface: device (0, 0) is
  // the window's client origin at device_origin on the surface, and nothing
  // outside system_clip (the part of the window that shows, in surface
  // coordinates) is touched. viewport_org and clip above are kept in surface
  // coordinates, so the drawing modules need not know; pdc answers them in
  // the window's own device coordinates.
  PPoint device_origin{0, 0};
  bool has_system_clip = false;
  std::vector<PRect> system_clip;
  GdiId font = 0;          // 0: the system font (ptext.h)
  int32_t text_align = 0;  // PTEXT_TA_* bits: left and top
};

// Object table. Adding takes ownership and answers the new id.
GdiId pgdi_add_dc(std::unique_ptr<PgdiDc> dc);
GdiId pgdi_add_bitmap(std::unique_ptr<PgdiBitmap> bitmap);
GdiId pgdi_add_palette(std::unique_ptr<PgdiPalette> palette);
GdiId pgdi_add_brush(std::unique_ptr<PgdiBrush> brush);
GdiId pgdi_add_pen(std::unique_ptr<PgdiPen> pen);
GdiId pgdi_add_region(std::unique_ptr<PgdiRegion> region);
GdiId pgdi_add_font(std::unique_ptr<PgdiFont> font, bool stock);

// The record of an id, or null when the id names no object of that kind.
PgdiDc* pgdi_dc(GdiId id);
PgdiBitmap* pgdi_bitmap(GdiId id);
PgdiPalette* pgdi_palette(GdiId id);
PgdiBrush* pgdi_brush(GdiId id);
PgdiPen* pgdi_pen(GdiId id);
PgdiRegion* pgdi_region(GdiId id);
PgdiFont* pgdi_font(GdiId id);
PgdiKind pgdi_kind(GdiId id);

// Deletes a bitmap, palette, brush, pen, region or font. A stock object is never
// deleted (answers true); an object selected into a device context is not
// deleted (false), nor is a device context (pdc_delete does that).
bool pgdi_delete_object(GdiId id);
bool pgdi_is_stock(GdiId id);
// Keeps an object for the rest of the run as the stock objects are kept:
// deleting it does nothing and it is not counted as live. For objects a
// module makes once and changes in place (pbrush_set_solid, ppen_set).
void pgdi_keep(GdiId id);
// Removes a device context's record (used by pdc_delete).
void pgdi_remove_dc(GdiId id);
// Number of live non-stock objects; lets tests check for leaks.
size_t pgdi_live_objects();

// Stock objects.
enum class PgdiStock : uint8_t {
  kWhiteBrush,
  kLightGrayBrush,
  kGrayBrush,
  kDarkGrayBrush,
  kBlackBrush,
  kNullBrush,
  kDefaultPalette,  // the 20 static colours
  kDefaultBitmap,   // 1 x 1 monochrome, selected into every new memory dc
  kWhitePen,
  kBlackPen,  // selected into every new dc
  kNullPen,
};
GdiId pgdi_stock(PgdiStock which);

// The standard colours of the Windows default palette and colour scheme.
// The 20 static colours: the first 10 sit at the start of a 256-entry system
// palette, the last 10 at its end.
extern const std::array<ColorRef, 20> PGDI_STATIC_COLORS;
// The 16 fixed colours of a 4-bit display, in pixel-value order.
extern const std::array<ColorRef, 16> PGDI_FIXED_COLORS;
// The 21 system colours (display elements 0 to 20) of the default scheme.
extern const std::array<ColorRef, 21> PGDI_DEFAULT_SYS_COLORS;

// The virtual screen: 32 bits per pixel by default, or 8 bits with a
// 256-entry system palette, or 4 bits with the 16 fixed colours. Setting the
// depth (a set-up and test hook) drops the screen surface, puts the system
// palette, its static use and the system colours back to their start state.
int32_t pgdi_screen_depth();
void pgdi_set_screen_depth(int32_t bits);
// The screen surface (made on first use at pwin_screen_size()).
GdiId pgdi_screen_bitmap();
// Gives the screen surface the window system's screen size, keeping the
// pixels both sizes share (the rest black) and its id, so device contexts
// go on drawing on it.
void pgdi_resize_screen();
