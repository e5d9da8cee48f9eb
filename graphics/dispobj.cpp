// Display objects: the common procedure, the procedure table and the
// list-level operations; see dispobj.h.
#include "graphics/dispobj.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/color.h"
#include "graphics/groupobj.h"
#include "graphics/hooks.h"
#include "platform/pdc.h"
#include "platform/pshape.h"
#include "graphics/tbedit.h"

namespace {

// Procedures by id - 1.
std::vector<DisplayObjectProc> g_procs;

// State of the one presentation, held in a single static: the member list, the area that repaint
// rectangles are cut to, and notes that build up until a caller takes or clears them.
// dispobj_reset_presentation puts back these defaults.
struct Presentation {
  DisplayList list{};
  Rect area{0, 0, 0, 0};
  bool update_pending = false;
  RectList selection = 0;
  // Id of the member a placeholder stands in for during an edit, 0 when no edit is under way;
  // dispobj_lift_for_edit sets and clears it.
  int32_t lifted_id = 0;
  bool draw_failed = false;
};
Presentation g_dispobj_state;

// Selected objects repaint their handles too, which reach 3 pixels out.
constexpr int32_t kHandleReach = 3;

// Adds in 64 bits and clamps, so an edge at the end of the 32-bit range stays there: left =
// INT32_MIN grown by 3 remains INT32_MIN instead of wrapping to a large positive number.
Rect inflated(const Rect& r, int32_t by) {
  auto grow = [](int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + d, INT32_MIN, INT32_MAX));
  };
  return {grow(r.left, -by), grow(r.top, -by), grow(r.right, by), grow(r.bottom, by)};
}

// The part of r inside the presentation area, the all-zero rectangle when
// there is none.
Rect dispobj_clip_to_area(const Rect& r) {
  const Rect& a = g_dispobj_state.area;
  Rect out{std::max(r.left, a.left), std::max(r.top, a.top), std::min(r.right, a.right), std::min(r.bottom, a.bottom)};
  // Rectangles that don't meet come out inverted: {10, 10, 20, 20} in an area {0, 0, 5, 5} gives
  // {10, 10, 5, 5}, which is replaced by zeros here.
  if (rect_is_empty(out)) return {0, 0, 0, 0};
  return out;
}

// Asks by message instead of reading the field, so a type's own procedure can answer differently;
// one that leaves the block alone yields the all-zero rectangle.
Rect bounds_of(DisplayObject* object) {
  DisplayMessageBlock block{};
  dispobj_send(object, DM_GET_BOUNDS, &block);
  return block.rect;
}

