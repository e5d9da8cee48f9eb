// Boolean page-search queries: & (and), | (or), ! (not), parentheses and
// quoted phrases, compiled into a program of 16-bit words and evaluated
// against one icon at a time through a word test and a phrase test.
//
// Program words (the program ends with a word 0):
//   3 skip  and: the right operand follows; skip, added to the position of
//           the skip word, jumps past it
//   4 skip  or: likewise
//   5       end of a negated operand: invert the result
//   6 start length quoted   a term, addressed in the query text
//   7       start of a negated operand
// And and or share one precedence and group from the left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wbs.h"

// Tokens of the scanner.
constexpr int16_t BOOLSRCH_TOKEN_END = 0;
constexpr int16_t BOOLSRCH_TOKEN_OPEN = 1;
constexpr int16_t BOOLSRCH_TOKEN_CLOSE = 2;
constexpr int16_t BOOLSRCH_TOKEN_AND = 3;
constexpr int16_t BOOLSRCH_TOKEN_OR = 4;
constexpr int16_t BOOLSRCH_TOKEN_NOT = 5;
constexpr int16_t BOOLSRCH_TOKEN_TERM = 6;
constexpr int16_t BOOLSRCH_TOKEN_ERROR = -1;  // a phrase without its closing quote

// Program codes.
constexpr int16_t BOOLSRCH_OP_AND = 3;
constexpr int16_t BOOLSRCH_OP_OR = 4;
constexpr int16_t BOOLSRCH_OP_NOT_END = 5;
constexpr int16_t BOOLSRCH_OP_TERM = 6;
constexpr int16_t BOOLSRCH_OP_NOT_START = 7;

// Compile errors (the sub-messages of the "Search Failed" alert).
constexpr int BOOLSRCH_ERR_NO_RIGHT_PAREN = 1;
constexpr int BOOLSRCH_ERR_INNER = 2;
constexpr int BOOLSRCH_ERR_SYNTAX = 3;  // also: the program would not fit the buffer
constexpr int BOOLSRCH_ERR_END = 4;
constexpr int BOOLSRCH_ERR_MISSING = 5;
constexpr int BOOLSRCH_ERR_NO_LEFT_PAREN = 6;

// Room the find engine gives a program, in words.
constexpr size_t BOOLSRCH_PROGRAM_WORDS = 512;

struct BoolScanner {
  const char* query = nullptr;
  int16_t position = 0;
  int16_t token = BOOLSRCH_TOKEN_END;
  int16_t term_start = 0;
  int16_t term_length = 0;
  int16_t quoted = 0;
};

// One collected term: where it lies in the query.
struct BoolTerm {
  uint16_t start;
  uint16_t length;
};
static_assert(sizeof(BoolTerm) == 4);

// True when the term (start and length in the query) occurs in the icon the
// search state describes; collecting is 1 when called to collect terms.
using BoolTermTest = bool (*)(const char* query, int16_t start, int16_t length, void* state, int collecting);

// Scanner over a NUL-terminated query of at most 32767 characters.
void boolsrch_start(BoolScanner* scanner, const char* query);
int16_t boolsrch_next_token(BoolScanner* scanner);

// Compiles query into program (capacity words, the final 0 included).
// 0 on success, else an error code; a query that is too long or whose
// program would not fit is refused with BOOLSRCH_ERR_SYNTAX and nothing is
// written beyond capacity.
int boolsrch_compile(const char* query, int16_t* program, size_t capacity);

bool boolsrch_evaluate(const char* text, const int16_t* program, BoolTermTest word_test, BoolTermTest phrase_test,
                       void* state);

// Evaluates every operand and appends to terms (a DynArray of BoolTerm) the
// terms that made the expression true; terms under a not are never
// collected.
bool boolsrch_collect_terms(const char* text, const int16_t* program, BoolTermTest word_test,
                            BoolTermTest phrase_test, void* state, DynArray* terms);
