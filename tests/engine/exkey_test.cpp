// The typeahead queue in a running piece: what a key-down waits as (Shift,
// Ctrl and Caps Lock), the queue's limit, keys nobody takes staying first,
// PressKey, the default button that Enter presses, Ctrl+Q, a push button
// pressed by its key counting one try, and the Key and KeyNum variables
// with the trigger events a used key fires.
#include "engine/exkey.h"
#include "engine/exobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "engine/exbrdata.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "graphics/sim.h"
#include "platform/pinput.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "tests/engine/interaction_util.h"

namespace {

// The tests drive the key queue by hand: a piece is built and played until an icon waits, events
// are queued with exkey_queue_key or exkey_press_key, and each exkey_deliver call hands on at most
// one of them. Its answer is 1 when the key was used and 0 when it was not; exkey_last_key,
// exkey_count, the current icon and the trace then show what the key did. The queue, the simulated
// keyboard and the installed executor outlive a single test, so the fixture resets them.
constexpr uint16_t kExkeyTestOptionalKeys = 10;
constexpr VarId kExkeyTestKey = 8258;
constexpr VarId kExkeyTestKeyNum = 8259;
constexpr int32_t kExkeyTestEnter = 13;

// A Wait icon that takes no key.
int32_t takes_no_key(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_KEY) return 0;
  // The executor is taken out while the message is passed on, since exkernel_send_exec_message
  // would otherwise come straight back to this function and recurse. With nullptr installed the
  // Wait icon behaves normally again.
  exkernel_set_executor(NODE_WAIT, nullptr);
  const int32_t answer = exkernel_send_exec_message(message);
  exkernel_set_executor(NODE_WAIT, takes_no_key);
  return answer;
}

class ExkeyTest : public interactiontest::InteractionHarness {
 protected:
  void SetUp() override {
    InteractionHarness::SetUp();
    pinput_release_all();
    exkey_flush();
  }
  void TearDown() override {
    exkernel_set_executor(NODE_WAIT, nullptr);
    // A test may leave takes_no_key installed or fail before removing it, so the normal executor
    // is put back here.
    pinput_release_all();
    exkey_flush();
    InteractionHarness::TearDown();
  }
  // An interaction that waits with one keypress response.
  void wait_at_question() {
    const NodeId question = ask(root_, "Question");
    respond(question, "x", EXANSWER_KEYPRESS);
    play_and_wait_at("Question");
  }
  static void queue(int32_t kind, int32_t code) {
    // The third field is the repeat mark, 0 for a first press. The fourth repeats the code for
    // character events: queue(KEY_EVENT_CHAR, 'A') builds {KEY_EVENT_CHAR, 65, 0, 65}, while a
    // key-down of the same code ends in 0.
    const KeyEvent event{kind, code, 0, kind == KEY_EVENT_CHAR ? code : 0};
    exkey_queue_key(&event);
  }
  static std::string text_of(VarId id) {
    ScriptValue value;
    sysvar_get_value(0, id, 0, &value);
    eval_coerce(&value, EVAL_TYPE_STRING);
    // The text is copied out while the value is locked; after the unlock and the free the pointer
    // may no longer be used.
    std::string text = exvar_lock_value_text(&value);
    exvar_unlock_value_text(&value);
    eval_free_value(&value);
    return text;
  }
  static int32_t integer_of(VarId id) {
    ScriptValue value;
    sysvar_get_value(0, id, 0, &value);
    eval_coerce(&value, EVAL_TYPE_INTEGER);
    // The integer member of the union is valid here because the value has just been coerced to
    // EVAL_TYPE_INTEGER.
    return value.u.integer;
  }
};

TEST_F(ExkeyTest, AKeyDownWaitsWithTheCaseInItsCharacter) {
  wait_at_question();
  struct Case {
    const char* name;
    int vk;
    bool shift, ctrl, caps;
    int32_t code;
  } cases[] = {
      {"Shift+a is a capital A without Shift", 'A', true, false, false, 0x41},
      {"Ctrl+a", 'A', false, true, false, 0x40041},
      {"Ctrl+Shift+a", 'A', true, true, false, 0x40041},
      {"Caps Lock on", 'A', false, false, true, 0x41},
      {"Caps Lock on with Shift", 'A', true, false, true, 0x61},
      {"Shift+1", '1', true, false, false, '!'},
      {"Shift+F5 keeps its Shift", VK_F1 + 4, true, false, false, KEY_SHIFT | 0x10074},
      {"Caps Lock on, F5", VK_F1 + 4, false, false, true, 0x10074},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three modifiers are set for each case, on or off, so none carries over from the case
    // before. Shift and Caps Lock cancel out for a letter (0x61 is 'a'), Ctrl gives the capital's
    // value plus 0x40000 with or without Shift, and F5 is its virtual key 0x74 plus 0x10000.
    pinput_set_key_down(VK_SHIFT, c.shift);
    pinput_set_key_down(VK_CONTROL, c.ctrl);
    pinput_set_key_toggled(VK_CAPITAL, c.caps);
    KeyEvent event{};
    ASSERT_EQ(key_translate_key_message(MSG_KEYDOWN, static_cast<uint32_t>(c.vk), 0, &event), 1);
    exkey_queue_key(&event);
    ASSERT_EQ(exkey_deliver(), 1) << "the waiting interaction takes every key";
    EXPECT_EQ(exkey_last_key(), c.code);
  }
}

