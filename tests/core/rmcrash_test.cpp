// Crash safety of saving: the power goes at every write or flush of a save
// in turn, and every file the disk could then hold (the bytes flushed so
// far plus any subset of the writes since the last completed flush) opens
// with either the last saved state or the new one, whole.
#include <map>
#include <random>

#include "model/node.h"
#include "ndtest_util.h"
#include "platform/pjournal.h"
#include "rmtest_util.h"
#include "shell/close.h"
#include "shell/therm.h"

namespace {

using namespace rmtest;

using RmcrashState = std::map<uint16_t, std::string>;

constexpr int32_t kRmcrashSlot = 1;
constexpr int32_t kCheckSlot = 2;

RecordKey rmcrash_key(uint16_t number) { return rmfmt_key(kRmcrashSlot, number); }

std::string rmcrash_text(uint16_t number, size_t length, char salt) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>('A' + (number * 7 + i + static_cast<size_t>(salt)) % 26);
  return data;
}

int32_t rmcrash_collect(RecordKey k, void* context, const RecordDirEntry*) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(rmfmt_key_number(k));
  return 0;
}

// Every record of the store in the slot.
RmcrashState read_state(int32_t slot) {
  std::vector<uint16_t> numbers;
  rmdir_for_each(slot, rmcrash_collect, &numbers);
  RmcrashState state;
  for (uint16_t n : numbers) state[n] = get(rmfmt_key(slot, n));
  return state;
}

// Which of the writes since the last completed flush reached the disk, in
// the choices a test tries: none, all, all but the header, every prefix and
// all but one (unless only a sample is asked for), and seeded random
// subsets.
std::vector<std::vector<bool>> disk_choices(const std::vector<PjournalOp>& pending, uint32_t seed, bool sample) {
  std::vector<std::vector<bool>> choices;
  size_t n = pending.size();
  choices.push_back(std::vector<bool>(n, false));
  choices.push_back(std::vector<bool>(n, true));
  std::vector<bool> no_header(n, true);
  for (size_t i = 0; i < n; ++i) {
    if (!pending[i].resize && pending[i].position == 32 && pending[i].bytes.size() == RMFMT_HEADER_SIZE) {
      no_header[i] = false;
    }
  }
  choices.push_back(no_header);
  for (size_t i = 0; i < n && !sample; ++i) {
    std::vector<bool> prefix(n, false), all_but(n, true);
    for (size_t j = 0; j < i; ++j) prefix[j] = true;
    all_but[i] = false;
    choices.push_back(prefix);
    choices.push_back(all_but);
  }
  std::mt19937 random(seed);
  for (int r = 0; r < 8; ++r) {
    std::vector<bool> subset(n);
    for (size_t i = 0; i < n; ++i) subset[i] = (random() & 1) != 0;
    choices.push_back(subset);
  }
  return choices;
}

class RmCrashTest : public StoreTest {
 protected:
  void TearDown() override {
    pjournal_stop();
    pmem_fail_after(-1);
    pmem_set_figures(nullptr);
    StoreTest::TearDown();
  }

  // c.kv3 holding the records saved (each opening flag's store made once:
  // every run of a test starts from the same file).
  RmcrashState make_store(int32_t flags, const RmcrashState& records) {
    pjournal_start();  // flushes without the host's sync: the test is fast on any disk
    stdfs::remove(path("c.kv3"));
    const auto made = saved_files_.find({flags, records});
    if (made != saved_files_.end()) {
      write_file(path("c.kv3"), made->second);
      return records;
    }
    EXPECT_EQ(open_store("c.kv3", kRmcrashSlot, flags), 0);
    for (const auto& [n, data] : records) EXPECT_EQ(put(rmcrash_key(n), data), 0);
    EXPECT_EQ(rmhnd_flush(kRmcrashSlot, 0), 0);
    EXPECT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
    saved_files_[{flags, records}] = read_file(path("c.kv3"));
    return records;
  }

