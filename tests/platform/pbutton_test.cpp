// The button control beyond the push button: check boxes of two and three
// states, automatic or not, and an automatic radio group, each by mouse,
// Space and message; the state bits; owner-drawn buttons asked to draw;
// group boxes; the dialog codes; a disabled button getting no click; and
// the looks of boxes and radio buttons.
#include "platform/pbutton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pctlcase_util.h"

namespace {

using pctlcase::heard;
using pctlcase::Heard;

// A box 140 wide and 20 high: the 13-pixel box at rows 3 to 15, the text
// (a 12-row cell) from column 17, row 4.
constexpr int32_t kBoxTop = 3;
// The 13-pixel box and a gap of 4.
constexpr int32_t kTextLeft = 17;
// The 12-row cell centred in 20 rows: (20 - 12) / 2.
constexpr int32_t kTextTop = 4;

// The ways to press a button. The tests run the same expectations over them, since each has to end
// in the same click.
enum class Press { kMouse, kSpace, kMessage };

const char* press_name(Press p) {
  switch (p) {
    case Press::kMouse: return "mouse";
    case Press::kSpace: return "Space";
    default: return "BM_CLICK";
  }
}

// Adds to the shared control fixture what the button tests repeat: making a button on a numbered
// row, pressing it in a chosen way, and reading its state and the draw requests its parent got.
class PbuttonTest : public pctlcase::ControlTest {
 protected:
  // Rows are 24 apart and buttons 20 high, so neighbours never overlap and a click meets just one.
  // The client area is 140 by 20, which the pixel positions in this file rely on.
  WindowId button(uint32_t style, int32_t row = 0, int32_t id = 20, const char* text = "Box") {
    return control("button", style, {10, 10 + 24 * row, 150, 30 + 24 * row}, id, text);
  }
  // Space goes to the window with the focus, so that is set first. The mouse point (5, 10) lies in
  // the box itself, and the message needs neither focus nor position.
  void press(WindowId w, Press how) {
    switch (how) {
      case Press::kMouse:
        click(w, 5, 10);
        break;
      case Press::kSpace:
        pwin_set_focus(w);
        key(VK_SPACE);
        break;
      case Press::kMessage:
        pwin_send(w, PCTL_BM_CLICK, 0, 0);
        break;
    }
  }
  static uint32_t check(WindowId w) { return static_cast<uint32_t>(pwin_send(w, PCTL_BM_GETCHECK, 0, 0)); }
  static uint32_t state(WindowId w) { return static_cast<uint32_t>(pwin_send(w, PCTL_BM_GETSTATE, 0, 0)); }
  // Picks the draw requests out of all the parent heard, in order. They are copies, so a later
  // clear of the list does not touch them.
  static std::vector<Heard> draws() {
    std::vector<Heard> out;
    for (const Heard& h : heard()) {
      if (h.message == MSG_DRAWITEM) out.push_back(h);
    }
    return out;
  }
};

TEST_F(PbuttonTest, CheckBoxesMoveTheirCheckWhenAutomaticAndAlwaysTellTheParent) {
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<uint32_t> checks;  // after each press
  };
  const Case cases[] = {
      {"automatic", PCTL_BS_AUTOCHECKBOX, {1, 0, 1}},
      {"not automatic", PCTL_BS_CHECKBOX, {0, 0, 0}},
      {"automatic 3-state", PCTL_BS_AUTO3STATE, {1, 2, 0, 1}},
      {"3-state, not automatic", PCTL_BS_3STATE, {0, 0, 0, 0}},
  };
  // A new button for every pairing, so each run starts unchecked whatever the one before did.
  for (Press how : {Press::kMouse, Press::kSpace, Press::kMessage}) {
    for (const Case& c : cases) {
      WindowId w = button(c.style);
      // Leaves out what the parent heard while the button was made.
      heard().clear();
      for (size_t i = 0; i < c.checks.size(); ++i) {
        press(w, how);
        EXPECT_EQ(check(w), c.checks[i]) << c.name << " by " << press_name(how) << ", press " << i + 1;
      }
      // One notice for each press, also from the kinds that are not automatic: their check stays 0
      // and the parent is the one to move it.
      EXPECT_EQ(notices(w), std::vector<uint32_t>(c.checks.size(), PCTL_BN_CLICKED)) << c.name << " by "
                                                                                       << press_name(how);
      pwin_destroy(w);
    }
  }
}

