// The engine's run tasks: adding each kind, icon and parameter once,
// suspending while the run is frozen, the dispatcher and its kind routines,
// and module 3's lifecycle: the saved record (one 40-byte entry per task),
// tasks restored suspended from it, and records that are refused whole.
#include "engine/extask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/mgroup.h"
#include "core/rmtest_util.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "graphics/sim.h"
#include "platform/pclock.h"
#include "platform/pmem.h"

namespace {

// One call made by the dispatcher, kept so that a test can compare a whole pass with the calls it
// expects, in order and with their arguments.
struct ExtaskTestCall {
  int32_t kind;
  NodeId icon;
  int32_t parameter;
  bool operator==(const ExtaskTestCall&) const = default;
};

std::vector<ExtaskTestCall> g_extask_test_calls;
// What the recording routines answer: 1 keeps a task, 0 finishes it. It is a global that SetUp
// does not reset, so a test that changes it puts 1 back before it ends.
int32_t g_extask_test_answer = 1;

// A kind routine is passed only the icon and parameter, so the kind is baked in as a template
// argument. Each instance is a separate function, and the recorded call shows which one was
// reached.
template <int32_t Kind>
int32_t extask_test_kind(NodeId icon, int32_t parameter) {
  g_extask_test_calls.push_back({Kind, icon, parameter});
  return g_extask_test_answer;
}

// Installed as the window hook to make a presentation window seem to exist; a null hook stands for
// no window.
WindowId extask_test_window() { return 77; }

using ExtaskTestCalls = std::vector<ExtaskTestCall>;

class ExtaskTest : public rmtest::StoreTest {
 protected:
  // The clock is stopped first, so due times move only when a test calls pclock_advance.
  // EXTASK_MOTION gets no recording routine here, which the test of kinds without a routine relies
  // on.
  void SetUp() override {
    StoreTest::SetUp();
    pclock_freeze(1000);
    task_init();
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    extask_set_kind_routine(EXTASK_TRIGGERS, extask_test_kind<EXTASK_TRIGGERS>);
    extask_set_kind_routine(EXTASK_VIDEO, extask_test_kind<EXTASK_VIDEO>);
    extask_set_kind_routine(EXTASK_FLUSH_RECORDS, extask_test_kind<EXTASK_FLUSH_RECORDS>);
    extask_set_kind_routine(EXTASK_CONDITIONAL, extask_test_kind<EXTASK_CONDITIONAL>);
    exkernel_set_frozen(0);
  }
  void TearDown() override {
    // The hook is global and would otherwise leave the next test with a window. The rest undoes
    // SetUp in reverse, with the base class last.
    sim_set_window_hook(nullptr);
    exrec_close();
    task_free();
    pclock_unfreeze();
    StoreTest::TearDown();
  }
  // Runs the due engine tasks once and returns just the calls of this pass. The result is a copy,
  // so a later pass can clear the global list without changing it.
  static ExtaskTestCalls pass() {
    g_extask_test_calls.clear();
    task_run_due(TASK_ENGINE);
    return g_extask_test_calls;
  }
  // Sends one message with every other field zero and returns the module's answer. For EX_MSG_SAVE
  // the module writes its record number into the block.
  static int32_t send(uint32_t type, uint8_t* block = nullptr, int16_t length = 0) {
    EngineMessage message{};
    message.type = type;
    message.state = block;
    message.state_length = length;
    return extask_module_proc(&message);
  }
  // Init: the record number in the 2-byte block.
  static int16_t init(uint8_t block[2]) {
    // Builds its own message rather than using send, because it must set first_init and read back
    // state_length, which starts at 0 and has to come back as 2.
    EngineMessage message{};
    message.type = EX_MSG_INIT;
    message.state = block;
    message.first_init = 1;
    EXPECT_EQ(extask_module_proc(&message), 0);
    EXPECT_EQ(message.state_length, 2);
    // The low byte comes first: {0x02, 0x00} gives record 2.
    return static_cast<int16_t>(block[0] | block[1] << 8);
  }
  // The entries of a PropList record: tag and 40-byte task.
  static std::vector<std::pair<uint16_t, EngineTask>> stored(int32_t record) {
    std::vector<std::pair<uint16_t, EngineTask>> out;
    MemHandle block = exrec_load(record);
    // A record that cannot be loaded gives an empty list, so callers check the size before they
    // index into it.
    if (!block) return out;
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(block));
    const auto size = static_cast<uint32_t>(pmem_size(block));
    EXPECT_NE(mgroup_end(bytes, size), nullptr);
    // Entries are counted from 1, and a tag of 0 means there are no more.
    for (int32_t n = 1;; ++n) {
      const uint16_t tag = mgroup_tag_at(bytes, size, n);
      if (!tag) break;
      EngineTask task{};
      EXPECT_EQ(mgroup_value_length(bytes, size, tag), sizeof task);
      mgroup_get_value(bytes, size, tag, &task, sizeof task);
      out.push_back({tag, task});
    }
    // Pairs with the exrec_load above. The entries were copied out, so they stay valid after the
    // release.
    exrec_release(record);
    return out;
  }
  // Writes a hand-made list to the record, with tags 1, 2, 3 and so on. It returns void because
  // ASSERT macros need that, and a failed ASSERT leaves only this helper, not the test that called
  // it.
  static void write_list(int32_t record, const std::vector<std::vector<uint8_t>>& values) {
    MemHandle list = mgroup_new();
    uint16_t tag = 1;
    for (const auto& value : values) {
      ASSERT_EQ(mgroup_set_value(list, tag++, value.data(), static_cast<uint32_t>(value.size()), true), 1);
    }
    ASSERT_EQ(exrec_write(record, pmem_address(list), static_cast<int32_t>(pmem_size(list))), ERR_NONE);
    mgroup_free(list);
  }
  // Builds the 40 bytes of a stored task. Header fields not set here, such as routine and
  // next_due, stay zero.
  static std::vector<uint8_t> entry(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval = 100) {
    EngineTask task{};
    task.header.size = sizeof task;
    task.header.interval = interval;
    task.header.occasions = TASK_ENGINE;
    task.kind = kind;
    task.icon = icon;
    task.parameter = parameter;
    std::vector<uint8_t> bytes(sizeof task);
    std::memcpy(bytes.data(), &task, sizeof task);
    return bytes;
  }
};

