// The presentation as a whole while a piece runs: when collected changes
// are shown and through which transition, a page transition that a reset
// does not take away, a missing plug-in transition reported once, the
// focus without an active window, erasing everything, and the objects of
// deleted icons.
#include "engine/exwind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "graphics/dispobj.h"
#include "platform/pmodal.h"
#include "tests/engine/harness.h"

namespace {

constexpr Rect kExwindTestBounds{20, 20, 80, 60};
constexpr int32_t kExwindTestWipe = 9;  // a built-in transition

class ExwindTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // Root [Wait]: the run waits with a window and nothing shown.
    const NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    a_ = piecebld_add(root_, NODE_DISPLAY, "A");
    b_ = piecebld_add(root_, NODE_DISPLAY, "B");
    play();
    start();
    run_until_idle();
    // The ids returned while building are replaced by ids looked up in the started piece, so the
    // tests pass these to the engine.
    a_ = piecebld_find(1, "A");
    b_ = piecebld_find(1, "B");
    // This update and the emptied trace clear away what the start drew, so a test sees only the
    // update lines it causes itself.
    exwind_update_screen();
    take_trace();
  }
  // A plain object of the icon, waiting to be shown.
  void make(NodeId icon, int16_t role = EXOBJ_ROLE_DISPLAY) {
    // The object is created but not updated here. Tests that need a second object for the same
    // icon pass another role, which keeps the two apart. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    uint8_t record[sizeof(DisplayObject)] = {};
    dispobj_init_record(record, sizeof record, dispobj_plain_proc, 0, kExwindTestBounds);
    ASSERT_NE(exobj_create_object(record, dispobj_plain_proc, icon, role, DISPOBJ_BACK_LAYER, 0), 0);
  }
  // Taking the trace empties it, so each call returns only the updates since the call before. The
  // lines are kept whole, with the transition number at the end, for example "update transition
  // 9".
  std::vector<std::string> updates() {
    std::vector<std::string> out;
    for (const std::string& line : take_trace()) {
      if (line.rfind("update transition", 0) == 0) out.push_back(line);
    }
    return out;
  }
  NodeId a_ = 0, b_ = 0;
};

}  // namespace

TEST_F(ExwindTest, ANewTransitionFirstShowsWhatWasCollectedUnderTheOldOne) {
  exwind_set_transition(0, 0, 0);
  make(a_);
  make(b_, 1);
  EXPECT_TRUE(updates().empty()) << "changes wait for an update";
  exwind_set_transition(kExwindTestWipe, b_, NODE_PROP_TRANSITION);
  EXPECT_EQ(updates(), std::vector<std::string>{"update transition 0"}) << "both plain objects at once";
  EXPECT_EQ(exwind_get_transition(), kExwindTestWipe);
  EXPECT_EQ(exwind_get_transition_icon(), b_);
  // Nothing collected: the update shows nothing and the transition waits.
  exwind_update_screen();
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(exwind_get_transition(), kExwindTestWipe);
  // Role 2 gives the icon a second object beside its display object, so the waiting wipe now has
  // something to show.
  make(a_, 2);
  exwind_update_screen();
  EXPECT_EQ(updates(), std::vector<std::string>{"update transition 9"});
  EXPECT_EQ(exwind_get_transition(), 0) << "an update clears the transition";
}

TEST_F(ExwindTest, AZoomIsNotShownWhenTheTransitionChanges) {
  exwind_set_transition(EXWIND_ZOOM_FROM_POINT, a_, NODE_PROP_TRANSITION);
  // The object is collected while the zoom is set. Changing to the wipe would show it at once
  // under an ordinary transition, as in the test above, but here it must stay collected.
  make(b_);
  exwind_set_transition(kExwindTestWipe, b_, NODE_PROP_TRANSITION);
  EXPECT_TRUE(updates().empty());
}

