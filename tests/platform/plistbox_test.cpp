// The list box: a sorted list with item data, finding, the three kinds of
// selection by mouse, keys and messages with their notices, owner-drawn
// rows, the top index and the scroll bar, redraw held and resumed, letter
// keys, a disabled list, and how it looks.
#include "platform/plistbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pctltest_util.h"

namespace {

// Drives real list box windows through messages, mouse and keys, then checks what they answer,
// which notices the parent hears and which pixels are drawn. The fixture makes a filled list and
// forgets the notices of its making, so each test starts from silence. The heard messages are one
// shared record, which tests clear before the step they want to measure. Many tests walk a table
// of steps over a single list, where each row begins from the selection, caret and top index the
// row before it left, so rows cannot be moved or dropped alone.
constexpr int32_t kPlistboxCell = pctltest::kCellHeight;

// The list is 100 wide and 60 high, and the expected tops, bar edges and clicks below are worked
// out from that. With five rows shown, entry n at the bottom means a top of n - 4.
constexpr PRect kPlistboxRect = {10, 10, 110, 70};  // five rows of 12 shown

class PlistboxTest : public pctltest::ListTest {
 protected:
  // Entries are added by message one at a time, so a sorting style puts them in order as they
  // arrive. The pump runs before the record is cleared, so nothing from the making is counted
  // later.
  WindowId list(uint32_t style, const std::vector<const char*>& texts = {}, PRect rect = kPlistboxRect) {
    WindowId w = control("listbox", style, rect);
    for (const char* t : texts) send_text(w, PCTL_LB_ADDSTRING, 0, t);
    pwin_pump();
    pctltest::heard().clear();
    return w;
  }
  static std::vector<std::string> texts(WindowId w) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < pwin_send(w, PCTL_LB_GETCOUNT, 0, 0); ++i) out.push_back(text_of(w, PCTL_LB_GETTEXT, i));
    return out;
  }
  // A message parameter is only an int32_t, so the vector is handed over as a number that stands
  // for it and is released once the answer is in. The 100 is the most entries asked for, more than
  // any list here holds.
  static std::vector<int32_t> selected(WindowId w) {
    std::vector<int32_t> out;
    const int32_t param = pctl_index_param(&out);
    pwin_send(w, PCTL_LB_GETSELITEMS, 100, param);
    pctl_release_param(param);
    return out;
  }
  // The middle of row i as shown.
  static int32_t row_y(int32_t i) { return i * kPlistboxCell + kPlistboxCell / 2; }
};

TEST_F(PlistboxTest, ASortedListKeepsItsOrderAndEachEntryItsData) {
  WindowId w = list(PCTL_LBS_SORT);
  struct Add {
    const char* text;
    int32_t data;
  };
  const Add adds[] = {{"pear", 1}, {"Apple", 2}, {"banana", 3}, {"apple", 4}, {"\xC9" "clair", 5}, {"Cherry", 6}};
  for (const Add& a : adds) {
    // The answer has to be used before the next add, which can shift the entry: pear goes in at 0,
    // then Apple takes 0 and pushes it to 1. Later Éclair and Cherry both go in at 3.
    const int32_t at = send_text(w, PCTL_LB_ADDSTRING, 0, a.text);
    ASSERT_GE(at, 0);
    EXPECT_EQ(text_of(w, PCTL_LB_GETTEXT, at), a.text) << "the answer is where it went";
    pwin_send(w, PCTL_LB_SETITEMDATA, static_cast<uint32_t>(at), a.data);
  }
  // Case ignored, accents on their letter, equal keys in the order added.
  EXPECT_EQ(texts(w), (std::vector<std::string>{"Apple", "apple", "banana", "Cherry", "\xC9" "clair", "pear"}));
  auto data_of = [&](int32_t i) { return pwin_send(w, PCTL_LB_GETITEMDATA, static_cast<uint32_t>(i), 0); };
  EXPECT_EQ(data_of(3), 6);

  // An insert goes where it is asked, sorted or not; the data follow their
  // entries through inserts and deletes.
  EXPECT_EQ(send_text(w, PCTL_LB_INSERTSTRING, 1, "zebra"), 1);
  // An index of -1 appends: with zebra in, the list has seven entries, so the new one lands at 7
  // in spite of its spelling.
  EXPECT_EQ(send_text(w, PCTL_LB_INSERTSTRING, static_cast<uint32_t>(-1), "aardvark"), 7);
  EXPECT_EQ(pwin_send(w, PCTL_LB_DELETESTRING, 0, 0), 7) << "the count left";
  EXPECT_EQ(texts(w),
            (std::vector<std::string>{"zebra", "apple", "banana", "Cherry", "\xC9" "clair", "pear", "aardvark"}));
  // zebra and aardvark were never given data and read as 0; the others still carry the numbers
  // from the adds.
  const int32_t want_data[] = {0, 4, 3, 6, 5, 1, 0};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(data_of(i), want_data[i]) << i;
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTEXTLEN, 3, 0), 6);

  struct Bad {
    uint32_t message;
    uint32_t wparam;
  };
  // Seven entries are left, so 0 to 6 are valid. Inserting is tried with 8 because 7 is the place
  // just past the last entry.
  for (const Bad& b : {Bad{PCTL_LB_GETITEMDATA, 7}, Bad{PCTL_LB_SETITEMDATA, 9}, Bad{PCTL_LB_DELETESTRING, 7},
                       Bad{PCTL_LB_GETTEXTLEN, static_cast<uint32_t>(-1)}, Bad{PCTL_LB_INSERTSTRING, 8},
                       Bad{PCTL_LB_SETCURSEL, 7}, Bad{PCTL_LB_SETTOPINDEX, 12}}) {
    EXPECT_EQ(send_text(w, b.message, b.wparam, "x"), PCTL_LB_ERR) << std::hex << b.message;
  }
  // Emptying the list also drops the selection, so asking for it gives an error and not 0.
  pwin_send(w, PCTL_LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), PCTL_LB_ERR);
}

