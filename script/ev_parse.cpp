// The parser; see ev_parse.h for the compiled-block format.
//
// Grammar, from the statement level down (each rule a function below):
//   statement list  statements separated by line breaks
//   statement       assignment | call | Test | if | repeat | exit | next
//   assignment      variable := assignment | logical        (right-assoc)
//   logical         comparison { (& | "|") comparison }      16/17 jumps
//   comparison      concat [ cmp concat { (& | "|") cmp concat } ]
//   concat          additive { ^ additive }
//   additive        multiplicative { (+ | -) multiplicative }
//   multiplicative  power { (* | /) power }
//   power           unary { ** unary }                      (left-assoc)
//   unary           [ + | - | ~ ] primary
// The stream is the scanner's, but it may also come from elsewhere: a
// malformed token reads as one that no rule accepts, so the parse stops
// there with an error instead of reading past it.
//
// Invariants: the two work buffers (instructions, operands) are movable
// blocks addressed afresh after every growth; nesting is bounded, so a
// deep text cannot exhaust the machine stack; every exit path frees both
// buffers.
#include "script/ev_parse.h"

#include <cstring>
#include <string>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "script/ev_scana.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/evalrun.h"
#include "script/evstub.h"
#include "script/ucode.h"

namespace {

// Compile errors raised here (texts: string-table entry 64 + code).
constexpr ErrorCode kTooLong = 1;
constexpr ErrorCode kSyntaxError = 5;
constexpr ErrorCode kTestArguments = 7;
constexpr ErrorCode kMissingClose = 8;
constexpr ErrorCode kMissingOpen = 9;
constexpr ErrorCode kTooComplex = 10;
constexpr ErrorCode kEvParseOutOfMemory = 11;
constexpr ErrorCode kOperandMissing = 14;
constexpr ErrorCode kTooManyArguments = 15;
constexpr ErrorCode kNotAVariable = 16;
constexpr ErrorCode kExpectedExpression = 19;
constexpr ErrorCode kNotEnoughArguments = 29;
constexpr ErrorCode kCalcOnly = 30;
constexpr ErrorCode kEvParseExpectedStatement = 33;
constexpr ErrorCode kExpectedIf = 34;
constexpr ErrorCode kExpectedThen = 35;
constexpr ErrorCode kExpectedEnd = 36;
constexpr ErrorCode kExpectedNewLine = 37;
constexpr ErrorCode kExpectedWhileOrWith = 38;
constexpr ErrorCode kExpectedRepeat = 39;
constexpr ErrorCode kBadRepeatWith = 40;
constexpr ErrorCode kOutsideLoop = 41;
constexpr ErrorCode kEvParseNoDeclaration = 42;

// A token that could not be read: no rule accepts it and nothing moves
// past it.
constexpr TokenCode kEvParseBadToken = 0xFF;

// The operand of a jump that ends a loop's exit chain.
constexpr uint16_t kChainEnd = 0xFFFF;

// Nesting of expressions and statements beyond this gives error 10. No
// hand-written text comes near it; it keeps recursion off the stack limit
// for texts joined by line continuations.
constexpr int32_t kNestingLimit = 200;

// What a compiled block holds besides its token copy at the least: the
// header padded to 8 bytes and the end instruction.
constexpr int32_t kBlockOverhead = 8 + EV_INSTRUCTION_SIZE;

uint32_t g_options = 0;

void ev_parse_put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
uint16_t ev_parse_get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// A growable byte buffer in one movable block.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    if (handle_) pmem_free(handle_);
  }
  bool reserve(size_t size) {
    if (size <= pmem_size(handle_)) return true;
    if (!handle_) {
      handle_ = pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT);
      return handle_ != 0;
    }
    return pmem_resize(handle_, size, PMEM_MOVABLE | PMEM_ZEROINIT);
  }
  // Appends; false (nothing changed) when the block cannot grow.
  bool append(const void* bytes, size_t count) {
    if (used_ + count > pmem_size(handle_)) {
      size_t want = pmem_size(handle_) * 2;
      if (want < used_ + count) want = used_ + count;
      if (!reserve(want)) return false;
    }
    std::memcpy(data() + used_, bytes, count);
    used_ += count;
    return true;
  }
  uint8_t* data() const { return static_cast<uint8_t*>(pmem_address(handle_)); }
  size_t used() const { return used_; }

 private:
  MemHandle handle_ = 0;
  size_t used_ = 0;
};

