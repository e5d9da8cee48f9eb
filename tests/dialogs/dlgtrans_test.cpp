// The Transition Options dialog on a built piece open in the shell, with
// the tests' transition plug-ins installed in the shared plug-in folder.
#include "dialogs/dlgtrans.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/nodeprop.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgerase.h"
#include "dialogs/dlgintr.h"
#include "dialogs/dlglist.h"
#include "engine/fx.h"
#include "media/zox.h"
#include "media/zoxsession.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pfolders.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pprofile.h"
#include "platform/pwin.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgtranstest {

namespace stdfs = std::filesystem;

// An absent property gives "-", so a test can tell it from one that is present but empty. One
// trailing NUL is dropped, so text stored with its terminator and text stored without it compare
// alike: "Gone" with length 5 and "OLD" with length 3 both come back as plain text.
std::string prop(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
  if (!value) return "-";
  std::string text(reinterpret_cast<const char*>(value), length);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// What the icon stores: its record and the transition's properties.
std::string icon_bytes(NodeId icon) {
  // Used for before-and-after comparison. The record goes in with an explicit length because its
  // 64 bytes may contain zeros, and an absent property still adds "|-", so adding or removing one
  // changes the result.
  std::string out;
  if (const uint8_t* record = node_get_record(icon)) out.assign(reinterpret_cast<const char*>(record), 64);
  for (uint16_t tag : {63, 64, 65, 67, 68, 69, 1047, 1048, 1049, 1050}) out += "|" + prop(icon, tag);
  return out;
}

// Gives each test a running shell with a freshly built piece holding one icon of each kind the
// dialog serves. The piece is built, saved and closed in world 2, then opened from disk, after
// which icon() looks its icons up in world 1.
class DlgtransTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgtrans");
    const stdfs::path shared = dir_ / "shared";
    stdfs::create_directories(shared);
    for (const char* name : {"zfwipe", "zfpush", "zfslide", "zfswirl"}) {
      stdfs::copy_file(stdfs::path(KORVANA_TEST_PLUGINS) / (std::string(name) + ".x32"),
                       shared / (std::string(name) + ".x32"), stdfs::copy_options::overwrite_existing);
    }
    // The shared folder is set in the settings file before the program starts, so it is in place
    // by the time plug-ins are looked for.
    const std::string settings = ppath_from_host(pfolders_windows_dir() + "/KV35.INI");
    pprofile_write_string(settings.c_str(), kZoxlibSettingsSection, kZoxlibSharedFolderKey,
                          ppath_from_host(shared.string()).c_str());
    // A file left by an earlier run must not carry over. Removing one that does not exist is no
    // error here.
    stdfs::remove(pfolders_windows_dir() + "/Korva35.mch");
    // A fatal assertion inside a helper leaves only that helper; the macro makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "fade.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Picture"), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_ERASE, "Wipe"), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_INTERACTION, "Ask"), 0u);
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_FRAMEWORK, "Book"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    // Answers queued up to this point must not reach a test or count as pending in TearDown.
    pmodal_script_clear();
  }
  void TearDown() override {
    // A test that stopped at an assertion can leave dialogs open, possibly several of one kind, so
    // each kind is closed until none is left.
    for (int32_t id : {DLGTRANS_DIALOG, DLGERASE_DIALOG, DLGINTR_DIALOG}) {
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    // An answer still queued means that a question the test expected was not asked. This has to be
    // checked before the queue is cleared.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    zox_stop();
    // The folder goes last, since it holds the open piece and the plug-in files the program was
    // using.
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static NodeId root() { return ndworld_node(ndworld_node_world(icon("Picture")), NODE_ROOT); }
  static WindowId open(NodeId node) {
    // EXPECT is used because a function that returns a value cannot contain a fatal assertion.
    // Callers that cannot go on without the dialog assert on the result themselves.
    const WindowId dialog = wind_a_open(DLGTRANS_DIALOG, static_cast<int32_t>(node), nullptr);
    EXPECT_NE(dialog, 0u);
    return dialog;
  }
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  static void type(WindowId dialog, int32_t control, const char* typed) {
    const WindowId field = pwin_get_item(dialog, control);
    // Selecting from 0 to -1 covers the whole text, so the replacement overwrites the old contents
    // instead of being inserted into them. The text parameter has to stay alive until the send has
    // returned.
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    const int32_t param = pctl_text_param(typed);
    pwin_send(field, PCTL_EM_REPLACESEL, 0, param);
    pctl_release_param(param);
  }
  static std::string text(WindowId dialog, int32_t control) { return pwin_get_text(pwin_get_item(dialog, control)); }
  static std::string entry(WindowId dialog, int32_t list, int32_t position) {
    // List positions start at 1. The zeroed buffer makes the result an empty string if the list
    // writes nothing.
    char out[128] = {};
    dlg_list_get_text(dialog, list, position, out, sizeof out);
    return out;
  }
  static std::vector<std::string> entries(WindowId dialog, int32_t list) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= dlg_list_count(dialog, list); ++i) out.push_back(entry(dialog, list, i));
    return out;
  }
  static void pick(WindowId dialog, int32_t list, int32_t data, uint32_t notice) {
    // The notice names only the list, so the list must already stand on the wanted entry when it
    // is sent. If the code is not in the list, the assertion leaves this helper without notifying,
    // but the calling test runs on.
    ASSERT_GT(dlg_list_find_data(dialog, list, data, 1), 0) << data;
    pctl_notify(pwin_get_item(dialog, list), notice);
  }
  static void choose(WindowId dialog, int32_t code) {
    pick(dialog, DLGTRANS_TRANSITIONS, code, PCTL_LBN_SELCHANGE);
  }
  static void category(WindowId dialog, const char* name) {
    for (int32_t i = 1; i <= dlg_list_count(dialog, DLGTRANS_CATEGORIES); ++i) {
      if (entry(dialog, DLGTRANS_CATEGORIES, i) == name) {
        dlg_list_select(dialog, DLGTRANS_CATEGORIES, i);
        // The notice is what makes the dialog refill its transitions for the category. A
        // transition can be chosen only while its category, or "All", is showing.
        pctl_notify(pwin_get_item(dialog, DLGTRANS_CATEGORIES), PCTL_LBN_SELCHANGE);
        return;
      }
    }
    ADD_FAILURE() << name;
  }
  // A plug-in's list code is the base plus its index, known only at run time. The tests expect the
  // icon to store the bare base, with the symbol in a property saying which plug-in it is.
  static int32_t plugin(const char* symbol) { return FX_PLUGIN_BASE + fx_find_transition(symbol); }

  stdfs::path dir_;
};

