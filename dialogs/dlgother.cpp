// The Font Size and Font dialogs.
#include "dialogs/dlgother.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wbs.h"
#include "desk/wnd.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgstyle.h"
#include "desk/winda.h"
#include "engine/extextq.h"
#include "engine/task.h"
#include "flowline/hooks.h"
#include "flowline/tbattrib.h"
#include "flowline/tbwind.h"
#include "graphics/font.h"
#include "graphics/tbobj.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// Runs the Font Size and Font dialogs for whichever text is being worked on: toolbox text, an
// active field, the calculation window, a framework dialog or the style being defined. An opening
// function records the target and its present attributes in g_dlgother and then opens the window.
// The handlers work from that record, show the choice in a sample, and on OK apply the size or
// face to the recorded target. Both dialogs share this one record, so it must be filled before the
// window opens.
constexpr uint16_t kDlgotherSampleText = 6708;
constexpr uint32_t kDlgotherToolboxQuery = 0x1FF7F;
// Shown when the selected text has no single size in common.
constexpr int16_t kDlgotherUncommonSize = 12;
constexpr int32_t kDlgotherMinSize = 1;
constexpr int32_t kDlgotherMaxSize = 10000;
constexpr uint32_t kDlgotherTimerMs = 200;
constexpr uint32_t kDlgotherPauseMs = 1000;
constexpr int32_t kDlgotherFaceChars = 31;

struct DlgotherState {
  // The front window at opening, or the dialog passed in; the kDialog target is changed through
  // it.
  WindowId window = 0;
  DlgotherTarget target = DlgotherTarget::kNone;
  // The command that opened the dialog, sent with the notification after OK.
  uint32_t command = 0;
  TextAttributes attributes{};
  // The font the sample shows now. It is owned here and must be taken off the control before it is
  // released.
  FontHandle sample{};
  // The timer task of the size dialog; while it is 0, typed sizes go to the sample at once.
  int32_t task = 0;
  uint32_t pending = 0;  // the tick at which a typed size goes to the sample; 0 none
};
DlgotherState g_dlgother;

// Clears the field before copying at most 31 characters, so no rest of a longer name remains. The
// argument must not point into attributes.face, which is wiped first; null gives an empty face.
void dlgother_set_face(const char* face) {
  std::memset(g_dlgother.attributes.face, 0, sizeof g_dlgother.attributes.face);
  if (face) std::memcpy(g_dlgother.attributes.face, face, strnlen(face, kDlgotherFaceChars));
}

// The whole number 1 to 10000 the size field holds, 0 for anything else.
int32_t dlgother_typed_size(WindowId dialog) {
  char text[32] = {};
  dlg_get_item_text(dialog, DLGOTHER_SIZE, text, sizeof text);
  if (!text[0]) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The range is tested on the long, before narrowing. "12" gives 12, while "12pt", "0" and
  // "10001" all give 0, which can mark failure because it is no valid size.
  if (*end != 0 || value < kDlgotherMinSize || value > kDlgotherMaxSize) return 0;
  return static_cast<int32_t>(value);
}

void dlgother_release_sample() { font_release(&g_dlgother.sample); }

// Sets a font made from the face, size and style bits as the sample's font.
void dlgother_update_sample(WindowId dialog) {
  FontSpec spec{};
  font_init_spec(&spec);
  font_set_face_and_size(&spec, g_dlgother.attributes.face, g_dlgother.attributes.size);
  font_set_style(&spec, g_dlgother.attributes.style);
  FontHandle made{};
  font_create(&spec, &made);
  // The control gets the new font before the old one is released, so it is never left with a font
  // that no longer exists.
  dlg_set_item_font(dialog, DLGOTHER_SAMPLE, made.font);
  dlgother_release_sample();
  g_dlgother.sample = made;
}

void dlgother_put_sample_text(WindowId dialog) {
  const char* sample = pres_find_string(kDlgotherSampleText);
  dlg_set_item_text(dialog, DLGOTHER_SAMPLE, sample ? sample : "");
}

int32_t dlgother_open(int32_t dialog_id) {
  return wind_a_open(static_cast<int16_t>(dialog_id), 0, nullptr) != 0 ? 1 : 0;
}

}  // namespace

DlgotherTarget dlgother_target() { return g_dlgother.target; }
const TextAttributes& dlgother_attributes() { return g_dlgother.attributes; }

