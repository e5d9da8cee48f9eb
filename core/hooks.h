// The core floor's hook table: every call that the modules of core/ make to
// a floor above them (the icon tree, text styles, cursors, buttons, the
// variable table, the graphics cache, the dialogs, the shell's windows and
// the open piece) goes through core_hooks.
//
// The rule: the floors above fill it at start-up (shell/hookfill_core.cpp);
// every entry starts with a harmless default (a "no shell" answer, a notice
// that does nothing), so the table is usable before start-up; tests put
// fakes in and put the real entries back with hookfill_core().
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

class SpecRoot;

// Answers of ask_change_disk (the Change Disk dialog's results).
constexpr int32_t CORE_CHANGE_DISK_RETRY = 0;
constexpr int32_t CORE_CHANGE_DISK_GIVE_UP = 2;
// The answer of file_in_use_elsewhere when the author chose to open the file
// read-only rather than wait for an instance that does not answer.
constexpr int32_t CORE_IN_USE_READ_ONLY_CHOSEN = 2;

struct CoreHooks {
  // Worlds: the icon tree of an opening, new or saved world.
  // The icon type of a node. Default: 0 (NODE_FREE), no icon.
  int32_t (*node_get_type)(NodeId id);
  // 0 when a node's subtree is sound, 5000 when damaged. Default: 0.
  ErrorCode (*node_check_subtree)(NodeId node);
  // Room for count indices in a new world; 1 or 0. Default: 0, no room.
  int32_t (*node_grow)(int32_t world, int32_t count);
  // Creates a node of a type at a slot; the node or 0. Default: 0, none.
  NodeId (*node_create)(int32_t world, int32_t type, const char* title, uint32_t slot);
  // Rebuilds the current piece's title hash table. Default: does nothing.
  void (*node_rebuild_title_hash)(int32_t world);
  // Drops a closing world's title hash table. Default: does nothing.
  void (*node_release_title_hash)(int32_t world);
  // Writes pending title offset moves before saving. Default: does nothing.
  void (*node_settle_title_offsets)(int32_t world);
  // A node's setting by attribute id (AttrId). Default: 0.
  int16_t (*node_get_attr)(NodeId id, uint32_t attr);
  // Sets a node's setting by attribute id. Default: does nothing.
  void (*node_set_attr)(NodeId id, uint32_t attr, int16_t value);

  // Worlds: the tables that higher floors keep in a world.
  // Loads an opened world's library links. Default: 0, nothing loaded.
  int32_t (*clib_load_world_links)(int32_t world);
  // Writes a world's library links before saving. Default: 0.
  ErrorCode (*clib_save_world_links)(int32_t world);
  // Forgets a closing world's library links. Default: does nothing.
  void (*clib_release_world)(int32_t world);
  // Creates a new world's text-style table. Default: 0.
  ErrorCode (*txtstyle_create_table)(int32_t file);
  // Loads an opened world's text-style table. Default: 0.
  ErrorCode (*txtstyle_load_table)(int32_t file);
  // Writes a world's text-style table before saving. Default: 0.
  ErrorCode (*txtstyle_save_table)(int32_t file);
  // Frees a closing world's text-style table. Default: does nothing.
  void (*txtstyle_free_table)(int32_t file);
  // Loads an opened world's cursors. Default: does nothing.
  void (*curs_load_file_cursors)(int32_t file);
  // Frees a closing world's cursors. Default: does nothing.
  void (*curs_free_file_cursors)(int32_t file);
  // Tells the buttons a world was opened or created. Default: does nothing.
  void (*button_after_open)(int32_t file, bool skip_upgrades);
  // Upgrades an opened world of an older format. Default: 0, no upgrade.
  ErrorCode (*convert_upgrade_file)(int32_t world);
  // Builds the current piece's variable name hash. Default: does nothing.
  void (*var_build_hash)(uint32_t file);
  // Drops the closing piece's variable name hash. Default: does nothing.
  void (*var_drop_hash)(uint32_t file);
  // Writes the piece's variable name hash before saving. Default: 0.
  ErrorCode (*var_save_hash)(uint32_t file);

