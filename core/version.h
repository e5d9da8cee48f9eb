// File stamps and the program version: the stamp handlers that the record
// store calls to find, write and check the 16-byte stamp in front of a store,
// and the version word that every stamp carries.
//
// Invariant: a stamp is written only in write or create mode and only for a
// real kind (four blanks write nothing); a check never writes, except while a
// whole-file conversion has turned byte swapping on and the stamp of the
// other platform is rewritten in this platform's order.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/fs.h"

class SpecRoot;

// Handler modes.
constexpr int32_t VERSION_MODE_CHECK = 0;   // read and check the stamp
constexpr int32_t VERSION_MODE_WRITE = 1;   // write it where the store already is
constexpr int32_t VERSION_MODE_CREATE = 2;  // a new store at the file's current end

// A stamp handler: (mode, file or none, out base position = stamp position +
// 32, kind, out generation) -> ErrorCode. Without a file it only reports the
// base position and generation.
using StampHandler = ErrorCode (*)(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                   int32_t* generation);

// A kind word: four characters as they are stored, the first in the low byte.
constexpr uint32_t version_kind(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}
constexpr uint32_t VERSION_KIND_PIECE = version_kind("WCRS");
constexpr uint32_t VERSION_KIND_LIBRARY = version_kind("WLIB");
constexpr uint32_t VERSION_KIND_MODEL = version_kind("WMOD");
constexpr uint32_t VERSION_KIND_CLIPBOARD = version_kind("WCLP");
constexpr uint32_t VERSION_KIND_USER_RECORDS = version_kind("WSTU");
constexpr uint32_t VERSION_KIND_ANY = version_kind("    ");  // accept anything, write nothing

// Format generations: current files are -5 (-4 for user records); larger
// values are older, positive ones the oldest style.
constexpr int32_t VERSION_GENERATION = -5;
constexpr int32_t VERSION_GENERATION_RECORDS = -4;
constexpr int32_t VERSION_GENERATION_V30 = -4;
constexpr int32_t VERSION_GENERATION_V30_RECORDS = -3;
constexpr int32_t VERSION_GENERATION_OLD = 3;
constexpr int32_t VERSION_GENERATION_OLD_NEGATIVE = -1;

// The handler of current files (stamp at 0, or where an executable's DOS
// header says); modes 0, 1 and 2.
ErrorCode version_stamp_handler(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation);
// The same for the previous format generation.
ErrorCode version_stamp_handler_v30(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                    int32_t* generation);
// The same under the name the version-3.0 converter uses.
inline ErrorCode version_stamp_handler_alt(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                           int32_t* generation) {
  return version_stamp_handler_v30(mode, file, base, kind, generation);
}
// Reads only: stamp at 0, base 32; accepts generation 3 or -1.
ErrorCode version_stamp_handler_old(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                    int32_t* generation);

// The handler of generation 3 without an executable image: the same as
// version_stamp_handler_old.
ErrorCode version_stamp_handler_plain(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind,
                                      int32_t* generation);

// Writes (modes 1 and 2) or reads and checks (mode 0) the stamp at
// position. kind, version and generation are what is written, and receive
// what was read; expected is the generation a check accepts.
ErrorCode version_check_stamp(int32_t mode, OpenFileRef file, int32_t position, uint32_t* kind, uint32_t* version,
                              int32_t expected, int32_t* generation);
// The verdict on a stored generation: 0, 5000, 5001, 5009 or 5013.
ErrorCode version_check_range(int32_t stored, int32_t expected, int32_t program);

// The stamp position of an executable with a store appended: the u32 at
// byte 32 of a 64-byte DOS header that begins with "MZ"; 0 for other files
// and when the file cannot be read. The word is untrusted: callers check it
// against the file.
uint32_t version_exe_offset(OpenFileRef file);
uint32_t version_exe_offset(SpecRoot* spec);

// The first u32 of the version resource (type 260, id 1); read once. A
// missing resource is an internal error.
uint32_t version_get_program();
