// The Video icon at run time; see videos_icon.h.
#include "media/videos_icon.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <cstring>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extask.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "graphics/color.h"
#include "graphics/pal.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "media/videos.h"
#include "model/node.h"
#include "platform/pinvariant.h"
#include "platform/pmem.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "script/sfarg.h"

namespace {

// The controller's defaults: no window opens.
void videos_no_controller(NodeId) {}
void videos_no_controller_to_close() {}
constexpr VideosController kVideosNoController = {.show = videos_no_controller, .close = videos_no_controller_to_close};
// Both pointers are set at all times: the default entries do nothing, and videos_set_controller
// insists on a complete pair. So the code here calls show and close without a null test.
VideosController g_videos_controller = kVideosNoController;

// Checkpoints of an icon's work beginning and ending; the Video icon type.
constexpr int32_t kVideosCheckStart = 1;
constexpr int32_t kVideosCheckEnd = 2;
constexpr int32_t kVideosIconType = NODE_VIDEO;
// The trigger flags of the freeze and stop conditions: compared as truth
// values.
constexpr uint16_t kVideosTriggerFlags = EXTRIG_LOGICAL;
// The piece's world, whose icons a deletion notice and tag 32 name.
constexpr int32_t kVideosPieceWorld = 1;
// Tag 32: the display's node index and its object's role.
constexpr int32_t kVideosOverlayBytes = 8;
constexpr int32_t kVideosOverlayIndexAt = 2;
constexpr int32_t kVideosOverlayRoleAt = 6;
// The media variables of an icon.
constexpr int16_t kVideosMediaPosition = 8367;
constexpr int16_t kVideosMediaPlaying = 8368;
constexpr int16_t kVideosMediaLength = 8369;

// The tests run in this order so that the type is read only from a node that is non-zero and still
// valid. A current icon that has since been deleted therefore counts as no Video icon.
bool videos_is_video_icon(NodeId icon) { return icon && node_is_valid(icon) && node_get_type(icon) == NODE_VIDEO; }

bool videos_current_valid() { return videos_is_video_icon(videos_state()->current_icon); }

int32_t videos_property(NodeId icon, uint16_t property) { return exeval_get_integer(icon, property, 0); }

void videos_report(int32_t kind, NodeId icon) {
  if (experm_armed_kind() == kind) experm_reach_checkpoint(kind, kVideosIconType, icon);
}

// The bound test comes first so that the ready command is sent only when both slots have a driver.
// The disabled driver counts as bound, so true does not prove that a real player is attached.
bool videos_ready_now() { return videos_drivers_bound(videos_state()) && videos_ready() == 0; }

void videos_close_controller() { g_videos_controller.close(); }

// Tag 32 of the icon: the display icon and its object's role; false when
// the tag is missing, short or names no display.
bool videos_overlay_target(NodeId icon, NodeId* display, int16_t* role) {
  // The handle belongs to this function and is freed on every path past the next test. Neither
  // zero nor MGROUP_NO_MEMORY is a handle, so both leave before the free.
  const MemHandle data = ndgroup_get_prop_hand(icon, NODE_PROP_VIDEO_OVERLAY);
  if (!data || data == MGROUP_NO_MEMORY) return false;
  bool found = false;
  // The role occupies bytes 6-7, so 8 bytes are the least that both reads need.
  if (pmem_size(data) >= static_cast<size_t>(kVideosOverlayBytes)) {
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
    const uint16_t index = rmfmt_get16(bytes + kVideosOverlayIndexAt);
    *role = static_cast<int16_t>(rmfmt_get16(bytes + kVideosOverlayRoleAt));
    pmem_unlock(data);
    // Index 0 names no display. The role has already been written by then, so callers may use both
    // outputs only when the answer is true.
    if (index > 0) {
      *display = ndworld_node(kVideosPieceWorld, index);
      found = true;
    }
  }
  pmem_free(data);
  return found;
}

void videos_hide_overlay() {
  // Only the window is filled in. The rectangle stays all zero, the same placement
  // videos_place_overlay sends when the icon has no display object to lie over.
  VdoPlacement placement{};
  placement.window = sim_get_window();
  videos_set_overlay_window(&placement);
}

// Freeze with "end frame": the player goes back to the end frame when it
// stopped elsewhere.
void videos_seek_end_frame(NodeId icon) {
  const int32_t end = videos_property(icon, NODE_PROP_VIDEO_END);
  int32_t frame = 0;
  // A frame that cannot be read counts as the wrong one, so the seek is sent then too. With end
  // frame 500, a player that stopped at 498 is sent to 500, and one that stands at 500 gets no
  // command.
  if (videos_get_frame_raw(&frame) != 0 || frame != end) videos_seek(end);
}

bool videos_notice_holds(const IconNotice& notice, NodeId icon) {
  // Bytes 12-15 of the notice hold the handle of the set of deleted icons. The set holds bare
  // 16-bit node indices, so the world has to be compared as well: an icon with the same index in
  // another world would otherwise match.
  const MemHandle deleted = rmfmt_get32(notice.bytes + 12);
  return deleted && icon && ndworld_node_world(icon) == kVideosPieceWorld &&
         set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(icon)));
}