TEST_F(PbuttonTest, SetCheckTakesTheStatesTheKindHasAndTellsNoOne) {
  struct Case {
    const char* name;
    uint32_t style;
    uint32_t set;
    uint32_t want;
  };
  const Case cases[] = {
      {"check box checked", PCTL_BS_CHECKBOX, PCTL_BST_CHECKED, PCTL_BST_CHECKED},
      {"a two-state box takes indeterminate as checked", PCTL_BS_AUTOCHECKBOX, PCTL_BST_INDETERMINATE,
       PCTL_BST_CHECKED},
      {"3-state indeterminate", PCTL_BS_3STATE, PCTL_BST_INDETERMINATE, PCTL_BST_INDETERMINATE},
      {"automatic 3-state unchecked", PCTL_BS_AUTO3STATE, PCTL_BST_UNCHECKED, PCTL_BST_UNCHECKED},
      {"radio button", PCTL_BS_RADIOBUTTON, PCTL_BST_CHECKED, PCTL_BST_CHECKED},
      {"a push button is never checked", PCTL_BS_PUSHBUTTON, PCTL_BST_CHECKED, PCTL_BST_UNCHECKED},
      {"nor a group box", PCTL_BS_GROUPBOX, PCTL_BST_CHECKED, PCTL_BST_UNCHECKED},
  };
  for (const Case& c : cases) {
    WindowId w = button(c.style);
    heard().clear();
    pwin_send(w, PCTL_BM_SETCHECK, c.set, 0);
    // Read back from the control, as the value stored may differ from the one sent: indeterminate
    // (2) on a two-state box reads as checked (1).
    EXPECT_EQ(check(w), c.want) << c.name;
    EXPECT_TRUE(notices(w).empty()) << c.name;
    pwin_destroy(w);
  }
}

TEST_F(PbuttonTest, AnAutomaticRadioButtonChecksItselfAndUnchecksTheOthersOfItsGroup) {
  // The steps share one set of buttons, so each starts from the checks the last one left. The
  // fourth presses a button that is already checked: it stays checked and still tells the parent.
  struct Step {
    int index;
    Press how;
    std::vector<uint32_t> checks;  // of the four radio buttons after
  };
  // Three automatic radio buttons and a plain one make a group; a fifth,
  // checked, starts the next group.
  const Step steps[] = {
      {1, Press::kMouse, {0, 1, 0, 1}},
      {2, Press::kSpace, {0, 0, 1, 1}},
      {0, Press::kMessage, {1, 0, 0, 1}},
      {0, Press::kMouse, {1, 0, 0, 1}},
  };
  // The order of creation matters: a group runs from a button with the group style up to the next
  // one that has it.
  std::vector<WindowId> group;
  group.push_back(button(PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, 0, 30));
  group.push_back(button(PCTL_BS_AUTORADIOBUTTON, 1, 31));
  group.push_back(button(PCTL_BS_AUTORADIOBUTTON, 2, 32));
  group.push_back(button(PCTL_BS_RADIOBUTTON, 3, 33));
  WindowId next = button(PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, 4, 34);
  // The plain radio button is checked beforehand and stays so in every step: an automatic one
  // clears only the automatic ones of its group.
  pwin_send(group[3], PCTL_BM_SETCHECK, PCTL_BST_CHECKED, 0);
  pwin_send(next, PCTL_BM_SETCHECK, PCTL_BST_CHECKED, 0);
  for (const Step& s : steps) {
    heard().clear();
    press(group[static_cast<size_t>(s.index)], s.how);
    std::vector<uint32_t> checks;
    for (WindowId w : group) checks.push_back(check(w));
    EXPECT_EQ(checks, s.checks) << "button " << s.index << " by " << press_name(s.how);
    EXPECT_EQ(check(next), PCTL_BST_CHECKED) << "the next group is left alone";
    EXPECT_EQ(notices(group[static_cast<size_t>(s.index)]), std::vector<uint32_t>{PCTL_BN_CLICKED});
  }
}

