// Button drawing: standard controls, symbols, image strips and labels.
#include "graphics/btndraw.h"

#include <algorithm>
#include <cstring>

#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/btnfont.h"
#include "graphics/btnstrip.h"
#include "graphics/color.h"
#include "graphics/gfxdrw.h"
#include "graphics/sym.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"

namespace {

// System colour elements, with their Windows numbers.
constexpr int32_t kSysWindow = 5;
constexpr int32_t kSysWindowFrame = 6;
constexpr int32_t kSysButtonFace = 15;
constexpr int32_t kSysButtonShadow = 16;
constexpr int32_t kSysButtonText = 18;
constexpr int32_t kSysButtonHighlight = 20;

// The current piece's system-colour flag: root settings byte 10, bit 5.

// Raster codes of symbols (graphics/sym.h).
constexpr int32_t kRasterAnd = 0;
constexpr int32_t kRasterCopy = 3;

constexpr ColorRef kBtndrawBlack = 0x000000;
constexpr ColorRef kBtndrawWhite = 0xFFFFFF;
constexpr ColorRef kDisabledText = 0x7F7F7F;

bool pressed(int32_t state) { return state == BUTTON_DOWN || state == BUTTON_DOWN_CHECKED; }
// Relies on the checked states being numbered in one unbroken run.
bool checked(int32_t state) { return state >= BUTTON_UP_CHECKED && state <= BUTTON_DISABLED_CHECKED; }
bool disabled(int32_t state) { return state == BUTTON_DISABLED || state == BUTTON_DISABLED_CHECKED; }

void btndraw_fill(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef color) {
  // Right and bottom are exclusive, so an empty or inverted rectangle draws nothing. The line
  // helpers and insets of tiny buttons depend on this.
  if (right <= left || bottom <= top) return;
  const GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, PRect{left, top, right, bottom}, brush);
  pgdi_delete_object(brush);
}
void hline(GdiId dc, int32_t left, int32_t right, int32_t y, ColorRef color) { btndraw_fill(dc, left, y, right, y + 1, color); }
void vline(GdiId dc, int32_t x, int32_t top, int32_t bottom, ColorRef color) { btndraw_fill(dc, x, top, x + 1, bottom, color); }

// A one-pixel bevel: top and left in one colour, bottom and right (drawn
// last, taking the two shared corners) in the other.
void bevel(GdiId dc, const Rect& r, ColorRef top_left, ColorRef bottom_right) {
  hline(dc, r.left, r.right - 1, r.top, top_left);
  vline(dc, r.left, r.top, r.bottom - 1, top_left);
  hline(dc, r.left, r.right, r.bottom - 1, bottom_right);
  vline(dc, r.right - 1, r.top, r.bottom, bottom_right);
}

