// The edit operations on the icons of map and library windows and the one
// Undo record; see cmd.h.
//
// The record's set (a KeySet of node indexes of one world) is owned by the
// record: storing a new record frees the old one's set unless the new one
// took it over, and cmd_clear_operation hands it to the caller.
//
// Marker block (10 bytes each, three of them: start flag, stop flag, paste
// marker): each marker's record in its stored form (flowline/mark.h).
#include <cstring>

#include "core/message.h"
#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "core/wbs.h"
#include "engine/ex.h"
#include "flowline/clwnd.h"
#include "flowline/map.h"
#include "flowline/map2.h"
#include "flowline/map3.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/cache.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "flowline/clcmd.h"
#include "flowline/models.h"
#include "resources/alertids.h"
#include "shell/cmd.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

EditOperation g_cmd_undo;

constexpr int32_t kCmdopFullMemory = 2;  // sub-message "computer memory"
constexpr int32_t kCmdopSelectionMax = 4096;

// The kind that undoes each kind, by kind (0: not undone).
constexpr int16_t kCmdopInverse[] = {
    EDIT_NONE,         EDIT_UNCUT,       EDIT_NONE,          EDIT_CUT,           EDIT_UNCLEAR,    // 0-4
    EDIT_MOVE,         EDIT_RENAME,      EDIT_NONE,          EDIT_CUT,           EDIT_CLEAR,      // 5-9
    EDIT_UNGROUP,      EDIT_GROUP,       EDIT_CLEAR,         EDIT_NONE,          EDIT_NONE,       // 10-14
    EDIT_CUT,          EDIT_UNLINK,      EDIT_CLEAR,         EDIT_LINK_RENAME,   EDIT_CLEAR,      // 15-19
    EDIT_CLEAR,        EDIT_CLEAR,       EDIT_CLEAR,         EDIT_UNRELINK,      EDIT_UNRELINK,   // 20-24
    EDIT_LINK_CHANGE_25, EDIT_NOTE, EDIT_LIBRARY_LINK, EDIT_RELINK, EDIT_LINKS_UPDATE,  // 25-29
    EDIT_LINKS_RESTORE, EDIT_NONE,       EDIT_CLEAR,                                              // 30-32
};

