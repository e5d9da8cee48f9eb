// Starting the shell in its tests: a fresh folder for the running test
// under the test home, and the program brought up to its main window the
// way its entry does it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "flowline/tbar.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/quit.h"
#include "shell/winmain.h"
#include "desk/wnd.h"

namespace shelltest {

// KORVANA_HOME/GROUP/<the running test's name>, emptied and made.
inline std::filesystem::path fresh_folder(const char* group) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(std::getenv("KORVANA_HOME")) / group / info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The core, the tables and the user interface with its main window, as at
// start-up. Call through ASSERT_NO_FATAL_FAILURE.
inline void start_to_main_window() {
  quit_reset();
  ASSERT_EQ(init_core(), 1);
  ASSERT_EQ(init_tables(), 1);
  ASSERT_EQ(init_user_interface(WINMAIN_SHOW_NORMAL), 1);
}

// Closes the piece and the main window, drops what they left queued and
// shuts down as the program's end does. The main window goes without its
// close message, so its tool bar is deleted here as closing would.
inline void stop_program() {
  close_piece_now();
  if (tbar_current()) tbar_delete_toolbar(tbar_current());
  if (main_get_window()) pwin_destroy(main_get_window());
  PMessage drop{};
  while (pwin_peek(&drop, 0, 0, 0, true)) {
  }
  quit_shutdown();
}

// A shown child of the main window of the class, registered as an
// authoring window of the kind and brought in front of the others.
inline WindowId authoring_child(const char* class_name, int16_t kind, int32_t value = 0) {
  PWinCreate create{};
  create.class_name = class_name;
  create.text = "child";
  create.rect = {20, 20, 220, 160};
  create.parent = main_get_window();
  create.style = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION;
  create.visible = true;
  const WindowId window = pwin_create(create);
  wnd_register_and_raise(window, kind, value);
  return window;
}

}  // namespace shelltest
