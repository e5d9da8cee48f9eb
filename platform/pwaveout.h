// The wave-output device: one stream of PCM samples at a time, fed with
// buffers that the caller prepares, writes and later finds done by polling.
//
// The device side is a small table of functions that a back end fills in.
// The recording back end (the default, and always in tests) plays on the
// tick clock (pclock): B bytes written are done B / (bytes per second)
// seconds after they started, and it keeps every byte written so that tests
// can compare them. The desktop back end (pwaveout_sdl) queues the bytes on
// an SDL audio device and takes the done marks from how much is still
// queued.
//
// Invariants: at most one device is open; a header is in the device's queue
// from its write until it is done or the device is reset; buffers are done
// in the order they were written; a closed device leaves no header queued.
// Codes are the numbers wave output shows (0 success): 4 the device is in
// use, 5 a bad device, 6 no device, 8 not supported, 11 a bad parameter, 32
// the format is not supported, 33 still playing, 34 not prepared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t PWAVEOUT_OK = 0;
constexpr int32_t PWAVEOUT_ALLOCATED = 4;
constexpr int32_t PWAVEOUT_BAD_DEVICE = 5;
constexpr int32_t PWAVEOUT_NO_DRIVER = 6;
constexpr int32_t PWAVEOUT_NOT_SUPPORTED = 8;
constexpr int32_t PWAVEOUT_BAD_PARAM = 11;
constexpr int32_t PWAVEOUT_BAD_FORMAT = 32;
constexpr int32_t PWAVEOUT_STILL_PLAYING = 33;
constexpr int32_t PWAVEOUT_UNPREPARED = 34;

// Format tags.
constexpr uint16_t PWAVEOUT_TAG_PCM = 1;
constexpr uint16_t PWAVEOUT_TAG_ADPCM = 2;

// The sample format of a stream, in the field order of the 18-byte format
// record that wave output builds (extra: the additional format bytes).
struct PWaveFormat {
  uint16_t format_tag = PWAVEOUT_TAG_PCM;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  std::vector<uint8_t> extra;
  bool operator==(const PWaveFormat&) const = default;
};

// Header flags.
constexpr uint32_t PWAVEHDR_DONE = 0x01;
constexpr uint32_t PWAVEHDR_PREPARED = 0x02;
constexpr uint32_t PWAVEHDR_INQUEUE = 0x10;

// One buffer of samples handed to the device. The caller owns the record
// and the data; the device reads the data during the write.
struct PWaveHeader {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t flags = 0;
  // The device's byte count at which this buffer is done (set by a write).
  uint64_t end_position = 0;
};

using PWaveOut = uint32_t;  // 0: none

// The back end's side of the device. Every entry is required.
struct PWaveOutBackend {
  const char* name;
  // Devices there are (0: none).
  int32_t (*device_count)();
  // Opens the stream; a PWAVEOUT code.
  int32_t (*open)(const PWaveFormat& format);
  void (*close)();
  // Queues bytes after those queued before; a PWAVEOUT code.
  int32_t (*queue)(const uint8_t* data, uint32_t length);
  // Bytes played since the open (never more than queued).
  uint64_t (*played)();
  // Drops what is queued and not yet played; what was queued counts as
  // played from then on.
  void (*clear)();
  // Sets the playback rate (16.16); PWAVEOUT_NOT_SUPPORTED when the back
  // end cannot change it.
  int32_t (*set_rate)(uint32_t rate);
};

// The back end in place; null goes back to the recording one.
void pwaveout_set_backend(const PWaveOutBackend* backend);
const PWaveOutBackend& pwaveout_backend();

// What wave output calls. The first checks that the device layer can be
// used at all: 0, or the code its test switch sets (-4 to -6).
int32_t pwaveout_bind();
int32_t pwaveout_num_devs();
// 0 with the device in *out; 4 when one is open already, 6 without a device,
// 32 for a format the back end cannot play.
int32_t pwaveout_open(PWaveOut* out, const PWaveFormat& format);
// 33 while buffers are queued (nothing closes); 5 for an unknown device.
int32_t pwaveout_close(PWaveOut device);
// Marks the header prepared (data and length as the caller set them).
int32_t pwaveout_prepare(PWaveOut device, PWaveHeader* header);
// 33 while the header is queued; clears its prepared mark.
int32_t pwaveout_unprepare(PWaveOut device, PWaveHeader* header);
// Queues the header's bytes; 34 when it is not prepared, 33 when it is
// queued already. Clears its done mark.
int32_t pwaveout_write(PWaveOut device, PWaveHeader* header);
// Stops at once: every queued header is done.
int32_t pwaveout_reset(PWaveOut device);
int32_t pwaveout_set_playback_rate(PWaveOut device, uint32_t rate);
// Brings the done marks up to date and answers the header's.
bool pwaveout_is_done(PWaveOut device, PWaveHeader* header);

constexpr size_t PWAVEOUT_RECORDING_LIMIT = size_t{64} << 20;

// The recording back end, for tests (and for a program without a sound
// device it can open).
struct PWaveOutRecording {
  int32_t bind_result = 0;      // what pwaveout_bind answers (-4 to -6 for tests)
  int32_t devices = 1;          // 0: no device
  bool rate_control = false;    // false: set_rate answers 8
  int32_t open_result = 0;      // a code the next opens answer instead of opening
  // Observations.
  // Every byte written since the last pwaveout_reset_recording, up to the
  // first PWAVEOUT_RECORDING_LIMIT (a program without a sound device plays
  // on this device for as long as it runs).
  std::vector<uint8_t> bytes;
  std::vector<PWaveFormat> opens;  // every format opened, in order
  int32_t closes = 0;
  int32_t resets = 0;
  uint32_t rate = 0x10000;      // the rate last set (with rate control)
  bool open = false;
};
// The recording back end's switches and what it saw (reset by
// pwaveout_reset_recording).
PWaveOutRecording& pwaveout_recording();
void pwaveout_reset_recording();
