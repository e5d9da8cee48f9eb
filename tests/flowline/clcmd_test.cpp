// Icon operations between maps and libraries: adding icons to a library
// (copied or moved and linked), refusals with their alerts, placing
// library icons in a map, taking them back, relinking with undo, updating
// linked icons with undo, and adds that fail part way.
#include "flowline/clcmd.h"
#include "flowline/mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../graphics/pigdraw_util.h"
#include "../graphics/pigtest_util.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/hypertxt.h"
#include "model/libtest_util.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "platform/pclip.h"
#include "platform/phostfile.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"

namespace {

using Records = std::map<uint16_t, std::string>;

// The records of a world that belong to icons (none that a header slot
// names), by number.
Records icon_records(int32_t world);
// The numbers alone, for messages that stay readable.
std::vector<uint16_t> numbers(const Records& records) {
  // The map keeps its keys sorted, so the numbers come out in ascending order, and two lists can
  // be compared by eye in a failure message.
  std::vector<uint16_t> out;
  for (const auto& [n, bytes] : records) out.push_back(n);
  return out;
}

// Works in two passes: the first marks the numbers that header slots name, the second collects
// what is left with its bytes. Comparing two results therefore checks that records neither
// appeared, vanished nor changed. Tables reached through a header slot are left out, so a link
// table named there does not disturb the comparison.
Records icon_records(int32_t world) {
  std::vector<bool> named(600);
  for (int32_t slot = 0; slot < NDWORLD_HEADER_SLOTS; ++slot) {
    // The bound check keeps a slot value of 600 or more from writing past the end of the vector. A
    // slot holding 0 marks entry 0, which does no harm since the scan below starts at 2.
    if (uint16_t n = ndworld_get_slot(world, slot); n < named.size()) named[n] = true;
  }
  Records out;
  // Only numbers 2 to 599 are looked at, and a record of size 0 counts as absent. A test that made
  // a world grow past 599 records would need a higher limit here and in the vector above, or
  // changes up there would go unnoticed.
  for (uint32_t n = 2; n < 600; ++n) {
    const RecordKey key = ndworld_key(world, static_cast<uint16_t>(n));
    if (record_get_size(key) > 0 && !named[n]) {
      out[static_cast<uint16_t>(n)] = rmtest::get(key);
    }
  }
  return out;
}

using ndtest::plist_of;

// Reads the icon's own property list, not following a link to a library icon. An absent code gives
// an empty string, which tests use to show that a value is not stored in the icon itself.
std::string prop_of(NodeId node, uint16_t tag) {
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
  // The length is asked first so the string has exactly the room the copy needs. The list pointer
  // is used at once, with no change to the node in between that could move the list.
  std::string value(mgroup_value_length(list, size, tag), '\0');
  mgroup_get_value(list, size, tag, value.data(), static_cast<uint32_t>(value.size()));
  return value;
}

// A fatal assertion leaves only this helper. The failure is recorded, but the calling test goes on
// with the property unset.
void set_prop(NodeId node, uint16_t tag, const std::string& value) {
  ASSERT_EQ(ndgroup_set_prop(node, tag, value.data(), static_cast<uint32_t>(value.size())), 0) << tag;
}

// World 1 holds the piece and its map, and library_ is a library opened beside it with a window.
// Tests build a LibraryDrag with to_library or to_map, pass it to a clcmd call, and then compare
// both worlds. Alerts have their answers scripted before the call that raises them.
class ClcmdTest : public libtest::LibraryWorldTest {
 protected:
  void SetUp() override {
    LibraryWorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    open_library(9, "lib.kvl", &library_, &lib_world_, &window_);
  }
  // Makes a library file (in world slot file_world), opens it as a library
  // and opens its window.
  void open_library(int32_t file_world, const char* name, int32_t* library, int32_t* world, WindowId* window) {
    // The file is first created, saved and closed, then opened again through clib, so the library
    // is one the library list knows. The world it lands in is asked from cllibs, since file_world
    // was only the slot used to make the file.
    ASSERT_EQ(create(file_world, name, VERSION_KIND_LIBRARY), 0);
    ASSERT_EQ(save_and_close(file_world), 0);
    rmtest::Spec spec(path(name));
    *library = clib_open_library_file(spec);
    ASSERT_NE(*library, 0);
    *world = cllibs_get_library_world(*library);
    ASSERT_NE(*world, 0);
    *window = clwnd_open_library_window(*library, 0);
    ASSERT_NE(*window, 0u);
  }
  // The faults are switched off first: a test that stopped at a fatal assertion may have left one
  // armed, and closing the libraries must not run into it. Unused answers are dropped so that they
  // cannot answer a later test's alert. Command and window state go before the libraries they
  // refer to, and the base comes last.
  void TearDown() override {
    pmem_fail_after(-1);
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    pmodal_script_clear();
    clcmd_reset();
    clwnd_reset();
    clib_close_all_libraries();
    LibraryWorldTest::TearDown();
  }
  // Creates the icon in the piece and links it as the last child of the root: with 3 children it
  // goes to position 4, with none to position 1. The checks are EXPECT because a function that
  // returns a value cannot use the fatal ASSERT macros.
  static NodeId make(int32_t type, const char* title) {
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    const NodeId root = ndworld_node(1, NODE_ROOT);
    EXPECT_EQ(node_link_at(n, root, 2, node_count_children(root) + 1), 1);
    return n;
  }
  // A Display icon of the piece with a stored bitmap in its graphics.
  static NodeId display(const char* title) {
    const NodeId icon = make(NODE_DISPLAY, title);
    pigtest::Writer w(1);
    // One pixel, in row 3 at column 7, differs from the rest, so the bitmap is not a single flat
    // colour.
    std::vector<std::string> rows(80, std::string(80, '1'));
    rows[3][7] = '0';
    pigtest::List picture(pigdrawtest::picture(rows, 8, {0xFFFFFF, 0x0000FF}));
    EXPECT_EQ(pigapi_write_bitmap(w, picture, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
    const pigtest::Bytes list = w.close();
    EXPECT_EQ(rmtest::put(ndworld_key(1, node_ensure_graphics_record(icon)), std::string(list.begin(), list.end())), 0);
    // The two codes fall on opposite sides of an add. Code 17 goes to the library with the
    // content, while 1008 stays with the icon in the map. Tests read both to see that each ended
    // up where it belongs.
    set_prop(icon, 17, "content");
    set_prop(icon, 1008, "own");
    return icon;
  }
  // A display of the piece moved into the library, and a twin placed from
  // the library icon: both linked through one entry. The library icon.
  NodeId linked_pair(const char* title, NodeId* icon, NodeId* twin) const {
    *icon = display(title);
    EXPECT_EQ(clcmd_add_to_library(to_library(*icon, CLWND_DRAG_MOVE)), 1);
    // The library icon is found through the link the add has just made. This works only after a
    // move, because an add in copy mode leaves the map icon unlinked.
    const NodeId library_icon = clib_get_library_icon(*icon);
    *twin = clcmd_place_from_library(to_map(library_icon, CLWND_DRAG_MOVE));
    EXPECT_NE(*twin, 0u);
    EXPECT_EQ(ndlib_get_link(*twin), ndlib_get_link(*icon));
    return library_icon;
  }
  // The fields are, in order: source window, target window, dragged icon, the icon it is paired
  // with, then the place in a map (parent, relation, position) and the mode. A window of 0 stands
  // for the map side. Here the drag starts in the map and ends in the library window, so no place
  // is given.
  LibraryDrag to_library(NodeId icon, int32_t mode) const { return LibraryDrag{0, window_, icon, 0, 0, 0, 0, mode}; }
  LibraryDrag to_map(NodeId library_icon, int32_t mode) const {
    // The position is worked out when the drag is built, as one past the present last child. Build
    // the drag right before using it, since adding or removing a root child makes the position out
    // of date.
    const NodeId root = ndworld_node(1, NODE_ROOT);
    return LibraryDrag{window_, 0, library_icon, 0, root, 2, node_count_children(root) + 1, mode};
  }
  // Returns a snapshot in list order, empty when the library has no icons. Newly added icons come
  // first, so at(0) is the latest one; several tests depend on this.
  static std::vector<NodeId> library_icons(int32_t world) {
    std::vector<NodeId> out;
    for (NodeId n = node_get_first_child(ndworld_node(world, NODE_LIBRARY_ROOT)); n; n = node_get_next(n)) out.push_back(n);
    return out;
  }
  std::string library_title() const {
    char title[512];
    cllibs_get_library_title(library_, title, sizeof title);
    return title;
  }
  // A second library and its window.
  void open_other_library() { open_library(8, "other.kvl", &other_, &other_world_, &other_window_); }
  // The name stored with the library icon itself, as opposed to entry_name, which reads the name
  // kept in the piece's link entry. The two agree while an entry points at the icon and may part
  // when it is renamed.
  static std::string link_name_of(NodeId library_icon) {
    char name[64];
    ndlib_get_link_name(library_icon, name, sizeof name);
    return name;
  }
  // Reads the link table of the piece in world 1. The buffer starts zeroed, so a call that writes
  // nothing yields an empty string.
  static std::string entry_name(int32_t link) {
    char name[64] = {};
    clib_get_link_name(1, link, name, sizeof name);
    return name;
  }
  // The icon shows one text object per text.
  static void show_text(NodeId icon, const std::vector<std::string>& texts) {
    // Replaces whatever the icon showed before. Unlike display, it stores the list in the world
    // the icon belongs to, so it serves map icons and library icons alike. The handle made for
    // each text stays with this helper, which frees it once the text is written.
    pigtest::Writer w;
    for (const std::string& text : texts) {
      const Rect r{0, 0, 200, 20};
      pigtest::Bytes block = pigdrawtest::text_block(r, text);
      MemHandle h = pigtest::handle_of(block);
      EXPECT_EQ(pigapi_write_text(w, r, h, static_cast<int32_t>(block.size())), PIG_OK);
      pmem_free(h);
    }
    const pigtest::Bytes list = w.close();
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_NE(number, 0);
    ASSERT_EQ(rmtest::put(ndworld_key(ndworld_node_world(icon), number), std::string(list.begin(), list.end())), 0);
  }
  // Builds a fresh indexer for each query, so one search cannot answer from state an earlier
  // indexer held. The tests expect 1 for a word the icon shows and -1 for one it does not.
  static int32_t page_search(NodeId icon, const char* words) {
    TextIndexer* indexer = hypertxt_new_indexer(icon);
    EXPECT_NE(indexer, nullptr);
    const int32_t answer = hypertxt_query_icon(indexer, icon, words, 0);
    hypertxt_free_indexer(indexer, 0);
    return answer;
  }
  // The library under test, filled by SetUp: its handle in the library list, the world that holds
  // its icons, and its window.
  int32_t library_ = 0;
  int32_t lib_world_ = 0;
  WindowId window_ = 0;
  // These stay 0 unless a test calls open_other_library.
  int32_t other_ = 0;
  int32_t other_world_ = 0;
  WindowId other_window_ = 0;
};

TEST_F(ClcmdTest, OnlyLibraryTypesAndUnlinkedIconsAreAdded) {
  const NodeId wait = make(NODE_WAIT, "Pause");
  // Question counts are compared as differences, so alerts raised earlier do not matter.
  const size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(clcmd_add_to_library(to_library(wait, CLWND_DRAG_MOVE)), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Content libraries support display, interaction, sound, movie, and calc icons only.  Icon \"Pause\" will not be added.");
  EXPECT_TRUE(library_icons(lib_world_).empty());

  // The first add succeeds and leaves the icon linked. It is that link which makes the second,
  // identical add fail, and the library must still hold one icon, not two.
  const NodeId picture = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(picture, CLWND_DRAG_MOVE)), 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(clcmd_add_to_library(to_library(picture, CLWND_DRAG_MOVE)), 0);
  EXPECT_EQ(alerttest::last_alert_text(), "Icon \"Picture\" is already linked.  It will not be added to the content library.");
  EXPECT_EQ(library_icons(lib_world_).size(), 1u);
}

TEST_F(ClcmdTest, AddingMovesTheContentToTheLibraryAndLinksTheIcon) {
  const NodeId icon = display("Picture");
  // Taken before the move, because afterwards the piece no longer has this record to compare with.
  const std::string graphics = rmtest::get(ndworld_key(1, node_get_graphics_record(icon)));
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const std::vector<NodeId> added = library_icons(lib_world_);
  ASSERT_EQ(added.size(), 1u);
  const NodeId library_icon = added[0];
  EXPECT_EQ(clwnd_row_icons(window_), added);
  EXPECT_EQ(clib_get_library_icon(icon), library_icon);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);
  char name[64];
  ndlib_get_link_name(library_icon, name, sizeof name);
  EXPECT_STREQ(name, "Picture");
  // The content lives in the library now: the graphics record (with its
  // bitmap record) and the library's codes; the icon keeps its own codes.
  EXPECT_EQ(node_get_graphics_record(icon), 0);
  EXPECT_TRUE(icon_records(1).empty());
  ASSERT_NE(node_get_graphics_record(library_icon), 0);
  EXPECT_EQ(icon_records(lib_world_).size(), 2u);
  // clib_get_graphics_record follows the link, while node_get_graphics_record reads the icon
  // alone. For the same icon the first therefore gives the library's record number and the second
  // gives 0.
  EXPECT_EQ(clib_get_graphics_record(icon), node_get_graphics_record(library_icon));
  EXPECT_EQ(prop_of(library_icon, 17), "content");
  EXPECT_EQ(prop_of(icon, 1008), "own");
  // Only the length is compared here, so this line makes no claim that the two lists are equal
  // byte for byte.
  EXPECT_EQ(rmtest::get(ndworld_key(lib_world_, node_get_graphics_record(library_icon))).size(), graphics.size());
}

TEST_F(ClcmdTest, ACopyToTheLibraryLeavesTheIconAsItWas) {
  const NodeId icon = display("Picture");
  // The records and the whole property list are compared as raw bytes, so even a stray code or an
  // extra record left by the copy would show.
  const Records records = icon_records(1);
  const std::string props = plist_of(icon);
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_COPY)), 1);
  EXPECT_EQ(library_icons(lib_world_).size(), 1u);
  EXPECT_EQ(ndlib_get_link(icon), 0);
  EXPECT_EQ(icon_records(1), records);
  EXPECT_EQ(plist_of(icon), props);
}

