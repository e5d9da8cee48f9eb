// The hook table of the whole-piece operations: what piece/ asks of or
// tells the floors above it (the progress dialog, the file dialogs and plain
// modal dialogs, the map and library windows, the markers and the paste
// point, the toolbox and the calculation windows, the shell's writing of a
// world file, its recent-files menu and its window kinds).
//
// The rule: the floors above fill it at start-up (shell/hookfill_piece.cpp);
// every entry starts with a harmless default written in piece/hooks.cpp, so
// that the table is usable before start-up; tests put fakes in and put the
// real entries back with hookfill_piece().
//
// The plain records that piece/ hands up and down with those calls (the
// file-dialog requests, a drag between map and
// library windows) live here, below their users.
#pragma once

#include <cstdint>

#include "core/aprintf.h"
#include "core/errcode.h"
#include "engine/hooks.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

using NodeId = uint32_t;
class SpecRoot;
struct DisplayList;

// A request of the standard file dialogs (dialogs/stdfil), filled by the
// caller.
struct FileDialogRequest {
  int32_t template_id;      // the added controls' template (1000 to 1011), 0 none
  int32_t title_index;      // string 1264 + index is the title format; 0: title_text
  const char* title_text;   // the title format when the index is 0 (null: none)
  int32_t filter_index;     // string 6764 + index is the filter; 0: filter_text
  const char* filter_text;  // descriptions and patterns, each ended by the text's last character
  int32_t unused;
  const char* initial_name;  // at most 260 characters, null for none
  PWinDialogProc hook;       // the caller's hook; null: the default hook
  int32_t folder_key;        // 0, or the key (1 to 9) of the remembered folder
  SpecRoot** result;         // gets the chosen file's name record (the caller frees it)
  int32_t spare[2];
};

// Title indexes of the Save As dialogs.
constexpr int32_t STDFIL_SAVE_PIECE = 6;
constexpr int32_t STDFIL_SAVE_COMPACT_PIECE = 23;
constexpr int32_t STDFIL_SAVE_LIBRARY = 7;
constexpr int32_t STDFIL_SAVE_COMPACT_LIBRARY = 24;

// What a drag between map and library windows delivers: the windows, the
// icon dragged, the icon it was dropped on, where in a map it was dropped,
// and whether it copies or moves (its mode).
constexpr int32_t CLWND_DRAG_MOVE = 0;
constexpr int32_t CLWND_DRAG_COPY = 1;
struct LibraryDrag {
  WindowId source;
  WindowId target;
  NodeId icon;
  NodeId drop;
  NodeId parent;     // a drop on a map: the parent, list and position
  int32_t list;
  int32_t position;
  int32_t mode;
};

// The Response Type dialog of a response (a kind of the shell's attribute
// windows).
constexpr int32_t WINDA_KIND_RESPONSE_TYPE = 131;

// Window kinds of the shell's windows (see wnd_get_kind).
constexpr int16_t WND_KIND_MAP = 1;
constexpr int16_t WND_KIND_PRESENTATION = 3;
constexpr int16_t WND_KIND_DISPLAY = 4;  // a display being edited
constexpr int16_t WND_KIND_LIBRARY = 5;
constexpr int16_t WND_KIND_ALERT = 229;

// The markers of the map windows (see mark_get_marker_icon).
constexpr int32_t MARK_START_FLAG = 0;
constexpr int32_t MARK_STOP_FLAG = 1;
constexpr int32_t MARK_PASTE = 2;

struct PieceHooks {

