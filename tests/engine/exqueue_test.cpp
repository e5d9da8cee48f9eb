// The action queue: the order in which sequences replay (in push order, a
// kept sequence before older records), a dropped sequence, the notice of
// deleted icons, and the saved queue checked whole when it is restored.
#include "engine/exqueue.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "tests/engine/exmod_util.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// A record whose action number and icon tell it apart.
std::vector<uint8_t> exqueue_test_record(uint32_t action, uint32_t icon) {
  // The rest of the record stays zero; only the action at offset 0 and the icon at offset 4 are
  // set, and pop() reads the icon back from that same offset.
  std::vector<uint8_t> record(EXQUEUE_ACTION_SIZE, 0);
  rmfmt_put32(record.data(), action);
  rmfmt_put32(record.data() + 4, icon);
  return record;
}

class ExqueueTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    play();
    start();
  }
  void push(uint32_t icon) {
    // Action 2 is one that a restore accepts, so records pushed here can also be saved and read
    // back. The damage rows further down use 0 and 14 to be refused.
    const std::vector<uint8_t> record = exqueue_test_record(2, icon);
    ASSERT_EQ(exqueue_push(record.data()), 1);
  }
  // The icons of the records popped, as many as asked or all.
  std::vector<uint32_t> pop(int32_t n = 1000) {
    std::vector<uint32_t> icons;
    // The buffer holds one record of EXQUEUE_ACTION_SIZE, so a test may pop only from a queue
    // begun or restored with that record size.
    uint8_t record[EXQUEUE_ACTION_SIZE];
    while (n-- > 0 && exqueue_pop(record)) icons.push_back(rmfmt_get32(record + 4));
    return icons;
  }
};

TEST_F(ExqueueTest, ASequenceReplaysInPushOrder) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  push(1);
  push(2);
  push(3);
  EXPECT_EQ(pop(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(pop(), std::vector<uint32_t>{}) << "empty";
}

TEST_F(ExqueueTest, ASequenceKeptDuringAStoppedReplayRunsBeforeTheOlderRecords) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  push(1);
  push(2);
  push(3);
  EXPECT_EQ(pop(1), std::vector<uint32_t>{1}) << "the replay stopped after the first";
  // The second argument 1 keeps records 2 and 3. The new sequence goes in front of them, but in
  // its own push order: 10, 11, then 2, 3.
  exqueue_begin(EXQUEUE_ACTION_SIZE, 1);
  push(10);
  push(11);
  EXPECT_EQ(pop(), (std::vector<uint32_t>{10, 11, 2, 3}));

  // Without keep the older records are discarded.
  push(4);
  push(5);
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  push(20);
  EXPECT_EQ(pop(), std::vector<uint32_t>{20});
}

TEST_F(ExqueueTest, ADroppedSequenceLeavesTheOlderRecords) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  for (uint32_t n = 1; n <= 60; ++n) push(n);  // past the first growth of 50
  EXPECT_EQ(pop(1), std::vector<uint32_t>{1});
  exqueue_begin(EXQUEUE_ACTION_SIZE, 1);
  push(100);
  push(101);
  exqueue_drop_sequence();
  // 60 were pushed and one popped, which leaves 59. The drop takes away 100 and 101 alone, so the
  // rest still runs from 2 to 60.
  EXPECT_EQ(exqueue_count(), 59);
  std::vector<uint32_t> rest = pop();
  ASSERT_EQ(rest.size(), 59u);
  EXPECT_EQ(rest.front(), 2u);
  EXPECT_EQ(rest.back(), 60u);
}

TEST_F(ExqueueTest, APushWithoutARecordSizeOrRoomFails) {
  exqueue_begin(0, 0);
  const std::vector<uint8_t> record = exqueue_test_record(2, 1);
  EXPECT_EQ(exqueue_push(record.data()), 0) << "no record size";
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  // With 0 the next allocation fails, and -1 below lifts that again. The begin comes first so that
  // the push is refused for want of memory and not of a record size.
  pmem_fail_after(0);
  EXPECT_EQ(exqueue_push(record.data()), 0) << "the block cannot grow";
  pmem_fail_after(-1);
  // A failed push must not be counted, or a replay would run a record that was never stored. The
  // push after it shows that the queue is still usable.
  EXPECT_EQ(exqueue_count(), 0);
  EXPECT_EQ(exqueue_push(record.data()), 1);
}

