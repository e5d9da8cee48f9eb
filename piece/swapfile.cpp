// Whole-file conversion from the other platform: the target dialog and its
// checks, the copy, opening the copy with byte swapping on, the conversion
// of the world and of every icon, and the finishing steps.
#include "piece/swapfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/aprintf.h"
#include "core/curpiece.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/rmlru.h"
#include "core/swap.h"
#include "graphics/progress.h"
#include "media/xmovie.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/hooks.h"
#include "piece/save.h"
#include "platform/ppath.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// Strings.
constexpr uint16_t kStrStructure = 1316;  // "Converting icon structure"
constexpr uint16_t kStrIcon = 1317;       // "Converting icon: %ls"
constexpr uint16_t kStrTitle = 1324;      // "Converting file to this platform"
constexpr uint16_t kStrCopying = 1325;    // "Copying file"
constexpr uint16_t kStrIndexing = 1326;   // "Re-indexing text"
constexpr uint16_t kStrFinishing = 1327;  // "Finishing"

// Alerts.
constexpr int32_t kCannotOpen = 1;
constexpr int32_t kOriginalFile = 5;
constexpr int32_t kRoomCancel = 1;  // the Cancel button (placed second)

// The save dialog of the converted file.
constexpr int32_t kTargetDialog = 1005;
constexpr int32_t kSwapfileNameBytes = 261;

// Header words converted when the copy opens: slots 0 ... 36, and four
// words per node group from slot 94.
constexpr int32_t kHeaderWords = 37;
constexpr int32_t kGroupWordsFrom = 94;
constexpr int32_t kGroupWords = 4;

constexpr uint16_t kInternalMovie = 0x1002;

// Root attributes.
constexpr int16_t kCustomSize = 2;
constexpr int16_t kFullScreenSize = 3;

// Movie data (chunk 1 of an internal movie).
constexpr uint8_t kMovieHeader[] = {2, 2, 2, 2, 4, 4, 4, 4, 2, 4, 4, 0};
constexpr uint8_t kMovieFrame[] = {2, 4, 4, 2, 2, 4, 4, 2, 4, 4, 0};
constexpr uint8_t kMovieExtra[] = {4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4, 0};
constexpr uint32_t kMovieFrameSize = 32;
constexpr uint32_t kMovieFixedSize = 88;

uint16_t swapfile_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t swapfile_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string swapfile_text_of(uint16_t id) {
  const char* text = pres_find_string(id);
  return text ? text : "";
}

// The state of one world conversion: icons seen by the walk (each once)
// and records converted (each once, so that a damaged file naming one
// record twice never converts it twice).
struct SwapfileWalk {
  int32_t world = 0;
  std::vector<bool> seen;
  std::vector<bool> converted;
};
SwapfileWalk g_walk;

// A record of the world that may be converted as an icon's data: not one
// the world holds for its own structures, and not converted before.
bool take_record(int32_t world, uint16_t number) {
  if (ndworld_holds_record(world, number)) return false;
  if (g_walk.world == world) {
    if (g_walk.converted.empty()) g_walk.converted.assign(65536, false);
    if (g_walk.converted[number]) return false;
    g_walk.converted[number] = true;
  }
  return true;
}

