// The drawing functions' style: the graphic objects' default with the fill
// off at a reset, and a style given back byte for byte.
#include "script/sfgraf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "graphics/gfxutil.h"
#include "script/hooks.h"
#include "shell/hookfill.h"

namespace {

using SfgrafStyle = std::array<uint8_t, SFGRAF_STYLE_SIZE>;

SfgrafStyle sfgraf_current() {
  SfgrafStyle out{};
  sfgraf_get_style(out.data());
  return out;
}

class SfgrafTest : public testing::Test {
 protected:
  void TearDown() override {
    script_hooks_reset();
    hookfill_script();
    sfgraf_reset_state();
  }
};

TEST_F(SfgrafTest, AResetGivesTheObjectsDefaultWithoutFill) {
  GraphicStyle expected{};
  gfxutil_init_style(&expected);
  expected.fill_on = 0;
  SfgrafStyle bytes{};
  std::memcpy(bytes.data(), &expected, bytes.size());

  sfgraf_set_style(SfgrafStyle{}.data());
  sfgraf_reset_state();
  EXPECT_EQ(sfgraf_current(), bytes);
  EXPECT_EQ(sfgraf_current()[0], GFXUTIL_MODE_OPAQUE);
  EXPECT_EQ(sfgraf_current()[26], 1) << "the line stays on";
}

TEST_F(SfgrafTest, WithoutTheGraphicsFloorTheStyleDrawsNothing) {
  script_hooks_reset();
  SfgrafStyle full{};
  full.fill(0xFF);
  sfgraf_set_style(full.data());
  sfgraf_reset_state();
  EXPECT_EQ(sfgraf_current(), SfgrafStyle{});
}

TEST_F(SfgrafTest, AGivenStyleComesBackByteForByte) {
  SfgrafStyle style{};
  for (size_t i = 0; i < style.size(); ++i) style[i] = static_cast<uint8_t>(0xF0 - i);
  sfgraf_set_style(style.data());
  EXPECT_EQ(sfgraf_current(), style);
  sfgraf_set_style(nullptr);  // nothing to take: the style stays
  EXPECT_EQ(sfgraf_current(), style);
  sfgraf_get_style(nullptr);
}

}  // namespace
