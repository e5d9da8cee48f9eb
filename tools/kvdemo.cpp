// kvdemo: writes the demo piece that `tools/run` opens when no file is named.
//
//   kvdemo OUT.kvp
//
// The program clock is fixed while the piece is made, so the file's bytes
// are the same on every run. Exit status 0 on success, 1 when the piece
// cannot be written, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "platform/pclock.h"
#include "platform/ptime.h"
#include "shell/hookfill.h"

namespace {
// 2026-01-01 00:00:00 UTC: the time every demo piece is made at.
constexpr int64_t kKvdemoTime = 1767225600;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: kvdemo OUT.kvp\n");
    return 2;
  }
  hookfill_all();
  fspglue_init_manager();
  fs_init_table();
  record_init_cache();
  ndworld_alloc_table();
  ptime_set_now(&kKvdemoTime);
  pclock_freeze(0);
  const bool built = piecedemo_build(argv[1]);
  if (!built) std::fprintf(stderr, "kvdemo: cannot write %s (error %d)\n", argv[1], piecebld_last_error());
  ndworld_free_table();
  return built ? 0 : 1;
}