// Right and bottom edges are exclusive, so rectangles that merely share an edge don't intersect:
// {0, 0, 10, 10} and {10, 0, 20, 10} fail the test 10 < 10.
bool intersects(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The margin for handles depends on DISPOBJ_SELECTED at the time of the call, so whoever clears
// that flag first must cover the handles another way, as select does. Growing comes before
// clipping, which keeps the result inside the presentation area.
void add_bounds(DisplayObject* object, bool erase) {
  Rect r = object->bounds;
  if (object->flags & DISPOBJ_SELECTED) r = inflated(r, kHandleReach);
  r = dispobj_clip_to_area(r);
  if (erase) {
    object->erase_list = rlist_add_rect(object->erase_list, r);
  } else {
    object->redraw_list = rlist_add_rect(object->redraw_list, r);
  }
  g_dispobj_state.update_pending = true;
}

void draw_placeholder(DisplayObject* object, DisplayMessageBlock* block) {
  Rect bounds = object->bounds;
  // A zero answer leaves at once: nothing is drawn and no draw failure is noted.
  if (!rlist_select_clip_region(object->redraw_list, &bounds, block->dc)) return;
  GraphicStyle style{};
  style.mode = block->style.mode;
  style.fill_on = 1;
  style.fill_color = 0x7F7F7F;
  style.fill_back_color = 0xFFFFFF;
  static constexpr uint8_t kChecker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  std::memcpy(style.fill_pattern, kChecker, sizeof kChecker);
  style.line_on = 1;
  style.pen_width = 1;
  style.pen_height = 1;
  style.line_color = 0x7F7F7F;
  style.line_back_color = 0xFFFFFF;
  std::memcpy(style.line_pattern, GFXUTIL_PATTERN_SOLID, sizeof style.line_pattern);
  gfxutil_draw_rect(block->dc, style, bounds.left, bounds.top, bounds.right, bounds.bottom, color_get_background());
  // Without this, later drawing in the same device context would still be limited to this object's
  // redraw list.
  pdc_select_clip_region(block->dc, 0);
  // A placeholder that had to be drawn counts as a failed draw, which dispobj_take_draw_failure
  // reports later.
  g_dispobj_state.draw_failed = true;
}

void draw_highlight(DisplayObject* object, GdiId dc) {
  GraphicStyle style{};
  style.mode = GFXUTIL_MODE_INVERSE;
  style.fill_on = 1;
  style.fill_color = 0x000000;
  style.fill_back_color = 0xFFFFFF;
  std::memcpy(style.fill_pattern, GFXUTIL_PATTERN_SOLID, sizeof style.fill_pattern);
  style.line_on = 1;
  style.pen_width = 1;
  style.pen_height = 1;
  style.line_color = 0x000000;
  style.line_back_color = 0xFFFFFF;
  std::memcpy(style.line_pattern, GFXUTIL_PATTERN_SOLID, sizeof style.line_pattern);
  Rect b = object->bounds;
  gfxutil_draw_rect(dc, style, b.left, b.top, b.right, b.bottom, 0xFFFFFF);
}

// Adds the handle margin in both directions, because deselecting has to repaint where the handles
// were. The rectangle goes to the presentation's shared selection list and not to the object's own
// lists.
void select(DisplayObject* object, DisplayMessageBlock* block, bool on) {
  if (on) {
    object->flags |= DISPOBJ_SELECTED;
  } else {
    object->flags &= static_cast<uint16_t>(~DISPOBJ_SELECTED);
  }
  DisplayMessageBlock own{};
  // A block passed by the caller is used for the query, so its rect holds the object's bounds
  // afterwards.
  DisplayMessageBlock* b = block ? block : &own;
  dispobj_send(object, DM_GET_BOUNDS, b);
  dispobj_add_selection_rect(inflated(b->rect, kHandleReach));
  tbedit().request_toolbar_update();
  graphics_hooks.debugger_request_refresh(1);
}

// Asks with a block of its own, so the caller's rect is not overwritten. The recorder receives 20
// bytes, the id in the first 4 and the rectangle in the next 16; restore_bounds reads a record
// laid out the same way.
void store_extended(DisplayObject* object, DisplayMessageBlock* block) {
  DisplayMessageBlock own{};
  dispobj_send(object, DM_GET_FULL_BOUNDS, &own);
  object->extended_bounds = own.rect;
  if (block && block->recorder) {
    uint8_t record[20];
    int32_t id = object->id;
    Rect ext = own.rect;
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, &ext, 16);
    block->recorder(2, record, sizeof record);
  }
}

// Moves the object back to a recorded rectangle. The id in the first 4 bytes is skipped, not
// compared, so the sender must already have picked the right object.
void restore_bounds(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block || !block->pointer) return;
  Rect r;
  std::memcpy(&r, static_cast<const uint8_t*>(block->pointer) + 4, sizeof r);
  // Must come before the bounds change, since DM_ADD_ERASE works from the current bounds; the
  // second one below covers the new place.
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  DisplayMessageBlock b{};
  b.rect = r;
  dispobj_send(object, DM_SET_BOUNDS, &b);
  dispobj_send(object, DM_ADD_ERASE, nullptr);
  dispobj_send(object, DM_MOVED, nullptr);
}

// Returns 1 when this object was the one addressed and leaves the real answer in block->value, so
// an answer of 0 can be told from no match. The cast to uint16_t undoes the sign that the 16-bit
// code field gives to messages from 0x8000 up.
int32_t forward(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block || block->object_id != object->id) return 0;
  block->value = dispobj_send(object, static_cast<uint16_t>(block->code), static_cast<DisplayMessageBlock*>(block->pointer));
  return 1;
}

// Walks every member of a locked list, bottom first, whose flags hold all
// the bits of mask. f may send the member messages that add members (and
// so move the list): the walk goes on from the member found again.
template <typename F>
void for_each_member(DisplayList* list, uint16_t mask, F f) {
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    if ((o->flags & mask) != mask) continue;
    // The id and the change count are read before the call, because o may point to the wrong place
    // once f has let the list move.
    const int32_t id = o->id;
    const uint32_t changes = dmlist_change_count();
    const bool go_on = f(o);
    m = dmlist_member_again(list, m, id, changes);
    if (!go_on || !m) break;
  }
}

// The handle points of a rectangle, in the order they are tried.
struct HandlePoint {
  // Codes run clockwise from 1 at the top left to 8 at the middle of the left side, so 0 is free
  // to mean that no handle was hit.
  int32_t code;
  int32_t x;
  int32_t y;
};

// At most eight, kept in place: the hit search asks every selected object
// of a list, and a block from the heap for each was most of its cost.
struct HandlePoints {
  HandlePoint at[8];
  int32_t count = 0;
  const HandlePoint* begin() const { return at; }
  const HandlePoint* end() const { return at + count; }
  // Doesn't check for room: handle_points adds four corners and at most two pairs of mid-points,
  // which exactly fills the array.
  void add(int32_t code, int32_t x, int32_t y) { at[count++] = {code, x, y}; }
};

