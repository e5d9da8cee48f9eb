// Video devices; see videos.h.
//
// Invariant: a slot's library is loaded only while its entry points into it;
// every path that forgets an entry (freeing, reloading the settings,
// disabling) unloads the library first, so a reload never leaks one.
#include "media/videos.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/str.h"
#include "media/videos_setup.h"
#include "platform/pcp1252.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"
#include "resources/alertids.h"

namespace {

// Section "Video" of the settings and its keys: string-table base and
// indexes (1523 the section, 1524-1528 the keys, 1533 "None", 1535 the
// default port "Printer Port").
constexpr int32_t kVideosStrings = 1520;
constexpr int32_t kVideosSection = 3;
constexpr int32_t kVideosPortKey = 4;
constexpr int32_t kVideosPlayerKey = 5;
constexpr int32_t kVideosOverlayKey = 6;
constexpr int32_t kVideosPlayerDriverKey = 7;
constexpr int32_t kVideosOverlayDriverKey = 8;
constexpr int32_t kVideosNoneString = 13;
constexpr int32_t kVideosDefaultPort = 15;
// Alerts: 18 a device does not answer, 208 no device chosen (their first
// button opens the setup dialog); 19 sub-message 5, the key colour failed.
constexpr int32_t kVideosAlertPlayer = 1;
constexpr int32_t kVideosAlertOverlay = 2;
constexpr int32_t kVideosAlertKeyColor = 5;
constexpr int32_t kVideosSetupButton = 1;

// The one state behind the functions that take no state argument. It is cleared with memset, so
// its members must stay plain data.
VideoState g_videos;
// Kept outside VideoState, so the clearing in videos_load_settings does not touch it;
// videos_open_overlay sets it after a successful open.
bool g_videos_can_key = false;
// Empty means the program's own folder; see videos_driver_folder.
std::string g_videos_driver_folder;

std::string videos_none_name() {
  char text[VIDEOS_DEVICE_SIZE] = "";
  str_load_string(text, sizeof text, kVideosStrings, kVideosNoneString);
  return text;
}

bool videos_is_none(const char* device) { return pcp1252_equal_nocase(device, videos_none_name()); }

// A settings value names a driver by its file name alone; anything with a
// folder or a drive in it is refused, so the settings cannot make the
// program load a library from elsewhere.
bool videos_plain_file_name(const char* name) {
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // The colon catches drive prefixes: "a.vdr" passes, while "c:a.vdr" and "..\a.vdr" are refused.
  return std::strpbrk(name, "\\/:") == nullptr;
}

// On a refused name or a path that is too long, path is left alone; it is then empty, because
// videos_load_settings has just cleared the state.
void videos_read_driver(int32_t key, char* path) {
  char name[VIDEOS_PATH_SIZE] = "";
  ini_get_string_ids(name, sizeof name, kVideosStrings, kVideosSection, key, -1);
  if (!videos_plain_file_name(name)) return;
  const std::string full = videos_driver_folder() + name;
  // The strict comparison leaves room for the terminating zero. A longer path is dropped and not
  // cut, as a cut path would name another file.
  if (full.size() < VIDEOS_PATH_SIZE) str_copy(path, full.c_str(), VIDEOS_PATH_SIZE);
}

// The file name part of a driver path that exists, else empty.
std::string videos_driver_setting(const char* path) {
  if (!*path) return std::string();
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(path, &spec) != 0 || !spec) return std::string();
  const bool exists = fs_file_exists(spec);
  fspglue_free_spec(spec);
  if (!exists) return std::string();
  // Starting at path itself returns a name without separators whole. Only this part is saved
  // because videos_read_driver refuses anything with a folder.
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

// Loads the library at path and takes its entry; null (and nothing loaded)
// when either fails.
VdoEntryFn videos_load_entry(const char* path, PdllModule* library) {
  *library = 0;
  if (!*path) return nullptr;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(path, &spec) != 0 || !spec) return nullptr;
  const PdllModule module = dll_load_library(spec);
  fspglue_free_spec(spec);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<VdoEntryFn>(pdll_symbol(module, VDO_EXPORT_ENTRY));
  // The handle is handed out only together with an entry, so a library without the entry point is
  // unloaded here and the caller has nothing to free.
  if (!entry) {
    dll_free_library(module);
    return nullptr;
  }
  *library = module;
  return entry;
}

