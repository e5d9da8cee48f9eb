// The compaction writer. Three planning passes (counting, sizes,
// renumbering) fill a per-icon table and a per-group table; then the target
// world is built: header and tables, icons in new-number order, references,
// back-pointers, the variables' name hash, and the save.
//
// In-memory forms: the per-icon table is an array indexed by old node index
// (an index without an entry reads as not kept, new number 0) and a reverse
// array from new numbers to old indices; both answer what a table sorted by
// old id would, in constant time per look-up.
//
// Deferral of perpetual responses: a deferral opened over a subtree (the
// piece, or a framework page) holds the responses whose subtrees wait, a
// threshold (half the size of what does not wait) and the size numbered
// since it opened. Numbering an icon first flushes the innermost open
// deferral when the threshold is passed, so the waiting subtrees land in
// the middle of their page's data. While a set is being numbered, the
// deferrals below it do not count as open (they still gather sizes).
#include "core/flwopt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fgroup.h"
#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "core/ve.h"
#include "graphics/txtstyle.h"
#include "model/bkptr.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pclock.h"
#include "script/eval.h"
#include "script/var.h"
#include "shell/therm.h"

namespace {

// Header slots the writer fills beyond those of ndworld.h.
constexpr int32_t kSlotStyles = 25;
constexpr int32_t kSlotCursors = 24;
constexpr int32_t kSlotVariableNames = 10;
constexpr int32_t kSlotVariableValues = 12;
constexpr int32_t kSlotMarkers = 21;
constexpr int32_t kSlotWindows = 22;
constexpr int32_t kSlotButtons = 31;
constexpr int32_t kSlotVariableHash = 35;
constexpr uint16_t kPropMovieFile = 28;
constexpr AttrId kPerpetual = 0x1000102;  // response area byte 0, bit 1
// Bit of Entry::flags that write_contents sets last, once both the node record and the contents of
// an icon are in the target.
constexpr uint32_t kEntryWritten = 4;
// Bytes that each empty slot takes in a new property chunk. count_pass charges it for every slot
// of a group and number_icon subtracts it again when a real list takes the slot.
constexpr int32_t kEmptyPlist = 2;
// Room for the offsets ahead of a chunk's data: one per item and one more, two bytes each in node
// chunks and four bytes each in property and index chunks.
constexpr int32_t kNodeTable = 2 * (NDWORLD_GROUP_SIZE + 1);
constexpr int32_t kLongTable = 4 * (NDWORLD_GROUP_SIZE + 1);
constexpr int32_t kMaxStatusTitle = 255;
constexpr AttrId kGraphicsRecord = 0x4040002;  // type area bytes 4-5

// ---- progress -------------------------------------------------------------

struct Progress {
  int32_t total = 0;
  int32_t steps = 0;
  bool fixed = false;
};
Progress g_progress;

// ---- state ----------------------------------------------------------------

struct Entry {
  bool has = false;         // visited by the counting pass
  uint8_t root = 0;         // 1, 2 or 3: the walk that reached it
  uint16_t new_number = 0;  // 0 while not numbered
  uint32_t size = 0;        // bytes of the icon's data
  uint32_t flags = 0;
  uint16_t node_bytes = 0;  // node record rounded up to even
  uint32_t plist_bytes = 0;
  uint32_t word_bytes = 0;
  uint32_t key_bytes = 0;
  bool linked = false;      // linked to a library icon
};

// Planned data bytes of one target group, without the offset table. make_chunk and
// make_index_record reserve record space from these totals, so they must be complete before
// init_file runs.
struct Group {
  uint32_t node_bytes = 0;
  uint32_t prop_bytes = 0;
  uint32_t word_bytes = 0;
  uint32_t key_bytes = 0;
};

struct Deferral {
  int64_t threshold = 0;
  int64_t accumulated = 0;
  std::vector<uint16_t> set;  // responses whose descendants wait
};

struct State {
  bool current_piece = false;
  int32_t source = 0;
  int32_t target = 0;
  // In the current piece, 6 plus the icons kept; in a library, the highest index kept, since its
  // icons keep their numbers. It bounds the loops over new numbers.
  int32_t icon_count = 0;
  int32_t capacity = 0;
  int32_t source_capacity = 0;
  int64_t media_records = 0;
  std::vector<Entry> entries;          // by old index
  std::vector<uint16_t> old_of_new;    // by new number
  // UINT64_MAX marks a total not yet computed; subtree_size_of fills the entries on demand.
  std::vector<uint64_t> subtree_size;  // by old index: the icon and its descendants
  std::vector<Group> groups;
  uint16_t next_number = NODE_FIRST_ICON;
  std::vector<Deferral> deferrals;
  size_t visible_from = 0;             // deferrals below this index are being flushed
  // True while number_subtree descends below an interaction's responses; number_icon then does not
  // flush on the threshold.
  bool in_responses = false;
};

FlwoptPlan g_plan;

NodeId src(const State& s, uint32_t index) { return ndworld_node(s.source, index); }
NodeId dst(const State& s, uint32_t index) { return ndworld_node(s.target, index); }

// Rounds up to the next even number: 5 gives 6, and 6 stays 6.
uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

// A walk over a node's lists 2, 3 and 4 in pre-order, bounded by the
// world's capacity so that a damaged tree ends it.
template <typename Fn>
void for_each_in_list(NodeId parent, int32_t list, int32_t limit, Fn fn) {
  NodeId child = node_get_list_head(parent, list);
  for (int32_t n = 0; child && n < limit; ++n, child = node_get_next(child)) fn(child);
}

template <typename Fn>
void for_each_child(NodeId parent, int32_t limit, Fn fn) {
  for (int32_t list = 2; list <= 4; ++list) {
    // Lists 3 and 4 are looked at in Framework icons only; any other parent has just list 2.
    if (list > 2 && node_get_type(parent) != NODE_FRAMEWORK) break;
    for_each_in_list(parent, list, limit, fn);
  }
}

// ---- pass 1: counting -----------------------------------------------------

struct CountContext {
  State* s;
  uint8_t root;
};

int32_t count_visit(NodeId node, void* data) {
  auto* c = static_cast<CountContext*>(data);
  State& s = *c->s;
  uint32_t index = ndworld_node_index(node);
  if (index >= s.entries.size()) return 1;
  Entry& e = s.entries[index];
  // An icon reached twice is counted once and keeps the root of the walk that reached it first.
  if (e.has) return 1;
  e.has = true;
  e.root = c->root;
  if (index >= NODE_FIRST_ICON) {
    // The current piece is renumbered without gaps, so the number of icons is what matters. A
    // library keeps its indices: icons at 10 and 300 need room up to 300, although there are only
    // two.
    if (s.current_piece) {
      ++s.icon_count;
    } else {
      s.icon_count = std::max<int32_t>(s.icon_count, static_cast<int32_t>(index));
    }
  }
  return 1;
}

// Marks the icons to keep, then sizes the capacity, the group table and the reverse array from
// their count. The later passes index these arrays by new number, so nothing may be numbered
// before this has run.
ErrorCode count_pass(State& s) {
  flwopt_progress_step("Counting number of icons");
  s.icon_count = 6;
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    s.entries[root].has = true;
    s.entries[root].root = static_cast<uint8_t>(root);
  }
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    // In a library the first root itself is kept, but nothing below it is walked, so only what
    // hangs under the other two roots gets an entry.
    if (root == NODE_ROOT && !s.current_piece) continue;
    CountContext c{&s, static_cast<uint8_t>(root)};
    node_walk(src(s, root), 1, count_visit, &c);
  }
  s.capacity = flwopt_capacity_for(s.icon_count);
  s.groups.assign(static_cast<size_t>((s.capacity + NDWORLD_GROUP_SIZE - 1) / NDWORLD_GROUP_SIZE), Group{});
  // Each group starts as if all its slots held empty icons. number_icon later adds only the
  // difference, so slots that stay unused are already paid for.
  for (Group& g : s.groups) {
    g.node_bytes = NDWORLD_GROUP_SIZE * NODE_FIXED_SIZE;
    g.prop_bytes = NDWORLD_GROUP_SIZE * kEmptyPlist;
  }
  s.old_of_new.assign(static_cast<size_t>(s.capacity), 0);
  flwopt_progress_add(2 * s.icon_count - 14);
  flwopt_progress_fix();
  return 0;
}

