// Engine module 2: the session block through first runs and resumes, the
// time base through freezes, checkpoints and saves, and every clock
// difference across the wrap of the 32-bit millisecond clock.
#include "engine/experm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/intl.h"
#include "core/rmfmt.h"
#include "engine/exkernel.h"
#include "engine/exmod_util.h"
#include "platform/pclock.h"
#include "platform/ptime.h"

namespace {

using ExpermBlock = exmodtest::Block;

// Calendar seconds of 2024-03-01 00:00 UTC, as the fixed wall clock.
constexpr int64_t kExpermWallClock = 1709251200;
constexpr int32_t kExpermZone = 0;

// The defaults describe a first init without a block. Restores must pass the state length
// themselves, and a later init passes 0 as its last argument.
int32_t experm_send(uint32_t type, ExpermBlock* block = nullptr, int16_t length = 0, int16_t first_init = 1) {
  return exmodtest::send(experm_module_proc, type, block, length, first_init, EXPERM_STATE_LENGTH);
}

// The block is packed: the 16-bit session counter sits at 0 and nine 32-bit fields follow from
// offset 2 to 34, which makes 2 + 9 * 4 = 38 bytes. The fields are not aligned, so they are read
// through rmfmt_get32.
uint32_t experm_field(const ExpermBlock& b, int32_t offset) { return rmfmt_get32(b.data() + offset); }
// The counter is read as signed, which makes 32767 its largest value.
int16_t experm_sessions(const ExpermBlock& b) { return static_cast<int16_t>(rmfmt_get16(b.data())); }

// The block is zeroed before the copy, so the bytes past the state are zero and two of these
// blocks can be compared whole.
ExpermBlock experm_state() {
  ExpermBlock b{};
  experm_copy_state(b.data());
  return b;
}

// A run pauses as the engine pauses it: the kernel's flag, then the
// module's message.
void experm_test_freeze() {
  exkernel_set_frozen(1);
  experm_send(EX_MSG_FREEZE);
}
// As with the freeze, the flag changes before the message goes out, so the module sees the new
// state while it handles the message.
void experm_test_unfreeze() {
  exkernel_set_frozen(0);
  experm_send(EX_MSG_UNFREEZE);
}

// Two clocks are pinned: the wall clock for the dates and the millisecond clock for elapsed time.
// The latter starts at 100000 and not at 0, so an absolute reading cannot be mistaken for a
// difference.
class ExpermTest : public testing::Test {
 protected:
  void SetUp() override {
    ptime_set_now(&kExpermWallClock);
    ptime_set_zone_west(&kExpermZone);
    pclock_freeze(100000);
    exkernel_set_frozen(0);
  }
  void TearDown() override {
    exkernel_set_frozen(0);
    // The module's time base is kept outside the fixture, so it is reset here while the
    // millisecond clock still stands.
    experm_reset_time_base();
    pclock_unfreeze();
    ptime_set_now(nullptr);
    ptime_set_zone_west(nullptr);
  }
  // Moves the wall clock on by seconds.
  void later(int64_t seconds) {
    // The wall clock moves alone and the millisecond clock stays where it is. Calls add up: 86400
    // and then 3600 lie 90000 seconds after the start.
    wall_ += seconds;
    ptime_set_now(&wall_);
  }
  int64_t wall_ = kExpermWallClock;
};

TEST_F(ExpermTest, AFirstInitStartsTheCounters) {
  ExpermBlock block{};
  // The 0xEE filling shows that the zero fields were really written, and that byte 38, the first
  // past the state, was left alone.
  block.fill(0xEE);
  pclock_freeze(123456);
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
  const uint32_t today = intl_current_time();
  EXPECT_EQ(experm_sessions(block), 1);
  EXPECT_EQ(experm_field(block, 2), today) << "first date";
  EXPECT_EQ(experm_field(block, 6), 0u) << "previous date";
  EXPECT_EQ(experm_field(block, 10), today) << "this date";
  EXPECT_EQ(experm_field(block, 14), 123456u) << "session start";
  EXPECT_EQ(experm_field(block, 18), 0u) << "save time";
  EXPECT_EQ(experm_field(block, 22), 0u) << "earlier seconds";
  EXPECT_EQ(experm_field(block, 26), 123456u) << "time base";
  EXPECT_EQ(experm_field(block, 30), 0u);
  EXPECT_EQ(experm_field(block, 34), 0u);
  EXPECT_EQ(block[EXPERM_STATE_LENGTH], 0xEE) << "nothing past the 38 bytes";
  // The tail of the caller's block still holds 0xEE while experm_state() has zeros there, so it is
  // cleared before the whole arrays are compared.
  std::fill(block.begin() + EXPERM_STATE_LENGTH, block.end(), uint8_t{0});
  EXPECT_EQ(experm_state(), block);

  // Re-initialising a started run keeps the counters and restarts the time
  // base.
  experm_arm_checkpoint(2, 77);
  pclock_advance(4000);
  // The last argument 0 marks a repeated init. The time base moves to 123456 + 4000 = 127456 and
  // the armed checkpoint is dropped, while the session start stays, so the session total reads 4
  // seconds.
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block, 0, 0), 0);
  EXPECT_EQ(experm_sessions(block), 1);
  EXPECT_EQ(experm_field(block, 14), 123456u);
  EXPECT_EQ(experm_field(block, 26), 127456u);
  EXPECT_EQ(experm_armed_kind(), 0);
  EXPECT_EQ(experm_total_seconds(), 4u);
}

