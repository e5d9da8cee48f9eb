// The compaction writer. Three planning passes (counting, sizes,
// renumbering) fill a per-icon table and a per-group table; then the target
// world is built: header and tables, icons in new-number order, references,
// back-pointers, the variables' name hash, and the save.
//
// In-memory forms: the per-icon table is an array indexed by old node index
// (an index without an entry reads as not kept, new number 0), a map for
// the library icons of other files that packaging pulls in, and a reverse
// array from new numbers to old ids; they answer what a table sorted by
// old id would.
//
// Packaging writes a file to be run: a name-pool pass after counting
// rebuilds the title (or link-name) pool with the kept names only;
// property lists are filtered; a library icon behind a link is merged into
// its only user or written once under icon 2 for several, with the
// navigate icons of the text styles it uses under icon 3; the first sweep
// over a response's subtree stops at its share of bytes so that the rest
// of each response follows all responses' starts. The file gets a
// fixed-index directory, so every record keeps the place its first write
// reserved.
//
// Deferral of perpetual responses: a deferral opened over a subtree (the
// piece, or a framework page) holds the responses whose subtrees wait, a
// threshold (half the size of what does not wait) and the size numbered
// since it opened. Numbering an icon first flushes the innermost open
// deferral when the threshold is passed, so the waiting subtrees land in
// the middle of their page's data. While a set is being numbered, the
// deferrals below it do not count as open (they still gather sizes).
#include "piece/flwopt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory_resource>
#include <string>
#include <unordered_map>

#include "core/fgroup.h"
#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "core/ve.h"
#include "engine/exdata.h"
#include "graphics/progress.h"
#include "graphics/txtstyle.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/hooks.h"
#include "piece/ndcontent.h"
#include "platform/pclock.h"
#include "platform/pmsg.h"
#include "script/eval.h"
#include "script/var.h"

namespace {

// Header slots the writer fills beyond those of ndworld.h.
constexpr int32_t kSlotStyles = 25;
constexpr int32_t kFlwoptSlotCursors = 24;
constexpr int32_t kFlwoptSlotVariableNames = 10;
constexpr int32_t kFlwoptSlotVariableValues = 12;
constexpr int32_t kSlotMarkers = 21;
constexpr int32_t kSlotWindows = 22;
constexpr int32_t kSlotButtons = 31;
constexpr int32_t kFlwoptSlotVariableHash = 35;
constexpr int32_t kSlotRuntime = 29;
constexpr uint32_t kEntryOwnIcon = 1;   // a library icon counted as an icon of its own
constexpr uint32_t kEntryWritten = 4;
constexpr uint32_t kEntryRepaired = 8;  // the references of a library icon's copy are repaired
constexpr uint32_t kEntryWordsUnread = 16;  // the size pass could not read the index item: the write
constexpr uint32_t kEntryKeysUnread = 32;   // pass asks for it again (and fails as the item does)
constexpr int32_t kEmptyPlist = 2;
constexpr int32_t kFlwoptNodeTable = 2 * (NDWORLD_GROUP_SIZE + 1);
constexpr int32_t kLongTable = 4 * (NDWORLD_GROUP_SIZE + 1);
constexpr int32_t kMaxStatusTitle = 255;
constexpr int32_t kFlwoptMaxName = 1024;

// ---- progress -------------------------------------------------------------

struct Progress {
  int32_t total = 0;
  int32_t steps = 0;
  bool fixed = false;
};
Progress g_progress;

// ---- state ----------------------------------------------------------------

// An index item the size pass read and holds for the write pass: length
// bytes at `at` of the held items.
struct HeldItem {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t at = kNone;
  uint32_t length = 0;
};

struct Entry {
  bool has = false;         // visited by the counting pass (or pulled in)
  uint8_t root = 0;         // 1, 2 or 3: the list it is written under
  uint16_t new_number = 0;  // 0 while not numbered
  uint32_t size = 0;        // bytes of the icon's data
  uint32_t title_offset = 0;      // in the new title pool (packaging of the piece)
  uint32_t link_name_offset = 0;  // in the new link-name pool (packaging of another file)
  uint32_t flags = 0;
  uint16_t node_bytes = 0;  // node record rounded up to even
  uint32_t plist_bytes = 0;
  uint32_t word_bytes = 0;
  uint32_t key_bytes = 0;
  HeldItem items[2];        // by kind: the content's index items held by the size pass
  bool linked = false;      // linked to a library icon whose content stays in the library
  bool sized = false;
  // The icon's record as the size pass read it (zeros behind it), for the
  // write pass: the source does not change while it is compacted.
  uint8_t image[NODE_MAX_RECORD] = {};
  NodeId content = 0;       // the icon whose type data is written for this one (0: none)
  NodeId library = 0;       // packaging: the pulled-in library icon
  bool shared = false;      // ... written as an icon of its own; else merged into this one
};

struct Group {
  uint32_t node_bytes = 0;
  uint32_t prop_bytes = 0;
  uint32_t word_bytes = 0;
  uint32_t key_bytes = 0;
  uint8_t made = 0;  // kMade bits: what the new file holds of the group so far
};

// Group::made: the node chunk, the property chunk, the word-index and the
// keyword records (by kind), once made or found. The write pass asks for
// them for every icon; a made one is never taken away meanwhile.
constexpr uint8_t kMadeNodes = 1;
constexpr uint8_t kMadeProps = 2;
constexpr uint8_t made_index(int32_t kind) { return static_cast<uint8_t>(4 << kind); }

// A source node's type and links (indices, 0: none), read from its record
// once: the counting walk and the renumbering meet every icon several
// times, and the source does not change while it is compacted.
struct NodeLinks {
  int8_t type = -1;  // -1 while not read
  uint16_t parent = 0;
  uint16_t next = 0;
  uint16_t first_child = 0;  // head of list 2
};

struct Deferral {
  int64_t threshold = 0;
  int64_t accumulated = 0;
  std::vector<uint16_t> set;  // responses whose descendants wait
};

// A rebuilt name pool and the offsets of the names already in it.
struct NamePool {
  StringPool pool;
  std::unordered_map<std::string, uint32_t> offsets;
};

// A graphics list met in the size pass, sized once the lists are read
// together: the icon whose size it adds to, and the icon it belongs to.
struct PendingGraphics {
  NodeId owner = 0;
  NodeId content = 0;
  uint16_t record = 0;
};

// Graphics lists of the source read and checked in the size pass and kept
// for the write pass, by content icon, so that each is read once; their
// bytes stay within a cap (lists beyond it are read again when written).
// Each list is kept with what the size pass learnt of it (an
// NDWORLD_LIST_ value): the source is only read meanwhile.
struct HeldLists {
  struct Held {
    MemHandle list;
    int32_t known;
  };
  // The map's nodes come from a pool given back with the writer: a held
  // list costs no allocation of its own.
  std::pmr::monotonic_buffer_resource pool;
  std::pmr::unordered_map<NodeId, Held> lists{&pool};
  int64_t bytes = 0;

  HeldLists() = default;
  HeldLists(const HeldLists&) = delete;
  HeldLists& operator=(const HeldLists&) = delete;
  ~HeldLists() {
    for (auto& [content, held] : lists) pmem_free(held.list);
  }
  // Keeps the list (true) unless the icon has one kept or the cap is met.
  bool hold(NodeId content, MemHandle list, int32_t known, int64_t cap) {
    const int64_t size = static_cast<int64_t>(pmem_size(list));
    if (bytes + size > cap || !lists.emplace(content, Held{list, known}).second) return false;
    bytes += size;
    return true;
  }
  // The icon's kept list, now the caller's; 0 when none.
  Held take(NodeId content) {
    auto it = lists.find(content);
    if (it == lists.end()) return Held{0, NDWORLD_LIST_UNCHECKED};
    const Held held = it->second;
    bytes -= static_cast<int64_t>(pmem_size(held.list));
    lists.erase(it);
    return held;
  }
};

struct State {
  uint16_t mode = 0;
  bool current_piece = false;
  int32_t source = 0;
  int32_t target = 0;
  int32_t icon_count = 0;
  int32_t capacity = 0;
  int32_t source_capacity = 0;
  int64_t media_records = 0;
  ErrorCode error = 0;                 // the first error of a walk
  std::vector<Entry> entries;          // by old index of the source world
  std::unordered_map<NodeId, Entry> foreign;  // library icons of other files
  std::vector<NodeId> old_of_new;      // by new number
  std::vector<uint64_t> subtree_size;  // by old index: the icon and its descendants
  std::vector<NodeLinks> links;        // by old index: type and links, read once
  std::vector<uint32_t> deferral_stack;  // the walk of open_deferral (old indices), kept for its capacity
  std::vector<Group> groups;
  uint16_t next_number = NODE_FIRST_ICON;
  std::vector<Deferral> deferrals;
  size_t visible_from = 0;             // deferrals below this index are being flushed
  bool in_responses = false;
  // Packaging.
  int32_t running_response = 0;        // bytes numbered in the current response's subtree
  bool sweep_limited = false;          // the first sweep of a response is under way
  bool sweep_stopped = false;          // ... and has met its end
  int16_t internal_library = 0;
  bool has_links = false;
  std::vector<uint8_t> held_links;     // the source's library-link table
  NamePool titles;
  NamePool link_entry_names;
  NamePool link_names;
  MemHandle runtime_table = 0;
  FlwoptMaps maps;
  std::vector<NodeId> library_icons;   // pulled in from other files, in the order met
  std::unordered_map<NodeId, std::vector<NodeId>> navigates;  // style navigate icons by library icon
  bool ole_kept = false;
  // Graphics lists: met in the size pass, kept for the write pass.
  std::vector<PendingGraphics> pending_graphics;
  HeldLists held_graphics;
  // The index items of the node group the size pass is in, by kind: their
  // lengths by slot and bytes (hypertxt_group_item_lengths), and where
  // each slot's item starts in the bytes.
  struct GroupItems {
    int32_t world = 0;
    int32_t group = -1;
    ErrorCode error[2] = {};
    int32_t lengths[2][NDWORLD_GROUP_SIZE] = {};
    uint32_t at[2][NDWORLD_GROUP_SIZE] = {};
    std::vector<uint8_t> bytes[2];
  } group_items;
  // The content icons' index items the size pass held (up to a cap), one
  // after the other: the write pass stores them without reading them again.
  std::vector<uint8_t> held_items;
  // The open source and target, for the write pass's stamp copies (a
  // world's record stays put while it is open).
  World* source_world = nullptr;
  World* target_world = nullptr;
  // The new icons' references as the renumbering left them, for the
  // back-pointer rebuild.
  BkptrGathered gathered;

