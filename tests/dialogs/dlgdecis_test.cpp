// The Decision, decision path and Wait options dialogs on a built piece
// open in the shell.
#include "dialogs/dlgdecis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgerase.h"
#include "dialogs/dlgintr.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgtrans.h"
#include "engine/exobj.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "flowline/hooks.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/sheet_util.h"
#include "tests/shell/shellwin_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgdecistest {

namespace stdfs = std::filesystem;

// Runs the decision, path, wait, erase and interaction dialogs on a small piece that is built,
// saved and reopened for each test. The tests open a dialog with open(), work its controls with
// click() and type(), and compare the node attributes and properties it stores. Printing takes
// another way: describe() empties this vector and dispatches to the dialog's handler, and the
// print hooks set in SetUp append the lines here. The hooks are lambdas without captures, so the
// lines have to live outside the fixture.
std::vector<std::pair<std::string, int32_t>> g_printed;  // (text, indent); a bold line starts with "*"

// What the icon stores: its record, the dialogs' properties and its title.
std::string icon_bytes(NodeId icon) {
  std::string out;
  if (const uint8_t* record = node_get_record(icon)) out.assign(reinterpret_cast<const char*>(record), 64);
  // Tag 11 is the erase list, and 1036 to 1039 hold the expressions of the four position fields.
  for (uint16_t tag : {10, 11, 13, 1002, 1003, 1004, 1005, 1006, 1007, 1036, 1037, 1038, 1039}) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
    // A missing property is written as "-", which keeps it apart from an empty one: "|11:-"
    // against "|11:".
    out += "|" + std::to_string(tag) + ":" + (value ? std::string(reinterpret_cast<const char*>(value), length) : "-");
  }
  char title[256] = {};
  title_get_title(icon, title, sizeof title);
  return out + "|" + title;
}

