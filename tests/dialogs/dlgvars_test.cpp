// The variables and functions dialogs: the name rules, the shown and read
// forms of a value, the Variables and Functions dialogs on a built piece
// open in the shell, and loading custom functions from a library.
#include "dialogs/dlgvars.h"

#include "dialogs/dlgfunc.h"
#include "platform/ppath.h"
#include "script/ucode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "core/noderec.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "desk/winda.h"
#include "engine/exvar.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "desk/wnd.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pdlgmgr.h"
#include "platform/pintl.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "script/var.h"
#include "dialogs/dlgcalc.h"
#include "platform/pbmp.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shellwin_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgvarstest {

namespace stdfs = std::filesystem;

// Load Function's custom-functions dialog and its buttons.
constexpr int32_t kLoadDialog = 228;
// An entry field, not a button: the tests type the new name here before they answer with Rename.
constexpr int32_t kLoadName = 109;
constexpr int32_t kLoadOverwrite = 110;
constexpr int32_t kLoadRename = 111;
constexpr int32_t kLoadSkip = 112;

// Fixture for the Variables and Functions dialogs, with a small saved piece open in the shell.
// Modal dialogs are answered from a script that has to be filled before the call that opens them,
// because that call does not return until the dialog has closed.
class DlgvarsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgvars");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "vars.kvp").string();
    // The piece is built as file 2, saved and closed, then opened through the shell, where the
    // tests address it as file 1. The dialogs thus work on a piece that has been through a real
    // save and load.
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_define_variable(2, "Used"), 0);
    ASSERT_NE(piecebld_define_variable(2, "Free"), 0);
    // The calculation is the only reference to "Used", while "Free" has none. The tests for
    // Delete, Referenced By and Show Icon depend on that difference.
    const NodeId calc = piecebld_add(piecebld_root(2), NODE_CALC, "Counter");
    ASSERT_TRUE(piecebld_set_calc(calc, "Used := Used + 1"));
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    // The dialogs remember their last category after they close. Without the reset, the tests that
    // expect General at the first opening would depend on which test ran before.
    dlgvars_reset_state();
    dlgfunc_reset_state();
    pmodal_script_clear();
  }
  void TearDown() override {
    while (dlg_close_by_kind(static_cast<int16_t>(DLGVARS_DIALOG))) {
    }
    while (dlg_close_by_kind(static_cast<int16_t>(DLGFUNC_DIALOG))) {
    }
    // A scripted answer still waiting means that an expected dialog or alert never came up. The
    // check has to stand before the clear, which would wipe out the evidence.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    // Takes back the separators that the value test sets, so that number reading in later tests
    // does not depend on it.
    pintl_reset();
    shelltest::stop_program();
    // The folder goes last, after the program has stopped and no longer works with the piece
    // inside it.
    stdfs::remove_all(dir_);
  }

  static WindowId open() { return wind_a_open(WND_KIND_VARIABLES, 0, nullptr); }
  static WindowId open_functions() { return wind_a_open(WND_KIND_FUNCTIONS, 0, nullptr); }
  // Returns the data of the entries in row order, so callers can check the order as well as the
  // contents. The flag picks the combo box messages or the list box ones, as the two kinds of
  // control use different numbers.
  static std::vector<int32_t> list_data(WindowId control, bool combo) {
    std::vector<int32_t> data;
    for (int32_t i = 0; i < pwin_send(control, combo ? PCTL_CB_GETCOUNT : PCTL_LB_GETCOUNT, 0, 0); ++i) {
      data.push_back(pwin_send(control, combo ? PCTL_CB_GETITEMDATA : PCTL_LB_GETITEMDATA, static_cast<uint32_t>(i), 0));
    }
    return data;
  }
  // The open dialog will choose the copy of the tests' user-code library.
  void choose_library() {
    const stdfs::path copy = dir_ / "ucdtest.u32";
    // Some tests call this several times, and without the overwrite option the second copy would
    // throw because the file is there already. The scripted answer serves one open dialog, so a
    // new call is needed before each load.
    stdfs::copy_file(KORVANA_TEST_UCD, copy, stdfs::copy_options::overwrite_existing);
    pmodal_script_answer(2000, DLG_ID_OK);
    pmodal_script_value(2000, 1152, ppath_from_host(copy.string()).c_str());
  }
  static WindowId item(WindowId dialog, int32_t id) { return pwin_get_item(dialog, id); }
  static int32_t selected_data(WindowId control, bool combo) {
    const int32_t index = pwin_send(control, combo ? PCTL_CB_GETCURSEL : PCTL_LB_GETCURSEL, 0, 0);
    // No selection gives -1 and not 0, because 0 is a real entry: the category of the piece
    // itself.
    if (index < 0) return -1;
    return pwin_send(control, combo ? PCTL_CB_GETITEMDATA : PCTL_LB_GETITEMDATA, static_cast<uint32_t>(index), 0);
  }
  static void choose(WindowId dialog, int32_t control, int32_t data, bool combo) {
    // Selects by the entry's data, so tests name a variable, function or category without knowing
    // its row. Setting the selection by message does not notify the dialog, so the notice a user's
    // click would cause is sent by hand; without it the dialog's other fields would stay as they
    // were.
    const WindowId list = item(dialog, control);
    const int32_t count = pwin_send(list, combo ? PCTL_CB_GETCOUNT : PCTL_LB_GETCOUNT, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
      if (pwin_send(list, combo ? PCTL_CB_GETITEMDATA : PCTL_LB_GETITEMDATA, static_cast<uint32_t>(i), 0) == data) {
        pwin_send(list, combo ? PCTL_CB_SETCURSEL : PCTL_LB_SETCURSEL, static_cast<uint32_t>(i), 0);
        const uint32_t notice = combo ? PCTL_CBN_SELCHANGE : PCTL_LBN_SELCHANGE;
        // The control number goes in the low 16 bits and the notice in the high ones: control 5
        // with notice 1 gives 65541. The shift binds tighter than the or, so no parentheses are
        // needed.
        pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(control) | notice << 16, static_cast<int32_t>(list));
        return;
      }
    }
    // Reached when no row carries the data. The test is marked as failed but runs on, so later
    // failures may only follow from this one.
    ADD_FAILURE() << "no entry " << data;
  }
  static bool read_only(WindowId field) { return (pwin_get_style(field) & PCTL_ES_READONLY) != 0; }

  stdfs::path dir_;
};

