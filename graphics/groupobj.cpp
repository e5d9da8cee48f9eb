// The group display object; see groupobj.h.
#include "graphics/groupobj.h"

#include <algorithm>
#include <cstring>

#include "graphics/dispupd.h"

namespace {

// The procedure of each stored kind index, registered by its owner above
// graphics; null until then.
DisplayObjectProc g_groupobj_kind_procs[GROUPOBJ_KIND_COUNT] = {};

// The index is not checked here, so callers must keep it below GROUPOBJ_KIND_COUNT:
// groupobj_kind_index by its loop limit, groupobj_kind_proc by its test.
DisplayObjectProc kind_proc(uint32_t index) {
  DisplayObjectProc proc = g_groupobj_kind_procs[index];
  return proc ? proc : dispobj_plain_proc;
}

// Bytes of kind data each kind reads beyond the member header: the line,
// rectangle and oval kinds keep a 48-byte graphic style; the others read
// nothing the loader can vouch for.
constexpr int32_t kKindData[GROUPOBJ_KIND_COUNT] = {48, 48, 0, 48, 0, 0};
constexpr uint32_t kGroupobjExternalKind = 2;
constexpr uint32_t kGroupobjTextKind = 4;
constexpr uint32_t kGroupobjOleKind = 5;

// Copying the bytes keeps the read valid at any alignment, as fields inside a packed member chain
// need not fall on their natural boundary.
uint16_t groupobj_get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t groupobj_get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void groupobj_put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// A member shorter than a group record has no room for the list handle, so it answers null, which
// the callers here take as having no members. The pointer leads into the member's own bytes and
// holds only while that member stays where it is.
DisplayList* nested_of(DisplayObject* group) {
  if (group->size < GROUPOBJ_RECORD_SIZE) return nullptr;
  return reinterpret_cast<DisplayList*>(dispobj_bytes(group) + sizeof(DisplayObject));
}

// Sends a message to every member (bottom first); with first_answer the
// walk stops at the first non-zero answer, which is returned.
int32_t to_members(DisplayObject* group, uint32_t message, DisplayMessageBlock* block, bool first_answer) {
  DisplayList* list = nested_of(group);
  if (!list || !dmlist_lock(list)) return 0;
  // The answer is cleared after each member that does not stop the walk, so a plain broadcast
  // returns 0 whatever the members said. Stopping early still passes through the unlock.
  int32_t answer = 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    answer = dispobj_send(dispobj_of(m), message, block);
    if (first_answer && answer) break;
    answer = 0;
  }
  dmlist_unlock(list);
  return answer;
}

bool has_members(DisplayObject* group) {
  DisplayList* list = nested_of(group);
  return list && list->block && list->used > DMLIST_EMPTY_USED;
}

// Empty rectangles are left out so that the all-zero start value does not drag the union to the
// origin: joined with {10, 20, 30, 40} it gives that rectangle, not {0, 0, 30, 40}.
Rect groupobj_unite(const Rect& a, const Rect& b) {
  if (rect_is_empty(b)) return a;
  if (rect_is_empty(a)) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int32_t erase_list(DisplayObject* group, DisplayMessageBlock* block) {
  int32_t own = dispobj_plain_proc(group, DM_GIVE_ERASE_LIST, block);
  if (own) block->list = static_cast<RectList>(own);
  if (!has_members(group)) return own;
  // The group's redraw list takes a copy because block->list itself is still needed by the
  // members' collection below. DM_DRAW later hands this redraw list to the pass over the members.
  RectList uncovered = rlist_copy(block->list);
  group->redraw_list = rlist_join(group->redraw_list, uncovered);
  return dispobj_collect_erase_lists(nested_of(group), DISPOBJ_ALL_LAYERS, block->list, block->dc);
}

void resize(DisplayObject* group, DisplayMessageBlock* block) {
  if (group->flags & DISPOBJ_ERASED) return;
  // The handle opposite the dragged one stays fixed. The side of that anchor on which the point of
  // the block lies decides the flips, which are worked out once and shared by all members.
  int32_t anchor_code = rect_opposite_handle(block->code);
  Rect frame = group->extended_bounds;
  Point anchor;
  rect_handle_anchor(frame, anchor_code, &anchor);
  int32_t flips = rect_flip_flags(anchor.x, anchor.y, anchor_code, block->x, block->y);
  // The block is reused to carry each member's own rectangle, so the group's target is kept aside
  // here and put back after the walk, where the caller finds it unchanged.
  Rect target = block->rect;
  DisplayList* list = nested_of(group);
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* member = dispobj_of(m);
      Rect ext = member->extended_bounds;
      rect_map(ext, frame, target, flips, &block->rect);
      dispobj_send(member, DM_SET_BOUNDS, block);
    }
    dmlist_unlock(list);
  }
  block->rect = target;
  groupobj_update_bounds(group);
}

