// File stamps: where they lie, writing them, and the verdicts on stamps
// that are read (kind, byte order, format generation, damage).
#include "core/version.h"

#include "core/swap.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

// Collects the files a test opens, so that a test can pass open_file's result straight to a call
// and leave the closing to TearDown.
class VersionTest : public StoreTest {
 protected:
  // Opens the file for reading and writing; the ref is closed at teardown.
  OpenFileRef open_file(const std::string& name, const Bytes& bytes) {
    write_file(path(name), bytes);
    Spec spec(path(name));
    OpenFileRef file = fs_open_file(spec, FS_MODE_READ_WRITE);
    EXPECT_NE(file.handle, 0u);
    opened_.push_back(file);
    return file;
  }
  // Files are closed before the base class tears down. The swap flag is global, so a test that
  // turns it on would otherwise change the verdicts of later ones.
  void TearDown() override {
    for (OpenFileRef file : opened_) fs_close_file(file);
    swap_set_enabled(false);
    StoreTest::TearDown();
  }
  std::vector<OpenFileRef> opened_;
};

// Packs the four 32-bit values into the 16 bytes of a stamp. The complement is a parameter of its
// own so that a test can pass a wrong one.
Bytes stamp(uint32_t kind, uint32_t complement, uint32_t version, int32_t generation) {
  Bytes bytes(16);
  rmfmt_write_stamp(FileStamp{kind, complement, version, generation}, bytes.data());
  return bytes;
}

// The same stamp as written on the other platform: the kind's first
// character differs and the numbers are big-endian.
Bytes foreign_stamp(uint32_t kind, int32_t generation) {
  // The kind's first character is its low byte, so only that byte is replaced. The complement must
  // be taken from the changed kind, or the stamp would count as damaged.
  uint32_t other = (kind & 0xFFFFFF00u) | 'M';
  // Swapping beforehand makes the ordinary writer put out big-endian bytes: 22 (0x00000016)
  // becomes 0x16000000, and -5 (0xFFFFFFFB) becomes 0xFBFFFFFF.
  return stamp(other, ~other, __builtin_bswap32(22), static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(generation))));
}

TEST_F(VersionTest, ProgramVersionComesFromTheVersionResource) { EXPECT_EQ(version_get_program(), 22u); }

// Generations here are negative and count downwards, so against the current -5 a stored -4 is
// older and -6 newer. With VERSION_KIND_ANY the generation is not judged either: -9 passes. In the
// other byte order an older stamp is reported as unconvertible instead of too old, while a newer
// one is still too new.
TEST_F(VersionTest, CheckVerdicts) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t expected_kind;
    ErrorCode expected;
  };
  uint32_t piece = VERSION_KIND_PIECE;
  Bytes copyright(16, ' ');
  // The text is exactly 16 characters, the size of a stamp, so its terminator is not copied.
  std::memcpy(copyright.data(), "Copyright (c) 19", 16);
  const Case cases[] = {
      {"current piece", stamp(piece, ~piece, 22, -5), piece, 0},
      {"older generation", stamp(piece, ~piece, 22, -4), piece, ERR_FORMAT_TOO_OLD},
      {"newer generation", stamp(piece, ~piece, 22, -6), piece, ERR_FORMAT_TOO_NEW},
      {"library opened as a piece", stamp(VERSION_KIND_LIBRARY, ~VERSION_KIND_LIBRARY, 22, -5), piece, ERR_WRONG_KIND},
      {"any kind accepted", stamp(VERSION_KIND_MODEL, ~VERSION_KIND_MODEL, 22, -9), VERSION_KIND_ANY, 0},
      {"complement broken", stamp(piece, piece, 22, -5), piece, ERR_FILE_DAMAGED},
      {"old text format", copyright, piece, ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"other byte order", foreign_stamp(piece, -5), piece, ERR_OTHER_BYTE_ORDER},
      {"other byte order, older", foreign_stamp(piece, -4), piece, ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"other byte order, newer", foreign_stamp(piece, -6), piece, ERR_FORMAT_TOO_NEW},
      {"short file", Bytes(10, 0), piece, ERR_FILE_DAMAGED},
      {"empty file", Bytes(), piece, ERR_FILE_DAMAGED},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files stay open until TearDown, so each case gets a name of its own: s0, s1 and so on.
    OpenFileRef file = open_file("s" + std::to_string(i++), c.file);
    int32_t base = 0, generation = 0;
    EXPECT_EQ(version_stamp_handler(VERSION_MODE_CHECK, file, &base, c.expected_kind, &generation), c.expected);
    // The base is reported whatever the verdict, even for the empty file.
    EXPECT_EQ(base, 32);
    // Recognising a stamp of the other byte order must not turn swapping on by itself.
    EXPECT_FALSE(swap_is_enabled());
  }
}

// User records are current at generation -4, where a piece is already too old. The same piece file
// passes the v30 handler and is refused by the present one.
TEST_F(VersionTest, UserRecordsAndPreviousGenerations) {
  uint32_t records = VERSION_KIND_USER_RECORDS;
  int32_t base = 0, generation = 0;
  OpenFileRef current = open_file("u1", stamp(records, ~records, 22, -4));
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_CHECK, current, &base, records, &generation), 0);
  EXPECT_EQ(generation, -4);
  OpenFileRef older = open_file("u2", stamp(VERSION_KIND_PIECE, ~VERSION_KIND_PIECE, 21, -4));
  EXPECT_EQ(version_stamp_handler_v30(VERSION_MODE_CHECK, older, &base, VERSION_KIND_PIECE, &generation), 0);
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_CHECK, older, &base, VERSION_KIND_PIECE, &generation),
            ERR_FORMAT_TOO_OLD);
  // The old handler takes positive generations as well as -1, while 4 lies beyond what it accepts
  // and counts as damage.
  for (int32_t stored : {3, -1}) {
    OpenFileRef old = open_file("o" + std::to_string(stored), stamp(VERSION_KIND_PIECE, ~VERSION_KIND_PIECE, 1, stored));
    EXPECT_EQ(version_stamp_handler_old(VERSION_MODE_WRITE, old, &base, VERSION_KIND_PIECE, &generation), 0) << stored;
    EXPECT_EQ(base, 32);
  }
  OpenFileRef newer = open_file("o4", stamp(VERSION_KIND_PIECE, ~VERSION_KIND_PIECE, 1, 4));
  EXPECT_EQ(version_stamp_handler_old(VERSION_MODE_CHECK, newer, &base, VERSION_KIND_PIECE, &generation),
            ERR_FILE_DAMAGED);
}

