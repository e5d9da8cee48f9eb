// Key codes of the running piece: one 32-bit encoding for every key. A key
// that gives a character is the character (1 ... 255); any other key is
// 0x10000 + its virtual-key code; modifier bits 0x20000 Shift, 0x40000
// Ctrl, 0x80000 Alt, 0x100000 Caps Lock on; 0x400000 is "any key" in key
// lists.
//
// Here so far: the translation of codes stored by the other platform's
// program (trigger lists of converted files use it) and the parsing of key
// names (string-table entries 1408 + index). Invariant: the translation
// table is read in order and the first matching row wins, so its order is
// part of the stored format's meaning.
#pragma once

#include <cstdint>

#include "script/hooks.h"  // KEY_SPECIAL and the modifier bits

// The key code of this platform for a code stored by the other platform;
// codes without a row are kept.
int32_t key_translate_other_platform(int32_t code);

// The key code a key name stands for, 0 when unknown. Leading modifier
// names (Ctrl, Alt, Shift, Cmd, Opt, Control, any case, no separator) add
// their bits; what remains is "F1" to "F16", a named key (any case) or one
// character, kept as written unless Ctrl or Alt makes a letter upper case.
// Modifier names alone name no key: 0.
int32_t key_parse_name(const char* text);
