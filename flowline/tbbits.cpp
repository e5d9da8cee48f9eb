// The toolbox's bitmap objects; see tbbits.h.
#include "flowline/tbbits.h"

#include <cstdio>
#include <cstring>

#include "core/plaindlg.h"
#include "engine/key.h"
#include "platform/pwin.h"

#include "graphics/dib.h"
#include "graphics/gfxutil.h"
#include "graphics/screen.h"
#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"

namespace {

// Raster operation codes combine each source pixel S with the destination D, and this one gives S
// AND D. White in the source leaves the destination alone and black turns it black, which is why
// it follows a mask pass that has whitened the picture's area.
constexpr uint32_t kRopAnd = 0x8800C6;
constexpr uint32_t kRopCopy = 0xCC0020;
// NOT (S XOR D): white source pixels keep the destination and black ones invert it.
constexpr uint32_t kRopXnor = 0x990066;
// (NOT S) OR D: white source pixels keep the destination and black ones turn it white, so a colour
// picture can be erased in one pass without a mask.
constexpr uint32_t kRopNotSourceOr = 0xBB0226;

// The top byte is masked off, so 0x02FFFFFF counts as white just like 0x00FFFFFF.
bool is_white(uint32_t color) { return (color & 0xFFFFFF) == 0xFFFFFF; }

// The drawing-failed mark of a bitmap object: drawn as a grey box by the
// common procedure until the next drawing setup.
constexpr uint16_t kTbbitsDrawFailed = DISPOBJ_PLACEHOLDER;

int32_t tbbits_width(const Rect& r) { return r.right - r.left; }
int32_t tbbits_height(const Rect& r) { return r.bottom - r.top; }

// Clearing the handle makes a second call harmless and sends tbbits_draw back to the image.
void tbbits_drop_cache(ToolboxBitmapObject* b) {
  if (b->cached_bitmap) pgdi_delete_object(b->cached_bitmap);
  b->cached_bitmap = 0;
}

// The first two colour-table entries of a one-bit picture (its header is
// 40 bytes or more); false when the block is too small to hold them.
bool tbbits_entries(MemHandle dib, uint8_t* out, bool write) {
  // 48 bytes is the least that can hold a 40-byte header and two 4-byte entries; it also keeps
  // size - 8 below from wrapping round.
  const size_t size = dib ? pmem_size(dib) : 0;
  auto* bytes = static_cast<uint8_t*>(size >= 48 ? pmem_lock(dib) : nullptr);
  if (!bytes) return false;
  uint32_t header = 0;
  std::memcpy(&header, bytes, 4);
  // The entries start where the header says it ends, so that length is checked against the block.
  // In a 60-byte block a header of up to 52 bytes passes.
  const bool fits = header >= 40 && header <= size - 8;
  if (fits) {
    // When writing, out is the source of the eight bytes and is left unchanged.
    if (write) {
      std::memcpy(bytes + header, out, 8);
    } else {
      std::memcpy(out, bytes + header, 8);
    }
  }
  pmem_unlock(dib);
  return fits;
}

// Draws the picture with its two entries set to the colours for the call.
int tbbits_draw_with(GdiId dc, MemHandle dib, const Rect& source, const Rect& dest, uint32_t rop, bool recolour,
                     uint32_t entry0, uint32_t entry1) {
  uint8_t saved[8] = {};
  // If the entries can't be read, nothing is swapped and the picture is drawn with the colours it
  // already has.
  const bool swapped = recolour && tbbits_entries(dib, saved, false);
  if (swapped) {
    uint8_t colours[8] = {};
    dib_rgbquad_from_color(entry0, colours);
    dib_rgbquad_from_color(entry1, colours + 4);
    tbbits_entries(dib, colours, true);
  }
  const int drawn = dib_draw(dc, dib, source, dest, rop);
  // The block belongs to the object and is changed in place, so the saved entries must go back
  // whether or not the drawing worked. tbbits_draw reads entry 0 to find the white one, and a
  // leftover mask colour would mislead it.
  if (swapped) tbbits_entries(dib, saved, true);
  return drawn;
}

// A device bitmap of the bounds' size in the screen's format holding the
// source rectangle (colour pictures only).
void tbbits_make_cache(ToolboxBitmapObject* b) {
  const Rect bounds = b->header.bounds;
  const int32_t w = tbbits_width(bounds);
  const int32_t h = tbbits_height(bounds);
  if (w <= 0 || h <= 0 || !b->image) return;
  const GdiId bitmap = pbmp_create(w, h, pgdi_screen_depth());
  if (!bitmap) return;
  const GdiId dc = pdc_create_memory(0);
  const GdiId old = dc ? pdc_select_bitmap(dc, bitmap) : 0;
  // The picture is scaled to the bounds here, once, so that later draws are plain copies. With no
  // device context the result counts as not drawn and the bitmap is deleted below.
  const int drawn = dc ? dib_draw(dc, b->image, objrect_get_rect(b->source), Rect{0, 0, w, h}, kRopCopy) : 0;
  if (dc) {
    // The old bitmap is selected back before the context goes, since a bitmap can't be deleted
    // while it is selected into one.
    pdc_select_bitmap(dc, old);
    pdc_delete(dc);
  }
  if (!drawn) {
    pgdi_delete_object(bitmap);
    return;
  }
  b->cached_bitmap = bitmap;
}

// Draws the cached bitmap with the raster operation; false when that fails.
bool tbbits_draw_cache(GdiId dc, const ToolboxBitmapObject* b, const Rect& bounds) {
  const GdiId source = pdc_create_memory(0);
  if (!source) return false;
  const GdiId old = pdc_select_bitmap(source, b->cached_bitmap);
  // The copy is one to one from the corner of the cached bitmap, so the cache must have the size
  // of the bounds; DM_SET_BOUNDS drops it when that size changes.
  const bool drawn = pblt_bitblt(dc, bounds.left, bounds.top, tbbits_width(bounds), tbbits_height(bounds), source, 0,
                                 0, b->raster_op);
  pdc_select_bitmap(source, old);
  pdc_delete(source);
  return drawn;
}

// Draws in up to two passes, as tbbits_setup_drawing chose: the mask is ORed in, turning the
// destination white where the mask is white, then the image is put on top with raster_op. With AND
// as that operation, the image shows in the whitened area, and its white parts leave the rest as
// it was.
void tbbits_draw(ToolboxBitmapObject* b, DisplayMessageBlock* block) {
  DisplayObject* o = &b->header;
  const GdiId dc = block->dc;
  const Rect bounds = o->bounds;
  const Rect source = objrect_get_rect(b->source);
  const bool one_bit = b->color_count == 2;
  bool drawn = true;
  if (b->use_mask && b->mask_in_use) {
    // The picture as its own mask: white stays white, the rest black.
    bool entry0_white = false;
    uint8_t entries[8] = {};
    if (b->mask_in_use == b->image && tbbits_entries(b->image, entries, false)) {
      // The three colour bytes of entry 0 decide which entry is the white one; if it isn't entry
      // 0, entry 1 is taken to be.
      entry0_white = entries[0] == 0xFF && entries[1] == 0xFF && entries[2] == 0xFF;
    }
    // The entry taken as white is drawn black, which OR leaves without effect, and the other is
    // drawn white. With a white entry 0 the pair is 0x000000, 0xFFFFFF. A separate mask keeps its
    // own colours.
    drawn = tbbits_draw_with(dc, b->mask_in_use, source, bounds, PBLT_SRCPAINT, b->mask_in_use == b->image,
                             entry0_white ? 0x000000 : 0xFFFFFF, entry0_white ? 0xFFFFFF : 0x000000) != 0;
  }
  if (drawn && b->draw_image) {
    // A cached bitmap that can't be drawn is dropped, and the test below then draws from the image
    // within the same call.
    if (b->cached_bitmap && !tbbits_draw_cache(dc, b, bounds)) tbbits_drop_cache(b);
    if (!b->cached_bitmap) {
      // For a one-bit picture color_b stands in for entry 0 and color_a for entry 1, so a change
      // of the object's colours needs no change to the picture itself.
      drawn = tbbits_draw_with(dc, b->image, source, bounds, b->raster_op, one_bit, b->color_b, b->color_a) != 0;
    }
  }
  if (drawn) return;
  // With the flag set, later DM_DRAW messages go straight to the common procedure, so a failing
  // picture isn't tried again until tbbits_setup_drawing clears it.
  o->flags |= kTbbitsDrawFailed;
  dispobj_note_draw_failure();
  screen_invalidate_rect(bounds, 4);
  dispobj_plain_proc(o, DM_DRAW, block);
}

// Indexed by the object's mode, so the order must match the mode values; tbbits_info_texts shows
// an empty text for a mode of 5 or more.
constexpr const char* kTbbitsModes[] = {"Cropped", "Transparent", "Inverse", "Erase", "Opaque"};

template <typename... Args>
std::string tbbits_format(const char* format, Args... args) {
  // snprintf cuts longer text to 95 characters and a terminator.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string tbbits_rect_text(const Rect& r) {
  return tbbits_format("(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
}

std::string tbbits_colours_text(int32_t bits) {
  switch (bits) {
    case 1: return "Monochrome (B&W)";
    case 2: return "4 colors";
    case 4: return "16 colors";
    case 8: return "256 colors";
    case 16: return "Thousands";
    case 24: return "Millions";
    // Also reached with 0 when the object has no readable image, which gives "0 bit".
    default: return tbbits_format("%d bit", bits);
  }
}

// The texts the dialog shows, kept while it runs.
const TbbitsInfoTexts* g_tbbits_info = nullptr;

int32_t tbbits_info_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(dialog, message, wparam, lparam);
  if (message == MSG_INITDIALOG && g_tbbits_info) {
    for (int32_t i = 0; i < 6; ++i) {
      // Prompt i goes to control 3 + i and value i to control 9 + i, so the last pair fills
      // controls 8 and 14.
      pwin_set_text(pwin_get_item(dialog, 3 + i), g_tbbits_info->prompts[static_cast<size_t>(i)].c_str());
      pwin_set_text(pwin_get_item(dialog, 9 + i), g_tbbits_info->values[static_cast<size_t>(i)].c_str());
    }
    return 1;
  }
  // The low 16 bits of wparam hold the control's id; the high bits carry a notification code and
  // are masked off.
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == 1) {
    pwin_end_dialog(dialog, 1);
    return 1;
  }
  return 0;
}

}  // namespace

