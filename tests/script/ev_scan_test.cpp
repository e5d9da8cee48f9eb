// The scanner and the printing back of token streams: the token bytes of
// every kind, integer and real literals with the decimal separator, names
// with blanks and keywords, statement-mode rules and their errors, line
// limits, "@" titles (missing, reserved, ambiguous, in a library), the
// printed text (deleted variables and functions included), the mapping of a
// parser stop to the source, and the token copy of compiled blocks.
#include "script/ev_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "platform/pintl.h"
#include "script/ev_extrn.h"
#include "script/ev_scana.h"
#include "script/ev_scn.h"
#include "script/ev_sfunc.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

using EvScanBytes = std::vector<uint8_t>;

// Builds expected streams: codes and payload text.
struct EV_SCAN_S {
  // The bytes collected so far, without an end token. Tests that need a stream with no end read
  // this field directly instead of calling end().
  EvScanBytes b;
  // Operators, keywords and brackets are one byte with neither payload nor terminator, which is
  // why the cases can write them as bare numbers such as op(5).
  EV_SCAN_S& op(TokenCode c) {
    b.push_back(c);
    return *this;
  }
  // The code byte stands on both sides of the payload, so an empty string literal is simply the
  // code twice. The payload goes in as given, with no escaping.
  EV_SCAN_S& text(TokenCode c, const std::string& payload) {
    b.push_back(c);
    b.insert(b.end(), payload.begin(), payload.end());
    b.push_back(c);
    return *this;
  }
  // Six bytes: the code, the icon index and the variable id, each low byte first, and the code
  // again. For example id 8380 is 0x20BC and goes in as 0xBC, 0x20. The cases pass icon 0 where
  // the source has no "@" reference.
  EV_SCAN_S& var(int16_t icon, int16_t id) {
    b.insert(b.end(), {TOKEN_VARIABLE, static_cast<uint8_t>(icon), static_cast<uint8_t>(icon >> 8),
                       static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), TOKEN_VARIABLE});
    return *this;
  }
  // Four bytes, with the id low byte first: 31000 is 0x7918, so the payload is 0x18, 0x79.
  EV_SCAN_S& fn(int16_t id) {
    b.insert(b.end(), {TOKEN_FUNCTION, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), TOKEN_FUNCTION});
    return *this;
  }
  EV_SCAN_S& blank() { return text(TOKEN_FILLER, " "); }
  // Works on a copy, so the builder itself never holds the end token and could still be extended
  // afterwards.
  EvScanBytes end() {
    EvScanBytes out = b;
    out.push_back(TOKEN_END);
    return out;
  }
};

// Makes a stream readable in a failure message: printable ASCII stays as it is and every other
// byte becomes its decimal number, so byte 17 shows as <17>. Comparing two shown streams points to
// the differing token at once.
std::string show(const EvScanBytes& bytes) {
  std::string out;
  for (uint8_t c : bytes) out += (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">");
  return out;
}

// Shared world for the scanner tests: one titled icon for "@" references and four variables.
// scan() turns source into token bytes, and print() wraps such bytes in a compiled block and turns
// them back into text.
class ScanTest : public calctest::CalcWorldTest {
 protected:
  // The base class has to be set up first, because the icon and the variables are created in the
  // world it builds. "Total Score" is there to prove that a name may contain a blank.
  void SetUp() override {
    CalcWorldTest::SetUp();
    intro_ = add_icon("Intro");
    a_ = var_define_variable(0, nullptr, 1, "a");
    b_ = var_define_variable(0, nullptr, 1, "b");
    x_ = var_define_variable(0, nullptr, 1, "x");
    total_ = var_define_variable(0, nullptr, 1, "Total Score");
  }

  // The outcome of one scan. The stream stays empty when no block came back, and the error tests
  // rely on that. Position and length describe the offending piece of source and are compared for
  // failing cases.
  struct Result {
    ErrorCode error;
    EvScanBytes stream;
    int32_t position, length;
  };
  // Runs the scanner and copies its output into a vector, freeing the block at once so that the
  // live-block counts of the memory tests stay balanced. A nonzero statement selects statement
  // mode, and icon 0 stands for the fixture's own icon_.
  Result scan(const std::string& source, int32_t statement = 0, char decimal = '.', char list = ',',
              NodeId icon = 0) {
    Result r{};
    MemHandle block = 0;
    int32_t length = 0;
    r.error = ev_scan_tokenize(icon ? icon : icon_, source.c_str(), &block, &length, statement, decimal, list,
                               &r.position, &r.length);
    if (block) {
      // The block must be exactly as large as the reported stream, with no slack left from
      // scanning.
      EXPECT_EQ(pmem_size(block), static_cast<size_t>(length));
      const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
      r.stream.assign(p, p + length);
      pmem_free(block);
    }
    return r;
  }

