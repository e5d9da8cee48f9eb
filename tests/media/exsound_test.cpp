// Sound icons in a running piece: waiting, Concurrent and Perpetual sounds,
// counts and conditions, speed, After Previous Sound, button sounds, the
// release of a waiting kernel and alert 90. The sound plays on the
// recording device, on the frozen test clock.
#include "media/exsound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndchunk.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "media/exmovie.h"
#include "media/imsdef.h"
#include "media/waveout.h"
#include "platform/pmodal.h"
#include "platform/pwaveout.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"
#include "tests/media/media_fixture.h"

namespace {

// Also the number of data bytes in one second of sound, so the tests write durations as multiples
// of it.
constexpr int32_t kExsoundTestRate = mediatest::kSoundRate;

// Tests that compare the bytes of several sounds give each its own seed, to tell on the device
// which one was played.
std::vector<uint8_t> exsound_test_data(int32_t length, int32_t seed) { return mediatest::sound_data(length, seed); }

// Tests build a flowline of sounds and waits, run it, and compare what the recording device
// received with the stored data. The recording is shared by the whole program, so it is emptied
// before and after each test.
class ExsoundTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // A null backend selects the recording device, so no real sound output is needed.
    pwaveout_set_backend(nullptr);
    pwaveout_reset_recording();
    pmodal_script_clear();
  }
  void TearDown() override {
    // Sound is shut down while the engine still exists, since a test may end with a sound in the
    // middle of playing.
    exsound_shutdown();
    pmodal_script_clear();
    EngineHarness::TearDown();
    pwaveout_reset_recording();
  }

  // A Sound icon at the end of the root's flowline with its data stored in
  // chunks of 1000 bytes. The header's data length and chunk size are
  // the true ones unless given.
  NodeId sound(const char* title, const std::vector<uint8_t>& data, int32_t concurrency = EXSOUND_WAIT_UNTIL_DONE,
               int32_t header_length = 0, int32_t header_chunk_size = 0) {
    const NodeId icon = piecebld_add(root_, NODE_SOUND, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_SOUND_TIMING, concurrency));
    // A length or chunk size of 0 means the true one, so damaged headers are made with other
    // values, such as -5 or -1.
    MemHandle list = exsound_test_list(data, header_length, header_chunk_size);
    EXPECT_EQ(ndchunk_attach_list(icon, list, 0), 0);
    return icon;
  }
  static MemHandle exsound_test_list(const std::vector<uint8_t>& data, int32_t header_length = 0,
                                     int32_t header_chunk_size = 0) {
    return mediatest::sound_list(data, header_length, header_chunk_size);
  }
  NodeId wait_icon(const char* title, const char* seconds) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_expression(icon, 1007, seconds, 0)) << piecebld_last_error();
    return icon;
  }
  NodeId calc(const char* title, const char* source) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << piecebld_last_error();
    return icon;
  }
  void expression(NodeId icon, uint16_t tag, const char* source) {
    // A failure here ends this helper but not the calling test.
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  // Sound has to be initialised after the piece is opened and before it starts, because the first
  // icon may already be a sound. With nothing in the flow it just brings the engine and the sound
  // output up.
  void run() {
    play();
    ASSERT_EQ(exsound_init(), 1);
    start();
    run_until_idle();
  }
  // Everything the device has received since the test began, all sounds in the order they played.
  // It is a reference, so later playing shows up in it.
  static const std::vector<uint8_t>& played() { return pwaveout_recording().bytes; }
  // The text of the last alert shown.
  static std::string alert_text() {
    const PModalQuestion* asked = pmodal_last_question();
    if (!asked) return {};
    for (const PModalControl& c : asked->controls) {
      if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
    }
    return {};
  }
};

