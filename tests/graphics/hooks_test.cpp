// The graphics floor's hook table and the tables and services that the
// families above graphics fill: every default answers its harmless value
// without the floors above, a fake put into an entry is what the graphics
// modules call, and the kinds of saved groups take only checked
// registrations.
#include "graphics/hooks.h"

#include <gtest/gtest.h>

#include "graphics/groupobj.h"
#include "graphics/pigole.h"
#include "graphics/sim.h"
#include "graphics/sndsvc.h"
#include "graphics/tbedit.h"
#include "graphics/textobj.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "shell/hookfill.h"

namespace {

class GraphicsHooksTest : public ::testing::Test {
 protected:
  // The tables are process-wide, so each one goes back to its defaults before a test; an entry
  // filled by start-up or by an earlier test would hide the default being checked.
  void SetUp() override {
    graphics_hooks_reset();
    groupobj_reset_kinds();
    pigole_reset();
    sndsvc_reset();
    tbedit_reset();
    sim_reset_placement();
    sim_reset_engine();
  }
  // Fills the tables again, so that tests running later in the same process do not meet the bare
  // defaults or a fake left behind here.
  void TearDown() override { hookfill_graphics(); }
};

TEST_F(GraphicsHooksTest, DefaultsAnswerHarmlessly) {
  // A reference to the live table, not a copy. These entries return nothing to compare, so the
  // test passes when the calls come back.
  const GraphicsHooks& h = graphics_hooks;

  const uint8_t notice[16] = {};
  h.ex_notify_icon_change(6, notice);
  h.exbutton_inset_button(1, 1, 4);
  h.ex_alert_once(1, "text");
  h.extext_refresh_icon(1);
  h.extext_refresh_library_users(0);
  h.debugger_request_refresh(1);

}

// The services are fetched through their accessors with nothing installed, so the answers come
// from the defaults. Handles of 0 are passed on purpose: a default must cope without a real object
// behind it.
TEST_F(GraphicsHooksTest, ServicesAnswerHarmlesslyUntilTheirOwnersInstallThem) {
  uint8_t stored[8] = {};
  EXPECT_EQ(pigole().convert_block(stored, sizeof stored, 1), 0);
  EXPECT_EQ(pigole().load_block(stored, sizeof stored), 0u);
  const Rect rect{1, 2, 3, 4};
  pigole().draw(0, 0, rect);
  pigole().free(0);

  EXPECT_EQ(sndsvc().play(0, 0, 1, 1, 1, 0), 0);
  sndsvc().service_playback();

  const TbeditService& t = tbedit();
  EXPECT_EQ(t.edited_icon(), 0u);
  EXPECT_EQ(t.close_display(), 1);
  EXPECT_EQ(t.open_display(1), 0);
  EXPECT_EQ(t.display_list(), nullptr);
  t.relayout_text();
  t.clear_undo();
  t.deselect_all();
  EXPECT_EQ(t.commit_text_edit(), 1);
  t.request_toolbar_update();

  const SimPlacement& p = sim_placement();
  p.register_window(0);
  p.unregister(0);
  EXPECT_EQ(p.find_kind(100), 0u);
  p.destroy(0);
  PRect area{};
  p.work_area(&area);
  // Only the order of the edges is checked, so an empty area would pass as well.
  EXPECT_LE(area.left, area.right);
  p.keep_in_work_area(&area);
  // Without an owner no frame is added: a client area of 300 x 200 gives an outer rectangle that
  // also ends at 300 and 200.
  const PRect client{0, 0, 300, 200};
  PRect outer{};
  p.rect_for_client(0, 0, client, &outer);
  EXPECT_EQ(outer.right, 300);
  EXPECT_EQ(outer.bottom, 200);
  p.set_small_icon(0, 3);
  p.place_behind(0, 0);
  EXPECT_FALSE(p.is_main_maximized());
  PRect shown{};
  // The answer is false, yet the rectangle is still filled with 640 x 480, so a caller that
  // ignores the result has a usable size.
  EXPECT_FALSE(p.presentation_rect(&shown));
  EXPECT_EQ(shown.right, 640);
  EXPECT_EQ(shown.bottom, 480);
  EXPECT_FALSE(p.is_main_caption_hidden());
  p.set_main_caption_hidden(false);
  EXPECT_FALSE(p.is_full_screen());
  EXPECT_FALSE(p.hides_menu());

  for (uint32_t kind = 0; kind < GROUPOBJ_KIND_COUNT; ++kind) {
    EXPECT_EQ(groupobj_kind_proc(kind), dispobj_plain_proc) << kind;
  }
}

// An installed service takes what its owner gives and keeps the default
// for an entry left null.
TEST_F(GraphicsHooksTest, AnInstalledServiceKeepsTheDefaultForANullEntry) {
  // Value initialisation leaves the other entries null, which is the case under test: only
  // edited_icon is supplied.
  TbeditService given{};
  given.edited_icon = [] { return NodeId{0x00010007u}; };
  tbedit_install(given);
  EXPECT_EQ(tbedit().edited_icon(), 0x00010007u);
  EXPECT_EQ(tbedit().close_display(), 1);
  EXPECT_EQ(tbedit().commit_text_edit(), 1);

  SimPlacement placement{};
  placement.is_full_screen = [] { return true; };
  sim_install_placement(placement);
  EXPECT_TRUE(sim_placement().is_full_screen());
  PRect shown{};
  EXPECT_FALSE(sim_placement().presentation_rect(&shown));
  EXPECT_EQ(shown.right, 640);
}

// This procedure and the next behave alike but have different addresses, so the registration test
// can tell which of them a kind holds.
int32_t hooks_test_first_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
int32_t hooks_test_second_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}

