// Every test gets its own fresh Windows folder, and every test process its
// own instance folder, so that no test sees another's settings, logs,
// records or instances, and none touches the developer's own.
// A question that waits for a person (an alert, a dialog, a message box)
// with no scripted answer fails the test that asked it instead of hanging,
// and scripted answers and questions counted by one test never reach the
// next. The hook tables are filled as the program fills them at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/pmodal.h"
#include "platform/pproc.h"
#include "shell/hookfill.h"

namespace {

void fail_unexpected_question(const PModalQuestion& question, const char* reason) {
  std::string what = question.kind == PModalKind::kDialog
                         ? "dialog " + std::to_string(question.template_id)
                         : "message box \"" + question.caption + "\"";
  std::string text = question.text;
  for (const PModalControl& control : question.controls) {
    if (control.visible && !control.text.empty()) text += (text.empty() ? "" : " | ") + control.text;
  }
  ADD_FAILURE() << "Unexpected question (" << reason << "): " << what << ": " << text;
}

class ModalScriptReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    pmodal_script_clear();
    pmodal_forget_last_question();
    pmodal_reset_question_count();
  }
};

// Each test gets a Windows folder of its own (with the data folder in
// it) under the process's folder. Folders stay until the process ends: a
// module may still hold a path into an earlier one.
class FreshHome : public testing::EmptyTestEventListener {
 public:
  explicit FreshHome(std::string root) : root_(std::move(root)) {}

 private:
  void OnTestStart(const testing::TestInfo&) override {
    const std::string home = root_ + "/test" + std::to_string(++tests_);
    if (mkdir(home.c_str(), 0700) != 0) ADD_FAILURE() << "cannot make the test's folder " << home;
    setenv("KORVANA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  }
  std::string root_;
  int tests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "korvana-test-XXXXXX").string();
  char* home = mkdtemp(pattern.data());
  if (!home) return 2;
  setenv("KORVANA_HOME", home, 1);
  // Instances meet in a folder of the process's own: a test's main window
  // answers only the programs the test itself starts.
  const std::string runtime = std::string(home) + "/run";
  if (mkdir(runtime.c_str(), 0700) != 0) return 2;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The program's data folder (the shared plug-in folder) lies here too.
  setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  pmodal_set_unexpected_hook(fail_unexpected_question);
  // No test starts another program by accident (the help viewer): a test
  // that starts one puts its own hook in place.
  pproc_set_start_hook([](const std::vector<std::string>&) { return false; });
  hookfill_all();
  testing::UnitTest::GetInstance()->listeners().Append(new ModalScriptReset);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHome(home));
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}
