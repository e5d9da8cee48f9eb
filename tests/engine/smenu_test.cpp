// Run-time menu records: items with their texts, keys and flags kept beside
// the window system's menu, pop-ups nested to any depth, and the search for
// an accelerator.
#include "engine/smenu.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/key.h"
#include "platform/pmenu.h"
#include "tests/platform/pwintest_util.h"

namespace {

// Each test starts with an empty root menu in root_, made after the base fixture's SetUp and freed
// before its TearDown, so the menu never outlives what the base sets up. Tests change root_
// through the smenu calls, then compare its records with what the pmenu calls report for the same
// handle.
class SmenuTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(smenu_new(&root_, nullptr));
  }
  void TearDown() override {
    smenu_free(&root_);
    WindowTest::TearDown();
  }
  // A pop-up holding one keyed item, and, below depth 0, a pop-up of its
  // own one level deeper.
  static RunMenu nest(uint32_t first_id, int32_t depth, uint32_t key) {
    RunMenu menu;
    EXPECT_TRUE(smenu_new(&menu, nullptr));
    EXPECT_TRUE(smenu_add_item(&menu, first_id, -1, 0, "Leaf", key, nullptr));
    if (depth > 0) {
      // Each level uses two ids and one key. nest(100, 6, Ctrl+A) has leaf 100 and pop-up item 101
      // on the outer level, leaf 102 with Ctrl+B one level in, and ends at leaf 112 with Ctrl+G.
      RunMenu inner = nest(first_id + 2, depth - 1, key + 1);
      // The item takes the pop-up over and leaves inner with handle 0, so inner is not freed here.
      EXPECT_TRUE(smenu_add_item(&menu, first_id + 1, -1, 0, "More", 0, &inner));
      EXPECT_EQ(inner.handle, 0u) << "the pop-up moved into the item";
    }
    return menu;
  }
  RunMenu root_;
};

TEST_F(SmenuTest, TextsKeysAndSeparators) {
  const std::string long_title(70, 'x');
  const std::string fits(52, 'y');  // 52 + tab + "Ctrl+S" = 59 bytes
  // 53 + tab + "Ctrl+S" = 60 bytes, one over the limit: the key's name is then left out whole and
  // the title stays uncut.
  const std::string too_long(53, 'z');
  struct Case {
    const char* what;
    std::string text;
    uint32_t key;
    std::string shown;
    bool separator;
  };
  // In the last three rows a leading hyphen, also after "(", makes a separator whatever follows
  // it, and a key given with it adds no name to the text.
  const Case cases[] = {
      {"a keyed item", "Open", static_cast<uint32_t>(KEY_CTRL | 'S'), "Open\tCtrl+S", false},
      {"no key", "Plain", 0, "Plain", false},
      {"a title cut to 59 bytes", long_title, 0, std::string(59, 'x'), false},
      {"the key's name when it fits", fits, static_cast<uint32_t>(KEY_CTRL | 'S'), fits + "\tCtrl+S", false},
      {"no room for the key's name", too_long, static_cast<uint32_t>(KEY_CTRL | 'S'), too_long, false},
      {"a hyphen", "-", 0, "-", true},
      {"a greyed hyphen", "(-", 0, "(-", true},
      {"a hyphen with a key", "-x", static_cast<uint32_t>(KEY_CTRL | 'S'), "-x", true},
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    ASSERT_TRUE(smenu_add_item(&root_, id, -1, 0, c.text.c_str(), c.key, nullptr)) << c.what;
    const RunMenuEntry* e = smenu_find_item(&root_, id);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(std::string(e->item.text), c.shown) << c.what;
    EXPECT_EQ(e->separator, c.separator) << c.what;
    // Ids count up from 1 and position -1 appends, so the item with this id sits at position id -
    // 1.
    const uint32_t state = pmenu_get_state(root_.handle, id - 1, PMENU_BYPOSITION);
    EXPECT_EQ((state & PMENU_SEPARATOR) != 0, c.separator) << c.what;
    ++id;
  }
  EXPECT_FALSE(smenu_add_item(&root_, 1, -1, 0, "Again", 0, nullptr)) << "an id once only";
  // Compares the two lists with each other, so a refused add that still reached one of them would
  // show.
  EXPECT_EQ(pmenu_count(root_.handle), static_cast<int32_t>(root_.items.size()));
}

