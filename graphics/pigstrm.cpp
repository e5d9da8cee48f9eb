// Read and write streams of display lists.
#include "graphics/pigstrm.h"

#include <algorithm>
#include <cstring>
#include <span>

// Sets the default drawing state and opens, creates and closes the streams. A read stream locks an
// existing list and takes its counts and bounds from the header; closing unlocks it and hands the
// same handle back. A write stream puts a provisional header at the front of a growable buffer, so
// that elements append behind it, and closing fills that header in from what the stream gathered.
// The reader flag decides which way closing goes.
void pigstrm_init_state(PigDrawState* state) {
  *state = PigDrawState{};
  GraphicStyle& s = state->style;
  s.mode = GFXUTIL_MODE_MATTED;
  s.shape_flags = 1;
  s.fill_on = 1;
  s.fill_color = 0;
  s.fill_back_color = 0xFFFFFF;
  s.line_on = 1;
  s.pen_width = 1;
  s.pen_height = 1;
  s.line_color = 0;
  s.line_back_color = 0xFFFFFF;
}

int32_t pigstrm_open(MemHandle list, int32_t file, PigStream* stream) {
  if (!stream) return PIG_NO_STREAM;
  if (!list) return PIG_NO_LIST;
  auto* data = static_cast<uint8_t*>(pmem_lock(list));
  if (!data) return PIG_NO_LIST;
  if (!pigfmt_has_header_tags(std::span<const uint8_t>(data, pmem_size(list)))) {
    pmem_unlock(list);
    return PIG_NOT_A_LIST;
  }
  // The current and pending state pointers are not touched here: they stay as the caller set them.
  stream->reserved = 0;
  stream->reader = 1;
  stream->list = list;
  stream->data = data;
  stream->file = file;
  stream->element = nullptr;
  stream->buffer = FlexBuffer{};
  stream->header_word = 0;
  pigfmt_get_rect(data + PIGHDR_BOUNDS, &stream->bounds);
  stream->count = pigfmt_get32(data + PIGHDR_COUNT);
  stream->byte_size = pigfmt_get32(data + PIGHDR_SIZE);
  stream->index = 0;
  stream->offset = 0;
  stream->target_palette = 0;
  stream->target_palette_id = 0;
  return PIG_OK;
}

int32_t pigstrm_create(int32_t file, PigStream* stream, int32_t initial_size, int32_t step) {
  if (!stream) return PIG_NO_STREAM;
  // Saved first, because the stream is cleared as a whole below.
  PigDrawState* current = stream->current;
  PigDrawState* pending = stream->pending;
  *stream = PigStream{};
  stream->current = current;
  stream->pending = pending;
  stream->file = file;
  stream->byte_size = std::max(initial_size, PIG_HEADER_SIZE);
  if (!flexmem_init(&stream->buffer, stream->byte_size, step)) return PIG_NO_MEMORY;
  uint8_t header[PIG_HEADER_SIZE] = {};
  pigfmt_put_header_tags(header);
  if (!flexmem_append(&stream->buffer, header, PIG_HEADER_SIZE)) {
    flexmem_finish(&stream->buffer, nullptr);
    return PIG_NO_MEMORY;
  }
  // The header counts as the first element, so a list closed with nothing appended has a count of
  // 1.
  stream->count = 1;
  stream->offset = PIG_HEADER_SIZE;
  return PIG_OK;
}

MemHandle pigstrm_close(PigStream* stream, int32_t* file) {
  if (!stream) return 0;
  if (file) *file = stream->file;
  if (stream->reader) {
    if (stream->list && stream->data) pmem_unlock(stream->list);
    // With data cleared, a second close does not unlock the list again.
    stream->data = nullptr;
    return stream->list;
  }
  int32_t size = 0;
  MemHandle list = flexmem_finish(&stream->buffer, &size);
  stream->list = list;
  if (!list) return 0;
  // Until now byte_size held the starting buffer size; from here it is the finished list's length.
  stream->byte_size = size;
  PmemLock lock(list);
  uint8_t* p = lock.data();
  pigfmt_put_header_tags(p);
  pigfmt_put32(p + PIGHDR_COUNT, stream->count);
  pigfmt_put32(p + PIGHDR_SIZE, size);
  pigfmt_put32(p + PIGHDR_RESERVED, stream->header_word);
  pigfmt_put_rect(p + PIGHDR_BOUNDS, stream->bounds);
  pigfmt_put_rect(p + PIGHDR_FRAME, stream->bounds);
  return list;
}
