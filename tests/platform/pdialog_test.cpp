// The dialog manager: the dialog keys (Tab, the arrows in a group, Enter,
// Escape, mnemonics, a control keeping its keys), templates (tab stops by
// default, hidden items, a font's base units), modal dialogs disabling
// their owner and nesting, the modal answers pressing real controls and
// entering values, the person's keys over a desktop back end, message boxes
// as dialogs, and a superclassed control in a dialog.
#include "platform/pdlgmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "tests/platform/pwintest_util.h"

namespace {

// The test window classes go by these names both when they are registered and in the item
// templates, so a template finds its procedure through the string alone.
constexpr const char* kPdialogRadioClass = "PdialogRadio";
constexpr const char* kPdialogAllKeysClass = "PdialogAllKeys";
constexpr const char* kPdialogSuperEditClass = "PdialogSuperEdit";

// One message as the dialog procedure got it. The sender's id is looked up on arrival, because the
// tests read the list after a modal dialog has ended and could no longer ask the control for it.
struct PdialogHeard {
  WindowId window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
  int32_t from_id;  // commands: the id of the control that sent it
};
std::vector<PdialogHeard> g_pdialog_heard;          // what the dialog procedure got
std::vector<WindowId> g_pdialog_clicked;     // radio buttons sent PCTL_BM_CLICK
std::vector<uint32_t> g_pdialog_kept_keys;   // keys the all-keys control got
std::vector<std::string> g_pdialog_reasons;
// Goes back as the answer to MSG_INITDIALOG. With 1 the tests find the focus on the first tab stop
// once the dialog is open.
int32_t g_pdialog_init_answer = 1;
int32_t g_pdialog_super_messages = 0;
// The edit class's own procedure. pdialog_super_edit_proc calls it without a null check, so it
// must be filled from pwin_get_class_info before a window of the superclass is made.
PWinProc g_pdialog_edit_proc = nullptr;

// The dialog procedure: records, ends a modal dialog on commands 1 and 2
// clicked, answers MSG_INITDIALOG with g_pdialog_init_answer.
int32_t g_pdialog_check_at_ok = -1;  // the check box's state when OK was clicked

// Each message is recorded before it is acted on, so the command that ends a dialog is in the list
// too. Commands are answered with 1 and other messages, the init message aside, with 0.
int32_t pdialog_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The check box is asked while the dialog still stands; after pwin_end_dialog further down, a
  // modal test would have no control left to ask.
  if (message == MSG_COMMAND && wparam == 1) g_pdialog_check_at_ok = pwin_send(pwin_get_item(dialog, 5), PCTL_BM_GETCHECK, 0, 0);
  // A command's lparam is the window of the control that sent it; other messages use lparam
  // differently, so they get id 0.
  const int32_t from = message == MSG_COMMAND ? pwin_get_id(static_cast<WindowId>(lparam)) : 0;
  g_pdialog_heard.push_back({dialog, message, wparam, lparam, from});
  if (message == MSG_INITDIALOG) return g_pdialog_init_answer;
  if (message == MSG_COMMAND) {
    // A command packs the control's id in the low 16 bits of wparam and the notice in the high 16.
    // An edit with id 11 reporting a change sends 11 | PCTL_EN_CHANGE << 16.
    const uint32_t id = wparam & 0xFFFF;
    // The notice must be 0, the value of a click, so another notice from control 1 or 2 does not
    // close the dialog. Modeless dialogs come through here as well, and the tests go on using
    // those afterwards.
    if ((wparam >> 16) == 0 && (id == 1 || id == 2)) pwin_end_dialog(dialog, static_cast<int32_t>(id));
    return 1;
  }
  return 0;
}

// The commands the dialog procedure got, the edit fields' focus notices
// aside.
std::vector<uint32_t> pdialog_commands() {
  // Whole wparam values are returned in the order they arrived, so a test can compare ids and
  // notices at once. Other edit notices, such as PCTL_EN_CHANGE, stay in the list, and the tests
  // of scripted values count on that.
  std::vector<uint32_t> out;
  for (const PdialogHeard& h : g_pdialog_heard) {
    const uint32_t notice = h.wparam >> 16;
    // The filter goes by the notice's value, not by the sender. Focus notices would otherwise turn
    // up in the exact comparisons whenever the focus enters or leaves an edit.
    if (h.message == MSG_COMMAND && notice != PCTL_EN_SETFOCUS && notice != PCTL_EN_KILLFOCUS) {
      out.push_back(h.wparam);
    }
  }
  return out;
}

// A radio button of a test class: it answers as one to the dialog manager
// and tells its parent when clicked.
int32_t pdialog_radio_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The radio flag in this answer is how a class the dialog manager does not know gets treated as
  // a radio button, so that an arrow reaching it also clicks it.
  if (message == MSG_GETDLGCODE) return static_cast<int32_t>(PCTL_DLGC_BUTTON | PCTL_DLGC_RADIOBUTTON);
  if (message == PCTL_BM_CLICK) {
    g_pdialog_clicked.push_back(window);
    // The parent hears of the click through the ordinary command path, so it lands in
    // g_pdialog_heard as the button's id with PCTL_BN_CLICKED.
    pctl_notify(window, PCTL_BN_CLICKED);
    return 0;
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

// A control that keeps Enter (as a multi-line edit does) and nothing else.
int32_t pdialog_all_keys_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_GETDLGCODE) {
    // The lparam of MSG_GETDLGCODE may carry the message being decided on. It can also be absent,
    // hence the null check before the key is looked at.
    const PMessage* asked = pctl_message_block(lparam);
    const bool enter = asked && asked->message == MSG_KEYDOWN && asked->wparam == VK_RETURN;
    // The answer depends on the key. For Enter going down it includes PCTL_DLGC_WANTALLKEYS, so
    // the control gets the key; for Tab it has just characters and arrows, so the dialog still
    // moves the focus.
    return static_cast<int32_t>(PCTL_DLGC_WANTCHARS | PCTL_DLGC_WANTARROWS | (enter ? PCTL_DLGC_WANTALLKEYS : 0));
  }
  if (message == MSG_KEYDOWN) g_pdialog_kept_keys.push_back(wparam);
  return pwin_default_proc(window, message, wparam, lparam);
}

