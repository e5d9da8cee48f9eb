// Countdown clocks, the time-out and marks after match in a running piece:
// where default clocks are placed, a time-limit response that is inactive
// when its time runs out, the time-out (disabled, restarted by input,
// firing once), the marks of marked click areas over visits and matches,
// and a golden image of a clock part way and a filled mark.
#include <gtest/gtest.h>

#include <string>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exbrdata.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exmark.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "tests/engine/interaction_util.h"
#include "tests/graphics/golden_util.h"

namespace {

class ExclockRunTest : public interactiontest::InteractionHarness {
 protected:
  // The limit is an expression in seconds, given as text, while the clock counts in milliseconds.
  // A response that does not show its time still gets a clock, only without a rectangle.
  NodeId time_limit(NodeId question, const char* title, const char* seconds, bool shown) {
    const NodeId r = respond(question, title, EXANSWER_TIME_LIMIT);
    expression(r, NODE_PROP_RESPONSE_TIME_LIMIT, seconds);
    EXPECT_TRUE(piecebld_set_option(r, NODE_ATTR_SHOW_TIME_REMAINING, shown ? 1 : 0));
    return r;
  }
  NodeId marked_area(NodeId question, const char* title, const Rect& rect, bool marked) {
    const NodeId r = respond(question, title, EXANSWER_CLICK_AREA);
    area(r, rect);
    EXPECT_TRUE(piecebld_set_option(r, NODE_ATTR_MARK_AFTER_MATCH, marked ? 1 : 0));
    return r;
  }
  // Default clocks are placed from the bottom left corner of the window's client area, so expected
  // positions are worked out from this rectangle and not from fixed numbers.
  static Rect client() {
    PRect c{0, 0, 0, 0};
    pwin_get_client_rect(sim_get_window(), &c);
    return {c.left, c.top, c.right, c.bottom};
  }
  static Point centre_of_clock(NodeId icon) {
    Point p{-1, -1};
    exobj_get_object_centre(icon, EXCLOCK_ROLE, &p);
    return p;
  }
  // Reads back the centre stored in the interaction's clock property: two 16-bit values, x first,
  // cast to signed so that a negative position survives. No property and no memory both give (-1,
  // -1). The handle belongs to the caller, so it is unlocked and then freed here.
  static Point stored_centre(NodeId icon) {
    MemHandle h = ndgroup_get_prop_hand(icon, NODE_PROP_INTERACTION_CLOCK_CENTRE);
    Point p{-1, -1};
    if (!h || h == MGROUP_NO_MEMORY) return p;
    const auto* b = static_cast<const uint8_t*>(pmem_lock(h));
    p = {static_cast<int16_t>(rmfmt_get16(b)), static_cast<int16_t>(rmfmt_get16(b + 2))};
    pmem_unlock(h);
    pmem_free(h);
    return p;
  }
  // A point outside the window gives 0xDEAD, which is neither the black nor the white that the
  // mark tests compare with.
  uint32_t pixel(int32_t x, int32_t y) {
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> all = pixels(&w, &h);
    return x >= 0 && y >= 0 && x < w && y < h ? all[static_cast<size_t>(y * w + x)] & 0xFFFFFF : 0xDEAD;
  }
};

// The first clock stands 20 from the left and 40 above the bottom, the next 30 further right at
// the same height. The third is not shown: it exists and counts, but its rectangle is empty.
TEST_F(ExclockRunTest, DefaultClocksOfOneInteractionStand30PixelsApart) {
  const NodeId question = ask(root_, "Q");
  const NodeId first = time_limit(question, "first", "10", true);
  const NodeId second = time_limit(question, "second", "20", true);
  const NodeId hidden = time_limit(question, "hidden", "30", false);
  play_and_wait_at("Q");
  const Rect c = client();
  const Point a = centre_of_clock(first), b = centre_of_clock(second);
  EXPECT_EQ(a.x, c.left + 20);
  EXPECT_EQ(a.y, c.bottom - 40);
  EXPECT_EQ(b.x, a.x + 30);
  EXPECT_EQ(b.y, a.y);
  EXPECT_EQ(stored_centre(first).x, a.x) << "the centre used is kept in property 7";
  EXPECT_EQ(stored_centre(second).x, b.x);
  Rect bounds{};
  ASSERT_TRUE(exobj_get_object_rect(first, EXCLOCK_ROLE, &bounds));
  EXPECT_EQ(bounds.right - bounds.left, 34);
  EXPECT_EQ(bounds.bottom - bounds.top, 34);
  EXPECT_EQ(exclock_exists(hidden), 1);
  ASSERT_TRUE(exobj_get_object_rect(hidden, EXCLOCK_ROLE, &bounds));
  EXPECT_TRUE(rect_is_empty(bounds)) << "a clock not shown has no rectangle";
  // The limits are 10, 20 and 30 seconds, so the shortest answers with 10000 ms. After 2500 ms the
  // same clock is still the smallest, with 7500.
  EXPECT_EQ(exclock_time_remaining(question), 10000) << "the smallest of the responses' clocks";
  advance(2500);
  EXPECT_EQ(exclock_time_remaining(question), 7500);
}

// The clock runs out in both cases; only the active response then becomes the last one matched.
// The inactive one leaves the run where it was, and waiting longer does not bring the match back.
TEST_F(ExclockRunTest, ATimeLimitMatchesOnlyWhenActiveAndWithoutATry) {
  struct Case {
    const char* title;
    const char* active_if;
    bool matches;
  };
  for (const Case& c : {Case{"active", "1", true}, Case{"inactive", "0", false}}) {
    SCOPED_TRACE(c.title);
    // Each case needs a piece of its own. The first pass takes down the one the test framework set
    // up, and the framework takes down the last.
    TearDown();
    SetUp();
    const NodeId question = ask(root_, "Q");
    const NodeId r = time_limit(question, c.title, "1", true);
    expression(r, NODE_PROP_ACTIVE_IF, c.active_if);
    play_and_wait_at("Q");
    // 100 ms past the one-second limit.
    advance(1100);
    run_until_idle();
    EXPECT_EQ(exclock_expired(r), 1) << "the clock stays expired";
    EXPECT_EQ(extask_exists(EXTASK_TIME_LIMIT, r, 0), 0) << "its task ended";
    EXPECT_EQ(exbrdata_get_last(question) == r, c.matches);
    EXPECT_EQ(exbrdata_get_count(question), 0) << "no try counted";
    if (!c.matches) {
      EXPECT_EQ(exkernel_current_icon(), question);
      advance(5000);
      EXPECT_EQ(exbrdata_get_last(question), 0u) << "it does not match later either";
    }
  }
}

// There are two waiting icons: the piece rests at Here, and the time-out jumps to There, so the
// current icon tells whether it has fired.
TEST_F(ExclockRunTest, TheTimeOutIsDisabledRestartedByInputAndFiresOnce) {
  wait_for_click(root_, "Here");
  const NodeId there = wait_for_click(root_, "There");
  play_and_wait_at("Here");
  exclock_set_timeout_target(there);
  // Zero and a negative number both switch the time-out off and are read back as 0. A target alone
  // does not start the task.
  for (double off : {0.0, -3.0}) {
    exclock_set_timeout_seconds(off);
    EXPECT_EQ(exclock_timeout_seconds(), 0.0);
    EXPECT_EQ(exclock_timeout_running(), 0) << off;
  }
  exclock_set_timeout_seconds(2);
  EXPECT_DOUBLE_EQ(exclock_timeout_seconds(), 2.0);
  EXPECT_EQ(exclock_timeout_running(), 1);
  advance(1500);
  // Input: the main window stops the task and starts it again.
  exclock_timeout_stop();
  exclock_timeout_start();
  // At this point 3300 ms have passed since the limit was set, but only 1800 since the restart, so
  // the limit of 2000 is not reached. The next 300 bring it to 2100 and the time-out fires.
  advance(1800);
  EXPECT_EQ(exkernel_current_icon(), find("Here")) << "the count restarted at the input";
  advance(300);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), there);
  EXPECT_EQ(exclock_timeout_target(), 0u) << "fired once: target and limit cleared";
  EXPECT_EQ(exclock_timeout_seconds(), 0.0);
  EXPECT_EQ(exclock_timeout_running(), 0);
  // Firing cleared the limit, so input that starts the task again must not bring the old time-out
  // back.
  exclock_timeout_start();
  EXPECT_EQ(exclock_timeout_running(), 0) << "it must be set again";
}

