// External movies; see xmovie.h.
#include "media/xmovie.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/dll.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "graphics/mainwin.h"
#include "media/exmovie.h"
#include "media/exsound.h"
#include "media/videos.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pclock.h"
#include "platform/pcp1252.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pdll.h"
#include "platform/pinvariant.h"
#include "platform/ppath.h"
#include "platform/pwaveout.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/sfarg.h"

namespace {

// The shell's defaults: no file is found and none is chosen.
int32_t xmovie_no_search(SpecRoot*, SpecRoot**) { return 2; }
// Answering 0 makes xmovie_locate_file report failure, so without an installed shell a movie that
// needs locating is not opened by xmovie_preload.
int32_t xmovie_no_choice(const char*, const char*, SpecRoot*) { return 0; }
constexpr XmovieFiles kXmovieNoFiles = {.search = xmovie_no_search, .choose = xmovie_no_choice};
XmovieFiles g_xmovie_files = kXmovieNoFiles;
constexpr uint32_t kXmovieSrcCopy = 0x00CC0020;
constexpr uint16_t kXmovieSoundOn = 3;
// The play_state value for a movie that has been frozen or has yet to start. The tick compares
// against it to tell a resumed pass from a finished one.
constexpr int32_t kXmoviePlayStopped = 2;
// The one rate accepted from drivers. xmovie_host_queue_sound refuses other rates instead of
// converting them.
constexpr int32_t kXmovieSoundRate = 22050;
// The piece's key colour for drivers that key (palette support).
constexpr uint32_t kXmovieKeyColor = 0x00FF00FF;

// One entry of the preload list, which owns its instance. The icon is kept as the caller gave it,
// not resolved, and lookups compare it the same way, so preload and unload calls must name the
// same id.
struct XmoviePreload {
  NodeId icon;
  MemHandle instance;
};

// One block of queued sound. The header's data pointer points into samples, so the two must live,
// stay in place and be freed together until the device is done with the block.
struct XmovieSoundBuffer {
  std::vector<int16_t> samples;
  PWaveHeader header;
};

// The module's shared state. formats must not be rebuilt while instances are open, because an
// instance remembers its format by index into it.
struct XmovieState {
  bool loaded = false;
  std::vector<MovieFormatRecord> formats;  // without the closing zero record
  std::vector<XmoviePreload> preloaded;
  // The instance that holds the palette, or 0. There is one holder at a time, and the first to
  // claim it keeps it until it is released or closed.
  MemHandle palette_owner = 0;
  // Sound queued by drivers.
  PWaveOut sound_device = 0;
  // Whose sound is on the device. It is meaningful only while sound_device is not 0.
  uint64_t sound_owner = 0;
  // A list rather than a vector: the device works with the address of a header after the write,
  // and list nodes stay put when neighbours are added or erased.
  std::list<XmovieSoundBuffer> sound_buffers;
  // Running total of frames the device accepted. Stopping the sound does not reduce it;
  // xmovie_shutdown sets it back to 0.
  int64_t sound_frames = 0;
};
XmovieState g_xmovie;

// ---- program functions handed to drivers ----

uint32_t xmovie_host_clock() { return pclock_tick_ms(); }

// Answers 0 when drawn and 1 when the arguments are refused or nothing was drawn. Empty and
// mirrored rectangles are refused along with null pixels.
int32_t xmovie_host_draw(uint32_t dc, int32_t left, int32_t top, int32_t right, int32_t bottom, const uint8_t* pixels,
                         int32_t width, int32_t height, int32_t stride) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4 || right <= left || bottom <= top) return 1;
  // The pixels are top row first: a negative height in the header.
  uint8_t info[PDIB_HEADER_SIZE] = {};
  PDibHeader header{};
  header.size = PDIB_HEADER_SIZE;
  header.width = width;
  header.height = -height;
  header.planes = 1;
  header.bit_count = 32;
  header.compression = PDIB_RGB;
  pdib_write_header(header, info);
  // Neither drawing path below is told a row length, so rows must be packed: a picture 320 pixels
  // wide needs a stride of exactly 1280 bytes.
  if (stride != width * 4) return 1;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // The subtraction is done in 64 bits because far-apart int32 edges overflow: left -2147483648
  // and right 2147483647 give 4294967295, which the check below then refuses.
  const int64_t w = static_cast<int64_t>(right) - left;
  const int64_t h = static_cast<int64_t>(bottom) - top;
  if (w > INT32_MAX || h > INT32_MAX) return 1;
  // On a 32-bit surface the pixels are already the surface's own form
  // (0x00RRGGBB in memory order blue, green, red, unused).
  const PgdiBitmap* surface = pdc_surface(dc);
  // The quick path reads the bytes as uint32_t, so it also needs a pointer aligned for that type.
  // Unaligned pixels and other surface depths go through pdib_stretch_bits.
  if (surface && surface->bits == 32 && reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) == 0) {
    const PbltPixels source{reinterpret_cast<const uint32_t*>(pixels), nullptr, width, height};
    return pblt_stretch_pixels(dc, left, top, static_cast<int32_t>(w), static_cast<int32_t>(h), source, 0, 0, width,
                               height, kXmovieSrcCopy)
               ? 0
               : 1;
  }
  const int32_t drawn = pdib_stretch_bits(dc, left, top, static_cast<int32_t>(w), static_cast<int32_t>(h), 0, 0, width,
                                          height, info, std::span<const uint8_t>(pixels, bytes), PDIB_RGB_COLORS,
                                          kXmovieSrcCopy);
  return drawn > 0 ? 0 : 1;
}

// Releases finished buffers, or all of them when asked. With all set it does not ask the device
// whether a buffer is done, so the caller must have reset the device first.
void xmovie_sound_reclaim(bool all) {
  auto& buffers = g_xmovie.sound_buffers;
  for (auto it = buffers.begin(); it != buffers.end();) {
    if (all || pwaveout_is_done(g_xmovie.sound_device, &it->header)) {
      pwaveout_unprepare(g_xmovie.sound_device, &it->header);
      // erase answers the next element; advancing the erased iterator instead would be undefined.
      it = buffers.erase(it);
    } else {
      ++it;
    }
  }
}

// Owner 0 stops whatever is queued, whoever queued it. Another owner's number is ignored, so a
// driver that is closing cannot cut off sound that has since passed to a different one.
void xmovie_host_stop_sound(uint64_t owner) {
  if (!g_xmovie.sound_device || (owner && owner != g_xmovie.sound_owner)) return;
  // The order matters: reset makes the device let go of the buffers, then they are unprepared and
  // freed, and the device is closed last because unprepare still needs its handle.
  pwaveout_reset(g_xmovie.sound_device);
  xmovie_sound_reclaim(true);
  pwaveout_close(g_xmovie.sound_device);
  g_xmovie.sound_device = 0;
  g_xmovie.sound_owner = 0;
}

// Opens the device at the first block and keeps it open for later ones. Finished buffers are
// reclaimed here, at the next call, so the last blocks stay in memory until more sound is queued
// or the sound is stopped.
int32_t xmovie_host_queue_sound(uint64_t owner, const int16_t* samples, int32_t frames, int32_t rate) {
  if (!samples || frames <= 0 || rate != kXmovieSoundRate) return 1;
  // There is a single device, so a new owner takes it over: the previous owner's remaining sound
  // is dropped and the device is opened afresh below.
  if (g_xmovie.sound_device && g_xmovie.sound_owner != owner) xmovie_host_stop_sound(0);
  if (!g_xmovie.sound_device) {
    PWaveFormat format;
    format.channels = 2;
    format.samples_per_sec = kXmovieSoundRate;
    format.bits_per_sample = 16;
    // Two channels of 16 bits make 4 bytes a frame, hence 22050 * 4 = 88200 bytes a second.
    format.block_align = 4;
    format.avg_bytes_per_sec = kXmovieSoundRate * 4;
    if (pwaveout_open(&g_xmovie.sound_device, format) != PWAVEOUT_OK) {
      g_xmovie.sound_device = 0;
      return 1;
    }
    g_xmovie.sound_owner = owner;
  }
  xmovie_sound_reclaim(false);
  auto& buffer = g_xmovie.sound_buffers.emplace_back();
  // The samples are copied, so the driver may reuse its memory on return. A frame is one left and
  // one right sample: 100 frames are 200 samples and 400 bytes in the header's length.
  buffer.samples.assign(samples, samples + static_cast<size_t>(frames) * 2);
  buffer.header.data = reinterpret_cast<const uint8_t*>(buffer.samples.data());
  buffer.header.length = static_cast<uint32_t>(buffer.samples.size() * sizeof(int16_t));
  if (pwaveout_prepare(g_xmovie.sound_device, &buffer.header) != PWAVEOUT_OK ||
      pwaveout_write(g_xmovie.sound_device, &buffer.header) != PWAVEOUT_OK) {
    g_xmovie.sound_buffers.pop_back();
    return 1;
  }
  g_xmovie.sound_frames += frames;
  return 0;
}

