// Conversion of version-2 pieces: a generated old piece of 200 and of 2,000
// icons (maps of 20 holding Displays, Calculations and Interactions with two
// responses, each icon with a title and a settings record, each Display an
// old display list holding an old styled text) is converted
// into a new world with qz2_convert, saving included.
//
// Counters: "us_per_icon" the conversion's cost per icon; on the large
// piece "x_small", its per-icon cost over the small piece's (must stay
// within 1.5).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/fgroup.h"
#include "graphics/pigfmt.h"
#include "interchange/qz2.h"
#include "model/node.h"
#include "platform/pclock.h"

namespace {

constexpr int32_t kWorld = 1;
constexpr int32_t kWriteSlot = 3;

double g_small_per_icon = 0;
// The first Display icon's index (the first map is 7).
constexpr uint32_t kQz2benchFirstDisplay = 8;

ErrorCode qz2bench_stamp(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation) {
  *base = RMFMT_STAMP_AREA;
  *generation = VERSION_GENERATION_OLD;
  if ((file.handle == 0 && file.kind == 0) || mode == VERSION_MODE_CHECK) return 0;
  uint32_t version = 0;
  return version_check_stamp(mode, file, 0, &kind, &version, VERSION_GENERATION_OLD, generation);
}

// The old file's node table and heap, built in memory.
struct Qz2benchFile {
  std::vector<std::array<uint16_t, 4>> nodes{{0, 0, 0, 0}, {0x4000, 0, 6, 0}, {}, {}, {}, {}, {}};
  std::vector<uint8_t> heap{2};

