// Menus of the window system: items changed and read by position and by
// command, states and check bitmaps, freeing, menu 1 of the resources, the
// recording hook, and a window's menu bar (its frame, its items' places, its
// hit test and its look).
#include "platform/pmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

// The hook is a plain function with no state of its own, so its lines collect in this global. Both
// tests that install it compare the whole vector, so each clears it first; a line left from an
// earlier test would fail the comparison.
std::vector<std::string> g_pmenu_heard;
void pmenu_test_hear(const std::string& call) { g_pmenu_heard.push_back(call); }

// A pop-up with commands 11, 12 and 13 ("one", "two", "three"), and a bar
// with the commands 1 and 2 around it and the pop-up at position 1.
struct PmenuSample {
  // After pmenu_make_sample the bar's item 1 holds the pop-up, so destroying the bar destroys both
  // menus. A test needs to destroy the pop-up itself only when it has taken it out of the bar
  // without deleting it.
  MenuId bar = 0;
  MenuId popup = 0;
};

// For an entry with PMENU_POPUP the id argument carries the id of the menu to attach, which must
// already exist, so the pop-up is created before the bar. Each call makes two new menus, and the
// caller frees them.
PmenuSample pmenu_make_sample() {
  PmenuSample s;
  s.popup = pmenu_create_popup();
  pmenu_append(s.popup, 0, 11, "one");
  pmenu_append(s.popup, 0, 12, "two");
  pmenu_append(s.popup, 0, 13, "three");
  s.bar = pmenu_create();
  pmenu_append(s.bar, 0, 1, "first");
  pmenu_append(s.bar, PMENU_POPUP, s.popup, "&Pop");
  pmenu_append(s.bar, 0, 2, "last");
  return s;
}

// The texts of a menu's items, in order.
std::string pmenu_texts(MenuId menu) {
  std::string out;
  // A menu that does not exist has a count of -1, so the loop does not run and the result is the
  // same empty string an empty menu gives. The commas are not escaped, so the texts compared this
  // way must hold none.
  for (int32_t i = 0; i < pmenu_count(menu); ++i) {
    if (i) out += ",";
    out += pmenu_text(menu, static_cast<uint32_t>(i), PMENU_BYPOSITION);
  }
  return out;
}

// Each row runs on its own sample and is checked three ways: the call's answer, the bar's texts
// and the pop-up's texts. Comparing both menus shows that a by-command change landed in the right
// one, and that a refused call changed neither.
TEST(PmenuTest, ItemsChangeByPositionAndByCommand) {
  // Each case changes the sample once; by-command calls reach the pop-up's
  // items through the bar.
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which keeps the table constant.
    // The sample therefore has to come in as an argument, since it does not exist yet when the
    // table is built.
    bool (*change)(const PmenuSample&);
    bool answer;
    const char* bar;
    const char* popup;
  };
  // Flags of 0 look the item up by command. Inserting treats its two kinds of place differently:
  // position 9 in a bar of three items appends, while the missing command 99 is refused. Modifying
  // at position 3, one past the last item, is refused too, so only an insert accepts a position
  // beyond the end.
  const Case cases[] = {
      {"append", [](const PmenuSample& s) { return pmenu_append(s.bar, 0, 3, "new"); }, true, "first,&Pop,last,new",
       "one,two,three"},
      {"insert by position", [](const PmenuSample& s) { return pmenu_insert(s.bar, 1, PMENU_BYPOSITION, 3, "new"); },
       true, "first,new,&Pop,last", "one,two,three"},
      {"insert past the end appends",
       [](const PmenuSample& s) { return pmenu_insert(s.bar, 9, PMENU_BYPOSITION, 3, "new"); }, true,
       "first,&Pop,last,new", "one,two,three"},
      {"insert before a command in the pop-up",
       [](const PmenuSample& s) { return pmenu_insert(s.bar, 13, PMENU_BYCOMMAND, 3, "new"); }, true, "first,&Pop,last",
       "one,two,new,three"},
      {"insert before a missing command", [](const PmenuSample& s) { return pmenu_insert(s.bar, 99, 0, 3, "new"); },
       false, "first,&Pop,last", "one,two,three"},
      {"modify by position", [](const PmenuSample& s) { return pmenu_modify(s.bar, 2, PMENU_BYPOSITION, 2, "end"); },
       true, "first,&Pop,end", "one,two,three"},
      {"modify by command in the pop-up", [](const PmenuSample& s) { return pmenu_modify(s.bar, 12, 0, 12, "deux"); },
       true, "first,&Pop,last", "one,deux,three"},
      {"modify past the end", [](const PmenuSample& s) { return pmenu_modify(s.bar, 3, PMENU_BYPOSITION, 2, "x"); },
       false, "first,&Pop,last", "one,two,three"},
      {"remove by position", [](const PmenuSample& s) { return pmenu_remove(s.bar, 0, PMENU_BYPOSITION); }, true,
       "&Pop,last", "one,two,three"},
      {"remove by command in the pop-up", [](const PmenuSample& s) { return pmenu_remove(s.bar, 11, 0); }, true,
       "first,&Pop,last", "two,three"},
      {"remove the pop-up keeps its menu",
       [](const PmenuSample& s) { return pmenu_remove(s.bar, 1, PMENU_BYPOSITION) && pmenu_is_menu(s.popup); }, true,
       "first,last", "one,two,three"},
      {"delete by command", [](const PmenuSample& s) { return pmenu_delete(s.bar, 2, 0); }, true, "first,&Pop",
       "one,two,three"},
      {"delete a missing command", [](const PmenuSample& s) { return pmenu_delete(s.bar, 99, 0); }, false,
       "first,&Pop,last", "one,two,three"},
  };
  for (const Case& c : cases) {
    PmenuSample s = pmenu_make_sample();
    EXPECT_EQ(c.change(s), c.answer) << c.name;
    EXPECT_EQ(pmenu_texts(s.bar), c.bar) << c.name;
    EXPECT_EQ(pmenu_texts(s.popup), c.popup) << c.name;
    pmenu_destroy(s.bar);
    // In most rows the pop-up has already gone with the bar, and this second call just answers
    // false. It is needed for the row that removes the pop-up from the bar, because the menu then
    // lives on by itself and would stay behind as a leak.
    pmenu_destroy(s.popup);
  }
  PmenuSample s = pmenu_make_sample();
  // The same position was used with pmenu_remove in the table, where the pop-up survived. The two
  // calls differ in who owns the menu afterwards: after a remove the caller must still destroy it,
  // after a delete there is nothing left to free.
  EXPECT_TRUE(pmenu_delete(s.bar, 1, PMENU_BYPOSITION));
  EXPECT_FALSE(pmenu_is_menu(s.popup)) << "delete destroys the pop-up's menu";
  pmenu_destroy(s.bar);
}