TEST_F(PbuttonTest, ADisabledButtonGetsNoClick) {
  for (uint32_t style : {PCTL_BS_PUSHBUTTON, PCTL_BS_AUTOCHECKBOX, PCTL_BS_AUTORADIOBUTTON, PCTL_BS_OWNERDRAW}) {
    for (Press how : {Press::kMouse, Press::kSpace, Press::kMessage}) {
      WindowId w = button(style);
      // Disabled before the list is cleared, so only what the press causes is looked at. Even the
      // message, which is sent straight to the window, must bring no click.
      pwin_enable(w, false);
      heard().clear();
      press(w, how);
      EXPECT_TRUE(notices(w).empty()) << "style " << style << " by " << press_name(how);
      EXPECT_EQ(check(w), PCTL_BST_UNCHECKED) << "style " << style << " by " << press_name(how);
      pwin_destroy(w);
    }
  }
}

TEST_F(PbuttonTest, TheStateAnswersTheCheckThePressAndTheFocus) {
  struct Case {
    const char* name;
    uint32_t style;
    uint32_t check;
    bool pushed;
    bool focus;
  };
  const Case cases[] = {
      {"plain", PCTL_BS_AUTOCHECKBOX, PCTL_BST_UNCHECKED, false, false},
      {"checked", PCTL_BS_AUTOCHECKBOX, PCTL_BST_CHECKED, false, false},
      {"indeterminate and focused", PCTL_BS_3STATE, PCTL_BST_INDETERMINATE, false, true},
      {"checked, pushed and focused", PCTL_BS_RADIOBUTTON, PCTL_BST_CHECKED, true, true},
      {"a pushed push button", PCTL_BS_PUSHBUTTON, PCTL_BST_UNCHECKED, true, false},
  };
  for (const Case& c : cases) {
    WindowId w = button(c.style);
    pwin_send(w, PCTL_BM_SETCHECK, c.check, 0);
    // Focus and pushed look are set separately: the last case is pushed without having the focus,
    // so setting the state must not take it.
    if (c.focus) pwin_set_focus(w);
    pwin_send(w, PCTL_BM_SETSTATE, c.pushed ? 1 : 0, 0);
    // Check, pushed and focus have bits of their own in one answer, so the expected value is
    // simply the three joined.
    EXPECT_EQ(state(w), c.check | (c.pushed ? PCTL_BST_PUSHED : 0) | (c.focus ? PCTL_BST_FOCUS : 0)) << c.name;
    pwin_destroy(w);
  }
}

