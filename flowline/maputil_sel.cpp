// The selection sets of the open files and what reads and changes them; see
// maputil.h.
//
// Each set is a KeySet of 16-bit icon indices (its stored form, handed to
// edit operations as is) with a bitmap of the same keys beside it, so that
// asking whether an icon is selected does not walk the set. Both change
// together or not at all: a key goes into the bitmap only once the set took
// it.
//
// Bulk changes (select all, deselect all, clearing a file) add by appending
// without a duplicate search (the bitmap has ruled duplicates out) and
// remove by one compaction pass, so their cost grows with the icons they
// touch, not with the square of the set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "desk/wnd.h"
#include "resources/alertids.h"

namespace {

// The world whose maps use the first selection set; library handling is skipped for it.
constexpr int32_t kMaputilPieceWorld = 1;
// One bit for each possible 16-bit key: 65536 keys make 1024 words of 64 bits, so marking a key
// can never run past the bitmap.
constexpr uint32_t kMaputilKeys = 65536;
constexpr uint32_t kMaputilSelLibraryRoot = 2;
constexpr int32_t kMaputilFullMemory = 2;  // sub-message "computer memory"

// Owns its set handle until maputil_free_selection_sets. The bitmap stays empty until
// maputil_sel_ready fills it, and an empty bitmap reads as nothing selected.
struct MaputilSelSet {
  MemHandle set = 0;
  std::vector<uint64_t> bits;  // one bit per index, the set's keys
};

// Piece, library and clipboard-world sets.
MaputilSelSet g_maputil_sel[3];
// The world whose icons g_maputil_sel[1] holds at present, 0 for none. Keys carry no world, so
// this number alone says which library they belong to.
int32_t g_maputil_library_world = 0;

// Creates whatever is still lacking, so it may be called again at no cost. The bitmap is made only
// once there is a set; false means no set could be had.
bool maputil_sel_ready(MaputilSelSet& s) {
  if (!s.set) s.set = set_new();
  if (s.set && s.bits.empty()) s.bits.assign(kMaputilKeys / 64, 0);
  return s.set != 0;
}

// The upper ten bits of the key pick the word and the lower six the bit: key 70 is bit 6 of word
// 1.
bool maputil_sel_has(const MaputilSelSet& s, uint16_t key) {
  return !s.bits.empty() && (s.bits[key >> 6] >> (key & 63) & 1u) != 0;
}

// The bitmap must exist already; unlike maputil_sel_has, this does not test for an empty one.
void maputil_sel_mark(MaputilSelSet& s, uint16_t key, bool on) {
  if (on) {
    s.bits[key >> 6] |= uint64_t{1} << (key & 63);
  } else {
    s.bits[key >> 6] &= ~(uint64_t{1} << (key & 63));
  }
}

// The set of the world; null for a world without one. A library world
// other than the one holding the library selection takes it over.
MaputilSelSet* maputil_sel_of_world(int32_t world, bool take_library) {
  // The two worlds with a set of their own are matched before the range check, so the clipboard
  // world's number need not lie within 1 to NDWORLD_COUNT.
  if (world == kMaputilPieceWorld) return &g_maputil_sel[0];
  if (world == MAPUTIL_CLIPBOARD_WORLD) return &g_maputil_sel[2];
  if (world <= 0 || world > NDWORLD_COUNT) return nullptr;
  if (world == g_maputil_library_world) return &g_maputil_sel[1];
  // Callers that only ask pass false, so a query about a second library never discards the
  // selection held for the first.
  if (!take_library || !ndworld_is_open(world)) return nullptr;
  maputil_set_library_selection_file(world);
  return g_maputil_library_world == world ? &g_maputil_sel[1] : nullptr;
}

// Appends keys that are not in the set; false (nothing added, alert 22
// shown) when the set cannot grow.
bool maputil_sel_append(MaputilSelSet& s, const std::vector<uint16_t>& keys) {
  if (keys.empty()) return true;
  // Also creates a missing set and bitmap, which the loop below writes to.
  const uint32_t count = maputil_sel_ready(s) ? set_count(s.set) : 0;
  // Room for the whole batch is reserved before the first key goes in, which makes the addition
  // all or nothing: with 3 keys held and 4 new ones, it asks for 7.
  if (!s.set || !set_reserve(s.set, count + static_cast<uint32_t>(keys.size()))) {
    message_alert(ALERT_FULL, kMaputilFullMemory);
    return false;
  }
  for (uint16_t key : keys) {
    // Positions count from 1, so count + 1 is the place after the last key. The set therefore
    // keeps the order of selection, not the order of the indices.
    if (!set_insert_at(s.set, set_count(s.set) + 1, key)) return false;  // reserved: cannot fail
    maputil_sel_mark(s, key, true);
  }
  return true;
}

// Removes the keys marked in drop from the set in one pass.
void maputil_sel_compact(MaputilSelSet& s, const std::vector<uint16_t>& keys) {
  if (keys.empty() || !s.set) return;
  // Clearing the bits first turns the bitmap into the filter for the pass below: an entry is kept
  // only if its bit still stands.
  for (uint16_t key : keys) maputil_sel_mark(s, key, false);
  PmemLock lock(s.set);
  if (!lock) return;
  uint8_t* bytes = lock.data();
  const uint32_t count = set_count(s.set);
  uint32_t kept = 0;
  for (uint32_t n = 0; n < count; ++n) {
    // The stored form is a 2-byte count followed by 2-byte keys. Dropping 9 from 5, 9, 12 leaves 5
    // in slot 0, skips 9, moves 12 into slot 1 and ends with a count of 2.
    const uint16_t key = rmfmt_get16(bytes + 2 + 2 * n);
    if (!maputil_sel_has(s, key)) continue;
    // The kept slot is never ahead of the one being read, so no unread key is overwritten.
    rmfmt_put16(bytes + 2 + 2 * kept, key);
    ++kept;
  }
  rmfmt_put16(bytes, static_cast<uint16_t>(kept));
}

// Keeps the set's handle and the bitmap's storage for reuse; only the contents go. Nothing is
// redrawn here.
void maputil_sel_empty(MaputilSelSet& s) {
  if (s.set) set_clear(s.set);
  std::fill(s.bits.begin(), s.bits.end(), 0);
}

// The icons of a map window's columns in flowline order: each icon of a
// column, then the icons attached to it.
template <typename Visit>
void maputil_sel_walk_map(NodeId map, Visit visit) {
  if (!node_is_valid(map)) return;
  // No sound map has more icons than its world can hold, so the shared step count ends the walk
  // even if a damaged list loops back on itself.
  const int32_t limit = ndworld_capacity(ndworld_node_world(map));
  int32_t steps = 0;
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    for (NodeId c = node_get_list_head(map, column); c && steps < limit; c = node_get_next(c), ++steps) {
      visit(c);
      if (!node_is_branching(c)) continue;
      // List 2 of a branching icon holds the icons attached to it.
      for (NodeId b = node_get_list_head(c, 2); b && steps < limit; b = node_get_next(b), ++steps) visit(b);
    }
  }
}

