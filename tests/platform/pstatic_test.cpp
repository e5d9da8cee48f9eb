// The static control: text placed by its alignment and wrapping kind with
// its mnemonic drawn, the rectangle and frame kinds' colours, icons set by
// message, a hidden static carrying text, and never the focus or a click.
#include "platform/pstatic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pctlcase_util.h"

namespace {

using pctlcase::heard;

// Creates static controls under the fixture's parent window and checks them by what they show and
// answer: single pixels read back from the window, results of sent messages, and the messages the
// parent hears. The label helper makes a control, gives it the fixture's test font and pumps, so a
// test can read pixels straight after it returns. The text_of helper fetches text through an out
// parameter of the control layer. Tests that look at the parent's messages clear the shared
// heard() list first, because it also collects what creating and pumping cause.
class PstaticTest : public pctlcase::ControlTest {
 protected:
  WindowId label(uint32_t style, const char* text, int32_t width = 100, bool shown = true) {
    WindowId w = pwin_create({"static", text, {10, 10, 10 + width, 50}, parent_, -1, style, shown});
    pwin_send(w, MSG_SETFONT, font_, 0);
    pwin_pump();
    return w;
  }
  // Room is the buffer size given to MSG_GETTEXT, end mark included, and the result must equal the
  // length copied. The starting text stays in place when nothing is written, which is how a room
  // of 0 shows itself. The parameter made for the string is released before the string is read.
  static std::string text_of(WindowId w, uint32_t room) {
    std::string out = "(untouched)";
    int32_t param = pctl_text_out_param(&out);
    int32_t n = pwin_send(w, MSG_GETTEXT, room, param);
    pctl_release_param(param);
    EXPECT_EQ(static_cast<size_t>(n), room == 0 ? 0 : out.size());
    return out;
  }
};

// Each character of the test face is a box over the first 4 of its 5
// columns and the first 10 rows of its 12-row cell; a mnemonic is
// underlined on row 11.
TEST_F(PstaticTest, TextIsPlacedByItsKindAndItsMnemonicUnderlined) {
  struct Case {
    const char* name;
    uint32_t style;
    const char* text;
    int32_t width;
    std::vector<PPoint> ink;    // drawn in the text colour
    std::vector<PPoint> blank;  // left in the face colour
  };
  // Characters are 5 columns wide, so "abc" takes 15. Centred in 100 it starts at (100 - 15) / 2 =
  // 42 and its last box ends at column 55; at the right it starts at 85 and ends at 98, leaving
  // the gap column 99. Column 15 shows whether a fourth character was drawn, and so whether '&'
  // was. "aaa bbb" needs 35 columns, so at width 30 it wraps, and row 17 is row 5 of the second
  // line, 12 rows down.
  const Case cases[] = {
      {"centred", PCTL_SS_CENTER, "abc", 100, {{43, 5}, {55, 5}}, {{41, 5}, {57, 5}}},
      {"right", PCTL_SS_RIGHT, "abc", 100, {{85, 5}, {98, 5}}, {{84, 5}, {99, 5}}},
      {"the mnemonic underlined", PCTL_SS_LEFT, "a&bc", 100, {{5, 11}, {8, 11}}, {{3, 11}, {10, 11}, {15, 5}}},
      {"'&&' draws one '&'", PCTL_SS_LEFT, "a&&b", 100, {{10, 5}}, {{15, 5}, {6, 11}}},
      {"SS_NOPREFIX draws '&'", PCTL_SS_LEFT | PCTL_SS_NOPREFIX, "a&bc", 100, {{15, 5}}, {{6, 11}}},
      {"wrapped", PCTL_SS_LEFT, "aaa bbb", 30, {{0, 17}}, {{20, 5}}},
      {"no word wrap: one line cut", PCTL_SS_LEFTNOWORDWRAP, "aaa bbb", 30, {{20, 5}, {28, 5}}, {{0, 17}}},
      {"no word wrap keeps line breaks", PCTL_SS_LEFTNOWORDWRAP, "a\r\nbb", 100, {{0, 17}, {5, 17}}, {}},
      {"simple: the first line alone", PCTL_SS_SIMPLE, "aaa bbb\nc", 30, {{20, 5}}, {{0, 17}}},
  };
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef ink = ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT);
  for (const Case& c : cases) {
    // The control is destroyed at the end of each round, as the next one is created at the same
    // place in the parent.
    WindowId w = label(c.style, c.text, c.width);
    for (PPoint p : c.ink) EXPECT_EQ(pixel(w, p.x, p.y), ink) << c.name << " at " << p.x << "," << p.y;
    for (PPoint p : c.blank) EXPECT_EQ(pixel(w, p.x, p.y), face) << c.name << " at " << p.x << "," << p.y;
    pwin_destroy(w);
  }
}

