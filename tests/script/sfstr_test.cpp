// The character functions called from expressions: substrings, case,
// stripping and collapsing, repetition, wildcard search and replacement,
// words, numbers inside text, character codes and key names, and the size
// limits of the functions that let a text grow.
#include "script/sfstr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pintl.h"
#include "sfexpr_util.h"

namespace {

using SfstrTest = sfexpr::ExprTest;

TEST_F(SfstrTest, SubstringsCaseAndCounts) {
  check({
      {R"(SubStr("abcdef", 2, 4))", "s:bcd"},
      {R"(SubStr("abcdef", 0, 2))", "s:ab"},
      {R"(SubStr("abcdef", -5, 1))", "s:a"},
      {R"(SubStr("abcdef", 5, 99))", "s:ef"},
      {R"(SubStr("abcdef", 4, 3))", "s:"},
      {R"(SubStr("abcdef", 7, 9))", "s:"},
      {R"(SubStr("abcdef", 2, 2147483647))", "s:bcdef"},
      {R"(SubStr("abcdef", -2147483647-1, 2147483647))", "s:abcdef"},
      {"UpperCase(\"abc xyZ \351\")", "s:ABC XYZ \311"},
      {"LowerCase(\"ABC xyZ \311\")", "s:abc xyz \351"},
      {R"(CharCount(""))", "i:0"},
      {R"(CharCount("abc"))", "i:3"},
      {R"(CharCount(RepeatString("abc", 21846)))", "i:2"},  // 16-bit count
      {R"(Strip("aeiou", "Education"))", "s:Edctn"},
      {R"(Strip("", "Education"))", "s:Education"},
      {R"(Strip("xyz", "xxyyzz"))", "s:"},
      {R"(Reduce(" ", "a   b  c"))", "s:a b c"},
      {R"(Reduce(", ", "a, b,, c  d"))", "s:a, b, c d"},
      {R"(Reduce("", "aab"))", "s:aab"},
  });
}

TEST_F(SfstrTest, RepeatStringComputesItsSizeWithoutWrapping) {
  check({
      {R"(RepeatString("ab", 3))", "s:ababab"},
      {R"(RepeatString("ab", 0))", "s:"},
      {R"(RepeatString("ab", -1))", "s:"},
      {R"(RepeatString("", 5))", "s:"},
      {R"(CharCount(RepeatString("a", 40000)))", "i:32767"},  // n counts as 32767
      // 262136 characters repeated 32767 times is past any text a value can
      // hold; in 32 bits the size would wrap to a small or negative one.
      {R"(CharCount(RepeatString(RepeatString("abcdefgh", 32767), 32767)))", "i:0"},
      // 262136 x 16385 is 131064 past 4 GB: a wrapped size would be small.
      {R"(CharCount(RepeatString(RepeatString("abcdefgh", 32767), 16385)))", "i:0"},
      {R"(CharCount(RepeatString(RepeatString("abcdefgh", 32767), 2)))", "i:65520"},  // 524272 mod 65536
      {R"(SubStr(RepeatString(RepeatString("abcdefgh", 32767), 2), 524270, 524272))", "s:fgh"},
  });
}

TEST_F(SfstrTest, FindAndRFindWithWildcards) {
  check({
      {R"(Find("b?d", "abcdbxd"))", "i:2"},
      {R"(RFind("b?d", "abcdbxd"))", "i:5"},
      {R"(Find("B", "abc"))", "i:0"},
      {R"(Find("\\*", "ab*c"))", "i:3"},
      {R"(Find("c*", "abcdef"))", "i:3"},
      {R"(Find("x", ""))", "i:0"},
      {R"(Find("", ""))", "i:0"},
      {R"(Find("", "abc"))", "i:1"},
      {R"(RFind("", "abc"))", "i:3"},
      {R"(Find("d*f", "abcdef"))", "i:4"},
      {R"(Find("c d", "abc de"))", "i:3"},  // white space is an ordinary character here
      {R"(Find("cdx", "abcd"))", "i:0"},
      {R"(Find("*a*a*a*b", RepeatString("a", 2000)))", "i:0"},
      {R"(RFind("a*a*a*a", RepeatString("ab", 1000)))", "i:1993"},
  });
}

TEST_F(SfstrTest, ReplaceAndReplaceWord) {
  check({
      {R"(Replace("cat", "dog", "concatenate"))", "s:condogenate"},
      {R"(Replace("a", "aa", "banana"))", "s:baanaanaa"},
      {R"(Replace("", "x", "abc"))", "s:abc"},
      {R"(Replace("a?", "", "abacad"))", "s:"},
      {R"(Replace("b*", "X", "abcabc"))", "s:aX"},  // a trailing star runs to the end
      {R"(Replace("\\?", "!", "why? how?"))", "s:why! how!"},
      {R"(ReplaceWord("cat", "dog", "cat catalog cat"))", "s:dog catalog dog"},
      {R"(ReplaceWord("c*", "X", "cat dog cow"))", "s:X dog X"},
      {R"(ReplaceWord("cat", "dog", "  cat\tcat\r"))", "s:  dog\tdog\r"},
      {R"(ReplaceWord("cat", "dog", "cat,"))", "s:cat,"},
      // Growing past 65504 bytes with the zero gives the empty text.
      {R"(CharCount(Replace("a", RepeatString("b", 654), RepeatString("a", 100))))", "i:65400"},
      {R"(CharCount(Replace("a", RepeatString("b", 656), RepeatString("a", 100))))", "i:0"},
      {R"(CharCount(ReplaceWord("a", RepeatString("b", 1000), RepeatString("a ", 66))))", "i:0"},
  });
}

TEST_F(SfstrTest, WordsAndNumbers) {
  check({
      {"WordCount(\"  one  two\\tthree\\r\\nfour \")", "i:4"},
      {R"(WordCount("one,two"))", "i:1"},
      {R"(WordCount(""))", "i:0"},
      {R"(GetWord(2, " one two  three"))", "s:two"},
      {R"(GetWord(3, "one two three"))", "s:three"},
      {R"(GetWord(4, "one two three"))", "s:"},
      {R"(GetWord(0, "one two three"))", "s:"},
      {R"(GetWord(-1, "one two three"))", "s:"},
      {R"(NumCount("3-4"))", "i:2"},
      {R"(GetNumber(2, "3-4"))", "i:-4"},
      {R"(NumCount("1,234"))", "i:2"},
      {R"(GetNumber(1, "x.5y"))", "r:0.5"},
      {R"(GetNumber(3, "1 2"))", "i:0"},
      {R"(GetNumber(0, "1 2"))", "i:0"},
      {R"(NumCount("a - b + . -.5 1.2.3"))", "i:3"},  // -.5, 1.2 and .3
      {R"(GetNumber(2, "a - b + . -.5 1.2.3"))", "r:1.2"},
      {R"(GetNumber(1, "+7."))", "r:7"},  // a decimal character makes a real
      {R"(GetNumber(1, "1234567890"))", "r:1234567890"},  // ten characters: a real
      {R"(NumCount(""))", "i:0"},
  });
}

TEST_F(SfstrTest, NumbersUseTheLocaleDecimalSeparator) {
  pintl_set_separators(",", ".", ";");
  check({
      {R"(NumCount("1,5 and 2.5"))", "i:2"},
      {R"(NumCount("1,2,3"))", "i:2"},
  });
}

TEST_F(SfstrTest, CharAndCode) {
  check({
      {R"(Char("65"))", "s:A"},
      {"Char(65)", "s:A"},
      {"Char(321)", "s:A"},
      {"Char(0)", "s:"},
      {"Char(256)", "s:"},
      {R"(Char("Tab"))", "s:\t"},
      {R"(Char("Enter"))", "s:\r"},
      {R"(Char("Return"))", "s:\r"},
      {R"(Char("Backspace"))", "s:\b"},
      {R"(Char("Clear"))", "s:\f"},
      {R"(Char("Esc"))", "s:"},
      {R"(Char("LeftArrow"))", "s:"},
      {R"(Char("F1"))", "s:"},
      {R"(Char("x"))", "s:x"},
      {R"(Char("Ctrlx"))", "s:X"},
      {R"(Char("\t"))", "s:\t"},
      {R"(Char("no such key"))", "s:"},
      {R"(Char(""))", "s:"},
      {R"(Code(""))", "i:0"},
      {R"(Code("A"))", "i:65"},
      {"Code(\"\310\")", "i:200"},
      {"Code(Char(255))", "i:255"},
  });
}

TEST_F(SfstrTest, CapitalizeAndReplaceString) {
  check({
      {R"(Capitalize("hello big world"))", "s:Hello Big World"},
      {R"(Capitalize("hello big world", 1))", "s:Hello big world"},
      {R"(Capitalize("hello big world", 0))", "s:Hello Big World"},
      {R"(Capitalize(" \thello,big"))", "s: \tHello,big"},
      {R"(ReplaceString("abcdef", 2, 3, "X"))", "s:aXef"},
      {R"(ReplaceString("abc", 0, 1, "X"))", "s:abcX"},
      {R"(ReplaceString("abc", 4, 1, "X"))", "s:abcX"},
      {R"(ReplaceString("abc", 2, 0, "X"))", "s:aXbc"},
      {R"(ReplaceString("abc", 2, 10, "X"))", "s:aX"},
      {R"(ReplaceString("abc", 2, -5, "X"))", "s:aXbc"},  // a negative length removes nothing
      {R"(ReplaceString("abc", 2, 2147483647, "X"))", "s:aX"},
      {R"(ReplaceString("", 1, 1, "X"))", "s:X"},
      // Up to 65504 bytes with the zero the text grows; past it, it stays.
      {R"(CharCount(ReplaceString(RepeatString("aaaaa", 13100), 1, 0, "xyz")))", "i:65503"},
      {R"(CharCount(ReplaceString(RepeatString("aaaaa", 13100), 1, 0, "wxyz")))", "i:65500"},
      {R"(SubStr(ReplaceString(RepeatString("aaaaa", 13100), 1, 0, "wxyz"), 1, 2))", "s:aa"},
  });
}

}  // namespace
