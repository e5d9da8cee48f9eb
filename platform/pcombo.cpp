// The "combobox" control. The entries live in the pop-up list box: the CB_
// messages that read or change them pass on to its LB_ twins. The choice
// (cur) is the combo's own; while the list is dropped its selection moves
// freely and becomes the choice only when the person chooses.
#include "platform/pcombo.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// One pixel further in than the field's left edge (2), so the text does not touch the edge of its
// highlight.
constexpr int32_t kPcomboTextInset = 3;

struct PcomboState {
  WindowId list = 0;
  // Index of the choice among the list's entries, -1 for none. Inserts and deletes before it shift
  // it, so that it stays on the same entry.
  int32_t cur = -1;
  bool dropped = false;
  bool pressing = false;    // the left button is held since a press on the box or the list
  int32_t drop_height = 0;  // the dropped list's most height; 0: PCOMBO_DROP_ROWS rows
};

// Keyed by the combo's own window. References into a map survive inserts and erases of other keys,
// so a handler can hold one PcomboState& while other combos come and go.
std::map<WindowId, PcomboState> g_pcombo_states;

PcomboState& pcombo_state(WindowId window) { return g_pcombo_states[window]; }

int32_t pcombo_list_send(const PcomboState& s, uint32_t message, uint32_t wparam, int32_t lparam) {
  return pwin_send(s.list, message, wparam, lparam);
}

int32_t pcombo_count(const PcomboState& s) { return pcombo_list_send(s, PCTL_LB_GETCOUNT, 0, 0); }

std::string pcombo_entry_text(const PcomboState& s, int32_t i) {
  std::string text;
  // A message carries only a 32-bit lparam, so the string is handed over through a param, which
  // has to be released once the send is back.
  const int32_t param = pctl_text_out_param(&text);
  pcombo_list_send(s, PCTL_LB_GETTEXT, static_cast<uint32_t>(i), param);
  pctl_release_param(param);
  return text;
}

int32_t pcombo_box_height(WindowId window) { return PctlMeasure(pctl_font(window)).height() + PCOMBO_BOX_EXTRA; }

// The box keeps its font's height; what a taller window had is the drop.
void pcombo_fit_box(WindowId window, PcomboState& s, bool take_drop) {
  PRect r{};
  pwin_get_rect(window, &r);
  const int32_t box = pcombo_box_height(window);
  // Only creation passes take_drop. With a font 13 high the box is 19, so a combo made 100 tall
  // keeps 81 for its drop. After a font change the extra height is just the old box's and must not
  // be taken for a drop.
  if (take_drop && r.bottom - r.top > box) s.drop_height = r.bottom - r.top - box;
  if (r.bottom - r.top != box) pwin_set_pos(window, r.left, r.top, r.right - r.left, box);
}

// Where the dropped list goes, in screen coordinates: below the box, or
// above it when it does not fit below and does above.
PRect pcombo_drop_rect(WindowId window, const PcomboState& s) {
  PRect box{};
  pwin_get_screen_rect(window, &box);
  const int32_t row = std::max(1, pcombo_list_send(s, PCTL_LB_GETITEMHEIGHT, 0, 0));
  // drop_height takes in the list's frame, so the frame comes off before rows are counted and is
  // added again to the height below.
  const int32_t most = s.drop_height > 0 ? s.drop_height - 2 * PWIN_FRAME_BORDER : PCOMBO_DROP_ROWS * row;
  const int32_t rows = std::max(1, pcombo_count(s));
  // Whole rows only: with rows 13 high and 50 to fill, 50 / 13 gives 3 rows, so 39 plus the frame.
  // The outer max keeps one row when not even that fits, and an empty list is as high as one row.
  const int32_t height = std::max(row, std::min(most / row, rows) * row) + 2 * PWIN_FRAME_BORDER;
  const PPoint screen = pwin_screen_size();
  int32_t top = box.bottom;
  // With too little room on both sides the list stays below and runs past the screen's end.
  if (top + height > screen.y && box.top - height >= 0) top = box.top - height;
  return {box.left, top, box.right, top + height};
}

