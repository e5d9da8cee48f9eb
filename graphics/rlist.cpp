// The rectangle pool and the update lists in it. Walks are bounded by the
// number of nodes the pool can hold and ignore offsets outside the used
// part, so a list head kept past a repaint (a fault of its owner) ends the
// walk instead of reading stray memory.
#include "graphics/rlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "platform/prgn.h"

namespace {

constexpr uint32_t kPoolLimit = 0x10000;
constexpr uint32_t kFirstSize = 256;
constexpr int32_t kMostNodes = static_cast<int32_t>(kPoolLimit / RLIST_NODE_SIZE);

struct Pool {
  MemHandle block = 0;
  uint8_t* address = nullptr;  // while locked
  uint32_t capacity = 0;
  uint32_t used = 0;
};
Pool g_pool;
// Set when an area could not be listed; kept across frees of the pool.
bool g_lost = false;

bool valid(RectList node) {
  return node != 0 && g_pool.address && static_cast<uint32_t>(node) + RLIST_NODE_SIZE <= g_pool.used;
}

Rect node_rect(RectList node) {
  Rect r;
  std::memcpy(&r, g_pool.address + node, sizeof r);
  return r;
}

void set_rect(RectList node, const Rect& r) { std::memcpy(g_pool.address + node, &r, sizeof r); }

RectList node_next(RectList node) {
  uint16_t next;
  std::memcpy(&next, g_pool.address + node + 16, sizeof next);
  return next;
}

void set_next(RectList node, RectList next) { std::memcpy(g_pool.address + node + 16, &next, sizeof next); }

// The nodes of a list in order, at most as many as the pool can hold.
// Calls f(node) for each node of the list, first to last, at most
// kMostNodes of them.
template <typename F>
void rlist_each_node(RectList list, F f) {
  if (list == 0 || !rlist_lock_pool()) return;
  int32_t count = 0;
  for (RectList n = list; valid(n) && count < kMostNodes; n = node_next(n), ++count) f(n);
}

std::vector<RectList> nodes_of(RectList list) {
  std::vector<RectList> out;
  rlist_each_node(list, [&out](RectList n) { out.push_back(n); });
  return out;
}

// A rectangle grown by the merge distance: in 64 bits, since a stored
// rectangle may reach the ends of the i32 range.
struct Inflated {
  int64_t left, top, right, bottom;
};

Inflated inflate(const Rect& r, int32_t by) {
  return {static_cast<int64_t>(r.left) - by, static_cast<int64_t>(r.top) - by, static_cast<int64_t>(r.right) + by,
          static_cast<int64_t>(r.bottom) + by};
}

bool near(const Inflated& inflated, const Rect& node) {
  return inflated.left < node.right && node.left < inflated.right && node.top < inflated.bottom &&
         inflated.top < node.bottom;
}

int32_t rlist_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

Rect rlist_unite(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool is_zero(const Rect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

int rlist_lock_pool() {
  if (!g_pool.block) return 0;
  if (!g_pool.address) g_pool.address = static_cast<uint8_t*>(pmem_lock(g_pool.block));
  return g_pool.address ? 1 : 0;
}

uint16_t rlist_alloc_nodes(int32_t count) {
  if (count <= 0) return 0;
  uint64_t need = g_pool.used + static_cast<uint64_t>(RLIST_NODE_SIZE) * static_cast<uint64_t>(count);
  if (!g_pool.block) need += 2;
  if (need >= kPoolLimit) return 0;
  if (!g_pool.block) {
    MemHandle h = pmem_alloc(kFirstSize, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!h) return 0;
    g_pool.block = h;
    g_pool.capacity = kFirstSize;
    g_pool.used = 2;
    g_pool.address = static_cast<uint8_t*>(pmem_lock(h));
  }
  if (g_pool.capacity < need) {
    // Grown in steps of 256 bytes, never past the 16-bit offset range.
    uint32_t grown = g_pool.capacity + ((static_cast<uint32_t>(need) - g_pool.capacity) & ~0xFFu) + 256;
    grown = std::min(grown, kPoolLimit);
    bool was_locked = g_pool.address != nullptr;
    if (was_locked) pmem_unlock(g_pool.block);
    g_pool.address = nullptr;
    bool ok = pmem_resize(g_pool.block, grown, PMEM_ZEROINIT);
    if (was_locked) g_pool.address = static_cast<uint8_t*>(pmem_lock(g_pool.block));
    if (!ok) return 0;
    g_pool.capacity = grown;
  }
  if (!rlist_lock_pool()) return 0;
  uint16_t offset = static_cast<uint16_t>(g_pool.used);
  g_pool.used += static_cast<uint32_t>(RLIST_NODE_SIZE * count);
  return offset;
}

void rlist_release_from(uint16_t offset) {
  if (offset >= 2 && offset < g_pool.used) g_pool.used = offset;
}

void rlist_free_pool() {
  if (g_pool.block) {
    if (g_pool.address) pmem_unlock(g_pool.block);
    pmem_free(g_pool.block);
  }
  g_pool = Pool{};
}

bool rlist_lost_area() { return g_lost; }

bool rlist_take_lost_area() {
  bool lost = g_lost;
  g_lost = false;
  return lost;
}

int32_t rlist_pool_capacity() { return static_cast<int32_t>(g_pool.capacity); }
int32_t rlist_pool_used() { return static_cast<int32_t>(g_pool.used); }

RectList rlist_add_rect(RectList list, const Rect& rect) {
  if (is_zero(rect)) return list;
  // Merging needs no new node, so it is tried first: the result is the same
  // as allocating and giving the node back.
  Inflated inflated = inflate(rect, RLIST_MERGE_DISTANCE);
  RectList last = 0;
  if (list != 0 && rlist_lock_pool()) {
    int32_t walked = 0;
    for (RectList n = list; valid(n) && walked < kMostNodes; n = node_next(n), ++walked) {
      Rect r = node_rect(n);
      if (near(inflated, r)) {
        set_rect(n, rlist_unite(r, rect));
        return list;
      }
      last = n;
    }
  }
  uint16_t fresh = rlist_alloc_nodes(1);
  if (!fresh) {
    // No room: widen the last node instead of losing every listed area.
    if (last == 0) {
      g_lost = true;
      return 0;
    }
    set_rect(last, rlist_unite(node_rect(last), rect));
    return list;
  }
  set_rect(fresh, rect);
  set_next(fresh, 0);
  if (last == 0) return fresh;
  set_next(last, fresh);
  return list;
}

RectList rlist_join(RectList a, RectList b) {
  if (a == 0) return b;
  if (b == 0) return a;
  std::vector<RectList> nodes = nodes_of(b);
  if (nodes.empty()) return a;
  set_next(nodes.back(), a);
  return b;
}

RectList rlist_copy(RectList list) {
  std::vector<RectList> nodes = nodes_of(list);
  if (nodes.empty()) return 0;
  std::vector<Rect> rects;
  for (RectList n : nodes) rects.push_back(node_rect(n));
  uint16_t first = rlist_alloc_nodes(static_cast<int32_t>(rects.size()));
  if (!first) {
    g_lost = true;
    return 0;
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    RectList n = static_cast<RectList>(first + i * RLIST_NODE_SIZE);
    set_rect(n, rects[i]);
    set_next(n, i + 1 < rects.size() ? static_cast<RectList>(n + RLIST_NODE_SIZE) : 0);
  }
  return first;
}

int32_t rlist_count(RectList list) { return static_cast<int32_t>(nodes_of(list).size()); }

RectList rlist_coalesce(RectList list) {
  if (list == 0 || !rlist_lock_pool()) return list;
  bool merged = true;
  while (merged) {
    merged = false;
    int32_t walked = 0;
    for (RectList n = list; valid(n) && walked < kMostNodes; n = node_next(n), ++walked) {
      Rect grown = node_rect(n);
      Inflated copy = inflate(grown, RLIST_MERGE_DISTANCE);
      RectList prev = n;
      int32_t steps = 0;
      for (RectList m = node_next(n); valid(m) && steps < kMostNodes; ++steps) {
        RectList next = node_next(m);
        Rect r = node_rect(m);
        if (near(copy, r)) {
          grown = rlist_unite(grown, r);
          set_rect(n, grown);
          set_next(prev, next);
          copy = inflate(grown, RLIST_MERGE_DISTANCE);
          merged = true;
        } else {
          prev = m;
        }
        m = next;
      }
    }
  }
  return list;
}

int rlist_get_bounds(RectList list, Rect* out) {
  std::vector<RectList> nodes = nodes_of(list);
  if (nodes.empty()) return 0;
  Rect b = node_rect(nodes[0]);
  for (RectList n : nodes) b = rlist_unite(b, node_rect(n));
  *out = b;
  return 1;
}

int rlist_intersect_bounds(RectList list, const Rect& rect, Rect* out) {
  bool any = false;
  Rect b{0, 0, 0, 0};
  for (RectList n : nodes_of(list)) {
    Rect r = node_rect(n);
    Rect part{std::max(r.left, rect.left), std::max(r.top, rect.top), std::min(r.right, rect.right),
              std::min(r.bottom, rect.bottom)};
    if (rect_is_empty(part)) continue;
    b = any ? rlist_unite(b, part) : part;
    any = true;
  }
  if (any) *out = b;
  return any ? 1 : 0;
}

RectList rlist_next_rect(RectList list, Rect* out) {
  if (list == 0 || !rlist_lock_pool() || !valid(list)) {
    *out = {0, 0, 0, 0};
    return 0;
  }
  *out = node_rect(list);
  return node_next(list);
}

void rlist_split(RectList list, const Rect& rect, RectList* inside, RectList* outside) {
  std::vector<Rect> rects;
  for (RectList n : nodes_of(list)) rects.push_back(node_rect(n));
  for (const Rect& r : rects) {
    if (rect_is_inside(r, rect)) {
      *inside = rlist_add_rect(*inside, r);
    } else {
      *outside = rlist_add_rect(*outside, r);
    }
  }
}

int rlist_select_clip_region(RectList list, const Rect* rect, GdiId dc) {
  // Every object that draws asks for its clip: the parts' room is kept
  // from one call to the next.
  static thread_local std::vector<PRect> parts;
  parts.clear();
  PPoint origin = pdc_get_window_org(dc);
  rlist_each_node(list, [&](RectList n) {
    Rect r = node_rect(n);
    if (rect) {
      r = {std::max(r.left, rect->left), std::max(r.top, rect->top), std::min(r.right, rect->right),
           std::min(r.bottom, rect->bottom)};
      if (rect_is_empty(r)) return;
    }
    parts.push_back({rlist_clamp32(static_cast<int64_t>(r.left) - origin.x), rlist_clamp32(static_cast<int64_t>(r.top) - origin.y),
                     rlist_clamp32(static_cast<int64_t>(r.right) - origin.x),
                     rlist_clamp32(static_cast<int64_t>(r.bottom) - origin.y)});
  });
  if (parts.empty()) return 0;
  pdc_select_clip_rects(dc, parts);
  return 1;
}

void rlist_blt(RectList list, GdiId source, GdiId target) {
  // Only the part the target can show is copied, which also keeps each
  // width within the i32 range for a rectangle spanning most of it.
  PRect box;
  if (pdc_get_clip_box(target, &box) == PRGN_ERROR) return;
  for (RectList n : nodes_of(list)) {
    Rect r = node_rect(n);
    PRect part;
    if (!prgn_intersect({r.left, r.top, r.right, r.bottom}, box, &part)) continue;
    pblt_bitblt(target, part.left, part.top, part.right - part.left, part.bottom - part.top, source, part.left,
                part.top, PBLT_SRCCOPY);
  }
}

void rlist_fill(RectList list, GdiId dc, GdiId brush) {
  for (RectList n : nodes_of(list)) {
    Rect r = node_rect(n);
    pblt_fill_rect(dc, {r.left, r.top, r.right, r.bottom}, brush);
  }
}

void rlist_fill_color(RectList list, GdiId dc, ColorRef color) {
  GdiId brush = pbrush_create_solid(color);
  if (!brush) return;
  rlist_fill(list, dc, brush);
  pgdi_delete_object(brush);
}
