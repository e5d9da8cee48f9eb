// Branch data: getters without a record (the re-arm flag reads 1), setters
// making records, counts held to 16 bits, the path count taken when the
// record is made, the flags apart from each other, icon and response times
// with the presentation frozen, erase sets owned by their records, deleted
// icons, the system variables read and assigned through it, and module 8's
// saved block, records and set bundle with their checks on restore.
#include "engine/exbrdata.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/set.h"
#include "engine/clk.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "extree_util.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pmem.h"
#include "script/eval.h"
#include "script/sysvar.h"

namespace {

// Ids of the system variables that the tests read through sysvar_get_value, to compare them with
// what the getters of the branch data say. ForceCaps is also assigned.
constexpr VarId kExbrdataTestRepCount = 8194;
constexpr VarId kExbrdataTestTimeInInteraction = 8203;
constexpr VarId kExbrdataTestTries = 8204;
constexpr VarId kExbrdataTestChoiceNumber = 8205;
constexpr VarId kExbrdataTestResponseStatus = 8207;
constexpr VarId kExbrdataTestPathSelected = 8227;
constexpr VarId kExbrdataTestResponseTime = 8268;
constexpr VarId kExbrdataTestPathCount = 8300;
constexpr VarId kExbrdataTestPreviousMatch = 8318;
constexpr VarId kExbrdataTestForceCaps = 8334;
constexpr VarId kExbrdataTestTimeExpired = 8375;

// Reads a signed 16-bit field stored low byte first: bytes 0x84 0x03 give 900, and 0xFF 0xFF give
// -1.
int16_t exbrdata_test_i16(const exmodtest::Block& block, int32_t at) {
  return static_cast<int16_t>(block[at] | block[at + 1] << 8);
}

// Each test gets a small piece with one interaction that has three responses and one decision that
// has a single path. The module is started on it without any branch record, so the first setter in
// a test makes the first record.
class ExbrdataTest : public ndtest::WorldTest {
 protected:
  // The clock is frozen at 10000, so time passes only through pclock_advance and times can be
  // compared exactly. The icons and the record file come before init(), as the module's saves and
  // restores work with both.
  void SetUp() override {
    WorldTest::SetUp();
    pclock_freeze(10000);
    exkernel_set_frozen(0);
    ASSERT_EQ(create(1, "branch.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    interaction_ = add(NODE_INTERACTION, root_);
    for (NodeId& r : responses_) r = add(NODE_MAP, interaction_);
    decision_ = add(NODE_DECISION, root_);
    path_ = add(NODE_MAP, decision_);
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    ASSERT_EQ(init(), 0);
  }
  // Undoes SetUp in reverse: the module frees its records and erase sets while the record file and
  // the world are still there. The frozen flag is cleared because a test that stopped early may
  // have left it set.
  void TearDown() override {
    exmodtest::send(exbrdata_module_message, EX_MSG_FREE, nullptr, 0, 0, 0);
    exkernel_set_frozen(0);
    exrec_close();
    WorldTest::TearDown();
  }
  static NodeId add(int32_t type, NodeId parent) { return extreetest::append_icon(type, parent); }
  int32_t init() {
    return exmodtest::send(exbrdata_module_message, EX_MSG_INIT, &block_, 0, 1, EXBRDATA_STATE_LENGTH);
  }
  int32_t save() {
    return exmodtest::send(exbrdata_module_message, EX_MSG_SAVE, &block_, EXBRDATA_STATE_LENGTH, 0, 0);
  }
  // Takes the block by value, so a caller can restore from the same saved block many times without
  // the module's changes reaching it.
  static int32_t restore(exmodtest::Block block) {
    return exmodtest::send(exbrdata_module_message, EX_MSG_RESTORE, &block, EXBRDATA_STATE_LENGTH, 0, 0);
  }
  static void send(uint32_t type) { exmodtest::send(exbrdata_module_message, type, nullptr, 0, 0, 0); }
  // The icons-deleted notice for the icons.
  static void notify_deleted(std::initializer_list<NodeId> icons) {
    // The notice names icons by node index, not by NodeId. The set belongs to this helper, which
    // frees it once the module has answered.
    MemHandle set = set_new();
    for (NodeId icon : icons) ASSERT_TRUE(set_add(set, static_cast<uint16_t>(ndworld_node_index(icon))));
    EngineMessage message{};
    message.type = EX_MSG_ICON_NOTICE;
    message.notice_kind = EX_NOTICE_ICONS_DELETED;
    // The set's handle travels inside the notice, from byte 12 on.
    std::memcpy(message.notice.bytes + 12, &set, sizeof set);
    EXPECT_EQ(exbrdata_module_message(&message), 0);
    set_free(set);
  }
  // The system variable as read with "@" naming the icon.
  static ScriptValue read(VarId id, NodeId at) {
    ScriptValue value;
    sysvar_get_value(0, id, at, &value);
    return value;
  }
  // The type is checked along with the value, since reading the integer member of a value of
  // another type would give a meaningless number.
  static int32_t read_integer(VarId id, NodeId at) {
    ScriptValue value = read(id, at);
    EXPECT_EQ(value.type, EVAL_TYPE_INTEGER) << id;
    return value.u.integer;
  }
  static double read_real(VarId id, NodeId at) {
    ScriptValue value = read(id, at);
    EXPECT_EQ(value.type, EVAL_TYPE_REAL) << id;
    return value.u.real;
  }
  // The record's first size bytes (0: all the block holds).
  std::string stored(int32_t record, size_t size = 0) {
    // A record that cannot be loaded gives an empty string. The bytes are copied before the
    // release, so the result stays good when the block is gone.
    MemHandle block = exrec_load(record);
    if (!block) return "";
    if (size == 0) size = pmem_size(block);
    EXPECT_GE(pmem_size(block), size);
    std::string bytes(static_cast<const char*>(pmem_address(block)), size);
    exrec_release(record);
    return bytes;
  }

  // The module's saved state. The tests look into it at byte 4 for the number of the record with
  // the branch records, at 6 for that of the set bundle, at 8 for the icon in the cache and at 46
  // for the count of records.
  exmodtest::Block block_{};
  NodeId root_ = 0, interaction_ = 0, decision_ = 0, path_ = 0;
  NodeId responses_[3] = {};
};

// The getters must answer without making a record, because a record made by reading would freeze
// the path count and start the times too early.
TEST_F(ExbrdataTest, GettersOfAnIconWithoutARecord) {
  struct Getter {
    const char* name;
    int32_t (*get)(NodeId);
    int32_t none;
  };
  const Getter getters[] = {
      {"count", exbrdata_get_count, 0},
      {"status", exbrdata_get_status, 0},
      {"erase mask", exbrdata_get_erase_mask, 0},
      {"interrupted", exbrdata_get_interrupted, 0},
      {"force caps", exbrdata_get_force_caps, 0},
      {"rearm", exbrdata_get_rearm, 1},
      {"time expired", exbrdata_get_time_expired, 0},
      {"icon time", exbrdata_get_icon_time, 0},
      {"response time", exbrdata_get_response_time, 0},
  };
  for (NodeId icon : {interaction_, NodeId{0}}) {
    for (const Getter& g : getters) EXPECT_EQ(g.get(icon), g.none) << g.name << " of " << icon;
    EXPECT_EQ(exbrdata_get_last(icon), 0u);
    EXPECT_EQ(exbrdata_get_erase_set(icon), 0u);
    EXPECT_EQ(exbrdata_get_object_matched(icon), 0u);
  }
  EXPECT_EQ(read_integer(kExbrdataTestTries, interaction_), 0);
  // Saving writes the count of records into the block, which is how the test sees that none was
  // made.
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(exbrdata_test_i16(block_, 46), 0) << "reading made no record";
  exbrdata_set_count(0, 5);
  EXPECT_EQ(exbrdata_get_count(0), 0) << "icon 0 never has a record";
  EXPECT_EQ(exbrdata_get_path_count(0), 0);
}

TEST_F(ExbrdataTest, CountsStayWithinSixteenBits) {
  struct Step {
    void (*change)(NodeId, int32_t);
    int32_t by, count;
  };
  // The steps build on each other, since all of them change the same icon. Results are held at the
  // limits and do not wrap: 32767 plus 1 stays 32767, and 32767 plus INT32_MIN ends at -32768.
  // Moving a step changes what the later additions start from.
  const Step steps[] = {
      {exbrdata_add_count, 1, 1},          {exbrdata_add_count, 1, 2},
      {exbrdata_set_count, 32767, 32767},  {exbrdata_add_count, 1, 32767},
      {exbrdata_set_count, 40000, 32767},  {exbrdata_set_count, -32768, -32768},
      {exbrdata_add_count, -1, -32768},    {exbrdata_set_count, INT32_MIN, -32768},
      {exbrdata_set_count, INT32_MAX, 32767}, {exbrdata_add_count, INT32_MIN, -32768},
      {exbrdata_add_count, INT32_MAX, 32767}, {exbrdata_set_count, 0, 0},
  };
  for (const Step& s : steps) {
    s.change(interaction_, s.by);
    EXPECT_EQ(exbrdata_get_count(interaction_), s.count) << s.by;
  }
  exbrdata_set_count(interaction_, 3);
  exbrdata_set_count(decision_, 7);
  EXPECT_EQ(read_integer(kExbrdataTestTries, interaction_), 3);
  EXPECT_EQ(read_integer(kExbrdataTestRepCount, decision_), 7);
  // The decision's count is 7 at this point, so the 0 comes from the kind of icon and not from an
  // empty record.
  EXPECT_EQ(read_integer(kExbrdataTestTries, decision_), 0) << "Tries names an interaction";
}

TEST_F(ExbrdataTest, PathCountIsTakenWhenTheRecordIsMade) {
  // This first read already makes the decision's record: the path added on the next line is no
  // longer counted.
  EXPECT_EQ(read_integer(kExbrdataTestPathCount, decision_), 1);
  add(NODE_MAP, decision_);
  EXPECT_EQ(exbrdata_get_path_count(decision_), 1) << "a path added later is not counted";
  EXPECT_EQ(read_integer(kExbrdataTestPathCount, decision_), 1);
  // Setting the count makes the interaction's record while it has three responses, so the fourth
  // one added afterwards leaves the path count at 3.
  exbrdata_set_count(interaction_, 1);
  add(NODE_MAP, interaction_);
  EXPECT_EQ(exbrdata_get_path_count(interaction_), 3);
}

TEST_F(ExbrdataTest, FlagsAndFieldsKeepApart) {
  struct Field {
    const char* name;
    int32_t (*get)(NodeId);
    void (*set)(NodeId, int32_t);
    int32_t value, read;
  };
  // The last two numbers are the value set and the value read back. They differ for the
  // interrupted flag, which keeps only whether the value was nonzero: 7 reads as 1.
  const Field fields[] = {
      {"status", exbrdata_get_status, exbrdata_set_status, 2, 2},
      {"erase mask", exbrdata_get_erase_mask, exbrdata_set_erase_mask, 0xA5, 0xA5},
      {"interrupted", exbrdata_get_interrupted, exbrdata_set_interrupted, 7, 1},
      {"force caps", exbrdata_get_force_caps, exbrdata_set_force_caps, 1, 1},
      {"rearm", exbrdata_get_rearm, exbrdata_set_rearm, 1, 1},
      {"time expired", exbrdata_get_time_expired, exbrdata_set_time_expired, 1, 1},
      {"count", exbrdata_get_count, exbrdata_set_count, -4, -4},
  };
  // Each field set alone leaves the others as a fresh record has them.
  for (const Field& f : fields) {
    // A new icon for each field, so that every check starts from a record with nothing else set.
    const NodeId icon = add(NODE_INTERACTION, root_);
    f.set(icon, f.value);
    for (const Field& other : fields) {
      // The re-arm flag is expected to be 0 here too: 1 is the answer for an icon without a
      // record, while a fresh record holds 0.
      const int32_t want = &other == &f ? f.read : 0;
      EXPECT_EQ(other.get(icon), want) << f.name << " set, " << other.name << " read";
    }
  }
  // Fields wider than their bits take the bits that fit.
  exbrdata_set_status(interaction_, 5);
  // The status has two bits: 5 is binary 101, and the low two bits give 1.
  EXPECT_EQ(exbrdata_get_status(interaction_), 1);
  exbrdata_set_erase_mask(interaction_, 0x1FF);
  EXPECT_EQ(exbrdata_get_erase_mask(interaction_), 0xFF);
  // The mask keeps eight bits of 0x1FF. The ninth must be cut off and not spill into a
  // neighbouring field such as the status.
  EXPECT_EQ(exbrdata_get_status(interaction_), 1);
  exbrdata_set_erase_mask(interaction_, 0);
  exbrdata_set_interrupted(interaction_, 1);
  exbrdata_set_interrupted(interaction_, 0);
  EXPECT_EQ(exbrdata_get_interrupted(interaction_), 0);
  EXPECT_EQ(exbrdata_get_status(interaction_), 1);
  exbrdata_set_object_matched(interaction_, responses_[1]);
  EXPECT_EQ(exbrdata_get_object_matched(interaction_), responses_[1]);
  // Reading through the system variables; ForceCaps is assigned too.
  EXPECT_EQ(read_integer(kExbrdataTestResponseStatus, interaction_), 1);
  exbrdata_set_time_expired(decision_, 1);
  EXPECT_EQ(read_integer(kExbrdataTestTimeExpired, decision_), 1);
  ScriptValue on;
  eval_make_integer(1, &on);
  // Assigning through the system variable must reach the same flag that the getter reads, both
  // when it is set and when it is cleared.
  sysvar_set_value(0, kExbrdataTestForceCaps, interaction_, &on);
  EXPECT_EQ(exbrdata_get_force_caps(interaction_), 1);
  EXPECT_EQ(read_integer(kExbrdataTestForceCaps, interaction_), 1);
  eval_make_integer(0, &on);
  sysvar_set_value(0, kExbrdataTestForceCaps, interaction_, &on);
  EXPECT_EQ(exbrdata_get_force_caps(interaction_), 0);
}

TEST_F(ExbrdataTest, FrozenSecondsAddNothingToTheIconTime) {
  exbrdata_control_icon_time(interaction_, CLK_RESTART);
  pclock_advance(1000);
  send(EX_MSG_FREEZE);
  pclock_advance(2000);
  // Only the 1000 milliseconds before the freeze count; the 2000 after it do not.
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 1000);
  send(EX_MSG_UNFREEZE);
  pclock_advance(500);
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 1500);
  // The getter answers in milliseconds and the system variable in seconds, so 1500 becomes 1.5.
  EXPECT_DOUBLE_EQ(read_real(kExbrdataTestTimeInInteraction, interaction_), 1.5);
  // The author's stop holds the time; a freeze over it changes nothing.
  exbrdata_control_icon_time(interaction_, CLK_STOP);
  // An unfreeze must start again only the times that the freeze itself paused. If it started every
  // time, the 700 milliseconds below would be added to the stopped one.
  send(EX_MSG_FREEZE);
  send(EX_MSG_UNFREEZE);
  pclock_advance(700);
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 1500);
}

