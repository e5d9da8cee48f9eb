// Library windows: the count band, the rows' order by every key with its
// ties, the row layouts and hit parts, moving the text editor with Tab,
// link names refused or asked about, placement and cascading (with stored
// values from a file that cannot be used), and the access change.
#include "flowline/clwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "core/ndlib.h"
#include "core/nodeattr.h"
#include "core/rmhnd.h"
#include "desk/te.h"
#include "desk/wnd.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/libfiles.h"
#include "model/libtest_util.h"
#include "model/node.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "shell/cmd.h"

namespace {

// Opens of library files fail for writing (or for both accesses) while
// set, as a write-protected or vanished file would.
enum class ClwndOpenFault { kNone, kWritable, kAll };
ClwndOpenFault g_clwnd_open_fault = ClwndOpenFault::kNone;
LibraryFileService g_clwnd_real_files{};

ErrorCode clwnd_test_open(FileSpecList* locations, int32_t writable, int32_t how, const char* name, int32_t* world,
                          SpecRoot** spec) {
  if (g_clwnd_open_fault == ClwndOpenFault::kAll || (writable && g_clwnd_open_fault == ClwndOpenFault::kWritable)) {
    return 5;
  }
  return g_clwnd_real_files.open_open_library_world(locations, writable, how, name, world, spec);
}

class ClwndTest : public libtest::LibraryWorldTest {
 protected:
  void SetUp() override {
    LibraryWorldTest::SetUp();
    pctl_register_classes();
    ASSERT_TRUE(clwnd_register_class());
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    g_clwnd_real_files = libfiles();
    LibraryFileService files = g_clwnd_real_files;
    files.open_open_library_world = clwnd_test_open;
    libfiles_install(files);
  }
  void TearDown() override {
    g_clwnd_open_fault = ClwndOpenFault::kNone;
    libfiles_install(g_clwnd_real_files);
    pmodal_script_clear();
    clwnd_reset();
    clib_close_all_libraries();
    LibraryWorldTest::TearDown();
  }
  // A library file (built in world slot file_world) holding icons of the
  // given types and titles, opened as a library; its number.
  int32_t library_with(int32_t file_world, const char* name, const std::vector<std::pair<int32_t, const char*>>& icons,
                       const std::vector<const char*>& links = {}) {
    EXPECT_EQ(create(file_world, name, VERSION_KIND_LIBRARY), 0);
    for (size_t i = 0; i < icons.size(); ++i) {
      const NodeId icon = make(file_world, icons[i].first, icons[i].second, NODE_LIBRARY_ROOT);
      if (i < links.size() && links[i][0]) {
        EXPECT_EQ(ndlib_set_link_name(icon, links[i]), 1);
      }
    }
    EXPECT_EQ(save_and_close(file_world), 0);
    const int32_t library = open_library(name);
    EXPECT_NE(library, 0);
    return library;
  }
  static std::vector<std::string> titles(WindowId window) {
    std::vector<std::string> out;
    for (NodeId icon : clwnd_row_icons(window)) {
      char title[64] = {};
      node_get_title(icon, title, sizeof title);
      out.push_back(title);
    }
    return out;
  }
  static NodeId row(WindowId window, size_t n) { return clwnd_row_icons(window).at(n); }
  // Types into the open editor as the author would.
  static void type(const char* text) {
    const WindowId edit = pwin_get_focus();
    ASSERT_NE(edit, 0u);
    te_set_text(edit, text);
    te_set_modify(edit, true);
  }
  static std::vector<std::string> alert_buttons() {
    std::vector<std::string> out;
    const PModalQuestion* q = pmodal_last_question();
    if (!q) return out;
    for (const PModalControl& c : q->controls) {
      if (c.id >= 1 && c.id <= 3 && c.visible) out.push_back(c.text);
    }
    return out;
  }
};

TEST_F(ClwndTest, TheCountBandCountsTheLibrarysIcons) {
  EXPECT_EQ(clwnd_count_text(0), "0 items");
  const struct {
    const char* file;
    std::vector<std::pair<int32_t, const char*>> icons;
    const char* band;
  } cases[] = {{"none.kvl", {}, "0 items"},
               {"one.kvl", {{NODE_DISPLAY, "A"}}, "1 item"},
               {"three.kvl", {{NODE_DISPLAY, "A"}, {NODE_CALC, "B"}, {NODE_SOUND, "C"}}, "3 items"}};
  int32_t slot = 9;
  for (const auto& c : cases) {
    const int32_t library = library_with(slot++, c.file, c.icons);
    const WindowId window = clwnd_open_library_window(library, 0);
    ASSERT_NE(window, 0u) << c.file;
    EXPECT_EQ(clwnd_count_text(cllibs_get_library(library)->icons), c.band) << c.file;
    EXPECT_EQ(clwnd_row_icons(window).size(), c.icons.size()) << c.file;
    EXPECT_EQ(wnd_get_kind(window), WND_KIND_LIBRARY);
    // Activated, it takes the library selection from the piece's.
    const NodeId piece_icon = make(1, NODE_DISPLAY, c.file);
    maputil_set_selected(piece_icon, true);
    pwin_send(window, WND_MSG_ACTIVE, 1, 0);
    EXPECT_FALSE(maputil_is_icon_selected(piece_icon)) << c.file;
    EXPECT_EQ(maputil_get_library_selection_file(), cllibs_get_library_world(library)) << c.file;
  }
}

TEST_F(ClwndTest, RowsSortByEveryKeyWithTheirTies) {
  const int32_t library =
      library_with(9, "sort.kvl",
                   {{NODE_DISPLAY, "b"}, {NODE_DISPLAY, "A"}, {NODE_DISPLAY, "a"}, {NODE_CALC, "same"},
                    {NODE_DISPLAY, "same"}, {NODE_DISPLAY, "same"}},
                   {"", "", "", "zz", "mm", "kk"});
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  const int32_t world = cllibs_get_library_world(library);
  const auto icon = [&](int index) { return ndworld_node(world, static_cast<uint32_t>(7 + index)); };
  for (int i = 0; i < 6; ++i) node_set_change_stamp(icon(i), 0);
  LibraryRecord* record = cllibs_get_library(library);
  // No stamps: by date ascending the titles decide, case-insensitively,
  // then the type and the link name, then the index.
  record->placement[4] = static_cast<int16_t>(CLWND_KEY_DATE);
  clwnd_sort(window);
  EXPECT_EQ(titles(window), (std::vector<std::string>{"A", "a", "b", "same", "same", "same"}));

  const struct {
    int a;
    int b;
    uint32_t key;
    int sign;
  } ties[] = {
      {3, 4, CLWND_KEY_TITLE, 1},        // same title: Calc after Display
      {3, 4, CLWND_KEY_ICON, 1},         // the type is the key
      {4, 5, CLWND_KEY_TITLE, 1},        // same title and type: link "mm" after "kk"
      {4, 5, CLWND_KEY_ICON, 1},         // key 2 still breaks ties by link name
      {4, 5, CLWND_KEY_LINK_NAME, 1},    // the link name is the key
      {1, 2, CLWND_KEY_LINK_NAME, -1},   // no link names: "A" and "a" tie, index decides
      {1, 2, CLWND_KEY_DATE | CLWND_KEY_DESCENDING, 1},
      {0, 1, CLWND_KEY_LIST_ORDER, -1},  // the list order alone: "b" first
      {0, 1, CLWND_KEY_LIST_ORDER | CLWND_KEY_DESCENDING, 1},
      {2, 2, CLWND_KEY_TITLE, 0},
  };
  for (const auto& t : ties) {
    const int32_t got = clwnd_compare_rows(icon(t.a), icon(t.b), t.key);
    EXPECT_EQ((got > 0) - (got < 0), t.sign) << t.a << " " << t.b << " key " << t.key;
  }
  // A stamped icon sorts after the unstamped ones, before them descending.
  node_set_change_stamp(icon(0), 3000000000u);
  clwnd_sort(window);
  EXPECT_EQ(titles(window).back(), "b");
  record->flags |= CLWND_DESCENDING;
  clwnd_sort(window);
  EXPECT_EQ(titles(window).front(), "b");
}

TEST_F(ClwndTest, AHeaderKeepsTheDirectionAndButton10FlipsIt) {
  const int32_t library = library_with(9, "dir.kvl", {{NODE_DISPLAY, "b"}, {NODE_CALC, "c"}, {NODE_SOUND, "a"}});
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(titles(window), (std::vector<std::string>{"a", "b", "c"}));  // by title at first
  clwnd_on_command(window, CLWND_DIRECTION_BUTTON);
  EXPECT_EQ(titles(window), (std::vector<std::string>{"c", "b", "a"}));
  clwnd_on_command(window, static_cast<int32_t>(CLWND_KEY_ICON));  // Display 1, Calc, Sound: descending kept
  EXPECT_TRUE(cllibs_get_library(library)->flags & CLWND_DESCENDING);
  EXPECT_EQ(cllibs_get_library(library)->placement[4], static_cast<int16_t>(CLWND_KEY_ICON));
  const std::vector<std::string> descending = titles(window);
  clwnd_on_command(window, CLWND_DIRECTION_BUTTON);
  const std::vector<std::string> ascending = titles(window);
  EXPECT_EQ(std::vector<std::string>(descending.rbegin(), descending.rend()), ascending);
  // Reopened, the window sorts as it was left.
  clwnd_close_window(window);
  const WindowId again = clwnd_open_library_window(library, 0);
  EXPECT_EQ(titles(again), ascending);
}

TEST_F(ClwndTest, RowLayoutsAndHitPartsAsTables) {
  const struct {
    int32_t h;
    bool one_line;
    int32_t height;
  } layouts[] = {{13, true, 29}, {30, true, 34}, {13, false, 34}, {16, false, 40}};
  for (const auto& l : layouts) {
    EXPECT_EQ(clwnd_row_layout(l.h, l.one_line).height, l.height) << l.h << " " << l.one_line;
  }
  const int32_t h = fontstk_height(1);
  const ClwndRowLayout two = clwnd_row_layout(h, false);
  const struct {
    int32_t x;
    int32_t y;
    bool one_line;
    int32_t part;
  } hits[] = {{10, 5, true, CLWND_PART_LINK},         {30, 5, true, CLWND_PART_GLYPH},
              {100, 5, true, CLWND_PART_TITLE},       {190, 5, true, CLWND_PART_DATE},
              {260, 5, true, CLWND_PART_LINK_NAME},   {400, 5, true, CLWND_PART_NONE},
              {100, two.note_top, false, CLWND_PART_NOTE}, {100, 5, false, CLWND_PART_TITLE}};
  for (const auto& t : hits) {
    EXPECT_EQ(clwnd_hit_test(t.x, t.y, t.one_line), t.part) << t.x << "," << t.y;
  }
}

TEST_F(ClwndTest, TabInTwoLineRowsGoesFromTitleToNoteToTheNextTitle) {
  const int32_t library = library_with(9, "tab.kvl", {{NODE_DISPLAY, "a"}, {NODE_DISPLAY, "b"}});
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  const NodeId first = row(window, 0);
  const NodeId last = row(window, 1);
  const struct {
    bool shift;
    NodeId icon;
    int32_t kind;
  } steps[] = {{false, last, CLWND_TEXT_NOTE},
               {false, first, CLWND_TEXT_TITLE},
               {true, last, CLWND_TEXT_TITLE},
               {true, first, CLWND_TEXT_TITLE}};
  clwnd_begin_text_edit(window, last, CLWND_TEXT_TITLE);
  ASSERT_TRUE(clwnd_is_text_editing());
  for (const auto& s : steps) {
    clwnd_on_char(window, VK_TAB, s.shift);
    EXPECT_EQ(clwnd_text_edit_icon(), s.icon);
    EXPECT_EQ(clwnd_text_edit_kind(), s.kind);
    EXPECT_TRUE(clwnd_is_text_editing());
  }
}

TEST_F(ClwndTest, LinkNamesAreRefusedOrAskedAboutAndTheEditorKeepsTheText) {
  const int32_t library = library_with(9, "names.kvl",
                                       {{NODE_DISPLAY, "Used"}, {NODE_DISPLAY, "Renamed"}, {NODE_CALC, "Other"}},
                                       {"Pic", "Mine", ""});
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  // Wide enough to show the Link Name column.
  PRect frame{};
  pwin_get_rect(window, &frame);
  pwin_set_pos(window, frame.left, frame.top, 420, frame.bottom - frame.top);
  const int32_t world = cllibs_get_library_world(library);
  const NodeId used = ndworld_node(world, 7), renamed = ndworld_node(world, 8), other = ndworld_node(world, 9);
  const auto link = [](NodeId icon) {
    char name[64] = {};
    ndlib_get_link_name(icon, name, sizeof name);
    return std::string(name);
  };
  // Another Display icon has it: refused, and the editor stays with the
  // typed text and the focus.
  clwnd_begin_text_edit(window, renamed, CLWND_TEXT_LINK_NAME);
  ASSERT_NO_FATAL_FAILURE(type("pic"));
  const WindowId edit = pwin_get_focus();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  int32_t keep = 0;
  EXPECT_EQ(clwnd_end_text_edit(&keep), 1);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(alerttest::last_alert_text(), "The link name \"pic\" is used for another icon.  Enter a different link name.");
  EXPECT_TRUE(clwnd_is_text_editing());
  EXPECT_EQ(pwin_get_focus(), edit);
  EXPECT_TRUE(pwin_is_window(edit));
  EXPECT_EQ(te_get_text(edit), "pic");
  EXPECT_EQ(link(renamed), "Mine");
  // Typing another name then stores it.
  ASSERT_NO_FATAL_FAILURE(type("Fresh"));
  keep = 0;
  EXPECT_EQ(clwnd_end_text_edit(&keep), 1);
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(link(renamed), "Fresh");
  // One Undo gives the old name back, and Undo again the new one.
  cmd_undo_operation();
  EXPECT_EQ(link(renamed), "Mine");
  cmd_undo_operation();
  EXPECT_EQ(link(renamed), "Fresh");
  // The same name on a Calc icon is no conflict.
  clwnd_begin_text_edit(window, other, CLWND_TEXT_LINK_NAME);
  ASSERT_NO_FATAL_FAILURE(type("Pic"));
  EXPECT_EQ(clwnd_end_text_edit(&keep), 1);
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(link(other), "Pic");
  // A linked icon asks; Cancel puts the old name back and keeps editing.
  node_set_attr(used, NODE_ATTR_LINKED_FROM_FILES, 1);
  clwnd_begin_text_edit(window, used, CLWND_TEXT_LINK_NAME);
  ASSERT_NO_FATAL_FAILURE(type("Photo"));
  const WindowId asked = pwin_get_focus();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(clwnd_end_text_edit(&keep), 1);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Icons are attached to this library icon using the old library name \"Pic\".  Do you want to re-link the "
            "icons to the new library link \"Photo\", break the links, or cancel?");
  // Shown in the order of their places: Relink, Break, Cancel.
  EXPECT_EQ(alert_buttons(), (std::vector<std::string>{"&Relink", "&Break", "Cancel"}));
  EXPECT_TRUE(clwnd_is_text_editing());
  EXPECT_EQ(pwin_get_focus(), asked);
  EXPECT_EQ(te_get_text(asked), "Pic");
  EXPECT_EQ(link(used), "Pic");
  // Break goes on and stores the name.
  ASSERT_NO_FATAL_FAILURE(type("Photo"));
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Break");
  keep = 0;
  EXPECT_EQ(clwnd_end_text_edit(&keep), 1);
  EXPECT_EQ(keep, 0);
  EXPECT_FALSE(clwnd_is_text_editing());
  EXPECT_EQ(link(used), "Photo");
}

