// Drawing button graphics: the Windows 95 check box and radio button pixel
// by pixel in both colour schemes, symbols whose pictures lack a frame, and
// image strips whose stored frame lies outside the strip.
#include "graphics/btndraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "btntest_util.h"
#include "core/record.h"
#include "graphics/btnhit.h"
#include "graphics/btnstrip.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

using btntest::kUntouched;
using btntest::ButtonSurface;

// Builds a square standard button in which every state has its own graphic flag and frame 0. The
// differences the tests expect between states therefore come from the state number passed to the
// draw call, not from the style.
ButtonStyle standard_style(uint16_t kind, int16_t size) {
  ButtonStyle style{};
  style.flags = BUTTON_STANDARD | BUTTON_AUTO_CHECK | BUTTON_LABEL_BESIDE | BUTTON_MASKED;
  style.width = size;
  style.height = size;
  style.graphic = kind;
  for (ButtonState& s : style.states) s.flags = BUTTON_GRAPHIC_OWN;
  return style;
}

// The expected pixels of a map: S shadow, H highlight, F frame, C face, W
// the window colour, P the face colour (a pressed or disabled interior), T
// the text colour, '.' untouched.
ColorRef role(char c, const ButtonColors& colors) {
  switch (c) {
    case 'S': return colors.shadow;
    case 'H': return colors.highlight;
    case 'F': return colors.frame;
    case 'C': case 'P': return colors.face;
    case 'W': return colors.window;
    case 'T': return colors.text;
    // A character without a role demands an untouched pixel, so the dots in a map also check that
    // nothing is painted there.
    default: return kUntouched;
  }
}

void expect_map(const ButtonSurface& s, int32_t x0, int32_t y0, const std::vector<std::string>& map,
                const ButtonColors& colors, const std::string& what) {
  // Uses EXPECT for each pixel, so one run reports all mismatches with their row, column and map
  // letter instead of stopping at the first.
  for (size_t y = 0; y < map.size(); ++y) {
    for (size_t x = 0; x < map[y].size(); ++x) {
      const ColorRef want = role(map[y][x], colors);
      const ColorRef got = s.at(x0 + static_cast<int32_t>(x), y0 + static_cast<int32_t>(y));
      EXPECT_EQ(got, want) << what << ": row " << y << " column " << x << " ('" << map[y][x] << "')";
    }
  }
}

// Swaps the disc or box interior letter: W becomes P when pressed or
// disabled.
std::vector<std::string> with_interior(std::vector<std::string> map, char interior) {
  // The map arrives by value, so the shared constant maps stay as they are. Passing 'W' leaves the
  // map unchanged.
  for (std::string& row : map) {
    for (char& c : row) {
      if (c == 'W') c = interior;
    }
  }
  return map;
}

// Twelve rows of twelve characters, matching the size 12 given to standard_style, for the
// unchecked state with a window-coloured interior. The dots in the corners lie outside the disc.
const std::vector<std::string> kRadioMap = {
    "....SSSS....", "..SSFFFFSS..", ".SFFWWWWFFH.", ".SFWWWWWWCH.", "SFWWWWWWWWCH", "SFWWWWWWWWCH",
    "SFWWWWWWWWCH", "SFWWWWWWWWCH", ".SFWWWWWWCH.", ".SCCWWWWCCH.", "..HHCCCCHH..", "....HHHH....",
};

// Puts a 4 x 4 dot without its corners at rows and columns 4 to 7, which leaves four pixels on
// every side of the 12 x 12 map. Each replacement is as long as what it replaces, so the rows keep
// their width.
std::vector<std::string> radio_dot(std::vector<std::string> map) {
  map[4].replace(5, 2, "TT");
  map[5].replace(4, 4, "TTTT");
  map[6].replace(4, 4, "TTTT");
  map[7].replace(5, 2, "TT");
  return map;
}

