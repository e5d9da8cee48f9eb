// Navigate links of Navigate icons and hot text: reading, writing and
// describing them, and the framework questions navigation asks. The stored
// layouts are in model/hyperlk.h.
#include "model/hyperlk.h"

#include <algorithm>
#include <cstring>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "model/exprsvc.h"
#include "model/hooks.h"
#include "model/node.h"
#include "model/styledtx.h"
#include "platform/pres.h"

namespace {

// Descriptions: the word of kind n is string 7132 + n (n 0 ... 9); the
// two texts no kind names follow them.
constexpr uint16_t kKindWords = 7132;
constexpr uint16_t kUnlinkedWord = 7142;
constexpr uint16_t kItselfWord = 7143;

// Folds kinds 12, 13 and 14 onto 0, 8 and 9 for the description. Other numbers pass unchanged, so
// 10, 11 and 15 stay outside the known kinds and hyperlk_describe_link words them as unlinked.
int16_t base_kind(int16_t kind) {
  switch (kind) {
    case 12: return HYPERLK_PAGE;
    case 13: return HYPERLK_FIND;
    case 14: return HYPERLK_ICON_EXPR;
    default: return kind;
  }
}

uint16_t resource_of_kind(int16_t kind) {
  if (kind == HYPERLK_FIND) return NODE_PROP_LINK_SEARCH;
  if (kind == HYPERLK_ICON_EXPR) return NODE_PROP_LINK_EXPRESSION;
  return 0;
}

// The first two of the four bytes a flags run holds, from the link.
void flags_to_bytes(const NavigationLink& link, uint8_t* bytes) {
  // Each mask cuts a field to its stored width, so an oversized value cannot spill into its
  // neighbours. Kind 9 with call and return and consider 2 gives 0x90 | 0x08 | 0x02 = 0x9A.
  bytes[0] = static_cast<uint8_t>(((link.kind & 0xF) << 4) | ((link.call_and_return & 1) << 3) |
                                  ((link.current_framework & 1) << 2) | (link.consider & 3));
  bytes[1] = static_cast<uint8_t>(((link.search_immediately & 1) << 7) | ((link.show_in_context & 1) << 6));
}

// Reverses flags_to_bytes: 0x9A gives kind 9, call and return 1, current framework 0, consider 2.
// Target and resource are left alone, because other runs supply them.
void flags_from_bytes(const uint8_t* bytes, NavigationLink* link) {
  link->kind = static_cast<int16_t>(bytes[0] >> 4);
  link->call_and_return = static_cast<int16_t>((bytes[0] >> 3) & 1);
  link->current_framework = static_cast<int16_t>((bytes[0] >> 2) & 1);
  link->consider = static_cast<int16_t>(bytes[0] & 3);
  link->search_immediately = static_cast<int16_t>(bytes[1] >> 7);
  link->show_in_context = static_cast<int16_t>((bytes[1] >> 6) & 1);
}

// False for a plain jump to a page (kind 0, no options), which hot text can hold as a target run
// alone.
bool has_flags(const NavigationLink& link) {
  return link.kind || link.call_and_return || link.current_framework || link.consider || link.search_immediately ||
         link.show_in_context;
}

// A new block with a copy of the link's additional data: a pooled
// expression (negative resource) or a property of the property owner;
// 0 when there is none or memory runs out.
MemHandle copy_resource(const NavigationLink& link) {
  if (link.resource < 0) {
    MemHandle pooled = exprsvc().embed_pool_get(link.resource);
    // A discarded block still has a handle but no contents to copy.
    if (!pooled || pmem_is_discarded(pooled)) return 0;
    const size_t size = pmem_size(pooled);
    MemHandle copy = pmem_alloc(size, 0);
    if (!copy) return 0;
    PmemLock from(pooled), to(copy);
    std::memcpy(to.data(), from.data(), size);
    return copy;
  }
  if (link.resource > 0) {
    MemHandle copy = ndgroup_get_prop_hand(link.property_owner, static_cast<uint16_t>(link.resource));
    // The out-of-memory marker is not a handle, so it becomes 0 before a caller could lock or free
    // it. A block returned from here belongs to the caller.
    return copy == MGROUP_NO_MEMORY ? 0 : copy;
  }
  return 0;
}

bool overlaps(const ModelTextRun& run, int32_t start, int32_t end) {
  // An empty range is a caret position: a run with first 3 and end 7 holds 3 and 6, but not 7.
  if (start >= end) return run.first <= start && start < run.end;
  return run.first < end && run.end > start;
}

bool is_link_run(const ModelTextRun& run) { return run.kind == MODEL_RUN_LINK || run.kind == MODEL_RUN_RAW; }

int32_t stop_at_framework(NodeId node, void*) { return node_get_type(node) == NODE_FRAMEWORK ? 0 : 1; }
int32_t stop_at_page(NodeId node, void*) { return node_is_page(node) ? 0 : 1; }

// Set while a description asks for a target's title, which for an untitled
// Navigate icon is its own description: a ring of such icons ends there.
bool g_describing = false;

void hyperlk_copy_text(char* buffer, int32_t size, const char* text) {
  if (!text) text = "";
  // Needs a size of at least 1, since size - 1 is converted to an unsigned type and a size of 0
  // would lift the limit. Longer text is cut: size 5 keeps four characters and the terminator.
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

}  // namespace

NodeId hyperlk_enclosing_framework(NodeId icon) {
  if (!node_is_valid(icon)) return 0;
  return node_walk(icon, 3, stop_at_framework, nullptr);
}

NodeId hyperlk_page_of(NodeId icon) {
  if (!node_is_valid(icon)) return 0;
  if (node_is_page(icon)) return icon;
  return node_walk(icon, 3, stop_at_page, nullptr);
}

NodeId hyperlk_get_target(NodeId icon) {
  if (node_get_type(icon) != NODE_NAVIGATE) return 0;
  int16_t target = node_get_attr(icon, NODE_ATTR_NAVIGATE_TARGET);
  // The attribute is signed, so a stored 0x8001 reads as -32767 and counts as no target.
  return target > 0 ? ndworld_node(ndworld_node_world(icon), static_cast<uint32_t>(target)) : 0;
}

void hyperlk_set_target(NodeId icon, NodeId target) {
  if (node_get_type(icon) != NODE_NAVIGATE) return;
  // Only the node number is kept. A target from another world would later resolve to whichever
  // icon has that number in this icon's world.
  node_set_attr(icon, NODE_ATTR_NAVIGATE_TARGET, static_cast<int16_t>(ndworld_node_index(target)));
}

bool hyperlk_is_unlinked(NodeId icon) {
  return node_get_type(icon) == NODE_NAVIGATE && node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND) == 0 &&
         !hyperlk_get_target(icon);
}