// The kernel stays on the icon at 1800 ms of a 2000 ms sound and has gone on at 2200 ms.
TEST_F(ExsoundTest, WaitUntilDoneHoldsTheKernelUntilTheLastBufferIsDone) {
  const std::vector<uint8_t> data = exsound_test_data(2 * kExsoundTestRate, 1);  // 2 s
  const NodeId icon = sound("Two seconds", data);
  const NodeId after = wait_icon("After", "100");
  run();
  EXPECT_EQ(exkernel_current_icon(), icon);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exsound_get_playing_icon(), icon);
  advance(1800);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), icon) << "still playing";
  advance(400);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(exsound_is_playing(), 0);
  EXPECT_EQ(played(), data) << "the device got the stored bytes, read across chunks of 1000";
}

TEST_F(ExsoundTest, ConcurrentGoesOnAtOnceAndPlaysToTheEnd) {
  const std::vector<uint8_t> data = exsound_test_data(kExsoundTestRate, 2);
  const NodeId icon = sound("Concurrent", data, EXSOUND_CONCURRENT);
  const NodeId after = wait_icon("After", "100");
  run();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(exsound_get_playing_icon(), icon);
  EXPECT_EQ(waveout_info().rate, EXSOUND_NORMAL_RATE) << "no speed property";
  // The sound ends by the passing of time alone: no kernel run is needed after the clock moves.
  advance(1200);
  EXPECT_EQ(exsound_is_playing(), 0);
  EXPECT_EQ(played(), data);
}

// The second sound is started from outside while the first, five seconds long, still holds the
// kernel. The waiter must be let go when its sound is replaced, or it would wait for an end that
// no longer comes.
TEST_F(ExsoundTest, ASecondSoundReleasesTheFirstOnesWaiter) {
  const NodeId first = sound("First", exsound_test_data(5 * kExsoundTestRate, 3));
  const std::vector<uint8_t> second_data = exsound_test_data(100, 4);
  const NodeId second = sound("Second", second_data, EXSOUND_CONCURRENT);
  // The flow stops at the first icon, so the second has not been reached when it is started below.
  run();
  ASSERT_EQ(exkernel_current_icon(), first);
  ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exsound_start_icon_sound(second, 0), 1);  // the sound dialog's Play
  // The release happens inside the call, before the kernel runs again.
  EXPECT_NE(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exsound_get_playing_icon(), second);
}

TEST_F(ExsoundTest, CountsAndConditions) {
  struct Case {
    const char* what;
    int32_t mode;
    // Null leaves the property off, which is not the same as a count of 0: without a count the
    // sound plays once, with 0 or less it does not play.
    const char* count;  // 1022
    const char* stop;   // 1023
    int32_t passes;     // of the data on the device
  } const cases[] = {
      {"once", EXSOUND_ONCE, nullptr, nullptr, 1},
      {"three times", EXSOUND_TIMES, "3", nullptr, 3},
      {"no count: once", EXSOUND_TIMES, nullptr, nullptr, 1},
      {"count 0", EXSOUND_TIMES, "0", nullptr, 0},
      {"count -2", EXSOUND_TIMES, "-2", nullptr, 0},
      {"until a true condition", EXSOUND_UNTIL_TRUE, nullptr, "1", 0},
  };
  // Each case's sound, then a second's pause: the device's bytes are every
  // case's passes in turn.
  std::vector<uint8_t> expected;
  int32_t seed = 0;
  // The condition "1" is true from the start, so its sound gives no bytes at all; the condition is
  // checked before the first pass, not after it.
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = exsound_test_data(300, ++seed);
    const NodeId icon = sound(c.what, data, EXSOUND_CONCURRENT);
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_SOUND_PLAY, c.mode));
    if (c.count) expression(icon, NODE_PROP_SOUND_COUNT, c.count);
    if (c.stop) expression(icon, NODE_PROP_SOUND_STOP, c.stop);
    // The one-second pause lets a case's short sound finish before the next icon starts, which
    // would otherwise cut it off.
    wait_icon("Pause", "1");
    for (int32_t i = 0; i < c.passes; ++i) expected.insert(expected.end(), data.begin(), data.end());
  }
  run();
  // Six cases with a pause of a second each, and half a second more: 6500 ms.
  advance(static_cast<uint32_t>(1000 * std::size(cases) + 500));
  EXPECT_EQ(played(), expected);
  EXPECT_EQ(exsound_is_playing(), 0);
  // Playing nothing because of a count or a condition is normal and raises no alert.
  EXPECT_EQ(pmodal_question_count(), 0u);
}

