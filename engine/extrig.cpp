// Trigger lists: conversion of the other platform's byte order.
#include "engine/extrig.h"

#include "core/swap.h"
#include "engine/key.h"

namespace {

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

ErrorCode extrig_swap_trigger_list(uint8_t* list, uint32_t length) {
  if (!swap_is_enabled()) return 0;
  if (!list || length < EXTRIG_HEADER_SIZE || (length - EXTRIG_HEADER_SIZE) % EXTRIG_ENTRY_SIZE != 0) {
    return ERR_FILE_DAMAGED;
  }
  swap_longs(list, 3);
  for (uint32_t at = EXTRIG_HEADER_SIZE; at < length; at += EXTRIG_ENTRY_SIZE) {
    uint8_t* entry = list + at;
    swap_short(entry);
    swap_long(entry + 2);
    const auto kind = static_cast<int16_t>(entry[0] | entry[1] << 8);
    if (kind == EXTRIG_KIND_MODIFIER_KEY || kind == EXTRIG_KIND_KEY) {
      put32(entry + 2, static_cast<uint32_t>(key_translate_other_platform(static_cast<int32_t>(get32(entry + 2)))));
    }
  }
  return 0;
}
