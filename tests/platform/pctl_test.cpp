// The standard controls: typing, selecting, deleting and the clipboard in
// an edit field, its limit and modified flag; push buttons clicked by the
// mouse, by Space and by message; static text placed by its alignment; and
// a dialog of all three drawn for a person to look at.
#include "platform/pctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pcaret.h"
#include "platform/pclip.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pblt.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"

namespace {

constexpr const char* kPctlParentClass = "PctlTestParent";
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kWhite = 0xFFFFFF;
// Indexes for ppal_get_sys_color, not colours themselves: tests look the colour up when they
// compare, so they follow the palette the controls draw with.
constexpr int32_t kFaceColor = 15;
constexpr int32_t kHighlightColor = 13;
constexpr int32_t kHighlightTextColor = 14;
constexpr int32_t kGrayTextColor = 17;

// The raw parameters of one MSG_COMMAND. The low half of wparam is the control's id and the high
// half its notice code; lparam is the control's window id.
struct Command {
  uint32_t wparam;
  int32_t lparam;
};
// Global because the window procedure is a plain function that cannot reach the fixture. It grows
// until someone clears it, so a test that counts notices must clear it after its own preparations.
std::vector<Command> g_commands;

// Records the command and still passes it on, so the parent otherwise behaves as a window with
// default handling.
int32_t pctl_parent_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_COMMAND) g_commands.push_back({wparam, lparam});
  return pwin_default_proc(window, message, wparam, lparam);
}

// The test face at ppem 10: every character 5 pixels wide (a box of 4
// columns and an empty one), 10 rows of box above the baseline, a cell 12
// rows high.
constexpr int32_t kCharWidth = 5;
constexpr int32_t kCellHeight = 12;

class PctlTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pctl_register_classes();
    pclip_reset();
    g_commands.clear();
    // The class may still be registered from an earlier test, so it is registered, and its
    // background brush created, just when it is missing.
    if (!pwin_class_exists(kPctlParentClass)) {
      pwin_register_class(
          {kPctlParentClass, pctl_parent_proc, 0, 0, pbrush_create_solid(ppal_get_sys_color(kFaceColor)), 0});
    }
    PgdiFont description{};
    // A negative height asks for the size of the characters rather than of the whole cell: 10 here
    // gives a cell of 12 rows.
    description.height = -10;
    // Copying one byte less than the array holds keeps the last zero of the value-initialised
    // description as the terminator.
    std::strncpy(description.face, PTEXT_TEST_FACE, sizeof description.face - 1);
    font_ = ptext_create_font(description);
    parent_ = make(kPctlParentClass, {100, 100, 400, 300}, 0, PWIN_STYLE_POPUP);
    pwin_activate(parent_);
  }
  void TearDown() override {
    pcaret_destroy();
    WindowTest::TearDown();
    // The font goes after the base class's teardown because the controls were handed it by
    // MSG_SETFONT and may use it while they exist.
    pgdi_delete_object(font_);
    pclip_reset();
  }

  // A control in the parent, in the test face.
  WindowId control(const char* class_name, uint32_t style, PRect rect, int32_t id = 7, const char* text = "") {
    WindowId w = pwin_create({class_name, text, rect, parent_, id, style, true});
    pwin_send(w, MSG_SETFONT, font_, 0);
    // Lets pending messages run before the test goes on, so that later pixel reads and notice
    // counts do not pick up leftovers of the creation.
    pwin_pump();
    return w;
  }
  // The field is 20 rows high and starts with the caret at 0. Commands caused by setting the text
  // are forgotten, so a test's counts start from zero.
  WindowId edit(uint32_t style = PCTL_ES_AUTOHSCROLL, const char* text = "", int32_t width = 200) {
    WindowId w = control("edit", style, {10, 10, 10 + width, 30}, 7);
    pctl_set_text(w, text);
    g_commands.clear();
    return w;
  }

  // Queues the whole string as character messages and pumps once. The characters carry no window,
  // so the field must have the focus first. The cast keeps bytes above 0x7F positive: '\xe9' is
  // sent as 233, not as a negative number where char is signed.
  void type(const char* text) {
    for (const char* c = text; *c; ++c) pinput_char(static_cast<uint8_t>(*c));
    pwin_pump();
  }
  // The field reads Shift as it is when the key's message arrives.
  void key(int vk, bool shift = false) {
    if (shift) pinput_key(VK_SHIFT, true);
    pinput_key(vk, true);
    pwin_pump();
    pinput_key(vk, false);
    if (shift) pinput_key(VK_SHIFT, false);
    pwin_pump();
  }
  // Presses are kept apart in time, so that no two make a double click.
  void mouse(WindowId w, int32_t x, int32_t y, bool down) {
    if (down) pclock_advance(1000);
    // The input layer takes screen positions, so the client position is converted at each call.
    // Positions outside the control are allowed, which is how drags and releases beyond its edge
    // are tested.
    pinput_mouse_button(VK_LBUTTON, down, pwin_client_to_screen(w, {x, y}));
    pwin_pump();
  }
  void move(WindowId w, int32_t x, int32_t y) {
    pinput_mouse_move(pwin_client_to_screen(w, {x, y}));
    pwin_pump();
  }

  // The notices the parent heard from the control, in order.
  std::vector<uint32_t> notices(WindowId w) const {
    // Picks one control's commands by the window id in lparam, so notices from other controls in
    // the same parent do not mix in, and keeps the high half of wparam.
    std::vector<uint32_t> out;
    for (const Command& c : g_commands) {
      if (c.lparam == static_cast<int32_t>(w)) out.push_back(c.wparam >> 16);
    }
    return out;
  }
  size_t count(WindowId w, uint32_t notice) const {
    size_t n = 0;
    for (uint32_t seen : notices(w)) n += seen == notice ? 1 : 0;
    return n;
  }

  // PCTL_EM_GETSEL packs both ends into one number, start in the low 16 bits and end in the high
  // 16. A selection from 1 to 4 comes back as 0x00040001. The lower offset comes first even when
  // the caret is at the lower end.
  static std::pair<int32_t, int32_t> selection(WindowId w) {
    uint32_t sel = static_cast<uint32_t>(pwin_send(w, PCTL_EM_GETSEL, 0, 0));
    return {static_cast<int32_t>(sel & 0xFFFF), static_cast<int32_t>(sel >> 16)};
  }
  // The caret goes to the end offset. An end of -1 means the end of the text, and a start of -1
  // drops the selection and leaves the caret where it is.
  static void select(WindowId w, int32_t start, int32_t end) {
    pwin_send(w, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  }
  // Reads the screen bitmap, not the control, so it sees what was really painted, including
  // anything covering the control. It pumps no messages itself.
  static ColorRef pixel(WindowId w, int32_t x, int32_t y) {
    PPoint p = pwin_client_to_screen(w, {x, y});
    return pbmp_get_color(pgdi_screen_bitmap(), p.x, p.y);
  }
  // Gives a marker text instead of failing when the clipboard cannot be opened or holds no text,
  // so a comparison shows which it was. The text is copied out before closing. Reading does not
  // empty the clipboard, so its owner stays the same.
  static std::string clipboard_text() {
    if (!pclip_open(0)) return "(not open)";
    MemHandle block = pclip_get_data(PCLIP_TEXT);
    std::string out = block ? std::string(static_cast<const char*>(pmem_address(block))) : "(none)";
    pclip_close();
    return out;
  }
  static void put_on_clipboard(const char* text) {
    // A failed ASSERT returns from this helper alone; the calling test goes on, with the clipboard
    // unchanged.
    ASSERT_TRUE(pclip_open(0));
    pclip_empty();
    // The extra zeroed byte is the terminator, since the copy below moves just the characters. The
    // block is handed to the clipboard and is not freed here.
    MemHandle block = pmem_alloc(std::strlen(text) + 1, PMEM_ZEROINIT);
    std::memcpy(pmem_address(block), text, std::strlen(text));
    pclip_set_data(PCLIP_TEXT, block);
    pclip_close();
  }

  GdiId font_ = 0;
  WindowId parent_ = 0;
};

TEST_F(PctlTest, TypedCharactersGoInAtTheCaretAndReplaceTheSelection) {
  WindowId e = edit();
  pwin_set_focus(e);
  g_commands.clear();
  type("abc");
  EXPECT_EQ(pctl_get_text(e), "abc");
  EXPECT_EQ(selection(e), std::make_pair(3, 3));
  EXPECT_EQ(count(e, PCTL_EN_CHANGE), 3u) << "one change a character";
  // None of these is a printable character. Backspace is left out because it does edit; the
  // deletion test covers it.
  type("\x01\t\r\x1b\x7f");
  EXPECT_EQ(pctl_get_text(e), "abc") << "control characters are not text";
  type("\xe9");
  EXPECT_EQ(pctl_get_text(e), "abc\xe9") << "Windows-1252 letters are";
  // Offsets 1 to 3 cover "bc", so typing X leaves "aX\xe9" with the caret at 2, after the new
  // character.
  select(e, 1, 3);
  type("X");
  EXPECT_EQ(pctl_get_text(e), "aX\xe9");
  EXPECT_EQ(selection(e), std::make_pair(2, 2));
}