TEST_F(ExbrdataTest, RecordMadeWhileFrozenStartsPaused) {
  // Both the kernel's flag and the message are needed to stand for a frozen presentation, and both
  // are taken back before time may count again.
  exkernel_set_frozen(1);
  send(EX_MSG_FREEZE);
  // These two calls make the records of the interaction and the decision after the freeze message
  // has gone out, so the message cannot have paused their times.
  exbrdata_set_count(interaction_, 1);
  exbrdata_restart_response_time(decision_);
  pclock_advance(4000);
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 0);
  exbrdata_record_response_time(decision_);
  EXPECT_EQ(exbrdata_get_response_time(decision_), 0);
  exbrdata_control_icon_time(interaction_, CLK_RESTART);
  pclock_advance(100);
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 0) << "a restart while frozen stays paused";
  exkernel_set_frozen(0);
  send(EX_MSG_UNFREEZE);
  // Of all the time that has passed, only these 300 milliseconds count; the 4000 and the 100
  // before them fell into the freeze.
  pclock_advance(300);
  EXPECT_EQ(exbrdata_get_icon_time(interaction_), 300);
}

TEST_F(ExbrdataTest, ResponseTimeIsTheTimeSinceTheLastResponse) {
  exbrdata_restart_response_time(interaction_);
  pclock_advance(700);
  exbrdata_record_response_time(interaction_);
  EXPECT_EQ(exbrdata_get_response_time(interaction_), 700);
  pclock_advance(250);
  // Recording also starts the next measurement, so this one gives 250 and not 950.
  exbrdata_record_response_time(interaction_);
  EXPECT_EQ(exbrdata_get_response_time(interaction_), 250);
  EXPECT_DOUBLE_EQ(read_real(kExbrdataTestResponseTime, interaction_), 0.25);
  exbrdata_restart_response_time(interaction_);
  // A restart clears the recorded time as well, so an old response time is not read for a new
  // question.
  EXPECT_EQ(exbrdata_get_response_time(interaction_), 0);
}

