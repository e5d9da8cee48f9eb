// The debugger test, from /proc/self/status, and the trap.
#include "platform/pproc.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {
std::optional<bool> g_attached_override;
void (*g_trap_hook)() = nullptr;
}  // namespace

bool pproc_debugger_attached() {
  if (g_attached_override) return *g_attached_override;
  // A traced process names its tracer in the TracerPid line; 0 means none.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  return false;
}

bool pproc_break_into_debugger() {
  if (!pproc_debugger_attached()) return false;
  if (g_trap_hook) {
    g_trap_hook();
  } else {
    std::raise(SIGTRAP);
  }
  return true;
}

void pproc_set_debugger_attached(const bool* attached) {
  if (attached) {
    g_attached_override = *attached;
  } else {
    g_attached_override.reset();
  }
}

void pproc_set_trap_hook(void (*hook)()) { g_trap_hook = hook; }
