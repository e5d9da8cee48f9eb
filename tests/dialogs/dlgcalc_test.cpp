// The calculation window on a built piece open in the shell: its saved
// place, the shared font, storing and dropping the text, the questions
// before changes are dropped, and the text find and change read from it.
#include "dialogs/dlgcalc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ini.h"
#include "core/ndworld.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/open.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgcalctest {

namespace stdfs = std::filesystem;

class DlgcalcTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgcalc");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "calc.kvp").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_define_variable(2, "x"), 0);
    ASSERT_NE(piecebld_define_variable(2, "y"), 0);
    const NodeId one = piecebld_add(piecebld_root(2), NODE_CALC, "One");
    ASSERT_TRUE(piecebld_set_calc(one, "x := 1"));
    const NodeId two = piecebld_add(piecebld_root(2), NODE_CALC, "Two");
    ASSERT_TRUE(piecebld_set_calc(two, "y := 2"));
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    host_ = host;
    pmodal_script_clear();
  }
  void TearDown() override {
    dlgcalc_reset();
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  std::string host_;
  static WindowId open(NodeId icon) {
    EXPECT_TRUE(dlgcalc_open_window(icon, nullptr));
    return dlgcalc_find_window(icon);
  }
  static WindowId editor(WindowId window) { return pwin_get_item(window, DLGCALC_EDITOR); }
  static std::vector<uint8_t> stored(NodeId icon, uint16_t tag = NODE_PROP_CALC) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
    return value ? std::vector<uint8_t>(value, value + length) : std::vector<uint8_t>{};
  }
  // What the editor does when the author types: its text changes.
  static void type(WindowId window, const char* text) {
    const WindowId field = editor(window);
    pwin_set_focus(field);
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    pwin_send(field, PCTL_EM_REPLACESEL, 1, pctl_text_param(text));
  }
  // The commands the editor posts for keypad Enter (1) and Escape (2).
  static void key_command(WindowId window, int32_t command) {
    pwin_send(window, MSG_COMMAND, static_cast<uint32_t>(command), 0);
  }
  static void close_box(WindowId window) { pwin_send(window, MSG_CLOSE, 0, 0); }
  static PRect work_rect(WindowId window) {
    PRect rect{};
    dlg_window_rect_in_main(window, &rect);
    const PPoint a = wndpt_screen_to_work_area({rect.left, rect.top}, 0);
    const PPoint b = wndpt_screen_to_work_area({rect.right, rect.bottom}, 0);
    return {a.x, a.y, b.x, b.y};
  }

  stdfs::path dir_;
};

TEST_F(DlgcalcTest, TheSavedPlaceIsRestoredAtLeastAtTheSmallestSize) {
  struct Case {
    std::vector<uint8_t> property;
    PRect want;  // work-area coordinates; {} for the default place
  };
  auto le = [](std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
  };
  const Case cases[] = {
      {le({0, 30, 40, 330, 240}), {30, 40, 330, 240}},
      {le({0, 30, 40, 60, 50}), {30, 40, 30 + DLGCALC_MIN_WIDTH, 40 + DLGCALC_MIN_HEIGHT}},
      {le({30, 40, 330, 240}), {}},  // 8 bytes: ignored
  };
  const NodeId one = icon("One");
  for (const Case& c : cases) {
    ndgroup_delete_prop(one, DLGCALC_PLACE_PROP);
    const WindowId plain = open(one);
    ASSERT_NE(plain, 0u);
    const PRect default_place = work_rect(plain);
    dlgcalc_reset();
    ASSERT_EQ(ndgroup_set_prop(one, DLGCALC_PLACE_PROP, c.property.data(), static_cast<uint32_t>(c.property.size())),
              0);
    const WindowId window = open(one);
    ASSERT_NE(window, 0u);
    const PRect want = c.want.right ? c.want : default_place;
    const PRect got = work_rect(window);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
    dlgcalc_reset();
  }
  // Moving the window stores its place, led by 0.
  const WindowId window = open(one);
  PRect rect{};
  dlg_window_rect_in_main(window, &rect);
  pwin_set_pos(window, rect.left + 8, rect.top + 6, 200, 100);
  const std::vector<uint8_t> place = stored(one, DLGCALC_PLACE_PROP);
  ASSERT_EQ(place.size(), 10u);
  EXPECT_EQ(place[0] | place[1] << 8, 0);
  const PRect now = work_rect(window);
  EXPECT_EQ(static_cast<int16_t>(place[2] | place[3] << 8), now.left);
  EXPECT_EQ(static_cast<int16_t>(place[8] | place[9] << 8), now.bottom);
}