// Reverses n u16 words in place, as far as the bytes hold them.
void reverse_words(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

// The world header (record 1) of the copy: slots 0 ... 36, then the group
// words that the converted capacity names, bounded by the record.
ErrorCode swap_header_record(int32_t slot) {
  const RecordKey key = ndworld_key(slot, 1);
  MemHandle block = record_load(key);
  if (!block) return record_last_error() ? record_last_error() : ERR_FILE_DAMAGED;
  const size_t length = std::min<size_t>(static_cast<size_t>(std::max(record_get_size(key), 0)), pmem_size(block));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  const size_t words = length / 2;
  reverse_words(data, std::min<size_t>(words, kHeaderWords));
  if (words > kGroupWordsFrom) {
    const size_t capacity = words > 0 ? swapfile_get16(data) : 0;
    const size_t groups = capacity / NDWORLD_GROUP_SIZE;
    reverse_words(data + 2 * kGroupWordsFrom, std::min<size_t>(groups * kGroupWords, words - kGroupWordsFrom));
  }
  ErrorCode e = record_write(key, block, static_cast<int32_t>(length));
  record_release(key, 0);
  if (e) rmlru_drop_record(key);
  return e;
}

// Reports the open error in alert 15 and answers -1.
ErrorCode open_failed(SpecRoot* file, ErrorCode error) {
  char path[kSwapfileNameBytes] = {};
  fspglue_get_full_path(file, path, sizeof path);
  const char* text = oserr_get_text(error ? error : ERR_FILE_DAMAGED);
  message_alert(ALERT_FILE_CANNOT_BE_OPENED, kCannotOpen, ppath_to_display(path).c_str(), text ? text : "");
  return -1;
}

int32_t file_type_code(int32_t type) { return type == SWAPFILE_PIECE ? 8 : type == SWAPFILE_LIBRARY ? 9 : 10; }

uint32_t kind_of(int32_t type) {
  return type == SWAPFILE_PIECE ? VERSION_KIND_PIECE : type == SWAPFILE_LIBRARY ? VERSION_KIND_LIBRARY
                                                                                : VERSION_KIND_MODEL;
}

// Copy progress: the bar in per-mille, Cancel taken between blocks.
struct CopyProgress {
  FsProgress base;
};
int32_t copy_report(FsProgress*, int32_t per_mille) {
  progress_set_position(per_mille, nullptr);
  return progress_poll_cancel();
}

// Converts chunk 1 of an internal movie: the header, its two frame tables
// and one further record, each checked against the record; written back
// with the size the header gives, which may not pass the record.
ErrorCode swap_movie_data(int32_t world, uint16_t number) {
  const RecordKey key = ndworld_key(world, number);
  MemHandle block = record_load(key);
  if (!block) return record_last_error() ? record_last_error() : ERR_MISSING_RECORD;
  const uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(std::max(record_get_size(key), 0)), pmem_size(block));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  ErrorCode e = 0;
  uint64_t written = 0;
  if (!data || size < swap_template_size(kMovieHeader)) {
    e = ERR_FILE_DAMAGED;
  } else {
    swap_by_template(data, kMovieHeader);
    const uint64_t h0 = swapfile_get16(data), h1 = swapfile_get16(data + 2), h2 = swapfile_get16(data + 4), h3 = swapfile_get16(data + 6);
    const uint64_t first = swapfile_get32(data + 8), second = swapfile_get32(data + 12), extra = swapfile_get32(data + 16);
    written = (h3 + h3 / 2) * h2 + (h0 + h1) * kMovieFrameSize + kMovieFixedSize;
    if (first + h0 * kMovieFrameSize > size || second + h1 * kMovieFrameSize > size ||
        extra + swap_template_size(kMovieExtra) > size || written > size) {
      e = ERR_FILE_DAMAGED;
    } else {
      for (uint64_t i = 0; i < h0; ++i) swap_by_template(data + first + i * kMovieFrameSize, kMovieFrame);
      for (uint64_t i = 0; i < h1; ++i) swap_by_template(data + second + i * kMovieFrameSize, kMovieFrame);
      swap_by_template(data + extra, kMovieExtra);
    }
  }
  if (!e) e = record_write(key, block, static_cast<int32_t>(written));
  record_release(key, 0);
  if (e) rmlru_drop_record(key);
  return e;
}

