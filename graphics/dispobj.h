// Display objects: the members of display lists (dmlist) and the one way to
// reach their behaviour, a numbered message sent to the member's object
// procedure with a parameter block. The common procedure answers every
// message a kind leaves to it; the list-level operations (sending to an id,
// broadcasting, enumerating, hit testing, selection handles, erasing,
// purging, restacking, lifting for edit) are built on messages. The group
// kind is groupobj; the repaint passes are dispupd.
//
// Member record (stored byte for byte when a group saves its members, with
// the procedure replaced by a kind index; little-endian):
//   0 i16 size (even)     2 i32 object id     6 u32 procedure
//  10 u16 flags          12 Rect bounds      28 u16 redraw list
//  30 u16 erase list     32 u16 reserved list (always 0)
//  34 Rect extended bounds                   50 kind data
// The procedure slot holds a 32-bit id of the procedure table below, never
// an address, so that the record keeps its size.
//
// State kept here is the presentation's: its display list, its area (every
// rectangle added to an update list is clipped to it), the update-pending
// flag, the selection-handle list and the id of the object lifted for
// editing. Member addresses are valid only while the list holding them
// stays locked and unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/dmlist.h"
#include "graphics/gfxutil.h"
#include "graphics/rect.h"
#include "graphics/rlist.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

#pragma pack(push, 2)
// A Rect as members store it: on a 2-byte boundary, so it is read and
// written by value (never bound to a Rect reference).
struct PackedRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  operator Rect() const { return {left, top, right, bottom}; }
  PackedRect& operator=(const Rect& r) {
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
    return *this;
  }
};
static_assert(sizeof(PackedRect) == 16 && alignof(PackedRect) == 2, "a stored rectangle");

struct DisplayObject {
  int16_t size;
  int32_t id;
  uint32_t proc;  // procedure id (dispobj_proc_id); a kind index in a saved group
  uint16_t flags;
  PackedRect bounds;
  RectList redraw_list;
  RectList erase_list;
  RectList reserved_list;
  PackedRect extended_bounds;
};
#pragma pack(pop)
static_assert(sizeof(DisplayObject) == 50, "the member header is 50 bytes");
static_assert(offsetof(DisplayObject, id) == 2 && offsetof(DisplayObject, proc) == 6 &&
                  offsetof(DisplayObject, flags) == 10 && offsetof(DisplayObject, bounds) == 12 &&
                  offsetof(DisplayObject, redraw_list) == 28 && offsetof(DisplayObject, erase_list) == 30 &&
                  offsetof(DisplayObject, reserved_list) == 32 && offsetof(DisplayObject, extended_bounds) == 34,
              "member header offsets");

// Flags of a member.
constexpr uint16_t DISPOBJ_SELECTED = 0x0001;
constexpr uint16_t DISPOBJ_BACK_LAYER = 0x0002;
constexpr uint16_t DISPOBJ_MIDDLE_LAYER = 0x0004;
constexpr uint16_t DISPOBJ_FRONT_LAYER = 0x0008;
constexpr uint16_t DISPOBJ_SHOWN = 0x0010;
constexpr uint16_t DISPOBJ_ERASED = 0x0020;
constexpr uint16_t DISPOBJ_PLACEHOLDER = 0x0100;
constexpr uint16_t DISPOBJ_ALL_LAYERS = 0x000E;
// Engine objects: shown, back layer; toolbox objects being edited: shown,
// selected, middle layer.
constexpr uint16_t DISPOBJ_ENGINE_FLAGS = 0x12;
constexpr uint16_t DISPOBJ_TOOLBOX_FLAGS = 0x15;

