// Navigate To on a built piece open in the shell: a framework of three
// pages, a second framework, and Navigate icons.
#include "dialogs/dlgnav.h"
#include "dialogs/dlginfo.h"
#include "dialogs/dlgconn.h"
#include "dialogs/dlgnavset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/version.h"
#include "core/nodeprop.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/set.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "flowline/hooks.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "flowline/maputil_preview.h"
#include "shell/cmd.h"
#include "tests/core/rmtest_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgnavtest {

namespace stdfs = std::filesystem;

// The fixture builds a piece in file slot 2, saves and closes it, and reopens it through the shell
// as file 1. Tests open a dialog for a node, work its controls through the static helpers, and
// compare stored attributes, properties and targets with a table row, often opening the dialog
// again to see them shown. Alerts and nested dialogs take their answers from a queue that must be
// filled before the click that raises them. The root node holds choices that dialogs remember
// between openings. This attribute is the Call flag of a Navigate icon, 1 for Call and 0 for Jump.
constexpr AttrId kCall = 0x02020308;

// Collects the lines of the Describe test; it sits outside the fixture so that the print hooks,
// lambdas without captures, can reach it.
std::vector<std::string> g_printed;

// SetUp runs before each test, so attributes and links stored by one test do not reach the next.
class DlgnavTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgnav");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "nav.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId frame = piecebld_add(piecebld_root(2), NODE_FRAMEWORK, "Frame");
    ASSERT_NE(frame, 0u);
    // The titles are out of order and of mixed case on purpose for the sorting test: a plain byte
    // order would put "apple" after "Cherry".
    for (const char* page : {"Cherry", "apple", "Banana"}) ASSERT_NE(piecebld_add(frame, NODE_MAP, page), 0u);
    PiecebldGraphics g{};
    const NodeId display = piecebld_add(piecebld_find(2, "Banana"), NODE_DISPLAY, "Text");
    ASSERT_TRUE(piecebld_graphics_begin(&g, display));
    // The Find test searches for "fruit" and expects Banana, the page holding this text, as its
    // sole hit.
    ASSERT_TRUE(piecebld_text(&g, Rect{10, 10, 200, 40}, "ripe fruit"));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    // A second framework with a page of its own lets the tests tell one framework's pages from
    // those of the entire file.
    const NodeId other = piecebld_add(piecebld_root(2), NODE_FRAMEWORK, "Other");
    ASSERT_NE(piecebld_add(other, NODE_MAP, "Elsewhere"), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_NAVIGATE, "Go"), 0u);
    // Connections: Inner names Target twice, Outer once.
    ASSERT_NE(piecebld_define_variable(2, "x"), 0);
    ASSERT_NE(piecebld_define_variable(2, "y"), 0);
    // Inner goes inside this Map, so a search within Group has a connection to find while Group
    // itself has none.
    const NodeId group = piecebld_add(piecebld_root(2), NODE_MAP, "Group");
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Target"), 0u);
    // Target is added before this calculation names it. The two mentions must still come out as
    // one row in Show Connections.
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(group, NODE_CALC, "Inner"), "x := IconID@\"Target\" + IconID@\"Target\""))
        << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(piecebld_root(2), NODE_CALC, "Outer"), "y := IconID@\"Target\""))
        << piecebld_last_error();
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pmodal_script_clear();
    g_printed.clear();
  }
  void TearDown() override {
    // The modifier keys are set by the Go To test and would otherwise still read as pressed in a
    // later test.
    pinput_set_key_down(VK_MENU, false);
    pinput_set_key_down(VK_SHIFT, false);
    for (int16_t kind : {DLGNAV_DIALOG, DLGNAVSET_DIALOG, DLGCONN_DIALOG, DLGINFO_ICON, DLGINFO_LINKED, DLGINFO_LIBRARY, DLGINFO_LINKS}) {
      // Repeats until no dialog of this kind is left to close, so a test that stopped at a failed
      // assertion leaves none open for the next one.
      while (dlg_close_by_kind(kind)) {
      }
    }
    // A leftover answer means that an expected alert or nested dialog did not come up.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  // A library with the Display icons "Picture" (link name "Pic") and
  // "Alone"; the piece's Displays A, B and C linked to Picture, and D
  // linked through an entry whose library icon is gone. Picture.
  NodeId make_library() {
    const rmtest::Spec spec(dir_ / "lib.kvl");
    // Slot 9 serves only to write the library file. After the close its node ids are of no further
    // use, so Picture is looked up again by link name once the library is open.
    EXPECT_EQ(ndworld_open_file(9, spec, version_stamp_handler, VERSION_KIND_LIBRARY), 0);
    const NodeId pic = node_create(9, NODE_DISPLAY, "Picture", 0);
    EXPECT_EQ(node_link_at(pic, ndworld_node(9, NODE_LIBRARY_ROOT), 2, 1), 1);
    EXPECT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
    const NodeId alone = node_create(9, NODE_DISPLAY, "Alone", 0);
    // Position 2 puts Alone right after Picture, which is how a later test reaches it with
    // node_get_next.
    EXPECT_EQ(node_link_at(alone, ndworld_node(9, NODE_LIBRARY_ROOT), 2, 2), 1);
    EXPECT_EQ(ndworld_save(9, 0), 0);
    EXPECT_EQ(ndworld_close_file(9), 0);
    library_ = clib_open_library_file(spec);
    EXPECT_NE(library_, 0);
    // The piece needs its link table before entries can be added to it.
    EXPECT_EQ(clib_ensure_link_table(1), 1);
    const NodeId picture = cllibs_find_icon_by_link_name(library_, NODE_DISPLAY, "Pic");
    LibraryLink entry{};
    // The entry holds the icon's index within its file, not its NodeId.
    entry.icon = static_cast<int16_t>(ndworld_node_index(picture));
    entry.type = NODE_DISPLAY;
    const int32_t link = clib_find_or_add_link(1, &entry, "Pic", library_);
    LibraryLink gone{};
    // Index 0 names no library icon, and this is what makes D's link a broken one.
    gone.icon = 0;
    gone.type = NODE_DISPLAY;
    const int32_t broken = clib_find_or_add_link(1, &gone, "Gone", library_);
    for (const char* title : {"A", "B", "C", "D"}) {
      const NodeId n = node_create(1, NODE_DISPLAY, title, 0);
      // The count of children plus one appends the icon, so A, B, C and D keep this order under
      // the root.
      EXPECT_EQ(node_link_at(n, root(), 2, node_count_children(root()) + 1), 1);
      // D takes the entry without an icon; A, B and C share the entry for Picture.
      ndlib_set_link(n, title[0] == 'D' ? broken : link);
    }
    node_set_attr(picture, 6, 1);
    return picture;
  }
  int32_t library_ = 0;
  static NodeId root() { return ndworld_node(1, 1); }
  static WindowId open(NodeId navigate) {
    // The window kind is derived from the icon, and the node id travels as the dialog's context
    // value.
    const WindowId dialog = wind_a_open(wind_a_kind_for_icon(navigate, 0), static_cast<int32_t>(navigate), nullptr);
    EXPECT_NE(dialog, 0u);
    return dialog;
  }
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  // Selecting from code does not tell the dialog about the change, so the notification a user's
  // choice would cause is sent by hand. The list box of pages and the combo boxes use different
  // codes.
  static void choose(WindowId dialog, int32_t control, int32_t position) {
    dlg_list_select(dialog, control, position);
    pctl_notify(pwin_get_item(dialog, control), control == DLGNAV_PAGES ? PCTL_LBN_SELCHANGE : PCTL_CBN_SELCHANGE);
  }
  static void type(WindowId dialog, int32_t control, const char* typed) {
    const WindowId field = pwin_get_item(dialog, control);
    // Selecting from 0 to -1 covers the whole text, so the typed text replaces it; an empty string
    // therefore clears the field.
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    const int32_t param = pctl_text_param(typed);
    pwin_send(field, PCTL_EM_REPLACESEL, 0, param);
    // The parameter can be released here because the send has returned and the field has taken the
    // text.
    pctl_release_param(param);
  }
  static std::vector<std::string> entries(WindowId dialog, int32_t control) {
    std::vector<std::string> out;
    // Positions count from 1, as in the selection calls.
    for (int32_t i = 1; i <= dlg_list_count(dialog, control); ++i) {
      char text[64] = {};
      dlg_list_get_text(dialog, control, i, text, sizeof text);
      out.emplace_back(text);
    }
    return out;
  }
  static std::string selected(WindowId dialog, int32_t control) {
    char text[64] = {};
    dlg_list_get_text(dialog, control, dlg_list_get_selection(dialog, control), text, sizeof text);
    return text;
  }
  static std::string stored(NodeId node) {
    const uint8_t* record = node_get_record(node);
    // Building the string with a length keeps zero bytes, so the comparison covers all 64 bytes
    // and does not end at the first zero.
    std::string out = record ? std::string(reinterpret_cast<const char*>(record), 64) : "";
    for (uint16_t tag : {1045, 1046}) {
      uint16_t length = 0;
      const uint8_t* value = ndgroup_find_prop(node, tag, &length);
      // A missing property gives "-", which keeps it apart from one that is present but empty.
      out += "|" + (value ? std::string(reinterpret_cast<const char*>(value), length) : "-");
    }
    return out;
  }

  stdfs::path dir_;
};

