// The in-process windows: the modal dialog loop, sibling order and window
// properties.
#include "platform/pwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pmodal.h"

namespace {

constexpr uint16_t kAlertTemplate = 229;  // a template every build has

// One message as the dialog procedure got it. The window is left out, because a run has one dialog
// and g_dialog keeps its id.
struct Seen {
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};
std::vector<Seen> g_seen;
// The window of the latest message. It outlasts the run, so a test can ask afterwards whether that
// dialog is gone.
WindowId g_dialog = 0;
// Commands that end the dialog; any other is handled and the dialog stays.
int32_t g_ending_command = 1;

// Notes each message and answers 1, handled. The dialog ends with 40 plus the command, so a result
// of 43 can have come just through pwin_end_dialog with command 3 and is not mistaken for the bare
// command or for the -1 of a failed run.
int32_t recording_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  g_seen.push_back({message, wparam, lparam});
  g_dialog = window;
  if (message == MSG_COMMAND && static_cast<int32_t>(wparam & 0xFFFF) == g_ending_command) {
    pwin_end_dialog(window, 40 + g_ending_command);
  }
  return 1;
}

std::vector<uint32_t> messages() {
  std::vector<uint32_t> out;
  for (const Seen& s : g_seen) out.push_back(s.message);
  return out;
}

std::vector<std::string> g_pwin_reasons;
// Stands in for the hook that is told of an unexpected question, and keeps the reason so that
// tests can count the complaints.
void pwin_record_unexpected(const PModalQuestion&, const char* reason) { g_pwin_reasons.push_back(reason); }

// Clears what the procedure recorded and swaps in the recording hook. The hook is shared by the
// whole process, so the previous one is kept and put back, or later tests would report into this
// list.
class PwinDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_pwin_reasons.clear();
    g_ending_command = 1;
    previous_ = pmodal_set_unexpected_hook(pwin_record_unexpected);
  }
  void TearDown() override { pmodal_set_unexpected_hook(previous_); }

 private:
  PModalUnexpectedHook previous_ = nullptr;
};

TEST_F(PwinDialogTest, CommandsGoToTheProcedureUntilItEndsTheDialog) {
  g_ending_command = 3;
  // The answers are used up in the order they are scripted, one for each time the loop asks. The
  // first two are handled without ending the dialog, so the loop must come back for the third.
  pmodal_script_answer(kAlertTemplate, 2);
  pmodal_script_answer(kAlertTemplate, PMODAL_ESCAPE);
  pmodal_script_answer(kAlertTemplate, 3);
  EXPECT_EQ(pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 77), 43);

  EXPECT_EQ(messages(), (std::vector<uint32_t>{MSG_INITDIALOG, MSG_COMMAND, MSG_COMMAND, MSG_COMMAND, MSG_DESTROY}));
  EXPECT_EQ(g_seen[0].lparam, 77);
  EXPECT_EQ(g_seen[1].wparam, 2u);  // a click on button 2
  EXPECT_EQ(g_seen[2].wparam, 2u);  // Escape is command 2 as well
  EXPECT_EQ(g_seen[3].wparam, 3u);
  EXPECT_TRUE(g_pwin_reasons.empty());
  EXPECT_FALSE(pwin_is_window(g_dialog)) << "the dialog is gone after its run";
}

