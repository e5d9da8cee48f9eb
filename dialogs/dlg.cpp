// Plain modal dialogs and their shared hook.
#include "dialogs/dlg.h"

#include "core/message.h"
#include "core/plaindlg.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/dlgans.h"
#include "dialogs/dlgcurs.h"
#include "dialogs/dlgdecis.h"
#include "dialogs/dlgerase.h"
#include "dialogs/dlgintr.h"
#include "dialogs/dlgresp.h"
#include "dialogs/dlgfind.h"
#include "dialogs/dlgfunc.h"
#include "dialogs/dlgkeyw.h"
#include "dialogs/dlgcolor.h"
#include "dialogs/dlgconn.h"
#include "dialogs/dlgmodes.h"
#include "dialogs/dlgnumfmt.h"
#include "dialogs/dlgother.h"
#include "dialogs/dlginfo.h"
#include "dialogs/dlgnav.h"
#include "dialogs/dlgnavset.h"
#include "dialogs/dlgtrans.h"
#include "dialogs/dlgvars.h"
#include "flowline/hooks.h"
#include "flowline/maputil_mouse.h"
#include "graphics/tbobj.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "desk/wnd.h"

namespace {
// The template id of the plain dialog being run, for the hook.
int32_t g_plain_template = 0;
}  // namespace

// Runs the dialog with its template id published in g_plain_template, which is where
// dlg_plain_dialog_hook reads the kind to register. The call blocks until the dialog ends, and its
// result is passed straight back.
int32_t dlg_run_plain_modal(int32_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  // The id is narrowed to 16 bits below, so 65536 would turn into template 0. An id out of range
  // gets the same -1 as a dialog that could not be shown.
  if (template_id < 0 || template_id > 0xFFFF) return -1;
  // The main window does not exist yet, so a dialog without an owner has none.
  int32_t outer = g_plain_template;
  // This has to be set before the run starts, because MSG_INITDIALOG arrives inside the modal
  // call. With 220 running and 225 opened from it, outer is 220, the hook registers 225, and 220
  // is put back afterwards.
  g_plain_template = template_id;
  // The destructor runs after the modal call has produced its result, so the outer id comes back
  // on every way out of the function.
  struct Restore {
    int32_t id;
    ~Restore() { g_plain_template = id; }
  } restore{outer};
  return pwin_run_modal_dialog(static_cast<uint16_t>(template_id), owner, proc, param);
}

int32_t dlg_plain_dialog_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  (void)wparam;
  // The remembered template id is read only here. Later messages find the dialog by its window, so
  // a nested run that changes the id does not disturb a dialog already registered.
  if (message == MSG_INITDIALOG) {
    // The optional 3-D controls library never exists on this host
    // (qzpctl3d_is_active), so there is no 3-D look to add.
    wnd_register(window, static_cast<int16_t>(g_plain_template), lparam);
  } else if (message == MSG_DESTROY) {
    wnd_unregister(window);
  }
  // The answer is 0 for registered and ignored messages alike, so the calling dialog procedure
  // goes on to its own handling of the same message.
  return 0;
}


// ---- the handler table and dispatch ----------------------------------------

