// Text matching and its primitives, and key names: whole responses with
// every option, alternatives, tries, negation, escapes and comments, words
// added up over tries, and entries far longer than any typed; anchored
// wildcard matches with partial, shortest and longest runs, escapes and
// skipped punctuation; word walking over every kind of white space; title
// cleaning; key names with modifier prefixes, function keys and characters
// kept as written.
#include "script/matchtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/set.h"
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

TEST(MatchtxTest, BoundariesAndWordEnds) {
  const char* text = "ab, c\td";
  EXPECT_TRUE(matchtx_is_boundary(nullptr));
  EXPECT_FALSE(matchtx_is_boundary(text));
  EXPECT_TRUE(matchtx_is_boundary(text + 2)) << "punctuation";
  EXPECT_TRUE(matchtx_is_boundary(text + 3)) << "space";
  EXPECT_TRUE(matchtx_is_boundary(text + 5)) << "tab";
  EXPECT_TRUE(matchtx_is_boundary(text + 7)) << "the zero at the end";
  EXPECT_FALSE(matchtx_is_word_end(text, nullptr, text)) << "the start is no end";
  EXPECT_FALSE(matchtx_is_word_end(text, nullptr, text + 1));
  EXPECT_TRUE(matchtx_is_word_end(text, nullptr, text + 2));
  EXPECT_TRUE(matchtx_is_word_end(text, text + 1, text + 1)) << "the given end";
  EXPECT_FALSE(matchtx_is_word_end(text + 2, nullptr, text + 2)) << "a boundary at the start";
}

constexpr uint8_t kOrder = kMatchtxIgnoreWordOrder;
constexpr uint8_t kSurplus = kMatchtxIgnoreSurplusWords;
constexpr uint8_t kSpaces = kMatchtxIgnoreAllSpaces;
constexpr uint8_t kPunct = kMatchtxIgnorePunctuation;
constexpr uint8_t kCaps = kMatchtxIgnoreCapitalization;

int match(const char* title, uint8_t options, const char* entry, int32_t tries = 1, int32_t minimum = 0,
          MemHandle word_set = 0) {
  MatchtxResponse response;
  response.title = title;
  response.options = options;
  response.minimum = minimum;
  return matchtx_match_response(response, entry, tries, word_set);
}

