// The run-time menu bar of a running piece: the default File menu, the
// menus of interactions with pull-down responses, their items, keys and
// commands, the notices that change them, saving and restoring the menus,
// and the bar window's tracking.
#include "engine/exmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/set.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exeval.h"
#include "engine/exrec.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "engine/mnsys.h"
#include "engine/smenu.h"
#include "graphics/mainwin.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pbmp.h"
#include "model/title.h"
#include "platform/pclock.h"
#include "platform/pinput.h"
#include "platform/pmenu.h"
#include "platform/pmenutrk.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "tests/engine/interaction_util.h"
#include "tests/graphics/golden_util.h"

namespace {

// The tests build a small piece, play it until an icon waits, and then act on the menu module
// through its commands, key lookups, engine messages or the bar window. The result is read from
// two sides: the run-time entries under smenu_bar(), compared in places with the platform menu,
// and the try count and last match that exbrdata keeps for the interaction. An icon's index serves
// as the id of its menu or item, so ids can be derived from the nodes built. The menus, the shell
// hooks and the running flag are shared by the whole program, and a test that changes one puts it
// back.
class ExmenuTest : public interactiontest::InteractionHarness {
 protected:
  void TearDown() override {
    // Stopping a run leaves the module's menus live and its bar marked
    // shown; discarding them as a restart does lets the next test's run
    // start from none, as in a fresh program.
    EngineMessage discard{};
    discard.type = EX_MSG_DISCARD;
    exmenu_module_proc(&discard);
    InteractionHarness::TearDown();
  }
  // An interaction "Choose" with pull-down responses, waiting.
  void build_choose(const char* title = "Choose") {
    // The four responses cover the ways a title becomes an item: "Open" gets the key text "s" and
    // so Ctrl+S, the leading parenthesis greys an item, a lone hyphen makes a separator, and the
    // push button adds nothing. The menu therefore has three items, not four.
    choose_ = ask(root_, title);
    open_ = respond(choose_, "Open", EXANSWER_MENU);
    ASSERT_TRUE(piecebld_set_text(open_, kKeyText, "s"));
    grey_ = respond(choose_, "(Greyed", EXANSWER_MENU);
    line_ = respond(choose_, "-", EXANSWER_MENU);
    keyed_ = respond(choose_, "Keyed", EXANSWER_PUSH_BUTTON);
  }
  // The pointer leads into the bar's own items, so it must be fetched again after a change to the
  // bar.
  static const RunMenuEntry* menu(uint32_t id) { return smenu_find_item(smenu_bar(), id); }
  static const RunMenuEntry* item(uint32_t menu_id, uint32_t id) {
    const RunMenuEntry* m = menu(menu_id);
    // A missing menu and a menu without a pop-up both answer nullptr, as a missing item does.
    return m && m->popup ? smenu_find_item(m->popup.get(), id) : nullptr;
  }
  static std::vector<uint32_t> bar_ids() {
    std::vector<uint32_t> ids;
    for (const RunMenuEntry& e : smenu_bar()->items) ids.push_back(e.id);
    return ids;
  }
  static uint32_t index(NodeId node) { return ndworld_node_index(node); }
  // The module's saved state now.
  static std::vector<uint8_t> saved_state() {
    std::vector<uint8_t> state(EXMENU_STATE_LENGTH);
    EngineMessage save{};
    save.type = EX_MSG_SAVE;
    save.state = state.data();
    EXPECT_EQ(exmenu_module_proc(&save), 0);
    return state;
  }
  // Restores the bar from a menus record holding the ids (count given, or
  // the true one); the restore's answer.
  static int32_t restore_bar(const std::vector<uint16_t>& ids, uint16_t count = 0) {
    std::vector<uint8_t> state = saved_state();
    // The first 16 bits of the state are the record number.
    const auto record = static_cast<int32_t>(rmfmt_get16(state.data()));
    std::vector<uint8_t> block(2 + 2 * ids.size());
    // The record is a 16-bit count followed by 16-bit ids. A count of 0 stands for the true one,
    // so {c} with count 500 gives four bytes whose first word claims 500 ids.
    rmfmt_put16(block.data(), count ? count : static_cast<uint16_t>(ids.size()));
    for (size_t n = 0; n < ids.size(); ++n) rmfmt_put16(block.data() + 2 + 2 * n, ids[n]);
    EXPECT_EQ(exrec_write(record, block.data(), static_cast<int32_t>(block.size())), ERR_NONE);
    EngineMessage restore{};
    restore.type = EX_MSG_RESTORE;
    restore.state_length = EXMENU_STATE_LENGTH;
    restore.state = state.data();
    return exmenu_module_proc(&restore);
  }