// The icons of a library world (index 2 and below), in list order.
template <typename Visit>
void maputil_sel_walk_library(int32_t world, Visit visit) {
  const NodeId root = ndworld_node(world, kMaputilSelLibraryRoot);
  if (!node_is_valid(root)) return;
  // The same bound as in the map walk, against a sibling chain that never ends.
  const int32_t limit = ndworld_capacity(world);
  int32_t steps = 0;
  for (NodeId c = node_get_first_child(root); c && steps < limit; c = node_get_next(c), ++steps) visit(c);
}

bool maputil_sel_is_library_window(WindowId window) { return wnd_get_kind(window) == WND_KIND_LIBRARY; }

// Keys are bare indices, so the world they were taken from must be passed along to get the icons
// back.
void maputil_sel_redraw_each(const std::vector<uint16_t>& keys, int32_t world) {
  for (uint16_t key : keys) maputil_redraw_icon_glyph(ndworld_node(world, key));
}

// Brings the window up to date at once; an icon without a window needs nothing.
void maputil_sel_update(NodeId icon) {
  if (const WindowId window = maputil_find_icon_window(icon)) ppaint_update_window(window);
}

}  // namespace

bool maputil_create_selection_sets() {
  bool ok = true;
  // maputil_sel_ready stands before ok so that the remaining sets are still created after one has
  // failed.
  for (MaputilSelSet& s : g_maputil_sel) ok = maputil_sel_ready(s) && ok;
  return ok;
}

