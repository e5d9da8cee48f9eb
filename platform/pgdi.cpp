// The drawing objects' table and the virtual screen.
//
// Invariant: an id names at most one record for the whole run (ids are never
// reused), and a record lives from its add until its delete.
#include "platform/pgdi.h"

#include <algorithm>
#include <unordered_map>

#include "platform/ppal.h"
#include "platform/pwin.h"

const std::array<ColorRef, 20> PGDI_STATIC_COLORS = {
    pgdi_rgb(0x00, 0x00, 0x00), pgdi_rgb(0x80, 0x00, 0x00), pgdi_rgb(0x00, 0x80, 0x00),
    pgdi_rgb(0x80, 0x80, 0x00), pgdi_rgb(0x00, 0x00, 0x80), pgdi_rgb(0x80, 0x00, 0x80),
    pgdi_rgb(0x00, 0x80, 0x80), pgdi_rgb(0xC0, 0xC0, 0xC0), pgdi_rgb(0xC0, 0xDC, 0xC0),
    pgdi_rgb(0xA6, 0xCA, 0xF0),  // first half: system palette entries 0 to 9
    pgdi_rgb(0xFF, 0xFB, 0xF0), pgdi_rgb(0xA0, 0xA0, 0xA4), pgdi_rgb(0x80, 0x80, 0x80),
    pgdi_rgb(0xFF, 0x00, 0x00), pgdi_rgb(0x00, 0xFF, 0x00), pgdi_rgb(0xFF, 0xFF, 0x00),
    pgdi_rgb(0x00, 0x00, 0xFF), pgdi_rgb(0xFF, 0x00, 0xFF), pgdi_rgb(0x00, 0xFF, 0xFF),
    pgdi_rgb(0xFF, 0xFF, 0xFF),  // second half: entries 246 to 255
};

const std::array<ColorRef, 16> PGDI_FIXED_COLORS = {
    pgdi_rgb(0x00, 0x00, 0x00), pgdi_rgb(0x80, 0x00, 0x00), pgdi_rgb(0x00, 0x80, 0x00),
    pgdi_rgb(0x80, 0x80, 0x00), pgdi_rgb(0x00, 0x00, 0x80), pgdi_rgb(0x80, 0x00, 0x80),
    pgdi_rgb(0x00, 0x80, 0x80), pgdi_rgb(0xC0, 0xC0, 0xC0), pgdi_rgb(0x80, 0x80, 0x80),
    pgdi_rgb(0xFF, 0x00, 0x00), pgdi_rgb(0x00, 0xFF, 0x00), pgdi_rgb(0xFF, 0xFF, 0x00),
    pgdi_rgb(0x00, 0x00, 0xFF), pgdi_rgb(0xFF, 0x00, 0xFF), pgdi_rgb(0x00, 0xFF, 0xFF),
    pgdi_rgb(0xFF, 0xFF, 0xFF),
};

const std::array<ColorRef, 21> PGDI_DEFAULT_SYS_COLORS = {
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 0 scroll bar
    pgdi_rgb(0x00, 0x80, 0x80),  // 1 desktop
    pgdi_rgb(0x00, 0x00, 0x80),  // 2 active caption
    pgdi_rgb(0x80, 0x80, 0x80),  // 3 inactive caption
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 4 menu
    pgdi_rgb(0xFF, 0xFF, 0xFF),  // 5 window
    pgdi_rgb(0x00, 0x00, 0x00),  // 6 window frame
    pgdi_rgb(0x00, 0x00, 0x00),  // 7 menu text
    pgdi_rgb(0x00, 0x00, 0x00),  // 8 window text
    pgdi_rgb(0xFF, 0xFF, 0xFF),  // 9 caption text
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 10 active border
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 11 inactive border
    pgdi_rgb(0x80, 0x80, 0x80),  // 12 application workspace
    pgdi_rgb(0x00, 0x00, 0x80),  // 13 highlight
    pgdi_rgb(0xFF, 0xFF, 0xFF),  // 14 highlight text
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 15 button face
    pgdi_rgb(0x80, 0x80, 0x80),  // 16 button shadow
    pgdi_rgb(0x80, 0x80, 0x80),  // 17 grey text
    pgdi_rgb(0x00, 0x00, 0x00),  // 18 button text
    pgdi_rgb(0xC0, 0xC0, 0xC0),  // 19 inactive caption text
    pgdi_rgb(0xFF, 0xFF, 0xFF),  // 20 button highlight
};

