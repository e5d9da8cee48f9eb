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
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "flowline/tbar.h"
#include "flowline/tbattrib.h"
#include "flowline/tbgrid.h"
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
#include "shell/about.h"
#include "shell/close.h"
#include "shell/dlgpack.h"
#include "shell/prnta.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/open.h"
#include "shell/quit.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

uint32_t g_cmd_last = 0;
int32_t g_cmd_starting_run = 0;

constexpr uint16_t kCmdAuthorMenus = 32752;
// What the text commands ask of the toolbox's selection: every style bit,
// the face, size, scrolling, alignment and the rest of the text members.
constexpr uint32_t kCmdToolboxRequest = 0x1FF7F;

// The commands the dispatcher knows, as ranges; `direct` when the tail
// follows the command without dialog message 29.
struct CmdRange {
  uint16_t first;
  uint16_t last;
  bool direct;
};
constexpr CmdRange kCmdKnown[] = {
    {101, 102, true},   {103, 103, false},  {105, 108, true},   {109, 115, false},  {116, 116, true},
    {117, 123, false},  {130, 130, false},  {201, 212, false},  {214, 219, false},  {225, 275, false},
    {301, 306, false},  {401, 403, false},  {405, 480, false},  {491, 491, false},  {493, 494, false},
    {501, 599, false},  {601, 614, false},  {701, 900, false},  {901, 901, true},   {911, 916, false},
    {922, 995, false},  {996, 996, true},   {997, 998, false},  {1001, 1008, false}, {1101, 1104, false},
    {1106, 1107, false}, {kCmdAuthorMenus, kCmdAuthorMenus, false},
};

// Commands that never wait for the toolbox's text to be finished.
constexpr CmdRange kCmdAlwaysAllowed[] = {
    {103, 103, false}, {201, 205, false}, {208, 208, false}, {213, 213, false}, {219, 219, false},
    {301, 305, false}, {603, 606, false}, {609, 612, false}, {701, 901, false}, {911, 918, false},
    {922, 927, false}, {929, 998, false}, {1101, 1104, false},
};

template <size_t N>
const CmdRange* cmd_find_range(const CmdRange (&table)[N], uint16_t id) {
  for (const CmdRange& range : table) {
    if (id >= range.first && id <= range.last) return &range;
  }
  return nullptr;
}

// Style commands 911 to 916: the bit switched and the bits cleared when it
// is switched on.
struct CmdStyleBits {
  int32_t bit;
  int32_t clear;
};
constexpr CmdStyleBits kCmdStyleBits[] = {{0, 0x7F}, {1, 1}, {2, 2}, {4, 4}, {0x20, 0x60}, {0x40, 0x60}};

constexpr int32_t kCmdSizeList[] = {9, 10, 12, 14, 18, 24, 36, 48, 60, 72};
constexpr int32_t kCmdMaxFontSize = 32767;

constexpr const char* kCmdPreferences = "Preferences";
constexpr const char* kCmdCalcFont = "CalcFont";
constexpr const char* kCmdCalcSize = "CalcSize";
constexpr int32_t kCmdCalcSizeDefault = 8;

// Window kinds the Data, Attributes and Try It menus open.
constexpr int32_t kCmdKindFileSetup = 133;
constexpr int32_t kCmdKindNavigationSetup = 159;
constexpr int32_t kCmdKindFind = 154;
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

bool cmd_is_dialog(WindowId window) {
  const int16_t kind = wnd_get_kind(window);
  return window && kind >= WND_KIND_FRAMEWORK_FIRST && kind <= WND_KIND_FRAMEWORK_LAST;
}

bool cmd_is_calc_window(WindowId window) { return window && wnd_get_kind(window) == WND_KIND_CALCULATION; }