TEST_F(ClcmdTest, AnIconReferenceRefusesTheAdd) {
  // This icon has to exist before the references are updated: the expression names it by title,
  // and the update below must report one reference.
  make(NODE_DISPLAY, "Other");
  const NodeId calc = make(NODE_CALC, "Calc");
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ASSERT_EQ(ev_scan_compile(calc, "IconID@\"Other\"", &block, &size, 0, '.', ',', &position, &length), 0);
  ASSERT_EQ(ndgroup_set_prop_hand(calc, 1001, block, static_cast<uint32_t>(size)), 0);
  // Setting the property leaves the handle with the test, which has to free it.
  pmem_free(block);
  ASSERT_EQ(bkptr_update_icon_refs(calc), 1);
  // Taken after the reference update, so the final comparison also covers what that step stored in
  // the icon.
  const std::string props = plist_of(calc);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(clcmd_add_to_library(to_library(calc, CLWND_DRAG_MOVE)), 0);
  EXPECT_EQ(alerttest::last_alert_text(), "@ expressions are not allowed in library icons.  Operation canceled.");
  EXPECT_TRUE(library_icons(lib_world_).empty());
  EXPECT_EQ(ndlib_get_link(calc), 0);
  EXPECT_EQ(plist_of(calc), props);
}

// Every allocation of an add can fail in turn: the icon keeps its content
// and stays unlinked, and the library gains nothing; the same add without
// the fault succeeds.
TEST_F(ClcmdTest, AnAddThatFailsPartWayLeavesTheIconAndTheLibraryAsTheyWere) {
  int failures = 0;
  // Each round lets n allocations through and fails the next, starting with the very first at n =
  // 0. The loop ends with the first n large enough for the whole add; 300 is just a ceiling. A new
  // icon is used every time, because the retry at the end of a failed round links the current one.
  for (int n = 0; n < 300; ++n) {
    const NodeId icon = display("Picture");
    const Records piece = icon_records(1);
    const Records library = icon_records(lib_world_);
    const std::string props = plist_of(icon);
    const size_t before = library_icons(lib_world_).size();
    // A failed add may raise an alert, and this answers it. Whether it was used depends on where
    // the fault hit, so what is left is cleared after the call and cannot answer an alert in the
    // next round.
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    // The fault is armed only around the add. The snapshots before it, and the checks and the
    // retry after it, have to run with allocation working.
    pmem_fail_after(n);
    const int32_t added = clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE));
    pmem_fail_after(-1);
    pmodal_script_clear();
    if (added) {
      EXPECT_NE(ndlib_get_link(icon), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(ndlib_get_link(icon), 0) << "allocation " << n;
    // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a mismatch does not print the raw
    // bytes of every record.
    EXPECT_TRUE(icon_records(1) == piece) << "allocation " << n;
    EXPECT_EQ(plist_of(icon), props) << "allocation " << n;
    EXPECT_EQ(library_icons(lib_world_).size(), before) << "allocation " << n;
    EXPECT_TRUE(icon_records(lib_world_) == library) << "allocation " << n;
    // The retry shows that the failed attempt left nothing behind to block a later add. It also
    // adds one icon to the library per round, which is why the expected count is taken afresh each
    // time instead of being fixed at 0.
    ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1) << n;
    // The new icon brings two records, its graphics and its bitmap. Icons from earlier rounds have
    // already given theirs to the library, so the count falls from 2 to 0 here.
    EXPECT_TRUE(icon_records(1).size() < piece.size()) << "the content moved on the retry";
  }
  EXPECT_GT(failures, 2) << "the copy, the library icon and the link were made to fail";
}

