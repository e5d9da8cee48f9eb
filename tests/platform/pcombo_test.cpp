// The drop-down combo box: its entries, the list dropped by the mouse and
// the keys, moved with the arrows and the mouse, chosen and dismissed, with
// the notices each step sends; the closed box's keys; where the list goes.
#include "platform/pcombo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/pwin.h"
#include "tests/platform/pctltest_util.h"

namespace {

constexpr int32_t kPcomboCell = pctltest::kCellHeight;

// The closed box takes its height from the font, whatever height the window was created with; that
// height only sets how far the list drops.
constexpr int32_t kPcomboBox = kPcomboCell + PCOMBO_BOX_EXTRA;

class PcomboTest : public pctltest::ListTest {
 protected:
  // A sorted combo whose window was made 120 high: the box keeps 18, the
  // list drops 102 (eight rows and its frame).
  WindowId combo(uint32_t style = PCTL_CBS_SORT) {
    WindowId w = control("combobox", PCTL_CBS_DROPDOWNLIST | PCTL_WS_TABSTOP | style, {20, 20, 140, 140});
    // Added out of order on purpose. Sorted without regard to case they become anise 0, Basil 1,
    // Chervil 2, dill 3, Fennel 4, Ginger 5, hyssop 6, Lovage 7, Mint 8 and Nutmeg 9, the indexes
    // the tests below count on.
    for (const char* t : {"Fennel", "anise", "Basil", "dill", "Chervil", "Ginger", "hyssop", "Lovage", "Mint",
                          "Nutmeg"}) {
      send_text(w, PCTL_CB_ADDSTRING, 0, t);
    }
    pctltest::heard().clear();
    return w;
  }
  // The list is a top-level window owned by the combo's root, not a child of the combo, so it is
  // found by class and owner. Two combos under one root could not be told apart, so a test should
  // keep one at a time. Returns 0 if there is none.
  static WindowId dropped_list(WindowId w) {
    for (WindowId t : pwin_top_level_windows()) {
      if (pwin_get_class(t) == "LISTBOX" && pwin_get_owner(t) == pwin_get_root(w)) return t;
    }
    return 0;
  }
  // The box's own choice, which stays put while the highlight moves in a dropped list; PCTL_CB_ERR
  // means none.
  static int32_t cur(WindowId w) { return pwin_send(w, PCTL_CB_GETCURSEL, 0, 0); }
  static bool dropped(WindowId w) { return pwin_send(w, PCTL_CB_GETDROPPEDSTATE, 0, 0) != 0; }
  static void alt_down() {
    pinput_key(VK_MENU, true);
    pinput_key(VK_DOWN, true);
    // Pumped before the releases, so that Down is handled while Alt is still held.
    pwin_pump();
    pinput_key(VK_DOWN, false);
    pinput_key(VK_MENU, false);
    pwin_pump();
  }
};

TEST_F(PcomboTest, EntriesLiveInTheListSortedWithTheirData) {
  WindowId w = combo();
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(text_of(w, PCTL_CB_GETLBTEXT, 0), "anise");
  EXPECT_EQ(text_of(w, PCTL_CB_GETLBTEXT, 2), "Chervil");
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETLBTEXTLEN, 2, 0), 7);
  pwin_send(w, PCTL_CB_SETITEMDATA, 2, 77);
  EXPECT_EQ(pwin_send(w, PCTL_CB_SETCURSEL, 2, 0), 2);
  // Inserting by index ignores the sort order, so this lands at 0 and pushes Chervil from 2 to 3
  // along with its data, 77, and the choice.
  EXPECT_EQ(send_text(w, PCTL_CB_INSERTSTRING, 0, "zz first"), 0);
  EXPECT_EQ(cur(w), 3) << "the choice follows its entry";
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETITEMDATA, 3, 0), 77);
  pwin_send(w, PCTL_CB_DELETESTRING, 0, 0);
  EXPECT_EQ(cur(w), 2);
  // A start of -1 searches from the first entry. "CH" matches the beginning of Chervil whatever
  // the case, while the exact search needs the whole text.
  EXPECT_EQ(send_text(w, PCTL_CB_FINDSTRING, static_cast<uint32_t>(-1), "CH"), 2);
  EXPECT_EQ(send_text(w, PCTL_CB_FINDSTRINGEXACT, static_cast<uint32_t>(-1), "mint"), 8);
  EXPECT_EQ(send_text(w, PCTL_CB_SELECTSTRING, static_cast<uint32_t>(-1), "hy"), 6);
  EXPECT_EQ(cur(w), 6);
  // Ten entries end at index 9, so 10 is refused and the choice stays at 6.
  EXPECT_EQ(pwin_send(w, PCTL_CB_SETCURSEL, 10, 0), PCTL_CB_ERR);
  EXPECT_EQ(cur(w), 6);
  EXPECT_TRUE(notices(w).empty()) << "messages tell nothing";
  PRect r{};
  pwin_get_rect(w, &r);
  EXPECT_EQ(r.bottom - r.top, kPcomboBox) << "the box keeps its font's height";
  // An index of -1 asks for the height of the box's own field, and 0 for that of a row in the
  // list.
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETITEMHEIGHT, static_cast<uint32_t>(-1), 0), kPcomboCell);
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETITEMHEIGHT, 0, 0), kPcomboCell);
  pwin_send(w, PCTL_CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(cur(w), PCTL_CB_ERR);
  EXPECT_EQ(pwin_send(w, PCTL_CB_GETCOUNT, 0, 0), 0);
}

