// The general functions called from a Calc icon's expressions, with the
// engine, window side and shell replaced by recording fakes in the script
// hook table: what GoTo, Restart, Quit and QuitRestart post and that the
// rest of the calculation does not run; key names PressKey accepts; the
// user-records save task of SaveRecords; the named requests and the
// overlap of two displays; the answers of the stubs.
#include "script/sfgen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pmsg.h"
#include "platform/psound.h"
#include "script/hooks.h"
#include "script/runstate.h"
#include "script/sfarg.h"
#include "shell/hookfill.h"
#include "sfexpr_util.h"

namespace {

// What the fakes saw.
struct SfgenSeen {
  // A list rather than a last value, so a test sees the target, the order and also a post too
  // many.
  std::vector<NodeId> go_to;
  int32_t restarts = 0;
  // Each pair is the option and then the restart flag: Quit(3) leaves {3, 0}, QuitRestart() leaves
  // {0, 1}.
  std::vector<std::pair<int32_t, int32_t>> quits;
  std::vector<int32_t> keys;
  std::vector<std::string> tasks;  // "add k i p interval" / "remove k i p"
  std::vector<std::string> requests;
  // Icon, then role, then left, top, right, bottom. Role 0 is the display's rectangle and role 10
  // that of its drawn pictures.
  std::map<NodeId, std::map<int16_t, std::vector<int32_t>>> rects;
  std::string property_answer;  // what the accepting object answers; none when empty
  // Starts at -1 so that a hook that was not called can be told from one called with 0.
  int32_t old_style = -1;
  int32_t prints = 0;
  int32_t frozen = 0;
  NodeId current = 0;
};
// The fakes capture nothing, so they reach their records through this one object. SetUp replaces
// it, which keeps one test's calls out of the next.
SfgenSeen g_sfgen_seen;

class SfgenTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    g_sfgen_seen = SfgenSeen{};
    ScriptHooks& h = script_hooks;
    h.exkernel_post_go_to = [](NodeId icon) { g_sfgen_seen.go_to.push_back(icon); };
    h.exkernel_post_restart = []() { ++g_sfgen_seen.restarts; };
    h.ex_request_quit = [](int32_t option, int32_t restart) { g_sfgen_seen.quits.emplace_back(option, restart); };
    // The service is copied, two of its answers are replaced and the copy is installed, so the
    // other members stay as they were. The fakes read the current icon and the frozen flag at each
    // call, so a test can change them midway.
    RunStateService run = runstate();
    run.current_icon = []() { return g_sfgen_seen.current; };
    run.is_frozen = []() { return g_sfgen_seen.frozen; };
    runstate_install(&run);
    // Knows a single name, compared whole: "F2" followed by a blank gives 0, which stands for no
    // key.
    h.key_parse_name = [](const char* name) { return std::string(name) == "F2" ? 0x10071 : 0; };
    h.exkey_press_key = [](int32_t code) { g_sfgen_seen.keys.push_back(code); };
    // The interval is unsigned and is written that way, so the largest one reads 4294967295 and
    // not -1.
    h.extask_add = [](int32_t kind, NodeId icon, int32_t parameter, uint32_t interval) {
      g_sfgen_seen.tasks.push_back("add " + std::to_string(kind) + " " + std::to_string(icon) + " " +
                                   std::to_string(parameter) + " " + std::to_string(interval));
      return 1;
    };
    h.extask_remove = [](int32_t kind, NodeId icon, int32_t parameter) {
      g_sfgen_seen.tasks.push_back("remove " + std::to_string(kind) + " " + std::to_string(icon) + " " +
                                   std::to_string(parameter));
    };
    // The handle is cleared before the early return, so a refused request leaves 0 in it. An
    // accepting object hands over a new text for a get request only; set and close are accepted
    // with the handle still 0.
    h.exobj_offer_request = [](uint32_t message, const NamedRequest* request, MemHandle* result) {
      g_sfgen_seen.requests.push_back(std::to_string(message) + " " + request->window + "|" + request->property +
                                      "|" + request->value);
      *result = 0;
      if (g_sfgen_seen.property_answer.empty()) return 0;
      if (message == SFGEN_REQUEST_GET) *result = sfarg_new_text(g_sfgen_seen.property_answer);
      return 1;
    };
    // Answers 0 and leaves the output untouched when the icon or the role has no rectangle. The
    // icon is looked up with find, so asking about an unknown one adds no entry to the map.
    h.exobj_icon_rect = [](NodeId icon, int16_t role, int32_t out[4]) {
      auto found = g_sfgen_seen.rects.find(icon);
      if (found == g_sfgen_seen.rects.end() || !found->second.count(role)) return 0;
      for (int i = 0; i < 4; ++i) out[i] = found->second[role][static_cast<size_t>(i)];
      return 1;
    };
    h.ssb_set_old_style = [](int32_t on) { g_sfgen_seen.old_style = on; };
    h.prnta_print_screen = [](int32_t) { ++g_sfgen_seen.prints; };
  }
  // The reset takes the fakes out of the table and leaves defaults that do nothing; the fill must
  // come after it, or it would be wiped again.
  void TearDown() override {
    script_hooks_reset();
    hookfill_script();
    ExprTest::TearDown();
  }
  std::string number(NodeId icon) { return std::to_string(static_cast<int64_t>(icon)); }
  // Runs statements as a Calc icon does; 0 or the error.
  ErrorCode run(const std::string& source) {
    // Compiles first and hands back a compile error without evaluating anything. The compiled
    // block belongs to this function once the scan succeeds, and the value is released too, even
    // when the evaluation fails.
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ErrorCode error = ev_scan_compile(icon_, source.c_str(), &block, &size, 1, '.', ',', &position, &length);
    if (error) return error;
    ScriptValue v;
    eval_clear_value(&v);
    error = eval_evaluate(icon_, block, &v, 1);
    pmem_free(block);
    eval_free_value(&v);
    return error;
  }
};

