// Superclasses: the chain runs from the last procedure given to the first
// and then to the base class, each step only when the one before passes the
// message on; the base class's own bytes come along.
#include "desk/suprcls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pctl.h"

namespace {

// Window procedures are plain functions and cannot carry state of their own, so they note their
// visits in this global list. SetUp clears it, and so do the tests between messages.
std::vector<std::string> g_suprcls_trail;
// The three test messages are consecutive with this one lowest. One comparison with it keeps the
// ordinary window messages, such as those sent at creation, out of the trail.
constexpr uint32_t kSuprclsProbe = MSG_USER + 7;
constexpr uint32_t kSuprclsNested = MSG_USER + 8;
constexpr uint32_t kSuprclsSwallowed = MSG_USER + 9;

// Adds 10 on the way back, after the rest of the chain has answered. The probe's final 11 is the
// base's 1 plus this 10, which shows that results travel back up through each step.
int32_t suprcls_test_first(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message >= kSuprclsProbe) g_suprcls_trail.push_back("first");
  return suprcls_call_previous(window, message, wparam, lparam) + (message == kSuprclsProbe ? 10 : 0);
}

// Holds the cases where a message does not simply pass: one it answers itself with 7, and one
// during which it sends another message to the same window.
int32_t suprcls_test_second(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message >= kSuprclsProbe) g_suprcls_trail.push_back("second");
  if (message == kSuprclsSwallowed) return 7;
  if (message == kSuprclsNested) {
    // A message sent to the window while this one travels: it runs the
    // whole chain, and this one goes on from where it was.
    pwin_send(window, kSuprclsProbe, 0, 0);
  }
  return suprcls_call_previous(window, message, wparam, lparam);
}

// Answers the probe with 1, so that a probe reaching the end of the chain can be told from one
// that was dropped on the way.
int32_t suprcls_test_base(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message >= kSuprclsProbe) g_suprcls_trail.push_back("base");
  return message == kSuprclsProbe ? 1 : pwin_default_proc(window, message, wparam, lparam);
}

class SuprclsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_suprcls_trail.clear();
    pctl_register_classes();
  }
  void TearDown() override {
    for (WindowId w : made_) pwin_destroy(w);
  }
  WindowId make(const char* class_name, const char* text = "") {
    // A hidden popup without a parent is enough, as the tests send their messages straight to the
    // window.
    const WindowId w = pwin_create({class_name, text, {0, 0, 100, 20}, 0, 0, PWIN_STYLE_POPUP, false});
    made_.push_back(w);
    return w;
  }

  std::vector<WindowId> made_;
};

TEST_F(SuprclsTest, MessagesTravelFromTheLastProcedureToTheBase) {
  PWinClass base{};
  base.name = "SuprclsTestBase";
  base.proc = suprcls_test_base;
  base.class_extra = 6;
  base.window_extra = 4;
  base.cursor = PWIN_CURSOR_IBEAM;
  ASSERT_TRUE(pwin_register_class(base));
  const WindowId keeper = make("SuprclsTestBase");
  // Class bytes are reached through a window, hence the keeper. Two 4-byte writes fill the 6
  // bytes: the second starts at offset 2 and repeats 22 11 there before adding 66 55.
  pwin_set_class_long(keeper, 0, 0x11223344);
  pwin_set_class_long(keeper, 2, 0x55661122);  // bytes 0-5: 44 33 22 11 66 55

  ASSERT_EQ(suprcls_register("SuprclsTestBase", "SuprclsTestDerived", {suprcls_test_first, suprcls_test_second}), 1);
  PWinClass derived{};
  ASSERT_TRUE(pwin_get_class_info("SuprclsTestDerived", &derived));
  // The derived class needs the base's 6 bytes, 8 of its own and 4 for each of the two procedures,
  // 22 in all. Each window gets 2 bytes on top of the base's 4.
  EXPECT_EQ(derived.class_extra, 6 + 8 + 2 * 4);
  EXPECT_EQ(derived.window_extra, 4 + 2);
  EXPECT_EQ(derived.cursor, PWIN_CURSOR_IBEAM);

  const WindowId w = make("SuprclsTestDerived");
  // The base's bytes stay at offset 0 in the derived class, so code that reads them by offset
  // works on both.
  EXPECT_EQ(pwin_get_class_long(w, 0), 0x11223344) << "the base class's bytes are copied";
  EXPECT_EQ(pwin_get_class_long(w, 2), 0x55661122);

  EXPECT_EQ(pwin_send(w, kSuprclsProbe, 0, 0), 11);
  EXPECT_EQ(g_suprcls_trail, (std::vector<std::string>{"second", "first", "base"}));

  g_suprcls_trail.clear();
  EXPECT_EQ(pwin_send(w, kSuprclsSwallowed, 0, 0), 7);
  EXPECT_EQ(g_suprcls_trail, (std::vector<std::string>{"second"})) << "a procedure that keeps a message ends it";

  g_suprcls_trail.clear();
  // The outer message logs second and then sends the probe, which logs second, first, base. Only
  // then does the outer one go on with first and base. If the inner message disturbed the outer
  // one's position in the chain, the last two entries would be wrong or absent.
  pwin_send(w, kSuprclsNested, 0, 0);
  EXPECT_EQ(g_suprcls_trail,
            (std::vector<std::string>{"second", "second", "first", "base", "first", "base"}));
}