// A rectangle narrower than twice the inset comes out inverted, and btndraw_fill then skips it.
Rect inset(const Rect& r, int32_t by) { return Rect{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void draw_windows_button(GdiId dc, const Rect& r, const ButtonColors& c, bool down, bool ring) {
  // Outline with its four corners left out.
  hline(dc, r.left + 1, r.right - 1, r.top, c.frame);
  hline(dc, r.left + 1, r.right - 1, r.bottom - 1, c.frame);
  vline(dc, r.left, r.top + 1, r.bottom - 1, c.frame);
  vline(dc, r.right - 1, r.top + 1, r.bottom - 1, c.frame);
  Rect in = inset(r, 1);
  // The ring takes one pixel from the inside, so the button's outer size doesn't change.
  if (ring) {
    bevel(dc, in, c.frame, c.frame);
    in = inset(in, 1);
  }
  if (down) {
    // Pressed, the button has a single shadow line at the top and left and no highlight, with the
    // face filling the rest.
    hline(dc, in.left, in.right, in.top, c.shadow);
    vline(dc, in.left, in.top, in.bottom, c.shadow);
    btndraw_fill(dc, in.left + 1, in.top + 1, in.right, in.bottom, c.face);
    return;
  }
  btndraw_fill(dc, in.left, in.top, in.right, in.bottom, c.face);
  for (int32_t i = 0; i < 2; ++i) {
    // The second line is one pixel shorter than the first, which leaves the corners to the shadow
    // below, so that the two colours meet in a diagonal step.
    hline(dc, in.left, in.right - 1 - i, in.top + i, c.highlight);
    vline(dc, in.left + i, in.top, in.bottom - 1 - i, c.highlight);
  }
  for (int32_t i = 0; i < 2; ++i) {
    hline(dc, in.left + i, in.right, in.bottom - 1 - i, c.shadow);
    vline(dc, in.right - 1 - i, in.top + i, in.bottom, c.shadow);
  }
}

// Selects a new pen and the given brush, runs draw and puts the old ones back. The pen is deleted
// here, after it is selected out; the brush remains the caller's.
template <class Draw>
void with_pen_and_brush(GdiId dc, int32_t pen_width, ColorRef pen_color, GdiId brush, Draw draw) {
  const GdiId pen = ppen_create(PPEN_SOLID, pen_width, pen_color);
  const GdiId old_pen = pdc_select_pen(dc, pen);
  const GdiId old_brush = pdc_select_brush(dc, brush);
  draw();
  pdc_select_brush(dc, old_brush);
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
}

void draw_mac_button(GdiId dc, const Rect& r, bool down, bool ring) {
  if (ring) {
    with_pen_and_brush(dc, 3, kBtndrawBlack, pgdi_stock(PgdiStock::kNullBrush),
                       [&] { pshape_round_rect(dc, r.left, r.top, r.right, r.bottom, 15, 15); });
  }
  // The body is inset by 4 with or without the ring, so it keeps its place when the button becomes
  // the default: an 80 by 28 rectangle has a 72 by 20 body.
  const Rect in = inset(r, 4);
  const GdiId brush = pbrush_create_solid(down ? kBtndrawBlack : kBtndrawWhite);
  with_pen_and_brush(dc, 1, kBtndrawBlack, brush, [&] { pshape_round_rect(dc, in.left, in.top, in.right, in.bottom, 9, 9); });
  pgdi_delete_object(brush);
}

void draw_win95_button(GdiId dc, const Rect& r, const ButtonColors& c, bool down, bool ring) {
  Rect in = r;
  if (ring) {
    bevel(dc, in, c.frame, c.frame);
    in = inset(in, 1);
  }
  // Two nested one-pixel bevels, highlight and frame outside, face and shadow inside. Pressing
  // swaps the colours of each pair, which turns the raised edge into a sunken one.
  bevel(dc, in, down ? c.frame : c.highlight, down ? c.highlight : c.frame);
  in = inset(in, 1);
  bevel(dc, in, down ? c.shadow : c.face, down ? c.face : c.shadow);
  in = inset(in, 1);
  btndraw_fill(dc, in.left, in.top, in.right, in.bottom, c.face);
}

// Rows of the check mark: stroke i (interior column i + 1) starts this many
// rows below the interior's top and is three pixels long.
constexpr int32_t kCheckRows[7] = {3, 4, 5, 4, 3, 2, 1};

void draw_win95_check(GdiId dc, const Rect& r, const ButtonColors& c, bool down, bool check, bool off) {
  // The box is 13 pixels square, centred with the odd pixel to the right: in a width of 20 it
  // starts at 3. Two bevels leave an interior of 9 by 9.
  const int32_t x = r.left + (r.right - r.left - 13) / 2;
  const int32_t y = r.top + (r.bottom - r.top - 13) / 2;
  const Rect box{x, y, x + 13, y + 13};
  bevel(dc, box, c.shadow, c.highlight);
  bevel(dc, inset(box, 1), c.frame, c.face);
  const Rect in = inset(box, 2);
  // The window colour gives way to the face colour while the box is pressed or disabled.
  btndraw_fill(dc, in.left, in.top, in.right, in.bottom, (down || off) ? c.face : c.window);
  if (!check) return;
  // Stroke 2 is the lowest point of the mark: interior column 3, rows 5 to 7, which still fits the
  // 9 rows.
  for (int32_t i = 0; i < 7; ++i) vline(dc, in.left + 1 + i, in.top + kCheckRows[i], in.top + kCheckRows[i] + 3, c.text);
}

// The radio button, pixel by pixel: S shadow, H highlight, F frame, C face,
// W the disc, '.' untouched.
constexpr const char* kRadio[12] = {
    "....SSSS....", "..SSFFFFSS..", ".SFFWWWWFFH.", ".SFWWWWWWCH.", "SFWWWWWWWWCH", "SFWWWWWWWWCH",
    "SFWWWWWWWWCH", "SFWWWWWWWWCH", ".SFWWWWWWCH.", ".SCCWWWWCCH.", "..HHCCCCHH..", "....HHHH....",
};

void draw_win95_radio(GdiId dc, const Rect& r, const ButtonColors& c, bool down, bool check, bool off) {
  const int32_t x = r.left + (r.right - r.left - 12) / 2;
  const int32_t y = r.top + (r.bottom - r.top - 12) / 2;
  const ColorRef disc = (down || off) ? c.face : c.window;
  for (int32_t row = 0; row < 12; ++row) {
    const char* line = kRadio[row];
    for (int32_t col = 0; col < 12;) {
      // Equal neighbours are drawn as one line: the top row skips four dots, then draws a single
      // shadow line from x + 4 up to x + 8.
      int32_t end = col;
      while (end < 12 && line[end] == line[col]) ++end;
      ColorRef color = 0;
      bool draw = true;
      switch (line[col]) {
        case 'S': color = c.shadow; break;
        case 'H': color = c.highlight; break;
        case 'F': color = c.frame; break;
        case 'C': color = c.face; break;
        case 'W': color = disc; break;
        default: draw = false; break;
      }
      if (draw) hline(dc, x + col, x + end, y + row, color);
      col = end;
    }
  }
  if (!check) return;
  // The dot is 4 by 4 without its corners, in rows and columns 4 to 7, which centres it in the 12
  // by 12 picture.
  hline(dc, x + 5, x + 7, y + 4, c.text);
  hline(dc, x + 4, x + 8, y + 5, c.text);
  hline(dc, x + 4, x + 8, y + 6, c.text);
  hline(dc, x + 5, x + 7, y + 7, c.text);
}

// For standard styles the kind comes from style->graphic, which is then no record number. The
// check box and the radio button ignore the ring, and an unknown kind draws nothing.
void draw_standard(GdiId dc, uint16_t kind, const Rect& r, int32_t state, bool ring) {
  const ButtonColors c = button_colors();
  switch (kind) {
    case BUTTON_KIND_WINDOWS: draw_windows_button(dc, r, c, pressed(state), ring); break;
    case BUTTON_KIND_MAC: draw_mac_button(dc, r, pressed(state), ring); break;
    case BUTTON_KIND_WIN95: draw_win95_button(dc, r, c, pressed(state), ring); break;
    case BUTTON_KIND_WIN95_CHECK: draw_win95_check(dc, r, c, pressed(state), checked(state), disabled(state)); break;
    case BUTTON_KIND_WIN95_RADIO: draw_win95_radio(dc, r, c, pressed(state), checked(state), disabled(state)); break;
    default: break;
  }
}

void draw_symbol(GdiId dc, const ButtonStyle* style, int32_t frame, const Rect& g) {
  const int32_t w = style->width;
  const int32_t h = style->height;
  // The height is a divisor below, so a style without a size must stop here.
  if (w <= 0 || h <= 0) return;
  int32_t bitmap_w = 0, bitmap_h = 0;
  sym_get_bitmap_size(dc, style->graphic, &bitmap_w, &bitmap_h);
  // A picture holds bitmap_h / h frames; a frame it lacks shows its first.
  const int32_t frames = bitmap_h / h;
  if (frames <= 0 || bitmap_w <= 0) return;
  // A picture 96 high with frames of 32 holds three, numbered 0 to 2; frame 5 shows frame 0.
  if (frame < 0 || frame >= frames) frame = 0;
  // Source and destination get the same size, so the symbol is drawn at its own scale and cut to
  // the narrower of the two widths.
  const int32_t width = std::min(w, bitmap_w);
  int32_t y = g.top;
  // With the label beside it, the symbol is centred vertically in the graphic's area instead of
  // sitting at its top.
  if (style->flags & BUTTON_LABEL_BESIDE) y = g.top + ((g.bottom - g.top) - h) / 2;
  const Rect dest{g.left, y, g.left + width, y + h};
  const Rect source{0, h * frame, width, h * frame + h};
  sym_stretch_bitmap_masked(dc, style->graphic, dest, source,
                            (style->flags & BUTTON_MASKED) ? kRasterAnd : kRasterCopy);
}

// The mask drops whatever is in the colour's high byte before the palette flag goes in there.
ColorRef palette_relative(ColorRef color) { return PGDI_PALETTE_RGB_FLAG | (color & 0xFFFFFF); }

void draw_text_at(GdiId dc, const Rect& box, const char* text, int32_t length, ColorRef color) {
  pdc_set_text_color(dc, palette_relative(color));
  // The y position is the box's bottom because draw_label sets baseline alignment; under another
  // alignment the text would land below its box.
  ptext_out(dc, box.left, box.bottom, text, length);
}

void draw_label(GdiId dc, int32_t file, const ButtonStyle* style, int32_t state, int32_t label_style,
                const char* text, Rect box) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length == 0) return;
  // The pressed label moves one pixel right and down, its size unchanged.
  if (pressed(state) && (style->flags & BUTTON_LABEL_SHIFT)) {
    box.left += 1;
    box.right += 1;
    box.top += 1;
    box.bottom += 1;
  }
  const int32_t text_style = button_label_text_style(file, label_style);
  // Black also serves as the sign of a label without a colour of its own: the branches below
  // replace it where the button's state asks for another.
  ColorRef color = text_style > 0 ? (txtstyle_get_color(text_style, file) & 0xFFFFFF) : kBtndrawBlack;
  const bool standard = (style->flags & BUTTON_STANDARD) != 0;
  // Relies on the Windows 95 kinds being numbered without a gap.
  const bool win95 = standard && style->graphic >= BUTTON_KIND_WIN95 && style->graphic <= BUTTON_KIND_WIN95_RADIO;

  ButtonLabelFont font(dc, file, text_style);
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const ColorRef old_color = pdc_get_text_color(dc);
  const int32_t old_align = ptext_set_align(dc, PTEXT_TA_LEFT | PTEXT_TA_BASELINE);
  if (win95) {
    const ButtonColors c = button_colors();
    if (disabled(state)) {
      Rect moved = box;
      moved.left += 1;
      moved.bottom += 1;
      // The order makes the engraved look: the highlight copy goes first, one pixel right and
      // down, and the shadow copy covers it in place.
      draw_text_at(dc, moved, text, length, c.highlight);
      draw_text_at(dc, box, text, length, c.shadow);
    } else {
      draw_text_at(dc, box, text, length, color == kBtndrawBlack ? c.text : color);
    }
  } else {
    // On symbols and standard buttons black text adapts: white on the black body of a pressed Mac
    // button, grey when disabled. Labels on image strips keep their colour.
    if (!(style->flags & BUTTON_GRAPHIC)) {
      if (standard && style->graphic == BUTTON_KIND_MAC && pressed(state)) {
        color = color == kBtndrawBlack ? kBtndrawWhite : kBtndrawBlack;
      } else if (disabled(state) && color == kBtndrawBlack) {
        color = kDisabledText;
      }
    }
    draw_text_at(dc, box, text, length, color);
  }
  ptext_set_align(dc, old_align);
  pdc_set_text_color(dc, old_color);
  // A mode of 0 means that setting it failed, so there is nothing to restore.
  if (old_mode) pdc_set_bk_mode(dc, old_mode);
}

