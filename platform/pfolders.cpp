#include "platform/pfolders.h"

#include <cstdlib>

std::string pfolders_windows_dir() {
  if (const char* home = std::getenv("KORVANA_HOME"); home && *home) return home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/korvana";
  const char* user_home = std::getenv("HOME");
  return std::string(user_home && *user_home ? user_home : "/tmp") + "/.config/korvana";
}

std::string pfolders_system_dir() { return pfolders_windows_dir() + "/SYSTEM"; }
