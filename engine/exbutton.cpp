// Push-button objects and area outlines; see exbutton.h.
#include "engine/exbutton.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/nodeprop.h"
#include "script/sysvar.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "script/matchtx.h"
#include "graphics/btndraw.h"
#include "graphics/btnhit.h"
#include "graphics/btnlay.h"
#include "graphics/dmlist.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "platform/ppen.h"
#include "platform/pshape.h"

namespace {

constexpr int16_t kExbuttonResponseRole = EXOBJ_ROLE_RESPONSE;
constexpr int16_t kExbuttonContinueRole = EXOBJ_ROLE_CONTINUE;
constexpr uint16_t kExbuttonContinuePlace = 6;   // of the paused icon: 4 (or 2) i16 left, top, right, bottom
constexpr uint16_t kExbuttonContinueLabel = 22;  // of the file's root: the Continue button's label
constexpr int32_t kExbuttonTriggerAction = 2;    // the responses' trigger action
constexpr int32_t kExbuttonVariableTrigger = 1;
constexpr int32_t kExbuttonFrame = 4;            // the frame around a framed button
constexpr uint16_t kExbuttonMacKind = 2;         // a standard style's kind that is framed when resizable
constexpr int32_t kExbuttonFlashMs = 150;
// A fresh area: at (96, 32), 80 x 24; searching moves by the size + 8 and
// wraps to the top at 32; a Continue button starts at the window's left + 4
// and top + 24.
constexpr Rect kExbuttonFirstArea{96, 32, 176, 56};
// Clear pixels between neighbouring places, and also the step of each diagonal shift. An 80 x 24
// area therefore moves down by 32 and sideways by 88.
constexpr int32_t kExbuttonGap = 8;
constexpr int32_t kExbuttonWrapTop = 32;
// A search that finds no free place ends after this many moves with the
// rectangle it reached, instead of looping for ever on a crowded window.
constexpr int32_t kExbuttonMaxPlacingSteps = 4096;
// Flag bit in ExbuttonOutline::flags that makes the outline draw both diagonals as well as its
// four sides.
constexpr uint16_t kExbuttonOutlineTarget = 1;
constexpr ColorRef kExbuttonOutlineGrey = 0x7F7F7F;
constexpr int32_t kExbuttonOutlineFont = 1;
constexpr int32_t kExbuttonOutlineTextX = 5;
constexpr int32_t kExbuttonOutlineTextY = 11;
// Distance on either side of the area's edge that still counts as a hit, so the sensitive band
// reaches 3 pixels outwards and 3 inwards.
constexpr int32_t kExbuttonOutlineBand = 3;

// Both the length a button record is built with and the smallest size exbutton_data accepts, so a
// shorter record yields no button data. The engine tail comes on top of this size.
constexpr int32_t kExbuttonButtonRecordSize = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(ExbuttonData));
constexpr int32_t kExbuttonOutlineRecordSize = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(ExbuttonOutline));

// State shared by all buttons. exbutton_reset puts every field back to the values given here.
struct ExbuttonModule {
  // 0 means that no response has claimed the default, and the next one created with the
  // show-as-default attribute may take it.
  NodeId default_icon = 0;
  int32_t default_role = 0;
  // Where the latest Continue button without a complete stored place was put. The next such button
  // starts from it if it still lies inside the window; it means nothing while has_last_continue is
  // false.
  Rect last_continue{0, 0, 0, 0};
  bool has_last_continue = false;
  // Set when a button is disarmed, so that exbutton_apply_pending can return at once when there is
  // nothing to settle.
  bool pending = false;
};
ExbuttonModule g_exbutton;