// The check box: outer bevel shadow / highlight, inner bevel frame / face,
// 9 x 9 interior.
std::vector<std::string> check_map(char interior, bool checked) {
  std::vector<std::string> map = {
      "SSSSSSSSSSSSH", "SFFFFFFFFFFCH", "SFWWWWWWWWWCH", "SFWWWWWWWWWCH", "SFWWWWWWWWWCH",
      "SFWWWWWWWWWCH", "SFWWWWWWWWWCH", "SFWWWWWWWWWCH", "SFWWWWWWWWWCH", "SFWWWWWWWWWCH",
      "SFWWWWWWWWWCH", "SCCCCCCCCCCCH", "HHHHHHHHHHHHH",
  };
  map = with_interior(map, interior);
  if (checked) {
    // Top row of the tick in each of seven interior columns, counted from the interior's upper
    // edge; every column is three pixels high. The interior begins at map position 2, so i = 0
    // fills rows 5 to 7 of column 3, i = 2 reaches lowest with rows 7 to 9 of column 5, and i = 6
    // ends at rows 3 to 5 of column 9.
    const int32_t starts[7] = {3, 4, 5, 4, 3, 2, 1};
    for (int32_t i = 0; i < 7; ++i) {
      for (int32_t r = 0; r < 3; ++r) map[2 + starts[i] + r][2 + 1 + i] = 'T';
    }
  }
  return map;
}

// Adds the switch between the two colour schemes to the button world, for tests that compare
// single pixels.
class ButtonPixelTest : public btntest::ButtonWorldTest {
 protected:
  // The piece's system-colour flag, and system colours that tell every
  // role apart.
  void use_system_colors(bool on) {
    node_set_attr(ndworld_node(1, 1), NODE_ATTR_STANDARD_APPEARANCE, on ? 1 : 0);
    const int32_t elements[] = {5, 6, 15, 16, 18, 20};
    const ColorRef colors[] = {0x00F0E0, 0x200010, 0x30A0B0, 0x405060, 0x0000C0, 0xE0F0FF};
    // Set even when the flag is off: the fixed scheme is then tested against system colours that
    // differ from it, and a drawing that wrongly used them would show. The count must match both
    // arrays.
    ppal_set_sys_colors(6, elements, colors);
  }
};

TEST_F(ButtonPixelTest, RadioButtonAndCheckBoxInBothColourSchemes) {
  for (bool system : {false, true}) {
    use_system_colors(system);
    // Read after the switch, because the expected maps take their colours from the same function
    // as this check. The literal values below pin it down; without them a wrong colour could agree
    // with itself.
    const ButtonColors c = button_colors();
    if (system) {
      EXPECT_EQ(c.window, 0x00F0E0u);
      EXPECT_EQ(c.text, 0x0000C0u);
    } else {
      EXPECT_EQ(c.window, 0xFFFFFFu);
      EXPECT_EQ(c.face, 0xC0C0C0u);
      EXPECT_EQ(c.shadow, 0x808080u);
      EXPECT_EQ(c.frame, 0x000000u);
    }
    const std::string scheme = system ? "system colours" : "fixed colours";
    // Pressed and disabled states change the interior to the face colour, Over looks like Up, and
    // checking adds the mark without altering the interior.
    const struct {
      int32_t state;
      char interior;
      bool checked;
    } states[] = {
        {BUTTON_UP, 'W', false},          {BUTTON_OVER, 'W', false},         {BUTTON_DOWN, 'P', false},
        {BUTTON_DISABLED, 'P', false},    {BUTTON_UP_CHECKED, 'W', true},    {BUTTON_OVER_CHECKED, 'W', true},
        {BUTTON_DOWN_CHECKED, 'P', true}, {BUTTON_DISABLED_CHECKED, 'P', true},
    };
    for (const auto& s : states) {
      ButtonSurface surface(40, 30);
      const ButtonStyle radio = standard_style(BUTTON_KIND_WIN95_RADIO, 12);
      // Label beside: the graphic is the frame's width from the left.
      button_draw_state(surface.dc(), 1, &radio, 0, "", s.state, Rect{5, 5, 21, 17}, nullptr);
      std::vector<std::string> map = with_interior(kRadioMap, s.interior);
      if (s.checked) map = radio_dot(map);
      expect_map(surface, 5, 5, map, c, scheme + " radio state " + std::to_string(s.state));
      // One pixel left of the disc. The rectangle is 16 wide and the graphic 12, so this also
      // fails if the graphic strays to the left.
      EXPECT_EQ(surface.at(4, 8), kUntouched);

      // The surface is reused, and the radio button's highlight reaches (16, 10), which the check
      // box test below expects to be untouched.
      surface.clear();
      const ButtonStyle check = standard_style(BUTTON_KIND_WIN95_CHECK, 13);
      button_draw_state(surface.dc(), 1, &check, 0, "", s.state, Rect{3, 3, 16, 20}, nullptr);
      // Centred: (20 - 3 - 13) / 2 = 2 rows down.
      expect_map(surface, 3, 5, check_map(s.interior, s.checked), c,
                 scheme + " check box state " + std::to_string(s.state));
      // The row just above the box and the column just right of it: 3 + 13 = 16.
      EXPECT_EQ(surface.at(3, 4), kUntouched);
      EXPECT_EQ(surface.at(16, 10), kUntouched);
    }
  }
}

