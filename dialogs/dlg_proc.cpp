// Framework dialogs: the three window classes, their window data, the
// translation of window messages into framework messages, and the opening
// and closing protocols.
#include <algorithm>
#include <string>
#include <vector>

#include "core/mem32.h"
#include "core/message.h"
#include "core/mgroup.h"
#include "core/utils.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgitm.h"
#include "flowline/hooks.h"
#include "graphics/mainwin.h"
#include "platform/pclip.h"
#include "platform/pcp1252.h"
#include "platform/pres.h"
#include "platform/pctl.h"
#include "desk/svchooks.h"
#include "desk/windoid.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kDlgDataLong = 30;     // the window data's handle
// The long at offset 30 takes up bytes 30 to 33, so 34 is the smallest size that holds it. The two
// constants have to change together.
constexpr int32_t kDlgWindowExtra = 34;
constexpr const char* kDlgModalClass = "KVModalDialog";
constexpr const char* kDlgModelessClass = "KVDialog";
constexpr const char* kDlgWoidClass = "KVWoidDialog";
// Alert 9 and its sub-messages.
constexpr int32_t kDlgAlertCannotShow = 1;
constexpr int32_t kDlgAlertNoMemoryToShow = 2;
constexpr int32_t kDlgAlertCancelFailed = 3;
// Plain dialogs register under their template ids.
constexpr int16_t kDlgPlainFirst = 220;
constexpr int16_t kDlgPlainLast = 230;

// The id of the dialog whose window is being created: its class procedure
// asks the handler of that id for the item table and its own data's size.
int16_t g_dlg_creating = 0;
// The parameters of the modal run being started, for its MSG_INITDIALOG.
const ModalDialogParams* g_dlg_modal_params = nullptr;
// Kept up to date by dlg_modeless from the activation messages and cleared when that window is
// destroyed, so it does not go on naming a dead window.
WindowId g_dlg_active_modeless = 0;

// Sets the id being created around the creation calls.
struct DlgCreating {
  // The previous id is kept because creating one dialog can lead to opening another. The scopes
  // unwind in reverse order, so each one restores what its own opener had set.
  int16_t outer;
  explicit DlgCreating(int16_t id) : outer(g_dlg_creating) { g_dlg_creating = id; }
  ~DlgCreating() { g_dlg_creating = outer; }
  // A copy would run the destructor a second time and put the outer id back too early, so copying
  // is ruled out.
  DlgCreating(const DlgCreating&) = delete;
  DlgCreating& operator=(const DlgCreating&) = delete;
};

// Both halves come out unsigned, from 0 to 65535. A caller that needs a signed coordinate must
// cast to int16_t, as the mouse branch of dlg_modeless does: 0xFFFE is 65534 here and -2 after the
// cast.
int32_t dlg_lo(uint32_t v) { return static_cast<int32_t>(v & 0xFFFF); }
int32_t dlg_hi(uint32_t v) { return static_cast<int32_t>(v >> 16); }

WindowId dlg_main_window() { return mainwin_get(); }

// The comparison ignores case, so a template may spell a control class either way.
bool dlg_class_is(WindowId window, const char* name) {
  return pcp1252_equal_nocase(pwin_get_class(window), name);
}

bool dlg_is_edit_class(WindowId window) {
  return dlg_class_is(window, "edit") || dlg_class_is(window, "sedit") || dlg_class_is(window, "calcedit");
}

// The block for a message to an open dialog: its id, window and context.
DialogMessage dlg_block_for(WindowId dialog) {
  DialogMessage block{};
  block.dialog = dialog;
  // A window without window data keeps id 0, which dlg_dispatch answers with 0 without calling a
  // handler. This covers messages that arrive before MSG_CREATE has attached the data or after
  // MSG_NCDESTROY has freed it.
  if (const DialogWindowData* data = dlg_get_window_data(dialog)) {
    block.dialog_id = data->dialog_id;
    block.context = data->context;
  }
  return block;
}

int32_t dlg_send(int32_t message, DialogMessage* block) { return dlg_dispatch(message, block); }

// A handler that has no answer of its own for this message yields 0, which is DLG_KIND_BLOCKING.
// Dialogs therefore block unless their handler says otherwise.
int32_t dlg_kind_of(WindowId dialog) {
  DialogMessage block = dlg_block_for(dialog);
  return dlg_send(DLG_MSG_KIND, &block);
}

// The windows behind the dialog among its siblings, front to back.
std::vector<WindowId> dlg_windows_behind(WindowId dialog) {
  const WindowId parent = pwin_get_parent(dialog);
  // A dialog without a parent is compared with the top-level windows instead of with siblings. The
  // list is a copy, so enabling windows while walking it does no harm to the loop.
  std::vector<WindowId> order = parent ? pwin_children(parent) : pwin_top_level_z_order();
  std::vector<WindowId> behind;
  bool after = false;
  for (WindowId w : order) {
    // The test comes before the match, so the dialog itself is left out. With the order A, D, B, C
    // and D as the dialog, the result is B and C. A dialog that is not in the list gives an empty
    // result.
    if (after) behind.push_back(w);
    if (w == dialog) after = true;
  }
  return behind;
}

// Enables or disables every window behind a blocking dialog, leaving the
// independent framework dialogs alone.
void dlg_enable_behind(WindowId dialog, bool enable) {
  for (WindowId w : dlg_windows_behind(dialog)) {
    if (dlg_is_framework_dialog(w) && dlg_kind_of(w) == DLG_KIND_INDEPENDENT) continue;
    pwin_enable(w, enable);
  }
}

