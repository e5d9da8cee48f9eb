// PackedDib pictures: header arithmetic, conversions, drawing and the
// run-length coders. The device work (reading a bitmap as a picture,
// drawing a picture, the standard run-length decoding) is the device
// layer's; this module keeps the program's own rules around it.
#include "graphics/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

// Both coders' side limit. dib_covered_rect narrows it to 32767 because its result is stored in
// i16 fields.
constexpr int32_t kMaxCodedSide = 65535;

uint16_t dib_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void dib_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// INT32_MIN has no positive counterpart in 32 bits, so callers reject that height before calling
// this.
int32_t dib_abs_height(const PDibHeader& h) { return h.height < 0 ? -h.height : h.height; }

// The encoders and the covered rectangle take 4- and 8-bit pictures of 1 to
// 65535 pixels a side in codes 0 to 2 with a 40-byte header.
bool acceptable_for_coding(const PDibHeader& h) {
  // A height below 1 also rules out top-down pictures: the coders number rows from the bottom
  // upwards and have no way to mark the other order.
  return h.size == PDIB_HEADER_SIZE && h.compression <= 2 && h.width >= 1 && h.width <= kMaxCodedSide &&
         h.height >= 1 && h.height <= kMaxCodedSide && (h.bit_count == 4 || h.bit_count == 8);
}

// The delta run-length encoder. Units are pixels (RLE8) or bytes holding
// two pixels (RLE4); counts written for RLE4 are in pixels. (x0, y0) is
// where the decoder stands after the codes written so far.
class Encoder {
 public:
  // A negative capacity switches the bound off, leaving the size of out as the limit. The
  // initialisers follow the order of the fields, and units_ reads rle4_, so rle4_ must stay
  // declared before it. An RLE4 row 5 pixels wide has 3 units, the last one holding a single
  // pixel.
  Encoder(std::span<const uint8_t> bits, std::span<const uint8_t> reference, const PDibHeader& h,
          std::span<uint8_t> out, int64_t capacity)
      : bits_(bits.data()),
        ref_(reference.empty() ? nullptr : reference.data()),
        stride_(static_cast<size_t>(pdib_row_stride(h.width, h.bit_count))),
        width_(h.width),
        rows_(h.height),
        rle4_(h.bit_count == 4),
        units_(rle4_ ? (h.width + 1) / 2 : h.width),
        out_(out),
        bounded_(capacity >= 0),
        capacity_(std::min<int64_t>(capacity, static_cast<int64_t>(out.size()))) {}

  // Drives a small state machine over (y, u), the next unit to code. Skip passes over units equal
  // to the reference, emit writes the changed ones, and each handler returns the next state.
  // Running out of room sets failed_, which ends the loop with 0, so a partial stream is not
  // reported as a length.
  int32_t encode() {
    State st = kRowStart;
    int32_t y = 0;
    int32_t u = 0;
    while (!failed_) {
      switch (st) {
        case kRowStart:
          u = 0;
          st = same(y, 0) ? kSkip : kEmit;
          break;
        case kSkip:
          st = skip(y, u);
          break;
        case kEmit:
          st = emit(y, u);
          break;
        case kRowEnd:
          // The last row gets no end-of-line code, since the end-of-bitmap code from finish()
          // closes it.
          if (y == rows_ - 1) {
            st = kDone;
            break;
          }
          end_of_line();
          ++y;
          st = kRowStart;
          break;
        case kDone:
          return finish();
      }
    }
    return 0;
  }

 private:
  enum State { kRowStart, kSkip, kEmit, kRowEnd, kDone };

