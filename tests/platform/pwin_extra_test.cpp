// The extra bytes of classes and windows, what a class was registered with,
// modeless dialogs and the dialog's share of the loop's messages, and the
// window told where it is about to go.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pgdi.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::WindowTest;

constexpr const char* kBytesClass = "TestBytes";
constexpr int32_t kClassBytes = 8;
constexpr int32_t kWindowBytes = 6;

// Registers a class with 8 class bytes, 6 window bytes and menu 7 for each test. The window store
// is 6 bytes so that a long and a word fit side by side but two longs do not. The class is
// unregistered after the base teardown, so it still exists while the base fixture cleans up.
class PwinExtraTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    PWinClass c{kBytesClass, pwintest::recording_proc, 0, 0, 0, 0, kClassBytes, kWindowBytes, 7};
    ASSERT_TRUE(pwin_register_class(c));
  }
  void TearDown() override {
    WindowTest::TearDown();
    pwin_unregister_class(kBytesClass);
  }
};

TEST_F(PwinExtraTest, WindowBytesAreLittleEndianAndReadAsZeroOutsideTheStore) {
  WindowId w = make(kBytesClass, {0, 0, 50, 50});
  for (int32_t offset = 0; offset + 2 <= kWindowBytes; offset += 2) {
    EXPECT_EQ(pwin_get_window_word(w, offset), 0) << "zero at first, offset " << offset;
  }
  EXPECT_EQ(pwin_set_window_long(w, 0, 0x11223344), 0);
  EXPECT_EQ(pwin_set_window_long(w, 0, 0x55667788), 0x11223344) << "a write answers what was there";
  // The long 0x55667788 lies in the store as the bytes 88 77 66 55, so the word at 0 is its low
  // half and the word at 2 its high half. With 0xABCD written at 4, the long read at 2 straddles
  // both writes: low half 0x5566, high half 0xABCD.
  EXPECT_EQ(pwin_get_window_word(w, 0), 0x7788);
  EXPECT_EQ(pwin_get_window_word(w, 2), 0x5566);
  EXPECT_EQ(pwin_set_window_word(w, 4, 0xABCD), 0);
  EXPECT_EQ(pwin_get_window_long(w, 2), static_cast<int32_t>(0xABCD5566)) << "the last long of the store";

  struct Case {
    int32_t offset;
    int32_t size;  // 2: a word, 4: a long
  };
  // An access is outside when its last byte is, even if it starts inside: a long at 3 would end at
  // 3 + 4 = 7, past the 6 bytes. The offsets near INT32_MAX are there because offset + size
  // overflows a signed 32-bit sum, so a bounds check that simply adds the two could let them
  // through.
  const Case outside[] = {{-1, 2}, {-4, 4}, {3, 4}, {5, 2}, {6, 2}, {kWindowBytes, 4}, {INT32_MAX, 4}, {INT32_MAX - 1, 2}};
  for (const Case& c : outside) {
    if (c.size == 4) {
      EXPECT_EQ(pwin_set_window_long(w, c.offset, -1), 0) << "offset " << c.offset;
      EXPECT_EQ(pwin_get_window_long(w, c.offset), 0) << "offset " << c.offset;
    } else {
      EXPECT_EQ(pwin_set_window_word(w, c.offset, 0xFFFF), 0) << "offset " << c.offset;
      EXPECT_EQ(pwin_get_window_word(w, c.offset), 0) << "offset " << c.offset;
    }
  }
  // The long at 3 and the word at 5 began inside the store, so this also shows that a refused
  // write does not store the part that would have fitted.
  EXPECT_EQ(pwin_get_window_long(w, 0), 0x55667788) << "writes outside the store change nothing inside it";
  EXPECT_EQ(pwin_get_window_word(w, 4), 0xABCD);
}

