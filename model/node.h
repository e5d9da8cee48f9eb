// Node records and the icon tree. Every icon of an open world is a node: a
// small fixed record in its group's node chunk, plus a property list for
// everything of variable size. This module creates, deletes, links, moves,
// walks and classifies nodes, keeps their change stamps, reads and writes
// their small settings by AttrId, and stores their titles in the world's
// title pool.
//
// NodeRecord (little-endian, byte-packed):
//   0  u32 word 0: title offset bits 0-19 in bits 0-19 and bits 20-21 in
//        bits 22-23; bit 20 attached calculation; bit 21 prevent automatic
//        erase; bits 24-27 ResponseType; bits 28-31 IconTypeCode (0 free)
//   4  u16 parent   6 u16 next sibling   8 u16 first child (list 2)
//   10 response area (size by response type), then type area (by icon
//      type); index 1 carries 20 more bytes of file-wide settings.
// Links are bare indices of the same world. A Framework heads lists 3 and 4
// in type-area bytes 0-1 and 2-3.
//
// Invariants:
// - a group chunk read from a file is checked when it loads: a table that
//   does not fit, or a used record shorter than its type needs, makes the
//   chunk unreadable (its nodes read as free, nothing is written to it).
//   Only a root shorter than 30 bytes is accepted, in files older than
//   version 11 (their upgrade expands it); it reads at full size, zeros
//   after the stored bytes;
// - every walk over stored links visits each node at most once (climbing
//   parents takes at most as many steps as the world has indices) and
//   stops at a link outside the world's capacity, so a damaged tree ends a
//   walk instead of hanging it;
// - title offsets of every live node are adjusted when a title changes
//   length, so no offset goes stale: every record read through this module
//   shows its current offset (later records may take a move when they are
//   next read), and node_settle_title_offsets writes every pending move
//   into the chunks before they are saved.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "platform/pmem.h"

// Sets the title offset bits of a record image's word 0.
void node_image_set_title_offset(uint8_t* image, uint32_t offset);

// Record access.
// The node's record in its loaded group chunk (loading and checking the
// chunk on first use); a static zero record when the node is out of range
// or its chunk cannot be loaded. *stored (when given) gets the record's
// stored length. Valid until the next operation that may move the chunk.
const uint8_t* node_load_record(NodeId id, int32_t* stored = nullptr);
const uint8_t* node_get_record(NodeId id);
// The records of the 256 slots of a node group, each as node_load_record
// answers for it, from one lookup of the world and the chunk: records[s]
// for index 256 * group + s. Valid like node_load_record's answer (a short
// root's padded read is the one node_load_record gives).
void node_load_group(int32_t world, int32_t group, const uint8_t** records);
// Stores an image of the size its word 0 implies as the slot's record;
// 0, 8 when the chunk cannot grow, or the store's error (5000 for a chunk
// that cannot be loaded).
ErrorCode node_write_record(NodeId id, const uint8_t* image);
// 10 + response area + type area (+ 20 for index 1).
int32_t node_get_record_size(NodeId id, const uint8_t* image);
int32_t node_get_type(NodeId id);
int32_t node_get_response_type(NodeId id);
bool node_is_valid(NodeId id);
// Whether a record of the type is a live node (what node_is_valid asks).
bool node_type_is_valid(int32_t type);
int32_t node_count_icons(int32_t world);

// Creation and deletion.
// Slot 0 asks for the first free slot from the world's hint; the node is
// created unlinked. 0 on failure.
NodeId node_create(int32_t world, int32_t type, const char* title, uint32_t slot);
void node_delete(NodeId id);
uint32_t node_find_free_slot(int32_t world, uint32_t from, uint32_t count);
// Room for at least count indices; 1 or 0.
int32_t node_grow(int32_t world, int32_t count);