TEST_F(PbuttonTest, AnOwnerDrawnButtonAsksItsParentToDrawWithItsRectangleAndState) {
  // Somewhere for the focus to go later in the test; made first so that its own messages come
  // before those looked at.
  WindowId other = button(PCTL_BS_PUSHBUTTON, 3, 21, "Other");
  WindowId w = control("button", PCTL_BS_OWNERDRAW, {20, 20, 100, 44}, 40, "");
  ASSERT_FALSE(draws().empty());
  // A copy, because the list that draws() returns is gone at the end of the statement.
  const PCtlDrawItem first = draws().front().draw;
  // The message carries the control's id, so a parent can tell which button asks.
  EXPECT_EQ(draws().front().wparam, 40u);
  EXPECT_EQ(first.control_type, PCTL_ODT_BUTTON);
  EXPECT_EQ(first.control_id, 40);
  EXPECT_EQ(first.window, w);
  EXPECT_NE(first.dc, 0u);
  EXPECT_EQ(first.action, PCTL_ODA_DRAWENTIRE);
  EXPECT_EQ(first.state, 0u);
  // The rectangle is in the button's own coordinates: {20, 20, 100, 44} in the parent becomes 0,
  // 0, 80, 24.
  EXPECT_EQ(first.rect.left, 0);
  EXPECT_EQ(first.rect.top, 0);
  EXPECT_EQ(first.rect.right, 80);
  EXPECT_EQ(first.rect.bottom, 24);

  // The two fields of a request that change from step to step, with the comparison that comparing
  // vectors needs.
  struct Asked {
    uint32_t action;
    uint32_t state;
    bool operator==(const Asked& o) const { return action == o.action && state == o.state; }
  };
  auto asked = [] {
    std::vector<Asked> out;
    for (const Heard& h : draws()) out.push_back({h.draw.action, h.draw.state});
    return out;
  };
  heard().clear();
  // The press gives two requests in this order: the focus arrives first, and the selected state
  // then comes on top of it.
  mouse(w, 10, 10, true);
  EXPECT_EQ(asked(), (std::vector<Asked>{{PCTL_ODA_FOCUS, PCTL_ODS_FOCUS},
                                         {PCTL_ODA_SELECT, PCTL_ODS_SELECTED | PCTL_ODS_FOCUS}}))
      << "focused, then pressed";
  heard().clear();
  // The release draws once more without the selected bit but with the focus kept, and tells the
  // parent of the click.
  mouse(w, 10, 10, false);
  EXPECT_EQ(asked(), (std::vector<Asked>{{PCTL_ODA_SELECT, PCTL_ODS_FOCUS}})) << "released";
  EXPECT_EQ(notices(w), std::vector<uint32_t>{PCTL_BN_CLICKED});
  heard().clear();
  // A focus change is asked for at once, so no pump is needed before looking.
  pwin_set_focus(other);
  EXPECT_EQ(asked(), (std::vector<Asked>{{PCTL_ODA_FOCUS, 0}})) << "the focus left";
  heard().clear();
  pwin_enable(w, false);
  // Disabling asks for a whole new drawing, and the pump lets that happen before the check.
  pwin_pump();
  EXPECT_EQ(asked(), (std::vector<Asked>{{PCTL_ODA_DRAWENTIRE, PCTL_ODS_DISABLED}})) << "disabled";
}

TEST_F(PbuttonTest, ADoubleClickOnARadioOrOwnerDrawnButtonIsToldToo) {
  struct Case {
    const char* name;
    uint32_t style;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"radio button", PCTL_BS_RADIOBUTTON, {PCTL_BN_CLICKED, PCTL_BN_DOUBLECLICKED, PCTL_BN_CLICKED}},
      {"owner-drawn", PCTL_BS_OWNERDRAW, {PCTL_BN_CLICKED, PCTL_BN_DOUBLECLICKED, PCTL_BN_CLICKED}},
      {"check box: two clicks", PCTL_BS_CHECKBOX, {PCTL_BN_CLICKED, PCTL_BN_CLICKED}},
  };
  for (const Case& c : cases) {
    WindowId w = button(c.style);
    heard().clear();
    // Each case clicks at the same place, so time has to pass or the first press could pair with
    // the last one of the case before.
    pclock_advance(1000);
    PPoint at = pwin_client_to_screen(w, {5, 10});
    // The clock stands still between the two rounds, so the second press counts as a double click.
    // For radio and owner-drawn buttons it is told as such, and its release as one more click,
    // which makes three notices. The check box takes it as a second plain click.
    for (int i = 0; i < 2; ++i) {
      pinput_mouse_button(VK_LBUTTON, true, at);
      pinput_mouse_button(VK_LBUTTON, false, at);
    }
    pwin_pump();
    EXPECT_EQ(notices(w), c.want) << c.name;
    pwin_destroy(w);
  }
}