bool exbutton_is_disabled_state(int32_t state) { return state == BUTTON_DISABLED || state == BUTTON_DISABLED_CHECKED; }
// Left and top belong to the rectangle, right and bottom do not: in {96, 32, 176, 56} the point
// (175, 55) is inside and (176, 55) is outside.
bool exbutton_inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool exbutton_is_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool exbutton_same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
Rect exbutton_moved(const Rect& r, int32_t dx, int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
Rect exbutton_placed_at(const Rect& r, int32_t x, int32_t y) { return exbutton_moved(r, x - r.left, y - r.top); }

// The button's hit and bounds rectangle: inset by the frame when framed.
Rect exbutton_button_face(const ExbuttonData& data) {
  // data.rect keeps the outer rectangle including the frame. With a frame of 4, {96, 32, 176, 56}
  // gives the face {100, 36, 172, 52}, which is what is drawn and hit-tested.
  const Rect r = data.rect;
  if (!(data.flags & EXBUTTON_FRAMED)) return r;
  return Rect{r.left + kExbuttonFrame, r.top + kExbuttonFrame, r.right - kExbuttonFrame, r.bottom - kExbuttonFrame};
}

// The resting state: over when the style gives it its own look.
int32_t exbutton_resting_state(uint16_t flags) {
  if (flags & EXBUTTON_CHECKED) return (flags & EXBUTTON_OWN_CHECKED_OVER) ? BUTTON_OVER_CHECKED : BUTTON_UP_CHECKED;
  return (flags & EXBUTTON_OWN_OVER) ? BUTTON_OVER : BUTTON_UP;
}

// A response waiting for its disarm to be settled already refuses input here, although its look
// has not changed yet. Hidden buttons refuse it as well, whatever their state.
bool exbutton_is_enabled_now(const ExbuttonData& data) {
  if (exbutton_is_disabled_state(data.state) || (data.flags & EXBUTTON_HIDDEN)) return false;
  return !((data.flags & EXBUTTON_RESPONSE) && (data.flags & EXBUTTON_PENDING));
}

// A perpetual response stays live in exbutton_recompute even while it is not armed.
bool exbutton_is_perpetual(NodeId response) { return node_get_attr(response, NODE_ATTR_PERPETUAL) != 0; }

void exbutton_redraw(DisplayObject* object) { dispobj_send(object, DM_ADD_REDRAW, nullptr); }

// Runs f on the button data of (icon, role) with the list locked; false
// when there is no such button.
template <typename F>
bool exbutton_with_button(NodeId icon, int32_t role, F f) {
  // A successful find leaves the presentation list locked, so each path past the null test must
  // reach the unlock below. The pointers given to f belong to the locked list and must not be kept
  // after f returns; an early return inside f is fine.
  DisplayObject* object = exobj_find_object(icon, static_cast<int16_t>(role));
  if (!object) return false;
  ExbuttonData* data = exbutton_data(object);
  if (data) f(object, data);
  dmlist_unlock(dispobj_presentation_list());
  return data != nullptr;
}

// The run state belongs to the icon and not to its display object, so a button created later for
// the same icon picks the check mark up again.
void exbutton_set_run_checked(NodeId icon, bool checked) {
  if (checked) {
    exdata_set_bits(icon, EXDATA_CHECKED);
  } else {
    exdata_clear_bits(icon, EXDATA_CHECKED);
  }
}

// --- Stored places and labels.

bool exbutton_read_continue_place(NodeId icon, Rect* out) {
  // The handle belongs to this function and is freed on each path that got a real one. The
  // no-memory result is a special value and must be ruled out before its size is asked for.
  MemHandle prop = ndgroup_get_prop_hand(icon, kExbuttonContinuePlace);
  if (!prop || prop == MGROUP_NO_MEMORY) return false;
  const uint32_t size = pmem_size(prop);
  bool ok = false;
  if (size >= 4) {
    const auto* p = static_cast<const uint8_t*>(pmem_lock(prop));
    // Reads signed 16-bit values, low byte first, without needing alignment: bytes 60 00 give 96,
    // and FC FF give -4.
    auto at = [p](int n) { return static_cast<int32_t>(static_cast<int16_t>(p[2 * n] | p[2 * n + 1] << 8)); };
    // With 4 to 7 bytes only left and top are known. The result is then an empty rectangle at that
    // point, which lets callers keep the position while taking the size from elsewhere.
    if (size >= 8) {
      *out = Rect{at(0), at(1), at(2), at(3)};
    } else {
      *out = Rect{at(0), at(1), at(0), at(1)};
    }
    pmem_unlock(prop);
    ok = true;
  }
  pmem_free(prop);
  return ok;
}

// Writes the 8-byte form, low byte first, so a later exbutton_read_continue_place returns all four
// edges.
void exbutton_store_continue_place(NodeId icon, const Rect& r) {
  uint8_t bytes[8];
  const int32_t values[4] = {r.left, r.top, r.right, r.bottom};
  for (int n = 0; n < 4; ++n) {
    // Clamping keeps a far-off edge at the limit instead of letting it wrap to the other sign:
    // 40000 is stored as 32767. A negative value keeps its bit pattern, so -2 becomes the bytes FE
    // FF.
    const auto v = static_cast<uint16_t>(std::clamp(values[n], -32768, 32767));
    bytes[2 * n] = static_cast<uint8_t>(v);
    bytes[2 * n + 1] = static_cast<uint8_t>(v >> 8);
  }
  ndgroup_set_prop(icon, kExbuttonContinuePlace, bytes, sizeof bytes);
}

// The buffer must hold EXBUTTON_LABEL_SIZE bytes. It is made an empty string first, so a missing
// property still leaves the caller a terminated label.
void exbutton_continue_label(NodeId icon, char* label) {
  label[0] = 0;
  MemHandle prop = ndgroup_get_prop_hand(ndworld_node(ndworld_node_world(icon), NODE_ROOT), kExbuttonContinueLabel);
  if (!prop || prop == MGROUP_NO_MEMORY) return;
  // The property need not end in a zero, so its length comes from the handle. At most
  // EXBUTTON_LABEL_SIZE - 2 bytes are copied, which leaves room for the terminator written after
  // them.
  const uint32_t size = std::min<uint32_t>(pmem_size(prop), EXBUTTON_LABEL_SIZE - 2);
  std::memcpy(label, pmem_lock(prop), size);
  label[size] = 0;
  pmem_unlock(prop);
  pmem_free(prop);
}

// The button shows the response's title without its comment part, so measuring must use this text
// too and not the raw title.
void exbutton_response_label(NodeId response, char* label) {
  node_get_title(response, label, EXBUTTON_LABEL_SIZE - 1);
  matchtx_strip_comment(label);
}

// Any role other than the response role gets the Continue label of the icon's file.
void exbutton_label_of(NodeId icon, int32_t role, char* label) {
  if (role == kExbuttonResponseRole) {
    exbutton_response_label(icon, label);
  } else {
    exbutton_continue_label(icon, label);
  }
}

// The size the style measures for the label, as a rectangle at (0, 0);
// empty when the style measures nothing.
Rect exbutton_measured_size(ButtonStyleId style, const char* label) {
  // The fresh area's size, 80 x 24, is handed to the measurement as its starting rectangle.
  const Rect m = button_measure(style, label, Rect{0, 0, kExbuttonFirstArea.right - kExbuttonFirstArea.left,
                                                   kExbuttonFirstArea.bottom - kExbuttonFirstArea.top},
                                false);
  if (exbutton_is_empty(m)) return m;
  // Moved to the origin so that callers can read right as the width and bottom as the height.
  return Rect{0, 0, m.right - m.left, m.bottom - m.top};
}

// A style that cannot be locked counts as not resizable. A successful lock must be paired with the
// unlock, so the flag is copied out before it.
bool exbutton_style_is_resizable(ButtonStyleId id) {
  const ButtonStyle* style = button_lock_style(id);
  if (!style) return false;
  const bool resizable = (style->flags & BUTTON_STANDARD) != 0;
  button_unlock_style(id, const_cast<ButtonStyle*>(style), 0);
  return resizable;
}

// A calculated area fitted to the style's measure; the author's size stays
// when the style is resizable and the area is larger.
Rect exbutton_fit_area(NodeId response, const Rect& area) {
  // Keeps the left and top corner and changes only the size. With a measure of 100 x 24, the area
  // {96, 32, 176, 56} becomes {96, 32, 196, 56}.
  const ButtonStyleId style = button_get_icon_style(response);
  char label[EXBUTTON_LABEL_SIZE];
  exbutton_response_label(response, label);
  const Rect size = exbutton_measured_size(style, label);
  // A style that measures nothing gives no size to fit to, so the area is returned unchanged.
  if (exbutton_is_empty(size)) return area;
  const int32_t w = size.right, h = size.bottom;
  // Both dimensions must be large enough for the area to stay. A resizable style measuring 100 x
  // 24 keeps an area of 120 x 30, but 120 x 20 is replaced by 100 x 24 and loses its extra width
  // too.
  if (exbutton_style_is_resizable(style) && area.right - area.left >= w && area.bottom - area.top >= h) return area;
  return Rect{area.left, area.top, area.left + w, area.top + h};
}

// --- Placing.

Rect exbutton_window_area() {
  Rect r{0, 0, 0, 0};
  exwind_get_presentation_rect(&r);
  // Falls back to the display list's own area when the window reports an empty rectangle; an empty
  // window would make every candidate place look too large.
  if (exbutton_is_empty(r)) r = dispobj_get_presentation_area();
  return r;
}

// The callers ask this in both directions, since a small rectangle near the corner of a large one
// has its centre in the large one but not the other way round.
bool exbutton_centre_in(const Rect& a, const Rect& b) {
  return exbutton_inside(b, (a.left + a.right) / 2, (a.top + a.bottom) / 2);
}

// The result tells whether the object is shown. The bounds are written for any object found, so
// the caller must test the result before using them.
bool exbutton_shown_object_at(NodeId response, Rect* out) {
  DisplayObject* object = exobj_find_object(response, kExbuttonResponseRole);
  if (!object) return false;
  const bool shown = (object->flags & DISPOBJ_SHOWN) != 0;
  *out = object->bounds;
  dmlist_unlock(dispobj_presentation_list());
  return shown;
}

// Whether the rectangle coincides with the area or shown object of another
// response of the interaction.
bool exbutton_coincides(NodeId interaction, NodeId self, const Rect& r) {
  // Both the stored area and the object's bounds are tested, since they can differ. Slight overlap
  // is allowed: {96, 32, 176, 56} and {96, 50, 176, 74} share six rows, but neither centre lies in
  // the other, so they do not coincide.
  for (NodeId other = node_get_first_child(interaction); other; other = node_get_next(other)) {
    if (other == self) continue;
    Rect area{0, 0, 0, 0};
    if (node_get_response_rect(other, &area) && !exbutton_is_empty(area) &&
        (exbutton_same_rect(area, r) || exbutton_centre_in(area, r) || exbutton_centre_in(r, area))) {
      return true;
    }
    Rect shown{0, 0, 0, 0};
    if (exbutton_shown_object_at(other, &shown) && (exbutton_same_rect(shown, r) || exbutton_centre_in(shown, r) || exbutton_centre_in(r, shown))) {
      return true;
    }
  }
  return false;
}

// Tries places column by column. From {96, 32, 176, 56} the next is {96, 64, 176, 88}, and so on
// to the window's bottom, then {184, 32, 264, 56}. When the columns run out, the search begins
// again from the start rectangle, shifted diagonally by 8 more each time.
Rect exbutton_search_free_place(NodeId interaction, NodeId self, const Rect& start) {
  const Rect window = exbutton_window_area();
  Rect r = start;
  int32_t wraps = 0;
  // The coincidence test runs before each move, so a start rectangle that is already free is
  // returned untouched, even if it lies outside the window.
  for (int32_t step = 0; step < kExbuttonMaxPlacingSteps && exbutton_coincides(interaction, self, r); ++step) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    r = exbutton_moved(r, 0, h + kExbuttonGap);
    if (r.bottom <= window.bottom) continue;
    // The new column takes the current left edge plus width and gap, 96 + 80 + 8 = 184, and begins
    // at the fixed top of 32 rather than at the start rectangle's top.
    r = exbutton_placed_at(r, r.left + w + kExbuttonGap, kExbuttonWrapTop);
    if (r.right <= window.right) continue;
    ++wraps;
    r = exbutton_moved(start, kExbuttonGap * wraps, kExbuttonGap * wraps);
    // The shifted start has itself left the window, so the search goes on from (8, 8) and the
    // shifts count from one again.
    if (r.right > window.right || r.bottom > window.bottom) {
      r = exbutton_placed_at(r, kExbuttonGap, kExbuttonGap);
      wraps = 0;
    }
  }
  return r;
}

