// The timed-task list: the stored header, routine ids, when tasks fall due
// (at once, after interval - 56, across the clock's wrap), the answers that
// finish a task or end a pass, ids given again, routines that change the
// list while a pass runs, walks, and the trace line of every run.
#include "engine/task.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/extrace.h"
#include "platform/pclock.h"
#include "platform/pmem.h"

namespace {

// A test task: the routine notes its tag and gives the programmed answer.
struct TaskTestRecord {
  TimedTask header;
  int32_t tag;
  int32_t answer;
};

std::vector<int32_t> g_task_test_ran;

int32_t task_test_note(TimedTask* task) {
  TaskTestRecord record;
  std::memcpy(&record, task, sizeof record);
  g_task_test_ran.push_back(record.tag);
  return record.answer;
}

TaskTestRecord task_test_record(int32_t tag, int32_t answer = 0, uint16_t occasions = TASK_TOOLBOX) {
  TaskTestRecord record{};
  record.header.size = sizeof record;
  task_set_routine(&record.header, task_test_note);
  record.header.occasions = occasions;
  record.tag = tag;
  record.answer = answer;
  return record;
}

// Adds with task_add (due after interval - 56).
int32_t task_test_add(int32_t tag, uint32_t interval, int32_t id = 0, int32_t answer = 0) {
  TaskTestRecord record = task_test_record(tag, answer);
  return task_add(id, &record.header, sizeof record, task_test_note, interval, TASK_TOOLBOX);
}

// Adds with task_add_task (due at once).
int32_t task_test_add_now(int32_t tag, int32_t answer = 0, uint16_t occasions = TASK_TOOLBOX) {
  TaskTestRecord record = task_test_record(tag, answer, occasions);
  return task_add_task(&record.header);
}

std::vector<int32_t> task_test_pass(uint16_t occasions = TASK_TOOLBOX) {
  g_task_test_ran.clear();
  task_run_due(occasions);
  return g_task_test_ran;
}

using TaskTags = std::vector<int32_t>;

class TaskListTest : public testing::Test {
 protected:
  void SetUp() override {
    pclock_freeze(1000);
    task_init();
  }
  void TearDown() override {
    task_free();
    pclock_unfreeze();
  }
};

TEST(TaskLayoutTest, HeaderIsTheStoredLittleEndianLayout) {
  TimedTask task{};
  task.size = 0x1C;
  task.id = 0x01020304;
  task.routine = 0x05060708;
  task.interval = 0x0A0B0C0D;
  task.next_due = 0x11121314;
  task.occasions = 0x1516;
  task.suspended = 0x21222324;
  task.finished = 0x31323334;
  const uint8_t expected[28] = {0x1C, 0x00, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05,
                                0x0D, 0x0C, 0x0B, 0x0A, 0x14, 0x13, 0x12, 0x11, 0x16, 0x15,
                                0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31};
  EXPECT_EQ(std::memcmp(&task, expected, sizeof expected), 0);
}

int32_t task_test_other(TimedTask*) { return 0; }

TEST(TaskLayoutTest, RoutineIdsAreStableAndNeverZero) {
  const uint32_t a = task_register_routine(task_test_note);
  const uint32_t b = task_register_routine(task_test_other);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(task_register_routine(task_test_note), a);
  EXPECT_EQ(task_register_routine(nullptr), 0u);
  TimedTask record{};
  task_set_routine(&record, task_test_other);
  EXPECT_EQ(+record.routine, b);
}

TEST(TaskLayoutTest, NothingIsAddedWithoutAList) {
  TaskTestRecord record = task_test_record(1);
  EXPECT_EQ(task_add_task(&record.header), 0);
  EXPECT_EQ(task_add(0, &record.header, sizeof record, task_test_note, 10, TASK_TOOLBOX), 0);
  EXPECT_EQ(task_run_all(), 1);
  EXPECT_EQ(task_walk([](TimedTask*, void*) { return 2; }, nullptr), 0);
  EXPECT_EQ(task_count(), 0);
}

TEST_F(TaskListTest, AddedTaskRunsInTheNextPassAndIdsCountUp) {
  EXPECT_EQ(task_test_add_now(1), 1);
  EXPECT_EQ(task_test_add_now(2), 2);
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 2}));
  // Run again only after interval (0) - 56 from the pass: at once.
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 2}));
}

