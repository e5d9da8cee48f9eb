// The settings file: "KV35.INI" (string 1504) in the Windows folder, read and
// written as a private profile, and the standard folders.
//
// The settings spec is made by ini_open and kept only when the file exists.
// Without it every read gives its default and every write does nothing,
// except that the first write of a run makes the file spec again and creates the
// file empty; that attempt is made once per run (per ini_open). A missing
// settings file is never an error.
#pragma once

#include <cstdint>

#include "core/errcode.h"

class SpecRoot;

// 1, or 0 when no spec could be made. Also maps the drive letters that
// section "Drives" of the settings names (see ppath), and the serial ports
// that section "Ports" names (see pserial).
int ini_open();
void ini_close();

// Copies the value (or the default) into buffer; returns the length copied.
int32_t ini_get_string(char* buffer, int32_t size, const char* section, const char* key, const char* def);
// The integer; without a settings file the default, as an unsigned 16-bit
// number.
int32_t ini_get_int(const char* section, const char* key, int32_t def);
// Nonzero on success. A null key deletes the section, a null value the key.
// A text the settings cannot hold (a line break, a key with "=" or starting
// with "[") is refused with 0 and nothing is written, the file not even made.
int ini_put_string(const char* section, const char* key, const char* value);
// 1 when ini_put_string would take these texts (whether or not a file is
// there to write).
int ini_can_store(const char* section, const char* key, const char* value);
// 1 when the section has at least one key.
int ini_section_exists(const char* section);

// The same with section and key texts from the string table at base +
// index. ini_get_string_ids takes its default from base + default_index (no
// default for a negative index); ini_put_int_ids writes the value in decimal
// as an unsigned 16-bit number.
int32_t ini_get_string_ids(char* buffer, int32_t size, int32_t base, int32_t section_index, int32_t key_index,
                           int32_t default_index);
int32_t ini_get_int_ids(int32_t base, int32_t section_index, int32_t key_index, int32_t def);
int ini_put_string_ids(int32_t base, int32_t section_index, int32_t key_index, const char* value);
int ini_put_int_ids(int32_t base, int32_t section_index, int32_t key_index, int32_t value);

// Set the file spec's folder, with a final backslash, to the program file's
// folder, the Windows folder or the System folder; 8004 for no spec.
ErrorCode ini_get_program_folder(SpecRoot* spec);
ErrorCode ini_get_windows_folder(SpecRoot* spec);
ErrorCode ini_get_system_folder(SpecRoot* spec);