// The same with each file write failing in turn; the piece's first link
// makes (and at once stores) its link table, so the link itself fails too.
TEST_F(ClcmdTest, AnAddWhoseLinkCannotBeStoredLeavesTheIconAsItWas) {
  // Unlike the allocation test, a failed round is not followed by a retry. A successful add would
  // make the link table, and later rounds would no longer go through the first link of the piece.
  // The unlinked icons simply stay in the map, so its records grow from round to round and are
  // captured anew.
  int failures = 0;
  for (int skip = 0; skip < 100; ++skip) {
    const NodeId icon = display("Picture");
    const Records piece = icon_records(1);
    const std::string props = plist_of(icon);
    const size_t before = library_icons(lib_world_).size();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    // Lets skip writes pass and then fails a single one, so successive rounds move the fault one
    // write further until the add gets through without meeting it.
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    const int32_t added = clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE));
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    pmodal_script_clear();
    if (added) break;
    ++failures;
    EXPECT_EQ(ndlib_get_link(icon), 0) << "write " << skip;
    EXPECT_TRUE(icon_records(1) == piece) << "write " << skip << ": " << testing::PrintToString(numbers(icon_records(1)));
    EXPECT_EQ(plist_of(icon), props) << "write " << skip;
    EXPECT_EQ(library_icons(lib_world_).size(), before) << "write " << skip;
  }
  EXPECT_GT(failures, 0);
}