// Called for both INIT and RESTORE, since either can begin a run and playing needs the task step
// as well as the trigger action.
void videos_register_routines() {
  extask_set_kind_routine(EXTASK_VIDEO, videos_task_step);
  extrig_set_action(VIDEOS_TRIGGER_ACTION, videos_trigger_fired);
}

void videos_show_controller_of(NodeId icon) {
  if (node_get_attr(icon, NODE_ATTR_VIDEO_USER_CONTROL)) g_videos_controller.show(icon);
}

}  // namespace

void videos_set_controller(const VideosController* controller) {
  PINVARIANT(!controller || (controller->show && controller->close), "the video controller is installed whole");
  // The pair is copied, so the caller's structure need not outlive the call. Null goes back to the
  // entries that do nothing.
  g_videos_controller = controller ? *controller : kVideosNoController;
}
const VideosController& videos_controller() { return g_videos_controller; }

// Startup only reads the settings; drivers are bound later, when something needs them. Restoring
// works from the kernel's shown icon, because the module reports a state length of 0.
int32_t videos_module_proc(EngineMessage* message) {
  VideoState* state = videos_state();
  switch (message->type) {
    case EX_MSG_STARTUP: videos_load_settings(state); return 0;
    case EX_MSG_INIT:
      videos_register_routines();
      message->state_length = 0;
      return 0;
    case EX_MSG_RESTORE: {
      videos_register_routines();
      const NodeId icon = exkernel_shown_icon();
      if (!videos_is_video_icon(icon)) return 0;
      videos_ensure_drivers(state);
      // The result of ensuring the drivers is not used; this test decides. After a failure the
      // disabled driver may be bound, and the icon is then played against it without a device.
      if (!videos_drivers_bound(state)) return 0;
      // Resume is 0, so the video starts again at its start frame and its freeze and stop triggers
      // are registered anew.
      videos_play_video_icon(icon, 0);
      if (!node_get_attr(icon, NODE_ATTR_VIDEO_CONCURRENT)) videos_show_controller_of(icon);
      return 0;
    }
    case EX_MSG_FREE:
      videos_close_all();
      videos_close_controller();
      return 0;
    case EX_MSG_DISCARD:
      if (videos_ready_now()) {
        videos_reset_player();
        videos_stop_player();
        videos_close_controller();
        state->current_icon = 0;
      }
      return 0;
    case EX_MSG_FREEZE:
      if (videos_ready_now()) videos_stop_player();
      // Closed whether or not the player is ready, since the window does not depend on the device.
      videos_close_controller();
      return 0;
    case EX_MSG_UNFREEZE: {
      const NodeId icon = exkernel_shown_icon();
      if (exkernel_state() != EXKERNEL_WAITING || !videos_is_video_icon(icon)) return 0;
      // Resume is 1: playing goes on from where EX_MSG_FREEZE stopped the player, and the triggers
      // are not registered a second time, as freezing left them in place.
      videos_play_video_icon(icon, 1);
      videos_show_controller_of(icon);
      return 0;
    }
    case EX_MSG_ICON_NOTICE:
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED && videos_notice_holds(message->notice, state->current_icon)) {
        videos_reset_display();
        state->current_icon = 0;
      }
      return 0;
    case EX_MSG_WINDOW_SHOWN:
    case EX_MSG_WINDOW_MOVED:
      // The overlay's rectangle is given in screen coordinates, so it must be worked out again
      // whenever the presentation window moves or appears, although the display object itself has
      // not moved.
      if (state->overlay_entry && state->current_icon && sim_get_window()) videos_place_overlay(state->current_icon);
      return 0;
    case EX_MSG_WINDOW_GONE:
      if (videos_ready_now()) videos_stop_player();
      videos_hide_overlay();
      videos_close_controller();
      return 0;
    default: return 0;
  }
}

