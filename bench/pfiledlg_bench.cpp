// The file dialog's listing of a folder of N files: the folder read, the
// names matched against the type's patterns, sorted without regard to case
// and put into the file list (pfiledlg_fill_file_list). Two of every three
// files match ("*.kv3;*.kvp"), the third does not ("*.txt"). The counter
// "us_per_file" is the cost of one file of the folder in the fastest of
// five runs (a loaded machine slows some runs down, never speeds one up);
// at 10,000 the label gives the ratio to the cost at 1,000, which stays
// within 1.5 while no step grows faster than the sort.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/pctl.h"
#include "platform/pfiledlg.h"
#include "platform/pgdi.h"
#include "platform/ppath.h"
#include "platform/pwin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double g_pfiledlg_cost_at_1000 = 0;

// A fresh folder of n empty files in a mixed but fixed order of names.
fs::path pfiledlg_bench_folder(int32_t n) {
  const fs::path folder = fs::temp_directory_path() / ("korvana-pfiledlg-bench-" + std::to_string(n));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  const char* const extensions[] = {"kv3", "KVP", "txt"};
  const int64_t stride = 7919;  // a prime that divides neither size
  char name[64];
  for (int64_t i = 0; i < n; ++i) {
    const int64_t k = (i * stride) % n;
    std::snprintf(name, sizeof name, "%s%06lld.%s", k % 2 ? "Lesson" : "lesson", static_cast<long long>(k),
                  extensions[k % 3]);
    std::ofstream(folder / name);
  }
  return folder;
}

void BM_FileDialogListing(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  pgdi_set_screen_depth(32);
  pctl_register_classes();
  const fs::path folder = pfiledlg_bench_folder(n);
  const std::string windows_folder = ppath_from_host(folder.string());
  const WindowId list = pwin_create({"listbox", "", {0, 0, 240, 300}, 0, 0, 0, false});
  double best = 0;
  int32_t listed = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    listed = pfiledlg_fill_file_list(list, windows_folder, "*.kv3;*.kvp");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  pwin_destroy(list);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (listed != n - n / 3) {
    state.SkipWithError("the list does not hold the matching files");
    return;
  }
  const double per = best * 1e6 / n;
  state.counters["us_per_file"] = per;
  if (n == 1000) g_pfiledlg_cost_at_1000 = per;
  if (n == 10000 && g_pfiledlg_cost_at_1000 > 0) {
    state.SetLabel("x1000 = " + std::to_string(per / g_pfiledlg_cost_at_1000));
  }
}

BENCHMARK(BM_FileDialogListing)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
