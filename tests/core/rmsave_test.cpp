// Saving a record store: the commit, the directory's fresh places,
// compaction of new space and of the whole file, trimming the end, and
// copying a store into another file with and without switching to it.
#include <map>

#include "core/rmhole.h"
#include "platform/pfile.h"
#include "platform/phostfile.h"
#include "platform/pjournal.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

class RmsaveTest : public StoreTest {
 protected:
  void TearDown() override {
    pjournal_stop();
    pfile_set_volume_figures(nullptr);
    pmem_set_figures(nullptr);
    pmem_fail_after(-1);
    StoreTest::TearDown();
  }
  RecordFileHeader file_header(const std::string& name) {
    Bytes file = read_file(path(name));
    RecordFileHeader header{};
    if (file.size() >= 106) rmfmt_read_header(file.data() + 32, &header);
    return header;
  }
};

RecordKey rmsave_key(uint32_t number, int32_t slot = 1) { return rmfmt_key(slot, number); }

bool hole_covers(const RecordFileSlot* s, int64_t position, int64_t length) {
  for (int32_t i = 0; i < s->hole_count; ++i) {
    RecordHole hole = rmhole_get(s, i);
    if (hole.position <= position && hole.position + hole.length >= position + length) return true;
  }
  return false;
}

TEST_F(RmsaveTest, SavingWithoutChangesWritesNothing) {
  ASSERT_EQ(open_store("s.kv3", 1), 0);
  ASSERT_EQ(put(rmsave_key(1), "one"), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->flags & RMHND_MODIFIED, 0);
  EXPECT_EQ(s->flags & RMHND_SAVED, RMHND_SAVED);
  pjournal_start();
  EXPECT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(pjournal_count(), 0);
}

TEST_F(RmsaveTest, EachSaveWritesTheDirectoryToFreshSpace) {
  ASSERT_EQ(open_store("s.kv3", 1), 0);
  for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(put(rmsave_key(n), std::string(100, static_cast<char>('a' + n))), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  RecordFileHeader first = file_header("s.kv3");
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->header.directory_position, 0u);  // unknown: the next save goes elsewhere
  ASSERT_EQ(put(rmsave_key(2), std::string(100, 'Z')), 0);
  EXPECT_FALSE(hole_covers(s, first.directory_position, first.directory_size));
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  RecordFileHeader second = file_header("s.kv3");
  EXPECT_NE(second.directory_position, first.directory_position);
  EXPECT_TRUE(hole_covers(s, first.directory_position, first.directory_size));
  EXPECT_EQ(second.used_end, static_cast<uint32_t>(s->committed_size));
  EXPECT_EQ(second.data_size, second.used_end - second.directory_size - 106);
  EXPECT_EQ(second.record_bytes, second.data_size - second.free_bytes);
}

