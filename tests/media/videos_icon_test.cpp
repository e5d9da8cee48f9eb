// Video icons in a running piece and the Video functions: ranges, speeds,
// reverse play, the overlay, the key colour, the video task ending a wait,
// the stop condition and the controller window's place. The player is the
// tests' video driver, whose log shows what the program asked of it.
#include "media/videos_icon.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "dialogs/videos_ctl.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "graphics/sim.h"
#include "media/videos.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "script/eval.h"
#include "tests/engine/harness.h"
#include "tests/media/videos_fixture.h"

namespace {

// Joins the engine harness, which builds and runs a piece, with the video world, which supplies
// the test driver, ports and settings. A test adds its icons, calls run() and then compares the
// driver's log with what the icons should have asked for. Icons run in the order they are added,
// so the wait icon after a video shows whether the piece has gone on.
class VideosIconTest : public harness::EngineHarness, public videotest::VideoWorld {
 protected:
  // The engine comes up before video and goes down after it. configure() must follow open_video(),
  // which empties the settings section that configure() fills.
  void SetUp() override {
    EngineHarness::SetUp();
    open_video();
    configure("Test Player", "Test Overlay");
  }
  void TearDown() override {
    close_video();
    EngineHarness::TearDown();
  }

  // Start and end are expression sources, not numbers, so a wrong one fails here with the
  // builder's message. Audio channel 1 is switched on and channel 2 is left alone, which the audio
  // check relies on. A concurrent video lets the piece go on at once, while any other holds it at
  // the icon.
  NodeId video(const char* title, const char* start, const char* end, int32_t speed, bool concurrent) {
    const NodeId icon = piecebld_add(root_, NODE_VIDEO, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_SPEED, speed));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_CONCURRENT, concurrent ? 1 : 0));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_ON, 1));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_AUDIO_1, 1));
    EXPECT_TRUE(piecebld_set_expression(icon, NODE_PROP_VIDEO_START, start, 0)) << piecebld_last_error();
    EXPECT_TRUE(piecebld_set_expression(icon, NODE_PROP_VIDEO_END, end, 0)) << piecebld_last_error();
    return icon;
  }
  // The default of 100 seconds is far longer than the time these tests advance, so the piece is
  // still at this icon when they look.
  NodeId wait_icon(const char* title, const char* seconds = "100") {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_expression(icon, 1007, seconds, 0)) << piecebld_last_error();
    return icon;
  }
  NodeId calc(const char* title, const char* source) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << source << ": " << piecebld_last_error();
    return icon;
  }
  // The settings written by configure() reach the shared video state only through
  // videos_load_settings, so it has to run before start() lets the first video icon look for its
  // devices.
  void run() {
    play();
    videos_load_settings(videos_state());
    start();
    run_until_idle();
  }
  // The driver's log without the frame-count questions of range lookups.
  std::vector<videotest::Call> commands() const {
    std::vector<videotest::Call> out;
    for (const videotest::Call& c : driver_.log()) {
      // Range lookups may ask for the frame count in between. Without those questions a test can
      // expect an exact number of commands at exact positions.
      if (c.command != VDO_FRAME_COUNT) out.push_back(c);
    }
    return out;
  }
  // Calls a script function directly with integer arguments, without compiling a calculation. The
  // values vector must outlive the call, because the function gets a pointer into it.
  static int32_t call(int32_t (*function)(int32_t, ScriptValue*), std::vector<int32_t> arguments) {
    std::vector<ScriptValue> values(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) eval_make_integer(arguments[i], &values[i]);
    return function(static_cast<int32_t>(values.size()), values.data());
  }
};