TEST_F(DlgcalcTest, AllWindowsShareOneFontThatTheLastToCloseDeletes) {
  ini_put_string("Preferences", "CalcSize", "10");
  const WindowId a = open(icon("One"));
  const WindowId b = open(icon("Two"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const GdiId font = dlgcalc_current_font();
  ASSERT_NE(font, 0u);
  EXPECT_EQ(dlgcalc_font_users(), 2);
  EXPECT_EQ(static_cast<GdiId>(pwin_send(editor(a), MSG_GETFONT, 0, 0)), font);
  EXPECT_EQ(static_cast<GdiId>(pwin_send(editor(b), MSG_GETFONT, 0, 0)), font);

  dlgcalc_set_font("Courier New", 14);
  const GdiId changed = dlgcalc_current_font();
  EXPECT_NE(changed, font);
  EXPECT_EQ(static_cast<GdiId>(pwin_send(editor(a), MSG_GETFONT, 0, 0)), changed);
  EXPECT_EQ(static_cast<GdiId>(pwin_send(editor(b), MSG_GETFONT, 0, 0)), changed);
  char face[32] = {};
  int16_t size = 0;
  dlgcalc_get_font(face, &size);
  EXPECT_STREQ(face, "Courier New");
  EXPECT_EQ(size, 14);

  key_command(a, DLG_ID_CANCEL);
  EXPECT_EQ(dlgcalc_font_users(), 1);
  EXPECT_EQ(dlgcalc_current_font(), changed);
  key_command(b, DLG_ID_CANCEL);
  EXPECT_EQ(dlgcalc_font_users(), 0);
  EXPECT_EQ(dlgcalc_current_font(), 0u);
  // A window opened after gets a font again.
  open(icon("One"));
  EXPECT_NE(dlgcalc_current_font(), 0u);
}

TEST_F(DlgcalcTest, StoringAndDroppingTheText) {
  // How each case ends the editing; the text typed first (null: none).
  struct Case {
    const char* name;
    const char* typed;
    int32_t alert_answer;  // 0: no question expected
    bool close_box;        // else the keypad command below
    int32_t command;
    bool stored;           // the calculation changed to what was typed
    bool open_after;
  };
  const Case cases[] = {
      {"unchanged close box", nullptr, 0, true, 0, false, false},
      {"keypad Enter", "x := 5", 0, false, DLG_ID_OK, true, false},
      {"Escape", "x := 6", 0, false, DLG_ID_CANCEL, false, false},
      {"close box Yes", "x := 7", 1, true, 0, true, false},
      {"close box No", "x := 8", 2, true, 0, false, false},
      {"close box Cancel", "x := 9", 3, true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeId one = icon("One");
    ASSERT_TRUE(piecebld_set_calc(one, "x := 1"));
    const std::vector<uint8_t> before = stored(one);
    const WindowId window = open(one);
    ASSERT_NE(window, 0u);
    if (c.typed) type(window, c.typed);
    if (c.alert_answer) pmodal_script_answer(MESSAGE_ALERT_DIALOG, c.alert_answer);
    if (c.close_box) close_box(window);
    else key_command(window, c.command);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_EQ(dlgcalc_find_window(one) != 0, c.open_after);
    if (c.stored) {
      EXPECT_NE(stored(one), before);
      dlgcalc_reset();
      const WindowId again = open(one);
      EXPECT_EQ(pwin_get_text(editor(again)), c.typed);
    } else {
      EXPECT_EQ(stored(one), before);
    }
    dlgcalc_reset();
  }
}

TEST_F(DlgcalcTest, YesOnTheCloseBoxNeverClosesWithoutStoring) {
  const NodeId one = icon("One");
  const std::vector<uint8_t> before = stored(one);
  const WindowId window = open(one);
  type(window, "x := (");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // Save?  Yes
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // the compile error
  close_box(window);
  EXPECT_EQ(dlgcalc_find_window(one), window);
  EXPECT_EQ(stored(one), before);
  // Once it compiles, Yes stores and closes.
  type(window, "x := 3");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  close_box(window);
  EXPECT_EQ(dlgcalc_find_window(one), 0u);
  EXPECT_NE(stored(one), before);
}

TEST_F(DlgcalcTest, DeletingAllTextRemovesTheCalculation) {
  const NodeId one = icon("One");
  node_set_attr(one, NODE_ATTR_HAS_CALC, 1);
  const WindowId window = open(one);
  type(window, "");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  close_box(window);
  EXPECT_TRUE(stored(one).empty());
  EXPECT_EQ(node_get_attr(one, NODE_ATTR_HAS_CALC), 0);
}

TEST_F(DlgcalcTest, SavesOtherOperationsRequest) {
  const NodeId one = icon("One");
  const std::vector<uint8_t> before = stored(one);
  const WindowId window = open(one);
  DialogMessage block{};
  block.dialog_id = DLGCALC_WINDOW_KIND;
  block.dialog = window;
  block.context = static_cast<int32_t>(one);
  // Unchanged: success, no question, nothing stored.
  EXPECT_EQ(dlg_dispatch(DLG_MSG_SAVE_NOW, &block), 1);
  EXPECT_EQ(dlg_dispatch(DLG_MSG_ASK_SAVE, &block), 0);
  EXPECT_EQ(stored(one), before);
  // Changed: find and change read the window's text; 48 asks, Cancel stops.
  type(window, "x := 42");
  MemHandle text = dlgcalc_get_window_text(one);
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(text)), "x := 42");
  pmem_free(text);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 3);
  EXPECT_EQ(dlg_dispatch(DLG_MSG_ASK_SAVE, &block), 1);
  EXPECT_EQ(stored(one), before);
  // 52 stores and keeps the window; it is unchanged after.
  EXPECT_EQ(dlg_dispatch(DLG_MSG_SAVE_NOW, &block), 1);
  EXPECT_NE(stored(one), before);
  EXPECT_EQ(dlgcalc_find_window(one), window);
  EXPECT_EQ(dlg_dispatch(DLG_MSG_ASK_SAVE_CLOSE, &block), 0);
  EXPECT_EQ(dlgcalc_find_window(one), 0u);
}