const XmoHostFunctions kXmovieHost = {sizeof(XmoHostFunctions), xmovie_host_clock, xmovie_host_draw,
                                      xmovie_host_queue_sound, xmovie_host_stop_sound};

// ---- the driver table ----

bool xmovie_same_text(const char* a, size_t a_length, const char* b, size_t b_length) {
  // Lengths are passed in because a four-letter type has no terminating zero. Case is folded by
  // the Windows-1252 table, so "AVI" and "avi" match whatever the host's locale is.
  if (a_length != b_length) return false;
  for (size_t i = 0; i < a_length; ++i) {
    if (pcp1252_lower(static_cast<unsigned char>(a[i])) != pcp1252_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Bounded by the field's four bytes, since a type that fills them is not terminated.
size_t xmovie_type_length(const MovieFormatRecord& record) { return strnlen(record.type, XMO_FILE_TYPE_SIZE); }

// Appends the driver's formats, count down to 1; false when a record could
// not be added (the driver then ends).
bool xmovie_add_driver(const std::string& path, XmoEntryFn entry) {
  XmoDriverInfo info{};
  // A library that refuses the command or is of another kind is passed over with true: that is not
  // a failure, it just adds no formats.
  if (entry(nullptr, XMO_CMD_INFO, reinterpret_cast<uintptr_t>(&info)) != 0 || info.kind != XMO_KIND_MOVIE) return true;
  for (int32_t n = info.format_count; n >= 1; --n) {
    XmoFormatSelect select{};
    select.format = static_cast<uint16_t>(n);
    XmoFormatName name{};
    // Command 3 has no format number of its own; it names the format selected by the command 2
    // just before it, so the two must stay in this order. A format that fails either one is
    // skipped and the rest are still tried.
    if (entry(nullptr, XMO_CMD_SELECT_FORMAT, reinterpret_cast<uintptr_t>(&select)) != 0 ||
        entry(nullptr, XMO_CMD_FORMAT_NAME, reinterpret_cast<uintptr_t>(&name)) != 0)
      continue;
    MovieFormatRecord record{};
    std::memcpy(record.info, select.info, sizeof record.info);
    // Refused rather than cut short, because the path is later used both to load the library and
    // to recognise the records that share it. Equality is refused too, to leave room for the
    // terminating zero.
    if (path.size() >= sizeof record.path) return false;
    std::memcpy(record.path, path.c_str(), path.size());
    record.format = static_cast<uint16_t>(n);
    std::memcpy(record.name, name.name, sizeof record.name);
    record.name[sizeof record.name - 1] = '\0';
    std::memcpy(record.type, name.type, sizeof record.type);
    // A format without a type could never be chosen by a file name.
    if (!xmovie_type_length(record)) continue;
    g_xmovie.formats.push_back(record);
  }
  return true;
}

// The enumeration's callback: the driver's formats join the table.
int32_t xmovie_on_driver_file(const char* file_name, DllProc* entry, void* user) {
  // The flag behind user is only ever cleared here, so one driver's failure is still seen after
  // later drivers succeed.
  const std::string path = videos_driver_folder() + file_name;
  if (!xmovie_add_driver(path, reinterpret_cast<XmoEntryFn>(dll_proc_address(entry))))
    *static_cast<bool*>(user) = false;
  return 0;
}

// The extension of the named file, without the dot; empty when none.
std::string xmovie_extension(SpecRoot* spec) {
  char name[XMOVIE_PATH_SIZE] = "";
  if (!spec || fspglue_get_file_name(spec, name, sizeof name) != ERR_NONE) return {};
  // The last dot counts: "a.b.avi" gives "avi". A name ending in a dot gives an empty text, which
  // xmovie_find_format treats like no extension.
  const char* dot = std::strrchr(name, '.');
  return dot ? std::string(dot + 1) : std::string();
}

// The index of the first record whose type matches the file's extension, or -1. Since a driver's
// formats are added from the highest number down, the higher number wins when one driver lists a
// type twice.
int32_t xmovie_find_format(SpecRoot* spec) {
  const std::string extension = xmovie_extension(spec);
  if (extension.empty()) return -1;
  for (size_t i = 0; i < g_xmovie.formats.size(); ++i) {
    const MovieFormatRecord& record = g_xmovie.formats[i];
    if (xmovie_same_text(record.type, xmovie_type_length(record), extension.data(), extension.size()))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Keeps the load count and entry alike in every record of the library.
void xmovie_set_library_state(const char* path, int32_t count, XmoEntryFn entry, uint32_t library) {
  // One library can serve several formats, and its path is what ties their records together.
  // Changing a single record directly would let the others hold a stale entry or a wrong count.
  for (MovieFormatRecord& record : g_xmovie.formats) {
    if (std::strcmp(record.path, path) != 0) continue;
    record.load_count = count;
    record.entry = entry;
    record.library = library;
  }
}

// Gives both forms that command 10 carries. An empty path counts as failure, as does a path that
// has no host form.
bool xmovie_full_and_host_path(SpecRoot* spec, std::string* full, std::string* host) {
  char path[XMOVIE_PATH_SIZE] = "";
  if (!spec || fspglue_get_full_path(spec, path, sizeof path) != ERR_NONE || !path[0]) return false;
  *full = path;
  return ppath_to_host(path, host) == 0;
}

void xmovie_display_name(SpecRoot* spec, char* buffer, int32_t size) {
  buffer[0] = '\0';
  if (spec) fspglue_get_display_name(spec, buffer, size, 0);
}

// ---- instances ----

MovieInstance* xmovie_lock(MemHandle instance) {
  // The size check keeps a handle to some smaller block from being read as an instance record. On
  // success the caller must unlock the handle.
  if (!instance || pmem_size(instance) < sizeof(MovieInstance)) return nullptr;
  return static_cast<MovieInstance*>(pmem_lock(instance));
}

// Answers 1 when there is no usable instance, the same as a refusing driver, so callers need no
// separate check. For command 20 this reads as "not playing". The record stays locked while the
// driver runs, because the driver works directly in its instance area.
uint16_t xmovie_send(MemHandle instance, uint16_t command, uintptr_t parameter) {
  MovieInstance* record = xmovie_lock(instance);
  if (!record) return 1;
  const uint16_t answer = xmovie_command(record, command, parameter);
  pmem_unlock(instance);
  return answer;
}

// Passes a record's address as the parameter. Callers hand over locals, so the address is good
// only until the driver returns.
template <typename T>
uint16_t xmovie_send(MemHandle instance, uint16_t command, T* record) {
  return xmovie_send(instance, command, reinterpret_cast<uintptr_t>(record));
}

// Goes through the signed type so that negative numbers survive: -1 becomes all one bits at
// pointer width, and a driver that narrows it to int32_t reads -1 again.
uintptr_t xmovie_value(int64_t value) { return static_cast<uintptr_t>(static_cast<intptr_t>(value)); }

// Opens an instance of the named file's driver with commands 4, 41 (when asked)
// and 10; 0 with everything released on failure.
MemHandle xmovie_open_instance(SpecRoot* spec, uint64_t owner, NodeId icon, int32_t from_import, uint32_t flags) {
  std::string full, host;
  if (!xmovie_full_and_host_path(spec, &full, &host)) return 0;
  // Zero-filled, so the driver's instance area starts out as zeros and entry is null until a
  // driver has been bound.
  MemHandle instance = pmem_alloc(sizeof(MovieInstance), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!instance) return 0;
  MovieInstance* record = xmovie_lock(instance);
  const bool driver = xmovie_open_driver(record, spec) != 0;
  pmem_unlock(instance);
  // Nothing was counted when binding failed, so freeing the block is enough. Each later failure
  // has more to undo.
  if (!driver) {
    pmem_free(instance);
    return 0;
  }
  XmoOpenInstance open{};
  open.process = 1;
  open.owner = owner;
  open.icon = icon;
  open.notify = from_import ? nullptr : xmovie_notify;
  open.flag1 = from_import ? 0 : 1;
  open.flag2 = 0;
  open.host = &kXmovieHost;
  // The driver refused to open, so commands 5 and 6 must not be sent; the library use is given
  // back and the block freed.
  if (xmovie_send(instance, XMO_CMD_OPEN_INSTANCE, &open) != 0) {
    record = xmovie_lock(instance);
    xmovie_release_driver(record);
    pmem_unlock(instance);
    pmem_free(instance);
    return 0;
  }
  // Both strings are locals of this function, so a driver that needs the path later has to copy it
  // during command 10.
  XmoOpenFile file{full.c_str(), host.c_str()};
  // From here the driver's instance exists, so a failure goes through xmovie_close_instance, which
  // sends commands 5 and 6 before releasing the library.
  if (((flags & XMOVIE_DESCRIPTOR_OPEN_COMMAND) && xmovie_send(instance, XMO_CMD_PREPARE_OPEN, uintptr_t{0}) != 0) ||
      xmovie_send(instance, XMO_CMD_OPEN_FILE, &file) != 0) {
    xmovie_close_instance(instance);
    return 0;
  }
  return instance;
}

int32_t xmovie_find_preload_index(NodeId icon) {
  for (size_t i = 0; i < g_xmovie.preloaded.size(); ++i) {
    if (g_xmovie.preloaded[i].icon == icon) return static_cast<int32_t>(i);
  }
  return -1;
}

// Decides who closes an instance: one in the preload list belongs to the list, and the object's
// close and failure paths leave it open.
bool xmovie_is_preloaded_instance(MemHandle instance) {
  return std::any_of(g_xmovie.preloaded.begin(), g_xmovie.preloaded.end(),
                     [instance](const XmoviePreload& p) { return p.instance == instance; });
}

// The object's bounds and the presentation's ticking (off while frozen).
XmoPlace xmovie_place_of(const Rect& bounds, int32_t ticking) {
  return XmoPlace{bounds.left, bounds.top, bounds.right, bounds.bottom, ticking};
}

int32_t xmovie_ticking() { return exkernel_is_frozen() ? 0 : 1; }

// Takes the palette only when it is free. claimed then tells whether this instance is the holder,
// so claiming again while already holding it also gives 1.
void xmovie_claim_palette(MemHandle instance, int32_t* claimed) {
  if (!g_xmovie.palette_owner) g_xmovie.palette_owner = instance;
  *claimed = g_xmovie.palette_owner == instance;
}

// Safe to call without holding the palette: another instance's claim is left alone and just the
// caller's own flag is cleared.
void xmovie_release_palette(MemHandle instance, int32_t* claimed) {
  if (g_xmovie.palette_owner == instance) g_xmovie.palette_owner = 0;
  *claimed = 0;
}

// Reads the features (command 11): false when the driver gives none.
bool xmovie_features(MemHandle instance, XmoFeatures* features) {
  *features = XmoFeatures{};
  return xmovie_send(instance, XMO_CMD_FEATURES, features) == 0;
}

// The offsets are in bytes and the words are 32 bits, so offset 20 is words[5] and offset 40 is
// words[10].
int32_t xmovie_feature(const XmoFeatures& features, int32_t offset) { return features.words[offset / 4]; }

// A refusal or a negative height gives 0, so callers can add and subtract the result without
// shrinking the movie by mistake.
int16_t xmovie_controller_height(MemHandle instance, int32_t user_control) {
  XmoController controller{};
  controller.user_control = user_control;
  if (xmovie_send(instance, XMO_CMD_CONTROLLER, &controller) != 0) return 0;
  return std::max<int16_t>(controller.height, 0);
}

// False when the object has no data, the data is too short, or it describes another kind of movie.
// In each case callers must not rely on the descriptor.
bool xmovie_stored_descriptor(const MovieObject* movie, XmovieDescriptor* out) {
  if (!movie->movie_data) return false;
  const auto size = static_cast<uint32_t>(pmem_size(movie->movie_data));
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(movie->movie_data));
  const bool ok = xmovie_read_descriptor(bytes, size, out);
  pmem_unlock(movie->movie_data);
  return ok;
}

void xmovie_write_movie_descriptor(MovieObject* movie, const XmovieDescriptor& descriptor) {
  // Blocks without the last four bytes, the flags, are accepted. The copy is limited to the
  // block's own size, so a short block is updated in place without its flags and never grows.
  if (!movie->movie_data || pmem_size(movie->movie_data) < static_cast<size_t>(XMOVIE_DESCRIPTOR_SIZE - 4)) return;
  uint8_t bytes[XMOVIE_DESCRIPTOR_SIZE];
  xmovie_write_descriptor(descriptor, bytes);
  const size_t size = std::min<size_t>(pmem_size(movie->movie_data), XMOVIE_DESCRIPTOR_SIZE);
  std::memcpy(pmem_lock(movie->movie_data), bytes, size);
  pmem_unlock(movie->movie_data);
}

uint16_t xmovie_rate_field(double frames_per_second) {
  // Written as a negated comparison so that NaN gives 0 as well. The field holds whole frames:
  // 29.97 is stored as 29, and anything above 65535 as 65535.
  if (!(frames_per_second > 0)) return 0;
  return static_cast<uint16_t>(std::min(frames_per_second, 65535.0));
}

// Puts a playing movie on hold and remembers its frame for the tick to resume from. When the
// driver cannot tell the frame, the earlier saved position stays.
void xmovie_freeze_and_save(MovieObject* movie) {
  xmovie_send(movie->external_instance, XMO_CMD_FREEZE, xmovie_value(1));
  int32_t frame = -1;
  if (xmovie_send(movie->external_instance, XMO_CMD_CURRENT_FRAME, &frame) == 0) movie->saved_position = frame;
  movie->play_state = kXmoviePlayStopped;
  // The interrupted pass is taken back because the tick counts it again on resuming. With passes
  // at 2, holding gives 1 and resuming gives 2, so a pause does not use up a pass.
  if (movie->count && movie->passes > 0) --movie->passes;
}

// The instance of the external movie the icon's object shows, 0 when none.
MemHandle xmovie_shown_instance(NodeId icon) {
  MemHandle instance = 0;
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    MovieObject movie{};
    // The movie part follows the DisplayObject in the same block. It is copied out only when the
    // object is large enough to hold one.
    if (object->size >= static_cast<int32_t>(sizeof(DisplayObject) + sizeof(MovieObject))) {
      std::memcpy(&movie, reinterpret_cast<const uint8_t*>(object) + sizeof(DisplayObject), sizeof movie);
      if (movie.movie_kind == MOVIEOBJ_EXTERNAL) instance = movie.external_instance;
    }
    // Pairs with a successful find, so it belongs inside this branch and must run even when the
    // object turns out not to be an external movie.
    dmlist_unlock(dispobj_presentation_list());
  }
  return instance;
}

}  // namespace

// Null goes back to the defaults. The table is copied, so the caller's structure need not outlive
// the call, but the functions in it must.
void xmovie_set_files(const XmovieFiles* files) {
  PINVARIANT(!files || (files->search && files->choose), "the movie files' shell is installed whole");
  g_xmovie_files = files ? *files : kXmovieNoFiles;
}
const XmovieFiles& xmovie_files() { return g_xmovie_files; }

// ---- descriptor ----

void xmovie_write_descriptor(const XmovieDescriptor& d, uint8_t out[XMOVIE_DESCRIPTOR_SIZE]) {
  // A packed layout: kind at 0, frame count at 2, rate at 6, width at 8, height at 10 and flags at
  // 12. The 32-bit count is not aligned, so the fields are written one by one instead of copying
  // the struct.
  rmfmt_put16(out, d.kind);
  rmfmt_put32(out + 2, static_cast<uint32_t>(d.frame_count));
  rmfmt_put16(out + 6, d.frames_per_second);
  rmfmt_put16(out + 8, d.width);
  rmfmt_put16(out + 10, d.height);
  rmfmt_put32(out + 12, d.flags);
}

// Accepts the form without flags, which then read as 0. A wrong kind answers false although the
// fields have been filled, so the answer must be checked before they are used.
bool xmovie_read_descriptor(const uint8_t* bytes, uint32_t size, XmovieDescriptor* out) {
  if (!bytes || size < XMOVIE_DESCRIPTOR_SIZE - 4) return false;
  out->kind = rmfmt_get16(bytes);
  out->frame_count = static_cast<int32_t>(rmfmt_get32(bytes + 2));
  out->frames_per_second = rmfmt_get16(bytes + 6);
  out->width = rmfmt_get16(bytes + 8);
  out->height = rmfmt_get16(bytes + 10);
  out->flags = size >= XMOVIE_DESCRIPTOR_SIZE ? rmfmt_get32(bytes + 12) : 0;
  return out->kind == MOVIEOBJ_DATA_EXTERNAL;
}

// ---- the driver table ----

int32_t xmovie_load_drivers() {
  if (g_xmovie.loaded) return 1;
  g_xmovie.formats.clear();
  bool added = true;
  const int32_t listed = videos_enum_driver_files("*.xmo", xmovie_on_driver_file, XMO_ENTRY_NAME, &added);
  // Set whatever the listing gave, so the folder is searched once. Only that first call can answer
  // 0; later calls answer 1 and work with the formats that were found.
  g_xmovie.loaded = true;
  return listed == 0 && added ? 1 : 0;
}

void xmovie_shutdown() {
  // Comes first because closing an instance calls into its driver and looks up its record in
  // formats. Libraries are freed after that, and the table is emptied last.
  xmovie_unload_all();
  g_xmovie.preloaded.clear();
  g_xmovie.preloaded.shrink_to_fit();
  xmovie_host_stop_sound(0);
  for (MovieFormatRecord& record : g_xmovie.formats) {
    if (record.library) {
      // Kept in a local because the next call clears record.library. That call also clears the
      // sibling records of the same library, so the loop frees each library once.
      const uint32_t library = record.library;
      xmovie_set_library_state(record.path, 0, nullptr, 0);
      pdll_free(library);
    }
  }
  g_xmovie.formats.clear();
  g_xmovie.loaded = false;
  g_xmovie.palette_owner = 0;
  g_xmovie.sound_frames = 0;
}

const MovieFormatRecord* xmovie_formats(int32_t* count) {
  *count = static_cast<int32_t>(g_xmovie.formats.size());
  // Points into the live table and is valid until shutdown. Callers should go by the count, since
  // an empty table may give a null pointer too.
  return g_xmovie.loaded ? g_xmovie.formats.data() : nullptr;
}

// Builds pairs of a name and a pattern, each ended by a bar. One format "Test" of type "abc" gives
// "All available|*.abc|Test|*.abc|". With no usable format the buffer holds an empty text.
void xmovie_build_filter(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  if (g_xmovie.formats.empty()) return;
  std::string all = "All available|";
  std::string groups;
  bool any = false;
  // One byte is kept back for the terminating zero.
  const auto room = static_cast<size_t>(size - 1);
  for (const MovieFormatRecord& record : g_xmovie.formats) {
    const std::string type(record.type, xmovie_type_length(record));
    // A format goes in whole or not at all, in both the combined pattern and its own group, so the
    // pairs never get out of step.
    std::string group = std::string(record.name) + "|*." + type + "|";
    if (group.size() > static_cast<size_t>(XMOVIE_FILTER_GROUP)) continue;
    const std::string pattern = "*." + type + ";";
    // A format whose pieces do not fit the buffer is left out.
    if (all.size() + pattern.size() + groups.size() + group.size() > room) continue;
    all += pattern;
    groups += group;
    any = true;
  }
  if (!any) return;
  // Each pattern was added with a semicolon after it; the last one becomes the bar that ends the
  // combined pattern.
  all.back() = '|';
  const std::string text = all + groups;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int32_t xmovie_is_movie_file(SpecRoot* spec) { return xmovie_find_format(spec) >= 0 ? 1 : 0; }

// Binds the instance to the driver for the file's extension, loading the library at its first use.
// The count covers the library, not the format: with two instances open, all of its records show
// 2. A success must be matched by one xmovie_release_driver.
int32_t xmovie_open_driver(MovieInstance* instance, SpecRoot* spec) {
  if (!instance) return 0;
  const int32_t index = xmovie_find_format(spec);
  instance->format_index = index;
  instance->entry = nullptr;
  if (index < 0) return 0;
  MovieFormatRecord& record = g_xmovie.formats[static_cast<size_t>(index)];
  if (!record.entry) {
    PdllModule module = 0;
    if (pdll_load(record.path, &module) != 0 || !module) return 0;
    auto entry = reinterpret_cast<XmoEntryFn>(pdll_symbol(module, XMO_ENTRY_NAME));
    if (!entry) {
      pdll_free(module);
      return 0;
    }
    // Starts at 0 because the common path below adds this instance's use.
    xmovie_set_library_state(record.path, 0, entry, module);
  }
  xmovie_set_library_state(record.path, record.load_count + 1, record.entry, record.library);
  instance->entry = record.entry;
  return 1;
}

void xmovie_release_driver(MovieInstance* instance) {
  // A record that was never bound, or was already released, has no entry and is left alone, so a
  // use is not given back twice.
  if (!instance || instance->format_index < 0 ||
      static_cast<size_t>(instance->format_index) >= g_xmovie.formats.size() || !instance->entry)
    return;
  MovieFormatRecord& record = g_xmovie.formats[static_cast<size_t>(instance->format_index)];
  instance->entry = nullptr;
  if (record.load_count <= 0) return;
  const int32_t count = record.load_count - 1;
  if (count > 0) {
    xmovie_set_library_state(record.path, count, record.entry, record.library);
    return;
  }
  // The handle is saved before the records are cleared, and they are cleared before the library
  // goes, so that no record keeps an entry into unloaded code. The next open loads the library
  // again.
  const uint32_t library = record.library;
  xmovie_set_library_state(record.path, 0, nullptr, 0);
  pdll_free(library);
}

uint16_t xmovie_command(MovieInstance* instance, uint16_t command, uintptr_t parameter) {
  if (!instance || !instance->entry) return 1;
  return instance->entry(instance->area, command, parameter);
}

MemHandle xmovie_open_for_import(SpecRoot* spec, double* frames_per_second) {
  *frames_per_second = 0;
  // Opened without an owner window or icon, with flag1 0 and no notify function. The instance
  // serves to read the movie's measurements and is closed again before this returns.
  MemHandle instance = xmovie_open_instance(spec, 0, 0, 1, 0);
  XmoMovieInfo info{};
  MemHandle descriptor = 0;
  if (instance && xmovie_send(instance, XMO_CMD_MOVIE_INFO, &info) == 0) {
    // Taken in 64 bits, since the driver's edges may be any int32 values.
    const int64_t width = static_cast<int64_t>(info.right) - info.left;
    const int64_t height = static_cast<int64_t>(info.bottom) - info.top;
    // A driver's sizes and counts are bounded by the descriptor's fields.
    if (width > 0 && width <= UINT16_MAX && height > 0 && height <= UINT16_MAX && info.frame_count > 0 &&
        std::isfinite(info.frames_per_second) && info.frames_per_second >= 0) {
      // The descriptor stores the rate in whole frames while the caller gets the exact one through
      // frames_per_second: 29.97 is stored as 29 but handed back as 29.97.
      XmovieDescriptor d{MOVIEOBJ_DATA_EXTERNAL, info.frame_count, xmovie_rate_field(info.frames_per_second),
                         static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0};
      descriptor = pmem_alloc(XMOVIE_DESCRIPTOR_SIZE, PMEM_MOVABLE | PMEM_ZEROINIT);
      if (descriptor) {
        xmovie_write_descriptor(d, static_cast<uint8_t*>(pmem_lock(descriptor)));
        pmem_unlock(descriptor);
        *frames_per_second = info.frames_per_second;
      }
    }
  }
  if (instance) xmovie_close_instance(instance);
  // Whatever step failed, the user gets the same alert and the caller gets 0 with a rate of 0.
  if (!descriptor) {
    char name[64] = "";
    xmovie_display_name(spec, name, 41);
    message_alert(ALERT_CANNOT_PROCESS_MOVIE, static_cast<const char*>(name));
  }
  return descriptor;
}

// ---- file references ----

SpecRoot* xmovie_update_movie_file_reference(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return nullptr;
  MemHandle block = ndgroup_get_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE));
  // MGROUP_NO_MEMORY is a marker and not a handle, so it must neither be read nor freed.
  if (!block || block == MGROUP_NO_MEMORY) return nullptr;
  FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)));
  pmem_free(block);
  if (!list) return nullptr;
  SpecRoot* spec = nullptr;
  int32_t changed = 0;
  // The list can hand out a spec even when it reports an error, so that one is freed too. On
  // success the spec belongs to the caller.
  if (fspglue_new_spec_from_list(list, &spec, &changed) != ERR_NONE) {
    if (spec) fspglue_free_spec(spec);
    fspglue_free_spec_list(list);
    return nullptr;
  }
  // The list changed while it was being resolved, so it is stored again for the next lookup. A
  // failure to store does not matter here: the spec in hand is still good.
  if (changed) {
    int32_t size = 0;
    if (MemHandle stored = fspglue_spec_list_to_block(list, &size)) {
      ndgroup_set_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE), stored,
                            static_cast<uint32_t>(size));
      pmem_free(stored);
    }
  }
  fspglue_free_spec_list(list);
  return spec;
}