TEST_F(DlgnavTest, TheTypeStoredOnOkFollowsTheChosenButtons) {
  // Each row gives the buttons to press and the values expected after OK. Types 0, 8 and 9 keep
  // the Call choice, while the others store 0 even when Call was pressed: Recent with its list and
  // Call gives type 7 and flag 0.
  const struct {
    int32_t destination;
    int32_t inner;  // 0: none
    bool call;
    int16_t type;
    int16_t call_flag;
  } cases[] = {
      {DLGNAV_RECENT, DLGNAV_LIST_RECENT, true, 7, 0},  {DLGNAV_RECENT, DLGNAV_GO_BACK, false, 6, 0},
      {DLGNAV_NEARBY, DLGNAV_PREVIOUS, true, 2, 0},     {DLGNAV_NEARBY, DLGNAV_NEXT, false, 1, 0},
      {DLGNAV_NEARBY, DLGNAV_FIRST, false, 3, 0},       {DLGNAV_NEARBY, DLGNAV_LAST, false, 4, 0},
      {DLGNAV_NEARBY, DLGNAV_EXIT, false, 5, 0},        {DLGNAV_ANYWHERE, 0, false, 0, 0},
      {DLGNAV_ANYWHERE, 0, true, 0, 1},                 {DLGNAV_CALCULATE, 0, true, 9, 1},
      {DLGNAV_CALCULATE, 0, false, 9, 0},               {DLGNAV_SEARCH, 0, true, 8, 1},
  };
  const NodeId go = icon("Go");
  for (const auto& c : cases) {
    // The rows share one icon, so each opening starts from what the row before it stored.
    const WindowId dialog = open(go);
    ASSERT_NE(dialog, 0u);
    click(dialog, c.destination);
    if (c.inner) click(dialog, c.inner);
    click(dialog, c.call ? DLGNAV_CALL : DLGNAV_JUMP);
    // An expression is supplied before OK is checked, so the Calculate rows do not depend on an
    // empty field being accepted.
    if (c.destination == DLGNAV_CALCULATE) type(dialog, DLGNAV_EXPRESSION, "1");
    EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK)) << c.type;
    click(dialog, DLG_ID_OK);
    EXPECT_FALSE(pwin_is_window(dialog)) << c.type;
    EXPECT_EQ(node_get_attr(go, NODE_ATTR_NAVIGATE_KIND), c.type) << c.destination << " " << c.inner;
    EXPECT_EQ(node_get_attr(go, kCall), c.call_flag) << c.destination << " " << c.call;
    // Opened again, the dialog shows what was stored.
    const WindowId again = open(go);
    EXPECT_EQ(dlg_get_check(again, c.destination), 1) << c.type;
    // Anywhere, Calculate and Search have no inner button in this table, so just their destination
    // is checked.
    if (c.inner) {
      EXPECT_EQ(dlg_get_check(again, c.inner), 1) << c.type;
    }
    click(again, DLG_ID_CANCEL);
  }
}

