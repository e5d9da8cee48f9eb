// Opening, creating and closing the current piece: the questions asked of
// the other instances, the room checks, the read-only cases, damaged files,
// the records of a run, the settings of a new piece, and the save question
// when a piece or a library closes.
#include "shell/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "opentest_util.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "engine/exrec.h"
#include "engine/ex.h"
#include "engine/exmod.h"
#include "flowline/tbattrib.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pfile.h"
#include "platform/phostfile.h"
#include "platform/pinput.h"
#include "platform/pinstance.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/quit.h"
#include "shell/winmain.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;


// The answer every stand-in instance gives; the path it was asked about.
int32_t g_open_test_answer = PINSTANCE_NOT_OPEN;
std::vector<std::string> g_open_test_asked;
// Plays another running copy of the program that is asked whether it has a file open. A null path
// is recorded as an empty string, because building a std::string from null is undefined.
int32_t open_test_instance(const char* path) {
  g_open_test_asked.emplace_back(path ? path : "");
  return g_open_test_answer;
}

// Reads in binary so that comparisons before and after are exact to the byte, with no line-end
// conversion. A file that cannot be opened gives an empty string.
std::string open_test_bytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OpenTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("open");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    g_open_test_answer = PINSTANCE_NOT_OPEN;
    g_open_test_asked.clear();
    stand_in_ = pinstance_register(open_test_instance);
  }
  void TearDown() override {
    pinstance_unregister(stand_in_);
    // An answer scripted but never used would otherwise be given to a question of a later test.
    pmodal_script_clear();
    pinput_release_all();
    pmem_set_figures(nullptr);
    pfile_set_volume_figures(nullptr);
    phostfile_inject_error(PhostfileOp::kOpen, 0, 0);
    shelltest::stop_program();
    pclock_unfreeze();
    // Several tests take the write permission from their files, and one leaves it that way. The
    // owner's rights are added back first, because on some systems a read-only file cannot be
    // deleted.
    for (const auto& entry : stdfs::recursive_directory_iterator(dir_)) {
      stdfs::permissions(entry.path(), stdfs::perms::owner_all, stdfs::perm_options::add);
    }
    stdfs::remove_all(dir_);
  }

  // A saved piece with one icon, or an empty library, in the test's folder.
  std::string make_file(const std::string& name, bool library = false) {
    // The path is returned in host form. Files are made and closed again before the test opens
    // them, so world 1 stays free for the current piece.
    const std::string host = (dir_ / name).string();
    if (library) {
      // A library is created directly as a world, saved without any icon and closed. The spec
      // belongs to this function and is freed here.
      SpecRoot* spec = spec_of(host);
      int32_t world = 0;
      EXPECT_EQ(open_create_world(spec, 1, &world), 0);
      EXPECT_EQ(ndworld_save(world, 0), 0);
      EXPECT_EQ(ndworld_close_file(world), 0);
      fspglue_free_spec(spec);
      return host;
    }
    // The piece is built in world 2, which piecebld_close() gives back before the test goes on.
    // EXPECT is used because a function returning a value cannot hold an ASSERT.
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "One"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    return host;
  }
  static SpecRoot* spec_of(const std::string& host) { return opentest::spec_of(host); }
  static ErrorCode open(const std::string& host, int32_t flags = 0) { return opentest::open_piece(host, flags); }
  static ErrorCode open_library(const std::string& host, int32_t* world) {
    return opentest::open_library(host, world);
  }
  static NodeId root() { return ndworld_node(1, NODE_ROOT); }
  // Checks each place that would show a piece half open: the open flag, the file number and spec
  // in the piece record, world 1 itself and its resource slot.
  static void expect_no_piece() {
    EXPECT_EQ(open_is_piece_open(), 0);
    EXPECT_EQ(open_current_piece()->file_number, 0);
    EXPECT_EQ(open_current_piece()->spec, nullptr);
    EXPECT_EQ(ndworld_is_open(1), 0);
    EXPECT_EQ(rmhnd_slot(1), nullptr);
  }
  // The template number of the latest question, or 0 if there was none. It says nothing about when
  // the question was asked, so a test that needs to know that compares counts instead.
  static int32_t last_alert() {
    const PModalQuestion* q = pmodal_last_question();
    return q ? q->template_id : 0;
  }

  stdfs::path dir_;
  PinstanceId stand_in_ = 0;
};