ErrorCode xmovie_store_movie_file_reference(NodeId icon, SpecRoot* spec) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved || !spec) return ERR_INVALID_ARGUMENT;
  FileSpecList* list = nullptr;
  if (MemHandle block = ndgroup_get_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE));
      block && block != MGROUP_NO_MEMORY) {
    list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)));
    pmem_free(block);
  }
  // An existing list is kept and given a new primary entry; a new one is made when the icon has
  // none or it cannot be read.
  if (!list) list = fspglue_new_spec_list();
  if (!list) return ERR_OUT_OF_MEMORY;
  ErrorCode error = fspglue_spec_list_set_primary(list, spec);
  if (error == ERR_NONE) {
    int32_t size = 0;
    MemHandle stored = fspglue_spec_list_to_block(list, &size);
    error = stored ? ndgroup_set_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE), stored,
                                           static_cast<uint32_t>(size))
                   : ERR_OUT_OF_MEMORY;
    if (stored) pmem_free(stored);
  }
  fspglue_free_spec_list(list);
  return error;
}

ErrorCode xmovie_set_location(NodeId icon, SpecRoot* spec) { return xmovie_store_movie_file_reference(icon, spec); }

// Answers 0 when the file was not found, 1 when the search found it and 2 when the user chose it.
// In the last two cases spec has been changed in place. xmovie_preload stores the reference again
// only for 2.
int32_t xmovie_locate_file(SpecRoot* spec) {
  if (!spec) return 0;
  SpecRoot* found = nullptr;
  if (g_xmovie_files.search(spec, &found) == 0 && found) {
    fspglue_assign_spec(spec, found);
    fspglue_free_spec(found);
    return 1;
  }
  // A search that failed may still have made a spec, which would otherwise leak.
  if (found) fspglue_free_spec(found);
  char filter[1024] = "";
  // The 16 bytes held back are for the entry appended next: it has 14 characters, so a filter of
  // 1007 grows to 1021 plus its terminating zero, within the 1024.
  xmovie_build_filter(filter, sizeof filter - 16);
  std::strcat(filter, "All files|*.*|");
  char title[64] = "";
  xmovie_display_name(spec, title, 41);
  return g_xmovie_files.choose(title, filter, spec) == 1 ? 2 : 0;
}

