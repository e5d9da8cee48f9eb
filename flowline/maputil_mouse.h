// Mouse tracking in map windows: presses, moves and releases become
// selecting, opening an icon's editor or information, scrolling title
// lists, cycling response marks, picking up flags, dragging icons out of
// the map (the drag goes on in the icon palette), the selection marquee,
// dragging a framework's divider and placing the paste marker.
//
// One tracking state serves every map window: idle (0), marquee (1),
// pressed on an icon (2), pressed on empty space (3), dragging the divider
// (5). The mouse is captured for the pressed window from the press until
// the release, or until a drag of an icon leaves the map. A press counts as
// a drag once it has moved a squared distance of 10 pixels.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "core/utils.h"
#include "platform/pmsg.h"

constexpr int32_t MAPUTIL_TRACK_IDLE = 0;
constexpr int32_t MAPUTIL_TRACK_MARQUEE = 1;
constexpr int32_t MAPUTIL_TRACK_ICON = 2;
constexpr int32_t MAPUTIL_TRACK_SPACE = 3;
constexpr int32_t MAPUTIL_TRACK_DIVIDER = 5;
// The squared distance from the press that starts a drag or a marquee.
constexpr int64_t MAPUTIL_DRAG_DISTANCE = 10;
// The framework divider stays this far from the client's top and bottom.
constexpr int32_t MAPUTIL_DIVIDER_MARGIN = 20;

// A press or double click, left or right.
void maputil_mouse_down(WindowId window, const MouseEventRecord& event);
// A move while tracking.
void maputil_mouse_move(const MouseEventRecord& event);
// A release.
void maputil_mouse_up(WindowId window, const MouseEventRecord& event);
// The tracking state (MAPUTIL_TRACK_*) and the window it tracks in.
int32_t maputil_get_track_state();
WindowId maputil_get_track_window();
// Forgets the tracking (ends a marquee); between tests.
void maputil_reset_tracking();

// Opens the editor of an icon (a double click): with response_options the
// options of a response (its Response Type dialog with ctrl); otherwise the
// window that edits its type (ctrl: the alternative), or a Decision path's
// options. Shift deselects everything in the icon's window first and keeps
// the presentation as it is. The icon is then selected. 1 when a window
// opened.
int32_t maputil_open_icon(NodeId icon, int32_t ctrl, int32_t shift, int32_t response_options);
// Opens the icon's information window next to its glyph: dialog 151 for a
// library-linked icon, 152 for an icon of a library, 150 for any other.
void maputil_open_icon_info(NodeId icon);
// Before a press in a map or library window: a presentation that runs is
// paused and its response areas shown.
void maputil_pause_presentation();