  // The file dialogs.
  // The open-file dialog, its title formatted with the arguments.
  // Default: 0, cancelled.
  int32_t (*stdfil_get_open_file)(FileDialogRequest* request, const FmtArg* args, int32_t count);
  // The file name typed in a file dialog; 0 when none. Default: 0, the
  // empty name.
  int32_t (*stdfil_get_typed_file_name)(WindowId dialog, char* buffer, int32_t size);
  // The save-file dialog. Default: 0, cancelled.
  int32_t (*stdfil_get_save_file)(FileDialogRequest* request, const FmtArg* args, int32_t count);
  // The default hook of the file dialogs, for what a caller's hook leaves.
  // Default: 0, not handled.
  int32_t (*stdfil_hook_proc)(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam);
  // Checks a new variable name typed for a world (may change the text).
  // Default: true, accepted.
  bool (*dlgvars_check_new_name)(int32_t world, char* text);
  // Opens one of the shell's attribute windows for an icon. Default: 0,
  // none opened.
  int32_t (*wind_a_open)(int32_t kind, NodeId icon, int32_t position);

  // The shell's files, menus and windows (the current piece: engine/hooks.h).
  // The name offered for a file (type 0 piece, 1 library, 2 other).
  // Default: the empty name.
  void (*open_make_file_name)(SpecRoot* spec, int32_t type, char* out, int32_t size);
  // Writes an open world to a file. Default: 5 (access denied), nothing written.
  ErrorCode (*close_write_world_file)(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact);
  // Ends the shell's current operation, answering the block it held (the
  // caller frees it). Default: 0, none.
  MemHandle (*cmd_clear_operation)();
  // Puts a file first in the recent-files menu. Default: does nothing.
  void (*nmenu_update_recent_files)(SpecRoot* spec);
  // The kind of a window (WND_KIND_...). Default: 0, none.
  int16_t (*wnd_get_kind)(WindowId window);
  // The value a window keeps (a library window's library). Default: 0.
  int32_t (*wnd_get_value)(WindowId window);
  // The registered window of the kind and value. Default: 0, none.
  WindowId (*wnd_find)(int16_t kind, int32_t value);

  // The map windows, the markers and the paste point.
  // Redraws an icon wherever a map shows it. Default: does nothing.
  void (*map2_invalidate_icon)(NodeId icon);
  // Makes an icon of the type (icon 0) or takes the icon, and links it at
  // (parent, list, position); alert 51 when it cannot. Default: 0, none.
  NodeId (*map2_create_icon_at)(NodeId parent, int32_t list, int32_t position, int32_t type, NodeId icon);
  // Asks to confirm a selection that takes in whole branches. Default: true.
  bool (*map2_confirm_branch_selection)(int32_t operation);
  // Before an operation that changes a map (0: the active map window's),
  // keeps its branch lists and markers; false when memory runs out.
  // Default: false.
  bool (*maputil_save_branch_state)(NodeId map);
  // After it: the branch lists and markers follow the tree. Default: does
  // nothing.
  void (*maputil_restore_branch_state)();
  // The selected icons of a world's maps. Default: 0, none.
  int32_t (*maputil_get_selection)(int32_t world, NodeId* out, int32_t capacity);
  // The map icon a window shows. Default: 0, none.
  NodeId (*maputil_get_window_map_icon)(WindowId window);
  // Selects or deselects an icon in its map. Default: false, not shown.
  bool (*maputil_set_selected)(NodeId icon, bool on);
  // Whether an icon is selected. Default: false.
  bool (*maputil_is_icon_selected)(NodeId icon);
  // Starts editing an icon's title in its map. Default: does nothing.
  void (*maputil_begin_title_edit)(NodeId icon);
  // The icon whose title is being edited. Default: 0, none.
  NodeId (*maputil_title_edit_icon)();
  // The selection in the title being edited. Default: 0 to 0.
  void (*maputil_get_title_selection)(int16_t* start, int16_t* end);
  // Sets it. Default: does nothing.
  void (*maputil_set_title_selection)(int16_t start, int16_t end);
  // Shows an icon in its map. Default: does nothing.
  void (*maputil_show_icon_in_map)(NodeId icon);
  // Opens an icon (its editor or map). Default: 0, nothing opened.
  int32_t (*maputil_open_icon)(NodeId icon, int32_t mode, int32_t flags);
  // The icon a marker stands at. Default: 0, none.
  int32_t (*mark_get_marker_icon)(int32_t marker);
  // A marker's place (position, parent, list); false when it is not set.
  // Default: false, none.
  bool (*mark_get)(int32_t marker, int32_t* position, NodeId* parent, int32_t* list);
  // Places a marker where an icon dropped at the point of the map window
  // would go; clears it without a window. Default: does nothing.
  void (*mark_place_at_point)(WindowId window, int32_t marker, const PPoint* point);
  // Tells the markers of the icons about to be deleted (the deletion is
  // decided), so that they keep their places. Default: does nothing.
  void (*mark_note_delete)(const NodeId* icons, int32_t count);
  // Stores the markers in the piece. Default: 0, does nothing.
  ErrorCode (*mark_store)();
  // Writes the current piece's window layout into it (the piece is being
  // saved). Default: does nothing.
  void (*wind_a_save_windows)();

