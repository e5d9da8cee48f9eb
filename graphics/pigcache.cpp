// Cached drawing of stored display lists.
#include "graphics/pigcache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/record.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "graphics/color.h"
#include "graphics/gfxutil.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

constexpr uint32_t kPigcacheInverseRop = 0x00990066;

// walk_of casts the PigStream a callback receives straight to CacheWalk, so draw must stay the
// first member, with its walk and that walk's stream at offset zero inside it. A field placed
// before draw would make every handler read the wrong memory.
struct CacheWalk {
  PigDrawContext draw;
  int32_t key;
  CacheDcPair* pair;
  int16_t flags;
  // Bytes left, meaningful only while flags holds PIGCACHE_BUDGET. It is 64 bits wide so that
  // sizes can be subtracted and refunded without overflow; pigcache_draw clamps it back to
  // int32_t.
  int64_t budget;
  int16_t sub_id;   // of the last bitmap element met
  int32_t objects;  // object elements met
};

CacheWalk* walk_of(PigStream* s) { return reinterpret_cast<CacheWalk*>(s); }
bool budgeted(const CacheWalk* w) { return (w->flags & PIGCACHE_BUDGET) != 0; }

// Checks before it subtracts, so a refused charge leaves the balance as it was: from 1000, a
// charge of 600 leaves 400, and a following 500 is refused with 400 still there. Without the
// budget flag every charge succeeds.
int32_t take_budget(CacheWalk* w, int64_t bytes) {
  if (!budgeted(w)) return PIG_OK;
  if (w->budget < bytes) return PIG_BUDGET_EXHAUSTED;
  w->budget -= bytes;
  return PIG_OK;
}

int32_t offered_clip(PigDrawContext* c, const Rect& rect, Rect* visible) {
  return (c->clip ? c->clip : pigdraw_default_clip)(&rect, c->context, visible);
}

// For a monochrome source, text colours the 0 pixels and back the 1 pixels. Both device colours
// are put back afterwards, so the drawing callbacks that follow do not inherit them.
void blt(GdiId dc, const Rect& to, GdiId source, int32_t sx, int32_t sy, ColorRef text, ColorRef back, uint32_t rop) {
  const ColorRef old_text = pdc_set_text_color(dc, PGDI_PALETTE_RGB_FLAG | text);
  const ColorRef old_back = pdc_set_bk_color(dc, PGDI_PALETTE_RGB_FLAG | back);
  pblt_bitblt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, source, sx, sy, rop);
  pdc_set_text_color(dc, old_text);
  pdc_set_bk_color(dc, old_back);
}

// Copies a fetched entry (its bitmaps selected into the pair) to the device.
void copy_entry(CacheWalk* w, const BitmapCacheEntry& e) {
  PigDrawContext* c = &w->draw;
  const Rect dest = e.dest;  // the entry is packed: its fields are copied before use
  Rect visible;
  if (!offered_clip(c, dest, &visible)) return;
  // The clip callback may answer with a rectangle larger than the entry. Cutting it to dest keeps
  // sx and sy from going negative and the copy inside the bitmap: dest.left 100 and visible.left
  // 130 give sx 30.
  visible = Rect{std::max(visible.left, dest.left), std::max(visible.top, dest.top),
                 std::min(visible.right, dest.right), std::min(visible.bottom, dest.bottom)};
  if (visible.left >= visible.right || visible.top >= visible.bottom) return;
  const int32_t sx = visible.left - dest.left;
  const int32_t sy = visible.top - dest.top;
  PbmpInfo info{};
  pbmp_get_info(e.image, &info);
  const bool mono = info.bits == 1;
  const GdiId image = w->pair->dc[0];
  const GdiId mask = e.mask ? w->pair->dc[1] : 0;
  GdiId mask_pass = 0;
  uint32_t rop = PBLT_SRCCOPY;
  switch (e.mode) {
    case GFXUTIL_MODE_MATTED:
      mask_pass = mask;
      break;
    // A one-bit image serves as its own mask here, which is why build_entry makes no separate mask
    // for it. An entry without a mask leaves mask_pass 0 and is copied plainly.
    case GFXUTIL_MODE_TRANSPARENT:
      mask_pass = mono ? image : mask;
      break;
    case GFXUTIL_MODE_INVERSE:
      rop = kPigcacheInverseRop;
      break;
    case GFXUTIL_MODE_ERASE:
      // With rop 0 the second pass is skipped, so the one-bit case only paints its 1 pixels white.
      if (mono) mask_pass = image, rop = 0;
      else rop = PBLT_MERGEPAINT;
      break;
    default:
      break;
  }
  if (mask_pass) {
    // First of two passes: ORing turns the device white under the 1 pixels and leaves it alone
    // under the 0 pixels. The AND that follows then gives the image's own colour on the white
    // part, while elsewhere a white image pixel keeps the device colour. With an image pixel of
    // 0x0000FF, a mask pixel of 1 gives 0x0000FF.
    blt(c->dc, visible, mask_pass, sx, sy, 0x000000, 0xFFFFFF, PBLT_SRCPAINT);
    if (rop == PBLT_SRCCOPY) rop = PBLT_SRCAND;
  }
  // A monochrome image shows its 0 pixels in the fill background and its 1
  // pixels in the fill foreground.
  if (rop) blt(c->dc, visible, image, sx, sy, e.fill_back_color, e.fill_color, rop);
}

