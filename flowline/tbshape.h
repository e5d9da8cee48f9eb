// The toolbox's drawing tools for lines, ovals, rectangles and rounded
// rectangles: XOR feedback while the button is held, and on release an
// object of the default shape style added to the edited display.
#pragma once

#include <cstdint>

#include "flowline/tbtools.h"

// The corners of a rounded rectangle the tool draws.
constexpr int32_t TBSHAPE_CORNER = 30;

// The handler of tools 2 to 6 (which one by the event's tool).
int32_t tbshape_tool(ToolEvent* event, int32_t message);
