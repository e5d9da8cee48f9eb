// Whole-file conversion from the other platform: a converted piece and
// library open and walk with every structure converted; Cancel in the copy
// and in the walk; the target dialog's checks (the source itself, by file
// identity; room on the volume); the window size of a converted piece.
#include "piece/swapfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/alert_util.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndtest_util.h"
#include "core/swapfile_util.h"
#include "dialogs/stdfil.h"
#include "graphics/txtstyle.h"
#include "graphics/txtstyle_util.h"
#include "model/title.h"
#include "platform/pfile.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "piece/save.h"
#include "shell/close.h"
#include "shell/open.h"
#include "shell/therm.h"
#include "tests/shell/thermtest_util.h"

namespace {

using namespace swapfiletest;
namespace stdfs = std::filesystem;

// Three world numbers besides world 1, so that building a source file or a style table does not
// occupy the world the conversion opens. A piece is converted into world 1, a library into world
// 3.
constexpr int32_t kSwapfileBuildSlot = 20;
constexpr int32_t kSwapfileStyleSource = 21;
constexpr int32_t kSwapfileLibraryWorld = 3;

// Every status text since SetUp, in order. It is global because the observer is a plain function
// pointer, and it outlives a test, so SetUp empties it.
std::vector<std::string> g_swapfile_statuses;
// The status text at which watch presses Cancel; empty means that no Cancel is pressed.
std::string g_cancel_at;
// A null status is stored as an empty string. Cancel is pressed from inside the status call
// itself, so it always falls at the same step of the conversion and does not depend on timing. The
// text must match in full: "Converting icon: Path" stops at the icon with that title, not at the
// first icon.
void watch(const char* status) {
  g_swapfile_statuses.push_back(status ? status : "");
  if (!g_cancel_at.empty() && g_swapfile_statuses.back() == g_cancel_at) thermtest::press_cancel_now();
}

Bytes swapfile_bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class SwapFileTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ini_close();
    ini_open();
    g_swapfile_statuses.clear();
    g_cancel_at.clear();
    // Installed only after the two globals are cleared, so a cancel text left by an earlier test
    // cannot fire here.
    therm_set_status_observer(watch);
  }
  void TearDown() override {
    // The observer goes first, so that nothing therm_close does can reach watch.
    therm_set_status_observer(nullptr);
    therm_close();
    // The volume figures, the dialog script and the swap switch are all global. They are reset
    // here as well as in the tests, because a failed ASSERT leaves a test before its own clean-up.
    pfile_set_volume_figures(nullptr);
    pmodal_script_clear();
    swap_set_enabled(false);
    for (int32_t w : {1, kSwapfileLibraryWorld, kSwapfileStyleSource}) ndworld_close_file(w);
    txtstyle_free_table(kSwapfileStyleSource);
    // The fixture owns the spec in record_; convert frees the one before it, and the last one is
    // freed here.
    if (record_.spec) fspglue_free_spec(record_.spec);
    WorldTest::TearDown();
  }

  // The dialog and the specs take paths in the drive form, while the file helpers take host paths.
  // This leads from the test's short name to the former.
  std::string windows(const std::string& name) const { return ppath_from_host(path(name).string()); }

  // Writes the file's big-endian records into a store and turns the store
  // itself into the other platform's.
  void write_foreign(const std::string& name, const File& f, uint32_t kind = VERSION_KIND_PIECE) {
    // The store is opened on an empty file, so it holds just the records put below.
    rmtest::write_file(path(name), {});
    ASSERT_EQ(open_store(name, kSwapfileBuildSlot, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, kind), 0);
    // Only the big-endian half of each twin is stored; the little-endian half is what the tests
    // later compare the converted records with.
    for (const auto& [number, twin] : f.records) {
      ASSERT_EQ(rmtest::put(rmfmt_key(kSwapfileBuildSlot, number), std::string(twin.be.begin(), twin.be.end())), 0);
    }
    // Flush and close come before make_foreign, which works on the file by its path and so needs
    // all the bytes written and the store released.
    ASSERT_EQ(rmhnd_flush(kSwapfileBuildSlot, 0), 0);
    ASSERT_EQ(rmhnd_close_file(kSwapfileBuildSlot), 0);
    make_foreign(path(name));
  }

  // A text-style table made here, and the other platform's form of it.
  Twin style_table() {
    Twin t;
    // The function returns a value, so it can only use EXPECT: the fatal ASSERT macros need a void
    // function.
    EXPECT_EQ(create(kSwapfileStyleSource, "styles.kvp"), 0);
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kSwapfileStyleSource);
    txtstyle_set_name(s, kSwapfileStyleSource, "Body");
    txtstyle_set_color(s, kSwapfileStyleSource, 0x00FF8040);
    // A negative indent shows whether the sign survives the byte swap, and the colour above has
    // differing bytes, so a wrong order cannot go unnoticed.
    txtstyle_set_first_indent(s, kSwapfileStyleSource, -20);
    txtstyle_add_tab(s, kSwapfileStyleSource, 100);
    int32_t size = 0;
    MemHandle block = txtstyle_build_record(kSwapfileStyleSource, 0, &size);
    EXPECT_NE(block, 0u);
    const auto* p = static_cast<const uint8_t*>(pmem_address(block));
    // The bytes are copied out while the block is still allocated; the address means nothing after
    // pmem_free.
    t.le.assign(p, p + size);
    pmem_free(block);
    t.be = txtstyletest::other_platform(t.le);
    // Closing the world leaves styles.kvp on disk. A test that calls this function has to count
    // that file in its directory listing.
    ndworld_close_file(kSwapfileStyleSource);
    return t;
  }

  // Runs the conversion of the named file into target (answered in the
  // dialog) as world 1 or, for a library, kLibraryWorld.
  // then answers: questions expected after the dialog.
  ErrorCode convert(const std::string& source, const std::string& target, int32_t type, bool* reported,
                    const std::function<void()>& then = nullptr) {
    // A test may convert several times. The old spec is freed and the record zeroed, so a
    // converted flag from the previous run cannot pass for the new one.
    if (record_.spec) fspglue_free_spec(record_.spec);
    record_ = PieceRecord{};
    fspglue_new_spec_from_path(windows(source).c_str(), &record_.spec);
    // The file number chooses the world into which the converted file is opened, and in which the
    // tests then look for it.
    record_.file_number = static_cast<uint16_t>(type == SWAPFILE_LIBRARY ? kSwapfileLibraryWorld : 1);
    // The target path goes into the field of dialog 2005, and answer 1 accepts it; answer 2
    // elsewhere in these tests cancels the dialog.
    pmodal_script_value(2005, 1152, windows(target).c_str());
    pmodal_script_answer(2005, 1);
    // The dialog asks before an existing file is chosen.
    if (stdfs::exists(path(target))) pmodal_script_answer(0, PMB_IDYES);
    // Runs after the answers above are queued, so whatever it scripts comes behind the dialog and
    // its replace question.
    if (then) then();
    return swap_convert_file(&record_, type, reported);
  }

  Bytes record(int32_t world, uint16_t number) { return swapfile_bytes_of(rmtest::get(ndworld_key(world, number))); }
  // An absent property gives an empty result, which no test takes for a real value because sizes
  // or contents are compared. The bytes are copied while the property is locked, and the unlock
  // follows only a lock that succeeded.
  Bytes prop(NodeId node, uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* v = ndgroup_lock_prop(node, tag, &length);
    if (!v) return {};
    Bytes out(v, v + length);
    ndgroup_unlock_prop(node, tag, 0, nullptr);
    return out;
  }
  std::string title(NodeId node) {
    char buffer[64] = {};
    title_get_title(node, buffer, sizeof buffer);
    return buffer;
  }
  // Directory order is unspecified, so the names are sorted. Comparing the whole list also catches
  // a temporary file that was left behind, whatever its name.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Kept in the fixture rather than in convert, so a test can look at the converted flag after the
  // call and TearDown can free the spec.
  PieceRecord record_{};
};

