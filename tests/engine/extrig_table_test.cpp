// The run-time trigger table as module 4 keeps it: saved and restored with
// the user records (no last value comes back, so the first firing runs its
// action), checked when it comes back (damage answers 5000 and the run
// starts fresh), compacted only when no walk is on, emptied of the records
// of deleted icons, and the watched marks of the icons that kind-16
// entries name.
#include "engine/extrig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exdata.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// Count is never written in these tests and stays 0, so A, B and C give 0, 1 and 2 and a logged
// value also tells which expression was evaluated.
constexpr int16_t kExtrigTableA = 1008;  // "Count"
constexpr int16_t kExtrigTableB = 1011;  // "Count + 1"
constexpr int16_t kExtrigTableC = 1012;  // "Count + 2"

// A value of -1 stands for anything that was not an integer, which none of the three expressions
// gives here.
struct ExtrigTableCall {
  NodeId icon;
  int16_t property;
  int32_t value;
};
std::vector<ExtrigTableCall> g_extrig_table_calls;
// What the action does while it runs (null: nothing).
void (*g_extrig_table_meddle)(NodeId icon, int16_t property) = nullptr;

// Serves as action 2 and as action 3. It logs first and then runs the hook for whatever fired, so
// a hook that should act once has to look at the icon and property itself.
void extrig_table_action(NodeId icon, int16_t property, const ScriptValue* value) {
  g_extrig_table_calls.push_back({icon, property, value->type == EVAL_TYPE_INTEGER ? value->u.integer : -1});
  if (g_extrig_table_meddle) g_extrig_table_meddle(icon, property);
}

