// The toolbox's bitmap objects; see tbbits.h.
#include "flowline/tbbits.h"

#include "graphics/gfxutil.h"

namespace {

constexpr uint32_t kRopAnd = 0x8800C6;
constexpr uint32_t kRopCopy = 0xCC0020;
constexpr uint32_t kRopXnor = 0x990066;
constexpr uint32_t kRopNotSourceOr = 0xBB0226;

bool is_white(uint32_t color) { return (color & 0xFFFFFF) == 0xFFFFFF; }

}  // namespace

void tbbits_setup_drawing(ToolboxBitmapObject* object) {
  const bool one_bit = object->color_count == 2;
  const MemHandle mask = object->mask;
  MemHandle in_use = 0;
  uint32_t rop = kRopCopy;
  object->use_mask = 0;
  object->draw_image = 1;
  switch (object->mode) {
    case GFXUTIL_MODE_MATTED:
      in_use = mask;
      rop = in_use ? kRopAnd : kRopCopy;
      break;
    case GFXUTIL_MODE_TRANSPARENT:
      in_use = mask;
      if (!in_use && one_bit && (is_white(object->color_a) || is_white(object->color_b))) in_use = object->image;
      rop = in_use ? kRopAnd : kRopCopy;
      break;
    case GFXUTIL_MODE_INVERSE:
      rop = kRopXnor;
      break;
    case GFXUTIL_MODE_ERASE:
      if (one_bit) {
        in_use = object->image;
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
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxBitmapObject))) {
    auto* bitmap = reinterpret_cast<ToolboxBitmapObject*>(object);
    if (MemHandle image = bitmap->image) pmem_free(image);
    if (MemHandle mask = bitmap->mask) pmem_free(mask);
    if (MemHandle hit = bitmap->hit_mask) pmem_free(hit);
    bitmap->image = 0;
    bitmap->mask = 0;
    bitmap->hit_mask = 0;
    bitmap->mask_in_use = 0;
  }
  if (message == DM_HIT) {
    if (!block) return 0;
    const Rect b = object->bounds;
    const int64_t x = block->x;
    const int64_t y = block->y;
    const bool hit = x >= int64_t{b.left} - 3 && x < int64_t{b.right} + 3 && y >= int64_t{b.top} - 3 &&
                     y < int64_t{b.bottom} + 3;
    return objrect_hit_answer(object, block, hit);
  }
  return dispobj_plain_proc(object, message, block);
}
