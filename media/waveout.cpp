// Streamed wave output (see the header).
//
// State: one WaveOutState, made by waveout_init. The ring's data buffers
// are movable blocks, locked for the whole of a sound; their device headers
// live in the state. A sound's passes run through the fill: the read
// position goes round the data, and plays left counts the passes still to
// start (-1: until stopped).
//
// Invariants: playing is set from a successful start until the last buffer
// is done, a stop or a failure, and every way out of playing tells the sound
// module once (a read with count 0); the held header belongs to the state
// from the start of a sound until its output ends; a MACE channel's decoder
// state lives from the start of a pass to its end.
#include "media/waveout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/ini.h"
#include "core/message.h"
#include "media/compress.h"
#include "media/exsound.h"
#include "media/imsdef.h"
#include "platform/pres.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kWaveoutDefaultCount = 8;
constexpr int32_t kWaveoutDefaultSize = 16384;
// Strings of the error texts: base + index.
constexpr int32_t kWaveoutErrorStrings = 6924;
// "There are more than %d channels of sound used."

struct WaveOutState {
  int32_t playing = 0;
  int32_t close_task = 0;
  int32_t enabled = 0;
  int32_t bound = 0;
  PWaveHeader headers[WAVEOUT_MAX_BUFFERS]{};
  MemHandle data_blocks[WAVEOUT_MAX_BUFFERS]{};
  uint8_t* data_pointers[WAVEOUT_MAX_BUFFERS]{};
  int32_t reallocate = 0;
  int32_t allocated = 0;
  int32_t buffer_count = 0;
  int32_t buffer_size = 0;
  int32_t devices = 0;
  int32_t device_present = 0;
  PWaveOut device = 0;
  // Buffers written since the start of the sound (wider than the 16-bit
  // count of the original record, so that a sound looping for hours never
  // wraps it).
  int32_t written = 0;
  int32_t current = 0;
  int32_t read_position = 0;
  int32_t plays_left = 0;
  MemHandle scratch = 0;
  MemHandle header = 0;
  const uint8_t* header_pointer = nullptr;
  int32_t header_size = 0;
  int32_t rate = 0;
  // Module words.
  PWaveFormat format;
  bool format_held = false;
  int32_t emulated_rate = 0;
  // The sound's fields, read from the held header at the start.
  SoundHeader sound{};
  int32_t channels = 0;  // at most 16
  // MACE decoder state per channel, and the bytes the current pass gave.
  CompressState mace[WAVEOUT_MAX_CHANNELS];
  int64_t pass_output = 0;
};

WaveOutState* g_waveout = nullptr;
WaveOutReader g_waveout_reader = nullptr;

int32_t wo_read(int32_t offset, int32_t count, void* destination) {
  return g_waveout_reader != nullptr ? g_waveout_reader(offset, count, destination)
                                     : exsound_read_data(offset, count, destination);
}

// Tells the sound module that the output ended (which completes the sound).
void wo_tell_ended() { wo_read(0, 0, nullptr); }

int32_t wo_mace_ratio(const SoundHeader& sound) {
  return sound.mace == SOUND_MACE_3TO1 ? 3 : sound.mace == SOUND_MACE_6TO1 ? 6 : 1;
}

// Thin wrappers of the device, as the rest of the module uses it.
int32_t wo_prepare(PWaveHeader* header, const uint8_t* data, uint32_t length) {
  *header = PWaveHeader{};
  header->data = data;
  header->length = length;
  return pwaveout_prepare(g_waveout->device, header);
}

bool wo_is_done(PWaveHeader* header) { return pwaveout_is_done(g_waveout->device, header); }

void wo_reset_mace() {
  for (CompressState& state : g_waveout->mace) compress_reset_state(&state);
}

void wo_lock_ring() {
  WaveOutState& wo = *g_waveout;
  for (int32_t i = 0; i < wo.allocated; ++i) wo.data_pointers[i] = static_cast<uint8_t*>(pmem_lock(wo.data_blocks[i]));
}

