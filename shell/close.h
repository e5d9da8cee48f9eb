// Closing files: the question whether to save a modified file first,
// closing the current piece, and writing an open world into another file
// (save as, compacted or not).
//
// Writing into another file never harms the file already there: the new
// file is written into a temporary file of the target's folder, flushed,
// and put in the target's place in one step only when it is whole. A
// failure (or a power cut) leaves the old target as it was.
#pragma once

#include <cstdint>

#include "core/errcode.h"

class SpecRoot;

// Sub-messages of the question, by the reason the file is closing.
constexpr int32_t CLOSE_REASON_CLOSE = 1;
constexpr int32_t CLOSE_REASON_START_APPLICATION = 2;
constexpr int32_t CLOSE_REASON_RUN_FILE = 3;
constexpr int32_t CLOSE_REASON_REOPEN_READ_ONLY = 4;
constexpr int32_t CLOSE_REASON_OTHER = 5;

struct PieceRecord;

// Before a file closes: for the current piece, text edits in the maps are
// ended, display editing is suspended, the file's framework dialogs accept
// their changes and modified libraries are offered for saving. With
// save_without_asking the file is saved through Save As (compacted). Else a
// modified file that is not read-only is asked about: "Save changes to
// ..." (alert 39 with Cancel when ask is set, 85 without; the title is the
// piece's file title or the library's name, cut to 40 characters; text
// fills the reason's sub-message). Yes saves (Save As for an untitled
// file). 1 when the caller may go on (nothing to save, saved, or No); 0
// when the author cancelled or a save failed. On 1 the display editing has
// ended and, for the current piece, the user records are saved.
int32_t close_ask_save_changes(int32_t world, SpecRoot* spec, int32_t reason, const char* text, int32_t ask,
                               int32_t save_without_asking);

// Closes the current piece after the save question (reason 1, with Cancel;
// compact is passed on as saving without asking), putting the window
// metrics back: 1 when it closed (or none was open), 0 when the author
// cancelled.
int32_t close_current_piece(int32_t compact);
// Closes the current piece without asking: its windows, its run and its
// world go, and a piece that was never saved takes its files with it.
void close_piece_now();
// Closes the world of a record and its files: a world never saved has its
// file and its records file deleted. The record is cleared.
void close_piece_record(PieceRecord* record);

// Writes the open world into the target file: with compact through the
// compaction writer (progress dialog "Compacting file into ..."), else as a
// byte copy of its record store. With switch_flag the world goes on in the
// target (a compacted world is opened again from it), so that every later
// save writes there. 32 when a running instance has the target open; 0 or an
// error. A failed write leaves the target unchanged and no temporary file;
// when only the world's move fails, the target holds the whole new file and
// the world stays on its old file.
ErrorCode close_write_world_file(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact);

// A step that follows the writing of a fresh file in the same progress
// dialog, once the file is whole and closed: its status text and what it
// does (0 or an error).
struct CloseFreshStep {
  const char* status;
  ErrorCode (*run)(void* data);
  void* data;
};

// Runs the compaction writer (FLWOPT_* options: compaction, or packaging
// with FLWOPT_PACKAGE) from the world into the empty file, in the progress
// dialog with the title; the step, when given, runs as a step of its own
// after the file is written. The writer's, the file's or the step's error.
ErrorCode close_write_fresh(int32_t world, uint32_t options, SpecRoot* file, const char* title,
                            const CloseFreshStep* after);
