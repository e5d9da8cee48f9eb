// The evaluator on compiled blocks assembled here instruction by
// instruction: arithmetic and its types, comparisons and range chains,
// concatenation and its limit, the shared stack's limits, assignments and
// their prohibition (nested too), conditions, stops from handlers, from
// Ctrl+Break and from a pause or a new presentation window, damaged blocks
// of every kind, and the id walks and remapping.
#include "script/evalrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "core/message.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pintl.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "script/ev_sfunc.h"
#include "script/sysvar.h"
#include "script/var.h"

namespace {

using EvalrunBytes = std::vector<uint8_t>;

// Opcodes.
enum : uint16_t {
  END = 0, REAL = 1, STR = 2, TRUE_ = 3, ON = 4, FALSE_ = 5, OFF = 6, INT = 7, VAR = 8, REF = 9, SET = 10,
  UNARY = 11, BINARY = 12, CMP = 13, CALL = 14, DROP_BELOW = 15, AND = 16, OR = 17, IF_FALSE = 18, JUMP = 19,
  DROP = 20,
};

// Assembles a compiled block: operands from byte 6, the instructions, and a
// token copy (given without its final 0, which is added) unless cut off.
struct Asm {
  EvalrunBytes operands;
  std::vector<std::pair<uint16_t, uint16_t>> code;
  EvalrunBytes tokens;
  bool cut = false;

  uint16_t operand(const void* bytes, size_t size) {
    uint16_t at = static_cast<uint16_t>(6 + operands.size());
    const auto* p = static_cast<const uint8_t*>(bytes);
    operands.insert(operands.end(), p, p + size);
    return at;
  }
  uint16_t real(double x) { return operand(&x, 8); }
  uint16_t str(const char* s) { return operand(s, std::strlen(s) + 1); }
  uint16_t integer(int32_t n) { return operand(&n, 4); }
  uint16_t var(int16_t icon, int16_t id) {
    int16_t ref[2] = {icon, id};
    return operand(ref, 4);
  }
  uint16_t call(int16_t count, int16_t id) {
    int16_t c[2] = {count, id};
    return operand(c, 4);
  }
  Asm& op(uint16_t opcode, uint16_t arg = 0) {
    code.emplace_back(opcode, arg);
    return *this;
  }
  Asm& push(int32_t n) { return op(INT, integer(n)); }
  Asm& push_real(double x) { return op(REAL, real(x)); }
  Asm& push_str(const char* s) { return op(STR, str(s)); }

  EvalrunBytes bytes() const {
    EvalrunBytes out(6);
    out.insert(out.end(), operands.begin(), operands.end());
    while (out.size() % 4) out.push_back(0);
    uint16_t n = static_cast<uint16_t>(out.size() / 4);
    for (auto [o, a] : code) {
      out.insert(out.end(), {static_cast<uint8_t>(o), static_cast<uint8_t>(o >> 8), static_cast<uint8_t>(a),
                             static_cast<uint8_t>(a >> 8)});
    }
    uint16_t token_offset = cut ? 0 : static_cast<uint16_t>(out.size());
    if (!cut) {
      out.insert(out.end(), tokens.begin(), tokens.end());
      out.push_back(0);
    }
    uint16_t total = static_cast<uint16_t>(out.size());
    out[0] = static_cast<uint8_t>(total);
    out[1] = static_cast<uint8_t>(total >> 8);
    out[2] = static_cast<uint8_t>(n);
    out[3] = static_cast<uint8_t>(n >> 8);
    out[4] = static_cast<uint8_t>(token_offset);
    out[5] = static_cast<uint8_t>(token_offset >> 8);
    return out;
  }
};

MemHandle block_of(const EvalrunBytes& bytes) {
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  if (!bytes.empty()) std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  return block;
}

using calctest::show;

constexpr FunctionId kBeep = 31051;  // no arguments, an integer result: a handler to replace

// What the replaced handler does.
MemHandle g_nested = 0;       // a block to evaluate nested
int32_t g_nested_allow = 1;   // its assignments flag
int32_t g_nested_error = 0;   // what the nested evaluation answered
NodeId g_nested_icon = 0;     // the context icon inside the handler
int32_t g_handler_error = 0;  // an error word the handler sets
int g_handler_effect = 0;     // 1 pause, 2 resume, 3 another window
WindowId g_window = 0;

WindowId window_hook() { return g_window; }

int32_t handler(int32_t, ScriptValue*) {
  g_nested_icon = eval_get_context_icon();
  if (g_nested) {
    ScriptValue v;
    g_nested_error = eval_evaluate(g_nested_icon, g_nested, &v, g_nested_allow);
    eval_free_value(&v);
  }
  if (g_handler_error) eval_set_error(g_handler_error);
  switch (g_handler_effect) {
    case 1: ex_set_running(0); break;
    case 2: ex_set_running(1); break;
    case 3: g_window = 77; break;
    default: break;
  }
  return 40;
}

class EvalRunTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    icon_ = node_create(1, NODE_CALC, "Loop", 0);
    ASSERT_EQ(node_link_at(icon_, ndworld_node(1, NODE_ROOT), 2, 1), 1);
    x_ = var_define_variable(0, nullptr, 1, "x");
    y_ = var_define_variable(0, nullptr, 1, "y");
    pintl_reset();
    SysFuncHandler h;
    h.integer = handler;
    saved_ = ev_sfunc_replace_handler(kBeep, h);
    g_nested = 0;
    g_nested_allow = 1;
    g_nested_error = 0;
    g_handler_error = 0;
    g_handler_effect = 0;
    g_window = 0;
    sim_set_window_hook(window_hook);
    // The run's records (long texts of variables among them) go with it;
    // the system variables' name hash, which a reset looks in, stays.
    sysvar_lookup_name("SearchPath");
    live_ = pmem_live_blocks();
    ASSERT_EQ(ex_create_records(nullptr), 0);  // a run that pausing and resuming act on
  }
  void TearDown() override {
    EXPECT_EQ(eval_stack_depth(), 0) << "the stack is empty between evaluations";
    exvar_forget_values(1, 0);
    ex_stop_run();
    EXPECT_EQ(pmem_live_blocks(), live_) << "a block leaked";
    ev_sfunc_replace_handler(kBeep, saved_);
    sim_set_window_hook(nullptr);
    exkernel_set_frozen(0);
    pinput_release_all();
    var_drop_hash(1);
    ndworld_close_file(1);
    WorldTest::TearDown();
  }

  // Evaluates the assembled block; the value as text, or "error N".
  std::string eval(const Asm& a, int32_t allow = 1) { return eval_bytes(a.bytes(), allow); }
  std::string eval_bytes(const EvalrunBytes& bytes, int32_t allow = 1) {
    MemHandle block = block_of(bytes);
    ScriptValue v;
    ErrorCode error = eval_evaluate(icon_, block, &v, allow);
    std::string text = error ? "error " + std::to_string(error) : show(v);
    eval_free_value(&v);
    pmem_free(block);
    return text;
  }
  std::string variable(VarId id) {
    ScriptValue v;
    exvar_get_variable_value(icon_, id, 0, &v);
    std::string text = show(v);
    eval_free_value(&v);
    return text;
  }
  void set_variable(VarId id, const char* text) {
    ScriptValue v;
    eval_make_string(&v, text);
    ASSERT_EQ(exvar_set_variable_value(icon_, id, 0, &v), 0);
    eval_free_value(&v);
  }

  NodeId icon_ = 0;
  VarId x_ = 0, y_ = 0;
  SysFuncHandler saved_{};
  size_t live_ = 0;
};

