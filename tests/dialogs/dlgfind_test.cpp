// The Find/Change dialog on a built piece open in the shell: the settings
// it keeps, Find, Change and Change All over titles and keywords, the alert
// at the end, and the keyword list operations it relies on.
#include "dialogs/dlgfind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/str.h"
#include "engine/exhylk.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgkeyw.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgfindtest {

namespace stdfs = std::filesystem;

// Gives each test a shell running on a fresh folder, with a piece of three calculation icons open
// in it. The piece is built in world 2, saved and closed, then opened by path, after which the
// tests reach it as world 1. Its titles, "red one", "red two" and "blue red" in that order, are
// what the expected results below are worked out from.
class DlgfindTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgfind");
    // A fatal failure inside a helper only returns from that helper, so the wrapper is needed to
    // end SetUp here as well.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "find.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "red one"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "red two"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "blue red"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pmodal_script_clear();
  }
  // Dialogs are closed first, while the program still runs; the empty loop repeats until none of
  // that kind is left. The folder goes last, after the program that had a piece open in it has
  // stopped.
  void TearDown() override {
    while (dlg_close_by_kind(static_cast<int16_t>(DLGFIND_DIALOG))) {
    }
    dlgfind_free_state();
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }
  // Setting the text is followed by an explicit change notification, so that the dialog reacts as
  // it would to typing. The low word carries the control id and the high word the notification
  // code.
  static void type(WindowId dialog, int32_t id, const char* text) {
    dlg_set_item_text(dialog, id, text);
    pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(id) | PCTL_EN_CHANGE << 16,
              static_cast<int32_t>(pwin_get_item(dialog, id)));
  }
  // The command goes straight to the dialog and not through the button, so the button's own check
  // state does not change here; toggle has to set that itself.
  static void click(WindowId dialog, int32_t id) {
    pwin_send(dialog, MSG_COMMAND, static_cast<uint32_t>(id) | PCTL_BN_CLICKED << 16,
              static_cast<int32_t>(pwin_get_item(dialog, id)));
  }
  // The box is flipped before the click is reported, so a handler that reads it sees the new
  // state.
  static void toggle(WindowId dialog, int32_t id) {
    dlg_set_check(dialog, id, dlg_get_check(dialog, id) ? 0 : 1);
    click(dialog, id);
  }
  static std::string text_of(WindowId dialog, int32_t id) {
    char text[128] = {};
    dlg_get_item_text(dialog, id, text, sizeof text);
    return text;
  }
  // Walks only the direct children of the root, in sibling order, until the next node is 0. The
  // tests compare the result with a whole vector, so a title changed by mistake shows up too.
  static std::vector<std::string> titles() {
    std::vector<std::string> out;
    const NodeId root = ndworld_node(1, NODE_ROOT);
    for (NodeId n = node_get_first_child(root); n; n = node_get_next(n)) {
      char title[TITLE_MAX_LENGTH + 1] = {};
      title_get_title(n, title, sizeof title);
      out.push_back(title);
    }
    return out;
  }
  stdfs::path dir_;
};

TEST_F(DlgfindTest, UncheckingEverySearchBoxChecksTitlesAgain) {
  const WindowId dialog = dlgfind_open();
  ASSERT_NE(dialog, 0u);
  // Relies on the ids of the search boxes being consecutive, with Titles the first. When the last
  // checked box is cleared the dialog checks Titles again, and the loop has already passed that
  // id, so it does not clear it a second time.
  for (int32_t id = DLGFIND_TITLES; id <= DLGFIND_KEYWORDS; ++id) {
    if (dlg_get_check(dialog, id)) toggle(dialog, id);
  }
  EXPECT_EQ(dlg_get_check(dialog, DLGFIND_TITLES), 1);
  EXPECT_EQ(dlgfind_settings()->search_titles, 1);
}

