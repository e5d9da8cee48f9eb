// Writing display lists through a write stream (pigstrm_create): state
// setters that only mark the pending state, object writers that first emit
// the state elements whose value changed and then the object, widening the
// list's bounds, and bitmaps placed inline or in a record of the owner file.
//
// Results: 0, PIG_NO_STREAM for a null stream or missing argument,
// PIG_NO_MEMORY when the buffer cannot grow (the buffer is then freed and
// every later append refused, so closing gives no list), PIG_BAD_COLORS for
// a colour table of more than 256 entries, PIG_RECORD_FAILED when a stored
// bitmap's record cannot be written.
//
// Invariant: a state element is written only when the pending value differs
// from the value last written; a dirty field whose value equals it keeps its
// bit and writes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/dib.h"
#include "graphics/pigstrm.h"

// Dirty bits of the pending state, in the order the flush writes them.
constexpr uint16_t PIGDIRTY_MODE = 0x0001;
constexpr uint16_t PIGDIRTY_SHAPE_FLAGS = 0x0002;
constexpr uint16_t PIGDIRTY_LINE_KIND = 0x0004;
constexpr uint16_t PIGDIRTY_ARROWHEADS = 0x0008;
constexpr uint16_t PIGDIRTY_FILL = 0x0010;
constexpr uint16_t PIGDIRTY_FILL_COLOR = 0x0020;
constexpr uint16_t PIGDIRTY_FILL_BACK = 0x0040;
constexpr uint16_t PIGDIRTY_FILL_PATTERN = 0x0080;
constexpr uint16_t PIGDIRTY_LINE = 0x0100;
constexpr uint16_t PIGDIRTY_PEN_WIDTH = 0x0200;
constexpr uint16_t PIGDIRTY_PEN_HEIGHT = 0x0400;
constexpr uint16_t PIGDIRTY_LINE_COLOR = 0x0800;
constexpr uint16_t PIGDIRTY_LINE_BACK = 0x1000;
constexpr uint16_t PIGDIRTY_LINE_PATTERN = 0x2000;

// An image whose element would be larger than this goes into a record of
// the owner file.
constexpr int64_t PIG_INLINE_LIMIT = 4096;

// Sets (palette, id) or clears (0, 0) the palette that 8-bit images get a
// colour-index map for.
void pigapi_set_target_palette(PigStream* stream, GdiId palette, int32_t id);

void pigapi_fill_on(PigStream* stream);
void pigapi_fill_off(PigStream* stream);
void pigapi_set_fill_color(PigStream* stream, ColorRef color);
void pigapi_set_fill_back_color(PigStream* stream, ColorRef color);
void pigapi_set_fill_pattern(PigStream* stream, const uint8_t pattern[8]);
void pigapi_line_on(PigStream* stream);
void pigapi_line_off(PigStream* stream);
void pigapi_set_pen_size(PigStream* stream, int32_t width, int32_t height);
void pigapi_set_line_color(PigStream* stream, ColorRef color);
void pigapi_set_line_back_color(PigStream* stream, ColorRef color);
void pigapi_set_line_pattern(PigStream* stream, const uint8_t pattern[8]);
void pigapi_line_kind_on(PigStream* stream);
void pigapi_line_kind_off(PigStream* stream);
void pigapi_set_arrowheads(PigStream* stream, int32_t value);
void pigapi_no_arrowheads(PigStream* stream);
void pigapi_set_mode(PigStream* stream, int32_t mode);
void pigapi_set_shape_flags(PigStream* stream, int32_t flags);

