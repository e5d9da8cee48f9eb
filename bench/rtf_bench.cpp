// The cost of Rich Text both ways for N paragraphs of 30 characters, each
// with a bold and a coloured run and a named style over part of the text:
// the whole selection written with rtfexp_write_selection, then read back
// into an empty editor with rtf_read. The counter "us_per_paragraph" is
// the cost of one paragraph in the fastest of five runs (a loaded machine
// slows some runs down, never speeds one up); at 1,000 the label gives the
// ratio to the cost at 100, which stays within 1.5 while neither side
// grows with the text's length.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench_hooks.h"
#include "graphics/txtstyle.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "text/rtf.h"
#include "text/rtfexp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kRtfBenchFile = 24;
constexpr Rect kRtfBenchDisplay{0, 0, 500, 400};

double g_cost_at_100 = 0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

MemHandle new_editor() {
  return ed_create({kRtfBenchDisplay.left, 0, kRtfBenchDisplay.right, 32000}, kRtfBenchDisplay, kRtfBenchFile, 0);
}

void select(MemHandle h, int32_t start, int32_t end) {
  EdLock r(h);
  r->selection_start = r->anchor_start = static_cast<int16_t>(start);
  r->selection_end = r->anchor_end = static_cast<int16_t>(end);
  r->pending_valid = 0;
}

// N paragraphs of 30 characters (29 and a carriage return), a bold word
// and a coloured word in each, a named style over every tenth.
MemHandle styled_text(int32_t n, int32_t named) {
  const MemHandle h = new_editor();
  std::string text;
  for (int32_t p = 0; p < n; ++p) text += "Paragraph text with some runs\r";
  ed_insert_text(h, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  for (int32_t p = 0; p < n; ++p) {
    select(h, p * 30 + 10, p * 30 + 14);
    ed_set_text_style(h, 1, 1);
    select(h, p * 30 + 20, p * 30 + 24);
    ed_set_text_colour(h, 0x2060C0);
    if (p % 10 == 0) {
      select(h, p * 30, p * 30 + 9);
      edstyle_add_style_to_selection(h, named);
    }
  }
  select(h, 0, n * 30);
  return h;
}

struct Costs {
  double write = 0;
  double read = 0;
  double total() const { return write + read; }
};

bool run_once(int32_t n, int32_t named, Costs* costs) {
  const MemHandle source = styled_text(n, named);
  const MemHandle target = new_editor();
  auto reader = std::make_unique<RtfReader>();
  Clock::time_point start = Clock::now();
  int32_t size = 0;
  const MemHandle rtf = rtfexp_write_selection(source, &size);
  costs->write = seconds_since(start);
  int32_t length = 0;
  start = Clock::now();
  if (rtf) {
    rtf_read(target, reader.get(), 1, 1, static_cast<const uint8_t*>(pmem_lock(rtf)), size, ED_MAX_LENGTH, &length);
    pmem_unlock(rtf);
  }
  costs->read = seconds_since(start);
  if (rtf) pmem_free(rtf);
  const bool ok = rtf && length == n * 30;
  ed_destroy(source);
  ed_destroy(target);
  return ok;
}

void BM_RtfWriteAndRead(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  txtstyle_free_table(kRtfBenchFile);
  if (txtstyle_create_table(kRtfBenchFile) != 0) {
    state.SkipWithError("no style table");
    return;
  }
  const int32_t named = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kRtfBenchFile);
  txtstyle_set_name(named, kRtfBenchFile, "Lead");
  txtstyle_set_char_style(named, kRtfBenchFile, 2, 2);
  Costs best;
  for (auto _ : state) {
    Costs costs;
    if (!run_once(n, named, &costs)) {
      state.SkipWithError("the text did not read back whole");
      return;
    }
    if (best.total() == 0 || costs.total() < best.total()) best = costs;
    state.SetIterationTime(costs.total());
  }
  state.counters["styles"] = txtstyle_count(kRtfBenchFile);
  txtstyle_free_table(kRtfBenchFile);
  const double per = best.total() * 1e6 / n;
  state.counters["us_per_paragraph"] = per;
  state.counters["us_write"] = best.write * 1e6 / n;
  state.counters["us_read"] = best.read * 1e6 / n;
  if (n == 100) g_cost_at_100 = per;
  if (n == 1000 && g_cost_at_100 > 0) state.SetLabel("x100 = " + std::to_string(per / g_cost_at_100));
}

BENCHMARK(BM_RtfWriteAndRead)->Arg(100)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
