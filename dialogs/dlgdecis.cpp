// The Decision, decision path and Wait options dialogs.
#include "dialogs/dlgdecis.h"

#include "core/mem32.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "dialogs/dlgans.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgnode.h"
#include "engine/exanswer.h"
#include "engine/exdecis.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "model/node.h"
#include "platform/pwin.h"

namespace {

// Decision Options.
constexpr int32_t kDlgdecisSequential = 3;
constexpr int32_t kDlgdecisCalculated = 6;
constexpr int32_t kDlgdecisTimes = 8;
constexpr int32_t kDlgdecisCount = 9;
constexpr int32_t kDlgdecisAllUsed = 10;
constexpr int32_t kDlgdecisClick = 11;
constexpr int32_t kDlgdecisUntilTrue = 12;
constexpr int32_t kDlgdecisCondition = 13;
constexpr int32_t kDlgdecisDontRepeat = 14;
constexpr int32_t kDlgdecisTimeLimit = 15;
constexpr int32_t kDlgdecisShowTime = 16;
constexpr int32_t kDlgdecisResetPaths = 17;
// Decision path options.
constexpr int32_t kDlgdecisEditButton = 1;
// The path dialog's second OK button: dlgdecis_path_handler passes it on to the base handler as
// DLG_ID_OK.
constexpr int32_t kDlgdecisPlainOk = 5;
constexpr int16_t kDlgdecisEraseUnlisted = 1;  // the list offers 0, 2 and 3
// Wait Options.
constexpr int32_t kDlgdecisWaitLimit = 5;
constexpr int32_t kDlgdecisWaitShowTime = 6;
constexpr int32_t kDlgdecisWaitButton = 7;

#define DLGDECIS_ATTR(a) static_cast<int32_t>(a)

// Each entry binds the control in its third field to an icon attribute or property; for a radio,
// the fifth field is the attribute value it stands for. Control order is not value order: control
// 5 stands for branch value 1 and control 4 for value 2, so code must not derive one from the
// other.
constexpr DialogItem kDlgdecisDecisionItems[] = {
    {DLG_ITEM_RADIO, 0, 3, DLGDECIS_ATTR(NODE_ATTR_DECISION_BRANCH), 0, 1},
    {DLG_ITEM_RADIO, 0, 5, DLGDECIS_ATTR(NODE_ATTR_DECISION_BRANCH), 1, 1},
    {DLG_ITEM_RADIO, 0, 4, DLGDECIS_ATTR(NODE_ATTR_DECISION_BRANCH), 2, 1},
    {DLG_ITEM_RADIO, 0, 6, DLGDECIS_ATTR(NODE_ATTR_DECISION_BRANCH), 3, 1},
    {DLG_ITEM_EXPRESSION, 0, 7, NODE_PROP_PATH_NUMBER, kDlgdecisCalculated, 6},
    {DLG_ITEM_RADIO, 0, 8, DLGDECIS_ATTR(NODE_ATTR_DECISION_REPEAT), 3, 7},
    {DLG_ITEM_EXPRESSION, 0, 9, NODE_PROP_REPEAT_TIMES, kDlgdecisTimes, 14},
    {DLG_ITEM_RADIO, 0, 10, DLGDECIS_ATTR(NODE_ATTR_DECISION_REPEAT), 2, 7},
    {DLG_ITEM_RADIO, 0, 11, DLGDECIS_ATTR(NODE_ATTR_DECISION_REPEAT), 4, 7},
    {DLG_ITEM_RADIO, 0, 12, DLGDECIS_ATTR(NODE_ATTR_DECISION_REPEAT), 5, 7},
    {DLG_ITEM_EXPRESSION, 0, 13, NODE_PROP_REPEAT_UNTIL, kDlgdecisUntilTrue, 6},
    {DLG_ITEM_RADIO, 0, 14, DLGDECIS_ATTR(NODE_ATTR_DECISION_REPEAT), 0, 7},
    {DLG_ITEM_CHECK, 0, 16, DLGDECIS_ATTR(NODE_ATTR_DECISION_SHOW_TIME), 0, 16},
    {DLG_ITEM_EXPRESSION, 0, 15, NODE_PROP_DECISION_TIME_LIMIT, 0, 15},
    {DLG_ITEM_CHECK, 0, 17, DLGDECIS_ATTR(NODE_ATTR_RESET_PATHS), 0, 17},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

constexpr DialogItem kDlgdecisPathItems[] = {
    {DLG_ITEM_LIST, 0, 3, DLGDECIS_ATTR(NODE_ATTR_ERASE), 0, 1},
    {DLG_ITEM_CHECK, 0, 4, DLGDECIS_ATTR(NODE_ATTR_PAUSE), 0, 6},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// The Wait dialog does not hand its table to the framework: its handler
// passes this one to the base handler with every message. Items keep no
// local value, so nothing writes to it.
constexpr DialogItem kDlgdecisWaitItems[] = {
    {DLG_ITEM_CHECK, 0, 3, DLGDECIS_ATTR(NODE_ATTR_WAIT_FOR_CLICK), 0, 1},
    {DLG_ITEM_CHECK, 0, 4, DLGDECIS_ATTR(NODE_ATTR_WAIT_FOR_KEY), 0, 2},
    {DLG_ITEM_CHECK, 0, 7, DLGDECIS_ATTR(NODE_ATTR_WAIT_SHOW_BUTTON), 0, 4},
    {DLG_ITEM_CHECK, 0, 6, DLGDECIS_ATTR(NODE_ATTR_WAIT_SHOW_TIME), 0, 5},
    {DLG_ITEM_EXPRESSION, 0, 5, NODE_PROP_WAIT_SECONDS, 0, 3},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

#undef DLGDECIS_ATTR

// The remembered states of the checks that are disabled now and then.
struct DlgdecisData {
  // Last state of the Reset Paths check, kept while the branch setting disables it.
  int32_t reset_kept;
  // Last state of the show-time check; the Decision and the Wait dialog each keep it in their own
  // window's data.
  int32_t show_time_kept;
};

// The dialog's own data lies directly behind the framework's DialogWindowData. The block exists
// only when the handler answered DLG_MSG_OWN_DATA_SIZE, so the size is checked first and callers
// must accept null.
DlgdecisData* dlgdecis_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgdecisData))) return nullptr;
  return reinterpret_cast<DlgdecisData*>(data + 1);
}