// The start of a fresh area: the last earlier response of the same type.
bool exbutton_earlier_area(NodeId response, Rect* out) {
  // The loop deliberately runs on after a match, so the latest sibling before this response wins.
  // Its rectangle gives both size and position; the free-place search then moves away from it.
  const NodeId interaction = node_get_parent(response);
  const int32_t type = node_get_response_type(response);
  bool found = false;
  for (NodeId other = node_get_first_child(interaction); other && other != response; other = node_get_next(other)) {
    Rect area{0, 0, 0, 0};
    if (node_get_response_type(other) == type && node_get_response_rect(other, &area) && !exbutton_is_empty(area)) {
      *out = area;
      found = true;
    }
  }
  return found;
}

// Gives a place to a Continue button that has none stored in full. The result is also remembered,
// so the following buttons of this kind appear at the same spot as long as it fits the window.
Rect exbutton_place_continue(NodeId icon) {
  const Rect window = exbutton_window_area();
  Rect r = g_exbutton.last_continue;
  // The whole remembered rectangle must lie in the window, because the window may have become
  // smaller or moved since then.
  const bool fits = g_exbutton.has_last_continue && r.left >= window.left && r.top >= window.top &&
                    r.right <= window.right && r.bottom <= window.bottom;
  if (!fits) {
    char label[EXBUTTON_LABEL_SIZE];
    exbutton_continue_label(icon, label);
    // A Continue button uses the file's default style, not a style of the icon. If that measures
    // nothing, the size is 80 x 24.
    Rect size = exbutton_measured_size(button_get_default_style(ndworld_node_world(icon)), label);
    if (exbutton_is_empty(size)) size = Rect{0, 0, kExbuttonFirstArea.right - kExbuttonFirstArea.left, kExbuttonFirstArea.bottom - kExbuttonFirstArea.top};
    r = exbutton_placed_at(size, window.left + 4, window.top + 24);
  }
  // Away from a shown response object of exactly that place.
  for (int32_t step = 0; step < kExbuttonMaxPlacingSteps; ++step) {
    // Carries the candidate rectangle into the walk and the answer out of it. The callback
    // captures nothing, so everything it needs must pass through the data pointer.
    struct Seek {
      Rect r;
      bool hit;
    } seek{r, false};
    exobj_walk(
        [](DisplayObject* object, void* data, void*) -> int32_t {
          auto* s = static_cast<Seek*>(data);
          const EngineObjectTail* tail = exobj_tail(object);
          // Only a shown response object with exactly equal bounds counts here; partial overlap is
          // accepted, unlike in exbutton_coincides.
          if (tail && tail->role == kExbuttonResponseRole && (object->flags & DISPOBJ_SHOWN) &&
              exbutton_same_rect(object->bounds, s->r)) {
            s->hit = true;
            return 0;
          }
          return 1;
        },
        &seek, nullptr, nullptr);
    if (!seek.hit) break;
    r = exbutton_moved(r, kExbuttonGap, kExbuttonGap);
    // A diagonal step that leaves the window restarts at (8, 8), and the test above is then
    // repeated for that place.
    if (r.right > window.right || r.bottom > window.bottom) r = exbutton_placed_at(r, kExbuttonGap, kExbuttonGap);
  }
  g_exbutton.last_continue = r;
  g_exbutton.has_last_continue = true;
  return r;
}

// --- The button object.

int32_t exbutton_pass_mask_for_layer(int32_t layer) { return layer > 0 ? DISPOBJ_MIDDLE_LAYER : DISPOBJ_BACK_LAYER; }

// Only adds bits and never clears any, so the caller must pass flags whose style bits are already
// clear. exbutton_create starts from fresh flags and exbutton_load masks the old bits out first.
// With no lockable style the flags stay as they were.
void exbutton_read_style_flags(ButtonStyleId id, uint16_t* flags) {
  const ButtonStyle* style = button_lock_style(id);
  if (!style) return;
  const bool graphic = (style->flags & BUTTON_GRAPHIC) != 0;
  // A state has a look of its own if the style gives it a graphic, a label or a sound; one of the
  // three is enough.
  auto own = [style](int32_t state) {
    return button_state_has(style, state, BUTTON_ASPECT_GRAPHIC) ||
           button_state_has(style, state, BUTTON_ASPECT_LABEL) || button_state_has(style, state, BUTTON_ASPECT_SOUND);
  };
  if (style->flags & BUTTON_AUTO_CHECK) *flags |= EXBUTTON_AUTO_CHECK;
  if (own(BUTTON_OVER)) *flags |= EXBUTTON_OWN_OVER;
  if (own(BUTTON_OVER_CHECKED)) *flags |= EXBUTTON_OWN_CHECKED_OVER;
  // The graphic field is compared with the check box and radio button kinds only for styles
  // without their own graphics; the others are judged by the irregular flag.
  const bool differ = graphic ? (style->flags & BUTTON_IRREGULAR) != 0
                              : (style->graphic == BUTTON_KIND_WIN95_CHECK || style->graphic == BUTTON_KIND_WIN95_RADIO);
  if (differ) *flags |= EXBUTTON_STATES_DIFFER;
  if ((style->flags & BUTTON_STANDARD) && style->graphic == kExbuttonMacKind) *flags |= EXBUTTON_FRAMED;
  if (graphic) *flags |= EXBUTTON_GRAPHICS;
  button_unlock_style(id, const_cast<ButtonStyle*>(style), 0);
}

// The rectangle of a response's button: its area, a calculated one fitted.
Rect exbutton_response_button_rect(NodeId response) {
  Rect area{0, 0, 0, 0};
  // exbutton_place_area stores the place it finds in the response, so it is read back here instead
  // of being returned.
  if (!node_get_response_rect(response, &area) || exbutton_is_empty(area)) {
    exbutton_place_area(response, 1);
    node_get_response_rect(response, &area);
  }
  // Only an area marked by the area flag is fitted; another area keeps the author's size. The
  // fitted rectangle is returned without being written to the response.
  if (node_get_response_area_flag(response)) area = exbutton_fit_area(response, area);
  return area;
}

// A complete stored rectangle is used as it is. Otherwise a place is worked out and stored, so the
// next call for this icon takes the first return.
Rect exbutton_continue_button_rect(NodeId icon) {
  Rect r{0, 0, 0, 0};
  if (exbutton_read_continue_place(icon, &r) && !exbutton_is_empty(r)) return r;
  Rect placed = exbutton_place_continue(icon);
  // Only the position is taken from the short stored form. With (10, 20) stored and a placed size
  // of 80 x 24, the result is {10, 20, 90, 44}.
  if (exbutton_read_continue_place(icon, &r)) placed = exbutton_placed_at(placed, r.left, r.top);  // a stored (left, top) keeps it
  exbutton_store_continue_place(icon, placed);
  return placed;
}

// Mouse up (or a flash's release): the new resting state and whether the
// toggle of an automatically checked button happened.
struct ExbuttonRelease {
  // The release happened on the button's face, so a press must follow.
  bool pressed;
  // The check mark changed, so the run state must be updated and the variable trigger fired.
  bool toggled;
};
// Changes only the object itself. The run state, trigger and press are left to
// exbutton_after_release, which the callers run once they have finished with the object.
ExbuttonRelease exbutton_release(DisplayObject* object, ExbuttonData* data, bool in) {
  ExbuttonRelease result{in, false};
  // Releasing outside the face cancels the press, so the check mark must not flip either.
  if (in && (data->flags & EXBUTTON_AUTO_CHECK)) {
    data->flags ^= EXBUTTON_CHECKED;
    result.toggled = true;
  }
  // Worked out after the toggle, so an unchecked button released inside goes straight to its
  // checked look.
  const int32_t state = exbutton_resting_state(data->flags);
  // The sound is that of the up state even when the button rests in its over look, and it plays
  // whether or not the state changes.
  button_play_state_sound(data->style, (data->flags & EXBUTTON_CHECKED) ? BUTTON_UP_CHECKED : BUTTON_UP);
  if (state != data->state) {
    data->state = static_cast<int16_t>(state);
    exbutton_redraw(object);
  }
  return result;
}

