// Hit testing display lists.
#include "graphics/pighit.h"

#include <algorithm>
#include <vector>

#include "core/record.h"
#include "graphics/dib.h"
#include "graphics/gfxutil.h"
#include "graphics/hittest.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"

namespace {

// A step of a bitmap test that cannot tell: there is no mask, or the
// picture cannot be read. The last undecided step counts as a hit.
constexpr int32_t kUndecided = 19;
// The one colour test_pixels takes as nothing there.
constexpr ColorRef kPighitWhite = 0xFFFFFF;

// Carries two targets: shapes, text and OLE elements are tested against the rectangle, while the
// pixels of a bitmap are tested around the point x, y.
struct HitWalk {
  PigWalk walk;
  int32_t x;
  int32_t y;
  Rect test;
  int32_t skip_text;
};

// The cast holds only while the stream is the first member of PigWalk and the walk the first
// member of HitWalk.
HitWalk* hit_of(PigStream* s) { return reinterpret_cast<HitWalk*>(s); }
const GraphicStyle& style_of(PigStream* s) { return s->pending->style; }
// A line that is off reads as a pen of width 0, so the callbacks need not look at line_on
// themselves.
int32_t pen_width(PigStream* s) { return style_of(s).line_on ? style_of(s).pen_width : 0; }
int32_t pen_height(PigStream* s) { return style_of(s).line_on ? style_of(s).pen_height : 0; }
bool filled(PigStream* s) { return style_of(s).fill_on != 0; }

Rect pighit_rect_at(const uint8_t* p) {
  Rect r;
  pigfmt_get_rect(p, &r);
  return r;
}

Point point_at(const uint8_t* p) { return Point{pigfmt_get16(p), pigfmt_get16(p + 2)}; }

// PIG_HIT is non-zero and so stops the walk at the first element hit; PIG_OK lets it go on to the
// next.
int32_t answer(bool hit) { return hit ? PIG_HIT : PIG_OK; }

// With the line off nothing of a shape is drawn but its fill: the shape
// primitives' tolerance around an outline would still find one.
bool invisible(PigStream* s) { return !filled(s) && (pen_width(s) <= 0 || pen_height(s) <= 0); }

// Also serves round rectangles, whose corners therefore count as part of the shape.
int32_t pighit_on_rect(PigStream* s) {
  if (invisible(s)) return PIG_OK;
  return answer(hittest_rect(hit_of(s)->test, pighit_rect_at(s->element + 2), pen_width(s), pen_height(s), filled(s)));
}

int32_t on_oval(PigStream* s) {
  if (invisible(s)) return PIG_OK;
  return answer(hittest_ellipse(hit_of(s)->test, pighit_rect_at(s->element + 2), pen_width(s), pen_height(s), filled(s)));
}

int32_t pighit_on_line(PigStream* s) {
  if (pen_width(s) <= 0 || pen_height(s) <= 0) return PIG_OK;
  // Both ends move right and down by half the pen width, rounded up: with a pen of 3 the point
  // (10, 10) is tested as (12, 12).
  const int32_t w = (pen_width(s) + 1) / 2;
  Point a = point_at(s->element + 2), b = point_at(s->element + 6);
  a = {a.x + w, a.y + w};
  b = {b.x + w, b.y + w};
  return answer(hittest_segment(hit_of(s)->test, a, b, pen_width(s)));
}

int32_t pighit_on_polygon(PigStream* s) {
  if (invisible(s)) return PIG_OK;
  // The walk runs without element checks, so the point count is checked here before it is used. A
  // polygon that fails is passed over as not hit and the walk continues.
  if (pigfmt_check_element(pigop::kPolygon, s->element, s->element_length)) return PIG_OK;
  const int32_t count = pigfmt_get16(s->element + 14);
  std::vector<Point> points;
  points.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) points.push_back(point_at(s->element + 16 + 4 * i));
  return answer(hittest_polygon(hit_of(s)->test, count, points.data(), pighit_rect_at(s->element + 6), pen_width(s),
                                pen_height(s), filled(s), nullptr));
}

int32_t pighit_on_text(PigStream* s) {
  // There is no test for invisible here: text goes to the rectangle test even with line and fill
  // off.
  if (hit_of(s)->skip_text || s->element_length < 14) return PIG_OK;
  return answer(hittest_rect(hit_of(s)->test, pighit_rect_at(s->element + 6), pen_width(s), pen_height(s), filled(s)));
}

