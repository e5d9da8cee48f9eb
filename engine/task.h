// The timed-task list: work that must happen over time without blocking
// (animations, marquees, countdowns, the engine's run tasks), called from
// the idle step when due. The list lives from start-up to shutdown and
// serves the toolbox and page search as well as the engine.
//
// A task is a caller-filled record whose header is a TimedTask and whose
// owner data follows it; the list keeps its own copy, and the routine is
// called with that copy. Tasks stay in order of creation.
//
// The header is a fixed 28-byte little-endian layout (engine tasks are
// saved with the user records), so its routine slot holds a 32-bit routine
// id handed out by task_register_routine, never a pointer.
//
// Invariants: a finished task is never called again and is purged at the
// end of the outermost pass that sees it; routines may add and remove tasks
// while a pass runs (an added task runs in the same pass when it lands
// after the current position and is due). Due times are compared by their
// signed 32-bit difference from now, so every task keeps its pace across
// the clock's wrap at 2^32 ms as long as its interval is below 2^31 ms.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TimedTask {
  uint16_t size;       // 0: of the whole record, owner data included (28 or more)
  int32_t id;          // 2: 1, 2, 3 ... in order of creation
  uint32_t routine;    // 6: id from task_register_routine
  uint32_t interval;   // 10: milliseconds
  uint32_t next_due;   // 14: milliseconds of the clock
  uint16_t occasions;  // 18: TASK_TOOLBOX | TASK_PAGE_SEARCH | TASK_ENGINE
  int32_t suspended;   // 20: non-zero: skipped by passes
  int32_t finished;    // 24: non-zero: purged after the pass
};
#pragma pack(pop)
static_assert(sizeof(TimedTask) == 28, "stored task header");
static_assert(offsetof(TimedTask, id) == 2 && offsetof(TimedTask, routine) == 6 &&
                  offsetof(TimedTask, interval) == 10 && offsetof(TimedTask, next_due) == 14 &&
                  offsetof(TimedTask, occasions) == 18 && offsetof(TimedTask, suspended) == 20 &&
                  offsetof(TimedTask, finished) == 24,
              "stored task header offsets");

// Answers 1 when the task is finished, 2 to end the current pass, anything
// else to go on.
using TaskRoutine = int32_t (*)(TimedTask* task);
// task_walk's routine: 1 finishes the task, 2 stops the walk.
using TaskWalkRoutine = int32_t (*)(TimedTask* task, void* data);

constexpr uint16_t TASK_TOOLBOX = 1;
constexpr uint16_t TASK_PAGE_SEARCH = 2;
constexpr uint16_t TASK_ENGINE = 4;
constexpr uint16_t TASK_ALL = 0x7FFF;
// A task falls due this much before its interval ends, so that a pass that
// comes a little early does not put it off by a whole interval.
constexpr uint32_t TASK_EARLY_MS = 56;
// Routine answers.
constexpr int32_t TASK_FINISHED = 1;
constexpr int32_t TASK_END_PASS = 2;

// The owner data that follows the header of a task record.
inline uint8_t* task_data(TimedTask* task) { return reinterpret_cast<uint8_t*>(task + 1); }

// The routine's id (never 0); the same routine always gets the same id for
// the life of the process. 0 for a null routine.
uint32_t task_register_routine(TaskRoutine routine);
// Registers the routine and stores its id in the record's routine slot.
void task_set_routine(TimedTask* record, TaskRoutine routine);

// Creates the empty list (a list already there is freed first).
void task_init();
// Frees every task and the list.
void task_free();
// Adds a copy of the record (size at least 28), due at once, with a new id;
// the copy keeps the record's suspended flag and starts unfinished. The new
// id, 0 when the list is missing, the size is too small or memory ran out.
int32_t task_add_task(const TimedTask* record);
// Adds a copy of the record's size bytes with the header filled: routine,
// interval, occasions, not suspended, not finished, next due = now +
// interval - 56. An id above 0 replaces the unfinished task with that id
// (it is finished first) and is reused; otherwise a new id is taken. The
// id, or 0 as task_add_task.
int32_t task_add(int32_t id, const TimedTask* record, uint16_t size, TaskRoutine routine, uint32_t interval,
                 uint16_t occasions);
// Marks the first unfinished task with that id finished.
void task_remove_task(int32_t id);
// The task's next due time becomes now + its interval - 56.
void task_restart_timer(int32_t id);
// One pass over the tasks due for the occasion mask; answers 1.
int32_t task_run_due(uint16_t occasions);
// A pass for every occasion (while a marquee is dragged).
int32_t task_run_all();
// Calls the routine for every unfinished task in list order; 0, or the id
// of the task at which the routine answered 2. A task record of size 0 ends
// the walk at once (answer 0).
int32_t task_walk(TaskWalkRoutine routine, void* data);
// Unfinished tasks in the list.
int32_t task_count();
// Whether an unfinished task of the occasion mask that is not suspended is
// due now.
bool task_is_due(uint16_t occasions);
// The earliest due time (clock milliseconds) of the unfinished tasks that
// are not suspended; false when there is none.
bool task_next_due(uint32_t* tick);
