// The instances of other processes, met over the sockets of the user's
// instance folder: the folder's checks, the conversation's bounded copies,
// malformed requests, the credential check on both sides, silent and dead
// peers, and the reading of the queue that answers requests.
#include "platform/pinstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

namespace stdfs = std::filesystem;

int32_t g_pinstance_test_answer = PINSTANCE_OPEN_WRITABLE;
std::vector<std::string> g_pinstance_test_paths;
int32_t pinstance_test_answer(const char* path) {
  g_pinstance_test_paths.emplace_back(path);
  return g_pinstance_test_answer;
}

// The query's answer: the block's size; "seen" written at offset 8 of a
// block big enough.
std::vector<std::pair<uint32_t, size_t>> g_pinstance_test_queries;
int32_t pinstance_test_query(uint32_t code, MemHandle block) {
  const size_t size = block ? pmem_size(block) : 0;
  g_pinstance_test_queries.emplace_back(code, size);
  if (size >= 13) {
    PmemLock lock(block);
    std::memcpy(lock.data() + 8, "seen", 5);
  }
  return static_cast<int32_t>(size);
}

void pinstance_test_put32(std::string* bytes, uint32_t value) {
  for (int n = 0; n < 4; ++n) bytes->push_back(static_cast<char>(value >> (8 * n)));
}

std::string pinstance_test_request(uint32_t magic, uint32_t kind, uint32_t code, uint32_t size,
                                   const std::string& payload) {
  std::string bytes;
  pinstance_test_put32(&bytes, magic);
  pinstance_test_put32(&bytes, kind);
  pinstance_test_put32(&bytes, code);
  pinstance_test_put32(&bytes, size);
  return bytes + payload;
}

constexpr uint32_t kPinstanceTestMagic = 0x4E49564B;

sockaddr_un pinstance_test_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A connection to the socket (blocking), or -1.
int pinstance_test_connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = pinstance_test_address(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket bound to the path, listening when asked to; its descriptor.
int pinstance_test_bind(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = pinstance_test_address(path);
  unlink(path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  if (listening) {
    EXPECT_EQ(listen(fd, 4), 0);
  }
  return fd;
}

std::string pinstance_test_read_all(int fd) {
  std::string bytes;
  char buffer[512];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

int32_t pinstance_test_word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int n = 3; n >= 0; --n) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(n)]);
  return static_cast<int32_t>(value);
}

struct PinstanceWalk {
  std::vector<int32_t> answers;
};
bool pinstance_test_visit(int32_t answer, void* context) {
  static_cast<PinstanceWalk*>(context)->answers.push_back(answer);
  return true;
}

class PinstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    g_pinstance_test_answer = PINSTANCE_OPEN_WRITABLE;
    g_pinstance_test_paths.clear();
    g_pinstance_test_queries.clear();
  }
  void TearDown() override {
    pinstance_stop_listening();
    pinstance_set_own_uid_for_test(-1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  static std::string own_socket() { return pinstance_folder() + "/" + std::to_string(getpid()) + ".sock"; }

  std::string runtime_;
};

TEST_F(PinstanceTest, TheFolderIsTheUsersOwnAndNoOneElsesToEnter) {
  ASSERT_FALSE(runtime_.empty()) << "the tests' own instance folder";
  const std::string folder = pinstance_folder();
  EXPECT_EQ(folder, runtime_ + "/korvana");
  struct stat info{};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Opened to others, it is closed again.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(pinstance_folder(), folder);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link in its place is refused: nothing listens or is asked there.
  const std::string other = runtime_ + "/elsewhere";
  stdfs::create_directories(other + "/target");
  stdfs::create_directory_symlink(other + "/target", other + "/korvana");
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  EXPECT_EQ(pinstance_folder(), "");
  EXPECT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 0);
  EXPECT_TRUE(pinstance_peers().empty());

  // Without a runtime folder (or with one that is not a full path), a
  // folder of the user's own under /tmp.
  const std::string fallback = "/tmp/korvana-" + std::to_string(geteuid());
  for (const char* runtime : {"", "relative/run"}) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    EXPECT_EQ(pinstance_folder(), fallback) << runtime;
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(pinstance_folder(), fallback);
  ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(PinstanceTest, TheSocketAppearsWhileListeningAndGoesAfter) {
  EXPECT_FALSE(pinstance_is_listening());
  EXPECT_FALSE(pinstance_serve_pending()) << "nothing to serve";
  ASSERT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 1);
  EXPECT_TRUE(pinstance_is_listening());
  EXPECT_TRUE(stdfs::exists(own_socket()));
  EXPECT_TRUE(pinstance_peers().empty()) << "this process is asked in-process, never over its socket";
  pinstance_stop_listening();
  EXPECT_FALSE(stdfs::exists(own_socket()));
}