  // The library windows.
  // Adds an icon to a library's windows. Default: does nothing.
  void (*clwnd_add_library_icon)(int32_t library, NodeId icon, int32_t select);
  // Removes an icon from a library window. Default: does nothing.
  void (*clwnd_remove_icon)(WindowId window, NodeId icon);
  // Redraws an icon in a library window. Default: does nothing.
  void (*clwnd_redraw_icon)(WindowId window, NodeId icon);
  // Redraws a library window. Default: does nothing.
  void (*clwnd_refresh)(WindowId window);
  // Starts editing an item of a library icon. Default: does nothing.
  void (*clwnd_begin_text_edit)(WindowId window, NodeId icon, int32_t item);
  // The library a window shows. Default: 0, none.
  int32_t (*clwnd_get_window_library)(WindowId window);
  // Updates a library window's controls. Default: does nothing.
  void (*clib_window_update_controls)(WindowId window);

  // The display editing (the toolbox) and the calculation windows.
  // Suspends the editing of a display. Default: 0, none was going on.
  int32_t (*image_suspend_editing)();
  // Resumes it. Default: 0.
  int32_t (*image_resume_editing)();
  // Closes the display being edited. Default: 0.
  int32_t (*image_close_display)();
  // The icon whose display is being edited. Default: 0, none.
  NodeId (*image_get_edited_icon)();
  // Whether the toolbox is open. Default: false.
  bool (*tbwind_is_toolbox_open)();
  // The display list the toolbox edits. Default: null, none.
  DisplayList* (*tbdo_display_list)();
  // Forgets the toolbox's undo. Default: does nothing.
  void (*tbdo_clear_undo)();
  // Undoes the toolbox's last change. Default: does nothing.
  void (*tbdo_undo)();
  // Deselects every object. Default: does nothing.
  void (*tbdo_deselect_all)();
  // Selects or deselects an object. Default: 0.
  int32_t (*tbdo_select_object)(uint8_t* object, int32_t select);
  // Ends the text editing of an object. Default: 0.
  int32_t (*tbtext_finish_text_edit)(GdiId dc, int32_t flag);
  // The text selection of the object being edited. Default: 0, 0 to 0.
  void (*tbtext_get_text_selection)(int32_t* object, int32_t* start, int32_t* end);
  // Selects text of an object. Default: does nothing.
  void (*tbtext_select_text)(int32_t object, int32_t start, int32_t end);
  // The text of an icon's calculation window. Default: 0, none open.
  MemHandle (*dlgcalc_get_window_text)(NodeId icon);
  // Opens an icon's calculation window. Default: false.
  bool (*dlgcalc_open_window)(NodeId icon, const char* stored_text);
  // Selects a range in it. Default: false.
  bool (*dlgcalc_select_range)(NodeId icon, int32_t start, int32_t end);
};

extern PieceHooks piece_hooks;

// Puts every entry back to its default.
void piece_hooks_reset();