TEST_F(DlgvarsTest, NameRules) {
  struct Case {
    std::string typed;
    bool unique;
    int32_t refusal;
    std::string kept;
  };
  const std::string forty(40, 'a');
  // Each row gives the typed name, whether it must be unique, the expected result and the text
  // left behind. Forty characters pass and 41 do not, and "Used" is refused only when uniqueness
  // is asked for. A name of blanks alone gives -1, a refusal without an alert.
  const Case cases[] = {
      {"  Score  ", true, 0, "Score"},
      {forty, true, 0, forty},
      {forty + "a", true, DLGVARS_NAME_TOO_LONG, forty + "a"},
      {"2x", true, DLGVARS_NAME_NOT_IDENTIFIER, "2x"},
      {"if", true, DLGVARS_NAME_KEYWORD, "if"},
      {"Used", true, DLGVARS_NAME_EXISTS, "Used"},
      {"Used", false, 0, "Used"},
      {"   ", true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The check trims the name in place, "  Score  " becoming "Score", so it needs a writable
    // buffer with its own terminating null.
    std::vector<char> text(c.typed.begin(), c.typed.end());
    text.push_back(0);
    // Only results above 0 raise an alert. An answer scripted for the silent -1 would never be
    // used and would fail the check in TearDown.
    if (c.refusal > 0) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    EXPECT_EQ(dlgvars_check_name(1, text.data(), c.unique, true), c.refusal);
    EXPECT_EQ(std::string(text.data()), c.kept);
    if (c.refusal == DLGVARS_NAME_TOO_LONG) {
      EXPECT_EQ(alerttest::last_alert_text(), "That name is too long.  Variable names must be 40 characters or less.");
    }
  }
}

TEST_F(DlgvarsTest, ValuesAreShownQuotedAndCutAndReadBack) {
  struct Shown {
    std::string text;
    std::string shown;
    bool truncated;
  };
  const std::string long_text(2000, 'z');
  // Strings are shown in quotes with returns, tabs and quotes escaped, but an empty string is
  // shown as nothing at all. Of 2000 letters the first 1023 remain between the quotes, 1025
  // characters in all, and the flag reports the cut.
  const Shown shown[] = {
      {"a\rb", "\"a\\rb\"", false},
      {"t\tq\"", "\"t\\tq\\\"\"", false},
      {"", "", false},
      {long_text, "\"" + std::string(1023, 'z') + "\"", true},
  };
  for (const Shown& c : shown) {
    ScriptValue value{};
    eval_make_string(&value, c.text.c_str());
    bool truncated = false;
    EXPECT_EQ(dlgvars_value_text(&value, &truncated), c.shown);
    EXPECT_EQ(truncated, c.truncated);
    eval_free_value(&value);
  }
  ScriptValue number{};
  eval_make_integer(12, &number);
  // The flag for a cut is optional: null is accepted by callers that do not need it.
  EXPECT_EQ(dlgvars_value_text(&number, nullptr), "12");

  // Set by the test itself, so that "1,234" reads as 1234 whatever separators the machine uses.
  pintl_set_separators(".", ",", ",");
  struct Read {
    const char* typed;
    bool number;
    std::string text;  // the string read, or the number as text
  };
  // Quoted text is read as a string with its escapes resolved. Without quotes, numbers and words
  // such as TRUE, yes and off give numbers, here 1, 1 and 0, while other text such as abc stays a
  // string. The flag is the function's own result, true for a number.
  const Read reads[] = {
      {"\"a\\tb\"", false, "a\tb"},
      {"1,234", true, "1234"},
      {" 7 ", true, "7"},
      {"TRUE", true, "1"},
      {"yes", true, "1"},
      {"off", true, "0"},
      {"abc", false, "abc"},
      {"\"x\\ry\"", false, "x\ry"},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(c.typed);
    ScriptValue value{};
    EXPECT_EQ(dlgvars_text_value(c.typed, &value), c.number);
    if (c.number) {
      EXPECT_NE(value.type, EVAL_TYPE_STRING);
      EXPECT_DOUBLE_EQ(eval_real_of(&value), std::stod(c.text));
    } else {
      ASSERT_EQ(value.type, EVAL_TYPE_STRING);
      // The view on the characters ends with this block, before the value it looks into is freed
      // below.
      const EvalText chars(&value);
      EXPECT_EQ(std::string(chars.text(), chars.length()), c.text);
    }
    eval_free_value(&value);
  }
}

TEST_F(DlgvarsTest, TheDialogBrowsesCategoriesAndKeepsTheLastOne) {
  WindowId dialog = open();
  ASSERT_NE(dialog, 0u);
  const WindowId box = item(dialog, DLGVARS_CATEGORY);
  EXPECT_EQ(selected_data(box, true), DLGVARS_GENERAL);
  // The hidden list's order, then the piece.
  const std::vector<int32_t> want = {10, 2, 7, 8, 4, 6, 9, 1, 3, 5, 0};
  std::vector<int32_t> got;
  for (int32_t i = 0; i < pwin_send(box, PCTL_CB_GETCOUNT, 0, 0); ++i) {
    got.push_back(pwin_send(box, PCTL_CB_GETITEMDATA, static_cast<uint32_t>(i), 0));
  }
  EXPECT_EQ(got, want);
  // A system category: the variable's fields are read-only, no Rename or Delete.
  const WindowId list = item(dialog, DLGVARS_LIST);
  ASSERT_GT(pwin_send(list, PCTL_LB_GETCOUNT, 0, 0), 0);
  // Which variable is chosen does not matter, so the first row's own data is read back and
  // selected.
  choose(dialog, DLGVARS_LIST, pwin_send(list, PCTL_LB_GETITEMDATA, 0, 0), false);
  EXPECT_TRUE(read_only(item(dialog, DLGVARS_INITIAL)));
  EXPECT_TRUE(read_only(item(dialog, DLGVARS_DESCRIPTION)));
  EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGVARS_RENAME)));
  EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGVARS_DELETE)));

  // The piece: a referenced variable cannot be deleted, a free one can.
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  // Just the two variables defined in SetUp, which makes the count of 1 after the deletion below
  // meaningful.
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETCOUNT, 0, 0), 2);
  const VarId used = var_find_user_variable(1, "Used");
  const VarId free_one = var_find_user_variable(1, "Free");
  choose(dialog, DLGVARS_LIST, used, false);
  EXPECT_EQ(pctl_list_rows_text(item(dialog, DLGVARS_REFERENCES)), "Counter");
  EXPECT_TRUE(pwin_is_enabled(item(dialog, DLGVARS_RENAME)));
  EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGVARS_DELETE)));
  EXPECT_FALSE(read_only(item(dialog, DLGVARS_INITIAL)));
  EXPECT_FALSE(read_only(item(dialog, DLGVARS_CURRENT)));
  choose(dialog, DLGVARS_LIST, free_one, false);
  ASSERT_TRUE(pwin_is_enabled(item(dialog, DLGVARS_DELETE)));
  // No answer is scripted for this click, so the deletion has to go through without a question.
  // Both the piece and the visible list must lose the variable.
  pwin_send(item(dialog, DLGVARS_DELETE), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(var_find_user_variable(1, "Free"), 0);
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETCOUNT, 0, 0), 1);

  // Closed and opened again: the last category.
  dlg_close_by_kind(static_cast<int16_t>(DLGVARS_DIALOG));
  dialog = open();
  EXPECT_EQ(selected_data(item(dialog, DLGVARS_CATEGORY), true), 0);
}

