// Small accessors of the styled-text editor's record.
#include "text/edutil.h"

#include "text/edrec.h"
#include "text/edstyle.h"

// Each accessor locks the record by handle for the length of its call and answers 0 when the lock
// fails.
void edutil_get_selection(MemHandle editor, int32_t* start, int32_t* end) {
  EdLock record(editor);
  if (start) *start = record ? record->selection_start : 0;
  if (end) *end = record ? record->selection_end : 0;
}

int32_t edutil_get_draw_mode(MemHandle editor) {
  EdLock record(editor);
  return record ? record->draw_mode : 0;
}

int32_t edutil_span_end(MemHandle editor, int32_t position) {
  EdLock record(editor);
  if (!record) return 0;
  EdTablesLock tables(record.get());
  if (edstyle_rebuild_index(record.get())) return record->length;
  const int32_t next = edstyle_span_index_at(record.get(), position) + 1;
  // With spans starting at 0, 5 and 9, position 6 gives next 2 and so the answer 8.
  return next < record->span_count ? record->spans[next].first - 1 : record->length;
}
