// The graphics floor's hook table: every default answers its harmless value
// without the floors above, and a fake put into an entry is what the
// graphics modules call.
#include "graphics/hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/textobj.h"
#include "platform/pmem.h"
#include "shell/hookfill.h"

namespace {

class GraphicsHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { graphics_hooks_reset(); }
  void TearDown() override { hookfill_graphics(); }
};

TEST_F(GraphicsHooksTest, DefaultsAnswerHarmlessly) {
  const GraphicsHooks& h = graphics_hooks;

  EXPECT_EQ(h.clp_display_list_format(), 0u);
  EXPECT_FALSE(h.clp_open());
  const uint32_t formats[] = {8, 0};
  EXPECT_EQ(h.clp_find_format(formats), 0u);
  EXPECT_EQ(h.clp_get_data(8), 0u);
  MemHandle block = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
  ASSERT_NE(block, 0u);
  EXPECT_FALSE(h.clp_set_display_list(block, 0));  // the block is taken (freed)
  h.clp_close();
  MemHandle list = 1;
  int32_t list_file = 1;
  EXPECT_EQ(h.import_picture("qz3dib32.imp", 0, 0, &list, &list_file), GRAPHICS_IMPORT_NO_IMPORTER);
  EXPECT_EQ(list, 0u);
  EXPECT_EQ(list_file, 0);

  EXPECT_EQ(h.exsound_play(0, 0, 1, 1, 1, 0), 0);
  h.exsound_service_playback();

  const uint8_t notice[16] = {};
  h.ex_notify_icon_change(6, notice);
  Rect rect{1, 2, 3, 4};
  EXPECT_FALSE(h.exbutton_get_button_rect(1, 1, &rect));
  h.exbutton_set_button_rect(1, 1, rect);
  h.exbutton_refresh_button(1);
  EXPECT_EQ(h.exeval_get_number(1, 2, -1.5), -1.5);
  EXPECT_EQ(h.exzoom_zoom_display(2, 1, 1), 2);
  h.ex_alert_once(1, "text");
  h.extext_refresh_icon(1);
  h.extext_refresh_library_users(0);
  EXPECT_EQ(h.task_add_timed([](uint32_t) { return 0; }, 0, 100, 1), 0);
  h.task_remove_task(1);
  EXPECT_EQ(h.task_run_all(), 1);
  h.debugger_request_refresh(1);

  h.ex_set_running(1);
  EXPECT_EQ(h.exkernel_is_frozen(), 0);
  int32_t mode = 5, argument = 5;
  h.exanswer_get_response_areas(&mode, &argument);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(argument, 0);
  h.exanswer_show_response_areas(1, 0);
  h.exmenu_presentation_resized();
  NodeId icon = 0;
  int16_t role = 0;
  uint32_t sequence = 0;
  DisplayObject object{};
  EXPECT_FALSE(h.exobj_identity(&object, &icon, &role, &sequence));
  EXPECT_EQ(h.exobj_find_object(1, 0), nullptr);
  Point centre{};
  EXPECT_EQ(h.exobj_get_object_centre(1, 0, &centre), 0);
  EXPECT_EQ(h.exobj_send_object_message(1, 0, 1, nullptr), 0);
  h.exanim_move_object_to(1, 0, 10, 10, 0);

  EXPECT_EQ(h.cmd_clear_operation(), 0u);
  EXPECT_EQ(h.cmd_do_command(1), 0);
  EXPECT_EQ(h.wind_a_kind_for_object(1, 0), 0);
  EXPECT_EQ(h.wind_a_open(1, 1, 0), 0);
  h.wnd_register_presentation(0);
  h.wnd_unregister(0);
  EXPECT_EQ(h.wnd_find_kind(100), 0u);
  h.wnd_destroy(0);
  PRect area{};
  h.wnd_get_work_area(&area);
  EXPECT_LE(area.left, area.right);
  h.wnd_keep_rect_in_work_area(&area);
  const PRect client{0, 0, 300, 200};
  PRect outer{};
  h.wnd_rect_for_client(0, 0, client, &outer);
  EXPECT_EQ(outer.right, 300);
  EXPECT_EQ(outer.bottom, 200);
  h.wnd_set_small_icon(0, 3);
  EXPECT_FALSE(h.wnd_is_main_maximized());
  h.wnd_place_behind(0, 0);
  PRect shown{};
  EXPECT_FALSE(h.wndpt_get_presentation_rect(&shown));
  EXPECT_EQ(shown.right, 640);
  EXPECT_EQ(shown.bottom, 480);
  EXPECT_FALSE(h.wndpt_is_main_caption_hidden());
  h.wndpt_set_main_caption_hidden(false);
  EXPECT_FALSE(h.wndpt_is_presentation_full_screen());
  EXPECT_FALSE(h.wndpt_presentation_hides_menu());

  EXPECT_EQ(h.image_get_edited_icon(), 0u);
  EXPECT_EQ(h.image_close_display(), 1);
  EXPECT_EQ(h.image_open_display(1), 0);
  h.image_mark_modified();
  EXPECT_EQ(h.tbdo_display_list(), nullptr);
  h.tbdo_relayout_text();
  h.tbdo_clear_undo();
  h.tbdo_deselect_all();
  EXPECT_EQ(h.tbtext_commit_text_edit(), 1);
  h.tbkvp_request_toolbar_update();
  ToolboxBitmapObject bitmap{};
  h.tbkvp_prepare_bitmap_object(&bitmap);

  const DisplayObjectProc procs[] = {h.objrect_rect_proc,       h.objrect_oval_proc,     h.objrect_round_rect_proc,
                                     h.objrect_arc_proc,        h.objrect_polygon_proc,  h.objline_object_proc,
                                     h.objline_ortho_proc,      h.tbkvp_pie_object_proc, h.tbbits_object_proc,
                                     h.tbtext_text_object_proc, h.oleobj_object_proc,    h.extext_text_proc};
  for (DisplayObjectProc proc : procs) ASSERT_NE(proc, nullptr);
  EXPECT_EQ(h.objrect_find_type(h.objrect_rect_proc), TBOBJ_NONE);
  std::vector<Point> points;
  EXPECT_FALSE(h.objrect_polygon_points(&object, &points));
  EXPECT_EQ(h.objline_corner_code(0, 0, 10, 10), 1);
  uint8_t stored[8] = {};
  EXPECT_EQ(h.oleobj_convert_block(stored, sizeof stored, 1), 0);
  EXPECT_EQ(h.oleobj_load_block(stored, sizeof stored), 0u);
  EXPECT_EQ(h.oleobj_get_block(&object), 0u);
  h.oleobj_draw(0, 0, rect);
  h.oleobj_free(0);
}

NodeId g_hooks_refreshed = 0;

TEST_F(GraphicsHooksTest, TextObjectsCallTheFakePutIntoTheTable) {
  g_hooks_refreshed = 0;
  graphics_hooks.extext_refresh_icon = [](NodeId icon) { g_hooks_refreshed = icon; };
  textobj_refresh_icon(0x00010005u);
  EXPECT_EQ(g_hooks_refreshed, 0x00010005u);
}

}  // namespace