// The same checks run twice: first on the world the conversion left open, then after closing it
// and opening the target again. The first pass shows that the structures were converted in memory,
// the second that they were also stored that way.
TEST_F(SwapFileTest, APieceConvertsWithEveryStructureAndOpensAgain) {
  const Twin styles = style_table();
  const File f = piece(false, &styles);
  write_foreign("mac.kv3", f);
  // Shows that the built file really is in the other order; without this the conversion could
  // succeed on a file that needed none.
  ASSERT_EQ(open(1, "mac.kv3"), ERR_OTHER_BYTE_ORDER);

  // Starts as true, so the false expected below must have been written by the conversion.
  bool reported = true;
  ASSERT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported), 0);
  EXPECT_FALSE(reported);
  EXPECT_FALSE(swap_is_enabled());
  EXPECT_EQ(record_.converted, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"mac.kv3", "pc.kv3", "styles.kvp"})) << "no temporary file stays";
  EXPECT_NE(std::find(g_swapfile_statuses.begin(), g_swapfile_statuses.end(), "Converting icon: Path"), g_swapfile_statuses.end());
  EXPECT_NE(std::find(g_swapfile_statuses.begin(), g_swapfile_statuses.end(), "Copying file"), g_swapfile_statuses.end());

  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "converted");
    if (reopened) {
      ASSERT_EQ(ndworld_close_file(1), 0);
      ASSERT_EQ(open(1, "pc.kv3"), 0) << "stored in this platform's order, stamp included";
    }
    // The ids are looked up anew in each pass, since the world has been closed and opened in
    // between.
    const NodeId display = ndworld_node(1, kDisplay), motion = ndworld_node(1, kMotion);
    const NodeId question = ndworld_node(1, kQuestion), film = ndworld_node(1, kFilm), push = ndworld_node(1, kPush);
    // The tree walks as it was built.
    EXPECT_EQ(node_get_first_child(ndworld_node(1, NODE_ROOT)), display);
    EXPECT_EQ(node_get_next(display), motion);
    EXPECT_EQ(node_get_next(motion), question);
    EXPECT_EQ(node_get_next(question), film);
    EXPECT_EQ(node_get_first_child(question), push);
    EXPECT_EQ(node_get_type(film), NODE_MOVIE);
    EXPECT_EQ(title(question), "Question");
    EXPECT_EQ(title(push), "Push");
    // The four structures: motion path, styled text, text styles, buttons.
    EXPECT_EQ(prop(motion, 15), motion_path().le);
    EXPECT_EQ(prop(display, 17), styled_text().le);
    const int32_t body = txtstyle_find_by_name(1, "Body", 0);
    ASSERT_GT(body, 0);
    EXPECT_EQ(txtstyle_get_color(body, 1), 0x00FF8040u);
    EXPECT_EQ(txtstyle_get_first_indent(body, 1), -20);
    // The button records are reached through the world's slots, so this checks both that the slot
    // holds the right record number and that the record itself was converted.
    EXPECT_EQ(record(1, ndworld_get_slot(1, BUTTON_TABLE_SLOT)), f.records.at(kButtons).le);
    EXPECT_EQ(record(1, ndworld_get_slot(1, BUTTON_INFO_SLOT)), f.records.at(kButtonInfo).le);
    EXPECT_EQ(record(1, kButtonSound), f.records.at(kButtonSound).le);
    EXPECT_EQ(record(1, kButtonGraphic), f.records.at(kButtonGraphic).le);
    // The display's graphics and the movie's data.
    EXPECT_EQ(record(1, node_get_graphics_record(display)), f.records.at(kGraphics).le);
    const Bytes movie = f.records.at(kMovie).le;
    EXPECT_EQ(record(1, kMovie), Bytes(movie.begin(), movie.begin() + 158)) << "written back at the header's size";
    // The root: window size of code 14 without caption, the ignored-words
    // file by its name alone.
    const NodeId root = ndworld_node(1, NODE_ROOT);
    EXPECT_EQ(node_get_attr(root, NODE_ATTR_SCREEN_SIZE), 2);
    const Bytes rect = prop(root, 21);
    ASSERT_EQ(rect.size(), 8u);
    // Four 16-bit words, low byte first: left and top are 0, right is 0x40 + 3 * 256 = 832 and
    // bottom is 0x70 + 2 * 256 = 624.
    EXPECT_EQ(rect, (Bytes{0, 0, 0, 0, 0x40, 3, 0x70, 2}));
    // The explicit length 12 takes in the terminating zero after the eleven characters, since the
    // property stores it too.
    EXPECT_EQ(prop(root, 49), swapfile_bytes_of(std::string("Ignored.txt", 12)));
    uint32_t stamp = 0;
    EXPECT_TRUE(node_get_change_stamp(display, &stamp));
    // All four bytes of the stamp differ, so any mistake in their order changes the value.
    EXPECT_EQ(stamp, 0x11223344u);
  }
}

