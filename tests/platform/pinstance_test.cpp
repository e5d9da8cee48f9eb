// The instances of other processes, met over the sockets of the user's
// instance folder: the folder's checks, the conversation's bounded copies,
// malformed requests, the credential check on both sides, silent peers that
// hold the walk while they live and ended ones passed over, and the reading
// of the queue that answers requests.
#include "platform/pinstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// The procedures handed to pinstance_listen get no context argument, so their answer and what they
// were asked are kept in globals. SetUp resets them for each test.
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
  // "seen" and its ending zero take 5 bytes from offset 8, so 13 is the smallest block they fit
  // in.
  if (size >= 13) {
    PmemLock lock(block);
    std::memcpy(lock.data() + 8, "seen", 5);
  }
  return static_cast<int32_t>(size);
}

// Low byte first, whatever the host's own order: 0x12345678 is appended as 78 56 34 12.
void pinstance_test_put32(std::string* bytes, uint32_t value) {
  for (int n = 0; n < 4; ++n) bytes->push_back(static_cast<char>(value >> (8 * n)));
}

// A request is a header of four 32-bit words, 16 bytes, followed by the payload. The size is
// passed separately from the payload so that a test can state a length that is not true.
std::string pinstance_test_request(uint32_t magic, uint32_t kind, uint32_t code, uint32_t size,
                                   const std::string& payload) {
  std::string bytes;
  pinstance_test_put32(&bytes, magic);
  pinstance_test_put32(&bytes, kind);
  pinstance_test_put32(&bytes, code);
  pinstance_test_put32(&bytes, size);
  return bytes + payload;
}

// Written low byte first, this gives the letters KVIN, as spelled out in the case of the header
// cut short below.
constexpr uint32_t kPinstanceTestMagic = 0x4E49564B;

// The path must fit into sun_path together with its ending zero, which the copy includes.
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
  // A connect to a Unix stream socket succeeds once it stands in the listener's queue, before any
  // accept. So a test can connect to its own process and have that connection served later on the
  // same thread.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket bound to the path, listening with the backlog when asked to;
// its descriptor.
int pinstance_test_bind(const std::string& path, bool listening, int backlog = 4) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = pinstance_test_address(path);
  // bind fails on a path that exists, even when no socket uses it any more, so a leftover file
  // goes first.
  unlink(path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  // A socket that is bound but does not listen leaves its file in the folder while connections to
  // it are refused.
  if (listening) {
    EXPECT_EQ(listen(fd, backlog), 0);
  }
  return fd;
}

// Reads until the other side closes. It blocks while that side stays open, so the request has to
// be served before this is called.
std::string pinstance_test_read_all(int fd) {
  std::string bytes;
  char buffer[512];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

// The reverse of pinstance_test_put32, from the byte offset at. The cast to uint8_t keeps a byte
// of 0x80 or more from spreading its sign over the higher bits.
int32_t pinstance_test_word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int n = 3; n >= 0; --n) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(n)]);
  return static_cast<int32_t>(value);
}

// The context of one pinstance_ask_all call: both procedures get it as their last argument, record
// there what they were told and read from it how to behave.
struct PinstanceWalk {
  std::vector<int32_t> answers;
  std::vector<int32_t> stalls;  // the process id of each call of the stalled procedure
  // At its call answer_at (0: none) the stalled procedure answers the
  // question waiting on listener itself: open read-only. At its call
  // give_up_at it answers "open for writing" in the instance's place.
  size_t answer_at = 0;
  // Borrowed from the test, which closes it; needed only when answer_at is set.
  int listener = -1;
  size_t give_up_at = 3;
};
bool pinstance_test_visit(int32_t answer, void* context) {
  static_cast<PinstanceWalk*>(context)->answers.push_back(answer);
  return true;
}
// Called while an asked instance stays silent; its result decides what happens next. With the
// default give_up_at of 3 the first two calls have the question asked again and the third gives an
// answer in the instance's place.
int32_t pinstance_test_stalled(int32_t pid, void* context) {
  auto* walk = static_cast<PinstanceWalk*>(context);
  walk->stalls.push_back(pid);
  if (walk->stalls.size() == walk->answer_at) {
    const int fd = accept(walk->listener, nullptr, nullptr);
    EXPECT_GE(fd, 0) << "the question waits in the queue";
    char header[16];
    // MSG_WAITALL waits for the full 16 bytes, as a stream may hand them over in parts. The word
    // at offset 12 is the length of the path that follows, which must be read exactly.
    EXPECT_EQ(recv(fd, header, sizeof header, MSG_WAITALL), 16);
    std::string path(static_cast<size_t>(pinstance_test_word(std::string(header, 16), 12)), '\0');
    EXPECT_EQ(recv(fd, path.data(), path.size(), MSG_WAITALL), static_cast<ssize_t>(path.size()));
    std::string reply;
    // A reply is two words, the answer and the size of the block after it, here none: 8 bytes. The
    // walk picks it up after this call returns PINSTANCE_ASK_AGAIN.
    pinstance_test_put32(&reply, PINSTANCE_OPEN_READ_ONLY);
    pinstance_test_put32(&reply, 0);
    EXPECT_EQ(send(fd, reply.data(), reply.size(), MSG_NOSIGNAL), 8);
    close(fd);
  }
  return walk->stalls.size() >= walk->give_up_at ? PINSTANCE_OPEN_WRITABLE : PINSTANCE_ASK_AGAIN;
}

class PinstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, since the pointer from getenv may no longer be good once a test has
    // changed the variable.
    runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    g_pinstance_test_answer = PINSTANCE_OPEN_WRITABLE;
    g_pinstance_test_paths.clear();
    g_pinstance_test_queries.clear();
  }
  // The socket, the pretended user id and the environment belong to the whole process, so each is
  // put back even when a test changed none of them. The id -1 means the real one again.
  void TearDown() override {
    pinstance_stop_listening();
    pinstance_set_own_uid_for_test(-1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // An instance's socket carries its process id as the name; the tests below bind files named this
  // way to stand for other instances.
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
  // The folder is checked on each call, not just when it is made: the mode 0755 set above is back
  // at 0700 afterwards.
  EXPECT_EQ(pinstance_folder(), folder);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link in its place is refused: nothing listens or is asked there.
  const std::string other = runtime_ + "/elsewhere";
  stdfs::create_directories(other + "/target");
  // The link points to a proper folder of the same user, so it is refused for being a link and not
  // for what it leads to.
  stdfs::create_directory_symlink(other + "/target", other + "/korvana");
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  // The empty string stands for no usable folder; listening then fails and the list of peers is
  // empty.
  EXPECT_EQ(pinstance_folder(), "");
  EXPECT_EQ(pinstance_listen(pinstance_test_answer, pinstance_test_query), 0);
  EXPECT_TRUE(pinstance_peers().empty());

  // Without a runtime folder (or with one that is not a full path), a
  // folder of the user's own under /tmp.
  const std::string fallback = "/tmp/korvana-" + std::to_string(geteuid());
  // An empty value and a relative path count the same as the variable not being set, which is
  // tried after the loop.
  for (const char* runtime : {"", "relative/run"}) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    EXPECT_EQ(pinstance_folder(), fallback) << runtime;
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(pinstance_folder(), fallback);
  // lstat looks at the entry itself, so a link in the folder's place would not pass as a folder.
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
  // Asker and answerer are the same thread here, so the wait for the reply has to serve the
  // process's own socket, or it would wait in vain.
  ASSERT_TRUE(pinstance_query(getpid(), 7, block.data(), static_cast<uint32_t>(block.size()), &answer));
  EXPECT_EQ(answer, 300);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data()) + 8, "seen");
  // The answer wrote only bytes 8 to 12. The first and last byte show that the rest of the block
  // made the way there and back unchanged.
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
  // A value no answer gives here: it must still stand after a failed query, so the answer is
  // written only on success. The count below shows that the procedure was not reached.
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
    // Here -1 stands for a connection that ends without a reply.
    int32_t answer;
    size_t asked;  // questions that reached the answer
  };
  const std::string path = "C:\\PIECES\\A.KV3";
  // A question with a bad path gets 2, while a bad magic, an unknown kind or a bad query gets 0.
  // In the cases over the limit only the stated size is too large and the payload is short, so the
  // header alone has to be enough for the refusal.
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
    // Ends the request, so that one cut short is seen as finished and not as still on its way.
    shutdown(fd, SHUT_WR);
    // Reading the queue answers it.
    PMessage message{};
    // The result does not matter: looking at the queue serves the waiting requests on the way.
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
  // The loop's last case, the header cut short, asked nothing, so the single path counted below
  // belongs to the next request.
  ASSERT_EQ(g_pinstance_test_paths.size(), 0u);

  // An answer outside the three is "not open".
  g_pinstance_test_answer = 7;
  const int fd = pinstance_test_connect(own_socket());
  const std::string request = pinstance_test_request(kPinstanceTestMagic, 1, 0, static_cast<uint32_t>(path.size()), path);
  // This time the sending side stays open: a complete request is known by its stated size and is
  // answered without waiting for the end.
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
  // The connection really comes from this user. The process takes its own id to be one higher, so
  // the true id of its peer looks like a stranger's.
  int fd = pinstance_test_connect(own_socket());
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Serving reports that a connection was handled even though it was turned away; the empty read
  // shows it was closed without a reply.
  EXPECT_TRUE(pinstance_serve_pending());
  EXPECT_EQ(pinstance_test_read_all(fd), "");
  close(fd);
  EXPECT_TRUE(g_pinstance_test_paths.empty());

  // The asker: a listener of another user is told nothing. Its connection
  // ends without a byte sent, and it counts as not having the file open.
  const std::string stranger = pinstance_folder() + "/4000000.sock";
  // The test itself holds this listener, so its real user id differs from the pretended one, just
  // as on the other side.
  const int listener = pinstance_test_bind(stranger, true);
  PinstanceWalk walk;
  const auto start = std::chrono::steady_clock::now();
  pinstance_ask_all(path.c_str(), pinstance_test_visit, pinstance_test_stalled, &walk);
  // The refusal must come from the credentials, not from waiting in vain for an answer, so the
  // walk ends quickly and the stalled procedure is never called.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused at once";
  EXPECT_TRUE(walk.answers.empty());
  EXPECT_TRUE(walk.stalls.empty());
  // The connection stays in the queue after the asker has closed it, so it can be taken now to see
  // that not one byte was sent.
  fd = accept(listener, nullptr, nullptr);
  ASSERT_GE(fd, 0) << "the asker connected";
  EXPECT_EQ(pinstance_test_read_all(fd), "");
  close(fd);

  // The same user is answered.
  pinstance_set_own_uid_for_test(-1);
  // The same request with the real id is answered, so the id was the only reason for the refusal
  // above.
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

