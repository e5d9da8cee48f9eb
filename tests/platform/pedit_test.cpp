// The edit field beyond a single line: keys and the mouse selecting over
// lines, the clipboard keys, undo, the limit, read-only, the line queries
// on wrapped text and on "\r\n" lines, the view following the caret and the
// scroll bar moving the view, Enter kept by a multi-line field, a disabled
// field getting no input, and how a selection over lines is drawn.
#include "platform/pedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pcaret.h"
#include "platform/pclip.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pctlcase_util.h"

namespace {

// In the test face a multi-line field's text starts 1 pixel in from its
// left and top; each character's box is 4 columns and 10 rows.
constexpr int32_t kPeditCharWidth = pctlcase::kCharWidth;
constexpr int32_t kPeditCell = pctlcase::kCellHeight;
// A field 3 lines high: 1 + 3 x 12 + 1.
constexpr int32_t kPeditThreeLines = 38;

// The left edge of a column's box in client pixels; with characters 5 pixels wide, column 3 starts
// at 1 + 15 = 16. The caret before that character stands at the same x, so the mouse test adds 1
// to land inside the box.
int32_t pedit_x(int32_t column) { return 1 + column * kPeditCharWidth; }
int32_t pedit_y(int32_t row) { return 1 + row * kPeditCell + 5; }  // the middle of a character's box

// Tests make a field with edit, act on it through simulated input or messages, and read the result
// back with selection, first_line, count and clipboard_text. Keys and characters go to whichever
// window has the focus, which edit gives to the newest field; messages go to the window named. The
// caret and the clipboard are shared by the whole process, so the fixture resets them around each
// test.
class PeditTest : public pctlcase::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    pclip_reset();
  }
  // Clearing the clipboard here as well as in SetUp keeps the last text copied from reaching a
  // test of another fixture.
  void TearDown() override {
    pcaret_destroy();
    ControlTest::TearDown();
    pclip_reset();
  }

  // A multi-line field (unless the style says otherwise) in the test face,
  // with the text, the focus and no notices heard yet.
  WindowId edit(uint32_t style, const char* text, int32_t width = 202, int32_t height = kPeditThreeLines) {
    WindowId e = pwin_create({"edit", "", {10, 10, 10 + width, 10 + height}, parent_, 7, style, true});
    // The font comes before the text, so the lines are laid out with the character width that the
    // expected positions are counted in.
    pwin_send(e, MSG_SETFONT, font_, 0);
    pctl_set_text(e, text);
    pwin_set_focus(e);
    // The queue is emptied before the list of notices is cleared; otherwise a notice caused by the
    // set-up could arrive later and be counted by the test.
    pwin_pump();
    pctlcase::heard().clear();
    return e;
  }

  // Sends characters, not key presses: "\r" stands for Enter and "\b" for Backspace. They are all
  // queued first and then handled by one pump, in order.
  static void type(const char* text) {
    // Without the cast a byte such as "\xe9" would be negative where char is signed, instead of
    // 233.
    for (const char* c = text; *c; ++c) pinput_char(static_cast<uint8_t>(*c));
    pwin_pump();
  }
  // The key with the modifiers held while its message arrives.
  static void key(int vk, bool shift = false, bool ctrl = false) {
    if (shift) pinput_key(VK_SHIFT, true);
    if (ctrl) pinput_key(VK_CONTROL, true);
    pinput_key(vk, true);
    pwin_pump();
    pinput_key(vk, false);
    // The modifiers are released before the last pump, so none is still held when the next key or
    // click is sent.
    if (ctrl) pinput_key(VK_CONTROL, false);
    if (shift) pinput_key(VK_SHIFT, false);
    pwin_pump();
  }
  // A press and release, kept apart in time from any before it.
  static void click(WindowId w, int32_t x, int32_t y, bool shift = false) {
    // A second on the test clock separates this press from the one before, which could otherwise
    // make the two a double click at the same place.
    pclock_advance(1000);
    PPoint at = pwin_client_to_screen(w, {x, y});
    if (shift) pinput_key(VK_SHIFT, true);
    pinput_mouse_button(VK_LBUTTON, true, at);
    pinput_mouse_button(VK_LBUTTON, false, at);
    if (shift) pinput_key(VK_SHIFT, false);
    pwin_pump();
  }
  static void double_click(WindowId w, int32_t x, int32_t y) {
    pclock_advance(1000);
    PPoint at = pwin_client_to_screen(w, {x, y});
    // The clock is moved before the pair and not between the presses, so both fall at the same
    // time and place and count as a double click.
    for (int i = 0; i < 2; ++i) {
      pinput_mouse_button(VK_LBUTTON, true, at);
      pinput_mouse_button(VK_LBUTTON, false, at);
    }
    pwin_pump();
  }

  // Counts the notices of one kind that the parent heard from this window since the list was last
  // cleared.
  static size_t count(WindowId w, uint32_t notice) {
    size_t n = 0;
    for (uint32_t seen : notices(w)) n += seen == notice ? 1 : 0;
    return n;
  }
  static std::pair<int32_t, int32_t> selection(WindowId w) {
    // The answer packs the start into the low 16 bits and the end into the high 16: 11 to 22 comes
    // as 22 x 65536 + 11 = 1441803. The smaller position comes first, so the pair does not tell at
    // which end the caret is.
    uint32_t sel = static_cast<uint32_t>(pwin_send(w, PCTL_EM_GETSEL, 0, 0));
    return {static_cast<int32_t>(sel & 0xFFFF), static_cast<int32_t>(sel >> 16)};
  }
  static void select(WindowId w, int32_t start, int32_t end) {
    // The caret goes to end and start becomes the anchor for Shift; an end of -1 reaches to the
    // end of the text. Equal values just place the caret.
    pwin_send(w, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  }
  static int32_t first_line(WindowId w) { return pwin_send(w, PCTL_EM_GETFIRSTVISIBLELINE, 0, 0); }
  // The two bracketed answers tell a clipboard that could not be opened from one without text. The
  // text is copied out before the clipboard is closed, as the block belongs to the clipboard.
  static std::string clipboard_text() {
    if (!pclip_open(0)) return "(not open)";
    MemHandle block = pclip_get_data(PCLIP_TEXT);
    std::string out = block ? std::string(static_cast<const char*>(pmem_address(block))) : "(none)";
    pclip_close();
    return out;
  }
  static void put_on_clipboard(const char* text) {
    // A failed assertion leaves just this helper, not the test that called it.
    ASSERT_TRUE(pclip_open(0));
    pclip_empty();
    // The extra byte stays zero because of PMEM_ZEROINIT and ends the text, as the copy below
    // leaves the terminator out.
    MemHandle block = pmem_alloc(std::strlen(text) + 1, PMEM_ZEROINIT);
    std::memcpy(pmem_address(block), text, std::strlen(text));
    // The block is not freed here: once set, it belongs to the clipboard.
    pclip_set_data(PCLIP_TEXT, block);
    pclip_close();
  }

};