TEST_F(PctlTest, ArrowsHomeAndEndMoveTheCaretAndShiftExtendsTheSelection) {
  struct Case {
    const char* name;
    int32_t start, end;  // the selection before (the caret at end)
    int vk;
    bool shift;
    int32_t want_start, want_end;
  };
  // In the shift+home case the anchor is 2 and the caret 4; the caret goes to 0 and the selection
  // becomes 0 to 2. In the last case Left moves one back from the caret at 4, to 3, rather than to
  // the start of the selection.
  const Case cases[] = {
      {"left", 3, 3, VK_LEFT, false, 2, 2},
      {"left at the start", 0, 0, VK_LEFT, false, 0, 0},
      {"right", 3, 3, VK_RIGHT, false, 4, 4},
      {"right at the end", 5, 5, VK_RIGHT, false, 5, 5},
      {"home", 3, 3, VK_HOME, false, 0, 0},
      {"end", 1, 1, VK_END, false, 5, 5},
      {"shift+left", 3, 3, VK_LEFT, true, 2, 3},
      {"shift+end", 1, 1, VK_END, true, 1, 5},
      {"shift+home from a selection keeps its anchor", 2, 4, VK_HOME, true, 0, 2},
      {"left drops the selection", 1, 4, VK_LEFT, false, 3, 3},
  };
  // One field serves the whole table, because moving the caret changes no text and each case sets
  // its own selection first.
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "hello");
  pwin_set_focus(e);
  for (const Case& c : cases) {
    select(e, c.start, c.end);
    key(c.vk, c.shift);
    EXPECT_EQ(selection(e), std::make_pair(c.want_start, c.want_end)) << c.name;
    EXPECT_EQ(pctl_get_text(e), "hello") << c.name;
  }
}

TEST_F(PctlTest, DeleteAndBackspaceRemoveTheSelectionOrOneCharacter) {
  struct Case {
    const char* name;
    int32_t start, end;
    bool backspace;
    const char* want;
    int32_t want_caret;
  };
  const Case cases[] = {
      {"delete the next character", 1, 1, false, "hllo", 1},
      {"delete at the end", 5, 5, false, "hello", 5},
      {"delete the selection", 1, 4, false, "ho", 1},
      {"backspace the previous character", 2, 2, true, "hllo", 1},
      {"backspace at the start", 0, 0, true, "hello", 0},
      {"backspace the selection", 0, 5, true, "", 0},
  };
  for (const Case& c : cases) {
    // A new field for each case, since the modified flag and the text would otherwise carry over
    // from the case before.
    WindowId e = edit(PCTL_ES_AUTOHSCROLL, "hello");
    pwin_set_focus(e);
    select(e, c.start, c.end);
    g_commands.clear();
    if (c.backspace) {
      // Backspace reaches the field as a character and Delete as a key press, so the two go
      // through different input helpers.
      type("\b");
    } else {
      key(VK_DELETE);
    }
    EXPECT_EQ(pctl_get_text(e), c.want) << c.name;
    EXPECT_EQ(selection(e), std::make_pair(c.want_caret, c.want_caret)) << c.name;
    // A deletion with nothing to remove must be silent: Delete at offset 5 of "hello" sends no
    // change notice and leaves the modified flag at 0.
    bool changed = std::string(c.want) != "hello";
    EXPECT_EQ(count(e, PCTL_EN_CHANGE), changed ? 1u : 0u) << c.name;
    EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), changed ? 1 : 0) << c.name;
    pwin_destroy(e);
  }
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "hello");
  pwin_set_focus(e);
  select(e, 1, 3);
  key(VK_DELETE, true);
  EXPECT_EQ(pctl_get_text(e), "hello") << "Shift+Delete is the program's Cut, not the field's";
}

TEST_F(PctlTest, TheLimitCutsWhatIsTypedOrPastedAndTellsTheParent) {
  WindowId e = edit();
  pwin_set_focus(e);
  pwin_send(e, PCTL_EM_LIMITTEXT, 5, 0);
  g_commands.clear();
  type("abcdefg");
  EXPECT_EQ(pctl_get_text(e), "abcde");
  // Seven characters are typed against a limit of 5. The first five each give a change; the last
  // two each give PCTL_EN_MAXTEXT and no change.
  EXPECT_EQ(count(e, PCTL_EN_MAXTEXT), 2u) << "f and g";
  EXPECT_EQ(count(e, PCTL_EN_CHANGE), 5u);

  // The selected "b" does not count against the limit: 5 characters less 1 leaves room for 1, so
  // of "1234" just "1" goes in. The parent hears of the cut text before it hears of the change.
  select(e, 1, 2);
  put_on_clipboard("1234");
  g_commands.clear();
  pwin_send(e, MSG_PASTE, 0, 0);
  EXPECT_EQ(pctl_get_text(e), "a1cde") << "the replaced character makes room for one";
  EXPECT_EQ(notices(e), (std::vector<uint32_t>{PCTL_EN_MAXTEXT, PCTL_EN_CHANGE}));

  pctl_set_text(e, "longer than five");
  EXPECT_EQ(pctl_get_text(e), "longer than five") << "a text set whole is not cut";
  pwin_send(e, PCTL_EM_LIMITTEXT, 0, 0);
  // A start of -1 leaves no selection, and the caret is still at 0, where setting the text put it,
  // so the "!" lands in front.
  select(e, -1, 0);
  pwin_send(e, PCTL_EM_REPLACESEL, 0, pctl_text_param("!"));
  EXPECT_EQ(pctl_get_text(e), "!longer than five") << "0 is the largest limit";
}