TEST_F(ExbrdataTest, LastMatchAnswersTheResponseVariables) {
  EXPECT_EQ(read_integer(kExbrdataTestPreviousMatch, interaction_), 0);
  EXPECT_EQ(read_integer(kExbrdataTestChoiceNumber, interaction_), 0);
  exbrdata_set_last(interaction_, responses_[2]);
  exbrdata_set_last(decision_, path_);
  EXPECT_EQ(exbrdata_get_last(interaction_), responses_[2]);
  // The number is the response's place among the interaction's children counted from 1, so
  // responses_[2] gives 3.
  EXPECT_EQ(read_integer(kExbrdataTestChoiceNumber, interaction_), 3);
  EXPECT_EQ(read_integer(kExbrdataTestPathSelected, decision_), 1);
  // Asked of the interaction, the variable tells whether there is a last match at all; asked of a
  // response, whether that response is the one.
  EXPECT_EQ(read_integer(kExbrdataTestPreviousMatch, interaction_), 1);
  EXPECT_EQ(read_integer(kExbrdataTestPreviousMatch, responses_[2]), 1);
  EXPECT_EQ(read_integer(kExbrdataTestPreviousMatch, responses_[0]), 0);
}

TEST_F(ExbrdataTest, DeletedIconsLoseTheirRecordsAndLastMatches) {
  const NodeId other = add(NODE_INTERACTION, root_);
  // The set passes to the record of the icon named other, so the test does not free it and can
  // check below that the deletion did.
  MemHandle set = set_new();
  ASSERT_TRUE(set_add(set, 12));
  exbrdata_set_erase_set(other, set);
  exbrdata_set_count(other, 4);
  exbrdata_set_last(interaction_, responses_[1]);
  exbrdata_set_count(interaction_, 2);
  ASSERT_EQ(read_integer(kExbrdataTestPreviousMatch, responses_[1]), 1);
  // The notice covers both ways a deleted icon can matter: responses_[1] is only named as a last
  // match in another icon's record, while other has a record and a set of its own.
  notify_deleted({responses_[1], other});
  EXPECT_EQ(exbrdata_get_last(interaction_), 0u);
  EXPECT_EQ(read_integer(kExbrdataTestPreviousMatch, interaction_), 0);
  EXPECT_EQ(exbrdata_get_count(interaction_), 2) << "the interaction keeps the rest";
  EXPECT_EQ(exbrdata_get_count(other), 0);
  EXPECT_FALSE(pmem_is_valid(set)) << "the deleted icon's set is freed";
  ASSERT_EQ(save(), 0);
  // Both records are still counted, the interaction's and the emptied one of the deleted icon.
  EXPECT_EQ(exbrdata_test_i16(block_, 46), 2) << "the slot stays";
  // A record made again for the icon's index starts fresh.
  exbrdata_add_count(other, 1);
  EXPECT_EQ(exbrdata_get_count(other), 1);
}

