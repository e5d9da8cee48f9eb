// Global atoms: short names (at most 255 characters) given a 16-bit number
// that another window or process can be sent in a message's wparam. Equal
// names (in any case) share one atom, counted: each add is matched by a
// delete.
#pragma once

#include <cstdint>
#include <string>

using AtomId = uint16_t;  // 0xC000 and up; 0: none

// The name's atom, its count raised; 0 for an empty or over-long name or
// when no number is left.
AtomId patom_add(const char* name);
// The atom's name, "" for none.
std::string patom_get_name(AtomId atom);
// Lowers the count; the atom goes at 0.
void patom_delete(AtomId atom);
