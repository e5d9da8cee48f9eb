// Marks after match: a click-area response set to mark after matched shows
// a small mark at its area's left edge, empty until the response matched
// in this visit of its interaction (TimesMatched 0, symbol 53) and filled
// after (symbol 52). All marks of one interaction are drawn by one display
// object of role 3 (kind 8 of the kinds table) on the Interaction icon,
// which is never hit, has no bounds of its own (all four edges -1000), and
// is erased with the interaction's display.
//
// A response has a mark when it is a click area (type 3) with mark after
// matched (response byte 11, bit 3) and an area; the mark point is (area
// left + 14, the area's vertical centre) and the mark's rectangle that
// point inflated by 12 (24 x 24).
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct Rect;
struct Point;
struct DisplayObject;
struct DisplayMessageBlock;

// The display role of the marks object.
constexpr int16_t EXMARK_ROLE = 3;

// The interaction's display is shown: when one of its responses has a
// mark, its marks object is made unless it exists and takes the
// interaction's display sequence number (erasable unless the interaction
// prevents automatic erasing).
void exmark_show(NodeId interaction);
void exmark_erase(NodeId interaction);
// Adds the response's mark rectangle (and, when given, the rectangle
// widened to at least 24 x 24) to the marks object's redraw list.
void exmark_refresh(NodeId response, const Rect* rect);
// The response's area changed: a marked response gets its interaction's
// marks object, and the area is redrawn on screen.
void exmark_area_changed(NodeId response);
// 1 when a response of the interaction (a perpetual one, with
// perpetual_only) has a mark.
int32_t exmark_has_marks(NodeId interaction, int32_t perpetual_only);
// The response's mark point and symbol (52 or 53); 0 when it has no mark.
int32_t exmark_mark_of(NodeId response, Point* point);
// The procedure of marks objects (kind 8).
int32_t exmark_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
