/*
 * Fills the operation tables through which plug-ins call the host, turning their calls into
 * platform calls for drawing, memory and texts. An operation that needs state reaches its object's
 * data from the interface pointer through zoxhost_data. A drawing context may own a window DC,
 * which goes back when its description is replaced or the object is disposed of. Handles are
 * numbers into a growing slot array whose free slots form a queue. A memory stream needs a block
 * attached before it can be opened, and must be open before it is read or written.
 */
#include "media/zoxserv.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/utils.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/pal.h"
#include "graphics/rect.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "media/zoxhost.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pfolders.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/ppath.h"
#include "platform/pres.h"
#include "resources/strids.h"

namespace {

// Update callbacks.

Rect zoxserv_rect(const ZoxRect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Shared body of the two rectangle callbacks, which differ only in the display object function
// passed as add. Without an owner the rectangle is dropped and the call still succeeds.
ZoxResult zoxserv_add_rect(void* face, const ZoxRect* rect, void (*add)(DisplayObject*, const Rect&)) {
  if (!rect) return ZOX_E_ARG;
  auto* object = reinterpret_cast<DisplayObject*>(zoxhost_data<ZoxUpdateData>(face)->owner);
  if (object) add(object, zoxserv_rect(*rect));
  return 0;
}
ZoxResult zoxserv_add_update_rect(ZoxChangeCallback* self, const ZoxRect* rect) {
  return zoxserv_add_rect(self, rect, dispobj_add_redraw_rect);
}
ZoxResult zoxserv_add_erase_rect(ZoxChangeCallback* self, const ZoxRect* rect) {
  return zoxserv_add_rect(self, rect, dispobj_add_erase_rect);
}
// The owner is kept as a plain number and no reference is taken on it; an owner of 0 turns the
// rectangle callbacks into calls that do nothing.
ZoxResult zoxserv_set_owner(ZoxOwnerCallback* self, uintptr_t owner) {
  zoxhost_data<ZoxUpdateData>(self)->owner = owner;
  return 0;
}

// Drawing contexts.

bool zoxserv_kind_ok(int32_t kind) { return kind >= 1 && kind <= 3; }

// Gives back a DC the context owns, naming the window recorded with it for kind 1 and the
// presentation's current window for the other kinds. Clearing owns keeps a second call from
// releasing the DC again.
void zoxserv_release_dc(ZoxDrawContextData* d) {
  if (!d->owns || !d->desc.dc) return;
  auto window = static_cast<WindowId>(d->desc.kind == 1 ? d->desc.window : sim_get_window());
  screen_release_dc(window, static_cast<GdiId>(d->desc.dc));
  d->owns = 0;
}

ZoxResult zoxserv_store_context(ZoxDrawContextData* d, const ZoxDrawDesc* desc, bool owns, bool locked) {
  // Checked before anything is released, so a refused description leaves the old context as it
  // was.
  if (!desc || !zoxserv_kind_ok(desc->kind)) return ZOX_E_ARG;
  // Must come before the new description is stored, since the release reads the old DC, kind and
  // window.
  zoxserv_release_dc(d);
  d->desc = *desc;
  d->owns = owns ? 1 : 0;
  d->locked = locked ? 1 : 0;
  return 0;
}

// Does not look at the locked flag, so the helper interface can replace a context that SetContext
// of the drawing context refuses to touch.
ZoxResult zoxserv_helper_set_context(ZoxDrawHelper* self, const ZoxDrawDesc* desc, int32_t owns, int32_t locked) {
  return zoxserv_store_context(zoxhost_data<ZoxDrawContextData>(self), desc, owns != 0, locked != 0);
}

GdiId zoxserv_dc(const void* face) { return static_cast<GdiId>(zoxhost_data<ZoxDrawContextData>(face)->desc.dc); }

ZoxResult zoxserv_get_viewport(ZoxDrawContext* self, int32_t out[4]) {
  if (!out) return ZOX_E_ARG;
  GdiId dc = zoxserv_dc(self);
  PPoint origin = pdc_get_viewport_org(dc);
  PPoint extent = pdc_get_viewport_ext(dc);
  out[0] = origin.x;
  out[1] = origin.y;
  // The far corner is origin plus extent: origin 10, 20 with extent 300, 200 gives 10, 20, 310,
  // 220.
  out[2] = origin.x + extent.x;
  out[3] = origin.y + extent.y;
  return 0;
}

// The depth is planes times bits per pixel, so 1 plane of 24 bits gives 24 and 4 planes of 1 bit
// give 4.
ZoxResult zoxserv_get_depth(ZoxDrawContext* self, int32_t* out) {
  if (!out) return ZOX_E_ARG;
  PdcCaps caps = pdc_get_caps(zoxserv_dc(self));
  *out = caps.planes * caps.bits_per_pixel;
  return 0;
}

ZoxResult zoxserv_get_context(ZoxDrawContext* self, ZoxDrawDesc* out) {
  if (!out) return ZOX_E_ARG;
  *out = zoxhost_data<ZoxDrawContextData>(self)->desc;
  return 0;
}

ZoxResult zoxserv_context_set_context(ZoxDrawContext* self, const ZoxDrawDesc* desc) {
  ZoxDrawContextData* d = zoxhost_data<ZoxDrawContextData>(self);
  if (d->locked) return ZOX_LOCKED_CONTEXT;
  // Stored as not owned: a DC that comes in this way stays the caller's to release.
  return zoxserv_store_context(d, desc, false, false);
}

// The colour of a Blit colour record: its RGB, or the presentation
// palette's entry; false without a palette.
bool zoxserv_blit_color(const ZoxBlitColor& c, ColorRef* out) {
  if (c.flag == 1) {
    *out = pgdi_rgb(c.rgb[0], c.rgb[1], c.rgb[2]);
    return true;
  }
  GdiId palette = color_get_palette();
  if (!palette) return false;
  *out = pal_get_entry_color(palette, c.rgb[0]);
  return true;
}

// Arguments, source and mode are all settled before the target DC is changed, so the early returns
// have nothing to restore. Text colour, background colour and clip region are then set for the one
// copy and put back.
ZoxResult zoxserv_blit(ZoxDrawContext* self, const ZoxRect* dest, ZoxDrawContext* source, const ZoxRect* source_rect,
                       int32_t mode, const ZoxBlitColor* colors, uint32_t clip_region) {
  if (!dest || !source || !source_rect) return ZOX_E_ARG;
  if (colors && (colors[0].flag > 1 || colors[1].flag > 1)) return ZOX_E_ARG;
  ZoxDrawDesc from{};
  // The source is asked through its interface, so its DC comes from whatever GetContext of that
  // object answers.
  if (ZoxResult r = source->ops->GetContext(source, &from)) return r;
  uint32_t rop = 0;
  switch (mode) {
    case 0: rop = PBLT_SRCCOPY; break;
    case 2: rop = PBLT_SRCERASE; break;
    case 4: rop = PBLT_NOTSRCCOPY; break;
    case 6: rop = PBLT_NOTSRCERASE; break;
    default: return ZOX_E_NOT_IMPLEMENTED;
  }
  GdiId dc = zoxserv_dc(self);
  // The invalid colour marks a colour that was not changed, which the end of the function then
  // leaves alone.
  ColorRef text = PGDI_INVALID_COLOR;
  ColorRef back = PGDI_INVALID_COLOR;
  if (colors) {
    ColorRef c = 0;
    // When the colour needs a palette and there is none, the DC keeps its present colour and the
    // copy still takes place.
    if (zoxserv_blit_color(colors[0], &c)) text = pdc_set_text_color(dc, c);
    if (zoxserv_blit_color(colors[1], &c)) back = pdc_set_bk_color(dc, c);
  }
  GdiId saved_clip = 0;
  if (clip_region) {
    saved_clip = pdc_get_clip_region(dc);
    pdc_select_clip_region(dc, clip_region);
  }
  // Widths and heights are differences of the edges, so left 10 and right 110 copy 100 columns;
  // unequal source and target sizes stretch the picture.
  pblt_stretchblt(dc, dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top,
                  static_cast<GdiId>(from.dc), source_rect->left, source_rect->top,
                  source_rect->right - source_rect->left, source_rect->bottom - source_rect->top, rop);
  // The old region goes back into the DC before its handle is deleted; a saved handle of 0 is
  // selected too, but there is nothing to delete.
  if (clip_region) {
    pdc_select_clip_region(dc, saved_clip);
    if (saved_clip) pgdi_delete_object(saved_clip);
  }
  if (text != PGDI_INVALID_COLOR) pdc_set_text_color(dc, text);
  if (back != PGDI_INVALID_COLOR) pdc_set_bk_color(dc, back);
  return 0;
}

// The handle table.

ZoxHandleTable& zoxserv_table(const void* face) { return zoxhost_data<ZoxHostAppData>(face)->handles; }

// The slots, numbered from 1 (slot 0 of the array is number 1).
ZoxHandleSlot* zoxserv_slots(const ZoxHandleTable& t) {
  // The address is asked for on each use because growing resizes the movable block; a slot pointer
  // must not be kept across zoxserv_grow.
  return t.block ? static_cast<ZoxHandleSlot*>(pmem_address(t.block)) : nullptr;
}

// The used slot of the number, or null.
ZoxHandleSlot* zoxserv_used_slot(const void* face, uint32_t number) {
  ZoxHandleTable& t = zoxserv_table(face);
  if (number < 1 || number > t.capacity) return nullptr;
  ZoxHandleSlot* slot = &zoxserv_slots(t)[number - 1];
  return slot->block ? slot : nullptr;
}

// Called only when no slot is free, so the free queue can be replaced by the new slots alone. The
// table's capacity is changed last, because the steps before it number the new slots from the old
// one.
bool zoxserv_grow(ZoxHandleTable& t) {
  if (t.capacity >= kZoxhostHandleMax) return false;
  uint32_t capacity = t.capacity + kZoxhostHandleGrowth;
  size_t bytes = capacity * sizeof(ZoxHandleSlot);
  if (!t.block) {
    t.block = pmem_alloc(bytes, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!t.block) return false;
  } else if (!pmem_resize(t.block, bytes, PMEM_MOVABLE | PMEM_ZEROINIT)) {
    return false;
  }
  ZoxHandleSlot* slots = zoxserv_slots(t);
  // In a free slot, size holds the number of the next free slot and 0 ends the queue: four new
  // slots in an empty table would hold 2, 3, 4 and 0.
  for (uint32_t n = t.capacity + 1; n <= capacity; ++n) slots[n - 1] = {0, n < capacity ? n + 1 : 0};
  t.first_free = static_cast<uint16_t>(t.capacity + 1);
  t.last_free = static_cast<uint16_t>(capacity);
  t.capacity = static_cast<uint16_t>(capacity);
  return true;
}

uint32_t zoxserv_alloc_with(ZoxHandleServices* self, uint32_t size, uint32_t flags) {
  ZoxHandleTable& t = zoxserv_table(self);
  if (!t.first_free && !zoxserv_grow(t)) return 0;
  // The memory is taken before the slot leaves the queue, so a failed allocation costs no number.
  MemHandle block = pmem_alloc(size, flags);
  if (!block) return 0;
  uint32_t number = t.first_free;
  ZoxHandleSlot* slot = &zoxserv_slots(t)[number - 1];
  // The link must be read before the slot is filled, since the block's size overwrites it.
  t.first_free = static_cast<uint16_t>(slot->size);
  if (!t.first_free) t.last_free = 0;
  *slot = {block, size};
  ++t.used;
  return number;
}

uint32_t zoxserv_alloc(ZoxHandleServices* self, uint32_t size) { return zoxserv_alloc_with(self, size, PMEM_MOVABLE); }
uint32_t zoxserv_alloc_zeroed(ZoxHandleServices* self, uint32_t size) {
  return zoxserv_alloc_with(self, size, PMEM_MOVABLE | PMEM_ZEROINIT);
}

// A free number is left alone, so that it is never chained twice.
void zoxserv_free(ZoxHandleServices* self, uint32_t number) {
  ZoxHandleSlot* slot = zoxserv_used_slot(self, number);
  if (!slot) return;
  ZoxHandleTable& t = zoxserv_table(self);
  pmem_free(slot->block);
  *slot = {0, 0};
  // The number joins the end of the queue and so is reused as late as possible: with 5 and 6 free,
  // freeing 2 gives the order 5, 6, 2.
  if (t.last_free) {
    zoxserv_slots(t)[t.last_free - 1].size = number;
  } else {
    t.first_free = static_cast<uint16_t>(number);
  }
  t.last_free = static_cast<uint16_t>(number);
  --t.used;
}

uint32_t zoxserv_get_size(ZoxHandleServices* self, uint32_t number) {
  ZoxHandleSlot* slot = zoxserv_used_slot(self, number);
  return slot ? slot->size : 0;
}

int32_t zoxserv_resize(ZoxHandleServices* self, uint32_t number, uint32_t size) {
  ZoxHandleSlot* slot = zoxserv_used_slot(self, number);
  if (!slot || !pmem_resize(slot->block, size, PMEM_MOVABLE)) return 0;
  // The slot lies in the table's own block, so resizing the handle's block does not move it and
  // the pointer is still good here.
  slot->size = size;
  return 1;
}

void* zoxserv_lock(ZoxHandleServices* self, uint32_t number) {
  ZoxHandleSlot* slot = zoxserv_used_slot(self, number);
  return slot ? pmem_lock(slot->block) : nullptr;
}

void zoxserv_unlock(ZoxHandleServices* self, uint32_t number) {
  if (ZoxHandleSlot* slot = zoxserv_used_slot(self, number)) pmem_unlock(slot->block);
}

uint64_t zoxserv_free_memory(ZoxHandleServices*) { return pmem_get_figures().avail_paging; }

// Information texts.

std::string zoxserv_info_text(int32_t type) {
  switch (type) {
    case kZoxservInfoUser: {
      const char* s = pres_find_string(kZoxservUserString);
      return s ? s : "";
    }
    case kZoxservInfoProgramFile: {
      std::string file = pfolders_program_file();
      // An empty path is passed on unconverted, because zoxserv_get_text takes an empty text as
      // not ready.
      return file.empty() ? file : ppath_from_host(file);
    }
    case kZoxservInfoProduct: {
      const char* s = pres_find_string(STR_PROGRAM_NAME);
      return s ? s : "";
    }
    case kZoxservInfoVersion: {
      char line[256] = {};
      utils_get_version_line(line, sizeof line);
      return line;
    }
    default:
      return "";
  }
}

ZoxResult zoxserv_get_text(ZoxInfoServices*, int32_t type, char* buffer, int32_t size) {
  if (size <= 0 || !buffer) return ZOX_E_ARG;
  if (type < 0 || type > kZoxservInfoVersion) return ZOX_E_BAD_INFO_TYPE;
  buffer[0] = 0;
  // These types are accepted but have no text: the caller gets an empty string and success,
  // whereas a supported type without a text gives ZOX_E_NOT_READY.
  if (type == 0 || type == 2 || type == 3) return 0;
  std::string text = zoxserv_info_text(type);
  if (text.empty()) return ZOX_E_NOT_READY;
  // A long text is cut without an error: a buffer of 4 bytes receives "Hel" and a NUL from
  // "Hello".
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return 0;
}

// The presentation's drawing context.

ZoxResult zoxserv_get_stage_context(ZoxPlayerServices* self, ZoxDrawContext** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  ZoxCallback* callback = zoxhost_data<ZoxHostAppData>(self)->header.callback;
  if (!callback) return ZOX_E_NOT_READY;
  void* made = nullptr;
  // The context is made through the callback, then filled through its helper interface, as the
  // drawing context's own SetContext cannot store an owned or locked DC.
  if (ZoxResult r = callback->ops->CreateInstance(callback, &kZoxClsidDrawContext, &kZoxIidDrawContext, &made)) {
    return r;
  }
  auto* context = static_cast<ZoxDrawContext*>(made);
  void* helper = nullptr;
  ZoxResult r = context->ops->QueryInterface(context, &kZoxIidDrawHelper, &helper);
  if (r == 0) {
    WindowId window = sim_get_window();
    ZoxDrawDesc desc{};
    desc.kind = 1;
    desc.dc = window ? screen_get_dc(window) : 0;
    desc.window = window;
    auto* h = static_cast<ZoxDrawHelper*>(helper);
    // Owned and locked: the DC goes back when the context is disposed of, and the plug-in cannot
    // put another description in its place.
    r = h->ops->SetContext(h, &desc, 1, 1);
    // Only the helper reference ends here; the one in context goes to the caller.
    h->ops->Release(h);
  }
  if (r != 0) {
    context->ops->Release(context);
    return r;
  }
  *out = context;
  return 0;
}

// Memory streams.

ZoxMemoryStreamData* zoxserv_stream(const void* face) { return zoxhost_data<ZoxMemoryStreamData>(face); }

// Block 0 asks for a new zeroed block; another block is resized to block_size and from then on
// belongs to the stream. When attaching fails, the stream's data is unchanged.
ZoxResult zoxserv_attach(ZoxStreamOpener* self, uint32_t block_size, int32_t access, uint32_t block,
                         uint32_t data_size) {
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (s->has_block) return ZOX_E_ALREADY_OPEN;
  if (block_size == 0 || access < 0 || access > 2 || data_size > block_size) return ZOX_E_STREAM_ARG;
  if (block && !pmem_is_valid(block)) return ZOX_E_STREAM_ARG;
  if (block) {
    if (!pmem_resize(block, block_size, PMEM_MOVABLE | PMEM_ZEROINIT)) return ZOX_E_MEMORY;
  } else {
    block = pmem_alloc(block_size, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!block) return ZOX_E_MEMORY;
  }
  *s = ZoxMemoryStreamData{s->header, 1, 0, access, 0, 0, 0, data_size, block_size, block};
  return 0;
}

// Hands the block back to the caller, so disposing of the stream no longer frees it. Without a
// block both outputs are 0 and the code is ZOX_E_NOT_OPEN.
ZoxResult zoxserv_detach(ZoxStreamOpener* self, uint32_t* block, uint32_t* data_size) {
  if (!block || !data_size) return ZOX_E_ARG;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  *block = s->has_block ? s->block : 0;
  *data_size = s->has_block ? s->data_size : 0;
  if (!s->has_block) return ZOX_E_NOT_OPEN;
  *s = ZoxMemoryStreamData{s->header, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return 0;
}

ZoxResult zoxserv_open(ZoxStream* self, int32_t mode, int32_t seek_mode) {
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (s->open) return ZOX_E_ALREADY_OPEN;
  if (!s->has_block) return ZOX_E_NOT_READY;
  // Mode 0 reads, 2 writes and 1 does both; access 0 permits only reading, 2 only writing and 1
  // all three modes. So mode 1 on a block with access 0 is refused.
  if ((mode == 0 && s->access == 2) || (mode == 1 && s->access != 1) || (mode == 2 && s->access == 0)) {
    return ZOX_E_MODE;
  }
  if (mode < 0 || mode > 2 || seek_mode < 0 || seek_mode > 2) return ZOX_E_STREAM_ARG;
  s->mode = mode;
  s->seek_mode = seek_mode;
  // Each opening starts at the beginning, while the data and its size remain from earlier use.
  s->position = 0;
  s->open = 1;
  return 0;
}

ZoxResult zoxserv_close(ZoxStream* self) {
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  s->open = 0;
  return 0;
}

ZoxResult zoxserv_peek(ZoxStream* self, void* buffer, uint32_t n, uint32_t* count) {
  if (!count) return ZOX_E_ARG;
  *count = 0;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  if (s->mode == 2) return ZOX_E_MODE;
  // The position may lie past the data, since zoxserv_set_position has no upper limit. With 10
  // bytes of data, position 8 and n 5, two bytes are copied and the code is ZOX_E_END.
  uint32_t there = s->position < s->data_size ? s->data_size - s->position : 0;
  uint32_t c = std::min(n, there);
  if (c && !buffer) return ZOX_E_ARG;
  if (c) std::memcpy(buffer, static_cast<const uint8_t*>(pmem_address(s->block)) + s->position, c);
  *count = c;
  return c < n ? ZOX_E_END : 0;
}

ZoxResult zoxserv_read(ZoxStream* self, void* buffer, uint32_t n, uint32_t* count) {
  ZoxResult r = zoxserv_peek(self, buffer, n, count);
  // A peek that fails leaves the count at 0, so the position moves only by bytes really copied.
  if (count) zoxserv_stream(self)->position += *count;
  return r;
}

// A position beyond the block writes nothing.
ZoxResult zoxserv_write(ZoxStream* self, const void* data, uint32_t n, uint32_t* count) {
  if (!count) return ZOX_E_ARG;
  *count = 0;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  if (s->mode == 0) return ZOX_E_MODE;
  // Added in 64 bits, as position plus n could wrap in 32. With a block of 100 bytes, position 90
  // and n 20, stop is 100, 10 bytes are written and the code is ZOX_E_TRUNCATED.
  uint64_t end = std::min<uint64_t>(uint64_t{s->position} + n, 0xFFFFFFFFu);
  uint64_t stop = std::min<uint64_t>(end, s->block_size);
  uint32_t c = stop > s->position ? static_cast<uint32_t>(stop - s->position) : 0;
  if (c && !data) return ZOX_E_ARG;
  if (c) std::memcpy(static_cast<uint8_t*>(pmem_address(s->block)) + s->position, data, c);
  // The data size only grows here: writing inside the data keeps it, and a gap skipped by seeking
  // becomes part of the data.
  if (c && s->position + c > s->data_size) s->data_size = s->position + c;
  s->position += c;
  *count = c;
  return c < n ? ZOX_E_TRUNCATED : 0;
}

ZoxResult zoxserv_get_position(ZoxStream* self, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  *out = s->position;
  return 0;
}

ZoxResult zoxserv_set_position(ZoxStream* self, uint32_t position) {
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  if (s->seek_mode == 0) return ZOX_E_SEEK;
  s->position = position;
  return 0;
}

ZoxResult zoxserv_get_stream_size(ZoxStream* self, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  *out = s->data_size;
  return 0;
}

ZoxResult zoxserv_is_open(ZoxStream* self) { return zoxserv_stream(self)->open ? 0 : ZOX_E_NOT_OPEN; }

ZoxResult zoxserv_get_modes(ZoxStream* self, int32_t* mode, int32_t* seek_mode) {
  if (!mode || !seek_mode) return ZOX_E_ARG;
  ZoxMemoryStreamData* s = zoxserv_stream(self);
  if (!s->open) return ZOX_E_NOT_OPEN;
  *mode = s->mode;
  *seek_mode = s->seek_mode;
  return 0;
}

}  // namespace

// These tables are filled by position, so their entries must keep the order of the members in the
// operation structures.
const ZoxHandleServicesOps kZoxservHandleOps = {
    ZOXHOST_FORWARDING(ZoxHandleServices), zoxserv_alloc,  zoxserv_alloc_zeroed, zoxserv_free,
    zoxserv_get_size,                      zoxserv_resize, zoxserv_lock,         zoxserv_unlock,
    zoxserv_free_memory};
const ZoxPlayerServicesOps kZoxservPlayerOps = {ZOXHOST_FORWARDING(ZoxPlayerServices), zoxserv_get_stage_context};
const ZoxInfoServicesOps kZoxservInfoOps = {ZOXHOST_FORWARDING(ZoxInfoServices), zoxserv_get_text};
const ZoxDrawContextOps kZoxservDrawContextOps = {
    ZOXHOST_FORWARDING(ZoxDrawContext), zoxserv_get_viewport,        zoxserv_get_depth, zoxserv_get_context,
    zoxserv_context_set_context,        zoxserv_blit};
const ZoxDrawHelperOps kZoxservDrawHelperOps = {ZOXHOST_FORWARDING(ZoxDrawHelper), zoxserv_helper_set_context};
const ZoxStreamOps kZoxservStreamOps = {
    ZOXHOST_FORWARDING(ZoxStream), zoxserv_open,        zoxserv_close,           zoxserv_read,
    zoxserv_peek,                  zoxserv_write,       zoxserv_get_position,    zoxserv_set_position,
    zoxserv_get_stream_size,       zoxserv_is_open,     zoxserv_get_modes};
const ZoxStreamOpenerOps kZoxservStreamOpenerOps = {ZOXHOST_FORWARDING(ZoxStreamOpener), zoxserv_attach,
                                                    zoxserv_detach};
const ZoxChangeCallbackOps kZoxservChangeOps = {ZOXHOST_FORWARDING(ZoxChangeCallback), zoxserv_add_update_rect,
                                                zoxserv_add_erase_rect};
const ZoxOwnerCallbackOps kZoxservOwnerOps = {ZOXHOST_FORWARDING(ZoxOwnerCallback), zoxserv_set_owner};

ZoxResult zoxserv_init_host_app(ZoxUnknown* object) {
  reinterpret_cast<ZoxHostAppData*>(object)->handles = ZoxHandleTable{};
  return 0;
}

// The blocks still listed are the plug-ins' to free.
void zoxserv_dispose_host_app(ZoxUnknown* object) {
  ZoxHandleTable& t = reinterpret_cast<ZoxHostAppData*>(object)->handles;
  if (t.block) pmem_free(t.block);
  t = ZoxHandleTable{};
}

void zoxserv_dispose_draw_context(ZoxUnknown* object) {
  zoxserv_release_dc(reinterpret_cast<ZoxDrawContextData*>(object));
}

void zoxserv_dispose_stream(ZoxUnknown* object) {
  auto* s = reinterpret_cast<ZoxMemoryStreamData*>(object);
  // A block that was detached is no longer marked here, so it stays with whoever took it.
  if (s->has_block && s->block) pmem_free(s->block);
  *s = ZoxMemoryStreamData{s->header, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