// Prepares the devices and then starts the player. The icon must become the current one before the
// frame limits are worked out, because videos_end_frame and videos_get_length answer for the
// current icon. Audio, frame numbers, display and overlay are set before the play command, so the
// first frames already appear as the icon asks. Waiting for the end is left to videos_task_step.
void videos_play_video_icon(NodeId icon, int32_t resume) {
  videos_hide_overlay();
  const ColorRef key = color_get_key_color();
  const GdiId palette = color_get_palette();
  const int32_t index = palette ? ppal_nearest_index(palette, key) : pal_nearest_system_index(key);
  // A negative index, meaning no match, is raised to 0 so that the overlay always gets a usable
  // entry.
  videos_set_key_color(std::max(index, 0), key);
  videos_set_current_icon(icon);
  const int32_t speed = node_get_attr(icon, NODE_ATTR_VIDEO_SPEED);
  videos_set_speed(speed);
  const int32_t start = std::max(videos_property(icon, NODE_PROP_VIDEO_START), 0);
  const int32_t last = videos_end_frame();
  // The end frame is applied again because videos_end_frame leaves it out while the video dialog
  // is open. With 1000 frames and an end frame of 2000, the target is 1000.
  const int32_t target = std::min(videos_property(icon, NODE_PROP_VIDEO_END), last);
  // The start is limited by the device's frames, not by the end frame:
  // limited by the end frame it could never lie above it, and an end below
  // the start could not play in reverse.
  const int32_t seek_frame = std::min(std::max(videos_get_length(), 1), start);
  // With 1000 frames, start 800 and end 200 give target 200 and seek frame 800, so the player runs
  // in reverse. Equal frames count as forward. The direction comes from the icon's own frames on
  // resume too, so an interrupted reverse play continues in reverse.
  const int32_t reverse = target < seek_frame ? 1 : 0;
  const int32_t normal = speed == VIDEOS_NORMAL_SPEED ? 1 : 0;
  if (!resume) videos_seek(seek_frame);
  videos_set_audio(VIDEOS_CHANNEL_1, node_get_attr(icon, NODE_ATTR_VIDEO_AUDIO_1));
  videos_set_audio(VIDEOS_CHANNEL_2, node_get_attr(icon, NODE_ATTR_VIDEO_AUDIO_2));
  videos_show_frame_numbers(node_get_attr(icon, NODE_ATTR_VIDEO_FRAME_NUMBERS));
  videos_set_display(node_get_attr(icon, NODE_ATTR_VIDEO_ON));
  videos_place_overlay(icon);
  videos_report(kVideosCheckStart, icon);
  // Speed 0 sends no play command, so the player keeps showing the frame it was sent to.
  if (speed != 0) videos_play_to(std::max(target, 0), normal, reverse);
  if (!resume) {
    // An icon that never freezes needs no freeze trigger: videos_task_step switches its display
    // off as soon as playing ends.
    if (node_get_attr(icon, NODE_ATTR_VIDEO_FREEZE) != VIDEOS_FREEZE_NEVER) {
      extrig_register(VIDEOS_TRIGGER_ACTION, icon, static_cast<int16_t>(NODE_PROP_VIDEO_FREEZE), kVideosTriggerFlags);
    }
    if (node_get_attr(icon, NODE_ATTR_VIDEO_STOP_WHEN)) {
      extrig_register(VIDEOS_TRIGGER_ACTION, icon, static_cast<int16_t>(NODE_PROP_VIDEO_STOP), kVideosTriggerFlags);
    }
  }
}

