// The video, window, menu, clipboard, synchronisation, OLE and media-seek
// system functions, and those that answer a bare 0, called the way an
// author calls them: from Calc icons of a running piece (headless
// harness), each call's result assigned to a variable of its own. The
// flow stops at a Wait icon after each group of calls (a moment), where
// the test reads the results and looks at the effect where it happens:
// the tests' video driver's log, the presentation window, the clipboard
// and the entry field, the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/nodeprop.h"
#include "core/noderec.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/extextq.h"
#include "engine/exvar.h"
#include "engine/smenu.h"
#include "graphics/dmlist.h"
#include "graphics/dispobj.h"
#include "graphics/sim.h"
#include "graphics/ssb.h"
#include "graphics/textobj.h"
#include "media/exmovie.h"
#include "media/videos.h"
#include "platform/pclip.h"
#include "platform/pclock.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "script/eval.h"
#include "script/var.h"
#include "tests/engine/interaction_util.h"
#include "tests/media/media_fixture.h"
#include "tests/media/videos_fixture.h"
#include "text/ed.h"

namespace sfuncmediatest {
namespace {

// One call of the table: the moment (the Wait icon the flow reaches just
// after it), the call as an author writes it, and its result.
struct SfuncMediaCall {
  const char* moment;
  const char* call;
  bool is_text;
  int32_t number;
  const char* text;
};
constexpr SfuncMediaCall sfunc_media_number(const char* moment, const char* call, int32_t number) {
  return SfuncMediaCall{moment, call, false, number, ""};
}
constexpr SfuncMediaCall sfunc_media_text(const char* moment, const char* call, const char* text) {
  return SfuncMediaCall{moment, call, true, 0, text};
}

// A Wait icon holds the flow this long after each moment's calls.
constexpr const char* kSfuncMediaHold = "1";

class SfuncMediaRunTest : public interactiontest::InteractionHarness {
 protected:
  void TearDown() override {
    pclip_reset();
    ssb_set_old_style_default(0);
    EngineHarness::TearDown();
  }

  // A Calc icon under the parent that assigns each call of the moment to
  // the call's variable (defined here), in the table's order.
  NodeId calls(NodeId parent, const std::vector<SfuncMediaCall>& table, const char* moment) {
    calls_ = &table;
    std::string source;
    for (size_t i = 0; i < table.size(); ++i) {
      if (std::strcmp(table[i].moment, moment) != 0) continue;
      const std::string name = variable(i);
      if (!var_find_user_variable(1, name.c_str())) {
        EXPECT_NE(piecebld_define_variable(1, name.c_str()), 0u);
      }
      source += (source.empty() ? "" : "\r") + name + " := " + table[i].call;
    }
    const NodeId icon = piecebld_add(parent, NODE_CALC, (std::string("Calls ") + moment).c_str());
    EXPECT_TRUE(piecebld_set_calc(icon, source.c_str())) << piecebld_last_error() << ": " << source;
    return icon;
  }
  // A Wait icon of its own title that holds the flow.
  NodeId hold(const char* title) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_expression(icon, 1007, kSfuncMediaHold, 0)) << piecebld_last_error();
    return icon;
  }
  // The calls of the moment followed by the Wait icon named by it.
  void moment(const std::vector<SfuncMediaCall>& table, const char* title) {
    calls(root_, table, title);
    hold(title);
  }
  // Runs the flow on until it waits at the icon of that title.
  void reach(const char* title) {
    const NodeId target = find(title);
    ASSERT_NE(target, 0u) << title;
    for (int32_t n = 0; n < 100 && exkernel_current_icon() != target; ++n) {
      advance(100);
      run_until_idle();
    }
    ASSERT_EQ(exkernel_current_icon(), target) << title;
  }
  // Checks the results of the moment's calls.
  void check(const char* moment) {
    ASSERT_NE(calls_, nullptr);
    int32_t checked = 0;
    for (size_t i = 0; i < calls_->size(); ++i) {
      const SfuncMediaCall& c = (*calls_)[i];
      if (std::strcmp(c.moment, moment) != 0) continue;
      ++checked;
      SCOPED_TRACE(std::string(c.call) + " at " + moment);
      const VarId id = var_find_user_variable(1, variable(i).c_str());
      ASSERT_NE(id, 0u);
      ScriptValue v{};
      exvar_get_variable_value(exkernel_current_icon(), id, 0, &v);
      if (c.is_text) {
        ASSERT_EQ(v.type, EVAL_TYPE_STRING);
        EXPECT_EQ(std::string(exvar_lock_value_text(&v)), c.text);
        exvar_unlock_value_text(&v);
      } else {
        ASSERT_EQ(v.type, EVAL_TYPE_INTEGER) << "an integer result";
        EXPECT_EQ(v.u.integer, c.number);
      }
      eval_free_value(&v);
    }
    EXPECT_GT(checked, 0) << "no call at " << moment;
  }
  static std::string variable(size_t index) { return "Result" + std::to_string(index); }

