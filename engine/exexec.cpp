// The simple icon executors; see exexec.h.
#include "engine/exexec.h"

#include <algorithm>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exanim.h"
#include "engine/exbutton.h"
#include "engine/exclock.h"
#include "engine/exdisp.h"
#include "engine/exdecis.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exmenu.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "media/exmovie.h"
#include "media/exsound.h"
#include "media/videos.h"
#include "media/videos_icon.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "script/eval.h"

namespace {

// Objects are addressed by the pair of icon and role, so whatever erases one must pass the role it
// was created with; the Continue button below is created and erased under 4.
constexpr int16_t kExexecRoleContinue = 4;
constexpr int16_t kExexecRoleClock = 5;
constexpr int16_t kExexecRoleMenu = 7;  // an interaction's menu entry, not an object
// Erase modes.
constexpr int16_t kExexecEraseListed = 0;
constexpr int16_t kExexecEraseAllExcept = 1;
// This mode never reads the target list, which is why exexec_erase_listed handles only modes 0 and
// 1.
constexpr int16_t kExexecEraseAll = 2;
// Time checkpoints: an icon's work begins (1) and ends (2).
constexpr int32_t kExexecBeforeWork = 1;
constexpr int32_t kExexecAfterWork = 2;
// Display icons are entered replacing an object with a transition and
// changing an existing object's layer in place.
constexpr int32_t kExexecDisplayFlags = 6;
// The video task's interval.
constexpr uint32_t kExexecVideoInterval = 300;
constexpr int32_t kExexecListEntry = 4;  // u16 icon index, u16 role
// Sound icons are started waiting for their start condition.
constexpr int32_t kExexecSoundWait = 1;

// Reports the checkpoint only while that same kind is armed; with another kind armed the call does
// nothing.
void exexec_reach_if_armed(int32_t kind, int32_t type, NodeId icon) {
  if (experm_armed_kind() == kind) experm_reach_checkpoint(kind, type, icon);
}

// Erase mode 0 and 1 read the target list: whole 4-byte entries only.
void exexec_erase_listed(NodeId icon, int16_t mode) {
  // The handle belongs to this function and is freed at the end, so every path that got a real
  // block must reach pmem_free.
  MemHandle list = ndgroup_get_prop_hand(icon, NODE_PROP_ERASE_LIST);
  if (!list || list == MGROUP_NO_MEMORY) {
    // Without a list, "all except" has no exceptions and still erases, with a count of 0, while
    // "listed" has nothing to erase. Running out of memory is treated the same way.
    if (mode == kExexecEraseAllExcept) exdecis_erase_all_except(icon, nullptr, 0, 1);
    return;
  }
  // The division drops an incomplete last entry: a block of 10 bytes gives 2 entries, and its last
  // 2 bytes are never read.
  const auto count = static_cast<int32_t>(pmem_size(list) / kExexecListEntry);
  {
    // The entries pointer is used only inside this scope, so the lock is released before the block
    // is freed.
    PmemLock lock(list);
    const auto* entries = static_cast<const uint8_t*>(lock.data());
    if (mode == kExexecEraseAllExcept) {
      exdecis_erase_all_except(icon, entries, count, 1);
    } else {
      // Entries hold icon indexes, not ids; they are resolved in the world of the Erase icon
      // itself.
      const int32_t world = ndworld_node_world(icon);
      for (int32_t n = 0; n < count; ++n) {
        const NodeId target = ndworld_node(world, rmfmt_get16(entries + kExexecListEntry * n));
        const auto role = static_cast<int16_t>(rmfmt_get16(entries + kExexecListEntry * n + 2));
        // An index that gives no valid icon skips just its own entry; the rest of the list is
        // still worked through.
        if (!node_is_valid(target)) continue;
        if (role == kExexecRoleMenu) {
          exmenu_remove_interaction_menu(target);
        } else {
          exobj_erase_object(target, role);
        }
      }
    }
  }
  pmem_free(list);
}

}  // namespace

// Answers 1 when the wait ended. When the kernel refuses, the button and the clock stay in place
// and the answer is 0.
int32_t exexec_wait_end(NodeId icon) {
  if (!exkernel_wait_done(icon)) return 0;
  exobj_erase_object(icon, kExexecRoleContinue);
  exobj_erase_object(icon, kExexecRoleClock);
  return 1;
}

int32_t exexec_display_proc(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_ENTER) exdisp_show_display(message->icon, kExexecDisplayFlags);
  return 0;
}

int32_t exexec_motion_proc(IconExecMessage* message) {
  // The flow stops at this icon only when the motion call answers nonzero; otherwise the kernel's
  // state is left as it is.
  if (message->type == EXKERNEL_MSG_ENTER && exanim_motion_icon_execute(message->icon)) {
    exkernel_set_state(EXKERNEL_WAITING);
  }
  return 0;
}

int32_t exexec_movie_proc(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_ENTER) exmovie_enter(message->icon);
  return 0;
}

int32_t exexec_sound_proc(IconExecMessage* message) {
  if (message->type == EXKERNEL_MSG_ENTER) exsound_start_icon_sound(message->icon, kExexecSoundWait);
  return 0;
}

