// The dialog framework: framework dialogs (ids 100 to 200) opened by id
// through the handler of their id, with their window data, messages and
// protocols; the plain dialogs (alerts, print options, ...) that run their
// own dialog procedures and join the window registry through one shared
// hook; and the bridges from the menus to the front dialog.
//
// Invariants: the hook registers a plain dialog under the template id that
// the runner is running, and the remembered id is restored when a run ends,
// so nested plain dialogs each register under their own template. The id
// of the framework dialog being created is set only around its creation.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

using NodeId = uint32_t;

// ---- Framework dialogs ------------------------------------------------------
//
// A framework dialog is a dialog template with an id from 100 to 200 whose
// window class is "KVModalDialog" (a modal popup), "KVDialog" (a modeless
// child of the main window) or "KVWoidDialog" (a modeless floating window).
// Its behaviour is the handler registered for its id: the class procedures
// turn window messages into the numbered framework messages below and pass
// each one with a DialogMessage to the handler, which hands what it does
// not finish itself to dlg_default_handler.
//
// Life of a dialog: created (window data attached, 53 and 47 asked) ->
// registered -> placed (0 or 1) -> loaded (2) -> filled (5) -> shown (22) ->
// working -> closing (9) -> discarded (4, storage freed) -> destroyed
// (window data freed). A failure before "shown" undoes what was done.

constexpr int32_t DLG_FIRST_ID = 100;
constexpr int32_t DLG_LAST_ID = 200;

// Framework messages.
constexpr int32_t DLG_MSG_PLACE = 0;             // x, y: top-left in main-window client coordinates
constexpr int32_t DLG_MSG_DEFAULT_PLACE = 1;
constexpr int32_t DLG_MSG_LOAD = 2;              // 0 fails the opening
constexpr int32_t DLG_MSG_REVERT = 3;            // 0: the cancel failed
constexpr int32_t DLG_MSG_DISCARD = 4;
constexpr int32_t DLG_MSG_LOADED = 5;            // fill the controls; 0 fails the opening
constexpr int32_t DLG_MSG_DESCRIBE = 6;          // x, y: printing positions; no window
constexpr int32_t DLG_MSG_DESCRIBE_HEADING = 7;
constexpr int32_t DLG_MSG_DESCRIBE_ITEM = 8;     // control
constexpr int32_t DLG_MSG_CLOSING = 9;           // control: 1 OK, 2 Cancel
constexpr int32_t DLG_MSG_NOTIFY = 10;           // control, code (DLG_CODE_*), pointer
constexpr int32_t DLG_MSG_CLICK_ELSEWHERE = 11;  // wparam: the window; 1 refuse, 2 no activation, 0 allow
constexpr int32_t DLG_MSG_MOUSE_FIRST = 12;      // 12 move, 13 left down ... 21 middle double click:
constexpr int32_t DLG_MSG_MOUSE_LAST = 21;       // x, y, wparam = the window; nonzero consumes it
constexpr int32_t DLG_MSG_SHOWN = 22;
constexpr int32_t DLG_MSG_RESIZED = 23;          // x = width, y = height, value = 1 maximized
constexpr int32_t DLG_MSG_MIN_TRACK = 24;        // pointer: PPoint
constexpr int32_t DLG_MSG_MOVED = 25;            // x, y: new top-left in main-window client coordinates
constexpr int32_t DLG_MSG_KIND = 26;             // answer: DLG_KIND_*
constexpr int32_t DLG_MSG_VALIDATE = 27;         // control; 0 refuses the click
constexpr int32_t DLG_MSG_ADJUST_STATE = 28;     // pointer: the PresentationState to apply
constexpr int32_t DLG_MSG_COMMAND = 29;          // control: a menu command that ran
constexpr int32_t DLG_MSG_MAX_SIZE = 30;         // pointer: PPoint
constexpr int32_t DLG_MSG_PALETTE_CHANGED = 31;
constexpr int32_t DLG_MSG_CLOSE_BOX = 32;
constexpr int32_t DLG_MSG_EDIT_QUERY = 33;       // answer: mask of DLG_EDIT_*
constexpr int32_t DLG_MSG_GET_TEXT_STYLE = 34;   // pointer: TextAttributes; answer: mask of what applies
constexpr int32_t DLG_MSG_SET_TEXT_STYLE = 35;   // pointer: DialogStyleBits
constexpr int32_t DLG_MSG_SET_FONT = 36;         // pointer: the font name
constexpr int32_t DLG_MSG_SET_SIZE = 37;         // value
constexpr int32_t DLG_MSG_GET_COLOR = 38;
constexpr int32_t DLG_MSG_SET_COLOR = 39;        // value
constexpr int32_t DLG_MSG_CUT = 40;              // 41 copy, 42 paste, 43 clear, 44 undo, 45 select all
constexpr int32_t DLG_MSG_COPY = 41;
constexpr int32_t DLG_MSG_PASTE = 42;
constexpr int32_t DLG_MSG_CLEAR = 43;
constexpr int32_t DLG_MSG_UNDO = 44;
constexpr int32_t DLG_MSG_SELECT_ALL = 45;
constexpr int32_t DLG_MSG_TITLE_CHANGED = 46;    // value: the icon
constexpr int32_t DLG_MSG_OWN_DATA_SIZE = 47;    // answer: bytes
constexpr int32_t DLG_MSG_ASK_SAVE = 48;         // nonzero: the author cancelled
constexpr int32_t DLG_MSG_ASK_SAVE_CLOSE = 49;
constexpr int32_t DLG_MSG_ACTIVATED = 51;        // value: 1 activated, 0 deactivated
constexpr int32_t DLG_MSG_SAVE_NOW = 52;         // 0: not saved
constexpr int32_t DLG_MSG_ITEM_TABLE = 53;       // nonzero with the DialogItem table in pointer
constexpr int32_t DLG_MSG_GRID_SHOWN = 54;       // value
constexpr int32_t DLG_MSG_OWN_3D = 55;           // never sent: there is no 3-D controls library

