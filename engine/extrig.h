// Triggers: the stored dependency lists of expression properties. When an
// expression property n is stored, the variables, events and functions it
// depends on are listed once as property n + 2000:
//   0   u32 always 0
//   4   i32 smallest polling interval (ms) among kind-3 entries, 0 when none
//   8   u32 mask of the kinds present (bit k for kind k)
//   12  TriggerEntry items of 6 bytes: i16 event kind, i32 id (0: any id)
//
// Only the conversion of lists stored by the other platform is here so
// far. Invariant: a list is converted only within its length; a length that
// is not a header and whole entries is damage (5000), and nothing is read
// past it.
#pragma once

#include <cstdint>

#include "core/errcode.h"

constexpr uint32_t EXTRIG_HEADER_SIZE = 12;
constexpr uint32_t EXTRIG_ENTRY_SIZE = 6;
constexpr int16_t EXTRIG_KIND_MODIFIER_KEY = 8;
constexpr int16_t EXTRIG_KIND_KEY = 9;

// While byte swapping is on: reverses the three header words, then each
// entry's kind and id; the ids of key entries (kinds 8 and 9) are then
// translated from the other platform's key codes. 0, or 5000.
ErrorCode extrig_swap_trigger_list(uint8_t* list, uint32_t length);
