// The wave-output device over a back end (see the header), and the
// recording back end.
//
// State: the one open device (its id, the format, the headers in its queue
// in the order written, the bytes queued since the open). A header's
// end_position is the queued byte count after its bytes; it is done once
// the back end has played that many.
#include "platform/pwaveout.h"

#include <algorithm>
#include <deque>

#include "platform/pclock.h"

namespace {

struct PWaveOutDevice {
  // Zero means that no device is open.
  PWaveOut id = 0;
  PWaveOut next_id = 1;
  PWaveFormat format;
  // The headers belong to the caller and must stay alive until they are marked done, since the
  // queue holds only their pointers.
  std::deque<PWaveHeader*> queue;
  uint64_t queued = 0;
};

PWaveOutDevice g_pwaveout;

// The recording back end plays on the tick clock: while bytes wait, the
// clock's milliseconds times the bytes per second (scaled by the rate)
// accumulate as credit; played = credit / 1000, never more than queued.
struct PWaveOutClockPlay {
  uint64_t queued = 0;
  uint64_t credit = 0;  // played bytes times 1000
  uint32_t last_tick = 0;
  uint32_t bytes_per_sec = 0;
};

PWaveOutRecording g_pwaveout_recording;
PWaveOutClockPlay g_pwaveout_play;

// Works out playback lazily: nothing runs between calls, and each call credits the time since the
// last one. The rate is 16.16 fixed point, 0x10000 being normal speed. At 22050 bytes per second
// and rate 0x8000, per_sec is 11025, so 100 ms add 1102500 credit, or 1102 bytes played with the
// fraction kept.
uint64_t pwaveout_rec_advance() {
  PWaveOutClockPlay& play = g_pwaveout_play;
  const uint32_t now = pclock_tick_ms();
  // The unsigned 32-bit difference stays right when the tick clock wraps.
  const uint64_t elapsed = static_cast<uint32_t>(now - play.last_tick);
  play.last_tick = now;
  const uint64_t rate = g_pwaveout_recording.rate_control ? g_pwaveout_recording.rate : 0x10000;
  const uint64_t per_sec = (static_cast<uint64_t>(play.bytes_per_sec) * rate) >> 16;
  // Without the cap, time spent idle would count as playing bytes queued later.
  play.credit = std::min(play.credit + elapsed * per_sec, play.queued * 1000);
  return play.credit / 1000;
}

int32_t pwaveout_rec_device_count() { return g_pwaveout_recording.devices; }

// A configured open_result is answered before the format is looked at. Only a successful open is
// recorded, and it restarts the play position at zero.
int32_t pwaveout_rec_open(const PWaveFormat& format) {
  PWaveOutRecording& rec = g_pwaveout_recording;
  if (rec.open_result != 0) return rec.open_result;
  if (format.format_tag != PWAVEOUT_TAG_PCM || format.channels == 0 ||
      (format.bits_per_sample != 8 && format.bits_per_sample != 16) || format.samples_per_sec == 0) {
    return PWAVEOUT_BAD_FORMAT;
  }
  rec.opens.push_back(format);
  rec.open = true;
  g_pwaveout_play = PWaveOutClockPlay{};
  g_pwaveout_play.last_tick = pclock_tick_ms();
  // For example, 2 channels of 16 bits at 44100 samples give 2 * 2 * 44100 = 176400.
  g_pwaveout_play.bytes_per_sec =
      format.channels * (format.bits_per_sample / 8u) * format.samples_per_sec;
  return PWAVEOUT_OK;
}

void pwaveout_rec_close() {
  g_pwaveout_recording.open = false;
  g_pwaveout_recording.closes++;
}

int32_t pwaveout_rec_queue(const uint8_t* data, uint32_t length) {
  // Settles the elapsed time against the old total, before the new bytes raise the cap.
  pwaveout_rec_advance();
  // A dry queue starts playing again from now.
  if (g_pwaveout_play.credit == g_pwaveout_play.queued * 1000) g_pwaveout_play.last_tick = pclock_tick_ms();
  std::vector<uint8_t>& bytes = g_pwaveout_recording.bytes;
  // The inner minimum keeps the unsigned subtraction from going below zero.
  const size_t room = PWAVEOUT_RECORDING_LIMIT - std::min(bytes.size(), PWAVEOUT_RECORDING_LIMIT);
  const size_t kept = std::min<size_t>(length, room);
  bytes.insert(bytes.end(), data, data + kept);
  // Counts the full length even when the recording kept less, so timing does not depend on the
  // limit.
  g_pwaveout_play.queued += length;
  return PWAVEOUT_OK;
}

uint64_t pwaveout_rec_played() { return pwaveout_rec_advance(); }

void pwaveout_rec_clear() {
  g_pwaveout_recording.resets++;
  // Jumps to the end of what was queued instead of going back to zero, because the device's own
  // queued count also runs on after a reset.
  g_pwaveout_play.credit = g_pwaveout_play.queued * 1000;
}

int32_t pwaveout_rec_set_rate(uint32_t rate) {
  if (!g_pwaveout_recording.rate_control) return PWAVEOUT_NOT_SUPPORTED;
  // Time already passed is credited at the old rate before the new one takes hold.
  pwaveout_rec_advance();
  g_pwaveout_recording.rate = rate;
  return PWAVEOUT_OK;
}

const PWaveOutBackend kPwaveoutRecordingBackend = {
    "recording",        pwaveout_rec_device_count, pwaveout_rec_open,  pwaveout_rec_close,
    pwaveout_rec_queue, pwaveout_rec_played,       pwaveout_rec_clear, pwaveout_rec_set_rate,
};

const PWaveOutBackend* g_pwaveout_backend = &kPwaveoutRecordingBackend;

bool pwaveout_known(PWaveOut device) { return device != 0 && device == g_pwaveout.id; }

// Marks the headers whose bytes have been played done, oldest first.
void pwaveout_update() {
  if (g_pwaveout.queue.empty()) return;
  const uint64_t played = g_pwaveout_backend->played();
  // End positions never fall along the queue, so the first unplayed header ends the search. With
  // headers of 1000 and 500 bytes, the ends are 1000 and 1500; at 1200 played, only the first is
  // done.
  while (!g_pwaveout.queue.empty() && g_pwaveout.queue.front()->end_position <= played) {
    PWaveHeader* header = g_pwaveout.queue.front();
    header->flags = (header->flags & ~PWAVEHDR_INQUEUE) | PWAVEHDR_DONE;
    g_pwaveout.queue.pop_front();
  }
}

}  // namespace

