// The graphic attributes of the toolbox's selection and the defaults new
// objects are drawn with: a query of what the selected objects have in
// common, an apply that changes the flagged attributes of the selection
// (with undo) and of the defaults, and the defaults stored with the piece.
//
// Stored defaults: field 1 of the piece's toolbox record (the record number
// in word 23 of its world header) holds 96 bytes, the default GraphicStyle
// (0 ... 47) then the default TextAttributes in natural alignment:
// alignment i16 at 48, two zero bytes, number format u32 at 52, face (32
// bytes, zero-terminated) at 56, size at 88, style at 90, frame kind at 92,
// scrolling at 94. Field 3 holds the 16-bit show-grid flag.
#pragma once

#include <cstdint>

#include "graphics/gfxutil.h"
#include "graphics/tbobj.h"

// The attribute bits of a query or change (the text bits are TEXT_ATTR_*).
constexpr uint32_t TBATTRIB_NUMBER_FORMAT = 0x1000;
constexpr uint32_t TBATTRIB_MODE = 0x2000;
constexpr uint32_t TBATTRIB_LINE_COLOR = 0x4000;
constexpr uint32_t TBATTRIB_FILL_BACK = 0x8000;
constexpr uint32_t TBATTRIB_FRAME = 0x10000;
constexpr uint32_t TBATTRIB_ARROWS = 0x100000;
constexpr uint32_t TBATTRIB_PEN = 0x200000;
constexpr uint32_t TBATTRIB_LINE_PATTERN = 0x400000;
constexpr uint32_t TBATTRIB_LINE_BACK = 0x800000;
constexpr uint32_t TBATTRIB_FILL_ON = 0x1000000;
constexpr uint32_t TBATTRIB_FILL_PATTERN = 0x2000000;
constexpr uint32_t TBATTRIB_FILL_COLOR = 0x4000000;
constexpr uint32_t TBATTRIB_NO_SHAPE = 0x8000000;
constexpr uint32_t TBATTRIB_OLE = 0x10000000;
constexpr uint32_t TBATTRIB_NO_UNDO = 0x20000000;
constexpr uint32_t TBATTRIB_TEXT_BITS = 0x1FF7F;
// What the rectangle family and the lines apply.
constexpr uint32_t TBATTRIB_SHAPE_BITS = 0x7E0E000;
constexpr uint32_t TBATTRIB_LINE_BITS = 0xF06000;

// How an OLE object is activated at run time.
struct OleObjectSettings {
  int16_t trigger;  // 0 none, 1 single click, 2 double click
  int16_t verb;
  int32_t not_packaged;
  int32_t iconized;
};

// The record attributes travel in (in the block's pointer of messages 14,
// 22 and 24).
struct AttributeSet {
  uint32_t wanted;
  uint32_t first_seen;
  GraphicStyle style;
  TextAttributes text;
  OleObjectSettings ole;
};

constexpr int32_t TBATTRIB_RECORD_SIZE = 96;

// The initial defaults: mode 4, fill background and line background white,
// line on, pen 1 x 1, left alignment, number format 0x8802, frame kind 1.
void tbattrib_init_defaults();
// The defaults stored with the current piece (exactly 96 bytes in field 1,
// else the initial ones), the text defaults from its text style 1 and the
// show-grid flag of field 3.
void tbattrib_load_defaults();
// Writes both fields, reserving the record when the header has none.
void tbattrib_save_defaults();
void tbattrib_get_defaults(GraphicStyle* style, TextAttributes* text);
// The face, size, character style and number format of the text defaults
// from text style 1 of the style file.
void tbattrib_defaults_from_style(int32_t file);

// The defaults, then what the selection has in common; answers the wanted
// flags that remain (unchanged when the toolbox is not open).
uint32_t tbattrib_get_attributes(uint32_t flags, GraphicStyle* style, TextAttributes* text, OleObjectSettings* ole);
// Applies the flagged attributes to the selection (with undo unless
// TBATTRIB_NO_UNDO) and to the defaults.
void tbattrib_set_attributes(uint32_t flags, const GraphicStyle* style, const TextAttributes* text,
                             const OleObjectSettings* ole);
// The selection's present values of the flags become the undo step, which
// is closed without marking the display changed.
void tbattrib_record_for_undo(uint32_t flags);
// which 0 line colour, 1 fill colour, 2 fill background; a fill colour on a
// selection whose fill is off first switches the fill on (solid) as its own
// undo step.
void tbattrib_set_colour(uint32_t colour, int32_t which);

// ---- for the object procedures -------------------------------------------
// The merge rule for one attribute bit of a query.
void tbattrib_merge_value(AttributeSet* set, uint32_t bit, void* member, const void* value, uint32_t size);
// The flagged members of a style and text attributes copied from the set's.
void tbattrib_copy_flagged(uint32_t flags, const AttributeSet* set, GraphicStyle* style, TextAttributes* text,
                           OleObjectSettings* ole);
// A kind-3 undo record of the object's present attributes.
void tbattrib_record_undo(int32_t id, uint32_t flags, const GraphicStyle* style, const TextAttributes* text,
                          const OleObjectSettings* ole);
// Messages 22, 24 and 14 of the shapes (line: the line kinds): merge into,
// record for and apply from the set in the block's pointer.
void tbattrib_merge_shape(AttributeSet* set, const GraphicStyle& style, bool line);
void tbattrib_apply_shape(const AttributeSet* set, GraphicStyle* style, bool line);
// Messages 22, 24 and 14 of a shape record; false for other messages.
bool tbattrib_shape_message(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, bool line);

// ---- the text attributes of the selection's text ------------------------
// Until text objects exist the text commands keep this form: the mask of
// what is valid for the request (0 while no text is selected), and an apply
// of the masked text attributes to the selected text.
uint32_t tbattrib_get_attributes(TextAttributes* out, uint32_t request);
void tbattrib_set_attributes(const TextAttributes* attributes, uint32_t mask);
// For tests until text objects exist: the text attributes a selected text
// would report (null: none selected).
void tbattrib_set_selection_text(const TextAttributes* attributes, uint32_t mask);