  // The last saved state: a store with a dozen records of varied sizes.
  RmcrashState make_saved_state(int32_t flags) {
    RmcrashState state;
    for (uint16_t n = 1; n <= 12; ++n) state[n] = rmcrash_text(n, (n * 137) % 700 + 1, 'a');
    state[100] = rmcrash_text(100, 5000, 'a');
    return make_store(flags, state);
  }

  // Edits that rewrite saved records, delete one, and leave holes in new
  // space (for the compaction of new space to move records over).
  RmcrashState edit(RmcrashState state) {
    auto write = [&](uint16_t n, const std::string& data) {
      EXPECT_EQ(put(rmcrash_key(n), data), 0) << n;
      state[n] = data;
    };
    auto erase = [&](uint16_t n) {
      record_delete(rmcrash_key(n));
      state.erase(n);
    };
    write(2, rmcrash_text(2, state[2].size(), 'b'));  // same length: still new space
    write(3, rmcrash_text(3, state[3].size() + 900, 'b'));
    erase(4);
    write(20, rmcrash_text(20, 300, 'b'));
    write(20, rmcrash_text(20, 100, 'c'));
    write(21, rmcrash_text(21, 1000, 'b'));
    write(22, rmcrash_text(22, 50, 'b'));
    erase(21);
    write(23, rmcrash_text(23, 4000, 'b'));
    uint16_t empty = record_new_id(rmcrash_key(1000));
    EXPECT_EQ(empty, 1000);
    state[empty] = "";
    return state;
  }

  // Opens the image as a store (from memory: the store reads it as it
  // would the file) and reads it whole; the error when it does not open.
  ErrorCode open_image(const Bytes& image, RmcrashState* state) {
    MemoryStore store(image, kCheckSlot, 0);
    if (store.error()) return store.error();
    *state = read_state(kCheckSlot);
    return 0;
  }

  // Opens the saved store, edits it and saves it with the power cut after
  // `cut` operations; the save's error.
  template <typename Edit>
  ErrorCode save_with_cut(int32_t flags, int32_t mode, int64_t cut, Edit edit_store) {
    pjournal_start();
    EXPECT_EQ(open_store("c.kv3", kRmcrashSlot, flags), 0);
    edit_store();
    pjournal_cut_after(cut);
    return rmhnd_flush(kRmcrashSlot, mode);
  }

  // A saved store whose records are mostly larger than a copy buffer of
  // 512 bytes (the smallest, which the tests force), so that compacting
  // takes many buffer writes.
  RmcrashState make_large_saved_state(int32_t flags) {
    RmcrashState state;
    for (uint16_t n = 1; n <= 16; ++n) state[n] = rmcrash_text(n, (n * 389) % 1500 + 200, 'a');
    return make_store(flags, state);
  }

  // Rewrites and deletes saved records (holes in the saved state's space,
  // which compacting the whole file moves over) and new ones (holes in new
  // space).
  RmcrashState edit_large(RmcrashState state) {
    auto write = [&](uint16_t n, size_t length, char salt) {
      state[n] = rmcrash_text(n, length, salt);
      EXPECT_EQ(put(rmcrash_key(n), state[n]), 0) << n;
    };
    auto erase = [&](uint16_t n) {
      record_delete(rmcrash_key(n));
      state.erase(n);
    };
    for (uint16_t n = 3; n <= 16; n += 3) write(n, state[n].size() + 300, 'b');
    erase(5);
    erase(10);
    for (uint16_t n = 40; n < 48; ++n) write(n, (n * 211) % 1300 + 100, 'b');
    write(41, 90, 'c');
    write(43, 1900, 'c');
    erase(45);
    return state;
  }