// Empties the three sets without redrawing, and leaves the library selection assigned to its
// world.
void maputil_clear_selection_sets() {
  for (MaputilSelSet& s : g_maputil_sel) maputil_sel_empty(s);
}

void maputil_free_selection_sets() {
  for (MaputilSelSet& s : g_maputil_sel) {
    if (s.set) set_free(s.set);
    // Dropping the bitmap along with the handle returns the entry to its starting state, from
    // which maputil_sel_ready can build it again.
    s = {};
  }
  g_maputil_library_world = 0;
}

// The handle stays owned by the selection and must not be freed by the caller. Changing the set
// through it would leave the bitmap behind. 0 also comes back for a library world that does not
// hold the library selection.
MemHandle maputil_get_selection_set(int32_t world) {
  MaputilSelSet* s = maputil_sel_of_world(world, false);
  return s ? s->set : 0;
}

bool maputil_is_icon_selected(NodeId icon) {
  if (!icon) return false;
  const MaputilSelSet* s = maputil_sel_of_world(ndworld_node_world(icon), false);
  return s && maputil_sel_has(*s, static_cast<uint16_t>(ndworld_node_index(icon)));
}

// True means the icon is now in the state asked for, whether or not anything had to change.
bool maputil_set_selected(NodeId icon, bool on) {
  if (!icon) return false;
  // Only selecting may take over the library set; deselecting in another library leaves the
  // present holder alone.
  MaputilSelSet* s = maputil_sel_of_world(ndworld_node_world(icon), on);
  // Without a set the icon counts as not selected, so a request to deselect is already met and one
  // to select has failed.
  if (!s) return !on;
  const auto key = static_cast<uint16_t>(ndworld_node_index(icon));
  // Besides saving work, this keeps the promise maputil_sel_append relies on: the key is not in
  // the set yet.
  if (maputil_sel_has(*s, key) == on) return true;
  if (on) return maputil_sel_append(*s, {key});
  set_remove(s->set, key);
  maputil_sel_mark(*s, key, false);
  return true;
}

void maputil_toggle_selection(NodeId icon) {
  if (!maputil_set_selected(icon, !maputil_is_icon_selected(icon))) return;
  maputil_redraw_icon_glyph(icon);
  maputil_sel_update(icon);
}

// Adds to the selection and leaves the other icons as they are; maputil_select_only is the one
// that drops them.
void maputil_select_icon(NodeId icon) {
  if (!maputil_set_selected(icon, true)) return;
  maputil_redraw_icon_glyph(icon);
  maputil_sel_update(icon);
}

// A library window clears its whole world. A map window gives up only the icons in its own
// columns, because the set is shared by the maps of that world and their selections stay.
void maputil_deselect_all(WindowId window) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!map) return;
  const int32_t world = ndworld_node_world(map);
  if (maputil_sel_is_library_window(window)) {
    maputil_clear_file_selection(world);
    return;
  }
  MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set || set_count(s->set) == 0) return;
  std::vector<uint16_t> keys;
  // The walk only gathers keys; the set is changed afterwards in one pass, which also leaves the
  // list of glyphs to redraw.
  maputil_sel_walk_map(map, [&](NodeId icon) {
    const auto key = static_cast<uint16_t>(ndworld_node_index(icon));
    if (maputil_sel_has(*s, key)) keys.push_back(key);
  });
  maputil_sel_compact(*s, keys);
  maputil_sel_redraw_each(keys, world);
}

