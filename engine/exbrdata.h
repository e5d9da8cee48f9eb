// Per-icon branch data of the running piece (engine module 8): one 38-byte
// record for every Interaction, Decision and Framework icon that the run
// touched, kept for the whole run and saved with the user records.
//
// Record (little-endian), end to end in one block in creation order:
//    0 NodeId icon (0: slot of a deleted icon)
//    4 NodeId last matched response / last taken path
//    8 i16 count (tries of an interaction, repetitions of a decision)
//   10 i16 path count (children when the record was made)
//   12 u16 flags: bit 0 interrupted by a call, 1 force capitals, 2 waiting
//      to re-arm after a try, 3 time expired, 4-5 response status
//      (0 none, 1 correct, 2 wrong), 8-15 erase kinds still pending
//   14 Stopwatch time in the icon
//   20 Stopwatch time since the last response
//   26 i32 response time in milliseconds
//   30 u32 erase set: a KeySet of entries (display sequence number << 2
//      | erase level), each the first number of displays made under that
//      level (a handle while running; never used when restored)
//   34 NodeId object matched
// Saved-state block (48 bytes): u32 block handle (never used when
// restored), i16 record number of the block, i16 record number of the set
// bundle, the 38-byte record in use (a copy; the block is what counts),
// i16 record count. The set bundle is a PropList: tag = the icon's node
// index, value = the KeySet's bytes.
//
// Getters answer 0 (or the stated default) for an icon without a record;
// setters make the record (doing nothing when memory runs out).
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct EngineMessage;
struct ScriptValue;

using NodeId = uint32_t;

constexpr int32_t EXBRDATA_RECORD_SIZE = 38;
constexpr int16_t EXBRDATA_STATE_LENGTH = 48;

// Response status values.
constexpr int32_t EXBRDATA_STATUS_NONE = 0;
constexpr int32_t EXBRDATA_STATUS_CORRECT = 1;
constexpr int32_t EXBRDATA_STATUS_WRONG = 2;

// Module 8's procedure.
int32_t exbrdata_module_message(EngineMessage* message);

int32_t exbrdata_get_count(NodeId icon);
void exbrdata_set_count(NodeId icon, int32_t count);
void exbrdata_add_count(NodeId icon, int32_t delta);
// The number of children when the record was made (made now when missing).
int32_t exbrdata_get_path_count(NodeId icon);
NodeId exbrdata_get_last(NodeId icon);
void exbrdata_set_last(NodeId icon, NodeId last);
int32_t exbrdata_get_status(NodeId icon);
void exbrdata_set_status(NodeId icon, int32_t status);
int32_t exbrdata_get_erase_mask(NodeId icon);
void exbrdata_set_erase_mask(NodeId icon, int32_t mask);
int32_t exbrdata_get_interrupted(NodeId icon);
void exbrdata_set_interrupted(NodeId icon, int32_t on);
int32_t exbrdata_get_force_caps(NodeId icon);
void exbrdata_set_force_caps(NodeId icon, int32_t on);
// 1 when the icon has no record.
int32_t exbrdata_get_rearm(NodeId icon);
void exbrdata_set_rearm(NodeId icon, int32_t on);
int32_t exbrdata_get_time_expired(NodeId icon);
void exbrdata_set_time_expired(NodeId icon, int32_t on);
// Elapsed milliseconds of the time in the icon.
int32_t exbrdata_get_icon_time(NodeId icon);
// A clk_control_stopwatch command on the time in the icon; its answer.
int32_t exbrdata_control_icon_time(NodeId icon, int32_t command);
// Response time 0 and the time since the last response restarted.
void exbrdata_restart_response_time(NodeId icon);
// Response time = the time since the last response, which restarts.
void exbrdata_record_response_time(NodeId icon);
int32_t exbrdata_get_response_time(NodeId icon);
// Entries of the erase set: the sequence number in bits 2-10 (9-bit
// numbers), the erase level (0-3) in bits 0-1.
constexpr int32_t EXBRDATA_ERASE_LEVEL_BITS = 2;
constexpr uint16_t exbrdata_erase_entry(int32_t number, int32_t level) {
  return static_cast<uint16_t>((number << EXBRDATA_ERASE_LEVEL_BITS) | (level & 3));
}
constexpr int32_t exbrdata_entry_number(uint16_t entry) { return entry >> EXBRDATA_ERASE_LEVEL_BITS; }
constexpr int32_t exbrdata_entry_level(uint16_t entry) { return entry & 3; }

// The erase set (0: none); the record owns it. Setting another set frees
// the old one.
MemHandle exbrdata_get_erase_set(NodeId icon);
void exbrdata_set_erase_set(NodeId icon, MemHandle set);
NodeId exbrdata_get_object_matched(NodeId icon);
void exbrdata_set_object_matched(NodeId icon, NodeId object);

// Calls the routine with every record's icon and erase set (records of
// deleted icons and without a set skipped); the routine may change the set
// in place. Used by the compaction of sequence numbers.
using ExbrdataSetFn = void (*)(NodeId icon, MemHandle set, void* data);
void exbrdata_walk_erase_sets(ExbrdataSetFn routine, void* data);

// The system variables the branch data answers, of the icon the variable
// was resolved to (Tries, RepCount, PathCount, TimeInInteraction,
// ResponseTime, ResponseStatus, TimeExpired, ForceCaps of the interaction
// or decision; ChoiceNumber, PathSelected, PreviousMatch of the response or
// path): 1 with *value set, 0 for any other variable. Assigning answers 1
// for the one it takes (ForceCaps), else 0.
int32_t exbrdata_get_variable(int16_t variable, NodeId icon, ScriptValue* value);
int32_t exbrdata_set_variable(int16_t variable, NodeId icon, const ScriptValue* value);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exbrdata_register_variables();