TEST(PmenuTest, ReadingItems) {
  PmenuSample s = pmenu_make_sample();
  EXPECT_EQ(pmenu_count(s.bar), 3);
  EXPECT_EQ(pmenu_count(9999), -1);
  EXPECT_EQ(pmenu_get_item_id(s.bar, 0), 1u);
  EXPECT_EQ(pmenu_get_item_id(s.bar, 1), 0xFFFFFFFFu) << "a pop-up";
  EXPECT_EQ(pmenu_get_item_id(s.bar, 3), 0xFFFFFFFFu) << "no item";
  EXPECT_EQ(pmenu_get_submenu(s.bar, 1), s.popup);
  EXPECT_EQ(pmenu_get_submenu(s.bar, 0), 0u);
  EXPECT_EQ(pmenu_text(s.bar, 12, 0), "two");
  EXPECT_EQ(pmenu_text(s.bar, 5, PMENU_BYPOSITION), "");
  // The buffer is filled with x so that a missing terminator would show. With four bytes, "three"
  // is cut to "thr" plus the terminating zero, and the answer 3 counts only the characters
  // written.
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(pmenu_get_text(s.bar, 13, out, 4, 0), 3);
  EXPECT_STREQ(out, "thr");
  // Without a buffer the answer is the full length, 5 for "three", so a caller can ask for the
  // size first and then add one for the terminator.
  EXPECT_EQ(pmenu_get_text(s.bar, 13, nullptr, 0, 0), 5);
  // A missing item still writes to the buffer: it becomes an empty string, so the "thr" of the
  // earlier call cannot be mistaken for this item's text.
  EXPECT_EQ(pmenu_get_text(s.bar, 99, out, 4, 0), 0);
  EXPECT_STREQ(out, "");
  pmenu_destroy(s.bar);
}