  // The property number under which a response keeps its key text.
  static constexpr uint16_t kKeyText = 10;
  NodeId choose_ = 0;
  NodeId open_ = 0;
  NodeId grey_ = 0;
  NodeId line_ = 0;
  NodeId keyed_ = 0;
};

TEST_F(ExmenuTest, ThePieceStartsWithTheDefaultFileMenuAndItsQuitItem) {
  // The Wait icon keeps the piece running without any interaction, so the File menu seen here is
  // not owed to a response.
  piecebld_add(root_, NODE_WAIT, "Hold");
  play();
  start();
  run_until_idle();
  ASSERT_EQ(bar_ids(), std::vector<uint32_t>{SMENU_FILE_MENU});
  EXPECT_STREQ(menu(SMENU_FILE_MENU)->item.text, "File");
  const RunMenuEntry* quit = item(SMENU_FILE_MENU, SMENU_QUIT_ITEM);
  ASSERT_NE(quit, nullptr);
  EXPECT_STREQ(quit->item.text, "Quit\tCtrl+Q");
  EXPECT_TRUE(key_same_key(static_cast<int32_t>(quit->item.key), KEY_CTRL | 'Q'));
  // The lookup answers the item's id, or 0 when no item takes the key.
  EXPECT_EQ(smenu_find_key(smenu_bar(), KEY_CTRL | 'q'), SMENU_QUIT_ITEM) << "either case of the letter";
}

TEST_F(ExmenuTest, AnInteractionsPullDownResponsesBecomeItsMenu) {
  build_choose();
  play_and_wait_at("Choose");
  ASSERT_EQ(bar_ids(), (std::vector<uint32_t>{SMENU_FILE_MENU, index(choose_)}));
  EXPECT_STREQ(menu(index(choose_))->item.text, "Choose");
  struct Case {
    NodeId response;
    const char* text;
    uint16_t flags;
    bool separator;
  };
  const Case cases[] = {
      {open_, "Open\tCtrl+S", 0, false},
      {grey_, "(Greyed", SMENU_DISABLED, false},
      {line_, "-", 0, true},
  };
  ASSERT_EQ(menu(index(choose_))->popup->items.size(), 3u) << "the push button has no item";
  for (const Case& c : cases) {
    const RunMenuEntry* e = item(index(choose_), index(c.response));
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_STREQ(e->item.text, c.text);
    EXPECT_EQ(uint16_t{e->item.flags}, c.flags) << c.text;
    EXPECT_EQ(e->separator, c.separator) << c.text;
    const MenuId handle = menu(index(choose_))->popup->handle;
    // The platform menu is asked by position, which is the entry's offset in the items. This works
    // only while both lists keep the same order and length, separators included.
    const int32_t at = static_cast<int32_t>(e - menu(index(choose_))->popup->items.data());
    const uint32_t state = pmenu_get_state(handle, static_cast<uint32_t>(at), PMENU_BYPOSITION);
    // Greying is held twice, as a flag in the entry and as a state of the platform menu, and the
    // two must agree.
    EXPECT_EQ((state & PMENU_GRAYED) != 0, (c.flags & SMENU_DISABLED) != 0) << c.text;
    EXPECT_EQ((state & PMENU_SEPARATOR) != 0, c.separator) << c.text;
  }
  EXPECT_TRUE(key_same_key(static_cast<int32_t>(item(index(choose_), index(open_))->item.key), KEY_CTRL | 'S'));
}

TEST_F(ExmenuTest, AnInteractionTitledFileInAnyCaseReplacesTheDefaultFileMenu) {
  const char* titles[] = {"File", "fILE", "file -- the piece's own", "Files"};
  std::vector<NodeId> asks;
  for (const char* title : titles) {
    asks.push_back(ask(root_, title));
    respond(asks.back(), "Item", EXANSWER_MENU);
  }
  piecebld_add(root_, NODE_WAIT, "Hold");
  play();
  start();
  run_until_idle();
  for (size_t n = 0; n < asks.size(); ++n) {
    // The bar is put back to the File menu alone before each title; otherwise the menu added in
    // the round before would still be there and hide whether this one replaced File.
    restore_bar({static_cast<uint16_t>(SMENU_FILE_MENU)});
    ASSERT_EQ(bar_ids(), std::vector<uint32_t>{SMENU_FILE_MENU}) << titles[n];
    exmenu_add_interaction_menu(asks[n]);
    const std::vector<uint32_t> own{index(asks[n])};
    const std::vector<uint32_t> beside{SMENU_FILE_MENU, index(asks[n])};
    // The first three titles count as "File": case does not matter, and neither does what follows
    // " -- ". "Files" is a different title, so its menu stands beside the default one.
    EXPECT_EQ(bar_ids(), n < 3 ? own : beside) << titles[n];
  }
}

TEST_F(ExmenuTest, CommandsActOnlyOnPullDownResponsesOfMenusOnTheBar) {
  build_choose();
  const NodeId other = piecebld_add(root_, NODE_DISPLAY, "Other");
  (void)other;
  play_and_wait_at("Choose");
  const int32_t before = exbrdata_get_count(choose_);
  struct Case {
    const char* what;
    uint32_t id;
    bool matches;
  };
  // The matching id comes last, so the count must stay at its old value through the six others and
  // rise by one at the end.
  const Case cases[] = {
      {"the interaction's own id", index(choose_), false},
      {"another live icon", index(find("Other")), false},
      {"a push button of the interaction", index(keyed_), false},
      {"the separator", index(line_), false},
      {"an id with bit 15", 0x8000u | index(open_), false},
      {"no icon", 0x7000, false},
      {"the pull-down response", index(open_), true},
  };
  int32_t count = before;
  for (const Case& c : cases) {
    // The answer is 1 even for an id that matches nothing, so it cannot tell whether a command
    // acted. The interaction's count does.
    EXPECT_EQ(exmenu_command(c.id), 1) << c.what;
    if (c.matches) ++count;
    EXPECT_EQ(exbrdata_get_count(choose_), count) << c.what;
  }
  EXPECT_EQ(exbrdata_get_last(choose_), open_);
}

// A global because the lambda that counts has no captures to keep state in.
int32_t g_exmenu_test_abouts = 0;

TEST_F(ExmenuTest, AChoiceWhilePausedDoesNothing) {
  build_choose();
  play_and_wait_at("Choose");
  const ExmenuShell saved = exmenu_shell();
  // The shell is copied and one hook replaced, so the others keep working. The saved one goes back
  // at the end, since the shell is shared with later tests.
  ExmenuShell counting = saved;
  counting.show_about = [] { ++g_exmenu_test_abouts; };
  exmenu_set_shell(&counting);
  const int32_t before = exbrdata_get_count(choose_);
  ex_set_running(0);
  EXPECT_EQ(exmenu_command(SMENU_ABOUT), 1);
  EXPECT_EQ(g_exmenu_test_abouts, 0);
  EXPECT_EQ(exmenu_command(index(open_)), 1);
  // Finding the item and running its command are separate steps: the answer 1 says that a key
  // belongs to the menus, even while pausing keeps the command from acting. Ctrl+G below answers 0
  // because the first step already fails.
  EXPECT_EQ(exmenu_key_command(KEY_CTRL | 'S'), 1) << "the key finds its item, whose command does nothing";
  EXPECT_EQ(exbrdata_get_count(choose_), before);
  ex_set_running(1);
  EXPECT_EQ(exmenu_key_command(KEY_CTRL | 's'), 1);
  EXPECT_EQ(exbrdata_get_count(choose_), before + 1);
  EXPECT_EQ(exmenu_key_command(KEY_CTRL | 'G'), 0) << "no item has that key";
  EXPECT_EQ(exmenu_command(SMENU_ABOUT), 1);
  EXPECT_EQ(g_exmenu_test_abouts, 1) << "the about box is the shell's";
  exmenu_set_shell(&saved);
}

TEST_F(ExmenuTest, GreyedItemsTakeNoKeyAndEnablingFollowsTheResponse) {
  build_choose();
  play_and_wait_at("Choose");
  exmenu_enable_response_item(open_, 0);
  EXPECT_EQ(uint16_t{item(index(choose_), index(open_))->item.flags}, SMENU_DISABLED);
  // The key lookup passes over a disabled item, so Ctrl+S answers 0 although the item and its key
  // are still there. Enabling it is enough to bring the key back.
  EXPECT_EQ(smenu_find_key(smenu_bar(), KEY_CTRL | 'S'), 0u);
  exmenu_enable_response_item(open_, 1);
  EXPECT_EQ(smenu_find_key(smenu_bar(), KEY_CTRL | 'S'), index(open_));
}

TEST_F(ExmenuTest, DeletingOrRenamingAResponseChangesItsItemAtOnce) {
  build_choose();
  play_and_wait_at("Choose");
  // The new title is cut at " -- " and the key text is added again, so a rename does not lose the
  // shortcut.
  ASSERT_EQ(title_set_title(open_, "Reopen -- note"), 1);
  EXPECT_STREQ(item(index(choose_), index(open_))->item.text, "Reopen\tCtrl+S");
  ASSERT_EQ(title_set_title(choose_, "Pick"), 1);
  EXPECT_STREQ(menu(index(choose_))->item.text, "Pick");

  const MemHandle deleted = set_new();
  ASSERT_NE(deleted, 0u);
  // The notice names deleted icons by index, collected in a set.
  set_add(deleted, static_cast<uint16_t>(index(grey_)));
  EngineMessage message{};
  message.type = EX_MSG_ICON_NOTICE;
  message.notice_kind = EX_NOTICE_ICONS_DELETED;
  // The notice carries the set's handle at byte 12. It is copied in as bytes because the notice is
  // a plain byte buffer.
  std::memcpy(message.notice.bytes + 12, &deleted, sizeof deleted);
  EXPECT_EQ(exmenu_module_proc(&message), 0);
  EXPECT_EQ(item(index(choose_), index(grey_)), nullptr);
  EXPECT_EQ(menu(index(choose_))->popup->items.size(), 2u);
  // The item must go from the platform menu as well as from the entries; three items become two in
  // both.
  EXPECT_EQ(pmenu_count(menu(index(choose_))->popup->handle), 2);

  // The message still holds the same handle, so the second notice names the greyed response again,
  // whose item is already gone, along with the interaction. An id without an item must do no harm.
  set_add(deleted, static_cast<uint16_t>(index(choose_)));
  EXPECT_EQ(exmenu_module_proc(&message), 0);
  EXPECT_EQ(bar_ids(), std::vector<uint32_t>{SMENU_FILE_MENU}) << "a deleted interaction's menu goes";
  // The set belongs to the test throughout: the module reads it during each notice and leaves it
  // alive for the next.
  pmem_free(deleted);
}

TEST_F(ExmenuTest, SavedMenusComeBackAndIdsNamingNoInteractionAreSkipped) {
  build_choose();
  piecebld_add(root_, NODE_DISPLAY, "Plain");
  play_and_wait_at("Choose");
  const auto c = static_cast<uint16_t>(index(choose_));
  const auto plain = static_cast<uint16_t>(index(find("Plain")));
  const auto file = static_cast<uint16_t>(SMENU_FILE_MENU);
  struct Case {
    const char* what;
    std::vector<uint16_t> ids;
    uint16_t count;  // 0: the true count
    std::vector<uint32_t> expected;
  };
  // The restore trusts neither the ids nor the count. It skips ids that are no interaction, stops
  // at the end of the bytes when the count claims more, and stops at the count when more ids
  // follow: {file, c} with count 1 gives the File menu alone.
  const Case cases[] = {
      {"as saved", {file, c}, 0, {SMENU_FILE_MENU, c}},
      {"a display, no icon and an interaction", {plain, 0x7000, 0, c}, 0, {c}},
      {"a count beyond the bytes", {c}, 500, {c}},
      {"a count short of the ids", {file, c}, 1, {SMENU_FILE_MENU}},
      {"empty", {}, 0, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(restore_bar(k.ids, k.count), 0) << k.what;
    EXPECT_EQ(bar_ids(), k.expected) << k.what;
    // Ctrl+S is found exactly when the interaction's menu came back, which shows that its items
    // and keys are built again from the piece and not just the title.
    EXPECT_EQ(smenu_find_key(smenu_bar(), KEY_CTRL | 'S') != 0, std::find(k.expected.begin(), k.expected.end(), c) != k.expected.end()) << k.what;
  }
  std::vector<uint8_t> state = saved_state();
  EngineMessage wrong{};
  wrong.type = EX_MSG_RESTORE;
  // One byte short is enough for the state to be refused as a whole.
  wrong.state_length = EXMENU_STATE_LENGTH - 1;
  wrong.state = state.data();
  EXPECT_EQ(exmenu_module_proc(&wrong), EX_ERR_WRONG_LENGTH);
}

// The bar window: titles laid out from x = 0, a press opens the title's
// menu, a move onto another title while it is down opens that one, and a
// choice reaches the command.
class ExmenuBarTest : public ExmenuTest {
 protected:
  // The middle of the title on the screen.
  static PPoint title_point(uint32_t id) {
    const RunMenuEntry* e = smenu_find_item(smenu_bar(), id);
    PRect r{};
    pwin_get_screen_rect(smenu_bar_window(), &r);
    return {r.left + (e->item.left + e->item.right) / 2, r.top + smenu_bar_height() / 2};
  }
};

TEST_F(ExmenuBarTest, TheBarWindowShowsWithTheMenuBarSettingAndLaysOutItsTitles) {
  build_choose();
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  play_and_wait_at("Choose");
  const WindowId bar = smenu_bar_window();
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(pwin_get_text(bar), "MBar Window");
  EXPECT_EQ(pwin_get_class(bar), "KVP_MBAR_CLASS");
  EXPECT_EQ(pwin_get_parent(bar), sim_get_window());
  EXPECT_EQ(smenu_is_bar_shown(), 1);
  // x carries the right edge of the title before, so each title must start exactly where the last
  // one ended, with no gap.
  int32_t x = 0;
  for (const RunMenuEntry& e : smenu_bar()->items) {
    const int32_t left = e.item.left;
    const int32_t right = e.item.right;
    EXPECT_EQ(left, x);
    // Wider than two margins means that room is left for the text between them.
    EXPECT_GT(right, left + 2 * smenu_margin());
    // A title includes its left edge but not its right one: a point on a shared border belongs to
    // the next title, and the right edge of the last title belongs to none.
    EXPECT_EQ(smenu_title_at(e.item.left), e.id);
    x = e.item.right;
  }
  EXPECT_EQ(smenu_title_at(x), 0u);
}

}  // namespace

namespace {

// The keys wait in the queue until the press opens the title's menu, whose
// tracking reads them; the chosen item's command is posted to the bar
// window and runs on the next pump.
void exmenu_test_key(int vk) {
  pinput_key(vk, true);
  pinput_key(vk, false);
}

TEST_F(ExmenuBarTest, AChoiceFromAnOpenMenuMatchesItsResponseUnlessPaused) {
  build_choose();
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  play_and_wait_at("Choose");
  const WindowId bar = smenu_bar_window();
  ASSERT_NE(bar, 0u);
  // The paused round comes first, so the loop also leaves the engine running for whatever follows.
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    const int32_t before = exbrdata_get_count(choose_);
    ex_set_running(paused ? 0 : 1);
    // Down selects the first item and Return chooses it. They have to be queued before the press,
    // because pwin_send does not return until the menu's tracking has ended.
    exmenu_test_key(VK_DOWN);  // Open
    exmenu_test_key(VK_RETURN);
    const RunMenuEntry* title = menu(index(choose_));
    ASSERT_NE(title, nullptr);
    pwin_send(bar, MSG_LBUTTONDOWN, 0, pmsg_pack_point((title->item.left + title->item.right) / 2, 2));
    // Tracking is over by now, but the posted command has not run yet; run_until_idle is what
    // carries it out and lets the count change.
    EXPECT_FALSE(pmenutrk_tracking());
    run_until_idle();
    EXPECT_EQ(exbrdata_get_count(choose_), before + (paused ? 0 : 1));
  }
  EXPECT_EQ(exbrdata_get_last(choose_), open_);
}

// Three titles on the bar: File, Choose (its perpetual item stays once the
// flow has gone on) and Second, whose interaction waits. A press on File,
// then the pointer moved along the bar, opens each neighbour's menu in
// turn; a click on the first item of the last menu chooses it.
TEST_F(ExmenuBarTest, MovingAlongTheBarWhileAMenuIsDownOpensTheNeighboursInTurn) {
  build_choose();
  perpetual(open_);
  // Choosing "Go" leaves the interaction. The responses that are not perpetual lose their items
  // then, and "Open" alone keeps the Choose menu on the bar.
  const NodeId go = respond(choose_, "Go", EXANSWER_MENU, EXANSWER_EXIT);
  const NodeId second = ask(root_, "Second");
  const NodeId alpha = respond(second, "Alpha", EXANSWER_MENU);
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  play_and_wait_at("Choose");
  EXPECT_EQ(exmenu_command(index(go)), 1);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), second);
  ASSERT_EQ(bar_ids(), (std::vector<uint32_t>{SMENU_FILE_MENU, index(choose_), index(second)}));
  ASSERT_EQ(menu(index(choose_))->popup->items.size(), 1u) << "only the perpetual item stays";

  const WindowId bar = smenu_bar_window();
  PRect screen{};
  ASSERT_TRUE(pwin_get_screen_rect(bar, &screen));
  // The last pop-up opens below its title; its first item lies just inside.
  const PPoint first_item{screen.left + menu(index(second))->item.left + 12, screen.top + smenu_bar_height() + 10};
  const uint32_t now = pclock_tick_ms();
  // The moves and the click are scripted ahead with rising times, since the press below blocks
  // until tracking ends. Each neighbour's menu must be open before the pointer goes on, hence the
  // 20 ms steps and the button only after the last move.
  pinput_script_move(now + 20, title_point(index(choose_)));
  pinput_script_move(now + 40, title_point(index(second)));
  pinput_script_button(now + 60, VK_LBUTTON, true, first_item);
  pinput_script_button(now + 70, VK_LBUTTON, false, first_item);
  const PPoint press = title_point(SMENU_FILE_MENU);
  // The pointer is placed on File before the press, so the tracking starts from the title that was
  // pressed and sees the first scripted move as a real change.
  pinput_set_cursor_pos(press);
  // Mouse messages carry client coordinates, while the script and the cursor use screen
  // coordinates.
  const PPoint client = pwin_screen_to_client(bar, press);
  pwin_send(bar, MSG_LBUTTONDOWN, 0, pmsg_pack_point(client.x, client.y));
  EXPECT_EQ(pinput_script_pending(), 0u) << "every scripted move reached the tracking";
  run_until_idle();
  EXPECT_EQ(exbrdata_get_count(second), 1);
  EXPECT_EQ(exbrdata_get_last(second), alpha);
  EXPECT_EQ(exkernel_current_icon(), second) << "Quit on the File menu was not chosen";
}

