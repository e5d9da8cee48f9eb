// In-place edit fields: Delete with nothing selected, the keys that go to
// the parent, the used flag, and the field's place and settings.
#include "desk/te.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/fontstk.h"
#include "platform/pclip.h"
#include "platform/pctl.h"
#include "desk/clp.h"
#include "tests/platform/pwintest_util.h"

namespace {

// One keyboard message as the parent got it; the key or character is in wparam.
struct TeTestSeen {
  uint32_t message;
  uint32_t wparam;
};
std::vector<TeTestSeen> g_te_test_parent;

// Notes just the four keyboard messages a field may pass on, so the other traffic a parent gets
// from its child does not disturb the counts.
int32_t te_test_parent_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_KEYDOWN || message == MSG_KEYUP || message == MSG_CHAR || message == MSG_SYSCHAR) {
    g_te_test_parent.push_back({message, wparam});
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

// Each test starts with one field, id 7, holding "Intro" with a limit of 40 characters and stock
// font 1. The fonts are set up before the field is created because it asks for one of them.
class TeTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_EQ(fontstk_init(), 0);  // the stock fonts are kept, as at start-up
    g_te_test_parent.clear();
    if (!pwin_class_exists("TeTestParent")) pwin_register_class({"TeTestParent", te_test_parent_proc, 0, 0, 0, 0});
    parent_ = make("TeTestParent", {0, 0, 400, 300});
    edit_ = te_create({10, 20, 109, 39}, 7, "Intro", 40, 1, parent_);
    ASSERT_NE(edit_, 0u);
  }
  void TearDown() override {
    // The clipboard test leaves text behind, which would spoil a later test that expects an empty
    // clipboard.
    pclip_reset();
    WindowTest::TearDown();
  }

  WindowId parent_ = 0;
  WindowId edit_ = 0;
};