  // The save fails at the cut (a failing disk); the store then goes on: its
  // records read back right from the file while it stays open, the save is
  // retried, and the file reopens with the edited state. False when the
  // save finished before the cut.
  bool run_failed_save(int32_t flags, int32_t mode, int64_t cut) {
    SCOPED_TRACE("fault after " + std::to_string(cut) + " operations, mode " + std::to_string(mode));
    RmcrashState saved = make_large_saved_state(flags);
    RmcrashState edited;
    ErrorCode error = save_with_cut(flags, mode, cut, [&] { return edited = edit_large(saved); });
    bool was_cut = pjournal_is_cut();
    if (was_cut) {
      EXPECT_NE(error, 0);
      // Compacting the whole file moves the saved state's records in place:
      // only the other modes keep that state on the disk through a cut.
      if (mode != RMHND_COMPACT_WHOLE) {
        Bytes durable;
        std::vector<PjournalOp> pending;
        EXPECT_TRUE(
            pjournal_file_state(static_cast<PhostFile>(rmhnd_get_handle(kRmcrashSlot).handle), &durable, &pending));
        check_disk_images(durable, pending, saved, edited, true, static_cast<uint32_t>(cut * 7 + mode), true);
      }
      pjournal_power_back();
      rmlru_evict_all();
      EXPECT_EQ(read_state(kRmcrashSlot), edited) << "read back after the failed save";
      EXPECT_EQ(rmhnd_flush(kRmcrashSlot, mode), 0);
    } else {
      EXPECT_EQ(error, 0);
      pjournal_power_back();  // disarmed
    }
    rmlru_evict_all();
    EXPECT_EQ(read_state(kRmcrashSlot), edited) << "read back after the save";
    EXPECT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
    pjournal_stop();
    EXPECT_EQ(open_store("c.kv3", kRmcrashSlot, flags), 0);
    EXPECT_EQ(read_state(kRmcrashSlot), edited) << "reopened";
    EXPECT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
    return was_cut;
  }

  // The files the disk may hold (the choices above). Each opens with the
  // saved or the edited state (the edited one with every write kept, when
  // the save finished).
  void check_disk_images(const Bytes& durable, const std::vector<PjournalOp>& pending, const RmcrashState& saved,
                         const RmcrashState& edited, bool was_cut, uint32_t seed, bool sample = false) {
    const std::vector<std::vector<bool>> choices = disk_choices(pending, seed, sample);
    std::map<Bytes, RmcrashState> read;  // choices that give the same file open it once
    for (size_t c = 0; c < choices.size(); ++c) {
      const Bytes image = pjournal_image(durable, pending, choices[c]);
      auto it = read.find(image);
      if (it == read.end()) {
        RmcrashState state;
        EXPECT_EQ(open_image(image, &state), 0) << "choice " << c;
        it = read.emplace(image, std::move(state)).first;
      }
      const RmcrashState& found = it->second;
      EXPECT_TRUE(found == saved || found == edited) << "choice " << c << ": a damaged or mixed state";
      if (!was_cut && c == 1) {
        EXPECT_EQ(found, edited);
      }
    }
  }

  // Runs the save with the power cut after `cut` operations; false when the
  // save finished before the cut.
  bool run_cut(int32_t flags, int32_t mode, int64_t cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " operations, mode " + std::to_string(mode));
    RmcrashState saved = make_saved_state(flags);
    RmcrashState edited;
    ErrorCode error = save_with_cut(flags, mode, cut, [&] { return edited = edit(saved); });
    bool was_cut = pjournal_is_cut();
    Bytes durable;
    std::vector<PjournalOp> pending;
    EXPECT_TRUE(pjournal_file_state(static_cast<PhostFile>(rmhnd_get_handle(kRmcrashSlot).handle), &durable, &pending));
    if (!was_cut) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(read_state(kRmcrashSlot), edited);
    } else {
      EXPECT_NE(error, 0);
    }
    rmhnd_close_file(kRmcrashSlot);
    pjournal_stop();
    check_disk_images(durable, pending, saved, edited, was_cut, static_cast<uint32_t>(cut * 31 + mode));
    return was_cut;
  }

  std::map<std::pair<int32_t, RmcrashState>, Bytes> saved_files_;
};