// The initialisation of modeless and modal dialogs; false when it failed
// (what was done is undone).
bool dlg_initialise(WindowId dialog, int32_t context, int32_t value, const PPoint* position) {
  // The window data exists only once MSG_CREATE has succeeded. The messages then go out in a fixed
  // order, place, load, loaded and shown, because each stage may rely on what the one before it
  // set up.
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data) return false;
  data->context = context;
  data->value = value;
  // The storage must exist before the first message is sent, since handlers keep their tagged
  // values in it from loading onwards.
  data->storage = mgroup_new();
  if (!data->storage) return false;
  DialogMessage block = dlg_block_for(dialog);
  if (position) {
    block.x = position->x;
    block.y = position->y;
    dlg_send(DLG_MSG_PLACE, &block);
  } else {
    dlg_send(DLG_MSG_DEFAULT_PLACE, &block);
  }
  // The window data is looked up again instead of using the pointer from above, because a handler
  // may have closed the dialog in the meantime. Clearing the field keeps dlg_on_nc_destroy from
  // freeing the storage again.
  auto free_storage = [dialog]() {
    if (DialogWindowData* d = dlg_get_window_data(dialog); d && d->storage) {
      mgroup_free(d->storage);
      d->storage = 0;
    }
  };
  // The block is rebuilt before each message because handlers may write into it, and leftovers
  // such as the position would otherwise reach the next stage.
  block = dlg_block_for(dialog);
  // A dialog that fails to load gets no discard message, so its handler must release by itself
  // whatever it had taken up to that point.
  if (!dlg_send(DLG_MSG_LOAD, &block)) {
    free_storage();
    return false;
  }
  block = dlg_block_for(dialog);
  if (!dlg_send(DLG_MSG_LOADED, &block)) {
    // Loading succeeded before this failure, so the handler gets the discard message to release
    // what it loaded, and only then does the storage go away.
    block = dlg_block_for(dialog);
    dlg_send(DLG_MSG_DISCARD, &block);
    free_storage();
    return false;
  }
  block = dlg_block_for(dialog);
  dlg_send(DLG_MSG_SHOWN, &block);
  return true;
}

// ---- window creation and destruction ----

int32_t dlg_on_create(WindowId dialog) {
  // The block is built by hand here because the window has no data yet, so dlg_block_for would
  // leave the id at 0. The id comes from g_dlg_creating, which the opening functions set through
  // DlgCreating.
  DialogMessage block{};
  block.dialog_id = g_dlg_creating;
  block.dialog = dialog;
  DialogItem* items = nullptr;
  // From here on the framework owns the table the handler returns: it is freed below when the
  // allocation fails, or else in dlg_on_nc_destroy. A handler that claims a table but gives no
  // pointer makes the creation fail.
  if (dlg_send(DLG_MSG_ITEM_TABLE, &block)) {
    items = static_cast<DialogItem*>(block.pointer);
    if (!items) return -1;
  }
  block.pointer = nullptr;
  int32_t own = dlg_send(DLG_MSG_OWN_DATA_SIZE, &block);
  // A negative answer would turn into a huge size in the cast below, so it is taken as no data of
  // its own.
  if (own < 0) own = 0;
  const MemHandle handle =
      pmem_alloc(sizeof(DialogWindowData) + static_cast<size_t>(own), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!handle) {
    if (items) mem32_free_locked(items);
    return -1;
  }
  // The block stays locked from here until it is freed, so pointers from dlg_get_window_data hold
  // their address for as long as the window has its data.
  auto* data = static_cast<DialogWindowData*>(pmem_lock(handle));
  data->self = handle;
  data->own_size = own;
  data->dialog_id = g_dlg_creating;
  data->items = items;
  pwin_set_window_long(dialog, kDlgDataLong, static_cast<int32_t>(handle));
  return 0;
}

void dlg_on_nc_destroy(WindowId dialog) {
  // This is the last point at which the data can be freed. The storage is normally gone after
  // dlg_close, and the check catches windows that were destroyed without going through the close
  // protocol.
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data) return;
  if (data->items) mem32_free_locked(data->items);
  if (data->storage) mgroup_free(data->storage);
  const MemHandle handle = data->self;
  // The long is cleared before the block is freed, so a lookup from now on finds null and not a
  // stale handle.
  pwin_set_window_long(dialog, kDlgDataLong, 0);
  pmem_free(handle);
}

// ---- the translation of window messages ----

// The id of the first button with the default-push style; 0 when none.
int32_t dlg_default_button_of(WindowId dialog) {
  for (WindowId child : pwin_children(dialog)) {
    if (dlg_class_is(child, "button") && (pwin_get_style(child) & PCTL_BS_TYPEMASK) == PCTL_BS_DEFPUSHBUTTON) {
      return pwin_get_id(child);
    }
  }
  return 0;
}

