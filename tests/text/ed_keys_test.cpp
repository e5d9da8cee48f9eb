// The styled-text editor's keys, clicks, drags, selection and caret, laid
// out with the test face (characters 8 pixels wide at 12 points).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ed.h"
#include "text/edlayout.h"
#include "text/edtest_util.h"
#include "text/edutil.h"
#include "engine/key.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pcaret.h"
#include "platform/pdc.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

// Ten characters of 8 pixels a line, from x 10.
constexpr Rect kEdKeysDisplay{10, 20, 90, 400};
// The special keys lie above KEY_SPECIAL, and the tests OR KEY_SHIFT and KEY_CTRL onto them.
// Backspace is the plain character code 8, without KEY_SPECIAL.
constexpr int32_t kEdKeysLeft = KEY_SPECIAL + VK_LEFT;
constexpr int32_t kEdKeysRight = KEY_SPECIAL + VK_RIGHT;
constexpr int32_t kUp = KEY_SPECIAL + VK_UP;
constexpr int32_t kDown = KEY_SPECIAL + VK_DOWN;
constexpr int32_t kHome = KEY_SPECIAL + VK_HOME;
constexpr int32_t kEnd = KEY_SPECIAL + VK_END;
constexpr int32_t kDelete = KEY_SPECIAL + VK_DELETE;
constexpr int32_t kBackspace = 8;

// Positions between characters: start equals end for a caret, and the character at end is not
// selected. 1..3 over "abcd" covers "bc".
struct Sel {
  int32_t start;
  int32_t end;
  bool operator==(const Sel&) const = default;
};
// Lets a failed comparison print the selection as "8..10" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Sel& s) { return out << s.start << ".." << s.end; }

// Each test builds its editors through make, drives them with keys, clicks or direct selection
// calls, and reads text and selection back. With the font and indents fixed in SetUp, character n
// of a line begins at x 10 + 8 * n, and the tests compute their coordinates from that.
class EdKeysTest : public edtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The default style and the initial style of new editors.
    for (int32_t style : {int32_t{1}, int32_t{ED_INITIAL_STYLE}}) {
      // Face, size and indents all bear on where lines wrap: at 8 pixels a character and no
      // indent, the 80 pixels of kEdKeysDisplay hold exactly ten characters.
      txtstyle_set_font_name(style, kFile, PTEXT_TEST_FACE);
      txtstyle_set_size(style, kFile, 12);
      txtstyle_set_left_indent(style, kFile, 0);
      txtstyle_set_right_indent(style, kFile, 0);
    }
  }
  void TearDown() override {
    for (MemHandle e : mine_) ed_destroy(e);
    EditorTest::TearDown();
  }
  // The order of steps matters: the text goes in first, then the lines are laid out, and the
  // selection comes last. Insertion leaves the caret behind the new text, and a selection set on
  // an empty editor would be clamped to 0.
  MemHandle make(const std::string& text, Sel sel = {0, 0}) {
    MemHandle e = ed_create(Rect{kEdKeysDisplay.left, kEdKeysDisplay.top, kEdKeysDisplay.right, 32000}, kEdKeysDisplay, kFile, 0);
    EXPECT_NE(e, 0u);
    mine_.push_back(e);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ed_relayout(e, 0, nullptr, 0, 1, 0);
    ed_set_selection(e, 0, sel.start, sel.end);
    return e;
  }
  static Sel selection(MemHandle e) {
    Sel s{};
    edutil_get_selection(e, &s.start, &s.end);
    return s;
  }
  // The address is used only while both locks are held. The returned string is a copy made before
  // they are released, and its size comes from the record's length, not from a terminator.
  static std::string text(MemHandle e) {
    EdLock record(e);
    EdTablesLock tables(record.get());
    return std::string(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(record->length));
  }
  // The line tops of a laid-out editor.
  static int32_t line_top(MemHandle e, int32_t line) {
    // Lines count from 0 here, while ed_word_at_point reports them from 1. The entry after the
    // last line is read too, as the bottom of the last line.
    EdLock record(e);
    EdTablesLock tables(record.get());
    return record->lines[line].top;
  }
  // Editors that TearDown destroys. A test that destroys one itself must take it out of this list,
  // or it would be destroyed twice.
  std::vector<MemHandle> mine_;
};

