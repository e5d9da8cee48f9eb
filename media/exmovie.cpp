// The Movie icon at run time; see exmovie.h.
#include "media/exmovie.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/sysvar.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exdisp.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exseq.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "graphics/dmlist.h"
#include "graphics/tbedit.h"
#include "media/exsound.h"
#include "media/fm2.h"
#include "media/xmovie.h"
#include "media/videos_icon.h"
#include "model/clib.h"
#include "core/fspglue.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "resources/alertids.h"
#include "script/sfarg.h"

namespace {

// The object record: the member header, then the movie part; the engine
// tail follows.
constexpr int32_t kExmovieRecordSize = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(MovieObject));
// Byte offsets of the stored movie data: kind, frame count and size.
constexpr int32_t kExmovieCountAt = 2;
// Width and height are two neighbouring 16-bit words from these offsets on, so the external form
// is read up to byte 8 + 4 = 12, exactly the minimum length below, and the internal form up to
// byte 20 of at least 46.
constexpr int32_t kExmovieInternalSizeAt = 16;
constexpr int32_t kExmovieExternalSizeAt = 8;
constexpr int32_t kExmovieInternalBytes = 46;
constexpr int32_t kExmovieExternalBytes = 12;
// Checkpoints (start, end), trigger events (tick, done) and the alert
// button that turns alert 101 off.
constexpr int32_t kExmovieCheckStart = 1;
constexpr int32_t kExmovieCheckEnd = 2;
constexpr int32_t kExmovieEventTick = 21;
constexpr int32_t kExmovieEventDone = 22;
constexpr int32_t kExmovieEventShown = 5;
constexpr int32_t kExmovieAlertOff = 2;
constexpr int16_t kExmovieRole = EXOBJ_ROLE_DISPLAY;
// Icon attribute selector 9: 0 when the display is erasable.

struct ExmovieState {
  // An override holds for one showing: exmovie_set_layer_override notes it, exmovie_create_object
  // takes it in place of the layer property when the icon matches, and exmovie_show_movie clears
  // it on each way out. 0 means no override.
  NodeId override_icon = 0;
  int32_t override_layer = 0;
  bool driver_alert_off = false;
};
ExmovieState g_exmovie;

// Hands out a copy of the movie part, so a change lasts only once exmovie_write puts it back. The
// size is tested first because the tail is read next, and the kind procedure shows that the bytes
// behind the header are a MovieObject and not another kind's data.
bool exmovie_read(const DisplayObject* object, MovieObject* out) {
  if (!object || object->size < kExmovieRecordSize + EXOBJ_TAIL_SIZE) return false;
  const uint32_t proc = exobj_tail(object)->kind_proc;
  if (proc != dispobj_proc_id(exobj_kind_procedure(EXOBJ_KIND_INTERNAL_MOVIE)) &&
      proc != dispobj_proc_id(exobj_kind_procedure(EXOBJ_KIND_EXTERNAL_MOVIE)))
    return false;
  std::memcpy(out, reinterpret_cast<const uint8_t*>(object) + sizeof(DisplayObject), sizeof *out);
  return true;
}

// Makes no check of its own, so the object must be one that exmovie_read accepted. The whole movie
// part is replaced: a copy taken before some other write and stored after it undoes that write.
void exmovie_write(DisplayObject* object, const MovieObject& movie) {
  std::memcpy(reinterpret_cast<uint8_t*>(object) + sizeof(DisplayObject), &movie, sizeof movie);
}

// Runs f(object, movie) on the icon's movie object with the list locked and
// writes the movie part back; false when the icon shows no movie.
template <typename F>
bool exmovie_with(NodeId icon, F f) {
  // A found object comes with the presentation list locked. The unlock below pairs with this call,
  // and the early return has nothing to unlock.
  DisplayObject* object = exobj_find_object(icon, kExmovieRole);
  if (!object) return false;
  MovieObject movie{};
  const bool found = exmovie_read(object, &movie);
  if (found) {
    // f must work on this copy and not fetch its own, since the write that follows would overwrite
    // whatever a second copy had stored.
    f(object, movie);
    exmovie_write(object, movie);
  }
  dmlist_unlock(dispobj_presentation_list());
  return found;
}

void exmovie_checkpoint(int32_t kind, NodeId icon) {
  if (icon && experm_armed_kind() == kind) experm_reach_checkpoint(kind, NODE_MOVIE, icon);
}

// Read from the resolved icon, falling back to the icon itself when nothing resolves. The play
// settings in exmovie_read_settings come from the icon directly.
int32_t exmovie_mode_of(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  return node_get_attr(resolved ? resolved : icon, NODE_ATTR_MOVIE_MODE);
}

// The stored movie data of the icon that counts: property 28, else 33;
// 0 when it has neither.
// *property is 0 when memory ran out.
MemHandle exmovie_stored_data(NodeId resolved, int16_t* property) {
  // Internal data wins when both properties exist. *property is left alone when neither does, so a
  // caller that starts it at -1 can tell "no movie" from the 0 of exhausted memory. The handle
  // returned is the caller's to free.
  for (const int16_t tag : {NODE_PROP_MOVIE, NODE_PROP_EXTERNAL_MOVIE}) {
    MemHandle data = ndgroup_get_prop_hand(resolved, static_cast<uint16_t>(tag));
    if (data == MGROUP_NO_MEMORY) {
      *property = 0;
      return 0;
    }
    if (data) {
      *property = tag;
      return data;
    }
  }
  return 0;
}

// Kind, frame count and size of stored movie data, read within its length.
struct ExmovieHeader {
  uint16_t kind;
  int32_t frames;
  int32_t width, height;
};

