// Control and list operations of dialog handlers: 1-based list positions
// on list and combo boxes, a replaced entry re-sorted in a sorted list,
// collapsing and expanding at a marker control, the flash of a button on
// the program clock, missing controls, and the Enter keys of "sedit" and
// "calcedit".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dlgctl.h"
#include "dialogs/dlgedit.h"
#include "dialogs/dlglist.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "tests/platform/pctlcase_util.h"

namespace {

// Drives the dialog helper functions against real controls on a parent window, addressing them by
// control id. The tests create a control with control(), call the helpers through parent_, and
// check their answers along with the text, position, enabled state or messages that result. The
// list tests read back through rows(). The key tests instead send messages to the field and look
// at the commands recorded by heard(), which has to be cleared after the focus is set.
class DlgctlTest : public pctlcase::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The key tests create "sedit" and "calcedit" by class name, so a failed registration here
    // stops the test before its body runs.
    ASSERT_EQ(dlg_register_control_classes(), 1);
  }
  // Joins text and data of positions 1 to count, such as "a=10", so one comparison covers order,
  // text and data. An empty list gives an empty vector.
  std::vector<std::string> rows(int32_t id) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= dlg_list_count(parent_, id); ++i) {
      char text[64];
      dlg_list_get_text(parent_, id, i, text, sizeof(text));
      out.push_back(std::string(text) + "=" + std::to_string(dlg_list_get_data(parent_, id, i)));
    }
    return out;
  }
};

