// Packaging: the command with a library window in front, the runtime choice
// and the pictures of dialog 148, alert 82 for broken links, the packaged
// file that OK writes, and dialogs 182 and 183 over the library flags.
#include "shell/dlgpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "flowline/clwnd.h"
#include "model/clib.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "shell/open.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// What dialog 148 showed once filled: the runtime entry chosen and which
// pictures were shown, with picture 7's symbol.
struct DlgpackSeen {
  std::string runtime;
  bool pictures[3];  // 5, 6, 7
  int32_t symbol;
  bool checks[3];    // 8, 10, 11
};
std::vector<DlgpackSeen> g_dlgpack_seen;
// Controls to click in the dialog once it is filled.
std::vector<int32_t> g_dlgpack_clicks;
int32_t g_dlgpack_choose = -1;  // runtime entry to choose, -1 none

bool dlgpack_test_checked(WindowId dialog, int32_t control) {
  return pwin_send(pwin_get_item(dialog, control), PCTL_BM_GETCHECK, 0, 0) == static_cast<int32_t>(PCTL_BST_CHECKED);
}

DlgpackSeen dlgpack_test_look(WindowId dialog) {
  DlgpackSeen seen{};
  const WindowId list = pwin_get_item(dialog, 3);
  const int32_t selected = pwin_send(list, PCTL_CB_GETCURSEL, 0, 0);
  if (selected >= 0) {
    const int32_t param = pctl_text_out_param(&seen.runtime);
    pwin_send(list, PCTL_CB_GETLBTEXT, static_cast<uint32_t>(selected), param);
    pctl_release_param(param);
  }
  const int32_t pictures[] = {5, 6, 7};
  for (int i = 0; i < 3; ++i) seen.pictures[i] = pwin_is_visible(pwin_get_item(dialog, pictures[i]));
  seen.symbol = pwin_get_icon(pwin_get_item(dialog, 7));
  const int32_t checks[] = {8, 10, 11};
  for (int i = 0; i < 3; ++i) seen.checks[i] = dlgpack_test_checked(dialog, checks[i]);
  return seen;
}

int32_t dlgpack_test_spy(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgpack_piece_handler(message, block);
  if (message == DLG_MSG_LOADED) {
    g_dlgpack_seen.push_back(dlgpack_test_look(block->dialog));
    if (g_dlgpack_choose >= 0) {
      const WindowId list = pwin_get_item(block->dialog, 3);
      pwin_send(list, PCTL_CB_SETCURSEL, static_cast<uint32_t>(g_dlgpack_choose), 0);
      pwin_send(block->dialog, MSG_COMMAND, 3 | PCTL_CBN_SELCHANGE << 16, static_cast<int32_t>(list));
      g_dlgpack_seen.push_back(dlgpack_test_look(block->dialog));
    }
    for (int32_t control : g_dlgpack_clicks) pwin_send(pwin_get_item(block->dialog, control), PCTL_BM_CLICK, 0, 0);
  }
  return answer;
}

class DlgpackTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgpack");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    host_ = (dir_ / "lesson.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host_.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Intro"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host_), 0);
    dlg_set_handler(DLGPACK_PIECE_DIALOG, dlgpack_test_spy);
    g_dlgpack_seen.clear();
    g_dlgpack_clicks.clear();
    g_dlgpack_choose = -1;
    pmodal_script_clear();
  }
  void TearDown() override {
    dlg_set_handler(DLGPACK_PIECE_DIALOG, dlgpack_piece_handler);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }
  static NodeId root() { return ndworld_node(1, NODE_ROOT); }
  stdfs::path packaged() const { return dir_ / "lesson.kpr"; }

  stdfs::path dir_;
  std::string host_;
};

TEST_F(DlgpackTest, WithALibraryWindowInFrontThePackageCommandDoesNothing) {
  ASSERT_NE(clwnd_new_library_command(), 0);
  const WindowId library = wnd_find_kind(5);
  ASSERT_NE(library, 0u);
  wnd_bring_to_front(library);
  wnd_set_active(library, 1);
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(cmd_do_command(CMD_PACKAGE), 1);
  EXPECT_EQ(pmodal_question_count(), asked);
  EXPECT_TRUE(g_dlgpack_seen.empty());
  EXPECT_FALSE(stdfs::exists(packaged()));
}