// An external movie: the location list (property 54) converted in a copy,
// the driver's settings, then the list stored; a refusal changes nothing.
ErrorCode swap_external_movie(NodeId node) {
  uint16_t length = 0;
  std::vector<uint8_t> list;
  if (const uint8_t* value = ndgroup_lock_prop(node, NODE_PROP_MOVIE_FILE, &length)) {
    list.assign(value, value + length);
    ndgroup_unlock_prop(node, NODE_PROP_MOVIE_FILE, 0, nullptr);
  }
  if (!list.empty()) {
    if (ErrorCode e = swap_spec_list(list.data(), static_cast<uint32_t>(list.size()))) return e;
  }
  swap_set_enabled(false);
  ErrorCode e = xmovie_swap_settings(node, list.data(), static_cast<uint32_t>(list.size()));
  swap_set_enabled(true);
  if (e || list.empty()) return e;
  return ndgroup_set_prop(node, NODE_PROP_MOVIE_FILE, list.data(), static_cast<uint32_t>(list.size()));
}

// The ignored-words file named by the root (property 49) keeps only its
// file name: a path of the other platform (folders separated by ':')
// names no folder here, and the name alone is looked for in the usual
// folders.
ErrorCode resolve_ignored_file(NodeId root) {
  uint16_t length = 0;
  std::string path;
  if (const uint8_t* value = ndgroup_lock_prop(root, NODE_PROP_IGNORED_WORDS_FILE, &length)) {
    path.assign(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), length));
    ndgroup_unlock_prop(root, NODE_PROP_IGNORED_WORDS_FILE, 0, nullptr);
  }
  const size_t colon = path.rfind(':');
  if (colon == std::string::npos || colon + 1 >= path.size()) return 0;
  return ndgroup_set_prop_str(root, NODE_PROP_IGNORED_WORDS_FILE, path.substr(colon + 1).c_str());
}

// Child lists walked below an icon of the type, in order.
int32_t lists_of(int32_t type, int32_t out[3]) {
  switch (type) {
    case NODE_INTERACTION: case NODE_DECISION: case NODE_MAP: out[0] = 2; return 1;
    case NODE_FRAMEWORK: out[0] = 2; out[1] = 3; out[2] = 4; return 3;
    default: return 0;
  }
}

// One icon of the walk: status, Cancel, progress, then its data by type.
ErrorCode swap_icon(NodeId node) {
  char title[kSwapfileNameBytes] = {};
  title_get_title(node, title, sizeof title);
  char status[kSwapfileNameBytes + 64] = {};
  const std::string format = swapfile_text_of(kStrIcon);
  aprintf_format(status, sizeof status, format.c_str(), title);
  progress_set_status(status);
  if (progress_poll_cancel()) return ERR_CANCELLED;
  progress_advance(1);
  if (ErrorCode e = swap_node_props(node)) return e;
  switch (node_get_type(node)) {
    case NODE_DISPLAY: case NODE_INTERACTION: return swap_graphics(node);
    case NODE_MOVIE: return swap_movie_icon(node);
    default: return 0;
  }
}

}  // namespace

ErrorCode swap_spec_list(uint8_t* data, uint32_t size) {
  auto reverse32 = [](uint8_t* p) { std::reverse(p, p + 4); };
  auto be32 = [](const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  };
  if (size < 8) return ERR_FILE_DAMAGED;
  // The older form: three entries, each a size and its bytes, whose sizes
  // and 12 add up to the whole.
  if (size >= 12 && uint64_t{be32(data)} + be32(data + 4) + be32(data + 8) + 12 == size) {
    for (uint32_t at = 0, i = 0; i < 3; ++i) {
      const uint32_t length = be32(data + at);
      reverse32(data + at);
      at += 4 + length;
    }
    return 0;
  }
  reverse32(data);
  reverse32(data + 4);
  if (swapfile_get16(data) != 1) return ERR_FILE_DAMAGED;
  const uint32_t count = swapfile_get32(data + 4);
  uint32_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < 4) return ERR_FILE_DAMAGED;
    reverse32(data + at);
    const uint32_t length = swapfile_get32(data + at);
    at += 4;
    if (length > size - at) return ERR_FILE_DAMAGED;
    if (i == 1 && length > 0) {  // the alias entry: the primary's size, its text, the secondary's size
      if (length < 4) return ERR_FILE_DAMAGED;
      reverse32(data + at);
      const uint32_t primary = swapfile_get32(data + at);
      if (primary > length - 4) return ERR_FILE_DAMAGED;
      if (length - 4 - primary >= 4) reverse32(data + at + 4 + primary);
    }
    at += length;
  }
  return 0;
}