// A button's superclass that records the styles the dialog manager gives
// it and takes them (as the button class does).
constexpr const char* kPdialogLookButtonClass = "PdialogLookButton";
// The button class's own procedure, called without a null check. It has to be set before the first
// window of the superclass is created.
PWinProc g_pdialog_button_proc = nullptr;
// Kept in order of arrival, because the test compares the whole sequence and not just the final
// look of the buttons.
std::vector<std::pair<int32_t, uint32_t>> g_pdialog_styles_given;  // id, style
int32_t pdialog_look_button_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == PCTL_BM_SETSTYLE) {
    g_pdialog_styles_given.emplace_back(pwin_get_id(window), wparam);
    // Just the button type bits are replaced. A push button with PCTL_WS_TABSTOP that is given
    // PCTL_BS_DEFPUSHBUTTON becomes a default push button and keeps its tab stop. Storing wparam
    // whole would drop such flags.
    pwin_set_style(window, (pwin_get_style(window) & ~PCTL_BS_TYPEMASK) | (wparam & PCTL_BS_TYPEMASK));
  }
  // PCTL_BM_SETSTYLE is passed on as well, so the real button procedure also acts on the new
  // style.
  return g_pdialog_button_proc(window, message, wparam, lparam);
}

// An edit field's superclass: counts what passes through, then hands it on.
int32_t pdialog_super_edit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // A count above zero proves that the messages went through the superclass and not straight to
  // the edit procedure.
  ++g_pdialog_super_messages;
  return g_pdialog_edit_proc(window, message, wparam, lparam);
}

// Installed by SetUp. Tests that script their answers expect the list of reasons to stay empty,
// meaning that no modal question took the answers by surprise.
void pdialog_record_unexpected(const PModalQuestion&, const char* reason) { g_pdialog_reasons.push_back(reason); }

// The keyboard dialog: a label and its edit, a radio group, Apply, a
// control keeping Enter, OK (the default), Cancel, and a hidden button.
const ResDialogItem kPdialogKeyItems[] = {
    {10, "static", PCTL_SS_LEFT, "&Name:", 4, 4, 30, 8},
    {11, "edit", PCTL_WS_TABSTOP | PCTL_WS_GROUP, "abc", 40, 4, 80, 12},
    {20, kPdialogRadioClass, PCTL_WS_TABSTOP | PCTL_WS_GROUP, "&Red", 4, 20, 40, 10},
    {21, kPdialogRadioClass, 0, "&Green", 4, 32, 40, 10},
    {22, kPdialogRadioClass, 0, "&Blue", 4, 44, 40, 10},
    {30, "button", PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP | PCTL_WS_GROUP, "&Apply", 60, 20, 40, 14},
    {31, kPdialogAllKeysClass, PCTL_WS_TABSTOP, "", 60, 40, 60, 30},
    {1, "button", PCTL_BS_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 4, 80, 40, 14},
    {2, "button", PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP, "Cancel", 50, 80, 40, 14},
    {40, "button", PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP, "&Hidden", 96, 80, 40, 14, true},
};
// Scripted answers and values are filed under a template's number, so dialogs that are scripted
// separately need different numbers.
constexpr uint16_t kPdialogKeyTemplate = 4001;
// Sizes are in dialog units, not pixels. The items are not part of the header; they are passed
// beside it when the dialog is created.
const ResDialog kPdialogKeyDialog{kPdialogKeyTemplate, "Keys", 0, 0, 140, 100, {}};

// A small dialog for the modal answers: an edit, a check box, a disabled
// button, OK and Cancel.
const ResDialogItem kPdialogAnswerItems[] = {
    {11, "edit", 0, "", 4, 4, 80, 12},
    {5, "button", PCTL_BS_AUTOCHECKBOX, "&Check", 4, 20, 60, 10},
    {6, "button", PCTL_BS_PUSHBUTTON | PWIN_STYLE_DISABLED, "Off", 4, 34, 40, 14},
    {1, "button", PCTL_BS_DEFPUSHBUTTON, "OK", 50, 34, 40, 14},
    {2, "button", PCTL_BS_PUSHBUTTON, "Cancel", 96, 34, 40, 14},
};
constexpr uint16_t kPdialogAnswerTemplate = 4002;
// Its items name no tab stops, so the dialog manager gives them the standard ones. Tests reuse
// this header with other item lists, and scripts filed under its number still apply to them.
const ResDialog kPdialogAnswerDialog{kPdialogAnswerTemplate, "Answers", 0, 0, 140, 52, {}};

// The fixture for all the tests here. It holds an active owner window and at most one modeless
// dialog in dialog_, which item() and key() work on. Modal dialogs do not set dialog_; their tests
// look at what the dialog procedure recorded.
class PdialogTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The templates name classes such as "button" and "edit", which must be registered before a
    // dialog is created from them.
    pctl_register_classes();
    g_pdialog_heard.clear();
    g_pdialog_clicked.clear();
    g_pdialog_kept_keys.clear();
    g_pdialog_reasons.clear();
    g_pdialog_init_answer = 1;
    g_pdialog_super_messages = 0;
    // Answers and values a previous test left in the script would otherwise be given to this
    // test's dialogs.
    pmodal_script_clear();
    // The hook is shared by the whole program, so the earlier one is kept for TearDown to put
    // back.
    previous_hook_ = pmodal_set_unexpected_hook(pdialog_record_unexpected);
    // A class may still be registered from an earlier test in the same run, so it is registered
    // just when the name is free.
    if (!pwin_class_exists(kPdialogRadioClass)) pwin_register_class({kPdialogRadioClass, pdialog_radio_proc, 0, 0, 0, 0});
    if (!pwin_class_exists(kPdialogAllKeysClass)) pwin_register_class({kPdialogAllKeysClass, pdialog_all_keys_proc, 0, 0, 0, 0});
    owner_ = make(pwintest::kClass, {100, 80, 700, 500});
    pwin_activate(owner_);
  }
  void TearDown() override {
    // Many tests destroy their dialog themselves or never open one, so the handle is checked
    // first.
    if (pwin_is_window(dialog_)) pwin_destroy(dialog_);
    // Without this, a later test's modal loop would still wait on the desktop back end's list of
    // keys.
    pwinback_set(nullptr);
    pmodal_script_clear();
    pmodal_set_unexpected_hook(previous_hook_);
    WindowTest::TearDown();
  }

  // Opens a fresh keyboard dialog, shown and active. A test that calls it in a loop must destroy
  // the dialog at the end of each pass, since dialog_ holds one handle. The list is cleared last,
  // so the init message and the opening focus notices are not taken for results of a key.
  WindowId open_keys() {
    dialog_ = pdlgmgr_create_modeless(kPdialogKeyDialog, kPdialogKeyItems, owner_, pdialog_proc, 0);
    pwin_show(dialog_, true);
    pwin_activate(dialog_);
    g_pdialog_heard.clear();
    return dialog_;
  }
  WindowId item(int32_t id) const { return pwin_get_item(dialog_, id); }
  // A key as the loop reads it: for the focus, as a system key with Alt.
  bool key(int vk, bool shift = false) {
    // The message has no room for Shift; the dialog manager sees it through the key state. It is
    // set just for this one call and released after it, so the next key is not shifted by
    // accident.
    pinput_set_key_down(VK_SHIFT, shift);
    // Only the key down is handed over, and nothing is dispatched afterwards. A key the focused
    // control keeps must therefore reach it within this call, as the test with the all-keys
    // control shows.
    const bool taken = pwin_is_dialog_message(dialog_, {pwin_get_focus(), MSG_KEYDOWN, static_cast<uint32_t>(vk), 1});
    pinput_set_key_down(VK_SHIFT, false);
    return taken;
  }

  WindowId owner_ = 0;
  WindowId dialog_ = 0;

 private:
  PModalUnexpectedHook previous_hook_ = nullptr;
};