  ~State() {
    strpool_free(&titles.pool);
    strpool_free(&link_entry_names.pool);
    strpool_free(&link_names.pool);
    if (runtime_table) mem32_free(runtime_table);
    flwopt_release_maps(&maps);
  }
  bool packaging() const { return (mode & FLWOPT_MODE_PACKAGING) != 0; }
  bool piece_packaging() const { return (mode & FLWOPT_MODE_PACKAGE_PIECE) != 0; }
};

FlwoptPlan g_plan;

NodeId src(const State& s, uint32_t index) { return ndworld_node(s.source, index); }
NodeId dst(const State& s, uint32_t index) { return ndworld_node(s.target, index); }

uint32_t flwopt_even(uint32_t n) { return (n + 1) & ~1u; }

void flwopt_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t flwopt_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void flwopt_put32(uint8_t* p, uint32_t v) {
  flwopt_put16(p, v & 0xFFFF);
  flwopt_put16(p + 2, v >> 16);
}
uint32_t flwopt_get32(const uint8_t* p) { return flwopt_get16(p) | uint32_t{flwopt_get16(p + 2)} << 16; }

// A walk over a node's lists 2, 3 and 4 in pre-order, bounded by the
// world's capacity so that a damaged tree ends it.
template <typename Fn>
void for_each_in_list(NodeId parent, int32_t list, int32_t limit, Fn fn) {
  NodeId child = node_get_list_head(parent, list);
  for (int32_t n = 0; child && n < limit; ++n, child = node_get_next(child)) fn(child);
}

// ---- entries ---------------------------------------------------------------

Entry* find_foreign_entry(State& s, NodeId id) {
  auto it = s.foreign.find(id);
  return it == s.foreign.end() ? nullptr : &it->second;
}

// Met for every icon in most passes: the source's entries are found inline.
[[gnu::always_inline]] inline Entry* find_entry(State& s, NodeId id) {
  if (ndworld_node_world(id) != s.source) return find_foreign_entry(s, id);
  const uint32_t index = ndworld_node_index(id);
  return index < s.entries.size() ? &s.entries[index] : nullptr;
}

// The entry of an icon, made when missing (a source index beyond the
// table has none).
Entry* make_entry(State& s, NodeId id) {
  if (ndworld_node_world(id) != s.source) return &s.foreign[id];
  return find_entry(s, id);
}

uint16_t new_number_of(State& s, NodeId id) {
  const Entry* e = find_entry(s, id);
  return e ? e->new_number : 0;
}

// ---- source links ----------------------------------------------------------

// The kept type and links of a source index below s.links.size(), read as
// node_get_type, node_get_parent, node_get_next and node_get_list_head
// (list 2) read them, and its record image with the image's even size (for
// the size pass), for every such index of its node group at once: the
// counting walk meets most indices of a group, and one read of the group
// finds the world and the chunk once.
void read_links(State& s, uint32_t index) {
  const uint32_t first = index / NDWORLD_GROUP_SIZE * NDWORLD_GROUP_SIZE;
  const uint8_t* records[NDWORLD_GROUP_SIZE];
  node_load_group(s.source, static_cast<int32_t>(first / NDWORLD_GROUP_SIZE), records);
  // A link outside the world reads as none.
  auto link = [&](uint16_t value) { return value < s.source_capacity ? value : uint16_t{0}; };
  const size_t end = std::min<size_t>(first + NDWORLD_GROUP_SIZE, s.links.size());
  for (uint32_t i = first; i < end; ++i) {
    const uint8_t* record = records[i - first];
    NodeLinks& l = s.links[i];
    l.parent = link(node_image_parent(record));
    l.next = link(node_image_next(record));
    l.first_child = link(node_image_first_child(record));
    l.type = static_cast<int8_t>(node_image_type(record));
    Entry& e = s.entries[i];
    const int32_t size = node_get_record_size(src(s, i), record);
    std::memcpy(e.image, record, static_cast<size_t>(size));
    e.node_bytes = static_cast<uint16_t>(flwopt_even(static_cast<uint32_t>(size)));
  }
}

[[gnu::always_inline]] inline const NodeLinks& links_of(State& s, uint32_t index) {
  const NodeLinks& l = s.links[index];
  if (l.type < 0) read_links(s, index);
  return l;
}

// Nodes of other worlds are read each time. The accessors run several
// times per icon in every walk, hence inline.
[[gnu::always_inline]] inline bool has_kept_links(const State& s, NodeId node) {
  return ndworld_node_world(node) == s.source && ndworld_node_index(node) < s.links.size();
}

[[gnu::always_inline]] inline NodeId linked_node(const State& s, uint16_t index) { return index ? src(s, index) : 0; }

[[gnu::always_inline]] inline int32_t type_of(State& s, NodeId node) {
  return has_kept_links(s, node) ? links_of(s, ndworld_node_index(node)).type : node_get_type(node);
}
[[gnu::always_inline]] inline NodeId parent_of(State& s, NodeId node) {
  if (!has_kept_links(s, node)) return node_get_parent(node);
  return linked_node(s, links_of(s, ndworld_node_index(node)).parent);
}
[[gnu::always_inline]] inline NodeId first_child_of(State& s, NodeId node) {
  if (!has_kept_links(s, node)) return node_get_list_head(node, 2);
  return linked_node(s, links_of(s, ndworld_node_index(node)).first_child);
}
[[gnu::always_inline]] inline NodeId next_sibling_of(State& s, NodeId node) {
  if (!has_kept_links(s, node)) return node_get_next(node);
  return linked_node(s, links_of(s, ndworld_node_index(node)).next);
}

// ---- the start ------------------------------------------------------------

// The run's mode flags and its per-icon table, one entry for every index of
// the source (at least the fixed icons below 7). The per-group table
// follows once the counting pass knows the capacity.
void flwopt_begin(State& s, uint32_t options, int32_t source, int32_t target) {
  s.mode = flwopt_mode_flags(options, source);
  s.current_piece = source == 1;
  s.source = source;
  s.target = target;
  s.source_capacity = ndworld_capacity(source);
  s.entries.assign(static_cast<size_t>(std::max<int32_t>(s.source_capacity, NODE_FIRST_ICON)), Entry{});
}

// ---- pass 1: counting -----------------------------------------------------

struct CountContext {
  State* s;
  uint8_t root;
};

// One more icon of the new file; the new numbers are 16-bit node indices
// below the capacity, so a count that passes them ends the run.
bool count_one(State& s) {
  if (s.icon_count >= NDWORLD_MAX_CAPACITY - 1) {
    s.error = ERR_TOO_MANY_ITEMS;
    return false;
  }
  ++s.icon_count;
  return true;
}

// The icon 1, 2 or 3 whose subtree holds an icon of the source.
uint8_t root_of(State& s, NodeId id, uint8_t fallback) {
  NodeId node = id;
  for (int32_t n = 0; node && n < s.source_capacity; ++n, node = parent_of(s, node)) {
    const uint32_t index = ndworld_node_index(node);
    if (index >= NODE_ROOT && index <= NODE_STYLE_ROOT) return static_cast<uint8_t>(index);
  }
  return fallback;
}

// An icon counted as an icon of its own (a shared library icon or a style
// navigate icon) the first time it is met.
bool count_pulled(State& s, NodeId id, uint8_t root) {
  Entry* e = make_entry(s, id);
  if (!e) return true;
  const bool fresh = !e->has;
  e->has = true;
  if (e->flags & kEntryOwnIcon) return true;
  e->flags |= kEntryOwnIcon;
  if (!fresh) return true;
  e->root = ndworld_node_world(id) == s.source ? root_of(s, id, root) : root;
  return count_one(s);
}

const std::vector<NodeId>& navigates_of(State& s, NodeId library_icon) {
  auto it = s.navigates.find(library_icon);
  if (it == s.navigates.end()) it = s.navigates.emplace(library_icon, flwopt_style_navigate_icons(library_icon)).first;
  return it->second;
}

// The library icon that an icon of the piece pulls in, and the navigate
// icons of the text styles it uses.
bool count_library_icon(State& s, NodeId node, Entry& e) {
  const FlwoptLinkInfo info = flwopt_link_info(s.mode, node);
  if (!info.pulled_in) return true;
  e.library = info.library_icon;
  e.shared = info.shared;
  if (info.other_world &&
      std::find(s.library_icons.begin(), s.library_icons.end(), info.library_icon) == s.library_icons.end()) {
    s.library_icons.push_back(info.library_icon);
  }
  if (info.shared) {
    s.mode |= FLWOPT_MODE_LIBRARY_ICONS;
    if (!count_pulled(s, info.library_icon, NODE_LIBRARY_ROOT)) return false;
  }
  const std::vector<NodeId> navigates = navigates_of(s, info.library_icon);
  for (NodeId navigate : navigates) {
    if (!count_pulled(s, navigate, NODE_STYLE_ROOT)) return false;
  }
  return true;
}

int32_t count_visit(NodeId node, void* data) {
  auto* c = static_cast<CountContext*>(data);
  State& s = *c->s;
  uint32_t index = ndworld_node_index(node);
  if (index >= s.entries.size()) return 1;
  Entry& e = s.entries[index];
  if (e.has) return 1;
  if (index >= NODE_FIRST_ICON && !s.current_piece && (s.mode & FLWOPT_MODE_LINKED_ONLY) &&
      node_get_attr(node, NODE_ATTR_LINKED_FROM_FILES) == 0) {
    return 1;  // a library icon no open file links to
  }
  e.has = true;
  e.root = c->root;
  if (index >= NODE_FIRST_ICON) {
    if (s.current_piece) {
      if (!count_one(s)) return 0;
    } else {
      s.icon_count = std::max<int32_t>(s.icon_count, static_cast<int32_t>(index));
    }
    if (s.piece_packaging() && !count_library_icon(s, node, e)) return 0;
  }
  return 1;
}

// node_walk's pre-order (mode 1) below a root, over the kept links: lists
// 2, 3 and 4 at every level, each node once (a list ends at a member met
// before, or after as many members as the world has indices), count_visit
// answering 0 ends it.
void count_walk(State& s, uint32_t root, CountContext* c) {
  if (root >= static_cast<uint32_t>(s.source_capacity)) return;  // no such node
  std::vector<uint8_t> seen(static_cast<size_t>(s.source_capacity), 0);
  std::vector<uint32_t> stack;
  // The members of lists 2, 3, 4 of a node not yet met, marked as met, go
  // on the stack last first.
  auto gather = [&](uint32_t index) {
    const size_t first = stack.size();
    const NodeLinks& links = links_of(s, index);
    const bool framework = links.type == NODE_FRAMEWORK;
    for (int32_t list = 2; list <= (framework ? 4 : 2); ++list) {
      const NodeId head = list == 2 ? 0 : node_get_list_head(src(s, index), list);
      uint32_t child = list == 2 ? links.first_child : head ? ndworld_node_index(head) : 0;
      for (int32_t budget = s.source_capacity; child && budget-- > 0; child = links_of(s, child).next) {
        if (seen[child]) break;
        seen[child] = 1;
        stack.push_back(child);
      }
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  };
  seen[root] = 1;
  gather(root);
  while (!stack.empty()) {
    const uint32_t index = stack.back();
    stack.pop_back();
    if (!count_visit(src(s, index), c)) return;
    gather(index);
  }
}

ErrorCode flwopt_count_pass(State& s) {
  flwopt_progress_step("Counting number of icons");
  s.links.assign(s.entries.size(), NodeLinks{});
  s.icon_count = 6;
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    s.entries[root].has = true;
    s.entries[root].root = static_cast<uint8_t>(root);
  }
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    if (root == NODE_ROOT && !s.current_piece) continue;
    CountContext c{&s, static_cast<uint8_t>(root)};
    count_walk(s, root, &c);
    if (s.error) return s.error;
  }
  s.capacity = flwopt_capacity_for(s.icon_count);
  s.groups.assign(static_cast<size_t>((s.capacity + NDWORLD_GROUP_SIZE - 1) / NDWORLD_GROUP_SIZE), Group{});
  for (Group& g : s.groups) {
    g.node_bytes = NDWORLD_GROUP_SIZE * NODE_FIXED_SIZE;
    g.prop_bytes = NDWORLD_GROUP_SIZE * kEmptyPlist;
  }
  s.old_of_new.assign(static_cast<size_t>(s.capacity), 0);
  flwopt_progress_add(2 * s.icon_count - 14);
  flwopt_progress_fix();
  return 0;
}

// ---- packaging: held tables and name pools --------------------------------

ErrorCode flwopt_store_error(ErrorCode fallback) {
  ErrorCode error = record_last_error();
  return error ? error : fallback;
}

ErrorCode hold_tables(State& s) {
  if (!s.piece_packaging()) return 0;
  const uint32_t bytes = static_cast<uint32_t>(s.capacity) * 4 + 4;
  s.runtime_table = mem32_alloc(bytes, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!s.runtime_table) return ERR_OUT_OF_MEMORY;
  ErrorCode error = 0;
  if (!flwopt_read_slot(s.source, CLIB_SLOT_LINKS, &s.held_links, &error)) return error;
  s.has_links = ndworld_get_slot(s.source, CLIB_SLOT_LINKS) != 0;
  if (s.has_links && !flwopt_link_table_ok(s.held_links)) return ERR_FILE_DAMAGED;
  return 0;
}

// A name stored once: the offset of the first equal string, or of the name
// added at the end. 0 when memory runs out.
uint32_t pool_offset(NamePool& p, const char* name) {
  auto it = p.offsets.find(name);
  if (it != p.offsets.end()) return it->second;
  const uint32_t offset = strpool_add(&p.pool, name);
  if (offset) p.offsets.emplace(name, offset);
  return offset;
}

struct PoolWalk {
  State* s;
  bool titles;
};

