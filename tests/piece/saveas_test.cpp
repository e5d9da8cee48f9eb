// What a save under a new name brings along: the recent-file list, the
// library table's entry and the library window's controls, the captions of
// windows showing the root, and the piece's user-records file, which moves
// to the piece's new name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/ndtest_util.h"
#include "core/rmhnd.h"
#include "core/waitcurs.h"
#include "dialogs/stdfil.h"
#include "engine/exrec.h"
#include "flowline/clwnd.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/save.h"
#include "platform/pfolders.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/open.h"
#include "shell/therm.h"
#include "desk/wnd.h"

namespace {

// World numbers, apart from the last, which is the dialog's OK. World 23 holds the user records, 9
// is used just to build a library file, and 6 is for reading back what was written.
constexpr int32_t kSaveasPiece = 1;
constexpr int32_t kRecords = 23;
constexpr int32_t kSaveasLibraryFile = 9;
constexpr int32_t kSaveasCheck = 6;
constexpr int32_t kSaveasOk = 1;

class SaveAsTest : public ndtest::WorldTest {
 protected:
  // The settings file is removed before ini_open, so each test starts with an empty list of recent
  // files.
  void SetUp() override {
    WorldTest::SetUp();
    settings_ = std::filesystem::path(pfolders_windows_dir()) / "KV35.INI";
    std::filesystem::remove(settings_);
    ASSERT_EQ(ini_open(), 1);
    cllibs_init();
    clib_init();
  }
  void TearDown() override {
    // Runs from the users down to what they use: the records and the current piece let go of their
    // specs, which belong to a test body that has ended, then the window and the libraries go,
    // then the worlds, and last the tables and the settings file.
    exrec_set_records_world(0, nullptr);
    open_current_piece()->spec = nullptr;
    open_current_piece()->file_number = 0;
    if (window_) pwin_destroy(window_);
    clwnd_reset();
    clib_close_all_libraries();
    // Closes the whole range and not just the worlds named above, as a library gets its world from
    // the table. Numbers that aren't open are passed as well.
    for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) ndworld_close_file(w);
    clib_free();
    cllibs_free();
    pmodal_script_clear();
    save_forget_last_saved_spec();
    therm_close();
    while (waitcurs_depth() > 0) waitcurs_stop();
    ini_close();
    std::filesystem::remove(settings_);
    WorldTest::TearDown();
  }

  void saved_piece() {
    ASSERT_EQ(create(kSaveasPiece, "p.kvp"), 0);
    NodeId root = ndworld_node(kSaveasPiece, NODE_ROOT);
    NodeId n = node_create(kSaveasPiece, NODE_CALC, "icon", 0);
    ASSERT_EQ(node_link_at(n, root, 2, 1), 1);
    ASSERT_EQ(save_save_world(kSaveasPiece, 1, 0, 0, 0), 0);
  }
  // A records file beside the piece, open as the records world, holding
  // one record.
  void records_file(const std::string& name) {
    // The record is saved to disk before the world is named as the records world, so there is a
    // real file for a save under a new name to copy.
    ASSERT_EQ(create(kRecords, name), 0);
    ASSERT_EQ(rmtest::put(ndworld_key(kRecords, 40), "kept between sessions"), 0);
    ASSERT_EQ(ndworld_save(kRecords, 0), 0);
    rmtest::Spec spec(path(name));
    exrec_set_records_world(kRecords, spec);
  }
  // Gives an empty string if no records spec is set, so a lost name fails a comparison instead of
  // ending the test run.
  std::string records_path() {
    SpecRoot* spec = nullptr;
    exrec_records_world(&spec);
    char text[261] = {};
    if (spec) fspglue_get_full_path(spec, text, sizeof text);
    return text;
  }
  std::string windows_path(const std::string& name) { return ppath_from_host(path(name).string()); }
  static std::vector<std::string> titles_under(NodeId parent) {
    std::vector<std::string> out;
    for (NodeId c = node_get_first_child(parent); c; c = node_get_next(c)) {
      char t[64] = {};
      node_get_title(c, t, sizeof t);
      out.push_back(t);
    }
    return out;
  }
  // Unlike a dialog over an existing file, this scripts no answer to the replace question, so the
  // name must not exist yet. The first argument is ignored and merely tells the reader which
  // dialog is meant.
  void choose(int32_t /*title index*/, const std::string& name) {
    pmodal_script_answer(2000, kSaveasOk);
    pmodal_script_value(2000, 1152, windows_path(name).c_str());
  }
  static std::string recent(int k) {
    char text[261] = {};
    // A missing entry reads as "", which is how the tests recognise the end of the list.
    ini_get_string(text, sizeof text, "RecentFileList", ("File" + std::to_string(k)).c_str(), "");
    return text;
  }

