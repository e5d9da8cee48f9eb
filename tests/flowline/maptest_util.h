// A piece built for a map test, opened with its top map window in front:
// the fixture the selection and edit-operation tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/message.h"
#include "core/ndworld.h"
#include "core/set.h"
#include "core/noderec.h"
#include "flowline/map2.h"
#include "flowline/map3.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "piece/piecebld.h"
#include "piece/save.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ptext.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace maptest {

class MapPieceTest : public testing::Test {
 protected:
  // Fills the piece being built (world 2) below its root.
  virtual void build(NodeId root) = 0;

  void SetUp() override {
    dir_ = shelltest::fresh_folder("maptest");
    fontstk_set_face(PTEXT_TEST_FACE);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "map.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    ASSERT_NO_FATAL_FAILURE(build(piecebld_root(2)));
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    window_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root_icon()));
    ASSERT_NE(window_, 0u);
    map2_activate_window(window_);
  }
  void TearDown() override {
    pmem_fail_after(-1);
    pmodal_script_clear();
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    std::filesystem::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }

  // The selection of the map window becomes the icons.
  void select_only(std::initializer_list<NodeId> icons) {
    maputil_deselect_all(window_);
    for (NodeId n : icons) maputil_set_selected(n, true);
  }

  // Groups the set's icons (the set is freed) with the n-th allocation
  // from now failing, an alert being answered; the Map or 0.
  NodeId group_failing_after(int32_t n, MemHandle set) {
    pmodal_script_clear();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    pmem_fail_after(n);
    const NodeId group = map3_group_icons(window_, root_icon(), set, nullptr);
    pmem_fail_after(-1);
    set_free(set);
    return group;
  }

  // Runs an edit operation on the map window (its selection).
  void run(int16_t kind) {
    EditOperation operation;
    operation.kind = kind;
    operation.source_window = window_;
    cmd_run_operation(&operation);
  }
  static NodeId root_icon() { return ndworld_node(1, NODE_ROOT); }

  // Saves the piece, closes it and opens it again, its top map window in
  // front.
  void save_close_reopen() {
    ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
    close_piece_now();
    ASSERT_EQ(opentest::open_piece((dir_ / "map.kv3").string()), 0);
    window_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(root_icon()));
    ASSERT_NE(window_, 0u);
    map2_activate_window(window_);
  }

  // The top of an icon of the top map's flowline; 0 when it is not there.
  static int32_t top_of(NodeId wanted) {
    Map2LayoutCursor cursor{};
    map2_layout_begin(&cursor, root_icon(), 2);
    while (map2_layout_next(&cursor)) {
      if (cursor.icon == wanted) return cursor.top;
    }
    return 0;
  }

  std::filesystem::path dir_;
  WindowId window_ = 0;
};

}  // namespace maptest
