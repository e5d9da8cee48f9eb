// The general system variables of a running piece, read as the engine reads
// them at chosen moments: the presentation window's geometry and the
// pointer, the keys and mouse buttons held, the constants of the program
// and the platform, and the values a piece assigns (kept where they
// belong). Conditions that read the key and button state are evaluated
// again when that state changes.
#include <string>
#include <vector>

#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/smenu.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_table_util.h"

namespace {

using TableRow = sysvartable::Row;

class SysvarGeneralTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
      if (pinput_key_down(vk)) pinput_key(vk, false);
    }
    if (pinput_key_toggled(VK_CAPITAL)) {
      pinput_key(VK_CAPITAL, true);
      pinput_key(VK_CAPITAL, false);
    }
    EngineHarness::TearDown();
  }
  VarId counter(const char* name) {
    ScriptValue zero;
    eval_make_integer(0, &zero);
    const VarId id = piecebld_define_variable(1, name, &zero);
    EXPECT_NE(id, 0) << name;
    return id;
  }
  // A perpetual response that counts, in the variable, each time its
  // condition turns true.
  void watch(NodeId interaction, const char* condition, const char* count) {
    const NodeId response = piecebld_attach(interaction, NODE_MAP, condition, EXANSWER_CONDITIONAL);
    ASSERT_NE(response, 0u) << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_BRANCHING, EXANSWER_RETURN));
    ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_PERPETUAL, 1));
    ASSERT_TRUE(piecebld_set_expression(response, NODE_PROP_CONDITION, condition, 0)) << piecebld_last_error();
    const std::string add = std::string(count) + " := " + count + " + 1";
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(response, NODE_CALC, "Count"), add.c_str()));
  }
  // The piece: settings assigned first, watchers of the key and button
  // state, then a question that waits for the key x.
  void build(bool menu_bar) {
    for (const char* name : {"ShiftSeen", "CtrlSeen", "MouseSeen", "RightSeen", "MovedSeen"}) counter(name);
    if (menu_bar) {
      ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
      ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_OVERLAY_MENU, 0));
    }
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    const NodeId setup = piecebld_add(root_, NODE_CALC, "Setup");
    ASSERT_TRUE(piecebld_set_calc(setup,
                                  "UserName := \"smith, john\"\r"
                                  "Precision := 7\rMaxRand := 9\rMinRand := 2\r"
                                  "ButtonTime := 30\rMenuTime := 40\rMaxBackground := 5\r"
                                  "Eval(\"1 +\")\rResumeIcon := IconID@\"Setup\"\rResume := 0"));
    const NodeId watcher = piecebld_add(root_, NODE_INTERACTION, "Watch");
    watch(watcher, "ShiftDown", "ShiftSeen");
    watch(watcher, "CommandDown", "CtrlSeen");
    watch(watcher, "MouseDown", "MouseSeen");
    watch(watcher, "RightMouseDown", "RightSeen");
    watch(watcher, "CursorX > 300", "MovedSeen");
    const NodeId question = piecebld_add(root_, NODE_INTERACTION, "Question");
    const NodeId key = piecebld_attach(question, NODE_MAP, "x", EXANSWER_KEYPRESS);
    ASSERT_NE(key, 0u);
    play();
    start();
  }
  std::string read(const char* name) { return sysvartable::read_text(root_, name); }
  PPoint screen_at(int32_t x, int32_t y) { return pwin_client_to_screen(sim_get_window(), PPoint{x, y}); }
  // The person moves the pointer there and presses or lets go the button.
  void press(int button, bool down, int32_t x, int32_t y) {
    pinput_mouse_move(screen_at(x, y));
    pinput_mouse_button(button, down, screen_at(x, y));
    steps(2);
  }
  // The person presses or lets go a key, typing into the presentation.
  void key(int vk, bool down) {
    pwin_set_focus(sim_get_window());
    pinput_key(vk, down);
    steps(2);
  }
};

