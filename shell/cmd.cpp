// The menu-command dispatcher, the text commands and the run commands; the
// edit operations and the Undo record are in cmdop.cpp. See cmd.h.
#include "shell/cmd.h"

#include <cstdio>
#include <cstring>

#include "core/ini.h"
#include "core/ndworld.h"
#include "core/set.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgfind.h"
#include "interchange/oleobj.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exmod.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/extextq.h"
#include "engine/jmp.h"
#include "media/videos.h"
#include "flowline/tbalign.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "flowline/tbar.h"
#include "flowline/tbattrib.h"
#include "flowline/tbarrange.h"
#include "flowline/tbgrid.h"
#include "flowline/tbgroup.h"
#include "flowline/tbclp.h"
#include "flowline/tbdo.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "model/clib.h"
#include "piece/save.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "flowline/models.h"
#include "platform/pmsg.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/psound.h"
#include "resources/menucmd.h"
#include "shell/about.h"
#include "shell/close.h"
#include "shell/dlgpack.h"
#include "shell/prnta.h"
#include "shell/help.h"
#include "shell/mail.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "shell/quit.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

// The whole 32-bit command, stored before any check, so a command that is unknown or refused is
// remembered too.
uint32_t g_cmd_last = 0;
// Nonzero while a run is being started. cmd_prepare_run sets it and does not clear it, so its
// callers reset it on their failure path and on their success path.
int32_t g_cmd_starting_run = 0;

// What the text commands ask of the toolbox's selection: every style bit,
// the face, size, scrolling, alignment and the rest of the text members.
constexpr uint32_t kCmdToolboxRequest = 0x1FF7F;

// The commands the dispatcher knows, as ranges; `direct` when the tail
// follows the command without dialog message 29.
struct CmdRange {
  // Both ends belong to the range; a single command has first equal to last.
  uint16_t first;
  uint16_t last;
  bool direct;
};
// The same table decides whether cmd_do_command handles an id and whether the open dialogs hear of
// it afterwards. A new command needs an entry here as well as a branch in cmd_perform, or it is
// answered with 0 before it gets there.
constexpr CmdRange kCmdKnown[] = {
    {CMD_NEW_FILE, CMD_OPEN_FILE, true},
    {CMD_IMPORT, CMD_IMPORT, false},
    {CMD_CLOSE, CMD_SAVE_AND_COMPACT, true},
    {CMD_FILE_SETUP, CMD_PRINT_SCREEN, false},
    {CMD_EXIT, CMD_EXIT, true},
    {CMD_RECENT_FILE_FIRST, CMD_RECENT_FILE_LAST, false},
    {CMD_SEND, CMD_SEND, false},
    {CMD_UNDO, CMD_PASTE_SPECIAL, false},
    {CMD_INSERT_OBJECT, CMD_CHECK_SPELLING, false},
    {CMD_OBJECT_VERB_FIRST, CMD_OBJECT_VERB_LAST, false},
    {CMD_NEW_VARIABLE, CMD_CALCULATIONS, false},
    {CMD_CREATE_MODEL, CMD_UNLOAD_MODEL, false},
    {CMD_NEW_LIBRARY, CMD_LIBRARY_LAST, false},
    {CMD_SHOW_LIBRARY_LINKS, CMD_SHOW_LIBRARY_LINKS, false},
    {CMD_BUTTONS, CMD_CURSORS, false},
    {CMD_PASTE_MODEL_FIRST, CMD_PASTE_MODEL_LAST, false},
    {CMD_EFFECTS, CMD_SHOW_CONNECTIONS, false},
    {CMD_FONT_FIRST, CMD_FONT_LAST, false},
    {CMD_OTHER_FONT, CMD_OTHER_FONT, true},
    {CMD_PLAIN, CMD_SUBSCRIPT, false},
    {CMD_LEFT_ALIGN, CMD_SIZE_LAST, false},
    {CMD_OTHER_SIZE, CMD_OTHER_SIZE, true},
    {CMD_LARGER_SIZE, CMD_SMALLER_SIZE, false},
    {CMD_RUN, CMD_STEP_OVER, false},
    {CMD_HELP, CMD_ABOUT, false},
    {CMD_RUN_PROCEED_OR_PAUSE, CMD_RUN_WITHOUT_DEBUGGER, false},
    {CMD_AUTHOR_MENUS, CMD_AUTHOR_MENUS, false},
};

// Commands that never wait for the toolbox's text to be finished.
constexpr CmdRange kCmdAlwaysAllowed[] = {
    {CMD_IMPORT, CMD_IMPORT, false},
    {CMD_UNDO, CMD_CLEAR, false},
    {CMD_SELECT_ALL, CMD_SELECT_ALL, false},
    {213, 213, false},
    {CMD_CHECK_SPELLING, CMD_CHECK_SPELLING, false},
    {CMD_NEW_VARIABLE, CMD_NUMBER_FORMAT, false},
    {CMD_LINES, CMD_COLOR, false},
    {CMD_SHOW_TOOL_BAR, CMD_ALIGN_OBJECTS, false},
    {CMD_FONT_FIRST, CMD_OTHER_FONT, false},
    {CMD_PLAIN, 918, false},
    {CMD_LEFT_ALIGN, CMD_APPLY_STYLES, false},
    {CMD_EDIT_NAVIGATION, CMD_SMALLER_SIZE, false},
    {CMD_HELP, CMD_ABOUT, false},
};

// The array's size is deduced from the argument, so tables of different lengths share this search.
// The first range holding the id wins; null means no range does.
template <size_t N>
const CmdRange* cmd_find_range(const CmdRange (&table)[N], uint16_t id) {
  for (const CmdRange& range : table) {
    if (id >= range.first && id <= range.last) return &range;
  }
  return nullptr;
}