// ShowMenuBar(on) shows or hides the bar above the display (the piece's
// Overlay Menu is off), the presentation growing or shrinking by the bar's
// height; ShowTaskBar changes nothing. Both answer 0.
TEST_F(ExmenuBarTest, ShowMenuBarAndShowTaskBarThroughTheEvaluator) {
  constexpr uint16_t kExmenuProbe = 1007;
  ASSERT_NE(piecebld_define_variable(1, "answer"), 0);
  const NodeId hold = piecebld_add(root_, NODE_WAIT, "Hold");
  // The property holds the expression "answer", so reading it with exeval_get_integer gives the
  // variable's current value.
  ASSERT_TRUE(piecebld_set_expression(hold, kExmenuProbe, "answer", 0));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_OVERLAY_MENU, 0));
  play();
  start();
  run_until_idle();
  const NodeId probe = find("Hold");
  // Compiles the source as the icon's calculation and runs it at once. The compiler's message is
  // printed when the source is refused.
  const auto calc = [&](const std::string& source) {
    ASSERT_TRUE(piecebld_set_calc(probe, source.c_str())) << source << ": " << piecebld_last_error();
    exeval_run_attached(probe);
  };
  ASSERT_EQ(smenu_is_bar_shown(), 1);
  struct Case {
    const char* call;
    int32_t shown;
    int32_t grown;  // the presentation's height change, in bar heights
  };
  // The calls build on each other: the second ShowMenuBar(0) finds the bar already hidden and must
  // not shrink the window again, and 7 counts as on just as 1 does. The height changes, in bar
  // heights, are -1, 0, 0, 1, 0, 0.
  const Case cases[] = {
      {"ShowMenuBar(0)", 0, -1}, {"ShowMenuBar(0)", 0, 0},  {"ShowTaskBar(1)", 0, 0},
      {"ShowMenuBar(7)", 1, 1},  {"ShowTaskBar(0)", 1, 0},  {"ShowMenuBar(1)", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    PRect before{};
    ASSERT_TRUE(pwin_get_rect(sim_get_window(), &before));
    // The variable is set to 9 first, so the 0 read afterwards must have been written by the call.
    // The default -1 differs from both and would give away a failed read.
    calc("answer := 9");
    ASSERT_EQ(exeval_get_integer(probe, kExmenuProbe, -1), 9);
    calc(std::string("answer := ") + c.call);
    EXPECT_EQ(exeval_get_integer(probe, kExmenuProbe, -1), 0);
    EXPECT_EQ(smenu_is_bar_shown(), c.shown);
    // Hiding the bar removes its window altogether; it is not kept invisible.
    EXPECT_EQ(smenu_bar_window() != 0, c.shown == 1);
    PRect after{};
    ASSERT_TRUE(pwin_get_rect(sim_get_window(), &after));
    EXPECT_EQ(after.top, before.top);
    // The top edge stays and the bottom one moves, so the display area keeps its height whether or
    // not the bar takes up room above it.
    EXPECT_EQ(after.bottom - before.bottom, c.grown * smenu_bar_height());
    int32_t x = 0;
    int32_t y = 0;
    screen_get_scroll_origin(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, c.shown ? -smenu_bar_height() : 0) << "the display starts below a bar above it";
  }
}

