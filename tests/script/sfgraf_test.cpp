// The drawing functions' style: the graphic objects' default with the fill
// off at a reset, and a style given back byte for byte.
#include "script/sfgraf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "graphics/gfxutil.h"
#include "script/hooks.h"
#include "sfexpr_util.h"
#include "shell/hookfill.h"

namespace {

using SfgrafStyle = std::array<uint8_t, SFGRAF_STYLE_SIZE>;

// Returns a copy, so a later change of the style does not alter what a test has already read.
SfgrafStyle sfgraf_current() {
  SfgrafStyle out{};
  sfgraf_get_style(out.data());
  return out;
}

class SfgrafTest : public testing::Test {
 protected:
  void TearDown() override {
    // The hooks go back before the style is reset. A reset with the bare hook defaults gives a
    // style of zeros, which would otherwise be left for the next test.
    script_hooks_reset();
    hookfill_script();
    sfgraf_reset_state();
  }
};

TEST_F(SfgrafTest, AResetGivesTheObjectsDefaultWithoutFill) {
  // The expected bytes are built from the graphic objects' own default, so this test follows a
  // change made there and fixes only the fill as the difference.
  GraphicStyle expected{};
  gfxutil_init_style(&expected);
  expected.fill_on = 0;
  SfgrafStyle bytes{};
  std::memcpy(bytes.data(), &expected, bytes.size());

  // A style of zeros goes in first, so a reset that did nothing would fail.
  sfgraf_set_style(SfgrafStyle{}.data());
  sfgraf_reset_state();
  EXPECT_EQ(sfgraf_current(), bytes);
  // Bytes 0 and 26 are checked by plain offset. The comparison above uses the struct on both sides
  // and could miss a moved field; these two would not.
  EXPECT_EQ(sfgraf_current()[0], GFXUTIL_MODE_OPAQUE);
  EXPECT_EQ(sfgraf_current()[26], 1) << "the line stays on";
}

TEST_F(SfgrafTest, WithoutTheGraphicsFloorTheStyleDrawsNothing) {
  // Must come before the reset of the style, which takes its default through the hooks. The 0xFF
  // bytes then prove that the zeros were written and not just left over.
  script_hooks_reset();
  SfgrafStyle full{};
  full.fill(0xFF);
  sfgraf_set_style(full.data());
  sfgraf_reset_state();
  EXPECT_EQ(sfgraf_current(), SfgrafStyle{});
}

TEST_F(SfgrafTest, AGivenStyleComesBackByteForByte) {
  SfgrafStyle style{};
  // Runs down from 0xF0, giving neighbours different values, so a swapped or shifted byte shows.
  // Many are no sensible setting, and they must come back unchanged all the same.
  for (size_t i = 0; i < style.size(); ++i) style[i] = static_cast<uint8_t>(0xF0 - i);
  sfgraf_set_style(style.data());
  EXPECT_EQ(sfgraf_current(), style);
  sfgraf_set_style(nullptr);  // nothing to take: the style stays
  EXPECT_EQ(sfgraf_current(), style);
  sfgraf_get_style(nullptr);
}

}  // namespace

// The style functions called from expressions: the values that count, the
// arguments that leave the style alone, and the one-off style of a
// negative pen.
namespace {

// The style outlives a single expression and a single test, so it is reset on both sides of each
// test.
class SfgrafCallTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    sfgraf_reset_state();
  }
  void TearDown() override {
    sfgraf_reset_state();
    ExprTest::TearDown();
  }
  static GraphicStyle style_now() {
    GraphicStyle style{};
    sfgraf_get_style(reinterpret_cast<uint8_t*>(&style));
    return style;
  }
};

TEST_F(SfgrafCallTest, RgbKeepsOnlyTheLowBytes) {
  // Red is the lowest byte: RGB(1, 2, 3) is 1 + 2 * 256 + 3 * 65536 = 197121. In RGB(256, 1, 0)
  // the 256 drops to 0 and the green 1 gives 256; each -1 becomes 255.
  check({
      {"RGB(255, 0, 0)", "i:255"},
      {"RGB(256, 1, 0)", "i:256"},
      {"RGB(0, 0, 255)", "i:16711680"},
      {"RGB(-1, -1, -1)", "i:16777215"},
      {"RGB(1, 2, 3)", "i:197121"},
      {"RGB(2147483647, 0, 0)", "i:255"},
  });
}

TEST_F(SfgrafCallTest, SetModeTakesOnlyTheFiveModes) {
  struct ModeCase {
    const char* call;
    uint8_t mode;
  };
  // The order matters, since a refused value shows as the mode of the row before. 260 is 0x104 and
  // counts as its low byte 4, while 7, -1 (low byte 255) and 5 leave the mode alone.
  const ModeCase cases[] = {{"SetMode(1)", 1}, {"SetMode(7)", 1}, {"SetMode(-1)", 1}, {"SetMode(260)", 4},
                            {"SetMode(2)", 2}, {"SetMode(5)", 2}, {"SetMode(0)", 0}};
  for (const ModeCase& c : cases) {
    EXPECT_EQ(value_of(c.call), "i:0") << c.call;
    // The plus turns the byte into an int, so a failure prints a number and not a character.
    EXPECT_EQ(+style_now().mode, c.mode) << c.call;
  }
}