// ---- pass 2: sizes --------------------------------------------------------

ErrorCode size_icon(State& s, uint32_t index) {
  NodeId node = src(s, index);
  Entry& e = s.entries[index];
  const uint8_t* record = node_load_record(node);
  // Every part is rounded up to even before it is summed. A 31-byte record, a 45-byte property
  // list, no words and 9 bytes of keywords give 32 + 46 + 0 + 10 = 88.
  e.node_bytes = static_cast<uint16_t>(even(static_cast<uint32_t>(node_get_record_size(node, record))));
  const int32_t type = node_image_type(record);
  e.linked = type != NODE_FREE && node_get_attr(node, NODE_ATTR_LIBRARY_LINK) != 0 &&
             (type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_CALC || type == NODE_MOVIE ||
              type == NODE_SOUND || type == NODE_VIDEO);
  uint32_t plist = 0;
  ndgroup_get_plist_ptr(node, &plist);
  e.plist_bytes = even(plist);
  e.size = e.node_bytes + e.plist_bytes;
  // For a linked icon only the record and the property list count. write_contents leaves out the
  // index items, graphics and chunks under the same flag, and the two must agree or the reserved
  // space will not match what is written.
  if (e.linked) return 0;
  e.word_bytes = even(static_cast<uint32_t>(std::max(0, hypertxt_index_item_length(node, HYPERTXT_KIND_WORDS))));
  e.key_bytes = even(static_cast<uint32_t>(std::max(0, hypertxt_index_item_length(node, HYPERTXT_KIND_KEYWORDS))));
  e.size += e.word_bytes + e.key_bytes;
  if (type == NODE_DISPLAY || type == NODE_INTERACTION) {
    if (uint16_t graphics = node_get_graphics_record(node)) {
      // A negative size, which copy_slot treats as a missing record, counts as 0 bytes, yet the
      // icon still adds one to media_records.
      e.size += static_cast<uint32_t>(std::max(0, record_get_size(ndworld_key(s.source, graphics))));
      s.media_records += 1;
    }
  } else if (type == NODE_MOVIE || type == NODE_SOUND) {
    e.size += static_cast<uint32_t>(std::max(0, ndchunk_total_size(node)));
    s.media_records += ndchunk_count_chunks(node);
  }
  return 0;
}

ErrorCode size_pass(State& s) {
  flwopt_progress_step("Computing size of each icon");
  for (uint32_t index = 1; index < s.entries.size(); ++index) {
    if (!s.entries[index].has) continue;
    if (ErrorCode error = size_icon(s, index)) return error;
  }
  return 0;
}

// ---- pass 3: renumbering --------------------------------------------------

uint64_t subtree_size_of(State& s, uint32_t index) {
  // Post-order over explicit stack: the totals of every kept icon below.
  if (s.subtree_size[index] != UINT64_MAX) return s.subtree_size[index];
  // Each node is pushed twice. The first visit puts it back marked done, with its children above
  // it, so the children's totals are ready when it surfaces again. The explicit stack spares the
  // call stack in deep trees.
  std::vector<std::pair<uint32_t, bool>> stack{{index, false}};
  const int32_t limit = s.source_capacity;
  while (!stack.empty()) {
    auto [i, done] = stack.back();
    stack.pop_back();
    if (s.subtree_size[i] != UINT64_MAX) continue;
    if (!done) {
      stack.push_back({i, true});
      for_each_child(src(s, i), limit, [&](NodeId c) {
        uint32_t ci = ndworld_node_index(c);
        if (ci < s.entries.size() && s.subtree_size[ci] == UINT64_MAX) stack.push_back({ci, false});
      });
      continue;
    }
    // An icon the counting pass did not reach has size 0, because size_icon skipped it, so it adds
    // nothing of its own.
    uint64_t total = s.entries[i].size;
    for_each_child(src(s, i), limit, [&](NodeId c) {
      uint32_t ci = ndworld_node_index(c);
      if (ci < s.entries.size() && s.subtree_size[ci] != UINT64_MAX) total += s.subtree_size[ci];
    });
    s.subtree_size[i] = total;
  }
  return s.subtree_size[index];
}

bool is_perpetual_response(NodeId node) {
  return node_get_type(node_get_parent(node)) == NODE_INTERACTION && node_get_attr(node, kPerpetual) != 0;
}

// Whether the response lies, through its ancestors, in list 3 or 4 of its
// nearest Framework ancestor.
bool in_framework_side_lists(const State& s, NodeId node) {
  // Climbs with the child remembered, since the answer depends on which list of the Framework
  // holds the branch, not on the response's own list. The first Framework met decides, even when
  // another encloses it; without one the answer is false.
  NodeId child = node;
  NodeId parent = node_get_parent(child);
  for (int32_t n = 0; parent && n < s.source_capacity; ++n) {
    if (node_get_type(parent) == NODE_FRAMEWORK) {
      int32_t list = node_get_list_of(parent, child);
      return list == 3 || list == 4;
    }
    child = parent;
    parent = node_get_parent(child);
  }
  return false;
}

