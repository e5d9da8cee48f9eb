// The engine's display objects in the presentation list, as other code
// reaches them: every engine object ends with a 170-byte engine part that
// names the icon it shows, its role for that icon and its display sequence
// number.
//
// Engine part, counted from the record's end (little-endian):
//   166 i32 icon (NodeId)   162 i16 role   4 u32 display sequence number
// A record too short to hold the member header and the engine part is not an
// engine object.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"

using NodeId = uint32_t;

constexpr int32_t EXOBJ_PART_SIZE = 170;
constexpr int32_t EXOBJ_ICON_FROM_END = 166;
constexpr int32_t EXOBJ_ROLE_FROM_END = 162;
constexpr int32_t EXOBJ_SEQUENCE_FROM_END = 4;

struct ExObjectIdentity {
  NodeId icon;
  int16_t role;
  uint32_t sequence;
};

// Reads the engine part; false for a record that has none.
bool exobj_identity(const DisplayObject* object, ExObjectIdentity* out);
// Writes the engine part of a member record of that size (the other bytes of
// the part are left alone).
void exobj_set_identity(uint8_t* record, int32_t size, const ExObjectIdentity& identity);

// The top-level presentation object of that icon and role, answered with the
// presentation list left locked (the caller unlocks it with dmlist_unlock);
// null, with the list not locked, when there is none.
DisplayObject* exobj_find_object(NodeId icon, int16_t role);
// Sends a display message to that object; 0 when there is none.
int32_t exobj_send_object_message(NodeId icon, int16_t role, uint32_t message, DisplayMessageBlock* block);
// The centre of that object's bounds; 0 when there is none.
int32_t exobj_get_object_centre(NodeId icon, int16_t role, Point* centre);

// Stores the library icon and the value into the display object of a
// Display, Interaction or Movie icon so that a running display shows the
// edited library content; nothing when the icon has no display object.
// Display objects keep no library icon of their own yet, so there is
// nothing to store.
void exobj_refresh_icon(NodeId icon, int32_t role, NodeId library_icon, int32_t value);

// Erasing objects. Erasing and hiding come with the engine's objects; until
// then a call is reported to the trace ("erase object icon I role R",
// "erase objects F to L"); the countdown clock of role 5 is the one object
// kept so far (exclock.h), and erasing it stops its task.
void exobj_erase_object(NodeId icon, int16_t role);
// Every erasable object whose sequence number lies in first..last (last 0:
// the counter); nothing when last < first.
void exobj_erase_range(int32_t first, int32_t last);