// Style commands Plain to Subscript: the bit switched and the bits cleared when it
// is switched on.
struct CmdStyleBits {
  int32_t bit;
  int32_t clear;
};
// Indexed by command minus CMD_PLAIN, so the order must follow the command ids. Plain has no bit
// of its own and clears the low seven; the last two entries clear each other's bit, so 0x20 and
// 0x40 are not switched on together.
constexpr CmdStyleBits kCmdStyleBits[] = {{0, 0x7F}, {1, 1}, {2, 2}, {4, 4}, {0x20, 0x60}, {0x40, 0x60}};

// Must stay in ascending order: stepping up takes the first larger entry, stepping down the last
// smaller one.
constexpr int32_t kCmdSizeList[] = {9, 10, 12, 14, 18, 24, 36, 48, 60, 72};
// The largest value of a signed 16-bit number, which is how the text attributes and the dialogs
// take a size.
constexpr int32_t kCmdMaxFontSize = 32767;

// The calculation window's font and size live in the settings under these keys. The text commands
// write them there, and cmd_step_font_size reads the size back before changing it.
constexpr const char* kCmdPreferences = "Preferences";
constexpr const char* kCmdCalcFont = "CalcFont";
constexpr const char* kCmdCalcSize = "CalcSize";
constexpr int32_t kCmdCalcSizeDefault = 8;

// Window kinds the Data, Attributes and Try It menus open.
constexpr int32_t kCmdKindFileSetup = 133;
constexpr int32_t kCmdKindNavigationSetup = 159;
constexpr int32_t kCmdKindNumberFormat = 147;
constexpr int32_t kCmdKindLibraryLinks = 153;
constexpr int32_t kCmdKindTransition = 157;
constexpr int32_t kCmdKindModes = 146;
constexpr int32_t kCmdKindConnections = 161;
constexpr int32_t kCmdKindTrace = 192;
constexpr int32_t kCmdKindColour = 139;
constexpr int32_t kCmdKindColour16 = 140;  // on a screen of 16 colours
constexpr int16_t kCmdDialogErase = 103;

// Where the text commands go.
enum CmdTextTarget { kCmdNoTarget, kCmdToolbox, kCmdCalcWindow, kCmdDialog, kCmdField };

// Tells by the window's kind, both ends of the framework range included. The font and size
// commands ask for the calculation window before they ask this.
bool cmd_is_dialog(WindowId window) {
  const int16_t kind = wnd_get_kind(window);
  return window && kind >= WND_KIND_FRAMEWORK_FIRST && kind <= WND_KIND_FRAMEWORK_LAST;
}

bool cmd_is_calc_window(WindowId window) { return window && wnd_get_kind(window) == WND_KIND_CALCULATION; }

// The dialog's text attributes (what the text commands read); 0 when the
// dialog reports none.
uint32_t cmd_dialog_text(TextAttributes* out) {
  *out = {};
  // The answer is a mask of TEXT_ATTR_ bits; callers test the bit of a member before they use that
  // member.
  return nmenu_get_text_attributes(out);
}

// The current piece's file number (0: none).
int32_t cmd_file_number() {
  const PieceRecord* piece = open_current_piece();
  return piece ? piece->file_number : 0;
}

// The current piece's root icon and the current file, as windows of a
// piece are keyed: file number << 16 (| 1 for the root).
NodeId cmd_root() { return static_cast<NodeId>(cmd_file_number()) << 16 | 1; }

// File number 1 gives 0x10000 here and 0x10001 from cmd_root. Dialogs about the whole file are
// opened with the first, those about the piece's root icon with the second.
int32_t cmd_file() { return cmd_file_number() << 16; }

// The common end of a handled command: asks for the toolbar and the debugger to be refreshed and
// supplies the answer 1 that cmd_do_command returns.
int32_t cmd_tail() {
  tbkvp_request_toolbar_update();
  debugger_request_refresh(0);
  return 1;
}

// ---- the in-place title edits -----------------------------------------------

WindowId cmd_library_window(WindowId front) {
  // The front window is tried first, then the active one, so a library still counts when a window
  // of another kind lies in front of it. 0 when neither is a library.
  if (front && wnd_get_kind(front) == WND_KIND_LIBRARY) return front;
  const WindowId active = wnd_get_active();
  return active && wnd_get_kind(active) == WND_KIND_LIBRARY ? active : 0;
}

// The world of a library window's library.
int32_t cmd_library_world(WindowId library) { return ndworld_node_world(maputil_get_window_map_icon(library)); }

// The map of the map window in front, else the root (the whole piece).
NodeId cmd_front_map(WindowId front) {
  // A map window that yields no icon falls back to the root as well, so the result is 0 only if
  // cmd_root gives that.
  const NodeId map = front && wnd_get_kind(front) == WND_KIND_MAP ? maputil_get_window_map_icon(front) : 0;
  return map ? map : cmd_root();
}

// Clearing the Undo record hands back a set that the caller has to free.
void cmd_forget_undo() {
  if (const MemHandle released = cmd_clear_operation()) set_free(released);
}