  int32_t add(int32_t parent, int32_t type, const std::string& title, uint16_t response) {
    const auto n = static_cast<int32_t>(nodes.size());
    const auto offset = static_cast<uint32_t>(heap.size());
    nodes.push_back({static_cast<uint16_t>(0x4000 | parent), 0,
                     static_cast<uint16_t>(type | ((offset >> 4) & 0xF000)), static_cast<uint16_t>(offset)});
    if (nodes[static_cast<size_t>(parent)][1] == 0) {
      nodes[static_cast<size_t>(parent)][1] = static_cast<uint16_t>(n);
    } else {
      int32_t last = nodes[static_cast<size_t>(parent)][1];
      while (nodes[static_cast<size_t>(last)][0] & 0x8000) last = nodes[static_cast<size_t>(last)][0] & 0x3FFF;
      nodes[static_cast<size_t>(last)][0] = static_cast<uint16_t>(0xC000 | n);
    }
    heap.push_back(response ? 0x82 : 0x80);
    if (response) {
      heap.push_back(static_cast<uint8_t>(response));
      heap.push_back(static_cast<uint8_t>(response >> 8));
    }
    heap.insert(heap.end(), title.begin(), title.end());
    heap.push_back(0);
    return n;
  }
};

// An old display: the list header and one text element holding a
// version-0 styled-text block (42-byte header, no styles, the text).
std::vector<uint8_t> qz2bench_display(const std::string& text) {
  std::vector<uint8_t> block(42, 0);
  for (auto [at, r] : {std::pair{4, Rect{10, 20, 210, 60}}, std::pair{12, Rect{10, 20, 210, 32000}}}) pigfmt_put_rect(block.data() + at, r);
  pigfmt_put16(block.data() + 22, 0x7000);
  pigfmt_put16(block.data() + 24, 1);
  pigfmt_put32(block.data() + 38, static_cast<int32_t>(text.size()));
  block.insert(block.end(), text.begin(), text.end());
  std::vector<uint8_t> list(PIG_HEADER_SIZE + 14, 0);
  pigfmt_put_header_tags(list.data());
  pigfmt_put16(list.data() + PIG_HEADER_SIZE, pigop::kText);
  pigfmt_put32(list.data() + PIG_HEADER_SIZE + 2, static_cast<int32_t>(14 + block.size()));
  pigfmt_put_rect(list.data() + PIG_HEADER_SIZE + 6, Rect{10, 20, 210, 60});
  list.insert(list.end(), block.begin(), block.end());
  pigfmt_put32(list.data() + PIGHDR_COUNT, 2);
  pigfmt_put32(list.data() + PIGHDR_SIZE, static_cast<int32_t>(list.size()));
  pigfmt_put_rect(list.data() + PIGHDR_BOUNDS, Rect{10, 20, 210, 60});
  pigfmt_put_rect(list.data() + PIGHDR_FRAME, Rect{0, 0, 640, 480});
  return list;
}

void qz2bench_write(const BenchStore& store, int32_t icons) {
  Qz2benchFile file;
  std::vector<int32_t> displays;
  int32_t made = 0;
  for (int32_t map_number = 0; made < icons; ++map_number) {
    const int32_t map = file.add(1, 6, "Map " + std::to_string(map_number), 0);
    ++made;
    for (int32_t i = 0; i < 19 && made < icons; i += 3) {
      displays.push_back(file.add(map, 1, "Display " + std::to_string(made), 0));
      file.add(map, 8, "Calc " + std::to_string(made), 0);
      const int32_t ask = file.add(map, 4, "Ask " + std::to_string(made), 0);
      file.add(ask, 6, "yes;ja", 0x2000);
      file.add(ask, 6, "no", 0x2000);
      made += 5;
    }
  }
  std::vector<uint8_t> nodes;
  for (const auto& w : file.nodes) {
    for (uint16_t v : w) nodes.push_back(static_cast<uint8_t>(v)), nodes.push_back(static_cast<uint8_t>(v >> 8));
  }
  SpecRoot* spec = store.spec("old.apw");
  rmhnd_open_file(spec, kWriteSlot, RMHND_OPEN_WRITABLE, qz2bench_stamp, version_kind("WPCR"), 1);
  for (const auto& [number, bytes] : {std::pair{0xFFFF, &nodes}, std::pair{0xFFFE, &file.heap}}) {
    MemHandle block = mem32_new_copy(bytes->data(), static_cast<int32_t>(bytes->size()));
    record_write(rmfmt_key(kWriteSlot, static_cast<uint32_t>(number)), block, static_cast<int32_t>(bytes->size()));
    record_release(rmfmt_key(kWriteSlot, static_cast<uint32_t>(number)), 0);
  }
  for (int32_t n : displays) {
    const std::vector<uint8_t> list = qz2bench_display("Display text " + std::to_string(n));
    const RecordKey key = rmfmt_key(kWriteSlot, static_cast<uint32_t>(0x4000 + n));
    record_write(key, mem32_new_copy(list.data(), static_cast<int32_t>(list.size())), static_cast<int32_t>(list.size()));
    record_release(key, 0);
  }
  const uint8_t settings[4] = {0x12, 0x34, 0x56, 0x78};
  for (size_t n = 7; n < file.nodes.size(); ++n) {
    fg_put_block(rmfmt_key(kWriteSlot, static_cast<uint32_t>(n)), 3, settings, sizeof settings);
  }
  rmhnd_flush(kWriteSlot, 0);
  rmhnd_close_file(kWriteSlot);
  fspglue_free_spec(spec);
}

void BM_Qz2Convert(benchmark::State& state) {
  const auto icons = static_cast<int32_t>(state.range(0));
  // The progress dialog stays up a moment when it closes: the frozen clock
  // passes that moment at once, so only the conversion is timed.
  pclock_freeze(0);
  BenchStore store("qz2");
  qz2bench_write(store, icons);
  double total = 0;
  for (auto _ : state) {
    store.open_piece(kWorld, "new.kvp");
    SpecRoot* spec = store.spec("old.apw");
    const auto start = std::chrono::steady_clock::now();
    ErrorCode error = qz2_open_file(Qz2Request{spec, kWorld, QZ2_PIECE}, QZ2_PIECE);
    if (!error) error = qz2_convert(QZ2_PIECE);
    const double elapsed = bench_seconds_since(start);
    if (!error && !node_get_graphics_record(ndworld_node(kWorld, kQz2benchFirstDisplay))) error = ERR_FILE_DAMAGED;
    fspglue_free_spec(spec);
    ndworld_close_file(kWorld);
    if (error) {
      state.SkipWithError("conversion failed");
      break;
    }
    total += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double per_icon = total / static_cast<double>(state.iterations()) / icons;
  state.counters["us_per_icon"] = per_icon * 1e6;
  if (icons <= 200) {
    g_small_per_icon = per_icon;
  } else if (g_small_per_icon > 0) {
    state.counters["x_small"] = per_icon / g_small_per_icon;
  }
  pclock_unfreeze();
}

BENCHMARK(BM_Qz2Convert)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