// The framework message for a WM_COMMAND; false when it is ignored.
bool dlg_command_block(WindowId dialog, uint32_t wparam, int32_t lparam, DialogMessage* block) {
  const auto notice = static_cast<uint32_t>(dlg_hi(wparam));
  const auto control = static_cast<WindowId>(lparam);
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (control && data &&
      (notice == PCTL_CBN_SETFOCUS || notice == PCTL_LBN_SETFOCUS || notice == PCTL_EN_SETFOCUS)) {
    // The focus is recorded before the class tests because some of these notices are dropped
    // further down. A combo box gaining the focus is not reported to the handler, yet it must be
    // remembered for dlg_close and for reactivation.
    data->last_focus = control;
  }
  block->control = dlg_lo(wparam);
  if (!control || !pwin_is_window(control)) {
    // A menu, an accelerator or the dialog's keys: Enter is reported as the
    // default push button when the dialog has one other than OK.
    block->code = DLG_CODE_COMMAND;
    if (block->control == DLG_ID_OK && notice == 0) {
      const int32_t id = dlg_default_button_of(dialog);
      // If the default button is control 5, Enter is reported as a click on 5 and not as OK. With
      // OK as the default, or with no default button, the command goes out unchanged as control 1.
      if (id != 0 && id != DLG_ID_OK) {
        block->control = id;
        block->code = DLG_CODE_CLICKED;
        // Validation works on a copy, so whatever the handler writes into it does not leak into
        // the notification that follows.
        DialogMessage check = *block;
        if (!dlg_send(DLG_MSG_VALIDATE, &check)) return false;
      }
    }
    return true;
  }
  if (dlg_class_is(control, "button")) {
    // The mapping comes first, so both the validation and the notification see control 1 for such
    // a button.
    if (block->control == DLG_ID_AS_OK) block->control = DLG_ID_OK;
    if (notice != PCTL_BN_CLICKED) return false;
    block->code = DLG_CODE_CLICKED;
    const uint32_t type = pwin_get_style(control) & PCTL_BS_TYPEMASK;
    // Only push buttons are validated. Check boxes and radio buttons are reported straight away,
    // so the user can change them while other fields are still invalid.
    if (type == PCTL_BS_PUSHBUTTON || type == PCTL_BS_DEFPUSHBUTTON) {
      DialogMessage check = *block;
      if (!dlg_send(DLG_MSG_VALIDATE, &check)) return false;
    }
    return true;
  }
  if (dlg_is_edit_class(control)) {
    // Notices other than these four are dropped. The last one applies to "sedit" only and is
    // reported as a click, so Enter in such a field reaches the handler the same way as a button.
    if (notice == PCTL_EN_CHANGE) block->code = DLG_CODE_CHANGED;
    else if (notice == PCTL_EN_SETFOCUS) block->code = DLG_CODE_FOCUS;
    else if (notice == PCTL_EN_KILLFOCUS) block->code = DLG_CODE_BLUR;
    else if (notice == DLG_SEDIT_ENTER_NOTICE && dlg_class_is(control, "sedit")) block->code = DLG_CODE_CLICKED;
    else return false;
    return true;
  }
  if (dlg_class_is(control, "combobox")) {
    if (notice == PCTL_CBN_SELCHANGE) block->code = DLG_CODE_CHANGED;
    else if (notice == PCTL_CBN_DBLCLK) block->code = DLG_CODE_DBLCLK;
    else return false;
    return true;
  }
  if (dlg_class_is(control, "listbox")) {
    if (notice == PCTL_LBN_SELCHANGE) block->code = DLG_CODE_CHANGED;
    else if (notice == PCTL_LBN_DBLCLK) block->code = DLG_CODE_DBLCLK;
    else if (notice == PCTL_LBN_SETFOCUS) block->code = DLG_CODE_FOCUS;
    else if (notice == PCTL_LBN_KILLFOCUS) block->code = DLG_CODE_BLUR;
    else return false;
    return true;
  }
  if (dlg_class_is(control, "cusbit") || dlg_class_is(control, "o_cusbit")) {
    // The low word is the id of the area the control reported.
    if (notice == 1) block->code = DLG_CODE_CHANGED;
    else if (notice == 2) block->code = DLG_CODE_CLICKED;
    else if (notice == 3) block->code = DLG_CODE_DBLCLK;
    else return false;
    return true;
  }
  if (dlg_class_is(control, "custbutt")) {
    if (notice != 1) return false;
    // This class takes the id from the window itself and not from the low word, unlike the area
    // controls above.
    block->control = pwin_get_id(control);
    block->code = DLG_CODE_CLICKED;
    return true;
  }
  if (dlg_class_is(control, "cussel")) {
    // The key notice is answered first because it carries a key code and no point. The notices
    // after it share the mouse position the control has kept.
    if (notice == 1029) {
      block->code = DLG_CODE_SEL_KEY;
      block->value = pwin_get_window_long(control, DLG_CUSSEL_LONG_KEY);
      return true;
    }
    const auto point = static_cast<uint32_t>(pwin_get_window_long(control, DLG_CUSSEL_LONG_MOUSE));
    block->x = dlg_lo(point);
    block->y = dlg_hi(point);
    switch (notice) {
      case 1025: block->code = DLG_CODE_SEL_LEFT_DOWN; break;
      case 1026: block->code = DLG_CODE_SEL_LEFT_UP; break;
      case 1027: block->code = DLG_CODE_SEL_MOVE; break;
      case 1031: block->code = DLG_CODE_FOCUS; break;
      case 1032: block->code = DLG_CODE_BLUR; break;
      default: return false;
    }
    return true;
  }
  // Controls of other classes are passed on with code 0 for whatever they notify, so the handler
  // learns the control id but not the kind of notice.
  block->code = DLG_CODE_COMMAND;
  return true;
}

// Notices are held back while one is being handled, so a handler that moves or resizes its own
// dialog does not call itself again. The kind is 0 until the window is registered, which also
// mutes the moves made during creation and, for modal dialogs, during the whole initialisation.
bool dlg_notices_allowed(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data && data->notice_guard == 0 && wnd_get_kind(dialog) != 0;
}

// Sends a move, size or min-max notice with the guard set around it.
int32_t dlg_send_guarded(WindowId dialog, int32_t message, DialogMessage* block) {
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->notice_guard = 1;
  const int32_t answer = dlg_send(message, block);
  // The data is fetched a second time because the handler may have closed the dialog during the
  // call. Setting 0 is enough, since callers come here only with the guard at 0.
  if (DialogWindowData* data = dlg_get_window_data(dialog)) data->notice_guard = 0;
  return answer;
}

