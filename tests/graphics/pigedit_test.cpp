// The text-editing adapter driven as an importer drives it, on a real edit
// record of a piece whose styles use the built-in test face.
#include "graphics/pigedit.h"

#include <gtest/gtest.h>

#include <string>

#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edpack.h"
#include "text/edutil.h"
#include "text/edtest_util.h"
#include "platform/ptext.h"

namespace {

// Drives a PigEditAdapter by sending messages through its proc pointer, then checks the effect in
// the edit record itself, read back through the ed_ and edutil_ functions. The fixture sets up the
// adapter without a record; start() creates one, inserts the text, selects it and sets the font,
// because the commands that follow act on the selection. The record's handle lives in
// adapter_.editor, nonzero from create to destroy, and tells whether there is a record to work on.
class PigEditTest : public edtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    pigedit_init(&adapter_, ndworld_node(kFile, 1));
  }
  // Destroys a record the test left behind, before the base fixture is taken down; a test that
  // destroyed its own leaves the handle 0 and is skipped here.
  void TearDown() override {
    if (adapter_.editor) adapter_.proc(&adapter_, PIGEDIT_DESTROY, 0, nullptr);
    EditorTest::TearDown();
  }
  int32_t send(int32_t message, int32_t value = 0, void* block = nullptr) {
    return adapter_.proc(&adapter_, message, value, block);
  }
  // A record holding the text, all of it selected, in the test face.
  void start(const std::string& text) {
    // ASSERT macros return from the enclosing function, so start() has to stay void, and a failure
    // here ends start() alone.
    ASSERT_EQ(send(PIGEDIT_CREATE), 1);
    ASSERT_EQ(send(PIGEDIT_INSERT_TEXT, static_cast<int32_t>(text.size()), const_cast<char*>(text.data())), 1);
    ed_set_selection(adapter_.editor, 0, 0, static_cast<int32_t>(text.size()));
    // The last field tells the unit of the size: 0 for points, 1 for pixels.
    PigEditFont font{PTEXT_TEST_FACE, 12, 0};
    ASSERT_EQ(send(PIGEDIT_SET_FONT, 0, &font), 1);
  }
  CharFormat chars() {
    CharFormat c{};
    ed_get_selection_format(adapter_.editor, &c, nullptr, nullptr);
    return c;
  }
  PigEditAdapter adapter_{};
};

TEST_F(PigEditTest, OnlyCreatingAndImportingAreHeardWithoutARecord) {
  EXPECT_EQ(adapter_.capacity, 2000);
  EXPECT_EQ(adapter_.editor, 0u);
  EXPECT_EQ(send(PIGEDIT_INSERT_TEXT, 2, const_cast<char*>("ab")), 0);
  // This message changes nothing and so works as a probe: 0 without a record, 1 with one.
  EXPECT_EQ(send(PIGEDIT_NOTHING), 0);
  EXPECT_EQ(send(PIGEDIT_IMPORT_FILE), 0) << "no styled-text file reader exists";
  ASSERT_EQ(send(PIGEDIT_CREATE), 1);
  EXPECT_NE(adapter_.editor, 0u);
  EXPECT_EQ(ed_get_style_file(adapter_.editor), kFile) << "the icon's world";
  EXPECT_EQ(send(PIGEDIT_NOTHING), 1);
  EXPECT_EQ(send(PIGEDIT_DESTROY), 1);
  EXPECT_EQ(adapter_.editor, 0u);
  EXPECT_EQ(send(PIGEDIT_SET_TEXT_COLOR, 0xFF), 0);
}

TEST_F(PigEditTest, CharacterCommandsReachTheSelection) {
  start("Hello");
  // At 96 pixels to the inch, 16 * 72 / 96 = 12 points.
  PigEditFont pixels{PTEXT_TEST_FACE, 16, 1};
  ASSERT_EQ(send(PIGEDIT_SET_FONT, 0, &pixels), 1);
  EXPECT_EQ(chars().size, 12) << "16 pixels are 12 points";
  ASSERT_EQ(send(PIGEDIT_SET_STYLE_BITS, 0x81), 1);
  EXPECT_EQ(chars().style_bits, 1) << "bits outside 0x7F are left out";
  ASSERT_EQ(send(PIGEDIT_SET_TEXT_COLOR, 0x0000FF), 1);
  EXPECT_EQ(chars().color, 0x0000FFu);
  ASSERT_EQ(send(PIGEDIT_SET_LINE_SPACING, 0x7002), 1);
  FieldAppearance look{};
  ed_get_selection_format(adapter_.editor, nullptr, nullptr, &look);
  EXPECT_EQ(look.line_spacing, 0x7002);
}