TEST_F(ExsoundTest, UntilAConditionTurnsTrueLoopsAndThenStops) {
  const std::vector<uint8_t> data = exsound_test_data(1000, 6);
  const NodeId icon = sound("Until", data, EXSOUND_CONCURRENT);
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_SOUND_PLAY, EXSOUND_UNTIL_TRUE));
  // The variable is not set before the sound starts, so the condition begins as false.
  piecebld_define_variable(1, "Done");
  expression(icon, NODE_PROP_SOUND_STOP, "Done");
  wait_icon("Pause", "3");
  calc("Stop it", "Done := 1");
  run();
  // Two seconds lie inside the three-second wait, so Done is still unset; the next 1500 ms go past
  // its end.
  advance(2000);
  EXPECT_EQ(exsound_get_playing_icon(), icon) << "loops while the condition is false";
  advance(1500);
  run_until_idle();
  EXPECT_EQ(exsound_is_playing(), 0);
  // Just a lower bound, because the exact number of passes depends on when the change of the
  // condition is noticed.
  EXPECT_GT(played().size(), 3 * data.size());
}

// The sound is reached while Go is still false. Starting later, changing rate and staying alive at
// speed 0 must all come from following the variables, since the flow does not return to the icon.
TEST_F(ExsoundTest, APerpetualSoundStartsWithItsConditionAndFollowsItsSpeed) {
  // Long enough to outlast the buffers that reopening the device drops.
  const std::vector<uint8_t> data = exsound_test_data(60 * kExsoundTestRate, 7);
  const NodeId icon = sound("Perpetual", data, EXSOUND_PERPETUAL);
  piecebld_define_variable(1, "Go");
  piecebld_define_variable(1, "Speed");
  expression(icon, NODE_PROP_SOUND_START, "Go");
  expression(icon, NODE_PROP_SOUND_SPEED, "Speed");
  // Speed is set ahead of the sound, so the sound has a rate of 50 percent from its first byte.
  calc("Set speed", "Speed := 50");
  wait_icon("Before", "1");
  calc("Start", "Go := 1");
  wait_icon("While", "1");
  calc("Faster", "Speed := 200");
  wait_icon("Then", "1");
  calc("Stopped", "Speed := 0");
  wait_icon("End", "100");
  run();
  EXPECT_EQ(exsound_is_playing(), 0) << "the start condition is false";
  EXPECT_TRUE(played().empty());
  // Each step of 1100 ms outlasts one of the one-second waits, so each lets one more calculation
  // run: Go on, then speed 200, then speed 0.
  advance(1100);
  run_until_idle();
  ASSERT_EQ(exsound_get_playing_icon(), icon);
  // Rates are fixed-point with 0x10000 for 100 percent, so 50 percent is 0x8000 and 200 percent
  // 0x20000.
  EXPECT_EQ(waveout_info().rate, 0x8000);
  advance(1100);
  run_until_idle();
  EXPECT_EQ(waveout_info().rate, 0x20000);
  advance(1100);
  run_until_idle();
  EXPECT_EQ(waveout_info().rate, 1) << "never below 1";
  // Speed 0 slows the sound to the lowest rate but does not stop it.
  EXPECT_EQ(exsound_get_playing_icon(), icon);
}