// The common path of the drawing functions: look up what the state shows, lay it out, draw the
// graphic, then the label. file supplies the strip and label_file the label's text style; they
// differ for controls. out may be null.
void draw_state(GdiId dc, int32_t file, int32_t label_file, const ButtonStyle* style, uint8_t options,
                const char* text, int32_t state, const Rect& destination, ButtonDrawResult* out) {
  ButtonDrawResult result{};
  if (state < 0 || state >= BUTTON_STATE_COUNT) state = BUTTON_UP;
  const ButtonStateView v = button_state_view(style, state, options);
  result.has_label = v.has_label;
  result.has_graphic = v.has_graphic;
  result.has_sound = (style->states[v.sound_state].flags & BUTTON_SOUND_OWN) != 0 && style->sound != 0;
  if (!text) text = "";
  // With nothing to show, the caller still gets the flags, among them has_sound, and rectangles of
  // zeros.
  if (!v.has_label && !v.has_graphic) {
    if (out) *out = result;
    return;
  }
  const Point norm = button_normalisation(style);
  ButtonLayout lay{};
  // Graphic and label are laid out together before either is drawn, since the place of one can
  // depend on the other.
  button_layout(dc, style->flags, options, button_is_mac_button(style), destination, style->width, style->height,
                v.has_label, v.has_graphic, label_file, v.label_style, text, v.offset, norm, v.align, v.label_rect,
                &lay);
  result.graphic = lay.graphic;
  // The reported label rectangle is lay.label, while the text itself is drawn in lay.text.
  result.label = lay.label;

  // BUTTON_OPT_LABEL_ONLY suppresses the drawing of the graphic, but the layout above has still
  // counted it.
  if (v.has_graphic && !(options & BUTTON_OPT_LABEL_ONLY)) {
    // The order matters because style->graphic is read differently in each branch: as a kind, a
    // symbol or a strip record.
    if (style->flags & BUTTON_STANDARD) {
      draw_standard(dc, style->graphic, lay.graphic, state, (options & BUTTON_OPT_DEFAULT) != 0);
    } else if (style->flags & BUTTON_SYMBOL) {
      draw_symbol(dc, style, v.frame, lay.graphic);
    } else if (style->flags & BUTTON_GRAPHIC) {
      button_draw_strip_frame(dc, file, style, v.frame, Point{lay.graphic.left, lay.graphic.top},
                              (options & BUTTON_OPT_OFFSCREEN) != 0);
    }
  }
  // Drawn after the graphic so that the text lies on top of it.
  if (v.has_label) draw_label(dc, label_file, style, state, v.label_style, text, lay.text);
  if (out) *out = result;
}