TEST_F(PcomboTest, TheDroppedListIsMovedChosenAndDismissed) {
  struct Case {
    const char* name;
    int open;  // 0: click on the box, else the key (VK_F4, or VK_DOWN for Alt+Down)
    std::vector<int> keys;
    int finish;  // VK_RETURN, VK_ESCAPE, VK_F4, or 0 for a click outside, 1 for a click on row 5 shown
    int32_t want_cur;
    std::vector<uint32_t> want;
  };
  const uint32_t kDrop = PCTL_CBN_DROPDOWN;
  // Each case starts with entry 1 chosen. In the first, Down, Down, Up moves the highlight 1, 2,
  // 3, 2, and Enter takes 2. In the second, End reaches 9 but Escape drops it, so 1 stays.
  // PCTL_CBN_SELCHANGE is expected only when the accepted entry differs from 1.
  const std::vector<Case> cases = {
      {"click, arrows, Enter", 0, {VK_DOWN, VK_DOWN, VK_UP}, VK_RETURN, 2,
       {kDrop, PCTL_CBN_SELCHANGE, PCTL_CBN_SELENDOK, PCTL_CBN_CLOSEUP}},
      {"F4, End, Escape", VK_F4, {VK_END}, VK_ESCAPE, 1, {kDrop, PCTL_CBN_SELENDCANCEL, PCTL_CBN_CLOSEUP}},
      {"Alt+Down, arrows, click outside", VK_DOWN, {VK_DOWN}, 0, 1,
       {kDrop, PCTL_CBN_SELENDCANCEL, PCTL_CBN_CLOSEUP}},
      {"click on an entry", 0, {}, 1, 5, {kDrop, PCTL_CBN_SELCHANGE, PCTL_CBN_SELENDOK, PCTL_CBN_CLOSEUP}},
      {"Enter on the choice changes nothing", VK_F4, {}, VK_RETURN, 1,
       {kDrop, PCTL_CBN_SELENDOK, PCTL_CBN_CLOSEUP}},
      {"F4 again chooses", VK_F4, {VK_HOME}, VK_F4, 0,
       {kDrop, PCTL_CBN_SELCHANGE, PCTL_CBN_SELENDOK, PCTL_CBN_CLOSEUP}},
  };
  for (const Case& c : cases) {
    WindowId w = combo();
    pwin_send(w, PCTL_CB_SETCURSEL, 1, 0);
    pwin_set_focus(w);
    // Cleared after the focus is set, so that its notice doesn't count among those of the case.
    pctltest::heard().clear();
    if (c.open == 0) {
      click(w, 10, 5);
    } else if (c.open == VK_DOWN) {
      alt_down();
    } else {
      key(c.open);
    }
    const WindowId list = dropped_list(w);
    ASSERT_TRUE(dropped(w)) << c.name;
    ASSERT_TRUE(pwin_is_visible(list)) << c.name;
    // The box holds the mouse while the list is down, which is how it hears of a click outside and
    // can dismiss the list.
    EXPECT_EQ(pwin_get_capture(), w) << c.name;
    EXPECT_EQ(pwin_get_focus(), w) << c.name << ": the focus stays in the box";
    EXPECT_EQ(pwin_send(list, PCTL_LB_GETCURSEL, 0, 0), 1) << c.name << ": the list starts at the choice";
    for (int k : c.keys) key(k);
    EXPECT_EQ(cur(w), 1) << c.name << ": nothing is chosen while it is open";
    EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_WANTARROWS)) << c.name;
    // Asked without a message, the box wants only the arrows. Asked about Enter while dropped, it
    // wants all keys, so that a dialog won't take Enter for its default button.
    PMessage enter{w, MSG_KEYDOWN, VK_RETURN, 0};
    const int32_t asked = pctl_message_param(&enter);
    EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, asked),
              static_cast<int32_t>(PCTL_DLGC_WANTARROWS | PCTL_DLGC_WANTALLKEYS))
        << c.name << ": it keeps Enter while dropped";
    // The parameter stands for a pointer to the local message, so it is released once the send
    // that uses it is done.
    pctl_release_param(asked);
    if (c.finish == 0) {
      // The box is 120 wide and the list hangs below it, so this point lies outside both.
      click(w, 300, -10);
    } else if (c.finish == 1) {
      // Five full rows and 3 pixels down falls in the row with index 5, Ginger, as the list is not
      // scrolled.
      click(list, 10, 5 * kPcomboCell + 3);
    } else {
      key(c.finish);
    }
    EXPECT_FALSE(dropped(w)) << c.name;
    EXPECT_FALSE(pwin_is_visible(list)) << c.name;
    EXPECT_EQ(pwin_get_capture(), 0u) << c.name;
    EXPECT_EQ(cur(w), c.want_cur) << c.name;
    EXPECT_EQ(notices(w), c.want) << c.name;
    // Each turn builds its own combo, so this one must go before dropped_list() looks for the
    // next.
    pwin_destroy(w);
  }
}

