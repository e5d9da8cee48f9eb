// Boolean queries: what they compile to, how they evaluate against a set of
// words present in an icon, the terms they collect, and a program that
// would not fit its buffer.
#include "model/boolsrch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The words (and phrases) present in the icon under test.
struct Icon {
  std::set<std::string> words;
  // Each term the evaluator asked about, in order and with repeats, so that tests can see which
  // operands were skipped.
  std::vector<std::string> asked;
};

// Stands in for both the word test and the phrase test. A term arrives as an offset and a length
// into the query, so it is cut out before the lookup.
bool term_test(const char* query, int16_t start, int16_t length, void* state, int) {
  Icon* icon = static_cast<Icon*>(state);
  std::string term(query + start, static_cast<size_t>(length));
  icon->asked.push_back(term);
  return icon->words.count(term) != 0;
}

// Compiles and returns the instructions without the final 0. On an error the whole buffer comes
// back, so callers then look only at the error code.
std::vector<int16_t> compile(const char* query, int* error) {
  std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS, -99);
  *error = boolsrch_compile(query, program.data(), program.size());
  if (*error == 0) {
    size_t n = 0;  // step over whole instructions: a term's operands may be 0
    while (program[n] != 0) n += program[n] == 6 ? 4 : (program[n] == 3 || program[n] == 4) ? 2 : 1;
    program.resize(n);
  }
  return program;
}

// Instruction 6 is a term: start, length and a quoted flag. 3 is and, 4 is or, each followed by a
// skip counted from the skip's own position. In "a b" the skip sits at word 5 and holds 5, giving
// word 10, just past b. A negation is bracketed by 7 and 5, so in "a !b" the skip of 7 also has to
// pass those two words.
TEST(BoolsrchTest, CompilesToPrograms) {
  struct Case {
    const char* query;
    std::vector<int16_t> program;  // without the final 0
  };
  // A quoted term starts after its quote, hence start 1 and length 9 for the phrase. A backslash
  // stays in the term, so x\&y is one term of length 4. A lone operator is legal and gets a skip
  // of 1, which leads straight to the end.
  const Case cases[] = {
      {"", {}},
      {"   \t", {}},
      {"a", {6, 0, 1, 0}},
      {"a b", {6, 0, 1, 0, 3, 5, 6, 2, 1, 0}},
      {"a !b", {6, 0, 1, 0, 3, 7, 7, 6, 3, 1, 0, 5}},
      {"a|bc", {6, 0, 1, 0, 4, 5, 6, 2, 2, 0}},
      {"!(a)", {7, 6, 2, 1, 0, 5}},
      {"&", {3, 1}},
      {"\"two words\"", {6, 1, 9, 1}},
      {"x\\&y", {6, 0, 4, 0}},
      {"a \"b c", {6, 0, 1, 0, 3, 1}},  // the unterminated phrase leaves what came before
  };
  for (const Case& c : cases) {
    int error = -1;
    std::vector<int16_t> program = compile(c.query, &error);
    EXPECT_EQ(error, 0) << c.query;
    EXPECT_EQ(program, c.program) << c.query;
  }
}

// Code 4 is a group standing next to a term without an operator; a space joins two terms but not a
// term and a group. Code 1 is a group left open, and code 6 a closing bracket with nothing to
// close.
TEST(BoolsrchTest, CompileErrors) {
  struct Case {
    const char* query;
    int error;
  };
  const Case cases[] = {
      {"a (b)", 4}, {"(a) b", 4}, {"a & ( b", 1}, {")", 6}, {"a )", 6}, {"((a)", 1}, {"(a))", 6},
  };
  for (const Case& c : cases) {
    int error = -1;
    compile(c.query, &error);
    EXPECT_EQ(error, c.error) << c.query;
  }
}

// And and or have equal rank and run from left to right, so "a | b & c" with only a present is (a
// | b) & c and fails. A missing operand acts as true: "&" alone is true and "!" alone is false.
// The empty query is an exception and finds nothing.
TEST(BoolsrchTest, EvaluatesAgainstTheWordsOfAnIcon) {
  struct Case {
    const char* query;
    std::set<std::string> words;
    bool found;
  };
  const Case cases[] = {
      {"", {"a"}, false},
      {"&", {}, true},
      {"!", {"a"}, false},
      {"a", {"a"}, true},
      {"a b", {"a"}, false},
      {"a b", {"a", "b"}, true},
      {"a !b", {"a"}, true},
      {"a !b", {"a", "b"}, false},
      {"!a", {}, true},
      {"a | b & c", {"a"}, false},  // (a | b) & c
      {"a | b & c", {"b", "c"}, true},
      {"a | (b & c)", {"a"}, true},
      {"!(a | b)", {"c"}, true},
      {"!(a | b)", {"b"}, false},
      {"\"two words\" x", {"two words", "x"}, true},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS);
    ASSERT_EQ(boolsrch_compile(c.query, program.data(), program.size()), 0) << c.query;
    // A fresh icon for each row, since the list of asked terms grows with every evaluation.
    Icon icon{c.words, {}};
    EXPECT_EQ(boolsrch_evaluate(c.query, program.data(), term_test, term_test, &icon), c.found) << c.query;
  }
}

