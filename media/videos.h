// Video devices (a player and an overlay reached through video driver
// libraries) and the Video icon's run time.
//
// No video driver is loaded yet, so the devices can never be used: a Video
// icon is passed over, no video is current, and the calls that play, stop
// or show the controller have nothing to act on.
#pragma once

#include <cstdint>
#include <string>

#include "core/dll.h"
#include "platform/pmsg.h"
#include "script/eval.h"

using NodeId = uint32_t;

// 0 usable, 1 not usable, 2 video switched off by the user.
int32_t videos_check_devices(int32_t ask);
// The icon of the video being played, 0 when none.
NodeId videos_get_current_icon();
// Ends the current video.
void videos_erase();
// Sets up and starts a Video icon (resume: after a pause).
void videos_play_video_icon(NodeId icon, int32_t resume);
// A Video icon's stop or start condition (property 1031 or 1032) has the value.
void videos_trigger_fired(NodeId icon, uint16_t property, const ScriptValue* value);
// Opens the video controller window for the icon.
void videos_show_controller(NodeId icon);
// Stops the player; the window to close with it, 0 when none.
WindowId videos_stop_player();

// Driver files: every file of the driver folder that matches the pattern
// ("*.vdr", "*.xmo") is loaded, its entry point entry_name taken, and the
// callback called with the file's name (no folder), the entry record and
// user; the entry record is released after the call, which unloads the
// library. A file that does not load or lacks the entry is skipped. A
// non-zero callback answer ends the search with that answer; else 0, or 8
// when memory ran out.
using VideosDriverFileFn = int32_t (*)(const char* file_name, DllProc* entry, void* user);
int32_t videos_enum_driver_files(const char* pattern, VideosDriverFileFn callback, const char* entry_name,
                                 void* user);
// The folder (Windows form, with a final backslash) that driver files are
// looked for and loaded from: the program's folder unless a test sets
// another (null goes back).
std::string videos_driver_folder();
void videos_set_driver_folder(const char* folder);