  const std::vector<SfuncMediaCall>* calls_ = nullptr;
};

// ---- video ----------------------------------------------------------

// A command the tests' video driver got: the command, its value (or the
// played frame) and the play flags or text number.
struct SfuncMediaCommand {
  int32_t command;
  int64_t value;
  int32_t b = 0, c = 0;
  const char* text = "";
};

class SfuncMediaVideoTest : public SfuncMediaRunTest, public videotest::VideoWorld {
 protected:
  void SetUp() override {
    SfuncMediaRunTest::SetUp();
    open_video();
    configure("Test Player", "Test Overlay");
  }
  void TearDown() override {
    close_video();
    SfuncMediaRunTest::TearDown();
  }
  // The commands that steer the player and the overlay, in order: without
  // the questions (ready, frame, playing, frame count) and the binding of
  // the drivers at the first call, which the engine does by itself.
  std::vector<videotest::Call> sent() const {
    static constexpr int32_t kSteering[] = {VDO_PLAY_TO, VDO_SEEK,  VDO_STEP_BACK, VDO_STEP_FORWARD,
                                            VDO_STOP,    VDO_SPEED, VDO_DISPLAY,   VDO_FRAME_NUMBERS,
                                            VDO_AUDIO,   VDO_TEXT,  VDO_SEND,      VDO_KEY_COLOR};
    std::vector<videotest::Call> out;
    for (const videotest::Call& c : driver_.log()) {
      if (std::find(std::begin(kSteering), std::end(kSteering), c.command) != std::end(kSteering)) out.push_back(c);
    }
    return out;
  }
  void expect_sent(const std::vector<SfuncMediaCommand>& expected) {
    const std::vector<videotest::Call> log = sent();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
      SCOPED_TRACE(i);
      const SfuncMediaCommand& e = expected[i];
      EXPECT_EQ(log[i].command, e.command);
      if (e.command == VDO_PLAY_TO || e.command == VDO_TEXT || e.command == VDO_SEND || e.command == VDO_KEY_COLOR) {
        EXPECT_EQ(log[i].command == VDO_KEY_COLOR ? log[i].b : log[i].a, e.value);
        if (e.command == VDO_PLAY_TO) {
          EXPECT_EQ(log[i].b, e.b) << "normal speed";
          EXPECT_EQ(log[i].c, e.c) << "reverse";
        }
        if (e.command == VDO_TEXT) {
          EXPECT_EQ(log[i].b, e.b) << "frame numbers";
        }
        EXPECT_STREQ(log[i].text, e.text);
      } else {
        EXPECT_EQ(log[i].value, e.value);
      }
    }
  }
};