TEST_F(ExkeyTest, TheTwentyFirstKeyTypedWhileTheEngineIsBusyIsLost) {
  wait_at_question();
  exkernel_set_state(EXKERNEL_EXECUTE);
  // The codes run from 'a' to 'a' + 20. A full queue refuses the newcomer instead of pushing out
  // the oldest key, so 'a' to 'a' + 19 remain and are delivered in the order typed.
  for (int32_t n = 0; n < 21; ++n) queue(KEY_EVENT_DOWN, 'a' + n);
  EXPECT_EQ(exkey_count(), EXKEY_QUEUE_SIZE);
  EXPECT_EQ(exkey_deliver(), 0) << "no key while the kernel executes";
  exkernel_set_state(EXKERNEL_WAITING);
  std::vector<int32_t> delivered;
  while (exkey_deliver()) delivered.push_back(exkey_last_key());
  ASSERT_EQ(delivered.size(), 20u);
  EXPECT_EQ(delivered.front(), 'a');
  EXPECT_EQ(delivered.back(), 'a' + 19);
}

TEST_F(ExkeyTest, WhatWaitsAndWhatIsDropped) {
  // No piece is running here, so what is dropped is decided on queueing, not on delivery. Of the
  // six events the lone Shift and the key-up with value 65 are refused, which leaves four.
  queue(KEY_EVENT_DOWN, KEY_SHIFT);  // no key part
  queue(KEY_EVENT_UP, 'A');          // 65: a character key's value, not taken
  queue(KEY_EVENT_DOWN, 0x10090);    // NumLock
  queue(KEY_EVENT_UP, 0x10090);
  queue(KEY_EVENT_CHAR, 'A');
  queue(KEY_EVENT_UP, 0x10025);  // left arrow
  EXPECT_EQ(exkey_count(), 4);
  exkey_flush();
  EXPECT_EQ(exkey_count(), 0);

  struct Case {
    int32_t code;
    int32_t events;  // down, character, up
  } presses[] = {{'a', 3}, {KEY_CTRL | 'A', 1}, {0x10074, 2}};
  // One press leaves a varying number of entries: three for 'a', one for KEY_CTRL | 'A' and two
  // for 0x10074. Code that presses a key must not count on a fixed number of deliveries.
  for (const Case& c : presses) {
    exkey_press_key(c.code);
    EXPECT_EQ(exkey_count(), c.events) << std::hex << c.code;
    exkey_flush();
  }
}

TEST_F(ExkeyTest, AKeyNobodyTakesStaysFirstAndTheKeysBehindItWait) {
  ASSERT_NE(wait_for_click(root_, "W"), 0u);
  play_and_wait_at("W");
  exkernel_set_executor(NODE_WAIT, takes_no_key);
  const int32_t before = exkey_last_key();
  queue(KEY_EVENT_DOWN, 0x10070);
  queue(KEY_EVENT_DOWN, 'b');
  // Two turns show that a refused delivery changes nothing: the key is neither removed nor moved
  // behind 'b', and it can be offered again.
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_EQ(exkey_deliver(), 0);
    EXPECT_EQ(exkey_count(), 2);
    EXPECT_EQ(exkey_last_key(), before) << "the last key is restored";
  }
  // Once the icon takes keys, the first key goes first.
  exkernel_set_executor(NODE_WAIT, nullptr);
  EXPECT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkey_last_key(), 0x10070);
  EXPECT_EQ(exkey_count(), 1);
}