struct SaveCase {
  int32_t flags;
  int32_t mode;
};

// Runs the save of each case with the power cut at each operation in turn,
// until one finishes before its cut; the counts of operations cut.
template <typename Run>
std::vector<int64_t> cut_every_step(const std::vector<SaveCase>& cases, Run run) {
  std::vector<int64_t> counts;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    int64_t cut = 0;
    while (run(c, cut) && !testing::Test::HasFailure()) ++cut;
    counts.push_back(cut);
  }
  return counts;
}

TEST_F(RmCrashTest, PowerCutAtEveryStepOfASave) {
  for (int64_t cut : cut_every_step({{RMHND_OPEN_WRITABLE, RMHND_COMPACT_NONE},
                                     {RMHND_OPEN_WRITABLE, RMHND_COMPACT_NEW_SPACE},
                                     {RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, RMHND_COMPACT_NONE},
                                     {RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, RMHND_COMPACT_NEW_SPACE}},
                                    [&](const SaveCase& c, int64_t cut) { return run_cut(c.flags, c.mode, cut); })) {
    EXPECT_GT(cut, 3);  // the save had several steps to cut
  }
}

// A close without a save gives back the saved bytes that write-through
// records replaced in the saved file's free space. The power goes at every
// write or size change of such a session in turn, before or during the
// close: every file the disk could then hold opens with the saved state,
// the file opened again after the cut holds it too, and a close that
// finished leaves the saved file byte for byte.
TEST_F(RmCrashTest, PowerCutAtEveryStepOfACloseWithoutASave) {
  const int32_t flags = RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH;
  // Records saved long, then short: the saved file has free space inside.
  RmcrashState saved;
  ASSERT_EQ(open_store("c.kv3", kRmcrashSlot, flags), 0);
  for (size_t length : {size_t{600}, size_t{40}}) {
    for (uint16_t n = 1; n <= 12; ++n) {
      saved[n] = rmcrash_text(n, length + n, 'a');
      ASSERT_EQ(put(rmcrash_key(n), saved[n]), 0);
    }
    ASSERT_EQ(rmhnd_flush(kRmcrashSlot, 0), 0);
  }
  ASSERT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
  const Bytes saved_bytes = read_file(path("c.kv3"));

  int64_t cut = 0;
  for (bool was_cut = true; was_cut && !HasFailure(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " operations");
    write_file(path("c.kv3"), saved_bytes);
    pjournal_start();
    pjournal_cut_after(cut);
    ErrorCode error = open_store("c.kv3", kRmcrashSlot, flags);
    for (uint16_t n = 1; n <= 12 && !error; ++n) error = put(rmcrash_key(n), rmcrash_text(n, 300, 'b'));
    if (!error) record_delete(rmcrash_key(5));
    if (!error) error = put(rmcrash_key(30), rmcrash_text(30, 200, 'b'));
    Bytes durable;
    std::vector<PjournalOp> pending;
    const bool journalled = rmhnd_slot(kRmcrashSlot) &&
        pjournal_file_state(static_cast<PhostFile>(rmhnd_get_handle(kRmcrashSlot).handle), &durable, &pending);
    if (rmhnd_slot(kRmcrashSlot)) error = rmhnd_close_file(kRmcrashSlot) ? 1 : error;
    was_cut = pjournal_is_cut();
    EXPECT_EQ(error != 0, was_cut);
    if (journalled) {
      // The close's own writes as well: the file's journal once it closed.
      std::vector<PjournalOp> all;
      ASSERT_TRUE(pjournal_path_state(path("c.kv3").c_str(), &durable, &all));
      const std::vector<std::vector<bool>> choices = disk_choices(all, static_cast<uint32_t>(cut * 13), false);
      for (size_t c = 0; c < choices.size(); ++c) {
        RmcrashState state;
        EXPECT_EQ(open_image(pjournal_image(durable, all, choices[c]), &state), 0) << "choice " << c;
        EXPECT_TRUE(state == saved) << "choice " << c << ": not the saved state";
      }
    }
    pjournal_stop();
    // After the cut the program starts again: the file opens as saved.
    ASSERT_EQ(open_store("c.kv3", kRmcrashSlot, flags), 0);
    EXPECT_TRUE(read_state(kRmcrashSlot) == saved) << "reopened";
    ASSERT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
    if (!was_cut) {
      EXPECT_TRUE(read_file(path("c.kv3")) == saved_bytes) << "every byte after a finished close";
    }
  }
  EXPECT_GT(cut, 20) << "the session wrote in many steps, each cut";
}

