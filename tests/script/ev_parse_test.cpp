// The parser through real source texts: the exact bytes of compiled blocks,
// the instruction sequences of precedence, associativity, range chains,
// ifs, loops with their back-patched jumps and exit chains, Test() and
// function calls with their argument checks and options, the error codes
// with the source place they point at, the operand area, the 16-bit size
// limit, out of memory, the token copy, and the texts of compile errors.
#include "script/ev_parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "platform/pintl.h"
#include "platform/ppath.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/ev_scn.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

using EvParseBytes = std::vector<uint8_t>;

// Compiles source texts for a Calc icon and compares the result with exact bytes, a disassembled
// instruction list, or an error with its source range. The fixture's compile copies the block into
// a Result and frees it, so most tests have nothing to release. The disassembler reads the header
// words low byte first through u16 and prints jump targets as instruction numbers counted from 0,
// which is how the tables below have to be read. Tests of foreign streams and of memory failure
// call ev_parse_compile directly, where one length serves as input and output.
uint16_t u16(const EvParseBytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Restores the options word at the end of a test.
class OptionsGuard {
 public:
  // Setting the options returns the previous word, so guards can be nested and each restores what
  // it found.
  explicit OptionsGuard(uint32_t options) : saved_(ev_parse_set_options(options)) {}
  ~OptionsGuard() { ev_parse_set_options(saved_); }

 private:
  uint32_t saved_;
};

class ParseTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    icon_ = node_create(1, NODE_CALC, "Calc", 0);
    ASSERT_EQ(node_link_at(icon_, root_, 2, 1), 1);
    // The ids are kept with their names so that the disassembler can print "get a" whatever number
    // the variable received.
    for (const char* name : {"a", "b", "x", "y"}) names_.push_back({var_define_variable(0, nullptr, 1, name), name});
    pintl_reset();
    // The options word is global, so a test starts from 0 whatever ran before it.
    ev_parse_set_options(0);
  }
  void TearDown() override {
    ev_parse_set_options(0);
    pintl_reset();
    var_drop_hash(1);
    ndworld_close_file(1);
    WorldTest::TearDown();
  }

  struct Result {
    // The starting values of -1 make an output that was never written visible. After an error the
    // block and the code stay empty.
    ErrorCode error = -1;
    int32_t position = -1, length = -1;
    EvParseBytes block;
    std::string code;  // the instructions, disassembled
  };

  Result compile(const std::string& source, int32_t statement = 0) {
    Result r;
    MemHandle block = 0;
    int32_t size = 0;
    // The decimal point and the list separator are passed explicitly.
    r.error = ev_scan_compile(icon_, source.c_str(), &block, &size, statement, '.', ',', &r.position, &r.length);
    if (block) {
      const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
      // Copied before the block is freed, so a Result can outlive it. The whole allocation is
      // taken, and the reported size must match it.
      r.block.assign(p, p + pmem_size(block));
      EXPECT_EQ(size, static_cast<int32_t>(r.block.size()));
      r.code = disassemble(r.block);
      pmem_free(block);
    }
    return r;
  }
  Result statements(const std::string& source) { return compile(source, 1); }

  // The token stream of the text, as the scanner makes it.
  EvParseBytes stream_of(const std::string& source, int32_t statement = 0) {
    MemHandle stream = 0;
    int32_t length = 0, position = 0, error_length = 0;
    EXPECT_EQ(ev_scan_tokenize(icon_, source.c_str(), &stream, &length, statement, '.', ',', &position,
                               &error_length),
              0);
    EvParseBytes out;
    if (stream) {
      const uint8_t* p = static_cast<const uint8_t*>(pmem_address(stream));
      // Takes the reported length, not the size of the allocation, as the stream.
      out.assign(p, p + length);
      pmem_free(stream);
    }
    return out;
  }

  std::string var_name(const uint8_t* ref) const {
    // A reference is two 16-bit words, the icon and then the variable. Icon 0 marks a plain
    // variable and gets no "@" suffix.
    int16_t icon = static_cast<int16_t>(ref[0] | ref[1] << 8);
    int16_t id = static_cast<int16_t>(ref[2] | ref[3] << 8);
    // An id the fixture did not define still prints, as "v" and its number, so an unexpected
    // reference fails the comparison readably.
    std::string name = "v" + std::to_string(id);
    for (const auto& [v, n] : names_)
      if (v == id) name = n;
    return icon ? name + "@" + std::to_string(icon) : name;
  }

  // "int 1; get a; binary +; end": every instruction with its operand read
  // from the operand area; checks that the header words agree and every
  // operand lies in the area.
  std::string disassemble(const EvParseBytes& b) const {
    if (b.size() < 12) return "<short>";
    // The header holds the total size, the end of the operand area in units of four bytes, and the
    // offset of the token copy. A token offset of 0 means that the copy was stripped, and the code
    // then runs to the end of the block.
    size_t total = u16(b, 0), units = u16(b, 2), tokens = u16(b, 4);
    EXPECT_EQ(total, b.size());
    size_t code_end = tokens ? tokens : total;
    EXPECT_EQ((code_end - 4 * units) % 4, 0u);
    // Indexed by token code, so the order must follow the codes. The three operators from 13 up
    // are handled separately.
    static const char* const kOps[] = {"", "(", ")", "*", "/", "+", "-", "=", ">", "<", "<=", ">=", "<>"};
    auto op_text = [](uint16_t op) -> std::string {
      if (op < 13) return kOps[op];
      if (op == TOKEN_NOT) return "~";
      if (op == TOKEN_CONCAT) return "^";
      if (op == TOKEN_POWER) return "**";
      return "?" + std::to_string(op);
    };
    std::string out;
    for (size_t at = 4 * units; at + 4 <= code_end; at += 4) {
      uint16_t op = u16(b, at), operand = u16(b, at + 2);
      // Operands start right after the three header words, at byte 6, and end where the code
      // begins.
      bool in_area = operand >= 6 && operand < 4 * units;
      std::string text;
      switch (op) {
        case EV_OP_END: text = "end"; break;
        case EV_OP_PUSH_REAL: {
          double d = 0;
          // Operands are packed without alignment, a double may start at byte 10 for instance, so
          // it is copied and not read in place.
          if (in_area) std::memcpy(&d, &b[operand], 8);
          char buffer[40];
          std::snprintf(buffer, sizeof buffer, "real %g", d);
          text = buffer;
          break;
        }
        case EV_OP_PUSH_STRING: text = "str \"" + std::string(in_area ? reinterpret_cast<const char*>(&b[operand]) : "") + "\""; break;
        // The operand repeats the value of the constant. A wrong one prints with a question mark
        // and so fails the comparison.
        case EV_OP_PUSH_TRUE: text = operand == 1 ? "true" : "true?"; break;
        case EV_OP_PUSH_ON: text = operand == 1 ? "on" : "on?"; break;
        case EV_OP_PUSH_FALSE: text = operand == 0 ? "false" : "false?"; break;
        case EV_OP_PUSH_OFF: text = operand == 0 ? "off" : "off?"; break;
        case EV_OP_PUSH_INTEGER:
          text = "int " + std::to_string(in_area ? static_cast<int32_t>(b[operand] | b[operand + 1] << 8 |
                                                                       b[operand + 2] << 16 | b[operand + 3] << 24)
                                                 : 0);
          break;
        case EV_OP_PUSH_VARIABLE: text = "get " + var_name(&b[operand]); break;
        case EV_OP_PUSH_REFERENCE: text = "ref " + var_name(&b[operand]); break;
        case EV_OP_ASSIGN: text = "set " + var_name(&b[operand]); break;
        case EV_OP_UNARY: text = "unary " + op_text(operand); break;
        case EV_OP_BINARY: text = "binary " + op_text(operand); break;
        case EV_OP_COMPARE: text = "cmp " + op_text(operand); break;
        case EV_OP_CALL:
          // The operand holds the argument count first and the function id after it, but the text
          // puts the id first: "call 31000/1" is function 31000 with one argument.
          text = "call " + std::to_string(static_cast<int16_t>(u16(b, operand + 2))) + "/" +
                 std::to_string(static_cast<int16_t>(u16(b, operand)));
          break;
        case EV_OP_DROP_KEPT: text = "drop"; break;
        // For steps and jumps the operand is an instruction number, not a byte offset.
        case EV_OP_AND_STEP: text = "and " + std::to_string(operand); break;
        case EV_OP_OR_STEP: text = "or " + std::to_string(operand); break;
        case EV_OP_JUMP_IF_FALSE: text = "jf " + std::to_string(operand); break;
        case EV_OP_JUMP: text = "jmp " + std::to_string(operand); break;
        case EV_OP_POP: text = "pop"; break;
        default: text = "?" + std::to_string(op); break;
      }
      // These are the codes whose operand is an offset into the operand area: constants, variable
      // references, assignment and call. A new instruction of that sort has to be added here, or a
      // bad offset goes unnoticed.
      bool takes_operand = op == 1 || op == 2 || op == 7 || op == 8 || op == 9 || op == 10 || op == 14;
      EXPECT_TRUE(!takes_operand || in_area) << text << " operand " << operand;
      out += (out.empty() ? "" : "; ") + text;
    }
    return out;
  }

  // A file the tests can name as a user-code library that is there.
  void set_library(FunctionId id, const std::string& name) {
    // One byte is enough, as the tests need the file to exist and never run it.
    std::ofstream(path(name)) << "x";
    FileSpecList* list = fspglue_new_spec_list();
    SpecRoot* spec = nullptr;
    ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(path(name).string()).c_str(), &spec), 0);
    ASSERT_EQ(fspglue_spec_list_set_primary(list, spec), 0);
    EXPECT_EQ(ucode_set_function_dll(1, id, list), 0);
    // The spec and the list are still the caller's after this call and are freed below.
    fspglue_free_spec(spec);
    fspglue_free_spec_list(list);
  }

  NodeId root_ = 0, icon_ = 0;
  // In the order a, b, x, y. OperandAreaLayout relies on it and takes entry 0 as a and entry 2 as
  // x.
  std::vector<std::pair<VarId, std::string>> names_;
};

