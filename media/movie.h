// Playing a movie in a window of its own (the movie viewer, media/
// mvimport): the flowline's preview of a Movie icon.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

struct Fm2Player;

// Plays the prepared frame movie in the viewer from the frame it was
// rendered to: at its size centred in the client area when it fits, else
// scaled down to fit, keeping its proportions. The caller keeps the movie
// and clears the viewer before freeing it. False when the window is no
// viewer or the movie has no size.
bool movie_play_in_window(WindowId viewer, Fm2Player* player);
