// The menu-command dispatcher over the started program: font-size steps and
// style bits as tables, the title edit taking Ctrl+Z, dialog message 29,
// unknown ids and a refused text-edit finish.
#include "shell/cmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ini.h"
#include "core/ndworld.h"
#include "core/set.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgfind.h"
#include "dialogs/dlginfo.h"
#include "interchange/oleobj.h"
#include "engine/exkernel.h"
#include "engine/jmp.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/tbattrib.h"
#include "flowline/tbgrid.h"
#include "flowline/tbwind.h"
#include "graphics/cache.h"
#include "platform/pbmp.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pinput.h"
#include "core/message.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pprint.h"
#include "platform/psound.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/about.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "desk/wndpt.h"
#include "shell/open.h"
#include "shell/prnta.h"
#include "desk/te.h"
#include "desk/winda.h"
#include "shell/close.h"
#include "desk/wnd.h"
#include "tests/shell/shelltest_util.h"

namespace {

// Drives the menu-command dispatcher, first through its helpers for font size, style bits and
// inverse kinds, then through cmd_do_command in a started program. CmdTest starts the program with
// a frozen clock and puts a recording handler on two dialog kinds; a test opens windows of those
// kinds and reads g_cmd_heard to see what reached them. Effects on a piece are read back through
// titles(), the kept undo kind and the marks. The two derived fixtures call CmdTest's SetUp first,
// then add a map window or a full-screen presentation. Modal questions are scripted before the
// command that asks them.
TEST(CmdFontSize, StepsAsTheSizeListSays) {
  struct Case {
    int32_t size, larger, shift, want;  // want 0: outside 1 to 32767
  };
  // Without Shift a step is one point, so 32766 gives 32767 and one more falls outside the range
  // and gives 0. With Shift the larger sizes go by a list: 70 goes up to 72, and both 72 and 80 go
  // up to 84. A step down from between two listed sizes can pass the nearer one: 85 gives 72, the
  // same as 84 does.
  const Case cases[] = {
      {12, 1, 0, 13},  {12, 0, 0, 11}, {5, 1, 1, 6},     {7, 1, 1, 8},     {8, 1, 1, 9},   {12, 1, 1, 14},
      {14, 1, 1, 18},  {70, 1, 1, 72}, {72, 1, 1, 84},   {80, 1, 1, 84},   {100, 1, 1, 108}, {9, 0, 1, 8},
      {14, 0, 1, 12},  {10, 0, 1, 9},  {84, 0, 1, 72},   {85, 0, 1, 72},   {100, 0, 1, 84}, {1, 0, 0, 0},
      {1, 0, 1, 0},    {32767, 1, 0, 0}, {32767, 1, 1, 0}, {32766, 1, 0, 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd_stepped_font_size(c.size, c.larger, c.shift), c.want)
        << c.size << (c.larger ? " larger" : " smaller") << (c.shift ? " with Shift" : "");
  }
}

TEST(CmdStyle, EachCommandSwitchesItsBitAndClearsWhatItExcludes) {
  struct Case {
    int32_t style;
    uint32_t command;
    int32_t want;
  };
  // Bits 0x01, 0x02 and 0x04 switch on their own. Bits 0x20 and 0x40 exclude each other: 0x40 with
  // 915 loses 0x40 and gains 0x20, while 0x21 with 915 already has the bit, so it goes and 0x01
  // stays.
  const Case cases[] = {
      {0x07, 911, 0x00}, {0x80 | 0x25, 911, 0x80},  // Plain keeps bits above 0x7F
      {0x00, 912, 0x01}, {0x03, 912, 0x02},         // Bold on, off
      {0x01, 913, 0x03}, {0x02, 913, 0x00},         // Italic
      {0x00, 914, 0x04}, {0x04, 914, 0x00},         // Underline
      {0x40, 915, 0x20}, {0x21, 915, 0x01},         // Superscript replaces Subscript; off
      {0x20, 916, 0x40}, {0x41, 916, 0x01},         // Subscript replaces Superscript; off
      {0x05, 917, 0x05},                            // not a style command
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd_switched_style(c.style, c.command), c.want) << c.command << " on 0x" << std::hex << c.style;
  }
}

TEST(CmdKinds, InversesPairUp) {
  const int16_t pairs[][2] = {{EDIT_CUT, EDIT_UNCUT},       {EDIT_CLEAR, EDIT_UNCLEAR}, {EDIT_GROUP, EDIT_UNGROUP},
                              {EDIT_LIBRARY_LINK, EDIT_UNLINK}, {EDIT_RELINK, EDIT_UNRELINK},
                              {EDIT_LINKS_RESTORE, EDIT_LINKS_UPDATE}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(cmd_inverse_kind(pair[0]), pair[1]) << pair[0];
    EXPECT_EQ(cmd_inverse_kind(pair[1]), pair[0]) << pair[1];
  }
  // A kind without an inverse answers EDIT_NONE, and so do numbers such as -1 that are passed in
  // as they are.
  for (int16_t kind : std::initializer_list<int16_t>{EDIT_COPY, EDIT_SELECT_ALL, EDIT_ICON_COLOUR, 13, 33, -1}) {
    EXPECT_EQ(cmd_inverse_kind(kind), EDIT_NONE) << kind;
  }
  // These three hold in one direction. Paste is undone by Cut, but the inverse of Cut is Uncut, so
  // the pair would fail the second check of the loop above.
  EXPECT_EQ(cmd_inverse_kind(EDIT_PASTE), EDIT_CUT);
  EXPECT_EQ(cmd_inverse_kind(EDIT_ADDED), EDIT_CLEAR);
  EXPECT_EQ(cmd_inverse_kind(EDIT_RELINK_SWAPPED), EDIT_UNRELINK);
}

