// The movie part of a Movie icon's engine display object, and the frame
// timing that decides which frame of the movie is due.
//
// A movie plays its range first..last (0-based, in playing order: first is
// where a pass starts, so a backward play has first > last) in passes of
// pass time milliseconds, measured by the object's stopwatch. With Don't
// Skip Frames it steps one frame at a time, never faster than one frame
// every pass time / (frames in the range) ms; otherwise the frame due is
// the stopwatch's position within the current pass.
//
// Invariants: current frame is -1 before the first frame is shown, else
// lies in 0 .. last index; first and last lie in 0 .. last index; pass
// time 0 means untimed (flag MOVIEOBJ_FLAG_UNTIMED when the rate is 0).
#pragma once

#include <cstdint>

#include "engine/clk.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

// Movie kinds of the object, and the kinds stored in the movie data's first
// 16-bit word (property 28 internal, property 33 external).
constexpr int16_t MOVIEOBJ_EXTERNAL = 1;
constexpr int16_t MOVIEOBJ_INTERNAL = 2;
constexpr uint16_t MOVIEOBJ_DATA_INTERNAL = 4098;
constexpr uint16_t MOVIEOBJ_DATA_EXTERNAL = 8192;

// Play modes (icon attribute NODE_ATTR_MOVIE_PLAY).
constexpr int16_t MOVIEOBJ_REPEAT = 0;
constexpr int16_t MOVIEOBJ_TIMES = 1;
constexpr int16_t MOVIEOBJ_UNTIL_TRUE = 2;
constexpr int16_t MOVIEOBJ_WHILE_MOVING = 3;
constexpr int16_t MOVIEOBJ_PER_CYCLE = 4;
constexpr int16_t MOVIEOBJ_USER_CONTROL = 5;

// Bits of the flags byte.
constexpr uint8_t MOVIEOBJ_FLAG_BLACK_TRANSPARENT = 2;
constexpr uint8_t MOVIEOBJ_FLAG_UNTIMED = 8;
constexpr uint8_t MOVIEOBJ_FLAG_DRIVER_A = 0x10;
constexpr uint8_t MOVIEOBJ_FLAG_DRIVER_DRAWS = 0x20;

// Frames per second are capped at this rate.
constexpr int32_t MOVIEOBJ_MAX_RATE = 240;

// The prepared internal frame movie (media/fm2), owned by the object.
struct Fm2Player;

struct MovieObject {
  int16_t movie_kind;
  MemHandle movie_data;  // copy of property 28 or 33
  int32_t done;
  int32_t paused;
  int16_t play_state;
  int16_t count;   // times to play, or times per motion cycle
  int16_t passes;  // completed in the current play
  int32_t current_frame;
  int32_t last_index;  // frame count - 1
  int32_t first;
  int32_t last;
  int32_t saved_position;
  int32_t pass_time;  // ms, 0 = untimed
  int32_t dont_skip;
  int32_t audio;
  int32_t use_palette;
  int32_t palette_claimed;
  int32_t user_control_changed;
  int32_t user_control;
  int16_t controller_height;
  int32_t interactive;
  int32_t accepts_mouse_keys;
  int32_t accepts_edit;
  Stopwatch stopwatch;
  uint8_t flags;
  MemHandle external_instance;
  int16_t world;
  int32_t mode;  // drawing mode
  NodeId icon;
  int32_t last_tick;  // stopwatch reading at the last one-frame step
  Fm2Player* player;  // internal movies; null when not prepared
  int16_t play_mode;
  int32_t wait;
  double frames_per_second;
  int32_t start;
  int32_t end;
  int16_t times_per_cycle;
  int32_t user_paused;
};

// What exmovie_reset_timing needs of the world around the object.
struct MovieTimingInput {
  int32_t motion_state;   // the engine tail's (0 moving, 2 still)
  int32_t motion_period;  // first 32-bit field of the motion settings
  int32_t stop_true;      // property 1018 is true
};

// What a timing reset asks of the caller: go to frame `first` (show it for
// an internal movie) or rebase the stopwatch, and set the tick request.
struct MovieTimingOutcome {
  int32_t go_to_first;
  int32_t ticking;
};

// Recomputes range, direction, rate, pass time, position, passes and done
// from the object's settings (start, end, frames per second, play mode,
// count, times per cycle), restarting the stopwatch at now.
void movieobj_reset_timing(MovieObject* movie, const MovieTimingInput& input, MovieTimingOutcome* out);
// The stopwatch reading (ms) that continues a play from frame `current`:
// trunc(|current - first| * 1000 / rate + 1); 0 when the rate is 0.
int32_t movieobj_resume_elapsed(int32_t current, int32_t first, double frames_per_second);
// The pass time of a range at a rate (capped at 240; 0 untimed).
int32_t movieobj_pass_time(int32_t first, int32_t last, double frames_per_second, int32_t dont_skip);
// The frame due now; sets *done (and movie->done) when the play ended.
int32_t movieobj_next_frame(MovieObject* movie, int32_t* done);

// The kind of the icon's stored movie (on the icon that counts for it): the
// first 16-bit word of property 28, else of property 33; 0 when it has
// neither or the value is shorter than a word.
int32_t movieobj_get_movie_kind(NodeId icon);