// Each case stores a built-in transition, then a plug-in, and checks that both land in the
// attribute and properties belonging to that subject.
TEST_F(DlgtransTest, SubjectsStoreTheirCodesUnderTheirOwnPlaces) {
  const struct {
    const char* title;  // null: the file
    bool interaction_dialog;
    const char* caption;
    AttrId code;
    // First of three consecutive tags: name, symbol, options. With base 67, "Pusher" is expected
    // in 67, "TestPush" in 68 and "DEF" in 69.
    uint16_t base;
    const char* second;  // the second built-in entry
  } cases[] = {
      {"Picture", false, "Transition", NODE_ATTR_DISPLAY_TRANSITION, 63, "Zoom from Point"},
      {"Wipe", false, "Erase Transition", NODE_ATTR_ERASE_TRANSITION, 63, "Zoom to Point"},
      {"Ask", true, "Erase Transition", NODE_ATTR_INTERACTION_ERASE_TRANSITION, 67, "Zoom to Point"},
      {"Ask", false, "Transition", NODE_ATTR_DISPLAY_TRANSITION, 63, "Zoom from Point"},
      {"Book", false, "Page Transition", NODE_ATTR_PAGE_TRANSITION, 63, "Smooth Change"},
      {nullptr, false, "Return Transition", NODE_ATTR_RETURN_TRANSITION, 63, "Zoom from Point"},
  };
  for (const auto& c : cases) {
    const NodeId node = c.title ? icon(c.title) : root();
    const std::string name = c.title ? c.title : "file";
    WindowId options = 0;
    // "Ask" has two transitions, and the open interaction dialog decides which one is edited: with
    // it, the erase transition at 67; without it, the display transition at 63. It must therefore
    // be open before the transition dialog is.
    if (c.interaction_dialog) options = wind_a_open(WINDA_KIND_RESPONSE, static_cast<int32_t>(node), nullptr);
    WindowId dialog = open(node);
    ASSERT_NE(dialog, 0u) << name;
    EXPECT_EQ(pwin_get_text(dialog), c.caption) << name;
    EXPECT_EQ(entry(dialog, DLGTRANS_CATEGORIES, dlg_list_get_selection(dialog, DLGTRANS_CATEGORIES)), "[internal]");
    EXPECT_EQ(entry(dialog, DLGTRANS_TRANSITIONS, 2), c.second) << name;
    choose(dialog, 6);
    click(dialog, DLG_ID_OK);
    EXPECT_FALSE(pwin_is_window(dialog));
    EXPECT_EQ(node_get_attr(node, c.code), 6) << name;
    dialog = open(node);
    category(dialog, "Wipe");
    choose(dialog, plugin("TestPush"));
    click(dialog, DLG_ID_OK);
    EXPECT_EQ(node_get_attr(node, c.code), FX_PLUGIN_BASE) << name;
    EXPECT_EQ(prop(node, static_cast<uint16_t>(c.base + 1)), "TestPush") << name;
    EXPECT_EQ(prop(node, c.base), "Pusher") << name;
    EXPECT_EQ(prop(node, static_cast<uint16_t>(c.base + 2)), "DEF") << name << ": the plug-in's defaults";
    // The next case uses the same icon and relies on this dialog being gone.
    if (options) click(options, DLG_ID_CANCEL);
  }
}