// Holds the piece the tests share by title: the decision "Decide" with four paths, the wait
// "Pause", three displays, the erase "Wipe" and the interaction "Ask". It is rebuilt for each
// test, so a test may change or delete icons freely.
class DlgdecisTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgdecis");
    // A fatal failure inside a helper returns from that helper alone, so the macro is needed to
    // stop SetUp as well.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "decide.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId decide = piecebld_add(piecebld_root(2), NODE_DECISION, "Decide");
    // One path of each of four types, since the path dialog names its edit button after the type.
    const struct {
      int32_t type;
      const char* title;
    } paths[] = {{NODE_DISPLAY, "Show"}, {NODE_WAIT, "Hold"}, {NODE_CALC, "Count"}, {NODE_MAP, "Group"}};
    for (const auto& p : paths) ASSERT_NE(piecebld_attach(decide, p.type, p.title, 0), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_WAIT, "Pause"), 0u);
    for (const char* title : {"Picture", "Caption", "Gone"}) ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, title), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_ERASE, "Wipe"), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_INTERACTION, "Ask"), 0u);
    // The shell opens the piece from its file, so the built copy has to be saved and closed first.
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pmodal_script_clear();
    g_printed.clear();
    upper_hooks.prnta_print_line = [](const char* text, int32_t indent) { g_printed.emplace_back(text, indent); };
    upper_hooks.prnta_print_bold_line = [](const char* text, int32_t indent) {
      g_printed.emplace_back(std::string("*") + text, indent);
    };
  }
  void TearDown() override {
    for (int32_t id : {DLGDECIS_DECISION_DIALOG, DLGDECIS_WAIT_DIALOG, DLGDECIS_PATH_DIALOG, DLGERASE_DIALOG, DLGINTR_DIALOG}) {
      // Repeats until the call answers zero, so several dialogs of one id left open by a failed
      // test are closed too.
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    upper_hooks_reset();
    // Checked before the clear below, which would hide a script entry that a test left unused.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }

  // The piece was built as number 2, but once opened in the shell it is looked up as number 1.
  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  // A fatal assertion needs a void function, so this one only records the failure and callers that
  // must stop check the result again.
  static WindowId open(int32_t kind, NodeId node) {
    const WindowId dialog = wind_a_open(kind, static_cast<int32_t>(node), nullptr);
    EXPECT_NE(dialog, 0u) << kind;
    return dialog;
  }
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  // Selects the whole text, 0 to -1, and replaces it, so nothing of the old value remains and ""
  // empties the field. The text parameter is released only after the send that uses it.
  static void type(WindowId dialog, int32_t control, const char* typed) {
    const WindowId field = pwin_get_item(dialog, control);
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    const int32_t param = pctl_text_param(typed);
    pwin_send(field, PCTL_EM_REPLACESEL, 0, param);
    pctl_release_param(param);
  }
  static std::string text(WindowId dialog, int32_t control) { return pwin_get_text(pwin_get_item(dialog, control)); }
  // Prints the icon's description as the printing of a piece does.
  static void describe(int32_t dialog_id, NodeId node) {
    g_printed.clear();
    DialogMessage block{};
    block.dialog_id = static_cast<int16_t>(dialog_id);
    block.context = static_cast<int32_t>(node);
    void* items = nullptr;
    // A nonzero answer means that the handler has put an item table into the block, and this
    // function then has to free it.
    if (dlg_dispatch(DLG_MSG_ITEM_TABLE, &block)) items = block.pointer;
    dlg_set_printing_item_table(static_cast<const DialogItem*>(items));
    // The same block is used for the second message, so the table pointer is taken out before the
    // handler sees it again.
    block.pointer = nullptr;
    dlg_dispatch(DLG_MSG_DESCRIBE, &block);
    // The printing code lets go of the table before it is freed, so it keeps no pointer to
    // released memory.
    dlg_set_printing_item_table(nullptr);
    if (items) mem32_free_locked(items);
  }

  // A shown object of the icon in the presentation window.
  static void show_object(NodeId node, const Rect& bounds) {
    constexpr int32_t kSize = static_cast<int32_t>(sizeof(DisplayObject));
    uint8_t record[kSize] = {};
    dispobj_init_record(record, kSize, dispobj_plain_proc, 0, bounds);
    ASSERT_NE(exobj_create_object(record, dispobj_plain_proc, node, EXOBJ_ROLE_DISPLAY, DISPOBJ_BACK_LAYER, 0), 0);
    // A plain object answers hits on its handles only: selected, a press on
    // its corner finds it.
    DisplayObject* object = exobj_find_object(node, EXOBJ_ROLE_DISPLAY);
    ASSERT_NE(object, nullptr);
    object->flags |= DISPOBJ_SELECTED;
    dmlist_unlock(dispobj_presentation_list());
  }
  // Answers false for an icon without a display object, and in that case there is no lock to
  // release. For a found object the flag is read before the unlock.
  static bool shown(NodeId node) {
    DisplayObject* object = exobj_find_object(node, EXOBJ_ROLE_DISPLAY);
    if (!object) return false;
    const bool on = (object->flags & DISPOBJ_SHOWN) != 0;
    dmlist_unlock(dispobj_presentation_list());
    return on;
  }
  // Hands the erase handler a mouse message directly, with the point in the block, so no real
  // click in the presentation window is needed.
  static void press(WindowId dialog, NodeId node, int32_t x, int32_t y) {
    DialogMessage block{};
    block.dialog_id = DLGERASE_DIALOG;
    block.dialog = dialog;
    block.context = static_cast<int32_t>(node);
    block.x = x;
    block.y = y;
    dlg_dispatch(DLG_MSG_MOUSE_FIRST + 1, &block);
  }
  // Builds one list entry of four bytes, low byte first: the low 16 bits of the node id, then the
  // role. Index 0x0105 with role 2 gives 05 01 02 00.
  static std::string entry(NodeId node, int16_t role) {
    const uint32_t index = node & 0xFFFF;
    const char bytes[4] = {static_cast<char>(index), static_cast<char>(index >> 8), static_cast<char>(role),
                           static_cast<char>(role >> 8)};
    return std::string(bytes, 4);
  }
  // Passes the size explicitly because entries contain zero bytes. The size need not be a multiple
  // of four, which the tests use for broken lists.
  static void set_list(NodeId node, const std::string& bytes) {
    ndgroup_set_prop(node, DLGERASE_LIST_PROPERTY, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Answers "-" when the icon has no list property, so a removed list and an empty one can be told
  // apart.
  static std::string list(NodeId node) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(node, DLGERASE_LIST_PROPERTY, &length);
    return value ? std::string(reinterpret_cast<const char*>(value), length) : "-";
  }

  // Removed last in TearDown, after the program that opened the piece file has stopped.
  stdfs::path dir_;
};

TEST_F(DlgdecisTest, OpeningTheIconsOpensTheirDialogs) {
  // The wait dialog has a fixed caption, while the other two show the icon's title. The path
  // dialog is opened by its own dialog id as the kind.
  const struct {
    int32_t kind;
    const char* title;
    int32_t id;
    const char* caption;
  } cases[] = {
      {WINDA_KIND_DECISION, "Decide", 105, "Decide"},
      {WINDA_KIND_WAIT, "Pause", 106, "Wait Options"},
      {DLGDECIS_PATH_DIALOG, "Show", 132, "Show"},
  };
  for (const auto& c : cases) {
    const WindowId dialog = open(c.kind, icon(c.title));
    ASSERT_NE(dialog, 0u) << c.title;
    EXPECT_EQ(wnd_get_kind(dialog), c.id);
    EXPECT_EQ(pwin_get_text(dialog), c.caption);
    click(dialog, DLG_ID_CANCEL);
    EXPECT_FALSE(pwin_is_window(dialog));
  }
}

TEST_F(DlgdecisTest, DecisionChecksFollowBranchingAndTimeLimit) {
  const NodeId decide = icon("Decide");
  // Set before the dialog opens, because the check box takes its first state from the icon.
  node_set_attr(decide, NODE_ATTR_RESET_PATHS, 1);
  const WindowId dialog = open(WINDA_KIND_DECISION, decide);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, 17));
  EXPECT_EQ(dlg_get_check(dialog, 17), 1);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 16)) << "no time limit yet";
  // The order matters: radio buttons 4 and 6 disable and clear check 17, and the 3 or 5 after them
  // must bring the check back. The dialog therefore remembers the choice while the box is
  // disabled, although the stored attribute is 0 meanwhile.
  const struct {
    int32_t radio;
    int16_t branch;
    bool enabled;
    int32_t checked;
  } cases[] = {{4, 2, false, 0}, {3, 0, true, 1}, {6, 3, false, 0}, {5, 1, true, 1}};
  for (const auto& c : cases) {
    click(dialog, c.radio);
    EXPECT_EQ(node_get_attr(decide, NODE_ATTR_DECISION_BRANCH), c.branch) << c.radio;
    EXPECT_EQ(dlg_is_item_enabled(dialog, 17) != 0, c.enabled) << c.radio;
    EXPECT_EQ(dlg_get_check(dialog, 17), c.checked) << c.radio;
    EXPECT_EQ(node_get_attr(decide, NODE_ATTR_RESET_PATHS), c.checked) << c.radio;
  }
  // Typing a count chooses the times radio button.
  type(dialog, 9, "3");
  EXPECT_EQ(dlg_get_check(dialog, 8), 1);
  // This 3 is the mode for a fixed number of times and not the typed count. The printing test sets
  // the same 3 and still prints "Repeat 4 times."
  EXPECT_EQ(node_get_attr(decide, NODE_ATTR_DECISION_REPEAT), 3);
  // The time remaining only shows with a time limit.
  type(dialog, 15, "5");
  ASSERT_TRUE(dlg_is_item_enabled(dialog, 16));
  click(dialog, 16);
  EXPECT_EQ(node_get_attr(decide, NODE_ATTR_DECISION_SHOW_TIME), 1);
  type(dialog, 15, "");
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 16));
  EXPECT_EQ(dlg_get_check(dialog, 16), 0);
  EXPECT_EQ(node_get_attr(decide, NODE_ATTR_DECISION_SHOW_TIME), 0);
  type(dialog, 15, "7");
  // The check cleared with the empty limit comes back with a new one, without another click.
  EXPECT_EQ(dlg_get_check(dialog, 16), 1);
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(node_get_attr(decide, NODE_ATTR_DECISION_SHOW_TIME), 1);
}