TEST_F(RmCrashTest, FailedSaveKeepsTheStoreInStepWithItsFile) {
  const PmemFigures small{uint64_t{1} << 32, 512};  // the copy buffer gets its smallest size
  pmem_set_figures(&small);
  const std::vector<SaveCase> cases = {
      {RMHND_OPEN_WRITABLE, RMHND_COMPACT_NONE},
      {RMHND_OPEN_WRITABLE, RMHND_COMPACT_NEW_SPACE},
      {RMHND_OPEN_WRITABLE, RMHND_COMPACT_WHOLE},
      {RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, RMHND_COMPACT_NEW_SPACE},
      {RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, RMHND_COMPACT_WHOLE},
  };
  std::vector<int64_t> cuts =
      cut_every_step(cases, [&](const SaveCase& c, int64_t cut) { return run_failed_save(c.flags, c.mode, cut); });
  for (size_t i = 0; i < cuts.size(); ++i) {
    // Compacting took many buffer writes, each of them cut.
    EXPECT_GT(cuts[i], cases[i].mode == RMHND_COMPACT_NONE ? 10 : 30);
  }
}

// When a failed save cannot even gather a half-moved record into memory,
// the store does not commit again until it is reopened: the file keeps a
// whole state, never one with a record that was lost on the way.
TEST_F(RmCrashTest, SaveThatLostARecordCommitsNoMore) {
  const PmemFigures small{uint64_t{1} << 32, 512};
  pmem_set_figures(&small);
  rmlru_set_limit(0);  // clean records leave the cache: a held record needs a new block
  int refused = 0;
  for (int64_t cut = 12; cut < 40; cut += 3) {
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
      SCOPED_TRACE("cut " + std::to_string(cut) + ", allocation " + std::to_string(fail_at));
      RmcrashState saved = make_large_saved_state(RMHND_OPEN_WRITABLE);
      RmcrashState edited;
      ErrorCode error = save_with_cut(RMHND_OPEN_WRITABLE, RMHND_COMPACT_NEW_SPACE, cut, [&] {
        edited = edit_large(saved);
        pmem_fail_after(fail_at);
      });
      pmem_fail_after(-1);
      pjournal_power_back();
      ErrorCode again = rmhnd_flush(kRmcrashSlot, RMHND_COMPACT_NEW_SPACE);
      if (error && again) {
        ++refused;
        EXPECT_EQ(rmhnd_flush(kRmcrashSlot, RMHND_COMPACT_NEW_SPACE), again);
      } else {
        EXPECT_EQ(again, 0);
      }
      EXPECT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
      pjournal_stop();
      EXPECT_EQ(open_store("c.kv3", kRmcrashSlot), 0);
      RmcrashState found = read_state(kRmcrashSlot);
      EXPECT_EQ(found, again ? saved : edited);
      EXPECT_EQ(rmhnd_close_file(kRmcrashSlot), 0);
    }
  }
  EXPECT_GT(refused, 0);
}