// One dialog stays open while the choice moves through the table, so the fields must be refreshed
// at each selection, with nothing left over from the one before.
TEST_F(DlgtransTest, SettingsShownForEachTransition) {
  const WindowId dialog = open(icon("Picture"));
  ASSERT_NE(dialog, 0u);
  // Built-in and plug-in entries are listed together only here, and the table mixes both.
  category(dialog, "All");
  const struct {
    int32_t code;  // 0: a plug-in by symbol
    const char* symbol;
    const char* duration;
    const char* smoothness;
    bool entire_enabled;
    bool options;
    bool about;
  } cases[] = {
      {6, nullptr, "2.00", "112", true, false, false},   {14, nullptr, "1.00", "118", true, false, false},
      {15, nullptr, "1.00", "118", true, false, false},  {20, nullptr, "0.50", "", true, false, false},
      {1, nullptr, "0.00", "73", false, false, false},   {2, nullptr, "0.00", "73", false, false, false},
      {0, "TestPush", "30.00", "128", true, true, true}, {0, "TestSlide", "1.50", "", false, false, false},
      {0, "TestSwirl", "", "", false, false, false},
  };
  for (const auto& c : cases) {
    const int32_t code = c.symbol ? plugin(c.symbol) : c.code;
    choose(dialog, code);
    EXPECT_EQ(text(dialog, DLGTRANS_DURATION), c.duration) << code;
    EXPECT_EQ(text(dialog, DLGTRANS_SMOOTHNESS), c.smoothness) << code;
    // An empty text in the table also means a disabled field: code 20 expects "" and disabled,
    // code 6 expects "112" and enabled.
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGTRANS_SMOOTHNESS) != 0, *c.smoothness != 0) << code;
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGTRANS_ENTIRE) != 0, c.entire_enabled) << code;
    EXPECT_EQ(dlg_get_check(dialog, DLGTRANS_CHANGING), 1) << code;
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGTRANS_OPTIONS) != 0, c.options) << code;
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGTRANS_ABOUT) != 0, c.about) << code;
    EXPECT_EQ(text(dialog, DLGTRANS_INFO).find(c.symbol ? ".x32" : "[internal]") != std::string::npos, true)
        << text(dialog, DLGTRANS_INFO);
  }
  // Typed texts stay with their transition; Reset brings the defaults back.
  choose(dialog, 6);
  // The text must come back as typed, "7" and not "7.00", while transition 8 shows its own "0.50"
  // in between.
  type(dialog, DLGTRANS_DURATION, "7");
  choose(dialog, 8);
  EXPECT_EQ(text(dialog, DLGTRANS_DURATION), "0.50");
  choose(dialog, 6);
  EXPECT_EQ(text(dialog, DLGTRANS_DURATION), "7");
  click(dialog, DLGTRANS_RESET);
  EXPECT_EQ(text(dialog, DLGTRANS_DURATION), "2.00");
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgtransTest, CategoriesAndTheirTransitions) {
  const WindowId dialog = open(icon("Picture"));
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(entries(dialog, DLGTRANS_CATEGORIES), (std::vector<std::string>{"All", "[internal]", "Fancy", "Wipe"}))
      << "\"wipe\" and \"Wipe\" are one category";
  // The data packs two 16-bit halves. Wipe has 6 above 3, which is 0x00060003; Fancy has the same
  // low half under 0xFFFF, so its value is negative as a signed number and must be split before
  // the halves are compared.
  EXPECT_EQ(dlg_list_get_data(dialog, DLGTRANS_CATEGORIES, 4), static_cast<int32_t>((6u << 16) | 3u));
  EXPECT_EQ(dlg_list_get_data(dialog, DLGTRANS_CATEGORIES, 3), static_cast<int32_t>(0xFFFF0003u));
  category(dialog, "Wipe");
  EXPECT_EQ(entries(dialog, DLGTRANS_TRANSITIONS), (std::vector<std::string>{"Pusher", "Slider"}));
  EXPECT_EQ(dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS), 1) << "the first, with nothing chosen here";
  category(dialog, "All");
  std::vector<std::string> all = entries(dialog, DLGTRANS_TRANSITIONS);
  // Seventeen built-in entries at indexes 0 to 16, then three from plug-ins, with Fancy's Swirl
  // ahead of the two in Wipe.
  ASSERT_EQ(all.size(), 20u);
  EXPECT_EQ(all[0], "None");
  EXPECT_EQ(all[16], "Barn Door Open");
  EXPECT_EQ(std::vector<std::string>(all.begin() + 17, all.end()),
            (std::vector<std::string>{"Swirl", "Pusher", "Slider"}));
  // Nothing was picked by hand: Pusher became the choice when showing Wipe selected its first
  // entry, and the switch to "All" keeps it.
  EXPECT_EQ(entry(dialog, DLGTRANS_TRANSITIONS, dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS)), "Pusher")
      << "the chosen one stays chosen";
  click(dialog, DLG_ID_CANCEL);
}

