// The hook table of the whole-piece operations: every default answers its
// harmless value, and a fake put into an entry is what piece/ calls.
#include "piece/hooks.h"

#include <gtest/gtest.h>

#include "graphics/progress.h"
#include "piece/flwopt.h"
#include "shell/hookfill.h"

namespace {

class PieceHooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    piece_hooks_reset();
    hookfill_piece();
  }
};

TEST_F(PieceHooksTest, DefaultsAnswerHarmlessValues) {
  piece_hooks_reset();
  PieceHooks& h = piece_hooks;

  FileDialogRequest request{};
  EXPECT_EQ(h.stdfil_get_open_file(&request, nullptr, 0), 0);
  char name[261] = "x";
  EXPECT_EQ(h.stdfil_get_typed_file_name(1, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(h.stdfil_get_save_file(&request, nullptr, 0), 0);
  EXPECT_EQ(h.stdfil_hook_proc(1, 0, 0, 0), 0);
  char variable[] = "v";
  EXPECT_TRUE(h.dlgvars_check_new_name(1, variable));
  EXPECT_EQ(h.wind_a_open(WINDA_KIND_RESPONSE_TYPE, 1, 0), 0);

  name[0] = 'x';
  h.open_make_file_name(nullptr, 0, name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_NE(h.close_write_world_file(1, nullptr, 1, 0), 0) << "nothing is written";
  EXPECT_EQ(h.cmd_clear_operation(), 0u);
  h.nmenu_update_recent_files(nullptr);
  EXPECT_EQ(h.wnd_get_kind(1), 0);
  EXPECT_EQ(h.wnd_get_value(1), 0);
  EXPECT_EQ(h.wnd_find(WND_KIND_MAP, 1), 0);

  h.map2_invalidate_icon(1);
  EXPECT_EQ(h.map2_create_icon_at(1, 0, 0, 0, 2), 0u);
  EXPECT_TRUE(h.map2_confirm_branch_selection(0));
  EXPECT_FALSE(h.maputil_save_branch_state(0));
  h.maputil_restore_branch_state();
  NodeId selection[4] = {};
  EXPECT_EQ(h.maputil_get_selection(1, selection, 4), 0);
  EXPECT_EQ(h.maputil_get_window_map_icon(1), 0u);
  EXPECT_FALSE(h.maputil_set_selected(1, true));
  EXPECT_FALSE(h.maputil_is_icon_selected(1));
  h.maputil_begin_title_edit(1);
  EXPECT_EQ(h.maputil_title_edit_icon(), 0u);
  int16_t start = 3, end = 4;
  h.maputil_get_title_selection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  h.maputil_set_title_selection(0, 0);
  h.maputil_show_icon_in_map(1);
  EXPECT_EQ(h.maputil_open_icon(1, 0, 0), 0);
  EXPECT_EQ(h.mark_get_marker_icon(MARK_PASTE), 0);
  int32_t position = 0, list = 0;
  NodeId parent = 0;
  EXPECT_FALSE(h.mark_get(MARK_PASTE, &position, &parent, &list));
  const PPoint point{100, 100};
  h.mark_place_at_point(1, MARK_PASTE, &point);
  const NodeId deleted = 1;
  h.mark_note_delete(&deleted, 1);
  EXPECT_EQ(h.mark_store(), 0);
  h.wind_a_save_windows();

  h.clwnd_add_library_icon(1, 1, 0);
  h.clwnd_remove_icon(1, 1);
  h.clwnd_redraw_icon(1, 1);
  h.clwnd_refresh(1);
  h.clwnd_begin_text_edit(1, 1, 0);
  EXPECT_EQ(h.clwnd_get_window_library(1), 0);
  h.clib_window_update_controls(1);

  EXPECT_EQ(h.image_suspend_editing(), 0);
  EXPECT_EQ(h.image_resume_editing(), 0);
  EXPECT_EQ(h.image_close_display(), 0);
  EXPECT_EQ(h.image_get_edited_icon(), 0u);
  EXPECT_FALSE(h.tbwind_is_toolbox_open());
  EXPECT_EQ(h.tbdo_display_list(), nullptr);
  h.tbdo_clear_undo();
  h.tbdo_undo();
  h.tbdo_deselect_all();
  EXPECT_EQ(h.tbdo_select_object(nullptr, 1), 0);
  EXPECT_EQ(h.tbtext_finish_text_edit(0, 0), 0);
  int32_t object = 5, first = 5, last = 5;
  h.tbtext_get_text_selection(&object, &first, &last);
  EXPECT_EQ(object, 0);
  h.tbtext_select_text(0, 0, 0);
  EXPECT_EQ(h.dlgcalc_get_window_text(1), 0u);
  EXPECT_FALSE(h.dlgcalc_open_window(1, ""));
  EXPECT_FALSE(h.dlgcalc_select_range(1, 0, 0));
}

int32_t g_cancel_offered = -1;
void fake_enable_cancel(int32_t on) { g_cancel_offered = on; }

TEST_F(PieceHooksTest, ProgressCancelGoesThroughTheProgressService) {
  const ProgressService saved = progress_service();
  ProgressService fake = saved;
  fake.enable_cancel = fake_enable_cancel;
  progress_install(fake);
  g_cancel_offered = -1;
  flwopt_progress_cancel_enable(1);
  progress_install(saved);
  EXPECT_EQ(g_cancel_offered, 1);
}

}  // namespace