TEST_F(SwapFileTest, OpeningAFileOfTheOtherPlatformConvertsItAndGoesOnInTheCopy) {
  const Twin styles = style_table();
  write_foreign("mac.kv3", piece(false, &styles));
  // A snapshot for two later comparisons: once after the conversion, and once after the copy has
  // been edited and saved.
  const rmtest::Bytes foreign_bytes = rmtest::read_file(path("mac.kv3"));
  // The dialog is scripted directly here, because open_open_file starts the conversion by itself
  // and convert is not involved.
  pmodal_script_value(2005, 1152, windows("pc.kv3").c_str());
  pmodal_script_answer(2005, 1);
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path(windows("mac.kv3").c_str(), &spec), 0);
  ASSERT_EQ(open_open_file(spec, nullptr, 0), 0);
  // The caller's spec can go now; the piece is asked for its name through its own spec below.
  fspglue_free_spec(spec);
  PieceRecord* piece = open_current_piece();
  EXPECT_EQ(open_is_piece_open(), 1);
  EXPECT_EQ(piece->converted, 1);
  char name[64] = {};
  fspglue_get_file_name(piece->spec, name, sizeof name);
  EXPECT_STREQ(name, "pc.kv3") << "the piece goes on in the converted copy";
  EXPECT_EQ(rmtest::read_file(path("mac.kv3")), foreign_bytes) << "the other platform's file is untouched";

  // Edited, saved, closed and opened again: the change is in the copy.
  const NodeId root = ndworld_node(1, NODE_ROOT);
  const NodeId added = node_create(1, NODE_DISPLAY, "Added", 0);
  // One past the present number of children puts the node last: under a root with four children it
  // becomes the fifth.
  ASSERT_EQ(node_link_at(added, root, 2, node_count_children(root) + 1), 1);
  ndworld_set_dirty(1, 1);
  ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
  // Closed before the next open, so that "Added" can only be found if the save put it into the
  // file.
  close_piece_now();
  ASSERT_EQ(fspglue_new_spec_from_path(windows("pc.kv3").c_str(), &spec), 0);
  ASSERT_EQ(open_open_file(spec, nullptr, 0), 0);
  fspglue_free_spec(spec);
  EXPECT_EQ(open_current_piece()->converted, 0) << "an ordinary piece now";
  EXPECT_NE(node_find_by_title(1, "Added", 0, nullptr), 0u);
  EXPECT_EQ(title(ndworld_node(1, kDisplay)), "Intro");
  close_piece_now();
  EXPECT_EQ(rmtest::read_file(path("mac.kv3")), foreign_bytes);
}