// Durations are held to 0 through 30 and smoothness to 0 through 128, so "45" becomes "30" and
// "-5" becomes "0". An expression such as "Sec + 1" is not a plain number and passes through
// unchanged.
TEST_F(DlgtransTest, DurationAndSmoothnessAreClamped) {
  const NodeId picture = icon("Picture");
  const struct {
    const char* duration;
    const char* shown;
    const char* smoothness;
    const char* smooth_shown;
  } cases[] = {{"45", "30", "200", "128"}, {"-2", "0", "-5", "0"}, {"Sec + 1", "Sec + 1", "12", "12"}};
  for (const auto& c : cases) {
    const WindowId dialog = open(picture);
    choose(dialog, 6);
    ASSERT_TRUE(dlg_is_item_enabled(dialog, DLGTRANS_APPLY));
    type(dialog, DLGTRANS_DURATION, c.duration);
    type(dialog, DLGTRANS_SMOOTHNESS, c.smoothness);
    click(dialog, DLGTRANS_APPLY);
    EXPECT_EQ(text(dialog, DLGTRANS_DURATION), c.shown);
    EXPECT_EQ(text(dialog, DLGTRANS_SMOOTHNESS), c.smooth_shown);
    // Checked before OK is clicked, so the value can only have come from Apply, which leaves the
    // dialog open.
    EXPECT_EQ(node_get_attr(picture, NODE_ATTR_DISPLAY_TRANSITION), 6) << "Apply stores";
    click(dialog, DLG_ID_OK);
    EXPECT_NE(prop(picture, NODE_PROP_TRANSITION_DURATION), "-");
    // A new dialog reads from the icon, which shows that the clamped text was stored and not just
    // displayed.
    const WindowId again = open(picture);
    EXPECT_EQ(text(again, DLGTRANS_DURATION), c.shown) << "stored";
    click(again, DLG_ID_CANCEL);
  }
}