int32_t exexec_erase_proc(IconExecMessage* message) {
  if (message->type != EXKERNEL_MSG_ENTER) return 0;
  const NodeId icon = message->icon;
  const bool update = node_get_attr(icon, NODE_ATTR_PREVENT_CROSS_FADE) != 0;
  // Updating here draws earlier changes before this icon's transition is set, so they do not share
  // it; the update at the end then shows the erasure by itself.
  if (update) exwind_update_screen();
  const int32_t pending = exwind_get_transition();
  if (pending == EXWIND_ZOOM_FROM_POINT || pending == EXWIND_ZOOM_FROM_LINE) exwind_reset_transition();
  // The transition has to be set before anything is erased, since the erasing calls below take
  // none as a parameter.
  exwind_set_transition(node_get_attr(icon, NODE_ATTR_ERASE_TRANSITION), icon, NODE_PROP_TRANSITION);
  const int16_t mode = node_get_attr(icon, NODE_ATTR_ERASE_MODE);
  if (mode == kExexecEraseAll) {
    exwind_erase_all();
  } else if (mode == kExexecEraseListed || mode == kExexecEraseAllExcept) {
    exexec_erase_listed(icon, mode);
  }
  const int32_t armed = experm_armed_kind();
  // Either kind is reported here, whichever is armed, but only if the erasure left no screen
  // update pending.
  if (!exwind_updates_pending() && (armed == kExexecBeforeWork || armed == kExexecAfterWork)) {
    experm_reach_checkpoint(armed, NODE_ERASE, icon);
  }
  if (update) exwind_update_screen();
  return 0;
}

// A map does no work of its own: it makes its first child the current icon, to be entered next.
int32_t exexec_map_proc(IconExecMessage* message) {
  if (message->type != EXKERNEL_MSG_ENTER) return 0;
  // An empty map stays done.
  if (const NodeId first = node_get_first_child(message->icon)) exkernel_set_current(first, EXKERNEL_ENTER);
  return 0;
}

// The answer tells whether a click or key was taken: 1 when it was, 0 when it was not.
int32_t exexec_wait_proc(IconExecMessage* message) {
  const NodeId icon = message->icon;
  switch (message->type) {
    case EXKERNEL_MSG_ENTER: {
      exwind_update_screen();
      const bool button = node_get_attr(icon, NODE_ATTR_WAIT_SHOW_BUTTON) != 0;
      if (button) exbutton_create(icon, kExexecRoleContinue, 1);
      const bool timed = exmotion_restart_wait_limit(icon) != 0;
      // The waiting state comes before the test below, because exexec_wait_end ends a wait that
      // has already begun.
      exkernel_set_state(EXKERNEL_WAITING);
      exwind_update_screen();
      // With no time limit, button, click or key to end it, the wait would last forever, so it
      // ends at once. An icon that has only the key option set fails this test and goes on
      // waiting.
      if (!timed && !button && !node_get_attr(icon, NODE_ATTR_WAIT_FOR_CLICK) &&
          !node_get_attr(icon, NODE_ATTR_WAIT_FOR_KEY)) {
        exexec_wait_end(icon);
      }
      return 0;
    }
    case EXKERNEL_MSG_LEAVE_BY_JUMP:
      // A jump does not pass through exexec_wait_end, so the button and the clock are erased here
      // directly.
      exobj_erase_object(icon, kExexecRoleContinue);
      exobj_erase_object(icon, kExexecRoleClock);
      exexec_reach_if_armed(kExexecAfterWork, NODE_WAIT, icon);
      return 0;
    case EXKERNEL_MSG_CLICK:
      // Unlike a key, a click that this icon does not wait for is left untaken.
      if (!node_get_attr(icon, NODE_ATTR_WAIT_FOR_CLICK)) return 0;
      exexec_wait_end(icon);
      return 1;
    case EXKERNEL_MSG_KEY:
      // A key is taken whether it ends the wait or not.
      if (node_get_attr(icon, NODE_ATTR_WAIT_FOR_KEY)) exexec_wait_end(icon);
      return 1;
    case EXKERNEL_MSG_SUSPEND:
    case EXKERNEL_MSG_RESUME:
      exbutton_set_continue_enabled(icon, message->type == EXKERNEL_MSG_RESUME ? 1 : 0);
      return 0;
    default: return 0;
  }
}

int32_t exexec_video_proc(IconExecMessage* message) {
  const NodeId icon = message->icon;
  switch (message->type) {
    case EXKERNEL_MSG_ENTER: {
      if (videos_check_devices(1) != 0) {
        // When the device check fails, nothing is played and no task is added; the flow does not
        // wait here, and an armed "before work" checkpoint is still reached.
        exexec_reach_if_armed(kExexecBeforeWork, NODE_VIDEO, icon);
        return 0;
      }
      extask_add(EXTASK_VIDEO, icon, 0, kExexecVideoInterval);
      videos_play_video_icon(icon, 0);
      if (node_get_attr(icon, NODE_ATTR_VIDEO_STOP_WHEN)) {
        ScriptValue value;
        eval_clear_value(&value);
        // The stop condition is evaluated once on entry and its value handed on as if the trigger
        // had fired, so a condition that already holds is not missed. A failed evaluation is
        // ignored, but the value is freed either way.
        if (exeval_evaluate(icon, NODE_PROP_VIDEO_STOP, &value) == 0) {
          videos_trigger_fired(icon, NODE_PROP_VIDEO_STOP, &value);
        }
        eval_free_value(&value);
      }
      // A concurrent video leaves the kernel's state alone, and its user control option has no
      // effect, as the controller is shown only while the icon waits.
      if (!node_get_attr(icon, NODE_ATTR_VIDEO_CONCURRENT)) {
        exkernel_set_state(EXKERNEL_WAITING);
        if (node_get_attr(icon, NODE_ATTR_VIDEO_USER_CONTROL)) videos_controller().show(icon);
      }
      return 0;
    }
    case EXKERNEL_MSG_CLICK:
    case EXKERNEL_MSG_KEY:
      if (!node_get_attr(icon, NODE_ATTR_VIDEO_STOP_ON_KEY)) return 0;
      // The player stops, and so does the controller window, whose being
      // open keeps the video counted as playing.
      videos_stop_player();
      videos_controller().close();
      return 1;
    default: return 0;
  }
}