TEST_F(ClwndTest, WindowsCascadeFromTheTopRightAndUnusableStoredPlacesAreForgotten) {
  const int32_t a = library_with(9, "a.kvl", {{NODE_DISPLAY, "x"}});
  const int32_t b = library_with(10, "b.kvl", {{NODE_DISPLAY, "y"}});
  const int32_t c = library_with(11, "c.kvl", {{NODE_DISPLAY, "z"}});
  PRect work{};
  wnd_get_work_area(&work);
  const PPoint size = clwnd_default_size();
  const int16_t first_x = static_cast<int16_t>(work.right - work.left - size.x - 12);
  // Values from a file: a width below 1 is no stored size, and a sort
  // column outside 1 to 5 sorts by title.
  cllibs_get_library(b)->placement[2] = -5;
  cllibs_get_library(b)->placement[3] = 200;
  cllibs_get_library(b)->placement[4] = 9;
  // A stored window whose middle lies beyond the work area's right edge.
  LibraryRecord* far = cllibs_get_library(c);
  far->placement[0] = static_cast<int16_t>(work.right - work.left - 40);
  far->placement[1] = 30;
  far->placement[2] = 120;
  far->placement[3] = 150;
  ASSERT_NE(clwnd_open_library_window(a, 0), 0u);
  ASSERT_NE(clwnd_open_library_window(b, 0), 0u);
  ASSERT_NE(clwnd_open_library_window(c, 0), 0u);
  const struct {
    int32_t library;
    int16_t x;
    int16_t y;
  } places[] = {{a, first_x, 4}, {b, static_cast<int16_t>(first_x - 8), 23}, {c, static_cast<int16_t>(first_x - 16), 42}};
  for (const auto& p : places) {
    const LibraryRecord* r = cllibs_get_library(p.library);
    EXPECT_EQ(r->placement[0], p.x) << p.library;
    EXPECT_EQ(r->placement[1], p.y) << p.library;
    EXPECT_EQ(r->placement[2], size.x) << p.library;
    EXPECT_EQ(r->placement[3], size.y) << p.library;
  }
  EXPECT_EQ(clwnd_sort_key(*cllibs_get_library(b)), CLWND_KEY_TITLE);
}