  uint8_t unit(int32_t y, int32_t u) const { return bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(u)]; }
  // Without a reference nothing counts as unchanged, so the skip state is not entered and every
  // pixel is coded.
  bool same(int32_t y, int32_t u) const {
    return ref_ && unit(y, u) == ref_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(u)];
  }
  int64_t pixel_of(int32_t u) const { return rle4_ ? 2 * static_cast<int64_t>(u) : u; }
  // Pixels in n units from u: two a unit for RLE4, but one for the last
  // unit of a row of odd width.
  int32_t pixels(int32_t u, int32_t n) const {
    // With width 5 there are 3 units: pixels(0, 2) is 4, while pixels(1, 2) reaches the
    // half-filled last unit and gives 3.
    if (!rle4_) return n;
    return 2 * n - ((width_ & 1) && u + n == units_ ? 1 : 0);
  }

  // Room for `bytes` more, with the bounded encoder's margin.
  bool room(size_t bytes, int64_t margin) {
    // Failure is sticky: once set, later calls write nothing. The bounded encoder gives up as soon
    // as the length reaches capacity minus margin, so with capacity 100 and margin 4 a code is
    // refused from length 96 on, even if it would just fit. The second test guards the real buffer
    // in both modes.
    if (failed_) return false;
    if (bounded_ && static_cast<int64_t>(len_) >= capacity_ - margin) failed_ = true;
    if (len_ + bytes > out_.size()) failed_ = true;
    return !failed_;
  }
  void put(uint8_t b) { out_[len_++] = b; }
  void code(uint8_t a, uint8_t b) {
    if (!room(2, 4)) return;
    put(a);
    put(b);
    last_eol_ = false;
  }
  void end_of_line() {
    code(0, 0);
    // Must follow code(), which clears the flag. finish() relies on it to drop a trailing
    // end-of-line.
    last_eol_ = true;
    x0_ = 0;
    ++y0_;
  }
  void run(int32_t y, int32_t u, int32_t n) {
    uint8_t value = unit(y, u);
    // A count is one byte and in pixels, so an RLE4 chunk stops at 127 units, or 254 pixels. That
    // keeps each chunk before the row's end at an even count and the next one starting on a whole
    // byte. An RLE8 run of 600 becomes 255, 255 and 90.
    int32_t most = rle4_ ? 127 : 255;
    while (n > 0 && !failed_) {
      int32_t chunk = std::min(n, most);
      int32_t px = pixels(u, chunk);
      code(static_cast<uint8_t>(px), value);
      x0_ += px;
      u += chunk;
      n -= chunk;
    }
  }
  // Moves right and up with delta codes of at most 255 each way: a distance of (300, 2) is written
  // as (255, 2) and then (45, 0). Neither distance may be negative, which skip() ensures.
  void move_to(int64_t x, int64_t y) {
    int64_t dx = x - x0_;
    int64_t dy = y - y0_;
    while ((dx > 0 || dy > 0) && !failed_) {
      int64_t mx = std::min<int64_t>(dx, 255);
      int64_t my = std::min<int64_t>(dy, 255);
      if (!room(4, 4)) return;
      put(0);
      put(2);
      put(static_cast<uint8_t>(mx));
      put(static_cast<uint8_t>(my));
      last_eol_ = false;
      dx -= mx;
      dy -= my;
      x0_ += mx;
      y0_ += my;
    }
  }

  // Passes over unchanged units, across row ends if need be, and advances y and u for the caller.
  // Nothing is written until a changed unit is found, so unchanged rows at the end of the picture
  // cost no codes.
  State skip(int32_t& y, int32_t& u) {
    for (;;) {
      while (u < units_ && same(y, u)) ++u;
      if (u < units_) break;
      ++y;
      u = 0;
      if (y == rows_) return kDone;
    }
    int64_t x = pixel_of(u);
    // A delta cannot go left. The target can lie left of the decoder only when it is on a later
    // row, so an end-of-line code first takes the decoder to column 0 of the next row, and move_to
    // covers the rest.
    if (x < x0_) end_of_line();
    if (x0_ != x || y0_ != y) move_to(x, y);
    return kEmit;
  }

  // The caller has already found `length` equal units at u. The run grows to the last equal unit
  // of the row, passing over units that match the reference too, because lengthening a run is
  // cheaper than breaking it for a skip.
  State grow_run(int32_t y, int32_t& u, int32_t length) {
    uint8_t a = unit(y, u);
    while (u + length < units_ && unit(y, u + length) == a) ++length;
    run(y, u, length);
    u += length;
    if (u == units_) return kRowEnd;
    return same(y, u) ? kSkip : kEmit;
  }

  // Entered at a unit that has to be written. It looks up to two units ahead: a repeated value
  // becomes a run, one or two units before an unchanged one or the row's end become runs of length
  // 1, and three differing units start a literal. u may stay behind on kRowEnd, as kRowStart
  // resets it.
  State emit(int32_t y, int32_t& u) {
    uint8_t a = unit(y, u);
    if (u == units_ - 1) {
      run(y, u, 1);
      return kRowEnd;
    }
    uint8_t b = unit(y, u + 1);
    if (same(y, u + 1)) {
      run(y, u, 1);
      u += 1;
      return kSkip;
    }
    if (b == a) return grow_run(y, u, 2);
    if (u + 1 == units_ - 1) {
      run(y, u, 1);
      run(y, u + 1, 1);
      return kRowEnd;
    }
    uint8_t c = unit(y, u + 2);
    if (same(y, u + 2)) {
      run(y, u, 1);
      run(y, u + 1, 1);
      u += 2;
      return kSkip;
    }
    if (b == c) {
      run(y, u, 1);
      u += 1;
      return grow_run(y, u, 2);
    }
    return literal(y, u);
  }

  void add_unit(uint8_t value) {
    if (!room(1, 3)) return;
    put(value);
  }

  // Fills in the count left open by literal() and pads an odd number of data bytes to an even one,
  // as the format requires: 5 units in RLE8 are stored as 0, 5, five bytes and one pad byte. The
  // decoder's x moves here and not while units are copied, so a literal can still be withdrawn
  // before this call.
  void close_literal(size_t start_at, int32_t start, int32_t units, uint8_t pad) {
    if (failed_) return;
    out_[start_at + 1] = static_cast<uint8_t>(pixels(start, units));
    if (units & 1) add_unit(pad);
    x0_ += pixels(start, units);
    last_eol_ = false;
  }

  // Copies units that have no run among them. At least three are needed, because after a zero byte
  // the values 0, 1 and 2 are the end-of-line, end-of-bitmap and delta codes.
  State literal(int32_t y, int32_t& u) {
    int32_t most = rle4_ ? 127 : 255;
    if (!room(2, 6)) return kDone;
    size_t start_at = len_;
    put(0);
    put(3);
    // A placeholder count, replaced in close_literal() once the length is known.
    int32_t start = u;
    int32_t units = 0;
    for (int32_t k = 0; k < 3; ++k, ++units) add_unit(unit(y, u + k));
    int32_t next = u + 3;
    while (!failed_) {
      if (next == units_) {
        close_literal(start_at, start, units, 0);
        u = next;
        return kRowEnd;
      }
      if (same(y, next)) {
        close_literal(start_at, start, units, 0);
        u = next;
        return kSkip;
      }
      if (unit(y, next) == unit(y, next - 1)) {
        // The previous unit starts a run with this one.
        --units;
        --len_;
        // Taking back the shared unit may leave two, too few for a literal. For units 1 2 3 3 the
        // literal 1 2 3 is withdrawn, 1 and 2 are written as runs of length 1, and the two 3s
        // start a run. Resetting len_ is enough, since x0_ has not moved yet.
        if (units == 2) {
          len_ = start_at;
          run(y, start, 1);
          run(y, start + 1, 1);
        } else {
          close_literal(start_at, start, units, 0);
        }
        u = next - 1;
        return grow_run(y, u, 2);
      }
      if (units == most) {
        // The full length, 127 or 255 units, is odd, so a pad byte follows. It takes the next
        // unit's value but does not stand for it: that unit is coded again from `next`.
        close_literal(start_at, start, units, unit(y, next));
        u = next;
        return kEmit;
      }
      add_unit(unit(y, next));
      ++units;
      ++next;
    }
    return kDone;
  }

  // An end-of-line just before the end of the picture is redundant, so its two bytes are
  // overwritten by the end-of-bitmap code. This happens when the rows after the last change are
  // all unchanged.
  int32_t finish() {
    if (last_eol_) len_ -= 2;
    code(0, 1);
    if (failed_) return 0;
    return static_cast<int32_t>(len_);
  }

  const uint8_t* bits_;
  const uint8_t* ref_;
  size_t stride_;
  int32_t width_;
  int32_t rows_;
  bool rle4_;
  int32_t units_;
  std::span<uint8_t> out_;
  bool bounded_;
  int64_t capacity_;
  size_t len_ = 0;
  bool failed_ = false;
  bool last_eol_ = false;
  int64_t x0_ = 0;
  int64_t y0_ = 0;
};

