// The open piece as the floors below the shell see it: the program-wide
// current-piece record and whether a piece is open. The shell's opening of
// pieces owns the record and installs the service whole at start-up
// (open_install_piece_service in shell/open.cpp, called by the shell's
// start-up fill); until then no piece is open and the record is one of no
// piece (all zero).
#pragma once

#include <cstdint>

class SpecRoot;

// The current-piece record (other code uses the same record for a library
// or model being opened).
struct PieceRecord {
  SpecRoot* spec;          // the piece file
  SpecRoot* records_spec;  // its user-records file
  uint16_t file_number;    // world number: 1 for the current piece, 0 when none
  uint32_t path_code;      // drive, folder, name and extension XOR-ed into 4 bytes
  int32_t creating;        // a new piece is being made (defaults are skipped)
  int32_t converted;       // the file was converted on opening
  int32_t opened;          // opening completed
};

struct OpenPieceService {
  // The program-wide current-piece record; never null.
  PieceRecord* (*current)();
  // 1 when a piece is open, else 0.
  int (*is_open)();
};

// Puts the service in place (copied; a null entry keeps its default).
void curpiece_install(const OpenPieceService& service);
// Goes back to the defaults (and empties the record of no piece).
void curpiece_reset();
// The service in place (tests copy it, change an entry and install the copy).
const OpenPieceService& curpiece_service();

// The current-piece record; never null.
PieceRecord* curpiece_record();
// 1 when a piece is open, else 0.
int curpiece_is_open();
// The open piece's file (its SpecRoot); null when no piece is open.
SpecRoot* curpiece_spec();
// 1 when the current piece was converted from the other platform on opening.
int32_t curpiece_is_converted();