TEST_F(PlistboxTest, FindingLooksAfterTheStartGoesRoundTheEndAndIgnoresCase) {
  WindowId w = list(0, {"Apple", "apricot", "banana", "Blueberry", "cherry"});
  struct Case {
    uint32_t message;
    int32_t start;
    const char* text;
    int32_t want;
  };
  // The search begins one past the start, goes round the end and tries the start itself last. From
  // 3, "b" passes cherry, Apple and apricot and stops at banana, 2; from 0, "apple" comes all the
  // way back to 0. A start of -1 begins with the first entry, and an empty text matches it at
  // once.
  const Case cases[] = {
      {PCTL_LB_FINDSTRING, -1, "b", 2},
      {PCTL_LB_FINDSTRING, 2, "B", 3},
      {PCTL_LB_FINDSTRING, 3, "b", 2},
      {PCTL_LB_FINDSTRING, 4, "AP", 0},
      {PCTL_LB_FINDSTRING, 0, "ap", 1},
      {PCTL_LB_FINDSTRING, 0, "apple", 0},
      {PCTL_LB_FINDSTRING, -1, "", 0},
      {PCTL_LB_FINDSTRING, -1, "z", PCTL_LB_ERR},
      {PCTL_LB_FINDSTRINGEXACT, -1, "BANANA", 2},
      {PCTL_LB_FINDSTRINGEXACT, -1, "ban", PCTL_LB_ERR},
      {PCTL_LB_FINDSTRINGEXACT, 2, "banana", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send_text(w, c.message, static_cast<uint32_t>(c.start), c.text), c.want)
        << c.text << " after " << c.start;
  }
  // This one searches by beginning, as PCTL_LB_FINDSTRING does, but also moves the selection to
  // what it found.
  EXPECT_EQ(send_text(w, PCTL_LB_SELECTSTRING, 0, "ch"), 4);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(send_text(w, PCTL_LB_SELECTSTRING, 0, "q"), PCTL_LB_ERR);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), 4) << "a failed search leaves the selection";
  EXPECT_TRUE(notices(w).empty()) << "messages tell nothing";
}

