// Writing the toolbox's graphic objects as a graphics display list: the
// objects of a display list, bottom to top, each as the elements of its
// kind, with only the state elements whose value differs from the last
// written one.
//
// State elements go in this order before a shape: the mode (80); for a
// polygon its shape flags (81); the fill (1, then the pattern 10 and the
// colours 6 and 14; or 2); the line (34, or 33, the pen size 35, the
// pattern 42 and the colours 38 and 46). Lines write no fill state; an
// arrowheaded line is enclosed in 72 (its arrowheads) and 73, a line of the
// second kind in 66 and 67. Pies (made from pie elements) are written back
// as pies although the kind table does not list them.
#pragma once

#include <cstdint>

#include "graphics/dmlist.h"
#include "platform/pmem.h"

// Flags of obj2pig_convert.
constexpr int32_t OBJ2PIG_SELECTED_ONLY = 1;   // only selected top-level objects
constexpr int32_t OBJ2PIG_ALLOW_STORED = 2;    // large bitmaps go into records of the file
constexpr int32_t OBJ2PIG_PACK_EDITOR = 4;     // text packed from the edit record
constexpr int32_t OBJ2PIG_PLACEHOLDERS = 8;    // as 4, embedded expressions packed as their source
constexpr int32_t OBJ2PIG_PACK_FLAG = 0x10;    // handed to the text packer (its clipboard form)

// Initial size and growth of the list's buffer.
constexpr int32_t OBJ2PIG_BUFFER_STEP = 2000;

// A new list of the shown objects of the display list (with
// OBJ2PIG_SELECTED_ONLY the selected ones at the top level), its bounds
// and frame rect the union of the converted objects' true bounds; 0 when
// any object could not be written (the records of its stored bitmaps are
// then deleted). With OBJ2PIG_PLACEHOLDERS a text's embedded expressions
// are packed as their source between braces, printed for the display being
// edited, and its edit record shows their values for that display again
// afterwards.
MemHandle obj2pig_convert(DisplayList* list, int32_t file, int32_t flags);