TEST_F(PcomboTest, TheListFollowsTheMouseAndDropsAboveWhenBelowDoesNotFit) {
  WindowId w = combo();
  click(w, 10, 5);
  const WindowId list = dropped_list(w);
  PRect box{};
  PRect r{};
  pwin_get_screen_rect(w, &box);
  pwin_get_screen_rect(list, &r);
  EXPECT_EQ(r.top, box.bottom);
  EXPECT_EQ(r.left, box.left);
  EXPECT_EQ(r.right, box.right);
  // The list shows whole rows only; the 2 is the frame's top and bottom line.
  EXPECT_EQ(r.bottom - r.top, 8 * kPcomboCell + 2) << "eight rows of the ten, and the frame";
  move(list, 10, 3 * kPcomboCell + 2);
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETCURSEL, 0, 0), 3);
  move(list, 10, 6 * kPcomboCell + 2);
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETCURSEL, 0, 0), 6);
  // Following the mouse moves only the highlight, so the box still has no choice.
  EXPECT_EQ(cur(w), PCTL_CB_ERR);
  // The list's scroll bar takes a click while the list stays dropped.
  PRect client{};
  pwin_get_client_rect(list, &client);
  // Four pixels in from the lower right corner is the scroll bar's down arrow, so the top row goes
  // from 0 to 1. The box must still have the capture afterwards, or it would miss a later click
  // outside.
  click(list, client.right - 4, client.bottom - 4);
  EXPECT_TRUE(dropped(w));
  EXPECT_EQ(pwin_send(list, PCTL_LB_GETTOPINDEX, 0, 0), 1);
  EXPECT_EQ(pwin_get_capture(), w);
  PRect dropped_rect{};
  const int32_t param = pctl_rect_param(&dropped_rect);
  pwin_send(w, PCTL_CB_GETDROPPEDCONTROLRECT, 0, param);
  pctl_release_param(param);
  // The dropped rectangle spans the box and its list together, from the top of one to the bottom
  // of the other.
  EXPECT_EQ(dropped_rect.top, box.top);
  EXPECT_EQ(dropped_rect.bottom, r.bottom);
  // Losing the focus closes it without choosing.
  pctltest::heard().clear();
  pwin_set_focus(parent_);
  EXPECT_FALSE(dropped(w));
  // The list is cancelled and closed before the loss of focus is reported.
  EXPECT_EQ(notices(w), (std::vector<uint32_t>{PCTL_CBN_SELENDCANCEL, PCTL_CBN_CLOSEUP, PCTL_CBN_KILLFOCUS}));

  // Near the screen's bottom the list goes above the box.
  pwin_move(parent_, 100, pwin_screen_size().y - 60);
  click(w, 10, 5);
  pwin_get_screen_rect(w, &box);
  // The same list window serves each drop; it is hidden in between, so the handle found earlier
  // still holds.
  pwin_get_screen_rect(list, &r);
  EXPECT_EQ(r.bottom, box.top);
  pwin_send(w, PCTL_CB_SHOWDROPDOWN, 0, 0);
  EXPECT_FALSE(dropped(w));
}

