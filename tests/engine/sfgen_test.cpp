// The general functions called from a Calc icon's expressions, checked by
// what they leave in the engine: what GoTo, Restart, Quit and QuitRestart
// post as the kernel's command and that the rest of the calculation does
// not run; key names PressKey accepts into the typeahead queue; the
// user-records save task of SaveRecords; the named requests and the
// overlap of two displays against the presentation's display objects; the
// answers of the stubs.
#include "engine/sfgen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "engine/task.h"
#include "graphics/dispobj.h"
#include "graphics/ssb.h"
#include "platform/pmsg.h"
#include "platform/psound.h"
#include "script/runstate.h"
#include "script/sfarg.h"
#include "shell/hookfill.h"
#include "tests/script/sfexpr_util.h"

namespace {

// The quit option's restart bit in the kernel's quit command.
constexpr uint32_t kSfgenTestRestartBit = 16;

// What the fakes and the presentation's objects saw.
struct SfgenSeen {
  std::vector<std::string> requests;
  std::string property_answer;  // what the accepting object answers; none when empty
  int32_t prints = 0;
  int32_t frozen = 0;
  NodeId current = 0;
};
SfgenSeen g_sfgen_seen;

// An object that records every named request and takes it when an answer
// is set, answering a get with that answer.
int32_t sfgen_test_request_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message < SFGEN_REQUEST_SET || message > SFGEN_REQUEST_CLOSE) return dispobj_plain_proc(object, message, block);
  const auto* request = static_cast<const NamedRequest*>(block->pointer);
  g_sfgen_seen.requests.push_back(std::to_string(message) + " " + request->window + "|" + request->property + "|" +
                                  request->value);
  if (g_sfgen_seen.property_answer.empty()) return 0;
  if (message == SFGEN_REQUEST_GET) block->result = sfarg_new_text(g_sfgen_seen.property_answer);
  return 1;
}

// The user-records save tasks: "kind icon parameter interval" each.
int32_t sfgen_test_collect_task(TimedTask* task, void* data) {
  const auto* engine = reinterpret_cast<const EngineTask*>(task);
  if (task->finished || task->size < sizeof(EngineTask) || engine->kind != SFGEN_SAVE_RECORDS_TASK) return 0;
  static_cast<std::vector<std::string>*>(data)->push_back(
      std::to_string(engine->kind) + " " + std::to_string(engine->icon) + " " + std::to_string(engine->parameter) +
      " " + std::to_string(task->interval));
  return 0;
}

class SfgenTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    task_init();
    g_sfgen_seen = SfgenSeen{};
    exkernel_drop_commands();
    exkey_flush();
    dispobj_reset_presentation();
    dispobj_set_presentation_area({0, 0, 640, 480});
    RunStateService run = runstate();
    run.current_icon = []() { return g_sfgen_seen.current; };
    run.is_frozen = []() { return g_sfgen_seen.frozen; };
    runstate_install(&run);
    engine_hooks.prnta_print_screen = [](int32_t) { ++g_sfgen_seen.prints; };
  }
  void TearDown() override {
    exkernel_drop_commands();
    exkey_flush();
    dispobj_reset_presentation();
    ssb_set_old_style_default(0);
    engine_hooks_reset();
    hookfill_engine();
    exkernel_install_run_state();
    task_free();
    ExprTest::TearDown();
  }
  std::string number(NodeId icon) { return std::to_string(static_cast<int64_t>(icon)); }
  // Runs statements as a Calc icon does; 0 or the error.
  ErrorCode run(const std::string& source) {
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
  // The pending kernel command as "type icon value", "" when none.
  std::string pending() {
    KernelCommand command{};
    if (!exkernel_peek_command(&command)) return "";
    return std::to_string(command.type) + " " + std::to_string(command.icon) + " " + std::to_string(command.value);
  }
  // A display object of the icon and role in the presentation.
  int32_t make(NodeId icon, int16_t role, const Rect& bounds, DisplayObjectProc kind = dispobj_plain_proc) {
    uint8_t record[sizeof(DisplayObject)] = {};
    dispobj_init_record(record, static_cast<int32_t>(sizeof record), dispobj_plain_proc, 0, bounds);
    return exobj_create_object(record, kind, icon, role, DISPOBJ_BACK_LAYER, 0);
  }
  std::vector<std::string> save_tasks() {
    std::vector<std::string> out;
    task_walk(sfgen_test_collect_task, &out);
    return out;
  }
};