TEST_F(DlgvarsTest, EditingTheInitialValueStoresWhatIsTyped) {
  const WindowId dialog = open();
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  const VarId used = var_find_user_variable(1, "Used");
  choose(dialog, DLGVARS_LIST, used, false);
  const WindowId field = item(dialog, DLGVARS_INITIAL);
  pwin_set_focus(field);
  // Selecting from 0 to -1 takes the whole text, so what is typed replaces the old value instead
  // of being added to it.
  pwin_send(field, PCTL_EM_SETSEL, 0, -1);
  pwin_send(field, PCTL_EM_REPLACESEL, 1, pctl_text_param("\"a\\tb\""));
  // Moving the focus away is what stores the edit. The value is read from the piece right after,
  // with no Done button involved.
  pwin_set_focus(item(dialog, DLGVARS_LIST));
  ScriptValue value{};
  var_get_initial_value(1, used, &value);
  ASSERT_EQ(value.type, EVAL_TYPE_STRING);
  {
    // The inner block ends the view on the characters before the value is freed.
    const EvalText chars(&value);
    EXPECT_EQ(std::string(chars.text(), chars.length()), "a\tb");
  }
  eval_free_value(&value);
}

// Done after visiting the fields without a change stores nothing; a
// changed description is stored when the field is left.
TEST_F(DlgvarsTest, DoneWithoutChangesLeavesTheStoredBytes) {
  const NodeId counter = piecebld_find(1, "Counter");
  const VarId used = var_find_user_variable(1, "Used");
  // Collects in one string what an edit could alter: the icon's property bytes, the variable's
  // initial value as shown and its description. A missing description adds nothing, not even the
  // separator, so storing "Counts" has to lengthen the string by exactly "|Counts". The
  // description comes as a block the caller frees, after its text has been copied.
  auto stored = [&] {
    uint32_t size = 0;
    const uint8_t* props = ndgroup_get_plist_ptr(counter, &size);
    std::string bytes = props ? std::string(reinterpret_cast<const char*>(props), size) : "";
    ScriptValue value{};
    var_get_initial_value(1, used, &value);
    bytes += "|" + dlgvars_value_text(&value, nullptr);
    eval_free_value(&value);
    if (const MemHandle text = var_get_description(1, used)) {
      bytes += "|" + std::string(static_cast<const char*>(pmem_address(text)));
      pmem_free(text);
    }
    return bytes;
  };
  const std::string before = stored();
  // Kept to show that merely visiting the fields does not mark the piece as changed either.
  const int32_t dirty = ndworld_is_dirty(1);
  // The round without a change has to come first, because the second one alters the piece and
  // would spoil the comparison with the first state.
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    const WindowId dialog = open();
    choose(dialog, DLGVARS_CATEGORY, 0, true);
    choose(dialog, DLGVARS_LIST, used, false);
    for (int32_t field : {DLGVARS_INITIAL, DLGVARS_DESCRIPTION}) {
      pwin_set_focus(item(dialog, field));
      if (change && field == DLGVARS_DESCRIPTION) {
        pwin_send(item(dialog, field), PCTL_EM_REPLACESEL, 1, pctl_text_param("Counts"));
      }
      pwin_set_focus(item(dialog, DLGVARS_LIST));
    }
    // Control 99 is Done. The click also has to close the window, which the next line checks and
    // the second round needs in order to open a new one.
    pwin_send(item(dialog, 99), PCTL_BM_CLICK, 0, 0);
    EXPECT_EQ(wnd_find_kind(WND_KIND_VARIABLES), 0u);
    if (!change) {
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(ndworld_is_dirty(1), dirty);
    } else {
      EXPECT_EQ(stored(), before + "|Counts");
    }
  }
}

// A field shown cut asks before its edit is stored: No keeps the stored
// value, Yes stores what was typed.
TEST_F(DlgvarsTest, EditingACutFieldAsksFirst) {
  const VarId used = var_find_user_variable(1, "Used");
  const std::string long_text(2000, 'z');
  // Answer 2 is No and 1 is Yes. Each round stores the long value again first, so neither depends
  // on what the other left behind.
  for (const int32_t answer : {2, 1}) {
    SCOPED_TRACE(answer);
    ScriptValue value{};
    eval_make_string(&value, long_text.c_str());
    ASSERT_EQ(var_set_initial_value(1, used, &value), 0);
    eval_free_value(&value);
    eval_make_string(&value, "now");  // the current value stays short
    exvar_set_variable_value(ndworld_node(1, 1), used, 0, &value);
    eval_free_value(&value);
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");  // 211 once: shown cut
    const WindowId dialog = open();
    choose(dialog, DLGVARS_CATEGORY, 0, true);
    choose(dialog, DLGVARS_LIST, used, false);
    const WindowId field = item(dialog, DLGVARS_INITIAL);
    // The opening quote, 1023 letters and the closing quote. Storing this text unasked would lose
    // the other 977 letters, which is why the edit needs a confirmation.
    EXPECT_EQ(pwin_get_text(field).size(), 1025u);
    pwin_set_focus(field);
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    pwin_send(field, PCTL_EM_REPLACESEL, 1, pctl_text_param("\"short\""));
    // Scripted just before the focus moves, since leaving the field is what raises the question.
    // The earlier Continue was used up when the cut value was first shown.
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, answer);  // 212
    pwin_set_focus(item(dialog, DLGVARS_LIST));
    EXPECT_NE(alerttest::last_alert_text().find("truncated"), std::string::npos) << alerttest::last_alert_text();
    var_get_initial_value(1, used, &value);
    {
      const EvalText chars(&value);
      EXPECT_EQ(std::string(chars.text(), chars.length()), answer == 1 ? "short" : long_text);
    }
    eval_free_value(&value);
    // The next round has to open the dialog afresh, so that it shows the long value again and
    // raises its own alert.
    dlg_close_by_kind(static_cast<int16_t>(DLGVARS_DIALOG));
  }
}