// Positive generations are older than all negative ones here, so 3 against -5 is too old. Among
// positive ones the larger is newer: 3 against 4 is too old, but 4 against 3 is damage, not "too
// new".
TEST_F(VersionTest, CheckRange) {
  struct Case {
    int32_t stored, expected;
    ErrorCode verdict;
  };
  const Case cases[] = {{-5, -5, 0}, {-4, -5, ERR_FORMAT_TOO_OLD}, {-6, -5, ERR_FORMAT_TOO_NEW},
                        {3, 3, 0},   {3, 4, ERR_FORMAT_TOO_OLD},  {3, -5, ERR_FORMAT_TOO_OLD},
                        {4, 3, ERR_FILE_DAMAGED}};
  for (const Case& c : cases) {
    // The expected generation is passed as both limits, a range of one value.
    EXPECT_EQ(version_check_range(c.stored, c.expected, c.expected), c.verdict) << c.stored << " vs " << c.expected;
  }
  // With swapping on, the pair -4 and -5 that was merely too old above becomes unconvertible.
  // TearDown turns the flag off again.
  swap_set_enabled(true);
  EXPECT_EQ(version_check_range(-4, -5, -5), ERR_OLD_FORMAT_UNCONVERTIBLE);
}

TEST_F(VersionTest, WritingAndCreating) {
  // Filled with 0xEE so that a stray write would show in the comparison below.
  OpenFileRef file = open_file("w", Bytes(100, 0xEE));
  int32_t base = 0, generation = 0;
  // Four blanks write nothing.
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_WRITE, file, &base, VERSION_KIND_ANY, &generation), 0);
  EXPECT_EQ(read_file(path("w")), Bytes(100, 0xEE));
  // Create mode puts the stamp at the end of the file.
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_CREATE, file, &base, VERSION_KIND_MODEL, &generation), 0);
  // The base lies 32 bytes behind the start of the stamp: 100 + 32 = 132. The stamp itself takes
  // only 16, so the file ends at 116.
  EXPECT_EQ(base, 132);
  Bytes bytes = read_file(path("w"));
  // An ASSERT, because the iterators below reach 100 bytes into the data.
  ASSERT_EQ(bytes.size(), 116u);
  EXPECT_EQ(Bytes(bytes.begin() + 100, bytes.end()), stamp(VERSION_KIND_MODEL, ~VERSION_KIND_MODEL, 22, -5));
  // Without a file only the base and generation are reported.
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_WRITE, OpenFileRef{}, &base, VERSION_KIND_USER_RECORDS, &generation), 0);
  EXPECT_EQ(base, 32);
  EXPECT_EQ(generation, -4);
}

// The offset is the 32-bit number at byte 32 of a file beginning with "MZ"; otherwise the result
// is 0. It is returned although 4096 lies beyond this 64-byte file. Forty bytes are too few, even
// though they include the number itself.
TEST_F(VersionTest, ExecutableOffset) {
  Bytes exe(64, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  rmfmt_put32(exe.data() + 32, 4096);
  EXPECT_EQ(version_exe_offset(open_file("e1", exe)), 4096u);
  Bytes short_exe(exe.begin(), exe.begin() + 40);
  EXPECT_EQ(version_exe_offset(open_file("e2", short_exe)), 0u);
  exe[1] = 'X';
  EXPECT_EQ(version_exe_offset(open_file("e3", exe)), 0u);
  exe[1] = 'Z';
  write_file(path("e4"), exe);
  Spec spec(path("e4"));
  // The cast picks the overload that takes a spec instead of an open file.
  EXPECT_EQ(version_exe_offset(static_cast<SpecRoot*>(spec)), 4096u);
  // A stamp position that leaves no room for the header is damage.
  rmfmt_put32(exe.data() + 32, 0xFFFFFF00u);
  int32_t base = 0, generation = 0;
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_CHECK, open_file("e5", exe), &base, VERSION_KIND_PIECE, &generation),
            ERR_FILE_DAMAGED);
}

TEST_F(VersionTest, ConversionRewritesTheForeignStamp) {
  OpenFileRef file = open_file("f", foreign_stamp(VERSION_KIND_PIECE, -5));
  // With swapping on, the stamp that CheckVerdicts sees refused for its byte order is accepted,
  // and even check mode writes to the file, so it has to be open for writing.
  swap_set_enabled(true);
  int32_t base = 0, generation = 0;
  EXPECT_EQ(version_stamp_handler(VERSION_MODE_CHECK, file, &base, VERSION_KIND_PIECE, &generation), 0);
  EXPECT_EQ(generation, -5);
  // Read back while the file is still open, so the rewritten stamp must already have reached it.
  // 22 and -5 now read correctly without swapping.
  Bytes bytes = read_file(path("f"));
  FileStamp stored;
  rmfmt_read_stamp(bytes.data(), &stored);
  EXPECT_EQ(stored.version, 22u);
  EXPECT_EQ(stored.generation, -5);
}

}  // namespace