// SetUp builds the piece but does not start it, so that a test can still add icons and options
// before it calls run().
class ExtrigTableTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    ASSERT_NE(piecebld_define_variable(1, "Count"), 0);
    for (const char* title : {"T", "U", "V"}) {
      const NodeId icon = piecebld_add(root_, NODE_CALC, title);
      ASSERT_TRUE(piecebld_set_expression(icon, kExtrigTableA, "Count", 0));
      ASSERT_TRUE(piecebld_set_expression(icon, kExtrigTableB, "Count + 1", 0));
      ASSERT_TRUE(piecebld_set_expression(icon, kExtrigTableC, "Count + 2", 0));
    }
  }
  // Actions and hook are cleared before the harness shuts down, so nothing the shutdown does can
  // reach a test's lambda.
  void TearDown() override {
    extrig_set_action(2, nullptr);
    extrig_set_action(3, nullptr);
    g_extrig_table_meddle = nullptr;
    g_extrig_table_calls.clear();
    EngineHarness::TearDown();
  }
  void run(bool with_records = false) {
    play();
    start(with_records);
    find_icons();
  }
  // Needed after every start, not just the first: it looks the icons up again and installs the
  // actions.
  void find_icons() {
    t_ = piecebld_find(1, "T");
    u_ = piecebld_find(1, "U");
    v_ = piecebld_find(1, "V");
    extrig_set_action(2, extrig_table_action);
    extrig_set_action(3, extrig_table_action);
  }
  static std::vector<ExtrigTableCall> calls() {
    std::vector<ExtrigTableCall> out;
    out.swap(g_extrig_table_calls);
    return out;
  }
  // Static, so that a hook without captures can send a message from inside an action. The default
  // length suits save, restore and init; the tests pass 0 along with a null block.
  static int32_t send(uint32_t type, exmodtest::Block* block, int16_t length = EXTRIG_STATE_LENGTH) {
    return exmodtest::send(extrig_module_proc, type, block, length, 0, EXTRIG_STATE_LENGTH);
  }
  // The saved state and the table as saved.
  struct Saved {
    exmodtest::Block state{};
    int32_t record = 0;
    // Bytes in use, counted up to and including the end record. The table itself can be longer, as
    // it holds the whole block.
    uint32_t used = 0;
    std::vector<uint8_t> table;
  };
  // Sends the save message, takes the record number and used size from the state block, and copies
  // the table out of the user record. Looking at the table this way is not neutral: saving
  // compacts it, so freed records are gone afterwards.
  static Saved save() {
    Saved saved;
    EXPECT_EQ(send(EX_MSG_SAVE, &saved.state), 0);
    saved.record = rmfmt_get16(saved.state.data() + EXTRIG_STATE_RECORD);
    saved.used = rmfmt_get16(saved.state.data() + EXTRIG_STATE_USED);
    MemHandle h = exrec_load(saved.record);
    EXPECT_NE(h, 0u);
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(h));
    // Copied before the release, so the test owns the bytes and can change them without touching
    // the loaded block.
    saved.table.assign(bytes, bytes + pmem_size(h));
    exrec_release(saved.record);
    return saved;
  }
  // Copies instead of casting, because records do not start at aligned offsets: after a first
  // record of 54 bytes the next one begins at 54. The caller answers for the offset being inside
  // the table.
  static TriggerRecord record_at(const std::vector<uint8_t>& table, uint32_t offset) {
    TriggerRecord r;
    std::memcpy(&r, table.data() + offset, sizeof r);
    return r;
  }
  // The (icon, property, action) of the saved table's records in order,
  // freed ones included, up to the end record.
  static std::vector<std::string> records(const Saved& saved) {
    std::vector<std::string> out;
    // Steps by each record's own size. With 156 bytes in use the offsets are 0, 54 and 108, and
    // 108 + 48 = 156 still fits.
    for (uint32_t at = 0; at + 48 <= saved.used;) {
      const TriggerRecord r = record_at(saved.table, at);
      out.push_back(std::to_string(r.icon & 0xFFFF) + ":" + std::to_string(r.property) + ":" +
                    std::to_string(r.action));
      // Action 1 marks the end record, which is added to the list before the loop stops. A size
      // under the 48-byte header also stops it, as a size of 0 would never advance.
      if (r.action == 1 || r.size < 48) break;
      at += static_cast<uint32_t>(r.size);
    }
    return out;
  }
  // The same form as records() gives, with the low 16 bits of the icon, so that expected lists can
  // be written from live icons.
  std::string rec(NodeId icon, int16_t property, int32_t action) const {
    return std::to_string(icon & 0xFFFF) + ":" + std::to_string(property) + ":" + std::to_string(action);
  }

  NodeId t_ = 0, u_ = 0, v_ = 0;
};

