// The directory of an open record store: the sorted list of 16-byte entries
// that maps each record number to its place in the file (or, for a store
// written by packaging, the fixed-index array), kept in one movable block.
//
// Invariants of a sorted directory: numbers strictly ascending as signed
// 16-bit values, none 0; entry_count entries fit the header's directory
// size, and the block is at least that size. A directory read from a file
// is checked whole before it is used: every extent lies inside the used
// area, past the header, and no two overlap.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"

// Callback of rmdir_for_each; a non-zero answer stops the walk and is
// returned.
using RmdirCallback = int32_t (*)(RecordKey key, void* context, const RecordDirEntry* entry);

// Inline, as every record lookup asks both.
inline bool rmdir_is_fixed(const RecordFileSlot* s) { return (s->header.flags & RMFMT_HEADER_FIXED_INDEX) != 0; }
// Entries of a sorted directory, or of the fixed-index array (the end entry
// included).
inline int32_t rmdir_count(const RecordFileSlot* s) {
  if (!s->directory) return 0;
  if (rmdir_is_fixed(s)) return static_cast<int32_t>(s->header.directory_size / RMFMT_ENTRY_SIZE);
  return static_cast<int32_t>(s->header.entry_count);
}
RecordDirEntry rmdir_entry_at(const RecordFileSlot* s, int32_t index);
void rmdir_set_entry_at(RecordFileSlot* s, int32_t index, const RecordDirEntry& entry);

// The block's entries in stored form, *count of them, in the block's order
// (not the stored order of a sorted directory: for walks to which the order
// does not matter).
const uint8_t* rmdir_block_entries(const RecordFileSlot* s, int32_t* count);
// Clears the flag bits in every entry.
void rmdir_clear_flags(RecordFileSlot* s, uint16_t flags);

// The index of the number in a sorted directory, or -1 - the insertion
// point.
int32_t rmdir_search(RecordFileSlot* s, uint16_t number);
// The first number from the start on that no entry uses, counting upward
// (step 1) or downward (step -1) as unsigned values; 0 when there is none
// before 0xFFFF or 1 is passed, for a fixed-index directory, or a start of 0.
uint16_t rmdir_first_free(RecordFileSlot* s, uint16_t number, int32_t step);
// Inserts a zeroed entry with the number at the insertion point, growing
// and rewriting the directory when it has no room; 5014 in a fixed-index
// directory.
ErrorCode rmdir_insert(RecordFileSlot* s, int32_t index, uint16_t number);

// 1 and the entry when the record has one (in a fixed-index directory also
// the space up to the next record in *available); 0 otherwise.
int32_t rmdir_get_entry(RecordKey key, RecordDirEntry* entry, int32_t* available);
// rmdir_get_entry of the length alone.
int32_t rmdir_get_length(RecordKey key, uint32_t* length);
// Writes number, flags, position and length of the key's entry, inserting
// it when new; 5014 for a fixed-index directory.
ErrorCode rmdir_put_entry(RecordKey key, const RecordDirEntry& entry);
void rmdir_delete(int32_t slot, RecordKey key);
// Calls back for every entry in directory order, over a snapshot (the
// callback may change the store).
int32_t rmdir_for_each(int32_t slot, RmdirCallback callback, void* context);
// Makes the directory 16 x n bytes (16 x (n + 1) with the fixed flag),
// never fewer than its entries need, and writes it at once.
ErrorCode rmdir_resize(int32_t slot, int32_t fixed, int32_t n);

// Places the directory like a record written at once (its current place
// counts as own space) with size bytes; updates the header's size and
// position.
ErrorCode rmdir_write(RecordFileSlot* s, int32_t size);
// Writes the directory as it is stored at its position (size bytes of the
// header's directory size).
ErrorCode rmdir_write_in_place(RecordFileSlot* s);
// The block has just been given a whole directory in stored order (a copy):
// puts it in the order the block keeps.
void rmdir_take_stored(RecordFileSlot* s);
// Writes the sorted directory in fixed-index form at its position.
ErrorCode rmdir_write_fixed(RecordFileSlot* s);
// Reads and checks the directory named by the header (converting a
// version-2 directory); the place it was read from is reported so that it
// is treated as occupied. The header's directory position becomes 0.
ErrorCode rmdir_read(RecordFileSlot* s, int32_t* read_position, int32_t* read_size);