  std::filesystem::path settings_;
  WindowId window_ = 0;
};

TEST_F(SaveAsTest, ThePieceHeadsTheRecentFilesOnceAndTheRootCaptionsFollow) {
  saved_piece();
  rmtest::Spec spec(path("p.kvp"));
  open_current_piece()->spec = spec;
  open_current_piece()->file_number = kSaveasPiece;
  window_ = pwin_create({"test", "p.kvp", {}, 0, 0, 0, true});
  // Registering the window with the root as its node is what lets the save find it; the caption
  // then has to change from p.kvp to the new name.
  wnd_register(window_, WND_KIND_MAP, static_cast<int32_t>(ndworld_node(kSaveasPiece, NODE_ROOT)));
  // Already listed: this very file, further down.
  ASSERT_NE(ini_put_string("RecentFileList", "File1", windows_path("a.kvp").c_str()), 0);
  ASSERT_NE(ini_put_string("RecentFileList", "File2", windows_path("new.kvp").c_str()), 0);
  ASSERT_NE(ini_put_string("RecentFileList", "File3", windows_path("b.kvp").c_str()), 0);

  choose(STDFIL_SAVE_PIECE, "new.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  // The file moves from second place to first instead of being listed twice: a.kvp slides down to
  // second, b.kvp stays third and there is no fourth.
  EXPECT_EQ(recent(1), windows_path("new.kvp"));
  EXPECT_EQ(recent(2), windows_path("a.kvp"));
  EXPECT_EQ(recent(3), windows_path("b.kvp"));
  EXPECT_EQ(recent(4), "");
  EXPECT_EQ(pwin_get_text(window_), "new.kvp");

  // Six at most, newest first.
  for (int i = 0; i < 7; ++i) {
    choose(STDFIL_SAVE_PIECE, "n" + std::to_string(i) + ".kvp");
    ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1) << i;
  }
  // After the seven saves File1 is n6.kvp and File6 is n1.kvp, since 7 - 6 = 1. The entry for
  // n0.kvp and the three older ones have dropped off the end.
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(recent(k), windows_path("n" + std::to_string(7 - k) + ".kvp")) << k;
  EXPECT_EQ(recent(7), "");
}

