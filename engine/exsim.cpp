// The engine's side of the presentation window; see exsim.h.
#include "engine/exsim.h"

#include "core/curpiece.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exprswin.h"
#include "engine/hooks.h"
#include "graphics/mainwin.h"
#include "graphics/sim.h"
#include "graphics/tbedit.h"
#include "model/node.h"
#include "platform/pwin.h"

namespace {

// The author's last drag: the object's icon, role and display sequence
// number, and the centre an undo moves it to.
struct ExsimMove {
  bool valid;
  NodeId icon;
  int16_t role;
  int16_t sequence;
  Point centre;
};
// Zeroed, so nothing can be undone until a drag is noted. One move is remembered at a time: a new
// drag overwrites it, and an undo replaces its centre.
ExsimMove g_exsim_move{};
int32_t g_exsim_restore_depth = 0;

// The engine part of a presentation member.
bool exsim_identity(const DisplayObject* object, NodeId* icon, int16_t* role, uint32_t* sequence) {
  ExObjectIdentity who{};
  if (!exobj_identity(object, &who)) return false;
  *icon = who.icon;
  *role = who.role;
  *sequence = who.sequence;
  return true;
}

// The system menu item is enabled while all of these hold: a piece is open, and its presentation
// lies over the maximised main window with the menu bar hidden.
bool exsim_main_caption_reachable() {
  return curpiece_is_open() && mainwin_get() && sim_placement().is_main_maximized() &&
         sim_placement().hides_menu() && sim_get_window();
}

}  // namespace

void exsim_save_state(PresentationState* state) {
  WindowId window = sim_get_window();
  *state = PresentationState{};
  state->exists = window ? 1 : 0;
  state->window_before = static_cast<int32_t>(window ? pwin_window_before(window) : 0);
  state->run_state = exkernel_is_frozen() ? 0 : 1;
  exanswer_get_response_areas(&state->response_areas_mode, &state->response_areas_argument);
  state->edited_display = static_cast<int32_t>(tbedit().edited_icon());
  state->main_caption_hidden = sim_placement().is_main_caption_hidden() ? 1 : 0;
}

// Puts the saved state back in an order that matters: the run state and window first, then the
// toolbox display and caption, which are touched only while a window exists, and last the removal
// of a window that was absent at the save.
void exsim_restore_state(const PresentationState& state) {
  ++g_exsim_restore_depth;
  if (state.exists) {
    WindowId before = static_cast<WindowId>(state.window_before);
    if (before && !pwin_is_window(before)) before = 0;
    // Asked before ex_set_running, which can change what exkernel_is_frozen answers; only a real
    // change from frozen to running drops the selection.
    bool resuming = state.run_state && exkernel_is_frozen();
    ex_set_running(state.run_state);
    if (resuming) tbedit().deselect_all();
    sim_show_window(before);
  }
  exanswer_show_response_areas(state.response_areas_mode, state.response_areas_argument);
  if (sim_get_window()) {
    NodeId edited = tbedit().edited_icon();
    NodeId saved = static_cast<NodeId>(state.edited_display);
    // With A open and B saved, A is closed first and B opens only if that close succeeds. A saved
    // icon that is 0 or no longer valid just closes A.
    if (edited != saved) {
      if (saved && node_is_valid(saved)) {
        if (!edited || tbedit().close_display()) tbedit().open_display(saved);
      } else if (edited) {
        tbedit().close_display();
      }
    }
    if (sim_placement().is_main_caption_hidden() != (state.main_caption_hidden != 0)) {
      sim_placement().set_main_caption_hidden(state.main_caption_hidden != 0);
    }
  }
  if (!state.exists && sim_get_window()) sim_destroy_window(0, 0);
  --g_exsim_restore_depth;
}

int32_t exsim_open_editor_for_object(int32_t object_id) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return 0;
  NodeId icon = 0;
  int16_t role = 0;
  uint32_t sequence = 0;
  uint8_t* member = dmlist_find_top_level(list, object_id);
  // The identity is copied out under the lock, so the list is free again before the editor opens.
  bool engine = member && exsim_identity(dispobj_of(member), &icon, &role, &sequence);
  dmlist_unlock(list);
  if (!engine || !node_is_valid(icon)) return 0;
  const int32_t kind = engine_hooks.wind_a_kind_for_object(node_get_type(icon), role);
  if (kind == 0) return 0;
  engine_hooks.wind_a_open(kind, icon, 0);
  return 1;
}

