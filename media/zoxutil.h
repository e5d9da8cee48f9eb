// The general services the host application gives plug-ins (ZoxUtilities):
// trace lines, symbols, typed values (ZoxValue), modal dialogs from a
// plug-in's own templates, the main window and colours of the presentation
// palette; and the program's one symbol table, made at start-up and kept
// until the program ends.
//
// Values own what they point at: a real, point or rectangle is a heap block
// the utilities made (and know of, so a value naming any other block is
// refused), a text a movable block holding the text and its NUL.
#pragma once

#include <cstdint>

#include "core/symdict.h"
#include "media/zoxabi.h"

extern const ZoxUtilitiesOps kZoxutilOps;

// Makes the symbol table; 0, or 0x80040002 when it cannot be made. A table
// already made is kept.
ZoxResult zoxutil_symbols_create();
// Destroys the symbol table.
void zoxutil_symbols_delete();
// The symbol table, or null before it is made.
SymbolTable* zoxutil_symbols();

// Heap blocks of values made and not yet released (for tests).
size_t zoxutil_live_value_blocks();
