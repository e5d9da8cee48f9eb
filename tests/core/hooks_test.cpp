// The core floor's hook table: every default answers as if no floor above
// were there, and the modules of core/ reach the floors above only through
// the entries the shell put in.
#include "core/hooks.h"

#include <gtest/gtest.h>

#include "core/errcode.h"
#include "core/ndlib.h"
#include "core/noderec.h"
#include "shell/hookfill.h"

namespace {

class CoreHooksTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_core(); }
};

TEST_F(CoreHooksTest, DefaultsAnswerAsIfNoFloorAbove) {
  core_hooks_reset();
  CoreHooks& h = core_hooks;
  const NodeId node = ndworld_node(1, NODE_FIRST_ICON);
  uint8_t bytes[16] = {1, 2, 3, 4};

  EXPECT_EQ(h.node_get_type(node), NODE_FREE);
  EXPECT_EQ(h.node_check_subtree(node), 0);
  EXPECT_EQ(h.node_grow(1, 256), 0);
  EXPECT_EQ(h.node_create(1, NODE_MAP, "", NODE_ROOT), 0u);
  h.node_rebuild_title_hash(1);
  h.node_release_title_hash(1);
  h.node_settle_title_offsets(1);
  EXPECT_EQ(h.node_get_attr(node, NODE_ATTR_LIBRARY_LINK), 0);
  h.node_set_attr(node, NODE_ATTR_LIBRARY_LINK, 5);

  EXPECT_EQ(h.clib_load_world_links(1), 0);
  EXPECT_EQ(h.clib_save_world_links(1), 0);
  h.clib_release_world(1);
  EXPECT_EQ(h.txtstyle_create_table(1), 0);
  EXPECT_EQ(h.txtstyle_load_table(1), 0);
  EXPECT_EQ(h.txtstyle_save_table(1), 0);
  h.txtstyle_free_table(1);
  h.curs_load_file_cursors(1);
  h.curs_free_file_cursors(1);
  h.button_after_open(1, false);
  EXPECT_EQ(h.convert_upgrade_file(1), 0);
  h.var_build_hash(1);
  h.var_drop_hash(1);
  EXPECT_EQ(h.var_save_hash(1), 0);

  // A field whose layout no floor can convert is refused, never garbled.
  EXPECT_EQ(h.extrig_swap_trigger_list(bytes, sizeof bytes), ERR_FILE_DAMAGED);
  h.curve_swap_points(bytes, sizeof bytes);
  EXPECT_EQ(h.edpack_swap(bytes, sizeof bytes, 1), ERR_FILE_DAMAGED);
  EXPECT_EQ(h.txtstyle_swap_record(bytes, sizeof bytes), ERR_FILE_DAMAGED);
  EXPECT_EQ(h.button_swap_table_field(2, bytes, sizeof bytes), ERR_FILE_DAMAGED);
  EXPECT_EQ(h.button_swap_info_field(2, bytes, sizeof bytes), ERR_FILE_DAMAGED);
  EXPECT_NE(h.pigswap_convert(0, 1, 1), 0);
  EXPECT_EQ(bytes[0], 1);  // untouched
  EXPECT_EQ(bytes[3], 4);

  EXPECT_EQ(h.cache_get_bytes(), 0);
  EXPECT_EQ(h.cache_trim(1000), 0);
  h.cache_remove_key(1);
  EXPECT_EQ(h.cache_flush(), 0);

  EXPECT_EQ(h.open_is_piece_open(), 0);
  EXPECT_EQ(h.current_piece_spec(), nullptr);
  SpecRoot* records = nullptr;
  EXPECT_EQ(h.exrec_records_world(&records), 0);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(h.ask_change_disk(0), CORE_CHANGE_DISK_GIVE_UP);
  EXPECT_EQ(h.file_in_use_elsewhere("C:\\a.kvp", 2, 1), 0);

  EXPECT_EQ(h.dlg_run_plain_modal(1101, 0, nullptr, 0), -1);
  EXPECT_EQ(h.dlg_plain_dialog_hook(0, 0, 0, 0), 0);
  EXPECT_EQ(h.wnd_get_value(0), 0);
  h.wnd_move(0, 10, 10);
  h.windoid_show_all(0);
  EXPECT_EQ(h.qzpctl3d_is_active(), 0);
  EXPECT_EQ(h.exsound_stop_sound(1), 0);
}

// The library links ask the icon tree for an icon's type and its link
// through the table.
int32_t g_asked_attr = 0;
int32_t fake_type(NodeId) { return NODE_DISPLAY; }
int16_t fake_attr(NodeId, uint32_t attr) {
  g_asked_attr = static_cast<int32_t>(attr);
  return 321;
}

TEST_F(CoreHooksTest, LibraryLinksAskTheIconTreeThroughTheTable) {
  core_hooks.node_get_type = fake_type;
  core_hooks.node_get_attr = fake_attr;
  EXPECT_EQ(ndlib_get_link(ndworld_node(1, NODE_FIRST_ICON)), 321);
  EXPECT_EQ(g_asked_attr, static_cast<int32_t>(NODE_ATTR_LIBRARY_LINK));
  hookfill_core();
  EXPECT_NE(core_hooks.node_get_type, fake_type);
}

}  // namespace
