// Included by every benchmark program: the hook tables are filled before
// the benchmarks run (Google Benchmark's own main runs them), as the
// program fills them at start-up.
#pragma once

#include "shell/hookfill.h"

namespace bench_hooks {
inline const bool g_filled = (hookfill_all(), true);
}  // namespace bench_hooks