TEST_F(DlgdecisTest, PrintedDescriptions) {
  const NodeId decide = icon("Decide");
  WindowId dialog = open(WINDA_KIND_DECISION, decide);
  type(dialog, 9, "4");
  type(dialog, 13, "3 > 2");
  // Chooses the condition after the count was typed, so the count 4 stays stored but unused until
  // the mode changes below.
  click(dialog, 12);
  click(dialog, DLG_ID_OK);
  describe(DLGDECIS_DECISION_DIALOG, decide);
  EXPECT_EQ(g_printed, (std::vector<std::pair<std::string, int32_t>>{{"*Decision Options", 0},
                                                                     {"Selection: sequential.", 15},
                                                                     {"Repeat: until condition is TRUE.", 15},
                                                                     {"\t  \"3 > 2\"", 15}}));
  // Switches the mode behind the dialog's back. The condition line disappears, which leaves the
  // heading, the selection and the count typed earlier.
  node_set_attr(decide, NODE_ATTR_DECISION_REPEAT, 3);
  describe(DLGDECIS_DECISION_DIALOG, decide);
  EXPECT_EQ(g_printed.size(), 3u);
  EXPECT_EQ(g_printed.back().first, "Repeat 4 times.");

  const NodeId pause = icon("Pause");
  node_set_attr(pause, NODE_ATTR_WAIT_FOR_CLICK, 1);
  describe(DLGDECIS_WAIT_DIALOG, pause);
  EXPECT_EQ(g_printed,
            (std::vector<std::pair<std::string, int32_t>>{{"*Wait Options", 0}, {"Wait until mouse click.", 15}}));

  const NodeId show = icon("Show");
  // The attributes are set directly here, so this part tests the wording alone: 2 prints as "upon
  // exit".
  node_set_attr(show, NODE_ATTR_ERASE, 2);
  node_set_attr(show, NODE_ATTR_PAUSE, 1);
  describe(DLGDECIS_PATH_DIALOG, show);
  EXPECT_EQ(g_printed, (std::vector<std::pair<std::string, int32_t>>{
                           {"*Decision Options", 0}, {"Erase: upon exit.", 15}, {"Pause before branching.", 15}}));
}

