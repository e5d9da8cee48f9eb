// The user-records store: where a piece's records file lives, the checks
// before it is opened, files that are made again and files that are kept,
// the store in memory only and its flush into a jump's folder, tagged
// values and walks of a record, and the problems it reports.
#include "engine/exrec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/curpiece.h"
#include "core/hooks.h"
#include "core/ini.h"
#include "core/oserr.h"
#include "core/rmtest_util.h"
#include "engine/hooks.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/pmem.h"
#include "resources/alertids.h"

namespace {

namespace stdfs = std::filesystem;

// The reporter is a plain function without a data pointer, so the reports gather in a global that
// SetUp empties for each test.
std::vector<std::pair<int32_t, std::string>> g_exrec_reports;
// A null text is kept as an empty string, since a std::string must not be built from a null
// pointer.
void exrec_test_report(int32_t alert, const char* text) { g_exrec_reports.emplace_back(alert, text ? text : ""); }

// The answer that the hook below gives whatever file it is asked about; a test sets it to 1 to act
// as if another instance had the file open.
int32_t g_exrec_in_use = 0;
int32_t exrec_test_in_use(const char*, int32_t, int32_t) { return g_exrec_in_use; }

// A null spec gives an empty string, so a comparison fails with a readable text instead of a
// crash.
std::string exrec_full_path(SpecRoot* spec) {
  char text[512] = "";
  if (spec) fspglue_get_full_path(spec, text, sizeof text);
  return text;
}

// exrec_load hands out only the block, so the length of a record has to be asked of the record
// store under its full key.
RecordKey exrec_test_key(int32_t n) { return rmfmt_key(EXREC_SLOT, static_cast<uint32_t>(n)); }

// A record's bytes through the store's own load.
std::string exrec_read(int32_t n) {
  // The bytes are copied before the release, as the block may not be used after it. A record that
  // is missing was never loaded and so is not released.
  MemHandle block = exrec_load(n);
  if (!block) return "<missing>";
  std::string data(static_cast<const char*>(pmem_address(block)),
                   static_cast<size_t>(record_get_size(exrec_test_key(n))));
  exrec_release(n);
  return data;
}

class ExrecTest : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Both paths lie in the Windows folder and not in the test's own, so they are removed before
    // and after each test; leftovers would change which folder is chosen.
    settings_ = stdfs::path(pfolders_windows_dir()) / "KV35.INI";
    records_folder_ = stdfs::path(pfolders_windows_dir()) / "KV3_DATA";
    stdfs::remove(settings_);
    stdfs::remove_all(records_folder_);
    ASSERT_EQ(ini_open(), 1);
    g_exrec_reports.clear();
    g_exrec_in_use = 0;
    // The former hook is kept and put back in TearDown, because core_hooks is shared by the whole
    // program and outlives the test.
    saved_in_use_ = core_hooks.file_in_use_elsewhere;
    core_hooks.file_in_use_elsewhere = exrec_test_in_use;
    exrec_set_problem_reporter(exrec_test_report);
  }
  void TearDown() override {
    // The store is closed before the folders are removed and the hooks taken back, so that nothing
    // still holds or needs them.
    exrec_close();
    exrec_set_jump_folder(nullptr);
    exrec_set_problem_reporter(nullptr);
    core_hooks.file_in_use_elsewhere = saved_in_use_;
    pfile_set_volume_figures(nullptr);
    // A count of 0 withdraws an injected error, in case a test ended before it did so itself.
    phostfile_inject_error(PhostfileOp::kOpen, 0, 0);
    // The current piece is global. The two specs that a test hung on it are freed, and the record
    // is then cleared so that the next test starts without a piece.
    PieceRecord* piece = curpiece_record();
    if (piece->spec) fspglue_free_spec(piece->spec);
    if (piece->records_spec) fspglue_free_spec(piece->records_spec);
    *piece = PieceRecord{};
    ini_close();
    stdfs::remove(settings_);
    stdfs::remove_all(records_folder_);
    StoreTest::TearDown();
  }
  // The current piece is the file of that host path.
  void piece_at(const stdfs::path& host) {
    // Only the piece's own spec is set. The records spec stays as it was until ex_set_records_file
    // or the test itself fills it.
    PieceRecord* piece = curpiece_record();
    ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(host.string()).c_str(), &piece->spec), 0);
  }
  static SpecRoot* records_spec() { return curpiece_record()->records_spec; }
  // A records file of kind 'WSTU' holding record 1.
  void saved_records(const stdfs::path& host, const std::string& record1) {
    rmtest::Spec spec(host);
    // The store is opened, flushed and closed again, so that afterwards the record is on disk and
    // a test can open the file anew.
    ASSERT_EQ(exrec_open(spec), 0);
    ASSERT_EQ(exrec_write(1, record1.data(), static_cast<int32_t>(record1.size())), 0);
    ASSERT_EQ(exrec_flush(), 0);
    exrec_close();
  }

  stdfs::path settings_;
  stdfs::path records_folder_;
  int32_t (*saved_in_use_)(const char*, int32_t, int32_t) = nullptr;
};