void wo_unlock_ring() {
  WaveOutState& wo = *g_waveout;
  for (int32_t i = 0; i < wo.allocated; ++i) {
    if (wo.data_pointers[i] != nullptr) pmem_unlock(wo.data_blocks[i]);
    wo.data_pointers[i] = nullptr;
  }
}

void wo_free_ring() {
  WaveOutState& wo = *g_waveout;
  wo_unlock_ring();
  for (int32_t i = 0; i < wo.allocated; ++i) {
    pmem_free(wo.data_blocks[i]);
    wo.data_blocks[i] = 0;
    wo.headers[i] = PWaveHeader{};
  }
  wo.allocated = 0;
  wo.reallocate = 1;
}

// Allocates the missing buffers up to the buffer count, stopping at the
// first failure; the flag stays while some are missing.
void wo_allocate_ring() {
  WaveOutState& wo = *g_waveout;
  while (wo.allocated < wo.buffer_count) {
    const MemHandle block = pmem_alloc(static_cast<size_t>(wo.buffer_size), PMEM_MOVABLE);
    if (block == 0) break;
    wo.data_blocks[wo.allocated] = block;
    wo.headers[wo.allocated] = PWaveHeader{};
    wo.allocated++;
  }
  wo.reallocate = wo.allocated < wo.buffer_count ? 1 : 0;
}

void wo_free_header() {
  WaveOutState& wo = *g_waveout;
  if (wo.header != 0) {
    if (wo.header_pointer != nullptr) pmem_unlock(wo.header);
    pmem_free(wo.header);
  }
  wo.header = 0;
  wo.header_pointer = nullptr;
  wo.header_size = 0;
}

void wo_cancel_close_task() {
  if (g_waveout->close_task != 0) task_remove_task(g_waveout->close_task);
  g_waveout->close_task = 0;
}

void waveout_close_device() {
  WaveOutState& wo = *g_waveout;
  wo_cancel_close_task();
  if (wo.device != 0) {
    pwaveout_reset(wo.device);
    pwaveout_close(wo.device);
  }
  wo.device = 0;
  wo.rate = 0;
  wo.format_held = false;
}

void waveout_end_output(int32_t close_now) {
  if (close_now != 0) waveout_close_device();
  wo_free_header();
  wo_reset_mace();
  g_waveout->playing = 0;
  wo_unlock_ring();
}

// Ends the output after a failure with the device closed, completes the
// sound and answers the code.
int32_t wo_fail_output(int32_t code) {
  waveout_end_output(1);
  wo_tell_ended();
  return code;
}

// Opens the device for the held header, keeping an open one whose format
// is the same.
int32_t waveout_open_device() {
  WaveOutState& wo = *g_waveout;
  PWaveFormat format;
  const int32_t built = wo_build_format(wo.header_pointer, wo.header_size, wo.emulated_rate, &format);
  if (built != 0) return built;
  if (wo.device != 0 && wo.format_held && format == wo.format) return 0;
  waveout_close_device();
  TimedTask record{};
  wo.close_task = task_add(0, &record, sizeof record, waveout_close_task, WAVEOUT_CLOSE_MS, TASK_ENGINE);
  if (wo.close_task == 0) return WAVEOUT_NO_DEVICE;
  wo.format = format;
  wo.format_held = true;
  const int32_t code = pwaveout_open(&wo.device, format);
  if (code != 0) {
    wo.device = 0;
    wo.format_held = false;
  }
  return code;
}

// The end of a pass: the read position starts again, plays left counts it,
// and the MACE decoders start from zero. A pass that gave no byte (MACE data
// shorter than one group) ends a sound that would loop for ever.
void wo_end_pass() {
  WaveOutState& wo = *g_waveout;
  wo.read_position = 0;
  if (wo.plays_left > 0) wo.plays_left--;
  if (wo.pass_output == 0 && wo.plays_left < 0) wo.plays_left = 0;
  wo.pass_output = 0;
  wo_reset_mace();
}