TEST_F(PbuttonTest, AGroupBoxNeverTakesTheFocusOrAClick) {
  WindowId before = button(PCTL_BS_PUSHBUTTON, 5, 21, "OK");
  WindowId group = control("button", PCTL_BS_GROUPBOX, {10, 10, 150, 100}, 22, "Group");
  // The focus is put elsewhere first, so the check afterwards can tell that the group box did not
  // take it.
  pwin_set_focus(before);
  heard().clear();
  click(group, 20, 50);
  pwin_send(group, PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(pwin_get_focus(), before);
  EXPECT_TRUE(notices(group).empty());
  EXPECT_EQ(state(group), 0u);
}

// Templates make a group box before the controls it surrounds, so it lies
// in front of them: it must neither hide them nor take their clicks, and
// what lies between them is the parent's face, not left unpainted.
TEST_F(PbuttonTest, AGroupBoxInFrontOfItsControlsLetsThemShowAndTakeClicks) {
  WindowId group = control("button", PCTL_BS_GROUPBOX, {10, 10, 150, 100}, 22, "Group");
  // Made on row 23, far below, and only then moved into the frame, because the helper has fixed
  // rows.
  WindowId radio = button(PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, 23, 31, "One");
  pwin_set_pos(radio, 20, 30, 100, 16);
  pwin_pump();
  EXPECT_TRUE(pwin_is_transparent(group));
  EXPECT_EQ(pixel(radio, 6, 8), ppal_get_sys_color(PCTL_COLOR_WINDOW)) << "the radio button's circle shows";
  // The point is inside both windows, and the group box lies in front, so the click arrives only
  // if the group box lets it through.
  click(radio, 30, 8);
  EXPECT_EQ(check(radio), PCTL_BST_CHECKED) << "the click went through the group box";
  EXPECT_EQ(notices(radio), (std::vector<uint32_t>{PCTL_BN_CLICKED}));
  // (60, 70) is inside the frame but on no control: the radio button ends at row 36 of the group
  // box. The search then goes through to the parent.
  EXPECT_EQ(pwin_window_from_point(pwin_client_to_screen(group, {60, 70})), parent_);
  // Repaints everything, background included, to show that the group box does not paint over the
  // radio button when all is drawn anew.
  ppaint_invalidate_rect(parent_, nullptr, true);
  pwin_pump();
  EXPECT_EQ(pixel(group, 60, 70), ppal_get_sys_color(PCTL_COLOR_FACE)) << "the inside is the parent's face";
  EXPECT_EQ(pixel(group, 0, 40), ppal_get_sys_color(PCTL_COLOR_SHADOW)) << "the frame";
  EXPECT_EQ(pixel(radio, 6, 8), 0u) << "the radio button's dot shows";
  // Transparency follows the button's kind, so changing the style at run time has to change it
  // too.
  pwin_send(group, PCTL_BM_SETSTYLE, PCTL_BS_PUSHBUTTON, 1);
  EXPECT_FALSE(pwin_is_transparent(group)) << "a push button covers what lies behind it";
}

TEST_F(PbuttonTest, EachKindAnswersItsDialogCodeAndSetStyleMovesTheDefaultLook) {
  struct Case {
    uint32_t style;
    uint32_t want;
  };
  const Case cases[] = {
      {PCTL_BS_PUSHBUTTON, PCTL_DLGC_BUTTON | PCTL_DLGC_UNDEFPUSHBUTTON},
      {PCTL_BS_DEFPUSHBUTTON, PCTL_DLGC_BUTTON | PCTL_DLGC_DEFPUSHBUTTON},
      {PCTL_BS_CHECKBOX, PCTL_DLGC_BUTTON},
      {PCTL_BS_AUTO3STATE, PCTL_DLGC_BUTTON},
      {PCTL_BS_RADIOBUTTON, PCTL_DLGC_BUTTON | PCTL_DLGC_RADIOBUTTON},
      {PCTL_BS_AUTORADIOBUTTON, PCTL_DLGC_BUTTON | PCTL_DLGC_RADIOBUTTON},
      {PCTL_BS_GROUPBOX, PCTL_DLGC_STATIC},
      {PCTL_BS_OWNERDRAW, PCTL_DLGC_BUTTON},
  };
  for (const Case& c : cases) {
    WindowId w = button(c.style);
    // The code tells a dialog how to treat the control: which button is the default one, which are
    // radio buttons, and that a group box is mere static text to it.
    EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(c.want)) << "style " << c.style;
    pwin_destroy(w);
  }

  WindowId w = button(PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP, 0, 20, "OK");
  EXPECT_NE(pixel(w, 0, 0), ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME));
  // The tab stop is left out of the style sent here, yet it must still be there below: the message
  // replaces the button's kind only.
  pwin_send(w, PCTL_BM_SETSTYLE, PCTL_BS_DEFPUSHBUTTON, 1);
  EXPECT_EQ(pixel(w, 0, 0), ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME)) << "the default button's extra frame";
  EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_BUTTON | PCTL_DLGC_DEFPUSHBUTTON));
  EXPECT_EQ(pwin_get_style(w) & PCTL_WS_TABSTOP, PCTL_WS_TABSTOP) << "the window styles stay";
  pwin_send(w, PCTL_BM_SETSTYLE, PCTL_BS_PUSHBUTTON, 1);
  EXPECT_NE(pixel(w, 0, 0), ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME));
}

