// Engine module 22: the few values of system functions that must survive
// with the user's records.
//
// Miscellaneous block (the module's saved state, 50 bytes, little-endian):
//   0  i16       flags; bit 0: the next text-entry field starts empty
//   2  48 bytes  the drawing functions' GraphicStyle (script/sfgraf.h)
//
// The Interaction executor sets bit 0 and assigning the PresetEntry system
// variable clears it; a text-entry field made by the response broadcast
// starts with the preset text while it is clear.
#pragma once

#include <cstdint>

#include "engine/exmod.h"

constexpr int16_t EXMISC_STATE_LENGTH = 50;
constexpr int16_t EXMISC_ENTRY_STARTS_EMPTY = 0x0001;

// The module procedure: 1 init sets bit 0 and gives the drawing functions
// their default style; 2 restore takes the block back (5001 when it is not
// 50 bytes long); 3 save copies it out; 4 and 5 clear the flags.
int32_t exmisc_module_proc(EngineMessage* message);

// 1 when the next text-entry field starts empty, else 0.
int32_t exmisc_entry_starts_empty();
// Sets (non-zero) or clears flag bit 0.
void exmisc_set_entry_starts_empty(int32_t on);
// Registers the value provider that clears flag bit 0 when PresetEntry is
// assigned (the variable store keeps the text).
void exmisc_register_variables();
