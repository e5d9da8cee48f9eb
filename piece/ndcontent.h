// An icon's stored contents, copied between icons of one or two worlds,
// deleted and measured (the operations over whole icons that the icon
// clipboard, the library commands and the compaction writer build on).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

// An icon's stored contents: its node record, property list, graphics
// record and the records its display list embeds, chunk list, library-link
// name and per-node stamp. These copy them between icons of one or two
// worlds, delete them and estimate their size.
constexpr int32_t NDWORLD_COPY_PROPS = 1;     // the property list and word-index items
constexpr int32_t NDWORLD_COPY_CONTENTS = 2;  // graphics, sound and movie data
constexpr int32_t NDWORLD_COPY_RELINK = 4;    // find the library link again in the target world
constexpr int32_t NDWORLD_COPY_REMAP = 8;     // remap copied bitmaps to the graphics' palette

// Copies the source icon into the already created target node; on failure
// the target keeps an empty property list and no graphics.
ErrorCode ndworld_copy_node(NodeId source, NodeId target, int32_t flags);
ErrorCode ndworld_copy_graphics(NodeId source, NodeId target, int32_t flags);
// The same for a display list of the source world that the caller has
// detached already (taken in any case), as far as it is known: unchecked,
// validated since it was detached, or validated and holding no stored
// bitmap (then, without NDWORLD_COPY_REMAP, its bytes are the copy's and
// it is written without another walk).
constexpr int32_t NDWORLD_LIST_UNCHECKED = 0;
constexpr int32_t NDWORLD_LIST_CHECKED = 1;
constexpr int32_t NDWORLD_LIST_NO_STORED = 2;
ErrorCode ndworld_copy_graphics_list(MemHandle list, int32_t source_world, int32_t known, NodeId target,
                                     int32_t flags);
// Copies one record's data to another record; 0 when the source is empty.
ErrorCode ndworld_copy_record(RecordKey source, RecordKey target);
int32_t ndworld_has_graphics(NodeId node);
ErrorCode ndworld_delete_content(NodeId node);
// Releases the icon's cursor and button references, deletes its contents,
// then the node itself.
ErrorCode ndworld_delete_node(NodeId node);
int32_t ndworld_node_size(NodeId node);