TEST_F(RmsaveTest, CompactingNewSpaceMovesOnlyNewRecords) {
  ASSERT_EQ(open_store("c.kv3", 1), 0);
  for (uint16_t n = 1; n <= 3; ++n) ASSERT_EQ(put(rmsave_key(n), std::string(50, static_cast<char>('a' + n))), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  record_delete(rmsave_key(2));  // saved space: stays as it is
  ASSERT_EQ(put(rmsave_key(10), std::string(100, 'A')), 0);
  ASSERT_EQ(put(rmsave_key(11), std::string(200, 'B')), 0);
  ASSERT_EQ(put(rmsave_key(12), std::string(300, 'C')), 0);
  record_delete(rmsave_key(11));
  RecordFileSlot* s = rmhnd_slot(1);
  int32_t committed = s->committed_size;
  uint32_t at1 = entry_of(rmsave_key(1)).position, at3 = entry_of(rmsave_key(3)).position;
  uint32_t at10 = entry_of(rmsave_key(10)).position, at12 = entry_of(rmsave_key(12)).position;
  ASSERT_GE(static_cast<int32_t>(at10), committed);
  ASSERT_EQ(rmhnd_flush(1, RMHND_COMPACT_NEW_SPACE), 0);
  EXPECT_EQ(entry_of(rmsave_key(1)).position, at1);
  EXPECT_EQ(entry_of(rmsave_key(3)).position, at3);
  EXPECT_EQ(entry_of(rmsave_key(10)).position, at10);
  EXPECT_EQ(entry_of(rmsave_key(12)).position, at12 - 200);  // over the hole of record 11
  EXPECT_EQ(s->committed_size, static_cast<int32_t>(at12 - 200 + 300 + s->header.directory_size));
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("c.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmsave_key(1)), std::string(50, 'b'));
  EXPECT_EQ(get(rmsave_key(2)), "<missing>");
  EXPECT_EQ(get(rmsave_key(10)), std::string(100, 'A'));
  EXPECT_EQ(get(rmsave_key(12)), std::string(300, 'C'));
}

TEST_F(RmsaveTest, CompactingTheWholeFile) {
  // Data area: a 100-byte hole, record A, a 50-byte hole, record B, the
  // directory.
  Bytes file(32, 0);
  rmfmt_write_stamp(FileStamp{VERSION_KIND_PIECE, ~VERSION_KIND_PIECE, 22, -5}, file.data());
  RecordFileHeader h{};
  h.version = 4;
  h.entry_count = 2;
  h.directory_size = 32;
  h.directory_position = 326;
  h.used_end = 358;
  h.data_size = 220;
  h.free_bytes = 150;
  h.record_bytes = 70;
  file.resize(358, 0);
  rmfmt_write_header(h, file.data() + 32);
  std::fill(file.begin() + 206, file.begin() + 246, 'A');
  std::fill(file.begin() + 296, file.begin() + 326, 'B');
  rmfmt_write_entry(RecordDirEntry{1, 0, 0, 206, 40}, file.data() + 326);
  rmfmt_write_entry(RecordDirEntry{2, 0, 0, 296, 30}, file.data() + 342);
  write_file(path("w.kv3"), file);

  ASSERT_EQ(open_store("w.kv3", 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  s->flags |= RMHND_MODIFIED;
  ASSERT_EQ(rmhnd_flush(1, RMHND_COMPACT_WHOLE), 0);
  EXPECT_EQ(entry_of(rmsave_key(1)).position, 106u);  // down by 100
  EXPECT_EQ(entry_of(rmsave_key(2)).position, 146u);  // down by 150
  RecordFileHeader saved = file_header("w.kv3");
  EXPECT_EQ(saved.directory_position, 176u);  // no hole left: at the new used end
  EXPECT_EQ(saved.used_end, 208u);
  EXPECT_EQ(saved.free_bytes, 0u);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  EXPECT_EQ(stdfs::file_size(path("w.kv3")), 208u);
  ASSERT_EQ(open_store("w.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmsave_key(1)), std::string(40, 'A'));
  EXPECT_EQ(get(rmsave_key(2)), std::string(30, 'B'));
}

TEST_F(RmsaveTest, TrimmingTheEnd) {
  ASSERT_EQ(open_store("t.kv3", 1), 0);
  ASSERT_EQ(put(rmsave_key(1), std::string(100, 'a')), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  int32_t committed = s->committed_size;
  ASSERT_EQ(put(rmsave_key(2), std::string(5000, 'b')), 0);
  int32_t grown = s->used_end;
  record_delete(rmsave_key(2));  // own: a hole up to the used end
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_LT(s->used_end, grown);
  EXPECT_GE(s->used_end, committed);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  EXPECT_EQ(stdfs::file_size(path("t.kv3")), file_header("t.kv3").used_end);
  // The header's data area ends where the trimmed used area ends.
  RecordFileHeader trimmed = file_header("t.kv3");
  EXPECT_EQ(trimmed.data_size, trimmed.used_end - trimmed.directory_size - 106);
  EXPECT_EQ(trimmed.record_bytes, trimmed.data_size - trimmed.free_bytes);

  // The used end never goes below the committed size; the part of the hole
  // that the committed size keeps stays a hole.
  ASSERT_EQ(open_store("t.kv3", 1), 0);
  s = rmhnd_slot(1);
  rmhole_clear(s);
  s->committed_size = 1000;
  s->used_end = 1200;
  ASSERT_EQ(rmhole_add(s, 900, 300), 0);
  rmhnd_trim_end(s);
  EXPECT_EQ(s->used_end, 1000);
  ASSERT_EQ(s->hole_count, 1);
  EXPECT_EQ(rmhole_get(s, 0).position, 900);
  EXPECT_EQ(rmhole_get(s, 0).length, 100);
}

TEST_F(RmsaveTest, FailedSaveLeavesTheCommittedState) {
  ASSERT_EQ(open_store("f.kv3", 1), 0);
  ASSERT_EQ(put(rmsave_key(1), "first"), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(put(rmsave_key(1), "second"), 0);
  ASSERT_EQ(put(rmsave_key(2), "more"), 0);
  // The disk fails at each of the save's first steps in turn.
  for (int fail_at = 0; fail_at < 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    pjournal_start();
    pjournal_cut_after(fail_at);
    ErrorCode error = rmhnd_flush(1, 0);
    pjournal_stop();
    EXPECT_NE(error, 0);
    EXPECT_EQ(record_last_error(), error);
    EXPECT_EQ(rmhnd_slot(1)->flags & RMHND_MODIFIED, RMHND_MODIFIED);
    ASSERT_EQ(open_store("f.kv3", 2, 0), 0);
    EXPECT_EQ(get(rmsave_key(1, 2)), "first");
    rmhnd_close_file(2);
  }
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(open_store("f.kv3", 2, 0), 0);
  EXPECT_EQ(get(rmsave_key(1, 2)), "second");
  EXPECT_EQ(get(rmsave_key(2, 2)), "more");
}

// Saves one after another gather their records in the same kept buffer: a
// save whose buffer write fails is followed by one that succeeds, each
// writing every record whole (never bytes left from an earlier save), in
// pieces of the size memory allows.
TEST_F(RmsaveTest, SavesInTurnWriteEveryRecordWholeAfterAFailedWrite) {
  ASSERT_EQ(open_store("b.kv3", 1), 0);
  std::map<uint16_t, std::string> expected;
  auto edit = [&](char fill, size_t length) {
    for (uint16_t n = 2; n < 60; ++n) {
      expected[n] = std::string(length + n % 7, static_cast<char>(fill + n % 5));
      ASSERT_EQ(put(rmsave_key(n), expected[n]), 0);
    }
  };
  auto expect_saved = [&](const char* stage) {
    ASSERT_EQ(open_store("b.kv3", 2, 0), 0) << stage;
    for (const auto& [n, bytes] : expected) EXPECT_EQ(get(rmsave_key(n, 2)), bytes) << stage << ", record " << n;
    rmhnd_close_file(2);
  };
  edit('a', 9000);  // records end to end: gathered, several buffers full
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  expect_saved("first save");
  const PmemFigures small{uint64_t{1} << 32, 512};
  for (const PmemFigures* figures : {static_cast<const PmemFigures*>(nullptr), &small}) {
    pmem_set_figures(figures);
    edit(figures ? 'k' : 'f', figures ? 300 : 5000);
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, 1, 1);  // the second buffer write
    EXPECT_NE(rmhnd_flush(1, 0), 0);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    ASSERT_EQ(rmhnd_flush(1, 0), 0);
    expect_saved(figures ? "short of memory" : "after the failed save");
  }
  pmem_set_figures(nullptr);
  edit('s', 40);  // shorter records: a buffer filled less than before
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  expect_saved("shorter records");
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("b.kv3", 1, 0), 0);
  for (const auto& [n, bytes] : expected) EXPECT_EQ(get(rmsave_key(n)), bytes) << "reopened, record " << n;
}

// The stamp handler of a store kept at byte 1000 of a file whose own start
// does not say so.
constexpr int32_t kHostBytes = 1000;
ErrorCode stamp_at_host_end(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation) {
  *generation = VERSION_GENERATION;
  *base = kHostBytes + RMFMT_STAMP_AREA;
  if (file.handle == 0 && file.kind == 0) return 0;
  uint32_t version = version_get_program();
  return version_check_stamp(mode, file, kHostBytes, &kind, &version, VERSION_GENERATION, generation);
}

// A store at the end of a file that is no executable (created inside it, or
// copied into it with the switch) saves its stamp at its own base; the host
// file's bytes stay as they were.
TEST_F(RmsaveTest, StoreAtTheEndOfAnotherFileIsSaved) {
  const Bytes host(kHostBytes, 'h');
  write_file(path("inside.dat"), host);
  write_file(path("copied.dat"), host);
  ASSERT_EQ(open_store("inside.dat", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_CREATE), 0);
  ASSERT_EQ(open_store("src.kv3", 2), 0);
  ASSERT_EQ(put(rmsave_key(7, 2), "copied along"), 0);
  Spec copied(path("copied.dat"));
  OpenFileRef target = fs_open_file(copied, FS_MODE_READ_WRITE);
  ASSERT_EQ(rmhnd_copy_to_file(2, target, 1), 0);
  for (int32_t slot : {1, 2}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(rmhnd_slot(slot)->base, kHostBytes + RMFMT_STAMP_AREA);
    ASSERT_EQ(put(rmsave_key(1, slot), "first save"), 0);
    EXPECT_EQ(rmhnd_flush(slot, RMHND_COMPACT_NONE), 0);
    ASSERT_EQ(put(rmsave_key(1, slot), "second save, longer"), 0);
    ASSERT_EQ(put(rmsave_key(2, slot), std::string(3000, 'z')), 0);
    EXPECT_EQ(rmhnd_flush(slot, RMHND_COMPACT_WHOLE), 0);
    ASSERT_EQ(rmhnd_close_file(slot), 0);
  }
  for (const char* name : {"inside.dat", "copied.dat"}) {
    SCOPED_TRACE(name);
    Bytes file = read_file(path(name));
    ASSERT_GT(file.size(), host.size() + 106);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + kHostBytes), host);
    Spec spec(path(name));
    ASSERT_EQ(rmhnd_open_file(spec, 3, 0, stamp_at_host_end, VERSION_KIND_PIECE, 0), 0);
    EXPECT_EQ(get(rmsave_key(1, 3)), "second save, longer");
    EXPECT_EQ(get(rmsave_key(2, 3)), std::string(3000, 'z'));
    ASSERT_EQ(rmhnd_close_file(3), 0);
  }
}

// Compacting the whole file frees the saved state's space only once it
// writes: a save that fails before (out of memory for the copy buffer or the
// holes) leaves that space out of the holes, where a record written next
// would overwrite what the file's header still names.
TEST_F(RmsaveTest, FailedWholeFileCompactionKeepsTheSavedSpace) {
  const PmemFigures small{uint64_t{1} << 32, 512};  // one try for the copy buffer
  pmem_set_figures(&small);
  ASSERT_EQ(open_store("w.kv3", 1), 0);
  for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(put(rmsave_key(n), std::string(300 * n, static_cast<char>('a' + n))), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  RecordFileHeader header = file_header("w.kv3");
  const std::vector<std::pair<int64_t, int64_t>> saved = {
      {entry_of(rmsave_key(2)).position, entry_of(rmsave_key(2)).length},
      {entry_of(rmsave_key(3)).position, entry_of(rmsave_key(3)).length},
      {header.directory_position, header.directory_size}};
  ASSERT_EQ(put(rmsave_key(2), "moved to new space"), 0);
  record_delete(rmsave_key(3));
  RecordFileSlot* s = rmhnd_slot(1);
  int failures = 0;
  ErrorCode error = 0;
  for (int fail_at = 0; fail_at < 50; ++fail_at) {
    pmem_fail_after(fail_at);
    error = rmhnd_flush(1, RMHND_COMPACT_WHOLE);
    pmem_fail_after(-1);
    if (!error) break;
    ++failures;
    EXPECT_EQ(error, ERR_OUT_OF_MEMORY);
    for (const auto& [position, length] : saved) {
      for (int32_t i = 0; i < s->hole_count; ++i) {
        RecordHole hole = rmhole_get(s, i);
        EXPECT_TRUE(hole.position + hole.length <= position || hole.position >= position + length)
            << "fail at " << fail_at << ": the hole at " << hole.position << " frees saved space at " << position;
      }
    }
  }
  pmem_set_figures(nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_GT(failures, 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("w.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmsave_key(1)), std::string(300, 'b'));
  EXPECT_EQ(get(rmsave_key(2)), "moved to new space");
  EXPECT_EQ(get(rmsave_key(3)), "<missing>");
  EXPECT_EQ(get(rmsave_key(4)), std::string(1200, 'e'));
}

class CopyTest : public RmsaveTest {
 protected:
  // A saved store with unwritten changes on top.
  void make_source() {
    ASSERT_EQ(open_store("src.kv3", 1), 0);
    ASSERT_EQ(put(rmsave_key(1), "saved one"), 0);
    ASSERT_EQ(put(rmsave_key(2), std::string(70000, 'x')), 0);  // bigger than the copy buffer's minimum
    ASSERT_EQ(rmhnd_flush(1, 0), 0);
    saved_ = read_file(path("src.kv3"));
    saved_.resize(static_cast<size_t>(rmhnd_get_size(1)));  // what a close leaves
    ASSERT_EQ(put(rmsave_key(1), "changed one"), 0);
    ASSERT_EQ(put(rmsave_key(3), "new three"), 0);
    ASSERT_EQ(put(rmsave_key(4), ""), 0);
    rmlru_evict_all();  // record 2 comes from the file
  }
  OpenFileRef open_target(const std::string& name) {
    write_file(path(name), Bytes(10, 'T'));  // the copy is appended
    Spec spec(path(name));
    return fs_open_file(spec, FS_MODE_READ_WRITE);
  }
  Bytes saved_;
};

TEST_F(CopyTest, CopyWithoutSwitchingLeavesTheSourceUnwritten) {
  make_source();
  // Appended to a file that has bytes already.
  OpenFileRef target = open_target("copy.bin");
  ASSERT_EQ(rmhnd_copy_to_file(1, target, 0), 0);
  fs_close_file(target);
  Bytes copy = read_file(path("copy.bin"));
  ASSERT_GT(copy.size(), 10u + 106u);
  EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 10), Bytes(10, 'T'));
  EXPECT_EQ(std::string(copy.begin() + 10, copy.begin() + 14), "WCRS");
  RecordFileHeader header;
  rmfmt_read_header(copy.data() + 42, &header);
  EXPECT_EQ(header.version, 4u);
  EXPECT_EQ(header.used_end, copy.size());
  EXPECT_EQ(header.free_bytes, 0u);
  EXPECT_EQ(header.entry_count, 4u);
  EXPECT_EQ(header.data_size, header.record_bytes);
  EXPECT_EQ(header.data_size, header.used_end - 42 - 74 - header.directory_size);

  // The source keeps its unwritten changes for its own next save.
  EXPECT_EQ(rmlru_entry(rmlru_find(rmsave_key(1)))->flags & RMLRU_UNWRITTEN, RMLRU_UNWRITTEN);
  EXPECT_EQ(rmhnd_slot(1)->flags & RMHND_MODIFIED, RMHND_MODIFIED);

  // A copy into an empty file is a store of its own.
  Spec spec(path("copy.kv3"));
  ASSERT_EQ(fs_create_file(spec), 0);
  target = fs_open_file(spec, FS_MODE_READ_WRITE);
  ASSERT_EQ(rmhnd_copy_to_file(1, target, 0), 0);
  fs_close_file(target);
  ASSERT_EQ(open_store("copy.kv3", 2, 0), 0);
  EXPECT_EQ(get(rmsave_key(1, 2)), "changed one");
  EXPECT_EQ(get(rmsave_key(2, 2)), std::string(70000, 'x'));
  EXPECT_EQ(get(rmsave_key(3, 2)), "new three");
  EXPECT_EQ(get(rmsave_key(4, 2)), "");

  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("src.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmsave_key(1)), "changed one");
  EXPECT_EQ(get(rmsave_key(3)), "new three");
}

TEST_F(CopyTest, CopyAndSwitch) {
  make_source();
  // The copy is a whole store of its own when it starts the file.
  Spec spec(path("new.kv3"));
  ASSERT_EQ(fs_create_file(spec), 0);
  OpenFileRef target = fs_open_file(spec, FS_MODE_READ_WRITE);
  ASSERT_EQ(rmhnd_copy_to_file(1, target, 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->file.handle, target.handle);
  EXPECT_EQ(s->flags & RMHND_MODIFIED, 0);
  EXPECT_EQ(s->committed_size, static_cast<int32_t>(stdfs::file_size(path("new.kv3"))));
  EXPECT_EQ(read_file(path("src.kv3")), saved_);  // the old file as last saved
  EXPECT_EQ(get(rmsave_key(1)), "changed one");
  EXPECT_EQ(get(rmsave_key(2)), std::string(70000, 'x'));
  // The store goes on in the copy.
  ASSERT_EQ(put(rmsave_key(5), "after the switch"), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("new.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmsave_key(1)), "changed one");
  EXPECT_EQ(get(rmsave_key(2)), std::string(70000, 'x'));
  EXPECT_EQ(get(rmsave_key(3)), "new three");
  EXPECT_EQ(get(rmsave_key(4)), "");
  EXPECT_EQ(get(rmsave_key(5)), "after the switch");
  ASSERT_EQ(open_store("src.kv3", 2, 0), 0);
  EXPECT_EQ(get(rmsave_key(1, 2)), "saved one");
  EXPECT_EQ(get(rmsave_key(3, 2)), "<missing>");
}

// After the switch the slot answers for the file it now writes: its spec
// and the block size of that file's volume.
TEST_F(CopyTest, SwitchedSlotAnswersForItsNewFile) {
  PfileVolumeFigures figures{0, {100000, 2, 512}, 0, 255};
  pfile_set_volume_figures(&figures);
  make_source();
  EXPECT_EQ(rmhnd_slot(1)->block_size, 1024);
  figures.free_space.sectors_per_cluster = 4;  // the target's volume
  pfile_set_volume_figures(&figures);
  Spec spec(path("new.kv3")), old(path("src.kv3"));
  ASSERT_EQ(fs_create_file(spec), 0);
  OpenFileRef target = fs_open_file(spec, FS_MODE_READ_WRITE);
  ASSERT_EQ(rmhnd_copy_to_file(1, target, 1), 0);
  EXPECT_EQ(rmhnd_same_file_writable(1, spec), 1);
  EXPECT_EQ(rmhnd_same_file_writable(1, old), 2);
  EXPECT_EQ(rmhnd_slot(1)->block_size, 2048);
  ASSERT_EQ(put(rmsave_key(6), "grows the file"), 0);
  EXPECT_EQ(stdfs::file_size(path("new.kv3")) % 2048, 0u);
}

}  // namespace

namespace {

// Records written since the last save that lie end to end reach the disk
// in a few large writes, not one write each; a write that fails on the way
// leaves them unwritten, so the next save writes every one of them.
TEST_F(RmsaveTest, RecordsEndToEndAreWrittenTogetherAndAFailedWriteIsRetried) {
  ASSERT_EQ(open_store("w.kv3", 1), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  auto text = [](uint16_t n) { return std::string(100 + n % 7, static_cast<char>('a' + n % 26)); };
  constexpr uint16_t kCount = 3000;  // more than one buffer of bytes
  for (uint16_t n = 1; n <= kCount; ++n) ASSERT_EQ(put(rmsave_key(n), text(n)), 0);

  phostfile_inject_error_after(PhostfileOp::kWrite, 112, 1, 1);  // the disk is full at the second write
  EXPECT_EQ(rmhnd_flush(1, 0), ERR_DISK_FULL);
  phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
  pjournal_start();
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_LT(pjournal_count(), kCount / 20) << "one write per record";
  pjournal_stop();

  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("w.kv3", 1, 0), 0);
  for (uint16_t n = 1; n <= kCount; ++n) ASSERT_EQ(get(rmsave_key(n)), text(n)) << n;
}

}  // namespace

namespace {

class ScatteredSaveTest : public RmsaveTest {
 protected:
  using State = std::map<uint16_t, std::string>;

  void TearDown() override {
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    RmsaveTest::TearDown();
  }

  // A store whose new records lie apart, as a writer leaves one that sizes
  // the directory first and reserves more space for records than it
  // writes: records deleted from the saved state leave holes holding their
  // old bytes; reserved space not written and new records rewritten larger
  // before the save leave gaps that were never written. The records it
  // holds, by number.
  State scatter_records(const std::string& name) {
    State state;
    auto write = [&](uint16_t n, size_t length) {
      state[n] = std::string(length, static_cast<char>('A' + n % 26));
      state[n][0] = static_cast<char>(n & 0xFF);
      EXPECT_EQ(put(rmsave_key(n), state[n]), 0) << n;
    };
    EXPECT_EQ(open_store(name, 1), 0);
    for (uint16_t n = 1; n <= 40; ++n) write(n, 300);
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    for (uint16_t n = 5; n <= 35; n += 3) {
      record_delete(rmsave_key(n));
      state.erase(n);
    }
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    EXPECT_EQ(rmdir_resize(1, 0, 400), 0);
    for (uint16_t n = 101; n <= 300; ++n) {
      const size_t length = 200 + (n * 37) % 300;
      if (n % 3 == 0) {
        EXPECT_NE(record_reserve_space(rmsave_key(n), static_cast<int32_t>(length + n % 50)), 0);
      }
      write(n, length);
    }
    for (uint16_t n = 104; n <= 300; n += 4) write(n, state[n].size() + 400);
    for (uint16_t n = 401; n <= 410; ++n) write(n, 100);
    return state;
  }

  // Every record of slot 1 reads back as the state says, after a reopen.
  void expect_records(const std::string& name, const State& state) {
    ASSERT_EQ(rmhnd_close_file(1), 0);
    ASSERT_EQ(open_store(name, 1, 0), 0);
    int32_t count = 0;
    rmdir_for_each(
        1, [](RecordKey, void* context, const RecordDirEntry*) { return ++*static_cast<int32_t*>(context), 0; },
        &count);
    EXPECT_EQ(count, static_cast<int32_t>(state.size()));
    for (const auto& [n, data] : state) ASSERT_EQ(get(rmsave_key(n)), data) << n;
    ASSERT_EQ(rmhnd_close_file(1), 0);
  }
};

// Records apart by a gap of never-written space go out in one write with
// the gap's zeros; a gap holding older bytes is never written over: every
// byte outside the records, the directory and the header stays as it was.
TEST_F(ScatteredSaveTest, RecordsApartByZerosAreWrittenTogetherAndNoOtherByteChanges) {
  const State state = scatter_records("z.kv3");
  const Bytes before = read_file(path("z.kv3"));
  const int64_t writes = phostfile_calls(PhostfileOp::kWrite);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_LT(phostfile_calls(PhostfileOp::kWrite) - writes, 30) << "about 200 records, some 60 gaps";

  const Bytes after = read_file(path("z.kv3"));
  const RecordFileHeader header = file_header("z.kv3");
  std::vector<bool> named(after.size(), false);
  auto name = [&](int64_t position, int64_t length) {
    for (int64_t p = position; p < position + length && p < static_cast<int64_t>(named.size()); ++p) named[p] = true;
  };
  name(0, 32 + RMFMT_HEADER_SIZE);
  name(header.directory_position, header.directory_size);
  RecordFileSlot* s = rmhnd_slot(1);
  for (int32_t i = 0; i < rmdir_count(s); ++i) {
    const RecordDirEntry entry = rmdir_entry_at(s, i);
    name(entry.position, entry.length);
  }
  for (size_t p = 0; p < after.size(); ++p) {
    if (named[p]) continue;
    const uint8_t was = p < before.size() ? before[p] : 0;
    ASSERT_EQ(after[p], was) << "byte " << p << " belongs to no record";
  }
  expect_records("z.kv3", state);
}

// The disk fails at each write of such a save in turn: the save reports it,
// the retried save writes everything, and the file reopens whole.
TEST_F(ScatteredSaveTest, SaveOfRecordsApartFailingAtEveryWriteIsRetried) {
  bool failed = true;
  for (int skip = 0; failed && !HasFailure(); ++skip) {
    SCOPED_TRACE("the disk fails after " + std::to_string(skip) + " writes");
    const std::string name = "f" + std::to_string(skip) + ".kv3";
    const State state = scatter_records(name);
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    failed = rmhnd_flush(1, 0) != 0;
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    ASSERT_EQ(rmhnd_flush(1, 0), 0);
    expect_records(name, state);
    stdfs::remove(path(name));
  }
}

}  // namespace

namespace {

// A save writes its records group by group (records apart by more than a
// short gap of zeros are written apart) and lists each group's records
// before writing the next; listing one evicts the oldest record, whose
// cache entry may be the head of a chain that goes on to a record of the
// next group: that record's entry moves, and its bytes must still be
// written from its own block.
TEST_F(RmsaveTest, RecordWhoseCacheEntryMovesMidSaveIsWrittenWhole) {
  ASSERT_EQ(open_store("through.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  const RecordKey head = rmfmt_key(1, 129);
  const RecordKey moving = rmfmt_key(3, 1);
  ASSERT_EQ(rmlru_bucket(head), rmlru_bucket(moving));
  rmlru_evict_all();
  rmlru_set_limit(0);  // listing the first group evicts the chain's head
  ASSERT_EQ(put(head, "head of the chain"), 0);  // listed, the chain's first entry
  ASSERT_EQ(open_store("groups.kv3", 3), 0);
  ASSERT_EQ(put(rmfmt_key(3, 5), std::string(100, '5')), 0);  // unwritten: the first group
  const std::string middle(6000, '6');
  MemHandle block = mem32_new_copy(middle.data(), static_cast<int32_t>(middle.size()));
  ASSERT_EQ(record_place(rmfmt_key(3, 6), block, static_cast<int32_t>(middle.size()), RECORD_PLACE_NOW, nullptr), 0);
  ASSERT_EQ(put(moving, std::string(100, '1')), 0);  // unwritten, after the written record: the second group
  ASSERT_GE(rmlru_find(moving), RMLRU_FIRST_OVERFLOW);
  ASSERT_NE(rmlru_find(head), 0);
  ASSERT_EQ(rmhnd_flush(3, 0), 0);
  EXPECT_EQ(rmlru_find(head), 0);
  ASSERT_EQ(rmhnd_close_file(3), 0);
  ASSERT_EQ(open_store("groups.kv3", 3, 0), 0);
  EXPECT_EQ(get(rmfmt_key(3, 5)), std::string(100, '5'));
  EXPECT_EQ(get(rmfmt_key(3, 6)), middle);
  EXPECT_EQ(get(moving), std::string(100, '1'));
}

}  // namespace
