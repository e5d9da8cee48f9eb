#include "media/exsound.h"

// No sound plays until wave output exists, so there is nothing to stop.
int32_t exsound_stop_sound(int /*force*/) { return 0; }

void exsound_service_playback() {}

void exsound_play_chunks(int32_t, MemHandle, int32_t, int32_t, int32_t, int32_t) {}

NodeId exsound_get_playing_icon() { return 0; }