TEST_F(PdialogTest, TabGoesRoundTheTabStopsBothWays) {
  open_keys();
  EXPECT_EQ(pwin_get_focus(), item(11)) << "the first tab stop has the focus after the init message";
  struct Step {
    bool shift;
    int32_t focus;
  };
  // The label, the group's other radio buttons and the hidden button have
  // no tab stop or are passed over.
  const Step steps[] = {{false, 20}, {false, 30}, {false, 31}, {false, 1}, {false, 2},
                        {false, 11}, {true, 2},   {true, 1},   {true, 31}};
  // From 11, Tab passes 21 and 22 on the way from 20 to 30, and the hidden 40 on the way from 2
  // back to 11. Backwards from 11 it passes 40 again and lands on 2.
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.focus << (s.shift ? " backwards" : ""));
    EXPECT_TRUE(key(VK_TAB, s.shift));
    EXPECT_EQ(pwin_get_id(pwin_get_focus()), s.focus);
  }
  pwin_set_focus(item(2));
  // The selection is first collapsed to a caret after one letter, so a full selection afterwards
  // can only come from the Tab.
  pwin_send(item(11), PCTL_EM_SETSEL, 1, 1);
  key(VK_TAB);
  // The low half is the start of the selection and the high half its end: "abc" selected whole
  // gives 0 and 3.
  EXPECT_EQ(pwin_send(item(11), PCTL_EM_GETSEL, 0, 0), 0 | 3 << 16) << "an edit reached by Tab has its text selected";
  // The focus is on 11, so the next stop would be 20. With that disabled, 21 and 22 still have no
  // tab stop, and the focus goes on to 30.
  pwin_enable(item(20), false);
  key(VK_TAB);
  EXPECT_EQ(pwin_get_id(pwin_get_focus()), 30) << "a disabled control is passed over";
}

TEST_F(PdialogTest, ATemplateWithoutTabStopsGetsTheStandardOnes) {
  const ResDialogItem items[] = {
      {1, "button", PCTL_BS_PUSHBUTTON, "", 0, 0, 10, 10},
      {2, "static", 0, "", 0, 0, 10, 10},
      {3, "button", PCTL_BS_GROUPBOX, "", 0, 0, 10, 10},
      {4, "button", PCTL_BS_AUTORADIOBUTTON, "", 0, 0, 10, 10},
      {5, "button", PCTL_BS_AUTORADIOBUTTON, "", 0, 0, 10, 10},
      {6, "button", PCTL_BS_RADIOBUTTON | PCTL_WS_GROUP, "", 0, 0, 10, 10},
      {7, "edit", 0, "", 0, 0, 10, 10},
      {8, "listbox", 0, "", 0, 0, 10, 10},
      {9, "combobox", 0, "", 0, 0, 10, 10},
      {10, "scrollbar", 0, "", 0, 0, 10, 10},
      {11, "button", PCTL_BS_AUTOCHECKBOX, "", 0, 0, 10, 10, true},
      {12, pwintest::kClass, 0, "", 0, 0, 10, 10},
  };
  dialog_ = pdlgmgr_create_modeless({0, "", 0, 0, 100, 100, {}}, items, owner_, pdialog_proc, 0);
  // Indexed by id - 1. Of the radio buttons, 4 starts a run and gets the stop, 5 follows it and
  // gets none, and 6 starts a new group and gets its own. The static, the group box and the class
  // unknown to the manager get none; the hidden check box 11 does.
  const bool expected[] = {true, false, false, true, false, true, true, true, true, true, true, false};
  for (int32_t id = 1; id <= 12; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ((pwin_get_style(item(id)) & PCTL_WS_TABSTOP) != 0, expected[id - 1]);
    EXPECT_EQ(pwin_is_visible(item(id)), id != 11) << "shown unless marked hidden";
  }
}

TEST_F(PdialogTest, ArrowsGoRoundTheGroupAndClickTheRadioButtons) {
  open_keys();
  pwin_set_focus(item(20));
  struct Step {
    int vk;
    int32_t focus;
  };
  // The group runs from 20 up to the next item with PCTL_WS_GROUP, which is 30. Down from 22
  // therefore wraps to 20 instead of leaving the group, and Up from 20 wraps to 22.
  const Step steps[] = {{VK_DOWN, 21}, {VK_RIGHT, 22}, {VK_DOWN, 20}, {VK_UP, 22}, {VK_LEFT, 21}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.focus);
    // Cleared for each step, so the comparison below also proves that the button was clicked
    // exactly once.
    g_pdialog_clicked.clear();
    EXPECT_TRUE(key(s.vk));
    EXPECT_EQ(pwin_get_id(pwin_get_focus()), s.focus);
    EXPECT_EQ(g_pdialog_clicked, std::vector<WindowId>{item(s.focus)}) << "the radio button reached is clicked";
  }
  ASSERT_FALSE(pdialog_commands().empty());
  EXPECT_EQ(pdialog_commands().back(), 21u | PCTL_BN_CLICKED << 16) << "its notice reaches the dialog procedure";
  // The last step left the focus on 21. Down would reach 22, but with that disabled it wraps on to
  // 20.
  pwin_enable(item(22), false);
  key(VK_DOWN);
  EXPECT_EQ(pwin_get_id(pwin_get_focus()), 20) << "a disabled one is passed over";
  // The edit shares no group with the radio buttons and answers for its own arrows, so the focus
  // has to stay put.
  pwin_set_focus(item(11));
  key(VK_DOWN);
  EXPECT_EQ(pwin_get_focus(), item(11)) << "an edit field keeps its arrows";
}