TEST_F(SfgrafCallTest, FillFrameAndArrowsChangeOnlyTheirFields) {
  const GraphicStyle before = style_now();
  check({{"SetFill(1, RGB(1, 2, 3))", "i:0"}, {"SetFrame(0)", "i:0"}, {"SetLine(3)", "i:0"}});
  GraphicStyle after = style_now();
  EXPECT_EQ(+after.fill_on, 1);
  EXPECT_EQ(+after.fill_color, 0x030201u);
  EXPECT_EQ(+after.line_on, 0);
  EXPECT_EQ(+after.line_color, +before.line_color) << "no colour given: the colour stays";
  EXPECT_EQ(+after.arrows, 3);
  EXPECT_EQ(+after.mode, +before.mode);
  // The second round builds on the first: SetFrame takes 5 as on, SetFill(0) keeps the earlier
  // colour, and 258 is 0x102, of which the low byte 2 remains.
  check({{"SetFrame(5, 255)", "i:0"}, {"SetFill(0)", "i:0"}, {"SetLine(258)", "i:0"}});
  after = style_now();
  EXPECT_EQ(+after.line_on, 1);
  EXPECT_EQ(+after.line_color, 255u);
  EXPECT_EQ(+after.fill_on, 0);
  EXPECT_EQ(+after.fill_color, 0x030201u);
  EXPECT_EQ(+after.arrows, 2) << "the arrowheads are a byte";
}

TEST_F(SfgrafCallTest, PostPictIsNotDefinedHere) {
  // A failing expression comes back as the word error and its number, so this is not an answer of
  // 21.
  EXPECT_EQ(value_of("PostPict(1)"), "error 21");
}

TEST_F(SfgrafCallTest, ANegativePenGivesAOneOffStyle) {
  // The mode and both colours are given values that differ from the one-off style, so each field
  // shows whether it was replaced or carried over.
  check({{"SetMode(1)", "i:0"}, {"SetFill(1, 255)", "i:0"}, {"SetFrame(1, 65280)", "i:0"}});
  const GraphicStyle run = style_now();
  struct PenCase {
    int32_t kind;
    int16_t fill_on;
    uint32_t fill_color;
    int16_t line_on;
    uint32_t line_color;
    int16_t pen;
  };
  // A box or oval is filled in colour 0 with its line off and a pen of 0, keeping the run's line
  // colour 65280. A line is the reverse: no fill, the run's fill colour 255 kept, and a line in
  // colour 0 with a pen of 1.
  const PenCase cases[] = {{SFGRAF_BOX, 1, 0, 0, 65280, 0}, {SFGRAF_OVAL, 1, 0, 0, 65280, 0},
                           {SFGRAF_LINE, 0, 255, 1, 0, 1}};
  for (const PenCase& c : cases) {
    GraphicStyle shape{};
    sfgraf_shape_style(-1, c.kind, reinterpret_cast<uint8_t*>(&shape));
    EXPECT_EQ(+shape.mode, SFGRAF_MODE_OPAQUE) << c.kind;
    EXPECT_EQ(+shape.fill_on, c.fill_on) << c.kind;
    EXPECT_EQ(+shape.fill_color, c.fill_color) << c.kind;
    EXPECT_EQ(+shape.line_on, c.line_on) << c.kind;
    EXPECT_EQ(+shape.line_color, c.line_color) << c.kind;
    EXPECT_EQ(+shape.pen_width, c.pen) << c.kind;
    EXPECT_EQ(+shape.pen_height, c.pen) << c.kind;
    const GraphicStyle now = style_now();
    EXPECT_EQ(std::memcmp(&run, &now, sizeof run), 0) << "the run's style stays";
  }
  GraphicStyle shape{};
  // Unlike a negative pen, this one is stored in the run's style, and the shape receives that same
  // style.
  sfgraf_shape_style(3, SFGRAF_BOX, reinterpret_cast<uint8_t*>(&shape));
  const GraphicStyle now = style_now();
  EXPECT_EQ(now.pen_width, 3) << "a pen of 0 or more is the run's pen";
  EXPECT_EQ(std::memcmp(&shape, &now, sizeof shape), 0);
  // Held at 32767; cutting 100000 to 16 bits would give -31072, a negative pen.
  sfgraf_shape_style(100000, SFGRAF_LINE, reinterpret_cast<uint8_t*>(&shape));
  EXPECT_EQ(+shape.pen_width, INT16_MAX) << "the stored pen is 16 bits";
}

}  // namespace