void number_icon(State& s, uint32_t index);
void number_subtree(State& s, NodeId node, int32_t depth);

void number_children(State& s, NodeId node, int32_t depth) {
  for_each_child(node, s.source_capacity, [&](NodeId c) { number_subtree(s, c, depth + 1); });
}

// Numbers the descendants of the responses in a deferral's set.
void flush_deferral(State& s, size_t which) {
  std::vector<uint16_t> set;
  // Taking the set out first leaves the deferral empty, so it is flushed at most once and deferred
  // no longer reports its responses. The local copy also stays valid when Framework pages below
  // push to the deferrals vector and move its elements.
  set.swap(s.deferrals[which].set);
  const size_t saved = s.visible_from;
  const bool saved_responses = s.in_responses;
  // Hides every deferral open now. Those that Framework pages open during the flush get higher
  // indices, so they still count as open and work as usual.
  s.visible_from = s.deferrals.size();
  for (uint16_t response : set) number_children(s, src(s, response), 0);
  // Both values go back because a flush can begin in the middle of number_icon, and the
  // interactions numbered meanwhile have cleared in_responses.
  s.visible_from = saved;
  s.in_responses = saved_responses;
}

bool deferral_open(const State& s) { return s.deferrals.size() > s.visible_from; }

// Walks the subtree to be numbered and splits it: responses that wait go into the set, the sizes
// of everything else into outside. It numbers nothing, and it needs the sizes of the second pass.
void open_deferral(State& s, NodeId start) {
  Deferral d;
  uint64_t outside = 0;
  std::vector<NodeId> stack{start};
  int32_t guard = 0;
  while (!stack.empty() && guard++ <= s.source_capacity) {
    NodeId node = stack.back();
    stack.pop_back();
    uint32_t index = ndworld_node_index(node);
    if (index >= s.entries.size() || !s.entries[index].has) continue;
    // A nested Framework counts with its whole subtree and is not searched for responses, because
    // number_subtree opens a deferral of its own for each of its pages.
    if (node != start && node_get_type(node) == NODE_FRAMEWORK) {
      outside += subtree_size_of(s, index);
      continue;
    }
    // The walk stops at such a response: neither its own size nor that of its descendants goes
    // into outside. Responses inside a Framework's list 3 or 4 do not wait and are walked like
    // other icons.
    if (is_perpetual_response(node) && !in_framework_side_lists(s, node)) {
      d.set.push_back(static_cast<uint16_t>(index));
      continue;
    }
    outside += s.entries[index].size;
    std::vector<NodeId> children;
    for_each_child(node, s.source_capacity, [&](NodeId c) { children.push_back(c); });
    // Pushed in reverse so that they are popped in list order: for A, B, C the stack receives C,
    // B, A and A comes off first. The set thus keeps the order of the tree, which flush_deferral
    // then follows.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  d.threshold = d.set.empty() ? 0 : static_cast<int64_t>(outside / 2);
  s.deferrals.push_back(std::move(d));
}

void close_deferral(State& s) {
  // What the threshold has not released by now is numbered here, before the deferral is dropped;
  // otherwise those descendants would keep number 0 and not be written.
  flush_deferral(s, s.deferrals.size() - 1);
  s.deferrals.pop_back();
}

void number_icon(State& s, uint32_t index) {
  if (index >= s.entries.size()) return;
  Entry& e = s.entries[index];
  // An icon that already has a number keeps it, so reaching it again through a flush or a response
  // list changes nothing.
  if (!e.has || e.new_number) return;
  if (!s.in_responses && deferral_open(s)) {
    Deferral& d = s.deferrals.back();
    // The test includes the icon about to be numbered. With 1000 bytes outside, the threshold is
    // 500: after 450 bytes an icon of 60 makes 510 and the set is flushed ahead of it, while one
    // of 50 makes exactly 500 and does not flush.
    if (!d.set.empty() && d.threshold < d.accumulated + static_cast<int64_t>(e.size)) {
      flush_deferral(s, s.deferrals.size() - 1);
    }
  }
  // All deferrals grow, hidden ones too, so an outer page also counts what its nested pages and
  // flushed subtrees have numbered.
  for (Deferral& d : s.deferrals) d.accumulated += e.size;
  uint16_t number = 0;
  // Roots and all library icons keep their index as their number. Only icons of the current piece
  // draw from next_number, so the order of calls to this function is their order in the new file.
  if (index < NODE_FIRST_ICON || !s.current_piece) {
    number = static_cast<uint16_t>(index);
  } else {
    number = s.next_number++;
  }
  if (number >= s.old_of_new.size()) return;  // beyond the plan: never written
  e.new_number = number;
  s.old_of_new[number] = static_cast<uint16_t>(index);
  Group& g = s.groups[number / NDWORLD_GROUP_SIZE];
  // The group was already charged for an empty icon. A property list of 30 bytes therefore adds
  // 28. The arithmetic is unsigned, but a difference below zero still sums correctly because it
  // wraps.
  g.node_bytes += static_cast<uint32_t>(e.node_bytes) - NODE_FIXED_SIZE;
  g.prop_bytes += e.plist_bytes - kEmptyPlist;
  if (!e.linked) {
    g.word_bytes += e.word_bytes;
    g.key_bytes += e.key_bytes;
  }
}

// Whether a response's descendants wait in the innermost open deferral.
bool deferred(const State& s, NodeId response) {
  if (!deferral_open(s)) return false;
  // Only the innermost deferral is asked. While a set is being flushed that deferral is hidden, so
  // the responses reached then are descended into at once.
  const auto& set = s.deferrals.back().set;
  return std::find(set.begin(), set.end(), static_cast<uint16_t>(ndworld_node_index(response))) != set.end();
}

// Numbers a node and what lies below it, in an order that depends on its type. The depth limit
// ends the recursion in a damaged tree, and icons without an entry are skipped together with their
// descendants.
void number_subtree(State& s, NodeId node, int32_t depth) {
  uint32_t index = ndworld_node_index(node);
  if (index >= s.entries.size() || !s.entries[index].has || depth > s.source_capacity) return;
  const int32_t type = node_get_type(node);
  if (type == NODE_INTERACTION) {
    number_icon(s, index);
    std::vector<NodeId> responses;
    for_each_in_list(node, 2, s.source_capacity, [&](NodeId r) { responses.push_back(r); });
    // The responses are numbered in a loop of their own, ahead of the loop that descends below
    // them; write_icon writes them in the same grouping.
    for (NodeId r : responses) number_icon(s, ndworld_node_index(r));
    s.in_responses = true;
    for (NodeId r : responses) {
      // The response itself has its number already; only its descendants wait for flush_deferral.
      if (deferred(s, r)) continue;
      number_children(s, r, depth + 1);
    }
    s.in_responses = false;  // also for the enclosing interaction's remaining responses
    return;
  }
  if (type == NODE_FRAMEWORK) {
    number_icon(s, index);
    // Lists 3 and 4 are numbered before the pages of list 2, and outside the deferrals opened for
    // those pages.
    for (int32_t list : {3, 4}) {
      for_each_in_list(node, list, s.source_capacity, [&](NodeId c) { number_subtree(s, c, depth + 1); });
    }
    std::vector<NodeId> pages;
    for_each_in_list(node, 2, s.source_capacity, [&](NodeId p) { pages.push_back(p); });
    for (NodeId page : pages) {
      // Each page gets its own deferral, closed before the next page starts, so the waiting
      // subtrees of one page are not mixed into the data of another. A library keeps its numbers
      // and has no use for this.
      if (s.current_piece) open_deferral(s, page);
      number_subtree(s, page, depth + 1);
      if (s.current_piece) close_deferral(s);
    }
    return;
  }
  number_icon(s, index);
  number_children(s, node, depth);
}

// Assigns the new numbers. In the current piece the deferral covers the roots and the main tree
// and is closed before the other two trees are numbered, so nothing of the piece is left waiting
// when they begin.
ErrorCode renumber_pass(State& s) {
  flwopt_progress_step("Re-numbering icons");
  s.subtree_size.assign(s.entries.size(), UINT64_MAX);
  if (s.current_piece) {
    open_deferral(s, src(s, NODE_ROOT));
    for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) number_icon(s, root);
    number_children(s, src(s, NODE_ROOT), 0);
    close_deferral(s);
  } else {
    for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) number_icon(s, root);
  }
  number_children(s, src(s, NODE_LIBRARY_ROOT), 0);
  number_children(s, src(s, NODE_STYLE_ROOT), 0);
  return 0;
}

