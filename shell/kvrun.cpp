// kvrun: the runtime program a learner runs a delivered piece with.
//
//   kvrun [FILE] [--headless] [--steps N] [--click X,Y]... [--png OUT.png] [--trace OUT.txt]
//         [--screenshot=FILE]
//
// FILE is a packaged piece (".kpr") or a piece, opened read-only; without
// one, the package inside kvrun's own file is run (an executable package:
// kvrun's bytes, the packaged store, a trailer naming it). The learner's
// user records and the resume file go to the learner's data folder
// ($XDG_DATA_HOME/korvana, else ~/.local/share/korvana).
//
// In a desktop window (the default when DISPLAY or WAYLAND_DISPLAY names
// a display) the window is the presentation window alone, at the size the
// piece's settings give it, with the piece's run-time menu bar; the run
// ends when the piece quits (the bar's Quit) or the window is closed;
// --screenshot=FILE writes the window as a PNG image to FILE on SIGUSR1.
// Headless (--headless, or when no display is named), the piece runs until
// it has nothing left to do or N idle steps have run (default 100000),
// and after each click (a left press and release at that client point of
// the presentation window, in the order given) again; --png writes what
// the presentation window shows then, and --trace the engine's trace of
// the run (as kvplay's).
//
// The libraries the piece links to are opened read-only, each from its
// package "<library>.kpr" beside the file or beside kvrun, else from where
// the piece recorded it; the icons linked to a library found nowhere show
// nothing.
//
// Jumps go between the pieces of a course: a target not found as named is
// looked for beside the first file, packaged ("<name>.kpr") or as an
// executable package ("<name>"). A file that cannot be opened or run is told
// on standard error (the alert's text) with exit status 1; 2 is a wrong
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/oserr.h"
#include "engine/ex.h"
#include "engine/mnsys.h"
#include "graphics/sim.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pfolders.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "platform/pwinback_sdl.h"
#include "resources/alertids.h"
#include "shell/headless.h"
#include "shell/mainwnd.h"
#include "shell/runfile.h"
#include "shell/runlib.h"
#include "shell/winmain.h"

namespace {

struct KvrunOptions {
  std::string file;
  std::string png;
  std::string trace;
  std::string screenshot;
  std::vector<PPoint> clicks;
  bool headless = false;
  long steps = 100000;
};

// The sub-message of the file alert: the file cannot be opened.
constexpr int32_t kKvrunCannotOpen = 1;
constexpr long kKvrunMaxSteps = 100000000;
constexpr ColorRef kKvrunBlack = 0;
// The low four bits of a system command are the host's own.
constexpr uint32_t kKvrunSysCommandMask = 0xFFF0;

int kvrun_usage() {
  std::fprintf(stderr,
               "usage: kvrun [FILE] [--headless] [--steps N] [--click X,Y]... [--png OUT.png] [--trace OUT.txt] "
               "[--screenshot=FILE]\n");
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
    } else if (arg == "--click" && i + 1 < argc) {
      PPoint at{0, 0};
      if (!headless_parse_point(argv[++i], &at.x, &at.y)) return false;
      options->clicks.push_back(at);
    } else if (arg == "--png" && i + 1 < argc) {
      options->png = argv[++i];
    } else if (arg == "--trace" && i + 1 < argc) {
      options->trace = argv[++i];
    } else if (arg.rfind("--screenshot=", 0) == 0 && arg.size() > std::strlen("--screenshot=")) {
      options->screenshot = arg.substr(std::strlen("--screenshot="));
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

bool kvrun_display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

PWinProc g_kvrun_main_proc = nullptr;

// The desktop window's close button quits the piece as its Quit does,
// writing the resume file of a chain. The system menu's Author Menus item
// has no authoring side to switch to here: it stays greyed (the main window
// is never maximized under a full-screen presentation) and does nothing.
int32_t kvrun_main_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_CLOSE) {
    if (sim_get_window()) ex_quit(1, 0);
    return 0;
  }
  if (message == MSG_SYSCOMMAND && (wparam & kKvrunSysCommandMask) == MNSYS_AUTHOR_MENUS) return 0;
  return g_kvrun_main_proc ? g_kvrun_main_proc(window, message, wparam, lparam)
                           : pwin_default_proc(window, message, wparam, lparam);
}