// ---- the object ----

int32_t xmovie_open_movie(NodeId icon, MovieObject* movie, SpecRoot* spec) {
  // A preloaded instance is taken over as it is, without opening the file again, so spec is used
  // only when there is none.
  MemHandle instance = xmovie_find_preloaded(icon);
  XmovieDescriptor descriptor{};
  const bool described = xmovie_stored_descriptor(movie, &descriptor);
  if (!instance) {
    WindowId owner = mainwin_get();
    instance = xmovie_open_instance(spec, owner, icon, 0, described ? descriptor.flags : 0);
    if (!instance) return 0;
  }
  XmoMovieInfo info{};
  // A movie without frames is refused, since last_index below would become negative. A preloaded
  // instance stays open on failure because the list still owns it.
  if (xmovie_send(instance, XMO_CMD_MOVIE_INFO, &info) != 0 || info.frame_count <= 0) {
    if (!xmovie_is_preloaded_instance(instance)) xmovie_close_instance(instance);
    return 0;
  }
  movie->external_instance = instance;
  if (info.flags & 1) movie->flags |= MOVIEOBJ_FLAG_DRIVER_A;
  XmoFeatures features{};
  if (xmovie_features(instance, &features)) {
    const NodeId resolved = clib_resolve_icon(icon);
    // The attribute is read from the icon that the library link leads to, or from the icon itself
    // when it does not resolve.
    const NodeId counts = resolved ? resolved : icon;
    if (xmovie_feature(features, XMO_FEATURE_INTERACTIVE)) {
      movie->interactive = 1;
      xmovie_send(instance, XMO_CMD_INTERACTIVE,
                  xmovie_value(node_get_attr(counts, NODE_ATTR_MOVIE_INTERACTIVITY) ? 1 : 0));
    }
    if (xmovie_feature(features, XMO_FEATURE_PALETTE)) {
      XmoKeyColor key{-1, 0, kXmovieKeyColor};
      xmovie_send(instance, XMO_CMD_KEY_COLOR, &key);
    }
    if (xmovie_feature(features, XMO_FEATURE_DIRECT)) movie->flags |= MOVIEOBJ_FLAG_DRIVER_DRAWS;
    if (xmovie_feature(features, XMO_FEATURE_CONTROLLER) && movie->user_control)
      movie->controller_height = xmovie_controller_height(instance, 1);
    movie->accepts_mouse_keys = xmovie_feature(features, XMO_FEATURE_MOUSE_KEYS) != 0;
    movie->accepts_edit = xmovie_feature(features, XMO_FEATURE_EDIT) != 0;
  }
  if (described) {
    // Frame count and rate are renewed from the file, which may have changed since the import.
    // Width, height and flags keep their stored values, so a size set in the piece survives.
    descriptor.frame_count = info.frame_count;
    descriptor.frames_per_second = xmovie_rate_field(info.frames_per_second);
    xmovie_write_movie_descriptor(movie, descriptor);
  }
  // Frames count from 0: 300 frames give a last index of 299.
  movie->last_index = info.frame_count - 1;
  movie->icon = icon;
  // -1 means there is no position to resume from, so the tick starts at the first frame.
  movie->saved_position = -1;
  return 1;
}