// ---- pass 4: the new file ---------------------------------------------------

ErrorCode store_error(ErrorCode fallback) {
  ErrorCode error = record_last_error();
  return error ? error : fallback;
}

// The search is given record 2, because init_file has put the header in record 1.
uint16_t new_record_number(const State& s) { return record_find_free_number(ndworld_key(s.target, 2)); }

ErrorCode write_new_record(State& s, int32_t slot, MemHandle block, int32_t length, int32_t reserve) {
  return flwopt_write_slot_record(s.target, slot, block, length, reserve);
}

// Copies the source record that a header slot names into a new record of
// the target; the target slot gets its number. Nothing when none is named.
ErrorCode copy_slot(State& s, int32_t slot) {
  uint16_t number = ndworld_get_slot(s.source, slot);
  // An unused slot, or one whose record is missing, counts as success and leaves the target slot
  // at 0. Callers that go on to read the copy check the target slot for this.
  if (!number || record_get_size(ndworld_key(s.source, number)) < 0) return 0;
  uint16_t to = new_record_number(s);
  if (!to) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = ndworld_copy_record(ndworld_key(s.source, number), ndworld_key(s.target, to))) return error;
  ndworld_set_slot(s.target, slot, to);
  return 0;
}

// The group's node or property chunk at its final size; a node chunk also
// raises the capacity.
ErrorCode make_chunk(State& s, int32_t group, bool properties) {
  // Safe to call for every icon: only the first icon of a group creates the chunk.
  if (ndworld_get_chunk(s.target, group, properties)) return 0;
  MemHandle chunk = properties ? ve_new_long(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, kEmptyPlist)
                               : ve_new_short(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, NODE_FIXED_SIZE);
  if (!chunk) return ERR_OUT_OF_MEMORY;
  const Group& g = s.groups[static_cast<size_t>(group)];
  const int32_t used = static_cast<int32_t>(pmem_size(chunk));
  // The record is written with its empty chunk but reserves the planned final size, table
  // included, so that icons added later can grow it in place.
  const int32_t reserve = static_cast<int32_t>(properties ? g.prop_bytes + kLongTable : g.node_bytes + kNodeTable);
  const int32_t slot = properties ? ndworld_prop_chunk_slot(group) : ndworld_node_chunk_slot(group);
  if (ErrorCode error = write_new_record(s, slot, chunk, used, reserve)) return error;
  ndworld_set_chunk(s.target, group, properties, chunk);
  // Chunks can be made out of order. For group 2 of size G the first index is 2G, and a capacity
  // at or below that becomes 3G, held to the maximum.
  const int32_t first = group * NDWORLD_GROUP_SIZE;
  if (!properties && first >= ndworld_capacity(s.target)) {
    ndworld_set_slot(s.target, NDWORLD_SLOT_CAPACITY,
                     static_cast<uint16_t>(std::min(first + NDWORLD_GROUP_SIZE, NDWORLD_MAX_CAPACITY)));
  }
  return 0;
}

// The word-index (kind 0) or keyword (kind 1) record of a group, made when
// missing and the group has such bytes.
ErrorCode make_index_record(State& s, int32_t group, int32_t kind) {
  const Group& g = s.groups[static_cast<size_t>(group)];
  const uint32_t bytes = kind == HYPERTXT_KIND_WORDS ? g.word_bytes : g.key_bytes;
  // The two index slots directly follow the group's property slot: words at +1, keywords at +2.
  const int32_t slot = ndworld_prop_chunk_slot(group) + 1 + kind;
  if (bytes == 0 || ndworld_get_slot(s.target, slot)) return 0;
  MemHandle block = ve_new_long(NDWORLD_GROUP_SIZE, NDWORLD_GROUP_SIZE, 0);
  if (!block) return ERR_OUT_OF_MEMORY;
  const int32_t used = static_cast<int32_t>(pmem_size(block));
  if (ErrorCode error = write_new_record(s, slot, block, used, static_cast<int32_t>(bytes) + kLongTable)) return error;
  // Unlike a node or property chunk, the index record is not kept in the World, so it is released
  // as soon as it is written.
  record_release(ndworld_key(s.target, ndworld_get_slot(s.target, slot)), 0);
  return 0;
}

