#include "media/exsound.h"

#include "engine/extrace.h"

// No sound plays until wave output exists, so there is nothing to stop.
int32_t exsound_stop_sound(int /*force*/) { return 0; }

void exsound_service_playback() {}

void exsound_play_chunks(int32_t, MemHandle, int32_t, int32_t, int32_t, int32_t) {}

NodeId exsound_get_playing_icon() { return 0; }

int32_t exsound_start_icon_sound(NodeId icon, int32_t) {
  extrace_event("sound icon %08X", icon);
  return 0;
}

void exsound_defer_icon(NodeId) {}