// L op R as a block.
Asm binary(const std::function<void(Asm&)>& left, uint16_t op, const std::function<void(Asm&)>& right,
           uint16_t opcode = BINARY) {
  Asm a;
  left(a);
  right(a);
  a.op(opcode, op).op(END);
  return a;
}
auto EVALRUN_I(int32_t n) {
  return [n](Asm& a) { a.push(n); };
}
auto EVALRUN_R(double x) {
  return [x](Asm& a) { a.push_real(x); };
}
auto EVALRUN_S(const char* s) {
  return [s](Asm& a) { a.push_str(s); };
}
auto NEG(int32_t n) {
  return [n](Asm& a) { a.push(n).op(UNARY, TOKEN_MINUS); };
}

TEST_F(EvalRunTest, ArithmeticKeepsIntegersAndMakesRealsWhereItMust) {
  struct Case {
    const char* name;
    Asm block;
    const char* value;
  } cases[] = {
      {"7*2", binary(EVALRUN_I(7), TOKEN_MULTIPLY, EVALRUN_I(2)), "i:14"},
      {"7/2", binary(EVALRUN_I(7), TOKEN_DIVIDE, EVALRUN_I(2)), "r:3.5"},
      {"8/2 is real", binary(EVALRUN_I(8), TOKEN_DIVIDE, EVALRUN_I(2)), "r:4"},
      {"1/0", binary(EVALRUN_I(1), TOKEN_DIVIDE, EVALRUN_I(0)), "r:+inf"},
      {"-1/0", binary(NEG(1), TOKEN_DIVIDE, EVALRUN_I(0)), "r:+inf"},
      {"-1/-0.0", binary(NEG(1), TOKEN_DIVIDE, EVALRUN_R(-0.0)), "r:+inf"},
      {"0/0", binary(EVALRUN_I(0), TOKEN_DIVIDE, EVALRUN_I(0)), "r:+inf"},
      {"2147483647+1", binary(EVALRUN_I(2147483647), TOKEN_PLUS, EVALRUN_I(1)), "i:-2147483648"},
      {"-2147483648-1", binary(EVALRUN_I(INT32_MIN), TOKEN_MINUS, EVALRUN_I(1)), "i:2147483647"},
      {"65536*65536", binary(EVALRUN_I(65536), TOKEN_MULTIPLY, EVALRUN_I(65536)), "i:0"},
      {"-(-2147483648)", binary(EVALRUN_I(0), TOKEN_PLUS, NEG(INT32_MIN)), "i:-2147483648"},
      {"2**10", binary(EVALRUN_I(2), TOKEN_POWER, EVALRUN_I(10)), "r:1024"},
      {"(-8)**(1/3) is the library's NaN", binary(NEG(8), TOKEN_POWER, EVALRUN_R(1.0 / 3)), "r:nan"},
      {"1.5+1", binary(EVALRUN_R(1.5), TOKEN_PLUS, EVALRUN_I(1)), "r:2.5"},
      {"\"3\"+4", binary(EVALRUN_S("3"), TOKEN_PLUS, EVALRUN_I(4)), "i:7"},
      {"\"2.5\"*2", binary(EVALRUN_S("2.5"), TOKEN_MULTIPLY, EVALRUN_I(2)), "r:5"},
      {"\"abc\"-1", binary(EVALRUN_S("abc"), TOKEN_MINUS, EVALRUN_I(1)), "i:-1"},
      {"1^2.5", binary(EVALRUN_I(1), TOKEN_CONCAT, EVALRUN_R(2.5)), "s:12.5"},
  };
  for (Case& c : cases) EXPECT_EQ(eval(c.block), c.value) << c.name;

  struct Unary {
    const char* name;
    std::function<void(Asm&)> operand;
    uint16_t op;
    const char* value;
  } unary[] = {
      {"-\"3\"", EVALRUN_S("3"), TOKEN_MINUS, "i:-3"},
      {"-2.5", EVALRUN_R(2.5), TOKEN_MINUS, "r:-2.5"},
      {"+\"3\" stays text", EVALRUN_S("3"), TOKEN_PLUS, "s:3"},
      {"~0", EVALRUN_I(0), TOKEN_NOT, "i:1"},
      {"~\"yes\"", EVALRUN_S("yes"), TOKEN_NOT, "i:0"},
      {"~-0.0", EVALRUN_R(-0.0), TOKEN_NOT, "i:1"},
  };
  for (Unary& u : unary) {
    Asm a;
    u.operand(a);
    a.op(UNARY, u.op).op(END);
    EXPECT_EQ(eval(a), u.value) << u.name;
  }
}

TEST_F(EvalRunTest, ComparisonsOfTextAndNumbers) {
  struct Case {
    const char* name;
    Asm block;
    const char* value;
  } cases[] = {
      {"\"10\"<\"9\" compares text", binary(EVALRUN_S("10"), TOKEN_LESS, EVALRUN_S("9"), CMP), "i:1"},
      {"10<\"9\" compares numbers", binary(EVALRUN_I(10), TOKEN_LESS, EVALRUN_S("9"), CMP), "i:0"},
      {"\"abc\"=\"ABC\"", binary(EVALRUN_S("abc"), TOKEN_EQUAL, EVALRUN_S("ABC"), CMP), "i:0"},
      {"\"abc\"=\"abc\"", binary(EVALRUN_S("abc"), TOKEN_EQUAL, EVALRUN_S("abc"), CMP), "i:1"},
      {"2147483647<-2147483647", binary(EVALRUN_I(2147483647), TOKEN_LESS, NEG(2147483647), CMP), "i:0"},
      {"1.5>1", binary(EVALRUN_R(1.5), TOKEN_GREATER, EVALRUN_I(1), CMP), "i:1"},
      {"2<=2.0", binary(EVALRUN_I(2), TOKEN_LESS_EQUAL, EVALRUN_R(2.0), CMP), "i:1"},
      {"3>=4", binary(EVALRUN_I(3), TOKEN_GREATER_EQUAL, EVALRUN_I(4), CMP), "i:0"},
      {"\"a\"<>\"b\"", binary(EVALRUN_S("a"), TOKEN_NOT_EQUAL, EVALRUN_S("b"), CMP), "i:1"},
  };
  for (Case& c : cases) {
    // The left operand stays below the result until opcode 15 removes it.
    c.block.code.insert(c.block.code.end() - 1, std::pair<uint16_t, uint16_t>(DROP_BELOW, 0));
    EXPECT_EQ(eval(c.block), c.value) << c.name;
  }
}

TEST_F(EvalRunTest, ARangeChainReadsItsLeftOperandOnce) {
  // x > 1 & < 5 as the compiler lays it out: A, 1, 13 >, 16 L, 5, 13 <, L: 15.
  ScriptValue v;
  using Cases = std::vector<std::pair<int32_t, const char*>>;
  for (auto [x, expected] : Cases{{3, "i:1"}, {0, "i:0"}, {9, "i:0"}, {5, "i:0"}}) {
    eval_make_integer(x, &v);
    exvar_set_variable_value(icon_, x_, 0, &v);
    Asm a;
    a.op(VAR, a.var(0, x_)).push(1).op(CMP, TOKEN_GREATER).op(AND, 6).push(5).op(CMP, TOKEN_LESS);
    a.op(DROP_BELOW).op(END);
    EXPECT_EQ(eval(a), expected) << "x = " << x;
  }
  // The or-step: x < 1 | > 4.
  for (auto [x, expected] : Cases{{0, "i:1"}, {9, "i:1"}, {2, "i:0"}}) {
    eval_make_integer(x, &v);
    exvar_set_variable_value(icon_, x_, 0, &v);
    Asm a;
    a.op(VAR, a.var(0, x_)).push(1).op(CMP, TOKEN_LESS).op(OR, 6).push(4).op(CMP, TOKEN_GREATER);
    a.op(DROP_BELOW).op(END);
    EXPECT_EQ(eval(a), expected) << "x = " << x;
  }
}