bool is_comparison(TokenCode code) { return code >= TOKEN_EQUAL && code <= TOKEN_NOT_EQUAL; }

class Parser {
 public:
  Parser(NodeId icon, const uint8_t* stream, int32_t length) : icon_(icon), stream_(stream), length_(length) {}

  ErrorCode compile(bool expression_only, MemHandle* out, int32_t* length);

  // ---- What the rules and ev_parse_arguments use -------------------------
  const StreamToken& token() const { return token_; }
  TokenCode code() const { return token_.code; }
  ErrorCode error() const { return error_; }
  void clear_error() { error_ = 0; }
  NodeId icon() const { return icon_; }

  // Sets the error; false, for rules to return.
  bool fail(ErrorCode error) {
    if (!error_) error_ = error;
    return false;
  }
  // The same with the stop moved back to an earlier token.
  bool fail_at(ErrorCode error, int32_t offset) {
    seek(offset);
    return fail(error);
  }
  void seek(int32_t offset) { read_at(offset); }

  void advance();
  bool match(TokenCode code) {
    if (token_.code != code) return false;
    advance();
    return true;
  }
  // The code of the token after the current one.
  TokenCode peek();

  // Appends an instruction; its index in *index. False with error 1 or 11.
  bool emit(uint16_t opcode, uint32_t operand, int32_t* index = nullptr);
  void patch(int32_t index, uint32_t operand) { ev_parse_put_u16(code_.data() + 4 * index + 2, operand); }
  uint16_t operand_of(int32_t index) const { return ev_parse_get_u16(code_.data() + 4 * index + 2); }
  // Appends an operand; its block offset in *offset. False with 1 or 11.
  bool add_operand(const void* bytes, size_t count, uint32_t* offset);
  bool emit_with_operand(uint16_t opcode, const void* bytes, size_t count) {
    uint32_t offset = 0;
    return add_operand(bytes, count, &offset) && emit(opcode, offset);
  }

  bool assignment();
  bool skip_to_close();

 private:
  void read_at(int32_t offset);

  bool nested(bool (Parser::*rule)());
  bool logical();
  bool comparison();
  bool concat();
  bool additive();
  bool multiplicative();
  bool power();
  bool unary();
  bool primary();
  bool literal();
  bool call();
  bool test();
  // The right operand of a binary operator at op_offset: error 19 there
  // becomes 14 at the operator.
  bool right_operand(bool (Parser::*rule)(), int32_t op_offset);

  bool statement_list(bool* empty);
  bool statement();
  bool if_statement();
  bool else_part(int32_t jump_to_else);
  bool repeat_statement();
  bool loop_body(int32_t back_target, int32_t exit_head);
  // After a non-empty statement list in a block form: its closing line break.
  bool list_line_break(bool empty);

  NodeId icon_;
  const uint8_t* stream_;
  int32_t length_;
  StreamToken token_{};
  ErrorCode error_ = 0;
  Buffer code_;
  Buffer operands_;
  int32_t count_ = 0;
  int32_t continue_target_ = -1;  // innermost loop's, -1 outside loops
  int32_t exit_chain_ = -1;       // head of the innermost loop's exit jumps
  int32_t depth_ = 0;
};

// ---- Tokens -----------------------------------------------------------------

void Parser::read_at(int32_t offset) {
  for (;;) {
    if (!ev_scana_read_token(stream_, length_, offset, &token_)) {
      token_ = StreamToken{kEvParseBadToken, offset, 0, stream_, 0};
      return;
    }
    if (token_.code != TOKEN_FILLER) return;
    offset += token_.size;
  }
}

void Parser::advance() {
  if (token_.code == TOKEN_END || token_.code == kEvParseBadToken) return;
  bool line_break = token_.code == TOKEN_LINE_BREAK;
  read_at(token_.offset + token_.size);
  // Blank lines are allowed wherever a line break is.
  while (line_break && token_.code == TOKEN_LINE_BREAK) read_at(token_.offset + token_.size);
}

TokenCode Parser::peek() {
  StreamToken saved = token_;
  advance();
  TokenCode next = token_.code;
  token_ = saved;
  return next;
}

