// The presentation window: the child window of the main window in which a
// piece runs and the author edits displays. This module registers its
// class, creates, places, shows and destroys it, handles the window
// messages that concern the presentation (close, tracking limits, the
// system menu's Author Menus item), and saves and restores the state of
// the presentation around dialogs and display editing. Repainting it is
// screen's. The engine, the toolbox's edited display and the shell's
// window registry stand above graphics: they are reached through the hook
// table (graphics/hooks.h).
//
// Invariant: sim_get_window answers 0 while no presentation window exists;
// code that notes the window (evaluations do) compares handles, never
// reads through them.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "platform/pmsg.h"

constexpr const char* SIM_CLASS_NAME = "KVP_PRS_CLASS";
// The window's control id as a child of the main window.
constexpr int32_t SIM_CONTROL_ID = 3;
// The system-menu item that switches the author menus.
constexpr uint32_t SIM_AUTHOR_MENUS_COMMAND = 0x7FF0;
// The largest size the window can be given by dragging its frame.
constexpr int32_t SIM_MAX_TRACK = 4096;

// The state of the presentation saved around an icon dialog or a display
// edit: seven i32 fields in this order.
struct PresentationState {
  int32_t exists;
  int32_t window_before;  // the window in front of it (0: none)
  int32_t run_state;      // 1 running, 0 paused
  int32_t response_areas_mode;
  int32_t response_areas_argument;
  int32_t edited_display;  // the icon open in the toolbox, 0 none
  int32_t main_caption_hidden;
};
static_assert(sizeof(PresentationState) == 28, "seven i32 fields");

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
void sim_save_state(PresentationState* state);
void sim_restore_state(const PresentationState& state);
// 1 when the icon has nothing to present: a Display or Interaction icon
// whose graphics (its library icon's when linked) are missing or hold no
// element, a Motion icon without an object to move, an Erase icon that
// lists no icon (unless it erases all but the listed ones), a Calculation
// icon without its calculation, a Navigate icon without a destination, a
// Sound icon without sound data, a Video icon without its video setting.
// Other types are never empty here; what Movie icons present is not read
// yet, and they count as having something.
int32_t sim_icon_is_empty(NodeId icon);
// Opens (or activates) the authoring window that edits the icon the
// presentation object shows, by the object's role: the icon's own editor for
// its display (role 0), the icon properties (1), the response (2; 4 for an
// Interaction icon), the Decision, Wait or icon options (5) or the
// calculation window (10). 1 when the window was asked for; 0 for an object
// that is not the engine's or a role with no editor.
int32_t sim_open_editor_for_object(int32_t object_id);

// The author's drag of a presentation object during a run. Noting a moved
// object remembers where it was (the centre of its extended bounds) when its
// bounds moved away from there; the icon is marked changed and the last edit
// operation and the toolbox undo are forgotten, as the move replaces them.
void sim_note_object_moved(const DisplayObject* object);
// Moves the object back to the remembered centre and remembers the centre it
// left, so that undoing again redoes the move. Nothing when the move cannot
// be undone.
void sim_undo_move();
// 1 while the remembered move can be undone: the window exists and the
// icon's object of that role is still the one that was moved (same display
// sequence number).
int32_t sim_moved_object_unchanged();
// Forgets the remembered move and the toolbox undo; the engine does it when
// the run is frozen, unfrozen or freed and when the window is destroyed.
void sim_forget_move();

// The presentation's own handling of a window message; non-zero (with the
// answer in *result) when handled.
int32_t sim_handle_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);

// Test hook: while set, sim_get_window answers what the hook returns, so
// that code reacting to a change of presentation window can be driven
// without making one (a hook may change its answer from one call to the
// next). Null removes it.
using SimWindowHook = WindowId (*)();
void sim_set_window_hook(SimWindowHook hook);
