// The presentation as a whole (engine module 12); see exwind.h.
#include "engine/exwind.h"

#include <cstring>

#include "core/set.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exmotion.h"
#include "engine/exdisp.h"
#include "engine/exmod.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exprswin.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "graphics/cache.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/dmlist.h"
#include "engine/fx.h"
#include "graphics/rlist.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pcaret.h"

namespace {

// The layers of the screen's update lists.
constexpr int32_t kExwindLayers[] = {DISPOBJ_BACK_LAYER, DISPOBJ_MIDDLE_LAYER, DISPOBJ_FRONT_LAYER};
// Time checkpoints of an icon's work.
constexpr int32_t kExwindStartOfWork = 1;
constexpr int32_t kExwindEndOfWork = 2;
// Where an icon-notice of deleted icons keeps its set of icon indexes.
constexpr size_t kExwindDeletedSetOffset = 12;

// The code starts at -1 and turns 0 once a transition has been shown with clear or forgotten, so
// exwind_set_transition can tell a run that has set nothing yet from one whose transition is used
// up.
struct ExwindTransition {
  int32_t code = EXWIND_NOT_SET;
  uint16_t tag = 0;
  NodeId icon = 0;
  int32_t page_pending = 0;
};

// An icon of 0 means no focus. The flag shown records whether the object was told to highlight
// itself, so a focus can be remembered here while nothing is drawn for it.
struct ExwindFocus {
  NodeId icon = 0;
  int16_t role = 0;
  bool shown = false;
};

ExwindTransition g_exwind_transition;
ExwindFocus g_exwind_focus;
ExwindState g_exwind_state;
// The transition a screen update runs its erased areas through.
ExwindTransition g_exwind_painting;

// Called back while screen_update_window draws. The transition comes from g_exwind_painting
// because the parameters carry only the list, the two surfaces and the area.
void exwind_transition_painter(RectList list, GdiId source, GdiId target, const Rect& area) {
  Rect bounds{};
  if (!rlist_get_bounds(list, &bounds)) return;
  // Clips the erased bounds to the area: bounds from 10 to 200 across an area from 0 to 150 give
  // 10 to 150. No overlap leaves an empty rectangle, and no transition runs.
  Rect update{std::max(bounds.left, area.left), std::max(bounds.top, area.top), std::min(bounds.right, area.right),
              std::min(bounds.bottom, area.bottom)};
  if (rect_is_empty(update)) return;
  fx_run_transition(target, source, update, area, g_exwind_painting.code, g_exwind_painting.icon,
                    g_exwind_painting.tag);
}

// A walk over the engine objects is in progress while the presentation
// list is locked.
bool exwind_walk_in_progress() { return dispobj_presentation_list()->lock_count > 0; }

// Shows the collected changes with the pending transition; with clear, the
// transition is forgotten afterwards.
void exwind_flush(bool clear) {
  // Leaving here keeps the pending transition even when clear is true, so changes held back by a
  // locked list or a missing window still get their transition at a later update.
  if (exwind_walk_in_progress() || !exwind_updates_pending() || !sim_get_window()) return;
  const int32_t code = g_exwind_transition.code;
  const NodeId icon = g_exwind_transition.icon;
  // The trace shows the unset code -1 as 0, the same as no transition.
  extrace_event("update transition %d", code > 0 ? code : 0);
  // Time checkpoints armed for the start or the end of the work of the
  // icon being shown are passed as its screen work starts and ends.
  if (icon) experm_reach_checkpoint(kExwindStartOfWork, node_get_type(icon), icon);
  // Only codes from 3 upward install the painter; -1, 0 and the two zoom codes update without it.
  // The painter reads this copy, so a change to the pending transition during drawing does not
  // affect it.
  if (code > EXWIND_ZOOM_FROM_LINE) {
    g_exwind_painting = g_exwind_transition;
    dispobj_set_erase_painter(exwind_transition_painter);
  }
  // The caret is an inverted rectangle of the window: it is off the screen
  // while the update draws under it, so that it never comes back inverted
  // over fresh pixels.
  const WindowId window = sim_get_window();
  pcaret_begin_drawing(window);
  screen_update_window();
  pcaret_end_drawing(window);
  // Taken out after every update, so that a later one with a code below 3 does not run through the
  // transition left in g_exwind_painting.
  dispobj_set_erase_painter(nullptr);
  if (icon) experm_reach_checkpoint(kExwindEndOfWork, node_get_type(icon), icon);
  // exwind_set_transition passes false because it overwrites code, tag and icon itself right
  // afterwards; page_pending then survives the flush.
  if (clear) {
    g_exwind_transition.code = 0;
    g_exwind_transition.tag = 0;
    g_exwind_transition.icon = 0;
    g_exwind_transition.page_pending = 0;
  }
}

void exwind_broadcast(uint32_t message, int32_t value) {
  DisplayMessageBlock block{};
  block.value = value;
  dispobj_broadcast(dispobj_presentation_list(), 0, message, &block);
}

void exwind_send_focus(NodeId icon, int16_t role, int32_t on, GdiId dc) {
  DisplayMessageBlock block{};
  block.value = on;
  block.dc = dc;
  exobj_send_object_message(icon, role, DM_HIGHLIGHT_CURRENT, &block);
}

void exwind_erase_deleted_icons(const EngineMessage* message) {
  MemHandle deleted = 0;
  // The handle lies at a byte offset inside the notice, so it is copied out bytewise instead of
  // being read through a cast pointer. A zero handle means there is no set, and nothing is erased.
  std::memcpy(&deleted, message->notice.bytes + kExwindDeletedSetOffset, sizeof deleted);
  if (!deleted) return;
  exobj_erase_if(
      [](const ExObjectIdentity& who, void* set) {
        return set_contains(*static_cast<MemHandle*>(set), static_cast<uint16_t>(ndworld_node_index(who.icon))) != 0;
      },
      &deleted);
}

// Reserves four fresh record numbers for the run's saves. The rest of the state, including the
// saved focus, starts at zero.
int32_t exwind_init(EngineMessage* message) {
  g_exwind_state = ExwindState{};
  g_exwind_state.display_record = static_cast<int16_t>(exrec_new_record_id());
  g_exwind_state.index_record = static_cast<int16_t>(exrec_new_record_id());
  g_exwind_state.data_record = static_cast<int16_t>(exrec_new_record_id());
  g_exwind_state.palette_record = static_cast<int16_t>(exrec_new_record_id());
  color_reset_palette();
  g_exwind_transition = ExwindTransition{};
  exwind_erase_all();
  message->state_length = EXWIND_STATE_LENGTH;
  return 0;
}

}  // namespace

