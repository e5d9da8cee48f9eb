// The current piece: the one course file that is open for authoring and
// running, world 1 of the open worlds, with its file and its user-records
// file. Opening, creating and closing pieces come with the worlds; until then
// no piece is ever open, and only the record, its test and the piece's
// display title are here.
//
// Invariant: a piece is open only while the record's file number is set and
// its opening has completed.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "engine/hooks.h"  // PieceRecord

class SpecRoot;

// The current-piece record, PieceRecord, is in engine/hooks.h.

// The program-wide current-piece record.
PieceRecord* open_current_piece();
// 1 when a file number is set and its opening completed, else 0.
int open_is_piece_open();
// The current piece's display title (truncated, always terminated):
// "[Untitled]" for a piece without a file name, else its file name.
void open_get_file_title(char* buffer, int32_t size);

// Opening and making the current piece. The questions, checks and
// conversions of opening come with the open commands; until then a piece
// file opens as it is (read-write), and a new piece is an empty untitled
// one on a temporary file.
//
// Opens the piece file as the current piece (the piece open before is
// closed without asking): 0, or the error with no current piece.
// records_spec (null: none) is its user-records file; flags are kept for
// the run that starts from it.
ErrorCode open_open_file(SpecRoot* spec, SpecRoot* records_spec, int32_t flags);
// Makes a new empty piece as the current piece in the file named
// (null: a new temporary file, the piece untitled): 0 or the error.
ErrorCode open_create_piece(SpecRoot* spec);

// Opening files that a piece names. Until the open commands exist only what
// the library table needs is here, and no question is asked.
class FileSpecList;

// Finds a file a piece refers to: as given, else under the same name in the
// folders of the SearchPath variable, then in the current piece's folder.
// The host's current folder and PATH are never searched. 0 with a new spec
// of the file found in *out; 2 when none.
int32_t open_search_file(SpecRoot* spec, SpecRoot** out);
// Opens the library file that the location list names (searched as above)
// as a library world in a free world slot (2 ... 25): 0 with the world
// number and a new spec of the file opened; else an error code.
ErrorCode open_open_library_world(FileSpecList* locations, int32_t writable, int32_t how, const char* name,
                                  int32_t* world, SpecRoot** opened);
// Creates a new empty library world in the file that spec names, in a free
// world slot: 0 with the world number, else an error code.
ErrorCode open_create_world(SpecRoot* spec, int32_t library, int32_t* world);

// The name proposed for a converted file of the type (0 piece, 1 library,
// 2 model): the file's base name, ".", and the type's extension.
void open_make_file_name(SpecRoot* spec, int32_t type, char* out, int32_t size);