TEST_F(PinstanceTest, QueriesTravelAsBoundedCopiesBothWays) {
  ASSERT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 1);
  // This process's own socket answers while the asker waits on it.
  std::vector<uint8_t> block(300, 'x');
  int32_t answer = -1;
  ASSERT_TRUE(pinstance_query(getpid(), 7, block.data(), static_cast<uint32_t>(block.size()), &answer));
  EXPECT_EQ(answer, 300);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data()) + 8, "seen");
  EXPECT_EQ(block[0], 'x');
  EXPECT_EQ(block[299], 'x');

  // A null block reaches the answer as none.
  ASSERT_TRUE(pinstance_query(getpid(), 4, nullptr, 0, &answer));
  EXPECT_EQ(answer, 0);
  ASSERT_EQ(g_pinstance_test_queries.size(), 2u);
  EXPECT_EQ(g_pinstance_test_queries[0], (std::pair<uint32_t, size_t>{7, 300}));
  EXPECT_EQ(g_pinstance_test_queries[1], (std::pair<uint32_t, size_t>{4, 0}));

  // A block over the limit is not sent at all.
  std::vector<uint8_t> huge(PINSTANCE_QUERY_LIMIT + 1);
  answer = -1;
  EXPECT_FALSE(pinstance_query(getpid(), 5, huge.data(), static_cast<uint32_t>(huge.size()), &answer));
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(g_pinstance_test_queries.size(), 2u);
  EXPECT_FALSE(pinstance_query(getpid() + 1000000, 4, nullptr, 0, &answer)) << "no such instance";
}

TEST_F(PinstanceTest, MalformedRequestsAreAnsweredNotOpenOrZero) {
  ASSERT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 1);
  struct Case {
    const char* what;
    std::string request;
    int32_t answer;
    size_t asked;  // questions that reached the answer
  };
  const std::string path = "C:\\PIECES\\A.KV3";
  const Case cases[] = {
      {"a question", pinstance_test_request(kPinstanceTestMagic, 1, 0, static_cast<uint32_t>(path.size()), path), 1, 1},
      {"a bad magic", pinstance_test_request(0x12345678, 1, 0, static_cast<uint32_t>(path.size()), path), 0, 0},
      {"an unknown kind", pinstance_test_request(kPinstanceTestMagic, 9, 0, 0, ""), 0, 0},
      {"a path over the limit", pinstance_test_request(kPinstanceTestMagic, 1, 0, PINSTANCE_PATH_LIMIT + 1, path), 2, 0},
      {"a zero inside the path", pinstance_test_request(kPinstanceTestMagic, 1, 0, 3, std::string("A\0B", 3)), 2, 0},
      {"a path cut short", pinstance_test_request(kPinstanceTestMagic, 1, 0, 40, "C:\\"), 2, 0},
      {"a query over the limit", pinstance_test_request(kPinstanceTestMagic, 2, 1, PINSTANCE_QUERY_LIMIT + 1, "abc"), 0, 0},
      {"a query cut short", pinstance_test_request(kPinstanceTestMagic, 2, 1, 300, "abc"), 0, 0},
      {"a header cut short", std::string("KVIN\x01", 5), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_pinstance_test_paths.clear();
    g_pinstance_test_queries.clear();
    const int fd = pinstance_test_connect(own_socket());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.request.size()));
    shutdown(fd, SHUT_WR);
    // Reading the queue answers it.
    PMessage message{};
    pwin_peek(&message, 0, 0, 0, false);
    const std::string reply = pinstance_test_read_all(fd);
    close(fd);
    EXPECT_EQ(g_pinstance_test_paths.size(), c.asked);
    EXPECT_TRUE(g_pinstance_test_queries.empty());
    if (c.answer < 0) {
      EXPECT_TRUE(reply.empty()) << "nothing to answer";
      continue;
    }
    ASSERT_EQ(reply.size(), 8u) << "an answer and no block";
    EXPECT_EQ(pinstance_test_word(reply, 0), c.answer);
    EXPECT_EQ(pinstance_test_word(reply, 4), 0);
  }
  ASSERT_EQ(g_pinstance_test_paths.size(), 0u);

  // An answer outside the three is "not open".
  g_pinstance_test_answer = 7;
  const int fd = pinstance_test_connect(own_socket());
  const std::string request = pinstance_test_request(kPinstanceTestMagic, 1, 0, static_cast<uint32_t>(path.size()), path);
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(pinstance_wait(1000));
  const std::string reply = pinstance_test_read_all(fd);
  close(fd);
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(pinstance_test_word(reply, 0), PINSTANCE_NOT_OPEN);
  ASSERT_EQ(g_pinstance_test_paths.size(), 1u);
  EXPECT_EQ(g_pinstance_test_paths[0], path);
}

