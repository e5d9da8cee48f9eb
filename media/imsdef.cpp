// The stored sound header and its rate codes.
#include "media/imsdef.h"

#include <cmath>
#include <cstring>

#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/rmfmt.h"
#include "core/ufixed.h"
#include "model/clib.h"
#include "script/evalreal.h"

namespace {

// The older layout: the extended rate at 28 and the fields that follow it.
constexpr int32_t kImsdefOldExtendedSize = 10;
// Used only by the static_assert in imsdef_convert_header, which ties the two layouts together.
constexpr int32_t kImsdefOldExtra = 50;
constexpr int32_t kImsdefDefaultValue22 = 60;

// The 16.16 classes of codes 1 to 4 (the rate with its low 17 bits
// cleared, a 2 Hz window) and the exact rates of codes 5 and 6.
constexpr uint32_t kImsdefWindowMask = ~0x1FFFFu;
// Whole hertz sit in the high 16 bits: 5562, 7418, 11126 and 22254. Each class covers that value
// up to, but not including, 2 Hz more. 11025 masks to 11024 and 22050 to itself, so neither falls
// in a class and the exact tests still see them.
constexpr uint32_t kImsdefWindows[] = {0x15BA0000u, 0x1CFA0000u, 0x2B760000u, 0x56EE0000u};
constexpr uint32_t kImsdefExact11025 = 0x2B110000u;
constexpr uint32_t kImsdefExact22050 = 0x56220000u;
// Playback rates of codes 1 to 6.
constexpr double kImsdefCodeRates[] = {5563.6363525390625, 7418.18180847168, 11025.0, 22050.0, 11025.0, 22050.0};

// The rate sits at offset 28, which is not a multiple of 8, so it is copied out bytewise instead
// of being read through a double pointer.
double imsdef_get_double(const uint8_t* p) {
  double value = 0;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void imsdef_put_double(uint8_t* p, double value) { std::memcpy(p, &value, sizeof value); }

}  // namespace

// The output is cleared first, so a short block leaves all zeros; a refusal further down leaves
// the fields as read.
int32_t imsdef_read_header(const uint8_t* bytes, int32_t size, SoundHeader* out) {
  *out = SoundHeader{};
  if (!bytes || size < SOUND_HEADER_SIZE) return -6;
  out->kind = rmfmt_get16(bytes + SOUND_AT_KIND);
  out->chunk_size = static_cast<int32_t>(rmfmt_get32(bytes + SOUND_AT_CHUNK_SIZE));
  out->data_length = static_cast<int32_t>(rmfmt_get32(bytes + SOUND_AT_DATA_LENGTH));
  out->format = bytes[SOUND_AT_FORMAT];
  out->mace = bytes[SOUND_AT_MACE];
  out->value22 = rmfmt_get16(bytes + SOUND_AT_VALUE22);
  out->channels = bytes[SOUND_AT_CHANNELS];
  out->container_bits = bytes[SOUND_AT_CONTAINER_BITS];
  out->sample_bits = bytes[SOUND_AT_SAMPLE_BITS];
  out->rate_code = bytes[SOUND_AT_RATE_CODE];
  out->rate = imsdef_get_double(bytes + SOUND_AT_RATE);
  out->block_align = rmfmt_get16(bytes + SOUND_AT_BLOCK_ALIGN);
  out->bytes_per_second = static_cast<int32_t>(rmfmt_get32(bytes + SOUND_AT_BYTES_PER_SECOND));
  out->extra_count = static_cast<int16_t>(rmfmt_get16(bytes + SOUND_AT_EXTRA_COUNT));
  // Lengths above 0x7FFFFFFF turn negative in the casts and are refused here too. The chunk size
  // must be known to be above 0 before the division below.
  if (out->kind != SOUND_HEADER_KIND || out->chunk_size <= 0 || out->data_length <= 0) return -6;
  // The chunk of the last data byte must have a 16-bit number.
  const int64_t last_chunk = (static_cast<int64_t>(out->data_length) - 1) / out->chunk_size + SOUND_FIRST_DATA_CHUNK;
  // With 65536-byte chunks, 65537 data bytes end in chunk 65536 / 65536 + 2 = 3. The sum is 64-bit
  // because a chunk size of 1 with the longest data would overflow 32 bits.
  if (last_chunk > SOUND_LAST_CHUNK) return -6;
  return 0;
}

// Example: 5563.636 Hz is 0x15BBA2E8, which masks to 0x15BA0000 and gives code 1.
int32_t imsdef_rate_code_of_fixed(uint32_t rate) {
  const uint32_t window = rate & kImsdefWindowMask;
  for (int32_t i = 0; i < 4; ++i) {
    if (window == kImsdefWindows[i]) return i + 1;
  }
  if (rate == kImsdefExact11025) return 5;
  if (rate == kImsdefExact22050) return 6;
  return 0;
}

void imsdef_rate_code_of_double(double rate, int32_t* code, double* stored) {
  *code = imsdef_rate_code_of_fixed(ufixed_from_double(rate));
  if (*code == 0) *code = SOUND_RATE_STORED;
  *stored = rate;
}

// Codes 3 and 4 play at 11025 and 22050 Hz although their classes lie near 11127 and 22254 Hz; the
// stored rate is ignored for codes 1 to 6.
int32_t imsdef_rate_of_code(int32_t code, double stored, double factor, double* rate) {
  if (code >= 1 && code <= 6) {
    *rate = kImsdefCodeRates[code - 1] * factor;
    return 1;
  }
  *rate = stored * factor;
  return 0;
}

// The buffer must hold 48 bytes plus the additional count. The chunk size is left 0, so
// imsdef_read_header refuses the header until the caller fills it in.
int32_t imsdef_build_header(uint8_t* header, int32_t data_length, int32_t format, int32_t mace, int32_t value22,
                            int32_t channels, int32_t container_bits, int32_t sample_bits, int32_t rate_code,
                            double rate, uint32_t fixed_rate, int32_t block_align, int32_t bytes_per_second,
                            const uint8_t* extra, int16_t extra_count, int32_t swap) {
  std::memset(header, 0, SOUND_HEADER_SIZE);
  rmfmt_put16(header + SOUND_AT_KIND, SOUND_HEADER_KIND);
  rmfmt_put32(header + SOUND_AT_DATA_LENGTH, static_cast<uint32_t>(data_length));
  header[SOUND_AT_FORMAT] = static_cast<uint8_t>(format);
  header[SOUND_AT_MACE] = static_cast<uint8_t>(mace);
  rmfmt_put16(header + SOUND_AT_VALUE22, static_cast<uint16_t>(value22 ? value22 : kImsdefDefaultValue22));
  header[SOUND_AT_CHANNELS] = static_cast<uint8_t>(channels);
  header[SOUND_AT_CONTAINER_BITS] = static_cast<uint8_t>(container_bits > sample_bits ? container_bits : sample_bits);
  header[SOUND_AT_SAMPLE_BITS] = static_cast<uint8_t>(sample_bits);
  double stored = 0;
  int32_t code = rate_code;
  // A nonzero double wins over the 16.16 rate. A code passed in is kept as it is, without being
  // checked against the rate.
  if (rate != 0) {
    stored = rate;
    if (!code) imsdef_rate_code_of_double(rate, &code, &stored);
  } else {
    stored = ufixed_to_double(fixed_rate);
    if (!code) code = imsdef_rate_code_of_fixed(fixed_rate);
    if (!code) code = SOUND_RATE_STORED;
  }
  header[SOUND_AT_RATE_CODE] = static_cast<uint8_t>(code);
  imsdef_put_double(header + SOUND_AT_RATE, stored);
  const int64_t frame = static_cast<int64_t>(channels) * (container_bits / 8);
  const int64_t align = block_align ? block_align : frame;
  rmfmt_put16(header + SOUND_AT_BLOCK_ALIGN, static_cast<uint16_t>(align));
  int64_t per_second = bytes_per_second;
  // Uses the rate the code plays at, not the stored one: 8-bit mono at 11127.27 Hz gets code 3 and
  // so 11025 bytes per second. A product that is not finite or does not fit 32 bits is stored as
  // 0.
  if (!per_second) {
    double played = 0;
    imsdef_rate_of_code(code, stored, 1.0, &played);
    const double product = std::trunc(static_cast<double>(frame) * played);
    per_second = std::isfinite(product) && std::fabs(product) < 2147483647.0 ? static_cast<int64_t>(product) : 0;
  }
  rmfmt_put32(header + SOUND_AT_BYTES_PER_SECOND, static_cast<uint32_t>(per_second));
  // A negative count becomes 0. With a null extra the count is still stored and answered, but the
  // bytes from 48 on are not written.
  const int16_t count = extra_count > 0 ? extra_count : 0;
  rmfmt_put16(header + SOUND_AT_EXTRA_COUNT, static_cast<uint16_t>(count));
  if (count && extra) std::memcpy(header + SOUND_AT_EXTRA, extra, static_cast<size_t>(count));
  if (swap) imsdef_no_swap_header(header);
  return count;
}

void imsdef_no_swap_header(uint8_t*) {}

void imsdef_no_swap_block(const uint8_t* source, uint8_t* target) {
  // Source and target may be the same block, as in imsdef_convert_icon_sound; memcpy must not be
  // given overlapping ranges. Additional bytes are not copied.
  if (source != target) std::memcpy(target, source, SOUND_HEADER_SIZE);
}

// Length is the only test of the layout, so the caller must know that the block is in the older
// one. A converted header without additional bytes has 48 bytes and is refused.
int32_t imsdef_convert_header(uint8_t* header, int32_t* size) {
  if (!header || !size || *size < SOUND_OLD_HEADER_SIZE) return -6;
  // Read before the move, which overwrites the last two bytes of the extended real (36 and 37).
  // For a 50-byte block the move takes 12 bytes from 38 to 36.
  const double rate = evalreal_extended_to_double(header + SOUND_AT_RATE);
  // Every field after the extended real moves 2 bytes down, additional
  // bytes included.
  std::memmove(header + SOUND_AT_RATE + 8, header + SOUND_AT_RATE + kImsdefOldExtendedSize,
               static_cast<size_t>(*size - (SOUND_AT_RATE + kImsdefOldExtendedSize)));
  imsdef_put_double(header + SOUND_AT_RATE, rate);
  static_assert(kImsdefOldExtra - SOUND_AT_EXTRA == kImsdefOldExtendedSize - 8, "the layouts differ by 2 bytes");
  *size -= 2;
  return 0;
}

// An icon that takes its sound from another is left alone and answers 0. A block that cannot be
// converted is no error either: the list is released unchanged.
ErrorCode imsdef_convert_icon_sound(NodeId icon) {
  if (!icon || clib_resolve_icon(icon) != icon) return 0;
  MemHandle list = ndchunk_get_list(icon);
  if (!list) return 0;
  MemHandle block = 0;
  int32_t size = 0;
  ErrorCode error = ndchunk_take_chunk(list, 1, &block, &size);
  bool changed = false;
  if (error == 0 && block) {
    auto* bytes = static_cast<uint8_t*>(pmem_lock(block));
    const int32_t held = mem32_size(block);
    // The smaller of the recorded and the allocated size, so the conversion stays inside the
    // block.
    int32_t length = size < held ? size : held;
    imsdef_no_swap_block(bytes, bytes);
    const bool converted = imsdef_convert_header(bytes, &length) == 0;
    if (converted) imsdef_no_swap_header(bytes);
    pmem_unlock(block);
    // Once unlocked, the block goes one of two ways: into the list with its shortened length, or
    // freed here.
    if (converted) {
      error = ndchunk_write_chunk(list, 1, block, length);
      ndchunk_purge_chunk(list, 1);
      changed = error == 0;
    } else {
      mem32_free(block);
    }
  }
  // Released on every path once the list was obtained, and marked changed only after a successful
  // write. An earlier take or write error is answered ahead of the release error.
  const ErrorCode released = ndchunk_release_list(list, changed ? 1 : 0);
  return error ? error : released;
}