// The library kind has to be given both when the source is written and when the result is opened
// again. The tree is entered at NODE_LIBRARY_ROOT instead of NODE_ROOT, and the two button slots
// must read 0, meaning that no record is attached.
TEST_F(SwapFileTest, ALibraryConvertsFromNode2WithoutButtonTables) {
  write_foreign("mac.kl3", piece(true, nullptr), VERSION_KIND_LIBRARY);
  bool reported = true;
  ASSERT_EQ(convert("mac.kl3", "pc.kl3", SWAPFILE_LIBRARY, &reported), 0);
  EXPECT_FALSE(reported);
  EXPECT_TRUE(ndworld_is_library(kSwapfileLibraryWorld));
  EXPECT_EQ(ndworld_get_slot(kSwapfileLibraryWorld, BUTTON_TABLE_SLOT), 0);
  EXPECT_EQ(ndworld_get_slot(kSwapfileLibraryWorld, BUTTON_INFO_SLOT), 0);
  const NodeId motion = ndworld_node(kSwapfileLibraryWorld, kMotion);
  EXPECT_EQ(node_get_first_child(ndworld_node(kSwapfileLibraryWorld, NODE_LIBRARY_ROOT)), ndworld_node(kSwapfileLibraryWorld, kDisplay));
  EXPECT_EQ(prop(motion, 15), motion_path().le);
  ASSERT_EQ(ndworld_close_file(kSwapfileLibraryWorld), 0);
  ASSERT_EQ(open(kSwapfileLibraryWorld, "pc.kl3", VERSION_KIND_LIBRARY), 0);
  // The id found before the close is used again: the library is back in the same world, and its
  // nodes have kept their numbers.
  EXPECT_EQ(prop(motion, 15), motion_path().le);
}