  // A compiled block around a stream, as the parser lays it out: an
  // 8-byte header, the one instruction 0, then the token copy.
  static MemHandle block_of(const EvScanBytes& stream) {
    // 12 is where the token copy starts: 8 bytes of header plus 4 for the single instruction. A
    // stream of 7 bytes, one variable and the end token, therefore gives a total of 19.
    size_t total = 12 + stream.size();
    // Zero-filled memory matters here: the instruction and the header bytes not written below have
    // to be 0.
    MemHandle block = pmem_alloc(total, PMEM_MOVABLE | PMEM_ZEROINIT);
    uint8_t* p = static_cast<uint8_t*>(pmem_address(block));
    p[0] = static_cast<uint8_t>(total);
    p[1] = static_cast<uint8_t>(total >> 8);
    // This count times 4 is the byte offset of the instruction, here 8. CompilingTexts reads real
    // blocks by the same rule.
    p[2] = 2;
    // Offset of the token copy from the start of the block. It fits in one byte, so the high byte
    // keeps its zero.
    p[4] = 12;
    std::memcpy(p + 12, stream.data(), stream.size());
    return block;
  }
  std::string print(const EvScanBytes& stream) {
    MemHandle block = block_of(stream);
    MemHandle text = ev_scana_block_to_text(icon_, block);
    pmem_free(block);
    if (!text) return "<none>";
    std::string out(static_cast<const char*>(pmem_address(text)));
    // One byte more than the characters, for the closing NUL.
    EXPECT_EQ(pmem_size(text), out.size() + 1) << "the text is trimmed to its length";
    pmem_free(text);
    return out;
  }

  // Target of the "@" references; its title is "Intro".
  NodeId intro_ = 0;
  VarId a_ = 0, b_ = 0, x_ = 0, total_ = 0;
};

TEST_F(ScanTest, TokenBytesOfEveryKind) {
  // Streams store an icon by its node index and not by its NodeId, so the expected bytes need the
  // converted value.
  const int16_t intro = static_cast<int16_t>(ndworld_node_index(intro_));
  struct Case {
    std::string source;
    EvScanBytes stream;
  };
  // Several rules show only in the data. Nine digits stay an integer while ten become a real. An
  // unknown escape such as \q keeps its backslash. "--" is stored as ";" in a filler. Blanks
  // before a line break or at the end of the text are dropped, and a lone CR counts as a break. A
  // continuation mark swallows the blanks and the break after it and leaves a filler holding just
  // the mark.
  const Case cases[] = {
      {"", EV_SCAN_S().end()},
      {"(12)", EV_SCAN_S().op(TOKEN_OPEN).text(TOKEN_INTEGER, "12").op(TOKEN_CLOSE).end()},
      {"a*b", EV_SCAN_S().var(0, a_).op(TOKEN_MULTIPLY).var(0, b_).end()},
      {"a+b-a/b", EV_SCAN_S().var(0, a_).op(5).var(0, b_).op(6).var(0, a_).op(4).var(0, b_).end()},
      {"a=b>a<b", EV_SCAN_S().var(0, a_).op(7).var(0, b_).op(8).var(0, a_).op(9).var(0, b_).end()},
      {"a<=b>=a<>b", EV_SCAN_S().var(0, a_).op(10).var(0, b_).op(11).var(0, a_).op(12).var(0, b_).end()},
      {"a&b|~a", EV_SCAN_S().var(0, a_).op(13).var(0, b_).op(14).op(15).var(0, a_).end()},
      {"a^b**2", EV_SCAN_S().var(0, a_).op(35).var(0, b_).op(37).text(TOKEN_INTEGER, "2").end()},
      {"a := 1", EV_SCAN_S().var(0, a_).blank().op(TOKEN_ASSIGN).blank().text(TOKEN_INTEGER, "1").end()},
      {"3.25", EV_SCAN_S().text(TOKEN_REAL, "3.25").end()},
      {"123456789", EV_SCAN_S().text(TOKEN_INTEGER, "123456789").end()},
      {"1234567890", EV_SCAN_S().text(TOKEN_REAL, "1234567890").end()},
      {".5+3.", EV_SCAN_S().text(TOKEN_REAL, ".5").op(5).text(TOKEN_REAL, "3.").end()},
      {"\"a\\tb\\\"c\\\\d\\qe\\r\\n\"", EV_SCAN_S().text(TOKEN_STRING, "a\tb\"c\\d\\qe\r\n").end()},
      {"\"\"", EV_SCAN_S().text(TOKEN_STRING, "").end()},
      {"TRUE false On OFF", EV_SCAN_S().op(21).blank().op(20).blank().op(40).blank().op(41).end()},
      {"if then else end repeat while exit next with to down Test",
       EV_SCAN_S().op(42).blank().op(43).blank().op(44).blank().op(45).blank().op(46).blank().op(47).blank().op(48)
           .blank().op(49).blank().op(50).blank().op(51).blank().op(52).blank().op(36).end()},
      {"a -- note", EV_SCAN_S().var(0, a_).blank().text(TOKEN_FILLER, "; note").end()},
      {"a\r\nb", EV_SCAN_S().var(0, a_).op(TOKEN_LINE_BREAK).var(0, b_).end()},
      {"a  \rb", EV_SCAN_S().var(0, a_).op(TOKEN_LINE_BREAK).var(0, b_).end()},
      {"a +\xAC  \r\nb", EV_SCAN_S().var(0, a_).blank().op(5).text(TOKEN_FILLER, "\xAC").var(0, b_).end()},
      {"a\t\t", EV_SCAN_S().var(0, a_).end()},
      {"abs(a, b)", EV_SCAN_S().fn(31000).op(TOKEN_OPEN).var(0, a_).op(TOKEN_LIST_SEPARATOR).blank().var(0, b_)
                        .op(TOKEN_CLOSE).end()},
      {"GetLine \r\n (a)", EV_SCAN_S().fn(31073).op(TOKEN_LINE_BREAK).blank().op(TOKEN_OPEN).var(0, a_)
                              .op(TOKEN_CLOSE).end()},
      {"Total Score*2", EV_SCAN_S().var(0, total_).op(3).text(TOKEN_INTEGER, "2").end()},
      {"@\"Intro\"", EV_SCAN_S().var(intro, EXTRN_AT_ICON_VARIABLE).end()},
      {"IconID@Intro", EV_SCAN_S().var(intro, 8380).end()},
      {"iconid@\"intro\" + 1", EV_SCAN_S().var(intro, 8380).blank().op(5).blank().text(TOKEN_INTEGER, "1").end()},
      {"FileName", EV_SCAN_S().var(0, 8231).end()},
  };
  for (const Case& c : cases) {
    Result r = scan(c.source);
    EXPECT_EQ(r.error, 0) << show(EvScanBytes(c.source.begin(), c.source.end())) << " at " << r.position;
    EXPECT_EQ(show(r.stream), show(c.stream)) << show(EvScanBytes(c.source.begin(), c.source.end()));
  }
  // Scanning "@\"Intro\"" has a side effect on the icon named, not on the icon that owns the
  // source.
  EXPECT_EQ(node_get_attr(intro_, NODE_ATTR_TITLE_REFERENCED), 1) << "an icon named by \"@\" is marked";
  EXPECT_EQ(node_get_attr(icon_, NODE_ATTR_TITLE_REFERENCED), 0);
}

