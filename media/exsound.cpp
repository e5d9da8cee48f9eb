// Sound playback of the running piece (see exsound.h for the invariants).
#include "media/exsound.h"

#include <cmath>
#include <cstring>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndchunk.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/experm.h"
#include "engine/extrig.h"
#include "engine/hooks.h"
#include "engine/task.h"
#include "media/imsdef.h"
#include "media/waveout.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/title.h"
#include "graphics/sndsvc.h"
#include "resources/alertids.h"

namespace {

// The completion task's interval and record (a bare task header).
constexpr uint32_t kExsoundTaskInterval = 100;
// Trigger kind 1 (a system variable) and SoundPlaying's id.
constexpr int32_t kExsoundTrigVariable = 1;
constexpr uint32_t kExsoundSoundPlaying = 8321;
// Checkpoint kinds (engine/experm) of an icon's work beginning and ending.
constexpr int32_t kExsoundCheckStart = 1;
constexpr int32_t kExsoundCheckEnd = 2;
// Alert 90's sub-messages and the longest title and error text it shows.
constexpr int32_t kExsoundAlertProblem = 1;
constexpr int32_t kExsoundAlertDriver = 2;
// Equal to the sub-message number above but unrelated to it: this one is the answer compared with
// what message_alert returns.
constexpr int32_t kExsoundAlertStop = 2;
constexpr int32_t kExsoundTitleSize = 410;
constexpr int32_t kExsoundErrorSize = 256;
// 16.16 per percent of speed.
constexpr double kExsoundPercentRate = 655.36;
// The piece's world, whose icons a deletion notice names.
constexpr int32_t kExsoundPieceWorld = 1;

// One record serves the whole module, so at most one sound is current. exsound_play halts the old
// sound before it fills in the new one, and exsound_init and exsound_shutdown reset every field.
struct ExsoundState {
  bool errors_off = false;
  bool playing = false;
  int32_t completion_task = 0;
  bool in_service = false;
  // Set when a sound ends while in_service is true. The completion task then runs exsound_complete
  // on its next turn.
  bool completion_pending = false;
  bool wait = false;
  NodeId icon = 0;
  // The kernel's current icon when the wait began. It can differ from icon, for example when a
  // button's sound plays with icon 0.
  NodeId waiting_icon = 0;
  NodeId deferred_icon = 0;
  int32_t play_count = 0;
  int32_t data_length = 0;
  int32_t chunk_size = 0;
  bool perpetual = false;
  bool deferred = false;
  MemHandle chunk_list = 0;
  bool list_is_icons = false;  // the list is an icon's list object, else the module's copy
  // Names the chunk that loaded_block and loaded_length describe. It is kept between reads, so
  // successive reads within one chunk load it once.
  int32_t loaded_chunk = 0;  // 0: none
  MemHandle loaded_block = 0;
  int32_t loaded_length = 0;
  bool preview = false;
};

ExsoundState g_exsound;

// The list of the sound: an icon's list object goes back without being
// stored; a button's copy is freed.
void exsound_release_list() {
  ExsoundState& s = g_exsound;
  // The chunk is released through its list, so this must come before the list itself is released
  // or freed.
  if (s.loaded_chunk && s.chunk_list) chunk_release(s.chunk_list, s.loaded_chunk);
  s.loaded_chunk = 0;
  s.loaded_block = 0;
  s.loaded_length = 0;
  if (!s.chunk_list) return;
  if (s.list_is_icons) {
    ndchunk_release_list(s.chunk_list, 0);
  } else {
    mem32_free(s.chunk_list);
  }
  s.chunk_list = 0;
  s.list_is_icons = false;
}

void exsound_clear_service() {
  g_exsound.in_service = false;
  g_exsound.completion_pending = false;
}

void exsound_report_checkpoint(int32_t kind, NodeId icon) {
  if (icon && experm_armed_kind() == kind) experm_reach_checkpoint(kind, NODE_SOUND, icon);
}

// Alert 90 with the icon's title and the code's text, unless the author
// asked for no further sound errors.
void exsound_report_error(NodeId icon, int32_t code) {
  if (g_exsound.errors_off) return;
  char title[kExsoundTitleSize] = "";
  if (icon) title_get_title(icon, title, kExsoundTitleSize);
  char text[kExsoundErrorSize] = "";
  wo_get_error_text(text, kExsoundErrorSize, code);
  const char* title_arg = title;
  const char* text_arg = text;
  if (message_alert(ALERT_SOUND_PROBLEM, kExsoundAlertProblem, kExsoundAlertDriver, title_arg, text_arg) ==
      kExsoundAlertStop) {
    // Holds until exsound_init or exsound_shutdown rebuilds the state; later sounds do not clear
    // it.
    g_exsound.errors_off = true;
  }
}

// The common way out when exsound_play does not start output. It reaches whichever of the two
// sound checkpoints is armed, then gives the list back. Before exsound_begin_playing has
// succeeded, exsound_complete returns at once because playing is false; afterwards it ends the
// sound in full and releases a waiter.
void exsound_abandon(NodeId icon) {
  if (icon) {
    const int32_t kind = experm_armed_kind();
    if (kind == kExsoundCheckStart || kind == kExsoundCheckEnd) experm_reach_checkpoint(kind, NODE_SOUND, icon);
  }
  exsound_clear_service();
  exsound_release_list();
  exsound_complete();
}

bool exsound_begin_playing(NodeId icon, int32_t wait, int32_t concurrency) {
  ExsoundState& s = g_exsound;
  // Refuses before any state changes, so the caller's exsound_abandon finds no sound to complete.
  if (s.data_length <= 0) return false;
  s.icon = icon;
  s.wait = wait != 0;
  // Set before the notifications below, so that code they run already sees exsound_is_playing
  // answer 1.
  s.playing = true;
  // Both conditions are needed to hold the kernel: a concurrent sound may be started with wait
  // set, yet the flow goes on and waiting_icon stays 0.
  if (s.wait && concurrency == EXSOUND_WAIT_UNTIL_DONE) {
    exkernel_set_state(EXKERNEL_WAITING);
    s.waiting_icon = exkernel_current_icon();
  }
  if (icon) {
    exsound_report_checkpoint(kExsoundCheckStart, icon);
    extrig_notify(EXSOUND_TRIGGER_EVENT, icon);
  }
  extrig_notify(kExsoundTrigVariable, kExsoundSoundPlaying);
  return true;
}

int32_t exsound_completion_task(TimedTask* task) {
  ExsoundState& s = g_exsound;
  // Finishes a sound whose end came during exsound_service_playback, now that no service call is
  // in progress.
  if (s.completion_pending) {
    s.completion_pending = false;
    exsound_complete();
    if (s.completion_task == task->id) s.completion_task = 0;
    return TASK_FINISHED;
  }
  if (waveout_service() == 1) return 0;
  if (s.completion_task == task->id) s.completion_task = 0;
  return TASK_FINISHED;
}

// The rate of a speed in percent: truncated, never below 1 (a speed of 0
// or less, or one too large to hold, would stop or wrap the output).
int32_t exsound_rate_of_percent(double percent) {
  // 100 percent gives 65536, which is 1.0 in 16.16; 50 gives 32768; 0.001 gives 0.65536, which
  // truncates to 0 and is raised to 1 below.
  const double rate = std::trunc(percent * kExsoundPercentRate);
  // Written as a negated comparison so that a NaN also ends up as 1.
  if (!(rate >= 1.0)) return 1;
  // Reached from 3276800 percent upwards. The test must precede the cast, because converting a
  // double outside the int32_t range is undefined.
  if (rate > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(rate);
}

// Whether the deletion notice names the icon.
bool exsound_notice_holds(const IconNotice& notice, NodeId icon) {
  // Bytes 12 to 15 of the notice hold the handle of a set of node indexes. The set carries no
  // world, so the icon's world is checked first: an icon elsewhere could have the same index.
  const MemHandle deleted = rmfmt_get32(notice.bytes + 12);
  return deleted && icon && ndworld_node_world(icon) == kExsoundPieceWorld &&
         set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(icon)));
}

}  // namespace