TEST_F(ExrecTest, TheRecordsOfAPieceLiveInTheRecordsFolderUnderItsName) {
  const std::string windows = ppath_from_host(pfolders_windows_dir());
  const struct {
    const char* section;  // null: no settings
    const char* value;
    std::string folder;
  } cases[] = {
      {nullptr, nullptr, windows + "\\KV3_DATA\\"},
      {"Directory", "C:\\shared", "C:\\shared\\"},
      {"INTRO", "C:\\own\\", "C:\\own\\"},
  };
  // Before a piece is open only the folder is chosen.
  ex_set_records_file();
  ASSERT_NE(records_spec(), nullptr);
  // With no piece to take a name from, the path ends at the folder's backslash.
  EXPECT_EQ(exrec_full_path(records_spec()), windows + "\\KV3_DATA\\");

  // The folder of the piece differs from every expected answer: only its name counts, with .kv3
  // turned into .rec.
  piece_at(path("any") / "folder" / "INTRO.kv3");
  for (const auto& c : cases) {
    if (c.section) {
      ASSERT_NE(ini_put_string(c.section, "RecordsLocation", c.value), 0);
    }
    ex_set_records_file();
    ASSERT_NE(records_spec(), nullptr);
    EXPECT_EQ(exrec_full_path(records_spec()), c.folder + "INTRO.rec") << (c.section ? c.section : "none");
  }

  // With no settings the file is made in "KV3_DATA" of the Windows folder.
  ASSERT_NE(ini_put_string("INTRO", nullptr, nullptr), 0);
  // A null key takes out the whole section. Both sections have to go, or the file would be made
  // under one of the C: folders.
  ASSERT_NE(ini_put_string("Directory", nullptr, nullptr), 0);
  ex_set_records_file();
  ASSERT_EQ(exrec_open(records_spec()), 0);
  // SetUp removed KV3_DATA and the test does not make it, so the folder must have come from the
  // calls under test.
  EXPECT_TRUE(stdfs::is_regular_file(records_folder_ / "INTRO.rec"));
  EXPECT_EQ(exrec_is_memory_only(), 0);
  SpecRoot* named = nullptr;
  EXPECT_EQ(exrec_records_world(&named), EXREC_SLOT);
  EXPECT_EQ(exrec_full_path(named), windows + "\\KV3_DATA\\INTRO.rec");
  EXPECT_EQ(exrec_records_file_missing(), 0);
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, AFileTypeOfRecords) {
  rmtest::Spec spec(path("lesson.kv3"));
  exrec_set_piece_file_type(spec);
  // The spec is changed in place: the folder and the name stay, and only the extension becomes
  // .rec.
  EXPECT_EQ(exrec_full_path(spec), ppath_from_host(path("lesson.rec").string()));
}

