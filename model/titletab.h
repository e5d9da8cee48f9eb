// An in-memory table from title keys (upper-cased text) to the ascending
// node indices that hold each key, laid out for lookups that touch little
// memory: open addressing with linear probing over slots that keep the
// key's 32-bit hash beside the entry number, so a probe that meets another
// key compares no text; entries sit in one array, a few nodes inline in
// the entry (titles are mostly unique), and are reused through a free list.
//
// Invariants: at most half the slots are used; every used slot names a
// live entry whose node list is not empty; a removed slot's followers are
// shifted back, so a probe ends at the first empty slot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TitleTable {
  struct Slot {
    uint32_t hash;
    uint32_t entry;  // 1-based into entries, 0 for an empty slot
  };
  static constexpr uint32_t kFew = 4;
  struct Entry {
    std::string key;
    uint32_t count = 0;  // 0 for a free entry
    uint16_t few[kFew];  // the nodes, ascending, while `many` is empty
    std::vector<uint16_t> many;
  };
  std::vector<Slot> slots;
  std::vector<Entry> entries;
  std::vector<uint32_t> free_entries;
  uint32_t used = 0;
};

uint32_t titletab_hash(const std::string& key);
// The nodes that hold the key, ascending; empty when none does. Valid
// until the table changes.
std::span<const uint16_t> titletab_find(const TitleTable* table, const std::string& key);
void titletab_add(TitleTable* table, const std::string& key, uint16_t node);
void titletab_remove(TitleTable* table, const std::string& key, uint16_t node);
