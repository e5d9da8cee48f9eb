// The file layer: disk and memory files through the open-file table, files
// by spec, searches, kinds, write protection, the instance question, and
// copying with parking on removable drives.
#include "core/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fspec.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/syserror.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/pinstance.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/open.h"

namespace fs = std::filesystem;

namespace {

// Both fields must be zero. A ref with a nonzero kind and handle 0 does not count as none.
bool is_none(OpenFileRef ref) { return ref.handle == 0 && ref.kind == 0; }

// Gives each test its own host folder and a fresh open-file table, and undoes the process-wide
// settings that tests change. Tests name files relative to that folder and reach them from two
// sides: through specs and the file layer, and directly on the host to check what really landed
// there.
class FsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter is static, so two tests in one run never share a folder. The number can repeat
    // in a later run, which is why leftovers are removed before the folder is made.
    host_ = fs::path(pfolders_windows_dir()) / ("fs-" + std::to_string(counter_++));
    fs::remove_all(host_);
    fs::create_directories(host_);
    ASSERT_EQ(fs_init_table(), 1);
    // Drops an error left from before the test, so that the first error a test reads is one it
    // caused itself.
    fs_take_last_error();
  }
  void TearDown() override {
    fs_free_table();
    // Some tests store one of these specs in the current piece record. The record is emptied right
    // after the specs are freed, or it would carry a dangling pointer into the next test.
    for (SpecRoot* spec : specs_) fspglue_free_spec(spec);
    *open_current_piece() = PieceRecord{};
    // Drive mappings, drive types and volume figures belong to the process, not to the table.
    // Without these resets a test that limits names to 8 characters or remaps A: would change the
    // results of those after it.
    phostfile_reset_drives();
    ppath_reset_drives();
    pfile_set_volume_figures(nullptr);
    // Tests make some files read-only, and on some hosts such a file cannot be deleted. The
    // owner's rights are given back first so that remove_all can empty the folder.
    for (auto& entry : fs::recursive_directory_iterator(host_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(host_);
  }

  // The name is passed on with its backslashes, so path("list\\") keeps the closing one and can be
  // compared directly with what folder_of returns.
  std::string path(const std::string& name) const { return ppath_from_host((host_ / name).string()); }
  // A disk spec of a Windows-form path, released after the test.
  SpecRoot* spec(const std::string& windows_path) {
    SpecRoot* s = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path(windows_path.c_str(), &s), 0) << windows_path;
    specs_.push_back(s);
    return s;
  }
  // An empty name gives the test's folder itself, with no file name. The search and current-folder
  // tests use it that way.
  SpecRoot* spec_of(const std::string& name) { return spec(path(name)); }
  // Makes the parent folders, then replaces the whole file. Binary mode keeps line ends as given,
  // so sizes and contents can be compared byte for byte on any host.
  void write_host(const std::string& name, const std::string& bytes) const {
    fs::create_directories((host_ / name).parent_path());
    std::ofstream(host_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
  // that the file exists.
  std::string read_host(const std::string& name) const {
    std::ifstream in(host_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder_of(SpecRoot* s) const {
    char buffer[1024] = "";
    fspglue_get_folder(s, buffer, sizeof buffer);
    return buffer;
  }
  std::string name_of(SpecRoot* s) const {
    char buffer[1024] = "";
    fspglue_get_file_name(s, buffer, sizeof buffer);
    return buffer;
  }
  // Reads from the start whatever the current position is. A failed size of -1 is clamped to 0,
  // since converted to size_t it would ask for a gigantic string.
  std::string read_all(OpenFileRef ref) {
    std::string bytes(static_cast<size_t>(std::max(fs_get_open_size(ref), 0)), '\0');
    EXPECT_EQ(fs_read_at(ref, bytes.data(), static_cast<int32_t>(bytes.size()), FS_FROM_START, 0),
              static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  fs::path host_;
  std::vector<SpecRoot*> specs_;
  static inline int counter_ = 0;
};

}  // namespace

TEST_F(FsTest, DiskFilesAreReadAndWrittenAtPositions) {
  SpecRoot* s = spec_of("sub\\deeper\\data.bin");
  ASSERT_EQ(fs_create_file(s), 0) << "the missing folders are made first";
  OpenFileRef ref = fs_open_file(s, FS_MODE_READ_WRITE);
  ASSERT_FALSE(is_none(ref));
  EXPECT_EQ(ref.kind, FS_REF_DISK);
  // The three writes build up the contents: "0123456789", then "0123AB6789" after overwriting
  // positions 4 and 5, then "0123AB6789Z", 11 bytes, after the write at the end.
  EXPECT_EQ(fs_write_at(ref, "0123456789", 10, FS_FROM_START, 0), 10);
  EXPECT_EQ(fs_write_at(ref, "AB", 2, FS_FROM_START, 4), 2);
  EXPECT_EQ(fs_write_at(ref, "Z", 1, FS_FROM_END, 0), 1);

  struct Read {
    int32_t origin, offset, count;
    const char* expected;
  };
  // The order of the rows matters, because a read from the current position depends on the row
  // before it. The short read at 9 stops at 11, so offset -4 starts at 7 and gives "78".
  const Read reads[] = {
      {FS_FROM_START, 0, 11, "0123AB6789Z"},
      {FS_FROM_END, -3, 3, "89Z"},
      {FS_FROM_START, 9, 5, "9Z"},       // short at the end
      {FS_FROM_CURRENT, -4, 2, "78"},    // from the end of the last read
      {FS_FROM_END, 0, 4, ""},
  };
  for (const Read& r : reads) {
    char buffer[16] = {};
    int32_t got = fs_read_at(ref, buffer, r.count, r.origin, r.offset);
    // A failed read returns -1. Clamping it to 0 makes the row fail as a mismatch instead of
    // building a string of a huge length.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(got, 0))), r.expected)
        << "origin " << r.origin << ", offset " << r.offset;
  }
  EXPECT_EQ(fs_seek(ref, 2, FS_FROM_START), 2);
  // A position before the start is refused; -1 is the failure result, not a place in the file.
  EXPECT_EQ(fs_seek(ref, -1, FS_FROM_START), -1);
  EXPECT_EQ(fs_get_open_size(ref), 11);
  // Cutting to 4 leaves "0123", and growing to 6 appends two zero bytes. The host's copy is
  // checked for exactly that after the close.
  EXPECT_EQ(fs_set_size(ref, 4), 4);
  EXPECT_EQ(fs_set_size(ref, 6), 6);
  EXPECT_EQ(fs_flush(ref), 0);
  const uint64_t time = 130000000000000000ull;  // a day in 2012
  EXPECT_EQ(fs_set_file_time(ref, time), 1);
  uint64_t read_time = 0;
  EXPECT_EQ(fs_get_file_time(ref, &read_time), 1);
  EXPECT_EQ(read_time, time);
  EXPECT_GT(fs_open_free_space(ref), 0);
  EXPECT_EQ(fs_close_file(ref), 0);
  // The length is given explicitly because the expected bytes contain zeros, at which a plain
  // string literal would end.
  EXPECT_EQ(read_host("sub/deeper/data.bin"), std::string("0123\0\0", 6));
  EXPECT_EQ(fs_get_file_size(s), 6);

  // The ref is gone: nothing reaches the host through it any more.
  char c;
  EXPECT_EQ(fs_read_at(ref, &c, 1, FS_FROM_START, 0), -1);
  EXPECT_EQ(fs_take_last_error(), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(fs_close_file(ref), ERR_INVALID_ARGUMENT) << "an unknown ref closes nothing";
}

// A size change is one host call (none when the size is already right); the
// file's position is then its new end, as after a seek there.
TEST_F(FsTest, SettingTheSizeTakesOneHostCallAndLeavesThePositionAtTheEnd) {
  SpecRoot* s = spec_of("sized.bin");
  ASSERT_EQ(fs_create_file(s), 0);
  OpenFileRef ref = fs_open_file(s, FS_MODE_READ_WRITE);
  ASSERT_FALSE(is_none(ref));
  ASSERT_EQ(fs_write_at(ref, "0123456789", 10, FS_FROM_START, 0), 10);
  ASSERT_EQ(fs_read_at(ref, nullptr, 0, FS_FROM_START, 2), 0);  // a positioned call leaves the position at 2
  // The counter keeps running, so the test compares it with its value from before the size
  // changes.
  const int64_t calls = phostfile_calls(PhostfileOp::kSetSize);
  // Trace: size 4 puts the position at 4, and "X" makes 5 bytes. Size 8 adds three zeros and moves
  // the position to 8, the repeated 8 needs no host call, and "Y" lands at 8, giving 9 bytes. Two
  // size calls reach the host.
  EXPECT_EQ(fs_set_size(ref, 4), 4);
  EXPECT_EQ(fs_write_at(ref, "X", 1, FS_FROM_CURRENT, 0), 1);
  EXPECT_EQ(fs_set_size(ref, 8), 8);
  EXPECT_EQ(fs_set_size(ref, 8), 8);
  EXPECT_EQ(phostfile_calls(PhostfileOp::kSetSize) - calls, 2);
  EXPECT_EQ(fs_write_at(ref, "Y", 1, FS_FROM_CURRENT, 0), 1);
  EXPECT_EQ(fs_seek(ref, 0, FS_FROM_CURRENT), 9);
  char buffer[16] = {};
  ASSERT_EQ(fs_read_at(ref, buffer, 16, FS_FROM_START, 0), 9);
  EXPECT_EQ(std::string(buffer, 9), std::string("0123X\0\0\0Y", 9));
  EXPECT_EQ(fs_close_file(ref), 0);
}

// No file has been opened in this test, so the table knows none of these refs, even those whose
// kind is a valid one. Each call has to look the ref up before using its number; otherwise the
// write to ref 1 would appear on the standard output.
TEST_F(FsTest, MadeUpRefsNeverReachAHostHandle) {
  // Handles 1 and 2 are the process's standard output and error.
  const OpenFileRef refs[] = {{1, FS_REF_DISK}, {2, FS_REF_DISK}, {0, 0}, {7, FS_REF_PARKED}, {3, FS_REF_MEMORY}};
  for (OpenFileRef ref : refs) {
    SCOPED_TRACE(testing::Message() << "ref " << ref.handle << ", " << ref.kind);
    EXPECT_EQ(fs_write_at(ref, "x", 1, FS_FROM_START, 0), -1);
    EXPECT_EQ(fs_take_last_error(), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(fs_get_open_size(ref), -1);
    EXPECT_EQ(fs_open_free_space(ref), -1);
    EXPECT_EQ(fs_take_last_error(), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(fs_flush(ref), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(fs_set_size(ref, 0), -1);
  }
}

TEST_F(FsTest, OpenModesAndTheirErrors) {
  write_host("rw.txt", "data");
  write_host("ro.txt", "data");
  // Takes away the write right, which the rows asking for write access to ro.txt depend on.
  fs::permissions(host_ / "ro.txt", fs::perms::owner_read);
  struct Case {
    const char* name;
    int32_t mode;
    ErrorCode error;  // 0: opens
  };
  // The expected numbers are Windows error codes: 2 for a missing file, 3 for a missing folder, 5
  // for access denied. FS_MODE_FORCE_READ lets the read-write request on the read-only file
  // succeed, at the price of a handle that cannot write.
  const Case cases[] = {
      {"missing.txt", FS_MODE_READ, 2},
      {"nofolder\\missing.txt", FS_MODE_READ, 3},
      {"ro.txt", FS_MODE_READ_WRITE, 5},
      {"ro.txt", FS_MODE_WRITE, 5},
      {"ro.txt", FS_MODE_READ_WRITE | FS_MODE_FORCE_READ, 0},
      {"rw.txt", 3, 0},
      {"rw.txt", FS_MODE_WRITE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " mode " << c.mode);
    OpenFileRef ref = fs_open_file(spec_of(c.name), c.mode);
    EXPECT_EQ(is_none(ref), c.error != 0);
    // Checked for the successful rows too: an open that works must leave 0, not the code of an
    // earlier failure.
    EXPECT_EQ(fs_take_last_error(), c.error);
    if (!is_none(ref)) fs_close_file(ref);
  }
  // A write-only handle cannot be read; a forced read cannot be written.
  OpenFileRef write_only = fs_open_file(spec_of("rw.txt"), FS_MODE_WRITE);
  char c;
  EXPECT_EQ(fs_read_at(write_only, &c, 1, FS_FROM_START, 0), -1);
  EXPECT_EQ(fs_take_last_error(), 5);
  fs_close_file(write_only);
  OpenFileRef forced = fs_open_file(spec_of("rw.txt"), FS_MODE_READ_WRITE | FS_MODE_FORCE_READ);
  EXPECT_EQ(fs_write_at(forced, "x", 1, FS_FROM_START, 0), -1);
  fs_close_file(forced);
  EXPECT_EQ(read_host("rw.txt"), "data");

  // An open that fails is tried three times in all.
  phostfile_inject_error(PhostfileOp::kOpen, 32, 2);
  OpenFileRef third = fs_open_file(spec_of("rw.txt"), FS_MODE_READ);
  EXPECT_FALSE(is_none(third));
  fs_close_file(third);
  // Three failures use up every try, so the open gives up and reports the host's own code, 32.
  phostfile_inject_error(PhostfileOp::kOpen, 32, 3);
  EXPECT_TRUE(is_none(fs_open_file(spec_of("rw.txt"), FS_MODE_READ)));
  EXPECT_EQ(fs_take_last_error(), 32);
}

TEST_F(FsTest, FlushReportsTheHostsError) {
  write_host("f.txt", "f");
  OpenFileRef ref = fs_open_file(spec_of("f.txt"), FS_MODE_READ_WRITE);
  // One failure is injected. The second flush below succeeds, which shows that a flush error does
  // not stick to the ref.
  phostfile_inject_error(PhostfileOp::kFlush, ERR_DISK_FULL, 1);
  EXPECT_EQ(fs_flush(ref), ERR_DISK_FULL);
  EXPECT_EQ(fs_take_last_error(), ERR_DISK_FULL);
  EXPECT_EQ(fs_flush(ref), 0);
  fs_close_file(ref);
}

// Follows one memory file through its life: a spec without a block, creation, writes that grow the
// block, size changes, a failed allocation, the close, and the hand-over of the block. The block
// outlives the close and stays in the table until it is taken.
TEST_F(FsTest, MemoryFilesLiveInABlockUntilTheirOwnerTakesIt) {
  SpecRoot* memory = fspglue_new_memory_spec(0, 0, 16);
  specs_.push_back(memory);
  EXPECT_EQ(fs_is_memory_spec(memory), 1);
  EXPECT_TRUE(is_none(fs_open_file(memory, FS_MODE_READ_WRITE)));
  EXPECT_EQ(fs_take_last_error(), 2) << "a memory spec without a block";
  // Creating the file allocates the block at the spec's capacity of 16 bytes, while the length
  // starts at 0.
  ASSERT_EQ(fs_create_file(memory), 0);
  MemHandle block = 0;
  int32_t length = -1, capacity = 0;
  fspglue_get_memory_block(memory, &block, &length, &capacity);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(pmem_size(block), 16u);
  EXPECT_EQ(length, 0);

  OpenFileRef ref = fs_open_file(memory, FS_MODE_READ_WRITE);
  ASSERT_EQ(ref.kind, FS_REF_MEMORY);
  // Positions are judged by the length, not by the block. Offset 5 would fit in the 16 bytes, but
  // the file is still empty, so the write is refused.
  EXPECT_EQ(fs_write_at(ref, "0123456789", 10, FS_FROM_START, 5), -1) << "beyond the length";
  EXPECT_EQ(fs_take_last_error(), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(fs_write_at(ref, "hello", 5, FS_FROM_START, 0), 5);
  // 5 + 13 = 18 bytes no longer fit in 16, so the block is resized. Its handle stays the same,
  // which the later comparison with the taken block relies on.
  EXPECT_EQ(fs_write_at(ref, " memory world", 13, FS_FROM_END, 0), 13);
  EXPECT_EQ(fs_get_open_size(ref), 18);
  EXPECT_EQ(pmem_size(block), 18u) << "grown to exactly what was written";
  EXPECT_EQ(fs_seek(ref, 1, FS_FROM_END), -1);
  EXPECT_EQ(fs_seek(ref, 0, FS_FROM_CURRENT), 18) << "a refused seek leaves the position";
  char buffer[32] = {};
  // 100 bytes are asked for, but only 18 - 13 = 5 remain. The buffer was zeroed beforehand, so the
  // text is terminated for the string comparison.
  EXPECT_EQ(fs_read_at(ref, buffer, 100, FS_FROM_START, 13), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(fs_read_at(ref, buffer, 4, FS_FROM_CURRENT, 0), 0) << "at the end";

  // After the cut to 3, the block may still hold the old text behind "hel". Growing to 24 must
  // clear those 21 bytes, or the old text would become readable again.
  EXPECT_EQ(fs_set_size(ref, 3), 3);
  EXPECT_EQ(fs_set_size(ref, 24), 24);
  EXPECT_EQ(read_all(ref), std::string("hel") + std::string(21, '\0')) << "bytes cut off do not come back";
  // Makes the next allocation fail. The file is 24 bytes long, so a write at 24 must grow the
  // block; the lack of memory is reported as a full disk. The later call with -1 switches the
  // failure off again.
  pmem_fail_after(0);
  EXPECT_EQ(fs_write_at(ref, "x", 1, FS_FROM_START, 24), -1);
  EXPECT_EQ(fs_take_last_error(), ERR_DISK_FULL);
  pmem_fail_after(-1);
  EXPECT_GT(fs_open_free_space(ref), 0);
  EXPECT_EQ(fs_flush(ref), 0);
  uint64_t time = 0;
  // A memory file has no time, so the result is 0, where a disk file gives 1.
  EXPECT_EQ(fs_get_file_time(ref, &time), 0);

  EXPECT_EQ(fs_close_file(ref), 0);
  EXPECT_EQ(fs_take_last_error(), 0);
  MemHandle taken = 0;
  int32_t taken_length = 0;
  // The ref still identifies the entry after the close, because the owner needs it to collect the
  // block. Taking the block removes the entry, and the caller must then free the block.
  ASSERT_EQ(fs_take_memory_block(ref, &taken, &taken_length), 0);
  EXPECT_EQ(taken, block);
  EXPECT_EQ(taken_length, 24);
  EXPECT_EQ(fs_take_memory_block(ref, &taken, &taken_length), 2) << "the entry went with the block";
  pmem_free(block);

  // Serials grow by one for each open.
  MemHandle other = pmem_alloc(4, PMEM_MOVABLE);
  SpecRoot* second = fspglue_new_memory_spec(other, 100, 4);  // a length beyond the block
  specs_.push_back(second);
  // Opening the same spec twice gives two separate entries, each with its own ref, so both have to
  // be taken out of the table below.
  OpenFileRef a = fs_open_file(second, FS_MODE_READ);
  OpenFileRef b = fs_open_file(second, FS_MODE_READ);
  EXPECT_EQ(b.handle, a.handle + 1);
  EXPECT_EQ(fs_get_open_size(a), 4) << "the length is believed only as far as the block reaches";
  // Null outputs are accepted when the caller wants just the entry gone. Both entries are removed
  // before the block is freed, so none is left pointing at freed memory.
  fs_take_memory_block(a, nullptr, nullptr);
  fs_take_memory_block(b, nullptr, nullptr);
  pmem_free(other);
}

TEST_F(FsTest, CreateFoldersMakesEveryMissingLevel) {
  // The part after the last backslash is taken as a file name, so folders are made for a, b and c
  // but nothing for file.txt.
  EXPECT_EQ(fs_create_folders(spec_of("a\\b\\c\\file.txt")), 0);
  EXPECT_TRUE(fs::is_directory(host_ / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(host_ / "a" / "b" / "c" / "file.txt"));
  // The closing backslash makes d a folder too. Step by step the path is a, still a after the dot,
  // a\b, back to a, then a\d.
  EXPECT_EQ(fs_create_folders(spec_of("a\\.\\b\\..\\d\\")), 0);
  EXPECT_TRUE(fs::is_directory(host_ / "a" / "d"));

  write_host("plain", "a file");
  EXPECT_EQ(fs_create_folders(spec_of("plain\\x\\y.txt")), 3) << "a file stands in the way";

  // The free-space query is made to fail, while the name limit is wide enough not to interfere.
  // The caller gets ERR_VOLUME_QUERY rather than the raw 21, and not even the first folder is
  // made, so the volume is asked before anything is created.
  PfileVolumeFigures figures{};
  figures.free_space_error = 21;
  figures.max_name_length = 255;
  pfile_set_volume_figures(&figures);
  EXPECT_EQ(fs_create_folders(spec_of("e\\f\\g.txt")), ERR_VOLUME_QUERY);
  EXPECT_EQ(fs_create_file(spec_of("e\\f\\g.txt")), ERR_VOLUME_QUERY);
  EXPECT_FALSE(fs::exists(host_ / "e"));
}

TEST_F(FsTest, NamesTooLongForTheirVolumeFailBeforeTheHostIsAsked) {
  // The file really exists and the host could open it. A refusal can therefore come just from the
  // figures set below, which allow 8 characters where this name has 14.
  write_host("longername.txt", "x");
  PfileVolumeFigures figures{};
  figures.free_space = {1000, 8, 512};
  figures.max_name_length = 8;
  pfile_set_volume_figures(&figures);
  SpecRoot* s = spec_of("longername.txt");
  EXPECT_TRUE(is_none(fs_open_file(s, FS_MODE_READ)));
  EXPECT_EQ(fs_take_last_error(), ERR_NAME_TOO_LONG);
  EXPECT_EQ(fs_create_file(spec_of("toolongname.txt")), ERR_NAME_TOO_LONG);
  EXPECT_EQ(fs_delete_file(s), ERR_NAME_TOO_LONG);
  // Callers that return no error code show the failure in their own way: no kind, "does not
  // exist", "write protected" or size -1. A caller that must tell a long name from a missing file
  // has to take the last error.
  EXPECT_EQ(fs_file_kind(s), FS_FILE_NONE);
  EXPECT_EQ(fs_take_last_error(), ERR_NAME_TOO_LONG);
  EXPECT_EQ(fs_file_exists(s), 0);
  EXPECT_EQ(fs_file_in_use(s, 1), ERR_NAME_TOO_LONG);
  EXPECT_EQ(fs_write_protected(s), 1);
  EXPECT_EQ(fs_get_file_size(s), -1);
  EXPECT_FALSE(fs::exists(host_ / "toolongname.txt"));
  // The refused delete must not have touched the file.
  EXPECT_TRUE(fs::exists(host_ / "longername.txt"));
}

TEST_F(FsTest, FileKindsByExtension) {
  enum Make { kNone, kFile, kFolder };
  struct Case {
    const char* name;
    Make make;
    int32_t kind;
  };
  // The text after the last dot decides, in either case and by its first three letters: "a.b.wav"
  // and "SOUND.WAVE" are both sounds. Existence and being a folder come first, so missing.wav has
  // no kind and folder.kv3 is a folder, not a piece.
  const Case cases[] = {
      {"SOUND.WAVE", kFile, FS_FILE_SOUND},  // only three letters count
      {"NOTES", kFile, FS_FILE_OTHER},
      {"missing.wav", kNone, FS_FILE_NONE},
      {"folder.kv3", kFolder, FS_FILE_FOLDER},
      {"lesson.KV3", kFile, FS_FILE_PIECE},
      {"pack.app", kFile, FS_FILE_PACKAGED_PIECE},
      {"shapes.mod", kFile, FS_FILE_MODEL},
      {"tone.aif", kFile, FS_FILE_SOUND},
      {"clip.mpg", kFile, FS_FILE_MOVIE},
      {"intro.fli", kFile, FS_FILE_MOVIE},
      {"funcs.u32", kFile, FS_FILE_CODE_LIBRARY},
      {"readme.txt", kFile, FS_FILE_TEXT},
      {"setup.exe", kFile, FS_FILE_PROGRAM},
      {"icons.kl3", kFile, FS_FILE_LIBRARY},
      {"icons.kpr", kFile, FS_FILE_PACKAGED_LIBRARY},
      {"archive.tar.gz", kFile, FS_FILE_OTHER},
      {"a.b.wav", kFile, FS_FILE_SOUND},
      {"trailing.", kFile, FS_FILE_OTHER},
  };
  for (const Case& c : cases) {
    if (c.make == kFile) write_host(c.name, "x");
    if (c.make == kFolder) fs::create_directories(host_ / c.name);
    EXPECT_EQ(fs_file_kind(spec_of(c.name)), c.kind) << c.name;
  }
  EXPECT_EQ(fs_file_kind(spec("C:\\")), FS_FILE_NONE) << "a drive root";
}

TEST_F(FsTest, DeletesAndMovesFilesAndFolders) {
  write_host("one.txt", "1");
  write_host("two.txt", "2");
  // A move never replaces an existing target: 183 is the Windows code for "already exists". The
  // source stays where it was, so the next move can still use it.
  EXPECT_EQ(fs_move_file(spec_of("one.txt"), spec_of("two.txt")), 183);
  EXPECT_EQ(fs_move_file(spec_of("one.txt"), spec_of("moved.txt")), 0);
  EXPECT_EQ(read_host("moved.txt"), "1");
  EXPECT_EQ(fs_delete_file(spec_of("moved.txt")), 0);
  EXPECT_EQ(fs_delete_file(spec_of("moved.txt")), 2);
  fs::create_directories(host_ / "empty");
  // Deleting works on an empty folder as well as on a file.
  EXPECT_EQ(fs_delete_file(spec_of("empty")), 0);
  EXPECT_FALSE(fs::exists(host_ / "empty"));
  SpecRoot* memory = fspglue_new_memory_spec(0, 0, 0);
  specs_.push_back(memory);
  // This memory spec has no block, so there is nothing to delete, and that counts as success.
  EXPECT_EQ(fs_delete_file(memory), 0);
}

TEST_F(FsTest, FolderSearchesHandOutEachMatchOnce) {
  write_host("list/b.txt", "b");
  write_host("list/a.txt", "a");
  write_host("list/c.dat", "c");
  fs::create_directories(host_ / "list" / "sub");

  // Takes the result of a search that has already been started. fs_find_next is given no search
  // handle: it continues the search the file layer holds, so each search is read to its end before
  // the next one starts.
  auto collect = [&](ErrorCode first) {
    std::vector<std::string> found;
    if (first != 0) return found;
    // The spec is overwritten with each match. After the loop it still holds the last one, which
    // is how the folder can be checked there.
    SpecRoot* out = spec_of("");
    int32_t folder = -1;
    while (fs_find_next(out, &folder)) found.push_back(name_of(out) + (folder == 16 ? "/" : ""));
    EXPECT_EQ(folder_of(out), path("list\\"));
    return found;
  };
  EXPECT_EQ(collect(fs_find_first(spec_of("list\\*.txt"))), (std::vector<std::string>{"a.txt", "b.txt"}));
  // A folder without a name lists everything in it, subfolders included; those are reported with
  // 16, the Windows attribute for a directory.
  EXPECT_EQ(collect(fs_find_first(spec_of("list\\"))),
            (std::vector<std::string>{"a.txt", "b.txt", "c.dat", "sub/"}));
  // The pattern replaces the name in the spec, so x.txt plays no part and need not exist.
  EXPECT_EQ(collect(fs_find_first_pattern(spec_of("list\\x.txt"), "*.dat")), (std::vector<std::string>{"c.dat"}));
  EXPECT_EQ(fs_find_first(spec_of("list\\*.none")), 2);
  int32_t folder = -1;
  EXPECT_EQ(fs_find_next(spec_of(""), &folder), 0) << "a search that found nothing is over";
  EXPECT_EQ(fs_file_exists(spec_of("list\\*.dat")), 1) << "a pattern matches too";
  EXPECT_EQ(fs_file_exists(spec_of("list\\sub")), 1);
  EXPECT_EQ(fs_file_exists(spec_of("list\\none")), 0);
}

TEST_F(FsTest, SearchFileTriesThePieceProgramWindowsAndSystemFolders) {
  const fs::path windows = pfolders_windows_dir();
  const fs::path system = pfolders_system_dir();
  fs::create_directories(system);
  std::ofstream(system / "only-system.dat") << "s";
  std::ofstream(system / "both.dat") << "s";
  std::ofstream(windows / "both.dat") << "w";
  // Three copies of both.dat exist from here on. The one in the piece's folder must not be found
  // until a piece is open.
  write_host("piece/both.dat", "p");

  struct Case {
    const char* name;
    std::string folder;  // "" when not found
  };
  const std::string program = ppath_from_host(fs::path(KORVANA_TEST_DLL).parent_path().string()) + "\\";
  // both.dat lies in the Windows and the system folder, and the Windows one must win. kvtest.dll
  // is expected in the program's folder, nowhere.dat in none.
  const Case cases[] = {
      {"only-system.dat", ppath_from_host(system.string()) + "\\"},
      {"both.dat", ppath_from_host(windows.string()) + "\\"},
      {"kvtest.dll", program},
      {"nowhere.dat", ""},
  };
  for (const Case& c : cases) {
    SpecRoot* found = nullptr;
    // The folder in the spec does not exist, so a match shows that just the file name is used in
    // the search folders.
    EXPECT_EQ(fs_search_file(spec(std::string("C:\\nothing\\") + c.name), &found), c.folder.empty() ? 0 : 1) << c.name;
    // A found spec belongs to the caller and is not in specs_, so it is freed here. When nothing
    // is found the pointer stays null.
    if (found) {
      EXPECT_EQ(folder_of(found), c.folder) << c.name;
      EXPECT_EQ(name_of(found), c.name);
      fspglue_free_spec(found);
    }
  }

  // An open piece's folder comes first.
  PieceRecord* piece = open_current_piece();
  // The spec, the file number and the opened flag together make the record count as an open piece.
  // The spec stays owned by specs_, and TearDown empties the record.
  piece->spec = static_cast<FileSpec*>(spec_of("piece\\lesson.kv3"));
  piece->file_number = 1;
  piece->opened = 1;
  SpecRoot* found = nullptr;
  ASSERT_EQ(fs_search_file(spec("both.dat"), &found), 1);
  EXPECT_EQ(folder_of(found), path("piece\\"));
  fspglue_free_spec(found);
  // These files lie outside the test's own folder, where TearDown does not clean up. If they
  // stayed, they could be found by later searches.
  fs::remove(windows / "both.dat");
  fs::remove_all(system);
}

TEST_F(FsTest, SearchFolderListMakesTheFoundFolderAbsolute) {
  write_host("piece/rel/f.txt", "f");
  write_host("abs/g.txt", "g");
  PieceRecord* piece = open_current_piece();
  piece->spec = static_cast<FileSpec*>(spec_of("piece\\lesson.kv3"));
  piece->file_number = 1;
  piece->opened = 1;
  // The first folder is missing and the second entry is empty; both have to be passed over. The
  // last entry has no closing backslash, yet the folder found comes back with one.
  std::string list = "C:\\nowhere\\;;" + path("abs");
  SpecRoot* found = nullptr;
  ASSERT_EQ(fs_search_folder_list(spec("g.txt"), list.c_str(), &found), 1);
  EXPECT_EQ(folder_of(found), path("abs\\"));
  fspglue_free_spec(found);

  // A relative entry is found from the current folder and made absolute
  // against the piece's folder.
  std::string before = fs::current_path().string();
  // The relative entry "rel" exists just below the piece's folder, so that becomes the current
  // folder for the search. The current folder belongs to the whole process and is put back
  // straight after.
  fs::current_path(host_ / "piece");
  ASSERT_EQ(fs_search_folder_list(spec("f.txt"), "nowhere;rel", &found), 1);
  fs::current_path(before);
  EXPECT_EQ(folder_of(found), path("piece\\rel\\"));
  fspglue_free_spec(found);
  EXPECT_EQ(fs_search_folder_list(spec("f.txt"), "C:\\nowhere", &found), 0);
  // The pointer still held the spec freed above, so a null here shows that a failed search clears
  // its output.
  EXPECT_EQ(found, nullptr);
}

namespace {
// The registered instance functions receive nothing but a path, so the answer to give and the
// number of calls are kept in globals.
int32_t g_instance_answer = PINSTANCE_NOT_OPEN;
int g_later_instance_asked = 0;
int32_t stand_in_instance(const char*) { return g_instance_answer; }
int32_t later_instance(const char*) {
  ++g_later_instance_asked;
  return PINSTANCE_NOT_OPEN;
}
}  // namespace

TEST_F(FsTest, FileInUseAsksEveryInstanceThisOneIncluded) {
  write_host("shared.kv3", "x");
  SpecRoot* s = spec_of("shared.kv3");
  // Registers this instance with its real query function. It has nothing open, so it never ends
  // the walk before the scripted instances are asked.
  PinstanceId self = pinstance_register(main_file_open_query);
  EXPECT_EQ(fs_file_in_use(s, 1), 0) << "this instance has nothing open";
  PinstanceId other = pinstance_register(stand_in_instance);
  PinstanceId later = pinstance_register(later_instance);
  struct Case {
    int32_t answer, count_read_only, result;
  };
  // Answer 2 is never in use and answer 1 always is, whatever the flag. Answer 0 counts as in use
  // just when the flag is nonzero, and any nonzero value will do, as the row with 7 shows.
  const Case cases[] = {{2, 0, 0}, {2, 1, 0}, {0, 0, 0}, {0, 7, FS_IN_USE}, {1, 0, FS_IN_USE}, {1, 1, FS_IN_USE}};
  for (const Case& c : cases) {
    g_instance_answer = c.answer;
    // Reset for each row, because the count must be exactly 1 when the walk goes through to the
    // end and 0 when an earlier instance ends it.
    g_later_instance_asked = 0;
    EXPECT_EQ(fs_file_in_use(s, c.count_read_only), c.result) << "answer " << c.answer << ", flag " << c.count_read_only;
    EXPECT_EQ(g_later_instance_asked, c.result ? 0 : 1) << "the walk stops at the first instance using the file";
  }
  // The registrations are not part of the file table, so freeing the table would not remove them,
  // and later tests would still have these functions asked.
  pinstance_unregister(later);
  pinstance_unregister(other);
  pinstance_unregister(self);
}

TEST_F(FsTest, WriteProtectionIsTestedOnTheFileItself) {
  write_host("w.txt", "w");
  write_host("r.txt", "r");
  fs::permissions(host_ / "r.txt", fs::perms::owner_read);
  EXPECT_EQ(fs_write_protected(spec_of("w.txt")), 0);
  // A file that cannot be opened for writing for any reason counts as protected, even when it is
  // simply missing.
  EXPECT_EQ(fs_write_protected(spec_of("missing.txt")), 1);
  EXPECT_EQ(fs_write_protected(spec_of("r.txt")), 1);
  EXPECT_EQ(fs_take_last_error(), 5);

  fs::create_directories(host_ / "floppy");
  write_host("floppy/a.txt", "a");
  // Maps A: to a host folder and gives it the traits of a write-protected floppy. Error 19 below
  // is the Windows code for write-protected media, unlike the 5 of a read-only file.
  ppath_set_drive('A', (host_ / "floppy").c_str());
  phostfile_set_drive_type('A', PHOSTFILE_DRIVE_REMOVABLE);
  phostfile_set_write_protected('A', true);
  EXPECT_EQ(fs_write_protected(spec("A:\\a.txt")), 1);
  EXPECT_EQ(fs_take_last_error(), 19);
  EXPECT_EQ(std::distance(fs::directory_iterator(host_ / "floppy"), fs::directory_iterator()), 1)
      << "no probe file is made in the drive's root";
}

TEST_F(FsTest, PreparingARemovableWrite) {
  fs::create_directories(host_ / "floppy");
  ppath_set_drive('A', (host_ / "floppy").c_str());
  // A: is mapped but not yet marked as removable, so the call reports success without making a
  // folder.
  EXPECT_EQ(fs_prepare_removable_write(spec("A:\\d\\f.txt"), 1, 1), 0);
  EXPECT_FALSE(fs::exists(host_ / "floppy" / "d")) << "nothing is done on a fixed drive";

  phostfile_set_drive_type('A', PHOSTFILE_DRIVE_REMOVABLE);
  EXPECT_EQ(fs_drive_type(spec("A:\\d\\f.txt")), PHOSTFILE_DRIVE_REMOVABLE);
  phostfile_set_write_protected('A', true);
  EXPECT_EQ(fs_prepare_removable_write(spec("A:\\d\\f.txt"), 1, 1), ERR_WRITE_PROTECTED);
  phostfile_set_write_protected('A', false);
  PfileVolumeFigures figures{};
  figures.free_space_error = 21;
  figures.max_name_length = 255;
  pfile_set_volume_figures(&figures);
  EXPECT_EQ(fs_prepare_removable_write(spec("A:\\d\\f.txt"), 1, 1), ERR_VOLUME_QUERY);
  pfile_set_volume_figures(nullptr);
  // The last argument decides whether the file itself is made. With 0 just the folder d appears;
  // with 1, in the next call, d\e and an f.txt in it are created.
  EXPECT_EQ(fs_prepare_removable_write(spec("A:\\d\\f.txt"), 1, 0), 0);
  EXPECT_TRUE(fs::is_directory(host_ / "floppy" / "d"));
  EXPECT_FALSE(fs::exists(host_ / "floppy" / "d" / "f.txt"));
  EXPECT_EQ(fs_prepare_removable_write(spec("A:\\d\\e\\f.txt"), 1, 1), 0);
  EXPECT_TRUE(fs::exists(host_ / "floppy" / "d" / "e" / "f.txt"));
}

TEST_F(FsTest, DrivesAndTheCurrentAndProgramFolders) {
  EXPECT_EQ(fs_drive_type(spec("C:\\x.txt")), PHOSTFILE_DRIVE_FIXED);
  EXPECT_EQ(fs_drive_type(spec("x.txt")), 0) << "no root";
  std::string before = fs::current_path().string();
  EXPECT_EQ(fs_set_current_folder(spec_of("")), 0);
  SpecRoot* s = spec("any.txt");
  // Drive numbers start at 1 for A:, so 3 is C:, and 0 stands for the current drive.
  EXPECT_EQ(fs_get_drive_folder(0, s), 0);
  // The host reports its current folder with symbolic links resolved, so the expected path is
  // resolved the same way.
  EXPECT_EQ(folder_of(s), ppath_from_host(fs::canonical(host_).string()) + "\\");
  EXPECT_EQ(fs_get_drive_folder(3, s), 0) << "C: is the current drive";
  EXPECT_EQ(folder_of(s), ppath_from_host(fs::canonical(host_).string()) + "\\");
  EXPECT_EQ(fs_get_drive_folder(1, s), 0);
  EXPECT_EQ(folder_of(s), "\\") << "no drive A:";
  ppath_set_drive('A', host_.c_str());
  EXPECT_EQ(fs_get_drive_folder(1, s), 0);
  EXPECT_EQ(folder_of(s), "A:\\");
  // 3 is the Windows code for a missing folder.
  EXPECT_EQ(fs_set_current_folder(spec_of("missing\\")), 3);
  fs::current_path(before);

  // Starts with a folder and a name already set, to show that the program's folder replaces the
  // one and the other is emptied.
  SpecRoot* folder = spec("C:\\x\\y.txt");
  ASSERT_EQ(fs_get_program_folder(folder), 0);
  EXPECT_EQ(folder_of(folder), ppath_from_host(fs::path(KORVANA_TEST_DLL).parent_path().string()) + "\\");
  EXPECT_EQ(name_of(folder), "");
  SpecRoot* program = nullptr;
  ASSERT_EQ(fs_program_file_spec(&program), 0);
  EXPECT_EQ(name_of(program), "korvana_tests");
  fspglue_free_spec(program);
}

// Copying and parking, on removable drives A: and B: that stand for floppy
// drives.
class FsCopyTest : public FsTest {
 protected:
  // The base goes first, because it clears and recreates host_, in which the two drive folders are
  // made.
  void SetUp() override {
    FsTest::SetUp();
    fs::create_directories(host_ / "a");
    fs::create_directories(host_ / "b");
    ppath_set_drive('A', (host_ / "a").c_str());
    ppath_set_drive('B', (host_ / "b").c_str());
    phostfile_set_drive_type('A', PHOSTFILE_DRIVE_REMOVABLE);
    phostfile_set_drive_type('B', PHOSTFILE_DRIVE_REMOVABLE);
  }
  void TearDown() override {
    // The settings file is closed and removed here because it lies in the Windows folder, outside
    // host_. Left behind, its CloseFiles=0 could switch parking off for later tests.
    ini_close();
    fs::remove(fs::path(pfolders_windows_dir()) / "KV35.INI");
    FsTest::TearDown();
  }
  // 7i alone repeats every 256 bytes, so a swapped or repeated copy block would go unnoticed. The
  // i / 251 term prevents that: bytes 131072 apart differ by 10 or 11, modulo 256.
  static std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
  }
  OpenFileRef open(const std::string& windows_path, int32_t mode) {
    OpenFileRef ref = fs_open_file(spec(windows_path), mode);
    EXPECT_FALSE(is_none(ref)) << windows_path;
    return ref;
  }
};

// base has to stay the first member, because record_progress casts the FsProgress pointer it gets
// back to the whole record.
struct RecordingProgress {
  FsProgress base;
  std::vector<int32_t> reports;
  size_t cancel_at;  // the report that answers "cancel"
};

int32_t record_progress(FsProgress* progress, int32_t per_mille) {
  auto* record = reinterpret_cast<RecordingProgress*>(progress);
  record->reports.push_back(per_mille);
  // The report is stored before the comparison, so the size is at least 1 here and a cancel_at of
  // 0 never cancels.
  return record->reports.size() == record->cancel_at ? 1 : 0;
}

TEST_F(FsCopyTest, CopyingBetweenFloppiesParksBothFilesAndReportsProgress) {
  const std::string source_bytes = pattern(300000);
  write_host("a/source.bin", source_bytes);
  write_host("b/target.bin", "");
  OpenFileRef source = open("A:\\source.bin", FS_MODE_READ);
  OpenFileRef target = open("B:\\target.bin", FS_MODE_READ_WRITE);
  RecordingProgress progress{{record_progress}, {}, 0};
  // The refs are passed by address because parking changes them: the caller's own variables must
  // hold the parked refs afterwards, or it could not close them.
  EXPECT_EQ(fs_copy_contents(&source, &target, 0, &progress.base), 0);
  EXPECT_EQ(fs_take_last_error(), 0);
  EXPECT_EQ(source.kind, FS_REF_PARKED);
  EXPECT_EQ(target.kind, FS_REF_PARKED);
  EXPECT_EQ(fs_get_open_size(source), 300000) << "the size noted at parking";
  EXPECT_EQ(fs_parked_unchanged(source), 1);
  // Blocks of 131072 bytes, each reported after reading and after writing.
  EXPECT_EQ(progress.reports, (std::vector<int32_t>{436, 436, 873, 873, 1000, 1000}));
  EXPECT_EQ(fs_close_file(source), 0);
  EXPECT_EQ(fs_close_file(target), 0);
  EXPECT_EQ(fs_close_file(target), ERR_INVALID_ARGUMENT) << "the parked entry is gone";
  EXPECT_EQ(read_host("b/target.bin"), source_bytes);
}

TEST_F(FsCopyTest, WithCloseFilesOffNothingIsParked) {
  std::ofstream(fs::path(pfolders_windows_dir()) / "KV35.INI") << "[Preferences]\r\nCloseFiles=0\r\n";
  ASSERT_EQ(ini_open(), 1);
  fs_free_table();  // the setting is read once per table
  write_host("a/s.txt", "floppy");
  write_host("a/t.txt", "");
  // Both files are on the removable drive A:, so with the default setting this copy would have
  // parked them.
  OpenFileRef source = open("A:\\s.txt", FS_MODE_READ);
  OpenFileRef target = open("A:\\t.txt", FS_MODE_READ_WRITE);
  EXPECT_EQ(fs_copy_contents(&source, &target, 0, nullptr), 0);
  EXPECT_EQ(source.kind, FS_REF_DISK);
  EXPECT_EQ(target.kind, FS_REF_DISK);
  fs_close_file(source);
  fs_close_file(target);
  EXPECT_EQ(read_host("a/t.txt"), "floppy");
}

TEST_F(FsCopyTest, OnlyFilesOnRemovableDrivesAOrBAreParked) {
  fs::create_directories(host_ / "d");
  ppath_set_drive('D', (host_ / "d").c_str());
  phostfile_set_drive_type('D', PHOSTFILE_DRIVE_REMOVABLE);
  write_host("d/x.txt", "x");
  write_host("x.txt", "x");
  write_host("a/x.txt", "x");
  phostfile_set_drive_type('A', PHOSTFILE_DRIVE_FIXED);
  // Each name misses one condition: D: is removable but neither A: nor B:, the second file is on
  // an ordinary drive, and A: has been marked as fixed.
  for (const std::string& name : {std::string("D:\\x.txt"), path("x.txt"), std::string("A:\\x.txt")}) {
    OpenFileRef ref = open(name, FS_MODE_READ);
    // A file that does not qualify comes back with the same ref and stays open, so the original
    // ref is still the one to close.
    OpenFileRef parked = fs_park(ref);
    EXPECT_EQ(parked.handle, ref.handle) << name;
    EXPECT_EQ(parked.kind, FS_REF_DISK) << name;
    fs_close_file(ref);
  }
}

TEST_F(FsCopyTest, TwoParkedFilesWithTheSameFormerHandleGetDifferentKeys) {
  write_host("a/one.txt", "1");
  write_host("a/two.txt", "22");
  OpenFileRef one = open("A:\\one.txt", FS_MODE_READ);
  OpenFileRef parked_one = fs_park(one);
  EXPECT_EQ(parked_one.kind, FS_REF_PARKED);
  EXPECT_EQ(parked_one.handle, one.handle);
  // Parking closed the first file on the host, so its number is free for the second. Both would
  // then be parked under the same key, and closing or unparking one could hit the other; the
  // second therefore needs another key.
  OpenFileRef two = open("A:\\two.txt", FS_MODE_READ);
  ASSERT_EQ(two.handle, one.handle) << "the host gives the freed handle again";
  OpenFileRef parked_two = fs_park(two);
  EXPECT_EQ(parked_two.kind, FS_REF_PARKED);
  EXPECT_NE(parked_two.handle, parked_one.handle);
  EXPECT_EQ(fs_get_open_size(parked_one), 1);
  EXPECT_EQ(fs_get_open_size(parked_two), 2);
  // Unparking opens the file again and gives a disk ref. Reading "22" shows that the key led to
  // the right one of the two files.
  OpenFileRef back = fs_unpark(parked_two);
  EXPECT_EQ(back.kind, FS_REF_DISK);
  char buffer[2] = {};
  EXPECT_EQ(fs_read_at(back, buffer, 2, FS_FROM_START, 0), 2);
  EXPECT_EQ(std::string(buffer, 2), "22");
  EXPECT_EQ(fs_read_at(parked_one, buffer, 1, FS_FROM_START, 0), -1) << "a parked ref holds no host handle";
  fs_close_file(back);
  fs_close_file(parked_one);
}

TEST_F(FsCopyTest, CancelAppendAndCutAndFailures) {
  write_host("a/s.bin", pattern(5000));
  write_host("b/t.bin", "head");
  OpenFileRef source = open("A:\\s.bin", FS_MODE_READ);
  OpenFileRef target = open("B:\\t.bin", FS_MODE_READ_WRITE);
  // Cancels at the first report, which comes after the first block is read and before it is
  // written. The target must not have been cut by then either.
  RecordingProgress cancel{{record_progress}, {}, 1};
  EXPECT_EQ(fs_copy_contents(&source, &target, 0, &cancel.base), ERR_USER_CANCELLED);
  EXPECT_EQ(fs_take_last_error(), ERR_USER_CANCELLED);
  EXPECT_EQ(read_host("b/t.bin"), "head") << "cancelled before the first write";

  // The third argument set to 1 appends, so the target keeps "head" in front. With 0, as in the
  // copies below, it is overwritten from the start and cut to the source's length.
  EXPECT_EQ(fs_copy_contents(&source, &target, 1, nullptr), 0);
  EXPECT_EQ(read_host("b/t.bin"), "head" + pattern(5000));

  write_host("a/short.bin", "abc");
  OpenFileRef short_source = open("A:\\short.bin", FS_MODE_READ);
  EXPECT_EQ(fs_copy_contents(&short_source, &target, 0, nullptr), 0);
  EXPECT_EQ(read_host("b/t.bin"), "abc") << "the target is cut to the source's length";

  // A read or write error ends the copy and comes back as the host's own code. Each injection
  // covers one call, so the failed read does not disturb the write test after it.
  phostfile_inject_error(PhostfileOp::kRead, 1117, 1);
  EXPECT_EQ(fs_copy_contents(&source, &target, 0, nullptr), 1117);
  phostfile_inject_error(PhostfileOp::kWrite, ERR_DISK_FULL, 1);
  EXPECT_EQ(fs_copy_contents(&source, &target, 0, nullptr), ERR_DISK_FULL);
  fs_close_file(source);
  fs_close_file(short_source);
  fs_close_file(target);
}

TEST_F(FsCopyTest, ProgressOfLargeCopiesIsComputedInSixtyFourBits) {
  const size_t size = 3000000;  // done x 1000 passes 2^31 after about 2.1 MB
  write_host("big.bin", pattern(size));
  write_host("copy.bin", "");
  OpenFileRef source = open(path("big.bin"), FS_MODE_READ);
  OpenFileRef target = open(path("copy.bin"), FS_MODE_READ_WRITE);
  RecordingProgress progress{{record_progress}, {}, 0};
  ASSERT_EQ(fs_copy_contents(&source, &target, 0, &progress.base), 0);
  ASSERT_FALSE(progress.reports.empty());
  // At the end, done x 1000 is 3,000,000,000, above the 32-bit limit of 2,147,483,647. In 32 bits
  // the later reports would turn negative, which the check against the previous report catches.
  for (size_t i = 1; i < progress.reports.size(); ++i) {
    EXPECT_GE(progress.reports[i], progress.reports[i - 1]) << "report " << i;
    EXPECT_LE(progress.reports[i], 1000) << "report " << i;
  }
  EXPECT_EQ(progress.reports.back(), 1000);
  fs_close_file(source);
  fs_close_file(target);
  EXPECT_EQ(fs::file_size(host_ / "copy.bin"), size);
}

TEST_F(FsCopyTest, AMissingFloppyFileAsksForItsDisk) {
  write_host("a/data.bin", "contents");
  OpenFileRef parked = fs_park(open("A:\\data.bin", FS_MODE_READ));
  ASSERT_EQ(parked.kind, FS_REF_PARKED);
  fs::rename(host_ / "a" / "data.bin", host_ / "elsewhere.bin");  // the disk was taken out
  EXPECT_EQ(fs_parked_unchanged(parked), 0);

  // The count is a running total, so the test compares it with its value from before the dialog.
  size_t asked = pmodal_question_count();
  // The answers are used in order: OK makes the file layer look for the file again, and as it is
  // still missing, the second question gets Cancel and ends the attempt.
  pmodal_script_answer(1101, 1);  // OK: try again
  pmodal_script_label(1101, "Cancel");
  EXPECT_TRUE(is_none(fs_unpark(parked)));
  EXPECT_EQ(fs_take_last_error(), ERR_USER_CANCELLED);
  EXPECT_EQ(pmodal_question_count(), asked + 2) << "asked again after OK";
  const PModalQuestion* question = pmodal_last_question();
  ASSERT_NE(question, nullptr);
  std::string text;
  for (const PModalControl& control : question->controls) {
    if (control.id == 100) text = control.text;
  }
  EXPECT_EQ(text, "Cannot find data.bin, Please insert in drive A:");
  PPoint screen = pwin_screen_size();
  // left + right is twice the centre, so for a centred window it equals the screen width. The
  // tolerance of 1 allows for rounding when the sizes do not halve evenly.
  EXPECT_NEAR(question->rect.left + question->rect.right, screen.x, 1) << "centred on the screen";
  EXPECT_NEAR(question->rect.top + question->rect.bottom, screen.y, 1);

  fs::rename(host_ / "elsewhere.bin", host_ / "a" / "data.bin");  // the disk is back
  EXPECT_EQ(fs_parked_unchanged(parked), 1);
  // The cancelled attempt did not use up the parked ref, so the same ref works once the file is
  // back.
  OpenFileRef back = fs_unpark(parked);
  ASSERT_EQ(back.kind, FS_REF_DISK);
  EXPECT_EQ(read_all(back), "contents");
  fs_close_file(back);
}

TEST_F(FsCopyTest, AChangedFloppyFileIsNotTakenForTheParkedOne) {
  write_host("a/data.bin", "contents");
  OpenFileRef parked = fs_park(open("A:\\data.bin", FS_MODE_READ));
  // The new contents are 14 bytes instead of 8, so the files differ in size even if both writes
  // get the same time.
  write_host("a/data.bin", "other contents");
  EXPECT_EQ(fs_parked_unchanged(parked), 0);
  pmodal_script_label(1101, "Cancel");
  EXPECT_TRUE(is_none(fs_unpark(parked)));
  // The scripted answer has been used, which shows that a file of the right name was still not
  // accepted and the disk was asked for.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(fs_close_file(parked), 0) << "the given-up ref still closes";
}

TEST_F(FsCopyTest, AChangeDiskDialogThatCannotBeShownIsAnInternalError) {
  write_host("a/data.bin", "contents");
  OpenFileRef parked = fs_park(open("A:\\data.bin", FS_MODE_READ));
  // With the file gone, unparking cannot succeed without asking for the disk, which leads to the
  // dialog that is made to fail.
  fs::remove(host_ / "a" / "data.bin");
  pmodal_script_answer(1101, PMODAL_FAILED);
  pmodal_script_answer(0, PMB_IDOK);  // the internal-error box
  // A dialog that cannot be shown is not treated as a cancel: the internal-error box is answered
  // and the call leaves by an exception. The parked entry is still there and has to be closed.
  EXPECT_THROW(fs_unpark(parked), SyserrorUnwind);
  fs_close_file(parked);
}