ErrorCode swap_ask_target(SpecRoot* source, const char* proposed, int32_t type, SpecRoot** target, SpecRoot** temp) {
  *target = nullptr;
  *temp = nullptr;
  const int64_t source_size = std::max(fs_get_file_size(source), 0);
  for (;;) {
    SpecRoot* chosen = nullptr;
    FileDialogRequest request{};
    request.template_id = kTargetDialog;
    request.filter_index = file_type_code(type);
    request.folder_key = type == SWAPFILE_LIBRARY ? 3 : 1;
    request.initial_name = proposed && proposed[0] ? proposed : nullptr;
    request.result = &chosen;
    if (piece_hooks.ask_save_file(&request, nullptr, 0) != 1 || !chosen) return ERR_CANCELLED;

    // The same file is told by the host's identity, whatever its spelling.
    OpenFileRef original = fs_open_file(source, FS_MODE_READ);
    const bool same = fs_is_open_file(chosen, original) != 0;
    if (original.handle != 0 || original.kind != 0) fs_close_file(original);
    fs_take_last_error();
    if (same) {
      char path[kSwapfileNameBytes] = {};
      fspglue_get_full_path(source, path, sizeof path);
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOriginalFile, ppath_to_display(path).c_str());
      fspglue_free_spec(chosen);
      continue;
    }
    // Room for the copy; asked before anything is written, so a Cancel
    // here loses nothing. Only free space counts: the copy goes to a
    // temporary file and is renamed over an existing target at the end, so
    // the old file holds its space for the whole conversion.
    const int64_t free_bytes = fspglue_free_disk_bytes(chosen);
    if (free_bytes - source_size < source_size / 4) {
      char drive[kSwapfileNameBytes] = {};
      fspglue_get_drive_root(chosen, drive, sizeof drive);
      char file_name[kSwapfileNameBytes] = {};
      fspglue_get_file_name(chosen, file_name, sizeof file_name);
      if (message_alert(ALERT_NO_SPACE_TO_SAVE, file_name, ppath_to_display(drive).c_str()) == kRoomCancel) {
        fspglue_free_spec(chosen);
        continue;
      }
    }
    if (ErrorCode e = fs_make_temp_beside(chosen, temp)) {
      fspglue_free_spec(chosen);
      return e;
    }
    *target = chosen;
    return 0;
  }
}

ErrorCode swap_copy_file(SpecRoot* source, SpecRoot* target) {
  progress_set_status(swapfile_text_of(kStrCopying).c_str());
  progress_set_range(0, 1000);
  progress_set_position(0, nullptr);
  OpenFileRef from = fs_open_file(source, FS_MODE_READ);
  if (from.handle == 0 && from.kind == 0) {
    const ErrorCode e = fs_take_last_error();
    fs_delete_file(target);
    return e ? e : ERR_INVALID_ARGUMENT;
  }
  OpenFileRef to = fs_open_file(target, FS_MODE_READ_WRITE);
  if (to.handle == 0 && to.kind == 0) {
    const ErrorCode e = fs_take_last_error();
    fs_close_file(from);
    fs_delete_file(target);
    return e ? e : ERR_INVALID_ARGUMENT;
  }
  CopyProgress progress{{copy_report}};
  ErrorCode e = fs_copy_contents(&from, &to, 0, &progress.base);
  fs_close_file(from);
  const ErrorCode closed = fs_close_file(to);
  if (!e) e = closed;
  if (e) fs_delete_file(target);
  return e;
}