TEST_F(PwinExtraTest, ClassBytesAreSharedWindowBytesAreEachWindowsOwn) {
  WindowId a = make(kBytesClass, {0, 0, 50, 50});
  WindowId b = make(kBytesClass, {60, 0, 110, 50});
  EXPECT_EQ(pwin_set_class_long(a, 4, 1234), 0);
  EXPECT_EQ(pwin_get_class_long(b, 4), 1234) << "one store for the class";
  pwin_set_window_long(a, 0, 99);
  EXPECT_EQ(pwin_get_window_long(b, 0), 0) << "each window its own";
  // The offset is 8 - 3 = 5, and a long there would need bytes 5 to 8 while the store ends at byte
  // 7. The set on the next line is refused in the same way and answers 0.
  EXPECT_EQ(pwin_get_class_long(a, kClassBytes - 3), 0) << "outside the class store";
  EXPECT_EQ(pwin_set_class_long(a, kClassBytes - 3, 5), 0);

  // The class store outlives its windows while the class stays registered.
  pwin_destroy(a);
  pwin_destroy(b);
  WindowId c = make(kBytesClass, {0, 0, 50, 50});
  EXPECT_EQ(pwin_get_class_long(c, 4), 1234);
}

TEST_F(PwinExtraTest, WindowsWithoutBytesAndStaleIdsAnswerZero) {
  WindowId plain = make(pwintest::kClass, {0, 0, 50, 50});
  WindowId unregistered = make("NoSuchClass", {0, 0, 50, 50});
  // Each write is followed by a read of the same place, because a first write into an empty store
  // would answer 0 as well; the read of 0 is what shows that the 5 was not kept.
  for (WindowId w : {plain, unregistered, WindowId{0}, WindowId{999999}}) {
    EXPECT_EQ(pwin_set_window_long(w, 0, 5), 0) << w;
    EXPECT_EQ(pwin_get_window_long(w, 0), 0) << w;
    EXPECT_EQ(pwin_set_class_long(w, 0, 5), 0) << w;
    EXPECT_EQ(pwin_get_class_long(w, 0), 0) << w;
  }
}

TEST_F(PwinExtraTest, RegistrationRefusesByteCountsOutsideTheLimits) {
  struct Case {
    int32_t class_extra;
    int32_t window_extra;
    bool registered;
  };
  // 1024 is the largest count accepted, for the class and for the window alike; one more or a
  // negative count refuses the whole registration, and the class must then not exist at all.
  const Case cases[] = {{0, 0, true}, {1024, 1024, true}, {1025, 0, false}, {0, 1025, false}, {-1, 0, false},
                        {0, -4, false}};
  for (const Case& c : cases) {
    const std::string name = "TestLimits" + std::to_string(c.class_extra) + "_" + std::to_string(c.window_extra);
    PWinClass wc{name.c_str(), nullptr, 0, 0, 0, 0, c.class_extra, c.window_extra, 0};
    EXPECT_EQ(pwin_register_class(wc), c.registered) << name;
    EXPECT_EQ(pwin_class_exists(name.c_str()), c.registered) << name;
    if (c.registered) {
      WindowId w = make(name.c_str(), {0, 0, 10, 10});
      // This aims at the last long of the window store. With 1024 bytes the offset is 1020 and the
      // 1 reads back; with 0 bytes it is -4, outside the store, and reads as 0. The set answers 0
      // in both cases, so the read tells them apart.
      EXPECT_EQ(pwin_set_window_long(w, c.window_extra - 4, 1), 0) << name;
      EXPECT_EQ(pwin_get_window_long(w, c.window_extra - 4), c.window_extra >= 4 ? 1 : 0) << name;
      pwin_destroy(w);
      pwin_unregister_class(name.c_str());
    }
  }
}

