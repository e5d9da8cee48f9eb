// Show Connections' rows with Within checked over a map of N Calc icons,
// each naming two others in its calculation: every reference becomes a row
// once (the identical-row test included). The counter "us_per_row" is the
// cost of one row in the fastest of three runs; at 5,000 the label gives
// the ratio to the cost at 500, which stays within 1.5 while nothing grows
// with the number of rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/noderec.h"
#include "dialogs/dlgconn.h"
#include "piece/piecebld.h"
#include "script/sysvar.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kConnWorld = 2;
double g_conn_cost_at_500 = 0;

const char* g_conn_step = "";

NodeId conn_build_piece(int32_t n, const std::string& path) {
  g_conn_step = "create";
  std::filesystem::remove(path);
  if (!piecebld_create(kConnWorld, path.c_str())) return 0;
  g_conn_step = "variable";
  if (!piecebld_define_variable(kConnWorld, "x")) return 0;
  g_conn_step = "icons";
  const NodeId map = piecebld_add(piecebld_root(kConnWorld), NODE_MAP, "All");
  if (!map) return 0;
  char name[32];
  char calc[96];
  std::vector<NodeId> icons;
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "C%05d", i);
    const NodeId icon = piecebld_add(map, NODE_CALC, name);
    if (!icon) return 0;
    icons.push_back(icon);
  }
  g_conn_step = "calculations";
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(calc, sizeof calc, "x := IconID@\"C%05d\" + IconID@\"C%05d\"", (i + 1) % n, (i + 2) % n);
    if (!piecebld_set_calc(icons[static_cast<size_t>(i)], calc)) return 0;
  }
  return map;
}

void BM_ShowConnectionsRows(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BenchStore store{"conn"};
  sysvar_build_table();
  const std::string path = (store.folder() / "conn.kvp").string();
  const NodeId map = conn_build_piece(n, path);
  if (!map) {
    piecebld_close(kConnWorld);
    state.SkipWithError(("the piece could not be built (" + std::string(g_conn_step) + "): " + std::to_string(piecebld_last_error())).c_str());
    return;
  }
  double best = 0;
  size_t rows_made = 0;
  for (auto _ : state) {
    std::vector<ConnectionRow> rows;
    const Clock::time_point start = Clock::now();
    dlgconn_fill_rows(map, false, false, true, &rows);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rows_made = rows.size();
    if (rows_made != static_cast<size_t>(2 * n)) {
      state.SkipWithError("the rows are not two per icon");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  piecebld_close(kConnWorld);
  if (rows_made == 0) return;
  const double per = best * 1e6 / static_cast<double>(rows_made);
  state.counters["us_per_row"] = per;
  if (n == 500) g_conn_cost_at_500 = per;
  if (n == 5000 && g_conn_cost_at_500 > 0) state.SetLabel("x500 = " + std::to_string(per / g_conn_cost_at_500));
}

BENCHMARK(BM_ShowConnectionsRows)->Arg(500)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
