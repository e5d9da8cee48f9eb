// Control operations of dialog handlers, and the dialogs' own control
// classes' registration.
#include "dialogs/dlgctl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/cusbit.h"
#include "dialogs/custbutt.h"
#include "dialogs/dlgedit.h"
#include "graphics/mainwin.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/posver.h"
#include "platform/ppaint.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"

namespace {

// Turns a dialog window and a control id into a control window and carries out one operation on it
// through the platform's window, control and paint calls. The control operations share dlgctl_item
// for the lookup and give up when it finds nothing. The per-window accessors work on the
// DialogWindowData record instead, and dlg_focus_item and dlg_get_focus_item_id meet in its
// last_focus field. The static item table serves calls with a null dialog, so printing has to set
// it before asking for it. The last group converts between window, screen and main window
// coordinates, which dlg_expand needs to resize a dialog and then have it placed again.
const DialogItem* g_dlgctl_printing_items = nullptr;

// Windows 3.0's version word, on which an edit field cannot be made
// read-only.
constexpr uint32_t kDlgctlOldVersionWord = 0x0300;

// The marker's text: "%5d %5d", read back from its start and its seventh
// character, at most 16 characters.
constexpr size_t kDlgctlMarkerMax = 16;
// Five characters of width and one blank come before the height, so it starts at index 6. A dialog
// of 320 by 200 is kept as "  320   200", and atoi from index 6 skips the padding and reads 200.
constexpr size_t kDlgctlMarkerHeightAt = 6;

// A null dialog gives 0 without a platform call, so the operations below treat it just like a
// control that does not exist.
WindowId dlgctl_item(WindowId dialog, int32_t id) { return dialog ? pwin_get_item(dialog, id) : 0; }

std::string dlgctl_lower(std::string s) {
  // The step through unsigned char is needed because tolower is undefined for negative values,
  // which a signed char holds for characters above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares without regard to case, so "Button" and "BUTTON" both match. A control of another
// class, "custbutt" for one, does not, and the default button functions pass over it.
bool dlgctl_is_button(WindowId control) { return dlgctl_lower(pwin_get_class(control)) == "button"; }

WindowId dlgctl_main() { return mainwin_get(); }

// A rectangle of the dialog's children in its client coordinates.
PRect dlgctl_child_rect(WindowId control) {
  PRect r{};
  pwin_get_rect(control, &r);
  return r;
}

}  // namespace

// ---- per-window data ----

int32_t dlg_get_context(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  // A stored 0 and a window without dialog data look the same to the caller; the value and storage
  // accessors share this.
  return data ? data->context : 0;
}

void dlg_set_context(WindowId dialog, int32_t context) {
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->context = context;
}

int32_t dlg_get_value(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->value : 0;
}

void dlg_set_value(WindowId dialog, int32_t value) {
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->value = value;
}

MemHandle dlg_get_storage(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->storage : 0;
}

void dlg_set_storage(WindowId dialog, MemHandle storage) {
  // Only replaces the handle. The block stored before is not freed here, so whoever replaces it
  // must still hold or have freed the old one.
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->storage = storage;
}

void* dlg_get_own_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  // Without this test a handler that asked for no bytes would get a pointer just past the end of
  // the record.
  if (!data || data->own_size <= 0) return nullptr;
  // The handler's bytes directly follow the record in the same block, so this pointer is valid
  // only as long as the window data is.
  return reinterpret_cast<uint8_t*>(data) + sizeof(DialogWindowData);
}

const DialogItem* dlg_get_item_table(WindowId dialog) {
  if (!dialog) return g_dlgctl_printing_items;
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->items : nullptr;
}

// Keeps the pointer and not a copy, so the table must stay in memory until another one or null is
// set.
void dlg_set_printing_item_table(const DialogItem* items) { g_dlgctl_printing_items = items; }

// ---- controls ----

