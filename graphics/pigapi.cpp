// The display-list writer.
#include "graphics/pigapi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/record.h"
#include "graphics/dibmsk.h"
#include "graphics/pigutl.h"

namespace {

// Builds a display list in a stream's growing buffer, as a run of elements that each start with a
// 16-bit opcode. Style setters write nothing: they change the pending style and set dirty bits,
// and the next drawing object first writes the state elements that differ from the last written
// ones. The object then appends its own bytes, raises the element count and widens the stream's
// bounds. Bitmaps go into the list whole or, when large and the stream has a file, into a record
// that the element names.
constexpr ColorRef kPigapiWhite = 0xFFFFFF;

// All bytes written here pass through this function, which keeps offset equal to the list's size
// so far. It does not touch the element count, so an element made of several pieces can be counted
// once by its writer.
bool pigapi_append(PigStream* s, const void* data, int64_t length) {
  // The subtraction is done in 64 bits, so the test itself cannot overflow. A list that would pass
  // INT32_MAX bytes is given up: its block is taken out of the buffer and freed, and the buffer is
  // marked as failed.
  if (length < 0 || length > INT32_MAX - int64_t{s->offset}) {
    if (MemHandle block = flexmem_finish(&s->buffer, nullptr)) pmem_free(block);
    s->buffer.failed = true;
    return false;
  }
  if (!flexmem_append(&s->buffer, data, static_cast<int32_t>(length))) return false;
  s->offset += static_cast<int32_t>(length);
  return true;
}

// Appends one whole element and counts it.
int32_t element(PigStream* s, const void* data, int64_t length) {
  if (!pigapi_append(s, data, length)) return PIG_NO_MEMORY;
  ++s->count;
  return PIG_OK;
}

// An empty bounds rectangle means that nothing has been drawn yet, so the first real extent
// replaces it. Joining them instead would pull the origin in: an all-zero rectangle and (10, 10,
// 20, 20) would give (0, 0, 20, 20).
void widen_bounds(PigStream* s, const Rect& r) {
  if (rect_is_empty(r)) return;
  Rect& b = s->bounds;
  if (rect_is_empty(b)) {
    b = r;
    return;
  }
  b = Rect{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
}

// The dirty bits are what the flush looks at first: a pending value changed without its bit is not
// written.
void mark(PigStream* s, uint16_t bits) {
  if (s && s->pending) s->pending->dirty |= bits;
}

// Null for a missing stream as well as for one without pending state, which turns the style
// setters into no-ops in both cases.
GraphicStyle* pending(PigStream* s) { return s && s->pending ? &s->pending->style : nullptr; }

// An element that is nothing but its opcode. Elements without an off form, such as the group
// marks, pass on as true and 0 for off_op.
int32_t write_flag(PigStream* s, bool on, uint16_t on_op, uint16_t off_op) {
  uint8_t e[2];
  pigfmt_put16(e, on ? on_op : off_op);
  return element(s, e, 2);
}

// Red, green and blue follow the opcode, and three zero bytes fill the element up to 8. The colour
// 0xFF8040 gives the bytes 40, 80, FF, since a ColorRef holds red in its lowest byte.
int32_t write_color(PigStream* s, uint16_t op, uint32_t color) {
  uint8_t e[8] = {};
  pigfmt_put16(e, op);
  e[2] = static_cast<uint8_t>(color);
  e[3] = static_cast<uint8_t>(color >> 8);
  e[4] = static_cast<uint8_t>(color >> 16);
  return element(s, e, 8);
}

int32_t write_pattern(PigStream* s, uint16_t op, const uint8_t pattern[8]) {
  uint8_t e[10];
  pigfmt_put16(e, op);
  std::memcpy(e + 2, pattern, 8);
  return element(s, e, 10);
}

// The value takes one byte and a zero byte follows it, which keeps the element's length even.
int32_t write_two_bytes(PigStream* s, uint16_t op, uint8_t value) {
  uint8_t e[4] = {};
  pigfmt_put16(e, op);
  e[2] = value;
  return element(s, e, 4);
}

// Writes the state elements whose pending value differs from the written
// one, in the order of the dirty bits.
int32_t flush_state(PigStream* s) {
  // Both states are needed: the pending one says what is wanted, the current one what the list
  // already holds. Without either, objects are written with no state elements before them.
  if (!s->pending || !s->current) return PIG_OK;
  PigDrawState& p = *s->pending;
  GraphicStyle& want = p.style;
  GraphicStyle& have = s->current->style;
  // One step of the flush: when the bits are dirty and the value differs,
  // write the element, take the value over and clear the bits.
  auto step = [&](uint16_t bits, bool differs, auto write, auto take) -> int32_t {
    // Turning the fill off and on again between two objects writes nothing, because the value is
    // back at the written one. The dirty bit then stays set and just leads to another comparison
    // at the next flush.
    if (!(p.dirty & bits) || !differs) return PIG_OK;
    // The current state and the dirty bit change after the write has succeeded, so they still
    // describe what the list holds when it fails.
    if (int32_t r = write()) return r;
    take();
    p.dirty &= static_cast<uint16_t>(~bits);
    return PIG_OK;
  };
  int32_t r = PIG_OK;
  if ((r = step(PIGDIRTY_MODE, want.mode != have.mode, [&] { return write_two_bytes(s, pigop::kMode, want.mode); },
                [&] { have.mode = want.mode; })))
    return r;
  if ((r = step(PIGDIRTY_SHAPE_FLAGS, want.shape_flags != have.shape_flags,
                [&] { return write_two_bytes(s, pigop::kShapeFlags, want.shape_flags); },
                [&] { have.shape_flags = want.shape_flags; })))
    return r;
  if ((r = step(PIGDIRTY_LINE_KIND, want.line_kind != have.line_kind,
                [&] { return write_flag(s, want.line_kind == 1, pigop::kLineKindOn, pigop::kLineKindOff); },
                [&] { have.line_kind = want.line_kind; })))
    return r;
  if ((r = step(PIGDIRTY_ARROWHEADS, want.arrows != have.arrows,
                [&] {
                  // No arrowheads has an opcode of its own with no value byte; passing false makes
                  // write_flag choose its second opcode, and the 0 before it is not used.
                  return want.arrows ? write_two_bytes(s, pigop::kArrowheads, want.arrows)
                                     : write_flag(s, false, 0, pigop::kNoArrowheads);
                },
                [&] { have.arrows = want.arrows; })))
    return r;
  if ((r = step(PIGDIRTY_FILL, want.fill_on != have.fill_on,
                [&] { return write_flag(s, want.fill_on == 1, pigop::kFillOn, pigop::kFillOff); },
                [&] { have.fill_on = want.fill_on; })))
    return r;
  if ((r = step(PIGDIRTY_FILL_COLOR, want.fill_color != have.fill_color,
                [&] { return write_color(s, pigop::kFillColor, want.fill_color); },
                [&] { have.fill_color = want.fill_color; })))
    return r;
  if ((r = step(PIGDIRTY_FILL_BACK, want.fill_back_color != have.fill_back_color,
                [&] { return write_color(s, pigop::kFillBackColor, want.fill_back_color); },
                [&] { have.fill_back_color = want.fill_back_color; })))
    return r;
  if ((r = step(PIGDIRTY_FILL_PATTERN, std::memcmp(want.fill_pattern, have.fill_pattern, 8) != 0,
                [&] { return write_pattern(s, pigop::kFillPattern, want.fill_pattern); },
                [&] { std::memcpy(have.fill_pattern, want.fill_pattern, 8); })))
    return r;
  if ((r = step(PIGDIRTY_LINE, want.line_on != have.line_on,
                [&] { return write_flag(s, want.line_on == 1, pigop::kLineOn, pigop::kLineOff); },
                [&] { have.line_on = want.line_on; })))
    return r;
  // Width and height share one element, so a change of either writes both and clears both bits.
  if ((r = step(PIGDIRTY_PEN_WIDTH | PIGDIRTY_PEN_HEIGHT,
                want.pen_width != have.pen_width || want.pen_height != have.pen_height,
                [&] {
                  uint8_t e[6];
                  pigfmt_put16(e, pigop::kPenSize);
                  pigfmt_put16(e + 2, want.pen_width);
                  pigfmt_put16(e + 4, want.pen_height);
                  return element(s, e, 6);
                },
                [&] {
                  have.pen_width = want.pen_width;
                  have.pen_height = want.pen_height;
                })))
    return r;
  if ((r = step(PIGDIRTY_LINE_COLOR, want.line_color != have.line_color,
                [&] { return write_color(s, pigop::kLineColor, want.line_color); },
                [&] { have.line_color = want.line_color; })))
    return r;
  if ((r = step(PIGDIRTY_LINE_BACK, want.line_back_color != have.line_back_color,
                [&] { return write_color(s, pigop::kLineBackColor, want.line_back_color); },
                [&] { have.line_back_color = want.line_back_color; })))
    return r;
  return step(PIGDIRTY_LINE_PATTERN, std::memcmp(want.line_pattern, have.line_pattern, 8) != 0,
              [&] { return write_pattern(s, pigop::kLinePattern, want.line_pattern); },
              [&] { std::memcpy(have.line_pattern, want.line_pattern, 8); });
}

// An object element: the flush, the element, the bounds.
int32_t object(PigStream* s, const void* data, int64_t length, const Rect& extent) {
  // The order matters: state elements apply to what follows them, so they must stand before the
  // object. The bounds grow last, so an object that could not be written does not widen them.
  if (!s) return PIG_NO_STREAM;
  if (int32_t r = flush_state(s)) return r;
  if (int32_t r = element(s, data, length)) return r;
  widen_bounds(s, extent);
  return PIG_OK;
}

// The 10 bytes are the opcode and the rectangle in 8 bytes. The extent is the bare rectangle; the
// pen size is not added to it.
int32_t rect_object(PigStream* s, uint16_t op, const Rect& rect) {
  uint8_t e[10];
  pigfmt_put16(e, op);
  pigfmt_put_rect(e + 2, rect);
  return object(s, e, 10, rect);
}

// Four bytes, x before y, as the line, arc, pie and polygon elements store their points.
void put_point(uint8_t* p, int32_t x, int32_t y) {
  pigfmt_put16(p, x);
  pigfmt_put16(p + 2, y);
}

// The 18 bytes are the opcode, the rectangle and two points. The bounds take in the whole
// rectangle, even where the piece drawn covers just a part of it.
int32_t arc_object(PigStream* s, uint16_t op, const Rect& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  uint8_t e[18];
  pigfmt_put16(e, op);
  pigfmt_put_rect(e + 2, rect);
  put_point(e + 10, x1, y1);
  put_point(e + 14, x2, y2);
  return object(s, e, 18, rect);
}

// A block element of opcode 152 or 153: the fixed part, then the block.
int32_t block_object(PigStream* s, uint16_t op, const Rect& rect, MemHandle block, int32_t size,
                     const Rect& extent) {
  if (!s) return PIG_NO_STREAM;
  // The block may be larger than size, as allocations can be rounded up, but never smaller, since
  // size bytes are copied from it below.
  if (!block || size < 0 || static_cast<size_t>(size) > pmem_size(block)) return PIG_NO_STREAM;
  if (int32_t r = flush_state(s)) return r;
  uint8_t e[14];
  pigfmt_put16(e, op);
  // The length field counts the whole element with its 14 fixed bytes: a block of 100 bytes gives
  // 114.
  pigfmt_put32(e + 2, size + 14);
  pigfmt_put_rect(e + 6, rect);
  PmemLock lock(block);
  if (!lock) return PIG_NO_STREAM;
  if (!pigapi_append(s, e, 14) || !pigapi_append(s, lock.data(), size)) return PIG_NO_MEMORY;
  // Fixed part and block are two appends but one element, so the count is raised here and not
  // through element().
  ++s->count;
  widen_bounds(s, extent);
  return PIG_OK;
}

// A picture checked against its block, with its bytes.
struct Picture {
  DibParts parts{};
  // Points into the locked block, so the lock must outlive the Picture.
  uint8_t* base = nullptr;
};

// The two failures stay apart: a block that cannot be locked gives PIG_NO_LIST, one that dib_split
// rejects gives PIG_NOT_A_LIST.
int32_t split_picture(const PmemLock& lock, MemHandle block, Picture* out) {
  if (!lock) return PIG_NO_LIST;
  out->base = lock.data();
  return dib_split(std::span<const uint8_t>(lock.data(), pmem_size(block)), &out->parts) ? PIG_NOT_A_LIST : PIG_OK;
}

// The colour table of the image (and its colour-index map for the target
// palette when the image has 8 bits).
int32_t pigapi_write_colors(PigStream* s, const Picture& image) {
  const PDibHeader& h = image.parts.header;
  const int32_t n = dib_color_count(h);
  // An image without a colour table needs no element, which counts as success.
  if (n <= 0) return PIG_OK;
  if (n > PIG_MAX_COLORS) return PIG_BAD_COLORS;
  // The count comes from the header, so it is checked against the bytes the table really has
  // before they are read.
  if (image.parts.table.size() < static_cast<size_t>(n) * 4) return PIG_BAD_COLORS;
  if (int32_t r = pigapi_write_color_table(s, n * 4, n, image.parts.table.data())) return r;
  // The index map is an addition for 8-bit images bound for a known palette; other images are
  // complete with the colour table alone.
  if (h.bit_count != 8 || !s->target_palette) return PIG_OK;
  std::vector<uint8_t> indexes(static_cast<size_t>(n));
  const size_t info = image.parts.info.size();
  // Header, colours and bits lie one after the other from base, so their two sizes added give the
  // whole picture.
  std::span<const uint8_t> picture(image.base, info + image.parts.bits.size());
  if (dib_map_colors(picture, indexes, s->target_palette)) return PIG_BAD_COLORS;
  return pigapi_write_palette_map(s, n, s->target_palette_id, indexes.data());
}

// The mask's bytes in one piece: header, colours, bits.
std::vector<uint8_t> pigapi_mask_bytes(const Picture& mask) {
  std::vector<uint8_t> out(mask.parts.info.begin(), mask.parts.info.end());
  out.insert(out.end(), mask.parts.bits.begin(), mask.parts.bits.end());
  return out;
}

std::vector<uint8_t> header_bytes(const PDibHeader& h) {
  std::vector<uint8_t> out(PDIB_HEADER_SIZE);
  pdib_write_header(h, out);
  return out;
}

// A bitmap to write: the image's header (colours used made explicit) and
// bits, the mask's bytes (empty for none), the two rectangles, and the
// picture whose colour table goes before it (none for a cut image, whose
// colours are the list's current table).
struct Bitmap {
  PDibHeader header;
  // A view and not a copy: the memory behind it must stay locked or alive until the bitmap is
  // written.
  std::span<const uint8_t> bits;
  std::vector<uint8_t> mask;
  Rect source;
  Rect dest;
  const Picture* colors;
};

int32_t write_inline(PigStream* s, const Bitmap& b) {
  // The colour table is an element of its own and so must be finished before the bitmap's first
  // byte is appended.
  if (b.colors) {
    if (int32_t r = pigapi_write_colors(s, *b.colors)) return r;
  }
  if (int32_t r = flush_state(s)) return r;
  const std::vector<uint8_t>& mask = b.mask;
  const Rect& source = b.source;
  const Rect& dest = b.dest;
  const int64_t mask_size = static_cast<int64_t>(mask.size());
  const std::span<const uint8_t> bits = b.bits;
  uint8_t e[58] = {};
  pigfmt_put16(e, pigop::kInlineBitmap);
  // Example: a mask of 200 bytes and 5000 bytes of bits give 58 + 200 + 40 + 5000 = 5298. The sum
  // is made in 64 bits and capped to fit the field; a bitmap that reaches the cap cannot stay in
  // the list, because one of the appends below then fails on the size limit.
  pigfmt_put32(e + 2, static_cast<int32_t>(std::min<int64_t>(58 + mask_size + 40 + bits.size(), INT32_MAX)));
  pigfmt_put32(e + 6, static_cast<int32_t>(mask_size));
  pigfmt_put_rect(e + 10, source);
  pigfmt_put_rect(e + 18, dest);
  pigfmt_put16(e + 26, 1);
  pigfmt_put16(e + 28, 1);
  // Where the mask starts, counted from the end of this field: 34 + 24 = 58, the first byte after
  // the fixed part. 0 means no mask.
  pigfmt_put32(e + 30, mask.empty() ? 0 : 24);
  // Where the image header starts, again counted from the end of the field: 38 + 20 = 58, plus the
  // mask's size. With a mask of 200 bytes the field holds 220 and the header starts at byte 258.
  pigfmt_put32(e + 34, static_cast<int32_t>(mask_size + 20));
  std::vector<uint8_t> header = header_bytes(b.header);
  if (!pigapi_append(s, e, 58) || !pigapi_append(s, mask.data(), mask_size) || !pigapi_append(s, header.data(), 40) ||
      !pigapi_append(s, bits.data(), static_cast<int64_t>(bits.size()))) {
    return PIG_NO_MEMORY;
  }
  // The four appends make up one element. The bounds take the destination rectangle, as the source
  // is measured in the image's own pixels.
  ++s->count;
  widen_bounds(s, dest);
  return PIG_OK;
}

// The half-size hit mask of a stored bitmap in modes 0 to 3: from the
// caller's mask, else from the image's white (the matte in mode 0); none in
// other modes or when no mask results.
int32_t make_hit_mask(PigStream* s, PackedDib image, PackedDib mask, const PDibHeader& h, std::vector<uint8_t>* out) {
  out->clear();
  const int32_t mode = s->pending ? s->pending->style.mode : 0;
  // Returning with an empty mask is a normal result here: the stored element is then written
  // without one.
  if (mode > GFXUTIL_MODE_ERASE) return PIG_OK;
  PackedDib source = mask;
  PackedDib derived = 0;
  // The caller's mask is used as it is. A derived one belongs to this function and is kept in a
  // variable of its own, so that the right one is freed.
  if (!source) {
    ErrorCode error = mode == GFXUTIL_MODE_MATTED ? dibmsk_make_matte_mask(image, &derived, kPigapiWhite)
                                                  : dibmsk_make_mask(image, &derived, kPigapiWhite);
    // Running out of memory is the one error that stops the write. After other errors the bitmap
    // is still stored, without a hit mask.
    if (error == ERR_OUT_OF_MEMORY) return PIG_NO_MEMORY;
    source = derived;
  }
  if (!source) return PIG_OK;
  PackedDib hit = 0;
  Rect covered{};
  // The height of a DIB is negative when its rows run from top to bottom, so the rectangle takes
  // its absolute value.
  ErrorCode error = dibmsk_shrink_mask(source, Rect{0, 0, h.width, std::abs(h.height)}, &hit, kPigapiWhite, &covered);
  // Freed before the error tests, so that each way out below leaves no derived mask behind.
  if (derived) pmem_free(derived);
  if (error == ERR_OUT_OF_MEMORY) return PIG_NO_MEMORY;
  if (error || !hit) return PIG_OK;
  {
    // The inner block ends the lock before the mask is freed; the bytes are copied into out while
    // it still holds.
    PmemLock lock(hit);
    Picture picture;
    if (split_picture(lock, hit, &picture) == PIG_OK) *out = pigapi_mask_bytes(picture);
  }
  pmem_free(hit);
  return PIG_OK;
}

// The record (mask, image header, bits) in the stream's file and element
// 96 naming it, with the inline hit mask and the rectangle it covers. The
// record is written first, so that one that cannot be written leaves no
// element behind; an element that cannot be written deletes the record.
int32_t write_stored_element(PigStream* s, std::span<const uint8_t> mask, const PDibHeader& h,
                             std::span<const uint8_t> bits, const Rect& source, const Rect& dest,
                             std::span<const uint8_t> hit, const Rect& hit_rect, const Picture* colors) {
  std::vector<uint8_t> record(mask.begin(), mask.end());
  std::vector<uint8_t> header = header_bytes(h);
  record.insert(record.end(), header.begin(), header.end());
  record.insert(record.end(), bits.begin(), bits.end());
  // The record's size is handed on as a 32-bit signed number, so a larger record is refused before
  // a number is looked for.
  if (record.size() > static_cast<size_t>(INT32_MAX)) return PIG_RECORD_FAILED;
  const uint16_t number = record_find_free_number(rmfmt_key(s->file, 2));
  // 0 stands for no free record number.
  if (number == 0) return PIG_RECORD_FAILED;
  const RecordKey key = rmfmt_key(s->file, number);
  MemHandle block = pmem_alloc(record.size(), PMEM_MOVABLE);
  if (!block) return PIG_RECORD_FAILED;
  std::memcpy(pmem_address(block), record.data(), record.size());
  // A failed write leaves the block to this function, which frees it. After a successful one it is
  // not freed or used here again.
  if (record_write(key, block, static_cast<int32_t>(record.size())) != 0) {
    pmem_free(block);
    return PIG_RECORD_FAILED;
  }
  record_release(key, 0);

  // From here on a failure must not return at once: it is kept in r and carried down to the place
  // where the record is deleted.
  int32_t r = colors ? pigapi_write_colors(s, *colors) : PIG_OK;
  if (!r) r = flush_state(s);
  if (!r) {
    uint8_t e[74] = {};
    pigfmt_put16(e, pigop::kStoredBitmap);
    // The length covers the 74 fixed bytes and the hit mask. Mask, header and bits are in the
    // record and do not count.
    pigfmt_put32(e + 2, static_cast<int32_t>(74 + hit.size()));
    pigfmt_put32(e + 6, static_cast<int32_t>(mask.size()));
    // The number is stored with its sign bit extended: record 40000 becomes -25536. Its low 16
    // bits give the record number back.
    pigfmt_put32(e + 10, static_cast<int16_t>(number));
    pigfmt_put_rect(e + 14, source);
    pigfmt_put_rect(e + 22, dest);
    // Without a hit mask the rectangle's bytes keep the zeros they were set to.
    if (!hit.empty()) pigfmt_put_rect(e + 30, hit_rect);
    pigfmt_put16(e + 38, 1);
    pigfmt_put16(e + 40, 1);
    // Offsets inside the record: the mask starts at 0, so a missing mask needs -1 to be told
    // apart.
    pigfmt_put32(e + 42, mask.empty() ? -1 : 0);
    // The image header follows the mask directly, so its offset in the record is the mask's size,
    // 0 without a mask.
    pigfmt_put32(e + 46, static_cast<int32_t>(mask.size()));
    // Where the hit mask starts in the element, counted from the end of this field: 54 + 20 = 74.
    // 0 means none.
    pigfmt_put32(e + 50, hit.empty() ? 0 : 20);
    r = pigapi_append(s, e, 74) && pigapi_append(s, hit.data(), static_cast<int64_t>(hit.size())) ? PIG_OK : PIG_NO_MEMORY;
  }
  // Nothing in the list names the record when its element failed, so it would stay in the file
  // with no user.
  if (r) {
    record_delete(key);
    return r;
  }
  ++s->count;
  widen_bounds(s, dest);
  return PIG_OK;
}

// The hit mask comes from the caller's mask, else from image_block (0 when
// the image cannot give one).
int32_t write_stored(PigStream* s, const Bitmap& b, PackedDib image_block, PackedDib mask_block) {
  const PDibHeader& h = b.header;
  std::vector<uint8_t> hit;
  // Made before the record is written, so running out of memory here leaves neither a record nor
  // an element behind.
  if (int32_t r = make_hit_mask(s, image_block, mask_block, h, &hit)) return r;
  return write_stored_element(s, b.mask, h, b.bits, b.source, b.dest, hit, Rect{0, 0, h.width, std::abs(h.height)},
                              b.colors);
}

// Colours used made explicit for an image with a colour table; whether it
// changed. An image of more than 8 bits has no table, and a count of 2 to
// the 16 or 32 entries would describe none it holds.
bool make_colors_explicit(PDibHeader* h) {
  // A count that is already set is kept, even when it is smaller than the bit depth allows.
  if (h->clr_used != 0 || h->bit_count > 8) return false;
  // An image of 4 bits gets 16 colours, one of 8 bits 256.
  h->clr_used = h->clr_important = 1u << h->bit_count;
  return true;
}

// The caller's mask in one piece; none without a mask.
int32_t read_mask(PackedDib mask_block, std::vector<uint8_t>* out) {
  out->clear();
  // No mask is a success with empty bytes, which the writers take to mean that the bitmap has
  // none.
  if (!mask_block) return PIG_OK;
  PmemLock lock(mask_block);
  Picture picture;
  if (int32_t r = split_picture(lock, mask_block, &picture)) return r;
  *out = pigapi_mask_bytes(picture);
  return PIG_OK;
}

// The choice between the two bitmap forms. A stream without a file has no place for records, so
// its bitmaps go inline whatever their size. The estimate depends on the pending mode, so the mode
// must be set before the bitmap is written.
bool stored_form(const PigStream* s, const PDibHeader& h) {
  const int32_t mode = s->pending ? s->pending->style.mode : 0;
  return s->file != 0 && pigutl_estimate_bitmap_size(h, mode) > PIG_INLINE_LIMIT;
}

// A packed picture of a cut image with the colour table of the pending
// state. An image of up to 8 bits needs that table: PIG_BAD_COLORS without.
int32_t picture_with_state_colors(PigStream* s, const Bitmap& b, PackedDib* out) {
  const PDibHeader& h = b.header;
  const int32_t n = dib_color_count(h);
  // Filled with zeros, so that colours the state's table does not have come out black.
  std::vector<uint8_t> table(static_cast<size_t>(n) * 4, 0);
  if (n > 0) {
    MemHandle colors = s->pending ? s->pending->color_table : 0;
    PmemLock lock(colors);
    // The table's block has 40 bytes before its first entry, with the entry count at byte 32; a
    // shorter one cannot even give the count.
    if (!colors || !lock || pmem_size(colors) < 40) return PIG_BAD_COLORS;
    // The count is held to what the block has room for: a block of 104 bytes holds (104 - 40) / 4
    // = 16 entries, even if its count says 256.
    const int64_t held = std::min<int64_t>(pigfmt_get32(lock.data() + 32), (static_cast<int64_t>(pmem_size(colors)) - 40) / 4);
    // At most n entries are copied and a negative count copies none. With 16 held and n = 256, the
    // other 240 stay black.
    std::memcpy(table.data(), lock.data() + 40, static_cast<size_t>(std::clamp<int64_t>(held, 0, n)) * 4);
  }
  // A packed picture is header, colour table and bits with no gaps. The finished block goes to the
  // caller, who frees it.
  std::vector<uint8_t> bytes = header_bytes(h);
  bytes.insert(bytes.end(), table.begin(), table.end());
  bytes.insert(bytes.end(), b.bits.begin(), b.bits.end());
  *out = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  if (!*out) return PIG_NO_MEMORY;
  std::memcpy(pmem_address(*out), bytes.data(), bytes.size());
  return PIG_OK;
}

}  // namespace

// Writes nothing itself: the palette is used when a later 8-bit image is written with its colour
// table. The handle is merely remembered, so the palette must exist until then. Without a palette
// the id is always 0.
void pigapi_set_target_palette(PigStream* stream, GdiId palette, int32_t id) {
  if (!stream) return;
  stream->target_palette = palette;
  stream->target_palette_id = palette ? id : 0;
}

// Like the other style setters, this changes the pending style and marks it; the list grows at the
// next object, and several changes before that object are merged.
void pigapi_fill_on(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->fill_on = 1, mark(s, PIGDIRTY_FILL);
}
void pigapi_fill_off(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->fill_on = 0, mark(s, PIGDIRTY_FILL);
}
// The top byte is dropped because the colour element has no room for it. If it were kept, two
// colours that are written alike could still compare as different.
void pigapi_set_fill_color(PigStream* s, ColorRef color) {
  if (GraphicStyle* p = pending(s)) p->fill_color = color & 0xFFFFFF, mark(s, PIGDIRTY_FILL_COLOR);
}
void pigapi_set_fill_back_color(PigStream* s, ColorRef color) {
  if (GraphicStyle* p = pending(s)) p->fill_back_color = color & 0xFFFFFF, mark(s, PIGDIRTY_FILL_BACK);
}
// A null pattern leaves the pending one unchanged and unmarked.
void pigapi_set_fill_pattern(PigStream* s, const uint8_t pattern[8]) {
  GraphicStyle* p = pending(s);
  if (!p || !pattern) return;
  std::memcpy(p->fill_pattern, pattern, 8);
  mark(s, PIGDIRTY_FILL_PATTERN);
}
void pigapi_line_on(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->line_on = 1, mark(s, PIGDIRTY_LINE);
}
void pigapi_line_off(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->line_on = 0, mark(s, PIGDIRTY_LINE);
}
// Both sizes are cut to 16 bits, the width of their fields in the element, so a width of 40000
// would turn into -25536.
void pigapi_set_pen_size(PigStream* s, int32_t width, int32_t height) {
  GraphicStyle* p = pending(s);
  if (!p) return;
  p->pen_width = static_cast<int16_t>(width);
  p->pen_height = static_cast<int16_t>(height);
  mark(s, PIGDIRTY_PEN_WIDTH | PIGDIRTY_PEN_HEIGHT);
}
void pigapi_set_line_color(PigStream* s, ColorRef color) {
  if (GraphicStyle* p = pending(s)) p->line_color = color & 0xFFFFFF, mark(s, PIGDIRTY_LINE_COLOR);
}
void pigapi_set_line_back_color(PigStream* s, ColorRef color) {
  if (GraphicStyle* p = pending(s)) p->line_back_color = color & 0xFFFFFF, mark(s, PIGDIRTY_LINE_BACK);
}
void pigapi_set_line_pattern(PigStream* s, const uint8_t pattern[8]) {
  GraphicStyle* p = pending(s);
  if (!p || !pattern) return;
  std::memcpy(p->line_pattern, pattern, 8);
  mark(s, PIGDIRTY_LINE_PATTERN);
}
void pigapi_line_kind_on(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->line_kind = 1, mark(s, PIGDIRTY_LINE_KIND);
}
void pigapi_line_kind_off(PigStream* s) {
  if (GraphicStyle* p = pending(s)) p->line_kind = 0, mark(s, PIGDIRTY_LINE_KIND);
}
// The value is cut to its low byte. 0 means no arrowheads, so a value of 256 would also end up as
// none.
void pigapi_set_arrowheads(PigStream* s, int32_t value) {
  if (GraphicStyle* p = pending(s)) p->arrows = static_cast<uint8_t>(value), mark(s, PIGDIRTY_ARROWHEADS);
}
void pigapi_no_arrowheads(PigStream* s) { pigapi_set_arrowheads(s, 0); }
// The mode does more than set a state element: it also enters the choice between inline and stored
// bitmaps and decides whether and how a hit mask is made.
void pigapi_set_mode(PigStream* s, int32_t mode) {
  if (GraphicStyle* p = pending(s)) p->mode = static_cast<uint8_t>(mode), mark(s, PIGDIRTY_MODE);
}
void pigapi_set_shape_flags(PigStream* s, int32_t flags) {
  if (GraphicStyle* p = pending(s)) p->shape_flags = static_cast<uint8_t>(flags), mark(s, PIGDIRTY_SHAPE_FLAGS);
}

// Rectangle and oval share one layout and differ in the opcode alone.
int32_t pigapi_write_rect(PigStream* s, const Rect& rect) { return rect_object(s, pigop::kRect, rect); }
int32_t pigapi_write_oval(PigStream* s, const Rect& rect) { return rect_object(s, pigop::kOval, rect); }

int32_t pigapi_write_line(PigStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!s) return PIG_NO_STREAM;
  uint8_t e[10];
  pigfmt_put16(e, pigop::kLine);
  put_point(e + 2, x1, y1);
  put_point(e + 6, x2, y2);
  Rect extent{};
  const GraphicStyle* p = pending(s);
  // A line's own box would miss a thick pen and the arrowheads, so the pending pen width and
  // arrows enter the extent. They must therefore be set before the line is written. Without
  // pending state it counts as 1 wide with no arrowheads.
  gfxutil_line_bounds(&extent, x1, y1, x2, y2, p ? p->pen_width : 1, p ? p->arrows : 0);
  return object(s, e, 10, extent);
}

