// The Movie icon at run time: showing its movie as an engine display object
// (kind 2 internal, kind 9 external), waiting for it, its settings and the
// triggers that keep Perpetual settings current, and the media functions.
// The movie part of the object and its timing are media/movieobj.
//
// Results of showing: 3 the movie plays, 4 it is already done; failures
// 0 no movie data, 1 the external file cannot be found, 2 the external
// movie cannot be opened (alert 101), 5 out of memory or the frame movie
// cannot be prepared (alert 45).
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "graphics/dispobj.h"
#include "media/movieobj.h"
#include "script/eval.h"

using NodeId = uint32_t;

// Concurrency settings and drawing modes.
constexpr int32_t EXMOVIE_WAIT_UNTIL_DONE = 0;
constexpr int32_t EXMOVIE_CONCURRENT = 1;
constexpr int32_t EXMOVIE_PERPETUAL = 2;
constexpr int32_t EXMOVIE_TRANSPARENT = 0;
constexpr int32_t EXMOVIE_MATTED = 1;
constexpr int32_t EXMOVIE_INVERSE = 2;
constexpr int32_t EXMOVIE_OPAQUE = 3;
// Results of showing and creating.
constexpr int32_t EXMOVIE_NO_DATA = 0;
constexpr int32_t EXMOVIE_FILE_MISSING = 1;
constexpr int32_t EXMOVIE_OPEN_FAILED = 2;
constexpr int32_t EXMOVIE_PLAYING = 3;
constexpr int32_t EXMOVIE_DONE = 4;
constexpr int32_t EXMOVIE_NO_MEMORY = 5;
// The trigger action of movies; alerts.
constexpr int32_t EXMOVIE_TRIGGER_ACTION = 4;

// The executor on the kernel's message 0.
void exmovie_enter(NodeId icon);
// Shows the icon's movie: 3, 4, or the failure code of creating it.
int32_t exmovie_show_movie(NodeId icon);
// Builds the object; its id, or 0 with *code set.
int32_t exmovie_create_object(NodeId icon, int16_t role, int32_t* code);
void exmovie_set_layer_override(NodeId icon, int32_t layer);
void exmovie_apply_settings(DisplayObject* object);
void exmovie_reset_timing(DisplayObject* object, int32_t seek);
void exmovie_add_triggers(NodeId icon);
void exmovie_trigger_action(NodeId icon, int16_t property, const ScriptValue* value);
void exmovie_place_object(DisplayObject* object, NodeId icon);
// 5 prepared internal, 1 opened external, 0 otherwise with *code.
int32_t exmovie_load_movie(MovieObject* movie, NodeId icon, int32_t* code);
int32_t exmovie_internal_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t exmovie_external_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// The media functions.
int32_t exmovie_play(NodeId icon);
int32_t exmovie_pause(NodeId icon, int32_t pause);
int32_t exmovie_seek(NodeId icon, int32_t frame);
int32_t exmovie_get_position(NodeId icon);
int32_t exmovie_is_playing(NodeId icon);
int32_t exmovie_get_length(NodeId icon);

// The system functions MediaPlay (icon), MediaPause (icon, pause) and
// MediaSeek (icon, frame), by the icon's type: a Movie icon's movie, a
// Sound icon's sound (played; a pause stops it) and a Video icon's player;
// nothing for other icons, reserved or dead nodes, or while a display is
// open in the toolbox. Each answers 0.
int32_t exmovie_play_function(int32_t count, ScriptValue* first);
int32_t exmovie_pause_function(int32_t count, ScriptValue* first);
int32_t exmovie_seek_function(int32_t count, ScriptValue* first);
// The system variables MoviePlaying (any movie), MediaPosition,
// MediaPlaying and MediaLength of an icon: 1 with the value for those, else
// 0 with the value untouched.
constexpr int16_t EXMOVIE_VAR_MOVIE_PLAYING = 8349;
constexpr int16_t EXMOVIE_VAR_POSITION = 8367;
constexpr int16_t EXMOVIE_VAR_PLAYING = 8368;
constexpr int16_t EXMOVIE_VAR_LENGTH = 8369;
// SoundPlaying: whether a sound plays, and the video variables (the media
// variables share one hook).
constexpr int16_t EXMOVIE_VAR_SOUND_PLAYING = 8321;
int32_t exmovie_get_variable(int16_t variable, NodeId icon, ScriptValue* value);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exmovie_register_functions();

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exmovie_register_variables();
