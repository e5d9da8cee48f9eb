// Saving an open world (the current piece or an open library): in place,
// under a new name, or compacted into a new file; the room check before a
// write; save errors shown once in an alert.
//
// A failed save leaves the world open on its old file and under its old
// name; a save under a new name never harms the file that had that name
// until the new file is whole (the shell's writing of a world file, reached
// through the hook table of piece/hooks.h).
#pragma once

#include <cstdint>

#include "core/errcode.h"

class SpecRoot;

ErrorCode save_save_world(int32_t world, int32_t after_save, int32_t skip_prepare, int32_t purge_styles,
                          int32_t flush_mode);
// 1 when saved (under the new name, or in place when the author chose the
// world's own file without compacting); 0 otherwise.
int32_t save_save_as(int32_t world, SpecRoot* spec, int32_t compact, int32_t purge_styles);
ErrorCode save_after_save(int32_t world, int32_t flag);
ErrorCode save_flush_world(int32_t world, int32_t skip_prepare, int32_t purge_styles, int32_t flush_mode);
// 0 when the named file's volume has the bytes free; else alert 34 with the
// shortfall and 1.
int32_t save_check_disk_space(int64_t needed, SpecRoot* spec);
ErrorCode save_prepare(int32_t world);
// When the library whose open file is the world has a library window:
// refreshes that window's controls and answers 1; 0 when it has none.
int32_t save_refresh_library(int32_t world);

// 1 when the current piece's volume has more than n + 10240 bytes free and
// m + 65536 bytes of memory can be had; else alert 22 and 0.
int32_t space_check_free(int64_t disk_bytes, int64_t memory_bytes);

// A copy of the file name of the last save under a new name (null before).
SpecRoot* save_last_saved_spec();
void save_forget_last_saved_spec();