TbbitsInfoTexts tbbits_info_texts(const ToolboxBitmapObject& object, bool record_view) {
  TbbitsInfoTexts t;
  const Rect bounds = object.header.bounds;
  if (record_view) {
    t.prompts = {"size:", "id:", "Flags:", "rect:", "oldr:", ""};
    t.values = {tbbits_format("%d", object.header.size), tbbits_format("%ld", static_cast<long>(object.header.id)),
                tbbits_format("%x", object.header.flags), tbbits_rect_text(bounds),
                tbbits_rect_text(object.header.extended_bounds), ""};
    return t;
  }
  const Rect source = objrect_get_rect(object.source);
  uint16_t bits = 0;
  uint32_t compression = 0;
  size_t bytes = 0;
  // Twenty bytes reach to the end of the compression field: the bit count lies at offset 14 and
  // the compression, four bytes long, at 16.
  if (object.image && pmem_size(object.image) >= 20) {
    const auto* p = static_cast<const uint8_t*>(pmem_lock(object.image));
    std::memcpy(&bits, p + 14, 2);
    std::memcpy(&compression, p + 16, 4);
    pmem_unlock(object.image);
  }
  // mask_in_use is left out because it is set to the mask or the image, which are counted already.
  for (MemHandle h : {object.image, object.mask, object.hit_mask}) bytes += h ? pmem_size(h) : 0;
  const bool scaled = tbbits_width(bounds) != tbbits_width(source) || tbbits_height(bounds) != tbbits_height(source);
  t.prompts = {"Mode: ", "Dimensions: ", "Scaled: ", "Colors: ", "Compressed: ", "Size: "};
  t.values = {object.mode < 5 ? kTbbitsModes[object.mode] : "",
              tbbits_format("%ld x %ld", static_cast<long>(tbbits_width(source)), static_cast<long>(tbbits_height(source))),
              scaled ? tbbits_format("Yes (now %d x %d)", tbbits_width(bounds), tbbits_height(bounds)) : "No",
              tbbits_colours_text(bits), compression != 0 ? "Yes" : "No",
              tbbits_format("%ld bytes", static_cast<long>(bytes))};
  return t;
}