TEST_F(ExbrdataTest, EraseSetBelongsToItsRecord) {
  MemHandle first = set_new();
  MemHandle second = set_new();
  exbrdata_set_erase_set(interaction_, first);
  // Setting a set frees the one held before. When both are the same handle it must be kept, or the
  // record would name a freed block.
  exbrdata_set_erase_set(interaction_, first);
  EXPECT_TRUE(pmem_is_valid(first)) << "setting the same set keeps it";
  exbrdata_set_erase_set(interaction_, second);
  EXPECT_FALSE(pmem_is_valid(first));
  EXPECT_EQ(exbrdata_get_erase_set(interaction_), second);
  // The second set is freed by the module alone; the test gives up its handles once they are set.
  send(EX_MSG_FREE);
  EXPECT_FALSE(pmem_is_valid(second)) << "freeing the run frees every set";
}

TEST_F(ExbrdataTest, NoRecordWhenTheBlockCannotGrow) {
  // Makes the next allocation fail, and -1 turns that off again. No record exists yet, so the
  // setter needs memory for the first one.
  pmem_fail_after(0);
  exbrdata_set_count(interaction_, 3);
  pmem_fail_after(-1);
  EXPECT_EQ(exbrdata_get_count(interaction_), 0);
  // 1 shows that no half-made record was left behind, since a fresh record would read 0.
  EXPECT_EQ(exbrdata_get_rearm(interaction_), 1);
  exbrdata_set_count(interaction_, 3);
  EXPECT_EQ(exbrdata_get_count(interaction_), 3);
}