TEST_F(PdialogTest, ArrowsCheckTheAutomaticRadioButtonsOfTheGroup) {
  const ResDialogItem items[] = {
      {20, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "&Red", 4, 4, 40, 10},
      {21, "button", PCTL_BS_AUTORADIOBUTTON, "&Green", 4, 16, 40, 10},
      {22, "button", PCTL_BS_AUTORADIOBUTTON, "&Blue", 4, 28, 40, 10},
      {1, "button", PCTL_BS_DEFPUSHBUTTON | PCTL_WS_GROUP | PCTL_WS_TABSTOP, "OK", 50, 4, 40, 14},
  };
  dialog_ = pdlgmgr_create_modeless({0, "", 0, 0, 100, 44, {}}, items, owner_, pdialog_proc, 0);
  pwin_set_focus(item(20));
  struct Step {
    int vk;
    int32_t checked;
  };
  // Here the real button class keeps the check marks, so each step tests both that the reached
  // button is checked and that the other two of the group are cleared.
  const Step steps[] = {{VK_DOWN, 21}, {VK_DOWN, 22}, {VK_DOWN, 20}, {VK_UP, 22}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.checked);
    key(s.vk);
    EXPECT_EQ(pwin_get_id(pwin_get_focus()), s.checked);
    for (int32_t id : {20, 21, 22}) {
      EXPECT_EQ(pwin_send(item(id), PCTL_BM_GETCHECK, 0, 0),
                static_cast<int32_t>(id == s.checked ? PCTL_BST_CHECKED : PCTL_BST_UNCHECKED))
          << id;
    }
  }
  EXPECT_EQ(pwin_send(item(1), PCTL_BM_GETCHECK, 0, 0), 0) << "the next group is untouched";
  g_pdialog_heard.clear();
  // The focus is on 22 at this point, so a check on 21 can only come from the letter. A lower-case
  // g matches the capital in "&Green".
  pwin_is_dialog_message(dialog_, {pwin_get_focus(), MSG_SYSCHAR, 'g', 1});
  EXPECT_EQ(pwin_send(item(21), PCTL_BM_GETCHECK, 0, 0), static_cast<int32_t>(PCTL_BST_CHECKED)) << "by its mnemonic";
  EXPECT_EQ(pdialog_commands(), std::vector<uint32_t>{21});
}