TEST_F(EvalRunTest, ConcatenationStaysInlineWhenItFitsAndStopsAt30000Characters) {
  // A short result is inline even when made of literals; a longer one gets a block.
  {
    Asm a = binary(EVALRUN_S("ab"), TOKEN_CONCAT, EVALRUN_S("cde"));
    MemHandle block = block_of(a.bytes());
    ScriptValue v;
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(+v.u.string.kind, EVAL_KIND_INLINE);
    EXPECT_EQ(+v.u.string.length, 6);
    EXPECT_EQ(show(v), "s:abcde");
    pmem_free(block);
  }
  EXPECT_EQ(eval(binary(EVALRUN_S("0123456789"), TOKEN_CONCAT, EVALRUN_S("abcdefghij"))), "s:0123456789abcdefghij");
  EXPECT_EQ(eval(binary(EVALRUN_S(""), TOKEN_CONCAT, EVALRUN_S(""))), "s:");

  // 20000 + 20000 characters (the left one a block of its own) give 30000.
  std::string digits;
  for (int i = 0; i < 20000; ++i) digits.push_back(static_cast<char>('0' + i % 10));
  set_variable(x_, digits.c_str());
  Asm a;
  a.op(VAR, a.var(0, x_)).op(VAR, a.var(0, x_)).op(BINARY, TOKEN_CONCAT).op(END);
  std::string text = eval(a);
  ASSERT_EQ(text.size(), 2u + 30000u);
  EXPECT_EQ(text.substr(2, 20000), digits);
  EXPECT_EQ(text.substr(20002), digits.substr(0, 10000));
  // A literal on the left takes the other path to the same limit.
  Asm b;
  b.push_str("abc").op(VAR, b.var(0, x_)).op(BINARY, TOKEN_CONCAT).op(VAR, b.var(0, x_));
  b.op(BINARY, TOKEN_CONCAT).op(END);
  text = eval(b);
  ASSERT_EQ(text.size(), 2u + 30000u);
  EXPECT_EQ(text.substr(2, 3), "abc");
}

TEST_F(EvalRunTest, TheStackHolds40AndNeverGivesUpTheCallersEntries) {
  // A caller's entry below the evaluation.
  ScriptValue* mine = eval_push();
  eval_make_string(mine, "the caller's own long text");
  Asm full;
  for (int i = 0; i < 40; ++i) full.push(i);
  full.op(END);
  EXPECT_EQ(eval(full), "error 10") << "39 entries are left above the caller's";
  EXPECT_EQ(eval_stack_depth(), 1);

  Asm underflow;
  underflow.push(1).op(DROP).op(DROP).op(END);
  EXPECT_EQ(eval(underflow), "error -4");
  Asm binary_underflow;
  binary_underflow.push(1).op(BINARY, TOKEN_PLUS).op(END);
  EXPECT_EQ(eval(binary_underflow), "error -4");
  Asm call_underflow;
  call_underflow.op(CALL, call_underflow.call(2, 31000)).op(END);
  EXPECT_EQ(eval(call_underflow), "error -4");

  ASSERT_EQ(eval_stack_depth(), 1);
  ScriptValue back;
  eval_pop(&back);
  EXPECT_EQ(show(back), "s:the caller's own long text");
  eval_free_value(&back);

  // 40 entries of its own fit an empty stack.
  Asm forty;
  for (int i = 0; i < 40; ++i) forty.push(i);
  for (int i = 0; i < 39; ++i) forty.op(BINARY, TOKEN_PLUS);
  forty.op(END);
  EXPECT_EQ(eval(forty), "i:780");
  // Popping an empty stack gives the cleared value; its top is an error.
  eval_pop(&back);
  EXPECT_EQ(show(back), "s:");
  eval_set_error(0);
  eval_top();
  EXPECT_EQ(eval_get_error(), EVAL_ERROR_UNDERFLOW);
  eval_set_error(0);
}

TEST_F(EvalRunTest, StatementsLeaveTheEmptyStringAndAssignmentsKeepTheirValue) {
  Asm statement;
  statement.push(3).op(SET, statement.var(0, x_)).op(DROP).op(END);
  EXPECT_EQ(eval(statement), "s:");
  EXPECT_EQ(variable(x_), "i:3");
  Asm expression;
  expression.push(4).op(SET, expression.var(0, y_)).op(SET, expression.var(0, x_)).op(END);
  EXPECT_EQ(eval(expression), "i:4");
  EXPECT_EQ(variable(x_), "i:4");
  EXPECT_EQ(variable(y_), "i:4");
  Asm empty;
  empty.op(END);
  EXPECT_EQ(eval(empty), "s:");
  // A literal result outlives its block.
  Asm literal;
  literal.push_str("a literal longer than eight").op(END);
  EXPECT_EQ(eval(literal), "s:a literal longer than eight");
  // A damaged block may leave more than one value: only the top is the
  // result, the rest is freed (the text below is a block of its own).
  set_variable(y_, "left behind, long enough for a block");
  Asm extra;
  extra.op(VAR, extra.var(0, y_)).push(1).push(2).op(END);
  EXPECT_EQ(eval(extra), "i:2");
}