// Answers the device number, or 0 when the driver has no device of the wanted name. Commands go
// through call and not entry directly, so that they carry the slot's own area. The None driver has
// no list to search and counts as device 1.
int32_t videos_find_device(VideoState* state, int16_t (*call)(VideoState*, uint16_t, uintptr_t), VdoEntryFn entry,
                           uint16_t slot, const char* wanted, uint8_t* area) {
  if (entry == videos_none_driver) return 1;
  VdoDriverInfo info{};
  // The result is not looked at: the record starts zeroed, so a driver that fills nothing leaves
  // kind 0 and fails the next test.
  call(state, VDO_DRIVER_INFO, reinterpret_cast<uintptr_t>(&info));
  if (info.kind != VDO_KIND_VIDEO) return 0;
  const uint16_t count = slot == VDO_SLOT_PLAYER ? info.players : info.overlays;
  // Numbers are 1-based and searched from the highest down, so of two devices with equal names the
  // higher number wins. The unsigned counter ends the loop on reaching 0.
  for (uint16_t device = count; device >= 1; --device) {
    VdoDeviceName name{};
    name.device = device;
    name.slot = slot;
    call(state, VDO_DEVICE_NAME, reinterpret_cast<uintptr_t>(&name));
    // A driver may fill all 22 characters; the forced zero keeps the comparison inside the buffer.
    name.name[VDO_NAME_SIZE - 1] = '\0';
    if (pcp1252_equal_nocase(name.name, wanted)) {
      // The open command carries only the port or nothing, so the driver learns which device is
      // meant from the area. The number must therefore be set before opening.
      videos_set_area_device(area, device);
      return device;
    }
  }
  return 0;
}

// Binding and opening, with the slot that failed: 0, or 1 player, 2 overlay
// (the load's failure, or which open failed); *code is what ensuring
// answers.
int32_t videos_ensure_slots(VideoState* state, int32_t* code) {
  *code = 0;
  // The disabled driver counts as bound too, so after videos_disable this answers 0 without
  // loading anything again.
  if (videos_drivers_bound(state)) return 0;
  videos_load_settings(state);
  state->controller_window = 0;
  const int32_t loaded = videos_load_drivers(state);
  if (loaded != 0) {
    *code = loaded;
    return loaded;
  }
  int32_t failed = 0;
  if (videos_find_player_device(state) && videos_find_overlay_device(state)) {
    int16_t result = videos_open_player(state);
    if (result == 0) {
      // The overlay is opened only once the player is open. If it fails, videos_disable below also
      // closes the player and unloads both libraries.
      result = videos_open_overlay(state);
      if (result == 0) return 0;
      failed = VIDEOS_OVERLAY_FAILED;
    } else {
      failed = VIDEOS_PLAYER_FAILED;
    }
    *code = result;
  }
  videos_disable(state);
  return failed;
}

}  // namespace

VideoState* videos_state() { return &g_videos; }

bool videos_overlay_can_key() { return g_videos_can_key; }

int32_t videos_init() {
  // Nothing is unloaded here, so this must run before any driver is loaded; later it would lose
  // the library handles.
  std::memset(&g_videos, 0, sizeof g_videos);
  g_videos_can_key = false;
  return 1;
}

// An unbound slot answers VIDEOS_NO_PLAYER without calling through null, so the close and stop
// functions can be used in any state.
int16_t videos_player_call(VideoState* state, uint16_t command, uintptr_t argument) {
  if (!state->player_entry) return VIDEOS_NO_PLAYER;
  return state->player_entry(state->player_area, command, argument);
}

int16_t videos_overlay_call(VideoState* state, uint16_t command, uintptr_t argument) {
  if (!state->overlay_entry) return VIDEOS_NO_OVERLAY;
  return state->overlay_entry(state->overlay_area, command, argument);
}

