// The scanner; see ev_scan.h.
//
// Character classes are those of the C locale for characters below 128
// (letters, digits, white space); characters from 128 up never start or
// continue a name, a number or white space, whatever the host locale says.
#include "script/ev_scan.h"

#include <cstring>

#include "core/ndworld.h"
#include "platform/pcp1252.h"
#include "platform/pintl.h"
#include "script/ev_extrn.h"
#include "script/ev_parse.h"
#include "script/ev_scana.h"
#include "script/ev_sfunc.h"
#include "script/ucode.h"

namespace {

// Compile errors the scanner raises.
constexpr ErrorCode kLineTooLong = 1;
constexpr ErrorCode kTokenTooLong = 2;
constexpr ErrorCode kMissingQuote = 3;
constexpr ErrorCode kUnknownOperator = 4;
constexpr ErrorCode kEvScanOutOfMemory = 11;
constexpr ErrorCode kImproperAssignment = 12;
constexpr ErrorCode kExpectedAssignment = 13;
constexpr ErrorCode kEvScanExpectedStatement = 17;
constexpr ErrorCode kUndefinedFunction = 21;
constexpr ErrorCode kEvScanNoSuchIcon = 23;
constexpr ErrorCode kEvScanAmbiguousTitle = 26;
constexpr ErrorCode kEvScanReservedTitle = 28;

// An integer literal of more digits than this is read as a real.
constexpr int32_t kIntegerDigits = 9;

struct Keyword {
  const char* word;
  TokenCode code;
};
// Sorted for a binary search that ignores case.
constexpr Keyword kKeywords[] = {
    {"down", TOKEN_DOWN},   {"else", TOKEN_ELSE}, {"end", TOKEN_END_WORD}, {"exit", TOKEN_EXIT},
    {"FALSE", TOKEN_FALSE}, {"if", TOKEN_IF},     {"next", TOKEN_NEXT},    {"OFF", TOKEN_OFF},
    {"ON", TOKEN_ON},       {"repeat", TOKEN_REPEAT}, {"Test", TOKEN_TEST}, {"then", TOKEN_THEN},
    {"to", TOKEN_TO},       {"TRUE", TOKEN_TRUE}, {"while", TOKEN_WHILE},  {"with", TOKEN_WITH},
};
// Longer words are never keywords.
constexpr int32_t kLongestKeyword = 6;

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ev_scan_is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Blanks inside names and titles.
bool ev_scan_is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
// Digits belong here but not at the start of a name: the callers test the first character on its
// own, so "2x" reads as the number 2 and then the name x.
bool is_name_char(unsigned char c) { return is_letter(c) || ev_scan_is_digit(c) || c == '_'; }

// Where plain char is signed, a byte such as 0xAC would compare as -84 and never match the
// continuation character, so the character tests go through unsigned bytes.
const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// The shape of a name token: the name, then an optional "@" title.
struct Reference {
  int32_t length = 0;        // of the whole token
  int32_t name_length = 0;
  bool has_title = false;
  int32_t title_offset = 0;  // of the title as written, after the "@"
  int32_t title_length = 0;  // as written (quotes included)
  std::string title;         // quotes removed, escapes resolved
  bool unterminated = false; // a quoted title without its closing quote
};

// Measures a reference without resolving it. The name part may be empty when the text begins with
// "@"; the length is then still at least 1, so the reader always moves on. A length of 0 means
// that neither a name nor a title starts here.
Reference scan_reference(const char* text) {
  Reference r;
  const unsigned char* t = bytes(text);
  if (t[0] != '@') {
    r.name_length = ev_scan_identifier_length(text);
    if (r.name_length == 0) return r;
  }
  r.length = r.name_length;
  if (t[r.length] != '@') return r;
  r.has_title = true;
  int32_t i = r.length + 1;
  r.title_offset = i;
  if (t[i] == '"') {
    ++i;
    // The end of the text or of the line stops a quoted title, so a forgotten quote cannot swallow
    // the lines that follow.
    while (t[i] && t[i] != '"' && t[i] != '\r') {
      // The backslash makes the next character literal whatever it is. This differs from string
      // literals: \n in a title gives the letter n, not a line feed.
      if (t[i] == '\\' && t[i + 1] && t[i + 1] != '\r') ++i;
      r.title.push_back(static_cast<char>(t[i]));
      ++i;
    }
    if (t[i] == '"') {
      ++i;
    } else {
      r.unterminated = true;
    }
  } else {
    // In an unquoted title, end stays behind the last character that is not blank, so trailing
    // blanks are left for the next token. Keywords do not stop the run as they do in a name:
    // "x@Menu then" yields the title "Menu then", while "x@"Menu" then" leaves the keyword alone.
    int32_t end = i;
    while (is_name_char(t[i]) || ev_scan_is_blank(t[i])) {
      ++i;
      if (!ev_scan_is_blank(t[i - 1])) end = i;
    }
    i = end;
    r.title.assign(text + r.title_offset, static_cast<size_t>(i - r.title_offset));
  }
  r.title_length = i - r.title_offset;
  r.length = i;
  return r;
}

// Low byte first, the order in which readers of the stream expect ids: 0x1234 is stored as 0x34,
// 0x12.
void ev_scan_put_u16(std::string* payload, uint16_t value) {
  payload->push_back(static_cast<char>(value & 0xFF));
  payload->push_back(static_cast<char>(value >> 8));
}

// Token errors: at the token's start (offset 0) unless said otherwise.
ErrorCode fail(ScanToken* token, ErrorCode error, int32_t length, int32_t offset = 0) {
  token->error_offset = offset;
  token->error_length = length;
  return error;
}

// Decides in a fixed order: keyword, then function when a "(" follows, then variable. Names are
// resolved here, so the stream carries ids and an unknown name is already an error in this pass.
ErrorCode read_name(ScanReader* r, ScanToken* token) {
  const char* text = r->text + r->position;
  Reference ref = scan_reference(text);
  if (ref.length >= SCAN_LINE_LIMIT) return fail(token, kTokenTooLong, SCAN_LINE_LIMIT);
  // title_offset points at the opening quote, so that one character is marked as the error.
  if (ref.unterminated) return fail(token, kMissingQuote, 1, ref.title_offset);
  r->position += ref.length;
  // The whole token is tested, title included, so a keyword spelling with a title is not a
  // keyword: "next@Intro" goes on to the function and variable lookups.
  if (TokenCode keyword = ev_scan_keyword_token(text, ref.length)) {
    token->code = keyword;
    return 0;
  }
  std::string whole(text, static_cast<size_t>(ref.length));
  // A name followed by "(" (line breaks may come between) is a function.
  const unsigned char* next = bytes(r->text) + r->position;
  while (is_space(*next)) ++next;
  // This only peeks. The position stays right after the name, so the blanks, line breaks and the
  // "(" still come out as tokens of their own.
  if (*next == '(') {
    FunctionId id = 0;
    // System functions take precedence over those that ucode_find_function knows. A name over 40
    // characters skips the first lookup, and a failed lookup clears whatever it may have put in
    // id, so the second one runs.
    if (ref.length > SCAN_NAME_LIMIT || ev_sfunc_find(whole.c_str(), &id) != 0) id = 0;
    if (!id) id = ucode_find_function(ndworld_node_world(r->icon), whole.c_str());
    if (!id) return fail(token, kUndefinedFunction, ref.length);
    token->code = TOKEN_FUNCTION;
    ev_scan_put_u16(&token->payload, static_cast<uint16_t>(id));
    return 0;
  }
  // A variable is looked up by bare name, with the title passed apart and already unquoted. A null
  // title means that no "@" was written, which is distinct from an empty title.
  std::string name(text, static_cast<size_t>(ref.name_length));
  VariableRef variable;
  ErrorCode error =
      ev_extrn_lookup_variable(r->icon, name.c_str(), ref.has_title ? ref.title.c_str() : nullptr, &variable);
  // These three errors concern the title, so only the title is marked; other lookup errors mark
  // the whole reference.
  if (error == kEvScanNoSuchIcon || error == kEvScanAmbiguousTitle || error == kEvScanReservedTitle)
    return fail(token, error, ref.title_length, ref.title_offset);
  if (error) return fail(token, error, ref.length);
  token->code = TOKEN_VARIABLE;
  // The icon goes first and the id second; ev_scan_tokenize reads the id back from payload bytes 2
  // and 3, so the order must not change.
  ev_scan_put_u16(&token->payload, static_cast<uint16_t>(variable.icon));
  ev_scan_put_u16(&token->payload, static_cast<uint16_t>(variable.id));
  return 0;
}

// Copies the digits and writes the decimal separator as "." whatever the settings use: with a
// decimal comma, "1,5" is stored as "1.5". A separator with no digits after it is accepted, so
// "1." is a real.
ErrorCode read_number(ScanReader* r, ScanToken* token) {
  const unsigned char* t = bytes(r->text);
  int32_t i = r->position;
  int32_t digits = 0;
  while (ev_scan_is_digit(t[i])) {
    token->payload.push_back(static_cast<char>(t[i++]));
    ++digits;
  }
  bool point = false;
  if (r->decimal && t[i] == static_cast<unsigned char>(r->decimal)) {
    point = true;
    token->payload.push_back('.');
    ++i;
    while (ev_scan_is_digit(t[i])) token->payload.push_back(static_cast<char>(t[i++]));
  }
  if (i - r->position >= SCAN_LINE_LIMIT) return fail(token, kTokenTooLong, SCAN_LINE_LIMIT);
  r->position = i;
  // Nine digits reach at most 999999999, which fits an i32; ten might not, so 1234567890 becomes a
  // real. Leading zeros count as digits too.
  token->code = point || digits > kIntegerDigits ? TOKEN_REAL : TOKEN_INTEGER;
  return 0;
}

// Stores the characters between the quotes with escapes resolved. The literal must close on its
// own line.
ErrorCode read_string(ScanReader* r, ScanToken* token) {
  const unsigned char* t = bytes(r->text);
  int32_t first = r->position + 1;  // after the opening quote
  int32_t i = first;
  for (;;) {
    if (i - first >= SCAN_LINE_LIMIT - 1) return fail(token, kTokenTooLong, SCAN_LINE_LIMIT);
    unsigned char c = t[i];
    if (c == 0 || c == '\r') return fail(token, kMissingQuote, 1);
    if (c == '"') {
      ++i;
      break;
    }
    // Only the five escapes below are resolved. Any other backslash is kept as an ordinary
    // character and the one after it is read normally, so \q stays as two characters.
    if (c == '\\') {
      unsigned char e = t[i + 1];
      char resolved = 0;
      if (e == '"' || e == '\\') resolved = static_cast<char>(e);
      if (e == 'r') resolved = '\r';
      if (e == 'n') resolved = '\n';
      if (e == 't') resolved = '\t';
      // None of the five resolved characters has the value 18, so they can bypass the terminator
      // check below.
      if (resolved) {
        token->payload.push_back(resolved);
        i += 2;
        continue;
      }
    }
    // The payload ends at the first byte equal to its code, so the literal
    // cannot hold that character.
    if (c == TOKEN_STRING) return fail(token, kUnknownOperator, 1, i - r->position);
    token->payload.push_back(static_cast<char>(c));
    ++i;
  }
  if (i - first > SCAN_LINE_LIMIT - 1) return fail(token, kTokenTooLong, SCAN_LINE_LIMIT);
  r->position = i;
  token->code = TOKEN_STRING;
  return 0;
}

// The list separator is tested first, so a character configured as separator loses any operator
// meaning it has in the switch. Two-character operators are matched before their one-character
// prefixes. A code left at 0, as for a ":" without "=", is an unknown operator.
ErrorCode read_operator(ScanReader* r, ScanToken* token) {
  const unsigned char* t = bytes(r->text) + r->position;
  unsigned char c = t[0];
  int32_t length = 1;
  TokenCode code = 0;
  if (r->list && c == static_cast<unsigned char>(r->list)) {
    code = TOKEN_LIST_SEPARATOR;
  } else {
    switch (c) {
      case '&': code = TOKEN_AND; break;
      case '(': code = TOKEN_OPEN; break;
      case ')': code = TOKEN_CLOSE; break;
      case '*':
        code = t[1] == '*' ? TOKEN_POWER : TOKEN_MULTIPLY;
        length = t[1] == '*' ? 2 : 1;
        break;
      case '+': code = TOKEN_PLUS; break;
      case '-': code = TOKEN_MINUS; break;
      case '/': code = TOKEN_DIVIDE; break;
      case ':':
        if (t[1] == '=') {
          code = TOKEN_ASSIGN;
          length = 2;
        }
        break;
      case '<':
        code = t[1] == '=' ? TOKEN_LESS_EQUAL : t[1] == '>' ? TOKEN_NOT_EQUAL : TOKEN_LESS;
        length = code == TOKEN_LESS ? 1 : 2;
        break;
      case '=': code = TOKEN_EQUAL; break;
      case '>':
        code = t[1] == '=' ? TOKEN_GREATER_EQUAL : TOKEN_GREATER;
        length = code == TOKEN_GREATER ? 1 : 2;
        break;
      case '^': code = TOKEN_CONCAT; break;
      case '|': code = TOKEN_OR; break;
      case '~': code = TOKEN_NOT; break;
      default: break;
    }
  }
  if (!code) return fail(token, kUnknownOperator, 1);
  token->code = code;
  // Set for every operator, but used only for assignments, where it gives the length to mark in an
  // improper-assignment error.
  token->assign_length = length;
  r->position += length;
  return 0;
}

// The statement rules, per token, between tokens.
struct LineState {
  // Has no default because it depends on the mode: ev_scan_tokenize sets it at the start and again
  // at each line break.
  bool statement_start;
  // Set when a variable opens a statement; while it holds, "=" means assignment and most other
  // operators are refused.
  bool assignment_expected = false;
  // Stays true while the line, or the part after "then", "else" or "with", holds nothing but
  // fillers, so that it may end there without an error.
  bool line_empty = true;
  bool test_began = false;
  int32_t last_variable = -1;  // VarId of the variable token just stored
};

}  // namespace

