// Sound as graphics needs it: a button's sound played when it is pressed,
// and the playing sound fed during long drawing work. Sound stands above
// graphics (media/exsound), which installs this service whole at start-up
// (exsound_install_graphics_sound). Until then a sound does not play and
// nothing is fed.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct SndsvcService {
  // Plays a sound given as a chunk list (with icon 0 the caller keeps the
  // block): icon, list, wait, begin, concurrency, play mode; 1 when it began.
  int32_t (*play)(uint32_t icon, MemHandle chunks, int32_t wait, int32_t begin, int32_t concurrency,
                  int32_t play_mode);
  // Refills the playing sound's buffers.
  void (*service_playback)();
};

// Installs the service; an entry left null keeps its default.
void sndsvc_install(const SndsvcService& service);
// Every entry back to its default.
void sndsvc_reset();
// The installed service.
const SndsvcService& sndsvc();