// The length is checked before the data is locked, and a null handle is refused too. The frame
// count is taken as signed: a stored value above INT32_MAX comes out negative, so callers must
// test for counts of 0 and below.
bool exmovie_parse(MemHandle data, int16_t property, ExmovieHeader* out) {
  const int32_t need = property == NODE_PROP_MOVIE ? kExmovieInternalBytes : kExmovieExternalBytes;
  if (!data || static_cast<int64_t>(pmem_size(data)) < need) return false;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
  const int32_t size_at = property == NODE_PROP_MOVIE ? kExmovieInternalSizeAt : kExmovieExternalSizeAt;
  out->kind = rmfmt_get16(bytes);
  out->frames = static_cast<int32_t>(rmfmt_get32(bytes + kExmovieCountAt));
  out->width = rmfmt_get16(bytes + size_at);
  out->height = rmfmt_get16(bytes + size_at + 2);
  pmem_unlock(data);
  return true;
}

// Trigger values other than the rate are taken as integers.
int32_t exmovie_integer(const ScriptValue* value) { return sfarg_truncate(eval_real_of(value)); }

void exmovie_report_no_driver(NodeId icon) {
  // The flag is shared by all icons, so switching the alert off for one movie silences it for the
  // others as well.
  if (g_exmovie.driver_alert_off) return;
  char title[256] = "";
  node_get_title(icon, title, sizeof title);
  const char* name = title;
  if (message_alert(ALERT_NO_MOVIE_DRIVER, name) == kExmovieAlertOff) g_exmovie.driver_alert_off = true;
}

// Gives back the driver's instance, the player with what it holds, and the stored data. The player
// and data fields are cleared so that a second release does not free them again; when the movie is
// a copy of an object's record, the caller must write it back or the object keeps the dead
// pointers.
void exmovie_release(MovieObject* movie) {
  if (movie->external_instance) xmovie_close(movie);
  if (movie->player) {
    fm2_release(movie->player);
    delete movie->player;
  }
  movie->player = nullptr;
  if (movie->movie_data) pmem_free(movie->movie_data);
  movie->movie_data = 0;
}

// Frame becomes the current frame and its area is redrawn.
void exmovie_show_frame(DisplayObject* object, MovieObject* movie, int32_t frame) {
  // An external movie is moved by its driver, so no redraw is asked of the display list here.
  if (movie->movie_kind == MOVIEOBJ_EXTERNAL) {
    xmovie_seek(movie, frame);
    return;
  }
  // Only the caller's copy changes; the record must be written before the object is drawn, because
  // DM_DRAW reads the frame from there.
  movie->current_frame = frame;
  // An opaque frame covers the one before it, so a redraw is enough. In the other modes parts of
  // the old frame could stay visible, so the area goes through an erase.
  dispobj_send(object, movie->mode == EXMOVIE_OPAQUE ? DM_ADD_REDRAW : DM_ADD_ERASE, nullptr);
}

// Collects what the timing depends on (motion state and period, the stop condition), lets
// movieobj_reset_timing decide, then carries out its outcome. The play mode, range and rate in
// movie must already be current. It writes the record itself, so callers need to write again only
// if they change movie afterwards.
void exmovie_reset_movie(DisplayObject* object, MovieObject* movie, int32_t seek) {
  const EngineObjectTail* tail = exobj_tail(object);
  MotionRecord motion{};
  exanim_read_record(object, &motion);
  MovieTimingInput input{};
  input.motion_state = tail ? tail->motion_state : EXANIM_STILL;
  input.motion_period = motion.duration;
  // The stop expression is evaluated only in the until-true mode; in the other modes the input is
  // 0 and the author's expression does not run.
  input.stop_true = movie->play_mode == MOVIEOBJ_UNTIL_TRUE ? exeval_get_truth(movie->icon, NODE_PROP_MOVIE_STOP, 0) : 0;
  const int32_t before = movie->current_frame;
  MovieTimingOutcome out{};
  movieobj_reset_timing(movie, input, &out);
  if (movie->movie_kind == MOVIEOBJ_EXTERNAL) {
    // The driver plays the range from the next tick; it is sought only
    // when asked, else the first frame is merely noted.
    if (out.go_to_first) {
      if (seek)
        xmovie_seek(movie, movie->first);
      else
        movie->current_frame = movie->first;
    }
  } else if (out.go_to_first) {
    movie->current_frame = before;
    exmovie_show_frame(object, movie, movie->first);
  }
  exmovie_write(object, *movie);
  exobj_set_motion_flag(object, out.ticking);
}