TEST_F(ScanTest, UserFunctionsAreFoundAfterSystemFunctions) {
  // Three situations: a name no system function has, a name whose system function is not available
  // here, and a name that an available system function already uses.
  FunctionId mine = ucode_define_function(0, 1, "Mine");
  FunctionId moov = ucode_define_function(0, 1, "setmoov");
  FunctionId abs = ucode_define_function(0, 1, "ABS");
  EXPECT_EQ(show(scan("mine()").stream), show(EV_SCAN_S().fn(mine).op(1).op(2).end()));
  EXPECT_EQ(show(scan("SetMoov()").stream), show(EV_SCAN_S().fn(moov).op(1).op(2).end()))
      << "a function not available here is taken from the file";
  // The system function wins over the user's "ABS", so the id is 31000 although a user function of
  // that name exists.
  EXPECT_EQ(show(scan("Abs(1)").stream), show(EV_SCAN_S().fn(31000).op(1).text(17, "1").op(2).end()));
  (void)abs;
  // With the user function gone nothing is left to stand in for the unavailable system one, and
  // the call fails with 21, the same code an unknown function name gets.
  ucode_delete_function(1, moov);
  Result r = scan("SetMoov()");
  EXPECT_EQ(r.error, 21);
}

TEST_F(ScanTest, NumbersFollowTheDecimalSeparator) {
  struct Case {
    std::string source;
    char decimal, list;
    ErrorCode error;
    EvScanBytes stream;
    int32_t position;
  };
  // The stream holds "." whatever the author typed, so "3,5" is stored as "3.5". With a decimal
  // comma the text "3.5" breaks at its second character: "3" ends the number and "." is an illegal
  // character, giving error 4 at position 1.
  const Case cases[] = {
      {"3,5", ',', ';', 0, EV_SCAN_S().text(TOKEN_REAL, "3.5").end(), 0},
      {"3.5", ',', ';', 4, {}, 1},
      {"abs(1;2,5)", ',', ';', 0,
       EV_SCAN_S().fn(31000).op(1).text(17, "1").op(TOKEN_LIST_SEPARATOR).text(19, "2.5").op(2).end(), 0},
      {",5", ',', ';', 0, EV_SCAN_S().text(TOKEN_REAL, ".5").end(), 0},
      {"3.5", '.', ',', 0, EV_SCAN_S().text(TOKEN_REAL, "3.5").end(), 0},
  };
  for (const Case& c : cases) {
    Result r = scan(c.source, 0, c.decimal, c.list);
    EXPECT_EQ(r.error, c.error) << c.source;
    EXPECT_EQ(show(r.stream), show(c.stream)) << c.source;
    if (c.error) {
      EXPECT_EQ(r.position, c.position) << c.source;
      EXPECT_EQ(r.length, 1) << c.source;
    }
  }
}

// In statement mode the first "=" turns into the assignment token, so "x = 5" and "x := 5" give
// the same stream. In expression mode the same text stays a comparison.
TEST_F(ScanTest, StatementModeMakesEqualAnAssignment) {
  EXPECT_EQ(show(scan("x = 5", 1).stream),
            show(EV_SCAN_S().var(0, x_).blank().op(TOKEN_ASSIGN).blank().text(17, "5").end()));
  EXPECT_EQ(show(scan("x = 5", 0).stream),
            show(EV_SCAN_S().var(0, x_).blank().op(TOKEN_EQUAL).blank().text(17, "5").end()));
  EXPECT_EQ(show(scan("Total Score := 0", 1).stream),
            show(EV_SCAN_S().var(0, total_).blank().op(TOKEN_ASSIGN).blank().text(17, "0").end()));
  // The "=" after "then" assigns because a new statement begins there; the condition before it is
  // read as an expression.
  EXPECT_EQ(show(scan("if Total Score > 3 then x = 1", 1).stream),
            show(EV_SCAN_S().op(TOKEN_IF).blank().var(0, total_).blank().op(8).blank().text(17, "3").blank()
                     .op(TOKEN_THEN).blank().var(0, x_).blank().op(TOKEN_ASSIGN).blank().text(17, "1").end()));
  // Only the first "=" of a statement assigns.
  EXPECT_EQ(show(scan("x = a = b", 1).stream),
            show(EV_SCAN_S().var(0, x_).blank().op(16).blank().var(0, a_).blank().op(7).blank().var(0, b_).end()));
  // The branches of a statement-level Test are statements.
  EXPECT_EQ(scan("Test(a, x = 1, x = 2)", 1).stream,
            EV_SCAN_S().op(36).op(1).var(0, a_).op(38).blank().var(0, x_).blank().op(16).blank().text(17, "1").op(38)
                .blank().var(0, x_).blank().op(16).blank().text(17, "2").op(2).end());
  // Blank lines between statements and a break at the end of the text are no incomplete
  // statements.
  EXPECT_EQ(scan("abs(1)\r\n\r\nx := 2\r\n", 1).error, 0);
  // The "x := 1" inside the loop header is accepted, and so is a line made up of keywords alone.
  EXPECT_EQ(scan("repeat with x := 1 to 3\r\nend repeat", 1).error, 0);
  EXPECT_EQ(scan("x := 1 +\xAC\r\n 2", 1).error, 0) << "a continued line is one statement";
}

