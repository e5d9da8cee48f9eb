// Movie timing; see movieobj.h.
#include "media/movieobj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ndgroup.h"
#include "model/clib.h"

namespace {

// |frames per second| capped at 240.
double movieobj_rate(double frames_per_second) {
  // The sign of the stored rate only gives the playing direction, so timing uses the magnitude:
  // -30 gives 30 and 1000 gives 240.
  const double rate = std::fabs(frames_per_second);
  // NaN is turned into 0, the untimed rate, so it never reaches the divisions and integer
  // conversions that follow.
  return std::isnan(rate) ? 0.0 : std::min(rate, static_cast<double>(MOVIEOBJ_MAX_RATE));
}

// Frames in the range first..last, either way round; widened so that a
// range over the whole 32-bit frame space cannot overflow.
int64_t movieobj_span(int32_t first, int32_t last) {
  return std::llabs(static_cast<int64_t>(last) - first) + 1;
}

int32_t movieobj_direction(const MovieObject* movie) { return movie->first <= movie->last ? 1 : -1; }

// Whether frame lies between first and last in playing order.
bool movieobj_in_range(const MovieObject* movie, int32_t frame) {
  return frame >= std::min(movie->first, movie->last) && frame <= std::max(movie->first, movie->last);
}

// Only the upper end is limited, because the callers pass values that are never negative.
int32_t movieobj_clamp_ms(double ms) {
  return static_cast<int32_t>(std::min(ms, static_cast<double>(INT32_MAX)));
}

}  // namespace

// Frames 0 to 29 at 15 per second give 30 * 1000 / 15 = 2000 ms. A range of one frame has nothing
// to time and gives 0.
int32_t movieobj_pass_time(int32_t first, int32_t last, double frames_per_second, int32_t dont_skip) {
  const double rate = movieobj_rate(frames_per_second);
  if (rate == 0.0 || first == last) return 0;
  // At the capped rate with no skipping, 0 makes the step in movieobj_next_frame 0 ms, so each
  // call there may advance a frame.
  if (rate == MOVIEOBJ_MAX_RATE && dont_skip) return 0;
  return movieobj_clamp_ms(std::trunc(static_cast<double>(movieobj_span(first, last)) * 1000.0 / rate));
}

int32_t movieobj_resume_elapsed(int32_t current, int32_t first, double frames_per_second) {
  const double rate = movieobj_rate(frames_per_second);
  if (rate == 0.0) return 0;
  const double frames = static_cast<double>(std::llabs(static_cast<int64_t>(current) - first));
  // The extra millisecond keeps truncation from landing just before the frame: frame 10 from 0 at
  // 30 per second begins at 333.33 ms, so 333 would still belong to frame 9, while 334 lies in
  // frame 10.
  return movieobj_clamp_ms(std::trunc(frames * 1000.0 / rate + 1.0));
}

void movieobj_reset_timing(MovieObject* movie, const MovieTimingInput& input, MovieTimingOutcome* out) {
  *out = {};
  bool pass_time_set = false;
  if (movie->play_mode == MOVIEOBJ_WHILE_MOVING || movie->play_mode == MOVIEOBJ_PER_CYCLE) {
    // This exit leaves range, stopwatch and passes as they were, and *out stays zero, so no
    // further ticks are requested.
    if (input.motion_state == 2) {
      // The motion has ended: so has the movie.
      movie->done = 1;
      if (movie->current_frame == -1) movie->current_frame = movie->start;
      return;
    }
    if (movie->play_mode == MOVIEOBJ_PER_CYCLE && input.motion_state == 0) {
      // A motion period of 2000 ms with 4 times per cycle gives passes of 500 ms. Zero times
      // avoids the division, and the zero count then marks the movie done below.
      movie->pass_time = movie->times_per_cycle ? input.motion_period / movie->times_per_cycle : 0;
      movie->count = movie->times_per_cycle;
      movie->current_frame = movie->start;
      pass_time_set = true;
    } else {
      // For MOVIEOBJ_WHILE_MOVING a zero count means no limit on passes; for MOVIEOBJ_PER_CYCLE
      // the test at the end reads it as done.
      movie->count = 0;
    }
  }
  // A reversed range and a negative rate cancel out. Start 0, end 9 at -10 plays 9 down to 0;
  // start 9, end 0 at -10 plays 0 up to 9.
  const bool backwards_by_frames = movie->end < movie->start;
  const bool backwards_by_rate = movie->frames_per_second < 0;
  const int32_t direction = backwards_by_frames == backwards_by_rate ? 1 : -1;
  movie->first = movie->start;
  movie->last = movie->end;
  if ((movie->end > movie->start) != (direction > 0)) std::swap(movie->first, movie->last);
  const double rate = movieobj_rate(movie->frames_per_second);
  if (rate == 0.0) {
    movie->flags |= MOVIEOBJ_FLAG_UNTIMED;
  } else {
    movie->flags &= static_cast<uint8_t>(~MOVIEOBJ_FLAG_UNTIMED);
  }
  if (!pass_time_set)
    movie->pass_time = movieobj_pass_time(movie->first, movie->last, movie->frames_per_second, movie->dont_skip);
  clk_control_stopwatch(&movie->stopwatch, CLK_RESTART);
  // The last tick is a reading of the stopwatch just restarted; an old, larger value would hold
  // back the next step.
  movie->last_tick = 0;
  // A current frame of -1 also fails this test, so a movie not yet shown starts at first.
  if (!movieobj_in_range(movie, movie->current_frame)) {
    movie->current_frame = movie->first;
    out->go_to_first = 1;
  } else if (movie->current_frame != movie->first && movie->pass_time != 0) {
    clk_stopwatch_set_elapsed(&movie->stopwatch,
                              movieobj_resume_elapsed(movie->current_frame, movie->first, movie->frames_per_second));
  }
  movie->passes = 0;
  movie->paused = 0;
  movie->saved_position = -1;
  movie->done = movie->first == movie->last || (movie->play_mode == MOVIEOBJ_UNTIL_TRUE && input.stop_true) ||
                ((movie->play_mode == MOVIEOBJ_TIMES || movie->play_mode == MOVIEOBJ_PER_CYCLE) && movie->count == 0);
  out->ticking = !movie->done;
}