void pcombo_open(WindowId window, PcomboState& s) {
  if (s.dropped || !pwin_is_window(s.list)) return;
  // Sent before the list is measured, so that entries the handler adds now count in the drop's
  // height. The handler may also destroy the combo and with it s, hence the check before s is used
  // again.
  pctl_notify(window, PCTL_CBN_DROPDOWN);
  if (!pwin_is_window(window)) return;
  const PRect r = pcombo_drop_rect(window, s);
  pwin_set_pos(s.list, r.left, r.top, r.right - r.left, r.bottom - r.top);
  // From the top, scrolled only as far as the choice needs.
  pcombo_list_send(s, PCTL_LB_SETTOPINDEX, 0, 0);
  pcombo_list_send(s, PCTL_LB_SETCURSEL, static_cast<uint32_t>(s.cur), 0);
  s.dropped = true;
  pwin_show(s.list, true);
  // The combo takes the mouse, not the list, so points over the list arrive in the combo's client
  // coordinates and go through pcombo_in_list before use.
  pwin_set_capture(window);
  pctl_repaint(window);
}

// Closes the dropped list; chosen: its selection becomes the choice.
void pcombo_close(WindowId window, PcomboState& s, bool chosen) {
  if (!s.dropped) return;
  // Cleared before anything else is called, so that a close nested in the calls below returns at
  // once and sends no second set of notices.
  s.dropped = false;
  s.pressing = false;
  const int32_t picked = pcombo_list_send(s, PCTL_LB_GETCURSEL, 0, 0);
  pwin_show(s.list, false);
  if (pwin_get_capture() == window) pwin_release_capture();
  // With choice 2, Enter on entry 5 makes cur 5 and sends SELCHANGE; Enter on 2 itself sends none,
  // though SELENDOK and CLOSEUP still follow.
  if (chosen && picked >= 0 && picked != s.cur) {
    s.cur = picked;
    pctl_repaint(window);
    pctl_notify(window, PCTL_CBN_SELCHANGE);
  } else if (!chosen) {
    // Undoes what the mouse or the arrows did to the list's selection while it was dropped.
    pcombo_list_send(s, PCTL_LB_SETCURSEL, static_cast<uint32_t>(s.cur), 0);
  }
  // The SELCHANGE handler may have destroyed the combo. From here on s is not read, only the
  // window is checked between notices.
  if (!pwin_is_window(window)) return;
  pctl_notify(window, chosen ? PCTL_CBN_SELENDOK : PCTL_CBN_SELENDCANCEL);
  if (!pwin_is_window(window)) return;
  pctl_repaint(window);
  pctl_notify(window, PCTL_CBN_CLOSEUP);
}

// The choice set by a message or by a key of the closed box.
bool pcombo_set_cur(WindowId window, PcomboState& s, int32_t i) {
  // The list is told even when cur stays the same, since a dropped list's selection may have moved
  // away from it. No notice is sent here: the result says whether cur changed, and
  // pcombo_choose_by_key turns that into SELCHANGE, while the CB_ messages stay silent.
  pcombo_list_send(s, PCTL_LB_SETCURSEL, static_cast<uint32_t>(i), 0);
  if (i == s.cur) return false;
  s.cur = i;
  pctl_repaint(window);
  return true;
}

void pcombo_choose_by_key(WindowId window, PcomboState& s, int32_t i) {
  const int32_t count = pcombo_count(s);
  // Needed before the clamp, whose upper bound would be -1 on an empty list, below its lower one.
  if (count == 0) return;
  // Steps past either end stop at the end: with 5 entries and choice 4, Down asks for 5, gets 4
  // again and sends no notice.
  if (pcombo_set_cur(window, s, std::clamp(i, 0, count - 1))) pctl_notify(window, PCTL_CBN_SELCHANGE);
}