// Corners come first and so win where handles overlap. With left 0 and right 11 the mid-point is
// 5; x = 2 lies in both the corner's range (-3 to 2) and the mid-point's (2 to 7), and the corner
// is reported. A side of 10 or less gets no mid-point handle.
HandlePoints handle_points(const Rect& r) {
  // Mid-points are kept to 16 bits, as the handles' packed points are.
  auto mid = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int16_t>((static_cast<int64_t>(a) + b) / 2));
  };
  bool wide = static_cast<int64_t>(r.right) - r.left > 10;
  bool tall = static_cast<int64_t>(r.bottom) - r.top > 10;
  HandlePoints out;
  out.add(1, r.left, r.top);
  out.add(7, r.left, r.bottom);
  out.add(3, r.right, r.top);
  out.add(5, r.right, r.bottom);
  if (wide) out.add(2, mid(r.left, r.right), r.top);
  if (wide) out.add(6, mid(r.left, r.right), r.bottom);
  if (tall) out.add(8, r.left, mid(r.top, r.bottom));
  if (tall) out.add(4, r.right, mid(r.top, r.bottom));
  return out;
}

// An entry takes 2 bytes more than dmlist_member_size reports, so a member of size 100 removes 102
// bytes. Pointers to members above it are stale afterwards.
void remove_member(DisplayList* list, uint8_t* member) {
  uint32_t position = static_cast<uint32_t>(member - dmlist_data(list));
  dmlist_remove_bytes(list, position, static_cast<uint32_t>(dmlist_member_size(member)) + 2);
}

// Leaves the record in the list for dispobj_purge_erased. With the plain procedure its later
// DM_DESTROY does nothing, which matters because the restacked copy holds the same bytes and may
// refer to the same data.
void retire(DisplayObject* object) {
  dispobj_set_proc(object, dispobj_plain_proc);
  object->flags = static_cast<uint16_t>((object->flags | DISPOBJ_ERASED) & ~DISPOBJ_SHOWN);
}

void make_placeholder(DisplayObject* object) {
  dispobj_set_proc(object, dispobj_placeholder_proc);
  object->redraw_list = 0;
  object->erase_list = 0;
  object->reserved_list = 0;
  object->flags &= static_cast<uint16_t>(~DISPOBJ_SHOWN);
}

}  // namespace

// Registers a procedure the first time it is seen and returns its index plus 1. Entries are not
// removed, so an id stays valid while the program runs, but the numbers depend on the order of
// registration and mean nothing in another run.
uint32_t dispobj_proc_id(DisplayObjectProc proc) {
  for (size_t i = 0; i < g_procs.size(); ++i) {
    if (g_procs[i] == proc) return static_cast<uint32_t>(i + 1);
  }
  g_procs.push_back(proc);
  return static_cast<uint32_t>(g_procs.size());
}

// Id 0, as in a zeroed record, and ids past the table fall back to the plain procedure, so
// dispobj_send has something to call whatever the record holds.
DisplayObjectProc dispobj_proc_of(uint32_t id) {
  if (id == 0 || id > g_procs.size()) return dispobj_plain_proc;
  return g_procs[id - 1];
}

void dispobj_set_proc(DisplayObject* object, DisplayObjectProc proc) { object->proc = dispobj_proc_id(proc); }

bool dispobj_has_proc(const DisplayObject* object, DisplayObjectProc proc) {
  return dispobj_proc_of(object->proc) == proc;
}

// The procedure may add members and so move the list; a caller that needs its member pointer
// afterwards should use dispobj_send_in_walk instead.
int32_t dispobj_send(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_proc_of(object->proc)(object, message, block);
}

// Sends a message and then updates *member to where the member now lies. It can come back null, so
// callers must test it before stepping on.
int32_t dispobj_send_in_walk(const DisplayList* list, uint8_t** member, uint32_t message, DisplayMessageBlock* block) {
  DisplayObject* object = dispobj_of(*member);
  const int32_t id = object->id;
  const uint32_t changes = dmlist_change_count();
  const int32_t answer = dispobj_send(object, message, block);
  *member = dmlist_member_again(list, *member, id, changes);
  return answer;
}

// The record must have room for size bytes, and size must cover the DisplayObject header and fit
// in 16 bits, because the field is an int16_t. Lists and id start at zero.
void dispobj_init_record(uint8_t* record, int32_t size, DisplayObjectProc proc, uint16_t flags, const Rect& bounds) {
  std::memset(record, 0, static_cast<size_t>(size));
  DisplayObject* o = dispobj_of(record);
  o->size = static_cast<int16_t>(size);
  dispobj_set_proc(o, proc);
  o->flags = flags;
  o->bounds = bounds;
  o->extended_bounds = bounds;
}