// One notice as a recording dialog got it. The argument is the command id for DLG_MSG_COMMAND and
// the block's value for the others.
struct CmdHeard {
  WindowId dialog;
  int32_t message;
  uint32_t argument;
};
// Kept in order of arrival, which the tests rely on to check who heard first. It is global because
// the handler is a plain function with no fixture to write to; SetUp empties it, and tests empty
// it again before a step they count.
std::vector<CmdHeard> g_cmd_heard;
// The handler of the test's framework dialogs (kinds 150 and 151): what the
// dispatcher sends them (menu commands, Edit commands, the grid notice).
int32_t cmd_test_record(int32_t message, DialogMessage* block) {
  // Other dialog messages are left out, since the tests compare exact counts and positions in the
  // list.
  if (message == DLG_MSG_COMMAND || (message >= DLG_MSG_CUT && message <= DLG_MSG_SELECT_ALL) ||
      message == DLG_MSG_GRID_SHOWN) {
    const int32_t argument = message == DLG_MSG_COMMAND ? block->control : block->value;
    g_cmd_heard.push_back({block->dialog, message, static_cast<uint32_t>(argument)});
  }
  return 0;
}
// SetUp and TearDown walk this list, and own_handlers_ is indexed in step with it, so a kind added
// here is saved and restored without further change.
constexpr int32_t kCmdTestDialogs[] = {150, 151};

class CmdTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("cmd");
    // The clock stands still before the program starts, so startup and the test body see the same
    // time.
    pclock_freeze(1000);
    // A fatal failure inside the helper ends the helper alone; the macro makes SetUp stop here
    // too.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    main_ = main_get_window();
    ASSERT_NE(main_, 0u);
    // The class can still be registered from an earlier test in the same process, so it is
    // registered once. child() creates its windows from this class by name.
    if (!pwin_class_exists("CmdTestWindow")) pwin_register_class({"CmdTestWindow", nullptr, 0, 0, 0, 0});
    g_cmd_heard.clear();
    for (size_t i = 0; i < std::size(kCmdTestDialogs); ++i) {
      // dlg_set_handler hands back the handler it replaces, which is the one TearDown needs.
      own_handlers_[i] = dlg_set_handler(kCmdTestDialogs[i], cmd_test_record);
    }
    maputil_reset();
  }
  void TearDown() override {
    // The dialogs' own handlers come back for the tests after these.
    for (size_t i = 0; i < std::size(kCmdTestDialogs); ++i) dlg_set_handler(kCmdTestDialogs[i], own_handlers_[i]);
    maputil_reset();
    // The kept undo operation may own a set. cmd_clear_operation passes that handle to the caller,
    // who must free it, or gives 0 when there is none; this is done before the program stops.
    if (const MemHandle released = cmd_clear_operation()) set_free(released);
    shelltest::stop_program();
    pclock_unfreeze();
    std::filesystem::remove_all(dir_);
  }
  // Entry n belongs to kCmdTestDialogs[n]. The dialog-command test also takes entry 0 from here,
  // to let the information dialog run with its real handler for a while.
  DialogHandler own_handlers_[std::size(kCmdTestDialogs)] = {};

  // A registered child of the main window of the kind, in front.
  WindowId child(int16_t kind, int32_t value = 0) { return shelltest::authoring_child("CmdTestWindow", kind, value); }

  // Counts the command messages of both recording dialogs together, so one command heard by two
  // open dialogs gives 2.
  int32_t heard_29() const {
    int32_t n = 0;
    for (const CmdHeard& h : g_cmd_heard) n += h.message == DLG_MSG_COMMAND ? 1 : 0;
    return n;
  }

  // Creates an icon in file 1 and links it behind the root's last child: with two children there,
  // the new one goes to position 3. The order of the calls is therefore the order titles() gives.
  NodeId make(const char* title, int32_t type = NODE_DISPLAY) {
    const NodeId root = ndworld_node(1, NODE_ROOT);
    const NodeId n = node_create(1, type, title, 0);
    EXPECT_EQ(node_link_at(n, root, 2, node_count_children(root) + 1), 1);
    return n;
  }

  // The piece's top map window, in front, with the title editor on icon.
  WindowId edit_title_of(NodeId icon) {
    const WindowId map = map2_open_window(ndworld_node(1, NODE_ROOT), 0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a WindowId.
    EXPECT_NE(map, 0u);
    map2_activate_window(map);
    maputil_begin_title_edit(icon);
    EXPECT_EQ(maputil_title_edit_icon(), icon);
    return maputil_title_edit_window();
  }

  // The author typed text into the title editor.
  static void type_title(const char* text) {
    te_set_text(maputil_title_edit_window(), text);
    // The modify flag marks the edit as changed. The Ctrl+Z test depends on this: with the used
    // flag alone, Undo goes to the piece; with both flags, it cancels the edit.
    te_set_modify(maputil_title_edit_window(), true);
    te_set_used(true);
  }

  // Lists the root's direct children in their order, counted from 1. Icons further down, such as
  // the paths of a decision, do not appear.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    const NodeId root = ndworld_node(1, NODE_ROOT);
    for (int32_t n = 1; n <= node_count_children(root); ++n) {
      char buffer[64];
      node_get_title(node_nth_child(n, root), buffer, sizeof buffer);
      out.emplace_back(buffer);
    }
    return out;
  }

  std::filesystem::path dir_;
  WindowId main_ = 0;
};