void tbbits_show_info(const ToolboxBitmapObject& object, bool record_view) {
  const TbbitsInfoTexts texts = tbbits_info_texts(object, record_view);
  // The outer pointer is kept and put back, so a dialog opened while another runs doesn't leave
  // the first without its texts. The texts are a local here and last as long as the modal run.
  const TbbitsInfoTexts* outer = g_tbbits_info;
  g_tbbits_info = &texts;
  plaindlg_run_modal(TBBITS_INFO_DIALOG, 0, tbbits_info_proc, 0);
  g_tbbits_info = outer;
}

void tbbits_setup_drawing(ToolboxBitmapObject* object) {
  const bool one_bit = object->color_count == 2;
  object->header.flags &= static_cast<uint16_t>(~kTbbitsDrawFailed);
  // An existing cache is kept as it is, so whoever changes the size must drop it before calling
  // this.
  if (!one_bit && !object->cached_bitmap) tbbits_make_cache(object);
  const MemHandle mask = object->mask;
  MemHandle in_use = 0;
  uint32_t rop = kRopCopy;
  object->use_mask = 0;
  object->draw_image = 1;
  switch (object->mode) {
    case GFXUTIL_MODE_MATTED:
      in_use = mask;
      // Without a mask there is no whitened area for AND to work on, so the picture is copied
      // whole.
      rop = in_use ? kRopAnd : kRopCopy;
      break;
    case GFXUTIL_MODE_TRANSPARENT:
      in_use = mask;
      // A one-bit picture without a mask can serve as its own if one of its two colours is white;
      // otherwise it is copied opaquely.
      if (!in_use && one_bit && (is_white(object->color_a) || is_white(object->color_b))) in_use = object->image;
      rop = in_use ? kRopAnd : kRopCopy;
      break;
    case GFXUTIL_MODE_INVERSE:
      rop = kRopXnor;
      break;
    case GFXUTIL_MODE_ERASE:
      if (one_bit) {
        in_use = object->image;
        // The mask pass alone whitens the picture's dark pixels, so the image must not be drawn
        // over them.
        object->draw_image = 0;
      } else {
        rop = kRopNotSourceOr;
      }
      break;
    default:
      break;
  }
  object->mask_in_use = in_use;
  object->use_mask = in_use ? 1 : 0;
  object->raster_op = rop;
}

