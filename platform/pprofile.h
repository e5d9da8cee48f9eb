// Profile files (INI form) with the reading and writing rules of the Windows
// private-profile functions, which the settings of the system rely on:
// - sections and keys are found without regard to case; the first one wins;
// - blanks around keys and values are dropped, and a value in matching single
//   or double quotes loses them; lines beginning with ';' are comments;
// - a missing key, section or file reads as the default (trailing blanks of
//   the default dropped); texts are cut to the buffer and always terminated;
// - writing creates the file, the section and the key as needed, and keeps
//   every other line as it was; a null key deletes the whole section, a null
//   value deletes the key.
// Settings values come from outside (file and folder names, texts of other
// files), so a write never adds a line of its own making: a section, key or
// value holding a line break (CR or LF), a key holding "=" or a key that
// begins with "[" (blanks aside) is refused and nothing is written.
// Paths are Windows-form (see ppath). Text is Windows-1252 and is kept as is.
// WIN.INI is the file of that name in the Windows folder (pfolders).
#pragma once

#include <cstdint>

// Copies the value into buffer and returns the characters copied. A null key
// copies the names of the section's keys instead, a null section the names of
// the sections, each with its zero and one more zero at the end.
int32_t pprofile_get_string(const char* path, const char* section, const char* key, const char* def,
                            char* buffer, int32_t size);
// The value read as a decimal number (blanks, an optional sign, digits); the
// default when the key is missing or its value empty.
int32_t pprofile_get_int(const char* path, const char* section, const char* key, int32_t def);
// Whether a write of these texts would be taken (see above); a null key or
// value, which deletes, always is.
bool pprofile_can_store(const char* section, const char* key, const char* value);
// Nonzero on success, 0 when the write is refused or the file cannot be read
// or written.
int pprofile_write_string(const char* path, const char* section, const char* key, const char* value);

int32_t pprofile_get_win_string(const char* section, const char* key, const char* def, char* buffer,
                                int32_t size);
int32_t pprofile_get_win_int(const char* section, const char* key, int32_t def);
