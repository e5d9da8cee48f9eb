// The debugger test, from /proc/self/status, and the trap; starting other
// programs by posix_spawnp.
#include "platform/pproc.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {
std::optional<bool> g_attached_override;
void (*g_trap_hook)() = nullptr;
PProcStartHook g_pproc_start_hook = nullptr;
std::vector<pid_t> g_pproc_children;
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

extern char** environ;

bool pproc_start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  if (g_pproc_start_hook) return g_pproc_start_hook(argv);
  // Children that ended since the last start are reaped now, so none lingers.
  std::erase_if(g_pproc_children, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  g_pproc_children.push_back(child);
  return true;
}

PProcStartHook pproc_set_start_hook(PProcStartHook hook) {
  const PProcStartHook old = g_pproc_start_hook;
  g_pproc_start_hook = hook;
  return old;
}
