// The string table: texts addressed by number. Single-byte Windows-1252;
// non-ASCII characters are written as \x escapes.
#include "platform/pres.h"

const ResString g_res_strings[] = {
    {1, "Korvana 3.5"},  // the program's version text
    {2, "%s (%s)"},      // version line: version text, word size
    {6710, "..."},       // ellipsis for shortened texts
    {7810, "32-bit"},
    {7817, "Windows 95 (%ld.%ld)"},
    {7818, "Windows NT (%ld.%ld)"},
    {7819, "Win32s on Windows %ld.%ld"},
};

const size_t g_res_string_count = sizeof g_res_strings / sizeof g_res_strings[0];
