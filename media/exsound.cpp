#include "media/exsound.h"

// No sound plays until wave output exists, so there is nothing to stop.
int32_t exsound_stop_sound(int /*force*/) { return 0; }

void exsound_service_playback() {}