TEST_F(CmdTest, AnUnknownIdAnswersZeroAndDoesNothing) {
  open_new_piece();
  edit_title_of(make("A"));
  child(150);
  for (uint32_t id : {104u, 213u, 999u, 1105u, 40000u}) {
    EXPECT_EQ(cmd_do_command(id), 0) << id;
    // The id is remembered even though it was refused, so cmd_last_command does not show that a
    // command was carried out.
    EXPECT_EQ(cmd_last_command(), id);
  }
  EXPECT_TRUE(g_cmd_heard.empty()) << "no dialog heard of them";
  EXPECT_NE(maputil_title_edit_icon(), 0u) << "the title edit was not finished";
}

TEST_F(CmdTest, TheFontAndSizeDialogsSendNoMessage29WhileOtherCommandsDo) {
  const WindowId back = child(150);
  const WindowId front = child(151);
  struct Case {
    uint32_t id;
    int32_t messages;
  };
  // Two recording dialogs are open, so a command that is passed on is heard twice, and 0 means
  // that neither dialog got it.
  const Case cases[] = {{901, 0}, {996, 0}, {997, 2}, {998, 2}, {930, 2}};
  for (const Case& c : cases) {
    g_cmd_heard.clear();
    EXPECT_EQ(cmd_do_command(c.id), 1) << c.id;
    EXPECT_EQ(heard_29(), c.messages) << c.id;
    if (c.messages == 2) {
      // The dialog created first lies behind the other and hears the command first.
      EXPECT_EQ(g_cmd_heard[0].dialog, back) << "back to front";
      EXPECT_EQ(g_cmd_heard[1].dialog, front);
      EXPECT_EQ(g_cmd_heard[1].argument, c.id);
    }
  }
}

TEST_F(CmdTest, EditCommandsGoToAFrameworkDialogInFront) {
  const WindowId dialog = child(150);
  // The ids stand in the order of the dialog messages, not in number order: 202 is index 0 and
  // gives message 40, 201 is index 4 and gives 44, 208 gives 45.
  const uint32_t ids[] = {202, 203, 204, 205, 201, 208};
  for (size_t n = 0; n < std::size(ids); ++n) {
    g_cmd_heard.clear();
    EXPECT_EQ(cmd_do_command(ids[n]), 1);
    // The Edit message comes first and the general command message after it. The count is asserted
    // because both entries are read below.
    ASSERT_EQ(g_cmd_heard.size(), 2u) << ids[n];
    EXPECT_EQ(g_cmd_heard[0].dialog, dialog);
    EXPECT_EQ(g_cmd_heard[0].message, 40 + static_cast<int32_t>(n)) << ids[n];
    EXPECT_EQ(g_cmd_heard[1].message, DLG_MSG_COMMAND);
  }
}

TEST_F(CmdTest, ARefusedTextEditFinishAnswersZero) {
  open_new_piece();
  // A is referenced with '@', so its title must be unique.
  const NodeId a = make("A");
  make("B");
  node_set_attr(a, NODE_ATTR_TITLE_REFERENCED, 1);
  edit_title_of(a);
  child(150);
  type_title("B");
  // The title B is already taken while A must stay unique, so finishing the edit raises the alert.
  // Its answer has to be scripted before the command runs.
  pmodal_script_answer(0, 1);  // alert 4
  EXPECT_EQ(cmd_do_command(CMD_LARGER_SIZE), 0);
  // Nothing pending means the alert was really shown and took the answer.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_TRUE(g_cmd_heard.empty());
  EXPECT_EQ(maputil_title_edit_icon(), a) << "the editor stays open";
  // With a title that is free, the same command finishes the edit, stores the title and then runs.
  type_title("C");
  EXPECT_EQ(cmd_do_command(CMD_LARGER_SIZE), 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"C", "B"}));
}

TEST_F(CmdTest, FontSizeStepsChangeTheCalculationWindowsSizeOrBeep) {
  ini_put_string("Preferences", "CalcSize", "12");
  child(WND_KIND_CALCULATION);
  struct Case {
    uint32_t id;
    bool shift;
    int32_t from, want;  // want 0: a beep and no change
  };
  const Case cases[] = {{997, false, 12, 13}, {997, true, 12, 14}, {998, true, 14, 12},
                        {998, false, 1, 0},   {997, false, 32767, 0}, {997, true, 72, 84}};
  for (const Case& c : cases) {
    // The size lives in the ini entry, so a row sets its own start there and does not depend on
    // the row before.
    ini_put_string("Preferences", "CalcSize", std::to_string(c.from).c_str());
    // The command ids are the same with and without Shift; the dispatcher takes Shift from the key
    // state.
    pinput_set_key_down(VK_SHIFT, c.shift);
    // The beep counter runs on through the whole process, so it is compared by difference.
    const uint32_t beeps = psound_beep_count();
    // A step that would leave the range still answers 1: the command was taken, though it only
    // beeped.
    EXPECT_EQ(cmd_do_command(c.id), 1);
    const int32_t now = ini_get_int("Preferences", "CalcSize", 0);
    if (c.want) {
      EXPECT_EQ(now, c.want) << c.from;
      EXPECT_EQ(psound_beep_count(), beeps);
    } else {
      EXPECT_EQ(now, c.from) << c.from << " is left";
      EXPECT_EQ(psound_beep_count(), beeps + 1);
    }
  }
  // The key state is not part of the fixture, so Shift is let go here, or later tests would run
  // with it held.
  pinput_set_key_down(VK_SHIFT, false);
}

