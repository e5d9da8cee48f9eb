// Movie timing: the pass time of a range, the range and direction a timing
// reset chooses, when a play is done at once, the frame due by time and one
// frame at a time, and resuming from the frame shown.
#include "media/movieobj.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/pclock.h"

namespace {

// Freezes the clock at 50000 ms, so that time passes only where a test calls pclock_advance and
// elapsed times can be compared exactly. A test resets a movie's timing before it asks for a
// frame, since the frame due depends on the stopwatch and range set there.
class MovieTimingTest : public testing::Test {
 protected:
  void SetUp() override { pclock_freeze(50000); }
  void TearDown() override { pclock_unfreeze(); }
  // An internal movie of `frames` frames with its settings.
  static MovieObject movieobj_test_movie(int32_t frames, int32_t start, int32_t end, double fps, int16_t mode,
                                         int16_t count) {
    MovieObject movie{};
    movie.movie_kind = MOVIEOBJ_INTERNAL;
    movie.last_index = frames - 1;
    // Minus one means no frame is shown. It lies outside the range, so the first reset goes to the
    // first frame instead of resuming.
    movie.current_frame = -1;
    movie.start = start;
    movie.end = end;
    movie.frames_per_second = fps;
    movie.play_mode = mode;
    movie.count = count;
    return movie;
  }
  static MovieTimingOutcome movieobj_test_reset(MovieObject* movie) {
    MovieTimingOutcome out{};
    movieobj_reset_timing(movie, MovieTimingInput{2, 0, 0}, &out);
    return out;
  }
};

TEST(MoviePassTimeTest, PassTimeOfARange) {
  struct Case {
    int32_t first, last;
    double fps;
    int32_t dont_skip, expected;
  };
  // The time is the number of frames, both ends counted, times 1000 over the rate without its
  // sign: 0..99 at 30 is 100000 / 30, cut to 3333. From 240 up the rate counts as 240, or gives 0
  // when no frame may be skipped. A result too large stays at INT32_MAX.
  const Case cases[] = {
      {0, 9, 10.0, 0, 1000},       {9, 0, 10.0, 0, 1000},         {0, 99, 30.0, 0, 3333},
      {0, 9, 7.5, 0, 1333},        {0, 9, -10.0, 0, 1000},        {0, 9, 500.0, 0, 41},  // capped at 240
      {0, 9, 240.0, 0, 41},        {0, 9, 240.0, 1, 0},           {0, 9, 9999.0, 1, 0},
      {0, 9, 0.0, 0, 0},           {4, 4, 10.0, 0, 0},            {0, 0, 10.0, 0, 0},
      {0, INT32_MAX, 1.0, 0, INT32_MAX}, {INT32_MAX, 0, 1000.0, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " at " << c.fps << " skip " << c.dont_skip);
    EXPECT_EQ(movieobj_pass_time(c.first, c.last, c.fps, c.dont_skip), c.expected);
  }
}

TEST(MoviePassTimeTest, ResumeElapsed) {
  // Five steps of 100 ms, plus one. The extra millisecond keeps a cut-off start time out of the
  // frame before: at 7.5 frames per second frame 5 begins at 666.7 ms, and 666 would still belong
  // to frame 4.
  EXPECT_EQ(movieobj_resume_elapsed(5, 0, 10.0), 501);
  EXPECT_EQ(movieobj_resume_elapsed(2, 9, -10.0), 701);
  EXPECT_EQ(movieobj_resume_elapsed(3, 0, 1000.0), 13);  // rate capped at 240: 12.5 + 1
  EXPECT_EQ(movieobj_resume_elapsed(5, 0, 0.0), 0);
}

TEST_F(MovieTimingTest, ResetChoosesRangeDirectionAndDone) {
  struct Case {
    const char* name;
    int32_t start, end;
    double fps;
    int16_t mode, count;
    int32_t first, last, pass_time, done;
  };
  // A negative rate and an end before the start each turn the direction round, so both together
  // play forwards. A one-frame range is done although it repeats, while the untimed movie, also
  // with pass time 0, is not.
  const Case cases[] = {
      {"forward", 0, 9, 10.0, MOVIEOBJ_REPEAT, 0, 0, 9, 1000, 0},
      {"negative rate plays end to start", 2, 8, -10.0, MOVIEOBJ_REPEAT, 0, 8, 2, 700, 0},
      {"end before start plays backwards", 8, 2, 10.0, MOVIEOBJ_REPEAT, 0, 8, 2, 700, 0},
      {"both backwards play forwards", 8, 2, -10.0, MOVIEOBJ_REPEAT, 0, 2, 8, 700, 0},
      {"start equal to end is done", 4, 4, 10.0, MOVIEOBJ_REPEAT, 0, 4, 4, 0, 1},
      {"count 0 is done", 0, 9, 10.0, MOVIEOBJ_TIMES, 0, 0, 9, 1000, 1},
      {"count 2 plays", 0, 9, 10.0, MOVIEOBJ_TIMES, 2, 0, 9, 1000, 0},
      {"untimed", 0, 9, 0.0, MOVIEOBJ_REPEAT, 0, 0, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieObject movie = movieobj_test_movie(10, c.start, c.end, c.fps, c.mode, c.count);
    const MovieTimingOutcome out = movieobj_test_reset(&movie);
    EXPECT_EQ(movie.first, c.first);
    EXPECT_EQ(movie.last, c.last);
    EXPECT_EQ(movie.pass_time, c.pass_time);
    EXPECT_EQ(movie.done, c.done);
    EXPECT_EQ(out.ticking, !c.done);
    EXPECT_EQ(out.go_to_first, 1);
    EXPECT_EQ(movie.current_frame, c.first);
    EXPECT_EQ(movie.saved_position, -1);
    EXPECT_EQ((movie.flags & MOVIEOBJ_FLAG_UNTIMED) != 0, c.fps == 0.0);
  }
}

TEST_F(MovieTimingTest, StopConditionAndMotionEndTheMovie) {
  MovieObject until = movieobj_test_movie(10, 0, 9, 10.0, MOVIEOBJ_UNTIL_TRUE, 0);
  MovieTimingOutcome out{};
  movieobj_reset_timing(&until, MovieTimingInput{0, 0, 1}, &out);
  EXPECT_EQ(until.done, 1);
  movieobj_reset_timing(&until, MovieTimingInput{0, 0, 0}, &out);
  EXPECT_EQ(until.done, 0);

  MovieObject still = movieobj_test_movie(10, 3, 9, 10.0, MOVIEOBJ_WHILE_MOVING, 0);
  movieobj_reset_timing(&still, MovieTimingInput{2, 0, 0}, &out);
  EXPECT_EQ(still.done, 1);
  EXPECT_EQ(still.current_frame, 3);
  EXPECT_EQ(out.ticking, 0);

  MovieObject cycle = movieobj_test_movie(10, 0, 9, 10.0, MOVIEOBJ_PER_CYCLE, 0);
  cycle.times_per_cycle = 4;
  // Four passes share the cycle's 2000 ms, 500 each, and the count is taken from times_per_cycle.
  // Zero times must give a finished movie, not a division by zero.
  movieobj_reset_timing(&cycle, MovieTimingInput{0, 2000, 0}, &out);
  EXPECT_EQ(cycle.pass_time, 500);
  EXPECT_EQ(cycle.count, 4);
  EXPECT_EQ(cycle.done, 0);
  cycle.times_per_cycle = 0;
  movieobj_reset_timing(&cycle, MovieTimingInput{0, 2000, 0}, &out);
  EXPECT_EQ(cycle.pass_time, 0);
  EXPECT_EQ(cycle.done, 1);
}

TEST_F(MovieTimingTest, FrameDueByTime) {
  struct Case {
    const char* name;
    int32_t start, end;
    double fps;
    int16_t mode, count;
    uint32_t at;
    int32_t frame, done;
  };
  // Ten frames in 1000 ms make the frame the time within the pass over 100: 1250 leaves 250, so
  // frame 2. Backwards counts down from the end, and a movie out of passes stays on its last
  // frame.
  const Case cases[] = {
      {"at the start", 0, 9, 10.0, MOVIEOBJ_REPEAT, 0, 0, 0, 0},
      {"within the pass", 0, 9, 10.0, MOVIEOBJ_REPEAT, 0, 450, 4, 0},
      {"the last frame", 0, 9, 10.0, MOVIEOBJ_REPEAT, 0, 999, 9, 0},
      {"repeats", 0, 9, 10.0, MOVIEOBJ_REPEAT, 0, 1250, 2, 0},
      {"once ends", 0, 9, 10.0, MOVIEOBJ_TIMES, 1, 1000, 9, 1},
      {"twice goes on", 0, 9, 10.0, MOVIEOBJ_TIMES, 2, 1250, 2, 0},
      {"backwards", 2, 8, -10.0, MOVIEOBJ_REPEAT, 0, 150, 7, 0},
      {"backwards ends on start", 2, 8, -10.0, MOVIEOBJ_TIMES, 1, 700, 2, 1},
      {"untimed stays", 0, 9, 0.0, MOVIEOBJ_REPEAT, 0, 5000, 0, 0},
      {"a range inside", 20, 29, 10.0, MOVIEOBJ_REPEAT, 0, 310, 23, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieObject movie = movieobj_test_movie(100, c.start, c.end, c.fps, c.mode, c.count);
    movieobj_test_reset(&movie);
    pclock_advance(c.at);
    int32_t done = 0;
    EXPECT_EQ(movieobj_next_frame(&movie, &done), c.frame);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(movie.done, c.done);
  }
}

TEST_F(MovieTimingTest, ResumingContinuesFromTheShownFrame) {
  MovieObject movie = movieobj_test_movie(10, 0, 9, 10.0, MOVIEOBJ_REPEAT, 0);
  movieobj_test_reset(&movie);
  // Plays the caller that has shown frame 5. The frame lies in the range, so the reset sets the
  // stopwatch to 501 ms, and 100 ms more make 601, frame 6.
  movie.current_frame = 5;
  MovieTimingOutcome out{};
  movieobj_reset_timing(&movie, MovieTimingInput{2, 0, 0}, &out);
  EXPECT_EQ(out.go_to_first, 0);
  EXPECT_EQ(clk_stopwatch_elapsed(&movie.stopwatch), 501);
  int32_t done = 0;
  EXPECT_EQ(movieobj_next_frame(&movie, &done), 5);
  pclock_advance(100);
  EXPECT_EQ(movieobj_next_frame(&movie, &done), 6);
}

// Don't Skip Frames: plays the frames of the range one at a time, each
// due after pass time / (frames of the range).
TEST_F(MovieTimingTest, DontSkipFramesPacesByTheRange) {
  MovieObject movie = movieobj_test_movie(100, 10, 19, 10.0, MOVIEOBJ_TIMES, 1);
  movie.dont_skip = 1;
  movieobj_test_reset(&movie);
  ASSERT_EQ(movie.current_frame, 10);
  int32_t done = 0;
  int32_t elapsed = 0;
  int32_t shown = 1;
  while (!done && elapsed < 5000) {
    pclock_advance(10);
    elapsed += 10;
    const int32_t frame = movieobj_next_frame(&movie, &done);
    // The call only tells which frame is due. The caller stores it in current_frame, from which
    // the next step is taken.
    if (frame != movie.current_frame && !done) {
      EXPECT_EQ(frame, movie.current_frame + 1);
      movie.current_frame = frame;
      ++shown;
    }
  }
  EXPECT_EQ(shown, 10);
  // Nine steps of 100 ms reach frame 19 at about 900 ms, and that frame's own time brings the end
  // to about 1000.
  EXPECT_GE(elapsed, 900);
  EXPECT_LE(elapsed, 1100);
  EXPECT_EQ(movie.current_frame, 19);
}

TEST_F(MovieTimingTest, DontSkipFramesAtFullRateStepsEveryTickAndRepeats) {
  MovieObject movie = movieobj_test_movie(3, 0, 2, 9999.0, MOVIEOBJ_REPEAT, 0);
  movie.dont_skip = 1;
  movieobj_test_reset(&movie);
  EXPECT_EQ(movie.pass_time, 0);
  int32_t done = 0;
  // With pass time 0 a frame is due at each call, though the clock stands still here. Each return
  // from 2 to 0 counts as a pass, hence two.
  const int32_t expected[] = {1, 2, 0, 1, 2, 0};
  for (const int32_t frame : expected) {
    movie.current_frame = movieobj_next_frame(&movie, &done);
    EXPECT_EQ(movie.current_frame, frame);
    EXPECT_EQ(done, 0);
  }
  EXPECT_EQ(movie.passes, 2);
}

}  // namespace