int32_t pool_visit(NodeId node, void* data) {
  auto* w = static_cast<PoolWalk*>(data);
  State& s = *w->s;
  Entry* e = find_entry(s, node);
  if (!e || !e->has) return 1;
  char name[kFlwoptMaxName];
  if (w->titles) {
    node_get_title(node, name, sizeof name);
  } else {
    ndlib_get_link_name(node, name, sizeof name);
  }
  if (!name[0]) return 1;
  const uint32_t offset = pool_offset(w->titles ? s.titles : s.link_names, name);
  if (!offset) {
    s.error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  (w->titles ? e->title_offset : e->link_name_offset) = offset;
  return 1;
}

// The names of the link table's entries that are still in use, in the
// new link-entry name pool.
ErrorCode rename_link_entries(State& s) {
  std::vector<uint8_t> table = s.held_links;
  char name[kFlwoptMaxName];
  for (size_t at = sizeof(LibraryLink); at + sizeof(LibraryLink) <= table.size(); at += sizeof(LibraryLink)) {
    LibraryLink entry;
    std::memcpy(&entry, table.data() + at, sizeof entry);
    const int32_t n = static_cast<int32_t>(at / sizeof(LibraryLink));
    uint32_t offset = 0;
    if ((entry.flags & CLIB_IN_USE) && (entry.flags & CLIB_LINKED) && entry.uses > 0) {
      if (!clib_get_link_name(s.source, n, name, sizeof name)) name[0] = '\0';
      offset = pool_offset(s.link_entry_names, name);
      if (!offset) return ERR_OUT_OF_MEMORY;
    }
    entry.name = offset;
    std::memcpy(table.data() + at, &entry, sizeof entry);
  }
  s.held_links.swap(table);
  return 0;
}

ErrorCode name_pools_pass(State& s) {
  if (!s.packaging()) return 0;
  flwopt_progress_step("Compacting icon names");
  const bool link_names = s.piece_packaging() && (s.mode & FLWOPT_MODE_LINK_NAMES);
  if (!strpool_init(&(s.current_piece ? s.titles : s.link_names).pool, 0) ||
      (link_names && !strpool_init(&s.link_entry_names.pool, 0))) {
    return ERR_OUT_OF_MEMORY;
  }
  PoolWalk walk{&s, s.current_piece};
  node_walk(src(s, s.current_piece ? NODE_ROOT : NODE_LIBRARY_ROOT), 1, pool_visit, &walk);
  if (s.error) return s.error;
  if (link_names && !(s.mode & FLWOPT_MODE_LIBRARY_ICONS)) return rename_link_entries(s);
  return 0;
}

// ---- pass 2: sizes --------------------------------------------------------

uint32_t even_size(int64_t n) { return flwopt_even(static_cast<uint32_t>(std::max<int64_t>(0, n))); }

// Lists read together in the size pass: about this many bytes at a time.
constexpr int64_t kGraphicsBatch = 1 << 20;
// Lists kept for the write pass: at most this many bytes, and a quarter of
// the memory budget.
constexpr uint64_t kHeldGraphicsCap = 32u << 20;

// What an icon's type data adds to the new file, and its media records;
// the graphics list of a Display or Interaction icon is sized later
// (size_graphics), with the other lists.
// type and graphics: the content's type and graphics record number, as
// size_icon read them.
ErrorCode media_size(State& s, NodeId owner, NodeId content, int32_t type, uint16_t graphics, uint32_t* bytes) {
  if (type == NODE_DISPLAY || type == NODE_INTERACTION) {
    if (graphics) s.pending_graphics.push_back({owner, content, graphics});
  } else if (type == NODE_MOVIE || type == NODE_SOUND) {
    *bytes += static_cast<uint32_t>(std::max(0, ndchunk_total_size(content)));
    s.media_records += ndchunk_count_chunks(content);
  }
  return 0;
}

// The property list as the new file holds it: filtered in packaging (the
// unfiltered list when the filtered one cannot be made).
uint32_t plist_size(State& s, NodeId node, NodeId overlay) {
  if (s.packaging()) {
    std::vector<uint8_t> list;
    if (flwopt_filter_plist(node, overlay, &list) == 0) return even_size(static_cast<int64_t>(list.size()));
  }
  uint32_t plist = 0;
  ndgroup_get_plist_ptr(node, &plist);
  return flwopt_even(plist);
}

bool linked_type(int32_t type) {
  return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_CALC || type == NODE_MOVIE ||
         type == NODE_SOUND || type == NODE_VIDEO;
}

constexpr uint64_t kHeldItemsCap = 8u << 20;

// The bytes of a content icon's two index items (flagged when an item
// could not be read: the write pass asks for it again). Outside packaging
// a content icon is never linked (size_icon gives a linked icon no
// content), so its items are its own and are read a node group at a time
// (the size pass goes through the source in index order) and held for the
// write pass while the cap allows: the source does not change meanwhile.
void size_index_items(State& s, Entry& e) {
  const int32_t world = ndworld_node_world(e.content);
  const uint32_t index = ndworld_node_index(e.content);
  const auto group = static_cast<int32_t>(index / NDWORLD_GROUP_SIZE);
  State::GroupItems& g = s.group_items;
  const bool by_group = !s.packaging() && group < NDWORLD_GROUPS;
  const uint64_t cap = std::min(kHeldItemsCap, mem32_get_budget() / 8);
  if (by_group && (g.world != world || g.group != group)) {
    g.world = world;
    g.group = group;
    uint64_t group_bytes = 0;
    for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
      g.error[kind] = hypertxt_group_item_lengths(world, group, kind, g.lengths[kind], &g.bytes[kind]);
      uint32_t at = 0;
      for (size_t slot = 0; slot < NDWORLD_GROUP_SIZE; ++slot) {
        g.at[kind][slot] = at;
        at += static_cast<uint32_t>(std::max(g.lengths[kind][slot], 0));
      }
      group_bytes += at;
    }
    // Room for the group's items at once (still growing by doubling from
    // group to group): word sets are large, and each move of the held ones
    // copies them all.
    const uint64_t needed = std::min(cap, s.held_items.size() + group_bytes);
    if (needed > s.held_items.capacity()) {
      s.held_items.reserve(std::min<uint64_t>(cap, std::max<uint64_t>(needed, 2 * s.held_items.capacity())));
    }
  }
  for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
    int32_t length = 0;
    ErrorCode error = 0;
    if (by_group) {
      length = g.lengths[kind][index % NDWORLD_GROUP_SIZE];
      error = length < 0 ? ERR_FILE_DAMAGED : g.error[kind];
      if (length > 0 && s.held_items.size() + static_cast<uint64_t>(length) <= cap) {
        e.items[kind] = HeldItem{static_cast<uint32_t>(s.held_items.size()), static_cast<uint32_t>(length)};
        const uint8_t* item = g.bytes[kind].data() + g.at[kind][index % NDWORLD_GROUP_SIZE];
        s.held_items.insert(s.held_items.end(), item, item + length);
      }
    } else {
      length = hypertxt_index_item_length(e.content, kind);
      error = hypertxt_last_error();
    }
    const uint32_t bytes = even_size(std::max(length, 0));
    const bool unread = error != 0 && error != ERR_MISSING_RECORD;
    if (kind == HYPERTXT_KIND_WORDS) {
      e.word_bytes = bytes;
      if (unread) e.flags |= kEntryWordsUnread;
    } else {
      e.key_bytes = bytes;
      if (unread) e.flags |= kEntryKeysUnread;
    }
  }
}

ErrorCode size_icon(State& s, NodeId node) {
  Entry& e = *find_entry(s, node);
  if (e.sized) return 0;
  e.sized = true;
  // A source icon's image was kept when its links were read; other icons'
  // records are copied here. Every field is read from the copy.
  const uint8_t* record = e.image;
  if (has_kept_links(s, node)) {
    links_of(s, ndworld_node_index(node));
  } else {
    const uint8_t* stored = node_load_record(node);
    const int32_t record_size = node_get_record_size(node, stored);
    std::memcpy(e.image, stored, static_cast<size_t>(record_size));
    e.node_bytes = static_cast<uint16_t>(flwopt_even(static_cast<uint32_t>(record_size)));
  }
  int32_t type = node_image_type(record);
  const bool library_link = linked_type(type) && node_image_get_attr(node, record, NODE_ATTR_LIBRARY_LINK) != 0;
  uint16_t graphics = node_image_graphics_record(record);
  NodeId overlay = 0;
  bool node_only = false;  // a link whose library icon stays in its library
  if (!s.packaging()) {
    e.linked = library_link;
    e.content = e.linked ? 0 : node;
  } else if (e.library) {
    e.content = e.shared ? 0 : e.library;
    overlay = e.shared ? 0 : e.library;
  } else if (ndworld_node_world(node) == s.source && flwopt_link_info(s.mode, node).linked) {
    e.linked = true;
    node_only = true;
  } else {
    e.content = node;
  }
  e.plist_bytes = plist_size(s, node, overlay);
  e.size = e.node_bytes + (node_only ? 0 : e.plist_bytes);
  if (!e.content) return 0;
  if (e.content != node) {
    const uint8_t* content = node_load_record(e.content);
    type = node_image_type(content);
    graphics = node_image_graphics_record(content);
  }
  size_index_items(s, e);
  e.size += e.word_bytes + e.key_bytes;
  return media_size(s, node, e.content, type, graphics, &e.size);
}

// One graphics list sized for its icon: the list detached for it (taken)
// with its record's size, or 0 to load it on its own. The list is kept for
// the write pass while the cap allows.
ErrorCode size_graphics_list(State& s, const PendingGraphics& p, MemHandle list, int32_t list_size) {
  const int32_t world = ndworld_node_world(p.content);
  FlwoptGraphicsSize size;
  ErrorCode error = 0;
  if (!list || list_size <= 0) {
    error = flwopt_graphics_size(world, p.record, s.packaging(), &size);
  } else {
    error = flwopt_graphics_list_size(list, list_size, world, s.packaging(), &size);
    const int64_t cap = static_cast<int64_t>(std::min(kHeldGraphicsCap, mem32_get_budget() / 4));
    const int32_t known = size.no_stored ? NDWORLD_LIST_NO_STORED : NDWORLD_LIST_CHECKED;
    if (!error && s.held_graphics.hold(p.content, list, known, cap)) list = 0;
  }
  if (list) pmem_free(list);
  if (error) return error;
  find_entry(s, p.owner)->size += static_cast<uint32_t>(std::clamp<int64_t>(size.bytes, 0, INT32_MAX));
  s.media_records += size.media_records;
  return 0;
}

// The lists met by size_icon, in the order met, read a batch at a time in
// few reads (in file order). A batch that cannot be read whole is read a
// list at a time, each failing as it would alone.
ErrorCode size_graphics(State& s) {
  const std::vector<PendingGraphics>& pending = s.pending_graphics;
  std::vector<RecordKey> keys;
  std::vector<int32_t> sizes;
  std::vector<MemHandle> lists;
  for (size_t first = 0; first < pending.size();) {
    keys.clear();
    sizes.clear();
    int64_t bytes = 0;
    for (size_t i = first; i < pending.size() && (i == first || bytes < kGraphicsBatch); ++i) {
      keys.push_back(ndworld_key(ndworld_node_world(pending[i].content), pending[i].record));
      sizes.push_back(record_get_size(keys.back()));
      bytes += std::max(sizes.back(), 0);
    }
    lists.assign(keys.size(), 0);
    record_detach_many(keys.data(), static_cast<int32_t>(keys.size()), lists.data());
    for (size_t n = 0; n < lists.size(); ++n) {
      if (ErrorCode error = size_graphics_list(s, pending[first + n], lists[n], sizes[n])) {
        for (size_t rest = n + 1; rest < lists.size(); ++rest) {
          if (lists[rest]) pmem_free(lists[rest]);
        }
        return error;
      }
    }
    first += lists.size();
  }
  s.pending_graphics = {};
  return 0;
}

ErrorCode flwopt_size_pass(State& s) {
  flwopt_progress_step("Computing size of each icon");
  for (uint32_t index = 1; index < s.entries.size(); ++index) {
    if (!s.entries[index].has) continue;
    if (ErrorCode error = size_icon(s, src(s, index))) return error;
  }
  for (auto& [id, e] : s.foreign) {
    if (ErrorCode error = size_icon(s, id)) return error;
  }
  return size_graphics(s);
}

// ---- pass 3: renumbering --------------------------------------------------

// for_each_in_list through the kept links; inline, as most icons it meets
// have no children.
template <typename Fn>
[[gnu::always_inline]] inline void for_each_in_list(State& s, NodeId parent, int32_t list, Fn fn) {
  NodeId child = list == 2 ? first_child_of(s, parent) : node_get_list_head(parent, list);
  for (int32_t n = 0; child && n < s.source_capacity; ++n, child = next_sibling_of(s, child)) fn(child);
}

// Lists 3 and 4 exist only below Frameworks: the caller passes the
// parent's type, which it has mostly read already.
template <typename Fn>
void for_each_child(State& s, NodeId parent, int32_t type, Fn fn) {
  for_each_in_list(s, parent, 2, fn);
  if (type != NODE_FRAMEWORK) return;
  for_each_in_list(s, parent, 3, fn);
  for_each_in_list(s, parent, 4, fn);
}

