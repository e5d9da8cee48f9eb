// The Video icon at run time (engine module 14): setting up and starting a
// Video icon on the player, the engine's video task that watches it every
// 300 ms, its freeze (1031) and stop (1032) conditions, the overlay placed
// over a display object (property tag 32), and the Video system functions
// and variables. The devices themselves are media/videos.
//
// Invariant: the current video icon is the one whose triggers 1031 and 1032
// may be armed; ending a video (an erase, a deletion) disarms them before
// the icon is forgotten.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "engine/exmod.h"
#include "script/eval.h"

using NodeId = uint32_t;

// Freeze options.
constexpr int32_t VIDEOS_FREEZE_NEVER = 0;
constexpr int32_t VIDEOS_FREEZE_LAST = 1;
constexpr int32_t VIDEOS_FREEZE_END = 2;
// The trigger action of videos.
constexpr int32_t VIDEOS_TRIGGER_ACTION = 7;
// The video system variables.
constexpr int16_t VIDEOS_VAR_FRAME = 8296;
constexpr int16_t VIDEOS_VAR_DONE = 8312;
constexpr int16_t VIDEOS_VAR_RESPONDING = 8313;

// The video controller window, which stands above the engine: one service
// installed whole at start-up by its owner, dialogs/videos_ctl
// (videos_controller_install). Opening it for a Video icon (nothing when
// one is open) and closing it. Defaults: nothing.
struct VideosController {
  void (*show)(NodeId icon);
  void (*close)();
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void videos_set_controller(const VideosController* controller);
const VideosController& videos_controller();

int32_t videos_module_proc(EngineMessage* message);
// Sets up and starts a Video icon (resume: after a freeze, no seek and no
// triggers armed).
void videos_play_video_icon(NodeId icon, int32_t resume);
// The video task (engine task kind 1): 1 keeps it, 0 ends it.
int32_t videos_task_step(NodeId icon, int32_t parameter);
void videos_trigger_fired(NodeId icon, int16_t property, const ScriptValue* value);
// Ends the current video.
void videos_erase();
void videos_reset_display();
// A display object of the icon moved: the overlay following it moves along.
void videos_display_changed(NodeId display);
void videos_place_overlay(NodeId icon);
NodeId videos_get_current_icon();
void videos_set_current_icon(NodeId icon);
// The range of the current icon: the start frame (at least 0) and the end
// frame (the device's frame count, at most property 1034 unless the icon's
// properties dialog is open; 65535 without a current icon; at least 1).
int32_t videos_start_frame();
int32_t videos_end_frame();
int32_t videos_get_length();

// System variables: VideoFrame, VideoDone, VideoResponding.
int32_t videos_get_frame_var();
int32_t videos_is_done();
int32_t videos_is_responding();
// 1 with the value for the video variables and for the media variables
// (MediaPosition, MediaPlaying, MediaLength) of a Video icon; else 0 with
// the value untouched.
int32_t videos_get_variable(int16_t variable, NodeId icon, ScriptValue* value);

// The Video system functions.
int32_t videos_display_function(int32_t count, ScriptValue* first);
int32_t videos_sound_function(int32_t count, ScriptValue* first);
int32_t videos_speed_function(int32_t count, ScriptValue* first);
int32_t videos_text_function(int32_t count, ScriptValue* first);
int32_t videos_pause_function(int32_t count, ScriptValue* first);
int32_t videos_play_function(int32_t count, ScriptValue* first);
int32_t videos_step_function(int32_t count, ScriptValue* first);
int32_t videos_seek_function(int32_t count, ScriptValue* first);
int32_t videos_chroma_key_function(int32_t count, ScriptValue* first);
MemHandle videos_send_function(int32_t count, ScriptValue* first);
// MediaPlay, MediaPause and MediaSeek of a Video icon: playing opens the
// controller window when the icon's user control is on; a pause stops the
// player only with a non-zero flag (a video is not resumed); a seek goes to
// the frame, at least 1.
int32_t videos_media_play(NodeId icon);
int32_t videos_media_pause(NodeId icon, int32_t pause);
int32_t videos_media_seek(NodeId icon, int32_t frame);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void videos_icon_register_functions();