// Messages (the codes are shared with the engine, the toolbox and external
// code).
enum DisplayMessage : uint32_t {
  DM_DRAW = 0,
  DM_HIT = 1,
  DM_HANDLE_HIT = 2,
  DM_MOUSE_MOVED = 3,
  DM_MOUSE_UP = 4,
  DM_DRAW_HANDLES = 5,
  DM_MOUSE_DOWN = 6,
  DM_ADD_REDRAW = 7,
  DM_ADD_ERASE = 8,
  DM_GIVE_ERASE_LIST = 9,
  DM_SET_BOUNDS = 11,
  DM_DESTROY = 12,
  DM_STORE_EXTENDED = 13,
  DM_ATTRIBUTES_APPLIED = 14,
  DM_TIMER = 15,
  DM_RESTORE_BOUNDS = 16,
  DM_FORWARD = 17,
  DM_EDITOR_NOTICE_18 = 18,
  DM_EDITOR_NOTICE_19 = 19,
  DM_CONTENT_CHANGED_20 = 20,
  DM_CONTENT_CHANGED_21 = 21,
  DM_GET_ATTRIBUTES = 22,
  DM_DROP_REDRAW = 23,
  DM_APPLY_ATTRIBUTES = 24,
  DM_GET_BOUNDS = 25,
  DM_MOVED = 26,
  DM_ERASE = 27,
  DM_EXTERNAL_REQUEST = 28,
  DM_ENUMERATE = 29,
  DM_RESTORE_KIND_DATA = 30,
  DM_IS_OPAQUE = 32,
  DM_DRAW_STYLED_RECT = 33,
  DM_SELECT = 34,
  DM_DESELECT = 35,
  DM_WINDOW_CLOSING = 36,
  DM_BEFORE_PURGE = 37,
  DM_SUSPENDED = 38,
  DM_RESUMED = 39,
  DM_HIGHLIGHT = 40,
  DM_LINE_WIDTH = 41,
  DM_RESIZE_QUERY_42 = 42,
  DM_RESIZE_QUERY_43 = 43,
  DM_RESIZE_QUERY_44 = 44,
  DM_RESIZE_QUERY_45 = 45,
  DM_MAY_RESIZE = 46,
  DM_KIND_REQUEST = 47,
  DM_CLICK_TEST = 48,
  DM_NAVIGATION = 49,
  DM_PLACEHOLDER_QUERY = 50,
  DM_SET_PROPERTY = 57,
  DM_GET_PROPERTY = 58,
  DM_CLOSE_WINDOW = 59,
  DM_CAPABILITY = 60,
  DM_GET_EXTENDED = 61,
  DM_GET_FULL_BOUNDS = 62,
  DM_HIGHLIGHT_CURRENT = 101,
  DM_FREEZE = 104,
  DM_SAVE = 105,
  DM_LOAD = 106,
};