uint64_t subtree_size_of(State& s, uint32_t index) {
  // Post-order over explicit stack: the totals of every kept icon below.
  if (s.subtree_size[index] != UINT64_MAX) return s.subtree_size[index];
  std::vector<std::pair<uint32_t, bool>> stack{{index, false}};
  while (!stack.empty()) {
    auto [i, done] = stack.back();
    stack.pop_back();
    if (s.subtree_size[i] != UINT64_MAX) continue;
    if (!done) {
      stack.push_back({i, true});
      const NodeId node = src(s, i);
      for_each_child(s, node, type_of(s, node), [&](NodeId c) {
        uint32_t ci = ndworld_node_index(c);
        if (ci < s.entries.size() && s.subtree_size[ci] == UINT64_MAX) stack.push_back({ci, false});
      });
      continue;
    }
    uint64_t total = s.entries[i].size;
    const NodeId node = src(s, i);
    for_each_child(s, node, type_of(s, node), [&](NodeId c) {
      uint32_t ci = ndworld_node_index(c);
      if (ci < s.entries.size() && s.subtree_size[ci] != UINT64_MAX) total += s.subtree_size[ci];
    });
    s.subtree_size[i] = total;
  }
  return s.subtree_size[index];
}

// Of a source icon with kept links.
bool is_perpetual_response(State& s, uint32_t index) {
  const uint16_t parent = links_of(s, index).parent;
  return parent && links_of(s, parent).type == NODE_INTERACTION &&
         node_get_attr(src(s, index), NODE_ATTR_PERPETUAL) != 0;
}

// Whether the response lies, through its ancestors, in list 3 or 4 of its
// nearest Framework ancestor.
bool in_framework_side_lists(State& s, NodeId node) {
  NodeId child = node;
  NodeId parent = parent_of(s, child);
  for (int32_t n = 0; parent && n < s.source_capacity; ++n) {
    if (type_of(s, parent) == NODE_FRAMEWORK) {
      int32_t list = node_get_list_of(parent, child);
      return list == 3 || list == 4;
    }
    child = parent;
    parent = parent_of(s, child);
  }
  return false;
}

void number_index(State& s, uint32_t index);
void number_pulled(State& s, NodeId node);
void number_subtree(State& s, NodeId node, int32_t depth);

void number_children(State& s, NodeId node, int32_t depth) {
  for_each_child(s, node, type_of(s, node), [&](NodeId c) { number_subtree(s, c, depth + 1); });
}

// Numbers the descendants of the responses in a deferral's set.
void flush_deferral(State& s, size_t which) {
  std::vector<uint16_t> set;
  set.swap(s.deferrals[which].set);
  const size_t saved = s.visible_from;
  const bool saved_responses = s.in_responses;
  s.visible_from = s.deferrals.size();
  for (uint16_t response : set) {
    number_pulled(s, src(s, response));
    number_children(s, src(s, response), 0);
  }
  s.visible_from = saved;
  s.in_responses = saved_responses;
}

bool deferral_open(const State& s) { return s.deferrals.size() > s.visible_from; }

// The start is a source icon (the piece's root or a page), so the walk
// meets only source icons, whose kept links it follows by index.
void open_deferral(State& s, NodeId start) {
  Deferral d;
  uint64_t outside = 0;
  std::vector<uint32_t>& stack = s.deferral_stack;
  const uint32_t start_index = ndworld_node_index(start);
  stack.assign(1, start_index);
  int32_t guard = 0;
  while (!stack.empty() && guard++ <= s.source_capacity) {
    const uint32_t index = stack.back();
    stack.pop_back();
    if (index >= s.entries.size() || !s.entries[index].has) continue;
    const NodeLinks& links = links_of(s, index);
    if (index != start_index && links.type == NODE_FRAMEWORK) {
      outside += subtree_size_of(s, index);
      continue;
    }
    if (is_perpetual_response(s, index) && !in_framework_side_lists(s, src(s, index))) {
      d.set.push_back(static_cast<uint16_t>(index));
      continue;
    }
    outside += s.entries[index].size;
    // The children go on the stack last first, so that they come off in
    // list order.
    const size_t first = stack.size();
    int32_t n = 0;
    for (uint32_t child = links.first_child; child && n < s.source_capacity; ++n, child = links_of(s, child).next) {
      stack.push_back(child);
    }
    if (links.type == NODE_FRAMEWORK) {
      for_each_in_list(s, src(s, index), 3, [&](NodeId c) { stack.push_back(ndworld_node_index(c)); });
      for_each_in_list(s, src(s, index), 4, [&](NodeId c) { stack.push_back(ndworld_node_index(c)); });
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  d.threshold = d.set.empty() ? 0 : static_cast<int64_t>(outside / 2);
  s.deferrals.push_back(std::move(d));
}

void close_deferral(State& s) {
  flush_deferral(s, s.deferrals.size() - 1);
  s.deferrals.pop_back();
}

// The largest share of a response's subtree that its first sweep numbers.
constexpr int64_t kResponseSweepBytes = 10239;

void flwopt_number_icon(State& s, NodeId id) {
  Entry* found = find_entry(s, id);
  if (!found) return;
  Entry& e = *found;
  if (!e.has || e.new_number) return;
  if (s.sweep_limited) {
    if (s.sweep_stopped || s.running_response + static_cast<int64_t>(e.size) > kResponseSweepBytes) {
      s.sweep_stopped = true;
      return;
    }
    s.running_response += static_cast<int32_t>(e.size);
  }
  if (!s.in_responses && deferral_open(s)) {
    Deferral& d = s.deferrals.back();
    if (!d.set.empty() && d.threshold < d.accumulated + static_cast<int64_t>(e.size)) {
      flush_deferral(s, s.deferrals.size() - 1);
    }
  }
  for (Deferral& d : s.deferrals) d.accumulated += e.size;
  const uint32_t index = ndworld_node_index(id);
  uint16_t number = 0;
  if (ndworld_node_world(id) == s.source && (index < NODE_FIRST_ICON || !s.current_piece)) {
    number = static_cast<uint16_t>(index);
  } else {
    number = s.next_number++;
  }
  if (number >= s.old_of_new.size()) return;  // beyond the plan: never written
  e.new_number = number;
  s.old_of_new[number] = id;
  Group& g = s.groups[number / NDWORLD_GROUP_SIZE];
  g.node_bytes += static_cast<uint32_t>(e.node_bytes) - NODE_FIXED_SIZE;
  g.prop_bytes += e.plist_bytes - kEmptyPlist;
  if (e.content) {
    g.word_bytes += e.word_bytes;
    g.key_bytes += e.key_bytes;
  }
}

// flwopt_number_icon by the source icon's old index.
void number_index(State& s, uint32_t index) { flwopt_number_icon(s, src(s, index)); }

// After an icon: the shared library icon it pulls in, then the navigate
// icons of the library icon's text styles.
void number_pulled(State& s, NodeId node) {
  const Entry* e = find_entry(s, node);
  if (!e || !e->library) return;
  const NodeId library = e->library;
  if (e->shared) flwopt_number_icon(s, library);
  const std::vector<NodeId> navigates = navigates_of(s, library);
  for (NodeId navigate : navigates) flwopt_number_icon(s, navigate);
}

// Whether a response's descendants wait in the innermost open deferral.
bool deferred(const State& s, NodeId response) {
  if (!deferral_open(s)) return false;
  const auto& set = s.deferrals.back().set;
  return std::find(set.begin(), set.end(), static_cast<uint16_t>(ndworld_node_index(response))) != set.end();
}

// An interaction, its responses, then the responses' descendants in two
// sweeps: the first numbers, response by response, the start of each
// subtree (in packaging of the piece up to the first interaction or the
// sweep's share of bytes), the second what the first left.
void number_interaction(State& s, NodeId node, int32_t depth) {
  number_index(s, ndworld_node_index(node));
  std::vector<NodeId> responses;
  for_each_in_list(s, node, 2, [&](NodeId r) { responses.push_back(r); });
  for (NodeId r : responses) number_index(s, ndworld_node_index(r));
  number_pulled(s, node);
  const bool saved_limited = s.sweep_limited;
  const bool saved_stopped = s.sweep_stopped;
  const int32_t saved_running = s.running_response;
  s.in_responses = true;
  for (NodeId r : responses) {
    if (deferred(s, r)) continue;
    s.running_response = 0;
    s.sweep_stopped = false;
    s.sweep_limited = s.piece_packaging();
    number_pulled(s, r);
    number_children(s, r, depth + 1);
  }
  s.sweep_limited = false;
  s.sweep_stopped = false;
  s.in_responses = false;  // also for the enclosing interaction's remaining responses
  for (NodeId r : responses) {
    if (deferred(s, r)) continue;
    number_pulled(s, r);
    number_children(s, r, depth + 1);
  }
  s.sweep_limited = saved_limited;
  s.sweep_stopped = saved_stopped;
  s.running_response = saved_running;
}

void number_subtree(State& s, NodeId node, int32_t depth) {
  uint32_t index = ndworld_node_index(node);
  if (index >= s.entries.size() || !s.entries[index].has || depth > s.source_capacity) return;
  if (s.sweep_stopped) return;
  const int32_t type = type_of(s, node);
  if (type == NODE_INTERACTION) {
    if (s.sweep_limited) {
      s.sweep_stopped = true;
      return;
    }
    number_interaction(s, node, depth);
    return;
  }
  if (type == NODE_FRAMEWORK) {
    number_index(s, index);
    number_pulled(s, node);
    for (int32_t list : {3, 4}) {
      for_each_in_list(s, node, list, [&](NodeId c) { number_subtree(s, c, depth + 1); });
    }
    std::vector<NodeId> pages;
    for_each_in_list(s, node, 2, [&](NodeId p) { pages.push_back(p); });
    for (NodeId page : pages) {
      if (s.current_piece) open_deferral(s, page);
      number_subtree(s, page, depth + 1);
      if (s.current_piece) close_deferral(s);
    }
    return;
  }
  number_index(s, index);
  if (s.entries[index].library) number_pulled(s, node);  // only a pulling icon pulls
  if (!has_kept_links(s, node)) {
    for_each_child(s, node, type, [&](NodeId c) { number_subtree(s, c, depth + 1); });
    return;
  }
  // for_each_child by index: below a source icon that is no Framework, list 2.
  int32_t n = 0;
  for (uint32_t child = links_of(s, index).first_child; child && n < s.source_capacity;
       ++n, child = links_of(s, child).next) {
    number_subtree(s, src(s, child), depth + 1);
  }
}

ErrorCode flwopt_renumber_pass(State& s) {
  flwopt_progress_step("Re-numbering icons");
  s.subtree_size.assign(s.entries.size(), UINT64_MAX);
  if (s.current_piece) {
    open_deferral(s, src(s, NODE_ROOT));
    for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) number_index(s, root);
    number_children(s, src(s, NODE_ROOT), 0);
    close_deferral(s);
  } else {
    for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) number_index(s, root);
  }
  number_children(s, src(s, NODE_LIBRARY_ROOT), 0);
  number_children(s, src(s, NODE_STYLE_ROOT), 0);
  return 0;
}

// ---- pass 4: the new file ---------------------------------------------------

uint16_t new_record_number(const State& s) { return record_find_free_number(ndworld_key(s.target, 2)); }

ErrorCode write_new_record(State& s, int32_t slot, MemHandle block, int32_t length, int32_t reserve) {
  return flwopt_write_slot_record(s.target, slot, block, length, reserve);
}

// Copies the source record that a header slot names into a new record of
// the target; the target slot gets its number. Nothing when none is named.
ErrorCode copy_slot(State& s, int32_t slot) {
  uint16_t number = ndworld_get_slot(s.source, slot);
  if (!number || record_get_size(ndworld_key(s.source, number)) < 0) return 0;
  uint16_t to = new_record_number(s);
  if (!to) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = ndworld_copy_record(ndworld_key(s.source, number), ndworld_key(s.target, to))) return error;
  ndworld_set_slot(s.target, slot, to);
  return 0;
}

// The entry of the icon the write pass stores in a slot of a new group:
// the icons numbered into the group that it writes (the roots, and the
// numbers up to the icon count); null for other slots.
const Entry* written_entry(State& s, int32_t group, int32_t slot) {
  const size_t number = static_cast<size_t>(group) * NDWORLD_GROUP_SIZE + static_cast<size_t>(slot);
  const NodeId old =
      number < s.old_of_new.size() && number <= static_cast<size_t>(s.icon_count) ? s.old_of_new[number] : 0;
  return old ? find_entry(s, old) : nullptr;
}