TEST_F(CmdTest, CtrlZDuringAChangedTitleEditCancelsOnlyTheEdit) {
  open_new_piece();
  const NodeId a = make("A");
  // The rename is built by hand and run through cmd_run_operation, which keeps its counterpart for
  // Undo. That gives the second half of the test a record that a wrong Undo would visibly use.
  EditOperation rename;
  rename.kind = EDIT_RENAME;
  rename.icon = a;
  std::snprintf(rename.title, sizeof rename.title, "%s", "Renamed");
  cmd_run_operation(&rename);
  ASSERT_EQ(cmd_undo_kind(), EDIT_RENAME);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Renamed"}));

  // An edit the author has not changed lets Undo through.
  edit_title_of(a);
  te_set_used(true);
  EXPECT_EQ(cmd_do_command(CMD_UNDO), 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(cmd_undo_kind(), EDIT_RENAME) << "renaming back is kept in turn";

  edit_title_of(a);
  // Now the edit counts as changed. Had Undo gone past it to the kept rename, the title would be
  // "Renamed" again; it stays "A", and the typed text is dropped with the edit.
  type_title("Typed");
  EXPECT_EQ(cmd_do_command(CMD_UNDO), 0) << "the caller passes the key on";
  EXPECT_EQ(maputil_title_edit_icon(), 0u) << "the edit is cancelled";
  EXPECT_EQ(titles(), (std::vector<std::string>{"A"})) << "the last operation is not undone";
  EXPECT_EQ(cmd_has_undo(), 0) << "the Undo record is forgotten";
}

TEST_F(CmdTest, CutAndCopyGoToAUsedTitleEditWithASelection) {
  open_new_piece();
  const NodeId a = make("A");
  // The icon is selected as well, so a Copy or Clear that went to the map and not to the title
  // text would act on the icon. The last check would then find it gone.
  maputil_set_selected(a, true);
  const WindowId edit = edit_title_of(a);
  te_set_used(true);
  // From 0 to 1 covers the one character of "A", so Clear leaves an empty text.
  maputil_set_title_selection(0, 1);
  EXPECT_EQ(cmd_do_command(CMD_COPY), 1);
  EXPECT_TRUE(te_clipboard_has_text()) << "the title was copied";
  EXPECT_EQ(te_get_text(edit), "A");
  EXPECT_EQ(cmd_do_command(CMD_CLEAR), 1);
  EXPECT_EQ(te_get_text(edit), "") << "the selected text was cleared";
  EXPECT_EQ(titles(), (std::vector<std::string>{"A"})) << "the icon stays";
}

using Titles = std::vector<std::string>;

TEST_F(CmdTest, UndoRightAfterACopyDoesNothing) {
  open_new_piece();
  const NodeId a = make("A");
  make("B");
  maputil_set_selected(a, true);
  EXPECT_EQ(cmd_do_command(CMD_COPY), 1);
  EXPECT_EQ(cmd_has_undo(), 0) << "a copy is never kept";
  // With no record kept, Undo is still a command that is taken and answers 1. This differs from
  // the changed title edit, where it answers 0.
  EXPECT_EQ(cmd_do_command(CMD_UNDO), 1);
  EXPECT_EQ(titles(), (Titles{"A", "B"}));
  EXPECT_EQ(cmd_undo_kind(), EDIT_NONE);
}

// Each edit command, then Undo twice: the kinds alternate and the icons
// really leave the piece's tree and come back in their places.
TEST_F(CmdTest, EditCommandsAndTheirUndoAlternate) {
  struct Case {
    const char* name;
    uint32_t command;
    int16_t kind, undo_kind;
    Titles after, undone;
  };
  // Cut and Clear act on the selected B. Paste puts a copy of B at position 4, behind C, and its
  // undo is a Cut, which takes out the copy and not the first B.
  const Case cases[] = {
      {"cut", 202, EDIT_CUT, EDIT_UNCUT, {"A", "C"}, {"A", "B", "C"}},
      {"clear", 205, EDIT_CLEAR, EDIT_UNCLEAR, {"A", "C"}, {"A", "B", "C"}},
      {"paste", 204, EDIT_PASTE, EDIT_CUT, {"A", "B", "C", "B"}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_new_piece();
    make("A");
    const NodeId b = make("B");
    make("C");
    maputil_reset();
    maputil_set_selected(b, true);
    if (c.command == 204) {
      ASSERT_EQ(cmd_do_command(CMD_COPY), 1);
      // Position 4 is one past the last of the three icons. The mark names its parent by the
      // node's 16-bit index, not by the NodeId.
      mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(ndworld_node(1, NODE_ROOT))), 4, 2);
    }
    // The start flag stands before C (position 3).
    const uint16_t root_index = static_cast<uint16_t>(ndworld_node_index(ndworld_node(1, NODE_ROOT)));
    // The flag is there to show that marks move with the icons: it belongs before C wherever C
    // ends up.
    mark_set(MARK_START_FLAG, root_index, 3, 2);
    EXPECT_EQ(cmd_do_command(c.command), 1);
    EXPECT_EQ(titles(), c.after);
    EXPECT_EQ(cmd_undo_kind(), c.kind);
    int32_t position = 0, list = 0;
    NodeId parent = 0;
    ASSERT_TRUE(mark_get(MARK_START_FLAG, &position, &parent, &list));
    // Removing B at position 2 moves C from 3 to 2, and the flag goes with it. The paste at 4 lies
    // behind the flag, so there it stays at 3.
    EXPECT_EQ(position, c.command == 204 ? 3 : 2) << "the flag still stands before C";
    EXPECT_EQ(cmd_do_command(CMD_UNDO), 1);
    EXPECT_EQ(titles(), c.undone);
    EXPECT_EQ(cmd_undo_kind(), c.undo_kind);
    EXPECT_EQ(cmd_do_command(CMD_UNDO), 1);
    EXPECT_EQ(titles(), c.after) << "a second Undo makes the operation again";
    // Undo stores the inverse of what it has just done. A cut goes Cut, Uncut, Cut; a paste goes
    // Paste, Cut, Uncut, so a paste made again is kept as Uncut and no longer as Paste.
    EXPECT_EQ(cmd_undo_kind(), cmd_inverse_kind(c.undo_kind));
    // The next row opens a new piece and expects nothing but its own three icons.
    close_piece_now();
  }
}