TEST_F(DlgvarsTest, ShowIconShowsThePickedReference) {
  const NodeId counter = piecebld_find(1, "Counter");
  const WindowId dialog = open();
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  choose(dialog, DLGVARS_LIST, var_find_user_variable(1, "Used"), false);
  // Choosing a variable is not enough: the button stays off until a row of Referenced By is
  // picked. Those rows carry the icon's node id as their data.
  EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGVARS_SHOW_ICON)));
  choose(dialog, DLGVARS_REFERENCES, static_cast<int32_t>(counter), false);
  ASSERT_TRUE(pwin_is_enabled(item(dialog, DLGVARS_SHOW_ICON)));
  pwin_send(item(dialog, DLGVARS_SHOW_ICON), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(maputil_last_shown_icon(), counter);
  EXPECT_NE(wnd_find_kind(WND_KIND_VARIABLES), 0u) << "the dialog stays without Alt";
}

TEST_F(DlgvarsTest, NewVariableDefinesAndCancelDeletesThePreset) {
  // The menu's way: no preset.
  pmodal_script_value(DLGVARS_NEW_DIALOG, 3, "Fresh");
  // Control 3 takes the name and control 4 the initial value. The text "5" has to be stored as a
  // number, which the check below reads back as 5.0.
  pmodal_script_value(DLGVARS_NEW_DIALOG, 4, "5");
  pmodal_script_answer(DLGVARS_NEW_DIALOG, DLG_ID_OK);
  EXPECT_EQ(dlgvars_new_variable(1, 0), DLG_ID_OK);
  const VarId fresh = var_find_user_variable(1, "Fresh");
  ASSERT_NE(fresh, 0);
  ScriptValue value{};
  var_get_initial_value(1, fresh, &value);
  EXPECT_DOUBLE_EQ(eval_real_of(&value), 5.0);
  eval_free_value(&value);
  // A name that exists is refused and the dialog stays.
  pmodal_script_value(DLGVARS_NEW_DIALOG, 3, "Used");
  // Three answers in the order they are used: OK with a taken name, Continue for the alert, then
  // Cancel for the dialog that is still open. The call returns only the last, so a result of
  // Cancel proves that the refused OK did not close it.
  pmodal_script_answer(DLGVARS_NEW_DIALOG, DLG_ID_OK);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  pmodal_script_answer(DLGVARS_NEW_DIALOG, DLG_ID_CANCEL);
  EXPECT_EQ(dlgvars_new_variable(1, 0), DLG_ID_CANCEL);
  // A preset variable: kept under its own name, deleted by Cancel, and
  // given up for a new one under another name.
  struct Case {
    const char* typed;  // null: the preset name stays
    int32_t answer;
    bool preset_kept;
    const char* made;
  };
  const Case cases[] = {
      {nullptr, DLG_ID_OK, true, nullptr},
      {nullptr, DLG_ID_CANCEL, false, nullptr},
      {"Renamed", DLG_ID_OK, false, "Renamed"},
  };
  for (const Case& c : cases) {
    // Defined anew in each round, since two of the three cases end with the preset gone.
    const VarId preset = var_define_variable(0, nullptr, 1, "Preset");
    ASSERT_NE(preset, 0);
    if (c.typed) pmodal_script_value(DLGVARS_NEW_DIALOG, 3, c.typed);
    pmodal_script_answer(DLGVARS_NEW_DIALOG, c.answer);
    EXPECT_EQ(dlgvars_new_variable(1, preset), c.answer);
    EXPECT_EQ(var_find_user_variable(1, "Preset") != 0, c.preset_kept);
    if (c.made) {
      EXPECT_NE(var_find_user_variable(1, c.made), 0);
    }
    // Only the first case leaves the preset behind. It is removed here so that the next round can
    // define the same name again.
    if (const VarId left = var_find_user_variable(1, "Preset")) var_delete_variable(0, nullptr, 1, left);
  }
}

// Paste goes to the framework dialog behind whose last focused control is
// an entry field: the calculation window's editor gets the name.
TEST_F(DlgvarsTest, PastePutsTheNameIntoTheFieldBehind) {
  const NodeId counter = piecebld_find(1, "Counter");
  ASSERT_TRUE(dlgcalc_open_window(counter, nullptr));
  const WindowId calc = dlgcalc_find_window(counter);
  const WindowId editor = pwin_get_item(calc, DLGCALC_EDITOR);
  pwin_set_focus(editor);
  // With the whole text selected, Paste replaces "Used := Used + 1", and the editor must then hold
  // the bare name.
  pwin_send(editor, PCTL_EM_SETSEL, 0, -1);
  const WindowId dialog = open();
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  choose(dialog, DLGVARS_LIST, var_find_user_variable(1, "Used"), false);
  EXPECT_EQ(dlgvars_paste_target(dialog), calc);
  ASSERT_TRUE(pwin_is_enabled(item(dialog, DLGVARS_PASTE)));
  pwin_send(item(dialog, DLGVARS_PASTE), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(pwin_get_text(editor), "Used");
  // With no such dialog behind, Paste stays off.
  dlgcalc_reset();
  // The target has gone with the calculation window, but the button is looked at after a new
  // selection, which makes the dialog work out its state again.
  choose(dialog, DLGVARS_LIST, var_find_user_variable(1, "Free"), false);
  EXPECT_EQ(dlgvars_paste_target(dialog), 0u);
  EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGVARS_PASTE)));
}

