// The kernel's saved state: its 86-byte block (the pending command at 4,
// the icon log at 20-29, the call table's record at 34, the position at
// 62), a restore that starts frozen without the pending command, the
// checks that refuse a damaged block, call table or icon log, and the
// length every module of the kernel's neighbourhood insists on.
#include "engine/exkernel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/mgroup.h"
#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exqueue.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "model/node.h"
#include "tests/engine/exmod_util.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// Does nothing, because the test needs just its registered id in the saved command; no step is
// taken that would run it.
void exkernel_save_routine(uint32_t) {}

class ExkernelSaveTest : public EngineHarness {
 protected:
  // Root [Interaction "Question" [Map "Back" (Return)], Wait "W"], run
  // to the wait, then the call into Back.
  void run_into_a_call() {
    NodeId interaction = piecebld_add(root_, NODE_INTERACTION, "Question");
    NodeId back = piecebld_add(interaction, NODE_MAP, "Back");
    // Branching 3 makes the response return to where it was called from, which is why the go-to
    // below becomes a call.
    ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_BRANCHING, 3));
    // A perpetual response: the run passes the interaction on its way to W.
    ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_PERPETUAL, 1));
    NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    play();
    start();
    run_until_idle();
    // The log is switched on after the run has reached W, so the one icon entered afterwards is
    // Back. The saved log position of 1 rests on this.
    exkernel_set_icon_log_size(5);
    KernelCommand go{};
    go.type = EXKERNEL_GO_TO_ICON;
    go.icon = piecebld_find(1, "Back");
    exkernel_post_command(&go);
    steps(2);  // the call, then Back is entered
    ASSERT_EQ(exkernel_call_depth(), 1);
    ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Back"));
  }
  // A piece set to resume that waits at W, run with a records file.
  void run_a_resuming_wait() {
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    play();
    start(true);
    run_until_idle();
    ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  }
  using Entries = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;
  // Writes the record as a PropList of the entries.
  static ErrorCode write_list(int16_t record, const Entries& entries) {
    // The list is freed on both ways out. An entry that cannot be added is reported as
    // ERR_OUT_OF_MEMORY, before the record is touched.
    MemHandle list = mgroup_new();
    for (const auto& [tag, value] : entries) {
      if (mgroup_set_value(list, tag, value.data(), static_cast<uint32_t>(value.size()), true) != 1) {
        mgroup_free(list);
        return ERR_OUT_OF_MEMORY;
      }
    }
    // The record gets the bytes the list uses, which need not be the whole size of its memory
    // block.
    const uint32_t size =
        mgroup_byte_size(static_cast<const uint8_t*>(pmem_address(list)), static_cast<uint32_t>(pmem_size(list)));
    const ErrorCode error = exrec_write(record, pmem_address(list), static_cast<int32_t>(size));
    mgroup_free(list);
    return error;
  }
  // This and restore() talk to the kernel's module alone, so the other modules of the engine keep
  // what they have.
  int32_t save(exmodtest::Block* block) {
    return exmodtest::send(exkernel_module_proc, EX_MSG_SAVE, block, EXKERNEL_STATE_LENGTH, 0, 0);
  }
  int32_t restore(exmodtest::Block* block, int16_t length = EXKERNEL_STATE_LENGTH) {
    return exmodtest::send(exkernel_module_proc, EX_MSG_RESTORE, block, length, 0, 0);
  }
};