void maputil_clear_file_selection(int32_t world) {
  MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set) return;
  // A closed world has no icons left to redraw, but its keys must still go.
  if (ndworld_is_open(world)) {
    const uint32_t count = set_count(s->set);
    for (uint32_t n = 1; n <= count; ++n) maputil_redraw_icon_glyph(ndworld_node(world, set_get(s->set, n)));
  }
  maputil_sel_empty(*s);
}

void maputil_set_library_selection_file(int32_t world) {
  if (world == g_maputil_library_world) return;
  // Must run before the number below changes: the old world finds its set only while
  // g_maputil_library_world still names it.
  if (g_maputil_library_world) maputil_clear_file_selection(g_maputil_library_world);
  maputil_sel_empty(g_maputil_sel[1]);
  // The piece and clipboard worlds have sets of their own, so naming one of them just leaves the
  // library set without a holder.
  g_maputil_library_world = world == kMaputilPieceWorld || world == MAPUTIL_CLIPBOARD_WORLD ? 0 : world;
}

int32_t maputil_get_library_selection_file() { return g_maputil_library_world; }

// A window without a map has nothing to select and counts as success; false means there was no set
// or no memory for it.
bool maputil_select_all(WindowId window) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!map) return true;
  const int32_t world = ndworld_node_world(map);
  MaputilSelSet* s = maputil_sel_of_world(world, true);
  if (!s || !maputil_sel_ready(*s)) return false;
  std::vector<uint16_t> keys;
  auto take = [&](NodeId icon) {
    const auto key = static_cast<uint16_t>(ndworld_node_index(icon));
    // Icons already selected are left out, which rules out duplicates for the append and limits
    // the redraw to the newly selected ones.
    if (!maputil_sel_has(*s, key)) keys.push_back(key);
  };
  if (maputil_sel_is_library_window(window)) {
    maputil_sel_walk_library(world, take);
  } else {
    maputil_sel_walk_map(map, take);
  }
  // Nothing was added on failure, so no glyph needs redrawing.
  if (!maputil_sel_append(*s, keys)) return false;
  maputil_sel_redraw_each(keys, world);
  return true;
}

// "Only" reaches as far as the icon's own map, or its whole library: selected icons in other maps
// of the same world stay selected.
void maputil_select_only(NodeId icon) {
  if (!node_is_valid(icon)) return;
  const int32_t world = ndworld_node_world(icon);
  MaputilSelSet* s = maputil_sel_of_world(world, true);
  if (!s) return;
  const NodeId library_root = ndworld_node(world, kMaputilSelLibraryRoot);
  // In a world other than the piece, an icon outside the library root is still handled as part of
  // a map.
  const bool library = world != kMaputilPieceWorld && node_is_within(icon, library_root);
  std::vector<uint16_t> drop;
  const auto own = static_cast<uint16_t>(ndworld_node_index(icon));
  auto gather = [&](NodeId n) {
    const auto key = static_cast<uint16_t>(ndworld_node_index(n));
    // The icon itself is never dropped, so if it was selected before it simply keeps its place in
    // the set.
    if (key != own && maputil_sel_has(*s, key)) drop.push_back(key);
  };
  if (library) {
    maputil_sel_walk_library(world, gather);
  } else {
    maputil_sel_walk_map(node_get_display_map(icon), gather);
  }
  maputil_sel_compact(*s, drop);
  maputil_sel_redraw_each(drop, world);
  maputil_select_icon(icon);
  if (!library) maputil_begin_title_edit(icon);
}

