// The Keywords dialog run on a built piece: typing and adding, case
// duplicates, removing every keyword, the close box keeping the file's
// settings, and the icons offered by type.
#include "dialogs/dlgkeyw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlglist.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pmodal.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgkeywtest {

namespace stdfs = std::filesystem;

// The fixture builds a small piece in file slot 2, saves and closes it, then reopens it through
// the shell, where its nodes are reached as file 1. Each run queues typed text and button presses
// first and then calls the modal dialog, which consumes them; results are read back from the
// icon's keywords or the root's attributes. This vector carries the list contents from
// noting_handler, which runs inside the dialog, to the test that compares them afterwards.
std::vector<std::string> g_icons_listed;

// The handler, with the icons of list 11 noted once the dialog is filled.
int32_t noting_handler(int32_t message, DialogMessage* block) {
  // The dialog's own handler goes first, so the list is already filled when it is read below, and
  // its answer is passed on unchanged.
  const int32_t answer = dlgkeyw_handler(message, block);
  if (message == DLG_MSG_LOADED) {
    g_icons_listed.clear();
    // List positions count from 1, so the loop includes the count itself.
    for (int32_t i = 1; i <= dlg_list_count(block->dialog, DLGKEYW_ICONS); ++i) {
      char text[128] = {};
      dlg_list_get_text(block->dialog, DLGKEYW_ICONS, i, text, sizeof text);
      g_icons_listed.push_back(text);
    }
  }
  return answer;
}

class DlgkeywTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgkeyw");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "keys.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "sum"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_DISPLAY, ""), 0u);
    ASSERT_NE(piecebld_add(root, NODE_CALC, "total"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pmodal_script_clear();
    // The close box test relies on this first child being a Calc icon, since it expects Done to
    // store NODE_CALC.
    icon_ = node_get_first_child(ndworld_node(1, NODE_ROOT));
  }
  void TearDown() override {
    // An answer still queued means the dialog ended before the test's last press.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }
  // Runs the dialog: the field typed first, then the buttons pressed.
  static int32_t run(NodeId icon, const char* typed, const std::vector<int32_t>& presses) {
    // A null text leaves the field as the dialog filled it.
    if (typed) pmodal_script_value(DLGKEYW_DIALOG, DLGKEYW_FIELD, typed);
    for (int32_t press : presses) pmodal_script_answer(DLGKEYW_DIALOG, press);
    return dlgkeyw_run(icon);
  }
  stdfs::path dir_;
  NodeId icon_ = 0;
};

TEST_F(DlgkeywTest, AddingRemovingAndDone) {
  struct Case {
    std::vector<std::string> before;
    const char* typed;
    std::vector<int32_t> presses;
    std::vector<std::string> after;
  };
  // In order: leading blanks are skipped and just the first word is kept; "TWO" matches "Two"
  // without regard to case and the stored spelling stays; two presses of Remove empty a list of
  // two; Escape drops the added "lost".
  const Case cases[] = {
      {{}, "  two words", {DLGKEYW_ADD, DLGKEYW_DONE}, {"two"}},
      {{"Two"}, "TWO", {DLGKEYW_ADD, DLGKEYW_DONE}, {"Two"}},
      {{"a", "b"}, nullptr, {DLGKEYW_REMOVE, DLGKEYW_REMOVE, DLGKEYW_DONE}, {}},
      {{"kept"}, "lost", {DLGKEYW_ADD, PMODAL_ESCAPE}, {"kept"}},
  };
  for (const Case& c : cases) {
    // Stores the starting keywords afresh, because the cases share one icon.
    ASSERT_TRUE(dlgkeyw_store_icon(icon_, c.before));
    run(icon_, c.typed, c.presses);
    EXPECT_EQ(dlgkeyw_read_icon(icon_), c.after) << (c.typed ? c.typed : "(remove)");
    EXPECT_EQ(pmodal_script_pending(), 0u);
    // No keywords left: no item either.
    if (c.after.empty()) {
      EXPECT_EQ(hypertxt_index_item_length(icon_, DLGKEYW_INDEX_ITEM), 0);
    }
  }
}

TEST_F(DlgkeywTest, TheCloseBoxKeepsTheFilesSettingsAndDoneStoresThem) {
  const NodeId root = ndworld_node(1, NODE_ROOT);
  node_set_attr(root, DLGKEYW_FILTER_ATTR, 1);
  node_set_attr(root, DLGKEYW_NESTED_ATTR, 1);
  run(icon_, nullptr, {PMODAL_ESCAPE});
  EXPECT_EQ(node_get_attr(root, DLGKEYW_FILTER_ATTR), 1);
  EXPECT_EQ(node_get_attr(root, DLGKEYW_NESTED_ATTR), 1);
  // A stored filter other than "Entire file" becomes the icon's type.
  run(icon_, nullptr, {DLGKEYW_DONE});
  EXPECT_EQ(node_get_attr(root, DLGKEYW_FILTER_ATTR), NODE_CALC);
}

TEST_F(DlgkeywTest, EntireFileListsEveryIconAndUntitledOnesAsMarks) {
  // The previous handler is kept and put back after the run, so later tests get the dialog's own
  // handler.
  const DialogHandler before = dlg_set_handler(DLGKEYW_DIALOG, noting_handler);
  run(0, nullptr, {PMODAL_ESCAPE});
  dlg_set_handler(DLGKEYW_DIALOG, before);
  // The untitled Display was added between "sum" and "total" but is expected first, so the list
  // does not follow the order of adding.
  EXPECT_EQ(g_icons_listed, (std::vector<std::string>{"- ?? -", "sum", "total"}));
}

TEST(DlgkeywPlain, TheFirstWordOfWhatIsTyped) {
  struct Case {
    const char* typed;
    const char* word;
  };
  // Tabs and line ends count as blanks before the word, and blank or empty input gives an empty
  // word.
  for (const Case& c : {Case{"two words", "two"}, Case{"\t\r\n word", "word"}, Case{"   ", ""}, Case{"", ""}}) {
    EXPECT_EQ(dlgkeyw_first_word(c.typed), c.word);
  }
}

}  // namespace dlgkeywtest
