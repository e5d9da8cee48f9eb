// Responses of interactions in a running piece: the perpetual set (its
// order, leaving a scope, its record and the checks of a restored one), the
// response handlers' work on arming, holding and re-arming, calculated
// areas, time limits interrupted by a perpetual response, the put-back of
// a target area's object, and the areas shown while a run is paused.
#include "engine/exanswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errcode.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrtype.h"
#include "engine/extask.h"
#include "engine/exvar.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "tests/engine/exmod_util.h"
#include "tests/engine/interaction_util.h"

namespace {

// Adds to the interaction harness what these tests share: the perpetual set as a list, a message
// sent straight to one response, and a search for whole lines in the trace.
class ExanswerTest : public interactiontest::InteractionHarness {
 protected:
  // Positions run from 1 to the count and the list keeps them in order, so comparing it checks the
  // order of the set as well as its members.
  std::vector<NodeId> perpetual_set() {
    std::vector<NodeId> set;
    for (int32_t n = 1; n <= exanswer_perpetual_count(); ++n) set.push_back(exanswer_perpetual_at(n));
    return set;
  }
  // Reaches the response's handler without a match before it. The interaction is taken from the
  // parent, so the icon must be a direct child of its interaction.
  int32_t send(NodeId response, int32_t code) {
    ResponseMessage message;
    message.code = code;
    message.interaction = node_get_parent(response);
    return exanswer_send(response, &message);
  }
  bool traced(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  // Eight uppercase digits with leading zeros, because traced() compares whole lines: icon 0x1A2B
  // gives 00001A2B.
  static std::string hex(NodeId icon) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", icon);
    return text;
  }
};

// Arming moves an interaction's perpetual responses to the front as one block in their own order,
// so the interaction armed last comes first in the set.
TEST_F(ExanswerTest, ArmingPutsAnInteractionsPerpetualResponsesFirst) {
  const NodeId first = ask(root_, "First");
  perpetual(respond(first, "P1", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  respond(first, "not perpetual", EXANSWER_CONDITIONAL);
  perpetual(respond(first, "P2", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  // The first interaction waits for its one ordinary response; the test
  // arms the second one by hand.
  const NodeId second = ask(root_, "Second");
  perpetual(respond(second, "Q1", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  perpetual(respond(second, "Q2", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  play_and_wait_at("First");
  // The ordinary response between P1 and P2 must not show up, and the run has not reached Second,
  // so Q1 and Q2 are missing as well.
  const std::vector<NodeId> p{find("P1"), find("P2")};
  ASSERT_EQ(perpetual_set(), p);

  exanswer_broadcast(find("Second"), EXANSWER_ARM);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{find("Q1"), find("Q2"), find("P1"), find("P2")}));
  // P1 and P2 are already in the set: they move from places 3 and 4 to places 1 and 2, and the
  // count stays 4.
  exanswer_broadcast(find("First"), EXANSWER_ARM);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{find("P1"), find("P2"), find("Q1"), find("Q2")}))
      << "arming again moves the responses, never doubles them";
  exanswer_broadcast(find("First"), EXANSWER_HOLD);
  exanswer_broadcast(find("First"), EXANSWER_DISARM);
  EXPECT_EQ(perpetual_set().size(), 4u) << "only leaving a scope drops perpetual responses";

  // Q1 and Q2 lie under Second and go, while P1 and P2 keep their order. Leaving the root further
  // down takes the rest, since both interactions lie under it.
  exanswer_leave_scope(find("Second"));
  EXPECT_EQ(perpetual_set(), p);
  exanswer_leave_scope(find("Question"));  // no such icon: nothing
  exanswer_leave_scope(root_);
  EXPECT_TRUE(perpetual_set().empty());
}

TEST_F(ExanswerTest, TheSetTravelsInItsRecordAndIsCheckedWhenItComesBack) {
  const NodeId menu = ask(root_, "Menu");
  for (const char* title : {"A", "B", "C"}) perpetual(respond(menu, title, EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  wait_for_click(root_, "W");
  play_and_wait_at("W");
  const std::vector<NodeId> armed = perpetual_set();
  ASSERT_EQ(armed.size(), 3u);

  auto message = [](uint32_t type, exmodtest::Block* block, int16_t length) {
    return exmodtest::send(exanswer_module_message, type, block, length, 0, EXANSWER_STATE_LENGTH);
  };
  // The saved block leads to a record that holds the keys. The free in between empties the set, so
  // what is found after the restore can only have come from that record.
  exmodtest::Block block{};
  ASSERT_EQ(message(EX_MSG_SAVE, &block, EXANSWER_STATE_LENGTH), 0);
  ASSERT_EQ(message(EX_MSG_FREE, nullptr, 0), 0);
  EXPECT_EQ(exanswer_perpetual_count(), 0);
  ASSERT_EQ(message(EX_MSG_RESTORE, &block, EXANSWER_STATE_LENGTH), 0);
  EXPECT_EQ(perpetual_set(), armed);
  // The block is the good one from the save and only the stated length varies, so each refusal
  // comes from the length.
  for (int16_t length : {int16_t{0}, int16_t{5}, int16_t{7}, int16_t{12}}) {
    EXPECT_EQ(message(EX_MSG_RESTORE, &block, length), EX_ERR_WRONG_LENGTH) << length;
  }

  // The block keeps the record's number at byte 4. Overwriting that record lets the same good
  // block lead to damaged contents.
  const int32_t record = rmfmt_get16(block.data() + 4);
  const uint16_t a = static_cast<uint16_t>(ndworld_node_index(find("A")));
  // A record is a 16-bit count followed by 16-bit node indexes, low byte first. {2, 0, a, 0, a +
  // 1, 0} promises two keys and has two; {3, 0, a, 0} promises three and has one. Each index is
  // cast to a single byte, so a + 1 must not exceed 255.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t answer;
  } cases[] = {
      {"two keys", {2, 0, static_cast<uint8_t>(a), 0, static_cast<uint8_t>(a + 1), 0}, 0},
      {"a count beyond the keys", {3, 0, static_cast<uint8_t>(a), 0}, ERR_FILE_DAMAGED},
      {"a key twice", {2, 0, static_cast<uint8_t>(a), 0, static_cast<uint8_t>(a), 0}, ERR_FILE_DAMAGED},
      {"the root", {1, 0, 1, 0}, ERR_FILE_DAMAGED},
      {"no count", {7}, ERR_FILE_DAMAGED},
  };
  // The order of the cases matters: the first one is accepted, so the count of 0 after the loop
  // shows that a refused record does not leave an earlier set standing either.
  for (const auto& c : cases) {
    ASSERT_EQ(exrec_write(record, c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0);
    EXPECT_EQ(message(EX_MSG_RESTORE, &block, EXANSWER_STATE_LENGTH), c.answer) << c.what;
  }
  EXPECT_EQ(exanswer_perpetual_count(), 0) << "a damaged set is not taken";
}

TEST_F(ExanswerTest, ButtonsAreHeldWhileTheirResponseRunsAndArmedAgainAfter) {
  const NodeId question = ask(root_, "Question");
  respond(question, "Go", EXANSWER_PUSH_BUTTON);
  perpetual(respond(question, "Always", EXANSWER_PUSH_BUTTON, EXANSWER_RETURN));
  area(respond(question, "Spot", EXANSWER_CLICK_AREA), Rect{0, 0, 10, 10});
  ASSERT_TRUE(piecebld_set_option(find("Spot"), NODE_ATTR_RESPONSE_CURSOR, 3));
  play_and_wait_at("Question");
  const NodeId go = find("Go");
  const NodeId always = find("Always");
  EXPECT_NE(exdata_get_word(go) & EXDATA_ARMED, 0u) << "active: armed";
  EXPECT_EQ(excurs_has_area(find("Spot")), 1) << "a custom cursor makes a cursor area";
  // Drops the lines traced while arming, so that the lines taken next belong to the match.
  take_trace();

  // The match makes Go the current icon but does not run on from it, which lets the test look at
  // the other responses while they are held.
  exques_match_by_icon(go);
  ASSERT_EQ(exkernel_current_icon(), go);
  std::vector<std::string> lines = take_trace();
  EXPECT_TRUE(traced(lines, "button icon " + hex(go) + " armed 0"));
  EXPECT_FALSE(traced(lines, "button icon " + hex(always) + " armed 0")) << "a perpetual button stays usable";
  // The bit of value 4 is set while a cursor area is enabled, so 0 here means held.
  EXPECT_EQ(excurs_get_flags(find("Spot")) & 4, 0) << "the cursor area is disabled while the response runs";
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Question"));
  EXPECT_NE(excurs_get_flags(find("Spot")) & 4, 0) << "and enabled again";
}

// Question stops the run before Unreached, so the responses there have not been armed when their
// rectangles are asked for.
TEST_F(ExanswerTest, CalculatedAreasAreClampedToThePresentation) {
  const NodeId question = ask(root_, "Question");
  respond(question, "wait", EXANSWER_TEXT_ENTRY);
  const NodeId unreached = ask(root_, "Unreached");
  // Right and bottom come from the sum before clamping: left -3000 and width 100 give -2900, held
  // at -1000, where adding to the clamped left would give -900. Edges are held between -1000 and
  // 2000, and a negative size gives an empty span: left 50 and width -20 give right 50.
  const struct {
    const char* left;
    const char* top;
    const char* width;
    const char* height;
    Rect expected;
  } cases[] = {
      {"10", "20", "30", "40", {10, 20, 40, 60}},
      {"100000", "0", "5", "5", {2000, 0, 2000, 5}},
      {"-3000", "-3000", "100", "100", {-1000, -1000, -1000, -1000}},
      {"50", "50", "-20", "10", {50, 50, 50, 60}},
      {"1999", "0", "-70000", "40000", {1999, 0, 1999, 2000}},
  };
  std::vector<NodeId> responses;
  for (const auto& c : cases) {
    const NodeId r = respond(unreached, c.left, EXANSWER_CLICK_AREA);
    node_set_response_area_flag(r, 1);
    expression(r, NODE_PROP_RESPONSE_AREA_LEFT, c.left);
    // Top and width are addressed by counting on from the number of the left property, so these
    // property numbers must stay consecutive.
    expression(r, NODE_PROP_RESPONSE_AREA_LEFT + 1, c.top);
    expression(r, NODE_PROP_RESPONSE_AREA_LEFT + 2, c.width);
    expression(r, NODE_PROP_RESPONSE_AREA_HEIGHT, c.height);
    responses.push_back(r);
  }
  play_and_wait_at("Question");
  for (size_t n = 0; n < responses.size(); ++n) {
    Rect got{};
    ASSERT_EQ(exanswer_get_response_rect(responses[n], &got), 1) << n;
    EXPECT_EQ(got.left, cases[n].expected.left) << n;
    EXPECT_EQ(got.top, cases[n].expected.top) << n;
    EXPECT_EQ(got.right, cases[n].expected.right) << n;
    EXPECT_EQ(got.bottom, cases[n].expected.bottom) << n;
  }
}

TEST_F(ExanswerTest, TimeLimitsFollowTheirInterruptionMode) {
  const NodeId question = ask(root_, "Question");
  // Mode 1 goes on with the old limit, mode 2 starts a new one in any case, and mode 3 does so
  // only for a limit still running. With all three expired, only mode 2 may come back unexpired.
  const struct {
    const char* title;
    int32_t mode;
    bool restarted_when_expired;
  } cases[] = {{"resume", 1, false}, {"restart", 2, true}, {"restart if running", 3, false}};
  for (const auto& c : cases) {
    const NodeId r = respond(question, c.title, EXANSWER_TIME_LIMIT);
    ASSERT_TRUE(piecebld_set_option(r, NODE_ATTR_TIME_INTERRUPTION, c.mode));
    expression(r, NODE_PROP_RESPONSE_TIME_LIMIT, "1");
  }
  respond(question, "red", EXANSWER_TEXT_ENTRY);
  play_and_wait_at("Question");
  // Each limit is one second, so 1500 milliseconds take all three past their end before the
  // interruption.
  advance(1500);
  for (const auto& c : cases) {
    const NodeId r = find(c.title);
    ASSERT_EQ(exclock_expired(r), 1) << c.title;
    send(r, EXANSWER_INTERRUPTED);
    send(r, EXANSWER_RESUMED);
    EXPECT_EQ(exclock_expired(r) == 0, c.restarted_when_expired) << c.title;
  }
}

// The motion step of the test: the object is still moving for a few passes,
// then it is erased.
NodeId g_moving_icon = 0;
// Counts the calls of the motion routine below. It outlives a test, so the test sets it to 0
// before use.
int32_t g_motion_passes = 0;
// The comparison is with exactly 3, so the object is erased once even if further passes follow.
int32_t erase_after_three_passes(NodeId, int32_t) {
  if (++g_motion_passes == 3) exobj_erase_object(g_moving_icon, EXOBJ_ROLE_DISPLAY);
  return 1;
}

// A put-back waits while its object is marked as moving. Here nothing takes the mark away, so the
// wait has to notice that the object itself is gone.
TEST_F(ExanswerTest, APutBackEndsWhenItsObjectIsErased) {
  picture("Piece", Rect{10, 10, 40, 40});
  const NodeId drag = ask(root_, "Drag");
  const NodeId target = respond(drag, "Target", EXANSWER_TARGET_AREA);
  area(target, Rect{300, 300, 400, 400});
  ASSERT_TRUE(piecebld_set_option(target, NODE_ATTR_AFTER_MATCH, 1));
  objects(target, EXANSWER_MOVABLE_OBJECTS, {{find("Piece"), EXOBJ_ROLE_DISPLAY}});
  play_and_wait_at("Drag");
  g_moving_icon = find("Piece");
  g_motion_passes = 0;
  DisplayObject* object = exobj_find_object(g_moving_icon, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  // Marks the object as moving by hand. The pointer is not used after the list is unlocked on the
  // next line; later checks look the object up by its icon.
  exobj_set_motion_flag(object, 1);
  dmlist_unlock(dispobj_presentation_list());
  extask_set_kind_routine(EXTASK_MOTION, erase_after_three_passes);
  // The one motion task (icon 0, parameter 0) that every motion shares.
  ASSERT_EQ(extask_add(EXTASK_MOTION, 0, 0, 0), 1);

  // Frozen: the put-back does not wait.
  exkernel_set_frozen(1);
  // No pass is made, so the object is still there and still marked for the second send.
  send(find("Target"), EXANSWER_MATCHED);
  EXPECT_EQ(g_motion_passes, 0);
  exkernel_set_frozen(0);
  // The clock stands still: only the erasing ends the wait.
  send(find("Target"), EXANSWER_MATCHED);
  // Exactly three: the third pass erases the object, and the wait must end there without asking
  // for a fourth.
  EXPECT_EQ(g_motion_passes, 3);
  EXPECT_FALSE(exobj_has_object(g_moving_icon, EXOBJ_ROLE_DISPLAY));
  // Takes the routine out again so that later motion tasks do not call a function that belongs to
  // this test.
  extask_set_kind_routine(EXTASK_MOTION, nullptr);
}

TEST_F(ExanswerTest, AreasAreShownWhilePausedOnlyWhenTheModeChanges) {
  const NodeId question = ask(root_, "Question");
  area(respond(question, "Spot", EXANSWER_CLICK_AREA), Rect{0, 0, 10, 10});
  const NodeId off = respond(question, "Off", EXANSWER_CLICK_AREA);
  area(off, Rect{20, 0, 30, 10});
  // An active-if expression of 0 makes Off inactive, although it has an area just like Spot.
  expression(off, NODE_PROP_ACTIVE_IF, "0");
  play_and_wait_at("Question");
  take_trace();
  const auto q = static_cast<int32_t>(find("Question"));
  exanswer_show_response_areas(1, q);
  std::vector<std::string> lines = take_trace();
  EXPECT_TRUE(traced(lines, "outline icon " + hex(find("Spot"))));
  EXPECT_FALSE(traced(lines, "outline icon " + hex(find("Off")))) << "an inactive response shows no area";
  exanswer_show_response_areas(1, q);
  EXPECT_TRUE(take_trace().empty()) << "same mode and icon: nothing";
  int32_t mode = 0, icon = 0;
  exanswer_get_response_areas(&mode, &icon);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(icon, q);
}

TEST_F(ExanswerTest, ResponsesChangedOrDeletedWhileTheRunWaitsAreArmedAgainOrDropped) {
  const NodeId menu = ask(root_, "Menu");
  perpetual(respond(menu, "Help", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  perpetual(respond(menu, "Quit", EXANSWER_CONDITIONAL, EXANSWER_RETURN));
  const NodeId question = ask(root_, "Question");
  respond(question, "red", EXANSWER_TEXT_ENTRY);
  const NodeId changed = respond(question, "Changed", EXANSWER_CONDITIONAL, EXANSWER_EXIT);
  perpetual(changed);
  play_and_wait_at("Question");
  // Question is armed after Menu, so its perpetual response stands ahead of Menu's two.
  ASSERT_EQ(perpetual_set(), (std::vector<NodeId>{find("Changed"), find("Help"), find("Quit")}));

  // The author changes a response's branch: it is armed again with it.
  node_set_attr(find("Changed"), NODE_ATTR_BRANCHING, EXANSWER_CONTINUE);
  EngineMessage notice{};
  notice.type = EX_MSG_ICON_NOTICE;
  notice.notice_kind = EX_NOTICE_RESPONSE_TYPE;
  // The notice carries the changed icon from byte 2 on; the deletion notice further down carries
  // its set handle from byte 12 on.
  rmfmt_put32(notice.notice.bytes + 2, find("Changed"));
  ASSERT_EQ(exanswer_module_message(&notice), 0);
  EXPECT_EQ(exanswer_branch(find("Changed")), EXANSWER_CONTINUE);
  // Armed again means moved to the front and not added a second time, so there are still three.
  EXPECT_EQ(perpetual_set().front(), find("Changed"));
  EXPECT_EQ(perpetual_set().size(), 3u);

  // The set names icons by node index. Help is in the perpetual set and must go; red is not, and
  // naming it must change nothing. The set stays the test's own and is freed here after the
  // notice.
  MemHandle deleted = set_new();
  ASSERT_EQ(set_add(deleted, static_cast<uint16_t>(ndworld_node_index(find("Help")))), 1);
  ASSERT_EQ(set_add(deleted, static_cast<uint16_t>(ndworld_node_index(find("red")))), 1);
  notice = EngineMessage{};
  notice.type = EX_MSG_ICON_NOTICE;
  notice.notice_kind = EX_NOTICE_ICONS_DELETED;
  rmfmt_put32(notice.notice.bytes + 12, deleted);
  ASSERT_EQ(exanswer_module_message(&notice), 0);
  set_free(deleted);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{find("Changed"), find("Quit")}));
}

}  // namespace