// Tree links.
NodeId node_get_parent(NodeId node);
NodeId node_get_next(NodeId node);
NodeId node_get_first_child(NodeId node);
NodeId node_get_last_child(NodeId node);
NodeId node_get_prev_sibling(NodeId node);
NodeId node_get_list_head(NodeId node, int32_t list);
void node_set_list_head(NodeId node, NodeId head, int32_t list);
int32_t node_get_list_of(NodeId parent, NodeId node);
// how 1: after anchor in its list; 2, 3, 4: first of that list of anchor.
// 1 on success; 0 with nothing changed for another how, a list 3 or 4 of
// an anchor that is not a Framework, nodes of different worlds, a node
// that is not live, or a place inside the node's own subtree.
int32_t node_link(NodeId node, NodeId anchor, int32_t how);
int32_t node_link_at(NodeId node, NodeId parent, int32_t list, int32_t position);
void node_unlink(NodeId node);
// 1 when the run first ... last was moved below new_parent.
int32_t node_group_run(NodeId first, NodeId last, NodeId new_parent);
void node_ungroup(NodeId node);
// The same for a caller that knows the sibling before first (before node;
// 0 when it heads its list), so that the list is not walked to find it. A
// hint that does not hold is not used.
int32_t node_group_run_after(NodeId prev, NodeId first, NodeId last, NodeId new_parent);
void node_ungroup_after(NodeId prev, NodeId node);
void node_clear_root_child(int32_t world);
void node_set_list_head_in_image(uint8_t* image, int32_t list, uint32_t head);

// Positions and counts.
NodeId node_get_nth_in_list(int32_t n, NodeId parent, int32_t list);
NodeId node_nth_child(int32_t n, NodeId parent);
int32_t node_get_position(NodeId node);
int32_t node_count_children(NodeId node);
int32_t node_count_list(NodeId node, int32_t list);

// Walks. Modes: 0 list 2 of start; 1 descendants pre-order; 2 later
// siblings; 3 ancestors, nearest first; 4 the icons of start's map window;
// 5 every live index in order; 6 mode 0 on index 2; 7 start, then mode 1;
// 8 descendants post-order; 9 mode 8, then start. Lists 2, 3, 4 in that
// order at every level. Returns the node for which fn answered 0, else 0.
using NodeWalkFn = int32_t (*)(NodeId node, void* data);
NodeId node_walk(NodeId start, int32_t mode, NodeWalkFn fn, void* data);
// Modes 1, 7, 8, 9 with fn answering 1 (go into the children), 2 (skip
// them) or anything else (stop).
NodeId node_walk_pruned(NodeId start, int32_t mode, NodeWalkFn fn, void* data);

// Predicates.
bool node_is_within(NodeId node, NodeId ancestor);
bool node_is_branching(NodeId node);
bool node_is_attached(NodeId node);
bool node_is_response(NodeId node);
bool node_is_decision_path(NodeId node);
bool node_is_page(NodeId node);
bool node_is_choice(NodeId node);
bool node_has_display(NodeId node);

NodeId node_get_next_in_flow(NodeId node);
NodeId node_get_branch_owner(NodeId node);
NodeId node_get_display_map(NodeId node);
// 0 when the node and everything reachable through lists 2-4 are valid;
// 5000 at an invalid node, a link outside the world or a cycle.
ErrorCode node_check_subtree(NodeId node);

// A count that grows at every write of a node record and every load of a
// node chunk, so that a form kept beside the tree (a map's layout) can tell
// that it may be stale.
uint32_t node_get_edit_count();

// Stamps.
bool node_get_change_stamp(NodeId id, uint32_t* stamp);
void node_set_change_stamp(NodeId id, uint32_t stamp);
void node_stamp_now(NodeId id);
void node_mark_changed(NodeId id);

// The graphics record of Display and Interaction icons (type-area bytes 4-5).
uint16_t node_get_graphics_record(NodeId id);
// The same from a record image (one read of a record serves several fields).
uint16_t node_image_graphics_record(const uint8_t* image);
uint16_t node_ensure_graphics_record(NodeId id);
void node_delete_graphics_record(NodeId id);

// The comment (property 29).
int32_t node_get_comment(NodeId id, char* buffer, int32_t size);
ErrorCode node_set_comment(NodeId id, const char* text);

// A 454-byte snapshot: the record image at 0, the title (up to 410 bytes)
// at 44. Restoring writes both back only while the node's links are still
// those of the snapshot; returns whether it restored.
MemHandle node_save_snapshot(NodeId id);
int32_t node_restore_snapshot(NodeId id, MemHandle block);

// Icon attributes by id (AttrId and the named ids: core/nodeattr.h). An id
// reaches only the bytes of its own area: one that lies outside reads 0 and
// writes nothing.

