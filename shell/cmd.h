// The menu-command dispatcher: every menu command and accelerator of the
// authoring menus arrives as a 16-bit command id and goes to the window it
// acts on (an in-place title edit, a framework dialog in front, the
// toolbox, the running piece's text-entry field, a library or map window)
// and the operation that owns it. Icon edits in map and library windows go
// through one record, the EditOperation, performed and then kept as the
// single Undo record. Also the font-size steps and Run, Proceed and Pause.
//
// Invariant: the Undo record holds at most one operation; a copy and a
// select-all are never kept, and a paste that fails leaves no record.
#pragma once

#include <cstdint>
#include <string>

#include "core/wbs.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

using NodeId = uint32_t;

// Operation kinds, with the kind that undoes each (see cmd_inverse_kind).
enum EditKind : int16_t {
  EDIT_NONE = 0,
  EDIT_CUT = 1,
  EDIT_COPY = 2,
  EDIT_PASTE = 3,
  EDIT_CLEAR = 4,
  EDIT_MOVE = 5,
  EDIT_RENAME = 6,
  EDIT_SELECT_ALL = 7,
  EDIT_UNCUT = 8,
  EDIT_UNCLEAR = 9,
  EDIT_GROUP = 10,
  EDIT_UNGROUP = 11,
  EDIT_ADDED = 12,
  EDIT_PASTE_MODEL = 15,
  EDIT_LIBRARY_LINK = 16,
  EDIT_LIBRARY_DROP = 17,
  EDIT_LINK_RENAME = 18,
  EDIT_LIBRARY_LINK_FROM = 19,
  EDIT_LIBRARY_20 = 20,
  EDIT_LIBRARY_DROP_21 = 21,
  EDIT_LIBRARY_22 = 22,
  EDIT_RELINK_SWAPPED = 23,
  EDIT_RELINK = 24,
  EDIT_LINK_CHANGE_25 = 25,
  EDIT_NOTE = 26,               // an icon's note text (property 29)
  EDIT_UNLINK = 27,
  EDIT_UNRELINK = 28,
  EDIT_LINKS_RESTORE = 29,
  EDIT_LINKS_UPDATE = 30,
  EDIT_ICON_COLOUR = 31,        // the colour of the selected icons, not undone
  EDIT_PASTE_MODEL_FILE = 32,
};

constexpr int32_t CMD_TITLE_SIZE = 411;  // a title of 410 characters and its end
constexpr int32_t CMD_MARKER_SIZE = 10;
constexpr uint8_t CMD_FLAG_UNDOING = 0x80;  // set while an Undo replays the record

// One icon edit, built on the stack for each operation; the last one kept
// is the Undo record.
struct EditOperation {
  int16_t kind = EDIT_NONE;
  int16_t window_kind = 0;      // WindowKind of the source window
  WindowId source_window = 0;   // the window the operation came from
  NodeId map_icon = 0;          // the map the source window shows
  NodeId icon = 0;              // moved, renamed or linked icon
  NodeId target_map = 0;        // where icons go or come from
  NodeId second_icon = 0;       // second icon or link
  uint8_t flags = 0;            // CMD_FLAG_UNDOING
  int16_t model_number = 0;     // EDIT_PASTE_MODEL
  int16_t saved_x = 0;          // EDIT_MOVE: the place before the move
  int16_t saved_y = 0;
  WindowId second_window = 0;
  MemHandle selection = 0;      // the KeySet of the icons operated on
  DynArray staged = {};         // staged entries of link operations
  int32_t staged_count = 0;
  char title[CMD_TITLE_SIZE] = {};  // renames and ungroup
  int16_t group_word = 0;
  uint8_t markers[3][CMD_MARKER_SIZE] = {};  // the flowline markers before
  int16_t word_after = 0;       // the 16-bit word kept beside the record
  // EDIT_MOVE: the drop point is (saved_x, saved_y) in the source window;
  // where the icon was, for Undo.
  NodeId old_parent = 0;
  int16_t old_list = 0;
  int16_t old_position = 0;
  int16_t colour = 0;           // EDIT_ICON_COLOUR
  std::string note;             // EDIT_NOTE: the text to set (then the one it replaced)
  int16_t relink_all = 0;       // EDIT_LINK_CHANGE_25: the linking icons follow the name
};

// Performs the command: 1 when it was taken, 0 when the caller is to pass
// the message on (unknown ids, and an Undo that only cancelled an in-place
// edit).
int32_t cmd_do_command(uint32_t command);
// 1 when the command id is one the dispatcher takes (resources/menucmd.h);
// as cmd_do_command, it reads the low 16 bits only.
int32_t cmd_knows_command(uint32_t command);
// The last command id given to cmd_do_command (0 after forgetting it).
uint32_t cmd_last_command();
void cmd_forget_last_command();

// Fills in the source window (the active authoring window when none is
// given), its kind and map, checks a cut, copy or clear in a map window,
// and performs the operation, keeping it as the Undo record.
void cmd_run_operation(EditOperation* operation);
// Performs the inverse of the Undo record.
void cmd_undo_operation();
// Forgets the Undo record and answers its released icon set (the caller
// frees it; 0 when there was none).
MemHandle cmd_clear_operation();
int32_t cmd_has_undo();
// The kind of the Undo record (EDIT_NONE when empty).
int16_t cmd_undo_kind();
// The kind that undoes a kind (EDIT_NONE: not undone).
int16_t cmd_inverse_kind(int16_t kind);

// 1 when the command may run now (in-place toolbox text is finished first
// for commands that need it).
int32_t cmd_may_run(uint32_t command);
// 997 (larger) or 998 (smaller), one point or, with Shift, a step of the
// size list 9, 10, 12, 14, 18, 24, 36, 48, 60, 72.
void cmd_step_font_size(uint32_t command);
// The size a step gives from a size (0 when it leaves 1 to 32767).
int32_t cmd_stepped_font_size(int32_t size, int32_t larger, int32_t shift);
// The style word a style command (911 Plain to 916 Subscript) makes of a
// style word: a bit that is set goes; else it is added and the bits it
// excludes go (Plain clears 0x7F, Superscript and Subscript exclude each
// other). Other ids leave the word.
int32_t cmd_switched_style(int32_t style, uint32_t command);

// Run (1001), Run from Flag (1002) and the run without the debugger (1107).
void cmd_run_piece(uint32_t command);
void cmd_proceed_or_pause(WindowId front, uint32_t command);
void cmd_pause_piece();
// Pauses the running presentation (the evaluator's Ctrl+Break).
void cmd_pause_presentation();
// 1 while a Run or Proceed command is being set up.
void cmd_set_starting_run(int32_t flag);
int32_t cmd_is_starting_run();
// Every open framework dialog, back to front, gets dialog message 29 with
// the command id.
void cmd_notify_dialogs(uint32_t command);
