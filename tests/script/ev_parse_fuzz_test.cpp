// Mutation test of the compiler: valid texts (statements and expressions,
// loops, ifs, calls, strings, "@" references) mutated a few thousand times
// with a fixed seed, and token streams with damaged bytes. Every compile
// must answer 0 or a compile error 1 to 42, leave no block behind on
// error and leak none, and a block it makes must pass the evaluator's
// check of stored blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "script/ev_parse.h"
#include "script/ev_scan.h"
#include "script/evalrun.h"
#include "script/var.h"

namespace {

// Feeds damaged input to the compiler from two sides: one test mutates source text and goes
// through ev_scan_compile, the other tokenizes an undamaged seed, overwrites bytes and calls
// ev_parse_compile directly. Both hand the outcome to check, which also frees the block, and then
// compare the number of live blocks with the count taken after warm_up, so check has to run before
// that comparison. Each test draws from one generator with a fixed seed, so an added draw or table
// entry changes the inputs of later rounds.
struct Seed {
  const char* text;
  // 1 compiles the text as statements, 0 as an expression. A round may flip it with 1 - statement.
  int32_t statement;
};

// Each entry must pass the scanner, because DamagedTokenStreams asserts that. Compiling may depend
// on the options: WriteExtFile is refused with error 30 unless EV_PARSE_CALC_FUNCTIONS is set.
const Seed kSeeds[] = {
    {"a := 1", 1},
    {"a := b + 2 * x - y / 3", 1},
    {"if a > 1 then b := 2 else b := 3", 1},
    {"if a then\r\n  b := 1\r\nelse\r\n  b := 2\r\nend if", 1},
    {"repeat while a < 10\r\n  a := a + 1\r\n  if a = 5 then exit repeat\r\nend repeat", 1},
    {"repeat with x := 1 to 10\r\n  y := y + x\r\n  next repeat\r\nend repeat", 1},
    {"repeat with x := 10 down to 1\r\n  repeat while b\r\n    exit repeat\r\n  end repeat\r\nend repeat", 1},
    {"Total Score := Total Score + 1 -- count", 1},
    {"b := \"text \\\"quoted\\\"\" ^ a", 1},
    {"x := SubStr(\"abcdef\", 2, 3)", 1},
    {"y := Round(2.567, 2) ** 2", 1},
    {"Test(a, b := 1, b := 2)", 1},
    {"a := Test(x > 1 & < 5, \"in\", \"out\")", 1},
    {"x := IconID@\"Intro\" + 1", 1},
    {"b := @\"Intro\"", 1},
    {"a := ~b | x & y", 1},
    {"a := b := x := 0", 1},
    {"if a then\r\n  if b then x := 1\r\n  y := 2\r\nend if", 1},
    {"a := 1 +\xAC\r\n  2", 1},
    {"exit", 1},
    {"Beep()\r\n\r\nexit", 1},
    {"a := GetLine(b, 1, 2, \",\")", 1},
    {"Initialize(a, b, x)", 1},
    {"WriteExtFile(\"f.txt\", a)", 1},
    {"NBF__(1, 2, 3)", 1},
    {"a := (((1 + 2) * 3) - (4 / 5))", 1},
    {"repeat while TRUE\r\n  exit\r\nend repeat", 1},
    {"a + b * 2", 0},
    {"x > 1 & < 5 | y = 2", 0},
    {"-2 ** 2 ^ \"s\"", 0},
    {"abs(-a) + INT(3.7)", 0},
    {"", 0},
};

// \xAC continues a line. It should stay last, since a hex escape takes in any hex digits that
// follow it. Users subtract 1 from sizeof to leave out the terminator.
const char kCharacters[] = " \t\r\n()*+-/=<>&|~:^,.\"\\@0123456789abxy_\xAC";
// Whole words, because single characters would rarely add up to a keyword. Many open something
// they do not close.
const char* const kWords[] = {"if ",        " then ",       " else ",   "end if",      "repeat while ", "repeat with ",
                              " to ",       " down ",       "exit repeat", "next repeat", "exit",        "Test(",
                              "abs(",       "SubStr(",      "Round(",   "\r\n",        "end repeat",    "TRUE",
                              ":=",         " = ",          "\"",       "(",           ")",             ", ",
                              "Initialize(", "@\"Intro\"", "** ",      "--"};

class ParseFuzzTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    add_icon("Intro");
    // These names and the Intro icon are what the seeds refer to. A seed naming anything else
    // would fail as undefined before any mutation.
    define({"a", "b", "x", "y", "Total Score"});
  }
  void TearDown() override {
    // The options word is global and would carry over into later tests.
    ev_parse_set_options(0);
    CalcWorldTest::TearDown();
  }

  // Checks one compiled result.
  void check(ErrorCode error, MemHandle block, int32_t size, const std::string& what) {
    // A failed ASSERT leaves only this function, so the caller goes on. A block not freed for that
    // reason then also shows up in its live block count.
    ASSERT_TRUE(error >= 0 && error <= 42) << error << " for " << what;
    if (error) {
      ASSERT_EQ(block, 0u) << what;
      return;
    }
    ASSERT_NE(block, 0u) << what;
    // The reported size, the allocation and the size read from the block itself must agree, since
    // the evaluator's check below is given the allocation's size.
    ASSERT_EQ(static_cast<size_t>(size), pmem_size(block)) << what;
    EXPECT_EQ(ev_scan_block_size(block), size) << what;
    const uint8_t* data = static_cast<const uint8_t*>(pmem_address(block));
    EXPECT_EQ(eval_check_block(data, pmem_size(block)), 0) << what;
    pmem_free(block);
  }

  // Compiles every seed and names nobody defined once, so that the
  // lookup tables built on first use exist before blocks are counted.
  void warm_up() {
    for (const Seed& seed : kSeeds) compile_and_free(seed.text, seed.statement);
    for (const char* text : {"nobody", "nobody()", "th", "IconID@\"Nowhere\""}) compile_and_free(text, 0);
  }
  void compile_and_free(const char* text, int32_t statement) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ev_scan_compile(icon_, text, &block, &size, statement, 0, 0, &position, &length);
    if (block) pmem_free(block);
  }
};