TEST_F(PwinDialogTest, AnswersThatCannotBeGivenFailTheDialog) {
  struct Case {
    const char* name;
    void (*script)();
    size_t unexpected;
  };
  // The last number of a case is how many times the hook is to be called. A scripted failure
  // counts as 0 because it was asked for, while the click on a missing control is reported once.
  // The answers are scripted under template 0 and still reach the alert's dialog.
  const Case cases[] = {
      {"a click on a control that is not there", [] { pmodal_script_answer(0, 55); }, 1},
      {"the question could not be asked", [] { pmodal_script_answer(0, PMODAL_FAILED); }, 0},
      // Unscripted: the default (button 1) is given, which this procedure
      // does not end on; the loop gives up instead of asking forever.
      {"a default that does not end it", [] { g_ending_command = 9; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pwin_reasons.clear();
    g_seen.clear();
    // Has to be set before the script runs, because the last case changes it to 9 so that the
    // default button does not end the dialog.
    g_ending_command = 1;
    c.script();
    // A run that was ended by button 1 would answer 41; -1 says that the loop gave up. The
    // procedure must see MSG_DESTROY and the window must go in this case too.
    EXPECT_EQ(pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 0), -1);
    EXPECT_EQ(g_pwin_reasons.size(), c.unexpected);
    EXPECT_EQ(messages().back(), MSG_DESTROY);
    EXPECT_FALSE(pwin_is_window(g_dialog));
  }
}

TEST_F(PwinDialogTest, AMissingTemplateFailsWithoutAQuestion) {
  // The count is not reset between tests, so it is compared with its value before the call.
  size_t asked = pmodal_question_count();
  EXPECT_EQ(pwin_run_modal_dialog(9999, 0, recording_proc, 0), -1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(pmodal_question_count(), asked);
}

TEST_F(PwinDialogTest, TheQuestionDescribesTheDialog) {
  pmodal_script_answer(kAlertTemplate, 1);
  pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 0);
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, PModalKind::kDialog);
  EXPECT_EQ(q->template_id, kAlertTemplate);
  EXPECT_EQ(q->default_answer, 1);
  // The controls are listed in the template's order, not by id, which is why 101 comes before 100
  // and button 1 is found at index 2.
  std::vector<int32_t> ids;
  for (const PModalControl& c : q->controls) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{101, 100, 1, 2, 3}));
  // Template units become pixels through the dialog font's base units (6 x 13):
  // button 1 at (29, 50) units, 42 x 14.
  EXPECT_EQ(q->controls[2].rect.left, 44);
  // Across, a unit is 6 / 4 pixels: 42 units make 63, and the left edge 29 * 6 / 4 = 43.5 comes
  // out as 44. Down, a unit is 13 / 8 pixels: 50 units make 81.25, which comes out as 81.
  EXPECT_EQ(q->controls[2].rect.right - q->controls[2].rect.left, 63);
  EXPECT_EQ(q->controls[2].rect.top, 81);
}

TEST(PwinTest, SiblingsKeepTheOrderTheyAreGiven) {
  WindowId parent = pwin_create({"#dialog", "", {0, 0, 100, 100}, 0, 0, 0, true});
  WindowId a = pwin_create({"button", "a", {}, parent, 1, 0, true});
  WindowId b = pwin_create({"button", "b", {}, parent, 2, 0, true});
  WindowId c = pwin_create({"button", "c", {}, parent, 3, 0, true});
  // Placing after 0 means first among the siblings. Placing after a window puts the moved one
  // directly behind it and keeps the others in order: from a, b, c, placing a after b gives b, a,
  // c.
  pwin_place_after(c, 0);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{c, a, b}));
  pwin_place_after(c, b);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{a, b, c}));
  pwin_place_after(a, b);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{b, a, c}));
  pwin_destroy(parent);
  EXPECT_FALSE(pwin_is_window(a)) << "children go with their parent";
  EXPECT_EQ(pwin_get_item(parent, 1), 0u);
}

TEST(PwinTest, PropertiesAreNamedWithoutRegardToCase) {
  WindowId w = pwin_create({"test", "", {}, 0, 0, 0, false});
  int32_t value = 0;
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
  pwin_set_prop(w, "Windoid", 1);
  // The other spelling overwrites the same property instead of adding a second one, so the value
  // is 2 and a single removal leaves nothing behind.
  pwin_set_prop(w, "WINDOID", 2);
  EXPECT_TRUE(pwin_get_prop(w, "windoid", &value));
  EXPECT_EQ(value, 2);
  pwin_remove_prop(w, "Windoid");
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
  pwin_destroy(w);
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
}

}  // namespace

// The window system: classes, the tree, messages, z-order, focus, capture,
// activation, minimising, the system menu and the frame geometry.
#include "platform/ppaint.h"
#include "platform/ptimer.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;
using pwintest::seen;
using pwintest::seen_messages;
using pwintest::seen_windows;
using pwintest::watched;

class PwinSystemTest : public pwintest::WindowTest {};