// Brings the driver in line with the object's settings. The controller height is settled first
// because the bounds depend on it, and the bounds before the driver is placed. Only a refused seek
// makes it answer 0; other refusals are passed over.
int32_t xmovie_apply_settings(DisplayObject* object, MovieObject* movie, double frames_per_second) {
  MemHandle instance = movie->external_instance;
  if (!instance) return 0;
  XmoFeatures features{};
  if (xmovie_features(instance, &features) && xmovie_feature(features, XMO_FEATURE_CONTROLLER))
    movie->controller_height = xmovie_controller_height(instance, movie->user_control);
  else
    movie->controller_height = 0;
  if (movie->user_control_changed) {
    Rect bounds{};
    xmovie_descriptor_bounds(movie, &bounds);
    // A visible controller adds its height below the picture: a movie 240 high with a controller
    // of 16 gets bounds 256 high. xmovie_store_size takes the same height off again.
    const int32_t extra = movie->user_control ? movie->controller_height : 0;
    Rect placed{object->bounds.left, object->bounds.top, object->bounds.left + bounds.right,
                object->bounds.top + bounds.bottom + extra};
    // The driver's window is placed at the new bounds below.
    object->bounds = placed;
    dispobj_send(object, DM_ADD_ERASE, nullptr);
    movie->user_control_changed = 0;
  }
  if (movie->interactive) {
    const NodeId resolved = clib_resolve_icon(movie->icon);
    xmovie_send(instance, XMO_CMD_INTERACTIVE,
                xmovie_value(node_get_attr(resolved ? resolved : movie->icon, NODE_ATTR_MOVIE_INTERACTIVITY) ? 1 : 0));
  }
  xmovie_set_sound(instance, movie->audio);
  XmoPlace place = xmovie_place_of(object->bounds, xmovie_ticking());
  xmovie_send(instance, XMO_CMD_PLACE, &place);
  if (!movie->use_palette)
    xmovie_release_palette(instance, &movie->palette_claimed);
  else
    xmovie_claim_palette(instance, &movie->palette_claimed);
  xmovie_set_rate(movie, frames_per_second);
  xmovie_send(instance, XMO_CMD_USE_PALETTE, xmovie_value(movie->palette_claimed && movie->use_palette ? 1 : 0));
  // current_frame is -1 when the driver could not tell its position; the seek then goes to frame
  // 0.
  const int32_t frame = std::max(movie->current_frame, 0);
  if (xmovie_send(instance, XMO_CMD_SEEK, xmovie_value(frame)) != 0) return 0;
  xmovie_send(instance, XMO_CMD_FREEZE, xmovie_value(exkernel_is_frozen()));
  return 1;
}