TEST_F(ClcmdTest, APlacedCopyKeepsWorkingAfterTheLibraryCloses) {
  const NodeId icon = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_COPY)), 1);
  const NodeId library_icon = library_icons(lib_world_).at(0);
  const NodeId placed = clcmd_place_from_library(to_map(library_icon, CLWND_DRAG_COPY));
  ASSERT_NE(placed, 0u);
  EXPECT_EQ(node_get_parent(placed), ndworld_node(1, NODE_ROOT));
  EXPECT_EQ(ndlib_get_link(placed), 0);
  const uint16_t graphics = node_get_graphics_record(placed);
  ASSERT_NE(graphics, 0);
  // Both icons live in world 1, so different numbers prove that the placed icon has a record of
  // its own and does not share the original's.
  EXPECT_NE(graphics, node_get_graphics_record(icon));
  EXPECT_EQ(clib_close_library(library_, 0), 1);
  // With no link to follow, the lookup falls back on the icon's own record and gives the same
  // answer once the library is gone.
  EXPECT_EQ(clib_get_graphics_record(placed), graphics);
  EXPECT_GT(record_get_size(ndworld_key(1, graphics)), 0);
  EXPECT_EQ(prop_of(placed, 17), "content");
}

TEST_F(ClcmdTest, APlacedLinkedIconTakesItsContentFromTheLibrary) {
  const NodeId icon = display("Picture");
  // Added as a copy, so the original stays unlinked and the icon placed below is the library
  // icon's only user.
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_COPY)), 1);
  const NodeId library_icon = library_icons(lib_world_).at(0);
  // Set before placing, so the later empty result shows that placing leaves this code in the
  // library, not that it was never there.
  set_prop(library_icon, 2500, "content expression");
  const NodeId placed = clcmd_place_from_library(to_map(library_icon, CLWND_DRAG_MOVE));
  ASSERT_NE(placed, 0u);
  EXPECT_EQ(clib_get_library_icon(placed), library_icon);
  EXPECT_EQ(node_get_graphics_record(placed), 0);
  EXPECT_EQ(prop_of(placed, 2500), "") << "codes 2000-2998 are read through the library icon";
  EXPECT_EQ(clib_get_graphics_record(placed), node_get_graphics_record(library_icon));

  // Taken back, the icon holds the content itself and the library icon goes.
  ASSERT_EQ(clcmd_take_back_from_library(LibraryDrag{window_, 0, library_icon, placed, 0, 0, 0, CLWND_DRAG_MOVE}), 1);
  EXPECT_EQ(ndlib_get_link(placed), 0);
  EXPECT_NE(node_get_graphics_record(placed), 0);
  EXPECT_EQ(prop_of(placed, 2500), "content expression");
  EXPECT_TRUE(library_icons(lib_world_).empty());
  EXPECT_TRUE(clwnd_row_icons(window_).empty());
}

TEST_F(ClcmdTest, AnUpdateTakesTheLibraryCodesAndKeepsTheIconsOwn) {
  const NodeId icon = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = library_icons(lib_world_).at(0);
  // The codes are laid out so that each result tells which side won. 17 and 1500 must come from
  // the library, the latter replacing a stale value. 1010 differs on both sides and must stay the
  // icon's, and 1040 exists only in the icon and must survive.
  set_prop(library_icon, 17, "new content");
  set_prop(library_icon, 1010, "library's 1010");
  set_prop(library_icon, 1500, "library expression");
  set_prop(icon, 1010, "own 1010");
  set_prop(icon, 1040, "own 1040");
  set_prop(icon, 1500, "stale");
  // The two sides start with opposite values, so a changed value in the icon can only have come
  // from the library.
  node_set_attr(library_icon, NODE_ATTR_ERASE_PREVIOUS, 1);
  node_set_attr(icon, NODE_ATTR_ERASE_PREVIOUS, 0);
  const std::string before = plist_of(icon);

  // Recording has to begin before the update so that the old state is saved.
  // clcmd_start_update_undo then hands the saved state over to the operation.
  ASSERT_EQ(clcmd_begin_update_undo(), 1);
  EXPECT_EQ(clcmd_update_all_linked(library_icon), 1);
  EXPECT_TRUE(clcmd_has_update_undo());
  const struct {
    uint16_t tag;
    const char* value;
  } expected[] = {{17, "new content"}, {1500, "library expression"}, {1008, "own"}, {1010, "own 1010"}, {1040, "own 1040"}};
  for (const auto& e : expected) EXPECT_EQ(prop_of(icon, e.tag), e.value) << e.tag;
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_ERASE_PREVIOUS), 1);
  const std::string after = plist_of(icon);

  DynArray operation{};
  ASSERT_EQ(clcmd_start_update_undo(&operation), 1);
  // Each call swaps the saved state with the present one, so the same call with the same list
  // serves as undo and as redo. Calling it twice ends where it began, which the next checks
  // confirm with the full property list and the attribute.
  clcmd_undo_update(&operation);
  EXPECT_EQ(plist_of(icon), before);
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_ERASE_PREVIOUS), 0);
  clcmd_undo_update(&operation);  // the undo undone
  EXPECT_EQ(plist_of(icon), after);
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_ERASE_PREVIOUS), 1);
  // The saved list has its own release call; the plain wbs_free used for relink lists is not used
  // for it.
  clcmd_free_saved_list(&operation);
}