std::string mutate(std::string text, std::mt19937& rng) {
  // The guard for 0 matters: n - 1 would wrap to the largest size_t.
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  int steps = 1 + static_cast<int>(pick(3));
  for (int s = 0; s < steps; ++s) {
    // The position may equal the size, which suits inserting at the end. Erasing and replacing
    // need a real character, hence their min with size - 1.
    size_t at = pick(text.size() + 1);
    switch (pick(8)) {
      case 0:
        if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + pick(3));
        break;
      case 1: text.insert(at, 1, kCharacters[pick(sizeof kCharacters - 1)]); break;
      case 2:
        if (!text.empty()) text[std::min(at, text.size() - 1)] = kCharacters[pick(sizeof kCharacters - 1)];
        break;
      case 3:
      // Two of the eight numbers lead here, so inserting a word is twice as likely as any other
      // change.
      case 4: text.insert(at, kWords[pick(std::size(kWords))]); break;
      case 5: {  // duplicate a line
        size_t start = text.rfind('\n', at ? at - 1 : 0);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        // A last line has no line break, so one is put in front: "ab\r\ncd" with the position in
        // "cd" becomes "ab\r\ncd\r\ncd". The empty test also guards back().
        if (line.empty() || line.back() != '\n') line = "\r\n" + line;
        text.insert(end, line);
        break;
      }
      case 6: {  // swap the first and another line
        size_t first = text.find("\r\n");
        if (first == std::string::npos) break;
        size_t second = text.find("\r\n", first + 2);
        if (second == std::string::npos) second = text.size();
        // Exchanges the first two lines and keeps the rest: "A\r\nB\r\nC" becomes "B\r\nA\r\nC".
        // With only two lines the rest is empty.
        text = text.substr(first + 2, second - first - 2) + "\r\n" + text.substr(0, first) + text.substr(second);
        break;
      }
      case 7: text.resize(at); break;
    }
  }
  return text;
}