TEST_F(VideosIconTest, PlaysItsRangeWithItsOptionsAndHidesTheOverlayWithoutADisplay) {
  const NodeId icon = video("Range", "10", "50", 3, true);
  const NodeId after = wait_icon("After");
  run();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(videos_get_current_icon(), icon);
  // A copy, because find() returns pointers into the vector it is given, and the calls() further
  // down refill the driver's own one.
  const std::vector<videotest::Call> log = driver_.log();
  const videotest::Call* speed = videotest::find(log, VDO_SPEED);
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->value, 3);
  const videotest::Call* seek = videotest::find(log, VDO_SEEK);
  ASSERT_NE(seek, nullptr);
  EXPECT_EQ(seek->value, 10);
  const videotest::Call* play_to = videotest::find(log, VDO_PLAY_TO);
  ASSERT_NE(play_to, nullptr);
  EXPECT_EQ(play_to->a, 50);
  EXPECT_EQ(play_to->b, 1) << "normal speed";
  EXPECT_EQ(play_to->c, 0);
  const std::vector<videotest::Call> audio = driver_.calls(VDO_AUDIO);
  ASSERT_EQ(audio.size(), 2u);
  // The value is a mask with 1 for channel 1 and 2 for channel 2, so both channels on would give
  // 3.
  EXPECT_EQ(audio[1].value, 1) << "channel 1 only";
  const std::vector<videotest::Call> places = driver_.calls(VDO_PLACE);
  ASSERT_FALSE(places.empty());
  // The icon names no display for the overlay, so each placement must be the empty rectangle that
  // hides it.
  for (const videotest::Call& place : places) {
    EXPECT_EQ(place.a, 0);
    EXPECT_EQ(place.b, 0);
    EXPECT_EQ(place.c, 0);
    EXPECT_EQ(place.d, 0);
  }
}

TEST_F(VideosIconTest, SpeedZeroSeeksToTheStartAndPlaysNothing) {
  video("Paused", "25", "80", 0, true);
  wait_icon("After");
  run();
  const videotest::Call* seek = videotest::find(driver_.log(), VDO_SEEK);
  ASSERT_NE(seek, nullptr);
  // Read before the next log() call, which refills the vector this pointer leads into.
  EXPECT_EQ(seek->value, 25);
  EXPECT_EQ(videotest::find(driver_.log(), VDO_PLAY_TO), nullptr);
}

TEST_F(VideosIconTest, AnEndBelowTheStartPlaysInReverse) {
  video("Backwards", "50", "10", 2, true);
  wait_icon("After");
  run();
  const videotest::Call* play_to = videotest::find(driver_.log(), VDO_PLAY_TO);
  ASSERT_NE(play_to, nullptr);
  EXPECT_EQ(play_to->a, 10);
  EXPECT_EQ(play_to->b, 0);
  // The target frame is the end, 10, although it is the smaller number. The flag in c turns the
  // direction round, and b stays 0 because speed 2 is not the normal speed.
  EXPECT_EQ(play_to->c, 1);
}

TEST_F(VideosIconTest, VideoSpeedPlaysTheRangeEitherWay) {
  video("Range", "10", "50", 3, true);
  wait_icon("After");
  run();
  struct Case {
    int32_t n;
    int32_t speed;
    int32_t frame, normal, reverse;
  };
  // The sign picks the end of the range to play to, 50 for positive and 10 for negative, and the
  // size is the speed. The normal flag needs speed 3 forwards: -3 has the same speed, yet is sent
  // as reverse and not normal.
  for (const Case& c : {Case{-3, 3, 10, 0, 1}, Case{3, 3, 50, 1, 0}, Case{5, 5, 50, 0, 0}, Case{-1, 1, 10, 0, 1}}) {
    SCOPED_TRACE(c.n);
    driver_.clear_log();
    call(videos_speed_function, {c.n});
    const std::vector<videotest::Call> log = commands();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].command, VDO_SPEED);
    EXPECT_EQ(log[0].value, c.speed);
    EXPECT_EQ(log[1].command, VDO_PLAY_TO);
    EXPECT_EQ(log[1].a, c.frame);
    EXPECT_EQ(log[1].b, c.normal);
    EXPECT_EQ(log[1].c, c.reverse);
  }
  driver_.clear_log();
  call(videos_speed_function, {6});
  // Checked on the full log, so not even a frame-count question may be sent. The log is therefore
  // still empty when speed 0 is tried next, and its one command is the stop.
  EXPECT_TRUE(driver_.log().empty()) << "beyond the fastest";
  call(videos_speed_function, {0});
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].command, VDO_STOP);
}

TEST_F(VideosIconTest, ChromaKeyTakesTheHighBytesOfThreeIntensities) {
  video("Range", "10", "50", 3, true);
  wait_icon("After");
  run();
  struct Case {
    std::vector<int32_t> arguments;
    uint32_t color;
  };
  // Three arguments are 16-bit intensities whose high bytes are packed with the first one lowest:
  // 256, 512 and 768 give 1, 2 and 3, so 0x030201. A single argument is taken as a finished colour
  // and goes through unchanged.
  for (const Case& c : {Case{{256, 512, 768}, 0x030201u}, Case{{65535, 0, 0}, 0x0000FFu},
                        Case{{0x00123456}, 0x00123456u}}) {
    driver_.clear_log();
    call(videos_chroma_key_function, c.arguments);
    const videotest::Call* key = videotest::find(driver_.log(), VDO_KEY_COLOR);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(key->b), c.color);
  }
}