TEST_F(TaskListTest, RecordsTooSmallOrWithoutMemoryAreRefused) {
  TaskTestRecord record = task_test_record(1);
  record.header.size = sizeof(TimedTask) - 1;
  EXPECT_EQ(task_add_task(&record.header), 0);
  EXPECT_EQ(task_add(0, &record.header, sizeof(TimedTask) - 1, task_test_note, 0, TASK_TOOLBOX), 0);
  pmem_fail_after(0);
  EXPECT_EQ(task_test_add_now(2), 0);
  pmem_fail_after(0);
  EXPECT_EQ(task_test_add(3, 100), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(task_count(), 0);
  // A record of exactly the header's size is a task.
  TimedTask bare{};
  bare.size = sizeof bare;
  bare.occasions = TASK_TOOLBOX;
  EXPECT_NE(task_add_task(&bare), 0);
}

TEST_F(TaskListTest, TaskAddFirstRunsAfterIntervalLess56) {
  task_test_add(7, 1000);
  pclock_advance(943);
  EXPECT_EQ(task_test_pass(), TaskTags{});
  pclock_advance(1);  // now + 944
  EXPECT_EQ(task_test_pass(), TaskTags{7});
  pclock_advance(943);
  EXPECT_EQ(task_test_pass(), TaskTags{});
  pclock_advance(1);
  EXPECT_EQ(task_test_pass(), TaskTags{7});
}

TEST_F(TaskListTest, TaskAddFillsTheHeader) {
  TaskTestRecord record = task_test_record(1);
  record.header.suspended = 1;
  record.header.finished = 1;
  record.header.routine = 999;
  record.header.occasions = TASK_ENGINE;
  const int32_t id = task_add(0, &record.header, sizeof record, task_test_note, 100, TASK_PAGE_SEARCH);
  struct Seen {
    TimedTask header;
    int32_t tag;
  } seen{};
  task_walk(
      [](TimedTask* task, void* data) {
        std::memcpy(data, task, sizeof(Seen));
        return 0;
      },
      &seen);
  EXPECT_EQ(+seen.header.id, id);
  EXPECT_EQ(+seen.header.size, sizeof record);
  EXPECT_EQ(+seen.header.routine, task_register_routine(task_test_note));
  EXPECT_EQ(+seen.header.interval, 100u);
  EXPECT_EQ(+seen.header.next_due, 1000u + 100u - 56u);
  EXPECT_EQ(+seen.header.occasions, TASK_PAGE_SEARCH);
  EXPECT_EQ(+seen.header.suspended, 0);
  EXPECT_EQ(+seen.header.finished, 0);
  EXPECT_EQ(seen.tag, 1);
}

TEST_F(TaskListTest, AnswersFinishTasksAndEndPasses) {
  task_test_add_now(1);
  task_test_add_now(2, TASK_FINISHED);
  task_test_add_now(3, TASK_END_PASS);
  task_test_add_now(4);
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 2, 3}));
  EXPECT_EQ(task_count(), 3);
  // 4 waited; 2 is gone; 3 ends the pass again.
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 3}));
  EXPECT_EQ(task_test_pass(TASK_ENGINE), TaskTags{});
}

TEST_F(TaskListTest, OnlyTasksOfTheOccasionsAndNotSuspendedRun) {
  task_test_add_now(1, 0, TASK_TOOLBOX);
  task_test_add_now(2, 0, TASK_PAGE_SEARCH);
  task_test_add_now(3, 0, TASK_ENGINE | TASK_TOOLBOX);
  TaskTestRecord suspended = task_test_record(4, 0, TASK_ALL);
  suspended.header.suspended = 1;
  task_add_task(&suspended.header);
  EXPECT_EQ(task_test_pass(TASK_TOOLBOX), (TaskTags{1, 3}));
  EXPECT_EQ(task_test_pass(TASK_ENGINE), TaskTags{3});
  EXPECT_EQ(task_test_pass(TASK_ALL), (TaskTags{1, 2, 3}));
  EXPECT_EQ(task_test_pass(0), TaskTags{});
}