// A stored calculation is an edit of the piece: it is marked changed, so
// that closing it asks to save; a window closed without a change is not.
TEST_F(DlgcalcTest, StoringTheTextMarksThePieceChanged) {
  struct Case {
    const char* typed;  // null: no change
    int32_t command;    // 1 keypad Enter (store), 2 Escape (drop)
    bool changed;
  } cases[] = {{"x := 5", 1, true}, {nullptr, 1, false}, {"x := 6", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "unchanged");
    ndworld_set_dirty(1, 0);
    const WindowId window = open(icon("One"));
    if (c.typed) type(window, c.typed);
    key_command(window, c.command);
    EXPECT_EQ(dlgcalc_find_window(icon("One")), 0u);
    EXPECT_EQ(ndworld_is_dirty(1) != 0, c.changed);
  }
}

// A dialog that only does what every framework dialog does.
int32_t dlgcalc_test_plain_handler(int32_t message, DialogMessage* block) {
  return dlg_default_handler(message, block, nullptr);
}
constexpr int32_t kDlgcalcTestPlainDialog = 199;

// Closing the piece asks its calculation windows to keep their changes
// (Cancel keeps the piece open, Yes stores) and closes every dialog open
// on one of its icons, so none is left over the next piece.
TEST_F(DlgcalcTest, ClosingThePieceAsksItsWindowsAndClosesEveryDialogOnIt) {
  const DialogHandler old = dlg_set_handler(kDlgcalcTestPlainDialog, dlgcalc_test_plain_handler);
  const NodeId one = icon("One");
  const std::vector<uint8_t> before = stored(one);
  const WindowId window = open(one);
  type(window, "x := 42");
  const WindowId other = dlg_open_modeless(kDlgcalcTestPlainDialog, static_cast<int32_t>(icon("Two")), nullptr);
  ASSERT_NE(other, 0u);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 3);  // the window's Save?  Cancel
  EXPECT_EQ(close_current_piece(0), 0);
  EXPECT_TRUE(open_is_piece_open());
  EXPECT_EQ(dlgcalc_find_window(one), window);
  EXPECT_TRUE(pwin_is_window(other));
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // the window's Save?  Yes
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // the piece's Save changes?  Yes
  EXPECT_EQ(close_current_piece(0), 1);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(dlgcalc_find_window(one), 0u);
  EXPECT_FALSE(pwin_is_window(other)) << "no dialog stays over a closed piece";
  EXPECT_EQ(wnd_find_kind(kDlgcalcTestPlainDialog), 0u);
  ASSERT_EQ(opentest::open_piece(host_), 0);
  const std::vector<uint8_t> after = stored(icon("One"));
  EXPECT_NE(after, before) << "the window's text was stored and saved";
  EXPECT_EQ(wnd_find_kind(kDlgcalcTestPlainDialog), 0u);
  dlg_set_handler(kDlgcalcTestPlainDialog, old);
}

}  // namespace dlgcalctest
