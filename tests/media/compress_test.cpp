// MACE expansion: hand-built blocks against a reference decoder that knows
// only the published table rows 0 and 1 (and fails the test if a block
// reaches another row), the channel layout of the input and output, and the
// state carried from call to call.
#include "media/compress.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Rows of the value tables: 2-bit fields (4 per row) and 3-bit fields (8).
const std::map<int, std::vector<int>> kCompressRows2 = {
    {0, {64, 216, -217, -65}},
    {1, {67, 226, -227, -68}},
    {64, {1061, 3539, -3540, -1062}},
    {127, {16615, 32767, -32768, -16616}},
};
// Field value v and its complement 7 - v are mirror values that add up to -1, as 37 and -38 do, so
// values 0 to 3 are the positive half and 4 to 7 the negative one.
const std::map<int, std::vector<int>> kCompressRows3 = {
    {0, {37, 116, 206, 330, -331, -207, -117, -38}},
    {1, {39, 121, 216, 346, -347, -217, -122, -40}},
    {64, {615, 1898, 3375, 5405, -5406, -3376, -1899, -616}},
    {127, {9639, 29727, 32767, 32767, -32768, -32768, -29728, -9640}},
};
// Small values lower the index and large ones raise it, so loud passages move on to rows with
// coarser values. A value and its complement have the same step.
const int kCompressSteps2[4] = {-18, 140, 140, -18};
const int kCompressSteps3[8] = {-13, 8, 76, 222, 222, 76, 8, -13};

// The decoder state of one channel, starting from zero. byte3 uses index and level; byte6 needs
// the other fields as well.
struct CompressRef {
  int16_t index = 0, level = 0;
  int16_t previous = 0, prior = 0, factor = 0, last_half = 0;

  // Reads one field's value from the row the index names now, then moves the index for the next
  // field. The lookup has to come first: a field's own step acts on its successors, not on itself.
  int16_t field(int v, bool three_bits) {
    const auto& rows = three_bits ? kCompressRows3 : kCompressRows2;
    // Bits 4 to 10 of the index are the row, so a row covers 16 index values: 8 is still row 0,
    // while 16 to 31 are row 1.
    const int row = (index & 0x7F0) / 16;
    auto it = rows.find(row);
    if (it == rows.end()) {
      ADD_FAILURE() << "the block reaches table row " << row;
      return 0;
    }
    const int value = it->second[static_cast<size_t>(v)];
    // The index loses a thirty-second of itself before the step is added. From 0, a 3-bit field of
    // 3 gives 222, which is row 13 and not in the map, so such a field can stand only at the end
    // of a test block.
    int next = index - (index >> 5) + (three_bits ? kCompressSteps3[v] : kCompressSteps2[v]);
    // The floor of 0 is what lets fields with negative steps hold a block in row 0: 0 - 13 becomes
    // 0 again.
    index = static_cast<int16_t>(next < 0 ? 0 : next);
    return static_cast<int16_t>(value);
  }
  // The lower limit is not symmetric: -32768 passes unchanged, but any sum below it becomes
  // -32767. byte6 limits its factor in the same way.
  static int16_t clip(int sum) { return static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32767 : sum); }
  // Takes the high byte and flips its top bit, which turns a signed value into an unsigned 8-bit
  // sample with silence at 0x80.
  static uint8_t sample(int s) { return static_cast<uint8_t>(((s >> 8) ^ 0x80) & 0xFF); }

  void byte3(uint8_t b, std::vector<uint8_t>* out) {
    // The 3:1 byte is read from its low bits up: 0x3E gives the fields 6, 3 and 1. byte6 reads the
    // same three groups from the top down.
    const int fields[3][2] = {{b & 7, 1}, {(b >> 3) & 3, 0}, {b >> 5, 1}};
    for (const auto& f : fields) {
      const int16_t s = clip(level + field(f[0], f[1] != 0));
      out->push_back(sample(s));
      // An eighth of the output leaks away before the next field is added: -331 leaves a level of
      // -289, since -331 >> 3 is -42.
      level = static_cast<int16_t>(s - (s >> 3));
    }
  }
  // Decodes three values from the byte, then interpolates between them and the two kept from the
  // byte before, to give six samples.
  void byte6(uint8_t b, std::vector<uint8_t>* out) {
    const int fields[3][2] = {{b >> 5, 1}, {(b >> 3) & 3, 0}, {b & 7, 1}};
    int16_t h[3];
    for (int i = 0; i < 3; ++i) {
      const int16_t current = field(fields[i][0], fields[i][1] != 0);
      // The factor grows while values keep the sign of the one before and shrinks when the sign
      // changes. A last_half of 0, as at the start, counts as positive.
      if ((current < 0) != (last_half < 0)) {
        factor = static_cast<int16_t>(factor - 314 < -32768 ? -32767 : factor - 314);
      } else {
        factor = static_cast<int16_t>(factor + 506 > 32767 ? 32767 : factor + 506);
      }
      const int16_t sum = clip(current + level);
      // The factor is a fraction of 32768. A first field of 3 gives the sum 330 with factor 506,
      // and 330 * 506 >> 15 leaves a level of 5.
      level = static_cast<int16_t>((sum * factor) >> 15);
      // Halved because each output sample adds two of these values. The shift keeps the sign, even
      // for -1, so last_half still serves the sign test above.
      h[i] = static_cast<int16_t>(sum >> 1);
      last_half = h[i];
    }
    const auto t = [](int x, int y) { return static_cast<int16_t>(static_cast<int16_t>(x - y) >> 2); };
    // Each pair of samples shares one correction, a quarter of a difference. The first comes to
    // previous plus three quarters of prior and a quarter of h[0], the second to previous plus the
    // reverse mix.
    const int16_t t1 = t(prior, h[0]);
    out->push_back(sample(previous + prior - t1));
    out->push_back(sample(previous + h[0] + t1));
    const int16_t t2 = t(previous, h[1]);
    out->push_back(sample(previous + h[0] - t2));
    out->push_back(sample(h[0] + h[1] + t2));
    const int16_t t3 = t(h[0], h[2]);
    out->push_back(sample(h[0] + h[1] - t3));
    out->push_back(sample(h[1] + h[2] + t3));
    // The history moves on after all six samples are out, since they still read the old pair.
    // prior is the older of the two values kept.
    previous = h[2];
    prior = h[1];
  }
};