// A stand-in map window of the root, active.
class CmdMapTest : public CmdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
    open_new_piece();
    map2_close_all();  // the stand-in takes the place of the real window
    // The value carries the root's NodeId, which makes this the map window of the root for a
    // search by kind and icon. The real window has to be closed before, or there would be two.
    map_ = child(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
    // The window is made active in the platform layer and in the desk layer, by a call to each.
    pwin_activate(map_);
    wnd_set_active(map_, 1);
  }
  WindowId map_ = 0;
};

TEST_F(CmdMapTest, UndoOpensTheMapWindowAgain) {
  make("A");
  const NodeId b = make("B");
  maputil_set_selected(b, true);
  EditOperation cut;
  cut.kind = EDIT_CUT;
  cmd_run_operation(&cut);
  EXPECT_EQ(titles(), (Titles{"A"}));
  // Another window takes the front after the cut, so the map window can be in front at the end
  // only if Undo brought it there.
  const WindowId other = child(WND_KIND_VARIABLES);
  ASSERT_EQ(wnd_get_front_window(), other);
  cmd_undo_operation();
  EXPECT_EQ(titles(), (Titles{"A", "B"}));
  // Undo asks for the root's map window by kind and icon, and the window that is already open
  // answers the request; the last check compares it with map_.
  EXPECT_EQ(wind_a_last_request().kind, WND_KIND_MAP);
  EXPECT_EQ(wind_a_last_request().icon, ndworld_node(1, NODE_ROOT));
  EXPECT_EQ(wnd_get_front_window(), map_) << "the map window is in front again";
}