TEST_F(ExtrigTableTest, TheTableIsSavedAndRestoredAndTheFirstFiringAfterRunsItsAction) {
  run();
  // The 0x100 is an owner's flag that has to come through saving and restoring unchanged.
  ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0x100), 1);
  ASSERT_EQ(extrig_register(3, u_, kExtrigTableB, 0), 1);
  extrig_fire_property(t_, kExtrigTableA);
  extrig_fire_property(u_, kExtrigTableB);
  EXPECT_EQ(calls().size(), 2u);
  extrig_fire_property(t_, kExtrigTableA);
  EXPECT_TRUE(calls().empty()) << "a last value is held";

  Saved saved = save();
  // One record is a 48-byte header and 6 bytes for each entry. Both expressions depend on Count
  // alone, so the sizes are 54, 54 and a bare 48, 156 in all.
  EXPECT_EQ(saved.used, 54u + 54 + 48) << "two records of one entry, then the end record";
  EXPECT_EQ(records(saved), (std::vector<std::string>{rec(t_, kExtrigTableA, 2), rec(u_, kExtrigTableB, 3), "0:0:1"}));
  EXPECT_EQ(saved.table.size(), rmfmt_get16(saved.state.data() + EXTRIG_STATE_ALLOCATED));
  EXPECT_EQ(rmfmt_get32(saved.state.data() + EXTRIG_STATE_MASK), 1u << EXTRIG_KIND_VARIABLE);
  const TriggerRecord first = record_at(saved.table, 0);
  // The braces make a copy. The four-byte action sits at offset 2, so the fields are packed, and
  // EXPECT_EQ would otherwise bind a reference to one.
  EXPECT_EQ(int16_t{first.size}, 54);
  EXPECT_EQ(NodeId{first.resolved}, t_);
  // The flag for a last value is written out with the record, though the restore below drops it.
  EXPECT_EQ(uint16_t{first.flags}, 0x100 | EXTRIG_HAS_LAST);
  EXPECT_EQ(uint32_t{first.mask}, 1u << EXTRIG_KIND_VARIABLE);

  // Frees the table in memory but leaves the user record, which the restore then reads. The
  // discard at the end of the test deletes that record too.
  ASSERT_EQ(send(EX_MSG_FREE, nullptr, 0), 0);
  EXPECT_EQ(extrig_is_registered(t_, kExtrigTableA), 0);
  // One byte less and one byte more are both refused, so the length has to match exactly. The
  // refusals leave the saved record usable for the restore that follows.
  for (int16_t length : {int16_t{0}, int16_t{13}, int16_t{15}}) {
    EXPECT_EQ(send(EX_MSG_RESTORE, &saved.state, length), EX_ERR_WRONG_LENGTH) << length;
  }
  ASSERT_EQ(send(EX_MSG_RESTORE, &saved.state), 0);
  EXPECT_EQ(extrig_pass_pending(), 1) << "a restored table asks for a pass";
  EXPECT_EQ(extrig_get_flags(t_, kExtrigTableA), 0x100) << "no last value is held";
  EXPECT_EQ(extrig_get_flags(u_, kExtrigTableB), 0);
  extrig_fire_property(t_, kExtrigTableA);
  extrig_fire_property(t_, kExtrigTableA);
  EXPECT_EQ(calls().size(), 1u) << "the first firing runs the action; then a last value is held again";
  // Registering again after the restore keeps one record.
  EXPECT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
  // A second record for the same icon and property would have made this larger.
  EXPECT_EQ(save().used, saved.used);

  // Discarding deletes the record.
  ASSERT_EQ(send(EX_MSG_DISCARD, nullptr, 0), 0);
  EXPECT_EQ(exrec_load(saved.record), 0u);
}