// Follows a mark from empty to filled by a match, and back to empty on the next visit. The pixels
// are read as well as the mark's kind, since the kind alone would not show that the mark was
// redrawn.
TEST_F(ExclockRunTest, AMarkedClickAreaShowsAnEmptyMarkEachVisitAndAFilledOneAfterItsMatch) {
  const NodeId question = ask(root_, "Q");
  const NodeId marked = marked_area(question, "marked", {100, 100, 200, 140}, true);
  const NodeId plain = marked_area(question, "plain", {100, 200, 200, 240}, false);
  play_and_wait_at("Q");
  EXPECT_EQ(exmark_has_marks(question, 0), 1);
  EXPECT_EQ(exmark_has_marks(question, 1), 0) << "no perpetual response has a mark";
  Point at{};
  EXPECT_EQ(exmark_mark_of(plain, &at), 0) << "no mark without mark after matched";
  ASSERT_EQ(exmark_mark_of(marked, &at), SYM_MARK_EMPTY);
  // The mark stands 14 right of the area's left edge and half way down: 100 + 14 and (100 + 140) /
  // 2. Being 24 wide it reaches 12 to each side, so 13 to the left is outside it.
  EXPECT_EQ(at.x, 114);
  EXPECT_EQ(at.y, 120);
  EXPECT_EQ(pixel(114, 120), 0xFFFFFFu) << "empty: white inside";
  EXPECT_EQ(pixel(108, 120), 0u) << "its ring";
  EXPECT_EQ(pixel(114 - 13, 120), 0xFFFFFFu) << "nothing outside 24 x 24";

  // judged() only tells which response the click matches; exques_take_match then carries the match
  // out, which is what fills the mark.
  ASSERT_EQ(judged(click(150, 120)), marked);
  exques_take_match(marked, 1);
  run_until_idle();
  EXPECT_EQ(exmark_mark_of(marked, &at), SYM_MARK_FILLED);
  EXPECT_EQ(pixel(114, 120), 0u) << "filled from its first match";

  // Jumping to the interaction that is already current begins a new visit, and with it a new set
  // of marks.
  exkernel_jump_to(question, EXKERNEL_MODE_ERASE);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), question);
  EXPECT_EQ(exmark_mark_of(marked, &at), SYM_MARK_EMPTY) << "a new visit starts empty";
  EXPECT_EQ(pixel(114, 120), 0xFFFFFFu);
  EXPECT_EQ(pixel(108, 120), 0u);
}