// Owner drawing of list boxes and buttons as code 9 of message 10.
int32_t dlg_draw_item(WindowId dialog, PCtlDrawItem* draw) {
  const bool list = draw->control_type == PCTL_ODT_LISTBOX;
  // An answer of 0 leaves other owner-drawn control types to the default dialog processing.
  if (!list && draw->control_type != PCTL_ODT_BUTTON && draw->control_type != PCTL_ODT_STATIC) return 0;
  if ((draw->action & (PCTL_ODA_DRAWENTIRE | PCTL_ODA_SELECT)) != 0) {
    DialogDrawItem record{};
    // The handler counts list entries from 1, so entry 0 arrives as 1. An empty list with item id
    // -1 gives 0, and no text is fetched for it.
    record.item = list ? draw->item_id + 1 : 0;
    record.whole = (draw->action & PCTL_ODA_DRAWENTIRE) ? 1 : 0;
    record.selected = (draw->state & PCTL_ODS_SELECTED) ? 1 : 0;
    record.dc = draw->dc;
    record.rect = draw->rect;
    record.data = draw->item_data;
    // The text points into the record itself, which lives on the stack only for this call. A
    // handler that wants to keep the text has to copy the characters, as a copied record would
    // still point here.
    record.text = record.text_buffer;
    if (list && draw->item_id >= 0) {
      const int32_t length = pwin_send(draw->window, PCTL_LB_GETTEXTLEN, static_cast<uint32_t>(draw->item_id), 0);
      // The buffer has 256 bytes and one is kept for the terminating zero, so a text of 255
      // characters is fetched and one of 256 is left empty with length 0.
      if (length >= 0 && length < static_cast<int32_t>(sizeof record.text_buffer)) {
        std::string text;
        // The parameter stands for the string while the message is under way, and it has to be
        // released once the send has returned.
        const int32_t param = pctl_text_out_param(&text);
        pwin_send(draw->window, PCTL_LB_GETTEXT, static_cast<uint32_t>(draw->item_id), param);
        pctl_release_param(param);
        const size_t n = std::min(text.size(), sizeof record.text_buffer - 1);
        text.copy(record.text_buffer, n);
        record.length = static_cast<int32_t>(n);
      }
    }
    DialogMessage block = dlg_block_for(dialog);
    block.control = draw->control_id;
    block.code = DLG_CODE_DRAW;
    block.pointer = &record;
    dlg_send(DLG_MSG_NOTIFY, &block);
  }
  // The focus rectangle goes on last, over what the handler has drawn. It is also drawn when only
  // the focus changed, a case in which the handler is not called at all.
  if (list && (draw->state & PCTL_ODS_FOCUS) && (draw->action & (PCTL_ODA_DRAWENTIRE | PCTL_ODA_SELECT | PCTL_ODA_FOCUS))) {
    pctl_focus_rect(draw->dc, draw->rect);
  }
  return 1;
}

// The translation shared by the three classes: nonzero when the message
// was taken, its answer in *result.
int32_t dlg_translate(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  // The three class procedures call this after the creation messages. An answer of 0 means that
  // the message goes on to the next stage and finally to the default dialog procedure.
  DialogMessage block = dlg_block_for(dialog);
  switch (message) {
    case MSG_MOVE:
    case MSG_SIZE:
    case MSG_GETMINMAXINFO: {
      if (!dlg_notices_allowed(dialog)) return 0;
      if (message == MSG_MOVE) {
        PRect rect{};
        dlg_window_rect_in_main(dialog, &rect);
        block.x = rect.left;
        block.y = rect.top;
        dlg_send_guarded(dialog, DLG_MSG_MOVED, &block);
      } else if (message == MSG_SIZE) {
        block.x = dlg_lo(static_cast<uint32_t>(lparam));
        block.y = dlg_hi(static_cast<uint32_t>(lparam));
        block.value = wparam == PWIN_SIZE_MAXIMIZED ? 1 : 0;
        dlg_send_guarded(dialog, DLG_MSG_RESIZED, &block);
      } else if (PWinMinMax* limits = pwin_minmax_block(lparam)) {
        // One window message becomes two framework messages, first the maximised size and then the
        // smallest tracking size. The block is rebuilt in between so that the second starts clean.
        block.pointer = &limits->max_size;
        dlg_send_guarded(dialog, DLG_MSG_MAX_SIZE, &block);
        block = dlg_block_for(dialog);
        block.pointer = &limits->min_track;
        dlg_send_guarded(dialog, DLG_MSG_MIN_TRACK, &block);
      }
      return 0;  // the default processing continues
    }
    case MSG_CLOSE:
      // The window is not closed here. The handler decides, and by default the close box acts as a
      // click on OK or Cancel. Returning 1 keeps the default procedure from closing the dialog on
      // its own.
      dlg_send(DLG_MSG_CLOSE_BOX, &block);
      *result = 0;
      return 1;
    case MSG_DRAWITEM:
      if (PCtlDrawItem* draw = pctl_draw_item_block(lparam)) {
        *result = dlg_draw_item(dialog, draw);
        return *result;
      }
      return 0;
    case MSG_MEASUREITEM:
      if (PCtlMeasureItem* measure = pctl_measure_item_block(lparam);
          measure && measure->control_type == PCTL_ODT_LISTBOX) {
        block.control = measure->control_id;
        block.code = DLG_CODE_MEASURE;
        // The handler's answer becomes the row height as it stands, so a handler with an
        // owner-drawn list must answer this code with a usable height.
        measure->item_height = dlg_send(DLG_MSG_NOTIFY, &block);
        *result = 1;
        return 1;
      }
      return 0;
    case MSG_COMMAND:
      if (dlg_command_block(dialog, wparam, lparam, &block)) dlg_send(DLG_MSG_NOTIFY, &block);
      *result = 0;
      return 1;
    default: return 0;
  }
}