void xmovie_set_rate(MovieObject* movie, double frames_per_second) {
  double rate = frames_per_second;
  xmovie_send(movie->external_instance, XMO_CMD_RATE, &rate);
}

void xmovie_show(DisplayObject* object, MovieObject* movie, int32_t show) {
  MemHandle instance = movie->external_instance;
  if (!instance) return;
  if (show) {
    // An erased object is not brought back. The hiding path below has no such check and always
    // runs.
    if (object->flags & DISPOBJ_ERASED) return;
    XmoPlace place = xmovie_place_of(object->bounds, xmovie_ticking());
    xmovie_send(instance, XMO_CMD_PLACE, &place);
    xmovie_set_sound(instance, movie->audio);
    xmovie_send(instance, XMO_CMD_SHOW, xmovie_value(1));
    return;
  }
  // Hiding also freezes the movie, gives it an empty rectangle and turns its sound off, so nothing
  // is seen or heard from it.
  xmovie_send(instance, XMO_CMD_FREEZE, xmovie_value(1));
  XmoPlace empty{};
  xmovie_send(instance, XMO_CMD_PLACE, &empty);
  xmovie_send(instance, XMO_CMD_SOUND, xmovie_value(0));
  xmovie_send(instance, XMO_CMD_SHOW, xmovie_value(0));
}

void xmovie_close(MovieObject* movie) {
  MemHandle instance = movie->external_instance;
  if (!instance) return;
  if (movie->palette_claimed) xmovie_release_palette(instance, &movie->palette_claimed);
  // Cleared before the instance is closed or left to the preload list, so a second close does
  // nothing.
  movie->external_instance = 0;
  if (xmovie_is_preloaded_instance(instance)) return;
  xmovie_close_instance(instance);
}

// Ends the movie, then the instance, and only then gives back the library, since that may unload
// the code the commands run in. It does not touch the preload list: the caller must have removed
// the entry first.
void xmovie_close_instance(MemHandle instance) {
  MovieInstance* record = xmovie_lock(instance);
  if (!record) return;
  if (record->entry) {
    xmovie_command(record, XMO_CMD_CLOSE_MOVIE, 0);
    xmovie_command(record, XMO_CMD_CLOSE_INSTANCE, 0);
  }
  xmovie_release_driver(record);
  pmem_unlock(instance);
  // Without this a freed handle would keep the palette taken, and no later instance could claim
  // it.
  if (g_xmovie.palette_owner == instance) g_xmovie.palette_owner = 0;
  pmem_free(instance);
}

void xmovie_seek(MovieObject* movie, int32_t frame) {
  xmovie_send(movie->external_instance, XMO_CMD_SEEK, xmovie_value(frame));
  // The position is read back from the driver, which need not land on the frame asked for.
  xmovie_refresh_position(movie);
  // While the movie is on hold the saved position must follow, or resuming would jump back to
  // where it was stopped.
  if (movie->play_state == kXmoviePlayStopped) movie->saved_position = movie->current_frame;
}

void xmovie_refresh_position(MovieObject* movie) {
  int32_t frame = -1;
  if (xmovie_send(movie->external_instance, XMO_CMD_CURRENT_FRAME, &frame) != 0) frame = -1;
  movie->current_frame = frame;
}

void xmovie_step(MovieObject* movie) {
  // With last at 10, frame 9 steps to 10 and frame 10 seeks to 10 again, so stepping never passes
  // the end. An unknown position of -1 steps to frame 0.
  if (movie->current_frame < movie->last)
    xmovie_send(movie->external_instance, XMO_CMD_STEP, xmovie_value(movie->current_frame + 1));
  else
    xmovie_send(movie->external_instance, XMO_CMD_SEEK, xmovie_value(movie->last));
  xmovie_refresh_position(movie);
}

void xmovie_set_sound(MemHandle instance, int32_t on) {
  // The program's own sound is stopped only once the driver has agreed to play; a refusal leaves
  // it running.
  if (xmovie_send(instance, XMO_CMD_SOUND, xmovie_value(on ? kXmovieSoundOn : 0)) == 0 && on) exsound_stop_sound(1);
}

void xmovie_descriptor_bounds(const MovieObject* movie, Rect* out) {
  XmovieDescriptor d{};
  *out = Rect{};
  if (xmovie_stored_descriptor(movie, &d)) *out = Rect{0, 0, d.width, d.height};
}

void xmovie_store_size(MovieObject* movie, const Rect& bounds) {
  XmovieDescriptor d{};
  if (!xmovie_stored_descriptor(movie, &d)) return;
  int64_t width = static_cast<int64_t>(bounds.right) - bounds.left;
  int64_t height = static_cast<int64_t>(bounds.bottom) - bounds.top;
  // The bounds include the controller, the stored size does not: 320 by 256 with a controller of
  // 16 is stored as 320 by 240.
  if (movie->user_control) height -= movie->controller_height;
  width = std::clamp<int64_t>(width, 0, UINT16_MAX);
  height = std::clamp<int64_t>(height, 0, UINT16_MAX);
  // An unchanged size ends here, so moving a movie does not rewrite the icon's property.
  if (width == d.width && height == d.height) return;
  d.width = static_cast<uint16_t>(width);
  d.height = static_cast<uint16_t>(height);
  xmovie_write_movie_descriptor(movie, d);
  const NodeId resolved = clib_resolve_icon(movie->icon);
  if (!resolved || !movie->movie_data) return;
  const auto size = static_cast<uint32_t>(pmem_size(movie->movie_data));
  ndgroup_set_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_EXTERNAL_MOVIE), movie->movie_data, size);
}

namespace {

int32_t xmovie_tick_driver(MovieObject* movie);

}  // namespace

int32_t xmovie_tick(DisplayObject* object, MovieObject* movie) {
  // The driver part updates current_frame, and comparing it with the old value asks for a redraw
  // only when a new frame is there to show.
  const int32_t before = movie->current_frame;
  const int32_t done = xmovie_tick_driver(movie);
  // A driver that draws through the program shows a new frame when its
  // area is drawn again.
  if (movie->current_frame != before && !(movie->flags & MOVIEOBJ_FLAG_DRIVER_DRAWS))
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
  return done;
}