// The dialog's text attributes (what the text commands read); 0 when the
// dialog reports none.
uint32_t cmd_dialog_text(TextAttributes* out) {
  *out = {};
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

int32_t cmd_file() { return cmd_file_number() << 16; }

int32_t cmd_tail() {
  tbkvp_request_toolbar_update();
  debugger_request_refresh(0);
  return 1;
}

// ---- the in-place title edits -----------------------------------------------

WindowId cmd_library_window(WindowId front) {
  if (front && wnd_get_kind(front) == WND_KIND_LIBRARY) return front;
  const WindowId active = wnd_get_active();
  return active && wnd_get_kind(active) == WND_KIND_LIBRARY ? active : 0;
}

// The world of a library window's library.
int32_t cmd_library_world(WindowId library) { return ndworld_node_world(maputil_get_window_map_icon(library)); }

// The map of the map window in front, else the root (the whole piece).
NodeId cmd_front_map(WindowId front) {
  const NodeId map = front && wnd_get_kind(front) == WND_KIND_MAP ? maputil_get_window_map_icon(front) : 0;
  return map ? map : cmd_root();
}

void cmd_forget_undo() {
  if (const MemHandle released = cmd_clear_operation()) set_free(released);
}

// Commands 201 to 205 taken by a title edit: true, with the answer.
bool cmd_title_edit_command(uint16_t id, WindowId front, int32_t* answer) {
  const WindowId library = cmd_library_window(front);
  const bool map_edit = maputil_title_edit_icon() != 0;
  const bool library_edit = library && clwnd_title_edit_icon(library) != 0;
  const bool used = map_edit && maputil_title_edit_used();
  int16_t start = 0, end = 0;
  maputil_get_title_selection(&start, &end);
  switch (id) {
    case 201:
      // A response of type 8 shows a title it does not keep: its edit is
      // always cancelled.
      if (map_edit && (maputil_is_title_modified() || node_get_response_type(maputil_title_edit_icon()) == 8)) {
        maputil_cancel_title_edit();
      } else if (!(library_edit && clwnd_is_title_modified(library) && clwnd_undo_title_edit(library))) {
        return false;
      }
      cmd_forget_undo();
      *answer = 0;
      return true;
    case 202:
    case 203:
    case 204: {
      const uint32_t message = id == 202 ? MSG_CUT : id == 203 ? MSG_COPY : MSG_PASTE;
      if (library_edit) {
        cmd_forget_undo();
        clwnd_send_title_edit(library, message);
      } else if (used && (id == 204 || start != end)) {
        if (message == MSG_CUT) maputil_title_edit_cut();
        if (message == MSG_COPY) maputil_title_edit_copy();
        if (message == MSG_PASTE) maputil_title_edit_paste();
      } else {
        return false;
      }
      *answer = cmd_tail();
      return true;
    }
    case 205:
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
  char face[NMENU_FACE_MAX + 1] = {};
  nmenu_get_font_for_command(id, face, sizeof face);
  if (!face[0]) return;
  if (cmd_is_calc_window(front)) {
    ini_put_string(kCmdPreferences, kCmdCalcFont, face);
  } else if (extextq_is_field_active()) {
    extextq_set_field_font(face);
  } else if (cmd_is_dialog(front)) {
    dlg_set_font(front, face);
  } else if (tbwind_is_toolbox_active()) {
    TextAttributes attributes{};
    std::memcpy(attributes.face, face, strnlen(face, sizeof attributes.face - 1));
    tbattrib_set_attributes(&attributes, TEXT_ATTR_FACE);
  }
}

void cmd_set_calc_size(int32_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", size);
  ini_put_string(kCmdPreferences, kCmdCalcSize, text);
}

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
    if (!(cmd_dialog_text(&attributes) & TEXT_ATTR_STYLES)) return;
    // The style word as the command leaves it, every bit of it.
    dlg_set_text_style(front, cmd_switched_style(attributes.style, id), 0xFFFF);
  }
}

void cmd_alignment_command(uint16_t id) {
  if (!tbwind_is_toolbox_active()) return;
  TextAttributes attributes{};
  if (id == 926) {
    if (!(tbattrib_get_attributes(&attributes, kCmdToolboxRequest) & TEXT_ATTR_SCROLLING)) return;
    attributes.scrolling = attributes.scrolling ? 0 : 1;
    tbattrib_set_attributes(&attributes, TEXT_ATTR_SCROLLING);
    return;
  }
  attributes.alignment = static_cast<int16_t>(id - 922);
  tbattrib_set_attributes(&attributes, TEXT_ATTR_ALIGNMENT);
}