bool hyperlk_get_link(NodeId icon, NavigationLink* link) {
  *link = NavigationLink{};
  // Cleared and given its owners before the type test, so the link is usable even when the answer
  // is false; hyperlk_describe_link ignores the answer and relies on this.
  link->owner = link->property_owner = icon;
  if (node_get_type(icon) != NODE_NAVIGATE) return false;
  link->kind = node_get_attr(icon, NODE_ATTR_NAVIGATE_KIND);
  link->call_and_return = node_get_attr(icon, NODE_ATTR_CALL_AND_RETURN);
  link->current_framework = node_get_attr(icon, NODE_ATTR_NAVIGATE_CURRENT_FRAMEWORK);
  link->consider = node_get_attr(icon, NODE_ATTR_NAVIGATE_CONSIDER);
  link->search_immediately = node_get_attr(icon, NODE_ATTR_SEARCH_IMMEDIATELY);
  link->show_in_context = node_get_attr(icon, NODE_ATTR_SHOW_IN_CONTEXT);
  if (link->kind == HYPERLK_PAGE) link->target = hyperlk_get_target(icon);
  // Names the property by kind alone, without looking whether the icon has it; copy_resource finds
  // that out when the data is needed.
  link->resource = static_cast<int16_t>(resource_of_kind(link->kind));
  return link->kind != HYPERLK_PAGE || link->target;
}