TEST_F(PdialogTest, EnterPressesTheFocusedOrDefaultButtonAndEscapeIsCancel) {
  struct Case {
    const char* name;
    int32_t focus;
    int vk;
    uint32_t command;
    int32_t control;
  };
  const Case cases[] = {
      {"Enter in the edit: the default button", 11, VK_RETURN, 1, 1},
      {"Enter on a push button: that one", 30, VK_RETURN, 30, 30},
      {"Escape: Cancel", 11, VK_ESCAPE, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new dialog, because commands 1 and 2 make the dialog procedure call
    // pwin_end_dialog.
    open_keys();
    pwin_set_focus(item(c.focus));
    g_pdialog_heard.clear();
    EXPECT_TRUE(key(c.vk));
    ASSERT_EQ(pdialog_commands().size(), 1u);
    EXPECT_EQ(pdialog_commands()[0], c.command);
    // Besides the id, the command must carry the window of the real button, as a mouse click
    // would. The windows are compared before the dialog is destroyed.
    EXPECT_EQ(g_pdialog_heard.back().lparam, static_cast<int32_t>(item(c.control)));
    pwin_destroy(dialog_);
  }
}

TEST_F(PdialogTest, EscapeSendsTheDialogsOwnCancelCommand) {
  struct Case {
    const char* name;
    int32_t cancel_id;
    std::vector<uint32_t> commands;
  };
  const Case cases[] = {
      {"a cancel button that is not item 2", 30, {30}},
      {"no cancel button: nothing", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_keys();
    // Escape follows this id and not a fixed item 2. With 30 it presses Apply; with 0 the key is
    // still taken, but no command is sent.
    pwin_set_dialog_cancel_id(dialog_, c.cancel_id);
    pwin_set_focus(item(11));
    g_pdialog_heard.clear();
    EXPECT_TRUE(key(VK_ESCAPE)) << "the dialog's key either way";
    EXPECT_EQ(pdialog_commands(), c.commands);
    // Without a command the recorded list may be empty, and back() on an empty vector is
    // undefined.
    if (!c.commands.empty()) {
      EXPECT_EQ(g_pdialog_heard.back().lparam, static_cast<int32_t>(item(c.cancel_id)));
    }
    pwin_destroy(dialog_);
  }
}

// Watches the PCTL_BM_SETSTYLE messages through a superclass of the button, since the default look
// is handed from one button to another by those messages.
TEST_F(PdialogTest, TheDefaultLookFollowsTheFocusedPushButton) {
  PWinClass button{};
  ASSERT_TRUE(pwin_get_class_info("BUTTON", &button));
  // Set outside the registration check on purpose: the class may already exist from an earlier
  // run, but the procedure still needs this pointer.
  g_pdialog_button_proc = button.proc;
  if (!pwin_class_exists(kPdialogLookButtonClass)) {
    // Only the name and the procedure change; the rest of the button class's description is taken
    // over as it is.
    button.name = kPdialogLookButtonClass;
    button.proc = pdialog_look_button_proc;
    ASSERT_TRUE(pwin_register_class(button));
  }
  const ResDialogItem items[] = {
      {11, "edit", PCTL_WS_TABSTOP, "", 4, 4, 80, 12},
      {30, kPdialogLookButtonClass, PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP, "Apply", 4, 20, 40, 14},
      {1, kPdialogLookButtonClass, PCTL_BS_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 50, 20, 40, 14},
  };
  dialog_ = pdlgmgr_create_modeless({0, "", 0, 0, 100, 40, {}}, items, owner_, pdialog_proc, 0);
  using Given = std::vector<std::pair<int32_t, uint32_t>>;
  struct Step {
    int32_t focus;
    Given given;
  };
  const Step steps[] = {
      {30, {{30, PCTL_BS_DEFPUSHBUTTON}, {1, PCTL_BS_PUSHBUTTON}}},
      {1, {{30, PCTL_BS_PUSHBUTTON}, {1, PCTL_BS_DEFPUSHBUTTON}}},
      {11, {}},
      {30, {{30, PCTL_BS_DEFPUSHBUTTON}, {1, PCTL_BS_PUSHBUTTON}}},
      {11, {{30, PCTL_BS_PUSHBUTTON}, {1, PCTL_BS_DEFPUSHBUTTON}}},  // back to the template's default
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.focus);
    g_pdialog_styles_given.clear();
    // Tab from 1 wraps round to 11, but from 30 it would go on to 1. The last step from 30 back to
    // 11 therefore needs Shift.
    key(VK_TAB, s.focus == 11 && pwin_get_id(pwin_get_focus()) == 30);
    ASSERT_EQ(pwin_get_id(pwin_get_focus()), s.focus);
    // Moving from 1 to 11 gives no messages, because OK already has the default look. Moving from
    // 30 to 11 gives two, as the look must go back from Apply to OK.
    EXPECT_EQ(g_pdialog_styles_given, s.given);
  }
  g_pdialog_heard.clear();
  // The focus is moved directly and not by Tab, and Enter must follow it all the same.
  pwin_set_focus(item(30));
  key(VK_RETURN);
  EXPECT_EQ(pdialog_commands(), std::vector<uint32_t>{30}) << "Enter presses the focused push button";
}

TEST_F(PdialogTest, AControlThatAsksForAKeyKeepsIt) {
  open_keys();
  pwin_set_focus(item(31));
  EXPECT_TRUE(key(VK_RETURN));
  EXPECT_EQ(g_pdialog_kept_keys, std::vector<uint32_t>{VK_RETURN}) << "Enter goes to the control";
  EXPECT_TRUE(pdialog_commands().empty()) << "and presses no button";
  key(VK_TAB);
  EXPECT_EQ(pwin_get_id(pwin_get_focus()), 1) << "Tab is still the dialog's";
  // Still the Enter from before: the Tab was used by the dialog and did not reach the control as a
  // key.
  EXPECT_EQ(g_pdialog_kept_keys.size(), 1u);
}

TEST_F(PdialogTest, AltAndALetterGoToTheControlWithThatMnemonic) {
  struct Case {
    const char* name;
    PMessage message;  // window filled in
    int32_t focus;     // 0: unchanged
    std::vector<uint32_t> commands;
  };
  const Case cases[] = {
      {"a push button is clicked", {0, MSG_SYSCHAR, 'a', 1}, 0, {30}},
      {"as a key down with Alt", {0, MSG_SYSKEYDOWN, 'A', 1}, 0, {30}},
      {"a label gives it to the control after it", {0, MSG_SYSCHAR, 'n', 1}, 11, {}},
      {"a radio button takes the focus and is clicked", {0, MSG_SYSCHAR, 'G', 1}, 21, {21}},
      {"a hidden button has none", {0, MSG_SYSCHAR, 'h', 1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_keys();
    // Starting from Cancel, which is the target of no case, makes both a move of the focus and its
    // absence visible.
    pwin_set_focus(item(2));
    g_pdialog_heard.clear();
    PMessage m = c.message;
    // The window can be filled in only now, since the controls do not exist while the table of
    // cases is built.
    m.window = pwin_get_focus();
    // The message counts as taken even for the hidden button's letter, which moves no focus and
    // sends no command.
    EXPECT_TRUE(pwin_is_dialog_message(dialog_, m));
    EXPECT_EQ(pwin_get_id(pwin_get_focus()), c.focus == 0 ? 2 : c.focus);
    EXPECT_EQ(pdialog_commands(), c.commands);
    pwin_destroy(dialog_);
  }
}

TEST_F(PdialogTest, AModelessDialogGetsItsKeysFromTheLoopThroughOneCall) {
  open_keys();
  // The keys a person gives, read from the queue as the main loop reads
  // them: each handed to the dialog by the one call, the rest dispatched.
  auto give = [&](int vk) {
    // Both halves of the key press are queued before the loop below drains the queue, including
    // the character messages that come from them.
    pinput_key(vk, true);
    pinput_key(vk, false);
    PMessage m{};
    while (pwin_peek(&m, 0, 0, 0, true)) {
      // A message the dialog took must not be dispatched as well, or the control would get it
      // twice.
      if (!pwin_is_dialog_message(dialog_, m)) pwin_dispatch(m);
    }
  };
  give(VK_TAB);
  EXPECT_EQ(pwin_get_id(pwin_get_focus()), 20);
  give(VK_DOWN);
  EXPECT_EQ(pwin_get_id(pwin_get_focus()), 21);
  give(VK_RETURN);
  give(VK_ESCAPE);
  // Down clicks radio button 21. Enter on a radio button presses the default button, 1, and Escape
  // sends 2. The dialog is modeless and still takes keys after both commands.
  EXPECT_EQ(pdialog_commands(), (std::vector<uint32_t>{21u | PCTL_BN_CLICKED << 16, 1, 2}));
  pwin_set_focus(item(11));
  // The caret is put after the last letter of "abc". Shift is not held, so the X key gives a small
  // x at the end.
  pwin_send(item(11), PCTL_EM_SETSEL, 3, 3);
  give('X');
  EXPECT_EQ(pctl_get_text(item(11)), "abcx") << "a key the dialog leaves is typed into the control";
}

// An outer modal dialog opens an inner one from its own init message. The values pass through
// static variables because the dialog procedures are plain function pointers, and a lambda with
// captures does not convert to one.
TEST_F(PdialogTest, AModalDialogDisablesItsOwnerAndNests) {
  static WindowId owner;
  static std::vector<bool> enabled;  // owner, outer: at the inner's init, then the outer's after it
  owner = owner_;
  enabled.clear();
  auto inner = [](WindowId dialog, uint32_t message, uint32_t, int32_t outer) -> int32_t {
    if (message == MSG_INITDIALOG) {
      enabled.push_back(pwin_is_enabled(owner));
      // The inner dialog learns its owner from the init parameter, which the outer one fills with
      // its own window.
      enabled.push_back(pwin_is_enabled(static_cast<WindowId>(outer)));
      pwin_end_dialog(dialog, 7);
    }
    return 0;
  };
  static PWinDialogProc inner_proc = inner;
  auto outer_proc = [](WindowId dialog, uint32_t message, uint32_t, int32_t) -> int32_t {
    if (message != MSG_INITDIALOG) return 0;
    enabled.push_back(pwin_is_enabled(owner));
    // This call returns only when the inner dialog has ended with 7. The outer then ends with 7 +
    // 1, which is the 8 the test expects.
    const int32_t result =
        pdlgmgr_run_modal(kPdialogKeyDialog, kPdialogKeyItems, dialog, inner_proc, static_cast<int32_t>(dialog), nullptr);
    enabled.push_back(pwin_is_enabled(dialog));
    pwin_end_dialog(dialog, result + 1);
    return 1;
  };
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, outer_proc, 0, nullptr), 8);
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}))
      << "the owner while the outer runs; owner and outer while the inner runs; the outer after";
  EXPECT_TRUE(pwin_is_enabled(owner_)) << "given back";

  // Ending a modal dialog must restore the owner's earlier state and not simply enable it; an
  // owner that was disabled beforehand shows the difference.
  pwin_enable(owner_, false);
  pmodal_script_answer(kPdialogAnswerTemplate, 1);
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, pdialog_proc, 0, nullptr), 1);
  EXPECT_FALSE(pwin_is_enabled(owner_)) << "an owner disabled before stays so";
  pwin_enable(owner_, true);

  // A dialog that cannot be opened gives -1, which no button here has as its id. The check after
  // these two calls makes sure that a failed start leaves the owner enabled.
  EXPECT_EQ(pwin_run_modal_dialog(9999, owner_, pdialog_proc, 0), -1) << "no such template";
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, nullptr, 0, nullptr), -1) << "no procedure";
  EXPECT_TRUE(pwin_is_enabled(owner_));
  EXPECT_TRUE(g_pdialog_reasons.empty());
}