// Expands n stored bytes (whole groups) from the scratch block into output.
void wo_expand_mace(const uint8_t* input, uint8_t* output, int32_t bytes_per_channel) {
  WaveOutState& wo = *g_waveout;
  for (int32_t c = 1; c <= wo.channels; ++c) {
    if (wo.sound.mace == SOUND_MACE_3TO1) {
      compress_expand_3to1(input, output, bytes_per_channel / 2, &wo.mace[c - 1], wo.channels, c);
    } else {
      compress_expand_6to1(input, output, bytes_per_channel, &wo.mace[c - 1], wo.channels, c);
    }
  }
}

// Fills buffer index from the read position: the bytes filled, or -1 when
// the data could not be read.
int32_t waveout_fill_buffer(int32_t index) {
  WaveOutState& wo = *g_waveout;
  uint8_t* buffer = wo.data_pointers[index];
  const int32_t capacity = wo.buffer_size;
  const int32_t ratio = wo_mace_ratio(wo.sound);
  // MACE is read in whole groups: two bytes per channel (3:1) or one.
  const int32_t group = ratio == 3 ? 2 * wo.channels : ratio == 6 ? wo.channels : 1;
  uint8_t* scratch = nullptr;
  if (ratio > 1) {
    if (wo.scratch == 0) wo.scratch = pmem_alloc(WAVEOUT_SCRATCH_SIZE, PMEM_MOVABLE);
    scratch = static_cast<uint8_t*>(pmem_address(wo.scratch));
    if (scratch == nullptr) return WAVEOUT_READ_FAILED;
  }
  int32_t filled = 0;
  while (true) {
    const int32_t remaining = wo.sound.data_length - wo.read_position;
    int32_t n = std::min(remaining, (capacity - filled) / ratio);
    if (ratio > 1) n = std::min(n, WAVEOUT_SCRATCH_SIZE);
    n -= n % group;
    if (n <= 0) {
      // A last group cut short is not played: the pass ends before it.
      if (remaining > 0 && remaining < group) {
        wo_end_pass();
        if (wo.plays_left == 0) break;
        continue;
      }
      break;
    }
    if (ratio > 1) {
      if (wo_read(wo.read_position, n, scratch) == 0) return WAVEOUT_READ_FAILED;
      wo_expand_mace(scratch, buffer + filled, n / wo.channels);
    } else if (wo_read(wo.read_position, n, buffer + filled) == 0) {
      return WAVEOUT_READ_FAILED;
    }
    wo.read_position += n;
    filled += ratio * n;
    wo.pass_output += ratio * n;
    if (wo.read_position >= wo.sound.data_length) wo_end_pass();
    if (filled >= capacity || wo.plays_left == 0) break;
  }
  return filled;
}

// Fills buffer current, prepares it and writes it: 0 or a code.
int32_t wo_fill_and_write(int32_t index) {
  WaveOutState& wo = *g_waveout;
  const int32_t filled = waveout_fill_buffer(index);
  if (filled < 0) return filled;
  int32_t code = wo_prepare(&wo.headers[index], wo.data_pointers[index], static_cast<uint32_t>(filled));
  if (code == 0) code = pwaveout_write(wo.device, &wo.headers[index]);
  return code;
}

// Unprepares every ring buffer written so far: 0 or the first failure.
int32_t wo_unprepare_written() {
  WaveOutState& wo = *g_waveout;
  const int32_t count = std::min(wo.written, wo.allocated);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = pwaveout_unprepare(wo.device, &wo.headers[i]);
    if (code != 0) return code;
  }
  return 0;
}