TEST_F(SysvarGeneralTest, EveryGeneralVariableAnswersItsValueAtEachMoment) {
  build(false);
  root_ = ndworld_node(1, NODE_ROOT);
  const std::vector<TableRow> rows = {
      // Before the first step: the file's resume setting, nothing assigned.
      {"Resume", "started", "1"},
      {"ResumeIcon", "started", "0"},
      {"UserName", "started", ""},
      {"FirstName", "started", ""},
      {"EvalStatus", "started", "0"},
      {"EvalMessage", "started", ""},
      // Waiting at the question, the pointer at (100, 240) of the window.
      {"WindowWidth", "waiting", "512"},
      {"WindowHeight", "waiting", "342"},
      {"CursorX", "waiting", "100"},
      {"CursorY", "waiting", "240"},
      {"ShiftDown", "waiting", "0"},
      {"CommandDown", "waiting", "0"},
      {"ControlDown", "waiting", "0"},
      {"AltDown", "waiting", "0"},
      {"CapsLock", "waiting", "0"},
      {"MouseDown", "waiting", "0"},
      {"RightMouseDown", "waiting", "0"},
      {"MiddleMouseDown", "waiting", "0"},
      {"Resume", "waiting", "0"},
      {"UserName", "waiting", "smith, john"},
      {"FirstName", "waiting", "John"},
      {"EvalStatus", "waiting", "14"},
      {"EvalMessage", "waiting", "Operand missing."},
      {"Precision", "waiting", "7"},
      {"MaxRand", "waiting", "9"},
      {"MinRand", "waiting", "2"},
      {"ButtonTime", "waiting", "30"},
      {"MenuTime", "waiting", "40"},
      {"MaxBackground", "waiting", "5"},
      {"Random", "waiting", "0"},
      {"TriggerCount", "waiting", "0"},
      {"CustomBanner", "waiting", ""},
      {"Pi", "waiting", "3.141593"},
      {"e", "waiting", "2.718282"},
      {"Machine", "waiting", "3"},
      {"MachineName", "waiting", "IBM-PC or compatible"},
      {"OSNumber", "waiting", "3"},
      {"OSName", "waiting", "Microsoft Windows"},
      {"AppType", "waiting", "2"},
      {"AppTypeName", "waiting", "32-bit"},
      {"CreatorProgram", "waiting", "Korvana"},
      {"Version", "waiting", "3.5"},
      {"Tab", "waiting", "\t"},
      {"Return", "waiting", "\r"},
      {"NetConnected", "waiting", "0"},
      {"TimeOutLimit", "waiting", "0.000000"},
      // Shift, Ctrl and Alt held, Caps Lock switched on.
      {"ShiftDown", "keys held", "1"},
      {"CommandDown", "keys held", "1"},
      {"ControlDown", "keys held", "1"},
      {"AltDown", "keys held", "1"},
      {"CapsLock", "keys held", "1"},
      {"ShiftSeen", "keys held", "1"},
      {"CtrlSeen", "keys held", "1"},
      // The keys let go again; Caps Lock stays on.
      {"ShiftDown", "keys let go", "0"},
      {"ControlDown", "keys let go", "0"},
      {"AltDown", "keys let go", "0"},
      {"CapsLock", "keys let go", "1"},
      // The left button held at (400, 100).
      {"MouseDown", "left held", "1"},
      {"CursorX", "left held", "400"},
      {"CursorY", "left held", "100"},
      {"ClickX", "left held", "400"},
      {"ClickY", "left held", "100"},
      {"MouseSeen", "left held", "1"},
      {"MovedSeen", "left held", "1"},
      // Released; the right and middle buttons held.
      {"MouseDown", "others held", "0"},
      {"RightMouseDown", "others held", "1"},
      {"MiddleMouseDown", "others held", "1"},
      {"RightSeen", "others held", "1"},
      {"DoubleClick", "others held", "0"},
  };
  sysvartable::check_moment(root_, rows, "started");

  pinput_set_cursor_pos(screen_at(100, 240));
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Question"));
  sysvartable::check_moment(root_, rows, "waiting");
  const WindowId window = sim_get_window();
  const PPoint origin = pwin_client_to_screen(window, PPoint{0, 0});
  EXPECT_EQ(read("WindowLeft"), std::to_string(origin.x));
  EXPECT_EQ(read("WindowTop"), std::to_string(origin.y));
  EXPECT_EQ(read("WindowHandle"), std::to_string(window));
  EXPECT_NE(read("WindowHandle"), "0");
  EXPECT_EQ(read("ResumeIcon"), std::to_string(piecebld_find(1, "Setup")));
  EXPECT_NE(read("MemoryAvailable"), "0");
  EXPECT_NE(read("ScreenWidth"), "0");
  EXPECT_NE(read("ScreenDepth"), "0");

  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) key(vk, true);
  key(VK_CAPITAL, true);
  key(VK_CAPITAL, false);
  sysvartable::check_moment(root_, rows, "keys held");
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) key(vk, false);
  sysvartable::check_moment(root_, rows, "keys let go");

  press(VK_LBUTTON, true, 400, 100);
  run_until_idle();
  sysvartable::check_moment(root_, rows, "left held");
  press(VK_LBUTTON, false, 400, 100);
  press(VK_RBUTTON, true, 200, 50);
  press(VK_MBUTTON, true, 200, 50);
  run_until_idle();
  sysvartable::check_moment(root_, rows, "others held");
  press(VK_RBUTTON, false, 200, 50);
  press(VK_MBUTTON, false, 200, 50);
  EXPECT_EQ(read("RightMouseDown"), "0");
  EXPECT_EQ(read("MiddleMouseDown"), "0");
}

TEST_F(SysvarGeneralTest, WindowHeightLeavesOutAMenuBarAboveTheDisplay) {
  build(true);
  run_until_idle();
  PRect client{0, 0, 0, 0};
  ASSERT_TRUE(pwin_get_client_rect(sim_get_window(), &client));
  EXPECT_EQ(read("WindowWidth"), "512");
  EXPECT_EQ(read("WindowHeight"), "342") << "the window grew by the bar, the display did not";
  EXPECT_EQ(client.bottom - client.top, 342 + smenu_bar_height());
}

}  // namespace
