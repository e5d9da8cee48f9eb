// The record store's open files: creating, opening and checking stores,
// the placement of records over own and saved space, holes and the used
// end, growth, and closing back to the last saved state.
#include "core/rmhnd.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "core/rmhole.h"
#include "platform/pfile.h"
#include "platform/phostfile.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

constexpr RecordKey rmhnd_key(int32_t slot, uint32_t number) { return rmfmt_key(slot, number); }

class RmhndTest : public StoreTest {
 protected:
  void TearDown() override {
    pfile_set_volume_figures(nullptr);
    phostfile_set_size_limit(-1);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    StoreTest::TearDown();
  }

  // Writes records 1 ... count of varied lengths (about 600 bytes each),
  // held unwritten until the save.
  void put_many(int32_t slot, uint16_t count) {
    for (uint16_t n = 1; n <= count; ++n) ASSERT_EQ(put(rmhnd_key(slot, n), many_text(n)), 0) << n;
  }
  static std::string many_text(uint16_t n) { return std::string(200 + (n * 131) % 800, static_cast<char>('a' + n % 26)); }
  // Reopens the store and compares every record.
  void expect_many(const std::string& name, int32_t slot, uint16_t count) {
    ASSERT_EQ(open_store(name, slot, 0), 0);
    for (uint16_t n = 1; n <= count; ++n) ASSERT_EQ(get(rmhnd_key(slot, n)), many_text(n)) << n;
    ASSERT_EQ(rmhnd_close_file(slot), 0);
  }
  int64_t size_of(const std::string& name) { return static_cast<int64_t>(stdfs::file_size(path(name))); }
};