TEST_F(SaveAsTest, ALibraryGetsItsNewLocationItsWindowIsRefreshedAndThePieceIsModified) {
  saved_piece();
  ASSERT_EQ(create(kSaveasLibraryFile, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  // The library is built in a world of its own and closed, then opened again through clib, because
  // only that gives it the table entry this test is about.
  ASSERT_EQ(save_and_close(kSaveasLibraryFile), 0);
  rmtest::Spec lib_spec(path("lib.kvl"));
  const int32_t library = clib_open_library_file(lib_spec);
  ASSERT_NE(library, 0);
  const int32_t world = cllibs_get_library_world(library);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  ndworld_set_new(world, 1);  // control 9 off
  // The button follows the world's state only when this is called. It is switched off here so that
  // finding it enabled later proves that the save refreshed the window.
  clwnd_enable_access_button(window);
  ASSERT_FALSE(clwnd_access_button_enabled(window));
  // Cleared so that the flag found after the save can have come from nothing but the library's
  // move.
  ndworld_set_dirty(kSaveasPiece, 0);
  const std::string recent_before = recent(1);

  choose(STDFIL_SAVE_LIBRARY, "moved.kvl");
  ASSERT_EQ(save_save_as(world, lib_spec, 0, 0), 1);
  // The caller gets a spec of its own here and has to free it once the path has been read.
  SpecRoot* location = cllibs_get_library_spec(library);
  char text[261] = {};
  fspglue_get_full_path(location, text, sizeof text);
  fspglue_free_spec(location);
  EXPECT_EQ(std::string(text), windows_path("moved.kvl"));
  EXPECT_FALSE(cllibs_test_flags(library, CLLIBS_UNTITLED));
  EXPECT_TRUE(clwnd_access_button_enabled(window));
  EXPECT_EQ(clwnd_access_picture(window), 1);
  EXPECT_EQ(ndworld_is_dirty(kSaveasPiece), 1);
  EXPECT_EQ(recent(1), recent_before);  // libraries are not recent files
  EXPECT_EQ(save_refresh_library(kSaveasPiece), 0);  // no library window
}

// A compacting save under a new name leaves the world in the new file:
// what is edited and saved afterwards lands there, the file the world came
// from keeps its last saved state (or is gone, for a piece never saved),
// and a library stays the one its table entry and the piece's links name.
TEST_F(SaveAsTest, AfterACompactingSaveAsEditsAreSavedIntoTheNewFile) {
  enum Kind { kSavedPiece, kNewPiece, kLibrary };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"a saved piece", kSavedPiece}, {"a piece never saved", kNewPiece}, {"a library", kLibrary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share their file names, and choose() can't answer a replace question, so files of
    // an earlier case have to go first.
    for (const char* name : {"p.kvp", "new.kvp", "lib.kvl", "new.kvl"}) std::filesystem::remove(path(name));
    const bool library = c.kind == kLibrary;
    int32_t world = kSaveasPiece;
    int32_t entry = 0;
    if (c.kind == kNewPiece) {
      ASSERT_EQ(create(kSaveasPiece, "p.kvp"), 0);
      // This piece is created but not saved before the save under a new name, which is why its
      // first file is expected to vanish.
      ndworld_set_untitled(kSaveasPiece, 1);
      NodeId n = node_create(kSaveasPiece, NODE_CALC, "icon", 0);
      ASSERT_EQ(node_link_at(n, ndworld_node(kSaveasPiece, NODE_ROOT), 2, 1), 1);
    } else {
      // The library case needs a piece as well: it stands open in its own world while the library
      // is saved.
      saved_piece();
    }
    const std::string old_name = library ? "lib.kvl" : "p.kvp";
    const std::string new_name = library ? "new.kvl" : "new.kvp";
    const uint32_t kind = library ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE;
    const uint32_t parent = library ? NODE_LIBRARY_ROOT : NODE_ROOT;
    if (library) {
      ASSERT_EQ(create(kSaveasLibraryFile, old_name, kind), 0);
      NodeId n = node_create(kSaveasLibraryFile, NODE_CALC, "icon", 0);
      ASSERT_EQ(node_link_at(n, ndworld_node(kSaveasLibraryFile, parent), 2, 1), 1);
      ASSERT_EQ(save_and_close(kSaveasLibraryFile), 0);
      rmtest::Spec lib_spec(path(old_name));
      entry = clib_open_library_file(lib_spec);
      ASSERT_NE(entry, 0);
      // From here on the world is the one the table chose, not the one the library was built in.
      world = cllibs_get_library_world(entry);
      ASSERT_NE(world, 0);
    }

    rmtest::Spec spec(path(old_name));
    choose(library ? STDFIL_SAVE_COMPACT_LIBRARY : STDFIL_SAVE_COMPACT_PIECE, new_name);
    ASSERT_EQ(save_save_as(world, spec, 1, 0), 1);
    ASSERT_TRUE(ndworld_is_open(world));
    EXPECT_EQ(ndworld_is_library(world), library ? 1 : 0);
    if (library) {
      // The compaction changes the file under the world but not the world's number, so the table
      // entry goes on pointing to the right place.
      EXPECT_EQ(cllibs_get_library_world(entry), world);
    }
    // The world's file is the new one.
    rmtest::Spec expected(path(new_name));
    EXPECT_EQ(fs_is_open_file(expected, rmhnd_get_handle(world)), 1);

    // Created after the save, this icon tells the two files apart. It is linked in first place,
    // hence the order "later", "icon" below.
    NodeId later = node_create(world, NODE_CALC, "later", 0);
    ASSERT_NE(later, 0u);
    ASSERT_EQ(node_link_at(later, ndworld_node(world, parent), 2, 1), 1);
    ndworld_set_dirty(world, 1);
    ASSERT_EQ(save_save_world(world, 1, 0, 0, 0), 0);
    if (library) {
      // Libraries are closed through their table first, so that it doesn't keep an entry for a
      // closed world.
      clib_close_all_libraries();
    }
    // May find the world closed already: for a library by the line above, and for a piece the next
    // close comes to the same world again. Both are expected to give 0.
    ASSERT_EQ(ndworld_close_file(world), 0);
    ASSERT_EQ(ndworld_close_file(kSaveasPiece), 0);

    using Titles = std::vector<std::string>;
    ASSERT_EQ(open(kSaveasCheck, new_name, kind), 0);
    EXPECT_EQ(titles_under(ndworld_node(kSaveasCheck, parent)), (Titles{"later", "icon"}));
    ASSERT_EQ(ndworld_close_file(kSaveasCheck), 0);
    if (c.kind == kNewPiece) {
      EXPECT_FALSE(std::filesystem::exists(path(old_name)));
    } else {
      ASSERT_EQ(open(kSaveasCheck, old_name, kind), 0);
      // The old file must not have received the later icon, even though it was the same world that
      // was edited and saved.
      EXPECT_EQ(titles_under(ndworld_node(kSaveasCheck, parent)), (Titles{"icon"}));
      ASSERT_EQ(ndworld_close_file(kSaveasCheck), 0);
    }
    if (library) {
      // Starts the library tables afresh, users before the table they use, so that the next case
      // finds no old entry.
      clib_free();
      cllibs_free();
      cllibs_init();
      clib_init();
    }
  }
}

TEST_F(SaveAsTest, TheRecordsFileIsCopiedToThePiecesNewName) {
  saved_piece();
  records_file("p.rec");
  rmtest::Spec spec(path("p.kvp"));
  std::filesystem::create_directory(path("elsewhere"));
  // The piece goes to another folder on purpose: that shows that just the name of the records file
  // follows the piece.
  choose(STDFIL_SAVE_COMPACT_PIECE, "elsewhere/lesson.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 1, 0), 1);
  // The records file keeps its folder and takes the piece's name.
  EXPECT_EQ(records_path(), windows_path("lesson.rec"));
  EXPECT_TRUE(std::filesystem::exists(path("p.rec")));  // the piece had a name: the old file stays
  // Read first through the world that is still open, then once more after closing and reopening,
  // to show that the record is in the new file and not merely in memory.
  EXPECT_EQ(rmtest::get(ndworld_key(kRecords, 40)), "kept between sessions");
  ASSERT_EQ(ndworld_close_file(kRecords), 0);
  ASSERT_EQ(open(kRecords, "lesson.rec"), 0);
  EXPECT_EQ(rmtest::get(ndworld_key(kRecords, 40)), "kept between sessions");
}

TEST_F(SaveAsTest, TheRecordsOfARunningPieceGoOnInTheFileOfItsNewName) {
  saved_piece();
  rmtest::Spec records(path("p.rec"));
  // Here the records are opened by the record store itself, as in a running piece, and not just
  // named with records_file(). The save has to move the store's open file without a close by the
  // caller.
  ASSERT_EQ(exrec_open(records), 0);
  ASSERT_EQ(exrec_write(40, "before", 6), 0);
  // Record 40 is flushed before the save and record 41 is written after it, so the old file should
  // hold the first and the new one both.
  ASSERT_EQ(exrec_flush(), 0);
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_PIECE, "lesson.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  EXPECT_EQ(records_path(), windows_path("lesson.rec"));
  EXPECT_TRUE(std::filesystem::exists(path("p.rec")));
  // The store writes on in the new file.
  ASSERT_EQ(exrec_write(41, "after", 5), 0);
  ASSERT_EQ(exrec_flush(), 0);
  exrec_close();
  rmtest::Spec moved(path("lesson.rec"));
  ASSERT_EQ(exrec_open(moved), 0);
  for (auto [n, text] : {std::pair<int32_t, std::string>{40, "before"}, {41, "after"}}) {
    MemHandle block = exrec_load(n);
    ASSERT_NE(block, 0u) << n;
    // The records were written without a terminator, so exactly as many bytes as the text has are
    // compared.
    EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(block)), text.size()), text);
    // Gives back the block that exrec_load handed out, once for each load and before the store is
    // closed.
    exrec_release(n);
  }
  exrec_close();
  ASSERT_EQ(exrec_open(records), 0);
  // A number the file doesn't hold gives 0, which here proves that the later write didn't reach
  // p.rec.
  EXPECT_EQ(exrec_load(41), 0u) << "the old file has only what was saved before";
  exrec_close();
}