// Reads by the rules above: 0 for index 0, an invalid kind or selector, an
// absent area or a field outside it. Values travel as 16-bit integers;
// kinds 3 and 4 move 1 byte or a little-endian u16 (other lengths read 0).
int16_t node_get_attr(NodeId id, AttrId attr);
// The same for a bit-field or byte id, read from a record image of the node
// (a selector reads 0).
int16_t node_image_get_attr(NodeId id, const uint8_t* image, AttrId attr);
// A bit-field write replaces only the masked bits. Does nothing where a
// read gives 0 for want of a place.
void node_set_attr(NodeId id, AttrId attr, int16_t value);
// Copy the length bytes of a kind-3 or kind-4 id; 1, or 0 (nothing
// copied) when the area is absent or does not hold them.
int32_t node_get_attr_bytes(NodeId id, AttrId attr, void* out);
int32_t node_set_attr_bytes(NodeId id, AttrId attr, const void* in);
// 16 bytes: the response type (i16) and the response area (up to 14
// bytes), zero-filled.
constexpr int32_t NODE_RESPONSE_BUFFER = 16;
void node_get_response_area(NodeId id, uint8_t* buffer);
// Sets the response type and area from such a buffer, keeping word 0's
// other bits, the links and the type area (the record changes size).
ErrorCode node_set_response_area(NodeId id, const uint8_t* buffer);
// Rebuilds the record for the new response type (0 ... 15), carrying over
// the fields both types have; also when the type does not change.
ErrorCode node_set_response_type(NodeId id, int32_t type);

// Titles.
// The stored title (always terminated); an untitled Navigate icon whose
// title was not given by the author shows the description of its link.
void node_get_title(NodeId id, char* buffer, int32_t size);
// 1 on success; 0 when the pool cannot take it (the old title stays).
int32_t node_set_title(NodeId id, const char* text);
void node_remove_title(NodeId id);
// The hash of a title as the title hash table keeps it.
uint16_t node_title_hash(const char* title);
// The hash table of a world that is not a library: recomputed from every
// titled node below index 1, written to its record, dropped.
void node_rebuild_title_hash(int32_t world);
ErrorCode node_save_title_hash(int32_t world);
void node_release_title_hash(int32_t world);
// Writes every title offset move not yet taken into the node chunks; called
// before the chunks are read whole (saving).
void node_settle_title_offsets(int32_t world);
// Adds the icon tree's world keeper (core/worldkeep, slot TITLES): the
// title hash rebuilt when the current piece opens, pending title moves
// written before a save, the hash dropped when a world closes.
void node_add_world_keeper();
// Installs the icon tree as the service the world code asks (core/ndtree).
void node_install_tree_service();
// The first node (other than index skip) whose title equals text ignoring
// case (at most 409 characters compared); 0 when none. *unique, when
// given, gets 1 when exactly one such node exists, else 0.
NodeId node_find_by_title(int32_t world, const char* text, uint32_t skip, int32_t* unique);
// The largest number that follows the stem (compared without case) in the
// stored title of a node below index 1 of the world: blanks, an optional
// sign and digits read after the stem, saturated at 2147483647; 1 when no
// title gives a larger one.
int64_t node_highest_number_after(int32_t world, const char* stem);
// node_walk that calls fn(node, title, data) only for live nodes with a
// non-empty stored title; the node where fn answered 0, else 0.
using NodeTitleFn = int32_t (*)(NodeId node, const char* title, void* data);
NodeId node_walk_titled(NodeId start, int32_t mode, NodeTitleFn fn, void* data);

// Response rectangles of click areas (3), move objects (4), push buttons
// (7) and click objects (11): four i16 in response bytes 1-8. Read as a
// Rect with each coordinate limited to -1000 ... 2000 and right and bottom
// raised to left and top; non-zero unless all four are 0. Other types
// answer 0 and leave the rect alone.
struct Rect;
int32_t node_get_response_rect(NodeId id, Rect* rect);
// Stores the four values (each saturated to the i16 range); a null rect
// stores zeros. Nothing for other types.
void node_set_response_rect(NodeId id, const Rect* rect);
// The area flag by response type: 3 byte 11 bit 2, 4 byte 9 bit 4, 7 byte
// 11 bit 5; other types read 0 and write nothing.
int32_t node_get_response_area_flag(NodeId id);
void node_set_response_area_flag(NodeId id, int32_t value);