// Due times compare by their signed difference from now: a task keeps its
// pace where the clock, or now + interval - 56, passes 2^32.
struct TaskWrapCase {
  const char* name;
  uint32_t start;     // clock when the task is added with task_add
  uint32_t interval;
  std::vector<std::pair<uint32_t, bool>> passes;  // clock of a pass, whether the task runs
};

TEST_F(TaskListTest, DueTimesAcrossTheClocksWrap) {
  const std::vector<TaskWrapCase> cases = {
      {"1 ms task across the wrap",
       0xFFFFFFC0u,
       1,
       {{0xFFFFFFD0u, true}, {0xFFFFFFF0u, true}, {0x00000005u, true}, {0x00000010u, true}, {0x00000030u, true}}},
      {"short interval near the clock's start", 0, 10, {{0, true}, {5, true}, {20, true}, {21, true}}},
      {"due time past the wrap is not due before it",
       0xFFFFFF00u,
       1000,
       {{0xFFFFFFF0u, false}, {0x00000010u, false}, {0x000002AFu, false}, {0x000002B0u, true}}},
      {"due time before the wrap runs after it", 4000000000u - 44u, 100, {{4000000000u - 44u, false}, {5, true}}},
  };
  for (const TaskWrapCase& c : cases) {
    task_init();
    pclock_freeze(c.start);
    task_run_all();  // the last pass is at the start
    task_test_add(1, c.interval);
    for (const auto& [clock, runs] : c.passes) {
      pclock_freeze(clock);
      EXPECT_EQ(task_test_pass(), runs ? TaskTags{1} : TaskTags{}) << c.name << " at " << clock;
    }
  }
}

TEST_F(TaskListTest, WrapMakesEveryTaskFromBeforeItDue) {
  // A page-search task waits while only toolbox passes run, until its due
  // time lies more than half the clock's range behind: by the difference
  // alone it would look ahead again. The wrap makes it due.
  pclock_freeze(100);
  TaskTestRecord record = task_test_record(1, 0, TASK_PAGE_SEARCH);
  task_add(0, &record.header, sizeof record, task_test_note, 1000, TASK_PAGE_SEARCH);  // due at 1044
  pclock_freeze(3000000000u);
  EXPECT_EQ(task_test_pass(TASK_TOOLBOX), TaskTags{});
  pclock_freeze(5);  // below the last pass: the clock wrapped
  EXPECT_EQ(task_test_pass(TASK_PAGE_SEARCH), TaskTags{1});
  // A task due after the wrap keeps its time: 5 + 944.
  pclock_freeze(948);
  EXPECT_EQ(task_test_pass(TASK_PAGE_SEARCH), TaskTags{});
  pclock_freeze(949);
  EXPECT_EQ(task_test_pass(TASK_PAGE_SEARCH), TaskTags{1});
}

int32_t task_test_adder(TimedTask*) {
  g_task_test_ran.push_back(100);
  task_test_add_now(101);          // lands after: runs in this pass
  task_test_add(102, 1000);        // not due before 944 ms
  return TASK_FINISHED;
}

int32_t g_task_test_victim = 0;

int32_t task_test_remover(TimedTask* task) {
  g_task_test_ran.push_back(200);
  task_remove_task(g_task_test_victim);  // a task after this one
  task_remove_task(task->id);            // and itself
  return 0;
}

TEST_F(TaskListTest, RoutinesAddAndRemoveTasksDuringAPass) {
  TimedTask adder{};
  adder.size = sizeof adder;
  adder.occasions = TASK_TOOLBOX;
  task_set_routine(&adder, task_test_adder);
  TimedTask remover = adder;
  task_set_routine(&remover, task_test_remover);
  task_test_add_now(1);
  task_add_task(&adder);
  task_add_task(&remover);
  g_task_test_victim = task_test_add_now(4);
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 100, 200, 101}));
  EXPECT_EQ(task_count(), 3);  // 1, 101, 102
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 101}));
  pclock_advance(944);
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 101, 102}));
}

