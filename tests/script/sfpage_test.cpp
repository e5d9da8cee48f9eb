// Keywords, PageContaining and IconTitleShort over a built tree.
#include "script/sfpage.h"

#include <gtest/gtest.h>

#include "model/hypertxt.h"
#include "model/node.h"
#include "tests/engine/harness.h"
#include "tests/script/sffamily_util.h"

namespace {

using sffamily::call;
using sffamily::integer;
using sffamily::text;

// The numbers by which call() selects the function under test.
constexpr FunctionId kKeywords = 31147;
constexpr FunctionId kPageContaining = 31157;
constexpr FunctionId kIconTitleShort = 31158;

// Adds nothing to the harness, which supplies root_; it gives these tests a suite name of their
// own.
class SfpageTest : public harness::EngineHarness {};

// Script integers are signed 32-bit, so ids are cast the same way for arguments and for expected
// results.
int32_t sfpage_id(NodeId icon) { return static_cast<int32_t>(icon); }

TEST_F(SfpageTest, KeywordsAreJoinedByBlanks) {
  const NodeId icon = piecebld_add(root_, NODE_DISPLAY, "Tagged");
  const NodeId none = piecebld_add(root_, NODE_DISPLAY, "Untagged");
  // Each word ends in its own zero. The array has 10 bytes with the literal's implicit zero, and
  // sizeof minus 1 passes the 9 that belong to the list.
  const char words[] = "red\0blue\0";
  ASSERT_TRUE(hypertxt_write_index_item(icon, words, sizeof words - 1, HYPERTXT_KIND_KEYWORDS));
  EXPECT_EQ(text(call(kKeywords, {sfpage_id(icon)})), "red blue");
  EXPECT_EQ(text(call(kKeywords, {sfpage_id(none)})), "");
  EXPECT_EQ(text(call(kKeywords, {0})), "");
  // An id that this test never created reads as no keywords, just as 0 does.
  EXPECT_EQ(text(call(kKeywords, {0x7FFF0001})), "");
}

TEST_F(SfpageTest, ShortTitlesStopAtTheCommentAndKeepEscapedCharacters) {
  // In the third title the escaped hyphens open no comment and lose their backslashes; the first
  // bare pair cuts the text, leaving A--B and a blank.
  struct {
    const char* title;
    const char* shortened;
  } const cases[] = {
      {"Intro -- first page", "Intro "},  // the blank before the marker stays
      {"Plain", "Plain"},
      {"A\\-\\-B -- note", "A--B "},
      {"--all comment", ""},
  };
  for (const auto& c : cases) {
    const NodeId icon = piecebld_add(root_, NODE_DISPLAY, c.title);
    ASSERT_NE(icon, 0u) << c.title;
    EXPECT_EQ(text(call(kIconTitleShort, {sfpage_id(icon)})), c.shortened) << c.title;
  }
  EXPECT_EQ(text(call(kIconTitleShort, {0})), "");
  // Without a marker in the title, only the size limit can shorten it; the check sets an upper
  // bound, not an exact length.
  const std::string long_title(600, 'x');
  const NodeId icon = piecebld_add(root_, NODE_DISPLAY, long_title.c_str());
  EXPECT_LE(text(call(kIconTitleShort, {sfpage_id(icon)})).size(), SFPAGE_SHORT_TITLE);
}

TEST_F(SfpageTest, PageContainingWalksUpToTheFrameworksPage) {
  // Builds root, Frame, Page, Inner, Deep as one chain, with Outside next to Frame.
  const NodeId frame = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
  const NodeId page = piecebld_add(frame, NODE_MAP, "Page");
  const NodeId map = piecebld_add(page, NODE_MAP, "Inner");
  const NodeId icon = piecebld_add(map, NODE_DISPLAY, "Deep");
  const NodeId outside = piecebld_add(root_, NODE_DISPLAY, "Outside");
  ASSERT_TRUE(frame && page && map && icon && outside);
  // Inner is a map too, but its parent is no Framework, so the walk goes on to Page.
  EXPECT_EQ(integer(call(kPageContaining, {sfpage_id(icon)})), sfpage_id(page));
  EXPECT_EQ(integer(call(kPageContaining, {sfpage_id(page)})), sfpage_id(page)) << "a page is its own page";
  EXPECT_EQ(integer(call(kPageContaining, {sfpage_id(icon), sfpage_id(frame)})), sfpage_id(page));
  EXPECT_EQ(integer(call(kPageContaining, {sfpage_id(icon), sfpage_id(page)})), 0) << "a page is no Framework";
  EXPECT_EQ(integer(call(kPageContaining, {sfpage_id(outside)})), 0) << "no Framework above";
  EXPECT_EQ(integer(call(kPageContaining, {0})), 0);
}

}  // namespace