TEST_F(DlgnavTest, SearchNeedsKeywordsOrWords) {
  const NodeId go = icon("Go");
  const WindowId dialog = open(go);
  click(dialog, DLGNAV_SEARCH);
  // OK is available at first because Search opens with Keywords and Words both checked.
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK));
  // This click clears Keywords; Words alone is still enough.
  click(dialog, DLGNAV_KEYWORDS);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK));
  click(dialog, DLGNAV_WORDS);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLG_ID_OK)) << "neither";
  // The rule holds only while Search is the destination. Going back to Search disables OK again,
  // which shows that the two boxes kept their state.
  click(dialog, DLGNAV_NEARBY);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK)) << "another destination";
  click(dialog, DLGNAV_SEARCH);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLG_ID_OK));
  // Checks Words again and leaves Keywords clear, which is stored as the value 2 below.
  click(dialog, DLGNAV_WORDS);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK));
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(node_get_attr(go, NODE_ATTR_NAVIGATE_KIND), 8);
  EXPECT_EQ(node_get_attr(go, NODE_ATTR_NAVIGATE_CONSIDER), 2) << "words only";
}

TEST_F(DlgnavTest, TheRootChoosesTheFrameworkEntryAndOkStoresIt) {
  const NodeId go = icon("Go");
  // The root remembers a node index. An index of 1 is the root itself and means the entire file, 0
  // selects the first framework, a framework's index selects that framework, and the index of a
  // page, which has no entry, falls back to "Entire file".
  const struct {
    int32_t stored;
    const char* entry;
  } cases[] = {
      {1, "Entire file"},
      {0, "Frame"},
      {static_cast<int32_t>(ndworld_node_index(icon("Other"))), "Other"},
      {static_cast<int32_t>(ndworld_node_index(icon("apple"))), "Entire file"},  // not a framework entry
  };
  for (const auto& c : cases) {
    // The attribute is 16 bits wide, hence the narrowing of the index.
    node_set_attr(root(), DLGNAV_ATTR_LAST_FRAMEWORK, static_cast<int16_t>(c.stored));
    const WindowId dialog = open(go);
    EXPECT_EQ(entries(dialog, DLGNAV_FRAMEWORKS), (std::vector<std::string>{"Frame", "Other", "Entire file"}));
    EXPECT_EQ(selected(dialog, DLGNAV_FRAMEWORKS), c.entry) << c.stored;
    click(dialog, DLG_ID_CANCEL);
  }
  // With sorting on, the pages are expected in alphabetical order without regard to case, not in
  // the order in which they were added.
  node_set_attr(root(), DLGNAV_ATTR_SORT_PAGES, 1);
  WindowId dialog = open(go);
  choose(dialog, DLGNAV_FRAMEWORKS, 1);
  EXPECT_EQ(entries(dialog, DLGNAV_PAGES), (std::vector<std::string>{"apple", "Banana", "Cherry"}));
  // Entry 3 is "Entire file". It gathers the pages of both frameworks but not the Map "Group",
  // which lies directly under the root.
  choose(dialog, DLGNAV_FRAMEWORKS, 3);
  EXPECT_EQ(entries(dialog, DLGNAV_PAGES), (std::vector<std::string>{"apple", "Banana", "Cherry", "Elsewhere"}));
  choose(dialog, DLGNAV_FRAMEWORKS, 2);
  choose(dialog, DLGNAV_PAGES, 1);
  // Choosing a page makes OK the default button.
  EXPECT_EQ(dlg_get_default_button(dialog), DLG_ID_OK);
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(hyperlk_get_target(go), icon("Elsewhere"));
  // OK stores two things: the page as the icon's target, and the chosen framework's index on the
  // root for the next opening.
  EXPECT_EQ(node_get_attr(root(), DLGNAV_ATTR_LAST_FRAMEWORK), static_cast<int16_t>(ndworld_node_index(icon("Other"))));
  dialog = open(go);
  EXPECT_EQ(selected(dialog, DLGNAV_PAGES), "Elsewhere") << "the target is selected";
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgnavTest, PagesFoundIsListedOnceAfterSeveralFinds) {
  const NodeId go = icon("Go");
  // The words of the Text icon are put in the index first, because the search below has to find
  // "fruit" there.
  hypertxt_update_icon_index(nullptr, icon("Text"));
  const WindowId dialog = open(go);
  choose(dialog, DLGNAV_FRAMEWORKS, 1);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGNAV_FIND));
  // Blanks alone do not count as something to find.
  type(dialog, DLGNAV_FIND_TEXT, "  ");
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGNAV_FIND)) << "blank";
  type(dialog, DLGNAV_FIND_TEXT, "fruit");
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGNAV_FIND));
  // Running the search three times would show a second "Pages found" entry if each run added its
  // own.
  for (int i = 0; i < 3; ++i) click(dialog, DLGNAV_FIND);
  EXPECT_EQ(entries(dialog, DLGNAV_FRAMEWORKS), (std::vector<std::string>{"Frame", "Other", "Entire file", "Pages found"}));
  EXPECT_EQ(selected(dialog, DLGNAV_FRAMEWORKS), "Pages found");
  EXPECT_EQ(entries(dialog, DLGNAV_PAGES), (std::vector<std::string>{"Banana"}));
  // Neither choosing a framework nor finding pages writes to the root before OK, so the remembered
  // index is still 0.
  EXPECT_EQ(node_get_attr(root(), DLGNAV_ATTR_LAST_FRAMEWORK), 0);
  // Both boxes start checked, so these two clicks clear them. Checking either one again is enough
  // to enable Find.
  click(dialog, DLGNAV_WORD);
  click(dialog, DLGNAV_KEYWORD);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGNAV_FIND)) << "neither Word nor Keyword";
  click(dialog, DLGNAV_KEYWORD);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGNAV_FIND));
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgnavTest, OpeningShowsThePanelOfTheStoredType) {
  const NodeId go = icon("Go");
  // Each row names a control that must be visible for the type and one from another panel that
  // must be hidden.
  const struct {
    int16_t type;
    int32_t destination;
    int32_t inner;
    int32_t hidden;
  } cases[] = {
      {7, DLGNAV_RECENT, DLGNAV_LIST_RECENT, DLGNAV_PAGES}, {6, DLGNAV_RECENT, DLGNAV_GO_BACK, DLGNAV_NEXT},
      {4, DLGNAV_NEARBY, DLGNAV_LAST, DLGNAV_GO_BACK},     {0, DLGNAV_ANYWHERE, DLGNAV_PAGES, DLGNAV_EXPRESSION},
      {9, DLGNAV_CALCULATE, DLGNAV_EXPRESSION, DLGNAV_PRESET}, {8, DLGNAV_SEARCH, DLGNAV_PRESET, DLGNAV_PAGES},
  };
  for (const auto& c : cases) {
    // The type is written straight to the icon, so this test does not depend on how OK stores it.
    node_set_attr(go, NODE_ATTR_NAVIGATE_KIND, c.type);
    const WindowId dialog = open(go);
    EXPECT_EQ(dlg_get_check(dialog, c.destination), 1) << c.type;
    EXPECT_TRUE(pwin_is_visible(pwin_get_item(dialog, c.inner))) << c.type;
    // For these two destinations the inner control is a button that must also be checked; for the
    // others it is a list or a field, and visibility is all that is tested.
    if (c.destination == DLGNAV_RECENT || c.destination == DLGNAV_NEARBY) {
      EXPECT_EQ(dlg_get_check(dialog, c.inner), 1) << c.type;
    }
    EXPECT_FALSE(pwin_is_visible(pwin_get_item(dialog, c.hidden))) << c.type;
    // These are the same three types whose Call flag OK keeps; for the rest the Call button is
    // disabled.
    const bool callable = c.type == 0 || c.type == 8 || c.type == 9;
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGNAV_CALL) != 0, callable) << c.type;
    click(dialog, DLG_ID_CANCEL);
  }
}