TEST_F(PwinSystemTest, SentMessagesAreHandledAtOncePostedOnesInOrderWhenPumped) {
  // The recorder notes the kinds listed here, so the messages that come with creating the window
  // do not get into the expected lists.
  watched() = {MSG_USER, MSG_USER + 1, MSG_USER + 2};
  WindowId w = make(kClass, {0, 0, 100, 100});
  EXPECT_TRUE(pwin_post(w, MSG_USER, 1, 0));
  EXPECT_TRUE(pwin_post(w, MSG_USER + 1, 2, 0));
  pwin_send(w, MSG_USER + 2, 3, 0);
  EXPECT_EQ(seen_messages(), (std::vector<uint32_t>{MSG_USER + 2})) << "a sent message does not wait in the queue";
  pwin_pump();
  EXPECT_EQ(seen_messages(), (std::vector<uint32_t>{MSG_USER + 2, MSG_USER, MSG_USER + 1}));
  EXPECT_FALSE(pmsg_pending());
}

TEST_F(PwinSystemTest, CreateAnsweredWithMinusOneMakesNoWindow) {
  // Static, as a lambda with captures could not be used as a window procedure. It shows that the 0
  // from make came from the answer to MSG_CREATE and not from an earlier failure.
  static bool refused = false;
  pwin_register_class({"TestRefuser",
                       [](WindowId, uint32_t message, uint32_t, int32_t) -> int32_t {
                         if (message == MSG_CREATE) refused = true;
                         return message == MSG_CREATE ? -1 : 0;
                       },
                       0, 0, 0, 0});
  EXPECT_EQ(make("TestRefuser", {0, 0, 10, 10}), 0u);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(pwin_unregister_class("NoSuchClass"));
  EXPECT_TRUE(pwin_unregister_class("TestRefuser"));
  EXPECT_FALSE(pwin_register_class({"", nullptr, 0, 0, 0, 0}));
}

TEST_F(PwinSystemTest, DestroyingAParentDestroysItsChildrenAndOwnedWindows) {
  watched() = {MSG_DESTROY, MSG_NCDESTROY};
  WindowId parent = make(kClass, {0, 0, 200, 200});
  WindowId child = make(kClass, {10, 10, 50, 50}, parent, PWIN_STYLE_CHILD);
  WindowId grandchild = make(kClass, {1, 1, 5, 5}, child, PWIN_STYLE_CHILD);
  // The child is named as owner, yet the owned window ends up belonging to the child's top-level
  // window. That is why it goes when the parent is destroyed.
  WindowId owned = make(kClass, {300, 0, 400, 100}, 0, PWIN_STYLE_POPUP, true, child);
  WindowId other = make(kClass, {500, 0, 600, 100});
  EXPECT_EQ(pwin_get_owner(owned), parent) << "the owner is the top-level window";
  pwin_post(child, MSG_USER, 0, 0);
  pwin_post(other, MSG_USER, 0, 0);
  // Timer, focus, capture and a queued message are attached to windows inside the tree, so that
  // the destruction has something of each kind to clean up.
  ASSERT_NE(ptimer_set(grandchild, 7, 10, nullptr), 0u);
  pwin_set_focus(grandchild);
  pwin_set_capture(child);

  pwin_destroy(parent);
  // MSG_DESTROY goes from the top down, with the owned window after the children. MSG_NCDESTROY
  // comes in exactly the reverse order, so a parent gets its last message after those below it
  // have had theirs.
  EXPECT_EQ(seen_windows(MSG_DESTROY), (std::vector<WindowId>{parent, child, grandchild, owned}));
  EXPECT_EQ(seen_windows(MSG_NCDESTROY), (std::vector<WindowId>{owned, grandchild, child, parent}));
  for (WindowId gone : {parent, child, grandchild, owned}) EXPECT_FALSE(pwin_is_window(gone));
  EXPECT_TRUE(pwin_is_window(other));
  EXPECT_EQ(pwin_get_focus(), other) << "the next window was activated and took the focus";
  EXPECT_EQ(pwin_get_capture(), 0u);
  EXPECT_EQ(ptimer_count(), 0u);
  PMessage m{};
  // This peek removes the message it finds. Two were posted, so the empty second peek shows that
  // the one for the destroyed child is really gone and not just further back.
  EXPECT_TRUE(pmsg_peek(&m, 0, MSG_USER, MSG_USER, true));
  EXPECT_EQ(m.window, other) << "the destroyed window's queued message went with it";
  EXPECT_FALSE(pmsg_peek(&m, 0, MSG_USER, MSG_USER, true));
}

