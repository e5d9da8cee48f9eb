// The find engine: the scopes between markers, the walk over the flowline,
// matching in one text, the kinds of text of an icon and boolean queries. See piece/fndchg.h for the contract.
#include "piece/fndchg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/set.h"
#include "core/utils.h"
#include "resources/alertids.h"
#include "text/edpack.h"
#include "script/matchtx.h"
#include "graphics/dispobj.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/textobj.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/hooks.h"
#include "platform/pclock.h"
#include "script/ev_scana.h"

namespace {

// Searches the texts of icons for a string or a boolean query, one icon at a time. The scope
// functions turn markers into a start and an end icon plus a stack of icons still to visit;
// fndchg_begin_search copies that request into a FindState. fndchg_find_next then alternates
// between searching the current icon and stepping to the next until a match, the end of the scope,
// a user break or a used-up time slice. The position inside an icon lives in the FindState, so the
// next call goes on behind the last match. fndchg_end_search must follow to free the state's
// blocks.
constexpr int32_t kFndchgTextFixedPart = 14;         // text element: opcode, length, stored rectangle
constexpr int32_t kMaxTextLength = 0x7FFF;     // offsets are 16-bit: longer texts are searched in part
// A walk takes at most this many steps: every icon of every open world once.
constexpr int64_t kMaxWalkSteps = int64_t{NDWORLD_COUNT} * 0x10000;

// Copy of the request given to the latest fndchg_begin_search. It is taken before the request is
// checked, so a refused search replaces it too.
FindSettings g_saved{};

// Characters that make a word hold punctuation anywhere, and at its ends.
constexpr const char* kPunctuationAnywhere = "!()*/<>?[]{}`";
constexpr const char* kPunctuationAtEnds = "\"',-.:;";

bool fndchg_is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_punct(char c) { return matchtx_is_punctuation(&c); }

// Top level here means the children of world 1's root. A request with start icon 0 also begins at
// this node.
NodeId piece_root() { return ndworld_node(1, NODE_ROOT); }

// ---------------------------------------------------------------------------
// Scope resolution.

NodeId last_top_level() { return node_get_last_child(piece_root()); }
NodeId first_top_level() { return node_get_first_child(piece_root()); }

// Decides how marker_map reads a negative marker. With -12, an empty map 12 means the place inside
// map 12; otherwise 12 is a last child and the place is behind it in its parent.
bool is_empty_map(NodeId node) { return node_get_type(node) == NODE_MAP && node_get_first_child(node) == 0; }

// The map a marker stored as "after the last child" stands in.
NodeId marker_map(NodeId negated) { return is_empty_map(negated) ? negated : node_get_parent(negated); }

// The first icon at or after a marker: the icon it stands before; after
// the last child of a map, the next icon outward from that map.
// 0 when the marker is not placed; -1 when nothing follows it.
int32_t icon_at_marker(int32_t value) {
  if (value >= 0) return value;
  NodeId map = marker_map(static_cast<NodeId>(-value));
  // Climbs outward until some enclosing map has a following sibling. With the marker last in map
  // A, A last in map B and icon C after B, the first turn finds nothing after A and the second
  // returns C. Nothing follows the root, so reaching it gives FNDCHG_INVALID. The step limit ends
  // the climb on a looping parent chain.
  for (int64_t steps = 0; map && map != piece_root() && steps < kMaxWalkSteps; ++steps) {
    if (NodeId next = node_get_next(map)) return static_cast<int32_t>(next);
    map = node_get_parent(map);
  }
  return FNDCHG_INVALID;
}

// The icon before a marker: the previous sibling, or the map when the
// marker stands before its first child; after a map's last child, that
// child (an empty map itself). 0 when the marker is not placed.
int32_t icon_before_marker(int32_t value) {
  if (value == 0) return 0;
  if (value < 0) return -value;
  const NodeId icon = static_cast<NodeId>(value);
  if (NodeId previous = node_get_prev_sibling(icon)) return static_cast<int32_t>(previous);
  NodeId parent = node_get_parent(icon);
  return parent ? static_cast<int32_t>(parent) : FNDCHG_INVALID;
}

// Where a node stands among its parent's icons: lists 2, 3, 4 in that
// order, then the position in the list.
int64_t place_in_parent(NodeId node) {
  const NodeId parent = node_get_parent(node);
  // The list number sits above the low 16 bits, so it outweighs the position: list 2, position 9
  // gives 0x20009, which sorts before list 3, position 1 at 0x30001. This holds while positions
  // stay below 0x10000.
  return int64_t{node_get_list_of(parent, node)} * 0x10000 + node_get_position(node);
}

// The ancestors of a node from itself up to the root (bounded).
std::vector<NodeId> chain_of(NodeId node) {
  std::vector<NodeId> chain;
  for (NodeId n = node; n && static_cast<int64_t>(chain.size()) < kMaxWalkSteps; n = node_get_parent(n)) {
    // Ends the climb when a parent chain runs in a circle, so each node appears in the result
    // once.
    if (std::find(chain.begin(), chain.end(), n) != chain.end()) break;  // a cycle
    chain.push_back(n);
  }
  return chain;
}

// The nearest common ancestor of a and b and the children of it on the
// way to each (the nodes themselves when one holds the other); 0 when
// they share none.
NodeId common_ancestor(NodeId a, NodeId b, NodeId* below_a, NodeId* below_b) {
  const std::vector<NodeId> ca = chain_of(a), cb = chain_of(b);
  // Goes outward from b, so the first node also found in a's chain is the nearest shared one. With
  // chains 5,3,1 for a and 7,4,3,1 for b, it stops at 3 with 5 below a's side and 4 below b's.
  // When one node holds the other, the holder is the result and its own output is 0.
  for (size_t i = 0; i < cb.size(); ++i) {
    auto it = std::find(ca.begin(), ca.end(), cb[i]);
    if (it == ca.end()) continue;
    const size_t j = static_cast<size_t>(it - ca.begin());
    *below_a = j > 0 ? ca[j - 1] : 0;
    *below_b = i > 0 ? cb[i - 1] : 0;
    return cb[i];
  }
  // The two outputs are left unset here, so callers start them at 0.
  return 0;
}

// True when b is a or is reached after a in flowline order.
bool reached_from(NodeId a, NodeId b) {
  if (ndworld_node_world(a) != ndworld_node_world(b)) return false;
  // An end inside the start's subtree counts as reached, because the walk enters the subtree
  // first. The opposite case, a inside b, is refused next: b was already entered before a.
  if (a == b || node_is_within(b, a)) return true;
  if (node_is_within(a, b)) return false;
  NodeId xa = 0, xb = 0;
  if (!common_ancestor(a, b, &xa, &xb) || !xa || !xb) return false;
  // Both nodes are now children of the same parent, so their places in it decide the order for
  // everything below them.
  return place_in_parent(xb) > place_in_parent(xa);
}

void stack_push(DynArray* stack, NodeId node) {
  // Node 0 is ignored, which lets callers push optional siblings and list heads without testing
  // them first.
  if (node) wbs_append(stack, &node);
}

// The heads of a Framework's lists that follow list `list` of it.
void later_list_heads(NodeId parent, int32_t list, std::vector<NodeId>* out) {
  // Only a Framework has children in further lists. A child in list 2 adds the heads of lists 3
  // and 4, a child in list 4 adds nothing.
  if (node_get_type(parent) != NODE_FRAMEWORK) return;
  for (int32_t l = list + 1; l <= 4; ++l) {
    if (NodeId head = node_get_list_head(parent, l)) out->push_back(head);
  }
}

// Fills the stack with what the walk visits after the start icon's subtree
// and its later siblings, up to the common ancestor of start and end.
bool prepare_stack(DynArray* stack, NodeId start, NodeId end) {
  NodeId xa = 0, xb = 0;
  const NodeId common = common_ancestor(start, end, &xa, &xb);
  // If the end lies inside the start icon, the walk finishes without leaving the start's subtree,
  // so an empty stack is enough.
  if (!common || node_is_within(end, start)) return true;
  std::vector<NodeId> visits;  // in the order the walk takes them
  NodeId x = start;
  for (int64_t steps = 0; x && x != common && steps < kMaxWalkSteps; ++steps) {
    const NodeId parent = node_get_parent(x);
    // The start's own next sibling is left out because tree_next reaches it directly through
    // node_get_next; pushing it as well would visit it twice. For the ancestors nothing but this
    // stack remembers the sibling.
    if (x != start) {
      if (NodeId next = node_get_next(x)) visits.push_back(next);
    }
    later_list_heads(parent, node_get_list_of(parent, x), &visits);
    x = parent;
  }
  // The stack gives back its last entry first, so the visits go in reversed. With visits 8 and 12,
  // 12 is pushed first and 8 comes out first.
  for (auto it = visits.rbegin(); it != visits.rend(); ++it) {
    if (!wbs_append(stack, &*it)) return false;
  }
  return true;
}

// Marking both ends makes fndchg_begin_search refuse the request later, even if the caller ignores
// the false result of the scope function.
void set_invalid(FindSettings* r) { r->start_icon = r->end_icon = FNDCHG_INVALID; }

void set_icons(FindSettings* r, int32_t start, int32_t end) {
  r->start_icon = start;
  r->end_icon = end;
}

void replace_icon_list(FindSettings* r, MemHandle list) {
  // The request owns its list, so the old one is freed on replacement. Setting the same handle
  // again must not free it, or the request would keep a dead list.
  if (r->icon_list && r->icon_list != list) set_free(r->icon_list);
  r->icon_list = list;
}

bool resolve_between(FindSettings* r) {
  const int32_t start = r->start_icon, end = r->end_icon;
  if (start == FNDCHG_INVALID || end == FNDCHG_INVALID) return false;
  // An end of 0 leaves the range open and equal ends cover one icon with its contents. Neither
  // case has an order to check, so no stack is built.
  if (!start || !end || start == end) return true;
  const NodeId s = static_cast<NodeId>(start), e = static_cast<NodeId>(end);
  if (!node_is_valid(s) || !node_is_valid(e) || !reached_from(s, e)) {
    set_invalid(r);
    return false;
  }
  // Drops the stack of an earlier resolution before a new one is created in the same place.
  wbs_free(&r->saved_stack);
  if (!wbs_create(&r->saved_stack, sizeof(NodeId), nullptr) || !prepare_stack(&r->saved_stack, s, e)) {
    wbs_free(&r->saved_stack);
    r->saved_stack_valid = 0;
    set_invalid(r);
    return false;
  }
  // Set only once the stack is complete; fndchg_begin_search copies the stack only under this
  // flag.
  r->saved_stack_valid = 1;
  return true;
}

// ---------------------------------------------------------------------------
// The walk.

// The icon after cur in flowline order within the scope, taking pending
// icons from the stack; 0 at the end. `inside_end` tells that the end icon
// has been entered.
NodeId tree_next(NodeId cur, NodeId end, bool inside_end, bool ranged, int32_t scope, DynArray* stack) {
  // In the toolbox scope the walk stops at the end icon itself and does not go into its children.
  if (scope == FNDCHG_SCOPE_TOOLBOX && inside_end) return 0;
  // A search limited to a text range stays on the level of its icons: children are not entered,
  // and the end icon has no successor.
  const NodeId c = ranged ? 0 : node_get_first_child(cur);
  const bool framework = !ranged && node_get_type(cur) == NODE_FRAMEWORK;
  const NodeId d = framework ? node_get_list_head(cur, 3) : 0;
  const NodeId e = framework ? node_get_list_head(cur, 4) : 0;
  const NodeId f = ranged && cur == end ? 0 : node_get_next(cur);
  // When the end icon lies inside cur, the siblings after cur come behind the end. With the end 7
  // inside map 5 and icon 9 after map 5, 9 must not be pushed.
  const bool keep_f = !(end && node_is_within(end, cur));
  NodeId next = 0;
  if (c || d || e) {
    // The push order is the reverse of the visiting order. The sibling goes in first and comes out
    // last, after the first child's branch, list 3 and list 4.
    if (keep_f) stack_push(stack, f);
    if (c) {
      stack_push(stack, e);
      stack_push(stack, d);
      next = c;
    } else if (d) {
      stack_push(stack, e);
      next = d;
    } else {
      next = e;
    }
  } else if (f) {
    next = f;
  } else if (const uint32_t count = wbs_count(stack)) {
    // Stack positions count from 1, so the count is also the position of the top entry.
    wbs_get(stack, count, &next);
    wbs_delete(stack, count);
  }
  // Once the end icon has been entered, only icons inside it may follow. With the end a map 20
  // holding 21 and 22, the step from 22 to a sibling 30 of the map returns 0 and ends the walk.
  if (next && end && (inside_end || cur == end) && !node_is_within(next, end)) return 0;
  return next;
}

// The scope's icons in forward order, for a backward search.
bool record_order(FindState* s, const DynArray* saved_stack) {
  DynArray stack{};
  // Works on its own stack because tree_next removes entries as it goes; the request's saved stack
  // must stay intact for another search.
  if (!wbs_create(&stack, sizeof(NodeId), nullptr)) return false;
  if (saved_stack && wbs_count(saved_stack) && !wbs_copy(&stack, saved_stack)) {
    wbs_free(&stack);
    return false;
  }
  bool ok = true;
  bool inside = s->scope_start == s->scope_end;
  const bool ranged = s->range_end != 0;
  int64_t steps = 0;
  for (NodeId n = s->scope_start; n && ok; ++steps) {
    if (steps >= kMaxWalkSteps || !wbs_append(&s->order, &n)) {
      // Reaching the step limit ends the list but counts as success, so the icons recorded so far
      // are searched. A failed append makes the whole recording fail.
      ok = steps >= kMaxWalkSteps;
      break;
    }
    const NodeId next = tree_next(n, s->scope_end, inside, ranged, s->scope, &stack);
    // Plays the part that end_reached has in the forward walk, so both directions cover the same
    // icons.
    if (next == s->scope_end) inside = true;
    n = next;
  }
  wbs_free(&stack);
  return ok;
}

NodeId list_entry(const FindState* s, int32_t position) {
  // Positions count from 1. Stepping past either end gives 0, which fndchg_next_icon takes as the
  // end of the search, so no separate bounds check is needed there. order_entry follows the same
  // rule.
  if (position < 1 || static_cast<uint32_t>(position) > set_count(s->icon_list)) return 0;
  return static_cast<NodeId>(set_get_long(s->icon_list, static_cast<uint32_t>(position)));
}

NodeId order_entry(const FindState* s, int32_t position) {
  NodeId n = 0;
  if (position < 1 || static_cast<uint32_t>(position) > wbs_count(&s->order)) return 0;
  wbs_get(&s->order, static_cast<uint32_t>(position), &n);
  return n;
}

void reset_icon_position(FindState* s) {
  // Kind 0 means no kind has been started. A resume of -1 means a text is to be searched from its
  // beginning, or from its end when going backwards. text_done marks the current text as
  // exhausted, objects_passed is the index of the text within the kind, and icon_done closes the
  // whole icon.
  s->current_kind = 0;
  s->resume = -1;
  s->text_done = 0;
  s->objects_passed = 0;
  s->icon_done = 0;
}

// ---------------------------------------------------------------------------
// Texts of an icon.

struct DisplayText {
  // In object mode this holds the id of the display member instead, or 0 for a listed object that
  // gave no packed text.
  int32_t offset;  // of the element in the graphics list
  Rect bounds;
  std::string text;
};

// The walk's callback receives nothing but a PigStream pointer. Because the walk stands first,
// collect_text_element can cast that pointer back to this struct and reach the result list.
struct TextCollect {
  PigWalk walk;  // first: the callbacks receive its stream
  std::vector<DisplayText>* texts;
};

int32_t collect_text_element(PigStream* stream) {
  auto* c = reinterpret_cast<TextCollect*>(stream);
  // An element shorter than its fixed part has no text to read and adds no entry.
  if (stream->element_length < kFndchgTextFixedPart) return 0;
  int32_t length = 0;
  const uint8_t* chars =
      edpack_get_text(stream->element + kFndchgTextFixedPart, stream->element_length - kFndchgTextFixedPart, &length);
  DisplayText t;
  t.offset = static_cast<int32_t>(stream->element - stream->data);
  // The stored rectangle begins at byte 6 and fills the rest of the 14-byte fixed part; the packed
  // text follows it.
  pigfmt_get_rect(stream->element + 6, &t.bounds);
  if (chars && length > 0) t.text.assign(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
  // A text element without characters is still added, with an empty string, so that indexes into
  // the list keep counting text elements. fndchg_display_text depends on that numbering.
  c->texts->push_back(std::move(t));
  return 0;
}

// The text objects of the icon's graphics (its library icon's for a linked
// icon), with their embedded-expression placeholders as stored.
std::vector<DisplayText> display_texts(NodeId icon) {
  std::vector<DisplayText> texts;
  const NodeId content = clib_resolve_icon(icon);
  if (!content) return texts;
  const uint16_t number = node_get_graphics_record(content);
  if (!number) return texts;
  // The world comes from the resolved icon, because a linked icon's graphics may be stored in a
  // different world than the icon itself.
  const int32_t world = ndworld_node_world(content);
  const RecordKey key = ndworld_key(world, number);
  MemHandle list = record_load(key);
  if (!list) return texts;
  TextCollect c{};
  c.texts = &texts;
  if (pigfind_open_walk(&c.walk, list, world) == PIG_OK) {
    c.walk.table.entries[pigop::kText] = collect_text_element;
    pigfind_run_walk(&c.walk);
    pigfind_close_walk(&c.walk);
    if (c.walk.pending.color_table) pmem_free(c.walk.pending.color_table);
  }
  // Balances record_load for the same key, and runs even when the walk could not be opened.
  record_release(key, 0);
  return texts;
}

// Takes over the block: it is freed here, so callers must not use it afterwards. A null block
// gives an empty string.
std::string block_text(MemHandle block) {
  std::string text;
  if (!block) return text;
  {
    // The inner scope ends the lock before the block is freed. The length is bounded by the
    // block's size, since a terminating zero need not be present.
    PmemLock lock(block);
    const char* chars = lock ? reinterpret_cast<const char*>(lock.data()) : nullptr;
    if (chars) text.assign(chars, strnlen(chars, pmem_size(block)));
  }
  pmem_free(block);
  return text;
}

std::string stored_calculation(NodeId icon) {
  MemHandle compiled = ndgroup_get_prop_hand(icon, NODE_PROP_CALC);
  // The no-memory value is a marker and not a block, so it must be caught before anything tries to
  // convert or free it.
  if (!compiled || compiled == MGROUP_NO_MEMORY) return {};
  MemHandle source = ev_scana_block_to_text(icon, compiled);
  pmem_free(compiled);
  return block_text(source);
}

std::string calculation_text(NodeId icon) {
  // Text supplied by the hook takes precedence over the stored calculation, so an open calculation
  // is searched as it stands there. fndchg_calculation_source bypasses this and reads the stored
  // one.
  if (MemHandle open = piece_hooks.open_calculation_text(icon)) return block_text(open);
  return stored_calculation(icon);
}

std::vector<std::string> keywords(NodeId icon) {
  std::vector<std::string> words;
  int32_t length = 0;
  MemHandle item = hypertxt_read_index_item(icon, &length, HYPERTXT_KIND_KEYWORDS);
  if (!item) return words;
  {
    PmemLock lock(item);
    const char* p = lock ? reinterpret_cast<const char*>(lock.data()) : nullptr;
    // Neither the reported length nor the block size is relied on alone: the smaller one bounds
    // the scan, and a negative length counts as 0.
    const size_t size = p ? std::min(static_cast<size_t>(std::max(length, 0)), pmem_size(item)) : 0;
    // Splits at zero bytes and skips empty pieces. For "cat", two zeros and "dog", the scan reads
    // 3 bytes at 0, finds nothing at 4 and reads "dog" at 5.
    for (size_t at = 0; at < size;) {
      const size_t n = strnlen(p + at, size - at);
      if (n) words.emplace_back(p + at, n);
      at += n + 1;
    }
  }
  pmem_free(item);
  return words;
}

// The texts of the objects listed for object mode, from the open display.
std::vector<DisplayText> object_texts(const FindState* s) {
  std::vector<DisplayText> texts;
  DisplayList* list = piece_hooks.edited_display_list();
  if (!list || !s->icon_list) return texts;
  const uint32_t count = set_count(s->icon_list);
  // Each listed object gets an entry, an empty one if it is not a text object or has no editor.
  // The index in the result therefore stays the position in icon_list, less one.
  for (uint32_t i = 1; i <= count; ++i) {
    uint8_t* member = dmlist_find_member(list, set_get_long(s->icon_list, i));
    DisplayText t{};
    if (member && dispobj_of(member)->proc == dispobj_proc_id(textobj_proc)) {
      MemHandle editor = textobj_data(dispobj_of(member))->editor;
      int32_t size = 0;
      MemHandle packed = editor ? edpack_pack(editor, 0, kMaxTextLength, 0, &size) : 0;
      if (packed) {
        PmemLock lock(packed);
        int32_t length = 0;
        const uint8_t* chars = lock ? edpack_get_text(static_cast<const uint8_t*>(lock.data()), size, &length) : nullptr;
        if (chars && length > 0) t.text.assign(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
      }
      if (packed) pmem_free(packed);
      t.offset = dmlist_member_id(member);
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// ---------------------------------------------------------------------------
// Matching.

bool has_wildcard(const char* pattern) { return std::strpbrk(pattern, "*?") != nullptr; }

bool at_boundary(const char* text, int32_t limit, int32_t i) {
  // The limit may be the end of a text range, so a match that ends exactly there counts as a whole
  // word even if the text goes on.
  return i >= limit || fndchg_is_white(text[i]) || is_punct(text[i]);
}

bool is_word_start(const char* text, int32_t i) {
  // Looks at the character before i even when it lies before the start of a range, so a range that
  // begins inside a word does not create a word start.
  return !fndchg_is_white(text[i]) && (i == 0 || fndchg_is_white(text[i - 1]) || is_punct(text[i - 1]));
}

int32_t word_end(const char* text, int32_t limit, int32_t i) {
  while (i < limit && !fndchg_is_white(text[i])) ++i;
  // Only white space ends the word here, punctuation stays part of it. From 0 in "end. Go" the
  // result is 4, behind the full stop.
  return i;
}

// The match of the pattern anchored at i; its end, or -1.
int32_t match_at(const FindState* s, const char* text, int32_t limit, int32_t i, bool wildcard) {
  const char* pattern = s->find_locked;
  // A wildcard could otherwise run across blanks into following words, so with whole words the
  // matcher sees just the text up to the next white space.
  const int32_t stop = s->whole_word && wildcard ? word_end(text, limit, i) : limit;
  const char* r = matchtx_match_wildcard(text + i, text + stop, pattern, !s->match_case, false, false);
  if (!r) return -1;
  const int32_t end = static_cast<int32_t>(r - text);
  if (end <= i) return -1;  // an empty match is never reported
  // Rejects matches that stop inside a word: "cat" in "category" ends at 3, where the "e" is no
  // boundary.
  if (s->whole_word && !at_boundary(text, limit, end)) return -1;
  return end;
}

void set_current_word(FindState* s, const char* text, int32_t first, int32_t end) {
  // The end is exclusive. Words longer than the buffer are cut to leave room for the terminating
  // zero, and an inverted span gives an empty string.
  const int32_t n = std::min(end - first, FNDCHG_WORD_BYTES - 1);
  std::memcpy(s->current_word, text + first, static_cast<size_t>(std::max(n, 0)));
  s->current_word[std::max(n, 0)] = '\0';
}

bool word_holds_punctuation(const char* word) {
  const size_t n = std::strlen(word);
  // Needed because strchr also finds the terminating zero: an empty word would otherwise be
  // reported as holding punctuation.
  if (!n) return false;
  if (std::strpbrk(word, kPunctuationAnywhere)) return true;
  // These characters count only at the first or last place: "'tis" holds punctuation, "don't" does
  // not.
  return std::strchr(kPunctuationAtEnds, word[0]) || std::strchr(kPunctuationAtEnds, word[n - 1]);
}

// The non-white run around the match holds a "{" not escaped by a
// backslash: an embedded expression.
bool word_holds_expression(const char* text, int32_t length, int32_t first, int32_t last) {
  // The match's last position is inclusive while the run's end is exclusive, hence the 1. In "a
  // {x+1} b" a match on the 1 at position 5 widens to the run from 2 up to 7, and the brace at 2
  // makes it an expression.
  int32_t a = first, b = last + 1;
  while (a > 0 && !fndchg_is_white(text[a - 1])) --a;
  while (b < length && !fndchg_is_white(text[b])) ++b;
  for (int32_t i = a; i < b; ++i) {
    if (text[i] == '{' && (i == 0 || text[i - 1] != '\\')) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Searching the kinds of an icon.

bool kind_enabled(const FindState* s, int32_t kind) {
  switch (kind) {
    case FNDCHG_KIND_TITLE:
      return s->search_titles;
    case FNDCHG_KIND_DISPLAY:
      return s->search_display_text;
    case FNDCHG_KIND_CALC:
      return s->search_calculations;
    case FNDCHG_KIND_KEYWORDS:
      return s->search_keywords;
    default:
      return false;
  }
}

// Searches a list of texts from objects_passed on.
template <typename Text, typename GetText>
bool search_texts(FindState* s, const std::vector<Text>& texts, GetText get, bool skip_expressions,
                  const DisplayText* (*as_display)(const Text&)) {
  // A backward search starts with the last text, for example index 2 of three. An untouched
  // position is what identifies the start, so text_done matters here: after a match at the very
  // beginning of text 0, resume is -1 again and only text_done prevents a jump back to the last
  // text.
  if (s->backwards && s->resume < 0 && !s->text_done && s->objects_passed == 0 && !texts.empty()) {
    s->objects_passed = static_cast<int16_t>(std::min<size_t>(texts.size() - 1, 0x7FFF));
  }
  while (s->objects_passed >= 0 && static_cast<size_t>(s->objects_passed) < texts.size()) {
    const std::string& text = get(texts[static_cast<size_t>(s->objects_passed)]);
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxTextLength));
    while (fndchg_match_in_text(s, text.c_str(), length)) {
      // The match has already moved resume on, so continuing looks for the next one in the same
      // text.
      if (skip_expressions && word_holds_expression(text.c_str(), length, s->match_start, s->match_end)) continue;
      if (as_display) {
        const DisplayText* d = as_display(texts[static_cast<size_t>(s->objects_passed)]);
        s->element_offset = d->offset;
        s->element_bounds = d->bounds;
      }
      return true;
    }
    // The offsets belong to the text just finished, so they are cleared before the index moves to
    // the next one.
    s->resume = -1;
    s->text_done = 0;
    if (s->backwards) {
      if (s->objects_passed == 0) break;
      --s->objects_passed;
    } else {
      ++s->objects_passed;
    }
  }
  // Leaves the index at 0 for the next kind, whichever direction the loop ended in.
  s->objects_passed = 0;
  return false;
}

// Handed to search_texts so that a match also records its element's offset and bounds. Keywords
// have no place in the display and pass a null pointer instead.
const DisplayText* display_of(const DisplayText& t) { return &t; }

bool search_display(FindState* s, NodeId icon) {
  // Object mode reads the objects of the open display and ignores the icon's type and its stored
  // graphics.
  if (s->object_mode) {
    const std::vector<DisplayText> texts = object_texts(s);
    return search_texts(s, texts, [](const DisplayText& t) -> const std::string& { return t.text; }, true,
                        display_of);
  }
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION) return false;
  // The exclusion attribute is looked at for Display icons only; an Interaction icon is searched
  // regardless.
  if (s->honour_exclusion && type == NODE_DISPLAY && node_get_attr(icon, NODE_ATTR_EXCLUDE_FROM_SEARCH)) return false;
  if (s->whole_word && !s->scan_display_text) {
    // The word index answers: once per icon, without a position.
    if (s->resume != -1 || s->text_done) return false;
    // Set before the query so that a second call on this icon returns false, whether or not the
    // index reported a hit.
    s->text_done = 1;
    if (!s->indexer) return false;
    if (hypertxt_query_icon(s->indexer, icon, s->find_locked, 0) != 1) return false;
    // Position -1 marks a match known only by icon. fndchg_find_next reacts to it by leaving the
    // icon on the next call.
    s->match_start = s->match_end = -1;
    s->current_word[0] = '\0';
    return true;
  }
  const std::vector<DisplayText> texts = display_texts(icon);
  return search_texts(s, texts, [](const DisplayText& t) -> const std::string& { return t.text; }, true,
                      display_of);
}

bool search_single(FindState* s, const std::string& text) {
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxTextLength));
  return fndchg_match_in_text(s, text.c_str(), length);
}

bool search_kind(FindState* s, int32_t kind) {
  // The texts below are fetched anew on each call. Only offsets and indexes survive in the state
  // between calls, so a text changed in the meantime is continued at the old offset.
  const NodeId icon = s->current_icon;
  switch (kind) {
    case FNDCHG_KIND_TITLE: {
      char title[TITLE_MAX_LENGTH + 1];
      title_get_title(icon, title, sizeof title);
      return search_single(s, title);
    }
    case FNDCHG_KIND_DISPLAY:
      return search_display(s, icon);
    case FNDCHG_KIND_CALC:
      return search_single(s, calculation_text(icon));
    case FNDCHG_KIND_KEYWORDS: {
      const std::vector<std::string> words = keywords(icon);
      return search_texts(s, words, [](const std::string& t) -> const std::string& { return t; }, false,
                          static_cast<const DisplayText* (*)(const std::string&)>(nullptr));
    }
    default:
      return false;
  }
}

bool search_icon_kinds(FindState* s) {
  static constexpr int32_t kForward[] = {FNDCHG_KIND_TITLE, FNDCHG_KIND_DISPLAY, FNDCHG_KIND_CALC,
                                         FNDCHG_KIND_KEYWORDS};
  static constexpr int32_t kBackward[] = {FNDCHG_KIND_KEYWORDS, FNDCHG_KIND_CALC, FNDCHG_KIND_DISPLAY,
                                          FNDCHG_KIND_TITLE};
  const int32_t* order = s->backwards ? kBackward : kForward;
  // An exhausted icon stays exhausted until reset_icon_position runs for the next icon or term.
  if (s->icon_done || !s->current_icon) return false;
  int32_t i = 0;
  if (s->current_kind) {
    while (i < 4 && order[i] != s->current_kind) ++i;
  }
  for (; i < 4; ++i) {
    const int32_t kind = order[i];
    // The position is cleared only on entering a different kind. When the search resumes in the
    // kind of the last match, it must be kept or the same match would be found again.
    if (s->current_kind != kind) {
      s->current_kind = kind;
      s->resume = -1;
      s->text_done = 0;
      s->objects_passed = 0;
    }
    if (!kind_enabled(s, kind)) continue;
    if (search_kind(s, kind)) {
      s->match_icon = s->current_icon;
      s->match_kind = kind;
      return true;
    }
    s->resume = -1;
    s->text_done = 0;
    s->objects_passed = 0;
  }
  s->icon_done = 1;
  return false;
}

// ---------------------------------------------------------------------------
// Boolean queries.

void set_find_text(FindState* s, const char* text) {
  // The find text stays locked as long as it is set, which is what keeps find_locked usable as a
  // plain pointer. It has to be unlocked before the block is freed.
  if (s->find_locked && s->find_text) pmem_unlock(s->find_text);
  s->find_locked = nullptr;
  // The old block goes before the new text is copied, so the argument must not point into it. If
  // the allocation then fails, find_locked stays null and matching finds nothing.
  if (s->find_text) pmem_free(s->find_text);
  const size_t n = strnlen(text, FNDCHG_FIND_BYTES - 1);
  s->find_text = pmem_alloc(n + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!s->find_text) return;
  char* p = static_cast<char*>(pmem_lock(s->find_text));
  std::memcpy(p, text, n);
  p[n] = '\0';
  s->find_locked = p;
}

// Makes the term (start, length in the query) the find text, with a new
// indexer when it changed.
void use_term(FindState* s, const char* query, int32_t start, int32_t length) {
  const int32_t n = std::clamp(length, 0, FNDCHG_FIND_BYTES - 1);
  std::string term(query + start, static_cast<size_t>(n));
  // An unchanged term keeps its text and indexer, which spares rebuilding both when a query tests
  // the same term on icon after icon.
  if (s->find_locked && term == s->find_locked) return;
  set_find_text(s, term.c_str());
  if (s->indexer) hypertxt_free_indexer(s->indexer, 1);
  s->indexer = hypertxt_new_indexer(s->current_icon);
}

// Whether the current icon holds the term: a search of the icon from its
// start that leaves the walk's position untouched.
bool icon_holds_term(FindState* s, const char* query, int32_t start, int32_t length, bool phrase) {
  use_term(s, query, start, length);
  if (!s->find_locked || !*s->find_locked) return false;
  // A plain copy of the state. The search below overwrites the position, the match fields and the
  // current word, and they are put back from here. Blocks are not duplicated: both copies refer to
  // the same ones.
  const FindState saved = *s;
  reset_icon_position(s);
  // Only the existence of a match matters, so the direction of the user's search is set aside.
  s->backwards = 0;
  bool found = false;
  while (search_icon_kinds(s)) {
    if (phrase && s->match_kind == FNDCHG_KIND_DISPLAY && s->match_start < 0) {
      // The index holds every word of the phrase: confirm it in the text.
      const int32_t scan = s->scan_display_text;
      // Makes search_display read the actual text instead of asking the index again; the fresh
      // position lets that scan begin at the first text.
      s->scan_display_text = 1;
      s->resume = -1;
      s->text_done = 0;
      const bool confirmed = search_display(s, s->current_icon);
      s->scan_display_text = scan;
      if (!confirmed) {
        s->text_done = 1;  // the index answers once per icon: go on with the next kind
        continue;
      }
    }
    found = true;
    break;
  }
  // Everything but the term (find text, indexer) returns to where it was.
  const MemHandle find_text = s->find_text;
  const char* find_locked = s->find_locked;
  TextIndexer* indexer = s->indexer;
  *s = saved;
  s->find_text = find_text;
  s->find_locked = find_locked;
  s->indexer = indexer;
  return found;
}

// Callback for single words; the state pointer is the FindState handed to the query evaluation. An
// index hit is accepted as it is, whereas phrase_test asks for confirmation in the text.
bool word_test(const char* query, int16_t start, int16_t length, void* state, int /*collecting*/) {
  return icon_holds_term(static_cast<FindState*>(state), query, start, length, false);
}

bool phrase_test(const char* query, int16_t start, int16_t length, void* state, int /*collecting*/) {
  return icon_holds_term(static_cast<FindState*>(state), query, start, length, true);
}

// Locks the query, so each call needs a matching query_done, and the pointer must not be used
// after it.
const char* query_text(const FindState* s) {
  return s->query ? static_cast<const char*>(pmem_lock(s->query)) : "";
}
void query_done(const FindState* s) {
  if (s->query) pmem_unlock(s->query);
}

bool take_term(FindState* s, int16_t number) {
  BoolTerm term{};
  // Terms count from 1. A false result for a number past the last one tells boolean_search_icon
  // that the icon's terms are used up.
  if (number < 1 || static_cast<uint32_t>(number) > wbs_count(&s->terms)) return false;
  wbs_get(&s->terms, static_cast<uint32_t>(number), &term);
  const char* q = query_text(s);
  use_term(s, q, term.start, term.length);
  query_done(s);
  // The new term has to be searched from the icon's first kind, not from where the previous term
  // stopped.
  reset_icon_position(s);
  return true;
}

// The boolean search of the current icon: true with a match to report.
bool boolean_search_icon(FindState* s) {
  // The icon has already satisfied the query; this phase reports the matches of its terms, first
  // those of term 1, then term 2 and so on.
  if (s->term_in_progress) {
    for (;;) {
      if (search_icon_kinds(s)) return true;
      if (!take_term(s, static_cast<int16_t>(s->term_number + 1))) {
        s->term_in_progress = 0;
        s->icon_done = 1;
        return false;
      }
      ++s->term_number;
    }
  }
  // An icon is evaluated once. The next call on the same icon returns false, which makes the
  // caller step on.
  if (s->last_evaluated == s->current_icon) return false;
  s->last_evaluated = s->current_icon;
  const char* q = query_text(s);
  bool result;
  if (s->collect_terms) {
    // Drops the terms collected for an earlier icon before this one adds its own.
    wbs_clear(&s->terms);
    result = boolsrch_collect_terms(q, s->program, word_test, phrase_test, s, &s->terms);
  } else {
    result = boolsrch_evaluate(q, s->program, word_test, phrase_test, s);
  }
  query_done(s);
  if (!result) return false;
  if (s->collect_terms && wbs_count(&s->terms) > 0) {
    s->term_number = 1;
    s->term_in_progress = 1;
    take_term(s, 1);
    // Goes one level deep only, because term_in_progress now leads straight into the term phase
    // above.
    return boolean_search_icon(s);
  }
  s->match_icon = s->current_icon;
  // Kind 0 and position -1 say that the icon as a whole satisfies the query. advance_pending then
  // moves the walk on before the next search.
  s->match_kind = 0;
  s->match_start = s->match_end = -1;
  s->advance_pending = 1;
  return true;
}

bool slice_used_up(const FindState* s) {
  // Time limits apply to background searches only; a foreground search runs until it matches, ends
  // or finds a user break at the start of a call.
  return s->background && pclock_tick_ms() - s->slice_start >= s->slice_length;
}

void free_state_blocks(FindState* s) {
  if (s->find_text) {
    if (s->find_locked) pmem_unlock(s->find_text);
    pmem_free(s->find_text);
  }
  if (s->change_text) pmem_free(s->change_text);
  if (s->query) pmem_free(s->query);
  // Clearing the handles keeps a second call from freeing the blocks twice. The icon list is not
  // touched here, since it belongs to the request.
  s->find_text = s->change_text = s->query = 0;
  s->find_locked = nullptr;
  wbs_free(&s->walk_stack);
  wbs_free(&s->order);
  wbs_free(&s->terms);
  if (s->indexer) hypertxt_free_indexer(s->indexer, 1);
  s->indexer = nullptr;
}

MemHandle fndchg_copy_text(const char* text, size_t capacity) {
  // The capacity includes the terminating zero and must be at least 1. Longer text is cut, and the
  // zero-filled block supplies the terminator.
  const size_t n = strnlen(text, capacity - 1);
  MemHandle block = pmem_alloc(n + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  std::memcpy(lock.data(), text, n);
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------

bool fndchg_scope_between_flags(FindSettings* r, int32_t start_flag, int32_t stop_flag) {
  const int32_t end = icon_before_marker(stop_flag);
  // A stop marker that is not placed yields 0 and is replaced by the last top-level icon. A start
  // marker that is not placed leaves 0, which fndchg_begin_search reads as the root.
  set_icons(r, icon_at_marker(start_flag), end ? end : static_cast<int32_t>(last_top_level()));
  return resolve_between(r);
}

bool fndchg_scope_from_paste(FindSettings* r, int32_t paste) {
  if (!paste) {
    set_invalid(r);
    return false;
  }
  // The scope is stored in forward order for either direction. Backwards it runs from the first
  // top-level icon up to the one before the paste marker, and fndchg_begin_search reverses the
  // visiting order.
  if (r->backwards) {
    set_icons(r, static_cast<int32_t>(first_top_level()), icon_before_marker(paste));
  } else {
    set_icons(r, icon_at_marker(paste), static_cast<int32_t>(last_top_level()));
  }
  return resolve_between(r);
}

void fndchg_replace_icon_list(FindSettings* r, MemHandle list) { replace_icon_list(r, list); }

bool fndchg_resolve_between(FindSettings* r) { return resolve_between(r); }

// Requests with an invalid start or end are refused before the state is touched. Past these checks
// the state is overwritten without freeing, so a search still open in it must be closed with
// fndchg_end_search first.
bool fndchg_begin_search(FindState* s, FindSettings* r) {
  g_saved = *r;
  g_saved.saved_stack = DynArray{};  // the copy never owns the request's blocks
  if (r->start_icon == FNDCHG_INVALID || r->end_icon == FNDCHG_INVALID) return false;
  const NodeId start = r->start_icon ? static_cast<NodeId>(r->start_icon) : piece_root();
  if (!node_is_valid(start)) return false;
  const NodeId end = static_cast<NodeId>(r->end_icon);
  if (end && !node_is_valid(end)) return false;
  *s = FindState{};
  s->scope = r->scope;
  s->scope_start = s->current_icon = start;
  s->scope_end = end;
  // When start and end are the same icon the end counts as entered from the outset, which confines
  // the walk to that icon's contents.
  s->end_reached = start == end;
  s->single_icon = r->scope == FNDCHG_SCOPE_SELECTED;
  s->range_start = r->range_start;
  s->range_end = r->range_end;
  s->backwards = r->backwards != 0;
  s->search_titles = r->search_titles != 0;
  s->search_display_text = r->search_display_text != 0;
  s->search_calculations = r->search_calculations != 0;
  s->search_keywords = r->search_keywords != 0;
  s->match_case = r->match_case != 0;
  s->whole_word = r->whole_word != 0;
  s->object_mode = r->object_mode != 0;
  s->scan_display_text = r->scan_display_text != 0;
  s->honour_exclusion = r->honour_exclusion != 0;
  s->background = r->background != 0;
  s->boolean_query = r->boolean_query != 0;
  s->collect_terms = r->collect_terms != 0;
  s->resume = -1;
  s->match_start = s->match_end = -1;
  s->icon_list = r->icon_list;
  // In object mode the list names display objects and not icons, so it must not drive the walk.
  s->list_in_use = r->icon_list && !r->use_icon_tree && !r->object_mode;
  s->current_object = r->current_object;

  set_find_text(s, r->find_text);
  s->change_text = fndchg_copy_text(r->change_text, FNDCHG_CHANGE_BYTES);
  bool ok = s->find_locked && s->change_text;
  ok = ok && wbs_create(&s->walk_stack, sizeof(NodeId), nullptr) && wbs_create(&s->order, sizeof(NodeId), nullptr) &&
       wbs_create(&s->terms, sizeof(BoolTerm), nullptr);
  // The walk uses up its stack, so it gets a copy and the request stays usable for another search.
  if (ok && r->saved_stack_valid && wbs_count(&r->saved_stack)) ok = wbs_copy(&s->walk_stack, &r->saved_stack);
  if (ok) {
    s->indexer = hypertxt_new_indexer(start);
    ok = s->indexer != nullptr;
  }
  if (ok && s->boolean_query) {
    // Keeps the whole query apart from the find text, because use_term later replaces the find
    // text with single terms.
    s->query = fndchg_copy_text(r->find_text, FNDCHG_FIND_BYTES);
    ok = s->query != 0;
    if (ok) {
      const int error = boolsrch_compile(query_text(s), s->program, BOOLSRCH_PROGRAM_WORDS);
      query_done(s);
      // A query that does not compile does not make the start fail. The flag makes each
      // fndchg_find_next return false instead.
      if (error) {
        if (r->report_errors) message_alert(ALERT_SEARCH_FAILED, error);
        s->query_failed = 1;
      }
    }
  }
  if (ok && s->list_in_use) {
    s->list_position = s->backwards ? static_cast<int32_t>(set_count(s->icon_list)) : 1;
    s->current_icon = list_entry(s, s->list_position);
  } else if (ok && s->backwards) {
    // The walk can only step forward, so a backward search records the complete order first and
    // then reads it from its last entry down.
    ok = record_order(s, r->saved_stack_valid ? &r->saved_stack : nullptr);
    s->order_position = static_cast<int32_t>(wbs_count(&s->order));
    s->current_icon = order_entry(s, s->order_position);
  }
  if (!ok) {
    // Frees whatever was created before the failure and leaves an empty state, so the caller has
    // nothing to clean up.
    free_state_blocks(s);
    *s = FindState{};
    return false;
  }
  int32_t in_scope = 1;
  node_walk(start, 1, [](NodeId, void* data) -> int32_t {
    ++*static_cast<int32_t*>(data);
    return 1;
  }, &in_scope);
  // The field is 16 bits wide, so the count stops at 0x7FFF for larger scopes.
  s->icons_in_scope = static_cast<int16_t>(std::min(in_scope, 0x7FFF));
  // The clock starts after the setup, so compiling the query and recording the order do not use up
  // the first slice.
  s->slice_start = pclock_tick_ms();
  s->slice_length = FNDCHG_FIRST_SLICE;
  s->slice_state = FNDCHG_SLICE_RUNNING;
  return true;
}

bool fndchg_next_icon(FindState* s) {
  // While the terms of a matching icon are being reported the walk stays where it is, yet the
  // result is true because there is more to search.
  if (s->term_in_progress) return true;
  const NodeId cur = s->current_icon;
  if (!cur) return false;
  if (s->icons_visited < 0x7FFF) ++s->icons_visited;
  piece_hooks.show_icon_selected(cur, false);
  // The spelling checker's word check would be called here; no checker
  // library exists, so nothing is loaded or called.
  s->current_word[0] = '\0';
  NodeId next = 0;
  // Ends the search once the step limit is passed, so damaged links cannot keep it walking in a
  // circle.
  if (++s->steps > kMaxWalkSteps) {
    next = 0;
  } else if (s->list_in_use) {
    s->list_position += s->backwards ? -1 : 1;
    next = list_entry(s, s->list_position);
  } else if (s->backwards) {
    --s->order_position;
    next = order_entry(s, s->order_position);
  } else {
    next = tree_next(cur, s->scope_end, s->end_reached != 0, s->range_end != 0, s->scope, &s->walk_stack);
  }
  // Once this is 0 the search is over for good: later calls here and in fndchg_find_next return
  // false at once.
  s->current_icon = next;
  reset_icon_position(s);
  if (!next) return false;
  piece_hooks.show_icon_selected(next, true);
  // Set on entering the end icon, not on leaving it, so its contents are still visited; tree_next
  // then stops at the first icon outside.
  if (next == s->scope_end) s->end_reached = 1;
  return true;
}

bool fndchg_search_icon(FindState* s) {
  if (s->boolean_query) return boolean_search_icon(s);
  return search_icon_kinds(s);
}

// Finds one match from resume on, stores it in the state and moves resume for the next call. When
// nothing is left it returns false.
bool fndchg_match_in_text(FindState* s, const char* text, int32_t length) {
  if (s->text_done || !s->find_locked || !*s->find_locked) return false;
  length = std::clamp(length, 0, kMaxTextLength);
  // A range end of 0 means the whole text. A range from 5 to 20 in a text of 12 characters is
  // searched from 5 up to 12.
  const int32_t limit = s->range_end > 0 ? std::min<int32_t>(s->range_end, length) : length;
  const int32_t lowest = s->range_end > 0 ? std::clamp<int32_t>(s->range_start, 0, limit) : 0;
  const bool wildcard = has_wildcard(s->find_locked);
  const bool widen = s->whole_word && wildcard;
  int32_t first = -1, end = -1;
  if (!s->backwards) {
    int32_t i = s->resume < 0 ? lowest : s->resume;
    if (i >= limit) return false;
    // The position after an earlier match may lie inside a word, so it first moves on to the next
    // word start.
    if (s->whole_word && !is_word_start(text, i)) {
      while (i < limit && !is_word_start(text, i)) ++i;
    }
    for (; i < limit;) {
      end = match_at(s, text, limit, i, wildcard);
      if (end >= 0) {
        first = i;
        break;
      }
      ++i;
      if (s->whole_word) {
        while (i < limit && !is_word_start(text, i)) ++i;
      }
    }
  } else {
    // Tries start positions from right to left. Resume is capped at the last position, since the
    // text may have become shorter since the previous call.
    int32_t i = s->resume < 0 ? limit - 1 : std::min<int32_t>(s->resume, limit - 1);
    for (; i >= lowest; --i) {
      if (s->whole_word && !is_word_start(text, i)) continue;
      end = match_at(s, text, limit, i, wildcard);
      if (end >= 0) {
        first = i;
        break;
      }
    }
  }
  if (first < 0) {
    s->text_done = 1;
    return false;
  }
  // A wildcard match is widened to the complete word, with leading white space dropped. A match
  // that ends at 4 in "cats, dogs" is extended to 5 and takes in the comma.
  if (widen) {
    while (first < end && fndchg_is_white(text[first])) ++first;
    end = word_end(text, limit, end);
  }
  set_current_word(s, text, first, end);
  s->match_start = static_cast<int16_t>(first);
  // The stored end is inclusive: "cat" found at 4 gives start 4, end 6 and, going forward, resume
  // 7. The length limit keeps these values within 16 bits.
  s->match_end = static_cast<int16_t>(end - 1);
  if (s->backwards) {
    s->resume = static_cast<int16_t>(first - 1);
    // After a match at position 0 resume becomes -1, which otherwise means a fresh start. Without
    // text_done the next call would begin again at the end of the text.
    if (first - 1 < lowest) s->text_done = 1;
  } else {
    s->resume = static_cast<int16_t>(end);
  }
  // A match in a calculation leaves the punctuation flag as it was.
  if (s->current_kind == FNDCHG_KIND_TITLE || s->current_kind == FNDCHG_KIND_DISPLAY ||
      s->current_kind == FNDCHG_KIND_KEYWORDS) {
    s->punctuation = word_holds_punctuation(s->current_word);
  }
  return true;
}

// A false result has several meanings, and slice_state tells them apart: aborted after a user
// break, used when the time ran out and the caller may call again, still running when there is
// nothing more to find.
bool fndchg_find_next(FindState* s, FindSettings* r) {
  (void)r;
  if (!s->find_locked) return false;
  if (s->background) {
    // The first call uses the slice started by fndchg_begin_search; later calls restart the clock
    // with the later slice length.
    if (s->slice_calls > 0) {
      s->slice_start = pclock_tick_ms();
      s->slice_length = FNDCHG_LATER_SLICE;
    }
    ++s->slice_calls;
  } else if (utils_user_break()) {
    s->slice_state = FNDCHG_SLICE_ABORTED;
    return false;
  }
  s->slice_state = FNDCHG_SLICE_RUNNING;
  if (s->query_failed) return false;
  // The previous match stood for a whole icon without a position, so searching that icon again
  // would yield nothing new.
  if (s->advance_pending) {
    s->advance_pending = 0;
    if (!fndchg_next_icon(s)) return false;
  }
  for (;;) {
    if (!s->current_icon) return false;
    if (fndchg_search_icon(s)) {
      if (!node_get_parent(s->match_icon)) continue;  // the root's own texts are never reported
      s->found_any = 1;
      // An index hit has no position to continue from, so the icon is left on the next call.
      // During the term phase the walk must stay, as further terms may match in the same icon.
      if (s->match_start < 0 && !s->term_in_progress) s->advance_pending = 1;
      return true;
    }
    s->match_icon = 0;
    s->match_kind = 0;
    if (!fndchg_next_icon(s)) return false;
    // Checked after the step, so the next call begins with an icon not yet searched and none is
    // skipped or repeated.
    if (slice_used_up(s)) {
      s->slice_state = FNDCHG_SLICE_USED;
      return false;
    }
  }
}

void fndchg_end_search(FindState* s, FindSettings* r) {
  (void)r;
  // Also clears find_locked, so fndchg_find_next returns false until a new search is begun.
  free_state_blocks(s);
  s->match_icon = 0;
  s->match_kind = 0;
  s->match_start = s->match_end = -1;
  s->resume = -1;
}

bool fndchg_reset_counters(FindState* s) {
  // Clears the last match and the counters but keeps the walk's position, so the search can go on
  // from the current icon. The result tells whether that is possible: there must be a current icon
  // and a find text that is not empty.
  s->match_icon = 0;
  s->match_kind = 0;
  s->icons_visited = 0;
  s->found_any = 0;
  s->slice_calls = 0;
  s->slice_state = FNDCHG_SLICE_RUNNING;
  return s->current_icon != 0 && s->find_locked && *s->find_locked;
}

bool fndchg_set_change_text(FindState* s, const FindSettings* r) {
  // The copy is made first, so when memory runs out the old change text stays in place.
  MemHandle copy = fndchg_copy_text(r->change_text, FNDCHG_CHANGE_BYTES);
  if (!copy) return false;
  if (s->change_text) pmem_free(s->change_text);
  s->change_text = copy;
  return true;
}

// Points at the module's single copy, whose contents change with the next fndchg_begin_search.
const FindSettings* fndchg_get_saved_request() { return &g_saved; }

// ---------------------------------------------------------------------------
// Showing a match.

std::string fndchg_calculation_source(NodeId icon) { return stored_calculation(icon); }

uint8_t* fndchg_text_object_at(const DisplayList* list, int32_t n) {
  if (!list || n < 1) return nullptr;
  // Text objects answer the kind question with 2, the toolbox's own (which
  // pass everything else to the text object's procedure) as well.
  int32_t seen = 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    // The count goes up only for members that answer 2, because the second half is skipped for
    // others. With n = 2 the result is the second text object, however many other objects precede
    // it.
    if (dispobj_send(dispobj_of(m), DM_PLACEHOLDER_QUERY, nullptr) == 2 && ++seen == n) return m;
  }
  return nullptr;
}

bool fndchg_display_text(NodeId icon, int32_t member, std::string* out) {
  // Here the member counts from 0, unlike the number in fndchg_text_object_at, which counts from
  // 1. The output string is left unchanged on failure.
  if (!out || member < 0) return false;
  const std::vector<DisplayText> texts = display_texts(icon);
  if (static_cast<size_t>(member) >= texts.size()) return false;
  *out = texts[static_cast<size_t>(member)].text;
  return true;
}
