// Free holes of an open record store: gaps of the data area that no record
// and no directory uses, kept in memory (sorted by length, so that a take
// finds the smallest hole that fits) and rebuilt from the directory at open
// and after every save. The list's order is kept by ordered sets, so that
// taking and adding a hole do not walk the list.
//
// Invariants: holes never overlap; the header's free-bytes field is the sum
// of their lengths; a hole holds only space that the last saved state does
// not use, unless the slot reuses all space.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/rmhnd.h"

struct RecordHole {
  int32_t position;
  int32_t length;
};

// Takes n bytes from the first hole in list order that holds them (the
// smallest that fits while the list is sorted by length); the rest stays a
// hole. The position, or 0 when no hole fits.
int32_t rmhole_take(RecordFileSlot* s, int32_t n);
// Gives space back: merged with the holes that touch it, then inserted
// before the first hole of equal or greater length. 8 when the list cannot
// grow (the space is then lost until the next rebuild).
ErrorCode rmhole_add(RecordFileSlot* s, int32_t position, int32_t length);
// Takes hole index (in list order) out; rmhole_get reads it. Both walk the
// list up to the index unless it is sorted by position.
void rmhole_remove(RecordFileSlot* s, int32_t index);
RecordHole rmhole_get(const RecordFileSlot* s, int32_t index);
// Every hole, in list order.
std::vector<RecordHole> rmhole_list(const RecordFileSlot* s);
// Takes out the first hole in list order that reaches end; 1 and the hole,
// or 0 when none does.
int32_t rmhole_take_reaching(RecordFileSlot* s, int64_t end, RecordHole* out);
// Frees the sets (the slot closes).
void rmhole_free(RecordFileSlot* s);
// Empties the list (the free bytes become 0).
void rmhole_clear(RecordFileSlot* s);
// Replaces the list by these holes (free bytes their total); 8 when out of
// memory.
ErrorCode rmhole_set(RecordFileSlot* s, const RecordHole* holes, int32_t count);
void rmhole_sort_by_position(RecordFileSlot* s);
void rmhole_sort_by_length(RecordFileSlot* s);
