// The editor's nested table lock.
#include "text/edrec.h"

// Opens and closes the record's four blocks as one group, so code under the lock can use plain
// pointers, and lets one block change size while the group is open.
void ed_lock_tables(EditRecord* record) {
  if (record->lock_depth++ > 0) return;
  record->text_address = static_cast<uint8_t*>(pmem_lock(record->text));
  record->spans = static_cast<StyleSpan*>(pmem_lock(record->style_index));
  record->lines = static_cast<LineEntry*>(pmem_lock(record->line_table));
  record->run_address = static_cast<EditRun*>(pmem_lock(record->runs));
}

void ed_unlock_tables(EditRecord* record) {
  // An unlock with no lock open is ignored, so this function cannot take the count below zero.
  if (record->lock_depth <= 0) return;
  if (--record->lock_depth > 0) return;
  pmem_unlock(record->text);
  pmem_unlock(record->style_index);
  pmem_unlock(record->line_table);
  pmem_unlock(record->runs);
  record->text_address = nullptr;
  record->spans = nullptr;
  record->lines = nullptr;
  record->run_address = nullptr;
}

bool ed_resize_table(EditRecord* record, MemHandle table, size_t bytes) {
  const bool locked = record->lock_depth > 0;
  if (locked) pmem_unlock(table);
  const bool ok = pmem_resize(table, bytes, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!locked) return ok;
  // The block is locked again even when the resize failed, because the last unlock will release it
  // once more and callers still need its address.
  void* address = pmem_lock(table);
  if (table == record->text) record->text_address = static_cast<uint8_t*>(address);
  if (table == record->style_index) record->spans = static_cast<StyleSpan*>(address);
  if (table == record->line_table) record->lines = static_cast<LineEntry*>(address);
  if (table == record->runs) record->run_address = static_cast<EditRun*>(address);
  return ok;
}
