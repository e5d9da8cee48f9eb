// Regions: areas kept as lists of disjoint rectangles (exclusive right and
// bottom) in device coordinates.
//
// Invariant: the rectangles of a region never overlap and none is empty, so
// a pixel lies in a region exactly when it lies in one of its rectangles.
// Every list answered here is in band form: sorted by top, then left; the
// rectangles of a band share top and bottom; spans of a band do not touch;
// meeting bands differ. Combining walks the bands of both operands once.
// The list helpers take any disjoint list and bring it to band form first
// when it is not.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pgdi.h"

// Region kinds, with their Windows values.
constexpr int32_t PRGN_ERROR = 0;
constexpr int32_t PRGN_NULL = 1;
constexpr int32_t PRGN_SIMPLE = 2;
constexpr int32_t PRGN_COMPLEX = 3;

// Combination modes, with their Windows values.
constexpr int32_t PRGN_AND = 1;
constexpr int32_t PRGN_OR = 2;
constexpr int32_t PRGN_XOR = 3;
constexpr int32_t PRGN_DIFF = 4;
constexpr int32_t PRGN_COPY = 5;

GdiId prgn_create_rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The union of the rectangles (they may overlap).
GdiId prgn_create_from_rects(std::span<const PRect> rects);
// The same union as a list in the regions' form, with no region made.
std::vector<PRect> prgn_union_of(std::span<const PRect> rects);
// dest = a (mode) b; b is unused for PRGN_COPY. Answers the kind of dest.
int32_t prgn_combine(GdiId dest, GdiId a, GdiId b, int32_t mode);
int32_t prgn_offset(GdiId region, int32_t dx, int32_t dy);
// The bounding box; answers the kind.
int32_t prgn_get_box(GdiId region, PRect* box);
std::vector<PRect> prgn_get_rects(GdiId region);
bool prgn_contains_point(GdiId region, int32_t x, int32_t y);

// Rectangle-list algebra on disjoint lists, for the rest of the layer.
bool prgn_rect_empty(const PRect& r);
bool prgn_intersect(const PRect& a, const PRect& b, PRect* out);
// The disjoint union of a disjoint list and one rectangle.
void prgn_add_rect(std::vector<PRect>& rects, const PRect& r);
std::vector<PRect> prgn_intersect_lists(const std::vector<PRect>& a, const std::vector<PRect>& b);
std::vector<PRect> prgn_subtract_lists(const std::vector<PRect>& a, const std::vector<PRect>& b);
int32_t prgn_kind_of(const std::vector<PRect>& rects);