namespace {

struct PgdiEntry {
  PgdiKind kind = PgdiKind::kNone;
  bool stock = false;
  std::unique_ptr<PgdiDc> dc;
  std::unique_ptr<PgdiBitmap> bitmap;
  std::unique_ptr<PgdiPalette> palette;
  std::unique_ptr<PgdiBrush> brush;
  std::unique_ptr<PgdiPen> pen;
  std::unique_ptr<PgdiRegion> region;
  std::unique_ptr<PgdiFont> font;
};

// Ids start above the small numbers that stored blocks use as flags.
GdiId g_pgdi_next_id = 0x1000;
std::unordered_map<GdiId, PgdiEntry>& pgdi_table() {
  static std::unordered_map<GdiId, PgdiEntry> t;
  return t;
}
std::array<GdiId, 11> g_stock{};
int32_t g_depth = 32;
GdiId g_pgdi_screen = 0;

// The device contexts alive, for the question whether an object is
// selected into one; their records are owned by the table.
std::vector<const PgdiDc*>& pgdi_dcs() {
  static std::vector<const PgdiDc*> dcs;
  return dcs;
}

// Entries found lately, by the low bits of their id: drawing asks for the
// same device context and the objects selected into it many times over,
// and those were made one after another. Entries of an unordered map keep
// their address until erased, and every erase goes through pgdi_erase.
// Device contexts have slots of their own, so that the objects made and
// deleted while one draws do not push it out.
struct PgdiRecent {
  GdiId id = 0;
  PgdiEntry* entry = nullptr;
};
constexpr size_t kPgdiRecent = 16;
constexpr size_t kPgdiRecentDcs = 4;
std::array<PgdiRecent, kPgdiRecent> g_pgdi_recent{};
std::array<PgdiRecent, kPgdiRecentDcs> g_pgdi_recent_dcs{};

PgdiRecent& pgdi_slot(GdiId id, PgdiKind kind) {
  return kind == PgdiKind::kDc ? g_pgdi_recent_dcs[id % kPgdiRecentDcs] : g_pgdi_recent[id % kPgdiRecent];
}

GdiId add(PgdiEntry entry) {
  GdiId id = g_pgdi_next_id++;
  auto placed = pgdi_table().emplace(id, std::move(entry)).first;
  if (placed->second.kind == PgdiKind::kDc) pgdi_dcs().push_back(placed->second.dc.get());
  return id;
}

// The entry of an id, looked for first among the recent ones of the kind
// expected.
PgdiEntry* pgdi_entry(GdiId id, PgdiKind expected = PgdiKind::kNone) {
  PgdiRecent& recent = pgdi_slot(id, expected);
  if (recent.id == id && recent.entry) return recent.entry;
  auto it = pgdi_table().find(id);
  if (it == pgdi_table().end()) return nullptr;
  pgdi_slot(id, it->second.kind) = {id, &it->second};
  return &it->second;
}

void pgdi_erase(GdiId id) {
  auto it = pgdi_table().find(id);
  if (it == pgdi_table().end()) return;
  if (it->second.kind == PgdiKind::kDc) std::erase(pgdi_dcs(), it->second.dc.get());
  for (PgdiRecent* recent : {&g_pgdi_recent[id % kPgdiRecent], &g_pgdi_recent_dcs[id % kPgdiRecentDcs]}) {
    if (recent->id == id) *recent = {};
  }
  pgdi_table().erase(it);
}

PgdiEntry* pgdi_find(GdiId id, PgdiKind kind) {
  PgdiEntry* e = pgdi_entry(id, kind);
  return e && e->kind == kind ? e : nullptr;
}

GdiId make_stock_brush(ColorRef color, bool null_brush) {
  auto brush = std::make_unique<PgdiBrush>();
  brush->style = null_brush ? PgdiBrushStyle::kNull : PgdiBrushStyle::kSolid;
  brush->color = color;
  GdiId id = pgdi_add_brush(std::move(brush));
  pgdi_table()[id].stock = true;
  return id;
}

GdiId make_stock_pen(ColorRef color, int32_t style) {
  auto pen = std::make_unique<PgdiPen>();
  pen->style = style;
  pen->width = 1;
  pen->color = color;
  GdiId id = pgdi_add_pen(std::move(pen));
  pgdi_table()[id].stock = true;
  return id;
}

void make_stock_objects() {
  if (g_stock[0]) return;
  g_stock[0] = make_stock_brush(0xFFFFFF, false);
  g_stock[1] = make_stock_brush(0xC0C0C0, false);
  g_stock[2] = make_stock_brush(0x808080, false);
  g_stock[3] = make_stock_brush(0x404040, false);
  g_stock[4] = make_stock_brush(0x000000, false);
  g_stock[5] = make_stock_brush(0, true);
  auto palette = std::make_unique<PgdiPalette>();
  for (ColorRef c : PGDI_STATIC_COLORS) {
    palette->entries.push_back({static_cast<uint8_t>(pgdi_red(c)), static_cast<uint8_t>(pgdi_green(c)),
                                static_cast<uint8_t>(pgdi_blue(c)), 0});
  }
  g_stock[6] = pgdi_add_palette(std::move(palette));
  pgdi_table()[g_stock[6]].stock = true;
  auto bitmap = std::make_unique<PgdiBitmap>();
  bitmap->width = 1;
  bitmap->height = 1;
  bitmap->bits = 1;
  bitmap->pixels.assign(1, 0);
  g_stock[7] = pgdi_add_bitmap(std::move(bitmap));
  pgdi_table()[g_stock[7]].stock = true;
  g_stock[8] = make_stock_pen(0xFFFFFF, 0);
  g_stock[9] = make_stock_pen(0x000000, 0);
  g_stock[10] = make_stock_pen(0, 5);  // the null style
}

bool is_selected_anywhere(GdiId id) {
  for (const PgdiDc* dc : pgdi_dcs()) {
    if (dc->bitmap == id || dc->brush == id || dc->pen == id || dc->palette == id || dc->font == id) return true;
  }
  return false;
}

}  // namespace

