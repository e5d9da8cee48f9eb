// Saving the course file: in place, under a new name (compacted or not),
// onto the file that is open, with too little room; the busy cursor.
#include "piece/save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/alert_util.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndtest_util.h"
#include "core/rmhnd.h"
#include "core/waitcurs.h"
#include "dialogs/stdfil.h"
#include "flowline/image.h"
#include "model/node.h"
#include "piece/flwopt.h"
#include "platform/pclock.h"
#include "platform/pcursor.h"
#include "platform/pfile.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/therm.h"
#include "tests/shell/thermtest_util.h"

namespace {

// The piece under test lives in world 1; world 6 is a second place in which a written file can be
// opened and looked at while the piece stays open.
constexpr int32_t kSavePiece = 1;
constexpr int32_t kSaveCheck = 6;
constexpr int32_t kSaveOk = 1;

class SaveTest : public ndtest::WorldTest {
 protected:
  // Much of what these tests touch is shared by the whole process: scripted answers, volume
  // figures, the last saved spec, the thermometer, the busy cursor and the display being edited.
  // All of it is put back here, so a test that stops halfway doesn't disturb the next one.
  void TearDown() override {
    ndworld_close_file(kSavePiece);
    ndworld_close_file(kSaveCheck);
    pmodal_script_clear();
    pfile_set_volume_figures(nullptr);
    save_forget_last_saved_spec();
    thermtest::forget();
    therm_close();
    while (waitcurs_depth() > 0) waitcurs_stop();
    image_end_editing();
    image_clear_modified();
    WorldTest::TearDown();
  }

  // p.kvp saved with a few titled icons.
  void saved_piece(int32_t icons = 5) {
    ASSERT_EQ(create(kSavePiece, "p.kvp"), 0);
    NodeId root = ndworld_node(kSavePiece, NODE_ROOT);
    for (int32_t i = 0; i < icons; ++i) {
      NodeId n = node_create(kSavePiece, NODE_CALC, ("icon " + std::to_string(i)).c_str(), 0);
      // The place is one past the present number of children, so icons are appended and the titles
      // read back in the order 0, 1, 2 and so on.
      ASSERT_EQ(node_link_at(n, root, 2, node_count_children(root) + 1), 1);
    }
    ASSERT_EQ(save_save_world(kSavePiece, 1, 0, 0, 0), 0);
    EXPECT_EQ(ndworld_is_new(kSavePiece), 0);
  }

  std::string windows_path(const std::string& name) { return ppath_from_host(path(name).string()); }

  // Answers the next save dialog with OK and the file.
  void choose(int32_t /*title index*/, const std::string& host_path) {
    // The answers are queued in the order in which the questions will come. Whether the target
    // exists is looked at now, not when the dialog runs, so a test has to create the target before
    // it calls this. A link counts as existing if the file it points to does.
    pmodal_script_answer(2000, kSaveOk);
    // The dialog asks before an existing file is chosen.
    if (std::filesystem::exists(host_path)) pmodal_script_answer(0, PMB_IDYES);
    pmodal_script_value(2000, 1152, ppath_from_host(host_path).c_str());
  }