// The limits of what a caller can give: positions at both ends of their
// range name no item, and a pop-up's count saturates in its eight bits.
TEST(PmenuTest, PositionsAndCountsAtTheirLimits) {
  PmenuSample s = pmenu_make_sample();
  // 3 is the first position past the bar's three items and 0x7FFFFFFF the largest positive 32-bit
  // signed value. The last two turn negative when converted to a signed index, so a check against
  // the count alone, made after such a conversion, would let them through.
  for (const uint32_t where : {3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(pmenu_get_state(s.bar, where, PMENU_BYPOSITION), PMENU_NO_ITEM) << where;
    EXPECT_EQ(pmenu_enable(s.bar, where, PMENU_BYPOSITION | PMENU_GRAYED), PMENU_NO_ITEM) << where;
    EXPECT_FALSE(pmenu_remove(s.bar, where, PMENU_BYPOSITION)) << where;
    EXPECT_FALSE(pmenu_modify(s.bar, where, PMENU_BYPOSITION, 7, "x")) << where;
    EXPECT_EQ(pmenu_text(s.bar, where, PMENU_BYPOSITION), "") << where;
  }
  for (const int32_t position : {INT32_MIN, -1, INT32_MAX}) {
    EXPECT_EQ(pmenu_get_submenu(s.bar, position), 0u) << position;
    EXPECT_EQ(pmenu_get_item_id(s.bar, position), 0xFFFFFFFFu) << position;
  }
  EXPECT_EQ(pmenu_count(s.bar), 3) << "nothing changed";
  const MenuId big = pmenu_create_popup();
  // 300 is 0x12C and does not fit in eight bits. Plain truncation would report 0x2C, which is 44
  // items; the state has to stop at 0xFF instead. Only the reported count is limited: the item at
  // position 299 is still there with id 1000 + 299 = 1299.
  for (uint32_t i = 0; i < 300; ++i) pmenu_append(big, 0, 1000 + i, "item");
  ASSERT_TRUE(pmenu_append(s.bar, PMENU_POPUP, big, "Big"));
  EXPECT_EQ(pmenu_get_state(s.bar, 3, PMENU_BYPOSITION) >> 8, 0xFFu) << "at most 255 in bits 8-15";
  EXPECT_EQ(pmenu_get_item_id(big, 299), 1299u);
  pmenu_destroy(s.bar);
  EXPECT_FALSE(pmenu_is_menu(big));
}

TEST(PmenuTest, LongTextsAreCut) {
  // The three ways of giving a text are each checked against the limit of 255 characters: append
  // with 300, modify with 301, and insert with 256, the shortest length that must be cut.
  const std::string long_text(300, 'a');
  const MenuId menu = pmenu_create_popup();
  pmenu_append(menu, 0, 1, long_text.c_str());
  EXPECT_EQ(pmenu_text(menu, 1, 0), std::string(255, 'a'));
  pmenu_modify(menu, 1, 0, 1, (long_text + "b").c_str());
  EXPECT_EQ(pmenu_text(menu, 1, 0).size(), 255u);
  pmenu_insert(menu, 0, PMENU_BYPOSITION, 2, std::string(256, 'c').c_str());
  EXPECT_EQ(pmenu_text(menu, 2, 0), std::string(255, 'c'));
  pmenu_destroy(menu);
}

// Enabling and checking are separate parts of one state: each call answers only the old value of
// its own part and leaves the other as it was. The calls reach command 12 through the bar although
// the item is in the pop-up.
TEST(PmenuTest, EnableAndCheckAnswerThePreviousState) {
  PmenuSample s = pmenu_make_sample();
  struct Step {
    uint32_t (*call)(MenuId, uint32_t, uint32_t);
    uint32_t where;
    uint32_t flags;
    uint32_t answer;
    uint32_t state;  // of command 12 afterwards
  };
  // The steps build on each other, so their order matters. Disabling in the second step leaves
  // PMENU_DISABLED, which the two checks must keep beside PMENU_CHECKED; enabling then answers
  // PMENU_DISABLED and leaves only the check, and the uncheck brings the state to 0. The last
  // three steps name no item, and the 0 expected after them shows that command 12 was not touched.
  const Step steps[] = {
      {pmenu_enable, 12, PMENU_GRAYED, PMENU_ENABLED, PMENU_GRAYED},
      {pmenu_enable, 12, PMENU_DISABLED, PMENU_GRAYED, PMENU_DISABLED},
      {pmenu_check, 12, PMENU_CHECKED, PMENU_UNCHECKED, PMENU_DISABLED | PMENU_CHECKED},
      {pmenu_check, 12, PMENU_CHECKED, PMENU_CHECKED, PMENU_DISABLED | PMENU_CHECKED},
      {pmenu_enable, 12, PMENU_ENABLED, PMENU_DISABLED, PMENU_CHECKED},
      {pmenu_check, 12, PMENU_UNCHECKED, PMENU_CHECKED, 0},
      {pmenu_enable, 99, PMENU_GRAYED, PMENU_NO_ITEM, 0},
      {pmenu_check, 99, PMENU_CHECKED, PMENU_NO_ITEM, 0},
      {pmenu_enable, 5, PMENU_BYPOSITION | PMENU_GRAYED, PMENU_NO_ITEM, 0},
  };
  int step = 0;
  for (const Step& st : steps) {
    EXPECT_EQ(st.call(s.bar, st.where, st.flags), st.answer) << "step " << step;
    EXPECT_EQ(pmenu_get_state(s.bar, 12, 0), st.state) << "step " << step;
    ++step;
  }
  // By position, on the pop-up's entry in the bar.
  EXPECT_EQ(pmenu_enable(s.bar, 1, PMENU_BYPOSITION | PMENU_GRAYED), PMENU_ENABLED);
  // The shift binds tighter than the or, so only the item count 3 moves to bits 8-15. With
  // PMENU_POPUP as 0x10 and PMENU_GRAYED as 0x1 the whole state is 0x311.
  EXPECT_EQ(pmenu_get_state(s.bar, 1, PMENU_BYPOSITION), PMENU_POPUP | PMENU_GRAYED | 3u << 8);
  pmenu_destroy(s.bar);
}

TEST(PmenuTest, StatesBitmapsAndSeparators) {
  PmenuSample s = pmenu_make_sample();
  // The id 77 and the text are given on purpose: a separator must drop both. It still takes a
  // position and is counted, so the pop-up reaches five items with the one appended next, and the
  // bar reports 5 in the count bits.
  pmenu_append(s.popup, PMENU_SEPARATOR, 77, "ignored");
  pmenu_append(s.popup, PMENU_CHECKED | PMENU_MENUBARBREAK | PMENU_GRAYED, 14, "four");
  EXPECT_EQ(pmenu_get_state(s.popup, 3, PMENU_BYPOSITION), PMENU_SEPARATOR);
  EXPECT_EQ(pmenu_get_item_id(s.popup, 3), 0u) << "a separator has no id";
  EXPECT_EQ(pmenu_text(s.popup, 3, PMENU_BYPOSITION), "");
  EXPECT_EQ(pmenu_get_state(s.bar, 14, 0), PMENU_CHECKED | PMENU_MENUBARBREAK | PMENU_GRAYED);
  EXPECT_EQ(pmenu_get_state(s.bar, 1, PMENU_BYPOSITION), PMENU_POPUP | 5u << 8) << "a pop-up's count";
  EXPECT_EQ(pmenu_get_state(s.bar, 99, 0), PMENU_NO_ITEM);

  EXPECT_EQ(pmenu_get_checked_bitmap(s.bar, 11, 0), 0u);
  // The last argument is the bitmap that pmenu_get_checked_bitmap answers. It is stored apart from
  // the checked state and the text, so setting it does not check the item and a later modify does
  // not lose it.
  EXPECT_TRUE(pmenu_set_item_bitmaps(s.bar, 11, 0, 0, 42));
  EXPECT_EQ(pmenu_get_checked_bitmap(s.bar, 11, 0), 42u);
  EXPECT_EQ(pmenu_get_state(s.bar, 11, 0), 0u) << "a bitmap does not check the item";
  pmenu_modify(s.bar, 11, 0, 11, "uno");
  EXPECT_EQ(pmenu_get_checked_bitmap(s.bar, 11, 0), 42u) << "a new text keeps the bitmaps";
  EXPECT_FALSE(pmenu_set_item_bitmaps(s.bar, 99, 0, 0, 42));
  pmenu_destroy(s.bar);
}

// Looking up a command and destroying a menu both go down into pop-ups, so a menu that contained
// itself, directly or through another, would give them no end. Append and modify must both refuse
// such a link, and a refused modify must leave the old item whole.
TEST(PmenuTest, PopupsCannotHoldTheirOwnMenu) {
  PmenuSample s = pmenu_make_sample();
  EXPECT_FALSE(pmenu_append(s.popup, PMENU_POPUP, s.bar, "loop"));
  EXPECT_FALSE(pmenu_append(s.popup, PMENU_POPUP, s.popup, "self"));
  EXPECT_FALSE(pmenu_append(s.bar, PMENU_POPUP, 9999, "missing"));
  EXPECT_FALSE(pmenu_modify(s.popup, 11, PMENU_POPUP, s.bar, "loop"));
  EXPECT_EQ(pmenu_text(s.popup, 11, 0), "one");
  EXPECT_EQ(pmenu_count(s.popup), 3);
  pmenu_destroy(s.bar);
}

TEST(PmenuTest, DestroyFreesSubMenus) {
  PmenuSample s = pmenu_make_sample();
  const MenuId inner = pmenu_create_popup();
  pmenu_append(s.popup, PMENU_POPUP, inner, "inner");
  EXPECT_TRUE(pmenu_destroy(s.bar));
  EXPECT_FALSE(pmenu_is_menu(s.bar));
  EXPECT_FALSE(pmenu_is_menu(s.popup));
  EXPECT_FALSE(pmenu_is_menu(inner));
  EXPECT_FALSE(pmenu_destroy(s.bar));
  // The inner pop-up was the last menu created, so a larger id proves that none of the freed ones
  // came back. That keeps an old id invalid for good: destroying it twice answers false instead of
  // hitting a newer menu.
  const MenuId next = pmenu_create();
  EXPECT_GT(next, inner) << "ids are not reused";
  pmenu_destroy(next);
}

TEST(PmenuTest, ModifyingAPopupIntoACommandFreesItsMenu) {
  PmenuSample s = pmenu_make_sample();
  // The entry is given the same pop-up it already holds. Freeing the old menu without comparing
  // the two ids would destroy the one being attached, so a rename has to keep it alive. Only the
  // next modify, which turns the entry into command 7, frees the menu.
  EXPECT_TRUE(pmenu_modify(s.bar, 1, PMENU_BYPOSITION | PMENU_POPUP, s.popup, "&Renamed"));
  EXPECT_TRUE(pmenu_is_menu(s.popup));
  EXPECT_EQ(pmenu_text(s.bar, 1, PMENU_BYPOSITION), "&Renamed");
  EXPECT_TRUE(pmenu_modify(s.bar, 1, PMENU_BYPOSITION, 7, "plain"));
  EXPECT_FALSE(pmenu_is_menu(s.popup));
  EXPECT_EQ(pmenu_get_item_id(s.bar, 1), 7u);
  pmenu_destroy(s.bar);
}

TEST(PmenuTest, MenuOneLoadsAsTheResourceGivesIt) {
  const MenuId bar = pmenu_load(1);
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(pmenu_load(9999), 0u);
  struct Popup {
    const char* text;
    int32_t count;
    uint32_t first_id;
  };
  // The first item of "&Text" is itself a pop-up, so it answers 0xFFFFFFFF where the other rows
  // have a command id. The counts are also used for the bar's exact state: "&File" with 20 items
  // must give 0x1410, which at the same time shows that the entry is neither grey nor checked.
  const Popup popups[] = {{"&File", 20, 101},     {"&Edit", 21, 201},       {"&Data", 9, 301},
                          {"&Libraries", 12, 401}, {"&Attributes", 18, 601}, {"&Text", 9, 0xFFFFFFFF},
                          {"T&ry It", 10, 1001},   {"&Help", 4, 1101}};
  ASSERT_EQ(pmenu_count(bar), 8);
  for (int32_t i = 0; i < 8; ++i) {
    const MenuId popup = pmenu_get_submenu(bar, i);
    EXPECT_EQ(pmenu_text(bar, static_cast<uint32_t>(i), PMENU_BYPOSITION), popups[i].text);
    EXPECT_EQ(pmenu_count(popup), popups[i].count) << popups[i].text;
    EXPECT_EQ(pmenu_get_item_id(popup, 0), popups[i].first_id) << popups[i].text;
    EXPECT_EQ(pmenu_get_state(bar, static_cast<uint32_t>(i), PMENU_BYPOSITION),
              PMENU_POPUP | static_cast<uint32_t>(popups[i].count) << 8)
        << popups[i].text;
  }
  // Commands are asked for through the bar and found in whichever pop-up holds them. The shortcut
  // is part of the item's text, set off by a tab.
  EXPECT_EQ(pmenu_text(bar, 106, 0), "&Save\tCtrl+S");
  EXPECT_EQ(pmenu_get_state(bar, 106, 0), 0u);
  EXPECT_EQ(pmenu_get_state(bar, 107, 0), PMENU_GRAYED) << "Save As";
  EXPECT_EQ(pmenu_get_state(bar, 115, 0), PMENU_GRAYED);
  const MenuId file = pmenu_get_submenu(bar, 0);
  EXPECT_EQ(pmenu_get_state(file, 7, PMENU_BYPOSITION), PMENU_SEPARATOR);
  EXPECT_EQ(pmenu_get_item_id(file, 19), 116u);

  const MenuId edit = pmenu_get_submenu(bar, 1);
  EXPECT_EQ(pmenu_text(edit, 14, PMENU_BYPOSITION), "&Object");
  EXPECT_EQ(pmenu_get_state(edit, 14, PMENU_BYPOSITION), PMENU_POPUP | PMENU_GRAYED | 5u << 8);
  EXPECT_EQ(pmenu_get_state(bar, 225, 0), PMENU_GRAYED);
  EXPECT_EQ(pmenu_get_state(bar, 218, 0), PMENU_GRAYED);

  const MenuId libraries = pmenu_get_submenu(bar, 3);
  EXPECT_EQ(pmenu_text(libraries, 3, PMENU_BYPOSITION), "&Paste Model");
  EXPECT_EQ(pmenu_get_item_id(pmenu_get_submenu(libraries, 3), 0), 501u);
  EXPECT_EQ(pmenu_get_item_id(pmenu_get_submenu(libraries, 7), 0), 407u);

  const MenuId text = pmenu_get_submenu(bar, 5);
  // The first four items of this menu are pop-ups, and these are their item counts. As the whole
  // state is compared, none of them may be grey.
  const uint32_t sub_counts[] = {1, 1, 6, 4};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pmenu_get_state(text, static_cast<uint32_t>(i), PMENU_BYPOSITION), PMENU_POPUP | sub_counts[i] << 8);
  }
  EXPECT_EQ(pmenu_text(bar, 1003, 0), "dummy");
  EXPECT_EQ(pmenu_text(bar, 1007, 0), "Step &Into\tCtrl+'");
  pmenu_destroy(bar);
}