TEST_F(PlistboxTest, SingleSelectionFollowsTheMouseAndTheKeysAndTellsThePerson) {
  const std::vector<const char*> items = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};
  struct Step {
    const char* name;
    int vk;       // a key, or 0 for a click on row
    int32_t row;  // shown row clicked
    int32_t want_cur, want_top;
    std::vector<uint32_t> want_notices;
  };
  // Five rows show, so a page key moves four: from 2 to 6, which needs a top of 6 - 4 = 2. Page up
  // from 9 lands on 5, already the first shown row, so the top stays at 5. A step that leaves the
  // selection where it was gives no notice.
  const std::vector<Step> steps = {
      {"click", 0, 2, 2, 0, {PCTL_LBN_SELCHANGE}},
      {"click the same", 0, 2, 2, 0, {}},
      {"down", VK_DOWN, 0, 3, 0, {PCTL_LBN_SELCHANGE}},
      {"up", VK_UP, 0, 2, 0, {PCTL_LBN_SELCHANGE}},
      {"page down moves a page less one", VK_NEXT, 0, 6, 2, {PCTL_LBN_SELCHANGE}},
      {"end", VK_END, 0, 9, 5, {PCTL_LBN_SELCHANGE}},
      {"down at the end", VK_DOWN, 0, 9, 5, {}},
      {"page up", VK_PRIOR, 0, 5, 5, {PCTL_LBN_SELCHANGE}},
      {"home", VK_HOME, 0, 0, 0, {PCTL_LBN_SELCHANGE}},
      {"click below the last shown row's middle", 0, 4, 4, 0, {PCTL_LBN_SELCHANGE}},
  };
  // The second round, without PCTL_LBS_NOTIFY, must select and scroll just the same and only stay
  // silent.
  for (bool notify : {true, false}) {
    WindowId w = list(notify ? PCTL_LBS_NOTIFY : 0, items);
    pwin_set_focus(w);
    for (const Step& s : steps) {
      pctltest::heard().clear();
      if (s.vk) {
        key(s.vk);
      } else {
        click(w, 20, row_y(s.row));
      }
      EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), s.want_cur) << s.name;
      EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), s.want_top) << s.name;
      EXPECT_EQ(notices(w), notify ? s.want_notices : std::vector<uint32_t>{}) << s.name << " notify " << notify;
    }
    pctltest::heard().clear();
    // Entry 4 was selected with the top at 0, so bringing 7 into the last shown row moves the top
    // to 7 - 4 = 3.
    pwin_send(w, PCTL_LB_SETCURSEL, 7, 0);
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), 7);
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 3) << "the selection is brought into view";
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETSEL, 7, 0), 1);
    EXPECT_EQ(pwin_send(w, PCTL_LB_SETSEL, 1, 2), PCTL_LB_ERR) << "a single selection has no marks";
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETSELCOUNT, 0, 0), PCTL_LB_ERR);
    EXPECT_TRUE(notices(w).empty()) << "a message tells nothing";
    pwin_destroy(w);
  }
}

TEST_F(PlistboxTest, ADoubleClickAndTheFocusAreTold) {
  WindowId w = list(PCTL_LBS_NOTIFY, {"one", "two"});
  click(w, 20, row_y(1));
  // The last argument makes it a double click. The entry is already selected, so PCTL_LBN_DBLCLK
  // comes without a second PCTL_LBN_SELCHANGE; the focus notice in front comes from the first
  // click.
  click(w, 20, row_y(1), false, false, true);
  pwin_set_focus(parent_);
  EXPECT_EQ(notices(w), (std::vector<uint32_t>{PCTL_LBN_SETFOCUS, PCTL_LBN_SELCHANGE, PCTL_LBN_DBLCLK,
                                               PCTL_LBN_KILLFOCUS}));
  pctltest::heard().clear();
  WindowId quiet = list(0, {"one"});
  pwin_set_focus(quiet);
  pwin_set_focus(parent_);
  EXPECT_EQ(notices(quiet), (std::vector<uint32_t>{PCTL_LBN_SETFOCUS, PCTL_LBN_KILLFOCUS}))
      << "the focus is told without PCTL_LBS_NOTIFY";
  // This answer is how a dialog learns to leave the arrow keys and typed characters to the list.
  EXPECT_EQ(pwin_send(w, MSG_GETDLGCODE, 0, 0), static_cast<int32_t>(PCTL_DLGC_WANTARROWS | PCTL_DLGC_WANTCHARS));
}

