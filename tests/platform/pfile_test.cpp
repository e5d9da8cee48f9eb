/*
 * Runs the file calls against real files and compares what they report with what the host's file
 * system holds. The fixture builds a small known folder for each test and keeps its path in two
 * forms: a host path for making and inspecting files, and a backslash path for the calls under
 * test. Errors are checked as Windows numbers, with a missing last name told apart from a missing
 * folder. The temporary folder and the volume figures can be overridden, and the override outlasts
 * the call that set it, so teardown clears both.
 */
#include "platform/pfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

class PfileTest : public testing::Test {
 protected:
  void SetUp() override {
    // KORVANA_HOME must be set before the tests run, since a path cannot be built from a null
    // pointer.
    root_ = fs::path(std::getenv("KORVANA_HOME")) / "pfile";
    // Files left by a run that stopped before its teardown would otherwise appear in the listings.
    fs::remove_all(root_);
    fs::create_directories(root_ / "Sub");
    // Five bytes each, a size that later shows whether an existing file was left alone.
    for (const char* name : {"a.TXT", "B.txt", "notes", "c.doc"}) std::ofstream(root_ / name) << "12345";
    // The closing backslash lets tests append a name directly.
    folder_ = ppath_from_host(root_.string()) + "\\";
  }
  void TearDown() override {
    pfile_set_volume_figures(nullptr);
    pfile_set_temp_folder(nullptr);
    fs::remove_all(root_);
  }
  // Gathers the names of one search in the order they come. If the first call fails there is no
  // search to step or close, so the error and an empty list go back at once.
  std::vector<std::string> find_all(const std::string& pattern, int* first_error) {
    std::vector<std::string> names;
    PfileSearch search = 0;
    PfileFindData data;
    *first_error = pfile_find_first(pattern.c_str(), &search, &data);
    if (*first_error) return names;
    do {
      names.push_back(data.name);
      EXPECT_TRUE(data.short_name.empty());
    } while (pfile_find_next(search, &data) == 0);
    // Asking again after the end must give the same answer, and must not restart the search.
    EXPECT_EQ(pfile_find_next(search, &data), PFILE_ERR_NO_MORE_FILES);
    pfile_find_close(search);
    return names;
  }
  fs::path root_;
  std::string folder_;
};

}  // namespace

// The expected order is by byte value, capitals first: "B.txt" comes before "a.TXT" because 0x42
// is less than 0x61. The matching itself ignores case.
TEST_F(PfileTest, FolderSearchMatchesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    int error;
  } cases[] = {
      {"*.txt", {"B.txt", "a.TXT"}, 0},
      {"*.*", {"B.txt", "Sub", "a.TXT", "c.doc", "notes"}, 0},
      {"notes.*", {"notes"}, 0},  // an empty extension matches ".*"
      {"?.DOC", {"c.doc"}, 0},
      {"SUB", {"Sub"}, 0},        // no wildcard: the on-disk name
      {"*.kv3", {}, PFILE_ERR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    int error = -1;
    EXPECT_EQ(find_all(folder_ + c.pattern, &error), c.names);
    EXPECT_EQ(error, c.error);
  }
  int error = 0;
  find_all(folder_ + "missing\\*.*", &error);
  EXPECT_EQ(error, PFILE_ERR_PATH_NOT_FOUND);
}

// One name looked up answers as the search's first match would, whether
// it is on disk as written, in another case, missing, or a pattern.
TEST_F(PfileTest, ANameAloneIsFoundAsTheSearchFindsItFirst) {
  // A link without a target is listed in its folder, though following it fails. Both ways of
  // looking must treat it alike.
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  fs::create_directories(root_ / "Sub" / "Deeper");
  // The name on disk is UTF-8, where the accented letter is the two bytes C3 A9. The paths below
  // write it as the single byte E9, so the lookup has to convert as well as ignore case.
  std::ofstream(root_ / "Sub" / "Deeper" / "Caf\xc3\xa9.txt") << "123";
  for (const char* name : {"a.TXT", "A.txt", "B.txt", "Sub", "SUB", "notes", "dangling", "missing", "*.txt", "?.doc",
                           ".", "..", "sub\\deeper", "SUB\\Deeper\\caf\xe9.TXT", "Sub\\Deeper\\Caf\xe9.txt",
                           "missing\\x.txt", "sub\\"}) {
    SCOPED_TRACE(name);
    const std::string path = folder_ + name;
    PfileSearch search = 0;
    PfileFindData first{};
    const int searched = pfile_find_first(path.c_str(), &search, &first);
    if (searched == 0) pfile_find_close(search);
    PfileFindData found{};
    // Failures must agree too, down to the error number; after one there is no data to compare.
    ASSERT_EQ(pfile_find_name(path.c_str(), &found), searched);
    if (searched != 0) continue;
    EXPECT_EQ(found.name, first.name);
    EXPECT_EQ(found.attributes, first.attributes);
    EXPECT_EQ(found.size, first.size);
    EXPECT_EQ(found.write_time, first.write_time);
    EXPECT_TRUE(found.short_name.empty());
  }
}

