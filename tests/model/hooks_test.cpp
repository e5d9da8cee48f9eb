// The model floor's hook table: every default answers as if no floor above
// were there, and the modules of model/ reach the floors above only through
// the entries the shell put in.
#include "model/hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/noderec.h"
#include "model/exprsvc.h"
#include "model/hyperlk.h"
#include "model/libfiles.h"
#include "model/styledtx.h"
#include "shell/hookfill.h"

namespace {

// The hook and service tables are global, so a test that resets or replaces them would change what
// the next test sees. Filling them again in the teardown, which also runs after a failed test,
// undoes that.
class ModelHooksTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_model(); }
};

// Counts its calls through data, so a counter still at 0 after a walk proves that the default
// offered nothing.
int32_t count_ids(int32_t, void*, void* data) {
  ++*static_cast<int32_t*>(data);
  return 1;
}
int32_t count_references(int32_t, uint16_t*, void* data) {
  ++*static_cast<int32_t*>(data);
  return 1;
}
int32_t count_elements(uint8_t*, int32_t, void* data) {
  ++*static_cast<int32_t*>(data);
  return MODEL_PIG_OK;
}

TEST_F(ModelHooksTest, DefaultsAnswerAsIfNoFloorAbove) {
  model_hooks_reset();
  ModelHooks& h = model_hooks;
  const NodeId icon = ndworld_node(1, NODE_FIRST_ICON);
  // The buffer starts as "old" so that an empty string afterwards proves the hook wrote to it; it
  // is filled again before the second title hook for the same reason.
  char text[16] = "old";
  uint8_t bytes[16] = {};
  int32_t offered = 0;

  EXPECT_EQ(h.curs_copy_icon_cursor(icon, icon + 1), 0);
  h.curs_release_icon_cursor(icon);
  EXPECT_EQ(h.button_copy_icon_button(icon, icon + 1), 0);
  h.exbutton_fit_to_style(icon, 1);
  h.ex_notify_icon_change(MODEL_NOTICE_TITLE_CHANGED, bytes);
  h.txtstyle_nav_title(icon, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(h.txtstyle_get_navigate_link(1, 1), 0);
  std::snprintf(text, sizeof text, "old");
  h.open_get_file_title(text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(h.wnd_find(MODEL_WND_KIND_MAP, 1), 0u);
  h.dlg_broadcast(MODEL_DLG_NOTICE_TITLE_CHANGED, &icon);
  h.map2_invalidate_band(icon);

  // The 7s are there to be overwritten: a default that returned 0 without clearing its outputs
  // would leave them and fail.
  MemHandle triggers = 7;
  uint32_t trigger_length = 7;
  EXPECT_EQ(h.extrig_build_trigger_list(icon, 0, &triggers, &trigger_length), 0);
  EXPECT_EQ(triggers, 0u);
  EXPECT_EQ(trigger_length, 0u);
  EXPECT_EQ(h.pig_walk_text_elements(0, 1, count_elements, &offered), MODEL_PIG_OK);
  EXPECT_EQ(h.pigutl_delete_records(0, 1), 0);
  EXPECT_EQ(offered, 0);
}

// Removing the links of a text range reads the editor's runs and deletes
// the link runs through the table.
std::vector<int32_t> g_deleted;
int32_t fake_run_count(MemHandle) { return 3; }
// Run numbers start at 1, so number must be 1 to 3 here. Each run reads as start, end, value,
// kind.
int32_t fake_get_run(MemHandle, int32_t number, ModelTextRun* out) {
  static const ModelTextRun kRuns[] = {
      {0, 5, 9, MODEL_RUN_LINK}, {0, 5, 1, MODEL_RUN_STYLE}, {3, 8, 0x11, MODEL_RUN_RAW}};
  *out = kRuns[number - 1];
  return 1;
}
// Only records the number; the fake's runs do not move up, so g_deleted holds the numbers as they
// were before any deletion.
void fake_delete_run(MemHandle, int32_t number) { g_deleted.push_back(number); }

TEST_F(ModelHooksTest, TextLinksAreRemovedThroughTheStyledTextService) {
  // Starts from a copy of the installed table, so the entries not replaced below stay as they
  // were.
  StyledTextService fake = styledtx();
  fake.ed_get_run_count = fake_run_count;
  fake.ed_get_run = fake_get_run;
  fake.ed_delete_run = fake_delete_run;
  styledtx_install(fake);
  g_deleted.clear();
  // The range 4..6 overlaps all three runs, 0..5 twice and 3..8 once, so only the kind can spare
  // run 2. Deleting 3 before 1 matters in an editor that renumbers: removing a run must not shift
  // one still to be deleted.
  hyperlk_remove_text_links(1, 4, 6, false);
  EXPECT_EQ(g_deleted, (std::vector<int32_t>{3, 1}));  // the link runs, last first; never the style run
  hookfill_model();
  EXPECT_NE(styledtx().ed_delete_run, fake_delete_run);
}

// The services the shell installs whole: every default answers as if no
// floor above were there.
TEST_F(ModelHooksTest, ServicesDefaultsAnswerAsIfNoFloorAbove) {
  styledtx_reset();
  exprsvc_reset();
  libfiles_reset();
  const NodeId icon = ndworld_node(1, NODE_FIRST_ICON);
  uint8_t bytes[16] = {};
  int32_t offered = 0;

  const ExpressionService& e = exprsvc();
  EXPECT_EQ(e.ev_scana_block_to_text(icon, 0), 0u);
  MemHandle block = 7;
  int32_t size = 7, position = 0, length = 0;
  // Compiling has to report failure, since there is no compiler behind the default; the block is
  // cleared from 7 to 0 so a caller has no stale handle to free.
  EXPECT_NE(e.ev_scan_compile(icon, "x := 1", &block, &size, 0, 0, 0, &position, &length), 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(e.eval_walk_ids(0, count_ids, &offered), 1);
  int32_t changed = 0;
  EXPECT_EQ(e.eval_relocate_bytes(bytes, sizeof bytes, count_ids, &offered, &changed), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(e.embed_pool_get(-1), 0u);
  EXPECT_EQ(e.embed_pool_add(0), 0);
  e.embed_pool_free(-1);

  const StyledTextService& t = styledtx();
  EXPECT_EQ(t.ed_get_style_file(0), 0);
  EXPECT_EQ(t.ed_get_run_count(0), 0);
  ModelTextRun run{};
  EXPECT_EQ(t.ed_get_run(0, 1, &run), 0);
  EXPECT_EQ(t.ed_append_run(0, ModelTextRun{0, 1, 9, MODEL_RUN_LINK}), 0);
  t.ed_delete_run(0, 1);
  int16_t start = 0, end = 0;
  EXPECT_EQ(t.ed_get_selection(0, &start, &end), 0);
  EXPECT_EQ(t.edpack_renumber(bytes, sizeof bytes, count_references, &offered), 0);
  int32_t characters = 0;
  EXPECT_EQ(t.edpack_get_text(bytes, sizeof bytes, &characters), nullptr);
  // One counter is shared by the id walk, the relocation and the renumbering, so this single check
  // covers all three.
  EXPECT_EQ(offered, 0);

  const LibraryFileService& l = libfiles();
  int32_t world = 0;
  EXPECT_NE(l.open_create_world(nullptr, 1, &world), 0);
  SpecRoot* spec = nullptr;
  EXPECT_NE(l.open_open_library_world(nullptr, 1, 0, nullptr, &world, &spec), 0);
  EXPECT_EQ(world, 0);
  EXPECT_EQ(l.close_ask_save_changes(2, nullptr, 1, "lib"), 1);

  // An installed entry answers; a null one keeps its default.
  styledtx_install(StyledTextService{[](MemHandle) { return int32_t{4}; }});
  // The braces above set the first member alone and leave the others null. This therefore relies
  // on ed_get_style_file being the first member of StyledTextService.
  EXPECT_EQ(styledtx().ed_get_style_file(0), 4);
  EXPECT_EQ(styledtx().ed_get_run_count(0), 0);
}

}  // namespace
