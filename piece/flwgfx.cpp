// The graphics of Display and Interaction icons as the compaction writer
// sees them: what a display list and the bitmap records it names add to the
// new file, and in packaging the list rewritten for the packaged file.
//
// Packaging leaves no bitmap to be stretched at run time: a bitmap drawn at
// another size than its own is drawn at that size once, here, and written
// as a new bitmap (inline when small, else stored with its pixels in a
// record of its own). OLE objects cannot be served at run time without the
// object's server: one marked for conversion becomes a bitmap of its stored
// picture, any other keeps its object data but loses the stored picture.
//
// Record order of a rewritten list: the list's own record first, then the
// pixel records of its stored bitmaps in list order. The pixel data is
// queued while the list is built and given records after the list has its
// number; on any failure every record of the new list is deleted again.
//
// Element fields come from the file: counts, offsets and sizes in bitmap
// elements and OLE blocks are checked against the element before use, and
// sizes are worked in 64 bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/record.h"
#include "graphics/color.h"
#include "graphics/dibmsk.h"
#include "graphics/gfxutil.h"
#include "graphics/pigapi.h"
#include "graphics/pigcopy.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/pigstrm.h"
#include "graphics/pigutl.h"
#include "piece/flwopt.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

constexpr ErrorCode kNoBitmap = 4;    // a bitmap that cannot be scaled or masked
constexpr ErrorCode kNoPicture = 16;  // an OLE object that gives no picture
constexpr ColorRef kWhite = 0xFFFFFF;

// OLE blocks (after the element's 14 bytes): i16 at 22, non-zero to turn
// the object into a bitmap; i32 at 26 and 30, offset and size of a stored
// picture (a packed picture) in the block; i32 at 34, compared with the
// picture's offset before the picture is dropped.
constexpr int32_t kOleConvert = 22;
constexpr int32_t kOlePictureAt = 26;
constexpr int32_t kOlePictureSize = 30;
constexpr int32_t kOleDataAt = 34;
constexpr int32_t kOleHeader = 38;
constexpr int32_t kOleBlockAt = 14;  // the block within the element
constexpr int32_t kOleRect = 6;

ErrorCode flwgfx_store_error() { return record_last_error() ? record_last_error() : ERR_MISSING_RECORD; }

int64_t width_of(const Rect& r) { return int64_t{r.right} - r.left; }
int64_t height_of(const Rect& r) { return int64_t{r.bottom} - r.top; }
bool same_size(const Rect& a, const Rect& b) { return width_of(a) == width_of(b) && height_of(a) == height_of(b); }

Rect rect_at(const uint8_t* p) {
  Rect r{};
  pigfmt_get_rect(p, &r);
  return r;
}

// A picture handle freed with its holder.
struct Held {
  MemHandle h = 0;
  Held() = default;
  explicit Held(MemHandle handle) : h(handle) {}
  ~Held() {
    if (h) pmem_free(h);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  MemHandle take() {
    MemHandle out = h;
    h = 0;
    return out;
  }
};

MemHandle block_of(std::span<const uint8_t> bytes) {
  MemHandle h = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
  if (h && !bytes.empty()) std::memcpy(pmem_address(h), bytes.data(), bytes.size());
  return h;
}

// The current colours of a walk: the drawing mode, the last colour table's
// entries (4 bytes each) and the fill colours that one-bit images without a
// table are drawn in.
struct Colors {
  int32_t mode = 0;
  bool has_table = false;
  std::vector<uint8_t> table;
  ColorRef back = kWhite;
  ColorRef fore = 0;
};

// The colour table an image of the list is drawn with: its colour count of
// entries from the current table (zeros past its end); a one-bit image
// without a table takes the fill colours. false when an image that needs a
// table finds none.
bool image_table(const PDibHeader& h, const Colors& c, std::vector<uint8_t>* out) {
  const int32_t n = dib_color_count(h);
  out->assign(static_cast<size_t>(std::max(n, 0)) * 4, 0);
  if (n <= 0) return true;
  if (c.has_table) {
    std::memcpy(out->data(), c.table.data(), std::min(out->size(), c.table.size()));
    return true;
  }
  if (h.bit_count != 1) return false;
  dib_rgbquad_from_color(c.back, out->data());
  dib_rgbquad_from_color(c.fore, out->data() + 4);
  return true;
}

// A bitmap as packaging writes it: the picture (header, colour table,
// bits), the mask by the drawing mode, and for a stored one the inline hit
// mask; the bytes it adds to the file.
struct NewBitmap {
  std::vector<uint8_t> picture;
  PDibHeader header{};
  size_t info_size = 0;  // header and colour table
  std::vector<uint8_t> mask;
  std::vector<uint8_t> hit;
  Rect hit_rect{};
  bool stored = false;
  int64_t written = 0;