// Both buffers must hold the full picture at the uncoded row stride before the encoder, which does
// no bounds checks on input, may read them. On success size_image becomes the coded length, while
// the compression field is left for the caller to set. 0 means refused or out of room.
int32_t encode(PDibHeader& header, std::span<const uint8_t> bits, std::span<const uint8_t> reference,
               std::span<uint8_t> out, int64_t capacity) {
  if (!acceptable_for_coding(header)) return 0;
  uint64_t need = pdib_row_stride(header.width, header.bit_count) * static_cast<uint64_t>(header.height);
  if (bits.size() < need || (!reference.empty() && reference.size() < need)) return 0;
  Encoder encoder(bits, reference, header, out, capacity);
  int32_t length = encoder.encode();
  if (length > 0) header.size_image = static_cast<uint32_t>(length);
  return length;
}

// Finds the default palette's realisation in a device context: selects the
// palette (or the default one) and realises it; the destructor restores.
class SelectedPalette {
 public:
  SelectedPalette(GdiId dc, GdiId palette) : dc_(dc) {
    GdiId use = palette ? palette : pgdi_stock(PgdiStock::kDefaultPalette);
    previous_ = ppal_select(dc, use, false);
    ppal_realize(dc);
  }
  ~SelectedPalette() {
    if (previous_) ppal_select(dc_, previous_, false);
  }
  SelectedPalette(const SelectedPalette&) = delete;
  SelectedPalette& operator=(const SelectedPalette&) = delete;

