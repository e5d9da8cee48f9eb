// Number formatting: how integers and reals of the expression language become
// text, under a 32-bit NumberFormat word (text styles carry one; expressions
// that turn a number into a string use the two defaults).
//
// The digits are produced here from the exact binary value of the double
// (never through printf), rounded half away from zero at the chosen number
// of decimals, with at most 15 significant digits once decimals are cut.
// Invariant: the text always fits FMTNUM_TEXT_SIZE bytes with its zero; a
// number whose text would not (or an infinity or a non-number) is written
// as "#", after a "-" when the value is negative.
#pragma once

#include <cstddef>
#include <cstdint>

// The format word.
using NumberFormat = uint32_t;

constexpr NumberFormat FMTNUM_DECIMALS_MASK = 0x1F;        // number of decimals, with FMTNUM_FIXED
constexpr NumberFormat FMTNUM_KEEP_ZEROS = 0x80;           // keep trailing zeros of the decimals
constexpr NumberFormat FMTNUM_POINT_MASK = 0x300;          // 0 the locale's, 0x100 '.', 0x200 ',', 0x300 '.'
constexpr NumberFormat FMTNUM_FIXED = 0x800;               // fixed number of decimals; else none
constexpr NumberFormat FMTNUM_THOUSANDS_MASK = 0x3000;     // 0 the locale's, 0x1000 '.', 0x2000/0x3000 ','
constexpr NumberFormat FMTNUM_GROUP = 0x8000;              // group integer digits in threes
constexpr NumberFormat FMTNUM_FIELD_MASK = 0x1F0000;       // minimum integer digits - 1 (with leading zeros)
constexpr int FMTNUM_FIELD_SHIFT = 16;
constexpr NumberFormat FMTNUM_LEADING_ZEROS = 0x600000;    // either bit turns leading zeros on

// Integers are written as plain digits; reals with 11 decimals, trailing
// zeros removed, the locale's decimal point and no grouping.
constexpr NumberFormat FMTNUM_DEFAULT_INTEGER = 0;
constexpr NumberFormat FMTNUM_DEFAULT_REAL = 0x80B;

// Size of the text buffer the formatters fill, zero included.
constexpr int FMTNUM_TEXT_SIZE = 92;

// Writes the value into text (FMTNUM_TEXT_SIZE bytes at least); returns text.
char* fmtnum_format_real(double value, NumberFormat format, char* text);
// The integer converted to a double and formatted as a real.
char* fmtnum_format_integer(int32_t value, NumberFormat format, char* text);

// The text of a number in its default format (FMTNUM_DEFAULT_INTEGER for
// an integer, FMTNUM_DEFAULT_REAL for a real), as the two above write it,
// made in room (FMTNUM_TEXT_SIZE bytes) but not necessarily at its start:
// returns the terminated text, its length (without the zero) in *length.
const char* fmtnum_default_integer_text(int32_t value, char* room, size_t* length);
const char* fmtnum_default_real_text(double value, char* room, size_t* length);

// The separators a format selects; 0 when it selects the locale's and the
// locale has none.
char fmtnum_thousands_char(NumberFormat format);
char fmtnum_decimal_char(NumberFormat format);

// The sample 99998.7654321111 in the format, as the number-format dialog
// shows it: with leading zeros and a digit field above 9, the field is taken
// as 9 and the text starts with "...". The text is cut to size (zero
// included); returns its length.
int32_t fmtnum_preview(NumberFormat format, char* text, int32_t size);
