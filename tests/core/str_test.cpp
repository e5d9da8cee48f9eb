// String helpers: bounded copies, quoting and escaping, number parsing with
// the international separators, line ends, string-table texts, and that no
// buffer operation writes at or past its size.
#include "core/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pintl.h"
#include "platform/pmem.h"

namespace {

// A buffer whose bytes after the first `size` are guards; guards_intact()
// tells whether an operation stayed within the size.
struct Guarded {
  // A write more than 16 bytes past the size goes unnoticed, as does a stray '#'.
  static constexpr size_t kGuards = 16;
  std::vector<char> bytes;
  int size;
  // Fills the whole buffer with '#' before copying, so bytes behind the text are not zero and a
  // missing terminator shows. buffer_size must not be negative.
  Guarded(const char* text, int buffer_size)
      : bytes(static_cast<size_t>(buffer_size) + kGuards, '#'), size(buffer_size) {
    // A text longer than the buffer leaves it unterminated, as a caller's
    // damaged buffer would be.
    std::memcpy(bytes.data(), text, std::min(std::strlen(text) + 1, static_cast<size_t>(buffer_size)));
  }
  char* data() { return bytes.data(); }
  // Reads up to the first zero, and the guards contain none. Call it only once the tested
  // operation has terminated the text.
  std::string text() const { return bytes.data(); }
  bool guards_intact() const {
    for (size_t i = static_cast<size_t>(size); i < bytes.size(); ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
};

TEST(StrLoadStringTest, LoadsByBasePlusIndexAs16Bits) {
  char buffer[16];
  EXPECT_EQ(str_load_string(buffer, sizeof buffer, 6710, 0), 3);
  EXPECT_STREQ(buffer, "...");
  // Base and index are added before the lookup, so 6700 + 10 finds the same text as 6710 + 0, and
  // an index of -1 works too.
  EXPECT_EQ(str_load_string(buffer, sizeof buffer, 6700, 10), 3);
  EXPECT_STREQ(buffer, "...");
  EXPECT_EQ(str_load_string(buffer, sizeof buffer, 6710 + 65536, 0), 3);  // the id wraps at 16 bits
  EXPECT_STREQ(buffer, "...");
  EXPECT_EQ(str_load_string(buffer, sizeof buffer, 6711, -1), 3);
  EXPECT_STREQ(buffer, "...");

  // Old content makes sure that the empty string below was written by the failed load.
  std::strcpy(buffer, "old");
  EXPECT_EQ(str_load_string(buffer, sizeof buffer, 6709, 0), 0);  // no such text
  EXPECT_STREQ(buffer, "");

  Guarded small("zz", 3);
  // Size 3 leaves two characters and the zero. The result is the length that was copied, not the
  // full length of the text.
  EXPECT_EQ(str_load_string(small.data(), small.size, 6710, 0), 2);
  EXPECT_EQ(small.text(), "..");
  EXPECT_TRUE(small.guards_intact());

  char untouched[2] = {'x', 0};
  // With size 0 not even a terminator may be written.
  EXPECT_EQ(str_load_string(untouched, 0, 6710, 0), 0);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(StrCopyTest, CopiesAreBoundedAndTerminated) {
  Guarded a("", 5);
  EXPECT_EQ(str_copy(a.data(), "abcdefgh", a.size), 4);
  EXPECT_EQ(a.text(), "abcd");
  EXPECT_TRUE(a.guards_intact());
  // A null source acts as an empty string: it clears the buffer and returns 0.
  EXPECT_EQ(str_copy(a.data(), nullptr, a.size), 0);
  EXPECT_EQ(a.text(), "");

  Guarded n("", 6);
  str_ncopy(n.data(), "ab", n.size);
  // Compared as six bytes, since a string comparison would stop at the first zero and miss the
  // fill.
  EXPECT_EQ(std::memcmp(n.data(), "ab\0\0\0\0", 6), 0);  // the rest zero-filled
  EXPECT_TRUE(n.guards_intact());
  str_ncopy(n.data(), "abcdefgh", n.size);
  // Unlike strncpy, a text that is too long is cut to five characters so that the zero still fits.
  EXPECT_EQ(n.text(), "abcde");
  EXPECT_TRUE(n.guards_intact());

  Guarded t("", 4);
  str_copy_to(t.data(), "xyz123", t.size);
  EXPECT_EQ(t.text(), "xyz");
  EXPECT_TRUE(t.guards_intact());
  // Source and destination may be the same buffer or overlap. In the next case the source starts
  // two bytes into the destination, so the characters must not be overwritten before they are
  // read.
  str_copy_to(t.data(), t.data(), t.size);
  EXPECT_EQ(t.text(), "xyz");
  char overlap[] = "abcdef";
  str_copy_to(overlap, overlap + 2, sizeof overlap);
  EXPECT_STREQ(overlap, "cdef");

  char untouched[] = "keep";
  // A size of 0 or below means there is no room at all, so the three copies must leave the buffer
  // alone.
  EXPECT_EQ(str_copy(untouched, "new", 0), 0);
  str_ncopy(untouched, "new", 0);
  str_copy_to(untouched, "new", -1);
  EXPECT_STREQ(untouched, "keep");
}

TEST(StrCopyTest, AppendFillsWhatIsLeft) {
  Guarded b("ab", 5);
  // Of five bytes two hold text and one is kept for the zero, so two characters of "cdef" fit.
  str_append(b.data(), "cdef", b.size);
  EXPECT_EQ(b.text(), "abcd");
  EXPECT_TRUE(b.guards_intact());
  str_append(b.data(), "x", b.size);  // already full
  EXPECT_EQ(b.text(), "abcd");

  Guarded unterminated("", 4);
  std::memset(unterminated.data(), 'q', 4);
  // There is no zero within the four bytes, so the search for the end must stop at the size. The
  // last byte becomes the terminator and nothing is appended.
  str_append(unterminated.data(), "z", unterminated.size);
  EXPECT_EQ(unterminated.text(), "qqq");
  EXPECT_TRUE(unterminated.guards_intact());
}

TEST(StrCharTest, FirstCharacterTests) {
  EXPECT_TRUE(str_same_first_char("abc", "axe"));
  EXPECT_FALSE(str_same_first_char("abc", "bcd"));
  // Two empty strings do not match, although their first bytes are both the terminator.
  EXPECT_FALSE(str_same_first_char("", ""));
  EXPECT_FALSE(str_same_first_char(nullptr, "a"));
  EXPECT_TRUE(str_has_first_char("-5", "+-"));
  EXPECT_FALSE(str_has_first_char("5", "+-"));
  EXPECT_FALSE(str_has_first_char("", "+-"));  // the terminator is in no set
  // The byte must be widened as unsigned; through a signed char 0xE9 would become 0xFFFFFFE9.
  EXPECT_EQ(str_first_byte("\xE9t\xE9"), 0xE9u);
  EXPECT_EQ(str_first_byte(""), 0u);
}

TEST(StrCompareTest, ComparesUnsignedCharacters) {
  // The expected value is the exact difference of the first unequal bytes, not just its sign. The
  // terminator counts as 0, so "ab" against "abc" gives 0 - 'c', and equal strings end the
  // comparison before n does.
  struct Case {
    const char* a;
    const char* b;
    int n;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0},
      {"abc", "abd", 3, 'c' - 'd'},
      {"abc", "abx", 2, 0},
      {"ab", "ab", 10, 0},
      {"ab", "abc", 5, -'c'},
      {"\xE9", "a", 1, 0xE9 - 'a'},  // Windows-1252 letters sort after ASCII
      {"a", "\xFF", 1, 'a' - 0xFF},
      {"x", "y", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str_compare_n(c.a, c.b, c.n), c.expected) << "'" << c.a << "' vs '" << c.b << "' n=" << c.n;
  }
}

TEST(StrBlockTest, NewBlocksHoldTheTextAndItsZero) {
  size_t live = pmem_live_blocks();
  MemHandle h = str_to_hand("hello");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pmem_size(h), 6u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(h)), "hello");
  pmem_free(h);