TEST_F(ExsoundTest, AfterPreviousSoundWaitsForThePlayingSound) {
  const std::vector<uint8_t> first = exsound_test_data(kExsoundTestRate, 8);
  const std::vector<uint8_t> second = exsound_test_data(500, 9);
  sound("First", first, EXSOUND_CONCURRENT);
  const NodeId next = sound("Second", second, EXSOUND_CONCURRENT);
  // With this option the second icon waits for the first sound to finish. Without it, starting the
  // second would cut off the first.
  ASSERT_TRUE(piecebld_set_option(next, NODE_ATTR_AFTER_PREVIOUS_SOUND, 1));
  run();
  EXPECT_EQ(exkernel_current_icon(), next);
  // Waiting for the sound before it is a nested wait, a different state from the plain wait of a
  // sound that holds the kernel until it is done.
  EXPECT_EQ(exkernel_state(), EXKERNEL_NESTED_WAIT);
  // The first sound lasts a second. When it is over the kernel has to run once to start the
  // second, and the later 1000 ms play that one out.
  advance(1200);
  run_until_idle();
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  advance(1000);
  // The whole first sound followed by the whole second: nothing cut off, repeated or put between
  // them.
  EXPECT_EQ(played(), both);
}

TEST_F(ExsoundTest, DeletingOrErasingThePlayingIconStopsIt) {
  const NodeId icon = sound("Long", exsound_test_data(5 * kExsoundTestRate, 10), EXSOUND_CONCURRENT);
  wait_icon("After", "100");
  run();
  // The clock does not move from here on, so nothing but the notice can end the five-second sound.
  ASSERT_EQ(exsound_get_playing_icon(), icon);
  MemHandle deleted = set_new();
  // The set holds node indexes, not icon ids, so the id is converted first.
  ASSERT_EQ(set_add(deleted, static_cast<uint16_t>(ndworld_node_index(icon))), 1);
  IconNotice notice{};
  // The notice carries the handle of the set in the four bytes at offset 12. The set must stay
  // allocated until the notification has returned.
  rmfmt_put32(notice.bytes + 12, deleted);
  ex_notify_icon_change(EX_NOTICE_ICONS_DELETED, &notice);
  set_free(deleted);
  EXPECT_EQ(exsound_is_playing(), 0);
  // Checked as well as the sound's own state, to show that the output device was really stopped.
  EXPECT_EQ(waveout_info().playing, false);
}

TEST_F(ExsoundTest, ADamagedHeaderPlaysNothingAndAlertsUntilTheAuthorSaysNoMore) {
  const std::vector<uint8_t> data = exsound_test_data(100, 11);
  // The first header has a negative data length, the second a negative chunk size. Both are set to
  // wait until done, so the kernel would hang here if a sound that failed to start still held it.
  sound("Broken", data, EXSOUND_WAIT_UNTIL_DONE, -5);
  sound("Also broken", data, EXSOUND_WAIT_UNTIL_DONE, 0, -1);
  const NodeId after = wait_icon("After", "100");
  play();
  ASSERT_EQ(exsound_init(), 1);
  // The answer turns off further alerts, which is why the second broken sound adds no question and
  // the text still names the first.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 2);  // &Don't Show Further Errors
  start();
  run_until_idle();
  EXPECT_EQ(pmodal_question_count(), 1u);
  // The driver's sentence is fetched by its error code and not written out, so the test does not
  // depend on its wording.
  EXPECT_EQ(alert_text(), "A problem was encountered while trying to play the sound in icon \"Broken\".  The internal "
                          "sound driver reports the following error:  \"" +
                              [] {
                                char text[256];
                                wo_get_error_text(text, sizeof text, EXSOUND_BAD_HEADER);
                                return std::string(text);
                              }() +
                              "\".");
  EXPECT_EQ(exkernel_current_icon(), after) << "neither sound held the kernel";
  EXPECT_TRUE(played().empty());
}