// The 14 bytes are the opcode, the rectangle and the two corner sizes, which do not affect the
// bounds.
int32_t pigapi_write_round_rect(PigStream* s, const Rect& rect, int32_t corner_width, int32_t corner_height) {
  uint8_t e[14];
  pigfmt_put16(e, pigop::kRoundRect);
  pigfmt_put_rect(e + 2, rect);
  pigfmt_put16(e + 10, corner_width);
  pigfmt_put16(e + 12, corner_height);
  return object(s, e, 14, rect);
}

int32_t pigapi_write_pie(PigStream* s, const Rect& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return arc_object(s, pigop::kPie, rect, x1, y1, x2, y2);
}

int32_t pigapi_write_arc(PigStream* s, const Rect& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return arc_object(s, pigop::kArc, rect, x1, y1, x2, y2);
}

int32_t pigapi_write_polygon(PigStream* s, const Rect& bounds, int32_t count, const Point* points) {
  // The count has a 16-bit field, hence the limit of INT16_MAX. A polygon of no points is allowed,
  // and its points may then be null.
  if (!s || count < 0 || count > INT16_MAX || (count > 0 && !points)) return PIG_NO_STREAM;
  // 16 fixed bytes and 4 for each point: a triangle takes 28.
  std::vector<uint8_t> e(16 + static_cast<size_t>(count) * 4);
  pigfmt_put16(e.data(), pigop::kPolygon);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  // The bounds are the caller's and are not worked out from the points; they also widen the
  // stream's bounds.
  pigfmt_put_rect(e.data() + 6, bounds);
  pigfmt_put16(e.data() + 14, count);
  for (int32_t i = 0; i < count; ++i) put_point(e.data() + 16 + 4 * i, points[i].x, points[i].y);
  return object(s, e.data(), static_cast<int64_t>(e.size()), bounds);
}

