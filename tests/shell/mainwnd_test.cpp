// The main window after start-up: its filtering of the loop's keys
// (repeated Shift and Ctrl, accelerators, the running piece's keys, dead
// keys, Delete), its answers to closing and to the end of the session while
// a blocking dialog is open, the other-instance question and the pump of
// waits.
#include "shell/mainwnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "graphics/sim.h"
#include "model/cllibs.h"
#include "piece/piecebld.h"
#include "platform/patom.h"
#include "platform/pclock.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/pmenu.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/init.h"
#include "shell/menucls.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "shell/quit.h"
#include "shell/winmain.h"
#include "desk/wnd.h"
#include "opentest_util.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

namespace stdfs = std::filesystem;

// The tests drive the started program's main window with made-up key input and messages sent
// straight to it, then check what came of them. Input queued by press() is drained by run_loop(),
// which hands each message to main_process_message(). From there it either turns into a command,
// read back with cmd_last_command(), or reaches the focused recorder child, which notes it in
// g_heard. Lines traced by the running piece go to g_trace while an observer is set. Both lists
// outlive a single test, so SetUp() empties them once start-up is over.
struct Heard {
  uint32_t message;
  uint32_t wparam;
};
std::vector<Heard> g_heard;

// A child window of the main window that notes its keys, characters and
// system commands.
int32_t recorder_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The range test relies on the keyboard messages being numbered in one run, so key downs, key
  // ups, characters and dead characters are all noted, with their system forms.
  if ((message >= MSG_KEYFIRST && message <= MSG_SYSDEADCHAR) || message == MSG_SYSCOMMAND) {
    g_heard.push_back({message, wparam});
    // A system command ends here, so a noted close request does not destroy the child and a test
    // can go on using it.
    if (message == MSG_SYSCOMMAND) return 0;
  }
  return pwin_default_proc(window, message, wparam, lparam);
}

// Filled only while a test has collect_trace set as the observer. Each line is copied, so it stays
// readable after the callback returns.
std::vector<std::string> g_trace;
void collect_trace(const char* line, void*) { g_trace.emplace_back(line); }

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("mainwnd");
    pclock_freeze(1000);
    // A fatal failure inside the helper only returns from the helper; the wrapper makes SetUp()
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    main_ = main_get_window();
    ASSERT_NE(main_, 0u);
    // The class can still be registered from an earlier test in the same process, so it is
    // registered only when missing.
    if (!pwin_class_exists("MainTestRecorder")) {
      PWinClass recorder{};
      recorder.name = "MainTestRecorder";
      recorder.proc = recorder_proc;
      pwin_register_class(recorder);
    }
    g_heard.clear();
    g_trace.clear();
    cmd_forget_last_command();
    pinput_release_all();
    pkeytr_set_layout(PKeyLayout::kUs);
  }
  void TearDown() override {
    pinput_release_all();
    pkeytr_set_layout(PKeyLayout::kUs);
    // The observer goes before the program stops, so that stopping it adds nothing to g_trace.
    extrace_set_observer(nullptr, nullptr);
    shelltest::stop_program();
    pclock_unfreeze();
    stdfs::remove_all(dir_);
  }

  // A child of the main window that takes the focus (registered as an
  // authoring window of the kind).
  WindowId child(int16_t kind) {
    PWinCreate create{};
    create.class_name = "MainTestRecorder";
    create.text = "child";
    create.rect = {20, 20, 220, 160};
    create.parent = main_;
    create.style = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU;
    create.visible = true;
    const WindowId window = pwin_create(create);
    // The kind decides how the main window treats the child: the tests pass 1 for an ordinary
    // window and 224 for one that counts as a blocking dialog. The focus then brings the keys to
    // recorder_proc.
    wnd_register(window, kind, 0);
    pwin_set_focus(window);
    return window;
  }

  // The loop's work for every waiting message.
  static void run_loop() {
    // Peeking without a filter, and removing what is found, also picks up messages posted while an
    // earlier one is handled. The loop ends when the queue is empty instead of waiting for more.
    PMessage message{};
    while (pwin_peek(&message, 0, 0, 0, true)) main_process_message(message);
  }

  // A key with modifiers: the modifiers go down, the key goes down and up,
  // the modifiers go up; the loop runs after each.
  static void press(int vk, std::initializer_list<int> modifiers = {}) {
    // The loop runs before the modifiers are released, so the key is handled while they are still
    // down.
    for (int m : modifiers) pinput_key(m, true);
    run_loop();
    pinput_key(vk, true);
    run_loop();
    pinput_key(vk, false);
    run_loop();
    for (int m : modifiers) pinput_key(m, false);
    run_loop();
  }

  static int count(uint32_t message, uint32_t wparam) {
    int n = 0;
    for (const Heard& h : g_heard) n += h.message == message && h.wparam == wparam;
    return n;
  }

  std::string make_piece(const std::string& name) {
    const std::string host = (dir_ / name).string();
    // The piece is built as file 2 and closed again, which leaves file 1 for the piece a test
    // opens. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), 2, "One"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    return host;
  }

  static SpecRoot* spec_of(const std::string& host) { return opentest::spec_of(host); }

  static int32_t ask(const std::string& path) {
    // A message carries only numbers, so the path travels as an atom. The send returns with the
    // answer, after which the atom can go. The answers the tests expect are 2 for not open here, 1
    // for open for writing and 0 for open read-only.
    const AtomId atom = patom_add(path.c_str());
    const int32_t answer = pwin_send(main_get_window(), MAIN_WM_FILE_OPEN_QUERY, atom, 0);
    patom_delete(atom);
    return answer;
  }

  stdfs::path dir_;
  WindowId main_ = 0;
};