TEST_F(SfgenTest, GoToPostsAndStopsTheCalculationOnlyForAnotherRealIcon) {
  define({"n"});
  const NodeId other = add_icon("Other");
  g_sfgen_seen.current = icon_;
  // The current icon, the root, a reserved index and 0 do nothing, and the
  // calculation goes on.
  const NodeId reserved = (root_ & 0xFFFF0000u) | 6;
  for (NodeId target : {icon_, root_, reserved, NodeId{0}, NodeId{0x7FFF1234}}) {
    EXPECT_EQ(run("n := 0\rGoTo(" + number(target) + ")\rn := 1"), 0) << target;
    EXPECT_EQ(value_of("n"), "i:1") << target;
  }
  EXPECT_EQ(pending(), "");
  // Another icon is posted and what follows does not run.
  EXPECT_EQ(run("n := 0\rGoTo(" + number(other) + ")\rn := 1"), 0);
  EXPECT_EQ(value_of("n"), "i:0");
  EXPECT_EQ(pending(), std::to_string(EXKERNEL_GO_TO_ICON) + " " + number(other) + " 0");
}

TEST_F(SfgenTest, RestartQuitAndQuitRestartPostAndStopTheCalculation) {
  define({"n"});
  const struct {
    const char* call;
    uint32_t type;
    uint32_t value;
  } cases[] = {
      {"Restart()", EXKERNEL_RESTART, 0},
      {"Quit()", EXKERNEL_CALL_ROUTINE, 0},
      {"Quit(3)", EXKERNEL_CALL_ROUTINE, 3},
      {"QuitRestart()", EXKERNEL_CALL_ROUTINE, kSfgenTestRestartBit},
      {"QuitRestart(1)", EXKERNEL_CALL_ROUTINE, 1 | kSfgenTestRestartBit},
  };
  for (const auto& c : cases) {
    exkernel_drop_commands();
    EXPECT_EQ(run(std::string("n := 0\r") + c.call + "\rn := 1"), 0) << c.call;
    EXPECT_EQ(value_of("n"), "i:0") << c.call << ": the statement after it did not run";
    KernelCommand command{};
    ASSERT_EQ(exkernel_peek_command(&command), 1) << c.call;
    EXPECT_EQ(command.type, c.type) << c.call;
    EXPECT_EQ(command.value, c.value) << c.call;
  }
}

TEST_F(SfgenTest, PressKeyPressesOnlyAKeyItsNameGives) {
  const int32_t f2 = key_parse_name("F2");
  ASSERT_NE(f2, 0);
  check({{"PressKey(\"\")", "i:0"}, {"PressKey(\"NoSuchKey\")", "i:0"}, {"PressKey(\"F2\")", "i:0"}});
  // One press: the key goes down and comes up again, nothing else.
  std::vector<int32_t> codes;
  KeyEvent event{};
  while (exkey_take_next(&event)) {
    if (event.kind != KEY_EVENT_CHAR) codes.push_back(event.code);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{f2, f2}));
  // Only the first 15 characters are read: "F2" with 14 blanks is no key.
  EXPECT_EQ(value_of("PressKey(\"F2              x\")"), "i:0");
  EXPECT_EQ(exkey_count(), 0);
}

TEST_F(SfgenTest, SaveRecordsReplacesTheSaveTaskWithOneSaveOrAPeriodicOne) {
  const struct {
    const char* call;
    const char* task;
  } cases[] = {
      {"SaveRecords()", "3 0 0 0"},
      {"SaveRecords(0)", "3 0 0 0"},
      {"SaveRecords(-4)", "3 0 0 0"},
      {"SaveRecords(5)", "3 0 1 300000"},
      {"SaveRecords(100000)", "3 0 1 4294967295"},  // held at the 32-bit interval
      {"SaveRecords(1)", "3 0 1 60000"},             // the periodic one replaced too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(c.call), "i:0") << c.call;
    EXPECT_EQ(save_tasks(), (std::vector<std::string>{c.task})) << c.call << ": one task at a time";
  }
}