TEST_F(PfileTest, AttributesAndEmptyFiles) {
  uint32_t attributes = 0;
  ASSERT_EQ(pfile_get_attributes((folder_ + "sub").c_str(), &attributes), 0);
  EXPECT_TRUE(attributes & PFILE_ATTR_DIRECTORY);
  ASSERT_EQ(pfile_get_attributes((folder_ + "A.txt").c_str(), &attributes), 0);
  EXPECT_FALSE(attributes & PFILE_ATTR_DIRECTORY);
  EXPECT_EQ(pfile_get_attributes((folder_ + "none.txt").c_str(), &attributes), PFILE_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(pfile_get_attributes((folder_ + "none\\x.txt").c_str(), &attributes), PFILE_ERR_PATH_NOT_FOUND);
  EXPECT_EQ(pfile_create_empty((folder_ + "a.txt").c_str()), 0);  // exists: left alone
  // Still 5 bytes: the name in another case found the existing file, which was neither emptied nor
  // joined by a second one.
  EXPECT_EQ(fs::file_size(root_ / "a.TXT"), 5u);
  EXPECT_EQ(pfile_create_empty((folder_ + "new.ini").c_str()), 0);
  EXPECT_EQ(fs::file_size(root_ / "new.ini"), 0u);
  EXPECT_EQ(pfile_create_empty((folder_ + "none\\new.ini").c_str()), PFILE_ERR_PATH_NOT_FOUND);
}

TEST_F(PfileTest, ErrnoBecomesWindowsNumbers) {
  struct Case {
    int error;
    int windows;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EROFS, 19}, {EBUSY, 32}, {EEXIST, 80}, {ENOSPC, 112}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(pfile_error_from_errno(c.error), c.windows) << c.error;
}

TEST_F(PfileTest, TemporaryFilesUseTheirPrefix) {
  pfile_set_temp_folder(root_.c_str());
  std::string temp;
  ASSERT_TRUE(pfile_temp_folder(&temp));
  EXPECT_EQ(temp, folder_);
  std::string path;
  ASSERT_EQ(pfile_make_temp_file(temp.c_str(), "untit", &path), 0);
  // Searching backwards from position 0 can match only at the start, so 0 means the path begins
  // with the prefix.
  EXPECT_EQ(path.rfind(folder_ + "untit", 0), 0u) << path;
  std::string host;
  ASSERT_EQ(ppath_to_host(path, &host), 0);
  // The file already exists, empty, when its name is returned. That keeps the name taken, and the
  // next call with the same prefix must choose another.
  EXPECT_EQ(fs::file_size(host), 0u);
  std::string second;
  ASSERT_EQ(pfile_make_temp_file(temp.c_str(), "untit", &second), 0);
  EXPECT_NE(second, path);
  EXPECT_EQ(pfile_make_temp_file((folder_ + "none\\").c_str(), "untit", &second), PFILE_ERR_PATH_NOT_FOUND);
  pfile_set_temp_folder("");
  EXPECT_FALSE(pfile_temp_folder(&temp));
}

TEST_F(PfileTest, VolumeFiguresFromTheHostOrTheTest) {
  PfileFreeSpace space{};
  ASSERT_EQ(pfile_free_space(folder_.c_str(), &space), 0);
  EXPECT_GT(space.sectors_per_cluster * space.bytes_per_sector, 0u);
  uint32_t longest = 0;
  ASSERT_EQ(pfile_max_name_length("", &longest), 0);
  EXPECT_GE(longest, 12u);
  // Set figures replace the host's for whatever path is asked about, even a drive this fixture
  // never mapped.
  PfileVolumeFigures figures{0, {100, 8, 512}, 0, 8};
  pfile_set_volume_figures(&figures);
  ASSERT_EQ(pfile_free_space("Q:\\", &space), 0);
  EXPECT_EQ(space.free_clusters, 100u);
  ASSERT_EQ(pfile_max_name_length("Q:\\", &longest), 0);
  EXPECT_EQ(longest, 8u);
  // Each call has an error of its own: one goes to the free space query, the other to the name
  // length query, and both come back unchanged.
  figures.free_space_error = PFILE_ERR_NOT_SUPPORTED;
  figures.volume_error = 21;
  pfile_set_volume_figures(&figures);
  EXPECT_EQ(pfile_free_space("", &space), PFILE_ERR_NOT_SUPPORTED);
  EXPECT_EQ(pfile_max_name_length("", &longest), 21);
}