TEST_F(PwinExtraTest, ClassInfoAnswersWhatTheClassWasRegisteredWith) {
  PWinClass info{};
  ASSERT_TRUE(pwin_get_class_info("testBYTES", &info)) << "names are compared without regard to case";
  // The name comes back in the spelling used at registration, not in the spelling of the query.
  EXPECT_STREQ(info.name, kBytesClass);
  EXPECT_EQ(info.proc, pwintest::recording_proc);
  EXPECT_EQ(info.class_extra, kClassBytes);
  EXPECT_EQ(info.window_extra, kWindowBytes);
  EXPECT_EQ(info.menu, 7);
  PWinClass red{};
  ASSERT_TRUE(pwin_get_class_info(pwintest::kRedClass, &red));
  EXPECT_EQ(red.cursor, PWIN_CURSOR_CROSS);
  EXPECT_NE(red.background, 0u);
  EXPECT_EQ(red.style, 0u);

  // The name stays where it is while other classes come and go.
  const char* kept = info.name;
  std::vector<std::string> names;
  // The list is filled before the first c_str() is taken, since a growing vector moves its
  // strings. Forty registrations and one removal are meant to disturb the class table enough to
  // expose a name whose storage moves with it.
  for (int i = 0; i < 40; ++i) names.push_back("TestMany" + std::to_string(i));
  for (const std::string& n : names) pwin_register_class({n.c_str(), nullptr, 0, 0, 0, 0});
  pwin_unregister_class(names[3].c_str());
  EXPECT_STREQ(kept, kBytesClass);
  ASSERT_TRUE(pwin_get_class_info(kBytesClass, &info));
  // This compares the pointers, not the text: a later query has to give the very same address, so
  // a caller may hold on to the name while the class stays registered.
  EXPECT_EQ(info.name, kept);
  // The class names[3] is already gone and is unregistered a second time here; the answer is not
  // looked at.
  for (const std::string& n : names) pwin_unregister_class(n.c_str());

  EXPECT_FALSE(pwin_get_class_info("NoSuchClass", &info));
  EXPECT_FALSE(pwin_get_class_info(nullptr, &info));
}

// Modeless dialogs. Template 162 holds a label (-1), an edit field (3), the
// default button OK (1) and Cancel (2); template 1101 has Cancel (2) as its
// default button.
constexpr uint16_t kDescription = 162;
constexpr uint16_t kCancelDefault = 1101;

struct DialogSeen {
  WindowId window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};
// Global because the dialog procedure is a plain function with no place for a test's own data. The
// entries are copies, so they can still be read after the dialog is destroyed.
std::vector<DialogSeen> g_dialog_seen;
// The dialog procedure handles MSG_USER (answer 5) and its commands (1),
// and leaves everything else to the dialog's window procedure.
int32_t test_dialog_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  g_dialog_seen.push_back({window, message, wparam, lparam});
  if (message == MSG_USER) return 5;
  if (message == MSG_COMMAND) return 1;
  return 0;
}

// Gives the recorded messages of one kind in the order they came. The result is a copy, so later
// sends do not disturb a list a test is holding.
std::vector<DialogSeen> seen_of(uint32_t message) {
  std::vector<DialogSeen> out;
  for (const DialogSeen& s : g_dialog_seen) {
    if (s.message == message) out.push_back(s);
  }
  return out;
}

// Gives each test an owner window and removes the dialog before the base teardown. dialog_ may be
// 0 or already destroyed by then, as when a test closes it; destroying such an id does nothing.
class PwinModelessTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_dialog_seen.clear();
    owner_ = make(pwintest::kClass, {100, 80, 700, 500});
  }
  void TearDown() override {
    pwin_destroy(dialog_);
    WindowTest::TearDown();
  }
  // Makes the dialog, shows and activates it.
  WindowId open(uint16_t template_id) {
    dialog_ = pwin_create_dialog(template_id, owner_, test_dialog_proc, 0);
    pwin_show(dialog_, true);
    pwin_activate(dialog_);
    // Forgets what creating, showing and activating the dialog sent, so the tests can count
    // messages from here. A test that wants MSG_INITDIALOG or the hidden state has to call
    // pwin_create_dialog itself.
    g_dialog_seen.clear();
    return dialog_;
  }
  // Builds a key-down as the message loop would hand it over. It is not posted: the tests pass it
  // straight to pwin_is_dialog_message, and the window given decides which dialog it belongs to.
  static PMessage key(WindowId window, int vk) { return {window, MSG_KEYDOWN, static_cast<uint32_t>(vk), 1}; }

  WindowId owner_ = 0;
  WindowId dialog_ = 0;
};