// ---- Output -----------------------------------------------------------------

bool Parser::emit(uint16_t opcode, uint32_t operand, int32_t* index) {
  if (count_ >= EV_INSTRUCTION_COUNT_LIMIT) return fail(kTooLong);
  uint8_t bytes[EV_INSTRUCTION_SIZE];
  ev_parse_put_u16(bytes, opcode);
  ev_parse_put_u16(bytes + 2, operand);
  if (!code_.append(bytes, sizeof bytes)) return fail(kEvParseOutOfMemory);
  if (index) *index = count_;
  ++count_;
  return true;
}

bool Parser::add_operand(const void* bytes, size_t count, uint32_t* offset) {
  size_t at = EV_BLOCK_HEADER_SIZE + operands_.used();
  if (at >= static_cast<size_t>(EV_OPERAND_OFFSET_LIMIT)) return fail(kTooLong);
  if (!operands_.append(bytes, count)) return fail(kEvParseOutOfMemory);
  *offset = static_cast<uint32_t>(at);
  return true;
}

// ---- Expressions ------------------------------------------------------------

bool Parser::nested(bool (Parser::*rule)()) {
  if (depth_ >= kNestingLimit) return fail(kTooComplex);
  ++depth_;
  bool ok = (this->*rule)();
  --depth_;
  return ok;
}

bool Parser::right_operand(bool (Parser::*rule)(), int32_t op_offset) {
  if ((this->*rule)()) return true;
  if (error_ == kExpectedExpression) {
    error_ = 0;
    fail_at(kOperandMissing, op_offset);
  }
  return false;
}

bool Parser::assignment() {
  if (code() != TOKEN_VARIABLE || peek() != TOKEN_ASSIGN) return nested(&Parser::logical);
  if (depth_ >= kNestingLimit) return fail(kTooComplex);
  uint32_t target = 0;
  if (!add_operand(token_.payload, 4, &target)) return false;
  advance();
  advance();
  ++depth_;
  bool ok = assignment();
  --depth_;
  return ok && emit(EV_OP_ASSIGN, target);
}

bool Parser::logical() {
  if (!comparison()) return false;
  while (code() == TOKEN_AND || code() == TOKEN_OR) {
    int32_t op_offset = token_.offset;
    int32_t jump = 0;
    if (!emit(code() == TOKEN_AND ? EV_OP_AND_STEP : EV_OP_OR_STEP, 0, &jump)) return false;
    advance();
    if (!right_operand(&Parser::comparison, op_offset)) return false;
    patch(jump, static_cast<uint32_t>(count_));
  }
  return true;
}

// A op1 B emits 13 op1 and keeps A; each further step "& op2 C" (or "|")
// is a jump over the next comparison of the same A, and a final 15 drops
// A. So x > 1 & < 5 reads x once.
bool Parser::comparison() {
  if (!concat()) return false;
  if (!is_comparison(code())) return true;
  TokenCode op = code();
  int32_t op_offset = token_.offset;
  advance();
  if (!right_operand(&Parser::concat, op_offset) || !emit(EV_OP_COMPARE, op)) return false;
  // "& y" with no comparison operator after it is the logical level's.
  while ((code() == TOKEN_AND || code() == TOKEN_OR) && is_comparison(peek())) {
    int32_t jump = 0;
    if (!emit(code() == TOKEN_AND ? EV_OP_AND_STEP : EV_OP_OR_STEP, 0, &jump)) return false;
    advance();
    op = code();
    op_offset = token_.offset;
    advance();
    if (!right_operand(&Parser::concat, op_offset) || !emit(EV_OP_COMPARE, op)) return false;
    patch(jump, static_cast<uint32_t>(count_));
  }
  return emit(EV_OP_DROP_KEPT, 0);
}

bool Parser::concat() {
  if (!additive()) return false;
  while (code() == TOKEN_CONCAT) {
    int32_t op_offset = token_.offset;
    advance();
    if (!right_operand(&Parser::additive, op_offset) || !emit(EV_OP_BINARY, TOKEN_CONCAT)) return false;
  }
  return true;
}

