// Library links and the library file table: entries reused and merged,
// links resolved only while their library is open, a piece's link kept
// through save, close and open, libraries shared between pieces, the
// limit of linked libraries, untitled libraries, and damaged tables.
#include "model/clib.h"

#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "libtest_util.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"

namespace {

// Libraries are written through world 9 and closed again before a test opens them as libraries;
// pieces live in worlds 1 and 4.
class ClibTest : public libtest::LibraryWorldTest {
 protected:
  // A library file holding one Display icon with the link name "Pic".
  void make_library(const std::string& name) {
    ASSERT_EQ(create(9, name, VERSION_KIND_LIBRARY), 0);
    NodeId pic = make(9, NODE_DISPLAY, "Picture", NODE_LIBRARY_ROOT);
    // The link name differs from the title Picture on purpose: links are found by the first, while
    // formatted names show the second.
    ASSERT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
    ASSERT_EQ(save_and_close(9), 0);
  }
  // Pieces a.kvp (world 1) and b.kvp (world 4), each with one icon linked
  // to "Pic" of the open library lib.kvl.
  void two_linked_pieces(NodeId* a, NodeId* b, int32_t* library) {
    make_library("lib.kvl");
    ASSERT_EQ(create(1, "a.kvp"), 0);
    ASSERT_EQ(create(4, "b.kvp"), 0);
    *a = make(1, NODE_DISPLAY, "A");
    *b = make(4, NODE_DISPLAY, "B");
    *library = open_library("lib.kvl");
    // A fatal failure only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_NE(*library, 0);
    link_to_pic(*a, *library);
    link_to_pic(*b, *library);
  }
  // Returns a copy of the record a world's slot names, or an empty vector when the slot is unset
  // or the record does not load. Copying lets the caller keep the bytes after the world is closed.
  static std::vector<uint8_t> slot_record(int32_t world, int32_t slot) {
    std::vector<uint8_t> bytes;
    const uint16_t number = ndworld_get_slot(world, slot);
    if (!number) return bytes;
    const RecordKey key = ndworld_key(world, number);
    MemHandle block = record_load(key);
    if (!block) return bytes;
    const auto* data = static_cast<const uint8_t*>(pmem_lock(block));
    // Copied while the block is locked, as the pointer is good only until the unlock.
    bytes.assign(data, data + record_get_size(key));
    pmem_unlock(block);
    record_release(key, 0);
    return bytes;
  }
  // Replaces the bytes of a record the slot already names. It does not assign a record number, so
  // an unset slot is a failure.
  static void put_slot_record(int32_t world, int32_t slot, const std::vector<uint8_t>& bytes) {
    const uint16_t number = ndworld_get_slot(world, slot);
    ASSERT_NE(number, 0);
    std::string data(bytes.begin(), bytes.end());
    ASSERT_EQ(rmtest::put(ndworld_key(world, number), data), 0);
    record_release(ndworld_key(world, number), 0);
  }
};

TEST_F(ClibTest, FreedEntriesAreReusedMostRecentlyFreedFirst) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  ASSERT_EQ(clib_new_link_table(1), 1);
  std::vector<int32_t> links;
  // Four calls with equal arguments give four entries: clib_add_link does not look for an equal
  // one, unlike clib_find_or_add_link.
  for (int i = 0; i < 4; ++i) links.push_back(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0));
  EXPECT_EQ(links, (std::vector<int32_t>{1, 2, 3, 4}));
  clib_free_link(1, 2);
  clib_free_link(1, 3);
  EXPECT_EQ(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0), 3);
  EXPECT_EQ(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0), 2);
  // Both freed entries are in use again, so the table grows to a fifth.
  EXPECT_EQ(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0), 5);
  // Dropping unused entries frees them in ascending order: the highest heads the list.
  clib_add_uses(1, 1, -1, 0);
  // Entries 1 and 4 are now without uses. Dropping them leaves 2, 3 and 5, hence the count of 3.
  clib_add_uses(1, 4, -1, 0);
  clib_drop_unused_links(1);
  EXPECT_EQ(clib_count_links(1, 3, 0), 3);
  EXPECT_EQ(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0), 4);
  EXPECT_EQ(clib_add_link(1, 1, 0, 0, NODE_DISPLAY, 0, 0), 1);
}

