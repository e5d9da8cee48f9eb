// After the program's start-up every entry of every floor's hook table, and
// of every service installed whole by its owner, holds the function of the
// floor above that answers it, not its harmless default; the only defaults
// left belong to owners that are not built yet (the toolbox, as the engine
// asks it).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

#include "core/curpiece.h"
#include "core/hooks.h"
#include "engine/exhylk.h"
#include "engine/exmenu.h"
#include "engine/exprswin.h"
#include "core/plaindlg.h"
#include "dialogs/dlg.h"
#include "engine/hooks.h"
#include "engine/jmp.h"
#include "flowline/hooks.h"
#include "graphics/hooks.h"
#include "media/videos_icon.h"
#include "media/xmovie.h"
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
#include "desk/winda.h"
#include "desk/wnd.h"
#include "shell/winmain.h"

namespace {

// The slots (pointer-sized entries, by index) in which two tables agree.
template <typename Table>
std::set<size_t> equal_slots(const Table& filled, const Table& defaults) {
  static_assert(sizeof(Table) % sizeof(void*) == 0, "a table of pointers");
  std::set<size_t> left;
  for (size_t slot = 0; slot < sizeof(Table) / sizeof(void*); ++slot) {
    const auto* a = reinterpret_cast<const unsigned char*>(&filled) + slot * sizeof(void*);
    const auto* b = reinterpret_cast<const unsigned char*>(&defaults) + slot * sizeof(void*);
    if (std::memcmp(a, b, sizeof(void*)) == 0) left.insert(slot);
  }
  return left;
}

// The slots of a table that still hold their defaults; the table is put
// back as it was.
template <typename Table>
std::set<size_t> default_slots(Table* table, void (*reset)()) {
  const Table filled = *table;
  reset();
  const Table defaults = *table;
  *table = filled;
  return equal_slots(filled, defaults);
}

// The same for a service installed whole (null installs its defaults).
template <typename Service>
std::set<size_t> default_service_slots(const Service& (*current)(), void (*install)(const Service*)) {
  const Service filled = current();
  install(nullptr);
  const Service defaults = current();
  install(&filled);
  return equal_slots(filled, defaults);
}

constexpr size_t slot_of(size_t offset) { return offset / sizeof(void*); }

// The services that their owners install whole at start-up, each with the
// entries whose owners are not built yet (their defaults stay).
struct HookfillService {
  const char* name;
  std::set<size_t> (*left_at_default)();
  void (*reset)();
  std::set<size_t> not_built;
};
const HookfillService kHookfillServices[] = {
    {"the page search",
     [] { return default_service_slots(exhylk_page_search, exhylk_set_page_search); },
     [] { exhylk_set_page_search(nullptr); },
     {}},
    {"the run-time find and Recent Pages windows",
     [] { return default_service_slots(exhylk_windows, exhylk_set_windows); },
     [] { exhylk_set_windows(nullptr); },
     {}},
    {"the presentation window's authoring side",
     [] { return default_service_slots(exprswin_authoring, exprswin_set_authoring); },
     [] { exprswin_set_authoring(nullptr); },
     // The tool bar's field and the toolbox come with the display editor.
     {slot_of(offsetof(ExprswinAuthoring, tool_bar_focus_window)),
      slot_of(offsetof(ExprswinAuthoring, toolbox_frozen_message)),
      slot_of(offsetof(ExprswinAuthoring, text_tool_focus_notice))}},
    {"the run-time menu bar's shell",
     [] { return default_service_slots(exmenu_shell, exmenu_set_shell); },
     [] { exmenu_set_shell(nullptr); },
     {}},
    {"the jumps' shell",
     [] { return default_service_slots(jmp_shell, jmp_set_shell); },
     [] { jmp_set_shell(nullptr); },
     {}},
    {"the video controller",
     [] { return default_service_slots(videos_controller, videos_set_controller); },
     [] { videos_set_controller(nullptr); },
     {}},
    {"the movie files",
     [] { return default_service_slots(xmovie_files, xmovie_set_files); },
     [] { xmovie_set_files(nullptr); },
     {}},
    {"the tool bar",
     [] { return default_service_slots(wnd_tool_bar, wnd_set_tool_bar); },
     [] { wnd_set_tool_bar(nullptr); },
     {}},
    {"the authoring windows' openers",
     [] { return default_service_slots(winda_openers, winda_set_openers); },
     [] { winda_set_openers(nullptr); },
     {}},
};

void reset_every_table() {
  core_hooks_reset();
  model_hooks_reset();
  script_hooks_reset();
  graphics_hooks_reset();
  engine_hooks_reset();
  piece_hooks_reset();
  shell_service_hooks_reset();
  upper_hooks_reset();
  for (const HookfillService& service : kHookfillServices) service.reset();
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
  // Editing a hot text's link comes with the display editor's link dialog; the Video icon's properties
  // dialog with the icon dialogs.
  const std::set<size_t> not_built = {
      slot_of(offsetof(EngineHooks, edit_hot_text_link)),
      slot_of(offsetof(EngineHooks, dlgvideo_is_open)),
  };
  EXPECT_EQ(default_slots(&engine_hooks, engine_hooks_reset), not_built);
  for (const HookfillService& service : kHookfillServices) {
    EXPECT_EQ(service.left_at_default(), service.not_built) << service.name;
  }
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
