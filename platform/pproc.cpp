// The debugger test, from /proc/self/status, and the trap; starting other
// programs by posix_spawnp.
#include "platform/pproc.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {
// Debugger questions go through one check that a test can override, and the trap is raised only
// after that check says yes. The functions that start programs turn their strings into the pointer
// vector posix_spawn wants, then differ in who waits for the child. A child left to itself goes
// into g_pproc_children, and later calls that start a program reap it once it has ended.
// pproc_run_and_read stays outside that list, because it waits for its own child before returning.
std::optional<bool> g_attached_override;
void (*g_trap_hook)() = nullptr;
PProcStartHook g_pproc_start_hook = nullptr;
std::vector<pid_t> g_pproc_children;

// Children that ended since the last start are reaped at the next, so none
// lingers.
void pproc_reap_ended() {
  // waitpid answers 0 while a child still runs, and only those stay in the list. The child's id
  // (just reaped) and -1 (no longer ours) both drop the entry.
  std::erase_if(g_pproc_children, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}
}  // namespace

bool pproc_debugger_attached() {
  if (g_attached_override) return *g_attached_override;
  // A traced process names its tracer in the TracerPid line; 0 means none.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is 10 characters long, and strtol skips the tab after it: "TracerPid:\t1234"
    // gives 1234, so a tracer is attached.
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  // Reached when the status file cannot be opened or has no such line; both count as no debugger.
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

// The answer is copied, so the caller's bool need not outlive the call.
void pproc_set_debugger_attached(const bool* attached) {
  if (attached) {
    g_attached_override = *attached;
  } else {
    g_attached_override.reset();
  }
}

void pproc_set_trap_hook(void (*hook)()) { g_trap_hook = hook; }

// Passed to each spawn so that the child gets this process's environment.
extern char** environ;

namespace {
// The vector that posix_spawn takes: the entries' characters, then null.
std::vector<char*> pproc_argument_vector(const std::vector<std::string>& argv) {
  // The pointers are borrowed from argv, which must stay alive and unchanged until the spawn has
  // returned. The cast only fits the char* signature.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}
}  // namespace

bool pproc_start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  // The hook comes after the argument check, so an empty program name is refused under test too,
  // and before any reaping or spawning.
  if (g_pproc_start_hook) return g_pproc_start_hook(argv);
  pproc_reap_ended();
  std::vector<char*> args = pproc_argument_vector(argv);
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

bool pproc_is_executable_file(const std::string& path) {
  struct stat info {};
  // A folder can also pass the X_OK test, where it means permission to search, so the regular-file
  // test has to come first.
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

int32_t pproc_spawn_file(const std::vector<std::string>& argv, bool detached) {
  if (argv.empty() || !pproc_is_executable_file(argv[0])) return 0;
  pproc_reap_ended();
  std::vector<char*> args = pproc_argument_vector(argv);
  pid_t child = 0;
  // posix_spawn, not posix_spawnp: the path is the file that was checked.
  if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0 || child <= 0) return 0;
  // A child that is not detached is in no list: the caller has to ask pproc_child_running until it
  // answers false, or the ended child is never reaped.
  if (detached) g_pproc_children.push_back(child);
  return static_cast<int32_t>(child);
}

bool pproc_child_running(int32_t child, uint32_t wait_ms) {
  // waitpid gives 0 and negative ids a wider meaning (a process group or any child), so they must
  // not reach it and reap someone else's child.
  if (child <= 0) return false;
  // Polled in steps of at most 10 ms, so the caller's loop keeps pumping.
  uint32_t waited = 0;
  for (;;) {
    int status = 0;
    const pid_t answer = waitpid(static_cast<pid_t>(child), &status, WNOHANG);
    if (answer == static_cast<pid_t>(child)) return false;
    if (answer < 0 && errno != EINTR) return false;  // not our child (any more)
    if (waited >= wait_ms) return true;
    // The last step is cut to the time left: a wait of 25 ms sleeps 10, 10 and 5, with a check
    // after each. A wait of 0 checks once and does not sleep.
    const uint32_t step = wait_ms - waited < 10 ? wait_ms - waited : 10;
    timespec pause{0, static_cast<long>(step) * 1000000L};
    nanosleep(&pause, nullptr);
    waited += step;
  }
}

bool pproc_run_and_read(const std::vector<std::string>& argv, std::string* output, size_t limit, uint32_t wait_ms) {
  if (output) output->clear();
  if (argv.empty() || argv[0].empty()) return false;
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes as
  // descriptor 1 does not carry the flag and stays open.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = pproc_argument_vector(argv);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go before reading starts; while it is open, read would never
  // report the end of the output.
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    return false;
  }
  // Read until the program closes its output or the time is up.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800 =
    // 200 ms.
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= wait_ms) {
      timed_out = true;
      break;
    }
    pollfd wanted{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(wait_ms - elapsed));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes back to the clock test at the top, which ends the loop.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is still read, since a program writing to a full pipe would block and
    // never end. With limit 5000, a second block of 4096 adds 904 bytes.
    if (output && output->size() < limit) output->append(buffer, std::min(static_cast<size_t>(n), limit - output->size()));
  }
  close(pipe_ends[0]);
  if (timed_out) kill(child, SIGKILL);
  // The rest of the time for it to end after closing its output, polled
  // every 10 ms.
  int status = 0;
  for (;;) {
    // After a kill the wait may block, as SIGKILL ends the child and it must be reaped. Before
    // that the call only looks, because a program can close its output and keep running. The
    // deadline still counts from the start of reading.
    const pid_t answer = waitpid(child, &status, timed_out ? 0 : WNOHANG);
    if (answer == child) return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (answer < 0 && errno != EINTR) return false;
    if (timed_out) continue;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= wait_ms) {
      timed_out = true;
      kill(child, SIGKILL);
      continue;
    }
    timespec pause{0, 10000000L};
    nanosleep(&pause, nullptr);
  }
}

std::string pproc_find_program(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return pproc_is_executable_file(name) ? name : "";
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  size_t start = 0;
  // The <= lets an empty last entry count: with PATH "/a:" the name x is tried as /a/x, then ./x.
  // An unset PATH is handled like an empty one and tries ./x alone.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry names the current folder.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    if (pproc_is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

int32_t pproc_run_waiting(const std::vector<std::string>& argv, const std::string& input_path, uint32_t wait_ms,
                          void (*between)(void* data), void* data, int32_t* status) {
  if (status) *status = 0;
  if (argv.empty() || argv[0].empty()) return PPROC_NOT_STARTED;
  pproc_reap_ended();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_path.empty() ? "/dev/null" : input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = pproc_argument_vector(argv);
  pid_t child = 0;
  // posix_spawnp: a name without a folder is looked up on PATH.
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || child <= 0) return PPROC_NOT_STARTED;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int raw = 0;
    const pid_t answer = waitpid(child, &raw, WNOHANG);
    if (answer == child) {
      // A program that cannot be run is reported by the spawn itself.
      if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
      return PPROC_ENDED;
    }
    if (answer < 0 && errno != EINTR) return PPROC_NOT_STARTED;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= wait_ms) {
      // Still running: left to itself, reaped at a later start.
      g_pproc_children.push_back(child);
      return PPROC_STILL_RUNNING;
    }
    // Called only after a check found the child running, so a quick program may end without any
    // call. The time it takes counts towards wait_ms, since the clock is read anew each round.
    if (between) between(data);
    timespec pause{0, 10000000L};
    nanosleep(&pause, nullptr);
  }
}
