// Streamed wave output on the recording device and the test clock: the
// ring and its settings, passes, MACE expansion across buffers and passes,
// keeping and closing the device, speed by reopening, and every failure
// telling the sound module once.
#include "media/waveout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ini.h"
#include "engine/task.h"
#include "media/compress.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"

namespace {

// The sound data the test reader serves, and what it was told.
struct WaveoutTestData {
  // The whole sound; the offsets passed to the reader index straight into it.
  std::vector<uint8_t> bytes;
  // Calls with a count of zero or less. The tests read this as the notice that a sound is over,
  // and expect it once per sound, not once per pass.
  int32_t ended = 0;
  // A read fails as a whole when its end passes this offset, even if it begins below it: with
  // 150000, a read of 2000 bytes at 149000 fails. A negative value turns the failure off.
  int32_t fail_from = -1;  // reads at or past this offset fail
};
// Global because the reader is a plain function with no context argument. SetUp replaces it, so no
// count or failure offset leaks into the next test.
WaveoutTestData g_waveout_test;

// Answers 1 for success and 0 for a refused read. A refusal returns before the copy, so the
// destination is left untouched.
int32_t waveout_test_reader(int32_t offset, int32_t count, void* destination) {
  // Tested before the range checks, so the offset of an end notice does not matter.
  if (count <= 0) {
    g_waveout_test.ended++;
    return 1;
  }
  // The sign of the offset is checked first, since a negative one would become a huge size_t. The
  // sum is made in size_t so that it cannot overflow int32_t.
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > g_waveout_test.bytes.size()) return 0;
  if (g_waveout_test.fail_from >= 0 && offset + count > g_waveout_test.fail_from) return 0;
  std::memcpy(destination, g_waveout_test.bytes.data() + offset, static_cast<size_t>(count));
  return 1;
}

// The defaults describe a valid uncompressed 8-bit mono sound at 11025 samples a second, so a test
// sets only the fields it is about.
struct WaveoutTestHeader {
  int32_t data_length = 0;
  int32_t chunk_size = 65536;
  uint8_t format = 1;
  uint8_t mace = 0;
  uint8_t channels = 1;
  uint8_t bits = 8;
  uint8_t rate_code = 5;
  // Matters with rate code 7, where the sample rate comes from this field; the tests with other
  // codes leave it 0.
  double rate = 0;
  uint16_t block_align = 0;
  int32_t bytes_per_second = 0;
  // The length of the block itself. 48 is accepted and 47 is refused as a bad format.
  int32_t size = 48;
};

// Builds the header block at the byte offsets the sound module reads. The handle goes to
// waveout_start and the tests do not free it; the failure test counts live blocks to show that a
// refused start leaves none behind.
MemHandle waveout_test_header(const WaveoutTestHeader& h) {
  // Zero filling matters: the offsets not written below, such as 22 and 23, must read as 0 and not
  // as leftovers.
  const MemHandle block = pmem_alloc(static_cast<size_t>(h.size), PMEM_MOVABLE | PMEM_ZEROINIT);
  auto* b = static_cast<uint8_t*>(pmem_lock(block));
  // A shorter block stays all zero, as its size alone is what the test is about.
  if (h.size >= 48) {
    const uint16_t kind = 3;
    // Copied with memcpy because several fields lie at offsets unaligned for their type, such as
    // the 4-byte one at 38.
    std::memcpy(b, &kind, 2);
    std::memcpy(b + 2, &h.chunk_size, 4);
    std::memcpy(b + 6, &h.data_length, 4);
    b[20] = h.format;
    b[21] = h.mace;
    b[24] = h.channels;
    b[25] = h.bits;
    b[26] = h.bits;
    b[27] = h.rate_code;
    std::memcpy(b + 28, &h.rate, 8);
    std::memcpy(b + 36, &h.block_align, 2);
    std::memcpy(b + 38, &h.bytes_per_second, 4);
  }
  pmem_unlock(block);
  return block;
}

// Repeatable noise: the same length and seed give the same bytes, so a lost, doubled or swapped
// stretch shows in a comparison. A length of 0 gives an empty vector.
std::vector<uint8_t> waveout_test_pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of this kind of generator repeat after very few
    // steps.
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