TEST(PmenuTest, TheRecorderHearsEachChangeOnce) {
  g_pmenu_heard.clear();
  const PMenuRecorder previous = pmenu_set_recorder(pmenu_test_hear);
  const MenuId bar = pmenu_create();
  const MenuId popup = pmenu_create_popup();
  pmenu_append(popup, 0, 11, "one");
  pmenu_append(bar, PMENU_POPUP, popup, "&Pop");
  pmenu_insert(popup, 0, PMENU_BYPOSITION, 10, "zero");
  pmenu_modify(popup, 11, 0, 11, "uno");
  pmenu_enable(popup, 11, PMENU_GRAYED);
  pmenu_check(popup, 1, PMENU_BYPOSITION | PMENU_CHECKED);
  pmenu_set_item_bitmaps(popup, 11, 0, 0, 7);
  pmenu_remove(popup, 0, PMENU_BYPOSITION);
  // The recorder hears the call and not its result, so a line in the log does not prove that a
  // menu changed.
  pmenu_delete(popup, 99, 0);  // fails, and is heard
  // Reads are not heard.
  pmenu_count(popup);
  pmenu_text(popup, 0, PMENU_BYPOSITION);
  pmenu_get_state(popup, 0, PMENU_BYPOSITION);
  pmenu_get_submenu(bar, 0);
  pmenu_get_item_id(popup, 0);
  pmenu_get_checked_bitmap(popup, 11, 0);
  pmenu_is_menu(bar);
  // Loading creates a bar and its pop-ups but is heard as one line with the new bar's id, without
  // the creates and appends inside it. Destroying is heard the same way: one line for the bar and
  // none for the pop-ups that go with it.
  const MenuId loaded = pmenu_load(1);
  pmenu_destroy(loaded);
  pmenu_destroy(bar);
  const auto n = [](MenuId id) { return std::to_string(id); };
  // The ids are known only at run time, so they are filled in here. Flags are written in
  // hexadecimal as the caller gave them: the check by position shows 0x408, which is 0x400 for
  // PMENU_BYPOSITION and 0x8 for PMENU_CHECKED.
  const std::vector<std::string> expected = {
      "create " + n(bar),
      "create_popup " + n(popup),
      "append " + n(popup) + " 0x0 11 one",
      "append " + n(bar) + " 0x10 " + n(popup) + " &Pop",
      "insert " + n(popup) + " 0 0x400 10 zero",
      "modify " + n(popup) + " 11 0x0 11 uno",
      "enable " + n(popup) + " 11 0x1",
      "check " + n(popup) + " 1 0x408",
      "bitmaps " + n(popup) + " 11 0x0 0 7",
      "remove " + n(popup) + " 0 0x400",
      "delete " + n(popup) + " 99 0x0",
      "load 1 " + n(loaded),
      "destroy " + n(loaded),
      "destroy " + n(bar),
  };
  EXPECT_EQ(g_pmenu_heard, expected);
  // Setting a recorder answers the one it replaces, so this line both puts the earlier hook back
  // and checks that the test's own was still in place. No assertion above it ends the test early,
  // so it is reached even after a failure.
  EXPECT_EQ(pmenu_set_recorder(previous), pmenu_test_hear);
}