// Evaluates the icon's settings afresh into movie, without writing the record. It has to run
// before exmovie_reset_movie, which works from the mode, range and rate set here.
void exmovie_read_settings(MovieObject* movie) {
  const NodeId icon = movie->icon;
  movie->count = 0;
  movie->times_per_cycle = 0;
  const auto mode = static_cast<int16_t>(node_get_attr(icon, NODE_ATTR_MOVIE_PLAY));
  // Compared with the old play_mode, so this must stay ahead of the assignment below. A new object
  // shows no change, because exmovie_create_object has already stored the icon's mode.
  movie->user_control_changed = (mode == MOVIEOBJ_USER_CONTROL) != (movie->play_mode == MOVIEOBJ_USER_CONTROL);
  movie->play_mode = mode;
  // Applying the settings ends a pause made by exmovie_pause.
  movie->user_paused = 0;
  movie->user_control = mode == MOVIEOBJ_USER_CONTROL;
  if (mode == MOVIEOBJ_TIMES) movie->count = static_cast<int16_t>(exeval_get_integer(icon, NODE_PROP_MOVIE_COUNT, 1));
  if (mode == MOVIEOBJ_PER_CYCLE)
    movie->times_per_cycle = static_cast<int16_t>(exeval_get_integer(icon, NODE_PROP_MOVIE_PER_CYCLE, 0));
  const int64_t last = movie->last_index;
  // Authors count frames from 1, the record from 0. With 10 frames (last = 9), 1 becomes 0, 10
  // becomes 9, 0 becomes -1 and is raised to 0, and 25 is cut to 9. The 64-bit type keeps value -
  // 1 from overflowing.
  auto clamp_frame = [last](int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value - 1, 0, last)); };
  movie->start = clamp_frame(exeval_get_integer(icon, NODE_PROP_MOVIE_START, 1));
  // Without an end expression the movie runs to its last frame: for 10 frames the default is 10,
  // which clamps to index 9. The cap keeps last + 1 within 32 bits.
  movie->end = clamp_frame(exeval_get_integer(icon, NODE_PROP_MOVIE_END, static_cast<int32_t>(std::min<int64_t>(last + 1, INT32_MAX))));
  movie->wait = node_get_attr(icon, NODE_ATTR_MOVIE_TIMING) == EXMOVIE_WAIT_UNTIL_DONE;
  movie->dont_skip = node_get_attr(icon, NODE_ATTR_MOVIE_NO_FRAME_SKIPPING);
  // The default rate depends on dont_skip, which therefore has to be read first: 9999 frames a
  // second when no frame may be skipped, otherwise 0.
  movie->frames_per_second = exeval_get_number(icon, NODE_PROP_MOVIE_RATE, movie->dont_skip ? 9999.0 : 0.0);
  movie->audio = node_get_attr(icon, NODE_ATTR_MOVIE_AUDIO);
  movie->use_palette = node_get_attr(icon, NODE_ATTR_MOVIE_PALETTE);
  movie->mode = exmovie_mode_of(icon);
  // -1 means no frame shown yet, as in a new object, and DM_DRAW draws nothing for it. A movie
  // resting on its end frame thus enters the next reset like one that has not played.
  if (movie->current_frame == movie->end) movie->current_frame = -1;
}

// The order matters: settings, then the timing built from them, then the driver. The reset has
// already written the record, but the driver calls receive movie after that write, so an external
// movie is written once more.
void exmovie_apply(DisplayObject* object, MovieObject* movie) {
  exmovie_read_settings(movie);
  exmovie_reset_movie(object, movie, 0);
  if (movie->movie_kind == MOVIEOBJ_EXTERNAL) {
    xmovie_apply_settings(object, movie, movie->frames_per_second);
    xmovie_show(object, movie, 1);
    exmovie_write(object, *movie);
  }
}

// The end of a tick: a done play ends a wait and fires its triggers.
void exmovie_finish_tick(NodeId icon, const MovieObject& movie, int32_t done) {
  // Callers write their copy back before coming here. A trigger fired below can reach
  // exmovie_trigger_action, which changes the record, and a later write of the older copy would
  // undo that. On a tick that ends the play, the wait is released first, then come the checkpoint,
  // the done event and last the tick event.
  if (done) {
    if (movie.wait) exkernel_wait_done(icon);
    exmovie_checkpoint(kExmovieCheckEnd, icon);
    extrig_fire_now(kExmovieEventDone, icon);
  }
  extrig_fire_now(kExmovieEventTick, icon);
}

// Message 15: the frame due is shown; the answer is done.
int32_t exmovie_advance(DisplayObject* object, MovieObject* movie) {
  // A paused movie keeps its frame and answers its present done flag, so no time is taken from the
  // stopwatch for it.
  if (movie->paused || movie->done) return movie->done;
  int32_t done = 0;
  const int32_t frame = movieobj_next_frame(movie, &done);
  // Nothing is redrawn when the frame due is already shown, and an index outside 0 to last_index
  // leaves the old frame standing.
  if (frame != movie->current_frame && frame <= movie->last_index && frame >= 0)
    exmovie_show_frame(object, movie, frame);
  return movie->done;
}

// The resume stopwatch: from the shown frame at the current rate.
void exmovie_rebase(MovieObject* movie) {
  // After a restart the stopwatch reads as if play began at first, which is right only when that
  // frame is shown. For any other frame the elapsed time is moved to match it; otherwise play
  // after a seek or a resume would go on from the wrong place.
  clk_control_stopwatch(&movie->stopwatch, CLK_RESTART);
  movie->last_tick = 0;
  if (movie->current_frame != movie->first)
    clk_stopwatch_set_elapsed(&movie->stopwatch,
                              movieobj_resume_elapsed(movie->current_frame, movie->first, movie->frames_per_second));
}

