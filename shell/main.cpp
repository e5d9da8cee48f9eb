// The korvana program: reads its arguments and runs the program entry.
//
//   korvana [--headless] [--stay] [FILE] [/P]
//
// FILE is a piece to open (a host path); /P prints it and ends. The window
// system runs headless (on the memory screen) until the desktop back end
// exists, so --headless changes nothing yet. The program ends when the
// main window closes or the session ends (SIGTERM, or a headless run with
// nothing left to do, unless --stay keeps it running, answering other
// instances, until SIGTERM).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/phostfile.h"
#include "platform/pinstance.h"
#include "platform/ploop.h"
#include "platform/ppath.h"
#include "shell/winmain.h"

namespace {

constexpr const char* kUsage =
    "usage: korvana [--headless] [FILE] [/P]\n"
    "       korvana --headless --stay [FILE]\n"
    "  FILE        the piece to open (a new untitled piece without one)\n"
    "  /P          print FILE and end\n"
    "  --headless  run without a desktop window\n"
    "  --stay      keep running with nothing left to do, until ended (SIGTERM)\n"
    "  --help      show this text\n";

// A host path in the Windows form the program names files with; names
// without a host separator are left as typed (the current folder's).
std::string windows_form(const std::string& argument) {
  if (argument.find('/') == std::string::npos) return argument;
  if (argument[0] == '/') return ppath_from_host(argument);
  std::string folder;
  if (phostfile_get_current_folder(&folder) != 0) return argument;
  std::string host;
  if (ppath_to_host(folder, &host) != 0) return argument;
  return ppath_from_host(host + "/" + argument);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--headless") continue;
    if (argument == "--stay") {
      ploop_set_stay(true);
      continue;
    }
    if (argument.rfind("--", 0) == 0) {
      std::fprintf(stderr, "korvana: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    }
    if (!command_line.empty()) command_line += ' ';
    command_line += windows_form(argument);
  }
  ploop_catch_termination();
  const int exit_code = WinMain(command_line.c_str(), WINMAIN_SHOW_NORMAL);
  // Shutdown leaves the main window to the end of the process: its socket
  // goes now, so that no one tries it again.
  pinstance_stop_listening();
  return exit_code;
}