TEST_F(RmhndTest, NewStoreInEmptyFile) {
  ASSERT_EQ(open_store("a.kv3", 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->base, 32);
  EXPECT_EQ(s->used_end, 106);
  EXPECT_EQ(s->header.version, 4u);
  EXPECT_EQ(rmdir_count(s), 0);
  EXPECT_EQ(s->hole_count, 0);
  EXPECT_EQ(s->flags & RMHND_MODIFIED, RMHND_MODIFIED);
  // The file grows by whole blocks of its volume.
  EXPECT_EQ(stdfs::file_size(path("a.kv3")) % 512, 0u);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  Bytes file = read_file(path("a.kv3"));
  ASSERT_GE(file.size(), 106u);
  const uint8_t stamp[] = {'W', 'C', 'R', 'S', 'W' ^ 0xFF, 'C' ^ 0xFF, 'R' ^ 0xFF, 'S' ^ 0xFF,
                           22, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(std::begin(stamp), std::end(stamp)));
  RecordFileHeader header;
  rmfmt_read_header(file.data() + 32, &header);
  EXPECT_EQ(header.version, 4u);
  EXPECT_EQ(header.used_end, 106u);
  EXPECT_EQ(header.entry_count, 0u);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  EXPECT_EQ(stdfs::file_size(path("a.kv3")), 106u);
}

TEST_F(RmhndTest, RecordsSurviveSaveAndReopen) {
  ASSERT_EQ(open_store("a.kv3", 1), 0);
  ASSERT_EQ(put(rmhnd_key(1, 1), "header record"), 0);
  ASSERT_EQ(put(rmhnd_key(1, 7), std::string(3000, 'x')), 0);
  ASSERT_EQ(put(rmhnd_key(1, 40000), "high"), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("a.kv3", 2, 0), 0);
  EXPECT_EQ(get(rmhnd_key(2, 1)), "header record");
  EXPECT_EQ(get(rmhnd_key(2, 7)), std::string(3000, 'x'));
  EXPECT_EQ(get(rmhnd_key(2, 40000)), "high");
  EXPECT_EQ(get(rmhnd_key(2, 2)), "<missing>");
  EXPECT_EQ(record_last_error(), 0);
}

// Builds the bytes of a stored header.
Bytes header_bytes(const RecordFileHeader& header) {
  Bytes bytes(RMFMT_HEADER_SIZE);
  rmfmt_write_header(header, bytes.data());
  return bytes;
}

Bytes stamp_bytes(uint32_t kind = VERSION_KIND_PIECE, int32_t generation = VERSION_GENERATION) {
  Bytes bytes(RMFMT_STAMP_AREA, 0);
  rmfmt_write_stamp(FileStamp{kind, ~kind, 22, generation}, bytes.data());
  return bytes;
}

void append(Bytes* to, const Bytes& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

void put_at(Bytes* file, size_t at, const Bytes& bytes) {
  if (file->size() < at + bytes.size()) file->resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file->begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes entry_bytes(uint16_t number, uint32_t position, uint32_t length) {
  Bytes bytes(RMFMT_ENTRY_SIZE);
  rmfmt_write_entry(RecordDirEntry{number, 0, 0, position, length}, bytes.data());
  return bytes;
}

// A version-4 store at S = 0 with two records and the directory after them.
Bytes small_store(RecordFileHeader* out_header = nullptr) {
  Bytes file = stamp_bytes();
  RecordFileHeader h{};
  h.version = 4;
  h.entry_count = 2;
  h.directory_size = 32;
  h.directory_position = 106 + 30;
  h.used_end = 106 + 30 + 32;
  h.data_size = 30;
  h.record_bytes = 30;
  append(&file, header_bytes(h));
  append(&file, Bytes(10, '1'));
  append(&file, Bytes(20, '2'));
  append(&file, entry_bytes(1, 106, 10));
  append(&file, entry_bytes(2, 116, 20));
  if (out_header) *out_header = h;
  return file;
}

TEST_F(RmhndTest, StoreAfterAnExecutableImage) {
  // "MZ" with the stamp position 4096 at byte 32 of the DOS header.
  Bytes exe(4096, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  rmfmt_put32(exe.data() + 32, 4096);
  write_file(path("p.bin"), exe);
  ASSERT_EQ(open_store("p.bin", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_CREATE), 0);
  EXPECT_EQ(rmhnd_slot(1)->base, 4128);
  ASSERT_EQ(put(rmhnd_key(1, 1), "packaged"), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  Bytes file = read_file(path("p.bin"));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4096), exe);  // the image is untouched
  EXPECT_EQ(std::string(file.begin() + 4096, file.begin() + 4100), "WCRS");

  // An executable is opened for reading only, whatever is asked.
  stdfs::copy_file(path("p.bin"), path("p.exe"));
  ASSERT_EQ(open_store("p.exe", 2), 0);
  EXPECT_EQ(rmhnd_slot(2)->base, 4128);
  EXPECT_EQ(rmhnd_is_readonly(2), 1);
  EXPECT_EQ(get(rmhnd_key(2, 1)), "packaged");
}

TEST_F(RmhndTest, VersionTwoDirectoryIsConverted) {
  // S = 4096 behind an executable image; one 20-byte record at 200 from S.
  Bytes file(4096, 0);
  file[0] = 'M';
  file[1] = 'Z';
  rmfmt_put32(file.data() + 32, 4096);
  append(&file, stamp_bytes());
  RecordFileHeader h{};
  h.version = 2;
  h.entry_count = 1;
  h.directory_size = 10;
  h.data_size = 4096 + 200 + 20 - 4202;
  h.used_end = 4202 + h.data_size + 10;
  append(&file, header_bytes(h));
  put_at(&file, 4296, Bytes(20, 'v'));
  Bytes entry(10);
  rmfmt_put16(entry.data(), 7);
  rmfmt_put32(entry.data() + 2, 200);
  rmfmt_put32(entry.data() + 6, 20);
  append(&file, entry);
  write_file(path("old.kv3"), file);

  ASSERT_EQ(open_store("old.kv3", 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->header.version, 4u);
  EXPECT_EQ(s->header.directory_size, 16u);
  RecordDirEntry e = entry_of(rmhnd_key(1, 7));
  EXPECT_EQ(e.number, 7);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(e.position, 4296u);
  EXPECT_EQ(e.length, 20u);
  EXPECT_EQ(get(rmhnd_key(1, 7)), std::string(20, 'v'));
  // The converted directory went to fresh space: the old one is intact.
  Bytes reread = read_file(path("old.kv3"));
  EXPECT_EQ(Bytes(reread.begin() + 4316, reread.begin() + 4326), entry);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("old.kv3", 1, 0), 0);
  EXPECT_EQ(rmhnd_slot(1)->header.version, 4u);
  EXPECT_EQ(get(rmhnd_key(1, 7)), std::string(20, 'v'));
}

TEST_F(RmhndTest, DamagedHeadersAndDirectoriesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(Bytes* file);
    ErrorCode expected;
  };
  const Case cases[] = {
      {"intact", [](Bytes*) {}, 0},
      {"version 1", [](Bytes* f) { rmfmt_put32(f->data() + 32, 1); }, ERR_FORMAT_TOO_OLD},
      {"version 5", [](Bytes* f) { rmfmt_put32(f->data() + 32, 5); }, ERR_FORMAT_TOO_NEW},
      {"reserved word", [](Bytes* f) { rmfmt_put16(f->data() + 32 + 32, 1); }, ERR_FILE_DAMAGED},
      {"U past the file", [](Bytes* f) { rmfmt_put32(f->data() + 32 + 4, 4000); }, ERR_FILE_DAMAGED},
      {"U inside the header", [](Bytes* f) { rmfmt_put32(f->data() + 32 + 4, 100); }, ERR_FILE_DAMAGED},
      {"directory past U", [](Bytes* f) { rmfmt_put32(f->data() + 32 + 20, 160); }, ERR_FILE_DAMAGED},
      {"directory size overflows", [](Bytes* f) { rmfmt_put32(f->data() + 32 + 12, 0xFFFFFFF0u); },
       ERR_FILE_DAMAGED},
      {"more entries than the directory holds", [](Bytes* f) { rmfmt_put32(f->data() + 32 + 16, 3); },
       ERR_FILE_DAMAGED},
      {"entry past U", [](Bytes* f) { rmfmt_put32(f->data() + 136 + 16 + 12, 40); }, ERR_FILE_DAMAGED},
      {"entry position overflows", [](Bytes* f) { rmfmt_put32(f->data() + 136 + 16 + 8, 0xFFFFFFF0u); },
       ERR_FILE_DAMAGED},
      {"entry inside the header", [](Bytes* f) { rmfmt_put32(f->data() + 136 + 8, 50); }, ERR_FILE_DAMAGED},
      {"entries overlap", [](Bytes* f) { rmfmt_put32(f->data() + 136 + 16 + 8, 110); }, ERR_FILE_DAMAGED},
      {"entry over the directory", [](Bytes* f) { rmfmt_put32(f->data() + 136 + 16 + 8, 140); },
       ERR_FILE_DAMAGED},
      {"numbers out of order", [](Bytes* f) { rmfmt_put16(f->data() + 136, 3); }, ERR_FILE_DAMAGED},
      {"duplicate numbers", [](Bytes* f) { rmfmt_put16(f->data() + 136 + 16, 1); }, ERR_FILE_DAMAGED},
      {"record number 0", [](Bytes* f) { rmfmt_put16(f->data() + 136, 0); }, ERR_FILE_DAMAGED},
      {"short header", [](Bytes* f) { f->resize(80); }, ERR_SHORT_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = small_store();
    c.damage(&file);
    write_file(path("d.kv3"), file);
    for (int32_t flags : {0, RMHND_OPEN_WRITABLE}) {
      EXPECT_EQ(open_store("d.kv3", 3, flags), c.expected) << "flags " << flags;
      EXPECT_EQ(record_last_error(), c.expected);
      if (c.expected) {
        EXPECT_EQ(rmhnd_slot(3), nullptr);
      } else {
        EXPECT_EQ(get(rmhnd_key(3, 2)), std::string(20, '2'));
      }
      rmhnd_close_file(3);
    }
  }
}

TEST_F(RmhndTest, VersionThreeUsedEndMustAddUp) {
  RecordFileHeader h{};
  Bytes file = small_store(&h);
  h.version = 3;  // the directory follows the data area
  put_at(&file, 32, header_bytes(h));
  write_file(path("v3.kv3"), file);
  ASSERT_EQ(open_store("v3.kv3", 1, 0), 0);
  EXPECT_EQ(get(rmhnd_key(1, 1)), std::string(10, '1'));
  rmhnd_close_file(1);
  h.used_end += 1;
  put_at(&file, 32, header_bytes(h));
  file.push_back(0);
  write_file(path("v3.kv3"), file);
  EXPECT_EQ(open_store("v3.kv3", 1, 0), ERR_FILE_DAMAGED);
}

TEST_F(RmhndTest, OpenErrors) {
  Spec missing(path("none.kv3"));
  EXPECT_EQ(rmhnd_open_file(missing, 1, 0, version_stamp_handler, VERSION_KIND_PIECE, 0), 2);
  EXPECT_FALSE(stdfs::exists(path("none.kv3")));
  // A new file made for a store that cannot be bound is removed again.
  EXPECT_EQ(rmhnd_open_file(missing, 1, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0),
            ERR_FILE_DAMAGED);
  EXPECT_FALSE(stdfs::exists(path("none.kv3")));
  write_file(path("empty.kv3"), {});
  EXPECT_EQ(open_store("empty.kv3", 1, 0), ERR_FILE_DAMAGED);  // read-only and empty
  EXPECT_EQ(open_store("a.kv3", 0), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(open_store("a.kv3", 26), ERR_OUT_OF_MEMORY);
  ASSERT_EQ(open_store("a.kv3", 1), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(open_store("b.kv3", 1), ERR_INVALID_ARGUMENT);  // the slot is in use
  EXPECT_EQ(open_store("a.kv3", 2, 0, VERSION_KIND_LIBRARY), ERR_WRONG_KIND);
  EXPECT_EQ(rmhnd_slot(2), nullptr);
  ASSERT_EQ(open_store("a.kv3", 2, 0), 0);

  Spec a(path("a.kv3")), b(path("b.kv3"));
  EXPECT_EQ(rmhnd_same_file_writable(1, a), 1);
  EXPECT_EQ(rmhnd_same_file_writable(2, a), 0);
  EXPECT_EQ(rmhnd_same_file_writable(1, b), 2);
  EXPECT_EQ(rmhnd_same_file_writable(3, a), 2);
  EXPECT_EQ(rmhnd_get_size(1), 106);
  EXPECT_EQ(rmhnd_get_size(3), -1);
  // The free bytes of the file's volume: 1000 clusters of 8 sectors of 512
  // bytes; -1 for a closed slot or a store without a file.
  const PfileVolumeFigures figures{0, {1000, 8, 512}, 0, 255};
  pfile_set_volume_figures(&figures);
  EXPECT_EQ(rmhnd_free_disk_space(1), 1000 * 8 * 512);
  EXPECT_EQ(rmhnd_free_disk_space(3), -1);
  ASSERT_EQ(rmhnd_open_file(nullptr, 3, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
  EXPECT_EQ(rmhnd_free_disk_space(3), -1);
}

TEST_F(RmhndTest, StoreInMemoryOnly) {
  ASSERT_EQ(rmhnd_open_file(nullptr, 4, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
  ASSERT_EQ(put(rmhnd_key(4, 9), "kept in the cache"), 0);
  EXPECT_EQ(get(rmhnd_key(4, 9)), "kept in the cache");
  EXPECT_EQ(rmhnd_flush(4, 0), 0);  // nothing to write to
  EXPECT_EQ(rmlru_count(), 0);      // unwritten: never evicted
  EXPECT_EQ(rmhnd_close_file(4), 0);
}

TEST_F(RmhndTest, PlacementOverOwnAndSavedSpace) {
  ASSERT_EQ(open_store("p.kv3", 1), 0);
  ASSERT_EQ(put(rmhnd_key(1, 1), std::string(100, 'a')), 0);
  ASSERT_EQ(put(rmhnd_key(1, 2), std::string(200, 'b')), 0);
  ASSERT_EQ(put(rmhnd_key(1, 3), std::string(300, 'c')), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  uint32_t at1 = entry_of(rmhnd_key(1, 1)).position;

  // Own space: the same length is rewritten in place.
  ASSERT_EQ(put(rmhnd_key(1, 1), std::string(100, 'A')), 0);
  EXPECT_EQ(entry_of(rmhnd_key(1, 1)).position, at1);
  // Another length moves it (to the used end: no hole fits) and its old
  // own space becomes a hole.
  int32_t end = s->used_end;
  ASSERT_EQ(put(rmhnd_key(1, 1), std::string(150, 'A')), 0);
  EXPECT_EQ(entry_of(rmhnd_key(1, 1)).position, static_cast<uint32_t>(end));
  ASSERT_EQ(s->hole_count, 1);
  EXPECT_EQ(rmhole_get(s, 0).position, static_cast<int32_t>(at1));
  EXPECT_EQ(rmhole_get(s, 0).length, 100);
  // The smallest hole that fits is taken; the rest stays a hole.
  ASSERT_EQ(put(rmhnd_key(1, 4), std::string(60, 'd')), 0);
  EXPECT_EQ(entry_of(rmhnd_key(1, 4)).position, at1);
  EXPECT_EQ(rmhole_get(s, 0).position, static_cast<int32_t>(at1) + 60);
  EXPECT_EQ(rmhole_get(s, 0).length, 40);
  // Deleting an own record gives its space back.
  uint32_t at3 = entry_of(rmhnd_key(1, 3)).position;
  record_delete(rmhnd_key(1, 3));
  EXPECT_EQ(entry_of(rmhnd_key(1, 3)).number, 0);
  bool found = false;
  for (int32_t i = 0; i < s->hole_count; ++i) found |= rmhole_get(s, i).position == static_cast<int32_t>(at3);
  EXPECT_TRUE(found);

  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  s = rmhnd_slot(1);
  int32_t holes_after_save = s->hole_count;
  int32_t free_after_save = static_cast<int32_t>(s->header.free_bytes);
  // Saved space: even the same length moves, and the old space does not
  // become a hole before the next save.
  uint32_t at2 = entry_of(rmhnd_key(1, 2)).position;
  ASSERT_EQ(put(rmhnd_key(1, 2), std::string(200, 'B')), 0);
  EXPECT_NE(entry_of(rmhnd_key(1, 2)).position, at2);
  EXPECT_EQ(entry_of(rmhnd_key(1, 2)).flags & RMFMT_ENTRY_OWN, RMFMT_ENTRY_OWN);
  for (int32_t i = 0; i < s->hole_count; ++i) {
    RecordHole hole = rmhole_get(s, i);
    EXPECT_FALSE(hole.position <= static_cast<int32_t>(at2) && hole.position + hole.length > static_cast<int32_t>(at2));
  }
  // Deleting a saved record gives no hole either.
  uint32_t at4 = entry_of(rmhnd_key(1, 4)).position;
  record_delete(rmhnd_key(1, 4));
  for (int32_t i = 0; i < s->hole_count; ++i) EXPECT_NE(rmhole_get(s, i).position, static_cast<int32_t>(at4));
  EXPECT_LE(static_cast<int32_t>(s->header.free_bytes), free_after_save);
  (void)holes_after_save;
  // After the next save both old places are free.
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  bool freed2 = false, freed4 = false;
  for (int32_t i = 0; i < s->hole_count; ++i) {
    RecordHole hole = rmhole_get(s, i);
    freed2 |= hole.position <= static_cast<int32_t>(at2) && hole.position + hole.length >= static_cast<int32_t>(at2) + 200;
    freed4 |= hole.position <= static_cast<int32_t>(at4) && hole.position + hole.length >= static_cast<int32_t>(at4) + 60;
  }
  EXPECT_TRUE(freed2);
  EXPECT_TRUE(freed4);
}

TEST_F(RmhndTest, ReuseAllSpaceUntilEnded) {
  ASSERT_EQ(open_store("r.kv3", 1), 0);
  ASSERT_EQ(put(rmhnd_key(1, 1), std::string(100, 'a')), 0);
  ASSERT_EQ(put(rmhnd_key(1, 2), std::string(100, 'a')), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("r.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_REUSE_ALL), 0);
  uint32_t at1 = entry_of(rmhnd_key(1, 1)).position, at2 = entry_of(rmhnd_key(1, 2)).position;
  ASSERT_EQ(put(rmhnd_key(1, 1), std::string(100, 'b')), 0);
  EXPECT_EQ(entry_of(rmhnd_key(1, 1)).position, at1);  // saved space counts as own
  rmhnd_end_reuse_all(1);
  ASSERT_EQ(put(rmhnd_key(1, 2), std::string(100, 'c')), 0);
  EXPECT_NE(entry_of(rmhnd_key(1, 2)).position, at2);
}

TEST_F(RmhndTest, GrowingRoundsTheFileUpToBlocks) {
  ASSERT_EQ(open_store("g.kv3", 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  s->block_size = 4096;
  ASSERT_EQ(fs_set_size(s->file, 106), 106);
  s->file_size = -1;  // cut behind the slot's account: the slot asks the file again
  ASSERT_EQ(rmhnd_grow(s, 100), 0);
  EXPECT_EQ(s->used_end, 206);
  // The file may grow ahead by whole blocks; a save leaves it at one block.
  EXPECT_GE(fs_get_open_size(s->file), 4096);
  EXPECT_EQ(fs_get_open_size(s->file) % 4096, 0);
  EXPECT_EQ(s->block_end, 4096);
  // Shrinking never goes below the committed size.
  s->committed_size = 150;
  ASSERT_EQ(rmhnd_grow(s, -100), 0);
  EXPECT_EQ(s->used_end, 150);
}

TEST_F(RmhndTest, ClosingWithoutSavingRestoresTheSavedFile) {
  ASSERT_EQ(open_store("u.kv3", 1), 0);
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(put(rmhnd_key(1, n), std::string(n * 50, static_cast<char>('a' + n))), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  Bytes saved = read_file(path("u.kv3"));
  auto saved_time = stdfs::last_write_time(path("u.kv3"));

  for (int32_t flags : {RMHND_OPEN_WRITABLE, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH}) {
    ASSERT_EQ(open_store("u.kv3", 1, flags), 0);
    ASSERT_EQ(put(rmhnd_key(1, 2), std::string(999, 'z')), 0);
    ASSERT_EQ(put(rmhnd_key(1, 9), std::string(5000, 'n')), 0);
    record_delete(rmhnd_key(1, 3));
    ASSERT_EQ(rmhnd_close_file(1), 0);
    EXPECT_EQ(read_file(path("u.kv3")), saved) << "flags " << flags;
    // File times keep 100-nanosecond units.
    auto drift = stdfs::last_write_time(path("u.kv3")) - saved_time;
    EXPECT_LT(std::chrono::abs(drift), std::chrono::microseconds(1));
  }
}

// A store saved with free space between its records, as a store edited
// and saved a few times has: records written long, then short, with a save
// after each. Records written after it is opened again fit in that space,
// inside the saved file.
class RmhndWornTest : public RmhndTest {
 protected:
  static constexpr uint16_t kCount = 12;
  static std::string text(uint16_t n, size_t length, char base) {
    return std::string(length, static_cast<char>(base + n % 26));
  }
  void make_worn(const std::string& name) {
    ASSERT_EQ(open_store(name, 1), 0);
    for (size_t length : {size_t{400}, size_t{30}}) {
      for (uint16_t n = 1; n <= kCount; ++n) ASSERT_EQ(put(rmhnd_key(1, n), text(n, length, 'a')), 0);
      ASSERT_EQ(rmhnd_flush(1, 0), 0);
    }
    ASSERT_EQ(rmhnd_close_file(1), 0);
  }
  // Reopens the store read-only and compares every record with the saved
  // ones.
  void expect_saved(const std::string& name) {
    ASSERT_EQ(open_store(name, 2, 0), 0);
    for (uint16_t n = 1; n <= kCount; ++n) EXPECT_EQ(get(rmhnd_key(2, n)), text(n, 30, 'a')) << n;
    EXPECT_EQ(get(rmhnd_key(2, kCount + 1)), "<missing>");
    ASSERT_EQ(rmhnd_close_file(2), 0);
  }
  static stdfs::file_time_type time_of(const stdfs::path& file) { return stdfs::last_write_time(file); }
};

// Records written through into the saved file's free space are taken back
// when the store closes without a save: every byte and the exact file time
// are as they were. Should the program die before the close, the file as
// it is then still opens as the saved store.
TEST_F(RmhndWornTest, ClosingWithoutASaveGivesBackTheBytesWrittenInsideTheFile) {
  make_worn("w.kv3");
  const Bytes saved = read_file(path("w.kv3"));
  // A time with nanoseconds that 100-nanosecond units do not hold.
  const stdfs::file_time_type stamped = time_of(path("w.kv3")) - std::chrono::nanoseconds(123456789);
  stdfs::last_write_time(path("w.kv3"), stamped);
  struct Case {
    const char* name;
    size_t length;
    int32_t writes;  // of each record; later ones go over the first in place
  } cases[] = {
      {"records that fit in the free space", 200, 1},
      {"each written three times", 200, 3},
      {"records longer than the free space holds", 400, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open_store("w.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
    for (int32_t w = 0; w < c.writes; ++w) {
      for (uint16_t n = 1; n <= kCount + 1; ++n) {
        ASSERT_EQ(put(rmhnd_key(1, n), text(n, c.length, static_cast<char>('A' + w))), 0) << n;
      }
    }
    const char last = static_cast<char>('A' + c.writes - 1);
    for (uint16_t n = 1; n <= kCount + 1; ++n) EXPECT_EQ(get(rmhnd_key(1, n)), text(n, c.length, last)) << n;
    const Bytes written = read_file(path("w.kv3"));
    ASSERT_GE(written.size(), saved.size());
    EXPECT_FALSE(std::equal(saved.begin(), saved.end(), written.begin())) << "the saved file's free space was used";
    // What a program that died here would leave: the saved store.
    write_file(path("died.kv3"), written);
    expect_saved("died.kv3");

    ASSERT_EQ(rmhnd_close_file(1), 0);
    EXPECT_TRUE(read_file(path("w.kv3")) == saved) << "every byte";
    EXPECT_EQ(time_of(path("w.kv3")), stamped) << "the exact file time";
    expect_saved("w.kv3");
    EXPECT_TRUE(read_file(path("w.kv3")) == saved) << "a read-only open writes nothing";
  }

  // A save makes what was written the file's; the close keeps it.
  ASSERT_EQ(open_store("w.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  ASSERT_EQ(put(rmhnd_key(1, 3), text(3, 200, 'A')), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(put(rmhnd_key(1, 4), text(4, 200, 'A')), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("w.kv3", 1, 0), 0);
  for (uint16_t n = 1; n <= kCount; ++n) EXPECT_EQ(get(rmhnd_key(1, n)), text(n, n == 3 ? 200 : 30, n == 3 ? 'A' : 'a')) << n;
  ASSERT_EQ(rmhnd_close_file(1), 0);
}

TEST_F(RmhndTest, ClosingFreesEveryBlock) {
  ASSERT_EQ(open_store("l.kv3", 1), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);  // spec pools and tables are made once
  size_t live = pmem_live_blocks();
  for (int32_t flags : {RMHND_OPEN_WRITABLE, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, 0}) {
    ASSERT_EQ(open_store("l.kv3", 1, flags), 0);
    for (uint16_t n = 1; n <= 50; ++n) put(rmhnd_key(1, n), std::string(n * 3, 'l'));
    record_delete(rmhnd_key(1, 7));
    get(rmhnd_key(1, 9));
    record_load(rmhnd_key(1, 10));  // still locked at the close
    rmhnd_flush(1, RMHND_COMPACT_NEW_SPACE);
    ASSERT_EQ(rmhnd_close_file(1), 0);
    EXPECT_EQ(pmem_live_blocks(), live) << "flags " << flags;
  }
}

TEST_F(RmhndTest, FailedWriteKeepsTheRecordAsItWas) {
  ASSERT_EQ(open_store("w.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  ASSERT_EQ(put(rmhnd_key(1, 1), "old"), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  int32_t end = s->used_end;
  MemHandle block = mem32_new_copy("new data", 8);
  phostfile_inject_error(PhostfileOp::kWrite, 112, 1);
  EXPECT_EQ(record_write(rmhnd_key(1, 1), block, 8), 112);
  EXPECT_EQ(record_last_error(), 112);
  EXPECT_TRUE(pmem_is_valid(block));  // the caller keeps its block
  EXPECT_EQ(get(rmhnd_key(1, 1)), "old");
  EXPECT_EQ(s->used_end, end);
  // A new record that cannot be written leaves no entry behind.
  phostfile_inject_error(PhostfileOp::kWrite, 112, 1);
  EXPECT_EQ(record_write(rmhnd_key(1, 2), block, 8), 112);
  EXPECT_EQ(entry_of(rmhnd_key(1, 2)).number, 0);
  EXPECT_EQ(rmlru_find(rmhnd_key(1, 2)), 0);
  EXPECT_EQ(record_write(rmhnd_key(1, 2), block, 8), 0);
  record_release(rmhnd_key(1, 2), 0);
  EXPECT_EQ(get(rmhnd_key(1, 2)), "new data");
}

// A file that takes many records grows in a few large steps, not a block at
// a time; what a save and a close leave is what growing a block at a time
// leaves.
TEST_F(RmhndTest, ManyRecordsGrowTheFileInFewSteps) {
  ASSERT_EQ(open_store("m.kv3", 1), 0);
  const int64_t before = phostfile_calls(PhostfileOp::kSetSize);
  put_many(1, 2000);  // about 1.2 MB: some 300 blocks
  EXPECT_LT(phostfile_calls(PhostfileOp::kSetSize) - before, 20);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(size_of("m.kv3"), rmhnd_slot(1)->block_end);
  const int64_t committed = rmhnd_get_size(1);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  EXPECT_EQ(size_of("m.kv3"), committed);
  expect_many("m.kv3", 1, 2000);
}

// A disk with room for what the records need, but not for a step ahead,
// still takes them: the growth falls back to the size needed.
TEST_F(RmhndTest, GrowingAheadFallsBackToTheSizeNeededOnAFullDisk) {
  // The room the records need: the largest size growing a block at a time
  // reaches.
  ASSERT_EQ(open_store("room.kv3", 1), 0);
  put_many(1, 1500);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  const int64_t room = rmhnd_slot(1)->block_end;
  ASSERT_EQ(rmhnd_close_file(1), 0);

  phostfile_set_size_limit(room);
  ASSERT_EQ(open_store("full.kv3", 1), 0);
  put_many(1, 1500);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(size_of("full.kv3"), room);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  phostfile_set_size_limit(-1);
  EXPECT_EQ(read_file(path("full.kv3")), read_file(path("room.kv3")));
  expect_many("full.kv3", 1, 1500);
}

// A save that fails leaves the file no longer than growing a block at a
// time would have; the retried save and the close leave the sizes they
// always did.
TEST_F(RmhndTest, FailedSaveCutsAFileGrownAheadBack) {
  ASSERT_EQ(open_store("f.kv3", 1), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  put_many(1, 1000);
  RecordFileSlot* s = rmhnd_slot(1);
  ASSERT_GT(size_of("f.kv3"), s->block_end) << "the file grew ahead";
  phostfile_inject_error_after(PhostfileOp::kWrite, 112, 1, 1);  // the disk is full at the second write
  EXPECT_EQ(rmhnd_flush(1, 0), ERR_DISK_FULL);
  phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
  EXPECT_EQ(size_of("f.kv3"), s->block_end);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(size_of("f.kv3"), s->block_end);
  const int64_t committed = rmhnd_get_size(1);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  EXPECT_EQ(size_of("f.kv3"), committed);
  expect_many("f.kv3", 1, 1000);
}

}  // namespace

namespace {

// The holes rebuilt from a directory are the gaps between its extents, the
// header area and the used end, by length and then position, whatever
// order the record numbers give the extents and however far into the file
// they lie (positions over every digit of the sort); extents that start
// at one place leave the same gaps.
TEST_F(RmhndTest, HolesRebuiltFromTheDirectoryAreItsGaps) {
  ASSERT_EQ(open_store("holes.kv3", 1), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  ASSERT_NE(s, nullptr);
  struct Extent {
    int64_t position, length;
  };
  std::mt19937 random(7);
  std::vector<Extent> extents;
  for (int64_t at = int64_t{s->base} + RMFMT_HEADER_SIZE + 100; at < (int64_t{1} << 23);) {
    const int64_t length = 1 + random() % 6000;
    extents.push_back({at, length});
    if (random() % 50 == 0) extents.push_back({at, 1 + length / 2});  // another extent at the same place
    at += length + (random() % 3 == 0 ? 0 : random() % 5000);
  }
  std::vector<uint16_t> numbers(extents.size());
  std::iota(numbers.begin(), numbers.end(), uint16_t{1});
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (size_t i = 0; i < extents.size(); ++i) {
    RecordDirEntry entry{};
    entry.position = static_cast<uint32_t>(extents[i].position);
    entry.length = static_cast<uint32_t>(extents[i].length);
    ASSERT_EQ(rmdir_put_entry(rmhnd_key(1, numbers[i]), entry), 0);
  }
  s->header.directory_position = 0;
  s->used_end = static_cast<int32_t>(extents.back().position + extents.back().length + 777);
  ASSERT_EQ(rmhnd_build_holes(s, 0, 0), 0);

  std::vector<Extent> sorted = extents;
  sorted.push_back({0, int64_t{s->base} + RMFMT_HEADER_SIZE});
  sorted.push_back({s->used_end, 1});
  std::sort(sorted.begin(), sorted.end(), [](const Extent& a, const Extent& b) {
    return a.position != b.position ? a.position < b.position : a.length < b.length;
  });
  std::vector<RecordHole> expected;
  int64_t covered = 0;
  for (const Extent& extent : sorted) {
    const int64_t stop = std::min<int64_t>(extent.position, s->used_end);
    if (stop > covered) expected.push_back({static_cast<int32_t>(covered), static_cast<int32_t>(stop - covered)});
    covered = std::max(covered, extent.position + extent.length);
  }
  std::sort(expected.begin(), expected.end(), [](const RecordHole& a, const RecordHole& b) {
    return a.length != b.length ? a.length < b.length : a.position < b.position;
  });
  const std::vector<RecordHole> holes = rmhole_list(s);
  ASSERT_EQ(holes.size(), expected.size());
  for (size_t i = 0; i < holes.size(); ++i) {
    ASSERT_EQ(holes[i].position, expected[i].position) << i;
    ASSERT_EQ(holes[i].length, expected[i].length) << i;
  }
}

}  // namespace