// Chooses the reader by the first character. The order of the tests matters: line breaks come
// before other white space, and comments before operators. It knows nothing of statements, so "="
// always comes out as TOKEN_EQUAL here.
ErrorCode ev_scan_next_token(ScanReader* r, ScanToken* token) {
  token->code = TOKEN_END;
  token->start = r->position;
  token->payload.clear();
  token->error_offset = 0;
  token->error_length = 0;
  token->assign_length = 0;
  const unsigned char* t = bytes(r->text);
  int32_t pos = r->position;
  unsigned char c = pos < r->length ? t[pos] : 0;
  // The position does not move at the end, so a further call returns TOKEN_END again.
  if (c == 0) return 0;
  if (c == '\r') {
    // Both "\r" and "\r\n" count as one line break. A "\n" without a "\r" before it is plain white
    // space and ends no line.
    r->position = pos + (t[pos + 1] == '\n' ? 2 : 1);
    token->code = TOKEN_LINE_BREAK;
    return 0;
  }
  if (is_space(c)) {
    int32_t j = pos;
    while (is_space(t[j]) && t[j] != '\r') ++j;
    if (j - pos >= SCAN_LINE_LIMIT - 1) return fail(token, kTokenTooLong, SCAN_LINE_LIMIT);
    if (t[j] == '\r') {
      // The blanks before a line break are dropped.
      r->position = j + (t[j + 1] == '\n' ? 2 : 1);
      token->code = TOKEN_LINE_BREAK;
    } else if (t[j] == 0) {
      // The code is still TOKEN_END here, so trailing blanks lead straight to the end token
      // without a filler.
      r->position = j;  // and those at the end
    } else {
      token->payload.assign(r->text + pos, static_cast<size_t>(j - pos));
      token->code = TOKEN_FILLER;
      r->position = j;
    }
    return 0;
  }
  if (c == SCAN_CONTINUATION) {
    int32_t j = pos + 1;
    while (ev_scan_is_blank(t[j])) ++j;
    // Only blanks may stand between the continuation character and the line break; even the end of
    // the text is refused here.
    if (t[j] != '\r') return fail(token, kUnknownOperator, 1);
    r->position = j + (t[j + 1] == '\n' ? 2 : 1);
    // The line break is consumed without a TOKEN_LINE_BREAK, so the statement state of
    // ev_scan_tokenize carries over to the next line.
    token->payload.assign(1, static_cast<char>(SCAN_CONTINUATION));
    token->code = TOKEN_FILLER;
    return 0;
  }
  // Tested before the operators, so "--" is never two minus signs: "5--3" is the integer 5
  // followed by a comment.
  if (ev_scan_is_comment(r->text + pos)) {
    int32_t j = pos + 2;
    token->payload = ";";
    // A continuation character ends the comment and is read as the next token, which lets a
    // commented line be continued. If more than blanks follow it on the line, that next read
    // fails.
    while (t[j] && t[j] != '\r' && t[j] != SCAN_CONTINUATION) {
      if (t[j] == TOKEN_FILLER) return fail(token, kUnknownOperator, 1, j - pos);
      token->payload.push_back(static_cast<char>(t[j++]));
    }
    r->position = j;
    token->code = TOKEN_FILLER;
    return 0;
  }
  if (is_letter(c) || c == '_' || c == '@') return read_name(r, token);
  // A decimal separator starts a number only when a digit follows, as in ".5"; otherwise it is
  // left to read_operator, which may know it as the list separator.
  if (ev_scan_is_digit(c) || (r->decimal && c == static_cast<unsigned char>(r->decimal) && ev_scan_is_digit(t[pos + 1])))
    return read_number(r, token);
  if (c == '"') return read_string(r, token);
  return read_operator(r, token);
}

