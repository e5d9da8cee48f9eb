// Text matching of typed entries against a response's pattern, and the
// word and wildcard primitives it is built from (also used by the string
// functions of the expression language and by find and change).
//
// Texts are single-byte and end at the given end pointer (or at an earlier
// zero byte). White space is tab, line feed, carriage return and space; a
// word is a maximal run of other characters. Pattern characters: "*" any
// run (consecutive stars act as one), "?" any one character, a backslash
// makes the next character plain, any other character matches itself.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

bool matchtx_is_white_space(const char* position);
// The C locale's punctuation class of the character.
bool matchtx_is_punctuation(const char* position);
// Null, the end of the text (a zero byte), white space or punctuation.
bool matchtx_is_boundary(const char* position);
// A boundary that is not the start: the end of a word that began at start
// (a position at or past end counts as the text's end; end may be null).
bool matchtx_is_word_end(const char* start, const char* end, const char* position);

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

// The first occurrence of character in text that is not escaped: a
// backslash skips the character after it. Null when there is none.
const char* matchtx_find_unescaped(const char* text, char character);
// Removes every occurrence of character from text, in place.
void matchtx_remove_char(char* text, char character);
// Cleans a title in place: a backslash is dropped and the character after
// it kept whatever it is; the text ends where the expression language's
// comment marker "--" starts outside such an escape.
void matchtx_strip_comment(char* text);

// Text-entry options, byte 1 of a response area.
constexpr uint8_t kMatchtxIncremental = 0x04;         // matched words add up over tries
constexpr uint8_t kMatchtxIgnoreWordOrder = 0x08;
constexpr uint8_t kMatchtxIgnoreSurplusWords = 0x10;
constexpr uint8_t kMatchtxIgnoreAllSpaces = 0x20;     // spaces (32) are removed from the entry
constexpr uint8_t kMatchtxIgnorePunctuation = 0x40;   // surplus punctuation of the entry
constexpr uint8_t kMatchtxIgnoreCapitalization = 0x80;

// What matching reads of a text-entry response.
struct MatchtxResponse {
  const char* title = "";  // the pattern, as stored (escapes and comment included)
  uint8_t options = 0;     // byte 1 of the response area; bits 2-7 are read
  int32_t minimum = 0;     // words to match; 0 (or less) means every word of the alternative
};

// 1 when the entry matches the response's pattern, else 0.
//
// The pattern is cleaned (matchtx_strip_comment) and split into
// alternatives at each unescaped "|". An alternative may start with "#d"
// (used only when the digit d equals tries) and then "~" (negative: it
// matches when fewer than its target of words match). The entry's words are
// matched in order against the alternative's words; a word that matches
// none, or one out of order, is surplus and fails the alternative unless
// surplus words are ignored.
//
// word_set is the KeySet of pattern words matched so far, each the 16-bit
// key (alternative << 10) | word position, both from 1. With incremental
// matching the caller keeps the response's set between tries and passes it
// here (an empty new one on the first try), and an alternative counts every
// word of it in the set; with 0 a set is made for the call. The set grows
// even when the entry does not match. No set to be had: 0. The key has room
// for 63 alternatives of 1023 words: a later alternative is matched with a
// set of its own for the call (never incrementally), and a later word never
// matches (a title holds at most 410 bytes, so neither is reached there).
int matchtx_match_response(const MatchtxResponse& response, const char* text, int32_t tries, MemHandle word_set);