int32_t pighit_on_ole(PigStream* s) {
  // The size table guarantees only 6 bytes for this opcode, and the rectangle ends at byte 14.
  if (s->element_length < 14) return PIG_OK;
  return answer(hittest_rect(hit_of(s)->test, pighit_rect_at(s->element + 6), pen_width(s), pen_height(s), filled(s)));
}

// The colour of a pixel value of a picture of up to 8 bits.
ColorRef table_color(std::span<const uint8_t> table, uint32_t value, bool* known) {
  // A value whose four bytes would end past the table has no colour: with 8 bytes only the values
  // 0 and 1 are known.
  if (4 * static_cast<size_t>(value) + 4 > table.size()) {
    *known = false;
    return 0;
  }
  const uint8_t* q = table.data() + 4 * value;
  return pgdi_rgb(q[2], q[1], q[0]);
}

// Whether any pixel in the box (picture coordinates, rows from the top) of
// the picture is not white. The box is clipped to the picture first.
int32_t test_pixels(const PDibHeader& h, std::span<const uint8_t> bits, std::span<const uint8_t> table, Rect box) {
  const int32_t height = h.height < 0 ? -h.height : h.height;
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, h.width);
  box.bottom = std::min(box.bottom, height);
  // Decided before anything is decoded: a box beside the picture is a definite miss, even if the
  // picture could not have been read.
  if (box.left >= box.right || box.top >= box.bottom) return PIG_OK;
  // Codes other than PIG_HIT and PIG_OK mean to run_steps that this step could not tell.
  if (h.bit_count <= 8 && table.empty()) return PIG_NOT_A_LIST;
  std::vector<uint8_t> rows;
  if (!pigdib_decode(h, bits, &rows)) return PIG_NOT_A_LIST;
  const size_t stride = static_cast<size_t>(pdib_row_stride(h.width, h.bit_count));
  for (int32_t y = box.top; y < box.bottom; ++y) {
    // With a positive height the rows lie bottom up: at height 10, y = 0 reads stored row 9. A
    // negative height means they lie top down.
    const uint8_t* row = rows.data() + stride * static_cast<size_t>(h.height < 0 ? y : height - 1 - y);
    for (int32_t x = box.left; x < box.right; ++x) {
      ColorRef c = 0;
      bool known = true;
      switch (h.bit_count) {
        // The leftmost pixel is the high bit: x = 10 is in byte 1, shifted right by 5.
        case 1: c = table_color(table, (row[x / 8] >> (7 - x % 8)) & 1, &known); break;
        // The even pixel is the high half of the byte: x = 5 is the low half of byte 2.
        case 4: c = table_color(table, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF, &known); break;
        case 8: c = table_color(table, row[x], &known); break;
        case 16: {
          const uint32_t v = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
          // Scales five bits to eight, so that 31 becomes 255 and 30 becomes 246; only three full
          // components compare equal to white.
          c = pgdi_rgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
          break;
        }
        case 24: c = pgdi_rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        default: c = pgdi_rgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
      }
      if (!known) return PIG_NOT_A_LIST;
      if (c != kPighitWhite) return PIG_HIT;
    }
  }
  return PIG_OK;
}

// A mask decides by its own bits: its 1 bits (white in this system's masks)
// are what the image shows.
int32_t test_mask(std::span<const uint8_t> mask, const Rect& box) {
  if (mask.empty()) return kUndecided;
  DibParts parts;
  if (dib_split(mask, &parts) != ERR_NONE) return PIG_NOT_A_LIST;
  // Replaces the mask's own colour table: value 0 becomes white and value 1 black, so that
  // test_pixels reports a hit exactly on the 1 bits.
  static const uint8_t kOpaqueIsMarked[8] = {255, 255, 255, 0, 0, 0, 0, 0};
  return test_pixels(parts.header, parts.bits, kOpaqueIsMarked, box);
}

struct BitmapTest {
  HitWalk* walk;
  const PigBitmap* bitmap;
  // A view of the vector in test_bitmap, which must outlive the steps.
  std::span<const uint8_t> table;
};