int32_t exsound_init() {
  // Overwrites the state without releasing a list it may hold, so this must not run while a sound
  // is current.
  g_exsound = ExsoundState{};
  return waveout_init() == 0 ? 1 : 0;
}

void exsound_shutdown() {
  // Cleared first so that the completion inside exsound_halt skips its wait branch and does not
  // resume the kernel or run a deferred icon.
  g_exsound.wait = false;
  exsound_halt();
  waveout_shutdown();
  g_exsound = ExsoundState{};
}

int32_t exsound_start_icon_sound(NodeId icon, int32_t wait) {
  // Only the sound data comes from the resolved icon; the conditions and attributes below are read
  // from the icon that was passed in.
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return 0;
  MemHandle list = ndchunk_get_list(resolved);
  if (!list) return 0;
  // Without wait the start condition is not evaluated and the sound begins regardless.
  const int32_t begin = wait ? exeval_get_truth(icon, NODE_PROP_SOUND_START, 1) : 1;
  const int32_t mode = node_get_attr(icon, NODE_ATTR_SOUND_PLAY);
  const int32_t concurrency = node_get_attr(icon, NODE_ATTR_SOUND_TIMING);
  exsound_play(icon, list, wait, begin, concurrency, mode);
  // Means that a list was found and handed to exsound_play, whose own result is not passed on.
  return 1;
}

