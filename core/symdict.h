// SymbolTable: maps names of up to 31 characters, compared without regard
// to case, to stable numbers counted from 1 in order of entry.
//
// Invariant: a name is stored once; adding a name equal to a stored one
// (ignoring case, after cutting both to 31 characters) answers the stored
// one's number, so a name always maps to the same number until the table is
// cleared. Case is folded by the fixed Windows-1252 rules, never the host
// locale.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/wbs.h"

// Entry size: 31 characters and a zero, zero-padded.
constexpr uint32_t SYMDICT_ENTRY_SIZE = 32;

class SymbolTable {
 public:
  SymbolTable() = default;
  virtual ~SymbolTable();  // frees the array
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  DynArray names;  // 32-byte entries
};

// Creates the (empty) array; 0 or 8 when out of memory.
ErrorCode symdict_init(SymbolTable* table);
// The number of the name: that of an equal stored name, else the new
// entry's; 0 when out of memory or the table has no array.
uint32_t symdict_add(SymbolTable* table, const char* name);
// Copies name number position into the buffer (truncated, terminated);
// 0 when out of range.
int symdict_get(const SymbolTable* table, uint32_t position, char* buffer, uint32_t size);
void symdict_clear(SymbolTable* table);
