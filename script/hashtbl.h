// Name hash tables: open-addressing tables of 16-bit ids keyed by names,
// used for the system functions, the system variables, the user variables
// of a file and the font names. The table keeps only ids; a lookup asks the
// caller whether the name of each id on the probe sequence is the key.
//
// Stored format (the user-variable name hash of a file is written into it):
// slot count x u16 ids, 0 marking an empty slot. The slot count is 11 for at
// most 9 names, else the largest prime not above n x 4 / 3 (made odd by
// adding 1 when even). Hash: from 0, for each character as a signed 8-bit
// value, rotate right by 8 and XOR the sign-extended character in. Probe:
// first slot hash mod count, step count - 2 - (hash mod (count - 2)), all
// unsigned. Since the count is prime and the step lies in 1 ... count - 2,
// a probe sequence visits every slot; walks stop after count probes, so a
// full or damaged table can never make them loop.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct HashTable {
  MemHandle block;  // count x u16 ids; 0 when not created
  uint32_t count;   // slot count
};

// Called with each id met on the probe sequence; true when that id's name
// is the key.
using HashCompare = bool (*)(uint16_t id, const char* key, void* data);

// The slot count for n names; 0 when n x 4 / 3 reaches 0x20000 (too many).
uint32_t hashtbl_slot_count(int32_t n);
uint32_t hashtbl_hash(const char* key);
// The same with letters upper-cased (Windows-1252), as the font-name tables
// hash.
uint32_t hashtbl_hash_folded(const char* key);

// Creates an empty table for n names; false when too many or out of memory
// (the table is then left empty).
bool hashtbl_create(HashTable* table, int32_t n);
// Puts the id into the first empty slot of the key's probe sequence; false
// when there is no table or no empty slot.
bool hashtbl_insert(HashTable* table, const char* key, uint16_t id);
// The id whose name is the key, or 0. The block is locked only for the walk.
uint16_t hashtbl_lookup(HashTable* table, const char* key, HashCompare compare, void* data);
void hashtbl_free(HashTable* table);
// Lets memory pressure discard the table (flag 1) or keeps it (0).
void hashtbl_set_discardable(HashTable* table, bool flag);
// True when the table has no usable block (never built, freed or discarded).
bool hashtbl_is_discarded(const HashTable* table);