TEST(ExtaskLayoutTest, EngineTaskIsTheStoredLittleEndianLayout) {
  EngineTask task{};
  task.header.size = 40;
  task.kind = 0x01020304;
  task.icon = 0x0A0B0C0D;
  task.parameter = -2;
  const uint8_t expected_tail[12] = {0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0xFE, 0xFF, 0xFF, 0xFF};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&task);
  EXPECT_EQ(bytes[0], 40);
  // The header takes the first 28 bytes, then kind, icon and parameter take 4 each, up to 40. The
  // parameter of -2 is stored as FE FF FF FF.
  EXPECT_EQ(std::memcmp(bytes + 28, expected_tail, sizeof expected_tail), 0);
}

TEST_F(ExtaskTest, EachKindIconAndParameterIsAddedOnce) {
  EXPECT_EQ(extask_add(EXTASK_TRIGGERS, 5, 0, 100), 1);
  // Adding a task that is already there also answers 1, so only the count shows that no second one
  // was made.
  EXPECT_EQ(extask_add(EXTASK_TRIGGERS, 5, 0, 100), 1);
  EXPECT_EQ(extask_add_once(EXTASK_TRIGGERS, 5, 0, 100), 1);
  EXPECT_EQ(task_count(), 1);
  EXPECT_EQ(extask_add(EXTASK_TRIGGERS, 5, 1, 100), 1);
  EXPECT_EQ(extask_add(EXTASK_TRIGGERS, 6, 0, 100), 1);
  EXPECT_EQ(extask_add(EXTASK_VIDEO, 5, 0, 100), 1);
  EXPECT_EQ(task_count(), 4);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, 5, 0), 1);
  EXPECT_EQ(extask_exists(EXTASK_MOTION, 5, 0), 0);
  extask_remove(EXTASK_TRIGGERS, 5, 0);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, 5, 0), 0);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, 5, 1), 1);
  EXPECT_EQ(task_count(), 3);
  // Makes the next allocation fail, so the add must answer 0; -1 switches the failures off again.
  pmem_fail_after(0);
  EXPECT_EQ(extask_add(EXTASK_MOTION, 1, 1, 100), 0);
  pmem_fail_after(-1);
}

