// The toolbox's object list, selection, adding and deleting; see tbdo.h.
#include "flowline/tbdo.h"

#include <utility>

#include "core/message.h"
#include "flowline/image.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/screen.h"
#include "resources/alertids.h"

namespace {
int32_t g_tbdo_container_id = 0;
}  // namespace

void tbdo_set_container_id(int32_t id) { g_tbdo_container_id = id; }

int32_t tbdo_container_id() { return g_tbdo_container_id; }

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

namespace {
int32_t g_clears = 0;
std::vector<TbdoUndoRecord> g_tbdo_undo_records;
}  // namespace

void tbdo_clear_undo() {
  ++g_clears;
  g_tbdo_undo_records.clear();
}

int32_t tbdo_undo_clears() { return g_clears; }

void tbdo_record(int32_t kind, const uint8_t* data, int32_t length) {
  TbdoUndoRecord record{kind, {}};
  if (data && length > 0) record.data.assign(data, data + length);
  g_tbdo_undo_records.push_back(std::move(record));
}

const std::vector<TbdoUndoRecord>& tbdo_undo_records() { return g_tbdo_undo_records; }

void tbdo_deselect_all() {
  tbdo_select_all(dispobj_presentation_list(), 0);
  tbdo_select_all(tbwind_object_list(), 0);
}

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
  screen_invalidate_rect({b.left - 10, b.top - 10, b.right + 10, b.bottom + 10}, 4);
  message_alert(ALERT_CANT_ADD_OBJECT);
  return 0;
}

void tbdo_delete_object(uint8_t* object) {
  if (!object) return;
  DisplayObject* o = dispobj_of(object);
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
    if ((dispobj_of(m)->flags & kTbdoSelectedShown) == kTbdoSelectedShown) tbdo_delete_object(m);
  }
  dmlist_unlock(list);
  tbwind_request_palette_update();
}

namespace {
int32_t g_relayouts = 0;
}  // namespace

void tbdo_relayout_text() { ++g_relayouts; }

int32_t tbdo_text_relayouts() { return g_relayouts; }

namespace {
int32_t g_undos = 0;
}  // namespace

void tbdo_undo() { ++g_undos; }

int32_t tbdo_undos() { return g_undos; }

// ---- what the menus ask of the toolbox ----------------------------------

namespace {
TbdoEditStates g_tbdo_edit_states = {};
}  // namespace

void tbdo_get_edit_command_states(TbdoEditStates* out) { *out = g_tbdo_edit_states; }

void tbdo_set_edit_command_states(const TbdoEditStates* states) { g_tbdo_edit_states = states ? *states : TbdoEditStates{}; }

int32_t tbdo_can_undo() { return g_tbdo_edit_states.can_undo; }

// ---- The dispatcher's actions on the toolbox's selection ---------------

void tbdo_copy_selection(int32_t) {}

void tbdo_paste() {}

void tbdo_delete_selection() {}

void tbdo_select_all() { tbdo_select_all(tbwind_object_list(), 1); }

void tbdo_group_selection(int32_t) {}

void tbdo_order_selection(int32_t) {}