// Fetches (key, sub-id) and copies it to the device (when there is one).
bool from_cache(CacheWalk* w, int16_t sub_id) {
  BitmapCacheEntry e{};
  if (!cache_fetch(w->key, sub_id, w->pair, &e)) return false;
  // A hit returns true even without a device, so a walk that only fills the cache does not build
  // the entry again.
  if (w->draw.dc) copy_entry(w, e);
  // The fetch left the entry's bitmaps selected into the pair; they must come out before the pair
  // serves the next fetch or rendering.
  cache_unselect(&e, w->pair);
  return true;
}

// Renders the bitmap into new cached device bitmaps; PIG_OK with *built
// when stored.
int32_t build_entry(CacheWalk* w, const PigBitmap& b, bool* built) {
  *built = false;
  PigDrawState& state = *w->draw.walk.stream.pending;
  const PDibHeader& h = b.header;
  const bool one_bit = h.bit_count == 1;
  // The table is kept in the pending state for later bitmaps of the same walk, and pigcache_draw
  // frees it once the walk is closed.
  if (!state.color_table) {
    state.color_table = pmem_alloc(40 + 4 * PIG_MAX_COLORS, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!state.color_table) return PIG_NO_MEMORY;
  }
  const int64_t width = int64_t{b.dest.right} - b.dest.left;
  const int64_t height = int64_t{b.dest.bottom} - b.dest.top;
  // Returning PIG_OK with *built still false tells the handlers to draw the bitmap directly
  // instead. The sides are computed in 64 bits so that extreme coordinates cannot wrap round this
  // test.
  if (width <= 0 || height <= 0 || width > PBMP_MAX_SIDE || height > PBMP_MAX_SIDE ||
      b.source.right <= b.source.left || b.source.bottom <= b.source.top) {
    return PIG_OK;
  }
  const uint8_t mode = state.style.mode;
  const bool use_mask = !b.mask.empty() && (mode == GFXUTIL_MODE_MATTED || (mode == GFXUTIL_MODE_TRANSPARENT && !one_bit));
  // An estimate made before anything is allocated, and only a test: the charge itself is taken
  // from the stored entry's size below. At 16 bits a 100 by 50 image needs 2 * 5000 = 10000 bytes,
  // and a mask adds 5000 / 8 = 625.
  if (budgeted(w)) {
    const int64_t area = width * height;
    const int32_t depth = pgdi_screen_depth();
    int64_t bytes = depth <= 1 ? area / 8 : depth <= 2 ? area / 4 : depth <= 4 ? area / 2 : depth <= 8 ? area
                    : depth <= 16 ? 2 * area : 4 * area;
    if (use_mask) bytes += area / 8;
    if (w->budget < bytes) return PIG_BUDGET_EXHAUSTED;
  }
  std::vector<uint8_t> info, decoded;
  uint32_t usage = 0;
  PigBitmap plain = b;
  std::span<const uint8_t> bits = b.bits;
  // The header copy must describe the decoded bits, so its compression and size are cleared. bits
  // then points into decoded, which has to live until rendering is done. A picture that cannot be
  // decoded is left to direct drawing.
  if (h.compression >= 3) {
    if (!pigdib_decode(h, b.bits, &decoded)) return PIG_OK;
    plain.header.compression = 0;
    plain.header.size_image = 0;
    bits = decoded;
  }
  // A one-bit image is rendered with black and white here; its fill colours travel in the entry
  // and are applied when copy_entry puts it on the device.
  if (!pigdib_info(plain, state, one_bit, 0x000000, 0xFFFFFF, &info, &usage)) return PIG_BAD_COLORS;
  const int32_t w32 = static_cast<int32_t>(width), h32 = static_cast<int32_t>(height);
  GdiId image = one_bit ? pbmp_create(w32, h32, 1) : pbmp_create_compatible(0, w32, h32);
  GdiId mask = use_mask ? pbmp_create(w32, h32, 1) : 0;
  if (!image || (use_mask && !mask)) {
    if (image) pgdi_delete_object(image);
    if (mask) pgdi_delete_object(mask);
    return PIG_NO_MEMORY;
  }
  // The image is scaled once, to the size of dest, so later draws are plain copies without
  // stretching.
  const Rect target{0, 0, w32, h32};
  bool ok = true;
  // Failures gather in ok, and once it is false no further stretch is tried. The previous bitmap
  // is selected back each time, because a bitmap still selected in a device context can be neither
  // deleted nor selected into another one.
  auto render = [&](GdiId dc, GdiId bitmap, int32_t stretch, std::span<const uint8_t> pinfo,
                    std::span<const uint8_t> pbits, uint32_t pusage) {
    const GdiId old = pdc_select_bitmap(dc, bitmap);
    const int32_t old_stretch = pdc_set_stretch_mode(dc, stretch);
    ok = ok && old && pigdib_stretch(dc, pinfo, pbits, b.source, target, pusage, PBLT_SRCCOPY);
    pdc_set_stretch_mode(dc, old_stretch);
    if (old) pdc_select_bitmap(dc, old);
  };
  render(w->pair->dc[0], image, one_bit ? PDC_WHITEONBLACK : PDC_COLORONCOLOR, info, bits, usage);
  if (use_mask) {
    std::vector<uint8_t> mask_info, mask_bits;
    ok = ok && pigdib_mask_info(b.mask, 0x000000, 0xFFFFFF, &mask_info, &mask_bits);
    if (ok) render(w->pair->dc[1], mask, PDC_WHITEONBLACK, mask_info, mask_bits, PDIB_RGB_COLORS);
  }
  pbmp_set_discardable(image, true);
  if (mask) pbmp_set_discardable(mask, true);
  BitmapCacheEntry e{};
  e.sub_id = w->sub_id;
  e.image = image;
  e.mask = mask;
  e.mode = mode;
  e.fill_color = state.style.fill_color;
  e.fill_back_color = state.style.fill_back_color;
  e.source = target;
  e.dest = b.dest;
  // After a successful store the bitmaps belong to the cache; otherwise they are deleted here. A
  // refused store still returns PIG_OK, so the caller draws directly, while a failed rendering
  // ends the walk with PIG_NO_MEMORY.
  if (!ok || !cache_store(w->key, &e)) {
    pgdi_delete_object(image);
    if (mask) pgdi_delete_object(mask);
    return ok ? PIG_OK : PIG_NO_MEMORY;
  }
  BitmapCacheEntry stored{};
  // The entry is fetched back to charge the byte count the cache holds for it. If it cannot be
  // fetched, nothing is charged.
  if (cache_fetch(w->key, w->sub_id, w->pair, &stored)) {
    cache_unselect(&stored, w->pair);
    if (budgeted(w)) w->budget -= stored.bytes;
  }
  *built = true;
  return PIG_OK;
}