int32_t dlg_enable_item(WindowId dialog, int32_t id, int32_t enable) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_enable(control, enable != 0);
  return 1;
}

int32_t dlg_is_item_enabled(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  return control && pwin_is_enabled(control) ? 1 : 0;
}

int32_t dlg_show_item(WindowId dialog, int32_t id, int32_t show) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_show(control, show != 0);
  return 1;
}

int32_t dlg_set_read_only(WindowId dialog, int32_t id, int32_t read_only) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  const PosVersion version = posver_query();
  // Swaps the two low bytes so that the major version comes first. A basic_word of 0x0003 becomes
  // 0x0300 and matches; 0x0A03 becomes 0x030A and takes the message path.
  const uint32_t word = (version.basic_word & 0xFF) << 8 | (version.basic_word >> 8 & 0xFF);
  if (word == kDlgctlOldVersionWord) {
    // The sense is inverted: read_only 1 disables the field and 0 enables it, even if something
    // else had disabled it.
    pwin_enable(control, read_only == 0);
  } else {
    pwin_send(control, PCTL_EM_SETREADONLY, read_only ? 1 : 0, 0);
  }
  return 1;
}

int32_t dlg_focus_item(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_set_focus(control);
  // In a window without dialog data the focus still moves, but nothing is remembered.
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->last_focus = control;
  return 1;
}

int32_t dlg_get_focus_item_id(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  // The remembered control may have been destroyed since it got the focus, so the window is
  // checked before its id is asked for.
  if (!data || !data->last_focus || !pwin_is_window(data->last_focus)) return 0;
  return pwin_get_id(data->last_focus);
}

int32_t dlg_get_item_rect(WindowId dialog, int32_t id, PRect* out) {
  *out = PRect{};
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  *out = dlgctl_child_rect(control);
  return 1;
}

int32_t dlg_set_item_rect(WindowId dialog, int32_t id, const PRect& rect) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  // The platform call wants a size where the rectangle holds edges: {10, 20, 110, 45} becomes
  // position 10, 20 with width 100 and height 25.
  pwin_set_pos(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  ppaint_invalidate_rect(control, nullptr, true);
  return 1;
}

int32_t dlg_get_item_origin(WindowId dialog, int32_t id, PPoint* out) {
  *out = PPoint{};
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  const PRect r = dlgctl_child_rect(control);
  *out = PPoint{r.left, r.top};
  return 1;
}

int32_t dlg_get_item_client_rect(WindowId dialog, int32_t id, PRect* out) {
  *out = PRect{};
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_get_client_rect(control, out);
  return 1;
}

GdiId dlg_get_item_dc(WindowId dialog, int32_t id, PRect* client) {
  // The rectangle is optional; when given it is cleared first, so it is empty if the control is
  // missing.
  if (client) *client = PRect{};
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  if (client) pwin_get_client_rect(control, client);
  // The caller must hand this context back through dlg_release_item_dc with the same dialog and
  // id, since the control is looked up afresh there.
  return ppaint_get_dc(control);
}

void dlg_release_item_dc(WindowId dialog, int32_t id, GdiId dc) {
  const WindowId control = dlgctl_item(dialog, id);
  if (control && dc) ppaint_release_dc(control, dc);
}

int32_t dlg_invalidate_item(WindowId dialog, int32_t id, int32_t erase) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  ppaint_invalidate_rect(control, nullptr, erase != 0);
  return 1;
}

int32_t dlg_capture_item(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_set_capture(control);
  return 1;
}

int32_t dlg_set_item_text(WindowId dialog, int32_t id, const char* text) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pctl_set_text(control, text ? text : "");
  return 1;
}

int32_t dlg_get_item_text(WindowId dialog, int32_t id, char* out, int32_t size) {
  // Ends the buffer before the lookup, so a missing control leaves an empty string rather than old
  // contents.
  if (out && size > 0) out[0] = 0;
  const WindowId control = dlgctl_item(dialog, id);
  if (!control || !out || size <= 0) return 0;
  const std::string text = pctl_get_text(control);
  // One place is kept for the end mark: with size 5 the text "abcdefg" is copied as "abcd" and the
  // answer is 4.
  const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), count);
  out[count] = 0;
  return static_cast<int32_t>(count);
}

