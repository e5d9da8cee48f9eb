// The program clock in milliseconds, which transitions and timed work pace
// with, and stopwatches that measure time with pauses. Tests freeze the
// clock (pclock_freeze) so nothing waits on real time.
//
// The clock is the platform's tick clock: a millisecond count that wraps at
// 2^32, which is all its users need. A stopwatch's stored 6 bytes hold its
// start time while it runs and its elapsed time while it is halted (stopped
// or paused for any reason), so the same field serves both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/fixed.h"

#pragma pack(push, 1)
struct Stopwatch {
  int32_t time;    // 0: start time while running, elapsed milliseconds while halted
  uint8_t pauses;  // 4: CLK_PAUSE_REASON_1 | CLK_PAUSE_REASON_2
  uint8_t stopped; // 5: non-zero while stopped
};
#pragma pack(pop)
static_assert(sizeof(Stopwatch) == 6 && offsetof(Stopwatch, pauses) == 4 && offsetof(Stopwatch, stopped) == 5,
              "stored stopwatch");

constexpr uint8_t CLK_PAUSE_REASON_1 = 1;
constexpr uint8_t CLK_PAUSE_REASON_2 = 2;

// clk_control_stopwatch commands.
constexpr int32_t CLK_RESTART = 0;  // clear pauses and stopped, start now; answers now
constexpr int32_t CLK_RUN = 1;      // clear stopped
constexpr int32_t CLK_STOP = 2;     // set stopped
constexpr int32_t CLK_PAUSE_1 = 3;
constexpr int32_t CLK_UNPAUSE_1 = 4;
constexpr int32_t CLK_PAUSE_2 = 5;
constexpr int32_t CLK_UNPAUSE_2 = 6;

// Start-up and shutdown of the clock; nothing is bound, the platform's tick
// clock serves from the start.
void clk_init();
void clk_free();

uint32_t clk_get_milliseconds();
// Waits that many milliseconds on the program clock.
void clk_sleep(uint32_t ms);

// Carries out the command. When it changed whether the stopwatch is halted,
// the time flips between start and elapsed time and the answer is the new
// time; otherwise the answer is 1 when halted, 0 when running (restart
// always answers now). Unknown commands change nothing.
int32_t clk_control_stopwatch(Stopwatch* watch, int32_t command);
// The elapsed milliseconds: the stored time while halted, else now - start.
int32_t clk_stopwatch_elapsed(const Stopwatch* watch);
// Elapsed / period in 16.16 fixed point; 1.0 when the period is 0.
Fixed clk_stopwatch_fraction(const Stopwatch* watch, int32_t period);
// Makes the elapsed time read elapsed from now on.
void clk_stopwatch_set_elapsed(Stopwatch* watch, int32_t elapsed);
// 1 when the completed periods of the elapsed time reached the cycle limit
// (cycles 0: never); else 0, with *position = the fraction of the current
// period times scale, rounded toward zero. A period of 0 or below counts as
// one completed period with fraction 0.
int32_t clk_stopwatch_cycle(const Stopwatch* watch, int32_t period, int32_t scale, int32_t cycles,
                            int32_t* position);