TEST_F(DlgvarsTest, FunctionsDialogListsCategoriesWithoutEmptyNames) {
  const WindowId calc_icon = piecebld_find(1, "Counter");
  ASSERT_TRUE(dlgcalc_open_window(calc_icon, nullptr));
  const WindowId editor = pwin_get_item(dlgcalc_find_window(calc_icon), DLGCALC_EDITOR);
  // Gives Paste a field to go to. Without a focused editor behind the dialog, the button would be
  // off in every category and the checks below would fail.
  pwin_set_focus(editor);
  WindowId dialog = open_functions();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(wnd_get_kind(dialog), WND_KIND_FUNCTIONS);
  const WindowId box = item(dialog, DLGFUNC_CATEGORY);
  EXPECT_EQ(selected_data(box, true), DLGFUNC_GENERAL);
  EXPECT_EQ(list_data(box, true), (std::vector<int32_t>{15, 2, 8, 9, 3, 7, 10, 5, 12, 1, 14, 11, 13, 4, 6, 0}));
  const WindowId list = item(dialog, DLGFUNC_LIST);
  struct Case {
    int32_t category;
    bool language;  // lists exactly the language entries
  };
  const Case cases[] = {{DLGFUNC_ALL, false}, {1, false}, {DLGFUNC_GENERAL, false}, {DLGFUNC_LANGUAGE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    choose(dialog, DLGFUNC_CATEGORY, c.category, true);
    const std::vector<int32_t> ids = list_data(list, false);
    ASSERT_FALSE(ids.empty());
    std::vector<int32_t> language;
    for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) {
      std::string name;
      // The text comes back through a parameter bound to the string. Each request needs its own,
      // released once the message has been answered.
      const int32_t param = pctl_text_out_param(&name);
      pwin_send(list, PCTL_LB_GETTEXT, static_cast<uint32_t>(i), param);
      pctl_release_param(param);
      EXPECT_FALSE(name.empty()) << ids[i];
      // The language entries have ids in a range of their own, 31245 to 31255. They must fill the
      // language category completely and appear in none of the other categories tried here.
      if (ids[i] >= DLGFUNC_LANGUAGE_FIRST && ids[i] <= DLGFUNC_LANGUAGE_LAST) language.push_back(ids[i]);
    }
    if (c.language) {
      // A sorted copy is compared, so the test does not depend on the order of the rows.
      std::vector<int32_t> sorted = ids;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, (std::vector<int32_t>{31245, 31246, 31247, 31248, 31249, 31250, 31251, 31252, 31253, 31254,
                                              31255}));
    } else {
      EXPECT_TRUE(language.empty());
    }
    // Every system function with a name in the category is there, none
    // without one.
    if (!c.language) {
      for (FunctionId id = SFUNC_FIRST; id < SFUNC_FIRST + SFUNC_COUNT; ++id) {
        const SysFuncRecord* record = ev_sfunc_get_record(id);
        // Names lie in the string resources in the order of the ids: the first system function has
        // string 112, the next 113. A missing or empty string means the function must not be
        // listed.
        const char* name = pres_find_string(static_cast<uint16_t>(112 + id - SFUNC_FIRST));
        const bool in = record && (c.category == DLGFUNC_ALL ? record->category < 15 : record->category == c.category);
        const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
        // Compares in both directions, so a function left out fails as well as one listed in the
        // wrong category.
        EXPECT_EQ(listed, in && name && *name) << id;
      }
    }
    choose(dialog, DLGFUNC_LIST, ids.front(), false);
    EXPECT_FALSE(pwin_get_text(item(dialog, DLGFUNC_DESCRIPTION)).empty());
    // Language entries can be read about but not pasted. Rename and Load stay off throughout,
    // since no function of the piece is selected in these categories.
    EXPECT_EQ(pwin_is_enabled(item(dialog, DLGFUNC_PASTE)), !c.language);
    EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGFUNC_RENAME)));
    EXPECT_FALSE(pwin_is_enabled(item(dialog, DLGFUNC_LOAD)));
  }
  // Paste of a system function puts the call of its description's first line behind.
  choose(dialog, DLGFUNC_CATEGORY, 1, true);
  choose(dialog, DLGFUNC_LIST, SFUNC_FIRST, false);
  // Selects the old calculation so that the pasted call replaces it; otherwise the comparison with
  // "ABS(number)" alone would fail.
  pwin_send(editor, PCTL_EM_SETSEL, 0, -1);
  pwin_send(item(dialog, DLGFUNC_PASTE), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(pwin_get_text(editor), "ABS(number)");
  dlgcalc_reset();
  // Closed and opened again: the last category.
  dlg_close_by_kind(static_cast<int16_t>(DLGFUNC_DIALOG));
  dialog = open_functions();
  EXPECT_EQ(selected_data(item(dialog, DLGFUNC_CATEGORY), true), 1);
}

TEST_F(DlgvarsTest, FunctionPasteText) {
  struct Case {
    const char* description;
    const char* pasted;
  };
  // The pasted text runs from the name to the closing parenthesis in the first line. An assignment
  // before the name is dropped, and so are square brackets around optional parameters: "n[,m]"
  // becomes "n,m". If the first line holds no call, the function's name with empty parentheses is
  // used, even when a later line has one.
  const Case cases[] = {
      {"number := ABS(x)", "ABS(x)"},
      {"string := IconLogTitle(n[,m])", "IconLogTitle(n,m)"},
      {"result = Sum(a, b) adds\rsecond line (x)", "Sum(a, b)"},
      {"Twice(x) doubles a real.", "Twice(x)"},
      {"No parentheses here", "Name()"},
      {"", "Name()"},
      {"first line\r\nTwo(y)", "Name()"},
  };
  for (const Case& c : cases) EXPECT_EQ(dlgfunc_paste_text(c.description, "Name"), c.pasted) << c.description;
}

