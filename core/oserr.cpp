// Error texts by code, from the two text tables of the string table.
#include "core/oserr.h"

#include "core/aprintf.h"
#include "core/str.h"

namespace {

struct TextIndex {
  ErrorCode code;
  int index;  // string-table entry = base + index
};

// Operating-system codes, at OSERR_SYSTEM_TEXT_BASE + index.
constexpr TextIndex kSystemTexts[] = {
    {2, 0},      // no such file or directory
    {3, 1},      // invalid directory specification
    {4, 2},      // too many open files
    {5, 3},      // permission denied
    {6, 4},      // bad file handle ...
    {30, 4},
    {8, 5},      // computer memory is full
    {14, 5},
    {1130, 5},
    {19, 6},     // disk is write-protected
    {33, 6},
    {108, 6},
    {32, 7},     // file is already open elsewhere
    {80, 8},     // file already exists
    {112, 9},    // disk is full
    {160, 10},   // invalid argument
    {193, 11},   // invalid executable file-format
    {1117, 12},  // file access is denied
    {1118, 13},  // filename format is incorrect
};

// Program codes, at OSERR_PROGRAM_TEXT_BASE + index.
constexpr TextIndex kProgramTexts[] = {
    {0, 0},      // no error
    {4, 1},      // too many open files
    {5000, 2},
    {5001, 3},
    {5002, 4},
    {5003, 5},
    {5004, 6},
    {5005, 7},   // 5005 and 5007 share one text
    {5007, 7},
    {5008, 8},
    {5009, 9},
    {5011, 10},
    {5012, 11},
    {5013, 12},
    {6000, 13},
    {7003, 14},
    {7004, 15},
};
constexpr int kUnknownProgramText = 16;  // "unknown error (%d)"

// Room for the longest text (the 1118 text has 124 characters) with the
// code formatted in.
char g_buffer[256];

const char* format_text(int base, int index, ErrorCode code) {
  char text[sizeof g_buffer];
  str_load_string(text, sizeof text, base, index);
  aprintf_format(g_buffer, sizeof g_buffer, text, code);
  return g_buffer;
}

}  // namespace

const char* oserr_get_program_text(ErrorCode code) {
  for (const TextIndex& entry : kProgramTexts) {
    if (entry.code == code) return format_text(OSERR_PROGRAM_TEXT_BASE, entry.index, code);
  }
  return format_text(OSERR_PROGRAM_TEXT_BASE, kUnknownProgramText, code);
}

const char* oserr_get_text(ErrorCode code) {
  for (const TextIndex& entry : kSystemTexts) {
    if (entry.code == code) return format_text(OSERR_SYSTEM_TEXT_BASE, entry.index, code);
  }
  return oserr_get_program_text(code);
}