TEST_F(DlgdecisTest, DecisionPathListAndButtons) {
  const struct {
    const char* title;
    const char* edit;
  } cases[] = {{"Show", "OK - Edit Display"}, {"Hold", "OK - Edit Wait"}, {"Count", "OK - Edit Calc"},
               {"Group", "OK - Edit Map"}};
  for (const auto& c : cases) {
    const NodeId path = icon(c.title);
    // The stored value 1 has no entry of its own in the expected display: the list shows it as the
    // entry with data 0.
    node_set_attr(path, NODE_ATTR_ERASE, 1);
    const WindowId dialog = open(DLGDECIS_PATH_DIALOG, path);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(text(dialog, 1), c.edit);
    EXPECT_EQ(dlg_list_get_selected_data(dialog, 3), 0) << "shown as Before Next Selection";
    char shown_text[64] = {};
    dlg_list_get_text(dialog, 3, dlg_list_get_selection(dialog, 3), shown_text, sizeof shown_text);
    EXPECT_STREQ(shown_text, "Before Next Selection");
    dlg_list_select(dialog, 3, 3);
    // The choice above is made by code, so the notification that a user's choice would send is
    // sent by hand.
    pctl_notify(pwin_get_item(dialog, 3), PCTL_CBN_SELCHANGE);
    click(dialog, 5);
    EXPECT_FALSE(pwin_is_window(dialog)) << "5 is OK";
    // Position 3 is stored as the value 3.
    EXPECT_EQ(node_get_attr(path, NODE_ATTR_ERASE), 3);
    // Control 5 closes the dialog without going on to an editor, unlike control 1 with its "OK -
    // Edit" caption. For "Hold" that editor would be the wait dialog.
    EXPECT_EQ(wnd_find(static_cast<int16_t>(WINDA_KIND_WAIT), static_cast<int32_t>(path)), 0u);
  }
}

TEST_F(DlgdecisTest, WaitShowButtonAndTimeLimit) {
  const NodeId pause = icon("Pause");
  const WindowId dialog = open(WINDA_KIND_WAIT, pause);
  // Without a time limit there is no remaining time to show, so the box starts disabled.
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 6));
  click(dialog, 7);
  EXPECT_EQ(node_get_attr(pause, NODE_ATTR_WAIT_SHOW_BUTTON), 1);
  EXPECT_TRUE(exobj_has_object(pause, EXOBJ_ROLE_CONTINUE)) << "shown at once";
  click(dialog, 7);
  EXPECT_FALSE(exobj_has_object(pause, EXOBJ_ROLE_CONTINUE)) << "erased at once";
  // The third click leaves the button switched on for the checks after OK.
  click(dialog, 7);
  type(dialog, 5, "2");
  click(dialog, 6);
  type(dialog, 5, "");
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 6));
  EXPECT_EQ(node_get_attr(pause, NODE_ATTR_WAIT_SHOW_TIME), 0);
  type(dialog, 5, "2");
  // The new limit restores the choice made before the field was emptied.
  EXPECT_EQ(node_get_attr(pause, NODE_ATTR_WAIT_SHOW_TIME), 1);
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(exobj_has_object(pause, EXOBJ_ROLE_CONTINUE)) << "the wait is not running";
  // OK takes the button off the screen but keeps the setting that it should be shown.
  EXPECT_EQ(node_get_attr(pause, NODE_ATTR_WAIT_SHOW_BUTTON), 1);
}