// --- The pending transition.

int32_t exwind_set_transition(int32_t code, NodeId icon, uint16_t tag) {
  // The general plug-in code 255 is exchanged for the code resolved from the icon's property named
  // by tag. Without an icon it stays 255.
  if (code == EXWIND_PLUGIN && icon) code = fx_resolve_plugin(icon, tag, FX_NAME_SIZE);
  ExwindTransition& pending = g_exwind_transition;
  // With an equal code the first setter's icon and tag stay pending: if icon A set 5 and icon B
  // sets 5 too, the changes of both are shown together under A's transition.
  if (code == pending.code) return 0;
  if (pending.code != EXWIND_NOT_SET) {
    if (code == EXWIND_NO_TRANSITION && pending.page_pending) return 0;
    // A code of 0 also flushes: going from 0 to 5 first shows the waiting changes plainly, so that
    // only what is collected afterwards uses 5.
    if (pending.code != EXWIND_ZOOM_FROM_POINT && pending.code != EXWIND_ZOOM_FROM_LINE) exwind_flush(false);
  }
  pending.code = code;
  pending.tag = tag;
  pending.icon = icon;
  return 0;
}

void exwind_reset_transition() { exwind_set_transition(EXWIND_NO_TRANSITION, 0, 0); }

// An icon without a place for a display transition leaves the pending one untouched; it does not
// reset it to none.
int32_t exwind_set_icon_transition(NodeId icon) {
  FxPlace place{};
  if (!fx_place_of(icon, FX_SELECTOR_SHOW, &place)) return 0;
  return exwind_set_transition(node_get_attr(icon, place.code), icon, place.name_property);
}

