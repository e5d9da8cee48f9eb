// The scroll bar control: the code each part sends, the repeat of a held
// arrow or page area on the frozen clock, the thumb's drag, the position
// held within its range, the keys, and the disabled look.
#include "platform/pscrollbar.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/pctl.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pctlcase_util.h"

namespace {

using pctlcase::heard;
using pctlcase::Heard;

// A bar 16 pixels thick and 116 long: arrows of 16, a track of 84. With the
// range 0..83 and a page of 21 the thumb is 21 long and has 63 pixels to
// travel over the positions 0..63: it starts at 16 + the position.
constexpr int32_t kLength = 116;
constexpr int32_t kThickness = 16;
constexpr int32_t kMax = 83;
// The range has 84 positions, one for each pixel of the track, so a page of 21 leaves 83 - 21 + 1
// = 63 as the highest position.
constexpr uint32_t kPage = 21;

// One scroll message as the parent got it, split into its code and the position sent along. The
// comparison lets whole sequences be checked at once.
struct Code {
  uint32_t code;
  int32_t pos;
  bool operator==(const Code& o) const { return code == o.code && pos == o.pos; }
};

// Makes bars and drives them by a distance along their length, so that one test body serves both
// directions. A new bar stands at position 20 with its thumb at 36..56.
class PscrollbarTest : public pctlcase::ControlTest {
 protected:
  WindowId bar(bool vertical, uint32_t extra_style = 0) {
    PRect r = vertical ? PRect{10, 10, 10 + kThickness, 10 + kLength} : PRect{40, 10, 40 + kLength, 10 + kThickness};
    WindowId w = control("scrollbar", (vertical ? PCTL_SBS_VERT : PCTL_SBS_HORZ) | extra_style, r, 9);
    set_info(w, 0, kMax, kPage, 20);
    // Forgets what creating and setting up the bar may have sent, so a test sees its own input
    // alone.
    heard().clear();
    return w;
  }
  static void set_info(WindowId w, int32_t min, int32_t max, uint32_t page, int32_t pos) {
    PCtlScrollInfo info{PCTL_SIF_ALL, min, max, page, pos, 0};
    // A structure travels through an integer message parameter, so it is registered first and the
    // parameter is given back after the send.
    int32_t param = pctl_scroll_info_param(&info);
    pwin_send(w, PCTL_SBM_SETSCROLLINFO, 1, param);
    pctl_release_param(param);
  }
  static PCtlScrollInfo info(WindowId w) {
    PCtlScrollInfo out{PCTL_SIF_ALL, 0, 0, 0, 0, 0};
    // The bar writes its answer into out through the parameter, so out has to outlive the send.
    int32_t param = pctl_scroll_info_param(&out);
    pwin_send(w, PCTL_SBM_GETSCROLLINFO, 0, param);
    pctl_release_param(param);
    return out;
  }
  // The client point at a distance along the bar, across its middle.
  static PPoint at(WindowId w, int32_t along) {
    bool vertical = (pwin_get_style(w) & PCTL_SBS_VERT) != 0;
    return vertical ? PPoint{kThickness / 2, along} : PPoint{along, kThickness / 2};
  }
  void press(WindowId w, int32_t along) { mouse(w, at(w, along).x, at(w, along).y, true); }
  void release(WindowId w, int32_t along) { mouse(w, at(w, along).x, at(w, along).y, false); }
  void drag_to(WindowId w, int32_t along) { move(w, at(w, along).x, at(w, along).y); }
  static ColorRef pixel_at(WindowId w, int32_t along) { return pixel(w, at(w, along).x, at(w, along).y); }

