#include "platform/pcp1252.h"

#include <gtest/gtest.h>

TEST(Pcp1252, ConvertsBothWaysAndMarksUnmappableCharacters) {
  struct Case {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xE9", "caf\xC3\xA9"},           // e acute
      {"\x80 5", "\xE2\x82\xAC 5"},          // euro sign from the 0x80 row
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},      // S caron, Y diaeresis
      {"\x81", "\xC2\x81"},                  // undefined byte survives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(pcp1252_to_utf8(c.ansi), c.utf8);
    EXPECT_EQ(pcp1252_from_utf8(c.utf8), c.ansi);
  }
  EXPECT_EQ(pcp1252_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC.txt"), "??.txt");  // no Windows-1252 form
  EXPECT_EQ(pcp1252_from_utf8("a\xC3"), "a?");                             // cut sequence
  EXPECT_EQ(pcp1252_from_utf8("\xFF\xFE"), "??");                          // invalid bytes
}

TEST(Pcp1252, CaseTablesAreFixed) {
  EXPECT_EQ(pcp1252_upper('a'), 'A');
  EXPECT_EQ(pcp1252_upper(0xE9), 0xC9);
  EXPECT_EQ(pcp1252_upper(0xF7), 0xF7);  // division sign has no case
  EXPECT_EQ(pcp1252_upper(0xFF), 0x9F);
  EXPECT_EQ(pcp1252_lower(0x8A), 0x9A);
  EXPECT_EQ(pcp1252_compare_nocase("C:\\DOCS\\Caf\xC9", "c:\\docs\\caf\xE9"), 0);
  EXPECT_LT(pcp1252_compare_nocase("abc", "ABD"), 0);
  EXPECT_TRUE(pcp1252_equal_nocase("Report.TXT", "report.txt"));
  EXPECT_FALSE(pcp1252_equal_nocase("a", "ab"));
}
