// Framework dialogs: placement, the opening and closing protocols, the
// translation of control notices, the default handler's closing, and
// blocking dialogs, with a recording handler on test templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "dialogs/dlg.h"
#include "platform/pctl.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "shell/mainwnd.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/shell/shelltest_util.h"

namespace dlgfwtest {

// Drives the dialog framework through small test templates whose messages go to one recording
// handler. SetUp starts the program, installs templates and handlers and resets g_script; a test
// then opens a dialog, acts on it, and compares g_script.heard with the expected messages. The
// handler logs first and then mostly defers to dlg_default_handler, so the real default behaviour
// is under test while g_script bends single answers. Kinds must be scripted before the dialog they
// concern is opened, and modal answers before the call that asks for them.
constexpr int32_t kModeless = 126;  // ids without templates or handlers of their own
constexpr int32_t kOther = 171;
constexpr int32_t kModal = 169;
// The two modeless templates are children, which lets rect_in_main compare their rectangles
// directly with the work area. The modal template passes 0 instead.
constexpr uint32_t kChild = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION;

// The control ids are chosen to tell paths apart. The default button is 5, not OK (1), so an Enter
// that went to OK by mistake would show; the edit (3) comes first and so takes the initial focus;
// 4 is a push button with no special role.
const ResDialog kTemplates[] = {
    {kModeless, "Test", 0, 0, 120, 80,
     {
         {3, "edit", PCTL_ES_AUTOHSCROLL, "", 4, 4, 80, 12},
         {4, "button", 0, "Apply", 4, 20, 40, 14},
         {5, "button", RES_STYLE_DEFPUSHBUTTON, "Go", 48, 20, 40, 14},
         {6, "sedit", 0, "", 4, 38, 80, 12},
         {1, "button", 0, "OK", 4, 60, 40, 14},
         {2, "button", 0, "Cancel", 48, 60, 40, 14},
     },
     kChild, "KVDialog"},
    {kOther, "Other", 0, 0, 60, 40, {{2, "button", 0, "Cancel", 4, 4, 40, 14}}, kChild, "KVDialog"},
    {kModal, "Modal", 0, 0, 100, 50,
     {{1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 4, 30, 40, 14}, {2, "button", 0, "Cancel", 48, 30, 40, 14}},
     0, "KVModalDialog"},
};

// What the handler heard: the message with its control and code.
struct Heard {
  int32_t message;
  int32_t control;
  int32_t code;
  // Compares the three fields, which lets whole vectors of Heard be compared, order included.
  bool operator==(const Heard&) const = default;
};

// The handler is a plain function without a user pointer, so the tests and the handler share their
// state through this one object. SetUp assigns a fresh one before each test.
struct Script {
  // Grows until a test clears it. Tests that expect an exact sequence clear it after opening,
  // since opening alone logs several messages.
  std::vector<Heard> heard;
  // Element 0 also answers for kModal, because the handler singles out kOther only.
  int32_t kind[2] = {DLG_KIND_BLOCKING, DLG_KIND_BLOCKING};  // kModeless, kOther
  // The templates' controls are numbered 1 to 6, so the default 0 refuses none of them.
  int32_t refuse_control = 0;  // 27 answers 0 for it
  // 0 reports that the changes could not be undone, which makes Cancel raise an alert.
  int32_t revert = 1;
};
Script g_script;

// Logs the message before deciding on it, so a refused validation still appears in the log. The
// script then answers kind and revert questions and may refuse one control; the rest goes to the
// default handler.
int32_t recording_handler(int32_t message, DialogMessage* block) {
  // These messages are kept out of the log so that exact comparisons cover only the opening,
  // notice and closing protocols.
  if (message != DLG_MSG_KIND && message != DLG_MSG_ACTIVATED && message != DLG_MSG_MOVED &&
      message != DLG_MSG_RESIZED && message != DLG_MSG_MIN_TRACK && message != DLG_MSG_MAX_SIZE) {
    g_script.heard.push_back({message, block->control, block->code});
  }
  switch (message) {
    case DLG_MSG_KIND: return g_script.kind[block->dialog_id == kOther ? 1 : 0];
    case DLG_MSG_VALIDATE:
      // Returning here skips the default handler, and the framework then holds back the notice
      // that would have followed.
      if (block->control == g_script.refuse_control) return 0;
      break;
    case DLG_MSG_REVERT: return g_script.revert;
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}

// Looks for an exact match of the three values anywhere in the log, for tests that don't care
// about order. A match left over from an earlier step counts too, so clear the log between steps.
bool heard(int32_t message, int32_t control, int32_t code) {
  for (const Heard& h : g_script.heard) {
    if (h == Heard{message, control, code}) return true;
  }
  return false;
}

class DlgFrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves that helper. The wrapper makes SetUp stop too,
    // so nothing below runs on a program that did not start.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    // The array has static storage, so the templates outlive each dialog opened from them.
    pres_set_extra_dialogs(kTemplates, std::size(kTemplates));
    for (int32_t id : {kModeless, kOther, kModal}) dlg_set_handler(id, recording_handler);
    g_script = {};
    // Drops answers left over from before, so that only the test's own script is used.
    pmodal_script_clear();
  }
  void TearDown() override {
    // Closing sends messages to the handler, so the dialogs go before the handlers are taken away.
    // kModal is left out because dlg_run_modal returns only after its dialog has ended.
    for (int32_t id : {kModeless, kOther}) {
      // Repeats until the call answers 0, because a failed test may leave more than one dialog of
      // the same kind open.
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    for (int32_t id : {kModeless, kOther, kModal}) dlg_set_handler(id, nullptr);
    pres_set_extra_dialogs(nullptr, 0);
    // A scripted answer still waiting means that a dialog or alert the test counted on never
    // asked.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
  }

  static PRect rect_in_main(WindowId dialog) {
    PRect rect{};
    pwin_get_rect(dialog, &rect);  // a child of the main window
    return rect;
  }
  // Packs the notice as a control would: the id in the low word, the notice in the high word, the
  // control's window in lparam. Notice 2 from control 3 becomes 0x00020003. The control itself is
  // not touched, so its own state stays as it was.
  static void command(WindowId dialog, int32_t control, uint32_t notice) {
    pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(control) | notice << 16,
              static_cast<int32_t>(pwin_get_item(dialog, control)));
  }
  // The button gets the click and sends its own notice, so the whole path from control to handler
  // runs, unlike with command().
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
};