// What follows a release, once the object is no longer touched: the
// toggle's run state and trigger, then the press.
void exbutton_after_release(const ExObjectIdentity& who, bool checked, const ExbuttonRelease& r) {
  // The run state is written before the trigger fires, so anything the trigger evaluates reads the
  // new value. The press comes last because it can move the flow on.
  if (r.toggled) {
    exbutton_set_run_checked(who.icon, checked);
    extrig_fire_now(kExbuttonVariableTrigger, EXBUTTON_CHECKED_VARIABLE);
  }
  if (r.pressed) exbutton_press(who.icon, who.role);
}

// Handles the four mouse messages of one button. A message that arrives while another is being
// handled for the same button is answered with 0, so playing a sound or redrawing cannot re-enter
// this code.
int32_t exbutton_mouse_message(DisplayObject* object, ExbuttonData* data, uint32_t message, DisplayMessageBlock* block) {
  if (data->nesting > 0 || !block) return 0;
  ++data->nesting;
  const bool in = exbutton_inside(exbutton_button_face(*data), block->x, block->y);
  int32_t answer = 0;
  ExObjectIdentity who{};
  // The identity is copied now, because exbutton_after_release works from the copy and not from
  // the object.
  exobj_identity(object, &who);
  ExbuttonRelease done{false, false};
  switch (message) {
    case DM_MOUSE_DOWN:
      // The pointer position is not tested here: a mouse down that reaches an enabled button
      // presses it, and the answer 1 reports that it was taken.
      if (exbutton_is_enabled_now(*data)) {
        data->state = static_cast<int16_t>((data->flags & EXBUTTON_CHECKED) ? BUTTON_DOWN_CHECKED : BUTTON_DOWN);
        button_play_state_sound(data->style, data->state);
        exbutton_redraw(object);
        answer = 1;
      }
      break;
    case DM_MOUSE_MOVED:
      // While the pointer is dragged, the button looks pressed over its face and returns to its
      // resting look outside it.
      if (exbutton_is_enabled_now(*data)) {
        const int32_t state = in ? ((data->flags & EXBUTTON_CHECKED) ? BUTTON_DOWN_CHECKED : BUTTON_DOWN)
                                 : exbutton_resting_state(data->flags);
        if (state != data->state) {
          data->state = static_cast<int16_t>(state);
          exbutton_redraw(object);
        }
      }
      break;
    case DM_MOUSE_UP:
      // Enabled is asked again on release, so a button that was disabled while held down does not
      // fire.
      if (exbutton_is_enabled_now(*data)) done = exbutton_release(object, data, in);
      break;
    case DM_CLICK_TEST:
      if (exbutton_is_enabled_now(*data)) {
        const bool checked = (data->flags & EXBUTTON_CHECKED) != 0;
        const int32_t state = in ? (checked ? BUTTON_OVER_CHECKED : BUTTON_OVER) : (checked ? BUTTON_UP_CHECKED : BUTTON_UP);
        // With the pointer outside, only an over look is taken back. A button in another state,
        // such as down, is left alone.
        if (state != data->state && (in || data->state == BUTTON_OVER || data->state == BUTTON_OVER_CHECKED)) {
          data->state = static_cast<int16_t>(state);
          exbutton_redraw(object);
        }
        // The answer to a click test is the button's cursor, given only over the face of an
        // enabled button.
        if (in) answer = data->cursor;
      }
      break;
    default: break;
  }
  // Read after any toggle and before the nesting count drops, so that neither object nor data is
  // touched once the trigger and press have run other code.
  const bool checked = (data->flags & EXBUTTON_CHECKED) != 0;
  --data->nesting;
  exbutton_after_release(who, checked, done);
  return answer;
}

// Message 106: a button read back from the records trusts none of its
// stored numbers. Its style is one of its file's, else the file's default
// style (whose looks the style flags then follow); its label ends within
// its bytes; its rectangle out of the stored range is empty.
void exbutton_load(DisplayObject* object, ExbuttonData* data) {
  const EngineObjectTail* tail = exobj_tail(object);
  // Without a tail or a valid icon the file is taken to be number 1.
  const int32_t file = tail && node_is_valid(tail->icon) ? ndworld_node_world(tail->icon) : 1;
  // Only the number part of the stored style is kept and is joined to this file, so a stored id
  // cannot point into another file.
  ButtonStyleId style = button_make_id(file, button_id_number(data->style));
  if (!button_exists(style)) style = button_get_default_style(file);
  data->style = style;
  constexpr uint16_t kStyleFlags = EXBUTTON_AUTO_CHECK | EXBUTTON_OWN_OVER | EXBUTTON_OWN_CHECKED_OVER |
                                   EXBUTTON_STATES_DIFFER | EXBUTTON_FRAMED | EXBUTTON_GRAPHICS;
  // Bits that follow from the style are dropped and read again below. The others, such as checked,
  // hidden and armed, are kept from the record.
  uint16_t flags = static_cast<uint16_t>(data->flags & ~kStyleFlags);
  exbutton_read_style_flags(style, &flags);
  data->flags = flags;
  data->label[EXBUTTON_LABEL_SIZE - 1] = 0;
  data->rect = rect_restored(data->rect);
}

void exbutton_draw_button(DisplayObject* object, const ExbuttonData& data, GdiId dc) {
  if (data.flags & EXBUTTON_HIDDEN) return;
  const uint8_t options = BUTTON_OPT_RUNTIME | ((data.flags & EXBUTTON_DEFAULT) ? BUTTON_OPT_DEFAULT : 0);
  // The face is passed and not data.rect, so a framed button's body is drawn inside the frame's 4
  // pixels.
  button_draw(dc, data.style, data.label, options, data.state, exbutton_button_face(data), nullptr);
  (void)object;
}

// Undoes what the button holds outside its own record: the response's trigger action and, if it
// was the default, that claim, so that another response can become the default.
void exbutton_on_erase(DisplayObject* object, const ExbuttonData& data) {
  ExObjectIdentity who{};
  if (!exobj_identity(object, &who)) return;
  if (data.flags & EXBUTTON_RESPONSE) extrig_unregister_action(who.icon, kExbuttonTriggerAction);
  if (g_exbutton.default_icon == who.icon && g_exbutton.default_role == who.role) exbutton_forget_default();
}

// Copies the object's new bounds into the button data and stores them for the icon, so the button
// comes back at this place when it is created again.
void exbutton_on_moved(DisplayObject* object, ExbuttonData* data) {
  ExObjectIdentity who{};
  if (!exobj_identity(object, &who)) return;
  const Rect bounds = object->bounds;
  data->rect = bounds;
  exbutton_set_button_rect(who.icon, who.role, bounds);
}

