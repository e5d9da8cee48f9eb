// The life of a run: a fresh run's record 1 and its stamp, starting from
// saved records (resume, restart at the beginning, the refusals), saving and
// what a failure leaves, the system-problem alert, quitting, pausing, and
// the idle loop's look at the message queue.
#include "engine/ex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/message.h"
#include "core/mgroup.h"
#include "core/oserr.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/utils.h"
#include "engine/exkernel.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/task.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// Trace lines pile up here through the observer SetUp installs. A test that counts lines counts
// from the last clear, which is made in SetUp, in saved_first_run or in the test itself.
std::vector<std::string> g_ex_lines;
void ex_test_collect(const char* line, void*) { g_ex_lines.emplace_back(line); }

// Test modules: what each answers to which message.
int32_t g_ex_restore_answer[EX_MODULE_COUNT + 1];
// The size is one more than the module count so that a module's own number, counted from 1, is the
// index.
int32_t g_ex_save_answer[EX_MODULE_COUNT + 1];

// The shared body of modules 5 and 7. Both ask for no state at all on init, which lets a test see
// how an empty block is stored, and both answer a restore or save with whatever the test put in
// the tables.
int32_t ex_test_module(int32_t n, EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT:
      message->state_length = 0;
      return 0;
    case EX_MSG_RESTORE: return g_ex_restore_answer[n];
    case EX_MSG_SAVE: return g_ex_save_answer[n];
    default: return 0;
  }
}
// A module procedure is handed only the message, so each module needs a small function of its own
// to supply its number.
int32_t ex_test_module5(EngineMessage* message) { return ex_test_module(5, message); }
int32_t ex_test_module7(EngineMessage* message) { return ex_test_module(7, message); }

// Module 4 keeps a 6-byte block that counts its saves.
int32_t g_ex_saves = 0;
// The block starts as "count0" and a save overwrites its last character with the count's last
// digit, so after one save it reads "count1". The count is kept in g_ex_saves and not in the
// block: it runs on across runs within a test.
int32_t ex_test_module4(EngineMessage* message) {
  if (message->type == EX_MSG_INIT) {
    message->state_length = 6;
    std::memcpy(message->state, "count0", 6);
  }
  if (message->type == EX_MSG_SAVE) {
    // Counted before the answer is chosen, so a save this module refuses still raises the count
    // and changes the block.
    ++g_ex_saves;
    message->state[5] = static_cast<uint8_t>('0' + g_ex_saves % 10);
    return g_ex_save_answer[4];
  }
  // The length is checked before the scripted answer, so a block that did not come back as 6 bytes
  // fails the restore even where the test asks for success.
  if (message->type == EX_MSG_RESTORE) return message->state_length == 6 ? g_ex_restore_answer[4] : EX_ERR_WRONG_LENGTH;
  return 0;
}

class ExTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "p.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    // Puts the new piece into its record file before any run measures that file's length for the
    // stamp.
    ASSERT_EQ(ndworld_flush(1, 0), 0);
    task_init();
    // The table is reset first and the three test modules are set after it. In the other order the
    // reset would undo them.
    ex_reset_module_procs();
    ex_set_module_proc(4, ex_test_module4);
    ex_set_module_proc(5, ex_test_module5);
    ex_set_module_proc(7, ex_test_module7);
    for (int32_t& a : g_ex_restore_answer) a = 0;
    for (int32_t& a : g_ex_save_answer) a = 0;
    g_ex_saves = 0;
    g_ex_lines.clear();
    extrace_set_observer(ex_test_collect, nullptr);
  }
  void TearDown() override {
    // The run ends while the test modules are still in the table, before anything it was started
    // with is taken away. Tests that leave no run behind come through here too.
    ex_stop_run();
    extrace_set_observer(nullptr, nullptr);
    ex_reset_module_procs();
    exrec_set_problem_reporter(nullptr);
    task_free();
    WorldTest::TearDown();
  }

  rmtest::Spec records_spec() { return rmtest::Spec(path("p.rec")); }

  // Record 1 as it is stored now.
  std::string record1() {
    // Reads the record as the open store holds it, which may be ahead of the file on disk. The
    // bytes are copied into the string before the block is released, and a missing record gives an
    // empty string.
    MemHandle block = exrec_load(EXREC_MODULE_RECORD);
    if (!block) return "";
    std::string bytes(static_cast<const char*>(pmem_address(block)), pmem_size(block));
    exrec_release(EXREC_MODULE_RECORD);
    return bytes;
  }
  static std::string value_of(const std::string& list, uint16_t tag) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    const uint32_t size = static_cast<uint32_t>(list.size());
    // The length is asked for first so that the string has its full size before the value is
    // written into it. Values are binary and may hold zero bytes.
    std::string value(mgroup_value_length(bytes, size, tag), '\0');
    mgroup_get_value(bytes, size, tag, value.data(), static_cast<uint32_t>(value.size()));
    return value;
  }
  static std::vector<uint16_t> tags_of(const std::string& list) {
    std::vector<uint16_t> tags;
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    const uint32_t size = static_cast<uint32_t>(list.size());
    // Positions count from 1, and the tag 0 that comes back past the last value ends the loop.
    for (int32_t n = 1; uint16_t tag = mgroup_tag_at(bytes, size, n); ++n) tags.push_back(tag);
    return tags;
  }
  // The lines of the trace that name a message to a module, in order.
  static std::vector<std::string> module_lines(uint32_t message) {
    std::vector<std::string> out;
    // The spaces on both sides keep message 2 from matching 12 or 20. A line looks like "module 8
    // message 4 answer 0".
    const std::string wanted = " message " + std::to_string(message) + " ";
    for (const std::string& line : g_ex_lines) {
      if (line.rfind("module ", 0) == 0 && line.find(wanted) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // A first run saved and stopped, its records in p.rec.
  void saved_first_run() {
    rmtest::Spec spec(path("p.rec"));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(ex_create_records(spec), 0);
    ASSERT_EQ(ex_save_records(1), 0);
    ex_stop_run();
    // Drops the first run's lines, so that the test sees only what the next start sends.
    g_ex_lines.clear();
  }
  uint16_t sessions() {
    // Reads the live session state, not the stored record. The count is the 16-bit value at its
    // start.
    uint8_t block[EXPERM_STATE_LENGTH] = {};
    experm_copy_state(block);
    return rmfmt_get16(block);
  }

  NodeId root_ = 0;
};

TEST_F(ExTest, AFreshRunStoresEveryModuleAndItsFirstSaveTheStamp) {
  rmtest::Spec spec(path("p.rec"));
  ASSERT_EQ(ex_create_records(spec), 0);
  EXPECT_TRUE(ex_is_started());
  std::vector<uint16_t> modules;
  // Tags 1 to EX_MODULE_COUNT in ascending order, with no stamp: creating the records does not
  // write one, the first save does.
  for (uint16_t t = 1; t <= EX_MODULE_COUNT; ++t) modules.push_back(t);
  EXPECT_EQ(tags_of(record1()), modules);
  EXPECT_EQ(value_of(record1(), 5).size(), 1u) << "a block of length 0 is stored as one byte";
  EXPECT_EQ(value_of(record1(), 4), "count0");

  ASSERT_EQ(ex_save_records(1), 0);
  const std::string saved = record1();
  std::vector<uint16_t> with_stamp = modules;
  with_stamp.push_back(EXREC_STAMP_TAG);
  EXPECT_EQ(tags_of(saved), with_stamp);
  EXPECT_EQ(value_of(saved, 5).size(), 1u);
  const std::string stamp = value_of(saved, EXREC_STAMP_TAG);
  // The 14 bytes are three 32-bit values at 0, 4 and 8 and a 16-bit one at 12. The first is the
  // length of the piece's record file and the second the word sum of module 1's block as stored in
  // this same record.
  ASSERT_EQ(stamp.size(), 14u);
  const auto* s = reinterpret_cast<const uint8_t*>(stamp.data());
  EXPECT_EQ(rmfmt_get32(s), static_cast<uint32_t>(rmhnd_get_size(1)));
  const std::string kernel = value_of(saved, 1);
  EXPECT_EQ(rmfmt_get32(s + 4), utils_sum_words(kernel.data(), static_cast<uint32_t>(kernel.size())));
  EXPECT_EQ(rmfmt_get32(s + 8), 0u);
  // rmfmt_get16 gives an unsigned value, so -312 reads as 65224 until it is cast back to a signed
  // 16-bit number.
  EXPECT_EQ(static_cast<int16_t>(rmfmt_get16(s + 12)), -312);
  EXPECT_EQ(value_of(saved, 4), "count1");
}

TEST_F(ExTest, TheStampOfAPieceWhoseFileIsNotOpen) {
  ASSERT_EQ(ndworld_close_file(1), 0);
  ASSERT_EQ(ex_create_records(nullptr), 0);
  ASSERT_EQ(ex_save_records(1), 0);
  const std::string stamp = value_of(record1(), EXREC_STAMP_TAG);
  ASSERT_EQ(stamp.size(), 14u);
  // With the piece's file closed there is no length to measure, and the stamp holds -1, all bits
  // set, in its place.
  EXPECT_EQ(rmfmt_get32(reinterpret_cast<const uint8_t*>(stamp.data())), 0xFFFFFFFFu);
}

TEST_F(ExTest, AModuleFailingToInitialiseUndoesTheOnesBefore) {
  // The 8 is an error code that must come back unchanged from ex_create_records. It has nothing to
  // do with the eight modules freed below.
  ex_set_module_proc(9, [](EngineMessage* m) { return m->type == EX_MSG_INIT ? 8 : 0; });
  rmtest::Spec spec(path("p.rec"));
  EXPECT_EQ(ex_create_records(spec), 8);
  EXPECT_FALSE(ex_is_started());
  std::vector<std::string> frees = module_lines(EX_MSG_FREE);
  // Modules are initialised upward from 1, so 1 to 8 are up when 9 fails, and they are freed from
  // 8 down to 1. This has to be an ASSERT because front and back need a list that is not empty.
  ASSERT_EQ(frees.size(), 8u) << "the failing module 9 is not freed";
  EXPECT_EQ(frees.front(), "module 8 message 4 answer 0");
  EXPECT_EQ(frees.back(), "module 1 message 4 answer 0");
  EXPECT_FALSE(exrec_is_open());
}

TEST_F(ExTest, ARestoreThatFailsFreesTheModulesBelowItInReverse) {
  saved_first_run();
  // With the option on, a start with 0 as its second argument resumes from the records instead of
  // beginning afresh.
  node_set_attr(root_, NODE_ATTR_RESUME, 1);
  g_ex_restore_answer[7] = EX_ERR_WRONG_LENGTH;
  rmtest::Spec spec(path("p.rec"));
  // Setting the option changed the piece's file only in memory: its record
  // file's length is what the stamp measures, so it still matches.
  EXPECT_EQ(ex_start_run(spec, 0), EX_ERR_WRONG_LENGTH);
  EXPECT_FALSE(ex_is_started());
  // Seven restores, the last being the one module 7 refuses. Module 7 is then left out of the
  // frees, which run from 6 down to 1.
  EXPECT_EQ(module_lines(EX_MSG_RESTORE).size(), 7u);
  std::vector<std::string> frees = module_lines(EX_MSG_FREE);
  std::vector<std::string> expected;
  for (int32_t n = 6; n >= 1; --n) expected.push_back("module " + std::to_string(n) + " message 4 answer 0");
  EXPECT_EQ(frees, expected);
  EXPECT_FALSE(exrec_is_open());
}

TEST_F(ExTest, StartingFromRecordsThatDoNotFitStartsNothing) {
  saved_first_run();
  rmtest::Spec spec(path("p.rec"));

  // The piece grew: its record file has another length.
  rmtest::put(ndworld_key(1, 300), std::string(5000, 'x'));
  // Both flushes are needed: the first passes the added record on to the record file, the second
  // brings that file itself up to date, so that its length differs from the one in the stamp.
  ASSERT_EQ(ndworld_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  // The 1 asks for a resume although the piece is not set to resume.
  EXPECT_EQ(ex_start_run(spec, 1), EX_ERR_WRONG_LENGTH);
  EXPECT_TRUE(module_lines(EX_MSG_RESTORE).empty()) << "nothing is restored";
  EXPECT_FALSE(ex_is_started());

  // No record 1.
  ASSERT_EQ(exrec_open(spec), 0);
  // Writing no bytes leaves no record 1 to load. The piece is still longer than the stamp says,
  // but the missing record is what gets reported.
  ASSERT_EQ(exrec_write(EXREC_MODULE_RECORD, nullptr, 0), 0);
  ASSERT_EQ(exrec_flush(), 0);
  exrec_close();
  EXPECT_EQ(ex_start_run(spec, 1), EX_ERR_NO_RECORDS);

  // A stamp that is not 14 bytes long.
  ASSERT_EQ(exrec_open(spec), 0);
  MemHandle list = mgroup_new();
  // The list holds nothing but a 5-byte stamp. mgroup_set_value answers 1 when it succeeds, unlike
  // the record calls around it, which answer 0.
  ASSERT_EQ(mgroup_set_value(list, EXREC_STAMP_TAG, "short", 5, false), 1);
  ASSERT_EQ(exrec_write(EXREC_MODULE_RECORD, pmem_address(list), static_cast<int32_t>(pmem_size(list))), 0);
  mgroup_free(list);
  ASSERT_EQ(exrec_flush(), 0);
  exrec_close();
  EXPECT_EQ(ex_start_run(spec, 1), EX_ERR_NO_MODULE);
  EXPECT_FALSE(ex_is_started());
  EXPECT_FALSE(exrec_is_open());
}

TEST_F(ExTest, RestartingAtTheBeginningKeepsOnlyTheSessionCounters) {
  saved_first_run();
  rmtest::Spec spec(path("p.rec"));
  // Not set to resume: a fresh run in the same file, then module 2 alone
  // gets its old block back.
  ASSERT_EQ(ex_start_run(spec, 0), 0);
  EXPECT_TRUE(ex_is_started());
  std::vector<std::string> restores = module_lines(EX_MSG_RESTORE);
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0], "module 2 message 2 answer 0");
  // The first run was session 1. Its block comes back to module 2 and this start is counted on top
  // of it.
  EXPECT_EQ(sessions(), 2);
  // The first run saved "count1", so "count0" shows that the block was made anew and not carried
  // over.
  EXPECT_EQ(value_of(record1(), 4), "count0") << "module 4 starts fresh";
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();

  // A session block of another length counts as restored too.
  ex_set_module_proc(2, [](EngineMessage* m) { return m->type == EX_MSG_RESTORE ? EX_ERR_WRONG_LENGTH : 0; });
  EXPECT_EQ(ex_start_run(spec, 0), 0);
  EXPECT_TRUE(ex_is_started());
}

TEST_F(ExTest, ResumingTwiceAfterAFirstRunGivesThreeSessions) {
  saved_first_run();
  rmtest::Spec spec(path("p.rec"));
  // Each round has to save before it stops, because the next one counts on from the stored block:
  // 1 from the first run, then 2, then 3.
  for (uint16_t expected : {2, 3}) {
    ASSERT_EQ(ex_start_run(spec, 1), 0);
    EXPECT_EQ(exkernel_is_frozen(), 0) << "a resumed run goes on";
    EXPECT_EQ(sessions(), expected);
    ASSERT_EQ(ex_save_records(1), 0);
    ex_stop_run();
  }
  EXPECT_EQ(module_lines(EX_MSG_RESTORE).size(), 2u * EX_MODULE_COUNT);
}

TEST_F(ExTest, SavingFollowsTheResumeOption) {
  rmtest::Spec spec(path("p.rec"));
  ASSERT_EQ(ex_create_records(spec), 0);
  ASSERT_EQ(exkernel_resume_on(), 0);
  // An argument of 0 leaves the decision to the piece's resume option, while 1 saves whatever the
  // option says. Skipping the save still answers 0.
  EXPECT_EQ(ex_save_records(0), 0);
  EXPECT_EQ(g_ex_saves, 0) << "not set to resume: nothing is saved";
  EXPECT_EQ(ex_save_records(1), 0);
  EXPECT_EQ(g_ex_saves, 1);
  ex_stop_run();

  node_set_attr(root_, NODE_ATTR_RESUME, 1);
  ASSERT_EQ(ex_create_records(spec), 0);
  EXPECT_EQ(exkernel_resume_on(), 1);
  EXPECT_EQ(ex_save_records(0), 0);
  // The count carries on from the first run, so 2 means one more save.
  EXPECT_EQ(g_ex_saves, 2);
  // A save pauses the run for its duration and leaves it running.
  std::vector<std::string> freezes = module_lines(EX_MSG_FREEZE);
  EXPECT_FALSE(freezes.empty());
  EXPECT_EQ(exkernel_is_frozen(), 0);
}

TEST_F(ExTest, AModuleFailingToSaveLeavesTheRecordsAsTheyWere) {
  node_set_attr(root_, NODE_ATTR_RESUME, 1);
  rmtest::Spec spec(path("p.rec"));
  ASSERT_EQ(ex_create_records(spec), 0);
  ASSERT_EQ(ex_save_records(0), 0);
  const std::string before = record1();
  // The record in the store and the bytes on disk are kept separately, since a failed save must
  // change neither.
  const rmtest::Bytes file_before = rmtest::read_file(path("p.rec"));

  g_ex_save_answer[7] = 8;
  // The answer is scripted beforehand because the alert opens and closes inside ex_save_records.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(ex_save_records(0), 8);
  EXPECT_NE(alerttest::last_alert_text().find("Records for this session will not be saved."), std::string::npos);
  EXPECT_NE(alerttest::last_alert_text().find(oserr_get_text(8)), std::string::npos);
  EXPECT_EQ(record1(), before) << "record 1 keeps its last saved state";
  EXPECT_EQ(rmtest::read_file(path("p.rec")), file_before) << "nothing reached the file";

  // The next save that succeeds writes it all.
  g_ex_save_answer[7] = 0;
  ASSERT_EQ(ex_save_records(0), 0);
  // Module 4's count has risen since the first save, so its digit alone makes the record differ.
  EXPECT_NE(record1(), before);
  ex_stop_run();
  EXPECT_EQ(ex_start_run(spec, 0), 0) << "what was saved still fits the piece";
}

TEST_F(ExTest, AStoreFailureShowsTheProblemOnceAndSavesNothingUntilARestart) {
  node_set_attr(root_, NODE_ATTR_RESUME, 1);
  rmtest::Spec spec(path("p.rec"));
  ASSERT_EQ(ex_create_records(spec), 0);

  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 2);  // Continue
  // From here allocations fail until the call with -1, which makes the one-byte write below fail
  // inside the store.
  pmem_fail_after(0);
  EXPECT_NE(exrec_write(40, "x", 1), 0);
  pmem_fail_after(-1);
  EXPECT_TRUE(ex_records_off());
  EXPECT_EQ(std::count(g_ex_lines.begin(), g_ex_lines.end(), "alert 55"), 1);
  // This text says "of this session", while the alert for a module that fails to save says "for
  // this session". The two are different messages.
  EXPECT_NE(alerttest::last_alert_text().find("Records of this session will not be saved."), std::string::npos);

  // A second failure shows nothing; saving does nothing.
  pmem_fail_after(0);
  EXPECT_NE(exrec_write(41, "x", 1), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(std::count(g_ex_lines.begin(), g_ex_lines.end(), "alert 55"), 1);
  const int32_t saves = g_ex_saves;
  // The answer is 0 although nothing is written, so success here does not prove that the records
  // were saved. The unchanged count does.
  EXPECT_EQ(ex_save_records(1), 0);
  EXPECT_EQ(g_ex_saves, saves);

  // A restart turns the records back on, and the next save reaches the modules again.
  ex_restart(0);
  EXPECT_FALSE(ex_records_off());
  EXPECT_EQ(ex_save_records(1), 0);
  EXPECT_EQ(g_ex_saves, saves + 1);
}

TEST_F(ExTest, QuitInTheProblemAlertQueuesTheQuitForTheKernel) {
  ASSERT_EQ(ex_create_records(nullptr), 0);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, EX_ALERT_QUIT);
  ex_report_problem(ALERT_SYSTEM_PROBLEM, "disk trouble");
  EXPECT_NE(alerttest::last_alert_text().find("System problem: \"disk trouble\""), std::string::npos);
  // The quit waits as the kernel's command and runs at the next step.
  EXPECT_EQ(exkernel_command_pending(), 1);
  EXPECT_EQ(exkernel_step(), 0);
  EXPECT_EQ(exkernel_command_pending(), 0);
  exkernel_step();  // the kernel goes on with the piece
  EXPECT_EQ(std::count(g_ex_lines.begin(), g_ex_lines.end(), "command type 5 icon 00000000"), 1)
      << "the command ran once";
}

