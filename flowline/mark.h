// Flowline markers of the current piece: the start flag (0), the stop
// flag (1) and the paste marker (2).
//
// Map windows, where the author places them, are not built yet: the
// markers are kept here as plain values that can be set, so that the
// searches and pastes that read them can be exercised.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "piece/hooks.h"  // the markers MARK_START_FLAG, MARK_STOP_FLAG, MARK_PASTE

// The icon before which the marker stands; the negated id of the last
// child (or of the empty map) when it stands after the last child; 0 when
// the marker is not placed.
int32_t mark_get_marker_icon(int32_t marker);
void mark_set_marker_icon(int32_t marker, int32_t value);

// The paste marker's parent, list and position (from 1) in the current
// piece; false when it is not placed.
bool mark_get_paste_point(int32_t* position, NodeId* parent, int32_t* list);
void mark_set_paste_point(NodeId parent, int32_t list, int32_t position);
// Puts the paste marker of an emptied map at (100, 100) of that map.
void mark_reset_paste_point(NodeId map, int32_t position);
// Stores the markers with the piece; counts the requests until maps exist.
void mark_store_markers();
int32_t mark_stores();

void mark_reset();

// ---- the window a marker stands in --------------------------------------

// The map window showing the map that holds the marker (the paste point's
// map for the paste marker, the parent of the icon the marker stands
// before for the others); 0 when the marker is not placed or that map has
// no window.
WindowId mark_get_marker_window(int32_t marker);