// Recomputes state and visibility (the update algorithm).
void exbutton_recompute(DisplayObject* object, ExbuttonData* data, NodeId icon) {
  // Recomputing settles a deferred disarm, so the mark is cleared before anything else is decided.
  data->flags &= static_cast<uint16_t>(~EXBUTTON_PENDING);
  const bool checked = (data->flags & EXBUTTON_CHECKED) != 0;
  const bool was_hidden = (data->flags & EXBUTTON_HIDDEN) != 0;
  const int32_t old_state = data->state;
  // The low two bits select the look and 4 is added when checked. A state of 3 on a button that is
  // now checked becomes 7.
  int32_t state = (data->state & 3) + (checked ? 4 : 0);
  bool hidden;
  // Armed is enough to be live; a perpetual response is live even without it. The enabled bit is
  // needed in both cases.
  const bool live = (data->flags & EXBUTTON_ARMED) || ((data->flags & EXBUTTON_RESPONSE) && exbutton_is_perpetual(icon));
  if ((data->flags & EXBUTTON_ENABLED) && live) {
    // Subtracting 3 turns a disabled look into the matching up look, 3 into 0 and 7 into 4. Down
    // and over looks are kept.
    if (exbutton_is_disabled_state(state)) state -= 3;
    hidden = false;
  } else {
    state = checked ? BUTTON_DISABLED_CHECKED : BUTTON_DISABLED;
    // A button that was already hidden stays hidden when it is disabled, even with the dim option.
    // A visible one is hidden only when that option is missing.
    hidden = was_hidden || !(data->flags & EXBUTTON_DIM);
  }
  if (hidden == was_hidden && state == old_state) return;
  data->state = static_cast<int16_t>(state);
  if (hidden) {
    data->flags |= EXBUTTON_HIDDEN;
    // The two cases send different messages: hiding asks for the place to be erased, any other
    // change asks for a redraw.
    dispobj_send(object, DM_ADD_ERASE, nullptr);
  } else {
    data->flags &= static_cast<uint16_t>(~EXBUTTON_HIDDEN);
    exbutton_redraw(object);
  }
}

bool exbutton_update_button(NodeId icon, int32_t role) {
  return exbutton_with_button(icon, role, [icon](DisplayObject* o, ExbuttonData* d) { exbutton_recompute(o, d, icon); });
}

// Walks the push-button responses of an interaction that have a button.
template <typename F>
void exbutton_each_push_button(NodeId interaction, F f) {
  for (NodeId r = node_get_first_child(interaction); r; r = node_get_next(r)) {
    // Testing the type matters because outlines are filed under the same role for other response
    // types.
    if (node_get_response_type(r) == EXANSWER_PUSH_BUTTON && exobj_has_object(r, kExbuttonResponseRole)) f(r);
  }
}

// --- The outline.

void exbutton_draw_dotted(GdiId dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Sets every second point along the longer direction and interpolates the other. From (0, 0) to
  // (10, 5) n is 10, and i = 4 gives (4, 2). The product is formed in 64 bits so that long lines
  // cannot overflow.
  const int32_t dx = x2 - x1, dy = y2 - y1;
  const int32_t n = std::max(std::abs(dx), std::abs(dy));
  for (int32_t i = 0; i <= n; i += 2) {
    // When both ends are equal n is 0; the test avoids a division by zero and a single point is
    // drawn.
    const int32_t x = n ? x1 + static_cast<int32_t>(int64_t{dx} * i / n) : x1;
    const int32_t y = n ? y1 + static_cast<int32_t>(int64_t{dy} * i / n) : y1;
    pblt_set_pixel(dc, x, y, kExbuttonOutlineGrey);
  }
}

void exbutton_draw_outline(const ExbuttonOutline& data, GdiId dc) {
  const Rect a = data.area;
  // Right and bottom lie outside the area, so the last column and row to draw are one less.
  const int32_t r = a.right - 1, b = a.bottom - 1;
  exbutton_draw_dotted(dc, a.left, a.top, r, a.top);
  exbutton_draw_dotted(dc, r, a.top, r, b);
  exbutton_draw_dotted(dc, r, b, a.left, b);
  exbutton_draw_dotted(dc, a.left, b, a.left, a.top);
  if (data.flags & kExbuttonOutlineTarget) {
    exbutton_draw_dotted(dc, a.left, a.top, r, b);
    exbutton_draw_dotted(dc, r, a.top, a.left, b);
  }
  // The text colour and background mode are put back afterwards, because the device context
  // belongs to the caller.
  const ColorRef old_color = pdc_set_text_color(dc, 0);
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  fontstk_text_out_top(dc, kExbuttonOutlineFont, a.left + kExbuttonOutlineTextX, a.top + kExbuttonOutlineTextY, data.title,
                       static_cast<int32_t>(std::strlen(data.title)));
  pdc_set_bk_mode(dc, old_mode);
  pdc_set_text_color(dc, old_color);
}

// For {96, 32, 176, 56} the band lies between {93, 29, 179, 59} and {99, 35, 173, 53}. The
// interior does not hit unless the label box covers the point. An area at most 6 pixels wide or
// high has an empty inner rectangle, so all of it hits.
bool exbutton_outline_hit(const ExbuttonOutline& data, int32_t x, int32_t y) {
  const Rect a = data.area;
  const Rect outer{a.left - kExbuttonOutlineBand, a.top - kExbuttonOutlineBand, a.right + kExbuttonOutlineBand, a.bottom + kExbuttonOutlineBand};
  const Rect inner{a.left + kExbuttonOutlineBand, a.top + kExbuttonOutlineBand, a.right - kExbuttonOutlineBand, a.bottom - kExbuttonOutlineBand};
  if (exbutton_inside(data.label_box, x, y)) return true;
  return exbutton_inside(outer, x, y) && !exbutton_inside(inner, x, y);
}

// Starts at the area's corner and includes the text offsets of 5 and 11. A title 40 pixels wide
// gives a box 45 wide, which may reach beyond the area.
Rect exbutton_outline_label_box(const Rect& area, const char* title) {
  const int32_t width = fontstk_text_width(0, kExbuttonOutlineFont, title, static_cast<int32_t>(std::strlen(title)));
  return Rect{area.left, area.top, area.left + width + kExbuttonOutlineTextX,
              area.top + fontstk_ascent(kExbuttonOutlineFont) + fontstk_descent(kExbuttonOutlineFont) + kExbuttonOutlineTextY};
}

// The object must cover the label as well as the area, or a long title would be cut off or left
// behind when it is repainted.
Rect exbutton_outline_bounds(const ExbuttonOutline& data) {
  Rect bounds = data.area;
  rect_union(&bounds, data.label_box);
  return bounds;
}

void exbutton_outline_moved(DisplayObject* object, ExbuttonOutline* data) {
  ExObjectIdentity who{};
  if (!exobj_identity(object, &who)) return;
  const Rect bounds = object->bounds;
  // object->bounds covers area and label together, so the shift is measured against the old union
  // and not against the area. It must be taken before either part is changed.
  const Rect old_bounds = exbutton_outline_bounds(*data);
  const int32_t dx = bounds.left - old_bounds.left, dy = bounds.top - old_bounds.top;
  const Rect old_area = data->area;
  // Area and label move by the same amount and keep their sizes: bounds going from (96, 32) to
  // (104, 40) shift both by 8 and 8.
  const Rect area = exbutton_moved(old_area, dx, dy);
  data->area = area;
  data->label_box = exbutton_moved(data->label_box, dx, dy);
  node_set_response_rect(who.icon, &area);
  if (node_get_response_type(who.icon) == EXANSWER_CLICK_AREA && node_get_attr(who.icon, NODE_ATTR_MARK_AFTER_MATCH)) {
    dispobj_add_erase_rect(object, old_area);
    dispobj_add_redraw_rect(object, area);
  }
}

}  // namespace