bool Parser::additive() {
  if (!multiplicative()) return false;
  while (code() == TOKEN_PLUS || code() == TOKEN_MINUS) {
    TokenCode op = code();
    int32_t op_offset = token_.offset;
    advance();
    if (!right_operand(&Parser::multiplicative, op_offset) || !emit(EV_OP_BINARY, op)) return false;
  }
  return true;
}

bool Parser::multiplicative() {
  if (!power()) return false;
  while (code() == TOKEN_MULTIPLY || code() == TOKEN_DIVIDE) {
    TokenCode op = code();
    int32_t op_offset = token_.offset;
    advance();
    if (!right_operand(&Parser::power, op_offset) || !emit(EV_OP_BINARY, op)) return false;
  }
  return true;
}

bool Parser::power() {
  if (!unary()) return false;
  while (code() == TOKEN_POWER) {
    int32_t op_offset = token_.offset;
    advance();
    if (!right_operand(&Parser::unary, op_offset) || !emit(EV_OP_BINARY, TOKEN_POWER)) return false;
  }
  return true;
}

// One operator at most; it applies after the primary (after the call for a
// function), so -2 ** 2 is (-2) ** 2.
bool Parser::unary() {
  TokenCode op = code();
  if (op != TOKEN_PLUS && op != TOKEN_MINUS && op != TOKEN_NOT) return primary();
  advance();
  return primary() && emit(EV_OP_UNARY, op);
}

bool Parser::literal() {
  const char* text = reinterpret_cast<const char*>(token_.payload);
  size_t length = static_cast<size_t>(token_.payload_length);
  bool ok = false;
  bool real = code() == TOKEN_REAL;
  if (code() == TOKEN_INTEGER) {
    if (length == 0) return fail(kSyntaxError);
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return fail(kSyntaxError);
      if (value <= INT32_MAX) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // Digits beyond 32 bits (the scanner makes those real already) are
    // read as a real rather than wrapped.
    real = value > INT32_MAX;
    if (!real) {
      uint8_t bytes[4];
      uint32_t word = static_cast<uint32_t>(value);
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
      ok = emit_with_operand(EV_OP_PUSH_INTEGER, bytes, sizeof bytes);
    }
  }
  if (real) {
    double value = evstub_text_to_real(std::string(text, length).c_str());
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    ok = emit_with_operand(EV_OP_PUSH_REAL, bytes, sizeof bytes);
  } else if (code() == TOKEN_STRING) {
    std::string bytes(text, length);
    ok = emit_with_operand(EV_OP_PUSH_STRING, bytes.c_str(), length + 1);
  }
  if (ok) advance();
  return ok;
}

bool Parser::primary() {
  switch (code()) {
    case TOKEN_INTEGER:
    case TOKEN_REAL:
    case TOKEN_STRING: return literal();
    case TOKEN_TRUE: advance(); return emit(EV_OP_PUSH_TRUE, 1);
    case TOKEN_FALSE: advance(); return emit(EV_OP_PUSH_FALSE, 0);
    case TOKEN_ON: advance(); return emit(EV_OP_PUSH_ON, 1);
    case TOKEN_OFF: advance(); return emit(EV_OP_PUSH_OFF, 0);
    case TOKEN_VARIABLE:
      if (!emit_with_operand(EV_OP_PUSH_VARIABLE, token_.payload, 4)) return false;
      advance();
      return true;
    case TOKEN_OPEN:
      advance();
      if (!assignment()) return false;
      return match(TOKEN_CLOSE) || fail(kMissingClose);
    case TOKEN_FUNCTION: return call();
    case TOKEN_TEST: return test();
    default: return fail(kExpectedExpression);
  }
}

// Test(cond, a[, b]): cond, 18 Lfalse, a, 19 Lend, Lfalse: b or 5 0, Lend:.
bool Parser::test() {
  int32_t test_offset = token_.offset;
  advance();
  if (!match(TOKEN_OPEN)) return fail_at(kMissingOpen, test_offset);
  if (!assignment()) return false;
  if (!match(TOKEN_LIST_SEPARATOR)) return fail(kTestArguments);
  int32_t to_false = 0, to_end = 0;
  if (!emit(EV_OP_JUMP_IF_FALSE, 0, &to_false) || !assignment() || !emit(EV_OP_JUMP, 0, &to_end)) return false;
  patch(to_false, static_cast<uint32_t>(count_));
  if (match(TOKEN_LIST_SEPARATOR)) {
    if (!assignment()) return false;
  } else if (!emit(EV_OP_PUSH_FALSE, 0)) {
    return false;
  }
  patch(to_end, static_cast<uint32_t>(count_));
  return match(TOKEN_CLOSE) || fail(kMissingClose);
}