TEST_F(ExqueueTest, DeletedIconsEmptyTheQueue) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  push(1);
  IconNotice notice{};
  // The queue must tell the two notices apart: a changed title leaves the records valid, while
  // deleted icons may be the ones that the records name.
  ex_notify_icon_change(EX_NOTICE_TITLE_CHANGED, &notice);
  EXPECT_EQ(exqueue_count(), 1) << "another notice";
  ex_notify_icon_change(EX_NOTICE_ICONS_DELETED, &notice);
  EXPECT_EQ(exqueue_count(), 0);
}

TEST_F(ExqueueTest, ASavedQueueIsRestoredAndADamagedOneRefused) {
  exqueue_begin(EXQUEUE_ACTION_SIZE, 0);
  push(7);
  push(8);
  exmodtest::Block block{};
  ASSERT_EQ(exmodtest::send(exqueue_module_proc, EX_MSG_SAVE, &block, EXQUEUE_STATE_LENGTH, 0, 0), 0);
  EXPECT_EQ(rmfmt_get32(block.data()), 0u) << "no handle is stored";
  EXPECT_EQ(rmfmt_get32(block.data() + 8), 2u) << "count";
  EXPECT_EQ(rmfmt_get32(block.data() + 18), static_cast<uint32_t>(EXQUEUE_ACTION_SIZE)) << "record size";
  // The number of the record that holds the queue's bytes is a 16-bit field at offset 16. It is
  // taken here because the damage cases below overwrite that very record.
  const auto record = static_cast<int16_t>(rmfmt_get16(block.data() + 16));
  ASSERT_GE(record, 2);
  // Emptied first, so that the icons 7 and 8 popped below can have come only from the restore.
  exqueue_clear();
  ASSERT_EQ(exmodtest::send(exqueue_module_proc, EX_MSG_RESTORE, &block, EXQUEUE_STATE_LENGTH, 0, 0), 0);
  EXPECT_EQ(pop(), (std::vector<uint32_t>{7, 8}));

  struct Damage {
    const char* what;
    uint32_t count;
    uint32_t record_size;
    uint32_t action;        // of the stored record
    int32_t stored_records;  // records written
  };
  // Each row spoils one thing and keeps the others sound, so a refusal points to a single check.
  // Two records counted with one stored, for example, fails on the length alone.
  const Damage damages[] = {
      {"an action above 13", 1, EXQUEUE_ACTION_SIZE, 14, 1},
      {"action 0", 1, EXQUEUE_ACTION_SIZE, 0, 1},
      {"another record size", 1, 17, 2, 1},
      {"fewer records than counted", 2, EXQUEUE_ACTION_SIZE, 2, 1},
      {"a count no block holds", 0x10000000, EXQUEUE_ACTION_SIZE, 2, 1},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> stored;
    for (int32_t n = 0; n < d.stored_records; ++n) {
      const std::vector<uint8_t> one = exqueue_test_record(d.action, 9);
      stored.insert(stored.end(), one.begin(), one.end());
    }
    // This replaces the bytes behind the saved block, so the block's count and record size are
    // checked against what the record now holds.
    ASSERT_EQ(exrec_write(record, stored.data(), static_cast<int32_t>(stored.size())), 0);
    rmfmt_put32(block.data() + 8, d.count);
    rmfmt_put32(block.data() + 12, 0);
    rmfmt_put32(block.data() + 18, d.record_size);
    EXPECT_EQ(exmodtest::send(exqueue_module_proc, EX_MSG_RESTORE, &block, EXQUEUE_STATE_LENGTH, 0, 0),
              ERR_FILE_DAMAGED)
        << d.what;
  }
}

}  // namespace
