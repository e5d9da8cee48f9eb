// Copying display lists.
#include "graphics/pigcopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/record.h"
#include "graphics/pigapi.h"
#include "graphics/pigdib.h"
#include "graphics/pigutl.h"

namespace {

// Copies a display list by executing it: the walk over the source calls the callback installed for
// an opcode, and that callback replays the element through the writer's calls on the target
// stream. Callbacks receive just the source stream and reach the target by casting that pointer
// back to the PigCopy around it, so the source must stay its first member. The order is
// pigcopy_begin, pigcopy_run, pigcopy_end; between the first two a caller may replace table
// entries, as the crop does. The draw states and their colour tables live in the PigCopy until the
// end.
PigStream* target(PigStream* s) { return &pigcopy_of(s)->target; }
// The colour follows the two opcode bytes, lowest byte first: 10 20 30 (hex) becomes 0x302010.
uint32_t pigcopy_color_at(const uint8_t* e) { return e[2] | (uint32_t{e[3]} << 8) | (uint32_t{e[4]} << 16); }
Rect pigcopy_rect_at(const uint8_t* p) {
  Rect r;
  pigfmt_get_rect(p, &r);
  return r;
}

// In these state callbacks the comma runs the setter first and then yields PIG_OK as the
// callback's answer.
int32_t pigcopy_on_fill_on(PigStream* s) { return pigapi_fill_on(target(s)), PIG_OK; }
int32_t pigcopy_on_fill_off(PigStream* s) { return pigapi_fill_off(target(s)), PIG_OK; }
int32_t pigcopy_on_fill_color(PigStream* s) { return pigapi_set_fill_color(target(s), pigcopy_color_at(s->element)), PIG_OK; }
int32_t on_fill_back(PigStream* s) { return pigapi_set_fill_back_color(target(s), pigcopy_color_at(s->element)), PIG_OK; }
int32_t pigcopy_on_fill_pattern(PigStream* s) { return pigapi_set_fill_pattern(target(s), s->element + 2), PIG_OK; }
int32_t pigcopy_on_line_on(PigStream* s) { return pigapi_line_on(target(s)), PIG_OK; }
int32_t pigcopy_on_line_off(PigStream* s) { return pigapi_line_off(target(s)), PIG_OK; }
int32_t on_pen(PigStream* s) {
  pigapi_set_pen_size(target(s), pigfmt_get16(s->element + 2), pigfmt_get16(s->element + 4));
  return PIG_OK;
}
int32_t pigcopy_on_line_color(PigStream* s) { return pigapi_set_line_color(target(s), pigcopy_color_at(s->element)), PIG_OK; }
int32_t on_line_back(PigStream* s) { return pigapi_set_line_back_color(target(s), pigcopy_color_at(s->element)), PIG_OK; }
int32_t pigcopy_on_line_pattern(PigStream* s) { return pigapi_set_line_pattern(target(s), s->element + 2), PIG_OK; }
int32_t on_kind_on(PigStream* s) { return pigapi_line_kind_on(target(s)), PIG_OK; }
int32_t on_kind_off(PigStream* s) { return pigapi_line_kind_off(target(s)), PIG_OK; }
int32_t on_arrows(PigStream* s) { return pigapi_set_arrowheads(target(s), s->element[2]), PIG_OK; }
int32_t on_no_arrows(PigStream* s) { return pigapi_no_arrowheads(target(s)), PIG_OK; }
int32_t pigcopy_on_mode(PigStream* s) { return pigapi_set_mode(target(s), s->element[2]), PIG_OK; }
int32_t pigcopy_on_shape_flags(PigStream* s) { return pigapi_set_shape_flags(target(s), s->element[2]), PIG_OK; }

// Ends the copy with an error for opcodes that have no writer call here, rather than dropping the
// element silently.
int32_t on_unsupported(PigStream*) { return PIG_UNSUPPORTED; }
int32_t on_marker(PigStream* s) { return pigapi_write_op4(target(s)); }
int32_t pigcopy_on_group_begin(PigStream* s) { return pigapi_begin_group(target(s)); }
int32_t pigcopy_on_group_end(PigStream* s) { return pigapi_end_group(target(s)); }

int32_t on_block(PigStream* s) {
  PigStream* t = target(s);
  // The writer is given the whole element length, while the append below adds only what follows
  // the first 6 bytes: for a length of 20, that is 14 bytes. The two must agree or the new list's
  // element would not match its stated length.
  if (int32_t r = pigapi_begin_block(t, s->element_length)) return r;
  return flexmem_append(&t->buffer, s->element + 6, s->element_length - 6) ? PIG_OK : PIG_NO_MEMORY;
}

int32_t pigcopy_on_data(PigStream* s) {
  // The 16-bit value at byte 6 is passed separately, so the payload starts at byte 8 and is 8
  // bytes shorter than the element.
  return pigapi_write_data(target(s), s->element_length - 8, static_cast<uint16_t>(pigfmt_get16(s->element + 6)),
                           s->element + 8);
}

int32_t on_reserved8(PigStream* s) { return pigapi_write_op8(target(s), s->element_length - 6, s->element + 6); }

int32_t pigcopy_on_palette_map(PigStream* s) {
  // The check must come before the fields are read, because the counts at bytes 6 and 10 decide
  // how much the writer takes from byte 14 on.
  if (int32_t r = pigfmt_check_element(pigop::kPaletteMap, s->element, s->element_length)) return r;
  return pigapi_write_palette_map(target(s), pigfmt_get32(s->element + 6), pigfmt_get32(s->element + 10),
                                  s->element + 14);
}

int32_t pigcopy_on_color_table(PigStream* s) {
  if (int32_t r = pigfmt_check_element(pigop::kColorTable, s->element, s->element_length)) return r;
  const int32_t count = pigfmt_get32(s->element + 6);
  // An entry takes four bytes, so 256 colours are written as 1024 bytes.
  return pigapi_write_color_table(target(s), count * 4, count, s->element + 10);
}

int32_t pigcopy_on_stored_bitmap(PigStream* s) {
  // Keeps the source record loaded and locked until this function returns. The mask, bits and hit
  // mask below are views into that record and the element, so the write has to happen while this
  // object lives.
  PigStoredRecord record(s->file, s->element, s->element_length);
  const PigBitmap* b = record.bitmap();
  if (!b) return PIG_RECORD_FAILED;
  return pigapi_write_stored_parts(target(s), b->mask, b->header, b->bits, b->source, b->dest, b->hit_mask, b->hit_rect);
}

int32_t pigcopy_on_inline_bitmap(PigStream* s) {
  PigBitmap b;
  // Fills b with views into the source element after checking them; nothing is copied before the
  // writer call.
  if (int32_t r = pigdib_inline(s->element, s->element_length, &b)) return r;
  return pigapi_write_inline_parts(target(s), b.mask, b.header, b.bits, b.source, b.dest);
}

int32_t pigcopy_on_shape(PigStream* s) {
  const uint8_t* e = s->element;
  PigStream* t = target(s);
  switch (pigfmt_get16(e)) {
    case pigop::kRect: return pigapi_write_rect(t, pigcopy_rect_at(e + 2));
    case pigop::kOval: return pigapi_write_oval(t, pigcopy_rect_at(e + 2));
    case pigop::kLine:
      return pigapi_write_line(t, pigfmt_get16(e + 2), pigfmt_get16(e + 4), pigfmt_get16(e + 6), pigfmt_get16(e + 8));
    case pigop::kRoundRect: return pigapi_write_round_rect(t, pigcopy_rect_at(e + 2), pigfmt_get16(e + 10), pigfmt_get16(e + 12));
    case pigop::kPie:
    case pigop::kArc: {
      // Both elements have the same layout, a rect at byte 2 and four 16-bit values at bytes 10 to
      // 16, so only the writer function differs.
      auto write = pigfmt_get16(e) == pigop::kPie ? pigapi_write_pie : pigapi_write_arc;
      return write(t, pigcopy_rect_at(e + 2), pigfmt_get16(e + 10), pigfmt_get16(e + 12), pigfmt_get16(e + 14),
                   pigfmt_get16(e + 16));
    }
    // Only the seven shape opcodes are routed here, which leaves the polygon for this case. A
    // further opcode added to the list in pigcopy_begin needs its own case, or it would be read as
    // a polygon.
    default: {
      if (int32_t r = pigfmt_check_element(pigop::kPolygon, e, s->element_length)) return r;
      const int32_t count = pigfmt_get16(e + 14);
      std::vector<Point> points;
      // Points start at byte 16 and take 4 bytes each: for i = 2, x is at byte 24 and y at byte
      // 26.
      for (int32_t i = 0; i < count; ++i) points.push_back(Point{pigfmt_get16(e + 16 + 4 * i), pigfmt_get16(e + 18 + 4 * i)});
      return pigapi_write_polygon(t, pigcopy_rect_at(e + 6), count, points.data());
    }
  }
}

int32_t on_text_or_ole(PigStream* s) {
  // The rect at bytes 6 to 13 ends the fixed part, so a shorter element cannot be read; exactly 14
  // bytes means an empty payload.
  if (s->element_length < 14) return PIG_NOT_A_LIST;
  const int32_t size = s->element_length - 14;
  // At least one byte is allocated so that an empty payload still has a valid handle; the writer
  // is told the real size, 0.
  MemHandle block = pmem_alloc(static_cast<size_t>(std::max(size, 1)), PMEM_MOVABLE);
  if (!block) return PIG_NO_MEMORY;
  if (size > 0) std::memcpy(pmem_address(block), s->element + 14, static_cast<size_t>(size));
  const Rect rect = pigcopy_rect_at(s->element + 6);
  const int32_t r = pigfmt_get16(s->element) == pigop::kText ? pigapi_write_text(target(s), rect, block, size)
                                                             : pigapi_write_ole_object(target(s), rect, block, size);
  // The block belongs to this callback and is freed whether or not the writer succeeded.
  pmem_free(block);
  return r;
}

}  // namespace