TEST(MatchtxResponseTest, EntriesMatchPatternsByTheOptions) {
  const struct {
    const char* title;
    uint8_t options;
    int32_t minimum, tries;
    const char* entry;
    int matches;
  } cases[] = {
      {"cat dog", 0, 0, 1, "cat dog", 1},
      {"cat dog", 0, 0, 1, "  cat\tdog\n", 1},
      {"cat dog", 0, 0, 1, "dog cat", 0},  // the second word is out of order
      {"cat dog", kOrder, 0, 1, "dog cat", 1},
      {"cat dog", 0, 0, 1, "cat", 0},  // every word by default
      {"cat dog", 0, 0, 1, "cat dog cat", 0},
      {"cat cat", kOrder, 0, 1, "cat cat", 1},  // each pattern word is taken once
      {"cat", kOrder, 0, 1, "cat cat", 0},
      {"dog", 0, 0, 1, "the big dog", 0},
      {"dog", kSurplus, 0, 1, "the big dog", 1},
      {"big dog", kSurplus, 0, 1, "dog big", 0},  // order still counts
      {"big dog", kSurplus | kOrder, 0, 1, "dog the big", 1},
      {"yes", 0, 0, 1, "yes!", 0},
      {"yes", kPunct, 0, 1, "yes!", 1},
      {"yes", kPunct, 0, 1, "y.e.s", 1},
      {"yes", kPunct, 0, 1, "yes ! ?", 1},  // punctuation-only words are not surplus
      {"yes", kPunct, 0, 1, "yes's", 0},
      {"yes", kPunct, 0, 1, "yess", 0},
      {"Paris", 0, 0, 1, "PARIS", 0},
      {"Paris", kCaps, 0, 1, "PARIS", 1},
      {"paris", kCaps, 0, 1, "pAriS", 1},
      {"icecream", 0, 0, 1, "ice cream", 0},
      {"icecream", kSpaces, 0, 1, "ice cream", 1},
      {"icecream", kSpaces, 0, 1, "ice  c r e a m ", 1},
      {"icecream", kSpaces, 0, 1, "ice\tcream", 0},  // only spaces go
      // Alternatives, tries and negation.
      {"red|blue", 0, 0, 1, "blue", 1},
      {"red|blue", 0, 0, 1, "green", 0},
      {"#2 red|blue", 0, 0, 1, "red", 0},
      {"#2 red|blue", 0, 0, 2, "red", 1},
      {"#2 red|blue", 0, 0, 3, "red", 0},
      {"#2 red|blue", 0, 0, 0, "blue", 1},
      {"#2 red|blue", 0, 0, 1, "blue", 1},
      {"#2 red|blue", 0, 0, 2, "blue", 1},
      {"#2 red|blue", 0, 0, 9, "blue", 1},
      {"#0 red", 0, 0, 0, "red", 1},
      {"#12 red", 0, 0, 1, "red", 1},  // one digit is compared, the rest skipped
      {"#12 red", 0, 0, 12, "red", 0},
      {"#1 red", 0, 0, 11, "red", 0},
      {"#x red", 0, 0, 1, "x red", 1},  // "#" without a digit is dropped
      {"  #3~red", kSurplus, 0, 3, "blue", 1},
      {"~red", kSurplus, 0, 1, "a blue car", 1},
      {"~red", kSurplus, 0, 1, "", 1},
      {"~red", kSurplus, 0, 1, "a red car", 0},
      {"~red", 0, 0, 1, "blue", 0},  // a surplus word fails it
      {"~red green", kSurplus, 0, 1, "red", 1},  // fewer than all its words
      {"~red green", kSurplus, 0, 1, "red green", 0},
      // Escapes and comments: the title's own backslashes are taken first.
      {"a\\\\\\|b", 0, 0, 1, "a|b", 1},
      {"a\\\\\\|b", 0, 0, 1, "b", 0},
      {"a\\|b", 0, 0, 1, "b", 1},
      {"a\\|b", 0, 0, 1, "a|b", 0},
      {"red -- the colour", 0, 0, 1, "red", 1},
      {"red|blue--green", 0, 0, 1, "green", 0},
      {"red \\--x", 0, 0, 1, "red --x", 1},
      {"5\\\\*", 0, 0, 1, "5*", 1},
      {"5\\\\*", 0, 0, 1, "55", 0},
      // Minimum words.
      {"red green blue", 0, 2, 1, "red blue", 1},
      {"red green blue", 0, 2, 1, "red", 0},
      {"red green blue", 0, 2, 1, "blue red", 0},
      {"red green blue", kSurplus, 1, 1, "the green one", 1},
      {"red", 0, 2, 1, "red", 0},
      {"red green", 0, -1, 1, "red", 0},  // below 0 counts as 0
      // Wildcards.
      {"gr?y", 0, 0, 1, "grey", 1},
      {"gr?y", 0, 0, 1, "gry", 0},
      {"gr*y", 0, 0, 1, "gry", 1},
      {"gr*y", 0, 0, 1, "grxxy", 1},
      {"gr*y", 0, 0, 1, "greys", 0},
      {"a*b", 0, 0, 1, "abxb", 1},  // the run is not the shortest one
      {"*", 0, 0, 1, "anything", 1},
      {"*", 0, 0, 1, "two words", 0},
      {"*", kSurplus, 0, 1, "two words", 1},
      {"*", kSurplus, 0, 1, "", 0},
      {"* cat", 0, 0, 1, "cat cat", 1},
      {"GR*Y", kCaps | kPunct, 0, 1, "g-r-e-y!", 1},
      // Empty pattern and entry.
      {"", 0, 0, 1, "", 1},
      {"", 0, 0, 1, "word", 0},
      {"", kSurplus, 0, 1, "word", 1},
      {"red", 0, 0, 1, "", 0},
      {"red", 0, 0, 1, " \t ", 0},
      {"red|", 0, 0, 1, "", 1},
      {"-- just a comment", 0, 0, 1, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.title + "\" / \"" + c.entry + "\" options " + std::to_string(c.options) +
                 " minimum " + std::to_string(c.minimum) + " try " + std::to_string(c.tries));
    EXPECT_EQ(match(c.title, c.options, c.entry, c.tries, c.minimum), c.matches);
  }
}

TEST(MatchtxResponseTest, IncrementalMatchingAddsUpWordsOverTries) {
  MemHandle set = set_new();
  ASSERT_NE(set, 0u);
  const uint8_t options = kMatchtxIncremental;
  EXPECT_EQ(match("red green blue", options, "blue", 1, 0, set), 0);
  EXPECT_EQ(set_contains(set, (1 << 10) | 3), 1);
  EXPECT_EQ(match("red green blue", options, "red", 2, 0, set), 0);
  EXPECT_EQ(match("red green blue", options, "green", 3, 0, set), 1);
  // A word already matched is surplus when typed again.
  EXPECT_EQ(match("red green blue", options, "red", 4, 0, set), 0);
  EXPECT_EQ(match("red green blue", options | kSurplus, "red", 4, 0, set), 1);

  // The words of each alternative are kept apart; the minimum counts them all.
  set_clear(set);
  EXPECT_EQ(match("a b c|x y z", options, "y", 1, 2, set), 0);
  EXPECT_EQ(set_contains(set, (2 << 10) | 2), 1);
  EXPECT_EQ(match("a b c|x y z", options, "a", 2, 2, set), 0);
  EXPECT_EQ(match("a b c|x y z", options, "z", 3, 2, set), 1);

  // A negative alternative stops matching once enough words were typed.
  set_clear(set);
  EXPECT_EQ(match("~red green", options | kSurplus, "red", 1, 0, set), 1);
  EXPECT_EQ(match("~red green", options | kSurplus, "green", 2, 0, set), 0);

  // Without the option the same set does not lend earlier words to a try.
  set_clear(set);
  EXPECT_EQ(match("red green", 0, "red", 1, 0, set), 0);
  EXPECT_EQ(match("red green", kSurplus, "green", 2, 0, set), 0);
  set_free(set);
}