void pigapi_text_bounds(const uint8_t* block, int32_t size, const Rect& rect, Rect* out) {
  // The last field read below ends at byte 54. A shorter block falls back to the caller's
  // rectangle.
  if (!block || size < 54) {
    *out = rect;
    return;
  }
  // The block brings its own rectangle in bytes 4 to 11, which takes the place of the caller's.
  Rect r{pigfmt_get16(block + 4), pigfmt_get16(block + 6), pigfmt_get16(block + 8), pigfmt_get16(block + 10)};
  if (pigfmt_get16(block + 48) > 1) r = Rect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  // Applied after the widening by 1. Example: (10, 10, 110, 40) with 2 at byte 48 becomes (9, 9,
  // 111, 41); with 12 at byte 50 and a non-zero value at byte 52 the result is (9, 9, 127, 53).
  if (pigfmt_get16(block + 52) != 0) {
    r.right += 16;
    r.bottom += pigfmt_get16(block + 50);
  }
  *out = r;
}

int32_t pigapi_write_text(PigStream* s, const Rect& rect, MemHandle block, int32_t size) {
  Rect extent = rect;
  // The size is checked before the block is read. If it does not fit, the extent stays at rect and
  // block_object then refuses the element.
  if (block && size >= 0 && static_cast<size_t>(size) <= pmem_size(block)) {
    PmemLock lock(block);
    if (lock) pigapi_text_bounds(lock.data(), size, rect, &extent);
  }
  return block_object(s, pigop::kText, rect, block, size, extent);
}

