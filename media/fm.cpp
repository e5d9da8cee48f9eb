/*
 * Loads a table record and the records it names into blocks owned by one FmFrameTable, and turns a
 * frame source into a stored internal movie. The loader for old bitmap movies runs the plain table
 * loader first and then checks the frame list inside record 0. When a load fails, the blocks taken
 * so far are freed and the table is left empty.
 */
#include "media/fm.h"

#include "core/record.h"
#include "graphics/color.h"

ErrorCode fm_load_frame_table(RecordKey key, FmFrameTable* table) {
  *table = FmFrameTable{};
  const int32_t size = record_get_size(key);
  // A record under 2 bytes cannot hold the count. A negative size or a pending store error answers
  // damaged, a plain short one missing.
  if (size < 2) return size < 0 || record_last_error() ? ERR_FILE_DAMAGED : ERR_MISSING_RECORD;
  table->table = record_detach(key);
  if (!table->table) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  table->table_size = static_cast<uint32_t>(size);
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(table->table));
  const uint32_t count = rmfmt_get16(bytes);
  // A count of 3 needs 2 + 6 = 8 bytes.
  if (2 + 2 * count > table->table_size || pmem_size(table->table) < table->table_size) {
    fm_free_frame_table(table);
    return ERR_FILE_DAMAGED;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t number = rmfmt_get16(static_cast<const uint8_t*>(pmem_address(table->table)) + 2 + 2 * i);
    const RecordKey at = rmfmt_key(rmfmt_key_slot(key), number);
    // Number 0 gets length 0, hence no block, and fails like an empty record.
    const int32_t length = number ? record_get_size(at) : 0;
    MemHandle block = length > 0 ? record_detach(at) : 0;
    if (!block) {
      fm_free_frame_table(table);
      return ERR_FILE_DAMAGED;
    }
    table->records.push_back(block);
    table->sizes.push_back(static_cast<uint32_t>(length));
  }
  return 0;
}

void fm_free_frame_table(FmFrameTable* table) {
  for (MemHandle block : table->records) pmem_free(block);
  if (table->table) pmem_free(table->table);
  *table = FmFrameTable{};
}

ErrorCode fm_build_movie(const Fm2Source& source, void* context, NodeId icon, Fm2Header* header) {
  Fm2Built built;
  if (fm2_build_movie(source, context, FM2_MODE_OPAQUE, 0, 0, color_get_palette(),
                      static_cast<int32_t>(color_get_palette_id()), nullptr, nullptr, &built) != 0) {
    return ERR_OUT_OF_MEMORY;
  }
  if (ErrorCode error = fm2_store_movie(icon, built, 1)) return error;
  if (header) *header = built.header;
  return 0;
}

ErrorCode fm_load_old_frames(RecordKey key, FmFrameTable* frames) {
  if (ErrorCode error = fm_load_frame_table(key, frames)) return error;
  const size_t bitmaps = frames->records.empty() ? 0 : frames->records.size() - 1;
  const uint32_t table_size = bitmaps ? frames->sizes[0] : 0;
  const auto* table = bitmaps ? static_cast<const uint8_t*>(pmem_address(frames->records[0])) : nullptr;
  uint32_t count = 0;
  bool ok = bitmaps && table_size >= FM_OLD_ENTRY_SIZE && pmem_size(frames->records[0]) >= table_size;
  if (ok) {
    count = rmfmt_get16(table + 6);
    // The count includes the header entry: 3 frames give 4, so 56 bytes.
    ok = count >= 1 && static_cast<uint64_t>(count) * FM_OLD_ENTRY_SIZE <= table_size;
  }
  for (uint32_t i = 1; ok && i < count; ++i) {
    // Since records[0] is the frame table, the 1-based bitmap number indexes records directly.
    const uint16_t number = rmfmt_get16(table + i * FM_OLD_ENTRY_SIZE + 12);
    ok = number >= 1 && number <= bitmaps;
  }
  if (!ok) {
    fm_free_old_frames(frames);
    return ERR_FILE_DAMAGED;
  }
  return 0;
}

void fm_free_old_frames(FmFrameTable* frames) { fm_free_frame_table(frames); }