TEST(BoolsrchTest, WordAndPhraseTestsAreChosenByTheQuotedFlag) {
  const char* query = "w \"p q\"";
  std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS);
  ASSERT_EQ(boolsrch_compile(query, program.data(), program.size()), 0);
  // Static because the lambdas capture nothing, so that they convert to plain function pointers.
  // Static data outlives the test, so both lists are cleared for the case that it is run again in
  // one process.
  static std::vector<std::string> words, phrases;
  words.clear();
  phrases.clear();
  auto word = [](const char* q, int16_t s, int16_t n, void*, int) {
    words.emplace_back(q + s, static_cast<size_t>(n));
    return true;
  };
  auto phrase = [](const char* q, int16_t s, int16_t n, void*, int) {
    phrases.emplace_back(q + s, static_cast<size_t>(n));
    return true;
  };
  // Both callbacks answer true; a false word would let the and skip the phrase, and the second
  // list would stay empty.
  EXPECT_TRUE(boolsrch_evaluate(query, program.data(), word, phrase, nullptr));
  EXPECT_EQ(words, std::vector<std::string>{"w"});
  EXPECT_EQ(phrases, std::vector<std::string>{"p q"});
}

// With two plain operands the later term is listed first, so "a b" gives b, a, while the group in
// "(a | b) & c" puts its a before c. In "!(a & !b)" the query is true and b is present, but b
// stands under a not, and even a double not does not bring it back.
TEST(BoolsrchTest, CollectsTheTermsThatMadeItTrueNeverUnderNot) {
  struct Case {
    const char* query;
    std::set<std::string> words;
    bool found;
    std::vector<std::string> terms;  // in the order appended
  };
  const Case cases[] = {
      {"a", {"a"}, true, {"a"}},
      {"a", {}, false, {}},
      {"!a", {}, true, {}},
      {"!a", {"a"}, false, {}},
      {"a b", {"a", "b"}, true, {"b", "a"}},
      {"a | b", {"a", "b"}, true, {"b", "a"}},
      {"a | b", {"b"}, true, {"b"}},
      {"a !b", {"a"}, true, {"a"}},
      {"!(a & !b)", {"b"}, true, {}},
      {"(a | b) & c", {"a", "c"}, true, {"a", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS);
    ASSERT_EQ(boolsrch_compile(c.query, program.data(), program.size()), 0) << c.query;
    Icon icon{c.words, {}};
    DynArray terms;
    ASSERT_TRUE(wbs_create(&terms, sizeof(BoolTerm), nullptr));
    // The terms come back as offsets and lengths into the query, not as text, so the query has to
    // outlive them.
    EXPECT_EQ(boolsrch_collect_terms(c.query, program.data(), term_test, term_test, &icon, &terms), c.found)
        << c.query;
    std::vector<std::string> got;
    // The array counts from 1, so the loop runs up to and including the count.
    for (uint32_t n = 1; n <= wbs_count(&terms); ++n) {
      BoolTerm t{};
      ASSERT_TRUE(wbs_get(&terms, n, &t));
      got.emplace_back(c.query + t.start, t.length);
    }
    EXPECT_EQ(got, c.terms) << c.query;
    wbs_free(&terms);
  }
}

// Plain evaluation skips b because a already decides the or, then asks about c. Collecting must
// ask about all three, since b might also be a term to report.
TEST(BoolsrchTest, CollectingEvaluatesEveryOperand) {
  const char* query = "a | b & c";
  std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS);
  ASSERT_EQ(boolsrch_compile(query, program.data(), program.size()), 0);
  Icon shortcut{{"a", "c"}, {}};
  EXPECT_TRUE(boolsrch_evaluate(query, program.data(), term_test, term_test, &shortcut));
  EXPECT_EQ(shortcut.asked, (std::vector<std::string>{"a", "c"}));
  Icon every{{"a", "c"}, {}};
  DynArray terms;
  ASSERT_TRUE(wbs_create(&terms, sizeof(BoolTerm), nullptr));
  EXPECT_TRUE(boolsrch_collect_terms(query, program.data(), term_test, term_test, &every, &terms));
  EXPECT_EQ(every.asked, (std::vector<std::string>{"a", "b", "c"}));
  wbs_free(&terms);
}