class PmenuBarTest : public pwintest::WindowTest {
 protected:
  // A window at the rectangle showing menu 1's bar.
  WindowId make_with_bar(const char* class_name, PRect rect) {
    const WindowId window = make(class_name, rect);
    // Giving a bar to a window does not hand over its ownership, so the fixture keeps the id and
    // destroys the bar in TearDown. Tests that make their own bar leave bar_ at 0 and must free
    // theirs themselves.
    bar_ = pmenu_load(1);
    pwin_set_menu(window, bar_);
    return window;
  }
  MenuId bar_ = 0;
  // This is read when the fixture is built, before the test body can set other metrics. It is the
  // height of one row of items; the bar as a whole is one pixel higher.
  const int32_t row_ = pwin_get_nc_metrics().menu_height;
  void TearDown() override {
    // A test may leave larger metrics or its recorder set, and both are shared by the tests that
    // follow. The recorder goes before the bar is destroyed, so that this clean-up is not written
    // to a test's log.
    pwin_set_nc_metrics(nullptr);
    pmenu_set_recorder(nullptr);
    pmenu_destroy(bar_);
    pwintest::WindowTest::TearDown();
  }
};

TEST_F(PmenuBarTest, ABarTakesItsHeightFromTheClientArea) {
  const WindowId window = make(pwintest::kClass, {50, 40, 650, 440});
  PRect plain{};
  pwin_get_client_rect(window, &plain);
  const PRect frame = pwin_window_insets(window);
  EXPECT_EQ(frame.top, PWIN_FRAME_CAPTION);

  // Watching starts after the window is made, so only the size change caused by the bar is
  // counted. Exactly one MSG_SIZE must come, already carrying the height without the bar.
  pwintest::watched() = {MSG_SIZE};
  const MenuId bar = pmenu_load(1);
  ASSERT_TRUE(pwin_set_menu(window, bar));
  EXPECT_EQ(pwin_get_menu(window), bar);
  const int32_t bar_height = pwin_get_nc_metrics().menu_height + 1;
  EXPECT_EQ(pmenu_bar_height(bar, 594), bar_height);
  EXPECT_EQ(pwin_window_insets(window).top, PWIN_FRAME_CAPTION + bar_height);
  PRect client{};
  pwin_get_client_rect(window, &client);
  EXPECT_EQ(client.right, plain.right);
  EXPECT_EQ(client.bottom, plain.bottom - bar_height);
  ASSERT_EQ(pwintest::seen().size(), 1u) << "MSG_SIZE tells the new client size";
  EXPECT_EQ(pwintest::seen()[0].lparam, pmsg_pack_point(client.right, client.bottom));
  const PPoint origin = pwin_client_to_screen(window, {0, 0});
  EXPECT_EQ(origin.x, 50 + PWIN_FRAME_SIDE);
  EXPECT_EQ(origin.y, 40 + PWIN_FRAME_CAPTION + bar_height);

  // MSG_NCCALCSIZE answers the same client rectangle, in the parent's
  // coordinates.
  PRect rect = {50, 40, 650, 440};
  // The rectangle goes in as the window's outer one and comes back as the client area, so it must
  // agree with the origin and size read above.
  pwin_send_calc_size(window, &rect);
  EXPECT_EQ(rect.left, origin.x);
  EXPECT_EQ(rect.top, origin.y);
  EXPECT_EQ(rect.right - rect.left, client.right);
  EXPECT_EQ(rect.bottom - rect.top, client.bottom);

  // Larger metrics make a larger bar.
  PWinNcMetrics metrics = pwin_get_nc_metrics();
  metrics.menu_height = 30;
  pwin_set_nc_metrics(&metrics);
  EXPECT_EQ(pwin_window_insets(window).top, PWIN_FRAME_CAPTION + 31);

  // No bar: the frame is as before.
  EXPECT_TRUE(pwin_set_menu(window, 0));
  // The metrics still say 30 here, yet the client area is back to its first height: without a bar
  // the menu height adds nothing to the frame.
  pwin_get_client_rect(window, &client);
  EXPECT_EQ(client.bottom, plain.bottom);
  EXPECT_TRUE(pmenu_is_menu(bar)) << "taking the bar away does not destroy it";
  pmenu_destroy(bar);
}