TEST_F(ParseTest, TheEmptyTextInBothModes) {
  // Header (13 bytes in all, N = 2, token copy at 12), no operands, the
  // end instruction, the token copy of the end token.
  const EvParseBytes expected = {13, 0, 2, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t statement : {0, 1}) {
    for (const char* source : {"", "   "}) {
      // The 6 header bytes are padded to 8, which makes N = 2. The end instruction fills bytes 8
      // to 11, and the single end token at 12 brings the total to 13.
      Result r = compile(source, statement);
      ASSERT_EQ(r.error, 0) << statement;
      EXPECT_EQ(r.block, expected) << "mode " << statement << " \"" << source << "\"";
    }
  }
  // Blank lines and comments are nothing to run, but their tokens are kept.
  Result r = statements("\r\n\r\n-- note\r\n");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.code, "end");
  // Without operands the tokens start at 12 again, so the rest of the block must equal the
  // scanner's stream, line breaks included.
  EXPECT_EQ(EvParseBytes(r.block.begin() + 12, r.block.end()), stream_of("\r\n\r\n-- note\r\n", 1));
  EXPECT_EQ(compile("-- only a comment").code, "end");
}

TEST_F(ParseTest, PrecedenceAndAssociativity) {
  struct Case {
    const char* source;
    const char* code;
  };
  // Expected code is in stack order, operands before their operator. Equal operators group from
  // the left, so 2 ** 3 ** 2 is (2 ** 3) ** 2, and a sign binds tighter than **, so -2 ** 2
  // squares -2. & and | share one level: in "a | b & x" the step "or 3" lands on "and 5", not at
  // the end. In a range chain the step lands on the drop, so the kept left operand is removed once
  // whichever way is taken.
  const Case cases[] = {
      {"1 + 2 * 3", "int 1; int 2; int 3; binary *; binary +; end"},
      {"(1 + 2) * 3", "int 1; int 2; binary +; int 3; binary *; end"},
      {"a - b - 1", "get a; get b; binary -; int 1; binary -; end"},
      {"a / b * 2", "get a; get b; binary /; int 2; binary *; end"},
      {"2 ** 3 ** 2", "int 2; int 3; binary **; int 2; binary **; end"},
      {"-2 ** 2", "int 2; unary -; int 2; binary **; end"},
      {"2 * 3 ** 2", "int 2; int 3; int 2; binary **; binary *; end"},
      {"a ^ b + 1", "get a; get b; int 1; binary +; binary ^; end"},
      {"a ^ b ^ \"c\"", "get a; get b; binary ^; str \"c\"; binary ^; end"},
      {"a = b ^ \"x\"", "get a; get b; str \"x\"; binary ^; cmp =; drop; end"},
      {"~a & b", "get a; unary ~; and 4; get b; end"},
      {"+a", "get a; unary +; end"},
      {"-abs(a)", "get a; call 31000/1; unary -; end"},
      {"a := b := 3", "int 3; set b; set a; end"},
      {"a := b + 1", "get b; int 1; binary +; set a; end"},
      {"(a := 2) * 3", "int 2; set a; int 3; binary *; end"},
      {"TRUE | ON & FALSE | OFF", "true; or 3; on; and 5; false; or 7; off; end"},
      {"2.5 + 1234567890", "real 2.5; real 1.23457e+09; binary +; end"},
      {"\"say \\\"hi\\\"\"", "str \"say \"hi\"\"; end"},
      // Comparisons keep their left operand; 15 drops it.
      {"x > 1", "get x; int 1; cmp >; drop; end"},
      {"x <= 1 + 2", "get x; int 1; int 2; binary +; cmp <=; drop; end"},
      // Range chains: the step jumps over the next comparison of the same x.
      {"x > 1 & < 5", "get x; int 1; cmp >; and 6; int 5; cmp <; drop; end"},
      {"x < 0 | > 9", "get x; int 0; cmp <; or 6; int 9; cmp >; drop; end"},
      {"x >= 1 & <= 9 & <> 5", "get x; int 1; cmp >=; and 6; int 9; cmp <=; and 9; int 5; cmp <>; drop; end"},
      // & not followed by a comparison operator is the logical level's.
      {"x > 1 & y", "get x; int 1; cmp >; drop; and 6; get y; end"},
      {"x > 1 & < 5 | y = 2",
       "get x; int 1; cmp >; and 6; int 5; cmp <; drop; or 12; get y; int 2; cmp =; drop; end"},
      {"a | b & x", "get a; or 3; get b; and 5; get x; end"},
  };
  for (const Case& c : cases) {
    Result r = compile(c.source);
    EXPECT_EQ(r.error, 0) << c.source << " at " << r.position;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
}

TEST_F(ParseTest, StatementsAndIfs) {
  struct Case {
    const char* source;
    const char* code;
  };
  // Each statement ends in a pop that discards its value, and "=" after a leading name assigns
  // here. With an else, the jf goes past the jmp that closes the first branch: in the one-line
  // form jf 6 reaches "int 2" and jmp 9 the end. An else belongs to the nearest if. Test without a
  // third argument pushes false, so that the pop after it finds a value on both ways.
  const Case cases[] = {
      {"a := 1\r\nb = a", "int 1; set a; pop; get a; set b; pop; end"},
      {"\r\n\r\na := 1\r\n\r\n\r\nb := 2\r\n", "int 1; set a; pop; int 2; set b; pop; end"},
      {"a := b := 3", "int 3; set b; set a; pop; end"},
      {"abs(a)", "get a; call 31000/1; pop; end"},
      {"Beep()", "call 31051/0; pop; end"},
      {"exit", "end; end"},
      {"a := 1\r\nexit\r\nb := 2", "int 1; set a; pop; end; int 2; set b; pop; end"},
      {"if a then b := 1", "get a; jf 5; int 1; set b; pop; end"},
      {"if a then b := 1 else b := 2", "get a; jf 6; int 1; set b; pop; jmp 9; int 2; set b; pop; end"},
      {"if a then b := 1\r\nelse b := 2", "get a; jf 6; int 1; set b; pop; jmp 9; int 2; set b; pop; end"},
      {"if a then b := 1\r\nx := 2", "get a; jf 5; int 1; set b; pop; int 2; set x; pop; end"},
      {"if a then\r\n  b := 1\r\nend if", "get a; jf 5; int 1; set b; pop; end"},
      {"if a then\r\nend if", "get a; jf 2; end"},
      {"if a then\r\n  b := 1\r\n\r\n  x := 2\r\nend if\r\ny := 3",
       "get a; jf 8; int 1; set b; pop; int 2; set x; pop; int 3; set y; pop; end"},
      {"if a then\r\n  b := 1\r\nelse\r\n  b := 2\r\nend if",
       "get a; jf 6; int 1; set b; pop; jmp 9; int 2; set b; pop; end"},
      // else with a statement on its line ends the block if.
      {"if a then\r\n  b := 1\r\nelse b := 2\r\nx := 3",
       "get a; jf 6; int 1; set b; pop; jmp 9; int 2; set b; pop; int 3; set x; pop; end"},
      {"if a then\r\n  if b then x := 1\r\nend if", "get a; jf 7; get b; jf 7; int 1; set x; pop; end"},
      {"if a then if b then x := 1 else x := 2", "get a; jf 11; get b; jf 8; int 1; set x; pop; jmp 11; int 2; set x; pop; end"},
      {"Test(a, b := 1, b := 2)", "get a; jf 5; int 1; set b; jmp 7; int 2; set b; pop; end"},
      {"Test(a, b := 1)", "get a; jf 5; int 1; set b; jmp 6; false; pop; end"},
      {"if a > 1 & < 3 then exit", "get a; int 1; cmp >; and 6; int 3; cmp <; drop; jf 9; end; end"},
  };
  for (const Case& c : cases) {
    Result r = statements(c.source);
    EXPECT_EQ(r.error, 0) << c.source << " at " << r.position;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
}

TEST_F(ParseTest, LoopsAndTheirJumps) {
  struct Case {
    const char* source;
    const char* code;
  };
  // In the counting loop the start value is pushed and "jmp 5" skips the step, so the first pass
  // stores it unchanged. Later passes enter at 2, where true serves as the 1 that is added or
  // subtracted. The assignment leaves its value for the comparison with the limit. "next repeat"
  // therefore goes to 2 in such a loop and to the condition in a while loop.
  const Case cases[] = {
      {"repeat while a\r\n  b := 1\r\nend repeat", "get a; jf 6; int 1; set b; pop; jmp 0; end"},
      {"repeat while a\r\nend repeat", "get a; jf 3; jmp 0; end"},
      {"repeat with x := 1 to 3\r\n  b := x\r\nend repeat",
       "int 1; jmp 5; get x; true; binary +; set x; int 3; cmp <=; drop; jf 14; get x; set b; pop; jmp 2; end"},
      {"repeat with x := a down to 1\r\nend repeat",
       "get a; jmp 5; get x; true; binary -; set x; int 1; cmp >=; drop; jf 11; jmp 2; end"},
      // Both exits join the chain headed by the loop's jf and leave past
      // the back jump.
      {"repeat while a\r\n  exit repeat\r\n  b := 1\r\n  exit repeat\r\nend repeat",
       "get a; jf 8; jmp 8; int 1; set b; pop; jmp 8; jmp 0; end"},
      {"repeat with x := 1 to 3\r\n  if x = 2 then next repeat\r\n  exit repeat\r\nend repeat",
       "int 1; jmp 5; get x; true; binary +; set x; int 3; cmp <=; drop; jf 18; get x; int 2; cmp =; drop; jf 16; "
       "jmp 2; jmp 18; jmp 2; end"},
      // Nested: the inner exit leaves the inner loop only; next repeat after
      // the inner loop goes to the outer loop's top.
      {"repeat while a\r\n  repeat while b\r\n    exit repeat\r\n  end repeat\r\n  next repeat\r\n  exit repeat\r\n"
       "end repeat",
       "get a; jf 9; get b; jf 6; jmp 6; jmp 2; jmp 0; jmp 9; jmp 0; end"},
      // A plain exit inside a loop ends the calculation.
      {"repeat while a\r\n  exit\r\nend repeat", "get a; jf 4; end; jmp 0; end"},
  };
  for (const Case& c : cases) {
    Result r = statements(c.source);
    EXPECT_EQ(r.error, 0) << c.source << " at " << r.position;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
}

TEST_F(ParseTest, ErrorsAndWhereTheyPoint) {
  struct Case {
    const char* source;
    int32_t statement;
    ErrorCode error;
    int32_t position, length;
  };
  // Positions count characters of the source from 0, with a line break as two, so ")" after "a :=
  // 1\r\n" is at 8. When the text ends too early the whole text is usually selected, but a missing
  // right operand gives 14 at the operator. Too many arguments point at the first surplus place,
  // too few at the closing parenthesis, and a function that is not allowed at its name.
  const Case cases[] = {
      {"- -1", 0, 19, 2, 1},
      {"1 +", 0, 14, 2, 1},  // 19 of the right operand becomes 14 at the operator
      {"a * (", 0, 14, 2, 1},  // however deep the 19 was
      {"2 ** ~", 0, 14, 2, 2},
      {"(", 0, 19, 0, 1},  // the stop at the end: the whole text
      {"x > 1 & <", 0, 14, 8, 1},
      {"x > 1 &", 0, 14, 6, 1},
      {"(1", 0, 8, 0, 2},
      {"1 2", 0, 5, 2, 1},
      {"a := 1 )", 1, 5, 7, 1},
      {")", 1, 33, 0, 1},
      {"a := 1\r\n)", 1, 33, 8, 1},
      {"a := 1\r\nelse", 1, 5, 8, 4},
      {"if a then", 1, 33, 0, 9},
      {"if a \"s\" then b := 1", 1, 35, 5, 3},
      {"if a then\r\n  b := 1", 1, 36, 0, 19},
      {"if a then\r\n  b := 1\r\nend", 1, 34, 0, 24},
      {"if a then\r\n  b := 1\r\nend repeat", 1, 34, 25, 6},
      {"if a then\r\n  b := 1 end if", 1, 5, 20, 3},
      {"repeat a", 1, 38, 7, 1},
      {"repeat while a\r\nend if", 1, 39, 20, 2},
      {"repeat while a\r\n  b := 1", 1, 36, 0, 24},
      {"repeat while a \"s\"\r\nend repeat", 1, 37, 15, 3},
      {"repeat with x := 1 3\r\nend repeat", 1, 40, 19, 1},
      {"repeat with x := 1 down 3\r\nend repeat", 1, 40, 24, 1},
      {"repeat with x := 1 to 3 b := 1\r\nend repeat", 1, 37, 24, 1},
      {"exit repeat", 1, 41, 0, 4},
      {"a := 1\r\nnext repeat", 1, 41, 8, 4},
      {"repeat while a\r\nend repeat\r\nexit repeat", 1, 41, 28, 4},
      {"next a := 1", 1, 5, 5, 1},
      {"Test(a)", 0, 7, 6, 1},
      {"Test a", 0, 9, 0, 4},
      {"Test(a, 1", 0, 8, 0, 9},
      {"Test(a, 1, 2, 3)", 0, 8, 12, 1},
      {"GetLine \r\n (a)", 0, 9, 0, 7},
      {"abs(1, 2)", 0, 15, 5, 1},
      {"abs(1 2)", 0, 15, 6, 1},
      {"abs()", 0, 29, 4, 1},
      {"SubStr(\"abc\", 1)", 0, 29, 15, 1},
      {"abs(1", 0, 8, 0, 5},
      {"abs(-)", 0, 19, 5, 1},  // an argument that broke off keeps its error
      {"abs((1)", 0, 8, 0, 7},
      {"Beep(1)", 0, 15, 5, 1},
      {"WriteExtFile(\"f\", \"t\")", 0, 30, 0, 12},
      {"a + Quit()", 0, 30, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result r = compile(c.source, c.statement);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.position, c.position);
    EXPECT_EQ(r.length, c.length);
    // An error must not come with a block, not even a partial one.
    EXPECT_TRUE(r.block.empty());
  }
}

TEST_F(ParseTest, TestCalls) {
  // Only one of the two branches runs, and each leaves one value: "jf 4" goes to the second, and
  // "jmp 5" skips it after the first.
  EXPECT_EQ(compile("Test(a, 1, 2)").code, "get a; jf 4; int 1; jmp 5; int 2; end");
  EXPECT_EQ(compile("Test(a, 1)").code, "get a; jf 4; int 1; jmp 5; false; end") << "a missing b pushes 0";
  EXPECT_EQ(compile("-Test(a > 1, b, x) * 2").code,
            "get a; int 1; cmp >; drop; jf 7; get b; jmp 8; get x; unary -; int 2; binary *; end");
  EXPECT_EQ(compile("Test(a, Test(b, 1, 2), 3)").code,
            "get a; jf 8; get b; jf 6; int 1; jmp 7; int 2; jmp 9; int 3; end");
}

TEST_F(ParseTest, FunctionArguments) {
  // An argument left empty before a comma is pushed as false and counted. Nothing before the
  // closing parenthesis is no argument.
  const struct {
    const char* source;
    const char* code;
  } cases[] = {
      {"Round(2.5)", "real 2.5; call 31013/1; end"},
      {"Round(2.5, 1)", "real 2.5; int 1; call 31013/2; end"},
      {"SubStr(\"abc\", , 2)", "str \"abc\"; false; int 2; call 31012/3; end"},
      {"SubStr(, , )", "false; false; call 31012/2; end"},  // the last one is no argument: 29
      {"NBF__(1, 2, 3, 4)", "int 1; int 2; int 3; int 4; call 31015/4; end"},
      {"GetLine(a, 1 + 1)", "get a; int 1; int 1; binary +; call 31073/2; end"},
      {"abs(abs(a))", "get a; call 31000/1; call 31000/1; end"},
  };
  for (const auto& c : cases) {
    Result r = compile(c.source);
    // This row gives two arguments where three are needed. Its code column is never compared.
    if (std::string(c.source) == "SubStr(, , )") {
      EXPECT_EQ(r.error, 29) << c.source;
      continue;
    }
    EXPECT_EQ(r.error, 0) << c.source << " at " << r.position;
    EXPECT_EQ(r.code, c.code) << c.source;
  }
  {
    // Initialize is for Calc icons; its arguments must be variable names.
    OptionsGuard options(EV_PARSE_CALC_FUNCTIONS);
    EXPECT_EQ(compile("Initialize(a, b)").code, "ref a; ref b; call 31069/2; end");
    EXPECT_EQ(compile("Initialize()").code, "call 31069/0; end");
    Result r = compile("Initialize(a, 1)");
    EXPECT_EQ(r.error, 8) << "a value ends the list of optional names";
    // "Initialize(" takes 11 characters and "a, " three more, so the error points at the 1.
    EXPECT_EQ(r.position, 14);
  }
  // More arguments than the evaluator's stack can hold never run.
  std::string many = "NBF__(1";
  // Forty more arguments make 41, one too many. Cutting the last ",1" below brings the list back
  // to the 40 that still compile.
  for (int i = 1; i < 41; ++i) many += ",1";
  EXPECT_EQ(compile(many + ")").error, 10);
  EXPECT_EQ(compile(many.substr(0, many.size() - 2) + ")").error, 0) << "40 arguments";
}

TEST_F(ParseTest, OptionsCompleteDropAndAllowCalculationFunctions) {
  EXPECT_EQ(ev_parse_set_options(EV_PARSE_LENIENT_CALLS), 0u);
  EXPECT_EQ(ev_parse_set_options(0), EV_PARSE_LENIENT_CALLS) << "the previous word comes back";
  {
    OptionsGuard options(EV_PARSE_LENIENT_CALLS);
    // The same call with too few arguments is error 29 under options 0. Here false is added until
    // there are three.
    EXPECT_EQ(compile("SubStr(\"a\")").code, "str \"a\"; false; false; call 31012/3; end");
    EXPECT_EQ(compile("abs(1, 2, (3)").error, 8) << "the skip stops at the end of the text";
    // Surplus arguments are skipped over with their nested parentheses, so the text after the call
    // still compiles.
    EXPECT_EQ(compile("abs(1, (2), abs(3)) + 1").code, "int 1; call 31000/1; int 1; binary +; end");
    // Lenient calls do not permit calculation functions, which have an option of their own.
    EXPECT_EQ(compile("WriteExtFile(\"f\", \"t\")").error, 30);
  }
  {
    OptionsGuard options(EV_PARSE_CALC_FUNCTIONS);
    EXPECT_EQ(compile("WriteExtFile(\"f\", \"t\")").code, "str \"f\"; str \"t\"; call 31060/2; end");
    EXPECT_EQ(compile("abs(1, 2)").error, 15);
  }
}

TEST_F(ParseTest, UserFunctionArguments) {
  FunctionId sum = ucode_define_function(0, 1, "Sum");
  // The declaration is "ALL", and with the A left out it means two arguments.
  ASSERT_EQ(ucode_set_function_types(1, sum, 'I', "ALL"), 0);  // a leading A is no argument
  FunctionId none = ucode_define_function(0, 1, "Nothing");
  ASSERT_EQ(ucode_set_function_types(1, none, 'I', "V"), 0);
  FunctionId lost = ucode_define_function(0, 1, "Lost");  // no declaration anywhere
  const std::string s = std::to_string(sum);
  EXPECT_EQ(compile("Sum(1, a)").code, "int 1; get a; call " + s + "/2; end");
  EXPECT_EQ(compile("Nothing()").code, "call " + std::to_string(none) + "/0; end");
  EXPECT_EQ(compile("Sum(1)").error, 29) << "the library cannot be found";
  EXPECT_EQ(compile("Sum(1, 2, 3)").error, 15);
  Result r = compile("a + Lost(1)");
  // Nothing tells the argument types of Lost, so the call is refused at its name, which starts at
  // 4 and is 4 long.
  EXPECT_EQ(r.error, 42);
  EXPECT_EQ(r.position, 4);
  EXPECT_EQ(r.length, 4);
  // Once the library file is there, a mismatch is tolerated.
  set_library(sum, "sum.u32");
  // The options are still 0, so this tolerance comes from the library and not from lenient calls:
  // a missing argument becomes false, and in the next line the third one is dropped.
  EXPECT_EQ(compile("Sum(1)").code, "int 1; false; call " + s + "/2; end");
  EXPECT_EQ(compile("Sum(1, 2, 3)").code, "int 1; int 2; call " + s + "/2; end");
  (void)lost;
}

TEST_F(ParseTest, OperandAreaLayout) {
  Result r = compile("1 + 2.5 ^ \"ab\" ^ a");
  ASSERT_EQ(r.error, 0);
  const EvParseBytes& b = r.block;
  // i32 1 at 6, the double at 10, "ab" and its zero at 18, a's reference
  // at 21; 25 bytes padded to 28, so N = 7.
  EXPECT_EQ(u16(b, 2), 7);
  EXPECT_EQ(EvParseBytes(b.begin() + 6, b.begin() + 10), (EvParseBytes{1, 0, 0, 0}));
  double d = 0;
  std::memcpy(&d, &b[10], 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(EvParseBytes(b.begin() + 18, b.begin() + 21), (EvParseBytes{'a', 'b', 0}));
  VarId a = names_[0].first;
  // The first word is 0 because a plain variable belongs to no icon. The id follows, low byte
  // first.
  EXPECT_EQ(EvParseBytes(b.begin() + 21, b.begin() + 25),
            (EvParseBytes{0, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)}));
  EXPECT_EQ(EvParseBytes(b.begin() + 25, b.begin() + 28), (EvParseBytes{0, 0, 0})) << "padding";
  // Eight instructions of two words each: integer at 6, real at 10, binary +, string at 18, binary
  // ^, variable at 21, binary ^ and end. With 28 bytes before them they finish at 60.
  const EvParseBytes code = {7, 0, 6, 0, 1, 0, 10, 0, 12, 0, 5, 0, 2, 0, 18, 0, 12, 0, 35, 0, 8, 0, 21, 0, 12, 0, 35, 0, 0, 0, 0, 0};
  EXPECT_EQ(EvParseBytes(b.begin() + 28, b.begin() + 60), code);
  EXPECT_EQ(u16(b, 4), 60) << "the token copy follows the instructions";
  EXPECT_EQ(EvParseBytes(b.begin() + 60, b.end()), stream_of("1 + 2.5 ^ \"ab\" ^ a"));
  EXPECT_EQ(u16(b, 0), b.size());

  // A call operand: the count, then the id; "@" references keep their icon.
  NodeId intro = node_create(1, NODE_CALC, "Intro", 0);
  ASSERT_EQ(node_link_at(intro, root_, 2, 1), 1);
  r = compile("abs(IconID@Intro)");
  ASSERT_EQ(r.error, 0);
  int16_t index = static_cast<int16_t>(ndworld_node_index(intro));
  // The reference with its icon index takes 6 to 9. The call operand follows with the count 1 and
  // then 0x7918, which is 31000.
  EXPECT_EQ(EvParseBytes(r.block.begin() + 6, r.block.begin() + 14),
            (EvParseBytes{static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0xBC, 0x20, 1, 0, 0x18, 0x79}));
  // 14 bytes are padded to 16, four units of four.
  EXPECT_EQ(u16(r.block, 2), 4);

  // Assignment targets are met before their right sides; a repeat-with
  // variable has one operand for its fetch and one for its store.
  r = statements("repeat with x := 1 to 2\r\nend repeat");
  ASSERT_EQ(r.error, 0);
  VarId x = names_[2].first;
  // Two equal references to x come first, at 6 and 10, then the limits 1 and 2 as 32-bit integers.
  EXPECT_EQ(EvParseBytes(r.block.begin() + 6, r.block.begin() + 22),
            (EvParseBytes{0, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 0, 0, static_cast<uint8_t>(x),
                   static_cast<uint8_t>(x >> 8), 1, 0, 0, 0, 2, 0, 0, 0}));
}

TEST_F(ParseTest, LiteralsOfStreamsNotMadeByTheScanner) {
  // A stream from elsewhere: an integer beyond 32 bits is read as a real,
  // a malformed token stops the parse.
  auto parse = [&](const EvParseBytes& stream, int32_t* length) {
    // The lambda frees both blocks. On failure the block stays empty and disassembles as
    // "<short>", so those cases look at the error and at length, which then holds an offset into
    // the stream.
    MemHandle h = pmem_alloc(stream.size(), PMEM_MOVABLE);
    std::memcpy(pmem_address(h), stream.data(), stream.size());
    MemHandle out = 0;
    *length = static_cast<int32_t>(stream.size());
    ErrorCode error = ev_parse_compile(icon_, h, &out, length, 1);
    EvParseBytes block;
    if (out) {
      const uint8_t* p = static_cast<const uint8_t*>(pmem_address(out));
      block.assign(p, p + pmem_size(out));
      pmem_free(out);
    }
    pmem_free(h);
    return std::make_pair(error, disassemble(block));
  };
  int32_t length = 0;
  // Token 17 stands on both sides of a number's digits. 4294967296 is 2 to the power 32 and
  // becomes a real, while 2147483647 in the next case is the largest value that stays an integer.
  auto r = parse({17, '4', '2', '9', '4', '9', '6', '7', '2', '9', '6', 17, 0}, &length);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "real 4.29497e+09; end");
  r = parse({17, '2', '1', '4', '7', '4', '8', '3', '6', '4', '7', 17, 0}, &length);
  EXPECT_EQ(r.second, "int 2147483647; end");
  r = parse({17, '1', 'x', 17, 0}, &length);
  EXPECT_EQ(r.first, 5);
  r = parse({TOKEN_OPEN, 17, '1', 17, TOKEN_STRING, 'a'}, &length);
  EXPECT_EQ(r.first, 8) << "a string without its terminator";
  // Offset 4 is the string token itself, after the parenthesis and the three bytes of the number.
  EXPECT_EQ(length, 4);
  r = parse({17, '1', 17}, &length);
  EXPECT_EQ(r.first, 5) << "no end token";
  EXPECT_EQ(length, 3);
  r = parse({17, '1', 17, 0, 17, '2', 17, 0}, &length);
  EXPECT_EQ(r.first, 0);
  // The header and one integer take 10 bytes, padded to 12. Two instructions add 8 and the tokens
  // up to the first end token 4. The second number is ignored.
  EXPECT_EQ(length, 12 + 8 + 4) << "the token copy ends at the end token";
}

TEST_F(ParseTest, TooLongIsRefusedNotWrapped) {
  // Each line "a := 1": 16 bytes of tokens and a line break, 8 of operands
  // and 3 instructions; n lines make 37n + 12 bytes.
  auto lines = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += i ? "\r\na := 1" : "a := 1";
    return text;
  };
  Result r = statements(lines(1770));
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.block.size(), 37u * 1770 + 12);
  // 37 * 1770 + 12 is 65502, which still fits the 16-bit size word.
  EXPECT_EQ(u16(r.block, 0), 65502);
  size_t blocks = pmem_live_blocks();
  // One more line gives 65539 bytes. Cut to 16 bits the header would say 3, so the compiler has to
  // refuse.
  r = statements(lines(1771));
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.position, 0);
  EXPECT_TRUE(r.block.empty());
  EXPECT_EQ(pmem_live_blocks(), blocks);
  // A stream that could not fit even without instructions.
  EXPECT_EQ(statements(lines(4000)).error, 1);
}