// Writes the offset table of a group's block for slots of these sizes laid
// out from first: NDWORLD_GROUP_SIZE + 1 offsets, each as wide as a size
// (16 bits in a node chunk, 32 in a property chunk or an index record).
template <typename Size>
void put_offsets(uint8_t* bytes, const Size* sizes, uint32_t first) {
  uint32_t offset = first;
  for (int32_t slot = 0; slot <= NDWORLD_GROUP_SIZE; ++slot) {
    if constexpr (sizeof(Size) == 2) {
      flwopt_put16(bytes + 2 * slot, offset);
    } else {
      flwopt_put32(bytes + 4 * slot, offset);
    }
    if (slot < NDWORLD_GROUP_SIZE) offset += sizes[slot];
  }
}

// Gives each slot of a group's new node chunk the even size of the record
// that the write pass stores there: a written icon's slot takes its
// size-pass size, other slots keep the empty record's. Every write of an
// icon is then in place instead of moving the rest of the chunk, and the
// chunk ends as the writes would have grown it. The chunk holds only zeros
// behind its table, so its table and size are all that change. When the
// block cannot grow it stays as it is (the writes then grow it).
void presize_node_chunk(State& s, int32_t group, MemHandle chunk) {
  uint16_t sizes[NDWORLD_GROUP_SIZE];
  int32_t total = kFlwoptNodeTable;
  for (int32_t slot = 0; slot < NDWORLD_GROUP_SIZE; ++slot) {
    const Entry* e = written_entry(s, group, slot);
    sizes[slot] = e && e->node_bytes >= NODE_FIXED_SIZE ? e->node_bytes : NODE_FIXED_SIZE;
    total += sizes[slot];
  }
  if (total == static_cast<int32_t>(pmem_size(chunk)) || !mem32_resize(chunk, total, MEM32_ZEROINIT)) return;
  auto* bytes = static_cast<uint8_t*>(pmem_address(chunk));
  put_offsets(bytes, sizes, kFlwoptNodeTable);
}

// The same for a new property chunk: a written icon's slot takes the size
// of the list the size pass measured, so that the write pass puts each list
// in place; other slots keep the empty list. A slot holds zeros (an empty
// list) until its icon's list is put, and every written icon's list is put
// (a list that reads as absent measured as the empty list), so the chunk
// ends as the puts would have grown it. A list that is put at another size
// (a tag left out) moves the later ones as before.
void presize_prop_chunk(State& s, int32_t group, MemHandle chunk) {
  uint32_t sizes[NDWORLD_GROUP_SIZE];
  uint32_t total = kLongTable;
  for (int32_t slot = 0; slot < NDWORLD_GROUP_SIZE; ++slot) {
    const Entry* e = written_entry(s, group, slot);
    sizes[slot] = e && e->plist_bytes >= kEmptyPlist ? e->plist_bytes : kEmptyPlist;
    total += sizes[slot];
  }
  auto* bytes = static_cast<uint8_t*>(pmem_address(chunk));
  const uint32_t used = flwopt_get32(bytes + 4 * NDWORLD_GROUP_SIZE);
  if (total == used || total > INT32_MAX) return;
  if (total > pmem_size(chunk) && !mem32_realloc(chunk, static_cast<int32_t>(total), MEM32_MOVABLE)) return;
  bytes = static_cast<uint8_t*>(pmem_address(chunk));
  std::memset(bytes + used, 0, total - used);
  put_offsets(bytes, sizes, kLongTable);
}

// make_chunk for a chunk not made yet.
[[gnu::noinline]] ErrorCode new_chunk(State& s, int32_t group, bool properties) {
  Group& g = s.groups[static_cast<size_t>(group)];
  const uint8_t made = properties ? kMadeProps : kMadeNodes;
  if (ndworld_get_chunk(s.target, group, properties)) {
    g.made |= made;
    return 0;
  }
  MemHandle chunk = properties ? ve_new_long(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, kEmptyPlist)
                               : ve_new_short(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, NODE_FIXED_SIZE);
  if (!chunk) return ERR_OUT_OF_MEMORY;
  const int32_t used = static_cast<int32_t>(pmem_size(chunk));
  const int32_t reserve = static_cast<int32_t>(properties ? g.prop_bytes + kLongTable : g.node_bytes + kFlwoptNodeTable);
  // A property chunk's block takes its final size at once, so that the
  // icons' lists fill it without moving it (no room is no error: the
  // chunk then grows as it fills).
  if (properties && reserve > used) mem32_realloc(chunk, reserve, MEM32_MOVABLE);
  const int32_t slot = properties ? ndworld_prop_chunk_slot(group) : ndworld_node_chunk_slot(group);
  if (ErrorCode error = write_new_record(s, slot, chunk, used, reserve)) return error;
  // Laid out after the record's first write, so that the store takes the
  // same bytes and reserves the same space as for the empty chunk.
  if (properties) {
    presize_prop_chunk(s, group, chunk);
  } else {
    presize_node_chunk(s, group, chunk);
  }
  ndworld_set_chunk(s.target, group, properties, chunk);
  const int32_t first = group * NDWORLD_GROUP_SIZE;
  if (!properties && first >= ndworld_capacity(s.target)) {
    ndworld_set_slot(s.target, NDWORLD_SLOT_CAPACITY,
                     static_cast<uint16_t>(std::min(first + NDWORLD_GROUP_SIZE, NDWORLD_MAX_CAPACITY)));
  }
  g.made |= made;
  return 0;
}

// The group's node or property chunk at its final size; a node chunk also
// raises the capacity. Asked for by every icon written, and made once.
[[gnu::always_inline]] inline ErrorCode make_chunk(State& s, int32_t group, bool properties) {
  if (s.groups[static_cast<size_t>(group)].made & (properties ? kMadeProps : kMadeNodes)) return 0;
  return new_chunk(s, group, properties);
}

// Whether the content has an index item of the kind: one the size pass
// found missing is not asked for again.
bool has_index_item(const Entry& e, int32_t kind) {
  if (kind == HYPERTXT_KIND_WORDS) return e.word_bytes || (e.flags & kEntryWordsUnread);
  return e.key_bytes || (e.flags & kEntryKeysUnread);
}

// Whether the write pass stores the content's index item of the kind (the
// content's type given): a word set only for a display or interaction icon.
bool stores_index_item(const State& s, const Entry& e, int32_t type, int32_t kind) {
  if (kind == HYPERTXT_KIND_WORDS && type != NODE_DISPLAY && type != NODE_INTERACTION) return false;
  const Group& g = s.groups[e.new_number / NDWORLD_GROUP_SIZE];
  return (kind == HYPERTXT_KIND_WORDS ? g.word_bytes : g.key_bytes) && has_index_item(e, kind);
}

// Gives each slot of a group's new index record the even size of the item
// the write pass stores there from the bytes the size pass holds; the
// other slots stay empty (an item read again may be missing). Each held
// item then goes in place instead of moving the later offsets, and the
// record ends as the stores would have grown it.
void presize_index_record(State& s, int32_t group, int32_t kind, MemHandle block) {
  uint32_t sizes[NDWORLD_GROUP_SIZE];
  uint32_t total = kLongTable;
  for (int32_t slot = 0; slot < NDWORLD_GROUP_SIZE; ++slot) {
    const Entry* e = written_entry(s, group, slot);
    const HeldItem* held = e && e->content && e->items[kind].at != HeldItem::kNone ? &e->items[kind] : nullptr;
    // A keyword list is stored whatever the content's type.
    const int32_t type = held && kind == HYPERTXT_KIND_WORDS ? type_of(s, e->content) : NODE_DISPLAY;
    sizes[slot] = held && stores_index_item(s, *e, type, kind) ? flwopt_even(held->length) : 0;
    total += sizes[slot];
  }
  if (total == kLongTable || total > pmem_size(block)) return;
  auto* bytes = static_cast<uint8_t*>(pmem_address(block));
  put_offsets(bytes, sizes, kLongTable);
}

// The word-index (kind 0) or keyword (kind 1) record of a group, made when
// missing and the group has such bytes.
ErrorCode make_index_record(State& s, int32_t group, int32_t kind) {
  Group& g = s.groups[static_cast<size_t>(group)];
  const uint32_t bytes = kind == HYPERTXT_KIND_WORDS ? g.word_bytes : g.key_bytes;
  if (bytes == 0 || (g.made & made_index(kind))) return 0;
  const int32_t slot = ndworld_prop_chunk_slot(group) + 1 + kind;
  if (ndworld_get_slot(s.target, slot)) {
    g.made |= made_index(kind);
    return 0;
  }
  // Stored at once at the size its items will fill (zeros behind the empty
  // table), so that writing it whole at the end leaves it where it is.
  const int32_t full = static_cast<int32_t>(bytes) + kLongTable;
  MemHandle block = ve_new_long(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, 0);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (!mem32_realloc(block, full, MEM32_MOVABLE | MEM32_ZEROINIT)) {
    mem32_free(block);
    return ERR_OUT_OF_MEMORY;
  }
  if (ErrorCode error = write_new_record(s, slot, block, full, full)) return error;
  // Laid out after the record's first write, like a property chunk.
  presize_index_record(s, group, kind, block);
  record_release(ndworld_key(s.target, ndworld_get_slot(s.target, slot)), 0);
  g.made |= made_index(kind);
  return 0;
}

ErrorCode make_stamp_table(State& s) {
  World* w = ndworld_get_open(s.target);
  const int32_t bytes = s.capacity * NDWORLD_STAMP_BYTES;
  MemHandle block = mem32_alloc(static_cast<uint32_t>(bytes), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = write_new_record(s, NDWORLD_SLOT_STAMPS, block, bytes, 0)) return error;
  w->stamps = block;
  return 0;
}

// The style table: parsed from the source's record into the target's
// table, then built and written as the target's record.
ErrorCode copy_styles(State& s) {
  uint16_t number = ndworld_get_slot(s.source, kSlotStyles);
  RecordKey key = ndworld_key(s.source, number);
  MemHandle record = number ? record_load(key) : 0;
  if (!record) return flwopt_store_error(ERR_MISSING_RECORD);
  ErrorCode error = 0;
  {
    PmemLock lock(record);
    error = txtstyle_parse_record(s.target, static_cast<const uint8_t*>(pmem_address(record)),
                                  std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(record))));
  }
  record_release(key, 0);
  if (error) return error;
  if (s.piece_packaging()) {
    if (ErrorCode merged = flwopt_merge_cursors_and_styles(s.source, s.target, s.library_icons, &s.maps)) {
      return merged;
    }
  }
  int32_t size = 0;
  MemHandle built = txtstyle_build_record(s.target, 0, &size);
  if (!built) return ERR_OUT_OF_MEMORY;
  return write_new_record(s, kSlotStyles, built, size, 0);
}

// Initial values stored in records of their own follow into new records.
ErrorCode copy_value_records(State& s) {
  uint16_t table = ndworld_get_slot(s.target, kFlwoptSlotVariableValues);
  if (!table) return 0;
  RecordKey key = ndworld_key(s.target, table);
  for (int32_t n = 1;; ++n) {  // fields count from 1
    uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    ScriptValue value{};
    if (fg_get_block(key, tag, &value, sizeof value) != sizeof value) continue;
    if (value.type != EVAL_TYPE_STRING || value.u.string.kind != EVAL_KIND_RECORD) continue;
    uint16_t from = static_cast<uint16_t>(eval_string_record(&value));
    uint16_t to = new_record_number(s);
    if (!to) return ERR_OUT_OF_MEMORY;
    if (ErrorCode error = ndworld_copy_record(ndworld_key(s.source, from), ndworld_key(s.target, to))) return error;
    eval_set_string_record(&value, EVAL_KIND_RECORD, static_cast<int16_t>(to), static_cast<int16_t>(s.target));
    if (ErrorCode error = fg_put_block(key, tag, &value, sizeof value)) return error;
  }
  return 0;
}

uint16_t translate(const State& s, uint32_t old_index) {
  return old_index < s.entries.size() ? s.entries[old_index].new_number : 0;
}

// A property list whose properties hold an icon index at byte `at`: copied
// with each index translated.
ErrorCode copy_slot_translated(State& s, int32_t slot, uint32_t at) {
  if (ErrorCode error = copy_slot(s, slot)) return error;
  uint16_t number = ndworld_get_slot(s.target, slot);
  if (!number) return 0;
  RecordKey key = ndworld_key(s.target, number);
  for (int32_t n = 1;; ++n) {  // fields count from 1
    uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    uint32_t length = fg_get_size(key, tag);
    if (length < at + 2) continue;
    std::vector<uint8_t> bytes(length);
    fg_get_block(key, tag, bytes.data(), length);
    uint16_t old_index = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    uint16_t now = translate(s, old_index);
    bytes[at] = static_cast<uint8_t>(now);
    bytes[at + 1] = static_cast<uint8_t>(now >> 8);
    if (ErrorCode error = fg_put_block(key, tag, bytes.data(), length)) return error;
  }
  return 0;
}