TEST_F(PmenuBarTest, OnlyTopLevelWindowsTakeLiveMenus) {
  const WindowId window = make(pwintest::kClass, {0, 0, 300, 200});
  const WindowId child = pwin_create({pwintest::kClass, "", {0, 0, 50, 50}, window, 1, PWIN_STYLE_CHILD, true, 0});
  const MenuId bar = pmenu_create();
  EXPECT_FALSE(pwin_set_menu(child, bar));
  EXPECT_FALSE(pwin_set_menu(window, 9999));
  EXPECT_FALSE(pwin_set_menu(0, bar));
  EXPECT_EQ(pwin_get_menu(window), 0u);
  EXPECT_FALSE(pwin_draw_menu_bar(window));
  EXPECT_TRUE(pwin_set_menu(window, bar));
  EXPECT_TRUE(pwin_draw_menu_bar(window));
  // An empty bar still takes one row.
  EXPECT_EQ(pwin_window_insets(window).top, PWIN_FRAME_CAPTION + pwin_get_nc_metrics().menu_height + 1);
  // The bar is destroyed while the window still has it. The window must then act as if it had
  // none, with no call to pwin_set_menu, and its frame shrinks back to the caption alone.
  pmenu_destroy(bar);
  EXPECT_EQ(pwin_get_menu(window), 0u) << "a destroyed bar is none";
  EXPECT_EQ(pwin_window_insets(window).top, PWIN_FRAME_CAPTION);
}

