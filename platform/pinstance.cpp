// The instances that answer the open-file question: those registered in
// this process, in registration order, and the listening sockets of other
// processes in the user's instance folder.
//
// Invariants: ids are never 0 and never reused while registered. A socket
// file is named after its process id ("<pid>.sock") and appears only once
// its socket listens (it is bound under a temporary name and renamed), after
// its process started. So a file whose process has ended, or whose process
// started well after the file was made (the id was given again), is left
// over and may be removed; a live process's socket that refuses a
// connection has a full queue or is closing, and is asked again.
//
// The conversation, one request a connection, every number a little-endian
// 32-bit word:
//   request: magic 'KVIN', kind (1 question, 2 query), code (queries), size,
//            then size bytes (the path without its zero, or the block)
//   answer:  the answer, size, then size bytes (a query's block as left)
// A request that is malformed or over its limit is answered "not open" (a
// question) or 0 (anything else) without a block.
#include "platform/pinstance.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

std::vector<std::pair<PinstanceId, PinstanceAnswer>> g_instances;
PinstanceId g_pinstance_next_id = 1;

constexpr uint32_t kPinstanceMagic = 0x4E49564B;  // "KVIN"
constexpr uint32_t kPinstanceQuestion = 1;
constexpr uint32_t kPinstanceQuery = 2;
constexpr size_t kPinstanceHeaderSize = 16;
constexpr size_t kPinstanceAnswerSize = 8;
// How long a listener gives one asker to send its request and take the
// answer: a slow or silent asker holds the listener up no longer.
constexpr int64_t kPinstanceServeMs = 250;
// Connections taken at one serve, so that a flood cannot hold the loop.
constexpr int kPinstanceServeBatch = 8;
constexpr int kPinstanceBacklog = 16;

// A socket file made this long before its process started is another
// process's leftover: the slack covers the coarse boot time the start is
// counted from and small clock corrections.
constexpr int64_t kPinstanceStaleSlackS = 60;
// What the walk gets for an instance that is passed over.
constexpr int32_t kPinstancePassedOver = -2;

int g_pinstance_listen_fd = -1;
std::string g_pinstance_socket_path;
PinstanceAnswer g_pinstance_serve_answer = nullptr;
PinstanceQuery g_pinstance_serve_query = nullptr;
bool g_pinstance_serving = false;
int64_t g_pinstance_test_uid = -1;
uint32_t g_pinstance_stall_wait_ms = 0;  // 0: a whole slice

int64_t pinstance_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

uint32_t pinstance_stall_wait_ms() {
  return g_pinstance_stall_wait_ms != 0 ? g_pinstance_stall_wait_ms : PINSTANCE_STALL_SLICE_MS;
}

uint32_t pinstance_own_uid() {
  return g_pinstance_test_uid >= 0 ? static_cast<uint32_t>(g_pinstance_test_uid) : static_cast<uint32_t>(geteuid());
}

void pinstance_put32(uint8_t* at, uint32_t value) {
  for (int n = 0; n < 4; ++n) at[n] = static_cast<uint8_t>(value >> (8 * n));
}
uint32_t pinstance_get32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

bool pinstance_peer_is_own_user(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  return cred.uid == pinstance_own_uid();
}

