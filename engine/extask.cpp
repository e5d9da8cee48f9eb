// The engine's run tasks (engine module 3). An engine task is told from the
// other timed tasks by its routine, the dispatcher, and its 40-byte size.
//
// A restored record is untrusted: it must be a sound PropList of 40-byte
// entries of kinds 0-5, or nothing of it is used; its routine slots, due
// times and flags are never taken over (the routine is always the
// dispatcher, the task comes back suspended and unfinished).
#include "engine/extask.h"

#include <cstring>
#include <vector>

#include "core/errcode.h"
#include "core/mgroup.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "graphics/sim.h"
#include "platform/pmem.h"

namespace {

// Record numbers the 2-byte state block can hold; record 1 is the modules'
// own record, never the tasks'.
constexpr int32_t kExtaskFirstRecord = 2;
// The state block is read back as a signed 16-bit number, so a larger one would return negative.
constexpr int32_t kExtaskLastRecord = 0x7FFF;
constexpr int16_t kExtaskStateLength = 2;
// PropList tags are 16 bits wide; the running tag is kept in 32 bits so that 0x10000 is caught
// instead of wrapping to 0.
constexpr uint32_t kExtaskLastTag = 0xFFFF;

ExtaskKindRoutine g_extask_kinds[EXTASK_KIND_COUNT] = {};
// The record that holds the saved tasks, 0 before init or restore.
int32_t g_extask_record = 0;

// Turns a kind routine's answer round for the task list: 0 (work done) becomes TASK_FINISHED,
// anything else 0, which keeps the task. The fields are copied out first, so nothing is read from
// the task after its routine has run.
int32_t extask_dispatch(TimedTask* task) {
  if (task->size < sizeof(EngineTask)) return TASK_FINISHED;
  const auto* engine = reinterpret_cast<const EngineTask*>(task);
  const int32_t kind = engine->kind;
  const NodeId icon = engine->icon;
  const int32_t parameter = engine->parameter;
  ExtaskKindRoutine routine = kind >= 0 && kind < EXTASK_KIND_COUNT ? g_extask_kinds[kind] : nullptr;
  // Here the parameter alone decides: the routine's answer is ignored, and a set parameter keeps
  // the task even with no routine registered.
  if (kind == EXTASK_FLUSH_RECORDS) {
    // One flush, or one each time it comes due while its parameter is set.
    if (routine) routine(icon, parameter);
    return parameter != 0 ? 0 : TASK_FINISHED;
  }
  if (!routine) return TASK_FINISHED;
  return routine(icon, parameter) == 0 ? TASK_FINISHED : 0;
}

// Registers the dispatcher on the first call and returns that same id from then on, so restored
// tasks and comparisons agree.
uint32_t extask_dispatcher() {
  static const uint32_t id = task_register_routine(extask_dispatch);
  return id;
}

// The size test is what makes the casts to EngineTask in the callers valid.
bool extask_is_engine_task(const TimedTask* task) {
  return task->routine == extask_dispatcher() && task->size >= sizeof(EngineTask);
}

struct ExtaskMatch {
  int32_t kind;
  NodeId icon;
  int32_t parameter;
};

bool extask_matches(const TimedTask* task, const ExtaskMatch& match) {
  if (!extask_is_engine_task(task)) return false;
  const auto* engine = reinterpret_cast<const EngineTask*>(task);
  return engine->kind == match.kind && engine->icon == match.icon && engine->parameter == match.parameter;
}

// Ends the walk at the first match; extask_exists takes the walk's non-zero answer as found.
int32_t extask_stop_at_match(TimedTask* task, void* data) {
  return extask_matches(task, *static_cast<const ExtaskMatch*>(data)) ? TASK_END_PASS : 0;
}

// Does not end the walk, so duplicates, which a restored record can hold, are finished too.
int32_t extask_finish_match(TimedTask* task, void* data) {
  return extask_matches(task, *static_cast<const ExtaskMatch*>(data)) ? TASK_FINISHED : 0;
}

int32_t extask_finish_engine_task(TimedTask* task, void*) { return extask_is_engine_task(task) ? TASK_FINISHED : 0; }

int32_t extask_set_suspended(TimedTask* task, void* data) {
  if (extask_is_engine_task(task)) task->suspended = *static_cast<const int32_t*>(data);
  return 0;
}

int32_t extask_suspend_id(TimedTask* task, void* data) {
  if (task->id != *static_cast<const int32_t*>(data)) return 0;
  task->suspended = 1;
  return TASK_END_PASS;
}

void extask_finish_all() { task_walk(extask_finish_engine_task, nullptr); }

// Engine tasks run while the run does: not frozen, with its window.
void extask_resume_if_running() {
  if (!exkernel_is_frozen() && sim_get_window() != 0) extask_set_running(1);
}

// Low byte first, as extask_restore reads it: record 0x0123 is stored as 23 01.
void extask_put_record_id(uint8_t* block) {
  block[0] = static_cast<uint8_t>(g_extask_record);
  block[1] = static_cast<uint8_t>(g_extask_record >> 8);
}

// The number is checked before anything changes. The state length is reported even without a state
// block to fill.
int32_t extask_init(EngineMessage* message) {
  const int32_t record = exrec_new_record_id();
  if (record < kExtaskFirstRecord || record > kExtaskLastRecord) return ERR_OUT_OF_MEMORY;
  g_extask_record = record;
  message->state_length = kExtaskStateLength;
  if (message->state) extask_put_record_id(message->state);
  return ERR_NONE;
}

struct ExtaskStored {
  std::vector<EngineTask> tasks;
  bool damaged = false;
};

// One bad entry marks the whole record damaged, so extask_restore adds no task from it. The length
// is checked before the copy, and the copy avoids reading a value that may be unaligned.
int32_t extask_read_entry(uint16_t, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  auto* stored = static_cast<ExtaskStored*>(context);
  EngineTask task;
  if (length != sizeof task) {
    stored->damaged = true;
    return 0;
  }
  std::memcpy(&task, value, sizeof task);
  // A kind outside the table would have no slot in g_extask_kinds.
  if (task.kind < 0 || task.kind >= EXTASK_KIND_COUNT) {
    stored->damaged = true;
    return 0;
  }
  stored->tasks.push_back(task);
  return 1;
}

// The tasks of the record, checked whole; 5000 when any of it is damaged.
int32_t extask_read_record(int32_t record, ExtaskStored* stored) {
  MemHandle block = exrec_load(record);
  if (!block) return ERR_NONE;  // nothing saved yet: a run that was never saved since its start
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(block));
  const auto size = static_cast<uint32_t>(pmem_size(block));
  // The list must end within the block before its entries may be walked.
  if (!mgroup_end(bytes, size)) {
    stored->damaged = true;
  } else {
    int32_t changed = 0;
    mgroup_enumerate(block, extask_read_entry, stored, &changed);
  }
  // The entries were copied, so the record can go in both cases.
  exrec_release(record);
  return stored->damaged ? ERR_FILE_DAMAGED : ERR_NONE;
}

