// Display-list utilities.
#include "graphics/pigutl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/ndworld.h"
#include "core/rmlru.h"
#include "text/ed.h"
#include "text/eddraw.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "graphics/cache.h"
#include "graphics/dib.h"
#include "core/record.h"
#include "graphics/color.h"
#include "graphics/dibmsk.h"
#include "graphics/pigapi.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "script/embed.h"

// Validates, draws, copies and converts display lists held in movable memory blocks. Work on
// single elements goes through a walk, which is opened on a list and its file, given callbacks in
// its table, run, and closed again. Drawing fills a request and hands it to the drawing engine or
// the bitmap cache, and text and OLE elements come back to callbacks here. Rendering draws into an
// off-screen memory context and passes the finished bitmap to the caller, who then owns it. The
// recovery hook and the bitmap cache are shared state, set up by pigutl_init and taken down by
// pigutl_shutdown.
static_assert(PIGUTL_EXPR_VALUES == EMBED_SHOW_VALUES && PIGUTL_EXPR_PLACEHOLDERS == EMBED_SHOW_SOURCE &&
                  PIGUTL_EXPR_CLEARED == EMBED_CLEAR_VALUES,
              "the drawing passes its mode on to the embedded expressions");
#include "graphics/pigfmt.h"
#include "graphics/pigole.h"