  // The codes the parent heard from the bar, checking each came by the
  // message of the bar's direction and named the bar.
  static std::vector<Code> codes(WindowId w) {
    const uint32_t want = (pwin_get_style(w) & PCTL_SBS_VERT) != 0 ? MSG_VSCROLL : MSG_HSCROLL;
    std::vector<Code> out;
    for (const Heard& h : heard()) {
      // The message names its sender in lparam; what other windows sent is left out.
      if (h.lparam != static_cast<int32_t>(w)) continue;
      EXPECT_EQ(h.message, want);
      // The code is in the low word and the position in the high one. The signed cast keeps a
      // negative position negative, and positions beyond 16 bits do not fit.
      out.push_back({h.wparam & 0xFFFF, static_cast<int16_t>(h.wparam >> 16)});
    }
    return out;
  }
};

const char* direction(bool vertical) { return vertical ? "vertical" : "horizontal"; }

TEST_F(PscrollbarTest, EachPartSendsItsCodeAndEveryPressEndsWithEndScroll) {
  struct Case {
    const char* name;
    int32_t along;  // the thumb covers 36..56
    std::vector<Code> want;
  };
  const Case cases[] = {
      {"the first arrow", 5, {{PCTL_SB_LINEUP, 20}, {PCTL_SB_ENDSCROLL, 20}}},
      {"the last arrow", kLength - 3, {{PCTL_SB_LINEDOWN, 20}, {PCTL_SB_ENDSCROLL, 20}}},
      {"the page before the thumb", 30, {{PCTL_SB_PAGEUP, 20}, {PCTL_SB_ENDSCROLL, 20}}},
      {"the page after the thumb", 80, {{PCTL_SB_PAGEDOWN, 20}, {PCTL_SB_ENDSCROLL, 20}}},
      {"the thumb, not moved", 40, {{PCTL_SB_THUMBPOSITION, 20}, {PCTL_SB_ENDSCROLL, 20}}},
  };
  for (bool vertical : {true, false}) {
    for (const Case& c : cases) {
      // A fresh bar for each case, so the position is 20 again and no earlier press is left over.
      WindowId w = bar(vertical);
      press(w, c.along);
      release(w, c.along);
      EXPECT_EQ(codes(w), c.want) << direction(vertical) << ", " << c.name;
      // The codes above carry 20 for the same reason: a press reports the current position and the
      // kind of move wanted, not the place to go to.
      EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 20) << "the parent moves the position, not the bar: " << c.name;
      EXPECT_EQ(pwin_get_capture(), 0u) << c.name;
      pwin_destroy(w);
    }
  }
}

TEST_F(PscrollbarTest, AHeldArrowRepeatsAfterAFirstDelayWhileThePointerIsOnIt) {
  for (bool vertical : {true, false}) {
    WindowId w = bar(vertical);
    // Counts from the creation of the bar onwards, so the expected numbers below add up rather
    // than start again after each wait.
    auto line_downs = [w] {
      size_t n = 0;
      for (const Code& c : codes(w)) n += c.code == PCTL_SB_LINEDOWN ? 1 : 0;
      return n;
    };
    press(w, kLength - 5);
    EXPECT_EQ(line_downs(), 1u) << direction(vertical) << ": at once";
    // The waits of 399 and 1 put the first repeat at exactly 400; the later ones come 100 apart.
    wait(399);
    EXPECT_EQ(line_downs(), 1u) << direction(vertical) << ": not before the first delay";
    wait(1);
    EXPECT_EQ(line_downs(), 2u) << direction(vertical);
    wait(100);
    wait(100);
    EXPECT_EQ(line_downs(), 4u) << direction(vertical) << ": then at the steady rate";
    // The button stays down while the pointer rests on the track, so the press is not over and can
    // resume.
    drag_to(w, 50);
    wait(100);
    wait(100);
    EXPECT_EQ(line_downs(), 4u) << direction(vertical) << ": not while the pointer is off the arrow";
    drag_to(w, kLength - 5);
    // One steady interval is enough after the return; the first delay of 400 is not served again.
    wait(100);
    EXPECT_EQ(line_downs(), 5u) << direction(vertical) << ": again once it is back";
    release(w, kLength - 5);
    // Long enough for several repeats, had the release left the timer running.
    wait(1000);
    EXPECT_EQ(line_downs(), 5u) << direction(vertical) << ": nothing after the release";
    EXPECT_EQ(codes(w).back(), (Code{PCTL_SB_ENDSCROLL, 20}));
    pwin_destroy(w);
  }
}

TEST_F(PscrollbarTest, AHeldPageAreaRepeatsUntilTheThumbReachesThePointer) {
  // Here the test's parent moves the position as the codes ask. Without that the thumb would stay
  // put and never reach the pointer.
  pctlcase::follow_scroll() = true;
  const ColorRef track = ppal_get_sys_color(PCTL_COLOR_SCROLLBAR);
  for (bool vertical : {true, false}) {
    WindowId w = bar(vertical);
    set_info(w, 0, kMax, kPage, 0);
    heard().clear();
    press(w, 95);  // the thumb at 0 covers 16..36
    EXPECT_EQ(codes(w), (std::vector<Code>{{PCTL_SB_PAGEDOWN, 0}})) << direction(vertical);
    EXPECT_NE(pixel_at(w, 70), track) << direction(vertical) << ": the pressed page area is darker";
    // The first page has already moved the thumb to 37..57, so pixel 20 now shows the track before
    // it.
    EXPECT_EQ(pixel_at(w, 20), track) << direction(vertical) << ": the other is not";
    wait(400);  // at 21 the thumb covers 37..57
    wait(100);  // at 42: 58..78
    wait(100);  // at 63: 79..99, over the pointer
    wait(100);
    // Each code carries the position from before the parent moved it, hence 0, 21 and 42 while the
    // bar ends at 63. The last wait adds nothing because the thumb is then under the pointer.
    EXPECT_EQ(codes(w), (std::vector<Code>{{PCTL_SB_PAGEDOWN, 0}, {PCTL_SB_PAGEDOWN, 21}, {PCTL_SB_PAGEDOWN, 42}}))
        << direction(vertical);
    EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 63);
    release(w, 95);
    EXPECT_EQ(codes(w).back(), (Code{PCTL_SB_ENDSCROLL, 63})) << direction(vertical);
    pwin_destroy(w);
  }
}