TEST_F(ExbrdataTest, ManyRecordsAndTheCacheAgree) {
  std::vector<NodeId> icons;
  for (int32_t i = 0; i < 200; ++i) icons.push_back(add(NODE_DECISION, root_));
  for (size_t i = 0; i < icons.size(); ++i) exbrdata_set_count(icons[i], static_cast<int32_t>(i));
  // Goes backwards, against the order in which the records were made, and each round reads a
  // second icon. So the record addressed last keeps changing, and a cached copy that was not
  // written back would show up as a wrong count.
  for (size_t i = icons.size(); i-- > 0;) {
    exbrdata_add_count(icons[i], 1000);
    EXPECT_EQ(exbrdata_get_count(icons[i]), static_cast<int32_t>(i) + 1000);
    // Icons from i upwards have had their 1000 already. For i = 100 the icon read is 107, which
    // gives 1107; for i = 199 it is 206 % 200 = 6, not yet raised, which gives 6.
    EXPECT_EQ(exbrdata_get_count(icons[(i + 7) % icons.size()]), static_cast<int32_t>((i + 7) % icons.size()) +
                                                                   ((i + 7) % icons.size() >= i ? 1000 : 0));
  }
}

TEST_F(ExbrdataTest, SavedRecordsAndSetsComeBack) {
  exbrdata_set_count(interaction_, 3);
  exbrdata_set_last(interaction_, responses_[0]);
  exbrdata_set_status(interaction_, 2);
  MemHandle set = set_new();
  // The keys are added out of numeric order, so the test also sees that a set comes back in the
  // order it was built.
  ASSERT_TRUE(set_add(set, 41) && set_add(set, 7));
  exbrdata_set_erase_set(interaction_, set);
  exbrdata_set_count(decision_, 9);
  exbrdata_set_rearm(decision_, 0);
  exbrdata_control_icon_time(decision_, CLK_RESTART);
  pclock_advance(1200);
  // Records are saved with the presentation frozen, and a restored run
  // goes on from there.
  send(EX_MSG_FREEZE);
  ASSERT_EQ(save(), 0);
  const int16_t block_record = exbrdata_test_i16(block_, 4);
  const int16_t set_record = exbrdata_test_i16(block_, 6);
  // Numbers below 2 are refused on restore, as the next test shows, and the two records must not
  // share one number.
  EXPECT_GE(block_record, 2);
  EXPECT_GE(set_record, 2);
  EXPECT_NE(block_record, set_record);
  EXPECT_EQ(exbrdata_test_i16(block_, 46), 2);
  EXPECT_EQ(stored(block_record, 2 * EXBRDATA_RECORD_SIZE).size(), 2u * EXBRDATA_RECORD_SIZE);
  // The cache holds the decision's record, the last one addressed.
  uint32_t cached_icon;
  std::memcpy(&cached_icon, block_.data() + 8, sizeof cached_icon);
  EXPECT_EQ(cached_icon, decision_);
  // The set bundle: the interaction's index and its set's bytes.
  const std::string bundle = stored(set_record);
  const auto* list = reinterpret_cast<const uint8_t*>(bundle.data());
  const uint16_t index = static_cast<uint16_t>(ndworld_node_index(interaction_));
  // Six bytes: a 16-bit count and two 16-bit keys.
  EXPECT_EQ(mgroup_value_length(list, static_cast<uint32_t>(bundle.size()), index), 6u);
  send(EX_MSG_FREE);
  EXPECT_FALSE(pmem_is_valid(set));
  EXPECT_EQ(exbrdata_get_count(interaction_), 0);
  // A long gap between the save and the restore. The decision's icon time must still be 1200
  // afterwards, so the saved time may not depend on the clock going on.
  pclock_advance(60000);
  // The restore comes before the unfreeze because the records were saved with their times paused.
  ASSERT_EQ(restore(block_), 0);
  send(EX_MSG_UNFREEZE);
  EXPECT_EQ(exbrdata_get_count(interaction_), 3);
  EXPECT_EQ(exbrdata_get_last(interaction_), responses_[0]);
  EXPECT_EQ(exbrdata_get_status(interaction_), 2);
  EXPECT_EQ(exbrdata_get_count(decision_), 9);
  EXPECT_EQ(exbrdata_get_rearm(decision_), 0);
  EXPECT_EQ(exbrdata_get_icon_time(decision_), 1200);
  // The set is built anew from the bundle, as the old block was freed above. The decision had no
  // set, so it gets none.
  MemHandle back = exbrdata_get_erase_set(interaction_);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(set_count(back), 2u);
  EXPECT_EQ(set_get(back, 1), 41);
  EXPECT_EQ(set_get(back, 2), 7);
  EXPECT_EQ(exbrdata_get_erase_set(decision_), 0u);
  // A restart deletes both records.
  ASSERT_EQ(exmodtest::send(exbrdata_module_message, EX_MSG_DISCARD, nullptr, 0, 0, 0), 0);
  // A handle of 0 means that the record can no longer be loaded.
  EXPECT_EQ(exrec_load(block_record), 0u);
  EXPECT_EQ(exrec_load(set_record), 0u);
}

