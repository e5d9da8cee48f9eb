// Small string helpers: bounded copies, quoting and escaping, line-end
// conversion, number parsing with the international separators, and texts
// of the string table by base number and index.
//
// Strings are single-byte Windows-1252 and zero-terminated; characters are
// compared as unsigned values. Every size counts the terminating zero:
// nothing is written at or beyond buffer[size], and a buffer of size 1 or
// more is always left terminated. A size below 1 writes nothing. Null string
// arguments read as the empty string.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Loads string-table text base + index (the sum taken as a 16-bit number)
// into the buffer; returns the length loaded. A missing text loads as the
// empty string.
int str_load_string(char* buffer, int size, int base, int index);

// Appends as much of string as fits; returns buffer.
char* str_append(char* buffer, const char* string, int size);
// Bounded copies: at most size - 1 characters and a zero.
// str_ncopy also zero-fills the rest of the destination; returns it.
char* str_ncopy(char* destination, const char* source, int size);
// Returns the number of characters copied.
int str_copy(char* destination, const char* source, int size);
// Source and destination may overlap; the same string is left as it is.
char* str_copy_to(char* destination, const char* source, int size);

// True when both start with the same character and it is not the zero.
bool str_same_first_char(const char* a, const char* b);
// True when the string's first character occurs in the set (never for an
// empty string).
bool str_has_first_char(const char* string, const char* set);
// The first byte as an unsigned value.
unsigned str_first_byte(const char* string);

// A new movable block holding the string and its zero; 0 when out of memory.
MemHandle str_to_hand(const char* string);
// A new movable block of length + 1 bytes: the data and a zero.
MemHandle str_new_hand(const void* data, int length);

// Puts the string in double quotes in place, with a backslash before every
// double quote and backslash. At most min(size, 512) bytes are used; a
// string too long is cut before an escape pair rather than through it, so
// the closing quote is never escaped. Returns the string.
char* str_quote(char* string, int size);
// Writes a backslash and replacements[i] in place of every characters[i].
// With count: only counts the characters that would be added (one per
// escape, plus 2 with quote) into *count, and leaves the string alone.
// Without: escapes in place, cutting before an escape pair when the result
// would not fit, then with quote encloses the result in double quotes when
// they fit. Returns the string.
char* str_escape(char* string, int size, const char* characters, const char* replacements, int* count,
                 bool quote);
// The reverse, in place: a backslash followed by characters[i] becomes
// replacements[i]; with quote, a double quote at the start and one at the end
// are removed. Returns the string.
char* str_unescape(char* string, const char* characters, const char* replacements, bool quote);

// Compares at most n characters as unsigned values: the difference of the
// first unequal ones, 0 when equal or both ended.
int str_compare_n(const char* a, const char* b, int n);

// Blanks (tab, CR, LF, space), an optional sign, then decimal digits up to
// the first other character; 32-bit wrap-around.
int32_t str_to_int(const char* string);
// The standard string-to-long conversion for a 32-bit long, within the first
// 255 characters: leading white space, a sign, radix 0 (from the prefix:
// "0x" 16, "0" 8, else 10) or 2 to 36, "0x" allowed with 16; saturates at
// INT32_MIN / INT32_MAX. *end (when given) is the first character not used,
// or string when no number was read.
int32_t str_to_long(const char* string, const char** end, int radix);
// Finds the next line feed and reads the decimal number after it into
// *value; returns the position after the number and one blank (space or
// tab) that follows it; null when there is no further line feed.
const char* str_next_line_int(const char* string, int32_t* value);

// Removes, in place, every thousands-separator character of the
// international settings, except a character that is the decimal
// separator itself (so "1.234,5" keeps its decimal comma). Returns string.
char* str_strip_thousands(char* string);
// Copies the digits and the signs + and -, turns every decimal-separator
// character of the international settings (and '.') into '.', and drops
// every other character. Returns buffer.
char* str_normalize_number(char* buffer, int size, const char* string);

// Inserts a line feed after every carriage return that lacks one, as far as
// the size allows. Returns string.
char* str_cr_to_crlf(char* string, int size);
// Removes the line feed of every carriage-return line-feed pair in place.
char* str_crlf_to_cr(char* string);
// The number of carriage returns.
int str_count_lines(const char* string);
// Replaces every old character by new_char; a new_char of zero ends the
// string at the first old one. Returns string.
char* str_replace_char(char* string, char old_char, char new_char);
// When the string is longer than length, ends it with the ellipsis text
// (string-table text 6710, at most 7 characters) so that it is exactly
// length characters long. Returns string.
char* str_truncate_ellipsis(char* string, int length);
// Replaces the characters start to end (both included) by text, in a buffer
// of size bytes; returns string, or null (nothing changed) when start > end,
// end > size, start is beyond the string or the result would not fit.
char* str_insert(char* string, const char* text, int start, int end, int size);