// The first test that holds decides the target, so active toolbox text comes before an active
// field and both before the front window. With no target nothing opens and the result is 0.
int32_t dlgother_open_font_dialog(uint32_t command) {
  g_dlgother.window = wnd_get_front_window();
  g_dlgother.command = command;
  g_dlgother.attributes = TextAttributes{};
  TextAttributes& a = g_dlgother.attributes;
  bool face_common = false, size_common = false;
  if (tbwind_is_toolbox_active()) {
    g_dlgother.target = DlgotherTarget::kToolbox;
    // The bits of the answer tell which attributes the selected text has in common.
    const uint32_t answer = tbattrib_get_attributes(&a, kDlgotherToolboxQuery);
    face_common = (answer & TEXT_ATTR_FACE) != 0;
    size_common = (answer & TEXT_ATTR_SIZE) != 0;
  } else if (extextq_is_field_active()) {
    g_dlgother.target = DlgotherTarget::kField;
    a.size = static_cast<int16_t>(extextq_get_field_font_size());
    a.style = static_cast<int16_t>(extextq_get_field_text_style());
    char face[32] = {};
    extextq_get_field_font_name(face, sizeof face);
    dlgother_set_face(face);
    face_common = size_common = true;
  } else if (g_dlgother.window && wnd_get_kind(g_dlgother.window) == DLGCALC_WINDOW_KIND) {
    g_dlgother.target = DlgotherTarget::kCalculation;
    char face[32] = {};
    int16_t size = 0;
    dlgcalc_get_font(face, &size);
    // dlgcalc_get_font is not told the buffer's length, so the last byte is forced to 0 before the
    // name is used as a string.
    face[sizeof face - 1] = 0;
    dlgother_set_face(face);
    a.size = size;
    face_common = size_common = true;
  } else if (g_dlgother.window && dlg_is_framework_dialog(g_dlgother.window)) {
    g_dlgother.target = DlgotherTarget::kDialog;
    const uint32_t answer = dlg_get_text_style(g_dlgother.window, &a);
    face_common = (answer & TEXT_ATTR_FACE) != 0;
    size_common = (answer & TEXT_ATTR_SIZE) != 0;
  } else {
    g_dlgother.target = DlgotherTarget::kNone;
    return 0;
  }
  // An empty face matches no listed name, and the font dialog applies nothing on OK until one is
  // picked.
  if (!face_common) dlgother_set_face("");
  if (!size_common) a.size = kDlgotherUncommonSize;
  return dlgother_open(command == DLGOTHER_SIZE_COMMAND ? DLGOTHER_SIZE_DIALOG : DLGOTHER_FONT_DIALOG);
}

// Null attributes start the dialog with default ones. This is the only place that sets the kStyles
// target, so the font dialog never has to deal with it.
int32_t dlgother_open_size_for_dialog(WindowId dialog, const TextAttributes* attributes) {
  g_dlgother.window = dialog;
  g_dlgother.target = DlgotherTarget::kStyles;
  g_dlgother.attributes = attributes ? *attributes : TextAttributes{};
  g_dlgother.command = DLGOTHER_SIZE_COMMAND;
  return dlgother_open(DLGOTHER_SIZE_DIALOG);
}

int32_t dlgother_size_timer(TimedTask*) {
  // The signed difference keeps the test right when the tick counter wraps: with pending at 5 and
  // the clock at 0xFFFFFFF0 it is -21, so the time has not come yet.
  if (g_dlgother.pending == 0 || static_cast<int32_t>(pclock_tick_ms() - g_dlgother.pending) < 0) return 0;
  // Cleared before the work, so that each pause in typing updates the sample once.
  g_dlgother.pending = 0;
  const WindowId dialog = wnd_find_kind(static_cast<int16_t>(DLGOTHER_SIZE_DIALOG));
  if (!dialog) return 0;
  const int32_t size = dlgother_typed_size(dialog);
  if (size == 0) return 0;
  g_dlgother.attributes.size = static_cast<int16_t>(size);
  dlgother_update_sample(dialog);
  // Selecting the text lets the next typed digit replace the size just shown.
  dlg_select_item_text(dialog, DLGOTHER_SIZE, 0, -1);
  return 0;
}