 private:
  GdiId dc_;
  GdiId previous_ = 0;
};

}  // namespace

// Bit-field pictures of 16 or 32 bits hold plain rows, so they count as uncoded. Any other non-RGB
// compression is treated as coded, and its size cannot be computed from the dimensions.
bool dib_is_coded(const PDibHeader& h) {
  if (h.compression == PDIB_RGB) return false;
  if (h.compression == PDIB_BITFIELDS && (h.bit_count == 16 || h.bit_count == 32)) return false;
  return true;
}

// Checks a packed picture and cuts it into views of the caller's memory; nothing is copied, so the
// parts last only as long as that memory stays in place. A negative height (top-down rows) passes.
// On an error *parts is left as it was.
ErrorCode dib_split(std::span<const uint8_t> picture, DibParts* parts) {
  PDibHeader h;
  if (!pdib_read_header(picture, &h)) return ERR_FILE_DAMAGED;
  if (h.size < PDIB_HEADER_SIZE || h.size > picture.size()) return ERR_FILE_DAMAGED;
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.planes != 1) return ERR_FILE_DAMAGED;
  switch (h.bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return ERR_FILE_DAMAGED;
  }
  size_t table = static_cast<size_t>(dib_color_table_size(h));
  // Bit-field masks follow a 40-byte header; longer headers hold them.
  if (table == 12 && h.size > PDIB_HEADER_SIZE) table = 0;
  size_t bits_at = static_cast<size_t>(h.size) + table;
  if (bits_at > picture.size()) return ERR_FILE_DAMAGED;
  size_t available = picture.size() - bits_at;
  size_t image;
  if (!dib_is_coded(h)) {
    uint64_t rows = pdib_row_stride(h.width, h.bit_count) * static_cast<uint64_t>(dib_abs_height(h));
    // A stored image size has to fit, but the length used is the one computed from the dimensions.
    if (rows > available || (h.size_image != 0 && h.size_image > available)) return ERR_FILE_DAMAGED;
    image = static_cast<size_t>(rows);
  } else {
    if (h.size_image > available) return ERR_FILE_DAMAGED;
    // Coded data has no computable length, so a zero size_image means everything up to the end of
    // the picture.
    image = h.size_image != 0 ? h.size_image : available;
  }
  parts->header = h;
  parts->info = picture.subspan(0, bits_at);
  parts->table = picture.subspan(h.size, table);
  parts->bits = picture.subspan(bits_at, image);
  return ERR_NONE;
}

// A count of 0 or one outside the depth's range means a full table: 200 colours at 8 bits gives
// 200, 0 or 300 gives 256. One-bit pictures have 2 whatever the header says, and depths above 8
// have no table.
int32_t dib_color_count(const PDibHeader& h) {
  if (h.bit_count <= 1) return 2;
  if (h.bit_count <= 4) return h.clr_used >= 1 && h.clr_used <= 15 ? static_cast<int32_t>(h.clr_used) : 16;
  if (h.bit_count <= 8) return h.clr_used >= 1 && h.clr_used <= 255 ? static_cast<int32_t>(h.clr_used) : 256;
  return 0;
}

int32_t dib_color_table_size(const PDibHeader& h) {
  // Three 32-bit channel masks stand where the colour table would be.
  if (h.compression == PDIB_BITFIELDS && (h.bit_count == 16 || h.bit_count == 32)) return 12;
  return dib_color_count(h) * 4;
}

// Uses the stored size if there is one. Otherwise it is the plain size, plus half as much again
// for run-length data, which is an estimate: 100 by 50 pixels in RLE8 gives 5000 + 2500 = 7500.
// The height is made positive in 64 bits, so INT32_MIN is harmless here.
int32_t dib_image_size(const PDibHeader& h) {
  if (h.size_image != 0) return static_cast<int32_t>(std::min<uint32_t>(h.size_image, INT32_MAX));
  uint64_t size = pdib_row_stride(h.width, h.bit_count) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.height)));
  if (h.compression != 0 && h.compression != 3) size += size / 2;
  return static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
}

