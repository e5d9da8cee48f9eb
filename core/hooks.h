// The core floor's hook table: the notices and questions that the modules
// of core/ send to the floors above them (the graphics cache that shares
// the record store's memory budget, the records world, the Change Disk
// dialog and the question to other instances, the alert's window, the 3-D
// look and the sound that an alert stops).
//
// Worlds' tables kept by families above (titles, links, text styles,
// cursors, buttons, the upgrade, variables) are world keepers
// (core/worldkeep); the converters of stored fields whose layouts belong
// above are added by range to core/swap; the icon tree (core/ndtree), the
// plain dialogs (core/plaindlg) and the open piece (core/curpiece) are
// services installed whole by their owners.
//
// The rule: the floors above fill it at start-up (shell/hookfill_core.cpp);
// every entry starts with a harmless default (a "no shell" answer, a notice
// that does nothing), so the table is usable before start-up; tests put
// fakes in and put the real entries back with hookfill_core().
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

class SpecRoot;

// Answers of ask_change_disk (the Change Disk dialog's results).
constexpr int32_t CORE_CHANGE_DISK_RETRY = 0;
constexpr int32_t CORE_CHANGE_DISK_GIVE_UP = 2;
// The answer of file_in_use_elsewhere when the author chose to open the file
// read-only rather than wait for an instance that does not answer.
constexpr int32_t CORE_IN_USE_READ_ONLY_CHOSEN = 2;

struct CoreHooks {
  // The graphics cache, which shares the record store's memory budget.
  // Bytes the cache holds. Default: 0, no cache.
  int32_t (*cache_get_bytes)();
  // Gives back about wanted bytes; what it gave. Default: 0.
  int32_t (*cache_trim)(int32_t wanted);
  // Drops what the cache holds for a record key. Default: does nothing.
  void (*cache_remove_key)(int32_t key);
  // Empties the cache before files close. Default: 0.
  int32_t (*cache_flush)();

  // Files.
  // The records world's file name into *spec; its slot or 0. Default: 0, none.
  uint16_t (*exrec_records_world)(SpecRoot** spec);
  // Asks for the disk of a parked file (its open-file entry in the block):
  // CORE_CHANGE_DISK_RETRY or _GIVE_UP, -1 when no dialog can be shown.
  // Default: CORE_CHANGE_DISK_GIVE_UP, no one to ask.
  int32_t (*ask_change_disk)(MemHandle entry);
  // Whether another instance has a file open (mode 0: for writing only;
  // else in any way); 1 or 0. An instance that does not answer may leave
  // the choice to the author; with may_read_only, CORE_IN_USE_READ_ONLY_CHOSEN
  // when they chose to open the file read-only. Default: 0, no instance
  // asked.
  int32_t (*file_in_use_elsewhere)(const char* path, int32_t mode, int32_t may_read_only);

  // Alerts and the shell's windows.
  // The value a dialog was started with. Default: 0.
  int32_t (*wnd_get_value)(WindowId window);
  // Moves a window to x, y on the screen. Default: does nothing.
  void (*wnd_move)(WindowId window, int32_t x, int32_t y);
  // Shows (1) or hides (0) the floating windows. Default: does nothing.
  void (*windoid_show_all)(int flag);
  // Whether the 3-D control look is on; 1 or 0. Default: 0.
  int (*qzpctl3d_is_active)();
  // Stops the sound that plays (force: even a waited-for one). Default: 0.
  int32_t (*exsound_stop_sound)(int force);
};

extern CoreHooks core_hooks;

// Puts every entry back to its default.
void core_hooks_reset();