// Follows three entries through matching, merging, freeing and retargeting. Adding matches on
// library, icon and type and ignores the name; merging matches on the name, whatever its letter
// case.
TEST_F(ClibTest, EqualEntriesMergeAndNamesKeepTheirPlaces) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  ASSERT_EQ(clib_new_link_table(1), 1);
  NodeId a = make(1, NODE_DISPLAY, "A");
  NodeId b = make(1, NODE_DISPLAY, "B");
  NodeId c = make(1, NODE_DISPLAY, "C");
  LibraryLink first{}, second{};
  first.icon = 7;
  first.type = second.type = NODE_DISPLAY;
  second.icon = 8;
  const int32_t other = clib_find_or_add_link(1, &second, "Other", 3);
  const int32_t one = clib_find_or_add_link(1, &first, "Pic", 3);
  const int32_t two = clib_find_or_add_link(1, &second, "PIC", 3);
  EXPECT_EQ(two, other);  // same library icon and type: one more use
  second.icon = 9;
  // Icon 9 is new, so this makes a separate entry although its name equals that of entry one apart
  // from case.
  const int32_t three = clib_find_or_add_link(1, &second, "PIC", 3);
  ndlib_set_link(a, one);
  ndlib_set_link(b, three);
  ndlib_set_link(c, three);
  // Entry three now has two uses, one from being added and one from here.
  clib_add_uses(1, three, 1, 0);
  // Folds entry three into entry one: the icons that pointed at three are moved over, and the uses
  // add up to 1 + 2 = 3. Entry three is then free, so reading it answers 0.
  clib_merge_links(1, one, "pic", nullptr);
  EXPECT_EQ(ndlib_get_link(a), one);
  EXPECT_EQ(ndlib_get_link(b), one);
  EXPECT_EQ(ndlib_get_link(c), one);
  LibraryLink merged{};
  ASSERT_EQ(clib_get_link_entry(1, one, &merged), 1);
  EXPECT_EQ(merged.uses, 3);
  EXPECT_EQ(clib_get_link_entry(1, three, &merged), 0);
  // Freeing the first name moves the later ones down; they still read back.
  clib_free_link(1, other);
  char name[32];
  ASSERT_EQ(clib_get_link_name(1, one, name, sizeof name), 1);
  EXPECT_STREQ(name, "Pic");
  EXPECT_EQ(clib_find_link(1, 3, NODE_DISPLAY, "PIC"), one);
  // Retargeting moves the entry to another library and renames it.
  ASSERT_EQ(clib_rename_link(1, 3, 7, 4, 12, "Logo"), 1);
  EXPECT_EQ(clib_find_link_to(1, 4, 12), one);
  EXPECT_EQ(clib_find_link(1, 4, NODE_DISPLAY, "logo"), one);
  EXPECT_EQ(clib_rename_link(1, 3, 7, 4, 12, nullptr), 0);
}

