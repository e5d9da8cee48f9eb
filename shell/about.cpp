// The about box and the start-up splash; see about.h.
#include "shell/about.h"

#include <algorithm>
#include <cstring>

#include "core/utils.h"
#include "graphics/fontstk.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pres.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"

namespace {

// Shows a modal about box or a timed splash, laid out by a block of bytes that holds positions and
// credit lines. about_show checks the class and the layout and then runs the dialog, whose
// messages reach about_window_proc. Creation parses the layout into g_about, sizes the window,
// starts the timer and, for the about box, renders the credits into a bitmap; painting reads that
// state. The timer closes the splash when its time is over, or starts the credits scroll, which
// blocks until input arrives. Destruction frees the credits, and since g_about is shared, only one
// box can be open at a time.
constexpr const char* kAboutClass = "KVAbout";
constexpr uint32_t kAboutTimer = 1;
constexpr int32_t kAboutPicture = 2;
constexpr int32_t kAboutPictureFewColors = 4;
constexpr int32_t kAboutVersionFont = 1;
constexpr int32_t kAboutHeadingFont = 9;
constexpr int32_t kAboutNameFont = 10;
// White rows below the last credit line. The last step of a scroll pass leaves one bitmap row at
// the top of the rectangle; it comes from this margin, so no text remains there when the next pass
// starts.
constexpr int32_t kAboutBitmapMargin = 16;
constexpr int32_t kAboutWindowBytes = 30;
constexpr int32_t kAboutAllKeys = 0x87;
constexpr uint32_t kAboutMessage118 = 0x118;
constexpr ColorRef kAboutFrameColor = 0x007E7D7E;  // RGB (126, 125, 126)
constexpr ColorRef kAboutWhite = 0x00FFFFFF;
constexpr ColorRef kAboutLightGray = 0x00C0C0C0;

// The one box open at a time.
struct AboutState {
  int32_t mode = ABOUT_MODE_ABOUT;
  AboutLayout layout{};
  bool has_layout = false;
  uint32_t opened = 0;
  MemHandle credits = 0;
  // Indexed by mode, so callers check the mode against the two known ones first.
  int32_t counts[2] = {0, 0};
  const uint8_t* layout_bytes = nullptr;  // a test's layout
  size_t layout_size = 0;
  int32_t steps = 0;
};
AboutState g_about;

// Reads a signed little-endian number byte by byte, so the bytes need no alignment: 2C 01 gives
// 300, FF FF gives -1.
int16_t about_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

PRect about_rect(const uint8_t* p) { return {about_i16(p), about_i16(p + 2), about_i16(p + 4), about_i16(p + 6)}; }

// The layout bytes: a test's, else resource 261.
const uint8_t* about_layout_bytes(size_t* size) {
  if (g_about.layout_bytes) {
    *size = g_about.layout_size;
    return g_about.layout_bytes;
  }
  return pres_find_resource(ABOUT_LAYOUT_TYPE, ABOUT_LAYOUT_ID, size);
}

bool about_load_layout(AboutLayout* out) {
  size_t size = 0;
  const uint8_t* bytes = about_layout_bytes(&size);
  return bytes && about_parse_layout(bytes, size, out);
}

// The leading space is only a marker in the data, but it is not removed and is drawn with the
// heading.
bool about_is_heading(const std::string& line) { return !line.empty() && line[0] == ' '; }

void about_end(WindowId window) { pwin_end_dialog(window, 0); }

// Without a layout the window stays open with no timer and paints no content; a key or a click
// still closes it.
void about_on_create(WindowId window) {
  g_about.has_layout = about_load_layout(&g_about.layout);
  if (!g_about.has_layout) {
    utils_beep();
    return;
  }
  const AboutLayout& l = g_about.layout;
  // The layout gives the client size, so the frame is added before centring; otherwise borders and
  // caption would cut into the drawing area.
  const PRect frame = pwin_rect_for_client(PRect{0, 0, l.width, l.height}, pwin_get_style(window), true);
  const int32_t width = frame.right - frame.left;
  const int32_t height = frame.bottom - frame.top;
  const PPoint screen = pwin_screen_size();
  pwin_set_pos(window, (screen.x - width) / 2, (screen.y - height) / 2, width, height);
  ptimer_set(window, kAboutTimer, ABOUT_TIMER_MS, nullptr);
  g_about.opened = pclock_tick_ms();
  // A result of 0 is accepted: painting and the timer then leave the credits out.
  if (g_about.mode == ABOUT_MODE_ABOUT) g_about.credits = about_credits_create(window, l.credits, l.lines);
  pwin_set_focus(window);
}

// The picture centred in the area from the picture's left and top to the
// client's right and bottom.
void about_draw_picture(WindowId window, GdiId dc) {
  const bool few_colors = pgdi_screen_depth() < 8;
  const GdiId picture = sym_load_picture(few_colors ? kAboutPictureFewColors : kAboutPicture);
  PRect client{};
  pwin_get_client_rect(window, &client);
  const PRect area{g_about.layout.picture.x, g_about.layout.picture.y, client.right, client.bottom};
  // Filled before the picture is checked, so on a screen of fewer than 8 bits the area turns white
  // even when no picture loads.
  if (few_colors) pctl_fill(dc, area, kAboutWhite);
  if (!picture) return;
  PbmpInfo info{};
  pbmp_get_info(picture, &info);
  // A picture larger than the area gives a negative margin and so starts left of the area: 300
  // wide in 200 starts at -50.
  const int32_t x = area.left + (area.right - area.left - info.width) / 2;
  const int32_t y = area.top + (area.bottom - area.top - info.height) / 2;
  const GdiId memory = pdc_create_memory(dc);
  const GdiId old = pdc_select_bitmap(memory, picture);
  pblt_bitblt(dc, x, y, info.width, info.height, memory, 0, 0, PBLT_SRCCOPY);
  // The picture must be out of the memory context before it is deleted; each paint loads and
  // deletes its own.
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  pgdi_delete_object(picture);
}

void about_draw_version(GdiId dc) {
  char version[128] = {};
  about_version_text(version, sizeof version);
  const int32_t mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  fontstk_text_out_top(dc, kAboutVersionFont, g_about.layout.version.x, g_about.layout.version.y, version, -1);
  // Again, word-wrapped in the text rectangle; '&' is drawn as it is.
  const PRect& box = g_about.layout.text;
  const GdiId font = fontstk_get_hfont(kAboutVersionFont);
  // Measured with the same font that is selected for drawing, so the wrapped lines fit the width
  // of the box.
  PctlMeasure measure(font);
  const GdiId old = ptext_select_font(dc, font);
  const std::string text = version;
  int32_t y = box.top;
  for (const PctlLine& line : pctl_wrap(measure, text, box.right - box.left)) {
    // Only whole lines are drawn: with a box 40 high and lines of 16, two lines end at 32 and the
    // third would end at 48, so it is left out.
    if (y + measure.height() > box.bottom) break;
    ptext_out(dc, box.left, y, text.c_str() + line.start, static_cast<int32_t>(line.count));
    y += measure.height();
  }
  ptext_select_font(dc, old);
  pdc_set_bk_mode(dc, mode);
}

void about_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  if (g_about.has_layout) {
    about_draw_picture(window, dc);
    about_draw_version(dc);
    if (g_about.mode == ABOUT_MODE_ABOUT && g_about.credits) about_credits_draw(dc, g_about.credits);
  }
  // Reached with or without a layout, since every successful ppaint_begin needs its ppaint_end.
  ppaint_end(window, paint);
}