// Without a current Video icon the range is the device's whole one; the
// Video icon then makes its frame-number option VideoText's.
TEST_F(SfuncMediaVideoTest, EachVideoFunctionSendsItsCommandsAndAnswersItsResult) {
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Picture and sound", "VideoText(\"FR\", 7)", 0),
      sfunc_media_number("Picture and sound", "VideoDisplay(0)", 0),
      sfunc_media_number("Picture and sound", "VideoDisplay(2)", 0),
      sfunc_media_number("Picture and sound", "VideoSound(3, 1)", 0),
      sfunc_media_number("Picture and sound", "VideoSound(1, 0)", 0),
      sfunc_media_number("Picture and sound", "VideoSound(4, 1)", 0),
      sfunc_media_number("Picture and sound", "VideoSound(0, 1)", 0),
      sfunc_media_number("Speeds", "VideoSpeed(9)", 0),
      sfunc_media_number("Speeds", "VideoSpeed(-2)", 0),
      sfunc_media_number("Speeds", "VideoSpeed(3)", 0),
      sfunc_media_number("Speeds", "VideoSpeed(0)", 0),
      sfunc_media_number("Frames", "VideoSeek(0)", 0),
      sfunc_media_number("Frames", "VideoSeek(40)", 0),
      sfunc_media_number("Frames", "VideoStep(1)", 0),
      sfunc_media_number("Frames", "VideoStep(0)", 0),
      sfunc_media_number("Frames", "VideoPlay(20)", 0),
      sfunc_media_number("Frames", "VideoPlay(60)", 0),
      sfunc_media_number("Frames", "VideoPause()", 0),
      sfunc_media_text("Device", "VideoSend(\"FR 12\", 4)", "ack FR 12"),
      sfunc_media_number("Device", "VideoChromaKey(65535, 0, 0)", 0),
      sfunc_media_number("Tape playing", "VideoText(\"A\", 1)", 0),
      sfunc_media_number("Tape playing", "MediaSeek(IconID@\"Tape\", 0)", 0),
      sfunc_media_number("Tape playing", "MediaSeek(IconID@\"Tape\", 33)", 0),
      sfunc_media_number("Tape playing", "MediaSeek(IconID@\"Calls Tape playing\", 12)", 0),
      sfunc_media_number("Tape playing", "GetMovieInstance(IconID@\"Tape\")", 0),
  };
  hold("Start");
  moment(table, "Picture and sound");
  moment(table, "Speeds");
  moment(table, "Frames");
  moment(table, "Device");
  const NodeId tape = piecebld_add(root_, NODE_VIDEO, "Tape");
  ASSERT_TRUE(piecebld_set_option(tape, NODE_ATTR_VIDEO_SPEED, 3));
  ASSERT_TRUE(piecebld_set_option(tape, NODE_ATTR_VIDEO_CONCURRENT, 1));
  ASSERT_TRUE(piecebld_set_option(tape, NODE_ATTR_VIDEO_FRAME_NUMBERS, 1));
  ASSERT_TRUE(piecebld_set_expression(tape, NODE_PROP_VIDEO_START, "10", 0)) << piecebld_last_error();
  ASSERT_TRUE(piecebld_set_expression(tape, NODE_PROP_VIDEO_END, "50", 0)) << piecebld_last_error();
  hold("Tape started");
  moment(table, "Tape playing");
  play();
  videos_load_settings(videos_state());
  start();
  run_until_idle();
  reach("Start");
  driver_.clear_log();
  reach("Picture and sound");
  check("Picture and sound");
  expect_sent({{VDO_TEXT, 7, 0, 0, "FR"},
               {VDO_DISPLAY, 0},
               {VDO_DISPLAY, 1},
               {VDO_AUDIO, 3},
               {VDO_AUDIO, 2}});  // channels 4 and 0 are no channels

  const struct {
    const char* moment;
    std::vector<SfuncMediaCommand> commands;
  } moments[] = {
      {"Speeds",
       {{VDO_SPEED, 2}, {VDO_PLAY_TO, 1, 0, 1}, {VDO_SPEED, 3}, {VDO_PLAY_TO, VIDEOS_FRAME_LIMIT, 1, 0}, {VDO_STOP, 0}}},
      {"Frames",
       {{VDO_SEEK, 1},
        {VDO_SEEK, 40},
        {VDO_STEP_FORWARD, 0},
        {VDO_STEP_BACK, 0},
        {VDO_PLAY_TO, 20, 1, 1},
        {VDO_PLAY_TO, 60, 1, 0},
        {VDO_STOP, 0}}},
      {"Device", {{VDO_SEND, 4, 0, 0, "FR 12"}, {VDO_KEY_COLOR, 0x0000FF}}},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    driver_.clear_log();
    reach(m.moment);
    check(m.moment);
    expect_sent(m.commands);
  }
  reach("Tape started");
  driver_.clear_log();
  reach("Tape playing");
  check("Tape playing");
  expect_sent({{VDO_TEXT, 1, 1, 0, "A"}, {VDO_SEEK, 1}, {VDO_SEEK, 33}});
}

