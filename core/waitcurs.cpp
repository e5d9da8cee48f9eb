/*
 * A single depth, due time and frame are shared by all waits, and frames advance only when the
 * working code calls spin.
 */
#include "core/waitcurs.h"

#include "platform/pclock.h"
#include "platform/pcursor.h"
#include "platform/pwin.h"

namespace {

constexpr uint32_t kFirstDelay = 1500;
constexpr uint32_t kFrameDelay = 500;
constexpr int32_t kFirstFrame = 101;
constexpr int32_t kLastFrame = 104;

int32_t g_depth = 0;
uint32_t g_due = 0;
int32_t g_frame = kFirstFrame - 1;

}  // namespace

void waitcurs_start() {
  if (++g_depth != 1) return;
  // Nested starts return earlier, so they don't postpone the first frame.
  g_due = pclock_tick_ms() + kFirstDelay;
  g_frame = kFirstFrame - 1;
}

void waitcurs_spin() {
  if (g_depth <= 0) return;
  const uint32_t now = pclock_tick_ms();
  // With due 0x100 and now 0xFFFFFF00 the signed difference is -512, so it still waits.
  if (static_cast<int32_t>(now - g_due) < 0) return;  // the tick count wraps
  // Counting from now means a late spin shows one frame, with no catch-up burst.
  g_due = now + kFrameDelay;
  if (++g_frame > kLastFrame) g_frame = kFirstFrame;
  if (int32_t cursor = pcursor_load_program(g_frame)) pwin_set_cursor(cursor);
}

void waitcurs_stop() {
  // An unmatched stop must not push the depth below zero, or the next start would miss 1.
  if (g_depth <= 0) return;
  if (--g_depth == 0) pwin_set_cursor(pcursor_load_system(PWIN_CURSOR_ARROW));
}

int32_t waitcurs_depth() { return g_depth; }
int32_t waitcurs_frame() { return g_frame; }