int32_t on_object(PigStream* s) {
  CacheWalk* w = walk_of(s);
  ++w->objects;
  if (!w->draw.dc) return PIG_OK;
  const uint16_t opcode = static_cast<uint16_t>(pigfmt_get16(s->element));
  // The table slots of text and OLE point to this very function, so the request's callbacks are
  // taken from slots 255 and 254. Other objects go to the ordinary drawing table; a null callback
  // skips the object.
  PigCallback draw = opcode == pigop::kText ? w->draw.walk.table.entries[255]
                     : opcode == pigop::kOle ? w->draw.walk.table.entries[254]
                                             : pigdraw_table()->entries[opcode];
  return draw ? draw(s) : PIG_OK;
}

int32_t pigcache_on_inline_bitmap(PigStream* s) {
  CacheWalk* w = walk_of(s);
  ++w->objects;
  // Both bitmap handlers advance this counter before anything can fail, even for a damaged
  // element. A bitmap's sub-id is therefore its position in the list, starting at 1, and stays the
  // same from one draw to the next.
  ++w->sub_id;
  if (from_cache(w, w->sub_id)) return PIG_OK;
  if (!w->draw.dc && !(w->flags & PIGCACHE_STORE)) return PIG_OK;
  PigBitmap bitmap;
  if (pigdib_inline(s->element, s->element_length, &bitmap) != PIG_OK) return PIG_OK;
  bool built = false;
  if ((w->flags & PIGCACHE_STORE) && cache_is_on()) {
    if (int32_t r = build_entry(w, bitmap, &built)) return r;
  }
  if (built) return from_cache(w, w->sub_id), PIG_OK;
  return w->draw.dc ? pigdraw_bitmap(&w->draw, bitmap) : PIG_OK;
}

