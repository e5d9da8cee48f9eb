// Windows-1252, the system's single-byte text, and UTF-8, the host's.
//
// The tables here are fixed in the code and never taken from the host
// locale: case-insensitive comparisons of names (file names, settings keys)
// must give the same answer on every machine. Every byte has a Unicode form
// (the five bytes Windows-1252 leaves undefined map to the C1 controls of the
// same value), so text of the system survives a round trip through the host;
// a host character with no Windows-1252 form becomes '?'.
#pragma once

#include <string>
#include <string_view>

std::string pcp1252_to_utf8(std::string_view ansi);
// Invalid UTF-8 sequences also become '?'.
std::string pcp1252_from_utf8(std::string_view utf8);

unsigned char pcp1252_upper(unsigned char c);
unsigned char pcp1252_lower(unsigned char c);
// Comparison without regard to case: <0, 0 or >0 as the upper-cased texts
// compare as unsigned bytes. Null reads as the empty text.
int pcp1252_compare_nocase(const char* a, const char* b);
// The same over at most n characters.
int pcp1252_compare_nocase_n(const char* a, const char* b, size_t n);
bool pcp1252_equal_nocase(std::string_view a, std::string_view b);
