// Key codes of the running piece: one 32-bit encoding for every key. A key
// that gives a character is the character (1 ... 255); any other key is
// 0x10000 + its virtual-key code; modifier bits 0x20000 Shift, 0x40000
// Ctrl, 0x80000 Alt, 0x100000 Caps Lock on; 0x400000 is "any key" in key
// lists.
//
// Here: key events made from key messages, the translation of codes stored
// by the other platform's program (trigger lists of converted files use
// it), the parsing and printing of key names (string-table entries 1408 +
// index) and the small tests on codes the typeahead queue and the menus
// use. Invariant: the translation table is read in order and the first
// matching row wins, so its order is part of the stored format's meaning.
// Key codes keep the virtual-key numbers: files store them.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"
#include "script/hooks.h"  // KEY_SPECIAL and the modifier bits

// The Caps Lock bit: the key is toggled on.
constexpr int32_t KEY_CAPS_LOCK = 0x100000;

// A key event for the running piece (16 bytes, four i32): kind, key code,
// the repeat flag of a key-down (the key was already down), the character
// of a character event.
constexpr int32_t KEY_EVENT_UP = 0;
constexpr int32_t KEY_EVENT_DOWN = 1;
constexpr int32_t KEY_EVENT_CHAR = 2;
struct KeyEvent {
  int32_t kind;
  int32_t code;
  int32_t repeat;
  int32_t character;
};
static_assert(sizeof(KeyEvent) == 16, "a key event is four i32");

// The modifier bits of the keys down now: KEY_SHIFT, KEY_CTRL, KEY_ALT, and
// KEY_CAPS_LOCK while Caps Lock is toggled on.
int32_t key_get_modifiers();
// For the Caps Lock key (KEY_SPECIAL + 0x14) whether Caps Lock is toggled
// on; else whether the key of the virtual-key code (the code without
// KEY_SPECIAL) is down.
int32_t key_is_key_down(int32_t code);
// The key code of a virtual key with the modifier bits: 8 to 13 and Space
// are themselves, the other keys below 48, F1 to F16 and NumLock are
// KEY_SPECIAL + the key, keypad keys are their characters, any other key is
// the character the keyboard layout gives with Shift alone (a letter upper
// case with Ctrl or Alt, its case swapped with Caps Lock on); the bits are
// added to each. 0 when the key gives nothing.
int32_t key_map_virtual_key(int32_t vk, int32_t modifiers);
// The event of a key message: MSG_KEYDOWN kind 1 with the key's code under
// the modifiers down now and the repeat flag (bit 30 of lparam); MSG_KEYUP
// kind 0 with the code without modifiers; MSG_CHAR kind 2 with the
// character as code and character. 1 for those three, else 0 (the event
// cleared).
int32_t key_translate_key_message(uint32_t message, uint32_t wparam, int32_t lparam, KeyEvent* event);

// The key code of this platform for a code stored by the other platform;
// codes without a row are kept.
int32_t key_translate_other_platform(int32_t code);

// The key code a key name stands for, 0 when unknown. Leading modifier
// names (Ctrl, Alt, Shift, Cmd, Opt, Control, any case, no separator) add
// their bits; what remains is "F1" to "F16", a named key (any case) or one
// character, kept as written unless Ctrl or Alt makes a letter upper case.
// Modifier names alone name no key: 0.
int32_t key_parse_name(const char* text);

// key_format_name's options.
constexpr int32_t KEY_NAME_PLUS = 1;        // "+" after each modifier, a letter upper case
constexpr int32_t KEY_NAME_HIGH_CHARS = 2;  // a character above 127 is named by itself
// Writes the name of a key code into buffer (size bytes with the zero,
// truncated to fit): "Ctrl", "Alt", then "Shift" unless the key's own name
// holds it (Pause is Shift + Break, a printable character carries its
// case), each followed by "+" with KEY_NAME_PLUS, then the key's name: a
// named key, "F1" to "F16", or a printable character. Answers the length
// written; 0, with an empty buffer, when the key has no name.
int32_t key_format_name(int32_t options, int32_t code, char* buffer, int32_t size);

// The character part: the low 16 bits, 0 for a code with KEY_SPECIAL.
int32_t key_char_part(int32_t code);
// The character part lies in 33 ... 126: below 128, no control character,
// no space.
int32_t key_is_printable(int32_t code);
// The key is Shift, Ctrl, Alt, Caps Lock or NumLock (modifier bits aside).
int32_t key_is_modifier(int32_t code);
// Equal codes, or two letters equal but for case with equal modifier bits.
int32_t key_same_key(int32_t a, int32_t b);
// The virtual keys whose key-ups reach the piece: those that give no
// character (0 ... 47, 96 ... 107, 109 ... 127, 144).
int32_t key_gives_key_event(int32_t value);