// Nothing is added to the task list until the whole record has been read and checked.
int32_t extask_restore(EngineMessage* message) {
  if (message->state_length != kExtaskStateLength || !message->state) return EX_ERR_WRONG_LENGTH;
  // Bytes FF FF give -1, so the one lower bound also refuses everything above 0x7FFF.
  const auto record = static_cast<int16_t>(message->state[0] | message->state[1] << 8);
  if (record < kExtaskFirstRecord) return ERR_FILE_DAMAGED;
  // Set before the read, so a later discard message empties this record even when the read fails.
  g_extask_record = record;
  ExtaskStored stored;
  if (int32_t error = extask_read_record(record, &stored)) return error;
  std::vector<int32_t> added;
  for (const EngineTask& saved : stored.tasks) {
    EngineTask task{};
    task.header.size = sizeof task;
    task.header.routine = extask_dispatcher();
    task.header.interval = saved.header.interval;
    task.header.occasions = TASK_ENGINE;
    task.header.suspended = 1;
    task.kind = saved.kind;
    task.icon = saved.icon;
    task.parameter = saved.parameter;
    const int32_t id = task_add_task(&task.header);
    if (!id) {
      // A failed restore leaves no task of its own behind.
      for (int32_t done : added) task_remove_task(done);
      return ERR_OUT_OF_MEMORY;
    }
    added.push_back(id);
  }
  // The tasks were added suspended; if the run is frozen or has no window, a later unfreeze or
  // window-shown message starts them.
  extask_resume_if_running();
  return ERR_NONE;
}

struct ExtaskSaveList {
  MemHandle list;
  uint32_t tag;
  bool failed;
};