int32_t dlgother_size_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_LOADED: {
      dlgother_put_sample_text(dialog);
      g_dlgother.pending = 0;
      // The task is still 0 here, so a change notification raised during this write updates the
      // sample directly instead of waiting for the pause.
      dlg_set_item_int(dialog, DLGOTHER_SIZE, g_dlgother.attributes.size);
      TimedTask record{};
      record.size = sizeof record;
      record.interval = kDlgotherTimerMs;
      record.occasions = TASK_TOOLBOX;
      task_set_routine(&record, dlgother_size_timer);
      g_dlgother.task = task_add_task(&record);
      break;
    }
    case DLG_MSG_NOTIFY:
      if (block->control == DLGOTHER_SIZE && block->code == DLG_CODE_CHANGED) {
        // OK is available only while the field holds a size that can be applied.
        dlg_enable_item(dialog, DLG_ID_OK, dlgother_typed_size(dialog) != 0 ? 1 : 0);
        if (g_dlgother.task) {
          // Each change moves the deadline on: changes at ticks 5000 and 5400 leave it at 6400, so
          // the sample waits until typing has paused.
          g_dlgother.pending = pclock_tick_ms() + kDlgotherPauseMs;
          // The sum can wrap to 0, which means nothing is pending; a tick of 0xFFFFFC18 plus 1000
          // does so. It then becomes 1.
          if (g_dlgother.pending == 0) g_dlgother.pending = 1;
        } else if (const int32_t size = dlgother_typed_size(dialog)) {
          g_dlgother.attributes.size = static_cast<int16_t>(size);
          dlgother_update_sample(dialog);
        }
        return 0;
      }
      break;
    case DLG_MSG_CLOSING: {
      // The task goes first, so it cannot make a new sample font while the dialog is being taken
      // down.
      if (g_dlgother.task) task_remove_task(g_dlgother.task);
      g_dlgother.task = 0;
      g_dlgother.pending = 0;
      dlg_set_item_font(dialog, DLGOTHER_SAMPLE, 0);
      dlgother_release_sample();
      // Read from the field and not from the attributes, because a size typed just before OK may
      // still be waiting for the timer.
      const int32_t size = block->control == DLG_ID_OK ? dlgother_typed_size(dialog) : 0;
      if (size == 0) break;
      g_dlgother.attributes.size = static_cast<int16_t>(size);
      switch (g_dlgother.target) {
        case DlgotherTarget::kToolbox: tbattrib_set_attributes(&g_dlgother.attributes, TEXT_ATTR_SIZE); break;
        case DlgotherTarget::kCalculation:
          // The calculation window takes face and size together, so the face read at opening goes
          // back with the new size.
          dlgcalc_set_font(g_dlgother.attributes.face, static_cast<int16_t>(size));
          break;
        case DlgotherTarget::kStyles: dlgstyle_set_size(size); break;
        case DlgotherTarget::kDialog: dlg_set_size(g_dlgother.window, static_cast<int16_t>(size)); break;
        default: extextq_set_field_font_size(size); break;
      }
      // For a style the size has gone only to the style dialog, and no command notification is
      // sent.
      if (g_dlgother.target != DlgotherTarget::kStyles) upper_hooks.cmd_notify_dialogs(g_dlgother.command);
      break;
    }
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}

int32_t dlgother_font_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_LOADED: {
      dlgother_put_sample_text(dialog);
      const WindowId list = pwin_get_item(dialog, DLGOTHER_FACES);
      DynArray faces{};
      if (list && font_enum_faces(&faces)) {
        // Redrawing is off while the names are added, so the list is not painted again for each
        // one.
        pwin_send(list, MSG_SETREDRAW, 0, 0);
        const uint32_t count = wbs_count(&faces);
        // The array is read from index 1 up to and including the count.
        for (uint32_t i = 1; i <= count; ++i) {
          char face[33] = {};
          wbs_get(&faces, i, face);
          face[32] = 0;
          const int32_t text = pctl_text_param(face);
          const int32_t index = pwin_send(list, PCTL_CB_ADDSTRING, 0, text);
          pctl_release_param(text);
          // The comparison is exact, including case; if no name matches, nothing is preselected
          // here.
          if (index >= 0 && std::strcmp(face, g_dlgother.attributes.face) == 0) {
            pwin_send(list, PCTL_CB_SETCURSEL, static_cast<uint32_t>(index), 0);
          }
        }
        wbs_free(&faces);
        pwin_send(list, MSG_SETREDRAW, 1, 0);
      }
      dlgother_update_sample(dialog);
      break;
    }
    case DLG_MSG_NOTIFY:
      if (block->control == DLGOTHER_FACES && block->code == DLG_CODE_CHANGED) {
        const WindowId list = pwin_get_item(dialog, DLGOTHER_FACES);
        const int32_t index = pwin_send(list, PCTL_CB_GETCURSEL, 0, 0);
        // With no entry selected there is no name to read, and the face and sample stay as they
        // are.
        if (index < 0) return 0;
        std::string face;
        const int32_t param = pctl_text_out_param(&face);
        pwin_send(list, PCTL_CB_GETLBTEXT, static_cast<uint32_t>(index), param);
        pctl_release_param(param);
        dlgother_set_face(face.c_str());
        dlg_enable_item(dialog, DLG_ID_OK, 1);
        dlgother_update_sample(dialog);
        return 0;
      }
      break;
    case DLG_MSG_CLOSING: {
      // The sample font is taken off the control and released on Cancel as well as on OK.
      dlg_set_item_font(dialog, DLGOTHER_SAMPLE, 0);
      dlgother_release_sample();
      const char* face = g_dlgother.attributes.face;
      // An empty face means there was no common one and none was picked, so OK changes nothing.
      if (block->control != DLG_ID_OK || !face[0]) break;
      switch (g_dlgother.target) {
        case DlgotherTarget::kToolbox: tbattrib_set_attributes(&g_dlgother.attributes, TEXT_ATTR_FACE); break;
        // The size goes along unchanged, the counterpart of what the size dialog does with the
        // face.
        case DlgotherTarget::kCalculation: dlgcalc_set_font(face, g_dlgother.attributes.size); break;
        case DlgotherTarget::kDialog: dlg_set_font(g_dlgother.window, face); break;
        default: extextq_set_field_font(face); break;
      }
      upper_hooks.cmd_notify_dialogs(g_dlgother.command);
      // Reached only after a face was applied, so cancelled choices do not enter the recent fonts.
      upper_hooks.menu_add_recent_font(face);
      break;
    }
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}