TEST_F(PinstanceTest, ALiveInstanceThatDoesNotAnswerHoldsTheWalkAnEndedOneIsPassedOver) {
  const std::string folder = pinstance_folder();
  // A process that has ended, and one that lives through the test.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child still has its process id; only after this does the id
  // stand for no process.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const pid_t live = fork();
  // The child only has to exist. It leaves with _exit so that it never runs the parent's remaining
  // tests or exit handlers.
  if (live == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(live, 0);

  // The sockets are held by this test whatever the case; only the file's name links them to the
  // live or the ended process. None of them is accepted from unless answer_at says so.
  enum Socket { kListening, kFullQueue, kRefusing };
  struct Case {
    const char* what;
    pid_t pid;
    Socket socket;
    // The file is then older than the process with its id, so it must be from an earlier process
    // that had the same number.
    bool made_before_its_process;
    size_t answer_at;
    std::vector<int32_t> answers;
    size_t stalls;
  };
  // A live process is asked until the third stall answers for it, or until its reply comes: with
  // answer_at 2 that is after two stalls, with the reply's own answer. The last three cases
  // neither stall nor answer.
  const Case cases[] = {
      {"a live listener that never answers", live, kListening, false, 0, {PINSTANCE_OPEN_WRITABLE}, 3},
      {"a live listener that answers late", live, kListening, false, 2, {PINSTANCE_OPEN_READ_ONLY}, 2},
      {"a live listener whose queue is full", live, kFullQueue, false, 0, {PINSTANCE_OPEN_WRITABLE}, 3},
      {"a live process's socket that refuses", live, kRefusing, false, 0, {PINSTANCE_OPEN_WRITABLE}, 3},
      {"a file left long before its process started", live, kRefusing, true, 0, {}, 0},
      {"the socket of an ended process", ended, kRefusing, false, 0, {}, 0},
      {"a listener named after an ended process", ended, kListening, false, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "/" + std::to_string(c.pid) + ".sock";
    // A backlog of 0 leaves the least room, so a few connections fill the queue.
    const int listener = pinstance_test_bind(path, c.socket != kRefusing, c.socket == kFullQueue ? 0 : 4);
    std::vector<int> queued;
    // Connections that nobody accepts pile up until the next is turned away. Without SOCK_NONBLOCK
    // that connect would wait instead of failing with EAGAIN. The bound of 64 ends the loop if the
    // queue never fills.
    while (c.socket == kFullQueue && queued.size() < 64) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const sockaddr_un address = pinstance_test_address(path);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        close(fd);
        break;
      }
      queued.push_back(fd);
    }
    if (c.made_before_its_process) {
      // Only the file's times are moved back, to before the live process started; its name and
      // refusing socket are the same as in the case before.
      const timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    PinstanceWalk walk;
    walk.answer_at = c.answer_at;
    walk.listener = listener;
    pinstance_ask_all("C:\\A.KV3", pinstance_test_visit, pinstance_test_stalled, &walk);
    EXPECT_EQ(walk.answers, c.answers);
    // Each call has to name the process from the file's name, so the expected list is that id
    // repeated once per stall.
    EXPECT_EQ(walk.stalls, std::vector<int32_t>(c.stalls, c.pid)) << "held while it lives";
    // A live instance keeps its file even when it refuses connections; the file goes in the cases
    // where the walk passed it over.
    EXPECT_EQ(stdfs::exists(path), c.stalls > 0 || !c.answers.empty()) << "only a file left over is removed";
    for (int fd : queued) close(fd);
    close(listener);
    unlink(path.c_str());
  }
  // The child would wait in pause for ever, so it is ended and then waited for, which leaves no
  // process behind.
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

}  // namespace