// Default behaviour, to which a type's procedure can pass on messages, as dispobj_placeholder_proc
// does. Messages without a case answer 0; among them are DM_HIT, so a plain object is hit through
// its handles alone, and DM_DESTROY, so it releases nothing.
int32_t dispobj_plain_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW:
      if ((object->flags & DISPOBJ_PLACEHOLDER) && block) draw_placeholder(object, block);
      return 0;
    case DM_HANDLE_HIT: {
      if (!block || !(object->flags & DISPOBJ_SELECTED)) return 0;
      Rect bounds = object->bounds;  // copied: members lie on 2-byte boundaries
      return dispobj_rect_handles(block->dc, bounds, DISPOBJ_HANDLE_TEST, dispobj_pack_point(block->x, block->y));
    }
    case DM_DRAW_HANDLES:
      if (block && (object->flags & DISPOBJ_SELECTED)) {
        Rect bounds = object->bounds;
        dispobj_rect_handles(block->dc, bounds, DISPOBJ_HANDLE_DRAW, 0);
      }
      return 0;
    case DM_ADD_REDRAW:
      add_bounds(object, false);
      return 0;
    case DM_ADD_ERASE:
      add_bounds(object, true);
      return 0;
    // Hands the erase list over: the answer is the block's list joined with the object's, and the
    // object's handle is zeroed so that the same rectangles aren't given twice.
    case DM_GIVE_ERASE_LIST: {
      RectList joined = rlist_join(block ? block->list : 0, object->erase_list);
      object->erase_list = 0;
      return joined;
    }
    // Stores the rectangle and marks nothing for repainting; the sender has to send DM_ADD_ERASE
    // before and after, as restore_bounds does.
    case DM_SET_BOUNDS:
      if (block) object->bounds = block->rect;
      return 0;
    case DM_STORE_EXTENDED:
      store_extended(object, block);
      return 0;
    case DM_RESTORE_BOUNDS:
      restore_bounds(object, block);
      return 0;
    case DM_FORWARD:
      return forward(object, block);
    case DM_DROP_REDRAW:
      object->redraw_list = 0;
      return 0;
    case DM_GET_BOUNDS:
      if (block) block->rect = object->bounds;
      return 0;
    // Marks the object and queues its area, but the record stays in the list until
    // dispobj_purge_erased removes it.
    case DM_ERASE:
      dispobj_send(object, DM_ADD_ERASE, nullptr);
      object->flags = static_cast<uint16_t>((object->flags & ~DISPOBJ_SHOWN) | DISPOBJ_ERASED);
      return 0;
    case DM_ENUMERATE:
      if (!block || !block->callback) return 0;
      // Stored before the callback runs, so dispobj_find_by_callback can return the id without
      // touching an object that may have moved.
      block->object_id = object->id;
      return block->callback(object, block->pointer);
    case DM_DRAW_STYLED_RECT:
      if (block && block->pointer) {
        Rect r = block->rect;
        gfxutil_draw_rect(block->dc, *static_cast<const GraphicStyle*>(block->pointer), r.left, r.top, r.right,
                          r.bottom, 0xFFFFFF);
      }
      return 0;
    case DM_SELECT:
    case DM_DESELECT:
      select(object, block, message == DM_SELECT);
      return 0;
    case DM_HIGHLIGHT:
      if (block) draw_highlight(object, block->dc);
      return 0;
    case DM_LINE_WIDTH:
    case DM_RESIZE_QUERY_43:
    case DM_RESIZE_QUERY_45:
    case DM_MAY_RESIZE:
    case DM_CAPABILITY:
      return 1;
    // Answers only for code 0 and objects not erased. With left 10 and right 20, x = 10 is inside
    // and x = 20 is outside; a hit sets object_id to -1, not to the object's id.
    case DM_CLICK_TEST: {
      if (!block || (object->flags & DISPOBJ_ERASED) || block->code != 0) return 0;
      Rect b = object->bounds;
      if (block->x < b.left || block->x >= b.right || block->y < b.top || block->y >= b.bottom) return 0;
      block->object_id = -1;
      return 1;
    }
    case DM_GET_EXTENDED:
      if (block) block->rect = object->extended_bounds;
      return 0;
    case DM_GET_FULL_BOUNDS:
      if (block) block->rect = object->bounds;
      return 0;
    default:
      return 0;
  }
}

int32_t dispobj_placeholder_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // This answer is how dispobj_lift_for_edit recognises that the lifted member is still a
  // placeholder.
  if (message == DM_PLACEHOLDER_QUERY) return 3;
  return dispobj_plain_proc(object, message, block);
}