// A client point of the combo in the dropped list's client coordinates.
PPoint pcombo_in_list(WindowId window, const PcomboState& s, int32_t lparam) {
  const PPoint screen = pwin_client_to_screen(window, {pmsg_point_x(lparam), pmsg_point_y(lparam)});
  return pwin_screen_to_client(s.list, screen);
}

bool pcombo_over_list(WindowId window, const PcomboState& s, int32_t lparam) {
  if (!s.dropped) return false;
  const PPoint p = pcombo_in_list(window, s, lparam);
  PRect r{};
  pwin_get_client_rect(s.list, &r);
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The list's scroll bar under the point, when it shows there.
WindowId pcombo_bar_at(WindowId window, const PcomboState& s, int32_t lparam) {
  const PPoint screen = pwin_client_to_screen(window, {pmsg_point_x(lparam), pmsg_point_y(lparam)});
  const WindowId at = pwin_window_from_point(screen);
  // The bar is a child window of the list, so it is known by its parent; a point on the list
  // itself or on an unrelated window gives 0.
  return at != s.list && at != 0 && pwin_get_parent(at) == s.list ? at : 0;
}

// The list's entry under the point (-1: none).
int32_t pcombo_entry_at(WindowId window, const PcomboState& s, int32_t lparam) {
  if (!pcombo_over_list(window, s, lparam)) return -1;
  const PPoint p = pcombo_in_list(window, s, lparam);
  const int32_t row = std::max(1, pcombo_list_send(s, PCTL_LB_GETITEMHEIGHT, 0, 0));
  // With rows 13 high and entry 4 at the top, y = 30 gives 4 + 30 / 13 = 6. The blank space below
  // the last entry yields an index past the count and so -1.
  const int32_t i = pcombo_list_send(s, PCTL_LB_GETTOPINDEX, 0, 0) + p.y / row;
  return i < pcombo_count(s) ? i : -1;
}

void pcombo_track(WindowId window, PcomboState& s, int32_t lparam) {
  const int32_t i = pcombo_entry_at(window, s, lparam);
  // Off the entries the last selection stays, and an unchanged entry is not sent again, which
  // spares a repaint on each small mouse move. Only the list's selection moves here; cur waits for
  // pcombo_close.
  if (i >= 0 && i != pcombo_list_send(s, PCTL_LB_GETCURSEL, 0, 0)) {
    pcombo_list_send(s, PCTL_LB_SETCURSEL, static_cast<uint32_t>(i), 0);
    ppaint_update_window(s.list);
  }
}

void pcombo_press(WindowId window, PcomboState& s, uint32_t message, int32_t lparam) {
  if (message == MSG_LBUTTONDBLCLK) pctl_notify(window, PCTL_CBN_DBLCLK);
  if (!pwin_is_window(window)) return;
  if (!pctl_has_focus(window)) pwin_set_focus(window);
  if (!pwin_is_window(window)) return;
  if (!s.dropped) {
    if (!pctl_inside(window, lparam)) return;
    pcombo_open(window, s);
    s.pressing = s.dropped;
    return;
  }
  if (const WindowId bar = pcombo_bar_at(window, s, lparam)) {
    // The list's scroll bar follows the mouse on its own while the button is
    // held; the capture comes back once it lets go.
    const PPoint screen = pwin_client_to_screen(window, {pmsg_point_x(lparam), pmsg_point_y(lparam)});
    const PPoint p = pwin_screen_to_client(bar, screen);
    // Given up first, so that the bar can take the mouse for its own drag. The press is sent with
    // the point in the bar's client coordinates.
    pwin_release_capture();
    pwin_send(bar, message, MK_LBUTTON, pmsg_pack_point(p.x, p.y));
    if (s.dropped && pwin_is_window(window)) pwin_set_capture(window);
    return;
  }
  if (pcombo_over_list(window, s, lparam)) {
    s.pressing = true;
    pcombo_track(window, s, lparam);
    return;
  }
  pcombo_close(window, s, false);  // on the box or elsewhere
}

void pcombo_release(WindowId window, PcomboState& s, int32_t lparam) {
  // A press on the closed box opens the list and counts as pressing, so one drag down to an entry
  // chooses it on release. Let go over the box instead, the button finds no entry and the list
  // stays open for a second click.
  if (!s.dropped || !s.pressing) return;
  s.pressing = false;
  if (pcombo_entry_at(window, s, lparam) >= 0) {
    // pcombo_close takes the choice from the list's selection, so that is first brought to the
    // release point, which may differ from the last move's.
    pcombo_track(window, s, lparam);
    pcombo_close(window, s, true);
  }
}

void pcombo_key(WindowId window, PcomboState& s, uint32_t vk, int32_t lparam) {
  if (s.dropped) {
    switch (vk) {
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT:
      case VK_HOME:
      case VK_END:
        // The list moves its own selection; cur stays put until the list is closed with a choice.
        pcombo_list_send(s, MSG_KEYDOWN, vk, lparam);
        ppaint_update_window(s.list);
        break;
      case VK_RETURN:
      case VK_F4: pcombo_close(window, s, true); break;
      case VK_ESCAPE: pcombo_close(window, s, false); break;
      default: break;
    }
    return;
  }
  // A page is 7 entries, one less than the 8 rows: Page Down from 2 goes to 9, or to the last
  // entry if there are fewer.
  const int32_t page = std::max(1, PCOMBO_DROP_ROWS - 1);
  switch (vk) {
    // Without a choice Up starts at the first entry; Down gets there too, as -1 + 1 is 0.
    case VK_UP: pcombo_choose_by_key(window, s, s.cur < 0 ? 0 : s.cur - 1); break;
    case VK_DOWN: pcombo_choose_by_key(window, s, s.cur + 1); break;
    case VK_PRIOR: pcombo_choose_by_key(window, s, s.cur - page); break;
    case VK_NEXT: pcombo_choose_by_key(window, s, s.cur + page); break;
    case VK_HOME: pcombo_choose_by_key(window, s, 0); break;
    case VK_END: pcombo_choose_by_key(window, s, pcombo_count(s) - 1); break;
    case VK_F4: pcombo_open(window, s); break;
    default: break;
  }
}

void pcombo_letter(WindowId window, PcomboState& s, uint8_t c) {
  // Drops the space and the control characters, among them those of Enter and Escape, whose key
  // presses pcombo_key handles.
  if (c <= ' ') return;
  if (s.dropped) {
    pcombo_list_send(s, MSG_CHAR, c, 0);
    ppaint_update_window(s.list);
    return;
  }
  const char prefix[2] = {static_cast<char>(c), 0};
  // The current choice goes along as the place to search from. With no match the choice stays.
  const int32_t i = pcombo_list_send(s, PCTL_LB_FINDSTRING, static_cast<uint32_t>(s.cur), pctl_text_param(prefix));
  if (i >= 0) pcombo_choose_by_key(window, s, i);
}

void pcombo_paint(WindowId window, const PcomboState& s) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect r{};
  pwin_get_client_rect(window, &r);
  const bool enabled = pwin_is_enabled(window);
  const ColorRef frame = ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME);
  pctl_fill(dc, r, ppal_get_sys_color(PCTL_COLOR_WINDOW));
  pctl_frame(dc, r, frame, frame);
  // In a client area of 100 by 20 the button covers x 83 to 99 and y 1 to 19, and the field x 2 to
  // 82 and y 2 to 18, right and bottom edges excluded.
  const PRect button{r.right - 1 - PCOMBO_BUTTON_WIDTH, 1, r.right - 1, r.bottom - 1};
  const PRect field{2, 2, button.left - 1, r.bottom - 2};

  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const bool focused = pctl_has_focus(window) && !s.dropped;
  if (focused) pctl_fill(dc, field, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT));
  if (s.cur >= 0) {
    const std::string text = pcombo_entry_text(s, s.cur);
    const int32_t color = !enabled ? PCTL_COLOR_GRAY_TEXT : focused ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT;
    pdc_set_text_color(dc, ppal_get_sys_color(color));
    // Keeps a long entry from running over the button. The clip has to go again after the text, or
    // the focus frame, button and arrow below would be cut by it.
    pdc_intersect_clip_rect(dc, field.left, field.top, field.right, field.bottom);
    ptext_out(dc, kPcomboTextInset, (r.bottom - m.height()) / 2, text.data(), static_cast<int32_t>(text.size()));
    pdc_select_clip_region(dc, 0);
  }
  if (focused) pctl_focus_rect(dc, field);

  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef shadow = ppal_get_sys_color(PCTL_COLOR_SHADOW);
  pctl_fill(dc, button, face);
  if (s.dropped) {
    pctl_frame(dc, button, shadow, shadow);
  } else {
    pctl_frame(dc, button, ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT), frame);
    pctl_frame(dc, pctl_inset(button, 1), face, shadow);
  }
  // The arrow: a triangle pointing down, 7 pixels wide.
  const ColorRef arrow = ppal_get_sys_color(enabled ? PCTL_COLOR_BUTTON_TEXT : PCTL_COLOR_GRAY_TEXT);
  // The arrow moves one pixel right and down while the button is drawn pressed.
  const int32_t shift = s.dropped ? 1 : 0;
  const int32_t cx = (button.left + button.right) / 2 + shift;
  const int32_t cy = (button.top + button.bottom) / 2 - 2 + shift;
  // Each row loses a pixel at both ends: 7, 5, 3, then 1 wide.
  for (int32_t k = 0; k < 4; ++k) pctl_fill(dc, {cx - 3 + k, cy + k, cx + 4 - k, cy + k + 1}, arrow);
  ppaint_end(window, paint);
}