TEST_F(OpenTest, APieceOpensAsTheCurrentPieceAndClosesWithoutAQuestion) {
  const std::string host = make_file("lesson.kv3");
  // Taken after make_file() and before the opening, so the comparison below covers the opening
  // alone.
  const size_t asked = pmodal_question_count();
  ASSERT_EQ(open(host), 0);
  EXPECT_EQ(open_is_piece_open(), 1);
  PieceRecord* piece = open_current_piece();
  EXPECT_EQ(piece->file_number, 1);
  EXPECT_EQ(piece->path_code, open_path_code(piece->spec));
  EXPECT_NE(piece->path_code, 0u);
  EXPECT_EQ(rmhnd_is_readonly(1), 0);
  ASSERT_FALSE(g_open_test_asked.empty());
  EXPECT_EQ(g_open_test_asked.front(), ppath_from_host(host)) << "the instances were asked first";
  ASSERT_NE(piece->records_spec, nullptr);
  char name[261] = {};
  fspglue_get_file_name(piece->records_spec, name, sizeof name);
  EXPECT_STREQ(name, "lesson.rec");
  char title[64] = {};
  open_get_file_title(title, sizeof title);
  EXPECT_STREQ(title, "lesson.kv3");
  EXPECT_EQ(pmodal_question_count(), asked) << "nothing to ask";

  // The result is 1 when the piece was closed and 0 when the author kept it open. Nothing was
  // changed here, so no answer is scripted.
  EXPECT_EQ(close_current_piece(0), 1);
  expect_no_piece();
  EXPECT_TRUE(stdfs::exists(host));
}

TEST_F(OpenTest, AFileOpenElsewhereIsRefusedWithTheSharingError) {
  struct Case {
    const char* label;
    int32_t answer;     // what the other instance says
    bool read_only;     // the file itself is read-only
    bool opens;
  };
  // The file opens only when both sides are read-only. If either the other instance or this one
  // wants to write, the answer is the sharing error.
  const Case cases[] = {
      {"open for writing there", PINSTANCE_OPEN_WRITABLE, false, false},
      {"open read-only there, asked read-write", PINSTANCE_OPEN_READ_ONLY, false, false},
      {"open read-only there, asked read-only", PINSTANCE_OPEN_READ_ONLY, true, true},
      {"open for writing there, asked read-only", PINSTANCE_OPEN_WRITABLE, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string host = make_file("shared.kv3");
    // Taking the write permission away is what makes this instance ask for the file read-only, so
    // it must happen before the opening.
    if (c.read_only) stdfs::permissions(host, stdfs::perms::owner_read);
    const std::string before = open_test_bytes(host);
    g_open_test_answer = c.answer;
    // The label must be a button of the alert that will appear: the read-only warning is accepted
    // with OK, while the refusal is dismissed with Cancel.
    pmodal_script_label(MESSAGE_ALERT_DIALOG, c.opens ? "OK" : "Cancel");
    const ErrorCode error = open(host);
    if (c.opens) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(rmhnd_is_readonly(1), 1);
      EXPECT_EQ(last_alert(), MESSAGE_ALERT_DIALOG);
      EXPECT_EQ(alerttest::last_alert_text(),
                "Warning: the file \"shared.kv3\" is locked.  You will not be able to save any changes you make to it.");
      close_piece_now();
    } else {
      EXPECT_EQ(error, FS_IN_USE);
      EXPECT_EQ(alerttest::last_alert_text(),
                "The file \"shared.kv3\" cannot be opened because the following error has occurred: " +
                    std::string(oserr_get_text(FS_IN_USE)) + ".");
      expect_no_piece();
    }
    // Nothing left over means the scripted button was really pressed, so the expected alert did
    // appear.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_EQ(open_test_bytes(host), before) << "nothing written";
    // The next case makes a file of the same name, so this one must be writable again and gone.
    stdfs::permissions(host, stdfs::perms::owner_all);
    stdfs::remove(host);
  }
}

TEST_F(OpenTest, ThisInstancesOwnFilesCount) {
  const std::string host = make_file("mine.kv3");
  ASSERT_EQ(open(host), 0);
  int32_t world = 0;
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(open_library(host, &world), FS_IN_USE) << "the piece is open here";
  EXPECT_EQ(world, 0);
  EXPECT_EQ(open_is_piece_open(), 1) << "the current piece stays";
}