// Takes the place of a library when the user chose None: every command succeeds, and only three of
// them write an answer.
int16_t videos_none_driver(uint8_t*, uint16_t command, uintptr_t argument) {
  auto* out = reinterpret_cast<int32_t*>(argument);
  // The argument may be a plain value such as a frame number, so it is written through only in the
  // cases below, whose argument is an address. VDO_READY may also come with 0, which this test
  // catches.
  if (!out) return 0;
  switch (command) {
    case VDO_READY: *out = 1; break;
    case VDO_GET_FRAME: *out = 0; break;
    case VDO_FRAME_COUNT: *out = VIDEOS_FRAME_LIMIT; break;
    default: break;
  }
  return 0;
}

// Fills a slot whose driver cannot be used. Opening fails, while the other commands succeed
// quietly as with None, so callers need no special case.
int16_t videos_disabled_driver(uint8_t* area, uint16_t command, uintptr_t argument) {
  if (command != VDO_OPEN) return videos_none_driver(area, command, argument);
  if (area) videos_set_area_device(area, 1);
  return VIDEOS_DISABLED_OPEN;
}

uint16_t videos_area_device(const uint8_t* area) {
  // The number is put together from single bytes, low byte first, so neither alignment nor the
  // host's byte order matters: device 258 lies there as 2, 1.
  return static_cast<uint16_t>(area[VDO_AREA_DEVICE] | (area[VDO_AREA_DEVICE + 1] << 8));
}

void videos_set_area_device(uint8_t* area, uint16_t device) {
  area[VDO_AREA_DEVICE] = static_cast<uint8_t>(device & 0xFF);
  area[VDO_AREA_DEVICE + 1] = static_cast<uint8_t>(device >> 8);
}

void videos_load_settings(VideoState* state) {
  // The libraries must go before the memset, which would wipe their handles and leave them loaded.
  videos_free_drivers(state);
  std::memset(state, 0, sizeof *state);
  // The field is shorter than the default port name: "Printer Port" is
  // kept as "Prin", which names no port.
  ini_get_string_ids(state->port, sizeof state->port, kVideosStrings, kVideosSection, kVideosPortKey,
                     kVideosDefaultPort);
  ini_get_string_ids(state->player_device, sizeof state->player_device, kVideosStrings, kVideosSection,
                     kVideosPlayerKey, -1);
  ini_get_string_ids(state->overlay_device, sizeof state->overlay_device, kVideosStrings, kVideosSection,
                     kVideosOverlayKey, -1);
  videos_read_driver(kVideosPlayerDriverKey, state->player_driver);
  videos_read_driver(kVideosOverlayDriverKey, state->overlay_driver);
}

// A driver file that no longer exists is saved as an empty name, since videos_driver_setting
// checks for the file.
void videos_save_settings(VideoState* state) {
  ini_put_string_ids(kVideosStrings, kVideosSection, kVideosPortKey, state->port);
  ini_put_string_ids(kVideosStrings, kVideosSection, kVideosPlayerKey, state->player_device);
  ini_put_string_ids(kVideosStrings, kVideosSection, kVideosPlayerDriverKey,
                     videos_driver_setting(state->player_driver).c_str());
  ini_put_string_ids(kVideosStrings, kVideosSection, kVideosOverlayKey, state->overlay_device);
  ini_put_string_ids(kVideosStrings, kVideosSection, kVideosOverlayDriverKey,
                     videos_driver_setting(state->overlay_driver).c_str());
}

// Binds both slots and answers the first failure, the player's before the overlay's; the overlay
// is still tried after a player failure. The slots must be free on entry, because the library
// handles are overwritten.
int32_t videos_load_drivers(VideoState* state) {
  int32_t result = 0;
  if (videos_is_none(state->player_device)) {
    state->player_entry = videos_none_driver;
  } else {
    // A real player needs a device, a port and a driver file; the None device gets by without a
    // port.
    if (*state->player_device && *state->port && *state->player_driver) {
      state->player_entry = videos_load_entry(state->player_driver, &state->player_library);
    }
    if (!state->player_entry) {
      state->player_entry = videos_disabled_driver;
      result = VIDEOS_PLAYER_FAILED;
    }
  }
  if (videos_is_none(state->overlay_device)) {
    state->overlay_entry = videos_none_driver;
    return result;
  }
  // An empty overlay name is a failure that leaves the entry null, so videos_drivers_bound stays
  // false.
  if (!*state->overlay_device) return result ? result : VIDEOS_OVERLAY_FAILED;
  state->overlay_entry = videos_load_entry(state->overlay_driver, &state->overlay_library);
  if (!state->overlay_entry) {
    state->overlay_entry = videos_disabled_driver;
    if (!result) result = VIDEOS_OVERLAY_FAILED;
  }
  return result;
}

