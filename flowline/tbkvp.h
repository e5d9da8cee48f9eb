// The toolbox's links to the main window, and the services it offers the
// conversion of display lists: the pie object and the preparation of a
// new bitmap object.
//
// Until the main window has a toolbar, asking it to refresh its button
// states does nothing.
#pragma once

#include "flowline/objrect.h"

void tbkvp_request_toolbar_update();
// Notices to the main window's tool bar: a display edit began (fill the
// styles list) or ended (empty it). Until the tool bar has a styles list
// the last notice is only kept.
constexpr int32_t TBKVP_FILL_STYLES = 1050;
constexpr int32_t TBKVP_EMPTY_STYLES = 1051;
void tbkvp_notify(int32_t notice);
int32_t tbkvp_last_notice();

// The object procedure of pies made from display-list pies (a
// ToolboxArcObject record). It is not in the kind table (its kind is -1).
// It answers the editing messages as the arc's procedure does, but its
// sweep never wraps: it is hit only between the start and the end angle.
int32_t tbkvp_pie_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Prepares a new bitmap object whose image and masks are set, before it is
// appended to a display list.
void tbkvp_prepare_bitmap_object(ToolboxBitmapObject* object);