TEST_F(DlgFrameworkTest, ADialogWithoutAPositionGoesToTheTopRightOfTheWorkArea) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(pwin_get_parent(dialog), main_get_window());
  PRect work{};
  wnd_get_work_area(&work);
  const int32_t toolbar = wndpt_work_area_to_screen({0, 0}, 0).y;  // the tool bar's height while it shows
  const PRect rect = rect_in_main(dialog);
  // The gap is 4 pixels on the right and at the top. With a work area ending at 640 the dialog
  // ends at 636; the top also moves down by the tool bar's height.
  EXPECT_EQ(rect.right, work.right - 4);
  EXPECT_EQ(rect.top, work.top + 4 + toolbar);
}

TEST_F(DlgFrameworkTest, AGivenPositionIsShiftedIntoTheWorkAreaLeftAndTopWinning) {
  PRect work{};
  wnd_get_work_area(&work);
  struct Case {
    PPoint position;
    bool right_edge;  // the dialog ends at the work area's right edge
    bool bottom_edge;
  };
  // The first position leaves too little room on the right and below, so the dialog is pushed back
  // to both edges. The second lies outside on the left and top and is raised to them. The third
  // fits and is kept.
  const Case cases[] = {
      {{work.right - 10, work.bottom - 10}, true, true},
      {{work.left - 50, work.top - 50}, false, false},
      {{work.left + 30, work.top + 20}, false, false},
  };
  for (const Case& c : cases) {
    const WindowId dialog = dlg_open_modeless(kModeless, 0, &c.position);
    ASSERT_NE(dialog, 0u);
    const PRect rect = rect_in_main(dialog);
    // Where the dialog was pushed back, its right edge is compared, else its left. For x =
    // work.left - 50 the maximum gives work.left; for work.left + 30 it gives the position itself.
    EXPECT_EQ(c.right_edge ? rect.right : rect.left, c.right_edge ? work.right : std::max(c.position.x, work.left));
    EXPECT_EQ(c.bottom_edge ? rect.bottom : rect.top, c.bottom_edge ? work.bottom : std::max(c.position.y, work.top));
    // Closed in each round so that the next case places a new dialog.
    dlg_close_modeless(dialog, DLG_ID_CANCEL);
  }
  // A dialog larger than the work area keeps its left and top edges on it.
  PRect main{};
  wnd_get_main_client_rect(&main);
  const PPoint far = {work.right, work.bottom};
  const WindowId dialog = dlg_open_modeless(kModeless, 0, &far);
  // Forty pixels larger than the work area both ways, so the dialog cannot fit and the edges
  // compete.
  pwin_set_pos(dialog, 0, 0, work.right - work.left + 40, work.bottom - work.top + 40);
  DialogMessage block{};
  block.dialog_id = kModeless;
  block.dialog = dialog;
  block.x = far.x;
  block.y = far.y;
  // The dialog is open already, so the placing message is sent by hand with the position in x and
  // y.
  dlg_default_handler(DLG_MSG_PLACE, &block, nullptr);
  // Fitting the right edge alone would put the left edge at work.left - 40. The left edge is
  // settled last, so it ends on work.left.
  EXPECT_EQ(rect_in_main(dialog).left, work.left);
  EXPECT_EQ(rect_in_main(dialog).top, work.top);
}

