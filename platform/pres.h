// Resources compiled into the program, addressed by type and number as the
// system addresses them. Texts are single-byte Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResString {
  uint16_t id;
  const char* text;
};

// The string table, defined in resources/ (ids unique, any order).
extern const ResString g_res_strings[];
extern const size_t g_res_string_count;

// The text of string-table entry id, or null when there is none.
const char* pres_find_string(uint16_t id);