// Walks one link through its whole life: made with the library open, written, read back while the
// library is closed, resolved again, and finally left without its library.
TEST_F(ClibTest, APieceKeepsItsLinkThroughSaveCloseAndOpen) {
  make_library("lib.kvl");
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const int32_t library = open_library("lib.kvl");
  ASSERT_NE(library, 0);
  const int32_t lw = cllibs_get_library_world(library);
  ASSERT_NE(lw, 0);
  const int32_t link = link_to_pic(shown, library);
  ASSERT_NE(link, 0);
  const NodeId pic = cllibs_find_icon_by_link_name(library, NODE_DISPLAY, "Pic");
  EXPECT_EQ(clib_get_library_icon(shown), pic);
  // The property decides whose data counts: 2001 is taken from the library icon, 1001 from the
  // piece's own icon.
  EXPECT_EQ(clib_resolve_for_property(shown, 2001), pic);
  EXPECT_EQ(clib_resolve_for_property(shown, 1001), shown);
  EXPECT_EQ(cllibs_get_library(library)->uses, 1);
  char text[64];
  clib_format_icon_name(shown, text, sizeof text);
  // An icon of the piece is shown in braces; a library icon is shown with its file name in front.
  EXPECT_STREQ(text, "{Shown}");
  clib_format_icon_name(pic, text, sizeof text);
  EXPECT_STREQ(text, "lib.kvl|Picture");

  // The piece is closed before the library, so nothing uses the library when it closes and its
  // entry goes too.
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(clib_close_library(library, 0), 1);
  EXPECT_EQ(cllibs_count_libraries(3), 0);

  ASSERT_EQ(open(1, "piece.kvp"), 0);
  // Opening the piece registers the library from the copy the piece carries, but does not open the
  // library file. The world id 1 is reused, so shown still names the same icon.
  ASSERT_EQ(cllibs_count_libraries(3), 1);
  EXPECT_EQ(clib_get_library_icon(shown), 0u);  // the library is not open yet
  clib_reopen_libraries(1);
  // Looked up through the link again, as the number held before the close belonged to an entry
  // that is gone.
  const int32_t reopened = clib_get_link_library(1, ndlib_get_link(shown));
  ASSERT_NE(cllibs_get_library_world(reopened), 0);
  const NodeId found = clib_get_library_icon(shown);
  ASSERT_NE(found, 0u);
  char own[32];
  ndlib_get_link_name(found, own, sizeof own);
  EXPECT_STREQ(own, "Pic");
  EXPECT_EQ(clib_get_graphics_record(shown), node_get_graphics_record(found));
  EXPECT_EQ(cllibs_get_library(reopened)->uses, 1);

  // A closed library resolves to none; its graphics record reads 0.
  ASSERT_EQ(clib_close_library(reopened, 4), 1);
  EXPECT_EQ(clib_get_library_icon(shown), 0u);
  // Two lookups with different fallbacks: clib_get_library_icon answers 0 without a library,
  // clib_resolve_icon answers the icon it was given.
  EXPECT_EQ(clib_resolve_icon(shown), shown);
  EXPECT_EQ(clib_get_graphics_record(shown), 0);
}

// The file is moved after both worlds are closed, so the stored location no longer leads to it.
TEST_F(ClibTest, AMovedLibraryIsFoundThroughTheSearchPathOnly) {
  make_library("lib.kvl");
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const int32_t library = open_library("lib.kvl");
  link_to_pic(shown, library);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(clib_close_library(library, 0), 1);
  rmtest::stdfs::create_directories(path("media"));
  rmtest::stdfs::rename(path("lib.kvl"), path("media") / "lib.kvl");

  ASSERT_EQ(open(1, "piece.kvp"), 0);
  clib_reopen_libraries(1);  // missing: reported as not open, never looked for elsewhere
  // The library keeps its entry and its number although its file was not found; only its world
  // stays 0. The same number is used again once the file turns up.
  const int32_t n = clib_get_link_library(1, ndlib_get_link(shown));
  ASSERT_NE(n, 0);
  EXPECT_EQ(cllibs_get_library_world(n), 0);
  EXPECT_EQ(clib_get_library_icon(shown), 0u);

  // The first directory does not hold the file, so the search must go on to the second part after
  // the semicolon.
  ASSERT_NE(ini_put_string("Directory", "SearchPath",
                           ("C:\\nowhere;" + ppath_from_host(path("media").string())).c_str()),
            0);
  clib_reopen_libraries(1);
  EXPECT_NE(cllibs_get_library_world(n), 0);
  EXPECT_NE(clib_get_library_icon(shown), 0u);
  ini_put_string("Directory", "SearchPath", nullptr);
}

TEST_F(ClibTest, TwoPiecesShareOneLibraryEntryWithSummedUses) {
  NodeId a = 0, b = 0;
  int32_t library = 0;
  ASSERT_NO_FATAL_FAILURE(two_linked_pieces(&a, &b, &library));
  EXPECT_EQ(cllibs_get_library(library)->uses, 2);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(save_and_close(4), 0);
  ASSERT_EQ(clib_close_library(library, 0), 1);

  // Each piece brings its own copy of the library entry. Loading the second must recognise the
  // library already registered and add its one use to it, giving one entry with 2 uses.
  ASSERT_EQ(open(1, "a.kvp"), 0);
  clib_reopen_libraries(1);
  ASSERT_EQ(open(4, "b.kvp"), 0);
  clib_reopen_libraries(4);
  ASSERT_EQ(cllibs_count_libraries(3), 1);
  const int32_t shared = clib_get_link_library(1, ndlib_get_link(a));
  EXPECT_EQ(clib_get_link_library(4, ndlib_get_link(b)), shared);
  EXPECT_EQ(cllibs_get_library(shared)->uses, 2);
  EXPECT_NE(clib_get_library_icon(a), 0u);
  EXPECT_EQ(clib_get_library_icon(a), clib_get_library_icon(b));
  // Closing one piece gives back its use.
  ndworld_close_file(4);
  EXPECT_EQ(cllibs_get_library(shared)->uses, 1);
}

