// Internal errors and the error log. An unexpected state ends in the
// internal-error box: the text is logged (when the settings ask for it),
// shown in a stop box, and control returns to the program's recovery point
// by throwing SyserrorUnwind, which only the program entry catches; the
// program then shuts down in order.
//
// The log is "KV3.LOG" in the Windows folder, appended to while section
// "Debug", key "ShowErrors" of the settings starts with Y, T or 1 (any
// case). An entry:
//   +++ <title, at most 20 characters>: <text>
//   MM/DD/YY HH:MM:SS
//   <program file> <version line, at most 19 characters>
//   Windows <major>.<minor>
//   Course: <the current piece's path>        (when a piece is open)
//   Records: <the user-records file's path>   (when that file is open)
//   <empty line>
// every line ending in "\r\n"; an entry titled "trace" (any case) is only the
// text line.
//
// Invariant: a log write never nests: while one is in progress (the file
// layer may itself raise an internal error) a second returns at once.
#pragma once

#include <string>

#include "core/aprintf.h"

// What an internal error throws to reach the recovery point.
struct SyserrorUnwind {
  std::string text;  // the text of the box
};

// The internal-error box (text formatted from format and the arguments, at
// most 255 characters); never returns. Callers pass "%s, %d" with their
// module name and line.
[[noreturn]] void syserror_internal_error_v(const char* format, const FmtArg* args, int count);

template <typename... Args>
[[noreturn]] void syserror_internal_error(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    syserror_internal_error_v(format, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    syserror_internal_error_v(format, list, static_cast<int>(sizeof...(Args)));
  }
}

// Appends an entry when logging is on: 1 when it was written or a log write
// is already in progress, 0 when logging is off or the log file cannot be
// opened or made.
int syserror_write_log(const char* title, const char* text);