TEST_F(PlistboxTest, MultipleSelectionTogglesByClickAndSpace) {
  WindowId w = list(PCTL_LBS_MULTIPLESEL | PCTL_LBS_NOTIFY, {"a", "b", "c", "d", "e", "f"});
  pwin_set_focus(w);
  struct Step {
    const char* name;
    int vk;  // a key, or 0 for a click on row
    int32_t row;
    std::vector<int32_t> want;
    int32_t want_caret;
    bool told;
  };
  // The caret goes to the clicked entry even when the click unmarks it, so down then moves from 1
  // to 2. Only a change of marks is told; moving the caret is not.
  const Step steps[] = {
      {"click marks", 0, 1, {1}, 1, true},
      {"another click adds", 0, 3, {1, 3}, 3, true},
      {"a click again unmarks", 0, 1, {3}, 1, true},
      {"down moves the caret only", VK_DOWN, 0, {3}, 2, false},
      {"space marks the caret's entry", VK_SPACE, 0, {2, 3}, 2, true},
      {"space again unmarks it", VK_SPACE, 0, {3}, 2, true},
  };
  for (const Step& s : steps) {
    pctltest::heard().clear();
    if (s.vk) {
      key(s.vk);
    } else {
      click(w, 20, row_y(s.row));
    }
    EXPECT_EQ(selected(w), s.want) << s.name;
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETCARETINDEX, 0, 0), s.want_caret) << s.name;
    EXPECT_EQ(notices(w), s.told ? std::vector<uint32_t>{PCTL_LBN_SELCHANGE} : std::vector<uint32_t>{}) << s.name;
  }
  pctltest::heard().clear();
  // The range is packed into one number, the first entry in the low half and the last in the high
  // half, both included: 0 and 4 mark five entries.
  pwin_send(w, PCTL_LB_SELITEMRANGE, 1, 0 | 4 << 16);
  EXPECT_EQ(selected(w), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Here wparam says whether to mark and lparam says which entry, the other way round from most
  // list messages. Taking entry 2 out of the five leaves four.
  pwin_send(w, PCTL_LB_SETSEL, 0, 2);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETSELCOUNT, 0, 0), 4);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETSEL, 2, 0), 0);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETSEL, 4, 0), 1);
  pwin_send(w, PCTL_LB_SETSEL, 1, -1);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETSELCOUNT, 0, 0), 6) << "-1 marks every entry";
  pwin_send(w, PCTL_LB_SETSEL, 0, -1);
  EXPECT_TRUE(selected(w).empty());
  // A multiple selection has no single current entry to set, so the message is refused.
  EXPECT_EQ(pwin_send(w, PCTL_LB_SETCURSEL, 1, 0), PCTL_LB_ERR);
  EXPECT_TRUE(notices(w).empty());
}