TEST_F(PmenuBarTest, ItemRectanglesAndTheHitTest) {
  const WindowId window = make_with_bar(pwintest::kClass, {100, 50, 700, 450});
  const int32_t row = row_;
  PRect previous{};
  for (int32_t i = 0; i < 8; ++i) {
    PRect r{};
    ASSERT_TRUE(pmenu_bar_item_rect(window, i, &r)) << i;
    EXPECT_EQ(r.top, 50 + PWIN_FRAME_CAPTION) << i;
    EXPECT_EQ(r.bottom, r.top + row) << i;
    EXPECT_EQ(r.left, i == 0 ? 100 + PWIN_FRAME_SIDE : previous.right) << "items follow each other " << i;
    EXPECT_GT(r.right - r.left, 12) << i;
    const PPoint middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    EXPECT_EQ(pwin_send(window, MSG_NCHITTEST, 0, pmsg_pack_point(middle.x, middle.y)), PWIN_HIT_MENU) << i;
    // The previous rectangle is what the next item's left edge is compared with. After the loop it
    // holds the last item, which the press further down aims at.
    previous = r;
  }
  PRect r{};
  EXPECT_FALSE(pmenu_bar_item_rect(window, 8, &r));
  EXPECT_FALSE(pmenu_bar_item_rect(window, -1, &r));
  // Right of the last item the bar still answers; the caption and the
  // client area answer as before.
  const int32_t bar_y = 50 + PWIN_FRAME_CAPTION + 2;
  EXPECT_EQ(pwin_frame_hit_test(window, {690, bar_y}), PWIN_HIT_MENU);
  EXPECT_EQ(pwin_frame_hit_test(window, {400, 60}), PWIN_HIT_CAPTION);
  // The items take the rows from the caption down to row, and the bar has one more line below
  // them, so row + 1 is the first line of the client area. One less would still be on the bar.
  EXPECT_EQ(pwin_frame_hit_test(window, {400, 50 + PWIN_FRAME_CAPTION + row + 1}), PWIN_HIT_CLIENT);
  EXPECT_EQ(pwin_frame_hit_test(window, {101, bar_y}), PWIN_HIT_BORDER);

  // A press on the bar reaches the window as a non-client press.
  pwintest::watched() = {MSG_NCLBUTTONDOWN};
  pinput_mouse_button(VK_LBUTTON, true, {previous.left + 3, previous.top + 3});
  pwin_pump();
  ASSERT_EQ(pwintest::seen().size(), 1u);
  EXPECT_EQ(pwintest::seen()[0].wparam, static_cast<uint32_t>(PWIN_HIT_MENU));
  pinput_mouse_button(VK_LBUTTON, false, {previous.left + 3, previous.top + 3});
}