TEST_F(ClwndTest, TheAccessChangeAsksFirstAndAFailedReopenKeepsTheAccessOrTheLinks) {
  const int32_t library = library_with(9, "access.kvl", {{NODE_DISPLAY, "Pic"}}, {"Pic"});
  WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(clwnd_access_button_enabled(window));
  EXPECT_EQ(clwnd_access_picture(window), 1);
  // Read-write to read-only.
  EXPECT_EQ(clwnd_change_access(window), 1);
  clwnd_enable_access_button(window);
  EXPECT_EQ(clwnd_access_picture(window), 2);
  EXPECT_EQ(clwnd_row_icons(window).size(), 1u);
  // Unsaved changes of a read-only library: alert 107, Cancel stops.
  int32_t world = cllibs_get_library_world(library);
  ndworld_set_dirty(world, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(clwnd_change_access(window), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Changing the access privileges to \"access.kvl\" will remove changes made to it.    You may want to save "
            "these changes to another file first.");
  EXPECT_EQ(alert_buttons(), (std::vector<std::string>{"Discard changes", "Cancel"}));
  EXPECT_EQ(cllibs_get_library_world(library), world);
  EXPECT_TRUE(rmhnd_is_readonly(world));
  // Discarding, with the read-write open failing: read-only again.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Discard changes");
  g_clwnd_open_fault = ClwndOpenFault::kWritable;
  EXPECT_EQ(clwnd_change_access(window), 0);
  g_clwnd_open_fault = ClwndOpenFault::kNone;
  world = cllibs_get_library_world(library);
  ASSERT_NE(world, 0);
  EXPECT_TRUE(rmhnd_is_readonly(world));
  EXPECT_EQ(clwnd_row_icons(window).size(), 1u);
  // A piece icon linked to it; both opens failing leave the library
  // missing with the link kept, and it resolves again once found.
  const NodeId icon = make(1, NODE_DISPLAY, "Linked");
  const int32_t link = link_to_pic(icon, library);
  ASSERT_NE(clib_get_library_icon(icon), 0u);
  g_clwnd_open_fault = ClwndOpenFault::kAll;
  EXPECT_EQ(clwnd_change_access(window), 0);
  g_clwnd_open_fault = ClwndOpenFault::kNone;
  EXPECT_EQ(cllibs_get_library_world(library), 0);
  EXPECT_NE(cllibs_get_library(library), nullptr);
  EXPECT_EQ(ndlib_get_link(icon), link);
  EXPECT_EQ(clib_get_link_library(1, link), library);
  ASSERT_EQ(clib_reopen_library_file(library, 1), 1);
  EXPECT_NE(clib_get_library_icon(icon), 0u);
}

}  // namespace