TEST_F(TeTest, TheFieldCoversItsRectangleWithTheEdgesIncluded) {
  PRect r{};
  pwin_get_rect(edit_, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // The rectangle given to te_create names its last pixel, 109, while a window rectangle ends one
  // past it. The same goes for the bottom, 39 and 40.
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_FALSE(pwin_is_visible(edit_)) << "shown by its owner when placed";
  EXPECT_EQ(pwin_get_id(edit_), 7);
  EXPECT_EQ(pwin_get_parent(edit_), parent_);
  const uint32_t style = pwin_get_style(edit_);
  // The mask looks at these four styles alone, so the field may have others without failing the
  // test.
  EXPECT_EQ(style & (PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PCTL_ES_NOHIDESEL | PCTL_ES_AUTOHSCROLL),
            PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PCTL_ES_NOHIDESEL | PCTL_ES_AUTOHSCROLL);
  EXPECT_EQ(te_get_text(edit_), "Intro");
  EXPECT_EQ(static_cast<GdiId>(pwin_send(edit_, MSG_GETFONT, 0, 0)), fontstk_get_hfont(1));
  EXPECT_EQ(pwin_get_proc(edit_), te_edit_proc);
  te_set_selection(edit_, 5, 5);
  // The caret stands after the five letters of "Intro". Of the 50 characters typed, 35 fit before
  // the limit of 40.
  for (int i = 0; i < 50; ++i) pwin_send(edit_, MSG_CHAR, 'y', 0);
  EXPECT_EQ(te_get_text(edit_).size(), 40u) << "typing stops at the limit";
}

TEST_F(TeTest, DeleteWithNothingSelectedRemovesTheNextCharacter) {
  // An equal start and end is a bare caret. The text, the modified flag and the caret are what
  // Delete should leave behind.
  struct Case {
    int32_t start, end;
    std::string text;
    bool modified;
    int32_t caret;
  };
  // With the caret at 2, the t behind it goes and "Inro" is left with the caret unmoved. The
  // selection 1-3 loses just its own two characters, so the single-character rule must not also
  // apply there.
  const Case cases[] = {
      {0, 0, "ntro", true, 0},
      {2, 2, "Inro", true, 2},
      {5, 5, "Intro", false, 5},  // nothing after the caret
      {1, 3, "Iro", true, 1},     // a selection goes as the field deletes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    te_set_text(edit_, "Intro");
    // Setting the text comes first and the flag is cleared after it, so what is read later is the
    // work of Delete alone. At the end of the text it has to stay clear.
    te_set_modify(edit_, false);
    te_set_selection(edit_, c.start, c.end);
    pwin_send(edit_, MSG_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(te_get_text(edit_), c.text);
    EXPECT_EQ(te_get_modify(edit_), c.modified);
    // Starting from -1 makes a call that fills in nothing show up as a wrong caret.
    int32_t start = -1, end = -1;
    te_get_selection(edit_, &start, &end);
    EXPECT_EQ(start, c.caret);
    EXPECT_EQ(end, c.caret);
  }
}

TEST_F(TeTest, TabEnterAndAltKeysGoToTheParent) {
  const struct {
    uint32_t message;
    uint32_t key;
  } to_parent[] = {{MSG_KEYDOWN, VK_TAB}, {MSG_KEYUP, VK_TAB}, {MSG_CHAR, '\t'}, {MSG_KEYDOWN, VK_RETURN},
                   {MSG_CHAR, '\r'},      {MSG_SYSCHAR, 'f'}};
  // The keys are sent straight to the field, so whatever the parent notes must have been passed on
  // by the field's procedure, in the same order and with the same key.
  for (const auto& k : to_parent) pwin_send(edit_, k.message, k.key, 0);
  ASSERT_EQ(g_te_test_parent.size(), std::size(to_parent));
  for (size_t i = 0; i < std::size(to_parent); ++i) {
    EXPECT_EQ(g_te_test_parent[i].message, to_parent[i].message) << i;
    EXPECT_EQ(g_te_test_parent[i].wparam, to_parent[i].key) << i;
  }
  EXPECT_EQ(te_get_text(edit_), "Intro") << "the field took none of them";
  // A key handed to the parent cannot have changed the text, so it does not count as use.
  EXPECT_FALSE(te_is_used());
  g_te_test_parent.clear();
  pwin_send(edit_, MSG_CHAR, 'a', 0);
  EXPECT_TRUE(g_te_test_parent.empty()) << "other keys stay in the field";
}

TEST_F(TeTest, TheUsedFlagFollowsKeysAndClicksThatMayChangeTheText) {
  struct Case {
    uint32_t message;
    uint32_t wparam;
    bool used;
  };
  // The first six may not count as use, the last six must. VK_LEFT is among the latter although it
  // only moves the caret, and so is a press of the right button, but not its release.
  const Case cases[] = {
      {MSG_KEYDOWN, VK_CONTROL, false}, {MSG_KEYDOWN, VK_ESCAPE, false}, {MSG_KEYUP, VK_TAB, false},
      {MSG_KEYDOWN, VK_RETURN, false},  {MSG_MOUSEMOVE, 0, false},       {MSG_RBUTTONUP, 0, false},
      {MSG_KEYDOWN, VK_LEFT, true},     {MSG_CHAR, 'q', true},            {MSG_KEYDOWN, VK_DELETE, true},
      {MSG_LBUTTONDOWN, 0, true},       {MSG_LBUTTONDBLCLK, 0, true},     {MSG_RBUTTONDOWN, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.wparam));
    // There is one flag for all fields, as te_is_used takes no window, so it is cleared before
    // each case.
    te_set_used(false);
    pwin_send(edit_, c.message, c.wparam, 0);
    // A button press can leave the field holding the mouse capture, which would carry over into
    // the next case.
    pwin_release_capture();
    EXPECT_EQ(te_is_used(), c.used);
  }
  te_set_used(true);
  // The flag is set on purpose just before, so a clear flag afterwards is the doing of te_create.
  const WindowId another = te_create({0, 0, 10, 10}, 8, "", 10, 1, parent_);
  EXPECT_FALSE(te_is_used()) << "a new field clears the flag";
  te_destroy(another);
  EXPECT_FALSE(pwin_is_window(another));
}

TEST_F(TeTest, ClipboardCommandsReachTheField) {
  EXPECT_FALSE(te_clipboard_has_text());
  te_set_selection(edit_, 0, 2);
  te_copy(edit_);
  EXPECT_TRUE(te_clipboard_has_text());
  te_set_selection(edit_, 5, 5);
  // The clipboard holds "In" from the copy, and with the caret at the end the paste appends it.
  te_paste(edit_);
  EXPECT_EQ(te_get_text(edit_), "IntroIn");
  te_set_selection(edit_, 0, 5);
  // Cutting the first five characters leaves "In" and replaces the clipboard's text with "Intro".
  te_cut(edit_);
  EXPECT_EQ(te_get_text(edit_), "In");
  te_set_selection(edit_, 0, 1);
  te_clear(edit_);
  EXPECT_EQ(te_get_text(edit_), "n");
  EXPECT_TRUE(te_get_modify(edit_));
  EXPECT_EQ(clp_put_text("other"), 1);
  // A selection from 0 to -1 takes in the whole text, so the paste replaces it instead of adding
  // to it.
  te_set_selection(edit_, 0, -1);
  te_paste(edit_);
  EXPECT_EQ(te_get_text(edit_), "other");
}

}  // namespace