// Also drops page_pending, so it takes effect even where exwind_reset_transition would be refused.
void exwind_clear_transition() {
  g_exwind_transition.code = 0;
  g_exwind_transition.tag = 0;
  g_exwind_transition.icon = 0;
  g_exwind_transition.page_pending = 0;
}

int32_t exwind_get_transition() { return g_exwind_transition.code; }

NodeId exwind_get_transition_icon() { return g_exwind_transition.icon; }

// Replaces the code alone: the icon and tag stay, and nothing collected so far is shown first.
void exwind_set_transition_code(int32_t code) { g_exwind_transition.code = code; }

void exwind_set_page_transition(int32_t pending) { g_exwind_transition.page_pending = pending; }

int32_t exwind_page_transition_pending() { return g_exwind_transition.page_pending; }

void exwind_update_screen() { exwind_flush(true); }

// Changes may wait as rectangles in one of the three layer lists or as an update noted by the
// display objects; either is enough.
bool exwind_updates_pending() {
  for (int32_t layer : kExwindLayers) {
    if (rlist_count(screen_layer_list(layer)) > 0) return true;
  }
  return dispobj_update_pending();
}

// --- The presentation as a whole.

void exwind_erase_all() {
  extrace_event("erase all");
  // The focus goes first, while its object still exists and can be told to drop its highlight.
  exwind_set_focus(0, 0);
  exanswer_show_response_areas(0, 0);
  exobj_erase_if([](const ExObjectIdentity&, void*) { return true; }, nullptr);
}

void exwind_invalidate_all() {
  Rect area{};
  exwind_get_presentation_rect(&area);
  // The back layer's list feeds the two above it.
  if (!rect_is_empty(area)) screen_invalidate_rect(area, DISPOBJ_BACK_LAYER);
}

void exwind_get_presentation_rect(Rect* rect) {
  WindowId window = sim_get_window();
  PRect client{0, 0, 0, 0};
  if (!window || !pwin_get_client_rect(window, &client)) {
    *rect = dispobj_get_presentation_area();
    return;
  }
  // The client rectangle gives only the size; the position is the scroll origin. A 640 by 480
  // client scrolled to (0, 100) yields 0, 100, 640, 580.
  int32_t x = 0, y = 0;
  screen_get_scroll_origin(&x, &y);
  *rect = Rect{x, y, x + client.right - client.left, y + client.bottom - client.top};
}

// --- Focus.

void exwind_get_focus(NodeId* icon, int16_t* role) {
  *icon = g_exwind_focus.icon;
  *role = g_exwind_focus.role;
}

void exwind_set_focus(NodeId icon, int16_t role) {
  ExwindFocus& focus = g_exwind_focus;
  // Setting the same focus again does nothing, even when it is remembered but not shown;
  // exwind_show_focus is what highlights it then.
  if (icon == focus.icon && role == focus.role) return;
  WindowId window = sim_get_window();
  GdiId dc = window && ex_presentation_is_active() ? screen_get_dc(window) : 0;
  // Without a window or an active presentation the focus is only remembered, with no check that
  // its object exists and no message to the old one. The activation message highlights it later.
  if (!dc) {
    focus = ExwindFocus{icon, role, false};
    return;
  }
  // The old object drops its highlight before the new one gains it, both drawing through the same
  // device context.
  if (focus.icon && exobj_has_object(focus.icon, focus.role)) exwind_send_focus(focus.icon, focus.role, 0, dc);
  if (icon && exobj_has_object(icon, role)) {
    exwind_send_focus(icon, role, 1, dc);
    focus = ExwindFocus{icon, role, true};
  } else {
    // An icon that has no such object leaves no focus at all, instead of a remembered one.
    focus = ExwindFocus{};
  }
  screen_release_dc(window, dc);
}