TEST_F(MainWindowTest, HeldShiftAndCtrlReachWindowsOnce) {
  child(1);
  // Four downs without an up imitate a held key repeating. Of the eight events the child may see
  // only two, one for each key.
  for (int i = 0; i < 4; ++i) {
    pinput_key(VK_SHIFT, true);
    pinput_key(VK_CONTROL, true);
  }
  run_loop();
  EXPECT_EQ(count(MSG_KEYDOWN, VK_SHIFT), 1);
  EXPECT_EQ(count(MSG_KEYDOWN, VK_CONTROL), 1);
}

TEST_F(MainWindowTest, KeysStandForTheirCommands) {
  child(1);
  struct Case {
    int vk;
    std::initializer_list<int> modifiers;
    uint32_t command;
  };
  const Case cases[] = {
      {VK_SPACE, {VK_CONTROL}, 32752}, {VK_DELETE, {}, 205},
      {VK_DELETE, {VK_SHIFT}, 202},       {'N', {VK_CONTROL}, 101},        {'N', {VK_SHIFT, VK_CONTROL}, 301},
      {VK_F1, {}, 1101},                  {VK_BACK, {VK_MENU}, 201},       {VK_OEM_PLUS, {VK_CONTROL}, 306},
      {VK_OEM_PLUS, {VK_SHIFT, VK_CONTROL}, 607},
      {'Q', {VK_CONTROL}, 116},  // last: Exit now closes the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    cmd_forget_last_command();
    // Both records are emptied for each case, since Delete and N occur twice with different
    // modifiers and an old entry would blur the result.
    g_heard.clear();
    // Help is not beside the test program: Help asks for alert 114.
    if (c.command == 1101) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    // The answer must be waiting before the key is pressed, because the dialog runs inside
    // press().
    if (c.command == 301) pmodal_script_answer(142, 2);  // New Variable runs: Cancel
    press(c.vk, c.modifiers);
    EXPECT_EQ(cmd_last_command(), c.command);
    // A key pressed with Alt arrives as a system key down, as in the Alt+Backspace case, so both
    // forms are added up.
    EXPECT_EQ(count(MSG_KEYDOWN, static_cast<uint32_t>(c.vk)) + count(MSG_SYSKEYDOWN, static_cast<uint32_t>(c.vk)), 0)
        << "an accelerator's key reaches no window";
  }
}