void dib_rgbquad_from_color(ColorRef color, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(pgdi_blue(color));
  out[1] = static_cast<uint8_t>(pgdi_green(color));
  out[2] = static_cast<uint8_t>(pgdi_red(color));
  out[3] = 0;
}

int dib_use_tuned_code() { return 0; }

// Reads the bitmap in two passes: the first, without a pixel buffer, fills in the header and
// colour table, and the second fetches the pixels into the enlarged block. The caller owns the
// returned block; any failure frees it and gives 0.
PackedDib dib_from_bitmap(GdiId bitmap, uint32_t request, int32_t bits, GdiId palette) {
  PbmpInfo info;
  if (!pbmp_get_info(bitmap, &info)) return 0;
  int32_t height = info.height;
  if (request & DIB_DROP_LAST_ROW) {
    --height;
    // The flag must be cleared, because any bit left in request asks for run-length coding below.
    request &= ~DIB_DROP_LAST_ROW;
  }
  if (height <= 0) return 0;
  int32_t depth = bits != 0 ? bits : info.planes * info.bits;
  // Rounds up to a depth a picture can have here: 2 to 4 become 4, 5 to 8 become 8, and anything
  // deeper, 16 and 32 included, becomes 24.
  depth = depth < 2 ? 1 : depth < 5 ? 4 : depth < 9 ? 8 : 24;
  int32_t colors = depth <= 8 ? 1 << depth : 0;
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = info.width;
  h.height = height;
  h.planes = 1;
  h.bit_count = static_cast<uint16_t>(depth);
  h.compression = request != 0 && depth == 4 ? PDIB_RLE4 : request != 0 && depth == 8 ? PDIB_RLE8 : PDIB_RGB;
  h.clr_used = static_cast<uint32_t>(colors);
  h.clr_important = static_cast<uint32_t>(colors);
  size_t info_size = PDIB_HEADER_SIZE + static_cast<size_t>(colors) * 4;
  MemHandle block = pmem_alloc(info_size, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  GdiId dc = pdc_get_screen();
  bool ok = false;
  {
    SelectedPalette selected(dc, palette);
    {
      PmemLock lock(block);
      std::span<uint8_t> bytes(lock.data(), info_size);
      pdib_write_header(h, bytes);
      ok = pdib_get_bits(dc, bitmap, 0, static_cast<uint32_t>(height), {}, bytes, PDIB_RGB_COLORS) != 0;
      if (ok) pdib_read_header(bytes, &h);
    }
    int32_t image = ok ? dib_image_size(h) : 0;
    // The first lock has ended by now, as resizing may move the block. Pointers into it must be
    // taken afresh afterwards.
    if (ok && image > 0 && pmem_resize(block, info_size + static_cast<size_t>(image), PMEM_ZEROINIT)) {
      PmemLock lock(block);
      std::span<uint8_t> all(lock.data(), info_size + static_cast<size_t>(image));
      ok = pdib_get_bits(dc, bitmap, 0, static_cast<uint32_t>(height), all.subspan(info_size),
                         all.subspan(0, info_size), PDIB_RGB_COLORS) != 0;
      if (ok) {
        PDibHeader written;
        pdib_read_header(all, &written);
        // Without a size from the device, the allocated size is recorded so that later readers of
        // the block need not estimate it.
        if (written.size_image == 0) {
          written.size_image = static_cast<uint32_t>(image);
          pdib_write_header(written, all);
        }
      }
    } else {
      ok = false;
    }
  }
  // The inner block has ended, so the previous palette was selected again while the context still
  // existed.
  pdc_delete(dc);
  if (!ok) {
    pmem_free(block);
    return 0;
  }
  return block;
}

// Draws the picture at (x, y) into a new bitmap of the picture's own size, so a nonzero offset
// leaves part of it outside. The caller owns the bitmap.
GdiId dib_to_bitmap(std::span<const uint8_t> picture, int32_t x, int32_t y, GdiId palette) {
  DibParts parts;
  if (dib_split(picture, &parts) != ERR_NONE) return 0;
  int32_t width = parts.header.width;
  int32_t height = dib_abs_height(parts.header);
  GdiId made = 0;
  // A temporary palette is built from the colour table when the caller gives none. It is deleted
  // further down, after the context that used it is gone.
  if (!palette && dib_color_count(parts.header) > 0) {
    made = dib_palette_from_dib(picture);
    if (!made) return 0;
  }
  GdiId bitmap = pbmp_create_compatible(0, width, height);
  GdiId dc = bitmap ? pdc_create_memory(0) : 0;
  bool ok = false;
  if (dc) {
    GdiId previous = pdc_select_bitmap(dc, bitmap);
    {
      // A picture without colour table needs no palette of its own.
      SelectedPalette selected(dc, palette ? palette : made);
      ok = pdib_stretch_bits(dc, x, y, width, height, 0, 0, width, height, parts.info, parts.bits,
                             PDIB_RGB_COLORS, 0x00CC0020) != PDIB_ERROR;
    }
    // The bitmap has to leave the memory context before that is deleted and before the caller can
    // select it elsewhere.
    pdc_select_bitmap(dc, previous);
    pdc_delete(dc);
  }
  if (made) pgdi_delete_object(made);
  if (!ok) {
    if (bitmap) pgdi_delete_object(bitmap);
    return 0;
  }
  return bitmap;
}

// Builds a version and count followed by 4-byte entries, turning the table's blue, green, red
// order into red, green, blue. The count is held to the whole entries present in the table and to
// 65535, since its field has 16 bits. A count of 0 still yields a valid block, which
// dib_create_palette then refuses.
MemHandle dib_make_logpalette(std::span<const uint8_t> table, int32_t count) {
  if (count < 0) count = 0;
  count = std::min<int32_t>(count, static_cast<int32_t>(std::min<size_t>(table.size() / 4, 0xFFFF)));
  MemHandle block = pmem_alloc(4 + static_cast<size_t>(count) * 4, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  dib_put16(p, 0x300);
  dib_put16(p + 2, static_cast<uint16_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = table.data() + 4 * i;
    p[4 + 4 * i] = e[2];
    p[5 + 4 * i] = e[1];
    p[6 + 4 * i] = e[0];
    p[7 + 4 * i] = 0;
  }
  return block;
}

GdiId dib_create_palette(MemHandle logpalette) {
  size_t size = pmem_size(logpalette);
  if (size < 4) return 0;
  PmemLock lock(logpalette);
  if (!lock) return 0;
  const uint8_t* p = lock.data();
  size_t count = dib_get16(p + 2);
  // The count comes from the block itself, so it is checked against the block's size before any
  // entry is read.
  if (count == 0 || 4 + count * 4 > size) return 0;
  std::vector<PgdiPaletteEntry> entries(count);
  for (size_t i = 0; i < count; ++i) entries[i] = {p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i], p[7 + 4 * i]};
  return ppal_create(entries);
}

GdiId dib_palette_from_dib(std::span<const uint8_t> picture) {
  DibParts parts;
  if (dib_split(picture, &parts) != ERR_NONE) return 0;
  int32_t count = dib_color_count(parts.header);
  if (count == 0) return 0;
  MemHandle block = dib_make_logpalette(parts.table, count);
  if (!block) return 0;
  GdiId palette = dib_create_palette(block);
  pmem_free(block);
  return palette;
}

ErrorCode dib_map_colors(std::span<const uint8_t> picture, std::span<uint8_t> out, GdiId palette) {
  DibParts parts;
  ErrorCode error = dib_split(picture, &parts);
  if (error != ERR_NONE) return error;
  if (ppal_entry_count(palette) == 0) return ERR_INVALID_ARGUMENT;
  // A shorter out receives just the first entries. A picture without a colour table writes nothing
  // and still answers ERR_NONE.
  size_t count = std::min<size_t>(static_cast<size_t>(dib_color_count(parts.header)), out.size());
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = parts.table.data() + 4 * i;
    out[i] = static_cast<uint8_t>(ppal_nearest_index(palette, pgdi_rgb(e[2], e[1], e[0])));
  }
  return ERR_NONE;
}