TEST_F(PwinSystemTest, AWindowBeingDestroyedTakesNoNewChild) {
  // Starts at 1 so that the 0 checked below proves two things: the procedure did run on
  // MSG_DESTROY, and the creation inside it was refused.
  static WindowId made_while_going = 1;
  pwin_register_class({"TestLateMaker",
                       [](WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
                         if (message == MSG_DESTROY) {
                           made_while_going = pwin_create({"TestLateMaker", "", {0, 0, 5, 5}, window, 0,
                                                           PWIN_STYLE_CHILD, true});
                         }
                         return pwin_default_proc(window, message, wparam, lparam);
                       },
                       0, 0, 0, 0});
  WindowId w = make("TestLateMaker", {0, 0, 50, 50});
  size_t before = pwin_top_level_windows().size();
  pwin_destroy(w);
  EXPECT_EQ(made_while_going, 0u);
  EXPECT_EQ(pwin_top_level_windows().size(), before - 1);
  EXPECT_TRUE(pwin_unregister_class("TestLateMaker")) << "no window of the class is left";
}

TEST_F(PwinSystemTest, AStaleIdDoesNothing) {
  WindowId w = make(kClass, {0, 0, 50, 50});
  pwin_destroy(w);
  watched() = {MSG_USER};
  // Filled with known values so that a failed query that wrote to it would be noticed.
  PRect r{1, 2, 3, 4};
  EXPECT_EQ(pwin_send(w, MSG_USER, 0, 0), 0);
  EXPECT_FALSE(pwin_post(w, MSG_USER, 0, 0));
  EXPECT_EQ(pwin_set_focus(w), 0u);
  EXPECT_EQ(pwin_activate(w), 0u);
  EXPECT_EQ(pwin_get_focus(), 0u);
  EXPECT_FALSE(pwin_get_rect(w, &r));
  EXPECT_FALSE(pwin_get_client_rect(w, &r));
  EXPECT_EQ(r.left, 1) << "a failed query leaves the rectangle alone";
  EXPECT_EQ(ptimer_set(w, 1, 10, nullptr), 0u);
  EXPECT_EQ(ppaint_get_dc(w), 0u);
  EXPECT_EQ(make(kClass, {0, 0, 5, 5}, w, PWIN_STYLE_CHILD), 0u) << "no child of a stale parent";
  // These calls give no answer to check. They must return without harm, and the checks at the end
  // show that they sent no watched message and left nothing to paint.
  pwin_set_pos(w, 1, 1, 5, 5);
  pwin_show(w, true);
  pwin_minimize(w);
  pwin_restore(w);
  pwin_place_after(w, 0);
  ppaint_invalidate_rect(w, nullptr, true);
  ppaint_scroll(w, 5, 5, nullptr, nullptr);
  pwin_destroy(w);
  EXPECT_FALSE(pwin_choose_system_command(w, PWIN_SC_CLOSE));
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(ppaint_next_to_paint(0), 0u);
}

