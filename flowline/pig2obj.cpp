// Reading a display list into toolbox objects; see pig2obj.h.
#include "flowline/pig2obj.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "text/ed.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "graphics/dib.h"
#include "graphics/dibmsk.h"
#include "graphics/dispobj.h"
#include "graphics/groupobj.h"
#include "flowline/image.h"
#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "flowline/tbbits.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtext.h"
#include "interchange/oleobj.h"
#include "graphics/pigdib.h"
#include "graphics/pigexec.h"
#include "graphics/tbobj.h"

namespace {

// Each element of a display list becomes a toolbox object through a table of callbacks, one per
// opcode, that pig2obj_convert fills and pigexec_execute runs. An object callback finds its Reader
// from the stream, builds a record from the element's bytes and the pending drawing state, and
// hands it to pig2obj_append for the current target. The group callbacks switch that target to a
// group's nested list and back, keeping the outer list locked meanwhile. When the walk fails, open
// groups are closed first, then every member after the remembered last id is removed.
constexpr ColorRef kPig2objBlack = 0x000000;
constexpr ColorRef kPig2objWhite = 0xFFFFFF;

// One open group: the list that holds it and its member id there, enough for close_group to find
// the record again and restore the target.
struct Level {
  DisplayList* outer;
  int32_t group_id;
};

// The walk's context; the stream comes first so that a callback finds the
// rest from it.
struct Reader {
  PigStream stream{};
  PigDrawState pending{};
  // The caller's list, or the nested list of the innermost group made while one is open.
  DisplayList* target = nullptr;
  int64_t dx = 0;  // the placement's offset, in 64 bits: a point far
  int64_t dy = 0;  // from the frame gives one beyond 32 bits
  WindowId progress = 0;
  int32_t style_file = 0;
  // Runs over the whole conversion and does not go down when a block is freed.
  int32_t blocks = 0;
  // Counts open groups beyond PIG2OBJ_MAX_DEPTH too, so it can exceed the entries in stack.
  int32_t depth = 0;
  Level stack[PIG2OBJ_MAX_DEPTH]{};
};

// Valid only for a stream that sits inside a Reader; a PigStream of its own must not be walked
// with these callbacks.
Reader* reader_of(PigStream* s) { return reinterpret_cast<Reader*>(s); }

// Counts one more memory block; PIG2OBJ_TOO_MANY_BLOCKS past the limit.
int32_t count_block(Reader* r) {
  // Tested before counting: a call that finds 2000 still passes and leaves 2001, and the next one
  // fails.
  if (r->blocks > PIG2OBJ_MAX_BLOCKS) return PIG2OBJ_TOO_MANY_BLOCKS;
  ++r->blocks;
  return PIG_OK;
}

// A coordinate moved by the offset, kept within 32 bits.
int32_t shifted(int64_t value, int64_t by) {
  return static_cast<int32_t>(std::clamp<int64_t>(value + by, INT32_MIN, INT32_MAX));
}
int32_t moved_x(const Reader* r, int64_t x) { return shifted(x, r->dx); }
int32_t moved_y(const Reader* r, int64_t y) { return shifted(y, r->dy); }

// Each edge is clamped by itself, so a rectangle pushed past the 32-bit range is squeezed at the
// limit instead of wrapping round.
Rect moved(const Reader* r, const Rect& rect) {
  return {moved_x(r, rect.left), moved_y(r, rect.top), moved_x(r, rect.right), moved_y(r, rect.bottom)};
}

Rect element_rect(const uint8_t* p) {
  Rect rect{};
  pigfmt_get_rect(p, &rect);
  return rect;
}

// Appends the finished record to the current target; an append that fails
// destroys the object again.
int32_t pig2obj_append(Reader* r, uint8_t* record) {
  // Passing a record here gives up the blocks it holds: on failure DM_DESTROY lets the object's
  // own procedure release them, so a caller must not free them afterwards.
  if (dmlist_append(r->target, record)) return PIG_OK;
  dispobj_send(dispobj_of(record), DM_DESTROY, nullptr);
  return PIG_NO_MEMORY;
}

// The style of a new shape from the walk's state: an absent line takes the
// fill's colours (black on white without fill), an absent fill the line's.
GraphicStyle shape_style(const GraphicStyle& state) {
  // The tests read state, not the copy being changed, so neither half borrows a colour already
  // replaced. With line off and fill 0x0000FF the line becomes 0x0000FF with a 0 by 0 pen; with
  // both off, line and fill are both black on white.
  GraphicStyle style = state;
  if (!state.line_on) {
    style.pen_width = 0;
    style.pen_height = 0;
    std::memcpy(style.line_pattern, GFXUTIL_PATTERN_SOLID, 8);
    style.line_color = state.fill_on ? state.fill_color : kPig2objBlack;
    style.line_back_color = state.fill_on ? state.fill_back_color : kPig2objWhite;
  }
  if (!state.fill_on) {
    style.fill_color = state.line_on ? state.line_color : kPig2objBlack;
    style.fill_back_color = state.line_on ? state.line_back_color : kPig2objWhite;
  }
  return style;
}

// A new shape record of size bytes with the state's style.
void init_shape(Reader* r, uint8_t* record, int32_t size, DisplayObjectProc proc, const Rect& bounds) {
  dispobj_init_record(record, size, proc, DISPOBJ_TOOLBOX_FLAGS, bounds);
  // The style is written through the base type, so every record type passed here must begin with
  // the fields of ToolboxGraphicObject.
  reinterpret_cast<ToolboxGraphicObject*>(record)->style = shape_style(r->pending.style);
}

// Serves three opcodes and tells them apart by the element's own opcode. Only the round rectangle
// needs a larger record, for the corner sizes that follow the 8-byte rectangle at offset 2.
int32_t pig2obj_on_rect(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  const uint16_t op = static_cast<uint16_t>(pigfmt_get16(e));
  const Rect bounds = moved(r, element_rect(e + 2));
  if (op == pigop::kRoundRect) {
    ToolboxRoundRectObject object;
    auto* record = reinterpret_cast<uint8_t*>(&object);
    init_shape(r, record, sizeof object, objrect_round_rect_proc, bounds);
    object.corner_width = pigfmt_get16(e + 10);
    object.corner_height = pigfmt_get16(e + 12);
    return pig2obj_append(r, record);
  }
  ToolboxGraphicObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  init_shape(r, record, sizeof object, op == pigop::kOval ? objrect_oval_proc : objrect_rect_proc, bounds);
  return pig2obj_append(r, record);
}

int32_t pig2obj_on_line(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  const int32_t x1 = moved_x(r, pigfmt_get16(e + 2)), y1 = moved_y(r, pigfmt_get16(e + 4));
  const int32_t x2 = moved_x(r, pigfmt_get16(e + 6)), y2 = moved_y(r, pigfmt_get16(e + 8));
  Rect bounds{};
  rect_from_points(x1, y1, x2, y2, &bounds);
  ToolboxLineObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  // Both line procedures work on the same record type; line_kind only decides which one is
  // attached.
  init_shape(r, record, sizeof object, r->pending.style.line_kind ? objline_ortho_proc : objline_object_proc, bounds);
  object.x1 = x1;
  object.y1 = y1;
  object.x2 = x2;
  object.y2 = y2;
  object.corner = tbobj_line_corner_code(x1, y1, x2, y2);
  return pig2obj_append(r, record);
}

int32_t pig2obj_on_arc(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  const bool pie = pigfmt_get16(e) == pigop::kPie;
  ToolboxArcObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  init_shape(r, record, sizeof object, pie ? tbkvp_pie_object_proc : objrect_arc_proc,
             moved(r, element_rect(e + 2)));
  // The two points get the same offset as the bounds, so they keep their place relative to them.
  object.x1 = moved_x(r, pigfmt_get16(e + 10));
  object.y1 = moved_y(r, pigfmt_get16(e + 12));
  object.x2 = moved_x(r, pigfmt_get16(e + 14));
  object.y2 = moved_y(r, pigfmt_get16(e + 16));
  return pig2obj_append(r, record);
}

int32_t pig2obj_on_polygon(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  const int32_t count = pigfmt_get16(e + 14);
  // The count comes from the list, so it must agree with the element's length before it sizes a
  // block or drives the loop: 3 points need exactly 3 * 4 + 16 = 28 bytes.
  if (count < 0 || int64_t{count} * 4 + 16 != s->element_length) return PIG_NOT_A_LIST;
  if (int32_t c = count_block(r)) return c;
  // Each point takes 8 bytes, two 32-bit numbers; a count of 0 still gets a block of 8.
  MemHandle points = pmem_alloc(std::max<size_t>(static_cast<size_t>(count) * 8, 8), PMEM_MOVABLE);
  if (!points) return PIG_NO_MEMORY;
  {
    PmemLock lock(points);
    for (int32_t i = 0; i < count; ++i) {
      // Widens a point from 16 to 32 bits: point 2 is read at e + 24 and e + 26 and lands at bytes
      // 16 to 23 of the block.
      const int32_t xy[2] = {pigfmt_get16(e + 16 + 4 * i), pigfmt_get16(e + 18 + 4 * i)};
      std::memcpy(lock.data() + 8 * i, xy, 8);
    }
  }
  // The points are stored unmoved together with the unmoved rectangle they belong to; only the
  // bounds carry the placement. Moving one of the pair without the other would shift the polygon
  // against its reference.
  const Rect reference = element_rect(e + 6);
  ToolboxPolygonObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  init_shape(r, record, sizeof object, objrect_polygon_proc, moved(r, reference));
  object.count = static_cast<int16_t>(count);
  object.points = points;
  object.reference = reference;
  return pig2obj_append(r, record);
}

// A copy of bytes in a new block; 0 when memory runs out.
MemHandle pig2obj_copy_of(std::span<const uint8_t> bytes) {
  // At least one byte is asked for, so an empty input still gives a block and 0 means only that
  // memory ran out.
  MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
  if (block && !bytes.empty()) std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  return block;
}

// The editor is built first because the object's bounds are taken from it, not from the element's
// rectangle. A copy of the raw text data is kept beside it in the record.
int32_t pig2obj_on_text(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  const int32_t size = s->element_length - 14;
  const Rect layout = moved(r, element_rect(e + 6));
  bool scrolling = false;
  MemHandle editor = textobj_editor_from_element(e + 14, size, layout, r->style_file, r->progress, &scrolling);
  if (!editor) return PIG_NO_MEMORY;
  MemHandle stored = pig2obj_copy_of(std::span<const uint8_t>(e + 14, static_cast<size_t>(size)));
  // No object owns the editor yet, so it has to be destroyed here.
  if (!stored) {
    ed_destroy(editor);
    return PIG_NO_MEMORY;
  }
  Rect bounds{};
  edutil_get_outer_rect(editor, &bounds);
  ToolboxTextObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  dispobj_init_record(record, sizeof object, tbtext_text_object_proc, DISPOBJ_TOOLBOX_FLAGS, bounds);
  object.text.editor = editor;
  object.text.follows_text = scrolling ? 0 : 1;
  object.stored_block = stored;
  object.stored_size = size;
  return pig2obj_append(r, record);
}

int32_t pig2obj_on_ole(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  // The size table gives the element no fixed part: its rectangle is
  // checked here, so that a short element is damage, not a failed load.
  if (int32_t c = pigfmt_check_element(pigop::kOle, e, s->element_length)) return c;
  // A failed load is reported as PIG_NO_MEMORY whatever its cause, and the loaded block is not
  // counted against the block limit.
  MemHandle loaded = oleobj_load_block(e + 14, s->element_length - 14);
  if (!loaded) return PIG_NO_MEMORY;
  ToolboxOleObject object;
  auto* record = reinterpret_cast<uint8_t*>(&object);
  dispobj_init_record(record, sizeof object, oleobj_object_proc, DISPOBJ_TOOLBOX_FLAGS, moved(r, element_rect(e + 6)));
  // The walk's style goes in as it is, without the colour substitutions of shape_style.
  object.style = r->pending.style;
  object.holder = loaded;
  return pig2obj_append(r, record);
}

// Frees the blocks of a bitmap object that was not appended.
struct BitmapBlocks {
  MemHandle image = 0;
  MemHandle mask = 0;
  MemHandle hit = 0;
  // Runs on every early return of pig2obj_make_bitmap, so the helpers can fail without freeing
  // what they stored here. A handle set to 0 has been given away. The struct must not be copied,
  // or both copies would free the same blocks.
  ~BitmapBlocks() {
    for (MemHandle h : {image, mask, hit}) {
      if (h) pmem_free(h);
    }
  }
};

// The image with its colours: the header (colours used and image size
// filled in when 0), the colour table from the walk's state, the bits.
int32_t make_image(Reader* r, const PigBitmap& bitmap, BitmapBlocks* blocks, PDibHeader* out_header) {
  PDibHeader header = bitmap.header;
  const int32_t colors = dib_color_count(header);
  if (colors > PIG_MAX_COLORS) return PIG_NOT_A_LIST;
  if (int32_t c = count_block(r)) return c;  // the colour table's block
  std::vector<uint8_t> table(static_cast<size_t>(std::max(colors, 0)) * 4);
  if (colors > 0) {
    const MemHandle state_table = r->pending.color_table;
    // A bitmap with a colour table depends on one already set in the walk's state.
    if (!state_table) return PIG_NO_MEMORY;
    PmemLock lock(state_table);
    // The colours start 40 bytes into the state's block, 4 bytes each: 256 colours need 40 + 1024
    // = 1064 bytes.
    if (!lock || pmem_size(state_table) < 40 + table.size()) return PIG_NOT_A_LIST;
    std::memcpy(table.data(), lock.data() + 40, table.size());
  }
  if (header.bit_count <= 8 && header.clr_used == 0) header.clr_used = static_cast<uint32_t>(colors);
  if (header.size_image == 0) header.size_image = static_cast<uint32_t>(dib_image_size(header));
  // Header, colour table and bits are joined in one block in this order; bits_offset in
  // pig2obj_make_bitmap relies on it.
  std::vector<uint8_t> bytes(PDIB_HEADER_SIZE);
  pdib_write_header(header, bytes);
  bytes.insert(bytes.end(), table.begin(), table.end());
  bytes.insert(bytes.end(), bitmap.bits.begin(), bitmap.bits.end());
  if (int32_t c = count_block(r)) return c;
  blocks->image = pig2obj_copy_of(bytes);
  if (!blocks->image) return PIG_NO_MEMORY;
  *out_header = header;
  return PIG_OK;
}

// Works in two steps: a drawing mask for the matted and transparent modes, then a hit mask shrunk
// from it. A mask that came with the bitmap is kept, and white is the colour both mask makers are
// given.
int32_t derive_masks(Reader* r, uint8_t mode, const PDibHeader& header, BitmapBlocks* blocks, Rect* hit_rect) {
  if (!blocks->mask && (mode == GFXUTIL_MODE_MATTED || mode == GFXUTIL_MODE_TRANSPARENT)) {
    if (int32_t c = count_block(r)) return c;
    const ErrorCode error = mode == GFXUTIL_MODE_MATTED ? dibmsk_make_matte_mask(blocks->image, &blocks->mask, kPig2objWhite)
                                                        : dibmsk_make_mask(blocks->image, &blocks->mask, kPig2objWhite);
    if (error) return error == ERR_OUT_OF_MEMORY ? PIG_NO_MEMORY : PIG_NOT_A_LIST;
  }
  // Modes above GFXUTIL_MODE_ERASE get no derived hit mask, and hit_rect stays as the caller set
  // it.
  if (blocks->hit || mode > GFXUTIL_MODE_ERASE) return PIG_OK;
  if (int32_t c = count_block(r)) return c;
  PackedDib source = blocks->mask;
  PackedDib temporary = 0;
  // Without a drawing mask to reuse, one is made just for the shrinking and does not reach the
  // object.
  if (!source) {
    const ErrorCode error = mode == GFXUTIL_MODE_MATTED ? dibmsk_make_matte_mask(blocks->image, &temporary, kPig2objWhite)
                                                        : dibmsk_make_mask(blocks->image, &temporary, kPig2objWhite);
    if (error) return error == ERR_OUT_OF_MEMORY ? PIG_NO_MEMORY : PIG_NOT_A_LIST;
    source = temporary;
  }
  ErrorCode error = 0;
  // If no mask came back even without an error, the hit mask stays 0 and the result is still
  // PIG_OK.
  if (source) {
    // A DIB stored top-down has a negative height, hence the absolute value.
    error = dibmsk_shrink_mask(source, Rect{0, 0, header.width, std::abs(header.height)}, &blocks->hit, kPig2objWhite,
                               hit_rect);
  }
  // Freed before the error is looked at, since temporary is not in blocks and no destructor would
  // release it.
  if (temporary) pmem_free(temporary);
  if (error) return error == ERR_OUT_OF_MEMORY ? PIG_NO_MEMORY : PIG_NOT_A_LIST;
  return PIG_OK;
}

// The order matters: the image comes first because masks are derived from it, and supplied masks
// are copied before derive_masks, which fills in only what is still 0.
int32_t pig2obj_make_bitmap(Reader* r, const PigBitmap& bitmap) {
  BitmapBlocks blocks;
  PDibHeader header{};
  if (int32_t c = make_image(r, bitmap, &blocks, &header)) return c;
  if (!bitmap.mask.empty()) {
    if (int32_t c = count_block(r)) return c;
    if (!(blocks.mask = pig2obj_copy_of(bitmap.mask))) return PIG_NO_MEMORY;
  }
  Rect hit_rect{};
  if (!bitmap.hit_mask.empty()) {
    if (int32_t c = count_block(r)) return c;
    if (!(blocks.hit = pig2obj_copy_of(bitmap.hit_mask))) return PIG_NO_MEMORY;
    hit_rect = bitmap.hit_rect;
  }
  const GraphicStyle& state = r->pending.style;
  if (int32_t c = derive_masks(r, state.mode, header, &blocks, &hit_rect)) return c;
  // One spare byte: the list rounds the odd record size up.
  alignas(4) uint8_t record[sizeof(ToolboxBitmapObject) + 1] = {};
  dispobj_init_record(record, sizeof(ToolboxBitmapObject), tbbits_object_proc, DISPOBJ_TOOLBOX_FLAGS,
                      moved(r, bitmap.dest));
  auto* object = reinterpret_cast<ToolboxBitmapObject*>(record);
  const int32_t colors = dib_color_count(header);
  object->mode = state.mode;
  object->color_a = state.fill_color;
  object->color_b = state.fill_back_color;
  objrect_put_rect(object->source, bitmap.source);
  object->image = blocks.image;
  // Points past the header and the table: with 16 colours the bits start 64 bytes after the
  // header.
  object->bits_offset = PDIB_HEADER_SIZE + std::max(colors, 0) * 4;
  object->mask = blocks.mask;
  object->width = header.width;
  object->height = std::abs(header.height);
  object->color_count = static_cast<int16_t>(std::max(colors, 0));
  object->hit_mask = blocks.hit;
  objrect_put_rect(object->hit_rect, hit_rect);
  tbkvp_prepare_bitmap_object(object);
  // Must come before the append: when that fails it destroys the object, and handles left here
  // would be freed a second time.
  blocks.image = blocks.mask = blocks.hit = 0;  // the object owns them now
  return pig2obj_append(r, record);
}

int32_t pig2obj_on_bitmap(PigStream* s) {
  Reader* r = reader_of(s);
  const uint8_t* e = s->element;
  if (pigfmt_get16(e) == pigop::kInlineBitmap) {
    PigBitmap bitmap{};
    if (int32_t c = pigdib_inline(e, s->element_length, &bitmap)) return c;
    return pig2obj_make_bitmap(r, bitmap);
  }
  // The bitmap belongs to this loaded record, which therefore has to live until
  // pig2obj_make_bitmap has copied the bits and masks.
  PigStoredRecord stored(s->file, e, s->element_length);
  if (!stored.loaded()) return PIG_RECORD_FAILED;
  if (!stored.bitmap()) return PIG_NOT_A_LIST;
  return pig2obj_make_bitmap(r, *stored.bitmap());
}

int32_t pig2obj_on_group_begin(PigStream* s) {
  Reader* r = reader_of(s);
  // Too deep a group is only counted, so that its end marker finds a match. The 21st nested begin
  // takes depth from 20 to 21 and leaves the target alone.
  if (r->depth >= PIG2OBJ_MAX_DEPTH) {
    ++r->depth;
    return PIG_OK;
  }
  alignas(4) uint8_t record[GROUPOBJ_RECORD_SIZE];
  dispobj_init_record(record, GROUPOBJ_RECORD_SIZE, groupobj_object_proc, DISPOBJ_TOOLBOX_FLAGS, Rect{});
  // The group goes in empty with zero bounds, since its members are added to the nested list of
  // the appended record; close_group sets the bounds later.
  const int32_t id = dmlist_append(r->target, record);
  if (!id) return PIG_NO_MEMORY;
  // The outer list stays locked while the group is open, so that the
  // nested list's handle inside it stays where it is.
  if (!dmlist_lock(r->target)) return PIG_NO_MEMORY;
  uint8_t* group = dmlist_find_top_level(r->target, id);
  DisplayList* nested = group ? groupobj_nested_list(group) : nullptr;
  if (!nested) {
    // Depth has not been raised yet, so close_group will not undo this lock.
    dmlist_unlock(r->target);
    return PIG_NO_MEMORY;
  }
  // The first group uses slot 0 and leaves depth at 1; close_group lowers depth before it reads
  // the same slot.
  r->stack[r->depth] = Level{r->target, id};
  ++r->depth;
  r->target = nested;
  return PIG_OK;
}

// Closes the innermost open group: its bounds become its members' union.
void close_group(Reader* r) {
  --r->depth;
  // Still at the limit after the decrement means the group was only counted: it holds no lock and
  // changed no target.
  if (r->depth >= PIG2OBJ_MAX_DEPTH) return;
  const Level level = r->stack[r->depth];
  // The bounds are updated before the unlock, while the pointer into the outer list is still good.
  // Inner groups close first, so an outer group's union sees their final bounds.
  if (uint8_t* group = dmlist_find_top_level(level.outer, level.group_id)) {
    groupobj_update_bounds(dispobj_of(group));
  }
  dmlist_unlock(level.outer);
  r->target = level.outer;
}

int32_t pig2obj_on_group_end(PigStream* s) {
  Reader* r = reader_of(s);
  // An end marker without an open group is ignored.
  if (r->depth > 0) close_group(r);
  return PIG_OK;
}

// The walk keeps the colour table's true colours: the objects are drawn
// through the toolbox's own palette.
int32_t pig2obj_on_palette_map(PigStream* s) {
  return pigfmt_check_element(pigop::kPaletteMap, s->element, s->element_length);
}

// Every member after the one with id after_id (all when 0) is erased and
// purged.
void remove_appended(DisplayList* target, int32_t after_id) {
  if (!dmlist_lock(target)) return;
  bool past = after_id == 0;
  for (uint8_t* m = dmlist_first(target); m; m = dmlist_next(m)) {
    // Marking comes before the id test, so the member with after_id itself stays: with ids 3, 5, 8
    // and after_id 5 only 8 is marked. The purge waits until the walk is over and the list
    // unlocked.
    if (past) dispobj_of(m)->flags |= DISPOBJ_ERASED;
    if (dmlist_member_id(m) == after_id) past = true;
  }
  dmlist_unlock(target);
  dispobj_purge_erased(target, 1);
}

// Gives 0 for a list without members, which remove_appended takes as "remove all".
int32_t last_id(DisplayList* list) {
  if (!list->block || !dmlist_lock(list)) return 0;
  uint8_t* last = dmlist_last(list);
  const int32_t id = last ? dmlist_member_id(last) : 0;
  dmlist_unlock(list);
  return id;
}

}  // namespace

