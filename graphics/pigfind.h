// A ready-made walk over a display list: a read stream, its two drawing
// states and a callback table, opened with default states and every
// callback empty. The caller fills the table between opening and running;
// callers needing more context put the walk first in a larger record.
#pragma once

#include <cstdint>

#include "graphics/pigexec.h"

struct PigWalk {
  PigStream stream;
  PigDrawState current;
  PigDrawState pending;
  PigCallbackTable table;
};

int32_t pigfind_open_walk(PigWalk* walk, MemHandle list, int32_t file);
// Opens the stream and the states only, the table left as it is: for a
// walk run with a callback table of the caller's (pigutl_run_checked_table).
int32_t pigfind_open_stream(PigWalk* walk, MemHandle list, int32_t file);
// Interprets the list with the walk's table up to the largest opcode.
int32_t pigfind_run_walk(PigWalk* walk);
// Closes the stream. A colour table the walk loaded (pending.color_table)
// is the caller's to free.
void pigfind_close_walk(PigWalk* walk);
