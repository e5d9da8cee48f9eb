// Button layout and measuring.
#include "graphics/btnlay.h"

#include <algorithm>
#include <cstring>

#include "graphics/btnfont.h"
#include "graphics/fontstk.h"
#include "graphics/txtstyle.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

// Coordinates are combined in 64 bits and held within 32.
int32_t btnlay_held(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t btnlay_width_of(const Rect& r) { return btnlay_held(int64_t{r.right} - r.left); }
int32_t btnlay_height_of(const Rect& r) { return btnlay_held(int64_t{r.bottom} - r.top); }

// A rectangle of the size centred in (or on) another.
Rect centred(const Rect& on, int32_t width, int32_t height) {
  // Half the spare space goes on each side: a width of 40 on 0 to 100 gives 30 to 70. A size
  // larger than the target makes the margin negative and sticks out on both sides, so a width of
  // 120 gives -10 to 110.
  Rect r;
  r.left = btnlay_held(on.left + (int64_t{on.right} - on.left - width) / 2);
  r.top = btnlay_held(on.top + (int64_t{on.bottom} - on.top - height) / 2);
  r.right = btnlay_held(int64_t{r.left} + width);
  r.bottom = btnlay_held(int64_t{r.top} + height);
  return r;
}

// Both edges move by the same amount, so the size is kept unless an edge reaches the 32-bit limit.
void offset(Rect* r, int64_t dx, int64_t dy) {
  r->left = btnlay_held(r->left + dx);
  r->right = btnlay_held(r->right + dx);
  r->top = btnlay_held(r->top + dy);
  r->bottom = btnlay_held(r->bottom + dy);
}

Rect btnlay_stored_rect(const int16_t r[4]) { return Rect{r[0], r[1], r[2], r[3]}; }

}  // namespace

int32_t button_draw_file(ButtonStyleId id) {
  const int32_t file = button_id_file(id);
  return file ? file : 1;
}

ButtonStateView button_state_view(const ButtonStyle* style, int32_t state, uint8_t options) {
  if (state < 0 || state >= BUTTON_STATE_COUNT) state = BUTTON_UP;
  const bool runtime = (options & BUTTON_OPT_RUNTIME) != 0;
  // Each aspect is resolved on its own, so one view can combine the graphic of one state with the
  // label and sound of two others. Without the runtime option all three indexes are the state
  // itself, and the flags tell whether it has anything of its own.
  const int32_t g = runtime ? button_resolve_state(style, state, BUTTON_ASPECT_GRAPHIC) : state;
  const int32_t l = runtime ? button_resolve_state(style, state, BUTTON_ASPECT_LABEL) : state;
  const int32_t s = runtime ? button_resolve_state(style, state, BUTTON_ASPECT_SOUND) : state;
  const ButtonState& gs = style->states[g];
  const ButtonState& ls = style->states[l];
  ButtonStateView v{};
  v.frame = gs.frame;
  v.has_graphic = (gs.flags & BUTTON_GRAPHIC_OWN) != 0;
  v.offset = Point{gs.offset[0], gs.offset[1]};
  v.has_label = (ls.flags & BUTTON_LABEL_OWN) != 0;
  v.label_style = ls.label_style;
  v.label_rect = btnlay_stored_rect(ls.label_rect);
  v.align = ls.align;
  v.sound_state = s;
  return v;
}

// The minimum starts from the first value taken, not from 0, so the result can be negative:
// offsets of 5 and 8 give -5, while -3 and 4 give 3. Adding it puts the leftmost and topmost
// stored part of any state at the button's origin, with one shift for all states so they don't
// jump against each other.
Point button_normalisation(const ButtonStyle* style) {
  bool any = false;
  int32_t min_x = 0, min_y = 0;
  auto take = [&](int32_t x, int32_t y) {
    if (!any || x < min_x) min_x = x;
    if (!any || y < min_y) min_y = y;
    any = true;
  };
  for (const ButtonState& s : style->states) {
    if (s.flags & BUTTON_GRAPHIC_OWN) take(s.offset[0], s.offset[1]);
    if (s.flags & BUTTON_LABEL_OWN) take(s.label_rect[0], s.label_rect[1]);
  }
  return any ? Point{-min_x, -min_y} : Point{0, 0};
}

int32_t button_label_text_style(int32_t file, int32_t label_style) {
  if (file <= 0) return 0;
  if (label_style > 0 && txtstyle_is_valid_style(label_style, file)) return label_style;
  return txtstyle_get_button_style(file);
}