void about_on_timer(WindowId window) {
  if (g_about.mode == ABOUT_MODE_SPLASH) {
    const auto seconds = static_cast<uint32_t>(std::max<int32_t>(g_about.layout.splash_seconds, 0));
    // The unsigned difference stays right when the tick counter wraps. A negative or zero splash
    // time closes the splash at the first tick.
    if (pclock_tick_ms() - g_about.opened >= seconds * 1000u) about_end(window);
    return;
  }
  // One tick is enough, as the scroll runs inside this call until input arrives. That input has
  // been taken from the queue by then, so the box is closed here and not by the window procedure.
  ptimer_kill(window, kAboutTimer);
  if (g_about.credits) {
    const GdiId dc = ppaint_get_dc(window);
    about_credits_scroll(dc, g_about.credits, ABOUT_SCROLL_STEP_MS);
    ppaint_release_dc(window, dc);
  }
  about_end(window);
}

bool about_register_class() {
  if (pwin_class_exists(kAboutClass)) return true;
  // Created once, on the first registration, and never deleted here because the registered class
  // goes on using it.
  static const GdiId background = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW));
  PWinClass c{};
  c.name = kAboutClass;
  c.proc = about_window_proc;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = background;
  c.window_extra = kAboutWindowBytes;
  return pwin_register_class(c);
}