TEST_F(PbuttonTest, BoxesAndRadioButtonsLookTheirState) {
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef white = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  const ColorRef black = ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME);
  const ColorRef shadow = ppal_get_sys_color(PCTL_COLOR_SHADOW);
  const ColorRef grey_text = ppal_get_sys_color(PCTL_COLOR_GRAY_TEXT);
  // One row for each look, with the colours expected at three points and the state that should
  // give them.
  struct Case {
    const char* name;
    uint32_t style;
    uint32_t check;
    bool pushed;
    bool enabled;
    ColorRef inside;  // at (1, 1) in the box
    ColorRef mark;    // the check mark's third column (6, 7), the radio dot's middle
    ColorRef text;    // inside the first character
  };
  const Case cases[] = {
      {"unchecked", PCTL_BS_AUTOCHECKBOX, 0, false, true, white, white, black},
      {"checked", PCTL_BS_AUTOCHECKBOX, 1, false, true, white, black, black},
      {"indeterminate: grey-filled", PCTL_BS_AUTO3STATE, 2, false, true, face, shadow, black},
      {"pressed", PCTL_BS_AUTOCHECKBOX, 0, true, true, face, face, black},
      {"disabled and checked", PCTL_BS_AUTOCHECKBOX, 1, false, false, face, grey_text, grey_text},
      {"radio unchecked", PCTL_BS_AUTORADIOBUTTON, 0, false, true, white, white, black},
      {"radio checked", PCTL_BS_AUTORADIOBUTTON, 1, false, true, white, black, black},
  };
  for (const Case& c : cases) {
    WindowId w = button(c.style);
    pwin_send(w, PCTL_BM_SETCHECK, c.check, 0);
    pwin_send(w, PCTL_BM_SETSTATE, c.pushed ? 1 : 0, 0);
    pwin_enable(w, c.enabled);
    pwin_pump();
    // The type has to be masked out, since a style can carry other flags beside it.
    const bool radio = (c.style & PCTL_BS_TYPEMASK) == PCTL_BS_AUTORADIOBUTTON;
    // A circle has no corner, so its edge is looked for at the top of the middle column and its
    // inside at (3, 3). A square box is read at its corner and at (1, 1).
    EXPECT_EQ(pixel(w, radio ? 6 : 0, kBoxTop), black) << c.name << ": the box's edge";
    EXPECT_EQ(pixel(w, radio ? 3 : 1, kBoxTop + (radio ? 3 : 1)), c.inside) << c.name;
    // Serves both kinds: column 6 is the middle of the 13 columns, and there the check mark and
    // the dot both have ink.
    EXPECT_EQ(pixel(w, 6, kBoxTop + 7), c.mark) << c.name;
    EXPECT_EQ(pixel(w, kTextLeft + 1, kTextTop + 5), c.text) << c.name;
    pwin_destroy(w);
  }

  WindowId left_text = button(PCTL_BS_AUTOCHECKBOX | PCTL_BS_LEFTTEXT, 0, 20, "Box");
  // The window is 140 wide, so the box takes columns 127 to 139.
  EXPECT_EQ(pixel(left_text, 139, kBoxTop), black) << "the box at the right";
  EXPECT_EQ(pixel(left_text, 0, kBoxTop), face);
  // Counting back from the box: the gap of 4, then 15 columns of text, which puts its start at
  // 108. One column in is the same spot of the first character as in the table above.
  EXPECT_EQ(pixel(left_text, 127 - 4 - 15 + 1, kTextTop + 5), black) << "the text ends before it";

  WindowId focused = button(PCTL_BS_AUTOCHECKBOX, 1, 21, "Box");
  // Counts the pixels that are not face colour along the row just above the text, where the top
  // edge of the focus rectangle runs.
  auto focus_row = [focused, face] {
    int32_t marked = 0;
    for (int32_t x = kTextLeft - 1; x < kTextLeft + 16; ++x) marked += pixel(focused, x, kTextTop - 1) != face ? 1 : 0;
    return marked;
  };
  EXPECT_EQ(focus_row(), 0);
  pwin_set_focus(focused);
  pwin_pump();
  // A dotted line leaves gaps, so only more than 4 of the 17 pixels are asked for, not a full row.
  EXPECT_GT(focus_row(), 4) << "the dotted focus rectangle round the text";
}