// Handles the messages of both movie kinds; exmovie_external_proc comes here for what the driver
// does not take. It works on a copy of the movie part, so each case that changes it has to write
// it back. An object that is no movie gets the plain handling.
int32_t exmovie_common_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  MovieObject movie{};
  if (!exmovie_read(object, &movie)) return dispobj_plain_proc(object, message, block);
  const EngineObjectTail* tail = exobj_tail(object);
  const NodeId icon = movie.icon;
  const bool with_motion = movie.play_mode == MOVIEOBJ_WHILE_MOVING || movie.play_mode == MOVIEOBJ_PER_CYCLE;
  if (with_motion) {
    if (message == DM_STORE_EXTENDED) exmovie_reset_movie(object, &movie, 0);
    // A movie tied to motion ends when its object stands still and no count is left. done is set
    // before the switch, so the same timer message finds it in exmovie_advance, shows no further
    // frame and runs the end-of-play work.
    if (message == DM_TIMER && movie.count == 0 && tail->motion_state == EXANIM_STILL && !movie.done) {
      movie.done = 1;
      exmovie_write(object, movie);
    }
    if (message == DM_ERASE) extrig_unregister_action(icon, EXMOVIE_TRIGGER_ACTION);
  }
  switch (message) {
    case DM_DRAW: {
      // External movies have no player, and a frame of -1 has not been chosen yet; neither draws
      // anything here.
      if (!movie.player || !block || movie.current_frame < 0) return 0;
      const Rect bounds = object->bounds;
      // A damaged frame is skipped and reported as the icon's display
      // failing for memory, never a fault.
      if (!fm2_draw(block->dc, movie.player, movie.current_frame, bounds.left, bounds.top))
        ex_report_display_full(icon);
      return 0;
    }
    case DM_HIT: {
      const Rect bounds = object->bounds;
      // The right and bottom edges lie outside: with bounds from 0 to 100, x = 99 is a hit and x =
      // 100 is not. The whole rectangle counts, whatever the frame's pixels or mode.
      if (!block || block->x < bounds.left || block->x >= bounds.right || block->y < bounds.top ||
          block->y >= bounds.bottom)
        return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    }
    case DM_TIMER: {
      const int32_t done = exmovie_advance(object, &movie);
      exmovie_write(object, movie);
      exmovie_finish_tick(icon, movie, done);
      return done;
    }
    case DM_MOVED:
      exdisp_store_object_position(object);
      return dispobj_plain_proc(object, message, block);
    case DM_ERASE:
      // A movie erased before its last frame still reaches the end checkpoint and fires the done
      // event, so whatever waits for either is not left hanging.
      exmovie_checkpoint(kExmovieCheckEnd, icon);
      extrig_fire_now(kExmovieEventDone, icon);
      return dispobj_plain_proc(object, message, block);
    case DM_FREEZE: {
      // A user's pause outranks a freeze: while user_paused is set, neither the stopwatch nor
      // paused changes. exmovie_pause relies on this and changes the flag on the proper side of
      // its message.
      if (movie.user_paused) return 0;
      const bool running = block && block->value != 0;
      // A missing block counts as a request to pause.
      clk_control_stopwatch(&movie.stopwatch, running ? CLK_UNPAUSE_1 : CLK_PAUSE_1);
      movie.paused = !running;
      exmovie_write(object, movie);
      return 0;
    }
    case DM_SAVE:
      if (movie.movie_kind == MOVIEOBJ_EXTERNAL) return 0;
      return dispobj_plain_proc(object, message, block);
    case DM_LOAD: {
      const int32_t answer = dispobj_plain_proc(object, message, block);
      // Read again, because the plain handling has just restored the record and the copy taken on
      // entry is out of date.
      MovieObject again{};
      if (!exmovie_read(object, &again)) return answer;
      // The restored record's handles and player belong to another run.
      again.movie_data = 0;
      // These fields are dropped without being freed: the values are leftovers of the saved record
      // and own nothing in this run.
      again.external_instance = 0;
      again.player = nullptr;
      int32_t code = 0;
      // The code is not looked at. If loading fails, the object stays with no player and draws
      // nothing.
      exmovie_load_movie(&again, again.icon, &code);
      // The record must be written before the settings are applied, since exmovie_apply_settings
      // reads the movie from the object and not from this copy.
      exmovie_write(object, again);
      exmovie_place_object(object, again.icon);
      exmovie_apply_settings(object);
      return answer;
    }
    case DM_DESTROY:
      // Released and written back before the plain handling, so that the record it sees no longer
      // names freed memory.
      exmovie_release(&movie);
      exmovie_write(object, movie);
      return dispobj_plain_proc(object, message, block);
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

}  // namespace

void exmovie_enter(NodeId icon) {
  const int32_t code = exmovie_show_movie(icon);
  // The flow waits only for a movie that is still playing. One that is already done gives
  // EXMOVIE_DONE and would never send the tick that ends the wait in exmovie_finish_tick.
  if (code == EXMOVIE_PLAYING && node_get_attr(icon, NODE_ATTR_MOVIE_TIMING) == EXMOVIE_WAIT_UNTIL_DONE)
    exkernel_set_state(EXKERNEL_WAITING);
  if (code == EXMOVIE_NO_MEMORY) ex_report_display_full(icon);
  extrig_fire_now(kExmovieEventDone, icon);
}

// An icon already on display keeps its object, which is marked for redrawing and given a new
// sequence number; otherwise an object is created, placed and queued for drawing. Both ways then
// apply the settings, which starts the play, and the result tells whether it was over at once.
int32_t exmovie_show_movie(NodeId icon) {
  extrace_event("movie shown %08X", icon);
  DisplayObject* existing = exobj_find_object(icon, kExmovieRole);
  if (existing) {
    dispobj_send(existing, DM_ADD_ERASE, nullptr);
    exobj_set_sequence(existing, static_cast<int16_t>(exseq_live_number(icon)));
    exseq_next_sequence_number();
    dmlist_unlock(dispobj_presentation_list());
  } else {
    int32_t code = EXMOVIE_NO_DATA;
    if (!exmovie_create_object(icon, kExmovieRole, &code)) {
      // An icon that shows nothing still has to stop a run armed for it. exmovie_checkpoint acts
      // only on the armed kind, so an armed end is passed as an end and everything else as a
      // start.
      exmovie_checkpoint(experm_armed_kind() == kExmovieCheckEnd ? kExmovieCheckEnd : kExmovieCheckStart, icon);
      if (g_exmovie.override_icon == icon) g_exmovie.override_icon = 0;
      return code;
    }
    if (DisplayObject* object = exobj_find_object(icon, kExmovieRole)) {
      // Placed before the redraw is queued, so the movie does not appear first at the corner where
      // its bounds were made.
      exmovie_place_object(object, icon);
      dispobj_send(object, DM_ADD_REDRAW, nullptr);
      dmlist_unlock(dispobj_presentation_list());
    }
    extrig_fire_now(kExmovieEventShown, icon);
  }
  int32_t result = EXMOVIE_PLAYING;
  // Looked up again rather than kept from above: the list has been unlocked since, and the
  // triggers fired meanwhile may have removed the object.
  if (DisplayObject* object = exobj_find_object(icon, kExmovieRole)) {
    exmovie_apply_settings(object);
    MovieObject movie{};
    // Read after the settings were applied, because the reset itself can find the movie done, for
    // example when its stop condition already holds.
    if (exmovie_read(object, &movie) && movie.done) result = EXMOVIE_DONE;
    dmlist_unlock(dispobj_presentation_list());
  }
  exmovie_checkpoint(kExmovieCheckStart, icon);
  exwind_update_screen();
  if (g_exmovie.override_icon == icon) g_exmovie.override_icon = 0;
  return result;
}