TEST_F(SuprclsTest, StandardControlsKeepTheirBehaviourUnderTheChain) {
  ASSERT_EQ(suprcls_register("edit", "SuprclsTestEdit", {suprcls_test_first, suprcls_test_second}), 1);
  ASSERT_EQ(suprcls_register("static", "SuprclsTestPrompt", {suprcls_test_second}), 1);
  const WindowId edit = make("SuprclsTestEdit", "chained");
  const WindowId prompt = make("SuprclsTestPrompt", "Name:");
  pctl_set_text(edit, "typed");
  EXPECT_EQ(pctl_get_text(edit), "typed");
  pwin_send(edit, PCTL_EM_SETSEL, 1, 3);
  // The answer packs the start of the selection into the low word and the end into the high word:
  // 1 and 3.
  EXPECT_EQ(pwin_send(edit, PCTL_EM_GETSEL, 0, 0), 1 | (3 << 16)) << "the edit field's own procedure answers";
  EXPECT_EQ(pctl_get_text(prompt), "Name:");
  PWinClass info{};
  ASSERT_TRUE(pwin_get_class_info("SuprclsTestEdit", &info));
  PWinClass edit_info{};
  ASSERT_TRUE(pwin_get_class_info("edit", &edit_info));
  // The extra is 2 bytes here as well, on a base class whose own size the test does not assume.
  EXPECT_EQ(info.window_extra, edit_info.window_extra + 2);
}

TEST_F(SuprclsTest, RegistrationsThatCannotBeMadeFail) {
  ASSERT_EQ(suprcls_register("static", "SuprclsTestOnce", {suprcls_test_first}), 1);
  // The first registration under this name succeeded, so it is the one name missing from the final
  // check.
  EXPECT_EQ(suprcls_register("static", "SuprclsTestOnce", {suprcls_test_first}), 0) << "the name is taken";
  EXPECT_EQ(suprcls_register("SuprclsNoSuchBase", "SuprclsTestOrphan", {suprcls_test_first}), 0);
  EXPECT_EQ(suprcls_register("static", "SuprclsTestEmpty", {}), 0);
  // A null anywhere in the list refuses the whole registration, even when the procedures before it
  // are good.
  EXPECT_EQ(suprcls_register("static", "SuprclsTestNull", {suprcls_test_first, nullptr}), 0);
  // A named initializer_list keeps its array alive as long as the variable itself, so it can still
  // be passed on further down.
  std::initializer_list<PWinProc> many = {
      suprcls_test_first, suprcls_test_first, suprcls_test_first, suprcls_test_first, suprcls_test_first,
      suprcls_test_first, suprcls_test_first, suprcls_test_first, suprcls_test_first, suprcls_test_first};
  PWinClass big{};
  big.name = "SuprclsTestBig";
  big.class_extra = 1000;
  ASSERT_TRUE(pwin_register_class(big));
  // 1000 bytes of the base, 8 fixed and 4 for each of ten procedures make the 1048.
  EXPECT_EQ(suprcls_register("SuprclsTestBig", "SuprclsTestTooBig", many), 0) << "1048 bytes do not fit";
  for (const char* name : {"SuprclsTestOrphan", "SuprclsTestEmpty", "SuprclsTestNull", "SuprclsTestTooBig"}) {
    // A refused registration must leave no half-made class behind under the new name.
    EXPECT_FALSE(pwin_class_exists(name)) << name;
  }
}

}  // namespace