ErrorCode make_stamp_table(State& s) {
  World* w = ndworld_get_open(s.target);
  const int32_t bytes = s.capacity * NDWORLD_STAMP_BYTES;
  MemHandle block = mem32_alloc(static_cast<uint32_t>(bytes), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = write_new_record(s, NDWORLD_SLOT_STAMPS, block, bytes, 0)) return error;
  // Set only after the write succeeded, since a failed write has already freed the block.
  w->stamps = block;
  return 0;
}

// The style table: parsed from the source's record into the target's
// table, then built and written as the target's record.
ErrorCode copy_styles(State& s) {
  uint16_t number = ndworld_get_slot(s.source, kSlotStyles);
  RecordKey key = ndworld_key(s.source, number);
  MemHandle record = number ? record_load(key) : 0;
  // Here a missing record is an error, unlike in copy_slot: without styles the compaction stops.
  if (!record) return store_error(ERR_MISSING_RECORD);
  ErrorCode error = 0;
  {
    // The lock covers the parsing alone and ends with this scope, before the record is released.
    // The length is the smaller of the record's and the block's size, so the parser is not told of
    // bytes beyond either.
    PmemLock lock(record);
    error = txtstyle_parse_record(s.target, static_cast<const uint8_t*>(pmem_address(record)),
                                  std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(record))));
  }
  record_release(key, 0);
  if (error) return error;
  int32_t size = 0;
  MemHandle built = txtstyle_build_record(s.target, 0, &size);
  if (!built) return ERR_OUT_OF_MEMORY;
  return write_new_record(s, kSlotStyles, built, size, 0);
}

// Initial values stored in records of their own follow into new records.
ErrorCode copy_value_records(State& s) {
  uint16_t table = ndworld_get_slot(s.target, kSlotVariableValues);
  if (!table) return 0;
  RecordKey key = ndworld_key(s.target, table);
  for (int32_t n = 1;; ++n) {  // fields count from 1
    uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    ScriptValue value{};
    // Works on the table copied into the target just before, whose values still hold the source's
    // record numbers. Fields of another size, and values not stored in a record, stay as copied.
    if (fg_get_block(key, tag, &value, sizeof value) != sizeof value) continue;
    if (value.type != EVAL_TYPE_STRING || value.u.string.kind != EVAL_KIND_RECORD) continue;
    uint16_t from = static_cast<uint16_t>(eval_string_record(&value));
    uint16_t to = new_record_number(s);
    if (!to) return ERR_OUT_OF_MEMORY;
    if (ErrorCode error = ndworld_copy_record(ndworld_key(s.source, from), ndworld_key(s.target, to))) return error;
    // The value must now name both the new record and the target world; the old number would point
    // to some other record there.
    eval_set_string_record(&value, EVAL_KIND_RECORD, static_cast<int16_t>(to), static_cast<int16_t>(s.target));
    if (ErrorCode error = fg_put_block(key, tag, &value, sizeof value)) return error;
  }
  return 0;
}

uint16_t translate(const State& s, uint32_t old_index) {
  // An index out of range and an icon that was not kept both give 0, so references to dropped
  // icons become empty.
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
    // A field too short to hold the two index bytes at this place stays as copied.
    if (length < at + 2) continue;
    std::vector<uint8_t> bytes(length);
    fg_get_block(key, tag, bytes.data(), length);
    // The index is stored low byte first. Bytes 2C 01 mean 300; if icon 300 became 45, they are
    // written back as 2D 00.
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
    // A library's entries keep their places, so a table already long enough for the new capacity
    // is copied whole. A shorter one is rebuilt below, with zeros for the added entries.
    if (!number || record_get_size(ndworld_key(s.source, number)) >= s.capacity * NDWORLD_LINK_BYTES) {
      return copy_slot(s, NDWORLD_SLOT_LINK_TABLE);
    }
  }
  uint16_t number = ndworld_get_slot(s.source, NDWORLD_SLOT_LINK_TABLE);
  if (!number) return 0;
  RecordKey key = ndworld_key(s.source, number);
  MemHandle record = record_load(key);
  if (!record) return store_error(ERR_MISSING_RECORD);
  const int32_t length = std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(record)));
  const int32_t bytes = s.capacity * NDWORLD_LINK_BYTES;
  MemHandle table = mem32_alloc(static_cast<uint32_t>(bytes), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (table) {
    PmemLock a(record);
    PmemLock b(table);
    const auto* from = static_cast<const uint8_t*>(pmem_address(record));
    auto* to = static_cast<uint8_t*>(pmem_address(table));
    for (uint32_t old = 0; old < s.entries.size(); ++old) {
      // Entries of the roots stay where they are, and so do all entries of a library. Entries of
      // dropped icons translate to 0 and are skipped, since copying them would overwrite entry 0;
      // so are those outside either table.
      uint32_t now = old < NODE_FIRST_ICON || !s.current_piece ? old : translate(s, old);
      if ((now == 0 && old != 0) || static_cast<int32_t>(old + 1) * NDWORLD_LINK_BYTES > length ||
          static_cast<int32_t>(now + 1) * NDWORLD_LINK_BYTES > bytes) {
        continue;
      }
      std::memcpy(to + now * NDWORLD_LINK_BYTES, from + old * NDWORLD_LINK_BYTES, NDWORLD_LINK_BYTES);
    }
  }
  // Released before the allocation is checked, so that the failure path does not leave the record
  // loaded.
  record_release(key, 0);
  if (!table) return ERR_OUT_OF_MEMORY;
  return write_new_record(s, NDWORLD_SLOT_LINK_TABLE, table, bytes, 0);
}

int32_t estimate_records(const State& s) {
  int32_t count = 2;  // header and stamp table
  for (int32_t slot = 2; slot < NDWORLD_HEADER_SLOTS && slot < 94; ++slot) {
    if (ndworld_get_slot(s.source, slot)) ++count;
  }
  // Up to four records per group: node chunk, property chunk, word index and keyword index. With
  // 20 slots in use, 3 groups and 5 media records the estimate is 2 + 20 + 12 + 5 = 39, and
  // init_file asks for 49.
  count += 4 * static_cast<int32_t>(s.groups.size());
  return count + static_cast<int32_t>(std::min<int64_t>(s.media_records, 32767));
}