// Looks at the selection of the whole world, not just this window. With the map icon and A
// selected the answer is A; with A and B it is 0, as it is for no icon at all.
NodeId maputil_get_single_selected(WindowId window) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!map) return 0;
  const int32_t world = ndworld_node_world(map);
  const MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set) return 0;
  NodeId single = 0;
  const uint32_t count = set_count(s->set);
  for (uint32_t n = 1; n <= count; ++n) {
    const NodeId icon = ndworld_node(world, set_get(s->set, n));
    // The set covers the whole world, so the icon this window belongs to can be in it; it does not
    // count as a selection inside the window.
    if (icon == map) continue;
    if (single) return 0;
    single = icon;
  }
  return single;
}

bool maputil_has_selection(WindowId window, bool unlinked_only) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!map) return false;
  const int32_t world = ndworld_node_world(map);
  const MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set) return false;
  const uint32_t count = set_count(s->set);
  for (uint32_t n = 1; n <= count; ++n) {
    const NodeId icon = ndworld_node(world, set_get(s->set, n));
    if (icon == map) continue;
    // With unlinked_only, icons that carry a library link are passed over, and the first one
    // without a link settles the answer.
    if (!unlinked_only || node_get_attr(icon, NODE_ATTR_LIBRARY_LINK) == 0) return true;
  }
  return false;
}

NodeId map2_get_single_selected() {
  const WindowId window = map2_get_active_window();
  return window && ndworld_is_open(kMaputilPieceWorld) ? maputil_get_single_selected(window) : 0;
}

bool map2_has_selection() {
  const WindowId window = map2_get_active_window();
  return window && ndworld_is_open(kMaputilPieceWorld) && maputil_has_selection(window, false);
}

void map2_select_all_in_active() {
  if (const WindowId window = map2_get_active_window()) maputil_select_all(window);
}

// Icons are toggled, not just selected: one that was selected before the rectangle was drawn over
// it ends up deselected.
void maputil_select_in_rect(WindowId window, const PRect& rect) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return;
  auto meets = [&](const PRect& glyph) {
    // The comparisons are strict, so edges that merely touch do not meet: a glyph ending at 40 is
    // missed by a rectangle starting at 40. A glyph without width never meets.
    return glyph.right > glyph.left && glyph.left < rect.right && rect.left < glyph.right && glyph.top < rect.bottom &&
           rect.top < glyph.bottom;
  };
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    Map2LayoutCursor cursor{};
    map2_layout_begin(&cursor, map, column);
    while (map2_layout_next(&cursor)) {
      // Leaving the column here relies on the layout giving its rows from top to bottom.
      if (cursor.top > rect.bottom) break;
      if (cursor.bottom < rect.top) continue;
      // Has to agree with how the row is laid out: for a row starting at 100 the icon is at 124
      // and its attached icons at 150, 176 and so on, 26 apart.
      const int32_t x = cursor.rect.left + 24;
      if (meets(map2_glyph_rect(cursor.icon, x, cursor.top))) maputil_toggle_selection(cursor.icon);
      if (!node_is_branching(cursor.icon)) continue;
      // The number of attached icons scrolled out of sight before the shown ones: with 3, the loop
      // tests the 4th to the 8th. Those not shown cannot be hit.
      const int32_t first = map2_get_first_shown_branch(cursor.icon);
      for (int32_t j = 1; j <= 5; ++j) {
        const NodeId branch = node_get_nth_in_list(first + j, cursor.icon, 2);
        if (!branch) break;
        if (meets(map2_glyph_rect(branch, x + 26 * j, cursor.top))) maputil_toggle_selection(branch);
      }
    }
  }
}

// Answers the full count even when fewer were written: with 5 selected and room for 3, three icons
// are stored and 5 is returned. A null out just asks for the count.
int32_t maputil_get_selection(int32_t world, NodeId* out, int32_t capacity) {
  const MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set) return 0;
  const auto count = static_cast<int32_t>(set_count(s->set));
  for (int32_t n = 0; out && n < count && n < capacity; ++n) {
    out[n] = ndworld_node(world, set_get(s->set, static_cast<uint32_t>(n + 1)));
  }
  return count;
}

