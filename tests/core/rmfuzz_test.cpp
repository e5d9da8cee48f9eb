// Damaged files: seeded byte flips, truncations and extensions of small
// valid stores of every stored form. Each damaged file is opened, every
// record loaded, the store read as a world (walked when it opens), a record
// written and one deleted, and the store saved; every step answers 0 or an
// error code, and a store that opened and saved opens again with what was
// saved.
#include <map>
#include <random>
#include <set>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

using RmfuzzState = std::map<uint16_t, std::string>;

constexpr int32_t kRmfuzzSlot = 5;

int32_t rmfuzz_collect(RecordKey k, void* context, const RecordDirEntry*) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(rmfmt_key_number(k));
  return 0;
}

std::vector<uint16_t> rmfuzz_numbers_of(int32_t slot) {
  std::vector<uint16_t> numbers;
  rmdir_for_each(slot, rmfuzz_collect, &numbers);
  return numbers;
}

class RmfuzzTest : public StoreTest {
 protected:
  // The valid stores that are damaged: current, fixed-index, behind an
  // executable image, and hand-made version 2 and 3 files.
  std::vector<Bytes> bases() {
    std::vector<Bytes> out;
    auto fill = [](int32_t slot) {
      for (uint16_t n : {1, 2, 3, 7, 40000}) {
        EXPECT_EQ(put(rmfmt_key(slot, n), std::string(n % 97 + 20, static_cast<char>('a' + n % 26))), 0);
      }
      EXPECT_EQ(put(rmfmt_key(slot, 9), ""), 0);
    };
    EXPECT_EQ(open_store("current.kv3", 1), 0);
    fill(1);
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    EXPECT_EQ(put(rmfmt_key(1, 2), "rewritten"), 0);
    record_delete(rmfmt_key(1, 3));
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    rmhnd_close_file(1);
    out.push_back(read_file(path("current.kv3")));

    EXPECT_EQ(open_store("fixed.kv3", 1), 0);
    EXPECT_EQ(rmdir_resize(1, 1, 5), 0);
    for (uint16_t n = 1; n <= 5; ++n) EXPECT_EQ(put(rmfmt_key(1, n), std::string(n * 9, static_cast<char>('0' + n))), 0);
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    rmhnd_close_file(1);
    out.push_back(read_file(path("fixed.kv3")));

    Bytes exe(128, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    rmfmt_put32(exe.data() + 32, 128);
    write_file(path("exe.bin"), exe);
    EXPECT_EQ(open_store("exe.bin", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_CREATE), 0);
    fill(1);
    EXPECT_EQ(rmhnd_flush(1, 0), 0);
    rmhnd_close_file(1);
    out.push_back(read_file(path("exe.bin")));

    for (uint32_t version : {2u, 3u}) {
      // Two records, a gap, then the directory right after the data area.
      Bytes file(32, 0);
      rmfmt_write_stamp(FileStamp{VERSION_KIND_PIECE, ~VERSION_KIND_PIECE, 22, -5}, file.data());
      uint32_t entry = version == 2 ? 10 : 16;
      RecordFileHeader h{};
      h.version = version;
      h.entry_count = 2;
      h.directory_size = 2 * entry;
      h.data_size = 60;
      h.used_end = 106 + 60 + h.directory_size;
      file.resize(h.used_end, 0);
      rmfmt_write_header(h, file.data() + 32);
      std::fill(file.begin() + 106, file.begin() + 126, 'p');
      std::fill(file.begin() + 136, file.begin() + 166, 'q');
      uint8_t* dir = file.data() + 166;
      if (version == 2) {
        rmfmt_put16(dir, 1);
        rmfmt_put32(dir + 2, 106);
        rmfmt_put32(dir + 6, 20);
        rmfmt_put16(dir + 10, 2);
        rmfmt_put32(dir + 12, 136);
        rmfmt_put32(dir + 16, 30);
      } else {
        rmfmt_write_entry(RecordDirEntry{1, 0, 0, 106, 20}, dir);
        rmfmt_write_entry(RecordDirEntry{2, 0, 0, 136, 30}, dir + 16);
      }
      out.push_back(file);
    }
    return out;
  }

  // The damaged store read as a world when it has a record 1: opening checks
  // the header; a world that opens has every node walked and every
  // property list read. Nothing is written.
  template <typename Check>
  void read_as_world(Check check) {
    RecordDirEntry header{};
    if (!rmdir_get_entry(rmfmt_key(kRmfuzzSlot, 1), &header, nullptr)) return;
    ASSERT_EQ(ndworld_alloc_table(), 1);
    ErrorCode opened = ndworld_open(kRmfuzzSlot, 0);
    check(opened, "world open");
    if (!opened) {
      int32_t capacity = ndworld_capacity(kRmfuzzSlot);
      for (int32_t i = 0; i < capacity; ++i) {
        NodeId n = ndworld_node(kRmfuzzSlot, static_cast<uint32_t>(i));
        char text[256];
        node_get_title(n, text, sizeof text);
        node_get_parent(n);
        uint32_t size = 0;
        const uint8_t* list = ndgroup_get_plist_ptr(n, &size);
        for (int32_t t = 1; mgroup_tag_at(list, size, t) != 0; ++t) {
        }
      }
      for (int32_t mode = 0; mode <= 9; ++mode) {
        node_walk(ndworld_node(kRmfuzzSlot, 1), mode, [](NodeId, void*) -> int32_t { return 1; }, nullptr);
      }
    }
    ndworld_free_table();
  }

  // Opens, reads, edits and saves one damaged file; a saved result must
  // open again with what was saved.
  void exercise(const Bytes& file, std::mt19937* random) {
    static const std::set<ErrorCode> kErrors = {
        ERR_OUT_OF_MEMORY,      ERR_DISK_FULL,         ERR_INVALID_ARGUMENT,    ERR_FILE_DAMAGED,
        ERR_FORMAT_TOO_OLD,     ERR_WRONG_KIND,        ERR_SHORT_READ,          ERR_FORMAT_TOO_NEW,
        ERR_OTHER_BYTE_ORDER,   ERR_FIXED_RECORD_TOO_BIG, ERR_FIXED_RECORD_UNCHANGED, ERR_OLD_FORMAT_UNCONVERTIBLE,
        ERR_DIRECTORY_FULL,     ERR_MISSING_RECORD};
    auto check = [&](ErrorCode error, const char* step) {
      EXPECT_TRUE(error == 0 || kErrors.count(error)) << step << " gave " << error;
    };
    MemoryStore store(file, kRmfuzzSlot, RMHND_OPEN_WRITABLE);
    check(store.error(), "open");
    if (store.error()) return;
    ++opened_;
    std::vector<uint16_t> numbers = rmfuzz_numbers_of(kRmfuzzSlot);
    for (uint16_t n : numbers) {
      if (record_load(rmfmt_key(kRmfuzzSlot, n))) {
        record_release(rmfmt_key(kRmfuzzSlot, n), 0);
      } else {
        check(record_last_error(), "load");
      }
    }
    read_as_world(check);
    check(put(rmfmt_key(kRmfuzzSlot, 500), "added after the damage"), "write");
    if (!numbers.empty()) record_delete(rmfmt_key(kRmfuzzSlot, numbers.front()));
    ErrorCode saved = rmhnd_flush(kRmfuzzSlot, static_cast<int32_t>((*random)() % 3));
    check(saved, "save");
    if (saved) return;
    ++saved_;
    RmfuzzState state;
    for (uint16_t n : rmfuzz_numbers_of(kRmfuzzSlot)) state[n] = get(rmfmt_key(kRmfuzzSlot, n));
    Bytes result = store.close();
    MemoryStore again(result, kRmfuzzSlot, 0);
    ASSERT_EQ(again.error(), 0) << "a saved store does not open again";
    RmfuzzState reread;
    for (uint16_t n : rmfuzz_numbers_of(kRmfuzzSlot)) reread[n] = get(rmfmt_key(kRmfuzzSlot, n));
    EXPECT_EQ(reread, state);
  }

  int opened_ = 0;
  int saved_ = 0;
};

TEST_F(RmfuzzTest, DamagedStoresNeverCrash) {
  std::vector<Bytes> stores = bases();
  ASSERT_EQ(stores.size(), 5u);
  for (const Bytes& store : stores) {
    MemoryStore intact(store, kRmfuzzSlot, 0);
    ASSERT_EQ(intact.error(), 0);
  }
  std::mt19937 random(20240611);
  for (int round = 0; round < 1000 && !HasFailure(); ++round) {
    for (size_t b = 0; b < stores.size(); ++b) {
      Bytes file = stores[b];
      uint32_t kind = random() % 10;
      if (kind < 7) {
        // One to four flipped bytes, half of them in the stamp, header or
        // directory (the tail of a saved file).
        int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
          size_t at = random() % 2 ? random() % std::min<size_t>(file.size(), 140)
                                    : file.size() - 1 - random() % std::min<size_t>(file.size(), 200);
          file[at] ^= static_cast<uint8_t>(1 + random() % 255);
        }
      } else if (kind < 9) {
        file.resize(random() % file.size());
      } else {
        size_t extra = 1 + random() % 64;
        for (size_t i = 0; i < extra; ++i) file.push_back(static_cast<uint8_t>(random() & 0xFF));
      }
      SCOPED_TRACE("round " + std::to_string(round) + ", store " + std::to_string(b));
      exercise(file, &random);
      rmhnd_close_file(kRmfuzzSlot);
    }
  }
  // Many damaged files still open (damage in record data, slack or holes)
  // and go through the whole round.
  EXPECT_GT(saved_, 300);
  EXPECT_LT(opened_, 5000);
}

}  // namespace