TEST_F(ExpermTest, ResumingTwiceAfterAFirstRunGivesThreeSessions) {
  ExpermBlock block{};
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
  const uint32_t first_day = intl_current_time();
  pclock_advance(65400);  // 65.4 s, then saved
  // The save time is the clock itself, 100000 + 65400 = 165400. The earlier seconds of the next
  // session come from it and the session start, so what passes after the save is lost.
  ASSERT_EQ(experm_send(EX_MSG_SAVE, &block), 0);
  EXPECT_EQ(experm_field(block, 18), 165400u);
  pclock_advance(30000);  // after the last save: not counted

  // The next session, a day later, on a clock that started again.
  later(86400);
  // The new clock value lies below the saved ones, so a restore may not subtract a saved time from
  // the present clock.
  pclock_freeze(5000);
  ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
  ExpermBlock now = experm_state();
  EXPECT_EQ(experm_sessions(now), 2);
  // 65400 ms are cut to 65 whole seconds, not rounded.
  EXPECT_EQ(experm_field(now, 22), 65u);
  EXPECT_EQ(experm_field(now, 18), 0u) << "no save in this session yet";
  EXPECT_EQ(experm_field(now, 14), 5000u);
  EXPECT_EQ(experm_field(now, 2), first_day);
  EXPECT_EQ(experm_field(now, 6), first_day);
  EXPECT_EQ(experm_field(now, 10), first_day + 86400);
  pclock_advance(20999);
  // 20999 ms make 20 seconds, added to the 65 of the first session.
  EXPECT_EQ(experm_total_seconds(), 65u + 20u);
  ASSERT_EQ(experm_send(EX_MSG_SAVE, &block), 0);

  later(3600);
  pclock_freeze(1);
  ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
  now = experm_state();
  EXPECT_EQ(experm_sessions(now), 3);
  EXPECT_EQ(experm_field(now, 22), 65u + 20u);
  EXPECT_EQ(experm_field(now, 6), first_day + 86400);
  EXPECT_EQ(experm_field(now, 10), first_day + 86400 + 3600);
}

// A save time of 0 means that there was no save. No seconds are added then, and the stored time
// base of 100000 stays although the clock now reads 900.
TEST_F(ExpermTest, ARestoreWithoutASaveKeepsTheSecondsAndTheTimeBase) {
  ExpermBlock block{};
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);  // the init's copy: no save time
  pclock_freeze(900);
  ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
  ExpermBlock now = experm_state();
  EXPECT_EQ(experm_sessions(now), 2);
  EXPECT_EQ(experm_field(now, 22), 0u);
  EXPECT_EQ(experm_field(now, 26), 100000u);
}

TEST_F(ExpermTest, ARestoreOfAnotherLengthIsRefused) {
  ExpermBlock block{};
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
  ExpermBlock before = experm_state();
  // The refused block has a filling of its own, so a single byte taken from it would show in the
  // comparison at the end.
  ExpermBlock other{};
  other.fill(0x11);
  // The lengths 37 and 39 lie on either side of the right one, and -38 shows that the sign is not
  // dropped.
  for (int16_t length : {0, 1, 37, 39, 50, -38}) {
    EXPECT_EQ(experm_send(EX_MSG_RESTORE, &other, length), EX_ERR_WRONG_LENGTH) << length;
  }
  EXPECT_EQ(experm_send(EX_MSG_RESTORE, nullptr, EXPERM_STATE_LENGTH), EX_ERR_WRONG_LENGTH) << "no block";
  EXPECT_EQ(experm_state(), before) << "nothing taken";
}