TEST_F(MainWindowTest, DeleteAlsoReachesTheControlWhenThereIsNothingToClear) {
  child(1);
  press(VK_DELETE);
  EXPECT_EQ(cmd_last_command(), 205u);
  EXPECT_EQ(count(MSG_KEYDOWN, VK_DELETE), 0);

  ASSERT_NE(nmenu_find_item(NMENU_EDIT, 205), nullptr);
  // With item 205 disabled the command is still noted, but the key now goes on to the focused
  // child too. g_heard needs no clearing here, as the count before was 0.
  nmenu_find_item(NMENU_EDIT, 205)->set_enabled(0);
  cmd_forget_last_command();
  press(VK_DELETE);
  EXPECT_EQ(cmd_last_command(), 205u);
  EXPECT_EQ(count(MSG_KEYDOWN, VK_DELETE), 1);
}

TEST_F(MainWindowTest, CtrlQInTheRunningPresentationGoesToThePiece) {
  SpecRoot* spec = spec_of(make_piece("run.kv3"));
  ASSERT_EQ(open_open_file(spec, nullptr, 0), 0);
  fspglue_free_spec(spec);
  sim_show_window(0);
  const WindowId presentation = sim_get_window();
  ASSERT_NE(presentation, 0u);
  // The focus makes the difference: with an ordinary child focused, the same Ctrl+Q gives command
  // 116.
  pwin_set_focus(presentation);
  extrace_set_observer(collect_trace, nullptr);
  press('Q', {VK_CONTROL});
  EXPECT_EQ(cmd_last_command(), 0u) << "not the Exit command";
  bool keyed = false;
  // A search from the end limited to position 0 matches only at the start of the line, so this is
  // a prefix test. Other lines may be traced as well, hence the look through all of them.
  for (const std::string& line : g_trace) keyed |= line.rfind("key kind", 0) == 0;
  EXPECT_TRUE(keyed) << "the piece got the key";
  sim_destroy_window(0, 0);
}

TEST_F(MainWindowTest, CtrlF4ClosesTheActiveWindowUnlessItsCloseIsGreyed) {
  const WindowId window = child(1);
  wnd_set_active(window, 1);
  press(VK_F4, {VK_CONTROL});
  EXPECT_EQ(count(MSG_SYSCOMMAND, PWIN_SC_CLOSE), 1);

  // The child is still there for a second try because recorder_proc swallowed the first close
  // command.
  pwin_system_menu_enable(window, PWIN_SC_CLOSE, false);
  g_heard.clear();
  press(VK_F4, {VK_CONTROL});
  EXPECT_EQ(count(MSG_SYSCOMMAND, PWIN_SC_CLOSE), 0);
}

TEST_F(MainWindowTest, ADeadKeyAndALetterGiveOneCharacter) {
  child(1);
  pkeytr_set_layout(PKeyLayout::kUsInternational);
  // On this layout the quote key is dead: it gives no character until the next key, and with an
  // unshifted E the two become 0xE9.
  press(VK_OEM_7);
  press('E');
  EXPECT_EQ(count(MSG_DEADCHAR, '\''), 1);
  EXPECT_EQ(count(MSG_CHAR, 0xE9), 1);
  int characters = 0;
  // Counting every character, whatever its code, also rules out a stray quote or a plain e beside
  // the accented letter.
  for (const Heard& h : g_heard) characters += h.message == MSG_CHAR;
  EXPECT_EQ(characters, 1);
  EXPECT_EQ(count(MSG_KEYUP, VK_OEM_7), 0) << "keys released during the sequence are kept back";
  EXPECT_EQ(cmd_last_command(), 0u);
  EXPECT_EQ(main_dead_key_pending(), 0);

  // Ctrl with the dead key's letter is an accelerator only outside a
  // sequence.
  g_heard.clear();
  // The key is pressed by hand here, not with press(), so that the pending state can be checked
  // between its down and its up. No letter follows, so the sequence is still open when Ctrl+A
  // comes.
  pinput_key(VK_OEM_7, true);
  run_loop();
  EXPECT_EQ(main_dead_key_pending(), 1);
  pinput_key(VK_OEM_7, false);
  run_loop();
  press('A', {VK_CONTROL});
  EXPECT_EQ(cmd_last_command(), 0u) << "no Select All inside a dead-key sequence";
}

