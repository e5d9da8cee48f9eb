// Seeded damage to whole files of the other platform: a valid piece and a
// valid library, with bytes flipped and overwritten, go through the whole
// conversion, and so do a few damaged headers that the seeded rounds reach
// only rarely. Whatever the bytes, it ends with 0 or one of the errors a
// damaged file may give, leaves no world open, no temporary file and no
// memory block behind, and never reads or writes outside what it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <random>

#include "core/fspglue.h"
#include "core/ini.h"
#include "graphics/txtstyle.h"
#include "graphics/txtstyle_util.h"
#include "piece/hooks.h"
#include "piece/swapfile.h"
#include "ndtest_util.h"
#include "dialogs/stdfil.h"
#include "platform/pjournal.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "shell/open.h"
#include "swapfile_util.h"

namespace {

using namespace swapfiletest;
namespace stdfs = std::filesystem;

constexpr int32_t kSwapfuzzBuildSlot = 20;
constexpr int32_t kSwapfuzzStyleSource = 21;
constexpr int32_t kSwapfuzzLibraryWorld = 3;
constexpr int kRounds = 100;

void ignore_question(const PModalQuestion&, const char*) {}

// The target the author names, answered without the file dialog: the
// damage is in the source, and the dialog would show the same folder in
// every round.
std::string g_swapfuzz_target;
int32_t swapfuzz_name_target(FileDialogRequest* request, const FmtArg*, int32_t) {
  return fspglue_new_spec_from_path(g_swapfuzz_target.c_str(), request->result) == 0 ? 1 : 0;
}

class SwapFuzzTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ini_close();
    ini_open();
  }
  void TearDown() override {
    piece_hooks.ask_save_file = saved_ask_;
    pjournal_stop();
    pmodal_script_clear();
    swap_set_enabled(false);
    WorldTest::TearDown();
  }

  std::string windows(const std::string& name) const { return ppath_from_host(path(name).string()); }

  Bytes foreign_bytes(const File& f, uint32_t kind) {
    const std::string name = "build.kv3";
    rmtest::write_file(path(name), {});
    EXPECT_EQ(open_store(name, kSwapfuzzBuildSlot, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, kind), 0);
    for (const auto& [number, twin] : f.records) {
      EXPECT_EQ(rmtest::put(rmfmt_key(kSwapfuzzBuildSlot, number), std::string(twin.be.begin(), twin.be.end())), 0);
    }
    EXPECT_EQ(rmhnd_flush(kSwapfuzzBuildSlot, 0), 0);
    EXPECT_EQ(rmhnd_close_file(kSwapfuzzBuildSlot), 0);
    make_foreign(path(name));
    Bytes b = rmtest::read_file(path(name));
    stdfs::remove(path(name));
    return b;
  }

  Twin style_table() {
    Twin t;
    EXPECT_EQ(create(kSwapfuzzStyleSource, "styles.kvp"), 0);
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kSwapfuzzStyleSource);
    txtstyle_set_name(s, kSwapfuzzStyleSource, "Body");
    txtstyle_add_tab(s, kSwapfuzzStyleSource, 100);
    int32_t size = 0;
    MemHandle block = txtstyle_build_record(kSwapfuzzStyleSource, 0, &size);
    const auto* p = static_cast<const uint8_t*>(pmem_address(block));
    t.le.assign(p, p + size);
    pmem_free(block);
    t.be = txtstyletest::other_platform(t.le);
    ndworld_close_file(kSwapfuzzStyleSource);
    stdfs::remove(path("styles.kvp"));
    return t;
  }

  // One conversion of the bytes; the world is closed and the new file
  // removed again afterwards. The target is named in the file dialog, or
  // at once after the dialog was seen to name it.
  ErrorCode convert(const Bytes& bytes, bool library, bool dialog = false) {
    rmtest::write_file(path("m.kv3"), bytes);
    PieceRecord record{};
    fspglue_new_spec_from_path(windows("m.kv3").c_str(), &record.spec);
    record.file_number = static_cast<uint16_t>(library ? kSwapfuzzLibraryWorld : 1);
    if (dialog) {
      piece_hooks.ask_save_file = saved_ask_;
      pmodal_script_value(2005, 1152, windows("out.kv3").c_str());
      pmodal_script_answer(2005, 1);
    } else {
      g_swapfuzz_target = windows("out.kv3");
      piece_hooks.ask_save_file = swapfuzz_name_target;
    }
    bool reported = false;
    const ErrorCode e = swap_convert_file(&record, library ? SWAPFILE_LIBRARY : SWAPFILE_PIECE, &reported);
    pmodal_script_clear();
    fspglue_free_spec(record.spec);
    EXPECT_FALSE(swap_is_enabled());
    if (e == 0) {
      EXPECT_EQ(ndworld_close_file(record.file_number), 0);
    } else {
      EXPECT_FALSE(ndworld_is_open(record.file_number));
    }
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        e == 0 ? std::vector<std::string>{"m.kv3", "out.kv3"} : std::vector<std::string>{"m.kv3"};
    EXPECT_EQ(names, expected) << "error " << e;
    stdfs::remove(path("out.kv3"));
    return e;
  }

  int32_t (*saved_ask_)(FileDialogRequest*, const FmtArg*, int32_t) = piece_hooks.ask_save_file;
};

