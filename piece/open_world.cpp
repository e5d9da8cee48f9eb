// The file side of opening a world; see the header.
#include "piece/open_world.h"

#include <cstddef>

#include "core/curpiece.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "core/version.h"
#include "graphics/button.h"
#include "model/node.h"
#include "resources/alertids.h"

namespace {

constexpr int kOpenWorldWaitLabel = 50;        // "Continue"
constexpr int32_t kOpenWorldPathText = 1024;   // longest file name looked for
constexpr int16_t kOpenWorldSize640x480 = 3;
// Sub-message of alert 15.
constexpr int32_t kOpenWorldCannotCreate = 2;

}  // namespace

// The record's world and its store are closed; its names stay.
void open_close_world_of(PieceRecord* record) {
  // File number 0 means that the record has no world, so there is nothing to close.
  const int32_t world = record->file_number;
  if (!world) return;
  if (ndworld_is_open(world)) {
    ndworld_close_file(world);
  } else if (rmhnd_slot(world)) {
    // A store can be open without a world on it, as when open_create_file opens the store and
    // ndworld_create then fails; in that case only the store is closed.
    rmhnd_close_file(world);
  }
}

// The file's volume answers how much room it has: 0 when it cannot say.
int64_t open_free_disk(SpecRoot* spec) {
  // The negative answer keeps an unknown volume apart from a full one, so open_check_disk_space
  // passes over the disk test instead of reporting a full disk.
  if (!fs_probe_volume(spec)) return -1;
  return fspglue_free_disk_bytes(spec);
}

uint32_t open_path_code(SpecRoot* spec) {
  char path[kOpenWorldPathText] = {};
  if (!spec || fspglue_get_full_path(spec, path, sizeof path) != 0) return 0;
  uint32_t code = 0;
  // Characters four apart share a byte: "ABCDE" puts 0x41 ^ 0x45 = 0x04 into the lowest byte and
  // gives 0x44434204.
  for (size_t k = 0; path[k]; ++k) code ^= uint32_t{static_cast<uint8_t>(path[k])} << (8 * (k % 4));
  return code;
}

// Types without a case of their own, such as OPEN_TYPE_PACKAGED, get the piece kind.
uint32_t open_get_file_signature(int32_t type) {
  switch (type) {
    case OPEN_TYPE_LIBRARY: return VERSION_KIND_LIBRARY;
    case OPEN_TYPE_MODEL: return VERSION_KIND_MODEL;
    default: return VERSION_KIND_PIECE;
  }
}

// Without a record or a file spec the disk test is left out, but the memory test is still made.
// Exactly the wanted number of free bytes is enough.
ErrorCode open_check_disk_space(PieceRecord* record, int32_t bytes) {
  if (record && record->spec) {
    const int64_t free_bytes = open_free_disk(record->spec);
    if (free_bytes >= 0 && free_bytes < bytes) return ERR_DISK_FULL;
  }
  if (mem32_avail_memory() < static_cast<uint64_t>(OPEN_MINIMUM_MEMORY)) return ERR_OUT_OF_MEMORY;
  return 0;
}

ErrorCode open_create_file(PieceRecord* record, int32_t type) {
  if (!record || !record->spec) return ERR_NULL_FILE_SPEC;
  const uint32_t signature = open_get_file_signature(type);
  record->path_code = open_path_code(record->spec);
  const int32_t world = record->file_number;
  bool created = false;
  // This comes before the deletion, so a file reported as in use is left in place.
  ErrorCode error = fs_file_in_use(record->spec, 1);
  if (!error) {
    error = fs_delete_file(record->spec);
    // Error 2 means that there was no old file to delete, which is no obstacle to creating one.
    if (error == 2) error = 0;
  }
  if (!error) {
    error = fs_create_file(record->spec);
    created = error == 0;
  }
  // The room is measured after the old file is gone, so the space it gave back counts.
  if (!error) error = open_check_disk_space(record, OPEN_MINIMUM_DISK);
  if (!error) {
    error = rmhnd_open_file(record->spec, world, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH,
                            version_stamp_handler, signature, 1);
  }
  if (!error) error = ndworld_create(world, type == OPEN_TYPE_LIBRARY || type == 6);
  if (error) {
    message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOpenWorldCannotCreate, oserr_get_text(error));
    // The store has to let go of the file before the file can be deleted. The deletion depends on
    // created, so a failure before fs_create_file succeeds removes nothing here.
    open_close_world_of(record);
    if (created) fs_delete_file(record->spec);
  }
  return error;
}

void open_set_new_world_defaults(int32_t world) {
  const NodeId root = ndworld_node(world, NODE_ROOT);
  char label[64] = {};
  str_load_string(label, sizeof label, kOpenWorldWaitLabel, 0);
  ndgroup_set_prop_str(root, NODE_PROP_WAIT_LABEL, label);
  const ButtonStyleId style = button_get_default_style(world);
  const uint16_t style_word = static_cast<uint16_t>(style & 0xFFFF);
  // Two 16-bit words, low byte first: the low half of the style id, then the world. Style 0x0102
  // in world 3 is stored as 02 01 03 00.
  uint8_t value[4] = {static_cast<uint8_t>(style_word), static_cast<uint8_t>(style_word >> 8),
                      static_cast<uint8_t>(world), static_cast<uint8_t>(world >> 8)};
  ndgroup_set_prop(root, NODE_PROP_BUTTON_STYLE, value, sizeof value);
  node_set_attr(root, NODE_ATTR_MENU_BAR, 1);
  node_set_attr(root, NODE_ATTR_TITLE_BAR, 1);
  node_set_attr(root, NODE_ATTR_SCREEN_SIZE, kOpenWorldSize640x480);
  node_set_attr(root, NODE_ATTR_OVERLAY_MENU, 0);
  node_set_attr(root, NODE_ATTR_PACKAGE_TARGET, 0);
  node_set_attr(root, NODE_ATTR_CONNECTIONS_TO, 1);
  node_set_attr(root, NODE_ATTR_CONNECTIONS_FROM, 1);
  node_set_attr(root, NODE_ATTR_RESUME, 1);
}
