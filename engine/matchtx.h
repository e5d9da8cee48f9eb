// Word and wildcard primitives of text matching: white space, words, and
// the anchored wildcard match of one word against one pattern.
//
// Texts are single-byte and end at the given end pointer (or at an earlier
// zero byte). White space is tab, line feed, carriage return and space; a
// word is a maximal run of other characters. Pattern characters: "*" any
// run (consecutive stars act as one), "?" any one character, a backslash
// makes the next character plain, any other character matches itself.
#pragma once

#include <cstdint>

bool matchtx_is_white_space(const char* position);
// The C locale's punctuation class of the character.
bool matchtx_is_punctuation(const char* position);

// The first word at or after position (white space skipped) and its
// length; null at the end.
const char* matchtx_next_word(const char* position, const char* end, int32_t* length);
int32_t matchtx_count_words(const char* text);

// Matches the word [text, end) against the whole pattern from their starts.
// Answers the position in the word where the match ended, or null when it
// fails. The pattern used up before the word is a partial match (the
// position reached); the word used up first succeeds only when nothing but
// stars is left. A star at the end of the pattern takes the rest of the
// word; otherwise the shortest run wins, or with longest the match that
// reaches furthest. With ignore_punctuation a punctuation character of the
// word that does not match is passed over.
const char* matchtx_match_wildcard(const char* text, const char* end, const char* pattern, bool ignore_case,
                                   bool ignore_punctuation, bool longest);
