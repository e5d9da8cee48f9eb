// The executable package: written whole and found again by its trailer,
// hostile trailers refused, nothing left behind a failed write, and the
// written program runnable under the umask.
#include "piece/pkgexe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// KORVANA_HOME has to be set before these tests run, since a std::string can't be made from a null
// pointer. The file counts below also expect the folder to hold nothing else when a test starts.
std::string pkgexe_home() { return std::getenv("KORVANA_HOME"); }

// The stream is a temporary, so the file is flushed and closed at the end of the statement and can
// be read by the next one. An existing file is cut to the new bytes.
void pkgexe_put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string pkgexe_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lowest byte first, whatever the byte order of the host: 40 becomes 0x28 followed by seven zero
// bytes.
std::string pkgexe_le64(uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

TEST(PkgexeTest, WrittenPackageIsFoundAndHoldsBothParts) {
  const std::string home = pkgexe_home();
  const std::string runtime(3000, 'R');
  std::string store = "STORE";
  // As 7 is odd, the low byte of i * 7 runs through all 256 values, zeros and line ends included,
  // so a copy that treats the store as text would show up.
  for (int i = 0; i < 70000; ++i) store += static_cast<char>(i * 7);
  pkgexe_put(home + "/kvrun", runtime);
  pkgexe_put(home + "/piece.kpr", store);
  const std::string target = home + "/piece";
  ASSERT_EQ(pkgexe_write(target.c_str(), (home + "/kvrun").c_str(), (home + "/piece.kpr").c_str()), ERR_NONE);
  int64_t offset = -1;
  int64_t length = -1;
  ASSERT_EQ(pkgexe_locate(target.c_str(), &offset, &length), ERR_NONE);
  // The store begins right behind the runtime, at 3000, and is 5 + 70000 = 70005 bytes long.
  EXPECT_EQ(offset, static_cast<int64_t>(runtime.size()));
  EXPECT_EQ(length, static_cast<int64_t>(store.size()));
  const std::string all = pkgexe_bytes(target);
  EXPECT_EQ(all.substr(0, runtime.size()), runtime);
  EXPECT_EQ(all.substr(static_cast<size_t>(offset), static_cast<size_t>(length)), store);
  EXPECT_EQ(all.substr(all.size() - 8), "KVRUNPK1");
  // Written again over the first: the new one whole, and nothing else left.
  pkgexe_put(home + "/piece.kpr", "SMALL");
  ASSERT_EQ(pkgexe_write(target.c_str(), (home + "/kvrun").c_str(), (home + "/piece.kpr").c_str()), ERR_NONE);
  ASSERT_EQ(pkgexe_locate(target.c_str(), &offset, &length), ERR_NONE);
  // The second store is far shorter than the first, so bytes left over from the old package would
  // spoil the trailer's place or the length.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(pkgexe_bytes(target).substr(static_cast<size_t>(offset), 5), "SMALL");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(home)) ++files;
  // The runtime, the store and the package; a temporary file left by either write would make it
  // four.
  EXPECT_EQ(files, 3);
}

TEST(PkgexeTest, HostileTrailersMeanNoPackage) {
  // A trailer is 24 bytes: offset, length and the eight characters of the magic. With 100 bytes in
  // front of it, it fits only if offset and length add up to 100.
  const std::string body(100, 'x');
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string magic = "KVRUNPK1";
  // The last sums miss by a little or a lot: 10 + 60 = 70 and 41 + 60 = 101 against 100.
  // UINT64_MAX - 50 plus 60 wraps round to 9, and UINT64_MAX - 10 would be -11 as a signed length.
  const Case cases[] = {
      {"absent", body + std::string(24, '\0')},
      {"wrong magic", body + pkgexe_le64(40) + pkgexe_le64(60) + "KVRUNPK2"},
      {"offset past the end", body + pkgexe_le64(1000) + pkgexe_le64(0) + magic},
      {"length overflowing", body + pkgexe_le64(0) + pkgexe_le64(UINT64_MAX - 10) + magic},
      {"offset overflowing", body + pkgexe_le64(UINT64_MAX - 50) + pkgexe_le64(60) + magic},
      {"sum short of the size", body + pkgexe_le64(10) + pkgexe_le64(60) + magic},
      {"sum past the size", body + pkgexe_le64(41) + pkgexe_le64(60) + magic},
      {"shorter than a trailer", std::string("KVRUNPK1")},
      {"empty", std::string()},
  };
  const std::string path = pkgexe_home() + "/hostile";
  for (const Case& c : cases) {
    pkgexe_put(path, c.bytes);
    // Starting from -1 shows that a refusal sets both results to 0 and doesn't just leave them
    // alone.
    int64_t offset = -1;
    int64_t length = -1;
    EXPECT_EQ(pkgexe_locate(path.c_str(), &offset, &length), ERR_WRONG_KIND) << c.name;
    EXPECT_EQ(offset, 0) << c.name;
    EXPECT_EQ(length, 0) << c.name;
  }
  // The fitting trailer after them is found.
  pkgexe_put(path, body + pkgexe_le64(40) + pkgexe_le64(60) + magic);
  int64_t offset = -1;
  int64_t length = -1;
  EXPECT_EQ(pkgexe_locate(path.c_str(), &offset, &length), ERR_NONE);
  EXPECT_EQ(offset, 40);
  EXPECT_EQ(length, 60);
  EXPECT_NE(pkgexe_locate((pkgexe_home() + "/none").c_str(), &offset, &length), ERR_NONE);
}

TEST(PkgexeTest, FailedWriteLeavesNoFile) {
  const std::string home = pkgexe_home();
  pkgexe_put(home + "/kvrun", "RUN");
  pkgexe_put(home + "/piece.kpr", "STORE");
  struct Case {
    const char* name;
    std::string target;
    std::string runtime;
    std::string store;
  };
  const Case cases[] = {
      {"folder missing", home + "/missing/piece", home + "/kvrun", home + "/piece.kpr"},
      {"runtime missing", home + "/piece", home + "/norun", home + "/piece.kpr"},
      {"store missing", home + "/piece", home + "/kvrun", home + "/none.kpr"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(pkgexe_write(c.target.c_str(), c.runtime.c_str(), c.store.c_str()), ERR_NONE) << c.name;
    int files = 0;
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(home)) ++files;
    // Just the two inputs may remain. The count takes in folders too, so a folder made for the
    // first case would also be noticed.
    EXPECT_EQ(files, 2) << c.name;
  }
  EXPECT_FALSE(stdfs::exists(home + "/missing"));
}

TEST(PkgexeTest, WrittenPackageIsExecutableUnderTheUmask) {
  const std::string home = pkgexe_home();
  pkgexe_put(home + "/kvrun", "RUN");
  pkgexe_put(home + "/piece.kpr", "STORE");
  // The expected modes are 0755, 0700 and 0775. From the second round on the package of the round
  // before is still there, so the mode has to come from the current umask and not from the file
  // being replaced.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    const mode_t old = umask(mask);
    const std::string target = home + "/piece";
    const ErrorCode error = pkgexe_write(target.c_str(), (home + "/kvrun").c_str(), (home + "/piece.kpr").c_str());
    // Put back before anything is asserted, so that a failure can't leave the process with the
    // test's umask.
    umask(old);
    ASSERT_EQ(error, ERR_NONE);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits, which must be clear as well.
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << std::oct << mask;
  }
}

}  // namespace