TEST_F(ExwindTest, AResetKeepsAPendingPageTransition) {
  exwind_set_transition(kExwindTestWipe, a_, NODE_PROP_TRANSITION);
  exwind_set_page_transition(1);
  exwind_reset_transition();
  EXPECT_EQ(exwind_get_transition(), kExwindTestWipe) << "the page transition stays for the next update";
  // The reset above left the wipe in place, and this object lets an update use it. That update
  // also ends the pending state, so the second reset below does clear the transition.
  make(a_);
  exwind_update_screen();
  EXPECT_EQ(updates(), std::vector<std::string>{"update transition 9"});
  EXPECT_EQ(exwind_page_transition_pending(), 0);
  exwind_reset_transition();
  EXPECT_EQ(exwind_get_transition(), 0);
}

TEST_F(ExwindTest, AMissingPlugInTransitionIsReportedOncePerName) {
  ASSERT_EQ(ndgroup_set_prop_str(a_, NODE_PROP_TRANSITION, "Sparkle of the exwind test"), 0);
  ASSERT_EQ(ndgroup_set_prop_str(a_, NODE_PROP_TRANSITION + 1, "sparkle.x32"), 0);
  const size_t asked = pmodal_question_count();
  // The answer is supplied before the call that raises the alert, and the question count is read
  // before both, so exactly one new question can be checked.
  answer_alert(1);
  exwind_set_transition(EXWIND_PLUGIN, a_, NODE_PROP_TRANSITION);
  EXPECT_EQ(exwind_get_transition(), EXWIND_PLUGIN);
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "alert 24 names it";
  exwind_reset_transition();
  exwind_set_transition(EXWIND_PLUGIN, a_, NODE_PROP_TRANSITION);
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "the same name is not reported again";
}

TEST_F(ExwindTest, TheFocusWithoutAnActivePresentationIsOnlyRemembered) {
  make(a_, 2);
  // With no window active the focus can be stored but not shown, so the getter reports it while
  // exwind_focus_shown stays false.
  pwin_activate(0);
  exwind_set_focus(a_, 2);
  NodeId icon = 0;
  int16_t role = 0;
  exwind_get_focus(&icon, &role);
  EXPECT_EQ(icon, a_);
  EXPECT_EQ(role, 2);
  EXPECT_FALSE(exwind_focus_shown());
  exwind_erase_all();
  exwind_get_focus(&icon, &role);
  EXPECT_EQ(icon, 0u) << "erasing everything removes the focus";
  EXPECT_EQ(exobj_count(), 0);
}

TEST_F(ExwindTest, TheObjectsOfDeletedIconsAreErased) {
  make(a_);
  make(b_);
  MemHandle deleted = set_new();
  ASSERT_NE(deleted, 0u);
  // The set holds 16-bit node indexes and not node ids, so the id is converted first.
  set_add(deleted, static_cast<uint16_t>(ndworld_node_index(a_)));
  IconNotice notice{};
  // The notice carries the set's handle at byte 12. The test still owns the set and frees it after
  // the notice has been handled.
  std::memcpy(notice.bytes + 12, &deleted, sizeof deleted);
  ex_notify_icon_change(EX_NOTICE_ICONS_DELETED, &notice);
  set_free(deleted);
  EXPECT_FALSE(exobj_has_object(a_, EXOBJ_ROLE_DISPLAY));
  EXPECT_TRUE(exobj_has_object(b_, EXOBJ_ROLE_DISPLAY));
}

TEST_F(ExwindTest, AnUpdatePassesTheCheckpointsOfTheIconItShows) {
  for (int32_t kind : {1, 2}) {
    experm_arm_checkpoint(kind, b_);
    exwind_set_transition(kExwindTestWipe, a_, NODE_PROP_TRANSITION);
    // Roles 11 and 12 give each round a new object, because an update with nothing collected would
    // show nothing and could not pass a checkpoint.
    make(a_, static_cast<int16_t>(10 + kind));
    exwind_update_screen();
    EXPECT_EQ(experm_armed_kind(), kind) << "another icon's checkpoint stays armed";
    exwind_set_transition(kExwindTestWipe, b_, NODE_PROP_TRANSITION);
    make(b_, static_cast<int16_t>(10 + kind));
    exwind_update_screen();
    EXPECT_EQ(experm_armed_kind(), 0) << "checkpoint " << kind << " is passed";
  }
}