TEST_F(DlgdecisTest, OkStoresAndCancelLeavesTheIconAsItWas) {
  // Each case clicks one check box and, where the field is not 0, also types "9", so an OK has
  // something to store.
  const struct {
    int32_t kind;
    const char* title;
    int32_t check;
    int32_t field;
  } cases[] = {
      {WINDA_KIND_DECISION, "Decide", 17, 15},
      {WINDA_KIND_WAIT, "Pause", 4, 5},
      {DLGDECIS_PATH_DIALOG, "Hold", 4, 0},
      {WINDA_KIND_ERASE, "Wipe", DLGERASE_EXCEPT, 0},
      {WINDA_KIND_RESPONSE, "Ask", 15, 12},
  };
  for (const auto& c : cases) {
    const NodeId node = icon(c.title);
    const std::string before = icon_bytes(node);
    // Cancel comes first because the bytes are taken once: after an OK they would differ and the
    // Cancel check could not hold.
    for (int32_t button : {DLG_ID_CANCEL, DLG_ID_OK}) {
      const WindowId dialog = open(c.kind, node);
      ASSERT_NE(dialog, 0u);
      click(dialog, c.check);
      if (c.field) type(dialog, c.field, "9");
      click(dialog, button);
      EXPECT_FALSE(pwin_is_window(dialog));
      // Requires equal bytes for Cancel and different bytes for OK in one comparison.
      EXPECT_EQ(icon_bytes(node) == before, button == DLG_ID_CANCEL) << c.title << " " << button;
    }
  }
}

TEST_F(DlgdecisTest, EraseItemHeightFollowsTheLineSpacing) {
  // The height is the spacing plus 2 but at least 23: 21 gives 23, 22 gives 24, and 10 still gives
  // 23.
  const int32_t cases[][2] = {{10, 23}, {21, 23}, {22, 24}, {30, 32}};
  for (const auto& c : cases) EXPECT_EQ(dlgerase_item_height(c[0]), c[1]) << c[0];
}

