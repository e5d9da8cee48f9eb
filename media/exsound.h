// Sound playback of the running piece: the sound of a Sound icon, of a
// button state or of an icon previewed from the flowline. One sound plays at
// a time; starting one halts the one before. The module decides how the
// kernel waits for a sound (Wait Until Done, Concurrent, Perpetual), how
// often its data repeats (once, n times, until a condition is true), its
// speed, and what its end releases. Wave output (media/waveout) streams the
// bytes, which it reads back through exsound_read_data.
//
// Stored sound: a chunk list whose chunk 1 is the sound header (media/
// imsdef) and whose chunks 2, 3, ... hold the data, chunk-size bytes each
// (the last may be shorter); data byte o lies in chunk o / chunk size + 2.
//
// Invariants: the completion runs exactly once for every sound that began
// playing, whatever ends it (its end, a failure, a stop, a halt, an
// abandoned start), so a kernel held for a sound is always released; it
// never runs inside exsound_service_playback (it waits for the completion
// task). Engine module 15.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "engine/exmod.h"
#include "platform/pmem.h"
#include "script/eval.h"

using NodeId = uint32_t;

// Play modes and concurrency settings.
constexpr int32_t EXSOUND_ONCE = 0;
constexpr int32_t EXSOUND_TIMES = 1;
constexpr int32_t EXSOUND_UNTIL_TRUE = 2;
constexpr int32_t EXSOUND_WAIT_UNTIL_DONE = 0;
constexpr int32_t EXSOUND_CONCURRENT = 1;
constexpr int32_t EXSOUND_PERPETUAL = 2;
// The trigger action number of sounds, the trigger event raised when an
// icon's sound starts and ends, and the normal playback rate (16.16).
constexpr int32_t EXSOUND_TRIGGER_ACTION = 5;
constexpr int32_t EXSOUND_TRIGGER_EVENT = 22;
constexpr int32_t EXSOUND_NORMAL_RATE = 0x10000;
// The code a damaged or unusable sound header is reported with.
constexpr int32_t EXSOUND_BAD_HEADER = -6;
// Alert 90 reports sound errors; its second button stops further reports.

// Creates the module state and initialises wave output: 1, or 0 when either
// fails. Called once at start-up.
int32_t exsound_init();
// Halts, shuts wave output down and frees the state. Called at exit.
void exsound_shutdown();

// Plays the sound of a Sound icon (the data of its library-resolved icon).
// With wait, the start condition (1021) decides whether it begins; without,
// it always begins. 0 when the icon has no sound data, else 1.
int32_t exsound_start_icon_sound(NodeId icon, int32_t wait);
// The core start: halts any sound, then plays the chunk list (an icon's own
// list object, which the module releases, or with icon 0 a list the caller
// keeps). A button state's sound is (0, list, 1, 1, 1, 0). Answers 1 when
// the sound began (or waits for its start condition), else 0.
int32_t exsound_play(NodeId icon, MemHandle chunk_list, int32_t wait, int32_t begin, int32_t concurrency,
                     int32_t play_mode);
// Plays the icon's sound as the flowline's preview; its end closes the
// preview.
void exsound_preview_icon(NodeId icon);
// Stops the sound (with force the output device closes at once): a non-zero
// wave-output error unchanged, else 0.
int32_t exsound_stop_sound(int force);
// Halts the playing sound (its completion runs) and releases its data.
void exsound_halt();
int32_t exsound_is_playing();
// The icon whose sound plays; 0 when none plays or for a button sound.
NodeId exsound_get_playing_icon();
// Refills the output at once; for loops that keep the message loop from
// running for a while.
void exsound_service_playback();
// Installs button sounds and the feeding of the playing sound into
// graphics (its SndsvcService, graphics/sndsvc); called once at start-up.
void exsound_install_graphics_sound();
// Records the icon whose entry waits for the playing sound to end (After
// Previous Sound).
void exsound_defer_icon(NodeId icon);
// Copies count data bytes from byte offset into destination: 1, or 0 when a
// chunk cannot be loaded or is short where data is expected. A count of 0
// or less tells that the output ended: the loaded chunk is released, the
// completion runs, and the answer is 1. Wave output is its only caller.
int32_t exsound_read_data(int32_t offset, int32_t count, void* destination);
// Copies the first size bytes of the sound header into buffer, from the
// given chunk list or, when it is 0, from the icon's own list. 0 when there
// is no header (or it is shorter than size), else 1.
int32_t exsound_get_header(NodeId icon, void* buffer, int32_t size, MemHandle chunk_list);
// The playback rate (16.16) of an icon: 0x10000 for icon 0 or without a
// speed property, else the percent times 655.36, truncated; never below 1.
int32_t exsound_get_speed(NodeId icon);
// The trigger action of sounds (properties 1020, 1021 and 1023).
void exsound_trigger_action(NodeId icon, int16_t property, const ScriptValue* value);
// Engine module 15's procedure.
int32_t exsound_engine_message(EngineMessage* message);
// The completion of the current sound (see the invariants above).
void exsound_complete();