// Commands Undo to Clear taken by a title edit: true, with the answer.
bool cmd_title_edit_command(uint16_t id, WindowId front, int32_t* answer) {
  // Looks for an edit in a map title or in a library window's text. cmd_do_command calls this
  // before it ends the text edits, since afterwards there would be no edit left to act on. The
  // answer is written only when true is returned.
  const WindowId library = cmd_library_window(front);
  const bool map_edit = maputil_title_edit_icon() != 0;
  // The edit must belong to the library window found above; an edit in another library window is
  // not touched.
  const bool library_edit = library && clwnd_is_text_editing() && clwnd_text_edit_window() == library;
  const bool used = map_edit && maputil_title_edit_used();
  int16_t start = 0, end = 0;
  maputil_get_title_selection(&start, &end);
  switch (id) {
    case CMD_UNDO:
      // A response of type 8 shows a title it does not keep: its edit is
      // always cancelled.
      if (map_edit && (maputil_is_title_modified() || node_get_response_type(maputil_title_edit_icon()) == 8)) {
        maputil_cancel_title_edit();
      } else if (library_edit && clwnd_text_edit_modified()) {
        clwnd_text_edit_reload();
      } else {
        return false;
      }
      // The earlier operation's Undo record is dropped once the title has been put back. This
      // branch answers 0 and skips cmd_tail, unlike the clipboard commands below.
      cmd_forget_undo();
      *answer = 0;
      return true;
    case CMD_CUT:
    case CMD_COPY:
    case CMD_PASTE: {
      // Library text takes all three commands. A map title takes Cut and Copy only with a
      // non-empty selection, but Paste with a bare insertion point too. Anything else returns
      // false, and the dispatcher goes on to end the edit and run the general command.
      const uint32_t message = id == CMD_CUT ? MSG_CUT : id == CMD_COPY ? MSG_COPY : MSG_PASTE;
      if (library_edit) {
        cmd_forget_undo();
        if (message == MSG_CUT) clwnd_text_edit_cut();
        if (message == MSG_COPY) clwnd_text_edit_copy();
        if (message == MSG_PASTE) clwnd_text_edit_paste();
      } else if (used && (id == CMD_PASTE || start != end)) {
        if (message == MSG_CUT) maputil_title_edit_cut();
        if (message == MSG_COPY) maputil_title_edit_copy();
        if (message == MSG_PASTE) maputil_title_edit_paste();
      } else {
        return false;
      }
      *answer = cmd_tail();
      return true;
    }
    case CMD_CLEAR:
      // Clear is taken for a map title edit in use and for nothing else here; library text goes on
      // to the general path.
      if (!used) return false;
      maputil_title_edit_clear();
      *answer = cmd_tail();
      return true;
    default:
      return false;
  }
}

// ---- text commands ----------------------------------------------------------

void cmd_font_command(uint16_t id, WindowId front) {
  // The first match takes the font: calculation window, active text field, front dialog, toolbox.
  // Sizes picked from the menu use the same order, while the style commands ask the toolbox first.
  char face[NMENU_FACE_MAX + 1] = {};
  nmenu_get_font_for_command(id, face, sizeof face);
  // An empty name means the command stands for no font, and the current one is left alone.
  if (!face[0]) return;
  if (cmd_is_calc_window(front)) {
    ini_put_string(kCmdPreferences, kCmdCalcFont, face);
  } else if (extextq_is_field_active()) {
    extextq_set_field_font(face);
  } else if (cmd_is_dialog(front)) {
    dlg_set_font(front, face);
  } else if (tbwind_is_toolbox_active()) {
    TextAttributes attributes{};
    // At most one byte less than the field is copied into zeroed attributes, so a name that is too
    // long is cut and still ends in a NUL.
    std::memcpy(attributes.face, face, strnlen(face, sizeof attributes.face - 1));
    // The mask names the one member that was filled in; the zeroes in the others are not meant as
    // values.
    tbattrib_set_attributes(&attributes, TEXT_ATTR_FACE);
  }
}

// Writes the setting as decimal text and nothing more; the window itself is not addressed here.
void cmd_set_calc_size(int32_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", size);
  ini_put_string(kCmdPreferences, kCmdCalcSize, text);
}

// Shared by the sizes chosen from the menu and the stepped ones, so each target's way of storing a
// size is written once. The narrowing to 16 bits is why stepped sizes stop at kCmdMaxFontSize.
void cmd_size_to(CmdTextTarget target, WindowId front, int32_t size) {
  switch (target) {
    case kCmdCalcWindow:
      cmd_set_calc_size(size);
      break;
    case kCmdField:
      extextq_set_field_font_size(size);
      break;
    case kCmdDialog:
      dlg_set_size(front, static_cast<int16_t>(size));
      break;
    case kCmdToolbox: {
      TextAttributes attributes{};
      attributes.size = static_cast<int16_t>(size);
      tbattrib_set_attributes(&attributes, TEXT_ATTR_SIZE);
      break;
    }
    case kCmdNoTarget:
      break;
  }
}

void cmd_size_command(uint16_t id, WindowId front) {
  // Here the target is chosen by window state alone. cmd_step_font_size uses another order,
  // because it must also be able to read a size from its target.
  const int32_t size = nmenu_get_size_for_command(id);
  CmdTextTarget target = kCmdNoTarget;
  if (cmd_is_calc_window(front)) {
    target = kCmdCalcWindow;
  } else if (extextq_is_field_active()) {
    target = kCmdField;
  } else if (cmd_is_dialog(front)) {
    target = kCmdDialog;
  } else if (tbwind_is_toolbox_active()) {
    target = kCmdToolbox;
  }
  cmd_size_to(target, front, size);
}

// A style command switches one bit relative to the current style, so the style is read from the
// target, passed through cmd_switched_style and written back whole.
void cmd_style_command(uint16_t id, WindowId front) {
  if (tbwind_is_toolbox_active()) {
    TextAttributes attributes{};
    if (!tbattrib_get_attributes(&attributes, kCmdToolboxRequest)) return;
    attributes.style = static_cast<int16_t>(cmd_switched_style(attributes.style, id));
    tbattrib_set_attributes(&attributes, TEXT_ATTR_STYLES);
  } else if (extextq_is_field_active()) {
    extextq_set_field_style(static_cast<uint32_t>(cmd_switched_style(extextq_get_field_text_style(), id)));
  } else if (cmd_is_dialog(front)) {
    TextAttributes attributes{};
    // A dialog that does not report its styles gives no base to switch from, so nothing is sent to
    // it.
    if (!(cmd_dialog_text(&attributes) & TEXT_ATTR_STYLES)) return;
    // The style word as the command leaves it, every bit of it.
    dlg_set_text_style(front, cmd_switched_style(attributes.style, id), 0xFFFF);
  }
}

