// Building the image strip of a button style from the images of its states,
// and the style flags that follow from the layout of its states.
#include <algorithm>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/btnstrip.h"
#include "graphics/color.h"
#include "graphics/curs.h"
#include "graphics/dibmsk.h"
#include "graphics/hooks.h"
#include "graphics/pigutl.h"
#include "graphics/progress.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "platform/pres.h"
#include "resources/alertids.h"

namespace {

// Rebuilds a button style's image strip, one picture per distinct frame stacked from top to
// bottom, when an image is added or the existing frames are packed anew. button_build_strip
// numbers the frames, draws them onto a white canvas, turns that into a display list and writes it
// as a record. The style keeps its old size and frame numbers until the record is written, because
// the old frames are read through them. Errors that end the build go through fail, which strips
// the style of its graphics.
constexpr int32_t kSubImageError = 6;   // "There was an error while trying to add an image to the button."
constexpr int32_t kSubNoMemory = 7;     // "Not enough memory to edit the button."
constexpr uint16_t kTitleBuilding = 1152;
constexpr uint16_t kStatusConverting = 1154;
constexpr uint16_t kStatusBuilding = 1155;
constexpr ColorRef kKeyColor = 0xFFFFFF;
// Display-list bitmap modes of the strip: matted (white around the image is
// transparent) or opaque.
constexpr int32_t kBtnbuildModeMatted = 0;
constexpr int32_t kBtnbuildModeOpaque = 4;

// Offset plus the common size: offset (10, 5) in a 32 by 16 style gives {10, 5, 42, 21}.
Rect graphic_rect_of(const ButtonStyle* style, int32_t state) {
  const ButtonState& s = style->states[state];
  return Rect{s.offset[0], s.offset[1], s.offset[0] + style->width, s.offset[1] + style->height};
}

bool lies_within(const int16_t label[4], const Rect& r) {
  if (label[0] >= label[2] || label[1] >= label[3]) return true;  // empty: centred on the graphic
  // The label is ordered left, top, right, bottom, and edges that touch the graphic's still count
  // as inside.
  return label[0] >= r.left && label[1] >= r.top && label[2] <= r.right && label[3] <= r.bottom;
}

// A bitmap of the size selected into a memory dc, white.
class BtnbuildCanvas {
 public:
  BtnbuildCanvas(int32_t w, int32_t h) {
    // The canvas is 32 bits deep whatever the strip's depth; the reduction comes later, in
    // dib_from_bitmap.
    bitmap_ = pbmp_create(w, h, 32);
    if (!bitmap_) return;
    dc_ = pdc_create_memory(0);
    old_ = pdc_select_bitmap(dc_, bitmap_);
    pblt_patblt(dc_, 0, 0, w, h, PBLT_WHITENESS);
  }
  ~BtnbuildCanvas() {
    if (dc_) {
      // A bitmap can't be deleted while it is selected into a dc, so the old one goes back first.
      pdc_select_bitmap(dc_, old_);
      pdc_delete(dc_);
    }
    if (bitmap_) pgdi_delete_object(bitmap_);
  }
  BtnbuildCanvas(const BtnbuildCanvas&) = delete;
  BtnbuildCanvas& operator=(const BtnbuildCanvas&) = delete;
  bool ok() const { return bitmap_ != 0 && dc_ != 0; }
  GdiId dc() const { return dc_; }
  // Hands the bitmap out (unselected); the canvas no longer owns it.
  GdiId release() {
    if (dc_) {
      pdc_select_bitmap(dc_, old_);
      pdc_delete(dc_);
      dc_ = 0;
    }
    const GdiId b = bitmap_;
    bitmap_ = 0;
    return b;
  }