// Sends no close command; videos_disable and videos_close_all do that first, while the entries can
// still be called. The handles are zeroed, so a second call does nothing.
void videos_free_drivers(VideoState* state) {
  if (state->player_library) dll_free_library(state->player_library);
  if (state->overlay_library) dll_free_library(state->overlay_library);
  state->player_library = 0;
  state->overlay_library = 0;
  state->player_entry = nullptr;
  state->overlay_entry = nullptr;
}

// Besides answering the device number, a successful search writes it into the player area for the
// commands that follow.
int32_t videos_find_player_device(VideoState* state) {
  return videos_find_device(state, videos_player_call, state->player_entry, VDO_SLOT_PLAYER, state->player_device,
                            state->player_area);
}

int32_t videos_find_overlay_device(VideoState* state) {
  return videos_find_device(state, videos_overlay_call, state->overlay_entry, VDO_SLOT_OVERLAY,
                            state->overlay_device, state->overlay_area);
}

int16_t videos_open_player(VideoState* state) {
  return videos_player_call(state, VDO_OPEN, reinterpret_cast<uintptr_t>(state->port));
}

int16_t videos_close_player(VideoState* state) { return videos_player_call(state, VDO_CLOSE, 0); }

int16_t videos_open_overlay(VideoState* state) {
  const int16_t result = videos_overlay_call(state, VDO_OVERLAY_OPEN, 0);
  if (result != 0) return result;
  VdoOverlayProperties properties{};
  properties.device = videos_area_device(state->overlay_area);
  // The result is ignored: the zeroed record means no colour keying unless the driver says
  // otherwise, which also covers the None driver.
  videos_overlay_call(state, VDO_OVERLAY_PROPERTIES, reinterpret_cast<uintptr_t>(&properties));
  g_videos_can_key = properties.can_key != 0;
  return 0;
}

int16_t videos_close_overlay(VideoState* state) { return videos_overlay_call(state, VDO_OVERLAY_CLOSE, 0); }

// Bound means only that both entries are set; the None and disabled drivers qualify as well.
bool videos_drivers_bound(VideoState* state) { return state->player_entry && state->overlay_entry; }

int32_t videos_ensure_drivers(VideoState* state) {
  int32_t code = 0;
  videos_ensure_slots(state, &code);
  return code;
}

bool videos_devices_configured(VideoState* state) {
  return (*state->player_device && !videos_is_none(state->player_device)) ||
         (*state->overlay_device && !videos_is_none(state->overlay_device));
}

// The order matters: the close commands run inside the libraries, so they come before the
// unloading. Setting the disabled entries afterwards keeps both slots bound.
void videos_disable(VideoState* state) {
  videos_close_player(state);
  videos_close_overlay(state);
  videos_free_drivers(state);
  state->player_entry = videos_disabled_driver;
  state->overlay_entry = videos_disabled_driver;
}