int32_t dlg_get_item_text_length(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  return control ? static_cast<int32_t>(pctl_get_text(control).size()) : 0;
}

int32_t dlg_set_text_from_handle(WindowId dialog, int32_t id, MemHandle text) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  // Stays empty when the handle is 0 or cannot be locked, and the field is then cleared.
  std::string copy;
  if (text) {
    PmemLock lock(text);
    if (lock) {
      const char* chars = reinterpret_cast<const char*>(lock.data());
      // The block's size bounds the search for the end mark, so a block without one is read to its
      // end and no further.
      copy.assign(chars, strnlen(chars, pmem_size(text)));
    }
  }
  // Works from the copy, so the block is already unlocked while the control handles the new text.
  pctl_set_text(control, copy.c_str());
  return 1;
}

MemHandle dlg_get_text_handle(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  const std::string text = pctl_get_text(control);
  // Besides an empty text, 0 also stands for a missing control or a failed allocation. A block
  // that is returned belongs to the caller.
  if (text.empty()) return 0;
  const MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  std::memcpy(lock.data(), text.c_str(), text.size() + 1);
  return block;
}

int32_t dlg_has_text(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  const std::string text = pctl_get_text(control);
  // Only the blank character is skipped, so a tab or a line break counts as text while a field of
  // blanks answers 0.
  return text.find_first_not_of(' ') != std::string::npos ? 1 : 0;
}

int32_t dlg_get_item_int(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  const std::string text = pctl_get_text(control);
  const char* start = text.c_str();
  char* end = nullptr;
  const long value = std::strtol(start, &end, 10);
  // strtol leaves end at the start when it found no digits, as for "" or "abc".
  if (end == start) return 0;
  while (*end == ' ') ++end;
  // Blanks may follow the number but nothing else may: "12  " gives 12 and "12a" gives 0. The
  // caller cannot tell such a 0 from a typed one.
  if (*end) return 0;
  // Where long is wider than 32 bits the cast alone would wrap. "3000000000" gives 2147483647
  // instead.
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

int32_t dlg_set_item_int(WindowId dialog, int32_t id, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and an end mark.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  return dlg_set_item_text(dialog, id, text);
}

int32_t dlg_limit_text(WindowId dialog, int32_t id, int32_t limit) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  // A negative limit goes out as 0; cast directly to unsigned it would become a huge one.
  pwin_send(control, PCTL_EM_LIMITTEXT, static_cast<uint32_t>(std::max(limit, 0)), 0);
  return 1;
}

int32_t dlg_select_item_text(WindowId dialog, int32_t id, int32_t start, int32_t end) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_send(control, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  // Setting the selection does not scroll the field by itself, so the caret is brought into view
  // separately.
  pwin_send(control, PCTL_EM_SCROLLCARET, 0, 0);
  return 1;
}