TEST_F(PwinSystemTest, PlacingBehindAnotherWindowChangesWhatIsAtAPoint) {
  WindowId a = make(kClass, {0, 0, 100, 100});
  WindowId b = make(kClass, {50, 50, 150, 150});
  EXPECT_EQ(pwin_top_level_z_order().front(), b) << "a new top-level window comes in front";
  // The windows overlap from 50 to 100, so (60, 60) lies in both and tells which is in front,
  // while (120, 120) lies in the second alone.
  EXPECT_EQ(pwin_window_from_point({60, 60}), b);
  pwin_place_after(b, a);
  EXPECT_EQ(pwin_window_before(b), a);
  EXPECT_EQ(pwin_window_from_point({60, 60}), a);
  EXPECT_EQ(pwin_window_from_point({120, 120}), b);
  pwin_bring_to_front(b);
  EXPECT_EQ(pwin_window_from_point({60, 60}), b);
  EXPECT_EQ(pwin_window_from_point({500, 500}), 0u);

  // An owned window stays in front of its owner.
  WindowId owned = make(kClass, {40, 40, 60, 60}, 0, PWIN_STYLE_POPUP, true, a);
  // Raising the owner must carry its owned window along, so the owner itself lands second.
  pwin_bring_to_front(a);
  std::vector<WindowId> order = pwin_top_level_z_order();
  EXPECT_EQ(order[0], owned);
  EXPECT_EQ(order[1], a);

  // Children: the deepest shown one at the point.
  WindowId child = make(kClass, {10, 10, 30, 30}, a, PWIN_STYLE_CHILD);
  WindowId hidden = make(kClass, {10, 10, 30, 30}, a, PWIN_STYLE_CHILD, false);
  // The children are placed relative to the client area, which the frame shifts from the window's
  // corner, so the point is converted before the lookup in screen coordinates.
  PPoint inside = pwin_client_to_screen(a, {15, 15});
  EXPECT_EQ(pwin_window_from_point(inside), child);
  // Now the hidden child comes first among the siblings, so its visibility alone keeps it from
  // being found.
  pwin_place_after(hidden, 0);
  EXPECT_EQ(pwin_window_from_point(inside), child) << "a hidden window is not found";
}

TEST_F(PwinSystemTest, FocusMovesWithMessagesAndLeavesDisabledAndHiddenWindows) {
  watched() = {MSG_SETFOCUS, MSG_KILLFOCUS};
  WindowId top = make(kClass, {0, 0, 200, 200});
  WindowId a = make(kClass, {0, 0, 20, 20}, top, PWIN_STYLE_CHILD);
  WindowId b = make(kClass, {30, 0, 50, 20}, top, PWIN_STYLE_CHILD);
  pwin_set_focus(a);
  seen().clear();
  // The call answers the previous focus. The loser is told first, with the gaining window in
  // wparam; the gainer follows, with the loser in wparam.
  EXPECT_EQ(pwin_set_focus(b), a);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].message, MSG_KILLFOCUS);
  EXPECT_EQ(seen()[0].window, a);
  EXPECT_EQ(seen()[0].wparam, b);
  EXPECT_EQ(seen()[1].message, MSG_SETFOCUS);
  EXPECT_EQ(seen()[1].wparam, a);
  EXPECT_EQ(pwin_get_active(), top) << "the focus activates its top-level window";

  pwin_enable(b, false);
  EXPECT_EQ(pwin_get_focus(), 0u) << "a disabled window loses the focus";
  EXPECT_EQ(pwin_set_focus(b), 0u);
  EXPECT_EQ(pwin_get_focus(), 0u) << "and cannot take it";
  // Enabled and focused again first, as otherwise the hide below would find no focus to take away.
  pwin_enable(b, true);
  pwin_set_focus(b);
  pwin_show(b, false);
  EXPECT_EQ(pwin_get_focus(), 0u) << "a hidden window loses the focus";
}

TEST_F(PwinSystemTest, ActivationTellsBothWindowsAndBringsTheNewOneToTheFront) {
  watched() = {MSG_ACTIVATE};
  WindowId a = make(kClass, {0, 0, 100, 100});
  WindowId b = make(kClass, {50, 50, 150, 150});
  pwin_activate(b);
  seen().clear();
  // The call answers the window that was active before. That one is told first, with wparam 0,
  // then the new one with 1.
  EXPECT_EQ(pwin_activate(a), b);
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].window, b);
  EXPECT_EQ(seen()[0].wparam, 0u);
  EXPECT_EQ(seen()[1].window, a);
  EXPECT_EQ(seen()[1].wparam, 1u);
  EXPECT_EQ(pwin_top_level_z_order().front(), a);
  EXPECT_EQ(pwin_get_focus(), a);
  pwin_destroy(a);
  EXPECT_EQ(pwin_get_active(), b) << "the next window is activated when the active one goes";
  // Being disabled does not take the activation away: b stays active, and the refused activation
  // of another disabled window changes nothing.
  pwin_enable(b, false);
  WindowId c = make(kClass, {0, 0, 10, 10});
  pwin_enable(c, false);
  EXPECT_EQ(pwin_activate(c), 0u);
  EXPECT_EQ(pwin_get_active(), b) << "a disabled window is not activated";
}

