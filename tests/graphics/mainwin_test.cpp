// The main window's service: none before the shell installs it, the shell's
// window after.
#include "graphics/mainwin.h"

#include <gtest/gtest.h>

#include "shell/hookfill.h"

namespace {

class MainwinTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_shared(); }
};

TEST_F(MainwinTest, NoneBeforeInstallingThenTheInstalledOne) {
  mainwin_reset();
  EXPECT_EQ(mainwin_get(), 0u);
  mainwin_install(MainWindowService{[] { return WindowId{42}; }});
  EXPECT_EQ(mainwin_get(), 42u);
  mainwin_install(MainWindowService{nullptr});
  EXPECT_EQ(mainwin_get(), 0u) << "a null entry keeps its default";
}

}  // namespace
