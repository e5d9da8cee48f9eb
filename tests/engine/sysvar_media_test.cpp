// The media system variables of a running piece: a frame movie, a sound on
// the recording device and a video on the tests' video driver run side by
// side on the frozen clock, and each variable is read the way the engine
// reads it at chosen moments. Expressions that read them are evaluated
// again when the state behind them changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ndchunk.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "engine/exkernel.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "media/exmovie.h"
#include "media/exsound.h"
#include "media/videos.h"
#include "media/videos_icon.h"
#include "platform/pwaveout.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"
#include "tests/media/media_fixture.h"
#include "tests/media/videos_fixture.h"

namespace {

// The moments the table reads at: the flow just waiting after starting
// the three media, 0.45 s later, and 2.5 s later when all have ended.
enum SysvarMediaMoment { kStarted, kMidway, kEnded };

struct SysvarMediaCall {
  int16_t property;
  int32_t value;
};
std::vector<SysvarMediaCall> g_sysvar_media_calls;

void sysvar_media_action(NodeId, int16_t property, const ScriptValue* value) {
  g_sysvar_media_calls.push_back({property, static_cast<int32_t>(eval_real_of(value))});
}

class SysvarMediaTest : public harness::EngineHarness, public videotest::VideoWorld {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    open_video();
    configure("Test Player", "Test Overlay");
    pwaveout_set_backend(nullptr);
    pwaveout_reset_recording();
  }
  void TearDown() override {
    extrig_set_action(kWatchAction, nullptr);
    g_sysvar_media_calls.clear();
    exsound_shutdown();
    close_video();
    EngineHarness::TearDown();
    pwaveout_reset_recording();
  }

  // Twenty frames at ten a second, one second of sound, and frames 10 to
  // 50 of the video, none of them holding the flow; the flow then waits.
  void build() {
    clip_ = piecebld_add(root_, NODE_MOVIE, "Clip");
    ASSERT_TRUE(piecebld_set_option(clip_, NODE_ATTR_MOVIE_TIMING, EXMOVIE_CONCURRENT));
    ASSERT_TRUE(piecebld_set_option(clip_, NODE_ATTR_MOVIE_PLAY, MOVIEOBJ_TIMES));
    ASSERT_TRUE(piecebld_set_option(clip_, NODE_ATTR_MOVIE_MODE, EXMOVIE_OPAQUE));
    ASSERT_TRUE(piecebld_set_expression(clip_, NODE_PROP_MOVIE_RATE, "10", 0)) << piecebld_last_error();
    mediatest::store_frames(clip_, 20);
    song_ = piecebld_add(root_, NODE_SOUND, "Song");
    ASSERT_TRUE(piecebld_set_option(song_, NODE_ATTR_SOUND_TIMING, EXSOUND_CONCURRENT));
    ASSERT_EQ(ndchunk_attach_list(song_, mediatest::sound_list(mediatest::sound_data(mediatest::kSoundRate, 5)), 0),
              0);
    tape_ = piecebld_add(root_, NODE_VIDEO, "Tape");
    ASSERT_TRUE(piecebld_set_option(tape_, NODE_ATTR_VIDEO_SPEED, 3));
    ASSERT_TRUE(piecebld_set_option(tape_, NODE_ATTR_VIDEO_CONCURRENT, 1));
    ASSERT_TRUE(piecebld_set_expression(tape_, NODE_PROP_VIDEO_START, "10", 0)) << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_expression(tape_, NODE_PROP_VIDEO_END, "50", 0)) << piecebld_last_error();
    hold_ = piecebld_add(root_, NODE_WAIT, "Hold");
    ASSERT_TRUE(piecebld_set_expression(hold_, 1007, "100", 0)) << piecebld_last_error();
    // Never reached: it only holds the watched expressions.
    watcher_ = piecebld_add(root_, NODE_CALC, "Watcher");
  }
  void run() {
    play();
    videos_load_settings(videos_state());
    ASSERT_EQ(exsound_init(), 1);
    start();
    run_until_idle();
  }
  // The clock moved to the moment, the video device's frame and playing
  // state set as the video would have them then.
  void reach(SysvarMediaMoment moment) {
    switch (moment) {
      case kStarted:
        driver_.set_playing(1);
        driver_.set_frame(17);
        break;
      case kMidway:
        advance(450);
        run_until_idle();
        driver_.set_frame(30);
        break;
      case kEnded:
        advance(2050);
        run_until_idle();
        driver_.set_playing(0);
        driver_.set_frame(50);
        break;
    }
  }
  // The value of the system variable as the engine reads it for an
  // expression of the watcher, with the icon "@" names (0: none).
  int32_t value(const char* name, NodeId at) {
    const VarId id = sysvar_lookup_name(name);
    EXPECT_NE(id, 0) << name;
    ScriptValue v;
    eval_clear_value(&v);
    exvar_get_variable_value(watcher_, id, at, &v);
    const auto n = static_cast<int32_t>(eval_real_of(&v));
    eval_free_value(&v);
    return n;
  }
  NodeId icon(const char* title) const {
    const std::string t = title;
    if (t == "Clip") return clip_;
    if (t == "Song") return song_;
    if (t == "Tape") return tape_;
    return 0;
  }
  // Watches an expression of the watcher: its record (with the responses'
  // action, whose routine the test puts in place after the run's start)
  // takes its first value at once.
  void watch(int16_t property, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(watcher_, static_cast<uint16_t>(property), source, 0))
        << source << ": " << piecebld_last_error();
    watched_.push_back(property);
  }
  void register_watches() {
    extrig_set_action(kWatchAction, sysvar_media_action);
    for (int16_t property : watched_) {
      ASSERT_EQ(extrig_register(kWatchAction, watcher_, property, 0), 1) << property;
      extrig_fire_property(watcher_, property);
    }
    g_sysvar_media_calls.clear();
  }
  // The values the action got for the property since the last look.
  static std::vector<int32_t> fired(int16_t property) {
    std::vector<int32_t> out;
    for (const SysvarMediaCall& c : g_sysvar_media_calls) {
      if (c.property == property) out.push_back(c.value);
    }
    return out;
  }

  static constexpr int32_t kWatchAction = 2;
  NodeId clip_ = 0, song_ = 0, tape_ = 0, hold_ = 0, watcher_ = 0;
  std::vector<int16_t> watched_;
};