const DialogItem* dlgdecis_items(WindowId dialog) { return dlg_get_item_table(dialog); }

// A check that only counts with a time limit is enabled by the field's text.
void dlgdecis_time_state(const DialogMessage* block, int32_t field, int32_t check) {
  DlgdecisData* data = dlgdecis_data(block->dialog);
  if (!data) return;
  // Only the length counts, not the value: a field holding "0" enables the check, an empty one
  // disables it.
  const bool has_text = dlg_get_item_text_length(block->dialog, field) > 0;
  dlg_enable_check_remembering(has_text ? 1 : 0, check, block, &data->show_time_kept);
}

// Resetting paths means something only when unused paths are tracked.
void dlgdecis_reset_state(const DialogMessage* block) {
  DlgdecisData* data = dlgdecis_data(block->dialog);
  if (!data) return;
  // The branch is read from the icon and not from the radios, so after a click this has to run
  // once the base handler has dealt with the message.
  const int16_t branch = node_get_attr(static_cast<NodeId>(block->context), NODE_ATTR_DECISION_BRANCH);
  const bool tracked = branch == EXDECIS_SEQUENTIAL || branch == EXDECIS_RANDOM_UNUSED;
  dlg_enable_check_remembering(tracked ? 1 : 0, kDlgdecisResetPaths, block, &data->reset_kept);
}