void save(DisplayObject* group, DisplayMessageBlock* block) {
  DisplayList* list = nested_of(group);
  if (!list || !list->block || !block->save_callback) return;
  size_t size = pmem_size(list->block);
  MemHandle copy = pmem_alloc(size, PMEM_MOVABLE);
  uint8_t* from = dmlist_lock(list);
  uint8_t* to = copy ? static_cast<uint8_t*>(pmem_lock(copy)) : nullptr;
  if (!from || !to) {
    if (from) dmlist_unlock(list);
    if (copy) pmem_free(copy);
    block->code = 8;
    return;
  }
  // The procedures are replaced in the copy only, so the live members keep working pointers. A
  // member's offset is the same in both blocks, which is why m - from locates it in the copy.
  std::memcpy(to, from, size);
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObjectProc proc = dispobj_proc_of(dispobj_of(m)->proc);
    groupobj_put32(to + (m - from) + offsetof(DisplayObject, proc), groupobj_kind_index(proc));
  }
  dmlist_unlock(list);
  pmem_unlock(copy);
  block->save_callback(copy, 1, block->pointer);
  // The copy is freed as soon as the callback returns, so the callback must have finished with the
  // handle by then.
  pmem_free(copy);
}

void groupobj_load(DisplayObject* group, DisplayMessageBlock* block) {
  DisplayList* list = nested_of(group);
  if (!list) return;
  // The handle and length read from the record are noted before dmlist_init resets the list. The
  // old handle serves only as a sign that a block was saved: without one, getting nothing back is
  // a plain empty group, not an error.
  bool named_block = list->block != 0;
  uint32_t used = list->used;
  dmlist_init(list);
  MemHandle loaded = block->save_callback ? block->save_callback(0, 1, block->pointer) : 0;
  if (!loaded) {
    if (named_block) block->code = 8;
    return;
  }
  uint8_t* data = static_cast<uint8_t*>(pmem_lock(loaded));
  if (!data || !groupobj_block_is_sound(data, static_cast<uint32_t>(pmem_size(loaded)), used)) {
    pmem_unlock(loaded);
    pmem_free(loaded);
    block->code = 8;
    return;
  }
  // The soundness check has already proved the chain, so this walk needs no bounds tests of its
  // own, and the size less the header used for the clearing below cannot go negative.
  for (uint32_t pos = 2; pos + 2 < used; pos += groupobj_get16(data + pos) + 2u) {
    DisplayObject* member = dispobj_of(data + pos);
    const uint32_t kind = groupobj_get32(data + pos + offsetof(DisplayObject, proc));
    dispobj_set_proc(member, groupobj_kind_proc(kind));
    // The kind data of text, OLE and external-code members holds handles of
    // the run that saved them: they mean nothing now and are cleared.
    if (kind == kGroupobjTextKind || kind == kGroupobjOleKind || kind == kGroupobjExternalKind) {
      std::memset(data + pos + sizeof(DisplayObject), 0, groupobj_get16(data + pos) - sizeof(DisplayObject));
    }
    // Members are saved as they stood in memory, so these list handles also belong to the run that
    // saved them.
    member->redraw_list = 0;
    member->erase_list = 0;
    member->reserved_list = 0;
  }
  pmem_unlock(loaded);
  // The list takes over the loaded block, which is therefore not freed on this path.
  list->block = loaded;
  list->used = used;
}

}  // namespace

DisplayList* groupobj_nested_list(uint8_t* member) {
  DisplayObject* object = dispobj_of(member);
  if (!dispobj_has_proc(object, groupobj_object_proc)) return nullptr;
  return nested_of(object);
}

uint32_t groupobj_kind_index(DisplayObjectProc proc) {
  for (uint32_t i = 0; i < GROUPOBJ_KIND_COUNT; ++i) {
    if (kind_proc(i) == proc) return i;
  }
  return GROUPOBJ_KIND_OTHER;
}

DisplayObjectProc groupobj_kind_proc(uint32_t index) {
  return index < GROUPOBJ_KIND_COUNT ? kind_proc(index) : dispobj_plain_proc;
}

bool groupobj_register_kind(uint32_t index, DisplayObjectProc proc) {
  if (index >= GROUPOBJ_KIND_COUNT || !proc) return false;
  DisplayObjectProc& slot = g_groupobj_kind_procs[index];
  if (slot && slot != proc) return false;
  slot = proc;
  return true;
}

void groupobj_reset_kinds() {
  for (DisplayObjectProc& slot : g_groupobj_kind_procs) slot = nullptr;
}