// The font guard must outlive the extent calls, which measure with whatever font is selected. An
// empty or null text has width 0 but still gets a height, and a failed extent call leaves its
// fields at 0.
ButtonTextSize button_measure_text(GdiId dc, int32_t file, int32_t label_style, const char* text) {
  ButtonTextSize size{};
  const int32_t style = button_label_text_style(file, label_style);
  ButtonLabelFont font(dc, file, style);
  const int32_t length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  int32_t w = 0, h = 0;
  // The text's own height is not asked for, because the label height comes from the font metrics
  // below.
  if (length > 0 && ptext_get_extent(font.dc(), text, length, &w, nullptr)) size.width = w;
  if (ptext_get_extent(font.dc(), " ", 1, &w, &h)) {
    size.blank_width = w;
    size.blank_height = h;
  }
  int32_t ascent = 0, descent = 0, leading = 0;
  if (style > 0) {
    ascent = txtstyle_get_ascent(style, file);
    descent = txtstyle_get_descent(style, file);
    leading = txtstyle_get_leading(style, file);
  } else {
    ascent = fontstk_ascent(FONTSTK_SYSTEM);
    descent = fontstk_descent(FONTSTK_SYSTEM);
    leading = fontstk_leading(FONTSTK_SYSTEM);
  }
  // An ascent of 12, a leading of 2 and a descent of 3 give a height of 7.
  size.height = std::max(0, ascent - leading - descent);
  return size;
}

// Works in three steps: a base rectangle is fixed, the graphic and label are placed in it
// according to the style flags, and the text box is aligned inside the label. Without a label all
// text measures are 0 and no font is selected.
void button_layout(GdiId dc, uint8_t style_flags, uint8_t options, bool mac_button, const Rect& destination,
                   int32_t frame_width, int32_t frame_height, bool has_label, bool has_graphic, int32_t file,
                   int32_t label_style, const char* text, Point graphic_offset, Point normalisation, int32_t align,
                   const Rect& label_rect, ButtonLayout* out) {
  (void)has_graphic;
  const ButtonTextSize t = has_label ? button_measure_text(dc, file, label_style, text) : ButtonTextSize{};
  Rect base = destination;
  if (options & (BUTTON_OPT_SIZE | BUTTON_OPT_STORED)) {
    int32_t w = 32, h = 20;
    if (style_flags & BUTTON_GRAPHIC) {
      w = frame_width;
      h = frame_height;
    } else if (has_label) {
      // Room is left around the text in units of the blank. A text 50 wide and 7 high with a blank
      // of 4 by 16 gives 74 by 31; short texts stay at the minimum of 32 by 20.
      h = std::max(20, t.height + t.blank_height * 3 / 2);
      w = std::max(32, 6 * t.blank_width + t.width);
    }
    base = centred(destination, w, h);
    // Adds 4 pixels on every side, making the base 8 wider and higher while its centre stays put.
    if (mac_button) {
      base = Rect{btnlay_held(int64_t{base.left} - 4), btnlay_held(int64_t{base.top} - 4),
                  btnlay_held(int64_t{base.right} + 4), btnlay_held(int64_t{base.bottom} + 4)};
    }
  }

  Rect graphic{}, label{};
  if (style_flags & BUTTON_LABEL_BESIDE) {
    graphic = base;
    graphic.right = btnlay_held(int64_t{base.left} + frame_width);
    // Centring serves only the vertical position here; the next step moves the label to one blank
    // after the graphic. With a base from 0 to 100, a frame width of 20 and a blank of 4, the
    // label runs from 24 to 100.
    label = centred(base, btnlay_held(int64_t{btnlay_width_of(base)} - frame_width - t.blank_width), t.height);
    offset(&label, int64_t{base.left} + frame_width + t.blank_width - label.left, 0);
  } else if (style_flags & BUTTON_STANDARD) {
    graphic = base;
    // Leaves a margin of one blank at the left and right of the label.
    label = centred(base, btnlay_held(int64_t{btnlay_width_of(base)} - 2 * int64_t{t.blank_width}), t.height);
  } else {
    graphic = Rect{base.left, base.top, btnlay_held(int64_t{base.left} + frame_width),
                   btnlay_held(int64_t{base.top} + frame_height)};
    // Without a usable stored rectangle the label takes the size of the text and sits on the
    // middle of the graphic, before the graphic's offset is applied.
    if (rect_is_empty(label_rect) || btnlay_width_of(label_rect) <= 0 || btnlay_height_of(label_rect) <= 0) {
      label = centred(graphic, t.width, t.height);
    } else {
      label = label_rect;
      offset(&label, base.left, base.top);
      // A stored rectangle too small for the text grows about its middle: 10 to 30 with a text
      // width of 26 becomes 7 to 33. A larger one is left alone, so alignment has room to work.
      if (btnlay_width_of(label) < t.width) {
        const int64_t grow = int64_t{t.width} - btnlay_width_of(label);
        label.left = btnlay_held(label.left - grow / 2);
        label.right = btnlay_held(int64_t{label.left} + t.width);
      }
      if (btnlay_height_of(label) < t.height) {
        const int64_t grow = int64_t{t.height} - btnlay_height_of(label);
        label.top = btnlay_held(label.top - grow / 2);
        label.bottom = btnlay_held(int64_t{label.top} + t.height);
      }
    }
    // Stored placement leaves out the normalisation. Otherwise the graphic and the label both get
    // it, which keeps their stored positions relative to each other.
    if (options & BUTTON_OPT_STORED) {
      offset(&graphic, graphic_offset.x, graphic_offset.y);
    } else {
      offset(&graphic, int64_t{graphic_offset.x} + normalisation.x, int64_t{graphic_offset.y} + normalisation.y);
      offset(&label, normalisation.x, normalisation.y);
    }
  }

  // The text box has the size of the text and is centred vertically in the label. Left and right
  // alignment then shift it sideways to that edge; any other value keeps it centred.
  Rect box{};
  switch (align) {
    case BUTTON_ALIGN_LEFT:
      box = centred(label, t.width, t.height);
      offset(&box, int64_t{label.left} - box.left, 0);
      break;
    case BUTTON_ALIGN_RIGHT:
      box = centred(label, t.width, t.height);
      offset(&box, int64_t{label.right} - box.right, 0);
      break;
    default:
      box = centred(label, t.width, t.height);
      break;
  }
  out->graphic = graphic;
  out->label = label;
  out->text = box;
}

