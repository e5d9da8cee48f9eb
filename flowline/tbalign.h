// Aligning and distributing the selected objects of a display being edited:
// along their left, top, right or bottom edges, their centre lines, or
// spread evenly between the outermost ones. The objects taken part are the
// selected, shown members of the presentation display list (objects of
// other icons shown there) and of the toolbox object list, never the
// editing layer; both lists are arranged together as one change that the
// toolbox's Undo takes back.
#pragma once

#include <cstdint>

// The alignment modes: the cells of the align palette.
constexpr int32_t TBALIGN_LEFT = 1;
constexpr int32_t TBALIGN_TOP = 2;
constexpr int32_t TBALIGN_CENTRE_X = 3;
constexpr int32_t TBALIGN_CENTRE_Y = 4;
constexpr int32_t TBALIGN_RIGHT = 5;
constexpr int32_t TBALIGN_BOTTOM = 6;
constexpr int32_t TBALIGN_SPREAD_X = 7;
constexpr int32_t TBALIGN_SPREAD_Y = 8;

// Arranges the objects by the mode (1-8; any other does nothing) and marks
// the piece modified. Distributing needs two objects; with fewer nothing
// moves. Gaps are whole pixels, truncated towards zero, and may be negative
// (the objects then overlap by that much); the order is that of the left
// (or top) edges compared as unsigned 16-bit numbers.
void tbalign_align(int32_t mode);
// Destroys the align palette window when it is open (a run closes it).
void tbalign_close_palette();