int32_t pigapi_write_ole_object(PigStream* s, const Rect& rect, MemHandle block, int32_t size) {
  return block_object(s, pigop::kOle, rect, block, size, rect);
}

// Group marks do not flush the state or widen the bounds, so a pending change is written inside
// the group, before its first object. Begin and end are not matched here; the caller has to
// balance them.
int32_t pigapi_begin_group(PigStream* s) { return s ? write_flag(s, true, pigop::kGroupBegin, 0) : PIG_NO_STREAM; }
int32_t pigapi_end_group(PigStream* s) { return s ? write_flag(s, true, pigop::kGroupEnd, 0) : PIG_NO_STREAM; }
int32_t pigapi_write_op4(PigStream* s) { return s ? write_flag(s, true, pigop::kMarker, 0) : PIG_NO_STREAM; }

int32_t pigapi_write_op8(PigStream* s, int32_t body_size, const void* body) {
  // The limit leaves room for the 6 fixed bytes, so the length field cannot overflow. An empty
  // body may be null and gives an element of 6 bytes.
  if (!s || body_size < 0 || (body_size > 0 && !body) || body_size > INT32_MAX - 6) return PIG_NO_STREAM;
  uint8_t e[6];
  pigfmt_put16(e, pigop::kReserved8);
  pigfmt_put32(e + 2, body_size + 6);
  if (!pigapi_append(s, e, 6) || !pigapi_append(s, body, body_size)) return PIG_NO_MEMORY;
  ++s->count;
  return PIG_OK;
}

