// Cursors of a file: the custom cursors kept in its shared-resource table
// (header slot 24), made into cursor handles when the file opens.
//
// Only the call a world makes after it opens is here so far; until cursor
// handles exist it makes none.
#pragma once

#include <cstdint>

void curs_load_file_cursors(int32_t file);
// Copies a cursor (stored number) of one file into another and answers its
// number there. Standard cursors and cursors within one file keep their
// number; until the custom-cursor table exists a custom cursor cannot be
// copied to another file and becomes the arrow (0).
int32_t curs_copy_to_file(int32_t cursor, int32_t from_file, int32_t to_file);

// Cursors of response icons (click areas, push buttons and click objects
// keep a stored cursor number in response bytes 9-10: 0 to 6 standard, a
// custom cursor n as n + 50).
//
// Until the custom-cursor table exists no custom cursor can be copied or
// counted: copying gives the target a standard cursor of the source (a
// custom one only within the same file, which keeps its number), and
// releasing stores 0.
// 1 when both are valid and from is a response of type 3, 7 or 11.
int32_t curs_copy_icon_cursor(uint32_t from, uint32_t to);
// Stores 0 as the cursor of a response of type 3, 7 or 11.
void curs_release_icon_cursor(uint32_t icon);