std::vector<uint8_t> compress_reference(int32_t kind, const std::vector<uint8_t>& bytes) {
  CompressRef ref;
  std::vector<uint8_t> out;
  for (uint8_t b : bytes) kind == COMPRESS_MACE_3TO1 ? ref.byte3(b, &out) : ref.byte6(b, &out);
  return out;
}

// Expands one channel with the code under test. The 0x55 fill makes bytes left unwritten show up
// in a comparison. The 3:1 count is in two-byte groups, so that input needs an even length; the
// 6:1 count is in bytes.
std::vector<uint8_t> compress_mono(int32_t kind, const std::vector<uint8_t>& bytes, CompressState* state) {
  std::vector<uint8_t> out(bytes.size() * (kind == COMPRESS_MACE_3TO1 ? 3 : 6), 0x55);
  if (kind == COMPRESS_MACE_3TO1) {
    EXPECT_EQ(compress_expand_3to1(bytes.data(), out.data(), static_cast<int32_t>(bytes.size() / 2), state, 1, 1), 0);
  } else {
    EXPECT_EQ(compress_expand_6to1(bytes.data(), out.data(), static_cast<int32_t>(bytes.size()), state, 1, 1), 0);
  }
  return out;
}

TEST(CompressTest, HandBuiltBlocksDecodeAsTheTableRowsGive) {
  // Fields with steps -13 and -18 keep the index at 0 (row 0) and 3-bit
  // values 1 and 6 add 8, so the blocks stay in rows 0 and 1; every value of
  // a 3-bit field is tried as the block's last field, where its step no
  // longer matters.
  struct Case {
    int32_t kind;
    std::vector<uint8_t> bytes;
  };
  // In the first case 0x3E leaves the index at 8, the first field of 0x21 lifts it to 16, and the
  // middle field 0 therefore reads 67 from row 1 instead of 64.
  std::vector<Case> cases = {
      {COMPRESS_MACE_3TO1, {0x3E, 0x21, 0xC7, 0xA6}},
      {COMPRESS_MACE_3TO1, {0x00, 0x18, 0x07, 0xFF}},
      {COMPRESS_MACE_6TO1, {0xC1, 0xC1, 0x39, 0xC3}},
      {COMPRESS_MACE_6TO1, {0xE0, 0x07, 0xE7, 0x18, 0xFF, 0x00, 0x1F, 0xF8}},
  };
  for (uint8_t v = 0; v < 8; ++v) {
    cases.push_back({COMPRESS_MACE_3TO1, {0xC1, static_cast<uint8_t>(v << 5 | 0x1F)}});
    cases.push_back({COMPRESS_MACE_6TO1, {0x21, 0x27, static_cast<uint8_t>(0x38 | v)}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " last byte " << int{c.bytes.back()});
    EXPECT_EQ(compress_mono(c.kind, c.bytes, nullptr), compress_reference(c.kind, c.bytes));
  }
}

// The low three bits of 0x04 are decoded first. The second byte is there to complete the two-byte
// group.
TEST(CompressTest, AThreeBitFourFromZeroIsMinus331) {
  // -331 = 0xFEB5: its high byte 0xFE becomes the sample 0x7E.
  const std::vector<uint8_t> out = compress_mono(COMPRESS_MACE_3TO1, {0x04, 0x00}, nullptr);
  EXPECT_EQ(out[0], 0x7E);
}

TEST(CompressTest, StereoTakesEachChannelsGroupsAndWritesEveryOtherByte) {
  const std::vector<uint8_t> left = {0x3E, 0x21, 0xC7, 0xA6};
  const std::vector<uint8_t> right = {0x00, 0x18, 0x07, 0xFF};
  // 3:1: two-byte groups, channel 1 from bytes 0, 1, 4, 5.
  std::vector<uint8_t> input = {left[0], left[1], right[0], right[1], left[2], left[3], right[2], right[3]};
  std::vector<uint8_t> out(24, 0x55);
  // Two groups of two bytes give 12 samples per channel, 24 interleaved. Both calls write to the
  // same buffer, so the checks also show that the second leaves the first channel's bytes alone.
  compress_expand_3to1(input.data(), out.data(), 2, nullptr, 2, 1);
  compress_expand_3to1(input.data(), out.data(), 2, nullptr, 2, 2);
  const std::vector<uint8_t> l = compress_mono(COMPRESS_MACE_3TO1, left, nullptr);
  const std::vector<uint8_t> r = compress_mono(COMPRESS_MACE_3TO1, right, nullptr);
  for (size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(out[2 * k], l[k]) << k;
    EXPECT_EQ(out[2 * k + 1], r[k]) << k;
  }
  // 6:1: single bytes, channel 2 from bytes 1, 3, ...
  input = {left[0], right[0], left[1], right[1]};
  out.assign(24, 0x55);
  // Channel 1 is left out on purpose, so that its bytes must still hold the fill.
  compress_expand_6to1(input.data(), out.data(), 2, nullptr, 2, 2);
  const std::vector<uint8_t> r6 = compress_mono(COMPRESS_MACE_6TO1, {right[0], right[1]}, nullptr);
  for (size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(out[2 * k + 1], r6[k]) << k;
    EXPECT_EQ(out[2 * k], 0x55) << k;
  }
}

TEST(CompressTest, NoGroupWritesNothing) {
  const uint8_t input[4] = {1, 2, 3, 4};
  // The last count is the smallest 32-bit integer, written as a difference because its digits
  // alone do not fit an int.
  for (int32_t count : {0, -1, -2147483647 - 1}) {
    uint8_t out[24];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(compress_expand_3to1(input, out, count, nullptr, 1, 1), 0);
    EXPECT_EQ(compress_expand_6to1(input, out, count, nullptr, 1, 1), 0);
    for (uint8_t b : out) EXPECT_EQ(b, 0x55);
  }
}

TEST(CompressTest, AStateCarriesFromCallToCallUntilReset) {
  for (int32_t kind : {COMPRESS_MACE_3TO1, COMPRESS_MACE_6TO1}) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> bytes;
    // These bytes wander through rows the reference does not have, so the decoder is compared with
    // itself: one call against two.
    for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
    const std::vector<uint8_t> whole = compress_mono(kind, bytes, nullptr);
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 32);
    const std::vector<uint8_t> second(bytes.begin() + 32, bytes.end());
    // The state is not reset before its first use, so the test also relies on a new CompressState
    // being the zero state.
    CompressState state;
    std::vector<uint8_t> split = compress_mono(kind, first, &state);
    const std::vector<uint8_t> rest = compress_mono(kind, second, &state);
    split.insert(split.end(), rest.begin(), rest.end());
    EXPECT_EQ(split, whole);
    // After a reset the second half decodes as from the zero state.
    compress_reset_state(&state);
    EXPECT_EQ(compress_mono(kind, second, &state), compress_mono(kind, second, nullptr));
    // Shows that the carried state matters for these bytes; otherwise the comparisons above would
    // prove nothing.
    EXPECT_NE(compress_mono(kind, second, nullptr), rest);
    compress_reset_state(&state);
  }
}

}  // namespace