// Cancel during the copy and during the icon walk: no new file, and a file
// that had the target's name is as it was.
TEST_F(SwapFileTest, CancelLeavesNoTargetAndTheOldTargetIntact) {
  // No style table is used, so styles.kvp is not created and the listings below need to name only
  // the source and the target. One source serves all the cases, since converting does not change
  // it.
  write_foreign("mac.kv3", piece(false, nullptr));
  // Three bytes that are no store at all, so even a partial overwrite of the old target would
  // show.
  const Bytes old = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    const char* cancel_at;  // the status after which Cancel is pressed
    bool existing;
    // The two stages end with different codes: a Cancel in the copy gives ERR_USER_CANCELLED, one
    // in the walk over the icons ERR_CANCELLED.
    ErrorCode error;
  } cases[] = {
      {"copy, new target", "Copying file", false, ERR_USER_CANCELLED},
      {"copy, old target", "Copying file", true, ERR_USER_CANCELLED},
      {"walk, new target", "Converting icon: Path", false, ERR_CANCELLED},
      {"walk, old target", "Converting icon: Path", true, ERR_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is put into its starting state before convert is called, because convert looks
    // whether the file exists to decide if the replace question needs an answer.
    stdfs::remove(path("pc.kv3"));
    if (c.existing) rmtest::write_file(path("pc.kv3"), old);
    g_cancel_at = c.cancel_at;
    bool reported = true;
    EXPECT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported), c.error);
    EXPECT_FALSE(reported) << "a Cancel is not reported";
    EXPECT_FALSE(ndworld_is_open(1));
    // The swap switch is global, so a cancelled walk must turn it off again, or it would still be
    // on for whatever is read next.
    EXPECT_FALSE(swap_is_enabled());
    if (c.existing) {
      EXPECT_EQ(rmtest::read_file(path("pc.kv3")), old);
      EXPECT_EQ(files(), (std::vector<std::string>{"mac.kv3", "pc.kv3"}));
    } else {
      EXPECT_EQ(files(), (std::vector<std::string>{"mac.kv3"}));
    }
  }
  // The same conversion without Cancel succeeds afterwards.
  g_cancel_at.clear();
  // The last case left the old three-byte file in place, so this run also shows that an existing
  // target is replaced after earlier cancelled attempts.
  bool reported = true;
  EXPECT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported), 0);
}

// The source itself is refused, also under another name of the same file.
TEST_F(SwapFileTest, TheSourceFileIsNeverTheTarget) {
  write_foreign("mac.kv3", piece(false, nullptr));
  // A link has another name but leads to the same file, so comparing paths would not be enough to
  // recognise the source.
  stdfs::create_symlink(path("mac.kv3"), path("alias.kv3"));
  const Bytes before = rmtest::read_file(path("mac.kv3"));
  for (const char* chosen : {"mac.kv3", "alias.kv3"}) {
    SCOPED_TRACE(chosen);
    bool reported = true;
    // Both names exist, so the order of answers is: accept the dialog, Yes to replacing, Cancel in
    // the alert, and Cancel in the dialog that comes back. The last one ends the conversion with
    // ERR_CANCELLED.
    EXPECT_EQ(convert("mac.kv3", chosen, SWAPFILE_PIECE, &reported, [] {
                pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");  // alert 15, sub-message 5
                pmodal_script_answer(2005, 2);                       // then the dialog again: Cancel
              }),
              ERR_CANCELLED);
    EXPECT_FALSE(reported);
    // Nothing left in the script means that each scripted question was really asked; a refusal
    // without the alert would leave its answer behind.
    EXPECT_EQ(pmodal_script_pending(), 0u) << "the alert and the dialog were both shown";
    EXPECT_EQ(rmtest::read_file(path("mac.kv3")), before);
  }
}