TEST_F(DlgnavTest, CancelLeavesTheStoredBytes) {
  const NodeId go = icon("Go");
  // The snapshot takes the first 64 bytes of the record and properties 1045 and 1046.
  const std::string before = stored(go);
  const WindowId dialog = open(go);
  // The destination, the preset text and the Call choice are all changed, so a control that wrote
  // to the icon before OK would show in the comparison.
  click(dialog, DLGNAV_SEARCH);
  type(dialog, DLGNAV_PRESET, "fruit");
  click(dialog, DLGNAV_CALL);
  click(dialog, DLG_ID_CANCEL);
  EXPECT_EQ(stored(go), before);
}

TEST_F(DlgnavTest, AnIconOfAnotherFileCannotLinkToAPage) {
  const std::string library = (dir_ / "other.kvp").string();
  // This is a second piece, open in slot 3 beside the piece under test in slot 1.
  ASSERT_TRUE(piecebld_create(3, library.c_str())) << piecebld_last_error();
  const NodeId foreign = piecebld_add(piecebld_root(3), NODE_NAVIGATE, "Away");
  ASSERT_NE(foreign, 0u);
  const WindowId dialog = open(foreign);
  // Read while the dialog is still open: the icon's type is 1, the next page, without OK having
  // been pressed.
  EXPECT_EQ(node_get_attr(foreign, NODE_ATTR_NAVIGATE_KIND), 1);
  EXPECT_EQ(dlg_get_check(dialog, DLGNAV_NEARBY), 1);
  EXPECT_EQ(dlg_get_check(dialog, DLGNAV_NEXT), 1);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGNAV_ANYWHERE));
  click(dialog, DLG_ID_CANCEL);
  // The icon of the piece itself serves as the counter-example, with Anywhere still on offer.
  const WindowId own = open(icon("Go"));
  EXPECT_TRUE(dlg_is_item_enabled(own, DLGNAV_ANYWHERE));
  click(own, DLG_ID_CANCEL);
  EXPECT_TRUE(piecebld_close(3));
}

TEST_F(DlgnavTest, DescribeNamesTheTypeAndTheTarget) {
  const NodeId go = icon("Go");
  // Types 0, 8 and 9 get a last line that starts with "Call:" or "Jump to:" by the flag and says
  // "Unlinked" when the target is 0. Types 2 and 6 end after the type line.
  const struct {
    int16_t type;
    NodeId target;
    int16_t call;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 0, 0, {"Navigation options:", "Navigation type: specific page", "Jump to: Unlinked"}},
      {0, icon("apple"), 1, {"Navigation options:", "Navigation type: specific page", "Call: apple"}},
      {2, 0, 0, {"Navigation options:", "Navigation type: previous page"}},
      {6, 0, 0, {"Navigation options:", "Navigation type: backup"}},
      {8, 0, 1, {"Navigation options:", "Navigation type: find word", "Call: Unlinked"}},
      {9, 0, 0, {"Navigation options:", "Navigation type: icon expression", "Jump to: Unlinked"}},
  };
  // The hooks are global, so the whole set is saved here and put back after the loop. Bold and
  // plain lines go into one vector, which keeps them in the order of printing.
  const UpperHooks saved = upper_hooks;
  upper_hooks.prnta_print_line = [](const char* text, int32_t) { g_printed.emplace_back(text); };
  upper_hooks.prnta_print_bold_line = [](const char* text, int32_t) { g_printed.emplace_back(text); };
  for (const auto& c : cases) {
    node_set_attr(go, NODE_ATTR_NAVIGATE_KIND, c.type);
    hyperlk_set_target(go, c.target);
    node_set_attr(go, kCall, c.call);
    g_printed.clear();
    // Describe runs without an open window: the dialog id selects the handler and the context
    // names the icon.
    DialogMessage block{};
    block.dialog_id = DLGNAV_DIALOG;
    block.context = static_cast<int32_t>(go);
    dlg_dispatch(DLG_MSG_DESCRIBE, &block);
    EXPECT_EQ(g_printed, c.lines) << c.type;
  }
  upper_hooks = saved;
}

// ---- Navigation Setup -------------------------------------------------------

std::string root_text(uint16_t tag) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(ndworld_node(1, 1), tag, &length);
  // The length comes from the property, so a stored terminating zero is part of the result; "-"
  // stands for a property that is not there.
  return value ? std::string(reinterpret_cast<const char*>(value), length) : "-";
}