int dib_stretch_bits(GdiId dc, std::span<const uint8_t> info, std::span<const uint8_t> bits, const Rect& source,
                     const Rect& dest, uint32_t rop) {
  PDibHeader h;
  if (!pdib_read_header(info, &h) || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return 0;
  // Sizes in 64 bits, held at the i32 limits: rectangles come from stored
  // bounds.
  auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // The source is cut at the picture's far edges but the destination is not reduced to match: with
  // a width of 100 and a source from 80 to 150, 20 columns are stretched over the whole
  // destination.
  int32_t sw = held(std::min(int64_t{h.width} - source.left, int64_t{source.right} - source.left));
  int32_t sh = held(std::min(int64_t{dib_abs_height(h)} - source.top, int64_t{source.bottom} - source.top));
  int32_t rows = pdib_stretch_bits(dc, dest.left, dest.top, held(int64_t{dest.right} - dest.left),
                                   held(int64_t{dest.bottom} - dest.top), source.left, source.top, sw, sh, info,
                                   bits, PDIB_RGB_COLORS, rop);
  if (rows == PDIB_ERROR) return 0;
  if (rows > 0) return 1;
  // No rows drawn counts as success when the destination lies outside the visible area, and as
  // failure when it should have shown something.
  return pdc_rect_visible(dc, {dest.left, dest.top, dest.right, dest.bottom}) ? 0 : 1;
}

int dib_draw(GdiId dc, PackedDib dib, const Rect& source, const Rect& dest, uint32_t rop) {
  size_t size = pmem_size(dib);
  // The lock must outlive the drawing call, since the parts point into the block.
  PmemLock lock(dib);
  if (!lock) return 0;
  DibParts parts;
  if (dib_split({lock.data(), size}, &parts) != ERR_NONE) return 0;
  return dib_stretch_bits(dc, parts.info, parts.bits, source, dest, rop);
}

// Decodes 8-bit codes into rows at the uncoded stride, whatever compression the header names. *end
// is optional and is set on success alone.
ErrorCode dib_decode_rle8(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header,
                          size_t* end) {
  if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN) return ERR_FILE_DAMAGED;
  size_t stride = static_cast<size_t>(pdib_row_stride(header.width, 8));
  size_t at = 0;
  if (!pdib_rle_decode(coded, false, header.width, dib_abs_height(header), out, stride, nullptr, &at)) {
    return ERR_FILE_DAMAGED;
  }
  if (end) *end = at;
  return ERR_NONE;
}

