// The marquee: exclusive-or strips with a phase-shifted pattern brush.
#include "engine/marq.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/task.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/pshape.h"

namespace {

// The occasion mask of toolbox tasks (TASK_TOOLBOX of the timed-task list).
constexpr uint16_t kToolboxOccasion = 1;

struct Fields {
  uint32_t window;
  int32_t anchor_x, anchor_y, corner_x, corner_y;
  int16_t phase;
  int32_t task;
};

int32_t marq_get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void marq_put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

bool marq_load(Marquee m, Fields* f) {
  if (!m || pmem_size(m) < static_cast<size_t>(MARQ_SIZE)) return false;
  PmemLock lock(m);
  if (!lock) return false;
  const uint8_t* p = lock.data();
  f->window = static_cast<uint32_t>(marq_get32(p));
  f->anchor_x = marq_get32(p + 4);
  f->anchor_y = marq_get32(p + 8);
  f->corner_x = marq_get32(p + 12);
  f->corner_y = marq_get32(p + 16);
  f->phase = static_cast<int16_t>(p[20] | p[21] << 8);
  f->task = marq_get32(p + 22);
  return true;
}

void marq_store(Marquee m, const Fields& f) {
  PmemLock lock(m);
  if (!lock) return;
  uint8_t* p = lock.data();
  marq_put32(p, static_cast<int32_t>(f.window));
  marq_put32(p + 4, f.anchor_x);
  marq_put32(p + 8, f.anchor_y);
  marq_put32(p + 12, f.corner_x);
  marq_put32(p + 16, f.corner_y);
  p[20] = static_cast<uint8_t>(f.phase);
  p[21] = static_cast<uint8_t>(f.phase >> 8);
  marq_put32(p + 22, f.task);
}

struct Box {
  int32_t left, top, right, bottom;
};

Box box_of(const Fields& f) {
  return {std::min(f.anchor_x, f.corner_x), std::min(f.anchor_y, f.corner_y), std::max(f.anchor_x, f.corner_x),
          std::max(f.anchor_y, f.corner_y)};
}

// The pixels of the four strips (exclusive right and bottom): the top row
// from left, the right column from top, the bottom row ending at right and
// the left column ending at bottom, so every outline pixel is in one strip.
enum Edge { kTop, kRight, kBottom, kLeft };

Box strip(const Box& b, Edge e) {
  switch (e) {
    case kTop: return {b.left, b.top, b.right, b.top + 1};
    case kRight: return {b.right, b.top, b.right + 1, b.bottom};
    case kBottom: return {b.left + 1, b.bottom, b.right + 1, b.bottom + 1};
    default: return {b.left, b.top + 1, b.left + 1, b.bottom + 1};
  }
}

// A strip in pixels, filled with the null pen (whose fill leaves out the
// last row and column, hence the + 1).
void marq_fill(GdiId dc, const Box& px) {
  if (px.right <= px.left || px.bottom <= px.top) return;
  pshape_rectangle(dc, px.left, px.top, px.right + 1, px.bottom + 1);
}

// Selects the brush of the seed and phase in exclusive-or: 1 bits invert.
struct XorPen {
  GdiId dc;
  GdiId brush;
  GdiId old_brush;
  GdiId old_pen;
  int32_t old_mix;
  ColorRef old_text;
  ColorRef old_back;
  XorPen(GdiId d, uint16_t seed, int32_t phase) : dc(d) {
    uint8_t rows[8];
    marq_pattern(seed, phase, rows);
    brush = pbrush_create_pattern_bytes(rows);
    old_brush = pdc_select_brush(dc, brush);
    old_pen = pdc_select_pen(dc, pgdi_stock(PgdiStock::kNullPen));
    old_mix = pdc_set_mix(dc, PDC_R2_XORPEN);
    old_text = pdc_set_text_color(dc, 0x000000);
    old_back = pdc_set_bk_color(dc, 0xFFFFFF);
  }
  ~XorPen() {
    pdc_select_brush(dc, old_brush);
    pdc_select_pen(dc, old_pen);
    pdc_set_mix(dc, old_mix);
    pdc_set_text_color(dc, old_text);
    pdc_set_bk_color(dc, old_back);
    pgdi_delete_object(brush);
  }
};

void draw_strips(GdiId dc, const Box& b) {
  for (Edge e : {kTop, kRight, kBottom, kLeft}) marq_fill(dc, strip(b, e));
}

void draw_with(Marquee m, uint16_t seed, bool all) {
  Fields f{};
  if (!marq_load(m, &f)) return;
  GdiId dc = ppaint_get_dc(f.window);
  if (!dc) return;
  {
    XorPen pen(dc, seed, f.phase);
    if (all) draw_strips(dc, box_of(f));
  }
  ppaint_release_dc(f.window, dc);
}

void step(Marquee m) {
  Fields f{};
  if (!marq_load(m, &f)) return;
  GdiId dc = ppaint_get_dc(f.window);
  if (dc) {
    {
      XorPen pen(dc, MARQ_EDGE_SEED, f.phase);
      draw_strips(dc, box_of(f));
    }
    ppaint_release_dc(f.window, dc);
  }
  f.phase = static_cast<int16_t>((f.phase + 7) % 8);
  marq_store(m, f);
}

// An odd phase means an edge drawing is on the screen: one more step takes
// it off, leaving only the dashes.
void make_phase_even(Marquee m) {
  if (marq_phase(m) % 2 != 0) step(m);
}

// The timed task that animates a marquee: its header, then the marquee.
struct MarqTask {
  TimedTask header;
  Marquee marquee;
};

int32_t animate_task(TimedTask* task) {
  Marquee marquee = 0;
  std::memcpy(&marquee, task_data(task), sizeof marquee);
  marq_animate_step(marquee);
  return 0;
}

// The parts of [a0, a1) and [b0, b1) that are in one of them only.
void xor_spans(int32_t a0, int32_t a1, int32_t b0, int32_t b1, void (*emit)(int32_t, int32_t, void*), void* c) {
  int32_t points[4] = {a0, a1, b0, b1};
  if (a1 <= a0) points[0] = points[1] = a0;
  if (b1 <= b0) points[2] = points[3] = b0;
  std::sort(points, points + 4);
  // The symmetric difference of two intervals is [p0, p1) and [p2, p3).
  if (points[1] > points[0]) emit(points[0], points[1], c);
  if (points[3] > points[2]) emit(points[2], points[3], c);
}

}  // namespace