constexpr uint32_t kMulti = PCTL_ES_MULTILINE | PCTL_ES_AUTOHSCROLL;  // lines only at "\r\n"

TEST_F(PeditTest, KeysMoveTheCaretOverLinesAndShiftExtendsTheSelection) {
  // Lines: "one two" (0-7), "three" (9-14), "fo" (16-18); Up and Down keep
  // the caret's x in pixels, even over a shorter line between.
  struct Case {
    const char* name;
    // Positions count bytes of the text, so a line break takes two: the end of "one two" is 7 and
    // the next line starts at 9.
    int32_t start, end;  // the selection before (the caret at end)
    std::vector<int> vks;
    bool shift, ctrl;
    int32_t want_start, want_end;
  };
  // The twice-down case shows the kept x. From 6 the caret goes to 14, the end of "three", then to
  // 18, the end of "fo", and back over 14 to 6. Were the column taken anew from the short line, it
  // would come back to 2.
  const Case cases[] = {
      {"right over the line break", 7, 7, {VK_RIGHT}, false, false, 9, 9},
      {"left over the line break", 9, 9, {VK_LEFT}, false, false, 7, 7},
      {"down keeps the column", 2, 2, {VK_DOWN}, false, false, 11, 11},
      {"down to a shorter line ends it", 13, 13, {VK_DOWN}, false, false, 18, 18},
      {"down twice and up twice keep the first x", 6, 6, {VK_DOWN, VK_DOWN, VK_UP, VK_UP}, false, false, 6, 6},
      {"up on the first line stays", 3, 3, {VK_UP}, false, false, 3, 3},
      {"down on the last line stays", 17, 17, {VK_DOWN}, false, false, 17, 17},
      {"shift+down extends", 1, 1, {VK_DOWN}, true, false, 1, 10},
      {"shift+up", 12, 12, {VK_UP}, true, false, 3, 12},
      {"home goes to the line's start", 12, 12, {VK_HOME}, false, false, 9, 9},
      {"end to the line's end", 10, 10, {VK_END}, false, false, 14, 14},
      {"shift+end", 1, 1, {VK_END}, true, false, 1, 7},
      {"ctrl+home to the text's start", 12, 12, {VK_HOME}, false, true, 0, 0},
      {"ctrl+end to its end", 1, 1, {VK_END}, false, true, 18, 18},
      {"ctrl+shift+end", 4, 4, {VK_END}, true, true, 4, 18},
      {"ctrl+right to the next word", 1, 1, {VK_RIGHT}, false, true, 4, 4},
      {"ctrl+right over the line break", 4, 4, {VK_RIGHT}, false, true, 9, 9},
      {"ctrl+left to the word's start", 6, 6, {VK_LEFT}, false, true, 4, 4},
      {"ctrl+left over the line break", 9, 9, {VK_LEFT}, false, true, 4, 4},
      {"ctrl+shift+left", 14, 14, {VK_LEFT}, true, true, 9, 14},
      {"page down: a page of lines, at most the last", 1, 1, {VK_NEXT}, false, false, 17, 17},
      {"page up", 17, 17, {VK_PRIOR}, false, false, 1, 1},
  };
  // One field serves all the cases, as each sets its own selection first and moving must not alter
  // the text.
  WindowId e = edit(kMulti, "one two\r\nthree\r\nfo");
  for (const Case& c : cases) {
    select(e, c.start, c.end);
    for (int vk : c.vks) key(vk, c.shift, c.ctrl);
    EXPECT_EQ(selection(e), std::make_pair(c.want_start, c.want_end)) << c.name;
  }
  EXPECT_EQ(pctl_get_text(e), "one two\r\nthree\r\nfo") << "moving changes nothing";
  EXPECT_TRUE(notices(e).empty());
}

TEST_F(PeditTest, TheMouseSelectsOverLinesAndDoubleClickSelectsAWord) {
  WindowId e = edit(kMulti, "one two\r\nthree four\r\nfive", 202, 100);
  struct Case {
    const char* name;
    bool twice;  // a double click
    bool shift;
    int32_t column, row;
    int32_t want_start, want_end;
  };
  // The lines are "one two" (0-7), "three four" (9-19) and "five" (21-25). The order of the first
  // two cases matters: the plain click leaves its anchor at 9 + 2 = 11, and the Shift click
  // extends from there to 21 + 1 = 22.
  const Case cases[] = {
      {"a click on the second line", false, false, 2, 1, 11, 11},
      {"shift+click extends from the anchor", false, true, 1, 2, 11, 22},
      {"a click past a line's end", false, false, 30, 0, 7, 7},
      {"a click below the last line", false, false, 1, 5, 22, 22},
      {"double click: the word", true, false, 7, 1, 15, 19},
      {"double click on a space: the spaces", true, false, 5, 1, 14, 15},
      {"double click past the end of a line: its last word", true, false, 30, 0, 4, 7},
  };
  for (const Case& c : cases) {
    if (c.twice) {
      // One pixel inside the box is nearer to the character's left edge than to its right, so the
      // caret lands before the character and not after it.
      double_click(e, pedit_x(c.column) + 1, pedit_y(c.row));
    } else {
      click(e, pedit_x(c.column) + 1, pedit_y(c.row), c.shift);
    }
    EXPECT_EQ(selection(e), std::make_pair(c.want_start, c.want_end)) << c.name;
  }

  // A drag from the first line into the third.
  pclock_advance(1000);
  // Press, move and release are queued together and handled in that order by one pump. The anchor
  // is 4 on the first line and the end is 21 + 2 = 23 on the third.
  pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(e, {pedit_x(4) + 1, pedit_y(0)}));
  pinput_mouse_move(pwin_client_to_screen(e, {pedit_x(2) + 1, pedit_y(2)}));
  pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(e, {pedit_x(2) + 1, pedit_y(2)}));
  pwin_pump();
  EXPECT_EQ(selection(e), std::make_pair(4, 23));
}