TEST_F(PwinModelessTest, TheDialogIsMadeHiddenAndInitialisedOverItsOwner) {
  // Made directly rather than through open(), which would show the dialog and drop the recorded
  // MSG_INITDIALOG. The 55 is the creation parameter and must arrive as that message's lparam.
  dialog_ = pwin_create_dialog(kDescription, owner_, test_dialog_proc, 55);
  ASSERT_NE(dialog_, 0u);
  ASSERT_EQ(seen_of(MSG_INITDIALOG).size(), 1u);
  EXPECT_EQ(seen_of(MSG_INITDIALOG)[0].window, dialog_);
  EXPECT_EQ(seen_of(MSG_INITDIALOG)[0].lparam, 55);
  EXPECT_FALSE(pwin_is_visible(dialog_)) << "a template without the visible style leaves the showing to the caller";
  EXPECT_EQ(pwin_get_owner(dialog_), owner_);
  EXPECT_EQ(pwin_get_text(dialog_), "Model Description");
  EXPECT_EQ(pwin_get_class(pwin_get_item(dialog_, 3)), "edit");
  EXPECT_EQ(pwin_children(dialog_).size(), 4u);
  PRect rect{};
  pwin_get_rect(dialog_, &rect);
  EXPECT_EQ(rect.left, 100) << "placed over its owner";
  EXPECT_EQ(rect.top, 80);

  pwin_destroy(owner_);
  EXPECT_FALSE(pwin_is_window(dialog_)) << "it goes with its owner";
}

TEST_F(PwinModelessTest, MessagesGoToTheDialogProcedureFirst) {
  open(kDescription);
  EXPECT_EQ(pwin_send(dialog_, MSG_USER, 3, 4), 5) << "what the procedure handles, it answers";
  ASSERT_EQ(seen_of(MSG_USER).size(), 1u);
  EXPECT_EQ(seen_of(MSG_USER)[0].wparam, 3u);
  // Answered 0: the default procedure hit-tests the frame, and closes.
  PRect screen{};
  pwin_get_screen_rect(dialog_, &screen);
  EXPECT_EQ(pwin_send(dialog_, MSG_NCHITTEST, 0, pmsg_pack_point(screen.left + 40, screen.top + 10)), PWIN_HIT_CAPTION);
  // The procedure answers 0 to MSG_CLOSE, which leaves it to the default handling, and that
  // destroys the dialog. The test proc does not end the dialog itself.
  pwin_send(dialog_, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(dialog_));
  EXPECT_EQ(seen_of(MSG_DESTROY).size(), 1u) << "the procedure sees the dialog go";
}

TEST_F(PwinModelessTest, ABackgroundTheProcedureLeavesIsTheDialogFace) {
  open(kDescription);
  // Painting waits for the pump, so without this call the screen bitmap would not yet hold the
  // dialog's background.
  pwin_pump();
  // The top left of the client area holds no control.
  PPoint corner = pwin_client_to_screen(dialog_, {1, 1});
  EXPECT_EQ(pbmp_get_color(pgdi_screen_bitmap(), corner.x, corner.y), ppal_get_sys_color(15));
  EXPECT_EQ(seen_of(MSG_ERASEBKGND).size(), 1u) << "the procedure was asked first";
}

