// Closing a piece without a save: a piece opened as the program opens it,
// run, and closed without an edit leaves its file byte for byte and its
// last-write time to the nanosecond as they were; opened again, it runs
// again and is left alone again.
#include "shell/close.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "engine/exkernel.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "platform/phostfile.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/winmain.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// The file's bytes and its exact last-write time.
struct CloseFileState {
  std::string bytes;
  stdfs::file_time_type written;
};

CloseFileState close_state_of(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return {std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
          stdfs::last_write_time(host)};
}

// A piece with free space between its records, as a piece edited and saved
// a few times has: the texts of its icons grow, then shrink, with a save
// after each.
bool close_make_worn_piece(const char* host) {
  if (!piecebld_create(2, host)) return false;
  std::vector<NodeId> icons;
  for (int i = 0; i < 12; ++i) icons.push_back(piecebld_add(piecebld_root(2), NODE_CALC, ("c" + std::to_string(i)).c_str()));
  if (!piecebld_define_variable(2, "n") || !piecebld_save(2)) return false;
  for (const std::string& text : {std::string(400, 'x'), std::string(3, 'y')}) {
    for (NodeId icon : icons) {
      if (!piecebld_set_calc(icon, ("n := \"" + text + "\"").c_str())) return false;
    }
    if (!piecebld_save(2)) return false;
  }
  return piecebld_close(2);
}

class CloseTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("close");
    // Opening a piece makes its folder the current one.
    phostfile_get_current_folder(&folder_before_);
  }
  void TearDown() override {
    pmodal_script_clear();
    if (started_) shelltest::stop_program();
    phostfile_set_current_folder(folder_before_.c_str());
    stdfs::remove_all(dir_);
  }

  // The program's own steps: the file named as on the command line, a run
  // from the top with the idle steps and messages between them, and the
  // piece closed; a save question would be answered No.
  void open_run_and_close(const std::string& host) {
    started_ = true;
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    main_open_command_line_file(host.c_str());
    ASSERT_TRUE(open_is_piece_open());
    ASSERT_EQ(main_command_line_file_failed(), 0);
    ASSERT_EQ(cmd_do_command(CMD_RUN), 1);
    for (int step = 0; step < 200; ++step) {
      PMessage message{};
      while (pwin_peek(&message, 0, 0, 0, true)) main_process_message(message);
      winmain_idle();
    }
    EXPECT_NE(exkernel_current_icon(), 0u) << "the piece ran";
    const size_t asked = pmodal_question_count();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
    EXPECT_EQ(close_current_piece(0), 1);
    EXPECT_EQ(pmodal_question_count(), asked) << "nothing was changed, so nothing is asked";
    pmodal_script_clear();
    shelltest::stop_program();
    started_ = false;
  }

  stdfs::path dir_;
  std::string folder_before_;
  bool started_ = false;
};

TEST_F(CloseTest, OpeningRunningAndClosingLeaveThePieceFileAsItWas) {
  struct Case {
    const char* name;
    bool (*make)(const char* host);
  } cases[] = {
      {"demo.kvp", piecedemo_build},
      {"worn.kvp", close_make_worn_piece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = (dir_ / c.name).string();
    if (!ndworld_table::g_ready) ndworld_alloc_table();
    fspglue_init_manager();
    ASSERT_TRUE(c.make(host.c_str())) << piecebld_last_error();
    // A last-write time with nanoseconds that 100-nanosecond units lose.
    stdfs::last_write_time(host, stdfs::last_write_time(host) - std::chrono::nanoseconds(987654321));
    const CloseFileState saved = close_state_of(host);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_NO_FATAL_FAILURE(open_run_and_close(host));
      const CloseFileState now = close_state_of(host);
      EXPECT_EQ(now.bytes.size(), saved.bytes.size());
      EXPECT_TRUE(now.bytes == saved.bytes) << "every byte";
      EXPECT_EQ(now.written, saved.written) << "the last-write time, to the nanosecond";
    }
  }
}

}  // namespace
