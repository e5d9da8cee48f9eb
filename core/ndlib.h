// Library-link names: the key that ties an icon linked to a library icon
// to that icon. A world keeps them in its link-name heap (a StringPool,
// header slot 9), reached from the per-node link-name table (header slot 4):
// one u32 per node index,
//   bits 0-7   flags of the icon model, kept unchanged here
//   bits 8-31  byte offset of the node's name in the heap; below 256
//              means no name.
// The library-link number of an icon is type-area bytes 0-1 of Display,
// Interaction, Calc, Movie and Sound icons.
//
// Invariants: nodes 0 ... 6 never have a name; when a name changes length
// every entry of the table whose offset lies beyond it moves with it; a
// stored table shorter than the world's capacity is refused (5000).
#pragma once

#include <cstdint>

#include "core/ndworld.h"

constexpr uint32_t NDLIB_NO_NAME = 256;  // entries below this have no name

// (node, name, context); returning 0 stops the walk.
using NdlibCallback = int32_t (*)(NodeId node, const char* name, void* context);

// Loads the link-name table on first use; 1 when the world has it.
int32_t ndlib_load_link_table(int32_t world);
// When absent: a zeroed table of capacity x 4 bytes under slot 4, written.
int32_t ndlib_new_link_table(int32_t world);
// Makes sure of the table, then an empty heap written under slot 9.
int32_t ndlib_new_link_heap(int32_t world);
// Attaches the stored heap on first use; 0 when the table or heap is missing.
int32_t ndlib_load_link_heap(int32_t world);

// The library-link number (0 for icon types that have none).
int32_t ndlib_get_link(NodeId node);
void ndlib_set_link(NodeId node, int32_t number);

// Copies the node's name (truncated, always terminated); "" when none.
void ndlib_get_link_name(NodeId node, char* buffer, int32_t size);
// Sets the node's name; an empty name clears it. 1 on success.
int32_t ndlib_set_link_name(NodeId node, const char* name);
void ndlib_clear_link_name(NodeId node);
// Every used node index from 7 with a name, in order; the node where the
// callback answered 0, else 0.
NodeId ndlib_for_each_link_name(int32_t world, NdlibCallback callback, void* context);
// The first node of the icon type (other than index skip) from 7 whose
// name equals name ignoring case; 0 when none.
NodeId ndlib_find_link_name(int32_t world, int32_t type, const char* name, uint32_t skip);
// Makes the name in the buffer unique among the names of icons of that
// type: its trailing digits replaced by one more than the highest number
// that follows the same stem.
void ndlib_make_unique_link_name(int32_t world, int32_t type, char* buffer, int32_t size);