TEST_F(ParseTest, DeepNestingIsTooComplexNotACrash) {
  // Continued lines let one expression nest without bound; the compiler
  // stops at a fixed depth instead of running out of machine stack.
  auto nested = [](int depth) {
    std::string text;
    // Every hundredth parenthesis is followed by a continued line break, which keeps each source
    // line short while the expression goes on.
    for (int i = 0; i < depth; ++i) text += (i % 100 == 99) ? "(\xAC\r\n" : "(";
    text += "1";
    for (int i = 0; i < depth; ++i) text += (i % 100 == 99) ? ")\xAC\r\n" : ")";
    return text;
  };
  Result r = compile(nested(150));
  EXPECT_EQ(r.error, 0);
  // Parentheses guide the parse but leave no instruction behind.
  EXPECT_EQ(r.code, "int 1; end");
  EXPECT_EQ(compile(nested(5000)).error, 10);
  std::string ifs;
  for (int i = 0; i < 500; ++i) ifs += "if a then\r\n";
  // None of these ifs is closed, but the depth limit is reached first, so the error is 10 and not
  // the 36 of a missing end.
  EXPECT_EQ(statements(ifs).error, 10);
}

TEST_F(ParseTest, OutOfMemoryLeavesNothing) {
  // Enough real literals that both work buffers must grow.
  std::string text = ".5";
  // Twelve lines of sixty literals and the first one make 721 reals, or 5768 bytes of operands.
  for (int line = 0; line < 12; ++line) {
    for (int i = 0; i < 60; ++i) text += "+.5";
    text += "\xAC\r\n";
  }
  text += "+a";
  EvParseBytes stream = stream_of(text);
  ASSERT_FALSE(stream.empty());
  int failures = 0;
  // Round k lets k allocations succeed and fails the next, so that each allocation of the parser
  // fails in turn. The first success ends the loop.
  for (int k = 0; k < 20; ++k) {
    MemHandle h = pmem_alloc(stream.size(), PMEM_MOVABLE);
    std::memcpy(pmem_address(h), stream.data(), stream.size());
    // Counted with the input stream already allocated, since the parser must leave that one alone.
    size_t blocks = pmem_live_blocks();
    MemHandle out = 0;
    int32_t length = static_cast<int32_t>(stream.size());
    pmem_fail_after(k);
    ErrorCode error = ev_parse_compile(icon_, h, &out, &length, 1);
    // Switched off at once, so that nothing after the compile can run into the failure.
    pmem_fail_after(-1);
    if (error == 0) {
      EXPECT_NE(out, 0u);
      pmem_free(out);
      pmem_free(h);
      break;
    }
    ++failures;
    EXPECT_EQ(error, 11) << k;
    EXPECT_EQ(out, 0u) << k;
    EXPECT_EQ(pmem_live_blocks(), blocks) << k;
    pmem_free(h);
  }
  // The two buffers, the growth of each, and the block itself.
  EXPECT_GE(failures, 5);
  // Twenty failures would mean that the loop ran out without one successful compile.
  EXPECT_LT(failures, 20);
}