// The key command returns 1 when it changed the text and 0 when there was nothing to delete. With
// a selection both keys do the same: 1..3 of "abcd" leaves "ad" and a caret at 1, with no further
// character taken.
TEST_F(EdKeysTest, BackspaceAndDelete) {
  struct Case {
    const char* name;
    Sel from;
    int32_t key;
    int32_t changed;
    const char* text;
    Sel after;
  } cases[] = {
      {"backspace at the start", {0, 0}, kBackspace, 0, "abcd", {0, 0}},
      {"delete at the end", {4, 4}, kDelete, 0, "abcd", {4, 4}},
      {"backspace", {2, 2}, kBackspace, 1, "acd", {1, 1}},
      {"delete", {2, 2}, kDelete, 1, "abd", {2, 2}},
      {"backspace on a selection", {1, 3}, kBackspace, 1, "ad", {1, 1}},
      {"delete on a selection", {1, 3}, kDelete, 1, "ad", {1, 1}},
      {"backspace at the end", {4, 4}, kBackspace, 1, "abc", {3, 3}},
      {"delete at the start", {0, 0}, kDelete, 1, "bcd", {0, 0}},
  };
  for (const Case& c : cases) {
    MemHandle e = make("abcd", c.from);
    EXPECT_EQ(ed_key_command(e, 0, c.key), c.changed) << c.name;
    EXPECT_EQ(text(e), c.text) << c.name;
    EXPECT_EQ(selection(e), c.after) << c.name;
  }
}

// The words of "abcd efgh ijkl" begin at 0, 5 and 10, and the text ends at 14. A plain arrow on a
// selection steps one beyond its edge: Right from 3..6 gives 7, not 6. With Shift, the end that
// moved first goes on moving: from 10, two Left and three Right pass 8, 9 and 10 and finish at
// 10..11.
TEST_F(EdKeysTest, ArrowsAndShiftArrows) {
  struct Case {
    const char* name;
    Sel from;
    std::vector<int32_t> keys;
    Sel after;
  } cases[] = {
      {"two Shift+Left", {10, 10}, {KEY_SHIFT | kEdKeysLeft, KEY_SHIFT | kEdKeysLeft}, {8, 10}},
      {"then Shift+Right moves the start", {10, 10}, {KEY_SHIFT | kEdKeysLeft, KEY_SHIFT | kEdKeysLeft, KEY_SHIFT | kEdKeysRight}, {9, 10}},
      {"the ends swap when they cross", {10, 10},
       {KEY_SHIFT | kEdKeysLeft, KEY_SHIFT | kEdKeysLeft, KEY_SHIFT | kEdKeysRight, KEY_SHIFT | kEdKeysRight, KEY_SHIFT | kEdKeysRight}, {10, 11}},
      {"Shift+Right then Shift+Left back", {4, 4}, {KEY_SHIFT | kEdKeysRight, KEY_SHIFT | kEdKeysRight, KEY_SHIFT | kEdKeysLeft}, {4, 5}},
      {"Right from a selection", {3, 6}, {kEdKeysRight}, {7, 7}},
      {"Left from a selection", {3, 6}, {kEdKeysLeft}, {2, 2}},
      {"Left at the start", {0, 0}, {kEdKeysLeft}, {0, 0}},
      {"Right at the end", {14, 14}, {kEdKeysRight}, {14, 14}},
      {"Ctrl+Right", {0, 0}, {KEY_CTRL | kEdKeysRight}, {5, 5}},
      {"Ctrl+Right at the last word", {10, 10}, {KEY_CTRL | kEdKeysRight}, {14, 14}},
      {"Ctrl+Right inside the last word", {11, 11}, {KEY_CTRL | kEdKeysRight}, {14, 14}},  // never back to its start
      {"Ctrl+Left", {14, 14}, {KEY_CTRL | kEdKeysLeft, KEY_CTRL | kEdKeysLeft}, {5, 5}},
      {"Ctrl+End", {2, 2}, {KEY_CTRL | kEnd}, {14, 14}},
      {"Ctrl+Home", {12, 12}, {KEY_CTRL | kHome}, {0, 0}},
      {"Shift+Ctrl+Home", {12, 12}, {KEY_SHIFT | KEY_CTRL | kHome}, {0, 12}},
  };
  for (const Case& c : cases) {
    MemHandle e = make("abcd efgh ijkl", c.from);
    // Moving the caret does not change the text, so each of these keys returns 0.
    for (int32_t key : c.keys) EXPECT_EQ(ed_key_command(e, 0, key), 0) << c.name;
    EXPECT_EQ(selection(e), c.after) << c.name;
  }
}