TEST_F(DlgnavTest, NavigationSetupShowsTheDefaultsAndStoresOnOk) {
  // Nothing is stored on the root yet, so each field must show its default text. The property
  // number is mapped to its field by dlgnavset_field_of.
  const struct {
    uint16_t property;
    const char* text;
  } defaults[] = {
      {42, "Recent Pages"}, {43, "Find"},   {44, "Word/Phrase:"}, {45, "Page:"},  {46, "Find"},
      {47, "Go to Page"},   {48, "Cancel"}, {57, "Pause"},        {58, "Resume"},
  };
  WindowId dialog = wind_a_open(DLGNAVSET_DIALOG, static_cast<int32_t>(root()), nullptr);
  ASSERT_NE(dialog, 0u);
  for (const auto& d : defaults) EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, dlgnavset_field_of(d.property))), d.text);
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGNAVSET_MAX_PAGES)), "999");
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGNAVSET_IGNORE_PATH)), "File not Loaded");
  EXPECT_EQ(dlgnavset_colour(root()), 0x00FF00u);
  type(dialog, dlgnavset_field_of(42), "Visited");
  click(dialog, DLG_ID_CANCEL);
  EXPECT_EQ(root_text(42), "-") << "Cancel stores nothing";
  dialog = wind_a_open(DLGNAVSET_DIALOG, static_cast<int32_t>(root()), nullptr);
  type(dialog, dlgnavset_field_of(42), "Visited");
  click(dialog, DLG_ID_OK);
  // The count of 8 takes the seven letters and the zero that follows them.
  EXPECT_EQ(root_text(42), std::string("Visited", 8)) << "with its terminating zero";
  // OK also stores the fields that were not touched, so the default "Find" is now a property of
  // its own.
  EXPECT_EQ(root_text(43), std::string("Find", 5));
}

TEST_F(DlgnavTest, NavigationSetupStoresTheMaximumPages) {
  // An entry of 40000 does not fit the 16-bit attribute and is held at 32767. An empty field keeps
  // the earlier 12. A typed 0 is stored as 0, which the next opening shows as 999.
  const struct {
    const char* typed;
    int16_t before;
    int16_t after;
    const char* shown_again;
  } cases[] = {
      {"25", 0, 25, "25"}, {"40000", 7, 32767, "32767"}, {"", 12, 12, "12"}, {"0", 12, 0, "999"},
  };
  for (const auto& c : cases) {
    node_set_attr(root(), DLGNAVSET_ATTR_MAX_PAGES, c.before);
    WindowId dialog = wind_a_open(DLGNAVSET_DIALOG, static_cast<int32_t>(root()), nullptr);
    ASSERT_NE(dialog, 0u);
    type(dialog, DLGNAVSET_MAX_PAGES, c.typed);
    click(dialog, DLG_ID_OK);
    EXPECT_EQ(node_get_attr(root(), DLGNAVSET_ATTR_MAX_PAGES), c.after) << c.typed;
    dialog = wind_a_open(DLGNAVSET_DIALOG, static_cast<int32_t>(root()), nullptr);
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGNAVSET_MAX_PAGES)), c.shown_again) << c.typed;
    click(dialog, DLG_ID_CANCEL);
  }
}

TEST_F(DlgnavTest, NavigationSetupColourAndCancel) {
  // The length of 9 is the eight characters of the name and the terminating zero.
  ASSERT_EQ(ndgroup_set_prop(root(), NODE_PROP_IGNORED_WORDS_FILE, "mine.txt", 9), 0);
  // Starts from a known 0, so that the click further down sets 1 and Cancel has something to take
  // back.
  node_set_attr(root(), DLGNAVSET_ATTR_CLOSE_ON_SELECT, 0);
  const WindowId dialog = wind_a_open(DLGNAVSET_DIALOG, static_cast<int32_t>(root()), nullptr);
  ASSERT_NE(dialog, 0u);
  // The colour messages are sent straight to the dialog's handler, with the block filled in as
  // they need it.
  DialogMessage block{};
  block.dialog_id = DLGNAVSET_DIALOG;
  block.dialog = dialog;
  block.context = static_cast<int32_t>(root());
  EXPECT_EQ(dlg_dispatch(DLG_MSG_GET_COLOR, &block), 0x00FF00);
  block.value = 0x123456;
  dlg_dispatch(DLG_MSG_SET_COLOR, &block);
  // The new colour reaches the root at once, before OK.
  EXPECT_EQ(dlgnavset_colour(root()), 0x123456u);
  EXPECT_EQ(dlg_dispatch(DLG_MSG_GET_COLOR, &block), 0x123456);
  // Setting the colour by message leaves Highlight clear; the box is checked by the click on the
  // swatch.
  EXPECT_EQ(dlg_get_check(dialog, DLGNAVSET_HIGHLIGHT), 0);
  // The swatch runs the colour picker on the dialog's colour; Cancel keeps it.
  pmodal_script_answer(194, DLG_ID_CANCEL);
  // The picker is modal and runs inside this click, which is why its answer had to be queued
  // beforehand.
  click(dialog, DLGNAVSET_SWATCH);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(dlgnavset_colour(root()), 0x123456u);
  // Highlight turns on, and is stored on the root, even though the picker was cancelled.
  EXPECT_EQ(dlg_get_check(dialog, DLGNAVSET_HIGHLIGHT), 1);
  EXPECT_EQ(node_get_attr(root(), DLGNAVSET_ATTR_HIGHLIGHT), 1);
  click(dialog, DLGNAVSET_CLOSE_ON_SELECT);
  EXPECT_EQ(node_get_attr(root(), DLGNAVSET_ATTR_CLOSE_ON_SELECT), 1);
  // Changes the property while the dialog is open, so the last check can show that Cancel brings
  // back the value from when it was opened.
  ASSERT_EQ(ndgroup_set_prop(root(), NODE_PROP_IGNORED_WORDS_FILE, "other.txt", 10), 0);
  click(dialog, DLG_ID_CANCEL);
  // The box had already written 1 to the root, so Cancel must undo that write and not merely skip
  // storing.
  EXPECT_EQ(node_get_attr(root(), DLGNAVSET_ATTR_CLOSE_ON_SELECT), 0);
  EXPECT_EQ(root_text(NODE_PROP_IGNORED_WORDS_FILE), std::string("mine.txt", 9));
}

