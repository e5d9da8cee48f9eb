// The toolbox's polygon tool (tool 7): vertices by clicks, a rubber band
// from the last one, closed by a click within 3 pixels of the first vertex
// or ended by a double click or a click outside the work window; a vertex
// inserted into a selected polygon's edge by Ctrl-click.
#pragma once

#include <cstdint>

#include "flowline/tbtools.h"

// Vertices a polygon may have.
constexpr int32_t TBPOLY_MAX_VERTICES = 8176;

int32_t tbpoly_tool(ToolEvent* event, int32_t message);
// The vertices of the polygon being built (0: none).
int32_t tbpoly_vertex_count();
void tbpoly_reset();
