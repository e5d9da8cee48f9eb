// Dialog items bound to an icon's settings, the one-icon base handler and
// the Response Type dialog, on a built piece open in the shell.
#include "dialogs/dlgitm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgnode.h"
#include "dialogs/dlgresp.h"
#include "flowline/hooks.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "piece/save.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "shell/close.h"
#include "shell/hookfill.h"
#include "desk/wnd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgitmtest {

namespace stdfs = std::filesystem;

constexpr int32_t kItems = 126;  // an id without a template or handler of its own
constexpr int32_t kOptions = 171;
constexpr uint32_t kChild = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION;

// The hidden text 1024 supplies the entries of list 24, one to a line: the leading digit becomes
// the item data and the rest the visible text, so "2On Exit" is the entry "On Exit" with data 2.
// The control ids here must match those in kTable.
const ResDialog kTemplates[] = {
    {kItems, "Items", 0, 0, 160, 120,
     {
         {20, "button", PCTL_BS_CHECKBOX, "Perpetual", 4, 4, 60, 10},
         {21, "button", PCTL_BS_CHECKBOX, "Not perpetual", 4, 16, 60, 10},
         {22, "button", PCTL_BS_RADIOBUTTON, "Branch 0", 70, 4, 60, 10},
         {23, "button", PCTL_BS_RADIOBUTTON, "Branch 1", 70, 16, 60, 10},
         {24, "listbox", PCTL_LBS_NOTIFY, "", 4, 30, 60, 40},
         {1024, "static", 0, "0Before Next Selection\n2On Exit\n3Don't Erase", 0, 0, 1, 1, true},
         {26, "button", PCTL_BS_CHECKBOX, "Condition", 70, 30, 60, 10},
         {25, "edit", PCTL_ES_AUTOHSCROLL, "", 70, 42, 80, 12},
         {27, "button", 0, "Corner", 70, 60, 40, 14},
         {1, "button", RES_STYLE_DEFPUSHBUTTON, "OK", 4, 100, 40, 14},
         {2, "button", 0, "Cancel", 48, 100, 40, 14},
     },
     kChild, "KVDialog"},
    {kOptions, "Options", 0, 0, 100, 40, {{1, "button", 0, "OK", 4, 20, 40, 14}, {2, "button", 0, "Cancel", 48, 20, 40, 14}},
     kChild, "KVDialog"},
};

