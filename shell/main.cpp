// The korvana program: reads its arguments, puts the window system's back
// end in place and runs the program entry.
//
//   korvana [--backend=sdl | --headless] [--screenshot=FILE] [--stay] [FILE] [/P]
//
// FILE is a piece to open (a host path); /P prints it and ends. Headless,
// a FILE that cannot be opened is told on standard error and the program
// ends with exit code 3 once it has nothing left to do. The desktop
// window (SDL) is used when a display is named (DISPLAY or WAYLAND_DISPLAY)
// or asked for; a display that cannot be reached then ends the program
// before start-up, with exit code 1. Headless, the window system runs on
// the memory screen alone. The program ends when the main window closes or
// the session ends (SIGTERM, or a headless run with nothing left to do,
// unless --stay keeps it running, answering other instances, until
// SIGTERM).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/phostfile.h"
#include "platform/pinstance.h"
#include "platform/ploop.h"
#include "platform/ppath.h"
#include "platform/pwinback.h"
#include "platform/pwaveout_sdl.h"
#include "platform/pwinback_sdl.h"
#include "shell/winmain.h"

namespace {

constexpr const char* kUsage =
    "usage: korvana [--backend=sdl | --headless] [--screenshot=FILE] [FILE] [/P]\n"
    "       korvana --headless --stay [FILE]\n"
    "  FILE               the piece to open (a new untitled piece without one)\n"
    "  /P                 print FILE and end\n"
    "  --backend=sdl      show the program in a desktop window (the default when\n"
    "                     DISPLAY or WAYLAND_DISPLAY names a display)\n"
    "  --headless         run without a desktop window (also --backend=headless)\n"
    "  --screenshot=FILE  on SIGUSR1, write the screen as a PNG image to FILE\n"
    "  --stay             keep running with nothing left to do, until ended (SIGTERM)\n"
    "  --help             show this text\n"
    "Headless, a FILE that cannot be opened is told on standard error and the\n"
    "exit code is 3.\n";

enum class MainBackend { kDefault, kSdl, kHeadless };

// The exit code of a headless run whose piece could not be opened (1 is
// taken by a display that cannot be reached, 2 by a bad option).
constexpr int kMainCannotOpen = 3;

bool main_display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A host path made absolute against the current folder.
std::string main_absolute_host_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string folder;
  if (phostfile_get_current_folder(&folder) != 0) return path;
  std::string host;
  if (ppath_to_host(folder, &host) != 0) return path;
  return host + "/" + path;
}

// "/P" in either case is the print option and never a path, though it
// looks like one on this host.
bool main_is_print_option(const std::string& argument) {
  return argument.size() == 2 && argument[0] == '/' && (argument[1] == 'P' || argument[1] == 'p');
}

// A host path in the Windows form the program names files with; names
// without a host separator are left as typed (the current folder's).
std::string windows_form(const std::string& argument) {
  if (argument.find('/') == std::string::npos) return argument;
  const std::string host = main_absolute_host_path(argument);
  return host[0] == '/' ? ppath_from_host(host) : argument;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  std::string screenshot;
  MainBackend backend = MainBackend::kDefault;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--headless" || argument == "--backend=headless") {
      backend = MainBackend::kHeadless;
      continue;
    }
    if (argument == "--backend=sdl") {
      backend = MainBackend::kSdl;
      continue;
    }
    if (argument.rfind("--screenshot=", 0) == 0 && argument.size() > std::strlen("--screenshot=")) {
      screenshot = main_absolute_host_path(argument.substr(std::strlen("--screenshot=")));
      continue;
    }
    if (argument == "--stay") {
      ploop_set_stay(true);
      continue;
    }
    if (argument.rfind("--", 0) == 0) {
      std::fprintf(stderr, "korvana: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    }
    if (!command_line.empty()) command_line += ' ';
    command_line += main_is_print_option(argument) ? "/P" : windows_form(argument);
  }
  if (backend == MainBackend::kDefault) backend = main_display_named() ? MainBackend::kSdl : MainBackend::kHeadless;
  // Caught before the desktop window shows: whoever sees the window may ask
  // for a screenshot at once, and an uncaught SIGUSR1 would end the program.
  if (!screenshot.empty()) pwinback_catch_screenshot_signal(screenshot);
  if (backend == MainBackend::kSdl) {
    std::string error;
    if (!pwinback_sdl_open(nullptr, &error)) {
      std::fprintf(stderr, "korvana: no display can be reached (%s); --headless runs without one\n",
                   error.c_str());
      return 1;
    }
    // Sound plays on the desktop's audio device; without one it plays
    // silently on the recording device's clock.
    pwaveout_sdl_open();
  }
  ploop_catch_termination();
  int exit_code = WinMain(command_line.c_str(), WINMAIN_SHOW_NORMAL);
  // Headless, nobody saw the alert: the exit code says the piece named
  // could not be opened (standard error said why).
  if (exit_code == 0 && backend == MainBackend::kHeadless && main_command_line_file_failed()) {
    exit_code = kMainCannotOpen;
  }
  // Shutdown leaves the main window to the end of the process: its socket
  // goes now, so that no one tries it again.
  pinstance_stop_listening();
  pwaveout_sdl_close();
  pwinback_sdl_close();
  return exit_code;
}
