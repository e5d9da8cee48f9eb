// The standard folders of the host (see pfolders.h); the program folder is
// read from /proc/self/exe.
#include "platform/pfolders.h"

#include <unistd.h>

#include <cstdlib>

// A variable set to an empty string counts as unset; with no HOME either, the folder falls under
// /tmp.
std::string pfolders_windows_dir() {
  if (const char* home = std::getenv("KORVANA_HOME"); home && *home) return home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/korvana";
  const char* user_home = std::getenv("HOME");
  return std::string(user_home && *user_home ? user_home : "/tmp") + "/.config/korvana";
}

std::string pfolders_system_dir() { return pfolders_windows_dir() + "/SYSTEM"; }

std::string pfolders_program_file() {
  char path[4096];
  // readlink writes no final zero, so the string takes its length from the count returned; -1 on
  // failure gives an empty string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string pfolders_program_dir() {
  std::string exe = pfolders_program_file();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  // "/prog" has its slash at 0 and gives "/", because an empty answer means failure.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

// KORVANA_HOME is not consulted here, so setting it moves the settings but not the data.
std::string pfolders_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/korvana";
  const char* user_home = std::getenv("HOME");
  return std::string(user_home && *user_home ? user_home : "/tmp") + "/.local/share/korvana";
}
