// The timed-task list: one locked memory block per task (its copy of the
// caller's record), in order of creation, with the id counter and the clock
// time of the last pass.
//
// Blocks stay locked for their whole life, so a routine's task pointer
// stays valid while it adds tasks (the list of blocks may grow and move,
// the blocks never do). Finished tasks are only purged when the outermost
// pass ends, so a routine that walks the list or runs a pass of its own
// never closes up the list under a pass that is still going.
#include "engine/task.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/clk.h"
#include "engine/extrace.h"
#include "platform/pmem.h"

namespace {

struct TaskSlot {
  TimedTask* task;  // the block's locked address
  MemHandle block;
};

struct TaskList {
  std::vector<TaskSlot> slots;
  int64_t next_id = 1;   // past INT32_MAX it wraps to 1
  bool ids_wrapped = false;  // from then on a new id skips ids in use
  uint32_t last_pass = 0;
  int32_t pass_depth = 0;  // passes running (routines may run passes)
  bool purge = false;
};

std::unique_ptr<TaskList> g_task_list;
// Changes whenever the list is made or freed, so that a pass notices a
// routine that freed the list under it.
uint32_t g_task_generation = 0;

// Routine ids are indexes + 1 into this table; it only grows.
std::vector<TaskRoutine> g_task_routines;

TaskRoutine task_routine_of(uint32_t id) {
  return id >= 1 && id <= g_task_routines.size() ? g_task_routines[id - 1] : nullptr;
}

TimedTask* task_find_live(int32_t id) {
  for (const TaskSlot& slot : g_task_list->slots) {
    if (slot.task->id == id && !slot.task->finished) return slot.task;
  }
  return nullptr;
}

int32_t task_new_id() {
  TaskList& list = *g_task_list;
  for (;;) {
    if (list.next_id > INT32_MAX) {
      list.next_id = 1;
      list.ids_wrapped = true;
    }
    const auto id = static_cast<int32_t>(list.next_id++);
    if (!list.ids_wrapped || !task_find_live(id)) return id;
  }
}

// Appends a copy of size bytes of the record; the copy's header, or null
// when memory ran out.
TimedTask* task_append_copy(const TimedTask* record, uint16_t size) {
  MemHandle block = pmem_alloc(size, PMEM_MOVABLE);
  if (!block) return nullptr;
  auto* task = static_cast<TimedTask*>(pmem_lock(block));
  std::memcpy(task, record, size);
  try {
    g_task_list->slots.push_back({task, block});
  } catch (const std::bad_alloc&) {
    pmem_free(block);
    return nullptr;
  }
  task->size = size;
  task->finished = 0;
  return task;
}

void task_free_block(const TaskSlot& slot) {
  pmem_unlock(slot.block);
  pmem_free(slot.block);
}

void task_purge_finished() {
  TaskList& list = *g_task_list;
  std::erase_if(list.slots, [](const TaskSlot& slot) {
    if (!slot.task->finished) return false;
    task_free_block(slot);
    return true;
  });
  list.purge = false;
}

void task_finish(TimedTask* task) {
  task->finished = 1;
  g_task_list->purge = true;
}

}  // namespace

uint32_t task_register_routine(TaskRoutine routine) {
  if (!routine) return 0;
  auto it = std::find(g_task_routines.begin(), g_task_routines.end(), routine);
  if (it == g_task_routines.end()) it = g_task_routines.insert(it, routine);
  return static_cast<uint32_t>(it - g_task_routines.begin()) + 1;
}

void task_set_routine(TimedTask* record, TaskRoutine routine) { record->routine = task_register_routine(routine); }

void task_init() {
  task_free();
  g_task_list = std::make_unique<TaskList>();
  g_task_list->last_pass = clk_get_milliseconds();
  ++g_task_generation;
}

void task_free() {
  if (!g_task_list) return;
  for (const TaskSlot& slot : g_task_list->slots) task_free_block(slot);
  g_task_list.reset();
  ++g_task_generation;
}

int32_t task_add_task(const TimedTask* record) {
  if (!g_task_list || !record || record->size < sizeof(TimedTask)) return 0;
  TimedTask* task = task_append_copy(record, record->size);
  if (!task) return 0;
  task->id = task_new_id();
  task->next_due = clk_get_milliseconds();
  return task->id;
}