TEST_F(PlistboxTest, ExtendedSelectionWithShiftAndCtrl) {
  WindowId w = list(PCTL_LBS_EXTENDEDSEL | PCTL_LBS_NOTIFY, {"a", "b", "c", "d", "e", "f", "g", "h"});
  struct Step {
    const char* name;
    int vk;  // a key, or 0 for a click on row
    int32_t row;
    bool shift, ctrl;
    std::vector<int32_t> want;
    int32_t want_anchor, want_caret;
  };
  // Shift keeps the anchor and selects from it to the caret, dropping what lay outside: with the
  // anchor at 1, row 3 gives 1 to 3 and then row 0 gives 0 to 1. Ctrl changes one entry, leaves
  // the others and takes both anchor and caret there, even when it unmarks. Plain clicks and keys
  // start over with one entry.
  const Step steps[] = {
      {"click selects one", 0, 1, false, false, {1}, 1, 1},
      {"shift+click a range from the anchor", 0, 3, true, false, {1, 2, 3}, 1, 3},
      {"shift+click back over the anchor", 0, 0, true, false, {0, 1}, 1, 0},
      {"ctrl+click adds one", 0, 4, false, true, {0, 1, 4}, 4, 4},
      {"ctrl+click again takes it out", 0, 1, false, true, {0, 4}, 1, 1},
      {"a plain click starts again", 0, 2, false, false, {2}, 2, 2},
      {"shift+down extends", VK_DOWN, 0, true, false, {2, 3}, 2, 3},
      {"shift+down again", VK_DOWN, 0, true, false, {2, 3, 4}, 2, 4},
      {"shift+up shrinks", VK_UP, 0, true, false, {2, 3}, 2, 3},
      {"shift+end to the last", VK_END, 0, true, false, {2, 3, 4, 5, 6, 7}, 2, 7},
      {"down alone selects one", VK_HOME, 0, false, false, {0}, 0, 0},
  };
  pwin_set_focus(w);
  for (const Step& s : steps) {
    pctltest::heard().clear();
    if (s.vk) {
      key(s.vk, s.shift, s.ctrl);
    } else {
      // Rows in this table are entry indexes, so the top index is taken off to find where the
      // entry stands on the screen.
      click(w, 20, row_y(s.row - pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0)), s.shift, s.ctrl);
    }
    EXPECT_EQ(selected(w), s.want) << s.name;
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETANCHORINDEX, 0, 0), s.want_anchor) << s.name;
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETCARETINDEX, 0, 0), s.want_caret) << s.name;
    EXPECT_EQ(notices(w), std::vector<uint32_t>{PCTL_LBN_SELCHANGE}) << s.name;
  }
  // A drag with the button held selects from the anchor to the row under it.
  click(w, 20, row_y(0));
  // Keeps the press below well apart in time from the click before it, since two presses close
  // together make a double click.
  pclock_advance(1000);
  // The button is pressed and let go by hand because it has to stay down across the move. Input
  // takes screen points, hence the conversion.
  pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(w, {20, row_y(1)}));
  pwin_pump();
  move(w, 20, row_y(3));
  pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(w, {20, row_y(3)}));
  pwin_pump();
  EXPECT_EQ(selected(w), (std::vector<int32_t>{1, 2, 3}));
  pwin_send(w, PCTL_LB_SETANCHORINDEX, 5, 0);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETANCHORINDEX, 0, 0), 5);
  // The drag left the caret at 3, so Shift+Down takes it to 4, and the range runs from there to
  // the new anchor, 5.
  key(VK_DOWN, true);
  EXPECT_EQ(selected(w), (std::vector<int32_t>{4, 5})) << "the range starts at the anchor set by message";
}

TEST_F(PlistboxTest, OwnerDrawnRowsAreMeasuredOnceAndDrawnByTheParent) {
  // Set before the window is made, because the parent is asked for the row height during the
  // making.
  pctltest::measured_height() = 20;
  pctltest::heard().clear();
  // Made directly and not through list(), which would clear the record and lose the
  // MSG_MEASUREITEM this test counts.
  WindowId w = pwin_create({"listbox", "", {10, 10, 110, 70}, parent_, 9,
                            PWIN_STYLE_CHILD | PCTL_LBS_OWNERDRAWFIXED | PCTL_LBS_MULTIPLESEL, true});
  const std::vector<pctltest::Heard> measures = heard_of(MSG_MEASUREITEM);
  ASSERT_EQ(measures.size(), 1u);
  EXPECT_EQ(measures[0].wparam, 9u);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETITEMHEIGHT, 0, 0), 20);
  // Without strings an entry is its item data.
  for (int32_t data : {100, 200, 300, 400}) pwin_send(w, PCTL_LB_ADDSTRING, 0, data);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETITEMDATA, 2, 0), 300);
  EXPECT_EQ(pwin_send(w, PCTL_LB_FINDSTRING, static_cast<uint32_t>(-1), 400), 3);
  // The mark goes on entry 1 and the caret on entry 2, so the selected and focus states show up on
  // different rows and can be told apart.
  pwin_send(w, PCTL_LB_SETSEL, 1, 1);
  pwin_set_focus(w);
  pwin_send(w, PCTL_LB_SETCARETINDEX, 2, 0);
  // Forgets the drawing that the adds and marks may have caused, so one repaint gives exactly one
  // message for each shown row.
  pctltest::heard().clear();
  pctl_repaint(w);
  const std::vector<pctltest::Heard> draws = heard_of(MSG_DRAWITEM);
  ASSERT_EQ(draws.size(), 3u) << "only the rows shown (60 pixels of 20-pixel rows)";
  struct Want {
    int32_t item;
    int32_t data;
    uint32_t state;
  };
  const Want wants[] = {{0, 100, 0}, {1, 200, PCTL_ODS_SELECTED}, {2, 300, PCTL_ODS_FOCUS}};
  for (size_t i = 0; i < 3; ++i) {
    const PCtlDrawItem& d = draws[i].draw;
    EXPECT_EQ(d.control_type, PCTL_ODT_LISTBOX);
    EXPECT_EQ(d.control_id, 9);
    EXPECT_EQ(d.window, w);
    EXPECT_NE(d.dc, 0u);
    EXPECT_EQ(d.action, PCTL_ODA_DRAWENTIRE);
    EXPECT_EQ(d.item_id, wants[i].item);
    EXPECT_EQ(d.item_data, wants[i].data);
    EXPECT_EQ(d.state, wants[i].state) << i;
    const int32_t top = static_cast<int32_t>(i) * 20;
    EXPECT_EQ(d.rect.top, top);
    EXPECT_EQ(d.rect.bottom, top + 20);
    EXPECT_EQ(d.rect.left, 0);
    EXPECT_EQ(d.rect.right, 100 - PLISTBOX_BAR_WIDTH) << "the scroll bar shows: one row is hidden";
  }
  pwin_enable(w, false);
  pctltest::heard().clear();
  pctl_repaint(w);
  for (const pctltest::Heard& h : heard_of(MSG_DRAWITEM)) EXPECT_TRUE(h.draw.state & PCTL_ODS_DISABLED);

  pctltest::heard().clear();
  // The parent hears the index and data the entry had, so it can let go of whatever the number
  // stands for. Emptying the list tells it once for each of the three entries left.
  pwin_send(w, PCTL_LB_DELETESTRING, 1, 0);
  std::vector<pctltest::Heard> deleted = heard_of(MSG_DELETEITEM);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].deleted.item_id, 1);
  EXPECT_EQ(deleted[0].deleted.item_data, 200);
  EXPECT_EQ(deleted[0].deleted.control_type, PCTL_ODT_LISTBOX);
  pctltest::heard().clear();
  pwin_send(w, PCTL_LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(heard_of(MSG_DELETEITEM).size(), 3u);
  pwin_destroy(w);
}

