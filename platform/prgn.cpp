// Regions as sorted bands of rectangles. Every list this module answers is
// in band form:
// - rectangles sorted by top, then by left;
// - the rectangles of one band share their top and bottom, and bands do not
//   overlap vertically;
// - inside a band the rectangles neither overlap nor touch (touching spans
//   are one rectangle);
// - two bands that meet vertically differ in their spans (equal ones are one
//   band).
// So a region has one form for each set of pixels, and a combination walks
// the bands of both operands once, from top to bottom: its cost is linear in
// their sizes.
#include "platform/prgn.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

using Rects = std::vector<PRect>;

// A band: rows [top, bottom) and its rectangles rects[begin, end).
struct Band {
  int32_t top, bottom;
  size_t begin, end;
};

std::vector<Band> bands_of(const Rects& rects) {
  std::vector<Band> out;
  for (size_t i = 0; i < rects.size();) {
    size_t j = i + 1;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    out.push_back({rects[i].top, rects[i].bottom, i, j});
    i = j;
  }
  return out;
}

struct PrgnSpan {
  int32_t left, right;
};

// Appends bands to a list, keeping the band form: a band that meets the last
// one with the same spans widens it instead.
class BandWriter {
 public:
  explicit BandWriter(Rects& out) : out_(out) {}

  void band(int32_t top, int32_t bottom, const std::vector<PrgnSpan>& spans) {
    if (spans.empty() || top >= bottom) return;
    if (last_begin_ < out_.size() && out_[last_begin_].bottom == top && out_.size() - last_begin_ == spans.size()) {
      bool same = true;
      for (size_t k = 0; same && k < spans.size(); ++k) {
        const PRect& r = out_[last_begin_ + k];
        same = r.left == spans[k].left && r.right == spans[k].right;
      }
      if (same) {
        for (size_t k = last_begin_; k < out_.size(); ++k) out_[k].bottom = bottom;
        return;
      }
    }
    last_begin_ = out_.size();
    for (const PrgnSpan& s : spans) out_.push_back({s.left, top, s.right, bottom});
  }

 private:
  Rects& out_;
  size_t last_begin_ = SIZE_MAX;
};

// The spans where keep(in a, in b) holds, from two sorted lists of disjoint
// spans; touching pieces are joined.
template <typename Keep>
void combine_spans(const Rects& a, size_t ab, size_t ae, const Rects& b, size_t bb, size_t be, Keep keep,
                   std::vector<PrgnSpan>& out) {
  out.clear();
  bool in_a = false, in_b = false;
  size_t ia = ab, ib = bb;
  bool open = false;
  int32_t open_at = 0;
  // Events in x order: each span of a and of b opens at its left and closes
  // at its right; the state between two event places decides.
  while (ia < ae || ib < be || in_a || in_b) {
    int64_t next = INT64_MAX;
    if (ia < ae) next = std::min<int64_t>(next, in_a ? a[ia].right : a[ia].left);
    if (ib < be) next = std::min<int64_t>(next, in_b ? b[ib].right : b[ib].left);
    if (next == INT64_MAX) break;
    int32_t x = static_cast<int32_t>(next);
    if (ia < ae && (in_a ? a[ia].right : a[ia].left) == x) {
      if (in_a) ++ia;
      in_a = !in_a;
    }
    if (ib < be && (in_b ? b[ib].right : b[ib].left) == x) {
      if (in_b) ++ib;
      in_b = !in_b;
    }
    bool now = keep(in_a, in_b);
    if (now && !open) {
      open = true;
      open_at = x;
    } else if (!now && open) {
      open = false;
      if (!out.empty() && out.back().right == open_at) {
        out.back().right = x;
      } else {
        out.push_back({open_at, x});
      }
    }
  }
}

// The list a result is built in. It keeps its capacity from one use to the
// next, and the result is copied out at its exact size: a growing list
// would take fresh memory (and the host's page faults) at every doubling.
Rects& scratch_list() {
  thread_local Rects scratch;
  scratch.clear();
  return scratch;
}

