// The engine's modules and the lifecycle messages they answer.
//
// The presentation engine is 23 modules numbered 1 to 23; every broadcast
// walks them in that order. Each module keeps its run state in statics and
// answers an EngineMessage through one module procedure. A module's saved
// state block lives under its number in record 1 of the user-records file
// (see exrec.h), so the numbers are part of that file's format.
#pragma once

#include <cstdint>

#include "script/hooks.h"  // IconNotice

// Module numbers.
constexpr int32_t EX_MOD_KERNEL = 1;
constexpr int32_t EX_MOD_SESSION = 2;  // session counters and time checkpoints
constexpr int32_t EX_MOD_TASKS = 3;    // engine run tasks
constexpr int32_t EX_MOD_TRIGGERS = 4;
constexpr int32_t EX_MOD_RESPONSE_TYPES = 5;
constexpr int32_t EX_MOD_JUDGING = 6;
constexpr int32_t EX_MOD_ICON_STATE = 7;
constexpr int32_t EX_MOD_BRANCH_DATA = 8;
constexpr int32_t EX_MOD_VARIABLES = 9;
constexpr int32_t EX_MOD_SEQUENCE = 10;
constexpr int32_t EX_MOD_HOT_KEYS = 11;
constexpr int32_t EX_MOD_WINDOW_STATE = 12;
constexpr int32_t EX_MOD_MENUS = 13;
constexpr int32_t EX_MOD_VIDEO = 14;
constexpr int32_t EX_MOD_SOUND = 15;
constexpr int32_t EX_MOD_SCORING = 16;
constexpr int32_t EX_MOD_CURSORS = 17;
constexpr int32_t EX_MOD_TIME_LIMITS = 18;
constexpr int32_t EX_MOD_ACTION_QUEUE = 19;
constexpr int32_t EX_MOD_PAGE_HISTORY = 20;
constexpr int32_t EX_MOD_NAVIGATION = 21;
constexpr int32_t EX_MOD_MISC = 22;  // miscellaneous engine values
constexpr int32_t EX_MOD_WINDOW = 23;  // the presentation window
constexpr int32_t EX_MODULE_COUNT = 23;

// Message numbers.
constexpr uint32_t EX_MSG_STARTUP = 0;
constexpr uint32_t EX_MSG_INIT = 1;
constexpr uint32_t EX_MSG_RESTORE = 2;
constexpr uint32_t EX_MSG_SAVE = 3;
constexpr uint32_t EX_MSG_FREE = 4;
constexpr uint32_t EX_MSG_DISCARD = 5;  // free, and delete the module's records
constexpr uint32_t EX_MSG_FREEZE = 6;
constexpr uint32_t EX_MSG_UNFREEZE = 7;
constexpr uint32_t EX_MSG_ACTIVATED = 10;
constexpr uint32_t EX_MSG_DEACTIVATED = 11;
constexpr uint32_t EX_MSG_ICON_NOTICE = 12;
constexpr uint32_t EX_MSG_WINDOW_SHOWN = 13;
constexpr uint32_t EX_MSG_WINDOW_GONE = 14;
constexpr uint32_t EX_MSG_WINDOW_MOVED = 15;

// Answers besides 0 (success), 8 (out of memory) and the record store's
// errors, which pass through.
constexpr int32_t EX_ERR_NO_MODULE = 5000;     // module number outside 1..23; also a damaged stamp or record 1
constexpr int32_t EX_ERR_WRONG_LENGTH = 5001;  // a restored block of the wrong length; also a changed piece
constexpr int32_t EX_ERR_NO_RECORDS = 5002;    // the records file has no record 1

// A message to one module. Init: the module sets state_length to its block's
// length and fills the block (state points at room for it); restore: the
// stored length and block; save: the module copies its state into the block.
struct EngineMessage {
  uint32_t type;
  int16_t state_length;
  uint8_t* state;
  int16_t first_init;  // init only: 1 for a fresh run, 0 when a started run is re-initialised
  uint32_t notice_kind;  // icon notice only
  IconNotice notice;     // icon notice only
};

// A module procedure: answers 0, 8, 5001 or a record-store error; messages
// it does not handle answer 0.
using EngineModuleProc = int32_t (*)(EngineMessage* message);

// The largest saved-state block a module may report.
constexpr int32_t EX_MAX_STATE_LENGTH = 4096;
