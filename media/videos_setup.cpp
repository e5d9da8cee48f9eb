// The Video Setup dialog; see videos_setup.h.
#include "media/videos_setup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/flexmem.h"
#include "core/hooks.h"
#include "core/message.h"
#include "core/plaindlg.h"
#include "core/str.h"
#include "core/waitcurs.h"
#include "platform/pctl.h"
#include "platform/pserial.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// The device list grows by ten records at a time.
constexpr int32_t kVideosListStep = 780;
// Alert 17 (the dialog cannot be filled) and alert 19 (the choice does not
// work), with their sub-messages.
constexpr int32_t kVideosFillNoPorts = 1;
constexpr int32_t kVideosFillNoMemory = 2;
constexpr int32_t kVideosFillNoDrivers = 3;
constexpr int32_t kVideosApplyNoSelection = 1;
constexpr int32_t kVideosApplyNoAnswer = 2;
constexpr int32_t kVideosApplyNoDriver = 3;
// "Com%d" (string 1456), the free ports' names; "None" (string 1533).
constexpr int32_t kVideosPortFormat = 1456;
constexpr int32_t kVideosNone = 1533;
// The error of a port that the program itself holds open already.
constexpr int kVideosPortAlreadyOpen = 183;
constexpr int32_t kVideosOk = 1;
constexpr int32_t kVideosCancel = 2;

// One instance serves the dialog procedure and the driver enumeration callback, so only one fill
// can be under way at a time.
struct VideosSetup {
  FlexBuffer list{};
  // Set once flexmem_init has succeeded and cleared when the list is freed; it decides whether
  // there is a buffer to finish.
  bool list_open = false;
  // Both counts cover devices from driver files, including those not offered. The two None records
  // are not counted, so 0 and 0 means that no driver gave a device.
  int32_t players = 0;
  int32_t overlays = 0;
  WindowId dialog = 0;
  bool failed = false;
};

VideosSetup g_videos_setup;

std::string videos_setup_string(int32_t id) {
  // The text starts empty, so a load that writes nothing yields an empty string.
  char text[64] = "";
  str_load_string(text, sizeof text, id, 0);
  return text;
}

// Can be called repeatedly: without an open list it merely resets the buffer. The player and
// overlay counts are left as they are until the next fill.
void videos_setup_free_list() {
  VideosSetup& s = g_videos_setup;
  if (s.list_open) {
    int32_t size = 0;
    // Finishing the buffer hands over its memory block, which is then freed here; a null block is
    // skipped.
    if (MemHandle block = flexmem_finish(&s.list, &size)) pmem_free(block);
  }
  s.list = FlexBuffer{};
  s.list_open = false;
}

// The write pointer stands just behind the used bytes, so going back by that amount gives the
// first record. Null means no usable list, which includes one whose buffer has failed. Fetch the
// pointer again after an append, since a growing buffer may move.
const VideosDeviceRecord* videos_setup_records() {
  const VideosSetup& s = g_videos_setup;
  if (!s.list_open || s.list.failed || !s.list.write_pointer) return nullptr;
  return reinterpret_cast<const VideosDeviceRecord*>(s.list.write_pointer - s.list.used);
}

// Records go in whole, because the record count is the used size divided by the record size.
bool videos_setup_append(const VideosDeviceRecord& record) {
  return flexmem_append(&g_videos_setup.list, &record, sizeof record) != 0;
}

void videos_combo_add(WindowId dialog, int32_t id, const char* text) {
  const int32_t param = pctl_text_param(text);
  pwin_send(pwin_get_item(dialog, id), PCTL_CB_ADDSTRING, 0, param);
}

// The selected entry's text; empty when nothing is selected.
std::string videos_combo_selection(WindowId dialog, int32_t id) {
  const WindowId combo = pwin_get_item(dialog, id);
  const int32_t index = pwin_send(combo, PCTL_CB_GETCURSEL, 0, 0);
  std::string text;
  if (index < 0) return text;
  pwin_send(combo, PCTL_CB_GETLBTEXT, static_cast<uint32_t>(index), pctl_text_out_param(&text));
  return text;
}

// Selects the entry equal to the text, else the first.
void videos_combo_select(WindowId dialog, int32_t id, const char* text) {
  const WindowId combo = pwin_get_item(dialog, id);
  const int32_t param = pctl_text_param(text);
  // A start index of -1 makes the search cover the list from its first entry.
  int32_t index = pwin_send(combo, PCTL_CB_FINDSTRINGEXACT, static_cast<uint32_t>(-1), param);
  if (index < 0) index = 0;
  pwin_send(combo, PCTL_CB_SETCURSEL, static_cast<uint32_t>(index), 0);
}

