// Trigger events against the run-time table: which events match which
// stored entries, a variable change that waits for the next pass, a Ctrl
// key that counts for the Command key, a polled condition that runs its
// action only when its value changed, and the numbers a caller or a file
// can give at their limits.
#include "engine/extrig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/extask.h"
#include "engine/exvar.h"
#include "exmod_util.h"
#include "platform/pclock.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

constexpr int16_t kExtrigEventsCondition = 1008;  // the tested icon's expression
constexpr int16_t kExtrigEventsSecond = 1011;

struct ExtrigEventsCall {
  NodeId icon;
  int16_t property;
  int32_t value;  // integers only; strings read as -1
  uint32_t at;    // clock ms
};
std::vector<ExtrigEventsCall> g_extrig_events_calls;

void extrig_events_action(NodeId icon, int16_t property, const ScriptValue* value) {
  g_extrig_events_calls.push_back(
      {icon, property, value->type == EVAL_TYPE_INTEGER ? value->u.integer : -1, pclock_tick_ms()});
}

// A stored list: header (interval and mask made from the entries) and the
// entries as given.
std::vector<uint8_t> extrig_events_list(const std::vector<TriggerEntry>& entries) {
  std::vector<uint8_t> bytes(EXTRIG_HEADER_SIZE + EXTRIG_ENTRY_SIZE * entries.size(), 0);
  uint32_t mask = 0;
  int32_t interval = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(bytes.data() + EXTRIG_HEADER_SIZE + EXTRIG_ENTRY_SIZE * i, &entries[i], EXTRIG_ENTRY_SIZE);
    if (entries[i].kind >= 0 && entries[i].kind < 32) mask |= 1u << entries[i].kind;
    if (entries[i].kind == EXTRIG_KIND_INTERVAL && (interval == 0 || entries[i].id < interval)) {
      interval = entries[i].id;
    }
  }
  std::memcpy(bytes.data() + 4, &interval, 4);
  std::memcpy(bytes.data() + 8, &mask, 4);
  return bytes;
}

class ExtrigEventsTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    count_ = piecebld_define_variable(1, "Count");
    other_ = piecebld_define_variable(1, "Other");
    ASSERT_NE(count_, 0);
    ASSERT_NE(other_, 0);
    icon_ = piecebld_add(root_, NODE_CALC, "T");
    watched_ = piecebld_add(root_, NODE_CALC, "Watched");
    ASSERT_NE(icon_, 0u);
    ASSERT_NE(watched_, 0u);
  }
  void TearDown() override {
    extrig_set_action(2, nullptr);
    g_extrig_events_calls.clear();
    EngineHarness::TearDown();
  }
  // Plays the piece built so far and starts the run, with the action
  // routine installed.
  void run() {
    play();
    start();
    icon_ = piecebld_find(1, "T");
    watched_ = piecebld_find(1, "Watched");
    extrig_set_action(2, extrig_events_action);
    g_extrig_events_calls.clear();
  }
  // Stores a list of the entries as the icon's property + 2000 (the
  // property itself evaluates to 7, or to nothing when absent).
  void store_list(NodeId icon, int16_t property, const std::vector<TriggerEntry>& entries) {
    const std::vector<uint8_t> bytes = extrig_events_list(entries);
    ASSERT_EQ(ndgroup_set_prop(icon, static_cast<uint16_t>(property + 2000), bytes.data(),
                               static_cast<uint32_t>(bytes.size())),
              0);
  }
  void write(VarId id, int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    ASSERT_EQ(exvar_set_variable_value(icon_, id, 0, &v), 0);
    // A write announces the change to the triggers.
    extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint32_t>(id));
  }
  static std::vector<ExtrigEventsCall> calls() {
    std::vector<ExtrigEventsCall> out;
    out.swap(g_extrig_events_calls);
    return out;
  }
  uint16_t used_bytes() {
    exmodtest::Block block{};
    EXPECT_EQ(exmodtest::send(extrig_module_proc, EX_MSG_SAVE, &block, EXTRIG_STATE_LENGTH, 0, 0), 0);
    return static_cast<uint16_t>(block[EXTRIG_STATE_USED] | block[EXTRIG_STATE_USED + 1] << 8);
  }

  VarId count_ = 0, other_ = 0;
  NodeId icon_ = 0, watched_ = 0;
};

