/*
 * Checks the conversion between Windows-form paths and host paths in both directions, and the form
 * in which paths are shown, against a small folder tree made on disk for each test. A drive letter
 * leads to a host folder through the drive map. A network path takes one step more: the provider
 * names the letter its share is connected to, and the map then gives that letter's folder. The map
 * and the provider are shared by the whole process, so each test sets up what it needs and
 * TearDown resets both.
 */
#include "platform/ppath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/pnetdrv.h"

namespace fs = std::filesystem;

namespace {

class PpathTest : public testing::Test {
 protected:
  void SetUp() override {
    // KORVANA_HOME has to be set before the tests run, since a path cannot be made from a null
    // pointer.
    root_ = fs::path(std::getenv("KORVANA_HOME")) / "ppath";
    fs::remove_all(root_);
    fs::create_directories(root_ / "Folder");
    // The mixed case of the names is what the lookups have to find again. The temporary stream
    // closes at the end of the statement, so the file is complete before a test starts.
    std::ofstream(root_ / "Folder" / "File.Txt") << "x";
  }
  void TearDown() override {
    ppath_reset_drives();
    pnetdrv_set_provider(nullptr);
    fs::remove_all(root_);
  }
  // Gives a C: path as long as no mapped drive lies closer to the folder, so the tests call it
  // with no drives set.
  std::string win(const fs::path& host) { return ppath_from_host(host.string()); }
  fs::path root_;
};

// Connects one share to X: and returns 0 for success. It says nothing about a host folder; that
// comes from ppath_set_drive.
int one_drive(std::vector<PnetDrive>* out) {
  out->push_back({"X:", "\\\\srv\\share"});
  return 0;
}

}  // namespace

TEST_F(PpathTest, DriveCIsTheHostRoot) {
  std::string host;
  EXPECT_EQ(ppath_to_host("C:\\", &host), 0);
  EXPECT_EQ(host, "/");
  EXPECT_EQ(ppath_from_host("/"), "C:\\");
  EXPECT_EQ(ppath_from_host("/usr/lib"), "C:\\usr\\lib");
  // A relative path stays relative: only its separators change.
  EXPECT_EQ(ppath_from_host("rel/a.txt"), "rel\\a.txt");
  EXPECT_EQ(ppath_to_host("\\usr/lib", &host), 0);  // both separators, root of the current drive
  EXPECT_EQ(host, "/usr/lib");
  EXPECT_EQ(ppath_to_host("docs\\a.txt", &host), 0);
  EXPECT_EQ(host, "docs/a.txt");
  EXPECT_EQ(ppath_to_host("", &host), PPATH_ERR_PATH_NOT_FOUND);
}

TEST_F(PpathTest, FindsNamesWrittenInAnotherCase) {
  std::string host;
  std::string path = win(root_) + "\\FOLDER\\file.txt";
  ASSERT_EQ(ppath_to_host(path, &host), 0);
  EXPECT_EQ(host, (root_ / "Folder" / "File.Txt").string());
  // A missing component stays as written, and so does everything after it.
  ASSERT_EQ(ppath_to_host(win(root_) + "\\missing\\FOLDER", &host), 0);
  EXPECT_EQ(host, (root_ / "missing" / "FOLDER").string());
}

TEST_F(PpathTest, OtherLettersUseTheDriveMap) {
  std::string host;
  EXPECT_EQ(ppath_to_host("D:\\Folder\\File.Txt", &host), PPATH_ERR_PATH_NOT_FOUND);
  // The letter may be given in either case: set as 'd', it serves D: paths.
  ppath_set_drive('d', root_.c_str());
  ASSERT_EQ(ppath_to_host("D:\\folder\\file.txt", &host), 0);
  EXPECT_EQ(host, (root_ / "Folder" / "File.Txt").string());
  // Both C: (the root "/") and D: contain this folder; D: is chosen because its folder lies
  // deeper.
  EXPECT_EQ(ppath_from_host((root_ / "Folder").string()), "D:\\Folder");  // the closest drive wins
  ppath_set_drive('C', root_.c_str());  // C: stays the host root
  EXPECT_EQ(ppath_from_host("/usr"), "C:\\usr");
  // A null folder removes the drive, so its paths fail again.
  ppath_set_drive('D', nullptr);
  EXPECT_EQ(ppath_to_host("D:\\x", &host), PPATH_ERR_PATH_NOT_FOUND);
}