// The variable n shows how far the calculation came: it is 0 before the call and becomes 1 only if
// the statement after GoTo runs. The error stays 0 in both halves, so stopping is not reported as
// a failure.
TEST_F(SfgenTest, GoToPostsAndStopsTheCalculationOnlyForAnotherRealIcon) {
  define({"n"});
  const NodeId other = add_icon("Other");
  g_sfgen_seen.current = icon_;
  // The current icon, the root, a reserved index and 0 do nothing, and the
  // calculation goes on.
  const NodeId reserved = (root_ & 0xFFFF0000u) | 6;
  for (NodeId target : {icon_, root_, reserved, NodeId{0}, NodeId{0x7FFF1234}}) {
    // Setting n back to 0 in each round keeps the 1 of the previous target from passing the check.
    EXPECT_EQ(run("n := 0\rGoTo(" + number(target) + ")\rn := 1"), 0) << target;
    EXPECT_EQ(value_of("n"), "i:1") << target;
  }
  EXPECT_TRUE(g_sfgen_seen.go_to.empty());
  // Another icon is posted and what follows does not run.
  EXPECT_EQ(run("n := 0\rGoTo(" + number(other) + ")\rn := 1"), 0);
  EXPECT_EQ(value_of("n"), "i:0");
  EXPECT_EQ(g_sfgen_seen.go_to, (std::vector<NodeId>{other}));
}

TEST_F(SfgenTest, RestartQuitAndQuitRestartPostAndStopTheCalculation) {
  define({"n"});
  // Both counters are compared in every case, so a Restart that also asked to quit would fail. A
  // missing option counts as 0, as the rows without an argument show.
  const struct {
    const char* call;
    int32_t restarts;
    std::vector<std::pair<int32_t, int32_t>> quits;
  } cases[] = {
      {"Restart()", 1, {}},
      {"Quit()", 0, {{0, 0}}},
      {"Quit(3)", 0, {{3, 0}}},
      {"QuitRestart()", 0, {{0, 1}}},
      {"QuitRestart(1)", 0, {{1, 1}}},
  };
  for (const auto& c : cases) {
    g_sfgen_seen = SfgenSeen{};
    EXPECT_EQ(run(std::string("n := 0\r") + c.call + "\rn := 1"), 0) << c.call;
    EXPECT_EQ(value_of("n"), "i:0") << c.call << ": the statement after it did not run";
    EXPECT_EQ(g_sfgen_seen.restarts, c.restarts) << c.call;
    EXPECT_EQ(g_sfgen_seen.quits, c.quits) << c.call;
  }
}

