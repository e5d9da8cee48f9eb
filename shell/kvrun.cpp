// kvrun: the runtime program a learner runs a delivered piece with.
//
//   kvrun [FILE] [--headless] [--steps N] [--png OUT.png]
//
// FILE is a packaged piece (".kpr") or a piece, opened read-only; without
// one, the package inside kvrun's own file is run (an executable package:
// kvrun's bytes, the packaged store, a trailer naming it). The learner's
// user records and the resume file go to the learner's data folder
// ($XDG_DATA_HOME/korvana, else ~/.local/share/korvana).
//
// Headless, the piece runs until it has nothing left to do or N idle steps
// have run (default 100000), and --png writes what the presentation window
// shows then. A file that cannot be opened or run is told on standard
// error (the alert's text) with exit status 1; 2 is a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/message.h"
#include "core/oserr.h"
#include "platform/pfolders.h"
#include "resources/alertids.h"
#include "shell/headless.h"
#include "shell/runfile.h"

namespace {

struct KvrunOptions {
  std::string file;
  std::string png;
  bool headless = false;
  long steps = 100000;
};

// The sub-message of the file alert: the file cannot be opened.
constexpr int32_t kKvrunCannotOpen = 1;
constexpr long kKvrunMaxSteps = 100000000;

int kvrun_usage() {
  std::fprintf(stderr, "usage: kvrun [FILE] [--headless] [--steps N] [--png OUT.png]\n");
  return 2;
}

bool kvrun_parse(int argc, char** argv, KvrunOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--steps" && i + 1 < argc) {
      char* end = nullptr;
      options->steps = std::strtol(argv[++i], &end, 10);
      if (!end || *end || end == argv[i] || options->steps < 1 || options->steps > kKvrunMaxSteps) return false;
    } else if (arg == "--png" && i + 1 < argc) {
      options->png = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options->file.empty()) {
      options->file = arg;
    } else {
      return false;
    }
  }
  return true;
}

// The file alert for the file the learner named or started; standard error
// hears it, as every question nobody answers.
void kvrun_report(const std::string& name, ErrorCode error) {
  message_alert(ALERT_FILE_CANNOT_BE_OPENED, kKvrunCannotOpen, name.c_str(), oserr_get_text(error));
}

}  // namespace

int main(int argc, char** argv) {
  KvrunOptions options;
  if (!kvrun_parse(argc, argv, &options)) return kvrun_usage();
  headless_init_program();
  const std::string learner = pfolders_data_dir();
  RunfilePiece piece;
  ErrorCode error = runfile_use_learner_folder(learner);
  if (!error) error = runfile_open(options.file, &piece);
  HeadlessRun run;
  if (!error) error = headless_open(&run, piece.path);
  if (!error) error = headless_start(&run, runfile_records_path(learner, piece.name));
  int status = 0;
  if (error) {
    kvrun_report(piece.name.empty() ? options.file : piece.name, error);
    status = 1;
  } else {
    headless_run_until_idle(&run, static_cast<int32_t>(options.steps));
    if (!options.png.empty() && !headless_save_png(&run, options.png)) {
      std::fprintf(stderr, "kvrun: cannot write %s\n", options.png.c_str());
      status = 1;
    }
  }
  headless_close(&run);
  runfile_close(&piece);
  headless_end_program();
  return status;
}