// Switch only while no device is open, since later calls for that device go to whichever back end
// is set then.
void pwaveout_set_backend(const PWaveOutBackend* backend) {
  g_pwaveout_backend = backend ? backend : &kPwaveoutRecordingBackend;
}

const PWaveOutBackend& pwaveout_backend() { return *g_pwaveout_backend; }

int32_t pwaveout_bind() {
  return g_pwaveout_backend == &kPwaveoutRecordingBackend ? g_pwaveout_recording.bind_result : 0;
}

int32_t pwaveout_num_devs() { return std::max(0, g_pwaveout_backend->device_count()); }

int32_t pwaveout_open(PWaveOut* out, const PWaveFormat& format) {
  *out = 0;
  if (g_pwaveout.id != 0) return PWAVEOUT_ALLOCATED;
  if (pwaveout_num_devs() == 0) return PWAVEOUT_NO_DRIVER;
  const int32_t code = g_pwaveout_backend->open(format);
  if (code != PWAVEOUT_OK) return code;
  g_pwaveout.id = g_pwaveout.next_id++;
  // Skips 0 when the counter wraps, as 0 stands for no device.
  if (g_pwaveout.next_id == 0) g_pwaveout.next_id = 1;
  g_pwaveout.format = format;
  g_pwaveout.queue.clear();
  // End positions count from the open, so a back end's played count must start from zero there
  // too.
  g_pwaveout.queued = 0;
  *out = g_pwaveout.id;
  return PWAVEOUT_OK;
}