TEST_F(SwapFuzzTest, DamagedFilesConvertOrFailCleanly) {
  const Twin styles = style_table();
  const File piece_file = piece(false, &styles);
  const Bytes sources[] = {foreign_bytes(piece_file, VERSION_KIND_PIECE),
                           foreign_bytes(piece(true, nullptr), VERSION_KIND_LIBRARY)};
  // Headers that name, for the first name group, a record the file does
  // not hold: its property chunk, its word-index record (slot 96), its
  // keyword record (slot 97).
  struct MissingRecord {
    int32_t slot;
    uint16_t number;
  };
  const MissingRecord kMissing[] = {{ndworld_prop_chunk_slot(0), 255}, {96, 127}, {97, 0xFE00}};
  std::vector<Bytes> missing;
  for (const auto& [slot, number] : kMissing) {
    File damaged = piece_file;
    Bytes& header = damaged.records.at(1).be;
    header.at(2 * static_cast<size_t>(slot)) = static_cast<uint8_t>(number >> 8);
    header.at(2 * static_cast<size_t>(slot) + 1) = static_cast<uint8_t>(number);
    missing.push_back(foreign_bytes(damaged, VERSION_KIND_PIECE));
  }
  const PModalUnexpectedHook previous = pmodal_set_unexpected_hook(ignore_question);
  // Saves flush through the write journal: nothing waits on the disk.
  pjournal_start();
  // The undamaged files convert; then the program-wide tables they fill
  // (fonts, names) are in place and every later block must be given back.
  ASSERT_EQ(convert(sources[0], false, true), 0);
  ASSERT_EQ(convert(sources[1], true, true), 0);
  const size_t live = pmem_live_blocks();

  const std::set<ErrorCode> allowed = {0,
                                       -1,  // the opening failed and alert 15 said why
                                       ERR_OUT_OF_MEMORY,
                                       ERR_FILE_DAMAGED,
                                       ERR_FORMAT_TOO_OLD,
                                       ERR_MISSING_RECORD,
                                       ERR_SHORT_READ,
                                       ERR_TOO_MANY_ITEMS,
                                       ERR_FORMAT_TOO_NEW,
                                       ERR_OLD_FORMAT_UNCONVERTIBLE};
  std::map<ErrorCode, int> results;
  std::mt19937 random(20261215);
  for (int round = 0; round < kRounds; ++round) {
    const bool library = round % 4 == 3;
    Bytes bytes = sources[library ? 1 : 0];
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < changes; ++k) {
      // Mostly inside the records, now and then in the store's own layer.
      const size_t at = random() % 8 == 0 ? random() % 106 : 106 + random() % (bytes.size() - 106);
      switch (random() % 4) {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(random()); break;
        case 2: bytes[at] = 0xFF; if (at + 1 < bytes.size()) bytes[at + 1] = 0xFF; break;
        default: bytes[at] = 0x7F; if (at + 1 < bytes.size()) bytes[at + 1] = 0xFE; break;
      }
    }
    const ErrorCode e = convert(bytes, library);
    ++results[e];
    ASSERT_TRUE(allowed.count(e)) << "round " << round << ": error " << e;
  }
  for (const Bytes& bytes : missing) {
    const ErrorCode e = convert(bytes, false);
    ++results[e];
    ASSERT_TRUE(allowed.count(e)) << "a header naming a missing record: error " << e;
  }
  pjournal_stop();
  pmodal_set_unexpected_hook(previous);
  EXPECT_EQ(pmem_live_blocks(), live) << "every block given back";
  std::string summary;
  for (const auto& [error, count] : results) summary += " " + std::to_string(error) + ":" + std::to_string(count);
  RecordProperty("results", summary);
  EXPECT_GT(results[0], 0) << "some damage is harmless";
  EXPECT_GT(results[ERR_FILE_DAMAGED], 0);
}

}  // namespace
