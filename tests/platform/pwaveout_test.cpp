// The wave-output device over the recording back end: done marks follow the
// tick clock, every byte written is kept, and the codes wave output relies
// on come back where it relies on them.
#include "platform/pwaveout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pclock.h"

namespace {

// The sizes are derived from channels and bits: 2 channels at 16 bits give a block of 2 * 16 / 8 =
// 4 bytes, and at 1000 samples a second 4000 bytes a second. The done times in the tests below
// rest on these numbers. The format tag keeps its default.
PWaveFormat pwaveout_test_format(uint16_t channels, uint16_t bits, uint32_t rate) {
  PWaveFormat format;
  format.channels = channels;
  format.bits_per_sample = bits;
  format.samples_per_sec = rate;
  format.block_align = static_cast<uint16_t>(channels * bits / 8);
  format.avg_bytes_per_sec = rate * format.block_align;
  return format;
}

// The clock is frozen at 1000, so time passes just by what a test advances and done marks can be
// checked to the millisecond. The null back end selects the recording one, whose state is cleared
// before and after each test.
class PWaveOutTest : public testing::Test {
 protected:
  void SetUp() override {
    pwaveout_set_backend(nullptr);
    pwaveout_reset_recording();
    pclock_freeze(1000);
  }
  // A device with queued sound answers close with PWAVEOUT_STILL_PLAYING, so the reset has to come
  // first or the device would stay open into the next test. Tests that close device_ themselves
  // set it to 0 to skip this.
  void TearDown() override {
    if (device_ != 0) {
      pwaveout_reset(device_);
      pwaveout_close(device_);
    }
    pwaveout_reset_recording();
    pclock_unfreeze();
  }
  PWaveOut device_ = 0;
};

TEST_F(PWaveOutTest, BuffersAreDoneInOrderOnTheClockAndEveryByteIsKept) {
  // 8000 bytes per second: 800 bytes take 100 ms.
  ASSERT_EQ(pwaveout_open(&device_, pwaveout_test_format(1, 8, 8000)), PWAVEOUT_OK);
  std::vector<uint8_t> a(800, 1);
  std::vector<uint8_t> b(400, 2);
  PWaveHeader ha{a.data(), 800};
  PWaveHeader hb{b.data(), 400};
  EXPECT_EQ(pwaveout_write(device_, &ha), PWAVEOUT_UNPREPARED);
  ASSERT_EQ(pwaveout_prepare(device_, &ha), PWAVEOUT_OK);
  ASSERT_EQ(pwaveout_prepare(device_, &hb), PWAVEOUT_OK);
  ASSERT_EQ(pwaveout_write(device_, &ha), PWAVEOUT_OK);
  ASSERT_EQ(pwaveout_write(device_, &hb), PWAVEOUT_OK);
  EXPECT_EQ(pwaveout_write(device_, &hb), PWAVEOUT_STILL_PLAYING);
  EXPECT_EQ(pwaveout_unprepare(device_, &ha), PWAVEOUT_STILL_PLAYING);
  EXPECT_EQ(pwaveout_close(device_), PWAVEOUT_STILL_PLAYING);

  // The second buffer starts where the first ends: 400 bytes take 50 ms, so the marks fall 100 and
  // 150 ms after the writes. Stopping at 99 first catches a mark that comes early.
  pclock_advance(99);
  EXPECT_FALSE(pwaveout_is_done(device_, &ha));
  pclock_advance(1);
  EXPECT_TRUE(pwaveout_is_done(device_, &ha));
  EXPECT_FALSE(pwaveout_is_done(device_, &hb));
  pclock_advance(50);
  EXPECT_TRUE(pwaveout_is_done(device_, &hb));
  EXPECT_EQ(pwaveout_unprepare(device_, &ha), PWAVEOUT_OK);

  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(pwaveout_recording().bytes, expected);
  // The second buffer is done but still prepared here; being done is enough for the close to
  // succeed.
  EXPECT_EQ(pwaveout_close(device_), PWAVEOUT_OK);
  device_ = 0;
  EXPECT_EQ(pwaveout_recording().closes, 1);
}

TEST_F(PWaveOutTest, AQueueThatRanDryStartsAgainWhenWrittenTo) {
  ASSERT_EQ(pwaveout_open(&device_, pwaveout_test_format(2, 16, 1000)), PWAVEOUT_OK);  // 4000 bytes/s
  std::vector<uint8_t> data(400);
  PWaveHeader h{data.data(), 400};
  pwaveout_prepare(device_, &h);
  pwaveout_write(device_, &h);
  // The 100 ms of sound ran out 4900 ms ago. The second write must take its 100 ms from the
  // current time; counted from the old end of the queue it would be done at once.
  pclock_advance(5000);
  ASSERT_TRUE(pwaveout_is_done(device_, &h));
  pwaveout_unprepare(device_, &h);
  pwaveout_prepare(device_, &h);
  pwaveout_write(device_, &h);
  pclock_advance(99);
  EXPECT_FALSE(pwaveout_is_done(device_, &h));
  pclock_advance(1);
  EXPECT_TRUE(pwaveout_is_done(device_, &h));
}

TEST_F(PWaveOutTest, ResetMarksEveryQueuedBufferDone) {
  ASSERT_EQ(pwaveout_open(&device_, pwaveout_test_format(1, 8, 8000)), PWAVEOUT_OK);
  std::vector<uint8_t> data(8000);
  PWaveHeader h{data.data(), 8000};
  pwaveout_prepare(device_, &h);
  pwaveout_write(device_, &h);
  // The clock stands still in this test, so the one second of sound can become done just through
  // the reset.
  ASSERT_FALSE(pwaveout_is_done(device_, &h));
  EXPECT_EQ(pwaveout_reset(device_), PWAVEOUT_OK);
  EXPECT_TRUE(pwaveout_is_done(device_, &h));
  EXPECT_EQ(pwaveout_close(device_), PWAVEOUT_OK);
  device_ = 0;
}

TEST_F(PWaveOutTest, RateIsNotSupportedWithoutRateControl) {
  ASSERT_EQ(pwaveout_open(&device_, pwaveout_test_format(1, 8, 8000)), PWAVEOUT_OK);
  EXPECT_EQ(pwaveout_set_playback_rate(device_, 0x8000), PWAVEOUT_NOT_SUPPORTED);
  // The flag is set after the open, so the device has to consult it when the rate is set, not when
  // it is opened.
  pwaveout_recording().rate_control = true;
  EXPECT_EQ(pwaveout_set_playback_rate(device_, 0x8000), PWAVEOUT_OK);
  // At half speed 800 bytes take 200 ms.
  std::vector<uint8_t> data(800);
  PWaveHeader h{data.data(), 800};
  pwaveout_prepare(device_, &h);
  pwaveout_write(device_, &h);
  pclock_advance(199);
  EXPECT_FALSE(pwaveout_is_done(device_, &h));
  pclock_advance(1);
  EXPECT_TRUE(pwaveout_is_done(device_, &h));
}

TEST_F(PWaveOutTest, OpenAnswers) {
  struct Case {
    const char* what;
    PWaveFormat format;
    int32_t devices;
    int32_t expected;
  };
  PWaveFormat adpcm = pwaveout_test_format(1, 4, 8000);
  adpcm.format_tag = PWAVEOUT_TAG_ADPCM;
  const Case cases[] = {
      {"8-bit mono", pwaveout_test_format(1, 8, 11025), 1, PWAVEOUT_OK},
      {"16-bit stereo", pwaveout_test_format(2, 16, 44100), 1, PWAVEOUT_OK},
      {"ADPCM", adpcm, 1, PWAVEOUT_BAD_FORMAT},
      {"12-bit samples", pwaveout_test_format(1, 12, 8000), 1, PWAVEOUT_BAD_FORMAT},
      {"no channel", pwaveout_test_format(0, 8, 8000), 1, PWAVEOUT_BAD_FORMAT},
      {"rate 0", pwaveout_test_format(1, 8, 0), 1, PWAVEOUT_BAD_FORMAT},
      {"no device", pwaveout_test_format(1, 8, 8000), 0, PWAVEOUT_NO_DRIVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pwaveout_recording().devices = c.devices;
    EXPECT_EQ(pwaveout_num_devs(), c.devices);
    PWaveOut device = 0;
    EXPECT_EQ(pwaveout_open(&device, c.format), c.expected);
    EXPECT_EQ(device != 0, c.expected == PWAVEOUT_OK);
    // The device must be closed within the pass: while it is open a second open gets
    // PWAVEOUT_ALLOCATED, which would fail the next case.
    if (device != 0) {
      PWaveOut second = 0;
      EXPECT_EQ(pwaveout_open(&second, c.format), PWAVEOUT_ALLOCATED);
      EXPECT_EQ(pwaveout_close(device), PWAVEOUT_OK);
      EXPECT_EQ(pwaveout_close(device), PWAVEOUT_BAD_DEVICE);
    }
  }
}

TEST_F(PWaveOutTest, BindAnswersTheSwitch) {
  for (int32_t code : {0, -4, -5, -6}) {
    pwaveout_recording().bind_result = code;
    EXPECT_EQ(pwaveout_bind(), code);
  }
}

}  // namespace