int32_t pigcache_on_stored_bitmap(PigStream* s) {
  CacheWalk* w = walk_of(s);
  ++w->objects;
  ++w->sub_id;
  if (from_cache(w, w->sub_id)) return PIG_OK;
  const RecordKey key = pigdib_record_key(s->file, s->element);
  const int32_t size = record_get_size(key);
  // The record is paid for before it is loaded, and refunded below if it is dropped. From a budget
  // of 50000, a record of 8000 leaves 42000, a cached bitmap of 20000 leaves 22000, and the refund
  // gives 30000.
  if (int32_t r = take_budget(w, std::max(size, 0))) return r;
  int32_t result = PIG_OK;
  bool built = false;
  {
    // The inner scope destroys this object before rmlru_drop_record runs on the same key.
    PigStoredRecord record(s->file, s->element, s->element_length);
    if (!record.loaded()) return PIG_RECORD_FAILED;
    if (const PigBitmap* bitmap = record.bitmap()) {
      if ((w->flags & PIGCACHE_STORE) && cache_is_on()) result = build_entry(w, *bitmap, &built);
      if (!result && !built && w->draw.dc) result = pigdraw_bitmap(&w->draw, *bitmap);
    }
  }
  if (built) {
    // The picture lives in the cache now: its record need not stay in memory.
    rmlru_drop_record(key);
    if (budgeted(w)) w->budget += std::max(size, 0);
    from_cache(w, w->sub_id);
  }
  return result;
}

PigCallbackTable pigcache_build_table() {
  PigCallbackTable t = *pigdraw_table();
  for (uint16_t op : {pigop::kRect, pigop::kLine, pigop::kOval, pigop::kRoundRect, pigop::kPie, pigop::kArc,
                      pigop::kPolygon, pigop::kText, pigop::kOle}) {
    t.entries[op] = on_object;
  }
  t.entries[pigop::kStoredBitmap] = pigcache_on_stored_bitmap;
  t.entries[pigop::kInlineBitmap] = pigcache_on_inline_bitmap;
  return t;
}

GdiId make_pair_dc() {
  const GdiId dc = pdc_create_memory(0);
  if (dc) color_realize_palette(dc);
  return dc;
}

}  // namespace

