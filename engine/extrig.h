// Triggers: the stored dependency lists of expression properties. When an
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
#include "platform/pmem.h"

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
// and replays of the action queue. Until the trigger table exists no
// property is registered for any event: each event is reported to the
// engine's trace as "trigger kind K id I" (I hexadecimal, 8 digits), a
// noted one asks for a pass, and the pass only takes the request.
void extrig_fire_now(int32_t kind, uint32_t id);
void extrig_notify(int32_t kind, uint32_t id);
void extrig_run_pass();
// 1 while a pass was asked for and has not run.
int32_t extrig_pass_pending();
