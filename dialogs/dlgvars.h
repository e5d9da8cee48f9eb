// The variables dialogs: the name rules of a variable, and how a value is
// shown in and read back from the text fields of the Variables dialog.
//
// Shown form of a value: a value that is not a string, or an empty string,
// as its text; any other string between double quotes with a carriage
// return written \r, a tab \t and a double quote \". A shown form of 1025
// characters or more is cut to its first 1024 followed by a double quote
// (the caller warns once, with alert 211, and remembers the cut).
#pragma once

#include <cstdint>
#include <string>

#include "script/eval.h"

constexpr int32_t DLGVARS_NAME_MAX = 40;
constexpr size_t DLGVARS_SHOWN_MAX = 1024;
constexpr int32_t DLGVARS_NAME_ALERT = 7;
// Sub-messages of alert 7.
constexpr int32_t DLGVARS_NAME_TOO_LONG = 1;
constexpr int32_t DLGVARS_NAME_NOT_IDENTIFIER = 2;
constexpr int32_t DLGVARS_NAME_KEYWORD = 3;
constexpr int32_t DLGVARS_NAME_EXISTS = 4;
constexpr int32_t DLGVARS_NAME_NO_SPACE = 5;

// Trims the blanks around the text (in place) and checks it as the name of
// a new variable of the world by the name rules without the uniqueness
// test and without a message. True when usable.
bool dlgvars_check_new_name(int32_t world, char* text);

// The name rules in their order: the blanks around the text are removed
// (in place); an empty name is refused without a message (-1); then the
// sub-message of alert 7 that refuses the name (1 too long, 2 not one
// identifier, 3 a keyword, 4 a variable of the file or a system variable
// when unique is set), or 0. With show set the refusal's alert is shown.
int32_t dlgvars_check_name(uint32_t file, char* text, bool unique, bool show);

// The shown form of the value; *truncated tells whether it was cut.
std::string dlgvars_value_text(const ScriptValue* value, bool* truncated);
// Reads a field's text as a value (out is cleared first): a number (with
// the thousands separators of the international settings removed, nothing
// but white space around it) or one of the true and false words becomes a
// number; anything else a string with the escapes of the shown form undone
// and one pair of enclosing double quotes removed. True for a number.
bool dlgvars_text_value(const char* text, ScriptValue* out);
