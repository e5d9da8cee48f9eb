// The hook table of the presentation engine and the media it plays: what
// engine/ and media/ ask of or tell the floors above them (the current
// piece and the shell's handling of a window's messages).
//
// The rule: the floors above fill it at start-up (shell/hookfill_engine.cpp);
// every entry starts with a harmless default written in engine/hooks.cpp, so
// that the table is usable before start-up; tests put fakes in and put the
// real entries back with hookfill_engine().
//
// The current-piece record, which the engine reads and the floors above
// keep, lives here, below its users.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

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

struct EngineHooks {
  // The program-wide current-piece record. Default: a record of no piece
  // (all zero).
  PieceRecord* (*open_current_piece)();
  // 1 when a piece is open. Default: 0, no piece.
  int (*open_is_piece_open)();
  // The shell's common handling of a window's message: nonzero with the
  // answer in *result when handled. Default: 0, not handled.
  int32_t (*wnd_default_proc)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // The icon before which a flowline marker stands (marker 1: the stop
  // flag), the negated id of the last child when it stands at the end, 0
  // when not placed. Default: 0, not placed.
  int32_t (*mark_get_marker_icon)(int32_t marker);
  // Opens or activates the authoring window of the kind for the icon; 1
  // when a window was brought up. Default: 0, nothing opened.
  int32_t (*wind_a_open)(int32_t kind, uint32_t icon, int32_t position);
  // The authoring window kind that edits an icon of the type. Default: 0,
  // none.
  int32_t (*wind_a_kind_for_icon)(int32_t type);
};

extern EngineHooks engine_hooks;

// Puts every entry back to its default.
void engine_hooks_reset();
