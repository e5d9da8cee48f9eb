// The opacity test: a walk with the state callbacks that stops at the first
// element covering the frame.
#include "graphics/pigopaq.h"

#include <cstring>

#include "graphics/gfxutil.h"
#include "graphics/pigdib.h"
#include "graphics/pigfind.h"

namespace {

// Walks a list with the state callbacks keeping the pending style current, and replaces the
// rectangle and bitmap callbacks with tests that read that style and compare the element's
// rectangle with the header's frame. A test answers PIG_HIT to end the walk, and PIG_OK to go on
// to the next element.
struct OpaqueWalk {
  PigWalk walk;
  Rect frame;
};

bool is_frame(PigStream* s, const uint8_t* stored) {
  Rect r;
  pigfmt_get_rect(stored, &r);
  // The cast holds only while the walk, with its stream in front, is the first member of
  // OpaqueWalk.
  const Rect& frame = reinterpret_cast<OpaqueWalk*>(s)->frame;
  return r.left == frame.left && r.top == frame.top && r.right == frame.right && r.bottom == frame.bottom;
}

int32_t pigopaq_on_rect(PigStream* s) {
  const GraphicStyle& style = s->pending->style;
  if (!style.fill_on || !is_frame(s, s->element + 2)) return PIG_OK;
  if (style.mode == GFXUTIL_MODE_OPAQUE) return PIG_HIT;
  // In Transparent mode a pattern with gaps lets the background through, so all 8 pattern bytes
  // must match the solid one.
  const bool solid = std::memcmp(style.fill_pattern, GFXUTIL_PATTERN_SOLID, 8) == 0;
  return style.mode == GFXUTIL_MODE_TRANSPARENT && solid ? PIG_HIT : PIG_OK;
}

int32_t pigopaq_on_bitmap(PigStream* s) {
  if (s->pending->style.mode != GFXUTIL_MODE_OPAQUE) return PIG_OK;
  const uint8_t* e = s->element;
  bool masked;
  if (pigfmt_get16(e) == pigop::kInlineBitmap) {
    // Offset 0 means no mask here, while a stored bitmap uses -1; a mask size of 0 means none in
    // both.
    masked = pigfmt_get32(e + PIGDIB_INLINE_MASK_AT) != 0 && pigfmt_get32(e + PIGDIB_INLINE_MASK_SIZE) != 0;
    return !masked && is_frame(s, e + PIGDIB_INLINE_DEST) ? PIG_HIT : PIG_OK;
  }
  masked = pigfmt_get32(e + PIGDIB_STORED_MASK_AT) != -1 && pigfmt_get32(e + PIGDIB_STORED_MASK_SIZE) != 0;
  return !masked && is_frame(s, e + PIGDIB_STORED_DEST) ? PIG_HIT : PIG_OK;
}

}  // namespace

int32_t pigopaq_covers_frame(MemHandle list, int32_t file) {
  OpaqueWalk w{};
  if (pigfind_open_walk(&w.walk, list, file) != PIG_OK) return 0;
  pigfmt_get_rect(w.walk.stream.data + PIGHDR_FRAME, &w.frame);
  pigexec_install_state_callbacks(&w.walk.table);
  // Set after the state callbacks, so that these tests stand whatever the install put in the same
  // entries.
  w.walk.table.entries[pigop::kRect] = pigopaq_on_rect;
  w.walk.table.entries[pigop::kInlineBitmap] = w.walk.table.entries[pigop::kStoredBitmap] = pigopaq_on_bitmap;
  const int32_t result = pigfind_run_walk(&w.walk);
  pigfind_close_walk(&w.walk);
  if (w.walk.pending.color_table) pmem_free(w.walk.pending.color_table);
  return result == PIG_HIT ? 1 : 0;
}
