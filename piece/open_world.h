// The file side of opening a world, below the shell's opening of a piece:
// making a world's file with an empty world in it, the checks it makes and
// the settings a new piece or model starts with. The converters make their
// copies with the same calls the New File command makes a piece with.
#pragma once

#include <cstdint>

#include "core/errcode.h"

struct PieceRecord;
class SpecRoot;

// File types of open_make_file_name and open_create_file.
constexpr int32_t OPEN_TYPE_PIECE = 0;
constexpr int32_t OPEN_TYPE_LIBRARY = 1;
constexpr int32_t OPEN_TYPE_MODEL = 2;
constexpr int32_t OPEN_TYPE_PACKAGED = 4;

// The free bytes an opening for editing wants on the file's volume, and the
// memory any opening wants.
constexpr int32_t OPEN_MINIMUM_DISK = 20480;
constexpr int32_t OPEN_MINIMUM_MEMORY = 65536;

// The drive, folder, name and extension of the file XOR-ed cyclically into
// the four bytes of a word (character k into byte k mod 4); 0 without one.
uint32_t open_path_code(SpecRoot* spec);
// The record-store kind of a file type: 1 library, 2 model, else piece.
uint32_t open_get_file_signature(int32_t type);
// The free bytes of the file's volume, -1 when it cannot say.
int64_t open_free_disk(SpecRoot* spec);
// 112 when the record's volume has fewer free bytes, 8 when less than the
// minimum memory is available, else 0.
ErrorCode open_check_disk_space(PieceRecord* record, int32_t bytes);
// The record's world and its store are closed; its names stay.
void open_close_world_of(PieceRecord* record);
// Creates the record's file and an empty world in it (alert 15 on failure,
// nothing left behind): 0 or the error.
ErrorCode open_create_file(PieceRecord* record, int32_t type);
// The settings a new piece's (or model's) root starts with: the wait
// label, the default button style, menu and title bars, 640 x 480, resume.
void open_set_new_world_defaults(int32_t world);