TEST_F(PctlTest, CutCopyPasteAndClearGoThroughTheClipboard) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "hello world");
  // The field never gets the focus in this test: the clipboard messages act on its selection
  // without it.
  select(e, 0, 5);
  pwin_send(e, MSG_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), "hello");
  EXPECT_EQ(pclip_owner(), e) << "the clipboard was opened for the field";
  EXPECT_FALSE(pclip_is_open());
  EXPECT_EQ(pctl_get_text(e), "hello world");

  select(e, 5, 11);
  pwin_send(e, MSG_CUT, 0, 0);
  EXPECT_EQ(clipboard_text(), " world");
  EXPECT_EQ(pctl_get_text(e), "hello");

  select(e, 0, 0);
  pwin_send(e, MSG_PASTE, 0, 0);
  EXPECT_EQ(pctl_get_text(e), " worldhello");
  EXPECT_EQ(selection(e), std::make_pair(6, 6)) << "the caret after what was pasted";

  // Selects the leading space that came in with " world", so clearing it gives "worldhello".
  select(e, 0, 1);
  pwin_send(e, MSG_CLEAR, 0, 0);
  EXPECT_EQ(pctl_get_text(e), "worldhello");
  EXPECT_EQ(clipboard_text(), " world") << "clearing leaves the clipboard alone";

  put_on_clipboard("one\r\ntwo");
  select(e, 0, -1);
  pwin_send(e, MSG_PASTE, 0, 0);
  EXPECT_EQ(pctl_get_text(e), "one") << "one line: the text up to its first line break";

  select(e, 0, 0);
  pwin_send(e, MSG_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), "one\r\ntwo") << "copying nothing leaves the clipboard alone";
  // Makes the clipboard behave as if another program had it open. Cut has to copy before it
  // deletes, or the text would be lost here.
  pclip_set_held_elsewhere(true);
  select(e, 0, -1);
  pwin_send(e, MSG_CUT, 0, 0);
  EXPECT_EQ(pctl_get_text(e), "one") << "a cut that cannot copy deletes nothing";
  pclip_set_held_elsewhere(false);
}

TEST_F(PctlTest, AReadOnlyFieldRefusesThePersonsEditsButNotTheProgramsOwn) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL | PCTL_ES_READONLY, "fixed");
  pwin_set_focus(e);
  put_on_clipboard("x");
  // A selection that is not empty and a filled clipboard give each refused edit something it could
  // visibly change. The later copy of "fi" also shows that the refusals left the selection in
  // place.
  select(e, 0, 2);
  type("a\b");
  key(VK_DELETE);
  pwin_send(e, MSG_CUT, 0, 0);
  pwin_send(e, MSG_PASTE, 0, 0);
  pwin_send(e, MSG_CLEAR, 0, 0);
  EXPECT_EQ(pctl_get_text(e), "fixed");
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 0);
  pwin_send(e, MSG_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), "fi") << "copying is not an edit";
  key(VK_END);
  EXPECT_EQ(selection(e), std::make_pair(5, 5)) << "the caret still moves";
  // The End key left the caret at 5, so the program's own replacement is added after "fixed"
  // despite the read-only style.
  pwin_send(e, PCTL_EM_REPLACESEL, 0, pctl_text_param("!"));
  EXPECT_EQ(pctl_get_text(e), "fixed!");
}

TEST_F(PctlTest, TheModifiedFlagFollowsEditsAndIsClearedBySettingTheText) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "abc");
  pwin_set_focus(e);
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 0);
  type("d");
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 1);
  pctl_set_text(e, "new");
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 0);
  EXPECT_EQ(selection(e), std::make_pair(0, 0)) << "a text set selects nothing";
  // A replacement by the program sets the modified flag just as typing does, while setting the
  // whole text clears it. Code that fills a field and then asks whether the person changed it
  // depends on that difference.
  pwin_send(e, PCTL_EM_REPLACESEL, 0, pctl_text_param("x"));
  EXPECT_EQ(pctl_get_text(e), "xnew");
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 1);
  pwin_send(e, PCTL_EM_SETMODIFY, 0, 0);
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 0);
  pwin_send(e, PCTL_EM_SETMODIFY, 1, 0);
  EXPECT_EQ(pwin_send(e, PCTL_EM_GETMODIFY, 0, 0), 1);
}

