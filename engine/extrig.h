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

#include <cstddef>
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
// Adds the trigger lists' converter (property tags 3000-4999) to the
// byte-order conversion (core/swap).
void extrig_add_swap_converter();

// The run-time trigger table (engine module 4): one record per (icon,
// property) whose value an owner wants kept up to date, in one movable
// block of TriggerRecord items, each led by its size and followed by the
// entries of the property's stored list, the table ended by the end record
// {48, action 1}. The block is saved as one record of the user-records
// store; the module's 14-byte saved state is: u32 table handle (never used
// when restored), u16 table record number, u16 used bytes, u16 allocated
// bytes, u32 mask of the kinds present in live records.
//
// Events (kind, id) are handled at once (extrig_fire_now) or at the next
// trigger pass (extrig_notify; a variable change only marks the variable);
// the pass (extrig_run_pass) runs at each kernel step, after attached
// calculations, scope notices and replays of the action queue. Every event
// is also reported to the engine's trace as "trigger kind K id I" (I
// hexadecimal, 8 digits). An event matches an entry of its kind when the
// ids are equal or either is 0, and a Ctrl key event matches an entry of
// the Command key.
//
// Firing a record: skipped while suspended, while its action runs, or with
// an action outside 2 ... 7; else the property of the resolved icon is
// evaluated with the registering icon as the system variables' context
// icon, made a logical 0 or 1 with EXTRIG_LOGICAL, and when it differs
// from the last value held (or none is held) the action's routine gets a
// copy with storage of its own, which is then kept as the last value while
// the record is still live.
//
// Invariants: the action of a record is 0 (freed), 1 (the end record,
// always last) or 2 ... 7; at most one live record per (registering icon,
// property); the module's kind mask holds at least the kinds of the live
// records. Walks address records by offset and never keep an address
// across a call out: an action may register and free records, itself
// included, while walks are on. Freeing only marks a record freed; freed
// records are dropped (compaction) only when no walk is on, at
// registration and on save. The used and allocated sizes stay within 16
// bits (the saved state's width): a registration that would pass them
// fails. A restored table is checked: records of 48 + 6 x entries bytes
// within the used size, actions 0 ... 7, the end record last, used within
// allocated; anything else is damage (5000) and the run starts fresh.
#pragma pack(push, 1)
struct TriggerEntry {
  int16_t kind;
  int32_t id;
};
struct TriggerRecord {
  int16_t size;       // 0: 48 + 6 x entries
  int32_t action;     // 2: 0 freed, 1 end of the table, 2 ... 7
  NodeId resolved;    // 6: the icon whose property is evaluated
  int16_t property;   // 10
  uint16_t flags;     // 12
  ScriptValue last;   // 14: valid with EXTRIG_HAS_LAST
  NodeId icon;        // 36: the registering icon
  int32_t interval;   // 40: smallest kind-3 interval (ms), 0 when none
  uint32_t mask;      // 44: kinds of the entries
};                    // 48: the entries
#pragma pack(pop)
static_assert(sizeof(TriggerEntry) == EXTRIG_ENTRY_SIZE, "a stored entry is 6 bytes");
static_assert(sizeof(TriggerRecord) == 48 && offsetof(TriggerRecord, last) == 14 &&
                  offsetof(TriggerRecord, icon) == 36 && offsetof(TriggerRecord, mask) == 44,
              "a trigger record's header is 48 bytes");

// The saved-state block and where its fields lie.
constexpr int16_t EXTRIG_STATE_LENGTH = 14;
constexpr int32_t EXTRIG_STATE_RECORD = 4;     // u16 table record number
constexpr int32_t EXTRIG_STATE_USED = 6;       // u16
constexpr int32_t EXTRIG_STATE_ALLOCATED = 8;  // u16
constexpr int32_t EXTRIG_STATE_MASK = 10;      // u32
// A new table's size, and the slack added whenever it grows.
constexpr uint32_t EXTRIG_TABLE_GROWTH = 480;
// Spare bytes made before a walk that can fire.
constexpr uint32_t EXTRIG_WALK_SPARE = 240;

void extrig_fire_now(int32_t kind, uint32_t id);
void extrig_notify(int32_t kind, uint32_t id);
// When a pass was asked for: takes the request; when variables were marked
// changed, marks pending every record with a kind-1 entry naming one of
// them and clears the marks (stopping when none is pending); then fires
// every pending record (flag EXTRIG_PENDING) in table order and clears its
// flag.
void extrig_run_pass();
// Asks for a trigger pass (the variables ask when one changed).
void extrig_request_pass();
// 1 while a pass was asked for and has not run.
int32_t extrig_pass_pending();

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

// Registers a record for the icon's property (a content property 2000 ...
// 2998 of a linked icon is its library icon's) from the stored list
// n + 2000, with the flags' bits 0-3 cleared: 1 when a record of the pair
// exists afterwards (one already there stays as it is). 0 when the
// property has no usable list (absent, not whole entries, more than 99), the
// property number is below 1, the action is outside 2 ... 7, no table is
// there, or the table cannot grow. When the icons differ, kind-1 entries
// are mapped to the running piece's variables and icon entries (kinds 2,
// 4, 5, 13, 16, 21, 22) moved to the registering icon's file; a kind-16
// entry marks its icon as watched (EXDATA_HAS_TRIGGERS). A list with a
// polling interval starts the trigger check task (EXTASK_TRIGGERS) of the
// pair.
int32_t extrig_register(int32_t action, NodeId icon, int16_t property, uint16_t flags);
// Frees every record of the icon with that action; the record of the pair.
// Both rebuild the kind mask from the live records.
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
// Fires the record now: 1 when there is one, else 0 (which ends the
// trigger check task that calls it).
int32_t extrig_fire_property(NodeId icon, int16_t property);
// Module 4: 1 init (a new table and record; state length 14), 2 restore
// (5001 for another length, 8 when the record cannot be loaded, 5000 for
// a damaged one; no last value is held afterwards and a pass is asked
// for), 3 save (compacts when no walk is on), 4 free (every record freed,
// the table forgotten), 5 the same and the record deleted, 12 with notice
// kind 4 (icons deleted) frees the records the deleted icons registered.
// Others answer 0.
int32_t extrig_module_proc(EngineMessage* message);