// Appends the record of one device of a driver (its name from command 0,
// its not-offered flag from command 3 or 27) and lists it unless it is not
// offered; false when the list cannot grow.
bool videos_setup_device(VdoEntryFn entry, const char* file_name, uint16_t slot, uint16_t device, WindowId dialog) {
  VdoDeviceName name{};
  name.device = device;
  name.slot = slot;
  entry(nullptr, VDO_DEVICE_NAME, reinterpret_cast<uintptr_t>(&name));
  // The driver filled this field, so the last byte is forced to zero before the name is used as a
  // string.
  name.name[VDO_NAME_SIZE - 1] = '\0';
  VideosDeviceRecord record{};
  const bool player = slot == VDO_SLOT_PLAYER;
  if (player) {
    VdoPlayerProperties properties{};
    properties.device = device;
    entry(nullptr, VDO_PROPERTIES, reinterpret_cast<uintptr_t>(&properties));
    record.not_offered = properties.not_offered;
  } else {
    VdoOverlayProperties properties{};
    properties.device = device;
    entry(nullptr, VDO_OVERLAY_PROPERTIES, reinterpret_cast<uintptr_t>(&properties));
    record.not_offered = properties.not_offered;
  }
  // The list entry is made from the record's copy of the name, not from the driver's. If the copy
  // was shortened, the selected text still equals the record, which the later exact lookup depends
  // on.
  char* record_name = player ? record.player_name : record.overlay_name;
  str_copy(record_name, name.name, VIDEOS_DEVICE_SIZE);
  str_copy(player ? record.player_file : record.overlay_file, file_name, VIDEOS_FILE_NAME_SIZE);
  if (player) {
    record.player_number = device;
  } else {
    record.overlay_number = device;
  }
  // The record is stored and counted before the not-offered flag is looked at, so a driver with
  // nothing but hidden devices still counts as a driver with devices.
  if (!videos_setup_append(record)) return false;
  ++(player ? g_videos_setup.players : g_videos_setup.overlays);
  if (!record.not_offered) videos_combo_add(dialog, player ? VIDEOS_PLAYER_LIST : VIDEOS_OVERLAY_LIST, record_name);
  return true;
}

// Lists the devices of one driver file (called with a null area).
int32_t videos_setup_driver(const char* file_name, DllProc* proc, void* user) {
  // The user pointer is the address of the dialog variable in videos_fill_setup.
  const WindowId dialog = *static_cast<WindowId*>(user);
  auto entry = reinterpret_cast<VdoEntryFn>(dll_proc_address(proc));
  // The record keeps 8.3 names; a longer one could not be loaded again.
  if (!entry || std::strlen(file_name) >= static_cast<size_t>(VIDEOS_FILE_NAME_SIZE)) return 0;
  VdoDriverInfo info{};
  entry(nullptr, VDO_DRIVER_INFO, reinterpret_cast<uintptr_t>(&info));
  if (info.kind != VDO_KIND_VIDEO) return 0;
  // A failing append ends this driver's listing.
  bool failed = false;
  // Device numbers are 1-based and run downwards: three players are appended as 3, 2, 1. As the
  // lookup starts from the last record, the lowest number wins among devices of one driver that
  // share a name.
  for (uint16_t device = info.players; device >= 1 && !failed; --device) {
    failed = !videos_setup_device(entry, file_name, VDO_SLOT_PLAYER, device, dialog);
  }
  for (uint16_t device = info.overlays; device >= 1 && !failed; --device) {
    failed = !videos_setup_device(entry, file_name, VDO_SLOT_OVERLAY, device, dialog);
  }
  if (failed) g_videos_setup.failed = true;
  return 0;
}

// Whether port n can be opened now, or is the configured one held by this
// program already.
bool videos_port_free(int32_t port, const VideoState* state) {
  // The test is a real open, closed again at once, so the port is not held while the dialog is up.
  PserialPort handle = 0;
  const int error = pserial_open(port, &handle);
  if (error == 0) {
    pserial_close(handle);
    return true;
  }
  // In a name of the form Com%d the character at index 3 is the digit, so port 2 matches the
  // configured "Com2". Without this case the port in use would be missing from the list.
  return error == kVideosPortAlreadyOpen && state->port[3] == static_cast<char>('0' + port);
}

// Video without devices after a failed fill: both slots get the None driver.
void videos_setup_fall_back(VideoState* state) {
  // Devices are closed while their drivers are still loaded; the entries are replaced last, so
  // that none is left pointing into a freed driver.
  videos_close_player(state);
  videos_close_overlay(state);
  videos_free_drivers(state);
  state->player_entry = videos_none_driver;
  state->overlay_entry = videos_none_driver;
}

