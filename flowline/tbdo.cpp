#include "flowline/tbdo.h"

#include "flowline/image.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"

int32_t tbdo_add_object(uint8_t* record) {
  DisplayList* list = tbwind_object_list();
  if (!list || !record) return 0;
  DisplayObject* o = dispobj_of(record);
  o->flags = static_cast<uint16_t>(o->flags | DISPOBJ_TOOLBOX_FLAGS);
  tbwind_request_palette_update();
  o->redraw_list = o->erase_list = o->reserved_list = 0;
  dispobj_send(o, DM_ADD_REDRAW, nullptr);
  const int32_t id = dmlist_append(list, record);
  if (id) image_mark_modified();
  return id;
}

void tbdo_delete_object(DisplayObject* object) {
  if (!object) return;
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  object->flags = static_cast<uint16_t>(object->flags & ~DISPOBJ_SHOWN);
  image_mark_modified();
}

int32_t tbdo_select_object(uint8_t* object, int32_t select) {
  if (!object) return 0;
  DisplayObject* o = dispobj_of(object);
  const uint16_t flags = o->flags;
  const uint16_t wanted = select ? static_cast<uint16_t>(flags | DISPOBJ_SELECTED)
                                 : static_cast<uint16_t>(flags & ~DISPOBJ_SELECTED);
  if (wanted == flags) return 0;
  o->flags = wanted;
  return 1;
}

namespace {
int32_t g_clears = 0;
}  // namespace

void tbdo_clear_undo() { ++g_clears; }

int32_t tbdo_undo_clears() { return g_clears; }

void tbdo_deselect_all() {}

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

void tbdo_select_all() {}

void tbdo_group_selection(int32_t) {}

void tbdo_order_selection(int32_t) {}