TEST_F(SmenuTest, PositionsRenamesAndFlagsKeepTheWindowSystemsMenuInStep) {
  ASSERT_TRUE(smenu_add_item(&root_, 10, -1, 0, "A", 0, nullptr));
  ASSERT_TRUE(smenu_add_item(&root_, 30, -1, 0, "C", 0, nullptr));
  // The third argument is the place to insert at: B at 1 turns A, C into A, B, C, then Z at 0
  // moves all three down.
  ASSERT_TRUE(smenu_add_item(&root_, 20, 1, 0, "B", static_cast<uint32_t>(KEY_CTRL | 'B'), nullptr));
  ASSERT_TRUE(smenu_add_item(&root_, 5, 0, 0, "Z", 0, nullptr));
  const char* order[] = {"Z", "A", "B\tCtrl+B", "C"};
  for (int32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(pmenu_text(root_.handle, static_cast<uint32_t>(n), PMENU_BYPOSITION), order[n]);
    EXPECT_STREQ(root_.items[static_cast<size_t>(n)].item.text, order[n]);
  }
  ASSERT_TRUE(smenu_rename_item(&root_, 20, "Bee"));
  EXPECT_EQ(pmenu_text(root_.handle, 2, PMENU_BYPOSITION), "Bee\tCtrl+B") << "place and key kept";
  ASSERT_TRUE(smenu_set_flags(&root_, 20, SMENU_DISABLED | SMENU_CHECKED));
  const uint32_t state = pmenu_get_state(root_.handle, 20, PMENU_BYCOMMAND);
  EXPECT_NE(state & PMENU_GRAYED, 0u);
  EXPECT_NE(state & PMENU_CHECKED, 0u);
  EXPECT_EQ(smenu_get_flags(&root_, 20), SMENU_DISABLED | SMENU_CHECKED);
  EXPECT_EQ(smenu_get_flags(&root_, 99), -1);
  EXPECT_FALSE(smenu_rename_item(&root_, 99, "x"));
  EXPECT_TRUE(smenu_delete_item(&root_, 5));
  EXPECT_FALSE(smenu_delete_item(&root_, 5));
  // With Z gone the later items move up one place.
  EXPECT_EQ(pmenu_text(root_.handle, 0, PMENU_BYPOSITION), "A");
  smenu_clear(&root_);
  EXPECT_EQ(pmenu_count(root_.handle), 0);
  EXPECT_TRUE(root_.items.empty());
}

// Pop-ups nest: a key is found at any depth, depth first, and a greyed
// pop-up or item hides the keys under it.
TEST_F(SmenuTest, NestedPopupsAndTheirKeys) {
  constexpr int32_t kDepth = 6;
  const auto key = static_cast<uint32_t>(KEY_CTRL | 'A');
  RunMenu popup = nest(100, kDepth, key);
  ASSERT_TRUE(smenu_add_item(&root_, 1, -1, 0, "Top", 0, &popup));
  const RunMenu* level = &root_;
  for (int32_t depth = 0; depth <= kDepth; ++depth) {
    // The pop-up item is the last on its level: "Top" is alone in the root, and "More" follows
    // "Leaf" further down. The walk ends on reaching the innermost level, which has only a leaf.
    const RunMenuEntry& holder = level->items.back();
    ASSERT_TRUE(holder.popup) << depth;
    EXPECT_EQ(pmenu_get_submenu(level->handle, static_cast<int32_t>(level->items.size()) - 1), holder.popup->handle);
    level = holder.popup.get();
    // At depth 3 the key is Ctrl+D and the leaf's id is 100 + 2 * 3 = 106.
    EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | ('A' + depth)), 100u + 2 * depth) << depth;
  }
  // 0 means that no item has the key, so it cannot serve as an item's id in this search.
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'z'), 0u);
  RunMenuEntry* top = smenu_find_item(&root_, 1);
  // Item 101 holds every level from Ctrl+B down. Leaf 100 lies beside it, not under it, so Ctrl+A
  // is still found.
  ASSERT_TRUE(smenu_set_flags(top->popup.get(), 101, SMENU_DISABLED));
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'A'), 100u);
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'B'), 0u) << "under a greyed pop-up";
  ASSERT_TRUE(smenu_set_flags(top->popup.get(), 100, SMENU_DISABLED));
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'A'), 0u) << "a greyed item";

  RunMenu other = nest(200, 0, static_cast<uint32_t>(KEY_CTRL | 'Q'));
  // The item keeps its id and place while its pop-up is exchanged; as with adding, other is
  // emptied by the move.
  ASSERT_TRUE(smenu_replace_popup(&root_, 1, &other));
  EXPECT_EQ(other.handle, 0u);
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'Q'), 200u);
  EXPECT_EQ(pmenu_get_submenu(root_.handle, 0), smenu_find_item(&root_, 1)->popup->handle);
  // Deleting the item takes its pop-up's keys out of the search too.
  EXPECT_TRUE(smenu_delete_item(&root_, 1));
  EXPECT_EQ(smenu_find_key(&root_, KEY_CTRL | 'Q'), 0u);
}

}  // namespace