TEST_F(ButtonPixelTest, APaletteScreenWithoutStaticColoursUsesTheFixedColours) {
  use_system_colors(true);
  // Shows that the flag is in effect first, so the fixed colours below can only come from the
  // palette settings.
  EXPECT_EQ(button_colors().window, 0x00F0E0u);
  pgdi_set_screen_depth(8);
  ppal_set_system_use(PPAL_SYSPAL_NOSTATIC);
  const ButtonColors c = button_colors();
  EXPECT_EQ(c.window, 0xFFFFFFu);
  EXPECT_EQ(c.face, 0xC0C0C0u);
  EXPECT_EQ(c.text, 0x000000u);
  // These settings belong to no object of the test, so they are put back for whatever runs next.
  // The checks above are EXPECT, not ASSERT, so a wrong colour does not skip this.
  ppal_set_system_use(PPAL_SYSPAL_STATIC);
  pgdi_set_screen_depth(32);
}

// Symbol styles whose pictures hold fewer frames than their states name:
// a missing frame shows the picture's first frame.
TEST_F(ButtonPixelTest, AMissingSymbolFrameShowsTheFirstFrame) {
  ButtonStyle style{};
  style.flags = BUTTON_SYMBOL;
  style.width = 43;
  style.height = 26;
  style.graphic = 230;  // two frames: Up and Down
  for (ButtonState& s : style.states) s.flags = BUTTON_GRAPHIC_OWN;
  style.states[BUTTON_DOWN].frame = 1;
  // The picture has frames 0 and 1 only, so 2 is the first missing index and 3 lies one further.
  style.states[BUTTON_UP_CHECKED].frame = 2;
  style.states[BUTTON_DISABLED].frame = 3;
  ButtonSurface up(60, 40), checked(60, 40), disabled(60, 40), down(60, 40);
  const Rect where{5, 5, 55, 35};
  button_draw_state(up.dc(), 1, &style, 0, "", BUTTON_UP, where, nullptr);
  button_draw_state(down.dc(), 1, &style, 0, "", BUTTON_DOWN, where, nullptr);
  button_draw_state(checked.dc(), 1, &style, 0, "", BUTTON_UP_CHECKED, where, nullptr);
  button_draw_state(disabled.dc(), 1, &style, 0, "", BUTTON_DISABLED, where, nullptr);
  // Without this, blank surfaces would satisfy the equalities below. The difference between Up and
  // Down shows that an existing second frame is not replaced by the first.
  EXPECT_NE(up.at(25, 18), kUntouched);  // something was drawn
  EXPECT_NE(up.pixels(), down.pixels());
  EXPECT_EQ(checked.pixels(), up.pixels());
  EXPECT_EQ(disabled.pixels(), up.pixels());
}

