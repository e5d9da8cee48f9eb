// Closing files: the question whether to save a modified file first.
//
// Only the question is here so far. Until the save commands exist it asks
// nothing and saves nothing: it answers "go on without saving".
#pragma once

#include <cstdint>

class SpecRoot;

// Asks whether to save the modified world before it closes and saves on
// Yes; 0 when the author cancelled. Until the save commands exist: 1, and
// nothing is saved.
int32_t close_ask_save_changes(int32_t world, SpecRoot* spec, int32_t mode, const char* name);
