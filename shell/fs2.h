// The other-instance question and the Change Disk dialog.
//
// Before a file is opened for writing or replaced, every running instance of
// the program (this one included) is asked whether it has that file open;
// the file layer walks the instances with fs2_file_in_use. An instance that
// lives but does not answer holds the walk: the busy cursor shows while it
// is asked again, and every FS2_ASK_AUTHOR_MS the author is asked whether to
// wait longer or to open the file read-only (alert ALERT_OTHER_COPY_NOT_ANSWERING_READ_ONLY)
// or, for a write that cannot be read-only, to cancel (ALERT_OTHER_COPY_NOT_ANSWERING).
// The first button ends the wait, so that a question nobody answers never
// holds it for ever. The Change Disk dialog (template 1101) asks for the
// disk of a parked floppy file that cannot be reopened.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"
#include "resources/alertids.h"

constexpr int32_t FS2_DIALOG_CHANGE_DISK = 1101;
// Results of the Change Disk dialog: try the disk again, or give up.
constexpr int32_t FS2_CHANGE_DISK_RETRY = 0;
constexpr int32_t FS2_CHANGE_DISK_GIVE_UP = 2;

// The questions about an instance that does not answer, with the file's
// name: button 1 cancels (ALERT_OTHER_COPY_NOT_ANSWERING) or opens read-only
// (ALERT_OTHER_COPY_NOT_ANSWERING_READ_ONLY), button 2 waits.
constexpr int32_t FS2_ALERT_BUTTON_WAIT = 2;
// How long the walk waits on a silent instance before it asks the author,
// and again after each "Wait": real time, counted in the walk's stall
// slices, since the tick clock stands still in a headless run.
constexpr uint32_t FS2_ASK_AUTHOR_MS = 10000;

// The question of one walk over the instances.
struct Fs2Question {
  int32_t mode;    // 0: only a file open for writing counts; else any open
  int32_t in_use;  // set when an instance has the file open as asked
  // Whether the author may choose to open the file read-only; the file's
  // name for the question.
  int32_t may_read_only;
  const char* name;
  int32_t chose_read_only;  // set when they did
  // The silent instance being waited on (0 none), how long it has been
  // waited on since the last question (real time, in stall slices), and
  // whether the walk started the busy cursor.
  int32_t silent_pid;
  uint32_t silent_ms;
  int32_t busy;
};

// Takes one instance's answer (2 not open there, 1 open for writing, 0 open
// read-only); false, with in_use set, when the walk can stop.
bool fs2_ask_instance_cb(int32_t answer, void* question);
// The walk's stalled procedure: PINSTANCE_ASK_AGAIN until the author
// chooses; then for a read-only opening "open read-only" (only a file open
// for writing counts from then on), else "open for writing" (in use).
int32_t fs2_instance_silent_cb(int32_t pid, void* question);
// Asks every instance (mode and may_read_only as the core's
// file_in_use_elsewhere hook): 1 when one has the file open as asked,
// CORE_IN_USE_READ_ONLY_CHOSEN when the author chose to open it read-only,
// else 0.
int32_t fs2_file_in_use(const char* path, int32_t mode, int32_t may_read_only);

// The dialog procedure of the Change Disk dialog. Its parameter is a movable
// block holding the open-file entry (OpenFileEntry) of the parked file, whose
// path begins with the drive letter. The text of item 100 is the format for
// the file name and the drive letter. Cancel (or Escape) ends the dialog with
// FS2_CHANGE_DISK_GIVE_UP, any other command with FS2_CHANGE_DISK_RETRY.
int32_t fs2_change_disk_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