// The caller owns the result and gives it back through maputil_free_saved_selection. A world
// without a set yields a new empty one, so later changes to the selection do not touch the copy.
MemHandle maputil_save_selection(NodeId map) {
  const MaputilSelSet* s = maputil_sel_of_world(ndworld_node_world(map), false);
  return s && s->set ? set_copy(s->set) : set_new();
}

// The handle is zeroed after freeing, so a second call with the same variable does nothing.
void maputil_free_saved_selection(MemHandle* saved) {
  if (saved && *saved) {
    set_free(*saved);
    *saved = 0;
  }
}

// ---- branch state ------------------------------------------------------------

namespace {

// What a map looked like before an edit, for maputil_restore_branch_state to compare with
// afterwards. saved with map 0 is a valid state: a snapshot was taken, but there is nothing to
// bring up to date.
struct MaputilBranchState {
  bool saved = false;
  NodeId map = 0;
  bool scoped = false;            // only the icons of scope are looked at
  std::vector<NodeId> scope;
  std::vector<NodeId> branching;  // sorted
  bool marker_drawn[MARK_COUNT] = {};
  WindowId marker_window[MARK_COUNT] = {};
  PPoint marker_point[MARK_COUNT] = {};
};
// There is a single snapshot; saving again replaces one that was not restored.
MaputilBranchState g_maputil_branch;

std::vector<NodeId> maputil_branching_of(NodeId map) {
  std::vector<NodeId> out;
  const int32_t limit = ndworld_capacity(ndworld_node_world(map));
  int32_t steps = 0;
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    for (NodeId c = node_get_list_head(map, column); c && steps < limit; c = node_get_next(c), ++steps) {
      if (node_is_branching(c)) out.push_back(c);
    }
  }
  // Sorted because the restore looks icons up by binary search.
  std::sort(out.begin(), out.end());
  return out;
}

// The branching icons among the given ones that stand in the map's columns.
std::vector<NodeId> maputil_branching_among(NodeId map, const std::vector<NodeId>& icons) {
  std::vector<NodeId> out;
  for (NodeId icon : icons) {
    // An edit may have deleted a scoped icon or moved it to another parent since the scope was
    // given, so each is tested afresh.
    if (!node_is_valid(icon) || node_get_parent(icon) != map || !node_is_branching(icon)) continue;
    const int32_t list = node_get_list_of(map, icon);
    if (list >= map2_first_column(map) && list <= map2_last_column(map)) out.push_back(icon);
  }
  std::sort(out.begin(), out.end());
  // The caller may name an icon twice; unique removes only neighbours and so needs the sort before
  // it.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Used for both saving and restoring, so the two lists cover the same icons and can be compared.
std::vector<NodeId> maputil_branching_now(const MaputilBranchState& state) {
  return state.scoped ? maputil_branching_among(state.map, state.scope) : maputil_branching_of(state.map);
}

bool maputil_is_library_map(NodeId map) {
  const int32_t world = ndworld_node_world(map);
  return world != kMaputilPieceWorld && node_is_within(map, ndworld_node(world, kMaputilSelLibraryRoot));
}

}  // namespace

namespace {

// Null icons means the whole map; otherwise only those given are watched. False is returned only
// when memory runs out.
bool maputil_save_branch_state_in(NodeId map, const NodeId* icons, int32_t count) {
  if (!map) map = maputil_get_window_map_icon(map2_get_active_window());
  g_maputil_branch = {};
  // Set before the early return, so that a map that is not tracked still counts as saved.
  g_maputil_branch.saved = true;
  if (!node_is_valid(map) || maputil_is_library_map(map)) return true;
  g_maputil_branch.map = map;
  try {
    if (icons) {
      g_maputil_branch.scoped = true;
      // Copied, so the caller's array need not outlive the call; a negative count is taken as 0.
      g_maputil_branch.scope.assign(icons, icons + std::max(count, 0));
    }
    g_maputil_branch.branching = maputil_branching_now(g_maputil_branch);
  } catch (const std::bad_alloc&) {
    // A half-made snapshot is dropped, and with saved false again the restore returns at once.
    g_maputil_branch = {};
    return false;
  }
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    bool branch = false;
    g_maputil_branch.marker_drawn[m] =
        mark_get_location(m, &g_maputil_branch.marker_window[m], &g_maputil_branch.marker_point[m], &branch);
  }
  return true;
}

}  // namespace