// Writes the 6 fixed bytes of a block whose body the caller supplies. The length includes them, so
// 6 means an empty body and anything less is refused.
int32_t pigapi_begin_block(PigStream* s, int32_t length) {
  if (!s || length < 6) return PIG_NO_STREAM;
  uint8_t e[6];
  pigfmt_put16(e, pigop::kBlock);
  pigfmt_put32(e + 2, length);
  if (int32_t r = element(s, e, 6)) return r;
  // The body is appended by the caller straight into the buffer; the
  // running size counts it now.
  s->offset += length - 6;
  return PIG_OK;
}

// The length field counts its 8 fixed bytes too, so 20 bytes of data give 28. The kind is written
// as it is and not checked.
int32_t pigapi_write_data(PigStream* s, int32_t data_length, uint16_t kind, const void* data) {
  if (!s || data_length < 0 || (data_length > 0 && !data) || data_length > INT32_MAX - 8) return PIG_NO_STREAM;
  uint8_t e[8];
  pigfmt_put16(e, pigop::kData);
  pigfmt_put32(e + 2, data_length + 8);
  pigfmt_put16(e + 6, kind);
  if (!pigapi_append(s, e, 8) || !pigapi_append(s, data, data_length)) return PIG_NO_MEMORY;
  ++s->count;
  return PIG_OK;
}

