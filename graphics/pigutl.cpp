// Display-list utilities.
#include "graphics/pigutl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/ndworld.h"
#include "core/rmlru.h"
#include "editors/ed.h"
#include "editors/edpack.h"
#include "editors/oleobj.h"
#include "graphics/cache.h"
#include "graphics/dib.h"
#include "core/record.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"

namespace {

// The header's rectangle at offset; false when the block is not a list.
bool read_header_rect(MemHandle list, int32_t offset, Rect* out) {
  if (!list || !out) return false;
  PmemLock lock(list);
  if (!lock || !pigfmt_has_header_tags(std::span<const uint8_t>(lock.data(), pmem_size(list)))) return false;
  pigfmt_get_rect(lock.data() + offset, out);
  return true;
}

int32_t check_element(PigStream* s) {
  return pigfmt_check_element(static_cast<uint16_t>(pigfmt_get16(s->element)), s->element, s->element_length);
}

int32_t delete_stored_bitmap(PigStream* s) {
  auto number = static_cast<uint16_t>(pigfmt_get32(s->element + 10));
  // A damaged list may name one of the world's own records: keep those.
  if (number != 0 && !ndworld_holds_record(s->file, number)) record_delete(rmfmt_key(s->file, number));
  return 0;
}

struct DrawContext {
  NodeId icon;
  int32_t expr_mode;
};

// A copy of the element's block (from offset 14); 0 when memory runs out.
MemHandle copy_block(PigStream* s) {
  const int32_t size = s->element_length - 14;
  MemHandle block = pmem_alloc(static_cast<size_t>(std::max(size, 1)), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  if (size > 0) std::memcpy(lock.data(), s->element + 14, static_cast<size_t>(size));
  return block;
}

int32_t draw_text(PigStream* s) {
  if (s->element_length < 14) return PIG_OK;
  PigDrawContext* c = pigdraw_context(s);
  const auto* context = static_cast<const DrawContext*>(c->context);
  MemHandle block = copy_block(s);
  if (!block) return PIG_NO_MEMORY;
  {
    PmemLock lock(block);
    EditRecord record = edpack_unpack_new(lock.data(), s->element_length - 14, ndworld_node_world(context->icon));
    if (record) {
      ed_relayout(record, c->dc);
      ed_draw(record, c->dc);
      ed_destroy(record);
    }
  }
  pmem_free(block);
  return PIG_OK;
}

int32_t draw_ole(PigStream* s) {
  if (s->element_length < 14) return PIG_OK;
  PigDrawContext* c = pigdraw_context(s);
  MemHandle block = copy_block(s);
  if (!block) return PIG_NO_MEMORY;
  {
    PmemLock lock(block);
    // An object that cannot be loaded draws nothing; the display goes on.
    if (OleObject object = oleobj_load_block(lock.data(), s->element_length - 14)) {
      Rect rect;
      pigfmt_get_rect(s->element + 6, &rect);
      oleobj_draw(object, c->dc, rect);
      oleobj_free(object);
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
  pigdraw_set_recovery_hook(nullptr);
  cache_free();
}

int32_t pigutl_recover_memory() {
  cache_drop_unusable();
  if (rmlru_evict_for_memory() > 0) return 1;
  return cache_flush();
}

int32_t pigutl_draw(MemHandle list, int32_t file, GdiId dc, int32_t picture, NodeId icon, int32_t expr_mode,
                    const Point* origin) {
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
  if (!lock || !pigfmt_has_header_tags(std::span<const uint8_t>(lock.data(), pmem_size(list)))) return;
  pigfmt_put_rect(lock.data() + PIGHDR_FRAME, rect);
}

int32_t pigutl_validate(MemHandle list, int32_t file) {
  if (!list) return PIG_NOT_A_LIST;
  {
    PmemLock lock(list);
    if (!lock || pigfmt_check_header(std::span<const uint8_t>(lock.data(), pmem_size(list)))) return PIG_NOT_A_LIST;
  }
  PigWalk walk;
  if (pigfind_open_walk(&walk, list, file)) return PIG_NOT_A_LIST;
  for (PigCallback& entry : walk.table.entries) entry = check_element;
  int32_t result = pigfind_run_walk(&walk);
  pigfind_close_walk(&walk);
  return result ? PIG_NOT_A_LIST : PIG_OK;
}

int32_t pigutl_delete_records(MemHandle list, int32_t file) {
  if (!list || file == 0 || pigutl_validate(list, file)) return 0;
  PigWalk walk;
  if (pigfind_open_walk(&walk, list, file)) return 0;
  walk.table.entries[pigop::kStoredBitmap] = delete_stored_bitmap;
  int32_t result = pigfind_run_walk(&walk);
  pigfind_close_walk(&walk);
  return result;
}

int64_t pigutl_estimate_bitmap_size(const PDibHeader& header, int32_t mode) {
  const int64_t n = dib_color_count(header);
  int64_t size = n == 2 ? 30 + 4 * n : 14 + 4 * n;
  if (header.bit_count == 8) size += n + 14;
  size += 58;
  const int64_t rows = std::abs(int64_t{header.height});
  if (mode == 0 || mode == 1) size += 40 + 8 + static_cast<int64_t>(pdib_row_stride(header.width, 1)) * rows;
  return size + 40 + dib_image_size(header);
}
