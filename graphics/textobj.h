// Text objects of displays: a display object whose kind data names the
// edit record of the styled text it shows. Its object procedure draws the
// text (with the frame and scroll bar of a scrolling field), hit-tests it,
// keeps its update lists, bounds and layout consistent after edits, and
// refreshes embedded values. The engine's and the toolbox's text objects
// pass every message they do not handle themselves to textobj_proc.
//
// Member record: the 50-byte header, then the kind data (TextObjectData).
// A field that is not a scrolling field follows its text: its bottom is
// the text's bottom after every layout. A scrolling field's scroll bar
// stands right of its display rectangle (16 pixels) and its bottom is the
// display bottom plus the field's bottom space.
//
// Reformatting: the text elements of icons' display lists are laid out
// again after their fonts or styles changed.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

#pragma pack(push, 2)
struct TextObjectData {
  MemHandle editor;       // the edit record (0: none)
  int32_t follows_text;   // the bottom follows the text (not a scrolling field)
};
#pragma pack(pop)
static_assert(sizeof(TextObjectData) == 8);
constexpr int32_t TEXTOBJ_RECORD_SIZE = static_cast<int32_t>(sizeof(DisplayObject) + sizeof(TextObjectData));

// Width a scroll bar adds to a field.
constexpr int32_t TEXTOBJ_SCROLLBAR_WIDTH = 16;
// A field is never narrower than its indent and scroll bar plus this.
constexpr int32_t TEXTOBJ_MINIMUM_WIDTH = 20;
// Selection handles reach this far outside a selected object.
constexpr int32_t TEXTOBJ_HANDLE_MARGIN = 6;

inline TextObjectData* textobj_data(DisplayObject* object) {
  return reinterpret_cast<TextObjectData*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

int32_t textobj_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// The horizontal margin a text element's display rectangle keeps around its
// layout rectangle.
constexpr int32_t TEXTOBJ_TEXT_MARGIN = 5;
// An edit record made from a stored text element's packed text (size
// bytes), laid out at the element's layout rectangle as displays show it:
// the display rectangle widened by the margin, and a scrolling field's
// bottom space fitted to the element's height. 0 when memory runs out.
MemHandle textobj_editor_from_element(const uint8_t* text, int32_t size, const Rect& layout, int32_t style_file,
                                      WindowId host, bool* scrolling);

// Packs the whole text (out_size: the block's size); 0 when memory runs out.
MemHandle textobj_pack(DisplayObject* object, int32_t* out_size);
// Makes the edit record from a block for the style file and stores it in
// the object (a scrolling field does not follow its text); false when the
// block cannot be unpacked.
bool textobj_unpack(const uint8_t* block, int32_t size, int32_t style_file, DisplayObject* object);
// Whether a character lies under the point.
bool textobj_hit_text(DisplayObject* object, int32_t x, int32_t y);
// A 1-pixel frame around the bounds (grown by 1, the right edge 1 in) of a
// scrolling or framed field.
void textobj_draw_frame(DisplayObject* object, GdiId dc);
// New bounds (widened to the indent, scroll bar and minimum width); the
// text is laid out again. 0 or the layout's error.
ErrorCode textobj_set_bounds(DisplayObject* object, const Rect& rect);
// Lays the text out again after an edit and adds what changed to the
// object's update lists.
void textobj_relayout(DisplayObject* object, GdiId dc);
void textobj_add_scrollbar(DisplayObject* object, int32_t position);
void textobj_remove_scrollbar(DisplayObject* object);
void textobj_set_scrolling(DisplayObject* object, int32_t on);

// Reasons for reformatting.
constexpr int32_t TEXTOBJ_REFORMAT_FONT = 1;   // font metrics changed
constexpr int32_t TEXTOBJ_REFORMAT_OTHER = 2;  // styles changed: per-line styles are found again

// The progress dialog's title and status ("%d of %d icons"), and the alert
// offered when it is cancelled (button 1 stops).
constexpr uint16_t TEXTOBJ_REFORMAT_TITLE = 7705;
constexpr uint16_t TEXTOBJ_REFORMAT_STATUS = 7706;
constexpr int32_t TEXTOBJ_REFORMAT_STOP = 1;

// Reformats the text of the icons of the LongKeySet for the reasons, in
// order, skipping the icon open in the toolbox (whose text objects are laid
// out there instead); with progress, a Cancel offers to stop. Shown engine
// objects of icons linked to library icons of the set are refreshed after.
// 1 when all were done, 0 when stopped or one failed.
int32_t textobj_reformat_icons(MemHandle icons, int32_t reasons, bool show_progress);
// Rewrites the graphics of the icon (of its library icon when linked) with
// every text element laid out again; a field that is not a scrolling field
// becomes as tall as its text. 1 on success (also without graphics); 0
// when the list or a text element cannot be read or memory runs out (the
// stored list is unchanged).
int32_t textobj_reformat_icon(NodeId icon, int32_t reasons);
// Shows the icon's display again when the presentation shows it.
void textobj_refresh_icon(NodeId icon);