int32_t pigapi_write_color_table(PigStream* s, int32_t byte_count, int32_t count, const void* entries) {
  if (!s) return PIG_NO_STREAM;
  if (!entries) return PIG_NO_LIST;
  // Each entry takes 4 bytes, so byte_count must cover at least that. It may be larger: all
  // byte_count bytes are written, while the count field tells how many entries are meant.
  if (count < 0 || byte_count < 0 || int64_t{count} * 4 > byte_count) return PIG_NO_STREAM;
  if (count > PIG_MAX_COLORS) return PIG_BAD_COLORS;
  uint8_t e[10];
  pigfmt_put16(e, pigop::kColorTable);
  // A table of 16 colours in 64 bytes gives a length of 74.
  pigfmt_put32(e + 2, byte_count + 10);
  pigfmt_put32(e + 6, count);
  if (!pigapi_append(s, e, 10) || !pigapi_append(s, entries, byte_count)) return PIG_NO_MEMORY;
  ++s->count;
  return PIG_OK;
}

int32_t pigapi_write_palette_map(PigStream* s, int32_t count, int32_t palette_id, const uint8_t* indexes) {
  if (!s || count < 0 || (count > 0 && !indexes)) return PIG_NO_STREAM;
  if (count > PIG_MAX_COLORS) return PIG_BAD_COLORS;
  uint8_t e[14];
  pigfmt_put16(e, pigop::kPaletteMap);
  // An odd number of indexes is padded to an even length: 5 indexes give 5 + 14 + 1 = 20, while
  // 256 give 270. The count field leaves the padding out.
  pigfmt_put32(e + 2, count + 14 + (count & 1));
  pigfmt_put32(e + 6, count);
  pigfmt_put32(e + 10, palette_id);
  const uint8_t pad = 0;
  // For an even count the last append has length 0 and adds nothing.
  if (!pigapi_append(s, e, 14) || !pigapi_append(s, indexes, count) || !pigapi_append(s, &pad, count & 1)) return PIG_NO_MEMORY;
  ++s->count;
  return PIG_OK;
}

