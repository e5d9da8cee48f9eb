// Bitmap objects of the toolbox (ToolboxBitmapObject records): the drawing
// set-up that chooses the mask and the raster operation for the object's
// mode, and the object procedure.
//
// The procedure releases what the object owns (12: the image, the mask
// and the reduced hit mask), is hit (1) anywhere in its bounds grown by 3
// pixels on each side, and answers every other message as the common
// procedure does until the toolbox's editing and drawing are built; no
// cached device bitmap is made yet, so the image is always the source.
#pragma once

#include <array>
#include <string>

#include "flowline/objrect.h"

int32_t tbbits_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Chooses the mask in use, the raster operation and the use-mask and
// draw-image flags from the object's mode, image and colours.
void tbbits_setup_drawing(ToolboxBitmapObject* object);

// The "Bitmap Information" dialog (189), opened by message 47: prompts in
// controls 3 to 8, values in 9 to 14 (mode, dimensions, scaling, colours,
// compression, bytes), or with Ctrl held the object record (size, id,
// flags, bounds, extended bounds).
constexpr int32_t TBBITS_INFO_DIALOG = 189;
struct TbbitsInfoTexts {
  std::array<std::string, 6> prompts;
  std::array<std::string, 6> values;
};
TbbitsInfoTexts tbbits_info_texts(const ToolboxBitmapObject& object, bool record_view);
// Runs the dialog for the object; record_view as Ctrl held.
void tbbits_show_info(const ToolboxBitmapObject& object, bool record_view);