namespace {

// The header's rectangle at offset; false when the block is not a list.
bool read_header_rect(MemHandle list, int32_t offset, Rect* out) {
  if (!list || !out) return false;
  PmemLock lock(list);
  // Only the header tags are tested here, not the full header rule, so getting a rect does not
  // mean that pigutl_validate would pass the list.
  if (!lock || !pigfmt_has_header_tags(std::span<const uint8_t>(lock.data(), pmem_size(list)))) return false;
  pigfmt_get_rect(lock.data() + offset, out);
  return true;
}

// The header rule of a whole list.
bool pigutl_header_ok(MemHandle list) {
  if (!list) return false;
  PmemLock lock(list);
  return lock && pigfmt_check_header(std::span<const uint8_t>(lock.data(), pmem_size(list))) == PIG_OK;
}

// The header rule of an opened walk's list, read where the opening locked
// it.
bool walk_header_ok(const PigStream& s) {
  // A walk without a reader or a data pointer has nothing locked to read from, so the list is
  // locked for the check instead.
  if (!s.reader || !s.data) return pigutl_header_ok(s.list);
  return pigfmt_check_header(std::span<const uint8_t>(s.data, pmem_size(s.list))) == PIG_OK;
}

// Walk callback of pigutl_delete_records. The element itself is not changed, so after the walk the
// list still names records that are gone. The answer 0 lets the walk go on to the next element.
int32_t delete_stored_bitmap(PigStream* s) {
  // Only the low 16 bits of the stored field are the number. This undoes the sign extension
  // on_copy_record applies: record 32769 is stored as 0xFFFF8001 and read back here as 32769.
  auto number = static_cast<uint16_t>(pigfmt_get32(s->element + 10));
  // A damaged list may name one of the world's own records: keep those.
  if (number != 0 && !ndworld_holds_record(s->file, number)) record_delete(rmfmt_key(s->file, number));
  return 0;
}

// What draw_text needs beyond the element. It lives on the stack of pigutl_draw and is reached
// through the request's context pointer, so it is valid only during that call.
struct DrawContext {
  NodeId icon;
  int32_t expr_mode;
};

// A copy of the element's block (from offset 14); 0 when memory runs out.
MemHandle pigutl_copy_block(PigStream* s) {
  // Callers must have checked that the element is at least 14 bytes long. At exactly 14 the size
  // is 0, and a block of one byte is allocated so that an empty payload is not mistaken for a lack
  // of memory.
  const int32_t size = s->element_length - 14;
  MemHandle block = pmem_alloc(static_cast<size_t>(std::max(size, 1)), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  if (size > 0) std::memcpy(lock.data(), s->element + 14, static_cast<size_t>(size));
  return block;
}

// Unpacks the element's payload into a temporary styled-text record, draws that record and
// destroys it. An element too short to have a payload is skipped without stopping the drawing,
// while a result other than PIG_OK is passed back to the engine.
int32_t draw_text(PigStream* s) {
  if (s->element_length < 14) return PIG_OK;
  PigDrawContext* c = pigdraw_context(s);
  const auto* context = static_cast<const DrawContext*>(c->context);
  MemHandle block = pigutl_copy_block(s);
  if (!block) return PIG_NO_MEMORY;
  MemHandle record = 0;
  {
    // The lock ends with this scope, so that the block is unlocked before it is freed.
    PmemLock lock(block);
    record = edpack_unpack_new(lock.data(), s->element_length - 14, ndworld_node_world(context->icon), 0);
  }
  pmem_free(block);
  // A block that does not unpack is damaged: the drawing stops with 5000.
  if (!record) return ERR_FILE_DAMAGED;
  // The embedded expressions show what the caller asked for: their values
  // for the icon, their source, or nothing.
  embed_update_values(record, context->icon, context->expr_mode);
  // The layout must follow the update of the expressions, because their new text can change the
  // line breaks, and must precede the drawing, which uses it.
  ed_relayout(record, c->dc, nullptr, 0, 1, 0);
  ed_draw(record, c->dc, nullptr);
  ed_destroy(record);
  return PIG_OK;
}

// Loads the object from a copy of the payload, draws it into the element's rect and frees it
// within the same call, so no object is kept between drawings.
int32_t draw_ole(PigStream* s) {
  // The rect takes four 16-bit values at bytes 6 to 13 and the payload starts at 14, so this one
  // check covers both reads.
  if (s->element_length < 14) return PIG_OK;
  PigDrawContext* c = pigdraw_context(s);
  MemHandle block = pigutl_copy_block(s);
  if (!block) return PIG_NO_MEMORY;
  {
    PmemLock lock(block);
    // An object that cannot be loaded draws nothing; the display goes on.
    if (MemHandle object = pigole().load_block(lock.data(), s->element_length - 14)) {
      Rect rect;
      pigfmt_get_rect(s->element + 6, &rect);
      pigole().draw(object, c->dc, rect);
      pigole().free(object);
    }
  }
  pmem_free(block);
  return PIG_OK;
}

}  // namespace

void pigutl_init() {
  pigdraw_set_recovery_hook(pigutl_recover_memory);
  cache_init(CACHE_DEFAULT_CAPACITY);
}

void pigutl_shutdown() {
  // The hook goes first, because pigutl_recover_memory works on the cache and must not be called
  // once the cache is freed.
  pigdraw_set_recovery_hook(nullptr);
  cache_free();
}

int32_t pigutl_recover_memory() {
  cache_drop_unusable();
  // The cached bitmaps still in use are given up only when evicting records freed nothing. Bitmaps
  // dropped by the step above do not count towards the result.
  if (rmlru_evict_for_memory() > 0) return 1;
  return cache_flush();
}

int32_t pigutl_draw(MemHandle list, int32_t file, GdiId dc, int32_t picture, NodeId icon, int32_t expr_mode,
                    const Point* origin) {
  // The choice of mode is made once here, and draw_text passes it on for each text element of the
  // list.
  DrawContext context{icon, (icon & 0xFFFF) == 0 ? PIGUTL_EXPR_CLEARED : expr_mode};
  PigDrawRequest request{};
  request.dc = dc;
  request.picture = picture;
  request.list = list;
  request.file = file;
  request.origin = origin;
  request.text = draw_text;
  request.ole = draw_ole;
  request.context = &context;
  return pigdraw_draw(&request);
}

int32_t pigutl_draw_stored(const PigStoredRequest* request) { return pigcache_draw(request); }

void pigutl_get_bounds(MemHandle list, int32_t, Rect* out) { read_header_rect(list, PIGHDR_BOUNDS, out); }

void pigutl_get_frame_rect(MemHandle list, int32_t, Rect* out) { read_header_rect(list, PIGHDR_FRAME, out); }

void pigutl_set_frame_rect(MemHandle list, int32_t, const Rect& rect) {
  if (!list) return;
  PmemLock lock(list);
  // The tags are tested before anything is written, so a block that is not a list keeps its bytes.
  if (!lock || !pigfmt_has_header_tags(std::span<const uint8_t>(lock.data(), pmem_size(list)))) return;
  pigfmt_put_rect(lock.data() + PIGHDR_FRAME, rect);
}

// Runs the checked walk with the table just as pigfind_open_walk set it up, so none of the
// callbacks defined here is called. Every kind of failure is reduced to PIG_NOT_A_LIST, so callers
// cannot tell a bad header from a bad element.
int32_t pigutl_validate(MemHandle list, int32_t file) {
  if (!pigutl_header_ok(list)) return PIG_NOT_A_LIST;
  PigWalk walk;
  if (pigfind_open_walk(&walk, list, file)) return PIG_NOT_A_LIST;
  int32_t result = pigexec_execute_checked(&walk.stream, &walk.table, PIG_MAX_OPCODE);
  pigfind_close_walk(&walk);
  return result ? PIG_NOT_A_LIST : PIG_OK;
}

int32_t pigutl_run_checked_walk(PigWalk* walk, bool* valid) {
  // The table's address is taken only from a walk that exists. A null walk is then refused by
  // pigutl_run_checked_table, which also sets *valid to false.
  return pigutl_run_checked_table(walk, walk ? &walk->table : nullptr, valid);
}

int32_t pigutl_run_checked_table(PigWalk* walk, const PigCallbackTable* table, bool* valid) {
  *valid = false;
  if (!walk || !walk_header_ok(walk->stream)) return PIG_NOT_A_LIST;
  // The result and *valid answer different questions. If a callback stops at the third element of
  // a sound list, the result is the callback's code, yet *valid becomes true after the full
  // validation below. Callers must look at both.
  const int32_t result = pigexec_execute_checked(&walk->stream, table, PIG_MAX_OPCODE);
  // A walk stopped by a callback has not checked the elements after it:
  // the list itself decides, as if it had been validated first.
  *valid = result == PIG_OK || pigutl_validate(walk->stream.list, walk->stream.file) == PIG_OK;
  return result;
}

int32_t pigutl_delete_records(MemHandle list, int32_t file) {
  // Validation comes first because deletions cannot be taken back: a damaged element found halfway
  // would otherwise leave some records deleted and others not. An invalid list answers 0, the same
  // as one with nothing to delete.
  if (!list || file == 0 || pigutl_validate(list, file)) return 0;
  PigWalk walk;
  if (pigfind_open_walk(&walk, list, file)) return 0;
  walk.table.entries[pigop::kStoredBitmap] = delete_stored_bitmap;
  int32_t result = pigfind_run_walk(&walk);
  pigfind_close_walk(&walk);
  return result;
}

// Adds up the parts without building anything. With 256 colours at 8 bits, the colour table gives
// 14 + 1024 = 1038, the map 256 + 14 = 270 and the fixed part 58, which makes 1366 before the mask
// and the image. With 2 colours the first part is 30 + 8 = 38.
int64_t pigutl_estimate_bitmap_size(const PDibHeader& header, int32_t mode) {
  const int64_t n = dib_color_count(header);
  int64_t size = n == 2 ? 30 + 4 * n : 14 + 4 * n;
  if (header.bit_count == 8) size += n + 14;
  size += 58;
  // A packed picture stored top-down has a negative height. Widening before taking the absolute
  // value keeps even the smallest 32-bit height from overflowing.
  const int64_t rows = std::abs(int64_t{header.height});
  if (mode == 0 || mode == 1) size += 40 + 8 + static_cast<int64_t>(pdib_row_stride(header.width, 1)) * rows;
  return size + 40 + dib_image_size(header);
}

namespace {

// Carries a callback's own data alongside the walk. The engine hands callbacks only the stream,
// and context_of casts that pointer back to this struct, so the walk must stay the first member
// here and the stream the first member of the walk.
struct BitmapWalk {
  PigWalk walk;
  void* context;
};

// Walks a list with one callback for both bitmap opcodes.
int32_t walk_bitmaps(MemHandle list, int32_t file, PigCallback callback, void* context) {
  BitmapWalk w{};
  if (pigfind_open_walk(&w.walk, list, file) != PIG_OK) return PIG_NO_LIST;
  w.context = context;
  w.walk.table.entries[pigop::kStoredBitmap] = w.walk.table.entries[pigop::kInlineBitmap] = callback;
  const int32_t result = pigfind_run_walk(&w.walk);
  pigfind_close_walk(&w.walk);
  return result;
}

template <typename T>
T* context_of(PigStream* s) {
  return static_cast<T*>(reinterpret_cast<BitmapWalk*>(s)->context);
}

// The bytes of a stored bitmap's record, for the call.
template <typename Use>
bool with_record(RecordKey key, Use use) {
  MemHandle record = record_load(key);
  if (!record) return false;
  {
    // The scope unlocks the block before the record is released.
    PmemLock lock(record);
    const int32_t size = record_get_size(key);
    if (lock && size >= 0 && static_cast<size_t>(size) <= pmem_size(record)) use(std::span<const uint8_t>(lock.data(), static_cast<size_t>(size)));
  }
  record_release(key, 0);
  return true;
}

uint32_t sum_words(std::span<const uint8_t> bytes) {
  // This also keeps the subtraction below from wrapping for an empty span. The word count leaves
  // out the last word when the size is a multiple of 4: 8 bytes give (8 - 1) / 4 = 1 word, 9 bytes
  // give 2.
  if (bytes.size() <= 4) return 0;
  uint32_t sum = 0;
  const size_t words = (bytes.size() - 1) / 4;
  for (size_t i = 0; i < words; ++i) sum += static_cast<uint32_t>(pigfmt_get32(bytes.data() + 4 * i));
  return sum;
}

int32_t on_checksum(PigStream* s) {
  uint32_t* sum = context_of<uint32_t>(s);
  if (pigfmt_get16(s->element) == pigop::kInlineBitmap) {
    *sum += sum_words({s->element, static_cast<size_t>(s->element_length)});
  } else {
    // A record that cannot be loaded adds nothing and does not stop the walk, so the sum then
    // covers the remaining bitmaps.
    with_record(pigdib_record_key(s->file, s->element), [&](std::span<const uint8_t> r) { *sum += sum_words(r); });
  }
  return PIG_OK;
}

int32_t on_depth(PigStream* s) {
  int32_t* depth = context_of<int32_t>(s);
  const uint8_t* e = s->element;
  auto take = [&](std::span<const uint8_t> bytes, int64_t at) {
    // The image needs its whole 40-byte header inside the bytes, as the bit count is read at
    // offset 14 of it. The position is 64-bit, so a huge stored offset fails this test instead of
    // wrapping to a small one.
    if (at >= 0 && at + 40 <= static_cast<int64_t>(bytes.size())) {
      *depth = std::max<int32_t>(*depth, static_cast<uint16_t>(pigfmt_get16(bytes.data() + at + 14)));
    }
  };
  if (pigfmt_get16(e) == pigop::kInlineBitmap) {
    take({e, static_cast<size_t>(s->element_length)}, 38 + int64_t{pigfmt_get32(e + PIGDIB_INLINE_IMAGE_AT)});
  } else {
    const int64_t at = pigfmt_get32(e + PIGDIB_STORED_IMAGE_AT);
    with_record(pigdib_record_key(s->file, e), [&](std::span<const uint8_t> r) { take(r, at); });
  }
  return PIG_OK;
}

// The records a copy wrote in the target, deleted again when it fails.
struct FileCopy {
  int32_t target;
  std::vector<RecordKey> written;
};

// Duplicates a stored bitmap's record into the target and renames the
// element's record.
int32_t on_copy_record(PigStream* s) {
  if (pigfmt_get16(s->element) != pigop::kStoredBitmap) return PIG_OK;
  FileCopy* copy = context_of<FileCopy>(s);
  const RecordKey from = pigdib_record_key(s->file, s->element);
  // Failure is the starting value, because with_record may load the record without calling the
  // lambda, and the lambda leaves early when no number or memory is left.
  int32_t result = PIG_RECORD_FAILED;
  const bool loaded = with_record(from, [&](std::span<const uint8_t> bytes) {
    const uint16_t number = record_find_free_number(rmfmt_key(copy->target, 2));
    if (number == 0) return;
    const RecordKey to = rmfmt_key(copy->target, number);
    MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
    if (!block) return;
    if (!bytes.empty()) std::memcpy(pmem_address(block), bytes.data(), bytes.size());
    // A successful write hands the block to the record store. After a failed one it still belongs
    // to this function and must be freed here.
    if (record_write(to, block, static_cast<int32_t>(bytes.size())) != 0) {
      pmem_free(block);
      return;
    }
    record_release(to, 0);
    copy->written.push_back(to);
    // Renames the element in place, which is why the walk must run over a private copy of the
    // list. Two elements naming the same source record each get a record of their own.
    pigfmt_put32(s->element + PIGDIB_STORED_RECORD, static_cast<int16_t>(number));
    result = PIG_OK;
  });
  return loaded ? result : PIG_RECORD_FAILED;
}

// A memory device context compatible with the screen holding a new bitmap
// of the size, cleared to white.
struct PigutlCanvas {
  GdiId dc = 0;
  GdiId bitmap = 0;
  GdiId old = 0;
  bool make(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    bitmap = pbmp_create_compatible(0, width, height);
    dc = bitmap ? pdc_create_memory(0) : 0;
    old = dc ? pdc_select_bitmap(dc, bitmap) : 0;
    if (!old) return false;
    pblt_patblt(dc, 0, 0, width, height, PBLT_WHITENESS);
    return true;
  }
  // The bitmap, no longer selected (0 when it was never made).
  GdiId release() {
    // The old bitmap is selected back before the context is deleted, because GDI does not delete a
    // bitmap that is still selected into a context. The caller owns the returned bitmap.
    if (dc) {
      if (old) pdc_select_bitmap(dc, old);
      pdc_delete(dc);
    }
    dc = 0;
    return bitmap;
  }
};

// Common path of the bitmap, packed-picture and metafile renderings. Each failure frees what was
// made so far and answers 0, so a partly drawn bitmap does not reach the caller.
GdiId render(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode, GdiId palette, int32_t picture) {
  Rect frame{};
  if (pigutl_validate(list, file) != PIG_OK) return 0;
  pigutl_get_frame_rect(list, file, &frame);
  PigutlCanvas canvas;
  const int64_t width = int64_t{frame.right} - frame.left, height = int64_t{frame.bottom} - frame.top;
  // The upper limit is tested on the 64-bit values before they are cut to 32 bits. Empty or
  // inverted frames, including the zero rect left when no frame could be read, are refused by
  // make.
  if (width > PBMP_MAX_SIDE || height > PBMP_MAX_SIDE ||
      !canvas.make(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    if (GdiId b = canvas.release()) pgdi_delete_object(b);
    return 0;
  }
  GdiId old_palette = 0;
  if (palette) {
    old_palette = ppal_select(canvas.dc, palette, false);
    ppal_realize(canvas.dc);
  }
  const Point origin{0, 0};
  const int32_t result = pigutl_draw(list, file, canvas.dc, picture, icon, expr_mode, &origin);
  // The palette has to be put back while the context still exists, since release deletes it.
  if (old_palette) ppal_select(canvas.dc, old_palette, false);
  GdiId bitmap = canvas.release();
  if (result != PIG_OK) {
    pgdi_delete_object(bitmap);
    return 0;
  }
  return bitmap;
}

}  // namespace

// Works on a private copy of the list, so neither the source list nor its elements change. The
// copy is validated, its bitmaps are duplicated and renamed, and the list is written last.
RecordKey pigutl_copy_to_file(RecordKey list_key, int32_t target_file) {
  // The list as a block of its own.
  MemHandle copy = 0;
  with_record(list_key, [&](std::span<const uint8_t> bytes) {
    copy = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
    if (copy && !bytes.empty()) std::memcpy(pmem_address(copy), bytes.data(), bytes.size());
  });
  if (!copy) return 0;
  const int32_t source_file = rmfmt_key_slot(list_key);
  FileCopy context{target_file, {}};
  int32_t result = pigutl_validate(copy, source_file);
  // The walk gets the source file because the elements still name records there. The target
  // reaches on_copy_record through the context.
  if (result == PIG_OK) result = walk_bitmaps(copy, source_file, on_copy_record, &context);
  RecordKey key = 0;
  if (result == PIG_OK) {
    // This number is looked up after the bitmaps are written, so it cannot be one that they have
    // taken.
    const uint16_t number = record_find_free_number(rmfmt_key(target_file, 2));
    key = number ? rmfmt_key(target_file, number) : 0;
    if (key && record_write(key, copy, static_cast<int32_t>(pmem_size(copy))) == 0) {
      record_release(key, 0);
      return key;  // the record store owns the block now
    }
  }
  for (RecordKey written : context.written) record_delete(written);
  pmem_free(copy);
  return 0;
}

int32_t pigutl_bitmap_checksum(MemHandle list, int32_t file) {
  uint32_t sum = 0;
  // An invalid list answers 0, the same as a list without bitmaps. The sum is unsigned so that its
  // overflow wraps in a defined way.
  if (pigutl_validate(list, file) == PIG_OK) walk_bitmaps(list, file, on_checksum, &sum);
  return static_cast<int32_t>(sum);
}

int32_t pigutl_max_bit_depth(MemHandle list, int32_t file) {
  int32_t depth = 0;
  if (pigutl_validate(list, file) == PIG_OK) walk_bitmaps(list, file, on_depth, &depth);
  return depth;
}

// Once the stream exists, errors are kept in result instead of returning early, so that the mask,
// the palette and the stream are cleaned up on a single path.
MemHandle pigutl_list_from_dib(PackedDib picture, const Rect& rect, int32_t file, int32_t mode, int32_t allow_stored) {
  if (!picture) return 0;
  PigDrawState current, pending;
  pigstrm_init_state(&current);
  pigstrm_init_state(&pending);
  PigStream stream{};
  stream.current = &current;
  stream.pending = &pending;
  // Without allow_stored the stream has no file, so the writer keeps the
  // picture inline.
  if (pigstrm_create(allow_stored ? file : 0, &stream, 512, 512) != PIG_OK) return 0;
  PackedDib mask = 0;
  int32_t result = PIG_OK;
  if (mode == GFXUTIL_MODE_MATTED || mode == GFXUTIL_MODE_TRANSPARENT) {
    const ErrorCode error = dibmsk_make_matte_mask(picture, &mask, 0xFFFFFF);
    if (error) result = error == ERR_OUT_OF_MEMORY ? PIG_NO_MEMORY : PIG_NOT_A_LIST;
  }
  GdiId palette = 0;
  const uint32_t id = color_get_piece_palette(&palette);
  // The mode, the colours and the palette are set before the bitmap is written, so that they apply
  // to it.
  pigapi_set_mode(&stream, mode);
  pigapi_set_fill_color(&stream, 0x000000);
  pigapi_set_fill_back_color(&stream, 0xFFFFFF);
  pigapi_set_target_palette(&stream, palette, static_cast<int32_t>(id));
  if (result == PIG_OK) result = pigapi_write_bitmap(&stream, picture, mask, rect, rect);
  if (mask) pmem_free(mask);
  MemHandle list = pigstrm_close(&stream, nullptr);
  if (palette) pgdi_delete_object(palette);
  if (result != PIG_OK && list) {
    // The records must be deleted while the list still exists, because its elements are the only
    // place here that names them.
    pigutl_delete_records(list, file);
    pmem_free(list);
    list = 0;
  }
  return list;
}

GdiId pigutl_render_bitmap(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode, GdiId palette) {
  return render(list, file, icon, expr_mode, palette, 0);
}

PackedDib pigutl_render_dib(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode, GdiId palette) {
  GdiId bitmap = pigutl_render_bitmap(list, file, icon, expr_mode, palette);
  if (!bitmap) return 0;
  PackedDib picture = dib_from_bitmap(bitmap, 0, 0, palette);
  pgdi_delete_object(bitmap);
  return picture;
}

MemHandle pigutl_make_metafile(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode) {
  // The flag 1 marks the drawing as a picture, and no palette is selected. The block made below
  // only carries the bitmap's handle, so freeing the block does not free the bitmap.
  GdiId bitmap = render(list, file, icon, expr_mode, 0, 1);
  if (!bitmap) return 0;
  MemHandle block = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) {
    pgdi_delete_object(bitmap);
    return 0;
  }
  PbmpInfo info{};
  pbmp_get_info(bitmap, &info);
  PmemLock lock(block);
  pigfmt_put32(lock.data(), 1);  // MM_TEXT
  pigfmt_put32(lock.data() + 4, info.width);
  pigfmt_put32(lock.data() + 8, info.height);
  pigfmt_put32(lock.data() + 12, static_cast<int32_t>(bitmap));
  return block;
}

// ---- Drawing in other windows ----

namespace {

// The clip installed for a request that has none: the context is the copy
// of the clip rect.
int32_t clip_to_rect(const Rect* rect, void* context, Rect* out) {
  const Rect& clip = *static_cast<const Rect*>(context);
  const Rect part{std::max(rect->left, clip.left), std::max(rect->top, clip.top), std::min(rect->right, clip.right),
                  std::min(rect->bottom, clip.bottom)};
  if (part.left >= part.right || part.top >= part.bottom) return 0;
  *out = part;
  return 1;
}

bool has_area(const Rect& r) { return r.right > r.left && r.bottom > r.top; }

}  // namespace

namespace {

// Draws a filled request (a list's or a stored list's) from origin, through
// the clip-rect callback when the request has no clip of its own. Nothing
// of this call (the origin, the clip's copy) stays in the request.
template <typename Request, typename Draw>
int32_t draw_through_clip(Request* request, Point origin, const Rect& clip, Draw draw) {
  Rect clip_copy = clip;
  request->origin = &origin;
  // Remembered before the callback is installed, so that only a clip added here is removed
  // afterwards. In that case the request's context is replaced and ends up null, while a caller
  // with its own clip keeps its context.
  const bool own_clip = !request->clip;
  if (own_clip) {
    request->clip = clip_to_rect;
    request->context = &clip_copy;
  }
  const int32_t result = draw(request);
  request->origin = nullptr;
  if (own_clip) {
    request->clip = nullptr;
    request->context = nullptr;
  }
  return result;
}

}  // namespace

int32_t pigutl_draw_clipped(GdiId dc, MemHandle list, int32_t file, Point origin, const Rect& clip,
                            PigDrawRequest* request) {
  request->picture = 0;
  request->dc = dc;
  request->list = list;
  request->file = file;
  return draw_through_clip(request, origin, clip, pigdraw_draw);
}

int32_t pigutl_draw_in_view(GdiId dc, MemHandle list, int32_t file, const Rect& view, const Rect& place,
                            PigDrawRequest* request) {
  // Moves from document to window coordinates: with the view starting at 100, 50 and the place at
  // 120, 80, the origin is 20, 30.
  const Point origin{place.left - view.left, place.top - view.top};
  return pigutl_draw_clipped(dc, list, file, origin, view, request);
}

int32_t pigutl_draw_stored_clipped(GdiId dc, RecordKey key, Point origin, const Rect& clip, PigStoredRequest* request) {
  request->key = key;
  request->dc = dc;
  return draw_through_clip(request, origin, clip, pigutl_draw_stored);
}

int32_t pigutl_draw_stored_in_view(GdiId dc, RecordKey key, const Rect& view, const Rect& place,
                                   PigStoredRequest* request) {
  const Point origin{place.left - view.left, place.top - view.top};
  return pigutl_draw_stored_clipped(dc, key, origin, view, request);
}

int32_t pigutl_draw_scaled(GdiId dc, MemHandle list, int32_t file, const Rect& destination, const Rect& source) {
  // The zero rect matters: when the frame cannot be read it stays empty, and the next check ends
  // the call without drawing.
  Rect frame{};
  pigutl_get_frame_rect(list, file, &frame);
  if (frame.right <= 0 || frame.bottom <= 0 || !has_area(source) || !has_area(destination)) return PIG_OK;
  PigOffscreen buffer{};
  if (!pigutl_offscreen_create(&buffer, frame.right, frame.bottom)) return PIG_NO_MEMORY;
  const int32_t result = pigutl_draw(list, file, buffer.dc, 0, 0, PIGUTL_EXPR_CLEARED, nullptr);
  // The list is drawn unshifted, so source can be used on the buffer directly in the list's own
  // coordinates. Note the order: this function takes the destination first, the stretch takes the
  // source first.
  if (result == PIG_OK) pigutl_offscreen_stretch(&buffer, dc, source, destination);
  pigutl_offscreen_destroy(&buffer);
  return result;
}

// The buffer is cleared first and filled only on success, so destroying it after a failure does
// nothing. An empty size counts as a failure.
GdiId pigutl_offscreen_create(PigOffscreen* buffer, int32_t width, int32_t height) {
  *buffer = PigOffscreen{};
  const GdiId screen = pdc_get_screen();
  const GdiId dc = pdc_create_memory(screen);
  if (!dc) return 0;
  const GdiId bitmap = width > 0 && height > 0 ? pbmp_create_compatible(screen, width, height) : 0;
  if (!bitmap) {
    pdc_delete(dc);
    return 0;
  }
  buffer->dc = dc;
  buffer->bitmap = bitmap;
  buffer->old_bitmap = pdc_select_bitmap(dc, bitmap);
  pblt_patblt(dc, 0, 0, width, height, PBLT_WHITENESS);
  return dc;
}

// Deselects the bitmap, then deletes the context and the bitmap, in that order because a selected
// bitmap cannot be deleted. Zeroing the buffer makes a second call harmless.
void pigutl_offscreen_destroy(PigOffscreen* buffer) {
  if (buffer->dc) {
    pdc_select_bitmap(buffer->dc, buffer->old_bitmap);
    pdc_delete(buffer->dc);
  }
  if (buffer->bitmap) pgdi_delete_object(buffer->bitmap);
  *buffer = PigOffscreen{};
}

void pigutl_offscreen_stretch(const PigOffscreen* buffer, GdiId target, const Rect& source, const Rect& destination) {
  // The target's context belongs to the caller, so its stretch mode is changed only for this one
  // transfer and then put back. In this mode, rows and columns dropped when shrinking are not
  // blended into their neighbours.
  const int32_t old_mode = pdc_set_stretch_mode(target, PDC_COLORONCOLOR);
  pblt_stretchblt(target, destination.left, destination.top, destination.right - destination.left,
                  destination.bottom - destination.top, buffer->dc, source.left, source.top,
                  source.right - source.left, source.bottom - source.top, PBLT_SRCCOPY);
  if (old_mode) pdc_set_stretch_mode(target, old_mode);
}

void pigutl_offscreen_copy(const PigOffscreen* buffer, GdiId target, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t source_x, int32_t source_y) {
  pblt_bitblt(target, x, y, width, height, buffer->dc, source_x, source_y, PBLT_SRCCOPY);
}

PackedDib pigutl_offscreen_to_dib(const PigOffscreen* buffer, GdiId palette) {
  // Any non-zero request codes 4- and 8-bit pictures.
  return dib_from_bitmap(buffer->bitmap, 1, 0, palette);
}

void pigutl_set_mapping(GdiId dc, const Rect& device, const Rect& logical) {
  // The mode must be set first, because the extents have an effect only in a mode that allows free
  // scaling. A logical x from 100 to 300 over a device x from 0 to 400 maps 150 to (150 - 100) *
  // 400 / 200 = 100.
  pdc_set_map_mode(dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_org(dc, logical.left, logical.top);
  pdc_set_window_ext(dc, logical.right - logical.left, logical.bottom - logical.top);
  pdc_set_viewport_org(dc, device.left, device.top);
  pdc_set_viewport_ext(dc, device.right - device.left, device.bottom - device.top);
}

void pigutl_reset_mapping(GdiId dc) {
  // Text mode fixes the scale at one to one, so only the origins need to be reset.
  pdc_set_map_mode(dc, PDC_MM_TEXT);
  pdc_set_window_org(dc, 0, 0);
  pdc_set_viewport_org(dc, 0, 0);
}

// The inverse of pigutl_set_mapping: it rebuilds each rect as origin plus extent, so the two
// results can be passed back later to restore a mapping set that way.
void pigutl_get_mapping(GdiId dc, Rect* device, Rect* logical) {
  const PPoint vo = pdc_get_viewport_org(dc), ve = pdc_get_viewport_ext(dc);
  const PPoint wo = pdc_get_window_org(dc), we = pdc_get_window_ext(dc);
  *device = {vo.x, vo.y, vo.x + ve.x, vo.y + ve.y};
  *logical = {wo.x, wo.y, wo.x + we.x, wo.y + we.y};
}