TEST_F(DlgFrameworkTest, OpeningAndClosingFollowTheProtocolAndFreeEverything) {
  // Taken before opening, as the baseline for the check that closing gives back each block.
  const size_t blocks = pmem_live_blocks();
  const WindowId dialog = dlg_open_modeless(kModeless, 77, nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(wnd_get_kind(dialog), kModeless);
  // The context given at opening becomes the window's value in the registry.
  EXPECT_EQ(wnd_get_value(dialog), 77);
  ASSERT_NE(dlg_get_window_data(dialog), nullptr);
  EXPECT_NE(dlg_get_window_data(dialog)->storage, 0u);
  // The template's first tab stop, the edit, takes the focus when the
  // dialog is made, before it is initialised.
  const std::vector<Heard> opening = {{DLG_MSG_ITEM_TABLE, 0, 0},    {DLG_MSG_OWN_DATA_SIZE, 0, 0},
                                      {DLG_MSG_NOTIFY, 3, DLG_CODE_FOCUS},
                                      {DLG_MSG_DEFAULT_PLACE, 0, 0}, {DLG_MSG_PLACE, 0, 0},
                                      {DLG_MSG_LOAD, 0, 0},          {DLG_MSG_LOADED, 0, 0},
                                      {DLG_MSG_SHOWN, 0, 0}};
  EXPECT_EQ(g_script.heard, opening);
  EXPECT_TRUE(pwin_is_visible(dialog));

  // The edit had the focus: its focus-lost notice comes before closing.
  pwin_set_focus(pwin_get_item(dialog, 3));
  // Setting the focus may itself send notices, so the log starts anew just before closing.
  g_script.heard.clear();
  dlg_close_modeless(dialog, DLG_ID_OK);
  const std::vector<Heard> closing = {{DLG_MSG_NOTIFY, 3, DLG_CODE_BLUR},
                                      {DLG_MSG_CLOSING, DLG_ID_OK, 0},
                                      {DLG_MSG_DISCARD, 0, 0}};
  // Guards the next line: with fewer than three entries, end() - 3 would point before the start.
  ASSERT_GE(g_script.heard.size(), closing.size());
  // Only the last three entries are compared, so messages sent earlier in the closing do not
  // matter.
  EXPECT_EQ(std::vector<Heard>(g_script.heard.end() - 3, g_script.heard.end()), closing);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(wnd_find_kind(kModeless), 0u);
  EXPECT_EQ(pmem_live_blocks(), blocks) << "window data, item table and storage are freed";
}

TEST_F(DlgFrameworkTest, ACancelThatCannotRevertShowsTheAlertAndStillCloses) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  g_script.revert = 0;
  // The alert runs inside the click, so its answer has to be waiting beforehand.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  click(dialog, DLG_ID_CANCEL);
  EXPECT_EQ(alerttest::last_alert_text(),
            "An error has occurred while canceling.  Some or all of the changes made cannot be undone.");
  // The failed revert is reported but does not keep the dialog open.
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_TRUE(heard(DLG_MSG_CLOSING, DLG_ID_CANCEL, 0));
}