TEST_F(ExtaskTest, OtherTasksAreNeverTakenForEngineTasks) {
  // A plain task with the same bytes after its header is not an engine task.
  EngineTask plain{};
  plain.header.size = sizeof plain;
  plain.header.occasions = TASK_ENGINE;
  task_set_routine(&plain.header, [](TimedTask*) { return 0; });
  plain.kind = EXTASK_TRIGGERS;
  plain.icon = 5;
  task_add_task(&plain.header);
  // The bytes match kind 'triggers', icon 5, parameter 0 exactly, so comparing those three fields
  // alone would find this task. It must also survive EX_MSG_FREE.
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, 5, 0), 0);
  extask_set_running(0);
  send(EX_MSG_FREE);
  EXPECT_EQ(task_count(), 1);
}

TEST_F(ExtaskTest, TasksComeDueAfterTheirIntervalAndCallTheirKind) {
  extask_add(EXTASK_TRIGGERS, 5, 7, 100);
  extask_add(EXTASK_CONDITIONAL, 9, -1, 200);
  EXPECT_EQ(pass(), ExtaskTestCalls{});
  // A task runs up to 56 before its time: with an interval of 100 it is not due at 0 but is due at
  // 44. That is also why tasks with an interval of 56 run in every pass while the clock stands
  // still.
  pclock_advance(44);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 7}}));
  pclock_advance(100);
  // Now at 144: 100 have passed since the first task ran, and the second, with an interval of 200,
  // is due from 200 - 56 = 144.
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 7}, {EXTASK_CONDITIONAL, 9, -1}}));
  // An answer of 0 finishes the task.
  g_extask_test_answer = 0;
  pclock_advance(100);
  pass();
  g_extask_test_answer = 1;
  EXPECT_EQ(task_count(), 1);
}

TEST_F(ExtaskTest, KindsWithoutARoutineFinishAndFlushRunsOnceUnlessKept) {
  extask_set_kind_routine(EXTASK_VIDEO, nullptr);
  extask_set_kind_routine(99, extask_test_kind<99>);  // no such kind: ignored
  extask_add(EXTASK_VIDEO, 1, 0, 56);
  extask_add(EXTASK_MOTION, 1, 0, 56);
  extask_add(EXTASK_FLUSH_RECORDS, 0, 0, 56);
  extask_add(EXTASK_FLUSH_RECORDS, 0, 1, 56);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_FLUSH_RECORDS, 0, 0}, {EXTASK_FLUSH_RECORDS, 0, 1}}));
  // Both kinds without a routine finished uncalled, and the flush with parameter 0 finished after
  // its run. Only the flush with parameter 1 is left.
  EXPECT_EQ(task_count(), 1);
  g_extask_test_answer = 0;  // the flush's own answer does not finish it
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_FLUSH_RECORDS, 0, 1}}));
  EXPECT_EQ(extask_exists(EXTASK_FLUSH_RECORDS, 0, 1), 1);
  g_extask_test_answer = 1;
}

TEST_F(ExtaskTest, FrozenRunsAddSuspendedTasks) {
  exkernel_set_frozen(1);
  extask_add(EXTASK_TRIGGERS, 5, 0, 56);
  EXPECT_EQ(pass(), ExtaskTestCalls{});
  exkernel_set_frozen(0);
  // Clearing the frozen flag affects tasks added from now on. The one added while frozen stays
  // suspended until extask_set_running(1).
  extask_add(EXTASK_VIDEO, 5, 0, 56);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_VIDEO, 5, 0}}));
  extask_set_running(1);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 0}, {EXTASK_VIDEO, 5, 0}}));
  extask_set_running(0);
  EXPECT_EQ(pass(), ExtaskTestCalls{});
}