TEST_F(ExbrdataTest, RestoreChecksTheBlockTheRecordsAndTheBundle) {
  exbrdata_set_count(interaction_, 3);
  exbrdata_set_count(decision_, 4);
  ASSERT_EQ(save(), 0);
  // A copy of the good state, since each case damages just one field of it and must start from the
  // rest unharmed.
  const exmodtest::Block good = block_;
  const int16_t block_record = exbrdata_test_i16(good, 4);
  const int16_t set_record = exbrdata_test_i16(good, 6);
  // The byte offset of a 16-bit field in the saved block, the value written there, and the error
  // that the restore must answer with.
  struct Damage {
    const char* what;
    int32_t at;
    int16_t value;
    int32_t answer;
  };
  const Damage damages[] = {
      {"block record 1", 4, 1, ERR_FILE_DAMAGED},
      {"set record 0", 6, 0, ERR_FILE_DAMAGED},
      {"both records the same", 6, block_record, ERR_FILE_DAMAGED},
      {"count negative", 46, -1, ERR_FILE_DAMAGED},
      {"more records than stored", 46, 3, ERR_FILE_DAMAGED},
      {"count at the 16-bit limit", 46, INT16_MAX, ERR_FILE_DAMAGED},
      {"missing block record", 4, 900, ERR_OUT_OF_MEMORY},
      {"missing set record", 6, 901, ERR_OUT_OF_MEMORY},
  };
  for (const Damage& d : damages) {
    exmodtest::Block block = good;
    // Writes the value low byte first: 900 is 0x0384, so the bytes are 0x84 and 0x03.
    block[d.at] = static_cast<uint8_t>(d.value);
    block[d.at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(d.value) >> 8);
    EXPECT_EQ(restore(block), d.answer) << d.what;
    // The count was 3 when the loop began, so 0 shows that a refused restore drops the records in
    // use as well as the damaged ones.
    EXPECT_EQ(exbrdata_get_count(interaction_), 0) << d.what << ": nothing of it is used";
  }
  // A stored set handle is never used: a record naming a live block gets no
  // set unless the bundle has one for it.
  MemHandle live = set_new();
  ASSERT_TRUE(set_add(live, 99));
  std::string records = stored(block_record, 2 * EXBRDATA_RECORD_SIZE);
  // The interaction's record was made first, so it leads the stored bytes; its erase set handle
  // lies at byte 30. Writing a handle there that is valid right now shows that the restore clears
  // the field and does not merely test the handle.
  std::memcpy(records.data() + 30, &live, sizeof live);
  ASSERT_EQ(exrec_write(block_record, records.data(), static_cast<int32_t>(records.size())), ERR_NONE);
  ASSERT_EQ(restore(good), 0);
  EXPECT_EQ(exbrdata_get_erase_set(interaction_), 0u);
  EXPECT_EQ(exbrdata_get_count(interaction_), 3);
  send(EX_MSG_FREE);
  // If the restore had taken the handle over, this free would have released a block belonging to
  // someone else.
  EXPECT_TRUE(pmem_is_valid(live)) << "a block the run does not own is not freed";
  set_free(live);
  // Bundles: not a PropList, and a set whose count does not match its bytes.
  const uint8_t not_a_list[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(exrec_write(set_record, not_a_list, 3), ERR_NONE);
  EXPECT_EQ(restore(good), ERR_FILE_DAMAGED);
  MemHandle bundle = mgroup_new();
  const uint8_t bad_set[4] = {5, 0, 41, 0};  // five keys promised, one given
  // The bundle is keyed by node index, as the module saves it, so the bytes are taken as the
  // interaction's set.
  ASSERT_TRUE(mgroup_set_value(bundle, static_cast<uint16_t>(ndworld_node_index(interaction_)), bad_set, 4, true));
  {
    // The lock ends with this scope, before the next mgroup_set_value changes the bundle.
    PmemLock lock(bundle);
    // Takes the length of the list itself, since the memory block may be larger than the bytes in
    // use.
    const uint32_t size = mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(bundle)));
    ASSERT_EQ(exrec_write(set_record, lock.data(), static_cast<int32_t>(size)), ERR_NONE);
  }
  EXPECT_EQ(restore(good), ERR_FILE_DAMAGED);
  const uint8_t good_set[4] = {1, 0, 41, 0};
  // Replaces the value under the same key. The count of 1 now fits the single key 41, so the only
  // thing changed is what the last refusal was about.
  ASSERT_TRUE(mgroup_set_value(bundle, static_cast<uint16_t>(ndworld_node_index(interaction_)), good_set, 4, true));
  {
    PmemLock lock(bundle);
    const uint32_t size = mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(bundle)));
    ASSERT_EQ(exrec_write(set_record, lock.data(), static_cast<int32_t>(size)), ERR_NONE);
  }
  mgroup_free(bundle);
  // A good bundle is accepted right after the refused ones, so a failed restore does not stand in
  // the way of a later one.
  ASSERT_EQ(restore(good), 0);
  EXPECT_EQ(set_get(exbrdata_get_erase_set(interaction_), 1), 41);
}

}  // namespace
