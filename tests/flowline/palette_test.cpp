// The icon palette: its items and colour cells, its windows on large and
// small screens, the flag covers, and the drops it decides: a new icon
// between two map icons, a map icon refused in its own map, an Interaction
// with responses kept in place, the framework model missing, library icons
// relinking or copied into a map; with golden pictures of the palette and
// of a library window in two-line rows; every drop undone in one step (the
// framework model pasted from the program's folder, copies into a library
// and moves between libraries too), and a library saved under a name and
// opened again.
#include "flowline/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "core/fspglue.h"
#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/version.h"
#include "desk/te.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "engine/exanswer.h"
#include "flowline/cb1.h"
#include "flowline/clcmd.h"
#include "flowline/clwnd.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "graphics/fontstk.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclip.h"
#include "platform/pfolders.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "resources/menucmd.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

namespace stdfs = std::filesystem;

class PaletteTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("palette");
    fontstk_set_face(PTEXT_TEST_FACE);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    host_ = (dir_ / "palette.kv3").string();
    const std::string& host = host_;
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, "Intro"), 0u);
    const NodeId quiz = piecebld_add(root, NODE_INTERACTION, "Quiz");
    ASSERT_NE(piecebld_attach(quiz, NODE_MAP, "Typed", EXANSWER_TEXT_ENTRY), 0u);
    const NodeId group = piecebld_add(root, NODE_MAP, "Group");
    ASSERT_NE(piecebld_add(group, NODE_ERASE, "Inner"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_WAIT, "Pause"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    map_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
    ASSERT_NE(map_, 0u);
    map2_activate_window(map_);
    ASSERT_NE(palette_window(0), 0u);
  }
  void TearDown() override {
    pmodal_script_clear();
    palette_end_drag();
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }
  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static PPoint glyph(NodeId icon) { return {map2_get_icon_x(icon), map2_get_icon_y(icon) + 2}; }
  static PPoint screen(WindowId window, PPoint point) { return pwin_client_to_screen(window, point); }
  static std::vector<std::string> flowline() {
    std::vector<std::string> out;
    for (NodeId n = node_get_first_child(ndworld_node(1, NODE_ROOT)); n; n = node_get_next(n)) {
      char title[64] = {};
      node_get_title(n, title, sizeof title);
      out.push_back(title);
    }
    return out;
  }
  stdfs::path dir_;
  std::string host_;
  WindowId map_ = 0;
};

TEST_F(PaletteTest, ItemsCellsAndCursorsAsTables) {
  const int32_t bottoms[] = {24, 48, 71, 95, 113, 138, 162, 186, 205, 228, 252, 274, 297, 323, 350};
  int32_t top = 0;
  for (int32_t item = 0; item < PALETTE_ITEM_COUNT; ++item) {
    const PRect r = palette_item_rect(item);
    EXPECT_EQ(r.top, top) << item;
    EXPECT_EQ(r.bottom, bottoms[item]) << item;
    EXPECT_EQ(r.right - r.left, PALETTE_WIDTH) << item;
    EXPECT_EQ(palette_item_at({14, (r.top + r.bottom) / 2}), item) << item;
    top = bottoms[item];
  }
  EXPECT_EQ(palette_item_rect(8).top, 186);
  EXPECT_EQ(palette_item_rect(8).bottom, 205);
  for (int32_t n = 0; n < PALETTE_COLOUR_COUNT; ++n) {
    const PRect r = palette_colour_rect(n);
    EXPECT_EQ(r.left, 3 + (n % 2) * 11) << n;
    EXPECT_EQ(r.top, 352 + (n / 2) * 11) << n;
    EXPECT_EQ(palette_colour_at({r.left + 5, r.top + 5}), n) << n;
  }
  for (int32_t item : {0, 8, 12}) {
    palette_begin_drag(item, palette_window(0), 0);
    EXPECT_EQ(palette_drag_cursor(), item + 1) << item;
    EXPECT_EQ(pwin_get_capture(), palette_window(0)) << item;
    palette_drop(screen(palette_window(0), {5, 5}), false);
    EXPECT_EQ(palette_drag_item(), PALETTE_ITEM_NONE);
  }
  PRect client{};
  pwin_get_client_rect(palette_window(0), &client);
  EXPECT_EQ(client.right, 29);
  EXPECT_EQ(client.bottom, 389);
  EXPECT_EQ(palette_window(1), 0u);
}

