// A jump between two real pieces through the shell: the calling piece is
// closed inside the kernel step that jumps and the target opened; the
// target is edited; its end returns to the caller, saving the edit when the
// author says so; the edited piece then opens again with its edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fspglue.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "engine/ex.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/jmpstk.h"
#include "engine/task.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "shell/close.h"
#include "shell/open.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

constexpr int32_t kJmpshellBuildWorld = 2;
constexpr int32_t kJmpshellAlert = 229;
constexpr int32_t kJmpshellYes = 1;

class JmpshellTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("jmpshell");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
  }
  void TearDown() override {
    pmodal_script_clear();
    shelltest::stop_program();
    pclock_unfreeze();
    std::filesystem::remove_all(dir_);
  }

  // A piece of a Calc icon with the expression, then a Wait for a click.
  std::string build(const char* name, const char* calc) {
    const std::string host = (dir_ / name).string();
    EXPECT_TRUE(piecebld_create(kJmpshellBuildWorld, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(kJmpshellBuildWorld);
    EXPECT_NE(piecebld_define_variable(kJmpshellBuildWorld, "n"), 0);
    const NodeId icon = piecebld_add(root, NODE_CALC, "Go");
    EXPECT_TRUE(icon != 0 && piecebld_set_calc(icon, calc));
    const NodeId wait = piecebld_add(root, NODE_WAIT, "Wait");
    EXPECT_TRUE(wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    EXPECT_TRUE(piecebld_save(kJmpshellBuildWorld));
    EXPECT_TRUE(piecebld_close(kJmpshellBuildWorld));
    return host;
  }
  static std::string current() {
    PieceRecord* piece = open_current_piece();
    if (!piece || !piece->spec || !open_is_piece_open()) return "";
    char name[260] = "";
    fspglue_get_file_name(piece->spec, name, sizeof name);
    return name;
  }
  // Runs the idle loop until the kernel waits (or gives up).
  static void run_to_wait() {
    for (int32_t i = 0; i < 2000 && exkernel_state() != EXKERNEL_WAITING; ++i) ex_idle_step(TASK_ALL);
  }
  static std::vector<std::string> titles() {
    std::vector<std::string> out;
    const NodeId root = ndworld_node(1, NODE_ROOT);
    for (NodeId n = node_get_first_child(root); n; n = node_get_next(n)) {
      char title[64] = "";
      node_get_title(n, title, sizeof title);
      out.emplace_back(title);
    }
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(JmpshellTest, JumpEditReturnThenTheEditOpensAgain) {
  build("A.kv3", "JumpFileReturn(\"B\")");
  const std::string b = build("B.kv3", "n := 1");
  ASSERT_EQ(opentest::open_piece((dir_ / "A.kv3").string()), 0);
  ASSERT_EQ(cmd_do_command(CMD_RUN), 1);  // Run
  run_to_wait();
  ASSERT_EQ(current(), "B.KV3") << "the target named without extension, found with it";
  EXPECT_EQ(jmpstk_depth(), 1);
  EXPECT_NE(sim_get_window(), 0u) << "the presentation window is made again";
  EXPECT_EQ(exkernel_state(), static_cast<uint32_t>(EXKERNEL_WAITING));

  // The author edits the called piece while it waits.
  const NodeId root = ndworld_node(1, NODE_ROOT);
  const NodeId added = node_create(1, NODE_DISPLAY, "Added", 0);
  ASSERT_EQ(node_link_at(added, root, 2, node_count_children(root) + 1), 1);
  ndworld_set_dirty(1, 1);

  // Its end returns to the caller; the edit is saved when the author says so.
  pmodal_script_answer(kJmpshellAlert, kJmpshellYes);
  ex_request_quit(0, 0);
  for (int32_t i = 0; i < 2000 && current() != "A.kv3"; ++i) ex_idle_step(TASK_ALL);
  EXPECT_EQ(current(), "A.kv3");
  EXPECT_EQ(jmpstk_depth(), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "the save question was asked";
  // The caller goes on after the icon that jumped: it waits at its Wait,
  // and does not make the same jump again.
  run_to_wait();
  EXPECT_EQ(current(), "A.kv3");
  EXPECT_EQ(exkernel_state(), static_cast<uint32_t>(EXKERNEL_WAITING));
  EXPECT_EQ(exkernel_current_icon(), piecebld_find(1, "Wait"));
  EXPECT_EQ(jmpstk_depth(), 0);

  close_piece_now();
  EXPECT_EQ(current(), "");
  ASSERT_EQ(opentest::open_piece(b), 0);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Go", "Wait", "Added"}));
}

}  // namespace