namespace {

// Opens the external movie that the descriptor and file reference name:
// 1 opened; 0 with code 1 when the file is missing, 2 when no driver opens
// it (alert 101), 0 for a damaged descriptor.
int32_t exmovie_load_external(MovieObject* movie, NodeId icon, MemHandle data, int32_t* code) {
  XmovieDescriptor descriptor{};
  bool described = false;
  {
    const auto size = static_cast<uint32_t>(pmem_size(data));
    described = xmovie_read_descriptor(static_cast<const uint8_t*>(pmem_lock(data)), size, &descriptor);
    pmem_unlock(data);
  }
  // The data is not yet in movie, so it is freed directly. Once movie_data is set below, each
  // failure goes through exmovie_release instead; doing both would free it twice.
  if (!described || descriptor.frame_count <= 0) {
    pmem_free(data);
    return 0;
  }
  movie->movie_kind = MOVIEOBJ_EXTERNAL;
  movie->movie_data = data;
  movie->last_index = descriptor.frame_count - 1;
  xmovie_load_drivers();
  SpecRoot* spec = xmovie_update_movie_file_reference(icon);
  if (!spec) {
    // A reference that cannot be rebuilt is no movie.
    exmovie_release(movie);
    return 0;
  }
  // 0 means the file was not found, and then no open is tried. 2 means it was found at a new
  // place, which is stored only after a driver has opened it, so a wrong choice does not replace
  // the old reference.
  const int32_t located = xmovie_locate_file(spec);
  const int32_t opened = located ? xmovie_open_movie(icon, movie, spec) : 0;
  // A file the author located anew becomes the reference once it opened.
  if (opened && located == 2 && xmovie_store_movie_file_reference(icon, spec) == ERR_NONE)
    ndworld_set_dirty(ndworld_node_world(icon), 1);
  // Freed on success and failure alike, but only after the store above has used it.
  fspglue_free_spec(spec);
  if (!opened) {
    exmovie_release(movie);
    // The alert is for a file that is there but cannot be opened; a missing file is told through
    // the code alone.
    if (located) exmovie_report_no_driver(icon);
    *code = located ? EXMOVIE_OPEN_FAILED : EXMOVIE_FILE_MISSING;
    return 0;
  }
  return 1;
}

}  // namespace

// Fills movie with the stored data and what plays it. Any answer other than 0 is success: 5 for an
// internal movie, 1 for an external one. On failure *code gives the reason and nothing loaded here
// remains allocated.
int32_t exmovie_load_movie(MovieObject* movie, NodeId icon, int32_t* code) {
  *code = EXMOVIE_NO_DATA;
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return 0;
  // -1 is kept when the icon has no movie data; exmovie_stored_data sets 0 only when memory ran
  // out.
  int16_t property = -1;
  MemHandle data = exmovie_stored_data(resolved, &property);
  if (!data) {
    if (property == 0) *code = EXMOVIE_NO_MEMORY;
    return 0;
  }
  ExmovieHeader header{};
  const bool parsed = exmovie_parse(data, property, &header);
  // Branches off before parsed is tested: exmovie_load_external checks the descriptor itself and
  // takes over the data handle.
  if (property == NODE_PROP_EXTERNAL_MOVIE) return exmovie_load_external(movie, icon, data, code);
  // A header of another kind, or a movie without frames, is no movie.
  if (!parsed || header.kind != MOVIEOBJ_DATA_INTERNAL || header.frames <= 0) {
    pmem_free(data);
    return 0;
  }
  movie->movie_kind = MOVIEOBJ_INTERNAL;
  movie->movie_data = data;
  movie->world = static_cast<int16_t>(ndworld_node_world(resolved));
  movie->last_index = header.frames - 1;
  const bool black = node_get_attr(resolved, NODE_ATTR_MOVIE_BLACK_TRANSPARENT) != 0;
  if (black) movie->flags |= MOVIEOBJ_FLAG_BLACK_TRANSPARENT;
  movie->mode = exmovie_mode_of(icon);
  // The nothrow form gives null when memory is short, so that case joins the failed preparation
  // below and is reported as a code. The player is not in movie yet, hence the separate delete;
  // exmovie_release then frees the stored data.
  auto* player = new (std::nothrow) Fm2Player{};
  if (!player || fm2_prepare_movie(resolved, movie->mode, black ? 1 : 0, player) != 0) {
    delete player;
    exmovie_release(movie);
    *code = EXMOVIE_NO_MEMORY;
    return 0;
  }
  movie->player = player;
  return 5;
}

