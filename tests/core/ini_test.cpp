// The settings file: defaults without a file, the first write, deleting
// keys and sections, the string-table variants and the standard folders.
#include "core/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/fspglue.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

class IniTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_ = fs::path(pfolders_windows_dir()) / "KV35.INI";
    fs::remove_all(settings_);
  }
  void TearDown() override {
    ini_close();
    fs::remove_all(settings_);
    ppath_reset_drives();
  }
  std::string get(const char* section, const char* key, const char* def = "def") {
    char buffer[64];
    int32_t n = ini_get_string(buffer, sizeof buffer, section, key, def);
    EXPECT_EQ(n, static_cast<int32_t>(std::string(buffer).size()));
    return buffer;
  }
  fs::path settings_;
};

std::string folder_of(ErrorCode (*set)(SpecRoot*)) {
  SpecRoot* spec = fspglue_new_spec();
  char buffer[512] = "";
  EXPECT_EQ(set(spec), 0);
  fspglue_get_folder(spec, buffer, sizeof buffer);
  fspglue_free_spec(spec);
  return buffer;
}

}  // namespace

TEST_F(IniTest, WithoutASettingsFileReadsGiveDefaults) {
  ASSERT_EQ(ini_open(), 1);
  EXPECT_EQ(ini_get_int("Preferences", "CloseFiles", 1), 1);
  EXPECT_EQ(ini_get_int("SoundBuffers", "buffer.size", 16384), 16384);
  EXPECT_EQ(ini_get_int("x", "y", 70000), 70000 & 0xFFFF);  // the default is a 16-bit number
  EXPECT_EQ(get("Fonts", "DefaultFont", "System,10"), "System,10");
  EXPECT_EQ(ini_section_exists("Fonts"), 0);
  EXPECT_FALSE(fs::exists(settings_));

  // The first write creates the file in the Windows folder.
  ASSERT_NE(ini_put_string("Preferences", "CloseFiles", "0"), 0);
  EXPECT_TRUE(fs::exists(settings_));
  EXPECT_EQ(ini_get_int("preferences", "closefiles", 1), 0);
  EXPECT_EQ(ini_section_exists("PREFERENCES"), 1);
}

TEST_F(IniTest, AnExistingFileIsReadAndWritten) {
  std::ofstream(settings_) << "[Debug]\r\nShowErrors=Yes\r\n[Models]\r\nmodel1=a;b\r\nmodel2=c;d\r\n";
  ASSERT_EQ(ini_open(), 1);
  EXPECT_EQ(get("debug", "showerrors"), "Yes");
  EXPECT_EQ(ini_section_exists("Models"), 1);
  ASSERT_NE(ini_put_string("Models", "model1", nullptr), 0);  // delete a key
  EXPECT_EQ(get("Models", "model1"), "def");
  EXPECT_EQ(get("Models", "model2"), "c;d");
  ASSERT_NE(ini_put_string("Models", nullptr, nullptr), 0);  // delete the section
  EXPECT_EQ(ini_section_exists("Models"), 0);
  EXPECT_EQ(get("Debug", "ShowErrors"), "Yes");
}

TEST_F(IniTest, AFailedFirstWriteIsNotTriedAgain) {
  fs::create_directories(settings_);  // a folder in the way: the file cannot be made
  ASSERT_EQ(ini_open(), 1);
  EXPECT_EQ(ini_put_string("A", "b", "c"), 0);
  fs::remove_all(settings_);
  EXPECT_EQ(ini_put_string("A", "b", "c"), 0);
  EXPECT_FALSE(fs::exists(settings_));
  ASSERT_EQ(ini_open(), 1);  // a new run tries again
  EXPECT_NE(ini_put_string("A", "b", "c"), 0);
}

TEST_F(IniTest, StringTableVariants) {
  ASSERT_EQ(ini_open(), 1);
  // Section "Directory" (string 6796), key "Courses" (6797).
  ASSERT_NE(ini_put_string_ids(6796, 0, 1, "C:\\courses\\"), 0);
  EXPECT_EQ(get("Directory", "Courses"), "C:\\courses\\");
  char buffer[64];
  EXPECT_EQ(ini_get_string_ids(buffer, sizeof buffer, 6796, 0, 1, -1), 11);
  EXPECT_STREQ(buffer, "C:\\courses\\");
  // A missing key gives the default from the table: "Movies" (6800).
  ini_get_string_ids(buffer, sizeof buffer, 6796, 0, 2, 4);
  EXPECT_STREQ(buffer, "Movies");
  ASSERT_NE(ini_put_int_ids(6796, 0, 3, 70000), 0);  // written as an unsigned 16-bit number
  EXPECT_EQ(get("Directory", "Libraries"), "4464");
  ASSERT_NE(ini_put_int_ids(6796, 0, 3, -1), 0);
  EXPECT_EQ(ini_get_int_ids(6796, 0, 3, 0), 65535);
}

TEST_F(IniTest, StandardFolders) {
  std::string windows = ppath_from_host(pfolders_windows_dir()) + "\\";
  EXPECT_EQ(folder_of(ini_get_windows_folder), windows);
  EXPECT_EQ(folder_of(ini_get_system_folder), windows + "SYSTEM\\");
  std::string program = folder_of(ini_get_program_folder);
  EXPECT_EQ(program, ppath_from_host(pfolders_program_dir()) + "\\");
  EXPECT_EQ(ini_get_windows_folder(nullptr), ERR_NULL_FILE_SPEC);
}

TEST_F(IniTest, DriveLettersFromTheSettings) {
  fs::path data = fs::path(pfolders_windows_dir()) / "drive-d";
  fs::create_directories(data);
  std::ofstream(settings_) << "[Drives]\nD=" << data.string() << "\nE=relative\n";
  ASSERT_EQ(ini_open(), 1);
  std::string host;
  ASSERT_EQ(ppath_to_host("D:\\x.txt", &host), 0);
  EXPECT_EQ(host, (data / "x.txt").string());
  EXPECT_NE(ppath_to_host("E:\\x.txt", &host), 0);  // not an absolute host folder
  fs::remove_all(data);
}
