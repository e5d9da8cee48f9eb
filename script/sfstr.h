// The character family of system functions: case, substrings, counting,
// stripping and collapsing characters, repetition, wildcard search and
// replacement, words, numbers inside text and character codes.
//
// Handlers are called through the system-function table with their
// arguments converted by their signature letters (S text, L integer); a
// missing argument reads as the empty text or 0. None changes its
// arguments or raises an error: bad positions and counts give empty or
// zero results.
//
// Invariants: every size is computed in 64 bits before anything is
// allocated or copied. The editing functions (Replace, ReplaceWord,
// ReplaceString) keep their text within SFSTR_GROWTH_LIMIT bytes with its
// zero; RepeatString gives the empty text past SFSTR_TEXT_LIMIT. Counts and
// positions (CharCount, Find, RFind) and the lengths SubStr and GetWord
// copy are 16-bit: taken modulo 65536.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

// The largest block that can still be resized, the zero included.
constexpr int64_t SFSTR_GROWTH_LIMIT = 65504;
// The largest text a value can hold, the zero included.
constexpr int64_t SFSTR_TEXT_LIMIT = INT32_MAX;

// Text results (result type 0).
MemHandle sfstr_sub_str(int32_t count, ScriptValue* first);
MemHandle sfstr_upper_case(int32_t count, ScriptValue* first);
MemHandle sfstr_lower_case(int32_t count, ScriptValue* first);
MemHandle sfstr_strip(int32_t count, ScriptValue* first);
MemHandle sfstr_reduce(int32_t count, ScriptValue* first);
MemHandle sfstr_repeat_string(int32_t count, ScriptValue* first);
MemHandle sfstr_replace(int32_t count, ScriptValue* first);
MemHandle sfstr_replace_word(int32_t count, ScriptValue* first);
MemHandle sfstr_get_word(int32_t count, ScriptValue* first);
MemHandle sfstr_char(int32_t count, ScriptValue* first);
MemHandle sfstr_capitalize(int32_t count, ScriptValue* first);
MemHandle sfstr_replace_string(int32_t count, ScriptValue* first);

// Integer results.
int32_t sfstr_char_count(int32_t count, ScriptValue* first);
int32_t sfstr_find(int32_t count, ScriptValue* first);
int32_t sfstr_rfind(int32_t count, ScriptValue* first);
int32_t sfstr_word_count(int32_t count, ScriptValue* first);
int32_t sfstr_num_count(int32_t count, ScriptValue* first);
int32_t sfstr_code(int32_t count, ScriptValue* first);

// Number result (result type 3): written into result, which is returned.
ScriptValue* sfstr_get_number(ScriptValue* result, int32_t count, ScriptValue* first);