TEST_F(SfgenTest, NamedRequestsGoToTheObjectsAndGetPropertyAnswersTheTakersText) {
  ASSERT_NE(make(add_icon("A"), 0, {0, 0, 10, 10}, sfgen_test_request_proc), 0);
  check({{"GetProperty(\"Win\", \"Caption\")", "s:"},
         {"SetProperty(\"Win\", \"Caption\", \"Hello\")", "i:0"},
         {"CloseWindow(\"Win\")", "i:0"}});
  EXPECT_EQ(g_sfgen_seen.requests,
            (std::vector<std::string>{"58 Win|Caption|", "57 Win|Caption|Hello", "59 Win||"}));
  g_sfgen_seen.property_answer = "Title text";
  check({{"GetProperty(\"Win\", \"Caption\")", "s:Title text"}, {"SetProperty(\"Win\", \"a\", \"b\")", "i:0"}});
}

TEST_F(SfgenTest, OverlappingMeetsTheDisplayAndDrawnPicturesRectangles) {
  const NodeId a = add_icon("A"), b = add_icon("B"), c = add_icon("C"), d = add_icon("D"), e = add_icon("E"),
               f = add_icon("F");
  ASSERT_NE(make(a, 0, {0, 0, 10, 10}), 0);
  ASSERT_NE(make(b, 0, {10, 0, 20, 10}), 0);  // touches A's right edge only
  ASSERT_NE(make(c, 0, {30, 30, 40, 40}), 0);
  ASSERT_NE(make(c, 10, {5, 5, 31, 31}), 0);  // its drawn pictures reach A
  ASSERT_NE(make(d, 0, {5, 5, 5, 50}), 0);    // empty
  ASSERT_NE(make(e, 10, {0, 0, 50, 50}), 0);  // drawn pictures without a display
  ASSERT_NE(make(f, 0, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), 0);
  const auto call = [](NodeId x, NodeId y) {
    return "Overlapping(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  const struct {
    NodeId x, y;
    const char* value;
  } cases[] = {{a, b, "i:0"}, {a, c, "i:1"}, {c, a, "i:1"}, {a, d, "i:0"}, {a, e, "i:0"},
               {a, 999, "i:0"}, {f, a, "i:1"}, {a, a, "i:1"}};
  for (const auto& k : cases) EXPECT_EQ(value_of(call(k.x, k.y)), k.value) << call(k.x, k.y);
}

TEST_F(SfgenTest, PlatformAnswersAndFunctionsThatDoNothing) {
  check({{"Application()", "s:QRX "},
         {"CharCount(Application())", "i:4"},
         {"BlazeFuncOne(1, 2, 3)", "i:0"},
         {"BlazeFuncTen()", "i:0"},
         {"GoToNetPage(\"http://example.org\", \"w\")", "i:0"},
         {"NetDownload(\"http://example.org\")", "s:"},
         {"DisableCmdSpace(1)", "s:"},
         {"ShowTitleBar(1)", "i:0"},
         {"GetMovieInstance(0)", "i:0"}});
  EXPECT_EQ(pending(), "");
  EXPECT_EQ(exkey_count(), 0);
  EXPECT_EQ(value_of("OldStyleScrollBars()"), "i:1");
  EXPECT_EQ(ssb_get_old_style_default(), 1);
}

TEST_F(SfgenTest, PrintScreenPrintsUnlessThePresentationIsPaused) {
  EXPECT_EQ(value_of("PrintScreen()"), "i:0");
  EXPECT_EQ(g_sfgen_seen.prints, 1);
  g_sfgen_seen.frozen = 1;
  EXPECT_EQ(value_of("PrintScreen()"), "i:0");
  EXPECT_EQ(g_sfgen_seen.prints, 1);
}

TEST_F(SfgenTest, FlushKeysTakesTheKeyboardMessagesAndBeepBeeps) {
  exkey_press_key(key_parse_name("F2"));
  ASSERT_GT(exkey_count(), 0);
  pmsg_post({0, MSG_KEYDOWN, 65, 0});
  pmsg_post({0, MSG_CHAR, 97, 0});
  pmsg_post({0, MSG_TIMER, 1, 0});
  EXPECT_EQ(value_of("FlushKeys()"), "i:0");
  EXPECT_EQ(exkey_count(), 0) << "the typeahead queue too";
  PMessage left{};
  EXPECT_FALSE(pmsg_peek(&left, 0, MSG_KEYFIRST, MSG_KEYLAST, false));
  ASSERT_TRUE(pmsg_peek(&left, 0, 0, 0, true));
  EXPECT_EQ(left.message, MSG_TIMER) << "other messages stay";

  const uint32_t beeps = psound_beep_count();
  EXPECT_EQ(value_of("Beep()"), "i:0");
  EXPECT_EQ(psound_beep_count(), beeps + 1);
}

}  // namespace