// ---- MediaSeek of a movie and a sound ----------------------------------

TEST_F(SfuncMediaRunTest, MediaSeekMovesAShownMovieToAFrameInItsRangeOnly) {
  const NodeId clip = piecebld_add(root_, NODE_MOVIE, "Clip");
  ASSERT_TRUE(piecebld_set_option(clip, NODE_ATTR_MOVIE_TIMING, EXMOVIE_CONCURRENT));
  ASSERT_TRUE(piecebld_set_option(clip, NODE_ATTR_MOVIE_PLAY, MOVIEOBJ_TIMES));
  ASSERT_TRUE(piecebld_set_expression(clip, NODE_PROP_MOVIE_RATE, "10", 0)) << piecebld_last_error();
  mediatest::store_frames(clip, 20);
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Sought", "MediaPause(IconID@\"Clip\", 1)", 0),
      sfunc_media_number("Sought", "MediaSeek(IconID@\"Clip\", 7)", 0),
      sfunc_media_number("Sought", "MediaPosition@\"Clip\"", 7),
      sfunc_media_number("Sought", "MediaSeek(IconID@\"Clip\", 0)", 0),
      sfunc_media_number("Sought", "MediaPosition@\"Clip\"", 7),
      sfunc_media_number("Sought", "MediaSeek(IconID@\"Clip\", 21)", 0),
      sfunc_media_number("Sought", "MediaPosition@\"Clip\"", 7),
      sfunc_media_number("Sought", "MediaSeek(IconID@\"Clip\", 20)", 0),
      sfunc_media_number("Sought", "MediaPosition@\"Clip\"", 20),
      sfunc_media_number("Sought", "GetMovieInstance(IconID@\"Clip\")", 0),  // frames of its own, no driver
      sfunc_media_number("Sought", "MediaSeek(0, 3)", 0),
  };
  moment(table, "Sought");
  play();
  start();
  run_until_idle();
  reach("Sought");
  check("Sought");
  advance(3000);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(clip), 20) << "the paused movie stays where it was sought";
}

// ---- windows and bars ------------------------------------------------

TEST_F(SfuncMediaRunTest, WindowFunctionsMoveAndSizeThePresentationAndTheBarsFollowTheirFlags) {
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_OVERLAY_MENU, 0));
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Moved", "MoveWindow(40, 30)", 0),
      sfunc_media_number("Sized", "ResizeWindow(320, 200)", 0),
      sfunc_media_number("Bars", "ShowTitleBar(0)", 0),
      sfunc_media_number("Bars", "ShowTaskBar(0)", 0),
      sfunc_media_number("Bars", "ShowMenuBar(0)", 0),
      sfunc_media_number("Closed", "CloseWindow(\"Notes\")", 0),
      sfunc_media_number("Closed", "OldStyleScrollBars()", 1),
  };
  for (const char* m : {"Moved", "Sized", "Bars", "Closed"}) moment(table, m);
  play();
  start();
  run_until_idle();
  const auto client = [] {
    PRect r{};
    EXPECT_TRUE(pwin_get_client_rect(sim_get_window(), &r));
    return r;
  };
  const auto corner = [] { return pwin_client_to_screen(sim_get_window(), PPoint{0, 0}); };

  reach("Moved");
  check("Moved");
  EXPECT_EQ(corner().x, 30);
  EXPECT_EQ(corner().y, 40);

  reach("Sized");
  check("Sized");
  ASSERT_EQ(smenu_is_bar_shown(), 1);
  EXPECT_EQ(client().right - client().left, 320);
  EXPECT_EQ(client().bottom - client().top, 200 + smenu_bar_height()) << "the bar above the display adds its height";
  EXPECT_EQ(corner().x, 30) << "sizing keeps the place";

  const PRect sized = client();
  reach("Bars");
  check("Bars");
  EXPECT_EQ(smenu_is_bar_shown(), 0);
  EXPECT_EQ(client().bottom - client().top, sized.bottom - sized.top - smenu_bar_height())
      << "only the menu bar changed the window";
  EXPECT_EQ(corner().x, 30);
  EXPECT_EQ(corner().y, 40);

  reach("Closed");
  check("Closed");
  EXPECT_NE(sim_get_window(), 0u) << "no object takes the close request";
  EXPECT_EQ(ssb_get_old_style_default(), 1);
}