// Skips the surplus arguments of a call up to its closing parenthesis
// (nested ones counted), which stays current.
bool Parser::skip_to_close() {
  int32_t depth = 0;
  for (;;) {
    switch (code()) {
      case TOKEN_END:
      case TOKEN_LINE_BREAK:
      case kEvParseBadToken: return fail(kMissingClose);
      case TOKEN_OPEN: ++depth; break;
      case TOKEN_CLOSE:
        if (depth == 0) return true;
        --depth;
        break;
      default: break;
    }
    advance();
  }
}

// Whether the library file of a user function can be found.
bool library_located(int32_t world, FunctionId id) {
  FileSpecList* list = ucode_get_function_dll(world, id);
  if (!list) return false;
  SpecRoot* spec = ucode_resolve_dll_spec(world, id, list);
  fspglue_free_spec_list(list);
  if (!spec) return false;
  bool found = fs_file_exists(spec) == 1;
  fspglue_free_spec(spec);
  return found;
}

// The argument list of a call, the "(" already read: checks each argument
// against the function's signature, pushes them, and emits the call.
bool ev_parse_arguments(Parser& p, FunctionId id, int32_t required) {
  int32_t world = ndworld_node_world(p.icon());
  bool system = ucode_get_function_class(id) == 2;
  int32_t count = 0;
  for (int32_t i = 0;; ++i) {
    int32_t kind = system ? ev_sfunc_argument_kind(id, i) : ucode_argument_kind(world, id, i);
    if (kind < 0) {
      if (p.code() == TOKEN_CLOSE) break;
      if (p.code() == TOKEN_LINE_BREAK || p.code() == TOKEN_END || p.code() == kEvParseBadToken)
        p.fail(kMissingClose);
      else
        p.fail(kTooManyArguments);
      break;
    }
    if (i > 0 && !p.match(TOKEN_LIST_SEPARATOR)) break;
    if (kind == SFUNC_KIND_VARIABLE) {
      if (p.code() != TOKEN_VARIABLE) {
        if (i >= required) break;
        p.fail(kNotAVariable);
        break;
      }
      if (!p.emit_with_operand(EV_OP_PUSH_REFERENCE, p.token().payload, 4)) return false;
      p.advance();
      ++count;
      continue;
    }
    if (p.code() == TOKEN_LIST_SEPARATOR) {  // an empty argument
      if (!p.emit(EV_OP_PUSH_FALSE, 0)) return false;
      ++count;
      continue;
    }
    int32_t start = p.token().offset;
    if (!p.assignment()) {
      // Nothing there: the list ends (so f() is an empty list). An
      // expression that began and broke off keeps its error.
      if (p.error() == kExpectedExpression && p.token().offset == start) {
        p.clear_error();
        break;
      }
      return false;
    }
    ++count;
  }
  if (!p.error() && count < required) p.fail(kNotEnoughArguments);
  if (p.error() == kNotEnoughArguments || p.error() == kTooManyArguments) {
    bool lenient = (g_options & EV_PARSE_LENIENT_CALLS) != 0 || (!system && library_located(world, id));
    if (!lenient) return false;
    ErrorCode error = p.error();
    p.clear_error();
    if (error == kNotEnoughArguments) {
      for (; count < required; ++count)
        if (!p.emit(EV_OP_PUSH_FALSE, 0)) return false;
    } else if (!p.skip_to_close()) {
      return false;
    }
  }
  if (p.error()) return false;
  if (!p.match(TOKEN_CLOSE)) return p.fail(kMissingClose);
  // The arguments are all on the evaluator's stack at once; a call that
  // cannot fit there could never run.
  if (count > EVAL_STACK_SIZE) return p.fail(kTooComplex);
  uint8_t operand[4];
  ev_parse_put_u16(operand, static_cast<uint32_t>(count));
  ev_parse_put_u16(operand + 2, static_cast<uint16_t>(id));
  return p.emit_with_operand(EV_OP_CALL, operand, sizeof operand);
}