TEST_F(ExrecTest, AFileInUseOrAFullVolumeIsNotOpened) {
  // Free bytes are clusters x sectors x bytes per sector.
  const struct {
    const char* what;
    int32_t in_use;
    // The first figure is the error of the query; the three in braces are free clusters, sectors
    // per cluster and bytes per sector. The limit lies at 10240 bytes: 10239 x 1 x 1 is refused,
    // 20 x 1 x 512 = 10240 is enough.
    PfileVolumeFigures volume;
    ErrorCode answer;
  } cases[] = {
      {"open in another instance", 1, {0, {1000, 8, 512}, 0, 255}, EXREC_ERR_IN_USE},
      {"10239 bytes free", 0, {0, {10239, 1, 1}, 0, 255}, ERR_DISK_FULL},
      {"nothing free", 0, {0, {0, 8, 512}, 0, 255}, ERR_DISK_FULL},
      {"the volume does not answer", 0, {21, {1000, 8, 512}, 0, 255}, ERR_USER_CANCELLED},
      {"10240 bytes free", 0, {0, {20, 1, 512}, 0, 255}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file made by an earlier case must not be there, or the check for its existence would say
    // nothing about this one.
    stdfs::remove(path("INTRO.rec"));
    g_exrec_in_use = c.in_use;
    pfile_set_volume_figures(&c.volume);
    rmtest::Spec spec(path("INTRO.rec"));
    EXPECT_EQ(exrec_open(spec), c.answer);
    EXPECT_EQ(exrec_is_open(), c.answer == 0);
    // The checks run before anything is created, so a refused open leaves no empty file behind.
    EXPECT_EQ(stdfs::exists(path("INTRO.rec")), c.answer == 0);
    exrec_close();
  }
  // These refusals reach the caller as an error code only; the problem reporter is not called for
  // them.
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, ADamagedFileOrOneOfAnotherKindIsMadeAgain) {
  // A sound store of a course file, not of user records.
  {
    rmtest::Spec other(path("course.rec"));
    // The file is a valid store, but stamped with the kind of a piece, so only the check of the
    // kind can turn it down.
    ASSERT_EQ(rmhnd_open_file(other, 5, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    ASSERT_EQ(rmtest::put(rmfmt_key(5, 1), "a piece's header"), 0);
    ASSERT_EQ(rmhnd_flush(5, 0), 0);
    // Closed before the loop, so that slot 5 no longer holds the file when exrec_open has to
    // replace it.
    ASSERT_EQ(rmhnd_close_file(5), 0);
  }
  rmtest::write_file(path("junk.rec"), rmtest::Bytes(300, 0x5A));
  for (const char* name : {"course.rec", "junk.rec"}) {
    SCOPED_TRACE(name);
    rmtest::Spec spec(path(name));
    ASSERT_EQ(exrec_open(spec), 0);
    EXPECT_EQ(exrec_is_memory_only(), 0);
    EXPECT_EQ(exrec_read(1), "<missing>") << "the run starts afresh";
    ASSERT_EQ(exrec_write(1, "fresh", 5), 0);
    ASSERT_EQ(exrec_flush(), 0);
    exrec_close();
    rmtest::Bytes bytes = rmtest::read_file(path(name));
    ASSERT_GE(bytes.size(), 4u);
    // The first four bytes on disk give the kind, which shows that the old content was replaced
    // and not merely added to.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "WSTU");
    // The second open finds a sound file of the right kind and must keep it. If it were made again
    // here too, "fresh" would be gone.
    ASSERT_EQ(exrec_open(spec), 0);
    EXPECT_EQ(exrec_read(1), "fresh");
    exrec_close();
  }
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, AFileFailingForAnotherReasonIsKeptAndTheRunGoesOnInMemory) {
  saved_records(path("INTRO.rec"), "last session");
  // The whole file is compared at the end, so even a rewritten header would be noticed.
  const rmtest::Bytes before = rmtest::read_file(path("INTRO.rec"));
  ASSERT_FALSE(before.empty());

  rmtest::Spec spec(path("INTRO.rec"));
  phostfile_inject_error(PhostfileOp::kOpen, 32, 1000);  // a sharing violation, however often tried
  // The open succeeds although the file could not be opened: the run gets a store in memory, and
  // the failure is told through the reporter alone.
  ASSERT_EQ(exrec_open(spec), 0);
  // Lifted at once, so that the calls that follow are not refused because of the injected error
  // but behave by the state of the store.
  phostfile_inject_error(PhostfileOp::kOpen, 0, 0);
  EXPECT_EQ(exrec_is_memory_only(), 1);
  ASSERT_EQ(g_exrec_reports.size(), 1u);
  EXPECT_EQ(g_exrec_reports[0].first, ALERT_SYSTEM_PROBLEM);
  EXPECT_EQ(g_exrec_reports[0].second, oserr_get_text(32));
  EXPECT_EQ(exrec_read(1), "<missing>");
  ASSERT_EQ(exrec_write(1, "this session", 12), 0);
  EXPECT_EQ(exrec_flush(), 0) << "nothing to write to";
  // The missing file is told apart from the name: the store has no file, yet exrec_records_world
  // still gives the spec it was opened with.
  EXPECT_EQ(exrec_records_file_missing(), 1);
  SpecRoot* named = nullptr;
  EXPECT_EQ(exrec_records_world(&named), EXREC_SLOT);
  EXPECT_EQ(exrec_full_path(named), exrec_full_path(spec)) << "still named, for a save under a new name";
  exrec_close();
  EXPECT_EQ(rmtest::read_file(path("INTRO.rec")), before);

  // With the error gone the old record is back. "this session" was held only in memory and ended
  // with the close.
  ASSERT_EQ(exrec_open(spec), 0);
  EXPECT_EQ(exrec_read(1), "last session");
}

TEST_F(ExrecTest, AStoreInMemoryOnly) {
  // A null spec asks for a store without a file, which is no failure and is not reported.
  ASSERT_EQ(exrec_open(nullptr), 0);
  EXPECT_EQ(exrec_is_open(), true);
  EXPECT_EQ(exrec_is_memory_only(), 1);
  EXPECT_EQ(exrec_records_world(nullptr), EXREC_SLOT);
  EXPECT_EQ(exrec_records_file_missing(), 1);
  // Numbers are handed out from 2 on, so record 1 is never given to a caller that asks for a new
  // one.
  EXPECT_EQ(exrec_new_record_id(), 2);
  EXPECT_EQ(exrec_new_record_id(), 3);
  ASSERT_EQ(exrec_write(1, "modules", 7), 0);
  EXPECT_EQ(exrec_read(1), "modules");
  // Null data with length 0 deletes the record instead of storing an empty one; a load then finds
  // nothing.
  ASSERT_EQ(exrec_write(1, nullptr, 0), 0);
  EXPECT_EQ(exrec_read(1), "<missing>");
  // Without a file or a jump folder there is nothing to do, so the flush answers 0 and the store
  // stays in memory.
  EXPECT_EQ(exrec_flush(), 0);
  EXPECT_EQ(exrec_is_memory_only(), 1);
  exrec_close();
  EXPECT_EQ(exrec_is_open(), false);
  // A closed store is not a store in memory only: both this and the slot read 0 until the next
  // open.
  EXPECT_EQ(exrec_is_memory_only(), 0);
  EXPECT_EQ(exrec_records_world(nullptr), 0);
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, TaggedValuesAndWalksOfARecord) {
  ASSERT_EQ(exrec_open(nullptr), 0);
  // The lengths count the closing zero, "two" being 4 bytes. The tags go in as 2, 10000, 1 so that
  // the walk below can tell stored order from sorted order.
  ASSERT_EQ(exrec_put_field(1, 2, "two", 4), 0);
  ASSERT_EQ(exrec_put_field(1, 10000, "stamp", 6), 0);
  ASSERT_EQ(exrec_put_field(1, 1, "one", 4), 0);
  // Filled with x first, so that the empty string read for the missing tag 3 must have been
  // written by the call.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(exrec_get_field(1, 2, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(exrec_get_field(1, 3, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "") << "a missing value reads as zeros";

  uint16_t length = 0;
  // The lock gives a pointer to the value for changing it in place; the same pointer goes back to
  // the unlock, after which the change can be read.
  uint8_t* value = exrec_lock_field(1, 1, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(length, 4);
  value[0] = 'O';
  ASSERT_EQ(exrec_unlock_field(1, 1, value), 0);
  EXPECT_EQ(exrec_get_field(1, 1, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "One");
  EXPECT_EQ(exrec_lock_field(1, 9, &length), nullptr);

  // In stored order; a routine's change is written back; the walk stops
  // where a routine answers 0.
  struct Walk {
    std::vector<uint16_t> tags;
    // No tag here is 0, so 0 lets the walk run to its end.
    uint16_t stop_at;
  } walk{{}, 0};
  // The lambda captures nothing and so can serve as a plain function pointer; its state comes in
  // through the data argument.
  auto routine = [](uint16_t tag, uint8_t* v, uint16_t, void* data, MgroupControl* control) -> int32_t {
    auto* w = static_cast<Walk*>(data);
    w->tags.push_back(tag);
    if (tag == 2) {
      v[0] = 'T';
      control->changed = 1;
    }
    return tag == w->stop_at ? 0 : 1;
  };
  EXPECT_EQ(exrec_enumerate(1, routine, &walk), 0);
  EXPECT_EQ(walk.tags, (std::vector<uint16_t>{2, 10000, 1}));
  EXPECT_EQ(exrec_get_field(1, 2, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "Two");
  walk = Walk{{}, 10000};
  // A walk that is stopped answers the tag it stopped at, while a finished one answers 0. The
  // entry that stops it has been visited, hence 10000 in the list.
  EXPECT_EQ(exrec_enumerate(1, routine, &walk), 10000);
  EXPECT_EQ(walk.tags, (std::vector<uint16_t>{2, 10000}));
  EXPECT_EQ(exrec_enumerate(7, routine, &walk), 0) << "a missing record has no entries";
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, AFlushIntoTheJumpsFolderGivesTheStoreAFile) {
  piece_at(path("INTRO.kv3"));
  // The records file is named in "here", a folder that the test does not make. The store itself is
  // opened without a file, so the name serves only for the later flush.
  ASSERT_EQ(fspglue_new_spec_from_path(ppath_from_host(path("here/INTRO.rec").string()).c_str(),
                                       &curpiece_record()->records_spec),
            0);
  ASSERT_EQ(exrec_open(nullptr), 0);
  ASSERT_EQ(exrec_write(1, "modules", 7), 0);
  const int32_t own = exrec_new_record_id();
  ASSERT_EQ(exrec_write(own, "own record", 10), 0);
  stdfs::create_directories(path("jump"));
  rmtest::write_file(path("jump/INTRO.rec"), rmtest::Bytes(64, 1));  // an earlier file is replaced whole
  rmtest::Spec target(path("jump/target.kv3"));
  // Only the folder of the target counts. The name of the new file comes from the piece's records
  // spec, which gives jump/INTRO.rec.
  exrec_set_jump_folder(target);

  ASSERT_EQ(exrec_flush(), 0);
  EXPECT_EQ(exrec_is_memory_only(), 0);
  // The piece's records spec now names the new file, so that later calls find the records where
  // they were saved.
  EXPECT_EQ(exrec_full_path(records_spec()), ppath_from_host(path("jump/INTRO.rec").string()));
  SpecRoot* named = nullptr;
  exrec_records_world(&named);
  EXPECT_EQ(exrec_full_path(named), exrec_full_path(records_spec()));
  EXPECT_FALSE(stdfs::exists(path("here/INTRO.rec")));
  // is_regular_file gives a bool, which adds 1 for each file. The target piece was never written,
  // so INTRO.rec alone is expected.
  size_t files = 0;
  for (const auto& entry : stdfs::directory_iterator(path("jump"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";

  // The store goes on in the new file: later writes are saved there.
  ASSERT_EQ(exrec_write(1, "later", 5), 0);
  ASSERT_EQ(exrec_flush(), 0);
  exrec_close();
  rmtest::Spec written(path("jump/INTRO.rec"));
  ASSERT_EQ(exrec_open(written), 0);
  // Read from a fresh open, so both records come from the file: "later" from the second flush, the
  // own record from the first.
  EXPECT_EQ(exrec_read(1), "later");
  EXPECT_EQ(exrec_read(own), "own record");
  EXPECT_TRUE(g_exrec_reports.empty());
}

TEST_F(ExrecTest, TheJumpsFolderServesOnlyAStoreWithoutAFile) {
  saved_records(path("INTRO.rec"), "in place");
  rmtest::Spec spec(path("INTRO.rec"));
  ASSERT_EQ(exrec_open(spec), 0);
  rmtest::Spec target(path("jump/target.kv3"));
  exrec_set_jump_folder(target);
  ASSERT_EQ(exrec_write(1, "saved here", 10), 0);
  ASSERT_EQ(exrec_flush(), 0);
  // The store has a file of its own, so the flush goes there and the jump folder is not even
  // created.
  EXPECT_FALSE(stdfs::exists(path("jump")));
  exrec_close();
  ASSERT_EQ(exrec_open(spec), 0);
  EXPECT_EQ(exrec_read(1), "saved here");
  exrec_close();

  // Without a records file name there is nothing to name the new file.
  ASSERT_EQ(exrec_open(nullptr), 0);
  // The jump folder is still set from above, but the current piece has no records spec. The flush
  // fails, reports it once and leaves the store in memory.
  EXPECT_EQ(exrec_flush(), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(exrec_is_memory_only(), 1);
  ASSERT_EQ(g_exrec_reports.size(), 1u);
  EXPECT_EQ(g_exrec_reports[0].second, oserr_get_text(ERR_OUT_OF_MEMORY));
  // A cleared jump folder flushes in place again.
  exrec_set_jump_folder(nullptr);
  EXPECT_EQ(exrec_flush(), 0);
}

TEST_F(ExrecTest, FailuresOfTheStoreAreReportedAsSystemProblems) {
  ASSERT_EQ(exrec_open(nullptr), 0);
  // The next allocation fails, so the write has no memory for the record; -1 restores normal
  // allocation before the checks.
  pmem_fail_after(0);
  EXPECT_EQ(exrec_write(5, "x", 1), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  ASSERT_EQ(g_exrec_reports.size(), 1u);
  EXPECT_EQ(g_exrec_reports[0], std::make_pair(ALERT_SYSTEM_PROBLEM, std::string(oserr_get_text(ERR_OUT_OF_MEMORY))));
  // Record 0 is refused and also reported, unlike the same error from a closed store below.
  EXPECT_EQ(exrec_write(0, "x", 1), ERR_INVALID_ARGUMENT) << "record 0";
  EXPECT_EQ(g_exrec_reports.size(), 2u);
  EXPECT_EQ(exrec_read(5), "<missing>") << "a missing record is no failure";
  EXPECT_EQ(g_exrec_reports.size(), 2u);

  // Without an open store nothing is asked of the record store.
  exrec_close();
  // The two reports from above are dropped, so that the last check covers only the calls on a
  // closed store.
  g_exrec_reports.clear();
  EXPECT_EQ(exrec_load(1), 0u);
  EXPECT_EQ(exrec_write(1, "x", 1), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(exrec_new_record_id(), 0);
  EXPECT_EQ(exrec_put_field(1, 1, "x", 1), ERR_INVALID_ARGUMENT);
  // A flush with no store open counts as done, so a caller may flush without asking first.
  EXPECT_EQ(exrec_flush(), 0);
  EXPECT_TRUE(g_exrec_reports.empty());
}

}  // namespace
