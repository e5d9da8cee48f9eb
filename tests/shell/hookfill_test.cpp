// After the program's start-up every entry of every floor's hook table
// holds the function of the floor above that answers it, not its harmless
// default; the only defaults left belong to owners that are not built yet
// (the maps' title edits and the toolbox, as the engine asks them).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "core/curpiece.h"
#include "core/hooks.h"
#include "core/plaindlg.h"
#include "dialogs/dlg.h"
#include "engine/hooks.h"
#include "flowline/hooks.h"
#include "graphics/hooks.h"
#include "graphics/mainwin.h"
#include "graphics/progress.h"
#include "model/hooks.h"
#include "piece/hooks.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "script/hooks.h"
#include "shell/about.h"
#include "shell/hookfill.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/therm.h"
#include "desk/svchooks.h"
#include "shell/winmain.h"

namespace {

// The slots (pointer-sized entries, by index) of a table that still hold
// their defaults; the table is put back as it was.
template <typename Table>
std::set<size_t> default_slots(Table* table, void (*reset)()) {
  static_assert(sizeof(Table) % sizeof(void*) == 0, "a table of pointers");
  const Table filled = *table;
  reset();
  const Table defaults = *table;
  *table = filled;
  std::set<size_t> left;
  for (size_t slot = 0; slot < sizeof(Table) / sizeof(void*); ++slot) {
    const auto* a = reinterpret_cast<const unsigned char*>(&filled) + slot * sizeof(void*);
    const auto* b = reinterpret_cast<const unsigned char*>(&defaults) + slot * sizeof(void*);
    if (std::memcmp(a, b, sizeof(void*)) == 0) left.insert(slot);
  }
  return left;
}

constexpr size_t slot_of(size_t offset) { return offset / sizeof(void*); }

void reset_every_table() {
  core_hooks_reset();
  model_hooks_reset();
  script_hooks_reset();
  graphics_hooks_reset();
  engine_hooks_reset();
  piece_hooks_reset();
  shell_service_hooks_reset();
  upper_hooks_reset();
}

TEST(HookfillTest, StartUpLeavesNoShellServiceAtItsDefault) {
  // The tables as a fresh process has them; the program's run fills them.
  reset_every_table();
  pclock_freeze(1000);
  pmodal_script_answer(ABOUT_TEMPLATE, PMODAL_ESCAPE);  // the splash
  EXPECT_EQ(WinMain("", WINMAIN_SHOW_NORMAL), 0);
  pclock_unfreeze();

  EXPECT_EQ(default_slots(&core_hooks, core_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&model_hooks, model_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&script_hooks, script_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&graphics_hooks, graphics_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&piece_hooks, piece_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&shell_service_hooks, shell_service_hooks_reset), std::set<size_t>{});
  EXPECT_EQ(default_slots(&upper_hooks, upper_hooks_reset), std::set<size_t>{});
  // The toolbox comes with the display editor; editing a hot text's link
  // with the display editor's link dialog; the Video icon's properties
  // dialog with the icon dialogs.
  const std::set<size_t> not_built = {
      slot_of(offsetof(EngineHooks, tbar_focus_window)),
      slot_of(offsetof(EngineHooks, tbwind_frozen_message)),
      slot_of(offsetof(EngineHooks, tbtext_focus_notice)),
      slot_of(offsetof(EngineHooks, edit_hot_text_link)),
      slot_of(offsetof(EngineHooks, dlgvideo_is_open)),
  };
  EXPECT_EQ(default_slots(&engine_hooks, engine_hooks_reset), not_built);
}

// The services that several floors share are put in place whole by their
// owners, in the fill that the program, the tests and the benchmarks run.
TEST(HookfillTest, SharedServicesAreInstalledByTheirOwners) {
  plaindlg_reset();
  curpiece_reset();
  progress_reset();
  mainwin_reset();
  hookfill_all();
  EXPECT_EQ(plaindlg_service().run_modal, dlg_run_plain_modal);
  EXPECT_EQ(plaindlg_service().dialog_hook, dlg_plain_dialog_hook);
  EXPECT_EQ(curpiece_service().current, open_current_piece);
  EXPECT_EQ(curpiece_service().is_open, open_is_piece_open);
  EXPECT_EQ(curpiece_record(), open_current_piece());
  const ProgressService& progress = progress_service();
  EXPECT_EQ(progress.open, therm_open);
  EXPECT_EQ(progress.close, therm_close);
  EXPECT_EQ(progress.is_open, therm_is_open);
  EXPECT_EQ(progress.advance, therm_advance);
  EXPECT_EQ(progress.set_range, therm_set_range);
  EXPECT_EQ(progress.enable_cancel, therm_enable_cancel);
  EXPECT_EQ(progress.poll_cancel, therm_poll_cancel);
  EXPECT_EQ(mainwin_service().window, main_get_window);
}

}  // namespace
