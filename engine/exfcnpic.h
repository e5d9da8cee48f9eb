// The drawn-pictures object: what the drawing functions of the language
// put on the screen for an icon. It is an engine display object of kind 6,
// role 10 of its icon, whose kind data is a nested display list of the
// drawn graphics (a group: header, then the 16-byte list handle), sharing
// the presentation's coordinates.
//
// A press goes to the topmost drawn member under the pointer, and the moves
// and the release that follow go to that same member while it exists; the
// module remembers the id of the member that took the last press.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"
#include "script/eval.h"

using NodeId = uint32_t;

// The icon's drawn-pictures object, made when it has none (kind 6, role 10,
// the pass mask, layer 0; erasable unless the icon prevents erasing), with
// the presentation's display list left locked (the caller unlocks it with
// dmlist_unlock); null, with the list not locked, when none can be made.
DisplayObject* exfcnpic_get_object(NodeId icon, uint16_t pass_mask);

// The nested list of drawn members (null for a record too short to hold
// one), to which the drawing functions append.
DisplayList* exfcnpic_members(DisplayObject* object);

int32_t exfcnpic_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);


// The drawing functions' shapes. A shape is a member of the icon's
// drawn-pictures object: a line (kind 0: the style, both ends, their
// bounds and the corner code of its first end), a box (1) or an oval (2)
// (the style and the normalised rectangle of the two points), with the
// graphic objects' procedure of its kind. Making one widens the object's
// bounds, gives it a new display sequence number and shows the screen
// updates; the style is the 48 stored bytes of a GraphicStyle. 1 when the
// shape was made.
int32_t exfcnpic_add_shape(NodeId icon, int32_t kind, const uint8_t* style, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2);

// Dragging a shape: only while the left button is down in the
// presentation, and not for an Interaction, Decision or Framework icon. It
// starts at the press (moved into the constraint rectangle when one is
// given) and follows the mouse with an inverted rubber band; at the
// release the shape is made from the start to the release point (moved
// into the rectangle) with the style as it was when the drag began, and
// LastX and LastY take its end. While the kernel executes the calling
// icon, it waits for the release (a nested wait). 1 when a drag began.
int32_t exfcnpic_drag_shape(NodeId icon, int32_t kind, const uint8_t* style, const Rect* constraint);
// 1 while a drag of the drawing functions follows the mouse.
int32_t exfcnpic_dragging();

// The system functions Line, Box and Circle (pen, x1, y1, x2, y2) and
// DrawLine, DrawBox and DrawCircle (pen [, x1, y1, x2, y2]). Result 0.
int32_t exfcnpic_line_function(int32_t count, ScriptValue* first);
int32_t exfcnpic_box_function(int32_t count, ScriptValue* first);
int32_t exfcnpic_circle_function(int32_t count, ScriptValue* first);
int32_t exfcnpic_draw_line_function(int32_t count, ScriptValue* first);
int32_t exfcnpic_draw_box_function(int32_t count, ScriptValue* first);
int32_t exfcnpic_draw_circle_function(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exfcnpic_register_functions();