TEST_F(ExtrigEventsTest, AVariableConditionFiresAtTheFirstPassAfterTheWriteNotAtTheWrite) {
  ASSERT_TRUE(piecebld_set_expression(icon_, kExtrigEventsCondition, "Count > 2", 0));
  ASSERT_TRUE(piecebld_set_expression(icon_, kExtrigEventsSecond, "Other", 0));
  run();
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, EXTRIG_LOGICAL), 1);
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsSecond, 0), 1);
  extrig_fire_property(icon_, kExtrigEventsCondition);
  extrig_fire_property(icon_, kExtrigEventsSecond);
  calls();

  write(count_, 5);
  EXPECT_TRUE(calls().empty()) << "not at the write";
  EXPECT_EQ(exvar_is_changed(count_), 1);
  EXPECT_EQ(extrig_pass_pending(), 1);
  extrig_run_pass();
  const std::vector<ExtrigEventsCall> fired = calls();
  ASSERT_EQ(fired.size(), 1u) << "only the record naming Count";
  EXPECT_EQ(fired[0].property, kExtrigEventsCondition);
  EXPECT_EQ(fired[0].value, 1);
  EXPECT_EQ(exvar_any_changed(), 0) << "the pass clears the marks";
  EXPECT_EQ(extrig_get_flags(icon_, kExtrigEventsCondition) & EXTRIG_PENDING, 0);
  extrig_run_pass();
  EXPECT_TRUE(calls().empty()) << "once";

  write(count_, 9);  // still true
  extrig_run_pass();
  EXPECT_TRUE(calls().empty()) << "evaluated again, but the value did not change";

  // With no record depending on a variable, a write marks nothing.
  extrig_unregister_property(icon_, kExtrigEventsCondition);
  extrig_unregister_property(icon_, kExtrigEventsSecond);
  write(count_, 1);
  EXPECT_EQ(exvar_any_changed(), 0);
}

TEST_F(ExtrigEventsTest, EventsMatchEntriesOfTheirKindByIdOrAnyId) {
  run();
  const int32_t interaction = static_cast<int32_t>(watched_);
  const struct {
    const char* what;
    std::vector<TriggerEntry> entries;
    int32_t kind;
    uint32_t id;
    bool fires;
  } cases[] = {
      {"same id", {{12, interaction}}, 12, static_cast<uint32_t>(interaction), true},
      {"another id", {{12, interaction}}, 12, static_cast<uint32_t>(interaction) + 1, false},
      {"an entry for any interaction", {{12, 0}}, 12, 0x10005, true},
      {"an event for any interaction", {{12, interaction}}, 12, 0, true},
      {"another kind", {{12, 0}}, 14, 0, false},
      {"the second entry", {{5, 7}, {18, 0x10009}}, 18, 0x10009, true},
      {"Ctrl for Command", {{8, EXTRIG_KEY_COMMAND}}, 8, EXTRIG_KEY_CONTROL, true},
      {"Ctrl for Command, keys pressed", {{9, EXTRIG_KEY_COMMAND}}, 9, EXTRIG_KEY_CONTROL, true},
      {"not Command for Ctrl", {{8, EXTRIG_KEY_CONTROL}}, 8, EXTRIG_KEY_COMMAND, false},
      {"Shift is not Command", {{8, EXTRIG_KEY_COMMAND}}, 8, 0x10010, false},
      {"Ctrl of another kind", {{17, EXTRIG_KEY_COMMAND}}, 17, EXTRIG_KEY_CONTROL, false},
      {"the largest id", {{21, INT32_MIN}}, 21, 0x80000000u, true},
      {"id -1", {{22, -1}}, 22, 0xFFFFFFFFu, true},
      {"kind 31", {{31, 5}}, 31, 5, true},
      {"a kind without a mask bit", {{32, 5}}, 32, 5, false},
      {"a negative kind", {{-1, 5}}, -1, 5, false},
      {"the largest kind", {{INT16_MAX, 0}}, INT16_MAX, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_list(icon_, kExtrigEventsCondition, c.entries);
    ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, 0), 1);
    extrig_fire_now(c.kind, c.id);
    EXPECT_EQ(calls().size(), c.fires ? 1u : 0u) << "at once";
    // At the next pass: the record is marked pending and fires then.
    extrig_set_last_value(icon_, kExtrigEventsCondition, nullptr);
    extrig_notify(c.kind, c.id);
    EXPECT_EQ(extrig_get_flags(icon_, kExtrigEventsCondition) & EXTRIG_PENDING, c.fires ? EXTRIG_PENDING : 0);
    EXPECT_TRUE(calls().empty());
    extrig_run_pass();
    EXPECT_EQ(calls().size(), c.fires ? 1u : 0u) << "at the pass";
    extrig_unregister_property(icon_, kExtrigEventsCondition);
  }
}