// Other timed tasks are passed over without using a tag: engine, other, engine gives tags 1 and 2.
int32_t extask_save_entry(TimedTask* task, void* data) {
  auto* save = static_cast<ExtaskSaveList*>(data);
  if (!extask_is_engine_task(task)) return 0;
  // sizeof(EngineTask) is stored rather than the task's own size, as extask_read_entry accepts no
  // other length.
  if (save->tag > kExtaskLastTag ||
      !mgroup_set_value(save->list, static_cast<uint16_t>(save->tag), task, sizeof(EngineTask), true)) {
    save->failed = true;
    return TASK_END_PASS;
  }
  ++save->tag;
  return 0;
}

int32_t extask_save(EngineMessage* message) {
  if (message->state_length != kExtaskStateLength || !message->state) return EX_ERR_WRONG_LENGTH;
  if (g_extask_record < kExtaskFirstRecord) {
    // Saved without an init or restore before: take the record now.
    const int32_t record = exrec_new_record_id();
    if (record < kExtaskFirstRecord || record > kExtaskLastRecord) return ERR_OUT_OF_MEMORY;
    g_extask_record = record;
  }
  extask_put_record_id(message->state);
  ExtaskSaveList save{mgroup_new(), 1, false};
  if (!save.list) return ERR_OUT_OF_MEMORY;
  task_walk(extask_save_entry, &save);
  ErrorCode error = ERR_OUT_OF_MEMORY;
  // After a failed walk nothing is written, so the record keeps its earlier content. The inner
  // block ends the lock before mgroup_free.
  if (!save.failed) {
    PmemLock lock(save.list);
    const auto* bytes = static_cast<const uint8_t*>(lock.data());
    const uint32_t size = mgroup_byte_size(bytes, static_cast<uint32_t>(pmem_size(save.list)));
    error = exrec_write(g_extask_record, bytes, static_cast<int32_t>(size));
  }
  mgroup_free(save.list);
  return error;
}

}  // namespace

void extask_set_kind_routine(int32_t kind, ExtaskKindRoutine routine) {
  if (kind >= 0 && kind < EXTASK_KIND_COUNT) g_extask_kinds[kind] = routine;
}

int32_t extask_add(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval) {
  // An equal task counts as added and keeps its old interval.
  if (extask_exists(kind, icon, parameter)) return 1;
  EngineTask record{};
  record.kind = kind;
  record.icon = icon;
  record.parameter = parameter;
  int32_t id = task_add(0, &record.header, sizeof record, extask_dispatch, interval, TASK_ENGINE);
  if (!id) return 0;
  // The new task is not suspended when added, so it is found by its id and suspended at once.
  if (exkernel_is_frozen()) task_walk(extask_suspend_id, &id);
  return 1;
}

int32_t extask_add_once(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval) {
  return extask_add(kind, icon, parameter, interval);
}

void extask_remove(int32_t kind, NodeId icon, int32_t parameter) {
  ExtaskMatch match{kind, icon, parameter};
  task_walk(extask_finish_match, &match);
}

int32_t extask_exists(int32_t kind, NodeId icon, int32_t parameter) {
  ExtaskMatch match{kind, icon, parameter};
  return task_walk(extask_stop_at_match, &match) != 0 ? 1 : 0;
}

void extask_set_running(int32_t run) {
  int32_t suspended = run ? 0 : 1;
  task_walk(extask_set_suspended, &suspended);
}

// Free leaves the saved record for a later restore; discard empties it. Both finish the tasks
// first and forget the record number, discard even when the write fails.
int32_t extask_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return extask_init(message);
    case EX_MSG_RESTORE: return extask_restore(message);
    case EX_MSG_SAVE: return extask_save(message);
    case EX_MSG_FREE:
      extask_finish_all();
      g_extask_record = 0;
      return ERR_NONE;
    case EX_MSG_DISCARD: {
      extask_finish_all();
      ErrorCode error = ERR_NONE;
      if (g_extask_record >= kExtaskFirstRecord) error = exrec_write(g_extask_record, nullptr, 0);
      g_extask_record = 0;
      return error;
    }
    case EX_MSG_FREEZE:
    case EX_MSG_WINDOW_GONE:
      extask_set_running(0);
      return ERR_NONE;
    // Each message reports one half of the running condition, so the other half is tested: here
    // the window, on window-shown the frozen state.
    case EX_MSG_UNFREEZE:
      if (sim_get_window() != 0) extask_set_running(1);
      return ERR_NONE;
    case EX_MSG_WINDOW_SHOWN:
      if (!exkernel_is_frozen()) extask_set_running(1);
      return ERR_NONE;
    default: return ERR_NONE;
  }
}
