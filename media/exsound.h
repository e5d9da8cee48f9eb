// Sound playback of the running piece.
#pragma once

#include <cstdint>

// Stops the sound being played and runs its completion; with force the
// output device is closed at once. Returns a wave-output error, or 0.
int32_t exsound_stop_sound(int force);

// Refills the wave-output buffers of the playing sound at once; callers
// that may take long (an update pass, a transition step) call it. Nothing
// plays until wave output exists, so it does nothing yet.
void exsound_service_playback();