struct DisplayMessageBlock;
using DisplayObjectProc = int32_t (*)(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// The callback of an enumeration (29).
using DispobjEnumCallback = int32_t (*)(DisplayObject* object, void* user);
// The recorder of message 13: (2, record of the id and the extended bounds,
// its size 20).
using DispobjRecorder = void (*)(int32_t kind, const uint8_t* record, int32_t size);
// The block reader and writer of messages 105 and 106. Saving calls it with
// (the member block, 1, user data) and ignores the answer; loading calls it
// with (0, 1, user data) and takes the block it answers (0: none).
using DispobjSaveCallback = MemHandle (*)(MemHandle block, int32_t kind, void* user);

// The parameter block of a message. Senders zero it ({}) before setting the
// fields the message uses. Fields keep their order; the host pointers and
// functions that share a slot there have typed fields of their own here.
struct DisplayMessageBlock {
  int32_t x;
  int32_t y;
  RectList list;
  int16_t code;
  GdiId dc;
  Rect rect;
  int32_t object_id;
  int32_t value;
  DispobjEnumCallback callback;  // 29
  GraphicStyle style;
  GraphicStyle second_style;
  void* pointer;
  DispobjRecorder recorder;  // 13
  int16_t request_message;
  DispobjSaveCallback save_callback;
  int32_t additional[3];
  MemHandle result;
};

// The procedure table: a procedure's id is stable for the run; 0 and ids
// that name nothing reach the common procedure.
uint32_t dispobj_proc_id(DisplayObjectProc proc);
DisplayObjectProc dispobj_proc_of(uint32_t id);
void dispobj_set_proc(DisplayObject* object, DisplayObjectProc proc);
bool dispobj_has_proc(const DisplayObject* object, DisplayObjectProc proc);
// Sends a message to the member's procedure.
int32_t dispobj_send(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Sends a message to a member of a locked list in the middle of a walk and
// finds the member again afterwards (*member, null when it is gone): the
// message may reach external code, which may add members and so move the
// list's block.
int32_t dispobj_send_in_walk(const DisplayList* list, uint8_t** member, uint32_t message, DisplayMessageBlock* block);

int32_t dispobj_plain_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// The procedure of a lifted object's placeholder: answers 50 with 3.
int32_t dispobj_placeholder_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

int32_t dispobj_send_to_id(int32_t id, uint32_t message, void* pointer);
void dispobj_broadcast(DisplayList* list, uint16_t mask, uint32_t message, DisplayMessageBlock* block);
int32_t dispobj_find_by_callback(DisplayList* list, DispobjEnumCallback callback, void* user);
int32_t dispobj_hit_test_list(DisplayList* list, DisplayMessageBlock* block);
// The hit search by the name the toolbox calls it: handle hits (2) of the
// selected members holding the block's mask (its code), top first, then
// body hits (1) of the members holding it; the block's object id names the
// member found.
int32_t dispobj_find_at_point(DisplayList* list, DisplayMessageBlock* block);
void dispobj_erase(DisplayObject* object);
int32_t dispobj_set_flags_from_top(DisplayList* list, uint16_t bits, int32_t id);
int32_t dispobj_purge_erased(DisplayList* list, int32_t bottom_first);
int32_t dispobj_restack(DisplayList* list, int32_t id, int32_t beneath_id);
DisplayObject* dispobj_lift_for_edit(DisplayList* list, int32_t id, int32_t restore);

// Selection handles: modes and the packed point (x low 16 bits, y high).
constexpr int32_t DISPOBJ_HANDLE_DRAW = 0;
constexpr int32_t DISPOBJ_HANDLE_TEST = 1;
constexpr int32_t DISPOBJ_HANDLE_INVERT = 2;
constexpr int32_t dispobj_pack_point(int32_t x, int32_t y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}
int32_t dispobj_draw_handle(GdiId dc, int32_t x, int32_t y, int32_t mode, int32_t packed_point, int32_t fill);
int32_t dispobj_draw_rect_handles(GdiId dc, const Rect& rect, int32_t fill);
int32_t dispobj_rect_handles(GdiId dc, const Rect& rect, int32_t mode, int32_t packed_point);

void dispobj_add_redraw_rect(DisplayObject* object, const Rect& rect);
void dispobj_add_erase_rect(DisplayObject* object, const Rect& rect);

// The presentation's state.
DisplayList* dispobj_presentation_list();
void dispobj_set_presentation_area(const Rect& area);
Rect dispobj_get_presentation_area();
bool dispobj_update_pending();
void dispobj_set_update_pending();
void dispobj_clear_update_pending();
// Adds a rectangle (clipped to the presentation area) to the selection-
// handle list.
void dispobj_add_selection_rect(const Rect& rect);
// Answers the selection-handle list and empties it.
RectList dispobj_take_selection_list();
// A drawing failure (a placeholder frame drawn) since the last take.
void dispobj_note_draw_failure();
bool dispobj_take_draw_failure();
int32_t dispobj_lifted_id();
// Forgets every list head kept here; the repaint calls it when it frees the
// rectangle pool.
void dispobj_forget_pool_lists();
// Frees the presentation list (each member is sent 12 first) and resets the
// presentation's state.
void dispobj_reset_presentation();

// Member fields for kinds and tests.
inline DisplayObject* dispobj_of(uint8_t* member) { return reinterpret_cast<DisplayObject*>(member); }
inline uint8_t* dispobj_bytes(DisplayObject* object) { return reinterpret_cast<uint8_t*>(object); }
// A fresh member record of size bytes (header zeroed) with the procedure
// and flags set, ready for dmlist_append.
void dispobj_init_record(uint8_t* record, int32_t size, DisplayObjectProc proc, uint16_t flags, const Rect& bounds);
