// The Display icon at run time: an icon's graphics (a graphics display
// list kept as a record) become an engine display object of role 0, a
// group whose picture is drawn through the bitmap render cache and whose
// text and OLE records are member objects. The same object kind shows the
// display of an Interaction icon.
//
// Every showing is reported to the engine's trace ("display icon I flags
// F").
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"

using NodeId = uint32_t;

// Flags of a showing.
constexpr int32_t EXDISP_KEEP_SEQUENCE = 1;  // keep the icon's sequence number
constexpr int32_t EXDISP_REPLACE = 2;        // remake an existing object (icons with a transition)
constexpr int32_t EXDISP_LAYER_IN_PLACE = 4;  // change an existing object's layer in place

// Shows the icon's display; the display sequence number given to the
// object, 0 when none.
int32_t exdisp_show_display(NodeId icon, int32_t flags);
// Shows the display again with that sequence number (0: the icon's own, or
// a new one); with a point, its top-left corner goes there.
void exdisp_show_at(NodeId icon, int32_t sequence, const Point* top_left);
// The icon's layer expression (property), clamped to 16 bits; a Movie
// icon's layer is at least 1.
int32_t exdisp_get_layer(NodeId icon, uint16_t property);
// The top-left point the author left the display at (property 5); false
// when none is stored.
bool exdisp_get_stored_position(NodeId icon, Point* top_left);

// The object procedure of an icon's display.
int32_t exdisp_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