TEST_F(PwinModelessTest, NoTemplateOrNoProcedureMakesNoDialog) {
  // The count is taken before the failed calls so that a dialog window left behind by either would
  // show, even though both answer 0. The empty record adds that the procedure was not called.
  size_t windows = pwin_top_level_windows().size();
  EXPECT_EQ(pwin_create_dialog(9999, owner_, test_dialog_proc, 0), 0u);
  EXPECT_EQ(pwin_create_dialog(kDescription, owner_, nullptr, 0), 0u);
  EXPECT_EQ(pwin_top_level_windows().size(), windows);
  EXPECT_TRUE(g_dialog_seen.empty());
}

TEST_F(PwinModelessTest, TabMovesTheFocusAmongTheControlsThatTakeIt) {
  open(kDescription);
  const WindowId edit = pwin_get_item(dialog_, 3);
  const WindowId ok = pwin_get_item(dialog_, 1);
  const WindowId cancel = pwin_get_item(dialog_, 2);
  struct Step {
    const char* what;
    bool shift;
    // The focus expected after the step. Each step starts from where the one before left it, so
    // their order matters. It follows the template's order, edit (3), OK (1), Cancel (2), and not
    // the control ids.
    WindowId focus;
  };
  // The label never takes the focus; the order goes round at both ends.
  const Step steps[] = {{"from the dialog to the first control", false, edit},
                        {"on", false, ok},
                        {"on", false, cancel},
                        {"round the end", false, edit},
                        {"back round the start", true, cancel},
                        {"back", true, ok}};
  for (const Step& s : steps) {
    // The message carries just the Tab key; whether it goes back is read from the key state, so
    // Shift has to be set before the call.
    pinput_set_key_down(VK_SHIFT, s.shift);
    EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(pwin_get_focus(), VK_TAB))) << s.what;
    EXPECT_EQ(pwin_get_focus(), s.focus) << s.what;
  }
  // Shift must be up again for the forward Tab below, and must not stay down for later tests.
  pinput_set_key_down(VK_SHIFT, false);
  pwin_enable(cancel, false);
  pwin_show(edit, false);
  // The focus is on OK after the last step. Tab passes the disabled Cancel, goes round the end,
  // passes the label and the hidden edit field, and comes back to OK.
  pwin_is_dialog_message(dialog_, key(ok, VK_TAB));
  EXPECT_EQ(pwin_get_focus(), ok) << "a disabled and a hidden control are passed over";
  // The high word of wparam is the notice code and the low word the control id. A command from a
  // key or a button has 0 there, so a zero high word would mean that Tab had pressed something.
  for (const DialogSeen& command : seen_of(MSG_COMMAND)) {
    EXPECT_NE(command.wparam >> 16, 0u) << "Tab is no command, only the edit field's focus notices";
  }
}

TEST_F(PwinModelessTest, EnterAndEscapeSendTheDialogsCommands) {
  open(kDescription);
  const WindowId edit = pwin_get_item(dialog_, 3);
  const WindowId ok = pwin_get_item(dialog_, 1);
  const WindowId cancel = pwin_get_item(dialog_, 2);
  pwin_set_focus(edit);
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(edit, VK_RETURN)));
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(edit, VK_ESCAPE)));
  // Clearing the style takes the default mark from OK. The Enter below is also addressed to the
  // dialog and not to the edit field, so neither the focus nor a default button leads to command
  // 1.
  pwin_set_style(ok, 0);  // no default button now: Enter is command 1 all the same
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(dialog_, VK_RETURN)));
  // The commands the keys give; the edit field's notices aside.
  std::vector<DialogSeen> commands;
  for (const DialogSeen& command : seen_of(MSG_COMMAND)) {
    if ((command.wparam >> 16) == 0) commands.push_back(command);
  }
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].wparam, 1u);
  EXPECT_EQ(commands[0].lparam, static_cast<int32_t>(ok));
  EXPECT_EQ(commands[1].wparam, 2u);
  EXPECT_EQ(commands[1].lparam, static_cast<int32_t>(cancel));
  EXPECT_EQ(commands[2].wparam, 1u);
  for (const DialogSeen& c : commands) EXPECT_EQ(c.window, dialog_);
  EXPECT_EQ(pwin_get_focus(), edit) << "the keys leave the focus where it is";
}