TEST_F(ExTest, PausingAndResumingNeedAStartedRun) {
  ex_set_running(0);
  EXPECT_EQ(exkernel_is_frozen(), 0) << "no run: nothing happens";
  ASSERT_EQ(ex_create_records(nullptr), 0);
  // Clears the trace so that the freeze count below starts from zero.
  g_ex_lines.clear();
  ex_set_running(0);
  EXPECT_EQ(exkernel_is_frozen(), 1);
  EXPECT_EQ(module_lines(EX_MSG_FREEZE).size(), static_cast<size_t>(EX_MODULE_COUNT));
  ex_set_running(0);
  // The trace is not cleared in between, so an equal total means the second pause sent nothing.
  EXPECT_EQ(module_lines(EX_MSG_FREEZE).size(), static_cast<size_t>(EX_MODULE_COUNT)) << "no change, no message";
  ex_set_running(1);
  EXPECT_EQ(exkernel_is_frozen(), 0);
  EXPECT_EQ(module_lines(EX_MSG_UNFREEZE).size(), static_cast<size_t>(EX_MODULE_COUNT));
}

TEST_F(ExTest, MessagesToModulesOutsideTheTableAreRefused) {
  EngineMessage message{};
  message.type = EX_MSG_INIT;
  EXPECT_EQ(ex_send_module_message(0, &message), EX_ERR_NO_MODULE);
  EXPECT_EQ(ex_send_module_message(24, &message), EX_ERR_NO_MODULE);
  // The refusal comes before anything is traced, so a bad number leaves no line behind.
  EXPECT_TRUE(g_ex_lines.empty());
}