TEST_F(PctlTest, TheMousePlacesTheCaretDragsASelectionAndDoubleClickSelectsAWord) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "hello world");
  auto x_of = [](int32_t offset) { return 1 + offset * kCharWidth; };  // the margin, then the characters
  // x_of(2) is 11 and the next offset is at 16. A press at 12 is nearer 11 and gives offset 2; the
  // later press at 14 is nearer 16 and gives offset 3.
  mouse(e, x_of(2) + 1, 10, true);
  EXPECT_EQ(pwin_get_focus(), e);
  EXPECT_EQ(pwin_get_capture(), e);
  mouse(e, x_of(2) + 1, 10, false);
  EXPECT_EQ(selection(e), std::make_pair(2, 2)) << "nearer offset 2 than 3";
  mouse(e, x_of(2) + 3, 10, true);
  mouse(e, x_of(2) + 3, 10, false);
  EXPECT_EQ(selection(e), std::make_pair(3, 3)) << "nearer offset 3";
  EXPECT_EQ(pwin_get_capture(), 0u);

  mouse(e, x_of(1), 10, true);
  move(e, x_of(4), 10);
  EXPECT_EQ(selection(e), std::make_pair(1, 4));
  // Far beyond the field's 200 pixels. The move still reaches the field because the press captured
  // the mouse.
  move(e, 500, 10);
  EXPECT_EQ(selection(e), std::make_pair(1, 11)) << "past the end: to the end";
  mouse(e, x_of(4), 10, false);
  EXPECT_EQ(selection(e), std::make_pair(1, 11)) << "the release does not move it";

  PPoint at = pwin_client_to_screen(e, {x_of(7), 10});
  // Separates these presses from the earlier ones. The four events that follow go straight to
  // pinput, because the mouse helper would move the clock on before the second press and no double
  // click would come about.
  pclock_advance(1000);
  pinput_mouse_button(VK_LBUTTON, true, at);
  pinput_mouse_button(VK_LBUTTON, false, at);
  pinput_mouse_button(VK_LBUTTON, true, at);
  pinput_mouse_button(VK_LBUTTON, false, at);
  pwin_pump();
  EXPECT_EQ(selection(e), std::make_pair(6, 11)) << "the word \"world\"";
}

TEST_F(PctlTest, FocusBringsTheCaretAndTheParentHearsOfIt) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "abc");
  WindowId b = control("button", PCTL_BS_PUSHBUTTON, {10, 50, 90, 74}, 8, "OK");
  pwin_set_focus(e);
  EXPECT_EQ(pcaret_state().window, e);
  EXPECT_EQ(pcaret_state().hides, 0) << "shown";
  EXPECT_EQ(pcaret_state().rect.bottom - pcaret_state().rect.top, kCellHeight) << "as tall as the font's cell";
  // Moving the focus to another control must take the caret away altogether, not just hide it, so
  // no window holds it afterwards.
  pwin_set_focus(b);
  EXPECT_EQ(pcaret_state().window, 0u);
  EXPECT_EQ(notices(e), (std::vector<uint32_t>{PCTL_EN_SETFOCUS, PCTL_EN_KILLFOCUS}));
}

TEST_F(PctlTest, AutoScrollKeepsTheCaretInsideAndWithoutItTheFieldTakesWhatFits) {
  // 40 pixels of room: 8 characters.
  WindowId scrolling = edit(PCTL_ES_AUTOHSCROLL, "", 42);
  pwin_set_focus(scrolling);
  // Twenty characters need 100 pixels in a field with room for 40, so the text has to scroll for
  // the caret to stay visible.
  type("abcdefghijklmnopqrst");
  EXPECT_EQ(pctl_get_text(scrolling), "abcdefghijklmnopqrst");
  PRect caret = pcaret_state().rect;
  EXPECT_GE(caret.left, 0);
  EXPECT_LE(caret.right, 42) << "the caret stays in the field";
  key(VK_HOME);
  EXPECT_EQ(pcaret_state().rect.left, 1) << "scrolled back to the start";

  // Without the scrolling style the width is the limit: 8 characters of 5 pixels fill the 40, so
  // "i" and "j" are refused with a notice each.
  WindowId fixed = edit(0, "", 42);
  pwin_set_focus(fixed);
  g_commands.clear();
  type("abcdefghij");
  EXPECT_EQ(pctl_get_text(fixed), "abcdefgh");
  EXPECT_EQ(count(fixed, PCTL_EN_MAXTEXT), 2u);
  put_on_clipboard("0123456789");
  // Replacing "cd" frees room for 2 of the 10 pasted characters, so "01" goes in. The commands are
  // not cleared in between, so the count below is the 2 refused characters plus this paste.
  select(fixed, 2, 4);
  pwin_send(fixed, MSG_PASTE, 0, 0);
  EXPECT_EQ(pctl_get_text(fixed), "ab01efgh") << "a paste keeps what fits";
  EXPECT_EQ(count(fixed, PCTL_EN_MAXTEXT), 3u);
}