int32_t pwaveout_close(PWaveOut device) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  // Headers that have finished since the last call must not block the close; any still waiting do,
  // until they play out or the device is reset.
  pwaveout_update();
  if (!g_pwaveout.queue.empty()) return PWAVEOUT_STILL_PLAYING;
  g_pwaveout_backend->close();
  g_pwaveout.id = 0;
  return PWAVEOUT_OK;
}

int32_t pwaveout_prepare(PWaveOut device, PWaveHeader* header) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  if (header == nullptr || (header->data == nullptr && header->length > 0)) return PWAVEOUT_BAD_PARAM;
  header->flags |= PWAVEHDR_PREPARED;
  return PWAVEOUT_OK;
}

int32_t pwaveout_unprepare(PWaveOut device, PWaveHeader* header) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  if (header == nullptr) return PWAVEOUT_BAD_PARAM;
  // Brings the flags up to date, so a header that has just finished can be unprepared without
  // asking pwaveout_is_done first.
  pwaveout_update();
  if ((header->flags & PWAVEHDR_INQUEUE) != 0) return PWAVEOUT_STILL_PLAYING;
  header->flags &= ~PWAVEHDR_PREPARED;
  return PWAVEOUT_OK;
}

int32_t pwaveout_write(PWaveOut device, PWaveHeader* header) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  if (header == nullptr) return PWAVEOUT_BAD_PARAM;
  if ((header->flags & PWAVEHDR_PREPARED) == 0) return PWAVEOUT_UNPREPARED;
  if ((header->flags & PWAVEHDR_INQUEUE) != 0) return PWAVEOUT_STILL_PLAYING;
  // An empty header skips the back end but still takes its place in the queue, and is done once
  // everything before it has played. On failure the header and the queue stay unchanged.
  const int32_t code = header->length > 0 ? g_pwaveout_backend->queue(header->data, header->length) : PWAVEOUT_OK;
  if (code != PWAVEOUT_OK) return code;
  g_pwaveout.queued += header->length;
  header->end_position = g_pwaveout.queued;
  header->flags = (header->flags & ~PWAVEHDR_DONE) | PWAVEHDR_INQUEUE;
  g_pwaveout.queue.push_back(header);
  return PWAVEOUT_OK;
}

int32_t pwaveout_reset(PWaveOut device) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  g_pwaveout_backend->clear();
  // Dropped headers are marked done as if played, so their owner can unprepare or write them
  // again.
  for (PWaveHeader* header : g_pwaveout.queue) header->flags = (header->flags & ~PWAVEHDR_INQUEUE) | PWAVEHDR_DONE;
  g_pwaveout.queue.clear();
  return PWAVEOUT_OK;
}

int32_t pwaveout_set_playback_rate(PWaveOut device, uint32_t rate) {
  if (!pwaveout_known(device)) return PWAVEOUT_BAD_DEVICE;
  return g_pwaveout_backend->set_rate(rate);
}

bool pwaveout_is_done(PWaveOut device, PWaveHeader* header) {
  // With an unknown device the flag is still read as last left, so a header finished before the
  // close still answers true.
  if (pwaveout_known(device)) pwaveout_update();
  return header != nullptr && (header->flags & PWAVEHDR_DONE) != 0;
}

PWaveOutRecording& pwaveout_recording() { return g_pwaveout_recording; }

void pwaveout_reset_recording() {
  // The open flag outlives the wipe because the device may still be open. The play position is
  // kept apart and is not touched, so queued headers still finish.
  const bool open = g_pwaveout_recording.open;
  g_pwaveout_recording = PWaveOutRecording{};
  g_pwaveout_recording.open = open;
}