// Builds everything in the target that does not belong to a single icon. The order matters: the
// header comes before any slot is set, and tables are copied before the steps that rewrite numbers
// inside them.
ErrorCode init_file(State& s) {
  flwopt_progress_step("Initializing file");
  World* w = ndworld_get(s.target);
  // A world that already has a header is refused, because the whole structure is reset next.
  if (!w || w->header) return ERR_INVALID_ARGUMENT;
  *w = World{};
  MemHandle header = mem32_alloc(NDWORLD_HEADER_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!header) return ERR_OUT_OF_MEMORY;
  if (ErrorCode error = rmdir_resize(s.target, 0, std::min(estimate_records(s) + 10, 32767))) {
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
  if (ErrorCode error = make_stamp_table(s)) return error;
  if (s.current_piece) {
    for (int32_t slot : {5, 6, 7, 36}) {
      if (ErrorCode error = copy_slot(s, slot)) return error;
    }
  }
  if (ErrorCode error = copy_styles(s)) return error;
  if (ErrorCode error = copy_slot(s, NDWORLD_SLOT_TITLE_HEAP)) return error;
  if (ErrorCode error = make_chunk(s, 0, true)) return error;
  if (ErrorCode error = copy_slot(s, kSlotCursors)) return error;
  if (ErrorCode error = copy_slot(s, 26)) return error;
  for (int32_t kind : {HYPERTXT_KIND_WORDS, HYPERTXT_KIND_KEYWORDS}) {
    if (ErrorCode error = make_index_record(s, 0, kind)) return error;
  }
  if (ErrorCode error = copy_slot(s, kSlotVariableNames)) return error;
  if (ErrorCode error = copy_slot(s, kSlotVariableValues)) return error;
  // Must follow the copy of the values table, since it rewrites record numbers in the target's
  // copy.
  if (ErrorCode error = copy_value_records(s)) return error;
  for (int32_t slot : {17, 13, 16, 15}) {
    if (ErrorCode error = copy_slot(s, slot)) return error;
  }
  if (ErrorCode error = copy_link_table(s)) return error;
  if (ErrorCode error = copy_slot(s, NDWORLD_SLOT_LINK_HEAP)) return error;
  for (int32_t slot : {8, 27}) {
    if (ErrorCode error = copy_slot(s, slot)) return error;
  }
  if (s.current_piece) {
    if (ErrorCode error = copy_slot(s, 18)) return error;
  }
  for (int32_t slot : {19, 20}) {
    if (ErrorCode error = copy_slot(s, slot)) return error;
  }
  if (ErrorCode error = copy_slot_translated(s, kSlotMarkers, 2)) return error;
  // These slots are carried over for the current piece only; a compacted library leaves them at 0.
  if (s.current_piece) {
    if (ErrorCode error = copy_slot_translated(s, kSlotWindows, 0)) return error;
    if (ErrorCode error = copy_slot(s, 23)) return error;
  }
  for (int32_t slot : {11, 14}) {
    if (ErrorCode error = copy_slot(s, slot)) return error;
  }
  if (ErrorCode error = copy_slot(s, kSlotButtons)) return error;
  if (ErrorCode error = copy_slot(s, 33)) return error;
  if (s.current_piece) {
    const int32_t bytes = var_hash_block_bytes(std::max<int32_t>(0, var_highest_id(static_cast<uint32_t>(s.source))));
    // At least one byte is allocated even when the hash needs none, while the length written stays
    // the computed one.
    MemHandle block = mem32_alloc(static_cast<uint32_t>(std::max(bytes, 1)), MEM32_MOVABLE | MEM32_ZEROINIT);
    if (!block) return ERR_OUT_OF_MEMORY;
    if (ErrorCode error = write_new_record(s, kSlotVariableHash, block, bytes, 0)) return error;
    record_release(ndworld_key(s.target, ndworld_get_slot(s.target, kSlotVariableHash)), 0);
  }
  ndworld_set_version(s.target, NDWORLD_VERSION);
  return 0;
}

// ---- pass 5: icons ----------------------------------------------------------

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Puts the new icon at the front of the target list of icon 2 or 3.
ErrorCode push_front(State& s, uint32_t root, uint8_t* image, uint16_t number) {
  uint8_t root_image[NODE_MAX_RECORD] = {};
  // The root is copied into a local image, changed there and written back. The root must therefore
  // already be in the target, which write_pass ensures by writing the three roots first.
  NodeId root_id = dst(s, root);
  const uint8_t* record = node_load_record(root_id);
  std::memcpy(root_image, record, static_cast<size_t>(node_get_record_size(root_id, record)));
  // Bytes 4, 6 and 8 hold the parent, the next sibling and the first child. The old head becomes
  // the new icon's sibling and the icon becomes the head, so writing 10, 11 and 12 gives the list
  // 12, 11, 10.
  put16(image + 6, get16(root_image + 8));
  put16(image + 4, root);
  put16(image + 8, 0);
  put16(root_image + 8, number);
  return node_write_record(root_id, root_image) ? ERR_OUT_OF_MEMORY : 0;
}

// Copies the icon's record and replaces the indices inside it by new numbers. Links may name icons
// that are not written yet, because the numbering is complete before the first record is written.
ErrorCode write_node(State& s, uint32_t old_index) {
  const Entry& e = s.entries[old_index];
  const uint16_t number = e.new_number;
  const int32_t group = number / NDWORLD_GROUP_SIZE;
  if (ErrorCode error = make_chunk(s, group, false)) return error;
  NodeId from = src(s, old_index);
  uint8_t image[NODE_MAX_RECORD] = {};
  const uint8_t* record = node_load_record(from);
  std::memcpy(image, record, static_cast<size_t>(node_get_record_size(from, record)));
  const int32_t type = node_image_type(image);
  const uint32_t parent = get16(image + 4);
  if (type == NODE_NAVIGATE && parent == NODE_STYLE_ROOT) {
    node_image_set_title_offset(image, 0);
    if (ErrorCode error = push_front(s, NODE_STYLE_ROOT, image, number)) return error;
  } else if (old_index >= NODE_FIRST_ICON && e.root == NODE_LIBRARY_ROOT) {
    if (ErrorCode error = push_front(s, NODE_LIBRARY_ROOT, image, number)) return error;
  } else {
    put16(image + 4, translate(s, parent));
    put16(image + 6, translate(s, get16(image + 6)));
    // The library and style roots start with an empty list, which push_front fills as their icons
    // are written. Keeping the translated head would mix the old chain with the new one.
    put16(image + 8, old_index == NODE_LIBRARY_ROOT || old_index == NODE_STYLE_ROOT ? 0 : translate(s, get16(image + 8)));
    if (type == NODE_FRAMEWORK) {
      // A Framework has two more list heads outside the common fields; they are read from the
      // source node and set in the image.
      for (int32_t list : {3, 4}) {
        node_set_list_head_in_image(image, list, translate(s, ndworld_node_index(node_get_list_head(from, list))));
      }
    }
  }
  if (node_write_record(dst(s, number), image) != 0) return ERR_OUT_OF_MEMORY;
  World* from_world = ndworld_get_open(s.source);
  World* to_world = ndworld_get_open(s.target);
  // The stamp moves from the old index to the new number. When the source table is too short to
  // hold one, the target keeps the zeros of make_stamp_table.
  if (from_world->stamps && to_world->stamps &&
      (old_index + 1) * NDWORLD_STAMP_BYTES <= pmem_size(from_world->stamps)) {
    std::memcpy(static_cast<uint8_t*>(pmem_address(to_world->stamps)) + number * NDWORLD_STAMP_BYTES,
                static_cast<const uint8_t*>(pmem_address(from_world->stamps)) + old_index * NDWORLD_STAMP_BYTES,
                NDWORLD_STAMP_BYTES);
  }
  return 0;
}

ErrorCode write_contents(State& s, uint32_t old_index) {
  Entry& e = s.entries[old_index];
  const int32_t group = e.new_number / NDWORLD_GROUP_SIZE;
  NodeId from = src(s, old_index);
  NodeId to = dst(s, e.new_number);
  if (ErrorCode error = make_chunk(s, group, true)) return error;
  // Cleared first, so that a null list can be told apart: with no error the icon simply has no
  // properties, with one the read failed.
  record_set_last_error(0);
  if (MemHandle list = ndgroup_copy_plist(from)) {
    ErrorCode error = ndgroup_put_plist(to, list);
    mem32_free(list);
    if (error) return error;
  } else if (ErrorCode error = record_last_error()) {
    return error;
  }
  // The chunk numbers copied with the list are the source's.
  if (ErrorCode error = ndgroup_delete_prop(to, NDGROUP_TAG_CHUNKS)) return error;
  if (!e.linked) {
    const int32_t type = node_get_type(from);
    if (type == NODE_DISPLAY || type == NODE_INTERACTION) {
      if (node_get_graphics_record(from)) {
        // The copied record number is the source's; the copy gives a new one.
        node_set_attr(to, kGraphicsRecord, 0);
        if (ErrorCode error = ndworld_copy_graphics(from, to, 0)) return error;
      }
      // The test is on the group, not the icon: once any icon of the group has words, each Display
      // and Interaction in it has its item copied.
      if (s.groups[static_cast<size_t>(group)].word_bytes) {
        if (ErrorCode error = make_index_record(s, group, HYPERTXT_KIND_WORDS)) return error;
        if (!hypertxt_copy_index_item(from, to, HYPERTXT_KIND_WORDS)) return store_error(ERR_OUT_OF_MEMORY);
      }
    } else if ((type == NODE_MOVIE && ndgroup_get_prop_long(from, kPropMovieFile) != 0) || type == NODE_SOUND) {
      if (ndchunk_count_chunks(from) > 0) {
        if (ErrorCode error = ndchunk_copy_chunks(from, to)) return error;
      }
    }
    if (s.groups[static_cast<size_t>(group)].key_bytes) {
      if (ErrorCode error = make_index_record(s, group, HYPERTXT_KIND_KEYWORDS)) return error;
      if (!hypertxt_copy_index_item(from, to, HYPERTXT_KIND_KEYWORDS)) return store_error(ERR_OUT_OF_MEMORY);
    }
  }
  e.flags |= kEntryWritten;
  return 0;
}

// Writes an icon and, for an interaction, its responses as well: first all their node records,
// then all their contents. write_pass comes to the responses again under their own numbers, and
// the written flag makes it pass over them.
ErrorCode write_icon(State& s, uint32_t old_index) {
  if (s.entries[old_index].flags & kEntryWritten) return 0;
  if (ErrorCode error = write_node(s, old_index)) return error;
  if (ErrorCode error = write_contents(s, old_index)) return error;
  NodeId from = src(s, old_index);
  if (node_get_type(from) != NODE_INTERACTION) return 0;
  std::vector<uint32_t> responses;
  for_each_in_list(from, 2, s.source_capacity, [&](NodeId r) {
    uint32_t i = ndworld_node_index(r);
    // The list is fixed before anything is written, because write_contents sets the flag tested
    // here and both loops must see the same responses.
    if (i < s.entries.size() && s.entries[i].new_number && !(s.entries[i].flags & kEntryWritten)) responses.push_back(i);
  });
  for (uint32_t r : responses) {
    if (ErrorCode error = write_node(s, r)) return error;
  }
  for (uint32_t r : responses) {
    if (ErrorCode error = write_contents(s, r)) return error;
  }
  return 0;
}

ErrorCode write_pass(State& s) {
  flwopt_progress_cancel_enable(1);
  // The roots go first, as push_front links later icons into them.
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    if (ErrorCode error = write_icon(s, root)) return error;
  }
  char title[kMaxStatusTitle + 1];
  for (int32_t number = NODE_FIRST_ICON; number <= s.icon_count && number < s.capacity; ++number) {
    uint32_t old_index = s.old_of_new[static_cast<size_t>(number)];
    // Numbers no icon received hold 0. A library has such gaps wherever an index was unused.
    if (!old_index) continue;
    node_get_title(src(s, old_index), title, sizeof title);
    std::string status = "Writing icons to file: ";
    status += title;
    flwopt_progress_step(status.c_str());
    if (ErrorCode error = write_icon(s, old_index)) return error;
    if (flwopt_progress_cancelled()) return ERR_USER_CANCELLED;
  }
  return 0;
}