// Answers 1 while the icon still has something to wait for and 0 once its work is finished. The
// end is found by polling the player, not by a notice from the driver.
int32_t videos_task_step(NodeId icon, int32_t) {
  // Without drivers nothing will ever play, so the waiting icon is released at once; otherwise the
  // flow would stay at it.
  if (!videos_drivers_bound(videos_state())) {
    videos_report(kVideosCheckEnd, icon);
    exkernel_wait_done(icon);
    return 0;
  }
  // An open controller window also counts as playing, so the icon does not end while the user
  // still has the controls.
  if (videos_is_playing()) return 1;
  videos_report(kVideosCheckEnd, icon);
  const bool waits = !node_get_attr(icon, NODE_ATTR_VIDEO_CONCURRENT);
  // An icon that the flow waits at finishes only while it is the shown icon. A concurrent one
  // finishes wherever the flow has gone.
  if (waits && icon != exkernel_shown_icon()) return 1;
  const int32_t freeze = node_get_attr(icon, NODE_ATTR_VIDEO_FREEZE);
  if (freeze == VIDEOS_FREEZE_NEVER) {
    videos_set_display(0);
  } else {
    if (freeze == VIDEOS_FREEZE_END) videos_seek_end_frame(icon);
    // The condition is evaluated here because videos_trigger_fired ignores it during play. If it
    // already holds, the display goes off and the trigger is dropped. If not, the last frame stays
    // visible and the trigger is kept to remove it later.
    if (exeval_get_truth(icon, NODE_PROP_VIDEO_FREEZE, 0)) {
      videos_set_display(0);
      extrig_unregister_property(icon, static_cast<int16_t>(NODE_PROP_VIDEO_FREEZE));
    } else {
      videos_set_display(1);
    }
  }
  if (!exkernel_is_frozen() && waits) exkernel_wait_done(icon);
  // Once playing has ended there is nothing left to stop. The freeze trigger, in contrast, may
  // have to live on.
  extrig_unregister_property(icon, static_cast<int16_t>(NODE_PROP_VIDEO_STOP));
  return 0;
}

void videos_trigger_fired(NodeId icon, int16_t property, const ScriptValue* value) {
  // A trigger can outlast its icon's turn as the current one. Acting on it then would stop or
  // blank another icon's video.
  if (icon != videos_state()->current_icon || !value || !eval_truth_of(value)) return;
  if (property == static_cast<int16_t>(NODE_PROP_VIDEO_FREEZE)) {
    // The freeze condition matters only after playing. If it comes true earlier, videos_task_step
    // finds it when the player stops.
    if (videos_is_playing()) return;
    videos_set_display(0);
    extrig_unregister_property(icon, property);
    videos_close_controller();
  } else if (property == static_cast<int16_t>(NODE_PROP_VIDEO_STOP)) {
    videos_stop_player();
    // The controller has to go as well: while it is open videos_is_playing answers 1, and
    // videos_task_step could not finish the icon.
    videos_close_controller();
    // The freeze condition may have come true during play, when its trigger was ignored, so it is
    // evaluated again now. An icon that never freezes is left to videos_task_step, which switches
    // its display off.
    if (node_get_attr(icon, NODE_ATTR_VIDEO_FREEZE) != VIDEOS_FREEZE_NEVER &&
        exeval_get_truth(icon, NODE_PROP_VIDEO_FREEZE, 0)) {
      videos_set_display(0);
    }
  }
}

void videos_erase() {
  // This may return early, with no drivers bound or the devices not answering. The triggers and
  // the current icon are cleared below all the same.
  videos_reset_display();
  VideoState* state = videos_state();
  if (videos_current_valid()) {
    extrig_unregister_property(state->current_icon, static_cast<int16_t>(NODE_PROP_VIDEO_FREEZE));
    extrig_unregister_property(state->current_icon, static_cast<int16_t>(NODE_PROP_VIDEO_STOP));
  }
  state->current_icon = 0;
}