TEST_F(ClcmdTest, RelinkingAsksAndIsUndone) {
  const NodeId a = display("A");
  const NodeId b = display("B");
  ASSERT_EQ(clcmd_add_to_library(to_library(a, CLWND_DRAG_MOVE)), 1);
  // Added as a copy, so b only supplies a second library icon and is itself never linked.
  ASSERT_EQ(clcmd_add_to_library(to_library(b, CLWND_DRAG_COPY)), 1);
  std::vector<NodeId> icons = library_icons(lib_world_);
  ASSERT_EQ(icons.size(), 2u);
  const NodeId lib_a = clib_get_library_icon(a);
  // Since b has no link to follow, its library icon is found by elimination: of the two in the
  // library, it is the one that a does not use.
  const NodeId lib_b = icons[0] == lib_a ? icons[1] : icons[0];
  const int32_t old = ndlib_get_link(a);

  // Cancelled: nothing changes.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  DynArray undo{};
  // The element size has to be that of ClcmdRelinked, because a relink appends one such element
  // for each icon it changes and the undo reads them back.
  ASSERT_EQ(wbs_create(&undo, sizeof(ClcmdRelinked), nullptr), 1);
  EXPECT_EQ(clcmd_relink(LibraryDrag{0, window_, a, lib_b, 0, 0, 0, CLWND_DRAG_MOVE}, &undo), 0);
  EXPECT_EQ(ndlib_get_link(a), old);
  EXPECT_EQ(alerttest::last_alert_text(), "Relink icon \"A\" to icon \"B\" in library \"" + library_title() + "\"?");

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link");
  ASSERT_EQ(clcmd_relink(LibraryDrag{0, window_, a, lib_b, 0, 0, 0, CLWND_DRAG_MOVE}, &undo), 1);
  EXPECT_EQ(clib_get_library_icon(a), lib_b);
  // The list was also passed to the cancelled attempt. A count of 1 shows that only the relink
  // that took place was recorded.
  EXPECT_EQ(wbs_count(&undo), 1u);
  clcmd_undo_relink(&undo);
  EXPECT_EQ(ndlib_get_link(a), old);
  EXPECT_EQ(clib_get_library_icon(a), lib_a);
  wbs_free(&undo);
}

TEST_F(ClcmdTest, LinkAllRelinksEveryIconOfTheEntry) {
  const NodeId a = display("A");
  ASSERT_EQ(clcmd_add_to_library(to_library(a, CLWND_DRAG_MOVE)), 1);
  const NodeId lib_a = clib_get_library_icon(a);
  // Placing the library icon linked makes a second user of the same entry, which is what gives the
  // question something to offer beyond the one icon.
  const NodeId twin = clcmd_place_from_library(to_map(lib_a, CLWND_DRAG_MOVE));
  ASSERT_NE(twin, 0u);
  ASSERT_EQ(ndlib_get_link(twin), ndlib_get_link(a));
  const NodeId other = clcmd_new_library_icon(window_, NODE_DISPLAY);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(clwnd_selected_icon(window_), other);
  EXPECT_EQ(clwnd_text_edit_icon(), other);
  const int32_t old = ndlib_get_link(a);

  // Two dialogs follow each other and take the answers in the order given here: the first offers
  // the wider choice, the second confirms it. The text checked below is that of the second.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link All...");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Link All");
  DynArray undo{};
  ASSERT_EQ(wbs_create(&undo, sizeof(ClcmdRelinked), nullptr), 1);
  ASSERT_EQ(clcmd_relink(LibraryDrag{0, window_, a, other, 0, 0, 0, CLWND_DRAG_MOVE}, &undo), 1);
  EXPECT_EQ(alerttest::last_alert_text(), "Relink 2 icons using icon \"Untitled\", link name \"A\" in library \"" +
                                              library_title() + "\"?");
  EXPECT_EQ(clib_get_library_icon(a), other);
  EXPECT_EQ(clib_get_library_icon(twin), other);
  // One element for each relinked icon, a and twin, so the undo can return both to the old entry.
  EXPECT_EQ(wbs_count(&undo), 2u);
  clcmd_undo_relink(&undo);
  EXPECT_EQ(ndlib_get_link(a), old);
  EXPECT_EQ(ndlib_get_link(twin), old);
  EXPECT_EQ(clib_get_library_icon(twin), lib_a);
  wbs_free(&undo);

  // A type the library cannot hold is refused.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(clcmd_new_library_icon(window_, NODE_MAP), 0u);
  // The two are the icon added from a and the new untitled one; the refused map icon left nothing
  // behind.
  EXPECT_EQ(library_icons(lib_world_).size(), 2u);
}

