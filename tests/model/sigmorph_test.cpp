// The stemmer: suffix rules, the irregular table at both ends and past its
// last form, the form stored twice, and a stem longer than its word.
#include "model/sigmorph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/sigmorph_tables.h"

namespace {

// Checks sigmorph_stem on whole words and sigmorph_lookup_irregular on single forms against
// literal answers, and the order of the table rows those lookups use. The fixture loads the tables
// before each test and frees them afterwards. One test frees them early, so TearDown then calls
// sigmorph_free_tables a second time.
class SigmorphTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sigmorph_load_tables()); }
  void TearDown() override { sigmorph_free_tables(); }
};

std::string stem(const char* word) {
  char out[64];
  // With no zero left in the buffer, the terminator that ends the returned string has to come from
  // sigmorph_stem.
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(sigmorph_stem(out, sizeof out, word), 0);
  return out;
}

TEST_F(SigmorphTest, StemsOfWords) {
  struct Case {
    const char* word;
    const char* stem;
  };
  const Case cases[] = {
      {"hoped", "hope"},     {"hoping", "hope"},   {"hopes", "hope"},      {"hope", "hope"},
      {"Was", "was"},        {"fed", "fed"},       {"it", "it"},           {"John's", "john"},
      {"going", "go"},       {"running", "run"},   {"hopped", "hop"},      {"missed", "miss"},
      {"tried", "try"},      {"flies", "fly"},     {"ponies", "pony"},     {"caresses", "caress"},
      {"churches", "church"}, {"boxes", "box"},    {"agreed", "agreed"},   {"dying", "die"},
      {"lying", "lie"},      {"thing", "thing"},   {"string", "string"},   {"leave", "leaf"},
      {"tell", "tel"},       {"ridden", "rid"},    {"RIDDEN", "rid"},      {"went", "go"},
      {"abode", "abide"},    {"wrung", "wring"},   {"zzzz", "zzzz"},       {"mice", "mouse"},
      {"clad", "clothe"},    {"Women", "woman"},   {"understood", "understand"},
  };
  for (const Case& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST_F(SigmorphTest, IrregularLookupAtTheEndsOfTheTable) {
  struct Case {
    const char* form;
    const char* base;  // null: not found
  };
  // The lookup matches exact bytes: "Went" is not found, though stemming "RIDDEN" gives "rid".
  // "wen" and "wentx" are one letter short of and one past the stored "went".
  const Case cases[] = {
      {"abode", "abide"},  // first row
      {"wrung", "wring"},  // last row
      {"zzz", nullptr},    // sorts past the last form
      {"aaa", nullptr},    // sorts before the first form
      {"ridden", "rid"},   // stored twice; the row under "rid" comes first
      {"rode", "ride"},    {"Went", nullptr},  {"wen", nullptr},
      {"wentx", nullptr},  {"sixteen-letters!", nullptr},
  };
  for (const Case& c : cases) {
    const char* base = sigmorph_lookup_irregular(c.form);
    if (c.base == nullptr) {
      EXPECT_EQ(base, nullptr) << c.form;
    } else {
      ASSERT_NE(base, nullptr) << c.form;
      EXPECT_STREQ(base, c.base) << c.form;
    }
  }
}

TEST_F(SigmorphTest, IrregularTableIsSortedByFormInByteOrder) {
  for (int i = 1; i < SIGMORPH_IRREGULAR_ROWS; ++i) {
    const SigmorphIrregular& a = kSigmorphIrregulars[i - 1];
    const SigmorphIrregular& b = kSigmorphIrregulars[i];
    int order = std::strcmp(a.form, b.form);
    // Equal forms pass only with rising base rows, which fixes the order of the two "ridden" rows;
    // a repeated form and base pair fails.
    EXPECT_TRUE(order < 0 || (order == 0 && a.base_row < b.base_row)) << a.form << " " << b.form;
  }
}

TEST_F(SigmorphTest, NothingIsIrregularWithoutTheTables) {
  sigmorph_free_tables();
  EXPECT_EQ(sigmorph_lookup_irregular("went"), nullptr);
  // Without the table "went" comes back unchanged, while "hoping" below still loses its suffix by
  // rule.
  EXPECT_EQ(stem("went"), "went");
  EXPECT_EQ(stem("hoping"), "hope");
}

TEST_F(SigmorphTest, BaseLongerThanTheWordIsCutToTheBuffer) {
  char out[8];
  std::memset(out, 'X', sizeof out);
  // The size passed is 5, not the real 8: "clothe" keeps four letters plus the zero, and bytes 5
  // to 7 must still hold 'X'.
  EXPECT_EQ(sigmorph_stem(out, 5, "clad"), 0);
  EXPECT_STREQ(out, "clot");
  for (size_t i = 5; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X') << i;
}

}  // namespace