// Over the display (Overlay Menu set) the bar neither moves the piece's
// coordinates nor resizes the presentation.
TEST_F(ExmenuBarTest, ABarOverTheDisplayKeepsTheOriginAndTheSize) {
  piecebld_add(root_, NODE_WAIT, "Hold");
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_OVERLAY_MENU, 1));
  play();
  start();
  run_until_idle();
  ASSERT_EQ(smenu_is_bar_shown(), 1);
  // The bar starts out shown, so hiding it first and showing it second makes both rounds a real
  // change.
  for (int32_t on : {0, 1}) {
    PRect before{};
    ASSERT_TRUE(pwin_get_rect(sim_get_window(), &before));
    EXPECT_EQ(exmenu_show_menu_bar_function(on), 0);
    EXPECT_EQ(smenu_is_bar_shown(), on);
    PRect after{};
    ASSERT_TRUE(pwin_get_rect(sim_get_window(), &after));
    EXPECT_EQ(after.bottom, before.bottom) << on;
    // Starting from -1 makes sure that the zeros come from the call and not from the initial
    // values.
    int32_t x = -1;
    int32_t y = -1;
    screen_get_scroll_origin(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0) << on;
  }
}

// The presentation with its menu bar above the display: the File menu and
// the interaction's menu titled on the bar, a rectangle of the display at
// (10, 10) drawn below the bar.
TEST_F(ExmenuBarTest, GoldenTheBarWithTheFileMenuAndAnInteractionMenu) {
  const NodeId shown = piecebld_add(root_, NODE_DISPLAY, "Picture");
  draw_rect(shown, Rect{10, 10, 110, 50});
  build_choose();
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_OVERLAY_MENU, 0));
  play_and_wait_at("Choose");
  ASSERT_EQ(bar_ids(), (std::vector<uint32_t>{SMENU_FILE_MENU, index(choose_)}));
  // Pending paints are carried out before the capture; otherwise the picture could lack the bar or
  // the rectangle.
  pwin_pump();
  const GdiId drawn = headless_capture(&run_);
  ASSERT_NE(drawn, 0u);
  // The golden picture is cut to the corner that holds the titles and the rectangle, so changes
  // elsewhere in the window do not affect it.
  constexpr int32_t kWidth = 160;
  constexpr int32_t kHeight = 90;
  const GdiId part = pbmp_create(kWidth, kHeight, 32);
  ASSERT_NE(part, 0u);
  for (int32_t y = 0; y < kHeight; ++y) {
    // Raw values are copied, so no colour conversion comes between the capture and the comparison.
    for (int32_t x = 0; x < kWidth; ++x) pbmp_set_raw(part, x, y, pbmp_get_raw(drawn, x, y));
  }
  const std::string skip = goldentest::check(part, "exmenu_bar.png", "exmenu_faces.txt", {"System"});
  // Both bitmaps are released before the skip, because GTEST_SKIP returns from the test.
  pgdi_delete_object(part);
  pgdi_delete_object(drawn);
  // A text from the check is the reason why the comparison could not be made, so the test is
  // skipped instead of failed.
  if (!skip.empty()) GTEST_SKIP() << skip;
}