// A move to another library asks whether the piece's linked icons follow
// the icon; fixed they take the content from the moved icon, broken they
// show nothing. Either way the old icon leaves its library.
TEST_F(ClcmdTest, MovingAnIconToAnotherLibraryAsksWhetherItsLinksFollow) {
  // The assertions inside the helper leave only the helper. This wrapper stops the test as well if
  // the second library could not be opened.
  ASSERT_NO_FATAL_FAILURE(open_other_library());
  const struct {
    const char* answer;
    bool follows;
  } cases[] = {{"Fix Links", true}, {"Break Links", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    NodeId icon = 0, twin = 0;
    // Every case makes its own pair, so the links left by the case before it, followed or broken,
    // do not take part.
    const NodeId old_icon = linked_pair("Picture", &icon, &twin);
    const int32_t link = ndlib_get_link(icon);
    // The uses count follows link entries, not icons. Two icons share one entry here, so when the
    // links follow, one library loses 1 and the other gains 1, not 2.
    const int16_t other_uses = cllibs_get_library(other_)->uses;
    const int16_t uses = cllibs_get_library(library_)->uses;

    pmodal_script_label(MESSAGE_ALERT_DIALOG, c.answer);
    const size_t asked = pmodal_question_count();
    ASSERT_EQ(clcmd_move_between_libraries(LibraryDrag{window_, other_window_, old_icon, 0, 0, 0, 0, CLWND_DRAG_MOVE},
                                           nullptr),
              1);
    EXPECT_EQ(pmodal_question_count(), asked + 1);
    EXPECT_EQ(alerttest::last_alert_text(),
              "One or more course icons are linked to icon \"Picture\".  Fix these links to point to the new library?");
    EXPECT_TRUE(library_icons(lib_world_).empty());
    // In the second case the other library already holds the icon moved in the first. The newest
    // stands first, so this still picks the one just moved.
    const NodeId moved = library_icons(other_world_).at(0);
    EXPECT_EQ(node_get_type(moved), NODE_DISPLAY);
    EXPECT_EQ(prop_of(moved, 17), "content");
    ASSERT_NE(node_get_graphics_record(moved), 0);
    // The icons keep their entry number whichever answer is given. What changes is the library
    // icon the entry leads to, or that it leads to none.
    EXPECT_EQ(ndlib_get_link(icon), link);
    if (c.follows) {
      EXPECT_EQ(clib_get_library_icon(icon), moved);
      EXPECT_EQ(clib_get_library_icon(twin), moved);
      EXPECT_EQ(clib_get_graphics_record(icon), node_get_graphics_record(moved));
      EXPECT_EQ(clib_get_link_users(1, link), 2);
      EXPECT_EQ(entry_name(link), link_name_of(moved));
      EXPECT_EQ(node_get_attr(moved, NODE_ATTR_LINKED_FROM_FILES), 1);
      EXPECT_EQ(cllibs_get_library(other_)->uses, other_uses + 1);
      EXPECT_EQ(cllibs_get_library(library_)->uses, uses - 1);
    } else {
      EXPECT_EQ(clib_get_library_icon(icon), 0u);
      EXPECT_EQ(clib_get_graphics_record(twin), 0);
      EXPECT_EQ(node_get_attr(moved, NODE_ATTR_LINKED_FROM_FILES), 0);
    }
  }
  // The second move met a library icon of that name: its copy took a
  // unique one.
  const std::vector<NodeId> moved = library_icons(other_world_);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_NE(link_name_of(moved[0]), link_name_of(moved[1]));
}

// A move is undone and redone, again and again; with Fix Links the piece's
// icons follow the icon each way, with Break Links they are linked to it
// only where it was before the move.
TEST_F(ClcmdTest, AMoveBetweenLibrariesIsUndoneAndRedone) {
  ASSERT_NO_FATAL_FAILURE(open_other_library());
  for (const char* answer : {"Fix Links", "Break Links"}) {
    SCOPED_TRACE(answer);
    const bool follows = std::string(answer) == "Fix Links";
    NodeId icon = 0, twin = 0;
    const NodeId old_icon = linked_pair("Picture", &icon, &twin);
    const NodeId first = display("First");
    ASSERT_EQ(clcmd_add_to_library(to_library(first, CLWND_DRAG_MOVE)), 1);
    const int32_t link = ndlib_get_link(icon);
    // The icon is second in its library's list.
    const std::vector<NodeId> before = library_icons(lib_world_);
    // New icons go to the front, so adding First pushed the moved icon to second place. An undo
    // that merely put it back at the front would be caught by this order.
    ASSERT_EQ(before.at(1), old_icon);
    const std::string name = link_name_of(old_icon);
    const int16_t uses = cllibs_get_library(library_)->uses;
    const int16_t other_uses = cllibs_get_library(other_)->uses;

    // The move fills this in, and each clcmd_undo_move then goes the opposite way and leaves it
    // ready for the next. Its icon field names the icon as it now exists, so read the field after
    // each call and do not keep an older id.
    ClcmdMoveUndo undo{};
    pmodal_script_label(MESSAGE_ALERT_DIALOG, answer);
    ASSERT_EQ(clcmd_move_between_libraries(LibraryDrag{window_, other_window_, old_icon, 0, 0, 0, 0, CLWND_DRAG_MOVE},
                                           &undo),
              1);
    // The second round undoes a redo, showing that the stored state is still good after having
    // been used in both directions.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      // Undo: the icon is back at its place with its content, name and users.
      ASSERT_EQ(clcmd_undo_move(&undo), 1);
      std::vector<NodeId> back = library_icons(lib_world_);
      ASSERT_EQ(back.size(), before.size());
      const NodeId restored = back[1];
      EXPECT_EQ(undo.icon, restored);
      // The restored icon may have a different id from the one that was moved. Putting the old id
      // in its place lets the whole list be compared, which checks the order of all the others.
      back[1] = old_icon;
      EXPECT_EQ(back, before) << "the other icons keep their places";
      EXPECT_EQ(link_name_of(restored), name);
      EXPECT_EQ(prop_of(restored, 17), "content");
      EXPECT_NE(node_get_graphics_record(restored), 0);
      EXPECT_TRUE(library_icons(other_world_).empty());
      EXPECT_EQ(ndlib_get_link(icon), link);
      EXPECT_EQ(clib_get_library_icon(icon), restored);
      EXPECT_EQ(clib_get_library_icon(twin), restored);
      EXPECT_EQ(clib_get_link_users(1, link), 2);
      EXPECT_EQ(node_get_attr(restored, NODE_ATTR_LINKED_FROM_FILES), 1);
      EXPECT_EQ(cllibs_get_library(library_)->uses, uses);
      EXPECT_EQ(cllibs_get_library(other_)->uses, other_uses);
      const std::vector<NodeId> listed = clwnd_row_icons(window_);
      EXPECT_NE(std::find(listed.begin(), listed.end(), restored), listed.end());
      // Redo: moved again, the links as the author chose at the move.
      ASSERT_EQ(clcmd_undo_move(&undo), 1);
      EXPECT_EQ(library_icons(lib_world_).size(), before.size() - 1);
      const NodeId moved = undo.icon;
      // The icon now belongs to the other library's world, which tells a real redo from one that
      // only removed it from the first library.
      EXPECT_EQ(ndworld_node_world(moved), other_world_);
      EXPECT_EQ(prop_of(moved, 17), "content");
      EXPECT_EQ(clib_get_library_icon(icon), follows ? moved : 0u);
      EXPECT_EQ(clib_get_library_icon(twin), follows ? moved : 0u);
      EXPECT_EQ(node_get_attr(moved, NODE_ATTR_LINKED_FROM_FILES), follows ? 1 : 0);
      if (follows) {
        EXPECT_EQ(cllibs_get_library(other_)->uses, other_uses + 1);
        EXPECT_EQ(cllibs_get_library(library_)->uses, uses - 1);
      }
    }
    // Undone at the end, for the next case to start from the same libraries.
    ASSERT_EQ(clcmd_undo_move(&undo), 1);
  }
  // Each of the two cases adds a moved icon and a First, and each ends with an undo, so 2 x 2
  // icons remain.
  EXPECT_EQ(library_icons(lib_world_).size(), 4u);
}

