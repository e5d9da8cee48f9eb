// The records folder by its settings: the piece's own section first, then
// section "Directory", else "KV3_DATA\" in the Windows folder; and the file
// names of specs.
#include "engine/exfsp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fspglue.h"
#include "core/ini.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"
#include "shell/open.h"

namespace fs = std::filesystem;

namespace {

class ExfspTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts and ends without the settings file, so no entry from an earlier test can
    // decide the folder.
    settings_ = fs::path(pfolders_windows_dir()) / "KV35.INI";
    fs::remove_all(settings_);
    fspglue_init_manager();
    ASSERT_EQ(ini_open(), 1);
  }
  void TearDown() override {
    ini_close();
    fs::remove_all(settings_);
    // The spec is freed before the record is cleared, because clearing it would lose the only
    // pointer to the spec.
    if (open_current_piece()->spec) fspglue_free_spec(open_current_piece()->spec);
    *open_current_piece() = PieceRecord{};
  }
  static std::string records() {
    char buffer[512] = "";
    EXPECT_EQ(exfsp_records_location(buffer, sizeof buffer), 0);
    return buffer;
  }
  fs::path settings_;
};

TEST_F(ExfspTest, TheRecordsFolderComesFromTheSettingsInOrder) {
  EXPECT_EQ(records(), ppath_from_host(pfolders_windows_dir()) + "\\KV3_DATA\\");

  SpecRoot* piece = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\courses\\lesson.kv3", &piece), 0);
  open_current_piece()->spec = piece;
  ASSERT_NE(ini_put_string("Directory", "RecordsLocation", "C:\\shared"), 0);
  // The setting has no final backslash and the answer gains one. "C:\own\" below already ends in
  // one and gets no second.
  EXPECT_EQ(records(), "C:\\shared\\");
  // The section "lesson" is the piece's file name without its extension. It wins although the
  // "Directory" entry is still there.
  ASSERT_NE(ini_put_string("lesson", "RecordsLocation", "C:\\own\\"), 0);
  EXPECT_EQ(records(), "C:\\own\\");

  // "C:\own\" needs 8 bytes with its terminator and only 6 are given. The filler shows that the
  // buffer is emptied, not left as it was or partly filled.
  char small[6] = "xxxxx";
  EXPECT_EQ(exfsp_records_location(small, sizeof small), 2);  // does not fit
  EXPECT_STREQ(small, "");

  char name[64] = "";
  EXPECT_EQ(exfsp_spec_name_text(piece, name, sizeof name), 0);
  EXPECT_STREQ(name, "lesson.kv3");
}

}  // namespace