TEST_F(VideosIconTest, TheTaskEndsAWaitWhenThePlayerStops) {
  const NodeId icon = video("Waiting", "1", "20", 3, false);
  const NodeId after = wait_icon("After");
  run();
  EXPECT_EQ(exkernel_current_icon(), icon);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(videos_is_done(), 0);
  advance(600);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), icon) << "still playing";
  // The icon does not learn of the stop by itself: the video task has to ask the player. The 300
  // ms that follow give the task time to run and release the wait.
  driver_.set_playing(0);
  advance(300);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(videos_is_done(), 1);
  // Freeze "never": the picture goes off at the end.
  const std::vector<videotest::Call> display = driver_.calls(VDO_DISPLAY);
  ASSERT_FALSE(display.empty());
  EXPECT_EQ(display.back().value, 0);
}

TEST_F(VideosIconTest, TheVideoVariablesAndTheMediaFunctions) {
  const NodeId icon = video("Range", "10", "50", 3, true);
  wait_icon("After");
  run();
  // Set after the piece has run, so the 17 must come from asking the driver now and not from a
  // value kept since the start.
  driver_.set_frame(17);
  ScriptValue value;
  eval_clear_value(&value);
  ASSERT_EQ(videos_get_variable(VIDEOS_VAR_FRAME, 0, &value), 1);
  EXPECT_EQ(eval_real_of(&value), 17);
  ASSERT_EQ(videos_get_variable(VIDEOS_VAR_RESPONDING, 0, &value), 1);
  EXPECT_EQ(eval_real_of(&value), 1);
  ASSERT_EQ(videos_get_variable(8369, icon, &value), 1);
  EXPECT_EQ(eval_real_of(&value), 300) << "the device's frame count";
  EXPECT_EQ(videos_get_variable(8369, 0, &value), 0) << "not a Video icon";
  driver_.clear_log();
  EXPECT_EQ(videos_media_seek(icon, 0), 1);
  ASSERT_EQ(driver_.log().size(), 1u);
  EXPECT_EQ(driver_.log()[0].value, 1) << "at least frame 1";
  std::vector<ScriptValue> text(2);
  eval_make_string(&text[0], "FR 12");
  eval_make_integer(4, &text[1]);
  // The answer comes back as a memory handle that the caller has to unlock and then free.
  MemHandle answer = videos_send_function(2, text.data());
  ASSERT_NE(answer, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_lock(answer)), "ack FR 12");
  pmem_unlock(answer);
  pmem_free(answer);
  for (ScriptValue& v : text) eval_free_value(&v);
  eval_free_value(&value);
}

TEST_F(VideosIconTest, TheOverlayCoversItsDisplayInScreenCoordinates) {
  const NodeId display = piecebld_add(root_, NODE_DISPLAY, "Screen area");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, display));
  ASSERT_TRUE(piecebld_rect(&g, Rect{40, 30, 200, 150}));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  const NodeId icon = video("Overlaid", "1", "20", 3, true);
  uint8_t tag[10] = {};
  // The tag holds the low 16 bits of the display's id at offset 2 and zero at offset 6.
  rmfmt_put16(tag + 2, static_cast<uint16_t>(display & 0xFFFF));
  rmfmt_put16(tag + 6, 0);
  ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_VIDEO_OVERLAY, tag, sizeof tag), 0);
  // A tag too short to name a display hides the overlay.
  const NodeId short_tag = video("Short tag", "1", "20", 3, true);
  // The same tag cut to four bytes still contains the id at offset 2, so it is the length alone
  // that makes it unusable.
  ASSERT_EQ(ndgroup_set_prop(short_tag, NODE_PROP_VIDEO_OVERLAY, tag, 4), 0);
  wait_icon("After");
  run();
  const std::vector<videotest::Call> places = driver_.calls(VDO_PLACE);
  // Each of the two videos places the overlay twice, so entries 0 and 1 belong to the first icon
  // and 2 and 3 to the second.
  ASSERT_GE(places.size(), 4u);
  Rect rect{};
  ASSERT_TRUE(exobj_get_object_rect(display, 0, &rect));
  // The engine gives the display's rectangle in window coordinates, while the driver wants screen
  // coordinates. The window's client origin is the difference, added to all four sides.
  const PPoint origin = pwin_client_to_screen(sim_get_window(), PPoint{0, 0});
  // Hidden first, then placed: the first icon's second placement.
  const videotest::Call& placed = places[1];
  EXPECT_EQ(placed.a, rect.left + origin.x);
  EXPECT_EQ(placed.b, rect.top + origin.y);
  EXPECT_EQ(placed.c, rect.right + origin.x);
  EXPECT_EQ(placed.d, rect.bottom + origin.y);
  // Guards against an empty rectangle, which could match the sums above and prove nothing.
  EXPECT_LT(placed.a, placed.c);
  const videotest::Call& hidden = places[3];
  EXPECT_EQ(hidden.a, 0);
  EXPECT_EQ(hidden.c, 0);
}

