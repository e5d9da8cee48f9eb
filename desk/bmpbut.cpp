// Bitmap buttons; see bmpbut.h.
//
// Invariant: only a press that began on the button (it holds the capture)
// ends in a command at the release, so a checked group button pressed
// again, or a release that wanders in from elsewhere, changes nothing.
#include "desk/bmpbut.h"

#include <algorithm>
#include <string>

#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// System colours, display elements by their Windows numbers.
constexpr int32_t kBmpbutSysWindow = 5;
constexpr int32_t kBmpbutSysButtonFace = 15;
constexpr int32_t kBmpbutSysButtonShadow = 16;
constexpr int32_t kBmpbutSysButtonText = 18;
constexpr ColorRef kBmpbutBlack = 0x000000;
constexpr ColorRef kBmpbutWhite = 0xFFFFFF;
constexpr ColorRef kBmpbutGray = 0x808080;
// The raised or sunken edge of a face drawn from its symbol.
constexpr int32_t kBmpbutFaceBevel = 3;
// Text longer than this is cut.
constexpr size_t kBmpbutTextMax = 64;
// A disabled button is dimmed through a checker: 0 bits of the pattern turn
// white (destination OR NOT pattern), 1 bits keep what is there; over its
// first 128 x 128 pixels.
constexpr uint32_t kBmpbutDimRop = 0x00AF0229;
constexpr uint8_t kBmpbutChecker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
constexpr int32_t kBmpbutDimSize = 128;

// This width also sets the band along the bottom and right of a face button, so the size chosen at
// creation and the painting must both take it from here.
int32_t bmpbut_bevel(uint32_t style) { return (style & BMPBUT_THIN_BEVEL) ? 1 : 2; }

// The pressed bit doubles as the check mark of a group button: painting and both get-check
// messages read it through this test.
bool bmpbut_is_pressed(WindowId button) { return (pwin_get_window_word(button, BMPBUT_STATE) & BMPBUT_PRESSED) != 0; }

// Sets or clears the pressed bit; repaints when it changes.
void bmpbut_set_pressed(WindowId button, bool pressed) {
  // The other bits of the state word are kept. An unchanged state returns early, so mouse moves
  // during a press do not repaint the button each time.
  const uint16_t state = pwin_get_window_word(button, BMPBUT_STATE);
  const uint16_t now = pressed ? static_cast<uint16_t>(state | BMPBUT_PRESSED) : static_cast<uint16_t>(state & ~BMPBUT_PRESSED);
  if (now == state) return;
  // The word is stored before the repaint is asked for, because painting reads the state back from
  // it.
  pwin_set_window_word(button, BMPBUT_STATE, now);
  ppaint_invalidate_rect(button, nullptr, true);
  ppaint_update_window(button);
}

// The size of a symbol's bitmap; false when it has none.
bool bmpbut_symbol_size(WindowId button, uint16_t symbol, int32_t* width, int32_t* height) {
  *width = *height = 0;
  // Symbol 0 stands for no symbol; callers then get false and a size of 0 by 0.
  if (symbol == 0) return false;
  const GdiId dc = ppaint_get_dc(button);
  sym_get_bitmap_size(dc, BMPBUT_SYMBOL_BASE + symbol, width, height);
  if (dc) ppaint_release_dc(button, dc);
  return *width > 0 && *height > 0;
}

void bmpbut_fill(GdiId dc, const PRect& rect, ColorRef color) {
  // Empty or inverted rectangles are skipped, which lets the edge strips of a very small button
  // collapse without drawing.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  const GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, rect, brush);
  pgdi_delete_object(brush);
}

// Edges of the given width inside the rectangle: top and left in one
// colour, bottom and right in the other.
void bmpbut_edges(GdiId dc, const PRect& r, int32_t width, ColorRef top_left, ColorRef bottom_right) {
  // Each pass moves one pixel inward. For a rectangle 0,0,10,10 the first pass fills the bottom
  // row 0 to 9 and the right column 0 to 9, while the top row and left column stop at 8. The
  // bottom left and top right corners therefore take the bottom_right colour.
  for (int32_t i = 0; i < width; ++i) {
    bmpbut_fill(dc, {r.left + i, r.bottom - 1 - i, r.right - i, r.bottom - i}, bottom_right);
    bmpbut_fill(dc, {r.right - 1 - i, r.top + i, r.right - i, r.bottom - i}, bottom_right);
    bmpbut_fill(dc, {r.left + i, r.top + i, r.right - 1 - i, r.top + i + 1}, top_left);
    bmpbut_fill(dc, {r.left + i, r.top + i, r.left + i + 1, r.bottom - 1 - i}, top_left);
  }
}