// ---- Show Connections -------------------------------------------------------

std::vector<std::string> row_texts(NodeId subject, bool from, bool to, bool within) {
  std::vector<ConnectionRow> rows;
  // The rows are worked out without a window; the three flags match the dialog's check boxes.
  dlgconn_fill_rows(subject, from, to, within, &rows);
  std::vector<std::string> out;
  for (const ConnectionRow& row : rows) out.push_back(dlgconn_row_text(row));
  return out;
}

TEST_F(DlgnavTest, ConnectionsAreListedOnceByTheirChoices) {
  const NodeId target = icon("Target");
  const NodeId group = icon("Group");
  // Every connection here runs from a calculation to Target, so Target has rows for "to" and none
  // for "from". Inner appears once although it names Target twice. Group has no connection of its
  // own, but "within" finds that of Inner inside it.
  const struct {
    NodeId subject;
    bool from, to, within;
    std::vector<std::string> rows;
  } cases[] = {
      {target, true, true, false, {"Inner\rTarget\rExpression", "Outer\rTarget\rExpression"}},
      {target, true, false, false, {}},
      {icon("Inner"), true, true, false, {"Inner\rTarget\rExpression"}},
      {group, false, false, true, {"Inner\rTarget\rExpression"}},
      {group, true, true, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = row_texts(c.subject, c.from, c.to, c.within);
    // Sorting makes the comparison independent of the order in which the connections are found.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.rows) << c.subject << " " << c.from << c.to << c.within;
  }
}

TEST_F(DlgnavTest, ResizingMovesTheColumnsByThirds) {
  // Each column takes a third of the change in width, with the remainder dropped. For 31 the share
  // is 10, so the right edges go from 100, 200 and 300 to 110, 220 and 330, and Done moves by 30
  // to 280. For -9 the share is -3. The change in height is added in full to the list's bottom and
  // the buttons.
  const struct {
    int32_t dw, dh;
    int32_t from_right, to_left, to_right, type_left, type_right, list_right, list_bottom, go_to_left, done_left, go_top;
  } cases[] = {
      {0, 0, 100, 100, 200, 200, 300, 300, 200, 100, 250, 210},
      {30, 0, 110, 110, 220, 220, 330, 330, 200, 110, 280, 210},
      {31, 5, 110, 110, 220, 220, 330, 330, 205, 110, 280, 215},
      {-9, -10, 97, 97, 194, 194, 291, 291, 190, 97, 241, 200},
      {0, 12, 100, 100, 200, 200, 300, 300, 212, 100, 250, 222},
  };
  for (const auto& c : cases) {
    // Three headings of 100 each stand above a list 300 wide, with the three buttons in a row
    // below it.
    ConnectionLayout l{{0, 0, 100, 10}, {100, 0, 200, 10}, {200, 0, 300, 10}, {0, 10, 300, 200},
                       {0, 210, 50, 224}, {100, 210, 150, 224}, {250, 210, 300, 224}};
    dlgconn_resize_layout(&l, c.dw, c.dh);
    const std::vector<int32_t> got{l.head_from.right, l.head_to.left, l.head_to.right, l.head_type.left,
                                   l.head_type.right, l.list.right,   l.list.bottom,   l.go_to.left,
                                   l.done.left,       l.go_from.top};
    const std::vector<int32_t> want{c.from_right, c.to_left,    c.to_right,   c.type_left, c.type_right,
                                    c.list_right, c.list_bottom, c.go_to_left, c.done_left, c.go_top};
    EXPECT_EQ(got, want) << c.dw << " " << c.dh;
    // The left edge of the first column and its button stay where they are in every case.
    EXPECT_EQ(l.head_from.left, 0);
    EXPECT_EQ(l.go_from.left, 0);
  }
}

TEST_F(DlgnavTest, ShowConnectionsKeepsItsPlaceAndChecks) {
  const NodeId target = icon("Target");
  WindowId dialog = wind_a_open(DLGCONN_DIALOG, static_cast<int32_t>(target), nullptr);
  ASSERT_NE(dialog, 0u);
  // The size at the first opening is the base for the larger size below and for the fallback at
  // the end.
  PRect initial{};
  pwin_get_rect(dialog, &initial);
  const int32_t width = initial.right - initial.left;
  const int32_t height = initial.bottom - initial.top;
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGCONN_TITLE)), "Target");
  EXPECT_EQ(dlg_list_count(dialog, DLGCONN_LIST), 0) << "nothing checked";
  click(dialog, DLGCONN_TO);
  // The two rows are the connections from Inner and from Outer.
  EXPECT_EQ(dlg_list_count(dialog, DLGCONN_LIST), 2);
  PRect rect{};
  pwin_get_rect(dialog, &rect);
  // Moves the dialog and makes it 60 wider and 40 higher; OK is then expected to store this place
  // with the check boxes.
  pwin_set_pos(dialog, 40, 30, width + 60, height + 40);
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(node_get_attr(root(), DLGCONN_ATTR_TO), 1);
  dialog = wind_a_open(DLGCONN_DIALOG, static_cast<int32_t>(target), nullptr);
  ASSERT_NE(dialog, 0u);
  pwin_get_rect(dialog, &rect);
  EXPECT_EQ(rect.right - rect.left, width + 60);
  EXPECT_EQ(rect.bottom - rect.top, height + 40);
  EXPECT_EQ(dlg_get_check(dialog, DLGCONN_TO), 1);
  EXPECT_EQ(dlg_get_check(dialog, DLGCONN_FROM), 0);
  EXPECT_EQ(dlg_list_count(dialog, DLGCONN_LIST), 2);
  click(dialog, DLG_ID_OK);

  // The stored place is outside input: too short, or smaller than the dialog.
  const struct {
    std::vector<uint8_t> bytes;
  } cases[] = {{{1, 0, 2, 0, 5, 0}}, {{10, 0, 10, 0, 20, 0, 20, 0}}};
  for (const auto& c : cases) {
    // Overwrites the place stored by the previous OK, so each round opens with a value that must
    // be refused in favour of the initial size.
    ASSERT_EQ(ndgroup_set_prop(root(), DLGCONN_PROP_PLACE, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
    dialog = wind_a_open(DLGCONN_DIALOG, static_cast<int32_t>(target), nullptr);
    ASSERT_NE(dialog, 0u);
    pwin_get_rect(dialog, &rect);
    EXPECT_EQ(rect.right - rect.left, width) << c.bytes.size();
    EXPECT_EQ(rect.bottom - rect.top, height) << c.bytes.size();
    click(dialog, DLG_ID_OK);
  }
}

TEST_F(DlgnavTest, GoToIconFollowsTheModifiers) {
  const NodeId target = icon("Target");
  // The box is set on the root beforehand, so the dialog opens with its rows already listed.
  node_set_attr(root(), DLGCONN_ATTR_TO, 1);
  WindowId dialog = wind_a_open(DLGCONN_DIALOG, static_cast<int32_t>(target), nullptr);
  ASSERT_NE(dialog, 0u);
  // Either row would do, because both connections end at Target.
  choose(dialog, DLGCONN_LIST, 1);
  click(dialog, DLGCONN_GO_TO);
  EXPECT_TRUE(pwin_is_window(dialog)) << "no modifier keeps the dialog";
  EXPECT_EQ(maputil_last_shown_icon(), target);
  pinput_set_key_down(VK_MENU, true);
  click(dialog, DLGCONN_GO_FROM);
  EXPECT_FALSE(pwin_is_window(dialog)) << "Alt closes it";
  EXPECT_EQ(wnd_find_kind(150), 0u);
  // Alt is still down from above, so pressing Shift below gives the two keys together.
  dialog = wind_a_open(DLGCONN_DIALOG, static_cast<int32_t>(target), nullptr);
  choose(dialog, DLGCONN_LIST, 1);
  pinput_set_key_down(VK_SHIFT, true);
  click(dialog, DLGCONN_GO_FROM);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_NE(wnd_find_kind(150), 0u) << "Alt+Shift opens the information dialog";
}

// ---- Icon information and library links -----------------------------------

TEST_F(DlgnavTest, TheMapOpensTheInformationDialogOfTheIconsKind) {
  const NodeId picture = make_library();
  // The by_name column is "Yes" only for Target, which calculations name through IconID@. The last
  // column tells whether the original can be reached: D's broken link disables both Preview and
  // Find Original.
  const struct {
    NodeId icon;
    int32_t kind;
    const char* by_name;
    const char* linked_to;
    bool original;
  } cases[] = {
      {icon("Target"), DLGINFO_ICON, "Yes", "", false},
      {icon("Go"), DLGINFO_ICON, "No", "", false},
      {icon("A"), DLGINFO_LINKED, "No", "Picture", true},
      {icon("D"), DLGINFO_LINKED, "No", "{Broken Link}", false},
  };
  for (const auto& c : cases) {
    maputil_open_icon_info(c.icon);
    const WindowId dialog = wnd_find_kind(static_cast<int16_t>(c.kind));
    ASSERT_NE(dialog, 0u) << c.kind;
    // The dialog shows the node id as a plain decimal number.
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGINFO_ID)), std::to_string(c.icon));
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGINFO_COUNT)), c.by_name);
    if (c.kind == DLGINFO_LINKED) {
      EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGINFO_LINKED_TO)), c.linked_to);
      EXPECT_EQ(dlg_is_item_enabled(dialog, DLGINFO_PREVIEW) != 0, c.original);
      EXPECT_EQ(dlg_is_item_enabled(dialog, DLGINFO_FIND_ORIGINAL) != 0, c.original);
    }
    click(dialog, DLG_ID_OK);
    EXPECT_FALSE(pwin_is_window(dialog));
  }
  // A library icon: its users, or none.
  const NodeId alone = node_get_next(picture);
  // Picture counts A, B and C. D hangs on the entry without an icon and so is not a user of
  // Picture, and Alone has no users.
  for (const auto& [library_icon, count] : {std::pair{picture, 3}, std::pair{alone, 0}}) {
    if (!library_icon) continue;
    const WindowId dialog = wind_a_open(DLGINFO_LIBRARY, static_cast<int32_t>(library_icon), nullptr);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGINFO_COUNT_PROMPT)), "Link Count: ");
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGINFO_COUNT)), std::to_string(count));
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGINFO_SELECT_ALL) != 0, count > 0);
    // Nothing is selected when the dialog opens, so there is nothing to update yet.
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGINFO_UPDATE));
    click(dialog, DLG_ID_OK);
  }
  // An icon without a title is listed by its type and id instead.
  const NodeId untitled = node_create(1, NODE_DISPLAY, "", 0);
  EXPECT_EQ(dlginfo_list_text(untitled), "Display icon with ID " + std::to_string(untitled));
}