// ---- pass 6 and 7 -----------------------------------------------------------

int32_t translate_ref(const RefRecord* record, uint16_t* value, void* data) {
  // Other kinds of reference are left as they are, since only icon references hold an index that
  // the renumbering changed.
  if (record->kind == REF_ICON) *value = translate(*static_cast<const State*>(data), *value);
  return 1;
}

ErrorCode update_refs(State& s) {
  flwopt_progress_step("Updating icon references");
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    ref_enum_icon_refs(dst(s, root), translate_ref, &s);
  }
  for (int32_t number = NODE_FIRST_ICON; number <= s.icon_count && number < s.capacity; ++number) {
    // Moves the bar without a new status text, also for numbers that are skipped.
    flwopt_progress_step(nullptr);
    uint32_t old_index = s.old_of_new[static_cast<size_t>(number)];
    if (old_index && node_is_valid(dst(s, static_cast<uint32_t>(number)))) {
      ref_enum_icon_refs(dst(s, static_cast<uint32_t>(number)), translate_ref, &s);
    }
    if (flwopt_progress_cancelled()) return ERR_USER_CANCELLED;
  }
  for (int32_t style = txtstyle_next_style(0, s.target); style > 0; style = txtstyle_next_style(style, s.target)) {
    // The link is read from the source, where it is still an old index, and set translated in the
    // target. Reading it from the target could translate a number twice.
    int32_t link = txtstyle_get_navigate_link(style, s.source);
    if (link) txtstyle_set_navigate_link(style, s.target, translate(s, static_cast<uint32_t>(link)));
  }
  return 0;
}