TEST_F(ExsoundTest, MissingDataEndsTheSoundAndStillReleasesTheKernel) {
  // Both headers name more data than is stored: the first too little to fill
  // the ring at the start (an error, shown), the second runs out while it
  // plays (the output just ends).
  const NodeId icon = sound("Short of data", exsound_test_data(2000, 13), EXSOUND_WAIT_UNTIL_DONE,
                            5 * kExsoundTestRate);
  // The header promises 200000 bytes and 140000 are stored, enough to start playing and then run
  // dry.
  const NodeId later = sound("Runs out", exsound_test_data(140000, 14), EXSOUND_WAIT_UNTIL_DONE, 200000);
  const NodeId after = wait_icon("After", "100");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // Continue
  run();
  EXPECT_EQ(pmodal_question_count(), 1u) << "the output could not be filled";
  // The first sound failed and let the kernel go on to the second, which did start and now holds
  // it.
  EXPECT_EQ(exkernel_current_icon(), later);
  // Long enough for the stored part to be played out, after which the kernel must be released
  // although the promised length was not reached.
  advance(12000);
  run_until_idle();
  EXPECT_EQ(pmodal_question_count(), 1u);
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(exsound_is_playing(), 0);
  EXPECT_EQ(waveout_info().playing, false);
  uint8_t header[SOUND_HEADER_SIZE] = {};
  ASSERT_EQ(exsound_get_header(icon, header, SOUND_HEADER_SIZE, 0), 1);
  // The header is returned as stored: it still gives the promised five seconds, not the 2000 bytes
  // that exist.
  EXPECT_EQ(rmfmt_get32(header + SOUND_AT_DATA_LENGTH), static_cast<uint32_t>(5 * kExsoundTestRate));
  // One byte more than the header has, for a request that must be refused as a whole.
  uint8_t more[SOUND_HEADER_SIZE + 1];
  EXPECT_EQ(exsound_get_header(icon, more, SOUND_HEADER_SIZE + 1, 0), 0) << "the header is 48 bytes";
  EXPECT_EQ(exsound_get_header(after, header, SOUND_HEADER_SIZE, 0), 0) << "no sound";
}

TEST_F(ExsoundTest, AButtonSoundPlaysFromTheCallersListAfterItIsFreed) {
  run();
  const std::vector<uint8_t> data = exsound_test_data(2500, 12);
  MemHandle list = exsound_test_list(data);
  EXPECT_EQ(exsound_play(0, list, 1, 1, EXSOUND_CONCURRENT, EXSOUND_ONCE), 1);
  // The list is freed before the clock moves, so the 2500 bytes checked below cannot depend on the
  // caller's copy staying alive.
  chunk_free_list(list);
  EXPECT_EQ(exsound_is_playing(), 1);
  // A sound played from a list belongs to no icon and reports 0, so a playing icon of 0 does not
  // mean silence; exsound_is_playing tells that.
  EXPECT_EQ(exsound_get_playing_icon(), 0u);
  advance(500);
  EXPECT_EQ(played(), data);
  EXPECT_EQ(exsound_is_playing(), 0);
}

TEST_F(ExsoundTest, SpeedOfAnIcon) {
  struct Case {
    const char* speed;  // null: no property
    // The rate is the percentage times 65536 / 100: 33.3 gives 21823.49, stored as 21823. Results
    // below 1 become 1, and 100000000 percent is far beyond 32 bits and is held at INT32_MAX.
    int32_t rate;
  } const cases[] = {{nullptr, 0x10000}, {"100", 0x10000}, {"50", 0x8000}, {"33.3", 21823},
                     {"0", 1},          {"-20", 1},         {"100000000", INT32_MAX}};
  std::vector<NodeId> icons;
  for (const Case& c : cases) {
    const NodeId icon = sound(c.speed ? c.speed : "none", exsound_test_data(10, 0), EXSOUND_CONCURRENT);
    if (c.speed) expression(icon, NODE_PROP_SOUND_SPEED, c.speed);
    icons.push_back(icon);
  }
  run();
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(cases[i].speed ? cases[i].speed : "none");
    EXPECT_EQ(exsound_get_speed(icons[i]), cases[i].rate);
  }
  // Without an icon the speed is the normal one.
  EXPECT_EQ(exsound_get_speed(0), 0x10000);
}

}  // namespace