// ---- the text clipboard ----------------------------------------------

// The Edit functions act on the field of the waiting interaction, called
// from the feedback of click areas beside it.
TEST_F(SfuncMediaRunTest, TheEditFunctionsCopyCutAndPasteTheFieldOfTheWaitingInteraction) {
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Copy", "TextCopy()", 0),
      sfunc_media_number("Cut", "TextCut()", 0),
      sfunc_media_number("Paste", "TextPaste()", 0),
  };
  const NodeId ask = this->ask(root_, "Ask");
  respond(ask, "*", EXANSWER_TEXT_ENTRY, EXANSWER_EXIT);
  const Rect areas[] = {{300, 10, 340, 30}, {300, 40, 340, 60}, {300, 70, 340, 90}};
  int32_t n = 0;
  for (const char* name : {"Copy", "Cut", "Paste"}) {
    const NodeId response = respond(ask, name, EXANSWER_CLICK_AREA, EXANSWER_TRY_AGAIN);
    area(response, areas[n++]);
    calls(response, table, name);
  }
  wait_for_click(root_, "After");
  play_and_wait_at("Ask");
  for (char c : std::string("he{l}lo")) {
    headless_key(&run_, MSG_CHAR, static_cast<uint8_t>(c));
    run_until_idle();
  }
  const auto field = [&] {
    const char* chars = extextq_lock_field_text(ask);
    const std::string copy = chars ? chars : "<none>";
    extextq_release_field_text(ask);
    return copy;
  };
  const auto select = [&](int32_t from, int32_t to) {
    DisplayObject* object = exobj_find_object(ask, EXOBJ_ROLE_ENTRY);
    ASSERT_NE(object, nullptr);
    const MemHandle editor = textobj_data(object)->editor;
    dmlist_unlock(dispobj_presentation_list());
    ed_set_selection(editor, 0, from, to);
  };
  const auto clipboard = [] {
    if (!pclip_open(0)) return std::string("<closed>");
    const uint32_t data = pclip_get_data(PCLIP_TEXT);
    std::string out = data ? static_cast<const char*>(pmem_lock(data)) : "<none>";
    if (data) pmem_unlock(data);
    pclip_close();
    return out;
  };
  ASSERT_EQ(field(), "he{l}lo");
  const struct {
    const char* moment;
    int32_t from, to;  // the selection made before the click
    const char* field;
    const char* clipboard;
  } steps[] = {
      {"Copy", 2, 5, "he{l}lo", "{l}"},
      {"Cut", 0, 2, "{l}lo", "he"},
      {"Paste", 5, 5, "{l}lohe", "he"},
  };
  n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.moment);
    select(s.from, s.to);
    const Rect& r = areas[n++];
    EngineHarness::click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), ask) << "the interaction waits again";
    check(s.moment);
    EXPECT_EQ(field(), s.field);
    EXPECT_EQ(clipboard(), s.clipboard);
  }
}

// ---- synchronisation ---------------------------------------------------