TEST_F(EvalRunTest, AssignmentsForbiddenOutsideForbidNestedEvaluationsToo) {
  Asm assign;
  assign.push(9).op(SET, assign.var(0, x_)).op(END);
  EXPECT_EQ(eval(assign, 0), "error 12");
  EXPECT_EQ(variable(x_), "i:0") << "nothing was assigned";

  // The handler of a function evaluates a nested block that assigns.
  EvalrunBytes inner = assign.bytes();
  g_nested = block_of(inner);
  Asm outer;
  outer.push(100).op(CALL, outer.call(0, kBeep)).op(BINARY, TOKEN_PLUS).op(END);
  struct Case {
    int32_t outer_allow, inner_allow;
    int32_t inner_error;
    const char* x;
  } cases[] = {{1, 1, 0, "i:9"}, {0, 1, EVAL_ERROR_ASSIGNMENT, "i:0"}, {1, 0, EVAL_ERROR_ASSIGNMENT, "i:0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer_allow) + "/" + std::to_string(c.inner_allow));
    ASSERT_EQ(exvar_reset_all(), 0);
    g_nested_allow = c.inner_allow;
    g_nested_error = -99;
    EXPECT_EQ(eval(outer, c.outer_allow), "i:140") << "the inner error stays inside";
    EXPECT_EQ(g_nested_error, c.inner_error);
    EXPECT_EQ(g_nested_icon, icon_);
    EXPECT_EQ(variable(x_), c.x);
  }
  EXPECT_EQ(eval_get_context_icon(), 0u);
  pmem_free(g_nested);
  g_nested = 0;
}

TEST_F(EvalRunTest, ConditionsTakeTruthValues) {
  struct Case {
    const char* name;
    std::function<void(Asm&)> condition;
    const char* value;
  } cases[] = {
      {"-0.0 is false", EVALRUN_R(-0.0), "s:else"}, {"0.5 is true", EVALRUN_R(0.5), "s:then"},
      {"\"yes\" is true", EVALRUN_S("yes"), "s:then"}, {"\"off\" is false", EVALRUN_S("off"), "s:else"},
      {"\"12abc\" is true", EVALRUN_S("12abc"), "s:then"}, {"0 is false", EVALRUN_I(0), "s:else"},
      {"7 is true", EVALRUN_I(7), "s:then"}, {"-2147483648 is true", EVALRUN_I(INT32_MIN), "s:then"},
  };
  for (Case& c : cases) {
    Asm a;
    c.condition(a);
    a.op(IF_FALSE, 4).push_str("then").op(JUMP, 5).push_str("else").op(END);
    EXPECT_EQ(eval(a), c.value) << c.name;
  }
}

// & and | leave the deciding value as its truth value, an integer of any
// size and a real alike; a value that decides nothing gives way to the
// right operand.
TEST_F(EvalRunTest, AndOrLeaveTheDecidingTruthValue) {
  struct Case {
    std::function<void(Asm&)> left;
    uint16_t op;
    const char* value;
  } cases[] = {
      {EVALRUN_I(7), OR, "i:1"},         {EVALRUN_I(7), AND, "i:9"},  {EVALRUN_I(0), AND, "i:0"},
      {EVALRUN_I(0), OR, "i:9"},         {EVALRUN_I(INT32_MIN), OR, "i:1"},
      {EVALRUN_R(0.5), OR, "i:1"},       {EVALRUN_R(-0.0), AND, "i:0"}, {EVALRUN_S("yes"), OR, "i:1"},
  };
  for (Case& c : cases) {
    Asm a;
    c.left(a);
    a.op(c.op, 3).push(9).op(END);
    EXPECT_EQ(eval(a), c.value) << (c.op == AND ? "&" : "|");
  }
}

TEST_F(EvalRunTest, AHandlerThatStopsEndsTheCalculationQuietly) {
  g_handler_error = EVAL_STOP;
  Asm a;
  a.op(CALL, a.call(0, kBeep)).op(DROP).push(5).op(SET, a.var(0, x_)).op(DROP).op(END);
  MemHandle block = block_of(a.bytes());
  ScriptValue v;
  EXPECT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
  EXPECT_EQ(show(v), "s:");
  EXPECT_EQ(variable(x_), "i:0") << "the statements after the stop did not run";
  EXPECT_EQ(eval_get_error(), 0) << "the error word is restored";
  pmem_free(block);
}

TEST_F(EvalRunTest, CtrlBreakInALoopPausesAndStops) {
  // A loop that never ends by itself: x := x + 1 while TRUE.
  Asm loop;
  loop.op(TRUE_, 1).op(IF_FALSE, 8).op(VAR, loop.var(0, x_)).push(1).op(BINARY, TOKEN_PLUS);
  loop.op(SET, loop.var(0, x_)).op(DROP).op(JUMP, 0).op(END);
  // Damaged: a jump to itself never passes opcode 18.
  Asm self;
  self.op(JUMP, 0).op(END);
  for (const Asm* a : {&loop, &self}) {
    exkernel_set_frozen(0);
    pinput_set_key_down(VK_CONTROL, true);
    pinput_set_key_down(VK_CANCEL, true);
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    size_t asked = pmodal_question_count();
    EXPECT_EQ(eval(*a), "s:") << "the stop is no error";
    EXPECT_EQ(pmodal_question_count(), asked + 1);
    const PModalQuestion* q = pmodal_last_question();
    ASSERT_NE(q, nullptr);
    bool found = false;
    for (const PModalControl& c : q->controls) {
      if (c.id == MESSAGE_TEXT_CONTROL) {
        EXPECT_EQ(c.text, "Calculation icon \"Loop\" was interrupted. Execution paused.");
        found = true;
      }
      if (c.id == MESSAGE_ICON_CONTROL) {
        EXPECT_EQ(c.icon, PWIN_ICON_ASTERISK);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(exkernel_is_frozen(), 1) << "the presentation was paused";
    pinput_release_all();
  }
  EXPECT_EQ(variable(x_), "i:0");
}

TEST_F(EvalRunTest, APauseResumeOrNewWindowStopsTheEvaluation) {
  Asm a;
  a.op(CALL, a.call(0, kBeep)).op(DROP).push(5).op(SET, a.var(0, x_)).op(DROP).op(END);
  struct Case {
    const char* name;
    int effect;
    int32_t frozen_before;
  } cases[] = {{"pause", 1, 0}, {"resume", 2, 1}, {"new window", 3, 0}};
  for (const Case& c : cases) {
    exvar_forget_values(1, 0);
    exkernel_set_frozen(c.frozen_before);
    g_window = 5;
    g_handler_effect = c.effect;
    EXPECT_EQ(eval(a), "s:") << c.name;
    EXPECT_EQ(variable(x_), "i:0") << c.name;
  }
  // Without a change the whole block runs.
  exkernel_set_frozen(0);
  g_handler_effect = 0;
  EXPECT_EQ(eval(a), "s:");
  EXPECT_EQ(variable(x_), "i:5");
}

TEST_F(EvalRunTest, DamagedBlocksGiveTheirInternalCode) {
  Asm a;
  uint16_t text = a.str("text");
  a.push(1).op(STR, text).op(CMP, TOKEN_EQUAL).op(IF_FALSE, 5).op(CALL, a.call(1, 31000)).op(END);
  a.tokens = {TOKEN_VARIABLE, 0, 0, 1, 0, TOKEN_VARIABLE, TOKEN_ASSIGN, TOKEN_FUNCTION, 0x18, 0x79, TOKEN_FUNCTION};
  const EvalrunBytes valid = a.bytes();
  ASSERT_EQ(eval_check_block(valid.data(), valid.size()), 0);
  const size_t code = 4 * valid[2];  // first instruction
  auto put16 = [](EvalrunBytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  struct Case {
    const char* name;
    std::function<void(EvalrunBytes&)> damage;
    int32_t code;
    bool in_token_copy = false;  // a run never reads it: only the walks refuse
  } cases[] = {
      {"total beyond the block", [&](EvalrunBytes& b) { put16(b, 0, static_cast<uint16_t>(b.size() + 1)); }, -1},
      {"total shorter than the instructions", [&](EvalrunBytes& b) { put16(b, 0, static_cast<uint16_t>(code + 2)); }, -1},
      {"N below the header", [&](EvalrunBytes& b) { put16(b, 2, 1); }, -1},
      {"N beyond the size", [&](EvalrunBytes& b) { put16(b, 2, 0x4000); }, -1},
      {"token offset between instructions", [&](EvalrunBytes& b) { put16(b, 4, static_cast<uint16_t>(code + 6)); }, -1},
      {"token offset at the end", [&](EvalrunBytes& b) { put16(b, 4, static_cast<uint16_t>(b.size())); }, -1},
      {"block shorter than its header", [&](EvalrunBytes& b) { b.resize(4); }, -1},
      {"integer operand in the header", [&](EvalrunBytes& b) { put16(b, code + 2, 2); }, -2},
      {"integer operand past the area", [&](EvalrunBytes& b) { put16(b, code + 2, static_cast<uint16_t>(code - 2)); }, -2},
      {"operand offset read as negative", [&](EvalrunBytes& b) { put16(b, code + 2, 0x8006); }, -2},
      {"unterminated string literal",
       [&](EvalrunBytes& b) {
         for (size_t i = text; i < code; ++i) b[i] = 'x';
       },
       -2},
      {"real literal past the area", [&](EvalrunBytes& b) { put16(b, code, REAL), put16(b, code + 2, static_cast<uint16_t>(code - 4)); }, -2},
      {"jump beyond the instructions", [&](EvalrunBytes& b) { put16(b, code + 14, 6); }, -1},
      {"jump far away", [&](EvalrunBytes& b) { put16(b, code + 14, 0xFFFF); }, -1},
      {"missing end", [&](EvalrunBytes& b) { put16(b, code + 20, DROP); }, -1},
      {"call with 41 arguments", [&](EvalrunBytes& b) { put16(b, 15, 41); }, -1},
      {"call with -1 arguments", [&](EvalrunBytes& b) { put16(b, 15, 0xFFFF); }, -1},
      {"call of no function", [&](EvalrunBytes& b) { put16(b, 17, 0); }, -1},
      {"unknown opcode 21", [&](EvalrunBytes& b) { put16(b, code, 21); }, -1},
      {"unknown opcode 0xFFFF", [&](EvalrunBytes& b) { put16(b, code, 0xFFFF); }, -1},
      {"bad comparison operator", [&](EvalrunBytes& b) { put16(b, code + 10, TOKEN_AND); }, -3},
      {"bad binary operator", [&](EvalrunBytes& b) { put16(b, code + 8, BINARY), put16(b, code + 10, TOKEN_EQUAL); }, -3},
      {"bad unary operator", [&](EvalrunBytes& b) { put16(b, code + 8, UNARY), put16(b, code + 10, TOKEN_MULTIPLY); }, -3},
      {"token copy without its final 0", [&](EvalrunBytes& b) { b.back() = TOKEN_ASSIGN; }, -1, true},
      {"token cut inside a variable", [&](EvalrunBytes& b) { b[b.size() - 7] = 0; }, -1, true},
      {"bytes after the token copy's end",
       [&](EvalrunBytes& b) {
         b.push_back(0);
         put16(b, 0, static_cast<uint16_t>(b.size()));
       },
       -1, true},
  };
  for (const Case& c : cases) {
    EvalrunBytes bytes = valid;
    c.damage(bytes);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eval_check_block(bytes.data(), bytes.size()), c.code);
    if (c.in_token_copy)
      EXPECT_EQ(eval_bytes(bytes), eval_bytes(valid));
    else
      EXPECT_EQ(eval_bytes(bytes), "error " + std::to_string(c.code));
    MemHandle block = block_of(bytes);
    int32_t changed = 0;
    EXPECT_EQ(eval_walk_ids(block, [](int32_t, void*, void*) -> int32_t { return 1; }, nullptr), 0);
    EXPECT_EQ(eval_relocate_ids(block, [](int32_t, void*, void*) -> int32_t { return 1; }, nullptr, &changed), 0);
    pmem_free(block);
  }
  // No block, or one whose memory was discarded.
  ScriptValue v;
  EXPECT_EQ(eval_evaluate(icon_, 0, &v, 1), EVAL_ERROR_BAD_OPCODE);
  MemHandle discarded = block_of(valid);
  pmem_set_discardable(discarded, true);
  ASSERT_TRUE(pmem_discard(discarded));
  EXPECT_EQ(eval_evaluate(icon_, discarded, &v, 1), EVAL_ERROR_BAD_OPCODE);
  EXPECT_EQ(show(v), "s:");
  pmem_free(discarded);
  // A block whose token copy was cut off runs up to its total size, and a
  // larger memory block than the total size is fine.
  Asm cut = binary(EVALRUN_I(6), TOKEN_MULTIPLY, EVALRUN_I(7));
  cut.cut = true;
  EvalrunBytes cut_bytes = cut.bytes();
  EXPECT_EQ(eval_bytes(cut_bytes), "i:42");
  cut_bytes.resize(cut_bytes.size() + 8, 0xEE);
  EXPECT_EQ(eval_bytes(cut_bytes), "i:42");
}

// Callbacks of the id walks: each records what it saw; remap adds 100 to
// variable ids and 1 to function ids; refuse stops at the first id.
struct EvalrunSeen {
  std::vector<std::pair<int32_t, int32_t>> ids;  // kind, id
  bool remap = false;
  int refuse_after = -1;
};
int32_t record_id(int32_t kind, void* id, void* data) {
  auto* seen = static_cast<EvalrunSeen*>(data);
  auto* bytes = static_cast<uint8_t*>(id);
  int16_t value;
  std::memcpy(&value, bytes + (kind == EVAL_ID_VARIABLE ? 2 : 0), 2);
  seen->ids.emplace_back(kind, value);
  if (seen->refuse_after >= 0 && static_cast<int>(seen->ids.size()) > seen->refuse_after) return 0;
  if (seen->remap) {
    value = static_cast<int16_t>(value + (kind == EVAL_ID_VARIABLE ? 100 : 1));
    std::memcpy(bytes + (kind == EVAL_ID_VARIABLE ? 2 : 0), &value, 2);
  }
  return 1;
}

TEST_F(EvalRunTest, ABlockChangedAfterItRanIsCheckedAndDecodedAgain) {
  // The evaluator keeps what it made of a block between runs; every change
  // of the block's bytes in place (same handle, same size) must show.
  Asm a;
  a.push(5).push_real(0.5).op(BINARY, TOKEN_PLUS).op(END);
  const EvalrunBytes bytes = a.bytes();
  const size_t code = 4 * bytes[2];
  MemHandle block = block_of(bytes);
  auto run = [&](ScriptValue* v) { return eval_evaluate(icon_, block, v, 1); };
  ScriptValue v;
  ASSERT_EQ(run(&v), 0);
  EXPECT_EQ(v.u.real, 5.5);
  ASSERT_EQ(run(&v), 0);
  EXPECT_EQ(v.u.real, 5.5);

  auto* data = static_cast<uint8_t*>(pmem_address(block));
  const int32_t seven = 7;
  std::memcpy(data + 6, &seven, sizeof seven);
  ASSERT_EQ(run(&v), 0);
  EXPECT_EQ(v.u.real, 7.5) << "a changed integer literal";
  data[code + 8 + 2] = TOKEN_MINUS;
  ASSERT_EQ(run(&v), 0);
  EXPECT_EQ(v.u.real, 6.5) << "a changed operator";

  // Damage after a sound run is refused when the block is decoded again.
  data[code] = 21;
  EXPECT_EQ(run(&v), EVAL_ERROR_BAD_OPCODE);
  EXPECT_EQ(v.type, EVAL_TYPE_STRING);
  data[code] = INT;
  data[code + 2] = 2;  // the integer operand inside the header
  EXPECT_EQ(run(&v), EVAL_ERROR_BAD_PUSH);
  data[code + 2] = 6;
  ASSERT_EQ(run(&v), 0);
  EXPECT_EQ(v.u.real, 6.5) << "mended";

  // A block cut shorter in place (same handle) no longer holds its end.
  ASSERT_TRUE(pmem_resize(block, code + 8, 0));
  EXPECT_EQ(run(&v), EVAL_ERROR_BAD_OPCODE);
  pmem_free(block);
}

TEST_F(EvalRunTest, AKeptBlockFollowsTheVariableStoreAsItGrows) {
  // x := x + 1 and y := y ^ "ab", kept in one block that runs again and
  // again, while values of variables with higher ids are stored between
  // runs and, through the handler's nested evaluation, in the middle of a
  // run: each store moves the values the block's variables had.
  std::vector<VarId> later;
  for (int i = 0; i < 40; ++i) later.push_back(var_define_variable(0, nullptr, 1, ("later" + std::to_string(i)).c_str()));
  Asm a;
  uint16_t x = a.var(0, x_);
  uint16_t y = a.var(0, y_);
  a.op(VAR, x).push(1).op(BINARY, TOKEN_PLUS).op(SET, x).op(DROP);
  a.op(CALL, a.call(0, kBeep)).op(DROP);
  a.op(VAR, y).push_str("ab").op(BINARY, TOKEN_CONCAT).op(SET, y).op(DROP);
  a.op(VAR, x).op(END);
  MemHandle block = block_of(a.bytes());
  set_variable(x_, "0");
  set_variable(y_, "");
  std::string expected_y;
  for (int run = 0; run < 20; ++run) {
    Asm grow;
    grow.push(run).op(SET, grow.var(0, later[static_cast<size_t>(2 * run + 1)])).op(END);
    EvalrunBytes grow_bytes = grow.bytes();
    // Odd runs grow the store from the handler, in the middle of the run.
    MemHandle nested = block_of(grow_bytes);
    g_nested = run % 2 ? nested : 0;
    if (run % 2 == 0) set_variable(later[static_cast<size_t>(2 * run)], "grown between runs");
    ScriptValue v;
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(show(v), "i:" + std::to_string(run + 1)) << "run " << run;
    eval_free_value(&v);
    pmem_free(nested);
    expected_y += "ab";
    EXPECT_EQ(variable(y_), "s:" + expected_y) << "run " << run;
  }
  g_nested = 0;
  // Values reset between runs read their initial values again.
  ASSERT_EQ(exvar_reset_all(), 0);
  ScriptValue v;
  ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
  EXPECT_EQ(show(v), "i:1");
  EXPECT_EQ(variable(y_), "s:0ab") << "the initial value of y is 0";
  pmem_free(block);
}

TEST_F(EvalRunTest, IdWalksCoverInstructionsAndTheTokenCopy) {
  // x := y + f(1), with the operand of x shared by a read and a write.
  Asm a;
  uint16_t x = a.var(0, 1);
  a.op(VAR, a.var(0, 2)).push(1).op(CALL, a.call(1, 5)).op(BINARY, TOKEN_PLUS).op(SET, x).op(VAR, x);
  a.op(REF, a.var(3, 4)).op(DROP).op(DROP).op(DROP).op(END);
  a.tokens = {TOKEN_VARIABLE, 0, 0, 1, 0,    TOKEN_VARIABLE, TOKEN_ASSIGN, TOKEN_VARIABLE, 0, 0, 2, 0,
              TOKEN_VARIABLE, TOKEN_PLUS, TOKEN_FUNCTION, 5, 0, TOKEN_FUNCTION, TOKEN_OPEN, TOKEN_CLOSE};
  using Ids = std::vector<std::pair<int32_t, int32_t>>;
  const Ids instructions = {{0, 2}, {1, 5}, {0, 1}, {0, 4}};
  const Ids tokens = {{0, 1}, {0, 2}, {1, 5}};

  MemHandle block = block_of(a.bytes());
  EvalrunSeen seen;
  EXPECT_EQ(eval_walk_ids(block, record_id, &seen), 1);
  Ids all = instructions;
  all.insert(all.end(), tokens.begin(), tokens.end());
  EXPECT_EQ(seen.ids, all) << "instructions (each operand once), then the token copy";
  EvalrunSeen stop;
  stop.refuse_after = 1;
  EXPECT_EQ(eval_walk_ids(block, record_id, &stop), 0);
  EXPECT_EQ(stop.ids.size(), 2u);

  // Nothing changes: the token copy is not walked and the flag stays.
  EvalrunSeen same;
  int32_t changed = 0;
  EXPECT_EQ(eval_relocate_ids(block, record_id, &same, &changed), 1);
  EXPECT_EQ(same.ids, instructions);
  EXPECT_EQ(changed, 0);

  // Remapping rewrites both, each id once.
  EvalrunSeen remap;
  remap.remap = true;
  EXPECT_EQ(eval_relocate_ids(block, record_id, &remap, &changed), 1);
  EXPECT_EQ(remap.ids, all);
  EXPECT_EQ(changed, 1);
  EvalrunSeen after;
  EXPECT_EQ(eval_walk_ids(block, record_id, &after), 1);
  EXPECT_EQ(after.ids, (Ids{{0, 102}, {1, 6}, {0, 101}, {0, 104}, {0, 101}, {0, 102}, {1, 6}}));
  {
    const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
    EXPECT_EQ(eval_check_block(p, pmem_size(block)), 0) << "still a sound block";
  }

  // A refusal answers 0; what changed before it is reported.
  EvalrunSeen refuse;
  refuse.remap = true;
  refuse.refuse_after = 1;
  changed = 0;
  EXPECT_EQ(eval_relocate_ids(block, record_id, &refuse, &changed), 0);
  EXPECT_EQ(changed, 1);
  pmem_free(block);

  // A block without its token copy remaps its instructions alone.
  a.cut = true;
  block = block_of(a.bytes());
  EvalrunSeen cut;
  cut.remap = true;
  changed = 0;
  EXPECT_EQ(eval_relocate_ids(block, record_id, &cut, &changed), 1);
  EXPECT_EQ(cut.ids, instructions);
  EXPECT_EQ(changed, 1);
  pmem_free(block);
}

// Operands shared by several instructions are passed once each, wherever
// they lie in the operand area (one of several thousand bytes included),
// and operands at different offsets are each passed.
TEST_F(EvalRunTest, IdWalksPassEachOperandOnceInAreasOfAnySize) {
  using Ids = std::vector<std::pair<int32_t, int32_t>>;
  for (size_t filler : {0u, 60u, 1000u, 5000u}) {
    SCOPED_TRACE(filler);
    Asm a;
    const std::string text(filler, 'x');
    if (filler) a.str(text.c_str());
    const uint16_t x = a.var(0, 1);
    const uint16_t f = a.call(0, 5);
    a.op(VAR, x).op(SET, x).op(CALL, f).op(REF, a.var(0, 1)).op(CALL, f).op(VAR, x).op(END);
    MemHandle block = block_of(a.bytes());
    EvalrunSeen seen;
    EXPECT_EQ(eval_walk_ids(block, record_id, &seen), 1);
    EXPECT_EQ(seen.ids, (Ids{{0, 1}, {1, 5}, {0, 1}}));
    EvalrunSeen remap;
    remap.remap = true;
    int32_t changed = 0;
    EXPECT_EQ(eval_relocate_ids(block, record_id, &remap, &changed), 1);
    EXPECT_EQ(remap.ids, (Ids{{0, 1}, {1, 5}, {0, 1}}));
    EXPECT_EQ(changed, 1);
    pmem_free(block);
  }
}

// However many ids a block names (the check notes a few, a block naming
// more is walked afresh), each operand is passed once, in the order of its
// first instruction, and a relocation rewrites each once.
TEST_F(EvalRunTest, IdWalksPassEachOperandOnceHoweverManyTheBlockNames) {
  using Ids = std::vector<std::pair<int32_t, int32_t>>;
  for (int16_t count : {1, 15, 16, 17, 40}) {
    SCOPED_TRACE(count);
    Asm a;
    std::vector<uint16_t> vars;
    for (int16_t i = 0; i < count; ++i) vars.push_back(a.var(0, static_cast<int16_t>(i + 1)));
    const uint16_t f = a.call(0, 5);
    Ids expected;
    for (int16_t i = 0; i < count; ++i) {
      a.op(VAR, vars[static_cast<size_t>(i)]);
      expected.emplace_back(EVAL_ID_VARIABLE, i + 1);
      if (i == count / 2) {
        a.op(CALL, f);
        expected.emplace_back(EVAL_ID_FUNCTION, 5);
      }
    }
    for (int16_t i = count; i-- > 0;) a.op(SET, vars[static_cast<size_t>(i)]);
    a.op(CALL, f).op(END);
    a.cut = true;  // the instructions alone
    MemHandle block = block_of(a.bytes());
    EvalrunSeen seen;
    EXPECT_EQ(eval_walk_ids(block, record_id, &seen), 1);
    EXPECT_EQ(seen.ids, expected);
    EvalrunSeen remap;
    remap.remap = true;
    int32_t changed = 0;
    EXPECT_EQ(eval_relocate_ids(block, record_id, &remap, &changed), 1);
    EXPECT_EQ(remap.ids, expected);
    EXPECT_EQ(changed, 1);
    EvalrunSeen after;
    EXPECT_EQ(eval_walk_ids(block, record_id, &after), 1);
    for (auto& [kind, id] : expected) id += kind == EVAL_ID_VARIABLE ? 100 : 1;
    EXPECT_EQ(after.ids, expected) << "each id rewritten once";
    pmem_free(block);
  }
}

TEST_F(EvalRunTest, EvalRunLeavesTheResultOnTheStack) {
  Asm a;
  a.push_str("from the block itself").op(END);
  MemHandle block = block_of(a.bytes());
  pmem_lock(block);
  eval_run(icon_, block);
  ASSERT_EQ(eval_stack_depth(), 1);
  ScriptValue v;
  eval_pop(&v);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_POINTER) << "a literal of the locked block";
  EXPECT_EQ(show(v), "s:from the block itself");
  pmem_unlock(block);
  pmem_free(block);
}

}  // namespace

namespace {

// An integer pushed for + - * / or for a comparison whose left operand is
// dropped below it is worked on the top value at once: the same answers
// for every type of that value, on a full stack, and for a jump that lands
// between the push and the operator.
TEST_F(EvalRunTest, FusedInstructionsAnswerAsTheirParts) {
  struct Case {
    std::function<void(Asm&)> top;
    uint16_t opcode;
    uint16_t op;
    int32_t k;
    const char* expected;
  };
  const Case cases[] = {
      {EVALRUN_I(5), BINARY, TOKEN_PLUS, 3, "i:8"},
      {EVALRUN_I(INT32_MAX), BINARY, TOKEN_PLUS, 1, "i:-2147483648"},
      {EVALRUN_I(7), BINARY, TOKEN_DIVIDE, 2, "r:3.5"},
      {EVALRUN_I(7), BINARY, TOKEN_DIVIDE, 0, "r:+inf"},
      {EVALRUN_R(2.5), BINARY, TOKEN_MULTIPLY, 2, "r:5"},
      {EVALRUN_R(2.5), BINARY, TOKEN_MINUS, 3, "r:-0.5"},
      {EVALRUN_S("4"), BINARY, TOKEN_PLUS, 1, "i:5"},
      {EVALRUN_S("2.5"), BINARY, TOKEN_MULTIPLY, 2, "r:5"},
      {EVALRUN_I(5), CMP, TOKEN_GREATER, 3, "i:1"},
      {EVALRUN_I(5), CMP, TOKEN_NOT_EQUAL, 5, "i:0"},
      {EVALRUN_R(2.5), CMP, TOKEN_LESS, 3, "i:1"},
      {EVALRUN_R(3.0), CMP, TOKEN_EQUAL, 3, "i:1"},
      {EVALRUN_S("7"), CMP, TOKEN_EQUAL, 7, "i:1"},
      {EVALRUN_S("abc"), CMP, TOKEN_GREATER_EQUAL, 1, "i:0"},
  };
  for (const Case& c : cases) {
    Asm a;
    c.top(a);
    a.push(c.k).op(c.opcode, c.op);
    if (c.opcode == CMP) a.op(DROP_BELOW);
    a.op(END);
    EXPECT_EQ(eval(a), c.expected) << "operator " << c.op << " with " << c.k;
  }
  // On a full stack the push fails as it would alone.
  for (uint16_t opcode : {BINARY, CMP}) {
    Asm full;
    for (int i = 0; i < EVAL_STACK_SIZE; ++i) full.push(i);
    full.push(1).op(opcode, opcode == BINARY ? TOKEN_PLUS : TOKEN_EQUAL);
    if (opcode == CMP) full.op(DROP_BELOW);
    full.op(END);
    EXPECT_EQ(eval(full), "error 10") << opcode;
  }
  // 10, 5, a jump over the 100 onto the minus: 10 - 5; and onto the
  // comparison: 10 < 5.
  for (uint16_t opcode : {BINARY, CMP}) {
    Asm jump;
    jump.push(10).push(5).op(JUMP, 4).push(100).op(opcode, opcode == BINARY ? TOKEN_MINUS : TOKEN_LESS);
    if (opcode == CMP) jump.op(DROP_BELOW);
    jump.op(END);
    EXPECT_EQ(eval(jump), opcode == BINARY ? "i:5" : "i:0") << opcode;
  }
  // An assignment and its drop, a comparison and its drop below: the drop
  // reached by a jump runs alone.
  Asm assign;
  uint16_t x = assign.var(0, x_);
  assign.push(1).push(2).op(JUMP, 4).op(SET, x).op(DROP).op(END);
  EXPECT_EQ(eval(assign), "i:1");
  EXPECT_EQ(variable(x_), "i:0") << "the assignment was jumped over";
}

// Concatenation formats numbers in place and grows its block by doubling:
// texts that end exactly at the block's end, and grow past its room.
TEST_F(EvalRunTest, ConcatenationGrowsItsTextPastItsRoom) {
  EXPECT_EQ(eval(binary(EVALRUN_I(12), TOKEN_CONCAT, EVALRUN_I(34))), "s:1234");
  EXPECT_EQ(eval(binary(EVALRUN_I(1234567), TOKEN_CONCAT, EVALRUN_I(8))), "s:12345678");
  EXPECT_EQ(eval(binary(EVALRUN_R(2.5), TOKEN_CONCAT, EVALRUN_S(" and a long text"))), "s:2.5 and a long text");
  EXPECT_EQ(eval(binary(EVALRUN_S("x"), TOKEN_CONCAT, EVALRUN_I(-2147483647 - 1))), "s:x-2147483648");
  Asm chain;
  chain.push_str("score: ").push_real(28.0).op(BINARY, TOKEN_CONCAT).push_str(" of ").op(BINARY, TOKEN_CONCAT);
  chain.push(34).op(BINARY, TOKEN_CONCAT).op(END);
  EXPECT_EQ(eval(chain), "s:score: 28 of 34");
  // One character at a time from 1 to 100: the block is full (the text's
  // zero in its last byte) and grows many times over.
  Asm grow;
  grow.push_str("");
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    grow.push_str(i % 2 ? "b" : "a").op(BINARY, TOKEN_CONCAT);
    expected += i % 2 ? "b" : "a";
  }
  grow.op(END);
  EXPECT_EQ(eval(grow), "s:" + expected);
}

// A variable joined to a constant is read without a copy of its text, in a
// run and without one, long and short, set and never set; the variable
// keeps its text, also when the result is stored into it.
TEST_F(EvalRunTest, AVariableJoinedToAConstantReadsItsOwnText) {
  for (bool run : {true, false}) {
    if (!run) ex_stop_run();
    SCOPED_TRACE(run ? "in a run" : "without a run");
    Asm join;
    uint16_t y = join.var(0, y_);
    join.op(VAR, y).push_str("!").op(BINARY, TOKEN_CONCAT).op(END);
    EXPECT_EQ(eval(join), "s:0!") << "never set: the initial value";
    set_variable(y_, "a text too long to stay inline");
    EXPECT_EQ(eval(join), "s:a text too long to stay inline!");
    EXPECT_EQ(variable(y_), "s:a text too long to stay inline");
    set_variable(y_, "short");
    EXPECT_EQ(eval(join), "s:short!");
    Asm store;
    uint16_t at = store.var(0, y_);
    store.op(VAR, at).push(12345).op(BINARY, TOKEN_CONCAT).op(SET, at).op(DROP);
    store.op(VAR, at).push(6).op(BINARY, TOKEN_CONCAT).op(SET, at).op(END);
    EXPECT_EQ(eval(store), "s:short123456");
    EXPECT_EQ(variable(y_), "s:short123456");
    EXPECT_EQ(eval(join), "s:short123456!");
    exvar_forget_values(1, 0);
  }
}

// A block bound to its variables' slots reads through them what the
// variable service reads, after a variable was renamed or deleted too.
TEST_F(EvalRunTest, ABoundBlockReadsWhatTheServiceReadsAfterRenamesAndDeletions) {
  for (bool run : {true, false}) {
    if (!run) ex_stop_run();
    SCOPED_TRACE(run ? "in a run" : "without a run");
    Asm read;
    uint16_t x = read.var(0, x_);
    read.op(VAR, x).push(1).op(BINARY, TOKEN_PLUS).op(END);
    set_variable(x_, "41");
    EXPECT_EQ(eval(read), "i:42");
    MemHandle block = block_of(read.bytes());
    ScriptValue v;
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(show(v), "i:42") << "bound";
    ASSERT_EQ(var_set_variable_name(1, x_, "renamed"), 0);
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(show(v), "i:42") << "a rename keeps the id";
    int32_t error = 0;
    ASSERT_EQ(var_delete_variable(0, &error, 1, x_), 0);
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    ScriptValue expected;
    exvar_get_variable_value(icon_, x_, 0, &expected);
    eval_coerce(&expected, EVAL_TARGET_NUMBER);
    EXPECT_EQ(show(v).substr(2), std::to_string(expected.u.integer + 1)) << "deleted: " << show(expected);
    eval_free_value(&expected);
    eval_free_value(&v);
    pmem_free(block);
    x_ = var_define_variable(0, nullptr, 1, "x");
    exvar_forget_values(1, 0);
  }
}

// An integer to a whole power is the double std::pow gives, bit for bit:
// over small bases and exponents, at the edge where the power stops being
// exact in a double (2^53), at the integers' limits and past the largest
// exponent multiplied out.
TEST_F(EvalRunTest, WholePowersOfIntegersAreWhatPowGives) {
  auto power = [&](int32_t base, int32_t exponent) {
    MemHandle block = block_of(binary(EVALRUN_I(base), TOKEN_POWER, EVALRUN_I(exponent)).bytes());
    ScriptValue v;
    EXPECT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    pmem_free(block);
    return v;
  };
  auto check = [&](int32_t base, int32_t exponent) {
    const ScriptValue v = power(base, exponent);
    const double expected = std::pow(static_cast<double>(base), static_cast<double>(exponent));
    ASSERT_EQ(v.type, EVAL_TYPE_REAL) << base << " ** " << exponent;
    uint64_t got_bits, expected_bits;
    std::memcpy(&got_bits, &v.u.real, sizeof got_bits);
    std::memcpy(&expected_bits, &expected, sizeof expected_bits);
    EXPECT_EQ(got_bits, expected_bits) << base << " ** " << exponent;
  };
  for (int32_t base = -40; base <= 40; ++base)
    for (int32_t exponent = -2; exponent <= 66; ++exponent) check(base, exponent);
  const int32_t bases[] = {94906265, 94906266, -94906265, -94906266, 208063, 208064, 46340, 46341,
                           INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 26, -(1 << 26), 3, 2, -2};
  const int32_t exponents[] = {0, 1, 2, 3, 4, 33, 34, 52, 53, 54, 63, 64, 65, -1, INT32_MAX, INT32_MIN};
  for (int32_t base : bases)
    for (int32_t exponent : exponents) check(base, exponent);
}

// A number joined to a text, on either side, is written as eval_coerce
// writes it: at the integers' limits, where a real stops being written as
// an integer, a negative zero, infinities and a non-number.
TEST_F(EvalRunTest, NumbersJoinedToTextAreWrittenAsTheyConvert) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto converted = [](const ScriptValue& number) {
    ScriptValue v = number;
    eval_coerce(&v, EVAL_TYPE_STRING);
    std::string text = show(v).substr(2);
    eval_free_value(&v);
    return text;
  };
  for (int32_t n : {0, -1, 12345678, INT32_MAX, INT32_MIN}) {
    ScriptValue v;
    eval_make_integer(n, &v);
    EXPECT_EQ(eval(binary(EVALRUN_S("x"), TOKEN_CONCAT, EVALRUN_I(n))), "s:x" + converted(v));
    EXPECT_EQ(eval(binary(EVALRUN_I(n), TOKEN_CONCAT, EVALRUN_S("y"))), "s:" + converted(v) + "y");
  }
  for (double x : {-0.0, 0.5, -2.5, 1e15, 1e16, -1e16, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
                   1.0 / 3, 1e300, kNan, kInf, -kInf}) {
    ScriptValue v;
    eval_make_real(x, &v);
    EXPECT_EQ(eval(binary(EVALRUN_S("x"), TOKEN_CONCAT, EVALRUN_R(x))), "s:x" + converted(v)) << x;
    EXPECT_EQ(eval(binary(EVALRUN_R(x), TOKEN_CONCAT, EVALRUN_S("a long text"))), "s:" + converted(v) + "a long text")
        << x;
  }
  // A text of the run's records joined to numbers on both sides.
  set_variable(x_, "a text kept in a record of the run");
  Asm join;
  uint16_t x = join.var(0, x_);
  join.push(-5).op(VAR, x).op(BINARY, TOKEN_CONCAT).push_real(0.25).op(BINARY, TOKEN_CONCAT).op(END);
  EXPECT_EQ(eval(join), "s:-5a text kept in a record of the run.25") << "no zero before the point";
  Asm right;
  uint16_t at = right.var(0, x_);
  right.op(VAR, at).push(7).op(BINARY, TOKEN_CONCAT).op(END);
  EXPECT_EQ(eval(right), "s:a text kept in a record of the run7");
}

