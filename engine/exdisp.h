// The Display icon at run time: an icon's graphics (a graphics display
// list kept as a record) become an engine display object of role 0, a
// group whose picture is drawn through the bitmap render cache and whose
// text and OLE records are member objects. The same object kind shows the
// display of an Interaction icon.
//
// Every showing is reported to the engine's trace ("display icon I flags
// F").
//
// Kind data of an icon's display, after the 50-byte member header (118
// bytes, little-endian, 2-byte aligned):
//     0 DisplayList  the member objects (text, OLE), in stacking order
//    16 Rect  current frame: where the graphics sit now
//    32 Rect  saved frame: the current frame as message 13 kept it
//    48 Rect  initial frame: the graphics' own frame, from their header
//    64 u16   cover flag (the icon's "frame covered" option)
//    66 52 bytes, 0
// The graphics are drawn shifted by the current frame's top-left minus the
// initial frame's; the object's bounds are the current frame joined with
// the members' bounds.
//
// Screen updates: a showing only collects its changes in the screen's
// update lists. A display without a transition is shown by whichever
// update comes next (the idle step, a Wait, or the change of the pending
// transition that the next icon with a transition makes); an icon with a
// transition first shows what was collected under the previous transition,
// so its own changes go out alone through its transition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/exanim.h"
#include "graphics/dispobj.h"
#include "graphics/rect.h"

struct ScriptValue;
using NodeId = uint32_t;

// Flags of a showing.
constexpr int32_t EXDISP_KEEP_SEQUENCE = 1;  // keep the icon's sequence number
constexpr int32_t EXDISP_REPLACE = 2;        // remake an existing object (icons with a transition)
constexpr int32_t EXDISP_LAYER_IN_PLACE = 4;  // change an existing object's layer in place

// Calculated initial positions (the icon's positioning option).
constexpr int32_t EXDISP_POSITION_NONE = 0;
constexpr int32_t EXDISP_ON_PATH = 2;
constexpr int32_t EXDISP_IN_AREA = 4;

#pragma pack(push, 2)
struct ExdispObjectData {
  DisplayList members;
  PackedRect frame;
  PackedRect saved_frame;
  PackedRect initial_frame;
  uint16_t cover;
  uint8_t reserved[52];
};
#pragma pack(pop)
static_assert(sizeof(ExdispObjectData) == 118 && offsetof(ExdispObjectData, frame) == 16 &&
                  offsetof(ExdispObjectData, initial_frame) == 48 && offsetof(ExdispObjectData, cover) == 64,
              "an icon display's kind data is 118 bytes");
// The member record an icon's display is made from (header and kind data);
// the engine tail follows it in the presentation list.
constexpr int32_t EXDISP_RECORD_SIZE = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(ExdispObjectData));

// The kind data of an icon's display (null for a record too short to be one).
ExdispObjectData* exdisp_object_data(DisplayObject* object);

// Shows the icon's display; the display sequence number given to the
// object, 0 when none.
int32_t exdisp_show_display(NodeId icon, int32_t flags);
// Shows the display again with that sequence number (0: the icon's own, or
// a new one); with a point, its top-left corner goes there.
void exdisp_show_at(NodeId icon, int32_t sequence, const Point* top_left);
// The display editor's redisplay after an edit: exdisp_show_at, answering
// the id of the icon's display object then (0 when none was made).
int32_t exdisp_redisplay_icon(NodeId icon, int32_t sequence, const Point* top_left);
// DisplayIcon's engine side for a Display or Interaction icon: an existing
// object gets its bounds recomputed (the pending transition is reset
// first); otherwise the icon is shown with flags 0.
void exdisp_redisplay(NodeId icon);
// LayerDisplay's engine side: ids of 6 and below, invalid ids and icons
// other than Display, Interaction and Movie icons are ignored; the layer is
// clamped. For the icon being entered the layer waits for its showing (a
// Movie's for the movie's); otherwise an existing display takes the layer
// at once and the screen is updated.
void exdisp_layer_display(NodeId icon, int32_t layer);
// The pending layer (icon 0: none), cleared by every showing.
NodeId exdisp_pending_layer(int32_t* layer);

// The icon's layer expression (property), clamped to 16 bits; a Movie
// icon's layer is at least 1.
int32_t exdisp_get_layer(NodeId icon, uint16_t property);
// The top-left point the author left the display at (property 5); false
// when none is stored.
bool exdisp_get_stored_position(NodeId icon, Point* top_left);
// Trigger action 3: the new value of an embedded expression (its property)
// goes to the text members of the icon's display (message 21).
void exdisp_update_displayed_values(NodeId icon, int16_t property, const ScriptValue* value);
constexpr int32_t EXDISP_TRIGGER_ACTION = 3;
// Message 26: the author has moved the object; its top-left point is
// stored into the icon (property 5 of a Display, Interaction or Movie
// icon, or the fixed point of the Motion icon of type 0 that placed it
// last) and the icon is marked changed.
void exdisp_store_object_position(DisplayObject* object);
// Where a display of that rectangle starts: the point for its centre,
// with the settings' position, bases and ends filled as placing computed
// them. False when the icon has no calculated position.
bool exdisp_calc_initial_position(NodeId icon, const Rect& rect, Point* centre, MotionSettings* settings);
// The point of the icon's path (property 15) at a 16.16 fraction of its
// length; false when the icon has no path.
bool exdisp_position_on_path(NodeId icon, Fixed fraction, Point* out);
// Whether the icon's graphics record (its library icon's when linked)
// exists with a non-zero size.
bool exdisp_has_graphics(NodeId icon);

// The object procedure of an icon's display.
int32_t exdisp_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Makes the icon's display object (role 0) at the layer from its graphics;
// the new object's id, 0 when nothing was made.
int32_t exdisp_create_object(NodeId icon, int32_t layer);
// Recomputes the bounds of the icon's display: its members are told their
// content may have changed (message 20) and asked for their bounds, which
// are joined with the current frame.
void exdisp_recompute_bounds(NodeId icon);
