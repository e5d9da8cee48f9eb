// Another korvana process, started on a piece of the test's own and stopped
// by its process id: what it has open cannot be opened for writing here,
// what it has open read-only opens here read-only only, a peer of another
// user is not heard, and the query message reaches it over its socket.
// Stopped (SIGSTOP), it holds the question until the author chooses or it
// goes on; ended, its socket is passed over and removed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "core/plaindlg.h"
#include "opentest_util.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/hooks.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pinstance.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "script/eval.h"
#include "shell/close.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/qap.h"
#include "shell/quit.h"
#include "shell/winmain.h"
#include "tests/shell/shelltest_util.h"

extern char** environ;

#ifdef KORVANA_PROGRAM
namespace {

namespace stdfs = std::filesystem;

// The dialogs' hook in place of the program's own while a test watches the
// alerts: the program to go on (SIGCONT) when the next dialog starts (0
// none), and the text of each alert as it is answered.
pid_t g_instance_continue_at_dialog = 0;
std::vector<std::string> g_instance_alerts;
int32_t (*g_instance_saved_dialog_hook)(WindowId, uint32_t, uint32_t, int32_t) = nullptr;
int32_t instance_watch_dialog(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_INITDIALOG && g_instance_continue_at_dialog > 0) {
    kill(g_instance_continue_at_dialog, SIGCONT);
    g_instance_continue_at_dialog = 0;
  }
  if (message == MSG_COMMAND) g_instance_alerts.push_back(pwin_get_text(pwin_get_item(window, MESSAGE_TEXT_CONTROL)));
  return g_instance_saved_dialog_hook(window, message, wparam, lparam);
}

std::string instance_read(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("instance");
    // The main window: this instance answers and asks as the program does.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    ASSERT_TRUE(pinstance_is_listening());
  }
  void TearDown() override {
    pclock_unfreeze();
    stop();
    pinstance_set_own_uid_for_test(-1);
    pinstance_set_stall_wait_for_test(0);
    pmodal_script_clear();
    shelltest::stop_program();
    for (const auto& entry : stdfs::recursive_directory_iterator(dir_)) {
      stdfs::permissions(entry.path(), stdfs::perms::owner_all, stdfs::perm_options::add);
    }
    stdfs::remove_all(dir_);
  }

  // A saved piece with one icon, a text variable and a number variable.
  std::string make_piece(const std::string& name) {
    const std::string host = (dir_ / name).string();
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), 2, "One"), 0u);
    ScriptValue text{};
    eval_make_string(&text, "say \"hi\" \\o/");
    EXPECT_NE(piecebld_define_variable(2, "Greeting", &text), 0);
    eval_free_value(&text);
    ScriptValue number{};
    eval_make_integer(12, &number);
    EXPECT_NE(piecebld_define_variable(2, "Count", &number), 0);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    return host;
  }
  static SpecRoot* spec_of(const std::string& host) { return opentest::spec_of(host); }
  static ErrorCode open(const std::string& host) { return opentest::open_piece(host); }
  static int32_t in_use(const std::string& host, int32_t count_read_only) {
    SpecRoot* spec = spec_of(host);
    const int32_t answer = fs_file_in_use(spec, count_read_only);
    fspglue_free_spec(spec);
    return answer;
  }

  // Starts `korvana --headless --stay` on the piece and waits until it has
  // the piece open (for writing, or read-only).
  void start(const std::string& piece, bool read_only) {
    const std::string program = KORVANA_PROGRAM;
    std::vector<std::string> arguments = {program, "--headless", "--stay", piece};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      const bool open_elsewhere = in_use(piece, 1) == FS_IN_USE;
      if (open_elsewhere && (!read_only || in_use(piece, 0) == 0)) return;
      // Its questions to this instance are answered meanwhile.
      pinstance_wait(50);
    }
    FAIL() << "the other program never had the piece open";
  }
  // Stops the other program by its process id; its exit code.
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a stopped program ends too
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      pinstance_wait(20);
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The query over the socket with a block of the size naming the variable;
  // the answer text at offset 8 when answered.
  int32_t query(uint32_t code, const char* name, std::string* text, uint32_t size = 300) {
    std::vector<char> block(size, '#');
    if (size > QAP_NAME_OFFSET) std::snprintf(block.data() + QAP_NAME_OFFSET, size - QAP_NAME_OFFSET, "%s", name);
    int32_t answer = -1;
    EXPECT_TRUE(pinstance_query(pid_, code, block.data(), size, &answer));
    if (text && size >= QAP_NAME_OFFSET) {
      const char* field = block.data() + QAP_ANSWER_OFFSET;
      text->assign(field, strnlen(field, QAP_ANSWER_SIZE));
    }
    if (size > QAP_NAME_OFFSET) {
      EXPECT_STREQ(block.data() + QAP_NAME_OFFSET, name) << "the name is left alone";
    }
    return answer;
  }

  // Opens the piece, which is refused: the alert's only button answers it.
  static void expect_open_refused(const std::string& host, const std::string& name) {
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
    pmodal_forget_last_question();
    expect_refused(open(host), name);
  }
  static void expect_refused(ErrorCode error, const std::string& name) {
    EXPECT_EQ(error, FS_IN_USE);
    EXPECT_EQ(alerttest::last_alert_text(), "The file \"" + name +
                                                "\" cannot be opened because the following error has occurred: " +
                                                std::string(oserr_get_text(FS_IN_USE)) + ".");
  }

  // Connections to the other program's socket until its queue is full.
  std::vector<int> fill_queue() const {
    const std::string socket_path = pinstance_folder() + "/" + std::to_string(pid_) + ".sock";
    std::vector<int> queued;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    while (queued.size() < 256) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN) << "a full queue";
        close(fd);
        break;
      }
      queued.push_back(fd);
    }
    return queued;
  }
  // The start of the question about a program that does not answer.
  static std::string not_answering(const std::string& name) {
    return "Another copy of Korvana is not answering. It may have the file \"" + name + "\" open.  ";
  }

  stdfs::path dir_;
  pid_t pid_ = 0;
};