int32_t pig2obj_convert(MemHandle list, int32_t file, DisplayList* target, const Point* placement, WindowId progress) {
  if (!target) return PIG_NO_LIST;
  auto reader = std::make_unique<Reader>();
  Reader* r = reader.get();
  pigstrm_init_state(&r->pending);
  r->stream.pending = &r->pending;
  r->stream.current = nullptr;
  r->target = target;
  r->progress = progress;
  // File 0 becomes 1 for the text styles only; the stream below is opened with the number as
  // given.
  r->style_file = file != 0 ? file : 1;
  int32_t result = pigstrm_open(list, file, &r->stream);
  // Nothing has been appended at this point, so there is nothing to take back.
  if (result != PIG_OK) return result;
  if (placement) {
    Rect frame{};
    pigfmt_get_rect(r->stream.data + PIGHDR_FRAME, &frame);
    // With a frame left of 100 and a placement x of 250 the offset is 150, and an object at 120
    // lands at 270. Without a placement both offsets stay 0.
    r->dx = int64_t{placement->x} - frame.left;
    r->dy = int64_t{placement->y} - frame.top;
  }
  // Has to be read before the walk adds anything, as it marks where a failed conversion starts
  // removing.
  const int32_t remembered = last_id(target);
  auto table = std::make_unique<PigCallbackTable>();
  // Installed first, so that the entries set below win wherever both cover an opcode.
  pigexec_install_state_callbacks(table.get());
  table->entries[pigop::kPaletteMap] = pig2obj_on_palette_map;
  table->entries[pigop::kRect] = pig2obj_on_rect;
  table->entries[pigop::kOval] = pig2obj_on_rect;
  table->entries[pigop::kRoundRect] = pig2obj_on_rect;
  table->entries[pigop::kLine] = pig2obj_on_line;
  table->entries[pigop::kPie] = pig2obj_on_arc;
  table->entries[pigop::kArc] = pig2obj_on_arc;
  table->entries[pigop::kPolygon] = pig2obj_on_polygon;
  table->entries[pigop::kText] = pig2obj_on_text;
  table->entries[pigop::kOle] = pig2obj_on_ole;
  table->entries[pigop::kInlineBitmap] = pig2obj_on_bitmap;
  table->entries[pigop::kStoredBitmap] = pig2obj_on_bitmap;
  table->entries[pigop::kGroupBegin] = pig2obj_on_group_begin;
  table->entries[pigop::kGroupEnd] = pig2obj_on_group_end;
  // A failure is not returned at once: groups left open still hold locks on their outer lists and
  // must be closed first.
  result = pigexec_execute(&r->stream, table.get(), PIG_MAX_OPCODE);
  while (r->depth > 0) close_group(r);
  pigstrm_close(&r->stream, nullptr);
  // The bitmap objects hold their own copies of the colours, so the walk's table can go.
  if (r->pending.color_table) pmem_free(r->pending.color_table);
  if (result != PIG_OK) remove_appended(target, remembered);
  return result;
}
