// The dialogs' own entry fields, superclasses of the standard controls:
// "calcedit" (expression and calculation entry: keypad Enter is OK, Escape
// is Cancel, Alt+Enter types the continuation mark 0xAC and a line break;
// its text is not selected when it gets the focus; the tool bar refreshes
// after keys, clicks and activation), "sedit" (a single-line field whose
// Enter reports to its dialog as command 98 with notice 97) and "prompt"
// (a static label that the framework colours in inverse colours).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The continuation mark Alt+Enter types in a "calcedit".
constexpr char DLGEDIT_CONTINUATION = static_cast<char>(0xAC);

// Registers the three classes (a class that exists already is left as it
// is); false when a registration fails.
bool dlgedit_register_classes();