TEST_F(DlgtransTest, PluginOptionsAreKeptOrReplaced) {
  const NodeId picture = icon("Picture");
  WindowId dialog = open(picture);
  category(dialog, "Wipe");
  choose(dialog, plugin("TestPush"));
  click(dialog, DLG_ID_OK);
  // Planted to differ from both the plug-in's default "DEF" and the "SET" that its options give,
  // so each later read shows which path wrote the property.
  ndgroup_set_prop(picture, 65, "OLD", 3);
  // The stored one chosen again keeps its options.
  dialog = open(picture);
  EXPECT_EQ(entry(dialog, DLGTRANS_CATEGORIES, dlg_list_get_selection(dialog, DLGTRANS_CATEGORIES)), "Wipe");
  EXPECT_EQ(dlg_list_get_selected_data(dialog, DLGTRANS_TRANSITIONS), plugin("TestPush"));
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(prop(picture, 65), "OLD");
  // Options... replaces them.
  dialog = open(picture);
  click(dialog, DLGTRANS_OPTIONS);
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(prop(picture, 65), "SET");
  // A built-in choice takes the plug-in's properties away.
  dialog = open(picture);
  category(dialog, "[internal]");
  choose(dialog, 18);
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(node_get_attr(picture, NODE_ATTR_DISPLAY_TRANSITION), 18);
  // Name, symbol and options must all be absent, not merely empty; otherwise the icon would still
  // carry plug-in data beside a built-in code.
  for (uint16_t tag : {63, 64, 65}) EXPECT_EQ(prop(picture, tag), "-") << tag;
}

TEST_F(DlgtransTest, AMissingPluginIsReportedOnceAndNothingIsChosen) {
  const NodeId picture = icon("Picture");
  // Sets up an icon whose plug-in is not installed. The lengths 5 and 10 include the terminating
  // NUL.
  node_set_attr(picture, NODE_ATTR_DISPLAY_TRANSITION, FX_PLUGIN_BASE);
  ndgroup_set_prop(picture, 64, "Gone", 5);
  ndgroup_set_prop(picture, 63, "Gone Away", 10);
  for (int round = 0; round < 2; ++round) {
    const size_t asked = pmodal_question_count();
    // The alert is modal, so its answer must be queued before the dialog opens. The second round
    // queues none, because the same missing plug-in must not be reported again.
    if (round == 0) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    const WindowId dialog = open(picture);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(pmodal_question_count(), asked + (round == 0 ? 1 : 0)) << "once per run";
    // Position 0 means no selection, and OK stays disabled until something is chosen.
    EXPECT_EQ(dlg_list_get_selection(dialog, DLGTRANS_TRANSITIONS), 0);
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLG_ID_OK));
    choose(dialog, 8);
    EXPECT_TRUE(dlg_is_item_enabled(dialog, DLG_ID_OK));
    // Cancelling keeps the missing plug-in's symbol on the icon, so the second round meets the
    // same situation.
    click(dialog, DLG_ID_CANCEL);
  }
  EXPECT_EQ(prop(picture, 64), "Gone");
}