TEST_F(VideosIconTest, TheStopConditionStopsThePlayer) {
  const NodeId icon = video("Stopped at once", "1", "20", 3, false);
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_STOP_WHEN, 1));
  ASSERT_TRUE(piecebld_set_expression(icon, NODE_PROP_VIDEO_STOP, "1", 0)) << piecebld_last_error();
  const NodeId after = wait_icon("After");
  run();
  const std::vector<videotest::Call> log = commands();
  size_t play = log.size();
  size_t stop = log.size();
  // Finds the first play and then the first stop after it, with log.size() meaning not found.
  // While no play is found, i > play cannot hold, so a stop sent before playing is passed over.
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].command == VDO_PLAY_TO && play == log.size()) play = i;
    if (log[i].command == VDO_STOP && i > play && stop == log.size()) stop = i;
  }
  ASSERT_LT(play, log.size());
  EXPECT_LT(stop, log.size()) << "stopped after it began to play";
  advance(300);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
  // Another icon's condition does nothing.
  driver_.clear_log();
  ScriptValue truth;
  eval_make_integer(1, &truth);
  // The condition is true, but it is reported for the wait icon and not for the current video, so
  // the player must get no command.
  videos_trigger_fired(after, NODE_PROP_VIDEO_STOP, &truth);
  EXPECT_TRUE(commands().empty());
}

TEST_F(VideosIconTest, AClickStopsTheVideoAndClosesItsController) {
  const NodeId icon = video("Click to stop", "1", "200", 3, false);
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_STOP_ON_KEY, 1));
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_USER_CONTROL, 1));
  const NodeId after = wait_icon("After");
  run();
  EXPECT_EQ(exkernel_current_icon(), icon);
  ASSERT_NE(videos_state()->controller_window, 0u);
  driver_.clear_log();
  click(10, 10);
  run_until_idle();
  EXPECT_NE(videotest::find(driver_.log(), VDO_STOP), nullptr);
  EXPECT_EQ(videos_state()->controller_window, 0u);
  // No set_playing(0) here: the wait has to end as a result of the stop that the click caused.
  advance(300);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
}

TEST_F(VideosIconTest, FreezingOnTheEndFrameSeeksThereAndKeepsThePicture) {
  const NodeId icon = video("Frozen", "1", "20", 3, false);
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_VIDEO_FREEZE, VIDEOS_FREEZE_END));
  const NodeId after = wait_icon("After");
  run();
  EXPECT_EQ(exkernel_current_icon(), icon);
  // The player stops at 7, well short of the end, so the seek to 20 must come from the freeze
  // option. Clearing the log removes the seek to the start, which leaves exactly one to count.
  driver_.set_frame(7);
  driver_.set_playing(0);
  driver_.clear_log();
  advance(300);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
  const std::vector<videotest::Call> seeks = driver_.calls(VDO_SEEK);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].value, 20);
  const std::vector<videotest::Call> display = driver_.calls(VDO_DISPLAY);
  ASSERT_FALSE(display.empty());
  EXPECT_EQ(display.back().value, 1) << "no freeze condition: the last frame stays shown";
}

