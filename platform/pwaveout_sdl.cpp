// The SDL2 audio back end of the wave-output device: the one file that
// speaks to SDL's audio.
//
// State: the SDL device (0: none) and the bytes queued on it since it was
// opened; played = queued - what SDL still holds.
#include "platform/pwaveout_sdl.h"

#include <SDL.h>

#include <cstdint>

#include "platform/pwaveout.h"

namespace {

struct PwaveoutSdlState {
  bool started = false;
  SDL_AudioDeviceID device = 0;
  uint64_t queued = 0;
};

PwaveoutSdlState g_pwaveout_sdl;

int32_t pwaveout_sdl_device_count() {
  if (!g_pwaveout_sdl.started) return 0;
  // SDL may not be able to list the devices and still open the default one.
  const int count = SDL_GetNumAudioDevices(0);
  return count > 0 ? count : 1;
}

int32_t pwaveout_sdl_open_device(const PWaveFormat& format) {
  if (format.format_tag != PWAVEOUT_TAG_PCM || format.samples_per_sec == 0) return PWAVEOUT_BAD_FORMAT;
  // SDL plays 1, 2, 4, 6 and 8 channels.
  const uint16_t channels = format.channels;
  if (channels != 1 && channels != 2 && channels != 4 && channels != 6 && channels != 8) return PWAVEOUT_BAD_FORMAT;
  SDL_AudioSpec want{};
  if (format.bits_per_sample == 8) {
    want.format = AUDIO_U8;
  } else if (format.bits_per_sample == 16) {
    want.format = AUDIO_S16LSB;
  } else {
    return PWAVEOUT_BAD_FORMAT;
  }
  want.freq = static_cast<int>(format.samples_per_sec);
  want.channels = static_cast<Uint8>(channels);
  want.samples = 4096;
  want.callback = nullptr;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts, so the queue holds the bytes as given.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return PWAVEOUT_ALLOCATED;
  g_pwaveout_sdl.device = device;
  g_pwaveout_sdl.queued = 0;
  SDL_PauseAudioDevice(device, 0);
  return PWAVEOUT_OK;
}

void pwaveout_sdl_close_device() {
  if (g_pwaveout_sdl.device != 0) SDL_CloseAudioDevice(g_pwaveout_sdl.device);
  g_pwaveout_sdl.device = 0;
}

int32_t pwaveout_sdl_queue(const uint8_t* data, uint32_t length) {
  if (g_pwaveout_sdl.device == 0) return PWAVEOUT_BAD_DEVICE;
  if (SDL_QueueAudio(g_pwaveout_sdl.device, data, length) != 0) return PWAVEOUT_NOT_SUPPORTED;
  g_pwaveout_sdl.queued += length;
  return PWAVEOUT_OK;
}

uint64_t pwaveout_sdl_played() {
  if (g_pwaveout_sdl.device == 0) return g_pwaveout_sdl.queued;
  const uint64_t held = SDL_GetQueuedAudioSize(g_pwaveout_sdl.device);
  return held >= g_pwaveout_sdl.queued ? 0 : g_pwaveout_sdl.queued - held;
}

void pwaveout_sdl_clear() {
  if (g_pwaveout_sdl.device != 0) SDL_ClearQueuedAudio(g_pwaveout_sdl.device);
}

int32_t pwaveout_sdl_set_rate(uint32_t) { return PWAVEOUT_NOT_SUPPORTED; }

const PWaveOutBackend kPwaveoutSdlBackend = {
    "sdl",           pwaveout_sdl_device_count, pwaveout_sdl_open_device, pwaveout_sdl_close_device,
    pwaveout_sdl_queue, pwaveout_sdl_played,    pwaveout_sdl_clear,       pwaveout_sdl_set_rate,
};

}  // namespace

bool pwaveout_sdl_open() {
  if (!g_pwaveout_sdl.started) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_pwaveout_sdl.started = true;
  }
  pwaveout_set_backend(&kPwaveoutSdlBackend);
  return true;
}

void pwaveout_sdl_close() {
  if (!g_pwaveout_sdl.started) return;
  pwaveout_sdl_close_device();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_pwaveout_sdl.started = false;
  pwaveout_set_backend(nullptr);
}
