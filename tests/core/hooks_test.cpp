// The core floor's hook table: every default answers as if no floor above
// were there, and the modules of core/ reach the floors above only through
// the entries the shell put in.
#include "core/hooks.h"

#include <gtest/gtest.h>

#include "shell/hookfill.h"

namespace {

class CoreHooksTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_core(); }
};

TEST_F(CoreHooksTest, DefaultsAnswerAsIfNoFloorAbove) {
  core_hooks_reset();
  CoreHooks& h = core_hooks;

  EXPECT_EQ(h.cache_get_bytes(), 0);
  EXPECT_EQ(h.cache_trim(1000), 0);
  h.cache_remove_key(1);
  EXPECT_EQ(h.cache_flush(), 0);

  SpecRoot* records = nullptr;
  EXPECT_EQ(h.exrec_records_world(&records), 0);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(h.ask_change_disk(0), CORE_CHANGE_DISK_GIVE_UP);
  EXPECT_EQ(h.file_in_use_elsewhere("C:\\a.kvp", 2, 1), 0);

  EXPECT_EQ(h.wnd_get_value(0), 0);
  h.wnd_move(0, 10, 10);
  h.windoid_show_all(0);
  EXPECT_EQ(h.qzpctl3d_is_active(), 0);
  EXPECT_EQ(h.exsound_stop_sound(1), 0);
}

}  // namespace