TEST_F(ExtrigEventsTest, CtrlCountsForACommandDownDependency) {
  ASSERT_TRUE(piecebld_set_expression(icon_, kExtrigEventsCondition, "CommandDown", 0));
  run();
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, EXTRIG_LOGICAL), 1);
  for (uint32_t key : {0x10010u, 0x10012u, 0x1005Fu, 0x10011u}) {
    SCOPED_TRACE(key);
    extrig_set_last_value(icon_, kExtrigEventsCondition, nullptr);
    extrig_fire_now(EXTRIG_KIND_MODIFIER_KEY, key);
    EXPECT_EQ(calls().size(), key == 0x1005F || key == 0x10011 ? 1u : 0u);
  }
}

TEST_F(ExtrigEventsTest, APolledConditionRunsItsActionOnlyWhenItsValueChanged) {
  ASSERT_TRUE(piecebld_set_expression(icon_, kExtrigEventsCondition, "SystemSeconds", 0));
  ASSERT_TRUE(piecebld_set_expression(icon_, kExtrigEventsSecond, "SystemSeconds >= 0", 0));
  // The run waits for a key (engine tasks run only while it is not frozen).
  ASSERT_TRUE(piecebld_set_option(piecebld_add(root_, NODE_WAIT, "W", 1), NODE_ATTR_WAIT_FOR_CLICK, 1));
  run();
  run_until_idle();
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, 0), 1);
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsSecond, EXTRIG_LOGICAL), 1);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, icon_, kExtrigEventsCondition), 1);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, icon_, kExtrigEventsSecond), 1);
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, 0), 1);

  // The clock stands still: a second look finds the same value.
  extrig_fire_property(icon_, kExtrigEventsCondition);
  extrig_fire_property(icon_, kExtrigEventsCondition);
  EXPECT_EQ(calls().size(), 1u);

  const uint32_t start = pclock_tick_ms();
  advance(3000);
  ASSERT_EQ(exkernel_is_frozen(), 0);
  std::vector<uint32_t> changed;
  int32_t logical = 0;
  for (const ExtrigEventsCall& c : calls()) {
    if (c.property == kExtrigEventsCondition) changed.push_back(c.at);
    if (c.property == kExtrigEventsSecond) ++logical;
  }
  EXPECT_EQ(logical, 1) << "the logical stays true: its action ran at the first look only";
  ASSERT_GE(changed.size(), 5u);
  EXPECT_LE(changed.size(), 7u);
  uint32_t previous = start;
  for (uint32_t at : changed) {
    EXPECT_GE(at - previous, 440u) << "one look every 500 ms (due 56 ms early)";
    EXPECT_LE(at - previous, 500u);
    previous = at;
  }

  // The task ends when its record is gone.
  extrig_unregister_property(icon_, kExtrigEventsCondition);
  advance(1000);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, icon_, kExtrigEventsCondition), 0);
  EXPECT_TRUE(calls().empty());
}