void marq_pattern(uint16_t seed, int32_t phase, uint8_t rows[8]) {
  for (int32_t n = 7; n >= 0; --n) rows[(n - phase + 8) % 8] = static_cast<uint8_t>(seed >> (7 - n));
}

int32_t marq_phase(Marquee marquee) {
  Fields f{};
  return marq_load(marquee, &f) ? f.phase : 0;
}

Marquee marq_create(WindowId window, int32_t anchor_x, int32_t anchor_y, int32_t corner_x, int32_t corner_y) {
  Marquee m = pmem_alloc(MARQ_SIZE, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!m) return 0;
  marq_store(m, {window, anchor_x, anchor_y, corner_x, corner_y, 0, 0});
  draw_with(m, MARQ_DASH_SEED, true);
  return m;
}

Marquee marq_begin(WindowId window, int32_t anchor_x, int32_t anchor_y, int32_t corner_x, int32_t corner_y) {
  Marquee m = marq_create(window, anchor_x, anchor_y, corner_x, corner_y);
  if (!m) return 0;
  Fields f{};
  marq_load(m, &f);
  MarqTask record{};
  record.header.size = sizeof record;
  task_set_routine(&record.header, animate_task);
  record.header.interval = MARQ_INTERVAL_MS;
  record.header.occasions = kToolboxOccasion;
  record.marquee = m;
  f.task = task_add_task(&record.header);
  marq_store(m, f);
  return m;
}

void marq_track(Marquee marquee, int32_t x, int32_t y) {
  task_run_all();
  marq_set_corner(marquee, x, y);
}

void marq_set_corner(Marquee marquee, int32_t x, int32_t y) {
  make_phase_even(marquee);
  Fields f{};
  if (!marq_load(marquee, &f)) return;
  Box before = box_of(f);
  f.corner_x = x;
  f.corner_y = y;
  Box after = box_of(f);
  GdiId dc = ppaint_get_dc(f.window);
  if (dc) {
    {
      XorPen pen(dc, MARQ_DASH_SEED, f.phase);
      // Per edge: on the same line only the stretch that changed, else the
      // old strip off and the new one on.
      for (Edge e : {kTop, kRight, kBottom, kLeft}) {
        Box a = strip(before, e);
        Box b = strip(after, e);
        bool horizontal = e == kTop || e == kBottom;
        bool same_line = horizontal ? a.top == b.top : a.left == b.left;
        if (!same_line) {
          marq_fill(dc, a);
          marq_fill(dc, b);
          continue;
        }
        struct Span {
          GdiId dc;
          Box line;
          bool horizontal;
        } span{dc, a, horizontal};
        auto emit = [](int32_t from, int32_t to, void* c) {
          auto* s = static_cast<Span*>(c);
          Box px = s->line;
          if (s->horizontal) {
            px.left = from;
            px.right = to;
          } else {
            px.top = from;
            px.bottom = to;
          }
          marq_fill(s->dc, px);
        };
        if (horizontal) {
          xor_spans(a.left, a.right, b.left, b.right, emit, &span);
        } else {
          xor_spans(a.top, a.bottom, b.top, b.bottom, emit, &span);
        }
      }
    }
    ppaint_release_dc(f.window, dc);
  }
  marq_store(marquee, f);
}

void marq_draw(GdiId dc, Marquee marquee) {
  Fields f{};
  if (!dc || !marq_load(marquee, &f)) return;
  XorPen pen(dc, MARQ_DASH_SEED, f.phase);
  draw_strips(dc, box_of(f));
}

void marq_animate_step(Marquee marquee) { step(marquee); }

void marq_end(Marquee marquee) {
  Fields f{};
  if (!marq_load(marquee, &f)) return;
  if (f.task) task_remove_task(f.task);
  f.task = 0;
  marq_store(marquee, f);
  marq_destroy(marquee);
}

void marq_destroy(Marquee marquee) {
  Fields f{};
  if (!marq_load(marquee, &f)) return;
  make_phase_even(marquee);
  draw_with(marquee, MARQ_DASH_SEED, true);
  pmem_free(marquee);
}