// The dialog procedure: the class procedure does the work.
int32_t about_dialog_proc(WindowId, uint32_t, uint32_t, int32_t) { return 0; }

// Draws bitmap rows from offset on into the bottom band rows of the rectangle. The band is
// whitened first, so rows past the bitmap's end show white: with a height of 100, a bitmap of 250
// and offset 200, 50 rows are copied and the 50 below stay white.
void about_blit_band(GdiId dc, const AboutCredits& c, int32_t band, int32_t offset) {
  const int32_t width = c.rect.right - c.rect.left;
  const int32_t height = c.rect.bottom - c.rect.top;
  const int32_t rows = std::min(band, height);
  if (rows <= 0) return;
  pctl_fill(dc, PRect{c.rect.left, c.rect.bottom - rows, c.rect.right, c.rect.bottom}, kAboutWhite);
  const int32_t shown = std::min(rows, c.bitmap_height - offset);
  if (shown <= 0) return;
  const GdiId memory = pdc_create_memory(dc);
  const GdiId old = pdc_select_bitmap(memory, c.bitmap);
  pblt_bitblt(dc, c.rect.left, c.rect.bottom - rows, width, shown, memory, 0, offset, PBLT_SRCCOPY);
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
}

}  // namespace

// Fails only for null or for fewer bytes than the header, and then leaves *out untouched.
// ABOUT_LAYOUT_HEADER must cover the 34 bytes read at fixed offsets.
bool about_parse_layout(const uint8_t* bytes, size_t size, AboutLayout* out) {
  if (!bytes || size < ABOUT_LAYOUT_HEADER) return false;
  AboutLayout l{};
  l.width = about_i16(bytes);
  l.height = about_i16(bytes + 2);
  l.picture = {about_i16(bytes + 4), about_i16(bytes + 6)};
  l.version = {about_i16(bytes + 8), about_i16(bytes + 10)};
  l.second = {about_i16(bytes + 12), about_i16(bytes + 14)};
  l.text = about_rect(bytes + 16);
  l.credits = about_rect(bytes + 24);
  l.splash_seconds = about_i16(bytes + 32);
  size_t at = ABOUT_LAYOUT_HEADER;
  while (at < size) {
    const auto* start = reinterpret_cast<const char*>(bytes + at);
    // The length is bounded by the bytes left, so the last line may lack its zero. An empty string
    // ends the list, and whatever follows it is ignored.
    const size_t length = strnlen(start, size - at);
    if (length == 0) break;
    l.lines.emplace_back(start, length);
    at += length + 1;
  }
  *out = std::move(l);
  return true;
}

void about_show(int32_t mode) {
  if (mode != ABOUT_MODE_ABOUT && mode != ABOUT_MODE_SPLASH) return;
  // Counts requests, so a call that ends in a beep below is counted too.
  ++g_about.counts[mode];
  AboutLayout layout{};
  // The layout parsed here only proves that it can be read before a window opens; about_on_create
  // parses it again into g_about.
  if (!about_register_class() || !about_load_layout(&layout)) {
    utils_beep();
    return;
  }
  // Set before the dialog runs, because MSG_CREATE already reads the mode.
  g_about.mode = mode;
  g_about.steps = 0;
  if (pwin_run_modal_dialog(ABOUT_TEMPLATE, main_get_window(), about_dialog_proc, mode) == -1) utils_beep();
}