TEST_F(ExclockRunTest, GoldenClockPartWayAndFilledMark) {
  const NodeId question = ask(root_, "Q");
  time_limit(question, "limit", "10", true);
  const NodeId marked = respond(question, "marked", EXANSWER_CLICK_AREA);
  EXPECT_TRUE(piecebld_set_option(marked, NODE_ATTR_MARK_AFTER_MATCH, 1));
  play();
  start();
  run_until_idle();
  const Rect c = client();
  // The area is set while the piece is running because its place depends on the client rectangle.
  // The marks have to be told of the change, or the mark would not follow the area.
  area(marked, {c.left + 50, c.bottom - 60, c.left + 150, c.bottom - 20});
  exmark_area_changed(marked);
  // Sets the lowest bit of the visit count, so that the response counts as matched without a
  // click; the refresh then draws its mark filled.
  exdata_set_word(marked, exdata_get_word(marked) | (1u << EXDATA_VISITS_SHIFT));
  exmark_refresh(marked, nullptr);
  advance(3000);  // three tenths of the limit
  GdiId window = headless_capture(&run_);
  ASSERT_NE(window, 0u);
  // The crop begins at the left edge, 60 above the bottom. The clock, 34 wide around 20, takes 3
  // to 37 across it; the mark, 24 wide around 50 + 14, takes 52 to 76. Both fit into 96 by 40.
  constexpr int32_t kW = 96, kH = 40;
  GdiId crop = pbmp_create(kW, kH, 32);
  GdiId from = pdc_create_memory(0), to = pdc_create_memory(0);
  pdc_select_bitmap(from, window);
  pdc_select_bitmap(to, crop);
  pblt_bitblt(to, 0, 0, kW, kH, from, c.left, c.bottom - 60, PBLT_SRCCOPY);
  // The device contexts go before the bitmaps, which are still selected into them.
  pdc_delete(from);
  pdc_delete(to);
  pgdi_delete_object(window);
  const auto png = goldentest::dir() / "clock_and_mark.png";
  // Only the value 1 writes a new golden image; with the variable unset or anything else in it the
  // crop is compared with the stored one.
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    EXPECT_TRUE(pbmp_save_png(crop, png.string()));
  } else {
    goldentest::compare(crop, png, "clock_and_mark.actual.png");
  }
  pgdi_delete_object(crop);
}

}  // namespace