TEST_F(CmdMapTest, ABranchingIconIsCutOnlyWithItsAttachedIcons) {
  const NodeId decision = make("Choose", NODE_DECISION);
  const NodeId path1 = node_create(1, NODE_MAP, "Path 1", 0);
  // The two paths hang on the decision and not on the root, so titles() does not show them, but
  // they are what makes the cut ask first.
  const NodeId path2 = node_create(1, NODE_MAP, "Path 2", 0);
  ASSERT_EQ(node_link_at(path1, decision, 2, 1), 1);
  ASSERT_EQ(node_link_at(path2, decision, 2, 2), 1);
  make("After");
  maputil_set_selected(decision, true);
  struct Case {
    const char* name;
    uint32_t command;
    int32_t answer;  // to alert 2: 1 selects the attached icons
    Titles after;
    int16_t kind;
  };
  // The rows share one piece and their order matters: the two refusals must leave the decision in
  // place for the cut that ends the list. They also expect EDIT_NONE, which holds while nothing
  // has been kept yet.
  const Case cases[] = {
      {"refused cut", 202, 2, {"Choose", "After"}, EDIT_NONE},
      {"refused clear", 205, 2, {"Choose", "After"}, EDIT_NONE},
      {"cut with the attached icons", 202, 1, {"After"}, EDIT_CUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = pmodal_question_count();
    pmodal_script_answer(0, c.answer);
    // A refused question is not a refused command, so the answer is 1 in each of the three rows.
    EXPECT_EQ(cmd_do_command(c.command), 1);
    EXPECT_EQ(pmodal_question_count(), asked + 1) << "alert 2 was shown";
    EXPECT_EQ(titles(), c.after);
    EXPECT_EQ(cmd_undo_kind(), c.kind);
  }
}

TEST_F(CmdTest, RunRunFromFlagAndProceedOrPauseDriveTheEngine) {
  open_new_piece();
  make("A");
  const NodeId b = make("B");
  const NodeId root = ndworld_node(1, NODE_ROOT);
  // The flag stands at B, which tells a run from the flag, starting at B, from a run from the top,
  // starting at the root.
  marktest::place_at_icon(MARK_START_FLAG, static_cast<int32_t>(b));
  struct Case {
    const char* name;
    uint32_t command;
    NodeId current;  // 0: not looked at
    int32_t frozen;
  };
  // State carries over from row to row. Pause needs the run of the row before it, the same id 1003
  // then proceeds because the piece is frozen, and the last row needs the second pause to show
  // that Run lifts it.
  const Case cases[] = {
      {"run from the flag", 1002, b, 0},   {"run from the top", 1001, root, 0},
      {"run from the flag again", 1002, b, 0}, {"pause", 1003, 0, 1},
      {"proceed", 1003, 0, 0},             {"pause again", 1003, 0, 1},
      {"run restarts a paused piece", 1001, root, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowId align = child(WND_KIND_ALIGNMENT);
    const int32_t jumps = jmp_stack_clears();
    BitmapCacheEntry cached{};
    // A bitmap is put in the cache for each row, so a flush by the command can be told from a
    // cache that was empty anyway.
    cached.image = pbmp_create(16, 4, 1);
    ASSERT_EQ(cache_store(77, &cached), 1);
    const int32_t held = cache_count();
    EXPECT_EQ(cmd_do_command(c.command), 1);
    EXPECT_EQ(cmd_is_starting_run(), 0) << "the flag is down once the command is set up";
    EXPECT_NE(sim_get_window(), 0u) << "the presentation window is shown";
    if (c.current) {
      EXPECT_EQ(exkernel_current_icon(), c.current);
    }
    EXPECT_EQ(exkernel_is_frozen(), c.frozen);
    const bool run = c.command != 1003;
    EXPECT_EQ(pwin_is_window(align), !run) << "a run closes the align palette";
    // A pause leaves the palette open; it is removed here so that the next row starts with one
    // palette of its own.
    if (pwin_is_window(align)) wnd_destroy(align);
    EXPECT_EQ(jmp_stack_clears(), jumps + (run ? 1 : 0));
    EXPECT_EQ(cache_count(), run ? 0 : held) << "a run flushes the bitmap cache";
    // After a pause the bitmap is still cached, and the next row stores one under the same key 77.
    cache_flush();
  }
}

// A running full-screen presentation over the maximised main window.
class CmdFullScreenTest : public CmdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
    open_new_piece();
    // The size is set before the presentation window is made and placed, and the main window is
    // maximised first. The two assertions at the end confirm the full-screen state with the menus
    // off, from which the tests start.
    node_set_attr(ndworld_node(1, NODE_ROOT), NODE_ATTR_SCREEN_SIZE, WNDPT_SIZE_SCREEN);
    pwin_maximize(main_);
    exkernel_set_frozen(0);
    sim_show_window(0);
    presentation_ = sim_get_window();
    ASSERT_NE(presentation_, 0u);
    wndpt_place_presentation(presentation_);
    ASSERT_TRUE(wndpt_presentation_hides_menu());
    ASSERT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_OFF);
  }
  // Screen coordinates are used because the main window's caption and menus change around the
  // presentation; a rectangle relative to the main window could hide a move.
  PRect on_screen() const {
    PRect rect{};
    pwin_get_screen_rect(presentation_, &rect);
    return rect;
  }
  static void run_loop() {
    PMessage message{};
    while (pwin_peek(&message, 0, 0, 0, true)) main_process_message(message);
  }
  static void press_ctrl_space() {
    // Control goes down before Space and comes up after it. The queue is emptied after each key,
    // so Space is handled while Control is still held.
    for (const auto& [vk, down] : {std::pair{VK_CONTROL, true}, std::pair{VK_SPACE, true},
                                   std::pair{VK_SPACE, false}, std::pair{VK_CONTROL, false}}) {
      pinput_key(vk, down);
      run_loop();
    }
  }
  WindowId presentation_ = 0;
};

bool same(const PRect& a, const PRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(CmdFullScreenTest, AuthorMenusComeAndGoWithoutMovingThePresentation) {
  const PRect before = on_screen();
  for (bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Ctrl+Space" : "command 32752");
    // The presentation starts with the menus off and a round ends with them off, so the keyboard
    // round begins from the same state as the command round.
    for (int16_t want : {WNDPT_CAPTION_MENUS_ON, WNDPT_CAPTION_MENUS_OFF}) {
      if (by_key) {
        press_ctrl_space();
        // The key is expected to end in the dispatcher as the same command id, not in a path of
        // its own.
        EXPECT_EQ(cmd_last_command(), 32752u);
      } else {
        EXPECT_EQ(cmd_do_command(CMD_AUTHOR_MENUS), 1);
      }
      EXPECT_EQ(wndpt_get_caption_state(), want);
      // The main window's caption is hidden while the author menus are on and is back when they
      // are off, the reverse of what one might expect.
      EXPECT_EQ(wndpt_is_main_caption_hidden(), want == WNDPT_CAPTION_MENUS_ON);
      EXPECT_TRUE(same(on_screen(), before)) << "the presentation stays where it is on the screen";
    }
  }
}

TEST_F(CmdFullScreenTest, PauseShowsTheAuthorMenusAndRunHidesThem) {
  const PRect before = on_screen();
  EXPECT_EQ(cmd_do_command(CMD_PROCEED_OR_PAUSE), 1);
  EXPECT_EQ(exkernel_is_frozen(), 1);
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_ON);
  // Run is given to a frozen piece here. It brings back the caption state SetUp left, and the
  // rectangle is then compared with the one taken before the pause.
  EXPECT_EQ(cmd_do_command(CMD_RUN), 1);
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_OFF);
  EXPECT_TRUE(same(on_screen(), before));
}