TEST_F(PeditTest, TheClipboardKeysCutCopyAndPasteWholeLines) {
  struct Case {
    const char* name;
    int vk;
    bool shift, ctrl;
    const char* want_text;
    const char* want_clipboard;
  };
  // Each case starts from "ab\r\ncd" with "b\r\nc" selected and "XY\r\nZ"
  // on the clipboard.
  const Case cases[] = {
      {"ctrl+x cuts", 'X', false, true, "ad", "b\r\nc"},
      {"ctrl+c copies", 'C', false, true, "ab\r\ncd", "b\r\nc"},
      {"ctrl+insert copies", VK_INSERT, false, true, "ab\r\ncd", "b\r\nc"},
      {"ctrl+v pastes the line breaks too", 'V', false, true, "aXY\r\nZd", "XY\r\nZ"},
      {"shift+insert pastes", VK_INSERT, true, false, "aXY\r\nZd", "XY\r\nZ"},
      {"x alone is no cut", 'X', false, false, "ab\r\ncd", "XY\r\nZ"},
      {"shift+delete is the program's, not the field's", VK_DELETE, true, false, "ab\r\ncd", "XY\r\nZ"},
  };
  for (const Case& c : cases) {
    WindowId e = edit(kMulti, "ab\r\ncd");
    put_on_clipboard("XY\r\nZ");
    // The line break takes positions 2 and 3, so 1 to 5 covers "b", the break and "c", and leaves
    // "a" and "d" on either side.
    select(e, 1, 5);
    // key sends no character, so the case of X without Ctrl tests the key message alone and no "x"
    // is typed.
    key(c.vk, c.shift, c.ctrl);
    EXPECT_EQ(pctl_get_text(e), c.want_text) << c.name;
    EXPECT_EQ(clipboard_text(), c.want_clipboard) << c.name;
    // Replacing a selection by a paste is one change and gives one notice, not one for the
    // deletion and another for the insertion. Cases that leave the text alone must give none.
    EXPECT_EQ(count(e, PCTL_EN_CHANGE), std::string(c.want_text) == "ab\r\ncd" ? 0u : 1u) << c.name;
    pwin_destroy(e);
  }
}

