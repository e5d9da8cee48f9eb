// Previews of icons from map and library windows: while the right button
// is held over an icon (or Alt+Ctrl with the left one), its display is
// shown scaled in a small window next to it, its movie plays in a movie
// viewer, or its sound plays. The next press, character, listed key or
// close in a map or library window ends it (maputil_preview_filter).
//
// One preview at a time. A display preview keeps its graphics record
// loaded until its window goes; a movie preview owns its prepared frame
// movie until the viewer goes. Stored properties that name the icon to show
// are read as outside input: a Motion or Erase icon's property 12 must hold
// at least 2 bytes, an Erase icon's property 11 only whole 4-byte entries,
// and the icon named must be a live icon of the same file; otherwise
// nothing is shown.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmsg.h"

constexpr char MAPUTIL_PROXY_CLASS[] = "kvp_map_proxy";
// A display preview window is at least this many pixels a side.
constexpr int32_t MAPUTIL_PREVIEW_MIN_SIDE = 20;
// Frame movies wider or taller than this preview at half their size.
constexpr int32_t MAPUTIL_PREVIEW_MOVIE_WIDTH = 320;
constexpr int32_t MAPUTIL_PREVIEW_MOVIE_HEIGHT = 240;

// Shows the icon's content next to it (window: where it was pressed);
// true when a preview started.
bool maputil_begin_preview(WindowId window, NodeId icon);
// Closes the preview window or stops the previewed sound; true when
// something was ended.
bool maputil_end_preview();
// While a preview window shows, the pressed map window takes the mouse
// capture again; otherwise the capture is released.
void maputil_recapture_preview();
// The sound layer ended a previewed sound: the capture is released, the
// sound stopped and the preview forgotten.
void maputil_stop_sound_preview();
// Called first by map and library windows for every message; true when
// the message was used up in ending a preview.
bool maputil_preview_filter(WindowId window, uint32_t message, uint32_t wparam);
// The icon being previewed (0: none); whether an icon has content that
// can be previewed (a Display, Motion, Erase, Interaction, Movie or Sound
// icon that is not empty).
NodeId maputil_get_preview_icon();
bool maputil_can_preview(NodeId icon);

// The icon's point on the screen that windows opened from it are placed
// at: its glyph's hot spot in its window, moved right and down by the
// glyph's height + 5. (0, 0) when the icon is not shown.
PPoint maputil_icon_screen_point(WindowId window, NodeId icon);
// Where a display preview goes for a graphic whose frame rectangle
// (inclusive right and bottom) is given, next to the screen point: the
// window rectangle (screen coordinates) into *out. Answers the scale in
// percent: 100, halved while the graphic is as wide as the screen or
// taller, and once more when it would cover more than half of it.
int32_t maputil_get_preview_rect(const PRect& frame, PPoint at, PRect* out);
// The window that shows the preview (the display's proxy or the movie
// viewer), 0 when none; the scale of a display preview (0 when none).
WindowId maputil_get_preview_window();
int32_t maputil_get_preview_scale();