int32_t about_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      about_on_create(window);
      return 0;
    case MSG_PAINT:
      about_paint(window);
      return 0;
    case MSG_ERASEBKGND: {
      PRect client{};
      pwin_get_client_rect(window, &client);
      pctl_fill(static_cast<GdiId>(wparam), client, kAboutLightGray);
      return 1;
    }
    case MSG_GETDLGCODE:
      // Claims the keys from the dialog handling, so that they arrive as MSG_KEYDOWN and close the
      // box.
      return kAboutAllKeys;
    case MSG_KEYDOWN:
    case MSG_COMMAND:
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN:
    case MSG_MBUTTONDOWN:
      about_end(window);
      return 0;
    case MSG_TIMER:
      if (wparam == kAboutTimer) about_on_timer(window);
      return 0;
    case MSG_DESTROY:
      // The timer may still be running when a key or a click closed the box. Clearing the credits
      // handle and has_layout keeps the next box from using freed or old state.
      ptimer_kill(window, kAboutTimer);
      if (g_about.credits) about_credits_free(g_about.credits);
      g_about.credits = 0;
      g_about.has_layout = false;
      break;
    default:
      break;
  }
  return pwin_default_dialog_proc(window, message, wparam, lparam);
}

void about_version_text(char* buffer, int32_t size) { utils_get_version_line(buffer, size); }

MemHandle about_credits_create(WindowId window, const PRect& rect, const std::vector<std::string>& lines) {
  AboutCredits c{};
  c.owner = window;
  c.rect = rect;
  c.heading_spacing = fontstk_line_spacing(kAboutHeadingFont);
  c.name_spacing = fontstk_line_spacing(kAboutNameFont);
  for (const std::string& line : lines) ++(about_is_heading(line) ? c.heading_lines : c.name_lines);
  // For example, 3 headings of 20 and 10 names of 16 give 60 + 160 + 16 = 236 rows.
  c.bitmap_height = c.heading_lines * c.heading_spacing + c.name_lines * c.name_spacing + kAboutBitmapMargin;
  const int32_t width = std::max(rect.right - rect.left, 1);
  c.bitmap = pbmp_create(width, c.bitmap_height, 32);
  if (!c.bitmap) return 0;
  const GdiId memory = pdc_create_memory(0);
  const GdiId old_bitmap = pdc_select_bitmap(memory, c.bitmap);
  pctl_fill(memory, PRect{0, 0, width, c.bitmap_height}, kAboutWhite);
  pdc_set_bk_mode(memory, PDC_TRANSPARENT);
  int32_t y = 0;
  for (const std::string& line : lines) {
    const bool heading = about_is_heading(line);
    fontstk_text_out_top(memory, heading ? kAboutHeadingFont : kAboutNameFont, 0, y, line.c_str(), -1);
    y += heading ? c.heading_spacing : c.name_spacing;
  }
  // The bitmap is released from this context before the context goes, as drawing and scrolling
  // select it into contexts of their own.
  pdc_select_bitmap(memory, old_bitmap);
  pdc_delete(memory);
  const MemHandle handle = pmem_alloc(sizeof(AboutCredits), PMEM_MOVABLE);
  if (!handle) {
    // No handle will own the bitmap, so it is deleted here.
    pgdi_delete_object(c.bitmap);
    return 0;
  }
  // The struct is copied as raw bytes, so AboutCredits must stay trivially copyable. From here on
  // the block owns the bitmap, and about_credits_free releases both.
  std::memcpy(pmem_lock(handle), &c, sizeof c);
  pmem_unlock(handle);
  return handle;
}

void about_credits_draw(GdiId dc, MemHandle scroller) {
  const auto* c = scroller ? static_cast<const AboutCredits*>(pmem_lock(scroller)) : nullptr;
  if (!c) return;
  const GdiId pen = ppen_create(0, 1, kAboutFrameColor);
  const GdiId brush = pbrush_create_solid(kAboutWhite);
  const GdiId old_pen = pdc_select_pen(dc, pen);
  const GdiId old_brush = pdc_select_brush(dc, brush);
  // One pixel larger on each side, so the frame lies just outside the credits and the scroll does
  // not draw over it.
  pshape_rectangle(dc, c->rect.left - 1, c->rect.top - 1, c->rect.right + 1, c->rect.bottom + 1);
  pdc_select_pen(dc, old_pen);
  pdc_select_brush(dc, old_brush);
  pgdi_delete_object(pen);
  pgdi_delete_object(brush);
  const GdiId memory = pdc_create_memory(dc);
  const GdiId old = pdc_select_bitmap(memory, c->bitmap);
  pblt_bitblt(dc, c->rect.left, c->rect.top, c->rect.right - c->rect.left,
              std::min(c->rect.bottom - c->rect.top, c->bitmap_height), memory, 0, 0, PBLT_SRCCOPY);
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  pmem_unlock(scroller);
}