TEST_F(DlgfindTest, FindShowsTheMatchAndTypingStartsANewSearch) {
  const WindowId dialog = dlgfind_open();
  type(dialog, DLGFIND_FIND_TEXT, "red");
  type(dialog, DLGFIND_CHANGE_TEXT, "green");
  EXPECT_EQ(text_of(dialog, DLGFIND_FIND), "Find");
  click(dialog, DLGFIND_FIND);
  EXPECT_EQ(text_of(dialog, DLGFIND_FIND), "Find Next");
  EXPECT_EQ(text_of(dialog, DLGFIND_LABEL), "Match Icon Title:");
  EXPECT_EQ(text_of(dialog, DLGFIND_PREVIEW), "red one");
  EXPECT_EQ(dlg_is_item_enabled(dialog, DLGFIND_CHANGE), 1);
  // "re" still occurs in "red one", so it is the edit itself that drops the current match and
  // disables both change buttons, not a text that can no longer be found.
  type(dialog, DLGFIND_FIND_TEXT, "re");
  EXPECT_EQ(text_of(dialog, DLGFIND_FIND), "Find");
  EXPECT_EQ(dlg_is_item_enabled(dialog, DLGFIND_CHANGE), 0);
  EXPECT_EQ(dlg_is_item_enabled(dialog, DLGFIND_CHANGE_ALL), 0);
}

TEST_F(DlgfindTest, ChangeReplacesOneMatchAndWaitsForTheNextFind) {
  const WindowId dialog = dlgfind_open();
  type(dialog, DLGFIND_FIND_TEXT, "red");
  type(dialog, DLGFIND_CHANGE_TEXT, "green");
  click(dialog, DLGFIND_FIND);
  click(dialog, DLGFIND_CHANGE);
  EXPECT_EQ(titles(), (std::vector<std::string>{"green one", "red two", "blue red"}));
  // After a change there is no current match, so Change stays disabled until Find has located the
  // next one. Here that is "red two", because the first title now reads "green one".
  EXPECT_EQ(dlg_is_item_enabled(dialog, DLGFIND_CHANGE), 0);
  click(dialog, DLGFIND_FIND);
  EXPECT_EQ(text_of(dialog, DLGFIND_PREVIEW), "red two");
}

TEST_F(DlgfindTest, ChangeAllAndTheEndOfTheSearch) {
  const WindowId dialog = dlgfind_open();
  type(dialog, DLGFIND_FIND_TEXT, "red");
  type(dialog, DLGFIND_CHANGE_TEXT, "green");
  // The answer has to be queued before the call, since the alert is raised and answered inside it.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(dlgfind_change_all(dialog), DLGFIND_DONE);
  EXPECT_EQ(alerttest::last_alert_text(), "Find/Change complete.");
  // The match is replaced wherever it stands in the title: at the start of "red one" and at the
  // end of "blue red".
  EXPECT_EQ(titles(), (std::vector<std::string>{"green one", "green two", "blue green"}));
  // Nothing left: the search reports that nothing was found at all.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  click(dialog, DLGFIND_FIND);
  EXPECT_EQ(alerttest::last_alert_text(), "Find/Change complete: No matching text was found.");
  // Found before, then none: no more matches.
  type(dialog, DLGFIND_FIND_TEXT, "blue");
  // The new search text starts a new search, and "blue" occurs once, in "blue green". This click
  // finds it and needs no alert answer; the next one runs out of matches and does.
  click(dialog, DLGFIND_FIND);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  click(dialog, DLGFIND_FIND);
  EXPECT_EQ(alerttest::last_alert_text(), "Find/Change complete: No more matches.");
}

TEST_F(DlgfindTest, EscapeStopsChangeAll) {
  const WindowId dialog = dlgfind_open();
  type(dialog, DLGFIND_FIND_TEXT, "red");
  type(dialog, DLGFIND_CHANGE_TEXT, "green");
  // The key is already waiting in the message queue when Change All starts. The run still makes
  // one change before it stops, and that change is kept: "green one" stays while the other two
  // titles are untouched.
  pmsg_post({dialog, MSG_KEYDOWN, static_cast<uint32_t>(VK_ESCAPE), 0});
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(dlgfind_change_all(dialog), DLGFIND_ABORTED);
  EXPECT_EQ(alerttest::last_alert_text(), "Find/Change complete: Aborted.");
  EXPECT_EQ(titles(), (std::vector<std::string>{"green one", "red two", "blue red"}));
}