TEST_F(DlgdecisTest, EraseHeadingsFromTheList) {
  const NodeId wipe = icon("Wipe");
  const NodeId picture = icon("Picture");
  const NodeId caption = icon("Caption");
  const NodeId gone = icon("Gone");
  // The entry is built while the icon still exists, and the delete below turns it into a dead one.
  const std::string dead = entry(gone, 0);
  node_delete(gone);
  using Lines = std::vector<std::pair<std::string, int32_t>>;
  // Mode 2 ignores the list, 1 prints "all but" and 0 prints the plain form. A single live entry
  // goes into the heading itself, while two or more get lines of their own at indent 30. Dead
  // entries do not count, so a live and a dead one together still print as a single entry.
  const struct {
    int16_t mode;
    std::string list;  // "-": no property 11
    Lines lines;
  } cases[] = {
      {2, entry(picture, 0), {{"*Erase all", 0}}},
      {0, "-", {{"*Erase ? at unspecified icon.", 0}}},
      {0, "\x01\x02", {}},  // no whole entry
      {0, entry(picture, 0) + dead, {{"*Erase display at icon Picture", 0}}},
      {1, entry(picture, 1), {{"*Erase all but button at icon Picture", 0}}},
      {0, entry(picture, 0) + entry(caption, 2) + "\x01\x02",
       {{"*Erase:", 0}, {"display at icon Picture.", 30}, {"student text at icon Caption.", 30}}},
      {1, entry(picture, 7) + entry(caption, 0), {{"*Erase all but:", 0}, {"menu at icon Picture.", 30}, {"display at icon Caption.", 30}}},
  };
  for (const auto& c : cases) {
    node_set_attr(wipe, NODE_ATTR_ERASE_MODE, c.mode);
    if (c.list == "-") {
      // A missing list prints "unspecified icon" but one too short for an entry prints nothing, so
      // this case must delete the property.
      ndgroup_delete_prop(wipe, DLGERASE_LIST_PROPERTY);
    } else {
      set_list(wipe, c.list);
    }
    describe(DLGERASE_DIALOG, wipe);
    EXPECT_EQ(g_printed, c.lines) << c.mode << " " << c.list.size();
  }
  // A dead entry is not listed either, and the trailing part is dropped.
  node_set_attr(wipe, NODE_ATTR_ERASE_MODE, 0);
  set_list(wipe, dead + entry(picture, 0) + "\x01");
  const WindowId dialog = open(WINDA_KIND_ERASE, wipe);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(dlg_list_count(dialog, DLGERASE_LIST), 1);
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgdecisTest, EraseClicksEraseAndListTheObjects) {
  const NodeId wipe = icon("Wipe");
  const NodeId picture = icon("Picture");
  const NodeId caption = icon("Caption");
  // The area covers both objects below, and the press at 400, 400 lies inside it but outside both
  // of them.
  dispobj_set_presentation_area({0, 0, 640, 480});
  ASSERT_NO_FATAL_FAILURE(show_object(picture, Rect{10, 10, 100, 100}));
  ASSERT_NO_FATAL_FAILURE(show_object(caption, Rect{200, 10, 300, 100}));
  WindowId dialog = open(WINDA_KIND_ERASE, wipe);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(pwin_get_text(dialog), "Wipe");
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGERASE_REMOVE));
  press(dialog, wipe, 400, 400);
  EXPECT_EQ(list(wipe), "-") << "a click on nothing";
  // This is the top left corner of Picture, where a selected plain object can be hit.
  press(dialog, wipe, 10, 10);
  EXPECT_FALSE(shown(picture));
  EXPECT_EQ(list(wipe), entry(picture, 0));
  // Shows the object again so that the second press has something to hit.
  exobj_show(picture, EXOBJ_ROLE_DISPLAY);
  press(dialog, wipe, 10, 10);
  EXPECT_FALSE(shown(picture)) << "erased again";
  EXPECT_EQ(list(wipe), entry(picture, 0)) << "not listed twice";
  press(dialog, wipe, 200, 10);
  EXPECT_FALSE(shown(caption));
  EXPECT_EQ(dlg_list_count(dialog, DLGERASE_LIST), 2);
  // Remove shows the entry's object again and leaves the other hidden.
  dlg_list_set_selected(dialog, DLGERASE_LIST, 1, 1);
  pctl_notify(pwin_get_item(dialog, DLGERASE_LIST), PCTL_LBN_SELCHANGE);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGERASE_REMOVE));
  click(dialog, DLGERASE_REMOVE);
  EXPECT_TRUE(shown(picture));
  EXPECT_FALSE(shown(caption));
  EXPECT_EQ(list(wipe), entry(caption, 0));
  // Removing the entry leaves nothing selected, so the button goes back to disabled.
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGERASE_REMOVE));
  // Cancel shows every object again and gives the icon back.
  click(dialog, DLG_ID_CANCEL);
  EXPECT_TRUE(shown(picture));
  EXPECT_TRUE(shown(caption));
  // The icon had no list before the dialog opened, so Cancel must remove the property and not
  // leave an empty one.
  EXPECT_EQ(list(wipe), "-");
  // All except: clicks list without erasing; OK keeps the list.
  dialog = open(WINDA_KIND_ERASE, wipe);
  click(dialog, DLGERASE_EXCEPT);
  // The mode reaches the icon at once, before OK is pressed.
  EXPECT_EQ(node_get_attr(wipe, NODE_ATTR_ERASE_MODE), 1);
  press(dialog, wipe, 10, 10);
  EXPECT_EQ(list(wipe), entry(picture, 0));
  EXPECT_TRUE(shown(picture));
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(list(wipe), entry(picture, 0));
  EXPECT_EQ(node_get_attr(wipe, NODE_ATTR_ERASE_MODE), 1);
}

