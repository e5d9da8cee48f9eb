// Chunk lists tied to icons: an icon's content chunk list is its property
// 35, the ChunkList block stored unchanged. A list made from a property is
// checked first: its length must be 4 + 4 x its count, else it reads as
// missing (the store's last error is then 5000).
//
// Invariant: a node's property 35 never names chunks that have been
// deleted: replacing or emptying a list removes the property with them.
#pragma once

#include <cstdint>

#include "core/chunk.h"
#include "core/ndworld.h"

MemHandle ndchunk_new_list(int32_t world);
// A new list object from the node's property 35, its owner set to the
// node; null when the node has none.
MemHandle ndchunk_get_list(NodeId node);
// Stores the list as the node's property 35 and frees the list object.
// Node 0: the list's chunks are deleted. With replace, the node's previous
// chunks are deleted first. A list without chunks leaves the node without
// property 35.
ErrorCode ndchunk_attach_list(NodeId node, MemHandle list, int32_t replace);
// Frees a list object; with store it is first written back as property 35
// of its owner (a list without chunks removes the property).
ErrorCode ndchunk_release_list(MemHandle list, int32_t store);
void ndchunk_delete_chunks(MemHandle list);
int32_t ndchunk_count_chunks(NodeId node);
int32_t ndchunk_count(MemHandle list);
int32_t ndchunk_total_size(NodeId node);
int32_t ndchunk_chunk_size(MemHandle list, int32_t n);
MemHandle ndchunk_load_chunk(MemHandle list, int32_t n);
// A copy of chunk n that the caller owns; 8 when it cannot be had.
ErrorCode ndchunk_take_chunk(MemHandle list, int32_t n, MemHandle* block, int32_t* size);
void ndchunk_release_chunk(MemHandle list, int32_t n);
void ndchunk_purge_chunk(MemHandle list, int32_t n);
ErrorCode ndchunk_write_chunk(MemHandle list, int32_t n, MemHandle block, int32_t length);
// Gives the target a copy of the source's chunks.
ErrorCode ndchunk_copy_chunks(NodeId source, NodeId target);