bool pinstance_fill_address(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until fd is ready for events or the deadline passes; whether it is
// ready (false on an error). With serve, requests to this process's own
// socket are served while waiting, as a sender in Windows takes the
// messages sent to it: two instances asking each other at once do not wait
// on each other.
bool pinstance_poll(int fd, short events, int64_t deadline, bool serve) {
  for (;;) {
    const int64_t left = deadline - pinstance_now_ms();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {g_pinstance_listen_fd, POLLIN, 0}};
    const nfds_t count = serve && g_pinstance_listen_fd >= 0 && !g_pinstance_serving ? 2 : 1;
    if (poll(fds, count, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if (count == 2 && (fds[1].revents & POLLIN)) pinstance_serve_pending();
    if (fds[0].revents) return true;
  }
}

// Moves all size bytes by the deadline; false on the peer's end, an error
// or the deadline. serve as in pinstance_poll.
bool pinstance_move_all(int fd, uint8_t* data, size_t size, bool write, int64_t deadline, bool serve) {
  size_t done = 0;
  while (done < size) {
    const ssize_t moved =
        write ? send(fd, data + done, size - done, MSG_NOSIGNAL) : recv(fd, data + done, size - done, 0);
    if (moved > 0) {
      done += static_cast<size_t>(moved);
      continue;
    }
    if (moved == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    if (!pinstance_poll(fd, static_cast<short>(write ? POLLOUT : POLLIN), deadline, serve)) return false;
  }
  return true;
}

// One request on an accepted connection, answered.
void pinstance_serve_connection(int fd) {
  if (!pinstance_peer_is_own_user(fd)) return;  // refused: closed unanswered
  const int64_t deadline = pinstance_now_ms() + kPinstanceServeMs;
  uint8_t header[kPinstanceHeaderSize];
  if (!pinstance_move_all(fd, header, sizeof header, false, deadline, false)) return;
  const uint32_t kind = pinstance_get32(header + 4);
  const uint32_t code = pinstance_get32(header + 8);
  const uint32_t size = pinstance_get32(header + 12);
  int32_t answer = 0;
  std::vector<uint8_t> back;
  if (pinstance_get32(header) == kPinstanceMagic && kind == kPinstanceQuestion) {
    answer = PINSTANCE_NOT_OPEN;
    std::string path(size <= PINSTANCE_PATH_LIMIT ? size : 0, '\0');
    if (size <= PINSTANCE_PATH_LIMIT &&
        pinstance_move_all(fd, reinterpret_cast<uint8_t*>(path.data()), size, false, deadline, false) &&
        path.find('\0') == std::string::npos && g_pinstance_serve_answer) {
      answer = g_pinstance_serve_answer(path.c_str());
      if (answer != PINSTANCE_OPEN_READ_ONLY && answer != PINSTANCE_OPEN_WRITABLE) answer = PINSTANCE_NOT_OPEN;
    }
  } else if (pinstance_get32(header) == kPinstanceMagic && kind == kPinstanceQuery && size <= PINSTANCE_QUERY_LIMIT) {
    std::vector<uint8_t> copy(size);
    MemHandle block = size ? pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT) : 0;
    if (pinstance_move_all(fd, copy.data(), size, false, deadline, false) && (size == 0 || block) &&
        g_pinstance_serve_query) {
      if (block) {
        PmemLock lock(block);
        if (lock) std::memcpy(lock.data(), copy.data(), size);
      }
      answer = g_pinstance_serve_query(code, block);
      if (block && pmem_size(block) == size) {
        PmemLock lock(block);
        if (lock) back.assign(lock.data(), lock.data() + size);
      }
    }
    if (block) pmem_free(block);
  }
  std::vector<uint8_t> reply(kPinstanceAnswerSize + back.size());
  pinstance_put32(reply.data(), static_cast<uint32_t>(answer));
  pinstance_put32(reply.data() + 4, static_cast<uint32_t>(back.size()));
  if (!back.empty()) std::memcpy(reply.data() + kPinstanceAnswerSize, back.data(), back.size());
  pinstance_move_all(fd, reply.data(), reply.size(), true, deadline, false);
}

// Whether the process of pid still runs and is the one that made the
// socket file at socket_path: false when no process has that id, it has
// ended and waits to be reaped, or it started well after the file was made.
// Without /proc only the first is known.
bool pinstance_process_runs(int32_t pid, const std::string& socket_path) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(name, "re");
  if (!file) return true;
  char line[1024] = {};
  const size_t length = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[length] = 0;
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from its last ')'. The state is the third field, the start
  // (clock ticks after boot) the twenty-second.
  const char* at = std::strrchr(line, ')');
  if (!at || at[1] != ' ') return true;
  const char state = at[2];
  if (state == 'Z' || state == 'X') return false;
  at += 2;
  for (int field = 3; field < 22 && at; ++field) {
    at = std::strchr(at, ' ');
    if (at) ++at;
  }
  const long long ticks = at ? std::strtoll(at, nullptr, 10) : -1;
  const long per_second = sysconf(_SC_CLK_TCK);
  long long boot = -1;
  if (FILE* stat_file = std::fopen("/proc/stat", "re")) {
    char row[256];
    while (std::fgets(row, sizeof row, stat_file)) {
      if (std::sscanf(row, "btime %lld", &boot) == 1) break;
    }
    std::fclose(stat_file);
  }
  struct stat info{};
  if (ticks < 0 || per_second <= 0 || boot < 0 || lstat(socket_path.c_str(), &info) != 0) return true;
  return int64_t{info.st_mtime} + kPinstanceStaleSlackS >= boot + ticks / per_second;
}

// A connected socket to socket_path, or -1 with errno set.
int pinstance_connect(const std::string& socket_path) {
  sockaddr_un address;
  if (!pinstance_fill_address(socket_path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::vector<uint8_t> pinstance_request(uint32_t kind, uint32_t code, const void* payload, uint32_t size) {
  std::vector<uint8_t> request(kPinstanceHeaderSize + size);
  pinstance_put32(request.data(), kPinstanceMagic);
  pinstance_put32(request.data() + 4, kind);
  pinstance_put32(request.data() + 8, code);
  pinstance_put32(request.data() + 12, size);
  if (size) std::memcpy(request.data() + kPinstanceHeaderSize, payload, size);
  return request;
}

// Sends one request to the socket and reads its answer; false when the
// instance could not be asked or did not answer in time (back untouched).
// back, when given, takes the block that comes back (back_size bytes).
bool pinstance_ask_socket(const std::string& socket_path, int32_t pid, uint32_t kind, uint32_t code,
                          const void* payload, uint32_t size, int32_t* answer, void* back, uint32_t back_size) {
  const int fd = pinstance_connect(socket_path);
  if (fd < 0) {
    // A file left by an instance that has ended goes.
    if (errno == ECONNREFUSED && !pinstance_process_runs(pid, socket_path)) unlink(socket_path.c_str());
    return false;
  }
  const int64_t deadline = pinstance_now_ms() + PINSTANCE_ANSWER_MS;
  bool answered = false;
  if (pinstance_peer_is_own_user(fd)) {
    std::vector<uint8_t> request = pinstance_request(kind, code, payload, size);
    uint8_t reply[kPinstanceAnswerSize];
    if (pinstance_move_all(fd, request.data(), request.size(), true, deadline, true) &&
        pinstance_move_all(fd, reply, sizeof reply, false, deadline, true)) {
      const uint32_t returned = pinstance_get32(reply + 4);
      std::vector<uint8_t> block(returned <= back_size ? returned : 0);
      if (returned == 0 || (returned == back_size &&
                            pinstance_move_all(fd, block.data(), block.size(), false, deadline, true))) {
        *answer = static_cast<int32_t>(pinstance_get32(reply));
        if (back && returned) std::memcpy(back, block.data(), returned);
        answered = true;
      }
    }
  }
  close(fd);
  return answered;
}

std::string pinstance_socket_of(const std::string& folder, int32_t pid) {
  return folder + "/" + std::to_string(pid) + ".sock";
}

enum class PinstanceAwait { kAnswered, kSilent, kFailed };

// Waits a slice for a question's answer to begin, then reads it whole.
PinstanceAwait pinstance_await_answer(int fd, int32_t* answer) {
  if (!pinstance_poll(fd, POLLIN, pinstance_now_ms() + pinstance_stall_wait_ms(), true)) return PinstanceAwait::kSilent;
  uint8_t reply[kPinstanceAnswerSize];
  if (!pinstance_move_all(fd, reply, sizeof reply, false, pinstance_now_ms() + PINSTANCE_ANSWER_MS, true)) {
    return PinstanceAwait::kFailed;
  }
  // A question's answer carries no block.
  if (pinstance_get32(reply + 4) != 0) return PinstanceAwait::kFailed;
  *answer = static_cast<int32_t>(pinstance_get32(reply));
  return PinstanceAwait::kAnswered;
}

// The answer of the instance of process pid to the question request: asked
// until it answers or stalled answers in its place, or kPinstancePassedOver
// once it has ended (a file it left is removed) or is another user's. One
// connection is kept while the instance is silent, so that its question
// waits in its queue; a connection that fails or is refused is made again.
int32_t pinstance_ask_peer(const std::string& socket_path, int32_t pid, std::vector<uint8_t>& request,
                           PinstanceStalled stalled, void* context) {
  int fd = -1;
  for (;;) {
    if (fd < 0) {
      fd = pinstance_connect(socket_path);
      if (fd < 0 && errno == ENOENT) return kPinstancePassedOver;  // it ended and took its file
      if (fd >= 0 && !pinstance_peer_is_own_user(fd)) {
        close(fd);
        return kPinstancePassedOver;
      }
      if (fd >= 0 && !pinstance_move_all(fd, request.data(), request.size(), true,
                                         pinstance_now_ms() + PINSTANCE_ANSWER_MS, true)) {
        close(fd);
        fd = -1;
      }
      // Refused: a full queue, or an instance closing; after a pause it is
      // asked again, its own requests served meanwhile.
      if (fd < 0) pinstance_wait(pinstance_stall_wait_ms());
    }
    if (fd >= 0) {
      int32_t answer = PINSTANCE_NOT_OPEN;
      const PinstanceAwait got = pinstance_await_answer(fd, &answer);
      if (got == PinstanceAwait::kAnswered) {
        close(fd);
        return answer;
      }
      if (got == PinstanceAwait::kFailed) {
        close(fd);
        fd = -1;
      }
    }
    if (!pinstance_process_runs(pid, socket_path)) {
      if (fd >= 0) close(fd);
      unlink(socket_path.c_str());
      return kPinstancePassedOver;
    }
    const int32_t verdict = stalled ? stalled(pid, context) : PINSTANCE_OPEN_WRITABLE;
    if (verdict != PINSTANCE_ASK_AGAIN) {
      if (fd >= 0) close(fd);
      return verdict;
    }
  }
}

}  // namespace

PinstanceId pinstance_register(PinstanceAnswer answer) {
  if (!answer) return 0;
  PinstanceId id = g_pinstance_next_id++;
  if (g_pinstance_next_id == 0) g_pinstance_next_id = 1;
  g_instances.emplace_back(id, answer);
  return id;
}

void pinstance_unregister(PinstanceId id) {
  for (auto it = g_instances.begin(); it != g_instances.end(); ++it) {
    if (it->first == id) {
      g_instances.erase(it);
      return;
    }
  }
}

void pinstance_ask_all(const char* path, PinstanceVisit visit, PinstanceStalled stalled, void* context) {
  const std::string asked = path ? path : "";
  // An answer may register or unregister instances: walk a copy.
  std::vector<std::pair<PinstanceId, PinstanceAnswer>> instances = g_instances;
  for (const auto& instance : instances) {
    if (!visit(instance.second(asked.c_str()), context)) return;
  }
  if (asked.size() > PINSTANCE_PATH_LIMIT) return;
  const std::string folder = pinstance_folder();
  std::vector<uint8_t> request =
      pinstance_request(kPinstanceQuestion, 0, asked.data(), static_cast<uint32_t>(asked.size()));
  for (int32_t pid : pinstance_peers()) {
    int32_t answer = pinstance_ask_peer(pinstance_socket_of(folder, pid), pid, request, stalled, context);
    if (answer == kPinstancePassedOver) continue;
    if (answer != PINSTANCE_OPEN_READ_ONLY && answer != PINSTANCE_OPEN_WRITABLE) answer = PINSTANCE_NOT_OPEN;
    if (!visit(answer, context)) return;
  }
}

std::string pinstance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const uid_t uid = geteuid();
  const std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/korvana"
                                                          : "/tmp/korvana-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info{};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid) return {};
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

int32_t pinstance_listen(PinstanceAnswer answer, PinstanceQuery query) {
  g_pinstance_serve_answer = answer;
  g_pinstance_serve_query = query;
  if (g_pinstance_listen_fd >= 0) return 1;
  const std::string folder = pinstance_folder();
  if (folder.empty()) return 0;
  const int32_t pid = static_cast<int32_t>(getpid());
  const std::string final_path = pinstance_socket_of(folder, pid);
  const std::string bound_path = folder + "/" + std::to_string(pid) + ".new";
  sockaddr_un address;
  if (!pinstance_fill_address(final_path, &address) || !pinstance_fill_address(bound_path, &address)) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  unlink(bound_path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, kPinstanceBacklog) != 0 || rename(bound_path.c_str(), final_path.c_str()) != 0) {
    close(fd);
    unlink(bound_path.c_str());
    return 0;
  }
  g_pinstance_listen_fd = fd;
  g_pinstance_socket_path = final_path;
  return 1;
}

void pinstance_stop_listening() {
  if (g_pinstance_listen_fd < 0) return;
  close(g_pinstance_listen_fd);
  g_pinstance_listen_fd = -1;
  unlink(g_pinstance_socket_path.c_str());
  g_pinstance_socket_path.clear();
  g_pinstance_serve_answer = nullptr;
  g_pinstance_serve_query = nullptr;
}

bool pinstance_is_listening() { return g_pinstance_listen_fd >= 0; }

bool pinstance_serve_pending() {
  if (g_pinstance_listen_fd < 0 || g_pinstance_serving) return false;
  bool served = false;
  g_pinstance_serving = true;
  for (int n = 0; n < kPinstanceServeBatch && g_pinstance_listen_fd >= 0; ++n) {
    const int fd = accept4(g_pinstance_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    pinstance_serve_connection(fd);
    close(fd);
    served = true;
  }
  g_pinstance_serving = false;
  return served;
}

bool pinstance_wait(uint32_t ms) {
  if (g_pinstance_listen_fd < 0 || g_pinstance_serving) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
    return false;
  }
  pollfd listener{g_pinstance_listen_fd, POLLIN, 0};
  if (poll(&listener, 1, static_cast<int>(ms)) <= 0) return false;
  return pinstance_serve_pending();
}

std::vector<int32_t> pinstance_peers() {
  std::vector<int32_t> pids;
  const std::string folder = pinstance_folder();
  if (folder.empty()) return pids;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return pids;
  const int32_t own = static_cast<int32_t>(getpid());
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 9 || name.substr(dot) != ".sock") continue;
    if (name.find_first_not_of("0123456789") != dot) continue;
    const int32_t pid = static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid > 0 && pid != own) pids.push_back(pid);
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool pinstance_query(int32_t pid, uint32_t code, void* block, uint32_t size, int32_t* answer) {
  if (pid <= 0 || size > PINSTANCE_QUERY_LIMIT || (size && !block) || !answer) return false;
  const std::string folder = pinstance_folder();
  if (folder.empty()) return false;
  return pinstance_ask_socket(pinstance_socket_of(folder, pid), pid, kPinstanceQuery, code, block, size, answer,
                              block, size);
}

void pinstance_set_own_uid_for_test(int64_t uid) { g_pinstance_test_uid = uid; }

void pinstance_set_stall_wait_for_test(uint32_t ms) { g_pinstance_stall_wait_ms = ms; }
