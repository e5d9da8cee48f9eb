// The user-records store of a running piece: the file beside the piece that
// keeps what must survive between sessions (position, variables, scores),
// opened as record-file slot 23.
//
// Only the question other code asks so far is here; the store itself comes
// with the presentation engine. Until then no records file is ever open.
#pragma once

#include <cstdint>

class SpecRoot;

// The world number of the current piece's user-records file, 0 when none is
// open; *spec (when given) gets that file's spec, or null.
uint16_t exrec_records_world(SpecRoot** spec);