TEST_F(DlgdecisTest, InteractionPauseRulesTheButton) {
  const NodeId ask = icon("Ask");
  // Both attributes are set before opening, so the dialog must come up with the continue button
  // already on screen.
  node_set_attr(ask, NODE_ATTR_PAUSE, 1);
  node_set_attr(ask, NODE_ATTR_SHOW_WAIT_BUTTON, 1);
  const WindowId dialog = open(WINDA_KIND_RESPONSE, ask);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(wnd_get_kind(dialog), DLGINTR_DIALOG);
  EXPECT_EQ(pwin_get_text(dialog), "Ask");
  EXPECT_TRUE(exobj_has_object(ask, EXOBJ_ROLE_CONTINUE));
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGINTR_SHOW_BUTTON));
  click(dialog, DLGINTR_PAUSE);
  // Switching Pause off takes the button with it: the setting, the check, the enabled state and
  // the object on screen.
  EXPECT_EQ(node_get_attr(ask, NODE_ATTR_SHOW_WAIT_BUTTON), 0);
  EXPECT_EQ(dlg_get_check(dialog, DLGINTR_SHOW_BUTTON), 0);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGINTR_SHOW_BUTTON));
  EXPECT_FALSE(exobj_has_object(ask, EXOBJ_ROLE_CONTINUE));
  click(dialog, DLGINTR_PAUSE);
  // Needed because switching Pause on again does not bring the button back. If it did, this click
  // would switch it off and the check below would fail.
  click(dialog, DLGINTR_SHOW_BUTTON);
  EXPECT_TRUE(exobj_has_object(ask, EXOBJ_ROLE_CONTINUE));
  // The text menus work on the entry field only while its part shows.
  EXPECT_EQ(dlg_query_commands(dialog, 0x3C0), 0u);
  click(dialog, DLGINTR_TEXT_ENTRY_OPTIONS);
  EXPECT_EQ(dlgintr_is_expanded(), 1);
  // The part cannot be expanded twice, so its button is disabled once it shows.
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGINTR_TEXT_ENTRY_OPTIONS));
  EXPECT_EQ(dlg_query_commands(dialog, 0x3C0), 0x3C0u);
  click(dialog, DLG_ID_CANCEL);
  // The expanded state is asked without naming a dialog, so closing has to reset it.
  EXPECT_EQ(dlgintr_is_expanded(), 0);
}

TEST_F(DlgdecisTest, InteractionPositionFields) {
  const NodeId ask = icon("Ask");
  // Decodes the stored area into left, top, right and bottom, each 16 bits with the low byte
  // first. The cast keeps the sign, so FB FF reads as -5. A missing property gives an empty
  // vector.
  const auto area = [&] {
    uint16_t length = 0;
    const uint8_t* b = ndgroup_find_prop(ask, DLGINTR_AREA_PROPERTY, &length);
    std::vector<int32_t> out;
    for (int i = 0; b && i + 1 < length; i += 2) out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return out;
  };
  // Left 10, top 20, right 110 and bottom 70, that is 100 wide and 50 high.
  const uint8_t start[8] = {10, 0, 20, 0, 110, 0, 70, 0};
  ndgroup_set_prop(ask, DLGINTR_AREA_PROPERTY, start, sizeof start);
  // Fields 0 to 3 are left, top, width and height, and each case starts from the area the one
  // before left behind. Width 120 moves the right edge to 10 + 120 = 130. Top -5 keeps the height
  // of 50, so the bottom becomes 45. "2 * 60" is kept as an expression, and the plain "60" after
  // it removes that expression again.
  const struct {
    int32_t field;
    const char* typed;
    std::vector<int32_t> area;
    bool expression;
  } cases[] = {
      {2, "120", {10, 20, 130, 70}, false},  // the left edge stays
      {0, "0", {0, 20, 120, 70}, false},     // a plain 0 moves the area too
      {1, "  -5", {0, -5, 120, 45}, false},
      {3, "0", {0, -5, 120, 45}, false},     // but is no height
      {2, "2 * 60", {0, -5, 120, 45}, true},
      {2, "60", {0, -5, 60, 45}, false},
  };
  for (const auto& c : cases) {
    const WindowId dialog = open(WINDA_KIND_RESPONSE, ask);
    ASSERT_NE(dialog, 0u);
    click(dialog, DLGINTR_TEXT_ENTRY_OPTIONS);
    type(dialog, DLGINTR_FIRST_FIELD + c.field, c.typed);
    click(dialog, DLGINTR_PLAIN_OK);
    EXPECT_FALSE(pwin_is_window(dialog)) << c.typed;
    EXPECT_EQ(area(), c.area) << c.typed;
    uint16_t length = 0;
    // The expression of field n is stored under tag 1036 + n, so the width uses 1038.
    EXPECT_EQ(ndgroup_find_prop(ask, static_cast<uint16_t>(1036 + c.field), &length) != nullptr, c.expression)
        << c.typed;
  }
  // Enter in a position field moves the area while the dialog stays open.
  WindowId entered = open(WINDA_KIND_RESPONSE, ask);
  click(entered, DLGINTR_TEXT_ENTRY_OPTIONS);
  type(entered, DLGINTR_FIRST_FIELD + 1, "4");
  // Builds the notification by hand, as the dialog would get it for Enter in a single line field.
  DialogMessage enter{};
  enter.dialog_id = DLGINTR_DIALOG;
  enter.dialog = entered;
  enter.context = static_cast<int32_t>(ask);
  enter.control = DLG_ID_SEDIT_ENTER;
  enter.code = DLG_CODE_CLICKED;
  dlg_dispatch(DLG_MSG_NOTIFY, &enter);
  EXPECT_TRUE(pwin_is_window(entered));
  // The top moves from -5 to 4 and the bottom follows from 45 to 54, so the height stays 50.
  EXPECT_EQ(area(), (std::vector<int32_t>{0, 4, 60, 54}));
  click(entered, DLG_ID_CANCEL);
  EXPECT_EQ(area(), (std::vector<int32_t>{0, -5, 60, 45})) << "Cancel puts it back";
  // Reopened, a field without an expression shows the area's number.
  const WindowId dialog = open(WINDA_KIND_RESPONSE, ask);
  EXPECT_EQ(text(dialog, DLGINTR_FIRST_FIELD), "0");
  // The width is worked out from the edges: 60 - 0.
  EXPECT_EQ(text(dialog, DLGINTR_FIRST_FIELD + 2), "60");
  type(dialog, 12, "9");
  click(dialog, DLGINTR_PLAIN_OK);
  // The listing: no character limit without Auto Entry.
  describe(DLGINTR_DIALOG, ask);
  // Compares whole lines, so a line with other words around the text does not count.
  const auto has = [](const char* line) {
    return std::any_of(g_printed.begin(), g_printed.end(), [&](const auto& p) { return p.first == line; });
  };
  EXPECT_TRUE(has("Width: 60."));
  EXPECT_TRUE(has("Left: 0."));
  EXPECT_FALSE(has("Character limit = 9"));
  // The limit typed earlier is still stored, and this attribute alone brings its line into the
  // listing.
  node_set_attr(ask, NODE_ATTR_AUTO_ENTRY, 1);
  describe(DLGINTR_DIALOG, ask);
  EXPECT_TRUE(has("Character limit = 9"));
}

