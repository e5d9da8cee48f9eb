// Flowline markers of the current piece (world 1): the start flag (0), the
// stop flag (1) and the paste marker (2).
//
// A marker stands between icons of one node list: before the icon at a
// 1-based position, or after the last icon (position = count + 1). It
// keeps that place while icons are inserted, moved, deleted, grouped and
// ungrouped (mark_note_*), is drawn and hit-tested in map windows, copied
// into the Undo record and stored with the piece.
//
// MarkRecord, also the stored and Undo form (10 bytes, little-endian,
// field by field):
//   0  i16  position; 0: not set
//   2  u16  index of the parent icon in world 1; 0: not set
//   4  u16  list of the parent holding the place: 2 (children, or the
//           branches of a branching icon), 3 or 4 (a framework's panes)
//   6  u32  stamp: a counter raised whenever any marker is set; the larger
//           stamp was set later
// Stored as fields 1, 2, 3 (markers 0, 1, 2) of a field-group record whose
// number header slot 21 of the piece keeps. A stored record is untrusted:
// a position below 1 or a parent index that names no live icon reads as
// "not set"; a list outside 2 ... 4 becomes its low byte when that is 2, 3
// or 4, else 2 (lists 3 and 4 only stand under a Framework; elsewhere 2).
//
// Symbols: start flag 39, stop flag 40, paste marker 37 on a flowline and
// 38 among branches. A marker's rectangle is its symbol's height + 1 wide
// and its height high, placed by the symbol's hot spot.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "piece/hooks.h"  // the markers MARK_START_FLAG, MARK_STOP_FLAG, MARK_PASTE
#include "platform/pgdi.h"
#include "platform/pmsg.h"

constexpr int32_t MARK_COUNT = 3;
constexpr int32_t MARK_RECORD_SIZE = 10;
constexpr int32_t MARK_HEADER_SLOT = 21;  // the piece's marker record
constexpr int32_t MARK_NONE = -1;         // no flag hit

struct MarkRecord {
  int16_t position;
  uint16_t parent;  // index in world 1
  uint16_t list;
  uint32_t stamp;
};

// A marker is valid when its position is not 0 and its parent index names a
// live icon of the piece. An invalid parent clears the marker; a position
// beyond count + 1 is lowered to count + 1.
bool mark_validate(int32_t marker);
// The place after validation; false (outputs untouched) when not valid.
bool mark_get(int32_t marker, int32_t* position, NodeId* parent, int32_t* list);
// The icon the marker stands before; after the last icon the negated id of
// that icon; in an empty list the negated id of the parent; 0 when not set.
int32_t mark_get_marker_icon(int32_t marker);
// A piece is open and the marker is valid.
bool mark_is_set(int32_t marker);
uint32_t mark_get_stamp(int32_t marker);
// Sets the place with a new stamp (setting the start flag asks for a Trace
// window refresh). Nothing is redrawn.
void mark_set(int32_t marker, uint16_t parent_index, int32_t position, int32_t list);
// With a window and a point: the marker goes where an icon dropped there
// would be inserted (branch places allowed); without them it is cleared.
// The old place is redrawn and the marker drawn at once at the new one.
void mark_place_at_point(WindowId window, int32_t marker, const PPoint* point);

// The map window that shows the marker's list (for a branch place the
// window of the map holding the branching icon); 0 when not open or not
// valid.
WindowId mark_get_window(int32_t marker);
// Where the marker is drawn: its window, the symbol's hot spot and whether
// it stands among branches; false when it is not drawn (not valid, no
// window, or a branch column scrolled out of view).
bool mark_get_location(int32_t marker, WindowId* window, PPoint* point, bool* branch);
// Draws the marker when it lies in the window and meets the area (null:
// everywhere), in the window-text colour on the window colour.
void mark_draw(WindowId window, GdiId dc, int32_t marker, const PRect* area);
// Marks the marker's rectangle for redraw.
void mark_invalidate(int32_t marker);
void mark_invalidate_in_window(WindowId window);
// The flag (0 or 1) whose rectangle holds the point, the later-set one
// first; MARK_NONE when neither.
int32_t mark_hit_test(WindowId window, PPoint point);

// Keeping places; each moved marker is redrawn at its old and new place.
// After the icon was linked (a new icon leaves a marker at its place after
// it; an icon put back leaves it before it).
void mark_note_insert(NodeId icon, bool new_icon);
// After an icon moved from (old parent, list, position) to (new parent,
// list, position), positions as in the lists after the move.
void mark_note_move(NodeId old_parent, int32_t old_list, int32_t old_position, NodeId new_parent,
                    int32_t new_list, int32_t new_position);
// Before the icons of the KeySet (icon indices of world 1) are deleted.
// Whatever the set's order, the icons are taken from the last to the first
// in flowline order, each at its place before any of them goes.
void mark_note_delete(MemHandle deleted);
// The same for icons given by id (icons of other worlds are passed over).
void mark_note_delete(const NodeId* deleted, int32_t count);
// After an edit carried the marker to another place (Group): the place
// changes, the stamp stays, for the author did not set it; redrawn at its
// old and new place.
void mark_carry(int32_t marker, uint16_t parent_index, int32_t position, int32_t list);
// After count icons from first on in (parent, list) were grouped into the
// Map icon: markers between them move into the Map's list 2.
void mark_note_group(NodeId parent, int32_t list, NodeId map, int32_t first, int32_t count);
// After the Map icon at map_position of (new parent, list) was dissolved:
// markers of its list 2 move into that list.
void mark_note_ungroup(NodeId map, NodeId new_parent, int32_t list, int32_t map_position);

// Undo: copies of the records in their stored form; restoring redraws each
// marker whose record differs.
void mark_save_all(uint8_t records[MARK_COUNT][MARK_RECORD_SIZE]);
void mark_save_one(int32_t marker, uint8_t record[MARK_RECORD_SIZE]);
void mark_restore_all(const uint8_t records[MARK_COUNT][MARK_RECORD_SIZE]);

// Writes the three markers into the piece (markers 2, 1, 0), making the
// record and entering it in header slot 21 when missing; 0 or the store's
// error. Reads them back when the piece opens (a missing record or field
// reads as "not set").
ErrorCode mark_store();
void mark_load();