// Offers DM_FORWARD to the presentation's members until one accepts it. A result of 0 may mean
// that the member answered 0, that no member took the message, or that the list couldn't be
// locked.
int32_t dispobj_send_to_id(int32_t id, uint32_t message, void* pointer) {
  DisplayMessageBlock block{};
  block.object_id = id;
  block.code = static_cast<int16_t>(message);
  block.pointer = pointer;
  DisplayList* list = &g_dispobj_state.list;
  if (!dmlist_lock(list)) return 0;
  for_each_member(list, 0, [&](DisplayObject* o) { return dispobj_send(o, DM_FORWARD, &block) == 0; });
  dmlist_unlock(list);
  return block.value;
}

// All members share the one block, so what one writes into it is seen by the next; their answers
// are dropped.
void dispobj_broadcast(DisplayList* list, uint16_t mask, uint32_t message, DisplayMessageBlock* block) {
  if (!dmlist_lock(list)) return;
  for_each_member(list, mask, [&](DisplayObject* o) {
    dispobj_send(o, message, block);
    return true;
  });
  dmlist_unlock(list);
}

// Returns the id of the lowest member for which the callback answers nonzero, or 0; a null list
// means the presentation's own.
int32_t dispobj_find_by_callback(DisplayList* list, DispobjEnumCallback callback, void* user) {
  if (!list) list = &g_dispobj_state.list;
  DisplayMessageBlock block{};
  block.callback = callback;
  block.pointer = user;
  int32_t found = 0;
  if (!dmlist_lock(list)) return 0;
  for_each_member(list, 0, [&](DisplayObject* o) {
    if (dispobj_send(o, DM_ENUMERATE, &block) == 0) return true;
    found = block.object_id;
    return false;
  });
  dmlist_unlock(list);
  return found;
}

// On entry block->code holds the flags a member must have; on return block->object_id names the
// member hit, or is 0. Handles get a full pass of their own, so a handle of a selected object wins
// over the body of an object lying above it.
int32_t dispobj_hit_test_list(DisplayList* list, DisplayMessageBlock* block) {
  block->object_id = 0;
  if (!dmlist_lock(list)) return 0;
  uint16_t required = static_cast<uint16_t>(block->code);
  int32_t answer = 0;
  int32_t id = 0;
  // Top down, handles first; the member a hit answer came from is named by
  // the id it had when asked.
  auto ask = [&](uint32_t message, uint16_t flags) {
    for (uint8_t* m = dmlist_last(list); m && !answer; m = dmlist_prev(m)) {
      const DisplayObject* o = dispobj_of(m);
      if ((o->flags & flags) != flags) continue;
      const int32_t asked = o->id;
      answer = dispobj_send_in_walk(list, &m, message, block);
      if (answer) id = asked;
      // The loop's step calls dmlist_prev before its condition is tested, so a lost member has to
      // end the walk here.
      if (!m) break;
    }
  };
  ask(DM_HANDLE_HIT, static_cast<uint16_t>(DISPOBJ_SELECTED | required));
  if (!answer) ask(DM_HIT, required);
  if (answer) block->object_id = id;
  dmlist_unlock(list);
  return static_cast<int16_t>(answer);
}

int32_t dispobj_find_at_point(DisplayList* list, DisplayMessageBlock* block) {
  return dispobj_hit_test_list(list, block);
}

void dispobj_erase(DisplayObject* object) { dispobj_send(object, DM_ERASE, nullptr); }

// Sets bits on the members above id, leaving that member and those below alone: with 1, 2, 3, 4
// from the bottom and id 2, members 4 and 3 are marked. An id of 0, or one not met on the way
// down, marks the whole list.
int32_t dispobj_set_flags_from_top(DisplayList* list, uint16_t bits, int32_t id) {
  if (!dmlist_lock(list)) return 0;
  uint8_t* top = dmlist_last(list);
  if (!top) {
    dmlist_unlock(list);
    return 0;
  }
  for (uint8_t* m = top; m; m = dmlist_prev(m)) {
    DisplayObject* o = dispobj_of(m);
    if (id != 0 && o->id == id) break;
    o->flags |= bits;
  }
  dmlist_unlock(list);
  return 1;
}

