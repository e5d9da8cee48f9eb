// The movie viewer window; see mvimport.h.
#include "media/mvimport.h"

#include "engine/hooks.h"
#include "media/fm2.h"
#include "platform/pblt.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"

namespace {

// The block behind a viewer (window long 0). The movie pointer lives in
// memory only; the block is never stored.
struct MvimpContent {
  int32_t kind;
  Fm2Player* player;
  // The frame the next paint renders, not the one on screen; -1 while the viewer is empty.
  int32_t current;
  int32_t placement[4];
};

// The class is checked before window long 0 is read, since a window of another class may keep
// something else there. Callers take 0 as no content.
MemHandle mvimp_content_of(WindowId window) {
  if (!pwin_is_window(window) || pwin_get_class(window) != MVIMP_VIEWER_CLASS) return 0;
  const auto handle = static_cast<MemHandle>(pwin_get_window_long(window, 0));
  return pmem_is_valid(handle) ? handle : 0;
}

// Runs f on the locked block, or not at all when the window has no content, so callers that must
// know set a flag inside f. A return in f leaves only f, and the unlock still follows.
template <typename F>
void mvimp_with_content(WindowId window, F&& f) {
  const MemHandle handle = mvimp_content_of(window);
  if (!handle) return;
  f(*static_cast<MvimpContent*>(pmem_lock(handle)));
  pmem_unlock(handle);
}

void mvimp_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  mvimp_with_content(window, [&](MvimpContent& c) {
    if (c.kind != MVIMP_KIND_BUILT || !c.player) return;
    const int32_t frames = c.player->movie.header.frame_count;
    if (frames <= 0) return;
    fm2_render_frames(c.player->movie, &c.player->render, c.current);
    fm2_draw_stretched(dc, *c.player, c.placement);
    // The step belongs to the paint, not the timer, so a repaint for another reason also advances
    // the movie. Three frames run 0, 1, 2, 0.
    c.current = c.current + 1 >= frames ? 0 : c.current + 1;
  });
  ppaint_end(window, paint);
}

}  // namespace

bool mvimp_register_viewer_class() {
  if (pwin_class_exists(MVIMP_VIEWER_CLASS)) return true;
  PWinClass c{};
  c.name = MVIMP_VIEWER_CLASS;
  c.proc = mvimp_viewer_proc;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = pgdi_stock(PgdiStock::kWhiteBrush);
  // These four bytes hold the 32-bit content handle that MSG_CREATE stores at offset 0.
  c.window_extra = 4;
  return pwin_register_class(c);
}

int32_t mvimp_viewer_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE: {
      const MemHandle content = pmem_alloc(sizeof(MvimpContent), 0);
      if (!content) return -1;
      *static_cast<MvimpContent*>(pmem_lock(content)) = MvimpContent{MVIMP_KIND_NONE, nullptr, -1, {0, 0, 0, 0}};
      pmem_unlock(content);
      // The handle is stored only once the block is filled in, so a lookup cannot find
      // uninitialised content.
      pwin_set_window_long(window, 0, static_cast<int32_t>(content));
      // Without a timer the movie stands still at its frame; nothing else
      // depends on it.
      ptimer_set(window, MVIMP_TIMER_ID, MVIMP_TIMER_MS, nullptr);
      return 0;
    }
    case MSG_TIMER:
      mvimp_with_content(window, [&](MvimpContent& c) {
        if (c.kind != MVIMP_KIND_NONE) ppaint_invalidate_rect(window, nullptr, false);
      });
      return 0;
    case MSG_PAINT:
      mvimp_paint(window);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDBLCLK:
    case MSG_CHAR:
      // The viewer that shows the flowline's preview ends it.
      engine_hooks.maputil_end_preview();
      return 0;
    case MSG_DESTROY: {
      ptimer_kill(window, MVIMP_TIMER_ID);
      if (const MemHandle content = mvimp_content_of(window)) pmem_free(content);
      // Clearing the handle keeps later lookups from reaching the freed block.
      pwin_set_window_long(window, 0, 0);
      return 0;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

bool mvimport_set_content(WindowId viewer, Fm2Player* player, const int32_t placement[4]) {
  bool set = false;
  mvimp_with_content(viewer, [&](MvimpContent& c) {
    c.kind = player ? MVIMP_KIND_BUILT : MVIMP_KIND_NONE;
    c.player = player;
    // Play continues from the frame the movie was last rendered to, or from 0 when it has not been
    // rendered; without a player it is -1.
    c.current = player ? player->render.last_rendered < 0 ? 0 : player->render.last_rendered : -1;
    // The rectangle is copied, so the caller's array may be a local one, as in
    // movie_play_in_window.
    for (int i = 0; i < 4; ++i) c.placement[i] = placement[i];
    set = true;
  });
  // The whole window is redrawn with its background, since the previous movie may have covered
  // another area; the timer passes false because its frames share one placement.
  if (set) ppaint_invalidate_rect(viewer, nullptr, true);
  return set;
}

void mvimport_clear_content(WindowId viewer) {
  // Only the pointer is dropped here; the player itself stays with its owner.
  mvimp_with_content(viewer, [](MvimpContent& c) { c = MvimpContent{MVIMP_KIND_NONE, nullptr, -1, {0, 0, 0, 0}}; });
  ppaint_invalidate_rect(viewer, nullptr, true);
}

int32_t mvimport_current_frame(WindowId viewer) {
  int32_t current = -1;
  mvimp_with_content(viewer, [&](MvimpContent& c) {
    if (c.kind != MVIMP_KIND_NONE) current = c.current;
  });
  return current;
}