// The box around the point, in destination coordinates, mapped into the
// image.
Rect image_box(const BitmapTest& t, int32_t grow_before, int32_t grow_after) {
  // The sums are made in 64 bits and clamped, so a point near the end of the 32-bit range does not
  // wrap round.
  auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const int64_t x = t.walk->x, y = t.walk->y;
  // The right and bottom sides are exclusive: growing by 1 and 2 around x = 10 gives 9 to 12,
  // three pixels, and by 0 and 2 gives 10 to 12, two pixels.
  const Rect box{held(x - grow_before), held(y - grow_before), held(x + grow_after), held(y + grow_after)};
  Rect out;
  rect_map(box, t.bitmap->dest, t.bitmap->source, 0, &out);
  const Rect& src = t.bitmap->source;
  // Outside the source the sides can cross; test_pixels treats such a box as a miss.
  out = Rect{std::max(out.left, src.left), std::max(out.top, src.top), std::min(out.right, src.right),
             std::min(out.bottom, src.bottom)};
  return out;
}

int32_t test_image(const BitmapTest& t) {
  return test_pixels(t.bitmap->header, t.bitmap->bits, t.table, image_box(t, 1, 2));
}

// Uses the same box as test_image, so this mask is taken to have the image's own coordinates,
// unlike the hit mask.
int32_t test_element_mask(const BitmapTest& t) { return test_mask(t.bitmap->mask, image_box(t, 1, 2)); }

// The inline hit mask covers hit_rect of the image at its own (smaller)
// size: the box is clipped to that part and scaled onto the mask.
int32_t test_hit_mask(const BitmapTest& t) {
  if (t.bitmap->hit_mask.empty()) return kUndecided;
  DibParts parts;
  if (dib_split(t.bitmap->hit_mask, &parts) != ERR_NONE) return PIG_NOT_A_LIST;
  const Rect& covered = t.bitmap->hit_rect;
  if (covered.right <= covered.left || covered.bottom <= covered.top) return kUndecided;
  Rect box = image_box(t, 0, 2);
  box = Rect{std::max(box.left, covered.left), std::max(box.top, covered.top), std::min(box.right, covered.right),
             std::min(box.bottom, covered.bottom)};
  // Outside the covered part the answer is a definite miss, and the steps after this one are not
  // taken.
  if (box.left >= box.right || box.top >= box.bottom) return PIG_OK;
  const int32_t height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
  rect_map(box, covered, Rect{0, 0, parts.header.width, height}, 0, &box);
  // Scaling down can leave the box without width: 42 to 44 of a covered width of 100 falls on 4 to
  // 4 of a mask 10 wide. Widened to 4 to 5 it still reads one mask pixel; left empty it would
  // count as a miss.
  if (box.right == box.left) ++box.right;
  if (box.bottom == box.top) ++box.bottom;
  return test_mask(t.bitmap->hit_mask, box);
}

// The steps of a mode in order; the next one is taken only while the steps
// before could not tell.
int32_t run_steps(const BitmapTest& t, std::initializer_list<int32_t (*)(const BitmapTest&)> steps) {
  int32_t result = kUndecided;
  for (auto step : steps) {
    result = step(t);
    // A miss decides as well: where a mask is readable and clear under the point, the image itself
    // is not looked at.
    if (result == PIG_HIT || result == PIG_OK) return result;
  }
  return PIG_HIT;
}

int32_t test_bitmap(PigStream* s, const PigBitmap& bitmap, bool stored) {
  HitWalk* w = hit_of(s);
  const int32_t mode = style_of(s).mode;
  std::vector<uint8_t> table;
  if (bitmap.header.bit_count <= 8) {
    if (s->pending->color_table) {
      PmemLock lock(s->pending->color_table);
      // Skips the 40-byte header and copies all 256 entries, whatever the table's count, as the
      // block has room for that many. If the lock fails the table stays empty and test_pixels
      // cannot tell.
      if (lock) table.assign(lock.data() + 40, lock.data() + 40 + 4 * PIG_MAX_COLORS);
    } else if (bitmap.header.bit_count == 1) {
      // Without a colour table a one-bit image shows the fill colours.
      table.resize(8);
      // Bit 0 shows the background colour and bit 1 the fill colour, so the 0 bits are hit too
      // unless the background is white.
      dib_rgbquad_from_color(style_of(s).fill_back_color, table.data());
      dib_rgbquad_from_color(style_of(s).fill_color, table.data() + 4);
    }
  }
  const BitmapTest t{w, &bitmap, table};
  const bool deeper = bitmap.header.bit_count > 1;
  switch (mode) {
    case GFXUTIL_MODE_MATTED:
      // The mask is chosen beforehand, not as a fallback: a hit mask that is there but cannot be
      // read counts as a hit, without trying the element's mask.
      return stored ? run_steps(t, {bitmap.hit_mask.empty() ? test_element_mask : test_hit_mask})
                    : run_steps(t, {test_element_mask});
    case GFXUTIL_MODE_TRANSPARENT:
      if (stored) {
        // A one-bit image goes from the hit mask straight to its own pixels; only deeper images
        // consult the element's mask in this mode.
        return deeper ? run_steps(t, {test_hit_mask, test_element_mask, test_image})
                      : run_steps(t, {test_hit_mask, test_image});
      }
      return deeper ? run_steps(t, {test_element_mask, test_image}) : run_steps(t, {test_image});
    case GFXUTIL_MODE_INVERSE:
    case GFXUTIL_MODE_ERASE:
      return stored ? run_steps(t, {test_hit_mask, test_image}) : run_steps(t, {test_image});
    default:
      return PIG_HIT;
  }
}