void exwind_show_focus(int32_t on) {
  ExwindFocus& focus = g_exwind_focus;
  const bool shown = on != 0;
  // The message goes out only when the state changes, so repeated activations do not highlight
  // twice. The context passed is 0, as none is obtained here.
  if (shown != focus.shown && focus.icon) exwind_send_focus(focus.icon, focus.role, shown ? 1 : 0, 0);
  focus.shown = shown;
}

void exwind_restore_focus(NodeId icon, int16_t role) { g_exwind_focus = ExwindFocus{icon, role, false}; }

bool exwind_focus_shown() { return g_exwind_focus.shown; }

ExwindState* exwind_state() { return &g_exwind_state; }

void exwind_free_list() {
  DisplayList* list = dispobj_presentation_list();
  while (list->lock_count > 0) dmlist_unlock(list);
  // The objects must hear of their destruction while the list still holds them; initialising the
  // list after freeing it leaves it empty and usable.
  dispobj_broadcast(list, 0, DM_DESTROY, nullptr);
  dmlist_free(list);
  dmlist_init(list);
}

// --- Module 12.

int32_t exwind_module_proc(EngineMessage* message) {
  switch (message->type) {
    // The displays shown here keep their embedded values up to date
    // through trigger action 3.
    case EX_MSG_INIT:
      // Set on both ways into a run, initialising and restoring, and before either does its work.
      extrig_set_action(EXDISP_TRIGGER_ACTION, exdisp_update_displayed_values);
      exmotion_install();
      return exwind_init(message);
    case EX_MSG_RESTORE:
      extrig_set_action(EXDISP_TRIGGER_ACTION, exdisp_update_displayed_values);
      exmotion_install();
      return exwind_restore_presentation(message);
    case EX_MSG_SAVE:
      return exwind_save_presentation(message);
    case EX_MSG_FREE:
      // Freeing gives up the objects but leaves the records alone, whereas the discard below also
      // empties the four records.
      exwind_free_list();
      cache_flush();
      return 0;
    case EX_MSG_DISCARD: {
      exwind_erase_all();
      cache_flush();
      const int16_t records[] = {g_exwind_state.display_record, g_exwind_state.index_record,
                                 g_exwind_state.data_record, g_exwind_state.palette_record};
      for (int16_t n : records) {
        // Writing no data with length 0 empties the record. Numbers of 0 or less name no record
        // and are skipped.
        if (n > 0) exrec_write(n, nullptr, 0);
      }
      return 0;
    }
    case EX_MSG_FREEZE:
    case EX_MSG_UNFREEZE:
      // One display message serves both directions: value 0 freezes and 1 unfreezes.
      exwind_broadcast(DM_FREEZE, message->type == EX_MSG_UNFREEZE ? 1 : 0);
      return 0;
    case EX_MSG_ACTIVATED:
    case EX_MSG_DEACTIVATED:
      exwind_show_focus(message->type == EX_MSG_ACTIVATED ? 1 : 0);
      return 0;
    case EX_MSG_ICON_NOTICE:
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED) exwind_erase_deleted_icons(message);
      // Every icon notice ends with an update, whatever its kind, so objects of deleted icons
      // leave the screen as soon as the update can run.
      exwind_update_screen();
      return 0;
    case EX_MSG_WINDOW_SHOWN:
      exwind_broadcast(DM_SUSPENDED, 0);
      return 0;
    case EX_MSG_WINDOW_GONE:
      exwind_broadcast(DM_RESUMED, 0);
      dispobj_purge_erased(dispobj_presentation_list(), 1);
      return 0;
    default:
      return 0;
  }
}