 private:
  GdiId bitmap_ = 0;
  GdiId dc_ = 0;
  GdiId old_ = 0;
};

// Whether the picture in the dc has a matte mask: white areas touching its
// border.
bool has_matte(GdiId bitmap) {
  PackedDib dib = dib_from_bitmap(bitmap, 0, 24, 0);
  if (!dib) return false;
  PackedDib mask = 0;
  // The mask itself is of no use here; it is made to learn whether there is one, and freed.
  const bool found = dibmsk_make_matte_mask(dib, &mask, kKeyColor) == ERR_NONE && mask != 0;
  if (mask) pmem_free(mask);
  pmem_free(dib);
  return found;
}

// Clears the graphics before the alert and returns an error code, so callers can write return
// fail(...). The sub-code picks both the alert text and the error.
ErrorCode fail(ButtonStyle* style, int32_t sub) {
  button_clear_graphics(style);
  message_alert(ALERT_BUTTON, sub);
  return sub == kSubNoMemory ? ERR_OUT_OF_MEMORY : ERR_FILE_DAMAGED;
}

// The strip depth of the deepest picture; depths 2 to 7 become 8.
int32_t strip_depth(int32_t a, int32_t b) {
  int32_t depth = std::max(a, b);
  // Depths 1 and 4 give 4, which becomes 8; 0, 1 and 16 pass through unchanged.
  if (depth >= 2 && depth <= 7) depth = 8;
  return depth;
}

}  // namespace

void button_clear_graphics(ButtonStyle* style) {
  // BUTTON_GRAPHIC_SAME and the label flags are kept.
  for (ButtonState& s : style->states) s.flags = static_cast<uint8_t>(s.flags & ~BUTTON_GRAPHIC_OWN);
  style->graphic = 0;
}

void button_compute_irregular(ButtonStyle* style) {
  // A masked style is irregular from the start and skips the loop. Otherwise one of three things
  // makes it so: a label reaching outside its graphic, own graphics at different offsets, or an
  // own label without a graphic.
  bool irregular = (style->flags & BUTTON_MASKED) != 0;
  bool have_offset = false;
  int16_t first_offset[2] = {0, 0};
  for (int32_t s = 0; s < BUTTON_STATE_COUNT && !irregular; ++s) {
    const ButtonState& st = style->states[s];
    const bool own_label = (st.flags & BUTTON_LABEL_OWN) != 0;
    if (st.flags & BUTTON_GRAPHIC_OWN) {
      if (own_label && !lies_within(st.label_rect, graphic_rect_of(style, s))) irregular = true;
      if (have_offset && (st.offset[0] != first_offset[0] || st.offset[1] != first_offset[1])) irregular = true;
      if (!have_offset) {
        first_offset[0] = st.offset[0];
        first_offset[1] = st.offset[1];
        have_offset = true;
      }
    } else if (st.flags & BUTTON_GRAPHIC_SAME) {
      // The state shows another state's picture, so its label is measured against that state's
      // rectangle.
      const int32_t source = button_resolve_state(style, s, BUTTON_ASPECT_GRAPHIC);
      if (own_label && !lies_within(st.label_rect, graphic_rect_of(style, source))) irregular = true;
    } else if (own_label) {
      irregular = true;
    }
  }
  style->flags = static_cast<uint8_t>(irregular ? (style->flags | BUTTON_IRREGULAR) : (style->flags & ~BUTTON_IRREGULAR));
}