class WaveOutTest : public testing::Test {
 protected:
  void SetUp() override {
    // From here time moves only when a test advances the clock, so the length of a play does not
    // depend on the machine.
    pclock_freeze(100000);
    task_init();
    pwaveout_set_backend(nullptr);
    pwaveout_reset_recording();
    g_waveout_test = WaveoutTestData{};
    waveout_set_reader(waveout_test_reader);
  }
  void TearDown() override {
    // Runs while the reader is still set, so an end notice sent during the shutdown still has
    // somewhere to go.
    waveout_shutdown();
    waveout_set_reader(nullptr);
    // The settings test stores a buffer count and size under this section, and they must not reach
    // the next test.
    ini_put_string("SoundBuffers", nullptr, nullptr);
    pwaveout_reset_recording();
    task_free();
    pclock_unfreeze();
  }
  // Starts a sound of the given data.
  int32_t start(const WaveoutTestHeader& header, const std::vector<uint8_t>& data, int32_t plays,
                int32_t rate = 0x10000) {
    // Set before waveout_start, which already reads sound data before it returns.
    g_waveout_test.bytes = data;
    WaveoutTestHeader h = header;
    // Replaces whatever length the caller's header holds, so header and data agree. Empty data
    // gives 0, which is how the "no data" failure is made.
    h.data_length = static_cast<int32_t>(data.size());
    return waveout_start(waveout_test_header(h), h.size, plays, rate);
  }
  // Lets the clock and the service run until the sound ends (at most ms).
  void play_out(uint32_t ms = 600000) {
    // Steps of 100 ms let the service refill buffers as they finish. The limit only keeps a sound
    // that never ends from hanging the test; the check after the loop then reports it.
    for (uint32_t t = 0; t < ms && waveout_info().playing; t += 100) {
      pclock_advance(100);
      waveout_service();
    }
    EXPECT_FALSE(waveout_info().playing);
  }
};

TEST_F(WaveOutTest, SettingsOutsideTheirRangeFallBackToEightOf16384) {
  struct Case {
    const char* count;
    const char* size;
    int32_t expected_count;
    int32_t expected_size;
  };
  // Counts of 2 to 32 and sizes of 1024 to 65535 are taken. One bad value discards both: 4 buffers
  // of 65536 become 8 of 16384, not 4 of 16384. A null stands for a setting that is not there.
  const Case cases[] = {
      {nullptr, nullptr, 8, 16384}, {"1", "16384", 8, 16384}, {"33", "16384", 8, 16384},
      {"8", "1000", 8, 16384},      {"2", "1024", 2, 1024},    {"32", "65535", 32, 65535},
      {"4", "4096", 4, 4096},       {"4", "65536", 8, 16384},  {"-1", "4096", 8, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.count ? c.count : "-") << " " << (c.size ? c.size : "-"));
    ini_put_string("SoundBuffers", "buffer.count", c.count);
    ini_put_string("SoundBuffers", "buffer.size", c.size);
    ASSERT_EQ(waveout_init(), 0);
    EXPECT_EQ(waveout_info().buffer_count, c.expected_count);
    EXPECT_EQ(waveout_info().buffer_size, c.expected_size);
    // Before the first start the rate reads 0xFFFF, one below the 0x10000 of normal speed.
    EXPECT_EQ(waveout_info().rate, 0xFFFF);
    // The ring is made at the first start.
    ASSERT_EQ(start({}, waveout_test_pattern(100, 1), 1), 0);
    // The 100 bytes would fit in one buffer, yet the full ring is made.
    EXPECT_EQ(waveout_info().allocated, c.expected_count);
    play_out();
    // The settings are read by waveout_init, so the module is shut down before the next pair is
    // tried.
    waveout_shutdown();
  }
}

TEST_F(WaveOutTest, TheDeviceGetsTheStoredBytesExactly) {
  struct Case {
    const char* what;
    uint8_t channels;
    uint8_t bits;
    size_t length;
    int32_t plays;
  };
  // With the default 8 buffers of 16384, the first sound needs seven buffers. The second sends
  // 140002 bytes, at least nine buffers, so the ring is reused. Its 70001 bytes are no multiple of
  // a 4-byte frame, so the second pass starts in mid-frame and must still follow without padding.
  const Case cases[] = {
      {"8-bit mono, many buffers", 1, 8, 100000, 1},
      {"16-bit stereo, two passes", 2, 16, 70001, 2},
      {"one byte, three passes", 1, 8, 1, 3},
  };
  ASSERT_EQ(waveout_init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pwaveout_reset_recording();
    g_waveout_test.ended = 0;
    const std::vector<uint8_t> data = waveout_test_pattern(c.length, 7);
    WaveoutTestHeader h;
    h.channels = c.channels;
    h.bits = c.bits;
    ASSERT_EQ(start(h, data, c.plays), 0);
    play_out();
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < c.plays; ++i) expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(pwaveout_recording().bytes, expected);
    EXPECT_EQ(g_waveout_test.ended, 1);
  }
}

