// Button hit testing, mouse tracking and state sounds.
#include "graphics/btnhit.h"

#include "graphics/btnstrip.h"
#include "platform/pmem.h"
#include "graphics/sndsvc.h"

namespace {

bool btnhit_inside(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

ButtonStyleId btnhit_locked_id(ButtonStyleId id) { return button_make_id(button_draw_file(id), button_id_number(id)); }

// Works relative to the rectangle's top-left corner. The label is tried first, so text lying
// outside the image still counts as part of the button; after that the frame decides.
bool hit_strip_style(int32_t file, const ButtonStyle* style, int32_t state, const Rect& rect, Point point) {
  const ButtonStateView v = button_state_view(style, state, BUTTON_OPT_RUNTIME);
  const Point norm = button_normalisation(style);
  const Point at{point.x - rect.left, point.y - rect.top};
  if (v.has_label && v.label_rect.right - v.label_rect.left > 0) {
    Rect label = v.label_rect;
    label.left += norm.x;
    label.right += norm.x;
    label.top += norm.y;
    label.bottom += norm.y;
    if (btnhit_inside(label, at)) return true;
  }
  if (!v.has_graphic) return false;
  // Undoes the shift that layout gives the graphic, leaving a point relative to the frame. With a
  // normalisation of 3 and an offset of 5, a point 10 pixels into the rectangle is column 2 of the
  // frame.
  const Point p{at.x - norm.x - v.offset.x, at.y - norm.y - v.offset.y};
  if (style->flags & BUTTON_MASKED) return button_strip_hit(file, style, v.frame, p);
  return btnhit_inside(Rect{0, 0, style->width, style->height}, p) && button_strip_has_frame(file, style, v.frame);
}

}  // namespace

bool button_hit_test(ButtonStyleId id, int32_t state, const Rect& rect, Point point) {
  if (!btnhit_inside(rect, point)) return false;
  if (button_is_builtin(id)) return true;
  const int32_t file = button_draw_file(id);
  const ButtonStyleId key = btnhit_locked_id(id);
  ButtonStyle* style = button_lock_style(key);
  if (!style) return true;
  // Styles without an image strip fill their rectangle, so the earlier rectangle test already
  // settles them and no strip is loaded.
  const bool hit = !(style->flags & BUTTON_GRAPHIC) || hit_strip_style(file, style, state, rect, point);
  button_unlock_style(key, style, 0);
  return hit;
}

// The inside flag is updated even when the state stays the same and the result is false.
bool button_track(ButtonStyleId id, int32_t* state, uint8_t* flags, Point point, const Rect& rect) {
  const bool in = btnhit_inside(rect, point);
  *flags = static_cast<uint8_t>(in ? (*flags | BUTTON_TRACK_INSIDE) : (*flags & ~BUTTON_TRACK_INSIDE));
  int32_t next = BUTTON_UP;
  if (*flags & BUTTON_TRACK_DOWN) {
    next = in ? BUTTON_DOWN : BUTTON_UP;
  } else if (*flags & BUTTON_TRACK_MOVED) {
    next = in ? BUTTON_OVER : BUTTON_UP;
  }
  // Relies on the checked states following the unchecked ones in the same order, with BUTTON_UP
  // being 0.
  if (*flags & BUTTON_TRACK_CHECKED) next += BUTTON_UP_CHECKED;
  // Leaving here keeps a mouse move within one state from replaying its sound.
  if (next == *state) return false;
  *state = next;
  if (*flags & BUTTON_TRACK_SOUNDS) button_play_state_sound(id, next);
  return true;
}

void button_play_state_sound(ButtonStyleId id, int32_t state) {
  const int32_t file = button_draw_file(id);
  const ButtonStyleId key = btnhit_locked_id(id);
  ButtonStyle* style = button_lock_style(key);
  if (!style) return;
  const MemHandle chunks = style->sound ? button_load_state_sound(style, file, state) : 0;
  // The sound is held by its own handle, so the style need not stay locked while it plays. The
  // handle is freed only after the waiting play call returns.
  button_unlock_style(key, style, 0);
  if (!chunks) return;
  // No icon, wait, begin, Concurrent, once.
  sndsvc().play(0, chunks, 1, 1, 1, 0);
  pmem_free(chunks);
}