TEST_F(PscrollbarTest, DraggingTheThumbTracksItsPositionAndReportsWhereItWasLeft) {
  const ColorRef edge = ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT);
  struct Step {
    int32_t along;  // the pointer, which took the thumb 4 pixels into it
    int32_t want;   // the track position
  };
  // The position is the pointer less the grip of 4 and the arrow of 16: 50 gives 30 and 45 gives
  // 25. A pointer beyond either end is held to 63 or 0.
  const Step steps[] = {{50, 30}, {50 + 200, kMax - static_cast<int32_t>(kPage) + 1}, {-60, 0}, {45, 25}};
  for (bool vertical : {true, false}) {
    WindowId w = bar(vertical);
    press(w, 40);
    std::vector<Code> want;
    for (const Step& s : steps) {
      drag_to(w, s.along);
      want.push_back({PCTL_SB_THUMBTRACK, s.want});
      EXPECT_EQ(info(w).track_pos, s.want) << direction(vertical) << " at " << s.along;
      EXPECT_EQ(info(w).pos, 20) << "the position waits for the parent";
      EXPECT_EQ(pixel_at(w, kThickness + s.want), edge) << direction(vertical) << ": the thumb is drawn where it is dragged";
    }
    // The pointer is at 45 already from the last step.
    drag_to(w, 45);
    EXPECT_EQ(codes(w), want) << direction(vertical) << ": a move that changes nothing sends nothing";
    release(w, 45);
    // The drop reports where the thumb was left, but the closing code carries the bar's own
    // position, still 20 because this parent did not take up the new one.
    want.push_back({PCTL_SB_THUMBPOSITION, 25});
    want.push_back({PCTL_SB_ENDSCROLL, 20});
    EXPECT_EQ(codes(w), want) << direction(vertical);
    EXPECT_EQ(info(w).track_pos, 20) << "after the drag the track position is the position";
    pwin_destroy(w);
  }
}

TEST_F(PscrollbarTest, ThePositionIsHeldWithinTheRangeAndThePageWithinIt) {
  struct Case {
    const char* name;
    int32_t min, max;
    uint32_t page;
    int32_t pos;
    int32_t want_pos;
    uint32_t want_page;
  };
  // The highest position is max - page + 1, or max without a page: 83 - 21 + 1 = 63 and -10 - 2 +
  // 1 = -11. A page of 50 over 0..9 is cut to the 10 positions there are, which leaves 0 as the
  // one possible position.
  const Case cases[] = {
      {"inside", 0, 83, 21, 30, 30, 21},
      {"past the last page", 0, 83, 21, 70, 63, 21},
      {"below the minimum", 10, 50, 0, 5, 10, 0},
      {"no page: up to the maximum", 0, 50, 0, 60, 50, 0},
      {"a page longer than the range", 0, 9, 50, 5, 0, 10},
      {"below zero", -20, -10, 2, -5, -11, 2},
  };
  // One bar serves the whole table, since set_info replaces range, page and position together.
  WindowId w = bar(true);
  for (const Case& c : cases) {
    set_info(w, c.min, c.max, c.page, c.pos);
    PCtlScrollInfo got = info(w);
    EXPECT_EQ(got.min, c.min) << c.name;
    EXPECT_EQ(got.max, c.max) << c.name;
    EXPECT_EQ(got.pos, c.want_pos) << c.name;
    EXPECT_EQ(got.page, c.want_page) << c.name;
  }

  set_info(w, 0, kMax, kPage, 20);
  EXPECT_EQ(pwin_send(w, PCTL_SBM_SETPOS, 100, 1), 20) << "SETPOS answers the old position";
  EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 63);
  // A negative position passes through the unsigned parameter and is taken as signed again: it
  // ends at 0, not at the top of the range.
  EXPECT_EQ(pwin_send(w, PCTL_SBM_SETPOS, static_cast<uint32_t>(-4), 1), 63);
  EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 0);
  pwin_send(w, PCTL_SBM_SETPOS, 50, 0);
  pwin_send(w, PCTL_SBM_SETRANGE, 5, 40);
  EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 20) << "a new range holds the position in it (40 - 21 + 1)";
  // Minimum in the low word, maximum in the high one; the shift binds tighter than the |.
  EXPECT_EQ(pwin_send(w, PCTL_SBM_GETRANGE, 0, 0), 5 | 40 << 16);
  pwin_send(w, PCTL_SBM_SETRANGEREDRAW, 30, 35);
  EXPECT_EQ(pwin_send(w, PCTL_SBM_GETPOS, 0, 0), 30);
  // 30..35 has six positions, so the page of 21 becomes 6 and 30 is the one position left.
  EXPECT_EQ(info(w).page, 6u) << "the page shrinks to the range";
}