// Commands of the bar's system item: Author Menus switches the main
// caption only while the presentation reaches into it and the main window
// is maximized; Task List and Close go to the presentation, other system
// commands to the main window; lower ids are the menus' own.
int32_t g_exmenu_test_hidden = 0;
int32_t g_exmenu_test_reaches = 0;

TEST_F(ExmenuBarTest, TheSystemItemsCommandsGoWhereTheyBelong) {
  piecebld_add(root_, NODE_WAIT, "Hold");
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  play();
  start();
  run_until_idle();
  const WindowId bar = smenu_bar_window();
  ASSERT_NE(bar, 0u);
  const WindowId presentation = sim_get_window();
  const WindowId main = mainwin_get();
  ASSERT_NE(main, 0u);
  const ExmenuShell saved = exmenu_shell();
  ExmenuShell caption = saved;
  caption.presentation_hides_menu = [] { return g_exmenu_test_reaches; };
  caption.is_main_caption_hidden = [] { return g_exmenu_test_hidden; };
  caption.set_main_caption_hidden = [](int32_t hidden) { g_exmenu_test_hidden = hidden; };
  exmenu_set_shell(&caption);
  struct Case {
    const char* what;
    uint32_t id;
    int32_t reaches;
    bool maximized;
    WindowId to;  // where MSG_SYSCOMMAND is posted, 0 none
    int32_t hidden;
  };
  // The order matters for the hidden caption: the first case sets it to 1, the second switches it
  // back to 0, and the rest must leave it there. The last two cases mark the border: 0xF000 is
  // still passed on as a system command, 0xEFFF is not.
  const Case cases[] = {
      {"Author Menus, reaching, maximized", MNSYS_AUTHOR_MENUS, 1, true, 0, 1},
      {"Author Menus again", MNSYS_AUTHOR_MENUS, 1, true, 0, 0},
      {"Author Menus, not reaching", MNSYS_AUTHOR_MENUS, 0, true, 0, 0},
      {"Author Menus, not maximized", MNSYS_AUTHOR_MENUS, 1, false, 0, 0},
      {"Task List", 0xF130, 0, false, presentation, 0},
      {"Close", 0xF060, 0, false, presentation, 0},
      {"Minimize", 0xF020, 0, false, main, 0},
      {"the first system command", 0xF000, 0, false, main, 0},
      {"below the system commands", 0xEFFF, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_exmenu_test_reaches = c.reaches;
    if (c.maximized) {
      pwin_maximize(main);
    } else {
      pwin_restore(main);
    }
    PMessage drop{};
    // System commands left in the queue are removed first, so the one found after the send can
    // only come from this case.
    while (pwin_peek(&drop, 0, MSG_SYSCOMMAND, MSG_SYSCOMMAND, true)) {
    }
    pwin_send(bar, MSG_COMMAND, c.id, 0);
    PMessage posted{};
    // Window 0 takes a message for whichever window it was posted to, so a command sent to the
    // wrong window is caught below instead of being missed.
    const bool any = pwin_peek(&posted, 0, MSG_SYSCOMMAND, MSG_SYSCOMMAND, true);
    EXPECT_EQ(any, c.to != 0);
    if (any && c.to) {
      EXPECT_EQ(posted.window, c.to);
      EXPECT_EQ(posted.wparam, c.id);
    }
    EXPECT_EQ(g_exmenu_test_hidden, c.hidden);
  }
  pwin_restore(main);
  exmenu_set_shell(&saved);
}

// A full-screen piece without a title bar: the system item stands first on
// the bar as the glyph, its pop-up a copy of the system menu (separators
// numbered down from 0x7FFE), and a double click on the glyph closes the
// presentation; one beyond it does not.
TEST_F(ExmenuBarTest, AFullScreenPieceWithoutATitleBarOffersTheSystemItem) {
  const SimPlacement saved = sim_placement();
  SimPlacement full_screen = saved;
  full_screen.is_full_screen = [] { return true; };
  // The placement is copied with one hook changed, which makes the piece count as full screen. It
  // is shared by later tests and so restored at the end.
  sim_install_placement(full_screen);
  piecebld_add(root_, NODE_WAIT, "Hold");
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_TITLE_BAR, 0));
  play();
  // The system menu must exist before the piece starts and its bar is built, and it needs the main
  // window, which play() provides. The order play, init, start is therefore fixed.
  ASSERT_EQ(mnsys_init(), 1) << "once the main window stands";
  start();
  run_until_idle();
  ASSERT_EQ(bar_ids(), (std::vector<uint32_t>{SMENU_SYSTEM_ITEM, SMENU_FILE_MENU}));
  const RunMenuEntry* system = menu(SMENU_SYSTEM_ITEM);
  EXPECT_EQ(int32_t{system->item.left}, 0);
  EXPECT_EQ(int32_t{system->item.right}, MNSYS_GLYPH_SIZE);
  ASSERT_TRUE(system->popup);
  const MenuId source = mnsys_system_popup();
  ASSERT_EQ(static_cast<int32_t>(system->popup->items.size()), pmenu_count(source));
  // Separators have no command id of their own, so they get numbers counting down: the first is
  // 0x7FFE, the second 0x7FFD. Other items keep the id of the source menu, matched by position.
  uint32_t separator = SMENU_FIRST_SYSTEM_SEPARATOR;
  for (size_t n = 0; n < system->popup->items.size(); ++n) {
    const RunMenuEntry& e = system->popup->items[n];
    if (e.separator) {
      EXPECT_EQ(e.id, separator--);
    } else {
      EXPECT_EQ(e.id, pmenu_get_item_id(source, static_cast<int32_t>(n)));
    }
  }
  // The Author Menus item closes the list in the source menu too, since the counts and ids have
  // just been compared.
  EXPECT_EQ(system->popup->items.back().id, MNSYS_AUTHOR_MENUS);

  const WindowId bar = smenu_bar_window();
  // The glyph's hit area is measured inside the bar's frame, so the left inset is added. The
  // border is inclusive: an x of inset plus MNSYS_GLYPH_SIZE still closes, one pixel further does
  // not.
  const PRect insets = pwin_frame_insets(pwin_get_style(bar), false);
  struct Case {
    int32_t x;
    bool closes;
  };
  const Case cases[] = {{insets.left + MNSYS_GLYPH_SIZE, true}, {insets.left + MNSYS_GLYPH_SIZE + 1, false}};
  for (const Case& c : cases) {
    PMessage drop{};
    while (pwin_peek(&drop, 0, MSG_SYSCOMMAND, MSG_SYSCOMMAND, true)) {
    }
    pwin_send(bar, MSG_LBUTTONDBLCLK, 0, pmsg_pack_point(c.x, 3));
    PMessage posted{};
    // The peek is limited to the presentation's window, so the close command must have been posted
    // there to be found.
    const bool any = pwin_peek(&posted, sim_get_window(), MSG_SYSCOMMAND, MSG_SYSCOMMAND, true);
    EXPECT_EQ(any, c.closes) << c.x;
    if (any) {
      EXPECT_EQ(posted.wparam, 0xF060u);
    }
  }
  sim_install_placement(saved);
  // Releases what mnsys_init set up, so the next test starts without a system menu.
  mnsys_free();
}

