// Regions as lists of disjoint rectangles. Union adds only the parts of a
// rectangle that the list does not yet cover, so the lists stay disjoint.
#include "platform/prgn.h"

#include <algorithm>

namespace {

// The parts of r outside cut (at most four rectangles).
void subtract_rect(const PRect& r, const PRect& cut, std::vector<PRect>& out) {
  PRect in;
  if (!prgn_intersect(r, cut, &in)) {
    out.push_back(r);
    return;
  }
  if (r.top < in.top) out.push_back({r.left, r.top, r.right, in.top});
  if (in.bottom < r.bottom) out.push_back({r.left, in.bottom, r.right, r.bottom});
  if (r.left < in.left) out.push_back({r.left, in.top, in.left, in.bottom});
  if (in.right < r.right) out.push_back({in.right, in.top, r.right, in.bottom});
}

}  // namespace

bool prgn_rect_empty(const PRect& r) { return r.left >= r.right || r.top >= r.bottom; }

bool prgn_intersect(const PRect& a, const PRect& b, PRect* out) {
  PRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (prgn_rect_empty(r)) return false;
  if (out) *out = r;
  return true;
}

void prgn_add_rect(std::vector<PRect>& rects, const PRect& r) {
  if (prgn_rect_empty(r)) return;
  std::vector<PRect> pieces{r};
  for (const PRect& existing : rects) {
    std::vector<PRect> next;
    for (const PRect& p : pieces) subtract_rect(p, existing, next);
    pieces.swap(next);
    if (pieces.empty()) return;
  }
  rects.insert(rects.end(), pieces.begin(), pieces.end());
}

std::vector<PRect> prgn_intersect_lists(const std::vector<PRect>& a, const std::vector<PRect>& b) {
  std::vector<PRect> out;
  for (const PRect& x : a) {
    for (const PRect& y : b) {
      PRect r;
      if (prgn_intersect(x, y, &r)) out.push_back(r);
    }
  }
  return out;
}

std::vector<PRect> prgn_subtract_lists(const std::vector<PRect>& a, const std::vector<PRect>& b) {
  std::vector<PRect> pieces = a;
  for (const PRect& cut : b) {
    std::vector<PRect> next;
    for (const PRect& p : pieces) subtract_rect(p, cut, next);
    pieces.swap(next);
  }
  return pieces;
}

int32_t prgn_kind_of(const std::vector<PRect>& rects) {
  if (rects.empty()) return PRGN_NULL;
  return rects.size() == 1 ? PRGN_SIMPLE : PRGN_COMPLEX;
}

GdiId prgn_create_rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto region = std::make_unique<PgdiRegion>();
  PRect r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!prgn_rect_empty(r)) region->rects.push_back(r);
  return pgdi_add_region(std::move(region));
}

GdiId prgn_create_from_rects(std::span<const PRect> rects) {
  auto region = std::make_unique<PgdiRegion>();
  for (const PRect& r : rects) prgn_add_rect(region->rects, r);
  return pgdi_add_region(std::move(region));
}

int32_t prgn_combine(GdiId dest, GdiId a, GdiId b, int32_t mode) {
  PgdiRegion* d = pgdi_region(dest);
  const PgdiRegion* ra = pgdi_region(a);
  const PgdiRegion* rb = pgdi_region(b);
  if (!d || !ra || (mode != PRGN_COPY && !rb)) return PRGN_ERROR;
  std::vector<PRect> result;
  switch (mode) {
    case PRGN_AND:
      result = prgn_intersect_lists(ra->rects, rb->rects);
      break;
    case PRGN_OR:
      result = ra->rects;
      for (const PRect& r : rb->rects) prgn_add_rect(result, r);
      break;
    case PRGN_XOR:
      result = prgn_subtract_lists(ra->rects, rb->rects);
      for (const PRect& r : prgn_subtract_lists(rb->rects, ra->rects)) result.push_back(r);
      break;
    case PRGN_DIFF:
      result = prgn_subtract_lists(ra->rects, rb->rects);
      break;
    case PRGN_COPY:
      result = ra->rects;
      break;
    default:
      return PRGN_ERROR;
  }
  d->rects = std::move(result);
  return prgn_kind_of(d->rects);
}

int32_t prgn_offset(GdiId region, int32_t dx, int32_t dy) {
  PgdiRegion* r = pgdi_region(region);
  if (!r) return PRGN_ERROR;
  // Edges are held at the i32 limits; a rectangle pushed wholly past them
  // has no area left and is dropped.
  auto moved = [](int32_t v, int32_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + by, INT32_MIN, INT32_MAX));
  };
  std::vector<PRect> out;
  for (const PRect& x : r->rects) {
    PRect m{moved(x.left, dx), moved(x.top, dy), moved(x.right, dx), moved(x.bottom, dy)};
    if (!prgn_rect_empty(m)) out.push_back(m);
  }
  r->rects = std::move(out);
  return prgn_kind_of(r->rects);
}

int32_t prgn_get_box(GdiId region, PRect* box) {
  const PgdiRegion* r = pgdi_region(region);
  if (!r) return PRGN_ERROR;
  PRect b{0, 0, 0, 0};
  for (size_t i = 0; i < r->rects.size(); ++i) {
    const PRect& x = r->rects[i];
    if (i == 0) {
      b = x;
    } else {
      b = {std::min(b.left, x.left), std::min(b.top, x.top), std::max(b.right, x.right), std::max(b.bottom, x.bottom)};
    }
  }
  if (box) *box = b;
  return prgn_kind_of(r->rects);
}

std::vector<PRect> prgn_get_rects(GdiId region) {
  const PgdiRegion* r = pgdi_region(region);
  return r ? r->rects : std::vector<PRect>{};
}

bool prgn_contains_point(GdiId region, int32_t x, int32_t y) {
  const PgdiRegion* r = pgdi_region(region);
  if (!r) return false;
  for (const PRect& rc : r->rects) {
    if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return true;
  }
  return false;
}