TEST_F(ScanTest, ScannerErrorsAndWhereTheyAre) {
  // Two icons whose titles differ only in case. Titles are matched without regard to case, so
  // "twin" fits both and the reference is ambiguous.
  node_link_at(node_create(1, NODE_CALC, "Twin", 0), root_, 2, 1);
  node_link_at(node_create(1, NODE_CALC, "TWIN", 0), root_, 2, 1);
  // At 41 characters a plain name is refused as too long with 27, while the same name before "()"
  // is reported as an unknown function with 21.
  const std::string long_name(41, 'n');
  struct Case {
    std::string source;
    int32_t statement;
    ErrorCode error;
    int32_t position, length;
  };
  // Positions count from 0 over the whole source, line breaks included: in "x := 1\r\n  12.5" the
  // number starts at 6 + 2 + 2 = 10. An unclosed string is reported at its opening quote with
  // length 1. A statement that lacks its assignment is reported just after the name, or at the
  // operator found there.
  const Case cases[] = {
      {"3", 1, 17, 0, 1},
      {"\"text\"", 1, 17, 0, 6},
      {"x", 1, 13, 1, 1},
      {"x\r\nx := 1", 1, 13, 1, 1},
      {"x + 1", 1, 13, 2, 1},
      {"x := 1\r\n  12.5", 1, 17, 10, 4},
      {"nothing := 1", 1, 22, 0, 7},
      {"nothing(1)", 0, 21, 0, 7},
      {"a(1)", 0, 21, 0, 1},  // a variable name is no function
      {long_name, 0, 27, 0, 41},
      {long_name + "()", 0, 21, 0, 41},
      {"\"abc", 0, 3, 0, 1},
      {"a & \"ab\rc\"", 0, 3, 4, 1},
      {"a # b", 0, 4, 2, 1},
      {"a : b", 0, 4, 2, 1},
      {"a \xAC b", 0, 4, 2, 1},
      {"\"a\x12\"", 0, 4, 2, 1},
      {"a -- x\x19y", 0, 4, 6, 1},
      {"FileName := 1", 1, 12, 9, 2},
      {"FileName = 1", 1, 12, 9, 1},
      {"1 := 2", 0, 12, 2, 2},
      {"x +:= 2", 0, 12, 3, 2},
      {"@\"Nowhere\"", 0, 23, 1, 9},
      {"IconID@Nowhere + 1", 0, 23, 7, 7},
      {"@\"Untitled\"", 0, 28, 1, 10},
      {"@\"\"", 0, 28, 1, 2},
      {"IconID@\"twin\"", 0, 26, 7, 6},
      {"a@\"Intro\"", 0, 25, 0, 9},
      {"nothing@\"Intro\"", 0, 25, 0, 15},
      {"FileName@\"Intro\"", 0, 24, 0, 16},
      {"IconID@\"Intro", 0, 3, 7, 1},
  };
  for (const Case& c : cases) {
    Result r = scan(c.source, c.statement);
    EXPECT_EQ(r.error, c.error) << show(EvScanBytes(c.source.begin(), c.source.end()));
    EXPECT_EQ(r.position, c.position) << show(EvScanBytes(c.source.begin(), c.source.end()));
    EXPECT_EQ(r.length, c.length) << show(EvScanBytes(c.source.begin(), c.source.end()));
    // A failed scan must not hand out a partial stream.
    EXPECT_TRUE(r.stream.empty());
  }
}

TEST_F(ScanTest, AtReferencesCannotBeUsedInLibraries) {
  // Never linked below the root, which is what makes the scanner treat its source as belonging to
  // a library.
  NodeId loose = node_create(1, NODE_CALC, "Loose", 0);  // not under the flowline root
  Result r = scan("IconID@\"Intro\"", 0, '.', ',', loose);
  EXPECT_EQ(r.error, 32);
  // The whole reference is marked, not just the title: 6 characters of name, the "@" and 7 for the
  // quoted title make 14.
  EXPECT_EQ(r.length, 14);
  r = scan("@\"Intro\"", 0, '.', ',', loose);
  EXPECT_EQ(r.error, 0) << "the unnamed variable alone is no system variable named there";
  // A system variable without an "@" reference remains usable there.
  r = scan("a + IconID", 0, '.', ',', loose);
  EXPECT_EQ(r.error, 0);
}