// A new system menu height reaches the bar when it next paints: its
// window is H - 1 high inside its border again.
TEST_F(ExmenuBarTest, TheBarFollowsTheSystemsMenuHeightWhenItPaints) {
  build_choose();
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_MENU_BAR, 1));
  play_and_wait_at("Choose");
  const WindowId bar = smenu_bar_window();
  ASSERT_NE(bar, 0u);
  const PWinNcMetrics saved = pwin_get_nc_metrics();
  // A larger height is tried first and the old one second, so the bar has to follow both growing
  // and shrinking.
  for (int32_t menu_height : {saved.menu_height + 9, saved.menu_height}) {
    PWinNcMetrics metrics = saved;
    metrics.menu_height = menu_height;
    pwin_set_nc_metrics(&metrics);
    // Changing the metrics alone does not resize the bar; the height is taken up while painting,
    // so a paint is forced and then pumped.
    ppaint_invalidate_rect(bar, nullptr, true);
    pwin_pump();
    PRect client{};
    ASSERT_TRUE(pwin_get_client_rect(bar, &client));
    EXPECT_EQ(client.bottom - client.top, menu_height) << "H - 1";
    // The bar's height counts one pixel more than its client area: for a menu height of 28 the
    // client area is 28 high and smenu_bar_height() answers 29.
    EXPECT_EQ(smenu_bar_height(), menu_height + 1);
  }
  // Passing nullptr drops the metrics set by the test.
  pwin_set_nc_metrics(nullptr);
}

}  // namespace