int32_t pigapi_write_bitmap(PigStream* s, PackedDib image_block, PackedDib mask_block, const Rect& source,
                            const Rect& dest) {
  if (!s) return PIG_NO_STREAM;
  if (!image_block) return PIG_NO_LIST;
  // Held until the function returns, because the bitmap's bits and colours are read straight from
  // the block.
  PmemLock image_lock(image_block);
  Picture image;
  if (int32_t r = split_picture(image_lock, image_block, &image)) return r;
  PDibHeader& h = image.parts.header;
  if (make_colors_explicit(&h)) pdib_write_header(h, std::span<uint8_t>(image.base, PDIB_HEADER_SIZE));  // the caller's too
  Bitmap b{h, image.parts.bits, {}, source, dest, &image};
  // The mask is read before anything is written, so a bad one leaves the list as it was.
  if (int32_t r = read_mask(mask_block, &b.mask)) return r;
  if (stored_form(s, h)) return write_stored(s, b, image_block, mask_block);
  return write_inline(s, b);
}

int32_t pigapi_write_cropped_bitmap(PigStream* s, const PDibHeader& header, std::span<const uint8_t> bits,
                                    PackedDib mask_block, const Rect& source, const Rect& dest) {
  if (!s) return PIG_NO_STREAM;
  // With no picture to take colours from, no colour table is written, so the table that applies
  // must already be in the list.
  Bitmap b{header, bits, {}, source, dest, nullptr};
  // Works on the copy in b; the caller's header keeps its values.
  make_colors_explicit(&b.header);
  // The bits must cover the whole image that the header describes.
  if (bits.size() < static_cast<size_t>(dib_image_size(b.header))) return PIG_NOT_A_LIST;
  if (int32_t r = read_mask(mask_block, &b.mask)) return r;
  if (!stored_form(s, b.header)) return write_inline(s, b);
  const int32_t mode = s->pending ? s->pending->style.mode : 0;
  // An image block is needed just to derive a hit mask. With a mask from the caller, or in a mode
  // that has none, 0 will do and the picture below need not be built.
  if (mask_block || mode > GFXUTIL_MODE_ERASE) return write_stored(s, b, 0, mask_block);
  // The hit mask is derived from the cut image with the list's current
  // colours.
  PackedDib picture = 0;
  if (int32_t r = picture_with_state_colors(s, b, &picture)) return r;
  int32_t r = write_stored(s, b, picture, 0);
  // The packed picture served the hit mask alone, so it is freed whether or not the write
  // succeeded.
  pmem_free(picture);
  return r;
}