// The five repeat radios only. The count field (9) and the condition field (13) lie between them
// and are left out, which is why this is not a range test.
bool dlgdecis_is_repeat_radio(int32_t control) {
  return control == kDlgdecisTimes || control == kDlgdecisAllUsed || control == kDlgdecisClick ||
         control == kDlgdecisUntilTrue || control == kDlgdecisDontRepeat;
}

// The wait's continue button follows its setting at once.
void dlgdecis_show_wait_button(NodeId icon) {
  // The setting is read from the icon, so callers run the base handler first when the check has
  // just been clicked.
  if (node_get_attr(icon, NODE_ATTR_WAIT_SHOW_BUTTON)) {
    exanswer_show_button(icon, EXOBJ_ROLE_CONTINUE, 1);
  } else {
    exobj_erase_object(icon, EXOBJ_ROLE_CONTINUE);
  }
}

}  // namespace

int32_t dlgdecis_handler(int32_t message, DialogMessage* block) {
  const auto icon = static_cast<NodeId>(block->context);
  const DialogItem* items = dlgdecis_items(block->dialog);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      // The framework gets a memory copy of the constant table through the pointer field; the
      // other messages work with the table that dlgdecis_items finds for the window.
      block->pointer = mem32_new_locked_copy(kDlgdecisDecisionItems, sizeof kDlgdecisDecisionItems);
      return 1;
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgdecisData));
    case DLG_MSG_SHOWN:
      dlgnode_set_title_from_icon(block->dialog);
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, items);
      // Both states depend on what has been loaded: the time state looks at the text in the limit
      // field. They are therefore set after the base handler, and only when it succeeded.
      if (loaded) {
        dlgdecis_reset_state(block);
        dlgdecis_time_state(block, kDlgdecisTimeLimit, kDlgdecisShowTime);
      }
      return loaded;
    }
    case DLG_MSG_DESCRIBE_ITEM: {
      const int16_t repeat = node_get_attr(icon, NODE_ATTR_DECISION_REPEAT);
      // An answer of 0 here bypasses the base handler. The Times radio is skipped in every case,
      // the count field unless the icon repeats a number of times, and the condition field unless
      // it repeats until true. With "don't repeat" set, none of the three gets through.
      if (block->control == kDlgdecisTimes) return 0;
      if (block->control == kDlgdecisCount && repeat != EXDECIS_TIMES) return 0;
      if (block->control == kDlgdecisCondition && repeat != EXDECIS_UNTIL_TRUE) return 0;
      return dlgnode_base_handler(message, block, items);
    }
    case DLG_MSG_CLOSING:
      // This runs however the dialog is closed, as the case does not tell OK from Cancel: the
      // clock object goes and the time limit starts again from the icon's settings before the base
      // handler does its part.
      exobj_erase_object(icon, EXOBJ_ROLE_CLOCK);
      exdecis_restart_time_limit(icon);
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_NOTIFY: {
      // Control and code are copied first because the base handler receives the block through a
      // non-const pointer; the tests below then do not depend on what it leaves there.
      const int32_t control = block->control;
      const int32_t code = block->code;
      const int32_t answer = dlgnode_base_handler(message, block, items);
      // Controls 3 to 6 are exactly the four branch radios. A new branch can change whether unused
      // paths are tracked and how the icon looks, so both the check and the glyph are refreshed.
      if (control >= kDlgdecisSequential && control <= kDlgdecisCalculated) {
        dlgdecis_reset_state(block);
        maputil_redraw_icon_glyph(icon);
      } else if (control == kDlgdecisTimeLimit && code == DLG_CODE_CHANGED) {
        dlgdecis_time_state(block, kDlgdecisTimeLimit, kDlgdecisShowTime);
      } else if (control == DLG_ID_CANCEL || dlgdecis_is_repeat_radio(control)) {
        map2_invalidate_band(0, icon);
      }
      return answer;
    }
    default: return dlgnode_base_handler(message, block, items);
  }
}

