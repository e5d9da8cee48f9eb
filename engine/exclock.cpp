// Countdown clocks; see exclock.h.
#include "engine/exclock.h"

#include <algorithm>
#include <vector>

#include "engine/clk.h"
#include "engine/exexec.h"
#include "engine/extask.h"
#include "engine/extrace.h"
#include "model/node.h"

namespace {

struct ExclockClock {
  NodeId icon;
  Stopwatch watch;
  uint32_t limit;  // milliseconds
  bool expired;
};

std::vector<ExclockClock> g_exclock_clocks;

// The task ticks 128 times over its limit, at most every 10 s.
constexpr uint32_t kExclockTicks = 128;
constexpr uint32_t kExclockLongestTick = 10000;

std::vector<ExclockClock>::iterator exclock_find(NodeId icon) {
  return std::find_if(g_exclock_clocks.begin(), g_exclock_clocks.end(),
                      [icon](const ExclockClock& clock) { return clock.icon == icon; });
}

uint32_t exclock_limit_of(int32_t milliseconds) { return milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0; }

void exclock_add_task(NodeId icon, uint32_t limit) {
  extask_set_kind_routine(EXTASK_TIME_LIMIT, exclock_task);
  const uint32_t interval = std::clamp<uint32_t>(limit / kExclockTicks, 1, kExclockLongestTick);
  extask_add(EXTASK_TIME_LIMIT, icon, 0, interval);
}

// The stopwatch's elapsed time modulo 2^32 reached the limit.
bool exclock_reached(const ExclockClock& clock) {
  return static_cast<uint32_t>(clk_stopwatch_elapsed(&clock.watch)) >= clock.limit;
}

}  // namespace

void exclock_create(NodeId icon, int32_t milliseconds, int32_t, int32_t) {
  auto it = exclock_find(icon);
  if (it != g_exclock_clocks.end()) {
    // A clock whose task ended with its run is gone too.
    if (extask_exists(EXTASK_TIME_LIMIT, icon, 0)) return;
    g_exclock_clocks.erase(it);
  }
  const uint32_t limit = exclock_limit_of(milliseconds);
  extrace_event("clock icon %08X limit %u", icon, limit);
  ExclockClock clock{icon, Stopwatch{}, limit, false};
  clk_control_stopwatch(&clock.watch, CLK_RESTART);
  g_exclock_clocks.push_back(clock);
  exclock_add_task(icon, limit);
}

void exclock_restart(NodeId icon, int32_t milliseconds, int32_t only_if_running) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return;
  if (only_if_running && (it->expired || exclock_reached(*it))) return;
  clk_control_stopwatch(&it->watch, CLK_RESTART);
  it->expired = false;
  const uint32_t limit = exclock_limit_of(milliseconds);
  if (limit != it->limit) {
    // The task's interval follows the limit.
    it->limit = limit;
    extask_remove(EXTASK_TIME_LIMIT, icon, 0);
  }
  exclock_add_task(icon, limit);
}

void exclock_pause(NodeId icon) {
  auto it = exclock_find(icon);
  if (it != g_exclock_clocks.end()) clk_control_stopwatch(&it->watch, CLK_PAUSE_2);
}

void exclock_resume(NodeId icon) {
  auto it = exclock_find(icon);
  if (it != g_exclock_clocks.end()) clk_control_stopwatch(&it->watch, CLK_UNPAUSE_2);
}

void exclock_stop_responses(NodeId interaction) {
  for (NodeId response = node_get_first_child(interaction); response; response = node_get_next(response)) {
    exclock_erase(response);
  }
}

void exclock_erase(NodeId icon) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return;
  g_exclock_clocks.erase(it);
  extask_remove(EXTASK_TIME_LIMIT, icon, 0);
}

int32_t exclock_exists(NodeId icon) { return exclock_find(icon) != g_exclock_clocks.end() ? 1 : 0; }

int32_t exclock_expired(NodeId icon) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return 0;
  return it->expired || exclock_reached(*it) ? 1 : 0;
}

int32_t exclock_task(NodeId icon, int32_t) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return 0;
  if (!exclock_reached(*it)) return 1;
  // Expired: the stopwatch stops where it is, and a Wait icon ends its
  // wait, which erases the clock.
  clk_control_stopwatch(&it->watch, CLK_STOP);
  it->expired = true;
  if (node_get_type(icon) == NODE_WAIT) exexec_wait_end(icon);
  return 0;
}
