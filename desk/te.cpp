// In-place edit fields; see te.h.
#include "desk/te.h"

#include <algorithm>
#include <cstdint>

#include "graphics/fontstk.h"
#include "platform/pctl.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "desk/clp.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"

namespace {

// The "EDIT" class's own procedure, to which every field passes what it
// does not take itself (one for all fields: they are of one class).
PWinProc g_te_edit_class_proc = nullptr;
// Set by keys and mouse presses in te_edit_proc, cleared by te_create, and open to callers through
// te_set_used.
bool g_te_used = false;

// Until te_create has stored the class's procedure, messages go to the default one.
int32_t te_pass_on(WindowId edit, uint32_t message, uint32_t wparam, int32_t lparam) {
  return g_te_edit_class_proc ? g_te_edit_class_proc(edit, message, wparam, lparam)
                              : pwin_default_proc(edit, message, wparam, lparam);
}

// Delete with nothing selected: the character after the caret goes, the
// caret stays where it was.
void te_delete_next(WindowId edit, int32_t caret) {
  std::string text = pctl_get_text(edit);
  // With the caret at the end there is no character after it, so the text and its modified mark
  // stay untouched. Otherwise "abcd" with the caret at 1 becomes "acd", with the caret still at 1.
  if (caret < 0 || static_cast<size_t>(caret) >= text.size()) return;
  text.erase(static_cast<size_t>(caret), 1);
  pctl_set_text(edit, text.c_str());
  // Replacing the whole text does not keep the caret by itself, so it is put back with an empty
  // selection, start and end being equal.
  pwin_send(edit, PCTL_EM_SETSEL, static_cast<uint32_t>(caret), caret);
  // Marks the field as modified, so that te_get_modify reports this deletion like any other edit.
  pwin_send(edit, PCTL_EM_SETMODIFY, 1, 0);
}

// The tool bar's buttons follow the edit's selection.
void te_refresh_toolbar() { wnd_tool_bar().refresh_buttons(wnd_tool_bar().current()); }

}  // namespace

// Runs ahead of the class's procedure for every field. A message is either sent to the parent,
// handled here as a plain Delete, or passed on through te_pass_on; returning 0 early keeps it from
// the class's procedure.
int32_t te_edit_proc(WindowId edit, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_LBUTTONUP) {
    te_refresh_toolbar();
  } else if (message == MSG_KEYUP) {
    PMessage next{};
    // The peek leaves the queue as it is. While another key release is waiting, the refresh is
    // left to that one, so a run of three queued releases refreshes the tool bar once, at the
    // last.
    if (!pwin_peek(&next, 0, MSG_KEYUP, MSG_KEYUP, false)) te_refresh_toolbar();
  }
  switch (message) {
    case MSG_KEYDOWN:
    case MSG_KEYUP:
    case MSG_CHAR:
      // The keys are compared by number, characters and virtual keys alike
      // (Tab and Enter have the same number as both).
      if (wparam == VK_TAB || wparam == VK_RETURN) {
        pwin_send(pwin_get_parent(edit), message, wparam, lparam);
        return 0;
      }
      // These two keys still reach the class's procedure but do not mark the field as used.
      if (wparam == VK_CONTROL || wparam == VK_ESCAPE) break;
      g_te_used = true;
      // The test for MSG_KEYDOWN matters: VK_DELETE is 46, which is also the character code of a
      // full stop, so a MSG_CHAR for "." would otherwise delete text.
      if (message == MSG_KEYDOWN && wparam == VK_DELETE) {
        int32_t start = 0, end = 0;
        te_get_selection(edit, &start, &end);
        // With a selection, Delete falls through to the class's procedure, which gets the key as
        // usual.
        if (start == end) {
          te_delete_next(edit, start);
          return 0;
        }
      }
      break;
    case MSG_SYSCHAR:
      pwin_send(pwin_get_parent(edit), message, wparam, lparam);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDOWN:
      g_te_used = true;
      break;
    default:
      break;
  }
  return te_pass_on(edit, message, wparam, lparam);
}

WindowId te_create(const PRect& rect, int32_t id, const char* text, int32_t max_length, int32_t font, WindowId parent) {
  pctl_register_classes();
  const uint32_t style = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PCTL_ES_NOHIDESEL | PCTL_ES_AUTOHSCROLL;
  // The sum is made in 64 bits and then capped, so an edge at INT32_MAX stays there instead of
  // overflowing; a right edge of 99 becomes 100.
  const int64_t right = int64_t{rect.right} + 1;
  const int64_t bottom = int64_t{rect.bottom} + 1;
  const PRect area{rect.left, rect.top, static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
                   static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))};
  const WindowId edit = pwin_create({"EDIT", text ? text : "", area, parent, id, style, false});
  if (!edit) return 0;
  pwin_send(edit, MSG_SETFONT, fontstk_get_hfont(font), 0);
  pwin_send(edit, PCTL_EM_LIMITTEXT, static_cast<uint32_t>(max_length), 0);
  const PWinProc previous = pwin_set_proc(edit, te_edit_proc);
  // te_edit_proc must never be stored as the class's procedure, because te_pass_on would then call
  // it again without end.
  if (previous != te_edit_proc) g_te_edit_class_proc = previous;
  g_te_used = false;
  return edit;
}

void te_destroy(WindowId edit) { pwin_destroy(edit); }

void te_set_selection(WindowId edit, int32_t start, int32_t end) {
  pwin_send(edit, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  pwin_send(edit, PCTL_EM_SCROLLCARET, 0, 0);
}

void te_get_selection(WindowId edit, int32_t* start, int32_t* end) {
  // Both positions come back in one number, the start in the low 16 bits and the end in the high
  // 16: 0x00050002 means 2 to 5. Either pointer may be null when the caller wants just the other.
  const uint32_t both = static_cast<uint32_t>(pwin_send(edit, PCTL_EM_GETSEL, 0, 0));
  if (start) *start = static_cast<int32_t>(both & 0xFFFF);
  if (end) *end = static_cast<int32_t>(both >> 16);
}

void te_cut(WindowId edit) { pwin_send(edit, MSG_CUT, 0, 0); }
void te_copy(WindowId edit) { pwin_send(edit, MSG_COPY, 0, 0); }
void te_clear(WindowId edit) { pwin_send(edit, MSG_CLEAR, 0, 0); }
void te_paste(WindowId edit) { pwin_send(edit, MSG_PASTE, 0, 0); }

std::string te_get_text(WindowId edit) { return pctl_get_text(edit); }
void te_set_text(WindowId edit, const char* text) { pctl_set_text(edit, text ? text : ""); }

bool te_get_modify(WindowId edit) { return pwin_send(edit, PCTL_EM_GETMODIFY, 0, 0) != 0; }
void te_set_modify(WindowId edit, bool modified) { pwin_send(edit, PCTL_EM_SETMODIFY, modified ? 1 : 0, 0); }

void te_invalidate(WindowId edit) { ppaint_invalidate_rect(edit, nullptr, true); }

bool te_clipboard_has_text() {
  // The zero ends the list, which clp_has_format walks until it meets one.
  const uint32_t text[] = {PCLIP_TEXT, 0};
  return clp_has_format(text);
}

bool te_is_used() { return g_te_used; }
void te_set_used(bool used) { g_te_used = used; }