// The modeless handling of "KVDialog" and "KVWoidDialog".
int32_t dlg_modeless(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  DialogMessage block = dlg_block_for(dialog);
  switch (message) {
    case MSG_ACTIVATE:
      if (wparam != 0) g_dlg_active_modeless = dialog;
      else if (g_dlg_active_modeless == dialog) g_dlg_active_modeless = 0;
      block.value = wparam != 0 ? 1 : 0;
      dlg_send(DLG_MSG_ACTIVATED, &block);
      return 0;
    case MSG_DESTROY:
      if (g_dlg_active_modeless == dialog) g_dlg_active_modeless = 0;
      return 0;
    case WND_MSG_ACTIVE: {
      DialogWindowData* data = dlg_get_window_data(dialog);
      if (wparam != 0) {
        // Floating and unregistered windows do not become active this way. For a registered child
        // of the main window the keyboard focus also returns to the control that had it last.
        if (pwin_get_parent(dialog) == dlg_main_window() && wnd_get_kind(dialog) != 0) {
          g_dlg_active_modeless = dialog;
          if (data && data->last_focus && pwin_is_window(data->last_focus)) pwin_set_focus(data->last_focus);
        }
      } else if (data) {
        const WindowId focus = pwin_get_focus();
        // Climbs the parent chain from the focused window to see whether it lies inside this
        // dialog, at whatever depth. The dialog itself is not recorded, as there would be no
        // control to give the focus back to.
        WindowId w = focus;
        while (w && w != dialog) w = pwin_get_parent(w);
        if (w == dialog && focus != dialog) data->last_focus = focus;
      }
      block.value = static_cast<int32_t>(wparam);
      dlg_send(DLG_MSG_ACTIVATED, &block);
      *result = 1;
      return 1;
    }
    case WND_MSG_MAY_USE: {
      const auto other = static_cast<WindowId>(wparam);
      // Independent dialogs stay usable at all times, so the handler is not asked about them and
      // the answer is 0, which allows the click.
      if (dlg_is_framework_dialog(other) && dlg_kind_of(other) == DLG_KIND_INDEPENDENT) {
        *result = 0;
        return 1;
      }
      block.wparam = static_cast<int32_t>(wparam);
      *result = dlg_send(DLG_MSG_CLICK_ELSEWHERE, &block);
      return 1;
    }
    default:
      if (message >= WND_MSG_MOUSE_FIRST && message <= WND_MSG_MOUSE_LAST) {
        block.x = static_cast<int16_t>(dlg_lo(static_cast<uint32_t>(lparam)));
        block.y = static_cast<int16_t>(dlg_hi(static_cast<uint32_t>(lparam)));
        block.wparam = static_cast<int32_t>(wparam);
        *result = dlg_send(static_cast<int32_t>(message - WND_MSG_MOUSE_FIRST) + DLG_MSG_MOUSE_FIRST, &block);
        return 1;
      }
      return 0;
  }
}

bool dlg_creation_message(WindowId dialog, uint32_t message, int32_t* result) {
  if (message == MSG_CREATE) {
    *result = dlg_on_create(dialog);
    return true;
  }
  // The data is freed but the function still answers false, so the destruction message carries on
  // through the rest of the class procedure.
  if (message == MSG_NCDESTROY) dlg_on_nc_destroy(dialog);
  return false;
}

// Modal dialogs skip dlg_modeless, so their handlers get no activation, mouse or click-elsewhere
// messages from this class.
int32_t dlg_modal_class_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (dlg_creation_message(dialog, message, &result)) return result;
  if (dlg_translate(dialog, message, wparam, lparam, &result)) return result;
  return pwin_default_dialog_proc(dialog, message, wparam, lparam);
}

int32_t dlg_modeless_class_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (dlg_creation_message(dialog, message, &result)) return result;
  // The registry's window procedure comes before the framework's own handling, so a message it
  // takes does not reach dlg_modeless or dlg_translate.
  if (wnd_default_proc(dialog, message, wparam, lparam, &result)) return result;
  if (dlg_modeless(dialog, message, wparam, lparam, &result)) return result;
  if (dlg_translate(dialog, message, wparam, lparam, &result)) return result;
  return pwin_default_dialog_proc(dialog, message, wparam, lparam);
}

int32_t dlg_woid_class_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (dlg_creation_message(dialog, message, &result)) return result;
  if (dlg_modeless(dialog, message, wparam, lparam, &result)) return result;
  if (dlg_translate(dialog, message, wparam, lparam, &result)) return result;
  // The floating-window frame handling comes after the framework's translation, and it gets only
  // what the earlier stages did not take.
  if (windoid_nc_handler(dialog, message, wparam, lparam, &result)) return result;
  return pwin_default_dialog_proc(dialog, message, wparam, lparam);
}

bool dlg_is_framework_proc(PWinProc proc) {
  return proc == dlg_modal_class_proc || proc == dlg_modeless_class_proc || proc == dlg_woid_class_proc;
}

// The dialog procedure of modeless dialogs: everything else is the class's.
int32_t dlg_modeless_dialog_proc(WindowId, uint32_t message, uint32_t, int32_t) {
  return message == MSG_INITDIALOG ? 1 : 0;
}

int32_t dlg_modal_dialog_proc(WindowId dialog, uint32_t message, uint32_t, int32_t) {
  if (message == MSG_INITDIALOG) {
    const ModalDialogParams* params = g_dlg_modal_params;
    // Registration follows only after a successful initialisation, so until then
    // dlg_is_framework_dialog does not know the window and the menu bridges ignore it. A failure
    // ends the run with -1, which dlg_run_modal turns into the alert.
    if (params && dlg_initialise(dialog, params->context, params->value, params->position)) {
      wnd_register(dialog, params->dialog_id, params->context);
    } else {
      pwin_end_dialog(dialog, -1);
    }
    return 1;
  }
  if (message == MSG_DESTROY) wnd_unregister(dialog);
  return 0;
}

// On the new shell the floating windows of the running piece come from
// templates with a close box.
uint16_t dlg_template_of(int32_t dialog_id) {
  if (utils_is_new_shell() && (dialog_id == 100 || dialog_id == 101 || dialog_id == 102 || dialog_id == 192)) {
    // Only the template changes: dialog 192 is created from template 3192, while its handler,
    // window data and registered kind all keep 192.
    return static_cast<uint16_t>(dialog_id + 3000);
  }
  return static_cast<uint16_t>(dialog_id);
}

