// Fills the core floor's hook table (core/hooks.h) with the functions of the
// floors above that answer its calls, and small adapters where the table
// asks in plain terms what an upper function answers with its own types.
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
#include "shell/open.h"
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

SpecRoot* current_piece_spec() { return open_is_piece_open() ? open_current_piece()->spec : nullptr; }

int32_t ask_change_disk(MemHandle entry) {
  return dlg_run_plain_modal(FS2_DIALOG_CHANGE_DISK, 0, fs2_change_disk_proc, static_cast<int32_t>(entry));
}

}  // namespace

void hookfill_core() {
  CoreHooks& h = core_hooks;
  h.node_get_type = node_get_type;
  h.node_check_subtree = node_check_subtree;
  h.node_grow = node_grow;
  h.node_create = node_create;
  h.node_rebuild_title_hash = node_rebuild_title_hash;
  h.node_release_title_hash = node_release_title_hash;
  h.node_settle_title_offsets = node_settle_title_offsets;
  h.node_get_attr = node_get_attr;
  h.node_set_attr = node_set_attr;
  h.clib_load_world_links = clib_load_world_links;
  h.clib_save_world_links = clib_save_world_links;
  h.clib_release_world = clib_release_world;
  h.txtstyle_create_table = txtstyle_create_table;
  h.txtstyle_load_table = txtstyle_load_table;
  h.txtstyle_save_table = txtstyle_save_table;
  h.txtstyle_free_table = txtstyle_free_table;
  h.curs_load_file_cursors = curs_load_file_cursors;
  h.curs_free_file_cursors = curs_free_file_cursors;
  h.button_after_open = button_after_open;
  h.convert_upgrade_file = convert_upgrade_file;
  h.var_build_hash = var_build_hash;
  h.var_drop_hash = var_drop_hash;
  h.var_save_hash = var_save_hash;
  h.extrig_swap_trigger_list = extrig_swap_trigger_list;
  h.curve_swap_points = curve_swap_points;
  h.edpack_swap = edpack_swap;
  h.txtstyle_swap_record = txtstyle_swap_record;
  h.button_swap_table_field = button_swap_table_field;
  h.button_swap_info_field = button_swap_info_field;
  h.pigswap_convert = pigswap_convert;
  h.cache_get_bytes = cache_get_bytes;
  h.cache_trim = cache_trim;
  h.cache_remove_key = cache_remove_key;
  h.cache_flush = cache_flush;
  h.open_is_piece_open = open_is_piece_open;
  h.current_piece_spec = current_piece_spec;
  h.exrec_records_world = exrec_records_world;
  h.ask_change_disk = ask_change_disk;
  h.file_in_use_elsewhere = fs2_file_in_use;
  h.dlg_run_plain_modal = dlg_run_plain_modal;
  h.dlg_plain_dialog_hook = dlg_plain_dialog_hook;
  h.wnd_get_value = wnd_get_value;
  h.wnd_move = wnd_move;
  h.windoid_show_all = windoid_show_all;
  h.qzpctl3d_is_active = qzpctl3d_is_active;
  h.exsound_stop_sound = exsound_stop_sound;
}