TEST_F(DlgnavTest, ShowLibraryLinksUpdatesAsOneUndo) {
  const NodeId picture = make_library();
  // Property 1500 is put on the library icon alone, so finding it later on A, B and C shows that
  // the update copied it.
  ASSERT_EQ(ndgroup_set_prop(picture, 1500, "new", 3), 0);
  WindowId dialog = wind_a_open(DLGINFO_LINKS, static_cast<int32_t>(root()), nullptr);
  ASSERT_NE(dialog, 0u);
  // The dialog opens on the unbroken links; D shows up once Broken is chosen.
  EXPECT_EQ(entries(dialog, DLGINFO_LINK_LIST), (std::vector<std::string>{"A", "B", "C"}));
  click(dialog, DLGINFO_BROKEN);
  EXPECT_EQ(entries(dialog, DLGINFO_LINK_LIST), (std::vector<std::string>{"D"}));
  click(dialog, DLGINFO_LINKS_SELECT_ALL);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGINFO_LINKS_UPDATE)) << "broken links are not updated";
  click(dialog, DLGINFO_UNBROKEN);
  click(dialog, DLGINFO_LINKS_SELECT_ALL);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGINFO_LINKS_UPDATE));
  // Queued before the click, since the update asks for confirmation while the click is being
  // handled.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Update");
  click(dialog, DLGINFO_LINKS_UPDATE);
  for (const char* title : {"A", "B", "C"}) {
    uint16_t length = 0;
    EXPECT_NE(ndgroup_find_prop(icon(title), 1500, &length), nullptr) << title;
  }
  click(dialog, DLG_ID_OK);
  // One call has to take the property back from all three icons, so the run must have been
  // recorded as a single operation.
  cmd_undo_operation();
  for (const char* title : {"A", "B", "C"}) {
    uint16_t length = 0;
    EXPECT_EQ(ndgroup_find_prop(icon(title), 1500, &length), nullptr) << title << " one Undo takes every update back";
  }
  // make_library leaves the library open, so it is closed here.
  clib_close_all_libraries();
}