int32_t ev_scan_is_comment(const char* text) { return text && text[0] == '-' && text[1] == '-' ? 2 : 0; }

// Names may contain blanks, so the text is taken word by word and each word is checked against the
// keywords. In "my total then" the name end moves to 2 and then to 8; "then" is a keyword, so the
// result is 8. A keyword as first word is returned alone: "exit repeat" gives 4.
int32_t ev_scan_identifier_length(const char* text) {
  if (!text) return 0;
  const unsigned char* t = bytes(text);
  if (!is_letter(t[0]) && t[0] != '_') return 0;
  int32_t i = 0;
  int32_t word_start = 0;
  int32_t name_end = 0;
  for (;;) {
    while (is_name_char(t[i])) ++i;
    // The word that began after the last blank.
    if (ev_scan_keyword_token(text + word_start, i - word_start)) return word_start == 0 ? i : name_end;
    // Reached only when the word just read is no keyword, so everything up to here belongs to the
    // name.
    name_end = i;
    if (!ev_scan_is_blank(t[i])) return name_end;
    int32_t j = i;
    while (ev_scan_is_blank(t[j])) ++j;
    if (!is_name_char(t[j])) return name_end;  // trailing blanks are not part of the name
    word_start = i = j;
  }
}

int32_t ev_scan_reference_length(const char* text) { return text ? scan_reference(text).length : 0; }