// ---- run commands -------------------------------------------------------------

// Steps 1 and 2 of a run: the display being edited is closed and the
// file's dialogs accept their changes; false when either refuses.
bool cmd_prepare_run() {
  cmd_set_starting_run(1);
  if (image_get_edited_icon() && !image_close_display()) return false;
  return cb1_commit_file_dialogs(0, 1, 1, open_current_piece()->spec) != 0;
}

// Step 3 of a run: what the last run or the authoring left behind goes.
void cmd_reset_for_run() {
  tbwind_reset_alignment();
  rmlru_evict_all();
  cache_flush();
  jmp_clear_stack();
}

void cmd_switch_grid(WindowId front) {
  const bool shown = !tbgrid_is_shown();
  tbgrid_set_shown(shown);
  ndworld_set_dirty(1, 1);
  if (cmd_is_dialog(front)) dlg_set_grid_shown(front, shown ? 1 : 0);
}

void cmd_show_current_icon() {
  NodeId icon = image_get_edited_icon();
  if (!icon) icon = exkernel_current_icon();
  const uint32_t index = icon & 0xFFFF;
  if (icon && index != 0 && index != 1) {
    maputil_show_icon_in_map(icon);
    return;
  }
  if (!ex_is_started()) return;
  const NodeId root = cmd_root();
  const int32_t count = node_count_children(root);
  if (count > 0) maputil_show_icon_in_map(node_nth_child(count, root));
}

void cmd_jump_to_display() {
  if (sim_get_window()) {
    sim_request_close();
    return;
  }
  cmd_set_starting_run(1);
  sim_show_window(0);
  cmd_set_starting_run(0);
}

void cmd_switch_author_menus() {
  if (!wndpt_presentation_hides_menu()) return;
  wndpt_set_main_caption_hidden(!wndpt_is_main_caption_hidden());
}

// ---- the command table ----------------------------------------------------

void cmd_edit_command(uint16_t id, WindowId front) {
  if (cmd_is_dialog(front) && id != 206 && id != 207) {
    dlg_edit_command(front, id);
    return;
  }
  if (id == 201) {
    if (tbwind_is_toolbox_active()) {
      tbdo_undo();
    } else if (exsim_moved_object_unchanged()) {
      exsim_undo_move();
    } else {
      cmd_undo_operation();
    }
    return;
  }
  if (tbwind_is_toolbox_active()) {
    switch (id) {
      case 202:
        tbdo_copy_selection(1);
        break;
      case 203:
        tbdo_copy_selection(0);
        break;
      case 204:
        tbdo_paste();
        break;
      case 205:
        tbdo_delete_selection();
        break;
      case 206:
        tbdo_group_selection(1);
        break;
      case 207:
        tbdo_group_selection(0);
        break;
      default:
        tbdo_select_all();
        break;
    }
    return;
  }
  EditOperation operation;
  switch (id) {
    case 202:
      operation.kind = EDIT_CUT;
      break;
    case 203:
      operation.kind = EDIT_COPY;
      break;
    case 204:
      operation.kind = EDIT_PASTE;
      break;
    case 205:
      operation.kind = EDIT_CLEAR;
      break;
    case 206:
      operation.kind = EDIT_GROUP;
      break;
    case 207:
      operation.kind = EDIT_UNGROUP;
      break;
    default:
      operation.kind = EDIT_SELECT_ALL;
      break;
  }
  cmd_run_operation(&operation);
}

void cmd_save_command(uint16_t id) {
  if (!clib_ask_save_libraries()) return;
  PieceRecord* piece = open_current_piece();
  if (!cb1_commit_file_dialogs(0, 1, 1, piece->spec)) return;
  if (id == 108) {
    close_current_piece(1);
  } else if (id == 107 || ndworld_is_untitled(1)) {
    save_save_as(1, piece->spec, 0, 0);
  } else {
    save_save_world(1, 0, 0, 0, 0);
  }
}