TEST_F(PlistboxTest, TheScrollBarShowsOnlyWhileRowsAreHiddenAndMovesTheTop) {
  WindowId w = list(0, {"a", "b", "c"});
  // The bar is a child window that exists even while hidden, so its id can be kept through the
  // whole test.
  ASSERT_EQ(pwin_children(w).size(), 1u);
  const WindowId bar = pwin_children(w)[0];
  EXPECT_EQ(pwin_get_class(bar), "SCROLLBAR");
  EXPECT_TRUE(pwin_get_style(bar) & PCTL_SBS_VERT);
  EXPECT_FALSE(pwin_is_visible(bar)) << "three rows fit";
  for (const char* t : {"d", "e"}) send_text(w, PCTL_LB_ADDSTRING, 0, t);
  EXPECT_FALSE(pwin_is_visible(bar)) << "five rows fit";
  send_text(w, PCTL_LB_ADDSTRING, 0, "f");
  EXPECT_TRUE(pwin_is_visible(bar));
  PRect r{};
  pwin_get_rect(bar, &r);
  EXPECT_EQ(r.left, 100 - PLISTBOX_BAR_WIDTH);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 60);
  // Twelve entries with five shown make 12 - 5 = 7 the largest top.
  for (const char* t : {"g", "h", "i", "j", "k", "l"}) send_text(w, PCTL_LB_ADDSTRING, 0, t);

  struct Case {
    const char* name;
    uint32_t message;
    uint32_t wparam;
    int32_t want_top;
  };
  // Each row starts from the top the last one left. A page on the bar is five full rows, unlike
  // the page keys: 6 goes up to 1, and 2 goes down to 7. The thumb rows carry the wanted top in
  // the high half of wparam. Asking for 11 is not an error; it is held at 7.
  const Case cases[] = {
      {"set the top", PCTL_LB_SETTOPINDEX, 3, 3},
      {"held where the last page is full", PCTL_LB_SETTOPINDEX, 11, 7},
      {"line up", MSG_VSCROLL, PCTL_SB_LINEUP, 6},
      {"page up", MSG_VSCROLL, PCTL_SB_PAGEUP, 1},
      {"line down", MSG_VSCROLL, PCTL_SB_LINEDOWN, 2},
      {"page down", MSG_VSCROLL, PCTL_SB_PAGEDOWN, 7},
      {"top", MSG_VSCROLL, PCTL_SB_TOP, 0},
      {"thumb", MSG_VSCROLL, PCTL_SB_THUMBPOSITION | 4 << 16, 4},
      {"thumb track", MSG_VSCROLL, PCTL_SB_THUMBTRACK | 5 << 16, 5},
      {"bottom", MSG_VSCROLL, PCTL_SB_BOTTOM, 7},
  };
  for (const Case& c : cases) {
    pwin_send(w, c.message, c.wparam, c.message == MSG_VSCROLL ? static_cast<int32_t>(bar) : 0);
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), c.want_top) << c.name;
  }
  // The person scrolls through the bar: its lower arrow, then its upper one.
  pwin_send(w, PCTL_LB_SETTOPINDEX, 3, 0);
  // Four pixels from the bottom, in the middle of the bar's width, falls on the lower arrow; four
  // from the top falls on the upper one.
  click(w, 100 - PLISTBOX_BAR_WIDTH / 2, 60 - 4);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 4);
  click(w, 100 - PLISTBOX_BAR_WIDTH / 2, 4);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 3);
  pwin_send(w, PCTL_LB_SETTOPINDEX, 7, 0);

  PRect item{};
  const int32_t param = pctl_rect_param(&item);
  // The top is 7, so entry 8 is the second shown row, from 12 to 24. Its right edge stops where
  // the bar begins.
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETITEMRECT, 8, param), 1);
  pctl_release_param(param);
  EXPECT_EQ(item.top, kPlistboxCell);
  EXPECT_EQ(item.bottom, 2 * kPlistboxCell);
  EXPECT_EQ(item.right, 100 - PLISTBOX_BAR_WIDTH);

  // The selection is kept in view.
  pwin_set_focus(w);
  key(VK_HOME);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 0);
  // Six steps from 0 reach entry 6, and the last shown row holds it once the top is 6 - 4 = 2.
  for (int i = 0; i < 6; ++i) key(VK_DOWN);
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 2);
  while (pwin_send(w, PCTL_LB_GETCOUNT, 0, 0) > 4) pwin_send(w, PCTL_LB_DELETESTRING, 0, 0);
  // Four entries need no scrolling, so the top must also fall back to 0; a top left at 2 would
  // hide entries with no bar to reach them.
  EXPECT_FALSE(pwin_is_visible(bar)) << "all fit again";
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETTOPINDEX, 0, 0), 0);

  WindowId always = list(PCTL_LBS_DISABLENOSCROLL, {"a"});
  const WindowId always_bar = pwin_children(always)[0];
  EXPECT_TRUE(pwin_is_visible(always_bar));
  EXPECT_FALSE(pwin_is_enabled(always_bar)) << "shown but disabled while nothing is hidden";
  // The sixth entry is the first that does not fit, and it enables the bar.
  for (const char* t : {"b", "c", "d", "e", "f"}) send_text(always, PCTL_LB_ADDSTRING, 0, t);
  EXPECT_TRUE(pwin_is_enabled(always_bar));
}

