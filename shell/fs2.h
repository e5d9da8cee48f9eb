// The other-instance question and the Change Disk dialog.
//
// Before a file is opened for writing or replaced, every running instance of
// the program (this one included) is asked whether it has that file open;
// the file layer walks the instances with fs2_ask_instance_cb. The Change
// Disk dialog (template 1101) asks for the disk of a parked floppy file that
// cannot be reopened.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

constexpr int32_t FS2_DIALOG_CHANGE_DISK = 1101;
// Results of the Change Disk dialog: try the disk again, or give up.
constexpr int32_t FS2_CHANGE_DISK_RETRY = 0;
constexpr int32_t FS2_CHANGE_DISK_GIVE_UP = 2;

// The question of one walk over the instances.
struct Fs2Question {
  int32_t mode;    // 0: only a file open for writing counts; else any open
  int32_t in_use;  // set when an instance has the file open as asked
};

// Takes one instance's answer (2 not open there, 1 open for writing, 0 open
// read-only); false, with in_use set, when the walk can stop.
bool fs2_ask_instance_cb(int32_t answer, void* question);

// The dialog procedure of the Change Disk dialog. Its parameter is a movable
// block holding the open-file entry (OpenFileEntry) of the parked file, whose
// path begins with the drive letter. The text of item 100 is the format for
// the file name and the drive letter. Cancel (or Escape) ends the dialog with
// FS2_CHANGE_DISK_GIVE_UP, any other command with FS2_CHANGE_DISK_RETRY.
int32_t fs2_change_disk_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
