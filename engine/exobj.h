// The engine's display objects: everything a running piece shows is a
// member of the presentation list whose record ends with a 170-byte engine
// tail. The tail names the icon the object belongs to and the role it plays
// for that icon, so objects are found, erased and restacked by (icon,
// role); it also carries the stacking layer that keeps the list ordered and
// the display sequence number that erasing by range reads.
//
// Every engine object has one object procedure, the wrapper: it forwards
// each message to the procedure of the object's kind (kept in the tail) and
// adds what every kind needs around erasing, destroying, freezing, saving
// and loading.
//
// Engine tail, at the record's end - 170 (little-endian, 2-byte aligned):
//     0 u32 kind procedure (procedure id; the kind's index while stored)
//     4 u32 icon (NodeId)            8 i16 role
//    10 i16 display sequence number (0 until the owner sets it)
//    12 i32 layer (0x100000: the top layer)
//    16 i32 motion state (2: never moved by a motion)
//    20 136 motion data (settings, record and drag track of a motion)
//   156 i32 timing flag              160 u16 pass mask (2, 4 or 8)
//   162 i32 erasable                 166 u32 icon that last placed it
//
// Invariants: objects flagged erased (0x20) are skipped by every search and
// walk here; the list is locked around every access, and walks keep it
// locked so that erased objects are not purged while one runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

constexpr int32_t EXOBJ_TAIL_SIZE = 170;
constexpr int32_t EXOBJ_TOP_LAYER = 0x100000;
constexpr int32_t EXOBJ_MOTION_DATA_SIZE = 136;
constexpr int32_t EXOBJ_NEVER_MOVED = 2;

#pragma pack(push, 2)
struct EngineObjectTail {
  uint32_t kind_proc;
  uint32_t icon;
  int16_t role;
  int16_t sequence;
  int32_t layer;
  int32_t motion_state;
  uint8_t motion_data[EXOBJ_MOTION_DATA_SIZE];
  int32_t timing_flag;
  uint16_t pass_mask;
  int32_t erasable;
  uint32_t placing_icon;
};
#pragma pack(pop)
static_assert(sizeof(EngineObjectTail) == EXOBJ_TAIL_SIZE, "the engine tail is 170 bytes");
static_assert(offsetof(EngineObjectTail, role) == 8 && offsetof(EngineObjectTail, sequence) == 10 &&
                  offsetof(EngineObjectTail, layer) == 12 && offsetof(EngineObjectTail, motion_data) == 20 &&
                  offsetof(EngineObjectTail, timing_flag) == 156 && offsetof(EngineObjectTail, pass_mask) == 160 &&
                  offsetof(EngineObjectTail, erasable) == 162 && offsetof(EngineObjectTail, placing_icon) == 166,
              "engine tail offsets");

// Roles an object plays for its icon.
constexpr int16_t EXOBJ_ROLE_DISPLAY = 0;
constexpr int16_t EXOBJ_ROLE_RESPONSE = 1;
constexpr int16_t EXOBJ_ROLE_ENTRY = 2;
constexpr int16_t EXOBJ_ROLE_CONTINUE = 4;
constexpr int16_t EXOBJ_ROLE_CLOCK = 5;
constexpr int16_t EXOBJ_ROLE_MENU = 7;
constexpr int16_t EXOBJ_ROLE_PICTURES = 10;

// Kinds, by the index stored with a saved object.
enum ExobjKind : uint32_t {
  EXOBJ_KIND_PLAIN = 0,
  EXOBJ_KIND_ICON_DISPLAY = 1,
  EXOBJ_KIND_INTERNAL_MOVIE = 2,
  EXOBJ_KIND_PUSH_BUTTON = 3,
  EXOBJ_KIND_BUTTON_OUTLINE = 4,
  EXOBJ_KIND_ENTRY_FIELD = 5,
  EXOBJ_KIND_PICTURES = 6,
  EXOBJ_KIND_CLOCK = 7,
  EXOBJ_KIND_MARKS = 8,
  EXOBJ_KIND_EXTERNAL_MOVIE = 9,
};
constexpr uint32_t EXOBJ_KIND_COUNT = 10;

// The tail of an engine object (null when the record is too short to hold
// one or is not an engine object).
EngineObjectTail* exobj_tail(DisplayObject* object);
const EngineObjectTail* exobj_tail(const DisplayObject* object);
bool exobj_is_engine_object(const DisplayObject* object);

// The identity of a member as other code reads it; false for a member that
// is not an engine object.
struct ExObjectIdentity {
  NodeId icon;
  int16_t role;
  int16_t sequence;
};
bool exobj_identity(const DisplayObject* object, ExObjectIdentity* out);
// Writes an engine tail (the wrapper as procedure, the plain kind, motion
// state 2, the rest 0) with that identity into a member record of that
// size; for records that code and tests build by hand.
void exobj_write_tail(uint8_t* record, int32_t size, const ExObjectIdentity& identity);
// Renumbers an object (display sequence numbers are compacted).
void exobj_set_sequence(DisplayObject* object, int16_t sequence);

// Creating. The template is a member record of its own size (header and
// kind data) followed by room for the tail; the new object's id, or 0: icon
// 0 and an existing (icon, role) are refused, a full list reports the
// display as full.
int32_t exobj_create_object(uint8_t* record, DisplayObjectProc kind, NodeId icon, int16_t role, uint16_t pass_mask,
                            int32_t layer);