TEST_F(SysvarMediaTest, EveryMediaVariableAnswersItsValueAtEachMoment) {
  build();
  run();
  ASSERT_EQ(exkernel_current_icon(), hold_);
  struct MediaRow {
    const char* variable;
    const char* at;  // the "@" icon's title, empty for none
    SysvarMediaMoment moment;
    int32_t expected;
  };
  const MediaRow rows[] = {
      {"VideoFrame", "", kStarted, 17},
      {"VideoDone", "", kStarted, 0},
      {"VideoResponding", "", kStarted, 1},
      {"SoundPlaying", "", kStarted, 1},
      {"MoviePlaying", "", kStarted, 1},
      {"MediaPosition", "Clip", kStarted, 1},
      {"MediaPosition", "Tape", kStarted, 17},
      {"MediaPlaying", "Clip", kStarted, 1},
      {"MediaPlaying", "Song", kStarted, 1},
      {"MediaPlaying", "Tape", kStarted, 1},
      {"MediaLength", "Clip", kStarted, 20},
      {"MediaLength", "Tape", kStarted, 300},  // the device's frame count
      {"MediaLength", "Song", kStarted, 0},    // a sound has no frames
      {"VideoFrame", "", kMidway, 30},
      {"MediaPosition", "Clip", kMidway, 5},
      {"MediaPosition", "Tape", kMidway, 30},
      {"MoviePlaying", "", kMidway, 1},
      {"SoundPlaying", "", kMidway, 1},
      {"VideoFrame", "", kEnded, 50},
      {"VideoDone", "", kEnded, 1},
      {"VideoResponding", "", kEnded, 1},
      {"SoundPlaying", "", kEnded, 0},
      {"MoviePlaying", "", kEnded, 0},
      {"MediaPosition", "Clip", kEnded, 20},
      {"MediaPlaying", "Clip", kEnded, 0},
      {"MediaPlaying", "Song", kEnded, 0},
      {"MediaPlaying", "Tape", kEnded, 0},
      {"MediaLength", "Clip", kEnded, 20},
  };
  int32_t reached = -1;
  for (const MediaRow& row : rows) {
    if (row.moment != reached) {
      reach(row.moment);
      reached = row.moment;
    }
    SCOPED_TRACE(std::string(row.variable) + "@" + row.at + " at moment " + std::to_string(row.moment));
    EXPECT_EQ(value(row.variable, icon(row.at)), row.expected);
  }
}

TEST_F(SysvarMediaTest, ExpressionsThatReadThemAreEvaluatedAgainWhenTheMediaChange) {
  build();
  constexpr int16_t kPosition = 1008, kClipPlaying = 1009, kAnyMovie = 1010, kSound = 1011, kSongPlaying = 1012,
                    kFrame = 1013, kDone = 1014, kLength = 1015;
  watch(kPosition, "MediaPosition@\"Clip\"");
  watch(kClipPlaying, "MediaPlaying@\"Clip\"");
  watch(kAnyMovie, "MoviePlaying");
  watch(kSound, "SoundPlaying");
  watch(kSongPlaying, "MediaPlaying@\"Song\"");
  watch(kFrame, "VideoFrame");
  watch(kDone, "VideoDone");
  watch(kLength, "MediaLength@\"Tape\"");
  play();
  videos_load_settings(videos_state());
  ASSERT_EQ(exsound_init(), 1);
  driver_.set_playing(0);
  start();
  // Before the flow reaches the media: nothing plays, no video is current.
  register_watches();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), hold_);
  EXPECT_EQ(fired(kAnyMovie), std::vector<int32_t>{1}) << "the movie started";
  EXPECT_EQ(fired(kClipPlaying), std::vector<int32_t>{1});
  EXPECT_EQ(fired(kSound), std::vector<int32_t>{1}) << "the sound started";
  EXPECT_EQ(fired(kSongPlaying), std::vector<int32_t>{1});
  EXPECT_EQ(fired(kLength), std::vector<int32_t>{300}) << "the video became the current one";
  g_sysvar_media_calls.clear();

  advance(450);
  run_until_idle();
  const std::vector<int32_t> positions = fired(kPosition);
  ASSERT_FALSE(positions.empty()) << "each new frame is a position change";
  EXPECT_EQ(positions.back(), 5);
  driver_.set_frame(30);
  driver_.set_playing(0);
  advance(600);  // the video variables are polled every 500 ms
  run_until_idle();
  // The first polls saw the video seek to its start and play; then the
  // frame and the end the device reports.
  EXPECT_EQ(fired(kFrame), (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(fired(kDone), (std::vector<int32_t>{0, 1}));

  advance(2000);
  run_until_idle();
  EXPECT_EQ(fired(kAnyMovie), std::vector<int32_t>{0}) << "the movie ended";
  EXPECT_EQ(fired(kClipPlaying), std::vector<int32_t>{0});
  EXPECT_EQ(fired(kSound), std::vector<int32_t>{0}) << "the sound ended";
  EXPECT_EQ(fired(kSongPlaying), std::vector<int32_t>{0});
  EXPECT_EQ(fired(kPosition).back(), 20);
}

}  // namespace
