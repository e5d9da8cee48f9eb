// The graphics of Display and Interaction icons as the compaction writer
// sees them: what a display list and the bitmap records it names add to the
// new file.
#include <algorithm>

#include "core/flwopt.h"
#include "core/record.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"

namespace {

ErrorCode store_error() { return record_last_error() ? record_last_error() : ERR_MISSING_RECORD; }

ErrorCode error_of_walk(int32_t result) {
  if (result == PIG_OK) return 0;
  return result == PIG_NO_MEMORY ? ERR_OUT_OF_MEMORY : ERR_FILE_DAMAGED;
}

// The walk that sizes a list: the bytes and records counted so far.
struct SizeWalk {
  PigWalk walk;
  int64_t bytes;
  int32_t records;
};

SizeWalk* size_walk_of(PigStream* s) { return reinterpret_cast<SizeWalk*>(s); }

// A stored bitmap's record, when it names one that is there.
int32_t count_stored_record(PigStream* s) {
  if (s->element_length < PIGDIB_STORED_RECORD + 4) return PIG_NOT_A_LIST;
  const RecordKey key = pigdib_record_key(s->file, s->element);
  if (rmfmt_key_number(key) == 0) return PIG_OK;
  const int32_t size = record_get_size(key);
  if (size > 0) {
    SizeWalk* w = size_walk_of(s);
    w->bytes += size;
    ++w->records;
  }
  return PIG_OK;
}

}  // namespace

ErrorCode flwopt_graphics_size(int32_t world, uint16_t graphics_record, bool packaging, FlwoptGraphicsSize* out) {
  if (!out) return ERR_INVALID_ARGUMENT;
  *out = FlwoptGraphicsSize{};
  if (graphics_record == 0) return 0;
  const RecordKey key = ndworld_key(world, graphics_record);
  const int32_t list_size = record_get_size(key);
  if (list_size <= 0) return 0;
  MemHandle list = record_load(key);
  if (!list) return store_error();
  ErrorCode error = pigutl_validate(list, world) ? ERR_FILE_DAMAGED : 0;
  SizeWalk w{};
  w.bytes = list_size;
  w.records = 1;
  if (!error) {
    if (pigfind_open_walk(&w.walk, list, world) != PIG_OK) {
      error = ERR_OUT_OF_MEMORY;
    } else {
      w.walk.table.entries[pigop::kStoredBitmap] = count_stored_record;
      (void)packaging;
      error = error_of_walk(pigfind_run_walk(&w.walk));
      pigfind_close_walk(&w.walk);
      if (w.walk.pending.color_table) pmem_free(w.walk.pending.color_table);
    }
  }
  record_release(key, 0);
  if (error) return error;
  out->bytes = w.bytes;
  out->media_records = w.records;
  return 0;
}
