// The response-type handlers: one handler per response type (2 text entry
// ... 11 click object) that answers the response messages of exanswer.h,
// and the areas of responses computed at run time.
//
// A calculated area takes its left, top, width and height from properties
// 1040 to 1043 (the stored rectangle, or zeros, where one is missing), each
// limited to the signed 16-bit range; every coordinate then to -1000 ...
// 2000, right at least left, bottom at least top. The last rectangle
// computed for a response is kept in the cursor module's area list.
#pragma once

#include <cstdint>

#include "engine/exanswer.h"

struct Rect;

// The handler's answer (1 for a type without a handler or a message it
// does not take).
int32_t exrtype_handle(int32_t type, NodeId response, ResponseMessage* message);

// The response's area as judging sees it: for a calculated area the last
// rectangle computed (computed now when there is none and no computation
// is running), else the stored rectangle. 0 when it has none.
int32_t exrtype_area(NodeId response, Rect* rect);
// Computes a calculated area again; when it changed, it is stored and the
// response's area object follows it. Nothing for a stored area, and
// nothing while a computation is running.
void exrtype_update_area(NodeId response);

// The first object (icon, role) of the response's object list (property 30
// or 39) that is on screen; 0 when none.
int32_t exrtype_first_object_on_screen(NodeId response, uint16_t property, NodeId* icon, int16_t* role);
// The first object of the list that is on screen and hit at the point.
int32_t exrtype_object_hit(NodeId response, uint16_t property, int32_t x, int32_t y, NodeId* icon, int16_t* role);
// Whether the list names (icon, role).
int32_t exrtype_lists_object(NodeId response, uint16_t property, NodeId icon, int16_t role);
// The auto-match mode a conditional response uses: 0 off, 1 when true, 2
// on false to true (always 2 for a perpetual one).
int32_t exrtype_auto_match_mode(NodeId response);
// Forgets what the handlers remember between messages (objects moved onto
// target areas, calculations in progress); at the end of a run.
void exrtype_reset();
