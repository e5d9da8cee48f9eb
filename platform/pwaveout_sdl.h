// The desktop's wave-output back end: an SDL2 audio device fed with
// SDL_QueueAudio (no callback). A buffer is done once the bytes queued
// after it are all that SDL still holds. SDL cannot change the playback
// rate, so a rate answers "not supported" and wave output reopens the
// device at another sample rate instead.
#pragma once

// Starts SDL's audio and puts the back end in place: false (and the
// recording back end stays) when no audio driver can be started.
bool pwaveout_sdl_open();
// Closes the device, stops SDL's audio and goes back to the recording back
// end.
void pwaveout_sdl_close();
