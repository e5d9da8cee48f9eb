// The timed-task list: work that must happen over time without blocking
// (animations, marquees, countdowns), called from the idle step when due.
//
// A task is a caller-filled record whose header is a TimedTask and whose
// owner data follows it; the list keeps its own copy, and the routine is
// called with that copy. Tasks stay in order of creation.
//
// Invariants: a finished task is never called again and is purged at the
// end of the pass that finished it; routines may add and remove tasks while
// a pass runs (an added task runs in the same pass when it lands after the
// current position).
#pragma once

#include <cstddef>
#include <cstdint>

struct TimedTask;
// Answers 1 when the task is finished, 2 to end the current pass, anything
// else to go on.
using TaskRoutine = int32_t (*)(TimedTask* task);

constexpr uint16_t TASK_TOOLBOX = 1;
constexpr uint16_t TASK_PAGE_SEARCH = 2;
constexpr uint16_t TASK_ENGINE = 4;
constexpr uint16_t TASK_ALL = 0x7FFF;
constexpr uint32_t TASK_EARLY_MS = 56;  // tasks fall due this much before their interval ends

struct TimedTask {
  uint16_t size;  // of the whole record, owner data included
  int32_t id;
  TaskRoutine routine;
  uint32_t interval;  // milliseconds
  uint32_t next_due;  // milliseconds of the clock
  uint16_t occasions;
  int32_t suspended;
  int32_t finished;
};

// The owner data that follows the header of a task record.
inline uint8_t* task_data(TimedTask* task) { return reinterpret_cast<uint8_t*>(task + 1); }

void task_init();
void task_free();
// Adds a copy of the record (size at least sizeof(TimedTask)), due at once;
// the new id, 0 when the list is missing, the size is too small or memory
// runs out.
int32_t task_add_task(const TimedTask* record);
// Marks the first task with that id finished.
void task_remove_task(int32_t id);
// One pass over the tasks due for the occasion mask; answers 1.
int32_t task_run_due(uint16_t occasions);
int32_t task_run_all();
// Unfinished tasks in the list.
int32_t task_count();
