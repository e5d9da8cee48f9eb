// Links of Navigate icons and hot text: where to go (a page, a page of the
// framework, a search, a computed page, back through the history) and how
// (jump, or call and return), read and written as one NavigationLink from
// either place, and described in words.
//
// On a Navigate icon the target is kept as the low half of the target's id
// in type-area bytes 0-1 (a target always lies in the Navigate icon's own
// world); the kind and flags in type-area bytes 2-3:
//   byte 2: bits 4-7 kind, bit 3 call and return, bit 2 current framework,
//           bits 0-1 consider
//   byte 3: bit 7 search immediately, bit 6 show in context
// Additional data (the search settings of kind 8, the expression of kind 9)
// is node property 1046 / 1045 of the icon.
//
// In hot text the link is held by runs of the text's run list over the
// linked characters: ED_RUN_LINK (the target's node number), ED_RUN_RAW
// (four bytes laid out like type-area bytes 2-5), ED_RUN_EMBEDDED_STORED
// (an expression slot holding the additional data), and style runs whose
// style carries a Navigate To link (read from the style's Navigate icon).
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmem.h"

// Link kinds (4 bits).
constexpr int16_t HYPERLK_PAGE = 0;
constexpr int16_t HYPERLK_NEXT = 1;
constexpr int16_t HYPERLK_PREV = 2;
constexpr int16_t HYPERLK_FIRST = 3;
constexpr int16_t HYPERLK_LAST = 4;
constexpr int16_t HYPERLK_EXIT = 5;
constexpr int16_t HYPERLK_BACKUP = 6;
constexpr int16_t HYPERLK_RECENT = 7;
constexpr int16_t HYPERLK_FIND = 8;
constexpr int16_t HYPERLK_ICON_EXPR = 9;

struct NavigationLink {
  uint32_t target;          // destination page (kind 0), in the owner's world; 0 none
  uint32_t owner;           // the Navigate icon, or the display holding the hot text
  uint32_t property_owner;  // the icon whose property `resource` names
  int16_t resource;         // > 0 a property of property_owner, < 0 a pooled expression slot
  int16_t kind;
  int16_t call_and_return;
  int16_t current_framework;
  int16_t consider;
  int16_t search_immediately;
  int16_t show_in_context;
};

// The nearest ancestor that is a Framework icon, or 0.
NodeId hyperlk_enclosing_framework(NodeId icon);
// The icon itself or its nearest ancestor that is a page of a Framework
// (attached in the framework's list 2), or 0.
NodeId hyperlk_page_of(NodeId icon);

// The target stored on a Navigate icon (same world); 0 when there is none,
// the stored number is not positive, or the icon is no Navigate icon.
NodeId hyperlk_get_target(NodeId icon);
// Stores the target's node number on a Navigate icon; 0 removes the link.
// Nothing for other icons.
void hyperlk_set_target(NodeId icon, NodeId target);
// True when the kind is 0 and no target is stored.
bool hyperlk_is_unlinked(NodeId icon);

// Fills the link from a Navigate icon (the target only for kind 0; owner
// and property owner the icon; resource 1046 for kind 8, 1045 for kind 9,
// else 0). True when the kind is not 0 or a target exists.
bool hyperlk_get_link(NodeId icon, NavigationLink* link);
// Stores the fields and the target (0 unless the kind is 0) on a Navigate
// icon; for kind 8 or 9 with a resource, copies that data into property
// 1046 / 1045 (an absent source leaves the property as it was).
void hyperlk_put_link(NodeId icon, const NavigationLink* link);

// Links in styled text. The editor (a styled-text editor's handle) is read
// and changed through model_hooks (model/hooks.h): its runs, its selection,
// its style file, and the pool of embedded expressions.
// Collects the link of the hot text of the editor overlapping [start, end)
// (an empty range: the runs holding start); later runs win. When no run
// gives a direct link but a style does, the link is read from that style's
// Navigate icon with the owner set to the icon. Whether a link was found.
bool hyperlk_get_text_link(NodeId icon, MemHandle editor, int32_t start, int32_t end, NavigationLink* link);
// Replaces the link runs over the editor's selection by the link's: a
// target run (kind 0 with a target), a flags run (any flag or a kind other
// than 0) and, with a resource, an expression-slot run holding a pooled
// copy of the data. False when the selection is empty or a run could not
// be added.
bool hyperlk_set_text_link(MemHandle editor, const NavigationLink* link);
// Removes the target and flags runs overlapping [start, end), or with
// inside_only those lying entirely within it.
void hyperlk_remove_text_links(MemHandle editor, int32_t start, int32_t end, bool inside_only);

// Writes the description of the icon's link into the buffer (always
// terminated): the kind's word, or "Navigate to " and the target's title.
void hyperlk_describe_link(NodeId icon, char* buffer, int32_t size);