TEST_F(PstaticTest, RectanglesAreFilledAndFramesDrawnInTheirColours) {
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  struct Case {
    const char* name;
    uint32_t style;
    int32_t element;
    bool filled;
  };
  // Each kind takes its colour from a system colour element and not from a fixed value, so the
  // expected colour is looked up by the same element.
  const Case cases[] = {
      {"black rectangle", PCTL_SS_BLACKRECT, PCTL_COLOR_WINDOW_FRAME, true},
      {"grey rectangle", PCTL_SS_GRAYRECT, PCTL_COLOR_SHADOW, true},
      {"white rectangle", PCTL_SS_WHITERECT, PCTL_COLOR_WINDOW, true},
      {"black frame", PCTL_SS_BLACKFRAME, PCTL_COLOR_WINDOW_FRAME, false},
      {"grey frame", PCTL_SS_GRAYFRAME, PCTL_COLOR_SHADOW, false},
      {"white frame", PCTL_SS_WHITEFRAME, PCTL_COLOR_WINDOW, false},
  };
  for (const Case& c : cases) {
    WindowId w = label(c.style, "text is not drawn", 60);
    const ColorRef color = ppal_get_sys_color(c.element);
    EXPECT_EQ(pixel(w, 0, 0), color) << c.name;
    EXPECT_EQ(pixel(w, 59, 39), color) << c.name;
    EXPECT_EQ(pixel(w, 59, 0), color) << c.name;
    // The client area is 60 by 40, so the points above are its corners. Column 1 is just inside
    // the left edge: a frame must already show the face colour there, which makes it one pixel
    // thick. Text placed at the left would also ink this point, so it shows that the caption stays
    // undrawn.
    EXPECT_EQ(pixel(w, 1, 5), c.filled ? color : face) << c.name;
    EXPECT_EQ(pixel(w, 30, 20), c.filled ? color : face) << c.name;
    pwin_destroy(w);
  }
}

TEST_F(PstaticTest, AnIconIsSetAndReadByMessage) {
  // The rectangle gives a client area of 32 by 32. PCTL_STM_SETICON answers the icon it replaces,
  // 0 for the first one, and the pixels are read with no pump in between.
  WindowId w = control("static", PCTL_SS_ICON, {10, 10, 42, 42}, 5);
  EXPECT_EQ(pwin_send(w, PCTL_STM_SETICON, PWIN_ICON_HAND, 0), 0) << "none before";
  EXPECT_EQ(pwin_send(w, PCTL_STM_GETICON, 0, 0), PWIN_ICON_HAND);
  EXPECT_EQ(pixel(w, 16, 4), pgdi_rgb(0xFF, 0, 0)) << "the red disc, drawn at once";
  EXPECT_EQ(pwin_send(w, PCTL_STM_SETICON, PWIN_ICON_EXCLAMATION, 0), PWIN_ICON_HAND);
  EXPECT_EQ(pixel(w, 10, 25), pgdi_rgb(0xFF, 0xFF, 0)) << "the yellow triangle";
}