// Loads the movie, builds its record, enters it in the presentation list and registers its
// triggers. Returns the object's id, or 0 with the reason in *code. The object is neither placed
// nor started: exmovie_show_movie does that next.
int32_t exmovie_create_object(NodeId icon, int16_t role, int32_t* code) {
  const NodeId resolved = clib_resolve_icon(icon);
  // Direct to screen counts only in opaque mode; with another mode the movie stays in the middle
  // layer.
  const bool direct_opaque =
      node_get_attr(icon, NODE_ATTR_MOVIE_DIRECT_TO_SCREEN) && exmovie_mode_of(icon) == EXMOVIE_OPAQUE;
  MovieObject movie{};
  movie.current_frame = -1;
  movie.icon = icon;
  movie.user_control = node_get_attr(icon, NODE_ATTR_MOVIE_PLAY) == MOVIEOBJ_USER_CONTROL;
  movie.play_mode = static_cast<int16_t>(node_get_attr(icon, NODE_ATTR_MOVIE_PLAY));
  const int32_t loaded = exmovie_load_movie(&movie, icon, code);
  if (!loaded) return 0;
  const bool external = movie.movie_kind == MOVIEOBJ_EXTERNAL;
  ExmovieHeader header{};
  exmovie_parse(movie.movie_data, external ? NODE_PROP_EXTERNAL_MOVIE : NODE_PROP_MOVIE, &header);
  // Under user control the object's height holds the driver's controller.
  if (external && movie.user_control) header.height += movie.controller_height;
  const int32_t layer = g_exmovie.override_icon == icon ? g_exmovie.override_layer
                                                         : exdisp_get_layer(icon, NODE_PROP_LAYER);
  exwind_reset_transition();
  // Holds the header, the movie part and a zeroed engine tail, the same total that exmovie_read
  // demands of an object's size.
  uint8_t record[kExmovieRecordSize + EXOBJ_TAIL_SIZE] = {};
  const Rect bounds{0, 0, header.width, header.height};
  const DisplayObjectProc proc =
      exobj_kind_procedure(external ? EXOBJ_KIND_EXTERNAL_MOVIE : EXOBJ_KIND_INTERNAL_MOVIE);
  dispobj_init_record(record, kExmovieRecordSize, proc, DISPOBJ_ENGINE_FLAGS, bounds);
  std::memcpy(record + sizeof(DisplayObject), &movie, sizeof movie);
  // A movie that its driver draws itself gains nothing from the front layer of the display list,
  // so it is not put there.
  const bool driver_draws = external && (movie.flags & MOVIEOBJ_FLAG_DRIVER_DRAWS);
  const uint16_t pass = direct_opaque && !driver_draws ? DISPOBJ_FRONT_LAYER : DISPOBJ_MIDDLE_LAYER;
  const int32_t id = exobj_create_object(record, proc, icon, role, pass, layer);
  if (!id) {
    // Until creation succeeds, the local movie is the only holder of the data and player.
    // Afterwards the object owns them, and they are released when it gets DM_DESTROY.
    exmovie_release(&movie);
    *code = EXMOVIE_NO_MEMORY;
    return 0;
  }
  exmovie_add_triggers(icon);
  if (DisplayObject* object = exobj_find_object(icon, role)) {
    exobj_set_sequence(object, static_cast<int16_t>(exseq_next_sequence_number()));
    exobj_tail(object)->erasable = node_get_attr(resolved ? resolved : icon, NODE_ATTR_PREVENT_ERASE) == 0;
    dmlist_unlock(dispobj_presentation_list());
  }
  *code = EXMOVIE_PLAYING;
  return id;
}

// Call it before the icon is shown. There is one slot, so a second call replaces the first, and
// showing a different icon leaves it in place.
void exmovie_set_layer_override(NodeId icon, int32_t layer) {
  g_exmovie.override_icon = icon;
  g_exmovie.override_layer = layer;
}

void exmovie_apply_settings(DisplayObject* object) {
  MovieObject movie{};
  if (!exmovie_read(object, &movie)) return;
  exmovie_apply(object, &movie);
}

// seek matters to external movies only: without it the first frame is noted but the driver is not
// moved. An internal movie shows its first frame either way.
void exmovie_reset_timing(DisplayObject* object, int32_t seek) {
  MovieObject movie{};
  if (!exmovie_read(object, &movie)) return;
  exmovie_reset_movie(object, &movie, seek);
}

void exmovie_add_triggers(NodeId icon) {
  extrig_set_action(EXMOVIE_TRIGGER_ACTION, exmovie_trigger_action);
  // Only a perpetual movie follows later changes of its rate, range, counts and layer. The stop
  // condition further down is watched whatever the timing, because the until-true mode depends on
  // it.
  if (node_get_attr(icon, NODE_ATTR_MOVIE_TIMING) == EXMOVIE_PERPETUAL) {
    for (const int16_t property : {NODE_PROP_MOVIE_RATE, NODE_PROP_MOVIE_START, NODE_PROP_MOVIE_END, NODE_PROP_MOVIE_COUNT,
                                   NODE_PROP_MOVIE_PER_CYCLE, NODE_PROP_LAYER})
      extrig_register(EXMOVIE_TRIGGER_ACTION, icon, property, 0);
  }
  if (node_get_attr(icon, NODE_ATTR_MOVIE_PLAY) == MOVIEOBJ_UNTIL_TRUE)
    extrig_register(EXMOVIE_TRIGGER_ACTION, icon, NODE_PROP_MOVIE_STOP, EXTRIG_LOGICAL);
}