  // Takes the first three characters and adds a zero of its own, hence four bytes.
  MemHandle raw = str_new_hand("abcdef", 3);
  ASSERT_NE(raw, 0u);
  EXPECT_EQ(pmem_size(raw), 4u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(raw)), "abc");
  pmem_free(raw);

  // Null is accepted together with length 0 and gives an empty string. Null with a positive
  // length, or a negative length, gives no block.
  MemHandle empty = str_new_hand(nullptr, 0);
  ASSERT_NE(empty, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(empty)), "");
  pmem_free(empty);
  EXPECT_EQ(str_new_hand(nullptr, 4), 0u);
  EXPECT_EQ(str_new_hand("abc", -1), 0u);

  pmem_fail_after(0);
  EXPECT_EQ(str_to_hand("x"), 0u);
  pmem_fail_after(0);
  EXPECT_EQ(str_new_hand("x", 1), 0u);
  // The failure setting outlives the test, and this test has no fixture to switch it off.
  pmem_fail_after(-1);
  // Equal counts show that the refused and failed calls left no block behind.
  EXPECT_EQ(pmem_live_blocks(), live);
}

TEST(StrQuoteTest, QuotesAndEscapesWithinTheSize) {
  // The size covers both quotes and the zero, so size 6 leaves three characters: "abcdef" becomes
  // "abc" in quotes. With ab"cd the a and b use two of them and the escape pair needs two more, so
  // the text ends there.
  struct Case {
    const char* text;
    int size;
    const char* expected;
  };
  const Case cases[] = {
      {"a\"b\\c", 64, "\"a\\\"b\\\\c\""},
      {"", 3, "\"\""},
      {"abcdef", 6, "\"abc\""},
      {"ab\"cd", 6, "\"ab\""},  // the escape pair would not fit: cut before it
      {"ab\\", 7, "\"ab\\\\\""},
      {"abc", 2, ""},           // not even the quotes fit
      {"abc", 3, "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // "abcdef" with size 6 fills the buffer without a zero, so these cases also check that the
    // text is read no further than the size.
    Guarded g(c.text, c.size);
    EXPECT_EQ(str_quote(g.data(), g.size), g.data());
    EXPECT_EQ(g.text(), c.expected);
    EXPECT_TRUE(g.guards_intact());
  }

  // The size counts for at most 512 bytes.
  Guarded big(std::string(600, 'x').c_str(), 1024);
  str_quote(big.data(), big.size);
  // 512 bytes less two quotes and the zero leave 509 characters, although the buffer has 1024.
  EXPECT_EQ(big.text(), "\"" + std::string(509, 'x') + "\"");
}

TEST(StrEscapeTest, EscapeCountAndUnescape) {
  // The two strings run in parallel: the character at index i is written as a backslash and the
  // letter at the same index, so a carriage return becomes \r. They must have the same length.
  const char* chars = "\r\t\"\\";
  const char* letters = "rt\"\\";

  int count = -1;
  char counted[] = "a\rb\"c";
  // With a count pointer the call only reports how many bytes escaping would add: one for the
  // carriage return and one for the quote. Asking for outer quotes adds two more. A caller can
  // size its buffer from this first.
  str_escape(counted, sizeof counted, chars, letters, &count, false);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(counted, "a\rb\"c");  // counting leaves the text alone
  str_escape(counted, sizeof counted, chars, letters, &count, true);
  EXPECT_EQ(count, 4);

  struct Case {
    const char* text;
    int size;
    bool quote;
    const char* expected;
  };
  // A text that cannot take its outer quotes is still escaped: a\rb needs four bytes and the zero,
  // which fills size 5. In ab\rc a single byte is left before the zero, too few for the pair, and
  // the c behind it is dropped as well.
  const Case cases[] = {
      {"a\rb\"c", 32, false, "a\\rb\\\"c"},
      {"a\rb\"c", 32, true, "\"a\\rb\\\"c\""},
      {"tab\there", 32, true, "\"tab\\there\""},
      {"a\rb", 5, true, "a\\rb"},       // no room for the quotes
      {"ab\rc", 4, false, "ab"},        // cut before the escape pair
      {"plain", 8, true, "\"plain\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Guarded g(c.text, c.size);
    // The null count makes the call rewrite the buffer in place.
    str_escape(g.data(), g.size, chars, letters, nullptr, c.quote);
    EXPECT_EQ(g.text(), c.expected);
    EXPECT_TRUE(g.guards_intact());
  }

  // Round trip: unescape takes the letters first, then the characters.
  const std::string original = "say \"hi\"\r\tC:\\dir\\";
  std::vector<char> buffer(64);
  std::memcpy(buffer.data(), original.c_str(), original.size() + 1);
  // The 17 characters gain six for escapes and two for quotes, 25 in all, so nothing is cut and
  // the round trip can be exact.
  str_escape(buffer.data(), 64, chars, letters, nullptr, true);
  // Pairs must be taken from left to right. The text ends in a doubled backslash and then the
  // closing quote; pairing the second backslash with that quote would lose the end.
  str_unescape(buffer.data(), letters, chars, true);
  EXPECT_EQ(std::string(buffer.data()), original);

  // The last backslash has just the terminator behind it and stays as text.
  char unknown[] = "a\\qb\\";
  str_unescape(unknown, letters, chars, false);
  EXPECT_STREQ(unknown, "a\\qb\\");  // not an escape of the set: kept
  // A missing closing quote does not keep the opening one from being removed.
  char opening_only[] = "\"abc";
  str_unescape(opening_only, letters, chars, true);
  EXPECT_STREQ(opening_only, "abc");
  char escaped_end[] = "\"ab\\\"";
  str_unescape(escaped_end, letters, chars, true);
  EXPECT_STREQ(escaped_end, "ab\"");  // an escaped quote is text, not the closing one
  // A single quote is taken as the opening one and must not be counted again as the closing one.
  char lone[] = "\"";
  str_unescape(lone, letters, chars, true);
  EXPECT_STREQ(lone, "");
}

TEST(StrNumberTest, ToIntWrapsAt32Bits) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Space, tab, carriage return and line feed are skipped before the sign but not after it, so "-
  // 5" gives 0. Overflow keeps the low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  const Case cases[] = {
      {" \t\r\n-42x", -42}, {"+7", 7},           {"12ab3", 12},
      {"", 0},               {"-", 0},             {"\v5", 0},  // a vertical tab is no blank
      {"- 5", 0},            {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},  // wraps
      {"4294967297", 1},     {"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(str_to_int(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(str_to_int(nullptr), 0);
}

TEST(StrNumberTest, ToLongFollowsTheStandardFor32Bits) {
  struct Case {
    const char* text;
    int radix;
    int32_t expected;
    int end;  // offset of the end position
  };
  // Unlike str_to_int, overflow stops at INT32_MAX or INT32_MIN, while the end still moves past
  // all the digits. With radix 0 the prefix decides: "017" is octal 15, and "019" stops at the 9.
  // Without a number, or with a radix such as 1, 37 or -2, the end is the start of the text, even
  // after skipped blanks.
  const Case cases[] = {
      {"  -123abc", 10, -123, 6},
      {"\v\f+45", 10, 45, 5},
      {"0x1F", 16, 31, 4},
      {"0X1f", 0, 31, 4},
      {"1f", 16, 31, 2},
      {"017", 0, 15, 3},
      {"019", 0, 1, 2},
      {"0xg", 16, 0, 1},   // "0x" without a digit: the number is the 0
      {"0xg", 0, 0, 1},
      {"0x10", 10, 0, 1},
      {"101", 2, 5, 3},
      {"zZ", 36, 35 * 36 + 35, 2},
      {"2147483647", 10, INT32_MAX, 10},
      {"2147483648", 10, INT32_MAX, 10},
      {"-2147483648", 10, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, 11},
      {"99999999999999999999x", 10, INT32_MAX, 20},
      {"-0x80000000", 16, INT32_MIN, 11},
      {"FFFFFFFF", 16, INT32_MAX, 8},
      {"abc", 10, 0, 0},
      {"  +", 10, 0, 0},
      {"", 10, 0, 0},
      {"12", 1, 0, 0},
      {"12", 37, 0, 0},
      {"12", -2, 0, 0},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(str_to_long(c.text, &end, c.radix), c.expected) << "'" << c.text << "' radix " << c.radix;
    EXPECT_EQ(end - c.text, c.end) << "'" << c.text << "' radix " << c.radix;
  }

  // Only the first 255 characters take part.
  const std::string spaced = std::string(253, ' ') + "1234";
  const char* end = nullptr;
  // 253 blanks and two digits make 255 characters, so "34" is not read.
  EXPECT_EQ(str_to_long(spaced.c_str(), &end, 10), 12);
  EXPECT_EQ(end - spaced.c_str(), 255);
  const std::string digits(300, '1');
  // The value is clamped, but the end shows that reading stopped at the limit and not at the last
  // digit.
  EXPECT_EQ(str_to_long(digits.c_str(), &end, 10), INT32_MAX);
  EXPECT_EQ(end - digits.c_str(), 255);
  // The end pointer is optional; 77 in octal is 7 * 8 + 7 = 63.
  EXPECT_EQ(str_to_long("77", nullptr, 8), 63);
}

TEST(StrNumberTest, NextLineIntWalksLines) {
  const char* text = "head\n12 rest\n-3\n";
  int32_t value = 0;
  // Moves past the next line feed first and then reads, so the number of the line p stands on is
  // not seen. Here "head" is skipped and 12 is found. The blank after 12 is passed too, which
  // leaves p at "rest".
  const char* p = str_next_line_int(text, &value);
  EXPECT_EQ(value, 12);
  EXPECT_STREQ(p, "rest\n-3\n");
  p = str_next_line_int(p, &value);
  EXPECT_EQ(value, -3);
  EXPECT_STREQ(p, "\n");
  p = str_next_line_int(p, &value);
  // The line after the last line feed is empty: it gives 0 and a pointer to the terminator.
  EXPECT_EQ(value, 0);
  EXPECT_STREQ(p, "");
  // No line feed is left, and null tells a loop to end.
  EXPECT_EQ(str_next_line_int(p, &value), nullptr);

  // Numbers on consecutive lines: the line feed after one is not skipped.
  const char* lines = "\n5\n6";
  p = str_next_line_int(lines, &value);
  EXPECT_EQ(value, 5);
  p = str_next_line_int(p, &value);
  EXPECT_EQ(value, 6);
}

class StrIntlTest : public ::testing::Test {
 protected:
  // The separators are shared settings, so they must be reset or later tests would parse with
  // German or Swiss ones. TearDown also runs after a failed assertion.
  void TearDown() override { pintl_reset(); }
};

TEST_F(StrIntlTest, StripThousandsUsesTheSettings) {
  char us[] = "1,234,567.5";
  EXPECT_STREQ(str_strip_thousands(us), "1234567.5");

  // The first argument is the decimal separator and the second the thousands separator, the one
  // that gets stripped.
  pintl_set_separators(",", ".", ";");
  char german[] = "1.234,5";
  EXPECT_STREQ(str_strip_thousands(german), "1234,5");  // the decimal comma stays

  pintl_set_separators(".", "'", ",");
  char swiss[] = "1'234'567,0.5";
  // The apostrophes go, but the comma stays because it is not the thousands separator in these
  // settings.
  EXPECT_STREQ(str_strip_thousands(swiss), "12345670.5");
}

TEST_F(StrIntlTest, NormalizeNumberKeepsDigitsSignsAndPoints) {
  char buffer[32];
  EXPECT_STREQ(str_normalize_number(buffer, sizeof buffer, "$-1,234.50 "), "-1234.50");

  pintl_set_separators(",", ".", ";");
  // The decimal comma becomes a point while the thousands point is kept as it is. Stripping the
  // thousands first would give "1234.5".
  EXPECT_STREQ(str_normalize_number(buffer, sizeof buffer, "1.234,5"), "1.234.5");
  // Exponents are not understood: the e is dropped and the digits join to 15.
  EXPECT_STREQ(str_normalize_number(buffer, sizeof buffer, "+1e5"), "+15");

  Guarded g("", 4);
  str_normalize_number(g.data(), g.size, "123456");
  EXPECT_EQ(g.text(), "123");
  EXPECT_TRUE(g.guards_intact());
}

TEST(StrLineTest, CrLfConversions) {
  Guarded roomy("a\rb\r\nc\r", 20);
  // The two lone carriage returns gain a line feed; the one that already has its line feed is left
  // alone.
  str_cr_to_crlf(roomy.data(), roomy.size);
  EXPECT_EQ(roomy.text(), "a\r\nb\r\nc\r\n");

  // Five characters and the zero use six of seven bytes, so the first carriage return gets the one
  // spare byte.
  Guarded tight("a\rb\rc", 7);
  str_cr_to_crlf(tight.data(), tight.size);
  EXPECT_EQ(tight.text(), "a\r\nb\rc");  // room for one line feed only
  EXPECT_TRUE(tight.guards_intact());

  Guarded full("a\r", 3);
  str_cr_to_crlf(full.data(), full.size);
  EXPECT_EQ(full.text(), "a\r");
  EXPECT_TRUE(full.guards_intact());

  char text[] = "a\r\nb\n\r\r\nc";
  // Removes a line feed only directly after a carriage return, so the one behind b stays.
  EXPECT_STREQ(str_crlf_to_cr(text), "a\rb\n\r\rc");
  // Counts carriage returns, so a text with line feeds alone has 0 lines.
  EXPECT_EQ(str_count_lines("a\rb\r\nc\r"), 3);
  EXPECT_EQ(str_count_lines("no lines\n"), 0);
}

TEST(StrEditTest, ReplaceCharAndTruncate) {
  char path[] = "a/b/c";
  EXPECT_STREQ(str_replace_char(path, '/', '\\'), "a\\b\\c");
  char cut[] = "name.ext.bak";
  // Replacing with 0 ends the string at the first dot.
  EXPECT_STREQ(str_replace_char(cut, '.', 0), "name");

  struct Case {
    const char* text;
    int length;
    const char* expected;
  };
  // The length counts characters without the zero and includes the dots: 8 keeps five letters and
  // three dots. A text of exactly that length is left whole, and below 3 the dots themselves are
  // cut.
  const Case cases[] = {
      {"Hello World", 8, "Hello..."},
      {"Hello World", 11, "Hello World"},
      {"Hi", 8, "Hi"},
      {"Hello World", 3, "..."},
      {"Hello World", 2, ".."},
      {"Hello World", 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // The function edits in place, so it needs a writable copy of the literal.
    std::strcpy(buffer, c.text);
    EXPECT_STREQ(str_truncate_ellipsis(buffer, c.length), c.expected) << c.text << " to " << c.length;
  }
}

TEST(StrEditTest, InsertReplacesAnInclusiveRange) {
  struct Case {
    const char* text;
    const char* insert;
    int start;
    int end;
    int size;
    const char* expected;  // null: refused, text unchanged
  };
  // Both ends belong to the range, so 6 to 10 replaces "World" and start 3, end 3 in "abc" stands
  // on the terminator and appends. The size includes the zero: replacing b by XYZ gives five
  // characters and fits in 6. An end at or past the size is refused, whereas 9 in a buffer of 10
  // is just cut to the text.
  const Case cases[] = {
      {"Hello World", "There", 6, 10, 32, "Hello There"},
      {"abc", "X", 1, 1, 8, "aXc"},
      {"abc", "", 0, 1, 8, "c"},
      {"abc", "XYZ", 1, 9, 10, "aXYZ"},  // a range past the end stops at the end
      {"abc", "!", 3, 3, 8, "abc!"},
      {"abc", "X", 2, 1, 8, nullptr},    // start after end
      {"abc", "X", 0, 9, 8, nullptr},    // end beyond the size
      {"abc", "X", 5, 6, 8, nullptr},    // start beyond the string
      {"abc", "XYZW", 1, 1, 6, nullptr}, // would need 6 + 1 bytes
      {"abc", "XYZ", 1, 1, 6, "aXYZc"},  // exactly fits
      {"abc", "X", -1, 1, 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " <- " + c.insert);
    Guarded g(c.text, c.size);
    char* result = str_insert(g.data(), c.insert, c.start, c.end, g.size);
    if (c.expected) {
      EXPECT_EQ(result, g.data());
      EXPECT_EQ(g.text(), c.expected);
    } else {
      EXPECT_EQ(result, nullptr);
      // A refused call must leave the text as it was, so the limits have to be checked before
      // anything is moved.
      EXPECT_EQ(g.text(), c.text);
    }
    EXPECT_TRUE(g.guards_intact());
  }
}

}  // namespace