TEST_F(DlgfindTest, AKeywordChangedIntoOneTheIconHasIsRemoved) {
  const NodeId icon = node_get_first_child(ndworld_node(1, NODE_ROOT));
  // No title contains "apple" or "pear", so the matches below can only come from this keyword
  // list.
  ASSERT_TRUE(dlgkeyw_store_icon(icon, {"apple", "pear", "plum"}));
  const WindowId dialog = dlgfind_open();
  toggle(dialog, DLGFIND_TITLES);
  toggle(dialog, DLGFIND_KEYWORDS);
  type(dialog, DLGFIND_FIND_TEXT, "apple");
  type(dialog, DLGFIND_CHANGE_TEXT, "Plum");
  click(dialog, DLGFIND_FIND);
  EXPECT_EQ(text_of(dialog, DLGFIND_LABEL), "Match Keyword:");
  click(dialog, DLGFIND_CHANGE);
  // "Plum" equals the existing "plum" when case is ignored, so the changed entry is dropped and
  // the existing spelling stays. "fig" further down has no such twin and takes the place of "pear"
  // in the list.
  EXPECT_EQ(dlgkeyw_read_icon(icon), (std::vector<std::string>{"pear", "plum"}));
  type(dialog, DLGFIND_FIND_TEXT, "pear");
  type(dialog, DLGFIND_CHANGE_TEXT, "fig");
  click(dialog, DLGFIND_FIND);
  click(dialog, DLGFIND_CHANGE);
  EXPECT_EQ(dlgkeyw_read_icon(icon), (std::vector<std::string>{"fig", "plum"}));
}

// A conditional response's title is an expression, so a change is accepted only if the new title
// compiles. The test fills in the match by hand and calls dlgfind_change_match directly, without a
// dialog or a search.
TEST_F(DlgfindTest, AConditionalTitleThatWouldNotCompileStaysAsItWas) {
  const NodeId interaction = piecebld_add(ndworld_node(1, NODE_ROOT), NODE_INTERACTION, "ask");
  ASSERT_NE(interaction, 0u);
  const NodeId response = piecebld_attach(interaction, NODE_CALC, "1 = 1", 8);
  ASSERT_NE(response, 0u);
  ASSERT_EQ(title_set_title(response, "1 = 1"), 1);
  FindState* state = dlgfind_state();
  *state = FindState{};
  state->match_icon = response;
  state->match_kind = FNDCHG_KIND_TITLE;
  // Both ends are inclusive, so 2 to 2 is the single "=" in "1 = 1". With ">>>" the title would
  // become "1 >>> 1", which is refused; with "<>" it becomes "1 <> 1".
  state->match_start = 2;
  state->match_end = 2;
  FindSettings* settings = dlgfind_settings();
  std::strcpy(settings->change_text, ">>>");
  // The change text is written to the settings first and then handed to the state by this call,
  // which is repeated for the second text.
  ASSERT_TRUE(fndchg_set_change_text(state, settings));
  EXPECT_FALSE(dlgfind_change_match(state, 0));
  char title[TITLE_MAX_LENGTH + 1] = {};
  title_get_title(response, title, sizeof title);
  EXPECT_STREQ(title, "1 = 1");
  std::strcpy(settings->change_text, "<>");
  ASSERT_TRUE(fndchg_set_change_text(state, settings));
  EXPECT_TRUE(dlgfind_change_match(state, 0));
  title_get_title(response, title, sizeof title);
  EXPECT_STREQ(title, "1 <> 1");
  *state = FindState{};
}

TEST_F(DlgfindTest, LabelsAndExcerptsOfTheMatch) {
  const NodeId calc = node_get_first_child(ndworld_node(1, NODE_ROOT));
  ASSERT_TRUE(dlgkeyw_store_icon(calc, {"first", "second"}));
  // The match in the state has an inclusive end, while the preview reports an exclusive one: 4 to
  // 6 in "red one" comes back as 4 and 7. For keywords, passed is the number of keywords before
  // the match, so 1 picks "second".
  struct Case {
    int32_t kind;
    int32_t passed;
    int32_t start, end;
    const char* label;
    const char* text;
    int32_t first, last;
  };
  const Case cases[] = {
      {FNDCHG_KIND_TITLE, 0, 4, 6, "Match Icon Title:", "red one", 4, 7},
      {FNDCHG_KIND_KEYWORDS, 1, 0, 1, "Match Keyword:", "second", 0, 2},
  };
  for (const Case& c : cases) {
    FindState state{};
    state.match_icon = calc;
    state.match_kind = c.kind;
    state.objects_passed = static_cast<int16_t>(c.passed);
    state.match_start = static_cast<int16_t>(c.start);
    state.match_end = static_cast<int16_t>(c.end);
    // Starting at -1, which no case expects, shows that the call really writes both positions.
    int32_t first = -1, last = -1;
    EXPECT_EQ(dlgfind_preview_text(&state, &first, &last), c.text);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    char label[64] = {};
    str_load_string(label, sizeof label, dlgfind_label_string(c.kind), 0);
    EXPECT_STREQ(label, c.label);
  }
  for (int32_t kind : {FNDCHG_KIND_DISPLAY, FNDCHG_KIND_CALC}) {
    char label[64] = {};
    str_load_string(label, sizeof label, dlgfind_label_string(kind), 0);
    EXPECT_STREQ(label, kind == FNDCHG_KIND_CALC ? "Match Calculation:" : "Match Display Content:");
  }
  // A long text: at most 25 characters around the match, line ends as blanks.
  int32_t offset = 0;
  const std::string text = "alpha beta\r\ngamma delta epsilon zeta eta theta";
  // "gamma" occupies positions 12 to 16, after ten characters of "alpha beta" and the two of the
  // line end. The excerpt may begin later than the text, so offset tells where the match starts
  // within the excerpt.
  const std::string out = exhylk_make_excerpt(text, 12, 16, DLGFIND_EXCERPT_WIDTH, &offset);
  EXPECT_LE(out.size(), 25u);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.substr(static_cast<size_t>(offset), 5), "gamma");
}