TEST_F(PeditTest, UndoTakesBackTheLastChangeAndUndoingItRedoes) {
  struct Case {
    const char* name;
    // A plain function pointer takes lambdas without captures, which can call type and key because
    // those are static. Both act on the field with the focus, the one edit has just made.
    void (*change)(WindowId e);
    const char* changed;
  };
  // Each case starts from "hello world" with "world" selected.
  const Case cases[] = {
      {"a typed run is one step", [](WindowId) { type("there"); }, "hello there"},
      {"a backspace", [](WindowId) { type("\b"); }, "hello "},
      {"delete", [](WindowId) { key(VK_DELETE); }, "hello "},
      {"a cut", [](WindowId e) { pwin_send(e, MSG_CUT, 0, 0); }, "hello "},
      {"a paste", [](WindowId e) { pwin_send(e, MSG_PASTE, 0, 0); }, "hello pasted"},
      {"clear", [](WindowId e) { pwin_send(e, MSG_CLEAR, 0, 0); }, "hello "},
      {"an undoable replacement", [](WindowId e) { pwin_send(e, PCTL_EM_REPLACESEL, 1, pctl_text_param("you")); },
       "hello you"},
  };
  for (const Case& c : cases) {
    WindowId e = edit(kMulti, "hello world");
    put_on_clipboard("pasted");
    EXPECT_EQ(pwin_send(e, PCTL_EM_CANUNDO, 0, 0), 0) << c.name << ": a text set leaves nothing to undo";
    select(e, 6, 11);
    c.change(e);
    EXPECT_EQ(pctl_get_text(e), c.changed) << c.name;
    EXPECT_EQ(pwin_send(e, PCTL_EM_CANUNDO, 0, 0), 1) << c.name;
    // Drops the notice of the change itself, so the count at the end covers the three undos.
    pctlcase::heard().clear();
    key('Z', false, true);
    EXPECT_EQ(pctl_get_text(e), "hello world") << c.name << ": undone";
    // The undo gives back the selection that stood before the change, not a caret behind the
    // restored word.
    EXPECT_EQ(selection(e), std::make_pair(6, 11)) << c.name << ": the selection as it was";
    // The undo step holds one change and is swapped, not consumed: the first undo restores
    // "world", the second brings the change back, and the third, sent as MSG_UNDO, restores
    // "world" again.
    EXPECT_EQ(pwin_send(e, PCTL_EM_UNDO, 0, 0), 1) << c.name;
    EXPECT_EQ(pctl_get_text(e), c.changed) << c.name << ": the undo undone";
    EXPECT_EQ(pwin_send(e, MSG_UNDO, 0, 0), 1) << c.name;
    EXPECT_EQ(pctl_get_text(e), "hello world") << c.name << ": and again";
    EXPECT_EQ(count(e, PCTL_EN_CHANGE), 3u) << c.name << ": one change an undo";
    pwin_destroy(e);
  }

  WindowId e = edit(kMulti, "abc");
  select(e, 3, 3);
  type("d");
  key(VK_LEFT);
  type("e");
  key('Z', false, true);
  // The text was "abced" before the undo. Without the Left key between them, "d" and "e" would be
  // one run and the undo would take both, leaving "abc".
  EXPECT_EQ(pctl_get_text(e), "abcd") << "a caret move ends the typed run";
  pwin_send(e, PCTL_EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_EQ(pwin_send(e, PCTL_EM_CANUNDO, 0, 0), 0);
  EXPECT_EQ(pwin_send(e, PCTL_EM_UNDO, 0, 0), 0);
  EXPECT_EQ(pctl_get_text(e), "abcd");
  type("f");
  EXPECT_EQ(pwin_send(e, PCTL_EM_CANUNDO, 0, 0), 1);
  // A zero first parameter makes the replacement impossible to undo, and it also drops the step
  // for the typed "f", which no longer fits the text.
  pwin_send(e, PCTL_EM_REPLACESEL, 0, pctl_text_param("!"));
  EXPECT_EQ(pwin_send(e, PCTL_EM_CANUNDO, 0, 0), 0) << "a replacement not to be undone";
}

TEST_F(PeditTest, TheLimitCutsTypingAndPastingInAMultiLineField) {
  WindowId e = edit(PCTL_ES_MULTILINE, "");
  // The limit counts a line break as two, so "ab", the break and "cd" fill it exactly: 2 + 2 + 2 =
  // 6.
  pwin_send(e, PCTL_EM_LIMITTEXT, 6, 0);
  type("ab\rcdef");
  EXPECT_EQ(pctl_get_text(e), "ab\r\ncd");
  EXPECT_EQ(count(e, PCTL_EN_MAXTEXT), 2u) << "e and f";
  EXPECT_EQ(count(e, PCTL_EN_CHANGE), 5u) << "a, b, the line break, c and d";

  struct Case {
    const char* name;
    int32_t start, end;
    const char* clip;
    const char* want;
    bool maxed;
  };
  // The selected text makes room first. With 0 to 2 selected, 4 of the 6 are kept and 2 are free,
  // so "1234" is cut to "12". The same room would cut "1\r\n2" to "1\r"; half a break is not left
  // behind, so just "1" goes in.
  const Case cases[] = {
      {"a paste that fits", 4, 6, "xy", "ab\r\nxy", false},
      {"a paste cut at the limit", 0, 2, "1234", "12\r\ncd", true},
      {"a line break is not cut in half", 0, 2, "1\r\n2", "1\r\ncd", true},
  };
  for (const Case& c : cases) {
    // The limit set at the start still holds after the text is set anew, which is why one field
    // can serve all the cases.
    pctl_set_text(e, "ab\r\ncd");
    pctlcase::heard().clear();
    put_on_clipboard(c.clip);
    select(e, c.start, c.end);
    key('V', false, true);
    EXPECT_EQ(pctl_get_text(e), c.want) << c.name;
    EXPECT_EQ(count(e, PCTL_EN_MAXTEXT), c.maxed ? 1u : 0u) << c.name;
  }
}

TEST_F(PeditTest, AReadOnlyFieldRefusesEachChangeButSelectsAndCopies) {
  struct Case {
    const char* name;
    void (*change)(WindowId e);
  };
  const Case cases[] = {
      {"typing", [](WindowId) { type("x"); }},
      {"enter", [](WindowId) { type("\r"); }},
      {"backspace", [](WindowId) { type("\b"); }},
      {"delete", [](WindowId) { key(VK_DELETE); }},
      {"ctrl+x", [](WindowId) { key('X', false, true); }},
      {"ctrl+v", [](WindowId) { key('V', false, true); }},
      {"shift+insert", [](WindowId) { key(VK_INSERT, true); }},
      {"cut", [](WindowId e) { pwin_send(e, MSG_CUT, 0, 0); }},
      {"paste", [](WindowId e) { pwin_send(e, MSG_PASTE, 0, 0); }},
      {"clear", [](WindowId e) { pwin_send(e, MSG_CLEAR, 0, 0); }},
      {"undo", [](WindowId e) { pwin_send(e, PCTL_EM_UNDO, 0, 0); }},
      {"ctrl+z", [](WindowId) { key('Z', false, true); }},
  };
  // Runs each attempt against both ways of becoming read-only: by the style at creation, and by a
  // message to a field that was writable until then.
  for (bool by_message : {false, true}) {
    for (const Case& c : cases) {
      WindowId e = edit(by_message ? kMulti : kMulti | PCTL_ES_READONLY, "fixed\r\ntext");
      select(e, 0, 3);
      // With the style set the typing is refused and the text stays "fixed\r\ntext". In the other
      // round it gives "abed\r\ntext" and a real undo step, so undo and Ctrl+Z are refused
      // although there is something to take back.
      type("ab");  // something to undo, made before the field is read-only
      select(e, 0, 3);
      if (by_message) {
        EXPECT_EQ(pwin_send(e, PCTL_EM_SETREADONLY, 1, 0), 1);
      }
      put_on_clipboard("clip");
      pctlcase::heard().clear();
      // Read after the preparation, because the two rounds reach this point with different texts.
      const std::string before = pctl_get_text(e);
      c.change(e);
      EXPECT_EQ(pctl_get_text(e), before) << c.name << (by_message ? " (EM_SETREADONLY)" : "");
      EXPECT_TRUE(notices(e).empty()) << c.name;
      pwin_destroy(e);
    }
  }
  WindowId e = edit(kMulti | PCTL_ES_READONLY, "fixed\r\ntext");
  key(VK_DOWN, true);
  // Down from the start keeps column 0, and the second line starts at 5 + 2 = 7, so the selection
  // takes in the whole first line and its break.
  EXPECT_EQ(selection(e), std::make_pair(0, 7)) << "the selection still moves";
  key('C', false, true);
  EXPECT_EQ(clipboard_text(), "fixed\r\n") << "and copies";
  // Column 0 lies in the margin left of the text, so the probe meets the background and never a
  // character or the selection.
  EXPECT_EQ(pixel(e, 0, 30), ppal_get_sys_color(PCTL_COLOR_FACE)) << "on the face colour";
  pwin_send(e, PCTL_EM_SETREADONLY, 0, 0);
  EXPECT_EQ(pixel(e, 0, 30), ppal_get_sys_color(PCTL_COLOR_WINDOW)) << "writable again";
  type("x");
  // The selection of 0 to 7 is still there, so the typed character replaces the first line
  // together with its break.
  EXPECT_EQ(pctl_get_text(e), "xtext");
}

TEST_F(PeditTest, LineQueriesOnWrappedTextAndOnLineBreaks) {
  // 50 pixels of room: 10 characters a line. The wrapped text's lines:
  // "aaa bbb " (0-8), "ccc " (8-12), "dddddddddd" (12-22, a word too long
  // for a line is broken), "dddd e" (22-28). The other's: "ab" (0-2), ""
  // (4-4), "cd" (6-8), "" (10-10).
  const char* wrapped = "aaa bbb ccc dddddddddddddd e";
  const char* broken = "ab\r\n\r\ncd\r\n";
  struct Case {
    const char* name;
    const char* text;
    uint32_t message;
    int32_t wparam;
    int32_t want;
    const char* want_line;  // EM_GETLINE's text
  };
  // The number passed means different things. EM_LINEINDEX and EM_GETLINE take a line, while
  // EM_LINELENGTH and EM_LINEFROMCHAR take a character position: 9 lies in "ccc " (8-12), so its
  // length is 4.
  const Case cases[] = {
      {"wrapped: lines", wrapped, PCTL_EM_GETLINECOUNT, 0, 4, nullptr},
      {"wrapped: line 1 starts", wrapped, PCTL_EM_LINEINDEX, 1, 8, nullptr},
      {"wrapped: line 2 starts", wrapped, PCTL_EM_LINEINDEX, 2, 12, nullptr},
      {"wrapped: line 3 starts", wrapped, PCTL_EM_LINEINDEX, 3, 22, nullptr},
      {"wrapped: no line 4", wrapped, PCTL_EM_LINEINDEX, 4, -1, nullptr},
      {"wrapped: the caret's line starts", wrapped, PCTL_EM_LINEINDEX, -1, 8, nullptr},
      {"wrapped: the length of a line with its space", wrapped, PCTL_EM_LINELENGTH, 9, 4, nullptr},
      {"wrapped: of the broken word's line", wrapped, PCTL_EM_LINELENGTH, 12, 10, nullptr},
      {"wrapped: of the last", wrapped, PCTL_EM_LINELENGTH, 28, 6, nullptr},
      {"wrapped: the space before a wrap", wrapped, PCTL_EM_LINEFROMCHAR, 7, 0, nullptr},
      {"wrapped: the first of a line", wrapped, PCTL_EM_LINEFROMCHAR, 8, 1, nullptr},
      {"wrapped: past the end", wrapped, PCTL_EM_LINEFROMCHAR, 100, 3, nullptr},
      {"wrapped: the caret's", wrapped, PCTL_EM_LINEFROMCHAR, -1, 1, nullptr},
      {"wrapped: line 1", wrapped, PCTL_EM_GETLINE, 1, 4, "ccc "},
      {"wrapped: line 2", wrapped, PCTL_EM_GETLINE, 2, 10, "dddddddddd"},
      {"breaks: lines", broken, PCTL_EM_GETLINECOUNT, 0, 4, nullptr},
      {"breaks: the empty line starts", broken, PCTL_EM_LINEINDEX, 1, 4, nullptr},
      {"breaks: the last, after the final break", broken, PCTL_EM_LINEINDEX, 3, 10, nullptr},
      {"breaks: the empty line is empty", broken, PCTL_EM_LINELENGTH, 4, 0, nullptr},
      {"breaks: a line's length leaves out its break", broken, PCTL_EM_LINELENGTH, 6, 2, nullptr},
      {"breaks: a line break belongs to the line it ends", broken, PCTL_EM_LINEFROMCHAR, 3, 0, nullptr},
      {"breaks: the last line", broken, PCTL_EM_LINEFROMCHAR, 10, 3, nullptr},
      {"breaks: line 2", broken, PCTL_EM_GETLINE, 2, 2, "cd"},
      {"breaks: the empty line", broken, PCTL_EM_GETLINE, 1, 0, ""},
      {"breaks: no such line", broken, PCTL_EM_GETLINE, 9, 0, ""},
  };
  for (const Case& c : cases) {
    WindowId e = edit(PCTL_ES_MULTILINE, c.text, 52, 100);
    select(e, 9, 9);
    // The marker shows that EM_GETLINE really writes an empty text for an empty or unknown line,
    // rather than leaving the string as it was.
    std::string line = "unset";
    const int32_t lparam = c.message == PCTL_EM_GETLINE ? pctl_text_out_param(&line) : 0;
    EXPECT_EQ(pwin_send(e, c.message, static_cast<uint32_t>(c.wparam), lparam), c.want) << c.name;
    if (c.want_line) {
      EXPECT_EQ(line, c.want_line) << c.name;
    }
    pctl_release_param(lparam);
    pwin_destroy(e);
  }

  WindowId e = edit(PCTL_ES_MULTILINE, wrapped, 52, 100);
  select(e, 6, 10);
  EXPECT_EQ(pwin_send(e, PCTL_EM_LINELENGTH, static_cast<uint32_t>(-1), 0), 6 + 2)
      << "-1: what is not selected on the selection's lines";
  PRect rect{};
  int32_t param = pctl_rect_param(&rect);
  pwin_send(e, PCTL_EM_GETRECT, 0, param);
  pctl_release_param(param);
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.right, 51) << "the text's room";
  // A single-line field has one line, whatever its text.
  WindowId single = edit(PCTL_ES_AUTOHSCROLL, "one two", 52, 20);
  EXPECT_EQ(pwin_send(single, PCTL_EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_EQ(pwin_send(single, PCTL_EM_LINELENGTH, 3, 0), 7);
}

TEST_F(PeditTest, TheViewFollowsTheCaretAndTheScrollBarMovesTheView) {
  // Ten lines, three in view.
  const char* text = "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9";
  WindowId e = edit(PCTL_ES_MULTILINE | PCTL_WS_VSCROLL, text);
  const std::vector<WindowId> children = pwin_children(e);
  ASSERT_EQ(children.size(), 1u);
  const WindowId bar = children[0];
  EXPECT_EQ(pwin_get_class(bar), "SCROLLBAR");
  EXPECT_EQ(pwin_get_style(bar) & PCTL_SBS_VERT, PCTL_SBS_VERT);
  PRect bar_rect{};
  // The rectangle is in the field's own client coordinates, so its right and bottom edges equal
  // the field's width and height.
  pwin_get_rect(bar, &bar_rect);
  EXPECT_EQ(bar_rect.right, 202) << "along the right side";
  EXPECT_EQ(bar_rect.bottom, kPeditThreeLines);

  struct Case {
    const char* name;
    void (*act)(WindowId e);
    int32_t want_first;
  };
  const Case cases[] = {
      {"down to the fourth line scrolls one", [](WindowId) { for (int i = 0; i < 3; ++i) key(VK_DOWN); }, 1},
      {"ctrl+end shows the last lines", [](WindowId) { key(VK_END, false, true); }, 7},
      {"up inside the view does not scroll", [](WindowId) { key(VK_UP); }, 7},
      {"ctrl+home", [](WindowId) { key(VK_HOME, false, true); }, 0},
      {"page down", [](WindowId) { key(VK_NEXT); }, 3},
      {"EM_LINESCROLL leaves the caret", [](WindowId field) { pwin_send(field, PCTL_EM_LINESCROLL, 0, 4); }, 7},
      {"EM_LINESCROLL stops at the last page", [](WindowId field) { pwin_send(field, PCTL_EM_LINESCROLL, 0, 9); }, 7},
      {"EM_SCROLLCARET brings the caret back", [](WindowId field) { pwin_send(field, PCTL_EM_SCROLLCARET, 0, 0); }, 3},
      {"EM_SETSEL and EM_SCROLLCARET",
       [](WindowId field) {
         pwin_send(field, PCTL_EM_SETSEL, 32, 32);
         pwin_send(field, PCTL_EM_SCROLLCARET, 0, 0);
       },
       6},
      {"typing lines", [](WindowId) { type("\rx\ry"); }, 8},
  };
  for (const Case& c : cases) {
    c.act(e);
    EXPECT_EQ(first_line(e), c.want_first) << c.name;
  }
  EXPECT_EQ(pcaret_state().rect.top, 1 + 2 * kPeditCell) << "the caret on the view's third line";

  // The bar's codes, as the bar sends them to the field.
  struct Code {
    uint32_t code;
    int32_t position;
    int32_t want_first;
  };
  // A page is three lines, the lines in view. There are twelve lines by now, so the last possible
  // first line is 12 - 3 = 9, where the final line-down finds nothing left to scroll.
  const Code codes[] = {
      {PCTL_SB_TOP, 0, 0},           {PCTL_SB_LINEDOWN, 0, 1}, {PCTL_SB_PAGEDOWN, 0, 4},
      {PCTL_SB_LINEUP, 0, 3},        {PCTL_SB_PAGEUP, 0, 0},   {PCTL_SB_THUMBTRACK, 5, 5},
      {PCTL_SB_THUMBPOSITION, 6, 6}, {PCTL_SB_BOTTOM, 0, 9},   {PCTL_SB_LINEDOWN, 0, 9},
  };
  pctlcase::heard().clear();
  size_t scrolls = 0;
  for (const Code& c : codes) {
    const int32_t before = first_line(e);
    // The code travels in the low 16 bits and the thumb's position in the high 16; the last
    // parameter names the bar that sends it.
    pwin_send(e, MSG_VSCROLL, c.code | static_cast<uint32_t>(c.position) << 16, static_cast<int32_t>(bar));
    EXPECT_EQ(first_line(e), c.want_first) << "code " << c.code;
    // Of the nine codes eight move the view. The last one does not, and must give the parent no
    // notice.
    if (first_line(e) != before) ++scrolls;
    PCtlScrollInfo info{PCTL_SIF_ALL, 0, 0, 0, 0, 0};
    int32_t param = pctl_scroll_info_param(&info);
    pwin_send(bar, PCTL_SBM_GETSCROLLINFO, 0, param);
    pctl_release_param(param);
    EXPECT_EQ(info.pos, c.want_first) << "code " << c.code << ": the bar follows";
    // The range counts from 0, so its maximum is the number of the last line and not the number of
    // lines.
    EXPECT_EQ(info.max, 11) << "twelve lines";
    EXPECT_EQ(info.page, 3u);
  }
  EXPECT_EQ(count(e, PCTL_EN_VSCROLL), scrolls) << "the parent hears each scroll";
  // The typing left the caret at 32 + 6 = 38: two breaks of two characters each, "x" and "y".
  EXPECT_EQ(selection(e), std::make_pair(38, 38)) << "the bar moves the view, not the caret";
}

TEST_F(PeditTest, EnterBreaksTheLineInAMultiLineFieldAndItKeepsEnterFromTheDialog) {
  WindowId multi = edit(PCTL_ES_MULTILINE, "ab");
  select(multi, 1, 1);
  type("\r");
  EXPECT_EQ(pctl_get_text(multi), "a\r\nb");
  // The break goes in at 1 and is two characters long, so the caret stands behind it at 3.
  EXPECT_EQ(selection(multi), std::make_pair(3, 3));
  type("\b");
  EXPECT_EQ(pctl_get_text(multi), "ab") << "backspace takes the whole line break";

  WindowId single = edit(PCTL_ES_AUTOHSCROLL, "ab", 202, 20);
  type("\r");
  EXPECT_EQ(pctl_get_text(single), "ab");

  struct Case {
    const char* name;
    bool multi;
    uint32_t message;
    uint32_t vk;
    uint32_t want;
  };
  constexpr uint32_t kBase = PCTL_DLGC_WANTCHARS | PCTL_DLGC_HASSETSEL | PCTL_DLGC_WANTARROWS;
  const Case cases[] = {
      {"multi-line, Enter", true, MSG_KEYDOWN, VK_RETURN, kBase | PCTL_DLGC_WANTALLKEYS},
      {"multi-line, Escape", true, MSG_KEYDOWN, VK_ESCAPE, kBase},
      {"multi-line, Tab", true, MSG_KEYDOWN, VK_TAB, kBase},
      {"single-line, Enter", false, MSG_KEYDOWN, VK_RETURN, kBase},
  };
  for (const Case& c : cases) {
    // The question carries the message that the dialog is about to handle. A multi-line field
    // claims all keys just when that message is Enter, so Enter breaks a line instead of pressing
    // the default button, while Escape and Tab stay with the dialog.
    PMessage asked{c.multi ? multi : single, c.message, c.vk, 0};
    int32_t param = pctl_message_param(&asked);
    EXPECT_EQ(static_cast<uint32_t>(pwin_send(c.multi ? multi : single, MSG_GETDLGCODE, 0, param)), c.want) << c.name;
    pctl_release_param(param);
  }
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(multi, MSG_GETDLGCODE, 0, 0)), kBase) << "asked about no key";
}