TEST_F(ExtrigEventsTest, NumbersAtTheirLimits) {
  run();
  // Property numbers: only positive ones have a list (n + 2000, up to the
  // largest tag for 32767).
  store_list(icon_, INT16_MAX, {{6, 0}});
  EXPECT_EQ(extrig_register(2, icon_, INT16_MAX, 0), 1);
  extrig_fire_now(6, 0);
  EXPECT_EQ(calls().size(), 1u) << "an absent property evaluates to the empty value";
  for (int16_t property : {int16_t{0}, int16_t{-1}, int16_t{-2000}, int16_t{INT16_MIN}}) {
    EXPECT_EQ(extrig_register(2, icon_, property, 0), 0) << property;
  }

  // Stored lists: a header and whole entries, at most 99.
  const struct {
    uint32_t length;
    int32_t answer;
  } lists[] = {{11, 0}, {12, 1}, {13, 0}, {12 + 6 * 99, 1}, {12 + 6 * 99 + 3, 0}, {12 + 6 * 100, 0}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.length);
    std::vector<uint8_t> bytes(l.length, 0);
    ASSERT_EQ(ndgroup_set_prop(icon_, kExtrigEventsSecond + 2000, bytes.data(), l.length), 0);
    EXPECT_EQ(extrig_register(2, icon_, kExtrigEventsSecond, 0), l.answer);
    extrig_unregister_property(icon_, kExtrigEventsSecond);
  }

  // Variable ids beyond a VarId mark no variable; neither does a kind
  // outside the mask's 32 bits, nor an interval that is not positive.
  store_list(icon_, kExtrigEventsCondition, {{1, 0}, {3, -500}});
  ASSERT_EQ(extrig_register(2, icon_, kExtrigEventsCondition, 0), 1);
  EXPECT_EQ(extask_exists(EXTASK_TRIGGERS, icon_, kExtrigEventsCondition), 0);
  for (uint32_t id : {0x8000u, 0x10001u, 0xFFFFFFFFu}) {
    extrig_notify(EXVAR_TRIGGER_VARIABLE, id);
    EXPECT_EQ(exvar_any_changed(), 0) << id;
    EXPECT_EQ(exvar_is_changed(static_cast<VarId>(id & 0xFFFF)), 0) << id;
  }
  for (int32_t kind : {-1, 32, INT32_MAX, INT32_MIN}) {
    extrig_fire_now(kind, 0);
    extrig_notify(kind, 0);
  }
  extrig_run_pass();
  EXPECT_TRUE(calls().empty());
  // An entry {1, 0} stands for any variable.
  write(other_, 3);
  extrig_run_pass();
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(ExtrigEventsTest, TheTableStopsAtTheLimitOfItsSixteenBitSizes) {
  for (int32_t n = 0; n < 120; ++n) ASSERT_NE(piecebld_add(root_, NODE_CALC, ("C" + std::to_string(n)).c_str()), 0u);
  run();
  std::vector<TriggerEntry> entries(99, TriggerEntry{6, 0});
  for (int32_t i = 0; i < 99; ++i) entries[static_cast<size_t>(i)].id = i + 1;
  const uint16_t empty = used_bytes();
  // 642-byte records: about a hundred fit below 64 KB.
  std::vector<NodeId> registered;
  for (int32_t n = 0; n < 120; ++n) {
    const NodeId icon = piecebld_find(1, ("C" + std::to_string(n)).c_str());
    store_list(icon, kExtrigEventsCondition, entries);
    if (extrig_register(2, icon, kExtrigEventsCondition, 0) != 1) break;
    registered.push_back(icon);
  }
  EXPECT_GT(registered.size(), 90u);
  EXPECT_LT(registered.size(), 110u);
  EXPECT_EQ(used_bytes(), empty + registered.size() * (48 + 6 * 99));
  // The records there still fire, each once.
  extrig_fire_now(6, 99);
  EXPECT_EQ(calls().size(), registered.size());
  // Freed records make room again (compaction at the next registration).
  extrig_unregister_property(registered[0], kExtrigEventsCondition);
  const NodeId next = piecebld_find(1, ("C" + std::to_string(registered.size())).c_str());
  EXPECT_EQ(extrig_register(2, next, kExtrigEventsCondition, 0), 1);
  EXPECT_EQ(used_bytes(), empty + registered.size() * (48 + 6 * 99));
}

}  // namespace
