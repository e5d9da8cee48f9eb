// SymbolTable: a DynArray of 32-byte zero-padded names searched linearly
// with a case-insensitive comparison.
//
// The comparison folds Windows-1252 letters to upper case with the fixed
// table of pcp1252, so the numbering never depends on the host's locale.
#include "core/symdict.h"

#include <algorithm>
#include <cstring>

#include "platform/pcp1252.h"

namespace {

constexpr uint32_t kSymdictMaxName = SYMDICT_ENTRY_SIZE - 1;
// The whole entry is the key: kind 32 (32 bytes) at offset 0.
constexpr uint32_t kKeySpec = wbs_key_spec(SYMDICT_ENTRY_SIZE, 0);

size_t symdict_bounded_length(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

int compare_names(const void* a, const void* b, uint32_t) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (uint32_t i = 0; i < SYMDICT_ENTRY_SIZE; ++i) {
    unsigned char p = pcp1252_upper(x[i]);
    unsigned char q = pcp1252_upper(y[i]);
    if (p != q) return p < q ? -1 : 1;
    if (p == 0) break;
  }
  return 0;
}

}  // namespace

SymbolTable::~SymbolTable() { wbs_free(&names); }

ErrorCode symdict_init(SymbolTable* table) {
  if (!table) return ERR_INVALID_ARGUMENT;
  wbs_free(&table->names);
  return wbs_create(&table->names, SYMDICT_ENTRY_SIZE, compare_names) ? ERR_NONE : ERR_OUT_OF_MEMORY;
}

uint32_t symdict_add(SymbolTable* table, const char* name) {
  if (!table || !name) return 0;
  unsigned char entry[SYMDICT_ENTRY_SIZE] = {};
  std::memcpy(entry, name, symdict_bounded_length(name, kSymdictMaxName));
  uint32_t found = wbs_find(&table->names, entry, nullptr, kKeySpec);
  if (found) return found;
  return wbs_append(&table->names, entry);
}

int symdict_get(const SymbolTable* table, uint32_t position, char* buffer, uint32_t size) {
  if (!table) return 0;
  unsigned char entry[SYMDICT_ENTRY_SIZE];
  if (!wbs_get(&table->names, position, entry)) return 0;
  if (buffer && size > 0) {
    entry[kSymdictMaxName] = 0;  // a stored entry ends in its zero
    size_t length = std::min<size_t>(symdict_bounded_length(reinterpret_cast<char*>(entry), kSymdictMaxName), size - 1);
    std::memcpy(buffer, entry, length);
    buffer[length] = '\0';
  }
  return 1;
}

void symdict_clear(SymbolTable* table) {
  if (table) wbs_clear(&table->names);
}