void cmd_alignment_command(uint16_t id) {
  if (!tbwind_is_toolbox_active()) return;
  TextAttributes attributes{};
  if (id == CMD_SCROLLING_TEXT) {
    // Scrolling is a switch and needs its present value, so the command ends when the toolbox does
    // not report one. An alignment is set outright and needs no reading.
    if (!(tbattrib_get_attributes(&attributes, kCmdToolboxRequest) & TEXT_ATTR_SCROLLING)) return;
    attributes.scrolling = attributes.scrolling ? 0 : 1;
    tbattrib_set_attributes(&attributes, TEXT_ATTR_SCROLLING);
    return;
  }
  // The alignment value is the command's distance from CMD_LEFT_ALIGN, 0 for left, so the ids of
  // the alignment commands must stay consecutive and in the order of those values.
  attributes.alignment = static_cast<int16_t>(id - CMD_LEFT_ALIGN);
  tbattrib_set_attributes(&attributes, TEXT_ATTR_ALIGNMENT);
}

// ---- run commands -------------------------------------------------------------

// Steps 1 and 2 of a run: the display being edited is closed and the
// file's dialogs accept their changes; false when either refuses.
bool cmd_prepare_run() {
  // Set before the first step that can refuse, so closing the display and committing the dialogs
  // already happen under the flag. It stays set when false is returned, and the caller must clear
  // it.
  cmd_set_starting_run(1);
  // Without a display being edited there is nothing to close. When the display refuses to close,
  // the dialogs are not asked at all.
  if (image_get_edited_icon() && !image_close_display()) return false;
  return cb1_commit_file_dialogs(0, 1, 1, open_current_piece()->spec) != 0;
}

// Step 3 of a run: what the last run or the authoring left behind goes.
void cmd_reset_for_run() {
  // Used by cmd_run_piece before it restarts the engine. cmd_proceed_or_pause leaves it out, so
  // the caches and the jump stack survive a pause.
  tbalign_close_palette();
  rmlru_evict_all();
  cache_flush();
  jmp_clear_stack();
}

void cmd_switch_grid(WindowId front) {
  const bool shown = !tbgrid_is_grid_shown();
  tbgrid_set_show_grid(shown);
  // The grid setting counts as a change to the piece, so closing it afterwards brings up the save
  // question unless the file is read-only.
  ndworld_set_dirty(1, 1);
  // A dialog in front is told the new state separately, as tbgrid_set_show_grid is not given its
  // window.
  if (cmd_is_dialog(front)) dlg_set_grid_shown(front, shown ? 1 : 0);
}

void cmd_show_current_icon() {
  // The icon whose display is being edited comes before the one the engine has reached.
  NodeId icon = image_get_edited_icon();
  if (!icon) icon = exkernel_current_icon();
  // The low 16 bits number the icon within its file. 0 stands for the file and 1 for the root, and
  // neither is shown as an icon in a map.
  const uint32_t index = icon & 0xFFFF;
  if (icon && index != 0 && index != 1) {
    maputil_show_icon_in_map(icon);
    return;
  }
  // With no usable icon but a started run, the root's child at the position given by the child
  // count is shown. An empty root shows nothing.
  if (!ex_is_started()) return;
  const NodeId root = cmd_root();
  const int32_t count = node_count_children(root);
  if (count > 0) maputil_show_icon_in_map(node_nth_child(count, root));
}

void cmd_jump_to_display() {
  // Works as a switch: an open presentation window is asked to close, otherwise it is shown. The
  // starting flag is on just for the time the window takes to appear.
  if (sim_get_window()) {
    sim_request_close();
    return;
  }
  cmd_set_starting_run(1);
  sim_show_window(0);
  cmd_set_starting_run(0);
}

void cmd_switch_author_menus() {
  // The command has an effect only while the presentation hides the menu; then it turns the main
  // window's caption on or off.
  if (!wndpt_presentation_hides_menu()) return;
  wndpt_set_main_caption_hidden(!wndpt_is_main_caption_hidden());
}

// ---- the command table ----------------------------------------------------

void cmd_edit_command(uint16_t id, WindowId front) {
  // A dialog in front takes the edit commands for its own controls. Group and Ungroup pass it by
  // and go to the toolbox or to the icons.
  if (cmd_is_dialog(front) && id != CMD_GROUP && id != CMD_UNGROUP) {
    dlg_edit_command(front, id);
    return;
  }
  // Undo picks its target in order: the toolbox, an object moved during the run and not changed
  // since, then the recorded icon operation. With the toolbox active and nothing to undo there, it
  // stops and does not reach back to an icon operation.
  if (id == CMD_UNDO) {
    if (tbwind_is_toolbox_active()) {
      if (tbdo_can_undo()) tbdo_undo();
    } else if (exsim_moved_object_unchanged()) {
      exsim_undo_move();
    } else {
      cmd_undo_operation();
    }
    return;
  }
  if (tbwind_is_toolbox_active()) {
    switch (id) {
      case CMD_CUT: tbclp_cut(); break;
      case CMD_COPY: tbclp_copy(0); break;
      case CMD_PASTE: tbclp_paste(0); break;
      case CMD_CLEAR: tbdo_clear_selection(); break;
      case CMD_GROUP: tbgroup_group(); break;
      case CMD_UNGROUP: tbgroup_ungroup(); break;
      // Select All is the one command left that cmd_perform sends here, in this switch and in the
      // next.
      default:
        tbdo_select_everything();
        break;
    }
    return;
  }
  // Without toolbox or dialog the command becomes an operation record, which cmd_run_operation
  // carries out.
  EditOperation operation;
  switch (id) {
    case CMD_CUT: operation.kind = EDIT_CUT; break;
    case CMD_COPY: operation.kind = EDIT_COPY; break;
    case CMD_PASTE: operation.kind = EDIT_PASTE; break;
    case CMD_CLEAR: operation.kind = EDIT_CLEAR; break;
    case CMD_GROUP: operation.kind = EDIT_GROUP; break;
    case CMD_UNGROUP: operation.kind = EDIT_UNGROUP; break;
    default:
      operation.kind = EDIT_SELECT_ALL;
      break;
  }
  cmd_run_operation(&operation);
}

