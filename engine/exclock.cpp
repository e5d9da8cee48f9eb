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
  uint32_t start;  // clock milliseconds
  uint32_t limit;
};

std::vector<ExclockClock> g_exclock_clocks;

// The task ticks 128 times over its limit, at most every 10 s.
constexpr uint32_t kExclockTicks = 128;
constexpr uint32_t kExclockLongestTick = 10000;

std::vector<ExclockClock>::iterator exclock_find(NodeId icon) {
  return std::find_if(g_exclock_clocks.begin(), g_exclock_clocks.end(),
                      [icon](const ExclockClock& clock) { return clock.icon == icon; });
}

}  // namespace

void exclock_create(NodeId icon, int32_t milliseconds, int32_t, int32_t) {
  auto it = exclock_find(icon);
  if (it != g_exclock_clocks.end()) {
    // A clock whose task ended with its run is gone too.
    if (extask_exists(EXTASK_TIME_LIMIT, icon, 0)) return;
    g_exclock_clocks.erase(it);
  }
  const uint32_t limit = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
  extrace_event("clock icon %08X limit %u", icon, limit);
  g_exclock_clocks.push_back(ExclockClock{icon, clk_get_milliseconds(), limit});
  extask_set_kind_routine(EXTASK_TIME_LIMIT, exclock_task);
  const uint32_t interval = std::clamp<uint32_t>(limit / kExclockTicks, 1, kExclockLongestTick);
  extask_add(EXTASK_TIME_LIMIT, icon, 0, interval);
}

void exclock_erase(NodeId icon) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return;
  g_exclock_clocks.erase(it);
  extask_remove(EXTASK_TIME_LIMIT, icon, 0);
}

int32_t exclock_exists(NodeId icon) { return exclock_find(icon) != g_exclock_clocks.end() ? 1 : 0; }

int32_t exclock_task(NodeId icon, int32_t) {
  auto it = exclock_find(icon);
  if (it == g_exclock_clocks.end()) return 0;
  // Clock values wrap at 2^32: the difference is taken modulo 2^32.
  if (clk_get_milliseconds() - it->start < it->limit) return 1;
  // Expired: a Wait icon ends its wait, which erases the clock.
  if (node_get_type(icon) == NODE_WAIT) exexec_wait_end(icon);
  return 0;
}