  // Looks at the top folder alone and skips subfolders, so a link placed in "other" isn't counted.
  int32_t files_in_folder() {
    int32_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  std::vector<std::string> titles_of(int32_t world) {
    std::vector<std::string> out;
    NodeId root = ndworld_node(world, NODE_ROOT);
    for (NodeId c = node_get_first_child(root); c; c = node_get_next(c)) {
      // Titles longer than 63 characters wouldn't fit here and so couldn't be compared in full.
      char t[64];
      node_get_title(c, t, sizeof t);
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(SaveTest, SaveAsOntoTheOpenFileByAnotherNameIsAnOrdinarySaveWithoutCompacting) {
  saved_piece();
  // Another spelling of the same file: a link in another folder.
  std::filesystem::create_directory(path("other"));
  std::filesystem::create_symlink(path("p.kvp"), path("other/link.kvp"));
  rmtest::Spec spec(path("p.kvp"));
  // The new title is the mark by which the reopened file shows that the save really reached it.
  node_set_title(node_get_first_child(ndworld_node(kSavePiece, NODE_ROOT)), "renamed");
  ndworld_set_dirty(kSavePiece, 1);
  choose(STDFIL_SAVE_PIECE, path("other/link.kvp").string());
  EXPECT_EQ(save_save_as(kSavePiece, spec, 0, 0), 1);
  EXPECT_EQ(ndworld_is_dirty(kSavePiece), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path("other/link.kvp")));  // not replaced by a copy
  // The world is closed and read in again so that the title below comes from the disk and not from
  // memory.
  ASSERT_EQ(ndworld_close_file(kSavePiece), 0);
  ASSERT_EQ(open(kSavePiece, "p.kvp"), 0);
  EXPECT_EQ(titles_of(kSavePiece).front(), "renamed");
}

TEST_F(SaveTest, CompactingSaveAsOntoTheOpenFileIsRefused) {
  saved_piece();
  std::filesystem::create_directory(path("other"));
  std::filesystem::create_symlink(path("p.kvp"), path("other/link.kvp"));
  // Compared after the refusal: the open file must not have changed by a single byte.
  const rmtest::Bytes before = rmtest::read_file(path("p.kvp"));
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_COMPACT_PIECE, path("other/link.kvp").string());
  // The refusal is shown as an alert, and this is the answer that dismisses it.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(save_save_as(kSavePiece, spec, 1, 0), 0);
  EXPECT_EQ(alerttest::last_alert_text(), "Unable to save the file because of the following error: cannot use same file.");
  EXPECT_EQ(rmtest::read_file(path("p.kvp")), before);
  EXPECT_TRUE(std::filesystem::is_symlink(path("other/link.kvp")));
}

TEST_F(SaveTest, CompactingSaveAsWritesTheNewFileAndTheWorldGoesOnInIt) {
  saved_piece();
  // The target exists beforehand with other content, so this goes through the replace question and
  // has to put the compacted piece in place of the old bytes.
  rmtest::write_file(path("new.kvp"), rmtest::Bytes{'o', 'l', 'd'});
  const std::vector<std::string> titles = titles_of(kSavePiece);
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_COMPACT_PIECE, path("new.kvp").string());
  EXPECT_EQ(save_save_as(kSavePiece, spec, 1, 0), 1);
  char saved[261] = {};
  // The spec is both input and result: it goes in naming p.kvp and, after a successful save, names
  // the new file.
  fspglue_get_full_path(spec, saved, sizeof saved);
  EXPECT_EQ(std::string(saved), windows_path("new.kvp"));
  ASSERT_NE(save_last_saved_spec(), nullptr);
  rmtest::Spec target(path("new.kvp"));
  // The name alone wouldn't prove the move, so the world's open handle is checked to belong to the
  // new file too.
  EXPECT_EQ(fs_is_open_file(target, rmhnd_get_handle(kSavePiece)), 1);
  EXPECT_EQ(titles_of(kSavePiece), titles);
  EXPECT_EQ(ndworld_is_dirty(kSavePiece), 0);
  ASSERT_EQ(open(kSaveCheck, "new.kvp"), 0);
  EXPECT_EQ(titles_of(kSaveCheck), titles);
  EXPECT_EQ(files_in_folder(), 2);  // no temporary file is left
}

TEST_F(SaveTest, CancelledCompactionLeavesTheTargetAsItWasAndShowsNothing) {
  saved_piece();
  const rmtest::Bytes old{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
  rmtest::write_file(path("new.kvp"), old);
  rmtest::Spec spec(path("p.kvp"));
  choose(STDFIL_SAVE_COMPACT_PIECE, path("new.kvp").string());
  // Arranged before the save, because save_save_as doesn't return until the compaction is over or
  // cancelled.
  thermtest::press_when_shown();
  const size_t questions = pmodal_question_count();
  EXPECT_EQ(save_save_as(kSavePiece, spec, 1, 0), 0);
  EXPECT_EQ(pmodal_question_count(), questions + 2);  // the dialog and its replace question: no alert for 1223
  EXPECT_EQ(rmtest::read_file(path("new.kvp")), old);
  EXPECT_EQ(files_in_folder(), 2);
  char name[261] = {};
  fspglue_get_full_path(spec, name, sizeof name);
  // A cancelled save leaves the caller's spec as it was, so the piece still goes by its old name.
  EXPECT_EQ(std::string(name), windows_path("p.kvp"));
}

TEST_F(SaveTest, CloseWriteWorldFileOnFailureLeavesTheOldTarget) {
  saved_piece();
  const rmtest::Bytes old{'k', 'e', 'e', 'p'};
  rmtest::write_file(path("t.kvp"), old);
  rmtest::Spec target(path("t.kvp"));
  // The writer cannot run: the target slot is taken.
  rmtest::Spec other(path("busy.kvp"));
  fs_create_file(other);
  // Slot 25 stays occupied during the next call, and that is what makes the compacting write fail.
  ASSERT_EQ(rmhnd_open_file(other, 25, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
  EXPECT_NE(close_write_world_file(kSavePiece, target, 0, 1), 0);
  rmhnd_close_file(25);
  EXPECT_EQ(rmtest::read_file(path("t.kvp")), old);
  // The piece, the target and busy.kvp: a fourth would be a temporary file left by the failed
  // write.
  EXPECT_EQ(files_in_folder(), 3);
  // Without compacting, a plain copy takes the target's place whole.
  EXPECT_EQ(close_write_world_file(kSavePiece, target, 0, 0), 0);
  ASSERT_EQ(open(kSaveCheck, "t.kvp"), 0);
  EXPECT_EQ(titles_of(kSaveCheck), titles_of(kSavePiece));
  EXPECT_EQ(files_in_folder(), 3);
}

TEST_F(SaveTest, TooLittleRoomShowsTheShortfallAndWritesNothing) {
  // The piece has to be larger than the 100 bytes said to be free below, or there would be no
  // shortfall to report.
  saved_piece(40);
  rmtest::Spec spec(path("p.kvp"));
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path("p.kvp")));
  PfileVolumeFigures figures{};
  figures.free_space = {1, 1, 100};  // 100 bytes free
  figures.max_name_length = 255;
  pfile_set_volume_figures(&figures);
  choose(STDFIL_SAVE_PIECE, path("new.kvp").string());
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(save_save_as(kSavePiece, spec, 0, 0), 0);
  const std::string text = alerttest::last_alert_text();
  // The file is named by its host path.
  EXPECT_NE(text.find("There isn't enough space to save \"" + path("new.kvp").string() + "\" on this disk."),
            std::string::npos)
      << text;
  // The shortfall is the size of the file less what is free: a file of 5000 bytes would ask for
  // 4900 more.
  EXPECT_NE(text.find("An additional " + std::to_string(size - 100) + " bytes are needed."), std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(path("new.kvp")));
  EXPECT_EQ(files_in_folder(), 1);
}

TEST_F(SaveTest, RoomCheckWithoutAPieceFailsOnTheDisk) {
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  // No piece is open in this test, so there is no file to name and the alert falls back to its
  // general text; 0 is the result for a failed check.
  EXPECT_EQ(space_check_free(500, 500), 0);
  EXPECT_EQ(alerttest::last_alert_text(), "The disk is full.  You must cancel the selected operation.");
}

TEST_F(SaveTest, SavingStoresTheDisplayBeingEditedAndOpensItAgain) {
  saved_piece();
  const NodeId display = node_create(kSavePiece, NODE_DISPLAY, "shown", 0);
  ASSERT_EQ(node_link_at(display, ndworld_node(kSavePiece, NODE_ROOT), 2, 1), 1);
  // The order matters: the save that skips the prepare leaves the display open and still modified,
  // and the second round goes on from there.
  for (int32_t skip_prepare : {1, 0}) {
    SCOPED_TRACE(skip_prepare ? "prepare skipped" : "prepared");
    // Opens the display in the first round only, as the save is expected to leave it open for the
    // second.
    if (!image_get_edited_icon()) {
      ASSERT_EQ(image_open_display(display), 1);
    }
    image_mark_modified();
    ASSERT_EQ(save_save_world(kSavePiece, 1, skip_prepare, 0, 0), 0);
    EXPECT_EQ(image_get_edited_icon(), display);  // still open for editing
    // Its edit was ended (stored) and started afresh, unless the prepare was
    // skipped.
    EXPECT_EQ(image_is_modified(), skip_prepare);
  }
}

TEST_F(SaveTest, BusyCursorNestsAndShowsItsFramesAfterTheDelay) {
  // With the clock frozen, time moves by pclock_advance alone, so the limits below can be hit to
  // the millisecond.
  pclock_freeze(10000);
  const int32_t arrow = pcursor_load_system(PWIN_CURSOR_ARROW);
  pwin_set_cursor(arrow);
  waitcurs_start();
  waitcurs_start();
  // One millisecond short of the 1500 after which the busy cursor appears.
  pclock_advance(1499);
  waitcurs_spin();
  EXPECT_EQ(pwin_get_cursor(), arrow);  // too early
  // Four frames and then the first again, so the wrap-around is covered. They fall due 1500, 2000,
  // 2500, 3000 and 3500 ms after the start.
  const std::vector<int32_t> frames = {101, 102, 103, 104, 101};
  pclock_advance(1);
  for (size_t i = 0; i < frames.size(); ++i) {
    waitcurs_spin();
    EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(frames[i])) << i;
    waitcurs_spin();  // not due again for 500 ms
    EXPECT_EQ(waitcurs_frame(), frames[i]);
    pclock_advance(500);
  }
  // Two starts need two stops: the first only lowers the depth to 1 and the busy cursor stays,
  // while the second brings back the arrow that was set before.
  waitcurs_stop();
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(101));
  waitcurs_stop();
  EXPECT_EQ(pwin_get_cursor(), arrow);
  // A cursor other than the arrow is set first, so that a surplus stop which restored the arrow
  // again would be seen.
  pwin_set_cursor(pcursor_load_program(103));
  waitcurs_stop();  // a third stop changes nothing
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(103));
  EXPECT_EQ(waitcurs_depth(), 0);
}

}  // namespace