int32_t pighit_on_bitmap(PigStream* s) {
  const uint8_t* e = s->element;
  const bool stored = pigfmt_get16(e) == pigop::kStoredBitmap;
  Rect dest = pighit_rect_at(e + (stored ? PIGDIB_STORED_DEST : PIGDIB_INLINE_DEST));
  // The rectangle and the mode are tested first, so a bitmap is loaded only when its pixels have
  // to decide.
  if (!hittest_rect(hit_of(s)->test, dest, 0, 0, true)) return PIG_OK;
  const int32_t mode = style_of(s).mode;
  // The mode is a byte taken from the list, so it can be up to 255. Modes above 6 are not hit;
  // this must come before the next test, which would take them as opaque.
  if (mode > 6) return PIG_OK;
  if (mode >= GFXUTIL_MODE_OPAQUE) return PIG_HIT;
  PigBitmap bitmap;
  if (!stored) {
    // A bitmap that cannot be read is hit anywhere in its rectangle.
    if (pigdib_inline(e, s->element_length, &bitmap) != PIG_OK) return PIG_HIT;
    return test_bitmap(s, bitmap, false);
  }
  // The record has to live until the test returns, since the bitmap is reached through it.
  PigStoredRecord record(s->file, e, s->element_length);
  if (!record.loaded() || !record.bitmap()) return PIG_HIT;  // counted as a hit
  return test_bitmap(s, *record.bitmap(), true);
}

PigCallbackTable pighit_build_table() {
  PigCallbackTable t;
  pigexec_install_state_callbacks(&t);
  // The installed callback would overwrite the colour table's entries with 16-bit indexes, which
  // test_bitmap would then read as colours.
  t.entries[pigop::kPaletteMap] = nullptr;
  // Pies and arcs get no callback, so the walk steps over them and they are not hit.
  t.entries[pigop::kRect] = t.entries[pigop::kRoundRect] = pighit_on_rect;
  t.entries[pigop::kOval] = on_oval;
  t.entries[pigop::kLine] = pighit_on_line;
  t.entries[pigop::kPolygon] = pighit_on_polygon;
  t.entries[pigop::kText] = pighit_on_text;
  t.entries[pigop::kOle] = pighit_on_ole;
  t.entries[pigop::kStoredBitmap] = t.entries[pigop::kInlineBitmap] = pighit_on_bitmap;
  return t;
}

}  // namespace

// Walks the list until an element is hit. The point and the rectangle are compared with stored
// coordinates directly, so both must be in the list's own. The result can also be an error code,
// so callers must compare it with PIG_HIT and not just with 0.
int32_t pighit_test(MemHandle list, int32_t file, int32_t x, int32_t y, const Rect& test, int32_t skip_text) {
  static const PigCallbackTable table = pighit_build_table();
  HitWalk w{};
  const int32_t opened = pigfind_open_walk(&w.walk, list, file);
  if (opened != PIG_OK) return opened;
  // Must follow the opening, which clears the walk's table.
  w.walk.table = table;
  w.x = x;
  w.y = y;
  w.test = test;
  w.skip_text = skip_text;
  const int32_t result = pigfind_run_walk(&w.walk);
  pigfind_close_walk(&w.walk);
  if (w.walk.pending.color_table) pmem_free(w.walk.pending.color_table);
  return result;
}