bool cmdop_is_one_of(int16_t kind, std::initializer_list<int16_t> kinds) {
  for (int16_t k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// The world the operation's icons belong to: that of its map, else the
// current piece.
int32_t cmdop_world(const EditOperation& operation) {
  return operation.map_icon ? ndworld_node_world(operation.map_icon) : 1;
}

// A new set of the selected icons of the operation's world; 0 when memory
// ran out.
MemHandle cmdop_collect(const EditOperation& operation) {
  const int32_t world = cmdop_world(operation);
  NodeId icons[kCmdopSelectionMax];
  const int32_t count = maputil_get_selection(world, icons, kCmdopSelectionMax);
  MemHandle set = set_new();
  if (!set) return 0;
  for (int32_t n = 0; n < count && n < kCmdopSelectionMax; ++n) {
    if (!set_add(set, static_cast<uint16_t>(ndworld_node_index(icons[n])))) {
      set_free(set);
      return 0;
    }
  }
  return set;
}

// The record's icons become the selection of their world, so that the
// icon clipboard acts on them.
void cmdop_select_set(const EditOperation& operation) {
  if (!operation.selection) return;
  const int32_t world = cmdop_world(operation);
  NodeId icons[kCmdopSelectionMax];
  const int32_t count = maputil_get_selection(world, icons, kCmdopSelectionMax);
  for (int32_t n = 0; n < count && n < kCmdopSelectionMax; ++n) maputil_set_selected(icons[n], false);
  // The clipboard takes the piece's selection before a library's: undoing
  // in a library must not reach the piece's selected icons.
  if (world != 1) maputil_clear_file_selection(1);
  // Set positions count from 1.
  const uint32_t keys = set_count(operation.selection);
  for (uint32_t n = 1; n <= keys; ++n) {
    const NodeId icon = ndworld_node(world, set_get(operation.selection, n));
    if (node_is_valid(icon)) maputil_set_selected(icon, true);
  }
}

void cmdop_clear_world_selection(const EditOperation& operation) {
  const int32_t world = cmdop_world(operation);
  NodeId icons[kCmdopSelectionMax];
  const int32_t count = maputil_get_selection(world, icons, kCmdopSelectionMax);
  for (int32_t n = 0; n < count && n < kCmdopSelectionMax; ++n) maputil_set_selected(icons[n], false);
}

static_assert(CMD_MARKER_SIZE == MARK_RECORD_SIZE, "the Undo record keeps the markers' stored form");

// Frees a record's staged list; the links-update lists hold each icon's
// saved property list, freed with them.
void cmdop_free_staged(EditOperation* operation) {
  if (!operation->staged.block) return;
  if (operation->kind == EDIT_LINKS_UPDATE || operation->kind == EDIT_LINKS_RESTORE) {
    clcmd_free_saved_list(&operation->staged);
  } else {
    wbs_free(&operation->staged);
  }
  operation->staged = DynArray{};
}

// Frees what the Undo record holds that the new record does not share.
void cmdop_release(const EditOperation& keep) {
  if (g_cmd_undo.selection && g_cmd_undo.selection != keep.selection) set_free(g_cmd_undo.selection);
  if (g_cmd_undo.staged.block != keep.staged.block) cmdop_free_staged(&g_cmd_undo);
  g_cmd_undo = {};
}

void cmdop_store(EditOperation* operation) {
  cmdop_release(*operation);
  mark_save_all(operation->markers);
  g_cmd_undo = *operation;
  g_cmd_undo.flags = static_cast<uint8_t>(g_cmd_undo.flags & ~CMD_FLAG_UNDOING);
}

// The record is emptied (its set freed).
void cmdop_forget() {
  EditOperation none;
  cmdop_release(none);
}

// Replaces the record's set with the selection as it is now.
void cmdop_collect_again() {
  const MemHandle fresh = cmdop_collect(g_cmd_undo);
  if (g_cmd_undo.selection) set_free(g_cmd_undo.selection);
  g_cmd_undo.selection = fresh;
}

void cmdop_refresh_libraries() {
  wnd_for_each(
      [](WindowId window, int16_t kind, int32_t, int32_t*, void*) -> int32_t {
        if (kind == WND_KIND_LIBRARY) clwnd_refill(window);
        return 1;
      },
      nullptr);
}

// Step 5 of an operation: kept as the Undo record and performed.
void cmdop_perform(EditOperation* operation) {
  const int16_t kind = operation->kind;
  const bool undoing = (operation->flags & CMD_FLAG_UNDOING) != 0;
  if (undoing) cmdop_select_set(*operation);
  if (cmdop_is_one_of(kind, {EDIT_CUT, EDIT_COPY, EDIT_CLEAR, EDIT_GROUP, EDIT_UNGROUP})) {
    const MemHandle set = cmdop_collect(*operation);
    if (!set) {
      cmdop_forget();
      message_alert(ALERT_FULL, kCmdopFullMemory);
      return;
    }
    if (operation->selection && operation->selection != set) set_free(operation->selection);
    operation->selection = set;
  }
  cmdop_store(operation);
  switch (kind) {
    case EDIT_CUT:
    case EDIT_CLEAR:
      // The clipboard hands the markers' notice exactly the icons it
      // deletes; when it deletes none, nothing is kept for Undo.
      if (!cb1_cut_copy_clear(kind, mark_note_delete)) cmdop_forget();
      break;
    case EDIT_COPY:
      cb1_cut_copy_clear(kind, mark_note_delete);
      cmdop_forget();
      break;
    case EDIT_PASTE:
      cmdop_clear_world_selection(g_cmd_undo);
      if (!cb1_paste_icons(CB1_PASTE, nullptr)) cmdop_forget();
      break;
    case EDIT_UNCUT:
    case EDIT_UNCLEAR:
      cmdop_clear_world_selection(g_cmd_undo);
      if (!cb1_undo_cut(kind == EDIT_UNCUT ? CB1_CUT : CB1_CLEAR)) cmdop_forget();
      break;
    case EDIT_GROUP: {
      // A Group that undoes an Ungroup gives the Map its title back.
      if (!map3_group_icons(g_cmd_undo.source_window, g_cmd_undo.map_icon, g_cmd_undo.selection, g_cmd_undo.title)) {
        cmdop_forget();
      }
      break;
    }
    case EDIT_UNGROUP: {
      bool ok = false;
      map3_ungroup_icon(g_cmd_undo.source_window, g_cmd_undo.map_icon, g_cmd_undo.selection, g_cmd_undo.title,
                        CMD_TITLE_SIZE, &ok);
      if (!ok) cmdop_forget();
      break;
    }
    case EDIT_MOVE: {
      Map2Move move{};
      move.window = g_cmd_undo.source_window;
      move.icon = g_cmd_undo.icon;
      move.drop = {g_cmd_undo.saved_x, g_cmd_undo.saved_y};
      if (!map2_move_icon(&move)) {
        cmdop_forget();
        break;
      }
      g_cmd_undo.old_parent = move.old_parent;
      g_cmd_undo.old_list = static_cast<int16_t>(move.old_list);
      g_cmd_undo.old_position = static_cast<int16_t>(move.old_position);
      break;
    }
    case EDIT_NOTE: {
      // The record keeps the text the icon had, so that Undo puts it back.
      std::string old_text;
      if (!maputil_set_note_text(g_cmd_undo.icon, g_cmd_undo.note.c_str(), &old_text)) {
        cmdop_forget();
        break;
      }
      g_cmd_undo.note = std::move(old_text);
      break;
    }
    case EDIT_ICON_COLOUR:
      maputil_set_icon_colour(g_cmd_undo.map_icon, g_cmd_undo.colour);
      cmdop_forget();
      break;
    case EDIT_ADDED: {
      IconNotice notice{};
      rmfmt_put32(notice.bytes + 2, g_cmd_undo.icon);
      ex_notify_icon_change(EX_NOTICE_ICONS_CHANGED, &notice);
      if (g_cmd_undo.icon) {
        cmdop_clear_world_selection(g_cmd_undo);
        maputil_set_selected(g_cmd_undo.icon, true);
      }
      break;
    }
    case EDIT_PASTE_MODEL:
      cmdop_clear_world_selection(g_cmd_undo);
      if (!models_paste(CB1_PASTE, g_cmd_undo.model_number)) cmdop_forget();
      break;
    case EDIT_RENAME: {
      // The record keeps the title the icon had, so that Undo renames back.
      char old_title[CMD_TITLE_SIZE] = {};
      if (!maputil_rename_icon(g_cmd_undo.icon, g_cmd_undo.title, old_title, CMD_TITLE_SIZE)) {
        cmdop_forget();
        break;
      }
      std::memcpy(g_cmd_undo.title, old_title, CMD_TITLE_SIZE);
      break;
    }
    case EDIT_LINK_CHANGE_25: {
      // The record keeps the link name the icon had, so that Undo gives it
      // back (the linking icons following it as they followed the change).
      char old_name[CMD_TITLE_SIZE] = {};
      if (node_is_valid(g_cmd_undo.icon)) ndlib_get_link_name(g_cmd_undo.icon, old_name, sizeof old_name);
      LibraryDrag drag{};
      drag.icon = g_cmd_undo.icon;
      if (!node_is_valid(g_cmd_undo.icon) ||
          !clcmd_set_library_link_name(drag, g_cmd_undo.title, g_cmd_undo.relink_all)) {
        cmdop_forget();
        break;
      }
      node_mark_changed(g_cmd_undo.icon);
      std::memcpy(g_cmd_undo.title, old_name, CMD_TITLE_SIZE);
      break;
    }
    case EDIT_UNLINK: {
      // The icon added to a library takes its content back and the library
      // icon goes; this is not undone in turn.
      LibraryDrag drag{};
      drag.icon = node_is_valid(g_cmd_undo.icon) ? clib_get_library_icon(g_cmd_undo.icon) : 0;
      drag.drop = g_cmd_undo.icon;
      if (drag.icon) clcmd_take_back_from_library(drag);
      cmdop_forget();
      break;
    }
    case EDIT_UNRELINK:
      // The window that asked relinked; Undo links the icons back. Their
      // former links may be gone by then, so this is not undone in turn.
      clcmd_undo_relink(&g_cmd_undo.staged);
      cmdop_forget();
      break;
    case EDIT_LINK_RENAME:
      // A move between libraries, done by the window; the record clcmd
      // keeps moves the icon back, and forward again on the next Undo.
      if (undoing) {
        ClcmdMoveUndo* move = clcmd_move_record();
        if (!clcmd_undo_move(move)) {
          cmdop_forget();
          break;
        }
        g_cmd_undo.icon = move->icon;
      }
      break;
    case EDIT_LINKS_UPDATE:
    case EDIT_LINKS_RESTORE:
      // Made by the library link dialogs: undoing swaps each icon's saved
      // settings with its present ones, so the same list redoes it.
      if (undoing) clcmd_undo_update(&g_cmd_undo.staged);
      break;
    default:
      // The other library operations are done by the map and library
      // windows that ask for them: the record is kept with its inverse, and
      // nothing else happens.
      break;
  }
  if (g_cmd_undo.kind != EDIT_NONE &&
      cmdop_is_one_of(kind, {EDIT_PASTE, EDIT_UNCUT, EDIT_UNCLEAR, EDIT_GROUP, EDIT_UNGROUP, EDIT_ADDED,
                             EDIT_PASTE_MODEL, EDIT_LIBRARY_DROP, EDIT_LIBRARY_20, EDIT_LIBRARY_DROP_21,
                             EDIT_LIBRARY_22, EDIT_PASTE_MODEL_FILE})) {
    cmdop_collect_again();
  }
  cmdop_refresh_libraries();
}

// The library window of the library whose world holds the icon.
WindowId cmdop_open_library_of(NodeId icon) {
  const int32_t library = icon ? cllibs_find_library_by_world(ndworld_node_world(icon)) : 0;
  return library ? clwnd_open_library_window(library, 0) : 0;
}

// Opens or activates the window an operation came from again, so that its
// Undo is seen where it was done; the window, or 0 when none opens.
WindowId cmdop_reopen_source(const EditOperation& operation) {
  switch (operation.kind) {
    case EDIT_LINKS_RESTORE:
    case EDIT_LINKS_UPDATE:
      return 0;
    case EDIT_LINK_RENAME:
      return cmdop_open_library_of(operation.icon);
    case EDIT_RELINK_SWAPPED:
    case EDIT_RELINK:
    case EDIT_UNRELINK:
      return wind_a_open(WND_KIND_MAP, static_cast<int32_t>(node_get_display_map(operation.icon)), nullptr);
    default:
      break;
  }
  if (operation.window_kind == WND_KIND_LIBRARY) return cmdop_open_library_of(operation.map_icon);
  if (operation.window_kind == WND_KIND_PRESENTATION && tbwind_is_toolbox_open()) return 0;
  if (operation.window_kind == 0) return 0;
  return wind_a_open(operation.window_kind, static_cast<int32_t>(operation.map_icon), nullptr);
}

}  // namespace

void cmd_run_operation(EditOperation* operation) {
  cache_flush();
  tbdo_clear_undo();
  if (!operation->source_window) operation->source_window = wnd_get_active();
  operation->window_kind = wnd_get_kind(operation->source_window);
  // A branching icon leaves or is copied only with its attached icons: the
  // map asks the author (and may select them); a refusal ends the operation.
  if (operation->window_kind == WND_KIND_MAP &&
      cmdop_is_one_of(operation->kind, {EDIT_CUT, EDIT_COPY, EDIT_CLEAR}) &&
      !map2_confirm_window_selection(operation->source_window, operation->kind)) {
    return;
  }
  if (!operation->map_icon) operation->map_icon = maputil_get_window_map_icon(operation->source_window);
  if (!operation->target_map) operation->target_map = operation->map_icon;
  if (operation->kind == EDIT_SELECT_ALL) {
    map_select_all(operation->source_window);
    return;
  }
  // An empty Map without a calculation is not dissolved but cleared.
  if (operation->kind == EDIT_UNGROUP && operation->window_kind == WND_KIND_MAP &&
      map2_get_ungroup_candidate(operation->map_icon, 0) &&
      map2_can_ungroup_quietly(operation->map_icon, 0)) {
    operation->kind = EDIT_CLEAR;
  }
  cmdop_perform(operation);
}

void cmd_undo_operation() {
  if (g_cmd_undo.kind == EDIT_NONE) return;
  const int16_t inverse = cmd_inverse_kind(g_cmd_undo.kind);
  if (inverse == EDIT_NONE) return;
  // The copy takes over the record's set and staged list.
  EditOperation operation = g_cmd_undo;
  g_cmd_undo = {};
  operation.flags = static_cast<uint8_t>(operation.flags | CMD_FLAG_UNDOING);
  uint8_t markers[3][CMD_MARKER_SIZE];
  std::memcpy(markers, operation.markers, sizeof markers);
  cache_flush();
  if (const WindowId window = cmdop_reopen_source(operation)) operation.source_window = window;
  if (operation.kind == EDIT_MOVE) {
    // The icon goes back to its old place with its response settings; the
    // markers come back and the record is not kept.
    Map2Move move{};
    move.window = operation.source_window;
    move.icon = operation.icon;
    move.old_parent = operation.old_parent;
    move.old_list = operation.old_list;
    move.old_position = operation.old_position;
    map2_undo_move(move);
    if (operation.selection) set_free(operation.selection);
    cmdop_free_staged(&operation);
    mark_restore_all(markers);
    return;
  }
  const bool added = cmdop_is_one_of(operation.kind, {EDIT_ADDED, EDIT_LIBRARY_DROP, EDIT_LIBRARY_LINK_FROM,
                                                      EDIT_LIBRARY_20, EDIT_LIBRARY_DROP_21, EDIT_LIBRARY_22,
                                                      EDIT_PASTE_MODEL_FILE});
  operation.kind = inverse;
  cmdop_perform(&operation);
  if (added && operation.target_map) {
    if (const WindowId window = wnd_find(WND_KIND_MAP, static_cast<int32_t>(operation.target_map))) {
      const PPoint first_place{100, 100};
      mark_place_at_point(window, MARK_PASTE, &first_place);
    }
  }
  mark_restore_all(markers);
}

MemHandle cmd_clear_operation() {
  const MemHandle released = g_cmd_undo.selection;
  cmdop_free_staged(&g_cmd_undo);
  g_cmd_undo = {};
  return released;
}

int32_t cmd_has_undo() { return g_cmd_undo.kind != EDIT_NONE ? 1 : 0; }

int16_t cmd_undo_kind() { return g_cmd_undo.kind; }

int16_t cmd_inverse_kind(int16_t kind) {
  if (kind < 0 || kind >= static_cast<int16_t>(sizeof kCmdopInverse / sizeof kCmdopInverse[0])) return EDIT_NONE;
  return kCmdopInverse[kind];
}