void dlg_close(WindowId dialog, int32_t close_result, bool modal, int32_t dialog_result) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data) return;
  DialogMessage block = dlg_block_for(dialog);
  // The registered kind wins over the id kept at creation. An unregistered window has kind 0 and
  // keeps the stored id.
  if (const int16_t kind = wnd_get_kind(dialog); kind != 0) block.dialog_id = kind;
  const WindowId focus = data->last_focus;
  // An edit field may hold text that the handler takes over only when the focus leaves it, so that
  // notice is sent before closing. The field may have reported the loss already, so handlers have
  // to accept the notice twice.
  if (focus && pwin_is_window(focus) && dlg_is_edit_class(focus)) {
    DialogMessage lost = block;
    lost.control = pwin_get_id(focus);
    lost.code = DLG_CODE_BLUR;
    dlg_send(DLG_MSG_NOTIFY, &lost);
  }
  DialogMessage closing = block;
  closing.control = close_result;
  dlg_send(DLG_MSG_CLOSING, &closing);
  DialogMessage discard = block;
  dlg_send(DLG_MSG_DISCARD, &discard);
  // The handler ran several times since the data was fetched, so it is looked up again before the
  // storage is freed. A handler can still read its storage during the closing and discard
  // messages.
  if ((data = dlg_get_window_data(dialog)) && data->storage) {
    mgroup_free(data->storage);
    data->storage = 0;
  }
  if (modal) {
    // Ending the modal loop is enough here: the window is removed from the registry when its
    // MSG_DESTROY reaches dlg_modal_dialog_proc.
    pwin_end_dialog(dialog, dialog_result);
    return;
  }
  // The windows behind are enabled while the dialog still exists, because they are found by its
  // place among its siblings. After the destruction the list would be empty and they would stay
  // disabled.
  if (dlg_kind_of(dialog) == DLG_KIND_BLOCKING) dlg_enable_behind(dialog, true);
  wnd_destroy(dialog);
}

}  // namespace

DialogWindowData* dlg_get_window_data(WindowId dialog) {
  // Checking the window procedure first means that the long at offset 30 is read only from windows
  // whose class reserves it.
  if (!dialog || !dlg_is_framework_proc(pwin_get_proc(dialog))) return nullptr;
  const auto handle = static_cast<MemHandle>(pwin_get_window_long(dialog, kDlgDataLong));
  return handle ? static_cast<DialogWindowData*>(pmem_address(handle)) : nullptr;
}

int32_t dlg_register_classes() {
  const PWinClass classes[] = {
      {kDlgModalClass, dlg_modal_class_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, kDlgWindowExtra, 0},
      {kDlgModelessClass, dlg_modeless_class_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, kDlgWindowExtra,
       0},
      {kDlgWoidClass, dlg_woid_class_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, kDlgWindowExtra, 0},
  };
  int32_t ok = 1;
  for (const PWinClass& window_class : classes) {
    // The opening functions call this every time, so classes that already exist are skipped. One
    // failure does not stop the loop, and the remaining classes still get registered.
    if (pwin_class_exists(window_class.name)) continue;
    if (!pwin_register_class(window_class)) ok = 0;
  }
  // The controls the framework's templates name ("calcedit", "sedit",
  // "prompt" and the custom controls).
  if (!dlg_register_control_classes()) ok = 0;
  return ok;
}

void dlg_free_statics() {}

WindowId dlg_get_active_modeless() { return g_dlg_active_modeless; }

WindowId dlg_open_modeless_at(int32_t dialog_id, NodeId context, const PPoint* position, WindowId behind) {
  // A dialog whose handler is not built yet opens nothing, quietly.
  if (!dlg_has_handler(dialog_id)) return 0;
  const auto id = static_cast<int16_t>(dialog_id);
  dlg_register_classes();
  WindowId dialog = 0;
  {
    DlgCreating creating(id);
    dialog = pwin_create_dialog(dlg_template_of(dialog_id), dlg_main_window(), dlg_modeless_dialog_proc, 0);
  }
  if (!dialog) {
    message_alert(ALERT_DIALOG_FAILED, kDlgAlertCannotShow);
    return 0;
  }
  // The window is registered before it is initialised, so move and size notices reach the handler
  // from the placing stage onwards. Its place in the window order has to be settled before the
  // windows behind it are disabled.
  wnd_register(dialog, id, static_cast<int32_t>(context));
  wnd_place_behind(dialog, behind);
  if (dlg_kind_of(dialog) == DLG_KIND_BLOCKING) dlg_enable_behind(dialog, false);
  if (!dlg_initialise(dialog, static_cast<int32_t>(context), 0, position)) {
    // Undoes the disabling and removes the window before the alert appears, so the user returns to
    // a working screen. The windows are enabled first, while the dialog still marks which ones are
    // behind it.
    if (dlg_kind_of(dialog) == DLG_KIND_BLOCKING) dlg_enable_behind(dialog, true);
    wnd_destroy(dialog);
    message_alert(ALERT_DIALOG_FAILED, kDlgAlertNoMemoryToShow);
    return 0;
  }
  // Showing the window is the last step, so the user sees it already placed and filled.
  pwin_show(dialog, true);
  return dialog;
}

WindowId dlg_open_modeless(int32_t dialog_id, int32_t context, const PPoint* position) {
  return dlg_open_modeless_at(dialog_id, static_cast<NodeId>(context), position, 0);
}

int32_t dlg_run_modal(int32_t dialog_id, int32_t context, int32_t value, const PPoint* position) {
  if (!dlg_has_handler(dialog_id)) return -1;
  dlg_register_classes();
  // The parameters can live on the stack because the run below does not return until the dialog
  // has ended. A nested run installs its own set, and the outer one is put back afterwards.
  const ModalDialogParams params = {static_cast<int16_t>(dialog_id), context, value, position};
  const ModalDialogParams* outer = g_dlg_modal_params;
  g_dlg_modal_params = &params;
  int32_t result = -1;
  {
    DlgCreating creating(params.dialog_id);
    result = pwin_run_modal_dialog(dlg_template_of(dialog_id), pwin_get_active(), dlg_modal_dialog_proc, 0);
  }
  g_dlg_modal_params = outer;
  // The value -1 is reserved for failure. A handler that ended its dialog with -1 would also bring
  // up the alert.
  if (result == -1) message_alert(ALERT_DIALOG_FAILED, kDlgAlertCannotShow);
  return result;
}

void dlg_close_modeless(WindowId dialog, int32_t result) { dlg_close(dialog, result, false, 0); }

void dlg_end_modal(WindowId dialog, int32_t close_result, int32_t dialog_result) {
  dlg_close(dialog, close_result, true, dialog_result);
}