TEST_F(TaskListTest, AGivenIdReplacesTheLiveTask) {
  const int32_t first = task_test_add(1, 100);
  const int32_t second = task_test_add(2, 100);
  EXPECT_EQ(task_test_add(3, 100, first), first);  // replaces 1
  EXPECT_EQ(task_count(), 2);
  pclock_advance(44);
  EXPECT_EQ(task_test_pass(), (TaskTags{2, 3}));
  // New ids go on from the counter.
  EXPECT_EQ(task_test_add_now(4), second + 1);
}

TEST_F(TaskListTest, FinishedTasksAreNeverTakenForTheirId) {
  const int32_t id = task_test_add_now(1);
  task_remove_task(id);  // finished, not yet purged
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(task_test_add(2, 0, id), id);
  EXPECT_EQ(task_count(), 1);
  task_restart_timer(id);  // acts on the live task
  task_remove_task(id);    // finishes the live task, not the finished one again
  EXPECT_EQ(task_count(), 0);
  EXPECT_EQ(task_test_pass(), TaskTags{});
}

TEST_F(TaskListTest, GivenIdsAreNotHandedOutAgainAndTheCounterWraps) {
  EXPECT_EQ(task_test_add(1, 100, 50), 50);
  EXPECT_EQ(task_test_add_now(2), 51);
  const int32_t kept = task_test_add_now(3);  // 52
  EXPECT_EQ(task_test_add(4, 100, INT32_MAX), INT32_MAX);
  // The counter passed INT32_MAX: it starts again at 1, skipping ids in use.
  EXPECT_EQ(task_test_add_now(5), 1);
  task_remove_task(1);
  EXPECT_EQ(task_test_add(6, 100, 2), 2);
  // 3 ... 49 are free; 50, 51, 52 live.
  for (int32_t expected = 3; expected <= 49; ++expected) ASSERT_EQ(task_test_add_now(7), expected);
  EXPECT_EQ(task_test_add_now(8), 53);
  EXPECT_EQ(kept, 52);
}

TEST_F(TaskListTest, RestartTimerPutsOffTheTask) {
  const int32_t id = task_test_add(1, 200);  // due at 1144
  pclock_advance(100);
  task_restart_timer(id);  // due at 1244
  pclock_advance(100);
  EXPECT_EQ(task_test_pass(), TaskTags{});
  pclock_advance(44);
  EXPECT_EQ(task_test_pass(), TaskTags{1});
  task_restart_timer(12345);  // no such task: nothing
}

TEST_F(TaskListTest, WalkVisitsLiveTasksAndStops) {
  for (int32_t tag = 1; tag <= 5; ++tag) task_test_add_now(tag);
  task_remove_task(2);
  struct Walk {
    std::vector<int32_t> seen;
  } walk;
  // 3 is finished by the walk, 4 stops it.
  EXPECT_EQ(task_walk(
                [](TimedTask* task, void* data) {
                  static_cast<Walk*>(data)->seen.push_back(+task->id);
                  return task->id == 3 ? 1 : (task->id == 4 ? 2 : 0);
                },
                &walk),
            4);
  EXPECT_EQ(walk.seen, (TaskTags{1, 3, 4}));
  EXPECT_EQ(task_count(), 3);
  EXPECT_EQ(task_test_pass(), (TaskTags{1, 4, 5}));
  // A record whose size was set to 0 ends a walk at once.
  task_walk(
      [](TimedTask* task, void*) {
        if (task->id == 4) task->size = 0;
        return 0;
      },
      nullptr);
  walk.seen.clear();
  EXPECT_EQ(task_walk(
                [](TimedTask* task, void* data) {
                  static_cast<Walk*>(data)->seen.push_back(+task->id);
                  return 0;
                },
                &walk),
            0);
  EXPECT_EQ(walk.seen, TaskTags{1});
}

int32_t task_test_inner_pass(TimedTask*) {
  g_task_test_ran.push_back(10);
  task_run_due(TASK_PAGE_SEARCH);  // finishes the page-search task before this one
  return 0;
}

