// Texts of error codes: the program's own codes and the operating-system
// codes (with their Windows numbers) become the texts shown in alerts.
//
// The texts live in the string table: operating-system texts at 7052 +
// index, program texts at 7552 + index, the indices given by the tables in
// oserr.cpp. A "%d" in a text is the code.
//
// Invariant: the result is always a terminated text in one static buffer,
// which the next call of either function reuses.
#pragma once

#include "core/errcode.h"

// String-table bases of the two text tables.
constexpr int OSERR_SYSTEM_TEXT_BASE = 7052;
constexpr int OSERR_PROGRAM_TEXT_BASE = 7552;

// The text of an operating-system or program code.
const char* oserr_get_text(ErrorCode code);
// The text of a program code; any code without a text of its own gives
// "unknown error (code)".
const char* oserr_get_program_text(ErrorCode code);