void hyperlk_put_link(NodeId icon, const NavigationLink* link) {
  if (node_get_type(icon) != NODE_NAVIGATE) return;
  node_set_attr(icon, NODE_ATTR_NAVIGATE_KIND, link->kind);
  node_set_attr(icon, NODE_ATTR_CALL_AND_RETURN, link->call_and_return);
  node_set_attr(icon, NODE_ATTR_NAVIGATE_CURRENT_FRAMEWORK, link->current_framework);
  node_set_attr(icon, NODE_ATTR_NAVIGATE_CONSIDER, link->consider);
  node_set_attr(icon, NODE_ATTR_SEARCH_IMMEDIATELY, link->search_immediately);
  node_set_attr(icon, NODE_ATTR_SHOW_IN_CONTEXT, link->show_in_context);
  // For kinds other than 0 this writes 0, so an earlier page target does not linger under the new
  // kind.
  hyperlk_set_target(icon, link->kind == HYPERLK_PAGE ? link->target : 0);
  const uint16_t tag = resource_of_kind(link->kind);
  if (!tag || !link->resource) return;
  // The icon's own property copied onto itself is already in place.
  if (link->resource > 0 && link->property_owner == icon && link->resource == tag) return;
  // The copy is made before the property is touched, so a missing source or a lack of memory
  // leaves the old data in place. The copy remains this function's to free.
  MemHandle copy = copy_resource(*link);
  if (!copy) return;
  ndgroup_set_prop_hand(icon, tag, copy, static_cast<uint32_t>(pmem_size(copy)));
  pmem_free(copy);
}

bool hyperlk_get_text_link(NodeId icon, MemHandle editor, int32_t start, int32_t end, NavigationLink* link) {
  *link = NavigationLink{};
  link->owner = link->property_owner = icon;
  const int32_t world = ndworld_node_world(icon);
  const int32_t style_file = styledtx().ed_get_style_file(editor);
  bool found = false;
  NodeId style_link = 0;
  const int32_t count = styledtx().ed_get_run_count(editor);
  // Runs are numbered from 1. Each kind of run fills its own part of the link, so a target run and
  // a flags run over the same characters combine, while a later run of the same kind overwrites an
  // earlier one.
  for (int32_t n = 1; n <= count; ++n) {
    ModelTextRun run{};
    if (!styledtx().ed_get_run(editor, n, &run) || !overlaps(run, start, end)) continue;
    switch (run.kind) {
      case MODEL_RUN_LINK: {
        const uint32_t index = static_cast<uint32_t>(run.value);
        // A number naming no live icon of the world is damage: no target.
        const NodeId target = index > 0 && index <= 0xFFFF ? ndworld_node(world, index) : 0;
        if (target && node_is_valid(target)) {
          link->target = target;
          found = true;
        }
        break;
      }
      case MODEL_RUN_RAW: {
        uint8_t bytes[4];
        const int32_t value = run.value;
        // Copies the value's bytes in memory order, just as hyperlk_set_text_link packed them, so
        // the two agree whatever the byte order of the machine.
        std::memcpy(bytes, &value, sizeof bytes);
        flags_from_bytes(bytes, link);
        found = true;
        break;
      }
      case MODEL_RUN_EMBEDDED_STORED:
        // Does not count as finding a link: additional data means nothing without a kind, and a
        // nonzero kind comes with a flags run.
        link->resource = static_cast<int16_t>(run.value);
        break;
      case MODEL_RUN_STYLE: {
        const int32_t navigate = model_hooks.txtstyle_get_navigate_link(run.value, style_file);
        // Only remembered, since a direct run may still follow. The number belongs to the style
        // file's world, not to the icon's.
        if (navigate > 0) style_link = ndworld_node(style_file, static_cast<uint32_t>(navigate));
        break;
      }
      default:
        break;
    }
  }
  if (found || !style_link) return found;
  // Refills the whole link, dropping a resource picked up from the runs. Only the owner is then
  // put back to the icon; the property owner stays the style's Navigate icon, where the additional
  // data lives.
  found = hyperlk_get_link(style_link, link);
  link->owner = icon;
  return found;
}

