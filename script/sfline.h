// The line functions of the character family: a text read as lines
// separated by a delimiter character (carriage return unless a delimiter
// argument gives another; an empty one leaves carriage return), fetched,
// deleted, replaced, inserted and counted.
//
// A line runs from its start to the next delimiter or the end of the
// text; a delimiter at the very end starts no further line. Line numbers
// are the low 16 bits of their argument, signed; LineCount counts in
// signed 16 bits. InsertLine and ReplaceLine keep the text within
// SFSTR_GROWTH_LIMIT bytes with its zero: they stop at the first insertion
// that would pass it and answer the text made so far. None changes its
// arguments or raises an error.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

MemHandle sfline_get_line(int32_t count, ScriptValue* first);
MemHandle sfline_delete_line(int32_t count, ScriptValue* first);
MemHandle sfline_replace_line(int32_t count, ScriptValue* first);
MemHandle sfline_insert_line(int32_t count, ScriptValue* first);
int32_t sfline_line_count(int32_t count, ScriptValue* first);