TEST_F(DlgvarsTest, LoadAndRenameCustomFunctions) {
  // Load Function over the library: a named function, one it lacks, all.
  choose_library();
  // The name is matched without regard to case, and the function is then found under the library's
  // spelling, "Twice".
  EXPECT_TRUE(dlgfunc_load_function(1, "twice"));
  const FunctionId twice = ucode_find_function(1, "Twice");
  ASSERT_NE(twice, 0);
  char text[261] = {};
  ucode_get_function_export_name(1, twice, text, sizeof text);
  EXPECT_STREQ(text, "kv_twice");
  EXPECT_EQ(ucode_get_function_description(1, twice), "Twice(x) doubles a real.");
  choose_library();
  // The library does not hold this name, so an alert comes up and has to be answered. The load
  // returns false and nothing is added to the piece.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_FALSE(dlgfunc_load_function(1, "Absent"));
  EXPECT_NE(alerttest::last_alert_text().find("does not contain Absent()."), std::string::npos)
      << alerttest::last_alert_text();
  EXPECT_EQ(ucode_find_function(1, "Absent"), 0);
  choose_library();
  // One answer is enough for the whole library, because Twice is the only name the piece already
  // has; the others are loaded without a question.
  pmodal_script_answer(kLoadDialog, kLoadOverwrite);  // Twice is there
  EXPECT_TRUE(dlgfunc_load_function(1, nullptr));
  EXPECT_EQ(ucode_count_functions(1), 11);
  EXPECT_EQ(ucode_find_function(1, "Twice"), twice) << "loaded again under its id";
  const FunctionId sum = ucode_find_function(1, "Sum");
  ASSERT_NE(sum, 0);

  // Rename's checks in their order.
  struct Check {
    std::string name;
    int32_t refusal;
    const char* alert;
  };
  // "SUM" passes although Sum exists, because the check is told which function is being renamed
  // and does not count its own name. "Twice" belongs to another function and is refused. For "2x"
  // an alert is raised but its wording is not compared.
  const Check checks[] = {
      {"", -1, nullptr},
      {std::string(41, 'a'), DLGFUNC_TOO_LONG, "That name is too long.  Function names must be 40 characters or less."},
      {"ABS", DLGFUNC_SYSTEM_NAME, "Function names must be unique.  That is already the name of a system function."},
      {"2x", DLGFUNC_NOT_IDENTIFIER, nullptr},
      {"if", DLGFUNC_KEYWORD, "That is a reserved word.  It may not be used as the name of a function."},
      {"Twice", DLGFUNC_USER_NAME, "Function names must be unique.  That is already the name of a user function."},
      {"SUM", 0, nullptr},
      {std::string(40, 'b'), 0, nullptr},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    // The empty name gives -1 and no alert, so nothing may be scripted for it.
    if (c.refusal > 0) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    EXPECT_EQ(dlgfunc_check_name(1, sum, c.name.c_str(), true), c.refusal);
    if (c.alert) {
      EXPECT_EQ(alerttest::last_alert_text(), c.alert);
    }
  }

  // Rename through dialog 145 from the Functions dialog: a refused name
  // keeps it open; the description's "Sum(" follows the new name.
  const WindowId dialog = open_functions();
  choose(dialog, DLGFUNC_CATEGORY, 0, true);
  choose(dialog, DLGFUNC_LIST, sum, false);
  EXPECT_EQ(pwin_get_text(item(dialog, DLGFUNC_EXPORT_NAME)), "kv_sum");
  EXPECT_TRUE(pwin_is_visible(item(dialog, DLGFUNC_EXPORT_LABEL)));
  EXPECT_NE(pwin_get_text(item(dialog, DLGFUNC_LIBRARY_PATH)).find("ucdtest.u32"), std::string::npos);
  EXPECT_TRUE(pwin_is_enabled(item(dialog, DLGFUNC_LOAD)));
  ASSERT_TRUE(pwin_is_enabled(item(dialog, DLGFUNC_RENAME)));
  // The whole exchange is scripted before the click, as the rename dialog runs inside it: "Twice"
  // with OK, the alert, then Cancel. Afterwards the function must still be called Sum.
  pmodal_script_value(DLGFUNC_RENAME_DIALOG, 3, "Twice");
  pmodal_script_answer(DLGFUNC_RENAME_DIALOG, DLG_ID_OK);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  pmodal_script_answer(DLGFUNC_RENAME_DIALOG, DLG_ID_CANCEL);
  pwin_send(item(dialog, DLGFUNC_RENAME), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(ucode_find_function(1, "Sum"), sum);
  pmodal_script_value(DLGFUNC_RENAME_DIALOG, 3, "Add");
  pmodal_script_answer(DLGFUNC_RENAME_DIALOG, DLG_ID_OK);
  pwin_send(item(dialog, DLGFUNC_RENAME), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(ucode_find_function(1, "Add"), sum);
  // The stored description and the field on the screen both have to show the new name, and the
  // renamed function stays selected in the refilled list.
  EXPECT_EQ(ucode_get_function_description(1, sum), "Add(a, b) adds two integers.");
  EXPECT_EQ(pwin_get_text(item(dialog, DLGFUNC_DESCRIPTION)), "Add(a, b) adds two integers.");
  EXPECT_EQ(selected_data(item(dialog, DLGFUNC_LIST), false), sum);

  // Only a first occurrence followed by "(" is renamed.
  struct Described {
    const char* before;
    const char* after;
  };
  // Only the first occurrence is looked at. In the second row it is followed by a blank and in the
  // third by the "s" of "Adds", so the later "Add(a)" stays as it is in both.
  const Described described[] = {
      {"Add(a, b) and Add(c)", "Plus(a, b) and Add(c)"},
      {"Add is Add(a)", "Add is Add(a)"},
      {"Adds Add(a)", "Adds Add(a)"},
  };
  for (const Described& d : described) {
    SCOPED_TRACE(d.before);
    char name[UCODE_NAME_SIZE] = {};
    ucode_get_function_name(1, sum, name, sizeof name);
    // The round before left the function named Plus, so its starting name is put back before each
    // rename.
    ASSERT_EQ(ucode_set_function_name(1, sum, "Add"), 0);
    // Has room for the terminating null. The caller still owns the block after the description has
    // been set, and frees it itself.
    MemHandle block = pmem_alloc(std::strlen(d.before) + 1, PMEM_MOVABLE);
    std::memcpy(pmem_address(block), d.before, std::strlen(d.before) + 1);
    ASSERT_EQ(ucode_set_function_description(1, sum, block), 0);
    pmem_free(block);
    ASSERT_EQ(dlgfunc_rename_function(1, sum, "Plus"), 0);
    EXPECT_EQ(ucode_get_function_description(1, sum), d.after);
  }

  // Unload: the function is gone from the file and the list.
  choose(dialog, DLGFUNC_LIST, twice, false);
  ASSERT_TRUE(pwin_is_enabled(item(dialog, DLGFUNC_UNLOAD)));
  pwin_send(item(dialog, DLGFUNC_UNLOAD), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(ucode_find_function(1, "Twice"), 0);
  const std::vector<int32_t> left = list_data(item(dialog, DLGFUNC_LIST), false);
  EXPECT_EQ(std::find(left.begin(), left.end(), twice), left.end());
  // Eleven functions were loaded and one has been unloaded.
  EXPECT_EQ(left.size(), 10u);
}

// Loading every function of a library asks about each name the file
// already has: a name typed for Rename is refused with the reason in the
// list's place, the dialog staying open; Skip, Rename, Overwrite and Cancel.
TEST_F(DlgvarsTest, LoadFunctionAsksAboutATakenName) {
  choose_library();
  ASSERT_TRUE(dlgfunc_load_function(1, "sum"));
  const FunctionId sum = ucode_find_function(1, "Sum");
  ASSERT_NE(sum, 0);
  struct Refusal {
    std::string typed;
    int32_t shown;
  };
  // Each typed name is paired with the control that shows its reason: 105 for a malformed, empty
  // or overlong name, 113 for a reserved word, 106 for a system function and 104 for a function of
  // the piece. Unlike in Rename, "SUM" is refused, because the loaded function would stand beside
  // the existing Sum.
  const Refusal refusals[] = {
      {"2x", 105}, {"", 105}, {std::string(41, 'a'), 105}, {"if", 113}, {"ABS", 106}, {"SUM", 104},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.typed);
    choose_library();
    pmodal_script_value(kLoadDialog, kLoadName, r.typed.c_str());
    // Rename is refused and leaves the dialog open, so a second answer is needed to end it.
    pmodal_script_answer(kLoadDialog, kLoadRename);
    pmodal_script_answer(kLoadDialog, DLG_ID_CANCEL);
    // Nothing had been loaded when Cancel came, so the result is false. Further down, a Cancel
    // after two loaded functions gives true.
    EXPECT_FALSE(dlgfunc_load_function(1, nullptr)) << "cancelled at the first function";
    // Describes the dialog as it last stood, which lets the test look at its controls after it has
    // closed.
    const PModalQuestion* q = pmodal_last_question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->template_id, kLoadDialog);
    EXPECT_EQ(q->caption.rfind("Custom functions in ", 0), 0u) << q->caption;
    EXPECT_NE(q->caption.find("ucdtest.u32"), std::string::npos) << q->caption;
    // Centred on the screen.
    const PPoint screen = pwin_screen_size();
    EXPECT_EQ(q->rect.left, (screen.x - (q->rect.right - q->rect.left)) / 2);
    EXPECT_EQ(q->rect.top, (screen.y - (q->rect.bottom - q->rect.top)) / 2);
    for (const PModalControl& c : q->controls) {
      // Exactly one of the four reasons may show. One left over from an earlier refusal would fail
      // here too.
      if (c.id == 104 || c.id == 105 || c.id == 106 || c.id == 113) {
        EXPECT_EQ(c.visible, c.id == r.shown) << c.id;
      } else if (c.id == 101 || c.id == DLG_ID_OK) {
        EXPECT_FALSE(c.visible) << c.id;
      } else if (c.id == kLoadSkip || c.id == kLoadName) {
        EXPECT_TRUE(c.visible) << c.id;
      }
    }
    // No refused name may leave a function behind, so Sum is still the only one before the next
    // name is tried.
    EXPECT_EQ(ucode_count_functions(1), 1);
  }

  // Skip leaves Sum as it is and loads the others.
  choose_library();
  pmodal_script_answer(kLoadDialog, kLoadSkip);
  EXPECT_TRUE(dlgfunc_load_function(1, nullptr));
  // Sum, which was skipped, and the ten others that were loaded.
  EXPECT_EQ(ucode_count_functions(1), 11);
  EXPECT_EQ(ucode_find_function(1, "Sum"), sum);
  const FunctionId twice = ucode_find_function(1, "Twice");
  ASSERT_NE(twice, 0);

  // Now every name is taken: Sum is loaded again as Plus, Twice over
  // itself, and Cancel ends the loading at Upper.
  choose_library();
  // The blanks around the name have to be trimmed, since the function is looked up as "Plus"
  // below.
  pmodal_script_value(kLoadDialog, kLoadName, " Plus ");
  pmodal_script_answer(kLoadDialog, kLoadRename);
  pmodal_script_answer(kLoadDialog, kLoadOverwrite);
  pmodal_script_answer(kLoadDialog, DLG_ID_CANCEL);
  EXPECT_TRUE(dlgfunc_load_function(1, nullptr));
  // Only Plus is new: eleven functions were there before, and Twice was replaced under its own id.
  EXPECT_EQ(ucode_count_functions(1), 12);
  EXPECT_EQ(ucode_find_function(1, "Sum"), sum);
  EXPECT_EQ(ucode_find_function(1, "Twice"), twice);
  const FunctionId plus = ucode_find_function(1, "Plus");
  ASSERT_NE(plus, 0);
  EXPECT_NE(plus, sum);
  char text[261] = {};
  ucode_get_function_export_name(1, plus, text, sizeof text);
  EXPECT_STREQ(text, "kv_sum");
  // Loading under another name keeps the library's description as it is, so it still says "Sum(".
  // Renaming a loaded function, in contrast, changes the name there too.
  EXPECT_EQ(ucode_get_function_description(1, plus), "Sum(a, b) adds two integers.");
}

// A library's category lists its variables with no current value; closing
// another library leaves the dialogs on it, closing it takes both back to
// General.
TEST_F(DlgvarsTest, ALibraryCategoryFallsBackWhenTheLibraryCloses) {
  const int32_t kept = clib_new_library();
  const int32_t closed = clib_new_library();
  ASSERT_NE(kept, 0);
  ASSERT_NE(closed, 0);
  // A library keeps its variables in a world of its own. The variable is defined there and not in
  // the piece, so only the library's category may list it.
  const int32_t world = cllibs_get_library_world(kept);
  int32_t error = 0;
  const VarId in_library = var_define_variable(0, &error, static_cast<uint32_t>(world), "Shelved");
  ASSERT_NE(in_library, 0);
  // Both libraries need a window, because the test closes them through it.
  const WindowId kept_window = clwnd_open_library_window(kept, 0);
  const WindowId closed_window = clwnd_open_library_window(closed, 0);
  ASSERT_NE(kept_window, 0u);
  ASSERT_NE(closed_window, 0u);

  WindowId dialog = open();
  const std::vector<int32_t> categories = list_data(item(dialog, DLGVARS_CATEGORY), true);
  // A library's entry carries a base number plus the library's id, which keeps it apart from the
  // fixed categories.
  EXPECT_NE(std::find(categories.begin(), categories.end(), DLGVARS_LIBRARY_BASE + kept), categories.end());
  choose(dialog, DLGVARS_CATEGORY, DLGVARS_LIBRARY_BASE + kept, true);
  EXPECT_EQ(list_data(item(dialog, DLGVARS_LIST), false), std::vector<int32_t>{in_library});
  choose(dialog, DLGVARS_LIST, in_library, false);
  EXPECT_EQ(pwin_get_text(item(dialog, DLGVARS_CURRENT)), "");
  EXPECT_TRUE(read_only(item(dialog, DLGVARS_CURRENT)));
  const WindowId functions = open_functions();
  choose(functions, DLGFUNC_CATEGORY, DLGFUNC_LIBRARY_BASE + kept, true);

  struct Step {
    int32_t library;
    WindowId window;
    int32_t variables;
    int32_t functions;
  };
  // The unrelated library closes first, while both dialogs show the other one, and must change
  // nothing. Closing the shown library then has to move both dialogs to General.
  const Step steps[] = {
      {closed, closed_window, DLGVARS_LIBRARY_BASE + kept, DLGFUNC_LIBRARY_BASE + kept},
      {kept, kept_window, DLGVARS_GENERAL, DLGFUNC_GENERAL},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.library);
    // With the change mark removed, the library closes without asking to save, a question for
    // which no answer is scripted.
    ndworld_set_dirty(cllibs_get_library_world(step.library), 0);
    ASSERT_EQ(clwnd_close_library(step.window), 1);
    EXPECT_EQ(dlgvars_get_category(), step.variables);
    EXPECT_EQ(dlgfunc_get_category(), step.functions);
  }
  dlg_close_by_kind(static_cast<int16_t>(DLGVARS_DIALOG));
  dialog = open();
  // The fallback also has to replace the remembered category; otherwise the dialog would open on a
  // library that no longer exists.
  EXPECT_EQ(selected_data(item(dialog, DLGVARS_CATEGORY), true), DLGVARS_GENERAL);
}

