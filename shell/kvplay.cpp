// kvplay: runs a piece file headless and writes what the presentation window
// showed (a PNG) and the engine's trace (text, one event a line).
//
//   kvplay PIECE [--steps N] [--click X,Y]... [--ms MS] [--records FILE] [--png OUT.png] [--trace OUT.txt]
//
// The clock starts frozen at 0; the run takes N idle steps; each click (a
// left press and release at that client point of the presentation window,
// in the order given) is followed by N idle steps again; then the clock
// advances MS milliseconds in 10 ms steps with an idle step after each. Without
// --records the user records stay in memory. Exit status 0 on success, 1
// when the piece cannot be run, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "engine/task.h"
#include "platform/pmsg.h"
#include "shell/headless.h"
#include "shell/hookfill.h"

namespace {

struct KvplayOptions {
  std::string piece;
  std::string records;
  std::string png;
  std::string trace;
  int32_t steps = 1;
  uint32_t ms = 0;
  std::vector<std::pair<int32_t, int32_t>> clicks;
};

int usage() {
  std::fprintf(stderr,
               "usage: kvplay PIECE [--steps N] [--click X,Y]... [--ms MS] [--records FILE] [--png OUT.png] "
               "[--trace OUT.txt]\n");
  return 2;
}

bool parse_number(const char* text, long max, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || end == text || *end != '\0' || value < 0 || value > max) return false;
  *out = value;
  return true;
}

bool parse(int argc, char** argv, KvplayOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long number = 0;
    if (arg == "--steps" && has_value && parse_number(argv[i + 1], 1000000, &number)) {
      options->steps = static_cast<int32_t>(number);
      ++i;
    } else if (arg == "--ms" && has_value && parse_number(argv[i + 1], 86400000, &number)) {
      options->ms = static_cast<uint32_t>(number);
      ++i;
    } else if (arg == "--click" && has_value) {
      // X,Y: two numbers within the 16-bit range of a client point.
      const std::string value = argv[++i];
      const size_t comma = value.find(',');
      long x = 0;
      long y = 0;
      if (comma == std::string::npos || !parse_number(value.substr(0, comma).c_str(), 32767, &x) ||
          !parse_number(value.substr(comma + 1).c_str(), 32767, &y)) {
        return false;
      }
      options->clicks.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
    } else if (arg == "--records" && has_value) {
      options->records = argv[++i];
    } else if (arg == "--png" && has_value) {
      options->png = argv[++i];
    } else if (arg == "--trace" && has_value) {
      options->trace = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options->piece.empty()) {
      options->piece = arg;
    } else {
      return false;
    }
  }
  return !options->piece.empty();
}

}  // namespace

int main(int argc, char** argv) {
  KvplayOptions options;
  if (!parse(argc, argv, &options)) return usage();

  hookfill_all();
  fspglue_init_manager();
  fs_init_table();
  record_init_cache();
  task_init();

  HeadlessRun run;
  ErrorCode error = headless_open(&run, options.piece);
  if (error) {
    std::fprintf(stderr, "kvplay: cannot open %s (error %d)\n", options.piece.c_str(), error);
    return 1;
  }
  error = headless_start(&run, options.records);
  if (error) {
    std::fprintf(stderr, "kvplay: cannot start the run (error %d)\n", error);
    headless_close(&run);
    return 1;
  }
  headless_steps(&run, options.steps);
  for (const auto& [x, y] : options.clicks) {
    headless_mouse(&run, MSG_LBUTTONDOWN, x, y);
    headless_mouse(&run, MSG_LBUTTONUP, x, y);
    headless_steps(&run, options.steps);
  }
  headless_advance(&run, options.ms);
  int status = 0;
  if (!options.png.empty() && !headless_save_png(&run, options.png)) {
    std::fprintf(stderr, "kvplay: cannot write %s\n", options.png.c_str());
    status = 1;
  }
  const std::string trace = headless_trace_text(run);
  headless_close(&run);
  if (!options.trace.empty()) {
    std::ofstream out(options.trace, std::ios::binary);
    out << trace;
    if (!out) {
      std::fprintf(stderr, "kvplay: cannot write %s\n", options.trace.c_str());
      status = 1;
    }
  } else {
    std::fputs(trace.c_str(), stdout);
  }
  rmhnd_close_all();
  task_free();
  return status;
}
