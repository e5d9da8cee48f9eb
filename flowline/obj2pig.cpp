// Writing toolbox objects as a display list; see obj2pig.h.
#include "flowline/obj2pig.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/edpack.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edrec.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "graphics/groupobj.h"
#include "flowline/objrect.h"
#include "flowline/tbkvp.h"
#include "interchange/oleobj.h"
#include "graphics/pigapi.h"
#include "graphics/pigutl.h"
#include "graphics/tbedit.h"
#include "graphics/tbobj.h"
#include "platform/pgdi.h"
#include "script/embed.h"

namespace {

// The state last written, and the colour table last written (a 40-byte
// header and room for 256 entries; 0 before the first).
struct Writer {
  PigStream stream{};
  // What a reader of the elements written so far would have in force. Mode, fill, pen and colours
  // are written only when they differ from it, so code that writes such an element must update
  // this field too.
  GraphicStyle last{};
  std::vector<uint8_t> color_table;  // the entries last written
  bool has_table = false;
  int32_t file = 0;
  int32_t flags = 0;
  GdiId palette = 0;
  uint32_t palette_id = 0;
};

int32_t put_two(Writer* w, uint16_t op, uint8_t value) {
  uint8_t e[4] = {};
  pigfmt_put16(e, op);
  e[2] = value;
  return pigapi_write_element(&w->stream, e, 4);
}

int32_t put_op(Writer* w, uint16_t op) {
  uint8_t e[2];
  pigfmt_put16(e, op);
  return pigapi_write_element(&w->stream, e, 2);
}

int32_t put_color(Writer* w, uint16_t op, uint32_t color) {
  uint8_t e[8] = {};
  pigfmt_put16(e, op);
  // The colour takes bytes 2 to 5 with its top byte cleared; bytes 6 and 7 stay zero.
  pigfmt_put32(e + 2, static_cast<int32_t>(color & 0xFFFFFF));
  return pigapi_write_element(&w->stream, e, 8);
}

int32_t put_pattern(Writer* w, uint16_t op, const uint8_t pattern[8]) {
  uint8_t e[10];
  pigfmt_put16(e, op);
  std::memcpy(e + 2, pattern, 8);
  return pigapi_write_element(&w->stream, e, 10);
}

int32_t write_mode(Writer* w, uint8_t mode) {
  if (mode == w->last.mode) return PIG_OK;
  // The field is updated before the write is known to have worked. That does no harm, because an
  // error stops the conversion and the whole list is discarded.
  w->last.mode = mode;
  return put_two(w, pigop::kMode, mode);
}

// A colour element when the value differs from the last written one.
int32_t write_color_if(Writer* w, uint16_t op, uint32_t want, uint32_t* have) {
  // Masking first makes 0x02FF0000 and 0x00FF0000 the same colour, so a difference in the top byte
  // alone writes nothing.
  want &= 0xFFFFFF;
  if (want == *have) return PIG_OK;
  *have = want;
  return put_color(w, op, want);
}

int32_t write_fill_colors(Writer* w, uint32_t fore, uint32_t back) {
  uint32_t fill = w->last.fill_color, fill_back = w->last.fill_back_color;
  int32_t r = write_color_if(w, pigop::kFillColor, fore, &fill);
  if (!r) r = write_color_if(w, pigop::kFillBackColor, back, &fill_back);
  w->last.fill_color = fill;
  w->last.fill_back_color = fill_back;
  return r;
}

// The state a shape needs, in its order.
int32_t write_shape_state(Writer* w, const GraphicStyle& style, int32_t type) {
  if (int32_t r = write_mode(w, style.mode)) return r;
  if (type == TBOBJ_POLYGON && style.shape_flags != w->last.shape_flags) {
    w->last.shape_flags = style.shape_flags;
    if (int32_t r = put_two(w, pigop::kShapeFlags, style.shape_flags)) return r;
  }
  const bool line = type == TBOBJ_LINE || type == TBOBJ_ORTHO_LINE;
  // Lines have no interior, so the fill state is left alone and the next closed shape compares
  // against what was really written.
  if (!line) {
    if (style.fill_on) {
      if (!w->last.fill_on) {
        w->last.fill_on = 1;
        if (int32_t r = put_op(w, pigop::kFillOn)) return r;
      }
      if (std::memcmp(style.fill_pattern, w->last.fill_pattern, 8) != 0) {
        std::memcpy(w->last.fill_pattern, style.fill_pattern, 8);
        if (int32_t r = put_pattern(w, pigop::kFillPattern, style.fill_pattern)) return r;
      }
      if (int32_t r = write_fill_colors(w, style.fill_color, style.fill_back_color)) return r;
    } else if (w->last.fill_on) {
      // Pattern and colours are kept in last when the fill goes off, so turning it on again later
      // writes only what changed since.
      w->last.fill_on = 0;
      if (int32_t r = put_op(w, pigop::kFillOff)) return r;
    }
  }
  // A pen with no width or no height, such as 0 by 3, draws no outline: one line-off element goes
  // out if lines were on, and pen size, pattern and colours are skipped.
  if (style.pen_width <= 0 || style.pen_height <= 0) {
    if (!w->last.line_on) return PIG_OK;
    w->last.line_on = 0;
    return put_op(w, pigop::kLineOff);
  }
  if (!w->last.line_on) {
    w->last.line_on = 1;
    if (int32_t r = put_op(w, pigop::kLineOn)) return r;
  }
  if (style.pen_width != w->last.pen_width || style.pen_height != w->last.pen_height) {
    w->last.pen_width = style.pen_width;
    w->last.pen_height = style.pen_height;
    uint8_t e[6];
    pigfmt_put16(e, pigop::kPenSize);
    pigfmt_put16(e + 2, style.pen_width);
    pigfmt_put16(e + 4, style.pen_height);
    if (int32_t r = pigapi_write_element(&w->stream, e, 6)) return r;
  }
  if (std::memcmp(style.line_pattern, w->last.line_pattern, 8) != 0) {
    std::memcpy(w->last.line_pattern, style.line_pattern, 8);
    if (int32_t r = put_pattern(w, pigop::kLinePattern, style.line_pattern)) return r;
  }
  uint32_t color = w->last.line_color, back = w->last.line_back_color;
  int32_t r = write_color_if(w, pigop::kLineColor, style.line_color, &color);
  if (!r) r = write_color_if(w, pigop::kLineBackColor, style.line_back_color, &back);
  w->last.line_color = color;
  w->last.line_back_color = back;
  return r;
}

int32_t write_line(Writer* w, DisplayObject* object, int32_t type) {
  if (object->size < static_cast<int16_t>(sizeof(ToolboxLineObject))) return PIG_NOT_A_LIST;
  auto* line = reinterpret_cast<ToolboxLineObject*>(object);
  const GraphicStyle style = line->shape.style;
  if (int32_t r = write_shape_state(w, style, type)) return r;
  const bool second_kind = type == TBOBJ_ORTHO_LINE;
  // Line kind and arrowheads are not tracked in last, so each is switched on before the line and
  // off after it. A TBOBJ_ORTHO_LINE with arrows gives, in this order, kind on, arrowheads, the
  // line, no arrowheads, kind off.
  if (second_kind) {
    if (int32_t r = put_op(w, pigop::kLineKindOn)) return r;
  }
  if (style.arrows) {
    uint8_t e[4] = {};
    pigfmt_put16(e, pigop::kArrowheads);
    e[2] = style.arrows;
    if (int32_t r = pigapi_write_element(&w->stream, e, 4)) return r;
  }
  if (int32_t r = pigapi_write_line(&w->stream, line->x1, line->y1, line->x2, line->y2)) return r;
  if (style.arrows) {
    if (int32_t r = put_op(w, pigop::kNoArrowheads)) return r;
  }
  return second_kind ? put_op(w, pigop::kLineKindOff) : PIG_OK;
}

// Checks the common size first, and the size of the particular type again before its extra fields
// are read. The pie argument matters only for arcs, where one object layout serves both elements.
int32_t write_shape(Writer* w, DisplayObject* object, int32_t type, bool pie) {
  if (object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) return PIG_NOT_A_LIST;
  if (type == TBOBJ_LINE || type == TBOBJ_ORTHO_LINE) return write_line(w, object, type);
  if (int32_t r = write_shape_state(w, objrect_shape(object)->style, type)) return r;
  const Rect bounds = object->bounds;
  switch (type) {
    case TBOBJ_RECT:
      return pigapi_write_rect(&w->stream, bounds);
    case TBOBJ_OVAL:
      return pigapi_write_oval(&w->stream, bounds);
    case TBOBJ_ROUND_RECT: {
      if (object->size < static_cast<int16_t>(sizeof(ToolboxRoundRectObject))) return PIG_NOT_A_LIST;
      auto* round = reinterpret_cast<ToolboxRoundRectObject*>(object);
      return pigapi_write_round_rect(&w->stream, bounds, round->corner_width, round->corner_height);
    }
    case TBOBJ_ARC: {
      if (object->size < static_cast<int16_t>(sizeof(ToolboxArcObject))) return PIG_NOT_A_LIST;
      auto* arc = reinterpret_cast<ToolboxArcObject*>(object);
      return pie ? pigapi_write_pie(&w->stream, bounds, arc->x1, arc->y1, arc->x2, arc->y2)
                 : pigapi_write_arc(&w->stream, bounds, arc->x1, arc->y1, arc->x2, arc->y2);
    }
    case TBOBJ_POLYGON: {
      std::vector<Point> points;
      if (!objrect_polygon_points(object, &points)) return PIG_NOT_A_LIST;
      return pigapi_write_polygon(&w->stream, bounds, static_cast<int32_t>(points.size()), points.data());
    }
    default:
      return PIG_NOT_A_LIST;
  }
}

// The bytes of a block, or empty for none.
std::vector<uint8_t> obj2pig_block_bytes(MemHandle block) {
  // The result is a copy, so it stays usable after the lock ends with this function. A missing
  // block and a failed lock both come back empty.
  if (!block) return {};
  PmemLock lock(block);
  if (!lock) return {};
  return std::vector<uint8_t>(lock.data(), lock.data() + pmem_size(block));
}

// The colour table of the image (and its index map for the piece palette
// when it has 8 bits), unless its entries are those last written.
int32_t obj2pig_write_colors(Writer* w, const DibParts& image, std::span<const uint8_t> picture) {
  const int32_t n = dib_color_count(image.header);
  if (n <= 0) return PIG_OK;
  if (n > PIG_MAX_COLORS || image.table.size() < static_cast<size_t>(n) * 4) return PIG_BAD_COLORS;
  const size_t bytes = static_cast<size_t>(n) * 4;
  // Only the first n entries are compared: a 16-colour table counts as written when its 64 bytes
  // equal the start of the last table.
  if (w->has_table && w->color_table.size() >= bytes && std::memcmp(w->color_table.data(), image.table.data(), bytes) == 0)
    return PIG_OK;
  if (int32_t r = pigapi_write_color_table(&w->stream, n * 4, n, image.table.data())) return r;
  w->color_table.assign(image.table.begin(), image.table.begin() + static_cast<std::ptrdiff_t>(bytes));
  w->has_table = true;
  // The map gives each table entry its index in the piece palette. It is written for 8-bit
  // pictures only, with the palette's id beside it.
  if (image.header.bit_count != 8 || !w->palette) return PIG_OK;
  std::vector<uint8_t> indexes(static_cast<size_t>(n));
  if (dib_map_colors(picture, indexes, w->palette)) return PIG_BAD_COLORS;
  return pigapi_write_palette_map(&w->stream, n, static_cast<int32_t>(w->palette_id), indexes.data());
}

// The bytes of a one-bit picture held by a block: its header, colours and
// bits; empty for none.
int32_t obj2pig_mask_bytes(MemHandle block, std::vector<uint8_t>* out) {
  // The output is emptied first, so a missing block leaves it empty with PIG_OK, while a block
  // that cannot be split as a picture is an error.
  out->clear();
  if (!block) return PIG_OK;
  std::vector<uint8_t> bytes = obj2pig_block_bytes(block);
  DibParts parts{};
  if (dib_split(bytes, &parts)) return PIG_NOT_A_LIST;
  out->assign(parts.info.begin(), parts.info.end());
  out->insert(out->end(), parts.bits.begin(), parts.bits.end());
  return PIG_OK;
}

int32_t write_bitmap(Writer* w, DisplayObject* object) {
  if (object->size < static_cast<int16_t>(sizeof(ToolboxBitmapObject))) return PIG_NOT_A_LIST;
  auto* bitmap = reinterpret_cast<ToolboxBitmapObject*>(object);
  std::vector<uint8_t> picture = obj2pig_block_bytes(bitmap->image);
  DibParts image{};
  if (picture.empty() || dib_split(picture, &image)) return PIG_NOT_A_LIST;
  PDibHeader header = image.header;
  // A device-independent bitmap of up to 8 bits may give 0 as its colours used, meaning the full
  // table: 1 << 4 = 16 or 1 << 8 = 256. The count is made explicit in a local copy of the header,
  // leaving the object's picture as it is.
  if (header.clr_used == 0 && header.bit_count <= 8) header.clr_used = header.clr_important = 1u << header.bit_count;
  const uint8_t mode = bitmap->mode;
  // Three conditions must hold for the stored form: the caller allows it, a file is given, and the
  // estimated size is above PIG_INLINE_LIMIT. Otherwise the bits go into the list itself.
  const bool stored = (w->flags & OBJ2PIG_ALLOW_STORED) && w->file != 0 &&
                      pigutl_estimate_bitmap_size(header, mode) > PIG_INLINE_LIMIT;
  std::vector<uint8_t> mask, hit;
  if (int32_t r = obj2pig_mask_bytes(bitmap->mask, &mask)) return r;
  if (stored) {
    // The inline element takes no hit mask, so this one is read for stored pictures only.
    if (int32_t r = obj2pig_mask_bytes(bitmap->hit_mask, &hit)) return r;
  }
  if (int32_t r = obj2pig_write_colors(w, image, picture)) return r;
  // A one-bit picture takes its two colours from the fill colours. They are recorded in last, so a
  // shape after it writes its own again where they differ.
  if (header.bit_count == 1) {
    if (int32_t r = write_fill_colors(w, bitmap->color_a, bitmap->color_b)) return r;
  }
  if (int32_t r = write_mode(w, mode)) return r;
  const Rect source = objrect_get_rect(bitmap->source);
  const Rect dest = object->bounds;
  if (!stored) return pigapi_write_inline_parts(&w->stream, mask, header, image.bits, source, dest);
  const Rect hit_rect = objrect_get_rect(bitmap->hit_rect);
  return pigapi_write_stored_parts(&w->stream, mask, header, image.bits, source, dest, hit, hit_rect);
}

int32_t write_text(Writer* w, DisplayObject* object) {
  if (object->size < static_cast<int16_t>(sizeof(ToolboxTextObject))) return PIG_NOT_A_LIST;
  auto* text = reinterpret_cast<ToolboxTextObject*>(object);
  const MemHandle editor = text->text.editor;
  // The element's rectangle is the layout rectangle the text was read
  // with, so that reading it again gives the same field.
  Rect rect = object->bounds;
  if (editor) edutil_get_layout_rect(editor, &rect);
  // Without either flag the text goes out in its stored form, untouched; the block stays the
  // object's and is not freed here.
  if (!(w->flags & (OBJ2PIG_PACK_EDITOR | OBJ2PIG_PLACEHOLDERS))) {
    const MemHandle stored = text->stored_block;
    if (!stored) return PIG_NO_MEMORY;
    return pigapi_write_text(&w->stream, rect, stored, text->stored_size);
  }
  if (!editor) return PIG_NO_MEMORY;
  // The markers stay in the packed text, so its expressions are shown
  // again wherever it is unpacked; only the characters they cover change
  // for the packing.
  const bool placeholders = (w->flags & OBJ2PIG_PLACEHOLDERS) != 0;
  const NodeId icon = tbedit().edited_icon();
  if (placeholders) embed_show_placeholders(editor, icon);
  int32_t size = 0;
  MemHandle block = edpack_pack(editor, 0, ED_MAX_LENGTH, (w->flags & OBJ2PIG_PACK_FLAG) ? 1 : 0, &size);
  // The values are put back before the packed block is checked, so the open editor shows them
  // again even when packing failed.
  if (placeholders) {
    embed_update_values(editor, icon, EMBED_SHOW_VALUES);
    ed_relayout(editor, 0, nullptr, 0, 0, 0);
  }
  if (!block) return PIG_NO_MEMORY;
  const int32_t r = pigapi_write_text(&w->stream, rect, block, size);
  // edpack_pack handed over a new block, unlike the stored one above, so it is freed whether or
  // not the write worked.
  pmem_free(block);
  return r;
}

int32_t write_ole(Writer* w, DisplayObject* object) {
  const MemHandle block = oleobj_get_block(object);
  if (!block) return PIG_NO_MEMORY;
  return pigapi_write_ole_object(&w->stream, object->bounds, block, static_cast<int32_t>(pmem_size(block)));
}

Rect obj2pig_unite(const Rect& a, const Rect& b) {
  // Empty rectangles are passed over, since the all-zero start value would otherwise pull the
  // result out to the origin. {0, 0, 10, 10} with {5, 5, 20, 8} gives {0, 0, 20, 10}.
  if (rect_is_empty(b)) return a;
  if (rect_is_empty(a)) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Declared early because write_object and write_members call each other, one level deeper for each
// nested group.
int32_t write_members(Writer* w, DisplayList* list, bool selected_only, Rect* bounds);

int32_t write_object(Writer* w, DisplayObject* object) {
  const DisplayObjectProc proc = dispobj_proc_of(object->proc);
  const int32_t type = objrect_find_type(proc);
  switch (type) {
    case TBOBJ_TEXT:
      return write_text(w, object);
    case TBOBJ_BITMAP:
      return write_bitmap(w, object);
    case TBOBJ_OLE:
      return write_ole(w, object);
    case TBOBJ_GROUP: {
      DisplayList* members = groupobj_nested_list(dispobj_bytes(object));
      if (int32_t r = pigapi_begin_group(&w->stream)) return r;
      if (members) {
        Rect ignored{};
        // Members are written whether selected or not, as the group stands for them. Their bounds
        // are dropped because the caller asks the group object for its own.
        if (int32_t r = write_members(w, members, false, &ignored)) return r;
      }
      return pigapi_end_group(&w->stream);
    }
    case TBOBJ_NONE:
      // A pie keeps its element; other objects outside the table are
      // passed over.
      return proc == tbkvp_pie_object_proc ? write_shape(w, object, TBOBJ_ARC, true) : PIG_OK;
    default:
      return write_shape(w, object, type, false);
  }
}

int32_t write_members(Writer* w, DisplayList* list, bool selected_only, Rect* bounds) {
  if (!list->block) return PIG_OK;
  // The loop below walks pointers into the locked block, so an error leaves through r and the loop
  // condition and not by a return; the unlock is then always reached.
  if (!dmlist_lock(list)) return PIG_NO_MEMORY;
  int32_t r = PIG_OK;
  for (uint8_t* m = dmlist_first(list); m && r == PIG_OK; m = dmlist_next(m)) {
    DisplayObject* object = dispobj_of(m);
    if (!(object->flags & DISPOBJ_SHOWN)) continue;
    if (selected_only && !(object->flags & DISPOBJ_SELECTED)) continue;
    r = write_object(w, object);
    if (r == PIG_OK) {
      DisplayMessageBlock block{};
      dispobj_send(object, DM_GET_BOUNDS, &block);
      *bounds = obj2pig_unite(*bounds, block.rect);
    }
  }
  dmlist_unlock(list);
  return r;
}

}  // namespace

MemHandle obj2pig_convert(DisplayList* list, int32_t file, int32_t flags) {
  if (!list) return 0;
  Writer w;
  w.file = file;
  w.flags = flags;
  // The writer's own state: the reader's defaults.
  PigDrawState defaults{};
  pigstrm_init_state(&defaults);
  w.last = defaults.style;
  if (pigstrm_create(file, &w.stream, OBJ2PIG_BUFFER_STEP, OBJ2PIG_BUFFER_STEP) != PIG_OK) return 0;
  w.palette_id = color_get_piece_palette(&w.palette);
  Rect bounds{};
  const int32_t r = write_members(&w, list, (flags & OBJ2PIG_SELECTED_ONLY) != 0, &bounds);
  if (w.palette) pgdi_delete_object(w.palette);
  // The bounds are known only after the members are written, and must be in the stream before
  // pigstrm_close finishes the list.
  w.stream.bounds = bounds;
  MemHandle out = pigstrm_close(&w.stream, nullptr);
  // The stream is closed after an error as well, which yields the unfinished list. Records written
  // for it are deleted while the block is still there to name them; only then is the block freed,
  // and the caller gets 0.
  if (r != PIG_OK && out) {
    pigutl_delete_records(out, file);
    pmem_free(out);
    return 0;
  }
  return out;
}
