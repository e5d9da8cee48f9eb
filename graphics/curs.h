// Cursors of a file: the custom cursors kept in its shared-resource table
// (header slot 24), made into cursor handles when the file opens.
//
// Only the call a world makes after it opens is here so far; until cursor
// handles exist it makes none.
#pragma once

#include <cstdint>

void curs_load_file_cursors(int32_t file);
