// Sound playback of the running piece.
#pragma once

#include <cstdint>

// Stops the sound being played and runs its completion; with force the
// output device is closed at once. Returns a wave-output error, or 0.
int32_t exsound_stop_sound(int force);