TEST_F(ExkeyTest, EnterPressesTheEnabledDefaultButton) {
  const NodeId question = ask(root_, "Question");
  respond(question, "Text", EXANSWER_KEYPRESS);
  const NodeId ok = respond(question, "OK", EXANSWER_PUSH_BUTTON);
  area(ok, Rect{10, 10, 90, 34});
  ASSERT_TRUE(piecebld_set_option(ok, NODE_ATTR_BUTTON_SHOW_AS_DEFAULT, 1));
  play_and_wait_at("Question");
  // The trace up to here is thrown away, so the trigger line looked for below can only come from
  // Enter.
  take_trace();
  queue(KEY_EVENT_DOWN, kExkeyTestEnter);
  ASSERT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("OK"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 1);
  const std::vector<std::string> trace = take_trace();
  // The id is the key code in hexadecimal: 0000000D is 13, Enter. The key's own trigger fires
  // although the key ends up pressing a button.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "trigger kind 9 id 0000000D"), trace.end());

  // Without a default button Enter is a key like any other.
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Question"));
  // Erasing the button's object leaves no default button on the screen. Enter is still used by the
  // waiting interaction, but it matches nothing, so the flow stays and the count remains 1.
  exobj_erase_object(find("OK"), 1);
  queue(KEY_EVENT_DOWN, kExkeyTestEnter);
  ASSERT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("Question"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 1);
}

TEST_F(ExkeyTest, APushButtonPressedByItsKeyCountsOneTry) {
  const NodeId question = ask(root_, "Question");
  const NodeId ok = respond(question, "OK", EXANSWER_PUSH_BUTTON);
  ASSERT_EQ(ndgroup_set_prop_str(ok, kExkeyTestOptionalKeys, "k"), 0);
  wait_for_click(root_, "After");
  play_and_wait_at("Question");
  // This queues a key-down, a character and a key-up. The key-down alone presses the button; the
  // other two are delivered once the interaction waits again and must not count as further tries.
  exkey_press_key('k');
  ASSERT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("OK"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 1);
  run_until_idle();
  EXPECT_EQ(exkey_deliver(), 1) << "the character";
  EXPECT_EQ(exkey_deliver(), 1) << "the key-up";
  EXPECT_EQ(exkey_count(), 0);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("Question"));
  EXPECT_EQ(exbrdata_get_count(find("Question")), 1) << "taken once, through the press";
}

TEST_F(ExkeyTest, AKeypressResponseTakesItsKeyAndKeyAndKeyNumReadIt) {
  const NodeId question = ask(root_, "Question");
  respond(question, "CtrlA", EXANSWER_KEYPRESS, EXANSWER_EXIT);
  wait_for_click(root_, "After");
  play_and_wait_at("Question");
  take_trace();
  queue(KEY_EVENT_DOWN, KEY_CTRL | 'A');
  ASSERT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkernel_current_icon(), find("CtrlA"));
  const std::vector<std::string> trace = take_trace();
  // Both trigger lines carry 00000041, the key without its Ctrl part, and KeyNum reads the same
  // 0x41. Only the name in Key still tells that Ctrl was held.
  for (const char* line : {"trigger kind 8 id 00000041", "trigger kind 9 id 00000041"}) {
    EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end()) << line;
  }
  EXPECT_EQ(text_of(kExkeyTestKey), "CtrlA");
  EXPECT_EQ(integer_of(kExkeyTestKeyNum), 0x41);

  // A repeated key-down is used but fires nothing.
  run_until_idle();
  // The 1 in the third field marks the event as an auto-repeat. Key still changes to its name, so
  // updating the variable does not depend on the trigger being fired.
  const KeyEvent repeat{KEY_EVENT_DOWN, 0x10027, 1, 0};
  exkey_queue_key(&repeat);
  take_trace();
  ASSERT_EQ(exkey_deliver(), 1);
  // rfind with start position 0 can only match at the beginning, so it answers 0 exactly when the
  // line starts with the given text.
  for (const std::string& line : take_trace()) EXPECT_NE(line.rfind("trigger kind 9", 0), 0u) << line;
  EXPECT_EQ(text_of(kExkeyTestKey), "RightArrow");
}

TEST_F(ExkeyTest, CtrlQChoosesQuit) {
  wait_at_question();
  queue(KEY_EVENT_DOWN, KEY_CTRL | 'Q');
  ASSERT_EQ(exkey_deliver(), 1);
  // Delivery merely records the quit as a pending command. The window is still to be closed by the
  // kernel, which is why run_until_idle comes before the check that the run ended.
  EXPECT_EQ(exkernel_command_pending(), 1) << "the quit waits for the kernel";
  run_until_idle();
  EXPECT_EQ(sim_get_window(), 0u) << "the run ended";
}

}  // namespace
