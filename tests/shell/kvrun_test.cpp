// The runtime program run as a learner runs it: a piece, its packaged file
// and an executable package run headless to the end and show what kvplay
// shows; the learner's records land in the learner's data folder and the
// delivered files stay as they were; damaged and missing files are told.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/fspglue.h"
#include "engine/task.h"
#include "piece/flwopt.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "piece/pkgexe.h"
#include "platform/pdigest.h"
#include "platform/ppath.h"
#include "shell/close.h"
#include "shell/headless.h"
#include "tests/core/ndtest_util.h"

namespace {

namespace stdfs = std::filesystem;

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
    headless_close(&run_);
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
  // The demo piece, and its packaged file beside it.
  void make_demo(std::string* piece, std::string* packaged) {
    *piece = path("demo.kv3").string();
    *packaged = path("demo.kpr").string();
    ASSERT_TRUE(piecedemo_build(piece->c_str())) << piecebld_last_error();
    ASSERT_EQ(headless_open(&run_, *piece), 0);
    SpecRoot* target = nullptr;
    ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(*packaged).c_str(), &target), 0);
    EXPECT_EQ(close_write_fresh(1, FLWOPT_PACKAGE, target, "Packaging", nullptr), 0);
    fspglue_free_spec(target);
    headless_close(&run_);
  }
  static std::string data_folder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/korvana"; }
  HeadlessRun run_;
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

}  // namespace
