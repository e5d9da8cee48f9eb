// The authoring menus as the author meets them on the screen: Alt and a
// mnemonic open a menu of the main window's bar over the window, the arrows
// and Enter choose a command that reaches the dispatcher, Escape closes
// without choosing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "flowline/tbar.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/pmenu.h"
#include "platform/pmenutrk.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

namespace stdfs = std::filesystem;

constexpr uint32_t kMainmenuCapture = MSG_USER + 71;
constexpr char kMainmenuCamera[] = "MainMenuTestCamera";

// What the camera saw while the menu was open: the screen from the main
// window's top-left corner, wide and tall enough for the open pop-up.
GdiId g_mainmenu_shot = 0;
std::vector<bool> g_mainmenu_file_open;  // at each look
std::vector<int32_t> g_mainmenu_open_popup;  // at each look: the bar's item whose pop-up is open, -1 none

// The camera's wparam: 0 notes whether File is open, 1 also shoots it, 2
// notes which pop-up of the bar is open.
constexpr uint32_t kMainmenuWhich = 2;
// The camera's wparam that presses a chord instead: lparam holds the
// modifier's key in its high half (it stays down) and the key in its low.
constexpr uint32_t kMainmenuChord = 3;

int32_t mainmenu_camera_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != kMainmenuCapture) return pwin_default_proc(window, message, wparam, lparam);
  const WindowId main = main_get_window();
  if (wparam == kMainmenuChord) {
    pinput_key(lparam >> 16, true);
    pinput_key(lparam & 0xFFFF, true);
    pinput_key(lparam & 0xFFFF, false);
    return 0;
  }
  if (wparam == kMainmenuWhich) {
    const MenuId bar = pwin_get_menu(main);
    int32_t open = -1;
    PRect first{};
    for (int32_t i = 0; i < pmenu_count(bar); ++i) {
      if (pmenutrk_item_rect(pmenu_get_submenu(bar, i), 0, &first)) open = i;
    }
    g_mainmenu_open_popup.push_back(open);
    return 0;
  }
  const MenuId file = pmenu_get_submenu(pwin_get_menu(main), 0);
  PRect last{};
  const bool open = pmenutrk_item_rect(file, pmenu_count(file) - 1, &last);
  g_mainmenu_file_open.push_back(open);
  if (!open || !wparam) return 0;
  PRect frame{};
  pwin_get_screen_rect(main, &frame);
  // The pop-up's last item gives its foot and (with the margin of its
  // border and shadow) its right edge.
  const PRect area{frame.left, frame.top, std::max(frame.left + 200, last.right + 8), last.bottom + 8};
  if (g_mainmenu_shot) pgdi_delete_object(g_mainmenu_shot);
  g_mainmenu_shot = shellwin::capture_area(area);
  return 0;
}

class MainMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("mainmenu");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    main_ = main_get_window();
    ASSERT_NE(main_, 0u);
    if (!pwin_class_exists(kMainmenuCamera)) {
      PWinClass camera{};
      camera.name = kMainmenuCamera;
      camera.proc = mainmenu_camera_proc;
      pwin_register_class(camera);
    }
    PWinCreate create{};
    create.class_name = kMainmenuCamera;
    create.text = "camera";
    create.rect = {0, 0, 1, 1};
    camera_ = pwin_create(create);
    ASSERT_NE(camera_, 0u);
    pinput_release_all();
    pkeytr_set_layout(PKeyLayout::kUs);
    cmd_forget_last_command();
    g_mainmenu_file_open.clear();
    g_mainmenu_open_popup.clear();
    pwin_pump();
  }
  void TearDown() override {
    if (g_mainmenu_shot) pgdi_delete_object(g_mainmenu_shot);
    g_mainmenu_shot = 0;
    pinput_release_all();
    if (camera_) pwin_destroy(camera_);
    shelltest::stop_program();
    pclock_unfreeze();
    stdfs::remove_all(dir_);
  }

  static void run_loop() {
    PMessage message{};
    while (pwin_peek(&message, 0, 0, 0, true)) main_process_message(message);
  }
  static void key(int vk) {
    pinput_key(vk, true);
    pinput_key(vk, false);
  }
  static void alt_with(int vk) {
    pinput_key(VK_MENU, true);
    key(vk);
    pinput_key(VK_MENU, false);
  }
  // The camera looks after the input given so far, while the menu is open
  // (with shoot 0 it only notes whether File is open).
  void look(bool shoot) { pwin_post(camera_, kMainmenuCapture, shoot ? 1 : 0, 0); }
  void look_which() { pwin_post(camera_, kMainmenuCapture, kMainmenuWhich, 0); }
  // The camera presses the modifier and the key once the input before has
  // been read (so inside the menu when one is open); the modifier stays
  // down.
  void chord(int modifier, int vk) { pwin_post(camera_, kMainmenuCapture, kMainmenuChord, modifier << 16 | vk); }

  stdfs::path dir_;
  WindowId main_ = 0;
  WindowId camera_ = 0;
};