// The sample rate of a stored header as the device gets it: 0 when it is
// none a device could take.
uint32_t wo_sample_rate(const SoundHeader& sound, int32_t emulated_rate, bool* fixed_code) {
  double rate = 0;
  *fixed_code = imsdef_rate_of_code(sound.rate_code, sound.rate, 1.0, &rate) != 0;
  if (!std::isfinite(rate) || rate < 1.0 || rate > 4294967295.0) return 0;
  auto hz = static_cast<uint32_t>(rate);
  if (emulated_rate != 0) {
    const int64_t r = emulated_rate;
    if (r <= 0x6000) {
      if (hz == 44100 || hz == 22050) hz = 11025;
    } else if (r <= 0xC000) {
      if (hz == 22050) {
        hz = 11025;
      } else if (hz == 44100) {
        hz = 22050;
      }
    } else if (r >= 0x18000 && r <= 0x30000) {
      if (hz == 11025) {
        hz = 22050;
      } else if (hz == 22050) {
        hz = 44100;
      }
    } else if (r > 0x30000) {
      if (hz == 11025 || hz == 22050) hz = 44100;
    }
  }
  return hz;
}

}  // namespace

int32_t wo_build_format(const uint8_t* header, int32_t size, int32_t emulated_rate, PWaveFormat* out) {
  *out = PWaveFormat{};
  SoundHeader sound{};
  if (header == nullptr || imsdef_read_header(header, size, &sound) != 0) return WAVEOUT_BAD_HEADER;
  const int32_t extra = sound.extra_count > 0 ? sound.extra_count : 0;
  if (extra > size - SOUND_HEADER_SIZE) return WAVEOUT_BAD_HEADER;
  const uint16_t channels = std::min<uint16_t>(sound.channels, WAVEOUT_MAX_CHANNELS);
  if (channels == 0) return WAVEOUT_BAD_FORMAT;
  const bool mace = sound.mace == SOUND_MACE_3TO1 || sound.mace == SOUND_MACE_6TO1;
  out->format_tag = sound.format == SOUND_FORMAT_ADPCM ? PWAVEOUT_TAG_ADPCM : PWAVEOUT_TAG_PCM;
  out->channels = channels;
  bool fixed_code = false;
  const uint32_t hz = wo_sample_rate(sound, emulated_rate, &fixed_code);
  out->samples_per_sec = hz;
  // Expanded MACE has one byte per sample of each channel.
  if (sound.format == SOUND_FORMAT_MACE || mace) {
    out->block_align = channels;
  } else if (sound.block_align != 0) {
    out->block_align = sound.block_align;
  } else {
    out->block_align = static_cast<uint16_t>(channels * (sound.container_bits / 8));
  }
  out->bits_per_sample = sound.sample_bits;
  auto stored = static_cast<uint32_t>(sound.bytes_per_second);
  if (fixed_code || emulated_rate != 0) {
    if (sound.sample_bits == 8) {
      stored = channels * hz;
    } else if (sound.sample_bits == 16) {
      stored = static_cast<uint32_t>(std::min(static_cast<double>(channels) * hz * 2.0, 4294967295.0));
    }
  }
  out->avg_bytes_per_sec = stored;
  out->extra.assign(header + SOUND_HEADER_SIZE, header + SOUND_HEADER_SIZE + extra);
  return 0;
}

int32_t waveout_init() {
  if (g_waveout != nullptr) return 0;
  g_waveout = new (std::nothrow) WaveOutState;
  if (g_waveout == nullptr) return WAVEOUT_NO_MEMORY;
  WaveOutState& wo = *g_waveout;
  int32_t code = pwaveout_bind();
  wo.bound = code == 0 ? 1 : 0;
  if (code == 0) compress_load_tables();
  const int32_t count = ini_get_int("SoundBuffers", "buffer.count", kWaveoutDefaultCount) & 0xFFFF;
  const int32_t size = ini_get_int("SoundBuffers", "buffer.size", kWaveoutDefaultSize) & 0xFFFF;
  if (count < 2 || count > WAVEOUT_MAX_BUFFERS || size < 1024 || size > 65535) {
    wo.buffer_count = kWaveoutDefaultCount;
    wo.buffer_size = kWaveoutDefaultSize;
  } else {
    wo.buffer_count = count;
    wo.buffer_size = size;
  }
  wo.enabled = 1;
  wo.devices = wo.bound != 0 ? pwaveout_num_devs() : 0;
  wo.device_present = wo.devices > 0 ? 1 : 0;
  wo.reallocate = 1;
  wo.rate = 0xFFFF;
  return code;
}