TEST_F(DlgtransTest, TheReturnTransitionHasNoArea) {
  const WindowId dialog = open(root());
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(pwin_get_text(dialog), "Return Transition");
  // For a display transition, code 6 allows the area choice and code 1 does not. Here both must
  // leave it disabled, with the entire window checked.
  for (int32_t code : {6, 1}) {
    choose(dialog, code);
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGTRANS_ENTIRE)) << code;
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGTRANS_CHANGING)) << code;
    EXPECT_EQ(dlg_get_check(dialog, DLGTRANS_ENTIRE), 1) << code;
  }
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgtransTest, OkStoresCancelLeavesAndADoubleClickKeepsTheFields) {
  const NodeId picture = icon("Picture");
  const std::string before = icon_bytes(picture);
  // Cancel comes first because both rounds compare with the bytes taken at the start, and OK
  // changes them.
  for (int32_t button : {DLG_ID_CANCEL, DLG_ID_OK}) {
    const WindowId dialog = open(picture);
    choose(dialog, 9);
    type(dialog, DLGTRANS_DURATION, "3");
    click(dialog, DLGTRANS_ENTIRE);
    click(dialog, button);
    EXPECT_FALSE(pwin_is_window(dialog));
    // Equality is expected exactly when the button is Cancel; for OK the bytes must differ.
    EXPECT_EQ(icon_bytes(picture) == before, button == DLG_ID_CANCEL) << button;
  }
  EXPECT_EQ(node_get_attr(picture, NODE_ATTR_DISPLAY_TRANSITION), 9);
  EXPECT_EQ(node_get_attr(picture, NODE_ATTR_DISPLAY_WHOLE_WINDOW), 1);
  const std::string duration = prop(picture, NODE_PROP_TRANSITION_DURATION);
  const WindowId dialog = open(picture);
  // A double-click stores the transition and closes the dialog without OK, but the duration stored
  // earlier with transition 9 stays as it was.
  pick(dialog, DLGTRANS_TRANSITIONS, 12, PCTL_LBN_DBLCLK);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(node_get_attr(picture, NODE_ATTR_DISPLAY_TRANSITION), 12);
  EXPECT_EQ(prop(picture, NODE_PROP_TRANSITION_DURATION), duration) << "not stored by a double-click";
}

TEST_F(DlgtransTest, OpenedFromTheEraseAndInteractionDialogs) {
  const struct {
    const char* title;
    int32_t kind;
    int32_t button;
    const char* caption;
  } cases[] = {{"Wipe", WINDA_KIND_ERASE, 9, "Erase Transition"}, {"Ask", WINDA_KIND_RESPONSE, 8, "Erase Transition"}};
  for (const auto& c : cases) {
    const WindowId options = wind_a_open(c.kind, static_cast<int32_t>(icon(c.title)), nullptr);
    ASSERT_NE(options, 0u);
    click(options, c.button);
    // The click does not return the new window, so it is looked up by dialog kind and icon.
    const WindowId dialog = wnd_find(static_cast<int16_t>(DLGTRANS_DIALOG), static_cast<int32_t>(icon(c.title)));
    ASSERT_NE(dialog, 0u) << c.title;
    EXPECT_EQ(pwin_get_text(dialog), c.caption);
    // This constrains only the interaction case, where Apply must be disabled; the erase case
    // makes no demand on it.
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGTRANS_APPLY) && c.kind == WINDA_KIND_RESPONSE);
    click(dialog, DLG_ID_CANCEL);
    click(options, DLG_ID_CANCEL);
  }
}

}  // namespace dlgtranstest
