/*
 * Serves millisecond ticks from the steady clock or, while frozen, from a shared tick value that
 * calls move by hand. Freezing clears the step, so set it after freezing.
 */
#include "platform/pclock.h"

#include <chrono>
#include <thread>

namespace {
bool g_frozen = false;
uint32_t g_tick = 0;
uint32_t g_auto_advance = 0;
}  // namespace

uint32_t pclock_tick_ms() {
  if (g_frozen) {
    const uint32_t now = g_tick;
    // Moved after the copy: frozen at 100 with a step of 5, readings give 100, then 105.
    g_tick += g_auto_advance;
    return now;
  }
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void pclock_freeze(uint32_t tick) {
  g_frozen = true;
  g_tick = tick;
  g_auto_advance = 0;
}

void pclock_advance(uint32_t ms) { g_tick += ms; }

void pclock_unfreeze() {
  g_frozen = false;
  g_auto_advance = 0;
}

bool pclock_is_frozen() { return g_frozen; }

void pclock_sleep(uint32_t ms) {
  if (g_frozen) {
    g_tick += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void pclock_set_auto_advance(uint32_t ms) { g_auto_advance = ms; }