// Shows the presentation window alone in a desktop window of its size (at
// least the back end's least size): its client area at the screen's origin,
// the main window behind it moved to match.
bool kvrun_open_desktop(const HeadlessRun& run) {
  PRect client{0, 0, 0, 0};
  const WindowId presentation = sim_get_window();
  if (!presentation || !pwin_get_client_rect(presentation, &client)) return false;
  const PPoint size{client.right - client.left, client.bottom - client.top};
  pwin_set_screen_size(&size);
  // The learner's clock runs: a headless run's stays frozen.
  pclock_unfreeze();
  const PPoint at = pwin_client_to_screen(presentation, PPoint{0, 0});
  PRect main_rect{0, 0, 0, 0};
  pwin_get_rect(run.main, &main_rect);
  pwin_move(run.main, main_rect.left - at.x, main_rect.top - at.y);
  std::string error;
  if (!pwinback_sdl_open(nullptr, &error)) {
    std::fprintf(stderr, "kvrun: no display can be reached (%s); --headless runs without one\n", error.c_str());
    return false;
  }
  g_kvrun_main_proc = pwin_set_proc(run.main, kvrun_main_proc);
  // The system menu the run-time menu bar offers.
  mnsys_init();
  pwinback_set_main_window(run.main);
  ppaint_invalidate_tree(run.main);
  return true;
}

// The learner's run: messages and the engine's idle steps until the piece
// quits, its window is closed or the session ends.
void kvrun_desktop_loop() {
  PMessage message{};
  while (sim_get_window()) {
    const int32_t got = ploop_get_message(&message);
    if (got == PLOOP_QUIT) break;
    if (got == PLOOP_SESSION_END) {
      if (sim_get_window()) ex_quit(1, 0);
      break;
    }
    main_process_message(message);
    winmain_idle();
  }
}

}  // namespace

int main(int argc, char** argv) {
  KvrunOptions options;
  if (!kvrun_parse(argc, argv, &options)) return kvrun_usage();
  if (!options.screenshot.empty()) pwinback_catch_screenshot_signal(options.screenshot);
  headless_init_program();
  const std::string learner = pfolders_data_dir();
  RunfilePiece piece;
  ErrorCode error = runfile_use_learner_folder(learner);
  if (!error) error = runfile_open(options.file, &piece);
  const bool desktop = !options.headless && kvrun_display_named();
  if (desktop) {
    // The screen around a presentation smaller than the desktop window is
    // black.
    PWinClass main_class{};
    main_class.name = HEADLESS_MAIN_CLASS;
    main_class.background = pbrush_create_solid(kKvrunBlack);
    pwin_register_class(main_class);
  }
  HeadlessRun run;
  run.learner = true;
  if (!error) error = headless_open(&run, piece.path);
  if (!error) runlib_open_libraries(piece.name);
  if (!error) runfile_install_jumps(&run, piece.name);
  if (!error) error = headless_start(&run, runfile_records_path(learner, piece.name));
  int status = 0;
  if (error) {
    kvrun_report(piece.name.empty() ? options.file : piece.name, error);
    status = 1;
  } else if (desktop) {
    if (kvrun_open_desktop(run)) {
      ploop_catch_termination();
      kvrun_desktop_loop();
      mnsys_free();
      pwinback_sdl_close();
    } else {
      status = 1;
    }
  } else {
    headless_run_until_idle(&run, static_cast<int32_t>(options.steps));
    for (const PPoint& at : options.clicks) {
      headless_click(&run, at.x, at.y);
      headless_run_until_idle(&run, static_cast<int32_t>(options.steps));
    }
    if (!options.png.empty() && !headless_save_png(&run, options.png)) {
      std::fprintf(stderr, "kvrun: cannot write %s\n", options.png.c_str());
      status = 1;
    }
    if (!options.trace.empty()) {
      std::ofstream out(options.trace, std::ios::binary);
      out << headless_trace_text(run);
      if (!out) {
        std::fprintf(stderr, "kvrun: cannot write %s\n", options.trace.c_str());
        status = 1;
      }
    }
  }
  runlib_close_libraries();
  headless_close(&run);
  runfile_end_jumps();
  runfile_close(&piece);
  headless_end_program();
  return status;
}