// The last record whose player (or overlay) name is the text, exactly.
const VideosDeviceRecord* videos_setup_find(const std::string& name, bool player) {
  const VideosDeviceRecord* records = videos_setup_records();
  if (!records) return nullptr;
  for (int32_t n = videos_setup_record_count() - 1; n >= 0; --n) {
    const char* candidate = player ? records[n].player_name : records[n].overlay_name;
    // Records of the other kind have an empty name here and cannot match, as videos_apply_setup
    // turns down an empty selection.
    if (name == candidate) return &records[n];
  }
  return nullptr;
}

std::string videos_setup_driver_path(const char* file_name) {
  // The None records have no file name; they give an empty path instead of the bare driver folder.
  if (!*file_name) return std::string();
  return videos_driver_folder() + file_name;
}

}  // namespace

int32_t videos_setup_record_count() {
  const VideosSetup& s = g_videos_setup;
  if (!videos_setup_records()) return 0;
  // With just the two None records, 156 used bytes divided by 78 give 2.
  return s.list.used / static_cast<int32_t>(sizeof(VideosDeviceRecord));
}

// Copies the record out, so the caller keeps nothing that points into the list. When n is out of
// range, out is untouched.
bool videos_setup_record(int32_t n, VideosDeviceRecord* out) {
  if (n < 0 || n >= videos_setup_record_count()) return false;
  std::memcpy(out, videos_setup_records() + n, sizeof *out);
  return true;
}

int32_t videos_setup_player_count() { return g_videos_setup.players; }

int32_t videos_setup_overlay_count() { return g_videos_setup.overlays; }

int32_t videos_setup_dialog(VideoState* state) {
  videos_close_overlay(state);
  videos_close_player(state);
  // Every result but Cancel becomes 0. That includes a failed fill, which ends the dialog with 0,
  // so the drivers are ensured then too.
  const int32_t result =
      plaindlg_run_modal(VIDEOS_SETUP_DIALOG, 0, videos_setup_proc, 0) == kVideosCancel ? kVideosCancel
                                                                                                     : 0;
  videos_setup_free_list();
  if (result == 0) videos_ensure_drivers(state);
  return result;
}