TEST_F(WaveOutTest, ASoundShorterThanABufferPutsItsPassesInTheFirstBuffer) {
  ASSERT_EQ(waveout_init(), 0);
  const std::vector<uint8_t> data = waveout_test_pattern(1000, 3);
  ASSERT_EQ(start({}, data, 3), 0);
  EXPECT_EQ(waveout_info().written, 1);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), data.begin(), data.end());
  // Compared before the clock has moved: the recording holds bytes as soon as they are written,
  // not when they have been heard. All 3000 bytes fit in one buffer of 16384.
  EXPECT_EQ(pwaveout_recording().bytes, expected);
  play_out();
}

TEST_F(WaveOutTest, NoBufferIsAnErrorAndOneBufferStillPlaysTheWholeSound) {
  ASSERT_EQ(waveout_init(), 0);
  g_waveout_test.bytes = waveout_test_pattern(100, 1);
  WaveoutTestHeader h;
  h.data_length = 100;
  // The header is allocated before the failure is armed, and start() is not used, so that the
  // failure hits the ring's buffers and not the header.
  MemHandle header = waveout_test_header(h);
  pmem_fail_after(0);
  EXPECT_EQ(waveout_start(header, 48, 1, 0x10000), WAVEOUT_NO_MEMORY);
  EXPECT_EQ(g_waveout_test.ended, 1);
  char text[64];
  wo_get_error_text(text, sizeof text, WAVEOUT_NO_MEMORY);
  EXPECT_STREQ(text, "memory allocation error");

  // The next start allocates again: one buffer, then a failure.
  const std::vector<uint8_t> data = waveout_test_pattern(50000, 2);
  g_waveout_test.bytes = data;
  h.data_length = 50000;
  header = waveout_test_header(h);
  pmem_fail_after(1);
  ASSERT_EQ(waveout_start(header, 48, 1, 0x10000), 0);
  pmem_fail_after(-1);
  // One buffer is enough to go on. The 50000 bytes then pass through it in at least four fills,
  // each waiting for the one before.
  EXPECT_EQ(waveout_info().allocated, 1);
  play_out();
  EXPECT_EQ(pwaveout_recording().bytes, data);
  // The failed start gave one notice and this sound gives the second.
  EXPECT_EQ(g_waveout_test.ended, 2);
}

TEST_F(WaveOutTest, UntilStoppedLoopsAndAStopCompletesTheSound) {
  ASSERT_EQ(waveout_init(), 0);
  const std::vector<uint8_t> data = waveout_test_pattern(3000, 9);
  ASSERT_EQ(start({}, data, -1), 0);
  // Five seconds play only about 55000 bytes. The check for more than 60000 below holds because
  // the recording also counts the buffers queued ahead.
  for (int i = 0; i < 50; ++i) {
    pclock_advance(100);
    EXPECT_EQ(waveout_service(), 1);
  }
  const std::vector<uint8_t>& bytes = pwaveout_recording().bytes;
  ASSERT_GT(bytes.size(), 20 * data.size());
  // The modulo checks the seam between passes too; the printed index is the first wrong byte.
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], data[i % data.size()]) << i;
  EXPECT_EQ(g_waveout_test.ended, 0);
  EXPECT_EQ(waveout_stop(0), 0);
  EXPECT_EQ(g_waveout_test.ended, 1);
  EXPECT_FALSE(waveout_info().playing);
  // A stop with 0 ends the sound but keeps the device, so a next sound of the same format need not
  // open it again.
  EXPECT_TRUE(waveout_info().device_open);
  EXPECT_EQ(waveout_service(), 0);
}