// The local value of the list item lives in the table.
constexpr DialogItem kTable[] = {
    {DLG_ITEM_CHECK, 0, 20, static_cast<int32_t>(NODE_ATTR_PERPETUAL), 0, 1},
    {DLG_ITEM_INVERTED_CHECK, 0, 21, static_cast<int32_t>(NODE_ATTR_PERPETUAL), 0, 2},
    {DLG_ITEM_RADIO, 0, 22, static_cast<int32_t>(NODE_ATTR_BRANCHING), 0, 3},
    {DLG_ITEM_RADIO, 0, 23, static_cast<int32_t>(NODE_ATTR_BRANCHING), 1, 3},
    {DLG_ITEM_LIST, 0, 24, -1, 2, 0},
    {DLG_ITEM_CHECK, 0, 26, -1, 0, 0},
    {DLG_ITEM_EXPRESSION, 0, 25, NODE_PROP_CONDITION, 26, 0},
    {DLG_ITEM_NONE, DLG_ANCHOR_RIGHT | DLG_ANCHOR_BOTTOM, 27, 0, 0, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// Filled by items_handler, a plain function that has no fixture to write to. SetUp empties it, and
// a test that counts only later notices clears it again.
std::vector<std::pair<int32_t, int32_t>> g_notices;  // (control, code) of message 10

// Supplies the item table on request, records notifications for the tests, and passes every
// message but the table request on to the one-icon base handler.
int32_t items_handler(int32_t message, DialogMessage* block) {
  if (message == DLG_MSG_ITEM_TABLE) {
    // The dialog gets a copy because an item's local value is stored in its table row and may be
    // written, which the constant kTable must not be.
    block->pointer = mem32_new_locked_copy(kTable, sizeof kTable);
    return 1;
  }
  if (message == DLG_MSG_NOTIFY) g_notices.emplace_back(block->control, block->code);
  const DialogWindowData* data = dlg_get_window_data(block->dialog);
  // With a window, the dialog's own copy of the table is used, so changed local values count.
  // Without one, as when printing, there is no window data and the constant table serves.
  return dlgnode_base_handler(message, block, data ? data->items : kTable);
}

std::vector<std::pair<std::string, int32_t>> g_printed;
// Stands in for the printing hook. A null text is stored as an empty one, since a std::string
// cannot be built from a null pointer.
void print_line(const char* text, int32_t indent) { g_printed.emplace_back(text ? text : "", indent); }

// Gives each test a shell with a piece whose interaction "Ask" has two map responses, "R1" of type
// 3 and an untitled one of type 8. It also installs the two test templates and the handler of the
// Items dialog. Because these registrations and the hooks outlive a single test, TearDown has to
// undo them.
class DlgitmTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgitm");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "items.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    // The order of the two responses matters: the second has no title to search for and is reached
    // as the sibling after "R1".
    const NodeId ask = piecebld_add(piecebld_root(2), NODE_INTERACTION, "Ask");
    ASSERT_NE(piecebld_attach(ask, NODE_MAP, "R1", 3), 0u);
    ASSERT_NE(piecebld_attach(ask, NODE_MAP, "", 8), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pres_set_extra_dialogs(kTemplates, std::size(kTemplates));
    dlg_set_handler(kItems, items_handler);
    g_notices.clear();
    g_printed.clear();
    pmodal_script_clear();
  }
  void TearDown() override {
    // Open dialogs are closed while their handlers are still registered; only then are handlers
    // and templates withdrawn.
    for (int32_t id : {kItems, kOptions, DLGRESP_DIALOG}) {
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    dlg_set_handler(kItems, nullptr);
    dlg_set_handler(kOptions, nullptr);
    pres_set_extra_dialogs(nullptr, 0);
    // Some tests put their own functions into upper_hooks, so the hooks are filled again before
    // the next test.
    hookfill_upper();
    // An answer still queued means that an expected alert never came up, which fails the test.
    // This has to be checked before the clear below drops the queue.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }

  // Looks the icon up by title on every call, so it works only while the response is still called
  // "R1".
  static NodeId response() { return piecebld_find(1, "R1"); }
  static NodeId conditional() {
    const NodeId first = piecebld_find(1, "R1");
    return node_get_next(first);
  }
  static bool checked(WindowId dialog, int32_t control) {
    return pwin_send(pwin_get_item(dialog, control), PCTL_BM_GETCHECK, 0, 0) == static_cast<int32_t>(PCTL_BST_CHECKED);
  }
  // Sends the click to the control itself, which then notifies the dialog as it would for a user's
  // click.
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  // Only the presence of the property counts; the length is fetched because the call asks for a
  // place to put it.
  static bool has_prop(NodeId icon, uint16_t tag) {
    uint16_t length = 0;
    return ndgroup_find_prop(icon, tag, &length) != nullptr;
  }

  stdfs::path dir_;
};

TEST_F(DlgitmTest, ItemsLoadTheIconsSettings) {
  // The attributes are set before the dialog opens, because the items read them on opening.
  // Perpetual 1 checks box 20 and leaves the inverted box 21 clear; Branching 1 selects radio 23,
  // whose table value is 1, and not 22, whose value is 0.
  node_set_attr(response(), NODE_ATTR_PERPETUAL, 1);
  node_set_attr(response(), NODE_ATTR_BRANCHING, 1);
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(checked(dialog, 20));
  EXPECT_FALSE(checked(dialog, 21));
  EXPECT_FALSE(checked(dialog, 22));
  EXPECT_TRUE(checked(dialog, 23));
  const WindowId list = pwin_get_item(dialog, 24);
  ASSERT_EQ(pwin_send(list, PCTL_LB_GETCOUNT, 0, 0), 3);
  // These are the leading digits of the lines in the template text, and differ from the entries'
  // positions 0, 1 and 2.
  const int32_t data[] = {0, 2, 3};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(pwin_send(list, PCTL_LB_GETITEMDATA, static_cast<uint32_t>(i), 0), data[i]);
  std::string text;
  // The string is passed through a message parameter that has to be released after the send.
  const int32_t param = pctl_text_out_param(&text);
  pwin_send(list, PCTL_LB_GETTEXT, 2, param);
  pctl_release_param(param);
  EXPECT_EQ(text, "Don't Erase");
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETCURSEL, 0, 0), 1) << "the local value 2 is entry 2";
}

TEST_F(DlgitmTest, AListValueThatNoEntryCarriesSelectsNone) {
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  DialogWindowData* data = dlg_get_window_data(dialog);
  // The cast is sound because the table behind data->items is the copy that items_handler made,
  // not the constant kTable.
  DialogItem* list = const_cast<DialogItem*>(dlgitm_find(data->items, 24));
  // The entries carry 0, 2 and 3, so 7 matches none of them.
  list->value = 7;
  // Opening has already filled the list and selected an entry. Emptying it lets the load start
  // afresh, so the -1 below comes from the load itself.
  pwin_send(pwin_get_item(dialog, 24), PCTL_LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(dlgitm_run_item(dialog, data->items, list, DLG_CODE_LOAD), 1);
  EXPECT_EQ(pwin_send(pwin_get_item(dialog, 24), PCTL_LB_GETCURSEL, 0, 0), -1);
}

// Neither OK nor Cancel is clicked: the attribute is read straight after each click, which shows
// that a bound control writes through to the icon at once.
TEST_F(DlgitmTest, ClicksWriteTheSettingAtOnceAndRadiosFollowTheClick) {
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  click(dialog, 22);
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), 0);
  EXPECT_TRUE(checked(dialog, 22));
  click(dialog, 23);
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), 1);
  EXPECT_TRUE(checked(dialog, 23));
  EXPECT_FALSE(checked(dialog, 22));
}