  std::span<const uint8_t> table() const { return {picture.data() + PDIB_HEADER_SIZE, info_size - PDIB_HEADER_SIZE}; }
  std::span<const uint8_t> bits() const { return {picture.data() + info_size, picture.size() - info_size}; }
};

// A mask's bytes in one piece (header, colours, bits); empty for none.
ErrorCode mask_bytes(MemHandle mask, std::vector<uint8_t>* out) {
  out->clear();
  if (!mask) return 0;
  PmemLock lock(mask);
  DibParts parts;
  if (!lock || dib_split({lock.data(), pmem_size(mask)}, &parts)) return kNoBitmap;
  out->assign(parts.info.begin(), parts.info.end());
  out->insert(out->end(), parts.bits.begin(), parts.bits.end());
  return 0;
}

// The half-size hit mask of a stored bitmap: from its mask in modes 0 and
// 1, from a key-colour mask made for it alone in modes 2 and 3; none in
// other modes.
ErrorCode make_hit_mask(PackedDib image, PackedDib mask, int32_t mode, NewBitmap* b) {
  if (mode > GFXUTIL_MODE_ERASE) return 0;
  Held own;
  if (mode >= GFXUTIL_MODE_INVERSE) {
    if (dibmsk_make_mask(image, &own.h, kWhite)) return kNoBitmap;
    mask = own.h;
  }
  if (!mask) return 0;
  Held hit;
  const Rect whole{0, 0, b->header.width, static_cast<int32_t>(std::abs(int64_t{b->header.height}))};
  if (dibmsk_shrink_mask(mask, whole, &hit.h, kWhite, &b->hit_rect)) return kNoBitmap;
  return mask_bytes(hit.h, &b->hit);
}

// The bitmap packaging writes for a scaled picture (taken) in the mode.
ErrorCode make_new_bitmap(PackedDib scaled, int32_t mode, NewBitmap* b) {
  Held image(scaled);
  {
    PmemLock lock(image.h);
    DibParts parts;
    if (!lock || dib_split({lock.data(), pmem_size(image.h)}, &parts)) return kNoBitmap;
    b->header = parts.header;
    b->info_size = parts.info.size();
    b->picture.assign(parts.info.begin(), parts.info.end());
    b->picture.insert(b->picture.end(), parts.bits.begin(), parts.bits.end());
  }
  PDibHeader& h = b->header;
  // Colours used made explicit for an image with a table, 0 for one without.
  if (h.bit_count > 8) {
    h.clr_used = h.clr_important = 0;
  } else if (h.clr_used == 0) {
    h.clr_used = h.clr_important = 1u << h.bit_count;
  }
  pdib_write_header(h, b->picture);
  Held mask;
  if (mode == GFXUTIL_MODE_MATTED || mode == GFXUTIL_MODE_TRANSPARENT) {
    const ErrorCode error = mode == GFXUTIL_MODE_MATTED ? dibmsk_make_matte_mask(image.h, &mask.h, kWhite)
                                                        : dibmsk_make_mask(image.h, &mask.h, kWhite);
    if (error) return kNoBitmap;
  }
  if (ErrorCode error = mask_bytes(mask.h, &b->mask)) return error;
  const int64_t n = dib_color_count(h);
  int64_t size = n == 2 ? 30 + 4 * n : 14 + 4 * n;
  if (h.bit_count == 8) size += n + 14;
  const int64_t mask_size = static_cast<int64_t>(b->mask.size());
  const int64_t bits = static_cast<int64_t>(b->bits().size());
  b->stored = pigutl_estimate_bitmap_size(h, mode) > PIG_INLINE_LIMIT;
  if (!b->stored) {
    b->written = size + 58 + mask_size + bits + 40;
    return 0;
  }
  if (ErrorCode error = make_hit_mask(image.h, mask.h, mode, b)) return error;
  b->written = size + 74 + static_cast<int64_t>(b->hit.size()) + mask_size + bits + 40;
  return 0;
}

// A picture scaled to the size of dest, or taken whole when it has that
// size already (an OLE object's stored picture).
ErrorCode picture_at_size(std::span<const uint8_t> picture, const Rect& dest, PackedDib* out) {
  *out = 0;
  DibParts parts;
  if (dib_split(picture, &parts)) return kNoBitmap;
  const PDibHeader& h = parts.header;
  const int64_t rows = std::abs(int64_t{h.height});
  if (h.width == width_of(dest) && rows == height_of(dest)) {
    *out = block_of(picture);
    return *out ? 0 : ERR_OUT_OF_MEMORY;
  }
  if (width_of(dest) > INT32_MAX || height_of(dest) > INT32_MAX) return kNoBitmap;
  return flwopt_scale_bitmap(h, parts.table, parts.bits, Rect{0, 0, h.width, static_cast<int32_t>(rows)},
                             static_cast<int32_t>(width_of(dest)), static_cast<int32_t>(height_of(dest)), out);
}

// A bitmap element's image drawn at its destination's size.
ErrorCode scale_element_image(const PigBitmap& b, const Colors& colors, PackedDib* out) {
  std::vector<uint8_t> table;
  if (!image_table(b.header, colors, &table)) return kNoBitmap;
  const int64_t w = width_of(b.dest), h = height_of(b.dest);
  if (w > INT32_MAX || h > INT32_MAX) return kNoBitmap;
  return flwopt_scale_bitmap(b.header, table, b.bits, b.source, static_cast<int32_t>(w), static_cast<int32_t>(h), out);
}

// The fields of an OLE element's block, each read only when the block
// holds it (0 otherwise), and its stored picture when that lies inside.
struct OleBlock {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int16_t convert = 0;
  int32_t picture_at = 0;
  int32_t picture_size = 0;
  int32_t data_at = 0;
  Rect rect{};