// Room: the volume's free space must hold the source and a quarter more.
// An existing target does not count as room: the copy is made beside it
// and replaces it only at the end. The warning comes before anything is
// written, and its Cancel asks again.
TEST_F(SwapFileTest, TheRoomCheckCountsOnlyFreeSpace) {
  write_foreign("mac.kv3", piece(false, nullptr));
  const int64_t size = static_cast<int64_t>(stdfs::file_size(path("mac.kv3")));
  // Whole-number division: a source of 4098 bytes would need 4098 + 1024 = 5122. The cases place
  // the free space exactly on this limit and one byte below it.
  const int64_t enough = size + size / 4;
  struct Case {
    const char* name;
    int64_t free;
    int64_t old_target;  // bytes of an existing target; -1 for none
    bool warned;
  } cases[] = {
      {"nothing free", 0, -1, true},
      {"nothing free, a larger old target", 0, 2 * enough, true},
      {"a byte short, an old target of the source's size", enough - 1, size, true},
      {"room for the source and a quarter", enough, -1, false},
      {"room, and an old target", enough, size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PfileVolumeFigures figures{};
    // With the other two factors at 1 the first figure is the free space in bytes, so the limit
    // can be tested to the byte.
    figures.free_space = {static_cast<uint32_t>(c.free), 1, 1};
    figures.max_name_length = 255;
    pfile_set_volume_figures(&figures);
    stdfs::remove(path("pc.kv3"));
    // The -1 that stands for no old target is raised to 0 first; cast to size_t as it is, it would
    // ask for an enormous buffer.
    const Bytes old(static_cast<size_t>(std::max<int64_t>(c.old_target, 0)), 'o');
    if (c.old_target >= 0) rmtest::write_file(path("pc.kv3"), old);
    // Taken after the old target is written, so the comparison below covers both its presence and
    // any additional file.
    const std::vector<std::string> before = files();
    bool reported = true;
    if (c.warned) {
      // Warned, Cancel, then the dialog is cancelled: nothing is written.
      EXPECT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported, [] {
                  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
                  pmodal_script_answer(2005, 2);
                }),
                ERR_CANCELLED);
      EXPECT_FALSE(reported);
      EXPECT_EQ(pmodal_script_pending(), 0u) << "the warning and the dialog were both shown";
      EXPECT_EQ(files(), before);
      if (c.old_target >= 0) {
        EXPECT_EQ(rmtest::read_file(path("pc.kv3")), old);
      }
    } else {
      // The counter keeps running over the cases, so only its growth counts: one for the dialog,
      // and one more if a file has to be replaced. A warning would raise it further and fail the
      // check.
      const size_t asked = pmodal_question_count();
      const size_t replace = c.old_target >= 0 ? 1 : 0;  // the dialog's replace question
      EXPECT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported), 0);
      EXPECT_EQ(pmodal_question_count(), asked + 1 + replace) << "only the dialog";
      // Without an old target the buffer is empty, and this then says that the new file has
      // content.
      EXPECT_NE(rmtest::read_file(path("pc.kv3")), old);
    }
    // A successful conversion leaves world 1 open. It has to be closed before the next case
    // removes the file and converts into the same world.
    if (ndworld_is_open(1)) ndworld_close_file(1);
    pmodal_script_clear();
  }
}