TEST_F(DlgitmTest, TypingIntoAnExpressionChecksItsOptionAndDeliversTheClick) {
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  ASSERT_FALSE(checked(dialog, 26));
  // Opening the dialog may have produced notices of its own, so only those caused by the typing
  // are kept.
  g_notices.clear();
  const int32_t typed = pctl_text_param("1");
  // Replacing the selection acts like typing into edit 25. The expression's table row names 26 as
  // its option box, and that is the box that must become checked.
  pwin_send(pwin_get_item(dialog, 25), PCTL_EM_REPLACESEL, 0, typed);
  pctl_release_param(typed);
  EXPECT_TRUE(checked(dialog, 26));
  bool clicked = false;
  // One matching notice is enough; others may be in the list as well.
  for (const auto& [control, code] : g_notices) clicked |= control == 26 && code == DLG_CODE_CLICKED;
  EXPECT_TRUE(clicked);
}

// The expression, unlike the check boxes and radios, is stored on OK. An empty text then removes
// the condition together with its triggers property, so no triggers are left behind for a
// condition that is gone.
TEST_F(DlgitmTest, OkStoresTheExpressionAndClearingItDeletesBothProperties) {
  WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  pwin_set_text(pwin_get_item(dialog, 25), "3 > 2");
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_TRUE(has_prop(response(), NODE_PROP_CONDITION));

  dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, 25)), "3 > 2") << "loaded back as text";
  pwin_set_text(pwin_get_item(dialog, 25), "");
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(has_prop(response(), NODE_PROP_CONDITION));
  EXPECT_FALSE(has_prop(response(), NODE_PROP_CONDITION_TRIGGERS));
}

TEST_F(DlgitmTest, AnExpressionThatDoesNotCompileKeepsTheDialogOpen) {
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  pwin_set_text(pwin_get_item(dialog, 25), "(");
  // Answers the alert about the bad expression. If no alert appeared, the answer would stay queued
  // and the check in TearDown would fail.
  pmodal_script_answer(0, 1);
  click(dialog, DLG_ID_OK);
  EXPECT_TRUE(pwin_is_window(dialog));
  EXPECT_FALSE(has_prop(response(), NODE_PROP_CONDITION));
}

