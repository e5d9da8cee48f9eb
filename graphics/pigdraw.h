// Drawing a display list on a device context: one walk that draws each
// object element with the drawing state in force. Shapes go to the drawing
// primitives, bitmaps are drawn with masks and raster operations chosen by
// the mode, text and OLE elements go to the caller's callbacks and data
// elements to a data callback. The caller places the list by an origin
// point and limits what is drawn through a clip callback. Also the
// silhouette pass, which inverts the shapes of all objects.
//
// Invariants: the context's window origin is restored after every walk
// (unless the picture flag asks to leave it moved); a bitmap element reaches
// the device only after its offsets, header and bits were checked against
// its element or record, and one that fails the checks draws nothing; a
// result other than 0 stops the walk and objects after it are not drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/pigdib.h"
#include "graphics/pigfind.h"
#include "platform/pgdi.h"

// Answers non-zero when rect is to be drawn, writing the part to draw.
using PigClipCallback = int32_t (*)(const Rect* rect, void* context, Rect* out);
// A data element (opcode 7): the element, its kind, the caller's context
// and the clip callback.
using PigDataCallback = int32_t (*)(const uint8_t* element, uint16_t kind, void* context, PigClipCallback clip);
// Frees memory when a bitmap cannot be drawn; non-zero when it freed any.
using PigRecoveryHook = int32_t (*)();

struct PigDrawRequest {
  GdiId dc;
  int32_t picture;  // text not drawn, colour-index maps ignored, origin left moved
  MemHandle list;
  int32_t file;
  const Point* origin;     // or null: the list's bounds top-left
  PigClipCallback clip;    // null: everything is drawn
  PigCallback further[2];  // carried for the caller's own callbacks
  PigCallback text;        // opcode 152, or null
  PigCallback ole;         // opcode 153, or null
  PigDataCallback data;    // opcode 7, or null
  void* context;
};

// The walk context; callbacks reach it from their stream.
struct PigDrawContext {
  PigWalk walk;
  GdiId dc;
  void* context;
  PigClipCallback clip;
  PigCallback further[2];
  PigDataCallback data;
};
static_assert(offsetof(PigWalk, stream) == 0, "callbacks reach the walk context from the stream");
inline PigDrawContext* pigdraw_context(PigStream* stream) { return reinterpret_cast<PigDrawContext*>(stream); }

int32_t pigdraw_default_clip(const Rect* rect, void* context, Rect* out);

// Draws one list. PIG_NO_STREAM when the list cannot be opened; else the
// walk's result: PIG_NO_MEMORY (memory, a colour-table image without a
// colour table, or the device refusing a bitmap after recovery),
// PIG_RECORD_FAILED (a stored bitmap's record cannot be loaded).
int32_t pigdraw_draw(const PigDrawRequest* request);
// Inverts the shapes of every object of the list, moved by (x, y).
int32_t pigdraw_silhouette(GdiId dc, MemHandle list, int32_t file, int32_t x, int32_t y);

// The colour that Erase paints (white at first); setting answers the
// previous one.
ColorRef pigdraw_get_erase_color();
ColorRef pigdraw_set_erase_color(ColorRef color);
void pigdraw_set_recovery_hook(PigRecoveryHook hook);

// Moves the context's window origin by (dx, dy), held at the i32 limits.
void pigdraw_offset_origin(GdiId dc, int64_t dx, int64_t dy);

// The drawing table: the state callbacks and the drawing of every object
// element (slots 152 and 153 empty). Built on first use.
const PigCallbackTable* pigdraw_table();

// How a bitmap is drawn in a mode: which mask pass (none, the element's
// mask in black and white, or the image as its own mask) with which raster
// operation, then the image pass (0: none).
constexpr int32_t PIGDRAW_NO_MASK = 0;
constexpr int32_t PIGDRAW_ELEMENT_MASK = 1;
constexpr int32_t PIGDRAW_OWN_MASK = 2;
struct PigBitmapPasses {
  int32_t mask;
  uint32_t mask_rop;
  uint32_t image_rop;
};
// color0 and color1 are a one-bit image's colours (fill background and
// foreground).
PigBitmapPasses pigdraw_bitmap_passes(bool one_bit, int32_t mode, bool has_mask, ColorRef color0, ColorRef color1);
// The colour an own-mask pass gives a pixel of the image's colour: black
// (left unchanged) for white, white (whitened) for any other.
ColorRef pigdraw_own_mask_color(ColorRef color);

// Draws one bitmap element's picture with the state in force (the drawing
// table's handler for opcodes 96 and 101, after the record is loaded).
int32_t pigdraw_bitmap(PigDrawContext* context, const PigBitmap& bitmap);
// Draws a shape element (113 to 141) with the style.
void pigdraw_shape(PigDrawContext* context, const uint8_t* element, uint16_t opcode, const GraphicStyle& style);