void exmovie_trigger_action(NodeId icon, int16_t property, const ScriptValue* value) {
  // The layer belongs to the display object and not to the movie part, so it is changed without
  // taking a copy of the movie.
  if (property == NODE_PROP_LAYER) {
    if (exobj_has_object(icon, kExmovieRole)) exobj_set_layer(icon, kExmovieRole, exmovie_integer(value), 1);
    return;
  }
  // The timer message waits until exmovie_with has written the record. Sent from inside, its
  // handler would read the old range, and the write at the end would then undo what the tick had
  // changed.
  bool tick = false;
  exmovie_with(icon, [&](DisplayObject* object, MovieObject& movie) {
    const int64_t last = movie.last_index;
    switch (property) {
      case NODE_PROP_MOVIE_START:
      case NODE_PROP_MOVIE_END: {
        // The same clamping as in exmovie_read_settings: for a movie of 10 frames, 0 gives index 0
        // and 50 gives index 9.
        const auto frame = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(exmovie_integer(value)) - 1, 0, last));
        (property == NODE_PROP_MOVIE_START ? movie.start : movie.end) = frame;
        exmovie_reset_movie(object, &movie, 1);
        tick = true;
        break;
      }
      case NODE_PROP_MOVIE_RATE:
        // Kept as a real number, so a rate of 12.5 is not cut to 12.
        movie.frames_per_second = eval_real_of(value);
        exmovie_reset_movie(object, &movie, 1);
        break;
      case NODE_PROP_MOVIE_COUNT:
      case NODE_PROP_MOVIE_PER_CYCLE:
        movie.count = static_cast<int16_t>(exmovie_integer(value));
        if (property == NODE_PROP_MOVIE_PER_CYCLE) movie.times_per_cycle = movie.count;
        exmovie_reset_movie(object, &movie, 1);
        break;
      case NODE_PROP_MOVIE_STOP:
        // Only marks the movie done. The next timer message finds the flag, releases a wait and
        // fires the done event. A value of 0 does not revive a movie that has ended.
        if (exmovie_integer(value)) movie.done = 1;
        break;
      default:
        break;
    }
  });
  if (tick) exobj_send_object_message(icon, kExmovieRole, DM_TIMER, nullptr);
}

void exmovie_place_object(DisplayObject* object, NodeId icon) {
  MotionSettings settings{};
  exmotion_get_object_motion(object, &settings);
  Rect rect = object->bounds;
  Point centre{};
  // When no position is calculated, the object stays where its bounds already are. Otherwise the
  // rectangle keeps its size and is only moved.
  if (exdisp_calc_initial_position(icon, rect, &centre, &settings)) {
    rect_center_on_point(centre, &rect);
    object->bounds = rect;
  }
}

int32_t exmovie_internal_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return exmovie_common_proc(object, message, block);
}

int32_t exmovie_external_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  MovieObject movie{};
  // Without a driver instance there is nothing to pass messages to, so the common handling takes
  // them all.
  if (!exmovie_read(object, &movie) || movie.movie_kind != MOVIEOBJ_EXTERNAL || !movie.external_instance)
    return exmovie_common_proc(object, message, block);
  if (message == DM_TIMER) {
    // The driver keeps its own time, so this replaces exmovie_advance; the work at the end of a
    // tick is the same for both kinds.
    const int32_t done = xmovie_tick(object, &movie);
    exmovie_write(object, movie);
    exmovie_finish_tick(movie.icon, movie, done);
    return done;
  }
  if (message == DM_DESTROY) {
    // Hidden while the instance is still open, because the release that follows closes it.
    xmovie_show(object, &movie, 0);
    exmovie_release(&movie);
    exmovie_write(object, movie);
    return dispobj_plain_proc(object, message, block);
  }
  bool handled = false;
  const int32_t answer = xmovie_object_proc(object, &movie, message, block, &handled);
  // exmovie_common_proc reads the record again, so the driver's changes must be stored before it
  // is called, or they would be lost.
  exmovie_write(object, movie);
  return handled ? answer : exmovie_common_proc(object, message, block);
}

// Starts the movie from its first frame, showing the icon when it has no object yet. In that case
// the answer stays 1, whether or not the showing succeeds.
int32_t exmovie_play(NodeId icon) {
  int32_t not_done = 1;
  const bool shown = exmovie_with(icon, [&](DisplayObject* object, MovieObject& movie) {
    movie.current_frame = movie.first;
    exmovie_apply(object, &movie);
    not_done = !movie.done;
  });
  if (!shown) exmovie_show_movie(icon);
  extrig_fire_now(kExmovieEventDone, icon);
  return not_done;
}

// Answers 1 while the movie is not done, and 0 when it is done or not shown. Pausing sends the
// freeze and then sets user_paused; resuming clears the flag first, since DM_FREEZE ignores
// everything while it is set.
int32_t exmovie_pause(NodeId icon, int32_t pause) {
  int32_t not_done = 0;
  const bool shown = exmovie_with(icon, [&](DisplayObject*, MovieObject& movie) {
    if (!pause) {
      // The stopwatch is set to the shown frame first, so the time spent paused does not make the
      // movie jump ahead.
      exmovie_rebase(&movie);
      movie.user_paused = 0;
    }
    not_done = !movie.done;
  });
  if (!shown) return 0;
  DisplayMessageBlock block{};
  block.value = pause ? 0 : 1;
  // Sent outside exmovie_with, because the handler writes its own copy of the record, which an
  // outer copy would overwrite.
  exobj_send_object_message(icon, kExmovieRole, DM_FREEZE, &block);
  if (pause) exmovie_with(icon, [](DisplayObject*, MovieObject& movie) { movie.user_paused = 1; });
  return not_done;
}

int32_t exmovie_seek(NodeId icon, int32_t frame) {
  int32_t answer = 0;
  exmovie_with(icon, [&](DisplayObject* object, MovieObject& movie) {
    // The frame counts from 1 and is refused, not clamped, when out of range: with 10 frames, 10
    // gives index 9 and is shown, while 0 and 11 change nothing and answer 0.
    const int64_t index = static_cast<int64_t>(frame) - 1;
    if (index < 0 || index > movie.last_index) return;
    exmovie_show_frame(object, &movie, static_cast<int32_t>(index));
    // Ties the clock to the new frame; otherwise the next tick would go back to the frame due by
    // the old time.
    exmovie_rebase(&movie);
    answer = !movie.done;
  });
  return answer;
}