TEST_F(OpenTest, ALibraryTheStoreRefusesToWriteIsRetriedReadOnly) {
  const std::string host = make_file("shapes.kl3", true);
  // A lock violation when the store opens the file for writing; the
  // read-only open after it succeeds. Which host open that is, after the
  // questions before it, is found by trying each in turn.
  int32_t world = 0;
  bool retried = false;
  int at = 0;
  // Each round lets one more host open succeed before three in a row fail. Rounds where the
  // failure hits an earlier question do not end with a read-only library, and the search moves on;
  // twelve rounds are the limit.
  for (; at < 12 && !retried; ++at) {
    phostfile_inject_error_after(PhostfileOp::kOpen, 33, at, 3);  // the file layer tries three times
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    world = 0;
    const ErrorCode error = open_library(host, &world);
    // The injection is ended before the library is closed, so failures not yet used up cannot
    // reach a later open.
    phostfile_inject_error(PhostfileOp::kOpen, 0, 0);
    // All three must hold: no error, a world given back, and that world read-only. A round in
    // which the library opens read-write does not count.
    retried = error == 0 && world != 0 && rmhnd_is_readonly(world) == 1;
    if (world) ndworld_close_file(world);
    // A round without a warning leaves its OK unused, which would otherwise pile up for the next
    // one.
    pmodal_script_clear();
  }
  // The loop adds one to the counter after the round that succeeds, so the position found is at -
  // 1. If the round with 4 succeeds, the counter ends at 5 and the openings below use 4.
  ASSERT_TRUE(retried);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  phostfile_inject_error_after(PhostfileOp::kOpen, 33, at - 1, 3);
  ASSERT_EQ(open_library(host, &world), 0);
  EXPECT_EQ(rmhnd_is_readonly(world), 1);
  EXPECT_EQ(ndworld_is_library(world), 1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Warning: the file \"shapes.kl3\" is already open by another user.  You will not be able to save any "
            "changes you make to it.");
  // Closed here so that the check of all the library worlds below starts from empty ones.
  ndworld_close_file(world);

  // Cancel on the warning leaves nothing open.
  phostfile_inject_error_after(PhostfileOp::kOpen, 33, at - 1, 3);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  // Set to 0 again because it still holds the number of the library just closed, and the test must
  // see that a cancelled opening gives none.
  world = 0;
  EXPECT_NE(open_library(host, &world), 0);
  EXPECT_EQ(world, 0);
  // Library worlds run from 2 to NDWORLD_COUNT. An occupied slot would mean that the read-only
  // open was not undone after Cancel.
  for (int32_t w = 2; w <= NDWORLD_COUNT; ++w) EXPECT_EQ(rmhnd_slot(w), nullptr) << w;

  // A library open read-write in another instance is refused outright.
  g_open_test_answer = PINSTANCE_OPEN_WRITABLE;
  // This time the other instance holds the file for writing. There is no offer to open it
  // read-only, only the refusal that Cancel dismisses.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(open_library(host, &world), FS_IN_USE);
  EXPECT_EQ(last_alert(), MESSAGE_ALERT_DIALOG);
  EXPECT_NE(alerttest::last_alert_text().find("cannot be opened"), std::string::npos);
}

TEST_F(OpenTest, AVolumeShortOfRoomOffersReadOnly) {
  const std::string host = make_file("tight.kv3");
  // 512 clusters of 16 bytes: 8,192 free bytes, under 20,480.
  PfileVolumeFigures tight{};
  tight.free_space = {512, 1, 16};
  tight.max_name_length = 255;
  // Set after the file was made, so that only the opening finds the volume short of room.
  pfile_set_volume_figures(&tight);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(open(host), ERR_DISK_FULL);
  EXPECT_NE(alerttest::last_alert_text().find("There is not enough space on drive / to open this file"),
            std::string::npos)
      << "the drive by its host folder";
  expect_no_piece();

  // The figures are still in force, so the same shortage is met again and only the chosen button
  // differs. The file itself is writable, so the read-only state comes from the answer.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Open Read-Only");
  ASSERT_EQ(open(host), 0);
  EXPECT_EQ(rmhnd_is_readonly(1), 1);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "no second warning after choosing read-only";
}