// Builds the id from the file the style is drawn from; the same key must serve for locking and
// unlocking.
ButtonStyleId btndraw_locked_id(ButtonStyleId id) { return button_make_id(button_draw_file(id), button_id_number(id)); }

}  // namespace

ButtonColors button_colors() {
  const GdiId screen = pdc_get_screen();
  const PdcCaps caps = pdc_get_caps(screen);
  pdc_delete(screen);
  // On a 256-colour palette device in this mode the system's static colours give way to the
  // application's, so system colours can't be relied on.
  const bool no_statics =
      caps.palette_device && caps.palette_size == 256 && ppal_get_system_use() == PPAL_SYSPAL_NOSTATIC;
  const bool piece_system = ndworld_is_open(1) && node_get_attr(ndworld_node(1, 1), NODE_ATTR_STANDARD_APPEARANCE) != 0;
  // The fixed set, in the order window, frame, face, highlight, shadow, text. It also serves when
  // file 1 isn't open or its root doesn't ask for the standard appearance.
  if (no_statics || !piece_system) return ButtonColors{kBtndrawWhite, kBtndrawBlack, 0xC0C0C0, kBtndrawWhite, 0x808080, kBtndrawBlack};
  return ButtonColors{ppal_get_sys_color(kSysWindow),         ppal_get_sys_color(kSysWindowFrame),
                      ppal_get_sys_color(kSysButtonFace),     ppal_get_sys_color(kSysButtonHighlight),
                      ppal_get_sys_color(kSysButtonShadow),   ppal_get_sys_color(kSysButtonText)};
}

