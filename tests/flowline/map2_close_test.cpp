// Map windows as the author closes and changes them: the close of a map and
// of the top map with the save question, Close (Ctrl+W) over an inner map,
// and what shows a change at once: a paste redraws the map, a new name of
// the piece is in the top map's caption on the screen.
#include "flowline/map2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "desk/te.h"
#include "flowline/cb1.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "piece/save.h"
#include "platform/pbmp.h"
#include "platform/pclip.h"
#include "platform/pgdi.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/ppath.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

constexpr uint32_t kMap2CloseCommandClose = 105;   // File > Close, Ctrl+W
constexpr uint32_t kMap2CloseWindowCommand = 2000;  // Ctrl+F4
constexpr uint32_t kMap2ClosePaste = 204;           // Edit > Paste, Ctrl+V

class Map2CloseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("map2close");
    fontstk_set_face(PTEXT_TEST_FACE);
    pclip_reset();
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    host_ = (dir_ / "maps.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host_.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "Intro"), 0u);
    const NodeId lesson = piecebld_add(root, NODE_MAP, "Lesson");
    const NodeId part = piecebld_add(lesson, NODE_MAP, "Part");
    ASSERT_NE(piecebld_add(part, NODE_DISPLAY, "Deep"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_MAP, "Other"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host_), 0);
  }
  void TearDown() override {
    pmodal_script_clear();
    maputil_reset();
    cb1_forget();
    shelltest::stop_program();
    pclip_reset();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static NodeId root() { return ndworld_node(1, NODE_ROOT); }
  static WindowId shown(NodeId map) { return wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)); }
  static WindowId open(NodeId map) { return wind_a_open(WND_KIND_MAP, static_cast<int32_t>(map), nullptr); }
  // The maps whose windows are open, by title.
  static std::vector<std::string> open_maps() {
    std::vector<std::string> out;
    for (const char* title : {"Lesson", "Part", "Other"}) {
      if (shown(icon(title))) out.push_back(title);
    }
    return out;
  }
  // The screen's pixels over the window's caption.
  static std::vector<ColorRef> caption_pixels(WindowId window) {
    PRect rect{};
    EXPECT_TRUE(pwin_get_screen_rect(window, &rect));
    const int32_t height = pwin_get_nc_metrics().caption_height;
    std::vector<ColorRef> out;
    for (int32_t y = rect.top; y < rect.top + height + 4; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) out.push_back(pbmp_get_color(pgdi_screen_bitmap(), x, y));
    }
    return out;
  }

  stdfs::path dir_;
  std::string host_;
};

// A map's close (its close box, or Ctrl+F4 while it is the active map)
// closes it and the maps inside it, no other; the piece stays open and
// nothing is asked.
TEST_F(Map2CloseTest, AMapsCloseClosesItAndTheMapsInsideItOnly) {
  const struct {
    const char* closed;
    std::vector<std::string> left;
  } cases[] = {
      {"Part", {"Lesson", "Other"}},
      {"Lesson", {"Other"}},
      {"Other", {"Lesson", "Part"}},
  };
  for (const bool by_key : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.closed) + (by_key ? " by Ctrl+F4" : " by its close box"));
      for (const char* title : {"Lesson", "Part", "Other"}) ASSERT_NE(open(icon(title)), 0u);
      ndworld_set_dirty(1, 1);
      const WindowId window = shown(icon(c.closed));
      const size_t asked = pmodal_question_count();
      if (by_key) {
        map2_activate_window(window);
        pwin_send(window, MSG_CHILDACTIVATE, 0, 0);
        ASSERT_EQ(wnd_get_active(), window);
        pwin_send(main_get_window(), MSG_COMMAND, kMap2CloseWindowCommand, 0);
      } else {
        pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
      }
      EXPECT_EQ(open_maps(), c.left);
      EXPECT_EQ(pmodal_question_count(), asked);
      EXPECT_EQ(open_is_piece_open(), 1);
      EXPECT_NE(shown(root()), 0u);
    }
  }
}

