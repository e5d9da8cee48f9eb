// Distances between points and the foot of a point on a line.
#pragma once

#include <cstdint>

#include "graphics/rect.h"

// sqrt(dx^2 + dy^2), truncated; 0 when the sum is 0.
int32_t dist_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// dx^2 + dy^2, at most 0x7FFFFFFF (larger sums are far beyond any click
// threshold, and would wrap in 32 bits).
int32_t dist_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The point of the line through (x1, y1) and (x2, y2) nearest to (px, py).
void dist_foot_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py, Point* out);
