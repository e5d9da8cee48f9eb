// Display-list utilities.
#include "graphics/pigutl.h"

#include <cstdlib>
#include <span>

#include "core/ndworld.h"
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

}  // namespace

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