GdiId pgdi_add_dc(std::unique_ptr<PgdiDc> dc) {
  PgdiEntry e;
  e.kind = PgdiKind::kDc;
  e.dc = std::move(dc);
  return add(std::move(e));
}
GdiId pgdi_add_bitmap(std::unique_ptr<PgdiBitmap> bitmap) {
  PgdiEntry e;
  e.kind = PgdiKind::kBitmap;
  e.bitmap = std::move(bitmap);
  return add(std::move(e));
}
GdiId pgdi_add_palette(std::unique_ptr<PgdiPalette> palette) {
  PgdiEntry e;
  e.kind = PgdiKind::kPalette;
  e.palette = std::move(palette);
  return add(std::move(e));
}
GdiId pgdi_add_brush(std::unique_ptr<PgdiBrush> brush) {
  PgdiEntry e;
  e.kind = PgdiKind::kBrush;
  e.brush = std::move(brush);
  return add(std::move(e));
}
GdiId pgdi_add_pen(std::unique_ptr<PgdiPen> pen) {
  PgdiEntry e;
  e.kind = PgdiKind::kPen;
  e.pen = std::move(pen);
  return add(std::move(e));
}
GdiId pgdi_add_region(std::unique_ptr<PgdiRegion> region) {
  PgdiEntry e;
  e.kind = PgdiKind::kRegion;
  e.region = std::move(region);
  return add(std::move(e));
}

GdiId pgdi_add_font(std::unique_ptr<PgdiFont> font, bool stock) {
  PgdiEntry e;
  e.kind = PgdiKind::kFont;
  e.stock = stock;
  e.font = std::move(font);
  return add(std::move(e));
}

