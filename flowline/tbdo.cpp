// The toolbox's object list, selection, adding and deleting; see tbdo.h.
#include "flowline/tbdo.h"

#include <utility>

#include "core/message.h"
#include "flowline/image.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/screen.h"
#include "resources/alertids.h"

namespace {
// 0 means no container. tbdo_select_object refuses to deselect the object with this id.
int32_t g_tbdo_container_id = 0;
}  // namespace

void tbdo_set_container_id(int32_t id) { g_tbdo_container_id = id; }

int32_t tbdo_container_id() { return g_tbdo_container_id; }

// Returns 1 only when a message was sent: hidden objects, objects already in the wanted state and
// a container to be deselected all give 0. tbdo_select_all builds its own answer from this.
int32_t tbdo_select_object(uint8_t* object, int32_t select) {
  if (!object) return 0;
  DisplayObject* o = dispobj_of(object);
  if (!(o->flags & DISPOBJ_SHOWN)) return 0;
  const bool selected = (o->flags & DISPOBJ_SELECTED) != 0;
  if (selected == (select != 0)) return 0;
  if (!select && g_tbdo_container_id != 0 && o->id == g_tbdo_container_id) return 0;
  dispobj_send(o, select ? DM_SELECT : DM_DESELECT, nullptr);
  tbwind_request_palette_update();
  return 1;
}

int32_t tbdo_select_all(DisplayList* list, int32_t select) {
  if (!list || !dmlist_lock(list)) return 0;
  int32_t changed = 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if (tbdo_select_object(m, select)) changed = 1;
  }
  dmlist_unlock(list);
  return changed;
}

int32_t tbdo_deselect_all() {
  // Both lists are handled before the results are joined, so a change in the first doesn't skip
  // the second.
  const int32_t presented = tbdo_select_all(dispobj_presentation_list(), 0);
  const int32_t edited = tbdo_select_all(tbwind_object_list(), 0);
  return presented | edited;
}

// Sets the flag directly, without DM_SELECT or a palette update. The edited list is searched
// first, and the search stops at the first list that holds the id.
void tbdo_mark_selected(int32_t id) {
  DisplayList* lists[] = {tbwind_object_list(), dispobj_presentation_list()};
  for (DisplayList* list : lists) {
    if (!list || !dmlist_lock(list)) continue;
    uint8_t* member = dmlist_find_member(list, id);
    if (member) dispobj_of(member)->flags |= DISPOBJ_SELECTED;
    dmlist_unlock(list);
    if (member) return;
  }
}

int32_t tbdo_add_object(uint8_t* record) {
  if (!record) return 0;
  DisplayObject* object = dispobj_of(record);
  object->flags |= DISPOBJ_TOOLBOX_FLAGS;
  tbwind_request_palette_update();
  // Stale update lists are cleared before DM_ADD_REDRAW builds a new one, which must exist before
  // the append so that the copy in the list carries it.
  object->redraw_list = 0;
  object->erase_list = 0;
  object->reserved_list = 0;
  dispobj_send(object, DM_ADD_REDRAW, nullptr);
  DisplayList* list = tbwind_object_list();
  const int32_t id = list ? dmlist_append(list, record) : 0;
  if (id) {
    image_mark_modified();
    // The copy in the list now owns the record's blocks (and its update
    // list): the record keeps none, so that destroying it frees nothing.
    dispobj_set_proc(object, dispobj_plain_proc);
    object->redraw_list = 0;
    tbdo_record(0, reinterpret_cast<const uint8_t*>(&id), sizeof id);
    return id;
  }
  object->redraw_list = 0;
  const Rect b = object->bounds;
  // The area is widened by 10 on each side, so bounds of (20, 20, 50, 40) refresh (10, 10, 60,
  // 50). The record keeps its own procedure here, so it still owns its blocks.
  screen_invalidate_rect({b.left - 10, b.top - 10, b.right + 10, b.bottom + 10}, 4);
  message_alert(ALERT_CANT_ADD_OBJECT);
  return 0;
}

void tbdo_delete_object(uint8_t* object) {
  if (!object) return;
  DisplayObject* o = dispobj_of(object);
  // The erase is asked for while the object still counts as shown. The member stays in the list
  // with its flag cleared, which also lets tbdo_delete_selected go on walking the list.
  dispobj_send(o, DM_ADD_ERASE, nullptr);
  o->flags &= static_cast<uint16_t>(~DISPOBJ_SHOWN);
  image_mark_modified();
  const int32_t id = o->id;
  tbdo_record(1, reinterpret_cast<const uint8_t*>(&id), sizeof id);
}

void tbdo_delete_selected(DisplayList* list) {
  if (!list || !dmlist_lock(list)) return;
  constexpr uint16_t kTbdoSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    // Both flags are needed: an object deleted earlier may still be marked as selected and must
    // not be recorded twice.
    if ((dispobj_of(m)->flags & kTbdoSelectedShown) == kTbdoSelectedShown) tbdo_delete_object(m);
  }
  dmlist_unlock(list);
  tbwind_request_palette_update();
}

namespace {
int32_t g_relayouts = 0;
}  // namespace

void tbdo_relayout_text() {
  ++g_relayouts;
  tbtext_relayout_all();
}

int32_t tbdo_text_relayouts() { return g_relayouts; }

// ---- The dispatcher's actions on the toolbox's selection ---------------

void tbdo_clear_selection() {
  if (tbwind_is_text_editing()) {
    tbtext_clear_edited_text();
    return;
  }
  tbdo_delete_selected(tbwind_object_list());
  // Closes the step after the deletions have been recorded, so that they belong together.
  tbdo_end_step(1);
}

void tbdo_select_everything() {
  if (tbwind_is_text_editing()) {
    tbtext_select_text(tbtext_get_edited_text(), 0, 32767);
    return;
  }
  // If the pointer tool can't be selected, the selection stays as it is.
  if (tbtools_select_tool(TBTOOLS_POINTER) == 0) return;
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) tbdo_select_object(m, 1);
  dmlist_unlock(list);
}