void hyperlk_remove_text_links(MemHandle editor, int32_t start, int32_t end, bool inside_only) {
  // Runs backwards because a deletion renumbers the runs after it: once run 3 of 4 is gone, the
  // old run 4 is number 3, and it has already been visited.
  for (int32_t n = styledtx().ed_get_run_count(editor); n >= 1; --n) {
    ModelTextRun run{};
    if (!styledtx().ed_get_run(editor, n, &run) || !is_link_run(run)) continue;
    // For the range 5 to 10, a run from 3 to 7 is hit by overlap but not with inside_only; a run
    // from 5 to 10 is hit either way.
    const bool hit = inside_only ? run.first >= start && run.end <= end : run.first < end && run.end > start;
    if (hit) styledtx().ed_delete_run(editor, n);
  }
}

bool hyperlk_set_text_link(MemHandle editor, const NavigationLink* link) {
  int16_t start = 0, end = 0;
  if (!styledtx().ed_get_selection(editor, &start, &end)) return false;
  if (start >= end) return false;
  // Old runs must go first: a plain page link adds no flags run, so an old one left here would
  // still lend it its kind and options.
  hyperlk_remove_text_links(editor, start, end, false);
  bool ok = true;
  if (link->kind == HYPERLK_PAGE && link->target) {
    const int32_t index = static_cast<int32_t>(ndworld_node_index(link->target));
    // The append stands before "&& ok" so that it is made even after an earlier failure. A false
    // answer can therefore leave part of the link in the text.
    ok = styledtx().ed_append_run(editor, ModelTextRun{start, end, index, MODEL_RUN_LINK}) != 0 && ok;
  }
  if (has_flags(*link)) {
    uint8_t bytes[4] = {};
    flags_to_bytes(*link, bytes);
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    ok = styledtx().ed_append_run(editor, ModelTextRun{start, end, value, MODEL_RUN_RAW}) != 0 && ok;
  }
  if (link->resource) {
    if (MemHandle copy = copy_resource(*link)) {
      const int32_t slot = exprsvc().embed_pool_add(copy);
      // Until the pool accepts the copy, it is freed here. After that it is reached by its slot,
      // which is given back if no run could be added to name it.
      if (!slot) {
        pmem_free(copy);
        ok = false;
      } else if (!styledtx().ed_append_run(editor, ModelTextRun{start, end, slot, MODEL_RUN_EMBEDDED_STORED})) {
        exprsvc().embed_pool_free(slot);
        ok = false;
      }
    }
  }
  return ok;
}

void hyperlk_describe_link(NodeId icon, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  NavigationLink link{};
  hyperlk_get_link(icon, &link);
  const int16_t kind = base_kind(link.kind);
  // Kind 12 names its page like kind 0, though only kind 0 reads as a
  // link with a target.
  if (kind == HYPERLK_PAGE) link.target = hyperlk_get_target(icon);
  // Testing icon as well keeps a null icon, whose target is also 0, from being described as linked
  // to itself.
  if (kind == HYPERLK_PAGE && link.target == icon && icon) {
    hyperlk_copy_text(buffer, size, pres_find_string(kItselfWord));
    return;
  }
  if (kind < HYPERLK_PAGE || kind > HYPERLK_ICON_EXPR || (kind == HYPERLK_PAGE && !link.target)) {
    hyperlk_copy_text(buffer, size, pres_find_string(kUnlinkedWord));
    return;
  }
  // The range test above keeps the number within the kind words: kind 3 gives string 7135, and
  // kind 9 gives the last, 7141.
  hyperlk_copy_text(buffer, size, pres_find_string(static_cast<uint16_t>(kKindWords + kind)));
  // A nested call, made while a title is being fetched, stops at the kind's word. For untitled
  // icons A and B linked to each other, describing A asks for B's title, and B answers without
  // asking for A's.
  if (kind != HYPERLK_PAGE || g_describing) return;
  char title[410];
  g_describing = true;
  node_get_title(link.target, title, sizeof title);
  g_describing = false;
  const size_t used = std::strlen(buffer);
  // The title is added whole or not at all, and the strict comparison leaves room for the
  // terminator: with size 20 and a word of 12 characters, a title of 7 fits and one of 8 is left
  // out.
  if (used + std::strlen(title) < static_cast<size_t>(size)) std::strcat(buffer, title);
}