// Notices to framework dialogs (the model's title notice).
constexpr int32_t DLG_NOTICE_TITLE_CHANGED = DLG_MSG_TITLE_CHANGED;

// Notification codes of message 10, which are also the item actions.
constexpr int32_t DLG_CODE_LOAD = 0;        // item action; for message 10: a command without a control
constexpr int32_t DLG_CODE_COMMAND = 0;
constexpr int32_t DLG_CODE_VALIDATE = 1;    // item action
constexpr int32_t DLG_CODE_CLICKED = 2;
constexpr int32_t DLG_CODE_DBLCLK = 3;
constexpr int32_t DLG_CODE_CHANGED = 4;
constexpr int32_t DLG_CODE_FOCUS = 5;
constexpr int32_t DLG_CODE_BLUR = 6;
constexpr int32_t DLG_CODE_MEASURE = 8;     // answer: the item height
constexpr int32_t DLG_CODE_DRAW = 9;        // pointer: DialogDrawItem
constexpr int32_t DLG_CODE_SEL_LEFT_UP = 10;    // "cussel" 1026; x, y the kept point
constexpr int32_t DLG_CODE_SEL_LEFT_DOWN = 11;  // "cussel" 1025
constexpr int32_t DLG_CODE_SEL_MOVE = 12;       // "cussel" 1027
constexpr int32_t DLG_CODE_SEL_KEY = 13;        // "cussel" 1029; value the key code

// The answer to message 26.
constexpr int32_t DLG_KIND_BLOCKING = 0;           // disables every window behind it
constexpr int32_t DLG_KIND_BLOCKING_NO_DISABLE = 1;
constexpr int32_t DLG_KIND_INDEPENDENT = 2;

