// The movie viewer: the window class "MovieViewer3532" that plays a movie
// in a pane, here the flowline's preview of a Movie icon's frame movie.
//
// Each viewer keeps its content in a block named by its window long 0: the
// kind (0 none, 5 a built internal frame movie), the movie it shows (the
// caller owns it and clears the content before freeing it), the current
// frame and where the movie is drawn in the client area. A timer (id 1,
// every 33 ms) repaints; each paint draws the current frame and steps to
// the next, the last wrapping to the first. Movie import and external
// movies are not here: a viewer shows only the frame movies given to it.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

struct Fm2Player;

constexpr char MVIMP_VIEWER_CLASS[] = "MovieViewer3532";
constexpr int32_t MVIMP_KIND_NONE = 0;
constexpr int32_t MVIMP_KIND_BUILT = 5;
// The frame timer and its period.
constexpr uint32_t MVIMP_TIMER_ID = 1;
constexpr uint32_t MVIMP_TIMER_MS = 33;

// Registers the class once (4 window bytes, arrow cursor, white
// background); false when it cannot be registered.
bool mvimp_register_viewer_class();
int32_t mvimp_viewer_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// Gives the viewer a frame movie to play from its current frame, drawn
// onto placement (client left, top, right, bottom); false when the window
// is no viewer.
bool mvimport_set_content(WindowId viewer, Fm2Player* player, const int32_t placement[4]);
// Empties the viewer (it then paints white).
void mvimport_clear_content(WindowId viewer);
// The frame the viewer draws next; -1 when it shows nothing.
int32_t mvimport_current_frame(WindowId viewer);