int32_t exmovie_get_position(NodeId icon) {
  int32_t position = 1;
  // An icon without a movie on display answers 1, while a displayed movie that has no frame yet
  // (-1) answers 0.
  exmovie_with(icon, [&](DisplayObject*, MovieObject& movie) { position = movie.current_frame + 1; });
  return position;
}

namespace {

int32_t exmovie_walk_playing(DisplayObject* object, void* data, void*) {
  MovieObject movie{};
  // One movie that is not done settles the question, so the walk ends there with 0; 1 lets it go
  // on.
  if (exmovie_read(object, &movie) && !movie.done) {
    *static_cast<int32_t*>(data) = 1;
    return 0;
  }
  return 1;
}

}  // namespace

// Icon 0 asks about any movie on display. Only done is tested, so a paused movie still counts as
// playing.
int32_t exmovie_is_playing(NodeId icon) {
  int32_t playing = 0;
  if (icon == 0) {
    ExObjectIdentity found{};
    exobj_walk(exmovie_walk_playing, &playing, nullptr, &found);
    return playing;
  }
  exmovie_with(icon, [&](DisplayObject*, MovieObject& movie) { playing = !movie.done; });
  return playing;
}

// Taken from the stored data, so the icon need not be on display. Missing or too short data gives
// 0, as does a negative count.
int32_t exmovie_get_length(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return 0;
  int16_t property = 0;
  MemHandle data = exmovie_stored_data(resolved, &property);
  ExmovieHeader header{};
  const bool parsed = exmovie_parse(data, property, &header);
  if (data) pmem_free(data);
  return parsed ? std::max(header.frames, 0) : 0;
}

namespace {

// Icons 0 ... 6 are the file's reserved records.
constexpr uint32_t kExmovieLastReserved = 6;

// The icon a media function acts on and its type: none for a reserved or
// dead node, and none while a display is open in the toolbox.
NodeId exmovie_media_icon(int32_t count, ScriptValue* first, int32_t* type) {
  const auto icon = static_cast<NodeId>(sfarg_integer(count, first, 0));
  *type = 0;
  // The type stays 0 on refusal, which matches no case in the media functions, so they do nothing
  // for such an icon.
  if (ndworld_node_index(icon) <= kExmovieLastReserved || !node_is_valid(icon) || tbedit().edited_icon()) return 0;
  *type = node_get_type(icon);
  return icon;
}

}  // namespace

int32_t exmovie_play_function(int32_t count, ScriptValue* first) {
  int32_t type = 0;
  const NodeId icon = exmovie_media_icon(count, first, &type);
  switch (type) {
    case NODE_MOVIE: exmovie_play(icon); break;
    // A Sound icon's sound plays as when the flow enters it, its start
    // condition deciding.
    case NODE_SOUND: exsound_start_icon_sound(icon, 1); break;
    case NODE_VIDEO: videos_media_play(icon); break;
    default: break;
  }
  return 0;
}

int32_t exmovie_pause_function(int32_t count, ScriptValue* first) {
  int32_t type = 0;
  const NodeId icon = exmovie_media_icon(count, first, &type);
  const int32_t pause = sfarg_integer(count, first, 1);
  switch (type) {
    case NODE_MOVIE: exmovie_pause(icon, pause); break;
    // A sound cannot be resumed: only a pause does something.
    case NODE_SOUND:
      if (pause) exsound_halt();
      break;
    case NODE_VIDEO: videos_media_pause(icon, pause); break;
    default: break;
  }
  return 0;
}

int32_t exmovie_seek_function(int32_t count, ScriptValue* first) {
  int32_t type = 0;
  const NodeId icon = exmovie_media_icon(count, first, &type);
  const int32_t position = sfarg_integer(count, first, 1);
  if (type == NODE_MOVIE) exmovie_seek(icon, position);
  if (type == NODE_VIDEO) videos_media_seek(icon, position);
  return 0;
}

int32_t exmovie_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  // The video side is asked first for every variable; only what it does not answer is handled
  // here. 0 at the end means that neither knows the variable.
  if (videos_get_variable(variable, icon, value)) return 1;
  switch (variable) {
    case EXMOVIE_VAR_MOVIE_PLAYING: eval_make_integer(exmovie_is_playing(0), value); return 1;
    case EXMOVIE_VAR_POSITION: eval_make_integer(exmovie_get_position(icon), value); return 1;
    case EXMOVIE_VAR_PLAYING:
      // A Sound icon has no movie object, so it counts as playing when it is the icon whose sound
      // is heard. Anything else, an invalid icon included, is asked as a movie.
      if (node_is_valid(icon) && node_get_type(icon) == NODE_SOUND) {
        eval_make_integer(icon == exsound_get_playing_icon() ? 1 : 0, value);
      } else {
        eval_make_integer(exmovie_is_playing(icon), value);
      }
      return 1;
    case EXMOVIE_VAR_SOUND_PLAYING: eval_make_integer(exsound_is_playing() ? 1 : 0, value); return 1;
    case EXMOVIE_VAR_LENGTH: eval_make_integer(exmovie_get_length(icon), value); return 1;
    default: return 0;
  }
}

void exmovie_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31168, "L", exmovie_play_function),  // MediaPlay
      sfunc_integer_row(31169, "LL", exmovie_pause_function),  // MediaPause
      sfunc_integer_row(31170, "LL", exmovie_seek_function),  // MediaSeek
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}

namespace {
int32_t exmovie_provide(VarId id, NodeId icon, ScriptValue* value) { return exmovie_get_variable(static_cast<int16_t>(id), icon, value); }
}  // namespace

void exmovie_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exmovie_provide, nullptr, 0});
}