// Writing a world into another file (a compacting save, a save as): the
// power goes at every write, flush and rename in turn, and every write not
// flushed by then may be lost. The target then holds exactly its old bytes
// (or is absent when there was none) or the whole new file, the source file
// is never changed, and once the power is back a retry writes it whole.
class SaveAsCrashTest : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    pjournal_stop();
    therm_close();
    ndworld_close_file(kPiece);
    WorldTest::TearDown();
  }

  static constexpr int32_t kPiece = 1;

  // p.kvp: a saved piece of a few dozen titled icons in two maps.
  void make_source() {
    ASSERT_EQ(create(kPiece, "p.kvp"), 0);
    NodeId root = ndworld_node(kPiece, NODE_ROOT);
    for (int32_t m = 0; m < 2; ++m) {
      NodeId map = node_create(kPiece, NODE_MAP, ("map " + std::to_string(m)).c_str(), 0);
      ASSERT_EQ(node_link_at(map, root, 2, node_count_children(root) + 1), 1);
      for (int32_t i = 0; i < 20; ++i) {
        NodeId n = node_create(kPiece, NODE_CALC, ("icon " + std::to_string(m * 20 + i)).c_str(), 0);
        ASSERT_EQ(node_link_at(n, map, 2, node_count_children(map) + 1), 1);
      }
    }
    ASSERT_EQ(save_and_close(kPiece), 0);
  }

  // Restores the files, opens the piece and writes it into t.kvp with the
  // power cut after `cut` operations (-1: never); whether it was cut.
  bool run(bool compact, const Bytes* old_target, int64_t cut, ErrorCode* error, Bytes* before_retry = nullptr) {
    rmtest::write_file(path("p.kvp"), source_);
    if (old_target) {
      rmtest::write_file(path("t.kvp"), *old_target);
    } else {
      stdfs::remove(path("t.kvp"));
    }
    EXPECT_EQ(open(kPiece, "p.kvp"), 0);
    // Opening may note tables in space the saved state does not use; from
    // here on the source is only read.
    opened_ = rmtest::read_file(path("p.kvp"));
    pjournal_start();
    pjournal_cut_after(cut);
    rmtest::Spec target(path("t.kvp"));
    *error = close_write_world_file(kPiece, target, 1, compact ? 1 : 0);
    const bool was_cut = pjournal_is_cut();
    count_ = pjournal_count();
    if (before_retry && stdfs::exists(path("t.kvp"))) *before_retry = rmtest::read_file(path("t.kvp"));
    // What the disk holds under each name if the power goes now: the
    // writes not flushed yet may or may not have reached it.
    for (const char* name : {"p.kvp", "t.kvp"}) {
      DiskFile& file = disk_[name];
      file.seen = pjournal_path_state(path(name).c_str(), &file.durable, &file.pending);
    }
    // The disk comes back and the author tries again: the world, still
    // open, is written whole. (A cut after the new file took the target's
    // place, while the world moved onto it, may leave the world on no file
    // at all: then the target already holds all of it.)
    world_lost_ = false;
    if (was_cut) {
      pjournal_power_back();
      world_lost_ = !ndworld_is_open(kPiece);
      if (!world_lost_) {
        therm_close();
        EXPECT_EQ(close_write_world_file(kPiece, target, 1, compact ? 1 : 0), 0) << "the retry";
      }
    }
    pjournal_stop();
    therm_close();
    ndworld_close_file(kPiece);
    return was_cut;
  }

  // The file under the name opens as the whole piece.
  void expect_whole_piece(const char* name) {
    ASSERT_EQ(open(2, name), 0) << name;
    EXPECT_NE(node_find_by_title(2, "icon 39", 0, nullptr), 0u) << name;
    ndworld_close_file(2);
  }

  int32_t files_in_folder() {
    int32_t n = 0;
    for (const auto& entry : stdfs::directory_iterator(path(""))) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  // After the power cut: every file the disk may hold under the source's
  // and the target's names. The source is the file as it was opened; the
  // target is its old bytes or a whole course file with every icon, never
  // one that lost a write the rename relied on.
  void check_disks_after_cut(const Bytes* old_target, uint32_t seed) {
    for (const auto& [name, file] : disk_) {
      if (!file.seen) continue;
      SCOPED_TRACE(name);
      const std::vector<std::vector<bool>> choices = disk_choices(file.pending, seed, file.pending.size() > 16);
      for (size_t c = 0; c < choices.size(); ++c) {
        const Bytes image = pjournal_image(file.durable, file.pending, choices[c]);
        if (name == "p.kvp") {
          EXPECT_EQ(image, opened_) << "choice " << c << ": the source changed";
          continue;
        }
        if (old_target && image == *old_target) continue;
        SCOPED_TRACE("choice " + std::to_string(c));
        rmtest::write_file(path("image.kvp"), image);
        expect_whole_piece("image.kvp");
        stdfs::remove(path("image.kvp"));
      }
    }
  }

  void cut_everywhere(bool compact, const Bytes* old_target) {
    ErrorCode error = 0;
    ASSERT_FALSE(run(compact, old_target, -1, &error));
    ASSERT_EQ(error, 0);
    const Bytes fresh = rmtest::read_file(path("t.kvp"));
    const int64_t total = count_;
    ASSERT_GT(total, 3);
    int64_t cuts = 0;
    for (int64_t cut = 0; cut <= total; ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + " operations");
      // The target before the retry: its old bytes (or none) until the new
      // file has taken its place whole.
      Bytes before_retry;
      const bool was_cut = run(compact, old_target, cut, &error, &before_retry);
      check_disks_after_cut(old_target, static_cast<uint32_t>(cut));
      cuts += was_cut ? 1 : 0;
      const bool replaced = !before_retry.empty() && !(old_target && before_retry == *old_target);
      if (!was_cut || !replaced) {
        EXPECT_EQ(was_cut, error != 0);
      }
      EXPECT_FALSE(world_lost_ && !replaced) << "the world left its file before the new one was in place";
      EXPECT_EQ(rmtest::read_file(path("p.kvp")), opened_) << "the source changed";
      if (before_retry.empty()) {
        EXPECT_EQ(old_target, nullptr) << "the old target was lost";
      } else if (replaced) {
        // A compacted world opened on the new file may note tables in
        // space the file's saved state does not use: its contents count.
        if (!compact) {
          EXPECT_EQ(before_retry, fresh) << "a partly written target";
        }
        rmtest::write_file(path("image.kvp"), before_retry);
        expect_whole_piece("image.kvp");
        stdfs::remove(path("image.kvp"));
      }
      // Nothing is left behind but the source and the target, which after
      // the retry holds the whole piece.
      EXPECT_EQ(files_in_folder(), 2);
      expect_whole_piece("t.kvp");
    }
    EXPECT_EQ(cuts, total);
  }

  struct DiskFile {
    bool seen = false;  // written while the journal ran
    Bytes durable;
    std::vector<PjournalOp> pending;
  };

  Bytes source_;
  Bytes opened_;
  int64_t count_ = 0;
  std::map<std::string, DiskFile> disk_;
  bool world_lost_ = false;
};

TEST_F(SaveAsCrashTest, PowerCutWhileCompactingIntoAFileKeepsTheOldTargetOrTheNewOne) {
  make_source();
  source_ = rmtest::read_file(path("p.kvp"));
  const Bytes old_target = source_;  // an older course of the same name
  Bytes other = old_target;
  other.resize(other.size() / 2);
  cut_everywhere(true, &other);
  cut_everywhere(true, nullptr);
}

TEST_F(SaveAsCrashTest, PowerCutWhileSavingAsKeepsTheOldTargetOrTheNewOne) {
  make_source();
  source_ = rmtest::read_file(path("p.kvp"));
  const Bytes other(3000, 0x5A);
  cut_everywhere(false, &other);
  cut_everywhere(false, nullptr);
}

}  // namespace