// Error 1 is a line that is too long and error 2 a run of blanks that is too long. A line of 409
// characters passes and one of 410 fails; a run of 408 blanks passes and one of 409 fails. The
// cases on a second line start at position 3, which shows that the count begins anew after each
// break.
TEST_F(ScanTest, LineAndRunLimits) {
  const struct {
    std::string source;
    ErrorCode error;
    int32_t position, length;
  } cases[] = {
      {"a+" + std::string(407, '1'), 0, 0, 0},
      {"a+" + std::string(408, '1'), 1, 0, 410},
      {"a\r\n" + std::string(409, '1'), 0, 0, 0},
      {"a\r\nb+" + std::string(410, 'c'), 1, 3, 412},
      {std::string(408, ' ') + "a", 0, 0, 0},
      {std::string(409, ' '), 2, 0, 410},
      {"a" + std::string(408, '\t') + "\r\nb", 0, 0, 0},
      {"a\r\n" + std::string(409, '\t') + "\r\nb", 2, 3, 410},
  };
  for (const auto& c : cases) {
    Result r = scan(c.source);
    // The size identifies the case, since the sources themselves are hundreds of characters long.
    EXPECT_EQ(r.error, c.error) << c.source.size();
    if (c.error) {
      EXPECT_EQ(r.position, c.position) << c.source.size();
      EXPECT_EQ(r.length, c.length) << c.source.size();
    }
  }
}

// These helpers need nothing but the text, so no fixture is used. An identifier may contain blanks
// but ends before a keyword and leaves out trailing blanks: "a b c:=1" gives 5 and "x then" gives
// 1. A keyword counts only as a whole word, so "end_game" is a name of 8. The reference length
// adds "@" and the title: "x@Intro Page + 1" gives 1 + 1 + 10 = 12.
TEST(ScanNameTest, IdentifiersKeywordsAndComments) {
  const struct {
    const char* text;
    int32_t identifier, reference;
  } cases[] = {
      {"x then", 1, 1},         {"Total Score > 3", 11, 11}, {"then x", 4, 4},
      {"a b c:=1", 5, 5},       {"a  ", 1, 1},               {"_x1 2", 5, 5},
      {"1x", 0, 0},             {"@\"T\" + 1", 0, 4},         {"x@Intro Page + 1", 1, 12},
      {"x@\"a\\\"b\"c", 1, 8},  {"name to 5", 4, 4},         {"\xe9t\xe9", 0, 0},
      {"x\xe9", 1, 1},          {"end_game", 8, 8},         {"TRUE", 4, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ev_scan_identifier_length(c.text), c.identifier) << c.text;
    EXPECT_EQ(ev_scan_reference_length(c.text), c.reference) << c.text;
  }
  // Keywords are recognised in any mix of upper and lower case.
  for (const char* word : {"down", "ELSE", "End", "exit", "false", "if", "next", "off", "on", "repeat", "TEST",
                           "then", "to", "true", "while", "with"})
    EXPECT_TRUE(ev_scan_is_keyword(word)) << word;
  // The list type is spelled out because it cannot be deduced from string literals mixed with
  // nullptr. Null is a legal argument and simply no keyword.
  for (const char* word : std::initializer_list<const char*>{"", "x", "repeats", "tru", "Testing", "endif", nullptr})
    EXPECT_FALSE(ev_scan_is_keyword(word)) << (word ? word : "null");
  // The result is the length of the comment mark, so a caller can skip it; 0 means there is no
  // comment here.
  EXPECT_EQ(ev_scan_is_comment("-- c"), 2);
  EXPECT_EQ(ev_scan_is_comment("- -"), 0);
  EXPECT_EQ(ev_scan_is_comment(""), 0);
}

TEST_F(ScanTest, PrintingBack) {
  // A title with quotes and a backslash, to prove that printing escapes the title so that the text
  // can be scanned again.
  add_icon("Say \"hi\"\\");
  struct Case {
    std::string source;
    int32_t statement;
    std::string printed;
  };
  // The text comes from the tokens and not from the source, so names take their defined spelling,
  // keywords their standard case, and "=" prints as ":=" once it was scanned as an assignment. An
  // unquoted title gains quotes. ExecutingIconID with a reference prints as IconID, yet keeps its
  // own name when it stands alone.
  const Case cases[] = {
      {"x = 5", 1, "x := 5"},
      {"x = 5", 0, "x = 5"},
      {"a+b  *(a)", 0, "a+b  *(a)"},
      {"\"tab\\there \\\"q\\\" \\\\ \\z\"", 0, "\"tab\\there \\\"q\\\" \\\\ \\\\z\""},
      {"abs(-2.5) ^ getline(a, 1)", 0, "ABS(-2.5) ^ GetLine(a, 1)"},
      {"TRUE & off | ~false", 0, "TRUE & OFF | ~FALSE"},
      {"IF x THEN\r\n  x := 1  \r\nEND IF", 1, "if x then\r\n  x := 1\r\nend if"},
      {"x := 1 -- note\r\n", 1, "x := 1 -- note\r\n"},
      {"x := 1 +\xAC \r\n2", 1, "x := 1 +\xAC\r\n2"},
      {"@\"Intro\"", 0, "@\"Intro\""},
      {"IconID@Intro", 0, "IconID@\"Intro\""},
      {"ExecutingIconID@Intro & ExecutingIconTitle@Intro & ExecutingIconID", 0,
       "IconID@\"Intro\" & IconTitle@\"Intro\" & ExecutingIconID"},
      {"@\"Say \\\"hi\\\"\\\\\"", 0, "@\"Say \\\"hi\\\"\\\\\""},
      {"1234567890 + 0.5", 0, "1234567890 + 0.5"},
  };
  for (const Case& c : cases) {
    Result r = scan(c.source, c.statement);
    ASSERT_EQ(r.error, 0) << c.source;
    EXPECT_EQ(print(r.stream), c.printed) << c.source;
  }
  // The separators of the settings.
  Result r = scan("abs(3.5, 1)");
  // The stream was scanned with "." and "," and is not touched here. Printing reads the current
  // settings, so the same bytes now come out with a decimal comma and ";" between the arguments.
  pintl_set_separators(",", ".", ";");
  EXPECT_EQ(print(r.stream), "ABS(3,5; 1)");
}

