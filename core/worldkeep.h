// World keepers: the families above core that keep tables of their own in
// every world (the icon tree's title hash, the library links, the text
// styles, the custom cursors, the buttons, the upgrade of older files, the
// variable name hash) are told when a world is opened, made, saved and
// closed. Each owner adds its keeper once at start-up (the shell's fill of
// the core floor calls node_add_world_keeper, clib_add_world_keeper, ...),
// into its slot of the list below; a keeper's entries may be null.
//
// The world code (core/ndworld) calls the keepers in stages, each a fixed
// order of slots, between its own steps. The whole order, world code's own
// steps in brackets, "piece" for stages run for the current piece (world 1)
// only:
//   open:  LINKS STYLES CURSORS BUTTONS [orphan slots cleared] UPGRADE
//          piece: TITLES VARIABLES
//   make:  [tree grown, its three roots made] STYLES BUTTONS
//   save:  TITLES [node and property chunks, stamps, links, heaps written]
//          STYLES LINKS  piece: [variable slot checked] VARIABLES
//          [header written]
//   close: LINKS STYLES CURSORS  piece: VARIABLES  [memory given back]
//          TITLES
// A stage stops at the first keeper that answers an error and answers it.
// Where to find a keeper's body: the slot names its owner (TITLES:
// model/node, LINKS: model/clib, STYLES: graphics/txtstyle, CURSORS:
// graphics/curs, BUTTONS: graphics/button, UPGRADE: interchange/convert,
// VARIABLES: script/var), whose <prefix>_add_world_keeper holds the record.
#pragma once

#include <cstdint>

#include "core/errcode.h"

enum WorldKeeperSlot : int32_t {
  WORLDKEEP_TITLES = 0,
  WORLDKEEP_LINKS,
  WORLDKEEP_STYLES,
  WORLDKEEP_CURSORS,
  WORLDKEEP_BUTTONS,
  WORLDKEEP_UPGRADE,
  WORLDKEEP_VARIABLES,
  WORLDKEEP_SLOT_COUNT
};

struct WorldKeeper {
  int32_t slot;  // a WorldKeeperSlot
  // A world was opened from its file.
  ErrorCode (*open)(int32_t world);
  // A new world was made.
  ErrorCode (*make)(int32_t world);
  // A world is being saved.
  ErrorCode (*save)(int32_t world);
  // A world is closing.
  void (*close)(int32_t world);
};

// The stages of the world code, in the order above.
enum class WorldKeepStage : int32_t {
  kOpenTables,    // LINKS STYLES CURSORS BUTTONS
  kOpenUpgrade,   // UPGRADE
  kOpenPiece,     // TITLES VARIABLES
  kMake,          // STYLES BUTTONS
  kSaveTitles,    // TITLES
  kSaveTables,    // STYLES LINKS
  kSavePiece,     // VARIABLES
  kCloseTables,   // LINKS STYLES CURSORS
  kClosePiece,    // VARIABLES
  kCloseTitles,   // TITLES
};

// Puts the keeper into its slot (adding it again replaces it). Refused
// (false, nothing changed) when the slot is out of range or the keeper has
// an entry that no stage calls for its slot.
bool worldkeep_add(const WorldKeeper& keeper);
// Empties every slot.
void worldkeep_reset();
// The keeper in a slot; null when none.
const WorldKeeper* worldkeep_get(int32_t slot);

// Runs a stage's keepers for the world; 0, or the first error.
ErrorCode worldkeep_run(WorldKeepStage stage, int32_t world);
