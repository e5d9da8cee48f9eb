// Triggers: the stored dependency lists of expression properties, and the
// run-time records that keep such properties up to date. When an
// expression property n is stored, the variables, events and functions it
// depends on are listed once as property n + 2000:
//   0   u32 always 0
//   4   i32 smallest polling interval (ms) among kind-3 entries, 0 when none
//   8   u32 mask of the kinds present (bit k for kind k)
//   12  TriggerEntry items of 6 bytes: i16 event kind, i32 id (0: any id)
//
// A list is built from the ids that a compiled expression names (its
// instructions, then its token copy), and byte-swapped when it comes from
// the other platform.
//
// Invariants: a built list holds no entry that an earlier entry already
// covers (one that every event matching it also matches: same kind, and the
// same id or id 0, or Command for Ctrl), at most 99 entries, and its
// header's interval and mask describe exactly its entries.
// A stored list is converted only within its length; a length that is not
// a header and whole entries is damage (5000), and nothing is read past it.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "engine/exmod.h"
#include "platform/pmem.h"
#include "script/eval.h"

using NodeId = uint32_t;

constexpr uint32_t EXTRIG_HEADER_SIZE = 12;
constexpr uint32_t EXTRIG_ENTRY_SIZE = 6;
// At most this many entries: the list is built in a 648-byte work block
// whose first 36 bytes are the builder's own.
constexpr uint32_t EXTRIG_MAX_ENTRIES = 99;

// Event kinds that the builder produces itself; the others come from the
// system-variable table.
constexpr int16_t EXTRIG_KIND_VARIABLE = 1;
constexpr int16_t EXTRIG_KIND_INTERVAL = 3;  // id: polling interval in ms
constexpr int16_t EXTRIG_KIND_MODIFIER_KEY = 8;
constexpr int16_t EXTRIG_KIND_KEY = 9;
constexpr int16_t EXTRIG_KIND_FUNCTION = 17;  // id: FunctionId

// Key ids of the Ctrl key: an event for Ctrl also counts for an entry of
// the Command key.
constexpr int32_t EXTRIG_KEY_CONTROL = 0x10011;
constexpr int32_t EXTRIG_KEY_COMMAND = 0x1005F;

// The dependency list of a compiled expression evaluated for the owning
// icon: a new movable block of *length bytes in *out. An expression without
// dependencies (or a null block) gives no block and length 0. 0; 8 when out
// of memory; 5000 when the compiled block is damaged. On any error *out is
// 0 and *length 0.
ErrorCode extrig_build_trigger_list(NodeId owning_icon, MemHandle compiled, MemHandle* out, uint32_t* length);

// While byte swapping is on: reverses the three header words, then each
// entry's kind and id; the ids of key entries (kinds 8 and 9) are then
// translated from the other platform's key codes. 0, or 5000.
ErrorCode extrig_swap_trigger_list(uint8_t* list, uint32_t length);

// Trigger events. An event is handled at once (extrig_fire_now) or at the
// next trigger pass (extrig_notify); the pass (extrig_run_pass) runs at the
// start of each kernel step, after attached calculations, scope notices
// and replays of the action queue. Events are not matched against the
// registered records yet: each is reported to the engine's trace as
// "trigger kind K id I" (I hexadecimal, 8 digits), and a noted one asks
// for a pass.
void extrig_fire_now(int32_t kind, uint32_t id);
void extrig_notify(int32_t kind, uint32_t id);
// When a pass was asked for: takes the request, then fires every pending
// record (flag EXTRIG_PENDING) in table order and clears its flag.
void extrig_run_pass();
// Asks for a trigger pass (the variables ask when one changed).
void extrig_request_pass();
// 1 while a pass was asked for and has not run.
int32_t extrig_pass_pending();

// The run-time trigger records (engine module 4): at most one per (icon,
// property), each with the action its owner registered, flags and the last
// value its property gave. Records live in memory for the run; the module
// keeps no saved state (length 0) yet.
//
// Firing a record: skipped while suspended or while its action runs (or
// with an action outside 2 ... 7); else the property is evaluated for the
// icon (the icon is the system variables' context icon meanwhile), made a
// logical 0 or 1 with EXTRIG_LOGICAL, and when it differs from the last
// value held (or none is held) the action's routine gets it, and it is
// kept as the last value.
//
// Invariants: records are addressed by index, and a walk (a pass, a
// firing) never keeps an address across a call out: an action may register
// and unregister records, itself included, while a walk is on. Freeing
// during a walk only marks a record freed; freed records are dropped
// (compacted) only when no walk is on.

// Record flags: bits 0-3 are the record's state, bits 4-15 the owner's.
constexpr uint16_t EXTRIG_HAS_LAST = 0x1;    // a last value is held
constexpr uint16_t EXTRIG_PENDING = 0x2;     // fire at the next pass
constexpr uint16_t EXTRIG_RUNNING = 0x4;     // the action is running
constexpr uint16_t EXTRIG_SUSPENDED = 0x40;  // suspended by its owner
constexpr uint16_t EXTRIG_LOGICAL = 0x80;    // compared as a logical 0 or 1

// Actions: 2 responses of an interaction, 3 displayed values, 4 movie,
// 5 sound, 6 motion, 7 video. Each owner installs its routine (null: none).
constexpr int32_t EXTRIG_FIRST_ACTION = 2;
constexpr int32_t EXTRIG_LAST_ACTION = 7;
using ExtrigAction = void (*)(NodeId icon, int16_t property, const ScriptValue* value);
void extrig_set_action(int32_t action, ExtrigAction routine);

// Registers the record (flags with bits 0-3 cleared): 1. A record of the
// pair already there stays as it is (still 1); an action outside 2 ... 7
// registers nothing (0).
int32_t extrig_register(int32_t action, NodeId icon, int16_t property, uint16_t flags);
// Frees every record of the icon with that action; the record of the pair.
void extrig_unregister_action(NodeId icon, int32_t action);
void extrig_unregister_property(NodeId icon, int16_t property);
int32_t extrig_is_registered(NodeId icon, int16_t property);
// A copy of the last value held (the caller frees it): 1; 0 with the
// cleared value when there is no record or no last value.
int32_t extrig_get_last_value(NodeId icon, int16_t property, ScriptValue* out);
// Keeps a copy as the last value (null: none is held).
void extrig_set_last_value(NodeId icon, int16_t property, const ScriptValue* value);
// The flags, 0 without a record; setting replaces bits 4-15.
uint16_t extrig_get_flags(NodeId icon, int16_t property);
void extrig_set_flags(NodeId icon, int16_t property, uint16_t flags);
// Marks the record pending and asks for a pass.
void extrig_mark_pending(NodeId icon, int16_t property);
// Fires the record now: 1 when there is one, else 0.
int32_t extrig_fire_property(NodeId icon, int16_t property);
// Module 4: init, free and free-and-discard free every record (and init
// drops a pending pass); an init reports the state length 0. Every
// message answers 0.
int32_t extrig_module_proc(EngineMessage* message);