TEST_F(PmenuBarTest, ANarrowWindowWrapsItsBar) {
  const WindowId window = make_with_bar(pwintest::kClass, {0, 0, 600, 300});
  const MenuId bar = bar_;
  const int32_t row = row_;
  PRect last{};
  pmenu_bar_item_rect(window, 7, &last);
  const int32_t one_row_width = last.right;
  pwintest::watched() = {MSG_SIZE};
  // The window stands at x = 0, so one_row_width runs from its left edge to the end of the last
  // item. Half of that is left as the client width once both sides of the frame are taken off,
  // which cannot hold all the items in one row.
  pwin_set_pos(window, 0, 0, one_row_width / 2 + 2 * PWIN_FRAME_SIDE, 300);
  PRect first{};
  pmenu_bar_item_rect(window, 0, &first);
  pmenu_bar_item_rect(window, 7, &last);
  EXPECT_GT(last.top, first.top);
  // An item one row further down gives a difference of row, so 1 + 1 = 2 rows. The extra line
  // under the items is added once for the bar and not once for each row.
  const int32_t rows = (last.top - first.top) / row + 1;
  EXPECT_GE(rows, 2);
  EXPECT_EQ(pwin_window_insets(window).top, PWIN_FRAME_CAPTION + rows * row + 1);
  // A row break of the item's own.
  pwin_set_pos(window, 0, 0, 600, 300);
  // Passing the entry's present pop-up again keeps that menu alive while the flags change. The
  // window is wide enough for one row again, so only the break can move "&Data" to the left edge
  // of the second row.
  pmenu_modify(bar, 2, PMENU_BYPOSITION | PMENU_POPUP | PMENU_MENUBARBREAK, pmenu_get_submenu(bar, 2), "&Data");
  EXPECT_TRUE(pwin_draw_menu_bar(window));
  PRect data{};
  pmenu_bar_item_rect(window, 2, &data);
  EXPECT_EQ(data.left, PWIN_FRAME_SIDE);
  EXPECT_EQ(data.top, PWIN_FRAME_CAPTION + row);
  // Maximised, the caption and the bar stand at the screen's top and the
  // client area fills the rest of the screen.
  pwin_maximize(window);
  PRect client{};
  pwin_get_client_rect(window, &client);
  const PRect in = pwin_window_insets(window);
  const int32_t top = pwin_client_to_screen(window, {0, 0}).y;
  EXPECT_EQ(client.right, pwin_screen_size().x);
  // A maximised window reaches past the screen by the thickness of its frame. Its top edge lies
  // in.bottom above the screen, so the client area starts at in.top less that amount.
  EXPECT_EQ(top, in.top - in.bottom);
  EXPECT_EQ(top + client.bottom, pwin_screen_size().y);
}

TEST_F(PmenuBarTest, TheBarIsDrawnInTheFrame) {
  const WindowId window = make_with_bar(pwintest::kRedClass, {20, 20, 620, 220});
  const MenuId bar = bar_;
  pmenu_enable(bar, 6, PMENU_BYPOSITION | PMENU_GRAYED);  // "Try It" grey
  pwin_draw_menu_bar(window);
  pwin_pump();
  const ColorRef menu = ppal_get_sys_color(4);
  const ColorRef text = ppal_get_sys_color(7);
  const ColorRef grey = ppal_get_sys_color(17);
  // The colours found inside each item's rectangle.
  const auto colours_in = [](const PRect& r) {
    std::vector<ColorRef> found;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        // Item rectangles are in screen coordinates, so they can index the screen's bitmap
        // directly, without regard to where the window stands.
        const ColorRef c = pbmp_get_color(pgdi_screen_bitmap(), x, y);
        if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
      }
    }
    return found;
  };
  for (int32_t i = 0; i < 8; ++i) {
    PRect r{};
    pmenu_bar_item_rect(window, i, &r);
    const std::vector<ColorRef> found = colours_in(r);
    const ColorRef ink = i == 6 ? grey : text;
    EXPECT_NE(std::find(found.begin(), found.end(), menu), found.end()) << i;
    EXPECT_NE(std::find(found.begin(), found.end(), ink), found.end()) << i;
    // Together with the two finds above, a count of two means that each item holds its background
    // and its ink and nothing else, so a text drawn in the wrong colour or with blended edges
    // would fail.
    EXPECT_EQ(found.size(), 2u) << i;
  }
  EXPECT_EQ(shellwin::pixel(window, 5, 5), pwintest::kRed) << "the client area is the window's";
  const std::string path = shellwin::save_png(window, "korvana_pmenu_bar.png");
  EXPECT_FALSE(path.empty());
}

TEST_F(PmenuBarTest, WindowCallsAreHeard) {
  const WindowId window = make(pwintest::kClass, {0, 0, 300, 200});
  const MenuId bar = pmenu_create();
  // The log is cleared and the hook set only after the window and the bar exist, as creating the
  // bar would be heard too. The final destroy is also heard, but only after the comparison.
  g_pmenu_heard.clear();
  pmenu_set_recorder(pmenu_test_hear);
  pwin_set_menu(window, bar);
  pwin_draw_menu_bar(window);
  pwin_get_menu(window);
  PRect r{};
  pmenu_bar_item_rect(window, 0, &r);
  const std::vector<std::string> expected = {"set_menu " + std::to_string(window) + " " + std::to_string(bar),
                                             "draw_bar " + std::to_string(window)};
  EXPECT_EQ(g_pmenu_heard, expected);
  pmenu_destroy(bar);
}

}  // namespace