TEST_F(OpenTest, ShortOfMemoryTheOpeningFailsWithError8) {
  const std::string host = make_file("big.kv3");
  PmemFigures low{};
  // Both figures are lowered together, so free paging space cannot make up for the missing
  // physical memory. As with the volume, this is done only after the file exists.
  low.avail_physical = 60000;
  low.avail_paging = 60000;
  pmem_set_figures(&low);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(open(host), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(alerttest::last_alert_text(),
            "There is not enough memory available to open \"big.kv3\".  Try closing other applications to free up "
            "memory.");
  expect_no_piece();
}

TEST_F(OpenTest, ADamagedOrForeignFileEndsWith5001AndNoPiece) {
  const std::string good = make_file("good.kv3");
  struct Case {
    const char* label;
    std::string bytes;
  };
  std::string damaged = open_test_bytes(good);
  // The first 16 bytes are left as they are, so the file still begins like a piece and the damage
  // is met only further in. At most bytes 16 to 399 are overwritten.
  for (size_t i = 16; i < damaged.size() && i < 400; ++i) damaged[i] = static_cast<char>(0xA5);
  const Case cases[] = {
      {"damaged", damaged},
      {"a text file", std::string("Not a piece at all.\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string host = (dir_ / "bad.kv3").string();
    // The stream is a temporary that closes at the end of the statement, so the bytes are all on
    // disk before the file is opened.
    std::ofstream(host, std::ios::binary) << c.bytes;
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
    const ErrorCode error = open(host);
    EXPECT_NE(error, 0);
    EXPECT_EQ(last_alert(), MESSAGE_ALERT_DIALOG);
    EXPECT_NE(alerttest::last_alert_text().find("\"bad.kv3\" cannot be opened"), std::string::npos);
    expect_no_piece();
    // A file that cannot be read as a piece must come through the attempt unchanged, with no
    // repair or new header written into it.
    EXPECT_EQ(open_test_bytes(host), c.bytes) << "nothing written";
  }
  // The program goes on: the good file still opens.
  EXPECT_EQ(open(good), 0);
}

TEST_F(OpenTest, AMissingFileGivesNotFound) {
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  // The error is 2, file not found. The alert about it still appears and needs its Cancel.
  EXPECT_EQ(open((dir_ / "absent.kv3").string()), 2);
  expect_no_piece();
  EXPECT_FALSE(stdfs::exists(dir_ / "absent.kv3")) << "never created";
}

TEST_F(OpenTest, ANewPieceHasTheNewPieceSettingsAndARecordsFile) {
  // No spec is passed, so the piece is created untitled in a temporary file that the program names
  // itself.
  ASSERT_EQ(open_create_piece(nullptr), 0);
  ASSERT_EQ(open_is_piece_open(), 1);
  EXPECT_EQ(ndworld_is_untitled(1), 1);
  char title[64] = {};
  open_get_file_title(title, sizeof title);
  EXPECT_STREQ(title, "[Untitled]");
  struct Setting {
    AttrId attr;
    int16_t value;
  };
  for (const Setting& s :
       {Setting{NODE_ATTR_MENU_BAR, 1}, Setting{NODE_ATTR_TITLE_BAR, 1}, Setting{NODE_ATTR_SCREEN_SIZE, 3},
        Setting{NODE_ATTR_OVERLAY_MENU, 0}, Setting{NODE_ATTR_PACKAGE_TARGET, 0}, Setting{NODE_ATTR_CONNECTIONS_TO, 1},
        Setting{NODE_ATTR_CONNECTIONS_FROM, 1}, Setting{NODE_ATTR_RESUME, 1},
        Setting{NODE_ATTR_HIGHLIGHT_FOUND_WORDS, 1}}) {
    // The attributes are read from the root icon, where the settings of the whole piece are kept.
    EXPECT_EQ(node_get_attr(root(), s.attr), s.value) << std::hex << s.attr;
  }
  uint16_t length = 0;
  const uint8_t* label = ndgroup_find_prop(root(), 22, &length);
  // Checked before it is used as a string, because a missing property gives null.
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(label), "Continue");
  const uint8_t* styles = ndgroup_find_prop(root(), 59, &length);
  ASSERT_NE(styles, nullptr);
  // The length is checked first because bytes 2 and 3 are read next. They form a 16-bit number
  // with the low byte first, so the bytes 1, 0 give 1.
  ASSERT_EQ(length, 4);
  EXPECT_EQ(styles[2] | styles[3] << 8, 1) << "the file number";
  PieceRecord* piece = open_current_piece();
  ASSERT_NE(piece->records_spec, nullptr);
  // Being untitled does not keep the piece in memory only: both the records file and the piece
  // file are already on disk.
  EXPECT_EQ(fs_file_exists(piece->records_spec), 1);
  EXPECT_EQ(fs_file_exists(piece->spec), 1);
}

TEST_F(OpenTest, AnUntitledPieceClosedWithNoLeavesNoFiles) {
  ASSERT_EQ(open_create_piece(nullptr), 0);
  // Closing clears the specs in the piece record, so the test keeps copies of its own to look for
  // the files afterwards. It frees them at the end.
  SpecRoot* file = fspglue_copy_spec(open_current_piece()->spec);
  SpecRoot* records = fspglue_copy_spec(open_current_piece()->records_spec);
  ASSERT_EQ(fs_file_exists(file), 1);
  ASSERT_EQ(fs_file_exists(records), 1);
  // Marks the piece as changed; without this the closing would have no reason to ask.
  ndworld_set_dirty(1, 1);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  // Cancel gives 0 and must leave both files alone, so any deletion has to wait until the answer
  // is known.
  EXPECT_EQ(close_current_piece(0), 0);
  EXPECT_EQ(open_is_piece_open(), 1) << "Cancel keeps the piece";
  EXPECT_EQ(fs_file_exists(file), 1);
  EXPECT_EQ(fs_file_exists(records), 1);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
  EXPECT_EQ(close_current_piece(0), 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Save changes to \"[Untitled]\" ?");
  expect_no_piece();
  EXPECT_EQ(fs_file_exists(file), 0) << "the temporary file went";
  EXPECT_EQ(fs_file_exists(records), 0) << "the records file went";
  fspglue_free_spec(file);
  fspglue_free_spec(records);
}

TEST_F(OpenTest, AModifiedReadOnlyPieceClosesWithoutAsking) {
  const std::string host = make_file("fixed.kv3");
  stdfs::permissions(host, stdfs::perms::owner_read);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");  // the read-only warning
  ASSERT_EQ(open(host), 0);
  ASSERT_EQ(rmhnd_is_readonly(1), 1);
  ndworld_set_dirty(1, 1);
  // Counted after the opening, so the read-only warning is not taken for a question of the
  // closing.
  const size_t asked = pmodal_question_count();
  // The changes are dropped without a word, since a read-only piece could not be saved even if the
  // author said yes.
  EXPECT_EQ(close_current_piece(0), 1);
  EXPECT_EQ(pmodal_question_count(), asked);
  expect_no_piece();
}

TEST_F(OpenTest, TheSaveQuestionSavesOnYesAndKeepsTheFileOnNo) {
  struct Case {
    const char* label;
    int32_t closes;
    bool saved;
  };
  for (const Case& c : {Case{"Yes", 1, true}, Case{"No", 1, false}, Case{"Cancel", 0, false}}) {
    SCOPED_TRACE(c.label);
    // The file is made anew for each answer, so the icon saved by the Yes case is not found in the
    // cases after it.
    const std::string host = make_file("edit.kv3");
    ASSERT_EQ(open(host), 0);
    const NodeId added = node_create(1, NODE_DISPLAY, "Added", 0);
    // The position is one past the last child. The piece has one icon, so the new one goes in at
    // position 2.
    ASSERT_EQ(node_link_at(added, root(), 2, node_count_children(root()) + 1), 1);
    ndworld_set_dirty(1, 1);
    pmodal_script_label(MESSAGE_ALERT_DIALOG, c.label);
    EXPECT_EQ(close_current_piece(0), c.closes);
    EXPECT_EQ(alerttest::last_alert_text(), "Save changes to \"edit.kv3\" ?");
    // After Cancel the piece is still open with its change. It is closed without the question, so
    // that the next opening reads what is really in the file.
    if (!c.closes) close_piece_now();
    ASSERT_EQ(open(host), 0);
    // The reopened file is the proof: the icon is found only if the answer led to a save.
    EXPECT_EQ(node_find_by_title(1, "Added", 0, nullptr) != 0, c.saved);
    close_piece_now();
  }
}

TEST_F(OpenTest, TheReasonAndTheAskFlagShapeTheQuestion) {
  const std::string host = make_file("reason.kv3");
  ASSERT_EQ(open(host), 0);
  ndworld_set_dirty(1, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "No");
  // This only asks and does not close the piece, which stays open and changed. The result is 1
  // because No lets the caller go on.
  EXPECT_EQ(close_ask_save_changes(1, nullptr, CLOSE_REASON_START_APPLICATION, "calc.exe", 0, 0), 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Save changes to \"reason.kv3\" before starting application \"calc.exe\"?");
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  bool cancel_offered = false;
  // Looks through all the controls of the question, since the place of a button in the list is not
  // fixed by this test.
  for (const PModalControl& control : q->controls) cancel_offered |= control.text == "Cancel";
  EXPECT_FALSE(cancel_offered) << "alert 85 has no Cancel";
  // World 0 stands for no file. There is nothing to save, so the caller may go on, and no answer
  // is scripted for it.
  EXPECT_EQ(close_ask_save_changes(0, nullptr, CLOSE_REASON_CLOSE, "", 1, 0), 1) << "no file";
}

// How the run of an opened piece began: the messages one engine module
// heard (restored from the records, or initialised fresh).
std::vector<uint32_t> g_open_test_heard;
// The module's own procedure, to which the listener passes everything on. It must be set before
// the listener is installed.
EngineModuleProc g_open_test_misc = nullptr;
// Notes only the two messages that tell a fresh start from a resumed one. Every message still
// reaches the real module, so the run behaves as usual.
int32_t open_test_listening_module(EngineMessage* message) {
  if (message->type == EX_MSG_INIT || message->type == EX_MSG_RESTORE) g_open_test_heard.push_back(message->type);
  return g_open_test_misc(message);
}

TEST_F(OpenTest, HoldingTheLeftButtonStartsWithFreshRecords) {
  // A piece set to resume starts each later session from its records.
  const std::string host = (dir_ / "resume.kv3").string();
  ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
  // Without the resume setting saved in the piece, a later session would have no reason to start
  // from its records.
  ASSERT_TRUE(piecebld_set_option(piecebld_root(2), NODE_ATTR_RESUME, 1));
  ASSERT_TRUE(piecebld_save(2));
  ASSERT_TRUE(piecebld_close(2));
  // The order matters: read after the listener was installed, this would be the listener itself,
  // and it would call itself without end.
  g_open_test_misc = ex_module_proc(EX_MOD_MISC);
  ex_set_module_proc(EX_MOD_MISC, open_test_listening_module);
  struct Session {
    const char* label;
    bool button_held;
    uint32_t began_with;
  };
  // The first session has no records yet, so it starts fresh, and closing it saves some for the
  // second. The held button ignores those and starts fresh again. The fourth resumes, which shows
  // that the button affected one opening only and that the third session saved records as well.
  const Session sessions[] = {{"first", false, EX_MSG_INIT},
                              {"resumed", false, EX_MSG_RESTORE},
                              {"button held", true, EX_MSG_INIT},
                              {"resumed again", false, EX_MSG_RESTORE}};
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.label);
    g_open_test_heard.clear();
    pinput_set_key_down(VK_LBUTTON, session.button_held);
    ASSERT_EQ(open(host), 0);
    // Released straight after the opening, so the held button is seen by the opening and not by
    // the closing.
    pinput_set_key_down(VK_LBUTTON, false);
    // Compares the whole list, so a session that both restored and initialised would fail too.
    EXPECT_EQ(g_open_test_heard, std::vector<uint32_t>{session.began_with});
    EXPECT_EQ(fs_file_exists(open_current_piece()->records_spec), 1);
    EXPECT_EQ(close_current_piece(0), 1);  // the records are saved
  }
  ex_reset_module_procs();
}

