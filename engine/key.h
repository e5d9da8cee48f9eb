// Key codes of the running piece: one 32-bit encoding for every key. A key
// that gives a character is the character (1 ... 255); any other key is
// 0x10000 + its virtual-key code; modifier bits 0x20000 Shift, 0x40000
// Ctrl, 0x80000 Alt, 0x100000 Caps Lock on; 0x400000 is "any key" in key
// lists.
//
// Only the translation of codes stored by the other platform's program is
// here so far (trigger lists of converted files use it). Invariant: the
// translation table is read in order and the first matching row wins, so
// its order is part of the stored format's meaning.
#pragma once

#include <cstdint>

// The key code of this platform for a code stored by the other platform;
// codes without a row are kept.
int32_t key_translate_other_platform(int32_t code);
