// The dialogs' own entry fields.
#include "dialogs/dlgedit.h"

#include "dialogs/dlg.h"
#include "flowline/tbkvp.h"
#include "platform/pctl.h"
#include "platform/pwin.h"
#include "desk/suprcls.h"

namespace {

// Bit 24 of a key message's lparam: the key is an extended one (the
// keypad's Enter, as against the main Enter key).
constexpr int32_t kDlgeditExtendedKey = 0x01000000;

// The main Enter key has the same key code, so only the extended bit tells the two apart.
bool dlgedit_keypad_enter(uint32_t wparam, int32_t lparam) {
  return wparam == VK_RETURN && (lparam & kDlgeditExtendedKey) != 0;
}

// The command is posted, not sent, so the field finishes its key message before the parent acts on
// it, possibly by closing the dialog.
void dlgedit_post_command(WindowId window, int32_t command) {
  pwin_post(pwin_get_parent(window), MSG_COMMAND, static_cast<uint32_t>(command), 0);
}

int32_t dlgedit_calc_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_GETDLGCODE: {
      uint32_t code = static_cast<uint32_t>(suprcls_call_previous(window, message, wparam, lparam));
      // Without this flag the dialog manager does not select the whole text when the field gets
      // the focus.
      code &= ~PCTL_DLGC_HASSETSEL;
      const PMessage* asked = pctl_message_block(lparam);
      // The query carries a message only when a particular key is asked about. Enter, Escape and
      // Alt+Enter are claimed so that they reach this procedure; for other keys, such as Tab, the
      // standard answer stands.
      if (asked) {
        const bool key = asked->message == MSG_KEYDOWN || asked->message == MSG_CHAR;
        const bool alt_enter =
            (asked->message == MSG_SYSKEYDOWN || asked->message == MSG_SYSCHAR) && asked->wparam == VK_RETURN;
        if ((key && (asked->wparam == VK_RETURN || asked->wparam == VK_ESCAPE)) || alt_enter) {
          code |= PCTL_DLGC_WANTALLKEYS;
        }
      }
      return static_cast<int32_t>(code);
    }
    case MSG_KEYDOWN:
      if (dlgedit_keypad_enter(wparam, lparam)) {
        dlgedit_post_command(window, DLG_ID_OK);
        return 0;
      }
      if (wparam == VK_ESCAPE) {
        dlgedit_post_command(window, DLG_ID_CANCEL);
        return 0;
      }
      break;
    case MSG_CHAR:
      // The characters of the keys taken above.
      if ((wparam == '\r' && (lparam & kDlgeditExtendedKey)) || wparam == 0x1B) return 0;
      break;
    case MSG_SYSKEYDOWN:
      if (wparam == VK_RETURN) {
        const char mark[] = {DLGEDIT_CONTINUATION, '\r', '\n', 0};
        const int32_t text = pctl_text_param(mark);
        // The selection is replaced by the mark and a line break as one step that can be undone
        // (the 1). The text parameter is released only after the call that uses it.
        suprcls_call_previous(window, PCTL_EM_REPLACESEL, 1, text);
        pctl_release_param(text);
        return 0;
      }
      break;
    case MSG_SYSCHAR:
      // The character belonging to the Alt+Enter handled above.
      if (wparam == '\r') return 0;
      break;
    case MSG_KEYUP: {
      const int32_t answer = suprcls_call_previous(window, message, wparam, lparam);
      PMessage next{};
      // While another key-up is waiting the request is skipped, so a burst of keys leads to one
      // refresh at its end.
      if (!pwin_peek(&next, 0, MSG_KEYUP, MSG_KEYUP, false)) tbkvp_request_toolbar_update();
      return answer;
    }
    case MSG_LBUTTONDOWN:
    case MSG_SETFOCUS: {
      // The edit control goes first, so the caret and focus are up to date when the tool bar is
      // refreshed.
      const int32_t answer = suprcls_call_previous(window, message, wparam, lparam);
      tbkvp_request_toolbar_update();
      return answer;
    }
    default:
      break;
  }
  return suprcls_call_previous(window, message, wparam, lparam);
}

int32_t dlgedit_single_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // A single-line edit control would beep at this character.
  if (message == MSG_CHAR && wparam == '\r') return 0;
  if (message == MSG_GETDLGCODE) {
    const PMessage* asked = pctl_message_block(lparam);
    if (asked && asked->message == MSG_KEYDOWN && asked->wparam == VK_RETURN) {
      // The Enter is reported while the dialog manager is still asking about it: identifier 98 in
      // the low word and notice 97 in the high one, 0x00610062 in all. Claiming all keys
      // afterwards keeps Enter from pressing the default button.
      const uint32_t command = static_cast<uint32_t>(DLG_ID_SEDIT_ENTER) | DLG_SEDIT_ENTER_NOTICE << 16;
      pwin_post(pwin_get_parent(window), MSG_COMMAND, command, static_cast<int32_t>(window));
      return suprcls_call_previous(window, message, wparam, lparam) | static_cast<int32_t>(PCTL_DLGC_WANTALLKEYS);
    }
  }
  return suprcls_call_previous(window, message, wparam, lparam);
}

// The framework gives "prompt" its inverse colours; the class itself is a
// label.
int32_t dlgedit_prompt_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return suprcls_call_previous(window, message, wparam, lparam);
}

bool dlgedit_register(const char* base, const char* name, PWinProc proc) {
  // Because an existing class counts as success, registering can be repeated, also after an
  // attempt that failed halfway.
  if (pwin_class_exists(name)) return true;
  return suprcls_register(base, name, {proc}) != 0;
}

}  // namespace

bool dlgedit_register_classes() {
  pctl_register_classes();
  return dlgedit_register("edit", "calcedit", dlgedit_calc_proc) &&
         dlgedit_register("edit", "sedit", dlgedit_single_proc) &&
         dlgedit_register("static", "prompt", dlgedit_prompt_proc);
}