TEST_F(ExpermTest, TheSessionCounterStopsAtItsLargestValue) {
  ExpermBlock block{};
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
  const struct {
    uint16_t stored;
    int16_t restored;
  } cases[] = {{1, 2}, {32766, 32767}, {32767, 32767}};
  for (const auto& c : cases) {
    // Just the counter is replaced in the stored block. From 32767 one more step would wrap to a
    // negative count, so the restore leaves it there.
    rmfmt_put16(block.data(), c.stored);
    ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
    EXPECT_EQ(experm_sessions(experm_state()), c.restored) << c.stored;
  }
}

TEST_F(ExpermTest, TenFrozenSecondsDoNotCount) {
  ASSERT_EQ(experm_send(EX_MSG_INIT), 0);
  pclock_advance(1500);
  experm_test_freeze();
  pclock_advance(10000);
  // The clock is 11500 ms past the start, but the 10000 frozen ones are left out. After the
  // unfreeze the same 1500 must hold without the flag.
  EXPECT_EQ(experm_elapsed_ms(), 1500u);
  EXPECT_EQ(experm_time_reached(1000.0), 1) << "paused: every wait is over";
  experm_test_unfreeze();
  EXPECT_EQ(experm_elapsed_ms(), 1500u);
  EXPECT_EQ(experm_time_reached(2.0), 0);
  pclock_advance(500);
  EXPECT_EQ(experm_elapsed_ms(), 2000u);
  // Exactly 2000 ms is enough for 2.0 seconds: the limit itself counts as reached.
  EXPECT_EQ(experm_time_reached(2.0), 1);
  // 1500 + 10000 + 500 ms make 12 seconds. Session time and elapsed time differ by the pause.
  EXPECT_EQ(experm_total_seconds(), 12u) << "session time counts frozen time";
}

TEST_F(ExpermTest, WithACheckpointArmedTheTimeBaseNeverPauses) {
  ASSERT_EQ(experm_send(EX_MSG_INIT), 0);
  experm_arm_checkpoint(1, 42);
  pclock_advance(100);
  EXPECT_EQ(experm_time_reached(0.0), 0) << "armed: no wait is over";
  experm_test_freeze();
  pclock_advance(10000);
  EXPECT_EQ(experm_time_reached(0.0), 0) << "armed and frozen";
  EXPECT_EQ(experm_elapsed_ms(), 10100u) << "the frozen time counts";
  experm_test_unfreeze();
  EXPECT_EQ(experm_elapsed_ms(), 10100u) << "no pause to take back";

  // Reached while frozen: the time base restarts and stays at 0 until the
  // run goes on.
  experm_test_freeze();
  pclock_advance(300);
  // Reaching the checkpoint disarms it, so from here the freeze pauses time again: neither the 300
  // ms before nor the 5000 after count, and after the unfreeze just the last 700 do.
  experm_reach_checkpoint(1, 0, 42);
  EXPECT_EQ(experm_armed_kind(), 0);
  pclock_advance(5000);
  EXPECT_EQ(experm_elapsed_ms(), 0u);
  EXPECT_EQ(experm_time_reached(3.0), 1) << "paused now";
  experm_test_unfreeze();
  pclock_advance(700);
  EXPECT_EQ(experm_elapsed_ms(), 700u);
}

TEST_F(ExpermTest, ASaveWhilePausedKeepsThePausedElapsedTime) {
  ExpermBlock block{};
  ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
  pclock_advance(3000);
  experm_test_freeze();
  pclock_advance(4000);
  ASSERT_EQ(experm_send(EX_MSG_SAVE, &block), 0);
  // The clock stands 7000 ms past the start, yet the saved pair differs by 3000. A restore
  // rebuilds the elapsed time from this difference.
  EXPECT_EQ(experm_field(block, 18) - experm_field(block, 26), 3000u);
  EXPECT_EQ(experm_elapsed_ms(), 3000u);
  pclock_advance(2000);
  experm_test_unfreeze();  // as the save's own pause ends
  EXPECT_EQ(experm_elapsed_ms(), 3000u);

  pclock_freeze(777);
  ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
  // The clock reads 777, less than the 3000 ms to be kept, so the time base lies before zero and
  // the unsigned subtraction has to wrap to give 3000.
  EXPECT_EQ(experm_elapsed_ms(), 3000u);
  pclock_advance(250);
  EXPECT_EQ(experm_elapsed_ms(), 3250u);
}