// a (keep) b for two regions in band form, answered in the scratch list
// (valid until the next use of it).
template <typename Keep>
const Rects& region_op(const Rects& a, const Rects& b, Keep keep) {
  Rects& out = scratch_list();
  BandWriter writer(out);
  std::vector<PrgnSpan> spans;
  std::vector<Band> ba = bands_of(a);
  std::vector<Band> bb = bands_of(b);
  size_t ia = 0, ib = 0;
  int64_t done = INT64_MIN;  // rows above this are written
  while (ia < ba.size() || ib < bb.size()) {
    const Band* x = ia < ba.size() ? &ba[ia] : nullptr;
    const Band* y = ib < bb.size() ? &bb[ib] : nullptr;
    int64_t xtop = x ? std::max<int64_t>(x->top, done) : INT64_MAX;
    int64_t ytop = y ? std::max<int64_t>(y->top, done) : INT64_MAX;
    int64_t top, bottom;
    if (xtop < ytop) {
      top = xtop;
      bottom = std::min<int64_t>(x->bottom, ytop);
      combine_spans(a, x->begin, x->end, b, 0, 0, keep, spans);
    } else if (ytop < xtop) {
      top = ytop;
      bottom = std::min<int64_t>(y->bottom, xtop);
      combine_spans(a, 0, 0, b, y->begin, y->end, keep, spans);
    } else {
      top = xtop;
      bottom = std::min<int64_t>(x->bottom, y->bottom);
      combine_spans(a, x->begin, x->end, b, y->begin, y->end, keep, spans);
    }
    writer.band(static_cast<int32_t>(top), static_cast<int32_t>(bottom), spans);
    done = bottom;
    if (x && x->bottom <= done) ++ia;
    if (y && y->bottom <= done) ++ib;
  }
  return out;
}

bool keep_or(bool a, bool b) { return a || b; }
bool keep_and(bool a, bool b) { return a && b; }
bool keep_xor(bool a, bool b) { return a != b; }
bool keep_diff(bool a, bool b) { return a && !b; }

bool in_band_form(const Rects& rects) {
  for (size_t i = 0; i < rects.size(); ++i) {
    const PRect& r = rects[i];
    if (prgn_rect_empty(r)) return false;
    if (i == 0) continue;
    const PRect& p = rects[i - 1];
    if (r.top == p.top) {
      if (r.bottom != p.bottom || r.left <= p.right) return false;
    } else if (r.top < p.bottom) {
      return false;
    }
  }
  return true;
}

// The band form of any list of rectangles (they may overlap; empty ones
// cover nothing): a sweep from top to bottom that stops where some
// rectangle starts or ends, merging the spans of the rectangles across each
// band. The work is the sort by top plus, for each band, the rectangles
// across it.
Rects from_any(std::span<const PRect> input) {
  Rects rects;
  rects.reserve(input.size());
  for (const PRect& r : input) {
    if (!prgn_rect_empty(r)) rects.push_back(r);
  }
  if (rects.size() <= 1) return rects;  // one rectangle is its own band form
  Rects& out = scratch_list();
  auto by_left = [](const PRect* p, const PRect* q) { return p->left < q->left; };
  std::sort(rects.begin(), rects.end(), [](const PRect& p, const PRect& q) { return p.top < q.top; });
  BandWriter writer(out);
  std::vector<const PRect*> active;  // across the current band, sorted by left
  std::vector<const PRect*> merged;
  std::vector<PrgnSpan> spans;
  size_t next = 0;
  int32_t top = rects[0].top;
  while (next < rects.size() || !active.empty()) {
    if (active.empty()) top = std::max(top, rects[next].top);
    std::erase_if(active, [&](const PRect* r) { return r->bottom <= top; });
    // The rectangles starting here join in one merge.
    size_t joining = active.size();
    while (next < rects.size() && rects[next].top <= top) active.push_back(&rects[next++]);
    if (joining < active.size()) {
      std::sort(active.begin() + static_cast<ptrdiff_t>(joining), active.end(), by_left);
      merged.clear();
      std::merge(active.begin(), active.begin() + static_cast<ptrdiff_t>(joining),
                 active.begin() + static_cast<ptrdiff_t>(joining), active.end(), std::back_inserter(merged), by_left);
      active.swap(merged);
    }
    int32_t bottom = next < rects.size() ? rects[next].top : INT32_MAX;
    spans.clear();
    for (const PRect* r : active) {
      bottom = std::min(bottom, r->bottom);
      if (!spans.empty() && r->left <= spans.back().right) {
        spans.back().right = std::max(spans.back().right, r->right);
      } else {
        spans.push_back({r->left, r->right});
      }
    }
    if (active.empty()) continue;
    writer.band(top, bottom, spans);
    top = bottom;
  }
  return Rects(out.begin(), out.end());
}