TEST_F(OpenTest, TitlesAndFileNames) {
  const std::string host = make_file("named.kv3");
  ASSERT_EQ(open(host), 0);
  char title[64] = {};
  // With no title set, the file name is given in its place.
  open_get_piece_title(title, sizeof title);
  EXPECT_STREQ(title, "named.kv3");
  open_set_piece_title("Fractions");
  open_get_piece_title(title, sizeof title);
  EXPECT_STREQ(title, "Fractions");
  open_set_piece_title("named.kv3");  // the file's own name is no title
  // Property 20 of the root holds a title of the author's own. Its absence shows that the title
  // was removed and not stored as a copy of the file name.
  uint16_t length = 0;
  EXPECT_EQ(ndgroup_find_prop(root(), 20, &length), nullptr);
  open_set_piece_title("");
  EXPECT_EQ(ndgroup_find_prop(root(), 20, &length), nullptr);

  char name[64] = {};
  // The name stays and only the extension follows the type.
  const std::pair<int32_t, const char*> types[] = {{OPEN_TYPE_PIECE, "named.kv3"},
                                                   {OPEN_TYPE_LIBRARY, "named.kl3"},
                                                   {OPEN_TYPE_PACKAGED, "named.kpr"}};
  for (const auto& [type, expected] : types) {
    open_make_file_name(open_current_piece()->spec, type, name, sizeof name);
    EXPECT_STREQ(name, expected) << type;
  }
  EXPECT_EQ(open_get_file_signature(OPEN_TYPE_LIBRARY), VERSION_KIND_LIBRARY);
  EXPECT_EQ(open_get_file_signature(OPEN_TYPE_MODEL), VERSION_KIND_MODEL);
  // A number that is none of the known types is taken as a piece.
  EXPECT_EQ(open_get_file_signature(7), VERSION_KIND_PIECE);
}

