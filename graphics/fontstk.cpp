// The stock font cache: one block of 15 entries (entry 0 unused), each a
// FontHandle and an i32 cached flag.
#include "graphics/fontstk.h"

#include <cstring>

#include "platform/pdc.h"
#include "platform/pres.h"
#include "platform/ptext.h"

namespace {

// Hands out user interface fonts by id, making each at its first request and keeping it with its
// metrics in a movable block that is locked only while entries are used. Requests go through
// fontstk_get, which calls make on a miss and answers a copy marked not owned, so releasing the
// copy leaves the cached font alone. Before fontstk_init and after fontstk_shutdown there is no
// block, and each request makes a font that the caller has to release; the drawing, width and
// metric calls do so through Borrowed.
struct Entry {
  FontHandle handle;
  int32_t cached;
};
constexpr int32_t kEntries = 15;
// Fonts 1 to 12 come from descriptions; 13 and 14 are stock fonts.
constexpr int32_t kFontstkLastDescribed = 12;
MemHandle g_fontstk_cache = 0;
// The face that replaces the descriptions' face; empty: none.
char g_fontstk_face[32] = {};
static_assert(sizeof g_fontstk_face == sizeof PgdiFont{}.face, "the override is a whole face field");

// Metrics measured on a display information context.
void fontstk_measure(FontHandle* h) {
  GdiId dc = pdc_create_memory(0);
  if (!dc) {
    h->metrics = {10, 2, 10, 2, 13};
    return;
  }
  GdiId previous = ptext_select_font(dc, h->font);
  PTextMetrics m{};
  if (ptext_get_metrics(dc, &m)) {
    h->metrics = {m.ascent, m.descent, m.max_char_width, m.external_leading,
                  m.ascent + m.descent + m.external_leading};
  } else {
    h->metrics = {10, 2, 10, 2, 13};
  }
  // The font leaves the context before the context goes, so that nothing holds it when it is
  // released later.
  if (previous) ptext_select_font(dc, previous);
  pdc_delete(dc);
}

// The font of a description resource: i16 height, width, escapement,
// orientation, weight, then bytes italic, underline, strike-out, charset,
// output precision, clipping precision, quality, pitch and family, then the
// zero-terminated face (at most 32 bytes).
GdiId from_description(int32_t id) {
  size_t size = 0;
  const uint8_t* d = pres_find_resource(RES_TYPE_FONT_DESCRIPTION, static_cast<uint16_t>(id), &size);
  // The fixed part is 18 bytes, five words and eight single bytes; a shorter resource answers 0
  // and make turns to the system font.
  if (!d || size < 18) return 0;
  // The cast restores the sign: bytes F4 FF join to 0xFFF4, a height of -12.
  auto i16 = [&](size_t at) { return static_cast<int16_t>(d[at] | (d[at + 1] << 8)); };
  PgdiFont f;
  f.height = i16(0);
  f.width = i16(2);
  f.escapement = i16(4);
  f.orientation = i16(6);
  f.weight = i16(8);
  f.italic = d[10];
  f.underline = d[11];
  f.strike_out = d[12];
  f.charset = d[13];
  f.out_precision = d[14];
  f.clip_precision = d[15];
  f.quality = d[16];
  f.pitch_and_family = d[17];
  if (g_fontstk_face[0]) {
    std::memcpy(f.face, g_fontstk_face, sizeof g_fontstk_face);
  } else {
    // Stops at the zero, at the resource's end or after 31 bytes: a 20-byte resource gives at most
    // 2.
    size_t n = 0;
    while (18 + n < size && n < 31 && d[18 + n]) ++n;
    std::memcpy(f.face, d + 18, n);
  }
  return ptext_create_font(f);
}

void make(int32_t id, FontHandle* h) {
  GdiId font = 0;
  if (id >= 1 && id <= kFontstkLastDescribed) font = from_description(id);
  // Stock fonts are marked not owned, so that font_release does not delete them.
  if (font) {
    *h = {font, 1, {}};
  } else {
    *h = {ptext_stock_font(id == FONTSTK_MENU ? PTextStock::kMenu : PTextStock::kSystem), 0, {}};
  }
  fontstk_measure(h);
}

}  // namespace

ErrorCode fontstk_init() {
  if (g_fontstk_cache) return 0;
  g_fontstk_cache = pmem_alloc(sizeof(Entry) * kEntries, PMEM_MOVABLE | PMEM_ZEROINIT);
  return g_fontstk_cache ? 0 : 8;
}