// The text must have length readable bytes; it need not end there, which is why the word is copied
// and terminated before comparing.
TokenCode ev_scan_keyword_token(const char* text, int32_t length) {
  if (!text || length < 1 || length > kLongestKeyword) return 0;
  char word[kLongestKeyword + 1];
  std::memcpy(word, text, static_cast<size_t>(length));
  word[length] = 0;
  // A zero byte inside the given length would make a shorter word match, so such text is rejected.
  if (std::strlen(word) != static_cast<size_t>(length)) return 0;
  int32_t low = 0, high = static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]) - 1;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    // The comparison must agree with the order of kKeywords, or words would be missed. For "then"
    // the search looks at entry 7 (OFF), moves up, and finds it at entry 11.
    int order = pcp1252_compare_nocase(word, kKeywords[middle].word);
    if (order == 0) return kKeywords[middle].code;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

bool ev_scan_is_keyword(const char* word) {
  // Counting stops at 7 characters, which is already too long for a keyword, so long words are not
  // measured in full.
  return word && ev_scan_keyword_token(word, static_cast<int32_t>(strnlen(word, kLongestKeyword + 1))) != 0;
}

// Reads token by token, applies the statement rules to each, and appends it to a string that is
// copied into a movable block only after the end token. An error therefore returns before any
// block exists.
ErrorCode ev_scan_tokenize(NodeId icon, const char* source, MemHandle* stream, int32_t* stream_length,
                           int32_t statement_mode, char decimal, char list, int32_t* error_position,
                           int32_t* error_length) {
  *stream = 0;
  *stream_length = 0;
  *error_position = 0;
  *error_length = 0;
  if (!source) source = "";
  if (!decimal) decimal = pintl_decimal_char();
  if (!list) list = pintl_list_char();
  ScanReader reader{icon, source, static_cast<int32_t>(std::strlen(source)), 0, decimal, list};
  LineState state;
  state.statement_start = statement_mode != 0;
  std::string out;
  auto error_at = [&](ErrorCode error, int32_t position, int32_t length) {
    *error_position = position;
    *error_length = length;
    return error;
  };
  ScanToken token;
  for (;;) {
    // The rest of the current line must stay below 410 characters.
    const char* line_end = std::strchr(source + reader.position, '\r');
    int32_t rest = line_end ? static_cast<int32_t>(line_end - source) - reader.position : reader.length - reader.position;
    // Checked before each token, so the first token of a line measures the whole line: 409
    // characters pass, 410 do not.
    if (rest >= SCAN_LINE_LIMIT) return error_at(kLineTooLong, reader.position, rest);
    if (ErrorCode error = ev_scan_next_token(&reader, &token))
      return error_at(error, token.start + token.error_offset, token.error_length);
    int32_t written = reader.position - token.start;
    TokenCode code = token.code;
    // Only the first "=" after a variable that opens a statement assigns. In "x = y = 2" it
    // becomes TOKEN_ASSIGN and clears the flag, so the second one stays a comparison.
    if (code == TOKEN_EQUAL && state.assignment_expected) code = TOKEN_ASSIGN;
    switch (code) {
      case TOKEN_ASSIGN:
        state.assignment_expected = false;
        // The variable must stand directly before the assignment, fillers aside. This also admits
        // a chain such as "x := y := 3", where y is the last variable at the second sign.
        if (state.last_variable < 0 || !ev_extrn_is_assignable(static_cast<VarId>(state.last_variable)))
          return error_at(kImproperAssignment, token.start, token.assign_length);
        break;
      case TOKEN_VARIABLE:
        if (state.statement_start) {
          state.statement_start = false;
          state.assignment_expected = true;
        }
        break;
      case TOKEN_FUNCTION:
        state.statement_start = false;
        // Separators after a function name may belong to its argument list, so from here on they
        // no longer start statements.
        state.test_began = false;
        break;
      case TOKEN_INTEGER:
      case TOKEN_STRING:
      case TOKEN_REAL:
        // A literal cannot open a statement. In expression mode the flag starts out false, so a
        // lone literal is accepted there.
        if (state.statement_start) return error_at(kEvScanExpectedStatement, token.start, written);
        break;
      case TOKEN_TEST:
        if (state.statement_start) {
          state.statement_start = false;
          state.test_began = true;
        }
        break;
      case TOKEN_LIST_SEPARATOR:
        // The branches of a statement-level Test are statements.
        if (state.test_began) state.statement_start = true;
        if (state.assignment_expected) return error_at(kExpectedAssignment, token.start, 1);
        break;
      case TOKEN_IF:
      case TOKEN_END_WORD:
      case TOKEN_REPEAT:
      case TOKEN_WHILE:
      case TOKEN_EXIT:
      // What follows these words is not an assignment target, so in "if x = 1 then" the "="
      // remains a comparison.
      case TOKEN_NEXT: state.statement_start = false; break;
      case TOKEN_THEN:
      case TOKEN_ELSE:
      case TOKEN_WITH:
        // A statement may follow on the same line, so its first variable again expects an
        // assignment. Marking the line empty allows the line to end right after the word.
        state.statement_start = true;
        state.line_empty = true;
        break;
      case TOKEN_LINE_BREAK:
        // Catches a line that holds only a variable, such as "x", where no assignment came before
        // the break.
        if ((state.assignment_expected || state.statement_start) && !state.line_empty)
          return error_at(kExpectedAssignment, token.start, 1);
        state.line_empty = true;
        state.last_variable = -1;
        state.test_began = false;
        state.statement_start = statement_mode != 0;
        break;
      case TOKEN_FILLER: break;
      default:
        // Also covers the end token, so a text that stops after a lone variable is refused, as is
        // "x + 1" at the "+".
        if (state.assignment_expected) return error_at(kExpectedAssignment, token.start, 1);
        break;
    }
    if (code != TOKEN_FILLER && code != TOKEN_LINE_BREAK && code != TOKEN_THEN && code != TOKEN_ELSE &&
        code != TOKEN_WITH)
      state.line_empty = false;
    if (code == TOKEN_VARIABLE) {
      // An id with its top bit set comes out negative here and is then refused as an assignment
      // target, just as if there were no variable.
      state.last_variable = static_cast<int16_t>(static_cast<uint8_t>(token.payload[2]) |
                                                 static_cast<uint8_t>(token.payload[3]) << 8);
    } else if (code != TOKEN_FILLER) {
      // Fillers leave the variable in place, so blanks between it and the assignment do no harm;
      // any other token clears it. The switch above has to run first, because the assignment case
      // still needs the old value.
      state.last_variable = -1;
    }
    out.push_back(static_cast<char>(code));
    // Literals and fillers get their terminator even when empty: an empty string is stored as 18,
    // 18. Without the second byte a reader would take the next token as its text. Variables and
    // functions also end in a copy of their code, but their id bytes may equal it, so they must be
    // skipped by fixed length.
    if (!token.payload.empty() || code == TOKEN_INTEGER || code == TOKEN_STRING || code == TOKEN_REAL ||
        code == TOKEN_FILLER) {
      out += token.payload;
      out.push_back(static_cast<char>(code));
    }
    // The end code has been appended by now, so the stream, and the block allocated for it, is at
    // least one byte long.
    if (code == TOKEN_END) break;
  }
  MemHandle block = pmem_alloc(out.size(), PMEM_MOVABLE);
  if (!block) return error_at(kEvScanOutOfMemory, 0, reader.length);
  std::memcpy(pmem_address(block), out.data(), out.size());
  *stream = block;
  *stream_length = static_cast<int32_t>(out.size());
  return 0;
}