TEST_F(PeditTest, ADisabledFieldGetsNoInput) {
  WindowId e = edit(kMulti, "abc");
  select(e, 1, 1);
  // The field has its focus, text and caret before it is disabled, so what follows tests the
  // refusal of input and not a lack of focus.
  pwin_enable(e, false);
  put_on_clipboard("clip");
  type("x\r\b");
  key(VK_DELETE);
  key(VK_RIGHT);
  key('V', false, true);
  click(e, pedit_x(3), pedit_y(0));
  double_click(e, pedit_x(0), pedit_y(0));
  EXPECT_EQ(pctl_get_text(e), "abc");
  EXPECT_EQ(selection(e), std::make_pair(1, 1));
  EXPECT_EQ(count(e, PCTL_EN_CHANGE), 0u);
  EXPECT_EQ(count(e, PCTL_EN_SETFOCUS), 0u) << "a click does not focus it";
  EXPECT_EQ(pixel(e, 0, 30), ppal_get_sys_color(PCTL_COLOR_FACE)) << "drawn on the face colour";
  // The probe is the left column and middle row of "a", a pixel that the test face inks.
  EXPECT_EQ(pixel(e, pedit_x(0), pedit_y(0)), ppal_get_sys_color(PCTL_COLOR_GRAY_TEXT)) << "in grey";
}