TEST_F(ExtaskTest, LifecycleMessagesSuspendAndResume) {
  extask_add(EXTASK_TRIGGERS, 5, 0, 56);
  const ExtaskTestCalls runs{{EXTASK_TRIGGERS, 5, 0}};
  struct Step {
    uint32_t message;
    int32_t frozen;
    bool window;
    bool runs;
  };
  // The same task goes through all the steps, so each starts from the state the one before left.
  // Tasks resume only when there is a window and the run is not frozen.
  const std::vector<Step> steps = {
      {EX_MSG_FREEZE, 1, true, false},       {EX_MSG_UNFREEZE, 0, false, false},  // no window: stays
      {EX_MSG_UNFREEZE, 0, true, true},      {EX_MSG_WINDOW_GONE, 0, false, false},
      {EX_MSG_WINDOW_SHOWN, 1, true, false},  // frozen: stays
      {EX_MSG_WINDOW_SHOWN, 0, true, true},  {EX_MSG_ACTIVATED, 0, true, true},
  };
  for (const Step& step : steps) {
    // Frozen state and window are set before the message is sent, because the module's reaction
    // depends on both.
    exkernel_set_frozen(step.frozen);
    sim_set_window_hook(step.window ? extask_test_window : nullptr);
    EXPECT_EQ(send(step.message), 0);
    EXPECT_EQ(pass(), step.runs ? runs : ExtaskTestCalls{}) << "after message " << step.message;
  }
}

TEST_F(ExtaskTest, SaveWritesOneEntryPerTaskAndRestoreBringsThemBackSuspended) {
  // Filled with 0xAA so that a block Init left untouched shows up: it would read as 0xAAAA, a
  // negative record number, and fail the check for at least 2.
  uint8_t block[2] = {0xAA, 0xAA};
  const int16_t record = init(block);
  EXPECT_GE(record, 2);
  extask_add(EXTASK_TRIGGERS, 5, 1, 100);
  extask_add(EXTASK_VIDEO, 6, 2, 200);
  extask_add(EXTASK_CONDITIONAL, 7, 3, 300);
  // Removing the middle task checks that the saved tags are still 1 and 2, with no gap.
  extask_remove(EXTASK_VIDEO, 6, 2);
  uint8_t saved[2] = {};
  EXPECT_EQ(send(EX_MSG_SAVE, saved, 2), 0);
  EXPECT_EQ(saved[0] | saved[1] << 8, record);
  const auto entries = stored(record);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, 1);
  EXPECT_EQ(entries[1].first, 2);
  // The unary plus passes a copy of the value. EXPECT_EQ takes its arguments by reference, which
  // cannot bind to a packed field or a bit-field.
  EXPECT_EQ(+entries[0].second.header.size, 40);
  EXPECT_EQ(+entries[0].second.header.interval, 100u);
  EXPECT_EQ(+entries[0].second.header.occasions, TASK_ENGINE);
  EXPECT_EQ(+entries[0].second.kind, EXTASK_TRIGGERS);
  EXPECT_EQ(+entries[0].second.icon, 5u);
  EXPECT_EQ(+entries[1].second.kind, EXTASK_CONDITIONAL);
  EXPECT_EQ(+entries[1].second.parameter, 3);

  // The run ends; a later one resumes from the record.
  EXPECT_EQ(send(EX_MSG_FREE), 0);
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(send(EX_MSG_RESTORE, saved, 2), 0);
  EXPECT_EQ(task_count(), 2);
  EXPECT_EQ(extask_exists(EXTASK_CONDITIONAL, 7, 3), 1);
  // No presentation window yet: they stay suspended.
  EXPECT_EQ(pass(), ExtaskTestCalls{});
  sim_set_window_hook(extask_test_window);
  EXPECT_EQ(send(EX_MSG_WINDOW_SHOWN), 0);
  // Both run without the clock having moved, although their intervals are 100 and 300: restored
  // tasks are due as soon as they resume.
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 1}, {EXTASK_CONDITIONAL, 7, 3}}));
  // They keep their intervals.
  pclock_advance(100 - 56);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 1}}));
  // Saving again writes the same record.
  uint8_t again[2] = {};
  EXPECT_EQ(send(EX_MSG_SAVE, again, 2), 0);
  EXPECT_EQ(again[0] | again[1] << 8, record);
  EXPECT_EQ(stored(record).size(), 2u);
}