// Looks first for the whole list cached under sub-id 0, and only on a miss loads the record and
// walks its elements. A null dc draws nothing but can still fill the cache and use up the budget.
int32_t pigcache_draw(const PigStoredRequest* request) {
  if (!request) return PIG_NO_STREAM;
  CacheDcPair pair{{make_pair_dc(), make_pair_dc()}, {}};
  if (!pair.dc[0] || !pair.dc[1]) {
    if (pair.dc[0]) pdc_delete(pair.dc[0]);
    if (pair.dc[1]) pdc_delete(pair.dc[1]);
    return PIG_NO_MEMORY;
  }
  CacheWalk w{};
  w.key = static_cast<int32_t>(request->key);
  w.pair = &pair;
  w.flags = request->flags;
  w.draw.dc = request->dc;
  w.draw.context = request->context;
  w.draw.clip = request->clip;
  w.draw.further[0] = request->further[0];
  w.draw.further[1] = request->further[1];
  w.draw.data = request->data;
  // With PIGCACHE_BUDGET, context must point to an int32_t holding the budget; a null context
  // turns the limit off.
  int32_t* budget = budgeted(&w) ? static_cast<int32_t*>(request->context) : nullptr;
  if (budgeted(&w) && !budget) w.flags &= ~PIGCACHE_BUDGET;
  w.budget = budget ? *budget : 0;
  const PPoint saved = request->dc ? pdc_get_window_org(request->dc) : PPoint{0, 0};
  int32_t result = PIG_OK;

  BitmapCacheEntry whole{};
  // A hit without a device charges *budget directly, since w.budget is copied back only on the
  // other path.
  if (cache_fetch(w.key, 0, &pair, &whole)) {
    if (request->dc) {
      const Point origin = request->origin ? *request->origin : Point{whole.dest.left, whole.dest.top};
      pigdraw_offset_origin(request->dc, int64_t{whole.dest.left} - origin.x, int64_t{whole.dest.top} - origin.y);
      copy_entry(&w, whole);
    } else if (budget) {
      *budget -= whole.bytes;
    }
    cache_unselect(&whole, &pair);
  } else {
    result = take_budget(&w, std::max(record_get_size(request->key), 0));
    MemHandle list = result ? 0 : record_load(request->key);
    if (!result && !list) {
      const ErrorCode error = record_last_error();
      // A load that gives no list and no error counts as success with nothing drawn.
      result = error == 0 ? PIG_OK : error == ERR_OUT_OF_MEMORY ? PIG_NO_MEMORY : PIG_RECORD_FAILED;
    } else if (list) {
      const int32_t file = rmfmt_key_slot(request->key);
      if (pigfind_open_walk(&w.draw.walk, list, file) != PIG_OK) {
        result = PIG_NO_STREAM;
      } else {
        static const PigCallbackTable table = pigcache_build_table();
        // The shared table is built once and copied for each walk, because the two callback slots
        // differ between requests.
        w.draw.walk.table = table;
        // The request's text and OLE callbacks ride in two slots no walk
        // reaches (the largest opcode walked is 159).
        w.draw.walk.table.entries[255] = request->text;
        w.draw.walk.table.entries[254] = request->ole;
        if (request->dc) {
          Rect frame{}, bounds{};
          pigfmt_get_rect(w.draw.walk.stream.data + PIGHDR_FRAME, &frame);
          pigfmt_get_rect(w.draw.walk.stream.data + PIGHDR_BOUNDS, &bounds);
          // A given origin is where the frame's corner goes: frame.left 40 and origin.x 15 pass an
          // offset of 25.
          const Point origin = request->origin ? *request->origin : Point{bounds.left, bounds.top};
          pigdraw_offset_origin(request->dc, int64_t{frame.left} - origin.x, int64_t{frame.top} - origin.y);
        }
        result = pigfind_run_walk(&w.draw.walk);
        pigfind_close_walk(&w.draw.walk);
        if (w.draw.walk.pending.color_table) pmem_free(w.draw.walk.pending.color_table);
        // Only a list with exactly one object can be represented by a single cached bitmap; with
        // two, showing that bitmap alone would lose the other object.
        if (result == PIG_OK && w.objects == 1 && (w.flags & PIGCACHE_STORE)) cache_promote(w.key);
      }
      record_release(request->key, 0);
    }
    // Written back after failures too, so the caller sees what was spent.
    if (budget) *budget = static_cast<int32_t>(std::clamp<int64_t>(w.budget, INT32_MIN, INT32_MAX));
  }
  if (request->dc) pdc_set_window_org(request->dc, saved.x, saved.y);
  pdc_delete(pair.dc[0]);
  pdc_delete(pair.dc[1]);
  return result;
}