void fontstk_shutdown() {
  if (!g_fontstk_cache) return;
  auto* e = static_cast<Entry*>(pmem_lock(g_fontstk_cache));
  for (int32_t i = 1; i < kEntries; ++i) {
    if (e[i].cached) font_release(&e[i].handle);
  }
  pmem_unlock(g_fontstk_cache);
  pmem_free(g_fontstk_cache);
  g_fontstk_cache = 0;
}

void fontstk_set_face(const char* face) {
  // Clearing the whole field first and copying at most 31 bytes keeps the name zero-terminated;
  // from_description copies all 32.
  std::memset(g_fontstk_face, 0, sizeof g_fontstk_face);
  if (face) std::strncpy(g_fontstk_face, face, sizeof g_fontstk_face - 1);
  if (!g_fontstk_cache) return;
  auto* e = static_cast<Entry*>(pmem_lock(g_fontstk_cache));
  for (int32_t i = 1; i <= kFontstkLastDescribed; ++i) {
    if (!e[i].cached) continue;
    font_release(&e[i].handle);
    e[i].cached = 0;
  }
  pmem_unlock(g_fontstk_cache);
}

void fontstk_get(int32_t id, FontHandle* handle) {
  // Keeps the index inside the block: 0 or 15 becomes 13.
  if (id < 1 || id >= kEntries) id = FONTSTK_SYSTEM;
  if (!g_fontstk_cache) {
    make(id, handle);
    return;
  }
  auto* e = static_cast<Entry*>(pmem_lock(g_fontstk_cache));
  if (!e[id].cached) {
    make(id, &e[id].handle);
    e[id].cached = 1;
  }
  *handle = e[id].handle;
  // Only the copy gives up ownership; the entry keeps its flag, by which shutdown deletes the
  // font.
  handle->owned = 0;
  pmem_unlock(g_fontstk_cache);
}

namespace {
// A caller's copy for a moment: released after use when the cache is off.
struct Borrowed {
  FontHandle h{};
  explicit Borrowed(int32_t id) { fontstk_get(id, &h); }
  ~Borrowed() { font_release(&h); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
};
}  // namespace

GdiId fontstk_get_hfont(int32_t id) {
  FontHandle h{};
  fontstk_get(id, &h);
  return h.font;
}

GdiId fontstk_select(GdiId dc, int32_t id) { return ptext_select_font(dc, fontstk_get_hfont(id)); }

void fontstk_text_out(GdiId dc, int32_t id, int32_t x, int32_t y, const char* text, int32_t length) {
  Borrowed b(id);
  GdiId previous = ptext_select_font(dc, b.h.font);
  ptext_out(dc, x, y, text, length);
  // Comes before b's destructor, which may delete the font, so that it is no longer selected then.
  if (previous) ptext_select_font(dc, previous);
}

void fontstk_text_out_top(GdiId dc, int32_t id, int32_t x, int32_t y, const char* text, int32_t length) {
  fontstk_text_out(dc, id, x, y + fontstk_ascent(id), text, length);
}

int32_t fontstk_text_width(GdiId dc, int32_t id, const char* text, int32_t length) {
  Borrowed b(id);
  // Stays 0 for a caller's dc, so that only a context fetched here is deleted.
  GdiId own = dc ? 0 : pdc_get_screen();
  GdiId use = dc ? dc : own;
  GdiId previous = ptext_select_font(use, b.h.font);
  int32_t w = font_text_width(use, text, length);
  if (previous) ptext_select_font(use, previous);
  if (own) pdc_delete(own);
  return w;
}

namespace {
FontMetrics metrics_of(int32_t id) {
  Borrowed b(id);
  return b.h.metrics;
}
}  // namespace

int32_t fontstk_ascent(int32_t id) { return metrics_of(id).ascent; }
int32_t fontstk_descent(int32_t id) { return metrics_of(id).descent; }
int32_t fontstk_line_spacing(int32_t id) { return metrics_of(id).line_spacing; }
// One metrics_of call serves both values, since without the cache each call finds and measures a
// font anew.
int32_t fontstk_height(int32_t id) {
  FontMetrics m = metrics_of(id);
  return m.ascent + m.descent;
}
int32_t fontstk_max_width(int32_t id) { return metrics_of(id).max_width; }
int32_t fontstk_leading(int32_t id) { return metrics_of(id).external_leading; }