PgdiDc* pgdi_dc(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kDc);
  return e ? e->dc.get() : nullptr;
}
PgdiBitmap* pgdi_bitmap(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kBitmap);
  return e ? e->bitmap.get() : nullptr;
}
PgdiPalette* pgdi_palette(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kPalette);
  return e ? e->palette.get() : nullptr;
}
PgdiBrush* pgdi_brush(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kBrush);
  return e ? e->brush.get() : nullptr;
}
PgdiPen* pgdi_pen(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kPen);
  return e ? e->pen.get() : nullptr;
}
PgdiRegion* pgdi_region(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kRegion);
  return e ? e->region.get() : nullptr;
}

PgdiFont* pgdi_font(GdiId id) {
  PgdiEntry* e = pgdi_find(id, PgdiKind::kFont);
  return e ? e->font.get() : nullptr;
}

PgdiKind pgdi_kind(GdiId id) {
  const PgdiEntry* e = pgdi_entry(id);
  return e ? e->kind : PgdiKind::kNone;
}

bool pgdi_is_stock(GdiId id) {
  const PgdiEntry* e = pgdi_entry(id);
  return e && e->stock;
}

bool pgdi_delete_object(GdiId id) {
  const PgdiEntry* e = pgdi_entry(id);
  if (!e || e->kind == PgdiKind::kDc) return false;
  if (e->stock) return true;
  if (id == g_pgdi_screen) return false;
  if (is_selected_anywhere(id)) return false;
  pgdi_erase(id);
  return true;
}

void pgdi_keep(GdiId id) {
  if (PgdiEntry* e = pgdi_entry(id)) e->stock = true;
}

void pgdi_remove_dc(GdiId id) {
  if (pgdi_find(id, PgdiKind::kDc)) pgdi_erase(id);
}

size_t pgdi_live_objects() {
  size_t n = 0;
  for (auto& [id, entry] : pgdi_table()) {
    if (!entry.stock && id != g_pgdi_screen) ++n;
  }
  return n;
}

GdiId pgdi_stock(PgdiStock which) {
  make_stock_objects();
  return g_stock[static_cast<size_t>(which)];
}

int32_t pgdi_screen_depth() { return g_depth; }

void pgdi_set_screen_depth(int32_t bits) {
  g_depth = bits == 8 || bits == 4 ? bits : 32;
  // Screen device contexts reach the surface through pgdi_screen_bitmap(),
  // so dropping it leaves none of them dangling.
  if (g_pgdi_screen) pgdi_erase(g_pgdi_screen);
  g_pgdi_screen = 0;
  ppal_reset_system();
}

GdiId pgdi_screen_bitmap() {
  if (g_pgdi_screen && pgdi_bitmap(g_pgdi_screen)) return g_pgdi_screen;
  PPoint size = pwin_screen_size();
  auto bitmap = std::make_unique<PgdiBitmap>();
  bitmap->width = size.x > 0 ? size.x : 1;
  bitmap->height = size.y > 0 ? size.y : 1;
  bitmap->bits = static_cast<uint16_t>(g_depth);
  bitmap->pixels.assign(static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height), 0);
  g_pgdi_screen = pgdi_add_bitmap(std::move(bitmap));
  return g_pgdi_screen;
}

void pgdi_resize_screen() {
  PgdiBitmap* b = pgdi_bitmap(pgdi_screen_bitmap());
  const PPoint size = pwin_screen_size();
  const int32_t width = size.x > 0 ? size.x : 1;
  const int32_t height = size.y > 0 ? size.y : 1;
  if (b->width == width && b->height == height) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const int32_t kept_width = std::min(width, b->width);
  for (int32_t y = 0; y < std::min(height, b->height); ++y) {
    std::copy_n(b->pixels.begin() + static_cast<ptrdiff_t>(y) * b->width, kept_width,
                pixels.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  b->pixels = std::move(pixels);
  b->width = width;
  b->height = height;
}
