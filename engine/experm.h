// Engine module 2: the session counters and the time base of a run.
//
// The counters tell how often and how long a learner has used a piece; the
// time base is the reference that SyncWait measures from, restarted when
// the one armed time checkpoint (SyncPoint) is reached. Checkpoint kinds:
// 1 an icon's work begins, 2 it ends, 3 an interaction starts waiting.
//
// Session block (the module's saved state, 38 bytes, little-endian):
//   0  i16  sessions: 1 at the first run, +1 at every resume
//   2  u32  first date (StoredTime)
//   6  u32  previous session's date (StoredTime)
//   10 u32  this session's date (StoredTime)
//   14 u32  this session's start, clock milliseconds
//   18 u32  clock milliseconds of the last save (0 after a resume)
//   22 u32  seconds spent in earlier sessions
//   26 u32  time base, clock milliseconds
//   30 u32  armed checkpoint icon (0 none)
//   34 u32  armed checkpoint kind (0 none)
// Clock values are the engine clock's (clk_get_milliseconds), which wraps
// at 2^32: every difference of two of them is taken modulo 2^32, never by
// comparing them.
//
// Invariants: at most one checkpoint is armed. The time base is paused
// while the run is frozen (the kernel's frozen flag) and no checkpoint is
// armed; paused time does not count as elapsed. While a checkpoint is
// armed no wait is over; while the time base is paused every wait is over.
#pragma once

#include <cstdint>

#include "engine/exmod.h"

using NodeId = uint32_t;

constexpr int16_t EXPERM_STATE_LENGTH = 38;

// The module procedure: messages 1 init, 2 restore, 3 save, 6 freeze and
// 7 unfreeze; others answer 0. A restored block that is not 38 bytes long
// answers 5001.
int32_t experm_module_proc(EngineMessage* message);

// Copies the current 38-byte session block into buffer (for the system
// variables that read the counters and dates).
void experm_copy_state(uint8_t* buffer);
// Seconds of earlier sessions plus this session's so far.
uint32_t experm_total_seconds();
// Milliseconds since the time base, not counting paused time.
uint32_t experm_elapsed_ms();

// Arms the checkpoint (kind, icon), replacing any armed one.
void experm_arm_checkpoint(int32_t kind, NodeId icon);
// Reports a checkpoint: when the kind is the armed one and an icon is
// armed, and the icon is the armed icon (or the icon is 0 and the armed
// icon has the type), the time base restarts now and the checkpoint is
// disarmed.
void experm_reach_checkpoint(int32_t kind, int32_t type, NodeId icon);
// 1 while the time base is paused; 0 while a checkpoint is armed; else
// whether the elapsed milliseconds, times 0.001, reach seconds.
int32_t experm_time_reached(double seconds);
// The armed checkpoint's kind, 0 when none.
int32_t experm_armed_kind();
// Restarts the time base now and disarms any checkpoint (start of a run).
void experm_reset_time_base();

// The system variables that read the counters and dates, from the block as
// it stands: Sessions; FirstDate (short date) and StartTime (time of day)
// of the stored dates; ElapsedDays, days between the previous session's
// date and this one's (0 at the first session, which has none before it);
// TotalTime and SessionTime as "%d:%02d" hours and minutes, TotalHours
// (seconds / 3600) and SessionHours (milliseconds / 3600000) of the total
// and this session's time. 1 with *value written over for those, else 0.
struct ScriptValue;
int32_t experm_get_variable(int16_t variable, ScriptValue* value);