TEST_F(MainWindowTest, ABlockingDialogKeepsTheProgramOpen) {
  const WindowId dialog = child(224);
  EXPECT_EQ(pwin_send(main_, MSG_CLOSE, 0, 0), 0);
  EXPECT_TRUE(pwin_is_window(main_)) << "closing is ignored";
  // Refusing the end of the session shows an alert, so its answer is scripted first. The plain
  // close before it is ignored without a question.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(pwin_send(main_, MSG_QUERYENDSESSION, 0, 0), 0);
  const PModalQuestion* alert = pmodal_last_question();
  ASSERT_NE(alert, nullptr);
  bool says = false;
  for (const PModalControl& control : alert->controls) {
    says |= control.text == "Unable to close Korvana. Please close all dialog boxes first.";
  }
  EXPECT_TRUE(says);

  // Once the dialog is gone, the same two messages get the opposite result: the session may end
  // and the window closes.
  wnd_destroy(dialog);
  EXPECT_NE(pwin_send(main_, MSG_QUERYENDSESSION, 0, 0), 0);
  pwin_send(main_, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(main_));
  PMessage quit{};
  EXPECT_TRUE(pwin_peek(&quit, 0, MSG_QUIT, MSG_QUIT, false)) << "its destruction posts the quit message";
}

TEST_F(MainWindowTest, OtherInstancesLearnWhetherAFileIsOpenHere) {
  const std::string piece = make_piece("asked.kv3");
  const std::string other = make_piece("other.kv3");
  EXPECT_EQ(ask(ppath_from_host(piece)), 2) << "nothing open";
  EXPECT_EQ(ask(""), 2) << "no file name: not open here";

  SpecRoot* spec = spec_of(piece);
  ASSERT_EQ(open_open_file(spec, nullptr, 0), 0);
  fspglue_free_spec(spec);
  EXPECT_EQ(ask(ppath_from_host(piece)), 1) << "the piece, for writing";
  EXPECT_EQ(ask(ppath_from_host(other)), 2);
  // File 1 has to be free before the same piece can be opened again read-only.
  close_piece_now();

  // Read-only.
  spec = spec_of(piece);
  ASSERT_EQ(ndworld_open_world_file(1, spec, 0, version_stamp_handler, VERSION_KIND_PIECE), 0);
  // The world was opened directly, not through open_open_file(), so the record of the open piece
  // is filled in by hand. That record keeps pointing at the spec, which is why it is not freed
  // here like the others.
  open_current_piece()->file_number = 1;
  open_current_piece()->opened = 1;
  open_current_piece()->spec = spec;
  EXPECT_EQ(ask(ppath_from_host(piece)), 0);

  // Its records file, then a library.
  SpecRoot* records = spec_of((dir_ / "asked.rec").string());
  ASSERT_EQ(exrec_open(records), 0);
  EXPECT_EQ(ask(ppath_from_host((dir_ / "asked.rec").string())), 1);
  exrec_close();
  fspglue_free_spec(records);

  SpecRoot* library = spec_of((dir_ / "lib.kl3").string());
  int32_t world = 0;
  ASSERT_EQ(open_create_world(library, 1, &world), 0);
  const int32_t n = cllibs_new_entry(1, world, nullptr);
  ASSERT_NE(n, 0);
  EXPECT_EQ(ask(ppath_from_host((dir_ / "lib.kl3").string())), 1);
  // Taken down in the reverse order of making: the entry that refers to the world, the world, then
  // its spec.
  cllibs_free_entry(n);
  ndworld_close_file(world);
  fspglue_free_spec(library);
}

