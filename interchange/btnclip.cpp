// Button state images and the clipboard.
#include "interchange/btnclip.h"

#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "desk/clp.h"
#include "graphics/btnstrip.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "interchange/import.h"
#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pclip.h"
#include "platform/pdc.h"
#include "platform/pres.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kSubNoAccess = 1;    // "Unable to access the clipboard. ..."
constexpr int32_t kSubNoCopy = 2;      // "Not enough memory to support alternate clipboard formats."
constexpr int32_t kSubNoImporter = 3;  // "... The importer "%ls" is not in the KV3 application directory ..."
constexpr uint16_t kDibImporterName = 1509;
constexpr uint16_t kMetafileImporterName = 1510;
constexpr int32_t kBtnclipModeMatted = 0;
constexpr int32_t kBtnclipModeOpaque = 4;

// A copy of a block the clipboard keeps.
MemHandle btnclip_copy_block(MemHandle block) {
  // An empty block gives 0 just as a failed allocation does, and paste_open reports both as
  // ERR_OUT_OF_MEMORY. The source block stays with the clipboard; the copy is the caller's to
  // free.
  const size_t size = pmem_size(block);
  MemHandle copy = size ? pmem_alloc(size, PMEM_MOVABLE) : 0;
  if (!copy) return 0;
  std::memcpy(pmem_lock(copy), pmem_lock(block), size);
  pmem_unlock(copy);
  pmem_unlock(block);
  return copy;
}

// The image of the state drawn into a packed bitmap of the frame size.
PackedDib render_state(const ButtonStyle* style, int32_t state, int32_t file) {
  const int32_t w = style->width, h = style->height;
  if (w <= 0 || h <= 0) return 0;
  const GdiId bitmap = pbmp_create(w, h, 32);
  if (!bitmap) return 0;
  const GdiId dc = pdc_create_memory(0);
  const GdiId old = pdc_select_bitmap(dc, bitmap);
  // The white fill comes first because the frame is drawn only if the resolved state has its own
  // graphic. Otherwise the picture stays plain white.
  pblt_patblt(dc, 0, 0, w, h, PBLT_WHITENESS);
  const int32_t source = button_resolve_state(style, state, BUTTON_ASPECT_GRAPHIC);
  if (style->states[source].flags & BUTTON_GRAPHIC_OWN) {
    button_draw_strip_frame(dc, file, style, style->states[source].frame, Point{0, 0}, false);
  }
  // The bitmap leaves the memory DC before it is converted and deleted: GDI neither converts a
  // bitmap to a DIB dependably nor deletes it while it is selected into a DC.
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  // Depths of 1 to 8 are kept; 0 and anything deeper become 24. A 4-bit style gives a 4-bit
  // picture, a 16-bit one gives 24 bits.
  const int32_t depth = style->depth > 8 || style->depth == 0 ? 24 : style->depth;
  PackedDib dib = dib_from_bitmap(bitmap, 0, depth, color_get_palette());
  pgdi_delete_object(bitmap);
  return dib;
}

// The picture of a display list (its own block) becomes the state's image.
ErrorCode take_list(ButtonStyle* style, ButtonInfo* info, int32_t state, int32_t file, MemHandle list,
                    int32_t list_file) {
  return button_build_strip(style, info, file, true, 0, true, list, list_file, state);
}

// Imports the data through the named importer and takes its picture.
ErrorCode import_with(uint16_t importer_string, MemHandle data, ButtonStyle* style, ButtonInfo* info, int32_t state,
                      int32_t file) {
  const char* name = pres_find_string(importer_string);
  MemHandle list = 0;
  int32_t list_file = 0;
  switch (import_clipboard_picture(name, data, color_get_palette(), &list, &list_file)) {
    case IMPORT_PICTURE_DONE:
      break;
    case IMPORT_PICTURE_NO_MEMORY:
      return ERR_OUT_OF_MEMORY;
    case IMPORT_PICTURE_NO_IMPORTER:
      message_alert(ALERT_CLIPBOARD, kSubNoImporter, name);
      return BUTTON_CLIP_IMPORT_FAILED;
    default:
      return BUTTON_CLIP_IMPORT_FAILED;
  }
  // The list that the importer made belongs to this function, so its records are deleted and its
  // block freed whether or not the strip was built.
  const ErrorCode result = take_list(style, info, state, file, list, list_file);
  pigutl_delete_records(list, list_file);
  pmem_free(list);
  return result;
}