void pcombo_create(WindowId window) {
  PcomboState& s = pcombo_state(window);
  const uint32_t style = pwin_get_style(window);
  uint32_t list_style = PWIN_STYLE_POPUP | PCTL_WS_BORDER | PCTL_LBS_HASSTRINGS;
  // The list does the sorting, so an added entry can land anywhere; the CB_ADDSTRING case reads
  // the place from the answer.
  if (style & PCTL_CBS_SORT) list_style |= PCTL_LBS_SORT;
  // A top-level pop-up belonging to the combo's root window, so that it can reach beyond the combo
  // and its parent. The 10 by 10 size is a placeholder: pcombo_open sets the real place on each
  // drop.
  s.list = pwin_create({"LISTBOX", "", {0, 0, 10, 10}, 0, 0, list_style, false, pwin_get_root(window)});
  pwin_send(s.list, MSG_SETFONT, static_cast<uint32_t>(pctl_font(window)), 0);
  pcombo_fit_box(window, s, true);
}

// The CB_ messages; true when taken.
bool pcombo_message(WindowId window, PcomboState& s, uint32_t message, uint32_t wparam, int32_t lparam,
                    int32_t* answer) {
  // Read as signed, so that a wparam of 0xFFFFFFFF is the -1 that stands for no entry, or for the
  // box in the item height messages.
  const int32_t index = static_cast<int32_t>(wparam);
  switch (message) {
    case PCTL_CB_ADDSTRING:
    case PCTL_CB_INSERTSTRING: {
      const bool add = message == PCTL_CB_ADDSTRING;
      *answer = pcombo_list_send(s, add ? PCTL_LB_ADDSTRING : PCTL_LB_INSERTSTRING, wparam, lparam);
      // With choice 2, an entry landing at 0, 1 or 2 pushes the chosen one to 3. Without a choice
      // the test fails for every place, and cur stays -1.
      if (*answer >= 0 && *answer <= s.cur) ++s.cur;
      return true;
    }
    case PCTL_CB_DELETESTRING:
      *answer = pcombo_list_send(s, PCTL_LB_DELETESTRING, wparam, lparam);
      // Shifts cur only if the list really deleted: with choice 3, deleting 1 makes it 2, and
      // deleting 3 leaves no choice. The other cases need no repaint, as the shown text is the
      // same.
      if (*answer >= 0) {
        if (index == s.cur) {
          s.cur = -1;
          pctl_repaint(window);
        } else if (index < s.cur) {
          --s.cur;
        }
      }
      return true;
    case PCTL_CB_RESETCONTENT:
      pcombo_list_send(s, PCTL_LB_RESETCONTENT, 0, 0);
      s.cur = -1;
      pctl_repaint(window);
      return true;
    case PCTL_CB_GETCOUNT: *answer = pcombo_count(s); return true;
    case PCTL_CB_GETLBTEXT: *answer = pcombo_list_send(s, PCTL_LB_GETTEXT, wparam, lparam); return true;
    case PCTL_CB_GETLBTEXTLEN: *answer = pcombo_list_send(s, PCTL_LB_GETTEXTLEN, wparam, lparam); return true;
    case PCTL_CB_FINDSTRING: *answer = pcombo_list_send(s, PCTL_LB_FINDSTRING, wparam, lparam); return true;
    case PCTL_CB_FINDSTRINGEXACT:
      *answer = pcombo_list_send(s, PCTL_LB_FINDSTRINGEXACT, wparam, lparam);
      return true;
    case PCTL_CB_GETITEMDATA: *answer = pcombo_list_send(s, PCTL_LB_GETITEMDATA, wparam, lparam); return true;
    case PCTL_CB_SETITEMDATA: *answer = pcombo_list_send(s, PCTL_LB_SETITEMDATA, wparam, lparam); return true;
    case PCTL_CB_SELECTSTRING:
      *answer = pcombo_list_send(s, PCTL_LB_FINDSTRING, wparam, lparam);
      // A failed search leaves the choice alone and passes the list's negative answer on.
      if (*answer >= 0) pcombo_set_cur(window, s, *answer);
      return true;
    case PCTL_CB_SETCURSEL:
      // -1 is let through to clear the choice, yet it also answers PCTL_CB_ERR, so callers cannot
      // tell clearing from a refused index by the answer.
      if (index < -1 || index >= pcombo_count(s)) return *answer = PCTL_CB_ERR, true;
      pcombo_set_cur(window, s, index);
      *answer = index < 0 ? PCTL_CB_ERR : index;
      return true;
    case PCTL_CB_GETCURSEL: *answer = s.cur; return true;
    case PCTL_CB_SHOWDROPDOWN:
      if (wparam != 0) {
        pcombo_open(window, s);
      } else {
        pcombo_close(window, s, false);
      }
      *answer = 1;
      return true;
    case PCTL_CB_GETDROPPEDSTATE: *answer = s.dropped ? 1 : 0; return true;
    case PCTL_CB_GETDROPPEDCONTROLRECT: {
      PRect* out = pctl_rect_block(lparam);
      if (!out) return *answer = PCTL_CB_ERR, true;
      PRect box{};
      pwin_get_screen_rect(window, &box);
      // Worked out afresh rather than read from the list window, so it also holds while the list
      // is closed. The union with the box covers a drop on either side.
      const PRect drop = pcombo_drop_rect(window, s);
      *out = {box.left, std::min(box.top, drop.top), box.right, std::max(box.bottom, drop.bottom)};
      *answer = 1;
      return true;
    }
    case PCTL_CB_GETITEMHEIGHT:
      *answer = index == -1 ? pcombo_box_height(window) - PCOMBO_BOX_EXTRA
                            : pcombo_list_send(s, PCTL_LB_GETITEMHEIGHT, 0, 0);
      return true;
    case PCTL_CB_SETITEMHEIGHT:
      *answer = index == -1 ? PCTL_CB_ERR : pcombo_list_send(s, PCTL_LB_SETITEMHEIGHT, 0, lparam);
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t pcombo_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      pcombo_create(window);
      return 0;
    case MSG_DESTROY: {
      const WindowId list = pcombo_state(window).list;
      // The list belongs to the root window, not to the combo, so it would outlive the combo if it
      // were not destroyed here.
      if (pwin_is_window(list)) pwin_destroy(list);
      return pwin_default_proc(window, message, wparam, lparam);
    }
    case MSG_NCDESTROY:
      g_pcombo_states.erase(window);
      break;
    default:
      break;
  }
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) {
    if (message == MSG_SETFONT) {
      PcomboState& s = pcombo_state(window);
      pwin_send(s.list, MSG_SETFONT, wparam, 0);
      // pctl_common has already taken the new font, so the box is measured with it; the drop
      // height kept since creation is left as it is.
      pcombo_fit_box(window, s, false);
    }
    return answer;
  }
  PcomboState& s = pcombo_state(window);
  // Comes before the enabled checks, so a disabled combo can still be filled and queried by
  // messages.
  if (pcombo_message(window, s, message, wparam, lparam, &answer)) return answer;
  const bool enabled = pwin_is_enabled(window);
  switch (message) {
    case MSG_PAINT:
      pcombo_paint(window, s);
      return 0;
    case MSG_GETDLGCODE: {
      uint32_t code = PCTL_DLGC_WANTARROWS;
      const PMessage* asked = pctl_message_block(lparam);
      // Enter and Escape are claimed only while the list is open; when it is closed they are left
      // to the dialog. The block may be null when no particular message is asked about.
      if (s.dropped && asked && asked->message == MSG_KEYDOWN &&
          (asked->wparam == VK_RETURN || asked->wparam == VK_ESCAPE)) {
        code |= PCTL_DLGC_WANTALLKEYS;
      }
      return static_cast<int32_t>(code);
    }
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (enabled) pcombo_press(window, s, message, lparam);
      return 0;
    case MSG_MOUSEMOVE:
      // The selection follows the mouse with no button held; pressing matters only to the release.
      if (s.dropped) pcombo_track(window, s, lparam);
      return 0;
    case MSG_LBUTTONUP:
      pcombo_release(window, s, lparam);
      return 0;
    case MSG_KEYDOWN:
      if (enabled) pcombo_key(window, s, wparam, lparam);
      return 0;
    case MSG_SYSKEYDOWN:
      // Alt with either arrow toggles the list, and closing it this way accepts its selection, as
      // F4 does. Other Alt keys go on to the default procedure.
      if (enabled && (wparam == VK_DOWN || wparam == VK_UP)) {
        if (s.dropped) {
          pcombo_close(window, s, true);
        } else {
          pcombo_open(window, s);
        }
        return 0;
      }
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_CHAR:
      if (enabled) pcombo_letter(window, s, static_cast<uint8_t>(wparam));
      return 0;
    case MSG_CANCELMODE:
      pcombo_close(window, s, false);
      return 0;
    case MSG_SETFOCUS:
      pctl_repaint(window);
      pctl_notify(window, PCTL_CBN_SETFOCUS);
      return 0;
    case MSG_KILLFOCUS:
      // Losing the focus cancels. The close sends notices whose handlers may destroy the combo, so
      // the window is checked before its own KILLFOCUS notice.
      pcombo_close(window, s, false);
      if (!pwin_is_window(window)) return 0;
      pctl_repaint(window);
      pctl_notify(window, PCTL_CBN_KILLFOCUS);
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}
