// Number formatting: the default formats, explicit separators, fixed
// decimals, grouping, leading zeros, rounding, the "#" of infinities,
// non-numbers and numbers too long for the text, and the preview.
#include "script/fmtnum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/pintl.h"

namespace {

std::string real(double value, NumberFormat format) {
  char text[FMTNUM_TEXT_SIZE];
  return fmtnum_format_real(value, format, text);
}

class FmtnumTest : public testing::Test {
 protected:
  void TearDown() override { pintl_reset(); }
};

struct FmtnumCase {
  double value;
  NumberFormat format;
  const char* text;
};

TEST_F(FmtnumTest, FormatsRealsAndIntegersByTheirFormat) {
  const double inf = std::numeric_limits<double>::infinity();
  const FmtnumCase cases[] = {
      // Default real format: 11 decimals, trailing zeros removed.
      {5.0, FMTNUM_DEFAULT_REAL, "5"},
      {0.25, FMTNUM_DEFAULT_REAL, ".25"},
      {-0.25, FMTNUM_DEFAULT_REAL, "-.25"},
      {0.0, FMTNUM_DEFAULT_REAL, "0"},
      {-0.0, FMTNUM_DEFAULT_REAL, "0"},
      {1.0 / 3.0, FMTNUM_DEFAULT_REAL, ".33333333333"},
      {123456789.123, FMTNUM_DEFAULT_REAL, "123456789.123"},
      {1234567.891234567, FMTNUM_DEFAULT_REAL, "1234567.89123457"},  // 15 significant digits
      {28.0, FMTNUM_DEFAULT_REAL, "28"},
      {-7.0, FMTNUM_DEFAULT_REAL, "-7"},
      {-1000.0, FMTNUM_DEFAULT_REAL, "-1000"},
      // Whole numbers either side of the integers' range, where the integer
      // digits give way to the expansion of the double.
      {2147483647.0, FMTNUM_DEFAULT_REAL, "2147483647"},
      {2147483648.0, FMTNUM_DEFAULT_REAL, "2147483648"},
      {-2147483647.0, 0x8882, "-2,147,483,647.00"},
      {-2147483648.0, 0x8882, "-2,147,483,648.00"},
      {-2147483649.0, 0, "-2147483649"},
      {-0.0, 0x882, ".00"},
      {1e-12, FMTNUM_DEFAULT_REAL, "0"},
      {-1e-12, FMTNUM_DEFAULT_REAL, "0"},
      // Plain digits, rounded half away from zero.
      {-0.4, 0, "0"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.125, 0x802, ".13"},
      {1e20, 0, "100000000000000000000"},
      // Beyond 15 digits the rest are zeros, rounded half away from zero.
      {123456789012345678.0, 0, "123456789012346000"},
      {9999999999999999.0, 0, "10000000000000000"},
      {1234567890123454.5, 0, "1234567890123450"},
      {1234567890123455.0, 0, "1234567890123460"},
      {-1e16 - 6, 0x8000, "-10,000,000,000,000,000"},
      // Fixed decimals, grouping, kept zeros.
      {1234567, 0x8802, "1,234,567"},
      {2.5, 0x8802, "2.5"},
      {1234567, 0x8882, "1,234,567.00"},
      {2.5, 0x8882, "2.50"},
      {0.0, 0x882, ".00"},
      {999, 0x8000, "999"},
      {1000, 0x8000, "1,000"},
      {-123456, 0x8000, "-123,456"},
      {1234.5, 0x9A02, "1.234,5"},  // '.' groups, ',' points
      {1234.5, 0xBB02, "1,234.5"},  // 0x3000 and 0x300 are ',' and '.'
      // Leading zeros: field + 1 integer digits at least.
      {5, 0x400000 | (2u << 16), "005"},
      {5, 0x200000 | (2u << 16), "005"},
      {12345, 0x400000 | (2u << 16), "12345"},
      {0.5, 0x400000 | (1u << 16) | 0x802, "00.5"},
      {1234, 0x408000 | (5u << 16), "001,234"},
      // No number: "#".
      {inf, FMTNUM_DEFAULT_REAL, "#"},
      {-inf, FMTNUM_DEFAULT_REAL, "-#"},
      {std::nan(""), 0, "#"},
      {1e100, FMTNUM_DEFAULT_REAL, "#"},
      {1e88, 0, "#"},  // 89 digits and room for a sign and a point exceed 90
  };
  pintl_set_separators(".", ",", ",");
  for (const FmtnumCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with 0x" << std::hex << c.format);
    EXPECT_EQ(real(c.value, c.format), c.text);
  }
}

TEST_F(FmtnumTest, IntegersGoThroughTheRealFormatter) {
  char text[FMTNUM_TEXT_SIZE];
  EXPECT_STREQ(fmtnum_format_integer(-3, FMTNUM_DEFAULT_INTEGER, text), "-3");
  EXPECT_STREQ(fmtnum_format_integer(1234567, FMTNUM_DEFAULT_INTEGER, text), "1234567");
  EXPECT_STREQ(fmtnum_format_integer(INT32_MIN, FMTNUM_DEFAULT_INTEGER, text), "-2147483648");
  EXPECT_STREQ(fmtnum_format_integer(7, 0x883, text), "7.000");
}

TEST_F(FmtnumTest, IntegersReadAsTheirRealInEveryFormat) {
  // Integers have a path of their own; its text is the real's, whatever the
  // decimals, zeros, separators, grouping and digit field ask for.
  const int32_t values[] = {0, 1, -1, 7, -42, 999, 1000, -12345, 1234567, 999999999, INT32_MAX, INT32_MIN};
  const NumberFormat formats[] = {FMTNUM_DEFAULT_INTEGER, FMTNUM_DEFAULT_REAL, 0x800, 0x883, 0x80F, 0x89F,
                                  0x8000, 0xB000 | 0x200 | 0x882, 0x600000 | (31u << 16) | 0x89F,
                                  0x200000 | (12u << 16) | 0x8000 | 0x884, 0x1F0000 | 0x400000 | 0x81F};
  for (int32_t value : values) {
    for (NumberFormat format : formats) {
      char as_integer[FMTNUM_TEXT_SIZE];
      char as_real[FMTNUM_TEXT_SIZE];
      fmtnum_format_integer(value, format, as_integer);
      fmtnum_format_real(static_cast<double>(value), format, as_real);
      EXPECT_STREQ(as_integer, as_real) << value << " in format " << std::hex << format;
    }
  }
}

TEST_F(FmtnumTest, TheLocaleGivesTheSeparatorsOfFormatZero) {
  pintl_set_separators(",", ".", ";");
  EXPECT_EQ(fmtnum_decimal_char(0), ',');
  EXPECT_EQ(fmtnum_thousands_char(0), '.');
  EXPECT_EQ(real(2.5, FMTNUM_DEFAULT_REAL), "2,5");
  EXPECT_EQ(real(1234567.5, 0x8802), "1.234.567,5");
  EXPECT_EQ(real(-0.5, 0x8802), "-,5");
}

TEST_F(FmtnumTest, TextsThatWouldNotFitBecomeHash) {
  EXPECT_EQ(real(1e87, 0), "1" + std::string(87, '0'));
  // 1e80 has 81 digits: they fit alone, but not with 26 separators.
  EXPECT_EQ(real(1e80, 0).size(), 81u);
  EXPECT_EQ(real(1e80, 0x8000), "#");
  EXPECT_EQ(real(-1e80, 0x8000), "-#");
  // The longest leading-zero field with the most decimals still fits.
  std::string text = real(1e-20, 0x5F899F);
  EXPECT_EQ(text.size(), 74u);
  EXPECT_EQ(text.substr(0, 3), "00,");
  EXPECT_EQ(text.substr(text.size() - 12), "100000000000");
}

TEST_F(FmtnumTest, PreviewShowsTheSampleNumber) {
  pintl_set_separators(".", ",", ",");
  char text[64];
  EXPECT_EQ(fmtnum_preview(0x8802, text, sizeof text), 9);
  EXPECT_STREQ(text, "99,998.77");
  EXPECT_EQ(fmtnum_preview(0, text, sizeof text), 5);
  EXPECT_STREQ(text, "99999");
  // A digit field above 9 is shown as 9 after "...".
  fmtnum_preview(0x400000 | (12u << 16), text, sizeof text);
  EXPECT_STREQ(text, "...0000099999");
  EXPECT_EQ(fmtnum_preview(0x8802, text, 4), 3);
  EXPECT_STREQ(text, "99,");
}

}  // namespace