// Style commands on the toolbox's selection: a set bit goes, else it is
// added and the bits it excludes go.
TEST_F(CmdTest, StyleCommandsChangeTheToolboxSelection) {
  open_new_piece();
  const NodeId icon = make("Display");
  // Opening the display makes the toolbox active, and style commands then act on its selection;
  // the assertion below makes sure of that before the table runs.
  ASSERT_EQ(image_open_display(icon), 1);
  ASSERT_TRUE(tbwind_is_toolbox_active());
  struct Case {
    int16_t style;
    uint32_t command;
    int16_t want;
  };
  const Case cases[] = {{0x05, 911, 0x00}, {0x00, 912, 0x01}, {0x01, 912, 0x00}, {0x40, 915, 0x20},
                        {0x20, 916, 0x40}, {0x04, 914, 0x00}, {0x02, 913, 0x00}, {0x00, 913, 0x02}};
  for (const Case& c : cases) {
    TextAttributes selection{};
    selection.style = c.style;
    // The mask says which fields of the attributes count, here the styles and the size. The row's
    // start style is written straight to the selection, so rows do not build on each other.
    tbattrib_set_selection_text(&selection, TEXT_ATTR_STYLES | TEXT_ATTR_SIZE);
    EXPECT_EQ(cmd_do_command(c.command), 1);
    TextAttributes now{};
    // The style field means something only when the returned mask includes it, so the mask is
    // checked before the value is read.
    ASSERT_NE(tbattrib_get_attributes(&now, TEXT_ATTR_STYLES) & TEXT_ATTR_STYLES, 0u);
    EXPECT_EQ(now.style, c.want) << c.command << " on 0x" << std::hex << c.style;
  }
  // The selection is given up before the editing ends.
  tbattrib_set_selection_text(nullptr, 0);
  image_end_editing();
}