// The link-name table is per node index: in the current piece its entries
// move with their icons, and it is sized for the new capacity.
ErrorCode copy_link_table(State& s) {
  if (!s.current_piece) {
    uint16_t number = ndworld_get_slot(s.source, NDWORLD_SLOT_LINK_TABLE);
    if (!number || record_get_size(ndworld_key(s.source, number)) >= s.capacity * NDWORLD_LINK_BYTES) {
      return copy_slot(s, NDWORLD_SLOT_LINK_TABLE);
    }
  }
  uint16_t number = ndworld_get_slot(s.source, NDWORLD_SLOT_LINK_TABLE);
  if (!number) return 0;
  RecordKey key = ndworld_key(s.source, number);
  MemHandle record = record_load(key);
  if (!record) return flwopt_store_error(ERR_MISSING_RECORD);
  const int32_t length = std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(record)));
  const int32_t bytes = s.capacity * NDWORLD_LINK_BYTES;
  MemHandle table = mem32_alloc(static_cast<uint32_t>(bytes), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (table) {
    PmemLock a(record);
    PmemLock b(table);
    const auto* from = static_cast<const uint8_t*>(pmem_address(record));
    auto* to = static_cast<uint8_t*>(pmem_address(table));
    for (uint32_t old = 0; old < s.entries.size(); ++old) {
      uint32_t now = old < NODE_FIRST_ICON || !s.current_piece ? old : translate(s, old);
      if ((now == 0 && old != 0) || static_cast<int32_t>(old + 1) * NDWORLD_LINK_BYTES > length ||
          static_cast<int32_t>(now + 1) * NDWORLD_LINK_BYTES > bytes) {
        continue;
      }
      std::memcpy(to + now * NDWORLD_LINK_BYTES, from + old * NDWORLD_LINK_BYTES, NDWORLD_LINK_BYTES);
    }
  }
  record_release(key, 0);
  if (!table) return ERR_OUT_OF_MEMORY;
  return write_new_record(s, NDWORLD_SLOT_LINK_TABLE, table, bytes, 0);
}

int32_t estimate_records(const State& s) {
  int32_t count = 2;  // header and stamp table
  for (int32_t slot = 2; slot < NDWORLD_HEADER_SLOTS && slot < 94; ++slot) {
    if (ndworld_get_slot(s.source, slot)) ++count;
  }
  count += 4 * static_cast<int32_t>(s.groups.size());
  return count + static_cast<int32_t>(std::min<int64_t>(s.media_records, 32767));
}

ErrorCode copy_buttons(State& s) {
  if (ErrorCode error = copy_slot(s, kSlotButtons)) return error;
  return flwopt_copy_button_images(s.source, s.target);
}

// A rebuilt pool written as a new record under the header slot.
ErrorCode write_pool(State& s, int32_t slot, NamePool& p) {
  if (!strpool_is_valid(&p.pool) && !strpool_init(&p.pool, 0)) return ERR_OUT_OF_MEMORY;
  if (!strpool_compact(&p.pool)) return ERR_OUT_OF_MEMORY;
  const uint32_t used = strpool_used_length(&p.pool);
  p.offsets.clear();
  return write_new_record(s, slot, strpool_detach(&p.pool), static_cast<int32_t>(used), 0);
}

ErrorCode write_bytes(State& s, int32_t slot, const std::vector<uint8_t>& bytes) {
  MemHandle block = mem32_alloc(static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1)), MEM32_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (!bytes.empty()) {
    PmemLock lock(block);
    std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  }
  return write_new_record(s, slot, block, static_cast<int32_t>(bytes.size()), 0);
}

uint16_t package_number(NodeId id, void* data) { return new_number_of(*static_cast<State*>(data), id); }

// Header slots 5, 6, 7 and 36 of a packaged piece.
ErrorCode write_library_tables(State& s) {
  std::vector<uint8_t> libraries;
  const bool pulled = (s.mode & FLWOPT_MODE_LIBRARY_ICONS) != 0;
  if (pulled) {
    ErrorCode error = 0;
    if (!flwopt_read_slot(s.source, CLLIBS_SLOT_TABLE, &libraries, &error)) return error;
    if (ErrorCode damaged = flwopt_package_library_table(&libraries, s.target, &s.internal_library)) return damaged;
    flwopt_package_link_table(&s.held_links, s.mode, s.source, s.internal_library, package_number, &s);
  }
  if (s.has_links) {
    if (ErrorCode error = write_bytes(s, CLIB_SLOT_LINKS, s.held_links)) return error;
  }
  if (s.mode & FLWOPT_MODE_LINK_NAMES) {
    if (ErrorCode error = write_pool(s, CLIB_SLOT_NAMES, s.link_entry_names)) return error;
  }
  if (pulled) {
    if (ErrorCode error = write_bytes(s, CLLIBS_SLOT_TABLE, libraries)) return error;
  } else if (ErrorCode error = copy_slot(s, CLLIBS_SLOT_TABLE)) {
    return error;
  }
  return copy_slot(s, CLLIBS_SLOT_LOCATIONS);
}

void init_runtime_word(NodeId icon, void* data) {
  auto* s = static_cast<State*>(data);
  if (const uint16_t number = new_number_of(*s, icon)) exdata_init_entry(icon, s->runtime_table, number);
}

ErrorCode write_runtime_table(State& s) {
  exdata_init_table(s.runtime_table, init_runtime_word, &s);
  const int32_t bytes = static_cast<int32_t>(pmem_size(s.runtime_table));
  MemHandle table = s.runtime_table;
  s.runtime_table = 0;  // the store's from here on
  return write_new_record(s, kSlotRuntime, table, std::min(bytes, s.capacity * 4 + 4), 0);
}

// The new title heap, held by the target world as its titles.
ErrorCode write_title_heap(State& s) {
  World* w = ndworld_get_open(s.target);
  w->titles = s.titles.pool;
  s.titles.pool = StringPool{};
  s.titles.offsets.clear();
  return ndworld_write_pool(s.target, NDWORLD_SLOT_TITLE_HEAP, &w->titles);
}

// The link-name table (slot 4) held by the target world while icons are
// written; in another file's package its names go to a new heap (slot 9).
ErrorCode write_link_names(State& s) {
  const bool wanted = s.current_piece ? (s.mode & FLWOPT_MODE_LIBRARY_ICONS) != 0
                                      : ndworld_get_slot(s.source, NDWORLD_SLOT_LINK_TABLE) != 0;
  World* w = ndworld_get_open(s.target);
  if (wanted && !ndworld_resize_table(s.target, NDWORLD_SLOT_LINK_TABLE, s.capacity * NDWORLD_LINK_BYTES, &w->links)) {
    return flwopt_store_error(ERR_OUT_OF_MEMORY);
  }
  if (s.current_piece) return 0;
  w->link_names = s.link_names.pool;
  s.link_names.pool = StringPool{};
  s.link_names.offsets.clear();
  return ndworld_write_pool(s.target, NDWORLD_SLOT_LINK_HEAP, &w->link_names);
}

ErrorCode write_variable_hash_record(State& s) {
  int32_t highest = std::max<int32_t>(0, var_highest_id(static_cast<uint32_t>(s.source)));
  if (s.piece_packaging()) highest = std::max(highest, s.maps.highest_variable);
  const int32_t bytes = var_hash_block_bytes(highest);
  MemHandle block = mem32_alloc(static_cast<uint32_t>(std::max(bytes, 1)), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = write_new_record(s, kFlwoptSlotVariableHash, block, bytes, 0)) return error;
  record_release(ndworld_key(s.target, ndworld_get_slot(s.target, kFlwoptSlotVariableHash)), 0);
  return 0;
}

ErrorCode write_zero_record(State& s, int32_t slot, int32_t bytes) {
  MemHandle block = mem32_alloc(static_cast<uint32_t>(std::max(bytes, 1)), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = write_new_record(s, slot, block, bytes, 0)) return error;
  record_release(ndworld_key(s.target, ndworld_get_slot(s.target, slot)), 0);
  return 0;
}

ErrorCode copy_slots(State& s, std::initializer_list<int32_t> slots) {
  for (int32_t slot : slots) {
    if (ErrorCode error = copy_slot(s, slot)) return error;
  }
  return 0;
}

ErrorCode make_index_records(State& s) {
  for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
    if (ErrorCode error = make_index_record(s, 0, kind)) return error;
  }
  return 0;
}

// Packaging: the variable, function and style tables of the piece with
// the library content merged, or another file's tables copied.
ErrorCode write_script_tables(State& s) {
  if (!s.piece_packaging()) {
    if (ErrorCode error = copy_slots(s, {kFlwoptSlotVariableNames, kFlwoptSlotVariableValues})) return error;
    if (ErrorCode error = copy_value_records(s)) return error;
    return copy_slots(s, {17, 13, 16, 15});
  }
  if (ErrorCode error = flwopt_write_variable_tables(s.source, s.target, s.maps)) return error;
  if (ErrorCode error = flwopt_merge_functions(s.source, s.library_icons, &s.maps)) return error;
  return flwopt_write_function_tables(s.target, &s.maps);
}

ErrorCode init_file(State& s) {
  flwopt_progress_step("Initializing file");
  World* w = ndworld_get(s.target);
  if (!w || w->header) return ERR_INVALID_ARGUMENT;
  if (s.piece_packaging()) {
    if (ErrorCode error = flwopt_merge_variables(s.source, s.library_icons, &s.maps)) return error;
  }
  *w = World{};
  MemHandle header = mem32_alloc(NDWORLD_HEADER_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!header) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error =
          rmdir_resize(s.target, s.packaging() ? 1 : 0, std::min(estimate_records(s) + 10, 32767))) {
    mem32_free(header);
    return error;
  }
  if (ErrorCode error = record_write(ndworld_key(s.target, 1), header, NDWORLD_HEADER_SIZE)) {
    mem32_free(header);
    return error;
  }
  w->header = header;
  w->node_chunks = mem32_alloc(NDWORLD_GROUPS * sizeof(MemHandle), MEM32_MOVABLE | MEM32_ZEROINIT);
  w->prop_chunks = mem32_alloc(NDWORLD_GROUPS * sizeof(MemHandle), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!w->node_chunks || !w->prop_chunks) return ERR_OUT_OF_MEMORY;
  w->free_hint = NODE_FIRST_ICON;
  if (ndworld_is_library(s.source)) w->flags |= NDWORLD_LIBRARY;

  if (ErrorCode error = make_chunk(s, 0, false)) return error;
  if (!s.packaging()) {
    if (ErrorCode error = make_stamp_table(s)) return error;
    if (s.current_piece) {
      if (ErrorCode error = copy_slots(s, {5, 6, 7, 36})) return error;
    }
  } else if (s.current_piece) {
    if (ErrorCode error = write_library_tables(s)) return error;
  }
  if (ErrorCode error = copy_styles(s)) return error;
  if (!s.packaging()) {
    if (ErrorCode error = copy_slot(s, NDWORLD_SLOT_TITLE_HEAP)) return error;
  } else if (s.current_piece) {
    if (ErrorCode error = write_title_heap(s)) return error;
    if (ErrorCode error = write_runtime_table(s)) return error;
  }
  if (ErrorCode error = make_chunk(s, 0, true)) return error;
  if (!s.piece_packaging()) {
    if (ErrorCode error = copy_slot(s, kFlwoptSlotCursors)) return error;
  }
  if (s.packaging()) {
    if (ErrorCode error = make_index_records(s)) return error;
    if (ErrorCode error = write_script_tables(s)) return error;
    if (ErrorCode error = write_link_names(s)) return error;
    if (ErrorCode error = copy_buttons(s)) return error;
    if (s.current_piece) {
      if (ErrorCode error = write_variable_hash_record(s)) return error;
      if (ErrorCode error = write_zero_record(s, NDWORLD_SLOT_TITLE_HASH, s.capacity * NDWORLD_HASH_BYTES)) {
        return error;
      }
    }
    ndworld_set_version(s.target, NDWORLD_VERSION);
    return 0;
  }
  if (ErrorCode error = copy_slot(s, 26)) return error;
  if (ErrorCode error = make_index_records(s)) return error;
  if (ErrorCode error = copy_slots(s, {kFlwoptSlotVariableNames, kFlwoptSlotVariableValues})) return error;
  if (ErrorCode error = copy_value_records(s)) return error;
  if (ErrorCode error = copy_slots(s, {17, 13, 16, 15})) return error;
  if (ErrorCode error = copy_link_table(s)) return error;
  if (ErrorCode error = copy_slots(s, {NDWORLD_SLOT_LINK_HEAP, 8, 27})) return error;
  if (s.current_piece) {
    if (ErrorCode error = copy_slot(s, 18)) return error;
  }
  if (ErrorCode error = copy_slots(s, {19, 20})) return error;
  if (ErrorCode error = copy_slot_translated(s, kSlotMarkers, 2)) return error;
  if (s.current_piece) {
    if (ErrorCode error = copy_slot_translated(s, kSlotWindows, 0)) return error;
    if (ErrorCode error = copy_slot(s, 23)) return error;
  }
  if (ErrorCode error = copy_slots(s, {11, 14})) return error;
  if (ErrorCode error = copy_buttons(s)) return error;
  if (ErrorCode error = copy_slot(s, 33)) return error;
  if (s.current_piece) {
    if (ErrorCode error = write_variable_hash_record(s)) return error;
  }
  ndworld_set_version(s.target, NDWORLD_VERSION);
  return 0;
}

