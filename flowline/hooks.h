// The hook table of the authoring windows (flowline/, dialogs/ and the
// editors' windows in editors/): what they ask of or tell the shell above
// them. Calls that the floors below already hand up (the progress dialog
// and the window kinds in piece/hooks.h) go through those tables; the
// shell's services on the floor below (the window list, placement, the
// edit wrapper, the clipboard) are called directly.
//
// The rule: the shell fills it at start-up (shell/hookfill_upper.cpp);
// every entry starts with a harmless default written in flowline/hooks.cpp,
// so that the table is usable before start-up; tests put fakes in and put
// the real entries back with hookfill_upper().
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

struct DynArray;

using NodeId = uint32_t;
struct DynArray;

// An edit operation of the dispatcher's asked for by an authoring window:
// its kind (the dispatcher's operation number: UPPER_EDIT_* below, or 7
// select all, 10 group, 11 ungroup, on the window's selection), the window
// it came from, the icon it is about, the map that shows a new icon and the
// parent it is linked into, and the text a rename or a note gives.
struct UpperEditRequest {
  int32_t kind = 0;
  WindowId window = 0;
  NodeId icon = 0;
  NodeId map = 0;
  NodeId parent = 0;
  const char* text = nullptr;
  PPoint point = {};              // a move: the drop point in the window
  int32_t flag = 0;               // a link-name change: the linked icons follow
  DynArray* staged = nullptr;     // a relink: what it changed; a links update: the saved icons (handed over)
};
constexpr int32_t UPPER_EDIT_CLEAR = 4;   // the window's selection
constexpr int32_t UPPER_EDIT_MOVE = 5;    // the icon moves to the point
constexpr int32_t UPPER_EDIT_RENAME = 6;  // the icon takes the text as its title
constexpr int32_t UPPER_EDIT_ADDED = 12;  // a new icon, kept for Undo only
constexpr int32_t UPPER_EDIT_NOTE = 26;   // the icon takes the text as its note
// Done by the window already, kept for Undo only: a map icon added to a
// library, a library icon placed in a map linked or as a copy (the new icon
// selected), and a relink.
constexpr int32_t UPPER_EDIT_LIBRARY_ADDED = 16;  // a map icon added to a library, linked to it
constexpr int32_t UPPER_EDIT_LIBRARY_PLACED = 17;
// A library icon moved to another library (its undo record kept by clcmd).
constexpr int32_t UPPER_EDIT_LIBRARY_MOVED = 18;
// A copy added to a library (from a map, or from another library), the new
// library icon selected in its library.
constexpr int32_t UPPER_EDIT_LIBRARY_COPY_ADDED = 20;
constexpr int32_t UPPER_EDIT_LIBRARY_COPIED = 21;
constexpr int32_t UPPER_EDIT_LIBRARY_COPY_MOVED = 22;
constexpr int32_t UPPER_EDIT_RELINKED = 24;
constexpr int32_t UPPER_EDIT_LINK_NAME = 25;  // the library icon takes the text as its link name
constexpr int32_t UPPER_EDIT_LINKS_UPDATE = 30;  // icons updated from their library icons
constexpr int32_t UPPER_EDIT_MODEL_FILE_PASTED = 32;  // a model file's icons pasted, selected

struct UpperHooks {
  // Prints a line of a dialog's description in the regular (heading: bold)
  // Options font at indent dots. Default: does nothing.
  void (*prnta_print_line)(const char* text, int32_t indent);
  void (*prnta_print_bold_line)(const char* text, int32_t indent);
  // Closes the current piece as File > Close does (the top map window's
  // close box); 0 when the author cancelled. Default: 0, nothing closed.
  int32_t (*close_close_piece)();
  // Runs one of the dispatcher's edit operations and keeps it for Undo.
  // Default: does nothing.
  void (*cmd_run_operation)(const UpperEditRequest& request);
  // Tells the open framework dialogs that a menu command was carried out.
  // Default: does nothing.
  void (*cmd_notify_dialogs)(uint32_t command);
  // Puts a face at the top of the Font menu's recent faces. Default: does
  // nothing.
  void (*menu_add_recent_font)(const char* face);
};

extern UpperHooks upper_hooks;

// Puts every entry back to its default.
void upper_hooks_reset();