int32_t dlg_append_log_line(WindowId dialog, int32_t id, const char* text, int32_t cap, int32_t position) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control || !text) return 0;
  // Held in 64 bits so that the sum compared with the cap cannot overflow.
  const int64_t length = static_cast<int64_t>(pctl_get_text(control).size());
  // With 90 characters present, 10 to add and a cap of 100, 103 is over and the start is cut. With
  // a cap of 103 nothing is cut. The cut happens once per call, and position decides its size.
  if (length + static_cast<int64_t>(std::strlen(text)) + 3 > cap) {
    const int32_t line = pwin_send(control, PCTL_EM_LINEFROMCHAR, static_cast<uint32_t>(std::max(position, 0)), 0);
    const int32_t next = pwin_send(control, PCTL_EM_LINEINDEX, static_cast<uint32_t>(line + 1), 0);
    // The line index is negative when no line follows, and then the cut covers the whole text.
    const int32_t cut = next < 0 ? static_cast<int32_t>(length) : next;
    pwin_send(control, PCTL_EM_SETSEL, 0, cut);
    const int32_t empty = pctl_text_param("");
    // Replacing the selection with an empty text is what deletes it. The parameter made for the
    // message is released once the send has returned.
    pwin_send(control, PCTL_EM_REPLACESEL, 0, empty);
    pctl_release_param(empty);
  }
  // Measured again because the cut may have shortened the text. Equal start and end select
  // nothing, so the replacement below inserts at the end.
  const int32_t at = static_cast<int32_t>(pctl_get_text(control).size());
  pwin_send(control, PCTL_EM_SETSEL, static_cast<uint32_t>(at), at);
  const int32_t param = pctl_text_param(text);
  pwin_send(control, PCTL_EM_REPLACESEL, 0, param);
  pctl_release_param(param);
  pwin_send(control, PCTL_EM_SCROLLCARET, 0, 0);
  return 1;
}

int32_t dlg_set_check(WindowId dialog, int32_t id, int32_t state) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_send(control, PCTL_BM_SETCHECK, static_cast<uint32_t>(state), 0);
  return 1;
}

int32_t dlg_get_check(WindowId dialog, int32_t id) {
  const WindowId control = dlgctl_item(dialog, id);
  return control ? pwin_send(control, PCTL_BM_GETCHECK, 0, 0) : 0;
}

int32_t dlg_check_radio(WindowId dialog, int32_t first, int32_t last, int32_t id) {
  // Checked before the loop, so an unknown id leaves the group as it was instead of unchecking all
  // of it.
  if (!dlgctl_item(dialog, id)) return 0;
  for (int32_t i = first; i <= last; ++i) {
    // Ids missing from the range are skipped, so the buttons need not be numbered without gaps.
    if (const WindowId control = dlgctl_item(dialog, i)) {
      pwin_send(control, PCTL_BM_SETCHECK, i == id ? PCTL_BST_CHECKED : PCTL_BST_UNCHECKED, 0);
    }
  }
  return dlg_focus_item(dialog, id);
}

int32_t dlg_enable_check_remembering(int32_t enable, int32_t id, const DialogMessage* block, int32_t* kept) {
  if (!block || !kept) return 0;
  const WindowId control = dlgctl_item(block->dialog, id);
  // Leaving early also protects *kept: disabling a second time would read the box already
  // unchecked and overwrite the remembered state with 0.
  if (!control || pwin_is_enabled(control) == (enable != 0)) return 0;
  bool click = false;
  if (!enable) {
    *kept = pwin_send(control, PCTL_BM_GETCHECK, 0, 0);
    if (*kept) {
      pwin_send(control, PCTL_BM_SETCHECK, PCTL_BST_UNCHECKED, 0);
      click = true;
    }
    pwin_enable(control, false);
  } else {
    pwin_enable(control, true);
    if (*kept) {
      pwin_send(control, PCTL_BM_SETCHECK, PCTL_BST_CHECKED, 0);
      click = true;
    }
  }
  // Setting a check by message does not notify the dialog as a click does, so the handler is told
  // here, after the box has reached its final state.
  if (click) {
    // A copy is altered, so the caller's block keeps the control and code of the message being
    // handled.
    DialogMessage notice = *block;
    notice.control = id;
    notice.code = DLG_CODE_CLICKED;
    notice.pointer = nullptr;
    dlg_dispatch(DLG_MSG_NOTIFY, &notice);
  }
  return 1;
}

int32_t dlg_set_item_font(WindowId dialog, int32_t id, GdiId font) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_send(control, MSG_SETFONT, font, 1);
  ppaint_invalidate_rect(control, nullptr, true);
  return 1;
}

