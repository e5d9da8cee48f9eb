// The stored sound header: rate codes, building, checking and the older
// layout's conversion.
#include "media/imsdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/ufixed.h"
#include "tests/engine/harness.h"

namespace {

// Copies the bytes out because a header in a byte buffer need not be aligned for a double.
double stored_rate(const uint8_t* header) {
  double rate = 0;
  std::memcpy(&rate, header + SOUND_AT_RATE, sizeof rate);
  return rate;
}

// A 10-byte extended real of a whole number of at most 64 bits.
void put_extended(uint8_t* out, uint64_t whole) {
  // Shifts until the top bit is set, since the extended format stores its leading 1 explicitly.
  // 22050 takes 49 shifts, leaving exponent 14, stored with the bias as 16397. Zero has no bit to
  // find and would loop forever, so callers must pass a nonzero number.
  int exponent = 63;
  while (!(whole >> 63)) {
    whole <<= 1;
    --exponent;
  }
  std::memcpy(out, &whole, 8);
  rmfmt_put16(out + 8, static_cast<uint16_t>(16383 + exponent));
}

TEST(ImsdefRateCodes, ClassesAndPlaybackRates) {
  struct Case {
    double source;
    int32_t code;
    double played;  // Hz
  } const cases[] = {
      {5563.64, 1, 5563.6363525390625}, {7418.18, 2, 7418.18180847168}, {11127.0, 3, 11025.0},
      {11126.0, 3, 11025.0},            {22254.5, 4, 22050.0},          {11025.0, 5, 11025.0},
      {22050.0, 6, 22050.0},            {44100.0, 7, 44100.0},          {11025.5, 7, 11025.5},
      {8000.0, 7, 8000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    int32_t code = 0;
    double stored = 0;
    imsdef_rate_code_of_double(c.source, &code, &stored);
    EXPECT_EQ(code, c.code);
    double played = 0;
    // Codes 1 to 6 return 1 and play at a fixed rate whatever the source was, so 11127 and 11126
    // both play at 11025. Code 7 returns 0 and plays the stored double.
    EXPECT_EQ(imsdef_rate_of_code(code, stored, 1.0, &played), code == 7 ? 0 : 1);
    EXPECT_DOUBLE_EQ(played, c.played);
    // The 16.16 variant has no double to hand back, so it reports 0 where the other gives 7.
    EXPECT_EQ(imsdef_rate_code_of_fixed(ufixed_from_double(c.source)), code == 7 ? 0 : code);
  }
  double doubled = 0;
  EXPECT_EQ(imsdef_rate_of_code(7, 44100.0, 2.0, &doubled), 0);
  EXPECT_DOUBLE_EQ(doubled, 88200.0);
}

TEST(ImsdefBuild, FieldsFromTheSourceAndComputedOnes) {
  // The 0xEE fill makes a field the builder leaves unwritten show up as a wrong value.
  std::vector<uint8_t> header(SOUND_HEADER_SIZE + 4, 0xEE);
  const uint8_t extra[4] = {1, 2, 3, 4};
  EXPECT_EQ(imsdef_build_header(header.data(), 70000, SOUND_FORMAT_PCM, SOUND_MACE_NONE, 0, 2, 16, 12, 0, 22050.0, 0,
                                0, 0, extra, 4, 1),
            4);
  SoundHeader fields{};
  EXPECT_EQ(rmfmt_get32(header.data() + SOUND_AT_CHUNK_SIZE), 0u);  // set by whoever stores the data
  // Must come before the read, which refuses a chunk size of 0.
  rmfmt_put32(header.data() + SOUND_AT_CHUNK_SIZE, SOUND_IMPORT_CHUNK_SIZE);
  ASSERT_EQ(imsdef_read_header(header.data(), static_cast<int32_t>(header.size()), &fields), 0);
  EXPECT_EQ(fields.kind, SOUND_HEADER_KIND);
  EXPECT_EQ(fields.data_length, 70000);
  EXPECT_EQ(fields.value22, 60);
  EXPECT_EQ(fields.channels, 2);
  EXPECT_EQ(fields.container_bits, 16);
  EXPECT_EQ(fields.sample_bits, 12);
  EXPECT_EQ(fields.rate_code, 6);
  EXPECT_DOUBLE_EQ(fields.rate, 22050.0);
  // Computed because 0 was passed: 2 channels of 16 container bits make 4 bytes, not the 3 that 12
  // sample bits would give. At 22050 frames a second that is 88200 bytes.
  EXPECT_EQ(fields.block_align, 4);
  EXPECT_EQ(fields.bytes_per_second, 88200);
  EXPECT_EQ(fields.extra_count, 4);
  EXPECT_EQ(0, std::memcmp(header.data() + SOUND_AT_EXTRA, extra, 4));
  // The sample size wins when it is the larger; a 16.16 rate that fits no
  // class is code 7 with its double; given values are kept.
  std::vector<uint8_t> other(SOUND_HEADER_SIZE, 0xEE);
  // The double rate is 0, so the rate comes from the 16.16 argument: 0x1F400000 is 8000 times
  // 65536.
  imsdef_build_header(other.data(), 10, SOUND_FORMAT_MACE, SOUND_MACE_3TO1, 33, 1, 8, 16, 0, 0, 0x1F400000u, 7, 99,
                      nullptr, 0, 0);
  EXPECT_EQ(other[SOUND_AT_CONTAINER_BITS], 16);
  EXPECT_EQ(other[SOUND_AT_RATE_CODE], 7);
  EXPECT_DOUBLE_EQ(stored_rate(other.data()), 8000.0);
  EXPECT_EQ(rmfmt_get16(other.data() + SOUND_AT_VALUE22), 33);
  EXPECT_EQ(rmfmt_get16(other.data() + SOUND_AT_BLOCK_ALIGN), 7);
  EXPECT_EQ(rmfmt_get32(other.data() + SOUND_AT_BYTES_PER_SECOND), 99u);
  EXPECT_EQ(other[SOUND_AT_FORMAT], SOUND_FORMAT_MACE);
  EXPECT_EQ(other[SOUND_AT_MACE], SOUND_MACE_3TO1);
}

// Chunk 1 holds the header and the data starts at chunk 2, so the last chunk number is the count
// of data chunks plus one, and it must fit 16 bits. With 1-byte chunks, 65534 bytes end at chunk
// 65535 and one more byte is refused. INT32_MAX bytes in 65536-byte chunks need 32768 chunks and
// end at 32769.
TEST(ImsdefRead, HeadersThatCannotBePlayed) {
  struct Case {
    const char* what;
    int32_t size;
    uint16_t kind;
    int32_t chunk_size;
    int32_t data_length;
    int32_t result;
  } const cases[] = {
      {"fine", 48, 3, 65536, 1, 0},
      {"short", 47, 3, 65536, 1, -6},
      {"not a sound", 48, 2, 65536, 1, -6},
      {"chunk size 0", 48, 3, 0, 100, -6},
      {"negative chunk size", 48, 3, -1, 100, -6},
      {"no data", 48, 3, 65536, 0, -6},
      {"negative data length", 48, 3, 65536, INT32_MIN, -6},
      {"last chunk 65535", 48, 3, 1, 65534, 0},
      {"chunk number past 16 bits", 48, 3, 1, 65535, -6},
      {"largest data in 64 KB chunks", 48, 3, 65536, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t header[SOUND_HEADER_SIZE] = {};
    rmfmt_put16(header, c.kind);
    rmfmt_put32(header + SOUND_AT_CHUNK_SIZE, static_cast<uint32_t>(c.chunk_size));
    rmfmt_put32(header + SOUND_AT_DATA_LENGTH, static_cast<uint32_t>(c.data_length));
    SoundHeader fields{};
    EXPECT_EQ(imsdef_read_header(header, c.size, &fields), c.result);
  }
}

// The older layout keeps its rate as a 10-byte extended at offset 28. The conversion rewrites it
// in place as an 8-byte double, so everything behind it moves down two bytes: the word at 44 goes
// to 42 and the extra bytes from 50 to 48. The size is passed by pointer and shrinks by the same
// two.
TEST(ImsdefConvert, OlderHeaderBecomes48BytesWithTheSameRate) {
  std::vector<uint8_t> old(SOUND_OLD_HEADER_SIZE + 3);
  // Each byte ahead of the rate gets its own nonzero value, so one that is moved or cleared is
  // noticed.
  for (size_t i = 0; i < 28; ++i) old[i] = static_cast<uint8_t>(i + 1);
  put_extended(old.data() + 28, 22050);
  rmfmt_put16(old.data() + 38, 2);          // block align
  rmfmt_put32(old.data() + 40, 44100);      // bytes per second
  rmfmt_put16(old.data() + 44, 0x1111);
  rmfmt_put16(old.data() + 46, 0x2222);
  rmfmt_put16(old.data() + 48, 3);          // additional count
  old[50] = 0xA1;
  old[51] = 0xA2;
  old[52] = 0xA3;
  int32_t size = static_cast<int32_t>(old.size());
  ASSERT_EQ(imsdef_convert_header(old.data(), &size), 0);
  EXPECT_EQ(size, SOUND_HEADER_SIZE + 3);
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(old[i], i + 1);
  EXPECT_DOUBLE_EQ(stored_rate(old.data()), 22050.0);
  EXPECT_EQ(rmfmt_get16(old.data() + SOUND_AT_BLOCK_ALIGN), 2);
  EXPECT_EQ(rmfmt_get32(old.data() + SOUND_AT_BYTES_PER_SECOND), 44100u);
  EXPECT_EQ(rmfmt_get16(old.data() + 42), 0x1111);
  EXPECT_EQ(rmfmt_get16(old.data() + 44), 0x2222);
  EXPECT_EQ(rmfmt_get16(old.data() + SOUND_AT_EXTRA_COUNT), 3);
  EXPECT_EQ(old[48], 0xA1);
  EXPECT_EQ(old[50], 0xA3);
  // One byte less than the fixed part is refused, and the caller's size must stay as it was.
  int32_t short_size = SOUND_OLD_HEADER_SIZE - 1;
  EXPECT_EQ(imsdef_convert_header(old.data(), &short_size), -6);
  EXPECT_EQ(short_size, SOUND_OLD_HEADER_SIZE - 1);
}

}  // namespace

namespace {

class ImsdefIconTest : public harness::EngineHarness {};

TEST_F(ImsdefIconTest, AnIconsOlderHeaderIsConvertedInItsChunk) {
  const NodeId icon = piecebld_add(root_, NODE_SOUND, "Old");
  ASSERT_NE(icon, 0u);
  std::vector<uint8_t> old(SOUND_OLD_HEADER_SIZE);
  rmfmt_put16(old.data(), SOUND_HEADER_KIND);
  // The newer layout's offsets serve here because both layouts agree on the bytes ahead of the
  // rate. Behind it they differ, hence the literal 28 and 38 below.
  rmfmt_put32(old.data() + SOUND_AT_CHUNK_SIZE, 65536);
  rmfmt_put32(old.data() + SOUND_AT_DATA_LENGTH, 10);
  // With this code the rate is taken from the header's own number, so the converted double decides
  // what is read back.
  old[SOUND_AT_RATE_CODE] = SOUND_RATE_STORED;
  put_extended(old.data() + 28, 44100);
  rmfmt_put16(old.data() + 38, 1);
  MemHandle list = chunk_new_list(1);
  // Only the header chunk is written. The data length says 10, but neither the conversion nor the
  // header check needs the sample chunks.
  ASSERT_EQ(chunk_write_chunk(list, 1, mem32_new_copy(old.data(), SOUND_OLD_HEADER_SIZE), SOUND_OLD_HEADER_SIZE), 0);
  ASSERT_EQ(ndchunk_attach_list(icon, list, 0), 0);
  ASSERT_EQ(imsdef_convert_icon_sound(icon), 0);
  MemHandle stored = ndchunk_get_list(icon);
  ASSERT_NE(stored, 0u);
  int32_t size = 0;
  // This copy belongs to the test, which unlocks and frees it, while the list itself is handed
  // back through ndchunk_release_list.
  MemHandle header = chunk_take_copy(stored, 1, &size);
  ASSERT_NE(header, 0u);
  EXPECT_EQ(size, SOUND_HEADER_SIZE);
  SoundHeader fields{};
  EXPECT_EQ(imsdef_read_header(static_cast<const uint8_t*>(pmem_lock(header)), size, &fields), 0);
  pmem_unlock(header);
  pmem_free(header);
  ndchunk_release_list(stored, 0);
  EXPECT_DOUBLE_EQ(fields.rate, 44100.0);
  EXPECT_EQ(fields.block_align, 1);
  // Having nothing to convert counts as success, so a caller need not check first whether an icon
  // holds sound.
  EXPECT_EQ(imsdef_convert_icon_sound(root_), 0) << "an icon without sound";
}

}  // namespace
