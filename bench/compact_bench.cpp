// The compaction writer against a plain copy: a generated piece of 1,000
// and of 10,000 icons (maps of 20 icons each holding displays with
// graphics, calculations with compiled expressions naming icons and
// variables, comments and keywords) is compacted into a new file; beside
// it the same number of bytes as the compacted file is written by a plain
// sequential write with one flush.
//
// Counters: "x_plain" is the compaction's time on the clock over the plain
// copy's for the same bytes (must stay within 3), "cpu_x_plain" the same
// for processor time (the clock counts the disk's flushes, which a loaded
// machine sways); "us_per_icon" the cost per icon, and on
// the large piece "x_small", its per-icon cost over the small piece's
// (linear growth keeps it near 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_store.h"
#include "core/flwopt.h"
#include "core/ndgroup.h"
#include "graphics/pigapi.h"
#include "graphics/pigstrm.h"
#include "model/bkptr.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

constexpr int32_t kPiece = 1;
constexpr int32_t kTarget = 25;
constexpr uint16_t kTagCalc = 1000;

double g_small_per_icon = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

NodeId add(NodeId parent, int32_t type, const std::string& title) {
  NodeId node = node_create(kPiece, type, title.c_str(), 0);
  if (node) node_link_at(node, parent, 2, node_count_children(parent) + 1);
  return node;
}

void add_graphics(NodeId icon, int32_t n) {
  PigDrawState current{}, pending{};
  pigstrm_init_state(&current);
  pigstrm_init_state(&pending);
  PigStream stream{};
  stream.current = &current;
  stream.pending = &pending;
  if (pigstrm_create(kPiece, &stream, 512, 512) != PIG_OK) return;
  for (int32_t i = 0; i < 6; ++i) {
    pigapi_write_rect(&stream, Rect{i * 10, n % 100, i * 10 + 40, n % 100 + 30});
    pigapi_write_line(&stream, 0, i * 7, 200, i * 9);
    pigapi_write_oval(&stream, Rect{5, 5 + i, 60, 60 + i});
  }
  MemHandle list = pigstrm_close(&stream, nullptr);
  if (!list) return;
  const uint16_t number = node_ensure_graphics_record(icon);
  record_write(ndworld_key(kPiece, number), list, static_cast<int32_t>(pmem_size(list)));
  record_release(ndworld_key(kPiece, number), 0);
}

void add_calc(NodeId icon, int32_t n, NodeId named) {
  char title[64];
  node_get_title(named, title, sizeof title);
  const std::string source = "total := total + " + std::to_string(n) + " * IconID@\"" + title + "\"";
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  if (ev_scan_compile(icon, source.c_str(), &block, &size, 1, '.', ',', &position, &length) != 0) return;
  ndgroup_set_prop_hand(icon, kTagCalc, block, static_cast<uint32_t>(size));
  pmem_free(block);
  bkptr_add_icon_refs(icon, nullptr);
}

// A piece of `icons` icons below the root in maps of 20.
void build_piece(const BenchStore& store, int32_t icons) {
  store.open_piece(kPiece, "piece.kvp");
  var_define_variable(0, nullptr, kPiece, "total");
  NodeId root = ndworld_node(kPiece, NODE_ROOT);
  NodeId map = 0;
  NodeId display = 0;
  for (int32_t n = 0; n < icons; ++n) {
    if (n % 20 == 0) {
      map = add(root, NODE_MAP, "Map " + std::to_string(n / 20));
      continue;
    }
    const std::string title = "Icon " + std::to_string(n);
    if (n % 2 == 0) {
      display = add(map, NODE_DISPLAY, title);
      add_graphics(display, n);
      node_set_comment(display, ("The text shown on screen " + std::to_string(n)).c_str());
      const char keywords[] = "intro\0lesson\0";
      hypertxt_write_index_item(display, keywords, sizeof keywords, HYPERTXT_KIND_KEYWORDS);
    } else {
      add_calc(add(map, NODE_CALC, title), n, display ? display : map);
    }
  }
  ndworld_save(kPiece, 0);
}

SpecRoot* spec_in(const BenchStore& store, const char* name) {
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(ppath_from_host((store.folder() / name).string()).c_str(), &spec);
  return spec;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double g_plain_cpu = 0;

double plain_copy(const BenchStore& store, int64_t bytes) {
  std::vector<uint8_t> data(static_cast<size_t>(bytes), 0x5A);
  SpecRoot* spec = spec_in(store, "plain.bin");
  fs_create_file(spec);
  OpenFileRef file = fs_open_file(spec, FS_MODE_READ_WRITE);
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  constexpr int32_t kBlock = 4096;
  for (int64_t at = 0; at < bytes; at += kBlock) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, bytes - at));
    fs_write_at(file, data.data() + at, n, FS_FROM_START, static_cast<int32_t>(at));
  }
  fs_flush(file);
  const double elapsed = seconds_since(start);
  g_plain_cpu += cpu_seconds() - cpu_start;
  fs_close_file(file);
  fspglue_free_spec(spec);
  return elapsed;
}

void BM_Compact(benchmark::State& state) {
  const int32_t icons = static_cast<int32_t>(state.range(0));
  BenchStore store("compact");
  build_piece(store, icons);
  double compact_time = 0, plain_time = 0, compact_cpu = 0;
  g_plain_cpu = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove(store.folder() / "c.kvp");
    SpecRoot* spec = spec_in(store, "c.kvp");
    fs_create_file(spec);
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    rmhnd_open_file(spec, kTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1);
    const ErrorCode error = flwopt_compact(0, kPiece, kTarget);
    rmhnd_close_file(kTarget);
    const double elapsed = seconds_since(start);
    compact_cpu += cpu_seconds() - cpu_start;
    fspglue_free_spec(spec);
    if (error) {
      state.SkipWithError("compaction failed");
      break;
    }
    bytes = static_cast<int64_t>(std::filesystem::file_size(store.folder() / "c.kvp"));
    const double plain = plain_copy(store, bytes);
    compact_time += elapsed;
    plain_time += plain;
    state.SetIterationTime(elapsed);
  }
  ndworld_close_file(kPiece);
  const double per_icon = compact_time / static_cast<double>(state.iterations()) / icons;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["x_plain"] = plain_time > 0 ? compact_time / plain_time : 0;
  state.counters["cpu_x_plain"] = g_plain_cpu > 0 ? compact_cpu / g_plain_cpu : 0;
  state.counters["us_per_icon"] = per_icon * 1e6;
  if (icons == 1000) g_small_per_icon = per_icon;
  if (icons == 10000 && g_small_per_icon > 0) state.counters["x_small"] = per_icon / g_small_per_icon;
}

BENCHMARK(BM_Compact)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