TEST_F(ExtaskTest, RestoreResumesAtOnceInARunningWindow) {
  uint8_t block[2] = {};
  const int16_t record = init(block);
  write_list(record, {entry(EXTASK_TRIGGERS, 5, 0)});
  sim_set_window_hook(extask_test_window);
  exkernel_set_frozen(1);
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), 0);
  EXPECT_EQ(pass(), ExtaskTestCalls{});  // frozen
  // Clears the tasks of the first restore, so that the second one starts from none.
  send(EX_MSG_FREE);
  exkernel_set_frozen(0);
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), 0);
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 0}}));
}

TEST_F(ExtaskTest, StoredRoutinesAndFlagsAreNotTaken) {
  uint8_t block[2] = {};
  const int16_t record = init(block);
  std::vector<uint8_t> odd = entry(EXTASK_TRIGGERS, 5, 0);
  EngineTask task;
  std::memcpy(&task, odd.data(), sizeof task);
  // A stored routine value means nothing in a later run, so restore must supply its own. The other
  // fields are set to values that would stop the task from running in an engine pass if they were
  // taken over.
  task.header.routine = 0xDEADBEEF;
  task.header.suspended = 0;
  task.header.finished = 1;
  task.header.occasions = TASK_TOOLBOX;
  task.header.size = 0;
  task.header.next_due = 0x7FFFFFFF;
  std::memcpy(odd.data(), &task, sizeof task);
  write_list(record, {odd});
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), 0);
  EXPECT_EQ(task_count(), 1);
  EXPECT_EQ(pass(), ExtaskTestCalls{});  // suspended, though stored running
  extask_set_running(1);
  // It runs in an engine pass at once, so the stored finished flag, toolbox occasion and far-off
  // due time were all replaced.
  EXPECT_EQ(pass(), (ExtaskTestCalls{{EXTASK_TRIGGERS, 5, 0}}));
}

TEST_F(ExtaskTest, DamagedRecordsAreRefusedWhole) {
  const std::vector<uint8_t> good = entry(EXTASK_TRIGGERS, 5, 0);
  std::vector<uint8_t> short_entry = good;
  short_entry.pop_back();
  std::vector<uint8_t> long_entry = good;
  long_entry.push_back(0);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> values;
  };
  // Each list opens with a good entry, so a restore that added tasks while still checking would
  // leave one behind and fail the count of 0.
  const std::vector<Case> cases = {
      {"39-byte entry", {good, short_entry}},
      {"41-byte entry", {good, long_entry}},
      {"kind 6", {good, entry(6, 5, 0)}},
      {"kind -1", {good, entry(-1, 5, 0)}},
  };
  uint8_t block[2] = {};
  const int16_t record = init(block);
  for (const Case& c : cases) {
    write_list(record, c.values);
    EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(task_count(), 0) << c.name;
  }
  // A list cut short (no end tag) and bytes that are no list.
  write_list(record, {good, good});
  MemHandle loaded = exrec_load(record);
  // Copied out before the release, because the loop below overwrites this same record with
  // shortened versions.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pmem_address(loaded)),
                             static_cast<const uint8_t*>(pmem_address(loaded)) + pmem_size(loaded));
  exrec_release(record);
  // Three cuts: without the closing tag, ending inside the second entry, and a single byte, which
  // is less than one 16-bit tag.
  for (size_t cut : {bytes.size() - 2, bytes.size() - 10, size_t{1}}) {
    ASSERT_EQ(exrec_write(record, bytes.data(), static_cast<int32_t>(cut)), ERR_NONE);
    EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), ERR_FILE_DAMAGED) << cut;
    EXPECT_EQ(task_count(), 0);
  }
}