void button_frame_rect(const ButtonStyle* style, int32_t frame, Rect* out) {
  const int32_t h = style->height;
  out->left = 0;
  out->right = style->width;
  // With a height of 20, frame 0 covers rows 0 to 20 and frame 1 covers rows 21 to 41, bottom
  // excluded.
  out->top = frame * h + (frame > 0 ? 1 : 0);
  out->bottom = (frame + 1) * h + (frame > 0 ? 1 : 0);
}

bool button_label_bounds(ButtonStyleId id, int32_t state, uint8_t options, Rect* out, Point* normalisation) {
  // The id is rebuilt with its real file, so the lock and the unlock name the same style even when
  // the id's file part is 0.
  const ButtonStyleId locked = button_make_id(button_draw_file(id), button_id_number(id));
  ButtonStyle* style = button_lock_style(locked);
  if (!style) return false;
  const ButtonStateView v = button_state_view(style, state, options & BUTTON_OPT_RUNTIME);
  button_frame_rect(style, v.frame, out);
  *normalisation = button_normalisation(style);
  button_unlock_style(locked, style, 0);
  return true;
}

Rect button_measure(ButtonStyleId id, const char* text, const Rect& destination, bool keep_destination) {
  Rect result{};
  const int32_t file = button_draw_file(id);
  const ButtonStyleId locked = button_make_id(file, button_id_number(id));
  ButtonStyle* style = button_lock_style(locked);
  if (!style) return result;
  // One screen context serves all states; passing 0 would make the font guard create a new one for
  // every label measured.
  const GdiId dc = pdc_get_screen();
  const Point norm = button_normalisation(style);
  const bool mac = button_is_mac_button(style);
  const uint8_t options = keep_destination ? 0 : BUTTON_OPT_SIZE;
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    // Each state is read with its own settings, not the resolved ones. A state that borrows
    // everything adds nothing here, and its source is measured in its own turn.
    const ButtonStateView v = button_state_view(style, s, 0);
    if (!v.has_label && !v.has_graphic) continue;
    Rect label_rect = v.label_rect;
    // An empty stored rectangle is widened to the whole frame, so layout does not shrink the label
    // to the text.
    if (v.has_label && rect_is_empty(label_rect)) label_rect = Rect{0, 0, style->width, style->height};
    ButtonLayout lay{};
    button_layout(dc, style->flags, options, mac, destination, style->width, style->height, v.has_label,
                  v.has_graphic, file, v.label_style, text, v.offset, norm, v.align, label_rect, &lay);
    if (v.has_graphic) rect_union(&result, lay.graphic);
    if (v.has_label) rect_union(&result, lay.label);
  }
  button_unlock_style(locked, style, 0);
  pdc_delete(dc);
  // An empty union returns before the centring, which would otherwise move it to the destination.
  if (rect_is_empty(result)) return Rect{};
  Point centre{}, now{};
  rect_get_center(destination, &centre);
  rect_get_center(result, &now);
  offset(&result, int64_t{centre.x} - now.x, int64_t{centre.y} - now.y);
  return result;
}