void bmpbut_create(WindowId button, uint32_t style) {
  // The low byte of the style is the symbol number, so a style can name symbols 1 to 255. Both
  // states start with the same symbol until BMPBUT_SET_SYMBOLS changes one.
  const uint16_t symbol = static_cast<uint16_t>(style & 0xFF);
  pwin_set_window_word(button, BMPBUT_NORMAL_SYMBOL, symbol);
  pwin_set_window_word(button, BMPBUT_PRESSED_SYMBOL, symbol);
  pwin_set_window_word(button, BMPBUT_STATE, 0);
  int32_t width = 0, height = 0;
  if (!bmpbut_symbol_size(button, symbol, &width, &height)) return;
  // A button with neither flag keeps its window size and only records where its symbol goes; the
  // other two kinds are resized to fit the symbol.
  if (!(style & (BMPBUT_FACE | BMPBUT_PICTURE))) {
    PRect client{};
    pwin_get_client_rect(button, &client);
    // Centres the symbol: a client area of 100 by 40 and a symbol of 20 by 16 give x 40 and y 12,
    // stored as 0x000C0028. A symbol larger than the client area gives negative values, which
    // still fit their 16-bit halves.
    const int32_t x = (client.right - width) / 2;
    const int32_t y = (client.bottom - height) / 2;
    pwin_set_window_long(button, BMPBUT_PLACE,
                         static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16)));
    return;
  }
  // A face needs room for the band it moves into when pressed: a 24 by 22 symbol with bevel 2 gets
  // a client area of 26 by 24. A picture gets exactly the symbol's size.
  const int32_t extra = (style & BMPBUT_FACE) ? bmpbut_bevel(style) : 0;
  const PRect outer = pwin_rect_for_client({0, 0, width + extra, height + extra}, style, false);
  PRect at{};
  pwin_get_rect(button, &at);
  pwin_set_pos(button, at.left, at.top, outer.right - outer.left, outer.bottom - outer.top);
}

void bmpbut_draw_symbol(GdiId dc, uint16_t symbol, int32_t x, int32_t y) {
  if (symbol) sym_draw_bitmap_masked(dc, BMPBUT_SYMBOL_BASE + symbol, x, y, 3);
}

void bmpbut_draw_text(WindowId button, GdiId dc, const PRect& inner, bool bottom) {
  std::string text = pwin_get_text(button);
  if (text.size() > kBmpbutTextMax) text.resize(kBmpbutTextMax);
  if (text.empty()) return;
  // The text follows the parent's font; when the parent reports none, the stock dialog font is
  // used. Neither is deleted here, only selected and later replaced by the old one.
  GdiId font = static_cast<GdiId>(pwin_send(pwin_get_parent(button), MSG_GETFONT, 0, 0));
  if (!font) font = ptext_stock_font(PTextStock::kDialog);
  const GdiId old_font = ptext_select_font(dc, font);
  // Transparent mode leaves the button face already painted visible between the letters.
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const ColorRef old_color = pdc_set_text_color(dc, ppal_get_sys_color(kBmpbutSysButtonText));
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t width = 0, height = 0;
  ptext_get_extent(dc, text.c_str(), length, &width, &height);
  const int32_t x = inner.left + (inner.right - inner.left - width) / 2;
  // With a symbol present the text rests on the bottom edge of the area; otherwise it is centred
  // vertically.
  const int32_t y = bottom ? inner.bottom - height : inner.top + (inner.bottom - inner.top - height) / 2;
  ptext_out(dc, x, y, text.c_str(), length);
  pdc_set_text_color(dc, old_color);
  pdc_set_bk_mode(dc, old_mode);
  if (old_font) ptext_select_font(dc, old_font);
}