// The streams keep pointers to the draw states inside *c, so the PigCopy must stay at the same
// address until pigcopy_end.
int32_t pigcopy_begin(PigCopy* c, MemHandle list, int32_t source_file, int32_t target_file) {
  *c = PigCopy{};
  pigstrm_init_state(&c->source_current);
  pigstrm_init_state(&c->source_pending);
  pigstrm_init_state(&c->target_current);
  pigstrm_init_state(&c->target_pending);
  if (int32_t r = pigstrm_open(list, source_file, &c->source)) return r;
  c->source.current = &c->source_current;
  c->source.pending = &c->source_pending;
  c->target.current = &c->target_current;
  c->target.pending = &c->target_pending;
  if (int32_t r = pigstrm_create(target_file, &c->target, 512, 512)) {
    // A failed begin leaves nothing open, so the caller must not follow it with pigcopy_end.
    pigstrm_close(&c->source, nullptr);
    return r;
  }
  PigCallback* t = c->table.entries;
  t[pigop::kFillOn] = pigcopy_on_fill_on;
  t[pigop::kFillOff] = pigcopy_on_fill_off;
  t[pigop::kFillColor] = pigcopy_on_fill_color;
  t[pigop::kFillBackColor] = on_fill_back;
  t[pigop::kFillPattern] = pigcopy_on_fill_pattern;
  t[pigop::kLineOn] = pigcopy_on_line_on;
  t[pigop::kLineOff] = pigcopy_on_line_off;
  t[pigop::kPenSize] = on_pen;
  t[pigop::kLineColor] = pigcopy_on_line_color;
  t[pigop::kLineBackColor] = on_line_back;
  t[pigop::kLinePattern] = pigcopy_on_line_pattern;
  t[pigop::kLineKindOn] = on_kind_on;
  t[pigop::kLineKindOff] = on_kind_off;
  t[pigop::kArrowheads] = on_arrows;
  t[pigop::kNoArrowheads] = on_no_arrows;
  t[pigop::kMode] = pigcopy_on_mode;
  t[pigop::kShapeFlags] = pigcopy_on_shape_flags;
  t[pigop::kMarker] = on_marker;
  t[pigop::kBlock] = on_block;
  t[pigop::kData] = pigcopy_on_data;
  t[pigop::kReserved8] = on_reserved8;
  // These four opcodes make the whole copy fail with PIG_UNSUPPORTED.
  t[12] = t[16] = t[44] = t[48] = on_unsupported;
  t[pigop::kGroupBegin] = pigcopy_on_group_begin;
  t[pigop::kGroupEnd] = pigcopy_on_group_end;
  t[pigop::kPaletteMap] = pigcopy_on_palette_map;
  t[pigop::kColorTable] = pigcopy_on_color_table;
  t[pigop::kStoredBitmap] = pigcopy_on_stored_bitmap;
  t[pigop::kInlineBitmap] = pigcopy_on_inline_bitmap;
  // One callback serves all shapes and looks at the opcode again to pick the writer.
  for (uint16_t op : {pigop::kRect, pigop::kLine, pigop::kOval, pigop::kRoundRect, pigop::kPie, pigop::kArc,
                      pigop::kPolygon}) {
    t[op] = pigcopy_on_shape;
  }
  t[pigop::kText] = t[pigop::kOle] = on_text_or_ole;
  return PIG_OK;
}