bool groupobj_block_is_sound(const uint8_t* data, uint32_t size, uint32_t used) {
  // The order of the tests matters: the length is checked against both limits before it is used to
  // find the end mark. The lower limit also keeps used - 2 from wrapping.
  if (used < DMLIST_EMPTY_USED || used > size || groupobj_get16(data) != 0 || groupobj_get16(data + used - 2) != 0) return false;
  uint32_t pos = 2;
  while (pos < used - 2) {
    // The whole header must fit before its size and kind are read. A lone rectangle shows the
    // layout: 50 header bytes and 48 of style make 98, so the member starts at 2, its trailing
    // copy stands at 100 and the end mark at 102, with used equal to 104.
    if (pos + sizeof(DisplayObject) > used - 2) return false;
    uint32_t member = groupobj_get16(data + pos);
    uint32_t kind = groupobj_get32(data + pos + offsetof(DisplayObject, proc));
    uint32_t need = sizeof(DisplayObject) + (kind < GROUPOBJ_KIND_COUNT ? kKindData[kind] : 0);
    if ((member & 1) || member < need) return false;
    if (static_cast<uint64_t>(pos) + member + 2 > used - 2) return false;
    if (groupobj_get16(data + pos + member) != member) return false;
    pos += member + 2;
  }
  return pos == used - 2;
}

void groupobj_update_bounds(DisplayObject* group) {
  Rect bounds{0, 0, 0, 0};
  DisplayList* list = nested_of(group);
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      // A fresh block for each member keeps one member's rectangle from being counted again for
      // another that leaves it unset.
      DisplayMessageBlock b{};
      dispobj_send(dispobj_of(m), DM_GET_BOUNDS, &b);
      bounds = groupobj_unite(bounds, b.rect);
    }
    dmlist_unlock(list);
  }
  group->bounds = bounds;
}

int32_t groupobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW:
      if (!block) return 0;
      return dispobj_draw_list(nested_of(object), DISPOBJ_ALL_LAYERS, object->redraw_list, block->dc);
    case DM_HIT:
    case DM_MOUSE_DOWN:
      return to_members(object, message, block, true);
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE:
      // A selected or erased group is handled as a single object; otherwise the members take the
      // message and the group only marks an update as pending.
      if (object->flags & (DISPOBJ_SELECTED | DISPOBJ_ERASED)) return dispobj_plain_proc(object, message, block);
      to_members(object, message, block, false);
      dispobj_set_update_pending();
      return 0;
    case DM_GIVE_ERASE_LIST: {
      DisplayMessageBlock own{};
      return erase_list(object, block ? block : &own);
    }
    case DM_SET_BOUNDS:
      if (block) resize(object, block);
      return 0;
    case DM_DESTROY: {
      // Members hear of the destruction first, because they live in the block that is freed next.
      to_members(object, message, block, false);
      if (DisplayList* list = nested_of(object)) dmlist_free(list);
      return 0;
    }
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP:
    case DM_STORE_EXTENDED:
    case DM_ATTRIBUTES_APPLIED:
    case DM_EDITOR_NOTICE_18:
    case DM_EDITOR_NOTICE_19:
    case DM_GET_ATTRIBUTES:
    case DM_DROP_REDRAW:
    case DM_APPLY_ATTRIBUTES:
    case DM_SUSPENDED:
    case DM_RESUMED:
    case DM_NAVIGATION:
    case DM_SET_PROPERTY:
    case DM_GET_PROPERTY:
    case DM_CLOSE_WINDOW:
      to_members(object, message, block, false);
      return dispobj_plain_proc(object, message, block);
    case DM_CONTENT_CHANGED_20:
    case DM_CONTENT_CHANGED_21:
      to_members(object, message, block, false);
      // The bounds are gathered only after the members have dealt with the change, so that they
      // reflect its result.
      groupobj_update_bounds(object);
      return dispobj_plain_proc(object, message, block);
    case DM_ERASE:
      // A group already erased does not pass the message on to its members again.
      if (!(object->flags & DISPOBJ_ERASED)) to_members(object, message, block, false);
      return dispobj_plain_proc(object, message, block);
    case DM_FORWARD:
      if (dispobj_plain_proc(object, message, block)) return 1;
      return to_members(object, message, block, true) ? 1 : 0;
    case DM_ENUMERATE: {
      int32_t own = dispobj_plain_proc(object, message, block);
      return own ? own : to_members(object, message, block, true);
    }
    case DM_SELECT:
    case DM_DESELECT:
      // Here the group changes its own state before its members are told, the reverse of the
      // forwarded messages above.
      dispobj_plain_proc(object, message, block);
      to_members(object, message, block, false);
      return 0;
    case DM_CLICK_TEST:
      if (!block || block->code != 0 || (object->flags & DISPOBJ_ERASED)) return 0;
      return to_members(object, message, block, true);
    case DM_SAVE:
      if (block) save(object, block);
      return 0;
    case DM_LOAD:
      if (block) groupobj_load(object, block);
      return 0;
    default:
      return dispobj_plain_proc(object, message, block);
  }
}