// Follows the use count when a piece comes and goes without its links being resolved: 2 with both
// pieces, 1 after the second closes, 2 when it is opened again, and 1 once it closes. The first
// piece must still reach its icon at the end.
TEST_F(ClibTest, AClosingPieceWhoseLinksWereNeverResolvedTakesNoUses) {
  NodeId a = 0, b = 0;
  int32_t library = 0;
  ASSERT_NO_FATAL_FAILURE(two_linked_pieces(&a, &b, &library));
  ASSERT_EQ(save_and_close(4), 0);
  EXPECT_EQ(cllibs_get_library(library)->uses, 1);
  ASSERT_EQ(open(4, "b.kvp"), 0);  // registered, not yet resolved
  EXPECT_EQ(clib_get_link_library(4, ndlib_get_link(b)), library);
  EXPECT_EQ(cllibs_get_library(library)->uses, 2);
  ndworld_close_file(4);
  EXPECT_EQ(cllibs_get_library(library)->uses, 1);
  EXPECT_NE(clib_get_library_icon(a), 0u);
}

// The library itself stays open here; only the copy written into the piece has to forget it.
TEST_F(ClibTest, SavingDropsALibraryWhoseOnlyLinkWasRemoved) {
  make_library("lib.kvl");
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const int32_t library = open_library("lib.kvl");
  const int32_t link = link_to_pic(shown, library);
  ASSERT_EQ(ndworld_save(1, 0), 0);
  auto in_use = [](const std::vector<uint8_t>& copy) {
    int32_t count = 0;
    // The first record of the copy is its header, so counting starts at the second. The bound
    // leaves out a partial record at the end.
    for (size_t at = CLLIBS_RECORD_SIZE; at + CLLIBS_RECORD_SIZE <= copy.size(); at += CLLIBS_RECORD_SIZE) {
      if (copy[at] & CLLIBS_IN_USE) ++count;
    }
    return count;
  };
  EXPECT_EQ(in_use(slot_record(1, CLLIBS_SLOT_TABLE)), 1);
  // Two steps are needed, since clearing the icon's link does not lower the entry's uses. The
  // second call does, and the library's own count falls from 1 to 0 with it.
  ndlib_set_link(shown, 0);
  clib_add_uses(1, link, -1, 1);
  EXPECT_EQ(cllibs_get_library(library)->uses, 0);
  ASSERT_EQ(ndworld_save(1, 0), 0);
  EXPECT_EQ(in_use(slot_record(1, CLLIBS_SLOT_TABLE)), 0);
}

// A new library has a real file on disk from the start, even though it shows only a placeholder
// name made from its number.
TEST_F(ClibTest, AnUntitledLibraryClosedUnsavedLeavesNoFile) {
  const int32_t n = clib_new_library();
  ASSERT_NE(n, 0);
  char name[32];
  cllibs_get_library_name(n, name, sizeof name);
  EXPECT_EQ(std::string(name), "[Untitled-" + std::to_string(n) + "]");
  LibraryRecord* lib = cllibs_get_library(n);
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(lib->world, 0);
  SpecRoot* spec = nullptr;
  int32_t changed = 0;
  // Taken while the library is still registered, because closing it removes the record that holds
  // its locations. The test owns the spec and frees it.
  ASSERT_EQ(fspglue_new_spec_from_list(lib->locations, &spec, &changed), 0);
  EXPECT_EQ(fs_file_exists(spec), 1);
  ASSERT_EQ(clib_close_library(n, 0), 1);
  EXPECT_EQ(fs_file_exists(spec), 0);
  fspglue_free_spec(spec);
  EXPECT_EQ(cllibs_get_library(n), nullptr);
}