TEST_F(CmdTest, GridAndHelpCommandsReachTheirOwners) {
  open_new_piece();
  const WindowId dialog = child(150);
  // The piece was just changed by the setup; clearing the mark lets the check below credit the
  // grid command with setting it.
  ndworld_set_dirty(1, 0);
  // The start state is read and not assumed. The grid, and the snap further down, are switched
  // twice, so both end as they were found.
  const bool shown = (tbgrid_is_grid_shown() != 0);
  EXPECT_EQ(cmd_do_command(CMD_SHOW_GRID), 1);
  EXPECT_EQ((tbgrid_is_grid_shown() != 0), !shown);
  EXPECT_EQ(ndworld_is_dirty(1), 1) << "the piece is marked modified";
  ASSERT_FALSE(g_cmd_heard.empty());
  // The grid notice comes ahead of the general command message and carries the new state: 1 when
  // the grid has just been shown.
  const CmdHeard& grid = g_cmd_heard.front();
  EXPECT_EQ(grid.dialog, dialog);
  EXPECT_EQ(grid.message, DLG_MSG_GRID_SHOWN);
  EXPECT_EQ(grid.argument, shown ? 0u : 1u);
  EXPECT_EQ(cmd_do_command(CMD_SHOW_GRID), 1);
  EXPECT_EQ((tbgrid_is_grid_shown() != 0), shown);
  const bool snap = (tbgrid_get_snap() != 0);
  EXPECT_EQ(cmd_do_command(CMD_SNAP_TO_GRID), 1);
  EXPECT_EQ((tbgrid_get_snap() != 0), !snap);
  EXPECT_EQ(cmd_do_command(CMD_SNAP_TO_GRID), 1);
  EXPECT_EQ((tbgrid_get_snap() != 0), snap);

  // The Help menu: without a help folder both ask for alert 114; the
  // about box runs until a key.
  help_set_folder("/nonexistent/help");
  for (uint32_t id : {1101u, 1102u, 1103u}) {
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    EXPECT_EQ(cmd_do_command(id), 1);
  }
  EXPECT_FALSE(help_pointer_mode());
  help_set_folder(nullptr);
  const int32_t about = about_shown_count(0);
  // The about box is modal and would wait for a key, so Escape is scripted before the command.
  pmodal_script_answer(ABOUT_TEMPLATE, PMODAL_ESCAPE);
  EXPECT_EQ(cmd_do_command(CMD_ABOUT), 1);
  EXPECT_EQ(about_shown_count(0), about + 1);
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

// Commands whose dialogs or owners are not built reach the stand-in of
// their owner with the icon or file they act on.
TEST_F(CmdTest, DialogCommandsReachTheirOwnersWithTheirIconOrFile) {
  open_new_piece();
  const NodeId icon = make("Current");
  const int32_t root = static_cast<int32_t>(ndworld_node(1, NODE_ROOT));
  // File 1 in the high word and 0 in the low word, which makes 65536.
  const int32_t file = 1 << 16;
  struct Case {
    uint32_t id;
    bool toolbox;
    int32_t value;  // -1: the current icon (the toolbox's)
  };
  const Case cases[] = {
      {103, false, file}, {211, true, -1},
      {219, false, file}, {301, false, root}, {304, false, root}, {493, false, file}, {494, false, file},
      {613, true, -1},   {901, false, 0},    {928, false, file}, {929, true, file},  {996, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.toolbox) {
      ASSERT_EQ(image_open_display(icon), 1);
    } else {
      // A row before may have left the toolbox open, and a command must then not find it.
      image_end_editing();
    }
    // Clears the record of the last dialog, so a command that opens nothing is not taken for the
    // one before it.
    dlg_open_command_dialog(0, 0);
    // Get Info opens the information dialog itself, with its own handler.
    if (c.id == 211) dlg_set_handler(DLGINFO_ICON, own_handlers_[0]);
    if (c.id == 301) pmodal_script_answer(142, 2);   // New Variable runs: Cancel
    if (c.id == 304) pmodal_script_answer(2000, 2);  // Load Function's file dialog: Cancel
    // Cursors... runs the Cursors dialog in library mode.
    if (c.id == 494) pmodal_script_answer(168, 2);
    if (c.id == 613) pmodal_script_answer(160, PMODAL_ESCAPE);  // Keywords runs: closed
    EXPECT_EQ(cmd_do_command(c.id), 1);
    EXPECT_EQ(pmodal_script_pending(), 0u) << "the dialog the command runs was answered";
    // No row expects -2, so a call that leaves the value unwritten fails the comparison.
    int32_t value = -2;
    EXPECT_EQ(dlg_last_command_dialog(&value), c.id);
    EXPECT_EQ(value, c.value == -1 ? static_cast<int32_t>(icon) : c.value);
    if (c.id == 211) {
      // Get Info opens the current icon's information dialog.
      EXPECT_NE(wnd_find(static_cast<int16_t>(DLGINFO_ICON), static_cast<int32_t>(icon)), 0u);
      // The information window is closed while its real handler is still in place; the recorder
      // goes back after that.
      EXPECT_EQ(dlg_close_by_kind(static_cast<int16_t>(DLGINFO_ICON)), 1);
      dlg_set_handler(DLGINFO_ICON, cmd_test_record);
    }
  }
  image_end_editing();
  dlg_open_command_dialog(0, 0);
  // The command is taken and answers 1 but opens no dialog, as the toolbox was closed just above.
  EXPECT_EQ(cmd_do_command(CMD_EDIT_NAVIGATION), 1);
  EXPECT_EQ(dlg_last_command_dialog(nullptr), 0u) << "Edit Navigation needs the toolbox";
}

// Video Setup runs dialog 221; with no video driver in the program's folder
// it cannot be filled and says so.
TEST_F(CmdTest, VideoSetupRunsTheSetupDialog) {
  open_new_piece();
  dlg_open_command_dialog(0, 0);
  pmodal_script_label(229, "OK");
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(cmd_do_command(CMD_VIDEO_SETUP), 1);
  // The setup dialog is run directly, so the record that dlg_open_command_dialog keeps stays at 0.
  // The one question counted below is the message that it cannot be filled.
  EXPECT_EQ(dlg_last_command_dialog(nullptr), 0u);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

TEST_F(CmdTest, PrintOleFindAndLibraryCommandsReachTheirOwners) {
  open_new_piece();
  const NodeId root = ndworld_node(1, NODE_ROOT);
  // No default printer: Page Setup, Print and Print Screen each say so.
  PprintRecorder recorder;
  // The recorder stands in for the printer, and without a destination the print commands find
  // none.
  recorder.has_destination = false;
  pprint_set_recorder(&recorder);
  for (uint32_t id : {113u, 114u, 115u}) {
    SCOPED_TRACE(id);
    pmodal_script_answer(229, 1);
    EXPECT_EQ(cmd_do_command(id), 1);
    // The pointer is asserted before it is read. Comparing the template shows that the question
    // was alert 229.
    ASSERT_NE(pmodal_last_question(), nullptr);
    EXPECT_EQ(pmodal_last_question()->template_id, 229);
    EXPECT_EQ(pmodal_script_pending(), 0u);
  }
  EXPECT_EQ(prnta_print_root(), root) << "without a library window the piece is printed";
  // The alert ended the three commands before an event reached the printer.
  EXPECT_TRUE(recorder.events.empty());

  // Make Static without the toolbox: the map window in front, else the piece.
  uint32_t map = 1;
  EXPECT_EQ(cmd_do_command(CMD_MAKE_STATIC), 1);
  EXPECT_EQ(oleobj_last_menu_command(&map), 218u);
  EXPECT_EQ(map, root);
  // A window of another kind is put in front, so Find Again has a front window that the test can
  // name.
  const WindowId variables = child(WND_KIND_VARIABLES);
  EXPECT_EQ(cmd_do_command(CMD_FIND_AGAIN), 1);
  EXPECT_EQ(dlgfind_last_find_again(), variables) << "Find Again goes on from the front window";

  const int32_t libraries = cllibs_count_libraries(0);
  EXPECT_EQ(cmd_do_command(CMD_NEW_LIBRARY), 1);
  EXPECT_EQ(cllibs_count_libraries(0), libraries + 1);
  const WindowId library = wnd_find_kind(WND_KIND_LIBRARY);
  ASSERT_TRUE(clwnd_is_library_window(library)) << "the new library has its window";
  // With the library window active, Print takes the library's root in place of the piece's, which
  // the print root below shows.
  wnd_set_active(library, 1);
  pmodal_script_answer(229, 1);
  EXPECT_EQ(cmd_do_command(CMD_PRINT), 1);
  EXPECT_EQ(prnta_print_root(), maputil_get_window_map_icon(library));

  // The Delete key in a library window is the Edit menu's Clear.
  const int32_t world = clwnd_get_window_file(library);
  const NodeId gone = node_create(world, NODE_CALC, "Gone", 0);
  ASSERT_EQ(node_link_at(gone, ndworld_node(world, NODE_LIBRARY_ROOT), 2, 1), 1);
  // The node was linked straight into the tree, so the window is told about its new row
  // separately; without the row there is nothing to select or clear.
  clwnd_add_library_icon(clwnd_get_window_library(library), gone, 1);
  maputil_select_icon(gone);
  // Delete acts on the window's selected icon, so the selection is made certain before the key is
  // sent.
  ASSERT_EQ(clwnd_selected_icon(library), gone);
  clwnd_on_char(library, VK_DELETE, false);
  EXPECT_TRUE(clwnd_row_icons(library).empty()) << "the selected icon is cleared from the library";
  // The recorder is a local of this test and must be taken out before it goes out of scope.
  pprint_set_recorder(nullptr);
}

}  // namespace