TEST_F(WaveOutTest, TheDeviceStaysOpenForOneFormatAndClosesWithinFiveSecondsOfTheEnd) {
  ASSERT_EQ(waveout_init(), 0);
  const std::vector<uint8_t> data = waveout_test_pattern(11025, 4);  // one second
  ASSERT_EQ(start({}, data, 1), 0);
  play_out();
  ASSERT_EQ(start({}, data, 1), 0);
  EXPECT_EQ(pwaveout_recording().opens.size(), 1u);
  // The close task runs while the second sound plays: it only waits.
  for (int i = 0; i < 60 && waveout_info().playing; ++i) {
    pclock_advance(100);
    // The close task falls due during the second sound and must not close the device under it.
    task_run_due(TASK_ENGINE);
    waveout_service();
  }
  EXPECT_FALSE(waveout_info().playing);
  EXPECT_TRUE(waveout_info().device_open);
  uint32_t closed_after = 0;
  // The bound lies a little above the five seconds allowed, so a device that never closes fails
  // the check below and does not loop forever.
  while (waveout_info().device_open && closed_after <= 6000) {
    pclock_advance(100);
    closed_after += 100;
    task_run_due(TASK_ENGINE);
  }
  EXPECT_LE(closed_after, 5000u);
  EXPECT_EQ(pwaveout_recording().closes, 1);
  EXPECT_EQ(waveout_info().rate, 0);
  EXPECT_EQ(waveout_info().close_task, 0);

  // Another format after a sound of one format reopens the device.
  ASSERT_EQ(start({}, data, 1), 0);
  play_out();
  WaveoutTestHeader stereo;
  stereo.channels = 2;
  ASSERT_EQ(start(stereo, data, 1), 0);
  // One open served the first two sounds, the second followed the timed close, and the third is
  // for stereo.
  ASSERT_EQ(pwaveout_recording().opens.size(), 3u);
  EXPECT_EQ(pwaveout_recording().opens[2].channels, 2);
  EXPECT_EQ(pwaveout_recording().closes, 2);
  play_out();
}

TEST_F(WaveOutTest, ADeviceWithoutRateControlIsReopenedNearTheSpeed) {
  struct Case {
    uint8_t code;
    double rate;
    int32_t speed;  // 16.16
    uint32_t expected;
  };
  // Code 6 at 0x13333 asks for about 26460 and gets 22050. Halfway speeds go to the rate farther
  // from the sound's own: 11025 at 1.5 and 44100 at 0.375 both ask for 16537.5, and get 22050 and
  // 11025. Code 1 at a quarter speed is not moved to a standard rate, and speed 0 still opens the
  // device.
  const Case cases[] = {
      {6, 0, 0x8000, 11025},         {6, 0, 0x20000, 44100},        {6, 0, 0x13333, 22050},
      {6, 0, 0x10000, 22050},        {5, 0, 0x18000, 22050},        {5, 0, 0x30001, 44100},
      {7, 44100.0, 0x6000, 11025},   {7, 44100.0, 0xC000, 22050},   {7, 44100.0, 0x40000, 44100},
      {1, 0, 0x4000, 5563},          {6, 0, 0, 11025},
  };
  ASSERT_EQ(waveout_init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.code} << " at " << c.speed);
    WaveoutTestHeader h;
    h.rate_code = c.code;
    h.rate = c.rate;
    ASSERT_EQ(start(h, waveout_test_pattern(4000, 5), 1, c.speed), 0);
    EXPECT_EQ(pwaveout_recording().opens.back().samples_per_sec, c.expected);
    // The two figures agree because the sound is mono with one byte per sample.
    EXPECT_EQ(pwaveout_recording().opens.back().avg_bytes_per_sec, c.expected);
    EXPECT_EQ(waveout_stop(1), 0);
  }
  // With rate control the device keeps its sample rate and takes the rate.
  waveout_shutdown();
  // Set between shutdown and init, so that the new init finds a device that can change its rate.
  pwaveout_recording().rate_control = true;
  ASSERT_EQ(waveout_init(), 0);
  WaveoutTestHeader h;
  h.rate_code = 6;
  ASSERT_EQ(start(h, waveout_test_pattern(4000, 5), 1, 0x8000), 0);
  // Half speed leaves the device at 22050 here, where the first row of the table above needed a
  // reopening at 11025.
  EXPECT_EQ(pwaveout_recording().opens.back().samples_per_sec, 22050u);
  EXPECT_EQ(pwaveout_recording().rate, 0x8000u);
  EXPECT_EQ(waveout_info().emulated_rate, 0);
  play_out();
}

TEST_F(WaveOutTest, ASpeedChangeWhilePlayingReopensTheDevice) {
  ASSERT_EQ(waveout_init(), 0);
  WaveoutTestHeader h;
  h.rate_code = 6;
  ASSERT_EQ(start(h, waveout_test_pattern(200000, 5), 1), 0);
  // About nine seconds of sound were started and the clock has not moved, so the change surely
  // meets a playing sound.
  EXPECT_EQ(waveout_set_rate(0x20000), 0);
  EXPECT_EQ(pwaveout_recording().opens.back().samples_per_sec, 44100u);
  EXPECT_EQ(waveout_info().rate, 0x20000);
  play_out();
  // The reopening in mid-sound must not count as an end.
  EXPECT_EQ(g_waveout_test.ended, 1);
}