// The limit of 17 counts libraries with users, not registered ones: all 18 exist from the start,
// but just 16 have a use when the checking begins. An answer of 0 means that linking is allowed, 1
// that it is refused.
TEST_F(ClibTest, TheEighteenthLibraryWithUsersIsRefused) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < 18; ++i) {
    numbers.push_back(cllibs_new_entry(0, 0, nullptr));
    // Gives an entry without a location a name the alert can show.
    cllibs_get_library(numbers.back())->flags |= CLLIBS_UNTITLED;
  }
  for (int i = 0; i < 16; ++i) cllibs_add_use(numbers[static_cast<size_t>(i)], 1);
  EXPECT_EQ(clib_check_link_limit(numbers[16], 0, 1), 0);
  // Brings the number of libraries with users to 17, which is the limit itself.
  cllibs_add_use(numbers[16], 1);
  EXPECT_EQ(clib_check_link_limit(numbers[17], 1, 1), 0);  // counted: this one is among them
  const size_t asked = pmodal_question_count();
  // The answer has to be queued before the check, since the alert appears during that call.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(clib_check_link_limit(numbers[17], 0, 1), 1);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Cannot link library \"[Untitled-18]\" because that would exceed limit of 17 linked libraries.");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  // No library has this number, so the refusal is worded without a name.
  EXPECT_EQ(clib_check_link_limit(999, 0, 1), 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Cannot link library because that would exceed limit of 17 linked libraries.");
  // With the last argument 0 the refusal is silent, so the number of questions below stays at two.
  EXPECT_EQ(clib_check_link_limit(numbers[17], 0, 0), 1);
  EXPECT_EQ(pmodal_question_count(), asked + 2);
}

// Damaged link tables: each gives 5000 and no table; the world carries on.
TEST_F(ClibTest, DamagedLinkTablesAreRefusedWhole) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  NodeId shown = make(1, NODE_DISPLAY, "Shown");
  ASSERT_EQ(clib_new_link_table(1), 1);
  LibraryLink entry{};
  entry.type = NODE_DISPLAY;
  entry.icon = 7;
  ndlib_set_link(shown, clib_find_or_add_link(1, &entry, "Pic", 0));
  entry.icon = 8;
  const int32_t spare = clib_find_or_add_link(1, &entry, "Spare", 0);
  // Freed on purpose: the saved table then has one entry in use and one on the free list, so that
  // the damage cases can reach both.
  clib_free_link(1, spare);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  // Freed entries count as well. The table is a header of 16 bytes and two entries of 16, which is
  // the 48 checked below; entry 1 starts at 16 and entry 2 at 32.
  ASSERT_EQ(clib_count_entries(1), 2);
  const std::vector<uint8_t> good = slot_record(1, CLIB_SLOT_LINKS);
  ASSERT_EQ(good.size(), 48u);
  ndworld_close_file(1);

  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t cut;  // keep this many bytes (0: all)
  };
  // Each row overwrites a few bytes at an offset, or cuts the record short. A count of 3 would
  // need 64 bytes where there are 48. Writing 2 into the free entry at 32 + 2 makes entry 2 its
  // own successor, which would loop for ever if it were followed unchecked. Cutting to 40 bytes
  // leaves half of entry 2.
  const std::vector<Case> cases = {
      {"no header flag", 1, {0x00}, 0},
      {"header bytes 2-5 not zero", 3, {1}, 0},
      {"count beyond the record", 6, {3}, 0},
      {"count at the 16-bit limit", 6, {0xFF, 0xFF, 0, 0}, 0},
      {"free head beyond the count", 10, {5}, 0},
      {"free list naming an entry in use", 10, {1}, 0},
      {"free list in a cycle", 32 + 2, {2, 0}, 0},
      {"name offset beyond the pool", 16 + 12, {0xF0, 0xFF, 0, 0}, 0},
      {"name offset inside the header", 16 + 12, {4, 0, 0, 0}, 0},
      {"torn entry", 0, {}, 40},
      {"shorter than a header", 0, {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening reads a good table; the damaged one is put in its place and loaded by hand, so the
    // result and the error can be seen directly.
    ASSERT_EQ(open(1, "piece.kvp"), 0);
    std::vector<uint8_t> bad = good;
    for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.at + i] = c.bytes[i];
    if (c.cut) bad.resize(c.cut);
    put_slot_record(1, CLIB_SLOT_LINKS, bad);
    // Cleared so that the error read afterwards can come only from this load.
    record_set_last_error(0);
    EXPECT_EQ(clib_load_world_links(1), 0);
    EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
    EXPECT_FALSE(clib_has_link_table(1));
    EXPECT_EQ(clib_get_library_icon(shown), 0u);
    // The world carries on: a new table, a link, saved and read back.
    ASSERT_EQ(clib_new_link_table(1), 1);
    entry.icon = 7;
    ndlib_set_link(shown, clib_find_or_add_link(1, &entry, "Pic", 0));
    // Saving writes the new table over the damaged one, so the next row again finds a file that
    // opens normally.
    ASSERT_EQ(save_and_close(1), 0);
    ASSERT_EQ(open(1, "piece.kvp"), 0);
    ASSERT_TRUE(clib_has_link_table(1));
    EXPECT_EQ(clib_count_links(1, 3, 0), 1);
    char name[16];
    EXPECT_EQ(clib_get_link_name(1, ndlib_get_link(shown), name, sizeof name), 1);
    EXPECT_STREQ(name, "Pic");
    ndworld_close_file(1);
  }
}

