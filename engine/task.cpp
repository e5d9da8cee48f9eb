// The timed-task list: one copy of each task record, in order of creation.
#include "engine/task.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/clk.h"

namespace {

struct TaskList {
  std::vector<std::unique_ptr<uint8_t[]>> tasks;
  int32_t next_id = 1;
  uint32_t last_pass = 0;
  bool purge = false;
};

std::unique_ptr<TaskList> g_list;

TimedTask* header(const std::unique_ptr<uint8_t[]>& block) { return reinterpret_cast<TimedTask*>(block.get()); }

void purge_finished() {
  auto& tasks = g_list->tasks;
  std::erase_if(tasks, [](const std::unique_ptr<uint8_t[]>& t) { return header(t)->finished != 0; });
  g_list->purge = false;
}

}  // namespace

void task_init() { g_list = std::make_unique<TaskList>(); }

void task_free() { g_list.reset(); }

int32_t task_add_task(const TimedTask* record) {
  if (!g_list || !record || record->size < sizeof(TimedTask)) return 0;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[record->size]);
  if (!copy) return 0;
  std::memcpy(copy.get(), record, record->size);
  TimedTask* task = header(copy);
  task->id = g_list->next_id++;
  task->next_due = clk_get_milliseconds();
  task->suspended = 0;
  task->finished = 0;
  g_list->tasks.push_back(std::move(copy));
  return task->id;
}

void task_remove_task(int32_t id) {
  if (!g_list) return;
  for (const auto& t : g_list->tasks) {
    if (header(t)->id == id && !header(t)->finished) {
      header(t)->finished = 1;
      g_list->purge = true;
      return;
    }
  }
}

int32_t task_run_due(uint16_t occasions) {
  if (!g_list) return 1;
  uint32_t now = clk_get_milliseconds();
  if (now < g_list->last_pass) {
    // The clock wrapped: what waited for a time past the wrap is due now.
    for (const auto& t : g_list->tasks) {
      TimedTask* task = header(t);
      if (!task->finished && task->next_due > task->interval - TASK_EARLY_MS) task->next_due = 0;
    }
  }
  // By index: a routine may add tasks, which moves the vector's storage.
  for (size_t i = 0; i < g_list->tasks.size(); ++i) {
    TimedTask* task = header(g_list->tasks[i]);
    if (task->finished || task->suspended || !(task->occasions & occasions) || task->next_due > now) continue;
    int32_t answer = task->routine ? task->routine(task) : 1;
    task = header(g_list->tasks[i]);
    task->next_due = task->interval + now - TASK_EARLY_MS;
    if (answer == 1) {
      task->finished = 1;
      g_list->purge = true;
    }
    if (answer == 2) break;
  }
  g_list->last_pass = now;
  if (g_list->purge) purge_finished();
  return 1;
}

int32_t task_run_all() { return task_run_due(TASK_ALL); }

int32_t task_count() {
  if (!g_list) return 0;
  int32_t n = 0;
  for (const auto& t : g_list->tasks) n += header(t)->finished ? 0 : 1;
  return n;
}