TEST_F(DlgctlTest, ListPositionsCountFromOneOnListAndComboBoxes) {
  struct Case {
    const char* class_name;
    uint32_t style;
  } cases[] = {{"listbox", PCTL_LBS_NOTIFY}, {"combobox", PCTL_CBS_DROPDOWNLIST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    const WindowId list = control(c.class_name, c.style, {10, 10, 150, 120}, 40);
    EXPECT_EQ(dlg_list_add(parent_, 40, "b", 20), 1);
    EXPECT_EQ(dlg_list_add(parent_, 40, "c", 30), 2);
    // Inserting at position 1 pushes "b" and "c" to positions 2 and 3.
    EXPECT_EQ(dlg_list_insert(parent_, 40, 1, "a", 10), 1);
    EXPECT_EQ(rows(40), (std::vector<std::string>{"a=10", "b=20", "c=30"}));
    // Positions start at 1, which leaves 0 free to mean that no entry is selected.
    EXPECT_EQ(dlg_list_get_selection(parent_, 40), 0);
    // Besides answering 3, the search selects the entry it finds: the selection was 0 just before.
    EXPECT_EQ(dlg_list_find_data(parent_, 40, 30, 1), 3);
    EXPECT_EQ(dlg_list_get_selection(parent_, 40), 3);
    EXPECT_EQ(dlg_list_get_selected_data(parent_, 40), 30);
    EXPECT_EQ(dlg_list_find_data(parent_, 40, 99, 1), 0);
    EXPECT_EQ(dlg_list_get_data(parent_, 40, 4), 0) << "no entry 4";
    EXPECT_EQ(dlg_list_replace(parent_, 40, 2, "B"), 2) << "an unsorted list keeps the place";
    EXPECT_EQ(rows(40), (std::vector<std::string>{"a=10", "B=20", "c=30"}));
    EXPECT_EQ(dlg_list_delete(parent_, 40, 1), 1);
    EXPECT_EQ(dlg_list_count(parent_, 40), 2);
    EXPECT_EQ(dlg_list_clear(parent_, 40), 1);
    EXPECT_EQ(dlg_list_count(parent_, 40), 0);
    // The second class reuses id 40, so the first control has to go before the loop repeats.
    pwin_destroy(list);
  }
}

TEST_F(DlgctlTest, AReplacedEntryOfASortedListIsSortedAgain) {
  struct Case {
    const char* class_name;
    uint32_t style;
  } cases[] = {{"listbox", PCTL_LBS_SORT}, {"combobox", PCTL_CBS_DROPDOWNLIST | PCTL_CBS_SORT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    const WindowId list = control(c.class_name, c.style, {10, 10, 150, 120}, 41);
    dlg_list_add(parent_, 41, "apple", 1);
    dlg_list_add(parent_, 41, "melon", 2);
    dlg_list_add(parent_, 41, "pear", 3);
    // "quince" sorts after "melon" and "pear", so it moves from position 1 to 3 and takes its data
    // 1 along.
    EXPECT_EQ(dlg_list_replace(parent_, 41, 1, "quince"), 3);
    EXPECT_EQ(rows(41), (std::vector<std::string>{"melon=2", "pear=3", "quince=1"}));
    pwin_destroy(list);
  }
}

TEST_F(DlgctlTest, MissingControlsDoNothingAndAnswerZero) {
  // Starts with nonzero edges so that the zeros below prove the call cleared the rectangle.
  PRect r{1, 2, 3, 4};
  EXPECT_EQ(dlg_get_item_rect(parent_, 999, &r), 0);
  EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
  EXPECT_EQ(dlg_list_add(parent_, 999, "x", 1), 0);
  EXPECT_EQ(dlg_set_item_text(parent_, 999, "x"), 0);
  EXPECT_EQ(dlg_get_check(parent_, 999), 0);
  EXPECT_EQ(dlg_send_custom(parent_, 999, MSG_USER + 9, 0, 0), 0);
  EXPECT_EQ(dlg_get_context(parent_), 0) << "not a framework dialog";
}

TEST_F(DlgctlTest, TextNumbersAndBlanks) {
  control("edit", 0, {10, 10, 150, 30}, 42);
  // Text and number are judged apart: "4x" counts as text but reads as 0, while blanks alone are
  // no text.
  struct Case {
    const char* text;
    int32_t number;
    int32_t has_text;
  } cases[] = {{"12", 12, 1}, {"-7", -7, 1}, {"  ", 0, 0}, {"", 0, 0}, {"4x", 0, 1}, {" 5", 5, 1}};
  for (const Case& c : cases) {
    dlg_set_item_text(parent_, 42, c.text);
    EXPECT_EQ(dlg_get_item_int(parent_, 42), c.number) << c.text;
    EXPECT_EQ(dlg_has_text(parent_, 42), c.has_text) << c.text;
  }
}

TEST_F(DlgctlTest, CollapsingWritesTheSizeAndExpandingRestoresIt) {
  const WindowId marker = control("static", 0, {200, 150, 260, 170}, 50);
  const WindowId beyond = control("button", 0, {220, 40, 280, 60}, 51);
  const WindowId inside = control("button", 0, {20, 40, 80, 60}, 52);
  PRect before{};
  pwin_get_rect(parent_, &before);
  PRect client{};
  pwin_get_client_rect(parent_, &client);
  // The client rectangle starts at 0, so its right and bottom are its size, and the difference is
  // the border and caption.
  const int32_t frame_w = (before.right - before.left) - client.right;
  const int32_t frame_h = (before.bottom - before.top) - client.bottom;

  dlg_expand(parent_, 0, 50);
  char expected[32];
  // The marker's text keeps the former outer size, so a window of 400 by 300 would be written as "
  // 400   300".
  std::snprintf(expected, sizeof(expected), "%5d %5d", before.right - before.left, before.bottom - before.top);
  EXPECT_EQ(pwin_get_text(marker), expected);
  PRect collapsed{};
  pwin_get_rect(parent_, &collapsed);
  EXPECT_EQ(collapsed.left, before.left);
  EXPECT_EQ(collapsed.top, before.top);
  // The marker's top left corner, 200 and 150, becomes the new client size.
  EXPECT_EQ(collapsed.right - collapsed.left, 200 + frame_w);
  EXPECT_EQ(collapsed.bottom - collapsed.top, 150 + frame_h);
  // This button starts at x 220, past the marker's 200, while the other starts at 20 and stays
  // usable.
  EXPECT_FALSE(pwin_is_enabled(beyond));
  EXPECT_TRUE(pwin_is_enabled(inside));

  dlg_expand(parent_, 1, 50);
  PRect after{};
  pwin_get_rect(parent_, &after);
  EXPECT_TRUE(after.left == before.left && after.top == before.top && after.right == before.right &&
              after.bottom == before.bottom);
  EXPECT_TRUE(pwin_is_enabled(beyond));
}

TEST_F(DlgctlTest, AFlashWaitsOnTheProgramClock) {
  control("button", 0, {10, 10, 80, 30}, 53, "Go");
  const uint32_t start = pclock_tick_ms();
  EXPECT_EQ(dlg_flash_button(parent_, 53, 0), 0);
  EXPECT_EQ(pclock_tick_ms(), start);
  EXPECT_EQ(dlg_flash_button(parent_, 53, 150), 1);
  // The clock moves by exactly the requested time, so the wait runs on program time.
  EXPECT_EQ(pclock_tick_ms() - start, 150u);
  EXPECT_EQ(pwin_send(pwin_get_item(parent_, 53), PCTL_BM_GETSTATE, 0, 0) & PCTL_BST_PUSHED, 0) << "released";
}

TEST_F(DlgctlTest, EnterInASingleLineFieldReportsCommand98) {
  const WindowId field = control("sedit", 0, {10, 10, 150, 30}, 54);
  pwin_set_focus(field);
  pctlcase::heard().clear();
  PMessage enter{};
  enter.window = field;
  enter.message = MSG_KEYDOWN;
  enter.wparam = VK_RETURN;
  EXPECT_TRUE(pwin_is_dialog_message(parent_, enter));
  pwin_pump();
  bool reported = false;
  for (const pctlcase::Heard& h : heard_of(MSG_COMMAND)) {
    // The low word is the command 98 and the high word the code 97.
    reported = reported || h.wparam == (98u | 97u << 16);
  }
  EXPECT_TRUE(reported);
  pwin_send(field, MSG_CHAR, '\r', 0);
  EXPECT_EQ(pwin_get_text(field), "") << "the Enter character is swallowed";
}

TEST_F(DlgctlTest, TheCalculationFieldsKeys) {
  const WindowId field = control("calcedit", PCTL_ES_MULTILINE | PCTL_ES_WANTRETURN, {10, 10, 150, 80}, 55);
  pwin_set_focus(field);
  pctlcase::heard().clear();
  // Bit 24 of lparam marks the Enter key of the keypad.
  pwin_send(field, MSG_KEYDOWN, VK_RETURN, 0x01000000);
  pwin_send(field, MSG_KEYDOWN, VK_ESCAPE, 0);
  pwin_pump();
  std::vector<uint32_t> commands;
  for (const pctlcase::Heard& h : heard_of(MSG_COMMAND)) {
    // Keeps the commands with lparam 0 and drops notifications that carry another value.
    if (h.lparam == 0) commands.push_back(h.wparam);
  }
  EXPECT_EQ(commands, (std::vector<uint32_t>{1, 2})) << "keypad Enter is OK, Escape is Cancel";
  pwin_send(field, MSG_SYSKEYDOWN, VK_RETURN, 0);
  // Alt+Enter inserts the continuation character and a line break. The exact match also shows that
  // the two earlier keys left no text.
  EXPECT_EQ(pwin_get_text(field), std::string(1, DLGEDIT_CONTINUATION) + "\r\n");
}

}  // namespace