// ---- pass 5: icons ----------------------------------------------------------

// Puts the new icon at the front of the target list of icon 2 or 3.
ErrorCode push_front(State& s, uint32_t root, uint8_t* image, uint16_t number) {
  uint8_t root_image[NODE_MAX_RECORD] = {};
  NodeId root_id = dst(s, root);
  const uint8_t* record = node_load_record(root_id);
  std::memcpy(root_image, record, static_cast<size_t>(node_get_record_size(root_id, record)));
  flwopt_put16(image + 6, flwopt_get16(root_image + 8));
  flwopt_put16(image + 4, root);
  flwopt_put16(image + 8, 0);
  flwopt_put16(root_image + 8, number);
  return node_write_record(root_id, root_image) ? ERR_OUT_OF_MEMORY : 0;
}

// The link-name table entry of a written icon: its name in the new heap
// and bit 0 of the source's entry at its index.
void set_link_name_entry(State& s, NodeId from, const Entry& e) {
  World* to_world = ndworld_get_open(s.target);
  if (!to_world->links) return;
  const size_t at = static_cast<size_t>(e.new_number) * NDWORLD_LINK_BYTES;
  if (at + NDWORLD_LINK_BYTES > pmem_size(to_world->links)) return;
  uint32_t value = e.link_name_offset << 8;
  World* from_world = ndworld_get_open(s.source);
  const size_t old_at = static_cast<size_t>(ndworld_node_index(from)) * NDWORLD_LINK_BYTES;
  if ((from_world->links || ndlib_load_link_table(s.source)) && from_world->links &&
      old_at + NDWORLD_LINK_BYTES <= pmem_size(from_world->links)) {
    PmemLock lock(from_world->links);
    value |= static_cast<const uint8_t*>(pmem_address(from_world->links))[old_at] & 1u;
  }
  PmemLock lock(to_world->links);
  uint8_t* p = static_cast<uint8_t*>(pmem_address(to_world->links)) + at;
  flwopt_put16(p, value & 0xFFFF);
  flwopt_put16(p + 2, value >> 16);
}

ErrorCode write_node(State& s, NodeId from) {
  const Entry& e = *find_entry(s, from);
  const uint16_t number = e.new_number;
  const uint32_t old_index = ndworld_node_index(from);
  const bool own_world = ndworld_node_world(from) == s.source;
  const int32_t group = number / NDWORLD_GROUP_SIZE;
  if (ErrorCode error = make_chunk(s, group, false)) return error;
  uint8_t image[NODE_MAX_RECORD];
  if (e.sized) {
    std::memcpy(image, e.image, sizeof image);
  } else {
    std::memset(image, 0, sizeof image);
    const uint8_t* record = node_load_record(from);
    std::memcpy(image, record, static_cast<size_t>(node_get_record_size(from, record)));
  }
  const int32_t type = node_image_type(image);
  const uint32_t parent = flwopt_get16(image + 4);
  if (s.packaging()) node_image_set_title_offset(image, e.title_offset);
  const bool style_navigate = (type == NODE_NAVIGATE && parent == NODE_STYLE_ROOT) ||
                              (!own_world && e.root == NODE_STYLE_ROOT);
  if (style_navigate) {
    node_image_set_title_offset(image, 0);
    if (ErrorCode error = push_front(s, NODE_STYLE_ROOT, image, number)) return error;
  } else if (old_index >= NODE_FIRST_ICON && e.root == NODE_LIBRARY_ROOT) {
    if (ErrorCode error = push_front(s, NODE_LIBRARY_ROOT, image, number)) return error;
  } else {
    flwopt_put16(image + 4, translate(s, parent));
    flwopt_put16(image + 6, translate(s, flwopt_get16(image + 6)));
    flwopt_put16(image + 8, old_index == NODE_LIBRARY_ROOT || old_index == NODE_STYLE_ROOT ? 0 : translate(s, flwopt_get16(image + 8)));
    if (type == NODE_FRAMEWORK) {
      for (int32_t list : {3, 4}) {
        node_set_list_head_in_image(image, list, translate(s, ndworld_node_index(node_get_list_head(from, list))));
      }
    }
  }
  NodeId to = dst(s, number);
  if (node_write_record(to, image) != 0) return ERR_OUT_OF_MEMORY;
  if (e.library && !e.shared) ndlib_set_link(to, 0);  // the merged icon holds its content itself
  if (s.packaging()) {
    set_link_name_entry(s, from, e);
    return 0;
  }
  const World* from_world = s.source_world;
  const World* to_world = s.target_world;
  if (from_world->stamps && to_world->stamps &&
      (old_index + 1) * NDWORLD_STAMP_BYTES <= pmem_size(from_world->stamps)) {
    std::memcpy(static_cast<uint8_t*>(pmem_address(to_world->stamps)) + number * NDWORLD_STAMP_BYTES,
                static_cast<const uint8_t*>(pmem_address(from_world->stamps)) + old_index * NDWORLD_STAMP_BYTES,
                NDWORLD_STAMP_BYTES);
  }
  return 0;
}

// The new icon's property list, without the chunk numbers copied with it
// (they are the source's).
ErrorCode write_plist(State& s, NodeId from, const Entry& e, NodeId to) {
  if (!s.packaging()) return ndgroup_copy_props_without(from, to, NODE_PROP_CHUNKS);
  std::vector<uint8_t> list;
  if (ErrorCode error = flwopt_filter_plist(from, e.library && !e.shared ? e.library : 0, &list)) return error;
  MemHandle block = mem32_alloc(static_cast<uint32_t>(list.size()), MEM32_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  {
    PmemLock lock(block);
    std::memcpy(pmem_address(block), list.data(), list.size());
  }
  ErrorCode error = ndgroup_put_plist(to, block);
  mem32_free(block);
  return error ? error : ndgroup_delete_prop(to, NODE_PROP_CHUNKS);
}

// The graphics of the content icon as the new icon's own: rewritten in
// packaging, copied with its embedded records renumbered otherwise.
ErrorCode write_graphics(State& s, NodeId content, NodeId to) {
  // A list kept from the size pass has been checked there (only a content
  // with a graphics record has one); its copy sets the new number, or 0, in
  // any case.
  const int32_t world = ndworld_node_world(content);
  const auto [held, known] = s.held_graphics.take(content);
  if (held && !s.packaging()) return ndworld_copy_graphics_list(held, world, known, to, 0);
  node_set_attr(to, NODE_ATTR_GRAPHICS_RECORD, 0);  // a copied number would be the source's
  FlwoptGraphicsResult result;
  ErrorCode error = 0;
  if (held) {
    error = flwopt_rewrite_graphics_list(held, true, world, s.target, &result);
  } else {
    const uint16_t graphics = node_get_graphics_record(content);
    if (!graphics) return 0;
    if (!s.packaging()) return ndworld_copy_graphics(content, to, 0);
    error = flwopt_rewrite_graphics(world, graphics, s.target, &result);
  }
  if (error) return error;
  node_set_attr(to, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(result.record));
  if (result.ole_kept) s.ole_kept = true;
  return 0;
}

// Stores the content's index item as the new icon's: as the size pass held
// it, else read again.
bool copy_index_item(const State& s, const Entry& e, NodeId to, int32_t kind) {
  const HeldItem& held = e.items[kind];
  if (held.at == HeldItem::kNone) return hypertxt_copy_index_item(e.content, to, kind);
  return hypertxt_write_index_item(to, s.held_items.data() + held.at, static_cast<int32_t>(held.length), kind);
}

ErrorCode write_contents(State& s, NodeId from) {
  Entry& e = *find_entry(s, from);
  const int32_t group = e.new_number / NDWORLD_GROUP_SIZE;
  NodeId to = dst(s, e.new_number);
  if (ErrorCode error = make_chunk(s, group, true)) return error;
  if (ErrorCode error = write_plist(s, from, e, to)) return error;
  if (const NodeId content = e.content) {
    const int32_t type = type_of(s, content);
    if (type == NODE_DISPLAY || type == NODE_INTERACTION) {
      if (ErrorCode error = write_graphics(s, content, to)) return error;
      if (stores_index_item(s, e, type, HYPERTXT_KIND_WORDS)) {
        if (ErrorCode error = make_index_record(s, group, HYPERTXT_KIND_WORDS)) return error;
        if (!copy_index_item(s, e, to, HYPERTXT_KIND_WORDS)) return flwopt_store_error(ERR_OUT_OF_MEMORY);
      }
    } else if ((type == NODE_MOVIE && ndgroup_get_prop_long(content, NODE_PROP_MOVIE) != 0) || type == NODE_SOUND) {
      if (ndchunk_count_chunks(content) > 0) {
        if (ErrorCode error = ndchunk_copy_chunks(content, to)) return error;
      }
    }
    if (stores_index_item(s, e, type, HYPERTXT_KIND_KEYWORDS)) {
      if (ErrorCode error = make_index_record(s, group, HYPERTXT_KIND_KEYWORDS)) return error;
      if (!copy_index_item(s, e, to, HYPERTXT_KIND_KEYWORDS)) return flwopt_store_error(ERR_OUT_OF_MEMORY);
    }
  }
  e.flags |= kEntryWritten;
  return 0;
}

ErrorCode write_one(State& s, NodeId from) {
  const Entry* e = find_entry(s, from);
  if (!e || !e->new_number || (e->flags & kEntryWritten)) return 0;
  if (ErrorCode error = write_node(s, from)) return error;
  return write_contents(s, from);
}

// After a merged or shared icon: its shared library icon, then the
// navigate icons of the library icon's text styles.
ErrorCode write_pulled(State& s, NodeId from) {
  const Entry* e = find_entry(s, from);
  if (!e || !e->library) return 0;
  const NodeId library = e->library;
  if (e->shared) {
    if (ErrorCode error = write_one(s, library)) return error;
  }
  const std::vector<NodeId> navigates = navigates_of(s, library);
  for (NodeId navigate : navigates) {
    if (ErrorCode error = write_one(s, navigate)) return error;
  }
  return 0;
}

ErrorCode write_icon(State& s, NodeId from) {
  const Entry* e = find_entry(s, from);
  if (!e || (e->flags & kEntryWritten)) return 0;
  if (ErrorCode error = write_node(s, from)) return error;
  if (ErrorCode error = write_contents(s, from)) return error;
  std::vector<NodeId> responses;
  if (ndworld_node_world(from) == s.source && type_of(s, from) == NODE_INTERACTION) {
    for_each_in_list(from, 2, s.source_capacity, [&](NodeId r) {
      const Entry* re = find_entry(s, r);
      if (re && re->new_number && !(re->flags & kEntryWritten)) responses.push_back(r);
    });
  }
  for (NodeId r : responses) {
    if (ErrorCode error = write_node(s, r)) return error;
  }
  for (NodeId r : responses) {
    if (ErrorCode error = write_contents(s, r)) return error;
  }
  if (ErrorCode error = write_pulled(s, from)) return error;
  for (NodeId r : responses) {
    if (ErrorCode error = write_pulled(s, r)) return error;
  }
  return 0;
}

ErrorCode write_pass(State& s) {
  s.source_world = ndworld_get_open(s.source);
  s.target_world = ndworld_get_open(s.target);
  flwopt_progress_cancel_enable(1);
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    if (ErrorCode error = write_icon(s, src(s, root))) return error;
  }
  static constexpr char kWriting[] = "Writing icons to file: ";
  char status[sizeof kWriting + kMaxStatusTitle];
  std::memcpy(status, kWriting, sizeof kWriting);
  for (int32_t number = NODE_FIRST_ICON; number <= s.icon_count && number < s.capacity; ++number) {
    const NodeId old = s.old_of_new[static_cast<size_t>(number)];
    if (!old) continue;
    // The icon's title is read only for a dialog that shows the status line.
    if (progress_is_open()) {
      node_get_title(old, status + sizeof kWriting - 1, kMaxStatusTitle + 1);
      flwopt_progress_step(status);
    } else {
      flwopt_progress_step(nullptr);
    }
    if (ErrorCode error = write_icon(s, old)) return error;
    if (flwopt_progress_cancelled()) return ERR_USER_CANCELLED;
  }
  if (s.ole_kept) ndworld_set_slot(s.target, 1, 1);
  return 0;
}