TEST_F(SfgenTest, PressKeyPressesOnlyAKeyItsNameGives) {
  // The answer is 0 for a pressed key too, so only the recorded codes tell the three calls apart.
  check({{"PressKey(\"\")", "i:0"}, {"PressKey(\"NoSuchKey\")", "i:0"}, {"PressKey(\"F2\")", "i:0"}});
  EXPECT_EQ(g_sfgen_seen.keys, (std::vector<int32_t>{0x10071}));
  // Only the first 15 characters are read: "F2" with 14 blanks is no key.
  g_sfgen_seen.keys.clear();
  // The x is the 17th character and is cut off. What remains is "F2" and 13 blanks, which the fake
  // does not match; trimming the blanks would press the key and fail the test.
  EXPECT_EQ(value_of("PressKey(\"F2              x\")"), "i:0");
  EXPECT_TRUE(g_sfgen_seen.keys.empty());
}

TEST_F(SfgenTest, SaveRecordsReplacesTheSaveTaskWithOneSaveOrAPeriodicOne) {
  // The texts read kind, icon, parameter, interval. Parameter 0 is the single save and 1 the
  // periodic one. An argument of 5 gives 5 * 60000 = 300000; 100000 would give 6000000000, beyond
  // 32 bits, so it is held at the maximum instead of wrapping.
  const struct {
    const char* call;
    const char* added;
  } cases[] = {
      {"SaveRecords()", "add 3 0 0 0"},
      {"SaveRecords(0)", "add 3 0 0 0"},
      {"SaveRecords(-4)", "add 3 0 0 0"},
      {"SaveRecords(5)", "add 3 0 1 300000"},
      {"SaveRecords(100000)", "add 3 0 1 4294967295"},  // held at the 32-bit interval
  };
  for (const auto& c : cases) {
    g_sfgen_seen.tasks.clear();
    EXPECT_EQ(value_of(c.call), "i:0") << c.call;
    // Both kinds of task are removed before the new one is added. Adding first would let the
    // removal take the new task away, and removing one kind would leave a single and a periodic
    // save side by side.
    EXPECT_EQ(g_sfgen_seen.tasks, (std::vector<std::string>{"remove 3 0 0", "remove 3 0 1", c.added})) << c.call;
  }
}

TEST_F(SfgenTest, NamedRequestsGoToTheObjectsAndGetPropertyAnswersTheTakersText) {
  // With no answer set the fake refuses each request, and the calls still end without an error:
  // empty text for the get, 0 for the others.
  check({{"GetProperty(\"Win\", \"Caption\")", "s:"},
         {"SetProperty(\"Win\", \"Caption\", \"Hello\")", "i:0"},
         {"CloseWindow(\"Win\")", "i:0"}});
  // Parts a call does not use arrive as empty text: closing names only the window.
  EXPECT_EQ(g_sfgen_seen.requests,
            (std::vector<std::string>{"58 Win|Caption|", "57 Win|Caption|Hello", "59 Win||"}));
  g_sfgen_seen.property_answer = "Title text";
  check({{"GetProperty(\"Win\", \"Caption\")", "s:Title text"}, {"SetProperty(\"Win\", \"a\", \"b\")", "i:0"}});
}

TEST_F(SfgenTest, OverlappingMeetsTheDisplayAndDrawnPicturesRectangles) {
  g_sfgen_seen.rects[101][0] = {0, 0, 10, 10};
  g_sfgen_seen.rects[102][0] = {10, 0, 20, 10};  // touches 101's right edge only
  g_sfgen_seen.rects[103][0] = {30, 30, 40, 40};
  g_sfgen_seen.rects[103][10] = {5, 5, 31, 31};  // its drawn pictures reach 101
  // Lies within 101's range but is 5 - 5 = 0 wide, so it overlaps nothing.
  g_sfgen_seen.rects[104][0] = {5, 5, 5, 50};    // empty
  g_sfgen_seen.rects[105][10] = {0, 0, 50, 50};  // drawn pictures without a display
  // Its width is 4294967295, too large for a signed 32-bit number; comparing edges works here
  // where subtracting them would overflow.
  g_sfgen_seen.rects[106][0] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  // 101 and 103 are asked in both orders because only 103 has drawn pictures. 999 has no rectangle
  // at all.
  check({{"Overlapping(101, 102)", "i:0"},
         {"Overlapping(101, 103)", "i:1"},
         {"Overlapping(103, 101)", "i:1"},
         {"Overlapping(101, 104)", "i:0"},
         {"Overlapping(101, 105)", "i:0"},
         {"Overlapping(101, 999)", "i:0"},
         {"Overlapping(106, 101)", "i:1"},
         {"Overlapping(101, 101)", "i:1"}});
}