TEST_F(PeditTest, CaseStylesAndPasswordFields) {
  struct Case {
    const char* name;
    uint32_t style;
    const char* typed;
    const char* want;
  };
  // The pair \xe9 and \xc9 is a small and a capital accented E, so the case styles must change
  // letters beyond ASCII too, while the digit stays as it is.
  const Case cases[] = {
      {"upper case", PCTL_ES_AUTOHSCROLL | PCTL_ES_UPPERCASE, "Ab\xe9z1", "AB\xc9Z1"},
      {"lower case", PCTL_ES_AUTOHSCROLL | PCTL_ES_LOWERCASE, "Ab\xc9Z1", "ab\xe9z1"},
      {"neither", PCTL_ES_AUTOHSCROLL, "Ab", "Ab"},
  };
  for (const Case& c : cases) {
    WindowId e = edit(c.style, "", 202, 20);
    type(c.typed);
    EXPECT_EQ(pctl_get_text(e), c.want) << c.name;
    pwin_destroy(e);
  }
  WindowId secret = edit(PCTL_ES_AUTOHSCROLL | PCTL_ES_PASSWORD, "", 202, 20);
  type("pw");
  put_on_clipboard("kept");
  // Selects the whole password, so copy and cut have something they could take. The text put on
  // the clipboard before must still be there afterwards.
  select(secret, 0, -1);
  key('C', false, true);
  key('X', false, true);
  EXPECT_EQ(clipboard_text(), "kept") << "a password is not given away";
  EXPECT_EQ(pctl_get_text(secret), "pw");
}

