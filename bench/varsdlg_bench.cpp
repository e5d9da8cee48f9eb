// The Variables dialog on a piece of N user variables, each used by two
// Calc icons: the variable list filled once for the piece's category, then
// every variable selected in turn with its fields shown (values,
// description and the "Referenced By" list). The counter "us_per_variable"
// is the cost of one variable in the fastest of three runs; at 5,000 the
// label gives the ratio to the cost at 500, which stays within 1.5 while
// nothing grows with the number of variables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/curpiece.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgvars.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pdlgmgr.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "script/sysvar.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kVarsdlgWorld = 2;
double g_cost_at_500 = 0;

bool build_piece(int32_t n, const std::string& path) {
  std::filesystem::remove(path);
  if (!piecebld_create(kVarsdlgWorld, path.c_str())) return false;
  const NodeId root = piecebld_root(kVarsdlgWorld);
  char name[32];
  char calc[64];
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "Var%05d", i);
    if (!piecebld_define_variable(kVarsdlgWorld, name)) return false;
  }
  NodeId map = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i % 25 == 0) {
      std::snprintf(name, sizeof name, "Map%05d", i);
      if (!(map = piecebld_add(root, NODE_MAP, name))) return false;
    }
    std::snprintf(calc, sizeof calc, "Var%05d := %d", i, i);
    for (int32_t k = 0; k < 2; ++k) {
      std::snprintf(name, sizeof name, "Calc%05d.%d", i, k);
      const NodeId icon = piecebld_add(map, NODE_CALC, name);
      if (!icon || !piecebld_set_calc(icon, calc)) return false;
    }
  }
  return true;
}

void BM_VariablesDialog(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BenchStore store{"varsdlg"};
  const std::string path = (store.folder() / "varsdlg.kvp").string();
  dlg_register_classes();
  sysvar_build_table();
  if (!build_piece(n, path)) {
    piecebld_close(kVarsdlgWorld);
    state.SkipWithError(("the piece could not be built: " + std::to_string(piecebld_last_error())).c_str());
    return;
  }
  curpiece_record()->file_number = kVarsdlgWorld;
  const ResDialog* header = pres_find_dialog(DLGVARS_DIALOG);
  const WindowId dialog = pdlgmgr_create_modeless(
      *header, std::span(header->items.begin(), header->items.size()), 0,
      [](WindowId, uint32_t message, uint32_t, int32_t) -> int32_t { return message == MSG_INITDIALOG ? 1 : 0; }, 0);
  wnd_register(dialog, static_cast<int16_t>(DLGVARS_DIALOG), 0);
  const WindowId list = pwin_get_item(dialog, DLGVARS_LIST);
  double best = 0, fill = 0, best_fill = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    dlgvars_refresh(kVarsdlgWorld << 16 | 1, 0);
    fill = std::chrono::duration<double>(Clock::now() - start).count();
    const int32_t count = pwin_send(list, PCTL_LB_GETCOUNT, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
      pwin_send(list, PCTL_LB_SETCURSEL, static_cast<uint32_t>(i), 0);
      dlgvars_show_fields(dialog);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (count != n || pwin_send(pwin_get_item(dialog, DLGVARS_REFERENCES), PCTL_LB_GETCOUNT, 0, 0) != 2) {
      state.SkipWithError("the dialog did not list every variable with its two icons");
      break;
    }
    if (best == 0 || seconds < best) {
      best = seconds;
      best_fill = fill;
    }
    state.SetIterationTime(seconds);
  }
  wnd_unregister(dialog);
  pwin_destroy(dialog);
  curpiece_record()->file_number = 0;
  piecebld_close(kVarsdlgWorld);
  const double per = best * 1e6 / n;
  state.counters["us_per_variable"] = per;
  state.counters["us_fill"] = best_fill * 1e6 / n;
  if (n == 500) g_cost_at_500 = per;
  if (n == 5000 && g_cost_at_500 > 0) state.SetLabel("x500 = " + std::to_string(per / g_cost_at_500));
}

BENCHMARK(BM_VariablesDialog)->Arg(500)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