int32_t dlg_close_by_kind(int16_t kind) {
  const WindowId dialog = wnd_find_kind(kind);
  if (!dialog) return 0;
  if (dlg_is_modal(dialog)) dlg_end_modal(dialog, DLG_ID_CANCEL, DLG_ID_CANCEL);
  else dlg_close_modeless(dialog, DLG_ID_CANCEL);
  return 1;
}

void dlg_show(WindowId dialog) {
  wnd_bring_to_front(dialog);
  pwin_enable(dialog, true);
  pwin_show(dialog, true);
}

int32_t dlg_is_modal(WindowId window) { return window && dlg_class_is(window, kDlgModalClass) ? 1 : 0; }

// The test goes by the registered kind and not by the window class, so a modal dialog counts only
// once its initialisation has succeeded.
int32_t dlg_is_framework_dialog(WindowId window) {
  const int16_t kind = window ? wnd_get_kind(window) : 0;
  return kind >= DLG_FIRST_ID && kind <= DLG_LAST_ID ? 1 : 0;
}

int32_t dlg_is_blocking_dialog_open() {
  struct Search {
    bool found = false;
  } search;
  wnd_for_each(
      [](WindowId window, int16_t kind, int32_t, int32_t*, void* data) -> int32_t {
        auto* s = static_cast<Search*>(data);
        if (kind >= kDlgPlainFirst && kind <= kDlgPlainLast) s->found = true;
        else if (kind >= DLG_FIRST_ID && kind <= DLG_LAST_ID && dlg_kind_of(window) != DLG_KIND_INDEPENDENT)
          s->found = true;
        // Answering 0 ends the walk at the first blocking window found.
        return s->found ? 0 : 1;
      },
      &search);
  return search.found ? 1 : 0;
}

void dlg_broadcast(int32_t message, DialogMessage* block) {
  struct Broadcast {
    int32_t message;
    DialogMessage base;
  } broadcast{message, block ? *block : DialogMessage{}};
  wnd_find_back_to_front(
      [](WindowId window, int16_t kind, int32_t value, void* data) -> int32_t {
        auto* b = static_cast<Broadcast*>(data);
        if (kind < DLG_FIRST_ID || kind > DLG_LAST_ID) return 1;
        // Each dialog gets a fresh copy of the base block, so what one handler writes reaches
        // neither the next dialog nor the caller. The handlers' answers are dropped.
        DialogMessage each = b->base;
        each.dialog_id = kind;
        each.dialog = window;
        each.context = value;
        dlg_dispatch(b->message, &each);
        return 1;
      },
      &broadcast);
}


// ---- the default handler ----------------------------------------------------

namespace {

// Moves the dialog's top-left to (x, y) in main-window client coordinates,
// shifted into the work area (its left and top edges winning).
void dlg_place(WindowId dialog, int32_t x, int32_t y) {
  PRect rect{};
  dlg_window_rect_in_main(dialog, &rect);
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  PRect work{};
  wnd_get_work_area(&work);
  // With a work area from 0 to 800 and a width of 300, an x of 600 is moved to 500. A width of 900
  // would give -100, which the left-edge test below turns into 0, so the title and the left side
  // stay visible.
  if (x + width > work.right) x -= x + width - work.right;
  if (y + height > work.bottom) y -= y + height - work.bottom;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  dlg_move_in_main(dialog, x, y);
}

// The focused control when it is an edit-class child of the dialog.
WindowId dlg_focused_edit(WindowId dialog) {
  const WindowId focus = pwin_get_focus();
  return focus && pwin_get_parent(focus) == dialog && dlg_is_edit_class(focus) ? focus : 0;
}

int32_t dlg_edit_query(WindowId dialog) {
  const WindowId edit = dlg_focused_edit(dialog);
  if (!edit) return 0;
  const auto selection = static_cast<uint32_t>(pwin_send(edit, PCTL_EM_GETSEL, 0, 0));
  // The selection arrives as start and end packed into two words. Equal halves mean a bare caret,
  // while 3 and 7 mean that four characters are selected.
  const bool selected = dlg_lo(selection) != dlg_hi(selection);
  const bool read_only = (pwin_get_style(edit) & PCTL_ES_READONLY) != 0;
  int32_t mask = 0;
  if (pwin_send(edit, PCTL_EM_CANUNDO, 0, 0)) mask |= DLG_EDIT_UNDO;
  if (selected) mask |= DLG_EDIT_COPY;
  // A read-only field still allows copying and selecting, but nothing that would change its text.
  if (selected && !read_only) mask |= DLG_EDIT_CUT | DLG_EDIT_CLEAR;
  if (!read_only && pclip_has_format(PCLIP_TEXT)) mask |= DLG_EDIT_PASTE;
  if (!pwin_get_text(edit).empty()) mask |= DLG_EDIT_SELECT_ALL;
  return mask;
}

// An overload of the public dlg_edit_command: the signed second argument selects this one, which
// takes a framework message and not a menu command.
void dlg_edit_command(WindowId dialog, int32_t message) {
  WindowId target = pwin_get_focus();
  if (!target || pwin_get_parent(target) != dialog) {
    const DialogWindowData* data = dlg_get_window_data(dialog);
    // If the focus is not on a direct child of the dialog, the command goes to the control
    // remembered as last focused. Without a valid one nothing is sent.
    target = data && pwin_is_window(data->last_focus) ? data->last_focus : 0;
  }
  if (!target) return;
  // The entries follow the order of framework messages 40 to 44, so paste, which is 42, picks
  // index 2. A new message in that range needs an entry at the matching place.
  static constexpr uint32_t kCommands[] = {MSG_CUT, MSG_COPY, MSG_PASTE, MSG_CLEAR, MSG_UNDO};
  if (message < DLG_MSG_SELECT_ALL) {
    pwin_send(target, kCommands[message - DLG_MSG_CUT], 0, 0);
  } else if (dlg_is_edit_class(target)) {
    pwin_send(target, PCTL_EM_SETSEL, 0, -1);
    pwin_send(target, PCTL_EM_SCROLLCARET, 0, 0);
  }
}

void dlg_close_with(WindowId dialog, int32_t result) {
  if (dlg_is_modal(dialog)) dlg_end_modal(dialog, result, result);
  else dlg_close_modeless(dialog, result);
}

}  // namespace