  std::span<const uint8_t> picture() const {
    if (picture_at <= 0 || picture_size <= static_cast<int32_t>(PDIB_HEADER_SIZE)) return {};
    if (int64_t{picture_at} + picture_size > size) return {};
    return {data + picture_at, static_cast<size_t>(picture_size)};
  }
  // Whether the stored picture is dropped from an object that is kept:
  // the picture lies inside the block, behind the header.
  bool drops_picture() const {
    return picture_size > 0 && data_at < picture_at && picture_at >= kOleHeader &&
           int64_t{picture_at} + picture_size <= size;
  }
};

bool read_ole(const uint8_t* element, int32_t length, OleBlock* out) {
  if (length < kOleBlockAt) return false;
  out->rect = rect_at(element + kOleRect);
  out->data = element + kOleBlockAt;
  out->size = length - kOleBlockAt;
  if (out->size >= kOleConvert + 2) out->convert = pigfmt_get16(out->data + kOleConvert);
  if (out->size >= kOleHeader) {
    out->picture_at = pigfmt_get32(out->data + kOlePictureAt);
    out->picture_size = pigfmt_get32(out->data + kOlePictureSize);
    out->data_at = pigfmt_get32(out->data + kOleDataAt);
  }
  return true;
}

// The picture an OLE object marked for conversion is drawn as. Without a
// stored picture the object would have to be loaded and drawn by its
// server, which is not there: no picture (16).
ErrorCode ole_picture(const OleBlock& ole, PackedDib* out) {
  *out = 0;
  const std::span<const uint8_t> picture = ole.picture();
  if (picture.empty()) return kNoPicture;
  return picture_at_size(picture, ole.rect, out);
}

ErrorCode flwgfx_error_of_walk(int32_t result) {
  if (result == PIG_OK) return 0;
  return result == PIG_NO_MEMORY ? ERR_OUT_OF_MEMORY : ERR_FILE_DAMAGED;
}

// ---- sizes ------------------------------------------------------------------

// The walk that sizes a list: the bytes and records counted so far, and in
// packaging the first error of a bitmap that cannot be redrawn.
struct SizeWalk {
  PigWalk walk;
  bool packaging;
  int64_t bytes;
  int32_t records;
  ErrorCode error;
  bool stored;  // a stored-bitmap element met
};

SizeWalk* size_walk_of(PigStream* s) { return reinterpret_cast<SizeWalk*>(s); }

int32_t flwgfx_fail(SizeWalk* w, ErrorCode error) {
  if (!w->error) w->error = error;
  return PIG_UNSUPPORTED;
}

Colors colors_of(PigStream* s) {
  Colors c;
  const PigDrawState& state = *s->pending;
  c.mode = state.style.mode;
  c.back = state.style.fill_back_color;
  c.fore = state.style.fill_color;
  if (state.color_table) {
    PmemLock lock(state.color_table);
    if (lock && pmem_size(state.color_table) >= PDIB_HEADER_SIZE) {
      const int64_t held = (static_cast<int64_t>(pmem_size(state.color_table)) - 40) / 4;
      const int64_t count = std::clamp<int64_t>(pigfmt_get32(lock.data() + 32), 0, held);
      c.has_table = true;
      c.table.assign(lock.data() + 40, lock.data() + 40 + count * 4);
    }
  }
  return c;
}

// A redrawn bitmap replaces the element it came from.
int32_t count_new_bitmap(SizeWalk* w, PackedDib picture, int32_t mode, int32_t element_length) {
  NewBitmap b;
  if (ErrorCode error = make_new_bitmap(picture, mode, &b)) return flwgfx_fail(w, error);
  w->bytes += b.written - element_length;
  if (b.stored) ++w->records;
  return PIG_OK;
}

int32_t size_stored_bitmap(PigStream* s) {
  SizeWalk* w = size_walk_of(s);
  w->stored = true;
  if (s->element_length < PIGDIB_STORED_RECORD + 4) return PIG_NOT_A_LIST;
  const RecordKey key = pigdib_record_key(s->file, s->element);
  if (w->packaging) {
    const Rect source = rect_at(s->element + PIGDIB_STORED_SOURCE), dest = rect_at(s->element + PIGDIB_STORED_DEST);
    if (!same_size(source, dest)) {
      PigStoredRecord record(s->file, s->element, s->element_length);
      if (!record.loaded()) return flwgfx_fail(w, flwgfx_store_error());
      if (!record.bitmap()) return flwgfx_fail(w, ERR_FILE_DAMAGED);
      PackedDib scaled = 0;
      const Colors colors = colors_of(s);
      if (ErrorCode error = scale_element_image(*record.bitmap(), colors, &scaled)) return flwgfx_fail(w, error);
      return count_new_bitmap(w, scaled, colors.mode, s->element_length);
    }
  }
  if (rmfmt_key_number(key) == 0) return PIG_OK;
  const int32_t size = record_get_size(key);
  if (size > 0) {
    w->bytes += size;
    ++w->records;
  }
  return PIG_OK;
}

// The compaction's sizing table: stored bitmaps only.
constexpr PigCallbackTable kStoredBitmapSizes = [] {
  PigCallbackTable t{};
  t.entries[pigop::kStoredBitmap] = size_stored_bitmap;
  return t;
}();

int32_t size_inline_bitmap(PigStream* s) {
  SizeWalk* w = size_walk_of(s);
  PigBitmap b;
  if (int32_t r = pigdib_inline(s->element, s->element_length, &b)) return r;
  if (same_size(b.source, b.dest)) return PIG_OK;
  PackedDib scaled = 0;
  const Colors colors = colors_of(s);
  if (ErrorCode error = scale_element_image(b, colors, &scaled)) return flwgfx_fail(w, error);
  return count_new_bitmap(w, scaled, colors.mode, s->element_length);
}

int32_t size_ole(PigStream* s) {
  SizeWalk* w = size_walk_of(s);
  OleBlock ole;
  if (!read_ole(s->element, s->element_length, &ole)) return PIG_NOT_A_LIST;
  if (ole.convert != 0) {
    PackedDib picture = 0;
    if (ErrorCode error = ole_picture(ole, &picture)) return flwgfx_fail(w, error);
    return count_new_bitmap(w, picture, colors_of(s).mode, s->element_length);
  }
  if (ole.drops_picture()) w->bytes -= ole.picture_size;
  return PIG_OK;
}

// ---- rewriting --------------------------------------------------------------

// The copy of a list into the target with packaging's own handling of some
// elements: the copy's callbacks that those wrap, the current colours, the
// piece palette (taken once per list), the pixel data of stored bitmaps
// waiting for records, whether an OLE object was kept, the first error.
struct Rewrite {
  PigCopy copy;  // first: the callbacks get its source stream
  PigCallback copy_mode;
  PigCallback copy_color_table;
  PigCallback copy_palette_map;
  PigCallback copy_inline_bitmap;
  Colors colors;
  bool palette_taken;
  uint32_t palette_id;
  GdiId palette;
  std::vector<MemHandle> queue;
  bool ole_kept;
  ErrorCode error;
};

Rewrite* rewrite_of(PigStream* s) { return reinterpret_cast<Rewrite*>(s); }

int32_t stop(Rewrite* r, ErrorCode error) {
  if (!r->error) r->error = error;
  return PIG_UNSUPPORTED;
}

void take_piece_palette(Rewrite* r) {
  if (r->palette_taken) return;
  r->palette_taken = true;
  r->palette_id = color_get_piece_palette(&r->palette);
  if (!r->palette_id && r->palette) {
    pgdi_delete_object(r->palette);
    r->palette = 0;
  }
}

// The current colours, with the fill colours as the copy last set them.
const Colors& current_colors(Rewrite* r) {
  const GraphicStyle& style = r->copy.target_pending.style;
  r->colors.back = style.fill_back_color;
  r->colors.fore = style.fill_color;
  return r->colors;
}

// For each of count colour entries, the nearest entry of the piece palette.
bool map_onto_palette(Rewrite* r, std::span<const uint8_t> entries, int32_t count, std::vector<uint8_t>* out) {
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = h.height = 1;
  h.planes = 1;
  h.bit_count = 8;
  h.clr_used = h.clr_important = static_cast<uint32_t>(count);
  std::vector<uint8_t> picture(PDIB_HEADER_SIZE + static_cast<size_t>(count) * 4 + 4, 0);
  pdib_write_header(h, picture);
  std::copy_n(entries.begin(), static_cast<size_t>(count) * 4, picture.begin() + PDIB_HEADER_SIZE);
  out->assign(static_cast<size_t>(count), 0);
  return dib_map_colors(picture, *out, r->palette) == 0;
}

int32_t on_mode(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  r->colors.mode = s->element[2];
  return r->copy_mode(s);
}

int32_t flwgfx_on_color_table(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  if (int32_t result = r->copy_color_table(s)) return result;
  const int32_t count = pigfmt_get32(s->element + 6);  // checked by the copy
  r->colors.has_table = true;
  r->colors.table.assign(s->element + 10, s->element + 10 + static_cast<size_t>(count) * 4);
  return PIG_OK;
}

// A colour-index map for another palette than the piece's is made anew
// for the piece palette from the current colour table.
int32_t flwgfx_on_palette_map(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  if (int32_t result = pigfmt_check_element(pigop::kPaletteMap, s->element, s->element_length)) return result;
  take_piece_palette(r);
  const uint32_t id = static_cast<uint32_t>(pigfmt_get32(s->element + 10));
  if (!r->colors.has_table || !r->palette || id == r->palette_id) return r->copy_palette_map(s);
  const int32_t count = static_cast<int32_t>(r->colors.table.size() / 4);
  std::vector<uint8_t> indexes;
  if (!map_onto_palette(r, r->colors.table, count, &indexes)) return stop(r, ERR_OUT_OF_MEMORY);
  return pigapi_write_palette_map(&r->copy.target, count, static_cast<int32_t>(r->palette_id), indexes.data());
}

// A stored bitmap element naming no record yet, and its pixel data queued.
int32_t write_queued(Rewrite* r, MemHandle pixels, std::vector<uint8_t> element, const Rect& dest) {
  pigfmt_put32(element.data() + PIGDIB_STORED_RECORD, 0);
  try {
    r->queue.push_back(pixels);
  } catch (const std::bad_alloc&) {
    pmem_free(pixels);
    return PIG_NO_MEMORY;
  }
  const int32_t result =
      pigapi_write_object(&r->copy.target, element.data(), static_cast<int32_t>(element.size()), dest);
  if (result) {
    pmem_free(r->queue.back());
    r->queue.pop_back();
  }
  return result;
}

// A new bitmap: its colour table (with a map onto the piece palette for 8
// bits), then an inline element, or a stored one whose record holds the
// mask, the image header and the bits.
int32_t write_new_bitmap(Rewrite* r, const NewBitmap& b, const Rect& dest) {
  PigStream* t = &r->copy.target;
  const int32_t n = dib_color_count(b.header);
  if (n > 0) {
    if (int32_t result = pigapi_write_color_table(t, n * 4, n, b.table().data())) return result;
    if (b.header.bit_count == 8) {
      take_piece_palette(r);
      if (r->palette) {
        std::vector<uint8_t> indexes;
        if (!map_onto_palette(r, b.table(), n, &indexes)) return stop(r, ERR_OUT_OF_MEMORY);
        if (int32_t result = pigapi_write_palette_map(t, n, static_cast<int32_t>(r->palette_id), indexes.data())) {
          return result;
        }
      }
    }
  }
  const Rect whole{0, 0, b.header.width, static_cast<int32_t>(std::abs(int64_t{b.header.height}))};
  if (!b.stored) return pigapi_write_inline_parts(t, b.mask, b.header, b.bits(), whole, dest);
  std::vector<uint8_t> record(b.mask);
  record.insert(record.end(), b.picture.begin(), b.picture.begin() + PDIB_HEADER_SIZE);
  record.insert(record.end(), b.bits().begin(), b.bits().end());
  if (record.size() > static_cast<size_t>(INT32_MAX)) return stop(r, kNoBitmap);
  MemHandle pixels = block_of(record);
  if (!pixels) return PIG_NO_MEMORY;
  std::vector<uint8_t> e(74 + b.hit.size(), 0);
  pigfmt_put16(e.data(), pigop::kStoredBitmap);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  pigfmt_put32(e.data() + PIGDIB_STORED_MASK_SIZE, static_cast<int32_t>(b.mask.size()));
  pigfmt_put_rect(e.data() + PIGDIB_STORED_SOURCE, whole);
  pigfmt_put_rect(e.data() + PIGDIB_STORED_DEST, dest);
  if (!b.hit.empty()) pigfmt_put_rect(e.data() + PIGDIB_STORED_HIT_RECT, b.hit_rect);
  pigfmt_put16(e.data() + 38, 1);
  pigfmt_put16(e.data() + 40, 1);
  pigfmt_put32(e.data() + PIGDIB_STORED_MASK_AT, b.mask.empty() ? -1 : 0);
  pigfmt_put32(e.data() + PIGDIB_STORED_IMAGE_AT, static_cast<int32_t>(b.mask.size()));
  pigfmt_put32(e.data() + PIGDIB_STORED_HIT_AT, b.hit.empty() ? 0 : 20);
  std::copy(b.hit.begin(), b.hit.end(), e.begin() + 74);
  return write_queued(r, pixels, std::move(e), dest);
}

// A new bitmap's colour table (an OLE picture's own, or only as many
// entries as the image uses) would otherwise stand for the list's current
// table in the bitmaps copied after it: that table is written again.
int32_t write_scaled(Rewrite* r, PackedDib picture, const Rect& dest) {
  NewBitmap b;
  if (ErrorCode error = make_new_bitmap(picture, r->colors.mode, &b)) return stop(r, error);
  if (int32_t result = write_new_bitmap(r, b, dest)) return result;
  const std::span<const uint8_t> written = dib_color_count(b.header) > 0 ? b.table() : std::span<const uint8_t>{};
  if (!r->colors.has_table || written.empty() || std::ranges::equal(written, r->colors.table)) return PIG_OK;
  const int32_t count = static_cast<int32_t>(r->colors.table.size() / 4);
  return pigapi_write_color_table(&r->copy.target, count * 4, count, r->colors.table.data());
}

int32_t flwgfx_on_stored_bitmap(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  PigStoredRecord record(s->file, s->element, s->element_length);
  if (!record.loaded()) return stop(r, flwgfx_store_error());
  const PigBitmap* b = record.bitmap();
  if (!b) return stop(r, ERR_FILE_DAMAGED);
  if (!same_size(b->source, b->dest)) {
    PackedDib scaled = 0;
    if (ErrorCode error = scale_element_image(*b, current_colors(r), &scaled)) return stop(r, error);
    return write_scaled(r, scaled, b->dest);
  }
  // Drawn at its own size: the pixel record as it is, the element with
  // the same mask, hit mask and rectangles.
  MemHandle pixels = record_load(record.key());
  if (!pixels) return stop(r, flwgfx_store_error());
  MemHandle copy = 0;
  {
    PmemLock lock(pixels);
    if (lock) copy = block_of({lock.data(), static_cast<size_t>(record.size())});
  }
  record_release(record.key(), 0);
  if (!copy) return PIG_NO_MEMORY;
  return write_queued(r, copy, std::vector<uint8_t>(s->element, s->element + s->element_length), b->dest);
}

int32_t on_inline_bitmap(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  PigBitmap b;
  if (int32_t result = pigdib_inline(s->element, s->element_length, &b)) return result;
  if (same_size(b.source, b.dest)) return r->copy_inline_bitmap(s);
  PackedDib scaled = 0;
  if (ErrorCode error = scale_element_image(b, current_colors(r), &scaled)) return stop(r, error);
  return write_scaled(r, scaled, b.dest);
}

int32_t on_ole(PigStream* s) {
  Rewrite* r = rewrite_of(s);
  OleBlock ole;
  if (!read_ole(s->element, s->element_length, &ole)) return PIG_NOT_A_LIST;
  if (ole.convert != 0) {
    PackedDib picture = 0;
    if (ErrorCode error = ole_picture(ole, &picture)) return stop(r, error);
    return write_scaled(r, picture, ole.rect);
  }
  r->ole_kept = true;
  // The object's data stays; a stored picture behind it is dropped.
  const int64_t size = ole.drops_picture() ? ole.size - ole.picture_size : ole.size;
  MemHandle block = block_of({ole.data, static_cast<size_t>(size)});
  if (!block) return PIG_NO_MEMORY;
  if (ole.drops_picture()) {
    uint8_t* p = static_cast<uint8_t*>(pmem_address(block));
    pigfmt_put32(p + kOlePictureAt, 0);
    pigfmt_put32(p + kOlePictureSize, 0);
  }
  const int32_t result = pigapi_write_ole_object(&r->copy.target, ole.rect, block, static_cast<int32_t>(size));
  pmem_free(block);
  return result;
}

// The second walk: each stored bitmap of the new list gets the next queued
// pixel block as a new record of the target.
struct NumberWalk {
  PigWalk walk;
  std::vector<MemHandle>* queue;
  size_t next;
};

int32_t on_number(PigStream* s) {
  NumberWalk* w = reinterpret_cast<NumberWalk*>(s);
  if (w->next >= w->queue->size()) return PIG_NOT_A_LIST;
  MemHandle& pixels = (*w->queue)[w->next];
  const uint16_t number = record_find_free_number(ndworld_key(s->file, 2));
  if (number == 0) return PIG_RECORD_FAILED;
  const RecordKey key = ndworld_key(s->file, number);
  if (record_write(key, pixels, static_cast<int32_t>(pmem_size(pixels))) != 0) return PIG_RECORD_FAILED;
  pixels = 0;  // the store's now
  record_release(key, 0);
  pigfmt_put32(s->element + PIGDIB_STORED_RECORD, number);
  ++w->next;
  return PIG_OK;
}

ErrorCode number_stored_bitmaps(MemHandle list, int32_t target, std::vector<MemHandle>* queue) {
  NumberWalk w{};
  w.queue = queue;
  if (pigfind_open_walk(&w.walk, list, target) != PIG_OK) return ERR_OUT_OF_MEMORY;
  w.walk.table.entries[pigop::kStoredBitmap] = on_number;
  const int32_t result = pigfind_run_walk(&w.walk);
  pigfind_close_walk(&w.walk);
  if (result == PIG_RECORD_FAILED) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  if (result || w.next != queue->size()) return ERR_OUT_OF_MEMORY;
  return 0;
}

// The copy of the source list into the target; the new list, or 0 with
// the error.
ErrorCode copy_list(MemHandle list, int32_t source, int32_t target, Rewrite* r, MemHandle* out) {
  *out = 0;
  if (pigcopy_begin(&r->copy, list, source, target) != PIG_OK) return ERR_OUT_OF_MEMORY;
  PigCallback* t = r->copy.table.entries;
  r->copy_mode = t[pigop::kMode];
  r->copy_color_table = t[pigop::kColorTable];
  r->copy_palette_map = t[pigop::kPaletteMap];
  r->copy_inline_bitmap = t[pigop::kInlineBitmap];
  t[pigop::kMode] = on_mode;
  t[pigop::kColorTable] = flwgfx_on_color_table;
  t[pigop::kPaletteMap] = flwgfx_on_palette_map;
  t[pigop::kStoredBitmap] = flwgfx_on_stored_bitmap;
  t[pigop::kInlineBitmap] = on_inline_bitmap;
  t[pigop::kOle] = on_ole;
  const int32_t result = pigcopy_run(&r->copy);
  MemHandle copy = pigcopy_end(&r->copy, nullptr);
  ErrorCode error = r->error;
  if (!error && result) error = result == PIG_RECORD_FAILED ? flwgfx_store_error() : ERR_OUT_OF_MEMORY;
  if (!error && !copy) error = ERR_OUT_OF_MEMORY;
  if (error) {
    if (copy) pmem_free(copy);
    return error;
  }
  *out = copy;
  return 0;
}

// The new list written as a record of the target, then again once its
// stored bitmaps name the records of their queued pixels. On failure
// nothing of it is left in the target.
ErrorCode write_list(MemHandle list, int32_t target, std::vector<MemHandle>* queue, uint16_t* out) {
  const int32_t length = static_cast<int32_t>(pmem_size(list));
  const uint16_t number = record_find_free_number(ndworld_key(target, 2));
  if (number == 0) {
    pmem_free(list);
    return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  }
  const RecordKey key = ndworld_key(target, number);
  ErrorCode error = 0;
  bool written = false;
  if (MemHandle first = block_of({static_cast<const uint8_t*>(pmem_address(list)), static_cast<size_t>(length)})) {
    error = record_write(key, first, length);
    if (error) {
      pmem_free(first);
    } else {
      written = true;
      record_release(key, 0);
    }
  } else {
    error = ERR_OUT_OF_MEMORY;
  }
  if (!error) error = number_stored_bitmaps(list, target, queue);
  if (!error) error = record_write(key, list, length);
  if (!error) {
    record_release(key, 0);
    *out = number;
    return 0;
  }
  pigutl_delete_records(list, target);
  if (written) record_delete(key);
  pmem_free(list);
  return error;
}

// The source list (validated first unless checked) copied for the target.
ErrorCode rewrite_list(MemHandle list, bool checked, int32_t source, int32_t target, Rewrite* r, MemHandle* copy) {
  const ErrorCode error = !checked && pigutl_validate(list, source) ? ERR_FILE_DAMAGED : 0;
  return error ? error : copy_list(list, source, target, r, copy);
}

// After rewrite_list (its error): the new list written to the target, and
// what the rewrite held given back.
ErrorCode finish_rewrite(ErrorCode error, MemHandle copy, int32_t target, Rewrite* r, FlwoptGraphicsResult* out) {
  uint16_t number = 0;
  if (!error) error = write_list(copy, target, &r->queue, &number);
  for (MemHandle pixels : r->queue) {
    if (pixels) pmem_free(pixels);
  }
  if (r->palette) pgdi_delete_object(r->palette);
  if (error) return error;
  out->record = number;
  out->ole_kept = r->ole_kept;
  return 0;
}

}  // namespace