ErrorCode dib_decode_rle4(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header,
                          size_t* end) {
  if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN) return ERR_FILE_DAMAGED;
  size_t stride = static_cast<size_t>(pdib_row_stride(header.width, 4));
  size_t at = 0;
  if (!pdib_rle_decode(coded, true, header.width, dib_abs_height(header), out, stride, nullptr, &at)) {
    return ERR_FILE_DAMAGED;
  }
  if (end) *end = at;
  return ERR_NONE;
}

ErrorCode dib_decode(std::span<const uint8_t> coded, std::span<uint8_t> out, const PDibHeader& header) {
  switch (header.compression) {
    case PDIB_RGB: {
      if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN) return ERR_FILE_DAMAGED;
      uint64_t size = pdib_row_stride(header.width, header.bit_count) * static_cast<uint64_t>(dib_abs_height(header));
      // The plain copy needs the full size in both buffers; bytes of out beyond it are left
      // untouched.
      if (size > coded.size() || size > out.size()) return ERR_FILE_DAMAGED;
      std::memcpy(out.data(), coded.data(), static_cast<size_t>(size));
      return ERR_NONE;
    }
    case PDIB_RLE8:
      return dib_decode_rle8(coded, out, header, nullptr);
    case PDIB_RLE4:
      return dib_decode_rle4(coded, out, header, nullptr);
    default:
      return ERR_NONE;
  }
}

// Walks the codes without decoding pixels and collects the box of everything painted, as left,
// top, right, bottom with the last two exclusive and rows counted from the top. In a picture 10 by
// 4, a delta of (3, 1) and a run of 4 give 3, 2, 7, 3. Malformed codes answer 0 with a zero
// rectangle; a stream that paints nothing answers 1 with the same.
int dib_covered_rect(const PDibHeader& header, std::span<const uint8_t> coded, int16_t rect[4]) {
  rect[0] = rect[1] = rect[2] = rect[3] = 0;
  // The rectangle is kept in i16 fields: wider pictures are not acceptable.
  if (!acceptable_for_coding(header) || header.width > INT16_MAX || header.height > INT16_MAX) return 0;
  if (header.compression == PDIB_RGB) {
    rect[2] = static_cast<int16_t>(header.width);
    rect[3] = static_cast<int16_t>(header.height);
    return 1;
  }
  const bool rle4 = header.compression == PDIB_RLE4;
  const int64_t width = header.width;
  int64_t x = 0;
  // Codes run from the bottom row upwards, so y starts at the last row and decreases.
  int64_t y = header.height - 1;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool painted = false;
  size_t i = 0;
  const size_t n = coded.size();
  // As in decoding, pixels past the row's width are dropped: they paint
  // nothing, and the position moves on by the whole count.
  auto paint = [&](int64_t count) {
    if (y < 0) return false;
    int64_t end = std::min(x + count, width);
    if (x < end) {
      if (!painted) {
        left = x;
        top = y;
        right = end;
        bottom = y + 1;
        painted = true;
      } else {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, end);
        bottom = std::max(bottom, y + 1);
      }
    }
    x += count;
    return true;
  };
  for (;;) {
    // Each advance of i is checked against n first, so n - i cannot wrap. Data that ends without
    // an end-of-bitmap code is refused here.
    if (n - i < 2) return 0;
    uint8_t count = coded[i];
    uint8_t value = coded[i + 1];
    i += 2;
    if (count > 0) {
      if (!paint(count)) return 0;
      continue;
    }
    if (value == 0) {
      x = 0;
      --y;
      // One step above the top row is allowed, because a stream may end its last row with an
      // end-of-line before the end-of-bitmap code. Painting there fails in paint().
      if (y < -1) return 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (n - i < 2) return 0;
      x += coded[i];
      y -= coded[i + 1];
      i += 2;
      if (y < -1) return 0;
    } else {
      // Literal data is padded to an even number of bytes: 5 pixels in RLE4 take 3 bytes and
      // occupy 4.
      size_t bytes = rle4 ? (static_cast<size_t>(value) + 1) / 2 : value;
      bytes += bytes & 1;
      if (n - i < bytes) return 0;
      if (!paint(value)) return 0;
      i += bytes;
    }
  }
  if (painted) {
    rect[0] = static_cast<int16_t>(left);
    rect[1] = static_cast<int16_t>(top);
    rect[2] = static_cast<int16_t>(right);
    rect[3] = static_cast<int16_t>(bottom);
  }
  return 1;
}