TEST_F(PinstanceTest, APeerOfAnotherUserIsRefusedOnBothSides) {
  ASSERT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 1);
  const std::string path = "C:\\A.KV3";
  const std::string request = pinstance_test_request(kPinstanceTestMagic, 1, 0, static_cast<uint32_t>(path.size()), path);

  // The listener: an asker that is not of this process's user is closed
  // on unanswered.
  pinstance_set_own_uid_for_test(int64_t{geteuid()} + 1);
  int fd = pinstance_test_connect(own_socket());
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(pinstance_serve_pending());
  EXPECT_EQ(pinstance_test_read_all(fd), "");
  close(fd);
  EXPECT_TRUE(g_pinstance_test_paths.empty());

  // The asker: a listener of another user is told nothing. Its connection
  // ends without a byte sent, and it counts as not having the file open.
  const std::string stranger = pinstance_folder() + "/4000000.sock";
  const int listener = pinstance_test_bind(stranger, true);
  PinstanceWalk walk;
  const auto start = std::chrono::steady_clock::now();
  pinstance_ask_all(path.c_str(), pinstance_test_visit, &walk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused at once";
  EXPECT_TRUE(walk.answers.empty());
  fd = accept(listener, nullptr, nullptr);
  ASSERT_GE(fd, 0) << "the asker connected";
  EXPECT_EQ(pinstance_test_read_all(fd), "");
  close(fd);

  // The same user is answered.
  pinstance_set_own_uid_for_test(-1);
  fd = pinstance_test_connect(own_socket());
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(pinstance_serve_pending());
  const std::string reply = pinstance_test_read_all(fd);
  close(fd);
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(pinstance_test_word(reply, 0), PINSTANCE_OPEN_WRITABLE);
  close(listener);
  unlink(stranger.c_str());
}

TEST_F(PinstanceTest, ASilentPeerCostsAboutTwoSecondsADeadOneIsSkipped) {
  const std::string folder = pinstance_folder();
  const std::string silent = folder + "/4000001.sock";
  const std::string dead = folder + "/4000002.sock";
  const int listener = pinstance_test_bind(silent, true);
  close(pinstance_test_bind(dead, false));  // its file stays, nobody listens
  for (const char* other : {"/junk.sock", "/12ab.sock", "/.sock", "/77.new"}) {
    close(pinstance_test_bind(folder + other, false));
  }
  EXPECT_EQ(pinstance_peers(), (std::vector<int32_t>{4000001, 4000002}));

  PinstanceWalk walk;
  const auto start = std::chrono::steady_clock::now();
  pinstance_ask_all("C:\\A.KV3", pinstance_test_visit, &walk);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(PINSTANCE_ANSWER_MS - 100));
  EXPECT_LT(spent, std::chrono::seconds(5));
  EXPECT_TRUE(walk.answers.empty()) << "neither has the file open";
  EXPECT_FALSE(stdfs::exists(dead)) << "the dead instance's file is removed";
  EXPECT_TRUE(stdfs::exists(silent));
  EXPECT_EQ(pinstance_peers(), (std::vector<int32_t>{4000001}));
  close(listener);
  unlink(silent.c_str());
}

}  // namespace