ErrorCode flwopt_rewrite_graphics(int32_t source_world, uint16_t graphics_record, int32_t target_world,
                                  FlwoptGraphicsResult* out) {
  if (!out) return ERR_INVALID_ARGUMENT;
  *out = FlwoptGraphicsResult{};
  if (graphics_record == 0) return 0;
  const RecordKey key = ndworld_key(source_world, graphics_record);
  if (record_get_size(key) <= 0) return 0;
  MemHandle list = record_load(key);
  if (!list) return flwgfx_store_error();
  Rewrite r{};
  MemHandle copy = 0;
  const ErrorCode error = rewrite_list(list, false, source_world, target_world, &r, &copy);
  record_release(key, 0);
  return finish_rewrite(error, copy, target_world, &r, out);
}

ErrorCode flwopt_rewrite_graphics_list(MemHandle list, bool checked, int32_t source_world, int32_t target_world,
                                       FlwoptGraphicsResult* out) {
  if (!out) {
    pmem_free(list);
    return ERR_INVALID_ARGUMENT;
  }
  *out = FlwoptGraphicsResult{};
  Rewrite r{};
  MemHandle copy = 0;
  const ErrorCode error = rewrite_list(list, checked, source_world, target_world, &r, &copy);
  pmem_free(list);
  return finish_rewrite(error, copy, target_world, &r, out);
}

