// English stemmer: reduces a word to a stem so that "hoped", "hoping" and
// "hopes" index as one word. Suffix rules (possessive, -s, -ed, -ing, a
// final e or ll) and, for words no suffix rule catches, a table of
// irregular forms ("went" gives "go").
//
// Stems are lower case. A stem is never longer than its word except when it
// is a base form from the irregular table (at most 15 characters), so an
// output buffer of the word's length plus one is not always enough: the
// caller says how big its buffer is, and the stem is cut to fit.
#pragma once

#include <cstddef>

// Makes the irregular table available (it is from the start); true when
// both tables are present.
bool sigmorph_load_tables();
// The irregular lookup finds nothing until the tables are loaded again.
void sigmorph_free_tables();

// Writes the stem of a NUL-terminated word into out (out_size bytes, at
// least 1). Always 0.
int sigmorph_stem(char* out, size_t out_size, const char* word);

// The base form of an irregular form (case-sensitive), or null. A form
// stored under two bases yields the first.
const char* sigmorph_lookup_irregular(const char* word);
