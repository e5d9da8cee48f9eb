// Streamed wave output: plays one stored sound at a time on the wave-output
// device (platform/pwaveout) through a ring of fixed-size buffers, refilled
// by polling (waveout_service) from the sound module's timed task and its
// busy loops. Nothing runs on another thread.
//
// The ring has 2 to 32 buffers of 1024 to 65535 bytes (settings section
// "SoundBuffers", keys "buffer.count" and "buffer.size"; 8 of 16384 when
// either is outside its range). A buffer is filled from the sound data that
// the sound module reads out of the piece (exsound_read_data), pass after
// pass: one buffer can hold the end of one pass and the start of the next.
// MACE data is expanded into 8-bit samples on the way (media/compress), in
// whole groups, with each channel's decoder state carried from buffer to
// buffer and started again from zero at each pass.
//
// The device stays open between sounds of one format and is closed by a
// timed task 0 to 5 seconds after the last sound ended. A device that
// cannot change its playback rate is reopened at 11025, 22050 or 44100 Hz
// to come near the asked speed.
//
// Codes: 0 success, the device's codes (platform/pwaveout), 3 not enabled,
// 6 no device, 7 no memory, 32 a header too short to play, -1 the sound data
// could not be read, -4 to -6 the device layer could not be bound (and -6 a
// header that cannot be played).
#pragma once

#include <cstdint>

#include "engine/task.h"
#include "platform/pmem.h"
#include "platform/pwaveout.h"

constexpr int32_t WAVEOUT_NOT_ENABLED = 3;
constexpr int32_t WAVEOUT_NO_DEVICE = 6;
constexpr int32_t WAVEOUT_NO_MEMORY = 7;
constexpr int32_t WAVEOUT_BAD_FORMAT = 32;
constexpr int32_t WAVEOUT_READ_FAILED = -1;
constexpr int32_t WAVEOUT_BAD_HEADER = -6;

constexpr int32_t WAVEOUT_MAX_BUFFERS = 32;
constexpr int32_t WAVEOUT_MAX_CHANNELS = 16;
// The close task's interval.
constexpr uint32_t WAVEOUT_CLOSE_MS = 5000;
// The block that compressed input is read into.
constexpr int32_t WAVEOUT_SCRATCH_SIZE = 16384;

// Makes the state, binds the device layer, reads the settings and counts
// the devices: the binding's code (0 on success; the device count is then 0
// when it failed), or 7.
int32_t waveout_init();
// Closes the device and frees the ring, the scratch block and the state.
void waveout_shutdown();

// Starts a sound: header is a block holding the stored sound header (at
// least 48 bytes), which wave output owns from here on in every case; plays
// is the number of passes (-1: until stopped); rate the playback rate
// (16.16). Writes every buffer of the ring once. 0 or an error code; on an
// error the sound module has been told that the output ended.
int32_t waveout_start(MemHandle header, int32_t header_size, int32_t plays, int32_t rate);
// Refills the buffers that are done: 1 while output goes on and at the end
// of the sound (after completing it), 0 when nothing plays or on failure.
int32_t waveout_service();
// Stops the output at once and completes the sound; close_now also closes
// the device. 0 or an error code; 3 when not enabled.
int32_t waveout_stop(int32_t close_now);
// Sets the playback rate (16.16, at least 1) of the device. 0 or an error
// code; 3 when not enabled.
int32_t waveout_set_rate(int32_t rate);

// The text of a code into buffer (size bytes with the terminating zero);
// "unspecified error" for a code without a text. Answers the length.
int32_t wo_get_error_text(char* buffer, int32_t size, int32_t code);

// The device format for a stored header (size bytes): its sample rate
// changed for an emulated rate (16.16, 0 for none). 0, or -6 when the header
// cannot be played.
int32_t wo_build_format(const uint8_t* header, int32_t size, int32_t emulated_rate, PWaveFormat* out);

// The close task's routine (every 5000 ms).
int32_t waveout_close_task(TimedTask* task);

// Where buffers get their bytes: exsound_read_data unless a test puts its
// own reader in place (null goes back). A reader copies count bytes from
// offset into destination and answers 1, or 0 when it cannot; count 0 or
// below tells that the output ended.
using WaveOutReader = int32_t (*)(int32_t offset, int32_t count, void* destination);
void waveout_set_reader(WaveOutReader reader);

// What the state holds, for the sound dialogs and tests.
struct WaveOutInfo {
  bool enabled;
  bool playing;
  bool device_open;
  int32_t buffer_count;  // the setting
  int32_t buffer_size;   // the setting
  int32_t allocated;     // buffers in the ring
  int32_t devices;
  int32_t written;       // buffers written since the sound started
  int32_t plays_left;
  int32_t rate;          // the rate last set, 0xFFFF after init, 0 after a close
  int32_t emulated_rate;
  int32_t close_task;
};
WaveOutInfo waveout_info();
