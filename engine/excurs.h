// Cursor areas of the running piece (engine module 17): the armed
// responses that choose the cursor or match while the pointer is inside
// their area, and the areas the engine calculated for responses.
//
// Two lists live in memory for the run:
// - the cursor-area list, in position order (the interaction armed last at
//   the front): one entry per response with its flags and interaction;
// - the calculated-area list: one rectangle per response, by response.
// Both start empty at init and are emptied when the module is freed; the
// module keeps no saved state (length 0) yet, so a resumed run starts
// with both empty.
//
// Not here yet: choosing the cursor and matching cursor-in-area responses
// (excurs_update finds nothing to do), the rule that the pointer leaving
// an area ends a pending erase (excurs_arm_leave_return does nothing), and
// keeping the lists with the user records.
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

// Module 17: init, free and free-and-discard empty both lists; an init
// reports the state length 0. Every message answers 0.
int32_t excurs_module_message(EngineMessage* message);

// Inserts the response's entry at the position (1-based; 0 or less is the
// front, beyond the end appends) with flags | EXCURS_ENABLED, and
// EXCURS_ACTIVE when the response's active-if (property 1008, true when
// missing) is true. An entry the response had is removed first.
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
// Arms the rule that the pointer leaving the area ends the pending erase.
void excurs_arm_leave_return();
// Updates the cursor and the cursor-area matches at the point (null: the
// mouse position).
void excurs_update(const Point* point, int32_t allow, int32_t perform);