// Whatever this returns, pigcopy_end must follow, because it closes both streams and frees the
// colour tables.
int32_t pigcopy_run(PigCopy* c) { return pigexec_execute(&c->source, &c->table, PIG_MAX_OPCODE); }

MemHandle pigcopy_end(PigCopy* c, int32_t* file) {
  Rect frame{};
  // The frame is read while the source is still open; without source data it stays an empty rect
  // at 0, 0.
  if (c->source.data) pigfmt_get_rect(c->source.data + PIGHDR_FRAME, &frame);
  // Replaces the bounds the writer holds, and has to happen before the target is closed into its
  // final list.
  c->target.bounds = c->source.bounds;
  pigstrm_close(&c->source, nullptr);
  MemHandle list = pigstrm_close(&c->target, file);
  if (list) pigutl_set_frame_rect(list, 0, frame);
  // A colour table the crop shared between both states is freed once.
  if (c->target_pending.color_table && c->target_pending.color_table != c->source_pending.color_table) {
    pmem_free(c->target_pending.color_table);
  }
  if (c->source_pending.color_table) pmem_free(c->source_pending.color_table);
  // Clearing both handles keeps the freed tables from being used or freed again through this
  // PigCopy.
  c->target_pending.color_table = c->source_pending.color_table = 0;
  return list;
}
