// Sound playback of the running piece.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

using NodeId = uint32_t;

// Stops the sound being played and runs its completion; with force the
// output device is closed at once. Returns a wave-output error, or 0.
int32_t exsound_stop_sound(int force);

// Refills the wave-output buffers of the playing sound at once; callers
// that may take long (an update pass, a transition step) call it. Nothing
// plays until wave output exists, so it does nothing yet.
void exsound_service_playback();

// Plays a sound given as a chunk list; the caller keeps the block. A
// button state's sound passes (0, chunks, 1, 1, 1, 0): no icon, and the
// three settings on and the last off. No result is relied on. Nothing plays
// until wave output exists, so it does nothing yet.
void exsound_play_chunks(int32_t icon, MemHandle chunks, int32_t setting1, int32_t setting2, int32_t setting3,
                         int32_t setting4);

// The icon whose sound is playing, or 0 when none plays (0 too for a
// button's sound). Nothing plays until wave output exists, so it is 0.
NodeId exsound_get_playing_icon();

// Plays the sound of a Sound icon (with wait, its start condition decides);
// 0 when the icon has no sound data. Nothing plays until wave output
// exists: the call is reported to the trace ("sound icon I") and answers 0.
int32_t exsound_start_icon_sound(NodeId icon, int32_t wait);
// Records the icon whose sound starts after the playing one. Nothing plays
// yet, so the kernel never defers one.
void exsound_defer_icon(NodeId icon);