void cmd_save_command(uint16_t id) {
  // Modified libraries are offered first and the open dialogs store their changes next, so the
  // piece is written with both settled. A refusal at either step ends the command with nothing
  // written.
  if (!clib_ask_save_libraries()) return;
  PieceRecord* piece = open_current_piece();
  if (!cb1_commit_file_dialogs(0, 1, 1, piece->spec)) return;
  if (id == CMD_SAVE_AND_COMPACT) {
    // The 1 makes close_current_piece save through Save As, compacted, without the save question.
    // The piece is closed afterwards.
    close_current_piece(1);
  } else if (id == CMD_SAVE_AS || ndworld_is_untitled(1)) {
    save_save_as(1, piece->spec, 0, 0);
  } else {
    save_save_world(1, 0, 0, 0, 0);
  }
}

// Runs with text edits already ended and cmd_may_run passed, which cmd_do_command sees to. Single
// commands are handled in the switch and return; ids that fall out of it are tried against the
// ranges at the end.
void cmd_perform(uint16_t id, WindowId front) {
  // Read once for the commands that act on one icon; 0 means there is none, and those commands
  // then do nothing or look elsewhere.
  const NodeId current = nmenu_current_icon();
  switch (id) {
    case CMD_NEW_FILE: open_new_piece(); return;
    case CMD_OPEN_FILE: open_open_file_dialog(); return;
    case CMD_CLOSE:
      // With a library window in front or active, Close applies to that window and the piece stays
      // open.
      if (const WindowId library = cmd_library_window(front)) {
        clwnd_close_window(library);
      } else {
        close_current_piece(0);
      }
      return;
    case CMD_SAVE:
    case CMD_SAVE_AS:
    case CMD_SAVE_AND_COMPACT:
      // The save commands are for the piece; with a library window in front or active they do
      // nothing.
      if (!cmd_library_window(front)) cmd_save_command(id);
      return;
    case CMD_FILE_SETUP: wind_a_open(kCmdKindFileSetup, static_cast<int32_t>(cmd_root()), nullptr); return;
    case CMD_NAVIGATION_SETUP: wind_a_open(kCmdKindNavigationSetup, static_cast<int32_t>(cmd_root()), nullptr); return;
    case CMD_VIDEO_SETUP: videos_setup(); return;
    case CMD_IMPORT: dlg_open_command_dialog(id, cmd_file()); return;
    case CMD_SEND: mail_send_front_file(); return;
    case CMD_PACKAGE: {
      // Offered for a library window in front too, where it does nothing:
      // only the current piece is packaged.
      const WindowId library = cmd_library_window(front);
      dlgpack_package(library ? cmd_library_world(library) : 1);
      return;
    }
    case CMD_PAGE_SETUP: prnta_page_setup(); return;
    case CMD_PRINT: {
      const WindowId library = cmd_library_window(front);
      prnta_print_file(library ? maputil_get_window_map_icon(library) : cmd_root());
      return;
    }
    case CMD_PRINT_SCREEN: prnta_print_screen(0); return;
    case CMD_EXIT: quit_post_close(); return;
    case CMD_UNDO:
    case CMD_CUT:
    case CMD_COPY:
    case CMD_PASTE:
    case CMD_CLEAR:
    case CMD_GROUP:
    case CMD_UNGROUP:
    case CMD_SELECT_ALL: cmd_edit_command(id, front); return;
    case CMD_FIND_CHANGE:
      dlgfind_open();
      return;
    case CMD_FIND_AGAIN: dlgfind_find_again(front); return;
    case CMD_GET_INFO:
    case CMD_KEYWORDS:
      if (current) dlg_open_command_dialog(id, static_cast<int32_t>(current));
      return;
    case CMD_PASTE_SPECIAL:
    case CMD_INSERT_OBJECT:
    case CMD_OBJECT_ATTRIBUTES:
    case CMD_OBJECT_CONVERT:
      // These object commands work on the toolbox's selection, so they are ignored while it is not
      // active.
      if (tbwind_is_toolbox_active()) oleobj_menu_command(id, 0);
      return;
    case CMD_LINKS:
      // Links...: there are no linked objects in this system.
      return;
    // With the toolbox active, 0 is passed. Otherwise the command covers the map in front or,
    // without one, the whole piece.
    case CMD_MAKE_STATIC: oleobj_menu_command(id, tbwind_is_toolbox_active() ? 0 : cmd_front_map(front)); return;
    case CMD_CHECK_SPELLING:
    case CMD_BUTTONS:
    case CMD_CURSORS:
    case CMD_DEFINE_STYLES: dlg_open_command_dialog(id, cmd_file()); return;
    case CMD_NEW_VARIABLE:
    case CMD_LOAD_FUNCTION: dlg_open_command_dialog(id, static_cast<int32_t>(cmd_root())); return;
    case CMD_OTHER_FONT:
    case CMD_OTHER_SIZE: dlg_open_command_dialog(id, 0); return;
    case CMD_APPLY_STYLES:
      if (tbwind_is_toolbox_active()) wind_a_open(WND_KIND_TEXT_STYLES, cmd_file(), nullptr);
      return;
    case CMD_EDIT_NAVIGATION:
      if (tbwind_is_toolbox_active()) dlg_open_command_dialog(id, cmd_file());
      return;
    case CMD_SHOW_VARIABLES: wind_a_open(WND_KIND_VARIABLES, 0, nullptr); return;
    case CMD_SHOW_FUNCTIONS: wind_a_open(WND_KIND_FUNCTIONS, 0, nullptr); return;
    case CMD_NUMBER_FORMAT: wind_a_open(kCmdKindNumberFormat, cmd_file(), nullptr); return;
    case CMD_CALCULATIONS:
      if (current) wind_a_open(WND_KIND_CALCULATION, static_cast<int32_t>(current), nullptr);
      return;
    case CMD_CREATE_MODEL: models_create_command(); return;
    case CMD_LOAD_MODEL: models_load_command(); return;
    case CMD_UNLOAD_MODEL: models_unload_command(); return;
    case CMD_NEW_LIBRARY: clwnd_new_library_command(); return;
    case CMD_OPEN_LIBRARY: clwnd_open_library_command(); return;
    case CMD_SHOW_LIBRARY_LINKS: wind_a_open(kCmdKindLibraryLinks, static_cast<int32_t>(cmd_root()), nullptr); return;
    case CMD_EFFECTS:
      if (current) wind_a_open(WINDA_CLASS_EFFECTS, static_cast<int32_t>(current), nullptr);
      return;
    case CMD_TRANSITION: {
      // Without a current icon, the transition of the icon whose dialog
      // 103 is in front.
      NodeId icon = current;
      if (!icon && front && wnd_get_kind(front) == kCmdDialogErase) icon = static_cast<NodeId>(wnd_get_value(front));
      if (icon) wind_a_open(kCmdKindTransition, static_cast<int32_t>(icon), nullptr);
      return;
    }
    case CMD_LINES:
    case CMD_FILLS: wind_a_open(id == CMD_LINES ? WND_KIND_LINES : WND_KIND_FILLS, cmd_file(), nullptr); return;
    case CMD_MODES:
      // The toolbox has a modes window of its own kind; outside it a different kind is opened.
      wind_a_open(tbwind_is_toolbox_active() ? WND_KIND_MODES : kCmdKindModes, cmd_file(), nullptr);
      return;
    case CMD_COLOR:
      // The toolbox comes first, then an active text field, then a dialog in front, which is
      // handed over as a window and not as an icon or file.
      if (tbwind_is_toolbox_active()) {
        wind_a_open(WND_KIND_COLOURS, cmd_file(), nullptr);
      } else if (extextq_is_field_active()) {
        // A depth of 4 bits gives 2 to the power 4, or 16 colours, which is the limit for the
        // smaller colour window.
        wind_a_open(pgdi_screen_depth() <= 4 ? kCmdKindColour16 : kCmdKindColour, cmd_file(), nullptr);
      } else if (cmd_is_dialog(front)) {
        dlg_open_command_dialog(id, static_cast<int32_t>(front));
      }
      return;
    case CMD_BRING_TO_FRONT:
    case CMD_SEND_TO_BACK:
      if (!tbwind_is_toolbox_active()) return;
      if (id == CMD_BRING_TO_FRONT) {
        tbarrange_bring_to_front();
      } else {
        tbarrange_send_to_back();
      }
      return;
    case CMD_SHOW_TOOL_BAR: tbar_show_toolbar(tbar_current(), tbar_is_shown(tbar_current()) ? 0 : 1); return;
    case CMD_SHOW_GRID: cmd_switch_grid(front); return;
    case CMD_SNAP_TO_GRID: tbgrid_set_snap(!tbgrid_get_snap()); return;
    case CMD_ALIGN_OBJECTS: wind_a_open(WND_KIND_ALIGNMENT, cmd_file(), nullptr); return;
    case CMD_SHOW_CONNECTIONS:
      if (current) wind_a_open(kCmdKindConnections, static_cast<int32_t>(current), nullptr);
      return;
    case CMD_LEFT_ALIGN:
    case CMD_CENTER:
    case CMD_RIGHT_ALIGN:
    case CMD_JUSTIFY:
    case CMD_SCROLLING_TEXT: cmd_alignment_command(id); return;
    case CMD_LARGER_SIZE:
    case CMD_SMALLER_SIZE: cmd_step_font_size(id); return;
    case CMD_RUN:
    case CMD_RUN_FROM_FLAG:
      // Clearing the debugger's pause is what sets these two apart from CMD_RUN_WITHOUT_DEBUGGER,
      // which goes straight to cmd_run_piece.
      debugger_clear_pause();
      cmd_run_piece(id);
      return;
    case CMD_PROCEED_OR_PAUSE:
      // The debugger is told before the state changes. CMD_RUN_PROCEED_OR_PAUSE does the same work
      // without telling it.
      debugger_note_proceed_or_pause();
      cmd_proceed_or_pause(front, id);
      return;
    case CMD_SHOW_CURRENT_ICON: cmd_show_current_icon(); return;
    case CMD_JUMP_TO_DISPLAY: cmd_jump_to_display(); return;
    case CMD_TRACE_WINDOW: wind_a_open(kCmdKindTrace, 0, nullptr); return;
    case CMD_STEP_INTO:
    case CMD_STEP_OVER: debugger_step(id == CMD_STEP_OVER ? DEBUGGER_STEP_OVER : DEBUGGER_STEP_INTO); return;
    case CMD_HELP:
    case CMD_HELP_CONTENTS: help_contents(); return;
    case CMD_HELP_POINTER: help_toggle_pointer(); return;
    case CMD_ABOUT: about_show(0); return;
    case CMD_RUN_PROCEED_OR_PAUSE: cmd_proceed_or_pause(front, id); return;
    case CMD_RUN_WITHOUT_DEBUGGER: cmd_run_piece(id); return;
    case CMD_AUTHOR_MENUS: cmd_switch_author_menus(); return;
    default:
      break;
  }
  // Commands whose number carries a value, such as an entry of a list, are recognised by range. An
  // id known to the dispatcher but matched nowhere simply does nothing.
  if (id >= CMD_RECENT_FILE_FIRST && id <= CMD_RECENT_FILE_LAST) {
    nmenu_open_recent_file(id);
  } else if (id >= CMD_LIBRARY_FIRST && id <= CMD_LIBRARY_LAST) {
    // The library is passed as its distance from CMD_LIBRARY_FIRST, so the first library command
    // gives 0.
    clwnd_open_library_window(id - CMD_LIBRARY_FIRST, 0);
  } else if (id >= CMD_OBJECT_VERB_FIRST && id <= CMD_OBJECT_VERB_LAST) {
    oleobj_menu_command(id, 0);
  } else if (id >= CMD_PASTE_MODEL_FIRST && id <= CMD_PASTE_MODEL_LAST) {
    EditOperation operation;
    operation.kind = EDIT_PASTE_MODEL;
    // The number is counted from CMD_PASTE_MODEL_BASE, which is a separate constant from the first
    // id of the range.
    operation.model_number = static_cast<int16_t>(id - CMD_PASTE_MODEL_BASE);
    cmd_run_operation(&operation);
  } else if (id >= CMD_FONT_FIRST && id <= CMD_FONT_LAST) {
    cmd_font_command(id, front);
  } else if (id >= CMD_PLAIN && id <= CMD_SUBSCRIPT) {
    cmd_style_command(id, front);
  } else if (id >= CMD_SIZE_FIRST && id <= CMD_SIZE_LAST) {
    cmd_size_command(id, front);
  }
}

}  // namespace

