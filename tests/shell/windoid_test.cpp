// Hiding and showing windoids.
#include "shell/windoid.h"

#include <gtest/gtest.h>

#include "platform/pwin.h"

namespace {

// Checks that showing and hiding all windoids leaves other windows alone, and that a windoid
// hidden by itself keeps a Hidden mark until it is shown by itself.
TEST(WindoidTest, ShowAllActsOnWindoidsOnlyAndKeepsTheirMarks) {
  WindowId tools = pwin_create({"windoid", "Tools", {}, 0, 0, 0, true});
  WindowId trace = pwin_create({"windoid", "Trace", {}, 0, 0, 0, true});
  WindowId map = pwin_create({"map", "Map", {}, 0, 0, 0, true});
  pwin_set_prop(tools, "Windoid", 1);
  pwin_set_prop(trace, "Windoid", 1);
  EXPECT_TRUE(windoid_is_windoid(tools));
  EXPECT_FALSE(windoid_is_windoid(map));

  windoid_show(trace, 0);  // hidden on purpose
  int32_t value = 0;
  EXPECT_TRUE(pwin_get_prop(trace, "Hidden", &value));
  EXPECT_FALSE(pwin_is_visible(trace));

  // Hiding all sets no mark on tools, which keeps it apart from trace, hidden singly before.
  windoid_show_all(0);
  EXPECT_FALSE(pwin_is_visible(tools));
  EXPECT_TRUE(pwin_is_visible(map));
  EXPECT_FALSE(pwin_get_prop(tools, "Hidden", &value));

  windoid_show_all(1);
  EXPECT_TRUE(pwin_is_visible(tools));
  EXPECT_TRUE(pwin_get_prop(trace, "Hidden", &value)) << "the mark stays for the activation to honour";

  // Showing this one windoid is what removes its mark.
  windoid_show(trace, 1);
  EXPECT_TRUE(pwin_is_visible(trace));
  EXPECT_FALSE(pwin_get_prop(trace, "Hidden", &value));
  for (WindowId w : {tools, trace, map}) pwin_destroy(w);
}

}  // namespace