TEST_F(PwinModelessTest, EnterPressesTheDefaultButtonOnlyWhileItCanBePressed) {
  open(kCancelDefault);
  const WindowId cancel = pwin_get_item(dialog_, 2);
  pwin_is_dialog_message(dialog_, key(dialog_, VK_RETURN));
  ASSERT_EQ(seen_of(MSG_COMMAND).size(), 1u);
  EXPECT_EQ(seen_of(MSG_COMMAND)[0].wparam, 2u) << "the template's default button";
  g_dialog_seen.clear();
  // With its default button disabled, Enter does not fall back to command 1 either: the key is
  // taken and nothing is sent. Escape goes through the same Cancel button and is silenced with it.
  pwin_enable(cancel, false);
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(dialog_, VK_RETURN))) << "the key is the dialog's all the same";
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(dialog_, VK_ESCAPE)));
  EXPECT_TRUE(seen_of(MSG_COMMAND).empty()) << "a disabled button gives no command";
}

TEST_F(PwinModelessTest, OtherMessagesOfTheDialogAreDispatchedAndOthersLeftAlone) {
  open(kDescription);
  const WindowId edit = pwin_get_item(dialog_, 3);
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, {dialog_, MSG_USER, 8, 0}));
  EXPECT_EQ(seen_of(MSG_USER).size(), 1u) << "dispatched to the dialog";
  // Makes the recording class note these two kinds, so a message wrongly dispatched to the other
  // window would appear in seen(). The dialog's own messages are kept apart in g_dialog_seen.
  pwintest::watched() = {MSG_KEYDOWN, MSG_USER};
  WindowId other = make(pwintest::kClass, {0, 0, 40, 40});
  EXPECT_FALSE(pwin_is_dialog_message(dialog_, key(other, VK_TAB)));
  EXPECT_FALSE(pwin_is_dialog_message(dialog_, {other, MSG_USER, 0, 0}));
  EXPECT_FALSE(pwin_is_dialog_message(dialog_, {0, MSG_USER, 0, 0})) << "a message for the program";
  EXPECT_FALSE(pwin_is_dialog_message(owner_, key(dialog_, VK_TAB))) << "an owned window is not inside its owner";
  EXPECT_TRUE(pwintest::seen().empty()) << "what is not the dialog's is not dispatched";
  // A key other than the dialog keys goes to the control it is for.
  WindowId child = pwin_create({pwintest::kClass, "", {0, 0, 10, 10}, dialog_, 50, 0, true});
  EXPECT_TRUE(pwin_is_dialog_message(dialog_, key(child, 'A')));
  ASSERT_EQ(pwintest::seen().size(), 1u);
  EXPECT_EQ(pwintest::seen()[0].window, child);
  EXPECT_EQ(pwintest::seen()[0].wparam, static_cast<uint32_t>('A'));
  EXPECT_FALSE(pwin_is_dialog_message(0, key(edit, VK_TAB)));
  EXPECT_FALSE(pwin_is_dialog_message(999999, key(edit, VK_TAB)));
}

}  // namespace

namespace {

// A window that may change where it goes: the blocks it was sent, and what
// it does with the block.
std::vector<PWinPos> g_pos_seen;
// The lparam of each block message. The block is reached by this number through pwin_pos_block,
// and keeping it lets a test ask for the block again after the send and find it gone.
std::vector<int32_t> g_pos_numbers;
// What the window does to the block; null leaves it as it came. It is a plain function pointer, so
// a test's lambda must capture nothing.
void (*g_pos_policy)(PWinPos& block) = nullptr;

// Copies the block before the policy runs, so g_pos_seen holds what the window was asked and not
// what it made of it. The block message ends here and is not passed on; other messages go to
// recording_proc, which feeds seen().
int32_t pos_test_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_WINDOWPOSCHANGING) {
    PWinPos* block = pwin_pos_block(lparam);
    EXPECT_NE(block, nullptr) << "the block is there while the message is sent";
    if (!block) return 0;
    g_pos_seen.push_back(*block);
    g_pos_numbers.push_back(lparam);
    if (g_pos_policy) g_pos_policy(*block);
    return 0;
  }
  return pwintest::recording_proc(window, message, wparam, lparam);
}