// A program that needs more words than the buffer holds is refused, and the
// words past the buffer are never written.
TEST(BoolsrchTest, ProgramLargerThanTheBufferIsRefused) {
  std::string query;
  for (int i = 0; i < 200; ++i) query += "w ";  // 4 + 199 × 6 words
  // The query would need 1198 words in all, fewer than this guard, so even a compiler that ignored
  // its limit would write inside the vector and be caught by the pattern.
  constexpr size_t kGuard = 2048;
  std::vector<int16_t> memory(BOOLSRCH_PROGRAM_WORDS + kGuard, 0x5A5A);
  // The size passed is that of the buffer alone; the guard behind it is not mentioned to the
  // compiler.
  EXPECT_EQ(boolsrch_compile(query.c_str(), memory.data(), BOOLSRCH_PROGRAM_WORDS), BOOLSRCH_ERR_SYNTAX);
  for (size_t i = BOOLSRCH_PROGRAM_WORDS; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0x5A5A) << i;

  // Exactly full: 85 terms take 4 + 84 × 6 = 508 words and the final 0.
  std::string fits;
  // The space after the last w adds no operator, otherwise the count below would be two words
  // higher.
  for (int i = 0; i < 85; ++i) fits += "w ";
  std::vector<int16_t> program(509, 0x5A5A);
  EXPECT_EQ(boolsrch_compile(fits.c_str(), program.data(), program.size()), 0);
  EXPECT_EQ(program[508], 0);
  // The instructions alone would fit in 508 words, but the final 0 would not, so the buffer is
  // refused.
  EXPECT_EQ(boolsrch_compile(fits.c_str(), program.data(), 508), BOOLSRCH_ERR_SYNTAX);

  // Deep nesting writes nothing but is refused before it exhausts the stack.
  std::string deep(20000, '(');
  EXPECT_EQ(boolsrch_compile(deep.c_str(), program.data(), program.size()), BOOLSRCH_ERR_SYNTAX);
  // Skips are 16-bit: a program past 32767 words is refused whatever the buffer.
  std::string many;
  // 4 + 5999 × 6 = 35998 words. That fits the buffer of 40000, so only the 16-bit limit can be the
  // reason for the refusal.
  for (int i = 0; i < 6000; ++i) many += "w ";
  std::vector<int16_t> large(40000);
  EXPECT_EQ(boolsrch_compile(many.c_str(), large.data(), large.size()), BOOLSRCH_ERR_SYNTAX);
  // One term needs just four words and the final 0, but its length of 40000 does not fit a 16-bit
  // operand.
  std::string too_long(40000, 'w');
  EXPECT_EQ(boolsrch_compile(too_long.c_str(), program.data(), program.size()), BOOLSRCH_ERR_SYNTAX);
}

// Tokens have their own numbers: 1 and 2 are brackets, 3 is and, 5 is not, 6 is a term, 0 the end
// and -1 an unclosed quote. The scanner turns a space into an and before a term or a not, but not
// before an opening bracket, which is why the compiler refuses "a (b)".
TEST(BoolsrchTest, ScannerTokens) {
  struct Case {
    const char* query;
    std::vector<int16_t> tokens;
  };
  const Case cases[] = {
      {"a !b", {6, 3, 5, 6, 0}},
      {"(a) !b", {1, 6, 2, 3, 5, 6, 0}},
      {"a b", {6, 3, 6, 0}},
      {"a (b", {6, 1, 6, 0}},
      {"\"open", {-1}},
      {"x\ty", {6, 0}},  // a tab does not end a term
  };
  for (const Case& c : cases) {
    BoolScanner scanner;
    boolsrch_start(&scanner, c.query);
    std::vector<int16_t> got;
    for (;;) {
      int16_t t = boolsrch_next_token(&scanner);
      got.push_back(t);
      // The limit of 20 ends the loop with a failed comparison if the scanner never reports an
      // end.
      if (t == 0 || t == -1 || got.size() > 20) break;
    }
    EXPECT_EQ(got, c.tokens) << c.query;
  }
}

}  // namespace