TEST_F(ExkernelSaveTest, TheBlockKeepsItsFieldsWhereTheFileHasThem) {
  run_into_a_call();
  // This command is posted without a step after it, so it is still pending when the block is
  // saved. Its function is stored as the registered id, not as an address.
  KernelCommand routine{};
  routine.type = EXKERNEL_CALL_ROUTINE;
  routine.routine = exkernel_register_routine(exkernel_save_routine);
  routine.value = 0x1234;
  exkernel_post_command(&routine);
  exmodtest::Block block{};
  ASSERT_EQ(save(&block), 0);
  const uint8_t* b = block.data();
  EXPECT_EQ(rmfmt_get32(b), 0u);
  EXPECT_EQ(rmfmt_get32(b + 4), EXKERNEL_CALL_ROUTINE) << "the pending command at 4";
  EXPECT_EQ(rmfmt_get32(b + 8), 0u);
  EXPECT_EQ(rmfmt_get32(b + 12), routine.routine) << "its routine by id";
  EXPECT_EQ(rmfmt_get32(b + 16), 0x1234u);
  EXPECT_EQ(rmfmt_get16(b + 20), 5) << "icon log size";
  EXPECT_EQ(rmfmt_get16(b + 22), 1) << "icon log position: Back was entered once";
  EXPECT_EQ(rmfmt_get32(b + 24), 0u) << "not wrapped";
  // The number is read as signed, so a negative record number fails this check as well.
  EXPECT_GE(static_cast<int16_t>(rmfmt_get16(b + 28)), 2) << "the icon log's record";
  EXPECT_EQ(rmfmt_get32(b + 30), 0u) << "no handle is stored";
  const auto calls = static_cast<int16_t>(rmfmt_get16(b + EXKERNEL_AT_CALL_RECORD));
  EXPECT_GE(calls, 2) << "the call table's record at 34";
  // Offsets from here count from byte 62: the icon at 0, its type at 4, the state at 6, the call
  // depth at 10 and the current interaction at 16. The depth is therefore byte 72 of the block and
  // the interaction byte 78.
  const uint8_t* position = b + EXKERNEL_AT_POSITION;
  EXPECT_EQ(rmfmt_get32(position), exkernel_current_icon()) << "the position at 62";
  EXPECT_EQ(rmfmt_get16(position + 4), NODE_MAP);
  EXPECT_EQ(rmfmt_get32(position + 6), exkernel_state());
  EXPECT_EQ(rmfmt_get16(position + 10), 1) << "call depth";
  EXPECT_EQ(rmfmt_get32(position + 16), piecebld_find(1, "Question")) << "current interaction";

  // The call table's record holds one 36-byte entry under tag 1.
  MemHandle table = exrec_load(calls);
  ASSERT_NE(table, 0u);
  const auto* list = static_cast<const uint8_t*>(pmem_address(table));
  const auto size = static_cast<uint32_t>(pmem_size(table));
  EXPECT_EQ(mgroup_value_length(list, size, 1), EXKERNEL_CALL_ENTRY_SIZE);
  // Tag 0 in second place means that the list ends after its one entry.
  EXPECT_EQ(mgroup_tag_at(list, size, 2), 0);
  uint8_t entry[EXKERNEL_CALL_ENTRY_SIZE] = {};
  // The entry is copied out, so the record can be released before the fields are compared.
  mgroup_get_value(list, size, 1, entry, sizeof entry);
  exrec_release(calls);
  // An entry opens like the position in the block, with the icon at 0 and the state at 6. The
  // called icon at 32 fills the last four of the 36 bytes.
  EXPECT_EQ(rmfmt_get32(entry), piecebld_find(1, "W")) << "the caller's position";
  EXPECT_EQ(rmfmt_get32(entry + 6), EXKERNEL_WAITING);
  EXPECT_EQ(rmfmt_get32(entry + 24), piecebld_find(1, "Question")) << "the interaction parent";
  EXPECT_EQ(rmfmt_get32(entry + 32), piecebld_find(1, "Back")) << "the called icon";
}

TEST_F(ExkernelSaveTest, ARestoredRunStartsFrozenWithoutAPendingCommand) {
  run_into_a_call();
  const NodeId current = exkernel_current_icon();
  KernelCommand quit{};
  quit.type = EXKERNEL_QUIT;
  // The quit is pending at the time of the save; after the restore no command may be waiting, or
  // the resumed run would end at its first step.
  exkernel_post_command(&quit);
  exmodtest::Block block{};
  ASSERT_EQ(save(&block), 0);
  // Moves the kernel elsewhere first, so the position checked below can come from nothing but the
  // block.
  exkernel_set_current(root_, EXKERNEL_END);
  ASSERT_EQ(restore(&block), 0);
  EXPECT_EQ(exkernel_is_frozen(), 1);
  EXPECT_EQ(exkernel_command_pending(), 0);
  EXPECT_EQ(exkernel_current_icon(), current);
  EXPECT_EQ(exkernel_shown_icon(), current);
  EXPECT_EQ(exkernel_call_depth(), 1);
  EXPECT_EQ(exkernel_icon_log_size(), 5);
  EXPECT_EQ(exkernel_logged_icon(0), current);
  // Returning works from the restored call table, not from the state before the save: it takes the
  // entry written for Back and leads to W.
  EXPECT_EQ(exkernel_return_call(current), 1) << "the restored call returns";
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W"));
}