int32_t videos_setup_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  switch (message) {
    case MSG_INITDIALOG:
      // The failed fill has already shown its alert and put video on the None drivers.
      if (!videos_fill_setup(dialog)) pwin_end_dialog(dialog, 0);
      return 1;
    case MSG_COMMAND: {
      // The low word is the control and the high word its notice: 0x00020064 gives control 100 and
      // notice 2.
      const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
      const uint32_t notice = wparam >> 16;
      if (id == kVideosOk) {
        waitcurs_start();
        const bool applied = videos_apply_setup(dialog);
        waitcurs_stop();
        // When the choice fails, the dialog and its list stay, so the user can pick again.
        if (applied) {
          videos_setup_free_list();
          pwin_end_dialog(dialog, 0);
        }
        return 1;
      }
      if (id == kVideosCancel) {
        videos_setup_free_list();
        pwin_end_dialog(dialog, kVideosCancel);
        return 1;
      }
      if (id == VIDEOS_PLAYER_LIST && notice == PCTL_CBN_DBLCLK) {
        // Posted rather than handled here, so the list's notification returns before the dialog
        // can end. The high word is 0, and the message arrives as a plain OK.
        pwin_post(dialog, MSG_COMMAND, kVideosOk, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

bool videos_fill_setup(WindowId dialog) {
  VideosSetup& s = g_videos_setup;
  VideoState* state = videos_state();
  // Drops a list left from an earlier fill before the buffer is set up anew.
  videos_setup_free_list();
  s.players = 0;
  s.overlays = 0;
  s.failed = false;
  s.dialog = dialog;
  // On this failure list_open is still false, so there is nothing to free.
  if (!flexmem_init(&s.list, kVideosListStep, kVideosListStep)) {
    message_alert(ALERT_NO_VIDEO, kVideosFillNoMemory);
    videos_setup_fall_back(state);
    return false;
  }
  s.list_open = true;
  const std::string none = videos_setup_string(kVideosNone);
  // None needs one record for each side, since a record carries either a player name or an overlay
  // name. Their file names stay empty and their device numbers 0.
  VideosDeviceRecord player_none{};
  str_copy(player_none.player_name, none.c_str(), sizeof player_none.player_name);
  VideosDeviceRecord overlay_none{};
  str_copy(overlay_none.overlay_name, none.c_str(), sizeof overlay_none.overlay_name);
  if (!videos_setup_append(player_none) || !videos_setup_append(overlay_none)) {
    videos_setup_free_list();
    message_alert(ALERT_NO_VIDEO, kVideosFillNoMemory);
    videos_setup_fall_back(state);
    return false;
  }
  videos_combo_add(dialog, VIDEOS_PLAYER_LIST, none.c_str());
  videos_combo_add(dialog, VIDEOS_OVERLAY_LIST, none.c_str());
  videos_enum_driver_files("*.vdr", videos_setup_driver, VDO_EXPORT_ENTRY, &dialog);
  // Tests the counts, not the records, because the two None records are there in any case.
  if (s.players == 0 && s.overlays == 0) {
    videos_setup_free_list();
    message_alert(ALERT_NO_VIDEO, kVideosFillNoDrivers);
    videos_setup_fall_back(state);
    return false;
  }
  const std::string format = videos_setup_string(kVideosPortFormat);
  int32_t free_ports = 0;
  for (int32_t port = PSERIAL_FIRST; port <= PSERIAL_LAST; ++port) {
    if (!videos_port_free(port, state)) continue;
    char name[VIDEOS_PORT_SIZE + 8] = "";
    std::snprintf(name, sizeof name, format.c_str(), port);
    videos_combo_add(dialog, VIDEOS_PORT_LIST, name);
    ++free_ports;
  }
  if (free_ports == 0) {
    message_alert(ALERT_NO_VIDEO, kVideosFillNoPorts);
    videos_setup_free_list();
    videos_setup_fall_back(state);
    return false;
  }
  // The selections come last, as the entries must be in the lists before they can be found.
  videos_combo_select(dialog, VIDEOS_PORT_LIST, state->port);
  videos_combo_select(dialog, VIDEOS_PLAYER_LIST, state->player_device);
  videos_combo_select(dialog, VIDEOS_OVERLAY_LIST, state->overlay_device);
  return true;
}

bool videos_apply_setup(WindowId dialog) {
  const std::string port = videos_combo_selection(dialog, VIDEOS_PORT_LIST);
  const std::string player = videos_combo_selection(dialog, VIDEOS_PLAYER_LIST);
  const std::string overlay = videos_combo_selection(dialog, VIDEOS_OVERLAY_LIST);
  if (port.empty() || player.empty() || overlay.empty()) {
    message_alert(ALERT_VIDEO_SETUP_FAILED, kVideosApplyNoSelection);
    return false;
  }
  // The choice is built in a record of its own, so the live one is overwritten only after both
  // devices have opened.
  VideoState chosen{};
  chosen.speed = VIDEOS_NORMAL_SPEED;
  str_copy(chosen.port, port.c_str(), sizeof chosen.port);
  if (const VideosDeviceRecord* record = videos_setup_find(player, true)) {
    str_copy(chosen.player_driver, videos_setup_driver_path(record->player_file).c_str(),
             sizeof chosen.player_driver);
    str_copy(chosen.player_device, record->player_name, sizeof chosen.player_device);
    videos_set_area_device(chosen.player_area, record->player_number);
  }
  if (const VideosDeviceRecord* record = videos_setup_find(overlay, false)) {
    str_copy(chosen.overlay_driver, videos_setup_driver_path(record->overlay_file).c_str(),
             sizeof chosen.overlay_driver);
    str_copy(chosen.overlay_device, record->overlay_name, sizeof chosen.overlay_device);
    videos_set_area_device(chosen.overlay_area, record->overlay_number);
  }
  VideoState* live = videos_state();
  // The live devices and drivers are given up before the trial, since the choice may use the same
  // port or driver again.
  videos_close_player(live);
  videos_close_overlay(live);
  videos_free_drivers(live);
  const int32_t loaded = videos_load_drivers(&chosen);
  bool works = false;
  if (loaded != 0) {
    const char* file = loaded == VIDEOS_PLAYER_FAILED ? chosen.player_driver : chosen.overlay_driver;
    message_alert(ALERT_VIDEO_SETUP_FAILED, kVideosApplyNoDriver, file);
  } else if (videos_open_player(&chosen) != 0 || videos_player_call(&chosen, VDO_READY, 0) != 0) {
    const char* device = chosen.player_device;
    message_alert(ALERT_VIDEO_SETUP_FAILED, kVideosApplyNoAnswer, device);
  } else if (videos_open_overlay(&chosen) != 0) {
    // The player was opened by the condition before, so it is closed here, ahead of the freeing of
    // its driver below.
    videos_close_player(&chosen);
    const char* device = chosen.overlay_device;
    message_alert(ALERT_VIDEO_SETUP_FAILED, kVideosApplyNoAnswer, device);
  } else {
    works = true;
  }
  if (!works) {
    videos_free_drivers(&chosen);
    // The live drivers were already freed above, so after a failed trial the old setup cannot
    // simply go on.
    videos_disable(live);
    return false;
  }
  // The controller window, if one is open, stays the live record's.
  chosen.controller_window = live->controller_window;
  chosen.controller_font = live->controller_font;
  chosen.current_icon = live->current_icon;
  *live = chosen;
  // The live record has now taken over the drivers and devices of the chosen one, which is why
  // they are not freed on this path. A failed trial never gets here and saves nothing.
  videos_save_settings(live);
  return true;
}