TEST_F(ClcmdTest, CopyingAnIconToAnotherLibraryLeavesItsLinksAlone) {
  ASSERT_NO_FATAL_FAILURE(open_other_library());
  const NodeId icon = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = clib_get_library_icon(icon);
  const size_t asked = pmodal_question_count();
  ASSERT_EQ(clcmd_move_between_libraries(LibraryDrag{window_, other_window_, library_icon, 0, 0, 0, 0, CLWND_DRAG_COPY},
                                         nullptr),
            1);
  // No alert is expected, since the original stays where it is and its links have nothing to
  // decide.
  EXPECT_EQ(pmodal_question_count(), asked);
  EXPECT_EQ(clib_get_library_icon(icon), library_icon);
  const NodeId copy = library_icons(other_world_).at(0);
  // The copy starts without a link name, so the piece's entry, which finds its library icon by
  // name, still leads to the original alone.
  EXPECT_EQ(link_name_of(copy), "");
  EXPECT_EQ(node_get_attr(copy, NODE_ATTR_LINKED_FROM_FILES), 0);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);
  EXPECT_EQ(prop_of(copy, 17), "content");
  // Within one library there is nothing to move.
  EXPECT_EQ(clcmd_move_between_libraries(LibraryDrag{window_, window_, library_icon, 0, 0, 0, 0, CLWND_DRAG_MOVE},
                                         nullptr),
            0);
  EXPECT_EQ(library_icons(lib_world_).size(), 1u);
}

TEST_F(ClcmdTest, ALinkNameIsStoredAndTheEntriesFollowOrLetGo) {
  const NodeId icon = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = clib_get_library_icon(icon);
  const int32_t link = ndlib_get_link(icon);
  // The same drag serves all the renames below, because renaming leaves the library icon in place
  // with its id.
  const LibraryDrag drag{window_, 0, library_icon, 0, 0, 0, 0, CLWND_DRAG_MOVE};

  // Relink all: the entry follows the icon under its new name.
  ASSERT_EQ(clcmd_set_library_link_name(drag, "Hero", 1), 1);
  EXPECT_EQ(link_name_of(library_icon), "Hero");
  EXPECT_EQ(entry_name(link), "Hero");
  EXPECT_EQ(clib_get_library_icon(icon), library_icon);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);

  // Otherwise the entry lets go, keeping its name...
  ASSERT_EQ(clcmd_set_library_link_name(drag, "Villain", 0), 1);
  EXPECT_EQ(link_name_of(library_icon), "Villain");
  EXPECT_EQ(entry_name(link), "Hero");
  EXPECT_EQ(clib_get_library_icon(icon), 0u);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 0);
  // ...by which it finds the icon again when the icon takes that name.
  ASSERT_EQ(clcmd_set_library_link_name(drag, "HERO", 0), 1);
  // The entry still says "Hero" while the icon is now "HERO", so names are matched without regard
  // to case.
  EXPECT_EQ(clib_get_library_icon(icon), library_icon);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);

  // Another icon taking the name gathers every entry of that name into one.
  const NodeId other = clcmd_new_library_icon(window_, NODE_DISPLAY);
  ASSERT_NE(other, 0u);
  // This gives the piece a second entry into the same library, separate from the one the first
  // icon uses, so that the rename has two entries to bring together.
  const NodeId placed = clcmd_place_from_library(to_map(other, CLWND_DRAG_MOVE));
  ASSERT_NE(placed, 0u);
  ASSERT_NE(ndlib_get_link(placed), link);
  ASSERT_EQ(clcmd_set_library_link_name(LibraryDrag{window_, 0, other, 0, 0, 0, 0, CLWND_DRAG_MOVE}, "Hero", 1), 1);
  EXPECT_EQ(clib_get_library_icon(icon), other);
  EXPECT_EQ(clib_get_library_icon(placed), other);
  // Both icons now share one entry. The single user of each earlier entry adds up to 2, and just
  // one entry for this library remains.
  EXPECT_EQ(ndlib_get_link(placed), ndlib_get_link(icon));
  EXPECT_EQ(clib_get_link_users(1, ndlib_get_link(icon)), 2);
  EXPECT_EQ(clib_count_links(1, 3, library_), 1);
  EXPECT_EQ(node_get_attr(other, NODE_ATTR_LINKED_FROM_FILES), 1);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 0);
}

// The page search of a linked icon answers from the library icon's text as
// it is after an update.
TEST_F(ClcmdTest, AnUpdateRebuildsTheWordsALinkedIconIsSearchedBy) {
  const NodeId icon = make(NODE_DISPLAY, "Page");
  show_text(icon, {"apple"});
  set_prop(icon, 17, "content");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = clib_get_library_icon(icon);
  ASSERT_NE(library_icon, 0u);
  // The first update, made while the library still shows the old text, gives the later search
  // something that could go stale.
  ASSERT_EQ(clcmd_update_from_library(library_icon, icon, nullptr), 1);
  EXPECT_EQ(page_search(icon, "apple"), 1);

  // The new text is written into the library's world only, so the word can reach the map icon's
  // search only by way of the library icon.
  show_text(library_icon, {"banana pear"});
  ASSERT_EQ(clcmd_update_from_library(library_icon, icon, nullptr), 1);
  EXPECT_EQ(page_search(icon, "banana"), 1);
  EXPECT_EQ(page_search(icon, "apple"), -1);
}

}  // namespace