// The mask of message 33 (and of dlg_query_commands).
constexpr uint32_t DLG_EDIT_UNDO = 0x1;
constexpr uint32_t DLG_EDIT_CUT = 0x2;
constexpr uint32_t DLG_EDIT_COPY = 0x4;
constexpr uint32_t DLG_EDIT_PASTE = 0x8;
constexpr uint32_t DLG_EDIT_CLEAR = 0x10;
constexpr uint32_t DLG_EDIT_SELECT_ALL = 0x20;

// Controls with a meaning of their own in notifications.
constexpr int32_t DLG_ID_OK = 1;
constexpr int32_t DLG_ID_CANCEL = 2;
constexpr int32_t DLG_ID_SEDIT_ENTER = 98;  // Enter in a "sedit" (notice DLG_SEDIT_ENTER_NOTICE)
constexpr int32_t DLG_ID_AS_OK = 99;        // a button reported as control 1
constexpr uint32_t DLG_SEDIT_ENTER_NOTICE = 97;

// What a "cussel" control keeps of its last mouse and key messages, as
// window longs at these offsets: the mouse message's lparam and the
// virtual key of its last key message.
constexpr int32_t DLG_CUSSEL_LONG_MOUSE = 0;
constexpr int32_t DLG_CUSSEL_LONG_KEY = 4;

// The block passed with every framework message.
struct DialogMessage {
  int16_t dialog_id;  // selects the handler (100..200)
  WindowId dialog;    // the dialog window; 0 when sent without one (printing)
  int32_t context;    // an icon's NodeId, (file << 16) | 1 for a file-wide dialog, or 0
  int32_t x;          // position, size or mouse x, by message
  int32_t y;
  int32_t control;    // control id; the close result of 9; the command id of 29
  int32_t wparam;     // the raw wparam of a forwarded window message (11 to 21)
  int32_t code;       // notification code of message 10
  void* pointer;      // argument or answer by reference
  int32_t value;      // small argument
};

// The handler of a dialog id: the framework message and its block; the
// answer by message.
using DialogHandler = int32_t (*)(int32_t message, DialogMessage* block);

// A control bound to an icon setting. A table is a run of records ended by
// one whose type is 0 (1-byte packing, as handlers build them).
#pragma pack(push, 1)
struct DialogItem {
  uint8_t type;         // DLG_ITEM_* 1..11
  uint8_t anchors;      // DLG_ANCHOR_* bits
  int16_t control;      // the control id
  int32_t setting;      // AttrId or property tag; negative: the item keeps the value itself
  int16_t value;        // by type: radio value, local value, linked check box, control to repaint, style
  uint8_t description;  // index into the dialog's description strings
};
#pragma pack(pop)
static_assert(sizeof(DialogItem) == 11, "DialogItem is 11 packed bytes");

constexpr uint8_t DLG_ITEM_END = 0;
constexpr uint8_t DLG_ITEM_CHECK = 1;
constexpr uint8_t DLG_ITEM_RADIO = 2;
constexpr uint8_t DLG_ITEM_EXPRESSION = 3;
constexpr uint8_t DLG_ITEM_CALCULATION = 4;
constexpr uint8_t DLG_ITEM_LIST = 5;
constexpr uint8_t DLG_ITEM_TITLE = 6;
constexpr uint8_t DLG_ITEM_TEXT = 7;
constexpr uint8_t DLG_ITEM_INVERTED_CHECK = 8;
constexpr uint8_t DLG_ITEM_STORED_CHECK = 9;
constexpr uint8_t DLG_ITEM_BUTTON_PREVIEW = 10;
constexpr uint8_t DLG_ITEM_NONE = 11;

constexpr uint8_t DLG_ANCHOR_RIGHT = 1;
constexpr uint8_t DLG_ANCHOR_BOTTOM = 2;
constexpr uint8_t DLG_ANCHOR_STRETCH_RIGHT = 4;
constexpr uint8_t DLG_ANCHOR_STRETCH_BOTTOM = 8;

