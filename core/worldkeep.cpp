// The world keepers' list and the fixed order of its stages.
#include "core/worldkeep.h"

#include <initializer_list>

namespace {

// Keeps at most one record of callbacks per slot and calls the records in fixed stages.
// worldkeep_add checks a record against kWorldkeepOrder and copies it into g_worldkeep, marking
// its slot as taken. worldkeep_run later finds the stage in the same table and walks that row's
// slots from left to right. The table therefore decides both what may be registered and what is
// called, so a new stage or slot needs a row there first.
enum class WorldkeepPhase { kOpen, kMake, kSave, kClose };

struct WorldkeepStageOrder {
  WorldKeepStage stage;
  WorldkeepPhase phase;
  std::initializer_list<int32_t> slots;
};

// The order of every stage; the header's table says the same.
const WorldkeepStageOrder kWorldkeepOrder[] = {
    {WorldKeepStage::kOpenTables, WorldkeepPhase::kOpen,
     {WORLDKEEP_LINKS, WORLDKEEP_STYLES, WORLDKEEP_CURSORS, WORLDKEEP_BUTTONS}},
    {WorldKeepStage::kOpenUpgrade, WorldkeepPhase::kOpen, {WORLDKEEP_UPGRADE}},
    {WorldKeepStage::kOpenPiece, WorldkeepPhase::kOpen, {WORLDKEEP_TITLES, WORLDKEEP_VARIABLES}},
    {WorldKeepStage::kMake, WorldkeepPhase::kMake, {WORLDKEEP_STYLES, WORLDKEEP_BUTTONS}},
    {WorldKeepStage::kSaveTitles, WorldkeepPhase::kSave, {WORLDKEEP_TITLES}},
    {WorldKeepStage::kSaveTables, WorldkeepPhase::kSave, {WORLDKEEP_STYLES, WORLDKEEP_LINKS}},
    {WorldKeepStage::kSavePiece, WorldkeepPhase::kSave, {WORLDKEEP_VARIABLES}},
    {WorldKeepStage::kCloseTables, WorldkeepPhase::kClose, {WORLDKEEP_LINKS, WORLDKEEP_STYLES, WORLDKEEP_CURSORS}},
    {WorldKeepStage::kClosePiece, WorldkeepPhase::kClose, {WORLDKEEP_VARIABLES}},
    {WorldKeepStage::kCloseTitles, WorldkeepPhase::kClose, {WORLDKEEP_TITLES}},
};

WorldKeeper g_worldkeep[WORLDKEEP_SLOT_COUNT];
// A separate flag is needed because an emptied record has slot 0, which is also the valid slot
// WORLDKEEP_TITLES.
bool g_worldkeep_taken[WORLDKEEP_SLOT_COUNT];

// Whether some stage calls the phase's entry of a keeper in the slot.
bool worldkeep_called(int32_t slot, WorldkeepPhase phase) {
  for (const WorldkeepStageOrder& order : kWorldkeepOrder) {
    if (order.phase != phase) continue;
    for (int32_t s : order.slots) {
      if (s == slot) return true;
    }
  }
  return false;
}

}  // namespace

bool worldkeep_add(const WorldKeeper& keeper) {
  if (keeper.slot < 0 || keeper.slot >= WORLDKEEP_SLOT_COUNT) return false;
  // An entry that no stage would reach is refused here instead of never being called.
  // WORLDKEEP_UPGRADE, for example, stands in a kOpen row alone, so a keeper for it with a save
  // entry gets false.
  if ((keeper.open && !worldkeep_called(keeper.slot, WorldkeepPhase::kOpen)) ||
      (keeper.make && !worldkeep_called(keeper.slot, WorldkeepPhase::kMake)) ||
      (keeper.save && !worldkeep_called(keeper.slot, WorldkeepPhase::kSave)) ||
      (keeper.close && !worldkeep_called(keeper.slot, WorldkeepPhase::kClose))) {
    return false;
  }
  g_worldkeep[keeper.slot] = keeper;
  g_worldkeep_taken[keeper.slot] = true;
  return true;
}

void worldkeep_reset() {
  for (int32_t slot = 0; slot < WORLDKEEP_SLOT_COUNT; ++slot) {
    g_worldkeep[slot] = WorldKeeper{};
    g_worldkeep_taken[slot] = false;
  }
}

const WorldKeeper* worldkeep_get(int32_t slot) {
  if (slot < 0 || slot >= WORLDKEEP_SLOT_COUNT || !g_worldkeep_taken[slot]) return nullptr;
  return &g_worldkeep[slot];
}

ErrorCode worldkeep_run(WorldKeepStage stage, int32_t world) {
  for (const WorldkeepStageOrder& order : kWorldkeepOrder) {
    if (order.stage != stage) continue;
    for (int32_t slot : order.slots) {
      if (!g_worldkeep_taken[slot]) continue;
      const WorldKeeper& k = g_worldkeep[slot];
      switch (order.phase) {
        case WorldkeepPhase::kOpen:
          if (k.open) {
            // An error leaves the whole run: later slots of the stage are not called, and what
            // earlier ones did is not undone.
            if (ErrorCode error = k.open(world)) return error;
          }
          break;
        case WorldkeepPhase::kMake:
          if (k.make) {
            if (ErrorCode error = k.make(world)) return error;
          }
          break;
        case WorldkeepPhase::kSave:
          if (k.save) {
            if (ErrorCode error = k.save(world)) return error;
          }
          break;
        case WorldkeepPhase::kClose:
          // close returns nothing, so a closing stage goes through its whole row and answers 0.
          if (k.close) k.close(world);
          break;
      }
    }
  }
  return 0;
}