// Answers whether video can be used, binding the drivers when needed. With ask it shows an alert
// on failure, and its first button leads to the setup dialog, whose answer is passed on. Without
// ask it fails silently.
int32_t videos_check_devices(int32_t ask) {
  VideoState* state = &g_videos;
  const bool disabled =
      state->player_entry == videos_disabled_driver && state->overlay_entry == videos_disabled_driver;
  if (videos_devices_configured(state)) {
    // Once both slots are switched off the user is not asked again; this answers unusable until
    // the entries change.
    if (disabled) return VIDEOS_UNUSABLE;
    int32_t code = 0;
    int32_t failed = videos_ensure_slots(state, &code);
    if (failed == 0) {
      if (videos_player_call(state, VDO_READY, 0) == 0) return VIDEOS_USABLE;
      // The ready check is the player's.
      failed = VIDEOS_PLAYER_FAILED;
    }
    if (!ask) return VIDEOS_UNUSABLE;
    const int32_t which = failed == VIDEOS_PLAYER_FAILED ? kVideosAlertPlayer : kVideosAlertOverlay;
    if (message_alert(ALERT_VIDEO_DEVICE_NOT_ANSWERING, which) == kVideosSetupButton) return videos_setup_dialog(state);
  } else {
    if (disabled || !ask) return VIDEOS_UNUSABLE;
    if (message_alert(ALERT_NO_VIDEO_DEVICE_SELECTED) == kVideosSetupButton) return videos_setup_dialog(state);
  }
  // Reached when the user dismisses either alert without opening the setup; switching off here is
  // what keeps later checks from asking again.
  videos_disable(state);
  return VIDEOS_SWITCHED_OFF;
}

void videos_close_all() {
  VideoState* state = &g_videos;
  // Stop and picture off are sent only to a player that answers the ready check; the close
  // commands below go out regardless.
  if (videos_drivers_bound(state) && videos_player_call(state, VDO_READY, 0) == 0) {
    videos_player_call(state, VDO_STOP, 0);
    videos_player_call(state, VDO_DISPLAY, 0);
  }
  videos_close_player(state);
  videos_close_overlay(state);
  // The entries become null here, not disabled, so the next videos_ensure_drivers reads the
  // settings and loads afresh.
  videos_free_drivers(state);
  state->current_icon = 0;
}

void videos_setup() {
  // The result is ignored on purpose of reaching the dialog: it must open even when the present
  // drivers fail.
  videos_ensure_drivers(&g_videos);
  videos_setup_dialog(&g_videos);
}

int16_t videos_stop_player() { return videos_player_call(&g_videos, VDO_STOP, 0); }

int16_t videos_set_speed(int32_t speed) {
  // The speed is remembered before the command is sent, so the state holds the requested speed
  // even if the driver refuses it.
  g_videos.speed = static_cast<int16_t>(speed);
  return videos_player_call(&g_videos, VDO_SPEED, static_cast<uintptr_t>(speed));
}

int16_t videos_show_frame_numbers(int32_t on) {
  return videos_player_call(&g_videos, VDO_FRAME_NUMBERS, on ? 1 : 0);
}

int16_t videos_set_display(int32_t on) { return videos_player_call(&g_videos, VDO_DISPLAY, on ? 1 : 0); }

int16_t videos_seek(int32_t frame) {
  // Frame numbers start at 1, so 0 and negative frames seek to 1.
  return videos_player_call(&g_videos, VDO_SEEK, static_cast<uintptr_t>(std::max(frame, 1)));
}

int16_t videos_reset_player() { return videos_player_call(&g_videos, VDO_RESET, 0); }

int16_t videos_ready() { return videos_player_call(&g_videos, VDO_READY, 0); }

int16_t videos_step_back() { return videos_player_call(&g_videos, VDO_STEP_BACK, 0); }

int16_t videos_step_forward() { return videos_player_call(&g_videos, VDO_STEP_FORWARD, 0); }

// Without a bound player *out is not written, so callers should set it beforehand or check the
// result.
int16_t videos_get_frame_raw(int32_t* out) {
  return videos_player_call(&g_videos, VDO_GET_FRAME, reinterpret_cast<uintptr_t>(out));
}

int16_t videos_play_to(int32_t frame, int32_t normal, int32_t reverse) {
  VdoPlayTo play{};
  play.frame = std::clamp(frame, 1, VIDEOS_FRAME_LIMIT);
  play.normal_speed = normal;
  play.reverse = reverse;
  return videos_player_call(&g_videos, VDO_PLAY_TO, reinterpret_cast<uintptr_t>(&play));
}

