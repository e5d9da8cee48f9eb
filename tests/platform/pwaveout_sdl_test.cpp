// The desktop's wave-output back end on SDL's dummy audio driver (no sound
// card): the formats it takes, the rate it cannot change, and a reset that
// leaves nothing queued. Nothing here waits for the dummy device to play.
#include "platform/pwaveout_sdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/pwaveout.h"

namespace {

class PWaveOutSdlTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    opened_ = pwaveout_sdl_open();
  }
  void TearDown() override {
    pwaveout_sdl_close();
    unsetenv("SDL_AUDIODRIVER");
  }
  bool opened_ = false;
};

TEST_F(PWaveOutSdlTest, FormatsRateAndReset) {
  if (!opened_) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_STREQ(pwaveout_backend().name, "sdl");
  EXPECT_GE(pwaveout_num_devs(), 1);
  struct Case {
    uint16_t channels;
    uint16_t bits;
    int32_t expected;
  };
  const Case cases[] = {
      {1, 8, PWAVEOUT_OK},          {2, 16, PWAVEOUT_OK},         {3, 8, PWAVEOUT_BAD_FORMAT},
      {16, 8, PWAVEOUT_BAD_FORMAT}, {1, 12, PWAVEOUT_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits);
    PWaveFormat format;
    format.channels = c.channels;
    format.bits_per_sample = c.bits;
    format.samples_per_sec = 22050;
    PWaveOut device = 0;
    ASSERT_EQ(pwaveout_open(&device, format), c.expected);
    if (device == 0) continue;
    EXPECT_EQ(pwaveout_set_playback_rate(device, 0x8000), PWAVEOUT_NOT_SUPPORTED);
    std::vector<uint8_t> data(220500, 0x80);  // seconds of sound: never done at once
    PWaveHeader header{data.data(), static_cast<uint32_t>(data.size())};
    ASSERT_EQ(pwaveout_prepare(device, &header), PWAVEOUT_OK);
    ASSERT_EQ(pwaveout_write(device, &header), PWAVEOUT_OK);
    EXPECT_EQ(pwaveout_close(device), PWAVEOUT_STILL_PLAYING);
    EXPECT_EQ(pwaveout_reset(device), PWAVEOUT_OK);
    EXPECT_TRUE(pwaveout_is_done(device, &header));
    EXPECT_EQ(pwaveout_unprepare(device, &header), PWAVEOUT_OK);
    EXPECT_EQ(pwaveout_close(device), PWAVEOUT_OK);
  }
}

}  // namespace