TEST(MatchtxResponseTest, AlternativesPastTheKeyedOnesStillMatch) {
  // The 65th alternative's keys would wrap onto the first one's.
  std::string title = "red blue";
  for (int i = 2; i <= 64; ++i) title += "|w" + std::to_string(i);
  title += "|red";
  EXPECT_EQ(match(title.c_str(), 0, "red"), 1);
  EXPECT_EQ(match(title.c_str(), 0, "w64"), 1);
  EXPECT_EQ(match(title.c_str(), 0, "w65"), 0);
  MemHandle set = set_new();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(match(title.c_str(), kMatchtxIncremental, "red", 1, 0, set), 1);
  EXPECT_EQ(set_count(set), 1u);  // only the first alternative's word
  set_free(set);
}

TEST(MatchtxResponseTest, VeryLongEntries) {
  std::string word(1 << 20, 'a');
  EXPECT_EQ(match("*", 0, word.c_str()), 1);
  EXPECT_EQ(match("a*a", 0, word.c_str()), 1);
  EXPECT_EQ(match("a*b", 0, word.c_str()), 0);
  EXPECT_EQ(match("*a*a*a*b", kCaps | kPunct, word.c_str()), 0);
  EXPECT_EQ(match("a", kPunct, ("a" + std::string(1 << 20, '!')).c_str()), 1);

  std::string words;
  for (int i = 0; i < 200000; ++i) words += "w ";
  EXPECT_EQ(match("w", 0, words.c_str()), 0);
  EXPECT_EQ(match("w", kSurplus, words.c_str()), 1);
  EXPECT_EQ(match("w w w", kSurplus, (words + "x").c_str(), 1, 0), 1);
  EXPECT_EQ(match("~x", kSurplus, (words + "x").c_str()), 0);
  EXPECT_EQ(match(word.c_str(), kSpaces, words.c_str()), 0);
  EXPECT_EQ(match(std::string(200000, 'w').c_str(), kSpaces, words.c_str()), 1);

  // A pattern of more words than a key can number: the later ones never match.
  std::string many;
  for (int i = 1; i <= 1100; ++i) many += "p" + std::to_string(i) + " ";
  EXPECT_EQ(match(many.c_str(), kSurplus, "p1 p1023", 1, 2), 1);
  EXPECT_EQ(match(many.c_str(), kSurplus, "p1 p1024", 1, 2), 0);
}

TEST(MatchtxTest, TitlesAreCleanedAndSearchedPastEscapes) {
  const struct {
    const char* title;
    const char* cleaned;
  } cleanings[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\\|b", "a|b"},
      {"a\\\\b", "a\\b"},
      {"a\\", "a"},
      {"red -- note", "red "},
      {"--", ""},
      {"a-b", "a-b"},
      {"a\\--b", "a--b"},
      {"a-\\-b", "a--b"},
  };
  for (const auto& c : cleanings) {
    std::string text = c.title;
    matchtx_strip_comment(text.data());
    EXPECT_STREQ(text.c_str(), c.cleaned) << c.title;
  }

  const struct {
    const char* text;
    char character;
    int at;  // -1: none
  } finds[] = {
      {"a|b", '|', 1}, {"a\\|b|c", '|', 4}, {"a\\\\|b", '|', 3}, {"ab", '|', -1}, {"a\\|", '|', -1},
      {"a\\", '|', -1}, {"a\\b", '\\', 1}, {"", '|', -1},
  };
  for (const auto& f : finds) {
    const char* r = matchtx_find_unescaped(f.text, f.character);
    EXPECT_EQ(r ? static_cast<int>(r - f.text) : -1, f.at) << f.text;
  }

  std::string text = " a b  c ";
  matchtx_remove_char(text.data(), ' ');
  EXPECT_STREQ(text.c_str(), "abc");
  text = "xyz";
  matchtx_remove_char(text.data(), 0);
  EXPECT_STREQ(text.c_str(), "xyz");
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
