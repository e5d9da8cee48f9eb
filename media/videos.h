// Video devices: a player on a serial port and an overlay over the
// presentation window, reached through video driver libraries ("*.vdr" in the
// program's folder, entry "vdo_entry", media/vdoabi.h). Two slots are kept,
// the player slot and the overlay slot, each with its driver's entry, its
// library and a private area whose bytes 4-5 hold the device number within
// the driver. The settings file's section "Video" names the port, the
// devices and the driver files.
//
// Two built-in drivers take a library's place: the None driver (device
// "None": every command succeeds, the frame count reads 65535, the current
// frame 0) and the disabled driver, bound after a failure (the same, except
// that opening the player answers -3). A slot with the disabled driver counts
// as bound, so no load is tried again until the settings change.
//
// The Video icon's run time and the Video system functions are
// media/videos_icon; the setup dialog is media/videos_setup; the controller
// window is dialogs/videos_ctl, which installs itself as the Video icon's
// controller (videos_set_controller).
#pragma once

#include <cstdint>
#include <string>

#include "core/dll.h"
#include "media/vdoabi.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Field sizes of the record (characters with the terminating zero).
constexpr int32_t VIDEOS_PATH_SIZE = 261;
constexpr int32_t VIDEOS_DEVICE_SIZE = VDO_NAME_SIZE;
constexpr int32_t VIDEOS_PORT_SIZE = 5;
// The speed the player starts at, and the normal speed.
constexpr int16_t VIDEOS_NORMAL_SPEED = 3;
constexpr int16_t VIDEOS_FASTEST = 5;
// The frame count the built-in drivers give; the highest frame.
constexpr int32_t VIDEOS_FRAME_LIMIT = 65535;
// Unbound slots answer these without a call.
constexpr int16_t VIDEOS_NO_PLAYER = 1;
constexpr int16_t VIDEOS_NO_OVERLAY = 2;
// The disabled driver's answer to opening the player.
constexpr int16_t VIDEOS_DISABLED_OPEN = -3;
// Failures of loading and ensuring: which slot failed.
constexpr int32_t VIDEOS_PLAYER_FAILED = 1;
constexpr int32_t VIDEOS_OVERLAY_FAILED = 2;
// Answers of checking the devices.
constexpr int32_t VIDEOS_USABLE = 0;
constexpr int32_t VIDEOS_UNUSABLE = 1;
constexpr int32_t VIDEOS_SWITCHED_OFF = 2;
// Audio channel bits.
constexpr int32_t VIDEOS_CHANNEL_1 = 1;
constexpr int32_t VIDEOS_CHANNEL_2 = 2;

struct VideoState {
  char player_driver[VIDEOS_PATH_SIZE];   // full path of the player driver, Windows form
  char overlay_driver[VIDEOS_PATH_SIZE];
  char player_device[VIDEOS_DEVICE_SIZE];  // "None" for the built-in driver
  char overlay_device[VIDEOS_DEVICE_SIZE];
  char port[VIDEOS_PORT_SIZE];             // "Com1" ... "Com4"
  uint8_t player_area[VDO_AREA_SIZE];
  uint8_t overlay_area[VDO_AREA_SIZE];
  NodeId current_icon;
  VdoEntryFn player_entry;  // null: not bound
  VdoEntryFn overlay_entry;
  PdllModule player_library;
  PdllModule overlay_library;
  int32_t audio_channels;
  WindowId controller_window;
  GdiId controller_font;
  int16_t speed;
};

// The one live record.
VideoState* videos_state();
// Whether the overlay can key colours (learnt when it is opened).
bool videos_overlay_can_key();

// Clears the record; 1.
int32_t videos_init();
// The slot's command; an unbound slot answers 1 (player) or 2 (overlay).
int16_t videos_player_call(VideoState* state, uint16_t command, uintptr_t argument);
int16_t videos_overlay_call(VideoState* state, uint16_t command, uintptr_t argument);
// The built-in drivers, for binding and for telling what a slot holds.
int16_t videos_none_driver(uint8_t* area, uint16_t command, uintptr_t argument);
int16_t videos_disabled_driver(uint8_t* area, uint16_t command, uintptr_t argument);
// The 16-bit device number in a slot's area.
uint16_t videos_area_device(const uint8_t* area);
void videos_set_area_device(uint8_t* area, uint16_t device);

// Settings: clears the record and reads section "Video"; writes it back.
void videos_load_settings(VideoState* state);
void videos_save_settings(VideoState* state);

// 0, 1 (the player failed) or 2 (the overlay failed, or it is not set).
int32_t videos_load_drivers(VideoState* state);
void videos_free_drivers(VideoState* state);
// The configured device's number (stored in the slot's area), or 0.
int32_t videos_find_player_device(VideoState* state);
int32_t videos_find_overlay_device(VideoState* state);
int16_t videos_open_player(VideoState* state);
int16_t videos_close_player(VideoState* state);
// Commands 25 and 27; the second tells whether the overlay can key colours.
int16_t videos_open_overlay(VideoState* state);
int16_t videos_close_overlay(VideoState* state);
bool videos_drivers_bound(VideoState* state);
// Binds and opens both drivers when they are not bound: 0, or what failed.
int32_t videos_ensure_drivers(VideoState* state);
// Whether the player or the overlay device is set and is not "None".
bool videos_devices_configured(VideoState* state);
// Both slots closed, their libraries unloaded, the disabled driver bound.
void videos_disable(VideoState* state);
// 0 usable, 1 not usable, 2 video switched off by the author (asking shows
// alert 18 or 208 when the devices do not answer).
int32_t videos_check_devices(int32_t ask);
// Stops and closes both devices, unloads the drivers, forgets the current
// video icon (the run's end and shutdown).
void videos_close_all();
// The menu command: ensures the drivers and shows the setup dialog.
void videos_setup();

// Thin command wrappers of the live record.
int16_t videos_stop_player();
int16_t videos_set_speed(int32_t speed);
int16_t videos_show_frame_numbers(int32_t on);
int16_t videos_set_display(int32_t on);
int16_t videos_seek(int32_t frame);
int16_t videos_reset_player();
int16_t videos_ready();
int16_t videos_step_back();
int16_t videos_step_forward();
int16_t videos_get_frame_raw(int32_t* out);
int16_t videos_play_to(int32_t frame, int32_t normal, int32_t reverse);
// Channel 1, 2 or 3 (both); another channel does nothing.
int16_t videos_set_audio(int32_t channel, int32_t on);
int16_t videos_set_overlay_window(VdoPlacement* placement);
// Nothing when the overlay cannot key colours; a failure shows alert 19.
int16_t videos_set_key_color(int32_t index, uint32_t color);
// 1 while the controller window is open, else the player's play state.
int32_t videos_is_playing();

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