TEST_F(PscrollbarTest, KeysSendTheirCodesWhileTheBarHasTheFocus) {
  struct Case {
    int vk;
    uint32_t code;
  };
  // Both pairs of arrow keys work on a bar of either direction: Up and Left send the same code.
  const Case cases[] = {
      {VK_UP, PCTL_SB_LINEUP},     {VK_LEFT, PCTL_SB_LINEUP},     {VK_DOWN, PCTL_SB_LINEDOWN},
      {VK_RIGHT, PCTL_SB_LINEDOWN}, {VK_PRIOR, PCTL_SB_PAGEUP},   {VK_NEXT, PCTL_SB_PAGEDOWN},
      {VK_HOME, PCTL_SB_TOP},      {VK_END, PCTL_SB_BOTTOM},
  };
  for (bool vertical : {true, false}) {
    WindowId w = bar(vertical, PCTL_WS_TABSTOP);
    // A dialog would otherwise take the arrow keys to move between its controls.
    EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_WANTARROWS));
    pwin_set_focus(w);
    for (const Case& c : cases) {
      heard().clear();
      key(c.vk);
      // A key press is complete in itself and sends the closing code at once. Even Home and End
      // carry the current position, 20, not the end they ask for.
      EXPECT_EQ(codes(w), (std::vector<Code>{{c.code, 20}, {PCTL_SB_ENDSCROLL, 20}}))
          << direction(vertical) << ", key " << c.vk;
    }
    heard().clear();
    key(VK_SPACE);
    EXPECT_TRUE(codes(w).empty()) << "other keys are left alone";
    pwin_destroy(w);
  }
}

TEST_F(PscrollbarTest, OnlyABarThatIsATabStopTakesTheFocusWhenPressed) {
  WindowId stop = bar(true, PCTL_WS_TABSTOP);
  WindowId inner = bar(false);
  // The tab stop is clicked first, so that there is a focus for the second bar to leave alone.
  click(stop, 8, 5);
  EXPECT_EQ(pwin_get_focus(), stop);
  click(inner, 5, 8);
  EXPECT_EQ(pwin_get_focus(), stop) << "a bar inside another control leaves it the focus";
}

TEST_F(PscrollbarTest, ADisabledBarDrawsNoThumbAndSendsNothing) {
  const ColorRef track = ppal_get_sys_color(PCTL_COLOR_SCROLLBAR);
  const ColorRef edge = ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT);
  WindowId w = bar(true, PCTL_WS_TABSTOP);
  // Position 20 puts the first pixel of the thumb at 16 + 20 = 36.
  EXPECT_EQ(pixel_at(w, 36), edge) << "the thumb's edge";
  pwin_enable(w, false);
  // Lets the bar repaint before its pixels are read.
  pwin_pump();
  EXPECT_EQ(pixel_at(w, 36), track) << "no thumb";
  EXPECT_EQ(pixel(w, kThickness / 2, 7), ppal_get_sys_color(PCTL_COLOR_GRAY_TEXT)) << "a grey arrow";
  // Tries an arrow, the page area and a key in turn; none may reach the parent.
  click(w, 8, 5);
  click(w, 8, 80);
  pwin_set_focus(w);
  key(VK_DOWN);
  EXPECT_TRUE(codes(w).empty());
}

TEST_F(PscrollbarTest, BarsAsAPersonSeesThem) {
  WindowId v = bar(true, PCTL_WS_TABSTOP);
  WindowId h = bar(false);
  WindowId off = control("scrollbar", PCTL_SBS_HORZ, {40, 40, 40 + kLength, 40 + kThickness}, 10);
  set_info(off, 0, kMax, kPage, 20);
  pwin_enable(off, false);
  pwin_set_focus(v);
  pwin_pump();
  // Held down while the picture is saved and the pixels are read, because the dark page area shows
  // during the press. 90 lies past the thumb, which covers 36..56.
  press(h, 90);
  shellwin::save_png(parent_, "korvana_pscrollbar.png");
  EXPECT_EQ(pixel(h, 90, 8), 0x606060u) << "the pressed page area";
  EXPECT_EQ(pixel(v, 8, 6), ppal_get_sys_color(PCTL_COLOR_BUTTON_TEXT)) << "the arrow's tip";
  release(h, 90);
}

}  // namespace