TEST_F(DlgfindTest, TheScopeListOffersWhatTheWindowsHold) {
  const WindowId dialog = dlgfind_open();
  const WindowId list = pwin_get_item(dialog, DLGFIND_SCOPE);
  // The piece's map window is in front: the file and the map.
  ASSERT_EQ(pwin_send(list, PCTL_CB_GETCOUNT, 0, 0), 2);
  // An entry is identified by its item data and not by its place in the list. The one with 16
  // comes first and is selected on opening, in step with the file scope in the settings.
  EXPECT_EQ(pwin_send(list, PCTL_CB_GETITEMDATA, 0, 0), 16);
  EXPECT_EQ(pwin_send(list, PCTL_CB_GETITEMDATA, 1, 0), 2);
  EXPECT_EQ(pwin_send(list, PCTL_CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(dlgfind_settings()->scope, FNDCHG_SCOPE_FILE);
  struct Height {
    int32_t entries;
    int32_t units;
  };
  // The height grows by 8 units an entry on a base of 14: 14 + 8 is 22, 14 + 24 is 38 and 14 + 40
  // is 54.
  for (const Height& h : {Height{1, 22}, Height{3, 38}, Height{5, 54}}) {
    EXPECT_EQ(dlgfind_dropdown_units(h.entries), h.units);
  }
}

// Uses no fixture, because these operations work on plain character buffers and need neither the
// shell nor a piece.
TEST(DlgfindPlain, KeywordListOperations) {
  // Take care when editing the words: a digit from 0 to 7 right after \0 would be read as part of
  // the octal escape, and the separator would be lost.
  const char list[] = "one\0Two\0three\0";  // the closing empty string included
  const auto length = static_cast<int32_t>(sizeof list);
  struct Position {
    const char* word;
    int32_t expected;
  };
  // Positions count from 1 and case is ignored. An absent word gives 0, while an empty one gives
  // -1.
  for (const Position& c : {Position{"two", 2}, Position{"ONE", 1}, Position{"four", 0}, Position{"", -1}}) {
    EXPECT_EQ(dlgkeyw_find_keyword(list, length, c.word), c.expected) << c.word;
  }
  struct Copy {
    int32_t n;
    int32_t size;
    int32_t offset;
    const char* word;
  };
  // The result is the byte offset of the nth word, counted from 1: "three" follows two words of
  // four bytes each, so 8. A fourth word does not exist, and "three" needs six bytes with its
  // zero, so a size of 5 fails too; both give -1.
  for (const Copy& c : {Copy{1, 10, 0, "one"}, Copy{3, 10, 8, "three"}, Copy{4, 10, -1, ""}, Copy{3, 5, -1, ""}}) {
    char out[16] = {};
    EXPECT_EQ(dlgkeyw_copy_keyword(list, length, c.n, out, c.size), c.offset) << c.n;
    if (c.offset >= 0) {
      EXPECT_STREQ(out, c.word);
    }
  }
  // A stored list is read only to its length and its last zero.
  const char cut[] = {'a', 'b', '\0', 'c', 'd'};
  // No zero follows 'c' and 'd', so they do not make a keyword.
  EXPECT_EQ(dlgkeyw_parse_list(cut, 5), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(dlgkeyw_parse_list(list, length), (std::vector<std::string>{"one", "Two", "three"}));
  EXPECT_EQ(dlgfind_dropdown_units(3), 38);
  // Leading blanks are skipped and the word ends at the next blank.
  EXPECT_EQ(dlgkeyw_first_word("  two words"), "two");
}

}  // namespace dlgfindtest