TEST_F(InstanceTest, AFileOpenInAnotherProgramCannotBeOpenedHere) {
  const std::string piece = make_piece("shared.kv3");
  start(piece, false);
  ASSERT_GT(pid_, 0);
  EXPECT_EQ(pinstance_peers(), std::vector<int32_t>{pid_});

  // As the current piece and as a library: the sharing error.
  expect_open_refused(piece, "shared.kv3");
  EXPECT_EQ(open_is_piece_open(), 0);
  int32_t world = 0;
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  pmodal_forget_last_question();
  expect_refused(opentest::open_library(piece, &world), "shared.kv3");
  EXPECT_EQ(world, 0);

  // A program of another user is not heard: it does not count.
  pinstance_set_own_uid_for_test(int64_t{geteuid()} + 1);
  EXPECT_EQ(in_use(piece, 1), 0);
  pinstance_set_own_uid_for_test(-1);
  EXPECT_EQ(in_use(piece, 1), FS_IN_USE);

  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(pinstance_peers().empty()) << "its socket went with it";
  EXPECT_EQ(open(piece), 0) << "free again once the other program has ended";
  EXPECT_EQ(rmhnd_is_readonly(1), 0);
}

TEST_F(InstanceTest, AFileOpenReadOnlyElsewhereOpensHereReadOnlyOnly) {
  const std::string piece = make_piece("locked.kv3");
  // A read-only file is opened read-only there (its warning's default
  // answer, OK); writable again, it is still open there read-only.
  stdfs::permissions(piece, stdfs::perms::owner_read);
  start(piece, true);
  stdfs::permissions(piece, stdfs::perms::owner_read | stdfs::perms::owner_write);

  expect_open_refused(piece, "locked.kv3");

  stdfs::permissions(piece, stdfs::perms::owner_read);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  ASSERT_EQ(open(piece), 0);
  EXPECT_EQ(rmhnd_is_readonly(1), 1);
  close_piece_now();
  EXPECT_EQ(stop(), 0);
}

TEST_F(InstanceTest, TheQueryMessageReachesTheOtherProgram) {
  const std::string piece = make_piece("asked.kv3");
  start(piece, false);
  std::string text;
  // No engine objects while authoring: the tail's size and 0.
  int32_t answer = -1;
  ASSERT_TRUE(pinstance_query(pid_, QAP_OBJECT_COUNT, nullptr, 0, &answer));
  EXPECT_EQ(answer, 0x00AA0000);
  EXPECT_EQ(query(QAP_INITIAL_VALUE, "Greeting", &text), 1);
  EXPECT_EQ(text, "\"say \\\"hi\\\" \\\\o/\"");
  EXPECT_EQ(query(QAP_CURRENT_VALUE, "count", &text), 1);
  EXPECT_EQ(text, "12");
  text.clear();
  EXPECT_EQ(query(QAP_INITIAL_VALUE, "Nobody", &text), 0);
  EXPECT_EQ(text, std::string(QAP_ANSWER_SIZE, '#')) << "the block comes back as it went";
  EXPECT_EQ(query(QAP_INITIAL_VALUE, "Greeting", nullptr, QAP_NAME_OFFSET), 0) << "no room for a name";
  ASSERT_TRUE(pinstance_query(pid_, QAP_OBJECT_SNAPSHOT, nullptr, 0, &answer));
  EXPECT_EQ(answer, 0) << "a null block";
  EXPECT_EQ(stop(), 0);
}

