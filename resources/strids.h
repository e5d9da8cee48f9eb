// String ids: the numbers of the string table (resources/strings.cpp) that
// more than one module reads, each named once after its own text. The
// numbers address the table's entries, so they are fixed. A name that ends
// in NAMES or WORDS is the first of a run read by base + index.
#pragma once

#include <cstdint>

// The program.
constexpr uint16_t STR_PROGRAM_NAME = 0;  // "Korvana"
constexpr uint16_t STR_VERSION_TEXT = 1;  // "3.5"
constexpr uint16_t STR_VERSION_LINE = 2;  // "%s (%s)": version text, word size
constexpr uint16_t STR_WORD_SIZE = 7810;  // "32-bit"

// The calendar.
constexpr uint16_t STR_SHORT_WEEKDAY_NAMES = 16;  // "Sun" ... "Sat"
constexpr uint16_t STR_SHORT_MONTH_NAMES = 32;  // "Jan" ... "Dec"
constexpr uint16_t STR_LONG_MONTH_NAMES = 1184;  // "January" ... "December"
constexpr uint16_t STR_LONG_WEEKDAY_NAMES = 1200;  // "Sunday" ... "Saturday"

// Titles and files.
constexpr uint16_t STR_UNTITLED = 1232;  // "Untitled", the first of the reserved titles
constexpr uint16_t STR_CALCS_FROM_MAP = 1233;  // "Calcs from Map"
constexpr uint16_t STR_PIECE_EXTENSION = 1472;  // "kv3", the first of the extensions by file kind
constexpr uint16_t STR_PACKAGED_PIECE_EXTENSION = 1473;  // "app"
constexpr uint16_t STR_ICON_TYPE_NAMES = 6972;  // "Display" ... "Navigate", by icon type - 1
