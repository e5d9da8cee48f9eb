// Change All of the Find/Change dialog over a piece of N Calc icons whose
// titles each hold the find text once. Each run changes every title (the
// runs alternate the two texts so that each finds N matches). The counter
// "us_per_match" is the cost of one match in the fastest of three runs; at
// 2,000 the label gives the ratio to the cost at 200, which stays within
// 1.5 while nothing grows with the number of icons.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/curpiece.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlgfind.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "platform/pmodal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFindchgWorld = 2;
double g_findchg_cost_at_200 = 0;

bool findchg_build_piece(int32_t n, const std::string& path) {
  std::filesystem::remove(path);
  if (!piecebld_create(kFindchgWorld, path.c_str())) return false;
  const NodeId root = piecebld_root(kFindchgWorld);
  char name[48];
  NodeId map = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 25 == 0) {
      std::snprintf(name, sizeof name, "Map%05d", i);
      if (!(map = piecebld_add(root, NODE_MAP, name))) return false;
    }
    std::snprintf(name, sizeof name, "Icon%05d alpha", i);
    if (!piecebld_add(map, NODE_CALC, name)) return false;
  }
  return true;
}

void BM_ChangeAll(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BenchStore store{"findchg"};
  const std::string path = (store.folder() / "findchg.kvp").string();
  if (!findchg_build_piece(n, path)) {
    piecebld_close(kFindchgWorld);
    state.SkipWithError("the piece could not be built");
    return;
  }
  curpiece_record()->file_number = kFindchgWorld;
  double best = 0;
  int32_t round = 0;
  for (auto _ : state) {
    FindSettings* settings = dlgfind_settings();
    const bool forth = round++ % 2 == 0;
    std::strcpy(settings->find_text, forth ? "alpha" : "omega");
    std::strcpy(settings->change_text, forth ? "omega" : "alpha");
    settings->scope = FNDCHG_SCOPE_FILE;
    settings->start_icon = static_cast<int32_t>(ndworld_node(kFindchgWorld, NODE_ROOT));
    settings->end_icon = 0;
    settings->search_titles = 1;
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    const Clock::time_point start = Clock::now();
    const int32_t end = dlgfind_change_all(0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pmodal_script_clear();
    dlgfind_free_state();
    char title[64] = {};
    title_get_title(piecebld_find(kFindchgWorld, forth ? "Icon00000 omega" : "Icon00000 alpha"), title, sizeof title);
    if (end != DLGFIND_DONE || !title[0]) {
      state.SkipWithError("Change All did not end normally");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  curpiece_record()->file_number = 0;
  piecebld_close(kFindchgWorld);
  const double per = best * 1e6 / n;
  state.counters["us_per_match"] = per;
  if (n == 200) g_findchg_cost_at_200 = per;
  if (n == 2000 && g_findchg_cost_at_200 > 0) state.SetLabel("x200 = " + std::to_string(per / g_findchg_cost_at_200));
}

BENCHMARK(BM_ChangeAll)->Arg(200)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
