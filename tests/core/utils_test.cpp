/*
 * Checks the helpers for the system version, pending input, mouse records, beeps, byte replacement
 * in memory blocks, word sums and distances, and the conversion between doubles and unsigned 16.16
 * numbers. System version, keys and message queue are simulated: a test sets them through the
 * platform layer, calls a helper and compares the answer. That state outlives a single test, so
 * the fixtures OsVersion and Input reset it in TearDown. Tests of blocks allocate and free their
 * own handles.
 */
#include "core/utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem32.h"
#include "core/ufixed.h"
#include "platform/posver.h"
#include "platform/psound.h"

namespace {

class OsVersion : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so a simulated version does not reach
  // later tests.
  void TearDown() override { posver_set(nullptr); }
};

TEST_F(OsVersion, DescribesEachPlatform) {
  struct Case {
    // The first member tells whether the extended query works, the last is the basic word. In
    // 0x00003303 the top bit is clear (NT), the low byte is major 3 and the next, 0x33, minor 51.
    // With the top bit set, 0x80000C03 is 3.12 and counts as Windows 95, while 0x80000A03 is 3.10
    // and counts as Win32s.
    PosVersion version;
    const char* description;
    // new_shell is the expected answer of three helpers: new shell, Explorer dialogs and 3D look.
    // NT 3.51 is NT without it.
    int win95, nt, new_shell;
  } cases[] = {
      {{true, POSVER_NT, 4, 0, 0}, "Windows NT (4.0)", 0, 1, 1},
      {{true, POSVER_NT, 3, 51, 0}, "Windows NT (3.51)", 0, 1, 0},
      {{true, POSVER_WINDOWS, 4, 0, 0}, "Windows 95 (4.0)", 1, 0, 1},
      {{true, POSVER_WIN32S, 3, 10, 0}, "Win32s on Windows 3.1", 0, 0, 0},
      // Without the extended query the basic word decides.
      {{false, 0, 0, 0, 0x00003303}, "Windows NT (3.51)", 0, 1, 0},
      {{false, 0, 0, 0, 0x80000004}, "Windows 95 (4.0)", 1, 0, 1},
      {{false, 0, 0, 0, 0x80000C03}, "Windows 95 (3.12)", 1, 0, 1},
      {{false, 0, 0, 0, 0x80000A03}, "Win32s on Windows 3.1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    posver_set(&c.version);
    // Asked again after each posver_set, so the description must follow the new version and not
    // stay at the first one found.
    const OsVersionInfo* os = utils_get_os_version();
    ASSERT_NE(os, nullptr);
    EXPECT_STREQ(os->description, c.description);
    EXPECT_EQ(os->description_length, static_cast<int32_t>(std::strlen(c.description)));
    EXPECT_EQ(utils_is_win95(), c.win95) << c.description;
    EXPECT_EQ(utils_is_nt(), c.nt) << c.description;
    EXPECT_EQ(utils_is_new_shell(), c.new_shell) << c.description;
    EXPECT_EQ(utils_use_explorer_dialogs(), c.new_shell) << c.description;
    EXPECT_EQ(utils_use_3d_look(), c.new_shell) << c.description;
  }
}

TEST(Utils, VersionLine) {
  char line[64];
  utils_get_version_line(line, sizeof line);
  EXPECT_STREQ(line, "3.5 (32-bit)");
  // Six bytes hold five characters and the terminator, so the line is cut after "3.5 (".
  char small[6];
  utils_get_version_line(small, sizeof small);
  EXPECT_STREQ(small, "3.5 (");
}

class Input : public ::testing::Test {
 protected:
  void TearDown() override {
    pmsg_clear();
    pinput_release_all();
  }
  static void post(WindowId w, uint32_t message, uint32_t wparam = 0) { pmsg_post(PMessage{w, message, wparam, 0}); }
};

// Break alone is no user break and leaves the queue as it was. With Ctrl down too, the key and
// both button messages are removed.
TEST_F(Input, UserBreakNeedsCtrlAndBreakAndEatsInput) {
  post(1, MSG_KEYDOWN, 'A');
  post(1, MSG_LBUTTONDOWN);
  post(1, MSG_NCLBUTTONDOWN);
  post(1, 0x0400);  // an application message survives
  pinput_set_key_down(VK_CANCEL, true);
  EXPECT_EQ(utils_user_break(), 0);
  EXPECT_EQ(utils_message_pending(), 1);
  pinput_set_key_down(VK_CONTROL, true);
  EXPECT_EQ(utils_user_break(), 1);
  PMessage m;
  // Window 0 and the range 0 to 0 filter nothing, and true removes the message. The queue is empty
  // afterwards, so 0x0400 was the only one left.
  ASSERT_TRUE(pmsg_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.message, 0x0400u);
  EXPECT_EQ(utils_message_pending(), 0);
}

// For window 1 everything up to and including its first Escape goes, and 'B' stays. The Escape of
// window 2 is neither counted nor removed.
TEST_F(Input, PeekEscapeStopsAtTheFirstEscapeOfTheWindow) {
  post(1, MSG_KEYDOWN, 'A');
  post(2, MSG_KEYDOWN, VK_ESCAPE);  // another window's
  post(1, MSG_KEYUP, 'A');
  post(1, MSG_KEYDOWN, VK_ESCAPE);
  post(1, MSG_KEYDOWN, 'B');
  EXPECT_EQ(utils_peek_escape(1), 1);
  PMessage m;
  ASSERT_TRUE(pmsg_peek(&m, 1, 0, 0, true));
  EXPECT_EQ(m.wparam, static_cast<uint32_t>('B'));
  EXPECT_EQ(utils_peek_escape(1), 0);
  ASSERT_TRUE(pmsg_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.window, 2u);
}

TEST_F(Input, MouseStillDownUntilANewPress) {
  EXPECT_EQ(utils_mouse_still_down(), 0);
  pinput_set_key_down(VK_LBUTTON, true);
  post(1, MSG_MOUSEMOVE);
  EXPECT_EQ(utils_mouse_still_down(), 1);
  // A new press in the queue means the button was let go in between, although the key state still
  // says down; a mere move does not.
  post(1, MSG_NCLBUTTONDOWN);
  EXPECT_EQ(utils_mouse_still_down(), 0);
  EXPECT_EQ(utils_message_pending(), 1);  // nothing removed
}

// The low word of position is x and the high word y, both signed: 0xFFFEFFFF gives -1, -2. The
// flags after them are double click, Shift, Ctrl, Alt and right button.
TEST_F(Input, MouseEventRecord) {
  struct Case {
    uint32_t message, key_state, position;
    bool alt;
    MouseEventRecord expected;
  } cases[] = {
      {MSG_LBUTTONDOWN, MK_SHIFT, 0x00200010, false, {7, 16, 32, 0, 1, 0, 0, 0}},
      {MSG_LBUTTONDBLCLK, MK_CONTROL, 0xFFFEFFFF, true, {7, -1, -2, 1, 0, 1, 1, 0}},
      {MSG_RBUTTONDBLCLK, 0, 0, false, {7, 0, 0, 1, 0, 0, 0, 1}},
      {MSG_MOUSEMOVE, MK_RBUTTON, 0, false, {7, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Alt is not among the bits of key_state, so it is set as a key.
    pinput_set_key_down(VK_MENU, c.alt);
    MouseEventRecord r;
    utils_make_mouse_event(7, c.message, c.key_state, c.position, &r);
    // r starts uninitialised and is compared as raw bytes, so a member left unset would show up
    // here.
    EXPECT_EQ(std::memcmp(&r, &c.expected, sizeof r), 0) << "message " << std::hex << c.message;
  }
}

TEST(Utils, BeepsAreCounted) {
  uint32_t before = psound_beep_count();
  utils_beep();
  EXPECT_EQ(psound_last_beep_type(), -1);
  utils_message_beep(0x30);
  EXPECT_EQ(psound_last_beep_type(), 0x30);
  EXPECT_EQ(psound_beep_count(), before + 2);
}

// Takes the length from the block, not from a terminator, so zero bytes are kept.
std::string block_text(MemHandle h) {
  return std::string(static_cast<const char*>(pmem_address(h)), static_cast<size_t>(mem32_size(h)));
}

TEST(Utils, ReplaceBytes) {
  struct Case {
    const char* initial;
    // A used size of -1 means the whole block. In the fourth row 8 bytes are used, so at position
    // 6 only 2 of the 9 can be replaced: 8 - 2 + 1 = 7 remain.
    int32_t used, position, old_length;
    const char* replacement;  // null: zeros
    int32_t new_length;
    // The position just behind the new bytes, such as 2 + 4 = 6 in the second row, or -1 when
    // refused.
    int32_t result;
    std::string expected;
  } cases[] = {
      {"abcdefghij", -1, 2, 3, "XY", 2, 4, "abXYfghij"},
      {"abcdefghij", -1, 2, 1, "WXYZ", 4, 6, "abWXYZdefghij"},
      {"abcdefghij", -1, 10, 0, "kl", 2, 12, "abcdefghijkl"},
      {"abcdefghij", 8, 6, 9, "Z", 1, 7, "abcdefZ"},  // old length cut to the used size
      {"abcdefghij", -1, 0, 0, nullptr, 2, 2, std::string("\0\0abcdefghij", 12)},
      {"abcdefghij", -1, 11, 0, "x", 1, -1, "abcdefghij"},  // beyond the used size
  };
  for (const Case& c : cases) {
    MemHandle h = mem32_new_copy(c.initial, 10);
    EXPECT_EQ(utils_replace_bytes(h, c.used, c.position, c.old_length, c.replacement, c.new_length), c.result)
        << c.initial << " @" << c.position;
    std::string text = block_text(h);
    // A block never shrinks below 8 bytes: compare what the result covers.
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
    mem32_free(h);
  }
}

TEST(Utils, ReplaceBytesFailsWithoutChangeWhenTheBlockCannotGrow) {
  MemHandle h = mem32_new_copy("abcdefgh", 8);
  // Set only after the block exists, so that the failure hits the growth from 8 to 11 bytes and
  // not the setup.
  pmem_fail_after(0);
  EXPECT_EQ(utils_replace_bytes(h, -1, 0, 0, "xyz", 3), -1);
  EXPECT_EQ(block_text(h), "abcdefgh");
  mem32_free(h);
}

// The sum starts as the byte count; each word but the last is added, then the bytes still left are
// or-ed in. With 4 bytes there is no word to add, so the result is 4.
TEST(Utils, SumWordsFoldsAllButTheLastWord) {
  const uint32_t words[3] = {0x10, 0x200, 0xFFFFFFFF};
  EXPECT_EQ(utils_sum_words(words, 4), 4u);
  EXPECT_EQ(utils_sum_words(words, 0), 0u);
  // n = 8: 8 + 0x10 = 0x18, | 8 = 0x18.
  EXPECT_EQ(utils_sum_words(words, 8), 0x18u);
  // n = 12: (12 + 0x10) | 12 = 0x1C; + 0x200 = 0x21C, | 8 = 0x21C.
  EXPECT_EQ(utils_sum_words(words, 12), 0x21Cu);
  // The count is taken as 16 bits: 65540 is 4.
  EXPECT_EQ(utils_sum_words(words, 65540), 4u);
}

TEST(Utils, DistanceSquaredDoesNotOverflow) {
  EXPECT_EQ(utils_distance_squared(1, 2, 4, 6), 25);
  // 140000 squared is 19,600,000,000, far beyond 32 bits; the ll suffixes keep the expected
  // product in 64 bits too.
  EXPECT_EQ(utils_distance_squared(-70000, 0, 70000, 0), 140000ll * 140000ll);
}

// A value is multiplied by 65536 and kept modulo 2^32: 1.5 gives 98304 = 0x18000, -1.5 gives 2^32
// - 98304 = 0xFFFE8000, and 65536.0 wraps to 0.
TEST(UFixed, ConvertsBothWays) {
  struct Case {
    double real;
    uint32_t fixed;
  } cases[] = {
      {1.5, 0x00018000}, {40000.5, 0x9C408000}, {0.0, 0}, {-1.5, 0xFFFE8000},
      {65535.5, 0xFFFF8000}, {1.0 / 65536.0, 1}, {65536.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ufixed_from_double(c.real), c.fixed) << c.real;
  EXPECT_DOUBLE_EQ(ufixed_to_double(0xFFFF8000), 65535.5);
  EXPECT_DOUBLE_EQ(ufixed_to_double(0x00018000), 1.5);
  // 1.00001 × 65536 is about 65536.66, which rounding would make 0x00010001.
  EXPECT_EQ(ufixed_from_double(1.00001), 0x00010000u);  // truncated
}

}  // namespace
