// The presentation window: the child window of the main window in which a
// piece runs and the author edits displays. This module registers its
// class, creates, places, shows and destroys it. Repainting it is screen's;
// its messages, its state around dialogs and the author's drags of its
// objects are the engine's (engine/exsim). What stands above graphics is
// reached through services installed whole by their owners: the shell's
// window registry and the presentation's place (SimPlacement, desk/wndpt),
// the engine's procedure (SimEngine, engine/exsim) and the toolbox's edited
// display (graphics/tbedit).
//
// Invariant: sim_get_window answers 0 while no presentation window exists;
// code that notes the window (evaluations do) compares handles, never
// reads through them.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

constexpr const char* SIM_CLASS_NAME = "KVP_PRS_CLASS";
// The window's control id as a child of the main window.
constexpr int32_t SIM_CONTROL_ID = 3;
// The system-menu item that switches the author menus.
constexpr uint32_t SIM_AUTHOR_MENUS_COMMAND = 0x7FF0;
// Its text while the author menus are shown over the presentation, and not.
constexpr const char* SIM_AUTHOR_MENUS_OFF_TEXT = "&Author Menus Off\tCtrl+Space";
constexpr const char* SIM_AUTHOR_MENUS_ON_TEXT = "&Author Menus On\tCtrl+Space";
// The largest size the window can be given by dragging its frame.
constexpr int32_t SIM_MAX_TRACK = 4096;

// What the presentation window asks of the shell's window registry and
// of the presentation's place (desk/wnd, desk/wndpt), installed whole at
// start-up by wndpt_install_placement. Until then the window is registered
// nowhere, the work area is the whole screen and the presentation is the
// classic 640 x 480 at the origin, windowed, with the main caption shown.
struct SimPlacement {
  // Registers the window as the presentation window; takes a window off the registry.
  void (*register_window)(WindowId window);
  void (*unregister)(WindowId window);
  // The first registered window of a kind (0 none); destroys a registered window.
  WindowId (*find_kind)(int16_t kind);
  void (*destroy)(WindowId window);
  // The desktop's work area; moves a rectangle into it.
  void (*work_area)(PRect* rect);
  void (*keep_in_work_area)(PRect* rect);
  // The outer rectangle of a window of that style whose client area has the
  // rectangle's size, its top-left corner at the rectangle's.
  void (*rect_for_client)(uint32_t style, int32_t menu, const PRect& client, PRect* out);
  // Sets a window's small icon; places a window behind another.
  void (*set_small_icon)(WindowId window, int32_t icon);
  void (*place_behind)(WindowId window, WindowId in_front);
  // Whether the main window is maximised.
  bool (*is_main_maximized)();
  // The presentation's client rectangle; true when its position is kept.
  bool (*presentation_rect)(PRect* rect);
  // Whether the main window's caption is hidden; hides or shows it.
  bool (*is_main_caption_hidden)();
  void (*set_main_caption_hidden)(bool hidden);
  // Whether the presentation fills the screen, and whether it hides the
  // main window's menu bar.
  bool (*is_full_screen)();
  bool (*hides_menu)();
};
// Installs the placement; an entry left null keeps its default.
void sim_install_placement(const SimPlacement& placement);
void sim_reset_placement();
const SimPlacement& sim_placement();

// The engine's side of the window (engine/exsim installs it whole with
// exsim_install): the window's procedure, and the notice that the
// presentation changed size. Until then the procedure is pwin_default_proc
// and the notice does nothing.
struct SimEngine {
  PWinProc window_proc;
  void (*presentation_resized)();
};
void sim_install_engine(const SimEngine& engine);
void sim_reset_engine();

int sim_register_class();
void sim_show_window(WindowId behind);
void sim_place_window(WindowId behind);
void sim_position_window(WindowId window, int32_t keep_position);
// The presentation window, or 0 when there is none.
WindowId sim_get_window();
int32_t sim_covers_screen(int32_t check_height, int32_t check_width);
int32_t sim_request_close();
int32_t sim_destroy_window(int32_t value, int32_t keep);
void sim_center_window();
// 1 when the icon has nothing to present: a Display or Interaction icon
// whose graphics (its library icon's when linked) are missing or hold no
// element, a Motion icon without an object to move, an Erase icon that
// lists no icon (unless it erases all but the listed ones), a Calculation
// icon without its calculation, a Navigate icon without a destination, a
// Sound icon without sound data, a Video icon without its video setting.
// Other types are never empty here; what Movie icons present is not read
// yet, and they count as having something.
int32_t sim_icon_is_empty(NodeId icon);
// Opens the icon that put the object (an id of the presentation display
// list) on screen for editing; 1 when an editor opened. The opening is the
// engine's, installed from above; without it nothing opens.
using SimObjectEditor = int32_t (*)(int32_t object_id);
void sim_set_object_editor(SimObjectEditor open);
int32_t sim_edit_object_icon(int32_t object_id);
// Test hook: while set, sim_get_window answers what the hook returns, so
// that code reacting to a change of presentation window can be driven
// without making one (a hook may change its answer from one call to the
// next). Null removes it.
using SimWindowHook = WindowId (*)();
void sim_set_window_hook(SimWindowHook hook);
