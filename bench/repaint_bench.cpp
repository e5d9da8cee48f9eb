// The cost of repainting a 640 x 480 presentation of 200 display objects
// (rectangles, lines, ovals and 8-bit pictures, drawn by this program's own
// object procedures through the shape and picture primitives), buffered in
// all three layers: a full repaint, and the repaint after one object moves.
// Each is printed beside a memcpy of one 640 x 480 frame of 32-bit pixels,
// as the counter x_memcpy (time of one repaint / time of one frame copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_hooks.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/screen.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"

namespace {

// Builds a fixed scene in a real window, then times how long the display list takes to bring that
// window up to date. One drawing procedure serves every object and picks the shape from data
// stored in the object's own record. A fresh scene is built on each entry to a repaint benchmark,
// before the clock is read, and torn down when the function returns. The time per iteration is
// then divided by a separately measured frame copy, so the figure depends less on the machine's
// speed.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kObjects = 200;
constexpr int32_t kPicture = 48;  // side of the 8-bit pictures

using Clock = std::chrono::steady_clock;

// Kind data of the benchmark's objects: a kind code, then a style.
enum Kind : uint8_t { kRect, kLine, kOval, kPicture8 };
// 100 bytes: the kind data starts at offset 50 with the kind code, one byte is skipped, and the
// style starts at 52. A GraphicStyle must fit in the last 48 bytes, since it is copied in whole.
constexpr int32_t kRecordSize = 50 + 2 + 48;

std::vector<uint8_t> g_picture_info;  // header and colour table
std::vector<uint8_t> g_picture_bits;

void make_picture() {
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = kPicture;
  h.height = kPicture;
  h.planes = 1;
  h.bit_count = 8;
  h.clr_used = 256;
  g_picture_info.assign(PDIB_HEADER_SIZE + 256 * 4, 0);
  pdib_write_header(h, g_picture_info);
  for (int i = 0; i < 256; ++i) {
    uint8_t* q = g_picture_info.data() + PDIB_HEADER_SIZE + i * 4;
    q[0] = static_cast<uint8_t>(i);
    q[1] = static_cast<uint8_t>(255 - i);
    // The product wraps at 256: entry 100 gives 700, stored as 188.
    q[2] = static_cast<uint8_t>(i * 7);
  }
  size_t stride = pdib_row_stride(kPicture, 8);
  g_picture_bits.resize(stride * kPicture);
  for (size_t i = 0; i < g_picture_bits.size(); ++i) g_picture_bits[i] = static_cast<uint8_t>(i * 31);
}

// Handles drawing only; every other message, such as the bounds and redraw messages of the move
// benchmark, goes to the plain procedure.
int32_t bench_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message != DM_DRAW || !block) return dispobj_plain_proc(object, message, block);
  Rect b = object->bounds;
  // With no clip region selected there is nothing to draw, and the reset at the end is not needed.
  if (!rlist_select_clip_region(object->redraw_list, &b, block->dc)) return 0;
  const uint8_t* data = dispobj_bytes(object) + 50;
  GraphicStyle style;
  // Copied out rather than cast, so the record's bytes need no particular alignment.
  std::memcpy(&style, data + 2, sizeof style);
  switch (data[0]) {
    case kRect: gfxutil_draw_rect(block->dc, style, b.left, b.top, b.right, b.bottom, 0xFFFFFF); break;
    // Right and bottom are exclusive, so the line's end point is pulled in by one to stay within
    // the bounds.
    case kLine: gfxutil_draw_line(block->dc, style, b.left, b.top, b.right - 1, b.bottom - 1, 0xFFFFFF); break;
    case kOval: gfxutil_draw_ellipse(block->dc, style, b.left, b.top, b.right, b.bottom, 0xFFFFFF); break;
    default:
      pdib_stretch_bits(block->dc, b.left, b.top, kPicture, kPicture, 0, 0, kPicture, kPicture, g_picture_info,
                        g_picture_bits, PDIB_RGB_COLORS, PBLT_SRCCOPY);
      break;
  }
  // Takes this object's clip off the device context again, so that it can't cut whatever is drawn
  // there next.
  pdc_select_clip_region(block->dc, 0);
  return 0;
}