TEST_F(DlgpackTest, TheRuntimeChoiceSelectsItsEntryAndPictures) {
  struct Case {
    int16_t stored;
    const char* entry;
    bool pictures[3];  // 5, 6, 7
    int32_t symbol;
  };
  const Case cases[] = {
      {0, "Without Runtime", {true, true, false}, 0},
      {1, "For Windows 3.1", {false, false, true}, 4},
      {2, "For Windows 95 and NT", {false, false, true}, 5},
      {3, "Without Runtime", {true, true, false}, 0},  // above 2: reset to 0 first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, c.stored);
    g_dlgpack_seen.clear();
    pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
    dlgpack_package(1);
    ASSERT_EQ(g_dlgpack_seen.size(), 1u);
    EXPECT_EQ(g_dlgpack_seen[0].runtime, c.entry);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_dlgpack_seen[0].pictures[i], c.pictures[i]) << i;
    if (c.symbol) {
      EXPECT_EQ(g_dlgpack_seen[0].symbol, c.symbol);
    }
    EXPECT_EQ(node_get_attr(root(), NODE_ATTR_PACKAGE_TARGET), c.stored > 2 ? 0 : c.stored) << "Cancel changes nothing";
  }
  EXPECT_FALSE(stdfs::exists(packaged())) << "Cancel packages nothing";
  // Choosing an entry shows its pictures at once.
  node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, 0);
  g_dlgpack_seen.clear();
  g_dlgpack_choose = 2;
  pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
  dlgpack_package(1);
  ASSERT_EQ(g_dlgpack_seen.size(), 2u);
  EXPECT_FALSE(g_dlgpack_seen[1].pictures[0]);
  EXPECT_TRUE(g_dlgpack_seen[1].pictures[2]);
}

TEST_F(DlgpackTest, CancelInTheBrokenLinksAlertOpensNoDialog) {
  ASSERT_EQ(clib_ensure_link_table(1), 1);
  ASSERT_GT(clib_add_link(1, 1, 7, 2, NODE_DISPLAY, 0, 0), 0);  // library 7 is not open
  char title[261] = {};
  open_get_file_title(title, sizeof title);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  dlgpack_package(1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "File \"" + std::string(title) + "\" contains broken links.  Package anyway?");
  EXPECT_TRUE(g_dlgpack_seen.empty());
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Package");
  pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
  dlgpack_package(1);
  EXPECT_EQ(g_dlgpack_seen.size(), 1u) << "Package goes on to the dialog";
}

TEST_F(DlgpackTest, OkSavesThePieceAndWritesThePackagedFileBesideIt) {
  struct Case {
    int16_t runtime;
    std::vector<int32_t> clicks;
  };
  const Case cases[] = {{0, {}}, {1, {8, 10}}, {2, {11}}};
  pclock_freeze(1000);  // the progress dialog's least time passes at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    stdfs::remove(packaged());
    node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, c.runtime);
    g_dlgpack_clicks = c.clicks;
    pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_OK);
    dlgpack_package(1);
    EXPECT_EQ(dlgpack_last_error(), 0);
    ASSERT_TRUE(stdfs::exists(packaged()));
    EXPECT_GT(stdfs::file_size(packaged()), 0u);
    EXPECT_EQ(dlgpack_last_settings().runtime, c.runtime) << "the choice is stored as given";
    const bool resolve = c.clicks.size() == 2;
    EXPECT_EQ(dlgpack_last_settings().resolve_at_runtime, resolve);
    EXPECT_EQ(dlgpack_last_settings().all_libraries, resolve);
    EXPECT_EQ(dlgpack_last_settings().default_names, c.runtime != 2) << "checked at first; clicking clears it";
    EXPECT_EQ(node_get_attr(root(), NODE_ATTR_PACKAGE_TARGET), c.runtime);
  }
  pclock_unfreeze();
}