// Finding: the first match counted from the bottom, answered with the
// presentation list left locked (the caller unlocks it with dmlist_unlock);
// null, with the list not locked, when there is none.
DisplayObject* exobj_find_object(NodeId icon, int16_t role);
int32_t exobj_has_object(NodeId icon, int16_t role);
int32_t exobj_get_object_rect(NodeId icon, int16_t role, Rect* rect);
int32_t exobj_get_object_centre(NodeId icon, int16_t role, Point* centre);
int32_t exobj_send_object_message(NodeId icon, int16_t role, uint32_t message, DisplayMessageBlock* block);

// Erasing, hiding and showing.
void exobj_erase_object(NodeId icon, int16_t role);
// Every erasable object whose sequence number lies in first..last (last 0:
// the sequence counter); nothing when last < first.
void exobj_erase_range(int32_t first, int32_t last);
// Every erasable object whose layer is not above the given one; for a layer
// of 0 or less only objects of pass mask 2.
void exobj_erase_below(int32_t layer);
// Every engine object (erasable or not) whose identity passes the test.
void exobj_erase_if(bool (*test)(const ExObjectIdentity& who, void* data), void* data);
void exobj_hide_object(NodeId icon, int16_t role);
int32_t exobj_show(NodeId icon, int16_t role);
void exobj_show_all();

// Walks the engine objects from the top of the stacking order down,
// skipping erased ones, until the routine answers 0; the identity of that
// object goes to found (icon 0 when the walk ran out). Answers the routine's
// last answer (1 when the walk ran out).
using ExobjWalkRoutine = int32_t (*)(DisplayObject* object, void* data, void* user);
int32_t exobj_walk(ExobjWalkRoutine routine, void* data, void* user, ExObjectIdentity* found);
// The engine object at a presentation point: a selected object whose
// handles the point hits, else the topmost shown object hit, looking at
// front-only objects first, then pass masks 4 and 2. found's icon is 0 when
// there is none.
void exobj_hit_test(const Point& point, ExObjectIdentity* found);

// Pass masks and layers.
void exobj_set_pass_mask(NodeId icon, int16_t role, uint16_t mask);
// Mode 1 moves the object even when the neighbour above has the same
// layer; mode 2 puts it below the first neighbour above of a lower layer.
int32_t exobj_set_layer(NodeId icon, int16_t role, int32_t layer, int32_t mode);
void exobj_set_icon_layer(NodeId icon, int16_t role);
bool exobj_role_is_movable(int16_t role);
void exobj_restack_top(uint16_t pass_mask);
void exobj_set_motion_flag(DisplayObject* object, int32_t value);

// The kind table and the stored form of objects kept with the user records.
DisplayObjectProc exobj_kind_procedure(uint32_t index);
uint32_t exobj_kind_index(DisplayObjectProc proc);
// Stored form: the kind procedure becomes the kind's index and the object
// procedure 0. Back from it, an object in the stored form of at least 170
// bytes whose index names a kind gets the wrapper and its kind procedure;
// any other object (a procedure id stored, too short, an index outside the
// table) becomes plain and erased.
void exobj_to_stored(DisplayObject* object);
void exobj_from_stored(DisplayObject* object);
// Test hook: gives a kind of the table another procedure and answers the
// one it had (null, and nothing changed, for an index outside the table).
DisplayObjectProc exobj_set_kind_procedure(uint32_t index, DisplayObjectProc proc);
// The common part of the kind procedures: hit and handle hit of selected
// objects, and setting bounds keeps the object's size.
int32_t exobj_object_hit(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, int16_t* hit_code);
// The procedure of every engine object.
int32_t exobj_wrapper_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Owners.
void exobj_set_identity(NodeId icon, int16_t role, NodeId new_icon, int16_t new_role);
// Library edits: the role-0 objects of icons linked to the library icon
// are erased, recorded in a list of (icon, role, upper icon, upper role)
// 12-byte entries that exobj_redisplay shows again and frees.
void exobj_erase_library_links(NodeId library_icon, MemHandle* list);
void exobj_redisplay(MemHandle list);
// Stores the library icon and the value into the display object of a
// Display, Interaction or Movie icon so that a running display shows the
// edited library content: the object is shown again through the library.
void exobj_refresh_icon(NodeId icon, int32_t role, NodeId library_icon, int32_t value);

// The display editor's view of the engine. The objects of icons linked to
// the library icon are erased for an edit of it (exobj_erase_library_links)
// and shown again afterwards (exobj_redisplay).
void exobj_erase_linked_objects(NodeId library_icon, MemHandle* list);
void exobj_restore_linked_objects(MemHandle list);
// The mode of the base-layer objects while a display is edited over them
// (4 while an edit is open, 0 otherwise); read back by exobj_layer_mode.
void exobj_set_layer_mode(int32_t mode);
int32_t exobj_layer_mode();
// The id of the lowest shown engine object whose layer is at least the
// layer, or, with the mode bit 4, that the editing layer must stay under
// (the objects of the top layer, such as buttons); 0 when none, so the
// editing layer is appended.
int32_t exobj_find_layer_front(int32_t layer, int32_t mode);

// Snapshots for the interval timer's look at the display: three i32 words
// (erasable, layer, timing flag) per object that is not erased, top down.
void exobj_snapshot(int32_t* buffer);
int32_t exobj_count();
int32_t exobj_tail_size();
