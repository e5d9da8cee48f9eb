// The program's formatter: conversions, width and fill, argument selection,
// missing or mistyped arguments, and bounded output.
#include "core/aprintf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct AprintfCase {
  const char* format;
  std::vector<FmtArg> args;
  const char* expected;
};

// Formats into a buffer prefilled with '#' and compares the returned length with the text up to
// its first zero. A zero character written in mid-text would therefore fail here, even if the
// visible part looked right.
std::string aprintf_run(const char* format, const std::vector<FmtArg>& args, int size = 256) {
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
  int n = aprintf_vformat(buffer.data(), size, format, args.data(), static_cast<int>(args.size()));
  std::string text(buffer.data());
  EXPECT_EQ(n, static_cast<int>(text.size())) << "result must be the length written for " << format;
  return text;
}

// A mismatch does not stop the loop, so one run reports all the failing rows, each with its
// format.
void check(const std::vector<AprintfCase>& cases) {
  for (const AprintfCase& c : cases) {
    EXPECT_EQ(aprintf_run(c.format, c.args), c.expected) << "format '" << c.format << "'";
  }
}

TEST(AprintfTest, NumberConversionsKeep32BitSemantics) {
  // Numbers are cut to their low 32 bits before conversion, so 0x1FFFFFFFF reads as -1 for "%d".
  // "%k" counts units of 1024, rounded up: 1025 gives 2. For 0xFFFFFFFF, adding 1023 in 32 bits
  // would wrap to 1022 and print 0 instead of 4194304. "%p" takes two arguments and prints the
  // second one first, which is why the "%d" after it gets the third.
  check({
      {"%d", {42}, "42"},
      {"%D", {-7}, "-7"},
      {"%d", {INT32_MIN}, "-2147483648"},
      {"%u", {-1}, "4294967295"},
      {"%U", {0x80000000u}, "2147483648"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%X", {0xabcu}, "ABC"},
      {"%x", {int64_t{0x123456789}}, "23456789"},  // only the low 32 bits
      {"%d", {int64_t{0x1FFFFFFFF}}, "-1"},
      {"%d", {static_cast<signed char>(-1)}, "-1"},
      {"%d", {static_cast<unsigned char>(255)}, "255"},
      {"%d", {true}, "1"},
      {"%#x", {255}, "0xFF"},
      {"%#X", {0}, "0x0"},
      {"%c", {0x141}, "A"},  // the low byte
      {"%C", {'z'}, "z"},
      {"[%c]", {0}, "[]"},  // a zero character would end the text early
      {"%k", {0}, "0"},
      {"%k", {1}, "1"},
      {"%K", {1024}, "1"},
      {"%#k", {1025}, "2K"},
      {"%k", {0xFFFFFFFFu}, "4194304"},  // rounding up must not wrap to 0
      {"%p", {0x1234, 0xABCDEF01u}, "ABCDEF01:00001234"},
      {"%p|%d", {1, 2, 3}, "00000002:00000001|3"},
  });
}

TEST(AprintfTest, WidthAndFill) {
  // The width covers the digits alone; a sign or "0x" comes on top. So "%05d" of -42 is six
  // characters long, and "%#06x" of 255 has six digits after its prefix. A number longer than its
  // width is printed whole.
  check({
      {"%05d", {-42}, "-00042"},
      {"%5d", {-42}, "-   42"},  // blanks come after the sign
      {"%5d", {42}, "   42"},
      {"%2d", {12345}, "12345"},
      {"%08X", {0xBEEFu}, "0000BEEF"},
      {"%#06x", {255}, "0x0000FF"},
      {"%5u", {7}, "    7"},
      {"%5s|%5c|%5k", {"ab", 'x', 2048}, "ab|x|2"},  // others ignore the width
      {"%#5k", {1}, "1K"},
  });
}

TEST(AprintfTest, StringConversions) {
  // A mistyped argument must not be reinterpreted: 5 is never followed as a pointer, and a text
  // given to "%d" counts as 0. Bytes above 0x7F pass through unchanged in both the format and the
  // argument.
  check({
      {"%s", {"abc"}, "abc"},
      {"%S-%P", {"x", "y"}, "x-y"},
      {"<%s>", {""}, "<>"},
      {"%s", {nullptr}, "(null)"},
      {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
      {"%s", {5}, "(null)"},  // a number where a string belongs
      {"%d", {"text"}, "0"},  // a string where a number belongs
      {"\xE9t\xE9 %s", {"\xE0"}, "\xE9t\xE9 \xE0"},
  });
}

TEST(AprintfTest, ArgumentSelection) {
  // An explicit number also moves the running position: after "%1$d" a plain "%d" takes argument
  // 2. A leading "%$" turns this off, so in "%$%1$d %d %3$d %d" both plain conversions print
  // argument 2 whatever was chosen in between.
  check({
      {"%2$s %1$s", {"a", "b"}, "b a"},
      {"%2$s %s", {"a", "b", "c"}, "b c"},  // continues after the chosen one
      {"%3$d %1$d %d", {1, 2, 3}, "3 1 2"},
      {"%0$d %1$d", {7, 8}, "7 7"},          // 0 and 1 both mean the first
      {"%2$05d", {1, 42}, "00042"},          // fill and width after the '$'
      {"%02$5d", {1, 42}, "00042"},          // or before it
      {"%#2$x", {1, 255}, "0xFF"},
      {"%$%d %d", {1, 2}, "2 2"},            // positional: every plain one is the second
      {"%$%1$d %d %3$d %d", {1, 2, 3}, "1 2 3 2"},
      {"%$", {1}, ""},
      {"a%$d", {5, 6}, "a5"},                // "%$" later on is argument 1
      {"%ld %lu %Lx %ls", {1, 2, 255, "s"}, "1 2 FF s"},
  });
}

TEST(AprintfTest, MissingArgumentsPrintNothing) {
  // A missing argument leaves the surrounding text in place. "%p" with one of its two arguments
  // prints nothing rather than half, and a selector too large for 32 bits counts as missing
  // instead of wrapping to a valid number.
  check({
      {"%d %d!", {1}, "1 !"},
      {"%3$s.", {"a"}, "."},
      {"[%p]", {1}, "[]"},
      {"[%s%c%u%x%k]", {}, "[]"},
      {"%$%d", {1}, ""},
      {"%99999999999$d|", {1}, "|"},
  });
  // A null argument array is accepted when the count is 0.
  char buffer[8];
  EXPECT_EQ(aprintf_vformat(buffer, sizeof buffer, "x%dy", nullptr, 0), 2);
  EXPECT_STREQ(buffer, "xy");
}

TEST(AprintfTest, UnknownConversionsArePlainText) {
  // An unknown conversion is copied from its '%' on, including any width or selector already read.
  // A '-' is not a flag here, and one 'l' is skipped but two are not.
  check({
      {"%q", {1}, "%q"},
      {"%5q", {1}, "%5q"},
      {"%-5d", {1}, "%-5d"},
      {"%lld", {1}, "%lld"},
      {"%2$q", {1, 2}, "%2$q"},
      {"100%", {}, "100%"},
      {"50% off", {}, "50% off"},
      {"%%d", {1}, "%d"},
      {"%q%d", {9}, "%q9"},  // the unknown one takes no argument
  });
}

TEST(AprintfTest, OutputStaysWithinTheBuffer) {
  // The size includes the ending zero, so a size of 4 leaves room for three characters.
  struct Bounded {
    int size;
    const char* format;
    std::vector<FmtArg> args;
    const char* expected;
  };
  // Text is cut wherever the room ends, even inside a number: "-00001" in 5 bytes becomes "-000",
  // and the 17 characters of "%p" in 10 bytes stop after the colon.
  const std::vector<Bounded> cases = {
      {4, "abcdef", {}, "abc"},
      {1, "abc", {}, ""},
      {5, "%d", {123456}, "1234"},
      {5, "%05d", {-1}, "-000"},
      {8, "%99999999999999d|", {1}, "       "},  // an absurd width fills the buffer, no more
      {4, "%s", {"hello"}, "hel"},
      {10, "%p", {1, 2}, "00000002:"},
      {3, "%#k", {4096}, "4K"},
      {3, "%q", {}, "%q"},
      {2, "%%%%", {}, "%"},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.format);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    int n = aprintf_vformat(buffer, c.size, c.format, c.args.data(), static_cast<int>(c.args.size()));
    EXPECT_STREQ(buffer, c.expected);
    // The result is the length kept after cutting, unlike snprintf, which answers the length the
    // full text would need.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    // Bytes from the stated size on must still hold the fill; the array is larger than any size in
    // the table, so an overrun shows here.
    for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
  }

  // With a size of 0 or less not even the ending zero may be written. A null buffer also gives 0,
  // while a null format still leaves an empty text.
  char untouched[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(aprintf_format(untouched, 0, "abc"), 0);
  EXPECT_EQ(aprintf_format(untouched, -5, "abc"), 0);
  EXPECT_EQ(untouched[0], '#');
  EXPECT_EQ(aprintf_format(nullptr, 10, "abc"), 0);
  char empty[4];
  EXPECT_EQ(aprintf_format(empty, sizeof empty, nullptr), 0);
  EXPECT_STREQ(empty, "");
}

TEST(AprintfTest, VariadicFormBuildsTypedArguments) {
  char buffer[64];
  char name[] = "Ann";
  const std::string owned = "owned";
  // The arguments mix a char array, an int, a literal and a 64-bit number; "%u" prints the low
  // half of 0x100000002, which is 2.
  int n = aprintf_format(buffer, sizeof buffer, "%s has %d items (%s, %u, %s)", name, 3, "lit",
                         uint64_t{0x100000002}, owned.c_str());
  EXPECT_STREQ(buffer, "Ann has 3 items (lit, 2, owned)");
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
  EXPECT_EQ(aprintf_format(buffer, sizeof buffer, "plain"), 5);
  EXPECT_STREQ(buffer, "plain");
}

}  // namespace