void videos_reset_display() {
  if (!videos_drivers_bound(videos_state())) return;
  // Closed before the devices are checked, so the window goes away even when they do not answer.
  videos_close_controller();
  // The argument 1 lets the check show its alert. The commands below are sent only to devices
  // found usable.
  if (videos_check_devices(1) != VIDEOS_USABLE) return;
  videos_hide_overlay();
  videos_stop_player();
  videos_set_display(0);
}

void videos_display_changed(NodeId display) {
  const VideoState* state = videos_state();
  if (!state->overlay_entry || !state->current_icon) return;
  NodeId target = 0;
  int16_t role = 0;
  // The overlay follows just the one display named by the current icon, so changes to other
  // displays send nothing to the driver.
  if (videos_overlay_target(state->current_icon, &target, &role) && target == display) {
    videos_place_overlay(state->current_icon);
  }
}

void videos_place_overlay(NodeId icon) {
  if (!videos_state()->overlay_entry) return;
  VdoPlacement placement{};
  const WindowId window = sim_get_window();
  placement.window = window;
  NodeId display = 0;
  int16_t role = 0;
  Rect rect{};
  // When the icon names no display, or the object's rectangle cannot be had, the placement keeps
  // its zero rectangle and the overlay is hidden rather than left at an old place.
  if (videos_overlay_target(icon, &display, &role) && exobj_get_object_rect(display, role, &rect)) {
    Point top_left{rect.left, rect.top};
    Point bottom_right{rect.right, rect.bottom};
    // Each corner is converted in two steps: first into the presentation window's client area,
    // then into the desktop's coordinates, which the driver is given.
    screen_point_to_client(&top_left);
    screen_point_to_client(&bottom_right);
    const PPoint a = pwin_client_to_screen(window, PPoint{top_left.x, top_left.y});
    const PPoint b = pwin_client_to_screen(window, PPoint{bottom_right.x, bottom_right.y});
    placement.left = a.x;
    placement.top = a.y;
    placement.right = b.x;
    placement.bottom = b.y;
  }
  videos_set_overlay_window(&placement);
}

NodeId videos_get_current_icon() { return videos_state()->current_icon; }

void videos_set_current_icon(NodeId icon) {
  VideoState* state = videos_state();
  // Setting the same icon again must not raise the MediaLength trigger. For a new icon the field
  // is changed before the notice, so that conditions evaluated by it already see the new icon.
  if (state->current_icon == icon) return;
  state->current_icon = icon;
  // MediaLength of a Video icon is the device's frame count only while it
  // is the current one.
  extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint32_t>(kVideosMediaLength));
}

int32_t videos_start_frame() {
  if (!videos_current_valid()) return 0;
  return std::max(videos_property(videos_state()->current_icon, NODE_PROP_VIDEO_START), 0);
}

// The last frame that may be played, at least 1. If the count cannot be read, the limit stays
// 65535. With 54000 frames and an end frame of 1200 the answer is 1200, but while the video dialog
// is open it is 54000, which leaves the whole range open there.
int32_t videos_end_frame() {
  int32_t last = VIDEOS_FRAME_LIMIT;
  if (videos_current_valid()) {
    const NodeId icon = videos_state()->current_icon;
    int32_t count = 0;
    if (videos_player_call(videos_state(), VDO_FRAME_COUNT, reinterpret_cast<uintptr_t>(&count)) == 0) {
      last = count;
    }
    if (!engine_hooks.dlgvideo_is_open()) last = std::min(last, videos_property(icon, NODE_PROP_VIDEO_END));
  }
  return std::max(last, 1);
}

int32_t videos_get_length() {
  // Two different fallbacks: 65535 without a valid current icon, but 0 when the player does not
  // give its count. videos_play_video_icon raises that 0 to 1.
  if (!videos_current_valid()) return VIDEOS_FRAME_LIMIT;
  int32_t count = 0;
  if (videos_player_call(videos_state(), VDO_FRAME_COUNT, reinterpret_cast<uintptr_t>(&count)) != 0) return 0;
  return count;
}

