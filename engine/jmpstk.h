// The jump-return stack: where a piece that jumped to another with a
// return goes back to, and the resume file that keeps the stack over a
// quit.
//
// The stack is one PropList block (core/mgroup.h), and the resume file holds
// that block byte for byte:
//   tag 1        u16 depth (the number of entries)
//   tag 100 + n  entry n (1 .. depth; the top is entry depth), a PropList:
//                  tag 1  the piece to return to, a stored FileSpecList
//                  tag 2  that piece's user-records file, a stored FileSpecList
//                  tag 3  (optional) the variable list text with its NUL
//
// Invariants: the stack exists from the first push until jmpstk_free and
// belongs to no piece, so it outlives jumps. A resume file is untrusted: it
// replaces the stack (or is peeked at) only when the whole block checks
// (jmpstk_check_block). The file is written into a temporary file beside it
// that takes its place only once complete, so a crash never leaves half a
// file; a write that fails deletes the old file too, so that a later
// resume never goes back to a place older than the last quit.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

class SpecRoot;

constexpr uint16_t JMPSTK_TAG_DEPTH = 1;
constexpr uint16_t JMPSTK_TAG_ENTRY = 100;  // entry n is under 100 + n
constexpr uint16_t JMPSTK_ENTRY_PIECE = 1;
constexpr uint16_t JMPSTK_ENTRY_RECORDS = 2;
constexpr uint16_t JMPSTK_ENTRY_VARIABLES = 3;
// The longest variable list an entry gives back, its NUL included.
constexpr int32_t JMPSTK_TEXT_SIZE = 400;
// The deepest stack: entry tags stay within 16 bits.
constexpr int32_t JMPSTK_MAX_DEPTH = 0xFFFF - JMPSTK_TAG_ENTRY;

// Pushes the piece, its records file and the variable list (null: none).
// 1 on success; 0 when the entry could not be made or stored (the stack is
// then unchanged; the caller tells the learner).
int32_t jmpstk_push(SpecRoot* piece, SpecRoot* records, const char* variables);
// Takes the top entry: new file names in *piece and *records (the caller
// frees them) and its variable list into text (size bytes, cut, always
// ended; "" without one). 1 when an entry was taken; 0 with an empty stack
// or when the entry's file names cannot be made (the entry then stays).
int32_t jmpstk_pop(SpecRoot** piece, SpecRoot** records, char* text, int32_t size);
bool jmpstk_is_empty();
int32_t jmpstk_depth();
// The stack block (0 when there is none), owned by the stack.
MemHandle jmpstk_block();
// Writes the stack to the file: with no stack the file is deleted;
// otherwise the block goes whole into a temporary file beside it, which
// then replaces it. 0 or the error (then neither the temporary file nor
// the old file is left).
ErrorCode jmpstk_save_file(SpecRoot* spec);
// Reads the file; when its whole content checks, it replaces the stack.
// 1 when read; 0 for a missing, empty, short or damaged file (the stack is
// then unchanged).
int32_t jmpstk_load_file(SpecRoot* spec);
// The piece named by the top entry of the file, which is not used
// otherwise: 1 with a new file name in *piece (the caller frees it), 0 when
// there is no sound file or no entry.
int32_t jmpstk_peek_file(SpecRoot* spec, SpecRoot** piece);
// Drops the stack.
void jmpstk_free();
// 1 when the bytes are a whole stack block: a depth tag whose value is
// the number of entries, entries 101 .. 100 + depth all present, each a
// PropList with two loadable file-spec lists and, when present, a variable
// text that ends (NUL) within JMPSTK_TEXT_SIZE characters.
int32_t jmpstk_check_block(const uint8_t* data, uint32_t size);
