// Display sequence numbers: marking erased ranges (widening the first
// overlap only, refusals, number limits), the counter and the numbers an
// entered icon takes, compaction (every live number kept when not crowded,
// collapsing when crowded, a branching icon's following number, display
// objects and branch-data sets renumbered, the counter held at 511 with
// alert 58 once when too many are kept), module 10's saved block and its
// checks on restore, and a run whose records carry the numbers, the run
// state and the branch data to the next session.
#include "engine/exseq.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/ndworld.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/task.h"
#include "exmod_util.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "extree_util.h"

namespace {

using ExseqRanges = std::vector<std::pair<int32_t, int32_t>>;

// A record is the display object followed by the engine's tail, which holds the icon and the
// sequence number.
constexpr int32_t kExseqTestObjectSize = static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_TAIL_SIZE;
constexpr Rect kExseqTestBounds{0, 0, 10, 10};

// The block is read byte by byte, low byte first, so the result does not depend on the machine.
// Each byte is widened before the shift, so that the top one does not land in an int's sign bit.
uint32_t exseq_test_u32(const exmodtest::Block& block, int32_t at) {
  return static_cast<uint32_t>(block[at]) | static_cast<uint32_t>(block[at + 1]) << 8 |
         static_cast<uint32_t>(block[at + 2]) << 16 | static_cast<uint32_t>(block[at + 3]) << 24;
}

void exseq_test_put_u32(exmodtest::Block* block, int32_t at, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) (*block)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class ExseqTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "seq.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    // The records must be open before the modules are initialised: the sequence module already
    // names a record for its list in the block it fills.
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    ASSERT_EQ(exmodtest::send(exdata_module_proc, EX_MSG_INIT, &data_block_, 0, 1, EXDATA_STATE_LENGTH), 0);
    ASSERT_EQ(exmodtest::send(exbrdata_module_message, EX_MSG_INIT, &branch_block_, 0, 1, EXBRDATA_STATE_LENGTH), 0);
    ASSERT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_INIT, &block_, 0, 1, EXSEQ_STATE_LENGTH), 0);
  }
  void TearDown() override {
    // The modules are freed in the reverse order of their start, while the records that they may
    // refer to are still open.
    exmodtest::send(exseq_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
    exmodtest::send(exbrdata_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
    exmodtest::send(exdata_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
    // The presentation list is shared by the program; objects left on it would be counted in the
    // next test's compaction.
    dispobj_reset_presentation();
    pmodal_script_clear();
    exrec_close();
    WorldTest::TearDown();
  }

  // A new icon, last among the parent's children, with its run-state word.
  NodeId add(int32_t type, NodeId parent = 0) {
    if (!parent) parent = root_;
    const NodeId icon = extreetest::append_icon(type, parent);
    // The run-state table has to grow to take in the new icon before its word can be set.
    EXPECT_EQ(exdata_fit_world(1), 1);
    exdata_init_entry(icon);
    return icon;
  }
  // Gives the icon a number without going through the counter, so a test can lay out any numbering
  // it needs.
  NodeId add_numbered(int32_t type, int32_t number) {
    NodeId icon = add(type);
    exdata_set_sequence(icon, number);
    return icon;
  }
  // An engine display object of the icon with that sequence number.
  static void add_object(NodeId icon, int16_t sequence) {
    uint8_t record[kExseqTestObjectSize] = {};
    dispobj_init_record(record, kExseqTestObjectSize, dispobj_plain_proc, 0, kExseqTestBounds);
    // The tail is written after the object is set up, as it lies behind the DisplayObject part of
    // the same record. It carries the number that a compaction has to change.
    exobj_write_tail(record, kExseqTestObjectSize, {icon, 1, sequence});
    ASSERT_NE(dmlist_append(dispobj_presentation_list(), record), 0);
  }
  static std::vector<uint32_t> object_numbers() {
    std::vector<uint32_t> numbers;
    DisplayList* list = dispobj_presentation_list();
    if (!dmlist_lock(list)) return numbers;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      ExObjectIdentity id;
      // Only objects with an engine tail count; for others exobj_identity answers 0 and they are
      // passed over.
      if (exobj_identity(dispobj_of(m), &id)) numbers.push_back(id.sequence);
    }
    dmlist_unlock(list);
    return numbers;
  }
  // Saves module 10 and reads the ranges back from its record.
  ExseqRanges saved_ranges() {
    // The save also refreshes block_, and tests read the counter, record number and length from it
    // after calling this.
    EXPECT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_SAVE, &block_, EXSEQ_STATE_LENGTH, 0, 0), 0);
    const uint32_t length = exseq_test_u32(block_, 8);
    ExseqRanges ranges;
    // An empty list has no bytes to read back, so its record is not loaded.
    if (length == 0) return ranges;
    const auto record = static_cast<int32_t>(exseq_test_u32(block_, 4));
    MemHandle stored = exrec_load(record);
    EXPECT_NE(stored, 0u);
    if (!stored) return ranges;
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
    // A range takes 4 bytes, its first and last number as 16 bits each, low byte first. A length
    // of 8 gives two ranges.
    for (uint32_t at = 0; at + 4 <= length; at += 4) {
      ranges.emplace_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8),
                          static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8));
    }
    exrec_release(record);
    return ranges;
  }
  // Restores module 10 with the counter (the list as saved).
  int32_t restore_counter(uint32_t counter) {
    // The save brings the block up to date, so the restore changes the counter alone. It spares a
    // test hundreds of calls to reach 511.
    EXPECT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_SAVE, &block_, EXSEQ_STATE_LENGTH, 0, 0), 0);
    exseq_test_put_u32(&block_, 0, counter);
    return exmodtest::send(exseq_module_proc, EX_MSG_RESTORE, &block_, EXSEQ_STATE_LENGTH, 0, 0);
  }
  static std::vector<uint16_t> keys_of(MemHandle set) {
    std::vector<uint16_t> keys;
    // Positions in a set count from 1 up to and including the count.
    for (uint32_t p = 1; p <= set_count(set); ++p) keys.push_back(set_get(set, p));
    return keys;
  }

  NodeId root_ = 0;
  exmodtest::Block block_{};
  exmodtest::Block data_block_{};
  exmodtest::Block branch_block_{};
};

