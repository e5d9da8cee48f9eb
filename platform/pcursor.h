// Cursor pictures: cursors made from an AND plane and an XOR plane, the
// program's cursor resources and the system's cursors, each named by a
// cursor handle that pwin_set_cursor shows.
//
// A plane is height rows from the top of width / 8 bytes, the high bit the
// leftmost pixel. AND 1 / XOR 0 is transparent, 0 / 0 black, 0 / 1 white,
// 1 / 1 inverts the screen.
#pragma once

#include <cstdint>
#include <vector>

struct PCursorImage {
  int32_t hot_x;
  int32_t hot_y;
  int32_t width;
  int32_t height;
  std::vector<uint8_t> and_plane;
  std::vector<uint8_t> xor_plane;
};

// A new cursor; 0 when the size is not a positive multiple of 8 wide (at
// most 256 each way) or the hot spot lies outside it.
int32_t pcursor_create(int32_t hot_x, int32_t hot_y, int32_t width, int32_t height, const uint8_t* and_plane,
                       const uint8_t* xor_plane);
// Destroys a cursor made by pcursor_create (others are left alone).
void pcursor_destroy(int32_t cursor);
// The program's cursor resource of that number (32 x 32), made once and
// kept; 0 when there is none.
int32_t pcursor_load_program(int32_t number);
// A system cursor by its Windows number (PWIN_CURSOR_*); 0 when the system
// has none of that number.
int32_t pcursor_load_system(int32_t number);
// The picture of a cursor made from planes or a program resource; null for
// system cursors and unknown handles.
const PCursorImage* pcursor_image(int32_t cursor);
// Cursors made by pcursor_create that still exist.
int32_t pcursor_count();