void cmd_perform(uint16_t id, WindowId front) {
  const NodeId current = nmenu_current_icon();
  switch (id) {
    case 101:
      open_new_piece();
      return;
    case 102:
      open_open_file_dialog();
      return;
    case 105:
      if (const WindowId library = cmd_library_window(front)) {
        clwnd_close_window(library);
      } else {
        close_current_piece(0);
      }
      return;
    case 106:
    case 107:
    case 108:
      if (!cmd_library_window(front)) cmd_save_command(id);
      return;
    case 109:
      wind_a_open(kCmdKindFileSetup, static_cast<int32_t>(cmd_root()), nullptr);
      return;
    case 110:
      wind_a_open(kCmdKindNavigationSetup, static_cast<int32_t>(cmd_root()), nullptr);
      return;
    case 111:
      videos_setup();
      return;
    case 103:
    case 130:
      dlg_open_command_dialog(id, cmd_file());
      return;
    case 112: {
      // Offered for a library window in front too, where it does nothing:
      // only the current piece is packaged.
      const WindowId library = cmd_library_window(front);
      dlgpack_package(library ? cmd_library_world(library) : 1);
      return;
    }
    case 113:
      prnta_page_setup();
      return;
    case 114: {
      const WindowId library = cmd_library_window(front);
      prnta_print_file(library ? maputil_get_window_map_icon(library) : cmd_root());
      return;
    }
    case 115:
      prnta_print_screen(0);
      return;
    case 116:
      quit_post_close();
      return;
    case 201:
    case 202:
    case 203:
    case 204:
    case 205:
    case 206:
    case 207:
    case 208:
      cmd_edit_command(id, front);
      return;
    case 209:
      if (const WindowId find = wnd_find_kind(kCmdKindFind)) {
        wnd_bring_to_front(find);
      } else {
        wind_a_open(kCmdKindFind, cmd_file(), nullptr);
      }
      return;
    case 210:
      dlgfind_find_again(front);
      return;
    case 211:
    case 613:
      if (current) dlg_open_command_dialog(id, static_cast<int32_t>(current));
      return;
    case 212:
    case 214:
    case 216:
    case 217:
      if (tbwind_is_toolbox_active()) oleobj_menu_command(id, 0);
      return;
    case 215:
      // Links...: there are no linked objects in this system.
      return;
    case 218:
      oleobj_menu_command(id, tbwind_is_toolbox_active() ? 0 : cmd_front_map(front));
      return;
    case 219:
    case 493:
    case 494:
    case 928:
      dlg_open_command_dialog(id, cmd_file());
      return;
    case 301:
    case 304:
      dlg_open_command_dialog(id, static_cast<int32_t>(cmd_root()));
      return;
    case 901:
    case 996:
      dlg_open_command_dialog(id, 0);
      return;
    case 927:
      if (tbwind_is_toolbox_active()) wind_a_open(WND_KIND_TEXT_STYLES, cmd_file(), nullptr);
      return;
    case 929:
      if (tbwind_is_toolbox_active()) dlg_open_command_dialog(id, cmd_file());
      return;
    case 302:
      wind_a_open(WND_KIND_VARIABLES, 0, nullptr);
      return;
    case 303:
      wind_a_open(WND_KIND_FUNCTIONS, 0, nullptr);
      return;
    case 305:
      wind_a_open(kCmdKindNumberFormat, cmd_file(), nullptr);
      return;
    case 306:
      if (current) wind_a_open(WND_KIND_CALCULATION, static_cast<int32_t>(current), nullptr);
      return;
    case 401:
      models_create_command();
      return;
    case 402:
      models_load_command();
      return;
    case 403:
      models_unload_command();
      return;
    case 405:
      clwnd_new_library_command();
      return;
    case 406:
      clwnd_open_library_command();
      return;
    case 491:
      wind_a_open(kCmdKindLibraryLinks, static_cast<int32_t>(cmd_root()), nullptr);
      return;
    case 601:
      if (current) wind_a_open(WINDA_CLASS_EFFECTS, static_cast<int32_t>(current), nullptr);
      return;
    case 602: {
      // Without a current icon, the transition of the icon whose dialog
      // 103 is in front.
      NodeId icon = current;
      if (!icon && front && wnd_get_kind(front) == kCmdDialogErase) icon = static_cast<NodeId>(wnd_get_value(front));
      if (icon) wind_a_open(kCmdKindTransition, static_cast<int32_t>(icon), nullptr);
      return;
    }
    case 603:
    case 604:
      wind_a_open(id == 603 ? WND_KIND_LINES : WND_KIND_FILLS, cmd_file(), nullptr);
      return;
    case 605:
      wind_a_open(tbwind_is_toolbox_active() ? WND_KIND_MODES : kCmdKindModes, cmd_file(), nullptr);
      return;
    case 606:
      if (tbwind_is_toolbox_active()) {
        wind_a_open(WND_KIND_COLOURS, cmd_file(), nullptr);
      } else if (extextq_is_field_active()) {
        wind_a_open(pgdi_screen_depth() <= 4 ? kCmdKindColour16 : kCmdKindColour, cmd_file(), nullptr);
      } else if (cmd_is_dialog(front)) {
        dlg_open_command_dialog(id, static_cast<int32_t>(front));
      }
      return;
    case 607:
    case 608:
      if (tbwind_is_toolbox_active()) tbdo_order_selection(id == 607 ? 1 : 0);
      return;
    case 609:
      tbar_show_toolbar(tbar_current(), tbar_is_shown(tbar_current()) ? 0 : 1);
      return;
    case 610:
      cmd_switch_grid(front);
      return;
    case 611:
      tbgrid_set_snap(!tbgrid_is_snap_on());
      return;
    case 612:
      wind_a_open(WND_KIND_ALIGNMENT, cmd_file(), nullptr);
      return;
    case 614:
      if (current) wind_a_open(kCmdKindConnections, static_cast<int32_t>(current), nullptr);
      return;
    case 922:
    case 923:
    case 924:
    case 925:
    case 926:
      cmd_alignment_command(id);
      return;
    case 997:
    case 998:
      cmd_step_font_size(id);
      return;
    case 1001:
    case 1002:
      debugger_clear_pause();
      cmd_run_piece(id);
      return;
    case 1003:
      debugger_note_proceed_or_pause();
      cmd_proceed_or_pause(front, id);
      return;
    case 1004:
      cmd_show_current_icon();
      return;
    case 1005:
      cmd_jump_to_display();
      return;
    case 1006:
      wind_a_open(kCmdKindTrace, 0, nullptr);
      return;
    case 1007:
    case 1008:
      debugger_step(id == 1008 ? DEBUGGER_STEP_OVER : DEBUGGER_STEP_INTO);
      return;
    case 1101:
    case 1102:
      help_contents();
      return;
    case 1103:
      help_toggle_pointer();
      return;
    case 1104:
      about_show(0);
      return;
    case 1106:
      cmd_proceed_or_pause(front, id);
      return;
    case 1107:
      cmd_run_piece(id);
      return;
    case kCmdAuthorMenus:
      cmd_switch_author_menus();
      return;
    default:
      break;
  }
  if (id >= 117 && id <= 123) {
    nmenu_open_recent_file(id);
  } else if (id >= 407 && id <= 480) {
    clwnd_open_library_window(id - 407, nullptr);
  } else if (id >= 225 && id <= 275) {
    oleobj_menu_command(id, 0);
  } else if (id >= 501 && id <= 599) {
    EditOperation operation;
    operation.kind = EDIT_PASTE_MODEL;
    operation.model_number = static_cast<int16_t>(id - 500);
    cmd_run_operation(&operation);
  } else if (id >= 701 && id <= 900) {
    cmd_font_command(id, front);
  } else if (id >= 911 && id <= 916) {
    cmd_style_command(id, front);
  } else if (id >= 930 && id <= 995) {
    cmd_size_command(id, front);
  }
}

}  // namespace