constexpr const char* kPosClass = "TestPos";

class PwinPosTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_pos_seen.clear();
    g_pos_numbers.clear();
    // A policy left from an earlier test would otherwise act on the window made below, and one of
    // the tests installs a policy that destroys the window.
    g_pos_policy = nullptr;
    ASSERT_TRUE(pwin_register_class({kPosClass, pos_test_proc, 0, 0, 0, 0}));
    pwintest::watched() = {MSG_MOVE, MSG_SIZE};
    // A popup: no frame, so the client area is the window.
    window_ = make(kPosClass, {100, 100, 300, 200}, 0, PWIN_STYLE_POPUP);
    pwintest::seen().clear();
  }
  void TearDown() override {
    WindowTest::TearDown();
    pwin_unregister_class(kPosClass);
  }
  PRect rect() const {
    PRect r{};
    pwin_get_rect(window_, &r);
    return r;
  }

  WindowId window_ = 0;
};

TEST_F(PwinPosTest, TheWindowIsToldWhereItIsAboutToGo) {
  struct Case {
    const char* name;
    int32_t x, y, width, height;
    uint32_t flags;
    std::vector<uint32_t> messages;
  };
  // The cases run one after another on the same window, and each flag follows from the state the
  // last one left. The move leaves it at (20, 30) with its 200 x 100, so the next call changes the
  // size alone and carries PWIN_POS_NOMOVE. The last case leaves (0, 0) at 0 x 10.
  const Case cases[] = {
      {"a move", 20, 30, 200, 100, PWIN_POS_NOZORDER | PWIN_POS_NOSIZE, {MSG_MOVE}},
      {"a size", 20, 30, 150, 80, PWIN_POS_NOZORDER | PWIN_POS_NOMOVE, {MSG_SIZE}},
      {"both", 0, 0, 10, 10, PWIN_POS_NOZORDER, {MSG_MOVE, MSG_SIZE}},
      {"a negative size is none", 0, 0, -5, 10, PWIN_POS_NOZORDER | PWIN_POS_NOMOVE, {MSG_SIZE}},
  };
  for (const Case& c : cases) {
    g_pos_seen.clear();
    pwintest::seen().clear();
    pwin_set_pos(window_, c.x, c.y, c.width, c.height);
    ASSERT_EQ(g_pos_seen.size(), 1u) << c.name;
    const PWinPos& b = g_pos_seen[0];
    EXPECT_EQ(b.window, window_) << c.name;
    EXPECT_EQ(b.x, c.x) << c.name;
    EXPECT_EQ(b.y, c.y) << c.name;
    // The window is told the size already held at 0: the width of -5 arrives as 0.
    EXPECT_EQ(b.width, std::max(c.width, 0)) << c.name;
    EXPECT_EQ(b.height, c.height) << c.name;
    EXPECT_EQ(b.flags, c.flags) << c.name;
    EXPECT_EQ(pwintest::seen_messages(), c.messages) << c.name;
    EXPECT_EQ(pwin_pos_block(g_pos_numbers.back()), nullptr) << c.name << ": the block is gone after the send";
  }
  g_pos_seen.clear();
  // This is exactly where the last case left the window, so there is no change to announce.
  pwin_set_pos(window_, 0, 0, 0, 10);
  EXPECT_TRUE(g_pos_seen.empty()) << "nothing changes, nothing is sent";
  EXPECT_EQ(pwin_pos_block(0), nullptr);
  EXPECT_EQ(pwin_pos_block(-1), nullptr);
}