TEST_F(PeditTest, ASelectionOverLinesIsDrawnHighlighted) {
  const char* text = "l0 wrapped words\r\nl1\r\nl2\r\nl3\r\nl4";
  WindowId e = edit(PCTL_ES_MULTILINE | PCTL_WS_VSCROLL | PCTL_ES_NOHIDESEL, text, 82, 62);
  // 82 less 16 for the bar and 2 margins: 64 pixels, 12 characters a line:
  // "l0 wrapped " (0-11), "words" (11-16), "l1" (18-20), ... Five lines show.
  select(e, 4, 19);
  const ColorRef highlight = ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT);
  const ColorRef highlight_text = ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT_TEXT);
  const ColorRef ink = ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT);
  const ColorRef paper = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  struct Case {
    const char* name;
    int32_t column, row;
    // A character's box is 4 columns wide in a cell of 5, so an offset of 4 meets the gap, which
    // shows the background: highlight where the character is selected, paper where it is not.
    int32_t dx;  // 0: inside the character's box, 4: the column after it
    ColorRef want;
  };
  // The selection 4 to 19 ends one character into the third line, which starts at 18. The caret
  // stands there, on the left column of the "1", so that probe goes one pixel further right. Past
  // the end of "words" the paper shows, as the highlight covers characters and not the rest of the
  // row.
  const Case cases[] = {
      {"w, before the selection", 3, 0, 0, ink},
      {"after w, before it", 3, 0, 4, paper},
      {"r, selected", 4, 0, 0, highlight_text},
      {"after r, selected", 4, 0, 4, highlight},
      {"the whole second line", 0, 1, 0, highlight_text},
      {"past the second line's end", 6, 1, 0, paper},
      {"l of the third line, selected", 0, 2, 0, highlight_text},
      {"its 1, not (right of the caret)", 1, 2, 1, ink},
      {"the fourth line, not", 0, 3, 0, ink},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel(e, pedit_x(c.column) + c.dx, pedit_y(c.row)), c.want) << c.name;
  }
  // The selection must stay highlighted after the field loses the focus, which the style given at
  // creation asks for.
  pwin_set_focus(0);
  EXPECT_EQ(pixel(e, pedit_x(4), pedit_y(0)), highlight_text) << "kept without the focus (ES_NOHIDESEL)";

  shellwin::save_png(e, "korvana_pedit_lines.png");
}

}  // namespace

namespace {

// The lines of a field as its queries give them: each line's start.
std::vector<int32_t> pedit_line_starts(WindowId e) {
  // For the wrapped text of the query test this gives 0, 8, 12 and 22, so comparing two such lists
  // compares where every line begins.
  std::vector<int32_t> starts;
  const int32_t count = pwin_send(e, PCTL_EM_GETLINECOUNT, 0, 0);
  for (int32_t n = 0; n < count; ++n) starts.push_back(pwin_send(e, PCTL_EM_LINEINDEX, static_cast<uint32_t>(n), 0));
  return starts;
}

// Replaces the characters from start up to end and leaves nothing to undo. Equal positions insert,
// and an empty text deletes. It works by messages, so the field need not have the focus, and the
// caret ends behind the new text.
void pedit_replace(WindowId e, int32_t start, int32_t end, const char* text) {
  pwin_send(e, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  const int32_t param = pctl_text_param(text);
  pwin_send(e, PCTL_EM_REPLACESEL, 0, param);
  pctl_release_param(param);
}

}  // namespace

// A change at the end or at the start of a field's text keeps the lines it
// cannot touch: the lines are those of the same text laid out afresh.
TEST_F(PeditTest, ChangesAtTheEndsGiveTheLinesOfAFreshLayout) {
  // 10 characters a line; wrapped lines, a word too long for a line and
  // line breaks, some of them split between two changes.
  struct Step {
    const char* name;
    bool at_end;    // else the text's start up to cut goes
    const char* text;
    int32_t cut;
  };
  // The steps build on one another's text. "gg\r" and "\nhh" bring the two halves of a break in
  // separate changes, so a line end that was laid out with the first half has to be worked out
  // again with the second.
  const Step steps[] = {
      {"a line that wraps", true, "aaa bbb ccc", 0},
      {"more on the wrapped line", true, " dd eeeeeeeeeeeeee", 0},
      {"a break", true, "\r\nff\r\n", 0},
      {"half a break", true, "gg\r", 0},
      {"the rest of it", true, "\nhh ii jj kk", 0},
      {"the start up to a break", false, "", 0},
      {"the start within a line", false, "", 3},
      {"text after a cut", true, "\r\nll", 0},
  };
  WindowId e = edit(PCTL_ES_MULTILINE, "", 52, 100);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int32_t length = static_cast<int32_t>(pctl_get_text(e).size());
    if (s.at_end) {
      pedit_replace(e, length, length, s.text);
    } else {
      const std::string text = pctl_get_text(e);
      const size_t brk = text.find("\r\n");
      // A cut of 0 means up to and including the first line break, hence the 2. The step with 3
      // finds "ff\r\n" at the start and takes "ff\r", so the text then begins with the other half
      // of the break.
      const int32_t cut = s.cut ? s.cut : static_cast<int32_t>(brk + 2);
      pedit_replace(e, 0, cut, "");
    }
    // The second field has the same style and width, so it wraps at the same 10 characters. It
    // takes the focus while it exists, which does not disturb the changes sent to the first field
    // by message.
    WindowId fresh = edit(PCTL_ES_MULTILINE, pctl_get_text(e).c_str(), 52, 100);
    EXPECT_EQ(pedit_line_starts(e), pedit_line_starts(fresh));
    pwin_destroy(fresh);
  }
}