TEST_F(SaveAsTest, AnUntitledPieceTakesItsRecordsFileAlongAndDeletesTheOldOne) {
  saved_piece();
  // Set after saved_piece, so the piece has a file on disk and still counts as untitled. That flag
  // decides the fate of the old records file: with it the file is deleted, without it the file
  // stays, as in the tests above.
  ndworld_set_untitled(kSaveasPiece, 1);
  records_file("untitled.rec");
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_PIECE, "named.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  EXPECT_EQ(records_path(), windows_path("named.rec"));
  EXPECT_FALSE(std::filesystem::exists(path("untitled.rec")));
  EXPECT_EQ(rmtest::get(ndworld_key(kRecords, 40)), "kept between sessions");
}

TEST_F(SaveAsTest, RecordsWithoutAnOpenFileOnlyChangeTheirName) {
  saved_piece();
  rmtest::Spec records(path("p.rec"));
  // Names a records file that isn't on disk and opens no world for it. The save then has nothing
  // to copy: it changes p.rec to q.rec in the spec and must not create the file.
  exrec_set_records_world(kRecords, records);
  ASSERT_EQ(exrec_records_file_missing(), 1);
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_PIECE, "q.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  EXPECT_EQ(records_path(), windows_path("q.rec"));
  EXPECT_FALSE(std::filesystem::exists(path("q.rec")));
}