// "Referenced By" follows icons that start using a variable while the
// dialog stays open.
TEST_F(DlgvarsTest, ReferencesFollowAnEditWhileTheDialogIsOpen) {
  const WindowId dialog = open();
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  const VarId used = var_find_user_variable(1, "Used");
  const VarId free_one = var_find_user_variable(1, "Free");
  choose(dialog, DLGVARS_LIST, used, false);
  EXPECT_EQ(pctl_list_rows_text(item(dialog, DLGVARS_REFERENCES)), "Counter");
  choose(dialog, DLGVARS_LIST, free_one, false);
  EXPECT_EQ(pctl_list_rows_text(item(dialog, DLGVARS_REFERENCES)), "");
  const NodeId second = piecebld_add(piecebld_root(1), NODE_CALC, "Second");
  ASSERT_NE(second, 0u);
  // The new calculation uses both variables, so the icon has to appear under each of them.
  ASSERT_TRUE(piecebld_set_calc(second, "Free := Used"));
  // Selecting the variable again is what shows its references anew. The dialog has stayed open
  // since before the icon existed, so a list collected once at opening would miss it.
  choose(dialog, DLGVARS_LIST, used, false);
  EXPECT_EQ(pctl_list_rows_text(item(dialog, DLGVARS_REFERENCES)), "Counter\nSecond");
  choose(dialog, DLGVARS_LIST, free_one, false);
  EXPECT_EQ(pctl_list_rows_text(item(dialog, DLGVARS_REFERENCES)), "Second");
}