void bmpbut_paint(WindowId button, uint32_t style) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(button, &paint);
  if (!dc) return;
  PRect client{};
  pwin_get_client_rect(button, &client);
  const bool pressed = bmpbut_is_pressed(button);
  // The symbol is looked up per state, so a button may show different bitmaps when pressed and
  // when released.
  const uint16_t symbol = pwin_get_window_word(button, pressed ? BMPBUT_PRESSED_SYMBOL : BMPBUT_NORMAL_SYMBOL);
  int32_t width = 0, height = 0;
  const bool has_symbol = bmpbut_symbol_size(button, symbol, &width, &height);
  const int32_t bevel = bmpbut_bevel(style);

  if (style & BMPBUT_PICTURE) {
    if (has_symbol) bmpbut_draw_symbol(dc, symbol, 0, 0);
  } else if (style & BMPBUT_FACE) {
    // The face is the client area less a band of the bevel's width along
    // the bottom and right; pressed, it moves down into that band.
    const int32_t shift = pressed ? bevel : 0;
    // With a client area of 26 by 24 and bevel 2, the face is 0,0,24,22 when released and
    // 2,2,26,24 when pressed.
    const PRect face{client.left + shift, client.top + shift, client.right - bevel + shift, client.bottom - bevel + shift};
    // The symbol goes first, since the edges are painted over its outermost pixels.
    bmpbut_draw_symbol(dc, symbol, face.left, face.top);
    if (pressed) {
      bmpbut_edges(dc, face, kBmpbutFaceBevel, ppal_get_sys_color(kBmpbutSysButtonShadow), kBmpbutWhite);
    } else {
      bmpbut_edges(dc, face, kBmpbutFaceBevel, kBmpbutWhite, ppal_get_sys_color(kBmpbutSysButtonShadow));
      // The two strips start one bevel in from the left and from the top, so the band looks like a
      // shadow cast down and to the right; the corners left out show the erased background.
      bmpbut_fill(dc, {client.left + bevel, face.bottom, client.right, client.bottom}, kBmpbutGray);
      bmpbut_fill(dc, {face.right, client.top + bevel, client.right, face.bottom}, kBmpbutGray);
    }
  } else {
    bmpbut_edges(dc, client, 1, kBmpbutBlack, kBmpbutBlack);
    const PRect inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    bmpbut_fill(dc, inner, ppal_get_sys_color(kBmpbutSysButtonFace));
    const ColorRef shadow = ppal_get_sys_color(kBmpbutSysButtonShadow);
    if (pressed) {
      // A pressed button gets a one-pixel shadow at the top and left only, in place of the full
      // raised edge.
      bmpbut_fill(dc, {inner.left, inner.top, inner.right, inner.top + 1}, shadow);
      bmpbut_fill(dc, {inner.left, inner.top, inner.left + 1, inner.bottom}, shadow);
    } else {
      bmpbut_edges(dc, inner, bevel, kBmpbutWhite, shadow);
    }
    // The text area is the same in both states, so the text stays still on a press while the
    // symbol moves by one pixel.
    const PRect text_area{inner.left + bevel, inner.top + bevel, inner.right - bevel, inner.bottom - bevel};
    bmpbut_draw_text(button, dc, text_area, has_symbol);
    if (has_symbol) {
      const uint32_t place = static_cast<uint32_t>(pwin_get_window_long(button, BMPBUT_PLACE));
      // The cast through int16_t restores the sign of a place stored as negative: 0xFFFD becomes
      // -3.
      const int32_t x = static_cast<int16_t>(place & 0xFFFF);
      const int32_t y = static_cast<int16_t>(place >> 16);
      bmpbut_draw_symbol(dc, symbol, x + (pressed ? 1 : 0), y + (pressed ? 1 : 0));
    }
  }

  // Dimming comes last because it works on the finished pixels, whichever kind of button was
  // drawn.
  if (!pwin_is_enabled(button)) {
    const GdiId checker = pbrush_create_pattern_bytes(kBmpbutChecker);
    const GdiId old_brush = pdc_select_brush(dc, checker);
    // The pattern takes its 0 bits from the text colour and its 1 bits from the background colour,
    // so black and white must be set for the raster operation to whiten the 0 bits and keep the
    // rest.
    const ColorRef old_text = pdc_set_text_color(dc, kBmpbutBlack);
    const ColorRef old_back = pdc_set_bk_color(dc, kBmpbutWhite);
    pblt_patblt(dc, 0, 0, std::min(client.right, kBmpbutDimSize), std::min(client.bottom, kBmpbutDimSize), kBmpbutDimRop);
    pdc_set_bk_color(dc, old_back);
    pdc_set_text_color(dc, old_text);
    // The old brush is selected back before the checker is deleted, as a brush still selected in a
    // device context must not be deleted.
    pdc_select_brush(dc, old_brush);
    pgdi_delete_object(checker);
  }
  ppaint_end(button, paint);
}