TEST_F(DlgitmTest, AnchoredItemsFollowTheDialogsEdges) {
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  const WindowId corner = pwin_get_item(dialog, 27);
  const WindowId plain = pwin_get_item(dialog, 20);
  PRect before{}, plain_before{};
  pwin_get_rect(corner, &before);
  pwin_get_rect(plain, &plain_before);
  PRect rect{};
  pwin_get_rect(dialog, &rect);
  // The window grows by 30 to the right and 20 downwards while its top left corner stays put, so
  // only the right and bottom edges move.
  pwin_set_pos(dialog, rect.left, rect.top, rect.right - rect.left + 30, rect.bottom - rect.top + 20);
  PRect client{}, after{}, plain_after{};
  pwin_get_client_rect(dialog, &client);
  pwin_get_rect(corner, &after);
  pwin_get_rect(plain, &plain_after);
  // In the template the button ends at 110 of 160 units across and 74 of 120 down, yet it must end
  // flush with the client area: the anchor ties an item to the edge itself and does not keep its
  // old distance.
  EXPECT_EQ(after.right, client.right);
  EXPECT_EQ(after.bottom, client.bottom);
  // The width is unchanged, so the item is moved and not stretched.
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(plain_after.left, plain_before.left) << "an item without anchors stays";
  EXPECT_EQ(plain_after.top, plain_before.top);
}

TEST_F(DlgitmTest, PrintedLinesOfChecksAndRadios) {
  upper_hooks.prnta_print_line = print_line;
  constexpr auto kSetting = static_cast<int32_t>(NODE_ATTR_BRANCHING);
  // One table item, the value given to the Branching attribute, and the number of lines expected.
  // A check prints when the attribute is set, an inverted check when it is 0, and a radio when the
  // attribute equals its own value, so value 0 against attribute 1 prints nothing. An item without
  // a description index, or of type none, prints nothing either.
  struct Case {
    DialogItem item;
    int16_t attribute;
    size_t lines;
  };
  // The test dialog's block holds no strings: a line that prints is blank.
  const Case cases[] = {
      {{DLG_ITEM_CHECK, 0, 22, kSetting, 0, 1}, 1, 1},
      {{DLG_ITEM_CHECK, 0, 22, kSetting, 0, 1}, 0, 0},
      {{DLG_ITEM_INVERTED_CHECK, 0, 22, kSetting, 0, 1}, 0, 1},
      {{DLG_ITEM_INVERTED_CHECK, 0, 22, kSetting, 0, 1}, 1, 0},
      {{DLG_ITEM_RADIO, 0, 22, kSetting, 1, 3}, 1, 1},
      {{DLG_ITEM_RADIO, 0, 22, kSetting, 0, 3}, 1, 0},
      {{DLG_ITEM_RADIO, 0, 22, kSetting, 1, 0}, 1, 0},  // no description index
      {{DLG_ITEM_NONE, 0, 22, kSetting, 1, 3}, 1, 0},
  };
  for (const Case& c : cases) {
    node_set_attr(response(), NODE_ATTR_BRANCHING, c.attribute);
    g_printed.clear();
    // Describes a single item straight from the icon, with no dialog open.
    dlgitm_describe(kItems, response(), &c.item);
    EXPECT_EQ(g_printed.size(), c.lines) << int(c.item.type) << " " << c.attribute;
    for (const auto& [text, indent] : g_printed) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(indent, 15);
    }
  }
}

TEST_F(DlgitmTest, DescribingPrintsTheHeadingThenEachItemInOrder) {
  // Static, so that the lambdas below can use it without a capture; a capturing lambda could not
  // be assigned to a plain function hook. It keeps its contents between runs, hence the clear.
  static std::vector<std::string> order;
  order.clear();
  upper_hooks.prnta_print_bold_line = [](const char*, int32_t) { order.push_back("heading"); };
  upper_hooks.prnta_print_line = [](const char*, int32_t) { order.push_back("line"); };
  node_set_attr(response(), NODE_ATTR_PERPETUAL, 1);
  node_set_attr(response(), NODE_ATTR_BRANCHING, 0);
  // Printing sends 6 without a window; the table is the handler's.
  DialogMessage block{};
  block.dialog_id = kItems;
  // With no window to ask, the dialog id and the icon in the block are what tell the dispatcher
  // whose description is wanted.
  block.context = static_cast<int32_t>(response());
  dlg_dispatch(DLG_MSG_DESCRIBE, &block);
  // The check (set) and the radio of value 0 print; the inverted check,
  // the other radio, the list and the empty expression do not.
  EXPECT_EQ(order, (std::vector<std::string>{"heading", "line", "line"}));
}

