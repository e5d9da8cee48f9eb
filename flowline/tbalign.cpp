// Align and distribute; see tbalign.h.
#include "flowline/tbalign.h"

#include <algorithm>
#include <vector>

#include "core/curpiece.h"
#include "core/ndworld.h"
#include "desk/wnd.h"
#include "flowline/tbdo.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/rect.h"

namespace {

constexpr uint16_t kTbalignSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;

bool tbalign_takes_part(const DisplayObject* object) {
  return (object->flags & kTbalignSelectedShown) == kTbalignSelectedShown && !tbtools_is_edit_layer(object);
}

// The two lists arranged, the presentation's first.
std::vector<DisplayList*> tbalign_lists() {
  std::vector<DisplayList*> lists;
  if (DisplayList* shown = dispobj_presentation_list()) lists.push_back(shown);
  if (DisplayList* edited = tbwind_object_list()) lists.push_back(edited);
  return lists;
}

Rect tbalign_bounds(DisplayObject* object) {
  DisplayMessageBlock block{};
  dispobj_send(object, DM_GET_FULL_BOUNDS, &block);
  return block.rect;
}

// Moves the member by (dx, dy): its old area erased, its bounds set, its
// new area erased too. The member is found again after each message, as
// an object's procedure may change the list; null when it went.
uint8_t* tbalign_move(DisplayList* list, uint8_t* member, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return member;
  dispobj_send_in_walk(list, &member, DM_ADD_ERASE, nullptr);
  if (!member) return nullptr;
  DisplayMessageBlock block{};
  block.rect = tbalign_bounds(dispobj_of(member));
  block.rect = {block.rect.left + dx, block.rect.top + dy, block.rect.right + dx, block.rect.bottom + dy};
  dispobj_send_in_walk(list, &member, DM_SET_BOUNDS, &block);
  if (!member) return nullptr;
  dispobj_send_in_walk(list, &member, DM_ADD_ERASE, nullptr);
  return member;
}

// The union of the bounds of every object taken part.
bool tbalign_union(const std::vector<DisplayList*>& lists, Rect* out) {
  bool any = false;
  for (DisplayList* list : lists) {
    if (!list->block || !dmlist_lock(list)) continue;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      if (!tbalign_takes_part(dispobj_of(m))) continue;
      const Rect b = tbalign_bounds(dispobj_of(m));
      if (!any) {
        *out = b;
      } else {
        *out = {std::min(out->left, b.left), std::min(out->top, b.top), std::max(out->right, b.right),
                std::max(out->bottom, b.bottom)};
      }
      any = true;
    }
    dmlist_unlock(list);
  }
  return any;
}

void tbalign_edges(const std::vector<DisplayList*>& lists, int32_t mode) {
  Rect u{};
  if (!tbalign_union(lists, &u)) return;
  Point uc{};
  rect_get_center(u, &uc);
  for (DisplayList* list : lists) {
    if (!list->block || !dmlist_lock(list)) continue;
    for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
      if (!tbalign_takes_part(dispobj_of(m))) continue;
      const Rect b = tbalign_bounds(dispobj_of(m));
      Point bc{};
      rect_get_center(b, &bc);
      int32_t dx = 0;
      int32_t dy = 0;
      switch (mode) {
        case TBALIGN_LEFT: dx = u.left - b.left; break;
        case TBALIGN_TOP: dy = u.top - b.top; break;
        case TBALIGN_CENTRE_X: dx = uc.x - bc.x; break;
        case TBALIGN_CENTRE_Y: dy = uc.y - bc.y; break;
        case TBALIGN_RIGHT: dx = u.right - b.right; break;
        case TBALIGN_BOTTOM: dy = u.bottom - b.bottom; break;
        default: break;
      }
      if (!(m = tbalign_move(list, m, dx, dy))) break;
    }
    dmlist_unlock(list);
  }
}

struct TbalignEntry {
  DisplayList* list;
  int32_t id;
  uint16_t key;  // the left (or top) edge as an unsigned 16-bit number
};