bool Parser::call() {
  int32_t function_offset = token_.offset;
  FunctionId id = static_cast<FunctionId>(ev_parse_get_u16(token_.payload));
  advance();
  if (!match(TOKEN_OPEN)) return fail_at(kMissingOpen, function_offset);
  int32_t required = 0;
  switch (ucode_get_function_class(id)) {
    case 2:
      if (ev_sfunc_usage(id) == SFUNC_USAGE_CALC_ONLY && !(g_options & EV_PARSE_CALC_FUNCTIONS))
        return fail_at(kCalcOnly, function_offset);
      required = ev_sfunc_required_count(id);
      break;
    case 1:
      if (ucode_required_count(ndworld_node_world(icon_), id, &required) != 0)
        return fail_at(kEvParseNoDeclaration, function_offset);
      break;
    default: return fail_at(kEvParseNoDeclaration, function_offset);
  }
  if (depth_ >= kNestingLimit) return fail(kTooComplex);
  ++depth_;
  bool ok = ev_parse_arguments(*this, id, required);
  --depth_;
  return ok;
}

// ---- Statements -------------------------------------------------------------

bool is_list_end(TokenCode code) {
  return code == TOKEN_END || code == TOKEN_ELSE || code == TOKEN_END_WORD || code == kEvParseBadToken;
}

// Statements separated by line breaks. The list stops before a line break
// that is followed by else, end or the end of the text (the block forms
// need that line break themselves), and before anything but a line break
// after a statement.
bool Parser::statement_list(bool* empty) {
  *empty = true;
  match(TOKEN_LINE_BREAK);
  if (is_list_end(code())) return true;
  for (;;) {
    if (!statement()) return false;
    *empty = false;
    if (code() != TOKEN_LINE_BREAK || is_list_end(peek())) return true;
    advance();
  }
}

bool Parser::list_line_break(bool empty) {
  if (empty || match(TOKEN_LINE_BREAK)) return true;
  return fail(code() == TOKEN_END ? kExpectedEnd : kSyntaxError);
}

bool Parser::statement() {
  if (depth_ >= kNestingLimit) return fail(kTooComplex);
  ++depth_;
  bool ok = false;
  switch (code()) {
    case TOKEN_VARIABLE: {
      if (peek() != TOKEN_ASSIGN) {
        ok = fail(kSyntaxError);
        break;
      }
      uint32_t target = 0;
      if (!add_operand(token_.payload, 4, &target)) break;
      advance();
      advance();
      ok = assignment() && emit(EV_OP_ASSIGN, target) && emit(EV_OP_POP, 0);
      break;
    }
    case TOKEN_FUNCTION: ok = call() && emit(EV_OP_POP, 0); break;
    case TOKEN_TEST: ok = test() && emit(EV_OP_POP, 0); break;
    case TOKEN_IF: ok = if_statement(); break;
    case TOKEN_REPEAT: ok = repeat_statement(); break;
    case TOKEN_EXIT: {
      int32_t exit_offset = token_.offset;
      advance();
      if (code() != TOKEN_REPEAT) {
        ok = emit(EV_OP_END, 0);
        break;
      }
      if (exit_chain_ < 0) {
        ok = fail_at(kOutsideLoop, exit_offset);
        break;
      }
      advance();
      // The new jump joins the chain behind its head.
      int32_t jump = 0;
      ok = emit(EV_OP_JUMP, operand_of(exit_chain_), &jump);
      if (ok) patch(exit_chain_, static_cast<uint32_t>(jump));
      break;
    }
    case TOKEN_NEXT: {
      int32_t next_offset = token_.offset;
      advance();
      if (code() != TOKEN_REPEAT) {
        ok = fail(kSyntaxError);
        break;
      }
      if (continue_target_ < 0) {
        ok = fail_at(kOutsideLoop, next_offset);
        break;
      }
      advance();
      ok = emit(EV_OP_JUMP, static_cast<uint32_t>(continue_target_));
      break;
    }
    default: ok = fail(kEvParseExpectedStatement); break;
  }
  --depth_;
  return ok;
}