// The due frame is returned but not stored in current_frame; stepping advances only once the
// caller records it there.
int32_t movieobj_next_frame(MovieObject* movie, int32_t* done) {
  *done = movie->done;
  if (movie->first == movie->last) return movie->first;
  const int32_t direction = movieobj_direction(movie);
  if (movie->dont_skip) {
    // External movies skip this time check and step on every call.
    if (movie->movie_kind != MOVIEOBJ_EXTERNAL) {
      if (movie->flags & MOVIEOBJ_FLAG_UNTIMED) return movie->current_frame;
      // One frame every pass time / (frames of the range) ms.
      const uint32_t step = static_cast<uint32_t>(movie->pass_time) /
                            static_cast<uint32_t>(movieobj_span(movie->first, movie->last));
      const int32_t now = clk_stopwatch_elapsed(&movie->stopwatch);
      if (static_cast<int64_t>(now) < static_cast<int64_t>(movie->last_tick) + step) return movie->current_frame;
      // Taking the present reading, not last tick plus step, means a late call does not cause a
      // burst of frames to catch up.
      movie->last_tick = now;
    }
    if (!movieobj_in_range(movie, movie->current_frame)) return movie->first;
    const int32_t next = movie->current_frame + direction;
    if (movieobj_in_range(movie, next)) return next;
    movie->passes = static_cast<int16_t>(movie->passes + 1);
    // With a count of 2, the first end gives passes 1 and returns to first; the second gives 2 and
    // stays on last.
    if (movie->count == 0 || movie->passes < movie->count) return movie->first;
    movie->done = 1;
    *done = 1;
    return movie->last;
  }
  if (movie->pass_time == 0) return movie->current_frame;
  const int64_t span = movieobj_span(movie->first, movie->last);
  const int32_t magnitude = static_cast<int32_t>(std::min<int64_t>(span, INT32_MAX));
  // The offset is added to first, so a backward range needs a negative scale: 9 down to 0 passes
  // -10.
  const int32_t scale = direction > 0 ? magnitude : -magnitude;
  int32_t offset = 0;
  if (!clk_stopwatch_cycle(&movie->stopwatch, movie->pass_time, scale, movie->count, &offset))
    return movie->first + offset;
  movie->done = 1;
  *done = 1;
  return movie->last;
}

int32_t movieobj_get_movie_kind(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return 0;
  // Property 28 holds an internal movie's header, 33 an external movie's
  // descriptor; both start with the kind word.
  for (const uint16_t tag : {uint16_t{28}, uint16_t{33}}) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(resolved, tag, &length);
    if (!value) continue;
    // A value that exists but is too short ends the search; property 33 is tried only when 28 is
    // absent.
    if (length < 2) return 0;
    // The word is stored low byte first: bytes 0x02 0x10 give 4098, MOVIEOBJ_DATA_INTERNAL.
    return value[0] | value[1] << 8;
  }
  return 0;
}
