// The undo log: for the last editing step, the entries that reverse it.
// Its owner (the toolbox's editing of graphic objects) appends entries in
// groups; Undo replays the last group newest first, and whatever the replay
// appends forms the group that undoes the undo. The log does not know what
// an entry means: the owner's two routines interpret entries.
//
// Entry layout in the block, oldest first, packed without padding:
//   data (length bytes), u16 value (the owner's code), u16 length
// so the last four bytes of the used part always belong to the newest
// entry and the log is walked backwards, entry by entry, to the start of
// the block. An entry may have no data (length 0).
//
// Invariants: used never exceeds the block; a failed append leaves the
// entries as they were; a log is walked only back to its start, so an
// entry that would reach before it ends the walk.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// (value, entry data, length, argument). The data pointer is valid only
// during the call.
using UndoRoutine = void (*)(uint16_t value, const uint8_t* data, uint16_t length, int32_t argument);

struct UndoLog {
  MemHandle data = 0;     // the entries; 0 when the log is empty
  uint32_t used = 0;      // bytes of data in use
  uint32_t open = 0;      // 1 while a group is being recorded
  int32_t groups = 0;     // groups closed so far
  UndoRoutine replay = nullptr;   // for each entry when the log is undone
  UndoRoutine release = nullptr;  // for each entry when the log is thrown away
};

// True when the log holds entries.
bool undo_can_undo(const UndoLog* log);
// Appends an entry; the first append after a closed group throws that group
// away (release routine, argument 0) and starts a new one. 1, or 0 when
// memory runs out.
int32_t undo_append(UndoLog* log, uint16_t value, const void* data, uint16_t length);
void undo_close_group(UndoLog* log);
// Closes the group, then replays the log's entries newest first with the
// replay routine (argument 0) while the log itself is empty, so that the
// routine's appends form a new group; that group is closed and the old
// entries are thrown away (release routine, argument 1).
void undo_undo(UndoLog* log);
// Closes the group and throws the log away (release routine, argument 0).
void undo_discard(UndoLog* log);
// Calls the release routine for every entry, newest first, with the
// argument, then frees the block.
void undo_free(UndoLog* log, int32_t argument);
// Calls the routine for every entry, newest first.
void undo_replay(const UndoLog* log, UndoRoutine routine, int32_t argument);