int32_t cmd_do_command(uint32_t command) {
  g_cmd_last = command;
  const uint16_t id = static_cast<uint16_t>(command);
  const WindowId front = wnd_get_front_window();
  int32_t answer = 0;
  if (id >= 201 && id <= 205 && cmd_title_edit_command(id, front, &answer)) return answer;
  const CmdRange* known = cmd_find_range(kCmdKnown, id);
  if (!known) return 0;
  if (id != 219 && !maputil_end_text_edits(nullptr)) return 0;
  if (!cmd_may_run(id)) return cmd_tail();
  cmd_perform(id, front);
  if (!known->direct) cmd_notify_dialogs(id);
  return cmd_tail();
}

uint32_t cmd_last_command() { return g_cmd_last; }

void cmd_forget_last_command() { g_cmd_last = 0; }

int32_t cmd_may_run(uint32_t command) {
  if (cmd_find_range(kCmdAlwaysAllowed, static_cast<uint16_t>(command))) return 1;
  return tbtext_commit_text_edit() ? 1 : 0;
}

int32_t cmd_switched_style(int32_t style, uint32_t command) {
  if (command < 911 || command > 916) return style;
  const CmdStyleBits& bits = kCmdStyleBits[command - 911];
  if (style & bits.bit) return style & ~bits.bit;
  return (style & ~(bits.clear & ~bits.bit)) | bits.bit;
}