int32_t dib_encode_rle(PDibHeader& header, std::span<const uint8_t> bits, std::span<const uint8_t> reference,
                       std::span<uint8_t> out) {
  return encode(header, bits, reference, out, -1);
}

int32_t dib_encode_rle_bounded(PDibHeader& header, std::span<const uint8_t> bits,
                               std::span<const uint8_t> reference, std::span<uint8_t> out, int32_t capacity) {
  // A negative capacity would switch the bound off inside the encoder.
  if (capacity < 0) return 0;
  return encode(header, bits, reference, out, capacity);
}

// Takes over the handle and gives back the one to use from now on: a new, smaller block with the
// old one freed, or the same handle when the picture cannot be coded, memory is short or coding
// saves nothing.
PackedDib dib_compress(PackedDib dib) {
  size_t size = pmem_size(dib);
  PDibHeader h;
  size_t info_size;
  uint64_t alloc;
  {
    PmemLock lock(dib);
    if (!lock) return dib;
    DibParts parts;
    if (dib_split({lock.data(), size}, &parts) != ERR_NONE) return dib;
    h = parts.header;
    if (h.compression != PDIB_RGB || (h.bit_count != 4 && h.bit_count != 8)) return dib;
    if (h.clr_used == 0) h.clr_used = h.bit_count == 4 ? 16 : 256;
    if (h.size_image == 0) h.size_image = static_cast<uint32_t>(dib_image_size(h));
    info_size = parts.info.size();
    // Working room of twice the image plus a margin per row width. For 100 by 50 pixels at 8 bits
    // with a full table this is 1064 + 10000 + 200 + 4 = 11268 bytes. If the codes need more, the
    // encoder answers 0 and the picture stays as it is.
    alloc = info_size + 2ull * h.size_image + (h.bit_count == 4 ? 1ull : 2ull) * static_cast<uint64_t>(h.width) + 4;
  }
  if (alloc > INT32_MAX) return dib;
  MemHandle coded = pmem_alloc(static_cast<size_t>(alloc), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!coded) return dib;
  // Kept aside because encoding replaces h.size_image with the coded length, and the two are
  // compared below.
  uint32_t uncoded = h.size_image;
  int32_t length = 0;
  {
    PmemLock in(dib);
    PmemLock out(coded);
    std::memcpy(out.data(), in.data(), info_size);
    std::span<uint8_t> target(out.data() + info_size, static_cast<size_t>(alloc) - info_size);
    std::span<const uint8_t> rows(in.data() + info_size, size - info_size);
    length = dib_encode_rle(h, rows, {}, target);
    if (length > 0) {
      h.compression = h.bit_count == 8 ? PDIB_RLE8 : PDIB_RLE4;
      h.size_image = static_cast<uint32_t>(length);
      pdib_write_header(h, {out.data(), info_size});
    }
  }
  // Both locks have been released, so the block can be trimmed to the coded length. The old
  // picture is freed only after that succeeded, so a failure at any point still leaves one whole
  // picture.
  if (length > 0 && static_cast<uint32_t>(length) < uncoded &&
      pmem_resize(coded, info_size + static_cast<size_t>(length), 0)) {
    pmem_free(dib);
    return coded;
  }
  pmem_free(coded);
  return dib;
}
