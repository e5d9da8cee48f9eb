// The icon tree and its titles at two sizes, 1,000 and 10,000 icons: the
// cost per icon of building a chain (each a Map inside the previous) and a
// flat map (each icon after the previous one in one Map), of finding every
// icon by its title, of renaming a tenth of them and of making a tenth of
// the titles unique. Every icon is titled "Icon <n>" and marked changed as
// the editor does. The counter "us_per_icon" is the cost of one icon in the
// fastest of five runs (a loaded machine slows some runs down, never speeds
// one up); on the larger size the label gives its ratio to the smaller
// size's, which stays near 1 where costs grow linearly with the piece.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench/bench_store.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "model/title.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWorld = 1;

struct Setup {
  BenchStore store{"icon"};
  std::map<std::string, double> small_cost;  // us per icon at the smaller size, by benchmark
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// A fresh piece in world 1; false when it cannot be made.
bool open_piece() { return setup().store.open_piece(kWorld, "icons.kvp") == 0; }

void close_piece() { ndworld_close_file(kWorld); }

std::string title_of(int32_t i) { return "Icon " + std::to_string(i); }

// n titled icons; chain: each a Map inside the previous, else each after
// the previous one below the root.
std::vector<NodeId> build(int32_t n, bool chain) {
  std::vector<NodeId> icons;
  icons.reserve(static_cast<size_t>(n));
  NodeId previous = ndworld_node(kWorld, NODE_ROOT);
  for (int32_t i = 1; i <= n; ++i) {
    NodeId icon = node_create(kWorld, NODE_MAP, title_of(i).c_str(), 0);
    if (!icon) break;
    const int32_t how = chain || i == 1 ? 2 : 1;
    if (!node_link(icon, previous, how)) break;
    node_mark_changed(icon);
    icons.push_back(icon);
    previous = icon;
  }
  return icons;
}

// Runs the timed part once per iteration on a fresh piece of n icons and
// reports the cost per item (items per icon: 1, or a tenth).
template <typename Prepare, typename Work>
void run(benchmark::State& state, const char* name, bool per_tenth, Prepare prepare, Work work) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t items = per_tenth ? n / 10 : n;
  double best = 0;
  for (auto _ : state) {
    if (!open_piece()) {
      state.SkipWithError("the piece cannot be made");
      return;
    }
    std::vector<NodeId> icons = prepare(n);
    auto start = Clock::now();
    bool done = work(n, icons);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    close_piece();
    if (!done) {
      state.SkipWithError("the work failed");
      return;
    }
    if (best == 0 || elapsed < best) best = elapsed;
    state.SetIterationTime(elapsed);
  }
  const double us = best * 1e6 / items;
  state.counters["us_per_icon"] = us;
  auto& small = setup().small_cost;
  if (n == 1000) small[name] = us;
  if (n == 10000 && small.count(name) && small[name] > 0) state.SetLabel("x1000 = " + std::to_string(us / small[name]));
}

std::vector<NodeId> nothing(int32_t) { return {}; }
std::vector<NodeId> flat(int32_t n) { return build(n, false); }

// Every tenth icon, from the first.
template <typename F>
bool each_tenth(const std::vector<NodeId>& icons, F f) {
  for (size_t i = 0; i < icons.size(); i += 10) {
    if (!f(i, icons[i])) return false;
  }
  return true;
}

void BM_BuildChain(benchmark::State& state) {
  run(state, "chain", false, nothing,
      [](int32_t n, std::vector<NodeId>&) { return static_cast<int32_t>(build(n, true).size()) == n; });
}

void BM_BuildFlatMap(benchmark::State& state) {
  run(state, "flat", false, nothing,
      [](int32_t n, std::vector<NodeId>&) { return static_cast<int32_t>(build(n, false).size()) == n; });
}

void BM_FindEveryIconByTitle(benchmark::State& state) {
  run(state, "find", false, flat, [](int32_t, std::vector<NodeId>& icons) {
    for (size_t i = 0; i < icons.size(); ++i) {
      int32_t unique = 0;
      if (node_find_by_title(kWorld, title_of(static_cast<int32_t>(i) + 1).c_str(), 0, &unique) != icons[i] ||
          !unique) {
        return false;
      }
    }
    return true;
  });
}

void BM_RenameATenth(benchmark::State& state) {
  run(state, "rename", true, flat, [](int32_t, std::vector<NodeId>& icons) {
    // Longer titles: every later title in the pool moves.
    return each_tenth(icons, [](size_t i, NodeId icon) {
      return title_set_title(icon, ("Renamed icon " + std::to_string(i)).c_str()) == 1;
    });
  });
}

void BM_MakeATenthUnique(benchmark::State& state) {
  run(state, "unique", true, flat, [](int32_t n, std::vector<NodeId>& icons) {
    return each_tenth(icons, [n](size_t i, NodeId) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%s", title_of(static_cast<int32_t>(i) + 1).c_str());
      title_make_unique(kWorld, buffer, sizeof buffer);
      return title_of(n + 1) == buffer;
    });
  });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildChain)->Apply(sizes);
BENCHMARK(BM_BuildFlatMap)->Apply(sizes);
BENCHMARK(BM_FindEveryIconByTitle)->Apply(sizes);
BENCHMARK(BM_RenameATenth)->Apply(sizes);
BENCHMARK(BM_MakeATenthUnique)->Apply(sizes);

}  // namespace