  // Byte-order conversion of stored fields whose layouts belong above.
  // A trigger list (property tags 3000-4999). Default: 5000, refused.
  ErrorCode (*extrig_swap_trigger_list)(uint8_t* list, uint32_t length);
  // A motion path's points (property 15). Default: does nothing.
  void (*curve_swap_points)(void* block, int32_t size);
  // Styled text (property 17). Default: 5000, refused.
  ErrorCode (*edpack_swap)(uint8_t* block, int32_t size, int32_t header_first);
  // One text-style record. Default: 5000, refused.
  ErrorCode (*txtstyle_swap_record)(uint8_t* record, uint32_t size);
  // A field of the button table. Default: 5000, refused.
  ErrorCode (*button_swap_table_field)(uint16_t tag, uint8_t* data, uint32_t length);
  // A field of the button information. Default: 5000, refused.
  ErrorCode (*button_swap_info_field)(uint16_t tag, uint8_t* data, uint32_t length);
  // A graphics display list; 0 when converted. Default: 1, refused.
  int32_t (*pigswap_convert)(MemHandle list, int32_t file, int32_t swap);

  // The graphics cache, which shares the record store's memory budget.
  // Bytes the cache holds. Default: 0, no cache.
  int32_t (*cache_get_bytes)();
  // Gives back about wanted bytes; what it gave. Default: 0.
  int32_t (*cache_trim)(int32_t wanted);
  // Drops what the cache holds for a record key. Default: does nothing.
  void (*cache_remove_key)(int32_t key);
  // Empties the cache before files close. Default: 0.
  int32_t (*cache_flush)();

  // Files and the open piece.
  // Whether a piece is open; 1 or 0. Default: 0, no piece open.
  int (*open_is_piece_open)();
  // The open piece's file spec, or null. Default: null, no piece open.
  SpecRoot* (*current_piece_spec)();
  // The records world's file name into *spec; its slot or 0. Default: 0, none.
  uint16_t (*exrec_records_world)(SpecRoot** spec);
  // Asks for the disk of a parked file (its open-file entry in the block):
  // CORE_CHANGE_DISK_RETRY or _GIVE_UP, -1 when no dialog can be shown.
  // Default: CORE_CHANGE_DISK_GIVE_UP, no one to ask.
  int32_t (*ask_change_disk)(MemHandle entry);
  // Whether another instance has a file open (mode 0: for writing only;
  // else in any way); 1 or 0. An instance that does not answer may leave
  // the choice to the author; with may_read_only, CORE_IN_USE_READ_ONLY_CHOSEN
  // when they chose to open the file read-only. Default: 0, no instance
  // asked.
  int32_t (*file_in_use_elsewhere)(const char* path, int32_t mode, int32_t may_read_only);

  // Alerts and the shell's windows.
  // Runs a plain modal dialog; its answer, -1 when it fails. Default: -1.
  int32_t (*dlg_run_plain_modal)(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
  // The plain dialogs' shared message handling. Default: 0, does nothing.
  int32_t (*dlg_plain_dialog_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
  // The value a dialog was started with. Default: 0.
  int32_t (*wnd_get_value)(WindowId window);
  // Moves a window to x, y on the screen. Default: does nothing.
  void (*wnd_move)(WindowId window, int32_t x, int32_t y);
  // Shows (1) or hides (0) the floating windows. Default: does nothing.
  void (*windoid_show_all)(int flag);
  // Whether the 3-D control look is on; 1 or 0. Default: 0.
  int (*qzpctl3d_is_active)();
  // Stops the sound that plays (force: even a waited-for one). Default: 0.
  int32_t (*exsound_stop_sound)(int force);
};

extern CoreHooks core_hooks;

// Puts every entry back to its default.
void core_hooks_reset();