int32_t tbbits_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // Shorter records don't reach the bitmap fields, so nothing is read from them. mask_in_use is
  // cleared but not freed, as it shares its handle with the mask or the image. The message then
  // goes on to the common procedure.
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxBitmapObject))) {
    auto* bitmap = reinterpret_cast<ToolboxBitmapObject*>(object);
    if (MemHandle image = bitmap->image) pmem_free(image);
    if (MemHandle mask = bitmap->mask) pmem_free(mask);
    if (MemHandle hit = bitmap->hit_mask) pmem_free(hit);
    tbbits_drop_cache(bitmap);
    bitmap->image = 0;
    bitmap->mask = 0;
    bitmap->hit_mask = 0;
    bitmap->mask_in_use = 0;
  }
  const bool whole = object->size >= static_cast<int16_t>(sizeof(ToolboxBitmapObject));
  auto* bitmap = reinterpret_cast<ToolboxBitmapObject*>(object);
  if (message == DM_DRAW && whole && block && block->dc && !(object->flags & DISPOBJ_ERASED)) {
    if (object->flags & kTbbitsDrawFailed) return dispobj_plain_proc(object, message, block);
    tbbits_draw(bitmap, block);
    return 0;
  }
  if (message == DM_KIND_REQUEST && whole) {
    tbbits_show_info(*bitmap, key_is_key_down(KEY_SPECIAL + VK_CONTROL));
    return 1;
  }
  if (message == DM_SET_BOUNDS && whole && block) {
    const Rect old = object->bounds;
    object->bounds = block->rect;
    // A plain move keeps the cache, which depends on the size and not on the position.
    if (tbbits_width(old) == tbbits_width(block->rect) && tbbits_height(old) == tbbits_height(block->rect)) return 0;
    // The drop comes first because the set-up makes a cache only when there is none.
    tbbits_drop_cache(bitmap);
    tbbits_setup_drawing(bitmap);
    return 0;
  }
  if (message == DM_HIT) {
    if (!block) return 0;
    const Rect b = object->bounds;
    // 64-bit values keep the 3-pixel margin from overflowing at extreme coordinates. With left 10
    // and right 20, x from 7 to 22 is a hit.
    const int64_t x = block->x;
    const int64_t y = block->y;
    const bool hit = x >= int64_t{b.left} - 3 && x < int64_t{b.right} + 3 && y >= int64_t{b.top} - 3 &&
                     y < int64_t{b.bottom} + 3;
    return objrect_hit_answer(object, block, hit);
  }
  return dispobj_plain_proc(object, message, block);
}
