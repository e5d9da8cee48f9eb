// BackDoor (code, arguments...): the hidden system function that reaches
// fourteen tuning and diagnostic operations of the program through one
// entry. The code selects the operation through a table of fourteen
// entries (12 and 13 the same routine), which gets the number of further
// arguments and the first of them, unconverted; any other code answers the
// integer 0 and does nothing.
//
// Codes: 1 set and 2 read the presentation's off-screen buffering; 3 the
// display flag of an icon; 4 the flashing of update areas; 5 the record
// cache's LRU limit; 6 the bitmap cache's size; 7 add to the memory
// budget; 8 a question about a font of the font tables; 9, 12, 13 nothing;
// 10 stop the sound; 11 build or free the name hash of the current piece's
// variables; 14 rebuild the back-pointer lists of a world.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "script/eval.h"

// String-table entries of code 8's answers "outline" and "bitmap".
constexpr uint16_t SFBACK_OUTLINE_STRING = 7758;
constexpr uint16_t SFBACK_BITMAP_STRING = 7759;

ScriptValue* sfback_backdoor(ScriptValue* result, int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfback_register_functions();