namespace {
// The handlers of the dialogs that exist, by id.
struct DlgHandlerTable {
  // One slot for each id from 100 to 200, both ends included, which makes 101 slots: id 100 is
  // slot 0, id 142 is slot 42 and id 200 is slot 100.
  DialogHandler slots[DLG_LAST_ID - DLG_FIRST_ID + 1];
};
DlgHandlerTable dlg_initial_handlers() {
  // The empty braces set each slot to null. An id that gets no assignment below therefore counts
  // as having no handler, and dlg_dispatch answers 0 for it.
  DlgHandlerTable table{};
  table.slots[DLGRESP_DIALOG - DLG_FIRST_ID] = dlgresp_handler;
  table.slots[DLGCALC_WINDOW_KIND - DLG_FIRST_ID] = dlgcalc_handler;
  table.slots[DLGVARS_DIALOG - DLG_FIRST_ID] = dlgvars_handler;
  table.slots[DLGVARS_NEW_DIALOG - DLG_FIRST_ID] = dlgvars_new_handler;
  table.slots[DLGVARS_RENAME_DIALOG - DLG_FIRST_ID] = dlgvars_rename_handler;
  table.slots[DLGFUNC_DIALOG - DLG_FIRST_ID] = dlgfunc_handler;
  table.slots[DLGFUNC_RENAME_DIALOG - DLG_FIRST_ID] = dlgfunc_rename_handler;
  table.slots[DLGCURS_DIALOG - DLG_FIRST_ID] = dlgcurs_handler;
  table.slots[DLGFIND_DIALOG - DLG_FIRST_ID] = dlgfind_handler;
  table.slots[DLGKEYW_DIALOG - DLG_FIRST_ID] = dlgkeyw_handler;
  // The whole run of ids shares one handler, which can tell the dialogs apart by the dialog_id in
  // the message block. An id inserted between the first and the last is routed here too.
  for (int32_t id = DLGANS_FIRST_DIALOG; id <= DLGANS_LAST_DIALOG; ++id) table.slots[id - DLG_FIRST_ID] = dlgans_handler;
  table.slots[DLGANS_POSITION_DIALOG - DLG_FIRST_ID] = dlgans_position_handler;
  table.slots[DLGDECIS_DECISION_DIALOG - DLG_FIRST_ID] = dlgdecis_handler;
  table.slots[DLGDECIS_PATH_DIALOG - DLG_FIRST_ID] = dlgdecis_path_handler;
  table.slots[DLGDECIS_WAIT_DIALOG - DLG_FIRST_ID] = dlgdecis_wait_handler;
  table.slots[DLGERASE_DIALOG - DLG_FIRST_ID] = dlgerase_handler;
  table.slots[DLGINTR_DIALOG - DLG_FIRST_ID] = dlgintr_handler;
  table.slots[DLGNAV_DIALOG - DLG_FIRST_ID] = dlgnav_handler;
  table.slots[DLGCONN_DIALOG - DLG_FIRST_ID] = dlgconn_handler;
  for (int32_t id = DLGINFO_ICON; id <= DLGINFO_LIBRARY; ++id) table.slots[id - DLG_FIRST_ID] = dlginfo_handler;
  table.slots[DLGINFO_LINKS - DLG_FIRST_ID] = dlginfo_links_handler;
  table.slots[DLGNAVSET_DIALOG - DLG_FIRST_ID] = dlgnavset_handler;
  table.slots[DLGMODES_DIALOG - DLG_FIRST_ID] = dlgmodes_handler;
  table.slots[DLGNUMFMT_DIALOG - DLG_FIRST_ID] = dlgnumfmt_handler;
  table.slots[DLGOTHER_SIZE_DIALOG - DLG_FIRST_ID] = dlgother_size_handler;
  table.slots[DLGOTHER_FONT_DIALOG - DLG_FIRST_ID] = dlgother_font_handler;
  // Each colour dialog has two template ids, large and small, with the same behaviour, so the loop
  // below stores one handler in both slots.
  const struct {
    int32_t large, small;
    DialogHandler handler;
  } colours[] = {
      {DLGCOLOR_BACKGROUND_DIALOG, DLGCOLOR_BACKGROUND_SMALL_DIALOG, dlgcolor_background_handler},
      {DLGCOLOR_KEY_DIALOG, DLGCOLOR_KEY_SMALL_DIALOG, dlgcolor_key_color_handler},
      {DLGCOLOR_FIELD_DIALOG, DLGCOLOR_FIELD_SMALL_DIALOG, dlgcolor_field_colours_handler},
      {DLGCOLOR_PICK_DIALOG, DLGCOLOR_PICK_SMALL_DIALOG, dlgcolor_pick_handler},
  };
  for (const auto& c : colours) {
    table.slots[c.large - DLG_FIRST_ID] = c.handler;
    table.slots[c.small - DLG_FIRST_ID] = c.handler;
  }
  table.slots[DLGTRANS_DIALOG - DLG_FIRST_ID] = dlgtrans_handler;
  return table;
}
// The table is filled during start-up initialisation of this file. A handler installed from
// another file's static initialiser could be overwritten by it, so dlg_set_handler should be
// called once the program is running.
DlgHandlerTable g_dlg_handler_table = dlg_initial_handlers();
DialogHandler* const g_dlg_handlers = g_dlg_handler_table.slots;
}  // namespace