ErrorCode swap_open_file(SpecRoot* file, int32_t type, int32_t slot) {
  if (int32_t in_use = fs_file_in_use(file, 0)) return open_failed(file, in_use);
  const int32_t flags = RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH | RMHND_OPEN_REUSE_ALL;
  ErrorCode e = rmhnd_open_file(file, slot, flags, version_stamp_handler, kind_of(type), 0);
  if (e == ERR_FORMAT_TOO_NEW) return e;
  if (e) return open_failed(file, e);
  e = swap_header_record(slot);
  if (!e) {
    record_set_last_error(0);
    e = ndworld_open(slot, type == SWAPFILE_LIBRARY ? 1 : 0);
    // The root must be an icon and the stamp table must have loaded.
    if (!e && (node_get_type(ndworld_node(slot, NODE_ROOT)) == NODE_FREE || !ndworld_get_open(slot)->stamps)) {
      e = record_last_error() ? record_last_error() : ERR_FILE_DAMAGED;
    }
  }
  if (e) {
    ndworld_close(slot);
    rmhnd_close_file(slot);
    return open_failed(file, e);
  }
  return 0;
}

ErrorCode swap_node_props(NodeId node) { return swap_rewrite_node_props(node); }

ErrorCode swap_graphics(NodeId node) {
  const int32_t world = ndworld_node_world(node);
  const uint16_t number = node_get_graphics_record(node);
  if (number == 0) return 0;
  if (!take_record(world, number)) return ndworld_holds_record(world, number) ? ERR_FILE_DAMAGED : 0;
  return swap_display_list_record(world, ndworld_key(world, number));
}

ErrorCode swap_movie_icon(NodeId node) {
  // A movie kept in a library is the library's to convert: the link's own
  // copy of the movie data goes.
  if (node_get_attr(node, NODE_ATTR_LIBRARY_LINK) != 0) {
    for (uint16_t tag : {NODE_PROP_CHUNKS, NODE_PROP_MOVIE, NODE_PROP_EXTERNAL_MOVIE, NODE_PROP_MOVIE_FILE}) {
      if (ErrorCode e = ndgroup_delete_prop(node, tag)) return e;
    }
    return 0;
  }
  uint16_t length = 0;
  bool internal = false;
  if (const uint8_t* value = ndgroup_lock_prop(node, NODE_PROP_MOVIE, &length)) {
    internal = length >= 2 && swapfile_get16(value) == kInternalMovie;
    ndgroup_unlock_prop(node, NODE_PROP_MOVIE, 0, nullptr);
  }
  if (internal) {
    // Chunk 1 of the chunk list: its record number is the list's third
    // 32-bit entry.
    uint16_t number = 0;
    if (const uint8_t* list = ndgroup_lock_prop(node, NODE_PROP_CHUNKS, &length)) {
      if (length >= 12 && swapfile_get16(list) >= 2) number = swapfile_get16(list + 8);
      ndgroup_unlock_prop(node, NODE_PROP_CHUNKS, 0, nullptr);
    }
    const int32_t world = ndworld_node_world(node);
    if (number == 0) return 0;
    if (!take_record(world, number)) return ndworld_holds_record(world, number) ? ERR_FILE_DAMAGED : 0;
    return swap_movie_data(world, number);
  }
  if (ndgroup_lock_prop(node, NODE_PROP_EXTERNAL_MOVIE, &length)) {
    ndgroup_unlock_prop(node, NODE_PROP_EXTERNAL_MOVIE, 0, nullptr);
    return swap_external_movie(node);
  }
  return 0;
}