int32_t dlgdecis_path_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  const DialogItem* items = dlgdecis_items(dialog);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgdecisPathItems, sizeof kDlgdecisPathItems);
      return 1;
    case DLG_MSG_SHOWN:
      dlgnode_set_title_from_icon(dialog);
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_LOADED: {
      // Value 1 has no row in the list, so it is turned into 0 on the icon itself before the base
      // handler loads the controls.
      if (node_get_attr(icon, NODE_ATTR_ERASE) == kDlgdecisEraseUnlisted) node_set_attr(icon, NODE_ATTR_ERASE, 0);
      const int32_t loaded = dlgnode_base_handler(message, block, items);
      if (loaded) dlgans_set_edit_button_text(dialog, icon, kDlgdecisEditButton);
      return loaded;
    }
    case DLG_MSG_VALIDATE:
    case DLG_MSG_NOTIFY: {
      if (block->control == kDlgdecisPlainOk) {
        // Only the copy is renamed to DLG_ID_OK; the caller's block keeps control 5. Validation
        // and notification both pass here, so the base handler sees the same OK in both steps.
        DialogMessage ok = *block;
        ok.control = DLG_ID_OK;
        return dlgnode_base_handler(message, &ok, items);
      }
      // Validation of the edit button goes straight to the base handler; only its notification
      // goes on to close the dialog and open the editor.
      if (message == DLG_MSG_VALIDATE || block->control != kDlgdecisEditButton) {
        return dlgnode_base_handler(message, block, items);
      }
      // The editor opens on the presentation as it is: closing leaves it.
      dlgnode_forget_presentation_state(dialog);
      const int32_t answer = dlgnode_base_handler(message, block, items);
      // The editor opens only once the base handler has really closed the window. If the dialog is
      // still there, the user stays in it. The icon was copied from the block at the start, so it
      // can still be used here.
      if (!pwin_is_window(dialog)) dlgans_edit_icon(icon);
      return answer;
    }
    default: return dlgnode_base_handler(message, block, items);
  }
}

int32_t dlgdecis_wait_handler(int32_t message, DialogMessage* block) {
  const auto icon = static_cast<NodeId>(block->context);
  // The constant table is used directly, without dlgdecis_items, because this handler does not
  // answer DLG_MSG_ITEM_TABLE itself.
  const DialogItem* items = kDlgdecisWaitItems;
  switch (message) {
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgdecisData));
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, items);
      if (loaded) dlgdecis_time_state(block, kDlgdecisWaitLimit, kDlgdecisWaitShowTime);
      return loaded;
    }
    case DLG_MSG_CLOSING:
      // When the presentation is waiting at this very icon, the new settings take effect at once:
      // the button is shown or erased, the old clock removed and the limit restarted. Otherwise
      // the continue button is just a preview left by the notify case below, and is erased.
      if (exkernel_current_icon() == icon && exkernel_state() == EXKERNEL_WAITING) {
        dlgdecis_show_wait_button(icon);
        exobj_erase_object(icon, EXOBJ_ROLE_CLOCK);
        exmotion_restart_wait_limit(icon);
      } else {
        exobj_erase_object(icon, EXOBJ_ROLE_CONTINUE);
      }
      return dlgnode_base_handler(message, block, items);
    case DLG_MSG_NOTIFY: {
      const int32_t control = block->control;
      const int32_t code = block->code;
      const int32_t answer = dlgnode_base_handler(message, block, items);
      if (control == kDlgdecisWaitButton) {
        // This comes after the base handler because the function reads the show-button setting
        // from the icon. The button can thus appear while the dialog is still open.
        dlgdecis_show_wait_button(icon);
      } else if (control == kDlgdecisWaitLimit && code == DLG_CODE_CHANGED) {
        dlgdecis_time_state(block, kDlgdecisWaitLimit, kDlgdecisWaitShowTime);
      }
      return answer;
    }
    default: return dlgnode_base_handler(message, block, items);
  }
}