TEST_F(PwinSystemTest, FrameGeometryGivesTheWindowRectangleForAClientSize) {
  struct Case {
    uint32_t style;
    bool top_level;
    PRect insets;
  };
  // The insets are left, top, right and bottom. A caption adds 19 to the top of the border: 3 + 19
  // = 22 with the plain frame, 4 + 19 = 23 with the thick one. A system menu without a caption
  // adds nothing, as the last case shows.
  const Case cases[] = {
      {0, true, {3, 22, 3, 3}},  // a dialog
      {PWIN_STYLE_CHILD, false, {0, 0, 0, 0}},
      {PWIN_STYLE_CHILD | PWIN_STYLE_BORDER, false, {1, 1, 1, 1}},
      {PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU, false, {3, 22, 3, 3}},
      {PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME, false, {4, 23, 4, 4}},
      {PWIN_STYLE_CHILD | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME, false, {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // The check goes both ways: the outer rectangle is computed from a client area of 640 x 480,
    // then a window made with it has to give that client area back, at the same origin.
    PRect outer = pwin_rect_for_client({100, 100, 740, 580}, c.style, c.top_level);
    EXPECT_EQ(outer.left, 100 - c.insets.left);
    EXPECT_EQ(outer.top, 100 - c.insets.top);
    EXPECT_EQ(outer.right, 740 + c.insets.right);
    EXPECT_EQ(outer.bottom, 580 + c.insets.bottom);
    // The popup has no frame, so nothing of the parent's own shifts the child. Its origin is still
    // subtracted below, because a child's place counts from the parent's client area.
    WindowId parent = c.top_level ? 0 : make(kClass, {0, 0, 1000, 1000}, 0, PWIN_STYLE_POPUP);
    WindowId w = make(kClass, outer, parent, c.style);
    PRect client{};
    ASSERT_TRUE(pwin_get_client_rect(w, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    PPoint origin = pwin_client_to_screen(w, {0, 0});
    PPoint parent_origin = parent ? pwin_client_to_screen(parent, {0, 0}) : PPoint{0, 0};
    EXPECT_EQ(origin.x - parent_origin.x, 100);
    EXPECT_EQ(origin.y - parent_origin.y, 100);
  }
}

TEST_F(PwinSystemTest, TheTrackingLimitsHoldASizeGivenByThePerson) {
  pwin_register_class({"TestLimited",
                       [](WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
                         if (message == MSG_GETMINMAXINFO) {
                           // The limits are reached by the number in lparam, and the lookup can
                           // answer null, so it is tested before use. Just the largest size is
                           // changed; the other limits stay as they were filled in.
                           PWinMinMax* limits = pwin_minmax_block(lparam);
                           if (limits) limits->max_track = {4096, 4096};
                           return 0;
                         }
                         return pwin_default_proc(window, message, wparam, lparam);
                       },
                       0, 0, 0, 0});
  WindowId w = make("TestLimited", {0, 0, 100, 100}, 0, PWIN_STYLE_THICKFRAME);
  // The width of 5000 is over the limit and is cut to 4096; the height of 300 is within it and is
  // kept.
  pwin_size_by_user(w, 5000, 300);
  PRect r{};
  pwin_get_rect(w, &r);
  EXPECT_EQ(r.right - r.left, 4096);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(pwin_minmax_block(1), nullptr) << "the block lives only while the message is sent";
  pwin_destroy(w);
  pwin_unregister_class("TestLimited");
}

TEST_F(PwinSystemTest, MinimisingAndRestoringSendTheSizeAndKeepTheRectangle) {
  watched() = {MSG_SIZE};
  WindowId w = make(kClass, {10, 20, 210, 170}, 0, PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME);
  pwin_maximize(w);
  PRect r{};
  pwin_get_rect(w, &r);
  // The top is moved out by the bottom inset, which is the bare border. The top inset includes the
  // caption, and moving out by that much would put the caption off the screen.
  const PRect in = pwin_frame_insets(PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME, true);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int32_t>{-in.left, -in.bottom, pwin_screen_size().x + in.right, pwin_screen_size().y + in.bottom}))
      << "the borders lie just outside the screen, the caption at its top";
  EXPECT_TRUE(pwin_is_maximized(w));
  pwin_restore(w);
  pwin_get_rect(w, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 170);
  pwin_minimize(w);
  EXPECT_TRUE(pwin_is_minimized(w));
  // The point lies inside the restored rectangle of (10, 20) to (210, 170), so it is the
  // minimising that keeps the window from being found.
  EXPECT_EQ(pwin_window_from_point({50, 50}), 0u) << "a minimised window takes no room";
  EXPECT_TRUE(pwin_visible_rects(w, true).empty());
  pwin_restore(w);
  EXPECT_FALSE(pwin_is_minimized(w));
  EXPECT_EQ(pwin_window_from_point({50, 50}), w);
  std::vector<uint32_t> kinds;
  for (const auto& s : seen()) kinds.push_back(s.wparam);
  // The four changes send one MSG_SIZE each, with the kind in wparam. The kind was watched before
  // the window was made, so this also shows that the creation sent none.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{PWIN_SIZE_MAXIMIZED, PWIN_SIZE_RESTORED, PWIN_SIZE_MINIMIZED,
                                          PWIN_SIZE_RESTORED}));
}

