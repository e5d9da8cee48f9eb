// Fills the core floor's hook table (core/hooks.h) with the functions of the
// floors above that answer its calls, and small adapters where the table
// asks in plain terms what an upper function answers with its own types;
// installs the icon tree's service, and has the owners add their world
// keepers and byte-order converters.
#include <cstddef>

#include "core/hooks.h"
#include "core/swap.h"
#include "dialogs/dlg.h"
#include "interchange/convert.h"
#include "text/edpack.h"
#include "engine/exrec.h"
#include "engine/extrig.h"
#include "graphics/button.h"
#include "graphics/cache.h"
#include "graphics/curs.h"
#include "graphics/curve.h"
#include "graphics/pigswap.h"
#include "graphics/txtstyle.h"
#include "media/exsound.h"
#include "model/clib.h"
#include "model/node.h"
#include "script/var.h"
#include "shell/fs2.h"
#include "shell/hookfill.h"
#include "shell/qzpctl3d.h"
#include "desk/windoid.h"
#include "desk/wnd.h"

// The layouts that core/ keeps copies of.
static_assert(CORE_CHANGE_DISK_RETRY == FS2_CHANGE_DISK_RETRY && CORE_CHANGE_DISK_GIVE_UP == FS2_CHANGE_DISK_GIVE_UP);
static_assert(SWAP_BUTTON_TABLE_SLOT == BUTTON_TABLE_SLOT && SWAP_BUTTON_HEADER_FIELD == BUTTON_HEADER_FIELD);
static_assert(SWAP_BUTTON_STYLE_SIZE == BUTTON_STYLE_SIZE && SWAP_BUTTON_GRAPHIC == BUTTON_GRAPHIC);
static_assert(SWAP_BUTTON_STYLE_FLAGS == offsetof(ButtonStyle, flags) &&
              SWAP_BUTTON_STYLE_GRAPHIC == offsetof(ButtonStyle, graphic) &&
              SWAP_BUTTON_STYLE_SOUND == offsetof(ButtonStyle, sound));

namespace {

int32_t ask_change_disk(MemHandle entry) {
  return dlg_run_plain_modal(FS2_DIALOG_CHANGE_DISK, 0, fs2_change_disk_proc, static_cast<int32_t>(entry));
}

}  // namespace

void hookfill_core() {
  CoreHooks& h = core_hooks;
  h.cache_get_bytes = cache_get_bytes;
  h.cache_trim = cache_trim;
  h.cache_remove_key = cache_remove_key;
  h.cache_flush = cache_flush;
  h.exrec_records_world = exrec_records_world;
  h.ask_change_disk = ask_change_disk;
  h.file_in_use_elsewhere = fs2_file_in_use;
  h.wnd_get_value = wnd_get_value;
  h.wnd_move = wnd_move;
  h.windoid_show_all = windoid_show_all;
  h.qzpctl3d_is_active = qzpctl3d_is_active;
  h.exsound_stop_sound = exsound_stop_sound;

  // The icon tree, and the families that keep tables in every world, in
  // their slots (core/worldkeep fixes the order they are called in).
  node_install_tree_service();
  node_add_world_keeper();
  clib_add_world_keeper();
  txtstyle_add_world_keeper();
  curs_add_world_keeper();
  button_add_world_keeper();
  convert_add_world_keeper();
  var_add_world_keeper();

  // The converters of stored fields whose layouts belong above.
  extrig_add_swap_converter();
  curve_add_swap_converter();
  edpack_add_swap_converter();
  txtstyle_add_swap_converter();
  button_add_swap_converters();
  pigswap_add_swap_converter();
}