// The order matters: title edits get their chance while they still exist, unknown commands leave
// before anything is disturbed, then text edits are ended, the toolbox text is committed, the
// command runs and the dialogs are told. 0 means not handled or refused by a text edit, apart from
// an Undo taken by a title edit, which answers 0 too.
int32_t cmd_do_command(uint32_t command) {
  g_cmd_last = command;
  // The command id is the low 16 bits; the upper half is kept in g_cmd_last but plays no part in
  // the choice.
  const uint16_t id = static_cast<uint16_t>(command);
  // Taken before anything runs, so the whole command works with the window that was in front when
  // it was given, even if a step opens or closes one.
  const WindowId front = wnd_get_front_window();
  int32_t answer = 0;
  if (id >= CMD_UNDO && id <= CMD_CLEAR && cmd_title_edit_command(id, front, &answer)) return answer;
  const CmdRange* known = cmd_find_range(kCmdKnown, id);
  if (!known) return 0;
  // Check Spelling leaves the text edit open; for every other known command an edit that will not
  // end stops the command.
  if (id != CMD_CHECK_SPELLING && !maputil_end_text_edits(nullptr)) return 0;
  // Unfinished toolbox text blocks the command, yet the answer is 1, so the caller treats it as
  // handled.
  if (!cmd_may_run(id)) return cmd_tail();
  cmd_perform(id, front);
  if (!known->direct) cmd_notify_dialogs(id);
  return cmd_tail();
}