TEST_F(PlistboxTest, RedrawHeldThenResumedPaintsAtOnce) {
  WindowId w = list(0);
  const ColorRef window_color = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  const ColorRef text_color = ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT);
  pwin_send(w, MSG_SETREDRAW, 0, 0);
  send_text(w, PCTL_LB_ADDSTRING, 0, "held");
  pwin_pump();
  // The point 3, 2 lies on a stroke of the row's first letter, so it tells text from background.
  // Another text or font could move the stroke away from it.
  EXPECT_EQ(pixel(w, 3, 2), window_color) << "nothing drawn while held";
  pwin_send(w, MSG_SETREDRAW, 1, 0);
  EXPECT_EQ(pixel(w, 3, 2), text_color) << "drawn as soon as it resumes, before any pump";
  // Once resumed, later adds are drawn by the ordinary pump.
  send_text(w, PCTL_LB_ADDSTRING, 0, "next");
  pwin_pump();
  EXPECT_EQ(pixel(w, 3, kPlistboxCell + 2), text_color);
}

TEST_F(PlistboxTest, ALetterGoesToTheNextEntryBeginningWithIt) {
  WindowId w = list(PCTL_LBS_NOTIFY, {"apple", "Banana", "blueberry", "cherry", "bean"});
  pwin_set_focus(w);
  struct Step {
    char c;
    int32_t want;
  };
  // The search starts after the selected entry and goes round: b gives 1, 2, then 4, then 1 again.
  // No entry begins with z, so the selection stays at 3 without a notice.
  const Step steps[] = {{'b', 1}, {'b', 2}, {'B', 4}, {'b', 1}, {'c', 3}, {'z', 3}, {'A', 0}};
  for (const Step& s : steps) {
    pctltest::heard().clear();
    // Read before typing, since a notice is expected only when the selection moves.
    const int32_t before = pwin_send(w, PCTL_LB_GETCURSEL, 0, 0);
    type(s.c);
    EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), s.want) << s.c;
    EXPECT_EQ(notices(w).size(), before == s.want ? 0u : 1u) << s.c;
  }
}