namespace {

// Cutting a library icon and pasting it into its library through the icon
// clipboard.
class ClcmdClipboardTest : public ClcmdTest {
 protected:
  // The clipboard and the map selection are cleared before cb1 is initialised, so nothing copied
  // or selected in an earlier test is carried over.
  void SetUp() override {
    ClcmdTest::SetUp();
    pclip_reset();
    maputil_reset();
    cb1_init();
  }
  // The clipboard state is dropped while the worlds and libraries are still open; the base closes
  // them afterwards.
  void TearDown() override {
    cb1_forget();
    pclip_reset();
    maputil_reset();
    ClcmdTest::TearDown();
  }
  // Cut (or copy) the library icon from its window, then paste into it.
  void cut_and_paste(NodeId library_icon, int32_t operation) {
    // Only the given icon may be selected, or the operation would take others along. The library
    // window must also be active, since neither the cut nor the paste is told which window to work
    // on.
    maputil_clear_selection_sets();
    maputil_set_selected(library_icon, true);
    pwin_show(window_, true);
    pwin_activate(window_);
    ASSERT_EQ(pwin_get_active(), window_);
    ASSERT_EQ(cb1_cut_copy_clear(operation, mark_note_delete), 1);
    ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1) << alerttest::last_alert_text();
  }
  void cut_and_paste_back(const char* answer, bool relinked);
};

// The library icon of a display is cut and pasted back into its library;
// alert 69 is answered with the button.
void ClcmdClipboardTest::cut_and_paste_back(const char* answer, bool relinked) {
  // The button's text doubles as the icon's title. The pasted icon can then be found by title and
  // its expected link name is the same string, for instance "Relink".
  const NodeId icon = display(answer);
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = clib_get_library_icon(icon);
  ASSERT_NE(library_icon, 0u);
  const int32_t link = ndlib_get_link(icon);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");  // alert 68: the cut breaks links
  pmodal_script_label(MESSAGE_ALERT_DIALOG, answer);
  cut_and_paste(library_icon, CB1_CUT);
  // No answer may be left over: this proves that both the cut and the paste asked their question.
  EXPECT_EQ(pmodal_script_pending(), 0u) << answer << alerttest::last_alert_text();
  // The cut left the entry without its library icon; the pasted icon takes
  // it back only when the author says so.
  NodeId pasted = 0;
  for (NodeId n : library_icons(lib_world_)) {
    char title[64];
    node_get_title(n, title, sizeof title);
    if (std::string(title) == answer) pasted = n;
  }
  ASSERT_NE(pasted, 0u) << answer;
  // The map icon keeps its entry number in both cases. Only the entry's hold on a library icon
  // differs, which the next check shows.
  EXPECT_EQ(ndlib_get_link(icon), link) << answer;
  EXPECT_EQ(clib_get_library_icon(icon), relinked ? pasted : 0u) << answer;
  EXPECT_EQ(node_get_attr(pasted, NODE_ATTR_LINKED_FROM_FILES), relinked ? 1 : 0) << answer;
  EXPECT_EQ(link_name_of(pasted), relinked ? std::string(answer) : "") << answer;
  EXPECT_EQ(clwnd_selected_icon(window_), pasted) << answer;
  const std::vector<NodeId> listed = clwnd_row_icons(window_);
  EXPECT_NE(std::find(listed.begin(), listed.end(), pasted), listed.end()) << answer;
  // One row in all: the cut icon's row is gone and the pasted icon is listed once.
  EXPECT_EQ(listed.size(), 1u) << answer;
}

TEST_F(ClcmdClipboardTest, ACutLibraryIconPastedBackTakesItsUsersBack) { cut_and_paste_back("Relink", true); }

TEST_F(ClcmdClipboardTest, ACutLibraryIconPastedBackCanLetItsUsersGo) { cut_and_paste_back("Break Links", false); }

TEST_F(ClcmdClipboardTest, ACopiedLibraryIconPastedIntoItsLibraryLosesItsLinkName) {
  const NodeId icon = display("Picture");
  ASSERT_EQ(clcmd_add_to_library(to_library(icon, CLWND_DRAG_MOVE)), 1);
  const NodeId library_icon = clib_get_library_icon(icon);
  const size_t asked = pmodal_question_count();
  cut_and_paste(library_icon, CB1_COPY);
  EXPECT_EQ(pmodal_question_count(), asked) << "nothing to offer";
  const std::vector<NodeId> icons = library_icons(lib_world_);
  ASSERT_EQ(icons.size(), 2u);
  // After a copy both icons are in the library under the same title, so the pasted one is told
  // apart by not being the original.
  const NodeId pasted = icons.front() == library_icon ? icons.back() : icons.front();
  EXPECT_EQ(link_name_of(pasted), "");
  EXPECT_EQ(node_get_attr(pasted, NODE_ATTR_LINKED_FROM_FILES), 0);
  EXPECT_EQ(link_name_of(library_icon), "Picture");
  EXPECT_EQ(clib_get_library_icon(icon), library_icon) << "the original keeps its users";
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);
}

// The second map icon is cut, not the library icon. The users of the shared entry go from 2 to 1
// and back to 2 on pasting, while the library icon stays marked as linked because the first icon
// still uses it.
TEST_F(ClcmdClipboardTest, ACutLinkedIconGivesBackItsUse) {
  NodeId first = 0, second = 0;
  const NodeId library_icon = linked_pair("First", &first, &second);
  const int32_t link = ndlib_get_link(first);
  ASSERT_EQ(clib_get_link_users(1, link), 2);
  maputil_clear_selection_sets();
  maputil_set_selected(second, true);
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  EXPECT_EQ(clib_get_link_users(1, link), 1);
  // Pasted back, it uses the entry again.
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  EXPECT_EQ(clib_get_link_users(1, link), 2);
  EXPECT_EQ(node_get_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES), 1);
}

}  // namespace
