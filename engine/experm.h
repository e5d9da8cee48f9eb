// The run's time base for SyncPoint and SyncWait: a reference tick that a
// time checkpoint restarts, and the one checkpoint that may be armed.
//
// Checkpoint kinds: 1 an icon's work begins, 2 it ends, 3 an interaction
// starts waiting. Invariants: at most one checkpoint is armed; while one
// is armed no time counts as passed; while the run is paused (the
// kernel's frozen flag) every wait counts as over.
//
// Only the time base is here so far: the counters, session times and saved
// state of the performance module come with the rest of the engine.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// Arms the checkpoint (kind, icon), replacing any armed one.
void experm_arm_checkpoint(int32_t kind, NodeId icon);
// Reports a checkpoint: when the kind is the armed one and the icon is the
// armed icon (or the icon is 0 and the armed icon has the type), the time
// base restarts now and the checkpoint is disarmed.
void experm_reach_checkpoint(int32_t kind, int32_t type, NodeId icon);
// 1 while the run is paused; 0 while a checkpoint is armed; else whether
// the milliseconds since the reference, times 0.001, reach seconds.
int32_t experm_time_reached(double seconds);
// The armed checkpoint's kind, 0 when none.
int32_t experm_armed_kind();
// Restarts the time base now and disarms any checkpoint (start of a run).
void experm_reset_time_base();