// The room warning names the target's drive as a person knows it: by the
// host folder the drive stands for.
TEST_F(SwapFileTest, TheRoomWarningNamesTheDriveByItsHostFolder) {
  write_foreign("mac.kv3", piece(false, nullptr));
  // parent_path drops a trailing separator, so the expected text can add exactly one slash.
  const std::string folder = path("").parent_path().string();
  struct Case {
    const char* name;
    char letter;  // a mapped drive, or 0 for the target's own host path
    std::string shown;
  } cases[] = {
      {"the root drive", 0, "/"},
      {"a mapped drive", 'D', folder + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PfileVolumeFigures figures{};
    // No free space at all, so the warning is certain to come whatever the size of the source.
    figures.free_space = {0, 1, 1};
    figures.max_name_length = 255;
    pfile_set_volume_figures(&figures);
    stdfs::remove(path("pc.kv3"));
    if (c.letter) ppath_set_drive(c.letter, folder.c_str());
    // Drive D stands for the test folder, so both forms of the target name the same host file, and
    // the remove above and the exists check below fit both cases.
    const std::string target = c.letter ? std::string(1, c.letter) + ":\\pc.kv3" : windows("pc.kv3");
    // The steps of convert are repeated by hand, because convert passes the target through
    // windows() and could not give it the D: form. The replace question needs no answer, as the
    // target has just been removed.
    if (record_.spec) fspglue_free_spec(record_.spec);
    record_ = PieceRecord{};
    fspglue_new_spec_from_path(windows("mac.kv3").c_str(), &record_.spec);
    record_.file_number = 1;
    pmodal_script_value(2005, 1152, target.c_str());
    pmodal_script_answer(2005, 1);
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    bool reported = true;
    EXPECT_EQ(swap_convert_file(&record_, SWAPFILE_PIECE, &reported), 0);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_EQ(alerttest::last_alert_text(), "There is probably not enough space to save \"pc.kv3\" on drive " + c.shown +
                                                ". Click Cancel to choose another disk or click Continue to try anyway.");
    EXPECT_TRUE(stdfs::exists(path("pc.kv3"))) << "Continue goes on with the copy";
    if (ndworld_is_open(1)) ndworld_close_file(1);
    // Drive mappings are global; the reset keeps D from reaching later cases and tests.
    ppath_reset_drives();
    pmodal_script_clear();
  }
}

TEST_F(SwapFileTest, WindowSizeCodesOfTheOtherPlatform) {
  struct Case {
    int16_t code;
    bool caption;
    // Where the code becomes 2, a caption takes 18 off the height: code 14 gives 624 without one
    // and 606 with one. Codes that become 3 do not lose it: code 12 with a caption has the same
    // 342 as code 10 without. Code 5 keeps its number but still gets a rectangle.
    int16_t right, bottom, code_after;
  } cases[] = {
      {14, false, 832, 624, 2}, {14, true, 832, 606, 2}, {7, false, 512, 384, 2}, {8, true, 640, 382, 2},
      {9, false, 640, 400, 2},  {13, false, 640, 870, 2}, {15, true, 1152, 852, 2}, {10, false, 512, 342, 3},
      {12, true, 512, 342, 3},  {5, false, 512, 342, 5},
  };
  // An ordinary new piece is enough, since swap_fix_window_size is called directly on its root and
  // no file is converted.
  ASSERT_EQ(create(1, "p.kvp"), 0);
  const NodeId root = ndworld_node(1, NODE_ROOT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Removes the rectangle of the previous case, so the check below can only pass on one made by
    // this call.
    ndgroup_delete_prop(root, 21);
    node_set_attr(root, NODE_ATTR_SCREEN_SIZE, c.code);
    node_set_attr(root, NODE_ATTR_TITLE_BAR, c.caption ? 1 : 0);
    swap_fix_window_size(root);
    EXPECT_EQ(node_get_attr(root, NODE_ATTR_SCREEN_SIZE), c.code_after);
    const Bytes rect = prop(root, 21);
    ASSERT_EQ(rect.size(), 8u);
    // The low byte comes first: 0x40 | 3 << 8 is 832. The shift binds tighter than the or.
    EXPECT_EQ(rect[4] | rect[5] << 8, c.right);
    EXPECT_EQ(rect[6] | rect[7] << 8, c.bottom);
  }
}

}  // namespace