TEST_F(DlgFrameworkTest, TheCloseBoxCancelsWhileOkIsDisabledElseValidatesFirst) {
  WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  // With OK disabled there is nothing to confirm, and the close box takes the Cancel path.
  pwin_enable(pwin_get_item(dialog, DLG_ID_OK), false);
  pwin_send(dialog, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_TRUE(heard(DLG_MSG_CLOSING, DLG_ID_CANCEL, 0));

  dialog = dlg_open_modeless(kModeless, 0, nullptr);
  // The first dialog's closing is in the log and could satisfy the checks below.
  g_script.heard.clear();
  // Refusing OK itself shows that the close box goes through OK's validation.
  g_script.refuse_control = DLG_ID_OK;
  pwin_send(dialog, MSG_CLOSE, 0, 0);
  EXPECT_TRUE(pwin_is_window(dialog)) << "validation failed: the dialog stays";
  EXPECT_TRUE(heard(DLG_MSG_VALIDATE, DLG_ID_OK, DLG_CODE_CLICKED));
  // The refusal stops the sequence between validating and notifying, so the handler is never told
  // of a click.
  EXPECT_FALSE(heard(DLG_MSG_NOTIFY, DLG_ID_OK, DLG_CODE_CLICKED));
  g_script.refuse_control = 0;
  pwin_send(dialog, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_TRUE(heard(DLG_MSG_CLOSING, DLG_ID_OK, 0));
}

TEST_F(DlgFrameworkTest, PushButtonsValidateFirstAndARefusalKeepsTheClick) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  g_script.heard.clear();
  click(dialog, 4);
  // Validation comes first and the notice second. The vector comparison fixes that order and rules
  // out extra messages.
  const std::vector<Heard> apply = {{DLG_MSG_VALIDATE, 4, DLG_CODE_CLICKED}, {DLG_MSG_NOTIFY, 4, DLG_CODE_CLICKED}};
  EXPECT_EQ(g_script.heard, apply);
  g_script.heard.clear();
  g_script.refuse_control = 4;
  click(dialog, 4);
  // The refused click leaves only the validation in the log.
  EXPECT_EQ(g_script.heard, (std::vector<Heard>{{DLG_MSG_VALIDATE, 4, DLG_CODE_CLICKED}}));
}

TEST_F(DlgFrameworkTest, EnterGoesToTheDefaultButtonAndInASeditAsControl98) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  // The focus is in a plain edit, so Enter has no button of its own and must find the default one.
  pwin_set_focus(pwin_get_item(dialog, 3));
  g_script.heard.clear();
  PMessage enter{};
  enter.window = pwin_get_item(dialog, 3);
  enter.message = MSG_KEYDOWN;
  enter.wparam = 0x0D;
  // The message is consumed as a dialog key, and the default button 5 is clicked in its place.
  EXPECT_TRUE(pwin_is_dialog_message(dialog, enter));
  EXPECT_EQ(g_script.heard, (std::vector<Heard>{{DLG_MSG_VALIDATE, 5, DLG_CODE_CLICKED},
                                                {DLG_MSG_NOTIFY, 5, DLG_CODE_CLICKED}}));
  // Command 1 without a control (the dialog's keys) is the default button too.
  g_script.heard.clear();
  // The id is OK's, but the zero lparam says that no control sent it, so button 5 is clicked.
  pwin_send(dialog, MSG_COMMAND, 1, 0);
  EXPECT_EQ(g_script.heard, (std::vector<Heard>{{DLG_MSG_VALIDATE, 5, DLG_CODE_CLICKED},
                                                {DLG_MSG_NOTIFY, 5, DLG_CODE_CLICKED}}));
  g_script.heard.clear();
  // The shift binds tighter than the bar, so the notice lands in the high word and the id in the
  // low word.
  pwin_send(dialog, MSG_COMMAND, DLG_ID_SEDIT_ENTER | DLG_SEDIT_ENTER_NOTICE << 16,
            static_cast<int32_t>(pwin_get_item(dialog, 6)));
  // The notice names DLG_ID_SEDIT_ENTER, not control 6, and no validation comes before it.
  EXPECT_EQ(g_script.heard, (std::vector<Heard>{{DLG_MSG_NOTIFY, DLG_ID_SEDIT_ENTER, DLG_CODE_CLICKED}}));
}