// While MSG_SETREDRAW holds its drawing, a field takes changes without
// drawing itself or telling its scroll bar; lifting the hold does both.
TEST_F(PeditTest, AHeldFieldDrawsAndTellsItsBarOnlyWhenTheHoldIsLifted) {
  WindowId e = edit(PCTL_ES_MULTILINE | PCTL_WS_VSCROLL, "l0\r\nl1");
  const WindowId bar = pwin_children(e).at(0);
  // Asks the bar itself rather than the field, so it shows what the bar has been told. The value
  // is the last line's number: 1 for two lines, 3 for four.
  auto bar_max = [bar] {
    PCtlScrollInfo info{PCTL_SIF_ALL, 0, 0, 0, 0, 0};
    const int32_t param = pctl_scroll_info_param(&info);
    pwin_send(bar, PCTL_SBM_GETSCROLLINFO, 0, param);
    pctl_release_param(param);
    return info.max;
  };
  const ColorRef ink = ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT);
  const ColorRef paper = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  ASSERT_EQ(bar_max(), 1);
  pwin_send(e, MSG_SETREDRAW, 0, 0);
  pedit_replace(e, 6, 6, "\r\nl2\r\nl3");
  pwin_pump();
  EXPECT_EQ(pctl_get_text(e), "l0\r\nl1\r\nl2\r\nl3") << "the text changes at once";
  EXPECT_EQ(first_line(e), 1) << "and the view follows the caret";
  EXPECT_EQ(bar_max(), 1) << "the bar is not told yet";
  // The third row was empty with two lines, so paper here means that the old picture still stands
  // although the view has already moved.
  EXPECT_EQ(pixel(e, pedit_x(0), pedit_y(2)), paper) << "nor is the field drawn";
  pwin_send(e, MSG_SETREDRAW, 1, 0);
  EXPECT_EQ(bar_max(), 3);
  EXPECT_EQ(pixel(e, pedit_x(0), pedit_y(2)), ink) << "l3 on the view's third line";
}

namespace {

// Every pixel of the window's client area, row by row.
std::vector<ColorRef> pedit_client_pixels(WindowId w) {
  PRect client{};
  pwin_get_client_rect(w, &client);
  std::vector<ColorRef> pixels;
  for (int32_t y = client.top; y < client.bottom; ++y) {
    for (int32_t x = client.left; x < client.right; ++x) pixels.push_back(shellwin::pixel(w, x, y));
  }
  return pixels;
}

// The break comes before each line and not after it, so the result can be appended to a text
// without a final break: from 1, a count of 2 gives "\r\nline 1\r\nline 2".
std::string pedit_numbered_lines(int32_t from, int32_t count) {
  std::string text;
  for (int32_t n = from; n < from + count; ++n) text += "\r\nline " + std::to_string(n);
  return text;
}

}  // namespace

// A field draws only the rows that changed, after moving those that only
// moved: whatever the change, the field and its bar then look exactly as
// when drawn whole.
TEST_F(PeditTest, DrawingOnlyWhatChangedLooksTheSameAsDrawingItAll) {
  // The height holds two margins, five rows of 12 and 3 pixels more, so the strip below the last
  // full row is compared as well.
  WindowId e = edit(PCTL_ES_MULTILINE | PCTL_WS_VSCROLL | PCTL_ES_NOHIDESEL, "line 0", 82, 65);
  const WindowId bar = pwin_children(e).at(0);
  // The number of the next line to add, carried on through all the steps, so added lines continue
  // the count instead of starting over.
  int32_t next = 1;
  auto length = [e] { return static_cast<int32_t>(pctl_get_text(e).size()); };
  // A log's catch-up: lose lines at the start, add some at the end, with
  // the drawing held in between.
  auto catch_up = [&](int32_t lose, int32_t add) {
    // Both replacements happen while drawing is held, so lifting the hold has to draw the two of
    // them together from the state that was last on the screen.
    pwin_send(e, MSG_SETREDRAW, 0, 0);
    const std::string text = pctl_get_text(e);
    size_t cut = 0;
    // Each turn finds the next break and steps over its two characters, so cut ends at the start
    // of the first line to keep. The text must hold at least lose breaks.
    for (int32_t n = 0; n < lose; ++n) cut = text.find("\r\n", cut) + 2;
    if (cut) pedit_replace(e, 0, static_cast<int32_t>(cut), "");
    // The length is asked again after the cut, since the one from before would lie past the end of
    // the shortened text.
    pedit_replace(e, length(), length(), pedit_numbered_lines(next, add).c_str());
    next += add;
    pwin_send(e, MSG_SETREDRAW, 1, 0);
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"one line added", [&] { pedit_replace(e, length(), length(), pedit_numbered_lines(next++, 1).c_str()); }},
      {"a page of lines added", [&] { pedit_replace(e, length(), length(), pedit_numbered_lines((next += 8) - 8, 8).c_str()); }},
      {"a catch-up moving by two", [&] { catch_up(3, 2); }},
      {"a catch-up moving by more than a page", [&] { catch_up(1, 9); }},
      {"lines lost at the start only", [&] { catch_up(2, 0); }},
      {"scrolled up a line", [&] { pwin_send(e, PCTL_EM_LINESCROLL, 0, -1); }},
      {"scrolled up three more", [&] { pwin_send(e, PCTL_EM_LINESCROLL, 0, -3); }},
      {"scrolled down two", [&] { pwin_send(e, PCTL_EM_LINESCROLL, 0, 2); }},
      {"a selection over rows", [&] { select(e, 10, 30); }},
      {"the selection moved", [&] { select(e, 12, 14); }},
      {"the caret to the end", [&] { select(e, length(), length()); }},
      {"a line changed in the middle", [&] { pedit_replace(e, 9, 10, "X"); }},
      {"the text set anew", [&] { pctl_set_text(e, "a\r\nb\r\nc"); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    pwin_pump();
    // Both pictures are taken before anything is invalidated, so they hold what the partial
    // drawing left behind.
    const std::vector<ColorRef> drawn = pedit_client_pixels(e);
    const std::vector<ColorRef> bar_drawn = pedit_client_pixels(bar);
    // A null rectangle with erasing repaints the whole client area. The bar is a window of its own
    // and needs the same done separately, or its second picture would prove nothing.
    ppaint_invalidate_rect(e, nullptr, true);
    ppaint_update_window(e);
    ppaint_invalidate_rect(bar, nullptr, true);
    ppaint_update_window(bar);
    EXPECT_EQ(drawn, pedit_client_pixels(e));
    EXPECT_EQ(bar_drawn, pedit_client_pixels(bar));
  }
}