TEST_F(VideosIconTest, TheControllerKeepsItsPlaceInProperty8) {
  const NodeId icon = video("Controlled", "10", "50", 3, true);
  wait_icon("After");
  run();
  videos_show_controller(icon);
  const WindowId window = videos_state()->controller_window;
  ASSERT_NE(window, 0u);
  EXPECT_EQ(videos_is_playing(), 1) << "open, the controller counts as playing";
  driver_.clear_log();
  // Presses the controller's button 12, which plays backwards at the icon's speed: speed 3, then a
  // play to the start, 10, with the reverse flag.
  pwin_send(window, MSG_COMMAND, 12, static_cast<int32_t>(pwin_get_item(window, 12)));
  const std::vector<videotest::Call> log = commands();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].value, 3);
  EXPECT_EQ(log[1].a, 10);
  EXPECT_EQ(log[1].c, 1);
  // Moved before closing, because closing is what stores the place. The property starts with left
  // and top as signed 16-bit numbers, so a window partly off the screen keeps its negative place.
  pwin_move(window, 130, 90);
  pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
  EXPECT_EQ(videos_state()->controller_window, 0u);
  EXPECT_FALSE(pwin_is_window(window));
  MemHandle place = ndgroup_get_prop_hand(icon, NODE_PROP_VIDEO_CONTROLLER);
  ASSERT_NE(place, 0u);
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(place));
  EXPECT_EQ(static_cast<int16_t>(rmfmt_get16(bytes)), 130);
  EXPECT_EQ(static_cast<int16_t>(rmfmt_get16(bytes + 2)), 90);
  pmem_unlock(place);
  pmem_free(place);
  // Opened a second time, the controller must come up at the stored 130, 90.
  videos_show_controller(icon);
  const WindowId again = videos_state()->controller_window;
  ASSERT_NE(again, 0u);
  PRect rect{};
  pwin_get_rect(again, &rect);
  EXPECT_EQ(rect.left, 130);
  EXPECT_EQ(rect.top, 90);
  videos_close_controller();
}

// MediaPlay, MediaPause and MediaSeek of a Video icon called by the running
// piece: play opens the controller only with user control on; a pause
// stops the player only with a non-zero flag; a seek goes at least to 1.
TEST_F(VideosIconTest, TheMediaFunctionsFromThePiecesCalculations) {
  // Both videos are concurrent, so the piece runs past them to the waits. Each calculation then
  // stands between two waits of one second, which separates its driver commands from those of the
  // next.
  video("Plain", "10", "50", 3, true);
  const NodeId controlled = video("Controlled", "10", "50", 3, true);
  ASSERT_TRUE(piecebld_set_option(controlled, NODE_ATTR_VIDEO_USER_CONTROL, 1));
  wait_icon("Start", "1");
  calc("Play plain", "MediaPlay(IconID@\"Plain\")");
  const NodeId played = wait_icon("Played", "1");
  calc("Go on", "MediaPause(IconID@\"Plain\", 0)");
  const NodeId went_on = wait_icon("Went on", "1");
  calc("Pause", "MediaPause(IconID@\"Plain\", 1)");
  const NodeId paused = wait_icon("Paused", "1");
  calc("Seek", "MediaSeek(IconID@\"Plain\", 0)");
  const NodeId sought = wait_icon("Sought", "1");
  calc("Play controlled", "MediaPlay(IconID@\"Controlled\")");
  const NodeId controller = wait_icon("Controller", "1");
  calc("Close", "MediaPause(IconID@\"Controlled\", 1)");
  run();
  struct Moment {
    NodeId waiting_at;
    int32_t command;  // a command the driver got since the last moment, 0 none asked
    int64_t value;
    bool stopped;  // the stop command came
    bool controller;
  };
  // In the order of the waits in the piece. A value of -1 is not compared, since a play carries
  // its target frame in another field and a stop is only looked for.
  const Moment moments[] = {
      {played, VDO_PLAY_TO, -1, false, false},
      {went_on, 0, 0, false, false},
      {paused, VDO_STOP, -1, true, false},
      {sought, VDO_SEEK, 1, false, false},
      {controller, VDO_PLAY_TO, -1, false, true},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.waiting_at);
    driver_.clear_log();
    // 1100 ms outlast one wait of a second but not two, so exactly one calculation runs per round.
    advance(1100);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), m.waiting_at);
    const std::vector<videotest::Call> log = driver_.log();
    EXPECT_EQ(videotest::find(log, VDO_STOP) != nullptr, m.stopped);
    if (m.command) {
      const videotest::Call* call = videotest::find(log, m.command);
      ASSERT_NE(call, nullptr);
      if (m.value >= 0) {
        EXPECT_EQ(call->value, m.value);
      }
    }
    EXPECT_EQ(videos_state()->controller_window != 0u, m.controller);
  }
  videos_close_controller();
}

}  // namespace