// The words begin at 0, 3 and 8. If bytes above 127 counted as separators, the first Ctrl+Left
// from 10 would stop at 9, before the "x", instead of 8.
TEST_F(EdKeysTest, CtrlLeftTreatsHighBytesAsWordCharacters) {
  MemHandle e = make("ab \xE9\xE8\xFC\xE0 \xC7x", {10, 10});
  // Guards the literal itself: a hex escape takes in every hex digit after it, so a changed letter
  // could silently shorten the text.
  ASSERT_EQ(text(e).size(), 10u);
  ed_key_command(e, 0, KEY_CTRL | kEdKeysLeft);
  EXPECT_EQ(selection(e), (Sel{8, 8}));
  ed_key_command(e, 0, KEY_CTRL | kEdKeysLeft);
  EXPECT_EQ(selection(e), (Sel{3, 3}));
  ed_key_command(e, 0, KEY_CTRL | kEdKeysRight);
  EXPECT_EQ(selection(e), (Sel{8, 8}));
}

// The lines begin at 0, 10 and 13. End on the wrapped line stops at 9, before its last blank,
// because 10 already belongs to the next line. Down from 6 wants the seventh column, but "cc" is
// shorter, so the caret stops at 12, before the carriage return.
TEST_F(EdKeysTest, LineKeys) {
  // Lines "aaaa bbbb " (wrapped), "cc\r", "dddd".
  struct Case {
    const char* name;
    int32_t from;
    int32_t key;
    int32_t after;
  } cases[] = {
      {"Home", 7, kHome, 0},
      {"End of a wrapped line", 2, kEnd, 9},
      {"End before a carriage return", 10, kEnd, 12},
      {"End on the last line", 14, kEnd, 17},
      {"Home on the last line", 15, kHome, 13},
      {"Down keeps the x", 1, kDown, 11},
      {"Down to a shorter line", 6, kDown, 12},
      {"Up", 15, kUp, 12},
      {"Up on the first line", 3, kUp, 3},
      {"Down on the last line", 15, kDown, 15},
  };
  for (const Case& c : cases) {
    MemHandle e = make("aaaa bbbb cc\rdddd", {c.from, c.from});
    EXPECT_EQ(ed_key_command(e, 0, c.key), 0) << c.name;
    EXPECT_EQ(selection(e).start, c.after) << c.name;
  }
}

// Ordinary characters are not typed by ed_key_command; it returns 0 for them and leaves text and
// selection as they were. The same holds for F1 and code 27.
TEST_F(EdKeysTest, KeysNotHandled) {
  MemHandle e = make("abc", {1, 1});
  for (int32_t key : {int32_t{'a'}, 32, 255, KEY_SPECIAL + VK_F1, 27}) {
    EXPECT_EQ(ed_key_command(e, 0, key), 0) << key;
  }
  EXPECT_EQ(text(e), "abc");
  EXPECT_EQ(selection(e), (Sel{1, 1}));
}

// Positions are limited to 0..6 at full 32-bit width before they reach 16-bit storage. An end
// before the start is raised to the start, so 5..2 becomes a caret at 5.
TEST_F(EdKeysTest, SelectionsAreClamped) {
  struct Case {
    bool active;
    int32_t start, end;
    Sel after;
  } cases[] = {
      {false, 0, 40000, {0, 6}},
      {false, 0, 70000, {0, 6}},  // 70000 would wrap to 4464 in 16 bits
      {false, -70000, 3, {0, 3}},
      {false, 5, 2, {5, 5}},
      {false, 65537, 65539, {6, 6}},
      {true, 0, 40000, {0, 6}},
      {true, 4, 70000, {4, 6}},
      {true, 65537, 65539, {6, 6}},  // 1..3 if wrapped to 16 bits
      {true, 1, 65538, {1, 6}},
  };
  for (const Case& c : cases) {
    MemHandle e = make("abcdef");
    // An active editor also moves its highlight and caret when the selection changes, so the
    // limits are tried in both states.
    if (c.active) ed_set_active(e, 0, 1);
    ed_set_selection(e, 0, c.start, c.end);
    EXPECT_EQ(selection(e), c.after) << c.start << ".." << c.end << (c.active ? " active" : "");
  }
}