int32_t dlg_set_icon(WindowId dialog, int32_t id, int32_t icon) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  pwin_send(control, PCTL_STM_SETICON, static_cast<uint32_t>(icon), 0);
  return 1;
}

int32_t dlg_get_default_button(WindowId dialog) {
  if (!dialog) return 0;
  for (const WindowId control : pwin_children(dialog)) {
    // The button type is only part of the style word, so the other bits are masked off before the
    // comparison.
    if (dlgctl_is_button(control) && (pwin_get_style(control) & PCTL_BS_TYPEMASK) == PCTL_BS_DEFPUSHBUTTON) {
      return pwin_get_id(control);
    }
  }
  return 0;
}

int32_t dlg_set_default_button(WindowId dialog, int32_t id) {
  const WindowId target = dlgctl_item(dialog, id);
  if (!target) return 0;
  for (const WindowId control : pwin_children(dialog)) {
    if (control == target || !dlgctl_is_button(control)) continue;
    // Only a default push button is restyled; giving the push button style to a check box or radio
    // button would change what it is.
    if ((pwin_get_style(control) & PCTL_BS_TYPEMASK) == PCTL_BS_DEFPUSHBUTTON) {
      pwin_send(control, PCTL_BM_SETSTYLE, PCTL_BS_PUSHBUTTON, 1);
    }
  }
  pwin_send(target, PCTL_BM_SETSTYLE, PCTL_BS_DEFPUSHBUTTON, 1);
  return 1;
}

int32_t dlg_flash_button(WindowId dialog, int32_t id, int32_t ms) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control || ms <= 0) return 0;
  pwin_send(control, PCTL_BM_SETSTATE, 1, 0);
  // Paints at once. Otherwise the paint would wait until after the sleep and the pressed look
  // would not be seen.
  ppaint_update_window(control);
  // The program clock, which tests move by hand, rather than a busy loop.
  pclock_sleep(static_cast<uint32_t>(ms));
  pwin_send(control, PCTL_BM_SETSTATE, 0, 0);
  ppaint_update_window(control);
  return 1;
}

int32_t dlg_stretch_item(WindowId dialog, int32_t id, int32_t flags) {
  const WindowId control = dlgctl_item(dialog, id);
  if (!control) return 0;
  PRect client{};
  pwin_get_client_rect(dialog, &client);
  PRect r = dlgctl_child_rect(control);
  const int32_t height = r.bottom - r.top;
  // Left and right each move one edge and leave the other, so both together fill the width: in a
  // client area 200 wide the control runs from 1 to 199. Top shifts the whole control instead.
  if (flags & DLG_STRETCH_LEFT) r.left = client.left + 1;
  if (flags & DLG_STRETCH_RIGHT) r.right = client.right - 1;
  if (flags & DLG_STRETCH_TOP) {
    r.top = client.top + 1;
    r.bottom = r.top + height;
  }
  return dlg_set_item_rect(dialog, id, r);
}

void dlg_draw_3d_frame(GdiId, const PRect&, int32_t) {}

void dlg_frame_item_3d(WindowId, int32_t, GdiId, int32_t) {}

int32_t dlg_send_custom(WindowId dialog, int32_t id, uint32_t message, uint32_t wparam, int32_t lparam) {
  const WindowId control = dlgctl_item(dialog, id);
  return control ? pwin_send(control, message, wparam, lparam) : 0;
}

int32_t dlg_set_button_style(WindowId dialog, int32_t id, int32_t style) {
  return dlg_send_custom(dialog, id, CUSTBUTT_SET_STYLE, static_cast<uint16_t>(style), 0);
}

// ---- windows in the main window's client coordinates ----

bool dlg_window_rect_in_main(WindowId window, PRect* out) {
  *out = PRect{};
  PRect screen{};
  if (!pwin_get_screen_rect(window, &screen)) return false;
  const WindowId main = dlgctl_main();
  PPoint top_left{screen.left, screen.top}, bottom_right{screen.right, screen.bottom};
  // Without a main window the screen coordinates are passed on unconverted.
  if (main) {
    top_left = pwin_screen_to_client(main, top_left);
    bottom_right = pwin_screen_to_client(main, bottom_right);
  }
  *out = PRect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  return true;
}