// Channel is a bit mask, 3 meaning both. The driver gets the full set of channels that are on, not
// the change: with channel 1 on, switching 2 on sends 3, and then switching 1 off sends 2.
int16_t videos_set_audio(int32_t channel, int32_t on) {
  const int32_t bits = channel & (VIDEOS_CHANNEL_1 | VIDEOS_CHANNEL_2);
  if (channel < 1 || channel > 3) return 0;
  if (on) {
    g_videos.audio_channels |= bits;
  } else {
    g_videos.audio_channels &= ~bits;
  }
  return videos_player_call(&g_videos, VDO_AUDIO, static_cast<uintptr_t>(g_videos.audio_channels));
}

int16_t videos_set_overlay_window(VdoPlacement* placement) {
  return videos_overlay_call(&g_videos, VDO_PLACE, reinterpret_cast<uintptr_t>(placement));
}

int16_t videos_set_key_color(int32_t index, uint32_t color) {
  // An overlay that cannot key colours gives success without a command or an alert, so callers
  // need not test for it.
  if (!g_videos_can_key) return 0;
  VdoKeyColor key{};
  key.index = static_cast<uint16_t>(index);
  key.color = color;
  const int16_t result = videos_overlay_call(&g_videos, VDO_KEY_COLOR, reinterpret_cast<uintptr_t>(&key));
  if (result != 0) {
    const char* device = g_videos.overlay_device;
    message_alert(ALERT_VIDEO_SETUP_FAILED, kVideosAlertKeyColor, device);
  }
  return result;
}

int32_t videos_is_playing() {
  // An open controller window counts as playing, and the driver is not asked.
  if (g_videos.controller_window) return 1;
  return videos_player_call(&g_videos, VDO_PLAYING, 0) != 0 ? 1 : 0;
}

// The result ends in a backslash or is empty, so callers append a file name directly but must
// allow for the empty case.
std::string videos_driver_folder() {
  std::string folder = g_videos_driver_folder;
  if (folder.empty()) {
    const std::string host = pfolders_program_dir();
    if (host.empty()) return std::string();
    folder = ppath_from_host(host);
  }
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

// Null or an empty string brings back the program's folder.
void videos_set_driver_folder(const char* folder) { g_videos_driver_folder = folder ? folder : ""; }

// Loads each matching file in turn and hands its entry to the callback. A non-zero answer from the
// callback ends the search and is returned; 0 means that it ran to the end or could not start.
int32_t videos_enum_driver_files(const char* pattern, VideosDriverFileFn callback, const char* entry_name,
                                 void* user) {
  const std::string folder = videos_driver_folder();
  if (folder.empty() || !pattern || !callback || !entry_name) return 0;
  PfileSearch search = 0;
  PfileFindData data;
  if (pfile_find_first((folder + pattern).c_str(), &search, &data) != 0) return 0;
  int32_t result = 0;
  do {
    // In a do-while loop, continue goes to the condition, so the search still moves on to the next
    // file.
    if (data.attributes & PFILE_ATTR_DIRECTORY) continue;
    SpecRoot* spec = nullptr;
    if (fspglue_new_spec_from_path((folder + data.name).c_str(), &spec) != 0 || !spec) {
      result = 8;
      break;
    }
    auto* library = new (std::nothrow) DllLibrary;
    if (!library) {
      fspglue_free_spec(spec);
      result = 8;
      break;
    }
    dll_library_init(library);
    const bool loaded = dll_library_load(library, spec) == 0;
    // The spec is needed only for loading and is freed before the entry is tested, so both
    // outcomes release it.
    fspglue_free_spec(spec);
    DllProc* entry = loaded ? dll_library_get_proc(library, entry_name) : nullptr;
    if (!entry) {
      // Nothing holds the library: it goes now.
      dll_library_unload(library);
      delete library;
      continue;
    }
    result = callback(data.name.c_str(), entry, user);
    // The entry is released as soon as the callback returns, so the callback should finish its
    // work with it by then.
    dll_proc_release(entry);
  } while (result == 0 && pfile_find_next(search, &data) == 0);
  // Both breaks and the normal end arrive here, so a search that was opened is closed on each of
  // these ways out.
  pfile_find_close(search);
  return result;
}
