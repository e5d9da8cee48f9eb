// The engine's side of the presentation window (graphics/sim makes and
// places the window): its procedure and its own handling of the window
// messages that concern the presentation (close, tracking limits, the
// caption of a presentation over the maximised main window, the system
// menu's Author Menus item), the state of the presentation saved around
// dialogs and display editing, the author's drag of a presentation object
// with its undo, and the editor opened for a clicked object.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "platform/pmsg.h"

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
void exsim_save_state(PresentationState* state);
void exsim_restore_state(const PresentationState& state);

// Opens (or activates) the authoring window that edits the icon the
// presentation object shows, by the object's role: the icon's own editor for
// its display (role 0), the icon properties (1), the response (2; 4 for an
// Interaction icon), the Decision, Wait or icon options (5) or the
// calculation window (10). 1 when the window was asked for; 0 for an object
// that is not the engine's or a role with no editor.
int32_t exsim_open_editor_for_object(int32_t object_id);

// The author's drag of a presentation object during a run. Noting a moved
// object remembers where it was (the centre of its extended bounds) when its
// bounds moved away from there; the icon is marked changed and the last edit
// operation and the toolbox undo are forgotten, as the move replaces them.
void exsim_note_object_moved(const DisplayObject* object);
// Moves the object back to the remembered centre and remembers the centre it
// left, so that undoing again redoes the move. Nothing when the move cannot
// be undone.
void exsim_undo_move();
// 1 while the remembered move can be undone: the window exists and the
// icon's object of that role is still the one that was moved (same display
// sequence number).
int32_t exsim_moved_object_unchanged();
// Forgets the remembered move and the toolbox undo; the engine does it when
// the run is frozen, unfrozen or freed and when the window is destroyed.
void exsim_forget_move();

// The presentation's own handling of a window message; non-zero (with the
// answer in *result) when handled.
int32_t exsim_handle_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);

// Installs the engine's side into the window (graphics/sim's SimEngine);
// called once at start-up.
void exsim_install();