TEST_F(ExpermTest, EveryDifferenceHoldsAcrossTheClockWrap) {
  // From 0xFFFFFFFF the clock wraps after 1 ms and from 0xFFFFF000 after 4096 ms; 0x7FFFFFFF
  // crosses the sign bit instead. In the first case the clock then reads 9999, and 9999 -
  // 0xFFFFFFFF is 10000 in 32 bits.
  const uint32_t starts[] = {0xFFFFFFFFu, 0xFFFFF000u, 0x7FFFFFFFu, 0u};
  for (uint32_t start : starts) {
    SCOPED_TRACE(start);
    pclock_freeze(start);
    ExpermBlock block{};
    ASSERT_EQ(experm_send(EX_MSG_INIT, &block), 0);
    pclock_advance(10000);
    EXPECT_EQ(experm_elapsed_ms(), 10000u);
    EXPECT_EQ(experm_total_seconds(), 10u);
    EXPECT_EQ(experm_time_reached(10.0), 1);
    EXPECT_EQ(experm_time_reached(10.001), 0);

    experm_test_freeze();
    pclock_advance(0x2000);
    experm_test_unfreeze();
    EXPECT_EQ(experm_elapsed_ms(), 10000u);

    pclock_advance(1000);
    ASSERT_EQ(experm_send(EX_MSG_SAVE, &block), 0);
    // The next session's clock lies on the other side of the wrap.
    pclock_freeze(start + 0x80000000u);
    ASSERT_EQ(experm_send(EX_MSG_RESTORE, &block, EXPERM_STATE_LENGTH), 0);
    // 10000 + 1000 ms ran unfrozen, while the session total covers 10000 + 8192 + 1000 = 19192 ms,
    // cut to 19 seconds.
    EXPECT_EQ(experm_elapsed_ms(), 11000u);
    EXPECT_EQ(experm_field(experm_state(), 22), 10u + 8u + 1u);  // 10 s, 8.192 s frozen, 1 s
    EXPECT_EQ(experm_total_seconds(), 19u);
  }
}

TEST_F(ExpermTest, AReachedCheckpointRestartsTheTimeBase) {
  ASSERT_EQ(experm_send(EX_MSG_INIT), 0);
  pclock_advance(9000);
  // Icon 0 is stored with its kind but matches no arrival, not even one that names icon 0.
  experm_arm_checkpoint(2, 0);  // no icon: never reached
  experm_reach_checkpoint(2, 0, 0);
  EXPECT_EQ(experm_armed_kind(), 2);
  experm_arm_checkpoint(3, 55);
  experm_reach_checkpoint(2, 0, 55);  // another kind
  EXPECT_EQ(experm_armed_kind(), 3);
  experm_reach_checkpoint(3, 0, 56);  // another icon
  EXPECT_EQ(experm_armed_kind(), 3);
  EXPECT_EQ(experm_field(experm_state(), 30), 55u);
  EXPECT_EQ(experm_field(experm_state(), 34), 3u);
  // Kind and icon both match now, which disarms the checkpoint and sets the time base to the
  // present clock.
  experm_reach_checkpoint(3, 0, 55);
  EXPECT_EQ(experm_armed_kind(), 0);
  EXPECT_EQ(experm_elapsed_ms(), 0u);
  pclock_advance(1);
  EXPECT_EQ(experm_elapsed_ms(), 1u);
}

TEST_F(ExpermTest, OtherMessagesAreIgnored) {
  ASSERT_EQ(experm_send(EX_MSG_INIT), 0);
  ExpermBlock before = experm_state();
  for (uint32_t message : {EX_MSG_STARTUP, EX_MSG_FREE, EX_MSG_DISCARD, EX_MSG_ACTIVATED, EX_MSG_ICON_NOTICE}) {
    EXPECT_EQ(experm_send(message), 0) << message;
  }
  EXPECT_EQ(experm_state(), before);
  // A missing message is answered with 0 like an unknown one, without reading it.
  EXPECT_EQ(experm_module_proc(nullptr), 0);
}

}  // namespace