TEST_F(WaveOutTest, MaceIsExpandedInWholeGroupsWithItsStateCarriedWithinAPass) {
  struct Case {
    const char* what;
    uint8_t mace;
    uint8_t channels;
    size_t length;
  };
  // 12000 bytes at 3:1 grow to 36000 a pass, more than two buffers, so the decoder state has to
  // survive the change of buffer.
  const Case cases[] = {
      {"3:1 mono over several buffers", 1, 1, 12000},
      {"3:1 stereo with a cut last group", 1, 2, 9003},
      {"6:1 stereo", 2, 2, 6000},
      {"6:1 mono with a cut last group", 2, 1, 4001},
  };
  ASSERT_EQ(waveout_init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pwaveout_reset_recording();
    const std::vector<uint8_t> data = waveout_test_pattern(c.length, 11);
    WaveoutTestHeader h;
    h.format = 3;
    h.mace = c.mace;
    h.channels = c.channels;
    ASSERT_EQ(start(h, data, 2), 0);
    ASSERT_EQ(pwaveout_recording().opens.size(), 1u);
    // The device is opened for the expanded sound, one byte per sample and channel.
    EXPECT_EQ(pwaveout_recording().opens.back().block_align, c.channels);
    play_out();
    // One pass decoded at once from the zero state, twice.
    const int32_t group = c.mace == 1 ? 2 * c.channels : c.channels;
    const int32_t whole = static_cast<int32_t>(c.length) / group * group;
    const int32_t per_byte = c.mace == 1 ? 3 : 6;
    std::vector<uint8_t> pass(static_cast<size_t>(whole * per_byte));
    // Channels count from 1, and each call fills its own channel's samples in the shared
    // interleaved pass.
    for (int32_t ch = 1; ch <= c.channels; ++ch) {
      if (c.mace == 1) {
        // The count is in groups per channel: 9000 bytes of stereo make 2250, each giving 6
        // samples, for 27000 bytes over both channels.
        compress_expand_3to1(data.data(), pass.data(), whole / c.channels / 2, nullptr, c.channels, ch);
      } else {
        compress_expand_6to1(data.data(), pass.data(), whole / c.channels, nullptr, c.channels, ch);
      }
    }
    std::vector<uint8_t> expected = pass;
    // The second pass equals the first, which holds only if the state starts over at zero between
    // passes.
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(pwaveout_recording().bytes, expected);
    waveout_stop(1);
  }
}

TEST_F(WaveOutTest, MaceShorterThanOneGroupEndsALoopingSound) {
  ASSERT_EQ(waveout_init(), 0);
  WaveoutTestHeader h;
  h.format = 3;
  h.mace = 1;
  h.channels = 2;
  // A stereo 3:1 group needs 4 bytes, so these 3 yield no sound at all. The start still succeeds,
  // and the endless loop must end by itself instead of spinning on empty passes.
  ASSERT_EQ(start(h, {1, 2, 3}, -1), 0);
  play_out();
  EXPECT_TRUE(pwaveout_recording().bytes.empty());
  EXPECT_EQ(g_waveout_test.ended, 1);
}