// Kept for each open framework dialog in one block locked for the dialog's
// life, zero-filled at creation and followed by the handler's own bytes
// (as many as message 47 asked for).
struct DialogWindowData {
  MemHandle self;         // this block
  int32_t own_size;       // bytes of the handler's own data
  int16_t dialog_id;
  int32_t context;
  int32_t value;          // what the dialog was opened with
  MemHandle storage;      // a PropList of the handler's tagged values while initialised
  WindowId last_focus;    // the last focused control
  int32_t notice_guard;   // set while a move, size or min-max notice is handled
  DialogItem* items;      // the item table (a locked block the framework owns), or null
};

// The parameters of a modal run.
struct ModalDialogParams {
  int16_t dialog_id;
  int32_t context;
  int32_t value;
  const PPoint* position;  // null: the dialog's default place
};

// The record of code 9 (owner drawing).
struct DialogDrawItem {
  int32_t item;        // 1-based list entry; 0 for a button or a static
  int32_t whole;       // 1: draw the whole item; 0: its selection changed
  int32_t selected;
  GdiId dc;
  PRect rect;
  int32_t data;        // the entry's item data
  const char* text;    // the entry's text (text_buffer)
  int32_t length;      // 0 when the text has 256 characters or more and was not fetched
  char text_buffer[256];
};

// The record that message 35 points at.
struct DialogStyleBits {
  int32_t bits;
  int32_t mask;
};

// The window data of a framework dialog, null for any other window (one
// whose class procedure is not one of the three framework procedures).
DialogWindowData* dlg_get_window_data(WindowId dialog);

// The handler table: installs the handler of a dialog id (null: none) and
// answers the one it replaces; ids outside 100..200 are refused (null).
DialogHandler dlg_set_handler(int32_t dialog_id, DialogHandler handler);
// Whether the id has a handler. Opening a dialog without one (one not
// built yet) opens nothing and shows no alert.
bool dlg_has_handler(int32_t dialog_id);
// Calls the handler of the block's dialog id; 0 when the id is outside
// 100..200 or has no handler.
int32_t dlg_dispatch(int32_t message, DialogMessage* block);
// The default handling; handlers call it for every message they do not
// finish themselves, with their item table (null: none).
int32_t dlg_default_handler(int32_t message, DialogMessage* block, const DialogItem* items);

// Registers the three framework classes and the dialogs' own controls; 1 on
// success, 0 when any registration fails.
int32_t dlg_register_classes();
// Frees what the classes keep between dialogs (shutdown).
void dlg_free_statics();

// Runs modal framework dialog dialog_id for the context and value, at the
// position (null: its default place); its result (1 OK, 2 Cancel, or what
// the handler ended it with), -1 after alert 9 sub-message 1 (-1 without
// an alert for an id without a handler).
int32_t dlg_run_modal(int32_t dialog_id, int32_t context, int32_t value, const PPoint* position);
// dlg_open_modeless_at with no window to place behind.
WindowId dlg_open_modeless(int32_t dialog_id, int32_t context, const PPoint* position);
// The close protocol (the focused edit's focus-lost notice, 9 with the
// result, 4, the storage freed), then the window is destroyed.
void dlg_close_modeless(WindowId dialog, int32_t result);
// The close protocol, then the modal loop ends with the dialog-box result.
void dlg_end_modal(WindowId dialog, int32_t close_result, int32_t dialog_result);
// Closes the first open window of the registry kind with Cancel; 1 when
// there was one.
int32_t dlg_close_by_kind(int16_t kind);
// Brings the dialog to the front, enables and shows it.
void dlg_show(WindowId dialog);
// 1 when the window's class is "KVModalDialog".
int32_t dlg_is_modal(WindowId window);
// 1 when the window's registry kind is 100..200.
int32_t dlg_is_framework_dialog(WindowId window);