// if c then s [else ...] on one line, or the block form with its list on
// the following lines: cond, 18 Lelse, then-part, [19 Lend, Lelse:
// else-part], Lend.
bool Parser::if_statement() {
  advance();
  if (!assignment()) return false;
  if (!match(TOKEN_THEN)) return fail(kExpectedThen);
  int32_t to_else = 0;
  if (!emit(EV_OP_JUMP_IF_FALSE, 0, &to_else)) return false;
  if (match(TOKEN_LINE_BREAK)) {
    bool empty = true;
    if (!statement_list(&empty) || !list_line_break(empty)) return false;
    if (code() == TOKEN_ELSE) return else_part(to_else);
    if (!match(TOKEN_END_WORD)) return fail(kExpectedEnd);
    if (!match(TOKEN_IF)) return fail(kExpectedIf);
  } else {
    if (!statement()) return false;
    if (code() == TOKEN_LINE_BREAK && peek() == TOKEN_ELSE) advance();
    if (code() == TOKEN_ELSE) return else_part(to_else);
  }
  patch(to_else, static_cast<uint32_t>(count_));
  return true;
}

// else s, or else and a list on the following lines closed by end if.
bool Parser::else_part(int32_t jump_to_else) {
  advance();
  int32_t to_end = 0;
  if (!emit(EV_OP_JUMP, 0, &to_end)) return false;
  patch(jump_to_else, static_cast<uint32_t>(count_));
  if (match(TOKEN_LINE_BREAK)) {
    bool empty = true;
    if (!statement_list(&empty) || !list_line_break(empty)) return false;
    if (!match(TOKEN_END_WORD)) return fail(kExpectedEnd);
    if (!match(TOKEN_IF)) return fail(kExpectedIf);
  } else if (!statement()) {
    return false;
  }
  patch(to_end, static_cast<uint32_t>(count_));
  return true;
}

// repeat while c:  Ltop: c, 18 exit, body, 19 Ltop, exit:
// repeat with v := first [down] to last:
//   first, 19 Lset, Lnext: 8 v, 3 1, 12 + (-), Lset: 10 v, last,
//   13 <= (>=), 15, 18 exit, body, 19 Lnext, exit:
bool Parser::repeat_statement() {
  advance();
  if (match(TOKEN_WHILE)) {
    int32_t top = count_;
    int32_t head = 0;
    if (!assignment() || !emit(EV_OP_JUMP_IF_FALSE, kChainEnd, &head)) return false;
    if (!match(TOKEN_LINE_BREAK)) return fail(kExpectedNewLine);
    return loop_body(top, head);
  }
  if (!match(TOKEN_WITH)) return fail(kExpectedWhileOrWith);
  if (code() != TOKEN_VARIABLE) return fail(kBadRepeatWith);
  // One operand for each instruction that names the variable, so that an
  // id remapping walk meets each once.
  uint32_t fetch = 0, store = 0;
  if (!add_operand(token_.payload, 4, &fetch) || !add_operand(token_.payload, 4, &store)) return false;
  advance();
  if (!match(TOKEN_ASSIGN)) return fail(kBadRepeatWith);
  if (!assignment()) return false;
  bool down = match(TOKEN_DOWN);
  if (!match(TOKEN_TO)) return fail(kBadRepeatWith);
  int32_t to_set = 0, head = 0;
  if (!emit(EV_OP_JUMP, 0, &to_set)) return false;
  int32_t next = count_;
  if (!emit(EV_OP_PUSH_VARIABLE, fetch) || !emit(EV_OP_PUSH_TRUE, 1) ||
      !emit(EV_OP_BINARY, down ? TOKEN_MINUS : TOKEN_PLUS))
    return false;
  patch(to_set, static_cast<uint32_t>(count_));
  if (!emit(EV_OP_ASSIGN, store) || !assignment() ||
      !emit(EV_OP_COMPARE, down ? TOKEN_GREATER_EQUAL : TOKEN_LESS_EQUAL) || !emit(EV_OP_DROP_KEPT, 0) ||
      !emit(EV_OP_JUMP_IF_FALSE, kChainEnd, &head))
    return false;
  if (!match(TOKEN_LINE_BREAK)) return fail(kExpectedNewLine);
  return loop_body(next, head);
}