// Dialogs 105, 106, 132, 103, 104 (expanded) and 157 side by side, drawn with the test face.
TEST_F(DlgdecisTest, TheDialogsLookAsDesigned) {
  std::vector<ResDialog> frames;
  for (uint16_t id : {105, 106, 132, 103, 104, 157}) {
    // Copies the dialog template, so the test face below changes the copy and not the registered
    // one.
    ResDialog frame = *pres_find_dialog(id);
    frame.font_face = PTEXT_TEST_FACE;
    frame.font_points = 8;
    frames.push_back(frame);
  }
  // Passes a pointer into the vector, so the frames must stay in place and unchanged in number
  // until the call with nullptr below.
  pres_set_extra_dialogs(frames.data(), frames.size());
  // Branch 2 makes the decision dialog draw its reset check box disabled.
  node_set_attr(icon("Decide"), NODE_ATTR_DECISION_BRANCH, 2);
  set_list(icon("Wipe"), entry(icon("Picture"), 0) + entry(icon("Caption"), 1));
  std::vector<GdiId> pictures;
  const struct {
    int32_t kind;
    const char* title;
  } cases[] = {{WINDA_KIND_DECISION, "Decide"},
               {WINDA_KIND_WAIT, "Pause"},
               {DLGDECIS_PATH_DIALOG, "Hold"},
               {WINDA_KIND_ERASE, "Wipe"},
               {WINDA_KIND_RESPONSE, "Ask"},
               {DLGTRANS_DIALOG, "Picture"}};
  for (const auto& c : cases) {
    const WindowId dialog = open(c.kind, icon(c.title));
    ASSERT_NE(dialog, 0u);
    if (c.kind == WINDA_KIND_RESPONSE) click(dialog, DLGINTR_TEXT_ENTRY_OPTIONS);
    dlg_show(dialog);
    // Lets pending messages run, so the dialog is painted before its picture is taken.
    pwin_pump();
    pictures.push_back(shellwin::capture(dialog));
    // Cancel closes the dialog once it is captured and leaves the icon as it was.
    click(dialog, DLG_ID_CANCEL);
  }
  pres_set_extra_dialogs(nullptr, 0);
  const GdiId sheet = sheettest::side_by_side(pictures);
  goldentest::compare_or_rewrite(sheet, "decision_wait_dialogs.png");
  pgdi_delete_object(sheet);
}

}  // namespace dlgdecistest
