// The main window: its class, making it, its window procedure and the
// other-instance question; the loop's filtering is in mainkey.cpp.
#include "shell/mainwnd.h"

#include "core/fspglue.h"
#include "platform/pctl.h"
#include "resources/alertids.h"
#include "resources/menucmd.h"
#include "resources/strids.h"
#include "shell/prnta.h"
#include "core/message.h"
#include "core/rmhnd.h"
#include "dialogs/dlg.h"
#include "engine/ex.h"
#include "engine/exmod.h"
#include "engine/exkey.h"
#include "engine/exrec.h"
#include "engine/key.h"
#include "engine/mnsys.h"
#include "flowline/palette.h"
#include "flowline/tbar.h"
#include "graphics/color.h"
#include "graphics/dispupd.h"
#include "graphics/fontstk.h"
#include "graphics/mainwin.h"
#include "model/clib.h"
#include "platform/patom.h"
#include "platform/pinstance.h"
#include "platform/pbrush.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/help.h"
#include "shell/open.h"
#include "shell/qap.h"
#include "shell/quit.h"
#include "desk/windoid.h"
#include "desk/wndpt.h"
#include "shell/winmain.h"
#include "desk/wnd.h"
#include "shell/nmenu.h"

namespace {

constexpr int32_t kMainIcon = 1;
constexpr int32_t kMainMenu = 1;
constexpr int32_t kMainAppWorkspaceColour = 12;
// The hit-test code, carried in wparam of a non-client mouse message, that stands for the menu
// bar.
constexpr int32_t kMainMenuBarHit = 5;
constexpr uint32_t kMainKeyMenu = 0xF100;  // the system command of Alt for the menu
// The size of a path with its terminator, so main_on_file_open_query keeps at most 260 characters
// of an atom's name.
constexpr int32_t kMainPathLimit = 261;
// Set in the window system's own commands such as 0xF100; a MSG_SYSCOMMAND id without it is
// treated as one of the program's commands.
constexpr uint32_t kMainSystemCommandBit = 0x8000;
constexpr uint32_t kMainHighestCommand = 0x7FF0;
constexpr uint32_t kMainPaletteChangedNotice = 31;
// PWIN_STYLE_CLIPCHILDREN keeps the frame's own painting out of the authoring windows, which are
// its children.
constexpr uint32_t kMainStyle = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME |
                                PWIN_STYLE_MINIMIZEBOX | PWIN_STYLE_MAXIMIZEBOX | PWIN_STYLE_CLIPCHILDREN;

// Still 0 while MSG_CREATE and the other messages sent during pwin_create are handled, because
// main_create_window sets it only afterwards.
WindowId g_main = 0;
AccelId g_accelerators = 0;
// Made once and kept for later calls, since the registered class goes on using it after a window
// is destroyed.
GdiId g_main_background = 0;
// The activation flag last passed to an authoring window; -1 equals neither 0 nor 1, so the first
// flag after MSG_CREATE gets through.
int32_t g_forwarded_activation = -1;
PinstanceId g_main_instance = 0;

// The answer of one open file: 2 when it is not that file.
int32_t main_ask_slot(int32_t slot, SpecRoot* spec) {
  return slot > 0 ? rmhnd_same_file_writable(slot, spec) : PINSTANCE_NOT_OPEN;
}

// The result is 0 whether or not the window goes, as the message counts as handled either way.
// close_current_piece comes first because it can refuse; the toolbar and window are touched only
// once it has agreed.
int32_t main_on_close(WindowId window) {
  if (dlg_is_blocking_dialog_open()) return 0;
  if (!close_current_piece(0)) return 0;
  // The menu bar and its check marks come with the menus.
  tbar_delete_toolbar(tbar_current());
  // Leads to MSG_DESTROY in main_window_proc, which posts the quit that ends the loop.
  pwin_destroy(window);
  return 0;
}

// The result is the answer to the system: 0 refuses the end of the session. The window stays even
// on a yes, since the session may still go on; quit_shutdown waits for MSG_ENDSESSION.
int32_t main_on_query_end_session() {
  if (dlg_is_blocking_dialog_open()) {
    message_alert(ALERT_CANNOT_CLOSE);
    return 0;
  }
  return close_current_piece(0);
}

// Sorts a command three ways: closing the active authoring window, a system command for the
// default procedure, or a program command for cmd_do_command. Whatever cmd_do_command does not
// take also ends at the default procedure.
int32_t main_on_command(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  const uint32_t id = wparam & 0xFFFF;
  if (message == MSG_COMMAND && id == CMD_CLOSE_WINDOW) {
    const WindowId active = wnd_get_active();
    if (active) {
      // Stays false when the active window's system menu has no close entry, so such a window is
      // left alone just like one whose entry is disabled.
      bool close_enabled = false;
      for (const PWinMenuItem& item : pwin_system_menu(active)) {
        if (item.id == PWIN_SC_CLOSE) close_enabled = item.enabled;
      }
      if (close_enabled) pwin_send(active, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
    }
    return 0;
  }
  if (message == MSG_SYSCOMMAND && (id & kMainSystemCommandBit)) {
    // Restoring puts a full-screen presentation back at the client area's
    // top-left.
    if ((wparam & 0xFFF0) == PWIN_SC_RESTORE && !pwin_is_minimized(window)) wndpt_on_main_restore();
    // The low four bits of a system command are the system's own and are masked off before
    // comparing: 0xF102 & 0xFFF0 gives 0xF100. The Alt release is queued before the default
    // procedure is called, because that may run the menu's own loop before it returns.
    if ((wparam & 0xFFF0) == kMainKeyMenu) {
      KeyEvent alt_up{KEY_EVENT_UP, key_map_virtual_key(VK_MENU, 0), 0, 0};
      exkey_queue_key(&alt_up);
    }
    return pwin_default_proc(window, message, wparam, lparam);
  }
  // A nonzero lparam on MSG_COMMAND marks a notice from a control, not a menu or accelerator
  // choice. Id 0x7FF0 still reaches cmd_do_command, 0x7FF1 does not.
  if (id > kMainHighestCommand || (message == MSG_COMMAND && (static_cast<uint32_t>(lparam) & 0xFFFF) != 0)) {
    return pwin_default_proc(window, message, wparam, lparam);
  }
  if (cmd_do_command(id)) return 0;
  return pwin_default_proc(window, message, wparam, lparam);
}

// Passes on changes only: flags 1, 1, 0 with an authoring window active give two forwards. Without
// an active window the flag is not recorded, so it can still be forwarded later.
void main_forward_activation(uint32_t flag, int32_t lparam) {
  const WindowId active = wnd_get_active();
  if (!active || static_cast<int32_t>(flag) == g_forwarded_activation) return;
  // Recorded before the sends, so that a nested call with the same flag while they run stops at
  // the test above.
  g_forwarded_activation = static_cast<int32_t>(flag);
  pwin_send(active, MAIN_WM_ACTIVE_CHANGED, flag, 0);
  pwin_send(active, MSG_NCACTIVATE, flag, lparam);
}

// Another process's query, given to the main window as the message.
int32_t main_answer_query(uint32_t code, MemHandle block) {
  return g_main ? pwin_send(g_main, MAIN_WM_QUERY, code, static_cast<int32_t>(block)) : 0;
}

// This instance answers the open-file question for its own files (the walk
// reaches it first) and listens for other instances' questions and queries
// while its main window lives.
void main_start_answering() {
  // Registers once however often it is called; main_stop_answering sets the id back to 0 so that
  // the next window registers again.
  if (!g_main_instance) g_main_instance = pinstance_register(main_file_open_query);
  pinstance_listen(main_file_open_query, main_answer_query);
}

void main_stop_answering() {
  pinstance_unregister(g_main_instance);
  g_main_instance = 0;
  pinstance_stop_listening();
}

int32_t main_on_file_open_query(uint32_t atom) {
  std::string path = patom_get_name(static_cast<AtomId>(atom & 0xFFFF));
  if (path.size() >= static_cast<size_t>(kMainPathLimit)) path.resize(kMainPathLimit - 1);
  return main_file_open_query(path.c_str());
}

}  // namespace

// Asks in order and stops at the first answer other than PINSTANCE_NOT_OPEN, so a piece open
// read-only answers 0 without the records file or libraries being asked. The spec is owned here
// and freed on every path out.
int32_t main_file_open_query(const char* path) {
  SpecRoot* spec = nullptr;
  const ErrorCode error = fspglue_new_spec_from_path(path ? path : "", &spec);
  // A path that names no file here cannot be open here: the asker may
  // open it.
  if (error || !spec) {
    // An error may still have left a spec behind, which has to be freed too.
    if (spec) fspglue_free_spec(spec);
    return PINSTANCE_NOT_OPEN;
  }
  int32_t answer = main_ask_slot(open_current_piece()->file_number, spec);
  if (answer == PINSTANCE_NOT_OPEN) answer = main_ask_slot(exrec_records_world(nullptr), spec);
  if (answer == PINSTANCE_NOT_OPEN) answer = clib_is_file_open(spec);
  fspglue_free_spec(spec);
  return answer;
}

WindowId main_get_window() { return g_main; }
// Changes the variable alone: neither pwinback_set_main_window nor main_start_answering runs for a
// window given this way.
void main_set_window(WindowId window) { g_main = window; }

// Hands over the function rather than a window, so the service follows g_main when the window is
// made again.
void main_install_window_service() { mainwin_install(MainWindowService{main_get_window}); }
AccelId main_get_accelerators() { return g_accelerators; }

int32_t main_create_window(int32_t show) {
  if (g_main) pwin_destroy(g_main);
  // MSG_DESTROY clears it only when main_window_proc serves that window; clearing it here covers
  // others and leaves 0 if creation fails.
  g_main = 0;
  const char* title = pres_find_string(STR_PROGRAM_NAME);
  PWinCreate create{};
  create.class_name = MAIN_CLASS_NAME;
  create.text = title ? title : "";
  // The empty rectangle is only a start: MSG_CREATE calls wnd_place_main_window during
  // pwin_create.
  create.rect = {0, 0, 0, 0};
  create.style = kMainStyle;
  const WindowId window = pwin_create(create);
  if (!window) return 0;
  g_main = window;
  pwinback_set_main_window(window);
  main_start_answering();
  switch (show) {
    case WINMAIN_SHOW_HIDE: break;
    case WINMAIN_SHOW_NORMAL:
    case WINMAIN_SHOW_MAXIMIZED:
      pwin_maximize(window);
      pwin_show(window, true);
      break;
    case WINMAIN_SHOW_MINIMIZED:
      pwin_minimize(window);
      pwin_show(window, true);
      break;
    default: pwin_show(window, true); break;
  }
  // A window left hidden by WINMAIN_SHOW_HIDE is not activated.
  if (pwin_is_visible(window)) pwin_activate(window);
  ppaint_update_window(window);
  return 1;
}

// The class and its brush are made only the first time; the window and the accelerator table are
// made anew on each call. When the table does not load the result is 0 although the window already
// exists.
int32_t main_register_and_create(int32_t show) {
  if (!pwin_class_exists(MAIN_CLASS_NAME)) {
    if (!g_main_background) g_main_background = pbrush_create_solid(ppal_get_sys_color(kMainAppWorkspaceColour));
    PWinClass window_class{};
    window_class.name = MAIN_CLASS_NAME;
    window_class.proc = main_window_proc;
    window_class.style = PWIN_CLASS_DBLCLKS;
    window_class.cursor = PWIN_CURSOR_ARROW;
    window_class.background = g_main_background;
    window_class.icon = kMainIcon;
    window_class.menu = kMainMenu;
    if (!pwin_register_class(window_class)) return 0;
  }
  main_reset_key_state();
  if (!main_create_window(show)) return 0;
  if (g_accelerators) paccel_free(g_accelerators);
  g_accelerators = paccel_load(MAIN_ACCELERATORS);
  return g_accelerators ? 1 : 0;
}

int32_t main_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  // The help hook sees each message first and can answer it through result, in which case none of
  // the cases below run.
  if (help_window_hook(window, message, wparam, lparam, &result)) return result;
  switch (message) {
    case MSG_CREATE:
      g_forwarded_activation = -1;
      wnd_place_main_window(window);
      return 0;
    case MSG_DESTROY:
      help_close();
      nmenu_shutdown();
      ploop_post_quit(0);
      // Another window of this class may be destroyed while g_main names a different one;
      // answering then goes on.
      if (g_main == window) {
        main_stop_answering();
        g_main = 0;
      }
      return 0;
    case MSG_MOVE:
      wndpt_update_system_menu_bar();
      ex_broadcast_message(EX_MSG_WINDOW_MOVED);
      return 0;
    case MSG_SIZE:
      wndpt_update_system_menu_bar();
      return 0;
    case MSG_ACTIVATE:
      // The low word is 0 when the window is being deactivated, so only a return to the program
      // marks the network state stale.
      if ((wparam & 0xFFFF) != 0) fspglue_mark_network_stale();
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_SETFOCUS:
      // The frame does not keep the focus while an authoring window is active.
      if (const WindowId active = wnd_get_active()) pwin_set_focus(active);
      return 0;
    case MSG_COMPACTING: return 0;
    case MSG_CLOSE: return main_on_close(window);
    case MSG_QUERYENDSESSION: return main_on_query_end_session();
    case MSG_SYSCOLORCHANGE: return pwin_default_proc(window, message, wparam, lparam);
    case MSG_ENDSESSION:
      // wparam is 0 when the session end was called off after the question, and then nothing is
      // shut down.
      if (wparam) quit_shutdown();
      return 0;
    case MSG_WININICHANGE:
      prnta_printer_settings_changed(lparam ? pctl_text_from_param(lparam) : nullptr);
      windoid_refresh_caption_height();
      fontstk_shutdown();
      fontstk_init();
      return 0;
    case MSG_ACTIVATEAPP:
      dispobj_rebuild_background_brush();
      return 0;
    case MSG_FONTCHANGE:
      nmenu_build_font_menu();
      return 0;
    case MSG_GETMINMAXINFO:
      // The window system sends this during creation too, before g_main is set, and those early
      // calls leave the limits as they are.
      if (PWinMinMax* limits = pwin_minmax_block(lparam); limits && g_main) wndpt_get_min_max_info(limits);
      return 0;
    case MSG_DISPLAYCHANGE: return 0;
    case MSG_NCACTIVATE:
      if (windoid_keep_main_active(window, wparam, lparam, &result)) return result;
      main_forward_activation(wparam, lparam);
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_NCLBUTTONDBLCLK:
      // A double click on the presentation's system-menu bitmap at the left
      // of the menu bar closes the program; it has a width only while it
      // stands there.
      if (static_cast<int32_t>(wparam) == kMainMenuBarHit) {
        PRect frame{};
        pwin_get_rect(window, &frame);
        const PRect insets = pwin_frame_insets(pwin_get_style(window), true);
        // With the frame's left at 100, a left inset of 8 and a bitmap 20 wide, x up to 128 counts
        // as on the bitmap. The sum is made in 64 bits so that it cannot overflow.
        if (int64_t{pmsg_point_x(lparam)} <= int64_t{frame.left} + insets.left + mnsys_attached_width()) {
          pwin_post(window, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
        }
      }
      return 1;
    case MSG_SYSKEYDOWN:
      // Swallowed because the default procedure would move into the menu bar on F10.
      if (wparam == static_cast<uint32_t>(VK_F10)) return 0;
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_COMMAND:
    case MSG_SYSCOMMAND: return main_on_command(window, message, wparam, lparam);
    case MSG_INITMENU:
      // Comes once when a menu is entered, ahead of the MSG_INITMENUPOPUP of each pop-up opened.
      nmenu_compute_state();
      return 0;
    case MSG_INITMENUPOPUP:
      // The system menu, or the presentation's copy of it standing first
      // in the menu bar, is set by the main window's state; the rest are
      // the authoring menus'.
      if (static_cast<uint32_t>(lparam) >> 16) {
        mnsys_update_system_menu(window);
      } else if (mnsys_is_attached() && wparam == mnsys_system_popup()) {
        mnsys_update_items(static_cast<MenuId>(wparam));
      } else {
        nmenu_update();
      }
      return 0;
    case MSG_PARENTNOTIFY: {
      const uint32_t event = wparam & 0xFFFF;
      // Apart from a child being made or destroyed, this tells of a mouse press inside a child,
      // which the button cases below never see.
      if (event != MSG_CREATE && event != MSG_DESTROY) {
        tbar_mouse_pressed(tbar_current(), pmsg_point_x(lparam), pmsg_point_y(lparam));
      }
      return pwin_default_proc(window, message, wparam, lparam);
    }
    case MSG_NCLBUTTONDOWN:
    case MSG_NCRBUTTONDOWN:
    case MSG_NCMBUTTONDOWN:
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN:
    case MSG_MBUTTONDOWN:
      tbar_mouse_pressed(tbar_current(), pmsg_point_x(lparam), pmsg_point_y(lparam));
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_RENDERFORMAT:
    case MSG_RENDERALLFORMATS:
    case MSG_DESTROYCLIPBOARD: return 0;
    case MSG_QUERYNEWPALETTE:
      // The palette is realized only while a piece is open; the DC is taken for that one call and
      // given back.
      if (open_is_piece_open()) {
        const GdiId dc = ppaint_get_dc(window);
        color_realize_palette(dc);
        ppaint_release_dc(window, dc);
      }
      return 1;
    case MSG_PALETTECHANGED:
      palette_on_palette_change();
      dlg_broadcast(static_cast<int32_t>(kMainPaletteChangedNotice), nullptr);
      return 0;
    case MAIN_WM_FILE_OPEN_QUERY: return main_on_file_open_query(wparam);
    case MAIN_WM_QUERY: return qap_query(wparam, static_cast<MemHandle>(lparam));
    default: return pwin_default_proc(window, message, wparam, lparam);
  }
}