TEST_F(DlgFrameworkTest, ControlNoticesBecomeCodes) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  struct Case {
    int32_t control;
    uint32_t notice;
    int32_t code;  // -1: ignored
  };
  const Case cases[] = {
      {3, PCTL_EN_CHANGE, DLG_CODE_CHANGED}, {3, PCTL_EN_SETFOCUS, DLG_CODE_FOCUS},
      {3, PCTL_EN_KILLFOCUS, DLG_CODE_BLUR}, {3, PCTL_EN_UPDATE, -1},
      {4, PCTL_BN_DOUBLECLICKED, -1},
  };
  for (const Case& c : cases) {
    g_script.heard.clear();
    command(dialog, c.control, c.notice);
    // An ignored notice must leave the log empty, without even a validation.
    const std::vector<Heard> expected =
        c.code < 0 ? std::vector<Heard>{} : std::vector<Heard>{{DLG_MSG_NOTIFY, c.control, c.code}};
    EXPECT_EQ(g_script.heard, expected) << c.notice;
  }
  // The blur sent after the focus notice does not clear the remembered control.
  EXPECT_EQ(dlg_get_window_data(dialog)->last_focus, pwin_get_item(dialog, 3)) << "EN_SETFOCUS is remembered";
}

TEST_F(DlgFrameworkTest, ABlockingDialogDisablesTheWindowsBehindItExceptIndependentDialogs) {
  // Must be set before kOther opens, since its kind decides whether a later blocking dialog
  // disables it.
  g_script.kind[1] = DLG_KIND_INDEPENDENT;
  const WindowId independent = dlg_open_modeless(kOther, 0, nullptr);
  // An ordinary registered window, to show what the blocking dialog does to windows that are not
  // dialogs.
  const WindowId plain = shelltest::authoring_child("DlgTestChild", WND_KIND_MAP, 5);
  ASSERT_TRUE(pwin_is_enabled(plain));
  EXPECT_EQ(dlg_is_blocking_dialog_open(), 0);
  const WindowId blocking = dlg_open_modeless(kModeless, 0, nullptr);
  EXPECT_EQ(dlg_is_blocking_dialog_open(), 1);
  EXPECT_FALSE(pwin_is_enabled(plain));
  EXPECT_TRUE(pwin_is_enabled(independent));
  EXPECT_TRUE(pwin_is_enabled(blocking));
  dlg_close_modeless(blocking, DLG_ID_CANCEL);
  // Closing the blocking dialog enables again what its opening disabled.
  EXPECT_TRUE(pwin_is_enabled(plain));
  EXPECT_EQ(dlg_is_blocking_dialog_open(), 0);
  // TearDown closes only dialogs, so the test removes this window from the registry and then
  // destroys it.
  wnd_unregister(plain);
  pwin_destroy(plain);
}

TEST_F(DlgFrameworkTest, BroadcastsReachEveryDialogBackToFrontWithItsOwnContext) {
  const WindowId first = dlg_open_modeless(kModeless, 11, nullptr);
  const WindowId second = dlg_open_modeless(kOther, 22, nullptr);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Static, because a lambda used as a plain function pointer cannot capture a local variable.
  static std::vector<std::pair<int32_t, int32_t>> got;  // (context, value)
  got.clear();
  auto listener = [](int32_t message, DialogMessage* block) -> int32_t {
    if (message == DLG_MSG_TITLE_CHANGED) got.emplace_back(block->context, block->value);
    return recording_handler(message, block);
  };
  // Replaced after both dialogs have opened, so the openings do not pass through the listener.
  dlg_set_handler(kModeless, listener);
  dlg_set_handler(kOther, listener);
  DialogMessage block{};
  // The context is left at 0. The broadcast fills in each dialog's own, while the value reaches
  // both unchanged.
  block.value = 99;
  dlg_broadcast(DLG_MSG_TITLE_CHANGED, &block);
  // The dialog opened first lies at the back, so its context 11 comes before 22.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{11, 99}, {22, 99}}));
}