// An owner-drawn static asks its parent to draw the whole of it, each time
// it paints, and draws nothing of its own (not its text).
TEST_F(PstaticTest, AnOwnerDrawnStaticIsDrawnByItsParent) {
  // The list is emptied before the control is created, so the single draw expected below is the
  // one caused by its first painting.
  heard().clear();
  WindowId w = control("static", PCTL_SS_OWNERDRAW, {10, 10, 90, 30}, 9, "text");
  std::vector<pctlcase::Heard> draws = heard_of(MSG_DRAWITEM);
  ASSERT_EQ(draws.size(), 1u);
  const PCtlDrawItem& first = draws.front().draw;
  EXPECT_EQ(draws.front().wparam, 9u);
  EXPECT_EQ(first.control_type, PCTL_ODT_STATIC);
  EXPECT_EQ(first.control_id, 9);
  EXPECT_EQ(first.window, w);
  EXPECT_NE(first.dc, 0u);
  EXPECT_EQ(first.action, PCTL_ODA_DRAWENTIRE);
  // The rectangle handed to the parent is in the control's own coordinates: 90 - 10 = 80 wide and
  // 30 - 10 = 20 high, not its place in the parent.
  EXPECT_EQ(first.rect.right, 80);
  EXPECT_EQ(first.rect.bottom, 20);
  heard().clear();
  pctl_set_text(w, "other");
  pwin_pump();
  EXPECT_EQ(heard_of(MSG_DRAWITEM).size(), 1u) << "drawn again for its new text";
}

TEST_F(PstaticTest, AHiddenStaticCarriesItsTextAndNeverPaints) {
  WindowId hidden = label(PCTL_SS_LEFT, "secret", 100, false);
  EXPECT_EQ(pwin_send(hidden, MSG_GETTEXTLENGTH, 0, 0), 6);
  EXPECT_EQ(text_of(hidden, 100), "secret");
  // A room of 4 holds three characters and the end mark, so "secret" is cut to "sec" and the
  // answer is 3.
  EXPECT_EQ(text_of(hidden, 4), "sec") << "the room counts the end mark";
  EXPECT_EQ(text_of(hidden, 0), "(untouched)");
  pctl_set_text(hidden, "other text");
  EXPECT_EQ(text_of(hidden, 100), "other text");
  EXPECT_EQ(pwin_send(hidden, MSG_GETTEXTLENGTH, 0, 0), 10);
  pwin_pump();
  // The points 1, 6, 11 and so on to 46 fall in the second column of each of the ten characters of
  // "other text", where a painted letter would have left ink.
  for (int32_t x = 0; x < 50; x += 5) {
    EXPECT_EQ(pixel(hidden, x + 1, 5), ppal_get_sys_color(PCTL_COLOR_FACE)) << "the parent's face at " << x;
  }
}

TEST_F(PstaticTest, AStaticNeverTakesTheFocusOrAClick) {
  // The focus is put on a button first, so that a static taking it, or clearing it, would be
  // noticed after the click.
  WindowId b = control("button", PCTL_BS_PUSHBUTTON, {10, 100, 90, 124}, 8, "OK");
  pwin_set_focus(b);
  for (uint32_t style : {PCTL_SS_LEFT, PCTL_SS_ICON, PCTL_SS_BLACKFRAME, PCTL_SS_SIMPLE}) {
    WindowId w = label(style, "&Name", 100);
    EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_STATIC)) << "style " << style;
    heard().clear();
    click(w, 3, 5);
    EXPECT_EQ(pwin_get_focus(), b) << "style " << style;
    // The parent must hear nothing at all from the click, for the icon and frame kinds as well as
    // for text.
    EXPECT_TRUE(heard().empty()) << "style " << style;
    pwin_destroy(w);
  }
}

// Lays several kinds side by side and saves the parent as a picture to be looked at. The one
// assertion only checks that the frame's corner was painted.
TEST_F(PstaticTest, StaticsAsAPersonSeesThem) {
  label(PCTL_SS_CENTER, "&Centred text", 120);
  WindowId frame = pwin_create({"static", "", {140, 10, 200, 50}, parent_, -1, PCTL_SS_GRAYFRAME, true});
  pwin_create({"static", "", {210, 10, 240, 50}, parent_, -1, PCTL_SS_BLACKRECT, true});
  WindowId icon = pwin_create({"static", "", {250, 10, 282, 42}, parent_, -1, PCTL_SS_ICON, true});
  pwin_send(icon, PCTL_STM_SETICON, PWIN_ICON_QUESTION, 0);
  pwin_pump();
  shellwin::save_png(parent_, "korvana_pstatic.png");
  EXPECT_EQ(pixel(frame, 0, 0), ppal_get_sys_color(PCTL_COLOR_SHADOW));
}

}  // namespace