void waveout_shutdown() {
  if (g_waveout == nullptr) return;
  WaveOutState& wo = *g_waveout;
  waveout_close_device();
  wo_free_header();
  wo_reset_mace();
  wo_free_ring();
  if (wo.scratch != 0) pmem_free(wo.scratch);
  compress_free_tables();
  delete g_waveout;
  g_waveout = nullptr;
}

int32_t waveout_start(MemHandle header, int32_t header_size, int32_t plays, int32_t rate) {
  // Failures before the header is held free it.
  auto fail_early = [header](int32_t code) {
    pmem_free(header);
    wo_tell_ended();
    return code;
  };
  if (g_waveout == nullptr || g_waveout->enabled == 0) return fail_early(WAVEOUT_NOT_ENABLED);
  WaveOutState& wo = *g_waveout;
  if (wo.device_present == 0) return fail_early(WAVEOUT_NO_DEVICE);
  // Told before anything starts: an alert's beep stops whatever plays.
  if (pmem_size(header) > SOUND_AT_CHANNELS && header_size > SOUND_AT_CHANNELS &&
      static_cast<const uint8_t*>(pmem_address(header))[SOUND_AT_CHANNELS] > WAVEOUT_MAX_CHANNELS) {
    message_alert(ALERT_SOUND_CHANNELS, WAVEOUT_MAX_CHANNELS);
  }
  if (wo.reallocate != 0) wo_allocate_ring();
  if (wo.allocated == 0) return fail_early(WAVEOUT_NO_MEMORY);
  if (wo.playing != 0) {
    const int32_t code = waveout_stop(0);
    if (code != 0) return fail_early(code);
  }
  wo.playing = 1;
  wo.plays_left = plays;
  wo_lock_ring();
  const auto block_size = static_cast<int64_t>(pmem_size(header));
  if (header_size < SOUND_HEADER_SIZE || block_size < SOUND_HEADER_SIZE) {
    waveout_end_output(1);
    return fail_early(WAVEOUT_BAD_FORMAT);
  }
  wo_free_header();
  wo.header = header;
  wo.header_pointer = static_cast<const uint8_t*>(pmem_lock(header));
  wo.header_size = static_cast<int32_t>(std::min<int64_t>(header_size, block_size));
  if (imsdef_read_header(wo.header_pointer, wo.header_size, &wo.sound) != 0) return wo_fail_output(WAVEOUT_BAD_HEADER);
  wo.channels = std::min<int32_t>(wo.sound.channels, WAVEOUT_MAX_CHANNELS);

  int32_t code = waveout_open_device();
  if (code != 0) return wo_fail_output(code);
  if (rate != wo.rate) {
    wo.playing = 0;
    code = waveout_set_rate(rate);
    wo.playing = 1;
    if (code != 0) return wo_fail_output(code);
  }
  wo.read_position = 0;
  wo.written = 0;
  wo.current = 0;
  wo.pass_output = 0;
  wo.playing = 1;
  wo_reset_mace();
  while (wo.plays_left != 0) {
    wo.current = wo.written % wo.allocated;
    wo.written++;
    code = wo_fill_and_write(wo.current);
    if (code != 0) return wo_fail_output(code);
    if (wo.written >= wo.allocated) break;
  }
  return 0;
}