// Follow-up messages go through dlg_dispatch and are not handled here directly, so a dialog's own
// handler can step in at each stage before the default applies.
int32_t dlg_default_handler(int32_t message, DialogMessage* block, const DialogItem* items) {
  if (!block) return 0;
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_PLACE:
      dlg_place(dialog, block->x, block->y);
      return 0;
    case DLG_MSG_DEFAULT_PLACE: {
      PRect rect{};
      dlg_window_rect_in_main(dialog, &rect);
      PRect work{};
      wnd_get_work_area(&work);
      constexpr int32_t kInset = 4;
      // The default place is the top right corner of the work area, 4 units in from both edges.
      // With a right edge of 800 and a width of 300 the left edge lands at 496 before the
      // conversion.
      const PPoint corner =
          wndpt_work_area_to_screen({work.right - kInset - (rect.right - rect.left), work.top + kInset}, 0);
      block->x = corner.x;
      block->y = corner.y;
      return dlg_dispatch(DLG_MSG_PLACE, block);
    }
    case DLG_MSG_LOAD:
    case DLG_MSG_REVERT:
    case DLG_MSG_CLICK_ELSEWHERE: return 1;
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgitm_run_all(dialog, items, DLG_CODE_LOAD);
      // The layout runs even when loading the items failed, and the load result still decides
      // whether the dialog opens.
      dlgitm_layout(dialog, items);
      return loaded;
    }
    case DLG_MSG_DESCRIBE: {
      DialogMessage heading = *block;
      dlg_dispatch(DLG_MSG_DESCRIBE_HEADING, &heading);
      // A missing table produces just the heading. Otherwise each record up to the end marker
      // becomes one message of its own, built on a fresh copy so that one line cannot affect the
      // next.
      for (const DialogItem* item = items; item && item->type != DLG_ITEM_END; ++item) {
        DialogMessage line = *block;
        line.control = item->control;
        dlg_dispatch(DLG_MSG_DESCRIBE_ITEM, &line);
      }
      return 0;
    }
    case DLG_MSG_DESCRIBE_HEADING: {
      // Each dialog has a block of 50 string ids: dialog 100 starts at 1600, dialog 101 at 1650
      // and dialog 200 at 6600.
      const char* text = pres_find_string(static_cast<uint16_t>(block->dialog_id * 50 - 3400));
      upper_hooks.prnta_print_bold_line(text ? text : "", 0);
      return 0;
    }
    case DLG_MSG_DESCRIBE_ITEM:
      if (const DialogItem* item = dlgitm_find(items, block->control)) {
        dlgitm_describe(block->dialog_id, static_cast<NodeId>(block->context), item);
      }
      return 0;
    case DLG_MSG_NOTIFY:
      // No validation takes place here, because dlg_command_block and the close-box branch have
      // done it before they send the notification.
      if (block->control == DLG_ID_OK) {
        dlg_close_with(dialog, DLG_ID_OK);
      } else if (block->control == DLG_ID_CANCEL) {
        DialogMessage revert = *block;
        // A cancel that cannot restore the old settings brings up an alert, and the dialog closes
        // all the same.
        if (!dlg_dispatch(DLG_MSG_REVERT, &revert)) message_alert(ALERT_DIALOG_FAILED, kDlgAlertCancelFailed);
        dlg_close_with(dialog, DLG_ID_CANCEL);
      } else if (const DialogItem* item = dlgitm_find(items, block->control)) {
        return dlgitm_run_item(dialog, items, item, block->code);
      }
      return 0;
    case DLG_MSG_RESIZED: dlgitm_layout(dialog, items); return 0;
    case DLG_MSG_VALIDATE:
      // Cancel passes without checking the items, so a dialog with invalid entries can still be
      // left.
      if (block->control == DLG_ID_CANCEL) return 1;
      return dlgitm_run_all(dialog, items, DLG_CODE_VALIDATE);
    case DLG_MSG_CLOSE_BOX: {
      DialogMessage notice = *block;
      notice.code = DLG_CODE_CLICKED;
      const WindowId ok = pwin_get_item(dialog, DLG_ID_OK);
      // The close box counts as OK if there is an enabled OK button, and as Cancel otherwise. In
      // the OK case a failed validation leaves the dialog open.
      if (ok && pwin_is_enabled(ok)) {
        notice.control = DLG_ID_OK;
        DialogMessage check = notice;
        if (!dlg_dispatch(DLG_MSG_VALIDATE, &check)) return 0;
      } else {
        notice.control = DLG_ID_CANCEL;
      }
      return dlg_dispatch(DLG_MSG_NOTIFY, &notice);
    }
    case DLG_MSG_EDIT_QUERY: return dlg_edit_query(dialog);
    case DLG_MSG_CUT:
    case DLG_MSG_COPY:
    case DLG_MSG_PASTE:
    case DLG_MSG_CLEAR:
    case DLG_MSG_UNDO:
    case DLG_MSG_SELECT_ALL:
      dlg_edit_command(dialog, message);
      dlgitm_layout(dialog, items);
      return 0;
    default:
      if (message >= DLG_MSG_MOUSE_FIRST && message <= DLG_MSG_MOUSE_LAST) {
        DialogMessage kind = *block;
        // Unless the dialog is independent, mouse messages are consumed, so a click does not act
        // on anything beyond it.
        return dlg_dispatch(DLG_MSG_KIND, &kind) == DLG_KIND_INDEPENDENT ? 0 : 1;
      }
      // Messages without a default answer 0, and that value has a meaning of its own: message 26
      // reads it as blocking, 47 as no extra bytes and 53 as no item table.
      return 0;
  }
}