TEST_F(DlgitmTest, CancelRestoresTheIcon) {
  ASSERT_TRUE(title_set_title(response(), "R1") >= 0);
  const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  click(dialog, 23);
  // Set directly on the icon, not through an item of the dialog, so Cancel must bring back the
  // icon as a whole and not just the settings in the table.
  ndgroup_set_prop_str(response(), 29, "a note");
  click(dialog, DLG_ID_CANCEL);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), 0);
  EXPECT_FALSE(has_prop(response(), 29));
}

// Titles as long as a rename stores them: Cancel gives the icon back as it
// was, byte for byte, and the saved piece keeps the whole title.
TEST_F(DlgitmTest, CancelRestoresTheWholeTitle) {
  // The record with its title's place in the pool left out, and the
  // property list.
  auto image = [](NodeId icon) {
    // The image is a copy of the record's bytes, so it stays valid for comparison after the icon
    // is changed or the piece is closed.
    const uint8_t* record = node_get_record(icon);
    std::vector<uint8_t> bytes(record, record + node_get_record_size(icon, record));
    bytes[0] = 0;
    bytes[1] = 0;
    // 0x30 keeps bits 4 and 5 of the third byte, which are bits 20 and 21 of the word. The other
    // bits give the title's place in the pool, which may differ after a restore or a reload
    // although the title is the same.
    bytes[2] &= 0x30;  // bits 20 and 21 of word 0 are not the title's
    uint32_t size = 0;
    const uint8_t* list = ndgroup_get_plist_ptr(icon, &size);
    // An icon without a property list adds nothing to the image.
    if (list) bytes.insert(bytes.end(), list, list + size);
    return bytes;
  };
  auto whole_title = [](NodeId icon) {
    std::vector<char> buffer(2048);
    title_get_title(icon, buffer.data(), static_cast<int32_t>(buffer.size()));
    return std::string(buffer.data());
  };
  // R1, whatever its title.
  auto first_response = [] { return node_get_first_child(piecebld_find(1, "Ask")); };
  for (size_t length : {size_t{409}, size_t{410}}) {
    SCOPED_TRACE(length);
    const NodeId icon = first_response();
    // A run of 'r' ending in 'Z' makes a lost or cut last character visible: for 409 this is 408
    // times 'r' and then 'Z'.
    std::string title(length - 1, 'r');
    title += 'Z';
    // The rename goes through the command hook. From here until the title is put back, response()
    // cannot find the icon, which is why this test reaches it through "Ask".
    upper_hooks.cmd_run_operation({UPPER_EDIT_RENAME, 0, icon, 0, 0, title.c_str()});
    ASSERT_EQ(whole_title(icon), title);
    const std::vector<uint8_t> before = image(icon);
    const WindowId dialog = dlg_open_modeless(kItems, static_cast<int32_t>(icon), nullptr);
    ASSERT_NE(dialog, 0u);
    // Gives Cancel a real change to undo; without it the comparison would hold even if nothing
    // were restored.
    click(dialog, 23);
    click(dialog, DLG_ID_CANCEL);
    ASSERT_FALSE(pwin_is_window(dialog));
    EXPECT_EQ(whole_title(icon), title);
    EXPECT_EQ(image(icon), before);

    ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
    close_piece_now();
    // The file is read back from disk, so the checks after this cover what was saved. The icon is
    // looked up again instead of using the id from before the piece was closed.
    ASSERT_EQ(opentest::open_piece((dir_ / "items.kvp").string()), 0);
    EXPECT_EQ(whole_title(first_response()), title);
    EXPECT_EQ(image(first_response()), before);
    upper_hooks.cmd_run_operation({UPPER_EDIT_RENAME, 0, first_response(), 0, 0, "R1"});
  }
}

