// Transitions: parameters, pacing, the built-in effects and the catalogue
// of plug-in transitions.
#include "engine/fx.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "engine/exeval.h"
#include "engine/exzoom.h"
#include "media/exsound.h"
#include "media/zoxfx.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

constexpr uint32_t kFxRopPatternMask = 0x00CA0749;  // source where the pattern is 1, target where 0
// The zoom transitions, which the engine runs on its display object.
constexpr int32_t kFxZoomFromPoint = 1;
constexpr int32_t kFxZoomFromLine = 2;
// fx_pattern takes one row per step, in this order; its loop bound and its wait count of 4 must
// match the number of rows.
constexpr uint8_t kFxPatternBrushes[4][8] = {
    {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};
// Indexed by register width in bits. fx_dissolve reads the even widths from 4 to 30 and shifts the
// entry up until its top bit reaches the register's top bit. An entry of 0 at one of those widths
// would keep that loop running for good.
constexpr uint8_t kFxTaps[33] = {0x00, 0x00, 0x03, 0x03, 0x03, 0x05, 0x03, 0x03, 0x17, 0x11, 0x09,
                               0x05, 0x65, 0x1B, 0x35, 0x03, 0x2D, 0x09, 0x81, 0x39, 0x09, 0x05,
                               0x03, 0x21, 0x1B, 0x09, 0x71, 0x39, 0x09, 0x05, 0x65, 0x09, 0xA3};

// Tick at which the last paced wait ended, shared by all effects. fx_wait_step measures from it
// how long the drawing since then took; step 1 ignores it, because the value then belongs to an
// earlier transition.
uint32_t g_fx_last_end = 0;
bool g_fx_have_pending = false;
FxPending g_fx_pending{};
FxObserver g_fx_observer{};
uint32_t g_fx_dissolve_start = 0;
// Names already reported to the user, so that a transition missing on many icons raises one alert.
// fx_init_plugins and fx_free_plugins empty it; fx_refresh_plugins leaves it as it is.
std::vector<std::string> g_fx_missing;
// The catalogue: installed plug-in transitions sorted by symbol (letter case
// aside), one per symbol; position n (from 1) is transition 255 + n.
struct FxPlugin {
  std::string symbol;
  std::string file;
};
// The order gives the codes their meaning, so listing again can renumber every plug-in. Keep a
// symbol rather than a position across fx_refresh_plugins; icons do the same.
std::vector<FxPlugin> g_fx_plugins;

// The state of one run, built by fx_run_effect: s is the step count (at least 1, since the effects
// divide by it), d the duration in milliseconds (at least 0) and t0 the tick at the start, from
// which all pacing is counted.
struct FxEffect {
  GdiId target;
  GdiId source;
  Rect r;  // the effect rectangle
  int32_t s;
  int32_t d;
  uint32_t t0;
  int32_t width() const { return r.right - r.left; }
  int32_t height() const { return r.bottom - r.top; }
  // Clips to the effect rectangle, so the effects may pass strips that overshoot it or are empty.
  // Source and target use the same coordinates, and a piece clipped away entirely is neither drawn
  // nor reported to the observer.
  void copy(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    if (right <= left || bottom <= top) return;
    pblt_bitblt(target, left, top, right - left, bottom - top, source, left, top, PBLT_SRCCOPY);
    if (g_fx_observer.copy) g_fx_observer.copy({left, top, right, bottom}, g_fx_observer.data);
  }
  bool wait(int32_t steps, int32_t step) const { return fx_wait_step(t0, d, steps, step) != 0; }
};

// Takes the pending keyboard messages; true when one was Escape.
bool fx_escape_pressed() {
  bool escape = false;
  PMessage m{};
  // The loop goes on after an Escape until no keyboard message is left, so other keys pressed
  // during a transition are taken out of the queue and dropped.
  while (pwin_peek(&m, 0, MSG_KEYFIRST, MSG_KEYLAST, true)) {
    if ((m.message == MSG_KEYDOWN || m.message == MSG_CHAR) && m.wparam == FX_ESCAPE_KEY) escape = true;
  }
  return escape;
}

// The ring of thickness t around rect: top, right, bottom and left strips,
// no pixel twice.
void fx_copy_ring(const FxEffect& e, const Rect& rect, int32_t t) {
  int32_t h = rect.bottom - rect.top;
  int32_t w = rect.right - rect.left;
  if (w <= 0 || h <= 0) return;
  // The clamps keep the strips apart when the ring is thicker than half the rectangle. With a
  // height of 10 and t = 8, top_end is 8 and bottom_start is max(2, 8) = 8: the top strip takes
  // rows 0 to 8, the bottom one 8 to 10, and the side strips are empty.
  int32_t top_end = rect.top + std::min(t, h);
  int32_t bottom_start = std::max(rect.bottom - t, top_end);
  int32_t left_end = rect.left + std::min(t, w);
  int32_t right_start = std::max(rect.right - t, left_end);
  e.copy(rect.left, rect.top, rect.right, top_end);
  e.copy(right_start, top_end, rect.right, bottom_start);
  e.copy(rect.left, bottom_start, rect.right, rect.bottom);
  e.copy(rect.left, top_end, left_end, bottom_start);
}

// Uncovers the source in bands from one edge: 8 from the bottom, 9 from the top, 10 from the left,
// 11 from the right. Offsets are counted from the starting edge, and the backward cases mirror
// them.
int32_t fx_bands(const FxEffect& e, int32_t code) {
  bool vertical = code == 8 || code == 9;
  bool forward = code == 9 || code == 10;  // from the top or the left
  int32_t size = vertical ? e.height() : e.width();
  int32_t band = std::max((size + e.s / 2) / e.s, 1);
  // Both divisions round to nearest, so count can differ from the steps asked for and the last
  // band can be thinner or thicker than the rest. Size 104 with 10 steps gives bands of 10 and a
  // count of 10, and the last band runs from 90 to 104.
  int32_t count = (size + band / 2) / band;
  for (int32_t i = 1; i <= count; ++i) {
    if (!e.wait(count, i)) return 0;
    int32_t from = (i - 1) * band;
    int32_t to = i == count ? size : std::min(from + band, size);  // the last band reaches the far edge
    if (vertical) {
      if (forward) {
        e.copy(e.r.left, e.r.top + from, e.r.right, e.r.top + to);
      } else {
        e.copy(e.r.left, e.r.bottom - to, e.r.right, e.r.bottom - from);
      }
    } else if (forward) {
      e.copy(e.r.left + from, e.r.top, e.r.left + to, e.r.bottom);
    } else {
      e.copy(e.r.right - to, e.r.top, e.r.right - from, e.r.bottom);
    }
    if (to >= size) break;
  }
  return 1;
}

// Copies concentric rings, from the outer edge inwards when in is set, else from the centre
// outwards. The shorter side sets the ring thickness, so that the rings meet in the middle along
// that side.
int32_t fx_iris(const FxEffect& e, bool in) {
  int32_t m = std::min(e.width(), e.height());
  int32_t ring = std::max((m + e.s / 2) / e.s, 1);
  if (in) {
    Rect rect = e.r;
    // Each ring takes its thickness off both sides, hence the 2. With one step the ring is as
    // thick as the short side and count is 0, which fx_wait_step lets through unpaced. The loop
    // runs on the rectangle still left rather than on count, so the centre is copied whatever the
    // rounding gives.
    int32_t count = (m + ring / 2) / (2 * ring);
    for (int32_t l = 1; rect.right > rect.left && rect.bottom > rect.top; ++l) {
      if (!e.wait(count, l)) return 0;
      fx_copy_ring(e, rect, ring);
      rect = {rect.left + ring, rect.top + ring, rect.right - ring, rect.bottom - ring};
    }
    return 1;
  }
  // The first rectangle is about one ring thick along the short side. For 200 x 100 and 10 steps
  // the ring is 10 and the inset 45, so the height grows 10, 30, 50, 70, 90 and then, clamped to
  // the edges, 100: the 6 passes that count gives. The clamp makes the last ring overlap the one
  // before.
  int32_t inset = (m - ring) / 2;
  Rect rect{e.r.left + inset, e.r.top + inset, e.r.right - inset, e.r.bottom - inset};
  int32_t count = m / (2 * ring) + 1;
  for (int32_t i = 1; i <= count; ++i) {
    if (!e.wait(count, i)) return 0;
    fx_copy_ring(e, rect, ring);
    rect = {std::max(rect.left - ring, e.r.left), std::max(rect.top - ring, e.r.top),
            std::min(rect.right + ring, e.r.right), std::min(rect.bottom + ring, e.r.bottom)};
  }
  return 1;
}

int32_t fx_blinds(const FxEffect& e, bool rows) {
  int32_t period = std::max((e.height() + e.s / 2) / e.s, 1);  // the height serves both
  for (int32_t i = 1; i <= period; ++i) {
    if (!e.wait(period, i)) return 0;
    if (rows) {
      for (int32_t y = e.r.top + i - 1; y < e.r.bottom; y += period) e.copy(e.r.left, y, e.r.right, y + 1);
    } else {
      for (int32_t x = e.r.left + i - 1; x < e.r.right; x += period) e.copy(x, e.r.top, x + 1, e.r.bottom);
    }
  }
  return 1;
}

// Copies strips in pairs, one on each side: from the edges to the middle when open is false, from
// the middle to the edges when it is true. A width of 640 with 80 steps gives strips of 8 and 40
// pairs.
int32_t fx_barn_door(const FxEffect& e, bool open) {
  int32_t w = e.width();
  int32_t strip = std::max((w + e.s / 2) / e.s, 1);
  int32_t count = (w + strip / 2) / (2 * strip);
  if (!open) {
    int32_t left = e.r.left;
    int32_t right = e.r.right;
    for (int32_t l = 1; right - left >= 2 * strip; ++l) {
      if (!e.wait(count, l)) return 0;
      e.copy(left, e.r.top, left + strip, e.r.bottom);
      e.copy(right - strip, e.r.top, right, e.r.bottom);
      left += strip;
      right -= strip;
    }
    // Less than two strips remain in the middle; they are copied without another wait. If nothing
    // remains, copy drops the empty rectangle.
    e.copy(left, e.r.top, right, e.r.bottom);
    return 1;
  }
  // The pairs may not reach the middle, so what they leave there is copied before the first wait.
  // A width of 104 with 10 steps gives strips of 10 and 5 pairs, which leaves 50 to 54. When the
  // pairs cover the full width this rectangle is empty.
  e.copy(e.r.left + strip * count, e.r.top, e.r.right - strip * count, e.r.bottom);
  for (int32_t i = 1; i <= count; ++i) {
    if (!e.wait(count, i)) return 0;
    e.copy(e.r.left + strip * (count - i), e.r.top, e.r.left + strip * (count - i + 1), e.r.bottom);
    e.copy(e.r.right - strip * (count - i + 1), e.r.top, e.r.right - strip * (count - i), e.r.bottom);
  }
  return 1;
}

// A grid of cells over the effect rectangle, paced by the cells copied.
struct FxGrid {
  const FxEffect& e;
  int32_t columns;
  int32_t rows;
  int64_t copied = 0;
  // Sleeps until the time this cell is due, then copies it. It does not look at the keyboard, so
  // the callers must call fx_wait_step between cells for Escape to work.
  void copy_cell(int32_t x, int32_t y) {
    int64_t total = static_cast<int64_t>(columns) * rows;
    uint32_t target = e.t0 + static_cast<uint32_t>(static_cast<int64_t>(e.d) * copied / total);
    uint32_t now = pclock_tick_ms();
    // The signed difference keeps the test right when the tick counter wraps; a cell that is
    // already late is copied at once.
    if (static_cast<int32_t>(target - now) > 0) pclock_sleep(target - now);
    int32_t w = e.width();
    int32_t h = e.height();
    // Each edge comes from the same formula as the neighbour's, so cells meet without gaps or
    // overlap even when the size does not divide evenly: 100 pixels in 3 columns give the edges 0,
    // 33, 66, 100. With more cells than pixels some cells are empty, but they still count for the
    // pacing.
    e.copy(e.r.left + static_cast<int32_t>(static_cast<int64_t>(x) * w / columns),
           e.r.top + static_cast<int32_t>(static_cast<int64_t>(y) * h / rows),
           e.r.left + static_cast<int32_t>(static_cast<int64_t>(x + 1) * w / columns),
           e.r.top + static_cast<int32_t>(static_cast<int64_t>(y + 1) * h / rows));
    ++copied;
  }
};

// The longer side gets n cells, the shorter its share (at least 1).
void fx_grid_size(const FxEffect& e, int32_t n, int32_t* columns, int32_t* rows) {
  int32_t w = e.width();
  int32_t h = e.height();
  // For 640 x 480 and n = 16 the shorter side gets 16 * 480 / 640 = 12 cells. The longer side must
  // not be 0; fx_run_effect returns before this for an empty rectangle.
  int32_t shorter = std::max(static_cast<int32_t>(static_cast<int64_t>(n) * std::min(w, h) / std::max(w, h)), 1);
  *columns = w >= h ? n : shorter;
  *rows = w >= h ? shorter : n;
}

// Walks the cells clockwise from the top left corner, one ring at a time, moving the four bounds
// in by one after each ring. A 4 x 3 grid takes 10 cells in its first ring and leaves a row of 2.
int32_t fx_spiral(const FxEffect& e) {
  int32_t columns = 0, rows = 0;
  fx_grid_size(e, e.s, &columns, &rows);
  FxGrid grid{e, columns, rows};
  int32_t x0 = 0, y0 = 0, x1 = columns - 1, y1 = rows - 1;
  int32_t x = 0, y = 0;
  while (x0 < x1 && y0 < y1) {
    // A step count of 0 only looks for Escape and services the sound; the timing is in copy_cell.
    // Escape is therefore noticed once per ring.
    if (!fx_wait_step(e.t0, e.d, 0, 0)) return 0;
    // Each side stops one short of its corner, which the next side then copies, so no cell is
    // copied twice.
    for (x = x0, y = y0; x < x1; ++x) grid.copy_cell(x, y);
    for (; y < y1; ++y) grid.copy_cell(x, y);
    for (; x > x0; --x) grid.copy_cell(x, y);
    for (; y > y0; --y) grid.copy_cell(x, y);
    ++x0;
    ++y0;
    --x1;
    --y1;
    x = x0;
    y = y0;
  }
  // What is left is one row or one column of cells (or one cell): the walk
  // ends along it.
  if (x0 <= x1 && y0 <= y1) {
    if (!fx_wait_step(e.t0, e.d, 0, 0)) return 0;
    for (y = y0; y <= y1; ++y)
      for (x = x0; x <= x1; ++x) grid.copy_cell(x, y);
  }
  return 1;
}

// Copies the cells in a scattered order that needs no list of the cells already done: a shift
// register steps through the cell numbers of a square grid, and numbers outside the real grid are
// skipped.
int32_t fx_dissolve(const FxEffect& e) {
  int32_t n = 0;
  while (n < 15 && (1 << (n + 1)) <= e.s) ++n;
  // n is the largest power of two that fits into the steps, held between 2 and 15. 32 steps give n
  // = 5, a grid side of 32 and a register of 10 bits; 100 steps give n = 6 and a side of 64.
  n = std::max(n, 2);
  int32_t side = 1 << n;
  int32_t columns = 0, rows = 0;
  fx_grid_size(e, side, &columns, &rows);
  FxGrid grid{e, columns, rows};
  int32_t width = 2 * n;
  uint32_t mask = kFxTaps[width];
  while (!(mask & (1u << (width - 1)))) mask <<= 1;
  uint32_t cells = 1u << width;
  uint32_t start = g_fx_dissolve_start;
  // A start of 0 must not reach the register, since shifting 0 gives 0 again; one at or past cells
  // would not fit its width. Both are replaced by a value from 1 to cells - 1. The generator has a
  // fixed seed, so each program run draws the same sequence of starts.
  if (start == 0 || start >= cells) {
    static std::minstd_rand random(12345);
    start = 1 + static_cast<uint32_t>(random() % (cells - 1));
  }
  uint32_t value = start;
  do {
    if (!fx_wait_step(e.t0, e.d, 0, 0)) return 0;
    // The high n bits are the column and the low n bits the row: with n = 5, the value 67 is
    // column 2, row 3. The square covers the longer side both ways, so on an oblong rectangle many
    // values fall outside and cost neither a copy nor a wait.
    int32_t column = static_cast<int32_t>(value >> n);
    int32_t row = static_cast<int32_t>(value & static_cast<uint32_t>(side - 1));
    if (column < columns && row < rows) grid.copy_cell(column, row);
    // One register step: shift right, and apply the mask when the bit that fell out was 1. The
    // loop ends when the start value comes round again.
    uint32_t out = value & 1;
    value >>= 1;
    if (out) value ^= mask;
  } while (value != start && value != 0);
  grid.copy_cell(0, 0);  // the one value the register never takes
  return 1;
}

int32_t fx_pattern(const FxEffect& e) {
  // The mask operation needs a brush of pure black and white, and a one-bit pattern takes its
  // colours from the target. The old colours are kept and put back at the end.
  ColorRef text = pdc_set_text_color(e.target, 0x000000);
  ColorRef back = pdc_set_bk_color(e.target, 0xFFFFFF);
  int32_t done = 1;
  for (int32_t i = 1; i <= 4; ++i) {
    if (!e.wait(4, i)) {
      // Leaves the loop instead of returning, so that the colours of the target are restored after
      // Escape too.
      done = 0;
      break;
    }
    GdiId brush = pbrush_create_pattern_bytes(kFxPatternBrushes[i - 1]);
    GdiId old = pdc_select_brush(e.target, brush);
    pblt_bitblt(e.target, e.r.left, e.r.top, e.width(), e.height(), e.source, e.r.left, e.r.top, kFxRopPatternMask);
    // The brush must be out of the target before it is deleted, so the old one is selected first.
    pdc_select_brush(e.target, old);
    pgdi_delete_object(brush);
    // This effect draws the full rectangle in each step without FxEffect::copy, so it has to
    // report to the observer itself.
    if (g_fx_observer.copy) g_fx_observer.copy(e.r, g_fx_observer.data);
  }
  pdc_set_text_color(e.target, text);
  pdc_set_bk_color(e.target, back);
  return done;
}


// Reads a text property into a string of at most limit characters. An absent property and a lack
// of memory both give an empty string.
std::string text_property(NodeId icon, uint16_t tag, size_t limit) {
  MemHandle block = ndgroup_get_prop_hand(icon, tag);
  if (!block || block == MGROUP_NO_MEMORY) return {};
  std::string out;
  {
    // The inner block ends the lock before the memory is freed. The search for the terminator is
    // bounded by the block size, as the stored text may have none.
    PmemLock lock(block);
    size_t size = pmem_size(block);
    if (lock) out.assign(reinterpret_cast<const char*>(lock.data()), strnlen(reinterpret_cast<const char*>(lock.data()), size));
  }
  pmem_free(block);
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Cuts the text to length - 1 characters and always terminates it; without a buffer or room for
// the terminator it does nothing.
void fx_put_text(const std::string& text, char* buffer, int32_t length) {
  if (!buffer || length < 1) return;
  size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// The root is recognised by its index before the type is looked at. The selector matters for an
// Interaction alone, which keeps two transitions; for other icons it is ignored. When the answer
// is false, place is left unwritten.
bool fx_place_of(NodeId icon, int32_t selector, FxPlace* place) {
  if (ndworld_node_index(icon) == NODE_ROOT) {
    *place = {NODE_ATTR_RETURN_TRANSITION, 0, NODE_PROP_TRANSITION_DURATION, NODE_PROP_TRANSITION_SMOOTHNESS, FX_DISPLAY_NAMES, NODE_PROP_TRANSITION};
    return true;
  }
  switch (node_get_type(icon)) {
    case NODE_DISPLAY:
      *place = {NODE_ATTR_DISPLAY_TRANSITION, NODE_ATTR_DISPLAY_WHOLE_WINDOW, NODE_PROP_TRANSITION_DURATION, NODE_PROP_TRANSITION_SMOOTHNESS, FX_DISPLAY_NAMES, NODE_PROP_TRANSITION};
      return true;
    case NODE_ERASE:
      *place = {NODE_ATTR_ERASE_TRANSITION, NODE_ATTR_ERASE_WHOLE_WINDOW, NODE_PROP_TRANSITION_DURATION, NODE_PROP_TRANSITION_SMOOTHNESS, FX_ERASE_NAMES, NODE_PROP_TRANSITION};
      return true;
    case NODE_INTERACTION:
      if (selector == FX_SELECTOR_ERASE) {
        *place = {NODE_ATTR_INTERACTION_ERASE_TRANSITION,
                  NODE_ATTR_INTERACTION_ERASE_WHOLE_WINDOW,
                  NODE_PROP_INTERACTION_ERASE_DURATION,
                  NODE_PROP_INTERACTION_ERASE_SMOOTHNESS,
                  FX_ERASE_NAMES,
                  NODE_PROP_INTERACTION_ERASE_TRANSITION};
      } else {
        *place = {NODE_ATTR_DISPLAY_TRANSITION,
                  NODE_ATTR_INTERACTION_DISPLAY_WHOLE_WINDOW,
                  NODE_PROP_TRANSITION_DURATION,
                  NODE_PROP_TRANSITION_SMOOTHNESS,
                  FX_DISPLAY_NAMES,
                  NODE_PROP_TRANSITION};
      }
      return true;
    case NODE_FRAMEWORK:
      *place = {NODE_ATTR_PAGE_TRANSITION, NODE_ATTR_PAGE_WHOLE_WINDOW, NODE_PROP_TRANSITION_DURATION, NODE_PROP_TRANSITION_SMOOTHNESS, FX_PAGE_NAMES, NODE_PROP_TRANSITION};
      return true;
    default: return false;
  }
}

void fx_set_observer(const FxObserver* observer) { g_fx_observer = observer ? *observer : FxObserver{}; }
void fx_set_dissolve_start(uint32_t start) { g_fx_dissolve_start = start; }

// A code outside the rows gets duration 0, smoothness 0 and no flags, but is still marked valid.
// The rows hold smoothness rather than steps: 118 for codes 14 and 15 becomes 128 - 118 = 10 slats
// in fx_run_transition.
int32_t fx_default_params(int32_t code, TransitionParams* out) {
  struct Row {
    int32_t first, last, duration, smoothness, flags;
  } static const kRows[] = {
      {1, 2, 0, 73, 0xCA},     {21, 21, 0, 0, 0xCA},     {6, 6, 2000, 112, 0xCE}, {8, 12, 500, 64, 0xCE},
      {13, 13, 500, 65, 0xCE}, {14, 15, 1000, 118, 0xCE}, {16, 17, 500, 48, 0xCE}, {18, 19, 500, 96, 0xCE},
      {20, 20, 500, 0, 0x8E},
  };
  TransitionParams p{0, 0, 1, 0, 0};
  int32_t flags = 0;
  for (const Row& row : kRows) {
    if (code >= row.first && code <= row.last) {
      p.duration = row.duration;
      p.smoothness = row.smoothness;
      flags = row.flags;
    }
  }
  if (out) *out = p;
  return flags;
}

int32_t fx_get_builtin_defaults(int32_t code, TransitionParams* out) { return fx_default_params(code, out); }

int32_t fx_get_params(NodeId icon, int32_t selector, TransitionParams* out) {
  TransitionParams p{};
  FxPlace place{};
  // Stays 1 for an icon without a transition place and for a place without an area attribute, such
  // as the root.
  int32_t answer = 1;
  if (fx_place_of(icon, selector, &place)) {
    if (place.area) answer = node_get_attr(icon, place.area) != 0 ? 1 : 0;
    // The fallback of -1 marks a value that is not set; any negative result is treated the same
    // way.
    double seconds = exeval_get_number(icon, place.duration, -1);
    double smoothness = exeval_get_number(icon, place.smoothness, -1);
    // Seconds past the limit are cut before they can overflow.
    p.duration = seconds < 0 ? -1 : static_cast<int32_t>(std::min(seconds, 1000.0) * 1000);
    p.smoothness = smoothness < 0 ? -1 : static_cast<int32_t>(std::min(smoothness, 1000.0));
    // A missing duration or smoothness is filled from the code's defaults, or with 0 for a plug-in
    // code. The answer then becomes 0, so the effect is confined to the update rectangle even if
    // the icon asks for the whole window.
    if (p.duration < 0 || p.smoothness < 0) {
      int32_t code = node_get_attr(icon, place.code);
      TransitionParams defaults{};
      if (code < FX_PLUGIN_BASE) fx_default_params(code, &defaults);
      if (p.duration < 0) p.duration = defaults.duration;
      if (p.smoothness < 0) p.smoothness = defaults.smoothness;
      answer = 0;
    }
  }
  // Only the upper limit needs a test, since negative values were replaced above. 45 seconds
  // become 45000 and are cut to 30000 here.
  p.duration = std::min(p.duration, FX_MAX_DURATION);
  p.smoothness = std::min(p.smoothness, FX_MAX_SMOOTHNESS);
  p.valid = 1;
  if (out) *out = p;
  return answer;
}

int32_t fx_wait_step(uint32_t start, int32_t duration, int32_t steps, int32_t step) {
  if (g_fx_observer.wait) g_fx_observer.wait(steps, step, g_fx_observer.data);
  if (fx_escape_pressed()) return 0;
  exsound_service_playback();
  // A one-step effect has a wait count of 0: nothing to pace.
  if (step <= 0 || duration <= 0 || steps <= 0) return 1;
  uint32_t now = pclock_tick_ms();
  // The time since the last wait ended is what drawing the previous step took, and the wait is
  // shortened by twice that. With 1000 ms, 10 steps and 20 ms of drawing, step 3 is planned at 300
  // ms but released at 260 ms after the start.
  int64_t estimate = step == 1 ? 0 : 2 * static_cast<int64_t>(static_cast<uint32_t>(now - g_fx_last_end));
  int64_t planned = static_cast<int64_t>(duration) * step / steps;
  uint32_t target = start + static_cast<uint32_t>(std::max<int64_t>(planned - estimate, 0));
  // Nothing waits for a start in the future (a clock that wrapped).
  if (static_cast<int32_t>(now - start) >= 0 && static_cast<int32_t>(target - start) >= 0 &&
      static_cast<int32_t>(target - now) > 0) {
    pclock_sleep(target - now);
    // A second look, so that Escape pressed during the sleep stops this step and not the next.
    if (fx_escape_pressed()) return 0;
  }
  // Taken after the sleep, so that the next estimate measures drawing and not waiting.
  g_fx_last_end = pclock_tick_ms();
  return 1;
}

int32_t fx_run_effect(GdiId target, GdiId source, const Rect& rect, int32_t code, int32_t steps, int32_t duration) {
  FxEffect e{target, source, rect, std::max(steps, 1), std::max(duration, 0), pclock_tick_ms()};
  // An empty rectangle counts as finished. The effects rely on this, since some divide by the
  // width or height.
  if (e.width() <= 0 || e.height() <= 0) return 1;
  switch (code) {
    case 6: return fx_spiral(e);
    case 8:
    case 9:
    case 10:
    case 11: return fx_bands(e, code);
    case 12: return fx_iris(e, true);
    case 13: return fx_iris(e, false);
    case 14: return fx_blinds(e, true);
    case 15: return fx_blinds(e, false);
    case 16: return fx_barn_door(e, false);
    case 17: return fx_barn_door(e, true);
    case 18:
    case 19: return fx_dissolve(e);
    case 20: return fx_pattern(e);
    default:
      // Plug-in transitions run through the plug-in host; with no entry in
      // the catalogue there is nothing to run.
      if (code > FX_PLUGIN_BASE && fx_transition_exists(code - FX_PLUGIN_BASE)) {
        return zoxfx_run_transition(g_fx_plugins[code - FX_PLUGIN_BASE - 1].symbol.c_str(), target,
                                                    source, rect, e.s, e.d);
      }
      return 0;
  }
}

int32_t fx_resolve_plugin(NodeId icon, uint16_t name_property, int32_t symbol_limit) {
  std::string symbol = text_property(icon, static_cast<uint16_t>(name_property + 1), static_cast<size_t>(symbol_limit));
  if (int32_t n = fx_find_transition(symbol.c_str())) return FX_PLUGIN_BASE + n;
  std::string name = text_property(icon, name_property, FX_NAME_SIZE);
  fx_note_missing(name.empty() ? symbol.c_str() : name.c_str());
  return FX_PLUGIN_BASE;
}

// Settles the rectangle, the code and the parameters, runs the effect and makes sure that the
// source ends up on the target. With an icon they come from its properties, without one from the
// pending transition, and with neither the code is dropped to 0 for a plain copy.
int32_t fx_run_transition(GdiId target, GdiId source, const Rect& update, const Rect& area, int32_t code, NodeId icon,
                          int32_t selector) {
  TransitionParams p{};
  Rect rect = area;
  if (icon) {
    rect = fx_get_params(icon, selector, &p) ? area : update;
    if (code == FX_PLUGIN_BASE) {
      FxPlace place{};
      uint16_t base = fx_place_of(icon, selector, &place) ? place.name_property : NODE_PROP_TRANSITION;
      code = fx_resolve_plugin(icon, base, FX_SYMBOL_SIZE);
    }
  } else if (g_fx_have_pending) {
    p = {g_fx_pending.smoothness, g_fx_pending.duration, 1, 0, 0};
    if (code == FX_PLUGIN_BASE) {
      int32_t n = fx_find_transition(g_fx_pending.symbol);
      if (n) {
        code = FX_PLUGIN_BASE + n;
      } else {
        // The code stays 255 here, so the missing transition is reported and the display is still
        // shown at once.
        fx_note_missing(g_fx_pending.name[0] ? g_fx_pending.name : g_fx_pending.symbol);
      }
    }
  } else {
    code = 0;
  }
  if (icon && (code == kFxZoomFromPoint || code == kFxZoomFromLine)) {
    // The zoom animates the icon's display object on the screen itself; the
    // pixels of the source then reach the target at once.
    code = exzoom_zoom(code, icon, EXZOOM_ROLE_DISPLAY, selector == FX_SELECTOR_ERASE ? EXZOOM_ERASE : EXZOOM_SHOW);
  }
  // A higher smoothness means fewer steps: 64 gives 64 steps, 112 gives 16, and 128 gives the
  // minimum of 1.
  int32_t steps = std::max(FX_MAX_SMOOTHNESS - p.smoothness, 1);
  int32_t done = fx_run_effect(target, source, rect, code, steps, p.duration);
  // Reached after Escape and also for codes without an effect, so an answer of 0 does not by
  // itself tell the caller that the user stopped the transition.
  if (!done && rect.right > rect.left && rect.bottom > rect.top) {
    pblt_bitblt(target, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, rect.left,
                rect.top, PBLT_SRCCOPY);
  }
  return done;
}

std::vector<FxBuiltin> fx_builtin_list(uint16_t names) {
  std::vector<FxBuiltin> out;
  const char* list = pres_find_string(names);
  const std::string text = list ? list : "";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t digits = line.find_first_not_of(' ');
    const size_t name = digits == std::string::npos ? std::string::npos : line.find_first_not_of("0123456789", digits);
    // Accepts leading spaces and one to three digits, which keeps the number within what stoi can
    // hold. A line without digits, or with nothing after them, is skipped. The name starts at the
    // first character after the digits.
    if (name != std::string::npos && name > digits && name - digits < 4) {
      out.push_back({std::stoi(line.substr(digits, name - digits)), line.substr(name)});
    }
    at = end + 1;
  }
  return out;
}

int32_t fx_get_transition_label(NodeId icon, int32_t erase, char* buffer, int32_t length) {
  // Emptied first, so that the buffer holds a valid string even when the icon has no transition.
  fx_put_text("", buffer, length);
  FxPlace place{};
  if (!fx_place_of(icon, erase ? FX_SELECTOR_ERASE : FX_SELECTOR_SHOW, &place)) return 0;
  int32_t code = node_get_attr(icon, place.code);
  std::string label;
  if (code >= FX_PLUGIN_BASE) {
    std::string symbol = text_property(icon, static_cast<uint16_t>(place.name_property + 1), FX_SYMBOL_SIZE);
    const int32_t n = fx_find_transition(symbol.c_str());
    char name[FX_NAME_SIZE + 1] = {};
    // The label is the plug-in's display name if it has one, else its symbol; a plug-in that is
    // not installed shows as missing, without an alert.
    if (n && fx_get_transition_value(n, "displayNameString", FX_VALUE_TEXT, name, sizeof name) == 0 && name[0]) {
      label = name;
    } else {
      label = n ? symbol : "(missing)";
    }
  } else {
    for (const FxBuiltin& entry : fx_builtin_list(place.names)) {
      if (entry.code == code) {
        label = entry.name;
        break;
      }
    }
  }
  fx_put_text(label, buffer, length);
  // The number of characters that fx_put_text stored, not the full length of the label: a label of
  // 20 in a buffer of 10 answers 9.
  return static_cast<int32_t>(std::min<size_t>(label.size(), length > 0 ? static_cast<size_t>(length - 1) : 0));
}

void fx_set_pending(const FxPending* pending) {
  g_fx_have_pending = pending != nullptr;
  g_fx_pending = pending ? *pending : FxPending{};
}

// Points at the module's own copy, whose contents change with the next fx_set_pending.
const FxPending* fx_get_pending() { return g_fx_have_pending ? &g_fx_pending : nullptr; }

bool fx_symbol_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values other than EOF, and char may be signed, hence the
    // casts. Two symbols count as equal when neither is less than the other.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

void fx_list_plugins() {
  g_fx_plugins.clear();
  zoxfx_list_transitions(
      [](const char* symbol, const char* file, void*) {
        std::string name = symbol ? symbol : "";
        // Cut before sorting, so that symbols which differ only past this length count as
        // duplicates, like those which differ only in letter case.
        if (name.size() > FX_SYMBOL_SIZE) name.resize(FX_SYMBOL_SIZE);
        g_fx_plugins.push_back({name, file ? file : ""});
      },
      nullptr);
  // unique removes neighbours only, so the list must be sorted first. The sort is stable, so among
  // equal symbols the one listed first is kept.
  std::stable_sort(g_fx_plugins.begin(), g_fx_plugins.end(),
                   [](const FxPlugin& a, const FxPlugin& b) { return fx_symbol_less(a.symbol, b.symbol); });
  g_fx_plugins.erase(std::unique(g_fx_plugins.begin(), g_fx_plugins.end(),
                              [](const FxPlugin& a, const FxPlugin& b) {
                                return !fx_symbol_less(a.symbol, b.symbol) && !fx_symbol_less(b.symbol, a.symbol);
                              }),
                  g_fx_plugins.end());
}

void fx_init_plugins() {
  g_fx_missing.clear();
  fx_list_plugins();
}

// The open piece's plug-in folder replaces the one before.
void fx_refresh_plugins() {
  zoxfx_piece_folder(0);
  if (zoxfx_piece_folder(1)) message_alert(ALERT_DUPLICATE_MODLET);
  fx_list_plugins();
}

void fx_free_plugins() {
  g_fx_missing.clear();
  g_fx_plugins.clear();
}

// Answers the position from 1, and 0 when the symbol is not installed, so the result can serve as
// a condition and be added to FX_PLUGIN_BASE. A null symbol is looked up as empty text.
int32_t fx_find_transition(const char* symbol) {
  std::string key = symbol ? symbol : "";
  for (size_t i = 0; i < g_fx_plugins.size(); ++i) {
    if (!fx_symbol_less(key, g_fx_plugins[i].symbol) && !fx_symbol_less(g_fx_plugins[i].symbol, key)) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

void fx_get_transition_name(int32_t position, char* buffer, int32_t length) {
  fx_put_text(position >= 1 && position <= fx_plugin_count() ? g_fx_plugins[position - 1].symbol : "", buffer, length);
}

int32_t fx_plugin_count() { return static_cast<int32_t>(g_fx_plugins.size()); }

void fx_note_missing(const char* name) {
  std::string key = name ? name : "";
  // Names are compared exactly here, so the same name in another letter case is reported again.
  for (const std::string& seen : g_fx_missing) {
    if (seen == key) return;
  }
  g_fx_missing.push_back(key);
  message_alert(ALERT_TRANSITION_NOT_AVAILABLE, key.c_str());
}

// Answers n itself rather than 1. A position must pass this test before it is used as an index
// into the catalogue.
int32_t fx_transition_exists(int32_t n) { return n >= 1 && n <= fx_plugin_count() ? n : 0; }

void fx_get_transition_symbol(int32_t n, char* buffer, int32_t length) { fx_get_transition_name(n, buffer, length); }

int32_t fx_get_transition_file(int32_t n, char* buffer, int32_t length) {
  fx_put_text(fx_transition_exists(n) ? g_fx_plugins[n - 1].file : "", buffer, length);
  return fx_transition_exists(n) ? 0 : ERR_INVALID_ARGUMENT;
}

void fx_report_missing_transition(const char* name) { fx_note_missing(name); }

int32_t fx_get_transition_value(int32_t n, const char* key, int32_t kind, void* buffer, int32_t length) {
  if (!fx_transition_exists(n) || !buffer || length <= 0) return ERR_INVALID_ARGUMENT;
  // Text is terminated before and after the call, so the buffer holds a valid string even if the
  // plug-in fails or fills it to the last byte.
  if (kind == FX_VALUE_TEXT) static_cast<char*>(buffer)[0] = 0;
  const int32_t got = zoxfx_get_value(g_fx_plugins[n - 1].symbol.c_str(), key, static_cast<uint32_t>(kind), buffer,
                                      static_cast<uint32_t>(length));
  if (kind == FX_VALUE_TEXT) static_cast<char*>(buffer)[length - 1] = 0;
  return got == 0 ? 0 : ERR_INVALID_ARGUMENT;
}

// Owns the plug-in's instance from fx_create_transition_options until
// fx_release_transition_options, which must be called once for each.
struct FxOptions {
  ZoxTransitionOptions* face;
};

FxOptions* fx_create_transition_options(int32_t n) {
  if (!fx_transition_exists(n)) return nullptr;
  ZoxTransitionOptions* face = zoxfx_create_options(g_fx_plugins[n - 1].symbol.c_str());
  return face ? new FxOptions{face} : nullptr;
}

void fx_release_transition_options(FxOptions* options) {
  if (!options) return;
  // The instance is released through its own function table before the wrapper that holds the
  // pointer goes.
  options->face->ops->Release(options->face);
  delete options;
}

int32_t fx_load_transition_options(FxOptions* options, const std::vector<uint8_t>& block) {
  if (!options) return ERR_INVALID_ARGUMENT;
  return options->face->ops->Load(options->face, block.empty() ? nullptr : block.data(),
                                  static_cast<uint32_t>(block.size())) == 0
             ? 0
             : ERR_INVALID_ARGUMENT;
}

int32_t fx_set_transition_options(FxOptions* options, uint32_t owner) {
  // Cancelling the dialog and failing to show it both answer 0; only a successful call that was
  // confirmed answers 1.
  int32_t confirmed = 0;
  if (!options || options->face->ops->ShowOptions(options->face, owner, &confirmed) != 0) return 0;
  return confirmed ? 1 : 0;
}

int32_t fx_save_transition_options(FxOptions* options, std::vector<uint8_t>* block) {
  if (!options || !block) return ERR_INVALID_ARGUMENT;
  uint32_t length = 0;
  // The first call passes no buffer and only asks for the length, the second fills a buffer of
  // that size.
  if (options->face->ops->Save(options->face, nullptr, &length) != 0) return ERR_INVALID_ARGUMENT;
  std::vector<uint8_t> out(length);
  if (length && options->face->ops->Save(options->face, out.data(), &length) != 0) return ERR_INVALID_ARGUMENT;
  // The second call may report fewer bytes than the first, and the block is cut to match; a larger
  // number does not extend it. The caller's block is replaced only once everything has succeeded.
  out.resize(std::min<size_t>(out.size(), length));
  *block = std::move(out);
  return 0;
}

int32_t fx_show_transition_about(FxOptions* options, uint32_t owner) {
  if (!options) return ERR_INVALID_ARGUMENT;
  return options->face->ops->ShowAbout(options->face, owner) == 0 ? 0 : ERR_INVALID_ARGUMENT;
}