TEST_F(ClibTest, IconsWithLinksTheTableCannotHoldLoseThem) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  ASSERT_EQ(clib_new_link_table(1), 1);
  NodeId fits = make(1, NODE_DISPLAY, "Fits");
  NodeId beyond = make(1, NODE_DISPLAY, "Beyond");
  NodeId other_type = make(1, NODE_CALC, "Calc");
  LibraryLink entry{};
  entry.type = NODE_DISPLAY;
  entry.icon = 7;
  const int32_t link = clib_find_or_add_link(1, &entry, "Pic", 0);
  ndlib_set_link(fits, link);
  // The table has one entry, so this number lies far beyond it.
  ndlib_set_link(beyond, 0x7FFF);
  // The entry exists but is for a Display icon, and this is a calculation icon, so the link does
  // not fit either.
  ndlib_set_link(other_type, link);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_EQ(ndlib_get_link(fits), link);
  EXPECT_EQ(ndlib_get_link(beyond), 0);
  EXPECT_EQ(ndlib_get_link(other_type), 0);
  LibraryLink loaded{};
  ASSERT_EQ(clib_get_link_entry(1, link, &loaded), 1);
  // Three icons carried a link into the save; only the one that kept it counts as a use.
  EXPECT_EQ(loaded.uses, 1);
}