int32_t exsound_play(NodeId icon, MemHandle chunk_list, int32_t wait, int32_t begin, int32_t concurrency,
                     int32_t play_mode) {
  ExsoundState& s = g_exsound;
  // Must come before the fields are overwritten: it completes the earlier sound, releasing its
  // waiter, and gives back the earlier list.
  exsound_halt();
  // The list is the module's from here: an icon's list object is released
  // as such; a button's list stays the caller's, so a copy is read.
  if (icon) {
    s.chunk_list = chunk_list;
    s.list_is_icons = true;
  } else {
    s.chunk_list = chunk_list ? mem32_duplicate(chunk_list) : 0;
    s.list_is_icons = false;
  }
  s.perpetual = concurrency == EXSOUND_PERPETUAL;
  // A perpetual sound goes on even with a false start condition, because its triggers still have
  // to be registered further down.
  if (!begin && !s.perpetual) {
    exsound_abandon(icon);
    return 0;
  }
  const NodeId resolved = icon ? clib_resolve_icon(icon) : 0;
  if ((icon && !resolved) || !s.chunk_list) {
    exsound_abandon(icon);
    return 0;
  }
  int32_t size = 0;
  // Chunk 1 is the header; sample data starts at SOUND_FIRST_DATA_CHUNK. The copy belongs to this
  // method, so each early exit below frees it.
  MemHandle header = chunk_take_copy(s.chunk_list, 1, &size);
  if (!header) {
    exsound_abandon(icon);
    return 0;
  }
  SoundHeader fields{};
  int32_t checked = -6;
  {
    auto* bytes = static_cast<uint8_t*>(pmem_lock(header));
    const int32_t held = mem32_size(header);
    // The directory length can exceed the block really held; the smaller one keeps the header
    // reader inside the block.
    if (size > held) size = held;
    imsdef_no_swap_block(bytes, bytes);
    checked = imsdef_read_header(bytes, size, &fields);
    pmem_unlock(header);
  }
  if (checked != 0) {
    exsound_report_error(resolved, EXSOUND_BAD_HEADER);
    mem32_free(header);
    exsound_abandon(icon);
    return 0;
  }
  s.data_length = fields.data_length;
  s.chunk_size = fields.chunk_size;
  // Without an icon only "once" is used.
  int32_t count = 1;
  bool play = true;
  if (icon && play_mode == EXSOUND_TIMES) {
    count = exeval_get_integer(icon, NODE_PROP_SOUND_COUNT, 1);
    play = count >= 1;
  } else if (icon && play_mode == EXSOUND_UNTIL_TRUE) {
    // No fixed count: the sound is ended by the stop trigger registered below. A perpetual sound
    // does not test its stop condition here.
    count = -1;
    play = s.perpetual || !exeval_get_truth(icon, NODE_PROP_SOUND_STOP, 0);
  }
  if (!play) {
    mem32_free(header);
    exsound_abandon(icon);
    return 0;
  }
  // Marks the sound as playing before output starts, so that a failure after this point goes
  // through the full completion and does not strand a waiting icon.
  if (!exsound_begin_playing(icon, wait, concurrency)) {
    mem32_free(header);
    exsound_abandon(icon);
    return 0;
  }
  if (icon && play_mode == EXSOUND_UNTIL_TRUE) {
    extrig_register(EXSOUND_TRIGGER_ACTION, icon, NODE_PROP_SOUND_STOP, EXTRIG_LOGICAL);
  }
  if (s.perpetual && icon) {
    extrig_register(EXSOUND_TRIGGER_ACTION, icon, NODE_PROP_SOUND_START, EXTRIG_LOGICAL);
    extrig_register(EXSOUND_TRIGGER_ACTION, icon, NODE_PROP_SOUND_SPEED, 0);
  }
  s.play_count = count;
  if (!begin) {
    // A perpetual sound whose start condition is false: its triggers start
    // it once the condition turns true.
    mem32_free(header);
    // Completes the sound just marked as playing, which also releases a waiter, so the flow goes
    // on while the triggers watch. The result is 1 although nothing is heard yet.
    exsound_abandon(icon);
    return 1;
  }
  // From this call on the header is no longer freed here, whether the start succeeds or fails.
  const int32_t error = waveout_start(header, size, count, exsound_get_speed(icon));
  if (error) {
    exsound_report_error(resolved, error);
    exsound_abandon(icon);
    return 0;
  }
  // A task left from an earlier sound is reused, so that two do not service the output at once.
  if (!s.completion_task) {
    TimedTask record{};
    s.completion_task =
        task_add(0, &record, sizeof record, exsound_completion_task, kExsoundTaskInterval, TASK_ENGINE);
    if (!s.completion_task) waveout_stop(0);
  }
  return 1;
}