ErrorCode flwopt_scale_bitmap(const PDibHeader& header, std::span<const uint8_t> colors, std::span<const uint8_t> bits,
                              const Rect& source, int32_t width, int32_t height, PackedDib* out) {
  if (!out) return ERR_INVALID_ARGUMENT;
  *out = 0;
  // The limits of a bitmap, before anything is made for it.
  if (width <= 0 || height <= 0 || width > PBMP_MAX_SIDE || height > PBMP_MAX_SIDE ||
      int64_t{width} * height > PBMP_MAX_PIXELS) {
    return kNoBitmap;
  }
  if (!pigdib_image_ok(header, bits)) return kNoBitmap;
  const int64_t rows = std::abs(int64_t{header.height});
  const Rect clipped{std::max(source.left, 0), std::max(source.top, 0),
                     static_cast<int32_t>(std::min<int64_t>(source.right, header.width)),
                     static_cast<int32_t>(std::min<int64_t>(source.bottom, rows))};
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return kNoBitmap;
  const int32_t n = dib_color_count(header);
  if (n < 0 || colors.size() < static_cast<size_t>(n) * 4) return kNoBitmap;

  // The image uncoded, with its colour table.
  PDibHeader plain = header;
  std::vector<uint8_t> decoded;
  std::span<const uint8_t> plain_bits = bits;
  if (header.compression != PDIB_RGB) {
    if (!pigdib_decode(header, bits, &decoded)) return kNoBitmap;
    plain.compression = PDIB_RGB;
    plain.size_image = 0;
    plain_bits = decoded;
  }
  std::vector<uint8_t> info(PDIB_HEADER_SIZE + static_cast<size_t>(n) * 4);
  pdib_write_header(plain, info);
  std::copy_n(colors.begin(), static_cast<size_t>(n) * 4, info.begin() + PDIB_HEADER_SIZE);

  // A surface of the image's own format and colours.
  const int32_t depth = header.bit_count <= 8 ? header.bit_count : 32;
  const GdiId surface = pbmp_create(width, height, depth);
  if (!surface) return kNoBitmap;
  if (depth <= 8) {
    std::vector<ColorRef> table;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* e = colors.data() + 4 * i;
      table.push_back(pgdi_rgb(e[2], e[1], e[0]));
    }
    if (!table.empty()) pbmp_set_color_table(surface, table);
  }
  const GdiId dc = pdc_create_memory(0);
  const GdiId old = dc ? pdc_select_bitmap(dc, surface) : 0;
  bool drawn = false;
  if (dc && old) {
    pdc_set_stretch_mode(dc, n == 2 ? PDC_BLACKONWHITE : PDC_COLORONCOLOR);
    drawn = pigdib_stretch(dc, info, plain_bits, clipped, Rect{0, 0, width, height}, PDIB_RGB_COLORS, PBLT_SRCCOPY) != 0;
  }

  // The surface read back as a picture of the image's header.
  PDibHeader scaled = plain;
  scaled.width = width;
  scaled.height = header.height < 0 ? -height : height;
  scaled.compression = PDIB_RGB;
  const uint64_t image = pdib_row_stride(width, header.bit_count) * static_cast<uint64_t>(height);
  scaled.size_image = static_cast<uint32_t>(image);
  MemHandle block = 0;
  if (drawn) block = pmem_alloc(info.size() + image, PMEM_MOVABLE | PMEM_ZEROINIT);
  bool ok = false;
  if (block) {
    PmemLock lock(block);
    std::span<uint8_t> all(lock.data(), info.size() + image);
    std::copy(info.begin(), info.end(), all.begin());
    pdib_write_header(scaled, all);
    ok = pdib_get_section_bits(surface, scaled, all.subspan(info.size())) == height;
  }
  if (dc) {
    if (old) pdc_select_bitmap(dc, old);
    pdc_delete(dc);
  }
  pgdi_delete_object(surface);
  if (!ok) {
    if (block) pmem_free(block);
    return kNoBitmap;
  }
  *out = header.bit_count == 4 || header.bit_count == 8 ? dib_compress(block) : block;
  return *out ? 0 : kNoBitmap;
}