void dlg_move_in_main(WindowId window, int32_t x, int32_t y) {
  if (!pwin_is_window(window)) return;
  const WindowId main = dlgctl_main();
  PPoint point = main ? pwin_client_to_screen(main, PPoint{x, y}) : PPoint{x, y};
  // A child window is positioned relative to its parent, whose origin differs from the main
  // window's, so the point goes through screen coordinates and back.
  if (const WindowId parent = pwin_get_parent(window)) point = pwin_screen_to_client(parent, point);
  wnd_move(window, point.x, point.y);
}

void dlg_enable_beyond(WindowId dialog, PPoint point, int32_t enable) {
  if (!dialog) return;
  for (const WindowId control : pwin_children(dialog)) {
    const PRect r = dlgctl_child_rect(control);
    // Either condition is enough. For point 100, 80 a control at 10, 90 and one at 150, 5 are both
    // affected, and so is a marker lying exactly at the point.
    if (r.left >= point.x || r.top >= point.y) pwin_enable(control, enable != 0);
  }
}

void dlg_expand(WindowId dialog, int32_t expand, int32_t marker) {
  PPoint m{};
  if (!dlg_get_item_origin(dialog, marker, &m)) return;
  PRect window{}, client{};
  pwin_get_rect(dialog, &window);
  pwin_get_client_rect(dialog, &client);
  const int32_t width = window.right - window.left, height = window.bottom - window.top;
  int32_t new_width = width, new_height = height;
  if (expand) {
    char text[kDlgctlMarkerMax + 1] = {};
    dlg_get_item_text(dialog, marker, text, sizeof(text));
    new_width = std::atoi(text);
    // A text too short to hold a height gives 0 here instead of a read past its end mark.
    new_height = std::strlen(text) > kDlgctlMarkerHeightAt ? std::atoi(text + kDlgctlMarkerHeightAt) : 0;
    dlg_enable_beyond(dialog, m, 1);
  } else {
    char text[32];
    // The marker is where the full size is kept, and the size stored is the current one.
    // Collapsing twice in a row would store the collapsed size, so calls must alternate.
    std::snprintf(text, sizeof(text), "%5d %5d", width, height);
    dlg_set_item_text(dialog, marker, text);
    // Controls beyond the new edge are disabled too, since the keyboard could otherwise still
    // reach them out of sight.
    dlg_enable_beyond(dialog, m, 0);
    // Width less client width is the frame, added so that the client area ends at the marker. With
    // the marker at 200, a window 320 wide and a client area of 312, the new width is 208.
    new_width = m.x + width - client.right;
    new_height = m.y + height - client.bottom;
  }
  pwin_set_pos(dialog, window.left, window.top, new_width, new_height);
  // Message 0 with the current top-left keeps an expanded dialog in the
  // work area.
  DialogMessage block{};
  const DialogWindowData* data = dlg_get_window_data(dialog);
  // A window without dialog data has its kind number stand in for the dialog id.
  block.dialog_id = data ? data->dialog_id : static_cast<int16_t>(wnd_get_kind(dialog));
  block.dialog = dialog;
  block.context = data ? data->context : 0;
  PRect in_main{};
  // Read after the resize, so the placement message carries the position the dialog has now.
  dlg_window_rect_in_main(dialog, &in_main);
  block.x = in_main.left;
  block.y = in_main.top;
  dlg_dispatch(DLG_MSG_PLACE, &block);
}

int32_t dlg_register_control_classes() {
  // Registration stops at the first failure, and the classes after it are then not registered.
  return dlgedit_register_classes() && cusbit_register_classes() && custbutt_register_classes() ? 1 : 0;
}