TEST_F(ExkernelSaveTest, ADamagedBlockCallTableOrIconLogIsRefused) {
  run_into_a_call();
  exmodtest::Block saved{};
  ASSERT_EQ(save(&saved), 0);
  const auto calls = static_cast<int16_t>(rmfmt_get16(saved.data() + EXKERNEL_AT_CALL_RECORD));
  const auto log = static_cast<int16_t>(rmfmt_get16(saved.data() + 28));

  // One damage: the value is written at the offset, over either 4 or 2 bytes.
  struct BlockDamage {
    const char* what;
    int32_t offset;
    uint32_t value;
    int32_t bytes;
  };
  // Each case breaks one field and leaves the rest as saved. For example, a depth of 2 at byte 72
  // exceeds the single entry in the call table, 0xFFFF there reads as -1, and a log size of 101 is
  // one above the largest allowed.
  const BlockDamage block_damages[] = {
      {"a state code above 8", EXKERNEL_AT_POSITION + 6, 9, 4},
      {"a deeper call depth than the table", EXKERNEL_AT_POSITION + 10, 2, 2},
      {"a negative call depth", EXKERNEL_AT_POSITION + 10, 0xFFFF, 2},
      {"an icon that is none", EXKERNEL_AT_POSITION, 0x0001FFF0, 4},
      {"a type that is not the icon's", EXKERNEL_AT_POSITION + 4, NODE_WAIT, 2},
      {"a decision slot naming a map", EXKERNEL_AT_POSITION + 12, 0x00010001, 4},
      {"an icon log of 101", 20, 101, 2},
      {"an icon log position past its slots", 22, 101, 2},
      {"an icon log without its record", 28, 0, 2},
      {"no call table", EXKERNEL_AT_CALL_RECORD, 0, 2},
  };
  for (const BlockDamage& d : block_damages) {
    // Starts from the intact block again, so damages do not add up. The records stay untouched in
    // this loop, which leaves the block as the one reason for the refusal.
    exmodtest::Block block = saved;
    if (d.bytes == 4) {
      rmfmt_put32(block.data() + d.offset, d.value);
    } else {
      rmfmt_put16(block.data() + d.offset, static_cast<uint16_t>(d.value));
    }
    EXPECT_EQ(restore(&block), ERR_FILE_DAMAGED) << d.what;
  }

  // Call tables: entries must be 36 bytes under tags 1 .. depth.
  MemHandle table = exrec_load(calls);
  ASSERT_NE(table, 0u);
  // A good entry is kept before its record is overwritten, since the damaged tables below are
  // derived from it.
  uint8_t entry[EXKERNEL_CALL_ENTRY_SIZE];
  mgroup_get_value(static_cast<const uint8_t*>(pmem_address(table)), static_cast<uint32_t>(pmem_size(table)), 1, entry,
                   sizeof entry);
  exrec_release(calls);
  struct TableDamage {
    const char* what;
    uint16_t tag;
    uint32_t length;
    int32_t state_at;  // a caller state written at byte 6, -1: as saved
  };
  const TableDamage table_damages[] = {
      {"an entry of 35 bytes", 1, 35, -1},
      {"an entry of 37 bytes", 1, 37, -1},
      {"tag 2 in place of 1", 2, 36, -1},
      {"a caller in state 9", 1, 36, 9},
  };
  for (const TableDamage& d : table_damages) {
    std::vector<uint8_t> value(entry, entry + sizeof entry);
    // Cuts the 36 bytes to 35 or fills up to 37 with a zero; with 36 the entry stays as it was.
    value.resize(d.length, 0);
    if (d.state_at >= 0) rmfmt_put32(value.data() + 6, static_cast<uint32_t>(d.state_at));
    // The same record number is written again for each case, so the saved block still points at
    // the table under test.
    ASSERT_EQ(write_list(calls, {{d.tag, value}}), 0);
    exmodtest::Block block = saved;
    EXPECT_EQ(restore(&block), ERR_FILE_DAMAGED) << d.what;
  }
  // An extra entry beyond the depth.
  {
    std::vector<uint8_t> first(entry, entry + sizeof entry);
    std::vector<uint8_t> second = first;
    // Byte 10 is the call depth in the caller's position: the second call was made while one call
    // was already open.
    rmfmt_put16(second.data() + 10, 1);
    ASSERT_EQ(write_list(calls, {{1, first}, {2, second}}), 0);
    exmodtest::Block block = saved;
    EXPECT_EQ(restore(&block), ERR_FILE_DAMAGED) << "two entries for a depth of 1";
    // With the depth raised to match the two entries the same table is accepted, which shows that
    // the refusal before came from the count alone.
    rmfmt_put16(block.data() + EXKERNEL_AT_POSITION + 10, 2);
    EXPECT_EQ(restore(&block), 0) << "depth 2 takes both";
    EXPECT_EQ(exkernel_call_depth(), 2);
  }

  // The icon log's record must be 404 bytes.
  const std::vector<uint8_t> short_log(EXKERNEL_LOG_BYTES - 1, 0);
  ASSERT_EQ(exrec_write(log, short_log.data(), static_cast<int32_t>(short_log.size())), 0);
  exmodtest::Block block = saved;
  // The call table's record still holds two entries from the block above. Without a depth of 2 the
  // restore would be refused for the table, and the short log would prove nothing.
  rmfmt_put16(block.data() + EXKERNEL_AT_POSITION + 10, 2);
  EXPECT_EQ(restore(&block), ERR_FILE_DAMAGED) << "a log of 403 bytes";
}