// An update run stops at the icon that cannot be updated (alert 72): the
// icons before it stay updated and are deselected, the rest stay as they
// were; broken links are told of once per run (alert 73). The Undo record
// frees each icon's saved property list with it.
TEST_F(DlgnavTest, AnUpdateRunStopsAtTheFailingIconAndTellsOfBrokenLinksOnce) {
  const NodeId picture = make_library();
  ASSERT_EQ(ndgroup_set_prop(picture, 1500, "new", 3), 0);
  // The two link entries are read from icons that already use them, so links can be broken and
  // mended below by swapping the number.
  const int32_t broken = ndlib_get_link(icon("D"));
  const int32_t link = ndlib_get_link(icon("A"));
  struct Case {
    int16_t kind;
    std::vector<const char*> broken;  // links broken after the list was filled
    std::vector<const char*> updated;
    const char* told;                  // the last alert's text
    size_t questions;                  // the update question and the alerts after it
  };
  // In the library dialog B fails after A was updated, and C is not reached. In the links dialog A
  // and B are passed over with one alert between them, and C is still updated. Both runs ask
  // twice: the update question and one alert.
  const Case cases[] = {
      {DLGINFO_LIBRARY, {"B"}, {"A"}, "Cannot update icon \"B\".", 2},
      {DLGINFO_LINKS, {"A", "B"}, {"C"}, "Broken links will not be updated.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const char* title : {"A", "B", "C"}) {
      // The second case would otherwise start with B's link still broken and A already updated.
      ndlib_set_link(icon(title), link);
      ASSERT_EQ(ndgroup_set_prop(icon(title), 1500, "old", 3), 0);
    }
    const NodeId context = c.kind == DLGINFO_LIBRARY ? picture : root();
    const WindowId dialog = wind_a_open(c.kind, static_cast<int32_t>(context), nullptr);
    ASSERT_NE(dialog, 0u);
    const int32_t list = c.kind == DLGINFO_LIBRARY ? DLGINFO_USERS : DLGINFO_LINK_LIST;
    const int32_t update = c.kind == DLGINFO_LIBRARY ? DLGINFO_UPDATE : DLGINFO_LINKS_UPDATE;
    click(dialog, c.kind == DLGINFO_LIBRARY ? DLGINFO_SELECT_ALL : DLGINFO_LINKS_SELECT_ALL);
    ASSERT_EQ(entries(dialog, list), (std::vector<std::string>{"A", "B", "C"}));
    // The links are broken after the rows were listed and selected, so it is the update run that
    // meets them and not the filling of the list.
    for (const char* title : c.broken) ndlib_set_link(icon(title), broken);
    // The count starts from zero for this run, leaving out the alerts of the case before.
    pmodal_reset_question_count();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Update");
    // The answers are used in this order: "Update" for the question, then "OK" for the alert that
    // follows it.
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    click(dialog, update);
    EXPECT_EQ(pmodal_question_count(), c.questions);
    ASSERT_NE(pmodal_last_question(), nullptr);
    EXPECT_NE(pmodal_question_text(*pmodal_last_question()).find(c.told), std::string::npos);
    for (int32_t position = 1; position <= 3; ++position) {
      // Turns position 1, 2 or 3 into the title "A", "B" or "C", which matches the order of the
      // list checked above.
      const std::string title(1, static_cast<char>('A' + position - 1));
      const bool updated = std::find_if(c.updated.begin(), c.updated.end(),
                                        [&](const char* t) { return title == t; }) != c.updated.end();
      uint16_t length = 0;
      const uint8_t* value = ndgroup_find_prop(icon(title.c_str()), 1500, &length);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), updated ? "new" : "old") << title;
      // The selection is checked for the library dialog alone: A must be deselected, while B and C
      // stay selected.
      if (c.kind == DLGINFO_LIBRARY) {
        EXPECT_EQ(dlg_list_is_selected(dialog, list, position) == 0, updated) << title << " updated: deselected";
      }
    }
    click(dialog, DLG_ID_OK);
    const size_t kept = pmem_live_blocks();
    // Clearing the operation may hand back a selection, which the caller then owns and has to
    // free.
    if (const MemHandle selection = cmd_clear_operation()) set_free(selection);
    // With one icon updated in either case, at least two blocks must go: the list and that icon's
    // saved properties.
    EXPECT_GE(kept - pmem_live_blocks(), c.updated.size() + 1) << "the list and each saved property list are freed";
  }
  clib_close_all_libraries();
}

// Preview in an information dialog captures the mouse for the icon's map
// window: its next press ends the preview and lets the mouse go.
TEST_F(DlgnavTest, InformationPreviewCapturesTheMouseUntilThePress) {
  const NodeId text = icon("Text");
  // Banana is the page that holds the Text icon, and its map window has to be open for the preview
  // to capture the mouse.
  const WindowId map = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(icon("Banana")), nullptr);
  ASSERT_NE(map, 0u);
  maputil_open_icon_info(text);
  const WindowId dialog = wnd_find_kind(static_cast<int16_t>(DLGINFO_ICON));
  ASSERT_NE(dialog, 0u);
  click(dialog, DLGINFO_PREVIEW);
  ASSERT_EQ(maputil_get_preview_icon(), text);
  EXPECT_EQ(pwin_get_capture(), map);
  // The press goes to the map window, as it would with the mouse captured there.
  pwin_send(map, MSG_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(maputil_get_preview_icon(), 0u);
  // Ending the preview must also give up the capture, or the map would go on receiving the mouse.
  EXPECT_NE(pwin_get_capture(), map);
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(pwin_is_window(dialog));
}

}  // namespace dlgnavtest