ErrorCode button_build_strip(ButtonStyle* style, ButtonInfo* info, int32_t file, bool progress, uint8_t options,
                             bool adding, MemHandle image, int32_t image_file, int32_t state) {
  if (state < 0 || state >= BUTTON_STATE_COUNT) state = BUTTON_UP;
  const int32_t previous_cursor = curs_set_standard(CURS_WAIT);
  // Puts the cursor back on every way out of the function, the early failures included.
  struct CursorBack {
    int32_t cursor;
    ~CursorBack() { curs_set_standard(cursor); }
  } cursor_back{previous_cursor};

  // The current strip.
  const bool has_old = static_cast<int16_t>(style->graphic) > 0 && ndworld_is_open(file);
  const RecordKey old_key = has_old ? ndworld_key(file, style->graphic) : 0;
  MemHandle old_list = has_old ? record_load(old_key) : 0;
  struct ReleaseOld {
    RecordKey key;
    MemHandle list;
    // Releases the old record on each return. The code that releases it sooner sets list to 0, so
    // that it isn't released twice.
    ~ReleaseOld() {
      if (list) record_release(key, 0);
    }
  } release_old{old_key, old_list};
  if (old_list && pigutl_validate(old_list, file) != 0) return fail(style, kSubImageError);
  // Without an old strip and without an image to add there is nothing to build from.
  if (!old_list && !adding) return fail(style, kSubImageError);
  if (old_list) {
    Rect frame{};
    pigutl_get_frame_rect(old_list, file, &frame);
    // The old frames are cut out at style->width, so a list of another width can't be read with
    // this style.
    if (frame.left > 0 || frame.top > 0 || frame.right - frame.left != style->width) {
      return fail(style, kSubImageError);
    }
  }
  if (adding && !image) return fail(style, kSubImageError);

  const int32_t depth = strip_depth(old_list ? pigutl_max_bit_depth(old_list, file) : 0,
                                    adding ? pigutl_max_bit_depth(image, image_file) : 0);

  // The new frame size: every own graphic, and the image being added.
  int32_t width = 0, height = 0;
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    // The state that receives the image doesn't count with its old graphic, which would otherwise
    // keep the strip larger than needed.
    if (!(style->states[s].flags & BUTTON_GRAPHIC_OWN) || (adding && s == state)) continue;
    // Recorded sizes let the strip shrink: in a 40 by 40 style, a remaining state recorded as 20
    // by 20 and a new image of 30 by 10 give 30 by 20.
    const bool recorded = info && info->states[s].width > 0 && info->states[s].height > 0;
    width = std::max<int32_t>(width, recorded ? info->states[s].width : style->width);
    height = std::max<int32_t>(height, recorded ? info->states[s].height : style->height);
  }
  Rect image_frame{};
  if (adding) {
    pigutl_get_frame_rect(image, image_file, &image_frame);
    width = std::max(width, image_frame.right - image_frame.left);
    height = std::max(height, image_frame.bottom - image_frame.top);
  }
  if (width <= 0 || height <= 0) return fail(style, kSubImageError);

  // New frame numbers in state order; states that showed one old frame
  // share its new one.
  int32_t new_frame[BUTTON_STATE_COUNT] = {};
  int32_t old_of_new[BUTTON_STATE_COUNT + 1] = {};
  // Indexed by the old frame number, a uint8_t, so 256 entries cover every value; -1 marks a frame
  // not met yet.
  int32_t mapped[256];
  std::fill(std::begin(mapped), std::end(mapped), -1);
  int32_t count = 0;
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    if (!(style->states[s].flags & BUTTON_GRAPHIC_OWN)) continue;
    const uint8_t old = style->states[s].frame;
    // If three states own old frames 2, 0 and 2, they get new frames 0, 1 and 0, old_of_new starts
    // {2, 0} and count is 2.
    if (mapped[old] < 0) {
      old_of_new[count] = old;
      mapped[old] = count++;
    }
    new_frame[s] = mapped[old];
  }
  int32_t added = -1;
  if (adding) {
    bool shared = false;
    const bool own = (style->states[state].flags & BUTTON_GRAPHIC_OWN) != 0;
    for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
      if (s != state && (style->states[s].flags & BUTTON_GRAPHIC_OWN) && own &&
          style->states[s].frame == style->states[state].frame) {
        shared = true;
      }
    }
    // A frame that this state alone shows is replaced in its slot; a shared one must survive for
    // the others, so the image gets a new slot. With frames 0, 1, 0, adding to the second state
    // reuses 1, while adding to the first makes frame 2.
    if (own && !shared) {
      added = new_frame[state];
    } else {
      added = count++;
      new_frame[state] = added;
    }
  }

  // One spare row separates neighbouring frames: three frames 20 high need 3 * 21 - 1 = 62 rows.
  // The sum is made in 64 bits so that it can't wrap before the limit is checked.
  const int64_t strip_height = int64_t{count} * (height + 1) - 1;
  if (strip_height > PBMP_MAX_SIDE) return fail(style, kSubNoMemory);
  const bool show = progress && count > 1 && progress_open(pres_find_string(kTitleBuilding), 0, count + 2) != 0;
  // Worked out afresh below: a single frame with a matte sets it for the whole strip.
  style->flags = static_cast<uint8_t>(style->flags & ~BUTTON_MASKED);
  BtnbuildCanvas strip(width, static_cast<int32_t>(strip_height));
  if (!strip.ok()) {
    if (show) progress_close();
    return fail(style, kSubNoMemory);
  }
  // A copy with the new size gives the target positions, while *style still describes the old
  // strip that the frames are read from.
  ButtonStyle sized = *style;
  sized.width = static_cast<int16_t>(width);
  sized.height = static_cast<int16_t>(height);
  const bool opaque = (options & BUTTON_STRIP_OPAQUE) != 0;
  const GdiId palette = color_get_palette();
  for (int32_t f = 0; f < count; ++f) {
    GdiId picture = 0;
    if (f == added) {
      // The added image is rendered from its own file; the other frames are redrawn from the old
      // strip at the old size.
      picture = pigutl_render_bitmap(image, image_file, 0, 0, palette);
    } else {
      BtnbuildCanvas old(style->width, style->height);
      if (old.ok()) {
        button_draw_strip_frame(old.dc(), file, style, old_of_new[f], Point{0, 0}, false);
        picture = old.release();
      }
    }
    Rect target{};
    button_frame_rect(&sized, f, &target);
    bool copied = false;
    if (picture) {
      if (!opaque && has_matte(picture)) style->flags |= BUTTON_MASKED;
      PbmpInfo bi{};
      pbmp_get_info(picture, &bi);
      const GdiId source = pdc_create_memory(0);
      const GdiId before = pdc_select_bitmap(source, picture);
      // A picture smaller than the frame sits at its top left, and the canvas's white remains to
      // the right and below.
      copied = before != 0 && pblt_bitblt(strip.dc(), target.left, target.top, std::min(bi.width, width),
                                          std::min(bi.height, height), source, 0, 0, PBLT_SRCCOPY);
      pdc_select_bitmap(source, before);
      pdc_delete(source);
      pgdi_delete_object(picture);
    }
    if (!copied) {
      // Every state that showed this frame loses its graphic.
      for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
        if (new_frame[s] == f) style->states[s].flags = static_cast<uint8_t>(style->states[s].flags & ~BUTTON_GRAPHIC_OWN);
      }
      message_alert(ALERT_BUTTON, picture ? kSubImageError : kSubNoMemory);
    }
    if (show) {
      progress_set_status(pres_find_string(kStatusConverting));
      progress_advance(1);
    }
  }
  if (show) progress_set_status(pres_find_string(kStatusBuilding));

  const GdiId strip_bitmap = strip.release();
  // The DIB is 24 bits deep for depths above 8, and at least 1 bit deep when no depth was found.
  PackedDib dib = dib_from_bitmap(strip_bitmap, 0, depth > 8 ? 24 : std::max(depth, 1), palette);
  pgdi_delete_object(strip_bitmap);
  MemHandle list = dib ? pigutl_list_from_dib(dib, Rect{0, 0, width, static_cast<int32_t>(strip_height)}, file,
                                              (style->flags & BUTTON_MASKED) ? kBtnbuildModeMatted : kBtnbuildModeOpaque, 1)
                       : 0;
  if (dib) pmem_free(dib);
  if (show) progress_close();
  if (!list) return fail(style, kSubNoMemory);

  uint16_t number = has_old ? style->graphic : 0;
  if (old_list) {
    // The old records go only once the new list exists, so the failures before this point leave
    // them in the file.
    pigutl_delete_records(old_list, file);
    record_release(old_key, 0);
    release_old.list = 0;
  }
  // A style that had a strip keeps its record number; otherwise a free one is looked for, and 0
  // means none was found.
  if (!number) number = record_find_free_number(ndworld_key(file, 2));
  const int32_t signature = pigutl_bitmap_checksum(list, file);
  const int32_t length = static_cast<int32_t>(pmem_size(list));
  if (!number || record_write(ndworld_key(file, number), list, length) != ERR_NONE) {
    // The list still belongs to this function when the write fails, so its records and its memory
    // are both given up here.
    pigutl_delete_records(list, file);
    pmem_free(list);
    return fail(style, kSubNoMemory);
  }
  // From here on the style describes the new strip; size and frame numbers have to change
  // together.
  style->width = static_cast<int16_t>(width);
  style->height = static_cast<int16_t>(height);
  style->depth = static_cast<uint8_t>(depth > 8 ? 24 : depth);
  style->graphic = number;
  style->flags |= BUTTON_GRAPHIC;
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    if (style->states[s].flags & BUTTON_GRAPHIC_OWN) style->states[s].frame = static_cast<uint8_t>(new_frame[s]);
  }
  if (adding) {
    ButtonState& s = style->states[state];
    s.flags = static_cast<uint8_t>((s.flags | BUTTON_GRAPHIC_OWN) & ~BUTTON_GRAPHIC_SAME);
    s.frame = static_cast<uint8_t>(added);
  }
  if (info) info->graphic_signature = static_cast<uint32_t>(signature);
  // Has to come last, as it reads the new size, the mask flag and the states' graphic flags.
  button_compute_irregular(style);
  return ERR_NONE;
}