TEST_F(ExseqTest, MarkingWidensTheFirstOverlappingRangeOnly) {
  struct Step {
    int32_t first, last, answer;
    ExseqRanges after;
  };
  // The steps build on each other. 15..25 widens 10..20 to 10..25, and 45..45 lies within 40..50
  // and is accepted without a change. A range that runs backwards, starts below 0 or ends above
  // 32767 is refused and leaves the list as it was.
  const Step steps[] = {
      {10, 20, 1, {{10, 20}}},
      {15, 25, 1, {{10, 25}}},
      {26, 30, 1, {{10, 25}, {26, 30}}},  // touching ranges stay apart
      {30, 29, 0, {{10, 25}, {26, 30}}},
      {40, 50, 1, {{10, 25}, {26, 30}, {40, 50}}},
      // Overlaps the first and the second: only the first widens.
      {5, 27, 1, {{5, 27}, {26, 30}, {40, 50}}},
      {45, 45, 1, {{5, 27}, {26, 30}, {40, 50}}},
      {-1, 5, 0, {{5, 27}, {26, 30}, {40, 50}}},
      {1, 32768, 0, {{5, 27}, {26, 30}, {40, 50}}},
      {INT32_MIN, INT32_MAX, 0, {{5, 27}, {26, 30}, {40, 50}}},
      {32767, 32767, 1, {{5, 27}, {26, 30}, {40, 50}, {32767, 32767}}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(exseq_mark_erased(s.first, s.last), s.answer) << s.first << ".." << s.last;
    // The list is compared after refused steps as well, to show that these change nothing.
    EXPECT_EQ(saved_ranges(), s.after) << s.first << ".." << s.last;
  }
  struct Probe {
    int32_t n, erased;
  };
  // 0 counts as erased although no range holds it. The others test both edges: 4 and 31 lie just
  // outside, 5 and 30 just inside, and a number out of range answers 0.
  const Probe probes[] = {{0, 1}, {4, 0}, {5, 1}, {27, 1}, {30, 1}, {31, 0}, {39, 0}, {50, 1},
                          {51, 0}, {32767, 1}, {-5, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const Probe& p : probes) EXPECT_EQ(exseq_is_erased(p.n), p.erased) << p.n;
  exseq_clear_erased();
  EXPECT_TRUE(saved_ranges().empty());
  EXPECT_EQ(exseq_is_erased(0), 1);
  EXPECT_EQ(exseq_is_erased(5), 0);
}

TEST_F(ExseqTest, LastZeroMeansEverythingHandedOutFromFirst) {
  for (int32_t n = 1; n <= 7; ++n) EXPECT_EQ(exseq_next_sequence_number(), n);
  // The counter is the next number to hand out, one above the last, so 7 numbers leave it at 8.
  EXPECT_EQ(exseq_counter(), 8);
  // The end becomes the counter less one: 3..7. From 8 the range would be 8..7, which is empty and
  // refused.
  EXPECT_EQ(exseq_mark_erased(3, 0), 1);
  EXPECT_EQ(saved_ranges(), (ExseqRanges{{3, 7}}));
  EXPECT_EQ(exseq_mark_erased(8, 0), 0) << "nothing was handed out from 8 on";
}

TEST_F(ExseqTest, EnteredIconsTakeTheCounterAndBranchingOnesMoveIt) {
  const NodeId display = add(NODE_DISPLAY);
  const NodeId interaction = add(NODE_INTERACTION);
  const NodeId decision = add(NODE_DECISION);
  const NodeId calc = add(NODE_CALC);
  EXPECT_EQ(exseq_counter(), 1);
  // With 0 an icon takes the counter as it stands. A display icon does not move it, so the
  // interaction entered next takes 1 as well; being a branching icon, it moves the counter on to
  // 2.
  EXPECT_EQ(exseq_assign(display, 0), 1);
  EXPECT_EQ(exseq_counter(), 1);
  EXPECT_EQ(exseq_assign(interaction, 0), 1);
  EXPECT_EQ(exseq_counter(), 2);
  EXPECT_EQ(exseq_assign(decision, 0), 2);
  // With 1 the icon gets a number of its own whatever its type: the calc icon takes 3 and the
  // counter goes on to 4.
  EXPECT_EQ(exseq_assign(calc, 1), 3) << "a fresh number";
  EXPECT_EQ(exseq_counter(), 4);
  EXPECT_EQ(exdata_get_sequence(calc), 3);
  // The number shares a word with the run-state bits, so setting it must leave alone the bits that
  // exdata_init_entry put there.
  EXPECT_EQ(exdata_get_word(calc) & ~EXDATA_SEQUENCE_MASK, EXDATA_REPOSITION | EXDATA_PATH_UNTAKEN)
      << "the other bits are left alone";
  EXPECT_EQ(exseq_mark_erased(2, 3), 1);
  EXPECT_EQ(exseq_live_number(display), 1);
  // An erased number reads as 0, just as for an icon that never had one. The word itself still
  // holds it, and only the marked range 2..3 makes the difference.
  EXPECT_EQ(exseq_live_number(decision), 0);
  EXPECT_EQ(exseq_live_number(calc), 0);
  EXPECT_EQ(exseq_live_number(add(NODE_MAP)), 0) << "no number";
}

TEST_F(ExseqTest, CompactionKeepsEveryLiveNumberInOrder) {
  const NodeId a = add_numbered(NODE_DISPLAY, 5);
  const NodeId erased = add_numbered(NODE_DISPLAY, 9);
  const NodeId interaction = add_numbered(NODE_INTERACTION, 40);
  const NodeId c = add_numbered(NODE_CALC, 300);
  const NodeId none = add(NODE_MAP);
  MemHandle feedback = set_new();
  // An entry packs a sequence number with a level into one key. 41 stays live and 45 is erased
  // below, so the compaction must keep one and drop the other.
  ASSERT_TRUE(set_add(feedback, exbrdata_erase_entry(41, 1)) && set_add(feedback, exbrdata_erase_entry(45, 2)));
  exbrdata_set_erase_set(interaction, feedback);
  ASSERT_EQ(exseq_mark_erased(9, 9), 1);
  ASSERT_EQ(exseq_mark_erased(45, 46), 1);
  exseq_renumber();
  // Kept: 5, 40 and the 41 after it, 300.
  EXPECT_EQ(exseq_counter(), 5);
  // The kept numbers take places from 1 in rising order: 5 becomes 1, 40 becomes 2, 41 becomes 3
  // and 300 becomes 4. The counter is then 5, and the erased 9 becomes 0.
  EXPECT_EQ(exdata_get_sequence(a), 1);
  EXPECT_EQ(exdata_get_sequence(erased), 0);
  EXPECT_EQ(exdata_get_sequence(interaction), 2);
  EXPECT_EQ(exdata_get_sequence(c), 4);
  EXPECT_EQ(exdata_get_sequence(none), 0);
  EXPECT_EQ(keys_of(exbrdata_get_erase_set(interaction)), (std::vector<uint16_t>{exbrdata_erase_entry(3, 1)}))
      << "the live entry renumbered with its level, the erased one gone";
  // The ranges speak of old numbers, so they have to go with the renumbering. Otherwise they would
  // hide icons that take those numbers later.
  EXPECT_TRUE(saved_ranges().empty());
  EXPECT_EQ(exseq_is_erased(9), 0);
  EXPECT_EQ(exseq_next_sequence_number(), 5);
}

TEST_F(ExseqTest, CompactionWithoutDisplaysCountsTheKeptIconNumbers) {
  const int32_t numbers[] = {7, 8, 200, 200, 480};
  std::vector<NodeId> icons;
  for (int32_t n : numbers) icons.push_back(add_numbered(NODE_DISPLAY, n));
  exseq_renumber();
  EXPECT_EQ(exseq_counter(), 5) << "four distinct numbers";
  // The two icons with 200 still share a number afterwards, so five icons need only four places.
  const int32_t want[] = {1, 2, 3, 3, 4};
  for (size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(exdata_get_sequence(icons[i]), want[i]) << i;
}

TEST_F(ExseqTest, BranchingIconKeepsItsNumberAndTheNextSideBySide) {
  // 40 is a branching icon's; 41 is held by nothing but stays its own.
  const NodeId before = add_numbered(NODE_DISPLAY, 12);
  const NodeId interaction = add_numbered(NODE_INTERACTION, 40);
  const NodeId after = add_numbered(NODE_DISPLAY, 42);
  // A display icon entered with the same number as the interaction.
  const NodeId same = add_numbered(NODE_DISPLAY, 40);
  // This object has the number after the interaction's, which no icon holds. It must keep a place
  // between 40 and 42, or it would be erased together with one of them.
  add_object(interaction, 41);
  add_object(after, 42);
  exseq_renumber();
  EXPECT_EQ(exdata_get_sequence(before), 1);
  // The old numbers 12, 40, 41 and 42 become 1, 2, 3 and 4. The display icon that shared 40 still
  // shares its place.
  EXPECT_EQ(exdata_get_sequence(interaction), 2);
  EXPECT_EQ(exdata_get_sequence(same), 2);
  EXPECT_EQ(exdata_get_sequence(after), 4);
  EXPECT_EQ(object_numbers(), (std::vector<uint32_t>{3, 4})) << "41 right after 40's place";
  EXPECT_EQ(exseq_counter(), 5);
}

TEST_F(ExseqTest, CrowdedNumbersCollapseOntoTheLastKeptOne) {
  // 300 live numbers: only those with a display object between them and
  // the number kept before keep a place of their own.
  std::vector<NodeId> icons(301, 0);
  // Index and number are the same, so index 0 stays unused. Number 200 is a branching icon, whose
  // following number 201 needs a place of its own.
  for (int32_t n = 1; n <= 300; ++n) icons[n] = add_numbered(n == 200 ? NODE_INTERACTION : NODE_DISPLAY, n);
  add_object(icons[50], 50);
  add_object(icons[120], 120);
  add_object(icons[121], 121);
  // An object without an icon or a number; its 0 must stay 0 and not become a place.
  add_object(0, 0);
  exseq_renumber();
  // Kept: 1 (the first), 51 (display 50 below it), 121 (display 120), 122
  // (display 121), 201 (after the interaction's 200, which is not kept).
  EXPECT_EQ(exseq_counter(), 6);
  struct Case {
    int32_t old_number, now;
  };
  // A number that is not kept takes the place of the last kept one below it: 2 to 50 fall to 1,
  // 122 to 200 to 4, and 201 to 300 to 5.
  const Case cases[] = {{1, 1},   {2, 1},   {50, 1},  {51, 2},  {120, 2}, {121, 3},
                        {122, 4}, {199, 4}, {200, 4}, {201, 5}, {300, 5}};
  for (const Case& c : cases) EXPECT_EQ(exdata_get_sequence(icons[c.old_number]), c.now) << c.old_number;
  // Objects 50, 120 and 121 follow the same rule as the icons, so each stays below the icon number
  // that was kept because of it.
  EXPECT_EQ(object_numbers(), (std::vector<uint32_t>{1, 2, 3, 0}));
}

TEST_F(ExseqTest, DisplayBelowEveryKeptNumberKeepsANumber) {
  const NodeId icon = add_numbered(NODE_DISPLAY, 30);
  // 12 lies below the only kept number, 30, so no kept number at or below it can give it a place.
  // It gets the first one instead.
  add_object(icon, 12);  // shown before the icon took its number again
  exseq_renumber();
  EXPECT_EQ(exdata_get_sequence(icon), 1);
  EXPECT_EQ(object_numbers(), (std::vector<uint32_t>{1})) << "not 0, which would never be erased";
}

// The hook takes only the map, so what it reads from it is gathered in a global that the test
// empties first.
std::vector<int32_t> g_exseq_test_mapped;
void exseq_test_hook(const ExseqMap* map) {
  for (int32_t n : {0, 5, 6, 39, 40, 41, 300}) g_exseq_test_mapped.push_back(exseq_map_number(map, n));
}

TEST_F(ExseqTest, OtherHoldersHearTheNewNumbers) {
  add_numbered(NODE_DISPLAY, 5);
  add_numbered(NODE_INTERACTION, 40);
  g_exseq_test_mapped.clear();
  exseq_set_renumber_hook(exseq_test_hook);
  exseq_renumber();
  // The hook is program-wide and is taken out at once, or compactions in later tests would go on
  // calling it.
  exseq_set_renumber_hook(nullptr);
  // Kept are 5, 40 and 41, now 1, 2 and 3. Numbers in between take the place below them, so 6 and
  // 39 give 1 and 300 gives 3, while 0 stays 0.
  EXPECT_EQ(g_exseq_test_mapped, (std::vector<int32_t>{0, 1, 1, 1, 2, 3, 3}));
}

TEST_F(ExseqTest, CounterAt511CompactsBeforeHandingOut) {
  add_numbered(NODE_DISPLAY, 100);
  const NodeId interaction = add_numbered(NODE_INTERACTION, 510);
  ASSERT_EQ(restore_counter(511), 0);
  EXPECT_EQ(exseq_counter(), 511);
  const NodeId entered = add(NODE_DISPLAY);
  EXPECT_EQ(exseq_assign(entered, 0), 511) << "taking the counter as it stands compacts nothing";
  // A fresh number would move the counter past 511, so the compaction comes first. 100, 510 and
  // 511 become 1, 2 and 3, the number handed out is 4, and the counter ends at 5. 511 is both the
  // interaction's following number and the entered icon's, and takes one place.
  EXPECT_EQ(exseq_next_sequence_number(), 4) << "100, 510 and 511 kept";
  EXPECT_EQ(exdata_get_sequence(interaction), 2);
  EXPECT_EQ(exdata_get_sequence(entered), 3);
  EXPECT_EQ(exseq_counter(), 5);
}

TEST_F(ExseqTest, TooManyKeptLeavesEverythingAndHandsOut511Again) {
  struct Case {
    int32_t interactions;  // numbered 1, 3, 5, ...: each keeps two numbers
    int32_t displays;      // numbered after them, not crowded out: one each
    bool compacts;
  };
  // 252 interactions keep 504 numbers and the display adds one, 505 in all, which still fits. 253
  // interactions keep 506, and that is too many.
  const Case cases[] = {{252, 1, true}, {253, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interactions);
    std::vector<NodeId> icons;
    for (int32_t i = 0; i < c.interactions; ++i) icons.push_back(add_numbered(NODE_INTERACTION, 1 + 2 * i));
    for (int32_t i = 0; i < c.displays; ++i) {
      // The numbers go on right after the last pair, at 505 in the first case. The object with the
      // same number gives that place something on the screen.
      const NodeId icon = add_numbered(NODE_DISPLAY, 2 * c.interactions + 1 + i);
      add_object(icon, static_cast<uint32_t>(2 * c.interactions + 1 + i));
      icons.push_back(icon);
    }
    ASSERT_EQ(restore_counter(511), 0);
    // Sent for each case, because the alert is shown only once in a program run and a case must
    // not depend on the one before.
    exmodtest::send(exseq_module_proc, EX_MSG_STARTUP, nullptr, 0, 0, 0);
    pmodal_forget_last_question();
    // The questions asked are compared with this count, since the total goes on from earlier ones.
    const size_t asked = pmodal_question_count();
    if (c.compacts) {
      // The 505 kept numbers fill the places 1 to 505, so the next number is 506 and no alert is
      // needed.
      EXPECT_EQ(exseq_next_sequence_number(), 506);
      EXPECT_EQ(exseq_counter(), 507);
      EXPECT_EQ(exdata_get_sequence(icons.back()), 505);
      EXPECT_EQ(pmodal_question_count(), asked);
    } else {
      const NodeId entered = add(NODE_DISPLAY);
      // The answer is queued before the call that raises the alert, so that the dialog finds it
      // waiting.
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
      // With no room to compact, the counter stays at 511 and the number is given out all the
      // same. Objects may then share it, which is what the alert warns of.
      EXPECT_EQ(exseq_next_sequence_number(), 511);
      EXPECT_EQ(pmodal_question_count(), asked + 1);
      EXPECT_EQ(alerttest::last_alert_text(),
                "Too many display objects on the screen. The maximum is about 500. Some objects may not be erased "
                "properly.");
      EXPECT_EQ(exseq_counter(), 511);
      EXPECT_EQ(exdata_get_sequence(icons.back()), 505) << "nothing renumbered";
      // Handed out again, with no second alert in this program run; the
      // number never reaches the finished bit.
      EXPECT_EQ(exseq_next_sequence_number(), 511);
      EXPECT_EQ(exseq_assign(entered, 1), 511);
      EXPECT_EQ(exseq_counter(), 511);
      // 511 fills the nine low bits. 512 would need a tenth, so the counter must not go on even
      // when numbers run out.
      EXPECT_EQ(exdata_get_word(entered) & EXDATA_FINISHED, 0u);
      EXPECT_EQ(exdata_get_sequence(entered), 511);
      EXPECT_EQ(pmodal_question_count(), asked + 1);
    }
    // The icons stay in the world, so their numbers are cleared and the objects removed; otherwise
    // the second case would count those of the first too.
    for (NodeId icon : icons) exdata_set_sequence(icon, 0);
    dispobj_reset_presentation();
  }
}

TEST_F(ExseqTest, ModuleBlockHoldsCounterRecordAndListLength) {
  EXPECT_EQ(exseq_test_u32(block_, 0), 1u);
  const uint32_t record = exseq_test_u32(block_, 4);
  // Record numbers for new records start at 2, so anything lower would mean that the module got
  // none.
  EXPECT_GE(record, 2u);
  EXPECT_EQ(exseq_test_u32(block_, 8), 0u);
  for (int32_t n = 0; n < 9; ++n) exseq_next_sequence_number();
  ASSERT_EQ(exseq_mark_erased(2, 3), 1);
  ASSERT_EQ(exseq_mark_erased(6, 8), 1);
  // This call saves the module as well, which brings block_ up to date for the three checks that
  // follow.
  ASSERT_EQ(saved_ranges(), (ExseqRanges{{2, 3}, {6, 8}}));
  EXPECT_EQ(exseq_test_u32(block_, 0), 10u);
  EXPECT_EQ(exseq_test_u32(block_, 4), record);
  // Two ranges of 4 bytes each.
  EXPECT_EQ(exseq_test_u32(block_, 8), 8u);
  // Freeing clears what is in memory but leaves the list's record in the store, so the restore
  // below can read it again through the number in the block.
  exmodtest::send(exseq_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
  EXPECT_EQ(exseq_counter(), 1);
  EXPECT_EQ(exseq_is_erased(7), 0);
  ASSERT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_RESTORE, &block_, EXSEQ_STATE_LENGTH, 0, 0), 0);
  EXPECT_EQ(exseq_counter(), 10);
  EXPECT_EQ(exseq_is_erased(7), 1);
  EXPECT_EQ(exseq_is_erased(4), 0);
  // A restart deletes the list's record.
  ASSERT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_DISCARD, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(exrec_load(static_cast<int32_t>(record)), 0u);
}

TEST_F(ExseqTest, RestoreRefusesOtherLengthsAndDamage) {
  // The saved blocks of the run-state, branch-data and sequence modules,
  // and the lengths of other modules' blocks.
  struct Module {
    EngineModuleProc proc;
    int16_t own;
  };
  const Module modules[] = {{exdata_module_proc, 10}, {exbrdata_module_message, 48}, {exseq_module_proc, 12}};
  for (const Module& m : modules) {
    // One below and one above a module's own length are tried, then the lengths of other blocks.
    // The one that equals its own is skipped, as it would not be refused for its length.
    for (int16_t length : {int16_t{0}, int16_t(m.own - 1), int16_t(m.own + 1), int16_t{10}, int16_t{12},
                           int16_t{22}, int16_t{48}, int16_t{86}, int16_t{-1}}) {
      if (length == m.own) continue;
      exmodtest::Block block{};
      EXPECT_EQ(exmodtest::send(m.proc, EX_MSG_RESTORE, &block, length, 0, 0), EX_ERR_WRONG_LENGTH)
          << "own " << m.own << ", stored " << length;
    }
  }
  ASSERT_EQ(exseq_mark_erased(4, 9), 1);
  // Besides the check, this saves the module, so that block_ names a record with the range 4..9
  // when it is copied as the sound block.
  ASSERT_FALSE(saved_ranges().empty());
  const exmodtest::Block good = block_;
  const auto record = static_cast<int32_t>(exseq_test_u32(good, 4));
  struct Damage {
    const char* what;
    int32_t at;
    uint32_t value;
    int32_t answer;
  };
  // Each row changes one field. 512 is one above the highest counter, 6 bytes are a range and a
  // half, and 400 is more than the 4 bytes stored. The low 16 bits of 0x10002 are 2, so a number
  // cut to 16 bits too early would look sound.
  const Damage damages[] = {
      {"counter 0", 0, 0, ERR_FILE_DAMAGED},
      {"counter 512", 0, 512, ERR_FILE_DAMAGED},
      {"counter past 32 bits signed", 0, 0x80000000u, ERR_FILE_DAMAGED},
      {"record 1", 4, 1, ERR_FILE_DAMAGED},
      {"record past 16 bits", 4, 0x10002, ERR_FILE_DAMAGED},
      {"length not whole ranges", 8, 6, ERR_FILE_DAMAGED},
      {"length past the record", 8, 400, ERR_FILE_DAMAGED},
      {"missing record", 4, 999, ERR_OUT_OF_MEMORY},
  };
  for (const Damage& d : damages) {
    // Each row starts from a fresh copy of the sound block, so the damage of one does not carry
    // over to the next.
    exmodtest::Block block = good;
    exseq_test_put_u32(&block, d.at, d.value);
    EXPECT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_RESTORE, &block, EXSEQ_STATE_LENGTH, 0, 0), d.answer)
        << d.what;
  }
  // A range whose first is above its last.
  const uint8_t backwards[4] = {9, 0, 4, 0};
  ASSERT_EQ(exrec_write(record, backwards, 4), ERR_NONE);
  exmodtest::Block block = good;
  EXPECT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_RESTORE, &block, EXSEQ_STATE_LENGTH, 0, 0), ERR_FILE_DAMAGED);
  // 4..9 had been marked before, so 0 here also shows that the refused restore does not leave the
  // earlier list in use.
  EXPECT_EQ(exseq_is_erased(5), 0) << "nothing of a refused list is used";
  // The same two numbers the right way round. The same block is now accepted, so the refusal came
  // from the order alone.
  const uint8_t sound[4] = {4, 0, 9, 0};
  ASSERT_EQ(exrec_write(record, sound, 4), ERR_NONE);
  EXPECT_EQ(exmodtest::send(exseq_module_proc, EX_MSG_RESTORE, &block, EXSEQ_STATE_LENGTH, 0, 0), 0);
  EXPECT_EQ(exseq_is_erased(5), 1);
}

class ExseqRunTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "run.kvp"), 0);
    interaction_ = node_create(1, NODE_INTERACTION, "", 0);
    ASSERT_EQ(node_link(interaction_, ndworld_node(1, NODE_ROOT), 2), 1);
    // The new icon is written out before the run is set up, so the world on disk and in memory
    // agree.
    ASSERT_EQ(ndworld_flush(1, 0), 0);
    task_init();
    ex_reset_module_procs();
  }
  void TearDown() override {
    ex_stop_run();
    task_free();
    WorldTest::TearDown();
  }
  NodeId interaction_ = 0;
};

TEST_F(ExseqRunTest, ResumedRunGoesOnWithItsNumbersRunStateAndBranchData) {
  // These records have a file, unlike the other tests of sequence numbers, because the state has
  // to outlive the end of the run.
  rmtest::Spec spec(path("run.rec"));
  ASSERT_EQ(ex_create_records(spec), 0);
  EXPECT_EQ(exdata_get_word(interaction_), EXDATA_REPOSITION | EXDATA_PATH_UNTAKEN);
  for (int32_t n = 1; n <= 6; ++n) exseq_next_sequence_number();
  // Six numbers are handed out, so the counter stands at 7. The interaction takes it and moves the
  // counter on to 8, the value expected after the resume.
  ASSERT_EQ(exseq_assign(interaction_, 0), 7);
  ASSERT_EQ(exseq_mark_erased(2, 4), 1);
  exdata_set_bits(interaction_, EXDATA_FINISHED);
  exbrdata_set_count(interaction_, 2);
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  // After the stop all three modules are back at their empty state, so what is read after the next
  // start must have come from the file.
  EXPECT_EQ(exseq_counter(), 1);
  // Without a run the word reads 0, which differs from the word of a fresh run, where two bits are
  // set.
  EXPECT_EQ(exdata_get_word(interaction_), 0u);
  EXPECT_EQ(exbrdata_get_count(interaction_), 0);

  // Started with 1, the run takes up the saved state: the counter, the erased range, the finished
  // bit and the count of tries all come back.
  ASSERT_EQ(ex_start_run(spec, 1), 0);
  EXPECT_EQ(exseq_counter(), 8);
  EXPECT_EQ(exseq_is_erased(3), 1);
  EXPECT_EQ(exseq_live_number(interaction_), 7);
  EXPECT_EQ(exdata_get_word(interaction_) & EXDATA_FINISHED, EXDATA_FINISHED);
  EXPECT_EQ(exbrdata_get_count(interaction_), 2);

  // A restart begins all three again.
  ex_restart(0);
  EXPECT_EQ(exseq_counter(), 1);
  EXPECT_EQ(exseq_is_erased(3), 0);
  EXPECT_EQ(exdata_get_word(interaction_), EXDATA_REPOSITION | EXDATA_PATH_UNTAKEN);
  EXPECT_EQ(exbrdata_get_count(interaction_), 0);
}

}  // namespace
