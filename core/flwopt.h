// The compaction writer: writes an open world into an empty record file as
// a fresh, dense file. Only icons reachable from icons 1, 2 and 3 are kept;
// in the current piece they get new numbers in flowline order (an
// interaction's responses right after it, the subtrees of perpetual
// responses deferred to the middle of their page or piece), every other
// file keeps its numbers. Records are laid out anew, numbered from 2 in the
// order they are written; references, back-pointers and the stored tables
// that name icons are rewritten through the map from old to new numbers.
//
// The source world is only read. The target is the world of the given
// record-file slot, which must hold an empty store; it is saved at the end
// and closed as a world (the store stays bound for the caller to close).
// Errors end the run at once: 8 out of memory, 1223 Cancel while icons are
// written or references updated, the record store's errors as they come.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"

// Option bits: 0 asks for compaction. Packaging is not built: bit 0 is
// refused with 160.
constexpr uint32_t FLWOPT_PACKAGE = 0x01;

ErrorCode flwopt_compact(uint32_t options, int32_t source, int32_t target);

// The progress dialog as the writer drives it (see shell/therm.h).
void flwopt_progress_open(const char* title);
void flwopt_progress_add(int32_t n);
void flwopt_progress_fix();
void flwopt_progress_step(const char* status);
bool flwopt_progress_cancelled();
void flwopt_progress_cancel_enable(int32_t on);
void flwopt_progress_close(bool success);
// The total and the steps taken since the dialog was opened.
int32_t flwopt_progress_total();
int32_t flwopt_progress_steps();

// The plan of the last run (kept for inspection until the next run): the
// icon count, the node capacity, each kept old index's new number (0 for
// icons not kept) and the number of node groups of the new file.
struct FlwoptPlan {
  int32_t icon_count = 0;
  int32_t capacity = 0;
  int32_t groups = 0;
  std::vector<uint16_t> new_number;  // by old index
};
const FlwoptPlan& flwopt_last_plan();

// The node capacity for an icon count: (count + 256) rounded down to a
// multiple of 256, never above the cap of 32767.
int32_t flwopt_capacity_for(int32_t icon_count);