// Looks in the table and changes nothing, so it can be asked without running the command.
int32_t cmd_knows_command(uint32_t command) {
  return cmd_find_range(kCmdKnown, static_cast<uint16_t>(command)) ? 1 : 0;
}

uint32_t cmd_last_command() { return g_cmd_last; }

void cmd_forget_last_command() { g_cmd_last = 0; }

// More than a question: a command outside the exempt ranges makes the toolbox commit its text
// edit, and the answer tells whether that worked.
int32_t cmd_may_run(uint32_t command) {
  if (cmd_find_range(kCmdAlwaysAllowed, static_cast<uint16_t>(command))) return 1;
  return tbtext_commit_text_edit() ? 1 : 0;
}

// Ids outside Plain to Subscript return the style unchanged, which also keeps the table index
// within bounds.
int32_t cmd_switched_style(int32_t style, uint32_t command) {
  if (command < CMD_PLAIN || command > CMD_SUBSCRIPT) return style;
  const CmdStyleBits& bits = kCmdStyleBits[command - CMD_PLAIN];
  // A bit that is already on is switched off and the rest stays. Plain has bit 0, so this test
  // fails for it and it goes on to clear.
  if (style & bits.bit) return style & ~bits.bit;
  // The entry's other bits are cleared and its own is set. With style 0x21 and the last entry,
  // 0x20 is cleared and 0x40 set, giving 0x41; Plain turns 0x183 into 0x180, keeping the bits
  // above the low seven.
  return (style & ~(bits.clear & ~bits.bit)) | bits.bit;
}

// Without Shift the size changes by one point. With Shift it follows kCmdSizeList, and beyond the
// list it moves in multiples of 12. A result outside 1 to kCmdMaxFontSize becomes 0, which the
// caller takes as a refusal.
int32_t cmd_stepped_font_size(int32_t size, int32_t larger, int32_t shift) {
  // Held in 64 bits so that adding to the largest 32-bit size cannot overflow before the range
  // check.
  int64_t result = size;
  if (!shift) {
    result += larger ? 1 : -1;
  } else if (larger) {
    if (size >= 72) {
      // Goes to the next multiple of 12 above the size: 72 gives (6 + 1) * 12 = 84, and 80 gives
      // 84 as well.
      result = (int64_t{size} / 12 + 1) * 12;
    } else if (size < 8) {
      result = size + 1;
    } else {
      // Sizes 8 to 71 get here, so a larger entry exists, with 72 as the last; 20 becomes 24.
      for (int32_t entry : kCmdSizeList) {
        if (entry > size) {
          result = entry;
          break;
        }
      }
    }
  } else {
    if (size <= 9) {
      // From 9 down there is no smaller list entry, so the step is one point. Size 1 gives 0 and
      // is refused.
      result = int64_t{size} - 1;
    } else if (size > 84) {
      // Above 84 the step is down to a lower multiple of 12: 96 gives (8 - 1) * 12 = 84. Size 84
      // itself uses the list and becomes 72.
      result = (int64_t{size} / 12 - 1) * 12;
    } else {
      // Runs through without a break, so the last smaller entry remains; 20 becomes 18. Sizes 10
      // to 84 get here, and 9 is smaller than all of them.
      for (int32_t entry : kCmdSizeList) {
        if (entry < size) result = entry;
      }
    }
  }
  // 32767 stepped up would be 32768, which no longer fits a 16-bit size, so the answer is 0.
  return result >= 1 && result <= kCmdMaxFontSize ? static_cast<int32_t>(result) : 0;
}