// Swaps one slot and hands back the old handler, which lets a caller forward messages to it or put
// it back later. A null answer means either that the slot was empty or that the id was refused.
DialogHandler dlg_set_handler(int32_t dialog_id, DialogHandler handler) {
  if (dialog_id < DLG_FIRST_ID || dialog_id > DLG_LAST_ID) return nullptr;
  DialogHandler& slot = g_dlg_handlers[dialog_id - DLG_FIRST_ID];
  const DialogHandler previous = slot;
  slot = handler;
  return previous;
}

bool dlg_has_handler(int32_t dialog_id) {
  return dialog_id >= DLG_FIRST_ID && dialog_id <= DLG_LAST_ID && g_dlg_handlers[dialog_id - DLG_FIRST_ID] != nullptr;
}

// The slot is read afresh for each message, so a handler swapped by dlg_set_handler takes effect
// with the next one. An answer of 0 can thus mean no handler, which for messages such as validate
// or load reads as a refusal.
int32_t dlg_dispatch(int32_t message, DialogMessage* block) {
  if (!block || block->dialog_id < DLG_FIRST_ID || block->dialog_id > DLG_LAST_ID) return 0;
  const DialogHandler handler = g_dlg_handlers[block->dialog_id - DLG_FIRST_ID];
  return handler ? handler(message, block) : 0;
}




// ---- what the menus ask of framework dialogs ----------------------------

namespace {

// Sends the message to the window when it is a framework dialog.
int32_t dlg_bridge(WindowId window, int32_t message, DialogMessage* block) {
  // The registry kind is checked before anything else, so below it is sure to be an id from 100 to
  // 200 and can select the handler directly. Callers may pass whichever window is in front.
  if (!dlg_is_framework_dialog(window)) return 0;
  block->dialog_id = wnd_get_kind(window);
  block->dialog = window;
  block->context = wnd_get_value(window);
  return dlg_dispatch(message, block);
}

}  // namespace

uint32_t dlg_query_commands(WindowId window, uint32_t mask) {
  DialogMessage block{};
  block.pointer = &mask;
  // The answer is cut down to the bits asked for: a mask of 0x3 and a handler answer of 0x3E give
  // 0x2.
  return static_cast<uint32_t>(dlg_bridge(window, DLG_MSG_EDIT_QUERY, &block)) & mask;
}

uint32_t dlg_get_text_style(WindowId window, TextAttributes* out) {
  *out = {};
  // The caller's attributes are already cleared at this point, so a window that is not a framework
  // dialog leaves them empty with a mask of 0.
  DialogMessage block{};
  block.pointer = out;
  return static_cast<uint32_t>(dlg_bridge(window, DLG_MSG_GET_TEXT_STYLE, &block));
}

void dlg_set_text_style(WindowId window, int32_t bits, int32_t mask) {
  // The record lives on this stack frame, so a handler must copy the bits if it needs them after
  // it returns.
  DialogStyleBits style = {bits, mask};
  DialogMessage block{};
  block.pointer = &style;
  dlg_bridge(window, DLG_MSG_SET_TEXT_STYLE, &block);
}

void dlg_set_font(WindowId window, const char* face) {
  DialogMessage block{};
  // The block's pointer is not const, so the cast is needed to carry the name. Handlers have to
  // treat the text as read-only, since it belongs to the caller.
  block.pointer = const_cast<char*>(face);
  dlg_bridge(window, DLG_MSG_SET_FONT, &block);
}

void dlg_set_size(WindowId window, int16_t size) {
  DialogMessage block{};
  block.value = size;
  dlg_bridge(window, DLG_MSG_SET_SIZE, &block);
}

