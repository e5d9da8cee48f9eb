// The user-records store of a running piece: the file beside the piece that
// keeps what must survive between sessions (position, variables, scores),
// opened as record-file slot 23.
//
// Only what other code asks of it so far is here; the store itself comes
// with the presentation engine, which names its world and file through
// exrec_set_records_world. Until then no records file is set.
//
// Invariant: the file name that exrec_records_world hands out is the
// store's own holder, valid until the records world is set again.
#pragma once

#include <cstdint>

class SpecRoot;

// The world number of the current piece's user-records file, 0 when none is
// set; *spec (when given) gets the store's holder of that file's name, or
// null. Saving the piece under a new name moves the records file by
// assigning a new name to that holder.
uint16_t exrec_records_world(SpecRoot** spec);
// 1 when a records world is set but has no open record file, else 0.
int32_t exrec_records_file_missing();
// Gives the file name the extension of user-records files ("rec", string 1474).
void exrec_set_piece_file_type(SpecRoot* spec);

// Sets the records world and a copy of its file's name (world 0: none).
void exrec_set_records_world(uint16_t world, SpecRoot* spec);
