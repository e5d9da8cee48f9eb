// The program clock and stopwatches. The clock is pclock's tick count;
// stopwatch arithmetic is modulo 2^32 like the clock, so a stopwatch keeps
// measuring across the clock's wrap.
#include "engine/clk.h"

#include "platform/pclock.h"

namespace {

bool clk_is_halted(const Stopwatch* watch) { return watch->stopped != 0 || watch->pauses != 0; }

// now - time, as the clock's arithmetic gives it.
int32_t clk_since(uint32_t now, int32_t time) { return static_cast<int32_t>(now - static_cast<uint32_t>(time)); }

}  // namespace

void clk_init() {}

void clk_free() {}

uint32_t clk_get_milliseconds() { return pclock_tick_ms(); }

void clk_sleep(uint32_t ms) { pclock_sleep(ms); }

int32_t clk_control_stopwatch(Stopwatch* watch, int32_t command) {
  const uint32_t now = clk_get_milliseconds();
  if (command == CLK_RESTART) {
    watch->pauses = 0;
    watch->stopped = 0;
    watch->time = static_cast<int32_t>(now);
    return watch->time;
  }
  const bool halted = clk_is_halted(watch);
  switch (command) {
    case CLK_RUN: watch->stopped = 0; break;
    case CLK_STOP: watch->stopped = 1; break;
    case CLK_PAUSE_1: watch->pauses |= CLK_PAUSE_REASON_1; break;
    case CLK_UNPAUSE_1: watch->pauses &= static_cast<uint8_t>(~CLK_PAUSE_REASON_1); break;
    case CLK_PAUSE_2: watch->pauses |= CLK_PAUSE_REASON_2; break;
    case CLK_UNPAUSE_2: watch->pauses &= static_cast<uint8_t>(~CLK_PAUSE_REASON_2); break;
    default: break;
  }
  if (clk_is_halted(watch) == halted) return halted ? 1 : 0;
  // Start time <-> elapsed time: either is now minus the other.
  watch->time = clk_since(now, watch->time);
  return watch->time;
}

int32_t clk_stopwatch_elapsed(const Stopwatch* watch) {
  return clk_is_halted(watch) ? watch->time : clk_since(clk_get_milliseconds(), watch->time);
}

Fixed clk_stopwatch_fraction(const Stopwatch* watch, int32_t period) {
  if (period == 0) return FIXED_ONE;
  return fixed_divide(clk_stopwatch_elapsed(watch), period);
}

void clk_stopwatch_set_elapsed(Stopwatch* watch, int32_t elapsed) {
  watch->time = clk_is_halted(watch) ? elapsed : clk_since(clk_get_milliseconds(), elapsed);
}

int32_t clk_stopwatch_cycle(const Stopwatch* watch, int32_t period, int32_t scale, int32_t cycles,
                            int32_t* position) {
  int64_t completed = 1;
  int64_t fraction = 0;
  if (period > 0) {
    // Whole chunks of g periods come off first, so that the rest divided by
    // the period fits 16.16: at most 0x7FFF periods, or one period of 0x8000
    // ms or more. Taking chunks while one is below the rest leaves a rest in
    // (0, chunk] for a positive elapsed time; the chunks are counted at once.
    const int64_t g = (period | 0x7FFF) / period;
    const int64_t chunk = g * period;
    int64_t rest = clk_stopwatch_elapsed(watch);
    completed = 0;
    if (rest > chunk) {
      const int64_t chunks = (rest - 1) / chunk;
      rest -= chunks * chunk;
      completed = chunks * g;
    }
    const int64_t quotient = fixed_divide(static_cast<Fixed>(rest), period);
    const int64_t magnitude = quotient < 0 ? -quotient : quotient;
    completed += magnitude >> 16;
    fraction = magnitude & 0xFFFF;
  }
  if (cycles != 0 && completed >= cycles) return 1;
  if (position) *position = static_cast<int32_t>(fraction * scale / 0x10000);
  return 0;
}