TEST_F(SaveAsTest, ARecordsFileNamedAfterThePieceStaysWhereItIs) {
  saved_piece();
  records_file("p.rec");
  std::filesystem::create_directory(path("sub"));
  rmtest::Spec spec(path("p.kvp"));
  // The new name differs from the old just in case, so P.rec counts as the same name as p.rec. The
  // records file is neither copied nor renamed, and the piece's move to another folder doesn't
  // matter either.
  choose(STDFIL_SAVE_PIECE, "sub/P.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  EXPECT_EQ(records_path(), windows_path("p.rec"));
}

TEST_F(SaveAsTest, ARecordsFileThatCannotBeWrittenFailsTheSaveAndKeepsItsName) {
  saved_piece();
  records_file("p.rec");
  // A folder stands where the new records file would go.
  std::filesystem::create_directory(path("r.rec"));
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_PIECE, "r.kvp");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  // The whole save reports failure when the records can't follow, although the piece's own target
  // could be written.
  EXPECT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 0);
  EXPECT_NE(alerttest::last_alert_text().find("Unable to save the file"), std::string::npos);
  EXPECT_EQ(records_path(), windows_path("p.rec"));
  // No save under a new name has succeeded in this test so far, and the failed one must not be
  // remembered as one.
  EXPECT_EQ(save_last_saved_spec(), nullptr);
  // The failed attempt must leave the records world open on its old file, with its content
  // readable.
  EXPECT_EQ(rmtest::get(ndworld_key(kRecords, 40)), "kept between sessions");
  // Once the way is clear the records follow.
  std::filesystem::remove(path("r.rec"));
  // A fresh name, as choose() needs one that doesn't exist yet. The save starts from the state the
  // failure left behind, so it also shows that nothing was lost halfway.
  choose(STDFIL_SAVE_PIECE, "r2.kvp");
  ASSERT_EQ(save_save_as(kSaveasPiece, spec, 0, 0), 1);
  EXPECT_EQ(records_path(), windows_path("r2.rec"));
  ASSERT_EQ(ndworld_close_file(kRecords), 0);
  ASSERT_EQ(open(kRecords, "r2.rec"), 0);
  EXPECT_EQ(rmtest::get(ndworld_key(kRecords, 40)), "kept between sessions");
}

}  // namespace

// A file a save makes for the author has the mode any new file of the
// process has, 0666 under its umask, plain or compacted, and keeps it when
// the piece is saved into it again.
TEST_F(SaveAsTest, ANewFileHasTheUsualModeUnderTheUmask) {
  saved_piece();
  rmtest::Spec spec(path("p.kvp"));
  struct Case {
    mode_t umask_bits;
    int32_t compact;
    std::filesystem::perms expected;
  };
  using std::filesystem::perms;
  const perms rw_r_r = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  // The modes are 0666 without the umask's bits: 022 gives 0644, 077 gives 0600 and 027 gives
  // 0640. Plain and compacted saves both occur, since they write the file in different ways.
  const Case cases[] = {{022, 0, rw_r_r}, {022, 1, rw_r_r}, {077, 0, perms::owner_read | perms::owner_write},
                        {027, 1, perms::owner_read | perms::owner_write | perms::group_read}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "mode" + std::to_string(n++) + ".kvp";
    const mode_t before = umask(c.umask_bits);
    choose(STDFIL_SAVE_PIECE, name);
    // Each round saves on from the file of the round before, as spec and world have moved there;
    // only the first starts from p.kvp.
    const int32_t saved = save_save_as(kSaveasPiece, spec, c.compact, 0);
    // Restored before the check, so that a failure doesn't leave the umask changed. It also means
    // that the second save below runs under the usual umask.
    umask(before);
    ASSERT_EQ(saved, 1) << name;
    EXPECT_EQ(std::filesystem::status(path(name)).permissions(), c.expected) << name;
    // For 077 and 027 the usual umask may well differ from the case's, so the mode holds only if
    // the save keeps what the file has and doesn't work it out again.
    ASSERT_EQ(save_save_world(kSaveasPiece, 1, 0, 0, 0), 0);
    EXPECT_EQ(std::filesystem::status(path(name)).permissions(), c.expected) << name << ", saved again";
  }
}