ErrorCode flwopt_graphics_size(int32_t world, uint16_t graphics_record, bool packaging, FlwoptGraphicsSize* out) {
  if (!out) return ERR_INVALID_ARGUMENT;
  *out = FlwoptGraphicsSize{};
  if (graphics_record == 0) return 0;
  const RecordKey key = ndworld_key(world, graphics_record);
  const int32_t list_size = record_get_size(key);
  if (list_size <= 0) return 0;
  MemHandle list = record_load(key);
  if (!list) return flwgfx_store_error();
  const ErrorCode error = flwopt_graphics_list_size(list, list_size, world, packaging, out);
  record_release(key, 0);
  return error;
}

ErrorCode flwopt_graphics_list_size(MemHandle list, int32_t list_size, int32_t world, bool packaging,
                                    FlwoptGraphicsSize* out) {
  if (!out) return ERR_INVALID_ARGUMENT;
  *out = FlwoptGraphicsSize{};
  SizeWalk w;  // the walk is cleared as it opens
  w.packaging = packaging;
  w.bytes = list_size;
  w.records = 1;
  w.error = 0;
  w.stored = false;
  // The list is checked as it is walked (the sizing only reads): a list
  // that does not open would not validate either. The compaction walks
  // with a table made once and keeps no drawing state: its stream alone is
  // opened.
  if (!packaging) w.walk.stream = PigStream{};
  if ((packaging ? pigfind_open_walk(&w.walk, list, world) : pigstrm_open(list, world, &w.walk.stream)) != PIG_OK) {
    return ERR_FILE_DAMAGED;
  }
  const PigCallbackTable* table = &kStoredBitmapSizes;
  if (packaging) {
    // Mode, colour table and fill colours kept up to date; colour
    // indexes stay colours.
    PigCallback* t = w.walk.table.entries;
    pigexec_install_state_callbacks(&w.walk.table);
    t[pigop::kPaletteMap] = nullptr;
    t[pigop::kInlineBitmap] = size_inline_bitmap;
    t[pigop::kOle] = size_ole;
    t[pigop::kStoredBitmap] = size_stored_bitmap;
    table = &w.walk.table;
  }
  bool valid = false;
  const int32_t result = pigutl_run_checked_table(&w.walk, table, &valid);
  const ErrorCode error = !valid ? ERR_FILE_DAMAGED : w.error ? w.error : flwgfx_error_of_walk(result);
  pigfind_close_walk(&w.walk);
  if (packaging && w.walk.pending.color_table) pmem_free(w.walk.pending.color_table);
  if (error) return error;
  out->bytes = w.bytes;
  out->media_records = w.records;
  out->no_stored = !w.stored;
  return 0;
}