// Refuses a list that is already locked, since whoever holds the lock may keep pointers that a
// removal would shift. Returns 1 only when something was removed.
int32_t dispobj_purge_erased(DisplayList* list, int32_t bottom_first) {
  if (list->lock_count != 0 || !dmlist_lock(list)) return 0;
  bool removed = false;
  // A destroyed member's procedure may reach external code, which may add
  // members: each member is found again after every message.
  if (bottom_first) {
    uint8_t* m = dmlist_first(list);
    while (m) {
      // Sent to members that aren't erased as well, and before the flag is tested, so a handler
      // can still change whether its member goes.
      dispobj_send_in_walk(list, &m, DM_BEFORE_PURGE, nullptr);
      if (!m) break;
      if (!(dispobj_of(m)->flags & DISPOBJ_ERASED)) {
        m = dmlist_next(m);
        continue;
      }
      dispobj_send_in_walk(list, &m, DM_DESTROY, nullptr);
      if (!m) break;
      uint32_t position = static_cast<uint32_t>(m - dmlist_data(list));
      remove_member(list, m);
      removed = true;
      // The member that followed now starts where the removed one did.
      uint8_t* data = dmlist_data(list);
      // An entry needs more than 2 bytes, so a position with no more than that left is the end of
      // the list.
      m = position + 2 < list->used ? data + position : nullptr;
    }
  } else {
    uint8_t* m = dmlist_last(list);
    while (m) {
      dispobj_send_in_walk(list, &m, DM_BEFORE_PURGE, nullptr);
      if (!m) break;
      if (dispobj_of(m)->flags & DISPOBJ_ERASED) {
        dispobj_send_in_walk(list, &m, DM_DESTROY, nullptr);
        if (!m) break;
        // Removing a member moves only those above it.
        uint8_t* below = dmlist_prev(m);
        remove_member(list, m);
        removed = true;
        m = below;
      } else {
        m = dmlist_prev(m);
      }
    }
  }
  dmlist_unlock(list);
  return removed ? 1 : 0;
}

// Moves a member by inserting a copy, directly beneath beneath_id or on top when that is 0, and
// retiring the original. The result has a new id, which is returned; the old record stays, marked
// as erased, until a purge.
int32_t dispobj_restack(DisplayList* list, int32_t id, int32_t beneath_id) {
  if (!dmlist_lock(list)) return 0;
  uint8_t* member = dmlist_find_member(list, id);
  MemHandle copy = 0;
  if (member) {
    int32_t size = dmlist_member_size(member);
    // The record is copied out of the list first, because the insertion below may move the memory
    // it lies in.
    copy = pmem_alloc(static_cast<size_t>(size), PMEM_MOVABLE);
    if (copy) std::memcpy(pmem_lock(copy), member, static_cast<size_t>(size));
  }
  dmlist_unlock(list);
  if (!copy) return 0;
  uint8_t* record = static_cast<uint8_t*>(pmem_address(copy));
  auto insert = [&] { return beneath_id ? dmlist_insert_before(list, beneath_id, record) : dmlist_append(list, record); };
  int32_t new_id = insert();
  // One retry after erased members have made room. The purge needs an unlocked list, which is why
  // the lock was released above; if the caller holds one of its own, the purge answers 0 and the
  // restack fails.
  if (!new_id && dispobj_purge_erased(list, 1)) new_id = insert();
  if (!new_id) {
    pmem_unlock(copy);
    pmem_free(copy);
    return 0;
  }
  dmlist_lock(list);
  uint8_t* data = dmlist_data(list);
  uint8_t* end = data + list->used;
  uint8_t* old_member = dmlist_find_member(list, id);
  uint8_t* new_member = dmlist_find_top_level(list, new_id);
  if (old_member && new_member) {
    DisplayObject* old_object = dispobj_of(old_member);
    DisplayObject* new_object = dispobj_of(new_member);
    Rect bounds = bounds_of(new_object);
    bool top_level = old_member > data && old_member < end && dmlist_find_top_level(list, id) == old_member;
    bool repaint = !top_level;  // a member taken out of a group: nothing lies between
    if (top_level) {
      // Address order is stacking order, so the members between the two records are those whose
      // order relative to the object changes. If none of them meets its bounds, the picture stays
      // the same and nothing is repainted.
      uint8_t* lower = std::min(old_member, new_member);
      uint8_t* upper = std::max(old_member, new_member);
      for (uint8_t* m = dmlist_next(lower); m && m != upper && !repaint; m = dmlist_next(m)) {
        repaint = intersects(bounds_of(dispobj_of(m)), bounds);
      }
    }
    // An opaque object covers its old pixels when redrawn, so it needs no erase.
    bool erase = repaint && dispobj_send(old_object, DM_IS_OPAQUE, nullptr) == 0;
    old_object->redraw_list = 0;
    old_object->erase_list = 0;
    if (erase) dispobj_send(old_object, DM_ADD_ERASE, nullptr);
    if (repaint) dispobj_send(new_object, DM_ADD_REDRAW, nullptr);
    // Has to come last: the opacity question and DM_ADD_ERASE must still reach the object's own
    // procedure, which this replaces.
    retire(old_object);
  }
  dmlist_unlock(list);
  pmem_unlock(copy);
  pmem_free(copy);
  return new_id;
}

