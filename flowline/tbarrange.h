// Bringing the toolbox's selected objects to the front or sending them to
// the back: each moved object is copied to its new place under a new id
// (the copy owns its blocks) and the object left behind is hidden with the
// plain procedure; kind 7 (id before, id of the copy) is recorded.
#pragma once

#include <cstdint>

void tbarrange_bring_to_front();
void tbarrange_send_to_back();
// Replay of kind 7: b's bytes go back over a, which is shown again under
// its own id; b is left behind. Records (b, a).
void tbarrange_undo(int32_t a, int32_t b);
