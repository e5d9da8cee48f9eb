// MACE expansion: picks one channel's bytes out of the interleaved input,
// has the host's decoder (platform/pmace) decode them and writes the high
// byte of each sample, XOR 0x80, every channels bytes of the output.
#include "media/compress.h"

#include <algorithm>
#include <vector>

#include "core/errcode.h"
#include "platform/pmace.h"

namespace {

struct CompressScratch {
  std::vector<uint8_t> bytes;     // one channel's input
  std::vector<int16_t> samples;  // its decoded samples
};

CompressScratch g_compress;

// Decodes count bytes of the channel (groups of unit bytes, interleaved
// with the other channels' groups) into per_byte * count samples. What the
// decoder does not give is silence.
int32_t compress_expand(int32_t kind, const uint8_t* input, uint8_t* output, int32_t count, int32_t unit,
                        CompressState* state, int32_t channels, int32_t channel) {
  if (count <= 0 || channels < 1 || channel < 1 || channel > channels) return 0;
  const size_t per_byte = kind == COMPRESS_MACE_3TO1 ? 3 : 6;
  const size_t stride = static_cast<size_t>(channels);
  const size_t samples = static_cast<size_t>(count) * per_byte;

  CompressState local;
  CompressState* use = state != nullptr ? state : &local;
  if (use->decoder != nullptr && use->kind != kind) compress_reset_state(use);
  if (use->decoder == nullptr) {
    use->decoder = pmace_open(kind);
    use->kind = kind;
  }

  std::vector<uint8_t>& bytes = g_compress.bytes;
  bytes.resize(static_cast<size_t>(count));
  const size_t group_stride = stride * static_cast<size_t>(unit);
  const uint8_t* in = input + static_cast<size_t>(channel - 1) * static_cast<size_t>(unit);
  for (int32_t i = 0; i < count; i += unit, in += group_stride) std::copy(in, in + unit, bytes.data() + i);
  std::vector<int16_t>& decoded = g_compress.samples;
  decoded.resize(samples);
  const int32_t got = pmace_decode(use->decoder, bytes.data(), count, decoded.data(), static_cast<int32_t>(samples));
  if (state == nullptr) compress_reset_state(&local);

  const size_t good = got > 0 ? static_cast<size_t>(got) : 0;
  uint8_t* out = output + (channel - 1);
  for (size_t k = 0; k < samples; ++k, out += stride) {
    *out = k < good ? static_cast<uint8_t>((static_cast<uint16_t>(decoded[k]) >> 8) ^ 0x80) : COMPRESS_SILENCE;
  }
  return good == samples ? 0 : -1;
}

}  // namespace

int32_t compress_load_tables() { return pmace_available() ? 0 : static_cast<int32_t>(ERR_FILE_DAMAGED); }

void compress_free_tables() {
  pmace_free_scratch();
  g_compress = CompressScratch{};
}

int32_t compress_expand_3to1(const uint8_t* input, uint8_t* output, int32_t groups, CompressState* state,
                             int32_t channels, int32_t channel) {
  if (groups <= 0 || groups > INT32_MAX / 2) return 0;
  return compress_expand(COMPRESS_MACE_3TO1, input, output, groups * 2, 2, state, channels, channel);
}

int32_t compress_expand_6to1(const uint8_t* input, uint8_t* output, int32_t bytes, CompressState* state,
                             int32_t channels, int32_t channel) {
  return compress_expand(COMPRESS_MACE_6TO1, input, output, bytes, 1, state, channels, channel);
}

void compress_reset_state(CompressState* state) {
  if (state == nullptr) return;
  pmace_close(state->decoder);
  state->decoder = nullptr;
  state->kind = 0;
}