TEST_F(ScanTest, DeletedVariablesAndFunctionsPrintAsSuch) {
  FunctionId mine = ucode_define_function(0, 1, "Mine");
  Result r = scan("a + mine(b)");
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(print(r.stream), "a + Mine(b)");
  // Deleting does not change the stream, which holds only ids. Names are looked up at the time of
  // printing, so the second print of the same bytes differs from the first.
  var_delete_variable(0, nullptr, 1, a_);
  ucode_delete_function(1, mine);
  EXPECT_EQ(print(r.stream), "DeletedVariable + DeletedFunction(b)");
  EXPECT_EQ(print(EV_SCAN_S().fn(31046).op(1).op(2).end()), "DeletedFunction()") << "an unnamed system entry";
  // An id that no variable here was ever given prints in the same way as a deleted one.
  EXPECT_EQ(print(EV_SCAN_S().var(0, 0x3005).end()), "DeletedVariable");
}

TEST_F(ScanTest, DamagedTokenCopiesPrintWhatCanBeRead) {
  // Printing stops at the first token that cannot be read and returns the text gathered up to
  // there, so the minus after the unknown code 24 is not printed. In the fourth case byte 7 stands
  // where the closing variable code belongs.
  const struct {
    const char* name;
    EvScanBytes stream;
    std::string printed;
  } cases[] = {
      {"no end token", EV_SCAN_S().var(0, b_).op(5).b, "b+"},
      {"a payload without its terminator", EvScanBytes{TOKEN_OPEN, TOKEN_STRING, 'a', 'b'}, "("},
      {"a variable cut short", EvScanBytes{TOKEN_CLOSE, TOKEN_VARIABLE, 0, 0, 2}, ")"},
      {"a variable without its terminator", EvScanBytes{TOKEN_VARIABLE, 0, 0, 2, 0, 7, 0}, ""},
      {"an unknown code", EvScanBytes{TOKEN_PLUS, 24, TOKEN_MINUS, 0}, "+"},
  };
  for (const auto& c : cases) EXPECT_EQ(print(c.stream), c.printed) << c.name;
  // Blocks that are no compiled blocks.
  MemHandle small = pmem_alloc(4, PMEM_MOVABLE | PMEM_ZEROINIT);
  // Four bytes cannot even hold the 8-byte header.
  EXPECT_EQ(ev_scana_block_to_text(icon_, small), 0u);
  MemHandle block = block_of(EV_SCAN_S().var(0, a_).end());
  // The block is 12 + 7 = 19 bytes long, so an offset of 200 points outside it and the printer has
  // to refuse the block instead of reading there.
  static_cast<uint8_t*>(pmem_address(block))[4] = 200;  // token offset past the end
  EXPECT_EQ(ev_scana_block_to_text(icon_, block), 0u);
  pmem_free(small);
  pmem_free(block);
}

TEST_F(ScanTest, StrippingAndRestoringTheTokenCopy) {
  EvScanBytes stream = EV_SCAN_S().var(0, a_).op(5).var(0, b_).end();
  MemHandle block = block_of(stream);
  // Snapshot of the whole memory block, to be compared after the restore. Here it is 12 bytes plus
  // a stream of 14.
  EvScanBytes before(static_cast<uint8_t*>(pmem_address(block)), static_cast<uint8_t*>(pmem_address(block)) + pmem_size(block));
  // Stripping overwrites both the total size and the token offset, so a caller has to keep this
  // total and the returned offset to be able to undo it.
  int32_t total = before[0] | before[1] << 8;
  int32_t offset = ev_scn_strip_token_copy(block);
  EXPECT_EQ(offset, 12);
  const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
  EXPECT_EQ(p[0] | p[1] << 8, 12) << "the total size becomes the token offset";
  EXPECT_EQ(p[4] | p[5] << 8, 0);
  EXPECT_EQ(ev_scana_block_to_text(icon_, block), 0u) << "no text without a token copy";
  EXPECT_EQ(ev_scn_strip_token_copy(block), 0) << "nothing left to cut";
  ev_scn_restore_token_copy(block, total, offset);
  // The restore was given nothing but the two numbers, so equality with the snapshot also shows
  // that stripping left the token bytes in memory. The pointer taken before the restore is still
  // used here.
  EvScanBytes after(p, p + pmem_size(block));
  EXPECT_EQ(after, before);
  EXPECT_EQ(print(stream), "a+b");
  pmem_free(block);
}