void swap_fix_window_size(NodeId node) {
  int16_t rect[4] = {0, 0, 512, 342};
  uint16_t length = 0;
  if (const uint8_t* value = ndgroup_lock_prop(node, NODE_PROP_PRESENTATION_RECT, &length)) {
    if (length >= sizeof rect) std::memcpy(rect, value, sizeof rect);
    ndgroup_unlock_prop(node, NODE_PROP_PRESENTATION_RECT, 0, nullptr);
  }
  const int16_t code = node_get_attr(node, NODE_ATTR_SCREEN_SIZE);
  int16_t right = 0, bottom = 0;
  switch (code) {
    case 7: right = 512; bottom = 384; break;
    case 8: case 9: right = 640; bottom = 400; break;
    case 13: right = 640; bottom = 870; break;
    case 14: right = 832; bottom = 624; break;
    case 15: right = 1152; bottom = 870; break;
    case 10: case 11: case 12: node_set_attr(node, NODE_ATTR_SCREEN_SIZE, kFullScreenSize); break;
    default: break;
  }
  if (right) {
    if (node_get_attr(node, NODE_ATTR_TITLE_BAR)) bottom = static_cast<int16_t>(bottom - (PWIN_CAPTION_HEIGHT - 1));
    rect[2] = right;
    rect[3] = bottom;
    node_set_attr(node, NODE_ATTR_SCREEN_SIZE, kCustomSize);
  }
  ndgroup_set_prop(node, NODE_PROP_PRESENTATION_RECT, rect, sizeof rect);
}

ErrorCode swap_subtree(NodeId node, int32_t list) {
  // Depth first without recursion (a damaged file may nest icons deeply):
  // each entry is the next icon to visit in one list.
  std::vector<NodeId> pending{node_get_list_head(node, list)};
  while (!pending.empty()) {
    const NodeId child = pending.back();
    if (!child) {
      pending.pop_back();
      continue;
    }
    const uint32_t index = ndworld_node_index(child);
    if (index >= g_walk.seen.size() || g_walk.seen[index]) return ERR_FILE_DAMAGED;  // a cycle, or out of range
    g_walk.seen[index] = true;
    pending.back() = node_get_next(child);
    if (ErrorCode e = swap_icon(child)) return e;
    int32_t lists[3] = {};
    for (int32_t n = lists_of(node_get_type(child), lists); n > 0; --n) {
      pending.push_back(node_get_list_head(child, lists[n - 1]));
    }
  }
  return 0;
}

ErrorCode swap_convert_world(int32_t world, int32_t libraries) {
  if (!ndworld_is_open(world)) return ERR_INVALID_ARGUMENT;
  progress_set_status(swapfile_text_of(kStrStructure).c_str());
  const NodeId root = ndworld_node(world, libraries ? NODE_LIBRARY_ROOT : NODE_ROOT);
  if (!libraries) node_load_record(ndworld_node(world, NODE_ROOT));
  if (ErrorCode e = swap_world_tables(world, libraries)) return e;

  const int32_t capacity = ndworld_capacity(world);
  std::vector<uint16_t> index_records;
  for (int32_t g = 0; g * NDWORLD_GROUP_SIZE < capacity; ++g) {
    const uint32_t first = g == 0 ? ndworld_node_index(root) : static_cast<uint32_t>(g * NDWORLD_GROUP_SIZE);
    const NodeId node = ndworld_node(world, first);
    record_set_last_error(0);
    node_load_record(node);
    const bool nodes = ndworld_get_slot(world, ndworld_node_chunk_slot(g)) == 0 || ndworld_get_chunk(world, g, false);
    const bool props = ndworld_get_slot(world, ndworld_prop_chunk_slot(g)) == 0 || ndgroup_load_chunk(node);
    if (!nodes || !props) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
    // The group's word-index and keyword records; one record named twice
    // (or one the world holds) is damage.
    for (int32_t k = 2; k < 4; ++k) {
      const uint16_t number = ndworld_get_slot(world, kGroupWordsFrom + kGroupWords * g + k);
      if (number == 0) continue;
      if (ndworld_holds_record(world, number) ||
          std::find(index_records.begin(), index_records.end(), number) != index_records.end()) {
        return ERR_FILE_DAMAGED;
      }
      index_records.push_back(number);
      if (ErrorCode e = hypertxt_convert_index_record(ndworld_key(world, number))) return e;
    }
  }

  g_walk.world = world;
  g_walk.seen.assign(static_cast<size_t>(std::max(capacity, 0)), false);
  g_walk.converted.clear();
  progress_set_range(0, node_count_icons(world) * 3 / 2);
  progress_set_position(0, nullptr);
  ErrorCode e = swap_node_props(root);
  if (!e) e = swap_subtree(root, 2);
  g_walk = SwapfileWalk{};
  if (e) return e;
  if (!libraries) swap_fix_window_size(root);
  return 0;
}