void about_credits_scroll(GdiId dc, MemHandle scroller, int32_t step_ms) {
  const auto* locked = scroller ? static_cast<const AboutCredits*>(pmem_lock(scroller)) : nullptr;
  if (!locked) return;
  // Works on a copy so the block is not kept locked during the loop. The copy still names the
  // block's bitmap, so the credits must not be freed before this returns.
  const AboutCredits c = *locked;
  pmem_unlock(scroller);
  const int32_t height = c.rect.bottom - c.rect.top;
  // The band grows up from the bottom while the bitmap's top rows enter;
  // once it fills the rectangle the bitmap moves up under it.
  int32_t band = 0;
  int32_t offset = 0;
  g_about.steps = 0;
  for (;;) {
    // With a height of 100 and a bitmap of 250, steps 1 to 100 grow the band at offset 0, the next
    // 249 move the offset up to 249, and the step after that starts again with a band of 1.
    if (band < height) {
      ++band;
    } else if (++offset >= c.bitmap_height) {
      offset = 0;
      band = 1;
    }
    about_blit_band(dc, c, band, offset);
    // Each step is shown as it is drawn, not when the context is released.
    ppaint_show_dc(dc);
    ++g_about.steps;
    about_wait(static_cast<uint32_t>(std::max(step_ms, 0)));
    if (about_input_arrived()) return;
  }
}

// Zero and handles that are no longer valid are ignored. The bitmap goes first, as its id is
// stored in the block.
void about_credits_free(MemHandle scroller) {
  if (!scroller || !pmem_is_valid(scroller)) return;
  if (const auto* c = static_cast<const AboutCredits*>(pmem_lock(scroller))) {
    if (c->bitmap) pgdi_delete_object(c->bitmap);
    pmem_unlock(scroller);
  }
  pmem_free(scroller);
}

// Takes at most one message from the queue per call. Key releases, characters, timer ticks and
// mouse moves are dropped without being dispatched, so letting go of the key that opened the box
// does not stop the scroll; a type not listed counts as input.
int32_t about_input_arrived() {
  PMessage message{};
  if (!pwin_peek(&message, 0, 0, 0, true)) return 0;
  switch (message.message) {
    case MSG_KEYUP:
    case MSG_CHAR:
    case MSG_TIMER:
    case MSG_MOUSEMOVE:
    case MSG_NCMOUSEMOVE:
    case kAboutMessage118:
      return 0;
    case MSG_PAINT:
      // A paint taken from the queue is done, not lost: it is no input.
      pwin_dispatch(message);
      return 0;
    default:
      return 1;
  }
}

void about_wait(uint32_t ms) {
  const uint32_t start = pclock_tick_ms();
  // Sleeps again for the remainder when a sleep ends early: woken after 12 of 20 ms, it sleeps 8
  // more. A wait of 0 returns at once.
  for (uint32_t waited = 0; waited < ms; waited = pclock_tick_ms() - start) pclock_sleep(ms - waited);
}

int32_t about_shown_count(int32_t mode) {
  return mode == ABOUT_MODE_ABOUT || mode == ABOUT_MODE_SPLASH ? g_about.counts[mode] : 0;
}

void about_reset_counts() { g_about.counts[0] = g_about.counts[1] = 0; }

// Keeps the pointer, not a copy, so the bytes must outlive each box that is opened with them. Null
// goes back to the resource.
void about_set_layout(const uint8_t* bytes, size_t size) {
  g_about.layout_bytes = bytes;
  g_about.layout_size = bytes ? size : 0;
}

// Opens the box without the modal loop and returns its window at once, so the caller has to pump
// the messages. It neither counts the opening nor checks the layout first.
WindowId about_open_window(int32_t mode) {
  if ((mode != ABOUT_MODE_ABOUT && mode != ABOUT_MODE_SPLASH) || !about_register_class()) return 0;
  g_about.mode = mode;
  return pwin_create_dialog(ABOUT_TEMPLATE, main_get_window(), about_dialog_proc, mode);
}

// Steps of the latest scroll; about_show and each new scroll start again from 0.
int32_t about_scroll_steps() { return g_about.steps; }