TEST_F(ExkernelSaveTest, EveryModuleRefusesABlockOfAnotherLength) {
  play();
  start();
  struct Module {
    const char* what;
    EngineModuleProc proc;
    int16_t length;
  };
  // The lengths are written as numbers, so a change to a saved layout fails here even if the
  // module and its own constant change together.
  const Module modules[] = {
      {"kernel", exkernel_module_proc, 86},
      {"action queue", exqueue_module_proc, 22},
      {"run state", exdata_module_proc, 10},
      {"sequence numbers", exseq_module_proc, 12},
      {"branch data", exbrdata_module_message, 48},
  };
  for (const Module& m : modules) {
    // Tries one byte too few, one too many and none at all; for the kernel that is 85, 87 and 0.
    for (int16_t length : {static_cast<int16_t>(m.length - 1), static_cast<int16_t>(m.length + 1), int16_t{0}}) {
      exmodtest::Block block{};
      EXPECT_EQ(exmodtest::send(m.proc, EX_MSG_RESTORE, &block, length, 0, 0), EX_ERR_WRONG_LENGTH)
          << m.what << " " << length;
    }
  }
}

TEST_F(ExkernelSaveTest, ARunSavedAndResumedGoesOnWhereItWas) {
  run_a_resuming_wait();
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  // Starting with the records file picks the run up again from what ex_save_records wrote.
  start(true);
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "W"));
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  // A restore of the kernel alone leaves it frozen; starting the run through the engine sets it
  // going again.
  EXPECT_EQ(exkernel_is_frozen(), 0) << "the resumed run goes on";
}

TEST_F(ExkernelSaveTest, ADamagedCallTableMakesTheRunStartFresh) {
  run_a_resuming_wait();
  ASSERT_EQ(ex_save_records(1), 0);
  exmodtest::Block block{};
  // This save serves to learn the number of the call table's record; the block itself is not used
  // again.
  ASSERT_EQ(save(&block), 0);
  const auto calls = static_cast<int16_t>(rmfmt_get16(block.data() + EXKERNEL_AT_CALL_RECORD));
  // Tag 1 holds 5 bytes while the saved depth is 0.
  ASSERT_EQ(write_list(calls, {{1, {'a', 'b', 'c', 'd', 'e'}}}), 0);
  // The damaged table has to reach the records file before the run stops, because the next start
  // reads it from there.
  ASSERT_EQ(exrec_flush(), 0);
  ex_stop_run();

  // Called directly and not through start(), so that the error code can be seen. The refusal must
  // leave no half-started run behind.
  EXPECT_EQ(ex_start_run(run_.records, 0), ERR_FILE_DAMAGED);
  EXPECT_FALSE(ex_is_started());
  start(true);  // the harness then starts fresh, as the shell does
  EXPECT_TRUE(ex_is_started());
  // A fresh run stands at the root, about to enter it, and not at W where the saved run had
  // waited.
  EXPECT_EQ(exkernel_current_icon(), root_);
  EXPECT_EQ(exkernel_state(), EXKERNEL_ENTER);
  EXPECT_EQ(exkernel_call_depth(), 0);
}

}  // namespace