ErrorCode paste_open(ButtonStyle* style, ButtonInfo* info, int32_t state, int32_t file) {
  const uint32_t private_format = clp_display_list_format();
  const uint32_t wanted[] = {private_format, PCLIP_DIB, PCLIP_BITMAP, PCLIP_METAFILEPICT, 0};
  const uint32_t format = clp_find_format(wanted);
  if (!format) return BUTTON_CLIP_NO_FORMAT;
  if (format == private_format) {
    MemHandle list = btnclip_copy_block(clp_get_data(format));
    if (!list) return ERR_OUT_OF_MEMORY;
    // Only the copied block is freed, without pigutl_delete_records as in import_with: a byte copy
    // names the same records as the block the clipboard still holds.
    const ErrorCode result = take_list(style, info, state, file, list, file);
    pmem_free(list);
    return result;
  }
  if (format == PCLIP_BITMAP) {
    const GdiId bitmap = clp_get_data(PCLIP_BITMAP);
    PbmpInfo bi{};
    if (!bitmap || !pbmp_get_info(bitmap, &bi)) return ERR_NONE;
    // A palette on the clipboard gives the colors of a bitmap with palette indices; without one, 0
    // is passed. Bitmaps above 8 bits are converted at 24.
    const GdiId palette = pclip_has_format(PCLIP_PALETTE) ? clp_get_data(PCLIP_PALETTE) : 0;
    PackedDib dib = dib_from_bitmap(bitmap, 0, bi.bits > 8 ? 24 : bi.bits, palette);
    if (!dib) return ERR_NONE;  // a bitmap that cannot be converted changes nothing
    const ErrorCode result = import_with(kDibImporterName, dib, style, info, state, file);
    pmem_free(dib);
    return result;
  }
  const uint32_t data = clp_get_data(format);
  // This handle belongs to the clipboard and is not freed here, unlike the DIB made above from a
  // bitmap. It must be used up before button_paste_image closes the clipboard.
  if (!data) return BUTTON_CLIP_IMPORT_FAILED;
  return import_with(format == PCLIP_DIB ? kDibImporterName : kMetafileImporterName, data, style, info, state, file);
}

}  // namespace

ErrorCode button_copy_image(const ButtonStyle* style, int32_t state, int32_t file) {
  // A style without a graphic is no error: the function returns at once and the clipboard keeps
  // its contents.
  if (!(style->flags & BUTTON_GRAPHIC)) return ERR_NONE;
  if (state < 0 || state >= BUTTON_STATE_COUNT) state = BUTTON_UP;
  // The picture and its display list are finished before the clipboard is opened, so running out
  // of memory here leaves the old clipboard contents in place and does not hold up other programs.
  PackedDib dib = render_state(style, state, file);
  MemHandle list = dib ? pigutl_list_from_dib(dib, Rect{0, 0, style->width, style->height}, file,
                                              (style->flags & BUTTON_MASKED) ? kBtnclipModeMatted : kBtnclipModeOpaque, 0)
                       : 0;
  if (dib) pmem_free(dib);
  if (!list) {
    message_alert(ALERT_CLIPBOARD, kSubNoCopy);
    return ERR_OUT_OF_MEMORY;
  }
  if (!clp_open()) {
    message_alert(ALERT_CLIPBOARD, kSubNoAccess);
    // The clipboard never received the list, so both its records and its block have to be released
    // here.
    pigutl_delete_records(list, file);
    pmem_free(list);
    return BUTTON_CLIP_UNAVAILABLE;
  }
  // Emptying drops the previous contents and makes this program the clipboard's owner, so it must
  // come after opening and before the new list is set.
  pclip_empty();
  if (!clp_set_display_list(list, file)) message_alert(ALERT_CLIPBOARD, kSubNoCopy);
  clp_close();
  return ERR_NONE;
}

ErrorCode button_paste_image(ButtonStyle* style, ButtonInfo* info, int32_t state, int32_t file) {
  if (!clp_open()) {
    message_alert(ALERT_CLIPBOARD, kSubNoAccess);
    return BUTTON_CLIP_UNAVAILABLE;
  }
  // The result is held until the clipboard is closed, so each way out of paste_open, errors
  // included, gives the clipboard back to other programs.
  const ErrorCode result = paste_open(style, info, state, file);
  clp_close();
  return result;
}