namespace {

// Counts, positions and sizes of the movie data are the record's: any that
// passes it stops the conversion with 5000 and nothing is written.
TEST_F(SwapFileTest, MovieDataIsBoundedByItsRecord) {
  // Both helpers take the bytes by value and return the changed copy, so every case starts from
  // the undamaged record. They write the high byte first, as the source file has it: 150 in 32
  // bits becomes 0, 0, 0, 150.
  auto set16 = [](Bytes b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
    return b;
  };
  auto set32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (3 - i)));
    return b;
  };
  const Bytes good = movie_data().be;
  struct Case {
    const char* name;
    // Each entry damages one thing only. The place 0xFFFFFFF0 is there for wrap-around: adding a
    // length of 16 in 32 bits gives 0, which a plain comparison of the sum with the record's size
    // would accept.
    Bytes data;
  } cases[] = {
      {"first table's count", set16(good, 0, 4)},
      {"second table's count", set16(good, 2, 0xFFFF)},
      {"first table's place", set32(good, 8, 150)},
      {"second table's place", set32(good, 12, 0xFFFFFFF0u)},
      {"further record's place", set32(good, 16, 130)},
      {"size written back larger than the record", set16(good, 4, 100)},
      {"header cut", Bytes(good.begin(), good.begin() + 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f = piece(false, nullptr);
    f.records[kMovie].be = c.data;
    stdfs::remove(path("mac.kv3"));
    write_foreign("mac.kv3", f);
    // Starts as false, the reverse of the tests above, because this error is expected to be
    // reported and the flag must be seen to change.
    bool reported = false;
    EXPECT_EQ(convert("mac.kv3", "pc.kv3", SWAPFILE_PIECE, &reported), ERR_FILE_DAMAGED);
    EXPECT_TRUE(reported);
    // The damage is found after the copy was begun, so the failure must also close the world and
    // take away what was written so far.
    EXPECT_FALSE(ndworld_is_open(1));
    EXPECT_EQ(files(), (std::vector<std::string>{"mac.kv3"}));
  }
}

// A location list of the other platform: its words and sizes turn around,
// the other platform's entry stays big-endian; sizes passing the list are
// refused.
TEST(SwapSpecList, ConvertsTheListWordsAndRefusesSizesPastIt) {
  Twin list;
  list.u32(1);  // version
  list.u32(3);  // entries
  list.u32(4);  // a path
  for (char c : std::string("a:b", 4)) list.byte(static_cast<uint8_t>(c));
  // The entry's size covers its inner sizes and texts: 4 + 4 + 4 + 1 = 13.
  list.u32(13);  // an alias: primary size 4, "C:\x", secondary size 1, ""
  list.u32(4);
  for (char c : std::string("C:\\x", 4)) list.byte(static_cast<uint8_t>(c));
  list.u32(1);
  list.byte(0);
  Twin foreign;  // the other platform's entry: stored big-endian on both
  // Both halves get the same bytes, so the comparison fails if the conversion turns around
  // anything inside this entry.
  foreign.be = foreign.le = Bytes{0, 0, 0, 7, 0, 1, 'H', 'D', ':', 0};
  list.u32(static_cast<uint32_t>(foreign.size()));
  list.append(foreign);
  // The conversion works in place, so it gets a copy, and list.be stays whole for the damaged
  // cases.
  Bytes b = list.be;
  ASSERT_EQ(swap_spec_list(b.data(), static_cast<uint32_t>(b.size())), 0);
  EXPECT_EQ(b, list.le);

  struct Case {
    const char* name;
    // The offset of the lowest byte of a big-endian word: the version takes bytes 0 to 3, the
    // entry count 4 to 7, the first entry's size 8 to 11 and its text 12 to 15. The alias then has
    // its size at 16 to 19 and its primary size at 20 to 23.
    size_t at;
    uint8_t value;
  } cases[] = {{"entry count", 7, 9}, {"entry size", 11, 200}, {"alias primary", 23, 60}, {"version", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes d = list.be;
    d[c.at] = c.value;
    EXPECT_EQ(swap_spec_list(d.data(), static_cast<uint32_t>(d.size())), ERR_FILE_DAMAGED);
  }
}

}  // namespace