// Sends a message to every open framework dialog, back to front, each
// with its own dialog id, window and registry value as context; the
// block's other fields go unchanged (null: an empty block).
void dlg_broadcast(int32_t message, DialogMessage* block);

// Runs plain dialog template_id modally, owned by owner (0: the main
// window), with the dialog procedure and the parameter its
// MSG_INITDIALOG gets; the dialog's result, -1 when it cannot be shown.
int32_t dlg_run_plain_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
// Called first by plain dialog procedures for every message: at
// MSG_INITDIALOG registers the dialog (kind = the template id being run,
// value = lparam), at MSG_DESTROY unregisters it. Answers 0.
int32_t dlg_plain_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// Installs the two above as the plain dialogs' service of the floors below
// (core/plaindlg), at start-up.
void dlg_install_plain_dialogs();

// 1 while a dialog that blocks the rest of the program is open: a
// framework dialog that is not independent (message 26), or a plain
// dialog or window of kind 220 to 230.
int32_t dlg_is_blocking_dialog_open();
// The active modeless framework dialog (the one the main loop gives the
// dialog keys to), 0 when none.
WindowId dlg_get_active_modeless();
// Creates, registers (kind = the id, value = the context), places behind
// the window given (0: in front), initialises and shows modeless dialog
// dialog_id at the position (null: its default place); its window, or 0
// after alert 9 (sub-message 1: no window; 2: the initialisation failed).
// An id without a handler opens nothing and shows no alert.
WindowId dlg_open_modeless_at(int32_t dialog_id, NodeId context, const PPoint* position, WindowId behind);

// ---- what the menus ask of framework dialogs ----------------------------
// Each bridge sends its message to the window when it is a framework
// dialog (registry kind 100 to 200), with the dialog's id, window and
// registry value as context; for any other window it does nothing and
// answers 0.

struct TextAttributes;
// Message 33 with the mask by pointer: the subset of the mask that the
// dialog can do now (1 Undo, 2 Cut, 4 Copy, 8 Paste, 0x10 Clear, 0x20
// Select All, 0x40 Font, 0x80 Size, 0x100 Style, 0x200 Color, 0x400 Grid).
uint32_t dlg_query_commands(WindowId window, uint32_t mask);
// Message 34: fills the attributes and answers the mask of those that apply.
uint32_t dlg_get_text_style(WindowId window, TextAttributes* out);
// Messages 35 (the style bits under the mask), 36 (the face) and 37.
void dlg_set_text_style(WindowId window, int32_t bits, int32_t mask);
void dlg_set_font(WindowId window, const char* face);
void dlg_set_size(WindowId window, int16_t size);
// Messages 38 and 39.
int32_t dlg_get_color(WindowId window);
void dlg_set_color(WindowId window, int32_t color);
// Message 54.
void dlg_set_grid_shown(WindowId window, int32_t shown);
// The Edit commands 201 Undo, 202 Cut, 203 Copy, 204 Paste, 205 Clear and
// 208 Select All as messages 44, 40, 41, 42, 43 and 45 (the dialog's
// answer); any other command is not handled: the command minus 201.
int32_t dlg_edit_command(WindowId window, uint32_t command);

// ---- The dispatcher's command dialogs ---------------------------------------
// The dialogs menu commands open whose owners are not built yet: 103
// Import, 130 Send, 211 Get Info, 219 Check
// Spelling, 304 Load Function, 493 Buttons, 494 Cursors,
// 613 Keywords (modal dialog 160), 928 Define Styles and 929 Edit
// Navigation, each for the icon or file value given. 901 Font > Other...
// and 996 Size > Other... open the Font or Font Size dialog for their
// target.
// Until they exist nothing opens: the last command and value are kept.
// 606 Color runs the colour picker (dialog 194, 193 on a 16-colour
// screen) for the framework dialog given as the value.
// 301 runs New Variable (dialog 142) for the file of the value.
void dlg_open_command_dialog(uint32_t command, int32_t value);
uint32_t dlg_last_command_dialog(int32_t* value);