TEST_F(PdialogTest, ScriptedAnswersArePressedThroughTheirControls) {
  // The answers are used in the order they were scripted. 5 checks the box and leaves the dialog
  // open, 6 is used up on the disabled button without a notice, and 1 ends the dialog.
  pmodal_script_answer(kPdialogAnswerTemplate, 5);
  pmodal_script_answer(kPdialogAnswerTemplate, 6);  // disabled: nothing
  pmodal_script_answer(kPdialogAnswerTemplate, 1);
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, pdialog_proc, 0, nullptr), 1);
  std::vector<PdialogHeard> clicks;
  for (const PdialogHeard& h : g_pdialog_heard) {
    if (h.message == MSG_COMMAND && (h.wparam >> 16) == PCTL_BN_CLICKED) clicks.push_back(h);
  }
  ASSERT_EQ(clicks.size(), 2u) << "the check box's and OK's own notices, none from the disabled button";
  EXPECT_EQ(clicks[0].wparam, 5u);
  EXPECT_EQ(clicks[0].from_id, 5) << "sent by the check box itself";
  EXPECT_EQ(clicks[1].wparam, 1u);
  // The dialog is gone by now, so this is the state the dialog procedure noted when OK's command
  // came in.
  EXPECT_EQ(g_pdialog_check_at_ok, static_cast<int32_t>(PCTL_BST_CHECKED)) << "the click checked the box";
  EXPECT_TRUE(g_pdialog_reasons.empty());
}

TEST_F(PdialogTest, ScriptedValuesAreTypedIntoTheirControlsOnce) {
  static std::string text;
  static std::string taken;
  auto proc = [](WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    if (message == MSG_COMMAND && wparam == 1) {
      text = pctl_get_text(pwin_get_item(dialog, 11));
      taken.clear();
      // The value has already been typed into the edit by this time. Taking it here shows that
      // typing does not use it up while the dialog runs.
      pmodal_take_value(kPdialogAnswerTemplate, 11, &taken);
    }
    return pdialog_proc(dialog, message, wparam, lparam);
  };
  pmodal_script_value(kPdialogAnswerTemplate, 11, "typed");
  pmodal_script_answer(kPdialogAnswerTemplate, 1);
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, proc, 0, nullptr), 1);
  EXPECT_EQ(text, "typed");
  EXPECT_EQ(taken, "typed") << "the value stays for the dialog's code to take";
  const std::vector<uint32_t> seen = pdialog_commands();
  // Five letters give one change notice, not five: the text is entered as a whole, and OK's
  // command follows it.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 11u | PCTL_EN_CHANGE << 16) << "the edit's own notice, before the press";

  // Entered in a dialog that ended, a value is not entered again.
  pmodal_script_value(kPdialogAnswerTemplate, 11, "once");
  // Two answers but a single value. The first run enters "once" and is cancelled; the second must
  // find no value left and send Cancel's command alone.
  pmodal_script_answer(kPdialogAnswerTemplate, 2);
  pmodal_script_answer(kPdialogAnswerTemplate, 2);
  g_pdialog_heard.clear();
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, pdialog_proc, 0, nullptr), 2);
  EXPECT_EQ(pdialog_commands().front(), 11u | PCTL_EN_CHANGE << 16);
  g_pdialog_heard.clear();
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, pdialog_proc, 0, nullptr), 2);
  EXPECT_EQ(pdialog_commands(), std::vector<uint32_t>{2});
  std::string value;
  EXPECT_FALSE(pmodal_take_value(kPdialogAnswerTemplate, 11, &value));
}

// A desktop back end: each wait gives the next key a person presses.
std::vector<int> g_pdialog_person_keys;
bool pdialog_poll() { return false; }
void pdialog_present(const PRect&) {}
void pdialog_cursor(int32_t, bool) {}
// Presses one key for each call and returns true, so the modal loop handles it before it waits
// again. False, once the list is empty, means that no more input will come.
bool pdialog_wait(uint32_t) {
  if (g_pdialog_person_keys.empty()) return false;
  pinput_key(g_pdialog_person_keys.front(), true);
  pinput_key(g_pdialog_person_keys.front(), false);
  g_pdialog_person_keys.erase(g_pdialog_person_keys.begin());
  return true;
}
// The back end is handed over by address, so it has to outlive its use; at namespace scope it
// does.
constexpr PWinBackend kPdialogDesktop = {"desktop", pdialog_poll, pdialog_present, pdialog_cursor, pdialog_wait};

TEST_F(PdialogTest, OverADesktopBackEndTheModalLoopWaitsForThePerson) {
  pwinback_set(&kPdialogDesktop);
  // From the edit: Tab to the check box, Tab to OK, Tab to Cancel (the
  // disabled button passed), Enter presses it.
  g_pdialog_person_keys = {VK_TAB, VK_TAB, VK_TAB, VK_RETURN};
  // Compared after the dialog has closed: an unchanged count shows that the person's keys alone
  // ended it.
  const size_t asked = pmodal_question_count();
  const ResDialogItem items[] = {
      {11, "edit", PCTL_WS_TABSTOP, "", 4, 4, 80, 12},
      {5, "button", PCTL_BS_AUTOCHECKBOX | PCTL_WS_TABSTOP, "&Check", 4, 20, 60, 10},
      {6, "button", PCTL_BS_PUSHBUTTON | PWIN_STYLE_DISABLED | PCTL_WS_TABSTOP, "Off", 4, 34, 40, 14},
      {1, "button", PCTL_BS_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 50, 34, 40, 14},
      {2, "button", PCTL_BS_PUSHBUTTON | PCTL_WS_TABSTOP, "Cancel", 96, 34, 40, 14},
  };
  // Unlike the shared answer items, these name their tab stops, the disabled button included. It
  // is thus passed over for being disabled and not for lacking a stop.
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, items, owner_, pdialog_proc, 0, nullptr), 2);
  EXPECT_TRUE(g_pdialog_person_keys.empty());
  EXPECT_EQ(pmodal_question_count(), asked) << "nothing was asked of the modal answers";

  // A message box the person answers: Tab from Yes to No, Enter.
  g_pdialog_person_keys = {VK_TAB, VK_RETURN};
  EXPECT_EQ(pmodal_message_box(owner_, "Save?", "Korvana", PMB_YESNO), PMB_IDNO);
  EXPECT_TRUE(g_pdialog_reasons.empty());

  // With nobody left to answer, the modal answers take over.
  g_pdialog_person_keys.clear();
  pmodal_script_answer(kPdialogAnswerTemplate, 1);
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogAnswerDialog, kPdialogAnswerItems, owner_, pdialog_proc, 0, nullptr), 1);
}