TEST_F(PlistboxTest, ADisabledListTakesNoInput) {
  WindowId w = list(PCTL_LBS_NOTIFY, {"a", "b", "c"});
  // The selection and the focus are set while the list is still enabled, so the keys below have a
  // list to go to and a selection they could wrongly move.
  pwin_send(w, PCTL_LB_SETCURSEL, 1, 0);
  pwin_set_focus(w);
  pwin_enable(w, false);
  pctltest::heard().clear();
  click(w, 20, row_y(2));
  key(VK_DOWN);
  type('c');
  EXPECT_EQ(pwin_send(w, PCTL_LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(notices(w).empty());
  pwin_pump();
  // The middle of the first row is 6, so this reads at height 4, on a stroke of its letter.
  EXPECT_EQ(pixel(w, 3, row_y(0) - 2), ppal_get_sys_color(PCTL_COLOR_GRAY_TEXT)) << "grey text";
}

TEST_F(PlistboxTest, RowsSelectionFocusAndFrameAsDrawn) {
  std::vector<const char*> items;
  const char* names[] = {"Anise", "Basil", "Chervil", "Dill", "Fennel", "Ginger", "Hyssop", "Lovage"};
  for (const char* n : names) items.push_back(n);
  // The rectangle is 102 by 62; the frame takes one pixel on each side and leaves the usual 100 by
  // 60, five rows.
  WindowId w = list(PCTL_WS_BORDER | PCTL_LBS_NOTIFY, items, {20, 20, 122, 82});
  pwin_set_focus(w);
  click(w, 20, row_y(2));
  const ColorRef highlight = ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT);
  // At 60 across, the point is past the end of the text, so it shows the row's background; 3
  // across, as below, falls on the first letter.
  EXPECT_EQ(pixel(w, 60, row_y(2)), highlight) << "the selected row";
  EXPECT_EQ(pixel(w, 3, 2 * kPlistboxCell + 2), ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT_TEXT)) << "its text";
  EXPECT_EQ(pixel(w, 60, row_y(1)), ppal_get_sys_color(PCTL_COLOR_WINDOW));
  EXPECT_EQ(pixel(w, 3, kPlistboxCell + 2), ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT));
  EXPECT_NE(pixel(w, 0, 2 * kPlistboxCell), highlight) << "the focus rectangle's dot at its corner";
  // Client points start inside the frame, so -1, -1 is the frame's own corner.
  EXPECT_EQ(pixel(w, -1, -1), ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME)) << "the one-pixel frame";
  EXPECT_TRUE(pwin_is_visible(pwin_children(w)[0]));

  // Beside it, an open combo box: a person looks at both once.
  WindowId combo = control("combobox", PCTL_CBS_DROPDOWNLIST | PCTL_CBS_SORT, {140, 20, 260, 120}, 8);
  for (const char* n : names) send_text(combo, PCTL_CB_ADDSTRING, 0, n);
  // The names are already in alphabetical order, so sorting leaves Dill at 3. Nothing is expected
  // of the combo box here; these steps only set up the picture.
  pwin_send(combo, PCTL_CB_SETCURSEL, 3, 0);
  pwin_send(combo, PCTL_CB_SHOWDROPDOWN, 1, 0);
  move(combo, 30, 40);
  shellwin::save_png(parent_, "listbox_and_combo.png");
}

}  // namespace