// Takes the mask as bytes already in one piece and writes the inline form whatever the size, even
// when the stream has a file.
int32_t pigapi_write_inline_parts(PigStream* s, std::span<const uint8_t> mask, const PDibHeader& header,
                                  std::span<const uint8_t> bits, const Rect& source, const Rect& dest) {
  if (!s) return PIG_NO_STREAM;
  Bitmap b{header, bits, std::vector<uint8_t>(mask.begin(), mask.end()), source, dest, nullptr};
  return write_inline(s, b);
}

int32_t pigapi_write_stored_parts(PigStream* s, std::span<const uint8_t> mask, const PDibHeader& header,
                                  std::span<const uint8_t> bits, const Rect& source, const Rect& dest,
                                  std::span<const uint8_t> hit, const Rect& hit_rect) {
  // The image goes into a record, so a stream without a file cannot take this form.
  if (!s || s->file == 0) return PIG_NO_STREAM;
  PDibHeader h = header;
  make_colors_explicit(&h);
  // Hit mask and rectangle come from the caller as they are, so the pending mode has no part in
  // them.
  return write_stored_element(s, mask, h, bits, source, dest, hit, hit_rect, nullptr);
}

// Appends a ready-made element without flushing the state or widening the bounds. A state element
// written this way is not noted in the current state, so later flushes still compare with the
// older value. The 2 bytes required are the opcode.
int32_t pigapi_write_element(PigStream* s, const void* data, int32_t length) {
  if (!s || !data || length < 2) return PIG_NO_STREAM;
  return element(s, data, length);
}

// The counterpart for elements that draw: pending state is written first, and the extent, which
// the caller must supply, widens the bounds.
int32_t pigapi_write_object(PigStream* s, const void* data, int32_t length, const Rect& extent) {
  if (!s || !data || length < 2) return PIG_NO_STREAM;
  return object(s, data, length, extent);
}
