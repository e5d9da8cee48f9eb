// Conversion of version-3.0 pieces: a generated old piece of 200 and of
// 2,000 icons (Calculations assigning variables of their own, conditional
// responses testing them, every icon with a distinct link name) is
// converted into a new file with qz3_convert_file: the copy, the library
// table, the variables, every expression compiled again, the triggers and
// the upgrade passes.
//
// Counters: "us_per_icon" the conversion's cost per icon; on the large
// piece "x_small", its per-icon cost over the small piece's (must stay
// within 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/version.h"
#include "interchange/qz3.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

constexpr int32_t kQz3benchWorld = 1;
constexpr int32_t kQz3benchBuild = 2;

double g_qz3bench_small_per_icon = 0;

void qz3bench_compile(NodeId icon, uint16_t tag, const std::string& text) {
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  if (ev_scan_compile(icon, text.c_str(), &block, &size, 0, 0, 0, &position, &length) == 0) {
    ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size));
    pmem_free(block);
  }
}

void qz3bench_write(const BenchStore& store, int32_t icons) {
  SpecRoot* spec = store.spec("old.apw");
  ndworld_open_file(kQz3benchBuild, spec, version_stamp_handler_alt, VERSION_KIND_PIECE);
  fspglue_free_spec(spec);
  for (int32_t n = 0; n < icons; n += 2) {
    const std::string variable = "Value" + std::to_string(n);
    int32_t error = 0;
    var_define_variable(0, &error, kQz3benchBuild, variable.c_str());
    const NodeId calc = node_create(kQz3benchBuild, NODE_CALC, ("Calc " + std::to_string(n)).c_str(), 0);
    qz3bench_compile(calc, 1001, variable + " := " + std::to_string(n) + " + 1");
    ndlib_set_link_name(calc, ("Link " + std::to_string(n)).c_str());
    const NodeId condition = node_create(kQz3benchBuild, NODE_MAP, ("Cond " + std::to_string(n)).c_str(), 0);
    node_set_attr(condition, NODE_ATTR_RESPONSE_TYPE, 8);
    qz3bench_compile(condition, 1011, variable + " > 3");
    ndlib_set_link_name(condition, ("Link " + std::to_string(n + 1)).c_str());
  }
  ndworld_save(kQz3benchBuild, 0);
  ndworld_close_file(kQz3benchBuild);
}

void BM_Qz3Convert(benchmark::State& state) {
  const auto icons = static_cast<int32_t>(state.range(0));
  pclock_freeze(0);
  BenchStore store("qz3");
  qz3bench_write(store, icons);
  const std::string target = ppath_from_host((store.folder() / "new.kv3").string());
  double total = 0;
  for (auto _ : state) {
    std::filesystem::remove(store.folder() / "new.kv3");
    pmodal_script_value(2005, 1152, target.c_str());
    pmodal_script_answer(2005, 1);
    XvRequest request;
    request.spec = store.spec("old.apw");
    request.world = kQz3benchWorld;
    int32_t not_cancelled = 0;
    const auto start = std::chrono::steady_clock::now();
    const ErrorCode error = qz3_convert_file(&request, "old.apw", XV_TYPE_PIECE, &not_cancelled);
    const double elapsed = bench_seconds_since(start);
    pmodal_script_clear();
    fspglue_free_spec(request.spec);
    if (request.destination) fspglue_free_spec(request.destination);
    ndworld_close_file(kQz3benchWorld);
    if (error) {
      state.SkipWithError("conversion failed");
      break;
    }
    total += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double per_icon = total / static_cast<double>(std::max<int64_t>(state.iterations(), 1)) / icons;
  state.counters["us_per_icon"] = per_icon * 1e6;
  if (icons <= 200) {
    g_qz3bench_small_per_icon = per_icon;
  } else if (g_qz3bench_small_per_icon > 0) {
    state.counters["x_small"] = per_icon / g_qz3bench_small_per_icon;
  }
  pclock_unfreeze();
}

BENCHMARK(BM_Qz3Convert)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