TEST_F(PcomboTest, TheClosedBoxChangesItsChoiceByArrowsAndLetters) {
  WindowId w = combo();
  pwin_set_focus(w);
  pctltest::heard().clear();
  struct Step {
    const char* name;
    int vk;     // a key, or 0 to type c
    char c;
    int32_t want;
  };
  // The steps build on each other. From 0, 'c' finds Chervil at 2, 'F' finds Fennel at 4, and 'a'
  // runs past the end and round to anise at 0. Page Down then moves 7, one less than the eight
  // rows shown.
  const Step steps[] = {
      {"down from none", VK_DOWN, 0, 0},   {"down", VK_DOWN, 0, 1},      {"up", VK_UP, 0, 0},
      {"up at the top", VK_UP, 0, 0},      {"end", VK_END, 0, 9},         {"home", VK_HOME, 0, 0},
      {"a letter", 0, 'c', 2},             {"the next with it", 0, 'F', 4}, {"round the end", 0, 'a', 0},
      {"page down", VK_NEXT, 0, 7},
  };
  for (const Step& s : steps) {
    pctltest::heard().clear();
    const int32_t before = cur(w);
    if (s.vk) {
      key(s.vk);
    } else {
      type(s.c);
    }
    EXPECT_EQ(cur(w), s.want) << s.name;
    EXPECT_FALSE(dropped(w)) << s.name;
    // A key that leaves the choice where it was, such as Up at entry 0, must send no notice.
    EXPECT_EQ(notices(w), before == s.want ? std::vector<uint32_t>{} : std::vector<uint32_t>{PCTL_CBN_SELCHANGE})
        << s.name;
  }
}

TEST_F(PcomboTest, FocusDoubleClickAndADisabledBox) {
  WindowId w = combo();
  click(w, 10, 5);
  // The last argument makes this a double click. It lands on a box already dropped, so it reports
  // itself and then closes the list without choosing.
  click(w, 10, 5, false, false, true);
  EXPECT_EQ(notices(w), (std::vector<uint32_t>{PCTL_CBN_SETFOCUS, PCTL_CBN_DROPDOWN, PCTL_CBN_DBLCLK,
                                               PCTL_CBN_SELENDCANCEL, PCTL_CBN_CLOSEUP}));
  EXPECT_FALSE(dropped(w));
  pwin_enable(w, false);
  // Cleared after disabling, so the empty list below speaks only for the click and the key.
  pctltest::heard().clear();
  click(w, 10, 5);
  key(VK_DOWN);
  EXPECT_FALSE(dropped(w));
  EXPECT_EQ(cur(w), PCTL_CB_ERR);
  EXPECT_TRUE(notices(w).empty());
}

}  // namespace