struct Presentation {
  WindowId window = 0;
  std::vector<int32_t> ids;
  Presentation() {
    pgdi_set_screen_depth(32);
    PPoint screen{1024, 768};
    pwin_set_screen_size(&screen);
    make_picture();
    PRect client{0, 0, kWidth, kHeight};
    PRect outer = pwin_rect_for_client(client, PWIN_STYLE_POPUP, true);
    PWinCreate create{};
    create.class_name = "RepaintBench";
    create.text = "";
    // The outer rectangle may start left of and above zero, so its size is taken by subtraction
    // and the window placed at 10, 10.
    create.rect = {10, 10, 10 + outer.right - outer.left, 10 + outer.bottom - outer.top};
    create.style = PWIN_STYLE_POPUP;
    create.visible = true;
    window = pwin_create(create);
    pwin_pump();
    screen_set_window(window);
    screen_set_buffering(SCREEN_BOTH_BUFFERS);
    // A fixed seed gives the same scene on every run, which keeps results comparable.
    uint32_t seed = 12345;
    auto next = [&seed](int32_t n) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the lowest eight are
      // dropped.
      return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int32_t i = 0; i < kObjects; ++i) {
      std::vector<uint8_t> r(kRecordSize);
      int32_t w = 20 + next(100);
      int32_t h = 20 + next(80);
      // Drawn below 640 - w: a width of 119 leaves x at most 520 and the right edge at most 639.
      int32_t x = next(kWidth - w);
      int32_t y = next(kHeight - h);
      uint8_t kind = static_cast<uint8_t>(i % 4);
      if (kind == kPicture8) w = h = kPicture;
      dispobj_init_record(r.data(), kRecordSize, bench_proc, DISPOBJ_ENGINE_FLAGS, {x, y, x + w, y + h});
      GraphicStyle style;
      gfxutil_init_style(&style);
      style.fill_color = static_cast<uint32_t>(next(0xFFFFFF));
      r[50] = kind;
      std::memcpy(r.data() + 52, &style, sizeof style);
      ids.push_back(dmlist_append(dispobj_presentation_list(), r.data()));
    }
    // The first paint happens here, so the timed loops start from a window already drawn.
    full_repaint();
  }
  ~Presentation() {
    // The screen lets go of the window before it is destroyed.
    screen_forget_window();
    pwin_destroy(window);
    dispobj_reset_presentation();
  }
  void full_repaint() {
    screen_invalidate_rect(dispobj_get_presentation_area(), DISPOBJ_BACK_LAYER);
    screen_update_window();
  }
};

// Seconds of one memcpy of a frame, the mean of many.
double frame_copy_seconds() {
  std::vector<uint32_t> a(kWidth * kHeight, 1), b(kWidth * kHeight);
  constexpr int kRounds = 200;
  auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    // These two calls keep the compiler from dropping copies whose result is never read.
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void report(benchmark::State& state, Clock::time_point start) {
  // The clock is read before the frame copy is measured, so that measurement does not count
  // towards the repaint.
  double per = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = per / frame_copy_seconds();
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint32_t> a(kWidth * kHeight, 1), b(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size() * 4));
}
BENCHMARK(BM_MemcpyFrame);

void BM_FullRepaint200(benchmark::State& state) {
  Presentation p;
  auto start = Clock::now();
  for (auto _ : state) p.full_repaint();
  report(state, start);
}
BENCHMARK(BM_FullRepaint200);

void BM_RepaintAfterOneMove(benchmark::State& state) {
  Presentation p;
  // Object 100, a rectangle, since 100 % 4 is 0.
  int32_t id = p.ids[kObjects / 2];
  int32_t dx = 7;
  auto start = Clock::now();
  for (auto _ : state) {
    DisplayMessageBlock bounds{};
    // The erase is asked for while the object still has its old bounds, and the redraw only after
    // the new ones are set; otherwise the area it left would not be repainted.
    dispobj_send_to_id(id, DM_ADD_ERASE, nullptr);
    dispobj_send_to_id(id, DM_GET_BOUNDS, &bounds);
    bounds.rect.left += dx;
    bounds.rect.right += dx;
    // The object swings 7 pixels right and back, so it never drifts away however many iterations
    // run.
    dx = -dx;
    dispobj_send_to_id(id, DM_SET_BOUNDS, &bounds);
    dispobj_send_to_id(id, DM_ADD_REDRAW, nullptr);
    screen_update_window();
  }
  report(state, start);
}
BENCHMARK(BM_RepaintAfterOneMove);

}  // namespace
