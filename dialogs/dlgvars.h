// The variables dialogs: the checks they make of what the author types.
//
// The dialogs themselves are not built yet. The name check is here so that
// other dialogs that take a new variable name (the variable conflicts of a
// paste) check it the same way.
#pragma once

#include <cstdint>

// Trims the blanks around the text (in place) and checks it as the name of
// a new variable of the world: one name of the expression language
// (letters, digits, "_" and inner blanks, a letter or "_" first), short
// enough for the variable names table. True when usable.
bool dlgvars_check_new_name(int32_t world, char* text);