// ---- pass 6 and 7 -----------------------------------------------------------

int32_t translate_ref(const RefRecord* record, uint16_t* value, void* data) {
  if (record->kind == REF_ICON) *value = translate(*static_cast<const State*>(data), *value);
  return 1;
}

// References of library content in the new file. Icons: only a reference
// to the holder's own index survives (through the library's entries);
// variables, functions and styles through the maps of the merge.
struct LibraryRefs {
  State* s;
  int32_t world;         // the library's world
  uint16_t holder;       // the new number of the icon holding the references
  bool content_only;     // a merged icon: only what came from the library icon
};

bool from_library_content(int16_t source) {
  return source == REF_SOURCE_CONTENT || source == REF_SOURCE_TEXT || source == REF_SOURCE_CONTENT_TRIGGERS;
}

int32_t library_ref(const RefRecord* record, uint16_t* value, void* data) {
  auto* c = static_cast<LibraryRefs*>(data);
  State& s = *c->s;
  if (c->content_only && !from_library_content(record->source)) return translate_ref(record, value, &s);
  if (record->kind == REF_ICON) {
    *value = *value == c->holder ? new_number_of(s, ndworld_node(c->world, *value)) : 0;
  } else if (record->kind == REF_VARIABLE || record->kind == REF_FUNCTION || record->kind == REF_STYLE) {
    *value = static_cast<uint16_t>(flwopt_map_library_ref(s.maps, record->kind, c->world, *value));
  }
  return 1;
}

// The answer of a walk that renumbers an icon's references: a place that
// could not be written back would leave the file with old numbers, so it
// fails the compaction (an icon that is no icon has nothing to walk).
ErrorCode walked(NodeId icon, int32_t done) { return done || !node_is_valid(icon) ? 0 : flwopt_store_error(ERR_OUT_OF_MEMORY); }

// The new icon's references renumbered; kept for the back-pointer rebuild
// unless the file keeps no lists.
ErrorCode translate_refs(State& s, NodeId icon) {
  record_set_last_error(0);
  return walked(icon, s.packaging() ? ref_enum_icon_refs(icon, translate_ref, &s)
                                    : bkptr_gather_icon_refs(icon, translate_ref, &s, &s.gathered));
}

// All references of the copies of pulled-in icons, once each.
ErrorCode repair_copy(State& s, NodeId old) {
  Entry* e = find_entry(s, old);
  if (!e || !e->new_number || (e->flags & kEntryRepaired)) return 0;
  e->flags |= kEntryRepaired;
  const NodeId copy = dst(s, e->new_number);
  bkptr_forget_gathered(copy, &s.gathered);
  record_set_last_error(0);
  const int32_t world = ndworld_node_world(old);
  if (world == s.source) return walked(copy, ref_enum_icon_refs(copy, translate_ref, &s));
  LibraryRefs c{&s, world, e->new_number, false};
  return walked(copy, ref_enum_icon_refs(copy, library_ref, &c));
}

ErrorCode repair_library_content(State& s, const Entry& e) {
  const NodeId library = e.library;
  const NodeId icon = dst(s, e.new_number);
  bkptr_forget_gathered(icon, &s.gathered);
  record_set_last_error(0);
  ErrorCode error = 0;
  if (e.shared) {
    error = repair_copy(s, library);
  } else if (ndworld_node_world(library) != s.source) {
    LibraryRefs c{&s, ndworld_node_world(library), e.new_number, true};
    error = walked(icon, ref_enum_icon_refs(icon, library_ref, &c));
  } else {
    error = walked(icon, ref_enum_icon_refs(icon, translate_ref, &s));
  }
  if (error) return error;
  const std::vector<NodeId> navigates = navigates_of(s, library);
  for (NodeId navigate : navigates) {
    if (ErrorCode failed = repair_copy(s, navigate)) return failed;
  }
  return 0;
}

// The Navigate To links of the target's styles: a style merged from a
// library takes its library style's link, others keep the source's.
void update_style_links(State& s) {
  for (int32_t style = txtstyle_next_style(0, s.target); style > 0; style = txtstyle_next_style(style, s.target)) {
    const FlwoptIdEntry* merged = nullptr;
    for (const FlwoptIdEntry& m : s.maps.styles) {
      if (m.new_id == style) merged = &m;
    }
    if (merged) {
      const int32_t link = txtstyle_get_navigate_link(merged->library_id, merged->world);
      if (link) {
        txtstyle_set_navigate_link(style, s.target,
                                   new_number_of(s, ndworld_node(merged->world, static_cast<uint32_t>(link))));
      }
      continue;
    }
    int32_t link = txtstyle_get_navigate_link(style, s.source);
    if (link) txtstyle_set_navigate_link(style, s.target, translate(s, static_cast<uint32_t>(link)));
  }
}

// Whether the new icon numbered for a source icon is an icon. The write
// pass copied the source record, type included, to the new number (or
// failed the compaction), so the type kept from the source answers.
bool new_icon_is_valid(State& s, NodeId old, int32_t number) {
  if (!has_kept_links(s, old)) return node_is_valid(dst(s, static_cast<uint32_t>(number)));
  return node_type_is_valid(type_of(s, old));
}

ErrorCode update_refs(State& s) {
  flwopt_progress_step("Updating icon references");
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    if (ErrorCode error = translate_refs(s, dst(s, root))) return error;
  }
  for (int32_t number = NODE_FIRST_ICON; number <= s.icon_count && number < s.capacity; ++number) {
    flwopt_progress_step(nullptr);
    const NodeId old = s.old_of_new[static_cast<size_t>(number)];
    if (old && ndworld_node_world(old) == s.source && new_icon_is_valid(s, old, number)) {
      const Entry& e = *find_entry(s, old);
      ErrorCode error = 0;
      if (e.library && !e.shared) {
        error = repair_library_content(s, e);
      } else {
        error = translate_refs(s, dst(s, static_cast<uint32_t>(number)));
        if (!error && e.library) error = repair_library_content(s, e);
      }
      if (error) return error;
    }
    if (flwopt_progress_cancelled()) return ERR_USER_CANCELLED;
  }
  update_style_links(s);
  return 0;
}

ErrorCode finish(State& s) {
  flwopt_progress_cancel_enable(0);
  flwopt_progress_step("Updating backpointers");
  // A packaged file keeps no back-pointer lists (its property lists drop
  // them): its chunks are sized without them, and a fixed-index file
  // cannot let a grown chunk move behind the records that follow it.
  if (!s.packaging() && !bkptr_rebuild_world_gathered(s.target, &s.gathered)) return ERR_OUT_OF_MEMORY;
  // Each property chunk and index record changed since the write pass
  // began goes to the file once, at its final size.
  if (ErrorCode error = ndgroup_write_deferred(s.target)) return error;
  if (ErrorCode error = hypertxt_write_deferred(s.target)) return error;
  flwopt_progress_cancel_enable(1);
  if (s.piece_packaging()) {
    node_rebuild_title_hash(s.target);
    if (ErrorCode error = node_save_title_hash(s.target)) return error;
  }
  if (s.current_piece) {
    if (var_save_hash_for_world(static_cast<uint32_t>(s.target)) != 0) return ERR_OUT_OF_MEMORY;
    ndworld_set_slot(s.target, kFlwoptSlotVariableHash, 0);
  }
  return ndworld_save(s.target, 0);
}

// From the write pass to the end: the new file's property chunks and index
// records are written once each instead of once per icon; a compaction
// that fails leaves them unwritten (its file is deleted).
struct DeferredWrites {
  int32_t world;
  explicit DeferredWrites(int32_t target) : world(target) {
    ndgroup_defer_writes(world);
    hypertxt_defer_writes(world);
  }
  ~DeferredWrites() {
    ndgroup_drop_deferred(world);
    hypertxt_drop_deferred(world);
  }
  DeferredWrites(const DeferredWrites&) = delete;
  DeferredWrites& operator=(const DeferredWrites&) = delete;
};

// Index records read per icon by the size and write passes are checked
// once each.
struct KeptChecks {
  KeptChecks() { hypertxt_keep_checks(true); }
  ~KeptChecks() { hypertxt_keep_checks(false); }
  KeptChecks(const KeptChecks&) = delete;
  KeptChecks& operator=(const KeptChecks&) = delete;
};

ErrorCode run(State& s) {
  if (ErrorCode error = flwopt_count_pass(s)) return error;
  if (ErrorCode error = hold_tables(s)) return error;
  if (ErrorCode error = name_pools_pass(s)) return error;
  KeptChecks checks;
  if (ErrorCode error = flwopt_size_pass(s)) return error;
  if (ErrorCode error = flwopt_renumber_pass(s)) return error;
  g_plan.icon_count = s.icon_count;
  g_plan.capacity = s.capacity;
  g_plan.groups = static_cast<int32_t>(s.groups.size());
  g_plan.media_records = s.media_records;
  g_plan.new_number.assign(s.entries.size(), 0);
  for (size_t i = 0; i < s.entries.size(); ++i) g_plan.new_number[i] = s.entries[i].new_number;
  for (const auto& [id, e] : s.foreign) g_plan.pulled_in.push_back({id, e.new_number});
  if (ErrorCode error = init_file(s)) return error;
  DeferredWrites deferred(s.target);
  if (ErrorCode error = write_pass(s)) return error;
  if (s.current_piece) {
    if (ErrorCode error = update_refs(s)) return error;
  }
  return finish(s);
}

}  // namespace

int32_t flwopt_capacity_for(int32_t icon_count) {
  int64_t capacity = (int64_t{icon_count} + NDWORLD_GROUP_SIZE) / NDWORLD_GROUP_SIZE * NDWORLD_GROUP_SIZE;
  return static_cast<int32_t>(std::min<int64_t>(capacity, NDWORLD_MAX_CAPACITY));
}

const FlwoptPlan& flwopt_last_plan() { return g_plan; }

ErrorCode flwopt_compact(uint32_t options, int32_t source, int32_t target) {
  if (!ndworld_is_open(source) || ndworld_is_open(target) || source == target) return ERR_INVALID_ARGUMENT;
  g_plan = FlwoptPlan{};
  flwopt_progress_cancel_enable(0);
  State s;
  flwopt_begin(s, options, source, target);
  ErrorCode error = run(s);
  ndworld_close(target);
  return error;
}

// ---- progress ---------------------------------------------------------------

void flwopt_progress_open(const char* title) {
  g_progress = Progress{};
  progress_open(title, 0, 65535);
}

void flwopt_progress_add(int32_t n) {
  g_progress.total += n;
  if (g_progress.fixed) progress_set_range(0, g_progress.total);
}

void flwopt_progress_fix() {
  g_progress.fixed = true;
  progress_set_range(0, g_progress.total);
}

void flwopt_progress_step(const char* status) {
  ++g_progress.steps;
  progress_set_position(g_progress.steps, status);
}

// Cancel is chosen only by a waiting message (therm_poll_cancel answers 1
// only for one it takes), so with none waiting the answer is no at once.
bool flwopt_progress_cancelled() { return pmsg_pending() && progress_poll_cancel() != 0; }

void flwopt_progress_cancel_enable(int32_t on) { progress_enable_cancel(on); }

void flwopt_progress_close(bool success) {
  if (success) {
    progress_set_position(g_progress.total ? g_progress.total : 65535, nullptr);
    pclock_sleep(1000);
  }
  progress_close();
}

int32_t flwopt_progress_total() { return g_progress.total; }
int32_t flwopt_progress_steps() { return g_progress.steps; }

// A fresh block written as a new record under the header slot; the block
// is freed on failure.
ErrorCode flwopt_write_slot_record(int32_t target, int32_t slot, MemHandle block, int32_t length, int32_t reserve) {
  const uint16_t number = record_find_free_number(ndworld_key(target, 2));
  if (!number) {
    mem32_free(block);
    return ERR_OUT_OF_MEMORY;
  }
  RecordKey key = ndworld_key(target, number);
  if (reserve > length && !record_reserve_space(key, reserve)) {
    mem32_free(block);
    const ErrorCode error = record_last_error();
    return error ? error : ERR_OUT_OF_MEMORY;
  }
  if (ErrorCode error = record_write(key, block, length)) {
    mem32_free(block);
    return error;
  }
  ndworld_set_slot(target, slot, number);
  return 0;
}