void exsound_preview_icon(NodeId icon) {
  g_exsound.preview = true;
  if (!exsound_start_icon_sound(icon, 0)) g_exsound.preview = false;
}

// With force the output is stopped even if no sound is marked as playing; otherwise an idle module
// is left alone and 0 is returned.
int32_t exsound_stop_sound(int force) {
  int32_t error = 0;
  if (g_exsound.playing || force) error = waveout_stop(force);
  // A sound still marked playing (its output never started, or the stop
  // failed) completes here, so that no waiter is left behind.
  if (g_exsound.playing) {
    exsound_clear_service();
    exsound_release_list();
    exsound_complete();
  }
  return error;
}

// Unlike exsound_stop_sound, this gives the list back even when nothing plays and reports no
// error. Callers can rely on playing being false and no list being held afterwards, unless
// in-flight notifications start another sound.
void exsound_halt() {
  if (g_exsound.playing) {
    g_exsound.perpetual = false;
    waveout_stop(0);
    if (g_exsound.playing) {
      exsound_clear_service();
      exsound_complete();
    }
  }
  exsound_release_list();
}

int32_t exsound_is_playing() { return g_exsound.playing ? 1 : 0; }

NodeId exsound_get_playing_icon() { return g_exsound.playing ? g_exsound.icon : 0; }

// Moves the output along without running completion inside the caller: an end reached here is only
// noted in completion_pending, and triggers and waiters are dealt with later by the completion
// task.
void exsound_service_playback() {
  if (!g_exsound.playing) return;
  g_exsound.in_service = true;
  waveout_service();
  g_exsound.in_service = false;
}