namespace {

int32_t xmovie_tick_driver(MovieObject* movie) {
  MemHandle instance = movie->external_instance;
  // With no instance, or while the program is frozen, this answers 1 like a finished movie and
  // leaves the driver and the pass count alone.
  if (!instance || !xmovie_ticking()) return 1;
  const bool halted = movie->paused || movie->done;
  // A non-zero answer means the driver is idle: the movie has not started, was put on hold, or has
  // just reached the end of a pass.
  if (xmovie_send(instance, XMO_CMD_STOPPED, uintptr_t{0}) != 0) {
    if (halted) {
      if (movie->play_state != kXmoviePlayStopped) xmovie_freeze_and_save(movie);
      return movie->done;
    }
    // Idle without having been put on hold means a pass has ended. With count 2 the start makes
    // passes 1, the first end makes it 2 and begins again, and the second end finds 2 >= 2 and
    // sets done. A count of 0 repeats without end.
    if (movie->count && movie->play_state != kXmoviePlayStopped) {
      if (movie->passes >= movie->count) {
        xmovie_refresh_position(movie);
        movie->done = 1;
        return 1;
      }
      ++movie->passes;
    } else if (movie->play_state == kXmoviePlayStopped) {
      // Starts or resumes after a hold; the pass counted here is the one xmovie_freeze_and_save
      // took back.
      movie->play_state = 0;
      if (movie->count) ++movie->passes;
    }
    // An untimed movie gets neither a seek nor a play range, just the frozen flag, and never
    // counts as done on this path.
    if (movie->flags & MOVIEOBJ_FLAG_UNTIMED) {
      xmovie_send(instance, XMO_CMD_FREEZE, xmovie_value(exkernel_is_frozen()));
      return 0;
    }
    // Resumes from the saved frame when there is one. It is cleared once play has been asked for,
    // so the next pass starts at first again.
    const int32_t from = movie->saved_position >= 0 ? movie->saved_position : movie->first;
    if (xmovie_send(instance, XMO_CMD_SEEK, xmovie_value(from)) == 0) {
      // The direction comes from the whole range, not from the resume point: first 0 and last 299
      // play forward, first 299 and last 0 backward.
      XmoPlayRange range{movie->last, movie->first < movie->last ? 1 : 0};
      xmovie_send(instance, XMO_CMD_PLAY, &range);
      movie->saved_position = -1;
    }
    xmovie_refresh_position(movie);
    return movie->done;
  }
  // The driver is still playing although the movie is paused or done, so it is put on hold here.
  // The play_state test keeps this to one time per hold.
  if (halted && movie->play_state != kXmoviePlayStopped) xmovie_freeze_and_save(movie);
  xmovie_refresh_position(movie);
  return movie->done;
}

}  // namespace

// Turns the object's messages into driver commands. handled is left true for messages that end
// here and set to false for those that other handling must still see, such as erasing and
// freezing.
int32_t xmovie_object_proc(DisplayObject* object, MovieObject* movie, uint32_t message, DisplayMessageBlock* block,
                           bool* handled) {
  *handled = true;
  MemHandle instance = movie->external_instance;
  const Rect bounds = object->bounds;
  const auto inside = [&bounds](int32_t x, int32_t y) {
    // Right and bottom are outside: bounds of 0, 0, 320, 240 contain the point 319, 239 but not
    // 320, 239.
    return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
  };
  const bool mouse_keys = movie->accepts_mouse_keys != 0;
  switch (message) {
    case DM_DRAW: {
      if (!block) return 0;
      XmoPaint paint{block->dc, bounds.left, bounds.top, bounds.right, bounds.bottom};
      xmovie_send(instance, XMO_CMD_PAINT, &paint);
      return 0;
    }
    case DM_HIT:
      if (!block || !inside(block->x, block->y)) return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    case DM_MOUSE_MOVED:
    case DM_CLICK_TEST: {
      if (!block || !mouse_keys) return 0;
      if (message == DM_CLICK_TEST && !inside(block->x, block->y)) return 0;
      XmoPoint point{block->x, block->y};
      // Both messages send command 36, but only the click test uses the answer. For an interactive
      // movie with interactivity switched on, -2 replaces the driver's answer.
      int32_t result = xmovie_send(instance, XMO_CMD_MOUSE_DOWN, &point);
      if (message == DM_MOUSE_MOVED) return 0;
      const NodeId resolved = clib_resolve_icon(movie->icon);
      if (movie->interactive && node_get_attr(resolved ? resolved : movie->icon, NODE_ATTR_MOVIE_INTERACTIVITY))
        result = -2;
      block->value = result;
      return result != 0 ? 1 : 0;
    }
    case DM_MOUSE_UP: {
      if (!block || !mouse_keys) return 0;
      XmoPoint point{block->x, block->y};
      xmovie_send(instance, XMO_CMD_MOUSE_UP, &point);
      return 0;
    }
    case DM_MOUSE_DOWN: {
      if (!block || !mouse_keys) return 0;
      // This message carries a key: value tells whether it is down and chooses command 33 over 27,
      // and code is the key.
      XmoEvent event{static_cast<int32_t>(message), block->value, block->x, block->y, block->code, 0};
      xmovie_send(instance, event.down ? XMO_CMD_KEY_DOWN : XMO_CMD_KEY, &event);
      return 0;
    }
    case DM_SET_BOUNDS: {
      if (!block) return 0;
      XmoPlace place = xmovie_place_of(block->rect, xmovie_ticking());
      // The driver has the last word: if it refuses the place, the object keeps its old bounds and
      // the stored size is not changed.
      if (xmovie_send(instance, XMO_CMD_PLACE, &place) == 0) {
        object->bounds = block->rect;
        xmovie_store_size(movie, block->rect);
      }
      return 0;
    }
    case DM_TIMER: return xmovie_tick(object, movie);
    case DM_ERASE:
      // Hiding must come before closing, because closing clears external_instance and xmovie_show
      // does nothing without it.
      xmovie_show(object, movie, 0);
      xmovie_close(movie);
      *handled = false;
      return 0;
    case DM_WINDOW_CLOSING:
    case DM_SUSPENDED:
      // Hiding and showing again makes the driver take its place and sound setting anew. An erased
      // object stays hidden, because the second call returns early for it.
      xmovie_show(object, movie, 0);
      xmovie_show(object, movie, 1);
      return 0;
    default:
      break;
  }
  if (message == DM_KIND_REQUEST || (message >= 51 && message <= 56)) {
    static constexpr uint16_t kPassed[] = {33, 29, 30, 31, 32, 34, 35};
    if (!block || !mouse_keys) return 0;
    XmoPoint point{block->x, block->y};
    // The table is indexed by message - 50, so 51 to 54 give commands 29 to 32 and 55 and 56 give
    // 34 and 35.
    xmovie_send(instance, kPassed[message == DM_KIND_REQUEST ? 0 : message - 50], &point);
    return 0;
  }
  if (message >= 100 && message <= 103) {
    if (!block || !movie->accepts_edit) return 0;
    XmoEvent event{static_cast<int32_t>(message), 0, block->x, block->y, block->code, 0};
    // Messages 100 to 103 become commands 37 to 40 in order; 102 gives 37 + 2 = 39.
    xmovie_send(instance, static_cast<uint16_t>(XMO_CMD_EDIT_FIRST + (message - 100)), &event);
    return 0;
  }
  if (message == DM_FREEZE) {
    xmovie_send(instance, XMO_CMD_ENGINE_FREEZE, xmovie_value(exkernel_is_frozen()));
    *handled = false;
    return 0;
  }
  *handled = false;
  return 0;
}

// ---- preloading ----