TEST_F(DlgFrameworkTest, AModalDialogRunsToItsResultAndIsRegisteredMeanwhile) {
  pmodal_script_answer(kModal, DLG_ID_OK);
  EXPECT_EQ(dlg_run_modal(kModal, 5, 0, nullptr), DLG_ID_OK);
  EXPECT_TRUE(heard(DLG_MSG_LOAD, 0, 0));
  EXPECT_TRUE(heard(DLG_MSG_CLOSING, DLG_ID_OK, 0));
  EXPECT_EQ(wnd_find_kind(kModal), 0u);
  // A load that fails ends the loop with -1 after alert 9 sub-message 1.
  dlg_set_handler(kModal, [](int32_t message, DialogMessage* block) -> int32_t {
    // Answering 0 to the load message reports failure. No answer is scripted for the dialog
    // itself, because it never gets as far as asking.
    return message == DLG_MSG_LOAD ? 0 : dlg_default_handler(message, block, nullptr);
  });
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(dlg_run_modal(kModal, 5, 0, nullptr), -1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "The requested dialog box cannot be displayed.  Memory is full or the application file is damaged.");
}

TEST_F(DlgFrameworkTest, MouseActivityOfOtherWindowsReachesTheActiveDialog) {
  const WindowId dialog = dlg_open_modeless(kModeless, 0, nullptr);
  const WindowId other = shelltest::authoring_child("DlgTestChild", WND_KIND_MAP, 5);
  static std::vector<DialogMessage> got;
  got.clear();
  // Keeps whole blocks instead of Heard entries, because this test checks coordinates and wparam.
  dlg_set_handler(kModeless, [](int32_t message, DialogMessage* block) -> int32_t {
    if (message == DLG_MSG_MOUSE_FIRST + 1 || message == DLG_MSG_CLICK_ELSEWHERE) got.push_back(*block);
    return recording_handler(message, block);
  });
  // Left button down at (-3, 7): message 13 with the halves sign-extended.
  const uint32_t point = (7u << 16) | 0xFFFDu;
  // The low word 0xFFFD is 65533, or -3 as a signed 16-bit number; the high word is 7. wparam
  // names the window the mouse was in.
  EXPECT_EQ(pwin_send(dialog, WND_MSG_MOUSE_FIRST + 1, other, static_cast<int32_t>(point)), 1)
      << "the default handler takes it for a blocking dialog";
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].x, -3);
  EXPECT_EQ(got[0].y, 7);
  EXPECT_EQ(got[0].wparam, static_cast<int32_t>(other));
  // This question reaches the handler as DLG_MSG_CLICK_ELSEWHERE, so it adds the second entry.
  EXPECT_EQ(pwin_send(dialog, WND_MSG_MAY_USE, other, 0), 1) << "message 11's default answer";
  EXPECT_EQ(got.size(), 2u);
  // A click about to reach an independent dialog is let be at once.
  g_script.kind[1] = DLG_KIND_INDEPENDENT;
  const WindowId independent = dlg_open_modeless(kOther, 0, nullptr);
  // The answer 0 comes without asking the active dialog's handler, which is why the count below
  // stays at 2.
  EXPECT_EQ(pwin_send(dialog, WND_MSG_MAY_USE, independent, 0), 0);
  EXPECT_EQ(got.size(), 2u);
  // Activation through the registry makes it the active modeless dialog.
  pwin_send(dialog, WND_MSG_ACTIVE, 1, 0);
  EXPECT_EQ(dlg_get_active_modeless(), dialog);
  wnd_unregister(other);
  pwin_destroy(other);
}

TEST_F(DlgFrameworkTest, DialogsWithoutAHandlerOrOutsideTheIdsAnswerNothing) {
  DialogMessage block{};
  block.dialog_id = 200;
  // No handler was set for either id here, and dispatching answers 0 instead of calling anything.
  EXPECT_EQ(dlg_dispatch(DLG_MSG_LOAD, &block), 0);
  block.dialog_id = 99;
  EXPECT_EQ(dlg_dispatch(DLG_MSG_LOAD, &block), 0);
  EXPECT_EQ(dlg_set_handler(201, recording_handler), nullptr);
}

}  // namespace dlgfwtest