TEST_F(PaletteTest, ASmallScreenGetsASecondWindowBelowTheFirst) {
  palette_free();
  const PPoint size{640, 350};
  pwin_set_screen_size(&size);
  ASSERT_TRUE(palette_create());
  ASSERT_NE(palette_window(1), 0u);
  PRect first{};
  PRect second{};
  PRect client{};
  pwin_get_rect(palette_window(0), &first);
  pwin_get_rect(palette_window(1), &second);
  pwin_get_client_rect(palette_window(1), &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 22);
  EXPECT_EQ(second.left, first.left);
  EXPECT_EQ(second.top, first.bottom + 8);
  palette_begin_drag(PALETTE_ITEM_STOP_FLAG, palette_window(1), 0);
  EXPECT_EQ(pwin_get_capture(), palette_window(1));
  palette_drop(screen(palette_window(1), {5, 5}), false);
  palette_free();
  pwin_set_screen_size(nullptr);
}

TEST_F(PaletteTest, TheStartFlagsItemIsCoveredWhileItIsOut) {
  EXPECT_FALSE(palette_item_covered(PALETTE_ITEM_START_FLAG));
  palette_begin_drag(PALETTE_ITEM_START_FLAG, palette_window(0), 0);
  EXPECT_TRUE(palette_item_covered(PALETTE_ITEM_START_FLAG));
  EXPECT_FALSE(palette_item_covered(PALETTE_ITEM_STOP_FLAG));
  pwin_pump();
  PRect rect{};
  pwin_get_screen_rect(palette_window(0), &rect);
  const GdiId picture = shellwin::capture_area(rect);
  goldentest::compare_or_rewrite(picture, "palette_start_flag_out.png");
  pgdi_delete_object(picture);
  // Dropped on the palette itself, outside any map: back in the palette.
  palette_drop(screen(palette_window(0), {5, 5}), false);
  EXPECT_FALSE(palette_item_covered(PALETTE_ITEM_START_FLAG));
  EXPECT_FALSE(mark_is_set(MARK_START_FLAG));
}

TEST_F(PaletteTest, DropsOnAMapAsTheDraggedThingAsks) {
  // A Calc between Intro and Quiz, with its title editor open.
  const PPoint a = glyph(icon("Intro"));
  const PPoint b = glyph(icon("Quiz"));
  palette_begin_drag(8, palette_window(0), 0);
  palette_drop(screen(map_, {a.x, (a.y + b.y) / 2 + 4}), false);
  const std::vector<std::string> after_calc = flowline();
  ASSERT_EQ(after_calc.size(), 5u);
  EXPECT_EQ(after_calc[0], "Intro");
  EXPECT_EQ(after_calc[2], "Quiz");
  const NodeId calc = node_nth_child(2, ndworld_node(1, NODE_ROOT));
  EXPECT_EQ(node_get_type(calc), NODE_CALC);
  EXPECT_EQ(maputil_title_edit_icon(), calc);
  // An Interaction with responses stays where it is.
  const NodeId quiz = icon("Quiz");
  palette_begin_drag(palette_item_for_type(NODE_INTERACTION), map_, quiz);
  palette_drop(screen(map_, glyph(icon("Pause"))), false);
  EXPECT_EQ(flowline(), after_calc);
  // A Map icon dropped into its own window: alert 89, nothing moves.
  const NodeId group = icon("Group");
  const WindowId inner = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(group), nullptr);
  ASSERT_NE(inner, 0u);
  pwin_pump();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  palette_begin_drag(palette_item_for_type(NODE_MAP), map_, group);
  palette_drop(screen(inner, {30, 60}), false);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Icon \"Group\" cannot move into map icon \"Group\" because it cannot be moved into itself.  Operation "
            "canceled.");
  EXPECT_EQ(flowline(), after_calc);
  EXPECT_EQ(node_count_children(group), 1);
  map2_close_window(inner);
  // The framework model is missing: alert 20 once per run, and a plain
  // Framework icon each time.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  for (int n = 0; n < 2; ++n) {
    palette_begin_drag(PALETTE_ITEM_FRAMEWORK, palette_window(0), 0);
    palette_drop(screen(map_, glyph(icon("Pause"))), false);
  }
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_NE(alerttest::last_alert_text().find("framewrk.mod"), std::string::npos);
  int frameworks = 0;
  for (NodeId n = node_get_first_child(ndworld_node(1, NODE_ROOT)); n; n = node_get_next(n)) {
    frameworks += node_get_type(n) == NODE_FRAMEWORK ? 1 : 0;
  }
  EXPECT_EQ(frameworks, 2) << testing::PrintToString(flowline());
}