TEST_F(MainWindowTest, ThePumpOfWaitsLeavesCommandsWaiting) {
  EXPECT_EQ(main_pump_one_message(), 0);
  // The pump's results are 0 for an empty queue, 1 for a message handled and 2 for a command left
  // in the queue.
  pwin_post(main_, MSG_COMMAND, 9999, 0);
  EXPECT_EQ(main_pump_one_message(), 2);
  EXPECT_EQ(main_pump_one_message(), 2) << "still waiting";
  PMessage taken{};
  // The command is taken out by hand, since the pump would go on answering 2 and never get to the
  // next message.
  ASSERT_TRUE(pwin_peek(&taken, 0, 0, 0, true));
  pwin_post(main_, MSG_NULL, 0, 0);
  EXPECT_EQ(main_pump_one_message(), 1);
  EXPECT_EQ(main_pump_one_message(), 0);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TheMenuBarsLeftEndAndAltForTheMenu) {
  PRect frame{};
  pwin_get_rect(main_, &frame);
  const PRect insets = pwin_frame_insets(pwin_get_style(main_), true);
  struct Case {
    int32_t hit;
    int32_t x;
    bool closes;
  };
  // Only the first column inside the frame closes. With the frame's left edge at 0 and an inset of
  // 4, hit 5 closes at x 4 but not at x 5, and hit 2 at x 0 does not close either. The double
  // click is answered with 1 in all three cases.
  const Case cases[] = {{5, frame.left + insets.left, true}, {5, frame.left + insets.left + 1, false}, {2, frame.left, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(pwin_send(main_, MSG_NCLBUTTONDBLCLK, static_cast<uint32_t>(c.hit), pmsg_pack_point(c.x, frame.top + 30)), 1);
    PMessage posted{};
    // The posted command is removed, not dispatched, so the window stays open and nothing is left
    // over for the next case.
    const bool found = pwin_peek(&posted, main_, MSG_SYSCOMMAND, MSG_SYSCOMMAND, true);
    EXPECT_EQ(found && posted.wparam == PWIN_SC_CLOSE, c.closes);
  }
  // Alt for the menu is a key-up of Alt for the piece's key input first.
  extrace_set_observer(collect_trace, nullptr);
  pwin_send(main_, MSG_SYSCOMMAND, 0xF100, 0);
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(g_trace.empty());
  EXPECT_EQ(g_trace.back().rfind("key kind 0 ", 0), 0u) << g_trace.back();
}

}  // namespace

namespace {

int32_t g_mainwnd_updates = 0;
void mainwnd_count_update(AuthoringPopupMenu*, uint32_t) { ++g_mainwnd_updates; }

// The start-up builds the authoring bar from the main window's menu; a
// pop-up about to open updates the menus (not for the system menu); the
// bar goes with the main window.
TEST_F(MainWindowTest, TheMainWindowShowsTheAuthoringBarUntilItCloses) {
  const MenuId bar = pwin_get_menu(main_);
  ASSERT_NE(bar, 0u);
  MenuManager* manager = menucls_manager();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(manager->bar, nullptr);
  EXPECT_EQ(manager->bar->menu_handle(), bar);
  EXPECT_EQ(manager->bar->count(), 8);
  EXPECT_EQ(pmenu_text(bar, 0, PMENU_BYPOSITION), "&File");

  PRect frame{};
  PRect client{};
  pwin_get_rect(main_, &frame);
  pwin_get_client_rect(main_, &client);
  const PRect plain = pwin_frame_insets(pwin_get_style(main_), true);
  // For example, a frame 400 high with insets of 24 and 4 and a bar of 20 leaves a client height
  // of 352. The bar's height is asked for at the frame's full width.
  EXPECT_EQ(client.bottom, frame.bottom - frame.top - plain.top - plain.bottom - pmenu_bar_height(bar, frame.right - frame.left))
      << "the bar takes its height from the client area";

  pwin_pump();
  shellwin::save_png(main_, "korvana_main_bar.png");

  g_mainwnd_updates = 0;
  // The manager's bar is asked for item 1 where the platform menu uses position 0; the test takes
  // both for the File menu.
  auto* file = static_cast<AuthoringPopupMenu*>(manager->bar->find_item(1)->as_popup());
  file->set_update_callback(mainwnd_count_update);
  pwin_send(main_, MSG_INITMENU, bar, 0);
  pwin_send(main_, MSG_INITMENUPOPUP, pmenu_get_submenu(bar, 0), 0);
  EXPECT_EQ(g_mainwnd_updates, 1);
  // The 1 in the high half of lparam marks the system menu, so the count must stay at 1.
  pwin_send(main_, MSG_INITMENUPOPUP, 0, 1 << 16);
  EXPECT_EQ(g_mainwnd_updates, 1) << "the system menu is not the authoring menus'";

  pwin_destroy(main_);
  // The manager is asked for again, since the pointer taken earlier must not be used once the
  // window is gone. The bar's handle is only a number and can still be checked.
  EXPECT_EQ(menucls_manager(), nullptr);
  EXPECT_FALSE(pmenu_is_menu(bar));
}

}  // namespace
