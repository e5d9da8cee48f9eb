// Host files behind Windows-form paths: access modes, Windows error numbers,
// read-only files, times, moves, folders, drive overrides and injected
// failures.
#include "platform/phostfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/fs.h"
#include "core/fspglue.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a folder of its own. Tests make and check files there directly on the host,
// and hand the same names to the phostfile calls in Windows form, so both views of one file are
// compared.
class PhostfileTest : public testing::Test {
 protected:
  // The counter starts at 0 again in each process, so a run that ended before its TearDown may
  // have left a folder of the same name; it is removed first.
  void SetUp() override {
    host_ = fs::path(pfolders_windows_dir()) / ("phostfile-" + std::to_string(counter_++));
    fs::remove_all(host_);
    fs::create_directories(host_);
  }
  // The size limit and the drive settings live outside the fixture and outlast a test, so they are
  // put back here before the next one starts.
  void TearDown() override {
    phostfile_set_size_limit(-1);
    phostfile_reset_drives();
    ppath_reset_drives();
    // A test may have taken permissions away. The folder itself comes first, as it must be
    // readable to be walked.
    fs::permissions(host_, fs::perms::all, fs::perm_options::add);
    // The loop body runs before the iterator steps into an entry, so a closed subfolder is opened
    // up before its contents are listed.
    for (auto& entry : fs::recursive_directory_iterator(host_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(host_);
  }
  // The Windows form of a name in the test folder.
  std::string path(const std::string& name) const { return ppath_from_host((host_ / name).string()); }
  // The name is a host name with forward slashes, as in "d/f.txt". The stream is a temporary: it
  // closes at the end of the statement, so the bytes are in the file when the next call opens it.
  void write_host(const std::string& name, const std::string& bytes) const {
    std::ofstream(host_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails for a missing file too.
  std::string read_host(const std::string& name) const {
    std::ifstream in(host_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path host_;
  static inline int counter_ = 0;
};

}  // namespace

TEST_F(PhostfileTest, OpensExistingFilesOnlyWithTheirAccess) {
  PhostFile file = -1;
  // A missing last name and a missing folder before it have to be told apart by two different
  // error numbers.
  EXPECT_EQ(phostfile_open(path("none.txt").c_str(), PHOSTFILE_READ, &file), PFILE_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(phostfile_open(path("nofolder\\none.txt").c_str(), PHOSTFILE_READ, &file), PFILE_ERR_PATH_NOT_FOUND);
  EXPECT_EQ(phostfile_open(path("").c_str(), PHOSTFILE_READ, &file), PFILE_ERR_ACCESS_DENIED)
      << "a folder is not a file";

  write_host("a.txt", "hello");
  ASSERT_EQ(phostfile_open(path("a.txt").c_str(), PHOSTFILE_READ, &file), 0);
  char buffer[8] = {};
  uint32_t done = 0;
  // The read asks for 8 bytes of a 5-byte file: reaching the end is a success with a smaller
  // count, not an error.
  EXPECT_EQ(phostfile_read(file, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(phostfile_write(file, "x", 1, &done), PFILE_ERR_ACCESS_DENIED) << "read-only handle";
  EXPECT_EQ(phostfile_close(file), 0);

  // The new handle starts at position 0 and the file keeps its contents, so writing "J" replaces
  // only the first byte and "hello" becomes "Jello".
  ASSERT_EQ(phostfile_open(path("A.TXT").c_str(), PHOSTFILE_WRITE, &file), 0) << "names are found in any case";
  EXPECT_EQ(phostfile_write(file, "J", 1, &done), 0);
  EXPECT_EQ(phostfile_read(file, buffer, 1, &done), PFILE_ERR_ACCESS_DENIED) << "write-only handle";
  phostfile_close(file);
  EXPECT_EQ(read_host("a.txt"), "Jello") << "an open never empties the file";
}

TEST_F(PhostfileTest, ReadOnlyFilesRefuseChangesWhateverTheProcessMayDo) {
  write_host("ro.txt", "keep");
  // No one has the write bit now. For root the host ignores these bits, so the refusals below must
  // come from looking at the file's mode, not from waiting for the host to refuse.
  fs::permissions(host_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  PhostFile file = -1;
  EXPECT_EQ(phostfile_open(path("ro.txt").c_str(), PHOSTFILE_READ | PHOSTFILE_WRITE, &file), PFILE_ERR_ACCESS_DENIED);
  EXPECT_EQ(phostfile_create(path("ro.txt").c_str(), &file), PFILE_ERR_ACCESS_DENIED);
  // On the host, removing a file depends on the permissions of its folder and would succeed here;
  // the Windows rule goes by the file itself.
  EXPECT_EQ(phostfile_delete(path("ro.txt").c_str()), PFILE_ERR_ACCESS_DENIED);
  EXPECT_EQ(phostfile_probe_writable(path("ro.txt").c_str()), PFILE_ERR_ACCESS_DENIED);
  EXPECT_EQ(read_host("ro.txt"), "keep");
  ASSERT_EQ(phostfile_open(path("ro.txt").c_str(), PHOSTFILE_READ, &file), 0);
  phostfile_close(file);
}

TEST_F(PhostfileTest, SeeksSizesAndCutsFiles) {
  PhostFile file = -1;
  ASSERT_EQ(phostfile_create(path("s.bin").c_str(), &file), 0);
  uint32_t done = 0;
  ASSERT_EQ(phostfile_write(file, "0123456789", 10, &done), 0);
  int64_t position = 0;
  // With 10 bytes written, 3 back from the end is position 7. From there 8 back would be -1, which
  // is refused with an error of its own.
  EXPECT_EQ(phostfile_seek(file, -3, PHOSTFILE_FROM_END, &position), 0);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(phostfile_seek(file, -8, PHOSTFILE_FROM_CURRENT, &position), PHOSTFILE_ERR_NEGATIVE_SEEK);
  EXPECT_EQ(phostfile_seek(file, 4, PHOSTFILE_FROM_START, &position), 0);
  // The end is set at the current position, 4, so only "0123" of the ten digits remains.
  EXPECT_EQ(phostfile_set_end(file), 0);
  int64_t size = 0;
  EXPECT_EQ(phostfile_size(file, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(phostfile_flush(file), 0);
  phostfile_close(file);
  EXPECT_EQ(read_host("s.bin"), "0123");
}

TEST_F(PhostfileTest, FileTimesAreReadAndSetAsWindowsFileTimes) {
  write_host("t.bin", "x");
  PhostFile file = -1;
  ASSERT_EQ(phostfile_open(path("t.bin").c_str(), PHOSTFILE_READ | PHOSTFILE_WRITE, &file), 0);
  // 2001-09-09 01:46:40 UTC (Unix 1000000000) plus 0.5 s.
  const uint64_t time = (1000000000ull + 11644473600ull) * 10000000ull + 5000000ull;
  // Windows file times count 100 ns units from 1601, and 11644473600 is the number of seconds from
  // there to 1970. The half second is 5000000 units, which stat below has to show as 500000000 ns.
  EXPECT_EQ(phostfile_set_time(file, time), 0);
  uint64_t read = 0;
  EXPECT_EQ(phostfile_get_time(file, &read), 0);
  EXPECT_EQ(read, time);
  phostfile_close(file);
  struct stat st;
  ASSERT_EQ(stat((host_ / "t.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the host file carries the time";
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);

  // The same file and time as before: only the access of the handle differs, so the refusal is due
  // to that alone.
  ASSERT_EQ(phostfile_open(path("t.bin").c_str(), PHOSTFILE_READ, &file), 0);
  EXPECT_EQ(phostfile_set_time(file, time), PFILE_ERR_ACCESS_DENIED) << "a read-only handle may not change times";
  phostfile_close(file);
}

// A time read from a file and set back gives it its exact former time, to
// the nanosecond, also when the file was written and its time read again
// in between (as parking a file does).
TEST_F(PhostfileTest, ATimeReadAndSetBackIsExact) {
  write_host("n.bin", "x");
  // 123456789 ns is not a multiple of 100, so a time in 100 ns units cannot carry its last 89 ns;
  // getting them back takes more than the value handed out. UTIME_OMIT leaves the access time as
  // it is.
  struct timespec exact[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (host_ / "n.bin").c_str(), exact, 0), 0);
  PhostFile file = -1;
  ASSERT_EQ(phostfile_open(path("n.bin").c_str(), PHOSTFILE_READ | PHOSTFILE_WRITE, &file), 0);
  uint64_t first = 0;
  ASSERT_EQ(phostfile_get_time(file, &first), 0);
  // The second round shows that the exact time is still known after it has been set back once.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    uint32_t written = 0;
    // The write moves the modification time to now, and reading that later time must not push out
    // what is known about the first one.
    ASSERT_EQ(phostfile_write(file, "more", 4, &written), 0);
    uint64_t later = 0;
    ASSERT_EQ(phostfile_get_time(file, &later), 0);
    EXPECT_NE(later, first);
    ASSERT_EQ(phostfile_set_time(file, first), 0);
    struct stat st;
    ASSERT_EQ(stat((host_ / "n.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
  phostfile_close(file);
}

TEST_F(PhostfileTest, DeletesMovesAndMakesFolders) {
  EXPECT_EQ(phostfile_make_folder(path("d").c_str()), 0);
  EXPECT_EQ(phostfile_make_folder(path("d").c_str()), PHOSTFILE_ERR_ALREADY_EXISTS);
  EXPECT_EQ(phostfile_make_folder(path("x\\y").c_str()), PFILE_ERR_PATH_NOT_FOUND);
  write_host("d/f.txt", "f");
  // The same delete call takes files and folders, but a folder only when it is empty.
  EXPECT_EQ(phostfile_delete(path("d").c_str()), PFILE_ERR_DIR_NOT_EMPTY);
  EXPECT_EQ(phostfile_delete(path("nothing").c_str()), PFILE_ERR_FILE_NOT_FOUND);

  write_host("g.txt", "g");
  // A move does not replace a file: d\f.txt exists, so g.txt stays where it is and can be moved to
  // a free name next.
  EXPECT_EQ(phostfile_move(path("g.txt").c_str(), path("d\\f.txt").c_str()), PHOSTFILE_ERR_ALREADY_EXISTS);
  EXPECT_EQ(phostfile_move(path("g.txt").c_str(), path("d\\g2.txt").c_str()), 0);
  EXPECT_EQ(read_host("d/g2.txt"), "g");
  // Names are found in any case, so looking up the target finds the source itself. That must not
  // count as an existing target, and the host name has to change its case.
  EXPECT_EQ(phostfile_move(path("d\\g2.txt").c_str(), path("d\\G2.TXT").c_str()), 0) << "a change of case";
  EXPECT_TRUE(fs::exists(host_ / "d" / "G2.TXT"));
  EXPECT_FALSE(fs::exists(host_ / "d" / "g2.txt"));

  // Both files go first, the second under its new case, since the folder can only be removed once
  // it is empty.
  EXPECT_EQ(phostfile_delete(path("d\\f.txt").c_str()), 0);
  EXPECT_EQ(phostfile_delete(path("d\\G2.TXT").c_str()), 0);
  EXPECT_EQ(phostfile_delete(path("d").c_str()), 0) << "an empty folder is removed";
  EXPECT_FALSE(fs::exists(host_ / "d"));
}

TEST_F(PhostfileTest, DriveOverridesMakeRemovableAndWriteProtectedDrives) {
  fs::create_directories(host_ / "floppy");
  write_host("floppy/a.txt", "a");
  // A: now leads to the floppy folder on the host. With no type set for it, a mapped drive counts
  // as fixed, while Q:, which leads nowhere, has no root.
  ppath_set_drive('A', (host_ / "floppy").c_str());
  EXPECT_EQ(phostfile_drive_type("A:\\"), PHOSTFILE_DRIVE_FIXED);
  EXPECT_EQ(phostfile_drive_type("Q:\\"), PHOSTFILE_DRIVE_NO_ROOT);
  EXPECT_EQ(phostfile_drive_type("C:\\"), PHOSTFILE_DRIVE_FIXED);

  // The type is set for 'a' and the protection for 'A': both cases of the letter mean the same
  // drive.
  phostfile_set_drive_type('a', PHOSTFILE_DRIVE_REMOVABLE);
  phostfile_set_write_protected('A', true);
  EXPECT_EQ(phostfile_drive_type("A:\\"), PHOSTFILE_DRIVE_REMOVABLE);
  PhostFile file = -1;
  // The file exists and the host would let it be written, so the drive's protection is the only
  // reason to refuse, and it has its own error number.
  EXPECT_EQ(phostfile_open("A:\\a.txt", PHOSTFILE_WRITE, &file), PFILE_ERR_WRITE_PROTECT);
  EXPECT_EQ(phostfile_create("A:\\b.txt", &file), PFILE_ERR_WRITE_PROTECT);
  EXPECT_EQ(phostfile_delete("A:\\a.txt"), PFILE_ERR_WRITE_PROTECT);
  EXPECT_EQ(phostfile_make_folder("A:\\sub"), PFILE_ERR_WRITE_PROTECT);
  EXPECT_EQ(phostfile_move("A:\\a.txt", "A:\\c.txt"), PFILE_ERR_WRITE_PROTECT);
  EXPECT_EQ(phostfile_probe_writable("A:\\"), PFILE_ERR_WRITE_PROTECT);
  ASSERT_EQ(phostfile_open("A:\\a.txt", PHOSTFILE_READ, &file), 0) << "reading is allowed";
  phostfile_close(file);
  // The single entry is a.txt; b.txt, sub and c.txt from the refused calls must not be there.
  EXPECT_EQ(std::distance(fs::directory_iterator(host_ / "floppy"), fs::directory_iterator()), 1)
      << "nothing was made on the protected drive";

  // This takes back the type and the protection but not the mapping of A:, which ppath keeps. So
  // a.txt is still found there, and now as writable.
  phostfile_reset_drives();
  EXPECT_EQ(phostfile_drive_type("A:\\"), PHOSTFILE_DRIVE_FIXED);
  EXPECT_EQ(phostfile_probe_writable("A:\\"), 0);
  EXPECT_EQ(phostfile_probe_writable("A:\\a.txt"), 0);
}

TEST_F(PhostfileTest, InjectedErrorsFailTheNextCalls) {
  write_host("i.txt", "i");
  PhostFile file = -1;
  // The last argument is the number of calls to fail: one open fails, and the very same open then
  // succeeds. Each operation is injected separately, as the flush below shows.
  phostfile_inject_error(PhostfileOp::kOpen, PFILE_ERR_SHARING, 1);
  EXPECT_EQ(phostfile_open(path("i.txt").c_str(), PHOSTFILE_READ, &file), PFILE_ERR_SHARING);
  ASSERT_EQ(phostfile_open(path("i.txt").c_str(), PHOSTFILE_READ | PHOSTFILE_WRITE, &file), 0);
  phostfile_inject_error(PhostfileOp::kFlush, PFILE_ERR_DISK_FULL, 1);
  EXPECT_EQ(phostfile_flush(file), PFILE_ERR_DISK_FULL);
  EXPECT_EQ(phostfile_flush(file), 0);
  phostfile_close(file);
}

// Sizes set in one call, counted; the room of a full volume refuses what
// would make a file longer than it, and lets it be cut.
TEST_F(PhostfileTest, SizesAreSetInOneCallWithinTheVolumesRoom) {
  PhostFile file = -1;
  ASSERT_EQ(phostfile_create(path("z.bin").c_str(), &file), 0);
  uint32_t done = 0;
  ASSERT_EQ(phostfile_write(file, "0123456789", 10, &done), 0);
  // The counter runs for the whole process, so only the difference from here on says anything
  // about this test.
  const int64_t calls = phostfile_calls(PhostfileOp::kSetSize);
  // The file goes from 10 bytes to 3 and then to 6. The bytes at 3 to 5 must come back as zeros,
  // not as the old "345".
  EXPECT_EQ(phostfile_set_size(file, 3), 0);
  EXPECT_EQ(phostfile_set_size(file, 6), 0);
  EXPECT_EQ(phostfile_calls(PhostfileOp::kSetSize) - calls, 2);
  int64_t position = 0;
  // The position is where the ten-byte write left it, now beyond the end of the 6-byte file.
  EXPECT_EQ(phostfile_seek(file, 0, PHOSTFILE_FROM_CURRENT, &position), 0);
  EXPECT_EQ(position, 10) << "the position stays";
  EXPECT_EQ(read_host("z.bin"), std::string("012\0\0\0", 6));

  // With room for 8 bytes, each of the next three calls would end at 9: the size itself, 3 bytes
  // at offset 6, and 2 bytes at position 7. They are refused whole, without a partial write.
  phostfile_set_size_limit(8);
  EXPECT_EQ(phostfile_set_size(file, 9), PFILE_ERR_DISK_FULL);
  EXPECT_EQ(phostfile_write_at(file, "abc", 3, 6, &done), PFILE_ERR_DISK_FULL);
  EXPECT_EQ(phostfile_seek(file, 7, PHOSTFILE_FROM_START, &position), 0);
  EXPECT_EQ(phostfile_write(file, "ab", 2, &done), PFILE_ERR_DISK_FULL);
  EXPECT_EQ(read_host("z.bin"), std::string("012\0\0\0", 6)) << "a refused change changes nothing";
  // Exactly 8 still fits, and so do 2 bytes at offset 6, which end at 8.
  EXPECT_EQ(phostfile_set_size(file, 8), 0);
  EXPECT_EQ(phostfile_write_at(file, "ab", 2, 6, &done), 0);
  // The limit is now below the size asked for, 4, but the file has 8 bytes and gets shorter, so
  // the limit does not apply.
  phostfile_set_size_limit(2);
  EXPECT_EQ(phostfile_set_size(file, 4), 0) << "cutting needs no room";
  EXPECT_EQ(read_host("z.bin"), std::string("012\0", 4));
  phostfile_close(file);
}

TEST_F(PhostfileTest, CurrentFolderAndProgramFile) {
  std::string before;
  // The current folder belongs to the whole process; it is saved here and set back below so that
  // later tests start from the same place.
  ASSERT_EQ(phostfile_get_current_folder(&before), 0);
  EXPECT_EQ(phostfile_set_current_folder(path("").c_str()), 0);
  std::string now;
  ASSERT_EQ(phostfile_get_current_folder(&now), 0);
  // The test folder may be reached through links, while the current folder is expected with them
  // resolved, so it is compared with the canonical path.
  EXPECT_EQ(now, ppath_from_host(fs::canonical(host_).string()));
  EXPECT_EQ(phostfile_set_current_folder(path("missing").c_str()), PFILE_ERR_PATH_NOT_FOUND);
  ASSERT_EQ(phostfile_set_current_folder(before.c_str()), 0);

  std::string program;
  ASSERT_TRUE(phostfile_program_file(&program));
  EXPECT_EQ(program.substr(program.find_last_of('\\') + 1), "korvana_tests");
}

// The file layer never keeps a host handle 0, which a ref of (0, 0) would
// make indistinguishable from no file.
TEST_F(PhostfileTest, TheFileLayerNeverKeepsHandleZero) {
  write_host("z.txt", "z");
  // The host gives out the lowest free descriptor, so closing 0 makes the next open return 0. The
  // copy keeps standard input to be put back.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path(path("z.txt").c_str(), &spec), 0);
  OpenFileRef ref = fs_open_file(spec, FS_MODE_READ);
  // fcntl fails on a closed descriptor. This must be asked before dup2 fills 0 again, or it would
  // find standard input open there.
  bool zero_open = fcntl(0, F_GETFD) != -1;
  dup2(saved, 0);
  close(saved);
  EXPECT_NE(ref.handle, 0u);
  EXPECT_FALSE(zero_open) << "the handle 0 taken on the way is closed again";
  char c = 0;
  // The handle kept in place of 0 has to be a working one for the same file.
  EXPECT_EQ(fs_read_at(ref, &c, 1, FS_FROM_START, 0), 1);
  EXPECT_EQ(c, 'z');
  fs_close_file(ref);
  fspglue_free_spec(spec);
  fs_free_table();
}