ErrorCode swap_convert_file(PieceRecord* record, int32_t type, bool* reported) {
  *reported = false;
  if (!record || !record->spec || record->file_number == 0) return ERR_INVALID_ARGUMENT;
  const int32_t world = record->file_number;
  const bool library = type == SWAPFILE_LIBRARY;
  char proposed[kSwapfileNameBytes] = {};
  piece_hooks.offer_file_name(record->spec, type == SWAPFILE_PIECE ? 0 : type == SWAPFILE_LIBRARY ? 1 : 2,
                              proposed, sizeof proposed);
  SpecRoot* target = nullptr;
  SpecRoot* temp = nullptr;
  ErrorCode e = swap_ask_target(record->spec, proposed, type, &target, &temp);
  if (e) {
    *reported = e != ERR_CANCELLED;
    return e;
  }

  progress_open(swapfile_text_of(kStrTitle).c_str(), 0, 1000);
  progress_enable_cancel(1);
  e = swap_copy_file(record->spec, temp);
  bool opened = false;
  if (!e) {
    swap_take_alert_shown();
    swap_set_enabled(true);
    e = swap_open_file(temp, type, world);
    opened = e == 0;
    if (opened) e = swap_convert_world(world, library ? 1 : 0);
    if (!e && !library) e = resolve_ignored_file(ndworld_node(world, NODE_ROOT));
    // Everything of the file is converted now: what follows reads it as
    // this platform's, so nothing can be converted twice.
    swap_set_enabled(false);
    if (opened) rmhnd_end_reuse_all(world);
    if (!e) {
      progress_set_status(swapfile_text_of(kStrIndexing).c_str());
      hypertxt_reindex_subtree(ndworld_node(world, library ? NODE_LIBRARY_ROOT : NODE_ROOT));
      progress_set_status(swapfile_text_of(kStrFinishing).c_str());
    }
  }
  // The rest of the opening (text styles, cursors, buttons, library links)
  // and a save, which writes every converted chunk and this platform's
  // stamp; then the copy takes the target's name.
  if (!e) e = ndworld_after_open(world);
  if (!e) {
    ndworld_set_new(world, 0);
    progress_enable_cancel(0);
    e = ndworld_save(world, RMHND_COMPACT_NONE);
  }
  if (!e) e = fs_replace_file(temp, target);
  if (!e) {
    if (RecordFileSlot* slot = rmhnd_slot(world)) {
      if (slot->spec) fspglue_free_spec(slot->spec);
      slot->spec = fspglue_copy_spec(target);
    }
    fspglue_assign_spec(record->spec, target);
    record->converted = 1;
  } else {
    if (opened) ndworld_close_file(world);
    fs_delete_file(temp);
  }
  progress_close();
  const bool shown = swap_take_alert_shown();
  *reported = e != 0 && e != -1 && e != ERR_CANCELLED && e != ERR_USER_CANCELLED && !shown;
  fspglue_free_spec(target);
  fspglue_free_spec(temp);
  return e;
}