// Statements that store and drop their value: a long text passes to the
// variable, a number over a number is written in place; over values of
// every other kind, in a run and without one, and with assignments
// forbidden, the variables read what the variable service stored.
TEST_F(EvalRunTest, DroppedAssignmentsStoreWhatTheyAssign) {
  for (bool run : {true, false}) {
    if (!run) ex_stop_run();
    SCOPED_TRACE(run ? "in a run" : "without a run");
    Asm store;
    uint16_t x = store.var(0, x_);
    uint16_t y = store.var(0, y_);
    // x := x + 1; y := "long: " ^ x; x := y; y := 2.5; y
    store.op(VAR, x).push(1).op(BINARY, TOKEN_PLUS).op(SET, x).op(DROP);
    store.push_str("long: ").op(VAR, x).op(BINARY, TOKEN_CONCAT).op(SET, y).op(DROP);
    store.op(VAR, y).op(SET, x).op(DROP);
    store.push_real(2.5).op(SET, y).op(DROP);
    store.op(VAR, y).op(END);
    MemHandle block = block_of(store.bytes());
    ScriptValue v;
    set_variable(x_, "41");
    set_variable(y_, "a long text held before");
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(show(v), "r:2.5");
    EXPECT_EQ(variable(x_), "s:long: 42") << "a text over a number";
    EXPECT_EQ(variable(y_), "r:2.5") << "a number over a long text";
    // Now x holds a long text and y a number: the other way round.
    ScriptValue number;
    eval_make_integer(9, &number);
    ASSERT_EQ(exvar_set_variable_value(icon_, x_, 0, &number), 0);
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(variable(x_), "s:long: 10");
    EXPECT_EQ(variable(y_), "r:2.5");
    ASSERT_EQ(eval_evaluate(icon_, block, &v, 1), 0);
    EXPECT_EQ(variable(x_), "s:long: 11") << "a text plus 1: its digits read as a number";
    EXPECT_EQ(eval_evaluate(icon_, block, &v, 0), EVAL_ERROR_ASSIGNMENT) << "forbidden";
    EXPECT_EQ(variable(x_), "s:long: 11");
    EXPECT_EQ(variable(y_), "r:2.5");
    // Numbers over numbers, again and again.
    Asm count;
    uint16_t c = count.var(0, x_);
    count.op(VAR, c).push(1).op(BINARY, TOKEN_PLUS).op(SET, c).op(DROP).op(VAR, c).op(END);
    MemHandle counter = block_of(count.bytes());
    eval_make_integer(0, &number);
    ASSERT_EQ(exvar_set_variable_value(icon_, x_, 0, &number), 0);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(eval_evaluate(icon_, counter, &v, 1), 0);
      EXPECT_EQ(show(v), "i:" + std::to_string(i));
    }
    EXPECT_EQ(eval_evaluate(icon_, counter, &v, 0), EVAL_ERROR_ASSIGNMENT);
    EXPECT_EQ(variable(x_), "i:3") << "forbidden";
    // The variable deleted while the block is bound: its writes go where
    // the service puts them.
    int32_t error = 0;
    ASSERT_EQ(var_delete_variable(0, &error, 1, x_), 0);
    ASSERT_EQ(eval_evaluate(icon_, counter, &v, 1), 0);
    EXPECT_EQ(show(v), variable(x_)) << "deleted";
    pmem_free(counter);
    pmem_free(block);
    x_ = var_define_variable(0, nullptr, 1, "x");
    exvar_forget_values(1, 0);
  }
}

}  // namespace
