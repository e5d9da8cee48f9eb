// The scanner: the first pass of the expression compiler. It turns source
// text into a TokenStream, a byte string of tokens in which names are
// already resolved to ids, and enforces the statement rules that can be
// checked line by line; ev_scan_compile then hands the stream to the
// parser.
//
// TokenStream: one code byte per token (TOKEN_*), followed for some codes
// by a payload and a copy of the code as terminator: integer (17) and real
// (19) literals their digits ("." as decimal point), string literals (18)
// their characters with escapes resolved, fillers (25) their text (";" and
// the rest of the line for a comment, the one character 0xAC for a line
// continuation, else white space); variables (22) a 4-byte VariableRef and
// functions (33) a 2-byte FunctionId, both little-endian. The last byte is
// 0, the end.
//
// Invariants: a text payload never holds its own terminator byte (a source
// character that would be one is refused as unknown), so readers that
// scan for it find the payload's true end; no source line reaches 410
// characters; on any error the partial stream is freed.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "platform/pmem.h"

using NodeId = uint32_t;
using TokenCode = uint8_t;

constexpr TokenCode TOKEN_END = 0;
constexpr TokenCode TOKEN_OPEN = 1;        // (
constexpr TokenCode TOKEN_CLOSE = 2;       // )
constexpr TokenCode TOKEN_MULTIPLY = 3;    // *
constexpr TokenCode TOKEN_DIVIDE = 4;      // /
constexpr TokenCode TOKEN_PLUS = 5;        // +
constexpr TokenCode TOKEN_MINUS = 6;       // -
constexpr TokenCode TOKEN_EQUAL = 7;       // =
constexpr TokenCode TOKEN_GREATER = 8;     // >
constexpr TokenCode TOKEN_LESS = 9;        // <
constexpr TokenCode TOKEN_LESS_EQUAL = 10;     // <=
constexpr TokenCode TOKEN_GREATER_EQUAL = 11;  // >=
constexpr TokenCode TOKEN_NOT_EQUAL = 12;      // <>
constexpr TokenCode TOKEN_AND = 13;        // &
constexpr TokenCode TOKEN_OR = 14;         // |
constexpr TokenCode TOKEN_NOT = 15;        // ~
constexpr TokenCode TOKEN_ASSIGN = 16;     // :=
constexpr TokenCode TOKEN_INTEGER = 17;
constexpr TokenCode TOKEN_STRING = 18;
constexpr TokenCode TOKEN_REAL = 19;
constexpr TokenCode TOKEN_FALSE = 20;
constexpr TokenCode TOKEN_TRUE = 21;
constexpr TokenCode TOKEN_VARIABLE = 22;
constexpr TokenCode TOKEN_LINE_BREAK = 23;
constexpr TokenCode TOKEN_FILLER = 25;
constexpr TokenCode TOKEN_FUNCTION = 33;
constexpr TokenCode TOKEN_CONCAT = 35;     // ^
constexpr TokenCode TOKEN_TEST = 36;
constexpr TokenCode TOKEN_POWER = 37;      // **
constexpr TokenCode TOKEN_LIST_SEPARATOR = 38;
constexpr TokenCode TOKEN_ON = 40;
constexpr TokenCode TOKEN_OFF = 41;
constexpr TokenCode TOKEN_IF = 42;
constexpr TokenCode TOKEN_THEN = 43;
constexpr TokenCode TOKEN_ELSE = 44;
constexpr TokenCode TOKEN_END_WORD = 45;   // end
constexpr TokenCode TOKEN_REPEAT = 46;
constexpr TokenCode TOKEN_WHILE = 47;
constexpr TokenCode TOKEN_EXIT = 48;
constexpr TokenCode TOKEN_NEXT = 49;
constexpr TokenCode TOKEN_WITH = 50;
constexpr TokenCode TOKEN_TO = 51;
constexpr TokenCode TOKEN_DOWN = 52;
constexpr int32_t TOKEN_CODE_COUNT = 53;   // the printing table covers 0 ... 52

// Language limits: a line (and a token, and a run of white space) stays
// below 410 characters; a name has at most 40.
constexpr int32_t SCAN_LINE_LIMIT = 410;
constexpr int32_t SCAN_NAME_LIMIT = 40;

// The line-continuation character (the negation sign of the code page).
constexpr unsigned char SCAN_CONTINUATION = 0xAC;

// Where the reader is in the source.
struct ScanReader {
  NodeId icon;       // the icon being compiled: names are its file's
  const char* text;  // zero-terminated
  int32_t length;
  int32_t position;  // of the next character to read
  char decimal;      // decimal separator
  char list;         // list separator
};

// One token read.
struct ScanToken {
  TokenCode code;
  int32_t start;             // source offset of the token's first character
  std::string payload;       // bytes after the code byte, terminator excluded
  // Errors reported inside the token (at its "@" title): the offset from
  // the token's start and the length; -1 when the error is at the token.
  int32_t error_offset;
  int32_t error_length;
  int32_t assign_length;     // source characters of an assignment (1 for "=", 2 for ":=")
};

// Reads one token at the reader's position and moves past it. 0, or the
// scanner's error (the token's code is then unset).
ErrorCode ev_scan_next_token(ScanReader* reader, ScanToken* token);

// 2 when the text starts with the comment marker "--", else 0.
int32_t ev_scan_is_comment(const char* text);
// The length of the name at the start of the text (letters, digits, "_" and
// blanks, a first letter or "_"; it stops before a keyword that is not its
// first word; trailing blanks excluded); 0 when there is none.
int32_t ev_scan_identifier_length(const char* text);
// The same with a following "@" title part (quoted, or a run of name
// characters), or for a text that begins with "@"; 0 when there is none.
int32_t ev_scan_reference_length(const char* text);
// The keyword code of the first length characters of the text, 0 when they
// are no keyword.
TokenCode ev_scan_keyword_token(const char* text, int32_t length);
// Whether the word is one of the 16 keywords (ignoring case).
bool ev_scan_is_keyword(const char* word);
// The same, under the name the converters of older files use.
inline bool ev_keyword_lookup(const char* word) { return ev_scan_is_keyword(word); }

// Scans the whole text (separators of 0: the settings' ones). 0 with a new
// movable block holding the stream and its length including the final 0;
// or an error code with the error's source position and length (no block).
ErrorCode ev_scan_tokenize(NodeId icon, const char* source, MemHandle* stream, int32_t* stream_length,
                           int32_t statement_mode, char decimal, char list, int32_t* error_position,
                           int32_t* error_length);

// Compiles the text for the icon: scans it and hands the stream to the
// parser (expression-only unless statement_mode). 0 with the new compiled
// block and its total size; or an error code with no block, the error's
// source position and length. A decimal or list separator of 0 takes the
// settings' one.
ErrorCode ev_scan_compile(NodeId icon, const char* source, MemHandle* block, int32_t* block_size,
                          int32_t statement_mode, char decimal, char list, int32_t* error_position,
                          int32_t* error_length);

// The total-size word of a compiled block (ev_parse.h); 0 for a block too
// small to hold one.
int32_t ev_scan_block_size(MemHandle block);
