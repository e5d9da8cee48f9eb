// Window timers.
#include "platform/ptimer.h"

#include <algorithm>
#include <vector>

#include "platform/pclock.h"
#include "platform/pwin.h"

namespace {

struct Timer {
  WindowId window;
  uint32_t id;
  uint32_t interval;
  uint32_t started;  // tick of the last message (or of setting)
  PTimerProc proc;
};

std::vector<Timer> g_timers;  // the next one due is looked for from the front
uint32_t g_next_free_id = 1;  // ids of window-0 timers

Timer* ptimer_find(WindowId window, uint32_t id) {
  for (Timer& t : g_timers) {
    if (t.window == window && t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace

uint32_t ptimer_set(WindowId window, uint32_t id, uint32_t interval_ms, PTimerProc proc) {
  if (window != 0 && !pwin_is_window(window)) return 0;
  if (window == 0) {
    if (!proc) return 0;
    do {
      id = g_next_free_id++;
    } while (id == 0 || ptimer_find(0, id));
  }
  uint32_t interval = std::max<uint32_t>(interval_ms, 1);
  if (Timer* t = ptimer_find(window, id)) {
    *t = {window, id, interval, pclock_tick_ms(), proc};
  } else {
    g_timers.push_back({window, id, interval, pclock_tick_ms(), proc});
  }
  return id;
}

bool ptimer_kill(WindowId window, uint32_t id) {
  return std::erase_if(g_timers, [&](const Timer& t) { return t.window == window && t.id == id; }) > 0;
}

void ptimer_kill_all(WindowId window) {
  std::erase_if(g_timers, [&](const Timer& t) { return t.window == window; });
}

size_t ptimer_count() { return g_timers.size(); }

bool ptimer_take_due(PMessage* out, WindowId window) {
  uint32_t now = pclock_tick_ms();
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
    if (window != 0 && it->window != window) continue;
    if (now - it->started < it->interval) continue;  // unsigned: right across the clock's wrap
    Timer taken = *it;
    taken.started = now;
    if (out) *out = {taken.window, MSG_TIMER, taken.id, 0};
    // It goes to the back, so that one timer does not starve the others.
    g_timers.erase(it);
    g_timers.push_back(taken);
    return true;
  }
  return false;
}

bool ptimer_next_due(uint32_t* ms) {
  if (g_timers.empty()) return false;
  uint32_t now = pclock_tick_ms();
  uint32_t soonest = UINT32_MAX;
  for (const Timer& t : g_timers) {
    uint32_t passed = now - t.started;  // unsigned: right across the clock's wrap
    soonest = std::min(soonest, passed >= t.interval ? 0 : t.interval - passed);
  }
  if (ms) *ms = soonest;
  return true;
}

bool ptimer_dispatch(const PMessage& message) {
  const Timer* t = ptimer_find(message.window, message.wparam);
  if (!t || !t->proc) return false;
  PTimerProc proc = t->proc;
  proc(message.window, MSG_TIMER, message.wparam, pclock_tick_ms());
  return true;
}