// The icon is used by exsound_complete, when a sound that was started with wait ends and the
// waiting icon is not the sound's own.
void exsound_defer_icon(NodeId icon) {
  g_exsound.deferred_icon = icon;
  g_exsound.deferred = true;
}

int32_t exsound_read_data(int32_t offset, int32_t count, void* destination) {
  ExsoundState& s = g_exsound;
  // A count of zero or less is the signal that the sound is over, not an empty read: it drops the
  // loaded chunk and completes the sound.
  if (count <= 0) {
    if (s.loaded_chunk && s.chunk_list) chunk_release(s.chunk_list, s.loaded_chunk);
    s.loaded_chunk = 0;
    s.loaded_block = 0;
    s.loaded_length = 0;
    exsound_complete();
    return 1;
  }
  if (!s.chunk_list || s.chunk_size <= 0 || offset < 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    // With a chunk size of 1000, reading 1000 bytes at offset 2500 takes bytes 500 to 999 of the
    // third data chunk, then bytes 0 to 499 of the fourth.
    const int64_t number = offset / s.chunk_size + SOUND_FIRST_DATA_CHUNK;
    if (number > SOUND_LAST_CHUNK) return 0;
    if (number != s.loaded_chunk) {
      if (s.loaded_chunk) chunk_release(s.chunk_list, s.loaded_chunk);
      s.loaded_chunk = 0;
      s.loaded_block = 0;
      s.loaded_length = chunk_size(s.chunk_list, static_cast<int32_t>(number));
      if (s.loaded_length <= 0) return 0;
      s.loaded_block = chunk_load(s.chunk_list, static_cast<int32_t>(number));
      if (!s.loaded_block) return 0;
      // Recorded only once the load has succeeded, so a failed load is never released later.
      s.loaded_chunk = static_cast<int32_t>(number);
      // A record shorter than its directory length is read as what it holds.
      const int32_t held = mem32_size(s.loaded_block);
      if (held < s.loaded_length) s.loaded_length = held;
    }
    const int32_t within = offset % s.chunk_size;
    int32_t piece = s.loaded_length - within;
    if (piece > count) piece = count;
    // Reached when a chunk holds less than the offset asks for. Every chunk but the last must
    // therefore be full; a short one in the middle makes the read fail, with the earlier bytes
    // already copied.
    if (piece <= 0) return 0;
    std::memcpy(out, static_cast<const uint8_t*>(pmem_lock(s.loaded_block)) + within, static_cast<size_t>(piece));
    pmem_unlock(s.loaded_block);
    out += piece;
    offset += piece;
    count -= piece;
  }
  return 1;
}

int32_t exsound_get_header(NodeId icon, void* buffer, int32_t size, MemHandle chunk_list) {
  MemHandle list = chunk_list;
  if (!list) {
    const NodeId resolved = clib_resolve_icon(icon);
    list = resolved ? ndchunk_get_list(resolved) : 0;
    if (!list) return 0;
  }
  int32_t length = 0;
  MemHandle header = chunk_take_copy(list, 1, &length);
  // Only a list fetched here is released; one passed in stays the caller's.
  if (!chunk_list) ndchunk_release_list(list, 0);
  if (!header) return 0;
  const int32_t held = mem32_size(header);
  if (length > held) length = held;
  // All or nothing: if the header is shorter than size, the buffer is left untouched and the
  // result is 0.
  const bool enough = size >= 0 && length >= size;
  if (enough) {
    auto* bytes = static_cast<uint8_t*>(pmem_lock(header));
    imsdef_no_swap_block(bytes, bytes);
    std::memcpy(buffer, bytes, static_cast<size_t>(size));
    pmem_unlock(header);
  }
  mem32_free(header);
  return enough ? 1 : 0;
}

