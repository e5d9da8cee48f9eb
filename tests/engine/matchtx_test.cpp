// The word and wildcard primitives and key names: anchored matches with
// partial, shortest and longest runs, escapes and skipped punctuation;
// word walking over every kind of white space; key names with modifier
// prefixes, function keys and characters kept as written.
#include "engine/matchtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/key.h"

namespace {

// How many characters of the word the match took, -1 when it failed.
int reached(const char* word, const char* pattern, bool ignore_case = false, bool ignore_punctuation = false,
            bool longest = false) {
  const char* end = word + std::strlen(word);
  const char* r = matchtx_match_wildcard(word, end, pattern, ignore_case, ignore_punctuation, longest);
  return r ? static_cast<int>(r - word) : -1;
}

TEST(MatchtxTest, WildcardMatchesFromTheStartOfTheWord) {
  const struct {
    const char* word;
    const char* pattern;
    bool ignore_case, ignore_punctuation, longest;
    int taken;
  } cases[] = {
      {"abc", "abc", false, false, false, 3},
      {"abcdef", "abc", false, false, false, 3},  // pattern used up first: partial
      {"ab", "abc", false, false, false, -1},     // word used up first
      {"ab", "ab**", false, false, false, 2},     // only stars left
      {"abc", "?b", false, false, false, 2},
      {"abc", "b", false, false, false, -1},       // anchored
      {"abcbd", "a*b", false, false, false, 2},    // shortest run
      {"abcbd", "a*b", false, false, true, 4},     // longest run
      {"abcbd", "a*", false, false, false, 5},     // a trailing star takes the rest
      {"a*c", "a\\*", false, false, false, 2},     // escaped star is plain
      {"abc", "a\\", false, false, false, -1},     // backslash at the end fails
      {"ABC", "abc", false, false, false, -1},
      {"ABC", "abc", true, false, false, 3},
      {"y.e.s", "yes", false, true, false, 5},
      {"y.e.s", "yes", false, false, false, -1},
      {"yes!", "yes", false, true, false, 3},
      {"", "", false, false, false, 0},
      {"", "*", false, false, false, 0},
      {"xay", "*a?", false, false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.pattern);
    EXPECT_EQ(reached(c.word, c.pattern, c.ignore_case, c.ignore_punctuation, c.longest), c.taken);
  }
}

TEST(MatchtxTest, AFailingPatternWithManyStarsStopsEarly) {
  // Trying every combination of star positions would take some 10^13 steps.
  std::string word(5000, 'a');
  EXPECT_EQ(reached(word.c_str(), "*a*a*a*a*b"), -1);
  EXPECT_EQ(reached(word.c_str(), "*a*a*a*a*b", false, false, true), -1);
  EXPECT_EQ(reached(word.c_str(), "*a*?*a*a\\*"), -1);
  word += 'b';
  EXPECT_EQ(reached(word.c_str(), "*a*a*a*a*b"), 5001);
  EXPECT_EQ(reached(word.c_str(), "a*a*"), 5001);
  EXPECT_EQ(reached(word.c_str(), "a*a"), 2);
  EXPECT_EQ(reached(word.c_str(), "a*a", false, false, true), 5000);
}

TEST(MatchtxTest, WordsAreRunsOfAnythingButWhiteSpace) {
  const struct {
    const char* text;
    int words;
  } cases[] = {
      {"", 0}, {" \t\r\n", 0}, {"one", 1}, {"  one  two\tthree\r\nfour ", 4}, {"a,b", 1}, {"a, b", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(matchtx_count_words(c.text), c.words) << c.text;

  const char* text = "\t ab  cde";
  const char* end = text + std::strlen(text);
  int32_t length = -1;
  const char* w = matchtx_next_word(text, end, &length);
  ASSERT_EQ(w, text + 2);
  EXPECT_EQ(length, 2);
  w = matchtx_next_word(w + length, end, &length);
  ASSERT_EQ(w, text + 6);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(matchtx_next_word(w + length, end, &length), nullptr);
  EXPECT_EQ(length, 0);
  // The end pointer bounds the walk even where the text goes on.
  EXPECT_EQ(matchtx_next_word(text, text + 4, &length), text + 2);
  EXPECT_EQ(length, 2);
}

TEST(KeyNameTest, NamesParseToTheirCodes) {
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {
      {"", 0},
      {"a", 'a'},
      {"A", 'A'},
      {"Tab", 9},
      {"tab", 9},
      {"Enter", 13},
      {"Return", 13},
      {"Backspace", 8},
      {"Clear", 12},
      {"Esc", 0x1001B},
      {"Pause", 0x30013},
      {"F5", 0x10074},
      {"F16", 0x1007F},
      {"F17", 0},
      {"F0", 0},
      {"CtrlShiftF5", 0x70074},  // F5 is 0x10074, plus Ctrl and Shift
      {"Ctrla", 0x40041},  // Ctrl makes the letter upper case
      {"Shifta", 0x20061},
      {"ControlAltDelete", 0xD002E},
      {"Nothing", 0},
      {"Ctrl", 0},  // modifiers alone name no key
  };
  for (const auto& c : cases) EXPECT_EQ(key_parse_name(c.name), c.code) << c.name;
}

}  // namespace