TEST_F(PigEditTest, MeasuringUsesTheSelectionsFont) {
  start("Hello");
  PigEditMeasure m{"abc", 3, 0, 0, 0};
  ASSERT_EQ(send(PIGEDIT_MEASURE, 0, &m), 1);
  EXPECT_EQ(m.width, 24) << "three characters 8 wide";
  // The ascent is negative, counted upward from the baseline.
  EXPECT_EQ(m.ascent, -16);
  EXPECT_GE(m.descent, 4);
}

TEST_F(PigEditTest, IndentsPutTheTextAtTheXAsked) {
  start("Hello");
  Rect page{100, 50, 400, 300};
  ASSERT_EQ(send(PIGEDIT_SET_RECTS, 0, &page), 1);
  Rect display{}, layout{};
  edutil_get_display_rect(adapter_.editor, &display);
  edutil_get_layout_rect(adapter_.editor, &layout);
  EXPECT_EQ(display.left, 100);
  EXPECT_EQ(display.right, 400);
  // The layout rectangle is the display rectangle drawn in by 5 on the left and right.
  EXPECT_EQ(layout.left, 105);
  EXPECT_EQ(layout.right, 395);
  ASSERT_EQ(send(PIGEDIT_SET_LEFT_INDENT, 150), 1);
  ASSERT_EQ(send(PIGEDIT_SET_RIGHT_INDENT, 350), 1);
  ParaFormat para{};
  ed_get_selection_format(adapter_.editor, nullptr, &para, nullptr);
  EXPECT_EQ(para.left_edge, 150) << "lines start where the importer asked";
  EXPECT_EQ(para.right_edge, 350);
  // An x of 20 lies left of the page, so the edge stops at the display's left of 100, not at the
  // layout's 105.
  ASSERT_EQ(send(PIGEDIT_SET_LEFT_INDENT, 20), 1);
  ed_get_selection_format(adapter_.editor, nullptr, &para, nullptr);
  EXPECT_EQ(para.left_edge, 100) << "an indent is never negative";
}

TEST_F(PigEditTest, StylesAreMadeAppliedAndDeleted) {
  start("Hello");
  ASSERT_EQ(send(PIGEDIT_SET_STYLE_BITS, 2), 1);
  int32_t style = 0;
  ASSERT_EQ(send(PIGEDIT_MAKE_STYLE, 1, &style), 1);
  ASSERT_NE(style, 0);
  EXPECT_TRUE(txtstyle_get_char_style(style, kFile) & 2);
  // Clears the bit first, so that finding it again below can only come from applying the style.
  ASSERT_EQ(send(PIGEDIT_SET_STYLE_BITS, 0), 1);
  ASSERT_EQ(send(PIGEDIT_APPLY_STYLE, style), 1);
  EXPECT_EQ(chars().style_bits & 2, 2);
  ASSERT_EQ(send(PIGEDIT_DELETE_STYLE, style), 1);
  EXPECT_FALSE(txtstyle_is_valid_style(style, kFile));
}

TEST_F(PigEditTest, PackedTextUnpacksAsItWas) {
  start("Hello world");
  PigEditPack pack{0, 5, 0, 0};
  ASSERT_EQ(send(PIGEDIT_PACK, 0, &pack), 1);
  ASSERT_NE(pack.block, 0u);
  ASSERT_GT(pack.size, 0);
  MemHandle copy = 0;
  {
    PmemLock lock(pack.block);
    ASSERT_EQ(edpack_unpack(lock.data(), pack.size, &copy, kFile), 1);
  }
  pmem_free(pack.block);
  char text[32] = {};
  // The range asked for runs far past the five packed characters; only those are expected back.
  edutil_get_text_range(copy, 0, 100, text, sizeof text);
  EXPECT_STREQ(text, "Hello");
  ed_destroy(copy);
}

TEST_F(PigEditTest, APageEndsWithinTheDisplayHeight) {
  std::string text;
  // Each line is five characters, so lines start at multiples of 5, and 40 of them are far taller
  // than the page's 100.
  for (int i = 0; i < 40; ++i) text += "line\r";
  start(text);
  Rect page{0, 0, 300, 100};
  ASSERT_EQ(send(PIGEDIT_SET_RECTS, 0, &page), 1);
  // Starts at -1 so that an answer never written fails the check for a positive position.
  int32_t next = -1;
  ASSERT_EQ(send(PIGEDIT_PAGE_BREAK, 0, &next), 1);
  EXPECT_GT(next, 0);
  EXPECT_LT(next, static_cast<int32_t>(text.size()));
  EXPECT_EQ(next % 5, 0) << "the first character of a line";
}

}  // namespace