// The button data lies directly behind the DisplayObject header in the same record. The size test
// proves only that there is room for it, not the kind of object. The pointer lasts as long as the
// record does.
ExbuttonData* exbutton_data(DisplayObject* object) {
  if (!object || object->size < kExbuttonButtonRecordSize) return nullptr;
  return reinterpret_cast<ExbuttonData*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

ExbuttonOutline* exbutton_outline_data(DisplayObject* object) {
  if (!object || object->size < kExbuttonOutlineRecordSize) return nullptr;
  return reinterpret_cast<ExbuttonOutline*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

// Procedure of the push-button objects. Records too short to hold button data, and messages not
// handled here, go to the plain procedure.
int32_t exbutton_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  ExbuttonData* data = exbutton_data(object);
  if (!data) return dispobj_plain_proc(object, message, block);
  switch (message) {
    case DM_DRAW:
      if (block) exbutton_draw_button(object, *data, block->dc);
      return 0;
    case DM_HIT:
      // The engine's own hit handling has the first say and yields 1. After that, a hit on the
      // visible face fills in the block and yields -1; anything else yields 0.
      if (exobj_object_hit(object, message, block, nullptr)) return 1;
      if (!block || (data->flags & EXBUTTON_HIDDEN) || !exbutton_inside(exbutton_button_face(*data), block->x, block->y)) return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    case DM_MOUSE_DOWN:
    case DM_MOUSE_MOVED:
    case DM_MOUSE_UP:
    case DM_CLICK_TEST:
      return exbutton_mouse_message(object, data, message, block);
    case DM_ERASE:
      // The trigger and the default claim are released first, while the object can still tell its
      // icon and role.
      exbutton_on_erase(object, *data);
      return dispobj_plain_proc(object, message, block);
    case DM_MOVED:
      exbutton_on_moved(object, data);
      return 0;
    case DM_LOAD:
      // The stored numbers are put in order before the plain procedure sees the record.
      exbutton_load(object, data);
      return dispobj_plain_proc(object, message, block);
    case DM_HANDLE_HIT:
    case DM_SET_BOUNDS:
      // While paused for editing, a response button of its own graphics is
      // moved and sized by the editing code; others keep their size.
      if ((data->flags & EXBUTTON_RESPONSE) && (data->flags & EXBUTTON_GRAPHICS)) {
        const int32_t answer = dispobj_plain_proc(object, message, block);
        // The plain procedure sets the bounds first; data->rect must then follow them, since
        // drawing and hit tests use it.
        if (message == DM_SET_BOUNDS) data->rect = object->bounds;
        return answer;
      }
      if (message == DM_SET_BOUNDS) {
        // The answer comes from the engine's handler and the plain procedure's result is dropped.
        // The latter is still called, and the bounds are copied after both have run.
        const int32_t answer = exobj_object_hit(object, message, block, nullptr);
        dispobj_plain_proc(object, message, block);
        data->rect = object->bounds;
        return answer;
      }
      return exobj_object_hit(object, message, block, nullptr);
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

// Procedure of the outline objects. Hits are answered as for buttons, with 1, -1 or 0, but there
// is no mouse handling, and a click test yields 0, so an outline offers no cursor.
int32_t exbutton_outline_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  ExbuttonOutline* data = exbutton_outline_data(object);
  if (!data) return dispobj_plain_proc(object, message, block);
  switch (message) {
    case DM_DRAW:
      if (block) exbutton_draw_outline(*data, block->dc);
      return 0;
    case DM_HIT:
      if (exobj_object_hit(object, message, block, nullptr)) return 1;
      if (!block || !exbutton_outline_hit(*data, block->x, block->y)) return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    case DM_MOVED:
      exbutton_outline_moved(object, data);
      return 0;
    case DM_CLICK_TEST:
      return 0;
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

// Unlike exbutton_response_button_rect, this stores the fitted area in the response and does not
// look at the area flag. Continue buttons and responses without an area are left alone.
void exbutton_fit_to_style(uint32_t icon, int32_t role) {
  if (role != kExbuttonResponseRole || !node_is_valid(icon)) return;
  Rect area{0, 0, 0, 0};
  if (!node_get_response_rect(icon, &area) || exbutton_is_empty(area)) return;
  const Rect fitted = exbutton_fit_area(icon, area);
  node_set_response_rect(icon, &fitted);
}

// The rectangle is the outer one, frame included. It is written only when the result is true.
bool exbutton_get_button_rect(uint32_t icon, int32_t role, Rect* rect) {
  return exbutton_with_button(icon, role, [rect](DisplayObject*, ExbuttonData* d) { *rect = d->rect; });
}

// Changes the stored place only; an existing button object does not move through this call.
void exbutton_set_button_rect(uint32_t icon, int32_t role, const Rect& rect) {
  if (role == kExbuttonResponseRole) {
    node_set_response_rect(icon, &rect);
  } else if (role == kExbuttonContinueRole) {
    exbutton_store_continue_place(icon, rect);
  }
}

void exbutton_refresh_button(uint32_t icon) {
  if (!exobj_has_object(icon, kExbuttonResponseRole)) return;
  // Erasing must come first, since exbutton_create returns at once while an object exists for this
  // icon and role. The new object then reads style, label and area afresh.
  exobj_erase_object(icon, kExbuttonResponseRole);
  exbutton_create(icon, kExbuttonResponseRole, exanswer_is_active(icon));
}

void exbutton_refresh_label(NodeId icon, int32_t role) {
  const bool found = exbutton_with_button(icon, role, [icon, role](DisplayObject* o, ExbuttonData* d) {
    // Sent while the object still has its old bounds, so that the old place is repainted before
    // the new rectangle takes over.
    dispobj_send(o, DM_ADD_ERASE, nullptr);
    exbutton_label_of(icon, role, d->label);
    const Rect r = role == kExbuttonResponseRole ? exbutton_response_button_rect(icon) : exbutton_continue_button_rect(icon);
    d->rect = r;
    o->bounds = r;
    // The icon's run state decides, and the button's own bit is brought into line with it.
    if (exdata_get_word(icon) & EXDATA_CHECKED) {
      d->flags |= EXBUTTON_CHECKED;
    } else {
      d->flags &= static_cast<uint16_t>(~EXBUTTON_CHECKED);
    }
    // Only the checked part changes; up, down, over or disabled is kept from the low two bits.
    d->state = static_cast<int16_t>((d->state & 3) + ((d->flags & EXBUTTON_CHECKED) ? 4 : 0));
    exbutton_redraw(o);
  });
  // The screen is updated after exbutton_with_button has released the list.
  if (found) exwind_update_screen();
}

void exbutton_set_checked_from_state(NodeId response, int32_t role) {
  const bool checked = (exdata_get_word(response) & EXDATA_CHECKED) != 0;
  const bool found = exbutton_with_button(response, role, [checked](DisplayObject* o, ExbuttonData* d) {
    d->flags = static_cast<uint16_t>(checked ? d->flags | EXBUTTON_CHECKED : d->flags & ~EXBUTTON_CHECKED);
    const int16_t state = static_cast<int16_t>((d->state & 3) + (checked ? 4 : 0));
    // The flag is already right at this point; an unchanged state only saves the redraw.
    if (state == d->state) return;
    d->state = state;
    exbutton_redraw(o);
  });
  if (found) exwind_update_screen();
}

// Settles the disarms that exbutton_set_armed put off. The identities are collected first and the
// buttons updated afterwards, because the update looks each object up again and sends it messages,
// which should not happen in the middle of a walk.
void exbutton_apply_pending() {
  if (!g_exbutton.pending) return;
  g_exbutton.pending = false;
  std::vector<ExObjectIdentity> waiting;
  exobj_walk(
      [](DisplayObject* object, void* data, void*) -> int32_t {
        const EngineObjectTail* tail = exobj_tail(object);
        const ExbuttonData* button = exbutton_data(object);
        // The procedure is compared because exbutton_data checks only the record's size, and the
        // walk meets objects of other kinds too.
        if (tail && button && tail->kind_proc == dispobj_proc_id(exobj_kind_procedure(EXOBJ_KIND_PUSH_BUTTON)) &&
            (button->flags & EXBUTTON_PENDING)) {
          ExObjectIdentity who{};
          exobj_identity(object, &who);
          static_cast<std::vector<ExObjectIdentity>*>(data)->push_back(who);
        }
        return 1;
      },
      &waiting, nullptr, nullptr);
  for (const ExObjectIdentity& who : waiting) exbutton_update_button(who.icon, who.role);
}

// Builds a complete record on the stack and hands it to the engine as the last step. An invalid
// icon is ignored, and so is a role that already has an object, so calling twice makes no second
// button.
void exbutton_create(uint32_t icon, int32_t role, int32_t active) {
  if (!node_is_valid(icon) || exobj_has_object(icon, static_cast<int16_t>(role))) return;
  uint8_t record[kExbuttonButtonRecordSize + EXOBJ_TAIL_SIZE];
  dispobj_init_record(record, kExbuttonButtonRecordSize, exobj_kind_procedure(EXOBJ_KIND_PUSH_BUTTON), DISPOBJ_ENGINE_FLAGS,
                      Rect{0, 0, 0, 0});
  ExbuttonData* data = exbutton_data(dispobj_of(record));
  // A new button starts armed, so whether it reacts depends at first on the active argument.
  uint16_t flags = EXBUTTON_ARMED;
  if (active) flags |= EXBUTTON_ENABLED;
  if (exdata_get_word(icon) & EXDATA_CHECKED) flags |= EXBUTTON_CHECKED;
  Rect r{0, 0, 0, 0};
  if (role == kExbuttonResponseRole) {
    flags |= EXBUTTON_RESPONSE;
    if (node_get_attr(icon, NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE)) flags |= EXBUTTON_DIM;
    data->style = button_get_icon_style(icon);
    // The first response with this attribute becomes the default. Later ones get no default mark
    // until the claim is given up.
    if (!g_exbutton.default_icon && node_get_attr(icon, NODE_ATTR_BUTTON_SHOW_AS_DEFAULT)) {
      flags |= EXBUTTON_DEFAULT;
      g_exbutton.default_icon = icon;
      g_exbutton.default_role = role;
    }
    // This may place and store an area for a response that has none.
    r = exbutton_response_button_rect(icon);
    data->cursor = node_get_attr(icon, NODE_ATTR_RESPONSE_CURSOR);
  } else {
    data->style = button_get_default_style(ndworld_node_world(icon));
    // A Continue button is drawn as the default, except at a wait icon that does not wait for a
    // key. Only the flag is set; g_exbutton is left to the responses.
    if (node_get_type(icon) != NODE_WAIT || node_get_attr(icon, NODE_ATTR_WAIT_FOR_KEY)) flags |= EXBUTTON_DEFAULT;
    r = exbutton_continue_button_rect(icon);
  }
  exbutton_read_style_flags(data->style, &flags);
  const bool checked = (flags & EXBUTTON_CHECKED) != 0;
  if (active) {
    data->state = static_cast<int16_t>(checked ? BUTTON_UP_CHECKED : BUTTON_UP);
  } else {
    data->state = static_cast<int16_t>(checked ? BUTTON_DISABLED_CHECKED : BUTTON_DISABLED);
    // An inactive button without the dim option starts out invisible.
    if (!(flags & EXBUTTON_DIM)) flags |= EXBUTTON_HIDDEN;
  }
  data->flags = flags;
  exbutton_label_of(icon, role, data->label);
  data->rect = r;
  dispobj_of(record)->bounds = r;
  dispobj_of(record)->extended_bounds = r;
  // The layer comes from the parent icon and decides both the object's layer and its pass: above 0
  // is the middle layer's pass, otherwise the back layer's.
  const int32_t layer = exdisp_get_layer(node_get_parent(icon), NODE_PROP_LAYER);
  exobj_create_object(record, exobj_kind_procedure(EXOBJ_KIND_PUSH_BUTTON), icon, static_cast<int16_t>(role),
                      static_cast<uint16_t>(exbutton_pass_mask_for_layer(layer)), layer);
}

int32_t exbutton_update(NodeId icon, int32_t role) { return exbutton_update_button(icon, role) ? 1 : 0; }

// Unlike a response, a disabled Continue button stays visible and only takes its disabled look, so
// the dim option plays no part.
void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled) {
  const bool found = exbutton_with_button(icon, kExbuttonContinueRole, [enabled](DisplayObject* o, ExbuttonData* d) {
    const bool checked = (d->flags & EXBUTTON_CHECKED) != 0;
    d->flags = static_cast<uint16_t>(enabled ? d->flags | EXBUTTON_ENABLED : d->flags & ~EXBUTTON_ENABLED);
    const int32_t state = enabled ? (checked ? BUTTON_UP_CHECKED : BUTTON_UP)
                                  : (checked ? BUTTON_DISABLED_CHECKED : BUTTON_DISABLED);
    if (state == d->state) return;
    d->state = static_cast<int16_t>(state);
    exbutton_redraw(o);
  });
  if (found) exwind_update_screen();
}

// The outline takes the response role, so a response has either a button or an outline and the
// second request is ignored.
void exbutton_create_outline(NodeId response) {
  extrace_event("outline icon %08X", response);
  if (!node_is_valid(response) || exobj_has_object(response, kExbuttonResponseRole)) return;
  uint8_t record[kExbuttonOutlineRecordSize + EXOBJ_TAIL_SIZE];
  dispobj_init_record(record, kExbuttonOutlineRecordSize, exobj_kind_procedure(EXOBJ_KIND_BUTTON_OUTLINE),
                      DISPOBJ_ENGINE_FLAGS, Rect{0, 0, 0, 0});
  ExbuttonOutline* data = exbutton_outline_data(dispobj_of(record));
  Rect area{0, 0, 0, 0};
  exanswer_get_response_rect(response, &area);
  if (node_get_response_type(response) == EXANSWER_TARGET_AREA) data->flags |= kExbuttonOutlineTarget;
  node_get_title(response, data->title, EXBUTTON_LABEL_SIZE - 1);
  data->area = area;
  data->label_box = exbutton_outline_label_box(area, data->title);
  const Rect bounds = exbutton_outline_bounds(*data);
  // Both bounds take the union of area and label, which is also what exbutton_outline_moved later
  // compares with.
  dispobj_of(record)->bounds = bounds;
  dispobj_of(record)->extended_bounds = bounds;
  exobj_create_object(record, exobj_kind_procedure(EXOBJ_KIND_BUTTON_OUTLINE), response, kExbuttonResponseRole,
                      DISPOBJ_MIDDLE_LAYER, EXOBJ_TOP_LAYER);
}

void exbutton_set_enabled(NodeId response, int32_t enabled) {
  const bool found = exbutton_with_button(response, kExbuttonResponseRole, [response, enabled](DisplayObject* o, ExbuttonData* d) {
    d->flags = static_cast<uint16_t>(enabled ? d->flags | EXBUTTON_ENABLED : d->flags & ~EXBUTTON_ENABLED);
    // While a disarm is waiting, only the enabled bit is recorded. The look follows when
    // exbutton_apply_pending recomputes the button.
    if (!(d->flags & EXBUTTON_PENDING)) exbutton_recompute(o, d, response);
  });
  if (found) exwind_update_screen();
}

// Arming shows at once, while disarming is only marked and waits for exbutton_apply_pending. The
// result tells whether the response has a button, not whether anything changed.
int32_t exbutton_set_armed(NodeId response, int32_t armed) {
  extrace_event("button icon %08X armed %d", response, armed ? 1 : 0);
  bool arming = false;
  const bool found = exbutton_with_button(response, kExbuttonResponseRole, [response, armed, &arming](DisplayObject* o, ExbuttonData* d) {
    const bool was = (d->flags & EXBUTTON_ARMED) != 0;
    if (was == (armed != 0)) return;
    if (armed) {
      d->flags |= EXBUTTON_ARMED;
      // If a disarm was still waiting, this clears its mark, and the later pass finds nothing to
      // do for this button.
      exbutton_recompute(o, d, response);
      arming = true;
    } else {
      d->flags = static_cast<uint16_t>((d->flags & ~EXBUTTON_ARMED) | EXBUTTON_PENDING);
      g_exbutton.pending = true;
    }
  });
  if (arming) exwind_update_screen();
  return found ? 1 : 0;
}

// Chooses a start rectangle, then searches on from it. A response with an area starts from its
// own, so it stays there if that place is free. Otherwise an earlier response of the same type
// gives the start, and failing that the fresh area at (96, 32).
void exbutton_place_area(NodeId response, int32_t measured) {
  if (!node_is_valid(response)) return;
  const NodeId interaction = node_get_parent(response);
  Rect start{0, 0, 0, 0};
  if (node_get_response_rect(response, &start) && !exbutton_is_empty(start)) {
    const Rect cleared{0, 0, 0, 0};
    node_set_response_rect(response, &cleared);
  } else if (!exbutton_earlier_area(response, &start)) {
    start = kExbuttonFirstArea;
    if (measured) {
      char label[EXBUTTON_LABEL_SIZE];
      exbutton_response_label(response, label);
      const Rect size = exbutton_measured_size(button_get_icon_style(response), label);
      if (!exbutton_is_empty(size)) start = exbutton_placed_at(size, kExbuttonFirstArea.left, kExbuttonFirstArea.top);
    }
    // A fresh target area is made square from its width: {96, 32, 176, 56} becomes {96, 32, 176,
    // 112}. A start copied from an earlier response keeps its shape.
    if (node_get_response_type(response) == EXANSWER_TARGET_AREA) start.bottom = start.top + (start.right - start.left);
  }
  const Rect r = exbutton_search_free_place(interaction, response, start);
  node_set_response_rect(response, &r);
}

// Changes only the pass the buttons are drawn in, following the interaction's layer.
void exbutton_move_to_plane(NodeId interaction) {
  const uint16_t mask = static_cast<uint16_t>(exbutton_pass_mask_for_layer(exdisp_get_layer(interaction, NODE_PROP_LAYER)));
  exbutton_each_push_button(interaction, [mask](NodeId r) { exobj_set_pass_mask(r, kExbuttonResponseRole, mask); });
}

void exbutton_relayer(NodeId interaction) {
  exbutton_each_push_button(interaction, [](NodeId r) {
    bool shown = false;
    // The visibility is copied out under the lock and the layer is set only after the list has
    // been released.
    exbutton_with_button(r, kExbuttonResponseRole,
                [&shown](DisplayObject* o, ExbuttonData* d) { shown = (o->flags & DISPOBJ_SHOWN) && !(d->flags & EXBUTTON_HIDDEN); });
    if (shown) exobj_set_icon_layer(r, kExbuttonResponseRole);
  });
}

// With all set, every stored Continue place in the current icon's file is measured again. The
// current icon's button is refreshed in either case; without a current icon nothing happens.
void exbutton_remeasure_continue(int32_t all, int32_t kind) {
  const NodeId current = exkernel_current_icon();
  if (all && current) {
    struct Walk {
      // Inset for each side. Kind 1 shrinks the rectangle by 4 and kind 2 grows it, so {100, 36,
      // 172, 52} becomes {96, 32, 176, 56}. These 4 pixels equal the frame's width.
      int32_t by;
    } walk{kind == 1 ? 4 : kind == 2 ? -4 : 0};
    const NodeId root = ndworld_node(ndworld_node_world(current), NODE_ROOT);
    node_walk(
        root, 7,
        [](NodeId icon, void* data) -> int32_t {
          Rect stored{0, 0, 0, 0};
          // Icons without a stored place are passed over, so none is invented for them here.
          if (!exbutton_read_continue_place(icon, &stored)) return 1;
          char label[EXBUTTON_LABEL_SIZE];
          exbutton_continue_label(icon, label);
          const ButtonStyleId style = button_get_default_style(ndworld_node_world(icon));
          Rect r = button_measure(style, label, stored, false);
          if (exbutton_is_empty(r)) r = stored;
          const int32_t by = static_cast<Walk*>(data)->by;
          exbutton_store_continue_place(icon, Rect{r.left + by, r.top + by, r.right - by, r.bottom - by});
          return 1;
        },
        &walk);
  }
  if (current) exbutton_refresh_label(current, kExbuttonContinueRole);
}

// A response press matches its response. Any other role works only for the icon the kernel is at:
// a wait icon ends its wait, another icon continues from its pause. A press for a different icon
// does nothing.
void exbutton_press(NodeId icon, int32_t role) {
  if (role == kExbuttonResponseRole) {
    exques_match_by_icon(icon);
  } else if (node_get_type(icon) == NODE_WAIT && exkernel_current_icon() == icon) {
    exexec_wait_end(icon);
  } else if (exkernel_current_icon() == icon) {
    exkernel_continue_paused(1);
  }
}

// Plays a press without the mouse: down look, a short wait, then the same release as a click
// inside the face. The enabled state is not tested here.
void exbutton_flash(NodeId icon, int32_t role) {
  const bool found = exbutton_with_button(icon, role, [](DisplayObject* o, ExbuttonData* d) {
    d->state = static_cast<int16_t>((d->flags & EXBUTTON_CHECKED) ? BUTTON_DOWN_CHECKED : BUTTON_DOWN);
    exbutton_redraw(o);
  });
  if (!found) return;
  exwind_update_screen();
  // The unsigned difference stays right when the tick counter wraps: from FFFFFFF0 to 00000086
  // (hex) it gives 150, which ends the wait.
  const uint32_t start = pclock_tick_ms();
  while (pclock_tick_ms() - start < static_cast<uint32_t>(kExbuttonFlashMs)) pclock_sleep(10);
  ExbuttonRelease done{false, false};
  bool checked = false;
  // The button is looked up again, since no lock is held during the wait. If it has gone, done
  // stays false in both fields and neither toggle nor press follows.
  exbutton_with_button(icon, role, [&done, &checked](DisplayObject* o, ExbuttonData* d) {
    done = exbutton_release(o, d, true);
    checked = (d->flags & EXBUTTON_CHECKED) != 0;
  });
  exwind_update_screen();
  exbutton_after_release(ExObjectIdentity{icon, static_cast<int16_t>(role), 0}, checked, done);
}

// Either pointer may be null. When there is no default the result is 0 and the outputs are left
// untouched.
int32_t exbutton_default(NodeId* icon, int32_t* role) {
  if (!g_exbutton.default_icon) return 0;
  if (icon) *icon = g_exbutton.default_icon;
  if (role) *role = g_exbutton.default_role;
  return 1;
}

void exbutton_forget_default() {
  g_exbutton.default_icon = 0;
  g_exbutton.default_role = 0;
}

// Besides the default this forgets the last Continue place and any waiting disarm mark.
void exbutton_reset() { g_exbutton = ExbuttonModule{}; }

// The object must also be shown, which exbutton_is_enabled_now alone does not test. A missing
// button counts as not enabled.
int32_t exbutton_is_enabled(NodeId icon, int32_t role) {
  bool enabled = false;
  exbutton_with_button(icon, role, [&enabled](DisplayObject* o, ExbuttonData* d) {
    enabled = (o->flags & DISPOBJ_SHOWN) && exbutton_is_enabled_now(*d);
  });
  return enabled ? 1 : 0;
}

int32_t exbutton_get_checked(NodeId icon) {
  return node_is_valid(icon) && (exdata_get_word(icon) & EXDATA_CHECKED) ? 1 : 0;
}

void exbutton_set_checked(NodeId icon, int32_t checked) {
  if (!node_is_valid(icon)) return;
  // The run state must be written first, because the two calls below read it back to set the
  // button's look. Each does nothing when the icon has no button in that role.
  exbutton_set_run_checked(icon, checked != 0);
  // The icon's button: a response's, or the continue button of the icon
  // the kernel paused at.
  exbutton_set_checked_from_state(icon, kExbuttonResponseRole);
  exbutton_set_checked_from_state(icon, kExbuttonContinueRole);
}

namespace {
// The one variable id the two functions below answer to.
constexpr VarId kExbuttonChecked = 8379;
// Checked: the response's run state, which its button shows.
int32_t exbutton_provide(VarId id, NodeId icon, ScriptValue* value) {
  // 0 tells the caller that the id is not handled here, and the value is left untouched.
  if (id != kExbuttonChecked) return 0;
  eval_make_integer(exbutton_get_checked(icon), value);
  return 1;
}
int32_t exbutton_take(VarId id, NodeId icon, const ScriptValue* value) {
  if (id != kExbuttonChecked) return 0;
  // Any nonzero integer counts as checked. Setting the variable changes the run state and the look
  // but fires no trigger from here.
  exbutton_set_checked(icon, value->u.integer != 0);
  return 1;
}
}  // namespace

void exbutton_register_variables() { sysvar_register_own_provider(SysvarProvider{exbutton_provide, exbutton_take, 1}); }
