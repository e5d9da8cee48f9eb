// Cursor areas of the running piece (engine module 17): the armed
// responses that choose the cursor or match while the pointer is inside
// their area, the areas the engine calculated for responses, and the
// cursor the running piece shows.
//
// Two lists, each kept in a record of the user records:
// - the cursor-area list, in position order (the interaction armed last at
//   the front): 10-byte entries {u16 flags, u32 response, u32 interaction};
// - the calculated-area list, sorted by response: 20-byte entries
//   {u32 response, i32 left, top, right, bottom}.
// Records hold the entries one after the other, little-endian, nothing
// else. Saved state (24 bytes, little-endian): for the cursor-area list
// then the calculated-area list, u32 count, u32 element size (10, 20),
// u16 record number, u16 0. A restore checks the state and every entry
// (a live response of the piece, its interaction its parent, known flags;
// calculated areas sorted, each response once, normalised rectangles):
// damage answers 5000.
//
// Inside record: the cursor-in-area response whose area the pointer is in
// (and the object, for a click object), its area, and whether the pointer
// leaving it ends the interaction's pending erase.
//
// Invariant: a response has at most one entry in each list.
#pragma once

#include <cstdint>

#include "engine/exmod.h"

using NodeId = uint32_t;
struct Point;
struct Rect;

// Flags of a cursor-area entry.
constexpr int32_t EXCURS_CUSTOM_CURSOR = 1;  // the response has a custom cursor
constexpr int32_t EXCURS_IN_AREA = 2;        // matches when the cursor is in its area
constexpr int32_t EXCURS_ENABLED = 4;        // not held
constexpr int32_t EXCURS_ACTIVE = 8;         // its active-if is true

constexpr int16_t EXCURS_STATE_LENGTH = 24;
constexpr int32_t EXCURS_AREA_ENTRY_SIZE = 10;
constexpr int32_t EXCURS_CALCULATED_ENTRY_SIZE = 20;

// The current cursor's numbers beside a stored cursor number.
constexpr int32_t EXCURS_PIECE_CURSOR = 0;
constexpr int32_t EXCURS_HIDDEN = -2;

// Module 17: init makes both lists and their records (8 when a record
// cannot be had), shows the arrow and updates the cursor without matching;
// restore answers 5001 for a state of another length, 8 when a record
// cannot be read, 5000 for damage; save writes both lists; free forgets
// them; free-and-discard also empties their records.
int32_t excurs_module_message(EngineMessage* message);

// Inserts the response's entry at the position (1-based; 0 or less is the
// front, beyond the end appends) with flags | EXCURS_ENABLED, and
// EXCURS_ACTIVE when the response's active-if (property 1008, true when
// missing) is true, and registers the trigger of its active-if. An entry
// the response had is removed first.
void excurs_add_area(NodeId response, int32_t position, int32_t flags);
// 1 when the response has an entry.
int32_t excurs_has_area(NodeId response);
// The entry's flags; 0 when none.
int32_t excurs_get_flags(NodeId response);
// The entry's position (1-based); 0 when none.
int32_t excurs_get_position(NodeId response);
// Sets or clears EXCURS_ENABLED / EXCURS_ACTIVE of the entry, if any.
void excurs_set_enabled(NodeId response, int32_t on);
void excurs_set_active(NodeId response, int32_t on);
// Removes the entry; the cursor is chosen again when it had a custom one.
void excurs_remove_area(NodeId response);

// The calculated-area list: storing replaces the response's rectangle;
// getting answers 1 with it, or 0 with the empty rectangle when none.
void excurs_store_area(NodeId response, const Rect& rect);
int32_t excurs_get_area(NodeId response, Rect* rect);
void excurs_forget_area(NodeId response);

// 1 when the response matches by the pointer inside its area: a click area
// (type 3) or click object (type 11) set to match on cursor in area
// (response byte 11 bit 5) and not on a double-click (bit 7 clear).
int32_t excurs_uses_cursor_in_area(NodeId response);
// The pointer leaving the inside response's area will end the pending
// erase.
void excurs_arm_leave_return();
// At the point (null: the mouse position), unless the run is paused:
// chooses the cursor, then looks for a cursor-in-area response to match
// (allow: keep a response from matching again while the pointer stays in
// its area, and forget it once the pointer is in none; perform: take the
// match). 1 when a response is found that did not match here last.
int32_t excurs_update(const Point* point, int32_t allow, int32_t perform);
// Sets the cursor the running piece shows: EXCURS_PIECE_CURSOR (0),
// EXCURS_HIDDEN, or a stored cursor number of the file (1 ... 6 standard,
// n + 50 custom cursor n).
void excurs_set_cursor(int32_t number, int32_t file);
// 1 when the piece hid the cursor.
int32_t excurs_cursor_hidden();