int32_t videos_get_frame_var() {
  videos_ensure_drivers(videos_state());
  int32_t frame = 0;
  if (videos_get_frame_raw(&frame) != 0) return 0;
  return frame;
}

int32_t videos_is_done() {
  videos_ensure_drivers(videos_state());
  // Done means not playing, so an open controller window makes this 0 even when the player stands
  // still.
  return videos_is_playing() == 0 ? 1 : 0;
}

int32_t videos_is_responding() {
  VideoState* state = videos_state();
  videos_ensure_drivers(state);
  // The built-in drivers answer most commands with success, readiness among them. Their entries
  // are compared first so that a missing device is not reported as responding.
  if (state->player_entry == videos_none_driver || state->player_entry == videos_disabled_driver) return 0;
  return videos_ready() == 0 ? 1 : 0;
}

// Answers 1 when the value was set and 0 when the variable is not handled here. The first three
// variables concern the player and need no icon; the media variables are given only for a Video
// icon.
int32_t videos_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  switch (variable) {
    case VIDEOS_VAR_FRAME: eval_make_integer(videos_get_frame_var(), value); return 1;
    case VIDEOS_VAR_DONE: eval_make_integer(videos_is_done(), value); return 1;
    case VIDEOS_VAR_RESPONDING: eval_make_integer(videos_is_responding(), value); return 1;
    default: break;
  }
  if (!videos_is_video_icon(icon)) return 0;
  switch (variable) {
    case kVideosMediaPosition: {
      int32_t frame = 0;
      // Unlike VIDEOS_VAR_FRAME, this does not bind the drivers first. A position that cannot be
      // read is given as 0.
      if (videos_get_frame_raw(&frame) != 0) frame = 0;
      eval_make_integer(frame, value);
      return 1;
    }
    case kVideosMediaPlaying: eval_make_integer(videos_is_done() ? 0 : 1, value); return 1;
    case kVideosMediaLength: eval_make_integer(videos_get_length(), value); return 1;
    default: return 0;
  }
}

int32_t videos_display_function(int32_t count, ScriptValue* first) {
  // The script functions bind the drivers themselves, since a script may call them before any
  // Video icon has run.
  videos_ensure_drivers(videos_state());
  videos_set_display(sfarg_integer(count, first, 0) != 0 ? 1 : 0);
  return 0;
}

int32_t videos_sound_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  videos_set_audio(sfarg_integer(count, first, 0), sfarg_integer(count, first, 1) != 0 ? 1 : 0);
  return 0;
}

int32_t videos_speed_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  const int32_t n = sfarg_integer(count, first, 0);
  // Speeds beyond 5 in either direction are ignored, and the player carries on as it was.
  if (n > VIDEOS_FASTEST || n < -VIDEOS_FASTEST) return 0;
  // The sign gives the direction and the size the speed: 3 plays forward to the end frame at
  // normal speed, -2 plays back to the start frame at speed 2, and 0 stops. The speed is set
  // before the play command so that it applies to that play.
  if (n > 0) {
    videos_set_speed(n);
    videos_play_to(videos_end_frame(), n == VIDEOS_NORMAL_SPEED ? 1 : 0, 0);
  } else if (n < 0) {
    videos_set_speed(-n);
    videos_play_to(videos_start_frame(), 0, 1);
  } else {
    videos_stop_player();
  }
  return 0;
}

int32_t videos_text_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  const std::string text = sfarg_text(count, first, 0);
  VdoText record{};
  // The record points into the local string, so the text is valid only for the length of the
  // driver call.
  record.text = text.c_str();
  record.number = static_cast<int16_t>(sfarg_integer(count, first, 1));
  record.frame_numbers =
      videos_current_valid() ? node_get_attr(videos_state()->current_icon, NODE_ATTR_VIDEO_FRAME_NUMBERS) : 0;
  videos_player_call(videos_state(), VDO_TEXT, reinterpret_cast<uintptr_t>(&record));
  return 0;
}

int32_t videos_pause_function(int32_t, ScriptValue*) {
  videos_ensure_drivers(videos_state());
  videos_stop_player();
  return 0;
}

