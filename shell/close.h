// Closing files: the question whether to save a modified file first, and
// writing an open world into another file (save as, compacted or not).
//
// An untitled file cannot be saved from the question: Yes keeps it open (as
// a failed save would) rather than dropping the author's changes.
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

// For a modified world, asks "Save changes to ..." (alert 39: Yes, No,
// Cancel; name is the file's title, cut to 40 characters) and saves on Yes.
// 1 when the caller may go on (nothing to save, saved, or No); 0 when the
// author cancelled or the save failed or could not be made.
int32_t close_ask_save_changes(int32_t world, SpecRoot* spec, int32_t reason, const char* name);

// Closes the current piece after the save-changes question (reason 1,
// with Cancel; compact is passed on as saving without asking): 1 when it
// closed (or none was open), 0 when the author cancelled.
int32_t close_current_piece(int32_t compact);
// Closes the current piece without asking: its world goes, and a piece
// that was never saved takes its temporary file with it.
void close_piece_now();

// Writes the open world into the target file: with compact through the
// compaction writer (progress dialog "Compacting file into ..."), else as a
// byte copy of its record store. With switch_flag the world goes on in the
// target (a compacted world is opened again from it), so that every later
// save writes there. 32 when a running instance has the target open; 0 or an
// error. A failed write leaves the target unchanged and no temporary file;
// when only the world's move fails, the target holds the whole new file and
// the world stays on its old file.
ErrorCode close_write_world_file(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact);