void exsim_note_object_moved(const DisplayObject* object) {
  ExObjectIdentity who{};
  if (!object || !exobj_identity(object, &who)) return;
  Rect now = object->bounds;
  Rect before = object->extended_bounds;
  // Bounds equal on all four sides mean that nothing moved, which must not wipe the undo state or
  // mark the icon changed.
  if (now.left == before.left && now.top == before.top && now.right == before.right && now.bottom == before.bottom) {
    return;
  }
  g_exsim_move = {true, who.icon, who.role, who.sequence, {}};
  rect_get_center(before, &g_exsim_move.centre);
  if (const MemHandle released = engine_hooks.cmd_clear_operation()) set_free(released);
  tbedit().clear_undo();
  node_mark_changed(who.icon);
}

int32_t exsim_moved_object_unchanged() {
  if (!g_exsim_move.valid || !sim_get_window()) return 0;
  // A found object comes back with the presentation list locked, hence the unlock below; a null
  // answer needs none.
  DisplayObject* object = exobj_find_object(g_exsim_move.icon, g_exsim_move.role);
  if (!object) return 0;
  ExObjectIdentity who{};
  bool same = exobj_identity(object, &who) && who.sequence == g_exsim_move.sequence;
  dmlist_unlock(dispobj_presentation_list());
  return same ? 1 : 0;
}

// Example: an object dragged from centre (50, 50) to (90, 50) goes back to (50, 50) and (90, 50)
// is remembered, so the next call moves it there again.
void exsim_undo_move() {
  if (!exsim_moved_object_unchanged()) return;
  sim_show_window(0);
  Point left{};
  // The present centre is read before the move, since afterwards it is lost; without it nothing
  // moves.
  if (!exobj_get_object_centre(g_exsim_move.icon, g_exsim_move.role, &left)) return;
  exanim_move_object_to(g_exsim_move.icon, g_exsim_move.role, g_exsim_move.centre.x, g_exsim_move.centre.y, 0);
  exobj_send_object_message(g_exsim_move.icon, g_exsim_move.role, DM_MOVED, nullptr);
  g_exsim_move.centre = left;
}

void exsim_forget_move() {
  g_exsim_move = {};
  tbedit().clear_undo();
}

int32_t exsim_handle_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  *result = 0;
  switch (message) {
    case MSG_CLOSE:
      sim_request_close();
      return 1;
    case MSG_GETMINMAXINFO:
      if (PWinMinMax* limits = pwin_minmax_block(lparam)) {
        limits->max_track = {SIM_MAX_TRACK, SIM_MAX_TRACK};
        return 1;
      }
      return 0;
    case MSG_NCLBUTTONDOWN:
    case MSG_NCLBUTTONDBLCLK:
      // The caption of a presentation that hides the maximised main
      // window's menu bar does not move the window.
      return wparam == static_cast<uint32_t>(PWIN_HIT_CAPTION) && sim_placement().is_main_maximized() &&
                     sim_placement().hides_menu()
                 ? 1
                 : 0;
    case MSG_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off: 0xF021
      // compares as 0xF020.
      if ((wparam & 0xFFF0) == SIM_AUTHOR_MENUS_COMMAND) {
        engine_hooks.cmd_do_command(SIM_AUTHOR_MENUS_COMMAND);
        return 1;
      }
      if ((wparam & 0xFFF0) == PWIN_SC_MINIMIZE || (wparam & 0xFFF0) == PWIN_SC_RESTORE) {
        if (WindowId main = mainwin_get()) {
          // Minimising or restoring applies to the main window instead; with none, the message
          // stays unhandled.
          pwin_post(main, MSG_SYSCOMMAND, wparam, lparam);
          return 1;
        }
      }
      return 0;
    case MSG_INITMENUPOPUP:
      // Bit 16 of lparam is set when the menu being opened is the window's system menu.
      if ((static_cast<uint32_t>(lparam) >> 16) & 1) {
        // Text and enabling are set at each opening, as the caption and placement can change in
        // between.
        pwin_system_menu_set_text(window, SIM_AUTHOR_MENUS_COMMAND,
                                  sim_placement().is_main_caption_hidden() ? SIM_AUTHOR_MENUS_OFF_TEXT : SIM_AUTHOR_MENUS_ON_TEXT);
        pwin_system_menu_enable(window, SIM_AUTHOR_MENUS_COMMAND, exsim_main_caption_reachable());
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void exsim_install() { sim_install_engine({ex_presentation_window_proc, exmenu_presentation_resized}); }