// The body of a loop, its end repeat, the back jump, and the exit chain
// pointed past the back jump. The enclosing loop's targets are restored.
bool Parser::loop_body(int32_t back_target, int32_t exit_head) {
  int32_t saved_continue = continue_target_, saved_chain = exit_chain_;
  continue_target_ = back_target;
  exit_chain_ = exit_head;
  bool empty = true;
  bool ok = statement_list(&empty) && list_line_break(empty) && (match(TOKEN_END_WORD) || fail(kExpectedEnd)) &&
            (match(TOKEN_REPEAT) || fail(kExpectedRepeat)) && emit(EV_OP_JUMP, static_cast<uint32_t>(back_target));
  continue_target_ = saved_continue;
  exit_chain_ = saved_chain;
  if (!ok) return false;
  // Every jump on the chain leaves the loop; the chain has at most one link
  // per instruction, so the walk ends.
  for (int32_t jump = exit_head, steps = 0; jump != kChainEnd && steps <= count_; ++steps) {
    int32_t next = operand_of(jump);
    patch(jump, static_cast<uint32_t>(count_));
    jump = next;
  }
  return true;
}

// ---- The whole compile ------------------------------------------------------

ErrorCode Parser::compile(bool expression_only, MemHandle* out, int32_t* length) {
  // Initial room; both grow as needed.
  if (!operands_.reserve(static_cast<size_t>(length_) + 1024) || !code_.reserve(static_cast<size_t>(length_) + 400)) {
    *length = 0;
    return kEvParseOutOfMemory;
  }
  read_at(0);
  bool ok;
  if (expression_only) {
    ok = code() == TOKEN_END || assignment();
  } else {
    bool empty = true;
    ok = statement_list(&empty);
    if (ok) match(TOKEN_LINE_BREAK);
  }
  if (ok && code() != TOKEN_END) ok = fail(kSyntaxError);
  if (ok) ok = emit(EV_OP_END, 0);
  if (!ok) {
    *length = token_.offset;
    return error_ ? error_ : kSyntaxError;
  }
  // N covers the header and the operands; the area is padded to 4N.
  int32_t units = static_cast<int32_t>((EV_BLOCK_HEADER_SIZE + operands_.used() + 3) / 4);
  int32_t token_offset = 4 * units + EV_INSTRUCTION_SIZE * count_;
  int32_t copy = token_.offset + 1;  // the stream through its end token
  int32_t total = token_offset + copy;
  if (total > EV_BLOCK_SIZE_LIMIT) {
    *length = 0;
    return kTooLong;
  }
  MemHandle block = pmem_alloc(static_cast<size_t>(total), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) {
    *length = 0;
    return kEvParseOutOfMemory;
  }
  uint8_t* data = static_cast<uint8_t*>(pmem_address(block));
  ev_parse_put_u16(data + EV_BLOCK_TOTAL_SIZE_AT, static_cast<uint32_t>(total));
  ev_parse_put_u16(data + EV_BLOCK_UNITS_AT, static_cast<uint32_t>(units));
  ev_parse_put_u16(data + EV_BLOCK_TOKEN_OFFSET_AT, static_cast<uint32_t>(token_offset));
  if (operands_.used()) std::memcpy(data + EV_BLOCK_HEADER_SIZE, operands_.data(), operands_.used());
  std::memcpy(data + 4 * units, code_.data(), code_.used());
  std::memcpy(data + token_offset, stream_, static_cast<size_t>(copy));
  *out = block;
  *length = total;
  return 0;
}

}  // namespace

ErrorCode ev_parse_compile(NodeId icon, MemHandle stream, MemHandle* out, int32_t* length, int32_t expression_only) {
  *out = 0;
  int32_t stream_length = *length;
  if (!stream || stream_length < 1 || pmem_size(stream) < static_cast<size_t>(stream_length)) {
    *length = 0;
    return kSyntaxError;
  }
  // The token copy alone would pass the 16-bit size.
  if (stream_length + kBlockOverhead > EV_BLOCK_SIZE_LIMIT) {
    *length = 0;
    return kTooLong;
  }
  PmemLock lock(stream);
  Parser parser(icon, lock.data(), stream_length);
  return parser.compile(expression_only != 0, out, length);
}

uint32_t ev_parse_set_options(uint32_t options) {
  uint32_t previous = g_options;
  g_options = options;
  return previous;
}
