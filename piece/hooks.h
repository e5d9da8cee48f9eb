// The hook table of the whole-piece operations: the notices and questions
// that piece/ sends to the floors above it (progress, a question to the
// author, a window or icon to refresh, a world about to be written, the
// shell's writing of a world file). It names no window: the maps, the
// library windows, the toolbox and the dialogs answer these in their own
// code (shell/hookfill_piece.cpp says which answers what).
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
constexpr int16_t WND_KIND_PALETTE = 2;
constexpr int16_t WND_KIND_PRESENTATION = 3;
constexpr int16_t WND_KIND_DISPLAY = 4;  // a display being edited
constexpr int16_t WND_KIND_LIBRARY = 5;
constexpr int16_t WND_KIND_ALERT = 229;

// The markers of the map windows (see mark_get_marker_icon).
constexpr int32_t MARK_START_FLAG = 0;
constexpr int32_t MARK_STOP_FLAG = 1;
constexpr int32_t MARK_PASTE = 2;

struct PieceHooks {
  // Questions to the author and the shell's files.
  // Asks the author for a file to write (the save-file dialog, its title
  // formatted with the arguments); 1 when one was chosen. Default: 0,
  // cancelled.
  int32_t (*ask_save_file)(FileDialogRequest* request, const FmtArg* args, int32_t count);
  // The name the shell offers for a file (type 0 piece, 1 library, 2
  // other). Default: the empty name.
  void (*offer_file_name)(SpecRoot* spec, int32_t type, char* out, int32_t size);
  // Writes an open world to a file: the shell writes a temporary file
  // beside the target and renames it over the target only when whole.
  // Default: 5 (access denied), nothing written.
  ErrorCode (*write_world_file)(int32_t world, SpecRoot* target, int32_t switch_flag, int32_t compact);

  // Notices to the windows and the shell.
  // A world is about to be written: whatever the windows hold of it (the
  // display being edited, the operation under way, for the current piece
  // its markers and window layout) goes into it now. Default: does nothing.
  void (*prepare_save)(int32_t world);
  // The current piece was saved under a new name (the recent files put it
  // first). Default: does nothing.
  void (*piece_saved_as)(SpecRoot* spec);
  // A window shows something that changed (a library window's controls).
  // Default: does nothing.
  void (*refresh_window)(WindowId window);
  // An icon is selected or deselected wherever a map shows it (a search
  // shows the icon it is at). Default: does nothing.
  void (*show_icon_selected)(NodeId icon, bool on);
  // Ends the shell's current operation, answering the block it held (the
  // caller frees it). Default: 0, none.
  MemHandle (*end_operation)();

  // What the author has open and not yet stored (a search reads it as the
  // author sees it).
  // The text of an icon's open calculation window (a block the caller
  // frees). Default: 0, none open.
  MemHandle (*open_calculation_text)(NodeId icon);
  // The display list being edited. Default: null, none.
  DisplayList* (*edited_display_list)();
};

extern PieceHooks piece_hooks;

// Puts every entry back to its default.
void piece_hooks_reset();
