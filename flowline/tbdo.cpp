#include "flowline/tbdo.h"

#include <cstring>

#include "graphics/dispobj.h"

namespace {
DisplayList* g_list = nullptr;
}  // namespace

DisplayList* tbdo_display_list() { return g_list; }

void tbdo_set_display_list(DisplayList* list) { g_list = list; }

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

// ---- The dispatcher's actions on the toolbox's selection ---------------

namespace {
TextAttributes g_tbdo_text{};
uint32_t g_tbdo_text_mask = 0;
}  // namespace

void tbdo_set_selection_text(const TextAttributes* attributes, uint32_t mask) {
  g_tbdo_text = attributes ? *attributes : TextAttributes{};
  g_tbdo_text_mask = attributes ? mask : 0;
}

uint32_t tbdo_get_selection_text(TextAttributes* out) {
  *out = g_tbdo_text;
  return g_tbdo_text_mask;
}

void tbdo_change_selection_text(const TextAttributes* attributes, uint32_t mask) {
  if (!g_tbdo_text_mask) return;
  if (mask & TEXT_ATTR_FACE) std::memcpy(g_tbdo_text.face, attributes->face, sizeof g_tbdo_text.face);
  if (mask & TEXT_ATTR_SIZE) g_tbdo_text.size = attributes->size;
  if (mask & TEXT_ATTR_STYLES) g_tbdo_text.style = attributes->style;
  if (mask & TEXT_ATTR_SCROLLING) g_tbdo_text.scrolling = attributes->scrolling;
  if (mask & TEXT_ATTR_ALIGNMENT) g_tbdo_text.alignment = attributes->alignment;
}

void tbdo_copy_selection(int32_t) {}

void tbdo_paste() {}

void tbdo_delete_selection() {}

void tbdo_select_all() {}

void tbdo_group_selection(int32_t) {}

void tbdo_order_selection(int32_t) {}