// With restore 0, duplicates member id for editing and leaves a placeholder in its place;
// otherwise id names the edited copy, whose contents go back into the placeholder, so the object
// keeps its old id and stacking place. A non-null result leaves the list locked and the caller
// must unlock it; on null this function's own locks have been released.
DisplayObject* dispobj_lift_for_edit(DisplayList* list, int32_t id, int32_t restore) {
  if (g_dispobj_state.lifted_id && dmlist_lock(list)) {
    uint8_t* held = dmlist_find_member(list, g_dispobj_state.lifted_id);
    // The lifted member has stopped being a placeholder, so the edit is forgotten and this call
    // returns null, whichever way it was meant to go.
    if (held && dispobj_send(dispobj_of(held), DM_PLACEHOLDER_QUERY, nullptr) != 3) g_dispobj_state.lifted_id = 0;
    dmlist_unlock(list);
    if (!g_dispobj_state.lifted_id) return nullptr;
  }
  if (!restore) {
    if (g_dispobj_state.lifted_id || !dmlist_lock(list)) return nullptr;
    uint8_t* copy = dmlist_duplicate(list, id);
    if (!copy) {
      dmlist_unlock(list);
      return nullptr;
    }
    g_dispobj_state.lifted_id = id;
    dispobj_send(dispobj_of(copy), DM_ADD_ERASE, nullptr);
    // Looked up after the duplication, which may have moved the list.
    make_placeholder(dispobj_of(dmlist_find_top_level(list, id)));
    return dispobj_of(copy);  // the list stays locked once for the caller
  }
  if (!g_dispobj_state.lifted_id || !dmlist_lock(list)) return nullptr;
  uint8_t* edited = dmlist_find_member(list, id);
  uint8_t* placeholder = dmlist_find_member(list, g_dispobj_state.lifted_id);
  // Deleting the copy during the edit deletes the object: the placeholder is erased too and the
  // edit ends.
  if (!edited || (dispobj_of(edited)->flags & DISPOBJ_ERASED)) {
    if (placeholder) dispobj_erase(dispobj_of(placeholder));
    g_dispobj_state.lifted_id = 0;
    dmlist_unlock(list);
    return nullptr;
  }
  // The copy below overwrites the placeholder in place, so a different size would run into the
  // next member or leave old bytes behind. The edit stays open in this case.
  if (!placeholder || dmlist_member_size(placeholder) != dmlist_member_size(edited)) {
    dmlist_unlock(list);
    return nullptr;
  }
  std::memcpy(placeholder, edited, static_cast<size_t>(dmlist_member_size(edited)));
  DisplayObject* restored = dispobj_of(placeholder);
  // The copied bytes include the duplicate's id. If member 7 was lifted as copy 12, the restored
  // record reads 12 until this line makes it 7 again.
  restored->id = g_dispobj_state.lifted_id;
  restored->flags |= DISPOBJ_SELECTED;
  dispobj_send(restored, DM_ADD_ERASE, nullptr);
  DisplayObject* gone = dispobj_of(edited);
  // The restored record now holds the same bytes, so the copy loses its own procedure before it is
  // erased; otherwise its DM_DESTROY at the next purge could release data still in use.
  dispobj_set_proc(gone, dispobj_placeholder_proc);
  dispobj_erase(gone);
  g_dispobj_state.lifted_id = 0;
  return restored;  // the list stays locked once for the caller
}

// In test mode nothing is drawn and the answer tells whether the packed point lies in the 6-pixel
// square: for x = 100 that is 97 to 102. The other modes draw and answer 0.
int32_t dispobj_draw_handle(GdiId dc, int32_t x, int32_t y, int32_t mode, int32_t packed_point, int32_t fill) {
  if (mode == DISPOBJ_HANDLE_TEST) {
    // The low half is x and the high half y, both signed: 0xFFFB0064 gives x = 100 and y = -5.
    int32_t px = static_cast<int16_t>(packed_point & 0xFFFF);
    int32_t py = static_cast<int16_t>((static_cast<uint32_t>(packed_point) >> 16) & 0xFFFF);
    int64_t dx = static_cast<int64_t>(px) - x;
    int64_t dy = static_cast<int64_t>(py) - y;
    return dx >= -3 && dx < 3 && dy >= -3 && dy < 3 ? 1 : 0;
  }
  GdiId old_pen = pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  GdiId old_brush =
      pdc_select_brush(dc, pgdi_stock(fill ? PgdiStock::kWhiteBrush : PgdiStock::kLightGrayBrush));
  int32_t old_mix = pdc_set_mix(dc, mode == DISPOBJ_HANDLE_INVERT ? PDC_R2_NOTXORPEN : PDC_R2_COPYPEN);
  pshape_rectangle(dc, x - 3, y - 3, x + 3, y + 3);
  // A 0 from one of the calls above means there is no earlier setting to put back.
  if (old_mix) pdc_set_mix(dc, old_mix);
  if (old_brush) pdc_select_brush(dc, old_brush);
  if (old_pen) pdc_select_pen(dc, old_pen);
  return 0;
}