TEST_F(PctlTest, TheSelectionIsDrawnInTheHighlightColours) {
  WindowId e = edit(PCTL_ES_AUTOHSCROLL, "abcd");
  pwin_set_focus(e);
  select(e, 1, 3);
  // The field is 20 rows high: the 12-row cell starts at row 4; character i
  // is a box over columns 1 + 5i to 4 + 5i, rows 4 to 13.
  EXPECT_EQ(pixel(e, 10, 8), ppal_get_sys_color(kHighlightColor)) << "between b and c";
  EXPECT_EQ(pixel(e, 6, 8), ppal_get_sys_color(kHighlightTextColor)) << "inside b";
  EXPECT_EQ(pixel(e, 10, 15), ppal_get_sys_color(kHighlightColor)) << "below the baseline, in the cell";
  EXPECT_EQ(pixel(e, 1, 8), kBlack) << "a, not selected";
  EXPECT_EQ(pixel(e, 5, 8), kWhite) << "after a";
  EXPECT_EQ(pixel(e, 10, 2), kWhite) << "above the cell";
  pwin_set_focus(0);
  EXPECT_EQ(pixel(e, 10, 8), kWhite) << "hidden without the focus";
  // The style is changed while the field has no focus, so the selection made below can be seen
  // just because the style keeps it visible.
  pwin_set_style(e, PCTL_ES_AUTOHSCROLL | PCTL_ES_NOHIDESEL);
  pctl_set_text(e, "abcd");
  select(e, 1, 3);
  EXPECT_EQ(pixel(e, 10, 8), ppal_get_sys_color(kHighlightColor)) << "kept with ES_NOHIDESEL";
}

TEST_F(PctlTest, AClickOnAButtonReleasedInsideTellsTheParent) {
  WindowId b = control("button", PCTL_BS_PUSHBUTTON, {10, 50, 90, 74}, 12, "OK");
  mouse(b, 40, 12, true);
  EXPECT_EQ(pwin_get_capture(), b);
  EXPECT_EQ(pwin_get_focus(), b);
  // Masked because the state also carries the focus bit, which the press has set as well.
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)) & PCTL_BST_PUSHED, PCTL_BST_PUSHED);
  EXPECT_TRUE(g_commands.empty()) << "nothing before the release";
  // The button is 80 by 24, so (79, 23) is its last pixel inside. The next test uses x = 80, the
  // first column outside.
  move(b, 79, 23);
  mouse(b, 79, 23, false);
  ASSERT_EQ(g_commands.size(), 1u);
  // The shift binds tighter than the or: the id 12 is in the low half and the notice in the high
  // half.
  EXPECT_EQ(g_commands[0].wparam, 12u | PCTL_BN_CLICKED << 16);
  EXPECT_EQ(g_commands[0].lparam, static_cast<int32_t>(b));
  EXPECT_EQ(pwin_get_capture(), 0u);
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)) & PCTL_BST_PUSHED, 0u);
}

TEST_F(PctlTest, APressReleasedOutsideTheButtonClicksNothing) {
  WindowId b = control("button", PCTL_BS_PUSHBUTTON, {10, 50, 90, 74}, 12, "OK");
  mouse(b, 40, 12, true);
  // Leaving the button raises it but keeps the capture, which is why it can go down again when the
  // mouse returns with the button still held.
  move(b, 80, 12);
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)) & PCTL_BST_PUSHED, 0u)
      << "shown up while the mouse is outside";
  move(b, 40, 12);
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)) & PCTL_BST_PUSHED, PCTL_BST_PUSHED)
      << "and down again inside";
  mouse(b, 100, 12, false);
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(pwin_get_capture(), 0u);
}

TEST_F(PctlTest, SpaceAndTheClickMessageClickTheButton) {
  WindowId b = control("button", PCTL_BS_DEFPUSHBUTTON, {10, 50, 90, 74}, 1, "OK");
  pwin_set_focus(b);
  // Press and release are sent apart, not through the key helper, so that the pushed state can be
  // checked between them: the click comes with the release.
  pinput_key(VK_SPACE, true);
  pwin_pump();
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)),
            PCTL_BST_PUSHED | PCTL_BST_FOCUS);
  EXPECT_TRUE(g_commands.empty());
  pinput_key(VK_SPACE, false);
  pwin_pump();
  EXPECT_EQ(notices(b), (std::vector<uint32_t>{PCTL_BN_CLICKED}));

  pwin_send(b, PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(notices(b).size(), 2u);
  pwin_enable(b, false);
  // A disabled button ignores even the program's click message, so the count stays at 2: one from
  // Space and one from the message before.
  pwin_send(b, PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(notices(b).size(), 2u) << "a disabled button is not clicked";

  pwin_enable(b, true);
  pwin_send(b, PCTL_BM_SETSTATE, 1, 0);
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(b, PCTL_BM_GETSTATE, 0, 0)) & PCTL_BST_PUSHED, PCTL_BST_PUSHED);
  EXPECT_EQ(pwin_send(b, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_BUTTON | PCTL_DLGC_DEFPUSHBUTTON));
}