TEST_F(ExtaskTest, RestoreChecksTheBlock) {
  // Three bytes, so that the messages claiming a length of 3 still describe memory that exists.
  uint8_t block[3] = {};
  init(block);
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 1), EX_ERR_WRONG_LENGTH);
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 3), EX_ERR_WRONG_LENGTH);
  EXPECT_EQ(send(EX_MSG_SAVE, block, 3), EX_ERR_WRONG_LENGTH);
  // A record number that is not the module's own (record 1 is the modules').
  for (int16_t bad : {int16_t{1}, int16_t{0}, int16_t{-5}}) {
    // Low byte first, as the module stores it: -5 becomes FB FF.
    uint8_t wrong[2] = {static_cast<uint8_t>(bad), static_cast<uint8_t>(bad >> 8)};
    EXPECT_EQ(send(EX_MSG_RESTORE, wrong, 2), ERR_FILE_DAMAGED) << bad;
  }
}

TEST_F(ExtaskTest, ARecordNeverSavedRestoresNoTasks) {
  uint8_t block[2] = {};
  init(block);
  // Init handed out a record number but nothing was written under it. That counts as an empty
  // list, not as damage.
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), 0);
  EXPECT_EQ(task_count(), 0);
}

TEST_F(ExtaskTest, RestoreOutOfMemoryLeavesNoTaskBehind) {
  uint8_t block[2] = {};
  const int16_t record = init(block);
  write_list(record, {entry(EXTASK_TRIGGERS, 1, 0), entry(EXTASK_VIDEO, 2, 0), entry(EXTASK_MOTION, 3, 0)});
  bool failed_once = false;
  // Lets one more allocation succeed in each round, so the failure moves step by step through the
  // restore until it no longer hits anything.
  for (int32_t after = 0; after < 40; ++after) {
    pmem_fail_after(after);
    const int32_t answer = send(EX_MSG_RESTORE, block, 2);
    pmem_fail_after(-1);
    // All or nothing: a record that could not be read (the store reports
    // that itself) restores as none.
    if (answer == 0) {
      EXPECT_TRUE(task_count() == 3 || task_count() == 0) << after;
      // Empties the scheduler before the next round, which would otherwise count these tasks too.
      // After a refused restore there is nothing to clear.
      send(EX_MSG_FREE);
      task_run_all();
      continue;
    }
    EXPECT_EQ(answer, ERR_OUT_OF_MEMORY) << after;
    EXPECT_EQ(task_count(), 0) << after;
    failed_once = true;
  }
  // Without this the loop could pass even if no round had ever reached the out-of-memory answer.
  EXPECT_TRUE(failed_once);
}

TEST_F(ExtaskTest, FreeFinishesEveryTaskAndDiscardDeletesTheRecord) {
  uint8_t block[2] = {};
  const int16_t record = init(block);
  extask_add(EXTASK_TRIGGERS, 5, 0, 100);
  extask_add(EXTASK_VIDEO, 5, 0, 100);
  EXPECT_EQ(send(EX_MSG_SAVE, block, 2), 0);
  EXPECT_EQ(stored(record).size(), 2u);
  EXPECT_EQ(send(EX_MSG_FREE), 0);
  EXPECT_EQ(task_count(), 0);
  // Free ended the tasks but kept the record, so they can be restored; after Discard the record no
  // longer loads.
  EXPECT_EQ(send(EX_MSG_RESTORE, block, 2), 0);
  EXPECT_EQ(task_count(), 2);
  EXPECT_EQ(send(EX_MSG_DISCARD), 0);
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(exrec_load(record), 0u);
}

}  // namespace