// The member of the list with the id, or null.
uint8_t* tbalign_member(DisplayList* list, int32_t id) {
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if (dispobj_of(m)->id == id) return m;
  }
  return nullptr;
}

void tbalign_spread(const std::vector<DisplayList*>& lists, bool across) {
  std::vector<TbalignEntry> entries;
  for (DisplayList* list : lists) {
    if (!list->block || !dmlist_lock(list)) continue;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if (!tbalign_takes_part(o)) continue;
      const Rect b = tbalign_bounds(o);
      entries.push_back({list, o->id, static_cast<uint16_t>(across ? b.left : b.top)});
    }
    dmlist_unlock(list);
  }
  const auto n = static_cast<int32_t>(entries.size());
  if (n < 2) return;
  std::stable_sort(entries.begin(), entries.end(), [](const TbalignEntry& a, const TbalignEntry& b) { return a.key < b.key; });
  // Pass 1: the objects' total extent and the outer bounds.
  auto bounds_of = [](const TbalignEntry& e, Rect* b) {
    if (!e.list->block || !dmlist_lock(e.list)) return false;
    uint8_t* m = tbalign_member(e.list, e.id);
    if (m) *b = tbalign_bounds(dispobj_of(m));
    dmlist_unlock(e.list);
    return m != nullptr;
  };
  int64_t total = 0;
  Rect first{};
  Rect last{};
  for (int32_t i = 0; i < n; ++i) {
    Rect b{};
    if (!bounds_of(entries[static_cast<size_t>(i)], &b)) continue;
    total += across ? int64_t{b.right} - b.left : int64_t{b.bottom} - b.top;
    if (i == 0) first = b;
    if (i == n - 1) last = b;
  }
  const int64_t span = across ? int64_t{last.right} - first.left : int64_t{last.bottom} - first.top;
  const auto gap = static_cast<int32_t>((span - total) / (n - 1));
  // Pass 2: every object but the outer two follows the one placed before.
  Rect before = first;
  for (int32_t i = 1; i < n - 1; ++i) {
    const TbalignEntry& e = entries[static_cast<size_t>(i)];
    if (!e.list->block || !dmlist_lock(e.list)) continue;
    uint8_t* m = tbalign_member(e.list, e.id);
    if (m) {
      const Rect b = tbalign_bounds(dispobj_of(m));
      const int32_t dx = across ? before.right + gap - b.left : 0;
      const int32_t dy = across ? 0 : before.bottom + gap - b.top;
      if ((m = tbalign_move(e.list, m, dx, dy))) before = tbalign_bounds(dispobj_of(m));
    }
    dmlist_unlock(e.list);
  }
}

}  // namespace

void tbalign_align(int32_t mode) {
  if (mode < TBALIGN_LEFT || mode > TBALIGN_SPREAD_Y) return;
  // One undoable change: the geometry of every object taken part is saved
  // first (the editing layer passes the message to the edited objects).
  tbdo_end_step(0);
  DisplayMessageBlock save{};
  save.recorder = tbdo_record;
  if (DisplayList* shown = dispobj_presentation_list()) dispobj_broadcast(shown, kTbalignSelectedShown, DM_STORE_EXTENDED, &save);
  const std::vector<DisplayList*> lists = tbalign_lists();
  if (mode <= TBALIGN_BOTTOM) {
    tbalign_edges(lists, mode);
  } else {
    tbalign_spread(lists, mode == TBALIGN_SPREAD_X);
  }
  for (DisplayList* list : lists) dispobj_broadcast(list, DISPOBJ_SHOWN, DM_MOVED, nullptr);
  if (curpiece_is_open()) ndworld_set_dirty(curpiece_record()->file_number, 1);
}

void tbalign_close_palette() {
  if (const WindowId palette = wnd_find_kind(WND_KIND_ALIGNMENT)) wnd_destroy(palette);
}