int32_t dispobj_draw_rect_handles(GdiId dc, const Rect& rect, int32_t fill) {
  for (const HandlePoint& h : handle_points(rect)) dispobj_draw_handle(dc, h.x, h.y, DISPOBJ_HANDLE_DRAW, 0, fill);
  return 0;
}

// In test mode returns the code of the first handle hit, or 0; in the drawing modes draws them all
// and returns 0.
int32_t dispobj_rect_handles(GdiId dc, const Rect& rect, int32_t mode, int32_t packed_point) {
  if (mode == DISPOBJ_HANDLE_TEST) {
    // Every handle lies within 3 pixels of the rectangle, as long as its
    // mid-points need no cut to 16 bits: a point farther out hits none.
    const int32_t px = static_cast<int16_t>(packed_point & 0xFFFF);
    const int32_t py = static_cast<int16_t>((static_cast<uint32_t>(packed_point) >> 16) & 0xFFFF);
    // The quick rejection holds only for 16-bit edges: a rectangle from 40000 to 40020 has its
    // mid-point 40010 cut to -25526, far outside it, where a point could still hit that handle.
    const auto in16 = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    if (in16(rect.left) && in16(rect.top) && in16(rect.right) && in16(rect.bottom) &&
        (px < std::min(rect.left, rect.right) - 3 || px >= std::max(rect.left, rect.right) + 3 ||
         py < std::min(rect.top, rect.bottom) - 3 || py >= std::max(rect.top, rect.bottom) + 3)) {
      return 0;
    }
  }
  for (const HandlePoint& h : handle_points(rect)) {
    int32_t hit = dispobj_draw_handle(dc, h.x, h.y, mode, packed_point, 0);
    if (mode == DISPOBJ_HANDLE_TEST && hit) return h.code;
  }
  return 0;
}

// Takes the rectangle as given, without the handle margin that DM_ADD_REDRAW adds for selected
// objects.
void dispobj_add_redraw_rect(DisplayObject* object, const Rect& rect) {
  object->redraw_list = rlist_add_rect(object->redraw_list, dispobj_clip_to_area(rect));
  g_dispobj_state.update_pending = true;
}

void dispobj_add_erase_rect(DisplayObject* object, const Rect& rect) {
  object->erase_list = rlist_add_rect(object->erase_list, dispobj_clip_to_area(rect));
  g_dispobj_state.update_pending = true;
}

DisplayList* dispobj_presentation_list() { return &g_dispobj_state.list; }
void dispobj_set_presentation_area(const Rect& area) { g_dispobj_state.area = area; }
Rect dispobj_get_presentation_area() { return g_dispobj_state.area; }
bool dispobj_update_pending() { return g_dispobj_state.update_pending; }
void dispobj_set_update_pending() { g_dispobj_state.update_pending = true; }
void dispobj_clear_update_pending() { g_dispobj_state.update_pending = false; }

void dispobj_add_selection_rect(const Rect& rect) {
  g_dispobj_state.selection = rlist_add_rect(g_dispobj_state.selection, dispobj_clip_to_area(rect));
  g_dispobj_state.update_pending = true;
}

// Passes the list to the caller and forgets it, so the next call returns only rectangles added
// since.
RectList dispobj_take_selection_list() {
  RectList list = g_dispobj_state.selection;
  g_dispobj_state.selection = 0;
  return list;
}

void dispobj_note_draw_failure() { g_dispobj_state.draw_failed = true; }

// Reading clears the note, so each failure is reported to one caller only.
bool dispobj_take_draw_failure() {
  bool failed = g_dispobj_state.draw_failed;
  g_dispobj_state.draw_failed = false;
  return failed;
}

int32_t dispobj_lifted_id() { return g_dispobj_state.lifted_id; }

// Zeroes the handle without freeing the list; the lists held by the objects themselves are not
// touched.
void dispobj_forget_pool_lists() { g_dispobj_state.selection = 0; }

// Drops all locks first, so member pointers obtained under them must no longer be used. The
// procedure table is kept, and ids stored in records of other lists stay valid.
void dispobj_reset_presentation() {
  DisplayList* list = &g_dispobj_state.list;
  while (list->lock_count > 0) dmlist_unlock(list);
  // Must run before dmlist_free, while the records still exist for their procedures to release
  // what they hold.
  dispobj_broadcast(list, 0, DM_DESTROY, nullptr);
  dmlist_free(list);
  g_dispobj_state = Presentation{};
}