TEST_F(ParseTest, StrippingAndRestoringARealBlock) {
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ASSERT_EQ(ev_scan_compile(icon_, "a := abs(b) + 1", &block, &size, 1, 0, 0, &position, &length), 0);
  EXPECT_EQ(ev_scan_block_size(block), size);
  const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
  EvParseBytes before(p, p + pmem_size(block));
  // The offset comes from the header before stripping sets that word to 0. Restoring needs it
  // together with the old size.
  int32_t token_offset = u16(before, 4);
  EXPECT_EQ(ev_scn_strip_token_copy(block), token_offset);
  EXPECT_EQ(ev_scan_block_size(block), token_offset) << "the block now ends before its tokens";
  // Stripping changes the header in place, so p still points at the block and can be read again.
  EXPECT_EQ(u16(EvParseBytes(p, p + 6), 4), 0);
  ev_scn_restore_token_copy(block, size, token_offset);
  // The token bytes were never removed, so putting the header back restores the block completely.
  EXPECT_EQ(EvParseBytes(p, p + pmem_size(block)), before);
  MemHandle text = ev_scana_block_to_text(icon_, block);
  ASSERT_NE(text, 0u);
  // The text is rebuilt from the block and not from the source, so the function appears as ABS
  // although it was typed abs.
  EXPECT_STREQ(static_cast<const char*>(pmem_address(text)), "a := ABS(b) + 1");
  pmem_free(text);
  pmem_free(block);
  EXPECT_EQ(ev_scan_block_size(0), 0);
}