TEST_F(PdialogTest, MessageBoxesAreDialogsWithTheirButtons) {
  static std::vector<PModalControl> buttons;
  static bool owner_enabled = true;
  static WindowId owner;
  owner = owner_;
  // Replaces the recording hook for this test, and TearDown puts back the one from before SetUp.
  // The hook runs while the box is open, which is the one moment when the disabled owner can be
  // seen.
  pmodal_set_unexpected_hook([](const PModalQuestion& q, const char*) {
    buttons = q.controls;
    owner_enabled = pwin_is_enabled(owner);
  });
  // No answer is scripted, so the hook is called and the box falls back to Yes.
  EXPECT_EQ(pmodal_message_box(owner_, "Replace it?", "Korvana", PMB_YESNOCANCEL | PMB_ICONQUESTION), PMB_IDYES);
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, PModalKind::kMessageBox);
  EXPECT_EQ(q->text, "Replace it?");
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[1].id, PMB_IDNO);
  EXPECT_EQ(buttons[1].text, "&No");
  EXPECT_GT(buttons[1].rect.left, buttons[0].rect.right) << "in a row";
  EXPECT_FALSE(owner_enabled) << "the owner is disabled while the box runs";
  EXPECT_TRUE(pwin_is_enabled(owner_));
}

TEST_F(PdialogTest, ATemplateFontSetsTheBaseUnitsAndGoesToEveryControl) {
  EXPECT_EQ(ptext_font_base_units(ptext_stock_font(PTextStock::kDialog)).x, 6);
  EXPECT_EQ(ptext_font_base_units(ptext_stock_font(PTextStock::kDialog)).y, 13);
  ResDialog header{0, "Font", 0, 0, 100, 50, {}};
  header.font_face = PTEXT_TEST_FACE;
  // 20 points at 96 dots per inch are 20 * 96 / 72 = 26.7, rounded to 27 pixels.
  header.font_points = 20;  // 27 pixels: letters 13 wide, a cell 33 high
  const ResDialogItem items[] = {{3, "edit", 0, "", 8, 8, 40, 12}};
  dialog_ = pdlgmgr_create_modeless(header, items, owner_, pdialog_proc, 0);
  PRect rect{};
  pwin_get_rect(item(3), &rect);
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height, both rounded to the nearest. Here the left edge is 106 / 4 = 26 pixels and the top 268
  // / 8 = 33; with the stock font's width of 6, the left edge would be 12.
  EXPECT_EQ(rect.left, (8 * 13 + 2) / 4);
  EXPECT_EQ(rect.top, (8 * 33 + 4) / 8);
  EXPECT_EQ(rect.right - rect.left, (40 * 13 + 2) / 4);
  EXPECT_EQ(rect.bottom - rect.top, (12 * 33 + 4) / 8);
  // The template's size is that of the client area, without the frame: 1302 / 4 = 325 pixels wide.
  pwin_get_client_rect(dialog_, &rect);
  EXPECT_EQ(rect.right, (100 * 13 + 2) / 4);
  // Asking the edit itself proves that the template's font was given to the control and not just
  // used for the layout.
  const GdiId font = static_cast<GdiId>(pwin_send(item(3), MSG_GETFONT, 0, 0));
  EXPECT_NE(font, ptext_stock_font(PTextStock::kDialog));
  EXPECT_EQ(ptext_font_base_units(font).x, 13);
  EXPECT_EQ(ptext_font_base_units(font).y, 33);
}

TEST_F(PdialogTest, ADisabledWindowsControlsGetNoInput) {
  open_keys();
  // Messages waiting from opening the dialog are handled first, so they cannot mix with the clicks
  // below.
  pwin_pump();
  pwin_set_focus(item(2));
  pwin_enable(dialog_, false);
  EXPECT_EQ(pwin_get_focus(), 0u) << "the focus leaves a disabled window";
  EXPECT_EQ(pwin_set_focus(item(11)), 0u);
  EXPECT_EQ(pwin_get_focus(), 0u) << "a control inside a disabled window takes no focus";
  PRect r{};
  // The mouse works in screen coordinates. The rectangle is used for both pairs of clicks, as the
  // dialog does not move in between.
  pwin_get_screen_rect(item(30), &r);
  g_pdialog_heard.clear();
  pinput_mouse_button(VK_LBUTTON, true, {r.left + 3, r.top + 3});
  pinput_mouse_button(VK_LBUTTON, false, {r.left + 3, r.top + 3});
  pwin_pump();
  EXPECT_TRUE(pdialog_commands().empty()) << "nor a click";
  pwin_enable(dialog_, true);
  // The second half turns it round: the dialog is enabled again and just the button under the
  // mouse is disabled.
  pwin_enable(item(30), false);
  pinput_mouse_button(VK_LBUTTON, true, {r.left + 3, r.top + 3});
  pinput_mouse_button(VK_LBUTTON, false, {r.left + 3, r.top + 3});
  pwin_pump();
  EXPECT_TRUE(pdialog_commands().empty()) << "a disabled button takes no click";
  EXPECT_NE(pwin_get_focus(), item(30));
}

