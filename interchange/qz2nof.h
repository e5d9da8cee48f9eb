// Reader of the icon tree of a version-2 piece, library or model: a record
// store whose tree is a compact node table and a packed property heap.
// Only one such file is open at a time; its records are read through the
// store's slot (25 for the converter).
//
// Records (numbers in the old file):
//   0xFFFF  node table: 8 bytes a node, four little-endian u16 words;
//           node count = size / 8 (2 ... 0x4000), node 0 unused
//           word 0: bits 0-13 link (next sibling when bit 15, else the
//                   parent), bit 14 in use, bit 15 the link is a sibling
//           word 1: bits 0-13 first child (0 none)
//           word 2: bits 0-3 icon type, bits 12-15 heap offset bits 16-19
//           word 3: heap offset bits 0-15 (0: no properties)
//   0xFFFE  property heap: byte 0 the heap version (0, 1, 2); at a node's
//           offset a flags byte, then the present properties in order:
//             0x01 rect, four i16 (left, top, right, bottom)   8 bytes
//             0x02 u16 response settings (type in top 4 bits) 2
//             0x04 u16 library-link number                    2
//             0x08 u32 string-pool offset of the link name    4
//             0x10 u32 time stamp                             4
//             0x80 text, NUL-terminated, at most 410 bytes    n + 1
//           heap version 0 kept the text flag in bit 2.
//   0xFDA5  string pool of the link names (optional: absent reads empty)
//
// Bit-field selector: top byte the source (0 the node's 8 table bytes as
// stored, 1 property 1 as a big-endian u16, 2 field n of the field-group
// record numbered like the node, n = second byte, at most 10 bytes read);
// third byte the first bit counted from the most significant bit of the
// first byte; low byte width - 1. Bits outside the bytes present read 0.
//
// Everything read is hostile: links and children at or above the node
// count read as none, walks stop after node-count steps, offsets and
// entries must lie inside the heap (an entry that does not reads as
// absent), a text ends at its NUL, 410 bytes or the heap's end. A link out
// of range or a walk that does not end marks the file damaged
// (qz2nof_damaged), which the converter answers with 5000.
//
// The upgraded heap lives in the reader's own block: the old file stays
// read-only and is never written. Growing the block that cannot grow fails
// the write with 8 and leaves the heap as it was.
#pragma once

#include <cstdint>

#include "core/errcode.h"

constexpr uint16_t QZ2NOF_NODE_RECORD = 0xFFFF;
constexpr uint16_t QZ2NOF_HEAP_RECORD = 0xFFFE;
constexpr uint16_t QZ2NOF_POOL_RECORD = 0xFDA5;
constexpr int32_t QZ2NOF_MAX_NODES = 0x4000;
constexpr uint32_t QZ2NOF_HEAP_LIMIT = 0x100000;
constexpr uint32_t QZ2NOF_TEXT_MAX = 410;
constexpr int32_t QZ2NOF_FIELD_MAX = 10;

// Property numbers of the heap.
constexpr int32_t QZ2NOF_PROP_RECT = 0;
constexpr int32_t QZ2NOF_PROP_RESPONSE = 1;
constexpr int32_t QZ2NOF_PROP_LINK = 2;
constexpr int32_t QZ2NOF_PROP_LINK_NAME = 3;
constexpr int32_t QZ2NOF_PROP_STAMP = 4;
constexpr int32_t QZ2NOF_PROP_TEXT = 7;

// Attaches the tree of the store open in the slot and upgrades a heap below
// version 2; 1, or 0 with everything released.
int32_t qz2nof_open(int32_t slot);
// Releases the reader's records; the second also closes the record file.
void qz2nof_close(int32_t slot);
void qz2nof_close_file(int32_t slot);

// The open slot, 0 when none.
int32_t qz2nof_slot();
int32_t qz2nof_node_count();
// Nodes in use from node 1.
int32_t qz2nof_live_count();
int32_t qz2nof_first_child(int32_t node);
int32_t qz2nof_next_sibling(int32_t node);
int32_t qz2nof_parent(int32_t node);
int32_t qz2nof_type(int32_t node);
int32_t qz2nof_in_use(int32_t node);
// 1 when the id ((slot << 16) | index) names node 1 ... count - 1 in use.
int32_t qz2nof_is_live(uint32_t node_id);
// A link or walk found out of range since the open.
int32_t qz2nof_damaged();

// Property 0 clamped to -1000 ... 2000, right raised to left and bottom to
// top; 0 (rect zeroed) when absent.
int32_t qz2nof_get_rect(int32_t node, int32_t rect[4]);
uint32_t qz2nof_get_field(int32_t node, uint32_t selector);
int32_t qz2nof_get_link_number(int32_t node);
// The texts, always terminated; the characters copied.
int32_t qz2nof_get_link_name(int32_t node, char* buffer, uint32_t size);
uint32_t qz2nof_get_stamp(int32_t node);
int32_t qz2nof_get_text(int32_t node, char* buffer, uint32_t size);
// Property 1 (0 when absent).
uint32_t qz2nof_get_response(int32_t node);

// Rewrites one property of the node's entry (value null clears it; length
// the property's size, for text the bytes without the NUL). 0, 8 when the
// heap cannot take it (full at 1 MB after one compaction, or its block
// cannot grow), 5000 for a node or property out of range.
ErrorCode qz2nof_set_property(int32_t node, int32_t property, const void* value, uint32_t length);

// The heap's used size and its unused bytes; the node's heap offset (0
// none). For checks of the placement rules.
uint32_t qz2nof_heap_size();
uint32_t qz2nof_heap_unused();
uint32_t qz2nof_offset(int32_t node);