// ---- 182 and 183 ----

struct DlgpackLibraryCase {
  int32_t dialog;
  uint16_t flags;
  std::vector<int32_t> clicks;
  bool internal;      // radio 8 checked when filled (182)
  bool referenced;    // check box 5
  bool default_name;  // check box 6
  uint16_t after;     // the flags after OK
};
const DlgpackLibraryCase* g_dlgpack_library_case = nullptr;
std::vector<std::string> g_dlgpack_library_failures;

int32_t dlgpack_library_spy(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgpack_library_handler(message, block);
  const DlgpackLibraryCase* c = g_dlgpack_library_case;
  if (message == DLG_MSG_LOADED && c) {
    const WindowId d = block->dialog;
    if (c->dialog == DLGPACK_LIBRARY_DIALOG) {
      if (dlgpack_test_checked(d, 8) != c->internal) g_dlgpack_library_failures.push_back("radio 8");
      if (dlgpack_test_checked(d, 9) == c->internal) g_dlgpack_library_failures.push_back("radio 9");
      if (pwin_is_visible(pwin_get_item(d, 7)) == c->internal) g_dlgpack_library_failures.push_back("picture 7");
    }
    if (dlgpack_test_checked(d, 5) != c->referenced) g_dlgpack_library_failures.push_back("check 5");
    if (dlgpack_test_checked(d, 6) != c->default_name) g_dlgpack_library_failures.push_back("check 6");
    if (pwin_get_text(pwin_get_item(d, 3)).find("Package Library ") != 0) g_dlgpack_library_failures.push_back("3");
    for (int32_t control : c->clicks) pwin_send(pwin_get_item(d, control), PCTL_BM_CLICK, 0, 0);
  }
  return answer;
}

TEST_F(DlgpackTest, TheLibraryDialogsFollowBitsZeroOneAndThree) {
  const DlgpackLibraryCase cases[] = {
      {182, 0x0000, {}, false, false, false, 0x0000},
      {182, 0x0001, {}, true, false, false, 0x0001},
      {182, 0x000B, {}, true, true, true, 0x000B},
      {182, 0x0001, {9}, true, false, false, 0x0000},
      {182, 0x0000, {8, 5, 6}, false, false, false, 0x000B},
      {182, 0x00F4, {6}, false, false, false, 0x00FC},  // other bits are kept
      {183, 0x000B, {}, false, true, true, 0x000A},     // 183 clears bit 0
      {183, 0x0000, {5}, false, false, false, 0x0002},
  };
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_spy);
  dlg_set_handler(DLGPACK_LIBRARY_SEPARATE_DIALOG, dlgpack_library_spy);
  for (const DlgpackLibraryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dialog << " flags " << c.flags);
    g_dlgpack_library_case = &c;
    g_dlgpack_library_failures.clear();
    DlgpackLibrarySettings settings{1, c.flags};
    pmodal_script_answer(c.dialog, DLG_ID_OK);
    EXPECT_EQ(dlgpack_run_library(c.dialog, &settings), DLG_ID_OK);
    EXPECT_EQ(g_dlgpack_library_failures, std::vector<std::string>{});
    EXPECT_EQ(settings.flags, c.after);
    // Cancel keeps the flags.
    DlgpackLibrarySettings kept{1, c.flags};
    pmodal_script_answer(c.dialog, DLG_ID_CANCEL);
    dlgpack_run_library(c.dialog, &kept);
    EXPECT_EQ(kept.flags, c.flags);
  }
  g_dlgpack_library_case = nullptr;
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_handler);
  dlg_set_handler(DLGPACK_LIBRARY_SEPARATE_DIALOG, dlgpack_library_handler);
  EXPECT_EQ(dlgpack_set_bits(1, 0x0010, 0x0003), 0x0013);
  EXPECT_EQ(dlgpack_set_bits(0, 0x0013, 0x0003), 0x0010);
}

}  // namespace
