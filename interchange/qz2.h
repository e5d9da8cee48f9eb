// Conversion of a version-2 piece, library or model into a current world.
// The old file opens read-only in record-file slot 25 and its tree is read
// through qz2nof; the new world (whose file the caller created) receives
// the old global tables, the icon tree with the same indices, and each
// icon's old bit fields mapped onto current attributes; then it is saved.
//
// Layout choices for what the old format leaves open:
// - record 0xFFF8: field 8 is kept when the high byte of its first
//   little-endian u16 is 3;
// - record 0xFFF9: fields 1 ... 3 of exactly 8 bytes (i16 a, i16 b, u32 c)
//   become 10 bytes (i16 a, i16 2, i16 b, u32 c); other lengths stay;
// - the root's field-group record (old record 1) field 21 is four i16
//   values (left, top, right, bottom).
//
// Invariant: a conversion that fails or is cancelled leaves neither the
// old file (slot 25) nor the new world open, and the new file unsaved.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

class SpecRoot;

constexpr int32_t QZ2_SLOT = 25;
// File types.
constexpr int32_t QZ2_PIECE = 0;
constexpr int32_t QZ2_LIBRARY = 1;
constexpr int32_t QZ2_MODEL = 2;
constexpr ErrorCode QZ2_CANCELLED = 100;

struct Qz2Request {
  SpecRoot* spec = nullptr;  // the old file
  int32_t world = 0;         // the new world, open and empty
  int32_t file_type = QZ2_PIECE;
};

// Opens the old file: 0, 5009 when it is not of version 2 (nothing shown),
// or -1 after alert 15 has reported another error.
ErrorCode qz2_open_file(const Qz2Request& request, int32_t file_type);
void qz2_close_file();
// Compiles an expression text again for the icon, mending it on the way:
// a missing argument (29) gets ,"" inserted at the error position, any
// other error comments out its line with "--". A retry must fail at a new
// position (a repeated 29 is treated as any other error). 0 with the new
// block and its size; 5 when a line already commented fails (no block).
// The text receives the mended text. With asked given, the first line to
// comment out while *asked is 0 asks (once per icon: *asked becomes 1)
// whether to go on; any answer but the first gives 100.
ErrorCode qz2_recompile(NodeId icon, std::string* text, MemHandle* block, int32_t* size, int32_t* asked = nullptr);
// Converts the open old file into the request's world and saves it: 0,
// 100 cancelled, 8 out of memory, 5000 damaged, or a store error.
ErrorCode qz2_convert(int32_t file_type);