// Objects: the state flush, the element, the bounds and the count.
int32_t pigapi_write_rect(PigStream* stream, const Rect& rect);
int32_t pigapi_write_line(PigStream* stream, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t pigapi_write_oval(PigStream* stream, const Rect& rect);
int32_t pigapi_write_round_rect(PigStream* stream, const Rect& rect, int32_t corner_width, int32_t corner_height);
int32_t pigapi_write_pie(PigStream* stream, const Rect& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t pigapi_write_arc(PigStream* stream, const Rect& rect, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// count points (0 ... 32767), cut to 16 bits.
int32_t pigapi_write_polygon(PigStream* stream, const Rect& bounds, int32_t count, const Point* points);
// A styled-text block of size bytes; the bounds grow by pigapi_text_bounds.
int32_t pigapi_write_text(PigStream* stream, const Rect& rect, MemHandle block, int32_t size);
int32_t pigapi_write_ole_object(PigStream* stream, const Rect& rect, MemHandle block, int32_t size);
// The rectangle of a styled-text block's header (i16 at 4, 6, 8, 10), one
// pixel wider on each side when the i16 at 48 is above 1, and 16 wider and
// (i16 at 50) taller when the i16 at 52 is not 0. The given rect for a block
// too short to hold that header.
void pigapi_text_bounds(const uint8_t* block, int32_t size, const Rect& rect, Rect* out);

// Elements without state flush and without bounds.
int32_t pigapi_begin_group(PigStream* stream);
int32_t pigapi_end_group(PigStream* stream);
int32_t pigapi_write_op4(PigStream* stream);
int32_t pigapi_write_op8(PigStream* stream, int32_t body_size, const void* body);
// Opcode 5 with its length; the caller appends length - 6 body bytes next.
int32_t pigapi_begin_block(PigStream* stream, int32_t length);
int32_t pigapi_write_data(PigStream* stream, int32_t data_length, uint16_t kind, const void* data);
int32_t pigapi_write_color_table(PigStream* stream, int32_t byte_count, int32_t count, const void* entries);
int32_t pigapi_write_palette_map(PigStream* stream, int32_t count, int32_t palette_id, const uint8_t* indexes);

// A packed picture with an optional 1-bit mask: inline (101), or stored in
// a record of the owner file (96) with a half-size hit mask when the
// estimate exceeds PIG_INLINE_LIMIT. PIG_NO_LIST for a null image,
// PIG_NOT_A_LIST for a damaged picture or mask.
int32_t pigapi_write_bitmap(PigStream* stream, PackedDib image, PackedDib mask, const Rect& source,
                            const Rect& dest);
// The same for an image cut out by cropping: a header and bits without a
// colour table of their own (the list's current table, already written,
// gives the colours). A stored one in modes 0 to 3 without a mask gets its
// hit mask from the cut image with the pending state's colour table:
// PIG_BAD_COLORS when an image of up to 8 bits finds none.
int32_t pigapi_write_cropped_bitmap(PigStream* stream, const PDibHeader& header, std::span<const uint8_t> bits,
                                    PackedDib mask, const Rect& source, const Rect& dest);

// Bitmaps copied from another list, their colours already written: an
// inline element of the mask (a whole one-bit picture, or empty), the
// image's header and bits; or a stored one, whose new record in the
// stream's file holds the mask, the header (colours used made explicit)
// and the bits, and whose element keeps the given inline hit mask and the
// rectangle it covers. PIG_NO_STREAM for a stream without a file.
int32_t pigapi_write_inline_parts(PigStream* stream, std::span<const uint8_t> mask, const PDibHeader& header,
                                  std::span<const uint8_t> bits, const Rect& source, const Rect& dest);
int32_t pigapi_write_stored_parts(PigStream* stream, std::span<const uint8_t> mask, const PDibHeader& header,
                                  std::span<const uint8_t> bits, const Rect& source, const Rect& dest,
                                  std::span<const uint8_t> hit, const Rect& hit_rect);

// One whole element as given (a state element a caller writes in its own
// order), counted, without state flush and without bounds.
int32_t pigapi_write_element(PigStream* stream, const void* element, int32_t length);

// One whole object element as given (a bitmap element whose record the
// caller writes itself): the state flush, the element, the bounds.
int32_t pigapi_write_object(PigStream* stream, const void* element, int32_t length, const Rect& extent);