int32_t videos_play_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  const int32_t frame = sfarg_integer(count, first, 0);
  int32_t current = 0;
  videos_get_frame_raw(&current);
  // The direction follows from where the player stands: at frame 900, a call with 300 plays in
  // reverse and one with 1200 plays forward.
  videos_play_to(frame, videos_state()->speed == VIDEOS_NORMAL_SPEED ? 1 : 0, frame < current ? 1 : 0);
  return 0;
}

int32_t videos_step_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  if (sfarg_integer(count, first, 0) != 0) {
    videos_step_forward();
  } else {
    videos_step_back();
  }
  return 0;
}

int32_t videos_seek_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  videos_seek(sfarg_integer(count, first, 0));
  return 0;
}

int32_t videos_chroma_key_function(int32_t count, ScriptValue* first) {
  // Without a presentation window there is nothing to key, so the function leaves before any
  // driver is loaded.
  if (!sim_get_window()) return 0;
  videos_ensure_drivers(videos_state());
  uint32_t color = 0;
  if (count >= 3) {
    // Each argument is a 16-bit intensity; its high byte is the component.
    const auto component = [&](int32_t index) {
      return static_cast<uint32_t>(sfarg_integer(count, first, index) / 256) & 0xFF;
    };
    // Red takes the lowest byte. The arguments 65535, 32768 and 0 give the components 255, 128 and
    // 0, which make the colour 0x0080FF. With fewer than three arguments the first is taken as a
    // complete colour in this form.
    color = component(0) | (component(1) << 8) | (component(2) << 16);
  } else {
    color = static_cast<uint32_t>(sfarg_integer(count, first, 0));
  }
  videos_set_key_color(pal_nearest_system_index(color), color);
  return 0;
}

MemHandle videos_send_function(int32_t count, ScriptValue* first) {
  videos_ensure_drivers(videos_state());
  const std::string text = sfarg_text(count, first, 0);
  char answer[VDO_ANSWER_SIZE] = "";
  VdoSend record{};
  record.text = text.c_str();
  record.value = sfarg_integer(count, first, 1);
  record.answer = answer;
  // A failed command gives the script an empty text, whatever the driver may have left in the
  // buffer.
  if (videos_player_call(videos_state(), VDO_SEND, reinterpret_cast<uintptr_t>(&record)) != 0) answer[0] = '\0';
  // A driver that fills the whole buffer may leave no terminating zero, and the text is read up to
  // one below.
  answer[VDO_ANSWER_SIZE - 1] = '\0';
  return sfarg_new_text(answer);
}

int32_t videos_media_play(NodeId icon) {
  // A script's play is a full start: it seeks to the start frame and registers the triggers,
  // rather than continuing after videos_media_pause.
  videos_play_video_icon(icon, 0);
  videos_show_controller_of(icon);
  return 1;
}

int32_t videos_media_pause(NodeId, int32_t pause) {
  // Only pausing is done here. A request to go on answers 0 and leaves the player alone.
  if (!pause) return 0;
  videos_stop_player();
  return 1;
}

int32_t videos_media_seek(NodeId, int32_t frame) {
  videos_seek(frame);
  return 1;
}

void videos_icon_register_functions() {
  // The letters give the argument types in order: L is read as an integer, S as a text. VideoSend
  // alone has a text row, because its function answers with a memory handle instead of an integer.
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31063, "L", videos_display_function),  // VideoDisplay
      sfunc_integer_row(31064, "LL", videos_sound_function),  // VideoSound
      sfunc_integer_row(31065, "L", videos_speed_function),  // VideoSpeed
      sfunc_integer_row(31087, "SL", videos_text_function),  // VideoText
      sfunc_integer_row(31134, "", videos_pause_function),  // VideoPause
      sfunc_integer_row(31135, "L", videos_play_function),  // VideoPlay
      sfunc_integer_row(31136, "L", videos_step_function),  // VideoStep
      sfunc_integer_row(31137, "L", videos_seek_function),  // VideoSeek
      sfunc_integer_row(31138, "LLL", videos_chroma_key_function),  // VideoChromaKey
      sfunc_text_row(31139, "SL", videos_send_function),  // VideoSend
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
