// The runtime program run as a learner runs it: a piece, its packaged file
// and an executable package run headless to the end and show what kvplay
// shows; the learner's records land in the learner's data folder and the
// delivered files stay as they were; damaged and missing files are told.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/noderec.h"
#include "engine/task.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "piece/pkgexe.h"
#include "platform/pinstance.h"
#include "shell/fs2.h"
#include "tests/core/ndtest_util.h"
#include "tests/shell/kvrun_util.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int32_t kKvrunBuildWorld = 2;

struct KvrunResult {
  int status = -1;
  std::string err;
};

class KvrunTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    task_init();
  }
  void TearDown() override {
    task_free();
    WorldTest::TearDown();
  }
  static std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Runs the program with the arguments (each quoted), from the folder.
  KvrunResult run(const std::string& program, const std::string& args) {
    const std::string err = path("stderr.txt").string();
    const std::string command = "cd '" + path("").string() + "' && '" + program + "' " + args + " 2> '" + err + "'";
    KvrunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = bytes_of(err);
    return result;
  }
  // Runs the command line as run does, while this process, a copy of the
  // program that listens, answers the other copies' questions (as its
  // message loop does); the run's real time in *ms.
  KvrunResult run_answering(const std::string& program, const std::string& args, int64_t* ms) {
    const std::string err = path("stderr.txt").string();
    const std::string command = "cd '" + path("").string() + "' && '" + program + "' " + args + " 2> '" + err + "'";
    const auto start = std::chrono::steady_clock::now();
    KvrunResult result;
    result.status = kvruntest::run_answering(command);
    *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    result.err = bytes_of(err);
    return result;
  }
  // The demo piece, and its packaged file beside it.
  void make_demo(std::string* piece, std::string* packaged) {
    *piece = path("demo.kv3").string();
    *packaged = path("demo.kpr").string();
    ASSERT_TRUE(piecedemo_build(piece->c_str())) << piecebld_last_error();
    ASSERT_NO_FATAL_FAILURE(kvruntest::package(*piece, *packaged));
  }
  // A piece of icons in a row, Calc icons (an expression) and Displays (a
  // title), written packaged as name.kpr; the piece itself removed.
  struct Icon {
    int32_t type;
    const char* text;
  };
  void make_packaged(const std::string& name, const std::vector<Icon>& icons) {
    const std::string piece = path(name + ".kv3").string();
    ASSERT_TRUE(piecebld_create(kKvrunBuildWorld, piece.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(kKvrunBuildWorld);
    for (const Icon& icon : icons) {
      const NodeId node = piecebld_add(root, icon.type, icon.text);
      ASSERT_NE(node, 0u) << icon.text;
      if (icon.type == NODE_CALC) {
        ASSERT_TRUE(piecebld_set_calc(node, icon.text)) << icon.text;
      }
    }
    ASSERT_TRUE(piecebld_save(kKvrunBuildWorld));
    ASSERT_TRUE(piecebld_close(kKvrunBuildWorld));
    ASSERT_NO_FATAL_FAILURE(kvruntest::package(piece, path(name + ".kpr").string()));
    stdfs::remove(piece);
  }
  static std::string data_folder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/korvana"; }
};

TEST_F(KvrunTest, PiecePackageAndExecutableRunToTheEndAsKvplayShows) {
  std::string piece;
  std::string packaged;
  ASSERT_NO_FATAL_FAILURE(make_demo(&piece, &packaged));
  const std::string executable = path("demo").string();
  ASSERT_EQ(pkgexe_write(executable.c_str(), KORVANA_KVRUN, packaged.c_str()), 0);
  const std::string before_packaged = bytes_of(packaged);
  const std::string before_executable = bytes_of(executable);

  const KvrunResult played = run(KORVANA_KVPLAY, "demo.kv3 --steps 1000 --png kvplay.png > /dev/null");
  ASSERT_EQ(played.status, 0) << played.err;
  const std::string expected = bytes_of(path("kvplay.png").string());
  ASSERT_FALSE(expected.empty());
  struct Case {
    const char* name;
    std::string program;
    std::string file;
    const char* records;
  };
  const Case cases[] = {
      {"piece", KORVANA_KVRUN, "demo.kv3", "demo.rec"},
      {"packaged", KORVANA_KVRUN, "demo.kpr", "demo.rec"},
      {"executable", executable, "", "demo.rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(data_folder());
    const KvrunResult result = run(c.program, c.file + " --headless --png out.png");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(bytes_of(path("out.png").string()), expected);
    EXPECT_TRUE(stdfs::is_regular_file(data_folder() + "/" + c.records));
    // A second run resumes from the records, and changes the delivered files no more than the first.
    ASSERT_EQ(run(c.program, c.file + " --headless").status, 0);
  }
  EXPECT_EQ(bytes_of(packaged), before_packaged);
  EXPECT_EQ(bytes_of(executable), before_executable);
  // No private copy is left behind in the folder of the run.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(path(""))) ++files;
  EXPECT_EQ(files, 6);  // demo.kv3, demo.kpr, demo, kvplay.png, out.png, stderr.txt
}

TEST_F(KvrunTest, DamagedAndMissingFilesAreToldWithAnErrorStatus) {
  std::string piece;
  std::string packaged;
  ASSERT_NO_FATAL_FAILURE(make_demo(&piece, &packaged));
  const std::string whole = bytes_of(packaged);
  std::ofstream(path("cut.kpr").string(), std::ios::binary) << whole.substr(0, whole.size() / 3);
  std::ofstream(path("noise.kpr").string(), std::ios::binary) << std::string(4000, '\x5A');
  std::ofstream(path("empty.kpr").string(), std::ios::binary);
  // A runtime program holding no package, and one whose trailer lies.
  const std::string bare = path("bare").string();
  stdfs::copy_file(KORVANA_KVRUN, bare);
  const std::string lying = path("lying").string();
  stdfs::copy_file(KORVANA_KVRUN, lying);
  {
    std::ofstream out(lying, std::ios::binary | std::ios::app);
    std::string trailer(16, '\0');
    trailer[0] = 1;  // offset 1, length 0: does not reach the trailer
    out << trailer << "KVRUNPK1";
  }
  stdfs::permissions(bare, stdfs::perms::owner_exec, stdfs::perm_options::add);
  stdfs::permissions(lying, stdfs::perms::owner_exec, stdfs::perm_options::add);
  struct Case {
    const char* name;
    std::string program;
    std::string file;
  };
  const Case cases[] = {
      {"missing", KORVANA_KVRUN, "none.kpr"},
      {"cut short", KORVANA_KVRUN, "cut.kpr"},
      {"noise", KORVANA_KVRUN, "noise.kpr"},
      {"empty", KORVANA_KVRUN, "empty.kpr"},
      {"no package inside", bare, ""},
      {"lying trailer", lying, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvrunResult result = run(c.program, c.file + " --headless");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("cannot be opened because the following error has occurred"), std::string::npos)
        << result.err;
  }
  // The good file after them still runs.
  EXPECT_EQ(run(KORVANA_KVRUN, "demo.kpr --headless").status, 0);
}

// The first piece jumps to the second, which shows its display and quits
// back; the first shows its own display and jumps on to a third, which
// quits inside the chain: the resume file names where the learner was.
TEST_F(KvrunTest, JumpsToASecondPackagedPieceAndBack) {
  ASSERT_NO_FATAL_FAILURE(make_packaged("first", {{NODE_CALC, "JumpFileReturn(\"second\")"},
                                                  {NODE_DISPLAY, "back in first"},
                                                  {NODE_CALC, "JumpFileReturn(\"third\")"}}));
  ASSERT_NO_FATAL_FAILURE(make_packaged("second", {{NODE_DISPLAY, "in second"}, {NODE_CALC, "Quit(0)"}}));
  ASSERT_NO_FATAL_FAILURE(make_packaged("third", {{NODE_CALC, "Quit(1)"}}));
  for (const char* name : {"first", "second", "third"}) {
    const std::string packaged = path(std::string(name) + ".kpr").string();
    ASSERT_EQ(pkgexe_write(path(name).c_str(), KORVANA_KVRUN, packaged.c_str()), 0);
  }
  // Icons count from 7 in each piece: the second's display is 7, the
  // first's is 8.
  const std::string second_shown = "display icon 00010007";
  const std::string first_shown = "display icon 00010008";
  struct Case {
    const char* name;
    std::string program;
    std::string file;
    std::vector<std::string> moved;  // the other course files moved away
  };
  const Case cases[] = {
      {"packaged", KORVANA_KVRUN, "first.kpr", {"second", "third"}},
      {"executable", path("first").string(), "", {"second.kpr", "third.kpr"}},
  };
  stdfs::create_directory(path("away"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.moved) stdfs::rename(path(name), path("away") / name);
    std::vector<std::string> sums;
    for (const char* name : {"first.kpr", "second.kpr", "first", "second"}) sums.push_back(bytes_of(path(name).string()));
    stdfs::remove_all(data_folder());
    const KvrunResult result = run(c.program, c.file + " --headless --trace trace.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string trace = bytes_of(path("trace.txt").string());
    const size_t second = trace.find(second_shown);
    ASSERT_NE(second, std::string::npos) << trace;
    EXPECT_NE(trace.find(first_shown, second), std::string::npos) << "back in the first after the second";
    EXPECT_TRUE(stdfs::is_regular_file(data_folder() + "/RESUME.KP0")) << "quit inside the chain";
    EXPECT_TRUE(stdfs::is_regular_file(data_folder() + "/first.rec"));
    int sum = 0;
    for (const char* name : {"first.kpr", "second.kpr", "first", "second"}) {
      EXPECT_EQ(bytes_of(path(name).string()), sums[static_cast<size_t>(sum++)]) << name << " unchanged";
    }
    for (const std::string& name : c.moved) stdfs::rename(path("away") / name, path(name));
  }
}


int32_t kvrun_test_not_open(const char*) { return PINSTANCE_NOT_OPEN; }
int32_t kvrun_test_no_query(uint32_t, MemHandle) { return 0; }

// A copy of the program that listens but does not answer (this process,
// busy waiting for the run) holds the learner's headless run only as long
// as the question about it: nobody answers that question, so its first
// button ends the wait and the run is told that its records could not be
// opened. A copy that answers lets the run go to its end at once.
TEST_F(KvrunTest, ACopyThatDoesNotAnswerHoldsAHeadlessRunOnlyUntilTheQuestion) {
  std::string piece;
  std::string packaged;
  ASSERT_NO_FATAL_FAILURE(make_demo(&piece, &packaged));
  ASSERT_EQ(pinstance_listen(kvrun_test_not_open, kvrun_test_no_query), 1);
  const auto start = std::chrono::steady_clock::now();
  const KvrunResult silent = run("timeout", std::string("60 '") + KORVANA_KVRUN + "' demo.kpr --headless");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_NE(silent.status, 124) << "the run waited on the silent copy for ever";
  EXPECT_EQ(silent.status, 1) << silent.err;
  EXPECT_NE(silent.err.find("demo"), std::string::npos) << silent.err;
  EXPECT_GE(waited, std::chrono::milliseconds(FS2_ASK_AUTHOR_MS));

  int64_t ms = 0;
  const KvrunResult answered = run_answering(KORVANA_KVRUN, "demo.kpr --headless --png out.png", &ms);
  EXPECT_EQ(answered.status, 0) << answered.err;
  EXPECT_LT(ms, 10000);
  EXPECT_TRUE(stdfs::is_regular_file(data_folder() + "/demo.rec"));
  pinstance_stop_listening();
}

}  // namespace