// Fills the client area with the parent class's background (the window
// colour when it has none).
void bmpbut_erase(WindowId button, GdiId dc) {
  PRect client{};
  pwin_get_client_rect(button, &client);
  const std::string parent_class = pwin_get_class(pwin_get_parent(button));
  PWinClass info{};
  if (!parent_class.empty() && pwin_get_class_info(parent_class.c_str(), &info) && info.background) {
    pblt_fill_rect(dc, client, info.background);
  } else {
    bmpbut_fill(dc, client, ppal_get_sys_color(kBmpbutSysWindow));
  }
}

// Unchecks the other bitmap buttons of the button's dialog group.
void bmpbut_uncheck_group(WindowId button) {
  const std::vector<WindowId> siblings = pwin_children(pwin_get_parent(button));
  const auto it = std::find(siblings.begin(), siblings.end(), button);
  if (it == siblings.end()) return;
  // The group runs from the nearest sibling at or before the button that carries
  // BMPBUT_GROUP_START, or from the first sibling, up to but not including the next one that
  // carries it. With siblings A, B, C, D, E and starts at A and D, a press on C covers indexes 0
  // to 2 and unchecks A and B.
  size_t first = static_cast<size_t>(it - siblings.begin());
  while (first > 0 && !(pwin_get_style(siblings[first]) & BMPBUT_GROUP_START)) --first;
  size_t end = static_cast<size_t>(it - siblings.begin()) + 1;
  while (end < siblings.size() && !(pwin_get_style(siblings[end]) & BMPBUT_GROUP_START)) ++end;
  for (size_t i = first; i < end; ++i) {
    // Siblings of other window classes inside the group are passed over, and the button itself is
    // left for the caller to set.
    if (siblings[i] != button && pcp1252_equal_nocase(pwin_get_class(siblings[i]), BMPBUT_CLASS)) {
      pwin_send(siblings[i], BMPBUT_SET_CHECK, 0, 0);
    }
  }
}

void bmpbut_command(WindowId button) {
  // The command is posted, not sent, so the parent handles it after the current mouse message is
  // done. The button's id is in the low word and the high word stays 0.
  pwin_post(pwin_get_parent(button), MSG_COMMAND, static_cast<uint32_t>(pwin_get_id(button)) & 0xFFFF,
            static_cast<int32_t>(button));
}

void bmpbut_press(WindowId button, uint32_t style) {
  // A group button waits for the release before its command; one with only BMPBUT_NO_TRACKING
  // posts it at once, even if already pressed, and takes no capture. A group button already
  // pressed returns before the capture, so its release does nothing.
  if (style & (BMPBUT_NO_TRACKING | BMPBUT_GROUP)) {
    bmpbut_uncheck_group(button);
    if (!(style & BMPBUT_GROUP)) bmpbut_command(button);
    if (bmpbut_is_pressed(button)) return;
    if (style & BMPBUT_GROUP) pwin_set_capture(button);
  } else {
    pwin_set_capture(button);
  }
  bmpbut_set_pressed(button, true);
}

