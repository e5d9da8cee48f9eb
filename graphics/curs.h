// Cursors of a file: the custom cursors kept in its shared-resource table
// (header slot 24), made into cursor handles when the file opens.
//
// Only the call a world makes after it opens is here so far; until cursor
// handles exist it makes none.
#pragma once

#include <cstdint>

void curs_load_file_cursors(int32_t file);
// Copies a custom cursor (stored number) of one file into another and
// answers its number there. Until files keep custom cursors, every number
// names the same cursor in every file and is answered unchanged.
int32_t curs_copy_to_file(int32_t cursor, int32_t from_file, int32_t to_file);
