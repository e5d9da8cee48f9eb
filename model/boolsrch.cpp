// Boolean page-search queries: scanner, recursive-descent compiler and the
// two evaluators (short-cut, and collecting every true term).
#include "model/boolsrch.h"

#include <cstring>

namespace {

constexpr size_t kMaxQueryLength = 32767;  // term offsets are stored as signed 16-bit words
constexpr size_t kMaxProgramWords = 32767;
constexpr int kMaxNesting = 200;           // parentheses deeper than this are refused, bounding recursion

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_term(char c) { return c == '\0' || std::strchr("&|!() ", c) != nullptr; }

// Reads a term or phrase starting at the scanner's position.
int16_t scan_term(BoolScanner* s) {
  const char* q = s->query;
  int pos = s->position;
  int start = pos;
  int length = 0;
  int quoted = 0;
  bool in_phrase = false;
  for (;;) {
    char c = q[pos];
    if (in_phrase) {
      if (c == '\0') {
        s->position = static_cast<int16_t>(pos);
        return s->token = BOOLSRCH_TOKEN_ERROR;
      }
      if (c == '\\') {
        pos += q[pos + 1] == '\0' ? 1 : 2;
        continue;
      }
      if (c == '"') {
        length = pos - start;
        in_phrase = false;
      } else {
        length = pos + 1 - start;
      }
      ++pos;
      continue;
    }
    if (ends_term(c)) break;
    if (c == '\\') {
      // The escaped character belongs to the term; it counts in the length
      // once a plain character follows it.
      if (q[pos + 1] == '\0') {
        ++pos;
        break;
      }
      pos += 2;
      continue;
    }
    if (c == '"') {
      if (pos == start) ++start;
      quoted = 1;
      in_phrase = true;
      ++pos;
      continue;
    }
    ++pos;
    length = pos - start;
  }
  s->position = static_cast<int16_t>(pos);
  s->term_start = static_cast<int16_t>(start);
  s->term_length = static_cast<int16_t>(length);
  s->quoted = static_cast<int16_t>(quoted);
  return s->token = BOOLSRCH_TOKEN_TERM;
}

struct Compiler {
  BoolScanner scanner;
  int16_t* program;
  size_t capacity;
  size_t count = 0;
  int error = 0;
  int depth = 0;
};

void set_error(Compiler* c, int code) {
  if (c->error == 0) c->error = code;
}

void emit(Compiler* c, int16_t word) {
  // One word stays free for the final 0.
  if (c->count + 1 >= c->capacity) {
    set_error(c, BOOLSRCH_ERR_SYNTAX);
    return;
  }
  c->program[c->count++] = word;
}

int16_t advance(Compiler* c) { return boolsrch_next_token(&c->scanner); }

bool compile_expression(Compiler* c);

void compile_operand(Compiler* c) {
  bool negated = c->scanner.token == BOOLSRCH_TOKEN_NOT;
  if (negated) {
    emit(c, BOOLSRCH_OP_NOT_START);
    advance(c);
  }
  if (c->scanner.token == BOOLSRCH_TOKEN_TERM) {
    emit(c, BOOLSRCH_OP_TERM);
    emit(c, c->scanner.term_start);
    emit(c, c->scanner.term_length);
    emit(c, c->scanner.quoted);
    advance(c);
  } else if (c->scanner.token == BOOLSRCH_TOKEN_OPEN) {
    if (++c->depth > kMaxNesting) {
      set_error(c, BOOLSRCH_ERR_SYNTAX);
    } else {
      advance(c);
      if (!compile_expression(c)) set_error(c, BOOLSRCH_ERR_INNER);
      if (c->scanner.token != BOOLSRCH_TOKEN_CLOSE) {
        set_error(c, BOOLSRCH_ERR_NO_RIGHT_PAREN);
      } else {
        advance(c);
      }
    }
    --c->depth;
  }
  if (negated) emit(c, BOOLSRCH_OP_NOT_END);
}

// False when an error was set while compiling it.
bool compile_expression(Compiler* c) {
  int before = c->error;
  compile_operand(c);
  while (c->error == 0 && (c->scanner.token == BOOLSRCH_TOKEN_AND || c->scanner.token == BOOLSRCH_TOKEN_OR)) {
    emit(c, c->scanner.token);
    size_t skip_at = c->count;
    emit(c, 0);
    advance(c);
    compile_operand(c);
    if (c->error == 0) c->program[skip_at] = static_cast<int16_t>(c->count - skip_at);
  }
  return before == 0 && c->error == 0;
}

// Walks program words [i, end) (end 0: up to the word 0) with short cuts.
bool evaluate(const char* text, const int16_t* p, BoolTermTest word_test, BoolTermTest phrase_test, void* state) {
  bool result = p[0] != 0;
  size_t i = 0;
  while (p[i] != 0) {
    switch (p[i]) {
      case BOOLSRCH_OP_AND:
        i = result ? i + 2 : i + 1 + static_cast<size_t>(p[i + 1]);
        break;
      case BOOLSRCH_OP_OR:
        i = result ? i + 1 + static_cast<size_t>(p[i + 1]) : i + 2;
        break;
      case BOOLSRCH_OP_NOT_END:
        result = !result;
        ++i;
        break;
      case BOOLSRCH_OP_NOT_START:
        ++i;
        break;
      case BOOLSRCH_OP_TERM: {
        BoolTermTest test = p[i + 3] != 0 ? phrase_test : word_test;
        result = test(text, p[i + 1], p[i + 2], state, 0);
        i += 4;
        break;
      }
      default:
        return false;  // not a program this module wrote
    }
  }
  return result;
}

struct Collector {
  const char* text;
  const int16_t* program;
  BoolTermTest word_test;
  BoolTermTest phrase_test;
  void* state;
  DynArray* terms;
};

// One level: the words [begin, end). Right operands are levels of their own,
// walked in place. not_depth counts the negations around the current word;
// only terms outside every negation are collected.
bool collect_level(const Collector& c, size_t begin, size_t end, int not_depth) {
  const int16_t* p = c.program;
  bool result = begin < end;
  bool have_last = false;
  BoolTerm last{};
  auto append_last = [&]() {
    if (have_last) wbs_append(c.terms, &last);
    have_last = false;
  };
  bool level_term_true = false;
  size_t i = begin;
  while (i < end) {
    switch (p[i]) {
      case BOOLSRCH_OP_AND:
      case BOOLSRCH_OP_OR: {
        size_t operand_end = i + 1 + static_cast<size_t>(p[i + 1]);
        bool right = collect_level(c, i + 2, operand_end, not_depth);
        if (p[i] == BOOLSRCH_OP_AND) {
          result = result && right;
          if (result) append_last();
        } else {
          result = result || right;
          if (level_term_true) append_last();
        }
        i = operand_end;
        break;
      }
      case BOOLSRCH_OP_NOT_END:
        --not_depth;
        result = !result;
        ++i;
        break;
      case BOOLSRCH_OP_NOT_START:
        ++not_depth;
        ++i;
        break;
      case BOOLSRCH_OP_TERM: {
        BoolTermTest test = p[i + 3] != 0 ? c.phrase_test : c.word_test;
        result = test(c.text, p[i + 1], p[i + 2], c.state, 1);
        if (result && not_depth == 0) {
          last = BoolTerm{static_cast<uint16_t>(p[i + 1]), static_cast<uint16_t>(p[i + 2])};
          have_last = true;
          level_term_true = true;
        }
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  append_last();
  return result;
}

}  // namespace

void boolsrch_start(BoolScanner* scanner, const char* query) {
  *scanner = BoolScanner{};
  scanner->query = query;
}

int16_t boolsrch_next_token(BoolScanner* s) {
  const char* q = s->query;
  while (is_blank(q[s->position])) ++s->position;
  char c = q[s->position];
  switch (c) {
    case '\0':
      return s->token = BOOLSRCH_TOKEN_END;
    case '(':
      ++s->position;
      return s->token = BOOLSRCH_TOKEN_OPEN;
    case ')':
      ++s->position;
      return s->token = BOOLSRCH_TOKEN_CLOSE;
    case '&':
      ++s->position;
      return s->token = BOOLSRCH_TOKEN_AND;
    case '|':
      ++s->position;
      return s->token = BOOLSRCH_TOKEN_OR;
    case '!':
      // "a !b" reads as "a & !b": the "!" waits for the next call.
      if (s->token == BOOLSRCH_TOKEN_TERM || s->token == BOOLSRCH_TOKEN_CLOSE) return s->token = BOOLSRCH_TOKEN_AND;
      ++s->position;
      return s->token = BOOLSRCH_TOKEN_NOT;
    default:
      // Two adjacent terms are joined by an and.
      if (s->token == BOOLSRCH_TOKEN_TERM) return s->token = BOOLSRCH_TOKEN_AND;
      return scan_term(s);
  }
}

int boolsrch_compile(const char* query, int16_t* program, size_t capacity) {
  if (capacity == 0) return BOOLSRCH_ERR_SYNTAX;
  if (std::strlen(query) > kMaxQueryLength) return BOOLSRCH_ERR_SYNTAX;
  Compiler c;
  boolsrch_start(&c.scanner, query);
  c.program = program;
  // Skip counts are signed 16-bit words: a longer program could not jump.
  c.capacity = capacity < kMaxProgramWords ? capacity : kMaxProgramWords;
  advance(&c);
  compile_expression(&c);
  // An unterminated phrase leaves the scanner at the end of the query: the
  // program is what came before it.
  if (c.scanner.token == BOOLSRCH_TOKEN_CLOSE) {
    set_error(&c, BOOLSRCH_ERR_NO_LEFT_PAREN);
  } else if (c.scanner.token != BOOLSRCH_TOKEN_END && c.scanner.token != BOOLSRCH_TOKEN_ERROR) {
    set_error(&c, BOOLSRCH_ERR_END);
  }
  if (c.error != 0) return c.error;
  program[c.count] = 0;
  return 0;
}

bool boolsrch_evaluate(const char* text, const int16_t* program, BoolTermTest word_test, BoolTermTest phrase_test,
                       void* state) {
  return evaluate(text, program, word_test, phrase_test, state);
}

bool boolsrch_collect_terms(const char* text, const int16_t* program, BoolTermTest word_test,
                            BoolTermTest phrase_test, void* state, DynArray* terms) {
  size_t end = 0;
  while (program[end] != 0) {
    // Step over whole instructions so that a term's operands are never read as the end.
    switch (program[end]) {
      case BOOLSRCH_OP_AND:
      case BOOLSRCH_OP_OR:
        end += 2;
        break;
      case BOOLSRCH_OP_TERM:
        end += 4;
        break;
      default:
        end += 1;
        break;
    }
  }
  Collector c{text, program, word_test, phrase_test, state, terms};
  return collect_level(c, 0, end, 0);
}