TEST_F(PbuttonTest, ButtonsAsAPersonSeesThem) {
  WindowId dialog = make(pctlcase::kParentClass, {520, 100, 700, 330}, 0, PWIN_STYLE_POPUP);
  // Like the fixture's helper, but in the popup and with free rectangles. All share id 50, since
  // no notice is looked at here.
  auto add = [&](uint32_t style, PRect r, const char* text) {
    WindowId w = pwin_create({"button", text, r, dialog, 50, style, true});
    pwin_send(w, MSG_SETFONT, font_, 0);
    return w;
  };
  // The group box first, as a template makes it: it lies in front of what
  // it surrounds and hides none of it.
  add(PCTL_BS_GROUPBOX, {4, 4, 176, 150}, "&Choices");
  WindowId checked = add(PCTL_BS_AUTOCHECKBOX, {12, 20, 170, 40}, "C&hecked");
  add(PCTL_BS_AUTO3STATE, {12, 42, 170, 62}, "Indeterminate");
  WindowId off = add(PCTL_BS_AUTOCHECKBOX, {12, 64, 170, 84}, "Disabled");
  WindowId radio = add(PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, {12, 86, 170, 106}, "Radio on");
  add(PCTL_BS_AUTORADIOBUTTON, {12, 108, 170, 128}, "Radio off");
  add(PCTL_BS_DEFPUSHBUTTON | PCTL_WS_GROUP, {12, 160, 90, 184}, "OK");
  add(PCTL_BS_PUSHBUTTON, {96, 160, 170, 184}, "Cancel");
  pwin_send(checked, PCTL_BM_SETCHECK, 1, 0);
  // Clicked, not set, so the automatic button checks itself.
  pwin_send(radio, PCTL_BM_CLICK, 0, 0);
  pwin_enable(off, false);
  pwin_activate(dialog);
  pwin_set_focus(checked);
  // The 3-state box was made without keeping its id, so it is found again by its type.
  for (WindowId w : pwin_children(dialog)) {
    if ((pwin_get_style(w) & PCTL_BS_TYPEMASK) == PCTL_BS_AUTO3STATE) pwin_send(w, PCTL_BM_SETCHECK, 2, 0);
  }
  pwin_pump();
  // The picture is for looking at; the check after it only makes sure that the scene was set up.
  shellwin::save_png(dialog, "korvana_pbutton.png");
  EXPECT_EQ(check(radio), PCTL_BST_CHECKED);
}

}  // namespace