bool maputil_save_branch_state(NodeId map) { return maputil_save_branch_state_in(map, nullptr, 0); }

bool maputil_save_branch_state_of(NodeId map, const NodeId* icons, int32_t count) {
  // A null list here means no icons, while maputil_save_branch_state_in takes null as the whole
  // map. Pointing at this dummy with a count of 0 keeps the two apart.
  static const NodeId kMaputilNone = 0;
  return maputil_save_branch_state_in(map, icons ? icons : &kMaputilNone, icons ? count : 0);
}

void maputil_restore_branch_state() {
  if (!g_maputil_branch.saved) return;
  const NodeId map = g_maputil_branch.map;
  // Taken out before the rest of the record moves on, since the comparison below needs the old
  // list by itself.
  const std::vector<NodeId> before = std::move(g_maputil_branch.branching);
  const MaputilBranchState markers = std::move(g_maputil_branch);
  // The snapshot is used up before any list is touched, so a second restore without a new save
  // does nothing.
  g_maputil_branch = {};
  if (!map) return;
  const WindowId window = node_is_valid(map) ? maputil_find_map_window(map) : 0;
  // If the map itself is gone the new list is empty, and the loop below removes the branch list of
  // every icon saved earlier.
  const std::vector<NodeId> now = node_is_valid(map) ? maputil_branching_now(markers) : std::vector<NodeId>{};
  for (NodeId icon : before) {
    if (!std::binary_search(now.begin(), now.end(), icon)) map2_remove_branch_list(icon);
  }
  for (NodeId icon : now) {
    if (!std::binary_search(before.begin(), before.end(), icon)) {
      // A map without an open window needs no new branch list.
      if (window) map2_add_branch_list(icon, window);
      continue;
    }
    // Five attached icons show at a time, so the scroll position may not exceed the count less 5.
    // If 8 icons shrink to 6 while the position is 3, it is pulled back to 1; with 5 or fewer it
    // becomes 0.
    const int32_t most = std::max(0, node_count_list(icon, 2) - 5);
    const int32_t first = map2_get_first_shown_branch(icon);
    if (first > most) map2_set_first_shown_branch(icon, most);
  }
  for (int32_t m = 0; m < MARK_COUNT; ++m) {
    WindowId w = 0;
    PPoint p{};
    bool branch = false;
    const bool drawn = mark_get_location(m, &w, &p, &branch);
    if (drawn == markers.marker_drawn[m] && w == markers.marker_window[m] && p.x == markers.marker_point[m].x &&
        p.y == markers.marker_point[m].y) {
      continue;
    }
    // The place where the marker was drawn before must be redrawn as well, or its old image would
    // stay there.
    if (markers.marker_drawn[m]) mark_invalidate_in_window(markers.marker_window[m]);
    mark_invalidate(m);
  }
}

// Colours the selected icons of the map's whole world, including those in other maps; only the
// window of the given map is redrawn.
void maputil_set_icon_colour(NodeId map, int32_t colour) {
  const int32_t world = ndworld_node_world(map);
  const MaputilSelSet* s = maputil_sel_of_world(world, false);
  if (!s || !s->set) return;
  const uint32_t count = set_count(s->set);
  for (uint32_t n = 1; n <= count; ++n) {
    const NodeId icon = ndworld_node(world, set_get(s->set, n));
    if (node_is_valid(icon)) node_set_attr(icon, NODE_ATTR_COLOUR, static_cast<int16_t>(colour));
  }
  ndworld_set_dirty(world, 1);
  if (const WindowId window = maputil_find_map_window(map)) ppaint_invalidate_rect(window, nullptr, true);
}
