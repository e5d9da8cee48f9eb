// The cost of a sorted list box of N entries: the entries added in a mixed
// order (each sorted into place), the list painted, and the selection
// walked from the first entry to the last with the Down key, posted and
// pumped as a person's keys are. The counter "us_per_entry" is the cost of
// one entry in the fastest of five runs (a loaded machine slows some runs
// down, never speeds one up), with its three parts beside it; at 10,000
// the label gives the ratio to the cost at 1,000, which stays within 1.5
// while no step grows with the list's length.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "platform/pctl.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kListWidth = 240;
constexpr int32_t kListHeight = 300;

struct Costs {
  double add = 0;
  double paint = 0;
  double walk = 0;
  double total() const { return add + paint + walk; }
};

double g_cost_at_1000 = 0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The names in a mixed but fixed order: every number below n once, stepped
// through by a stride that shares no factor with n.
std::vector<std::string> names(int32_t n) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  const int64_t stride = 7919;  // a prime that divides neither size
  char buffer[32];
  for (int64_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "Entry %06lld", static_cast<long long>((i * stride) % n));
    out.emplace_back(buffer);
  }
  return out;
}

bool run_once(int32_t n, const std::vector<std::string>& texts, Costs* costs) {
  // The parent's class is not registered: what it is told goes nowhere.
  WindowId parent = pwin_create({"ListboxBenchParent", "", {0, 0, kListWidth + 20, kListHeight + 20}, 0, 0,
                                 PWIN_STYLE_POPUP, true});
  WindowId list = pwin_create({"LISTBOX", "", {10, 10, 10 + kListWidth, 10 + kListHeight}, parent, 1,
                               PWIN_STYLE_CHILD | PCTL_WS_BORDER | PCTL_LBS_SORT | PCTL_LBS_NOTIFY, true});
  if (!list) return false;
  pwin_activate(parent);
  pwin_pump();

  Clock::time_point start = Clock::now();
  for (const std::string& t : texts) pwin_send(list, PCTL_LB_ADDSTRING, 0, pctl_text_param(t.c_str()));
  costs->add = seconds_since(start);

  start = Clock::now();
  pwin_pump();
  costs->paint = seconds_since(start);

  pwin_set_focus(list);
  start = Clock::now();
  for (int32_t i = 0; i < n; ++i) {
    pinput_key(VK_DOWN, true);
    pinput_key(VK_DOWN, false);
    pwin_pump();
  }
  costs->walk = seconds_since(start);
  const bool walked = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0) == n - 1;
  pwin_destroy(parent);
  pmsg_clear();
  return walked;
}

void BM_SortedListBox(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  pgdi_set_screen_depth(32);
  pctl_register_classes();
  const std::vector<std::string> texts = names(n);
  Costs best;
  for (auto _ : state) {
    Costs costs;
    if (!run_once(n, texts, &costs)) {
      state.SkipWithError("the list did not hold or walk its entries");
      return;
    }
    if (best.total() == 0 || costs.total() < best.total()) best = costs;
    state.SetIterationTime(costs.total());
  }
  const double per = 1e6 / n;
  state.counters["us_per_entry"] = best.total() * per;
  state.counters["us_add"] = best.add * per;
  state.counters["us_paint"] = best.paint * per;
  state.counters["us_walk"] = best.walk * per;
  if (n == 1000) g_cost_at_1000 = best.total() * per;
  if (n == 10000 && g_cost_at_1000 > 0) {
    state.SetLabel("x1000 = " + std::to_string(best.total() * per / g_cost_at_1000));
  }
}

BENCHMARK(BM_SortedListBox)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
