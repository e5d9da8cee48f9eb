// Marks after match: the marks object that shows which responses of an
// interaction matched.
//
// Marks are not drawn yet: each call is reported to the trace instead
// ("show marks icon I", "erase marks icon I", "refresh mark icon R"; I and
// R hexadecimal, 8 digits).
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct Rect;

// The interaction's display is shown: its marks object appears.
void exmark_show(NodeId interaction);
void exmark_erase(NodeId interaction);
// The response's mark (and the rectangle, when given) is to be redrawn.
void exmark_refresh(NodeId response, const Rect* rect);