// Lists given from outside are taken as they are when already in band form.
const Rects& banded(const Rects& rects, Rects& scratch) {
  if (in_band_form(rects)) return rects;
  scratch = from_any(rects);
  return scratch;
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
  Rects scratch;
  const Rects& out = region_op(banded(rects, scratch), Rects{r}, keep_or);
  rects.assign(out.begin(), out.end());
}

std::vector<PRect> prgn_intersect_lists(const std::vector<PRect>& a, const std::vector<PRect>& b) {
  if (a.size() == 1 && b.size() == 1) {
    // Two rectangles (the usual clip and surface): their overlap.
    PRect r;
    if (!prgn_intersect(a[0], b[0], &r)) return {};
    return {r};
  }
  Rects sa, sb;
  return region_op(banded(a, sa), banded(b, sb), keep_and);
}

std::vector<PRect> prgn_subtract_lists(const std::vector<PRect>& a, const std::vector<PRect>& b) {
  Rects sa, sb;
  return region_op(banded(a, sa), banded(b, sb), keep_diff);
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
  region->rects = from_any(rects);
  return pgdi_add_region(std::move(region));
}

std::vector<PRect> prgn_union_of(std::span<const PRect> rects) { return from_any(rects); }

int32_t prgn_combine(GdiId dest, GdiId a, GdiId b, int32_t mode) {
  PgdiRegion* d = pgdi_region(dest);
  const PgdiRegion* ra = pgdi_region(a);
  const PgdiRegion* rb = pgdi_region(b);
  if (!d || !ra || (mode != PRGN_COPY && !rb)) return PRGN_ERROR;
  const Rects* result = nullptr;
  switch (mode) {
    case PRGN_AND: result = &region_op(ra->rects, rb->rects, keep_and); break;
    case PRGN_OR: result = &region_op(ra->rects, rb->rects, keep_or); break;
    case PRGN_XOR: result = &region_op(ra->rects, rb->rects, keep_xor); break;
    case PRGN_DIFF: result = &region_op(ra->rects, rb->rects, keep_diff); break;
    case PRGN_COPY: result = &ra->rects; break;
    default: return PRGN_ERROR;
  }
  // The destination may be an operand; both are read in full by now.
  if (result != &d->rects) d->rects.assign(result->begin(), result->end());
  return prgn_kind_of(d->rects);
}

int32_t prgn_offset(GdiId region, int32_t dx, int32_t dy) {
  PgdiRegion* r = pgdi_region(region);
  if (!r) return PRGN_ERROR;
  // Edges are held at the i32 limits; a rectangle pushed wholly past them
  // has no area left and is dropped, and bands squeezed together there are
  // put back in band form.
  auto moved = [](int32_t v, int32_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + by, INT32_MIN, INT32_MAX));
  };
  bool held = false;
  for (PRect& x : r->rects) {
    PRect m{moved(x.left, dx), moved(x.top, dy), moved(x.right, dx), moved(x.bottom, dy)};
    held = held || static_cast<int64_t>(m.left) - x.left != dx || static_cast<int64_t>(m.right) - x.right != dx ||
           static_cast<int64_t>(m.top) - x.top != dy || static_cast<int64_t>(m.bottom) - x.bottom != dy;
    x = m;
  }
  if (held) r->rects = from_any(r->rects);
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