void button_draw_state(GdiId dc, int32_t file, const ButtonStyle* style, uint8_t options, const char* text,
                       int32_t state, const Rect& destination, ButtonDrawResult* out) {
  draw_state(dc, file, file, style, options, text, state, destination, out);
}

void button_draw(GdiId dc, ButtonStyleId id, const char* text, uint8_t options, int32_t state,
                 const Rect& destination, ButtonDrawResult* out) {
  // Cleared before the early returns, so a caller finds an empty result when nothing could be
  // drawn.
  if (out) *out = ButtonDrawResult{};
  const int32_t file = button_draw_file(id);
  if (!ndworld_is_open(file)) return;
  const ButtonStyleId key = btndraw_locked_id(id);
  ButtonStyle* style = button_lock_style(key);
  if (!style) return;
  draw_state(dc, file, file, style, options, text, state, destination, out);
  // The style pointer is used only between lock and unlock, and the draw leaves it unchanged.
  button_unlock_style(key, style, 0);
}

int32_t button_control_state(int32_t state, bool enabled, bool is_checked) {
  if (state < 0 || state >= BUTTON_STATE_COUNT) state = BUTTON_UP;
  // The steps of 4 rely on each checked state lying four above its plain one. A disabled control
  // gets the disabled state whatever state was passed in, and a state already on the right side is
  // kept.
  if (is_checked) return enabled ? (state < BUTTON_UP_CHECKED ? state + 4 : state) : BUTTON_DISABLED_CHECKED;
  return enabled ? (state >= BUTTON_UP_CHECKED ? state - 4 : state) : BUTTON_DISABLED;
}