TEST_F(PdialogTest, ASuperclassedEditWorksAsADialogControl) {
  PWinClass edit{};
  ASSERT_TRUE(pwin_get_class_info("EDIT", &edit));
  // Set on each run, whether or not the class is already registered, because the superclass
  // procedure calls through it.
  g_pdialog_edit_proc = edit.proc;
  if (!pwin_class_exists(kPdialogSuperEditClass)) {
    PWinClass super = edit;
    super.name = kPdialogSuperEditClass;
    super.proc = pdialog_super_edit_proc;
    ASSERT_TRUE(pwin_register_class(super));
  }
  const ResDialogItem items[] = {
      {11, kPdialogSuperEditClass, PCTL_WS_TABSTOP, "old", 4, 4, 80, 12},
      {1, "button", PCTL_BS_DEFPUSHBUTTON | PCTL_WS_TABSTOP, "OK", 4, 20, 40, 14},
  };
  static std::string text;
  auto proc = [](WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    if (message == MSG_COMMAND && wparam == 1) text = pctl_get_text(pwin_get_item(dialog, 11));
    return pdialog_proc(dialog, message, wparam, lparam);
  };
  pmodal_script_value(kPdialogAnswerTemplate, 11, "new");
  pmodal_script_answer(kPdialogAnswerTemplate, 1);
  // Uses the answer dialog's number with its own items, so the value and the answer scripted above
  // are meant for this dialog.
  const ResDialog header{kPdialogAnswerTemplate, "Super", 0, 0, 100, 40, {}};
  EXPECT_EQ(pdlgmgr_run_modal(header, items, owner_, proc, 0, nullptr), 1);
  EXPECT_EQ(text, "new");
  ASSERT_FALSE(g_pdialog_heard.empty());
  // The raw list is read here because pdialog_commands() leaves focus notices out. Index 1 means
  // that exactly one message came before it.
  EXPECT_EQ(g_pdialog_heard[1].wparam, 11u | PCTL_EN_SETFOCUS << 16) << "the first tab stop took the focus after the init";
  const std::vector<uint32_t> seen = pdialog_commands();
  EXPECT_NE(std::find(seen.begin(), seen.end(), 11u | PCTL_EN_CHANGE << 16), seen.end());
  EXPECT_GT(g_pdialog_super_messages, 0);
}

}  // namespace

namespace {

// A dialog of the real list, combo box and multi-line edit, filled at
// MSG_INITDIALOG.
const ResDialogItem kPdialogListItems[] = {
    {12, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_BORDER, "", 4, 4, 60, 40},
    {13, "combobox", PCTL_CBS_DROPDOWNLIST, "", 70, 4, 60, 60},
    {14, "edit", PCTL_ES_MULTILINE | PCTL_WS_VSCROLL, "", 4, 50, 100, 30},
    {1, "button", PCTL_BS_DEFPUSHBUTTON, "OK", 4, 84, 40, 14},
    {2, "button", PCTL_BS_PUSHBUTTON, "Cancel", 50, 84, 40, 14},
};
constexpr uint16_t kPdialogListTemplate = 4003;
const ResDialog kPdialogListDialog{kPdialogListTemplate, "Lists", 0, 0, 140, 102, {}};

int32_t pdialog_list_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_INITDIALOG) {
    // The entries are added before the message goes on to pdialog_proc, so they are there by the
    // time a scripted value has to find its text.
    pctl_list_fill(pwin_get_item(dialog, 12), {"Alpha", "Beta", "Gamma"});
    for (const char* row : {"Red", "Green", "Blue"}) {
      pwin_send(pwin_get_item(dialog, 13), PCTL_CB_ADDSTRING, 0, pctl_text_param(row));
    }
  }
  return pdialog_proc(dialog, message, wparam, lparam);
}

}  // namespace

// A scripted value picks the entry with that text, and the list or combo
// box tells its dialog as it would for a person; the question shows the
// entries.
TEST_F(PdialogTest, ScriptedValuesPickTheListAndComboEntriesWithThatText) {
  // A list with no selection answers -1, so -2 tells a command that never came from a selection
  // that was never made.
  static int32_t list_at_ok = -2;
  static int32_t combo_at_ok = -2;
  auto proc = [](WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    if (message == MSG_COMMAND && wparam == 1) {
      list_at_ok = pwin_send(pwin_get_item(dialog, 12), PCTL_LB_GETCURSEL, 0, 0);
      combo_at_ok = pwin_send(pwin_get_item(dialog, 13), PCTL_CB_GETCURSEL, 0, 0);
    }
    return pdialog_list_proc(dialog, message, wparam, lparam);
  };
  pmodal_script_value(kPdialogListTemplate, 12, "Gamma");
  pmodal_script_value(kPdialogListTemplate, 13, "Green");
  pmodal_script_answer(kPdialogListTemplate, 1);
  EXPECT_EQ(pdlgmgr_run_modal(kPdialogListDialog, kPdialogListItems, owner_, proc, 0, nullptr), 1);
  // Positions count from 0: "Gamma" is the third row of the list and "Green" the second of the
  // combo box.
  EXPECT_EQ(list_at_ok, 2);
  EXPECT_EQ(combo_at_ok, 1);
  const std::vector<uint32_t> seen = pdialog_commands();
  EXPECT_NE(std::find(seen.begin(), seen.end(), 12u | PCTL_LBN_SELCHANGE << 16), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 13u | PCTL_CBN_SELCHANGE << 16), seen.end());
  const PModalQuestion* question = pmodal_last_question();
  ASSERT_NE(question, nullptr);
  // The question lists the controls in template order, the list first, with one entry to a line.
  // The combo box's text also shows that its rows keep the order in which they were added.
  EXPECT_EQ(question->controls[0].text, "Alpha\nBeta\nGamma");
  EXPECT_EQ(question->controls[1].text, "Red\nGreen\nBlue");
  EXPECT_TRUE(g_pdialog_reasons.empty());
}

// The real multi-line edit keeps Enter for a line break; Enter elsewhere
// still presses the default button.
TEST_F(PdialogTest, AMultiLineEditKeepsEnterAsALineBreak) {
  dialog_ = pdlgmgr_create_modeless(kPdialogListDialog, kPdialogListItems, owner_, pdialog_list_proc, 0);
  pwin_show(dialog_, true);
  pwin_activate(dialog_);
  g_pdialog_heard.clear();
  // Presses go through the queue here and not through key(), because letters the dialog does not
  // take must be dispatched to become text.
  auto press = [&](int vk) {
    pinput_key(vk, true);
    pinput_key(vk, false);
    PMessage message{};
    while (pwin_peek(&message, 0, 0, 0, true)) {
      if (!pwin_is_dialog_message(dialog_, message)) pwin_dispatch(message);
    }
  };
  pwin_set_focus(item(14));
  press('A');
  press(VK_RETURN);
  press('B');
  // Enter has put a carriage return and a line feed between the two letters.
  EXPECT_EQ(pctl_get_text(item(14)), "a\r\nb");
  const std::vector<uint32_t> typing = pdialog_commands();
  EXPECT_EQ(std::count(typing.begin(), typing.end(), 1u), 0) << "OK was not pressed";
  pwin_set_focus(item(12));
  press(VK_RETURN);
  const std::vector<uint32_t> seen = pdialog_commands();
  // The list of commands has not been cleared since the typing, so the count of one covers both
  // parts of the test.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1u), 1) << "from the list, Enter presses OK";
}
