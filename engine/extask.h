// The engine's run tasks (engine module 3): timed tasks of six kinds that
// the engine keeps going while a piece runs (trigger checks, video and
// motion steps, flushing the user records, the time-limit clock,
// conditional responses), saved with the user records.
//
// Each is a 40-byte EngineTask in the timed-task list with the engine
// occasion and the dispatcher as its routine; the dispatcher calls the
// routine that the kind's owner registered with the task's icon and
// parameter. Engine tasks run only while the run does: they are suspended
// while it is frozen or its window is gone, and finished when it is freed.
//
// Saved form: one record of the user-records store (its number is the
// module's 2-byte state block) holding a PropList with one 40-byte entry
// per engine task, tags 1, 2, 3 ... in list order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/exmod.h"
#include "engine/task.h"

using NodeId = uint32_t;

#pragma pack(push, 1)
struct EngineTask {
  TimedTask header;
  int32_t kind;       // 28: EXTASK_TRIGGERS ... EXTASK_CONDITIONAL
  NodeId icon;        // 32
  int32_t parameter;  // 36
};
#pragma pack(pop)
static_assert(sizeof(EngineTask) == 40 && offsetof(EngineTask, kind) == 28 && offsetof(EngineTask, icon) == 32 &&
                  offsetof(EngineTask, parameter) == 36,
              "stored engine task");

// Kinds.
constexpr int32_t EXTASK_TRIGGERS = 0;       // check an icon's trigger properties
constexpr int32_t EXTASK_VIDEO = 1;          // video step
constexpr int32_t EXTASK_MOTION = 2;         // motion step
constexpr int32_t EXTASK_FLUSH_RECORDS = 3;  // finished after one run unless the parameter is non-zero
constexpr int32_t EXTASK_TIME_LIMIT = 4;     // time-limit clock
constexpr int32_t EXTASK_CONDITIONAL = 5;    // conditional response
constexpr int32_t EXTASK_KIND_COUNT = 6;

// A kind's work: answers 0 when the task is finished.
using ExtaskKindRoutine = int32_t (*)(NodeId icon, int32_t parameter);
// Sets the routine of a kind 0-5 (null: none; tasks of a kind without a
// routine finish when they come due).
void extask_set_kind_routine(int32_t kind, ExtaskKindRoutine routine);

// 1 when an engine task of that kind, icon and parameter exists or was
// added, 0 when adding failed. A new task is suspended while the run is
// frozen; it first comes due after interval - 56 ms.
int32_t extask_add(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval);
int32_t extask_add_once(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval);
// Finishes every engine task of that kind, icon and parameter.
void extask_remove(int32_t kind, NodeId icon, int32_t parameter);
int32_t extask_exists(int32_t kind, NodeId icon, int32_t parameter);
// Suspends (0) or resumes (1) every engine task.
void extask_set_running(int32_t run);

// The module procedure (init, restore, save, free, free and discard,
// freeze, unfreeze, window shown, window destroyed).
int32_t extask_module_proc(EngineMessage* message);