TEST_F(TaskListTest, APassInsideARoutineLeavesTheOuterPassWhole) {
  task_test_add_now(1, TASK_FINISHED, TASK_PAGE_SEARCH);
  TimedTask inner{};
  inner.size = sizeof inner;
  inner.occasions = TASK_TOOLBOX;
  task_set_routine(&inner, task_test_inner_pass);
  task_add_task(&inner);
  task_test_add_now(3);
  task_test_add_now(4);
  EXPECT_EQ(task_test_pass(TASK_TOOLBOX), (TaskTags{10, 1, 3, 4}));
  EXPECT_EQ(task_count(), 3);
  EXPECT_EQ(task_test_pass(TASK_TOOLBOX | TASK_PAGE_SEARCH), (TaskTags{10, 3, 4}));
}

TEST_F(TaskListTest, TasksWithoutAKnownRoutineFinishWhenDue) {
  TimedTask bare{};
  bare.size = sizeof bare;
  bare.occasions = TASK_TOOLBOX;
  bare.routine = 0xFFFF;  // never handed out
  task_add_task(&bare);
  EXPECT_EQ(task_count(), 1);
  task_run_all();
  EXPECT_EQ(task_count(), 0);
}

TEST_F(TaskListTest, EveryRunIsTraced) {
  std::vector<std::string> lines;
  extrace_set_observer([](const char* line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); },
                       &lines);
  task_test_add_now(1);
  task_test_add_now(2, 0, TASK_ENGINE);
  task_test_add_now(3, TASK_FINISHED);
  task_run_due(TASK_TOOLBOX);
  task_run_due(TASK_TOOLBOX);
  extrace_set_observer(nullptr, nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"task id 1", "task id 3", "task id 1"}));
}

TEST_F(TaskListTest, FreeingTheListFreesEveryTask) {
  const size_t before = pmem_live_blocks();
  for (int32_t tag = 1; tag <= 20; ++tag) task_test_add_now(tag, tag % 3 == 0 ? TASK_FINISHED : 0);
  task_run_all();
  EXPECT_EQ(pmem_live_blocks(), before + 14);  // the finished ones were purged
  task_free();
  EXPECT_EQ(pmem_live_blocks(), before);
  EXPECT_EQ(task_count(), 0);
  task_init();  // for TearDown
}

TEST(TaskTest, DueTasksRunInOrderAndFinish) {
  pclock_freeze(1000);
  task_init();
  static std::vector<int32_t> ran;
  ran.clear();
  struct Record {
    TimedTask header;
    int32_t tag;
  };
  auto routine = [](TimedTask* task) -> int32_t {
    int32_t tag = reinterpret_cast<Record*>(task)->tag;
    ran.push_back(tag);
    return tag == 2 ? 1 : (tag == 3 ? 2 : 0);
  };
  Record records[4] = {};
  const uint32_t routine_id = task_register_routine(routine);
  for (int32_t i = 0; i < 4; ++i) {
    records[i].header = {sizeof(Record), 0, routine_id, 100, 0, TASK_TOOLBOX, 0, 0};
    records[i].tag = i + 1;
  }
  records[3].header.occasions = TASK_ENGINE;
  TimedTask small = {static_cast<uint16_t>(sizeof(TimedTask) - 1), 0, routine_id, 0, 0, 1, 0, 0};
  EXPECT_EQ(task_add_task(&small), 0);
  int32_t ids[4];
  for (int32_t i = 0; i < 4; ++i) ids[i] = task_add_task(&records[i].header);
  EXPECT_EQ(ids[1], ids[0] + 1);
  task_run_due(TASK_TOOLBOX);  // 3 ends the pass; 4 is not of this occasion
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(task_count(), 3);  // 2 finished
  ran.clear();
  task_run_due(TASK_TOOLBOX);  // not due again before 100 - 56 ms
  EXPECT_TRUE(ran.empty());
  pclock_advance(44);
  task_run_all();
  EXPECT_EQ(ran, (std::vector<int32_t>{1, 3}));
  ran.clear();
  task_remove_task(ids[0]);
  pclock_advance(44);
  task_run_all();
  EXPECT_EQ(ran, (std::vector<int32_t>{3}));
  task_free();
  pclock_unfreeze();
}

}  // namespace