TEST_F(ExtrigTableTest, ADamagedTableAnswers5000) {
  run();
  ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
  ASSERT_EQ(extrig_register(2, u_, kExtrigTableB, 0), 1);
  const Saved saved = save();
  // Fixes the layout that the cases below count on: T's record at 0, U's at 54 and the end record
  // at 108.
  ASSERT_EQ(saved.used, 48u * 3 + 12);

  using Bytes = std::vector<uint8_t>;
  // Changes a copy, so each case starts from the sound table and has one thing wrong with it. The
  // bytes replace what is there and must fit, since the copy does not grow the table.
  auto with = [&saved](uint32_t offset, std::vector<uint8_t> bytes) {
    Bytes t = saved.table;
    std::copy(bytes.begin(), bytes.end(), t.begin() + offset);
    return t;
  };
  // Low byte first, as the table stores its numbers; -6 becomes FA FF.
  auto le16 = [](int32_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
  auto le32 = [](int32_t v) {
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
  };
  // Each case gives the table to write, the used size and record number to put in the state, and
  // the answer expected. 55 fails because 7 bytes past the header are not whole 6-byte entries. 48
  // + 6 * 20 = 168 at offset 54 runs to 222, beyond the 156 in use. A freed record, action 0, is
  // legal and is skipped over.
  const struct {
    const char* what;
    Bytes table;
    uint32_t used;
    int32_t record;
    int32_t answer;
  } cases[] = {
      {"sound", saved.table, saved.used, saved.record, 0},
      {"a size that is not whole entries", with(0, le16(55)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a size below a header", with(0, le16(47)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"size 0", with(0, le16(0)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a negative size", with(0, le16(-6)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a record past the used size", with(54, le16(48 + 6 * 20)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"action 8", with(2, le32(8)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a negative action", with(2, le32(-1)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a freed record", with(2, le32(0)), saved.used, saved.record, 0},
      {"an end record first", with(2, le32(1)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"no end record", with(108 + 2, le32(2)), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"a used size short of the end", saved.table, saved.used - 6, saved.record, ERR_FILE_DAMAGED},
      {"a used size past the end", saved.table, saved.used + 6, saved.record, ERR_FILE_DAMAGED},
      {"a used size past the block", saved.table, static_cast<uint32_t>(saved.table.size()) + 48, saved.record,
       ERR_FILE_DAMAGED},
      {"no used size", saved.table, 0, saved.record, ERR_FILE_DAMAGED},
      {"a block short of the used size", Bytes(10, 0), saved.used, saved.record, ERR_FILE_DAMAGED},
      {"record 1", saved.table, saved.used, 1, ERR_FILE_DAMAGED},
      {"record 0", saved.table, saved.used, 0, ERR_FILE_DAMAGED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, so the numbers patched in for one case do not reach the next.
    exmodtest::Block state = saved.state;
    rmfmt_put16(state.data() + EXTRIG_STATE_USED, static_cast<uint16_t>(c.used));
    rmfmt_put16(state.data() + EXTRIG_STATE_RECORD, static_cast<uint16_t>(c.record));
    // Written under the saved number even when the state names another record, so the last two
    // cases fail by their record number alone.
    ASSERT_EQ(exrec_write(saved.record, c.table.data(), static_cast<int32_t>(c.table.size())), 0);
    EXPECT_EQ(send(EX_MSG_RESTORE, &state), c.answer);
    // Asks for U's record and not T's: where T's is the freed one, U's must still be found behind
    // it.
    EXPECT_EQ(extrig_is_registered(u_, kExtrigTableB), c.answer == 0 ? 1 : 0);
    // After either, a fresh table works.
    exmodtest::Block fresh{};
    ASSERT_EQ(send(EX_MSG_INIT, &fresh), 0);
    EXPECT_EQ(extrig_register(2, v_, kExtrigTableC, 0), 1);
    // Free and not discard, because discarding would delete the user record that the next case
    // overwrites.
    ASSERT_EQ(send(EX_MSG_FREE, nullptr, 0), 0);
  }
  // A stored handle means nothing: a last value is never read back.
  // A kind-1 string (a block handle) of 16 bytes as T's last value.
  Bytes handle = with(14, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x10, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0});
  // Offset 12 is the low byte of the flags. It claims a last value and a running action, both of
  // which the restore has to ignore.
  handle[12] = EXTRIG_HAS_LAST | EXTRIG_RUNNING;
  ASSERT_EQ(exrec_write(saved.record, handle.data(), static_cast<int32_t>(handle.size())), 0);
  exmodtest::Block state = saved.state;
  ASSERT_EQ(send(EX_MSG_RESTORE, &state), 0);
  EXPECT_EQ(extrig_get_flags(t_, kExtrigTableA), 0) << "no last value, no action running";
  extrig_fire_property(t_, kExtrigTableA);
  // If the stored flags were believed, the record would count as running or be compared with the
  // bytes planted as its last value; the single call shows that neither happened.
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ExtrigTableTest, ARunResumedFromItsRecordsFileKeepsItsTriggersAndDamageStartsItFresh) {
  // Set here, before run(), while the piece is still being built.
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
  const NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
  ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
  run(true);
  run_until_idle();
  ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
  extrig_fire_property(t_, kExtrigTableA);
  ASSERT_EQ(calls().size(), 1u);
  // Has to come before the stop, which frees the table. No save message is sent by hand here:
  // saving the records file writes the trigger table too.
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  EXPECT_EQ(extrig_is_registered(t_, kExtrigTableA), 0) << "stopping frees the table";

  // The piece is not played anew; starting on the same records file is what brings the table back.
  start(true);
  find_icons();
  EXPECT_EQ(extrig_is_registered(t_, kExtrigTableA), 1);
  extrig_fire_property(t_, kExtrigTableA);
  EXPECT_EQ(calls().size(), 1u) << "no last value came back";

  // A damaged table: the run starts fresh.
  const Saved saved = save();
  // The damage is written after this call, since saving the records would put a sound table over
  // it.
  ASSERT_EQ(ex_save_records(1), 0);
  std::vector<uint8_t> damaged = saved.table;
  // Byte 2 is the low byte of the first record's action; 9 is no action a record may have.
  damaged[2] = 9;  // action 9
  ASSERT_EQ(exrec_write(saved.record, damaged.data(), static_cast<int32_t>(damaged.size())), 0);
  // Brings the damaged record into the file before the run is stopped, so that the next start
  // reads it.
  ASSERT_EQ(exrec_flush(), 0);
  ex_stop_run();
  // Called directly to see the error itself. The start after it succeeds on the same file with an
  // empty table.
  EXPECT_EQ(ex_start_run(run_.records, 0), ERR_FILE_DAMAGED);
  EXPECT_FALSE(ex_is_started());
  start(true);
  find_icons();
  EXPECT_TRUE(ex_is_started());
  EXPECT_EQ(extrig_is_registered(t_, kExtrigTableA), 0);
  EXPECT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
}

TEST_F(ExtrigTableTest, ActionsRegisterAndFreeRecordsWhileWalksAreOnAndCompactionWaits) {
  run();
  // T's action frees its own record and U's, and registers V's twice (one
  // record); U's never runs, V's runs in the same walk.
  g_extrig_table_meddle = [](NodeId icon, int16_t property) {
    // Without this test V's action, which fires inside the nested walk, would run the hook again.
    if (icon != piecebld_find(1, "T") || property != kExtrigTableA) return;
    extrig_unregister_property(icon, kExtrigTableA);
    // Drops both of U's records at once, as both carry action 2.
    extrig_unregister_action(piecebld_find(1, "U"), 2);
    const NodeId v = piecebld_find(1, "V");
    EXPECT_EQ(extrig_register(2, v, kExtrigTableC, 0), 1);
    EXPECT_EQ(extrig_register(2, v, kExtrigTableC, 0), 1);
    // A nested walk while this one is on.
    extrig_fire_now(EXTRIG_KIND_VARIABLE, 0);
  };
  ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
  ASSERT_EQ(extrig_register(2, u_, kExtrigTableB, 0), 1);
  ASSERT_EQ(extrig_register(2, u_, kExtrigTableC, 0), 1);
  // T fires with 0, and its hook frees three records and adds V's. The nested walk fires V's with
  // 0 + 2 = 2. When the outer walk reaches that record its value has not changed, so there is no
  // third call.
  extrig_fire_now(EXTRIG_KIND_VARIABLE, 0);
  const std::vector<ExtrigTableCall> fired = calls();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].icon, t_);
  EXPECT_EQ(fired[1].icon, v_) << "the nested walk fired V's new record; U's were freed before";
  EXPECT_EQ(fired[1].value, 2);
  g_extrig_table_meddle = nullptr;
  extrig_fire_now(EXTRIG_KIND_VARIABLE, 0);
  EXPECT_TRUE(calls().empty()) << "V's record held its value from the nested walk";

  // Nothing moved during the walks: the freed records are still there.
  EXPECT_EQ(records(save()), (std::vector<std::string>{rec(v_, kExtrigTableC, 2), "0:0:1"}))
      << "saving compacts";
  EXPECT_EQ(extrig_register(2, t_, kExtrigTableB, 0), 1);
  const Saved saved = save();
  EXPECT_EQ(records(saved), (std::vector<std::string>{rec(v_, kExtrigTableC, 2), rec(t_, kExtrigTableB, 2), "0:0:1"}));
  EXPECT_EQ(saved.used, 54u + 54 + 48);

  // A pass whose action frees records after its own: they do not fire.
  g_extrig_table_meddle = [](NodeId icon, int16_t) {
    extrig_unregister_property(piecebld_find(1, "T"), kExtrigTableB);
    // The hook runs a second time when this new record fires. The record is there by then, and
    // registering it again still answers 1.
    EXPECT_EQ(extrig_register(2, icon, kExtrigTableA, 0), 1);
    extrig_mark_pending(icon, kExtrigTableA);
  };
  extrig_mark_pending(v_, kExtrigTableC);
  extrig_mark_pending(t_, kExtrigTableB);
  // V's record held 2 from the nested walk. Without dropping it the pass would find no change, and
  // the hook would never run.
  extrig_set_last_value(v_, kExtrigTableC, nullptr);
  extrig_run_pass();
  const std::vector<ExtrigTableCall> passed = calls();
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].icon, v_);
  EXPECT_EQ(passed[1].icon, v_) << "the record registered during the pass fired in it";
  EXPECT_EQ(passed[1].property, kExtrigTableA);
}

TEST_F(ExtrigTableTest, AnActionThatEndsTheRunLeavesTheForgottenTableAlone) {
  run();
  // The table goes away beneath whatever is firing, so the code that called the action must not go
  // back to its record afterwards.
  g_extrig_table_meddle = [](NodeId, int16_t) { EXPECT_EQ(send(EX_MSG_FREE, nullptr, 0), 0); };
  // Three roads to the same action: a walk by kind, the pass over pending records and a direct
  // firing. In the first two U's record is also due and must stay silent.
  for (int32_t way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    exmodtest::Block block{};
    // The previous round's action freed the table, so each round begins with a new one.
    ASSERT_EQ(send(EX_MSG_INIT, &block), 0);
    ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
    ASSERT_EQ(extrig_register(2, u_, kExtrigTableB, 0), 1);
    if (way == 0) extrig_fire_now(EXTRIG_KIND_VARIABLE, 0);
    if (way == 1) {
      extrig_mark_pending(t_, kExtrigTableA);
      extrig_mark_pending(u_, kExtrigTableB);
      extrig_run_pass();
    }
    if (way == 2) extrig_fire_property(t_, kExtrigTableA);
    EXPECT_EQ(calls().size(), 1u) << "the walk stopped with the table";
    EXPECT_EQ(extrig_is_registered(u_, kExtrigTableB), 0);
  }
}

TEST_F(ExtrigTableTest, DeletedIconsLoseTheirRecordsAndWatchedMarksFollowTheLiveRecords) {
  run();
  // A local copy, since a lambda can't capture a member by value under its own name.
  const NodeId watched = t_;
  // Builds a trigger list by hand: 12 bytes of header, then entries of 6 bytes, two for the kind
  // and four for the id. Three entries make 30 bytes in all.
  const std::vector<uint8_t> list = [watched] {
    // {16, watched in another file}, {2, an icon of another file}, {3, 500}
    std::vector<uint8_t> bytes(12 + 18, 0);
    rmfmt_put32(bytes.data() + 4, 500);
    // One bit for each kind that occurs in the list: 16, 2 and 3.
    rmfmt_put32(bytes.data() + 8, 1u << 16 | 1u << 2 | 1u << 3);
    rmfmt_put16(bytes.data() + 12, 16);
    rmfmt_put32(bytes.data() + 14, (watched & 0xFFFF) | 0x50000);
    rmfmt_put16(bytes.data() + 18, 2);
    rmfmt_put32(bytes.data() + 20, 0x70009);
    rmfmt_put16(bytes.data() + 24, 3);
    rmfmt_put32(bytes.data() + 26, 500);
    return bytes;
  }();
  for (NodeId icon : {u_, v_}) {
    // Stored under the property's number plus 2000. The three entries found in the saved record
    // below show that registering takes this list and not the one variable of the expression.
    ASSERT_EQ(ndgroup_set_prop(icon, kExtrigTableB + 2000, list.data(), static_cast<uint32_t>(list.size())), 0);
    ASSERT_EQ(extrig_register(2, icon, kExtrigTableB, 0), 1);
  }
  // T has no record of its own here; it is marked because the records of U and V name it.
  EXPECT_NE(exdata_get_word(watched) & EXDATA_HAS_TRIGGERS, 0u);
  const Saved saved = save();
  const TriggerRecord r = record_at(saved.table, 0);
  ASSERT_EQ(int16_t{r.size}, 48 + 18);
  // The entries follow directly behind the 48-byte header.
  TriggerEntry e[3];
  std::memcpy(e, saved.table.data() + 48, sizeof e);
  EXPECT_EQ(static_cast<NodeId>(e[0].id), watched) << "moved into the registering icon's file";
  // The upper half of an icon's id is replaced and the lower half kept: 0x70009 becomes 0x10009.
  EXPECT_EQ(int32_t{e[1].id}, 0x10009);
  EXPECT_EQ(int32_t{e[2].id}, 500) << "an interval is not an icon";
  extrig_fire_now(16, watched);
  EXPECT_EQ(calls().size(), 2u);

  // Two records name T, so the mark may not go with the first of them.
  extrig_unregister_property(u_, kExtrigTableB);
  EXPECT_NE(exdata_get_word(watched) & EXDATA_HAS_TRIGGERS, 0u) << "V's record still watches it";

  // Deleting V (by the notice's set of node indexes) frees its record,
  // releases the mark and leaves T's.
  ASSERT_EQ(extrig_register(2, t_, kExtrigTableA, 0), 1);
  MemHandle deleted = set_new();
  // The set holds node indexes, the low 16 bits of an icon, and not whole ids.
  ASSERT_TRUE(set_add(deleted, static_cast<uint16_t>(v_ & 0xFFFF)));
  EngineMessage notice{};
  notice.type = EX_MSG_ICON_NOTICE;
  notice.notice_kind = EX_NOTICE_ICONS_DELETED;
  // The notice carries the handle of the set at offset 12 of its bytes.
  rmfmt_put32(notice.notice.bytes + 12, deleted);
  EXPECT_EQ(extrig_module_proc(&notice), 0);
  // The same notice with the same set, which still names V, but of another kind; V gets a new
  // record to show that it is left alone.
  notice.notice_kind = EX_NOTICE_ICONS_CHANGED;
  ASSERT_EQ(extrig_register(2, v_, kExtrigTableA, 0), 1);
  EXPECT_EQ(extrig_module_proc(&notice), 0);
  EXPECT_EQ(extrig_is_registered(v_, kExtrigTableA), 1) << "other notices change nothing";
  extrig_unregister_property(v_, kExtrigTableA);
  // The set stays the test's own and is freed after both notices have used it.
  set_free(deleted);
  EXPECT_EQ(extrig_is_registered(v_, kExtrigTableB), 0);
  EXPECT_EQ(extrig_is_registered(t_, kExtrigTableA), 1);
  EXPECT_EQ(exdata_get_word(watched) & EXDATA_HAS_TRIGGERS, 0u);
  // The kinds 16, 2 and 3 came in with the hand-made lists. Their records are gone, and what is
  // left is the variable that T's record depends on.
  EXPECT_EQ(rmfmt_get32(save().state.data() + EXTRIG_STATE_MASK), 1u << EXTRIG_KIND_VARIABLE)
      << "the kind mask is rebuilt from the live records";
}

}  // namespace