// A strip of three 20 x 10 frames in red, green and blue, stored in the
// piece; the style names it with frames of w x h.
class ButtonStripTest : public ButtonPixelTest {
 protected:
  void SetUp() override {
    ButtonPixelTest::SetUp();
    record_ = btntest::write_strip(1, {0x0000FF, 0x00FF00, 0xFF0000}, 20, 10);
    // A fatal failure in SetUp keeps the test body from running, so no test draws with record
    // number 0.
    ASSERT_NE(record_, 0);
  }
  // Only state 0 gets a graphic, so draw this style as BUTTON_UP. The size may differ from the
  // stored 20 x 10 on purpose, which is how the tests reach outside the strip. The frame is stored
  // in a byte and must stay within 0 to 255.
  ButtonStyle strip_style(int32_t frame, int16_t width, int16_t height) const {
    ButtonStyle style{};
    style.flags = BUTTON_GRAPHIC;
    style.width = width;
    style.height = height;
    style.graphic = record_;
    style.states[0].flags = BUTTON_GRAPHIC_OWN;
    style.states[0].frame = static_cast<uint8_t>(frame);
    return style;
  }
  uint16_t record_ = 0;
};

TEST_F(ButtonStripTest, EachFrameDrawsItsOwnPart) {
  const ColorRef colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (int32_t k = 0; k < 3; ++k) {
    ButtonSurface s(40, 30);
    const ButtonStyle style = strip_style(k, 20, 10);
    button_draw_state(s.dc(), 1, &style, 0, "", BUTTON_UP, Rect{4, 6, 40, 30}, nullptr);
    // The frame sits at the rectangle's upper left corner and is not stretched to its 36 x 24: it
    // covers columns 4 to 23 and rows 6 to 15. Both opposite corners must have the frame's colour,
    // and the pixels just beyond must stay untouched.
    EXPECT_EQ(s.at(4, 6), colors[k]) << "frame " << k;
    EXPECT_EQ(s.at(23, 15), colors[k]) << "frame " << k;
    EXPECT_EQ(s.at(24, 15), kUntouched) << "frame " << k;
    EXPECT_EQ(s.at(10, 16), kUntouched) << "frame " << k;
    EXPECT_EQ(s.at(3, 6), kUntouched) << "frame " << k;
    EXPECT_TRUE(button_strip_has_frame(1, &style, k));
  }
}

// The frames are stacked, making a strip 20 wide and 30 high. Frame 3 would start at row 30, a
// width of 21 exceeds the strip, and frame 2 at a height of 11 would span rows 22 to 32.
TEST_F(ButtonStripTest, AFrameOutsideTheStripDrawsNothingAndIsNeverHit) {
  const struct {
    const char* what;
    int32_t frame;
    int16_t width, height;
  } cases[] = {
      {"index past the last frame", 3, 20, 10},
      {"index far past the strip", 200, 20, 10},
      {"frame wider than the strip", 0, 21, 10},
      {"frames taller than the strip", 2, 20, 11},
  };
  for (const auto& c : cases) {
    ButtonSurface s(60, 60);
    const ButtonStyle style = strip_style(c.frame, c.width, c.height);
    // Both draws, direct and offscreen, are compared with this one snapshot, so a stray pixel from
    // either fails the case.
    const std::vector<ColorRef> before = s.pixels();
    button_draw_state(s.dc(), 1, &style, 0, "", BUTTON_UP, Rect{0, 0, 60, 60}, nullptr);
    button_draw_state(s.dc(), 1, &style, BUTTON_OPT_OFFSCREEN, "", BUTTON_UP, Rect{0, 0, 60, 60}, nullptr);
    EXPECT_EQ(s.pixels(), before) << c.what;
    EXPECT_FALSE(button_strip_has_frame(1, &style, c.frame)) << c.what;
    ButtonStyle masked = style;
    masked.flags |= BUTTON_MASKED;
    // The point lies well within the frame's width and height, so the miss must come from the
    // frame and not from the position.
    EXPECT_FALSE(button_strip_hit(1, &masked, c.frame, Point{2, 2})) << c.what;
  }
  // The last frame itself is inside.
  const ButtonStyle last = strip_style(2, 20, 10);
  // Frame 2 ends exactly at the strip's edge, (2 + 1) x 10 = 30, so the bounds check must accept
  // equality.
  EXPECT_TRUE(button_strip_has_frame(1, &last, 2));
}

}  // namespace