TEST_F(ParseFuzzTest, MutatedTextsCompileOrFailCleanly) {
  // The generator's numbers are fixed by the standard, but what uniform_int_distribution makes of
  // them is not, so texts and counts can differ between standard libraries.
  std::mt19937 rng(20240611);
  warm_up();
  const size_t live = pmem_live_blocks();
  int compiled = 0;
  std::map<ErrorCode, int> errors;
  for (int round = 0; round < 3000; ++round) {
    const Seed& seed = kSeeds[round % std::size(kSeeds)];
    std::string text = mutate(seed.text, rng);
    // One round in eight compiles the seed in the other mode.
    int32_t statement = rng() % 8 == 0 ? 1 - seed.statement : seed.statement;
    ev_parse_set_options(rng() % 4 == 0 ? EV_PARSE_CALC_FUNCTIONS | EV_PARSE_LENIENT_CALLS
                                        : (rng() % 2 ? EV_PARSE_CALC_FUNCTIONS : 0));
    MemHandle block = 0;
    // Starting from -1 exposes an error that leaves its place unset.
    int32_t size = 0, position = -1, length = -1;
    ErrorCode error = ev_scan_compile(icon_, text.c_str(), &block, &size, statement, 0, 0, &position, &length);
    if (error) {
      EXPECT_TRUE(position >= 0 && position <= static_cast<int32_t>(text.size())) << text;
      EXPECT_GE(length, 0) << text;
    } else {
      ++compiled;
    }
    ++errors[error];
    check(error, block, size, "\"" + text + "\" mode " + std::to_string(statement));
    ASSERT_EQ(pmem_live_blocks(), live) << text;
  }
  // The mutations leave a fair share of texts valid, so both paths are run.
  EXPECT_GT(compiled, 300);
  EXPECT_LT(compiled, 2700);
  std::string seen;
  for (const auto& [code, count] : errors) seen += " " + std::to_string(code) + ":" + std::to_string(count);
  // Successes are counted under code 0, so 15 entries mean at least 14 different errors.
  EXPECT_GE(errors.size(), 15u) << "errors met:" << seen;
}

TEST_F(ParseFuzzTest, DamagedTokenStreams) {
  std::mt19937 rng(77);
  warm_up();
  const size_t live = pmem_live_blocks();
  for (int round = 0; round < 2000; ++round) {
    const Seed& seed = kSeeds[round % std::size(kSeeds)];
    MemHandle stream = 0;
    int32_t length = 0, position = 0, error_length = 0;
    ASSERT_EQ(ev_scan_tokenize(icon_, seed.text, &stream, &length, seed.statement, 0, 0, &position, &error_length),
              0)
        << seed.text;
    uint8_t* bytes = static_cast<uint8_t*>(pmem_address(stream));
    int changes = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < changes; ++i) {
      size_t at = rng() % static_cast<size_t>(length);
      // Token codes mostly, any byte sometimes.
      bytes[at] = static_cast<uint8_t>(rng() % 4 ? rng() % 53 : rng() % 256);
    }
    // One stream in five is declared shorter than it is, with at least one byte left, so the
    // parser has to stop by length and not by the end token.
    if (rng() % 5 == 0) length = static_cast<int32_t>(rng() % static_cast<uint32_t>(length)) + 1;
    ev_parse_set_options(rng() % 2 ? EV_PARSE_CALC_FUNCTIONS | EV_PARSE_LENIENT_CALLS : 0);
    MemHandle block = 0;
    // Goes in as the length of the stream and comes back as the block's size, or on error as an
    // offset into the stream.
    int32_t in_out = length;
    ErrorCode error = ev_parse_compile(icon_, stream, &block, &in_out, seed.statement ? 0 : 1);
    if (error) {
      EXPECT_TRUE(in_out >= 0 && in_out <= length) << round;
    }
    check(error, block, in_out, "stream of \"" + std::string(seed.text) + "\" round " + std::to_string(round));
    // The parser leaves the stream to its caller. It was allocated after the live count was taken,
    // so it must go before the comparison.
    pmem_free(stream);
    ASSERT_EQ(pmem_live_blocks(), live) << round;
  }
}

}  // namespace
