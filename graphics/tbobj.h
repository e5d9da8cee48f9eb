// The records of the toolbox's graphic objects: the kinds, and the record
// of each kind as it lies in a display list's member. They are plain data
// that the conversion between display lists and toolbox objects
// (flowline/obj2pig, flowline/pig2obj) reads and writes; the objects'
// procedures stand above, in flowline/, and the kinds that saved groups
// keep reach graphics by registration (graphics/groupobj).
//
// Every record starts with the 50-byte display-object header; the kind
// data follows, little-endian, on 2-byte boundaries (the bitmap's on byte
// boundaries). Handles inside the records (polygon points, pictures, masks,
// editors, OLE objects) are owned by the object and freed by message 12.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/dispobj.h"
#include "graphics/gfxutil.h"
#include "graphics/textobj.h"
#include "platform/pmem.h"

// The text attributes that travel between the selection, the palettes, the
// dialogs and the menus (an in-memory record). Style bits: 1 bold, 2 italic,
// 4 underline, 8 outline, 0x10 shadow, 0x20 superscript, 0x40 subscript.
constexpr int32_t TEXT_ATTR_FACE_SIZE = 32;  // 31 characters and the terminator
struct TextAttributes {
  int16_t alignment;     // 0 left, 1 centre, 2 right, 3 justify
  int32_t number_format;
  char face[TEXT_ATTR_FACE_SIZE];
  int16_t size;          // points
  int16_t style;
  int16_t frame;         // 1 plain, 2 framed
  int16_t scrolling;     // 1: a scrolling field
};
// The attribute flags of a query or change: one bit each per style bit,
// then these.
constexpr uint32_t TEXT_ATTR_FACE = 0x100;
constexpr uint32_t TEXT_ATTR_SIZE = 0x200;
constexpr uint32_t TEXT_ATTR_SCROLLING = 0x400;
constexpr uint32_t TEXT_ATTR_ALIGNMENT = 0x800;
constexpr uint32_t TEXT_ATTR_STYLES = 0x7F;

// The kinds of toolbox graphic objects.
enum ToolboxObjectType : int32_t {
  TBOBJ_NONE = -1,
  TBOBJ_TEXT = 0,
  TBOBJ_RECT = 1,
  TBOBJ_ROUND_RECT = 2,
  TBOBJ_OVAL = 3,
  TBOBJ_ARC = 4,
  TBOBJ_LINE = 5,
  TBOBJ_ORTHO_LINE = 6,
  TBOBJ_BITMAP = 7,
  TBOBJ_POLYGON = 8,
  TBOBJ_GROUP = 9,
  TBOBJ_OLE = 10,
};
constexpr int32_t TBOBJ_TYPE_COUNT = 11;

#pragma pack(push, 2)
// The shape kinds: the header and the style.
struct ToolboxGraphicObject {
  DisplayObject header;
  GraphicStyle style;
};
struct ToolboxRoundRectObject {
  ToolboxGraphicObject shape;
  int32_t corner_width;
  int32_t corner_height;
};
// Arcs and pies: the two radial points.
struct ToolboxArcObject {
  ToolboxGraphicObject shape;
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};
// Both line kinds: the two ends and the corner code (the bounds' corner
// handle at which the first end lies).
struct ToolboxLineObject {
  ToolboxGraphicObject shape;
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int16_t corner;
};
// The corner code of a line from its first to its second end: the bounds'
// corner handle at which the first end lies (1, 3, 5 or 7).
inline int16_t tbobj_line_corner_code(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const bool right = x2 >= x1;
  if (y2 >= y1) return right ? 1 : 3;
  return right ? 7 : 5;
}
// The vertices are 32-bit pairs in the coordinates of the reference
// rectangle; they are mapped onto the bounds (mirrored by the flip flags).
struct ToolboxPolygonObject {
  ToolboxGraphicObject shape;
  int16_t count;
  MemHandle points;
  PackedRect reference;
  uint8_t flips;
  uint8_t saved_flips;
};
// The text object's data, then what the toolbox keeps of the styled-text
// block the object was made from (written back unchanged while the text
// is not edited).
struct ToolboxTextObject {
  DisplayObject header;
  TextObjectData text;
  MemHandle stored_block;
  int32_t stored_size;
  uint8_t reserved[44];
};
struct ToolboxOleObject {
  DisplayObject header;
  GraphicStyle style;
  MemHandle holder;  // the loaded object (its stored block), or 0
  int16_t setting1;
  int16_t setting2;
  int32_t setting3;
  int32_t setting4;
  MemHandle picture;
};
#pragma pack(pop)
#pragma pack(push, 1)
// The bitmap kind: the image (header, colour table, bits in one block) is
// drawn from the source rectangle onto the bounds. Colour A is the fill
// colour (index-1 pixels of a one-bit image), colour B the fill background.
struct ToolboxBitmapObject {
  DisplayObject header;
  uint8_t mode;
  uint32_t color_a;
  uint32_t color_b;
  uint8_t source[16];  // a Rect at an odd offset: objrect_get_rect / objrect_put_rect
  MemHandle image;
  int32_t bits_offset;
  MemHandle mask;
  int32_t width;
  int32_t height;
  int16_t color_count;
  uint32_t cached_bitmap;
  uint32_t raster_op;
  MemHandle mask_in_use;
  int32_t use_mask;
  int32_t draw_image;
  MemHandle hit_mask;
  uint8_t hit_rect[16];
};
#pragma pack(pop)
static_assert(sizeof(ToolboxGraphicObject) == 98 && sizeof(ToolboxRoundRectObject) == 106 &&
                  sizeof(ToolboxArcObject) == 114 && sizeof(ToolboxLineObject) == 116 &&
                  sizeof(ToolboxPolygonObject) == 122 && sizeof(ToolboxTextObject) == 110 &&
                  sizeof(ToolboxOleObject) == 118 && sizeof(ToolboxBitmapObject) == 137,
              "toolbox record sizes");
static_assert(offsetof(ToolboxTextObject, text) == 50 && offsetof(ToolboxOleObject, holder) == 98 &&
                  offsetof(ToolboxPolygonObject, points) == 100 && offsetof(ToolboxBitmapObject, image) == 75 &&
                  offsetof(ToolboxBitmapObject, hit_rect) == 121,
              "toolbox record offsets");

// A Rect kept as 16 bytes in a record.
inline Rect objrect_get_rect(const uint8_t* bytes) {
  Rect rect;
  std::memcpy(&rect, bytes, sizeof rect);
  return rect;
}
inline void objrect_put_rect(uint8_t* bytes, const Rect& rect) { std::memcpy(bytes, &rect, sizeof rect); }

inline ToolboxGraphicObject* objrect_shape(DisplayObject* object) {
  return reinterpret_cast<ToolboxGraphicObject*>(object);
}
