// Engine module 20: the page history, the pages of Framework icons the
// learner visited, oldest first, at most 100.
//
// A cursor marks the entry that going back starts from: recording a page
// puts it on the newest entry; each step back moves it one entry older
// without removing anything, so after going back the entries newer than the
// cursor stay until a new page is recorded behind them.
//
// Saved state (22 bytes, little-endian): entries handle (u32, 0 when
// stored), byte size (u32, always 400), count (u32), capacity (u32, always
// 100), cursor (u32), record number (i16). The entries themselves, 100
// NodeIds of 4 bytes, live in a user-records record of their own.
#pragma once

#include <cstdint>
#include <string>

#include "engine/exmod.h"
#include "script/eval.h"

using NodeId = uint32_t;

constexpr int16_t EXHIST_STATE_LENGTH = 22;
constexpr uint32_t EXHIST_CAPACITY = 100;
constexpr uint32_t EXHIST_BLOCK_BYTES = 4 * EXHIST_CAPACITY;  // 400

// The module procedure (init, restore, save, free, discard, icon notice).
int32_t exhist_module_proc(EngineMessage* message);

// Records the page as the newest entry: 1 when recorded, 0 when there is no
// run, the flag is set, or the page is the newest entry already (the cursor
// then moves to it).
int32_t exhist_add_page(NodeId page, int32_t do_not_record);
// The n-th most recent page, 1 the newest; 0 when n is 0 or beyond the
// count.
NodeId exhist_get_recent(int32_t n);
// The page before the cursor, moving the cursor back; 0 at the oldest
// entry or with an empty history.
NodeId exhist_back();
// Empties the history (count and cursor 0).
void exhist_purge();
int32_t exhist_count();

// The system functions (PageHistoryID, PageHistoryTitle, PurgePageHistory).
int32_t exhist_page_history_id(int32_t count, ScriptValue* first);
MemHandle exhist_page_history_title(int32_t count, ScriptValue* first);
int32_t exhist_purge_page_history(int32_t count, ScriptValue* first);

// An icon's short title: cut before a "--" comment, each backslash dropped
// and the character after it kept, at most 409 characters.
void exhist_short_title(NodeId icon, std::string* out);
// The short titles of the icons the routine gives for n ... m (1-based),
// each followed by a carriage return, as a new text block; positions
// without an icon or title are left out. 0 (the empty text) when n < 1,
// m < n or memory ran out.
MemHandle exhist_titles(int32_t n, int32_t m, NodeId (*icon_at)(int32_t));

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exhist_register_functions();