int32_t waveout_service() {
  if (g_waveout == nullptr || g_waveout->enabled == 0 || g_waveout->playing == 0) return 0;
  WaveOutState& wo = *g_waveout;
  while (wo.plays_left != 0) {
    const int32_t next = wo.written % wo.allocated;
    if (!wo_is_done(&wo.headers[next])) return 1;
    wo.current = next;
    // Only the residue matters once the ring has gone round: keep it, and
    // stay above the ring's size, well before the count could wrap.
    if (wo.written > INT32_MAX - 2 * WAVEOUT_MAX_BUFFERS) wo.written = wo.allocated + wo.written % wo.allocated;
    wo.written++;
    int32_t code = pwaveout_unprepare(wo.device, &wo.headers[next]);
    if (code == 0) code = wo_fill_and_write(next);
    if (code != 0) {
      wo_fail_output(code);
      return 0;
    }
  }
  if (wo.written > 0 && !wo_is_done(&wo.headers[wo.current])) return 1;
  const int32_t code = wo_unprepare_written();
  if (code != 0) {
    wo_fail_output(code);
    return 0;
  }
  waveout_end_output(0);
  wo_tell_ended();
  return 1;
}

int32_t waveout_stop(int32_t close_now) {
  if (g_waveout == nullptr || g_waveout->enabled == 0) return WAVEOUT_NOT_ENABLED;
  WaveOutState& wo = *g_waveout;
  if (wo.playing == 0) {
    if (close_now != 0) waveout_close_device();
    return 0;
  }
  int32_t code = wo.device != 0 ? pwaveout_reset(wo.device) : 0;
  if (code == 0) code = wo_unprepare_written();
  if (code == 0) {
    waveout_end_output(close_now);
    wo_tell_ended();
    return 0;
  }
  wo_fail_output(code);
  if (wo.scratch != 0) pmem_free(wo.scratch);
  wo.scratch = 0;
  return code;
}

int32_t waveout_set_rate(int32_t rate) {
  if (g_waveout == nullptr || g_waveout->enabled == 0) return WAVEOUT_NOT_ENABLED;
  WaveOutState& wo = *g_waveout;
  rate = std::max(rate, 1);
  int32_t code = wo.device != 0 ? pwaveout_set_playback_rate(wo.device, static_cast<uint32_t>(rate))
                                : PWAVEOUT_BAD_DEVICE;
  if (code == PWAVEOUT_NOT_SUPPORTED) {
    // The device keeps its rate: reopen it at a sample rate near the speed.
    wo.emulated_rate = rate;
    code = waveout_open_device();
  } else {
    wo.emulated_rate = 0;
  }
  if (code == 0) wo.rate = rate;
  return code;
}

int32_t waveout_close_task(TimedTask* task) {
  if (g_waveout == nullptr) return TASK_FINISHED;
  WaveOutState& wo = *g_waveout;
  if (wo.playing != 0) {
    task_restart_timer(task->id);
    return 0;
  }
  if (wo.device != 0) {
    pwaveout_reset(wo.device);
    pwaveout_close(wo.device);
  }
  wo.device = 0;
  wo.rate = 0;
  wo.format_held = false;
  wo_free_header();
  wo.close_task = 0;
  return TASK_FINISHED;
}

int32_t wo_get_error_text(char* buffer, int32_t size, int32_t code) {
  static constexpr int32_t kCodes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 32, 33, 34, 35, -1, -2, -3, -4, -5, -6};
  int32_t index = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kCodes)); ++i) {
    if (kCodes[i] == code) index = i + 1;
  }
  const char* text = pres_find_string(static_cast<uint16_t>(kWaveoutErrorStrings + index));
  if (text == nullptr) text = "";
  if (buffer == nullptr || size <= 0) return 0;
  const auto length = static_cast<int32_t>(std::min<size_t>(std::strlen(text), static_cast<size_t>(size - 1)));
  std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = '\0';
  return length;
}

void waveout_set_reader(WaveOutReader reader) { g_waveout_reader = reader; }

WaveOutInfo waveout_info() {
  if (g_waveout == nullptr) return WaveOutInfo{};
  const WaveOutState& wo = *g_waveout;
  return WaveOutInfo{wo.enabled != 0, wo.playing != 0, wo.device != 0, wo.buffer_count, wo.buffer_size,
                     wo.allocated,    wo.devices,      wo.written,       wo.plays_left,   wo.rate,
                     wo.emulated_rate, wo.close_task};
}