TEST_F(PwinPosTest, TheMoveFollowsTheBlockAsTheWindowChangedIt) {
  struct Case {
    const char* name;
    void (*policy)(PWinPos& block);
    PRect expected;
    std::vector<uint32_t> messages;
  };
  // Asked each time for (10, 5) at 220 x 120, from (100, 100) at 200 x 100.
  const Case cases[] = {
      {"kept below a bar 50 high, shorter by what its top went down",
       [](PWinPos& b) {
         // Asked for y = 5 at 120 high, the policy moves the top down by 45 to 50 and leaves 120 -
         // 45 = 75 of height. The bottom therefore stays at 125, as the expected rectangle has it.
         if (b.y < 50) {
           b.height -= 50 - b.y;
           b.y = 50;
         }
       },
       {10, 50, 230, 125},
       {MSG_MOVE, MSG_SIZE}},
      {"not moved", [](PWinPos& b) { b.flags |= PWIN_POS_NOMOVE; }, {100, 100, 320, 220}, {MSG_SIZE}},
      {"not sized", [](PWinPos& b) { b.flags |= PWIN_POS_NOSIZE; }, {10, 5, 210, 105}, {MSG_MOVE}},
      {"put back where it is",
       [](PWinPos& b) {
         b.x = 100;
         b.y = 100;
         b.width = 200;
         b.height = 100;
       },
       {100, 100, 300, 200},
       {}},
  };
  for (const Case& c : cases) {
    // Puts the window back to its start while no policy is set, or the policy would alter this
    // move too. The messages it causes are cleared before the move under test.
    pwin_set_pos(window_, 100, 100, 200, 100);
    g_pos_policy = c.policy;
    pwintest::seen().clear();
    pwin_set_pos(window_, 10, 5, 220, 120);
    g_pos_policy = nullptr;
    PRect r = rect();
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    EXPECT_EQ(pwintest::seen_messages(), c.messages) << c.name;
    for (const pwintest::Seen& s : pwintest::seen()) {
      // MSG_MOVE packs the top left corner and MSG_SIZE the width and height. Both are properly
      // those of the client area; they can be taken from the window rectangle here because the
      // popup has no frame.
      const int32_t expected = s.message == MSG_MOVE ? pmsg_pack_point(r.left, r.top)
                                                     : pmsg_pack_point(r.right - r.left, r.bottom - r.top);
      EXPECT_EQ(s.lparam, expected) << c.name;
    }
  }
}

TEST_F(PwinPosTest, AWindowThatGoesWhileToldIsNotMoved) {
  // The window destroys itself while it is being told of the move, so pwin_set_pos has to find it
  // gone after the send and stop without MSG_MOVE or MSG_SIZE.
  g_pos_policy = [](PWinPos& b) { pwin_destroy(b.window); };
  pwin_set_pos(window_, 1, 2, 3, 4);
  EXPECT_FALSE(pwin_is_window(window_));
  EXPECT_TRUE(pwintest::seen().empty());
  // The extreme edges are held at the limits, in the block as in the move.
  g_pos_policy = nullptr;
  window_ = make(kPosClass, {0, 0, 10, 10}, 0, PWIN_STYLE_POPUP);
  g_pos_seen.clear();
  // The right edge would be 10 + INT32_MAX, which overflows. The width is cut to INT32_MAX - 10
  // before the block is sent, so the edge lands exactly on INT32_MAX.
  pwin_set_pos(window_, 10, 0, INT32_MAX, 10);
  ASSERT_EQ(g_pos_seen.size(), 1u);
  EXPECT_EQ(g_pos_seen[0].width, INT32_MAX - 10) << "the width that fits";
  EXPECT_EQ(rect().right, INT32_MAX);
}

}  // namespace