TEST_F(WaveOutTest, EveryFailureTellsTheSoundModuleOnceAndKeepsNoBlock) {
  struct Case {
    const char* what;
    WaveoutTestHeader header;
    size_t length;
    int32_t expected;
  };
  WaveoutTestHeader short_header;
  short_header.size = 47;
  WaveoutTestHeader no_chunk;
  no_chunk.chunk_size = 0;
  WaveoutTestHeader too_many_chunks;
  // With chunks of one byte, 70000 bytes of sound need chunk numbers above 65535.
  too_many_chunks.chunk_size = 1;
  WaveoutTestHeader adpcm;
  adpcm.format = 2;
  WaveoutTestHeader no_channel;
  no_channel.channels = 0;
  WaveoutTestHeader bad_rate;
  bad_rate.rate_code = 7;
  bad_rate.rate = -1.0;
  const Case cases[] = {
      {"header of 47 bytes", short_header, 100, WAVEOUT_BAD_FORMAT},
      {"no data", {}, 0, WAVEOUT_BAD_HEADER},
      {"chunk size 0", no_chunk, 100, WAVEOUT_BAD_HEADER},
      {"chunk number beyond 16 bits", too_many_chunks, 70000, WAVEOUT_BAD_HEADER},
      {"ADPCM", adpcm, 100, WAVEOUT_BAD_FORMAT},
      {"no channel", no_channel, 100, WAVEOUT_BAD_FORMAT},
      {"negative rate", bad_rate, 100, WAVEOUT_BAD_FORMAT},
  };
  ASSERT_EQ(waveout_init(), 0);
  // The ring is made by the first start.
  ASSERT_EQ(start({}, waveout_test_pattern(10, 1), 1), 0);
  play_out();
  waveout_stop(1);
  task_run_due(TASK_ENGINE);
  // Taken after one complete sound, so the ring that stays allocated is part of the count and only
  // a leak changes it.
  const size_t blocks = pmem_live_blocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_waveout_test.ended = 0;
    EXPECT_EQ(start(c.header, waveout_test_pattern(c.length, 1), 1), c.expected);
    EXPECT_EQ(g_waveout_test.ended, 1);
    EXPECT_FALSE(waveout_info().playing);
    task_run_due(TASK_ENGINE);  // purges a close task cancelled by the failure
    EXPECT_EQ(pmem_live_blocks(), blocks);
  }
  // A read that fails while the sound plays ends it with the device closed.
  g_waveout_test.ended = 0;
  // Beyond the 131072 bytes of a full ring, so the start succeeds and the failure comes later,
  // inside the service.
  g_waveout_test.fail_from = 150000;
  ASSERT_EQ(start({}, waveout_test_pattern(300000, 1), 1), 0);
  int32_t answer = 1;
  for (int i = 0; i < 100 && answer == 1; ++i) {
    pclock_advance(100);
    answer = waveout_service();
  }
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(g_waveout_test.ended, 1);
  // A failed read closes the device at once, unlike a normal end, which keeps it for a while.
  EXPECT_FALSE(waveout_info().device_open);
}

TEST_F(WaveOutTest, WithoutADeviceAStartAnswersSix) {
  struct Case {
    int32_t bind;
    int32_t devices;
  };
  // Three failed binds and one good bind with no devices. In the last, init answers 0 and only the
  // start reports that there is nothing to play on.
  for (const Case& c : {Case{-4, 1}, Case{-5, 1}, Case{-6, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.bind);
    pwaveout_recording().bind_result = c.bind;
    pwaveout_recording().devices = c.devices;
    EXPECT_EQ(waveout_init(), c.bind);
    EXPECT_EQ(waveout_info().devices, 0);
    g_waveout_test.ended = 0;
    EXPECT_EQ(start({}, waveout_test_pattern(100, 1), 1), WAVEOUT_NO_DEVICE);
    EXPECT_EQ(g_waveout_test.ended, 1);
    waveout_shutdown();
  }
  // After the shutdown the answer is "not enabled", which is a different code from having no
  // device.
  EXPECT_EQ(waveout_stop(0), WAVEOUT_NOT_ENABLED);
  EXPECT_EQ(waveout_set_rate(0x10000), WAVEOUT_NOT_ENABLED);
}

TEST_F(WaveOutTest, MoreThanSixteenChannelsAreToldAndSixteenPlay) {
  ASSERT_EQ(waveout_init(), 0);
  WaveoutTestHeader h;
  h.channels = 17;
  // Queued before the start, because the message comes up inside it. The empty queue checked
  // afterwards proves that the message was shown.
  pmodal_script_answer(229, 1);
  ASSERT_EQ(start(h, waveout_test_pattern(1700, 1), 1), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(pwaveout_recording().opens.back().channels, 16);
  play_out();
}

TEST(WaveOutTextTest, ErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {2, "device ID is out of range"},
      {8, "function isn't supported"},
      {32, "the sound's format is not supported"},
      {33, "still something playing"},
      {-1, "the data hook didn't supply the data"},
      {-6, "bad sound driver interface version"},
      {0, "unspecified error"},
      {12, "unspecified error"},
      {-7, "unspecified error"},
  };
  // The answer is the length of the text without its terminator; unlisted codes share one text.
  for (const Case& c : cases) {
    char text[128];
    EXPECT_EQ(wo_get_error_text(text, sizeof text, c.code), static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_STREQ(text, c.text) << c.code;
  }
  // Six bytes hold five characters and the terminator, and the answer counts what was stored, not
  // the full length.
  char small[6];
  EXPECT_EQ(wo_get_error_text(small, sizeof small, 2), 5);
  EXPECT_STREQ(small, "devic");
}

}  // namespace