// Each registration in order against one table: whether it is taken, and
// the procedure the kind answers afterwards.
TEST_F(GraphicsHooksTest, KindsOfSavedGroupsTakeOnlyCheckedRegistrations) {
  struct Case {
    const char* what;
    uint32_t kind;
    DisplayObjectProc proc;
    bool taken;
    DisplayObjectProc answered;
  };
  // The order matters: the second and third rows rely on the first having filled the oval kind. A
  // repeat of the same procedure is taken, while a different one is refused and leaves the first
  // in place. GROUPOBJ_KIND_COUNT is one past the last valid index.
  const Case cases[] = {
      {"a kind of the table", GROUPOBJ_KIND_OVAL, hooks_test_first_proc, true, hooks_test_first_proc},
      {"the same procedure again", GROUPOBJ_KIND_OVAL, hooks_test_first_proc, true, hooks_test_first_proc},
      {"another procedure for a taken kind", GROUPOBJ_KIND_OVAL, hooks_test_second_proc, false, hooks_test_first_proc},
      {"a null procedure", GROUPOBJ_KIND_LINE, nullptr, false, dispobj_plain_proc},
      {"the last kind of the table", GROUPOBJ_KIND_OLE, hooks_test_second_proc, true, hooks_test_second_proc},
      {"the end mark", GROUPOBJ_KIND_COUNT, hooks_test_first_proc, false, dispobj_plain_proc},
      {"the kind of others", GROUPOBJ_KIND_OTHER, hooks_test_first_proc, false, dispobj_plain_proc},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groupobj_register_kind(c.kind, c.proc), c.taken) << c.what;
    EXPECT_EQ(groupobj_kind_proc(c.kind), c.answered) << c.what;
  }
  // The reverse lookup must be untouched by the refused rows: the first procedure was also offered
  // for two kinds outside the table, but still maps to the oval kind.
  EXPECT_EQ(groupobj_kind_index(hooks_test_first_proc), GROUPOBJ_KIND_OVAL);
  EXPECT_EQ(groupobj_kind_index(hooks_test_second_proc), GROUPOBJ_KIND_OLE);
}

// Start-up registers every kind of the table with its owner's procedure.
TEST_F(GraphicsHooksTest, StartUpRegistersEveryKindOfSavedGroups) {
  hookfill_graphics();
  for (uint32_t kind = 0; kind < GROUPOBJ_KIND_COUNT; ++kind) {
    EXPECT_NE(groupobj_kind_proc(kind), dispobj_plain_proc) << kind;
    // The round trip also proves that no two kinds share a procedure, since the lookup can give
    // only one index for it.
    EXPECT_EQ(groupobj_kind_index(groupobj_kind_proc(kind)), kind);
  }
}

// The fake below is a lambda without captures, so it reports the icon it was called with through
// this variable.
NodeId g_hooks_refreshed = 0;

TEST_F(GraphicsHooksTest, TextObjectsCallTheFakePutIntoTheTable) {
  g_hooks_refreshed = 0;
  graphics_hooks.extext_refresh_icon = [](NodeId icon) { g_hooks_refreshed = icon; };
  textobj_refresh_icon(0x00010005u);
  EXPECT_EQ(g_hooks_refreshed, 0x00010005u);
}

}  // namespace