// The dialogs as they look, drawn with the built-in test face: Variables
// on the piece's variable, New Variable and the calculation window.
TEST_F(DlgvarsTest, GoldenLooks) {
  std::vector<ResDialog> faced;
  for (uint16_t id : {static_cast<uint16_t>(DLGVARS_DIALOG), static_cast<uint16_t>(DLGVARS_NEW_DIALOG),
                      static_cast<uint16_t>(DLGCALC_WINDOW_KIND), static_cast<uint16_t>(DLGFUNC_DIALOG)}) {
    // Works on copies of the templates with the test face at a fixed size, so the pictures do not
    // depend on the fonts of the machine.
    ResDialog copy = *pres_find_dialog(id);
    copy.font_face = PTEXT_TEST_FACE;
    copy.font_points = 8;
    faced.push_back(copy);
  }
  // Has to come before the first dialog is opened, as the templates are used at creation. The end
  // of the test takes them out again while the vector still exists, so that later tests get the
  // normal ones.
  pres_set_extra_dialogs(faced.data(), faced.size());
  const WindowId dialog = open();
  ASSERT_NE(dialog, 0u);
  choose(dialog, DLGVARS_CATEGORY, 0, true);
  choose(dialog, DLGVARS_LIST, var_find_user_variable(1, "Used"), false);
  // The waiting messages are handled before the capture, so that the picture shows the finished
  // dialog. The caller deletes each captured picture after the comparison.
  pwin_pump();
  GdiId picture = shellwin::capture(dialog);
  goldentest::compare_or_rewrite(picture, "variables_dialog.png");
  pgdi_delete_object(picture);
  dlg_close_by_kind(static_cast<int16_t>(DLGVARS_DIALOG));

  // The second of the copied templates, New Variable.
  const ResDialog& header = faced[1];
  // New Variable normally runs as a modal dialog, which would leave no moment to capture it. The
  // template is therefore opened modeless with a procedure that does nothing but accept the
  // initialisation, so the picture shows the bare layout without values.
  const WindowId plain = pdlgmgr_create_modeless(header, std::span(header.items.begin(), header.items.size()), 0,
                                                 [](WindowId, uint32_t message, uint32_t, int32_t) -> int32_t {
                                                   return message == MSG_INITDIALOG ? 1 : 0;
                                                 },
                                                 0);
  ASSERT_NE(plain, 0u);
  pwin_show(plain, true);
  pwin_pump();
  picture = shellwin::capture(plain);
  goldentest::compare_or_rewrite(picture, "new_variable_dialog.png");
  pgdi_delete_object(picture);
  pwin_destroy(plain);

  const NodeId counter = piecebld_find(1, "Counter");
  ASSERT_TRUE(dlgcalc_open_window(counter, nullptr));
  const WindowId calc = dlgcalc_find_window(counter);
  pwin_pump();
  picture = shellwin::capture(calc);
  goldentest::compare_or_rewrite(picture, "calculation_window.png");
  pgdi_delete_object(picture);
  // Closes the calculation window before the Functions dialog is opened, so that this dialog is
  // drawn with no editor behind it for Paste to use.
  dlgcalc_reset();

  const WindowId functions = open_functions();
  ASSERT_NE(functions, 0u);
  choose(functions, DLGFUNC_CATEGORY, 1, true);
  choose(functions, DLGFUNC_LIST, SFUNC_FIRST, false);
  pwin_pump();
  picture = shellwin::capture(functions);
  goldentest::compare_or_rewrite(picture, "functions_dialog.png");
  pgdi_delete_object(picture);
  dlg_close_by_kind(static_cast<int16_t>(DLGFUNC_DIALOG));
  pres_set_extra_dialogs(nullptr, 0);
}

}  // namespace dlgvarstest