// The top map's close and Close over an inner map both close the piece with
// the save question when it has changes, a title still being typed among
// them: Cancel keeps the piece, its maps and its changes; No closes it all.
TEST_F(Map2CloseTest, ThePiecesCloseAsksWhenItHasChangesAndCancelKeepsEverything) {
  const struct {
    const char* what;
    bool by_command;
    bool typing;
  } cases[] = {
      {"the top map's close", false, false},
      {"Close over an inner map", true, false},
      {"Close while a new title is typed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!open_is_piece_open()) {
      ASSERT_EQ(opentest::open_piece(host_), 0);
    }
    ASSERT_NE(open(icon("Lesson")), 0u);
    const WindowId inner = open(icon("Part"));
    ASSERT_NE(inner, 0u);
    map2_activate_window(inner);
    pwin_send(inner, MSG_CHILDACTIVATE, 0, 0);
    // The author renames an icon in its map.
    ASSERT_EQ(ndworld_is_dirty(1), 0);
    maputil_select_only(icon("Deep"));
    const WindowId edit = maputil_title_edit_window();
    ASSERT_NE(edit, 0u);
    te_set_text(edit, "Deeper");
    te_set_modify(edit, true);
    if (!c.typing) {
      ASSERT_EQ(maputil_end_text_edits(nullptr), 1);
      ASSERT_EQ(ndworld_is_dirty(1), 1);
    }
    const auto close = [&] {
      if (c.by_command) {
        pwin_send(main_get_window(), MSG_COMMAND, kMap2CloseCommandClose, 0);
      } else {
        pwin_send(shown(root()), MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
      }
    };
    size_t asked = pmodal_question_count();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
    close();
    EXPECT_EQ(pmodal_question_count(), asked + 1);
    EXPECT_EQ(open_is_piece_open(), 1);
    EXPECT_EQ(ndworld_is_dirty(1), 1);
    EXPECT_NE(shown(root()), 0u);
    EXPECT_EQ(open_maps(), (std::vector<std::string>{"Lesson", "Part"}));
    EXPECT_NE(icon("Deeper"), 0u);

    asked = pmodal_question_count();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
    close();
    EXPECT_EQ(pmodal_question_count(), asked + 1);
    EXPECT_EQ(open_is_piece_open(), 0);
    EXPECT_EQ(wnd_find_kind(WND_KIND_MAP), 0u);
  }
  // No left the file as it was.
  ASSERT_EQ(opentest::open_piece(host_), 0);
  EXPECT_NE(icon("Deep"), 0u);
  EXPECT_EQ(icon("Deeper"), 0u);
}

// Ctrl+V shows the pasted icons at once: the map is to be drawn again from
// the pasted icon down, and a second paste does the same.
TEST_F(Map2CloseTest, APasteRedrawsTheMapAtOnce) {
  const WindowId top = shown(root());
  ASSERT_NE(top, 0u);
  pwin_activate(top);
  maputil_clear_selection_sets();
  ASSERT_TRUE(maputil_set_selected(icon("Intro"), true));
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  for (int32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    maputil_clear_selection_sets();
    // After the last icon of the top map.
    mark_set(MARK_PASTE, static_cast<uint16_t>(NODE_ROOT), node_count_list(root(), 2) + 1, 2);
    ppaint_update_window(top);
    ppaint_validate_rect(top, nullptr);
    ASSERT_FALSE(ppaint_get_update_rect(top, nullptr));
    pwin_send(main_get_window(), MSG_COMMAND, kMap2ClosePaste, 0);
    ASSERT_EQ(node_count_list(root(), 2), 3 + round);
    const NodeId pasted = node_get_last_child(root());
    PRect update{};
    ASSERT_TRUE(ppaint_get_update_rect(top, &update)) << "the map is not drawn again";
    const int32_t y = map2_get_icon_y(pasted);
    EXPECT_GT(y, 0);
    EXPECT_LE(update.top, y);
    EXPECT_GE(update.bottom, y);
  }
  // The piece keeps both copies through a save and a reopen.
  ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
  close_piece_now();
  ASSERT_EQ(opentest::open_piece(host_), 0);
  EXPECT_EQ(node_count_list(root(), 2), 5);
}

// After Save As the top map's caption on the screen shows the new name,
// and again after a second Save As.
TEST_F(Map2CloseTest, SaveAsShowsTheNewNameInTheTopMapsCaption) {
  const WindowId top = shown(root());
  ASSERT_NE(top, 0u);
  pwin_activate(top);
  ppaint_update_window(top);
  for (const char* name : {"renamed.kv3", "again.kv3"}) {
    SCOPED_TRACE(name);
    const std::vector<ColorRef> before = caption_pixels(top);
    pmodal_script_answer(2000, 1);
    pmodal_script_value(2000, 1152, ppath_from_host((dir_ / name).string()).c_str());
    ASSERT_EQ(save_save_as(1, open_current_piece()->spec, 0, 0), 1);
    EXPECT_EQ(pwin_get_text(top), name);
    const std::vector<ColorRef> shown_now = caption_pixels(top);
    EXPECT_TRUE(shown_now != before) << "the caption kept the old name";
    // Drawn afresh, the caption looks as it already does.
    pwin_send(top, MSG_NCPAINT, 1, 0);
    EXPECT_TRUE(caption_pixels(top) == shown_now) << "the caption shows something else than its title";
  }
}

}  // namespace