ErrorCode finish(State& s) {
  // Cancelling is switched off while the back-pointers are rebuilt and allowed again afterwards.
  flwopt_progress_cancel_enable(0);
  flwopt_progress_step("Updating backpointers");
  if (!bkptr_rebuild_world(s.target)) return ERR_OUT_OF_MEMORY;
  flwopt_progress_cancel_enable(1);
  if (s.current_piece) {
    if (var_save_hash_for_world(static_cast<uint32_t>(s.target)) != 0) return ERR_OUT_OF_MEMORY;
    ndworld_set_slot(s.target, kSlotVariableHash, 0);
  }
  return ndworld_save(s.target, 0);
}

ErrorCode run(State& s) {
  if (ErrorCode error = count_pass(s)) return error;
  if (ErrorCode error = size_pass(s)) return error;
  if (ErrorCode error = renumber_pass(s)) return error;
  // The plan is published before the target is touched, so flwopt_last_plan can show it even when
  // a later pass fails.
  g_plan.icon_count = s.icon_count;
  g_plan.capacity = s.capacity;
  g_plan.groups = static_cast<int32_t>(s.groups.size());
  g_plan.new_number.assign(s.entries.size(), 0);
  for (size_t i = 0; i < s.entries.size(); ++i) g_plan.new_number[i] = s.entries[i].new_number;
  if (ErrorCode error = init_file(s)) return error;
  if (ErrorCode error = write_pass(s)) return error;
  // A library's icons keep their numbers, so its references need no translation.
  if (s.current_piece) {
    if (ErrorCode error = update_refs(s)) return error;
  }
  return finish(s);
}

}  // namespace

int32_t flwopt_capacity_for(int32_t icon_count) {
  // The lowest multiple of the group size above the count, so the count itself is a valid index.
  // For a group size G, a count of G - 1 gives G and a count of G gives 2G. The sum is 64-bit so
  // that it cannot overflow before the limit applies.
  int64_t capacity = (int64_t{icon_count} + NDWORLD_GROUP_SIZE) / NDWORLD_GROUP_SIZE * NDWORLD_GROUP_SIZE;
  return static_cast<int32_t>(std::min<int64_t>(capacity, NDWORLD_MAX_CAPACITY));
}

const FlwoptPlan& flwopt_last_plan() { return g_plan; }

ErrorCode flwopt_compact(uint32_t options, int32_t source, int32_t target) {
  if (options & FLWOPT_PACKAGE) return ERR_INVALID_ARGUMENT;
  // The source must be open and the target must not be, which also keeps a world from being
  // compacted onto itself.
  if (!ndworld_is_open(source) || ndworld_is_open(target) || source == target) return ERR_INVALID_ARGUMENT;
  g_plan = FlwoptPlan{};
  flwopt_progress_cancel_enable(0);
  State s;
  s.current_piece = source == 1;
  s.source = source;
  s.target = target;
  s.source_capacity = ndworld_capacity(source);
  // Never shorter than the fixed indices, because count_pass marks the three roots without a range
  // check.
  s.entries.assign(static_cast<size_t>(std::max<int32_t>(s.source_capacity, NODE_FIRST_ICON)), Entry{});
  ErrorCode error = run(s);
  // The target is closed after success and failure alike; the result of the run is returned, not
  // that of the closing.
  ndworld_close(target);
  return error;
}

// ---- progress ---------------------------------------------------------------

void flwopt_progress_open(const char* title) {
  g_progress = Progress{};
  therm_open(title, 0, 65535);
}

void flwopt_progress_add(int32_t n) {
  g_progress.total += n;
  // Before flwopt_progress_fix the total only collects and the bar keeps its wide opening range.
  // Afterwards each addition changes the range at once.
  if (g_progress.fixed) therm_set_range(0, g_progress.total);
}

void flwopt_progress_fix() {
  g_progress.fixed = true;
  therm_set_range(0, g_progress.total);
}

void flwopt_progress_step(const char* status) {
  ++g_progress.steps;
  therm_set_position(g_progress.steps, status);
}

bool flwopt_progress_cancelled() { return therm_poll_cancel() != 0; }

void flwopt_progress_cancel_enable(int32_t on) { therm_enable_cancel(on); }

void flwopt_progress_close(bool success) {
  if (success) {
    // Moves the bar to its end whatever number of steps was counted; with no total it uses the
    // opening range's end. On failure the bar closes where it stands.
    therm_set_position(g_progress.total ? g_progress.total : 65535, nullptr);
    pclock_sleep(1000);
  }
  therm_close();
}

int32_t flwopt_progress_total() { return g_progress.total; }
int32_t flwopt_progress_steps() { return g_progress.steps; }

// A fresh block written as a new record under the header slot; the block
// is freed on failure.
ErrorCode flwopt_write_slot_record(int32_t target, int32_t slot, MemHandle block, int32_t length, int32_t reserve) {
  // Takes over the block: on every failure below it is freed, so callers must not free it again.
  // After success it belongs to the record.
  const uint16_t number = record_find_free_number(ndworld_key(target, 2));
  if (!number) {
    mem32_free(block);
    return ERR_OUT_OF_MEMORY;
  }
  RecordKey key = ndworld_key(target, number);
  // Space is reserved before the write, and only when it exceeds the length, so a reserve of 0
  // means that the record will not grow.
  if (reserve > length && !record_reserve_space(key, reserve)) {
    mem32_free(block);
    const ErrorCode error = record_last_error();
    return error ? error : ERR_OUT_OF_MEMORY;
  }
  if (ErrorCode error = record_write(key, block, length)) {
    mem32_free(block);
    return error;
  }
  // Set last, so a failed write does not leave the header naming a record that is not there.
  ndworld_set_slot(target, slot, number);
  return 0;
}