int32_t dlg_get_color(WindowId window) {
  DialogMessage block{};
  return dlg_bridge(window, DLG_MSG_GET_COLOR, &block);
}

void dlg_set_color(WindowId window, int32_t color) {
  DialogMessage block{};
  block.value = color;
  dlg_bridge(window, DLG_MSG_SET_COLOR, &block);
}

void dlg_set_grid_shown(WindowId window, int32_t shown) {
  DialogMessage block{};
  block.value = shown;
  dlg_bridge(window, DLG_MSG_GRID_SHOWN, &block);
}

int32_t dlg_edit_command(WindowId window, uint32_t command) {
  int32_t message = 0;
  switch (command) {
    case 201: message = DLG_MSG_UNDO; break;
    case 202: message = DLG_MSG_CUT; break;
    case 203: message = DLG_MSG_COPY; break;
    case 204: message = DLG_MSG_PASTE; break;
    case 205: message = DLG_MSG_CLEAR; break;
    case 208: message = DLG_MSG_SELECT_ALL; break;
    // No message is sent for these. Command 206, for example, answers 5 whatever the window is.
    default: return static_cast<int32_t>(command) - 201;
  }
  DialogMessage block{};
  return dlg_bridge(window, message, &block);
}

namespace {
uint32_t g_dlg_command_dialog = 0;
int32_t g_dlg_command_value = 0;
}  // namespace

void dlg_open_command_dialog(uint32_t command, int32_t value) {
  // Both values are stored before any command is acted on, so dlg_last_command_dialog also reports
  // a command that matches none of the tests below.
  g_dlg_command_dialog = command;
  g_dlg_command_value = value;
  // The file key is the high word of the value: 0x00030001 gives file 3. A value with an empty
  // high word names no file, and then nothing opens.
  constexpr uint32_t kDlgNewVariableCommand = 301;
  // New Variable for the file of the value (an icon or file key).
  if (command == kDlgNewVariableCommand && value >> 16 != 0) dlgvars_new_variable(value >> 16, 0);
  constexpr uint32_t kDlgLoadFunctionCommand = 304;
  // Load Function for the file of the value (an icon or file key).
  if (command == kDlgLoadFunctionCommand && value >> 16 != 0) {
    const int32_t world = value >> 16;
    // The refresh depends on the load having succeeded, so a load that answers 0 leaves the
    // display of functions as it was.
    if (dlgfunc_load_function(world, nullptr)) dlgfunc_refresh(world, 0);
  }
  constexpr uint32_t kDlgGetInfoCommand = 211;
  // Get Info: the information dialog of the current icon, beside it.
  if (command == kDlgGetInfoCommand) maputil_open_icon_info(static_cast<NodeId>(value));
  if (command == DLGOTHER_SIZE_COMMAND || command == DLGOTHER_FONT_COMMAND) dlgother_open_font_dialog(command);
  constexpr uint32_t kDlgColorCommand = 606;
  // Here the value is a window instead of an icon or file, and the picker runs only when that
  // window is registered as a framework dialog.
  if (command == kDlgColorCommand && dlg_is_framework_dialog(static_cast<WindowId>(value))) {
    dlgcolor_pick_for_dialog(static_cast<WindowId>(value));
  }
  constexpr uint32_t kDlgKeywordsCommand = 613;
  if (command == kDlgKeywordsCommand) dlgkeyw_run(static_cast<NodeId>(value));
  constexpr uint32_t kDlgCursorsCommand = 494;
  if (command == kDlgCursorsCommand) {
    CursorRef chosen{};
    // The value is the file number in its high word.
    dlgcurs_choose_cursor(static_cast<int32_t>(static_cast<uint32_t>(value) >> 16), CursorRef{CURS_STANDARD, CURS_ARROW},
                          DLGCURS_MODE_LIBRARY, &chosen);
  }
}

uint32_t dlg_last_command_dialog(int32_t* value) {
  if (value) *value = g_dlg_command_value;
  return g_dlg_command_dialog;
}

void dlg_install_plain_dialogs() { plaindlg_install(PlainDialogService{dlg_run_plain_modal, dlg_plain_dialog_hook}); }