TEST_F(PpathTest, NetworkPathsGoThroughTheirMappedDrive) {
  std::string host;
  EXPECT_EQ(ppath_to_host("\\\\srv\\share\\Folder", &host), PPATH_ERR_BAD_NET_PATH);
  pnetdrv_set_provider(one_drive);
  EXPECT_EQ(ppath_to_host("\\\\srv\\share\\Folder", &host), PPATH_ERR_BAD_NET_PATH);  // X: not mapped yet
  ppath_set_drive('X', root_.c_str());
  // Server and share are matched without regard to case. The rest, \folder\FILE.TXT, is then
  // looked up under the folder of X:.
  ASSERT_EQ(ppath_to_host("\\\\SRV\\Share\\folder\\FILE.TXT", &host), 0);
  EXPECT_EQ(host, (root_ / "Folder" / "File.Txt").string());
  EXPECT_EQ(ppath_to_host("\\\\srv\\other\\a", &host), PPATH_ERR_BAD_NET_PATH);
}

TEST_F(PpathTest, HostNamesAreConvertedToWindows1252) {
  fs::create_directories(root_ / "caf\xC3\xA9");
  std::string host;
  // C9 is the capital of E9 in Windows-1252, and the folder's C3 A9 is that small letter in UTF-8.
  // The lookup therefore has to ignore case beyond ASCII and return the host's own bytes.
  ASSERT_EQ(ppath_to_host(win(root_) + "\\CAF\xC9", &host), 0);
  EXPECT_EQ(host, (root_ / "caf\xC3\xA9").string());
  // These three bytes are one UTF-8 character that Windows-1252 lacks, so they become a single
  // question mark.
  EXPECT_EQ(ppath_from_host("/a/\xE6\x97\xA5"), "C:\\a\\?");
}

TEST_F(PpathTest, PathsAreShownInTheirHostForm) {
  ppath_set_drive('D', root_.c_str());
  pnetdrv_set_provider(one_drive);
  // X: lies inside the folder of D:, which makes it the closer drive for the file converted at the
  // end of the test.
  ppath_set_drive('X', (root_ / "Folder").c_str());
  fs::create_directories(root_ / "caf\xC3\xA9");
  const std::string root = root_.string();
  struct Case {
    std::string path;
    std::string shown;
  } cases[] = {
      {"C:\\tmp\\newuser", "/tmp/newuser"},
      {"C:\\", "/"},
      {"\\usr\\lib", "/usr/lib"},
      {"docs\\a.kv3", "docs/a.kv3"},
      {"D:\\folder\\FILE.TXT", root + "/Folder/File.Txt"},  // as the file is named on the host
      {"D:\\caf\xC9", root + "/caf\xE9"},                    // Windows-1252, as every text shown
      {"\\\\srv\\share\\file.txt", root + "/Folder/File.Txt"},
      {"\\\\srv\\other\\a.kv3", "\\\\srv\\other\\a.kv3"},  // no host form: as given
      {"Q:\\a.kv3", "Q:\\a.kv3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ppath_to_display(c.path), c.shown);
  }
  // A host path made a Windows-form path inside is shown as it was.
  EXPECT_EQ(ppath_from_host(root + "/Folder/File.Txt"), "X:\\File.Txt");
  EXPECT_EQ(ppath_to_display(ppath_from_host(root + "/Folder/File.Txt")), root + "/Folder/File.Txt");
}