// A damaged library copy registers nothing; stored run-time fields are never
// taken from the file.
TEST_F(ClibTest, LibraryCopiesAreCheckedAndTheirRunTimeFieldsCleared) {
  make_library("lib.kvl");
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  NodeId shown = make(1, NODE_DISPLAY, "Shown");
  const int32_t library = open_library("lib.kvl");
  link_to_pic(shown, library);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(clib_close_library(library, 0), 1);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  const std::vector<uint8_t> good = slot_record(1, CLLIBS_SLOT_TABLE);
  // One header and one entry, each a full record in size.
  ASSERT_EQ(good.size(), 2u * CLLIBS_RECORD_SIZE);
  ndworld_close_file(1);
  // Empties the table in memory, so that what follows depends on the bytes of the copy alone.
  cllibs_free();
  // A stored entry's run-time fields read as zero and are written as zero.
  std::vector<uint8_t> stored(good.begin() + CLLIBS_RECORD_SIZE, good.end());
  // Bytes 18 to 27 hold the world, window and locations of a running session. They are filled with
  // values from 0x52 upwards, so a zero after reading cannot have come from the copy.
  for (size_t i = 18; i < 28; ++i) stored[i] = static_cast<uint8_t>(0x40 + i);
  LibraryRecord read{};
  cllibs_read_record(stored.data(), &read);
  EXPECT_EQ(read.world, 0);
  EXPECT_EQ(read.window, 0u);
  EXPECT_EQ(read.locations, nullptr);
  EXPECT_EQ(read.flags & CLLIBS_IN_USE, CLLIBS_IN_USE);
  read.world = 3;
  read.window = 77;
  // Filled with 0xEE so that the zeros checked below must have been written.
  std::vector<uint8_t> written(CLLIBS_RECORD_SIZE, 0xEE);
  cllibs_write_record(read, written.data());
  for (size_t i = 18; i < written.size(); ++i) EXPECT_EQ(written[i], 0) << i;

  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t cut;
    bool registers;
  };
  // The entry starts at 512, after the header record. A cut to 700 bytes leaves 188 of its 512.
  // The first row is the only harmless one: its bytes are ignored and the library still registers.
  const std::vector<Case> cases = {
      {"run-time fields set", 512 + 18, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9}, 0, true},
      {"no header flag", 1, {0}, 0, false},
      {"count beyond the record", 6, {2}, 0, false},
      {"free list naming an entry in use", 10, {1}, 0, false},
      {"torn entry", 0, {}, 700, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(open(1, "piece.kvp"), 0);
    std::vector<uint8_t> bad = good;
    for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.at + i] = c.bytes[i];
    if (c.cut) bad.resize(c.cut);
    put_slot_record(1, CLLIBS_SLOT_TABLE, bad);
    // Opening the piece has just registered the library from the good copy; that has to go before
    // the altered copy is loaded.
    cllibs_free();
    EXPECT_EQ(clib_load_world_links(1), c.registers ? 1 : 0);
    EXPECT_EQ(cllibs_count_libraries(3), c.registers ? 1 : 0);
    // Registered but not open: world and window are 0 in spite of the stored bytes, until
    // reopening the libraries finds the file.
    if (c.registers) {
      const int32_t n = clib_get_link_library(1, ndlib_get_link(shown));
      ASSERT_NE(cllibs_get_library(n), nullptr);
      EXPECT_EQ(cllibs_get_library(n)->world, 0);
      EXPECT_EQ(cllibs_get_library(n)->window, 0u);
      clib_reopen_libraries(1);
      EXPECT_NE(clib_get_library_icon(shown), 0u);
      clib_close_library(n, 0);
    } else {
      // Without a registered library the link leads nowhere, and reopening has nothing to open.
      // The piece itself stays usable.
      EXPECT_EQ(clib_get_link_library(1, ndlib_get_link(shown)), 0);
      clib_reopen_libraries(1);
      EXPECT_EQ(clib_get_library_icon(shown), 0u);
    }
    // Closed without a save, and the next row builds its bytes from the good copy again, so damage
    // does not add up.
    ndworld_close_file(1);
  }
}

}  // namespace

// Unlinking keeps everything but the library icon; retargeting to a library
// that is not open leaves the entry unlinked with its new name.
TEST_F(ClibTest, UnlinkedAndRetargetedEntriesKeepTheirUsesAndNames) {
  ASSERT_EQ(create(1, "piece.kvp"), 0);
  ASSERT_EQ(clib_new_link_table(1), 1);
  LibraryLink entry{};
  entry.icon = 7;
  entry.type = NODE_DISPLAY;
  const int32_t n = clib_find_or_add_link(1, &entry, "Pic", 3);
  ASSERT_NE(n, 0);
  // Raises the uses from 1 to 2, a number that a reset entry would not show.
  clib_add_uses(1, n, 1, 0);
  // Clears the icon and the linked flag. The entry can still be found by library, type and name,
  // which is what a later attempt to link it again needs.
  ASSERT_EQ(clib_unlink_entry(1, n), 1);
  LibraryLink after{};
  ASSERT_EQ(clib_get_link_entry(1, n, &after), 1);
  EXPECT_EQ(+after.icon, 0);
  EXPECT_EQ(after.flags & CLIB_LINKED, 0);
  EXPECT_EQ(+after.uses, 2);
  EXPECT_EQ(+after.library, 3);
  EXPECT_EQ(clib_find_link(1, 3, NODE_DISPLAY, "pic"), n);

  // Icon 0 says that the target in library 4 is not known, so the entry moves and takes the new
  // name but stays unlinked.
  ASSERT_EQ(clib_retarget_entry(1, n, 4, 0, "Logo"), 1);
  ASSERT_EQ(clib_get_link_entry(1, n, &after), 1);
  EXPECT_EQ(+after.library, 4);
  EXPECT_EQ(after.flags & CLIB_LINKED, 0);
  EXPECT_EQ(clib_find_link(1, 4, NODE_DISPLAY, "LOGO"), n);

  // A freed entry must be refused by both calls; changing it would disturb a place that the next
  // added link may take.
  clib_free_link(1, n);
  EXPECT_EQ(clib_unlink_entry(1, n), 0);
  EXPECT_EQ(clib_retarget_entry(1, n, 3, 0, nullptr), 0);
}