// A click goes to the nearer edge of a character. Character 1 covers x 18 to 25: x 19 gives
// position 1, and x 24 gives 2. A double-click on a blank takes the blanks up to and including it:
// only 2..3 at the first blank, but 2..4 at the second.
TEST_F(EdKeysTest, ClicksAndDoubleClicks) {
  // "ab  cd ef": a blank after a word, a blank after a blank.
  const int32_t y = kEdKeysDisplay.top + 2;
  auto x_of = [](int32_t character) { return kEdKeysDisplay.left + 8 * character + 1; };  // left half
  struct Case {
    const char* name;
    int32_t character;
    bool twice;
    Sel after;
  } cases[] = {
      {"click", 1, false, {1, 1}},
      {"click right half", -1, false, {2, 2}},
      {"double-click a word", 4, true, {4, 6}},
      {"double-click a blank after a word", 2, true, {2, 3}},
      {"double-click a blank after a blank", 3, true, {2, 4}},
  };
  for (const Case& c : cases) {
    MemHandle e = make("ab  cd ef");
    // A character of -1 marks the right-half case: six pixels into character 1, past its middle at
    // four.
    const int32_t x = c.character >= 0 ? x_of(c.character) : kEdKeysDisplay.left + 8 + 6;
    ed_click_at(e, 0, x, y, 0, c.twice);
    EXPECT_EQ(selection(e), c.after) << c.name;
  }
}

TEST_F(EdKeysTest, ExtendingAndDragging) {
  // Ten characters fit on a line, so "ijkl" wraps and begins the second line at position 10.
  MemHandle e = make("abcd efgh ijkl", {5, 9});
  const int32_t y = kEdKeysDisplay.top + 2;
  // The fifth argument extends the selection: the end nearer the click moves. 11 lies beyond the
  // middle of 5..9, so the end moves there.
  ed_click_at(e, 0, kEdKeysDisplay.left + 8 + 1, line_top(e, 1) + 1, 1, 0);  // position 11 on the second line
  EXPECT_EQ(selection(e), (Sel{5, 11}));
  ed_click_at(e, 0, kEdKeysDisplay.left + 8 * 1 + 1, y, 1, 0);  // before the middle: moves the start
  EXPECT_EQ(selection(e), (Sel{1, 11}));
  // Word mode: a double-click in "efgh", then a drag into "abcd".
  ed_click_at(e, 0, kEdKeysDisplay.left + 8 * 6 + 1, y, 0, 1);
  EXPECT_EQ(selection(e), (Sel{5, 9}));
  // The double-clicked word stays selected as the anchor while the drag adds whole words: a point
  // inside "abcd" takes the selection back to 0, and returning to "efgh" shrinks it to 5..9 again.
  ed_drag_to(e, 0, kEdKeysDisplay.left + 8 * 2 + 1, y);
  EXPECT_EQ(selection(e), (Sel{0, 9}));
  ed_drag_to(e, 0, kEdKeysDisplay.left + 8 * 7 + 1, y);
  EXPECT_EQ(selection(e), (Sel{5, 9}));
  ed_drag_to(0, 0, 0, 0);  // a null editor does nothing
}

TEST_F(EdKeysTest, CaretStandsAtTheSelectionWhileActive) {
  // The class outlasts the test, so the check keeps a repeated run in one process from registering
  // it twice.
  if (!pwin_class_exists("EdKeysHost")) pwin_register_class({"EdKeysHost", pwin_default_proc, 0, 0, 0, 0});
  const WindowId window = pwin_create({"EdKeysHost", "", PRect{0, 0, 200, 200}, 0, 0, PWIN_STYLE_POPUP, true, 0});
  ASSERT_NE(window, 0u);
  MemHandle e = make("abcd", {2, 2});
  ed_set_host_window(e, window);
  // A host window alone shows no caret; the editor must be active as well.
  EXPECT_EQ(pcaret_state().window, 0u);
  ed_set_active(e, 0, 1);
  PCaretState state = pcaret_state();
  EXPECT_EQ(state.window, window);
  // Two characters of 8 pixels lie before position 2, so the caret is one pixel wide at x 26. It
  // reaches from the top of the line to the top of the next entry in the line table.
  EXPECT_EQ(state.rect.left, kEdKeysDisplay.left + 16);
  EXPECT_EQ(state.rect.right, kEdKeysDisplay.left + 17);
  EXPECT_EQ(state.rect.top, kEdKeysDisplay.top);
  EXPECT_EQ(state.rect.bottom, line_top(e, 1));
  EXPECT_EQ(state.hides, 0);
  ed_set_selection(e, 0, 1, 3);  // no caret with a selection
  EXPECT_EQ(pcaret_state().window, 0u);
  ed_set_selection(e, 0, 3, 3);
  EXPECT_EQ(pcaret_state().rect.left, kEdKeysDisplay.left + 24);
  ed_set_active(e, 0, 0);
  EXPECT_EQ(pcaret_state().window, 0u);
  // Made active again so that the editor is destroyed while it owns the caret, which must then be
  // gone.
  ed_set_active(e, 0, 1);
  ed_destroy(e);
  // The handle is no longer valid, and TearDown would destroy it a second time.
  mine_.clear();
  EXPECT_EQ(pcaret_state().window, 0u);
  pwin_destroy(window);
}