TEST_F(ExTest, OfTwoTimerMessagesInARowTheSecondLeavesRoomForAStep) {
  PWinCreate create{};
  create.class_name = "ExTimerTest";
  create.rect = {0, 0, 10, 10};
  WindowId window = pwin_create(create);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(ex_message_waiting(1), 0);
  pwin_post(window, MSG_TIMER, 1, 0);
  EXPECT_EQ(ex_message_waiting(1), 1);
  PMessage taken{};
  // Takes the first timer off the queue, so that the next check meets a second one and not the
  // same message again.
  ASSERT_TRUE(pwin_peek(&taken, 0, 0, 0, true));
  pwin_post(window, MSG_TIMER, 1, 0);
  // Answering 0 with a timer still queued lets the idle loop take a kernel step. Without this, a
  // steady stream of timers could keep the run from moving.
  EXPECT_EQ(ex_message_waiting(1), 0) << "the check meeting the second timer";
  EXPECT_EQ(ex_message_waiting(1), 1) << "and the one after it counts it";
  EXPECT_EQ(ex_message_waiting(0), 1);
  ASSERT_TRUE(pwin_peek(&taken, 0, 0, 0, true));
  // A message that is neither a timer nor a paint.
  pwin_post(window, MSG_PAINT + 1, 0, 0);
  EXPECT_EQ(ex_message_waiting(1), 1);
  EXPECT_EQ(ex_message_waiting(1), 1) << "other messages always count";
  ASSERT_TRUE(pwin_peek(&taken, 0, 0, 0, true));
  pwin_destroy(window);
}

}  // namespace