int32_t xmovie_preload(NodeId icon) {
  if (xmovie_find_preload_index(icon) >= 0) return 1;
  // A movie already on screen is shared, not opened a second time. Once listed it belongs to the
  // preload list, so closing the object leaves it open.
  MemHandle instance = xmovie_shown_instance(icon);
  if (!instance) {
    SpecRoot* spec = xmovie_update_movie_file_reference(icon);
    if (!spec) return 0;
    const int32_t located = xmovie_locate_file(spec);
    // Only a file the user chose is written back to the icon; one found by the search is used for
    // this opening alone.
    if (located == 2) xmovie_store_movie_file_reference(icon, spec);
    uint32_t flags = 0;
    const NodeId resolved = clib_resolve_icon(icon);
    if (MemHandle data = resolved ? ndgroup_get_prop_hand(resolved, static_cast<uint16_t>(NODE_PROP_EXTERNAL_MOVIE)) : 0;
        data && data != MGROUP_NO_MEMORY) {
      XmovieDescriptor d{};
      if (xmovie_read_descriptor(static_cast<const uint8_t*>(pmem_lock(data)), static_cast<uint32_t>(pmem_size(data)), &d))
        flags = d.flags;
      pmem_unlock(data);
      pmem_free(data);
    }
    if (located) {
      const WindowId owner = mainwin_get();
      instance = xmovie_open_instance(spec, owner, icon, 0, flags);
    }
    fspglue_free_spec(spec);
    if (!instance) return 0;
  }
  g_xmovie.preloaded.push_back(XmoviePreload{icon, instance});
  return 1;
}

int32_t xmovie_unload(NodeId icon) {
  auto& list = g_xmovie.preloaded;
  int32_t unloaded = 0;
  // Walks backward because erasing moves the later entries down; going forward would skip the
  // entry after each erased one.
  for (size_t i = list.size(); i-- > 0;) {
    const XmoviePreload entry = list[i];
    // An icon of -1 means all preloaded movies.
    if (icon != static_cast<NodeId>(-1) && entry.icon != icon) continue;
    // A movie that an object still shows stays open and listed, so it does not count as unloaded.
    // If nothing was unloaded the answer is 0.
    if (xmovie_shown_instance(entry.icon) == entry.instance) continue;
    list.erase(list.begin() + static_cast<ptrdiff_t>(i));
    xmovie_close_instance(entry.instance);
    ++unloaded;
  }
  return unloaded ? 1 : 0;
}

void xmovie_unload_all() {
  // The list is taken over and emptied before any driver runs. Unlike xmovie_unload, this closes
  // an instance whether or not an object shows it.
  const std::vector<XmoviePreload> all = std::move(g_xmovie.preloaded);
  g_xmovie.preloaded.clear();
  for (const XmoviePreload& entry : all) xmovie_close_instance(entry.instance);
}

MemHandle xmovie_find_preloaded(NodeId icon) {
  const int32_t index = xmovie_find_preload_index(icon);
  return index >= 0 ? g_xmovie.preloaded[static_cast<size_t>(index)].instance : 0;
}

// Asks the preloaded instance first and the shown one otherwise. 0 stands for no instance as well
// as for a driver that refuses the command.
int32_t xmovie_get_instance(NodeId icon) {
  MemHandle instance = xmovie_find_preloaded(icon);
  if (!instance) instance = xmovie_shown_instance(icon);
  int32_t value = 0;
  if (!instance || xmovie_send(instance, XMO_CMD_GET_INSTANCE, &value) != 0) return 0;
  return value;
}

int32_t xmovie_get_instance_function(int32_t count, ScriptValue* first) {
  return xmovie_get_instance(static_cast<NodeId>(sfarg_integer(count, first, 0)));
}

int32_t xmovie_notify(int32_t code, uint32_t icon) {
  // Code 0 gives the focus to the icon's display object. Other codes are ignored, and the answer
  // is 0 in every case.
  if (code == 0) exwind_set_focus(icon, EXOBJ_ROLE_DISPLAY);
  return 0;
}

// ---- the movie viewer ----

int32_t xmovie_viewer_open(WindowId window, SpecRoot* spec, XmovieViewer* viewer) {
  *viewer = XmovieViewer{};
  // The viewer owns this instance itself; it is not in the preload list, so xmovie_viewer_close
  // must be called to release it.
  MemHandle instance = xmovie_open_instance(spec, window, 0, 0, 0);
  if (!instance) return 0;
  XmoMovieInfo info{};
  if (xmovie_send(instance, XMO_CMD_MOVIE_INFO, &info) != 0) {
    xmovie_close_instance(instance);
    return 0;
  }
  double rate = info.frames_per_second;
  xmovie_send(instance, XMO_CMD_RATE, &rate);
  // The claim fails when another movie holds the palette; the driver is then told 0 and plays
  // without it.
  xmovie_claim_palette(instance, &viewer->palette_claimed);
  xmovie_send(instance, XMO_CMD_USE_PALETTE, xmovie_value(viewer->palette_claimed));
  xmovie_set_sound(instance, 1);
  viewer->instance = instance;
  return 1;
}

void xmovie_viewer_paint(XmovieViewer* viewer, GdiId dc, const Rect& rect) {
  XmoPaint paint{dc, rect.left, rect.top, rect.right, rect.bottom};
  xmovie_send(viewer->instance, XMO_CMD_PAINT, &paint);
}

// Does nothing while the driver plays. When it is idle this starts the movie from frame 0, so the
// first tick begins the showing and later ones repeat it.
void xmovie_viewer_tick(WindowId window, XmovieViewer* viewer) {
  MemHandle instance = viewer->instance;
  if (!instance || xmovie_send(instance, XMO_CMD_STOPPED, uintptr_t{0}) == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  XmoPlace place{client.left, client.top, client.right, client.bottom, 1};
  // A driver that refuses its place cannot go on, so the viewer is closed. instance is then 0 and
  // further ticks return at once.
  if (xmovie_send(instance, XMO_CMD_PLACE, &place) != 0) {
    xmovie_viewer_close(viewer);
    return;
  }
  int32_t count = 0;
  xmovie_send(instance, XMO_CMD_FRAME_COUNT, &count);
  xmovie_send(instance, XMO_CMD_SEEK, xmovie_value(0));
  xmovie_set_sound(instance, 1);
  xmovie_send(instance, XMO_CMD_USE_PALETTE, xmovie_value(viewer->palette_claimed));
  // The last frame is count - 1, but at least 1: 300 frames play to 299, while a single frame, or
  // a count the driver did not give, plays to 1.
  XmoPlayRange range{std::max(count - 1, 1), 1};
  xmovie_send(instance, XMO_CMD_PLAY, &range);
  xmovie_send(instance, XMO_CMD_SHOW, xmovie_value(1));
}

void xmovie_viewer_close(XmovieViewer* viewer) {
  if (!viewer->instance) return;
  xmovie_release_palette(viewer->instance, &viewer->palette_claimed);
  xmovie_close_instance(viewer->instance);
  // Makes a second close harmless, and stops the tick from using the closed instance.
  viewer->instance = 0;
}

void xmovie_dialog_sound(MemHandle instance, int32_t on) { xmovie_set_sound(instance, on); }

void xmovie_dialog_palette(MemHandle instance, int32_t on) {
  // Sends the switch alone; who holds the palette does not change.
  xmovie_send(instance, XMO_CMD_USE_PALETTE, xmovie_value(on ? 1 : 0));
}

const XmoHostFunctions* xmovie_host_functions() { return &kXmovieHost; }
int64_t xmovie_sound_frames_queued() { return g_xmovie.sound_frames; }

// No older form of the settings is converted, so this refuses whatever it is given.
ErrorCode xmovie_swap_settings(NodeId, const uint8_t*, uint32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

bool xmovie_is_external(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return false;
  uint16_t length = 0;
  // The other movie property takes precedence: an icon that has both is not external.
  if (ndgroup_find_prop(resolved, static_cast<uint16_t>(NODE_PROP_MOVIE), &length)) return false;
  return ndgroup_find_prop(resolved, static_cast<uint16_t>(NODE_PROP_EXTERNAL_MOVIE), &length) != nullptr;
}

void xmovie_register_functions() {
  // Static storage, so the rows outlive this call.
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31179, "L", xmovie_get_instance_function),  // GetMovieInstance
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