TEST_F(ScanTest, ParserStopsMapBackToTheSource) {
  var_define_variable(0, nullptr, 1, "bb");
  struct Case {
    std::string source;
    int32_t statement;
    int32_t token;  // index of the token the parser stopped at
    int32_t position, length;
  };
  // Token indexes count fillers too: "a + bb" is a, blank, +, blank, bb, end, so index 4 is "bb".
  // The cases concentrate on places where printed and typed text differ in length, such as ":="
  // for "=", doubled backslashes and dropped blanks.
  const Case cases[] = {
      {"a + bb", 0, 4, 4, 2},
      {"a + bb", 0, 2, 2, 1},
      {"x = 5", 1, 2, 2, 1},    // the author typed "=" where ":=" prints
      {"x := 5", 1, 2, 2, 2},
      {"x := 5", 1, 4, 5, 1},
      {"\"p\\q\" + bb", 0, 4, 8, 2},  // the kept backslash prints doubled
      {"\"p\\\\q\" + bb", 0, 4, 9, 2},
      {"\"p\\\\q\" + bb", 0, 0, 0, 6},
      {"a   \r\nbb", 0, 2, 6, 2},
      {"a + bb", 0, 5, 0, 6},   // the end: the whole text
  };
  for (const Case& c : cases) {
    Result r = scan(c.source, c.statement);
    ASSERT_EQ(r.error, 0) << c.source;
    int32_t offset = 0;
    StreamToken token;
    // Turns the token index into a byte offset by adding up token sizes. For index 4 of "a + bb"
    // that is 6 + 3 + 1 + 3 = 13.
    for (int32_t i = 0; i < c.token; ++i) {
      ASSERT_TRUE(ev_scana_read_token(r.stream.data(), static_cast<int32_t>(r.stream.size()), offset, &token));
      offset += token.size;
    }
    // The position goes in as a byte offset in the stream and comes out as a character position in
    // the source: 13 becomes 4 in the first case. The length starts at -1 so that a call that
    // fails to set it is noticed.
    int32_t position = offset, length = -1;
    ev_scana_error_position(icon_, c.source.c_str(), r.stream.data(), static_cast<int32_t>(r.stream.size()),
                            &position, &length);
    EXPECT_EQ(position, c.position) << c.source << " token " << c.token;
    EXPECT_EQ(length, c.length) << c.source << " token " << c.token;
  }
}

TEST_F(ScanTest, CompilingTexts) {
  MemHandle block = 0;
  int32_t size = -1, position = -1, length = -1;
  // Zero for both separators means those of the settings. An empty text is valid and still gives a
  // complete block with one instruction and a token copy.
  ASSERT_EQ(ev_scan_compile(icon_, "", &block, &size, 0, 0, 0, &position, &length), 0);
  ASSERT_NE(block, 0u);
  const uint8_t* p = static_cast<const uint8_t*>(pmem_address(block));
  EXPECT_EQ(size, p[0] | p[1] << 8);
  // The count is read from the block because a real header may differ from the fixed one
  // block_of() builds. The instruction lies at 4 * n and the token copy right after it, at 4 * n +
  // 4.
  int32_t n = p[2] | p[3] << 8;
  EXPECT_EQ(p[4 * n], 0) << "the one instruction is 0";
  EXPECT_EQ(p[4] | p[5] << 8, 4 * n + 4);
  MemHandle text = ev_scana_block_to_text(icon_, block);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(text)), "");
  pmem_free(text);
  pmem_free(block);

  // Statement mode accepts a text of blanks and a comment alone. The blanks before the first line
  // break are missing when it is printed back.
  ASSERT_EQ(ev_scan_compile(icon_, "  \r\n -- nothing\r\n", &block, &size, 1, 0, 0, &position, &length), 0);
  text = ev_scana_block_to_text(icon_, block);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(text)), "\r\n -- nothing\r\n");
  pmem_free(text);
  pmem_free(block);

  // A scanner error: the scanner's place; no block.
  EXPECT_EQ(ev_scan_compile(icon_, "a + nothing", &block, &size, 0, 0, 0, &position, &length), 22);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(length, 7);
  // The settings' separators unless others are given.
  pintl_set_separators(",", ".", ";");
  EXPECT_EQ(ev_scan_compile(icon_, "3.5", &block, &size, 0, 0, 0, &position, &length), 4);
  EXPECT_EQ(position, 1);
  // A parser error comes back at the token the parser stopped at.
  pintl_reset();
  // Taken after the earlier blocks were freed, so the compiles below can be checked for leaks
  // against it.
  size_t blocks = pmem_live_blocks();
  EXPECT_EQ(ev_scan_compile(icon_, "  b := 1 +", &block, &size, 1, 0, 0, &position, &length), 14);
  EXPECT_EQ(block, 0u);
  // The scan succeeds and the parser then finds no operand after "+". The place is that of the "+"
  // itself, counted in the typed text with its two leading blanks.
  EXPECT_EQ(position, 9);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(pmem_live_blocks(), blocks) << "the stream is freed";
  // A title typed without quotes prints back quoted, longer than typed:
  // the place of an error on it still lies inside the text.
  const char* unquoted = "b := 1 IconID@Intro";
  EXPECT_EQ(ev_scan_compile(icon_, unquoted, &block, &size, 0, 0, 0, &position, &length), 5);
  EXPECT_EQ(position, 7);
  // 12 is the typed length of IconID@Intro; with quotes it prints as 14 characters, which would
  // run past the end of the source.
  EXPECT_EQ(length, 12);
  ASSERT_EQ(ev_scan_compile(icon_, "  b := 1", &block, &size, 1, 0, 0, &position, &length), 0);
  EXPECT_EQ(size, static_cast<int32_t>(pmem_size(block)));
  pmem_free(block);
  EXPECT_EQ(pmem_live_blocks(), blocks) << "only the block was left, and it is freed";

  // The edit-field compile without a window.
  int32_t shown = -1;
  // 11 is the length of the text passed in below.
  int32_t in_out = 11;
  EXPECT_EQ(ev_scn_compile_edit_text(icon_, nullptr, 0, 0, "a + nothing", &block, &in_out, &shown, &position, &length), 22);
  EXPECT_EQ(shown, 0);
}