int32_t exsound_get_speed(NodeId icon) {
  if (!icon) return EXSOUND_NORMAL_RATE;
  ScriptValue value{};
  // Evaluated once just to tell a missing property from a present one; the value is freed and the
  // number is then read separately, with 100 percent as its default.
  if (exeval_evaluate(icon, NODE_PROP_SOUND_SPEED, &value) == EXEVAL_NO_PROPERTY) return EXSOUND_NORMAL_RATE;
  eval_free_value(&value);
  return exsound_rate_of_percent(exeval_get_number(icon, NODE_PROP_SOUND_SPEED, 100.0));
}

void exsound_trigger_action(NodeId icon, int16_t property, const ScriptValue* value) {
  const bool ours = g_exsound.playing && g_exsound.icon == icon && icon;
  switch (property) {
    case NODE_PROP_SOUND_SPEED:
      if (ours) waveout_set_rate(exsound_rate_of_percent(eval_real_of(value)));
      break;
    case NODE_PROP_SOUND_START:
      // Starting with wait set makes exsound_start_icon_sound evaluate the condition afresh. An
      // icon that already sounds is not restarted.
      if (!ours && eval_truth_of(value)) exsound_start_icon_sound(icon, 1);
      break;
    case NODE_PROP_SOUND_STOP:
      if (ours) {
        if (eval_truth_of(value)) {
          waveout_stop(0);
          extrig_unregister_property(icon, NODE_PROP_SOUND_STOP);
        }
      } else if (node_get_attr(icon, NODE_ATTR_SOUND_TIMING) != EXSOUND_PERPETUAL) {
        extrig_unregister_property(icon, NODE_PROP_SOUND_STOP);
      }
      break;
    default:
      break;
  }
}

int32_t exsound_engine_message(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT:
      extrig_set_action(EXSOUND_TRIGGER_ACTION, exsound_trigger_action);
      message->state_length = 0;
      return 0;
    case EX_MSG_RESTORE:
      extrig_set_action(EXSOUND_TRIGGER_ACTION, exsound_trigger_action);
      return 0;
    // Each of these messages, saving included, ends the sound through exsound_halt, which also
    // completes it and so frees a waiting icon.
    case EX_MSG_SAVE:
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
    case EX_MSG_FREEZE:
    case EX_MSG_WINDOW_GONE:
      exsound_halt();
      return 0;
    case EX_MSG_ICON_NOTICE:
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED && g_exsound.playing &&
          exsound_notice_holds(message->notice, g_exsound.icon)) {
        exsound_halt();
      }
      return 0;
    default:
      return 0;
  }
}

void exsound_complete() {
  ExsoundState& s = g_exsound;
  // Must be tested before anything else, so that neither the kernel nor the triggers run from
  // within a service call.
  if (s.in_service) {
    s.completion_pending = true;
    return;
  }
  if (!s.playing) return;
  const NodeId icon = s.icon;
  if (icon) exsound_report_checkpoint(kExsoundCheckEnd, icon);
  // Cleared before the kernel is told, so that a nested call to exsound_complete returns at once.
  s.playing = false;
  if (s.wait) {
    if (icon == s.waiting_icon) {
      exkernel_wait_done(icon);
    } else if (s.deferred) {
      const NodeId deferred = s.deferred_icon;
      exkernel_end_nested_wait();
      // Cleared before the attached icon runs, so that a sound completing during that run does not
      // run it a second time.
      s.deferred = false;
      s.deferred_icon = 0;
      exeval_run_attached(deferred);
    } else if (icon) {
      exkernel_wait_done(s.waiting_icon);
    }
  }
  // A sound previewed from the flowline takes its preview with it.
  if (s.preview) {
    s.preview = false;
    engine_hooks.maputil_stop_sound_preview();
  }
  if (icon) extrig_notify(EXSOUND_TRIGGER_EVENT, icon);
  s.icon = 0;
  s.waiting_icon = 0;
  extrig_notify(kExsoundTrigVariable, kExsoundSoundPlaying);
}

void exsound_install_graphics_sound() { sndsvc_install({exsound_play, exsound_service_playback}); }