TEST_F(SfgenTest, PlatformAnswersAndFunctionsThatDoNothing) {
  // The application text ends in a blank that belongs to it, hence the count of 4.
  check({{"Application()", "s:QRX "},
         {"CharCount(Application())", "i:4"},
         {"BlazeFuncOne(1, 2, 3)", "i:0"},
         {"BlazeFuncTen()", "i:0"},
         {"GoToNetPage(\"http://example.org\", \"w\")", "i:0"},
         {"NetDownload(\"http://example.org\")", "s:"},
         {"DisableCmdSpace(1)", "s:"},
         {"ShowTitleBar(1)", "i:0"},
         {"GetMovieInstance(0)", "i:0"}});
  EXPECT_TRUE(g_sfgen_seen.go_to.empty() && g_sfgen_seen.quits.empty() && g_sfgen_seen.requests.empty());
  EXPECT_EQ(value_of("OldStyleScrollBars()"), "i:1");
  EXPECT_EQ(g_sfgen_seen.old_style, 1);
}

TEST_F(SfgenTest, PrintScreenPrintsUnlessThePresentationIsPaused) {
  // The answer is 0 whether or not anything is printed, so the counter is what shows the pause at
  // work.
  EXPECT_EQ(value_of("PrintScreen()"), "i:0");
  EXPECT_EQ(g_sfgen_seen.prints, 1);
  g_sfgen_seen.frozen = 1;
  EXPECT_EQ(value_of("PrintScreen()"), "i:0");
  EXPECT_EQ(g_sfgen_seen.prints, 1);
}

TEST_F(SfgenTest, FlushKeysTakesTheKeyboardMessagesAndBeepBeeps) {
  int32_t flushed = 0;
  // The fake cannot capture the local counter, so it reaches it through a static pointer. That
  // pointer is good only during this test; TearDown takes the fake out of the table.
  static int32_t* s_flushed = nullptr;
  s_flushed = &flushed;
  script_hooks.exkey_flush = []() { ++*s_flushed; };
  // Two messages inside the keyboard range and one outside it, to show that the flush filters and
  // does not empty the queue.
  pmsg_post({0, MSG_KEYDOWN, 65, 0});
  pmsg_post({0, MSG_CHAR, 97, 0});
  pmsg_post({0, MSG_TIMER, 1, 0});
  EXPECT_EQ(value_of("FlushKeys()"), "i:0");
  EXPECT_EQ(flushed, 1) << "the typeahead queue too";
  PMessage left{};
  EXPECT_FALSE(pmsg_peek(&left, 0, MSG_KEYFIRST, MSG_KEYLAST, false));
  ASSERT_TRUE(pmsg_peek(&left, 0, 0, 0, true));
  EXPECT_EQ(left.message, MSG_TIMER) << "other messages stay";

  // The count runs on across calls, so the test compares it with the value read just before.
  const uint32_t beeps = psound_beep_count();
  EXPECT_EQ(value_of("Beep()"), "i:0");
  EXPECT_EQ(psound_beep_count(), beeps + 1);
}

TEST_F(SfgenTest, WithoutTheUpperFloorsEveryDefaultAnswersNothing) {
  // No fill follows this reset, so the calls below reach the bare defaults. Those without an
  // answer are tested simply by returning.
  script_hooks_reset();
  ScriptHooks& h = script_hooks;
  h.exkernel_post_go_to(7);
  h.exkernel_post_restart();
  h.ex_request_quit(0, 0);
  h.exkey_press_key(65);
  h.exkey_flush();
  h.exwind_update_screen();
  EXPECT_EQ(h.exmenu_bar_height_added(), 0);
  EXPECT_EQ(h.extask_add(3, 0, 0, 0), 0);
  h.extask_remove(3, 0, 0);
  h.prnta_print_screen(0);
  h.ssb_set_old_style(1);
  NamedRequest request{"w", "p", "v"};
  // Starts at 99 so that the 0 checked below must have been written by the default.
  MemHandle result = 99;
  EXPECT_EQ(h.exobj_offer_request(SFGEN_REQUEST_GET, &request, &result), 0);
  EXPECT_EQ(result, 0u);
  int32_t rect[4] = {};
  EXPECT_EQ(h.exobj_icon_rect(7, 0, rect), 0);
}

}  // namespace