TEST_F(InstanceTest, AStoppedProgramHoldsItsFileUntilTheAuthorChoosesOrItGoesOn) {
  const std::string piece = make_piece("held.kv3");
  const std::string mine = make_piece("mine.kv3");
  start(piece, false);
  ASSERT_GT(pid_, 0);
  ASSERT_EQ(open(mine), 0) << "opened while the other program answers";
  const std::string before = instance_read(piece);
  ASSERT_EQ(kill(pid_, SIGSTOP), 0);
  // Its ten seconds of silence pass in slices of a few real milliseconds.
  pinstance_set_stall_wait_for_test(2);
  const PlainDialogService saved_dialogs = plaindlg_service();
  g_instance_saved_dialog_hook = saved_dialogs.dialog_hook;
  PlainDialogService watching = saved_dialogs;
  watching.dialog_hook = instance_watch_dialog;
  plaindlg_install(watching);

  const std::string held_for_writing = not_answering("held.kv3") + "Wait for it to answer, or cancel?";
  const std::string held_for_opening = not_answering("held.kv3") + "Wait for it to answer, or open the file read-only?";
  // Opened read-only, the piece's records file is asked about too: it
  // cannot be read-only, and cancelled it is not used.
  const std::string records_held = not_answering("held.rec") + "Wait for it to answer, or cancel?";
  const std::string refused = "The file \"held.kv3\" cannot be opened because the following error has occurred: " +
                              std::string(oserr_get_text(FS_IN_USE)) + ".";
  enum Action { kWriteOver, kOpen };
  struct Case {
    const char* what;
    Action action;
    bool full_queue;
    bool goes_on;  // the program goes on when the first alert shows
    std::vector<const char*> answers;
    std::vector<std::string> alerts;
    ErrorCode result;
  };
  const Case cases[] = {
      {"writing over it, cancelled", kWriteOver, false, false, {"Cancel"}, {held_for_writing}, FS_IN_USE},
      {"opening it read-only", kOpen, false, false, {"Open Read-Only", "Cancel"}, {held_for_opening, records_held}, 0},
      {"opening it read-only, its queue full", kOpen, true, false, {"Open Read-Only", "Cancel"},
       {held_for_opening, records_held}, 0},
      {"waiting until it goes on and answers", kOpen, false, true, {"Wait", "Cancel"}, {held_for_opening, refused},
       FS_IN_USE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> queued;
    if (c.full_queue) queued = fill_queue();
    for (const char* answer : c.answers) pmodal_script_label(MESSAGE_ALERT_DIALOG, answer);
    g_instance_alerts.clear();
    g_instance_continue_at_dialog = c.goes_on ? pid_ : 0;
    if (c.action == kWriteOver) {
      SpecRoot* target = spec_of(piece);
      EXPECT_EQ(close_write_world_file(1, target, 0, 0), c.result);
      fspglue_free_spec(target);
    } else {
      EXPECT_EQ(open(piece), c.result);
      EXPECT_EQ(open_is_piece_open(), c.result == 0 ? 1 : 0);
      if (c.result == 0) {
        EXPECT_EQ(rmhnd_is_readonly(1), 1) << "never opened for writing";
      }
    }
    close_piece_now();
    EXPECT_EQ(g_instance_alerts, c.alerts);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_TRUE(instance_read(piece) == before) << "the file is as the other program left it";
    for (int fd : queued) close(fd);
  }
  plaindlg_install(saved_dialogs);
  EXPECT_EQ(g_instance_continue_at_dialog, 0);

  // Asked again, it answers at once; ended, its file opens for writing.
  const size_t questions = pmodal_question_count();
  EXPECT_EQ(in_use(piece, 1), FS_IN_USE);
  EXPECT_EQ(pmodal_question_count(), questions);
  EXPECT_EQ(stop(), 0);
  ASSERT_EQ(open(piece), 0);
  EXPECT_EQ(rmhnd_is_readonly(1), 0);
}

TEST_F(InstanceTest, AnEndedProgramsSocketIsPassedOverAndRemoved) {
  const std::string piece = make_piece("left.kv3");
  start(piece, false);
  ASSERT_GT(pid_, 0);
  const std::string socket_path = pinstance_folder() + "/" + std::to_string(pid_) + ".sock";
  // Killed, it leaves its socket behind.
  ASSERT_EQ(kill(pid_, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid_, nullptr, 0), pid_);
  pid_ = 0;
  ASSERT_TRUE(stdfs::exists(socket_path));
  const size_t questions = pmodal_question_count();
  ASSERT_EQ(open(piece), 0);
  EXPECT_EQ(rmhnd_is_readonly(1), 0);
  EXPECT_EQ(pmodal_question_count(), questions) << "nothing asked";
  EXPECT_FALSE(stdfs::exists(socket_path));
  EXPECT_TRUE(pinstance_peers().empty());
}

}  // namespace
#endif
