// World keepers: the world code calls every keeper in a fixed order when a
// world is made, saved, closed and opened (the current piece's keepers
// only for world 1), a stage stops at a keeper's error, and a keeper is
// refused when its slot is unknown or it has an entry that no stage calls.
#include "core/worldkeep.h"

#include <gtest/gtest.h>

#include <string>

#include "ndtest_util.h"
#include "shell/hookfill.h"

namespace {

using ndtest::WorldTest;

// Every slot's real keeper (as the shell's fill adds it), wrapped so that
// each call is noted before it is passed on.
WorldKeeper g_worldkeep_real[WORLDKEEP_SLOT_COUNT];
std::string g_worldkeep_calls;
int32_t g_worldkeep_failing_slot = -1;
const char* const kWorldkeepNames[WORLDKEEP_SLOT_COUNT] = {"titles",  "links",   "styles",   "cursors",
                                                            "buttons", "upgrade", "variables"};

void worldkeep_note(int32_t slot, const char* phase, int32_t world) {
  g_worldkeep_calls += std::string(kWorldkeepNames[slot]) + "." + phase + "(" + std::to_string(world) + ") ";
}

template <int32_t Slot>
WorldKeeper worldkeep_watching() {
  const WorldKeeper& real = g_worldkeep_real[Slot];
  return WorldKeeper{
      Slot,
      real.open ? +[](int32_t world) {
        worldkeep_note(Slot, "open", world);
        return g_worldkeep_real[Slot].open(world);
      } : nullptr,
      real.make ? +[](int32_t world) {
        worldkeep_note(Slot, "make", world);
        return Slot == g_worldkeep_failing_slot ? ERR_OUT_OF_MEMORY : g_worldkeep_real[Slot].make(world);
      } : nullptr,
      real.save ? +[](int32_t world) {
        worldkeep_note(Slot, "save", world);
        return g_worldkeep_real[Slot].save(world);
      } : nullptr,
      real.close ? +[](int32_t world) {
        worldkeep_note(Slot, "close", world);
        g_worldkeep_real[Slot].close(world);
      } : nullptr};
}

template <int32_t... Slots>
void worldkeep_watch_all(std::integer_sequence<int32_t, Slots...>) {
  (worldkeep_add(worldkeep_watching<Slots>()), ...);
}

class WorldkeepTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    hookfill_core();
    for (int32_t slot = 0; slot < WORLDKEEP_SLOT_COUNT; ++slot) {
      const WorldKeeper* real = worldkeep_get(slot);
      ASSERT_NE(real, nullptr) << "every slot has its owner's keeper after start-up";
      g_worldkeep_real[slot] = *real;
    }
    worldkeep_watch_all(std::make_integer_sequence<int32_t, WORLDKEEP_SLOT_COUNT>{});
    g_worldkeep_calls.clear();
    g_worldkeep_failing_slot = -1;
  }
  void TearDown() override {
    g_worldkeep_failing_slot = -1;
    hookfill_core();
    WorldTest::TearDown();
  }
  std::string take_calls() { return std::exchange(g_worldkeep_calls, std::string()); }
};

TEST_F(WorldkeepTest, KeepersAreCalledInTheirFixedOrder) {
  struct Case {
    int32_t world;
    const char* make;
    const char* save_and_close;
    const char* open;
  };
  const Case cases[] = {
      {1, "styles.make(1) buttons.make(1) ",
       "titles.save(1) styles.save(1) links.save(1) variables.save(1) "
       "links.close(1) styles.close(1) cursors.close(1) variables.close(1) titles.close(1) ",
       "links.open(1) styles.open(1) cursors.open(1) buttons.open(1) upgrade.open(1) titles.open(1) "
       "variables.open(1) "},
      {2, "styles.make(2) buttons.make(2) ",
       "titles.save(2) styles.save(2) links.save(2) links.close(2) styles.close(2) cursors.close(2) titles.close(2) ",
       "links.open(2) styles.open(2) cursors.open(2) buttons.open(2) upgrade.open(2) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.world);
    const std::string name = "keep" + std::to_string(c.world) + ".kvp";
    ASSERT_EQ(create(c.world, name), 0);
    EXPECT_EQ(take_calls(), c.make);
    ASSERT_EQ(save_and_close(c.world), 0);
    EXPECT_EQ(take_calls(), c.save_and_close);
    ASSERT_EQ(open(c.world, name), 0);
    EXPECT_EQ(take_calls(), c.open);
    ASSERT_EQ(ndworld_close_file(c.world), 0);
    const std::string closing = c.save_and_close;
    EXPECT_EQ(take_calls(), closing.substr(closing.find("links.close")));
  }
}

TEST_F(WorldkeepTest, AFailingMakeStopsTheStageAndLeavesNoWorld) {
  g_worldkeep_failing_slot = WORLDKEEP_STYLES;
  EXPECT_EQ(create(1, "failing.kvp"), ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(ndworld_is_open(1));
  // The buttons never heard of it; the titles' hash went with the memory.
  EXPECT_EQ(take_calls(), "styles.make(1) titles.close(1) ");
}

ErrorCode worldkeep_test_ok(int32_t) { return 0; }
void worldkeep_test_close(int32_t) {}

TEST(WorldkeepAddTest, AKeeperIsRefusedWhereNoStageWouldCallIt) {
  struct Case {
    WorldKeeper keeper;
    bool accepted;
  };
  const Case cases[] = {
      {{WORLDKEEP_TITLES, worldkeep_test_ok, nullptr, worldkeep_test_ok, worldkeep_test_close}, true},
      {{WORLDKEEP_TITLES, nullptr, worldkeep_test_ok, nullptr, nullptr}, false},  // no stage makes titles
      {{WORLDKEEP_CURSORS, nullptr, nullptr, worldkeep_test_ok, nullptr}, false},  // nor saves cursors
      {{WORLDKEEP_BUTTONS, nullptr, nullptr, nullptr, worldkeep_test_close}, false},  // nor closes buttons
      {{WORLDKEEP_UPGRADE, worldkeep_test_ok, nullptr, nullptr, nullptr}, true},
      {{WORLDKEEP_STYLES, worldkeep_test_ok, worldkeep_test_ok, worldkeep_test_ok, worldkeep_test_close}, true},
      {{WORLDKEEP_SLOT_COUNT, nullptr, nullptr, nullptr, nullptr}, false},
      {{-1, nullptr, nullptr, nullptr, nullptr}, false},
  };
  for (const Case& c : cases) {
    worldkeep_reset();
    SCOPED_TRACE(c.keeper.slot);
    EXPECT_EQ(worldkeep_add(c.keeper), c.accepted);
    EXPECT_EQ(worldkeep_get(c.keeper.slot) != nullptr, c.accepted);
  }
  // An empty list calls nothing and answers 0.
  worldkeep_reset();
  EXPECT_EQ(worldkeep_run(WorldKeepStage::kOpenTables, 1), 0);
  hookfill_core();
}

}  // namespace