TEST(ParseErrorTextTest, TextsOfCompileErrors) {
  const std::string long_source(500, 'n');
  struct Case {
    ErrorCode code;
    const char* source;
    int32_t position, length;
    std::string text;
  };
  // The quoted part is cut to what the source has: position 2 with length 100 in "abc" gives "c",
  // a position past the end gives nothing, and so does a missing source. Percent signs from the
  // source must come out as they are. The last row is cut after 409 characters and so loses its
  // closing quote.
  const Case cases[] = {
      {4, "a # b", 2, 1, "Unknown operator '#'."},
      {22, "a + nothing", 4, 7, "Variable 'nothing' is not defined."},
      {21, "fn(1)", 0, 2, "Function 'fn()' is not defined."},
      {5, "1 2", 2, 1, "Syntax error."},
      {40, "", 0, 0, "repeat-with should be of the form 'repeat with variable := value [down] to value'"},
      {22, "abc", 0, 0, "Variable '' is not defined."},
      {22, "abc", 2, 100, "Variable 'c' is not defined."},  // clamped to the source
      {22, "abc", 9, 1, "Variable '' is not defined."},
      {22, nullptr, 0, 3, "Variable '' is not defined."},
      {4, "%d%s", 0, 4, "Unknown operator '%d%s'."},
      {0, "abc", 0, 3, ""},
      {-3, "abc", 0, 3, "An internal error -3 occurred."},
      {43, "abc", 0, 3, "An internal error 43 occurred."},
      {18, "x", 0, 1, "An internal error x occurred."},
      {22, long_source.c_str(), 0, 500, ("Variable '" + long_source).substr(0, 409)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    size_t blocks = pmem_live_blocks();
    MemHandle text = ev_extrn_error_text(c.code, c.source, c.position, c.length);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(text))), c.text);
    // The block is exactly as long as the text and its terminator.
    EXPECT_EQ(pmem_size(text), c.text.size() + 1);
    pmem_free(text);
    EXPECT_EQ(pmem_live_blocks(), blocks);
  }
  // Each compile error must have a text even when there is no source to quote.
  for (ErrorCode code = 1; code <= 42; ++code) {
    MemHandle text = ev_extrn_error_text(code, "", 0, 0);
    EXPECT_GT(std::strlen(static_cast<const char*>(pmem_address(text))), 0u) << code;
    pmem_free(text);
  }
  pmem_fail_after(0);
  // Without memory for the text the answer is 0, which callers have to expect.
  EXPECT_EQ(ev_extrn_error_text(5, "", 0, 0), 0u);
  pmem_fail_after(-1);
}

}  // namespace