TEST_F(MainMenuTest, AltFOpensTheFileMenuOverTheMainWindow) {
  alt_with('F');
  look(true);
  key(VK_ESCAPE);
  key(VK_ESCAPE);
  run_loop();
  ASSERT_NE(g_mainmenu_shot, 0u) << "the File menu was open";
  const std::string skip = goldentest::check(g_mainmenu_shot, "main_file_menu.png", "main_file_menu_faces.txt",
                                             {"MS Sans Serif"});
  if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(MainMenuTest, ArrowsAndEnterChooseEscapeClosesWithoutChoosing) {
  // Attributes: Effects, Transition, Lines, Fills, Modes, Color, Bring to
  // Front, Send to Back, then Show Tool Bar (the arrows pass the separators
  // and stop on grey items).
  const int32_t shown = tbar_is_shown(tbar_current());
  alt_with('A');
  for (int i = 0; i < 8; ++i) key(VK_DOWN);
  key(VK_RETURN);
  run_loop();
  EXPECT_EQ(cmd_last_command(), 609u);
  EXPECT_NE(tbar_is_shown(tbar_current()), shown) << "Show Tool Bar switched the tool bar";
  EXPECT_FALSE(pmenutrk_tracking());

  cmd_forget_last_command();
  alt_with('F');
  look(false);
  key(VK_ESCAPE);
  look(false);
  key(VK_ESCAPE);
  run_loop();
  EXPECT_EQ(g_mainmenu_file_open, (std::vector<bool>{true, false})) << "Escape closed the File menu";
  EXPECT_EQ(cmd_last_command(), 0u) << "nothing was chosen";
  EXPECT_FALSE(pmenutrk_tracking());
}

TEST_F(MainMenuTest, AnAcceleratorAfterEscapeLeavesTheMenuAndGivesItsCommand) {
  // Ctrl+P is Try It's third item; Ctrl+T the Trace Window.
  struct Case {
    const char* name;
    void (*enter)();
    int vk;
    uint32_t command;
  };
  const Case cases[] = {
      {"Alt+F, Escape", [] { alt_with('F'); key(VK_ESCAPE); }, 'P', 1003},
      {"Alt alone", [] { key(VK_MENU); }, 'T', 1006},
      {"Alt+E, Escape", [] { alt_with('E'); key(VK_ESCAPE); }, 'T', 1006},
      {"Alt+F with its pop-up open", [] { alt_with('F'); }, 'P', 1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmd_forget_last_command();
    c.enter();
    chord(VK_CONTROL, c.vk);
    run_loop();
    pinput_key(VK_CONTROL, false);
    run_loop();
    run_loop();
    EXPECT_FALSE(pmenutrk_tracking());
    EXPECT_EQ(cmd_last_command(), c.command);
    // The menu works as before afterwards.
    cmd_forget_last_command();
    alt_with('A');
    for (int i = 0; i < 8; ++i) key(VK_DOWN);
    key(VK_RETURN);
    run_loop();
    EXPECT_EQ(cmd_last_command(), 609u);
  }
}

TEST_F(MainMenuTest, TheArrowsGoRoundTheBarBothWays) {
  const int32_t last = pmenu_count(pwin_get_menu(main_)) - 1;
  ASSERT_EQ(last, 7) << "File to Help";
  struct Case {
    const char* name;
    int mnemonic;
    std::vector<int> keys;
    std::vector<int32_t> open;  // after the mnemonic and after each key
  };
  const Case cases[] = {
      {"Right from Help to File", 'H', {VK_RIGHT, VK_RIGHT}, {7, 0, 1}},
      {"Left from File to Help", 'F', {VK_LEFT, VK_LEFT}, {0, 7, 6}},
      {"Right on the bar alone after Escape", 'H', {VK_ESCAPE, VK_RIGHT, VK_DOWN}, {7, -1, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_mainmenu_open_popup.clear();
    alt_with(c.mnemonic);
    look_which();
    for (int vk : c.keys) {
      key(vk);
      look_which();
    }
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    run_loop();
    EXPECT_EQ(g_mainmenu_open_popup, c.open);
    EXPECT_FALSE(pmenutrk_tracking());
  }
}

TEST_F(MainMenuTest, AltF4ClosesTheMainWindowAsExitDoesWithTheSaveQuestion) {
  open_new_piece();
  const NodeId root = ndworld_node(1, NODE_ROOT);
  ASSERT_EQ(node_link_at(node_create(1, NODE_DISPLAY, "Added", 0), root, 2, node_count_children(root) + 1), 1);
  ndworld_set_dirty(1, 1);
  const size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  alt_with(VK_F4);
  run_loop();
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "the save question";
  EXPECT_TRUE(pwin_is_window(main_)) << "Cancel keeps the program open";
  EXPECT_FALSE(pmenutrk_tracking()) << "the Alt of Alt+F4 does not enter the bar";

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
  alt_with(VK_F4);
  run_loop();
  EXPECT_EQ(pmodal_question_count(), asked + 2);
  EXPECT_FALSE(pwin_is_window(main_)) << "No closes the main window";
}

TEST_F(MainMenuTest, AltF4InAnOpenMenuLeavesItAndAsksTheSaveQuestion) {
  open_new_piece();
  ndworld_set_dirty(1, 1);
  const NodeId root = ndworld_node(1, NODE_ROOT);
  ASSERT_EQ(node_link_at(node_create(1, NODE_DISPLAY, "Added", 0), root, 2, node_count_children(root) + 1), 1);
  const size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  alt_with('F');
  chord(VK_MENU, VK_F4);
  run_loop();
  pinput_key(VK_MENU, false);
  run_loop();
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "the save question";
  EXPECT_TRUE(pwin_is_window(main_));
  EXPECT_FALSE(pmenutrk_tracking());
}

}  // namespace
