// The Video Setup dialog (template 221): the author chooses the serial port,
// the player device and the overlay device from what the installed video
// drivers offer; the choice is tried at once and stored in the settings.
//
// The device list, built while the dialog is open, is a growable buffer of
// 78-byte records, one per device (VideosDeviceRecord); it starts with the
// two records of the built-in "None" driver. Devices a driver marks as not
// offered are in the buffer but not in the lists. A name is looked up from
// the last record backwards, so of two devices with one name the one found
// last is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/videos.h"
#include "platform/pmsg.h"

constexpr int32_t VIDEOS_SETUP_DIALOG = 221;
// Controls: the player list, the port list, the overlay list.
constexpr int32_t VIDEOS_PLAYER_LIST = 100;
constexpr int32_t VIDEOS_PORT_LIST = 101;
constexpr int32_t VIDEOS_OVERLAY_LIST = 104;
// A driver's file name in a record (8.3 names and the terminating zero).
constexpr int32_t VIDEOS_FILE_NAME_SIZE = 13;

#pragma pack(push, 1)
struct VideosDeviceRecord {
  char player_name[VIDEOS_DEVICE_SIZE];  // empty in overlay records
  char player_file[VIDEOS_FILE_NAME_SIZE];
  uint16_t player_number;
  char overlay_name[VIDEOS_DEVICE_SIZE];  // empty in player records
  char overlay_file[VIDEOS_FILE_NAME_SIZE];
  uint16_t overlay_number;
  uint32_t not_offered;
};
#pragma pack(pop)
static_assert(sizeof(VideosDeviceRecord) == 78 && offsetof(VideosDeviceRecord, overlay_name) == 37 &&
                  offsetof(VideosDeviceRecord, not_offered) == 74,
              "a device list record");

// Closes the overlay and the player, runs the dialog and, after OK, ensures
// the drivers: 0 after OK, 2 after Cancel.
int32_t videos_setup_dialog(VideoState* state);
int32_t videos_setup_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam);
// Fills the lists: false (with video left on the None drivers) when no
// device list could be made, no driver offers a device, or no port is free.
bool videos_fill_setup(WindowId dialog);
// Tries the chosen devices; true when they work and were stored.
bool videos_apply_setup(WindowId dialog);

// The device list of the open dialog: its records (0 when there is none),
// record n (0-based), and the number of player and overlay records found in
// driver files.
int32_t videos_setup_record_count();
bool videos_setup_record(int32_t n, VideosDeviceRecord* out);
int32_t videos_setup_player_count();
int32_t videos_setup_overlay_count();