int32_t cmd_stepped_font_size(int32_t size, int32_t larger, int32_t shift) {
  int64_t result = size;
  if (!shift) {
    result += larger ? 1 : -1;
  } else if (larger) {
    if (size >= 72) {
      result = (int64_t{size} / 12 + 1) * 12;
    } else if (size < 8) {
      result = size + 1;
    } else {
      for (int32_t entry : kCmdSizeList) {
        if (entry > size) {
          result = entry;
          break;
        }
      }
    }
  } else {
    if (size <= 9) {
      result = int64_t{size} - 1;
    } else if (size > 84) {
      result = (int64_t{size} / 12 - 1) * 12;
    } else {
      for (int32_t entry : kCmdSizeList) {
        if (entry < size) result = entry;
      }
    }
  }
  return result >= 1 && result <= kCmdMaxFontSize ? static_cast<int32_t>(result) : 0;
}

void cmd_step_font_size(uint32_t command) {
  const WindowId front = wnd_get_front_window();
  CmdTextTarget target = kCmdNoTarget;
  int32_t size = 0;
  TextAttributes attributes{};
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
  const int32_t stepped = cmd_stepped_font_size(size, command == NMENU_SIZE_UP ? 1 : 0, pinput_key_down(VK_SHIFT) ? 1 : 0);
  if (!stepped) {
    psound_beep(-1);
    return;
  }
  cmd_size_to(target, front, stepped);
}

void cmd_run_piece(uint32_t command) {
  if (!cmd_prepare_run()) {
    cmd_set_starting_run(0);
    return;
  }
  cmd_reset_for_run();
  ex_restart(command == 1002 ? mark_get_marker_icon(MARK_START_FLAG) : 0);
  sim_show_window(0);
  ex_broadcast_message(EX_MSG_UNFREEZE);
  if (wndpt_presentation_hides_menu() && wndpt_is_main_caption_hidden()) wndpt_set_main_caption_hidden(false);
  if (const WindowId window = sim_get_window()) {
    ppaint_invalidate_rect(window, nullptr, true);
    ppaint_update_window(window);
  }
  cmd_set_starting_run(0);
}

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
  exanswer_show_response_areas(0, 0);
  tbdo_deselect_all();
  ex_set_running(1);
  const WindowId main = main_get_window();
  if (main && pwin_is_maximized(main) && wndpt_presentation_hides_menu() && wndpt_is_main_caption_hidden()) {
    wndpt_set_main_caption_hidden(false);
  }
  ex_run_kernel();
  cmd_set_starting_run(0);
}

void cmd_pause_piece() {
  sim_show_window(0);
  ex_set_running(0);
  exanswer_show_response_areas(1, 0);
  const WindowId main = main_get_window();
  if (main && pwin_is_maximized(main) && wndpt_presentation_hides_menu() && !wndpt_is_main_caption_hidden()) {
    wndpt_set_main_caption_hidden(true);
  }
}

void cmd_pause_presentation() { ex_set_running(0); }

void cmd_set_starting_run(int32_t flag) { g_cmd_starting_run = flag; }

int32_t cmd_is_starting_run() { return g_cmd_starting_run; }

void cmd_notify_dialogs(uint32_t command) {
  DialogMessage block{};
  block.control = static_cast<int32_t>(command & 0xFFFF);
  dlg_broadcast(DLG_MSG_COMMAND, &block);
}
