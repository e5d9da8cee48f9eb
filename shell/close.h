// Closing files: the question whether to save a modified file first.
//
// Only the question is here so far; Save As and the compacting save come
// with the save commands. Until then an untitled file cannot be saved from
// the question: Yes keeps it open (as a failed save would) rather than
// dropping the author's changes.
#pragma once

#include <cstdint>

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