TEST_F(PctlTest, StaticTextIsPlacedByItsAlignment) {
  struct Case {
    const char* name;
    uint32_t style;
    const char* text;
    int32_t width;
    std::vector<PPoint> ink;    // pixels of text
    std::vector<PPoint> blank;  // pixels of the face
  };
  // "ab" is 10 columns wide, so in 100 it starts at 45 when centred and at 90 when right-aligned.
  // "aaa bbb" needs 35 columns and has 30, so "bbb" starts the second line, 12 rows lower. In the
  // mnemonic case column 10 would hold ink if the mark were drawn as a third character.
  const Case cases[] = {
      {"left", PCTL_SS_LEFT, "ab", 100, {{0, 5}, {8, 5}}, {{4, 5}, {10, 5}}},
      {"centre", PCTL_SS_CENTER, "ab", 100, {{45, 5}, {53, 5}}, {{44, 5}, {55, 5}}},
      {"right", PCTL_SS_RIGHT, "ab", 100, {{90, 5}, {98, 5}}, {{89, 5}, {99, 5}}},
      {"wrapped at the space", PCTL_SS_LEFT, "aaa bbb", 30, {{0, 5}, {0, 12 + 5}}, {{15, 5}, {20, 5}}},
      {"a line break", PCTL_SS_RIGHT, "a\r\nbb", 100, {{95, 5}, {90, 17}}, {{90, 5}, {89, 17}}},
      {"the mnemonic's mark is not drawn", PCTL_SS_LEFT, "&ab", 100, {{5, 5}}, {{10, 5}}},
  };
  const ColorRef face = ppal_get_sys_color(kFaceColor);
  for (const Case& c : cases) {
    WindowId s = control("static", c.style, {10, 100, 10 + c.width, 140}, -1, c.text);
    for (PPoint p : c.ink) EXPECT_EQ(pixel(s, p.x, p.y), kBlack) << c.name << " at " << p.x << "," << p.y;
    for (PPoint p : c.blank) EXPECT_EQ(pixel(s, p.x, p.y), face) << c.name << " at " << p.x << "," << p.y;
    pwin_destroy(s);
  }
}

TEST_F(PctlTest, DisabledControlsDrawTheirTextGrey) {
  const ColorRef grey = ppal_get_sys_color(kGrayTextColor);
  struct Case {
    const char* class_name;
    uint32_t style;
    PPoint ink;  // a pixel of the first character
  };
  // A 24-row button centres the 12-row cell: the text starts at row 6, and
  // "ab" (10 columns) at column 35 of 80; the edit's starts at row 6 too,
  // after its margin.
  const Case cases[] = {
      {"static", PCTL_SS_LEFT, {0, 5}},
      {"button", PCTL_BS_PUSHBUTTON, {35, 11}},
      {"edit", PCTL_ES_AUTOHSCROLL, {1, 11}},
  };
  for (const Case& c : cases) {
    WindowId w = control(c.class_name, c.style, {10, 100, 90, 124}, 5, "ab");
    EXPECT_EQ(pixel(w, c.ink.x, c.ink.y), kBlack) << c.class_name;
    // No pump follows, so the control must have repainted by the time the enable call returns.
    pwin_enable(w, false);
    EXPECT_EQ(pixel(w, c.ink.x, c.ink.y), grey) << c.class_name << " repainted when disabled";
    pwin_enable(w, true);
    EXPECT_EQ(pixel(w, c.ink.x, c.ink.y), kBlack) << c.class_name << " and when enabled again";
    pwin_destroy(w);
  }
}