bool bmpbut_inside(WindowId button, int32_t lparam) {
  PRect client{};
  pwin_get_client_rect(button, &client);
  const int32_t x = pmsg_point_x(lparam);
  const int32_t y = pmsg_point_y(lparam);
  // The right and bottom limits are exclusive: a client area 20 wide accepts x from 0 to 19. Under
  // capture the point can lie outside the window.
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

void bmpbut_release(WindowId button, uint32_t style, int32_t lparam) {
  // Without the capture the release belongs to no press that waits for one, so it is ignored.
  if (pwin_get_capture() != button) return;
  // With BMPBUT_NO_TRACKING the button stays pressed after the release, until a set-check message
  // clears it.
  if (!(style & BMPBUT_NO_TRACKING)) bmpbut_set_pressed(button, false);
  if (bmpbut_inside(button, lparam)) bmpbut_command(button);
  pwin_release_capture();
}

void bmpbut_set_symbols(WindowId button, uint32_t symbol, int32_t which) {
  const uint16_t s = static_cast<uint16_t>(symbol);
  // Compared as unsigned, a value with anything in its high word, such as -1, sets both symbols.
  // Otherwise 0 selects the normal symbol and 1 to 0xFFFF the pressed one.
  if (static_cast<uint32_t>(which) > 0xFFFF) {
    pwin_set_window_word(button, BMPBUT_NORMAL_SYMBOL, s);
    pwin_set_window_word(button, BMPBUT_PRESSED_SYMBOL, s);
  } else {
    pwin_set_window_word(button, (which & 0xFFFF) ? BMPBUT_PRESSED_SYMBOL : BMPBUT_NORMAL_SYMBOL, s);
  }
  ppaint_invalidate_rect(button, nullptr, true);
}

int32_t bmpbut_window_proc(WindowId button, uint32_t message, uint32_t wparam, int32_t lparam) {
  const uint32_t style = pwin_get_style(button);
  switch (message) {
    case MSG_CREATE:
      bmpbut_create(button, style);
      return 0;
    case MSG_PAINT:
      bmpbut_paint(button, style);
      return 0;
    case MSG_ERASEBKGND:
      if (!(style & BMPBUT_PICTURE)) bmpbut_erase(button, static_cast<GdiId>(wparam));
      // Returning 1 reports the background as erased; for a picture nothing was filled, and the
      // symbol is drawn straight over what is there.
      return 1;
    case MSG_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives as a double
    // click and must count as a press too.
    case MSG_LBUTTONDBLCLK:
      if (!(style & BMPBUT_PICTURE)) bmpbut_press(button, style);
      return 0;
    case MSG_MOUSEMOVE:
      // While the button holds the capture, it pops up when the pointer leaves it and sinks again
      // on return.
      if (pwin_get_capture() == button && !(style & BMPBUT_NO_TRACKING)) {
        bmpbut_set_pressed(button, bmpbut_inside(button, lparam));
      }
      return 0;
    case MSG_LBUTTONUP:
      if (!(style & BMPBUT_PICTURE)) bmpbut_release(button, style, lparam);
      return 0;
    case MSG_ENABLE:
      // The enabled state is read only during painting, so a change needs a full repaint to add or
      // remove the dimming.
      ppaint_invalidate_rect(button, nullptr, true);
      return 0;
    case MSG_CLOSE:
      pwin_destroy(button);
      return 0;
    case PCTL_BM_GETCHECK:
    case BMPBUT_GET_CHECK:
      return bmpbut_is_pressed(button) ? 1 : 0;
    case PCTL_BM_SETCHECK:
    case BMPBUT_SET_CHECK:
      // Setting the check posts no command, which lets a group be unchecked without the parent
      // being notified for each button.
      bmpbut_set_pressed(button, wparam != 0);
      return 0;
    case BMPBUT_SET_SYMBOLS:
      bmpbut_set_symbols(button, wparam, lparam);
      return 0;
    default:
      return pwin_default_proc(button, message, wparam, lparam);
  }
}

}  // namespace

bool bmpbut_register_class() {
  // Registering again is harmless: an existing class counts as success.
  if (pwin_class_exists(BMPBUT_CLASS)) return true;
  PWinClass c{};
  c.name = BMPBUT_CLASS;
  c.proc = bmpbut_window_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  c.cursor = PWIN_CURSOR_ARROW;
  // These extra bytes hold each button's state, its two symbols and the symbol's place, so the
  // procedure needs no separate object per button.
  c.window_extra = BMPBUT_BYTES;
  return pwin_register_class(c);
}
