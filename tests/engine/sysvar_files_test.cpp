// The file system variables of a running piece, read as the engine reads
// them at chosen moments: the piece file's title, name, folder and size,
// the free bytes of its disk, the records folder and the search path from
// the settings, the forms of paths and names the piece assigns, and the
// status of the last file operation of a system function.
#include <filesystem>
#include <string>
#include <vector>

#include "core/ini.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "engine/exanswer.h"
#include "engine/exfsp.h"
#include "engine/exkernel.h"
#include "model/node.h"
#include "platform/ppath.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_table_util.h"

namespace {

using TableRow = sysvartable::Row;

class SysvarFilesTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // A settings file of this test's own: an earlier test may have closed
    // the settings.
    ini_close();
    ASSERT_EQ(ini_open(), 1);
    ASSERT_NE(ini_put_string("Directory", "RecordsLocation", "C:\\shared"), 0);
    ASSERT_NE(ini_put_string("Directory", "SearchPath", "C:\\media"), 0);
  }
  void TearDown() override {
    ini_put_string("Directory", "RecordsLocation", nullptr);
    ini_put_string("Directory", "SearchPath", nullptr);
    EngineHarness::TearDown();
  }
  // A question that waits, then a calculation that reads a missing file
  // and sets the forms and the search path.
  void build(const char* title) {
    ASSERT_NE(piecebld_define_variable(1, "Text"), 0);
    if (title) {
      ASSERT_TRUE(piecebld_set_text(root_, NODE_PROP_TITLE, title));
    }
    const NodeId question = piecebld_add(root_, NODE_INTERACTION, "Question");
    const NodeId key = piecebld_attach(question, NODE_MAP, "x", EXANSWER_KEYPRESS, 0);
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(piecebld_set_option(key, NODE_ATTR_BRANCHING, EXANSWER_EXIT));
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(root_, NODE_CALC, "Files"),
                                  "Text := ReadExtFile(\"no such file.txt\")\r"
                                  "PathType := 1\rFileNameType := 1\rSearchPath := \"D:\\\\one;D:\\\\two\""));
    const NodeId after = piecebld_add(root_, NODE_INTERACTION, "After");
    ASSERT_NE(piecebld_attach(after, NODE_MAP, "y", EXANSWER_KEYPRESS, 0), 0u);
    play();
    start();
  }
  std::string read(const char* name) { return sysvartable::read_text(ndworld_node(1, NODE_ROOT), name); }
  void check(const std::vector<TableRow>& rows, const char* moment) {
    sysvartable::check_moment(ndworld_node(1, NODE_ROOT), rows, moment);
  }
};

TEST_F(SysvarFilesTest, EveryFileVariableAnswersItsValueAtEachMoment) {
  build("Lesson One");
  const std::string folder = ppath_from_host(std::filesystem::path(piece_path()).parent_path().string()) + "\\";
  const std::vector<TableRow> rows = {
      // Waiting at the question.
      {"FileTitle", "waiting", "Lesson One"},
      {"FileName", "waiting", "piece.kvp"},
      {"FileLocation", "waiting", folder},
      {"FileSize", "waiting", std::to_string(std::filesystem::file_size(piece_path()))},
      {"RecordsLocation", "waiting", "C:\\shared\\"},
      {"SearchPath", "waiting", "C:\\media"},
      {"PathType", "waiting", "0"},
      {"FileNameType", "waiting", "0"},
      {"IOStatus", "waiting", "0"},
      {"IOMessage", "waiting", ""},
      {"NetLocation", "waiting", ""},
      {"DirectorySize", "waiting", "0"},
      // After the calculation.
      {"IOStatus", "after the calculation", "2"},
      {"IOMessage", "after the calculation", oserr_get_text(2)},
      {"PathType", "after the calculation", "1"},
      {"FileNameType", "after the calculation", "1"},
      {"SearchPath", "after the calculation", "D:\\one;D:\\two"},
      {"FileName", "after the calculation", "piece.kvp"},
  };
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Question"));
  check(rows, "waiting");
  EXPECT_NE(read("DiskBytes"), "0");
  exfsp_capture_start_folder();
  EXPECT_NE(read("OrigWorkingDirectory"), "");

  headless_key(&run_, MSG_KEYDOWN, 'X');
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "After"));
  check(rows, "after the calculation");
}

TEST_F(SysvarFilesTest, FileTitleIsTheFileNameWithoutATitleOfItsOwn) {
  build(nullptr);
  run_until_idle();
  EXPECT_EQ(read("FileTitle"), "piece.kvp");
}

}  // namespace
