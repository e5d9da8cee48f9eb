// The line functions called from expressions: lines fetched, deleted,
// inserted and replaced at the ends of the text and beyond, other
// delimiters, counts that leave out empty lines at the end, and insertions
// that stop at the first one past the size limit.
#include "script/sfline.h"

#include <gtest/gtest.h>

#include <string>

#include "sfexpr_util.h"

namespace {

using SflineTest = sfexpr::ExprTest;

TEST_F(SflineTest, GetLineAndDeleteLine) {
  check({
      {R"(GetLine("a\rb\rc", 2))", "s:b"},
      {R"(GetLine("a\rb\rc", 3, 1))", "s:a\rb\rc"},
      {R"(GetLine("a\rb\rc", 4))", "s:"},
      {R"(GetLine("a\rb\rc", 0))", "s:"},
      {R"(GetLine("a\rb\rc", 0, 2))", "s:a\rb"},
      {R"(GetLine("a\rb\rc", -1, 1))", "s:a\rb\rc"},  // from the start, three lines
      {R"(GetLine("a\rb\rc", 3))", "s:c"},
      {R"(GetLine("a\r\rc", 2))", "s:"},
      {R"(GetLine("a\r", 1))", "s:a"},
      {R"(GetLine("a\r", 2))", "s:"},  // a final delimiter starts no line
      {R"(GetLine("", 1))", "s:"},
      {R"(GetLine("x,y,z", 2, 2, ","))", "s:y"},
      {R"(GetLine("x,y\rz", 2, 2, ""))", "s:z"},  // an empty delimiter is carriage return
      {R"(GetLine("a\rb\rc", 65538))", "s:b"},     // line numbers are 16-bit
      {R"(DeleteLine("a\rb\rc", 2))", "s:a\rc"},
      {R"(DeleteLine("a\rb\rc", 3))", "s:a\rb\r"},
      {R"(DeleteLine("a\rb\rc", 1))", "s:b\rc"},
      {R"(DeleteLine("a\rb\rc", 4))", "s:a\rb\rc"},
      {R"(DeleteLine("a\rb\rc", 0))", "s:"},
      {R"(DeleteLine("a\rb\rc", 2, 9))", "s:a\r"},
      {R"(DeleteLine("x,y,z", 1, 2, ","))", "s:z"},
  });
}

TEST_F(SflineTest, InsertLineReplaceLineAndLineCount) {
  check({
      {R"(InsertLine("a\rb\rc", 0, "x"))", "s:x\ra\rb\rc"},
      {R"(InsertLine("a\rb\rc", 1, "x"))", "s:a\rx\rb\rc"},
      {R"(InsertLine("a\rb\rc", 3, "x"))", "s:a\rb\rc\rx\r"},
      {R"(InsertLine("a\rb\rc\r", 3, "x"))", "s:a\rb\rc\rx\r"},
      {R"(InsertLine("a\rb\rc", 5, "x"))", "s:a\rb\rc\r\r\rx\r"},
      {R"(InsertLine("", 0, "x"))", "s:x\r"},
      {R"(InsertLine("", 2, "x"))", "s:\r\rx\r"},
      {R"(InsertLine("", -4, "x"))", "s:x\r"},
      {R"(InsertLine("a,b", 1, "x", ","))", "s:a,x,b"},
      {R"(ReplaceLine("a\rb\rc", 2, "x"))", "s:a\rx\rc"},
      {R"(ReplaceLine("a\rb\rc", 3, "x"))", "s:a\rb\rx\r"},
      {R"(ReplaceLine("a\rb\rc", 5, "x"))", "s:a\rb\rc\r\rx\r"},
      {R"(ReplaceLine("a\rb\rc", 0, "x"))", "s:x\rb\rc"},
      {R"(ReplaceLine("", 1, "x"))", "s:x\r"},
      {R"(LineCount("a\rb\rc"))", "i:3"},
      {R"(LineCount("a\rb\r\r"))", "i:2"},
      {R"(LineCount("\r"))", "i:1"},
      {R"(LineCount("\r\r"))", "i:2"},
      {R"(LineCount(""))", "i:0"},
      {R"(LineCount("a,b,", ","))", "i:2"},
      {R"(LineCount("a,b", ""))", "i:1"},
  });
}

TEST_F(SflineTest, InsertionsStopAtTheFirstOnePastTheLimit) {
  // 65500 characters; 65504 bytes with the zero is the most a text may grow to.
  const std::string big = R"(RepeatString("aaaaa", 13100))";
  const struct {
    std::string source, value;
  } cases[] = {
      {"CharCount(InsertLine(" + big + ", 0, \"xy\"))", "i:65503"},  // xy and its delimiter
      {"GetLine(InsertLine(" + big + ", 0, \"xy\"), 1)", "s:xy"},
      {"CharCount(InsertLine(" + big + ", 0, \"xyz\"))", "i:65503"},  // xyz fits, its delimiter not
      {"SubStr(InsertLine(" + big + ", 0, \"xyz\"), 1, 4)", "s:xyza"},
      {"CharCount(InsertLine(" + big + ", 0, \"wxyz\"))", "i:65500"},  // refused at once
      {"CharCount(InsertLine(" + big + ", 3, \"x\"))", "i:65503"},  // the three line ends fit, x not
      {"CharCount(ReplaceLine(" + big + ", 1, \"xyz\"))", "i:4"},
      {"CharCount(ReplaceLine(" + big + ", 2, \"wxyz\"))", "i:65501"},  // the line end fits, wxyz not
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
}

}  // namespace