TEST_F(ScanTest, OutOfMemoryForTheStream) {
  size_t blocks = pmem_live_blocks();
  // Makes the very next allocation fail. It has to be switched off again right after the scan,
  // before anything else allocates.
  pmem_fail_after(0);
  Result r = scan("1 + 2");
  pmem_fail_after(-1);
  EXPECT_EQ(r.error, 11);
  EXPECT_EQ(pmem_live_blocks(), blocks);
}

// The whole-stream check answers as reading token after token does: text
// payloads of every length around the in-place look (terminated or not),
// fixed payloads whole, cut or wrongly ended, every code alone, bytes after
// the end.
TEST(EvScanaCheckStream, AgreesWithReadingTokenAfterToken) {
  // The slow reference answer: the stream is sound if every token can be read and the end token is
  // its last byte. {TOKEN_END, TOKEN_END} is unsound because a byte follows the first end.
  auto read_whole = [](const EvScanBytes& s) {
    const int32_t length = static_cast<int32_t>(s.size());
    StreamToken token;
    for (int32_t offset = 0;; offset += token.size) {
      if (!ev_scana_read_token(s.data(), length, offset, &token)) return false;
      if (token.code == TOKEN_END) return offset + 1 == length;
    }
  };
  std::vector<EvScanBytes> cases = {{}, {TOKEN_END}, {TOKEN_END, TOKEN_END}, {TOKEN_PLUS}, {TOKEN_PLUS, TOKEN_END}};
  for (TokenCode code : {TOKEN_INTEGER, TOKEN_STRING, TOKEN_REAL, TOKEN_FILLER}) {
    for (size_t n = 0; n <= 20; ++n) {
      EvScanBytes token{code};
      token.insert(token.end(), n, '7');
      cases.push_back(token);  // no terminator
      EvScanBytes unended = token;
      unended.push_back(TOKEN_END);
      cases.push_back(unended);  // the end token taken into the payload
      EvScanBytes whole = token;
      whole.push_back(code);
      cases.push_back(whole);  // no end token
      whole.push_back(TOKEN_END);
      cases.push_back(whole);
      EvScanBytes twice = whole;
      // Puts a copy of the token without its end in front, giving two text tokens in a row. The
      // second opening code directly follows the first closing one, so a check that loses count of
      // its terminators would go wrong here.
      twice.insert(twice.begin(), whole.begin(), whole.end() - 1);
      cases.push_back(twice);
    }
  }
  for (TokenCode code : {TOKEN_VARIABLE, TOKEN_FUNCTION}) {
    const size_t fixed = code == TOKEN_VARIABLE ? 4 : 2;
    EvScanBytes whole{code};
    // With the payload made of the code byte itself, the terminator can be found only by its fixed
    // position and not by searching for it.
    whole.insert(whole.end(), fixed, code);  // a payload holding the code itself
    whole.push_back(code);
    whole.push_back(TOKEN_END);
    cases.push_back(whole);
    // Every proper prefix, from the code alone up to the stream that lacks just its end token.
    for (size_t cut = 1; cut < whole.size(); ++cut) cases.push_back(EvScanBytes(whole.begin(), whole.begin() + cut));
    EvScanBytes wrong = whole;
    // Index 0 is the code and 1 to fixed the payload, so fixed + 1 is the terminator.
    wrong[fixed + 1] = TOKEN_PLUS;
    cases.push_back(wrong);
  }
  for (int code = 0; code < 256; ++code) cases.push_back({static_cast<uint8_t>(code), TOKEN_END});
  // Every short run over text codes, the end and other bytes: empty and
  // one-character payloads, a payload ending in another text code.
  const uint8_t alphabet[] = {TOKEN_INTEGER, TOKEN_FILLER, TOKEN_STRING, TOKEN_END, TOKEN_PLUS, '7'};
  // Six values in four places give 1296 runs, each added with and without a closing end token. One
  // sound example is string, string, plus, end: an empty string followed by an operator.
  for (uint8_t a : alphabet) {
    for (uint8_t b : alphabet) {
      for (uint8_t c : alphabet) {
        for (uint8_t d : alphabet) {
          cases.push_back({a, b, c, d});
          cases.push_back({a, b, c, d, TOKEN_END});
        }
      }
    }
  }
  int sound = 0;
  for (const EvScanBytes& c : cases) {
    const bool expected = read_whole(c);
    sound += expected;
    EXPECT_EQ(ev_scana_check_stream(c.data(), static_cast<int32_t>(c.size())), expected)
        << ::testing::PrintToString(c);
  }
  // Guards the comparison itself: if both sides rejected nearly everything, they would agree
  // without proving much.
  EXPECT_GT(sound, 100);
  // An empty stream lacks its end token and is unsound, and the null pointer must not be read.
  EXPECT_FALSE(ev_scana_check_stream(nullptr, 0));
}

}  // namespace