void cmd_step_font_size(uint32_t command) {
  const WindowId front = wnd_get_front_window();
  CmdTextTarget target = kCmdNoTarget;
  int32_t size = 0;
  TextAttributes attributes{};
  // The toolbox is the target only if it reports a size. If it does not, the search goes on to the
  // calculation window, a dialog that reports a size, and last the active field.
  if (tbwind_is_toolbox_active() && (tbattrib_get_attributes(&attributes, kCmdToolboxRequest) & TEXT_ATTR_SIZE)) {
    target = kCmdToolbox;
    size = attributes.size;
  } else if (cmd_is_calc_window(front)) {
    target = kCmdCalcWindow;
    size = ini_get_int(kCmdPreferences, kCmdCalcSize, kCmdCalcSizeDefault);
  } else if (cmd_is_dialog(front) && (cmd_dialog_text(&attributes) & TEXT_ATTR_SIZE)) {
    target = kCmdDialog;
    size = attributes.size;
  } else if (extextq_is_field_active()) {
    target = kCmdField;
    size = extextq_get_field_font_size();
  } else {
    return;
  }
  const int32_t stepped =
      cmd_stepped_font_size(size, command == CMD_LARGER_SIZE ? 1 : 0, pinput_key_down(VK_SHIFT) ? 1 : 0);
  // A step past either limit beeps and leaves the size as it was.
  if (!stepped) {
    psound_beep(-1);
    return;
  }
  cmd_size_to(target, front, stepped);
}

// The engine is restarted before the presentation window is shown, and the unfreeze message
// follows. The starting flag covers the whole sequence and is cleared on both ways out.
void cmd_run_piece(uint32_t command) {
  if (!cmd_prepare_run()) {
    cmd_set_starting_run(0);
    return;
  }
  cmd_reset_for_run();
  // The flag's icon is passed for a run from the flag; every other run command passes 0.
  ex_restart(command == CMD_RUN_FROM_FLAG ? mark_get_marker_icon(MARK_START_FLAG) : 0);
  sim_show_window(0);
  ex_broadcast_message(EX_MSG_UNFREEZE);
  // A caption hidden by an earlier pause or by the author menus command is brought back for the
  // run.
  if (wndpt_presentation_hides_menu() && wndpt_is_main_caption_hidden()) wndpt_set_main_caption_hidden(false);
  if (const WindowId window = sim_get_window()) {
    // Invalidating marks the whole window for painting and the update paints it at once, instead
    // of when the message loop next gets to it.
    ppaint_invalidate_rect(window, nullptr, true);
    ppaint_update_window(window);
  }
  cmd_set_starting_run(0);
}

// Both arguments are ignored. An engine that is not frozen with a presentation window open means a
// run in progress, which is paused; in every other case the run goes on.
void cmd_proceed_or_pause(WindowId, uint32_t) {
  if (!exkernel_is_frozen() && wnd_find_kind(WND_KIND_PRESENTATION)) {
    cmd_pause_piece();
    return;
  }
  if (!cmd_prepare_run()) {
    cmd_set_starting_run(0);
    return;
  }
  sim_show_window(0);
  // Response areas are shown while paused and taken away for the run; cmd_pause_piece does the
  // opposite.
  exanswer_show_response_areas(0, 0);
  tbdo_deselect_all();
  // Set before ex_run_kernel, so the kernel is entered with the run already marked as running.
  ex_set_running(1);
  const WindowId main = main_get_window();
  // cmd_run_piece brings the caption back whatever the window's size; here and in cmd_pause_piece
  // it changes only when the main window is maximized.
  if (main && pwin_is_maximized(main) && wndpt_presentation_hides_menu() && wndpt_is_main_caption_hidden()) {
    wndpt_set_main_caption_hidden(false);
  }
  // The starting flag stays set until this call returns.
  ex_run_kernel();
  cmd_set_starting_run(0);
}

// The counterpart of the proceed path: the engine stops, the response areas appear and, in a
// maximized main window whose menu the presentation hides, the caption is hidden.
void cmd_pause_piece() {
  sim_show_window(0);
  ex_set_running(0);
  exanswer_show_response_areas(1, 0);
  const WindowId main = main_get_window();
  if (main && pwin_is_maximized(main) && wndpt_presentation_hides_menu() && !wndpt_is_main_caption_hidden()) {
    wndpt_set_main_caption_hidden(true);
  }
}

// Stops the engine and nothing else: no window is shown, and the response areas and the caption
// stay as they are.
void cmd_pause_presentation() { ex_set_running(0); }

// A plain value and not a count: the first clearing ends the state, however often it was set.
void cmd_set_starting_run(int32_t flag) { g_cmd_starting_run = flag; }

int32_t cmd_is_starting_run() { return g_cmd_starting_run; }

// The block is zeroed and carries just the 16-bit command id in its control member, in which the
// dialogs receive it.
void cmd_notify_dialogs(uint32_t command) {
  DialogMessage block{};
  block.control = static_cast<int32_t>(command & 0xFFFF);
  dlg_broadcast(DLG_MSG_COMMAND, &block);
}