int32_t task_add(int32_t id, const TimedTask* record, uint16_t size, TaskRoutine routine, uint32_t interval,
                 uint16_t occasions) {
  if (!g_task_list || !record || size < sizeof(TimedTask)) return 0;
  if (id > 0) task_remove_task(id);
  TimedTask* task = task_append_copy(record, size);
  if (!task) return 0;
  if (id > 0) {
    // A given id counts as taken, so the counter never hands it out again
    // while the task lives.
    g_task_list->next_id = std::max(g_task_list->next_id, int64_t{id} + 1);
    task->id = id;
  } else {
    task->id = task_new_id();
  }
  task->routine = task_register_routine(routine);
  task->interval = interval;
  task->occasions = occasions;
  task->suspended = 0;
  task->next_due = clk_get_milliseconds() + interval - TASK_EARLY_MS;
  return task->id;
}

void task_remove_task(int32_t id) {
  if (!g_task_list) return;
  if (TimedTask* task = task_find_live(id)) task_finish(task);
}

void task_restart_timer(int32_t id) {
  if (!g_task_list) return;
  if (TimedTask* task = task_find_live(id)) task->next_due = clk_get_milliseconds() + task->interval - TASK_EARLY_MS;
}

int32_t task_run_due(uint16_t occasions) {
  TaskList* list = g_task_list.get();
  if (!list) return 1;
  const uint32_t now = clk_get_milliseconds();
  if (now < list->last_pass) {
    // The clock wrapped: what waited for a time from before the wrap is due.
    for (const TaskSlot& slot : list->slots) {
      TimedTask* task = slot.task;
      if (!task->finished && int64_t{task->next_due} > int64_t{task->interval} - TASK_EARLY_MS) task->next_due = 0;
    }
  }
  const uint32_t generation = g_task_generation;
  ++list->pass_depth;
  // By index: a routine may add tasks, which moves the list of blocks.
  for (size_t i = 0; i < list->slots.size(); ++i) {
    TimedTask* task = list->slots[i].task;
    if (task->finished || task->suspended || !(task->occasions & occasions) ||
        static_cast<int32_t>(now - task->next_due) < 0) {
      continue;
    }
    int32_t answer = TASK_FINISHED;  // a task without a known routine has nothing left to do
    if (TaskRoutine routine = task_routine_of(task->routine)) {
      extrace_event("task id %d", task->id);
      answer = routine(task);
      if (g_task_generation != generation) return 1;  // the routine freed the list
    }
    task->next_due = task->interval + now - TASK_EARLY_MS;
    if (answer == TASK_FINISHED) task_finish(task);
    if (answer == TASK_END_PASS) break;
  }
  list->last_pass = now;
  if (--list->pass_depth == 0 && list->purge) task_purge_finished();
  return 1;
}

int32_t task_run_all() { return task_run_due(TASK_ALL); }

int32_t task_walk(TaskWalkRoutine routine, void* data) {
  if (!g_task_list || !routine) return 0;
  const uint32_t generation = g_task_generation;
  for (size_t i = 0; i < g_task_list->slots.size(); ++i) {
    TimedTask* task = g_task_list->slots[i].task;
    if (task->finished) continue;
    if (task->size == 0) return 0;
    const int32_t answer = routine(task, data);
    if (g_task_generation != generation) return 0;
    if (answer == TASK_FINISHED) task_finish(task);
    if (answer == TASK_END_PASS) return task->id;
  }
  return 0;
}

int32_t task_count() {
  if (!g_task_list) return 0;
  int32_t n = 0;
  for (const TaskSlot& slot : g_task_list->slots) n += slot.task->finished ? 0 : 1;
  return n;
}

bool task_is_due(uint16_t occasions) {
  TaskList* list = g_task_list.get();
  if (!list) return false;
  const uint32_t now = clk_get_milliseconds();
  for (const TaskSlot& slot : list->slots) {
    const TimedTask* task = slot.task;
    if (!task->finished && !task->suspended && (task->occasions & occasions) &&
        static_cast<int32_t>(now - task->next_due) >= 0) {
      return true;
    }
  }
  return false;
}

bool task_next_due(uint32_t* tick) {
  TaskList* list = g_task_list.get();
  if (!list) return false;
  const uint32_t now = clk_get_milliseconds();
  bool found = false;
  int32_t soonest = 0;
  for (const TaskSlot& slot : list->slots) {
    const TimedTask* task = slot.task;
    if (task->finished || task->suspended) continue;
    // Compared as a distance from now, so that a clock that wraps orders
    // them right.
    const int32_t wait = static_cast<int32_t>(task->next_due - now);
    if (!found || wait < soonest) soonest = wait;
    found = true;
  }
  if (found && tick) *tick = now + static_cast<uint32_t>(soonest);
  return found;
}