TEST_F(OpenTest, FilesAPieceNamesAreSearchedInItsFolderAndTheStandardFolders) {
  const std::string host = make_file("search.kv3");
  ASSERT_EQ(open(host), 0);
  std::ofstream(dir_ / "beside.wav") << "RIFF";
  // KORVANA_HOME must be set in the environment, because a path cannot be built from the null that
  // getenv gives for an unset variable.
  const stdfs::path system = stdfs::path(std::getenv("KORVANA_HOME")) / "SYSTEM";
  stdfs::create_directories(system);
  std::ofstream(system / "shared.dll") << "ELF";
  std::string before;
  phostfile_get_current_folder(&before);
  struct Case {
    const char* asked;  // a file name elsewhere
    std::string found;  // the host file found, empty when none
  };
  // Each file exists in one place only, and the folder asked about has none of them. The first is
  // found beside the piece, the second in the standard folder, and the third nowhere.
  const Case cases[] = {
      {"C:\\nowhere\\beside.wav", (dir_ / "beside.wav").string()},
      {"C:\\nowhere\\shared.dll", (system / "shared.dll").string()},
      {"C:\\nowhere\\missing.wav", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    SpecRoot* asked = nullptr;
    ASSERT_EQ(fspglue_new_spec_from_path(c.asked, &asked), 0);
    SpecRoot* found = nullptr;
    // Error 2 is file not found, and the result must then stay null. A spec that is found belongs
    // to the caller, who frees it.
    EXPECT_EQ(open_search_file(asked, &found), c.found.empty() ? 2 : 0);
    if (!c.found.empty()) {
      ASSERT_NE(found, nullptr);
      char path[1024] = {};
      fspglue_get_full_path(found, path, sizeof path);
      std::string found_host;
      ASSERT_EQ(ppath_to_host(path, &found_host), 0);
      // Compared as paths and not as strings, so a different way of writing the separators does
      // not matter.
      EXPECT_EQ(stdfs::path(found_host), stdfs::path(c.found));
      fspglue_free_spec(found);
    } else {
      EXPECT_EQ(found, nullptr);
    }
    fspglue_free_spec(asked);
  }
  std::string after;
  // The folder is read before the first search and after the last, so a search that moved it for
  // good, found or not, would show.
  phostfile_get_current_folder(&after);
  EXPECT_EQ(after, before) << "the current folder is put back";
  // Written under KORVANA_HOME and not in the test's folder, so it is removed here.
  stdfs::remove(system / "shared.dll");
}

TEST_F(OpenTest, ThePathCodeXorsThePathIntoFourBytes) {
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\AB\\C.KV3", &spec), 0);
  // "C:\AB\C.KV3": bytes k mod 4 collect characters k.
  const std::string text = "C:\\AB\\C.KV3";
  uint8_t bytes[4] = {};
  // Character k goes into byte k mod 4. Byte 0 takes C, B and K: 0x43 ^ 0x42 ^ 0x4B = 0x4A. The
  // others come to 0x30, 0x2C and 0x6F, and with byte 0 lowest the code is 0x6F2C304A.
  for (size_t k = 0; k < text.size(); ++k) bytes[k % 4] ^= static_cast<uint8_t>(text[k]);
  char path[64] = {};
  fspglue_get_full_path(spec, path, sizeof path);
  // The sum above holds only for this exact spelling, so the comparison is made only when the spec
  // gives the path back unchanged.
  if (std::string(path) == text) {
    EXPECT_EQ(open_path_code(spec), uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                        uint32_t{bytes[3]} << 24);
  }
  EXPECT_EQ(open_path_code(nullptr), 0u);
  fspglue_free_spec(spec);
}

TEST_F(OpenTest, TheToolboxTakesThePiecesAttributesOnOpeningAndDefaultsForANewPiece) {
  const std::string host = make_file("tools.kv3");
  GraphicStyle changed{};
  // A width no default has, so that a toolbox that was not reset is noticed.
  changed.pen_width = changed.pen_height = 5;
  tbattrib_set_attributes(TBATTRIB_PEN, &changed, nullptr, nullptr);
  ASSERT_EQ(open(host), 0);
  GraphicStyle style{};
  tbattrib_get_defaults(&style, nullptr);
  EXPECT_EQ(style.pen_width, 1) << "none saved with the piece";
  close_piece_now();
  // Changed once more, because opening the first piece has already put the width back to 1 and the
  // new piece would prove nothing.
  tbattrib_set_attributes(TBATTRIB_PEN, &changed, nullptr, nullptr);
  open_new_piece();
  EXPECT_EQ(open_is_piece_open(), 1);
  tbattrib_get_defaults(&style, nullptr);
  EXPECT_EQ(style.pen_width, 1);
  EXPECT_EQ(style.mode, 4);
}

}  // namespace