TEST_F(PwinSystemTest, TheSystemMenuTakesItemsAndSendsTheirCommands) {
  static WindowId opened = 0;
  pwin_register_class({"TestMenu",
                       [](WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
                         // A high word of 1 in lparam marks the system menu, with position 0 in
                         // the low word. The window renames its item at the moment the menu opens,
                         // so the text is current when it is shown.
                         if (message == MSG_INITMENUPOPUP && lparam == (1 << 16)) {
                           opened = static_cast<WindowId>(wparam);
                           pwin_system_menu_set_text(window, 0x7FF0, "&Author Menus On\tCtrl+Space");
                         }
                         return pwintest::recording_proc(window, message, wparam, lparam);
                       },
                       0, 0, 0, 0});
  watched() = {MSG_SYSCOMMAND, MSG_CLOSE};
  WindowId w = make("TestMenu", {0, 0, 100, 100}, 0, PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU);
  EXPECT_TRUE(pwin_system_menu_append(w, 0, ""));
  EXPECT_TRUE(pwin_system_menu_append(w, 0x7FF0, "x"));
  EXPECT_FALSE(pwin_system_menu_append(w, 0x7FF0, "twice"));
  EXPECT_TRUE(pwin_system_menu_enable(w, 0x7FF0, false));
  // The menu is opened before the item is looked at, so the window gets its MSG_INITMENUPOPUP and
  // the text is replaced although the disabled item sends nothing.
  EXPECT_FALSE(pwin_choose_system_command(w, 0x7FF0)) << "a disabled item sends nothing";
  EXPECT_EQ(opened, w);
  EXPECT_EQ(pwin_system_menu(w).back().text, "&Author Menus On\tCtrl+Space");
  pwin_system_menu_enable(w, 0x7FF0, true);
  EXPECT_TRUE(pwin_choose_system_command(w, 0x7FF0));
  EXPECT_TRUE(pwin_is_window(w));
  pwin_remove_close_command(w);
  EXPECT_FALSE(pwin_choose_system_command(w, PWIN_SC_CLOSE));
  // Once removed, the close command can be appended again under the same id, and choosing it then
  // works as before.
  EXPECT_TRUE(pwin_system_menu_append(w, PWIN_SC_CLOSE, "&Close"));
  EXPECT_TRUE(pwin_choose_system_command(w, PWIN_SC_CLOSE));
  EXPECT_FALSE(pwin_is_window(w)) << "the default procedure closes by destroying";
  // The refused choices, of the disabled item and of the removed close command, leave no trace.
  // The first MSG_SYSCOMMAND is the added item, the second is the close, which leads to MSG_CLOSE.
  EXPECT_EQ(seen_messages(), (std::vector<uint32_t>{MSG_SYSCOMMAND, MSG_SYSCOMMAND, MSG_CLOSE}));
  EXPECT_EQ(seen()[0].wparam, 0x7FF0u);
  pwin_unregister_class("TestMenu");
}

}  // namespace