// MediaPlay plays a Sound icon's sound as the flow would; SoundPlaying and
// MediaPlaying of that icon read the playing sound.
TEST_F(ExsoundTest, MediaPlayAndTheVariablesOfASoundIcon) {
  // The ids of the two system variables, which are read here directly instead of through a script.
  constexpr VarId kSoundPlaying = 8321;
  constexpr VarId kMediaPlaying = 8368;
  const std::vector<uint8_t> data = exsound_test_data(kExsoundTestRate, 1);  // 1 s
  // The wait stands before the sound and outlasts the test, so the flow does not reach the sound
  // and only MediaPlay can start it.
  const NodeId wait = wait_icon("Hold", "100");
  const NodeId icon = sound("Later", data, EXSOUND_CONCURRENT);
  run();
  ASSERT_EQ(exkernel_current_icon(), wait);
  // Reads a variable with the given icon as its argument, 0 for none, and reduces it to a truth
  // value.
  auto value = [](NodeId at, VarId id) {
    ScriptValue v{};
    sysvar_get_value(at, id, 0, &v);
    return eval_truth_of(&v);
  };
  EXPECT_EQ(value(0, kSoundPlaying), 0);
  EXPECT_EQ(value(icon, kMediaPlaying), 0);
  ScriptValue argument{};
  eval_make_integer(static_cast<int32_t>(icon), &argument);
  // The answer is 0 even though the sound starts, so it is no sign of success; the checks after it
  // look at the sound itself.
  EXPECT_EQ(exmovie_play_function(1, &argument), 0);
  EXPECT_EQ(exsound_get_playing_icon(), icon);
  EXPECT_EQ(value(0, kSoundPlaying), 1);
  EXPECT_EQ(value(icon, kMediaPlaying), 1);
  EXPECT_EQ(value(wait, kMediaPlaying), 0) << "another icon";
  advance(1200);
  run_until_idle();
  EXPECT_EQ(value(0, kSoundPlaying), 0);
  EXPECT_EQ(played(), data);
}

// MediaPause called by the running piece: with 0 a sound goes on (it cannot
// be resumed), with a non-zero flag it stops, and the piece goes on.
TEST_F(ExsoundTest, MediaPauseStopsASoundOnlyWithAFlag) {
  // The stop comes at about 500 ms, when the one-second sound would still be playing, so the
  // silence found at the third wait is the work of MediaPause.
  const std::vector<uint8_t> data = exsound_test_data(kExsoundTestRate, 3);  // 1 s
  sound("Song", data, EXSOUND_CONCURRENT);
  const NodeId first = wait_icon("First", "0.2");
  calc("Go on", "MediaPause(IconID@\"Song\", 0)");
  const NodeId second = wait_icon("Second", "0.2");
  calc("Stop", "MediaPause(IconID@\"Song\", 1)");
  const NodeId third = wait_icon("Third", "0.2");
  calc("Again", "MediaPlay(IconID@\"Song\")");
  const NodeId fourth = wait_icon("Fourth", "100");
  run();
  struct Moment {
    NodeId waiting_at;
    bool playing;
  };
  // Where the kernel stands and whether the sound plays there: still on after the pause with flag
  // 0, off after flag 1, and on again after MediaPlay.
  const Moment moments[] = {{first, true}, {second, true}, {third, false}, {fourth, true}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.waiting_at);
    ASSERT_EQ(exkernel_current_icon(), m.waiting_at);
    ScriptValue playing{};
    sysvar_get_value(0, 8321, 0, &playing);
    EXPECT_EQ(eval_truth_of(&playing), m.playing ? 1 : 0);
    // Each step outlasts a wait of 0.2 s by 50 ms and lets the next calculation run before the
    // next moment is read.
    advance(250);
    run_until_idle();
  }
}