namespace {

// A default text against the formatter's: the same text, its length.
template <typename Number, typename Made, typename Formatted>
void expect_default_text(Number value, Made made_by, Formatted formatted_by) {
  char text[FMTNUM_TEXT_SIZE];
  char room[FMTNUM_TEXT_SIZE];
  size_t length = 99;
  const std::string made = made_by(value, room, &length);
  EXPECT_EQ(made, formatted_by(value, text)) << value;
  EXPECT_EQ(length, made.size()) << value;
}

// The default texts are the formatters' own texts in the default formats,
// at the limits of the integers' range, at the edges where a real stops
// being written as an integer, and for a negative zero, infinities and a
// non-number; the length given is the text's.
TEST_F(FmtnumTest, DefaultTextsAreTheFormattersTexts) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (int32_t n : {0, 7, -7, 10, 99, 100, 1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1})
    expect_default_text(n, fmtnum_default_integer_text,
                        [](int32_t value, char* text) { return fmtnum_format_integer(value, FMTNUM_DEFAULT_INTEGER, text); });
  for (double x : {0.0, -0.0, 1.0, -1.0, 28.0, 0.5, -2.5, 1.0 / 3, 2147483647.0, 2147483647.5, 2147483648.0,
                   -2147483648.0, -2147483649.0, 1e15, 1e16, -1e16, 1e300, 5e-324, kNan, kInf, -kInf, 123456789012.5})
    expect_default_text(x, fmtnum_default_real_text,
                        [](double value, char* text) { return fmtnum_format_real(value, FMTNUM_DEFAULT_REAL, text); });
}

}  // namespace