// Runs both passes and owns the token stream between them: the stream is freed whether or not the
// parse succeeds. The compiled block passes to the caller only on success.
ErrorCode ev_scan_compile(NodeId icon, const char* source, MemHandle* block, int32_t* block_size,
                          int32_t statement_mode, char decimal, char list, int32_t* error_position,
                          int32_t* error_length) {
  *block = 0;
  *block_size = 0;
  if (!source) source = "";
  int32_t text_length = static_cast<int32_t>(std::strlen(source));
  *error_position = 0;
  *error_length = text_length;
  if (!decimal) decimal = pintl_decimal_char();
  if (!list) list = pintl_list_char();
  MemHandle stream = 0;
  int32_t stream_length = 0;
  ErrorCode error = ev_scan_tokenize(icon, source, &stream, &stream_length, statement_mode, decimal, list,
                                     error_position, error_length);
  // A failed scan has produced no stream and has already set the error position in source terms,
  // so nothing is left to free or translate.
  if (error) return error;
  // The parser overwrites this with the block size or an error offset, so the stream length is
  // kept apart for the error translation below.
  int32_t length = stream_length;
  MemHandle compiled = 0;
  error = ev_parse_compile(icon, stream, &compiled, &length, statement_mode ? 0 : 1);
  if (error) {
    if (compiled) pmem_free(compiled);
    // The parser reports a stream offset, which has to be mapped back to a source position. Errors
    // 1 and 11 concern size and memory rather than one token, so they are not mapped. The lock's
    // scope closes before the stream is freed.
    if (error != 1 && error != kEvScanOutOfMemory) {
      PmemLock lock(stream);
      *error_position = length;
      ev_scana_error_position(icon, source, lock.data(), stream_length, error_position, error_length);
    }
  } else {
    *block = compiled;
    *block_size = length;
  }
  pmem_free(stream);
  return error;
}

int32_t ev_scan_block_size(MemHandle block) {
  // The size is checked before any byte is read, so a block shorter than the 6-byte header yields
  // 0.
  if (pmem_size(block) < static_cast<size_t>(EV_BLOCK_HEADER_SIZE)) return 0;
  PmemLock lock(block);
  const uint8_t* data = lock.data();
  // Assembled byte by byte, independent of the host's byte order: 0x34, 0x12 gives 0x1234, that is
  // 4660.
  return data[EV_BLOCK_TOTAL_SIZE_AT] | data[EV_BLOCK_TOTAL_SIZE_AT + 1] << 8;
}