TEST_F(PaletteTest, ALibraryIconRelinksALinkedMapIconOrIsCopiedWithCtrl) {
  const int32_t library = clib_new_library();
  ASSERT_NE(library, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  const NodeId intro = icon("Intro");
  ASSERT_EQ(clcmd_add_to_library(LibraryDrag{map_, window, intro, 0, 0, 0, 0, CLWND_DRAG_MOVE}), 1);
  const NodeId first = clib_get_library_icon(intro);
  ASSERT_NE(first, 0u);
  const NodeId second = clcmd_new_library_icon(window, NODE_DISPLAY);
  ASSERT_NE(second, 0u);
  clwnd_end_text_edit(nullptr);
  pwin_pump();
  // Over the linked Display icon: it is the candidate, and selected.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link");
  palette_begin_drag(0, window, second);
  palette_track_drag(screen(map_, glyph(intro)), false, false);
  EXPECT_EQ(palette_link_candidate(), intro);
  EXPECT_TRUE(maputil_is_icon_selected(intro));
  palette_drop(screen(map_, glyph(intro)), false);
  EXPECT_EQ(clib_get_library_icon(intro), second);
  // With Ctrl: an unlinked copy at the point instead.
  const size_t before = flowline().size();
  palette_begin_drag(0, window, first);
  palette_track_drag(screen(map_, glyph(intro)), false, true);
  palette_drop(screen(map_, glyph(icon("Pause"))), true);
  EXPECT_EQ(flowline().size(), before + 1);
  EXPECT_EQ(clib_get_library_icon(intro), second);
  int unlinked = 0;
  for (NodeId n = node_get_first_child(ndworld_node(1, NODE_ROOT)); n; n = node_get_next(n)) {
    unlinked += node_get_type(n) == NODE_DISPLAY && ndlib_get_link(n) == 0 ? 1 : 0;
  }
  EXPECT_EQ(unlinked, 1);
}

TEST_F(PaletteTest, EveryDropIsUndoneInOneStep) {
  const std::vector<std::string> start = flowline();
  int32_t keep = 0;
  // A new Calc icon from the palette.
  const PPoint a = glyph(icon("Intro"));
  const PPoint b = glyph(icon("Quiz"));
  palette_begin_drag(8, palette_window(0), 0);
  palette_drop(screen(map_, {a.x, (a.y + b.y) / 2 + 4}), false);
  ASSERT_EQ(flowline().size(), start.size() + 1);
  maputil_end_text_edits(&keep);
  cmd_undo_operation();
  EXPECT_EQ(flowline(), start);
  // A map icon moved between two others.
  palette_begin_drag(palette_item_for_type(NODE_WAIT), map_, icon("Pause"));
  palette_drop(screen(map_, {a.x, (a.y + b.y) / 2 + 4}), false);
  EXPECT_EQ(flowline(), (std::vector<std::string>{"Intro", "Pause", "Quiz", "Group"}));
  maputil_end_text_edits(&keep);
  cmd_undo_operation();
  EXPECT_EQ(flowline(), start);
  // A library icon placed linked, then as an unlinked copy with Ctrl.
  const int32_t library = clib_new_library();
  ASSERT_NE(library, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  const NodeId intro = icon("Intro");
  ASSERT_EQ(clcmd_add_to_library(LibraryDrag{map_, window, intro, 0, 0, 0, 0, CLWND_DRAG_MOVE}), 1);
  const NodeId first = clib_get_library_icon(intro);
  ASSERT_NE(first, 0u);
  for (const bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl ? "copy" : "linked");
    palette_begin_drag(0, window, first);
    palette_drop(screen(map_, glyph(icon("Pause"))), ctrl);
    ASSERT_EQ(flowline().size(), start.size() + 1);
    maputil_end_text_edits(&keep);
    cmd_undo_operation();
    EXPECT_EQ(flowline(), start);
  }
  // A relink: Undo links the icon back, and is not undone in turn.
  const NodeId second = clcmd_new_library_icon(window, NODE_DISPLAY);
  ASSERT_NE(second, 0u);
  clwnd_end_text_edit(nullptr);
  pwin_pump();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link");
  palette_begin_drag(0, window, second);
  palette_track_drag(screen(map_, glyph(intro)), false, false);
  palette_drop(screen(map_, glyph(intro)), false);
  ASSERT_EQ(clib_get_library_icon(intro), second);
  cmd_undo_operation();
  EXPECT_EQ(clib_get_library_icon(intro), first);
  cmd_undo_operation();
  EXPECT_EQ(clib_get_library_icon(intro), first);
  // The map icon dropped on a library icon of its type relinks it the other
  // way round; Undo links it back.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link");
  palette_begin_drag(0, map_, intro);
  const PPoint row = screen(window, clwnd_get_icon_point(window, second));
  palette_track_drag(row, false, false);
  palette_drop(row, false);
  ASSERT_EQ(clib_get_library_icon(intro), second);
  cmd_undo_operation();
  EXPECT_EQ(clib_get_library_icon(intro), first);
  // A map icon dropped on the library is added to it, linked; Undo gives it
  // its content back.
  palette_begin_drag(8, palette_window(0), 0);
  palette_drop(screen(map_, glyph(icon("Pause"))), false);
  maputil_end_text_edits(&keep);
  const NodeId calc = node_nth_child(4, ndworld_node(1, NODE_ROOT));
  ASSERT_EQ(node_get_type(calc), NODE_CALC);
  const int32_t rows = static_cast<int32_t>(clwnd_row_icons(window).size());
  PRect list{};
  pwin_get_screen_rect(clwnd_get_list(window), &list);
  palette_begin_drag(8, map_, calc);
  palette_drop({list.left + 60, list.top + 10}, false);
  ASSERT_NE(clib_get_library_icon(calc), 0u);
  EXPECT_EQ(static_cast<int32_t>(clwnd_row_icons(window).size()), rows + 1);
  cmd_undo_operation();
  EXPECT_EQ(ndlib_get_link(calc), 0);
  EXPECT_EQ(static_cast<int32_t>(clwnd_row_icons(window).size()), rows);
  // The library window shows the linked icon of a map icon.
  maputil_clear_file_selection(cllibs_get_library_world(library));
  clwnd_show_linked_library_icon(intro, 0);
  EXPECT_TRUE(maputil_is_icon_selected(first));
  EXPECT_EQ(maputil_get_library_selection_file(), cllibs_get_library_world(library));
}

TEST_F(PaletteTest, TheFrameworkModelIsPastedAndUndoneInOneStep) {
  const std::vector<std::string> start = flowline();
  // The model file holds the clipboard's form of a copy of Pause.
  maputil_clear_file_selection(1);
  maputil_set_selected(icon("Pause"), true);
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  ASSERT_TRUE(pclip_open(0));
  const uint32_t data = pclip_get_data(cb1_format());
  std::string bytes(pmem_size(data), '\0');
  std::memcpy(bytes.data(), pmem_lock(data), bytes.size());
  pmem_unlock(data);
  pclip_close();
  cb1_forget();
  pclip_reset();
  maputil_clear_file_selection(1);
  // A model file is stamped as one.
  FileStamp stamp{};
  rmfmt_read_stamp(reinterpret_cast<const uint8_t*>(bytes.data()), &stamp);
  stamp.kind = VERSION_KIND_MODEL;
  stamp.kind_complement = ~stamp.kind;
  rmfmt_write_stamp(stamp, reinterpret_cast<uint8_t*>(bytes.data()));
  const stdfs::path model = stdfs::path(pfolders_program_dir()) / "framewrk.mod";
  std::ofstream(model, std::ios::binary) << bytes;
  struct Removed {
    stdfs::path file;
    ~Removed() { stdfs::remove(file); }
  } removed{model};
  const PPoint a = glyph(icon("Intro"));
  const PPoint b = glyph(icon("Quiz"));
  const size_t alerts = pmodal_question_count();
  palette_begin_drag(PALETTE_ITEM_FRAMEWORK, palette_window(0), 0);
  palette_drop(screen(map_, {a.x, (a.y + b.y) / 2 + 4}), false);
  EXPECT_EQ(pmodal_question_count(), alerts) << "no alert with the model there";
  EXPECT_EQ(flowline(), (std::vector<std::string>{"Intro", "Pause", "Quiz", "Group", "Pause"}));
  EXPECT_EQ(node_get_type(node_nth_child(2, ndworld_node(1, NODE_ROOT))), NODE_WAIT);
  EXPECT_EQ(cmd_undo_kind(), EDIT_PASTE_MODEL_FILE);
  cmd_undo_operation();
  EXPECT_EQ(flowline(), start);
  // Undone in turn, the model's icons come back.
  cmd_undo_operation();
  EXPECT_EQ(flowline().size(), start.size() + 1);
}

TEST_F(PaletteTest, LibraryCopiesAndMovesAreUndoneInOneStep) {
  const std::vector<std::string> start = flowline();
  const int32_t library = clib_new_library();
  const int32_t other = clib_new_library();
  ASSERT_NE(library, 0);
  ASSERT_NE(other, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  const WindowId other_window = clwnd_open_library_window(other, 0);
  ASSERT_NE(window, 0u);
  ASSERT_NE(other_window, 0u);
  const auto rows = [](WindowId w) { return clwnd_row_icons(w).size(); };
  // The target is brought to the front first: the cascaded windows overlap.
  const auto drop_on = [](WindowId w, bool ctrl) {
    pwin_bring_to_front(w);
    PRect list{};
    pwin_get_screen_rect(clwnd_get_list(w), &list);
    palette_drop({list.left + 60, list.top + 10}, ctrl);
  };
  // A map icon copied into the library with Ctrl, unlinked; Undo clears the
  // copy and leaves the piece's selected icon alone.
  const NodeId intro = icon("Intro");
  maputil_set_selected(intro, true);
  palette_begin_drag(palette_item_for_type(NODE_DISPLAY), map_, intro);
  drop_on(window, true);
  ASSERT_EQ(rows(window), 1u);
  EXPECT_EQ(ndlib_get_link(intro), 0);
  EXPECT_EQ(cmd_undo_kind(), EDIT_LIBRARY_20);
  cmd_undo_operation();
  EXPECT_EQ(rows(window), 0u);
  EXPECT_EQ(flowline(), start);
  // A library icon copied into the other library with Ctrl.
  const NodeId first = clcmd_new_library_icon(window, NODE_DISPLAY);
  ASSERT_NE(first, 0u);
  clwnd_end_text_edit(nullptr);
  palette_begin_drag(0, window, first);
  drop_on(other_window, true);
  EXPECT_EQ(rows(window), 1u);
  ASSERT_EQ(rows(other_window), 1u);
  EXPECT_EQ(cmd_undo_kind(), EDIT_LIBRARY_22);
  cmd_undo_operation();
  EXPECT_EQ(rows(window), 1u);
  EXPECT_EQ(rows(other_window), 0u);
  // Moved to the other library: Undo moves it back, and again forward.
  palette_begin_drag(0, window, first);
  drop_on(other_window, false);
  EXPECT_EQ(rows(window), 0u);
  ASSERT_EQ(rows(other_window), 1u);
  EXPECT_EQ(cmd_undo_kind(), EDIT_LINK_RENAME);
  cmd_undo_operation();
  EXPECT_EQ(rows(window), 1u);
  EXPECT_EQ(rows(other_window), 0u);
  cmd_undo_operation();
  EXPECT_EQ(rows(window), 0u);
  EXPECT_EQ(rows(other_window), 1u);
}

TEST_F(PaletteTest, ALibraryIsSavedAsANamedFileAndOpenedAgain) {
  const int32_t library = clib_new_library();
  ASSERT_NE(library, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  const NodeId made = clcmd_new_library_icon(window, NODE_CALC);
  ASSERT_NE(made, 0u);
  clwnd_end_text_edit(nullptr);
  node_set_title(made, "Kept");
  // A colour cell colours the selection of the library window in front; the
  // click leaves the palette behind the authoring windows.
  pwin_send(window, MSG_MOUSEACTIVATE, 0, 0);
  pwin_send(window, MSG_CHILDACTIVATE, 0, 0);
  ASSERT_EQ(wnd_get_active(), window);
  maputil_set_selected(made, true);
  const PRect cell = palette_colour_rect(2);
  EXPECT_EQ(pwin_send(palette_window(0), MSG_MOUSEACTIVATE, 0, 0), WND_MA_NOACTIVATE);
  pwin_send(palette_window(0), MSG_LBUTTONDOWN, 0, (cell.top + 2) << 16 | (cell.left + 2));
  pwin_send(palette_window(0), MSG_LBUTTONUP, 0, (cell.top + 2) << 16 | (cell.left + 2));
  EXPECT_EQ(node_get_attr(made, NODE_ATTR_COLOUR), 2);
  EXPECT_EQ(wnd_get_active(), window);
  const std::string name = (dir_ / "shapes.kl3").string();
  // Save of an untitled library asks for a name.
  pmodal_script_answer(2000, 1);
  pmodal_script_value(2000, 1152, ppath_from_host(name).c_str());
  EXPECT_EQ(clwnd_save_library(window), 1);
  EXPECT_TRUE(stdfs::exists(name));
  SpecRoot* spec = clwnd_get_library_spec(window);
  ASSERT_NE(spec, nullptr);
  char file[64] = {};
  fspglue_get_file_name(spec, file, sizeof file);
  fspglue_free_spec(spec);
  EXPECT_EQ(std::string(file), "shapes.kl3");
  EXPECT_NE(pwin_get_text(window).find("shapes"), std::string::npos) << pwin_get_text(window);
  ASSERT_EQ(clwnd_close_library(window), 1);
  EXPECT_EQ(cllibs_get_library_world(library), 0);
  // Open Library picks it again, with its window and its icon.
  pmodal_script_answer(2000, 1);
  pmodal_script_value(2000, 1152, ppath_from_host(name).c_str());
  const int32_t opened = clwnd_open_library_command();
  ASSERT_NE(opened, 0);
  const LibraryRecord* record = cllibs_get_library(opened);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->window, 0u);
  const std::vector<NodeId> rows = clwnd_row_icons(record->window);
  ASSERT_EQ(rows.size(), 1u);
  char kept[16] = {};
  node_get_title(rows[0], kept, sizeof kept);
  EXPECT_EQ(std::string(kept), "Kept");
  // The glyph point of a row finds its icon again.
  EXPECT_EQ(clwnd_icon_at_point(record->window, clwnd_get_icon_point(record->window, rows[0])), rows[0]);
}

TEST_F(PaletteTest, ADroppedCalcTitledWithTabIsSavedInPlace) {
  const PPoint a = glyph(icon("Intro"));
  const PPoint b = glyph(icon("Quiz"));
  palette_begin_drag(8, palette_window(0), 0);
  palette_drop(screen(map_, {a.x, (a.y + b.y) / 2 + 4}), false);
  const WindowId edit = pwin_get_focus();
  ASSERT_NE(edit, 0u);
  ASSERT_NE(maputil_title_edit_icon(), 0u);
  te_set_text(edit, "Score");
  te_set_modify(edit, true);
  pwin_send(map_, MSG_CHAR, VK_TAB, 0);
  EXPECT_EQ(cmd_do_command(CMD_SAVE), 1);
  ASSERT_EQ(close_current_piece(0), 1);
  ASSERT_EQ(opentest::open_piece(host_), 0);
  EXPECT_EQ(flowline(), (std::vector<std::string>{"Intro", "Score", "Quiz", "Group", "Pause"}));
  EXPECT_EQ(node_get_type(icon("Score")), NODE_CALC);
}

TEST_F(PaletteTest, ALibraryWindowInTwoLineRows) {
  const int32_t library = clib_new_library();
  ASSERT_NE(library, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  for (const char* title : {"Welcome", "Question", "Answer"}) {
    const NodeId made = clcmd_new_library_icon(window, NODE_DISPLAY);
    ASSERT_NE(made, 0u);
    clwnd_end_text_edit(nullptr);
    node_set_title(made, title);
    node_set_comment(made, "A note");
    node_set_change_stamp(made, 0);  // no date: the picture is the same every day
  }
  maputil_clear_file_selection(cllibs_get_library_world(library));
  clwnd_refill(window);
  pwin_set_pos(window, 40, 40, 420, 200);
  pwin_pump();
  PRect rect{};
  pwin_get_screen_rect(window, &rect);
  const GdiId picture = shellwin::capture_area(rect);
  goldentest::compare_or_rewrite(picture, "library_window_two_line_rows.png");
  pgdi_delete_object(picture);
}

}  // namespace