// SyncPoint in a Calc icon sets the reference at once, so that SyncWait
// returns once that many seconds have passed on the program's clock;
// SyncPoint(1) sets it when the Calc icon's work is done.
TEST_F(SfuncMediaRunTest, SyncWaitHoldsTheCalculationUntilItsSecondsFromTheSyncPoint) {
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Synchronised", "SyncPoint()", 0),
      sfunc_media_number("Synchronised", "SyncWait(2)", 0),
      sfunc_media_number("Synchronised", "SyncWait(0.5)", 0),
      sfunc_media_number("Armed", "SyncPoint(1)", 0),
      sfunc_media_number("Waited", "SyncWait(1.5)", 0),
  };
  hold("Before");
  for (const char* m : {"Synchronised", "Armed", "Waited"}) moment(table, m);
  play();
  start();
  run_until_idle();
  const struct {
    const char* from;
    const char* to;
    uint32_t least, below;  // the milliseconds from reaching one to reaching the other
  } spans[] = {
      // The Wait icon's second, then two seconds from the sync point; the
      // half-second wait was over already.
      {"Before", "Synchronised", 3000, 3300},
      // The reference came at the end of SyncPoint(1)'s icon: the Wait
      // icon's second counts toward the second wait's one and a half.
      {"Armed", "Waited", 1500, 1700},
  };
  for (const auto& span : spans) {
    SCOPED_TRACE(span.to);
    reach(span.from);
    if (find(("Calls " + std::string(span.from)).c_str())) check(span.from);
    const uint32_t before = pclock_tick_ms();
    reach(span.to);
    check(span.to);
    const uint32_t passed = pclock_tick_ms() - before;
    EXPECT_GE(passed, span.least);
    EXPECT_LT(passed, span.below);
  }
}

// ---- OLE and the functions that answer 0 -------------------------------

// No display of this build holds an OLE object: every OLE function does
// nothing and answers 0 or the empty text, for a Display icon and for a
// Calc icon alike. The hidden functions without a handler of their own
// compile with any arguments and answer the integer 0.
TEST_F(SfuncMediaRunTest, OleAndHiddenFunctionsAnswerZeroOrNothing) {
  const NodeId shown = piecebld_add(root_, NODE_DISPLAY, "Picture");
  draw_rect(shown, Rect{10, 10, 60, 60});
  const std::vector<SfuncMediaCall> table = {
      sfunc_media_number("Answered", "OLEDoVerb(IconID@\"Picture\", \"Open\")", 0),
      sfunc_media_number("Answered", "OLEDoVerb(IconID@\"Calls Answered\")", 0),
      sfunc_media_number("Answered", "OLEIconize(IconID@\"Picture\")", 0),
      sfunc_media_number("Answered", "OLESetAutoUpdate(IconID@\"Picture\", 0)", 0),
      sfunc_media_number("Answered", "OLEUpdateNow(IconID@\"Picture\")", 0),
      sfunc_media_number("Answered", "OLESetTrigger(IconID@\"Picture\", 3)", 0),
      sfunc_media_number("Answered", "OLEGetTrigger(IconID@\"Picture\")", 0),
      sfunc_media_number("Answered", "OLESetTriggerVerb(IconID@\"Picture\", \"Edit\")", 0),
      sfunc_media_text("Answered", "OLEGetTriggerVerb(IconID@\"Picture\")", ""),
      sfunc_media_text("Answered", "OLEGetObjectVerbs(IconID@\"Picture\")", ""),
      sfunc_media_number("Answered", "NBF__(1, \"x\")", 0),
      sfunc_media_number("Answered", "InfoWindRect(1, 2, 3, 4)", 0),
      sfunc_media_number("Answered", "InfoWindFull()", 0),
      sfunc_media_number("Answered", "KillTrigger(5)", 0),
      sfunc_media_number("Answered", "SetVideoDevice(\"a\", 2)", 0),
      sfunc_media_number("Answered", "BlazeFuncOne(1, 2, 3)", 0),
      sfunc_media_number("Answered", "BlazeFuncTen()", 0),
  };
  moment(table, "Answered");
  // Not available on this platform: the name does not compile.
  const NodeId refused = piecebld_add(root_, NODE_CALC, "Refused");
  for (const char* call : {"SetMoov(1)", "RefreshScreen()", "CheckVolume(1)", "OpenDigitalMovie(\"a\")"}) {
    SCOPED_TRACE(call);
    EXPECT_FALSE(piecebld_set_calc(refused, call));
    EXPECT_EQ(piecebld_last_error(), 21);
  }
  play();
  start();
  run_until_idle();
  reach("Answered");
  check("Answered");
}

}  // namespace
}  // namespace sfuncmediatest