void button_draw_control(GdiId dc, ButtonStyleId id, const char* text, int32_t state, const Rect& destination,
                         bool enabled, bool is_checked, uint8_t options) {
  const ButtonStyleId key = btndraw_locked_id(id);
  ButtonStyle* style = button_lock_style(key);
  if (!style) return;
  // The strip is read from the button's own file, but the label's text style from file 0.
  draw_state(dc, button_draw_file(id), 0, style, options, text, button_control_state(state, enabled, is_checked),
             destination, nullptr);
  button_unlock_style(key, style, 0);
}

// Returns the scale in percent: 100 when the button fits, less when it is shrunk to fit, and 0
// when it has no size.
int32_t button_draw_preview(GdiId dc, ButtonStyleId id, const char* text, int32_t state, const Rect& destination,
                            bool runtime_view) {
  Rect size = button_measure(id, text, destination, false);
  if (rect_is_empty(size)) return 0;
  const int32_t bw = size.right - size.left;
  const int32_t bh = size.bottom - size.top;
  const int32_t dw = destination.right - destination.left;
  const int32_t dh = destination.bottom - destination.top;
  const uint8_t runtime = runtime_view ? BUTTON_OPT_RUNTIME : 0;
  if (bw <= dw && bh <= dh) {
    button_draw(dc, id, text, BUTTON_OPT_STORED | BUTTON_OPT_SIZE | runtime, state, destination, nullptr);
    return 100;
  }
  // Rounds to the nearest whole number, multiplies in 64 bits and gives 0 for a divisor of 0.
  auto mul_div = [](int64_t a, int64_t b, int64_t c) { return c ? static_cast<int32_t>((a * b + c / 2) / c) : 0; };
  // The side that overflows by the larger ratio decides the scale.
  const bool by_width = int64_t{bw} * std::max(dh, 1) >= int64_t{bh} * std::max(dw, 1);
  // A 200 by 50 button in a 100 by 40 area: 200 * 40 is at least 50 * 100, so the width decides
  // and the scale is 50. The preview is 100 by 25 and starts 7 rows down.
  const int32_t scale = by_width ? mul_div(100, dw, bw) : mul_div(100, dh, bh);
  const int32_t sw = mul_div(bw, scale, 100);
  const int32_t sh = mul_div(bh, scale, 100);
  const GdiId bitmap = pbmp_create_compatible(dc, bw, bh);
  if (!bitmap) return scale;
  const GdiId memory = pdc_create_memory(dc);
  const GdiId old = pdc_select_bitmap(memory, bitmap);
  // A new bitmap's contents are undefined, and the button may leave parts of its rectangle
  // untouched.
  pblt_patblt(memory, 0, 0, bw, bh, PBLT_WHITENESS);
  // Drawn at full size from the bitmap's origin and shrunk in one piece afterwards, so that text
  // and edges scale alike.
  button_draw(memory, id, text, BUTTON_OPT_SIZE | runtime, state, Rect{0, 0, bw, bh}, nullptr);
  const int32_t x = destination.left + std::max(0, (dw - sw) / 2);
  const int32_t y = destination.top + std::max(0, (dh - sh) / 2);
  pblt_stretchblt(dc, x, y, sw, sh, memory, 0, 0, bw, bh, PBLT_SRCCOPY);
  // The bitmap has to be selected out of the dc before it can be deleted.
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  pgdi_delete_object(bitmap);
  return scale;
}