TEST_F(DlgitmTest, ReopeningAsAnotherDialogKeepsTheFirstBackup) {
  // This handler passes a null item table, so the Options dialog relies on the base handler alone
  // for its backup and its buttons.
  dlg_set_handler(kOptions, [](int32_t message, DialogMessage* block) -> int32_t {
    return dlgnode_base_handler(message, block, nullptr);
  });
  const WindowId first = dlg_open_modeless(kItems, static_cast<int32_t>(response()), nullptr);
  click(first, 23);
  // Closes the first dialog and opens the other one on the same icon, handing over the backup
  // taken when the first was opened.
  const WindowId second = dlgnode_reopen_as(first, kOptions, 0);
  ASSERT_NE(second, 0u);
  EXPECT_FALSE(pwin_is_window(first));
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), 1) << "closing the first restored nothing";
  // A second change, made after the switch. Cancel must undo it and the earlier Branching click
  // too, which works only if the backup dates from the first opening.
  node_set_attr(response(), NODE_ATTR_PERPETUAL, 1);
  click(second, DLG_ID_CANCEL);
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), 0);
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_PERPETUAL), 0);
}

// ---- the Response Type dialog ----

TEST_F(DlgitmTest, ResponseTypeClicksChangeTheTypeAndItsFollowers) {
  struct Case {
    int32_t control;
    int16_t type;
    int16_t branch;     // -1: left alone
    int16_t perpetual;  // -1: left alone
  };
  const Case cases[] = {
      {12, 9, 1, 0}, {11, 10, 1, 0}, {9, 2, -1, 0}, {10, 6, -1, 0}, {4, 3, -1, -1},
  };
  for (const Case& c : cases) {
    // Branching starts at 0 and Perpetual at 1, the opposite of what the clicks are expected to
    // set, so a follower that was not updated shows.
    node_set_attr(response(), NODE_ATTR_BRANCHING, 0);
    node_set_attr(response(), NODE_ATTR_PERPETUAL, 1);
    const WindowId dialog = dlg_open_modeless(DLGRESP_DIALOG, static_cast<int32_t>(response()), nullptr);
    ASSERT_NE(dialog, 0u);
    click(dialog, c.control);
    EXPECT_EQ(node_get_attr(response(), NODE_ATTR_RESPONSE_TYPE), c.type);
    if (c.branch >= 0) {
      EXPECT_EQ(node_get_attr(response(), NODE_ATTR_BRANCHING), c.branch) << c.type;
    }
    if (c.perpetual >= 0) {
      EXPECT_EQ(node_get_attr(response(), NODE_ATTR_PERPETUAL), c.perpetual) << c.type;
    }
    // The type has already been written by the click. Cancel brings back 3, the type "R1" was
    // built with, so that the next case starts from it.
    click(dialog, DLG_ID_CANCEL);
    EXPECT_EQ(node_get_attr(response(), NODE_ATTR_RESPONSE_TYPE), 3) << "Cancel restores the type";
  }
}

TEST_F(DlgitmTest, OkMakesTheTypeChangeFromTheTypeAtOpening) {
  // Gives the icon a key list while it is still of type 3, so the test can tell when that list is
  // removed.
  ASSERT_EQ(ndgroup_set_prop_str(response(), NODE_PROP_RESPONSE_KEYS, "a"), 0);
  const WindowId dialog = dlg_open_modeless(DLGRESP_DIALOG, static_cast<int32_t>(response()), nullptr);
  click(dialog, 10);  // Keypress
  EXPECT_TRUE(has_prop(response(), NODE_PROP_RESPONSE_KEYS)) << "a click only sets the type";
  // OK compares the type at opening, 3, with the chosen 6 and only now carries out what the change
  // involves, here deleting the key list. Had it looked at the icon's current type, it would have
  // seen no change.
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(node_get_attr(response(), NODE_ATTR_RESPONSE_TYPE), 6);
  EXPECT_FALSE(has_prop(response(), NODE_PROP_RESPONSE_KEYS)) << "a keypress keeps no key list of its own";
}

TEST_F(DlgitmTest, LeavingConditionalWithoutATitleGivesUntitled) {
  const WindowId dialog = dlg_open_modeless(DLGRESP_DIALOG, static_cast<int32_t>(conditional()), nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(checked(dialog, 8));
  // Control 4 changes the type from 8 to 3. The icon has no title, so it receives "Untitled" at
  // the click, before OK is pressed.
  click(dialog, 4);
  char title[32] = {};
  title_get_title(conditional(), title, sizeof title);
  EXPECT_STREQ(title, "Untitled");
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(node_get_attr(conditional(), NODE_ATTR_RESPONSE_TYPE), 3);
}

}  // namespace dlgitmtest