// The widest line is given as its right edge, not its width: "ab cdef" has seven characters, so 10
// + 56 = 66. The carriage return adds nothing.
TEST_F(EdKeysTest, WidestLineAndWordAtPoint) {
  MemHandle e = make("ab cdef\rxyz");
  EXPECT_EQ(ed_widest_line(e), kEdKeysDisplay.left + 7 * 8);
  int32_t line = 0;
  char word[8];
  ASSERT_EQ(ed_word_at_point(e, 0, kEdKeysDisplay.left + 8 * 4 + 3, kEdKeysDisplay.top + 2, &line, word, sizeof word), 1);
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(word, "cdef");
  // Room for two characters and the terminator: a longer word is cut to fit, and the call still
  // returns 1.
  char small[3];
  ASSERT_EQ(ed_word_at_point(e, 0, kEdKeysDisplay.left + 8 * 4 + 3, kEdKeysDisplay.top + 2, &line, small, sizeof small), 1);
  EXPECT_STREQ(small, "cd");
  ASSERT_EQ(ed_word_at_point(e, 0, kEdKeysDisplay.left + 1, line_top(e, 1) + 1, &line, word, sizeof word), 1);
  EXPECT_EQ(line, 2);
  EXPECT_STREQ(word, "xyz");
  // x 82 lies beyond the end of the line at 66, and x 9 in the next check lies left of the
  // display. Neither point hits a word.
  EXPECT_EQ(ed_word_at_point(e, 0, kEdKeysDisplay.left + 8 * 9, kEdKeysDisplay.top + 2, &line, word, sizeof word), 0);
  EXPECT_EQ(ed_word_at_point(e, 0, kEdKeysDisplay.left - 1, kEdKeysDisplay.top + 2, &line, word, sizeof word), 0);
}

// The steps run on one editor without repainting between them, so each change has to turn the old
// highlight into the new one. A character left out, or inverted twice, would show up as a wrong
// mark in the string.
TEST_F(EdKeysTest, SelectionChangesLeaveTheHighlightOfTheNewSelection) {
  const GdiId bitmap = pbmp_create(120, 60, 32);
  const GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  const GdiId white = pbrush_create_solid(0xFFFFFF);
  // The bitmap starts white, so a highlighted blank pixel reads as 0 and an ordinary one does not.
  pblt_fill_rect(dc, PRect{0, 0, 120, 60}, white);
  pgdi_delete_object(white);
  MemHandle e = make("abcdefgh");
  ed_set_active(e, dc, 1);
  // A pixel in the blank column right of each character box.
  auto inverted = [&] {
    std::string out;
    for (int32_t c = 0; c < 8; ++c) out += pblt_get_pixel(dc, kEdKeysDisplay.left + 8 * c + 7, kEdKeysDisplay.top + 2) == 0 ? 'X' : '.';
    return out;
  };
  struct Step {
    Sel to;
    const char* highlight;
  } steps[] = {
      {{1, 5}, ".XXXX..."},
      {{1, 3}, ".XX....."},  // the new end inside the old selection
      {{0, 3}, "XXX....."},  // the new start outside, the end the same
      {{4, 7}, "....XXX."},  // apart
      {{5, 5}, "........"},
      {{2, 40000}, "..XXXXXX"},
  };
  for (const Step& step : steps) {
    ed_set_selection(e, dc, step.to.start, step.to.end);
    EXPECT_EQ(inverted(), step.highlight) << step.to;
  }
  ed_set_active(e, dc, 0);
  EXPECT_EQ(inverted(), "........");
  // The bitmap is still selected into this device context, so the context goes first.
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

}  // namespace