TEST_F(PctlTest, TextsSetByMessageAndTheirNumbers) {
  WindowId s = control("static", PCTL_SS_LEFT, {10, 100, 110, 120}, -1, "");
  pctl_set_text(s, "&ab");
  EXPECT_EQ(pixel(s, 5, 5), kBlack) << "repainted with the new text";
  // The length is that of the stored text, with the mnemonic's mark, though the mark is not drawn.
  EXPECT_EQ(pwin_send(s, MSG_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_EQ(pwin_send(s, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_STATIC));
  pctl_set_text(parent_, "a caption");
  EXPECT_EQ(pctl_get_text(parent_), "a caption") << "a window without a control's procedure takes it too";

  // A text travels in the 32-bit lparam as a number that stands for it. The numbers are
  // short-lived: after 100 more texts the first one names nothing, so a number should be used at
  // once and not stored.
  int32_t first = pctl_text_param("first");
  EXPECT_STREQ(pctl_text_from_param(first), "first");
  for (int i = 0; i < 100; ++i) pctl_text_param("later");
  EXPECT_EQ(pctl_text_from_param(first), nullptr) << "long gone";
  EXPECT_EQ(pctl_text_from_param(-5), nullptr);
  pwin_send(s, MSG_SETTEXT, 0, first);
  EXPECT_EQ(pctl_get_text(s), "&ab") << "a number that names no text sets nothing";

  EXPECT_EQ(static_cast<GdiId>(pwin_send(s, MSG_GETFONT, 0, 0)), font_);
  // Font 0 means no font of its own, and the control then reports the stock dialog font instead of
  // 0.
  pwin_send(s, MSG_SETFONT, 0, 1);
  EXPECT_EQ(static_cast<GdiId>(pwin_send(s, MSG_GETFONT, 0, 0)), ptext_stock_font(PTextStock::kDialog));
}

TEST_F(PctlTest, TemplateControlsOfAModalDialogAreStandardControls) {
  // The Model Description dialog: its edit field (3) works from the start.
  static std::string seen;
  seen.clear();
  auto proc = [](WindowId dialog, uint32_t message, uint32_t, int32_t) -> int32_t {
    if (message != MSG_INITDIALOG) return 0;
    WindowId e = pwin_get_item(dialog, 3);
    pctl_set_text(e, "a model");
    // Offset 2 to the end covers "model", so the replacement turns "a model" into "a description".
    pwin_send(e, PCTL_EM_SETSEL, 2, -1);
    pwin_send(e, PCTL_EM_REPLACESEL, 0, pctl_text_param("description"));
    seen = pctl_get_text(e);
    // Ending the dialog while it is being set up lets the modal call return without input; the 1
    // given here is the result it returns.
    pwin_end_dialog(dialog, 1);
    return 1;
  };
  EXPECT_EQ(pwin_run_modal_dialog(162, 0, proc, 0), 1);
  EXPECT_EQ(seen, "a description");
}

TEST_F(PctlTest, ADialogOfTheThreeControlsAsAPersonSeesIt) {
  WindowId dialog = make(kPctlParentClass, {500, 400, 760, 510}, 0, 0);
  auto add = [&](const char* class_name, uint32_t style, PRect r, int32_t id, const char* text) {
    // These controls are made directly, without the fixture's test font, so the picture shows them
    // in the font a program would get by default.
    return pwin_create({class_name, text, r, dialog, id, style, true});
  };
  add("static", PCTL_SS_ICON, {8, 8, 40, 40}, 101, "");
  pwin_set_icon(pwin_get_item(dialog, 101), PWIN_ICON_EXCLAMATION);
  add("static", PCTL_SS_LEFT, {50, 8, 250, 24}, -1, "&Name of the new model:");
  WindowId e = add("edit", PCTL_ES_AUTOHSCROLL, {50, 28, 250, 48}, 3, "Quarterly review");
  WindowId ok = add("button", PCTL_BS_DEFPUSHBUTTON, {80, 60, 160, 83}, 1, "OK");
  add("button", PCTL_BS_PUSHBUTTON, {170, 60, 250, 83}, 2, "Cancel");
  pwin_activate(dialog);
  pwin_set_focus(e);
  // "Quarterly " is 10 characters long, so "review" is shown selected.
  pwin_send(e, PCTL_EM_SETSEL, 10, -1);
  pwin_pump();

  PRect rect{};
  pwin_get_screen_rect(dialog, &rect);
  GdiId picture = pbmp_create(rect.right - rect.left, rect.bottom - rect.top, 32);
  GdiId memory = pdc_create_memory(0);
  pdc_select_bitmap(memory, picture);
  GdiId screen = pdc_get_screen();
  pblt_bitblt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top,
              PBLT_SRCCOPY);
  pdc_delete(screen);
  // The memory context goes before the picture is saved and deleted, so the bitmap is no longer
  // selected into it.
  pdc_delete(memory);
  const std::string path = testing::TempDir() + "korvana_pctl_dialog.png";
  EXPECT_TRUE(pbmp_save_png(picture, path)) << path;
  pgdi_delete_object(picture);

  EXPECT_EQ(pixel(ok, 0, 0), kBlack) << "the default button's extra frame";
  EXPECT_EQ(pixel(ok, 1, 1), kWhite) << "then its raised edge";
  EXPECT_EQ(pixel(e, 0, 0), kWhite);
  EXPECT_EQ(pixel(pwin_get_item(dialog, 101), 10, 25), pgdi_rgb(0xFF, 0xFF, 0)) << "the yellow triangle";
}

}  // namespace