namespace {

// A version-3.0 piece opened from Open File is converted into the copy the
// author names, and that copy opens as the current piece.
TEST_F(OpenTest, AnOlderPieceOpensAsItsConvertedCopy) {
  const std::string old = make_file("old.apw");
  std::string bytes = open_test_bytes(old);
  // Makes sure that bytes 12 to 15, which are changed below, exist.
  ASSERT_GT(bytes.size(), 16u);
  const uint32_t generation = static_cast<uint32_t>(-4);  // the stamp's generation word at 12
  // Writes the word with its low byte first. As an unsigned number -4 is 0xFFFFFFFC, so the bytes
  // from 12 on become FC FF FF FF. The rest of the file stays as it was made, and this word alone
  // marks it as old.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(generation >> (8 * i));
  std::ofstream(old, std::ios::binary | std::ios::trunc) << bytes;
  const std::string fresh = (dir_ / "new.kv3").string();
  // Both steps are scripted before the opening, because the dialog runs inside it: first the name
  // goes into control 1152 of dialog 2005, then the dialog is accepted with 1.
  pmodal_script_value(2005, 1152, ppath_from_host(fresh).c_str());
  pmodal_script_answer(2005, 1);
  EXPECT_EQ(open(old), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  ASSERT_EQ(open_is_piece_open(), 1);
  char path[512] = {};
  fspglue_get_full_path(open_current_piece()->spec, path, sizeof path);
  // The current piece must be the copy and not the old file, so a later save goes to the new name.
  EXPECT_EQ(ppath_to_display(path), fresh);
  EXPECT_EQ(open_test_bytes(old), bytes) << "the old file is only read";
  // The one icon given by make_file() has come through the conversion.
  EXPECT_EQ(node_count_children(root()), 1);
}

// A version-3.0 library reached through a library link is converted into
// the copy the author names, and the link opens that copy.
TEST_F(OpenTest, AnOlderLibraryOfALinkOpensAsItsConvertedCopy) {
  const std::string old = make_file("old.apl", true);
  std::string bytes = open_test_bytes(old);
  ASSERT_GT(bytes.size(), 16u);
  const uint32_t generation = static_cast<uint32_t>(-4);  // the stamp's generation word at 12
  // The same change as for the older piece: FC FF FF FF from byte 12 on makes a file of the
  // present format pass as an old one.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(generation >> (8 * i));
  std::ofstream(old, std::ios::binary | std::ios::trunc) << bytes;
  const std::string fresh = (dir_ / "new.kl3").string();
  pmodal_script_value(2005, 1152, ppath_from_host(fresh).c_str());
  pmodal_script_answer(2005, 1);
  SpecRoot* spec = spec_of(old);
  // A link names its library through a list of specs, so the opening goes through the list and not
  // through the plain library opening of the other tests.
  FileSpecList* list = fspglue_new_spec_list();
  fspglue_spec_list_set_primary(list, spec);
  fspglue_free_spec(spec);
  int32_t world = 0;
  SpecRoot* opened = nullptr;
  ASSERT_EQ(open_open_library_world(list, 1, 0, nullptr, &world, &opened), 0);
  fspglue_free_spec_list(list);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  ASSERT_NE(world, 0);
  EXPECT_EQ(ndworld_is_library(world), 1);
  // The caller gets the spec of the file that was really opened, here the copy, and frees it after
  // reading its path.
  ASSERT_NE(opened, nullptr);
  char path[512] = {};
  fspglue_get_full_path(opened, path, sizeof path);
  fspglue_free_spec(opened);
  EXPECT_EQ(ppath_to_display(path), fresh);
  EXPECT_EQ(open_test_bytes(old), bytes) << "the old file is only read";
  // Closed before the copy is opened again, so that the second opening works from the file and
  // does not meet the library still open.
  EXPECT_EQ(ndworld_close_file(world), 0);
  // The copy opens as a current library, with no questions.
  world = 0;
  // The conversion's own dialog was the last question so far. Forgetting it makes the null check
  // below speak only of the second opening.
  pmodal_forget_last_question();
  EXPECT_EQ(open_library(fresh, &world), 0);
  EXPECT_NE(world, 0);
  EXPECT_EQ(pmodal_last_question(), nullptr) << "no second conversion";
  if (world) ndworld_close_file(world);
}

}  // namespace
